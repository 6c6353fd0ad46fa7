/*
 * Smile and blink classification: one smile value and one eye value per face of a still
 * picture, from boosted cascades of Haar-like features held in compiled-in tables.
 *
 * Both engines are made once (WEQN_InitSmileEngine, WEKU_InitBlinkEngine) on a memory
 * manager that every later allocation uses, run once per picture on its face list and
 * released (WEQN_UninitSmileEngine, WEKU_UninitBlinkEngine). One engine serves one thread
 * at a time; engines share nothing but the read-only model tables.
 *
 * The classifier runtime underneath (aligned blocks, image headers, storages, sequences,
 * grouping, cascades, integral images, runners, crops) is exported under YOVRI_.
 */
#ifndef TAZENDO_SMILEBLINK_SMILEBLINK_H
#define TAZENDO_SMILEBLINK_SMILEBLINK_H

#include <stdint.h>

#include "platform/platform.h"
#include "platform/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- result codes (both engines) ----------------------------------------------------- */
enum {
    YOVRI_OK = 0,
    YOVRI_ERR_INVALID = 2,      /* null pointer, value out of range, format, face box */
    YOVRI_ERR_MEMORY = 4,       /* out of memory at initialisation */
    YOVRI_ERR_CANCELLED = 6,    /* the callback asked to stop */
    YOVRI_ERR_PARAM_SIZE = 0x8000, /* parameter record whose size word is not 12 */
    YOVRI_ERR_INITIALISED = 0x9000 /* the handle variable is not 0 */
};

/* ---- shared face list and callback ----------------------------------------------------- */
typedef struct YOVRI_FACEINPUT {
    const int32_t* rect;   /* {left, top, right, bottom} per face; right, bottom inclusive */
    const int32_t* orient; /* face orientation code per face */
    int32_t count;         /* 1 to 50 */
} YOVRI_FACEINPUT;

/* Returns 1 to cancel; progress is always 0. */
typedef int32_t (*YOVRI_CALLBACK)(int32_t progress, void* userData);

/* ---- smile engine ------------------------------------------------------------------------ */
typedef struct WEQN_INITCONFIG {
    uint32_t size;  /* 12 */
    uint32_t model; /* 0..4: which adult smile cascade, and its configuration */
    uint32_t kid;   /* 0 or 1: search with the kid cascade beside the adult one */
} WEQN_INITCONFIG;

typedef struct WEQN_SMILERESULT {
    int32_t* mouthRect; /* {left, top, right, bottom} per face, all 0 without a mouth */
    int32_t* value;     /* 80, 30, or 0 when no mouth was found */
    int32_t count;
    int32_t nHits;      /* faces for which a mouth was found */
} WEQN_SMILERESULT;

typedef struct WEQN_Version {
    int32_t major;
    int32_t minor;
    int32_t reserved;
    int32_t build;
    const char* version;
    const char* date;
    const char* notice;
} WEQN_Version;

typedef struct WEQN_ENGINE_REC* WEQN_ENGINE;

const WEQN_Version* Quillon_Smile_Detection_GetVersion(void);
int32_t WEQN_InitSmileEngine(MMemMgr mgr, WEQN_ENGINE* handle, const WEQN_INITCONFIG* config);
int32_t WEQN_SmileDetect_STATICIMG(WEQN_ENGINE engine, const __tag_KETH_OFFSCREEN* picture,
                                   const YOVRI_FACEINPUT* faces, WEQN_SMILERESULT* result,
                                   YOVRI_CALLBACK callback, void* userData);
/* Preview mode: the five-scale search of each face spread over successive frames. */
int32_t WEQN_SmileDetect(WEQN_ENGINE engine, const __tag_KETH_OFFSCREEN* frame,
                         const YOVRI_FACEINPUT* faces, WEQN_SMILERESULT* result,
                         YOVRI_CALLBACK callback, void* userData);
int32_t WEQN_UninitSmileEngine(WEQN_ENGINE engine);

/* ---- blink engine ------------------------------------------------------------------------ */
typedef struct WEKU_BLINKRESULT {
    int32_t* eyeRect; /* {left, top, right, bottom} per face spanning its eyes, or all 0 */
    int32_t* value;   /* 1 an eye is open, 0 closed, -1 not evaluated */
    int32_t count;
    int32_t nEvaluated;
} WEKU_BLINKRESULT;

