// Sub-pixel patches in Q14 with bilinear weights; samples outside the source repeat its edge.
#include <cmath>

#include "engine/align/kit.h"

namespace {

// Cuts a patch around a fractional centre by splitting its top-left corner into a whole pixel and
// a Q14 fraction, then blending four neighbours per sample with one set of weights. Patches well
// inside the source use the plain row loop, which reads one column and one row past the patch; the
// others clamp every coordinate. Both paths give 8-bit samples scaled by 16384.
void BilinearRow(const uint8_t* __restrict a, const uint8_t* __restrict b, int32_t* __restrict d, int32_t n,
                 int32_t w00, int32_t w01, int32_t w10, int32_t w11) {
    for (int32_t x = 0; x < n; ++x) d[x] = w00 * a[x] + w01 * a[x + 1] + w10 * b[x] + w11 * b[x + 1];
}

}  // namespace

// The centre lands on patch index (size - 1) >> 1, so width 5 at cx 10.25 starts at 8.25. Both
// steps are in bytes.
extern "C" int32_t QTZDcmGetRectSubPix(const uint8_t* src, int32_t srcStep, int32_t srcWidth, int32_t srcHeight,
                                       int32_t* dst, int32_t dstStep, int32_t patchWidth, int32_t patchHeight,
                                       float cx, float cy) {
    if (src == nullptr || dst == nullptr) return QTZDCM_ERR_NULL;
    dstStep &= ~3;
    if (srcWidth < 1 || srcHeight < 1 || patchWidth < 1 || patchHeight < 1 || srcStep < srcWidth ||
        dstStep / 4 < patchWidth)
        return QTZDCM_ERR_SIZE;
    const float fx = cx - float((patchWidth - 1) >> 1);
    const float fy = cy - float((patchHeight - 1) >> 1);
    // Beyond 2^24 a float has no fraction left and the corner no longer fits the arithmetic.
    if (!(std::fabs(fx) <= 16777216.0f) || !(std::fabs(fy) <= 16777216.0f)) return QTZDCM_ERR_SIZE;
    // The floor keeps the weights within [0, 1] for patches that start left of or above the
    // source; truncation would extrapolate there.
    const int32_t ix = int32_t(std::floor(fx));
    const int32_t iy = int32_t(std::floor(fy));
    const int32_t ax = int32_t((fx - float(ix)) * 16384.0f);
    const int32_t ay = int32_t((fy - float(iy)) * 16384.0f);
    const int32_t w11 = QTZDQV_Mul(ax, ay);
    const int32_t w01 = ax - w11;
    const int32_t w10 = ay - w11;
    // Derived by subtraction so the four weights add up to exactly 16384 despite rounding: ax 4096
    // and ay 8192 give w11 2048, w01 2048, w10 6144 and w00 6144.
    const int32_t w00 = 16384 - ay - w01;
    const int32_t stride = dstStep / 4;

    // Strict because of the extra column and row: with srcWidth 10 and patchWidth 4, ix 5
    // qualifies and ix 6 does not.
    if (ix >= 0 && iy >= 0 && int64_t(ix) + patchWidth < srcWidth && int64_t(iy) + patchHeight < srcHeight) {
        for (int32_t y = 0; y < patchHeight; ++y) {
            const uint8_t* a = src + int64_t(iy + y) * srcStep + ix;
            BilinearRow(a, a + srcStep, dst + int64_t(y) * stride, patchWidth, w00, w01, w10, w11);
        }
        return 0;
    }
    for (int32_t y = 0; y < patchHeight; ++y) {
        const int64_t ry = int64_t(iy) + y;
        const int32_t r0 = int32_t(ry < 0 ? 0 : (ry >= srcHeight ? srcHeight - 1 : ry));
        // Both neighbours are clamped separately, so beyond an edge they coincide and the blend
        // returns the edge sample.
        const int32_t r1 = int32_t(ry + 1 < 0 ? 0 : (ry + 1 >= srcHeight ? srcHeight - 1 : ry + 1));
        const uint8_t* a = src + int64_t(r0) * srcStep;
        const uint8_t* b = src + int64_t(r1) * srcStep;
        int32_t* d = dst + int64_t(y) * stride;
        for (int32_t x = 0; x < patchWidth; ++x) {
            const int64_t cxi = int64_t(ix) + x;
            const int32_t c0 = int32_t(cxi < 0 ? 0 : (cxi >= srcWidth ? srcWidth - 1 : cxi));
            const int32_t c1 = int32_t(cxi + 1 < 0 ? 0 : (cxi + 1 >= srcWidth ? srcWidth - 1 : cxi + 1));
            d[x] = w00 * a[c0] + w01 * a[c1] + w10 * b[c0] + w11 * b[c1];
        }
    }
    return 0;
}
