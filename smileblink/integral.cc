// Integral images of the mouth path (sums modulo 2^16) and of the eye path (halved sums
// modulo 2^16), each with its exact square-sum image; and the 64-bit square root.
#include <cstring>

#include "smileblink/cascade_internal.h"
#include "smileblink/kernels.h"

namespace tzsb {

namespace {

// Writes height + 1 rows of width + 1 entries, with row 0 and column 0 zero, so any rectangle
// needs just four corner reads. For the rows {1, 2} and {3, 4} the exact sums below the zero row
// are {0, 1, 3} and {0, 4, 10}; halved they are {0, 0, 1} and {0, 2, 5}.
template <bool kHalve>
void Integral(const uint8_t* src, int32_t srcPitch, uint16_t* sum, int32_t sumPitch, uint32_t* sq,
              int32_t sqPitch, uint32_t width, uint32_t height) {
    // Column sums of the rows so far: one 64-entry row, as wide as every sum image.
    uint32_t col[kSumRow];
    // The extra column must also fit in col, hence the strict limit on width. A refused call
    // returns with both outputs untouched.
    if (!src || !sum || width >= uint32_t(kSumRow) || uint32_t(sumPitch) < 2 * (width + 1) ||
        (sq && uint32_t(sqPitch) < 4 * (width + 1)))
        return;
    std::memset(col, 0, sizeof col);
    std::memset(sum, 0, (width + 1) * sizeof(uint16_t));
    if (sq) std::memset(sq, 0, (width + 1) * sizeof(uint32_t));
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t* s = src + size_t(r) * size_t(srcPitch);
        uint16_t* out = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(sum) + size_t(r + 1) * size_t(sumPitch));
        out[0] = 0;
        uint32_t run = 0;
        for (uint32_t c = 0; c < width; ++c) {
            run += s[c];
            col[c + 1] += run;
            // The shift is applied to the 32-bit column sum before the cut to 16 bits, so bit 16
            // survives as bit 15. Because col keeps the unhalved value, rounding does not build up
            // from row to row.
            out[c + 1] = uint16_t(kHalve ? col[c + 1] >> 1 : col[c + 1]);
        }
        if (!sq) continue;
        const uint32_t* above = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(sq) + size_t(r) * size_t(sqPitch));
        uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(sq) + size_t(r + 1) * size_t(sqPitch));
        row[0] = 0;
        uint32_t runSq = 0;
        for (uint32_t c = 0; c < width; ++c) {
            runSq += jzq8x32fSqrTab[s[c]];
            // Reads the row above from the output itself, which is why row 0 has to be cleared
            // first.
            row[c + 1] = above[c + 1] + runSq;
        }
    }
}

}  // namespace

void IntegralMouthC(const uint8_t* src, int32_t srcPitch, uint16_t* sum, int32_t sumPitch, uint32_t* sq,
                    int32_t sqPitch, uint32_t width, uint32_t height) {
    Integral<false>(src, srcPitch, sum, sumPitch, sq, sqPitch, width, height);
}

// Each corner is rounded down separately, so a rectangle taken from four halved corners can differ
// by one from half its true sum. The eye runners allow for this.
void IntegralEyeC(const uint8_t* src, int32_t srcPitch, uint16_t* sum, int32_t sumPitch, uint32_t* sq,
                  int32_t sqPitch, uint32_t width, uint32_t height) {
    Integral<true>(src, srcPitch, sum, sumPitch, sq, sqPitch, width, height);
}

const Kernels& GetKernels() {
    // Filled by position. The mouth and eye slots have the same function type, so swapping them
    // would still compile but give each path the other's scale.
    static constexpr Kernels kPortable = {IntegralMouthC, IntegralEyeC, ZoomC};
    return kPortable;
}

}  // namespace tzsb

