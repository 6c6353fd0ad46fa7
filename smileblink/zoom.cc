// Bilinear shrink of a grey crop to the next scan scale, in Q10.
#include "smileblink/kernels.h"
#include "smileblink/smileblink.h"

namespace tzsb {

void ZoomC(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t srcWidth,
           int32_t srcHeight, int32_t q, int32_t dstWidth, int32_t dstHeight) {
    if (!dst || !src || q <= 0 || srcWidth < 1 || srcHeight < 1) return;
    const int32_t start = (q >> 1) - 512;
    for (int32_t i = 0; i < dstHeight; ++i) {
        const int64_t yi = int64_t(start) + int64_t(i) * q;
        int32_t sy = int32_t(yi >> 10), fy = int32_t(yi & 0x3FF);
        if (sy < 0) sy = 0, fy = 0;
        if (sy > srcHeight - 1) sy = srcHeight - 1, fy = 0;
        const int32_t sy1 = sy + 1 > srcHeight - 1 ? srcHeight - 1 : sy + 1;
        const uint8_t* r0 = src + size_t(sy) * size_t(srcPitch);
        const uint8_t* r1 = src + size_t(sy1) * size_t(srcPitch);
        uint8_t* out = dst + size_t(i) * size_t(dstPitch);
        for (int32_t j = 0; j < dstWidth; ++j) {
            const int64_t xj = int64_t(start) + int64_t(j) * q;
            int32_t sx = int32_t(xj >> 10), fx = int32_t(xj & 0x3FF);
            if (sx < 0) sx = 0, fx = 0;
            if (sx > srcWidth - 1) sx = srcWidth - 1, fx = 0;
            const int32_t sx1 = sx + 1 > srcWidth - 1 ? srcWidth - 1 : sx + 1;
            const int32_t top = (int32_t(r0[sx]) << 10) + fx * (int32_t(r0[sx1]) - r0[sx]);
            const int32_t bottom = (int32_t(r1[sx]) << 10) + fx * (int32_t(r1[sx1]) - r1[sx]);
            out[j] = uint8_t(((top << 10) + fy * (bottom - top)) >> 20);
        }
    }
}

}  // namespace tzsb

extern "C" void YOVRI_Zoom_bilinear(uint8_t* dst, int32_t srcPitch, int32_t step, int32_t dstPitch,
                                    const uint8_t* src, int32_t dstWidth, int32_t dstHeight) {
    // No source size is given: the source is taken to be as wide as its pitch and to end at
    // the last row the samples reach, so no neighbour outside it is read.
    if (step <= 0 || dstHeight < 1 || dstWidth < 1) return;
    const int64_t lastRow = ((int64_t(step) >> 1) - 512 + int64_t(dstHeight - 1) * step) >> 10;
    const int32_t srcHeight = lastRow < 0 ? 1 : int32_t(lastRow + 1);
    tzsb::GetKernels().zoom(dst, dstPitch, src, srcPitch, srcPitch, srcHeight, step, dstWidth, dstHeight);
}
