/*
 * Face composition toolkit: image records, analysis-scale resampling, frame difference
 * maps, region labelling, masks, replaceability, seam, luminance maps and blending.
 * Operations take the engine context (engine/engine.h) as their first argument.
 */
#ifndef TAZENDO_COMPOSE_H
#define TAZENDO_COMPOSE_H

#include <stdint.h>

#include "platform/platform.h"
#include "platform/types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct _tag_QTZD_ENGINE;
struct _tag_QTZD_MEMBLOCK;

/* ---- Image records and rectangles; crop-and-downscale resampler ---- */

/* One region of a labelling; the box is inclusive on all four sides. */
typedef struct TRegion {
    int32_t area;
    int32_t index; /* position in the table; -1 marks a deleted region until compaction */
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    int32_t centroidX;
    int32_t centroidY;
    int32_t centroidValid;
    int32_t gateValue;
    int32_t growRadius;
} TRegion;

/* Labelling object: a region table and a 16-bit label map over a window of an 8-bit map.
 * Labels are read as signed 16-bit values, so the window stays below 32768 on each side
 * and the table holds at most 32768 regions. */
typedef struct TRegionLabel {
    TRegion* regions;   /* maxCount entries, owned */
    uint16_t* labelMap; /* width x height, row stride width, owned; 0 = no region */
    int32_t x0;
    int32_t y0;
    int32_t width;
    int32_t height;
    int32_t pitch; /* row stride in bytes of the labelled 8-bit map */
    int32_t spare;
    int32_t count; /* valid entries; -1 after a labelling that had no scratch */
    int32_t maxCount;
} TRegionLabel;

#if UINTPTR_MAX == 0xFFFFFFFFu
TAZENDO_STATIC_ASSERT(sizeof(TRegion) == 44, "region record is eleven words");
TAZENDO_STATIC_ASSERT(sizeof(TRegionLabel) == 40, "labelling object is ten words on 32-bit ARM");
#endif

/* Linked list of image records (no caller inside the library). */
typedef struct _tag_QTZD_IMAGENODE {
    __tag_KETH_OFFSCREEN* image; /* owned image record */
    uint8_t* map;                /* owned width x height bytes, or NULL */
    int32_t x;
    int32_t y;
    struct _tag_QTZD_IMAGENODE* next;
    struct _tag_QTZD_IMAGENODE* prev;
} _tag_QTZD_IMAGENODE;

typedef struct _tag_QTZD_IMAGELIST {
    int32_t count;
    _tag_QTZD_IMAGENODE* first;
    _tag_QTZD_IMAGENODE* current;
    _tag_QTZD_IMAGENODE* last;
} _tag_QTZD_IMAGELIST;

/* Image records: a descriptor that owns one block (through plane[0]) holding every plane.
 * Codes: 0 done, 2 bad argument, 3 unknown format, 4 no memory. */
int32_t QTZDCreateImage_YIG(__tag_KETH_OFFSCREEN** image, int32_t width, int32_t height,
                            uint32_t format, MMemMgr mgr);
void QTZDFreeImage_YIG(__tag_KETH_OFFSCREEN** image, MMemMgr mgr);
void QTZDFreeImageData_YIG(__tag_KETH_OFFSCREEN* image, MMemMgr mgr);
int32_t QTZDGetImageLayout_YIG(__tag_KETH_OFFSCREEN* image, int32_t width, int32_t height,
                               uint32_t format, uint32_t rows[3]);
int32_t QTZDGetPlaneRows_YIG(const __tag_KETH_OFFSCREEN* image, uint32_t rows[3],
                             uint32_t spare[3], int32_t* planeCount);
int32_t QTZDSetImage_YIG(__tag_KETH_OFFSCREEN* image, int32_t width, int32_t height,
                         uint32_t format, uint8_t* const planes[], const int32_t pitches[]);
/* Rects are exclusive on the right and bottom; NULL means the whole picture. */
int32_t QTZDCopyImageROI_YIG(__tag_KETH_OFFSCREEN* dst, const __tag_rect* dstRect,
                             const __tag_KETH_OFFSCREEN* src, const __tag_rect* srcRect);
int32_t QTZDCopyImageROIOddRect_YIG(__tag_KETH_OFFSCREEN* dst, const __tag_rect* dstRect,
                                    const __tag_KETH_OFFSCREEN* src, const __tag_rect* srcRect);
