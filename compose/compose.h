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

/* One entry of the labelling's provisional label table (its scratch): link to an older
 * label (0 for a root; the final region number after resolution), area and box. */
typedef struct TProvisionalLabel {
    uint32_t link;
    uint32_t area;
    int16_t left;
    int16_t right;
    int16_t top;
    int16_t bottom;
} TProvisionalLabel;

/* Scratch pools: NULL takes scratch from the memory manager; a work block lends it from
 * its arena. Operations that cannot get their scratch answer -1 and change nothing. */

/* Window of at most 32767 x 32767 pixels inside an 8-bit map of the given pitch, 2 to
 * 32768 regions. Answers the label map, or NULL with the object left empty. */
uint16_t* QTZDTRegionLabel_Init(MMemMgr mgr, TRegionLabel* label, int32_t x0, int32_t y0,
                                int32_t width, int32_t height, int32_t pitch, int32_t spare,
                                int32_t maxCount);
void QTZDTRegionLabel_Clear(MMemMgr mgr, TRegionLabel* label);
/* Labels the pixels equal to value (connectivity 4, else 8); stores the region count in
 * count and answers it, -1 without scratch (count -1, map and table as they were). */
int32_t QTZDTRegionLabel_RegionLabel(MMemMgr mgr, struct _tag_QTZD_MEMBLOCK* pool,
                                     TRegionLabel* label, const uint8_t* map,
                                     int32_t connectivity, uint8_t value, int32_t rewrite);
int32_t QTZDTRegionLabel_RegionLabel8(TRegionLabel* label, struct _tag_QTZD_MEMBLOCK* pool,
                                      const uint8_t* map, uint8_t value, int32_t rewrite,
                                      MMemMgr mgr);
int32_t QTZDTRegionLabel_RegionLabel4(TRegionLabel* label, struct _tag_QTZD_MEMBLOCK* pool,
                                      const uint8_t* map, uint8_t value, int32_t rewrite,
                                      MMemMgr mgr);
/* Resolution of the provisional labels maxCount - 1 down to lowestUsed into the region
 * table; answers the region count. */
int32_t QTZDAdjustIndexList(TRegionLabel* label, TProvisionalLabel* labels, int32_t lowestUsed);
/* Rewrites the label map from provisional labels to region numbers. */
void QTZDReIndex(TRegionLabel* label, const TProvisionalLabel* labels);
int32_t QTZDSD_Filter_Size(MMemMgr mgr, struct _tag_QTZD_MEMBLOCK* pool, TRegionLabel* label,
                           int32_t maxArea, int32_t minArea, int32_t minExtent,
                           int32_t maxExtent, int32_t compact);
int32_t QTZDSD_Filter_Shape(MMemMgr mgr, TRegionLabel* label, int32_t unused, int32_t compact);
/* Drops deleted regions from the table and their pixels from the label map: 0, or -1. */
int32_t QTZDResetRegionLabel(MMemMgr mgr, struct _tag_QTZD_MEMBLOCK* pool, TRegionLabel* label);
/* Merges regions whose boxes come within max(2 grow + 5, minGap), compacts, grows every
 * box by grow: 0, or -1. The map is not read. */
int32_t QTZDMergeRegion(MMemMgr mgr, struct _tag_QTZD_MEMBLOCK* pool, TRegionLabel* label,
                        const uint8_t* map, int32_t grow, int32_t minGap);

/* Relabels the non-zero pixels of the object's own label map (8, else 4-connected):
 * the region count, or -1 without scratch (nothing changed). */
int32_t QTZDTRegionLabel_RegionLabel_Self(MMemMgr mgr, TRegionLabel* label, int32_t connectivity);
/* Appends source region srcIndex moved by (dx, dy): 0; 2 for a bad index or nothing
 * inside the destination; 9 when the destination table is full. */
int32_t QTZDCopyRegion(TRegionLabel* dst, const TRegionLabel* src, int32_t srcIndex,
                       int32_t dx, int32_t dy);
void QTZDRegionCentroid(TRegionLabel* label, int32_t index);
/* 0 with the flag written; 2 for a bad object or index. */
int32_t QTZDIsRegionSimilar(TRegionLabel* a, int32_t indexA, TRegionLabel* b, int32_t indexB,
                            int32_t* similar);
/* points: pointCount pairs (x, y) in window coordinates. */
void QTZDGetMaxRegionGrowRadius(TRegionLabel* label, int32_t index, const int32_t* points,
                                int32_t pointCount, int32_t maxRadius, int32_t gate);
int32_t QTZDGetMaxRegionArea(TRegionLabel label);
/* Outer contour of region number regionNumber into points (pairs x, y): the count. */
int32_t QTZDTRegionLabel_GetEdgePointList(const TRegionLabel* label, int32_t* points,
                                          int32_t capacity, int32_t regionNumber);

/* ---- Mask primitives and box filters ---- */

/* Maps are 8-bit with rows `pitch` bytes apart; a label map has the map's size and pitch.
 * Region boxes (x0..x1, y0..y1, minX..maxX, minY..maxY) are inclusive; rects are
 * {left, top, right, bottom} with right and bottom exclusive. Scratch comes from the work
 * block's arena when one is given, else from the memory manager. */

