// Fixed converters to RGB565 with error-carry dither: planar 4:2:0 (BT.601 studio) and
// 24-bit B, G, R sources; and the unscaled Y0 Y1 U V source without dither.

#include "colorconv/fixed/fixed_common.h"
#include "colorconv/pp_colour.h"

namespace tz_cc {
namespace {

inline uint32_t Field(uint32_t x) { return (x & 0x0FFFFFFFu) >> 12; }

// 5-bit and 6-bit lookups of the 480-byte clamp table; sums outside it saturate.
inline uint32_t Clamp5(int32_t v) {
    const int32_t k = v >> 3;
    return k < 0 ? 0 : k >= 160 ? 31 : kClamp565.v[k];
}
inline uint32_t Clamp6(int32_t v) {
    const int32_t k = v >> 2;
    return k < 160 ? 0 : k >= 480 ? 63 : kClamp565.v[k];
}

struct Carry {
    int32_t r = 3, g = 1, b = 3;
};

// One pixel of the 4:2:0 converters: biased channel levels, dithered into 5-6-5.
inline uint32_t YuvPixel(uint32_t Y, uint32_t U, uint32_t V, Carry* e) {
    const uint32_t yv = Y * 1225680u;
    const uint32_t uw = Field(U * 132796u + 15363683u) << 16 | Field(0u - 25788u * U);
    const uint32_t vw = Field(V * 105048u + 18915420u) << 16 | Field(84454775u - 53510u * V);
    const int32_t r = static_cast<int32_t>(yv + vw) >> 20;
    const int32_t b = static_cast<int32_t>(yv + uw) >> 20;
    const int32_t g = static_cast<int32_t>(yv + ((uw + vw) << 16)) >> 20;
    const int32_t sr = r + e->r, sg = g + e->g, sb = b + e->b;
    e->r = sr & 7;
    e->g = sg & 3;
    e->b = sb & 7;
    return Clamp5(sr) << 11 | Clamp6(sg) << 5 | Clamp5(sb);
}

inline void StoreWord(uint8_t* p, uint32_t w) {
    p[0] = static_cast<uint8_t>(w), p[1] = static_cast<uint8_t>(w >> 8);
    p[2] = static_cast<uint8_t>(w >> 16), p[3] = static_cast<uint8_t>(w >> 24);
}

template <bool kResample>
void I420ToRgb565(const __tag_rect* r, uint8_t* const* dst, uint8_t* const* src, const MPPEngine* e) {
    const int32_t* sp = e->src.pitch;
    const int64_t pitch = e->dst.pitch[0];
    Carry top, bottom;
    for (int32_t y = r->top; y < r->bottom; y += 2) {
        for (int32_t x = r->left; x < r->right; x += 2) {
            uint32_t px[2][2];
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const int32_t col = kResample ? ClampedColumn(*e, x + dx) : e->cropX + x + dx - e->originX;
                    const int32_t row = kResample ? ClampedRow(*e, y + dy) : e->cropY + y + dy - e->originY;
                    const uint32_t Y = src[0][int64_t{row} * sp[0] + col];
                    const uint32_t U = src[1][int64_t{row >> 1} * sp[1] + (col >> 1)];
                    const uint32_t V = src[2][int64_t{row >> 1} * sp[2] + (col >> 1)];
                    px[dy][dx] = YuvPixel(Y, U, V, dy ? &bottom : &top);
                }
            }
            uint8_t* d = dst[0] + int64_t{y - r->top} * pitch + int64_t{x - r->left} * 2;
            StoreWord(d, px[0][0] | px[0][1] << 16);
            StoreWord(d + pitch, px[1][0] | px[1][1] << 16);
        }
    }
}

inline uint32_t RgbPixel(const uint8_t* p, Carry* e) {
    const int32_t sr = p[2] + e->r, sg = p[1] + e->g, sb = p[0] + e->b;
    e->r = sr & 7;
    e->g = sg & 3;
    e->b = sb & 7;
    auto c8 = [](int32_t v) { return static_cast<uint32_t>(v > 255 ? 255 : v); };
    return (c8(sr) >> 3) << 11 | (c8(sg) >> 2) << 5 | (c8(sb) >> 3);
}