typedef WEQN_Version WEKU_Version;
typedef struct WEKU_ENGINE_REC* WEKU_ENGINE;

const WEKU_Version* Quillon_Blink_Detection_GetVersion(void);
int32_t WEKU_InitBlinkEngine(MMemMgr mgr, WEKU_ENGINE* handle);
int32_t WEKU_BlinkDetect(WEKU_ENGINE engine, const __tag_KETH_OFFSCREEN* picture,
                         const YOVRI_FACEINPUT* faces, WEKU_BLINKRESULT* result,
                         YOVRI_CALLBACK callback, void* userData);
int32_t WEKU_UninitBlinkEngine(WEKU_ENGINE engine);

/* ---- classifier runtime: aligned blocks and image headers ---------------------------- */
#define YOVRI_DEPTH_8U 8u
#define YOVRI_DEPTH_16S 0x80000010u
#define YOVRI_DEPTH_32S 0x80000020u

typedef struct YOVRI_IMAGE {
    uint32_t nSize; /* size of the header: tells an image header from a matrix header */
    int32_t width;
    int32_t height;
    uint32_t depth; /* bits per channel, top bit for signed types */
    int32_t nChannels;
    int32_t widthStep; /* row pitch in bytes */
    uint8_t* imageData;
} YOVRI_IMAGE;

typedef struct YOVRI_MAT {
    uint32_t type; /* 0x42420000 | 0x200 (rows back to back) | element type */
    int32_t step;
    int32_t reserved;
    uint8_t* data;
    int32_t rows;
    int32_t cols;
} YOVRI_MAT;

void* YOVRI_qzqAlloc(uint32_t size, MMemMgr mgr);
void YOVRI_qzqFree(void** block, MMemMgr mgr);
void* YOVRI_SramAlloc(uint32_t size, MMemMgr fallback, MMemMgr preferred);
YOVRI_IMAGE* YOVRI_qzqCreateImageHeader(int32_t width, int32_t height, uint32_t depth,
                                        int32_t channels, uint8_t* pixels, MMemMgr mgr);
YOVRI_IMAGE* YOVRI_qzqCreateImage(int32_t width, int32_t height, uint32_t depth,
                                  int32_t channels, MMemMgr mgr);
void YOVRI_qzqReleaseImageHeader(YOVRI_IMAGE** image, MMemMgr mgr);
void YOVRI_qzqReleaseImage(YOVRI_IMAGE** image, MMemMgr mgr);
void YOVRI_qzqGetSize(int32_t out[2], const void* header);
YOVRI_MAT* YOVRI_qzqGetMat(const void* header, YOVRI_MAT* matrix, int32_t* coi);

/* ---- storages and sequences ----------------------------------------------------------- */
typedef struct YOVRI_MemBlock {
    struct YOVRI_MemBlock* prev;
    struct YOVRI_MemBlock* next;
} YOVRI_MemBlock;

typedef struct YOVRI_MemStorage {
    uint32_t signature; /* 0x42890000 */
    YOVRI_MemBlock* bottom;
    YOVRI_MemBlock* top;
    struct YOVRI_MemStorage* parent;
    int32_t blockSize;
    int32_t freeSpace;
} YOVRI_MemStorage;

typedef struct YOVRI_MemStoragePos {
    YOVRI_MemBlock* top;
    int32_t freeSpace;
} YOVRI_MemStoragePos;

typedef struct YOVRI_SeqBlock {
    struct YOVRI_SeqBlock* prev;
    struct YOVRI_SeqBlock* next;
    int32_t startIndex;
    int32_t count;
    int8_t* data;
} YOVRI_SeqBlock;

typedef struct YOVRI_Seq {
    uint32_t flags; /* 0x42990000 | the caller's low 16 bits */
    int32_t headerSize;
    void* hPrev;
    void* hNext;
    void* vPrev;
    void* vNext;
    int32_t total;
    int32_t elemSize;
    int8_t* blockMax;
    int8_t* ptr;
    int32_t deltaElems;
    YOVRI_MemStorage* storage;
    YOVRI_SeqBlock* freeBlocks;
    YOVRI_SeqBlock* first;
} YOVRI_Seq;

