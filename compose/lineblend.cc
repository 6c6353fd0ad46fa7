// Analysis-map rows brought to full resolution, and the row blends and copies of each
// layout.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cstring>

#include "compose/compose.h"

namespace {

// Stretches rows of small analysis maps into full-width 16-bit lines, and blends or copies picture
// rows column by column. The map entry points share MapLine, which interpolates between map cell
// centres and can report which columns matter. The blend entry points read delta, band and weight
// lines indexed by the same picture columns, treat luminance first and then chroma in pairs; the
// copy entry points follow the same order without weights. No state is kept between calls, and row
// pointers refer to column 0, so x0 and x1 index them directly.
int32_t Down4(int64_t v) { return static_cast<int32_t>(v & ~int64_t{3}); }
// Adding 3 before clearing the two low bits rounds up: 5 gives 8, and 8 stays 8.
int32_t Up4(int64_t v) { return static_cast<int32_t>((v + 3) & ~int64_t{3}); }

// Where a map row interpolation counts for the blend: the extent of the columns whose
// weight can be non-zero.
struct Extent {
    // Starts inverted, so first > last means that no run was added, and the first Add replaces
    // both values.
    int64_t first = INT64_MAX, last = INT64_MIN;
    void Add(int64_t a, int64_t b) {
        first = std::min(first, a);
        last = std::max(last, b);
    }
};

// One analysis-map row pair interpolated over the full-size columns [x0, x1) into line;
// extent (when given) receives every run whose value is not constantly 0.
template <class T>
void MapLine(uint16_t* line, int32_t x0, int32_t x1, int32_t sy, const T* map, int32_t mapW,
             int32_t mapH, int32_t fy, int32_t s, Extent* extent) {
    // Refused arguments leave line unwritten and extent empty. With s up to 15 the products scaled
    // by 2^(2s) stay well inside 64 bits.
    if (!line || !map || mapW < 1 || mapH < 1 || s < 0 || s > 15) return;
    x0 = std::max(x0, 0);
    if (x1 <= x0) return;
    // A negative value of a signed map keeps its bit pattern: -5 is stored as 65531, and BlendLuma
    // casts the delta back to int16_t.
    auto put = [&](int32_t x, int64_t v) { line[x] = static_cast<uint16_t>(static_cast<int64_t>(v)); };
    // One map cell per column: fy is not used, columns past the map repeat its last cell, and the
    // extent is the whole range whatever the values are.
    if (s == 0) {
        const T* row = map + static_cast<size_t>(std::clamp(sy, 0, mapH - 1)) * static_cast<size_t>(mapW);
        for (int32_t x = x0; x < x1; ++x) put(x, row[std::min(x, mapW - 1)]);
        if (extent) extent->Add(x0, x1);
        return;
    }
    // The row pair is sy - 1 and sy; at the top and bottom both are the same row, which leaves fy
    // without effect.
    int32_t upper, lower;
    if (sy <= 0) {
        upper = lower = 0;
    } else if (sy >= mapH - 1) {
        upper = lower = mapH - 1;
    } else {
        upper = sy - 1;
        lower = sy;
    }
    const T* top = map + static_cast<size_t>(upper) * static_cast<size_t>(mapW);
    const T* bot = map + static_cast<size_t>(lower) * static_cast<size_t>(mapW);
    // Map column c has its centre at c * cell + h. With s = 3 the cell is 8 and h is 4, so the
    // centres lie at 4, 12, 20. Columns in [a, b) have a centre on both sides, which keeps sx + 1
    // inside the map.
    const int64_t h = int64_t{1} << (s - 1);
    const int64_t cell = int64_t{1} << s;
    const int64_t vfy = std::clamp<int64_t>(fy, 0, cell - 1);
    const int64_t a = std::max<int64_t>(h, x0);
    const int64_t b = std::min<int64_t>(int64_t{mapW} * cell - h, x1);
    auto run = [&](int64_t from, int64_t to, int64_t value) {
        for (int64_t x = from; x < to; ++x) put(static_cast<int32_t>(x), value);
        if (extent && value > 0) extent->Add(from, to);
    };
    // Happens when the range ends before the first centre, starts after the last one, or the map
    // has a single column.
    if (a >= b) {
        // No map sample centre in range: the nearest map column serves every column.
        const int32_t c = x0 >= int64_t{mapW} * cell - h ? mapW - 1 : 0;
        // Scaled by cell twice although there is no horizontal step, so that the shift by 2 * s
        // matches the interpolated path.
        const int64_t v = (int64_t{top[c]} * cell * cell + vfy * (int64_t{bot[c]} - top[c]) * cell) >> (2 * s);
        run(x0, x1, v);
        return;
    }
    int64_t first = 0, last = 0;
    for (int64_t x = a; x < b;) {
        // Each segment runs to the next centre, where the pair of map columns changes: with s = 3,
        // x = 10 gives e = 12, sx = 0 and fx = 6. A top row going from 0 to 80 is then 60 at that
        // column.
        const int64_t e = std::min(((x + h) >> s << s) + h, b);
        const int64_t sx = (x - h) >> s;
        const int64_t fx = (x - h) - (sx << s);
        const int64_t t0 = top[sx], t1 = top[sx + 1], b0 = bot[sx], b1 = bot[sx + 1];
        const int64_t tv = t0 * cell + fx * (t1 - t0);
        const int64_t bv = b0 * cell + fx * (b1 - b0);
        int64_t v = tv * cell + vfy * (bv - tv);
        // The exact change of v from one column to the next. The shift is applied to the output
        // alone, so adding step builds up no rounding error.
        const int64_t step = (t1 - t0) * cell + vfy * ((b1 - b0) - (t1 - t0));
        // A segment that starts at 0 but slopes still counts, since its later columns can be
        // non-zero.
        if (extent && (step != 0 || (v >> (2 * s)) > 0)) extent->Add(x, e);
        if (x == a) first = v >> (2 * s);
        for (int64_t c = x; c < e; ++c, v += step) {
            last = v >> (2 * s);
            put(static_cast<int32_t>(c), last);
        }
        x = e;
    }
    // The ends repeat the nearest interpolated column.
    run(x0, a, first);
    run(b, x1, last);
}

}  // namespace