int32_t QTZDCopyImage_YIG(__tag_KETH_OFFSCREEN* dst, const __tag_KETH_OFFSCREEN* src);
int32_t QTZDCloneImage_YIG(__tag_KETH_OFFSCREEN** image, const __tag_KETH_OFFSCREEN* src,
                           MMemMgr mgr);
int32_t QTZDCloneImageROI_YIG(__tag_KETH_OFFSCREEN** image, const __tag_KETH_OFFSCREEN* src,
                              const __tag_rect* rect, MMemMgr mgr);
int32_t QTZDCropImage_YIG(__tag_KETH_OFFSCREEN* image, const __tag_rect* rect);

int32_t QTZDInsertImageToLink_YIG(_tag_QTZD_IMAGELIST* list, const __tag_KETH_OFFSCREEN* image,
                                  const uint8_t* map, int32_t x, int32_t y, MMemMgr mgr);
int32_t QTZDInsertImageToLinkROI_YIG(_tag_QTZD_IMAGELIST* list,
                                     const __tag_KETH_OFFSCREEN* image, const uint8_t* map,
                                     const __tag_rect* rect, int32_t x, int32_t y, MMemMgr mgr);
void QTZDSetCurrentImageToFirstOne_YIG(_tag_QTZD_IMAGELIST* list);
void QTZDSetCurrentImageToLastOne_YIG(_tag_QTZD_IMAGELIST* list);
/* 1 with the current node's image and position {x, y}, then current moves on; 0 at the end. */
int32_t QTZDGetCurrentImage_YIG(_tag_QTZD_IMAGELIST* list, __tag_KETH_OFFSCREEN** image,
                                void* reserved, int32_t position[2]);
int32_t QTZDGetCurrentImageINV_YIG(_tag_QTZD_IMAGELIST* list, __tag_KETH_OFFSCREEN** image,
                                   uint8_t** map, int32_t position[2]);
int32_t QTZDRemoveFirstImage_YIG(_tag_QTZD_IMAGELIST* list, MMemMgr mgr);
int32_t QTZDRemoveLastImage_YIG(_tag_QTZD_IMAGELIST* list, MMemMgr mgr);
int32_t QTZDFreeImageLink_YIG(_tag_QTZD_IMAGELIST* list, MMemMgr mgr);

/* Rectangles. */
void QTZD_MoveRect(__tag_rect* rect, int32_t dx, int32_t dy);
void QTZD_Union(__tag_rect* a, const __tag_rect* b);
void QTZD_Intersection(__tag_rect* a, const __tag_rect* b);
int32_t QTZD_GetArea(const __tag_rect* rect);
int32_t QTZD_ScaleRect(const struct _tag_QTZD_ENGINE* engine, const __tag_rect* in,
                       __tag_rect* out, int32_t divisor);
int32_t QTZD_ScaleUpRect(const struct _tag_QTZD_ENGINE* engine, __tag_rect* out,
                         const __tag_rect* in, int32_t factor);
void QTZD_ShrinkRect(__tag_rect* rect, int32_t n);
int32_t QTZD_Area(__tag_rect a, __tag_rect b, int32_t dx, int32_t dy);

/* Crop-and-downscale to planar 4:4:4 (0x604). The crop is inclusive; NULL is the whole
 * source. Codes: 0 done, 2 bad argument, 3 unsupported format or factor, 4 no memory. */
uint32_t ZEH_ScaleCropImage(MMemMgr mgr, const __tag_KETH_OFFSCREEN* src,
                            __tag_KETH_OFFSCREEN* dst, const __tag_rect* crop, int32_t factor,
                            uint32_t allocate);
/* Refreshes dstRect (exclusive; left and top rounded down to even in place) of a small
 * image from the inclusive srcRect of the full-size one. */
uint32_t QTZD_ScaleCropImage(MMemMgr mgr, const __tag_KETH_OFFSCREEN* src,
                             __tag_KETH_OFFSCREEN* dst, const __tag_rect* srcRect,
                             __tag_rect* dstRect, int32_t factor, uint32_t allocate);

/* Members: the crop is already rounded (width and height multiples of 2N) and inside the
 * source; the destination holds at least W/N x H/N in each of its three planes. */
#define TAZENDO_RESAMPLE_MEMBER(name) \
    void name(const __tag_KETH_OFFSCREEN* src, __tag_KETH_OFFSCREEN* dst, const __tag_rect* crop);