/* Grows one connected region (connectivity 4 or 8) from the seed into the label map: mode
 * 0 takes values >= threshold, 1 values <= threshold, 2 values equal to it. 0 with the
 * inclusive box and the pixel count; 2 with count 0 for a missing map, a connectivity
 * other than 4 or 8, label 0 or a seed outside the map; 4 when the queues cannot be had
 * (nothing written). */
int32_t QTZD_SegRegionGrowLabel(MMemMgr mm, struct _tag_QTZD_MEMBLOCK* block, const uint8_t* map,
                                int32_t width, int32_t height, int32_t pitch, uint8_t* labels,
                                uint8_t label, int32_t seedX, int32_t seedY,
                                int32_t connectivity, int32_t threshold, int32_t* minX,
                                int32_t* maxX, int32_t* minY, int32_t* maxY, int32_t mode,
                                int32_t* count);
/* On the pixels of one label inside an inclusive box. */
int32_t QTZD_SetRegionGrowLabel(uint8_t* map, int32_t pitch, uint8_t value, const uint8_t* labels,
                                uint8_t label, int32_t x0, int32_t x1, int32_t y0, int32_t y1);
int32_t QTZD_RegionToZero(uint8_t* map, int32_t pitch, const uint8_t* labels, uint8_t label,
                          int32_t x0, int32_t x1, int32_t y0, int32_t y1);
/* Labelled pixels whose map value is not 255. */
int32_t QTZD_RegionInMask(const uint8_t* map, int32_t pitch, const uint8_t* labels, uint8_t label,
                          int32_t x0, int32_t x1, int32_t y0, int32_t y1);
/* Releases the label's pixels (label map entries become 0). */
int32_t QTZD_SetRegionGrowLabelTag(uint8_t* labels, int32_t pitch, uint8_t label, int32_t x0,
                                   int32_t x1, int32_t y0, int32_t y1);
/* Counts over a rect: pixels equal to value; pixels where b equals value and a is not 0. */
int32_t QTZD_AndMask(const __tag_rect* rect, const uint8_t* map, int32_t pitch, uint8_t value);
int32_t QTZD_MaskAndMask(const __tag_rect* rect, const uint8_t* a, const uint8_t* b, int32_t pitch,
                         uint8_t value);
/* Whole maps of width x height (pitch = width). */
int32_t QTZD_GetOriginalMask(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height);
int32_t QTZD_TagOtherDiffExtend(uint8_t* dst, const uint8_t* tags, int32_t width, int32_t height,
                                uint8_t value);
int32_t QTZD_AddMask(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height);
/* Clearing outside a rect; every range is cut to the map. */
int32_t QTZD_SetCropOutsideZero(const __tag_rect* rect, uint8_t* mask, int32_t width,
                                int32_t height);
int32_t QTZD_SetOutZero(uint8_t* mask, int32_t width, int32_t height, const __tag_rect* rect,
                        int32_t margin);
/* Stores the inclusive box of the pixels of 128 or more inside the rect as maskRect (the
 * one-point rect at the map's centre when there are none); 2 for a missing mask. */
int32_t QTZD_GetRectOfMask(struct _tag_QTZD_ENGINE* engine, const uint8_t* mask, int32_t width,
                           int32_t height, const __tag_rect* rect);
int32_t QTZD_MaskCut(uint8_t* dst, const uint8_t* src, const __tag_rect* rect, int32_t pitch);
int32_t QTZD_RemoveOtherFaceRectMask(struct _tag_QTZD_ENGINE* engine, const __tag_rect* faceRects,
                                     uint8_t* mask, int32_t pitch, int32_t person);
int32_t QTZD_SetReplaceMask(uint8_t* mask, const uint8_t* src, int32_t pitch,
                            const __tag_rect* rect, uint8_t v);

/* Box filter of a map in place (radius r, window 2r + 1, border pixels repeated): mode 0
 * sets pixels with a mean above 0 to 255; 1 stores the mean; 2 clears pixels of 1 and
 * sets others with a mean above 1 to 255; 3 clears pixels of 1 and sets the others to 255
 * when the mean is above 250, else 0. 0; 2 for a missing map, a side below 1 or a negative
 * radius; 4 when the scratch cannot be had (map unchanged). */
int32_t QTZD_BoxBlur(MMemMgr mm, struct _tag_QTZD_MEMBLOCK* block, uint8_t* map, int32_t width,
                     int32_t height, int32_t radius, int32_t mode);

/* ---- Frame difference maps ---- */

/* Offsets are pairs {dx, dy}: pixel (x, y) of A is pixel (x - dx, y - dy) of B. Rects of
 * the difference maps are exclusive on the right and bottom. */

/* Cleaned 0/255 difference map of A against B (B's width x height, pitch = width),
 * labelled and filtered with the given object; answers the mean-luma difference. */
int32_t QTZDGetFrameDiffMap_Optimized(MMemMgr mgr, struct _tag_QTZD_MEMBLOCK* pool,
                                      TRegionLabel* label, const __tag_KETH_OFFSCREEN* a,
                                      const __tag_KETH_OFFSCREEN* b, uint8_t* map,
                                      const int32_t* offset);
int32_t CalColorDiffMapBW_Pt_2threshold_OJB(const __tag_KETH_OFFSCREEN* a,
                                            const __tag_KETH_OFFSCREEN* b, uint8_t* map,
                                            int32_t mapPitch, int32_t dx, int32_t dy,
                                            uint8_t lumaThreshold);
