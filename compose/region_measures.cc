// Measures of labelled regions (centroid, similarity, growth radius, largest area, outer
// contour), the in-place relabelling of a label map and the copy of a region between
// labelling objects.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "compose/compose.h"
#include "compose/region_internal.h"
#include "compose/region_pass.h"

using namespace tz_compose;

namespace {

bool ValidIndex(const TRegionLabel* label, int32_t index) {
    return index >= 0 && index < LiveCount(label);
}

int32_t FindRoot(TRegion* regions, int32_t e) {
    int32_t root = e;
    while (regions[root].index < 0) root = ~regions[root].index;
    // Shorten the path so that long merge chains stay cheap.
    while (regions[e].index < 0 && ~regions[e].index != root) {
        const int32_t up = ~regions[e].index;
        regions[e].index = ~root;
        e = up;
    }
    return root;
}

void AddPixel(TRegion& r, int32_t x, int32_t y) {
    ++r.area;
    r.left = std::min(r.left, x);
    r.right = std::max(r.right, x);
    r.top = std::min(r.top, y);
    r.bottom = std::max(r.bottom, y);
}

// Intersection of a region's box with the window; false when empty.
bool BoxInWindow(const TRegionLabel* label, const TRegion& r, int32_t* left, int32_t* top,
                 int32_t* right, int32_t* bottom) {
    *left = std::max(r.left, 0);
    *top = std::max(r.top, 0);
    *right = std::min(r.right, label->width - 1);
    *bottom = std::min(r.bottom, label->height - 1);
    return *left <= *right && *top <= *bottom;
}

}  // namespace