YOVRI_MemStorage* YOVRI_qzqCreateMemStorage(int32_t blockSize, MMemMgr mgr);
YOVRI_MemStorage* YOVRI_qzqCreateChildMemStorage(YOVRI_MemStorage* parent, MMemMgr mgr);
void YOVRI_qzqClearMemStorage(YOVRI_MemStorage* storage, MMemMgr mgr);
void YOVRI_qzqReleaseMemStorage(YOVRI_MemStorage** storage, MMemMgr mgr);
void YOVRI_qzqSaveMemStoragePos(const YOVRI_MemStorage* storage, YOVRI_MemStoragePos* pos);
void YOVRI_qzqRestoreMemStoragePos(YOVRI_MemStorage* storage, const YOVRI_MemStoragePos* pos);
void* YOVRI_qzqMemStorageAlloc(YOVRI_MemStorage* storage, uint32_t size, MMemMgr mgr);

YOVRI_Seq* YOVRI_qzqCreateSeq(int32_t flags, int32_t headerSize, int32_t elemSize,
                              YOVRI_MemStorage* storage, MMemMgr mgr);
void YOVRI_qzqSetSeqBlockSize(YOVRI_Seq* seq, int32_t deltaElems);
void* YOVRI_qzqSeqPush(YOVRI_Seq* seq, const void* element, MMemMgr mgr);
void* YOVRI_qzqGetSeqElem(const YOVRI_Seq* seq, int32_t index, YOVRI_SeqBlock** block);
void YOVRI_qzqClearSeq(YOVRI_Seq* seq);

/* ---- partition and grouping ------------------------------------------------------------ */
typedef int32_t (*YOVRI_PREDICATE)(const void* a, const void* b, void* userData);

int32_t YOVRI_qzqPartitionSeq(YOVRI_Seq* seq, YOVRI_MemStorage* storage, YOVRI_Seq** labels,
                              YOVRI_PREDICATE predicate, void* userData, int32_t isSet,
                              MMemMgr mgr);
/* Short hits {x, y, w, h}; scored hits {-, x, y, w, h, -, margin low, margin high}. */
int32_t YOVRI_is_equal(const void* a, const void* b, void* userData);
int32_t YOVRI_is_equal_mini(const void* a, const void* b, void* userData);
int32_t YOVRI_PatternRec_Mini(YOVRI_Seq* hits, YOVRI_Seq* result, int32_t minNeighbors, MMemMgr mgr);
int32_t YOVRI_PatternRec(YOVRI_Seq* hits, YOVRI_Seq* classes, YOVRI_Seq* result,
                         int32_t minNeighbors, MMemMgr mgr);
int32_t YOVRI_PatternRec_Simple(YOVRI_Seq* hits, YOVRI_Seq* result, int32_t unused, MMemMgr mgr);

/* ---- cascades ------------------------------------------------------------------------- */
typedef struct YOVRI_HAARSTAGE {
    int32_t threshold;
    int32_t count;
    int32_t typeCount[13];
    const int32_t* params;    /* count pairs {offset, scale} in the table */
    const int32_t* luts;      /* count x 48 lookup values in the table */
    uint32_t* packed;         /* the stage's packed geometry words in the cascade block */
    const uint8_t* geometry;  /* count x 8 geometry bytes in the table */
} YOVRI_HAARSTAGE;

typedef struct YOVRI_HAARCASCADE {
    int32_t stagesEvaluated; /* the table's stage count after loading; may be lowered */
    int32_t count;           /* classifiers */
    int32_t scaleCount;
    int32_t innerArea;       /* (W - 2)(H - 2) */
    int32_t width;
    int32_t height;
    YOVRI_HAARSTAGE* stages;
    YOVRI_IMAGE sum;   /* copy of the 16-bit sum image's header */
    YOVRI_IMAGE sqSum; /* copy of the 32-bit square-sum image's header */
    const uint32_t* sqCorner[4];  /* inner-window corners at (1,1), (1,W-1), (H-1,1), (H-1,W-1) */
    const uint16_t* sumCorner[4];
} YOVRI_HAARCASCADE;

YOVRI_HAARCASCADE* YOVRI_zqLoadHidScaledHaarCascade_SAVEMEM(const uint32_t* table,
                                                           int32_t scaleCount, MMemMgr mgr);
void YOVRI_zqOneTimeForSetImages_SaveMem_ResizeImage(YOVRI_HAARCASCADE* cascade);
void YOVRI_zqSetImagesForHaarClassifierCascade_SaveMem_ResizeImage(YOVRI_HAARCASCADE* cascade);

extern const double scale115[12];
extern const int32_t factorTable115[16];
extern const int32_t negfactorTable115[13];
extern const uint32_t jzq8x32fSqrTab[256];