extern "C" {

// Pitches are in bytes, not elements: a row of 64 sums has a pitch of 128.
void YOVRI_IntegralImage_8u16u_32s_C1R(const uint8_t* src, int32_t srcPitch, uint16_t* sum,
                                       int32_t sumPitch, uint32_t* sqSum, int32_t sqPitch,
                                       uint32_t width, uint32_t height) {
    tzsb::GetKernels().integralMouth(src, srcPitch, sum, sumPitch, sqSum, sqPitch, width, height);
}

void YOVRI_IntegralImage_8u16u_32s_C1R_Compress(const uint8_t* src, int32_t srcPitch,
                                                uint16_t* sum, int32_t sumPitch,
                                                uint32_t* sqSum, int32_t sqPitch,
                                                uint32_t width, uint32_t height) {
    tzsb::GetKernels().integralEye(src, srcPitch, sum, sumPitch, sqSum, sqPitch, width, height);
}

uint32_t YOVRI_zqSqrt64(uint32_t low, uint32_t high) {
    // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return tzsb::ISqrt64(uint64_t(low) | (uint64_t(high) << 32));
}

// General form for whole images of any width, with sums unhalved and stored as 32-bit integers or
// doubles. A mismatch in type, size or channels returns silently with nothing written.
void YOVRI_qzqIntegral(const YOVRI_IMAGE* src, YOVRI_IMAGE* sum, YOVRI_IMAGE* sqSum) {
    if (!src || !sum || !src->imageData || !sum->imageData) return;
    if (src->depth != YOVRI_DEPTH_8U || src->nChannels != 1 || sum->nChannels != 1) return;
    // The sum image needs one extra row and column for the zero border.
    if (sum->width != src->width + 1 || sum->height != src->height + 1) return;
    if (sum->depth != YOVRI_DEPTH_32S && sum->depth != 64u) return;
    if (sqSum && (!sqSum->imageData || sqSum->width != sum->width || sqSum->height != sum->height ||
                  sqSum->depth != YOVRI_DEPTH_32S || sqSum->nChannels != 1))
        return;
    const int32_t w = src->width, h = src->height;
    const bool asDouble = sum->depth == 64u;
    auto sumAt = [&](int32_t r, int32_t c, double v) {
        uint8_t* row = sum->imageData + size_t(r) * size_t(sum->widthStep);
        if (asDouble) std::memcpy(row + size_t(c) * 8, &v, 8);
        else {
            // Goes through int64_t because converting a double beyond the 32-bit range directly to
            // uint32_t is undefined; this way the sum wraps modulo 2^32.
            const uint32_t u = uint32_t(int64_t(v));
            std::memcpy(row + size_t(c) * 4, &u, 4);
        }
    };
    auto sumGet = [&](int32_t r, int32_t c) {
        const uint8_t* row = sum->imageData + size_t(r) * size_t(sum->widthStep);
        if (asDouble) {
            double v;
            std::memcpy(&v, row + size_t(c) * 8, 8);
            return v;
        }
        uint32_t u;
        std::memcpy(&u, row + size_t(c) * 4, 4);
        return double(u);
    };
    // Row 0 must be zero before the main loop, as each later row adds to the one above it.
    for (int32_t c = 0; c <= w; ++c) {
        sumAt(0, c, 0);
        if (sqSum) reinterpret_cast<uint32_t*>(sqSum->imageData)[c] = 0;
    }
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* s = src->imageData + size_t(r) * size_t(src->widthStep);
        double run = 0;
        uint32_t runSq = 0;
        sumAt(r + 1, 0, 0);
        uint32_t* sqRow = sqSum ? reinterpret_cast<uint32_t*>(sqSum->imageData + size_t(r + 1) * size_t(sqSum->widthStep)) : nullptr;
        const uint32_t* sqAbove = sqSum ? reinterpret_cast<const uint32_t*>(sqSum->imageData + size_t(r) * size_t(sqSum->widthStep)) : nullptr;
        if (sqRow) sqRow[0] = 0;
        for (int32_t c = 0; c < w; ++c) {
            run += s[c];
            // The entry above covers all earlier rows up to this column, and run adds the current
            // row's part.
            sumAt(r + 1, c + 1, sumGet(r, c + 1) + run);
            if (sqRow) {
                runSq += jzq8x32fSqrTab[s[c]];
                sqRow[c + 1] = sqAbove[c + 1] + runSq;
            }
        }
    }
}

}  // extern "C"
