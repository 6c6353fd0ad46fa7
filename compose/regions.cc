// Run-based connected-component labelling of one value of an 8-bit map, the size and
// shape filters, compaction and the merging of regions with close boxes.
#include <algorithm>
#include <cstring>

#include "compose/compose.h"
#include "compose/region_internal.h"
#include "compose/region_pass.h"
#include "engine/engine.h"

namespace tz_compose {

bool RegionLabelShapeOk(const TRegionLabel* label) {
    return label && label->regions && label->labelMap && label->width >= 1 &&
           label->width <= kMaxRegionSide && label->height >= 1 &&
           label->height <= kMaxRegionSide && label->maxCount >= 2 &&
           label->maxCount <= kMaxRegionCount;
}

bool RegionLabelUsable(const TRegionLabel* label) {
    return RegionLabelShapeOk(label) && label->count <= label->maxCount;
}

int32_t LiveCount(const TRegionLabel* label) {
    return RegionLabelUsable(label) && label->count > 0 ? label->count : 0;
}

namespace {

void WidenBox(TProvisionalLabel& p, int32_t left, int32_t right, int32_t y) {
    p.left = static_cast<int16_t>(std::min<int32_t>(p.left, left));
    p.right = static_cast<int16_t>(std::max<int32_t>(p.right, right));
    p.bottom = static_cast<int16_t>(y);
}

uint32_t RootOf(const TProvisionalLabel* labels, uint32_t l) {
    while (labels[l].link != 0) l = labels[l].link;
    return l;
}

int32_t RunLabelling(TRegionLabel* label, _tag_QTZD_MEMBLOCK* pool, const uint8_t* map,
                     uint8_t value, int32_t rewrite, MMemMgr mgr, bool fourConnected) {
    if (!RegionLabelShapeOk(label) || !map || label->x0 < 0 || label->y0 < 0 ||
        int64_t(label->pitch) < int64_t(label->x0) + label->width)
        return -1;
    const int32_t w = label->width, h = label->height, maxCount = label->maxCount;
    const uint64_t entriesBytes = uint64_t(maxCount) * sizeof(TProvisionalLabel);
    Scratch scratch(mgr, pool, entriesBytes + uint64_t(w) * sizeof(int32_t));
    if (!scratch.ok()) {
        label->count = -1;
        return -1;
    }
    TProvisionalLabel* labels = scratch.as<TProvisionalLabel>();
    int32_t* entries = reinterpret_cast<int32_t*>(scratch.as<uint8_t>() + entriesBytes);
    labels[0] = TProvisionalLabel{0, 0, 0, 0, 0, 0};
    uint16_t* lm = label->labelMap;
    std::memset(lm, 0, size_t(w) * size_t(h) * sizeof(uint16_t));

    uint32_t next = uint32_t(maxCount) - 1;  // next label to hand out; 0 = none left
    auto newLabel = [&](int32_t left, int32_t right, int32_t y) -> uint32_t {
        if (next == 0) return 0;
        const uint32_t l = next--;
        labels[l] = TProvisionalLabel{0, uint32_t(right - left + 1), int16_t(left), int16_t(right),
                                      int16_t(y), int16_t(y)};
        return l;
    };

    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = map + size_t(label->y0 + y) * size_t(label->pitch) + label->x0;
        uint16_t* out = lm + size_t(y) * size_t(w);
        const uint16_t* above = y > 0 ? out - w : nullptr;
        int32_t x = w - 1;
        while (x >= 0) {
            if (row[x] != value) {
                --x;
                continue;
            }
            const int32_t right = x;
            while (x >= 0 && row[x] == value) --x;
            const int32_t left = x + 1;
            const uint32_t len = uint32_t(right - left + 1);

            int32_t n = 0;
            if (above) {
                const int32_t from = fourConnected ? left : std::max(left - 1, 0);
                const int32_t to = fourConnected ? right : std::min(right + 1, w - 1);
                uint16_t prev = 0;
                for (int32_t i = from; i <= to; ++i) {
                    if (above[i] != 0 && prev == 0) entries[n++] = above[i];
                    prev = above[i];
                }
            }
            uint32_t l = 0;
            if (n == 0) {
                l = newLabel(left, right, y);
            } else {
                if (n == 1) {
                    l = uint32_t(entries[0]);
                } else {
                    uint32_t survivor = 0;
                    for (int32_t e = 0; e < n; ++e)
                        survivor = std::max(survivor, RootOf(labels, uint32_t(entries[e])));
                    for (int32_t e = 0; e < n; ++e) {
                        uint32_t p = uint32_t(entries[e]);
                        while (p != 0 && p < survivor) {
                            const uint32_t up = labels[p].link;
                            labels[p].link = survivor;
                            p = up;
                        }
                    }
                    l = survivor;
                }
                labels[l].area += len;
                WidenBox(labels[l], left, right, y);
            }
            if (l != 0)
                for (int32_t i = left; i <= right; ++i) out[i] = uint16_t(l);
        }
    }