TAZENDO_RESAMPLE_MEMBER(ResampleImage1_YCBCR420_P)
TAZENDO_RESAMPLE_MEMBER(ResampleImage2_YCBCR420_P)
TAZENDO_RESAMPLE_MEMBER(ResampleImage3_YCBCR420_P)
TAZENDO_RESAMPLE_MEMBER(ResampleImage4_YCBCR420_P)
TAZENDO_RESAMPLE_MEMBER(ResampleImage5_YCBCR420_P)
TAZENDO_RESAMPLE_MEMBER(ResampleImage6_YCBCR420_P)
TAZENDO_RESAMPLE_MEMBER(ResampleImage7_YCBCR420_P)
TAZENDO_RESAMPLE_MEMBER(ResampleImage8_YCBCR420_P)
TAZENDO_RESAMPLE_MEMBER(ResampleImage9_YCBCR420_P)
TAZENDO_RESAMPLE_MEMBER(ResampleImage10_YCBCR420_P)
TAZENDO_RESAMPLE_MEMBER(ResampleImage11_YCBCR420_P)
TAZENDO_RESAMPLE_MEMBER(ResampleImage12_YCBCR420_P)
TAZENDO_RESAMPLE_MEMBER(ResampleImage13_YCBCR420_P)
TAZENDO_RESAMPLE_MEMBER(ResampleImage14_YCBCR420_P)
TAZENDO_RESAMPLE_MEMBER(ResampleImage_4_3_YCBCR420_P)
TAZENDO_RESAMPLE_MEMBER(ResampleImage1_YCBCR420_YPUV)
TAZENDO_RESAMPLE_MEMBER(ResampleImage2_YCBCR420_YPUV)
TAZENDO_RESAMPLE_MEMBER(ResampleImage3_YCBCR420_YPUV)
TAZENDO_RESAMPLE_MEMBER(ResampleImage4_YCBCR420_YPUV)
TAZENDO_RESAMPLE_MEMBER(ResampleImage5_YCBCR420_YPUV)
TAZENDO_RESAMPLE_MEMBER(ResampleImage6_YCBCR420_YPUV)
TAZENDO_RESAMPLE_MEMBER(ResampleImage7_YCBCR420_YPUV)
TAZENDO_RESAMPLE_MEMBER(ResampleImage8_YCBCR420_YPUV)
TAZENDO_RESAMPLE_MEMBER(ResampleImage1_YCBCR420_YPVU)
TAZENDO_RESAMPLE_MEMBER(ResampleImage2_YCBCR420_YPVU)
TAZENDO_RESAMPLE_MEMBER(ResampleImage3_YCBCR420_YPVU)
TAZENDO_RESAMPLE_MEMBER(ResampleImage4_YCBCR420_YPVU)
TAZENDO_RESAMPLE_MEMBER(ResampleImage5_YCBCR420_YPVU)
TAZENDO_RESAMPLE_MEMBER(ResampleImage6_YCBCR420_YPVU)
TAZENDO_RESAMPLE_MEMBER(ResampleImage7_YCBCR420_YPVU)
TAZENDO_RESAMPLE_MEMBER(ResampleImage8_YCBCR420_YPVU)
TAZENDO_RESAMPLE_MEMBER(ResampleImage9_YCBCR420_YPVU)
TAZENDO_RESAMPLE_MEMBER(ResampleImage10_YCBCR420_YPVU)
TAZENDO_RESAMPLE_MEMBER(ResampleImage1_YCBCR422_P)
TAZENDO_RESAMPLE_MEMBER(ResampleImage2_YCBCR422_P)
TAZENDO_RESAMPLE_MEMBER(ResampleImage3_YCBCR422_P)
TAZENDO_RESAMPLE_MEMBER(ResampleImage4_YCBCR422_P)
TAZENDO_RESAMPLE_MEMBER(ResampleImage5_YCBCR422_P)
TAZENDO_RESAMPLE_MEMBER(ResampleImage6_YCBCR422_P)
TAZENDO_RESAMPLE_MEMBER(ResampleImage7_YCBCR422_P)
TAZENDO_RESAMPLE_MEMBER(ResampleImage8_YCBCR422_P)
#undef TAZENDO_RESAMPLE_MEMBER

/* ---- Region labelling and merging; region measures and relabelling ---- */

/* ---- Mask primitives and box filters ---- */

/* ---- Frame difference maps ---- */

/* ---- Face regions and replaceability ---- */

#ifdef __cplusplus
}
#endif

#endif
