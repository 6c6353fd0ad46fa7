// Per-pixel kernels of the classifier runtime, reached through one slot table so that
// faster forms can take the portable forms' places without touching their callers.
#ifndef TAZENDO_SMILEBLINK_KERNELS_H
#define TAZENDO_SMILEBLINK_KERNELS_H

#include <cstdint>

namespace tzsb {

// Sum (16-bit, 64 elements per row, halved on the eye path) and square-sum (32-bit)
// integral images of a width x height grey source; width at most 63.
using IntegralFn = void (*)(const uint8_t* src, int32_t srcPitch, uint16_t* sum, int32_t sumPitch,
                            uint32_t* sq, int32_t sqPitch, uint32_t width, uint32_t height);
// Bilinear shrink by step/1024 pixels; neighbours past (srcWidth - 1, srcHeight - 1) are
// the edge pixel.
using ZoomFn = void (*)(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                        int32_t srcWidth, int32_t srcHeight, int32_t step, int32_t dstWidth,
                        int32_t dstHeight);

struct Kernels {
    IntegralFn integralMouth;
    IntegralFn integralEye;
    ZoomFn zoom;
};

// The portable forms.
void IntegralMouthC(const uint8_t*, int32_t, uint16_t*, int32_t, uint32_t*, int32_t, uint32_t, uint32_t);
void IntegralEyeC(const uint8_t*, int32_t, uint16_t*, int32_t, uint32_t*, int32_t, uint32_t, uint32_t);
void ZoomC(uint8_t*, int32_t, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);

// The forms for this machine (the portable ones until faster forms are added).
const Kernels& GetKernels();

}  // namespace tzsb

#endif