int32_t CalColorDiffMapBW_2threshold_OJB(const __tag_KETH_OFFSCREEN* a,
                                         const __tag_KETH_OFFSCREEN* b, uint8_t* map,
                                         int32_t mapPitch, const __tag_rect* rectA,
                                         const __tag_rect* rectB, uint8_t lumaThreshold);
/* 0, or 2 when the offset exceeds the size (rects not written). */
int32_t CalOverlap(__tag_rect* rectA, __tag_rect* rectB, int32_t width, int32_t height,
                   const int32_t* offset);
void Erode_OJB(uint8_t* map, int32_t pitch, int32_t width, int32_t height);
void Dilate_OJB(uint8_t* map, int32_t pitch, int32_t width, int32_t height);
/* 0, or -1 to -4 when the destination would be under 2 pixels at an edge. */
int32_t QTZDGetCopyRect(__tag_rect* rectA, int32_t width, int32_t height, __tag_rect* rectB,
                        const int32_t* offset, int32_t marginX, int32_t marginY);

/* Luma offsets {A, B} of a brightness-compensated map. */
typedef struct QTZDLumaOffsets {
    int32_t a;
    int32_t b;
} QTZDLumaOffsets;

void CalDiffMapBW_OJB(const __tag_KETH_OFFSCREEN* a, const __tag_KETH_OFFSCREEN* b, uint8_t* map,
                      int32_t mapPitch, const __tag_rect* rectA, const __tag_rect* rectB,
                      uint8_t threshold);
void CalDiffMapBW_Pt_OJB(const __tag_KETH_OFFSCREEN* a, const __tag_KETH_OFFSCREEN* b,
                         uint8_t* map, int32_t mapPitch, int32_t dx, int32_t dy,
                         uint8_t threshold);
void CalDiffMapBWDownSample_OJB(const __tag_KETH_OFFSCREEN* a, const __tag_KETH_OFFSCREEN* b,
                                uint8_t* map, const __tag_rect* rectA, const __tag_rect* rectB);
int32_t CalColorDiffMap_OJB(const __tag_KETH_OFFSCREEN* a, const __tag_KETH_OFFSCREEN* b,
                            uint8_t* map, int32_t mapPitch, const __tag_rect* rectA,
                            const __tag_rect* rectB, uint8_t lumaThreshold, int32_t bias);
QTZDLumaOffsets CalColorDiffMapBW_OJB(const __tag_KETH_OFFSCREEN* a,
                                      const __tag_KETH_OFFSCREEN* b, uint8_t* map,
                                      int32_t mapPitch, const __tag_rect* rectA,
                                      const __tag_rect* rectB, uint8_t lumaThreshold);
QTZDLumaOffsets CalColorDiffMapBW_Pt_OJB(const __tag_KETH_OFFSCREEN* a,
                                         const __tag_KETH_OFFSCREEN* b, uint8_t* map,
                                         int32_t mapPitch, int32_t dx, int32_t dy,
                                         uint8_t lumaThreshold);
/* 0; 2 for bad arguments; 4 without scratch (the map cleared). */
int32_t CalColorDiffMapBW_AdaptiveThre_OJB(const __tag_KETH_OFFSCREEN* a,
                                           const __tag_KETH_OFFSCREEN* b, uint8_t* map,
                                           int32_t mapPitch, const __tag_rect* rectA,
                                           const __tag_rect* rectB, const __tag_rect* origin,
                                           MMemMgr mgr);
uint8_t GetBestThreshold(const int32_t* histogram, double* scratch, int32_t bins);
int32_t BinalizeDiff(uint8_t* map, int32_t width, int32_t height);
int32_t GetAvgDiffValue(const uint8_t* diff, const uint8_t* mask, int32_t width, int32_t height);
void CreateCompareRect_OJB(int32_t width, int32_t height, const int32_t* offset, int32_t centreX,
                           int32_t centreY, int32_t windowWidth, int32_t windowHeight,
                           __tag_rect* rectP, __tag_rect* rectQ, int32_t flag);
int32_t CompensateBrightness(void);

/* ---- Face regions and replaceability ---- */

/* Face areas are one rect per person (analysis coordinates, right and bottom exclusive);
 * region boxes are inclusive {minX, minY, maxX, maxY} used as rects. */

/* Flag 1 and out = the bounding box when A and B overlap, or lie less than margin apart,
 * on both axes; else flag 0 and out = B. out may be A's or B's storage. */
void QTZD_IsCrossed(__tag_rect* out, __tag_rect a, __tag_rect b, int32_t margin, int32_t* flag);
/* out = 1 when A and B together span less than their extents plus margin on the x axis
 * (axis 0) or the y axis (any other axis). */
void QTZD_IsCrossedDirect(const __tag_rect* a, const __tag_rect* b, int32_t margin, int32_t axis,
                          int32_t* out);
/* Gap between two rects, the gap across the head axis counted double; 0 when they overlap. */
int32_t QTZD_RectDistance(const __tag_rect* a, const __tag_rect* b, int32_t orient);
/* Depth of the overlap of two rects; 0 when they do not overlap. */
int32_t QTZD_RectOverlapDistance(const __tag_rect* a, const __tag_rect* b);
/* 1 when the box lies wholly on the head side of the zone's centre line. */
int32_t QTZD_MaskIsUponHead(const __tag_rect* box, const __tag_rect* zone, int32_t orient);

