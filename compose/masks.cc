// Mask primitives over 8-bit analysis maps: the region grower, operations on one
// labelled region, counting, combining, clipping and the bounding box of a mask.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>

#include "compose/compose.h"
#include "compose/region_pass.h"
#include "engine/engine.h"
#include "platform/platform.h"

namespace tz_compose {

// Grows, measures and edits regions and masks held as byte maps. Scratch lends working memory from
// the heap or a caller's arena and returns it on destruction, and RegionPass hands out label
// values for successive growths over one label map. QTZD_SegRegionGrowLabel floods a region and
// reports an inclusive bounding box, which the functions taking a label and x0 to y1 then scan to
// recolour, count or release that region. Functions taking a rect read it as half-open at right
// and bottom; several leave the clipping to the caller.
Scratch::Scratch(MMemMgr mm, _tag_QTZD_MEMBLOCK* block, uint64_t bytes) : mm_(mm), block_(block) {
    // A size of 0 takes nothing, which lets a caller declare a holder that one of its paths does
    // not need.
    if (bytes == 0 || bytes > UINT32_MAX) return;
    if (block != nullptr) {
        if (block->arenaBase == nullptr) return;
        const uint64_t used = block->arenaUsed;
        const uintptr_t at = reinterpret_cast<uintptr_t>(block->arenaBase) + used;
        // Bytes needed to reach the next multiple of 8: an address ending in 5 needs 3. The outer
        // mask turns 8 into 0 when the address is already aligned.
        const uint64_t pad = (8u - (at & 7u)) & 7u;
        const uint64_t take = pad + bytes;
        // Summed in 64 bits, so it cannot wrap; passing this test also makes the 32-bit casts
        // below lossless.
        if (used + take > block->arenaSize) return;
        data_ = static_cast<uint8_t*>(block->arenaBase) + used + pad;
        taken_ = static_cast<uint32_t>(take);
        block->arenaUsed = static_cast<uint32_t>(used + take);
    } else {
        data_ = MMemAlloc(mm, static_cast<uint32_t>(bytes));
    }
}

Scratch::~Scratch() {
    if (data_ == nullptr) return;
    // Only the amount is handed back, so arena holders have to be destroyed in the reverse order
    // of their creation. Otherwise arenaUsed would drop into a block that is still in use.
    if (block_ != nullptr)
        block_->arenaUsed -= taken_;
    else
        MMemFree(mm_, data_);
}

// Clears width_ cells of each row and leaves padding beyond them alone. Labels start at 2 because
// 1 is kept for the merged old regions of Advance.
void RegionPass::Reset() {
    for (int32_t y = 0; y < height_; ++y)
        std::fill_n(labels_ + Index(0, y), static_cast<size_t>(width_), uint8_t{0});
    next_ = 2;
}

// Moves to an unused label. After 255 the labels from 2 up are folded into 1: those cells stay
// non-zero, so the grower still skips them, while 2 to 255 become free again. From then on the
// older regions cannot be told apart.
void RegionPass::Advance() {
    if (next_ < 255) {
        ++next_;
        return;
    }
    for (int32_t y = 0; y < height_; ++y) {
        uint8_t* row = labels_ + Index(0, y);
        for (int32_t x = 0; x < width_; ++x)
            if (row[x] >= 2) row[x] = 1;
    }
    next_ = 2;
}

// A rect outside the map comes back with left >= right or top >= bottom, which a loop using <
// treats as empty.
__tag_rect RegionPass::Clip(const __tag_rect& r) const {
    return __tag_rect{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width_),
                      std::min(r.bottom, height_)};
}

