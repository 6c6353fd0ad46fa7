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

/* ---- Alignment: matrix kit, corners and flow ---- */

/* Result codes of the kit, the corner finder, the flow and the tracker: 0 or one of these. */
#define QTZDCM_ERR_SIZE (-1)        /* bad size or step */
#define QTZDCM_ERR_NULL (-2)        /* missing argument or data */
#define QTZDCM_ERR_MEMORY (-3)      /* out of memory */
#define QTZDCM_ERR_SCALE (-4)       /* box filter scale not 1 */
#define QTZDCM_ERR_FLAGS (-9)       /* bad flags, missing ready pyramid, bad criteria */
#define QTZDCM_ERR_RANGE (-11)      /* bad anchor, aperture, point or level count */
#define QTZDCM_ERR_CHANNELS (-12)   /* corner finder given several channels */
#define QTZDCM_ERR_UNSUPPORTED (-14)
#define QTZDCM_ERR_BADCHANNELS (-102)
#define QTZDCM_ERR_TYPE (-104)
#define QTZDCM_ERR_SIZES (-105)
#define QTZDCM_ERR_DEPTH (-108)

#define QTZDCM_MAT_MARK 0x42420000u
#define QTZDCM_MAT_CONTINUOUS 0x200u
#define QTZDCM_DEPTH_SIGN 0x80000000u

/* Matrix header; the data block starts with its reference count. */
typedef struct QTZDcmMat {
    uint32_t type; /* mark | continuous bit | depth code + 8 x (channels - 1) */
    int32_t step;  /* 0 for one row */
    int32_t* refCount;
    uint8_t* data;
    int32_t rows;
    int32_t cols;
} QTZDcmMat;

/* Image header; headerSize 40 marks it as an image whatever the pointer size. */
typedef struct QTZDcmImage {
    int32_t headerSize;
    int32_t channels;
    uint32_t depth; /* bits per channel, QTZDCM_DEPTH_SIGN for signed samples */
    int32_t origin;
    int32_t width;
    int32_t height;
    int32_t imageSize;
    uint8_t* pixels;
    int32_t rowStep;
    uint8_t* block; /* pixel block owned by the header, or NULL */
} QTZDcmImage;

#if UINTPTR_MAX == 0xFFFFFFFFu
TAZENDO_STATIC_ASSERT(sizeof(QTZDcmMat) == 24, "matrix header is six words on 32-bit ARM");
TAZENDO_STATIC_ASSERT(sizeof(QTZDcmImage) == 40, "image header is ten words on 32-bit ARM");
#endif

typedef struct QTZDcmSize {
    int32_t width;
    int32_t height;
} QTZDcmSize;

typedef struct QTZDcmPoint2D32f {
    float x;
    float y;
} QTZDcmPoint2D32f;

typedef struct QTZDcmTermCriteria {
    int32_t type; /* 1 iterations, 2 epsilon, 3 both */
    int32_t maxIter;
    float epsilon; /* pixels */
} QTZDcmTermCriteria;

/* Row filter with a ring of filtered rows kept across horizontal stripes. */
typedef struct QTZDicmFilterState {
    int32_t kernelWidth;
    int32_t kernelHeight;
    int32_t anchorX;
    int32_t anchorY;
    uint32_t kind;   /* 0x10000 separable (x code | y code << 8), 0x20000 mask, else dense */
    void* kernel;    /* 32-bit entries (int or float), mask bytes, or NULL */
    void* kernelY;   /* separable: kernel + kernelWidth entries */
    float scale;
    int32_t width;
    uint8_t dataType;
    int32_t channels;
    uint8_t* ring;
    int32_t ringStride; /* bytes */
    int32_t rowsHeld;
    uint8_t** ringRows;
    uint8_t* extraRow;
} QTZDicmFilterState;

/* Data-type codes of the row filters and the pyramid buffer query. */
#define QTZDICM_8U 1
#define QTZDICM_8S 2
#define QTZDICM_16S 4
#define QTZDICM_32S 7
#define QTZDICM_32F 9
#define QTZDICM_64F 14

/* Stripe stages of the row filters. */
#define QTZDICM_STRIPE_SINGLE 0
#define QTZDICM_STRIPE_FIRST 1
#define QTZDICM_STRIPE_LAST 2
#define QTZDICM_STRIPE_WHOLE 3
#define QTZDICM_STRIPE_MIDDLE 4

/* Flow flags. */
#define QTZDCM_LKFLOW_PYR_A_READY 1u
#define QTZDCM_LKFLOW_PYR_B_READY 2u
#define QTZDCM_LKFLOW_INITIAL_GUESSES 4u

extern const int8_t icmDepthToType[18];
extern const int32_t icmPixSize[32];
extern const int32_t icm8x32fpTab[256];
extern const int32_t QTZDkerX[3];
extern const int32_t QTZDkerY[3];

void* QTZDcmAlloc(MMemMgr mgr, uint32_t size);
void QTZDcmFree(MMemMgr mgr, void** block);

QTZDcmMat* QTZDcmInitMatHeader(QTZDcmMat* mat, int32_t rows, int32_t cols, int32_t type, void* data,
                               int32_t step);
