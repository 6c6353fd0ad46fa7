// Integral images, granule planes, the border of small levels and the integer roots.
#ifndef TAZENDO_FACEDETECT_INTEGRAL_H
#define TAZENDO_FACEDETECT_INTEGRAL_H

#include <cstdint>

#include "facedetect/runtime.h"

namespace tzfd {

// Rows of the level sum images hold this many elements, and a window position is
// y * kSumRow + x. 1024 covers every level of the widest working image (600 + 1 sums).
constexpr int32_t kSumRowShift = 10;
constexpr int32_t kSumRow = 1 << kSumRowShift;
constexpr uint32_t kSumRowMask = kSumRow - 1;
constexpr int32_t kBorder = 6;       // border of levels whose side is 24 or less
constexpr int32_t kSmallLevel = 24;

extern const int32_t zqSquareRootTable[256];
extern const uint32_t fpzq_zq8x32fSqrTab[256];

int32_t zqISqrtTable(int32_t v);
uint32_t zqISqrt64(uint64_t v);

// 16-bit sums (mod 2^16) and, when sq is given, 32-bit squared sums (mod 2^32) of a w x h
// image; rows h + 1 and h + 2 of both are scratch.
void izqIntegralImage_8u16u_32s_C1R_Sparse_32shift(const uint8_t* src, int32_t srcPitch,
                                                   uint16_t* sum, int32_t sumPitchBytes,
                                                   uint32_t* sq, int32_t sqPitchBytes,
                                                   int32_t w, int32_t h);
// The same 16-bit sums; the squared sums are each row's running sum plus the element above
// (32 bits throughout, no scratch rows for them).
void izqIntegralImage_8u16u_32s_C1R_SPARSE_FT(const uint8_t* src, int32_t srcPitch, uint16_t* sum,
                                              int32_t sumPitchBytes, uint32_t* sq,
                                              int32_t sqPitchBytes, int32_t w, int32_t h);
// As the previous over the pixels halved (the sums of 7-bit pixels).
void izqIntegralImage_8u16u_32s_C1R_FT(const uint8_t* src, int32_t srcPitch, uint16_t* sum,
                                       int32_t sumPitchBytes, uint32_t* sq, int32_t sqPitchBytes,
                                       int32_t w, int32_t h);
// As izqIntegralImage_8u16u_32s_C1R_Sparse_32shift over the pixels halved.
void izqIntegralImage_8u16u_32s_C1R_FD(const uint8_t* src, int32_t srcPitch, uint16_t* sum,
                                       int32_t sumPitchBytes, uint32_t* sq, int32_t sqPitchBytes,
                                       int32_t w, int32_t h);
// Granule plane L: the floor of the mean of each 2^L x 2^L square, from the 16-bit sums.
void fpzq_ComputeimgpyramidbasedonIntegral(ImageHeader* plane, const ImageHeader* sum16,
                                           int32_t w, int32_t h, int32_t level, int32_t x0,
                                           int32_t y0);
// Surrounds the w x h image at the top-left of plane 0 with a 6-pixel border.
void BorderSmallImage(uint8_t* plane, int32_t pitch, int32_t w, int32_t h);
// Exact 32-bit integral (and squared integral) of a small 8-bit image.
void fpzq_zqIntegral_smallrect(const ImageHeader* src, ImageHeader* sum, ImageHeader* sq);
// As fpzq_zqIntegral_smallrect; a squared-sum image of 64-bit elements gets exact sums.
void fpzq_zqIntegral(const ImageHeader* src, ImageHeader* sum, ImageHeader* sq);

// Per-pixel kernels, reached through slots: the portable forms are installed first, and
// faster forms for a target go into the same slots.
struct DetectKernels {
    void (*integral)(const uint8_t*, int32_t, uint16_t*, int32_t, uint32_t*, int32_t, int32_t,
                     int32_t);
    void (*granuleRow)(uint8_t* dst, const uint16_t* top, const uint16_t* bottom, int32_t count,
                       int32_t side, int32_t shift);
};
const DetectKernels& Kernels();
void GranuleRowPortable(uint8_t* dst, const uint16_t* top, const uint16_t* bottom, int32_t count,
                        int32_t side, int32_t shift);

}  // namespace tzfd

#endif