namespace {

constexpr int32_t kMaxSide = 32767; // the queues hold signed 16-bit coordinates

bool Passes(uint8_t v, int32_t threshold, int32_t mode) {
    switch (mode) {
        case 0: return v >= threshold;
        case 1: return v <= threshold;
        case 2: return v == threshold;
        default: return false;
    }
}

// Clips a rect [left, right) x [top, bottom) to a map of w x h.
void ClipRect(int32_t w, int32_t h, const __tag_rect& r, int32_t* x0, int32_t* y0, int32_t* x1,
              int32_t* y1) {
    *x0 = std::max(r.left, 0);
    *y0 = std::max(r.top, 0);
    *x1 = std::min(r.right, w);
    *y1 = std::min(r.bottom, h);
}

// Clears rows [y0, y1) x columns [x0, x1) of a map of w x h (pitch w), every bound clamped.
void ClearBlock(uint8_t* mask, int32_t w, int32_t h, int64_t x0, int64_t y0, int64_t x1,
                int64_t y1) {
    // The bounds are 64-bit so that callers can add a margin to a 32-bit edge without overflow;
    // clamping then brings them into the map.
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, w);
    y1 = std::min<int64_t>(y1, h);
    if (x0 >= x1 || y0 >= y1) return;
    for (int64_t y = y0; y < y1; ++y)
        std::fill(mask + y * w + x0, mask + y * w + x1, uint8_t{0});
}

bool MapSizeOk(int32_t w, int32_t h) { return w >= 1 && h >= 1; }

// Widened before multiplying, so large maps do not overflow an int. x and y must not be negative,
// as the cast would make them huge.
size_t At(int32_t x, int32_t y, int32_t pitch) {
    return static_cast<size_t>(y) * static_cast<size_t>(pitch) + static_cast<size_t>(x);
}

}  // namespace
}  // namespace tz_compose

using tz_compose::At;
using tz_compose::Scratch;

extern "C" {

// Breadth-first flood from the seed over cells that are unlabelled and pass the threshold test.
// The seed itself is labelled without being tested. map and labels share one pitch, and regions
// already labelled act as walls. Label 0 is refused because cells marked with it would still look
// free and be queued again.
int32_t QTZD_SegRegionGrowLabel(MMemMgr mm, _tag_QTZD_MEMBLOCK* block, const uint8_t* map,
                                int32_t width, int32_t height, int32_t pitch, uint8_t* labels,
                                uint8_t label, int32_t seedX, int32_t seedY,
                                int32_t connectivity, int32_t threshold, int32_t* minX,
                                int32_t* maxX, int32_t* minY, int32_t* maxY, int32_t mode,
                                int32_t* count) {
    if (map == nullptr || labels == nullptr || (connectivity != 4 && connectivity != 8) ||
        label == 0 || width < 1 || height < 1 || width > tz_compose::kMaxSide ||
        height > tz_compose::kMaxSide || pitch < width || seedX < 0 || seedX >= width ||
        seedY < 0 || seedY >= height) {
        // Rejected arguments zero the count but leave the four box outputs as they were.
        if (count != nullptr) *count = 0;
        return 2;
    }

    // A cell is labelled when it is queued and so enters at most once, which makes width * height
    // places enough. A 100 x 50 map gets 5002 entries, and the arena block holding both 16-bit
    // queues takes 20008 bytes.
    const uint64_t entries = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) + 2;
    int16_t* qx = nullptr;
    int16_t* qy = nullptr;
    // The arena lends both queues as one block; the heap gives two.
    Scratch both(mm, block, block != nullptr ? entries * 4 : 0);
    Scratch xs(mm, nullptr, block == nullptr ? entries * 2 : 0);
    // The second heap queue is requested after the first has succeeded, and the destructors return
    // whatever was obtained on the early exits.
    Scratch ys(mm, nullptr, block == nullptr && xs.ok() ? entries * 2 : 0);
    if (block != nullptr) {
        if (!both.ok()) return 4;
        qx = both.as<int16_t>();
        qy = qx + entries;
    } else {
        if (!xs.ok() || !ys.ok()) return 4;
        qx = xs.as<int16_t>();
        qy = ys.as<int16_t>();
    }

    // The first four offsets are the edge neighbours and the last four the diagonals, so a
    // connectivity of 4 simply stops halfway through the tables.
    static const int kDx[8] = {-1, 0, 1, 0, -1, 1, -1, 1};
    static const int kDy[8] = {0, 1, 0, -1, -1, -1, 1, 1};

    labels[At(seedX, seedY, pitch)] = label;
    int32_t x0 = seedX, x1 = seedX, y0 = seedY, y1 = seedY;
    size_t head = 0, tail = 0;
    qx[tail] = static_cast<int16_t>(seedX);
    qy[tail] = static_cast<int16_t>(seedY);
    ++tail;
    // An unknown mode still labels the seed and reports its one-cell box, but grows no further and
    // gives a count of 0.
    const bool valid_mode = mode >= 0 && mode <= 2;
    while (head < tail) {
        const int32_t cx = qx[head];
        const int32_t cy = qy[head];
        ++head;
        if (!valid_mode) continue;
        for (int k = 0; k < connectivity; ++k) {
            const int32_t nx = cx + kDx[k];
            const int32_t ny = cy + kDy[k];
            if (nx < 0 || nx >= width || ny < 0 || ny >= height) continue;
            const size_t i = At(nx, ny, pitch);
            if (labels[i] != 0 || !tz_compose::Passes(map[i], threshold, mode)) continue;
            // Marked on entry to the queue, not on leaving it; otherwise several neighbours could
            // queue the same cell and overrun the queues.
            labels[i] = label;
            qx[tail] = static_cast<int16_t>(nx);
            qy[tail] = static_cast<int16_t>(ny);
            ++tail;
            x0 = std::min(x0, nx);
            x1 = std::max(x1, nx);
            y0 = std::min(y0, ny);
            y1 = std::max(y1, ny);
        }
    }
    if (minX != nullptr) *minX = x0;
    if (maxX != nullptr) *maxX = x1;
    if (minY != nullptr) *minY = y0;
    if (maxY != nullptr) *maxY = y1;
    // Each queued cell is taken out once, so head equals the size of the region, seed included.
    if (count != nullptr) *count = valid_mode ? static_cast<int32_t>(head) : 0;
    return 0;
}

