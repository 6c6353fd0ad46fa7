// The frame-difference chain: a brightness-compensated colour difference map of two
// aligned analysis images, cleaned by two erosions and two dilations, labelled and kept
// only where the difference regions have a plausible size. Also the overlap and copy
// rectangles of two pictures under an offset.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "compose/compose.h"
#include "compose/diffmap_internal.h"
#include "compose/region_internal.h"

using namespace tz_compose;

namespace {

constexpr uint32_t kLumaLow = 16, kLumaHigh = 244;
constexpr uint32_t kCompensationWindow = 24;
constexpr int32_t kChromaLimit = 5;
constexpr uint8_t kChainLumaThreshold = 15;

bool InRange(uint32_t v) { return v >= kLumaLow && v <= kLumaHigh; }

// Sum of the in-map 4-neighbours of (x, y) and their number.
inline void NeighbourSum(const uint8_t* map, int32_t pitch, int32_t w, int32_t h, int32_t x,
                         int32_t y, uint32_t* sum, uint32_t* k) {
    const uint8_t* p = map + int64_t(y) * pitch + x;
    uint32_t s = 0, n = 0;
    if (x > 0) s += p[-1], ++n;
    if (x + 1 < w) s += p[1], ++n;
    if (y > 0) s += p[-pitch], ++n;
    if (y + 1 < h) s += p[pitch], ++n;
    *sum = s;
    *k = n;
}

bool MapUsable(const uint8_t* map, int32_t pitch, int32_t w, int32_t h) {
    return map && w >= 1 && h >= 1 && pitch >= w;
}

}  // namespace

