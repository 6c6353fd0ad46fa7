// The displacement field of an alignment record and the row warps over it. Private to
// compose/.
#ifndef TAZENDO_COMPOSE_WARP_FIELD_H
#define TAZENDO_COMPOSE_WARP_FIELD_H

#include <stdint.h>

#include <algorithm>

#include "engine/engine.h"

namespace tz_compose {

// Field arithmetic wraps in 32 bits, as the fixed-point format was laid out for; wrapping
// is done unsigned so that a hostile record cannot make it undefined.
inline int32_t WAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t WMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t WShl(int32_t a, int32_t s) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) << s);
}

// Displacement at a column and its step per column.
struct Displacement {
    int32_t dx, dy, sx, sy;
};

// The record read at one scale: node spacing 2^s, half cell h, slopes multiplied by
// slopeScale (the analysis factor: a slope is per full-size pixel) and the results
// shifted right by postShift.
struct FieldGeometry {
    const _tag_QTZD_BLOCKOFFSET* record;
    int32_t s;
    int32_t h;
    int32_t slopeScale;
    int32_t postShift;

    Displacement At(int32_t x, int32_t y) const {
        const int32_t cols = record->gridCols, rows = record->gridRows;
        int32_t gx = (x + h) >> s, gy = (y + h) >> s;
        const int32_t fx = (x + h) - (gx << s), fy = (y + h) - (gy << s);
        // A record always covers its frame; the clamps only keep a foreign one in its grids.
        gx = std::clamp(gx, 0, cols - 2);
        gy = std::clamp(gy, 0, rows - 2);
        const int32_t n = gy * cols + gx, m = n + cols;
        const int32_t* dxg = record->dxGrid;
        const int32_t* dyg = record->dyGrid;
        const int32_t* dxs = record->dxSlopeGrid;
        const int32_t* dys = record->dySlopeGrid;
        const int32_t fxs = WMul(fx, slopeScale);
        const int32_t ax = WAdd(dxg[n], WMul(fxs, dxs[n])), bx = WAdd(dxg[m], WMul(fxs, dxs[m]));
        const int32_t ay = WAdd(dyg[n], WMul(fxs, dys[n])), by = WAdd(dyg[m], WMul(fxs, dys[m]));
        Displacement d;
        d.dx = WAdd(WShl(ax, s), WMul(fy, WSub(bx, ax)));
        d.dy = WAdd(WShl(ay, s), WMul(fy, WSub(by, ay)));
        d.sx = WMul(WAdd(WShl(dxs[n], s), WMul(fy, WSub(dxs[m], dxs[n]))), slopeScale);
        d.sy = WMul(WAdd(WShl(dys[n], s), WMul(fy, WSub(dys[m], dys[n]))), slopeScale);
        d.dx >>= postShift;
        d.dy >>= postShift;
        d.sx >>= postShift;
        d.sy >>= postShift;
        return d;
    }

    // The end of the span that starts at x: the next node column, or limit.
    int32_t SpanEnd(int32_t x, int32_t limit) const {
        const int64_t e = ((static_cast<int64_t>(x + h) >> s) << s) + h;
        return static_cast<int32_t>(std::min<int64_t>(e, limit));
    }
};

// A record the warps can read: four grids of at least 2 x 2 nodes, a node spacing of 2^s
// with half cell 2^(s - 1), and fraction bits that leave room for the 1/16-pixel position.
inline bool UsableRecord(const _tag_QTZD_BLOCKOFFSET* r) {
    return r && r->dxGrid && r->dyGrid && r->dxSlopeGrid && r->dySlopeGrid &&
           r->cellShift >= 1 && r->cellShift <= 15 && r->halfCell == (1 << (r->cellShift - 1)) &&
           r->fracBits >= 0 && r->fracBits <= 26 && r->gridCols >= 2 && r->gridRows >= 2 &&
           static_cast<int64_t>(r->gridCols) * r->gridRows <= (int64_t{1} << 26);
}

}  // namespace tz_compose

#endif
