// Test helpers for the labelling suites: an owned labelling object, a work block over a
// test arena, ASCII maps and an independent flood-fill reference.
#ifndef TAZENDO_TESTS_COMPOSE_REGION_TEST_UTIL_H
#define TAZENDO_TESTS_COMPOSE_REGION_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compose/compose.h"
#include "engine/engine.h"

namespace tz_region_test {

// A labelling object made by QTZDTRegionLabel_Init and cleared on destruction.
struct Labeller {
    TRegionLabel rl{};
    Labeller(int32_t w, int32_t h, int32_t maxCount, int32_t pitch = 0, int32_t x0 = 0,
             int32_t y0 = 0) {
        EXPECT_NE(QTZDTRegionLabel_Init(nullptr, &rl, x0, y0, w, h, pitch ? pitch : w, h, maxCount),
                  nullptr);
    }
    ~Labeller() { QTZDTRegionLabel_Clear(nullptr, &rl); }
    Labeller(const Labeller&) = delete;
    Labeller& operator=(const Labeller&) = delete;
    uint16_t at(int32_t x, int32_t y) const { return rl.labelMap[size_t(y) * rl.width + x]; }
    const TRegion& region(int32_t number) const { return rl.regions[number - 1]; }
};

// A work block whose arena has `free` bytes past an 8-aligned arenaUsed, so that a loan's
// start needs no padding and its exact size decides.
struct Arena {
    std::vector<uint64_t> storage;
    _tag_QTZD_MEMBLOCK block{};
    explicit Arena(uint32_t free, uint32_t used = 64) {
        storage.assign((used + free) / 8 + 2, 0);
        block.arenaBase = reinterpret_cast<uint8_t*>(storage.data());
        block.maskBuffer = block.arenaBase;
        block.arenaUsed = used;
        block.arenaSize = used + free;
    }
};

// Rows of '#' (255) and '.' (0).
inline std::vector<uint8_t> Ascii(const std::vector<std::string>& rows, int32_t* w, int32_t* h) {
    *h = int32_t(rows.size());
    *w = int32_t(rows[0].size());
    std::vector<uint8_t> map;
    for (const auto& r : rows)
        for (char c : r) map.push_back(c == '#' ? 255 : 0);
    return map;
}

struct Component {
    int64_t area = 0;
    int32_t left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
};

// Flood fill of the pixels `member` picks; labels 1.. in raster order of first pixel.
template <typename Member>
std::vector<int32_t> FloodLabels(int32_t w, int32_t h, bool eight, Member member,
                                 std::vector<Component>* comps) {
    std::vector<int32_t> lab(size_t(w) * h, 0);
    comps->clear();
    std::vector<std::pair<int32_t, int32_t>> stack;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (!member(x, y) || lab[size_t(y) * w + x]) continue;
            comps->emplace_back();
            const int32_t id = int32_t(comps->size());
            Component& c = comps->back();
            stack.push_back({x, y});
            lab[size_t(y) * w + x] = id;
            while (!stack.empty()) {
                auto [cx, cy] = stack.back();
                stack.pop_back();
                ++c.area;
                c.left = std::min(c.left, cx), c.right = std::max(c.right, cx);
                c.top = std::min(c.top, cy), c.bottom = std::max(c.bottom, cy);
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0)) continue;
                        const int32_t nx = cx + dx, ny = cy + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                        if (!member(nx, ny) || lab[size_t(ny) * w + nx]) continue;
                        lab[size_t(ny) * w + nx] = id;
                        stack.push_back({nx, ny});
                    }
            }
        }
    return lab;
}

// The label map is the same partition as `ref` (0 exactly where ref is 0), numbers 1..count
// all used, and every region's area and box equal its reference component.
inline void ExpectSameRegions(const TRegionLabel& rl, const std::vector<int32_t>& ref,
                              const std::vector<Component>& comps, const std::string& what) {
    ASSERT_EQ(rl.count, int32_t(comps.size())) << what;
    std::map<int32_t, int32_t> ourToRef, refToOur;
    const size_t n = size_t(rl.width) * rl.height;
    for (size_t i = 0; i < n; ++i) {
        const int32_t o = rl.labelMap[i], r = ref[i];
        ASSERT_EQ(o == 0, r == 0) << what << " pixel " << i;
        if (!o) continue;
        ASSERT_LE(o, rl.count) << what;
        auto a = ourToRef.emplace(o, r), b = refToOur.emplace(r, o);
        ASSERT_EQ(a.first->second, r) << what << " pixel " << i;
        ASSERT_EQ(b.first->second, o) << what << " pixel " << i;
    }
    ASSERT_EQ(ourToRef.size(), comps.size()) << what;
    for (const auto& [o, r] : ourToRef) {
        const TRegion& g = rl.regions[o - 1];
        const Component& c = comps[size_t(r) - 1];
        EXPECT_EQ(g.index, o - 1) << what;
        EXPECT_EQ(g.area, c.area) << what << " region " << o;
        EXPECT_EQ(g.left, c.left) << what << " region " << o;
        EXPECT_EQ(g.top, c.top) << what << " region " << o;
        EXPECT_EQ(g.right, c.right) << what << " region " << o;
        EXPECT_EQ(g.bottom, c.bottom) << what << " region " << o;
    }
}

// Number of maximal runs of `value` in the window (each may open a label).
inline int32_t RunStarts(const uint8_t* map, int32_t w, int32_t h, int32_t pitch, uint8_t value) {
    int32_t runs = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (map[size_t(y) * pitch + x] == value &&
                (x == 0 || map[size_t(y) * pitch + x - 1] != value))
                ++runs;
    return runs;
}

// A region's area and inclusive box.
inline void ExpectBox(const TRegion& r, int32_t area, int32_t left, int32_t top, int32_t right,
                      int32_t bottom, const std::string& what) {
    EXPECT_EQ(r.area, area) << what;
    EXPECT_EQ(r.left, left) << what;
    EXPECT_EQ(r.top, top) << what;
    EXPECT_EQ(r.right, right) << what;
    EXPECT_EQ(r.bottom, bottom) << what;
}

// A rectangle's four edges.
inline void ExpectRect(const __tag_rect& r, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       const std::string& what) {
    EXPECT_EQ(r.left, left) << what;
    EXPECT_EQ(r.top, top) << what;
    EXPECT_EQ(r.right, right) << what;
    EXPECT_EQ(r.bottom, bottom) << what;
}

// Snapshot of a labelling object's table and label map.
struct Snapshot {
    std::vector<TRegion> regions;
    std::vector<uint16_t> labels;
    int32_t count;
    explicit Snapshot(const TRegionLabel& rl)
        : regions(rl.regions, rl.regions + rl.maxCount),
          labels(rl.labelMap, rl.labelMap + size_t(rl.width) * rl.height),
          count(rl.count) {}
    bool Same(const TRegionLabel& rl) const {
        return count == rl.count &&
               std::memcmp(regions.data(), rl.regions, regions.size() * sizeof(TRegion)) == 0 &&
               std::memcmp(labels.data(), rl.labelMap, labels.size() * 2) == 0;
    }
};

}  // namespace tz_region_test

#endif