// The bounds are inclusive, as the grower reports them, and are not clipped. Cells of other
// regions inside the box stay untouched, because the label is compared for each cell.
int32_t QTZD_SetRegionGrowLabel(uint8_t* map, int32_t pitch, uint8_t value, const uint8_t* labels,
                                uint8_t label, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    if (map == nullptr || labels == nullptr) return 0;
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x)
            if (labels[At(x, y, pitch)] == label) map[At(x, y, pitch)] = value;
    return 0;
}

int32_t QTZD_RegionToZero(uint8_t* map, int32_t pitch, const uint8_t* labels, uint8_t label,
                          int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    return QTZD_SetRegionGrowLabel(map, pitch, 0, labels, label, x0, x1, y0, y1);
}

// Counts the cells of the region where map is not 255, so 0 means that the region lies wholly on
// full cells. A null map or label map gives 0 as well.
int32_t QTZD_RegionInMask(const uint8_t* map, int32_t pitch, const uint8_t* labels, uint8_t label,
                          int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    if (map == nullptr || labels == nullptr) return 0;
    int32_t n = 0;
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x)
            if (labels[At(x, y, pitch)] == label && map[At(x, y, pitch)] != 255) ++n;
    return n;
}

// Cells set back to 0 are free for the grower, so a later seed can take them again.
int32_t QTZD_SetRegionGrowLabelTag(uint8_t* labels, int32_t pitch, uint8_t label, int32_t x0,
                                   int32_t x1, int32_t y0, int32_t y1) {
    if (labels == nullptr) return 0;
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x)
            if (labels[At(x, y, pitch)] == label) labels[At(x, y, pitch)] = 0;
    return 0;
}

// Counts the cells equal to value and changes nothing; the rect has to lie inside the map.
int32_t QTZD_AndMask(const __tag_rect* rect, const uint8_t* map, int32_t pitch, uint8_t value) {
    if (rect == nullptr || map == nullptr) return 0;
    int32_t n = 0;
    for (int32_t y = rect->top; y < rect->bottom; ++y)
        for (int32_t x = rect->left; x < rect->right; ++x)
            if (map[At(x, y, pitch)] == value) ++n;
    return n;
}

// The two maps are not interchangeable: b has to equal value, while a just has to be non-zero.
int32_t QTZD_MaskAndMask(const __tag_rect* rect, const uint8_t* a, const uint8_t* b, int32_t pitch,
                         uint8_t value) {
    if (rect == nullptr || a == nullptr || b == nullptr) return 0;
    int32_t n = 0;
    for (int32_t y = rect->top; y < rect->bottom; ++y)
        for (int32_t x = rect->left; x < rect->right; ++x)
            if (b[At(x, y, pitch)] == value && a[At(x, y, pitch)] != 0) ++n;
    return n;
}