/* One face area per person for a frame moved by (dx, dy): the current face joined with
 * the frame's, cut to the picture and scaled to analysis coordinates. */
int32_t QTZD_GetAllFaceRect(struct _tag_QTZD_ENGINE* engine, int32_t dx, int32_t dy,
                            __tag_rect* areas, int32_t frame);
/* Pulls the person's face area and every face area crossing it apart. */
int32_t QTZD_ShrinkAllFaceRect(struct _tag_QTZD_ENGINE* engine, __tag_rect* areas,
                               int32_t person);
/* The owner of a region (index) and the number of persons holding its pixels (count). */
int32_t QTZD_NearestFaceIndex(struct _tag_QTZD_ENGINE* engine, const __tag_rect* box,
                              const __tag_rect* areas, const uint8_t* labels, int32_t pitch,
                              uint8_t label, int32_t* index, int32_t* count, int32_t person);
/* out = 1 when another region's difference pixels lie within g of the region (mode 0 over
 * the box grown by g, other modes inside the zone only). 0, 2 (no map) or 4 (no scratch,
 * out unwritten). */
int32_t QTZD_IsIntersectOthers(MMemMgr mm, struct _tag_QTZD_MEMBLOCK* block, const uint8_t* map,
                               int32_t width, int32_t height, int32_t pitch,
                               const uint8_t* labels, uint8_t label, const __tag_rect* box,
                               const __tag_rect* zone, int32_t grow, int32_t* out, int32_t mode);
/* Sorts the difference regions seeded inside R by owner and computes the person's flag.
 * Mode 0 only reads the map; mode 1 rewrites the regions' values and stores maskRect.
 * 0, 2 (no map or bad argument) or 4 (no scratch; flag and maskRect unwritten). */
int32_t QTZD_RemoveFaceOutsideMask(struct _tag_QTZD_ENGINE* engine,
                                   struct _tag_QTZD_MEMBLOCK* block, uint8_t* map, int32_t width,
                                   int32_t height, int32_t person, const __tag_rect* rect,
                                   const __tag_rect* areas, int32_t mode, int32_t* flag);
/* Stores replaceable[frame x personCount + person]. 0, 2 (bad argument) or 4 (no scratch;
 * the flag unwritten). */
int32_t QTZD_IsFaceCanReplaced(struct _tag_QTZD_ENGINE* engine, struct _tag_QTZD_MEMBLOCK* block,
                               uint8_t* map, int32_t width, int32_t height, int32_t person,
                               int32_t frame);
/* The older replaceability test on a copy of the map; stores the regions' extent as
 * maskRect. 0, 2 (no map or bad argument) or 4 (no memory). */
int32_t QTZD_ReplaceInfoByMask(struct _tag_QTZD_ENGINE* engine, const uint8_t* map, int32_t width,
                               int32_t height, const __tag_rect* rect, const __tag_rect* face,
                               int32_t person, int32_t frame, int32_t* flag);
/* ---- Grid max-flow solver and graph-cut seam ---- */

/* Ring of active node indices; empty when front equals back. */
typedef struct QCirlce {
    uint32_t* front;
    uint32_t* back;
    uint32_t* first;
    uint32_t size; /* slots in the ring */
} QCirlce;

/*
 * Minimum s-t cut of a 4-connected grid (augmenting paths from two search trees). Nodes
 * are stored in 8 x 8 blocks of a grid padded by one node on every side; index 0 is
 * always padding. Directions: 0 right, 1 down, 2 up, 3 left; 3 - d leads back.
 */
typedef struct GridGraph_2D_4C {
    uint8_t opposite[4];
    uint8_t* label;     /* 0 free, 1 source tree, 2 sink tree */
    uint8_t* parentDir; /* 0..3 toward the parent, 4 none, 5 tied straight to its terminal */
    uint32_t* parent;
    uint16_t* rc[4];     /* residual capacity toward the neighbour in each direction */
    uint16_t* rcBack[4]; /* rcBack[d] = rc[3 - d] */
    uint16_t* terminal;  /* residual capacity to the node's terminal */
    uint8_t* mark;
    uint8_t* active;
    QCirlce queue;
    /* One list array shared by the ties (before the solve), then the orphans: the
       augmentation's orphan stack [list, stackEnd), popped at stackTop, and the
       adoption's orphan queue [stackEnd, orphanWrite), read at orphanRead. */
    uint32_t* list;
    uint32_t* tieEnd; /* NULL once the solve has begun: no more ties */
    uint32_t* stackTop;
    uint32_t* stackEnd;
    uint32_t* orphanRead;
    uint32_t* orphanWrite;
    uint32_t augmentations;
    uint32_t flow;
    int32_t width;
    int32_t height;
    int32_t paddedWidth;
    int32_t paddedHeight;
    int32_t blocksPerRow;
    int32_t rowJump;
    void* block;
    uint8_t* bump;
    MMemMgr memMgr;
} GridGraph_2D_4C;

/* 0; 2 for a negative size; 4 when the block cannot be had (or is too large). */
int32_t GridGraph_2D_4C_init(GridGraph_2D_4C* g, int32_t width, int32_t height, MMemMgr mgr);
void GridGraph_2D_4C_uninit(GridGraph_2D_4C* g);
/* Index of image node (x, y); 0 (padding) for a point outside the image. */
uint32_t node_id(const GridGraph_2D_4C* g, int32_t x, int32_t y);
/* Edges and ties on padding nodes, unknown indices or other offsets are ignored. */
void set_neighbor_cap(GridGraph_2D_4C* g, uint32_t v, int32_t dx, int32_t dy, uint16_t cap,
                      uint16_t reverseCap);