    const int32_t count = QTZDAdjustIndexList(label, labels, int32_t(next) + 1);
    if (rewrite) QTZDReIndex(label, labels);
    return count;
}

// Moves the live regions to the front, renumbers the label map (labels 1..count only;
// others become 0) and sets count. remap holds count entries.
void Compact(TRegionLabel* label, int32_t* remap) {
    const int32_t count = label->count;
    std::memset(remap, 0, size_t(count) * sizeof(int32_t));
    int32_t k = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (label->regions[i].index == -1) continue;
        label->regions[k] = label->regions[i];
        label->regions[k].index = k;
        remap[i] = k + 1;
        ++k;
    }
    const size_t n = size_t(label->width) * size_t(label->height);
    uint16_t* lm = label->labelMap;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = lm[i];
        if (p != 0) lm[i] = (p <= uint32_t(count)) ? uint16_t(remap[p - 1]) : 0;
    }
    label->count = k;
}

// Marks the regions `drop` picks as deleted, then compacts when asked. The compaction's
// loan is taken first, so that a refusal (-1) leaves every region as it was.
template <typename Drop>
int32_t MarkAndCompact(MMemMgr mgr, _tag_QTZD_MEMBLOCK* pool, TRegionLabel* label,
                       int32_t compact, Drop drop) {
    const int32_t count = label->count;
    auto mark = [&] {
        for (int32_t i = 0; i < count; ++i)
            if (drop(label->regions[i])) label->regions[i].index = -1;
    };
    if (compact <= 0) {
        mark();
        return label->count;
    }
    Scratch remap(mgr, pool, uint64_t(count) * sizeof(int32_t));
    if (!remap.ok()) return -1;
    mark();
    Compact(label, remap.as<int32_t>());
    return label->count;
}

}  // namespace
}  // namespace tz_compose

using namespace tz_compose;