int32_t QTZD_GetOriginalMask(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height) {
    if (dst == nullptr || src == nullptr || !tz_compose::MapSizeOk(width, height)) return 0;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Partial values are dropped, so 254 becomes 0. Each cell depends on its own source alone, so
    // dst and src may be the same buffer.
    for (size_t i = 0; i < n; ++i) dst[i] = src[i] == 255 ? 255 : 0;
    return 0;
}

// Adds to dst and never clears: cells whose tag differs keep what they had.
int32_t QTZD_TagOtherDiffExtend(uint8_t* dst, const uint8_t* tags, int32_t width, int32_t height,
                                uint8_t value) {
    if (dst == nullptr || tags == nullptr || !tz_compose::MapSizeOk(width, height)) return 0;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; ++i)
        if (tags[i] == value) dst[i] = 255;
    return 0;
}

// The tag 255 makes this a union with the full cells of src; a source value of 200 adds nothing.
int32_t QTZD_AddMask(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height) {
    return QTZD_TagOtherDiffExtend(dst, src, width, height, 255);
}

int32_t QTZD_SetCropOutsideZero(const __tag_rect* rect, uint8_t* mask, int32_t width,
                                int32_t height) {
    if (rect == nullptr || mask == nullptr || !tz_compose::MapSizeOk(width, height)) return 0;
    using tz_compose::ClearBlock;
    // Cut to the map first, so a rect reaching outside clears no row or column twice
    // and never one outside the map.
    int32_t l, t, r, b;
    tz_compose::ClipRect(width, height, *rect, &l, &t, &r, &b);
    // A rect beyond the map would leave right before left. Raising it makes the kept area empty,
    // so the strips below clear the whole map.
    r = std::max(r, l);
    b = std::max(b, t);
    ClearBlock(mask, width, height, 0, 0, width, t);
    // The side strips cover just the rows between t and b, as the strips above and below already
    // span the full width.
    ClearBlock(mask, width, height, 0, t, l, b);
    ClearBlock(mask, width, height, r, t, width, b);
    ClearBlock(mask, width, height, 0, b, width, height);
    return 0;
}

int32_t QTZD_SetOutZero(uint8_t* mask, int32_t width, int32_t height, const __tag_rect* rect,
                        int32_t margin) {
    if (mask == nullptr) return 2;
    if (rect == nullptr || !tz_compose::MapSizeOk(width, height)) return 0;
    using tz_compose::ClearBlock;
    const int64_t m = margin;
    const int64_t L = rect->left, T = rect->top, R = rect->right, B = rect->bottom;
    // The kept area is the rect shrunk by the margin. An edge within the margin of the map border
    // counts as touching it, and its strip is skipped: with a margin of 4, a top of 10 clears rows
    // 0 to 13 and a top of 3 clears none here.
    if (T > m) ClearBlock(mask, width, height, 0, 0, width, T + m);
    if (L > m) ClearBlock(mask, width, height, 0, T + m, L + m, B - m);
    if (R < width - m) ClearBlock(mask, width, height, R - m, T + m, width, B - m);
    if (B < height - m) ClearBlock(mask, width, height, 0, B - m, width, height);
    return 0;
}

