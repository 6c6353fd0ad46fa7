// Fixed converters to RGB565 with error-carry dither: planar 4:2:0 (BT.601 studio) and
// 24-bit B, G, R sources; and the unscaled Y0 Y1 U V source without dither.

#include <cstring>

#include "colorconv/fixed/fixed_common.h"
#include "colorconv/pp_colour.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words are stored left pixel in the low half");

// In ARM state a byte load can shift its index right, so each clamp lookup is one instruction.
#if defined(__arm__) && defined(__thumb__)
#pragma GCC target("arm")
#endif

namespace tz_cc {
namespace {

constexpr uint32_t Field(uint32_t x) { return (x & 0x0FFFFFFFu) >> 12; }

// The chroma words of the 4:2:0 converters, one per sample value: blue and green parts of
// U, red and green parts of V, with the channel biases and rounding folded in.
struct ChromaTables {
    uint32_t u[256], v[256];
};
constexpr ChromaTables MakeChromaTables() {
    ChromaTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        t.u[i] = Field(i * 132796u + 15363683u) << 16 | Field(0u - 25788u * i);
        t.v[i] = Field(i * 105048u + 18915420u) << 16 | Field(84454775u - 53510u * i);
    }
    return t;
}
constexpr ChromaTables kChroma = MakeChromaTables();

struct Carry {
    int32_t r = 3, g = 1, b = 3;
};

// One pixel of the 4:2:0 converters: biased channel levels, dithered into 5-6-5. For all
// 8-bit Y, U, V the sums stay inside the clamp table (red 288..1002, green 980..1589,
// blue 234..1056 with the carries), so the lookups need no bounds.
inline uint32_t YuvPixel(uint32_t Y, uint32_t uw, uint32_t vw, Carry* e) {
    const uint32_t yv = Y * 1225680u;
    const int32_t sr = (static_cast<int32_t>(yv + vw) >> 20) + e->r;
    const int32_t sb = (static_cast<int32_t>(yv + uw) >> 20) + e->b;
    const int32_t sg = (static_cast<int32_t>(yv + ((uw + vw) << 16)) >> 20) + e->g;
    e->r = sr & 7;
    e->g = sg & 3;
    e->b = sb & 7;
    return uint32_t{kClamp565.v[sr >> 3]} << 11 | uint32_t{kClamp565.v[sg >> 2]} << 5 | kClamp565.v[sb >> 3];
}

inline void StoreWord(uint8_t* p, uint32_t w) { std::memcpy(p, &w, 4); }

// One row at unit step from source column s: pixel k takes chroma column (s + k) >> 1, so
// from an odd s each chroma sample serves the right pixel of one pair and the left pixel
// of the next. y, u, v point at column s and chroma column s >> 1.
template <bool kOddStart>
void I420Row565(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int32_t pairs, Carry* carry) {
    Carry e = *carry;
    uint32_t uw = 0, vw = 0;
    if (kOddStart) uw = kChroma.u[*u++], vw = kChroma.v[*v++];
    for (uint8_t* const end = d + 4 * int64_t{pairs}; d != end; y += 2, d += 4) {
        if (!kOddStart) uw = kChroma.u[*u++], vw = kChroma.v[*v++];
        const uint32_t left = YuvPixel(y[0], uw, vw, &e);
        if (kOddStart) uw = kChroma.u[*u++], vw = kChroma.v[*v++];
        const uint32_t right = YuvPixel(y[1], uw, vw, &e);
        StoreWord(d, left | right << 16);
    }
    *carry = e;
}

// Both rows of a block keep their own carries, so each row is converted on its own.
void I420ToRgb565Unit(const __tag_rect* r, uint8_t* const* dst, uint8_t* const* src, const MPPEngine* e) {
    const int32_t* sp = e->src.pitch;
    const int64_t pitch = e->dst.pitch[0];
    const int32_t s = e->cropX + r->left - e->originX;
    const int32_t pairs = (r->right - r->left + 1) / 2;
    if (pairs <= 0) return;
    Carry carry[2];
    for (int32_t y = r->top; y < r->bottom; y += 2) {
        for (int dy = 0; dy < 2; ++dy) {
            const int32_t row = e->cropY + y + dy - e->originY;
            const uint8_t* yp = src[0] + int64_t{row} * sp[0] + s;
            const uint8_t* up = src[1] + int64_t{row >> 1} * sp[1] + (s >> 1);
            const uint8_t* vp = src[2] + int64_t{row >> 1} * sp[2] + (s >> 1);
            uint8_t* d = dst[0] + int64_t{y - r->top + dy} * pitch;
            if (s & 1)
                I420Row565<true>(yp, up, vp, d, pairs, &carry[dy]);
            else
                I420Row565<false>(yp, up, vp, d, pairs, &carry[dy]);
        }
    }
}

// Clamped sampling: every pixel finds its own column, and its chroma with it.
void I420ToRgb565Scaled(const __tag_rect* r, uint8_t* const* dst, uint8_t* const* src, const MPPEngine* e) {
    const int32_t* sp = e->src.pitch;
    const int64_t pitch = e->dst.pitch[0];
    Carry carry[2];
    for (int32_t y = r->top; y < r->bottom; y += 2) {
        for (int dy = 0; dy < 2; ++dy) {
            const int32_t row = ClampedRow(*e, y + dy);
            const uint8_t* yp = src[0] + int64_t{row} * sp[0];
            const uint8_t* up = src[1] + int64_t{row >> 1} * sp[1];
            const uint8_t* vp = src[2] + int64_t{row >> 1} * sp[2];
            uint8_t* d = dst[0] + int64_t{y - r->top + dy} * pitch;
            for (int32_t x = r->left; x < r->right; x += 2, d += 4) {
                const int32_t c0 = ClampedColumn(*e, x), c1 = ClampedColumn(*e, x + 1);
                const uint32_t left = YuvPixel(yp[c0], kChroma.u[up[c0 >> 1]], kChroma.v[vp[c0 >> 1]], &carry[dy]);
                const uint32_t right = YuvPixel(yp[c1], kChroma.u[up[c1 >> 1]], kChroma.v[vp[c1 >> 1]], &carry[dy]);
                StoreWord(d, left | right << 16);
            }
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
    const int32_t s = e->cropX - e->originX;
    Carry carry;  // one carry runs through each block: top-left, top-right, bottom-left, bottom-right
    for (int32_t y = r->top; y < r->bottom; y += 2) {
        const int32_t row0 = kResample ? ClampedRow(*e, y) : e->cropY + y - e->originY;
        const int32_t row1 = kResample ? ClampedRow(*e, y + 1) : row0 + 1;
        const uint8_t* top = src[0] + row0 * sp;
        const uint8_t* bottom = src[0] + row1 * sp;
        uint8_t* d = dst[0] + int64_t{y - r->top} * pitch;
        for (int32_t x = r->left; x < r->right; x += 2, d += 4) {
            const int64_t c0 = 3 * int64_t{kResample ? ClampedColumn(*e, x) : s + x};
            const int64_t c1 = kResample ? 3 * int64_t{ClampedColumn(*e, x + 1)} : c0 + 3;
            const uint32_t tl = RgbPixel(top + c0, &carry), tr = RgbPixel(top + c1, &carry);
            const uint32_t bl = RgbPixel(bottom + c0, &carry), br = RgbPixel(bottom + c1, &carry);
            StoreWord(d, tl | tr << 16);
            StoreWord(d + pitch, bl | br << 16);
        }
    }
}

inline uint32_t Clamp255(int32_t v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace
}  // namespace tz_cc

using tz_cc::Rgb888ToRgb565;

extern "C" {

void MC_I420_RGB565(const __tag_rect* r, const int32_t*, const int32_t*, uint8_t* const* dst, uint8_t* const* src,
                    MPPEngine* e) {
    tz_cc::I420ToRgb565Scaled(r, dst, src, e);
}

void MC_I420_RGB565_NoResample(const __tag_rect* r, const int32_t*, const int32_t*, uint8_t* const* dst,
                               uint8_t* const* src, MPPEngine* e) {
    tz_cc::I420ToRgb565Unit(r, dst, src, e);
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