/* ---- integral images and runners ------------------------------------------------------ */
void YOVRI_IntegralImage_8u16u_32s_C1R(const uint8_t* src, int32_t srcPitch, uint16_t* sum,
                                       int32_t sumPitch, uint32_t* sqSum, int32_t sqPitch,
                                       uint32_t width, uint32_t height);
void YOVRI_IntegralImage_8u16u_32s_C1R_Compress(const uint8_t* src, int32_t srcPitch,
                                                uint16_t* sum, int32_t sumPitch,
                                                uint32_t* sqSum, int32_t sqPitch,
                                                uint32_t width, uint32_t height);
void YOVRI_qzqIntegral(const YOVRI_IMAGE* src, YOVRI_IMAGE* sum, YOVRI_IMAGE* sqSum);
uint32_t YOVRI_zqSqrt64(uint32_t low, uint32_t high);

/* 0 flat window, k >= 1 rejected at stage k, -1 accepted; *margin is the sum over the
 * stages passed of (stage sum - threshold). */
int32_t YOVRI_zqRunHaarClassifierCascade_Smile_SaveMem_ResizeImage(
    const YOVRI_HAARCASCADE* cascade, int32_t x, int32_t y, int64_t* margin, int32_t reuse,
    int32_t* invDev);
int32_t YOVRI_zqRunHaarClassifierCascade_Blink_SaveMem_ResizeImage(
    const YOVRI_HAARCASCADE* cascade, int32_t x, int32_t y, int64_t* margin, int32_t reuse,
    int32_t* invDev);
int32_t YOVRI_zqRunHaarClassifierCascade_Frontal_SaveMem_ResizeImage(
    const YOVRI_HAARCASCADE* cascade, int32_t x, int32_t y, int64_t* margin, int32_t stageLimit,
    int32_t* invDev);
int32_t YOVRI_zqRunHaarClassifierCascade_Rear_SaveMem_ResizeImage(
    const YOVRI_HAARCASCADE* cascade, int32_t x, int32_t y, int64_t* margin, int32_t firstStage,
    int32_t invDev);

/* ---- crops and zoom ------------------------------------------------------------------- */
int32_t YOVRI_zqCvtSizeColor(YOVRI_IMAGE* crop, int32_t left, int32_t top, int32_t width,
                             int32_t height, const __tag_KETH_OFFSCREEN* picture, int32_t mirror,
                             int32_t orientation);
int32_t YOVRI_zqCvtClr_rotate_resize_crop(MMemMgr mgr, YOVRI_IMAGE* crop, int32_t left,
                                          int32_t top, int32_t width, int32_t height,
                                          const __tag_KETH_OFFSCREEN* picture, int32_t mirror,
                                          int32_t orientation, int32_t cx, int32_t cy,
                                          int32_t* du, int32_t* dv, int32_t* originX,
                                          int32_t* originY);
void YOVRI_Zoom_bilinear(uint8_t* dst, int32_t srcPitch, int32_t step, int32_t dstPitch,
                         const uint8_t* src, int32_t dstWidth, int32_t dstHeight);

/* Whether box b (the face in hand) continues tracked box a. */
int32_t YOVRI_isValidOverlapping(int32_t aLeft, int32_t aTop, int32_t aRight, int32_t aBottom,
                                 int32_t bLeft, int32_t bTop, int32_t bRight, int32_t bBottom);

#if UINTPTR_MAX == 0xFFFFFFFFu
#ifdef __cplusplus
static_assert(sizeof(YOVRI_IMAGE) == 28, "image header is 7 words on 32-bit ARM");
static_assert(sizeof(YOVRI_MAT) == 24, "matrix header is 6 words on 32-bit ARM");
static_assert(sizeof(YOVRI_MemStorage) == 24, "storage is 6 words on 32-bit ARM");
static_assert(sizeof(YOVRI_Seq) == 56, "sequence header is 14 words on 32-bit ARM");
static_assert(sizeof(YOVRI_SeqBlock) == 20, "sequence block descriptor is 5 words on 32-bit ARM");
static_assert(sizeof(YOVRI_HAARSTAGE) == 76, "stage record is 19 words on 32-bit ARM");
static_assert(sizeof(YOVRI_HAARCASCADE) == 116, "cascade header is 29 words on 32-bit ARM");
#endif
#endif

#ifdef __cplusplus
}
#endif

#endif