// Stores the box of all cells of 128 or more in engine->maskRect. Right and bottom are inclusive,
// unlike those of the rect passed in: cells in columns 10 to 20 give left 10 and right 20.
int32_t QTZD_GetRectOfMask(_tag_QTZD_ENGINE* engine, const uint8_t* mask, int32_t width,
                           int32_t height, const __tag_rect* rect) {
    if (mask == nullptr || engine == nullptr || rect == nullptr) return 2;
    if (!tz_compose::MapSizeOk(width, height)) return 2;
    int32_t left, top, right, bottom;
    tz_compose::ClipRect(width, height, *rect, &left, &top, &right, &bottom);
    auto row_set = [&](int32_t y) {
        const uint8_t* row = mask + At(0, y, width);
        for (int32_t x = left; x < right; ++x)
            if (row[x] >= 128) return true;
        return false;
    };
    // In a rect that has rows, finding no set cell leaves t at bottom and b at top, so t > b and
    // the column scan is skipped.
    int32_t t = bottom;
    for (int32_t y = top; y < bottom; ++y)
        if (row_set(y)) {
            t = y;
            break;
        }
    int32_t b = top;
    for (int32_t y = bottom - 1; y >= top; --y)
        if (row_set(y)) {
            b = y;
            break;
        }
    // Starts inverted as well; each row is searched from both ends and can only widen the span.
    int32_t minX = right, maxX = left;
    if (t <= b) {
        for (int32_t y = t; y <= b; ++y) {
            const uint8_t* row = mask + At(0, y, width);
            int32_t first = right, last = left;
            for (int32_t x = left; x < right; ++x)
                if (row[x] >= 128) {
                    first = x;
                    break;
                }
            for (int32_t x = right - 1; x >= left; --x)
                if (row[x] >= 128) {
                    last = x;
                    break;
                }
            minX = std::min(minX, first);
            maxX = std::max(maxX, last);
        }
    }
    // Nothing found gives a zero-size rect at the map's centre, the same form that a single set
    // cell there would give.
    if (minX > maxX || t > b)
        engine->maskRect = __tag_rect{width / 2, height / 2, width / 2, height / 2};
    else
        engine->maskRect = __tag_rect{minX, t, maxX, b};
    return 0;
}

// Subtracts src from dst: any non-zero source cell, not just 255, clears its target.
int32_t QTZD_MaskCut(uint8_t* dst, const uint8_t* src, const __tag_rect* rect, int32_t pitch) {
    if (dst == nullptr || src == nullptr || rect == nullptr) return 0;
    for (int32_t y = rect->top; y < rect->bottom; ++y)
        for (int32_t x = rect->left; x < rect->right; ++x)
            if (src[At(x, y, pitch)] != 0) dst[At(x, y, pitch)] = 0;
    return 0;
}

// Clears the rects of everyone but person, including parts that overlap that person's own rect.
// faceRects needs personCount entries in map coordinates, and an index matching nobody, such as
// -1, clears them all.
int32_t QTZD_RemoveOtherFaceRectMask(_tag_QTZD_ENGINE* engine, const __tag_rect* faceRects,
                                     uint8_t* mask, int32_t pitch, int32_t person) {
    if (mask == nullptr) return 2;
    if (engine == nullptr || faceRects == nullptr || pitch < 1) return 0;
    // Columns are cut to the pitch and rows to the analysis height the engine's maps have.
    const int32_t rows = engine->smallHeight;
    for (int32_t i = 0; i < engine->personCount; ++i) {
        if (i == person) continue;
        const __tag_rect& r = faceRects[i];
        const int32_t x0 = std::max(r.left, 0), x1 = std::min(r.right, pitch);
        const int32_t y0 = std::max(r.top, 0), y1 = std::min(r.bottom, rows);
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) mask[At(x, y, pitch)] = 0;
    }
    return 0;
}

// Stamps each set source cell and its four edge neighbours with a mark derived from v. src and
// mask have to be separate buffers, or marks written ahead of the scan would be read as set cells.
int32_t QTZD_SetReplaceMask(uint8_t* mask, const uint8_t* src, int32_t pitch,
                            const __tag_rect* rect, uint8_t v) {
    if (mask == nullptr || src == nullptr || rect == nullptr || pitch < 1) return 0;
    const uint8_t mark = static_cast<uint8_t>(v + 128);
    auto touch = [&](int32_t x, int32_t y) {
        // Neighbours off the row or above the map are not there.
        if (x < 0 || x >= pitch || y < 0) return;
        // The same mark may land on a cell repeatedly without effect, but a different earlier
        // value turns it into 127. With v = 1 and then v = 2 in two calls, cells reached by both
        // go from 129 to 127, not to 130.
        uint8_t& m = mask[At(x, y, pitch)];
        if (m == 0)
            m = mark;
        else if (m != mark)
            m = 127;
    };
    for (int32_t y = rect->top; y < rect->bottom; ++y)
        for (int32_t x = rect->left; x < rect->right; ++x) {
            if (src[At(x, y, pitch)] == 0) continue;
            touch(x, y);
            touch(x - 1, y);
            touch(x + 1, y);
            touch(x, y - 1);
            touch(x, y + 1);
        }
    return 0;
}

}  // extern "C"
