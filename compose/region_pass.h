// Scratch loans and the region pass shared by the mask, face-region and paste-mask
// operations. Private to compose/.
#ifndef TAZENDO_COMPOSE_REGION_PASS_H
#define TAZENDO_COMPOSE_REGION_PASS_H

#include <stdint.h>

#include "compose/compose.h"
#include "engine/engine.h"
#include "platform/platform.h"

namespace tz_compose {

// One loan of scratch bytes: from the work block's arena when one is given (refused when
// it would pass arenaSize, the arena then unchanged), else from the memory manager.
// The loan starts on an 8-byte boundary of the arena (the padding is part of the loan);
// loans of one arena are given back in reverse order, which scopes guarantee.
class Scratch {
public:
    Scratch(MMemMgr mm, _tag_QTZD_MEMBLOCK* block, uint64_t bytes);
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    bool ok() const { return data_ != nullptr; }
    uint8_t* bytes() const { return static_cast<uint8_t*>(data_); }
    template <class T>
    T* as() const { return static_cast<T*>(data_); }

private:
    MMemMgr mm_;
    _tag_QTZD_MEMBLOCK* block_;
    void* data_ = nullptr;
    uint32_t taken_ = 0; // arena bytes taken, padding included
};

// The inclusive box and size of one grown region, with its label and seed.
struct GrownRegion {
    uint8_t label;
    int32_t seedX, seedY;
    int32_t minX, maxX, minY, maxY;
    int32_t count;
    // The box as a rect {minX, minY, maxX, maxY}.
    __tag_rect box() const { return __tag_rect{minX, minY, maxX, maxY}; }
};

// A labelling pass over one value map: regions are grown (8-connectivity, threshold 1,
// mode 0) with labels 2, 3, ... in the order they are met; after a region has been
// handled its seed pixel is marked 1. After label 255 every entry of 2 or more becomes 1
// (still taken, no longer a region) and the labels start at 2 again, so a pass can label
// any number of regions while each region is told apart from the others by its label.
class RegionPass {
public:
    RegionPass(MMemMgr mm, _tag_QTZD_MEMBLOCK* block, const uint8_t* map, int32_t width,
               int32_t height, int32_t pitch, uint8_t* labels)
        : mm_(mm), block_(block), map_(map), width_(width), height_(height), pitch_(pitch),
          labels_(labels) {}

    // Zeroes the label map and starts the labels at 2.
    void Reset();

    uint8_t label_at(int32_t x, int32_t y) const { return labels_[Index(x, y)]; }
    uint8_t value_at(int32_t x, int32_t y) const { return map_[Index(x, y)]; }

    // Grows the region seeded at (x, y) with the next label and hands it to visit, which
    // answers 0 to go on or a code that ends the pass. Then marks the seed and moves to
    // the next label. Answers the grower's code, visit's code or 0.
    template <class Visit>
    int32_t Grow(int32_t x, int32_t y, Visit&& visit) {
        GrownRegion g{};
        g.label = next_;
        g.seedX = x;
        g.seedY = y;
        const int32_t rc = QTZD_SegRegionGrowLabel(mm_, block_, map_, width_, height_, pitch_,
                                                   labels_, next_, x, y, 8, 1, &g.minX,
                                                   &g.maxX, &g.minY, &g.maxY, 0, &g.count);
        if (rc != 0) return rc;
        const int32_t vrc = visit(g);
        labels_[Index(x, y)] = 1;
        Advance();
        return vrc;
    }

    // Raster scan of the rect [left, right) x [top, bottom), cut to the map: every pixel
    // whose label is 0 and whose value passes is_seed starts a region.
    template <class IsSeed, class Visit>
    int32_t Scan(const __tag_rect& window, IsSeed&& is_seed, Visit&& visit) {
        const __tag_rect w = Clip(window);
        for (int32_t y = w.top; y < w.bottom; ++y) {
            for (int32_t x = w.left; x < w.right; ++x) {
                const size_t i = Index(x, y);
                if (labels_[i] != 0 || !is_seed(map_[i])) continue;
                const int32_t rc = Grow(x, y, visit);
                if (rc != 0) return rc;
            }
        }
        return 0;
    }

    // The rect cut to [0, width) x [0, height); an empty result has right <= left or
    // bottom <= top.
    __tag_rect Clip(const __tag_rect& r) const;

private:
    size_t Index(int32_t x, int32_t y) const {
        return static_cast<size_t>(y) * static_cast<size_t>(pitch_) + static_cast<size_t>(x);
    }
    void Advance();

    MMemMgr mm_;
    _tag_QTZD_MEMBLOCK* block_;
    const uint8_t* map_;
    int32_t width_, height_, pitch_;
    uint8_t* labels_;
    uint8_t next_ = 2;
};

// Integer helpers on rects; right and bottom are whatever the caller's rect means.
inline int32_t ClampI32(int64_t v) {
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

}  // namespace tz_compose

#endif
