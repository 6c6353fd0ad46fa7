/*
 * Colour conversion engine (post-processor): converts a picture, or a rectangle of it,
 * between pixel formats (NewColorID) while it crops, scales, places, mirrors and turns it
 * by quarter turns, adjusts brightness, contrast and saturation and dithers to RGB565.
 *
 * A caller describes destination, source and parameters once (MPPCreate, destination
 * first), then converts rectangles of the destination placement as often as it likes
 * (MPProcess), and releases the handle (MPPDestroy). Results: 0 success, 2 invalid
 * argument or geometry, 3 unsupported pixel format or conversion, 4 out of memory, -1 when
 * code memory cannot be mapped, -2 when it cannot be locked.
 */
#ifndef TAZENDO_COLORCONV_COLORCONV_H
#define TAZENDO_COLORCONV_COLORCONV_H

#include <stdint.h>

#include "platform/types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    MPP_OK = 0,
    MPP_ERR_INVALID = 2,
    MPP_ERR_UNSUPPORTED = 3,
    MPP_ERR_NOMEM = 4,
    MPP_ERR_CODE_MAP = -1,
    MPP_ERR_CODE_LOCK = -2
};

/* Picture descriptor; width and height are the converted picture's size. */
typedef struct MPPImageDesc {
    uint32_t colorSpace;     /* a NewColorID */
    int32_t width;
    int32_t height;
    const uint32_t* palette; /* 32-bit entries of a palette format, else null */
} MPPImageDesc;

/* Orientation bits. 3 is a quarter turn clockwise, 5 anticlockwise, 6 a half turn. */
enum { MPP_TRANSPOSE = 1, MPP_MIRROR_LR = 2, MPP_MIRROR_UD = 4 };

/* Eighteen words; the caller's block is never changed. */
typedef struct MPPParams {
    uint32_t resizeMethod; /* 1 point sampling, 2 filtered */
    uint32_t orientation;  /* MPP_TRANSPOSE | MPP_MIRROR_LR | MPP_MIRROR_UD */
    uint32_t perfMode;     /* 2, 3, 4 select loop variants */
    uint32_t blockMode;    /* 1 any rectangle, 2 and 3 rectangles on multiples of 2 and 4,
                              4 bilinear 4:2:0, 256 three engines; others act as 1 */
    uint32_t aspectFlags;  /* bit 0 letterbox, bit 1 crop */
    uint32_t dither;       /* 1: dither 16-bit RGB output */
    int32_t brightness;    /* -128..128 (clamped) */
    int32_t contrast;      /* -128..128 (clamped) */
    int32_t saturation;    /* -128..128 (clamped) */
    int32_t srcCropX, srcCropY;     /* source position that meets the destination origin */
    int32_t dstOriginX, dstOriginY; /* destination position of the picture's top-left */
    int32_t srcRect[4];    /* {x0, y0, x1, y1}; all 0: crop .. crop + source size */
    uint32_t alpha;        /* spare byte of 32-bit outputs; above 255 means 255 */
} MPPParams;

typedef struct MPPHandle MPPHandle;
typedef struct MPPEngine MPPEngine;

typedef struct MPPPoint {
    int32_t x;
    int32_t y;
} MPPPoint;

/* Converter of one engine: fills every pixel of r (destination piece in source
 * orientation). dstPlane points at the sample receiving (r.left, r.top); srcPlane are the
 * whole source planes. Every converter receives its engine as the sixth argument. */
typedef void (*MPPConverterFn)(const __tag_rect* r, const int32_t* dstPitch, const int32_t* srcPitch,
                               uint8_t* const* dstPlane, uint8_t* const* srcPlane, MPPEngine* engine);

int32_t MPPCreate(const MPPImageDesc* destination, const MPPImageDesc* source, const MPPParams* params,
                  MPPHandle** handle);
void MPPDestroy(MPPHandle* handle);
/* Exactly one of the two rectangles must be all zero; it is computed from the other. */
int32_t MPPAlign(MPPHandle* handle, __tag_rect* dstRect, __tag_rect* srcRect);
/* dstRect null converts the whole placement. Rectangles have exclusive right and bottom. */
int32_t MPProcess(MPPHandle* handle, uint8_t* const dstPlane[3], const __tag_rect* dstRect,
                  const int32_t dstPitch[3], uint8_t* const srcPlane[3], const int32_t srcPitch[3]);
/* As MPProcess, with dstPlane pointing at destination pixel (point.x, point.y). */
int32_t MPProcessEx(MPPHandle* handle, uint8_t* const dstPlane[3], const MPPPoint* point,
                    const __tag_rect* dstRect, const int32_t dstPitch[3], uint8_t* const srcPlane[3],
                    const int32_t srcPitch[3]);
int32_t PostProcessGetVersionInfo(uint32_t* major, uint32_t* minor, uint32_t* build, char* text,
                                  int32_t length);

/* Fixed converters (chosen by MPPCreate for the conversions met most). */
void MC_I420_RGB565(const __tag_rect*, const int32_t*, const int32_t*, uint8_t* const*, uint8_t* const*, MPPEngine*);
void MC_I420_RGB565_NoResample(const __tag_rect*, const int32_t*, const int32_t*, uint8_t* const*, uint8_t* const*, MPPEngine*);
void MC_RGB888_RGB565__Dither4X4(const __tag_rect*, const int32_t*, const int32_t*, uint8_t* const*, uint8_t* const*, MPPEngine*);
void MC_RGB888_RGB565__Dither4X4_NoResample(const __tag_rect*, const int32_t*, const int32_t*, uint8_t* const*, uint8_t* const*, MPPEngine*);
void MC_YYUV_RGB565_NoResample(const __tag_rect*, const int32_t*, const int32_t*, uint8_t* const*, uint8_t* const*, MPPEngine*);
void MC_I420_NV21_NoResampleRotate(const __tag_rect*, const int32_t*, const int32_t*, uint8_t* const*, uint8_t* const*, MPPEngine*);
void MC_I420_NV12_NoResample(const __tag_rect*, const int32_t*, const int32_t*, uint8_t* const*, uint8_t* const*, MPPEngine*);
void MC_I420_NV12_NoResample_90(const __tag_rect*, const int32_t*, const int32_t*, uint8_t* const*, uint8_t* const*, MPPEngine*);
void MC_I420_NV12_Resample(const __tag_rect*, const int32_t*, const int32_t*, uint8_t* const*, uint8_t* const*, MPPEngine*);
void MC_I420_NV12_Resample_90(const __tag_rect*, const int32_t*, const int32_t*, uint8_t* const*, uint8_t* const*, MPPEngine*);
void MC_I420_NV12_Resample_270(const __tag_rect*, const int32_t*, const int32_t*, uint8_t* const*, uint8_t* const*, MPPEngine*);
void MC_I420_Bilinear(const __tag_rect*, const int32_t*, const int32_t*, uint8_t* const*, uint8_t* const*, MPPEngine*);
void MC_I420_Bilinear_90(const __tag_rect*, const int32_t*, const int32_t*, uint8_t* const*, uint8_t* const*, MPPEngine*);
void MC_I420_Bilinear_270(const __tag_rect*, const int32_t*, const int32_t*, uint8_t* const*, uint8_t* const*, MPPEngine*);

#ifdef __cplusplus
}
#endif

#endif
