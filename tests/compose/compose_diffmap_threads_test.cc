// Two threads run the difference chain, labelling and merge at once, each with its own
// work block, labeller and map, as the replaceability workers do: the results equal a
// run on one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "compose/region_test_util.h"
#include "support/scene.h"

using namespace tz_region_test;

namespace {

// The size leaves room for the patches Changed draws, which rely on both sides being over 20.
constexpr int kW = 160, kH = 120;

struct Output {
    std::vector<uint8_t> map;
    std::vector<uint16_t> labels;
    std::vector<TRegion> regions;
    int32_t diff = 0;
    bool operator==(const Output& o) const {
        if (map != o.map || labels != o.labels || diff != o.diff || regions.size() != o.regions.size()) return false;
        for (size_t i = 0; i < regions.size(); ++i)
            if (std::memcmp(&regions[i], &o.regions[i], sizeof(TRegion)) != 0) return false;
        return true;
    }
};

// The arena, labeller and map are locals, so two calls at once share only the const scenes a and
// b. Labelling needs the map the difference step filled, and the merge needs the labels, so the
// three calls keep this order.
Output Work(const __tag_KETH_OFFSCREEN& a, const __tag_KETH_OFFSCREEN& b) {
    Output out;
    const uint32_t pixels = uint32_t(kW) * kH;
    Arena arena(pixels * 11 + 1024, pixels);
    Labeller l(kW, kH, 500);
    out.map.assign(pixels, 0);
    const int32_t offset[2] = {0, 0};
    out.diff = QTZDGetFrameDiffMap_Optimized(nullptr, &arena.block, &l.rl, &a, &b, out.map.data(), offset);
    QTZDTRegionLabel_RegionLabel(nullptr, &arena.block, &l.rl, out.map.data(), 8, 255, 1);
    QTZDMergeRegion(nullptr, &arena.block, &l.rl, out.map.data(), 0, 3);
    out.labels.assign(l.rl.labelMap, l.rl.labelMap + pixels);
    // The regions are copied because l ends with this call; clamping a negative count to 0 gives
    // an empty range instead of a reversed one.
    out.regions.assign(l.rl.regions, l.rl.regions + std::max(l.rl.count, 0));
    return out;
}

tz_scene::Picture Changed(const tz_scene::Picture& base, int seed) {
    tz_scene::Picture p = base;
    for (int k = 0; k < 6; ++k) {
        // Seed 1 with k = 5 gives l = 302 % 140 = 22 and t = 162 % 100 = 62. The largest patch is
        // 18 x 15, so even l = 139 and t = 99 stay inside the picture.
        const int l = (seed * 37 + k * 53) % (kW - 20), t = (seed * 17 + k * 29) % (kH - 20);
        for (int y = t; y < t + 10 + k; ++y)
            for (int x = l; x < l + 8 + 2 * k; ++x) p.y[p.index(x, y)] = uint8_t(p.y[p.index(x, y)] ^ 0x80);
    }
    return p;
}

TEST(DiffChainThreads, TwoWorkersEqualOneThread) {
    tz_scene::Scene scene(kW, kH, 5);
    const auto b = tz_scene::ToFormat(scene.picture, KETH_FORMAT_I444);
    const auto a0 = tz_scene::ToFormat(Changed(scene.picture, 1), KETH_FORMAT_I444);
    const auto a1 = tz_scene::ToFormat(Changed(scene.picture, 2), KETH_FORMAT_I444);
    const Output want0 = Work(a0.desc, b.desc), want1 = Work(a1.desc, b.desc);
    ASSERT_GT(want0.regions.size(), 0u);
    ASSERT_GT(want1.regions.size(), 0u);
    // Different expected outputs are needed: were they equal, results swapped between the two
    // workers would pass unnoticed.
    ASSERT_FALSE(want0 == want1);
    for (int run = 0; run < 50; ++run) {
        Output got0, got1;
        std::thread t([&] { got1 = Work(a1.desc, b.desc); });
        got0 = Work(a0.desc, b.desc);
        // The join must come before the comparisons, as got1 is written by the other thread.
        t.join();
        ASSERT_TRUE(got0 == want0) << run;
        ASSERT_TRUE(got1 == want1) << run;
    }
}

}  // namespace