/* A later tie of the same node replaces the earlier one wholly; no tie after the solve. */
void set_terminal_cap(GridGraph_2D_4C* g, uint32_t v, uint16_t sourceCap, uint16_t sinkCap);
void compute_maxflow(GridGraph_2D_4C* g);
int32_t get_segment(const GridGraph_2D_4C* g, uint32_t v); /* 1 sink side, else 0 */
uint32_t get_flow(const GridGraph_2D_4C* g);

/* Stages of compute_maxflow. A path is (s, t, d): source-side node s, sink-side node t,
   d the direction from t to s. */
int32_t grow(GridGraph_2D_4C* g, uint32_t* s, uint32_t* t, uint32_t* d);
void augment(GridGraph_2D_4C* g, uint32_t s, uint32_t t, uint32_t d);
uint32_t find_minrf_s(const GridGraph_2D_4C* g, uint32_t s, uint32_t bottleneck);
uint32_t find_minrf_t(const GridGraph_2D_4C* g, uint32_t t, uint32_t bottleneck);
void aug_s(GridGraph_2D_4C* g, uint32_t s, uint32_t bottleneck);
void aug_t(GridGraph_2D_4C* g, uint32_t t, uint32_t bottleneck);
void adopt(GridGraph_2D_4C* g);
int32_t find_origin(GridGraph_2D_4C* g, uint32_t u);
void clear_map(GridGraph_2D_4C* g);

int32_t QCirlce_EMPTY(const QCirlce* q);
void QCirlce_CLEAR(QCirlce* q);
uint32_t QCirlce_FRONT(const QCirlce* q);
uint32_t QCirlce_POP_FRONT(QCirlce* q);
void QCirlce_PUSH_BACK(QCirlce* q, uint32_t v);

uint32_t next_higher_mul8(uint32_t n);
void* align(void* p, uintptr_t alignment);
void* pool_malloc(GridGraph_2D_4C* g, uint32_t size);

/*
 * Graph-cut seam between analysis images A and B (three full planes, 0x604 or 0x608, equal
 * sizes; every plane read with A's first pitch). Rects are inclusive. The face and sink
 * rects are clipped to the cut rect, the cut rect to the image. The mask (A's width x
 * height) gets 255 on the cut's source side connected to the face centre, 0 elsewhere; an
 * empty cut rect or a face centre outside the clipped face rect leaves it all 0.
 * 0; 2 for missing or mismatched images; 4 when the graph or the grid buffer cannot be
 * had (mask untouched).
 */
int32_t PortionCut2(uint8_t* mask, const __tag_KETH_OFFSCREEN* a, const __tag_KETH_OFFSCREEN* b,
                    __tag_rect face, __tag_rect cut, const __tag_rect* sinks, int32_t sinkCount,
                    MMemMgr mgr);
/* The same within a region map (255 = usable, row stride A's width), without sink rects;
   *quality (when given) gets good_GC of the solved graph, 0 when nothing was solved. */
int32_t PortionCut3(int32_t* quality, uint8_t* mask, const uint8_t* region,
                    const __tag_KETH_OFFSCREEN* a, const __tag_KETH_OFFSCREEN* b,
                    __tag_rect face, __tag_rect cut, MMemMgr mgr);
/* Ties every node of the rect's outline (relative to x0, y0); nodes outside the grid are
   skipped. The two reserved words are not used. */
void set_terminal_rect(GridGraph_2D_4C* g, __tag_rect r, int32_t x0, int32_t y0,
                       int32_t reserved0, int32_t reserved1, uint16_t sourceCap,
                       uint16_t sinkCap);
/* Clears the cut rect's grid buffer and draws the rect's outline (255) inside it. */
void set_face_mask(uint8_t* buffer, __tag_rect r, __tag_rect cut);
/* Keeps only the 255 pixels 4-connected to the seed; 0, 2 for a NULL map, 4 without
   scratch (map untouched). A seed outside the map or not 255 leaves the map all 0. */
int32_t flood_fill(int32_t seedX, int32_t seedY, uint8_t* map, int32_t width, int32_t height,
                   MMemMgr mgr);
int32_t good_GC(GridGraph_2D_4C g);
/* Sharpness of plane 0 inside the rect (clipped to the image); 0 for a NULL image. */
int32_t image_Blur_Metrics(const __tag_KETH_OFFSCREEN* image, __tag_rect r);
int32_t image_Blur_Metrics_experiment(const __tag_KETH_OFFSCREEN* image, __tag_rect r);

/* ---- Luminance maps, warp and blend ---- */

struct _tag_QTZD_BLOCKOFFSET;

/* Box mean of a signed 16-bit map in place (window 2r + 1, border entries repeated),
 * saturated to the i16 range. 0; 2 for a missing map, a side below 1 or a negative radius;
 * 4 when the scratch cannot be allocated (map unchanged). */
int32_t QTZD_BoxBlur16(MMemMgr mm, int16_t* map, int32_t width, int32_t height, int32_t radius);
/* out = result luma - table[frame luma], clamped to [-16, 16], then box-smoothed with
 * radius 12, over smallWidth x smallHeight. The mask and the four words are not read. */