extern "C" {

void QTZV_BlendingImageCalLineMask(uint16_t* line, int32_t x0, int32_t x1, int32_t sy,
                                   const uint8_t* map, int32_t mapW, int32_t mapH, int32_t fy,
                                   int32_t s, int32_t* left, int32_t* right) {
    Extent extent;
    MapLine(line, x0, x1, sy, map, mapW, mapH, fy, s, &extent);
    // No column with weight, or arguments MapLine refused. For [0, 100) this gives left 100 and
    // right 0, so a loop from left to right does nothing.
    if (extent.first > extent.last) {
        if (left) *left = Down4(x1);
        if (right) *right = Up4(x0);
        return;
    }
    // Rounded outwards to multiples of four: 5 to 10 becomes 4 to 12. Either bound can therefore
    // lie up to three columns outside [x0, x1).
    if (left) *left = Down4(extent.first);
    if (right) *right = Up4(extent.last);
}

void QTZV_BlendingImageCalLineBlending(uint16_t* line, int32_t x0, int32_t x1, int32_t sy,
                                       const uint8_t* map, int32_t mapW, int32_t mapH,
                                       int32_t fy, int32_t s) {
    MapLine(line, x0, x1, sy, map, mapW, mapH, fy, s, nullptr);
}

// The line receives signed values as raw 16-bit patterns; a reader has to cast them back to
// int16_t.
void QTZD_BlendingDelataY(uint16_t* line, int32_t x0, int32_t x1, int32_t sy, const int16_t* map,
                          int32_t mapW, int32_t mapH, int32_t fy, int32_t s) {
    MapLine(line, x0, x1, sy, map, mapW, mapH, fy, s, nullptr);
}

// Finds the first run of map cells equal to 255 in row sy; later runs are not reported. With no
// such run both results equal x0.
void QTZV_BlendingImageWhiteMask(int32_t x0, int32_t x1, int32_t sy, const uint8_t* map,
                                 int32_t mapW, int32_t mapH, int32_t s, int32_t* left,
                                 int32_t* right) {
    int32_t l = x0, r = x0;
    if (map && mapW >= 1 && mapH >= 1 && s >= 0 && s <= 15 && x1 > x0) {
        const int32_t sx0 = std::max(x0, 0) >> s;
        // The shift drops a last cell that x1 covers in part.
        const int32_t sx1 = std::min(x1 >> s, mapW);
        const uint8_t* row = map + static_cast<size_t>(std::clamp(sy, 0, mapH - 1)) * static_cast<size_t>(mapW);
        int32_t a = sx0;
        while (a < sx1 && row[a] != 255) ++a;
        if (a < sx1) {
            int32_t b = a + 1;
            while (b < sx1 && row[b] == 255) ++b;
            // Rounded inwards, so no column outside the white cells is included: with s = 3, cells
            // 3 and 4 give 24 to 40. At s = 0 a short run can vanish, as cell 1 alone gives left 4
            // and right 0.
            l = Up4(int64_t{a} << s);
            r = Down4(int64_t{b} << s);
        }
    }
    if (left) *left = l;
    if (right) *right = r;
}

}  // extern "C"