template <bool kResample>
void Rgb888ToRgb565(const __tag_rect* r, uint8_t* const* dst, uint8_t* const* src, const MPPEngine* e) {
    const int64_t sp = e->src.pitch[0];
    const int64_t pitch = e->dst.pitch[0];
    Carry carry;  // one carry runs through each block: top-left, top-right, bottom-left, bottom-right
    for (int32_t y = r->top; y < r->bottom; y += 2) {
        for (int32_t x = r->left; x < r->right; x += 2) {
            uint32_t px[2][2];
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const int32_t col = kResample ? ClampedColumn(*e, x + dx) : e->cropX + x + dx - e->originX;
                    const int32_t row = kResample ? ClampedRow(*e, y + dy) : e->cropY + y + dy - e->originY;
                    px[dy][dx] = RgbPixel(src[0] + row * sp + int64_t{col} * 3, &carry);
                }
            }
            uint8_t* d = dst[0] + int64_t{y - r->top} * pitch + int64_t{x - r->left} * 2;
            StoreWord(d, px[0][0] | px[0][1] << 16);
            StoreWord(d + pitch, px[1][0] | px[1][1] << 16);
        }
    }
}

inline uint32_t Clamp255(int32_t v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace
}  // namespace tz_cc

using tz_cc::I420ToRgb565;
using tz_cc::Rgb888ToRgb565;

extern "C" {

void MC_I420_RGB565(const __tag_rect* r, const int32_t*, const int32_t*, uint8_t* const* dst, uint8_t* const* src,
                    MPPEngine* e) {
    I420ToRgb565<true>(r, dst, src, e);
}

void MC_I420_RGB565_NoResample(const __tag_rect* r, const int32_t*, const int32_t*, uint8_t* const* dst,
                               uint8_t* const* src, MPPEngine* e) {
    I420ToRgb565<false>(r, dst, src, e);
}

void MC_RGB888_RGB565__Dither4X4(const __tag_rect* r, const int32_t*, const int32_t*, uint8_t* const* dst,
                                 uint8_t* const* src, MPPEngine* e) {
    Rgb888ToRgb565<true>(r, dst, src, e);
}

void MC_RGB888_RGB565__Dither4X4_NoResample(const __tag_rect* r, const int32_t*, const int32_t*, uint8_t* const* dst,
                                            uint8_t* const* src, MPPEngine* e) {
    Rgb888ToRgb565<false>(r, dst, src, e);
}

void MC_YYUV_RGB565_NoResample(const __tag_rect* r, const int32_t*, const int32_t*, uint8_t* const* dst,
                               uint8_t* const* src, MPPEngine* e) {
    // The packed plane's base: processing handed it over as base + the luma offset (0).
    const uint8_t* base = src[0];
    const int64_t sp = e->src.pitch[0], pitch = e->dst.pitch[0];
    for (int32_t y = r->top; y < r->bottom; ++y) {
        const uint8_t* row = base + int64_t{e->cropY + y - e->originY} * sp;
        uint8_t* d = dst[0] + int64_t{y - r->top} * pitch;
        for (int32_t x = r->left; x < r->right; ++x) {
            const int32_t sx = e->cropX + x - e->originX;
            const uint8_t* g = row + int64_t{sx >> 1} * 4;
            const int32_t Y = g[sx & 1], U = g[2], V = g[3];
            const uint32_t R = tz_cc::Clamp255(((Y << 16) + 89849 * V - 0xAF0000) >> 16);
            const uint32_t G = tz_cc::Clamp255(((Y << 16) - 22020 * U - 45744 * V + 0x840000) >> 16);
            const uint32_t B = tz_cc::Clamp255(((Y << 16) + 113508 * U - 0xDD0000) >> 16);
            const uint32_t w = (R >> 3) << 11 | (G >> 2) << 5 | (B >> 3);
            uint8_t* out = d + int64_t{x - r->left} * 2;
            out[0] = static_cast<uint8_t>(w);
            out[1] = static_cast<uint8_t>(w >> 8);
        }
    }
}

}  // extern "C"