int32_t QTZD_LumDelta(struct _tag_QTZD_ENGINE* engine, const void* reserved, int16_t* out,
                      const __tag_KETH_OFFSCREEN* smallResult,
                      const __tag_KETH_OFFSCREEN* smallFrame, int32_t reserved1,
                      int32_t reserved2, int32_t reserved3, int32_t reserved4,
                      const uint8_t* table);
/* bandMap and interiorMap from smallMask inside the analysis rect (right and bottom
 * exclusive). */
int32_t QTZD_LumTransformRegion(struct _tag_QTZD_ENGINE* engine, int32_t left, int32_t top,
                                int32_t right, int32_t bottom);
/* deltaY, bandMap and interiorMap for pasting frame inside the full-size rect. */
int32_t QTZD_LumTransformForRegion(struct _tag_QTZD_ENGINE* engine, __tag_rect rect,
                                   int32_t frame);

/* Row warp kernels: columns [x0, x1) of row y, displacement (dx, dy) at x0 stepping by
 * (sx, sy) per column; dst is the output position of column x0 (planar chroma: x0 / 2).
 * Luminance is bilinear at 1/16 pixel, chroma the nearest sample of whole column pairs. */
void QTZD_BlendingImageGray_Line_256_x(int32_t width, int32_t height, int32_t dx, int32_t dy,
                                       int32_t sx, int32_t sy, int32_t x0, int32_t x1,
                                       int32_t y, int32_t pitch, const uint8_t* src,
                                       uint8_t* dst, int32_t fracBits,
                                       const __tag_rect* validRect);
void QTZD_BlendingImageNV12UV_Line_256_x(int32_t width, int32_t height, int32_t dx, int32_t dy,
                                         int32_t sx, int32_t sy, int32_t x0, int32_t x1,
                                         int32_t y, int32_t pitch, const uint8_t* src,
                                         uint8_t* dst, int32_t fracBits,
                                         const __tag_rect* validRect);
void QTZD_BlendingImageI420UV_Line_256_x(int32_t width, int32_t height, int32_t dx, int32_t dy,
                                         int32_t sx, int32_t sy, int32_t x0, int32_t x1,
                                         int32_t y, int32_t pitch, const uint8_t* src,
                                         uint8_t* dst, int32_t fracBits,
                                         const __tag_rect* validRect);
void QTZD_BlendingImageI422HUV_Line_256_x(int32_t width, int32_t height, int32_t dx, int32_t dy,
                                          int32_t sx, int32_t sy, int32_t x0, int32_t x1,
                                          int32_t y, int32_t pitch, const uint8_t* src,
                                          uint8_t* dst, int32_t fracBits,
                                          const __tag_rect* validRect);
void VEP_BlendingImage422_P_UV_Line_256_x(int32_t width, int32_t height, int32_t dx, int32_t dy,
                                          int32_t sx, int32_t sy, int32_t x0, int32_t x1,
                                          int32_t y, int32_t pitch, const uint8_t* src,
                                          uint8_t* dst, int32_t shift);

/* Frame rows [y0, y1), columns [x0, x1) into strip rows from 0, through the record (NULL:
 * unwarped copy). 0; 2 for unusable pictures or record. */
int32_t QTZD_rotateBlend_Line(const struct _tag_QTZD_BLOCKOFFSET* record,
                              const __tag_KETH_OFFSCREEN* frame, __tag_KETH_OFFSCREEN* strip,
                              int32_t x0, int32_t y0, int32_t x1, int32_t y1);
int32_t QTZD_CropImage(const __tag_KETH_OFFSCREEN* frame, __tag_KETH_OFFSCREEN* strip,
                       __tag_rect rect);
/* The analysis image (0x604) warped through the record at the engine's analysis scale. */
int32_t QTZD_RotateBlend_optimized(const struct _tag_QTZD_ENGINE* engine,
                                   const struct _tag_QTZD_BLOCKOFFSET* record,
                                   const __tag_KETH_OFFSCREEN* src, __tag_KETH_OFFSCREEN* dst);
/* Full-size warp of the rect (its coordinates first rounded down to multiples of 8 in
 * place) into the same rows and columns of dst. */
int32_t QTZD_RotateBlend_optimized_Whole(void* reserved, const struct _tag_QTZD_BLOCKOFFSET* record,
                                         const __tag_KETH_OFFSCREEN* frame,
                                         __tag_KETH_OFFSCREEN* dst, __tag_rect* rect);

/* Map rows at full resolution over columns [x0, x1) of a 16-bit line, from analysis row
 * pair sy with vertical weight fy and scale shift s; the mask row also reports the blend
 * range [left, right), the interior row the copy span. */
void QTZV_BlendingImageCalLineMask(uint16_t* line, int32_t x0, int32_t x1, int32_t sy,
                                   const uint8_t* map, int32_t mapW, int32_t mapH, int32_t fy,
                                   int32_t s, int32_t* left, int32_t* right);
void QTZV_BlendingImageCalLineBlending(uint16_t* line, int32_t x0, int32_t x1, int32_t sy,
                                       const uint8_t* map, int32_t mapW, int32_t mapH,
                                       int32_t fy, int32_t s);