namespace {

// Weight 0 returns dst and 256 returns src; w has to stay within that range. For dst 100, src 200
// and w 64 the sum is 32128, which gives 125.
inline uint8_t Mix(int32_t dst, int32_t src, int32_t w) {
    return static_cast<uint8_t>((dst * (256 - w) + 128 + w * src) >> 8);
}
// The cap keeps 256 - w in Mix from going negative. A weight of 255 is not a full replacement:
// black under white gives 254.
inline int32_t Weight(const uint16_t* weight, int32_t x) { return std::min<int32_t>(weight[x], 256); }

// Luminance over [x0, x1) in groups of four from x0: the table's value (or the strip's own
// with no table), corrected by delta x band where the group's first band entry is set.
void BlendLuma(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t x1, const uint16_t* delta,
               const uint16_t* band, const uint16_t* weight, const uint8_t* table) {
    for (int32_t g = x0; g < x1; g += 4) {
        // band[g] decides for the whole group, so non-zero entries after a zero first one have no
        // effect. Without a table neither band nor delta is read, and both may be null.
        const bool correct = table && band[g] != 0;
        const int32_t end = std::min(g + 4, x1);
        for (int32_t x = g; x < end; ++x) {
            int32_t v = table ? table[src[x]] : src[x];
            // The shift rounds down: with band 255, a delta of 16 adds 15 and a delta of -16
            // subtracts 16.
            if (correct)
                v = std::clamp(v + ((static_cast<int16_t>(delta[x]) * static_cast<int32_t>(band[x])) >> 8),
                               0, 255);
            dst[x] = Mix(dst[x], v, Weight(weight, x));
        }
    }
}

// Chroma of the whole pairs in [x0, x1): pair (x, x + 1) takes the weight of column x + 1.
void BlendInterleaved(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t x1,
                      const uint16_t* weight) {
    // Both ends are rounded down to even columns, so [3, 8) covers pairs 2, 4 and 6. Column x + 1
    // lies inside [x0, x1) even when x0 is odd, which is why the weight is read there and not at
    // x.
    for (int32_t x = x0 & ~1; x < (x1 & ~1); x += 2) {
        const int32_t w = Weight(weight, x + 1);
        dst[x] = Mix(dst[x], src[x], w);
        dst[x + 1] = Mix(dst[x + 1], src[x + 1], w);
    }
}
void BlendPlanar(uint8_t* dstU, uint8_t* dstV, const uint8_t* srcU, const uint8_t* srcV,
                 int32_t x0, int32_t x1, const uint16_t* weight) {
    for (int32_t x = x0 & ~1; x < (x1 & ~1); x += 2) {
        // One U and one V sample serve two columns, hence the index x / 2.
        const int32_t w = Weight(weight, x + 1), c = x / 2;
        dstU[c] = Mix(dstU[c], srcU[c], w);
        dstV[c] = Mix(dstV[c], srcV[c], w);
    }
}

void CopyLuma(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t x1, const uint8_t* table) {
    if (table)
        for (int32_t x = x0; x < x1; ++x) dst[x] = table[src[x]];
    else if (x1 > x0)
        std::memcpy(dst + x0, src + x0, size_t(x1 - x0));
}
void CopyPairs(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t x1) {
    // Rounds like the blends, so neighbouring ranges neither miss nor repeat a pair: [2, 5) takes
    // pair 2 and [5, 8) takes pairs 4 and 6.
    const int32_t a = x0 & ~1, b = x1 & ~1;
    if (b > a) std::memcpy(dst + a, src + a, size_t(b - a));
}
void CopyPlanar(uint8_t* dstU, uint8_t* dstV, const uint8_t* srcU, const uint8_t* srcV,
                int32_t x0, int32_t x1) {
    const int32_t a = (x0 & ~1) / 2, b = (x1 & ~1) / 2;
    if (b > a) {
        std::memcpy(dstU + a, srcU + a, size_t(b - a));
        std::memcpy(dstV + a, srcV + a, size_t(b - a));
    }
}

bool Usable(const void* a, const void* b, int32_t x0, int32_t x1) { return a && b && x0 >= 0 && x1 > x0; }

}  // namespace

