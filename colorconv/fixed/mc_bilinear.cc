// Fixed converters for filtered planar 4:2:0 resizing: bilinear luma with edge repeats,
// point-sampled chroma, upright or turned by a quarter.

#include "colorconv/fixed/fixed_common.h"

namespace tz_cc {
namespace {

// Horizontal value of one source row at position X (16.16), times 65536.
inline int64_t Horizontal(const uint8_t* p, const MPPEngine& e, int64_t X) {
    const int64_t c = X >> 16;
    if (c < 0) return int64_t{p[e.srcRect.x0]} << 16;
    // Repeating the last column here keeps the p[c + 1] read below inside the source rectangle.
    if (c >= e.srcRect.x1 - 1) return int64_t{p[e.srcRect.x1 - 1]} << 16;
    // Samples 100 and 200 with fraction 16384 give 6553600 + 100 * 16384 = 8192000, which is 125 *
    // 65536.
    return (int64_t{p[c]} << 16) + (int64_t{p[c + 1]} - p[c]) * (X - (c << 16));
}

// One body serves upright and turned output: with transpose set, FixedSteps makes u advance by the
// pitch and v by one sample.
void Bilinear(const __tag_rect* r, const int32_t* pitch, uint8_t* const* dst, uint8_t* const* src,
              const MPPEngine* e) {
    const int32_t* sp = e->src.pitch;
    const int32_t w = r->right - r->left, h = r->bottom - r->top;
    int64_t du[3], dv[3];
    for (int p = 0; p < 3; ++p) FixedSteps(*e, pitch, p, &du[p], &dv[p]);
    // Half a step plus half a sample aligns pixel centres: at step 65536 X lands on whole columns,
    // at 131072 the first pixel lies midway between columns 0 and 1.
    const int64_t halfX = (e->stepX >> 1) + 32768, halfY = (e->stepY >> 1) + 32768;
    for (int32_t v = 0; v < h; ++v) {
        const int64_t Y = (int64_t{e->cropY} << 16) + int64_t{r->top + v - e->originY + 1} * e->stepY - halfY;
        const int64_t ry = Y >> 16, fy = Y & 0xFFFF;
        int64_t rowA = ry, rowB = ry + 1;
        // With both rows equal the difference below is zero, so fy no longer matters.
        if (ry < 0) rowA = rowB = e->srcRect.y0;
        if (ry >= e->srcRect.y1 - 1) rowA = rowB = e->srcRect.y1 - 1;
        const uint8_t* pa = src[0] + rowA * sp[0];
        const uint8_t* pb = src[0] + rowB * sp[0];
        for (int32_t u = 0; u < w; ++u) {
            const int64_t X = (int64_t{e->cropX} << 16) + int64_t{r->left + u - e->originX + 1} * e->stepX - halfX;
            const int64_t T = Horizontal(pa, *e, X), B = Horizontal(pb, *e, X);
            // No clamp is needed: fy stays below 65536, so the result cannot leave the range
            // between the two rows' whole values.
            dst[0][u * du[0] + v * dv[0]] = static_cast<uint8_t>((T + fy * ((B >> 16) - (T >> 16))) >> 16);
        }
    }
    // Chroma rows follow the rectangle's own first row (the halved position of its top).
    const int64_t cx0 = PosX(*e, r->left - 1) >> 1, cy0 = PosY(*e, r->top) >> 1;
    for (int32_t j = 0; j < h / 2; ++j) {
        const int64_t cy = (cy0 + int64_t{j} * e->stepY) >> 16;
        for (int32_t k = 0; k < w / 2; ++k) {
            // Equals half the position of luma column left + 2k + 1; a full stepX per sample is
            // right because two destination pixels are halved.
            const int64_t cx = (cx0 + int64_t{k + 1} * e->stepX) >> 16;
            for (int p = 1; p < 3; ++p) dst[p][k * du[p] + j * dv[p]] = src[p][cy * sp[p] + cx];
        }
    }
}

}  // namespace
}  // namespace tz_cc

extern "C" {

void MC_I420_Bilinear(const __tag_rect* r, const int32_t* pitch, const int32_t*, uint8_t* const* dst,
                      uint8_t* const* src, MPPEngine* e) {
    tz_cc::Bilinear(r, pitch, dst, src, e);
}

// The turn comes from the engine's transpose flag and signed steps, not from this entry point.
void MC_I420_Bilinear_90(const __tag_rect* r, const int32_t* pitch, const int32_t*, uint8_t* const* dst,
                         uint8_t* const* src, MPPEngine* e) {
    tz_cc::Bilinear(r, pitch, dst, src, e);
}

void MC_I420_Bilinear_270(const __tag_rect* r, const int32_t* pitch, const int32_t*, uint8_t* const* dst,
                          uint8_t* const* src, MPPEngine* e) {
    tz_cc::Bilinear(r, pitch, dst, src, e);
}

}  // extern "C"