void QTZD_BlendingDelataY(uint16_t* line, int32_t x0, int32_t x1, int32_t sy, const int16_t* map,
                          int32_t mapW, int32_t mapH, int32_t fy, int32_t s);
void QTZV_BlendingImageWhiteMask(int32_t x0, int32_t x1, int32_t sy, const uint8_t* map,
                                 int32_t mapW, int32_t mapH, int32_t s, int32_t* left,
                                 int32_t* right);

/* Row blends and copies over columns [x0, x1) of result row y from the strip row; the
 * delta line is read as signed. A NULL chroma row leaves chroma alone. */
void QTZV_LineBlendNV21NV12(uint8_t* dstY, uint8_t* dstUV, const uint8_t* srcY,
                            const uint8_t* srcUV, int32_t y, int32_t x0, int32_t x1,
                            const uint16_t* delta, const uint16_t* band, const uint16_t* weight,
                            const uint8_t* table);
void QTZV_LineBlendI420(uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, const uint8_t* srcY,
                        const uint8_t* srcU, const uint8_t* srcV, int32_t y, int32_t x0,
                        int32_t x1, const uint16_t* delta, const uint16_t* band,
                        const uint16_t* weight, const uint8_t* table);
void QTZV_LineBlendI422(uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, const uint8_t* srcY,
                        const uint8_t* srcU, const uint8_t* srcV, int32_t y, int32_t x0,
                        int32_t x1, const uint16_t* delta, const uint16_t* band,
                        const uint16_t* weight, const uint8_t* table);
void QTZV_LineBlendNV21NV12_Copy(uint8_t* dstY, uint8_t* dstUV, const uint8_t* srcY,
                                 const uint8_t* srcUV, int32_t y, int32_t x0, int32_t x1,
                                 const uint8_t* table);
void QTZV_LineBlendI420_Copy(uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, const uint8_t* srcY,
                             const uint8_t* srcU, const uint8_t* srcV, int32_t y, int32_t x0,
                             int32_t x1, const uint8_t* table);
void QTZV_LineBlendI422_Copy(uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, const uint8_t* srcY,
                             const uint8_t* srcU, const uint8_t* srcV, int32_t y, int32_t x0,
                             int32_t x1, const uint8_t* table);

/* The blend worker's parameters, on the caller's stack until the worker is joined. */
typedef struct _tag_QTZD_BLENDTASK {
    struct _tag_QTZD_ENGINE* engine;
    uint16_t* lineBuffer; /* the worker's own three lines */
    const __tag_KETH_OFFSCREEN* frameImage;
    __tag_KETH_OFFSCREEN* resultImage;
    __tag_KETH_OFFSCREEN* stripImage; /* the worker's own strip */
    const int16_t* deltaMap;
    const uint8_t* maskMap;
    const uint8_t* bandMap;
    int32_t smallWidth;
    int32_t smallHeight;
    __tag_rect* rect; /* left, split row, right, bottom */
    const uint8_t* lumTable;
    int32_t shift;
    int32_t frame;
    ewpoMEvent* event;
} _tag_QTZD_BLENDTASK;

/* Blends the rect of the frame into the result on one thread (left and top rounded down to
 * even in place). 0; 2 for unusable pictures, maps or frame index; an unsupported frame
 * format blends nothing and answers 0. */
int32_t QTZV_blendRect(struct _tag_QTZD_ENGINE* engine, uint16_t* lineBuffer,
                       const __tag_KETH_OFFSCREEN* frame, __tag_KETH_OFFSCREEN* result,
                       __tag_KETH_OFFSCREEN* strip, const int16_t* delta, const uint8_t* mask,
                       const uint8_t* band, int32_t mapW, int32_t mapH, __tag_rect* rect,
                       const uint8_t* table, int32_t shift, int32_t frameIndex);
/* The worker's entry: blendRect over the task, then the task's event is signalled. */
int32_t QTZD_ThreadBlending(void* task);
/* The same blend split between the calling thread and one worker. 0; 2 as above; 4 when
 * the worker's strip or lines cannot be allocated, 5 when its event or thread cannot be
 * made (the result untouched, nothing left allocated). */
int32_t QTZV_blend(struct _tag_QTZD_ENGINE* engine, uint16_t* lineBuffer,
                   const __tag_KETH_OFFSCREEN* frame, __tag_KETH_OFFSCREEN* result,
                   const int16_t* delta, const uint8_t* mask, const uint8_t* band, int32_t mapW,
                   int32_t mapH, __tag_rect* rect, const uint8_t* table, int32_t shift,
                   int32_t frameIndex);

/* ---- Paste mask and crop size ---- */

struct _tag_QTZD_FACERECORD;

/* Maps are smallWidth x smallHeight bytes (pitch = width). The paste rect is at full size;
 * areas are the face areas of every person (analysis scale, right and bottom exclusive). */

/* Builds the person's paste mask from the frame into smallMask (0 outside, 255 inside; a
 * small loose region may keep 128) and its extent into maskRect (exclusive, multiples of 4,
 * cut by the scaled paste rect). 0; 2 for bad arguments; 4 without memory; or a step's
 * error (smallMask and maskRect then hold no usable mask). */
int32_t QTZD_GetMask(struct _tag_QTZD_ENGINE* engine, const __tag_rect* pasteRect, int32_t person,
                     int32_t frame);