// A NULL chroma row pointer (the last row of an odd-height 4:2:0 picture) blends or copies
// the luminance alone.
extern "C" {

// Serves both chroma orders, because the two bytes of a pair get the same weight. y is not read:
// passing one chroma row with two luminance rows blends it twice, so the caller passes null for
// one of them.
void QTZV_LineBlendNV21NV12(uint8_t* dstY, uint8_t* dstUV, const uint8_t* srcY,
                            const uint8_t* srcUV, int32_t /*y*/, int32_t x0, int32_t x1,
                            const uint16_t* delta, const uint16_t* band, const uint16_t* weight,
                            const uint8_t* table) {
    if (!table || !Usable(dstY, srcY, x0, x1) || !delta || !band || !weight) return;
    BlendLuma(dstY, srcY, x0, x1, delta, band, weight, table);
    if (dstUV && srcUV) BlendInterleaved(dstUV, srcUV, x0, x1, weight);
}

void QTZV_LineBlendI420(uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, const uint8_t* srcY,
                        const uint8_t* srcU, const uint8_t* srcV, int32_t /*y*/, int32_t x0,
                        int32_t x1, const uint16_t* delta, const uint16_t* band,
                        const uint16_t* weight, const uint8_t* table) {
    if (!table || !Usable(dstY, srcY, x0, x1) || !delta || !band || !weight) return;
    BlendLuma(dstY, srcY, x0, x1, delta, band, weight, table);
    if (dstU && dstV && srcU && srcV) BlendPlanar(dstU, dstV, srcU, srcV, x0, x1, weight);
}

void QTZV_LineBlendI422(uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, const uint8_t* srcY,
                        const uint8_t* srcU, const uint8_t* srcV, int32_t /*y*/, int32_t x0,
                        int32_t x1, const uint16_t* delta, const uint16_t* band,
                        const uint16_t* weight, const uint8_t* table) {
    // delta and band are required just with a table, as BlendLuma reads them in that case alone.
    if (!Usable(dstY, srcY, x0, x1) || !weight || (table && (!delta || !band))) return;
    BlendLuma(dstY, srcY, x0, x1, delta, band, weight, table);
    if (dstU && dstV && srcU && srcV) BlendPlanar(dstU, dstV, srcU, srcV, x0, x1, weight);
}

void QTZV_LineBlendNV21NV12_Copy(uint8_t* dstY, uint8_t* dstUV, const uint8_t* srcY,
                                 const uint8_t* srcUV, int32_t y, int32_t x0, int32_t x1,
                                 const uint8_t* table) {
    if (!Usable(dstY, srcY, x0, x1)) return;
    CopyLuma(dstY, srcY, x0, x1, table);
    // Two luminance rows share a chroma row in 4:2:0, so it is copied with the even one.
    if ((y & 1) == 0 && dstUV && srcUV) CopyPairs(dstUV, srcUV, x0, x1);
}

void QTZV_LineBlendI420_Copy(uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, const uint8_t* srcY,
                             const uint8_t* srcU, const uint8_t* srcV, int32_t y, int32_t x0,
                             int32_t x1, const uint8_t* table) {
    if (!table || !Usable(dstY, srcY, x0, x1)) return;
    CopyLuma(dstY, srcY, x0, x1, table);
    if ((y & 1) == 0 && dstU && dstV && srcU && srcV) CopyPlanar(dstU, dstV, srcU, srcV, x0, x1);
}

// Chroma is copied on odd rows too, since 4:2:2 has a chroma row for each luminance row.
void QTZV_LineBlendI422_Copy(uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, const uint8_t* srcY,
                             const uint8_t* srcU, const uint8_t* srcV, int32_t /*y*/, int32_t x0,
                             int32_t x1, const uint8_t* table) {
    if (!Usable(dstY, srcY, x0, x1)) return;
    CopyLuma(dstY, srcY, x0, x1, table);
    if (dstU && dstV && srcU && srcV) CopyPlanar(dstU, dstV, srcU, srcV, x0, x1);
}

}  // extern "C"