extern "C" {

uint16_t* QTZDTRegionLabel_Init(MMemMgr mgr, TRegionLabel* label, int32_t x0, int32_t y0,
                                int32_t width, int32_t height, int32_t pitch, int32_t spare,
                                int32_t maxCount) {
    if (!label) return nullptr;
    std::memset(label, 0, sizeof(*label));
    if (width < 1 || width > kMaxRegionSide || height < 1 || height > kMaxRegionSide ||
        maxCount < 2 || maxCount > kMaxRegionCount || x0 < 0 || y0 < 0 ||
        int64_t(pitch) < int64_t(x0) + width)
        return nullptr;
    const uint32_t tableBytes = uint32_t(maxCount) * uint32_t(sizeof(TRegion));
    TRegion* regions = static_cast<TRegion*>(MMemAlloc(mgr, tableBytes));
    if (!regions) return nullptr;
    const uint64_t mapBytes = uint64_t(width) * uint64_t(height) * sizeof(uint16_t);
    uint16_t* labelMap = static_cast<uint16_t*>(MMemAlloc(mgr, uint32_t(mapBytes)));
    if (!labelMap) {
        MMemFree(mgr, regions);
        return nullptr;
    }
    std::memset(regions, 0, tableBytes);
    label->regions = regions;
    label->labelMap = labelMap;
    label->x0 = x0;
    label->y0 = y0;
    label->width = width;
    label->height = height;
    label->pitch = pitch;
    label->spare = spare;
    label->count = 0;
    label->maxCount = maxCount;
    return labelMap;
}

void QTZDTRegionLabel_Clear(MMemMgr mgr, TRegionLabel* label) {
    if (!label) return;
    if (label->labelMap) MMemFree(mgr, label->labelMap);
    if (label->regions) MMemFree(mgr, label->regions);
    label->labelMap = nullptr;
    label->regions = nullptr;
    label->count = 0;
}

int32_t QTZDTRegionLabel_RegionLabel8(TRegionLabel* label, _tag_QTZD_MEMBLOCK* pool,
                                      const uint8_t* map, uint8_t value, int32_t rewrite,
                                      MMemMgr mgr) {
    return RunLabelling(label, pool, map, value, rewrite, mgr, false);
}

int32_t QTZDTRegionLabel_RegionLabel4(TRegionLabel* label, _tag_QTZD_MEMBLOCK* pool,
                                      const uint8_t* map, uint8_t value, int32_t rewrite,
                                      MMemMgr mgr) {
    return RunLabelling(label, pool, map, value, rewrite, mgr, true);
}

int32_t QTZDTRegionLabel_RegionLabel(MMemMgr mgr, _tag_QTZD_MEMBLOCK* pool, TRegionLabel* label,
                                     const uint8_t* map, int32_t connectivity, uint8_t value,
                                     int32_t rewrite) {
    if (!RegionLabelShapeOk(label)) return -1;
    const int32_t count = connectivity == 4
                              ? QTZDTRegionLabel_RegionLabel4(label, pool, map, value, rewrite, mgr)
                              : QTZDTRegionLabel_RegionLabel8(label, pool, map, value, rewrite, mgr);
    label->count = count;
    return count;
}

int32_t QTZDAdjustIndexList(TRegionLabel* label, TProvisionalLabel* labels, int32_t lowestUsed) {
    if (!RegionLabelShapeOk(label) || !labels) return 0;
    const uint32_t top = uint32_t(label->maxCount) - 1;
    const uint32_t low = uint32_t(std::max<int32_t>(lowestUsed, 1));
    int32_t k = 0;
    for (uint32_t l = top; l >= low && l != 0; --l) {
        TProvisionalLabel& p = labels[l];
        // A link must name an older label, already resolved; anything else counts as a root.
        const bool root = p.link == 0 || p.link <= l || p.link > top || labels[p.link].link == 0 ||
                          labels[p.link].link > uint32_t(k);
        uint32_t region;
        if (root) {
            region = uint32_t(++k);
            TRegion& r = label->regions[region - 1];
            r.area = int32_t(p.area);
            r.index = int32_t(region - 1);
            r.left = p.left;
            r.top = p.top;
            r.right = p.right;
            r.bottom = p.bottom;
            r.centroidValid = 0;
        } else {
            region = labels[p.link].link;
            TRegion& r = label->regions[region - 1];
            r.area = int32_t(uint32_t(r.area) + p.area);
            r.left = std::min<int32_t>(r.left, p.left);
            r.top = std::min<int32_t>(r.top, p.top);
            r.right = std::max<int32_t>(r.right, p.right);
            r.bottom = std::max<int32_t>(r.bottom, p.bottom);
        }
        p.link = region;
    }
    return k;
}

void QTZDReIndex(TRegionLabel* label, const TProvisionalLabel* labels) {
    if (!RegionLabelShapeOk(label) || !labels) return;
    const size_t n = size_t(label->width) * size_t(label->height);
    const uint32_t maxCount = uint32_t(label->maxCount);
    uint16_t* lm = label->labelMap;
    for (size_t i = 0; i < n; ++i) lm[i] = lm[i] < maxCount ? uint16_t(labels[lm[i]].link) : 0;
}

int32_t QTZDSD_Filter_Size(MMemMgr mgr, _tag_QTZD_MEMBLOCK* pool, TRegionLabel* label,
                           int32_t maxArea, int32_t minArea, int32_t minExtent, int32_t maxExtent,
                           int32_t compact) {
    const int32_t count = LiveCount(label);
    if (count == 0) return label ? label->count : -1;
    return MarkAndCompact(mgr, pool, label, compact, [&](const TRegion& r) {
        const int64_t spanX = int64_t(r.right) - r.left, spanY = int64_t(r.bottom) - r.top;
        return r.area < minArea || r.area > maxArea || spanX >= maxExtent ||
               spanY >= maxExtent || spanY + 1 <= minExtent || spanX + 1 <= minExtent;
    });
}

int32_t QTZDSD_Filter_Shape(MMemMgr mgr, TRegionLabel* label, int32_t /*unused*/,
                            int32_t compact) {
    const int32_t count = LiveCount(label);
    if (count == 0) return label ? label->count : -1;
    return MarkAndCompact(mgr, nullptr, label, compact, [](const TRegion& r) {
        // Spans of a box inside a window are below 32768; wilder boxes are held to 2^31
        // so that the product stays within 64 bits.
        auto span = [](int32_t hi, int32_t lo) {
            return std::clamp<int64_t>(int64_t(hi) - lo, -(int64_t(1) << 31), int64_t(1) << 31);
        };
        return 30 * int64_t(r.area) < span(r.bottom, r.top) * span(r.right, r.left);
    });
}

int32_t QTZDResetRegionLabel(MMemMgr mgr, _tag_QTZD_MEMBLOCK* pool, TRegionLabel* label) {
    const int32_t count = LiveCount(label);
    if (count == 0) return 0;
    Scratch remap(mgr, pool, uint64_t(count) * sizeof(int32_t));
    if (!remap.ok()) return -1;
    Compact(label, remap.as<int32_t>());
    return 0;
}

int32_t QTZDMergeRegion(MMemMgr mgr, _tag_QTZD_MEMBLOCK* pool, TRegionLabel* label,
                        const uint8_t* /*map*/, int32_t grow, int32_t minGap) {
    const int32_t count = LiveCount(label);
    if (count == 0) return 0;
    Scratch remap(mgr, pool, uint64_t(count) * sizeof(int32_t));
    if (!remap.ok()) return -1;
    const int64_t d = std::max<int64_t>(2 * int64_t(grow) + 5, minGap);
    const int32_t lastX = label->width - 1, lastY = label->height - 1;
    TRegion* regions = label->regions;
    for (int32_t i = 0; i < count; ++i) {
        if (regions[i].index == -1) continue;
        const TRegion& a = regions[i];
        for (int32_t j = 0; j < count; ++j) {
            if (j == i || regions[j].index == -1) continue;
            TRegion& b = regions[j];
            const bool closeY = int64_t(std::max(a.bottom, b.bottom)) - std::min(a.top, b.top) <
                                (int64_t(a.bottom) - a.top) + (int64_t(b.bottom) - b.top) + d;
            const bool closeX = int64_t(std::max(a.right, b.right)) - std::min(a.left, b.left) <
                                (int64_t(a.right) - a.left) + (int64_t(b.right) - b.left) + d;
            if (!closeX || !closeY) continue;
            b.left = std::max(std::min(a.left, b.left), 0);
            b.top = std::max(std::min(a.top, b.top), 0);
            b.right = std::min(std::max(a.right, b.right), lastX);
            b.bottom = std::min(std::max(a.bottom, b.bottom), lastY);
            regions[i].index = -1;
        }
    }
    Compact(label, remap.as<int32_t>());
    for (int32_t i = 0; i < label->count; ++i) {
        TRegion& r = regions[i];
        r.left = int32_t(std::max<int64_t>(int64_t(r.left) - grow, 0));
        r.top = int32_t(std::max<int64_t>(int64_t(r.top) - grow, 0));
        r.right = int32_t(std::min<int64_t>(int64_t(r.right) + grow, lastX));
        r.bottom = int32_t(std::min<int64_t>(int64_t(r.bottom) + grow, lastY));
    }
    return 0;
}

}  // extern "C"
