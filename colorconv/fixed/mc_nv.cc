// Fixed converters from planar 4:2:0 to the two-plane 4:2:0 layouts (V first or U first),
// unscaled or point-sampled without edge clamps, upright or turned by a quarter.

#include <cstring>

#include "colorconv/fixed/fixed_common.h"

namespace tz_cc {
namespace {

// Unscaled, orientation 0: luma rows copied; per pair of rows the chroma of the first row,
// two bytes per chroma sample (V, U or U, V). Each byte goes through its own plane's
// pointer, so nothing lands beyond what the caller's two chroma pointers describe.
void I420ToTwoPlane(const __tag_rect* r, const int32_t* pitch, uint8_t* const* dst, uint8_t* const* src,
                    const MPPEngine* e) {
    const int32_t* sp = e->src.pitch;
    const int32_t w = r->right - r->left;
    const int32_t sx0 = e->cropX + r->left - e->originX;
    for (int32_t y = r->top; y < r->bottom; ++y) {
        const int32_t sy = e->cropY + y - e->originY;
        std::memcpy(dst[0] + int64_t{y - r->top} * pitch[0], src[0] + int64_t{sy} * sp[0] + sx0, static_cast<size_t>(w));
    }
    for (int32_t y = r->top, j = 0; y < r->bottom; y += 2, ++j) {
        const int32_t sy = (e->cropY + y - e->originY) >> 1;
        const uint8_t* u = src[1] + int64_t{sy} * sp[1];
        const uint8_t* v = src[2] + int64_t{sy} * sp[2];
        uint8_t* du = dst[1] + int64_t{j} * pitch[1];
        uint8_t* dv = dst[2] + int64_t{j} * pitch[2];
        for (int32_t k = 0; 2 * k < w; ++k) {
            const int32_t c = (sx0 + 2 * k) >> 1;
            du[2 * k] = u[c];
            dv[2 * k] = v[c];
        }
    }
}

// Point sampling without edge clamps, in the converter's orientation: luma (u, v) from
// (P(u) >> 16, Q(v) >> 16); chroma sample (m, j) from the chroma of luma column
// x0 + 2m + 1 and row y0 + 2j + 1 (halved positions).
void I420ToNV12Resample(const __tag_rect* r, const int32_t* pitch, uint8_t* const* dst, uint8_t* const* src,
                        const MPPEngine* e) {
    const int32_t* sp = e->src.pitch;
    int64_t du0, dv0, du1, dv1;
    FixedSteps(*e, pitch, 0, &du0, &dv0);
    FixedSteps(*e, pitch, 1, &du1, &dv1);
    const int32_t w = r->right - r->left, h = r->bottom - r->top;
    for (int32_t v = 0; v < h; ++v) {
        const int64_t sy = PosY(*e, r->top + v) >> 16;
        const uint8_t* row = src[0] + sy * sp[0];
        for (int32_t u = 0; u < w; ++u) dst[0][u * du0 + v * dv0] = row[PosX(*e, r->left + u) >> 16];
    }
    const int64_t cx0 = PosX(*e, r->left - 1) >> 1, cy0 = PosY(*e, r->top - 1) >> 1;
    for (int32_t j = 0; 2 * j < h; ++j) {
        const int64_t cy = (cy0 + int64_t{j + 1} * e->stepY) >> 16;
        for (int32_t m = 0; 2 * m < w; ++m) {
            const int64_t cx = (cx0 + int64_t{m + 1} * e->stepX) >> 16;
            dst[1][m * du1 + j * dv1] = src[1][cy * sp[1] + cx];
            dst[2][m * du1 + j * dv1] = src[2][cy * sp[2] + cx];
        }
    }
}

}  // namespace
}  // namespace tz_cc

extern "C" {

void MC_I420_NV21_NoResampleRotate(const __tag_rect* r, const int32_t* pitch, const int32_t*, uint8_t* const* dst,
                                   uint8_t* const* src, MPPEngine* e) {
    tz_cc::I420ToTwoPlane(r, pitch, dst, src, e);
}

void MC_I420_NV12_NoResample(const __tag_rect* r, const int32_t* pitch, const int32_t*, uint8_t* const* dst,
                             uint8_t* const* src, MPPEngine* e) {
    tz_cc::I420ToTwoPlane(r, pitch, dst, src, e);
}

void MC_I420_NV12_Resample(const __tag_rect* r, const int32_t* pitch, const int32_t*, uint8_t* const* dst,
                           uint8_t* const* src, MPPEngine* e) {
    tz_cc::I420ToNV12Resample(r, pitch, dst, src, e);
}

void MC_I420_NV12_Resample_90(const __tag_rect* r, const int32_t* pitch, const int32_t*, uint8_t* const* dst,
                              uint8_t* const* src, MPPEngine* e) {
    tz_cc::I420ToNV12Resample(r, pitch, dst, src, e);
}

void MC_I420_NV12_Resample_270(const __tag_rect* r, const int32_t* pitch, const int32_t*, uint8_t* const* dst,
                               uint8_t* const* src, MPPEngine* e) {
    tz_cc::I420ToNV12Resample(r, pitch, dst, src, e);
}

void MC_I420_NV12_NoResample_90(const __tag_rect* r, const int32_t* pitch, const int32_t*, uint8_t* const* dst,
                                uint8_t* const* src, MPPEngine* e) {
    tz_cc::I420ToNV12Resample(r, pitch, dst, src, e);
}

}  // extern "C"
