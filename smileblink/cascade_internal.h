// What the cascade loader, the runners and the model tool share: packed geometry words,
// rectangle sums and feature values over a 64-element-wide sum image, and the lookup bin.
#ifndef TAZENDO_SMILEBLINK_CASCADE_INTERNAL_H
#define TAZENDO_SMILEBLINK_CASCADE_INTERNAL_H

#include <cstdint>

#include "smileblink/smileblink.h"

namespace tzsb {

constexpr int32_t kSumRow = 64;  // elements per row of every sum image
constexpr int32_t kBins = 48;
constexpr int32_t kFeatureTypes = 13;

struct Geometry {
    int32_t xa, xb, ya, yb, w, h;
};

// The packed word of a classifier of the given type from its eight geometry bytes
// {x1, y1, w1, h1, x2, y2, w2, h2}.
inline uint32_t PackGeometry(int type, const uint8_t* g) {
    uint32_t xa = g[0], xb = 0, ya = g[1], yb = 0, w = g[6], h = g[7];
    switch (type) {
        case 2: xa = uint32_t(g[4] - g[6]); ya = g[5]; break;
        case 3: xa = g[4]; ya = uint32_t(g[5] - g[7]); break;
        case 5:
        case 6: xb = g[4]; yb = g[5]; w = g[2]; h = g[3]; break;
        case 7:
        case 9:
        case 11: xb = g[4]; yb = g[1]; break;
        case 8:
        case 10:
        case 12: xb = g[0]; yb = g[5]; break;
        default: break;
    }
    return (xa & 31) | ((xb & 31) << 5) | ((ya & 31) << 10) | ((yb & 31) << 15) | ((w & 31) << 20) |
           ((h & 31) << 25);
}

inline Geometry UnpackGeometry(uint32_t p) {
    return {int32_t(p & 31), int32_t((p >> 5) & 31), int32_t((p >> 10) & 31), int32_t((p >> 15) & 31),
            int32_t((p >> 20) & 31), int32_t((p >> 25) & 31)};
}

// Pixel sum of a rectangle of the window whose top-left element is 'base', reduced to 16
// bits. On the eye path the corners hold halved sums, whose difference can come out one
// below a true sum of 0: that is read as 0, never as 65,535.
template <bool kEye>
inline int32_t RectSum(const uint16_t* base, int32_t x, int32_t y, int32_t w, int32_t h) {
    const uint16_t* a = base + y * kSumRow + x;
    const uint16_t* b = a + h * kSumRow;
    const uint32_t r = (uint32_t(a[0]) - a[w] - b[0] + b[w]) & 0xFFFFu;
    return kEye && r == 0xFFFFu ? 0 : int32_t(r);
}

// Value of a feature of the given type (types 0 to 12) on the window at 'base'.
template <bool kEye>
inline int32_t FeatureValue(int type, uint32_t packed, const uint16_t* base) {
    const Geometry g = UnpackGeometry(packed);
    auto R = [base](int32_t x, int32_t y, int32_t w, int32_t h) { return RectSum<kEye>(base, x, y, w, h); };
    switch (type) {
        case 0: return 2 * R(g.xa, g.ya, g.w, g.h) - R(g.xa, g.ya, 2 * g.w, g.h);
        case 1: return 2 * R(g.xa, g.ya, g.w, g.h) - R(g.xa, g.ya, g.w, 2 * g.h);
        case 2: return 3 * R(g.xa + g.w, g.ya, g.w, g.h) - R(g.xa, g.ya, 3 * g.w, g.h);
        case 3: return 3 * R(g.xa, g.ya + g.h, g.w, g.h) - R(g.xa, g.ya, g.w, 3 * g.h);
        case 4:
            return 2 * R(g.xa, g.ya, g.w, g.h) + 2 * R(g.xa + g.w, g.ya + g.h, g.w, g.h) -
                   R(g.xa, g.ya, 2 * g.w, 2 * g.h);
        case 5: return R(g.xb, g.yb, g.w, g.h) - R(g.xa, g.ya, g.w, g.h);
        case 6: return R(g.xb, g.yb, g.h, g.w) - R(g.xa, g.ya, g.w, g.h);
        case 7: return 3 * R(g.xb, g.yb, g.w, g.h) - R(g.xa, g.ya, 3 * g.w, g.h);
        case 8: return 3 * R(g.xb, g.yb, g.w, g.h) - R(g.xa, g.ya, g.w, 3 * g.h);
        case 9: return 4 * R(g.xb, g.yb, g.w, g.h) - R(g.xa, g.ya, 4 * g.w, g.h);
        case 10: return 4 * R(g.xb, g.yb, g.w, g.h) - R(g.xa, g.ya, g.w, 4 * g.h);
        case 11: return 2 * R(g.xb, g.yb, g.w, g.h) - R(g.xa, g.ya, 2 * g.w, g.h);
        case 12: return 2 * R(g.xb, g.yb, g.w, g.h) - R(g.xa, g.ya, g.w, 2 * g.h);
        default: return 0;
    }
}

// The lookup bin of a feature value f on a window of inverse deviation 'inv'. The products
// are 32-bit and wrap (in unsigned arithmetic); shifts are arithmetic.
template <bool kEye>
inline int32_t LookupBin(int32_t offset, int32_t scale, int32_t f, int32_t inv) {
    int32_t t, factor;
    if (kEye) {
        t = int32_t(uint32_t(offset) + (uint32_t(f) << 1) * uint32_t(inv)) >> 14;
        factor = scale;
    } else {
        t = int32_t(uint32_t(offset) + uint32_t(f) * uint32_t(inv)) >> 14;
        factor = int32_t(48u * uint32_t(scale)) / 47;
    }
    const int32_t bin = int32_t(uint32_t(factor) * uint32_t(t)) >> 20;
    return bin < 0 ? 0 : (bin > kBins - 1 ? kBins - 1 : bin);
}

// floor(sqrt(v)), two bits per step.
inline uint32_t ISqrt64(uint64_t v) {
    uint64_t root = 0, rem = 0;
    const int steps = (v >> 32) ? 32 : 16;
    for (int i = steps - 1; i >= 0; --i) {
        rem = (rem << 2) | ((v >> (2 * i)) & 3);
        const uint64_t trial = (root << 2) | 1;
        root <<= 1;
        if (rem >= trial) {
            rem -= trial;
            root |= 1;
        }
    }
    return uint32_t(root);
}

// 2^27 / sigma of a window with inner sum s and square sum q over 'area' pixels; 0 when
// sigma is below 1 (a flat window).
inline int32_t InverseDeviation(int32_t area, int32_t s, uint32_t q) {
    const int64_t v = int64_t(area) * int64_t(q) - int64_t(s) * s;
    if (v <= 0) return 0;
    const uint32_t sigma = ISqrt64(uint64_t(v));
    return sigma < 1 ? 0 : int32_t((uint32_t(1) << 27) / sigma);
}

}  // namespace tzsb

#endif