QTZDcmMat* QTZDcmCreateMatHeader(MMemMgr mgr, int32_t rows, int32_t cols, int32_t type);
int32_t QTZDcmCreateData(MMemMgr mgr, void* arr);
QTZDcmMat* QTZDcmCreateMat(MMemMgr mgr, int32_t rows, int32_t cols, int32_t type);
QTZDcmImage* QTZDcmInitImageHeader(QTZDcmImage* img, int32_t width, int32_t height, uint32_t depth,
                                   int32_t channels, int32_t origin, int32_t align);
QTZDcmImage* QTZDcmCreateImageHeader(MMemMgr mgr, int32_t width, int32_t height, uint32_t depth,
                                     int32_t channels);
QTZDcmImage* QTZDcmCreateImage(MMemMgr mgr, int32_t width, int32_t height, uint32_t depth, int32_t channels);
/* A matrix as it is, an image described in *store; NULL when there is no matrix form. */
QTZDcmMat* QTZDcmGetMat(const void* arr, QTZDcmMat* store);
void QTZDcmGetSize(QTZDcmSize* size, const void* arr);
void QTZDcmReleaseDataRef(MMemMgr mgr, QTZDcmMat* mat);
void QTZDcmReleaseData(MMemMgr mgr, void* arr);
void QTZDcmReleaseImageHeader(MMemMgr mgr, QTZDcmImage** img);
void QTZDcmReleaseImage(MMemMgr mgr, QTZDcmImage** img);
void QTZDcmReleaseMat(MMemMgr mgr, QTZDcmMat** mat);

/* floor(a x b / 16384) in 32-bit arithmetic. */
int32_t QTZDQV_Mul(int32_t a, int32_t b);
/* Q14 patch (8-bit value x 16384) centred on (cx, cy), edges replicated. 0, -2 for NULL
 * buffers, -1 for a bad size or a centre that is not finite or lies beyond 2^24. */
int32_t QTZDcmGetRectSubPix(const uint8_t* src, int32_t srcStep, int32_t srcWidth, int32_t srcHeight,
                            int32_t* dst, int32_t dstStep, int32_t patchWidth, int32_t patchHeight, float cx,
                            float cy);

int32_t QTZDicmPyrDownGetBufSize_Gauss5x5_C1R(int32_t width, int32_t height, int32_t dataType, int32_t* size);
int32_t QTZDicmPyrDown_Gauss5x5_8u_C1R(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                       int32_t roiWidth, int32_t roiHeight, uint8_t* buffer);
int32_t QTZDicmPyrDownBorder_8u_C1R(const uint8_t* src, int32_t srcStep, int32_t srcWidth, int32_t srcHeight,
                                    uint8_t* dst, int32_t dstStep, int32_t dstWidth, int32_t dstHeight,
                                    uint8_t* buffer);

int32_t QTZDicmDerivKernelInit(int32_t* kernel, int32_t order, int32_t size, int32_t dataType);
int32_t QTZDicmFilterInitAlloc(MMemMgr mgr, int32_t width, int32_t dataType, int32_t channels, int32_t kernelWidth,
                               int32_t kernelHeight, int32_t anchorX, int32_t anchorY, const void* kernel,
                               uint32_t kernelKind, QTZDicmFilterState** filter);
int32_t QTZDicmSobelInitAlloc(MMemMgr mgr, int32_t width, int32_t dataType, int32_t aperture, int32_t dx,
                              int32_t dy, QTZDicmFilterState** filter);
int32_t QTZDicmBlurInitAlloc(MMemMgr mgr, int32_t width, int32_t dataType, int32_t channels, int32_t size,
                             QTZDicmFilterState** filter);
int32_t QTZDicmFilterFree(MMemMgr mgr, QTZDicmFilterState** filter);
/* size: {width, rows in} on entry, rows written on return. */
int32_t QTZDicmSobel_8u16s_C1R(const uint8_t* src, int32_t srcStep, int16_t* dst, int32_t dstStep,
                               QTZDcmSize* size, QTZDicmFilterState* filter, int32_t stage);
int32_t QTZDicmBlur_32s_CnR(const int32_t* src, int32_t srcStep, int32_t* dst, int32_t dstStep, QTZDcmSize* size,
                            QTZDicmFilterState* filter, int32_t stage);
int32_t QTZDcmThreshold(const void* src, void* dst, int32_t level);

int32_t QTZDcmGoodFeaturesToTrack(MMemMgr mgr, const void* image, QTZDcmPoint2D32f* corners, int32_t* count,
                                  float quality, int32_t minDistance);
/* Bytes a pyramid buffer must hold for levels 1 to `levels` of a width x height image
 * (each level's rows x its width rounded up to 8). 0, -2 for a NULL out, -1 for a size
 * below 1, -11 for a level count outside 0 to 32. */
int32_t QTZDcmGetPyramidBufSize(int32_t width, int32_t height, int32_t levels, int32_t* size);
int32_t QTZDcmCalcOpticalFlowPyrLK(MMemMgr mgr, const void* prevImage, const void* nextImage, void* prevPyramid,
                                   void* nextPyramid, const QTZDcmPoint2D32f* prevPoints,
                                   QTZDcmPoint2D32f* nextPoints, int32_t count, int32_t wx, int32_t wy,
                                   int32_t levels, uint8_t* status, float* error, QTZDcmTermCriteria criteria,
                                   uint32_t flags);

#ifdef __cplusplus
}
#endif

#endif
