/*
 * Records of the best-face engine: engine context, work block, face and person records,
 * alignment records. Declarations only; the composition toolkit includes this header for
 * the records alone.
 */
#ifndef TAZENDO_ENGINE_H
#define TAZENDO_ENGINE_H

#include <stdint.h>

#include "compose/compose.h"
#include "platform/platform.h"
#include "platform/types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct _tag_QTZDZOLN_TRACKER;
struct _tag_QTZD_FOCUS;

typedef int32_t (*QTZD_ProgressFn)(int32_t progress, void* user);

/* Set-up record handed to the engine once. */
typedef struct _tag_QTZD_INITCONFIG {
    void* memBlock; /* block for the engine's pool; NULL means the process heap */
    uint32_t memSize;
    QTZD_ProgressFn progressFn;
    void* progressUser;
} _tag_QTZD_INITCONFIG;

/* The frames of a burst at full size. */
typedef struct _tag_QTZD_IMAGESET {
    __tag_KETH_OFFSCREEN** images; /* entry 0 is required, others may be NULL */
    int32_t useGivenScale;
    int32_t givenScale;
    int32_t count;
} _tag_QTZD_IMAGESET;

/* One face; the eighth word is sharpness (low half) and undetected (high half). */
typedef struct _tag_QTZD_FACERECORD {
    __tag_rect rect;
    int32_t orient; /* FACE_ORIENT_* */
    uint32_t smile;
    uint32_t eyes;
    uint16_t sharpness;
    uint16_t undetected; /* 0 for a detected face; the frame index of a placeholder */
    int32_t confidence;
    int32_t hits;
} _tag_QTZD_FACERECORD;

typedef struct _tag_QTZD_FACELIST {
    _tag_QTZD_FACERECORD* records;
    int32_t count;
} _tag_QTZD_FACELIST;

/* One face list per frame. */
typedef struct _tag_QTZD_FACEINFO {
    _tag_QTZD_FACELIST* lists;
    int32_t count;
} _tag_QTZD_FACEINFO;

/* One person: its reference face, the chosen face and the faces it may take. */
typedef struct _tag_QTZD_REPLACEFACEINFO {
    _tag_QTZD_FACERECORD refFace;
    _tag_QTZD_FACERECORD curFace; /* in reference coordinates */
    _tag_QTZD_FACERECORD* faces;  /* room for one per frame */
    int32_t* frameIndex;          /* frame of each entry of faces */
    int32_t faceCount;
    int32_t bestIndex;
} _tag_QTZD_REPLACEFACEINFO;

typedef struct _tag_QTZD_REPLACEMULTIFACEINFO {
    _tag_QTZD_REPLACEFACEINFO* records;
    int32_t count;
} _tag_QTZD_REPLACEMULTIFACEINFO;

/* Alignment of one frame to the reference. Displacement (Dx, Dy) at reference (x, y)
 * means the frame's pixel for (x, y) sits at (x - Dx, y - Dy). The four grids share one
 * block owned through dxGrid. */
typedef struct _tag_QTZD_BLOCKOFFSET {
    int32_t* dxGrid;      /* gridCols x gridRows, 1/256 pixel */
    int32_t* dyGrid;
    int32_t* dxSlopeGrid; /* next node's displacement minus this one's, whole pixels */
    int32_t* dySlopeGrid;
    int32_t globalDx; /* full size, whole pixels */
    int32_t globalDy;
    int32_t smallDx; /* analysis scale */
    int32_t smallDy;
    int32_t cellShift;
    int32_t fracBits;
    int32_t halfCell;
    int32_t halfCellMask;
    int32_t gridCols;
    int32_t gridRows;
    __tag_rect validRect; /* full size, right and bottom exclusive */
} _tag_QTZD_BLOCKOFFSET;

/* Private state of one replaceability thread, also its scratch pool: the arena lends
 * bytes at arenaBase + arenaUsed, never past arenaSize, and every loan is given back in
 * reverse order before the borrower returns. */
typedef struct _tag_QTZD_MEMBLOCK {
    TRegionLabel regionLabel;
    __tag_KETH_OFFSCREEN* warpImage; /* analysis-size 0x604 */
    uint8_t* arenaBase;
    uint8_t* maskBuffer; /* = arenaBase: the thread's difference map */
    uint32_t arenaSize;
    uint32_t arenaUsed; /* starts past maskBuffer */
} _tag_QTZD_MEMBLOCK;

/* Engine context. Per-(frame, person) tables are indexed frame x personCount + person. */
typedef struct _tag_QTZD_ENGINE {
    MMemMgr memMgr;
    uint32_t frameFormat;
    QTZD_ProgressFn progressFn;
    void* progressUser;
    int32_t progress;
    int32_t ownsResult;
    __tag_KETH_OFFSCREEN* resultImage;
    __tag_KETH_OFFSCREEN* stripImage; /* full width x 32 rows */
    int32_t refIndex;
    int32_t width;
    int32_t height;
    __tag_rect cropRect;
    struct _tag_QTZDZOLN_TRACKER* tracker;
    struct _tag_QTZD_FOCUS* focus;
    int32_t downscale;
    int32_t smallWidth;
    int32_t smallHeight;
    __tag_KETH_OFFSCREEN** smallFrames; /* 0x604, one per frame */
    __tag_KETH_OFFSCREEN* smallResult;  /* 0x604 */
    TRegionLabel regionLabel;
    _tag_QTZD_BLOCKOFFSET** blockOffsets; /* one per frame */
    __tag_rect* replaceRects;             /* per (frame, person), full size */
    int32_t frameCount;
    int32_t personCount;
    int32_t maxFaces;
    int32_t smileDone;
    int32_t blinkDone;
    int32_t sharpnessDone;
    _tag_QTZD_FACEINFO* faceInfo; /* person-aligned lists, one per frame */
    _tag_QTZD_REPLACEMULTIFACEINFO* persons;
    int32_t analysisReady;
    uint16_t* lineBuffer; /* 3 x full width: mask, band, delta */
    int32_t* replaceable; /* per (frame, person) */
    int32_t* choice;      /* per person; -1 none */
    uint8_t** maskCache;  /* byte plane k: bit (person & 7) of persons 8k..8k+7 */
    __tag_rect* cachedMaskRects;
    int32_t resultReady;
    int32_t split;
    int32_t shift;
    uint8_t* smallMask;
    __tag_rect maskRect;
    uint8_t* diffMaskCache;
    int16_t* deltaY;
    uint8_t* bandMap;
    uint8_t* interiorMap;
    uint8_t** lumTables; /* 256 bytes per frame, made on first use */
    int32_t* lumReady;
} _tag_QTZD_ENGINE;

#if UINTPTR_MAX == 0xFFFFFFFFu
TAZENDO_STATIC_ASSERT(sizeof(_tag_QTZD_FACERECORD) == 40, "face record is ten words");
TAZENDO_STATIC_ASSERT(sizeof(_tag_QTZD_REPLACEFACEINFO) == 96, "person record is 96 bytes");
TAZENDO_STATIC_ASSERT(sizeof(_tag_QTZD_BLOCKOFFSET) == 72, "alignment record is 18 words");
TAZENDO_STATIC_ASSERT(sizeof(_tag_QTZD_MEMBLOCK) == 60, "work block is 60 bytes");
TAZENDO_STATIC_ASSERT(sizeof(_tag_QTZD_INITCONFIG) == 16, "init record is four words");
TAZENDO_STATIC_ASSERT(sizeof(_tag_QTZD_IMAGESET) == 16, "frame set is four words");
#endif

#ifdef __cplusplus
}
#endif

#endif
