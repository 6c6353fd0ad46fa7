// Window offset search: luma windows, maps of gradient signs, and the coarse-to-fine scan
// for the shift that makes two maps differ least.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"

namespace {

// Measures how far one luma window is shifted against another by comparing signs of brightness
// gradients instead of brightness itself. CopyLumaWindow cuts the windows, and EdgeOffsetSearch
// runs SearchLevel, which halves both, solves the smaller pair first, doubles that answer and
// refines it. A level turns both windows into maps of 2-bit codes, XORs them at trial shifts and
// keeps the shift with the fewest differing bits. The focus object holds the work area and a
// scratch mark that moves during a search, so two searches must not use one object at the same
// time.
constexpr int32_t kBlock = 256;
// 6 * 65536 = 393216 bytes. SearchLevel keeps its maps below this limit, and QTZDVEP_FOCUS_Init
// adds the bytes for the grid nodes on top of it.
constexpr uint32_t kWindowsAndScratch = 6u * kBlock * kBlock;  // grids start here

// Number of set bits of each byte value, worked out at compile time: v[3] is 2. The focus object
// just points at this table, so Uninit does not free it.
struct BitCounts {
    uint8_t v[256];
    constexpr BitCounts() : v() {
        for (int i = 0; i < 256; ++i) {
            int n = 0;
            for (int b = i; b; b >>= 1) n += b & 1;
            v[i] = uint8_t(n);
        }
    }
};
constexpr BitCounts kBitCounts;

inline int32_t Max0(int32_t v) { return v > 0 ? v : 0; }
inline int32_t Min0(int32_t v) { return v < 0 ? v : 0; }

// Code of one pixel: 1 when the pixel above is brighter than the one below by more than 2,
// plus 2 when the left one is brighter than the right one by more than 2.
inline uint8_t GradientCode(const uint8_t* p, int32_t pitch) {
    uint8_t code = 0;
    // A difference of exactly 2 leaves the bit clear: 100 above 98 gives 0, 100 above 97 gives 1.
    // Slight noise in flat areas therefore sets no bits.
    if (int(p[-pitch]) > int(p[pitch]) + 2) code |= 1;
    if (int(p[-1]) > int(p[1]) + 2) code |= 2;
    return code;
}

// The same with the neighbours clamped into the window, for tiles that reach its edge.
inline uint8_t GradientCodeClamped(const uint8_t* w, int32_t width, int32_t height, int32_t pitch,
                                   int32_t x, int32_t y) {
    auto at = [&](int32_t xx, int32_t yy) {
        xx = xx < 0 ? 0 : (xx >= width ? width - 1 : xx);
        yy = yy < 0 ? 0 : (yy >= height ? height - 1 : yy);
        return int(w[size_t(yy) * size_t(pitch) + size_t(xx)]);
    };
    uint8_t code = 0;
    if (at(x, y - 1) > at(x, y + 1) + 2) code |= 1;
    if (at(x - 1, y) > at(x + 1, y) + 2) code |= 2;
    return code;
}

// Averages 2 x 2 pixels with rounding: 1, 2, 2, 2 gives (7 + 2) >> 2 = 2. Both images are packed
// without row padding, and an odd last column or row is dropped, so a width of 33 becomes 16.
void HalveWindow(const uint8_t* src, int32_t w, int32_t h, uint8_t* dst) {
    const int32_t hw = w / 2, hh = h / 2;
    for (int32_t y = 0; y < hh; ++y) {
        const uint8_t* a = src + size_t(2 * y) * size_t(w);
        const uint8_t* b = a + w;
        uint8_t* d = dst + size_t(y) * size_t(hw);
        for (int32_t x = 0; x < hw; ++x)
            d[x] = uint8_t((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
    }
}

// The lowest difference count so far; ties keep the earlier shift.
struct Best {
    int32_t count, x, y;
    void Offer(int32_t c, int32_t sx, int32_t sy) {
        if (c < count) {
            count = c;
            x = sx;
            y = sy;
        }
    }
};

// The search of one level; the coarser levels live directly after each window.
void SearchLevel(_tag_QTZD_FOCUS* f, uint8_t* a, uint8_t* b, int32_t w, int32_t h, int32_t depth,
                 int32_t* outX, int32_t* outY) {
    // The radius is 2 at depth 0, where there is no estimate yet, and 1 above it, where the
    // doubled estimate is just corrected. With halving at each level the reach grows from 2 to 2 *
    // 2 + 1 = 5, then 11, then 23 pixels at depth 3.
    int32_t r = 2, d0x = 0, d0y = 0;
    if (depth >= 1) {
        r = 1;
        // Smaller windows are not halved and start from a zero estimate, whatever depth is left.
        // From 256 x 256 the sizes go 128, 64, 32 and stop there.
        if (w >= 33 && h >= 25) {
            // The half-size copy goes right behind the window's own w * h bytes, so the caller's
            // buffer needs room for it: 65536 + 16384 + 4096 + 1024 = 87040 bytes for 256 x 256 at
            // depth 3.
            uint8_t* ha = a + size_t(w) * size_t(h);
            uint8_t* hb = b + size_t(w) * size_t(h);
            HalveWindow(a, w, h, ha);
            HalveWindow(b, w, h, hb);
            int32_t cx = 0, cy = 0;
            // The coarser level gives its scratch back before this level takes any, so the maps of
            // two levels never exist together.
            SearchLevel(f, ha, hb, w / 2, h / 2, depth - 1, &cx, &cy);
            d0x = 2 * cx;
            d0y = 2 * cy;
        }
    }
    int32_t t = 0, mw = w, mh = h;
    if (depth == f->searchDepth) {
        // Tiles must stay wider than the shift. With w = 256, mode 2 has tiles of 16 cells; an
        // estimate of 8 and a margin of 1 leave columns 9 to 14 of each tile. Larger estimates
        // take mode 1 with 32-cell tiles. A map cell still stands for one window pixel, so shifts
        // keep their unit.
        const bool near = d0x >= -8 && d0x <= 8 && d0y >= -8 && d0y <= 8;
        t = near ? 2 : 1;
        mw = near ? w / 4 : w / 2;
        mh = near ? h / 4 : h / 2;
    } else if (depth == f->searchDepth - 1) {
        t = 1;
        mw = w / 2;
        mh = h / 2;
    }
    const int64_t cells = int64_t(mw) * int64_t(mh);
    *outX = 0;
    *outY = 0;
    if (cells <= 0 || f->scratchTop < 0 ||
        uint64_t(f->scratchTop) + 4u * uint64_t(cells) > uint64_t(kWindowsAndScratch)) {
        // No room for the maps (never with the walk's windows): no shift measured.
        *outX = d0x;
        *outY = d0y;
        return;
    }
    const int32_t n = int32_t(cells);
    uint8_t* mapA = f->workArea + f->scratchTop;
    // One byte per cell: mapA lies at 0, mapB at n and diff at 3 * n of the bytes taken here. Any
    // path from here on must reach the matching subtraction at the end, or later searches run out
    // of room.
    f->scratchTop += 4 * n;
    uint8_t* mapB = mapA + n;
    uint8_t* diff = mapA + 3 * size_t(n);
    uint8_t* const windows[2] = {a, b};
    uint8_t* maps[2] = {mapA, mapB};
    BuildGradientCodeMaps(windows, w, h, maps, mw, mh, t);

    const int32_t eighth = n / 8;
    const int32_t nA = CodeMapDiffCount(mapA, mw, mh, mw, f->bitCountTable, 0, 0, t, r);
    const int32_t nB = CodeMapDiffCount(mapB, mw, mh, mw, f->bitCountTable, 0, 0, t, r);
    // nA and nB count set code bits, at most 2 per cell. Maps with nearly none or nearly all bits
    // set cannot tell shifts apart: for n = 4096 the count must lie from 512 to 7680. Without
    // texture a level below searchDepth answers 0, 0.
    const bool textured = eighth <= nA && nA + eighth <= 2 * n && eighth <= nB && nB + eighth <= 2 * n;
    if (textured || depth >= f->searchDepth) {
        // The estimate from the coarser level is tried first, so that windows where every
        // shift counts the same (no texture, or nothing of the picture) keep it.
        auto count = [&](int32_t sx, int32_t sy) {
            // The XOR leaves old values in diff outside the overlap. The count is therefore cut by
            // the estimate plus margin r, not by the trial shift: this skips cells the trial may
            // not have written and uses the same cells for each shift, so the counts can be
            // compared.
            CodeMapXor(mapA, mapB, diff, mw, mh, sx, sy);
            return CodeMapDiffCount(diff, mw, mh, mw, f->bitCountTable, d0x, d0y, t, r);
        };
        // 8 * n lies above any possible count, as a cell has at most 2 differing bits, so the
        // first offer is taken.
        Best best{8 * n, d0x, d0y};
        best.Offer(count(d0x, d0y), d0x, d0y);
        for (int32_t j = -r; j <= r; ++j)
            for (int32_t i = -r; i <= r; ++i)
                if (i != 0 || j != 0) best.Offer(count(d0x + i, d0y + j), d0x + i, d0y + j);
        if (depth == 1 && (d0x != 0 || d0y != 0)) {
            // Around zero as well: a wrong coarse answer must not pull the finer levels away.
            Best nearZero{8 * n, 0, 0};
            for (int32_t j = -1; j <= 1; ++j)
                for (int32_t i = -1; i <= 1; ++i) nearZero.Offer(count(i, j), i, j);
            // On a tie the result around the coarse estimate stays.
            if (nearZero.count < best.count) best = nearZero;
        }
        const int32_t bx = best.x, by = best.y;
        *outX = bx;
        *outY = by;
    }
    f->scratchTop -= 4 * n;
}

}  // namespace

extern "C" {

int32_t QTZDVEP_FOCUS_Init(MMemMgr mgr, _tag_QTZD_FOCUS** focus, int32_t width, int32_t height) {
    if (!focus || width < 1 || height < 1) return 2;
    // Blocks of 256 pixels, rounded up, plus two extra nodes: a width of 4000 gives 16 + 2 = 18
    // columns. The sums are 64-bit so that sizes near the int32_t limit do not overflow.
    const int64_t cols = (int64_t(width) + 255) / 256 + 2, rows = (int64_t(height) + 255) / 256 + 2;
    const uint64_t bytes = 16u * uint64_t(cols) * uint64_t(rows) + kWindowsAndScratch;
    auto* f = static_cast<_tag_QTZD_FOCUS*>(MMemAlloc(mgr, sizeof(_tag_QTZD_FOCUS)));
    if (!f) return 4;
    MMemSet(f, 0, sizeof *f);
    f->bitCountTable = kBitCounts.v;
    f->blockSize = kBlock;
    f->halfCell = 128;
    f->halfCellMask = 127;
    f->cellShift = 8;
    f->fracBits = 12;
    f->gridCols = int32_t(cols);
    f->gridRows = int32_t(rows);
    *focus = f;
    // *focus is already set here, so after this failure, or that of the work area, the caller
    // holds a partly built object. Uninit can free it because the zeroed workArea is null.
    if (bytes > 0xFFFFFFFFu) return 4;
    f->workArea = static_cast<uint8_t*>(MMemAlloc(mgr, uint32_t(bytes)));
    if (!f->workArea) return 4;
    f->workSize = uint32_t(bytes);
    return 0;
}

// Needs the memory manager that was given to Init. The pointer comes by value, so the caller must
// drop its own copy.
int32_t QTZDVEP_FOCUS_Uninit(MMemMgr mgr, _tag_QTZD_FOCUS* focus) {
    if (!focus) return 0;
    if (focus->workArea) MMemFree(mgr, focus->workArea);
    MMemFree(mgr, focus);
    return 0;
}

// The window may lie partly or wholly outside the plane; pixels out there become 0. An unlisted
// format or a bad size returns with dst untouched.
void CopyLumaWindow(const uint8_t* plane, int32_t width, int32_t height, int32_t pitch, uint8_t* dst,
                    int32_t windowWidth, int32_t windowHeight, int32_t dstPitch, int32_t x, int32_t y,
                    uint32_t format) {
    int step;
    switch (format) {
        case 0x601: case 0x603: case 0x604: case 0x801: case 0x802: step = 1; break;
        // Here luma is every second byte, starting with the first: pixel 5 is read from byte 10.
        case 0x501: step = 2; break;
        default: return;
    }
    if (!plane || !dst || windowWidth < 1 || windowHeight < 1 || dstPitch < windowWidth) return;
    for (int32_t j = 0; j < windowHeight; ++j) {
        uint8_t* d = dst + size_t(j) * size_t(dstPitch);
        const int64_t py = int64_t(y) + j;
        if (py < 0 || py >= height) {
            // Clears the full pitch, so dst must hold dstPitch bytes for the last row too.
            std::memset(d, 0, size_t(dstPitch));
            continue;
        }
        const uint8_t* row = plane + size_t(py) * size_t(pitch);
        for (int32_t i = 0; i < windowWidth; ++i) {
            const int64_t px = int64_t(x) + i;
            d[i] = (px < 0 || px >= width) ? 0 : row[size_t(px) * size_t(step)];
        }
    }
}

void BuildGradientCodeMap(const uint8_t* window, int32_t width, int32_t height, int32_t pitch,
                          uint8_t* map, int32_t mapPitch) {
    if (!window || !map || width < 1 || height < 1) return;
    if (width < 3 || height < 3) {
        // No pixel has all four neighbours: no codes.
        for (int32_t y = 0; y < height; ++y) std::memset(map + size_t(y) * size_t(mapPitch), 0, size_t(width));
        return;
    }
    for (int32_t y = 1; y < height - 1; ++y) {
        const uint8_t* p = window + size_t(y) * size_t(pitch);
        uint8_t* m = map + size_t(y) * size_t(mapPitch);
        for (int32_t x = 1; x < width - 1; ++x) m[x] = GradientCode(p + x, pitch);
        // Side cells lack a neighbour and copy the code beside them. The top and bottom rows are
        // copied after the loop because they take finished rows, corners included.
        m[0] = m[1];
        m[width - 1] = m[width - 2];
    }
    std::memcpy(map, map + mapPitch, size_t(width));
    std::memcpy(map + size_t(height - 1) * size_t(mapPitch), map + size_t(height - 2) * size_t(mapPitch),
                size_t(width));
}

void BuildGradientCodeMapTiled(const uint8_t* window, int32_t width, int32_t height, int32_t pitch,
                               uint8_t* map, int32_t mapWidth, int32_t mapHeight, int32_t mapPitch,
                               int32_t tileMode) {
    if (!window || !map || width < 1 || height < 1 || mapWidth < 1 || mapHeight < 1) return;
    if (tileMode != 1 && tileMode != 2) return;
    // Tiles narrower or lower than 3 cells are skipped below and keep these zeros.
    for (int32_t y = 0; y < mapHeight; ++y) std::memset(map + size_t(y) * size_t(mapPitch), 0, size_t(mapWidth));
    const int32_t tw0 = mapWidth / 4, th0 = mapHeight / 4;
    const int32_t bw = width / 4, bh = height / 4;
    // Centres each tile in its window block when the map has half (mode 1) or a quarter (mode 2)
    // of the window's size. For a width of 256 the blocks are 64 wide: 32-cell tiles start at 16,
    // 16-cell tiles at 24.
    const int32_t ox = tileMode == 1 ? bw / 4 : 3 * bw / 8;
    const int32_t oy = tileMode == 1 ? bh / 4 : 3 * bh / 8;
    for (int32_t j = 0; j < 4; ++j) {
        const int32_t top = j * th0, th = j == 3 ? th0 + mapHeight % 4 : th0;
        for (int32_t i = 0; i < 4; ++i) {
            const int32_t left = i * tw0, tw = i == 3 ? tw0 + mapWidth % 4 : tw0;
            if (tw < 3 || th < 3) continue;
            for (int32_t y = 1; y <= th - 2; ++y) {
                uint8_t* m = map + size_t(top + y) * size_t(mapPitch) + size_t(left);
                const int32_t wy = j * bh + oy + y;
                for (int32_t x = 1; x <= tw - 2; ++x)
                    m[x] = GradientCodeClamped(window, width, height, pitch, i * bw + ox + x - 1, wy);
                m[0] = m[1];
                m[tw - 1] = m[tw - 2];
            }
        }
        if (th < 3) continue;
        std::memcpy(map + size_t(top) * size_t(mapPitch), map + size_t(top + 1) * size_t(mapPitch),
                    size_t(mapWidth));
        std::memcpy(map + size_t(top + th - 1) * size_t(mapPitch), map + size_t(top + th - 2) * size_t(mapPitch),
                    size_t(mapWidth));
    }
}

// Both maps get the same layout, so equal cells stand for equal window places. Any mode other than
// 0, 1 or 2 leaves the maps untouched.
void BuildGradientCodeMaps(uint8_t* const windows[2], int32_t width, int32_t height, uint8_t* maps[2],
                           int32_t mapWidth, int32_t mapHeight, int32_t tileMode) {
    if (!windows || !maps) return;
    for (int k = 0; k < 2; ++k) {
        if (tileMode == 1 || tileMode == 2)
            BuildGradientCodeMapTiled(windows[k], width, height, width, maps[k], mapWidth, mapHeight, mapWidth,
                                      tileMode);
        else if (tileMode == 0)
            BuildGradientCodeMap(windows[k], width, height, width, maps[k], mapWidth);
    }
}

void CodeMapXor(const uint8_t* mapA, const uint8_t* mapB, uint8_t* result, int32_t mapWidth,
                int32_t mapHeight, int32_t dx, int32_t dy) {
    if (!mapA || !mapB || !result) return;
    // Column x of mapA meets column x - dx of mapB: with dx = 3, column 10 is compared with column
    // 7. The bounds keep both inside the map, and a shift larger than the map writes nothing.
    const int64_t x0 = Max0(dx), x1 = int64_t(mapWidth) + Min0(dx);
    const int64_t y0 = Max0(dy), y1 = int64_t(mapHeight) + Min0(dy);
    for (int64_t y = y0; y < y1; ++y) {
        const size_t row = size_t(y) * size_t(mapWidth), rowB = size_t(y - dy) * size_t(mapWidth);
        for (int64_t x = x0; x < x1; ++x) result[row + size_t(x)] = mapA[row + size_t(x)] ^ mapB[rowB + size_t(x - dx)];
    }
}

int32_t CodeMapDiffCount(const uint8_t* map, int32_t mapWidth, int32_t mapHeight, int32_t pitch,
                         const uint8_t* bitCountTable, int32_t cx, int32_t cy, int32_t tileMode,
                         int32_t margin) {
    if (!map || !bitCountTable || mapWidth < 1 || mapHeight < 1) return 0;
    auto region = [&](int64_t left, int64_t top, int64_t w, int64_t h) {
        // The cut applies to each tile, not just to the map's edge, because cells on the two sides
        // of a tile border come from distant window places and a shift across it would compare
        // unrelated pixels.
        const int64_t x0 = left + margin + Max0(cx), x1 = left + w - margin + Min0(cx);
        const int64_t y0 = top + margin + Max0(cy), y1 = top + h - margin + Min0(cy);
        int64_t sum = 0;
        for (int64_t y = y0 < top ? top : y0; y < y1 && y < top + h; ++y) {
            const uint8_t* row = map + size_t(y) * size_t(pitch);
            for (int64_t x = x0 < left ? left : x0; x < x1 && x < left + w; ++x) sum += bitCountTable[row[x]];
        }
        return sum;
    };
    int64_t total = 0;
    if (tileMode == 1 || tileMode == 2) {
        // Leftover columns and rows are not counted: a map 66 wide has four tiles of 16, and its
        // last 2 columns are ignored.
        const int32_t tw = mapWidth / 4, th = mapHeight / 4;
        for (int32_t j = 0; j < 4; ++j)
            for (int32_t i = 0; i < 4; ++i) total += region(int64_t(i) * tw, int64_t(j) * th, tw, th);
    } else {
        total = region(0, 0, mapWidth, mapHeight);
    }
    return total > INT32_MAX ? INT32_MAX : int32_t(total);
}

// Rows must be packed at width bytes, and the bytes behind each window are overwritten by the
// halved copies. Returns 2 on bad arguments without writing dx or dy. A return of 0 does not prove
// that a shift was measured, since windows without texture give 0 as well.
int32_t EdgeOffsetSearch(_tag_QTZD_FOCUS* focus, uint8_t* windows[2], int32_t width, int32_t height,
                         int32_t depth, int32_t* dx, int32_t* dy) {
    if (!focus || !windows || !windows[0] || !windows[1] || !dx || !dy || !focus->workArea ||
        !focus->bitCountTable || width < 1 || height < 1 || depth < 0)
        return 2;
    SearchLevel(focus, windows[0], windows[1], width, height, depth, dx, dy);
    return 0;
}

}  // extern "C"
