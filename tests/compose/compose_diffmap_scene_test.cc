// The difference chain on synthetic scene pairs whose changes are known: identical
// frames, brightness shifts, a moved patch and a replaced face.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "compose/region_test_util.h"
#include "support/scene.h"

using namespace tz_region_test;

namespace {

constexpr int kW = 320, kH = 240;

struct Pair {
    std::vector<tz_scene::Portrait> portraits = tz_scene::LoadPortraits(true);
    tz_scene::Scene scene{kW, kH, 77};
    Pair() {
        EXPECT_GE(portraits.size(), 2u);
        if (portraits.size() < 2) return;
        scene.PlaceFace(portraits[0], 30, 40);
        scene.PlaceFace(portraits[1], 180, 60);
    }
};

struct Result {
    int32_t diff = 0;
    std::vector<uint8_t> map;
    int32_t count = 0;
    std::vector<TRegion> regions;
};

// The chain as the replaceability pass runs it: a work block of the engine's size and a
// labeller of the analysis size with 500 regions.
Result RunChain(const tz_scene::Picture& a, const tz_scene::Picture& b) {
    Result r;
    auto ia = tz_scene::ToFormat(a, KETH_FORMAT_I444), ib = tz_scene::ToFormat(b, KETH_FORMAT_I444);
    const uint32_t pixels = uint32_t(kW) * kH;
    Arena arena(pixels * 11 + 1024, pixels);
    Labeller l(kW, kH, 500);
    r.map.assign(pixels, 33);
    const int32_t offset[2] = {0, 0};
    r.diff = QTZDGetFrameDiffMap_Optimized(nullptr, &arena.block, &l.rl, &ia.desc, &ib.desc, r.map.data(), offset);
    EXPECT_EQ(arena.block.arenaUsed, pixels);
    r.count = l.rl.count;
    r.regions.assign(l.rl.regions, l.rl.regions + std::max(l.rl.count, 0));
    for (uint32_t i = 0; i < pixels; ++i) EXPECT_EQ(r.map[i] != 0, l.rl.labelMap[i] != 0) << i;
    return r;
}

// Every changed pixel of the map lies in one of the boxes (exclusive) grown by 2, and the
// map covers at least 85% of each box.
void ExpectCovers(const Result& r, const std::vector<__tag_rect>& boxes, const std::string& what) {
    auto inGrown = [&](int x, int y) {
        for (const auto& b : boxes)
            if (x >= b.left - 2 && x < b.right + 2 && y >= b.top - 2 && y < b.bottom + 2) return true;
        return false;
    };
    int outside = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (r.map[size_t(y) * kW + x] == 255 && !inGrown(x, y)) ++outside;
    EXPECT_EQ(outside, 0) << what;
    for (const auto& reg : r.regions) {
        bool inside = false;
        for (const auto& b : boxes)
            inside |= reg.left >= b.left - 2 && reg.right < b.right + 2 && reg.top >= b.top - 2 &&
                      reg.bottom < b.bottom + 2;
        EXPECT_TRUE(inside) << what << " region " << reg.left << "," << reg.top << " " << reg.right << "," << reg.bottom;
    }
    for (const auto& b : boxes) {
        int set = 0;
        for (int y = b.top; y < b.bottom; ++y)
            for (int x = b.left; x < b.right; ++x) set += r.map[size_t(y) * kW + x] == 255;
        const int area = (b.right - b.left) * (b.bottom - b.top);
        std::printf("%s: %d of %d pixels of the changed box marked\n", what.c_str(), set, area);
        EXPECT_GE(set * 100, area * 85) << what << ": " << set << " of " << area;
    }
}

TEST(DiffChainScenes, IdenticalAndBrighterFramesGiveEmptyMaps) {
    Pair p;
    ASSERT_FALSE(HasFailure());
    p.scene.ClampLuma(16, 214);  // so that no shift below clips
    const tz_scene::Picture b = p.scene.picture;
    struct Case {
        int shift, result;
    };
    for (const Case c : {Case{0, 0}, Case{10, 10}, Case{30, 0}}) {
        tz_scene::Scene a = p.scene;
        a.Brighten(c.shift);
        const Result r = RunChain(a.picture, b);
        EXPECT_EQ(r.diff, c.result) << c.shift;
        EXPECT_EQ(std::count(r.map.begin(), r.map.end(), 0), kW * kH) << c.shift;
        EXPECT_EQ(r.count, 0) << c.shift;
    }
}

TEST(DiffChainScenes, MovedPatchAndReplacedFace) {
    Pair p;
    ASSERT_FALSE(HasFailure());
    const tz_scene::Picture b = p.scene.picture;
    {
        tz_scene::Scene a = p.scene;
        // The patch around the second face moved onto the background at the left.
        const __tag_rect changed = a.MovePatch(__tag_rect{180, 50, 280, 150}, -160, 70);
        ASSERT_EQ(changed.right - changed.left, 100);
        ASSERT_EQ(changed.bottom - changed.top, 100);
        const Result r = RunChain(a.picture, b);
        EXPECT_GE(r.count, 1);
        ExpectCovers(r, {changed}, "moved patch");
    }
    for (int face = 0; face < 2; ++face) {
        tz_scene::Scene a = p.scene;
        a.ReplaceFace(face, p.portraits[size_t(1 - face)]);
        const __tag_rect f = a.faces[size_t(face)].face;
        const __tag_rect changed{f.left, f.top, f.right + 1, f.bottom + 1};
        const Result r = RunChain(a.picture, b);
        EXPECT_GE(r.count, 1);
        ExpectCovers(r, {changed}, "replaced face " + std::to_string(face));
    }
}

}  // namespace