extern "C" {

int32_t CalOverlap(__tag_rect* rectA, __tag_rect* rectB, int32_t width, int32_t height,
                   const int32_t* offset) {
    if (!rectA || !rectB || !offset) return 2;
    const int64_t dx = offset[0], dy = offset[1], W = width, H = height;
    if (dx > W || dx < -W || dy > H || dy < -H) return 2;
    if (dx <= 0) {
        rectA->left = 0, rectA->right = int32_t(W + dx);
        rectB->left = int32_t(-dx), rectB->right = int32_t(W);
    } else {
        rectA->left = int32_t(dx), rectA->right = int32_t(W);
        rectB->left = 0, rectB->right = int32_t(W - dx);
    }
    if (dy <= 0) {
        rectA->top = 0, rectA->bottom = int32_t(H + dy);
        rectB->top = int32_t(-dy), rectB->bottom = int32_t(H);
    } else {
        rectA->top = int32_t(dy), rectA->bottom = int32_t(H);
        rectB->top = 0, rectB->bottom = int32_t(H - dy);
    }
    return 0;
}

int32_t CalColorDiffMapBW_2threshold_OJB(const __tag_KETH_OFFSCREEN* a,
                                         const __tag_KETH_OFFSCREEN* b, uint8_t* map,
                                         int32_t mapPitch, const __tag_rect* rectA,
                                         const __tag_rect* rectB, uint8_t lumaThreshold) {
    if (!b || !MapUsable(map, mapPitch, b->width, b->height)) return 0;
    std::memset(map, 0, size_t(b->height) * size_t(mapPitch));
    ColourView va, vb;
    if (!a || a->format != b->format || !MakeColourView(a, &va) || !MakeColourView(b, &vb) ||
        !RectInside(rectA, a->width, a->height) || !RectInside(rectB, b->width, b->height) ||
        !SameSize(rectA, rectB))
        return 0;
    const int32_t ow = rectA->right - rectA->left, oh = rectA->bottom - rectA->top;
    const int32_t ax = rectA->left, ay = rectA->top, bx = rectB->left, by = rectB->top;

    uint64_t sumA = 0, sumB = 0, n = 0;
    for (int32_t y = 0; y < oh; ++y)
        for (int32_t x = 0; x < ow; ++x) {
            const uint32_t la = va.Y(ax + x, ay + y), lb = vb.Y(bx + x, by + y);
            if (InRange(la) && InRange(lb) &&
                uint32_t(std::abs(int32_t(la) - int32_t(lb))) <= kCompensationWindow) {
                sumA += la;
                sumB += lb;
                ++n;
            }
        }
    if (n == 0) return 0;
    // The darker picture is lifted by the mean difference of the comparable pairs.
    const int32_t offA = sumA > sumB ? 0 : int32_t((sumB - sumA) / n);
    const int32_t offB = sumA > sumB ? int32_t((sumA - sumB) / n) : 0;

    uint64_t keptA = 0, keptB = 0, kept = 0;
    for (int32_t y = 0; y < oh; ++y) {
        uint8_t* out = map + int64_t(by + y) * mapPitch + bx;
        for (int32_t x = 0; x < ow; ++x) {
            const int32_t la = va.Y(ax + x, ay + y), lb = vb.Y(bx + x, by + y);
            uint8_t a1, a2, b1, b2;
            va.C(ax + x, ay + y, &a1, &a2);
            vb.C(bx + x, by + y, &b1, &b2);
            const bool differs = std::abs((la + offA) - (lb + offB)) > lumaThreshold ||
                                 std::abs(int32_t(a1) - int32_t(b1)) > kChromaLimit ||
                                 std::abs(int32_t(a2) - int32_t(b2)) > kChromaLimit;
            out[x] = differs ? 255 : 0;
            if (!differs && InRange(uint32_t(la)) && InRange(uint32_t(lb))) {
                keptA += uint32_t(la);
                keptB += uint32_t(lb);
                ++kept;
            }
        }
    }
    if (kept <= 100) return 0;
    return int32_t(keptA / kept) - int32_t(keptB / kept);
}

int32_t CalColorDiffMapBW_Pt_2threshold_OJB(const __tag_KETH_OFFSCREEN* a,
                                            const __tag_KETH_OFFSCREEN* b, uint8_t* map,
                                            int32_t mapPitch, int32_t dx, int32_t dy,
                                            uint8_t lumaThreshold) {
    __tag_rect ra{0, 0, 0, 0}, rb{0, 0, 0, 0};
    const int32_t offset[2] = {dx, dy};
    // An offset beyond the picture leaves no overlap: the map is cleared and nothing marked.
    if (!a || CalOverlap(&ra, &rb, a->width, a->height, offset) != 0) ra = rb = __tag_rect{0, 0, 0, 0};
    return CalColorDiffMapBW_2threshold_OJB(a, b, map, mapPitch, &ra, &rb, lumaThreshold);
}

void Erode_OJB(uint8_t* map, int32_t pitch, int32_t width, int32_t height) {
    if (!MapUsable(map, pitch, width, height)) return;
    // Pixels to clear are marked 254 (still set for their neighbours): with k neighbours
    // in the map, all set gives a sum of at least 254 k.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t& p = map[int64_t(y) * pitch + x];
            if (p != 255) continue;
            uint32_t sum, k;
            NeighbourSum(map, pitch, width, height, x, y, &sum, &k);
            if (k > 0 && sum + 1 <= 254 * k) p = 254;
        }
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = map + int64_t(y) * pitch;
        for (int32_t x = 0; x < width; ++x)
            if (row[x] == 254) row[x] = 0;
    }
}

void Dilate_OJB(uint8_t* map, int32_t pitch, int32_t width, int32_t height) {
    if (!MapUsable(map, pitch, width, height)) return;
    // Pixels to set are marked 1 (still clear for their neighbours): with k neighbours in
    // the map, none set gives a sum of at most k.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t& p = map[int64_t(y) * pitch + x];
            if (p != 0) continue;
            uint32_t sum, k;
            NeighbourSum(map, pitch, width, height, x, y, &sum, &k);
            if (sum > k) p = 1;
        }
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = map + int64_t(y) * pitch;
        for (int32_t x = 0; x < width; ++x)
            if (row[x] != 0) row[x] = 255;
    }
}