extern "C" {

int32_t QTZDTRegionLabel_RegionLabel_Self(MMemMgr mgr, TRegionLabel* label, int32_t connectivity) {
    if (!RegionLabelShapeOk(label)) return -1;
    const int32_t maxCount = label->maxCount;
    // Scratch for the whole table before anything changes: roots and new numbers.
    Scratch scratch(mgr, nullptr, uint64_t(maxCount) * 2 * sizeof(int32_t));
    if (!scratch.ok()) return -1;
    int32_t* rootOf = scratch.as<int32_t>();
    int32_t* newNumber = rootOf + maxCount;

    const bool eight = connectivity == 8;
    const int32_t w = label->width, h = label->height;
    uint16_t* lm = label->labelMap;
    TRegion* regions = label->regions;
    int32_t count = 0;
    for (int32_t y = 0; y < h; ++y) {
        uint16_t* row = lm + size_t(y) * size_t(w);
        const uint16_t* above = y > 0 ? row - w : nullptr;
        for (int32_t x = 0; x < w; ++x) {
            if (row[x] == 0) continue;
            int32_t roots[4];
            int32_t n = 0;
            auto note = [&](uint16_t p) {
                if (p == 0) return;
                const int32_t r = FindRoot(regions, p - 1);
                for (int32_t i = 0; i < n; ++i)
                    if (roots[i] == r) return;
                roots[n++] = r;
            };
            if (x > 0) note(row[x - 1]);
            if (above) {
                note(above[x]);
                if (eight && x > 0) note(above[x - 1]);
                if (eight && x + 1 < w) note(above[x + 1]);
            }
            if (n == 0) {
                if (count >= maxCount) {
                    // Full table: the pixel belongs to no region.
                    row[x] = 0;
                    continue;
                }
                TRegion& r = regions[count];
                r.area = 1;
                r.index = count;
                r.left = r.right = x;
                r.top = r.bottom = y;
                r.centroidValid = 0;
                row[x] = uint16_t(++count);
                continue;
            }
            const int32_t survivor = *std::min_element(roots, roots + n);
            TRegion& s = regions[survivor];
            for (int32_t i = 0; i < n; ++i) {
                if (roots[i] == survivor) continue;
                TRegion& o = regions[roots[i]];
                s.area += o.area;
                s.left = std::min(s.left, o.left);
                s.top = std::min(s.top, o.top);
                s.right = std::max(s.right, o.right);
                s.bottom = std::max(s.bottom, o.bottom);
                o.index = ~survivor;
            }
            AddPixel(s, x, y);
            row[x] = uint16_t(survivor + 1);
        }
    }

    for (int32_t e = 0; e < count; ++e) rootOf[e] = FindRoot(regions, e);
    int32_t live = 0;
    for (int32_t e = 0; e < count; ++e) {
        if (rootOf[e] != e) continue;
        newNumber[e] = live + 1;
        if (live != e) regions[live] = regions[e];
        regions[live].index = live;
        ++live;
    }
    const size_t pixels = size_t(w) * size_t(h);
    for (size_t i = 0; i < pixels; ++i)
        if (lm[i] != 0) lm[i] = uint16_t(newNumber[rootOf[lm[i] - 1]]);
    label->count = live;
    return live;
}

int32_t QTZDCopyRegion(TRegionLabel* dst, const TRegionLabel* src, int32_t srcIndex, int32_t dx,
                       int32_t dy) {
    if (!RegionLabelUsable(dst) || !ValidIndex(src, srcIndex)) return 2;
    // A failed labelling (-1) leaves an empty table to append to.
    const int32_t base = std::max(dst->count, 0);
    if (base >= dst->maxCount) return 9;
    const TRegion& from = src->regions[srcIndex];
    int32_t sl, st, sr, sb;
    if (!BoxInWindow(src, from, &sl, &st, &sr, &sb)) return 2;
    // Destination box: the moved source box, clipped on every edge of both axes.
    const int64_t left = std::max<int64_t>(int64_t(sl) + dx, 0);
    const int64_t top = std::max<int64_t>(int64_t(st) + dy, 0);
    const int64_t right = std::min<int64_t>(int64_t(sr) + dx, dst->width - 1);
    const int64_t bottom = std::min<int64_t>(int64_t(sb) + dy, dst->height - 1);
    if (right < left || bottom < top) return 2;

    const int32_t number = base + 1;
    const uint16_t own = uint16_t(srcIndex + 1);
    int32_t area = 0;
    for (int64_t y = top; y <= bottom; ++y) {
        const uint16_t* in = src->labelMap + size_t(y - dy) * size_t(src->width);
        uint16_t* out = dst->labelMap + size_t(y) * size_t(dst->width);
        for (int64_t x = left; x <= right; ++x) {
            if (in[x - dx] != own) continue;
            out[x] = uint16_t(number);
            ++area;
        }
    }
    TRegion& to = dst->regions[base];
    to = from;
    to.area = area;  // the pixels actually copied
    to.index = base;
    to.left = int32_t(left);
    to.top = int32_t(top);
    to.right = int32_t(right);
    to.bottom = int32_t(bottom);
    to.centroidValid = 0;
    dst->count = number;
    return 0;
}

void QTZDRegionCentroid(TRegionLabel* label, int32_t index) {
    if (!ValidIndex(label, index)) return;
    TRegion& r = label->regions[index];
    r.centroidValid = 0;
    int32_t left, top, right, bottom;
    if (!BoxInWindow(label, r, &left, &top, &right, &bottom)) return;
    const uint16_t own = uint16_t(index + 1);
    int64_t sx = 0, sy = 0, n = 0;
    for (int32_t y = top; y <= bottom; ++y) {
        const uint16_t* row = label->labelMap + size_t(y) * size_t(label->width);
        for (int32_t x = left; x <= right; ++x) {
            if (row[x] != own) continue;
            sx += x;
            sy += y;
            ++n;
        }
    }
    if (n == 0) return;
    r.centroidX = int32_t(sx / n);
    r.centroidY = int32_t(sy / n);
    r.centroidValid = 1;
}

int32_t QTZDIsRegionSimilar(TRegionLabel* a, int32_t indexA, TRegionLabel* b, int32_t indexB,
                            int32_t* similar) {
    if (!similar || !ValidIndex(a, indexA) || !ValidIndex(b, indexB)) return 2;
    TRegion& ra = a->regions[indexA];
    TRegion& rb = b->regions[indexB];
    if (!ra.centroidValid) QTZDRegionCentroid(a, indexA);
    if (!rb.centroidValid) QTZDRegionCentroid(b, indexB);
    *similar = ra.centroidValid && rb.centroidValid &&
               std::llabs(int64_t(ra.area) - rb.area) < 40 &&
               std::llabs(int64_t(ra.centroidX) - rb.centroidX) < 20 &&
               std::llabs(int64_t(ra.centroidY) - rb.centroidY) < 20;
    return 0;
}

void QTZDGetMaxRegionGrowRadius(TRegionLabel* label, int32_t index, const int32_t* points,
                                int32_t pointCount, int32_t maxRadius, int32_t gate) {
    if (!ValidIndex(label, index)) return;
    TRegion& r = label->regions[index];
    if (maxRadius < 1) {
        r.growRadius = 1;
        return;
    }
    static const int32_t kDir[8][2] = {{1, 0},  {1, 1},   {0, 1},  {-1, 1},
                                       {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    const int32_t w = label->width, h = label->height, count = label->count;
    const uint32_t own = uint32_t(index) + 1;
    if (!points) pointCount = 0;
    // The search stops at the smallest radius at which any point, in any direction, meets
    // another region below the gate; only that radius matters. Each (point, direction)
    // is walked over the radii that keep it inside the window.
    auto inside = [](int64_t p, int32_t d, int32_t size, int64_t* lo, int64_t* hi) {
        if (d == 0) return p >= 0 && p < size;
        *lo = std::max(*lo, d > 0 ? -p : p - (size - 1));
        *hi = std::min(*hi, d > 0 ? size - 1 - p : p);
        return true;
    };
    int64_t best = int64_t(maxRadius) + 1;  // first blocking radius found so far
    for (int32_t i = 0; i < pointCount; ++i) {
        const int64_t px = points[2 * i], py = points[2 * i + 1];
        for (const auto& d : kDir) {
            int64_t lo = 1, hi = best - 1;
            if (!inside(px, d[0], w, &lo, &hi) || !inside(py, d[1], h, &lo, &hi)) continue;
            for (int64_t k = lo; k <= hi; ++k) {
                const int64_t qx = px + k * d[0], qy = py + k * d[1];
                const uint32_t n = label->labelMap[size_t(qy) * size_t(w) + size_t(qx)];
                if (n == 0 || n == own || n > uint32_t(count)) continue;
                if (label->regions[n - 1].gateValue < gate) {
                    best = k;
                    break;
                }
            }
        }
    }
    // Nothing met within maxRadius gives maxRadius + 1.
    r.growRadius = int32_t(std::min<int64_t>(std::min<int64_t>(best, maxRadius) + 1, INT32_MAX));
}

int32_t QTZDGetMaxRegionArea(TRegionLabel label) {
    if (!label.regions || label.count < 1) return 0;
    const int32_t n = std::min(label.count, std::max(label.maxCount, 0));
    int32_t best = 0;
    for (int32_t i = 0; i < n; ++i) best = std::max(best, label.regions[i].area);
    return best;
}

int32_t QTZDTRegionLabel_GetEdgePointList(const TRegionLabel* label, int32_t* points,
                                          int32_t capacity, int32_t regionNumber) {
    if (!points || capacity < 1 || !ValidIndex(label, regionNumber - 1)) return 0;
    const TRegion& r = label->regions[regionNumber - 1];
    int32_t left, top, right, bottom;
    if (!BoxInWindow(label, r, &left, &top, &right, &bottom)) return 0;
    const int32_t w = label->width, h = label->height;
    const uint16_t own = uint16_t(regionNumber);
    auto at = [&](int32_t x, int32_t y) {
        return x >= 0 && y >= 0 && x < w && y < h && label->labelMap[size_t(y) * size_t(w) + x] == own;
    };
    int32_t sx = -1, sy = -1;
    for (int32_t y = top; y <= bottom && sx < 0; ++y)
        for (int32_t x = left; x <= right; ++x)
            if (at(x, y)) {
                sx = x;
                sy = y;
                break;
            }
    if (sx < 0) return 0;
    int32_t n = 0;
    points[2 * n] = sx;
    points[2 * n + 1] = sy;
    ++n;
    if (n >= capacity) return n;
    static const int32_t kDir[8][2] = {{-1, 1}, {0, 1},  {1, 1},   {1, 0},
                                       {1, -1}, {0, -1}, {-1, -1}, {-1, 0}};
    int32_t cx = sx, cy = sy, start = 0;
    for (;;) {
        int32_t found = -1;
        for (int32_t t = 0; t < 8; ++t) {
            const int32_t d = (start + t) & 7;
            if (at(cx + kDir[d][0], cy + kDir[d][1])) {
                found = d;
                break;
            }
        }
        if (found < 0) return n;
        cx += kDir[found][0];
        cy += kDir[found][1];
        if (cx == sx && cy == sy) return n;
        points[2 * n] = cx;
        points[2 * n + 1] = cy;
        if (++n >= capacity) return n;
        start = (found + 6) & 7;
    }
}

}  // extern "C"