/* Face-mask cache: bit (person & 7) of plane person >> 3 of maskCache, made on first use.
 * Set: 0, 4 when the plane cannot be made. Get: 0, 5 when it was never made (smallMask as
 * it was). Both 2 for bad arguments. */
int32_t QTZD_SetFaceMaskToBuffer(struct _tag_QTZD_ENGINE* engine, int32_t person);
int32_t QTZD_GetFaceMaskFromBuffer(struct _tag_QTZD_ENGINE* engine, int32_t person);
/* The same over diffMaskCache with bit 1 << frame; frames from 8 on store nothing and read
 * an empty mask. */
int32_t QTZD_SetImageDiffMaskToBuffer(struct _tag_QTZD_ENGINE* engine, int32_t frame);
int32_t QTZD_GetImageDiffMaskFromBuffer(struct _tag_QTZD_ENGINE* engine, int32_t frame);
/* 1 when smallMask holds a set pixel inside the person's face area (reference face joined
 * with its face in frame choice[person], moved by that frame's offset); 0 when choice is
 * negative or the reference. */
int32_t QTZD_IsIntersectFace(const struct _tag_QTZD_ENGINE* engine, int32_t person);
/* 1 (seam branch) when maskRect spans less than 2 face widths and 3 face heights and the
 * flag is positive. */
int32_t QTZD_OnlyFaceDiff(const struct _tag_QTZD_ENGINE* engine, const __tag_rect* face,
                          int32_t flag);
/* 1 when the head half of b is to be added to the seam: maskRect keeps 12 pixels clear of
 * b's sides across the head axis, or reaches the map's edge, on both of them (codes 1 and 4
 * left and right, 2 and 3 top and bottom); other codes 0. */
int32_t QTZD_MaskIsSmall(const struct _tag_QTZD_ENGINE* engine, const __tag_rect* b,
                         int32_t orient);
/* mask = 255 where c1 and c2 are both 255 in the head half of b (by orientation code 1 to
 * 4; other codes change nothing). 0; 4 when a map is missing. */
int32_t QTZD_AddMaskByFaceRect(uint8_t* mask, const uint8_t* c1, const uint8_t* c2,
                               const __tag_rect* b, const __tag_rect* face, int32_t width,
                               int32_t height, int32_t orient);
/* Clears from diff every region seeded in rect that lies on 10 or fewer set pixels of mask.
 * 0, 2 (bad argument) or 4 (no scratch). */
int32_t QTZD_RemoveDiffmask(struct _tag_QTZD_ENGINE* engine, uint8_t* diff, const uint8_t* mask,
                            const __tag_rect* rect, int32_t width, int32_t height);
/* Tags (1) or clears other persons' difference regions near the person's face area and
 * beyond the neighbours' limits. 0, 2 (no mask or bad argument) or 4 (no scratch). */
int32_t QTZD_RemoveOtherFaceMask(struct _tag_QTZD_ENGINE* engine, const __tag_rect* rs,
                                 const __tag_rect* areas, uint8_t* mask, int32_t width,
                                 int32_t height, int32_t person);
/* Fills the face rect and the holes between the mask's rows inside rs (copy is scratch of
 * the map's size). 0, or 2 when a map is missing. */
int32_t QTZD_FillHoleInside(struct _tag_QTZD_ENGINE* engine, uint8_t* mask, uint8_t* copy,
                            int32_t width, int32_t height, const __tag_rect* rs,
                            const __tag_rect* face);
/* Clears from mask every region of tags seeded in rect that covers a mask pixel below 255.
 * 0, 2 (bad argument) or 4 (no scratch). */
int32_t QTZD_TagOtherDiffClip(struct _tag_QTZD_ENGINE* engine, const uint8_t* tags, uint8_t* mask,
                              const __tag_rect* rect, int32_t width, int32_t height);
/* Copies the s x s luma blocks (and their chroma rows) of two-plane 4:2:0 picture a into b
 * wherever the block mask is set, clearing those bytes; s a multiple of 4. 0; 2 for bad
 * arguments or a set block outside either picture (nothing copied). */
int32_t QTZD_RecoveryRepalceFaceByMask(const __tag_KETH_OFFSCREEN* a, __tag_KETH_OFFSCREEN* b,
                                       uint8_t* blockMask, int32_t maskWidth, int32_t maskHeight,
                                       int32_t blockSize);
/* Copies the three full planes of src into dst outside the full-size rect (taken one
 * analysis pixel inside it). 0; 2 for bad arguments or a rect outside the pictures. */
int32_t QTZD_CopyCropOutsideImage(const struct _tag_QTZD_ENGINE* engine,
                                  const __tag_KETH_OFFSCREEN* src, __tag_KETH_OFFSCREEN* dst,
                                  const __tag_rect* rect);

/* cropRect = the whole picture. */
void QTZV_CropSizeInit(struct _tag_QTZD_ENGINE* engine);
/* Narrows cropRect to what the frame still covers, on the sides the pasted rect (full size,
 * exclusive) reaches past. 0 (also for a frame without a record); 5 without alignment
 * records; 2 for bad arguments. */
int32_t QTZV_GetCropSize(struct _tag_QTZD_ENGINE* engine, int32_t frame, const __tag_rect* pasted);
/* 1 for a detected face record, 0 for a placeholder or NULL. */
int32_t QTZV_IsFaceDetected(const struct _tag_QTZD_FACERECORD* face);

#ifdef __cplusplus
}
#endif

#endif
