/*
 * Multi-pose face detector: upright, turned (profile) and rolled faces in four rotation
 * families at every scale of an image, limited to skin-coloured places.
 *
 * An engine is made once (ZVK_InitialFaceEngine), asked for the faces of one image at a
 * time (ZVK_StillImageFaceDetection) and destroyed (ZVK_UninitialFaceEngine). All memory
 * comes from the manager passed to each call. One engine serves one thread at a time;
 * different engines share nothing but the read-only model tables.
 */
#ifndef TAZENDO_FACEDETECT_FACEDETECT_H
#define TAZENDO_FACEDETECT_FACEDETECT_H

#include <stdint.h>

#include "platform/platform.h"
#include "platform/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of the detector. */
enum {
    ZVK_OK = 0,
    ZVK_ERR_MODEL = 1,   /* a model table failed to load */
    ZVK_ERR_INVALID = 2, /* invalid argument */
    ZVK_ERR_MEMORY = 4   /* out of memory */
};

/* Face orientation codes: the detector's names for the shared codes of platform/types.h,
 * which the engine and the classifiers read. */
enum {
    ZVK_FOC_NONE = FACE_ORIENT_NONE,
    ZVK_FOC_0 = FACE_ORIENT_0,
    ZVK_FOC_90 = FACE_ORIENT_90,
    ZVK_FOC_270 = FACE_ORIENT_270,
    ZVK_FOC_180 = FACE_ORIENT_180,
    ZVK_FOC_30 = FACE_ORIENT_30,
    ZVK_FOC_60 = FACE_ORIENT_60,
    ZVK_FOC_120 = FACE_ORIENT_120,
    ZVK_FOC_150 = FACE_ORIENT_150,
    ZVK_FOC_210 = FACE_ORIENT_210,
    ZVK_FOC_240 = FACE_ORIENT_240,
    ZVK_FOC_300 = FACE_ORIENT_300,
    ZVK_FOC_330 = FACE_ORIENT_330,
    ZVK_FOC_PROFILE = FACE_ORIENT_PROFILE
};

/* The engine handle: {engine record, face list, own result record}. */
typedef void* ZVK_ENGINE;

/* The result record. The caller owns it and its arrays (room for max-faces entries). */
typedef struct ZVK_FACERES {
    __tag_rect* rects;     /* left, top, right, bottom in input pixels */
    int32_t count;         /* number of faces */
    int32_t* orientations; /* face orientation code per face */
    int32_t* confidences;  /* codes 1 to 4 only, else 0 */
    int32_t* hits;         /* raw window hits merged into the face (codes 1 to 4), else 0 */
} ZVK_FACERES;

typedef void (*ZVK_PROGRESS)(ZVK_FACERES* facesSoFar, uintptr_t userWord);

typedef struct pfzqFD_Version {
    int32_t major;
    int32_t minor;
    int32_t build;
    int32_t revision;
    const char* version;
    const char* date;
    const char* owner;
} pfzqFD_Version;

/* Orientation mode 2..9 (8: all four rotation families), scale >= 2 (the smallest face is
 * 1/scale of the longer side), max faces >= 1. Answers 0, 1, 2 or 4. */
int32_t ZVK_InitialFaceEngine(MMemMgr mgr, ZVK_ENGINE* outHandle, int32_t orientationMode,
                              int32_t scale, int32_t maxFaces);

/* Rounds the image's width and height down to even (written back into *image). Answers 0,
 * 2 (null handle, image or result) or 4. The progress function may be null. */
int32_t ZVK_StillImageFaceDetection(MMemMgr mgr, ZVK_ENGINE handle, __tag_KETH_OFFSCREEN* image,
                                    ZVK_FACERES* result, ZVK_PROGRESS progress,
                                    uintptr_t userWord, uintptr_t reserved1,
                                    uintptr_t reserved2);

/* Releases everything; a null handle is accepted. Answers 0. */
int32_t ZVK_UninitialFaceEngine(MMemMgr mgr, ZVK_ENGINE handle);

/* 0 highest confidence first, 1 nearest the centre first, 2 largest first; values above 2
 * select 0. Answers 0, or 2 for a null handle. */
int32_t ZVK_SetFaceOutPriority(ZVK_ENGINE handle, int32_t priority);

const pfzqFD_Version* Quillon_Face_Detection_GetVersion(void);

#ifdef __cplusplus
}
#endif

#endif