int32_t QTZDGetFrameDiffMap_Optimized(MMemMgr mgr, _tag_QTZD_MEMBLOCK* pool, TRegionLabel* label,
                                      const __tag_KETH_OFFSCREEN* a, const __tag_KETH_OFFSCREEN* b,
                                      uint8_t* map, const int32_t* offset) {
    if (!b || !offset || !MapUsable(map, b->width, b->width, b->height)) return 0;
    const int32_t w = b->width, h = b->height;
    const int32_t result =
        CalColorDiffMapBW_Pt_2threshold_OJB(a, b, map, w, offset[0], offset[1], kChainLumaThreshold);
    Erode_OJB(map, w, w, h);
    Erode_OJB(map, w, w, h);
    Dilate_OJB(map, w, w, h);
    Dilate_OJB(map, w, w, h);

    // The labelling must cover the whole map; when it cannot run, or its scratch is
    // refused, the cleaned map is kept as it is.
    if (!RegionLabelShapeOk(label) || label->x0 != 0 || label->y0 != 0 || label->width != w ||
        label->height != h || label->pitch != w)
        return result;
    if (QTZDTRegionLabel_RegionLabel(mgr, pool, label, map, 8, 255, 1) < 0) return result;
    const size_t n = size_t(w) * size_t(h);
    const uint16_t* lm = label->labelMap;
    // Labelled pixels become 254, so that those the labelling had no label for (still 255)
    // can be kept after the filter.
    for (size_t i = 0; i < n; ++i)
        if (map[i] == 255 && lm[i] != 0) map[i] = 254;
    if (QTZDSD_Filter_Size(mgr, pool, label, w * h, 50, 5, std::max(w, h), 1) < 0) {
        for (size_t i = 0; i < n; ++i)
            if (map[i] == 254) map[i] = 255;
        return result;
    }
    for (size_t i = 0; i < n; ++i) map[i] = (lm[i] != 0 || map[i] == 255) ? 255 : 0;
    return result;
}

int32_t QTZDGetCopyRect(__tag_rect* rectA, int32_t width, int32_t height, __tag_rect* rectB,
                        const int32_t* offset, int32_t marginX, int32_t marginY) {
    if (!rectA || !rectB || !offset) return -1;
    const int64_t W = width, H = height;
    int64_t al = std::max<int64_t>(int64_t(rectA->left) - marginX, 0);
    int64_t at = std::max<int64_t>(int64_t(rectA->top) - marginY, 0);
    int64_t ar = std::min<int64_t>(int64_t(rectA->right) + marginX, W);
    int64_t ab = std::min<int64_t>(int64_t(rectA->bottom) + marginY, H);
    rectA->left = int32_t(al), rectA->top = int32_t(at), rectA->right = int32_t(ar),
    rectA->bottom = int32_t(ab);
    int64_t bl = al - offset[0], bt = at - offset[1], br = ar - offset[0], bb = ab - offset[1];
    auto store = [&](__tag_rect* r, int64_t l, int64_t t, int64_t rr, int64_t b) {
        // Values stay within the picture or the moved rectangle; keep them in 32 bits.
        auto c = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        r->left = c(l), r->top = c(t), r->right = c(rr), r->bottom = c(b);
    };
    store(rectB, bl, bt, br, bb);
    if (br < 2) return -1;
    if (bl >= W - 2) return -2;
    if (bb < 2) return -4;
    if (bt >= H - 2) return -3;
    if (bl < 0) bl = 0, al = ar - br;
    if (bt < 0) bt = 0, at = ab - bb;
    if (br >= W) br = W, ar = al - bl + W;
    if (bb >= H) bb = H, ab = at - bt + H;
    store(rectA, al, at, ar, ab);
    store(rectB, bl, bt, br, bb);
    return 0;
}

}  // extern "C"
