// Sampling helpers of the fixed converters (the engine's steps, crop, origin, source
// rectangle and destination span).
#ifndef TAZENDO_COLORCONV_FIXED_FIXED_COMMON_H
#define TAZENDO_COLORCONV_FIXED_FIXED_COMMON_H

#include <cstdint>

#include "colorconv/pp_internal.h"

namespace tz_cc {

// 16.16 source positions of destination column x and row y (source orientation).
inline int64_t PosX(const MPPEngine& e, int64_t x) { return (int64_t{e.cropX} << 16) + (x - e.originX) * e.stepX; }
inline int64_t PosY(const MPPEngine& e, int64_t y) { return (int64_t{e.cropY} << 16) + (y - e.originY) * e.stepY; }

// Point sampling with edge clamps: each output pixel decides on its own.
inline int32_t ClampedColumn(const MPPEngine& e, int32_t x) {
    if (x < e.dstSpan.x0) return e.srcRect.x0;
    if (x >= e.dstSpan.x1 - 1) return e.srcRect.x1 - 1;
    return static_cast<int32_t>(PosX(e, x) >> 16);
}
inline int32_t ClampedRow(const MPPEngine& e, int32_t y) {
    const int32_t q = static_cast<int32_t>(PosY(e, y) >> 16);
    return q < e.srcRect.y0 ? e.srcRect.y0 : q;
}

// Steps of destination plane p along the converter's u and v axes.
inline void FixedSteps(const MPPEngine& e, const int32_t* pitch, int p, int64_t* du, int64_t* dv) {
    const int64_t sb = e.dst.sampleBytes[p];
    if (e.transpose) {
        *du = pitch[p];
        *dv = sb;
    } else {
        *du = sb;
        *dv = pitch[p];
    }
}

}  // namespace tz_cc

#endif
