// Heap failures of the labelling object, its operations and the difference chain: each
// allocation made to fail in turn answers its error and leaves everything as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "compose/region_test_util.h"
#include "support/scene.h"
#include "support/wrap.h"

using namespace tz_region_test;
using tz_wrap::Call;

namespace {

TEST(RegionsAlloc, InitFailureLeavesTheObjectEmpty) {
    // For 2, the first block has already been obtained when the second request fails, so the
    // initialiser has to undo its own half-finished work.
    for (int64_t n : {1, 2}) {
        TRegionLabel rl;
        // Fills the object with a non-zero pattern, so that the comparison with an empty object
        // proves that the failing call cleared it.
        std::memset(&rl, 0x5A, sizeof(rl));
        {
            tz_wrap::ScopedFailure fail(Call::kMemAlloc, n);
            EXPECT_EQ(QTZDTRegionLabel_Init(nullptr, &rl, 0, 0, 20, 10, 20, 10, 500), nullptr);
            EXPECT_EQ(tz_wrap::Failed(Call::kMemAlloc), 1);
        }
        const TRegionLabel empty{};
        EXPECT_EQ(std::memcmp(&rl, &empty, sizeof(rl)), 0) << n;
        // Clearing must cope with an object that the failed initialiser has already emptied.
        QTZDTRegionLabel_Clear(nullptr, &rl);
    }
}

// Four regions to work on; every operation below needs one heap block.
struct Fixture {
    // The order of these members matters. Reading the picture writes the width and height, and the
    // labeller is then built from them. Declared after the map, the two sizes would be set back to
    // 0 by their own initialisers.
    int32_t w = 0, h = 0;
    std::vector<uint8_t> map = Ascii({"##..#", ".....", "#..##"}, &w, &h);
    Labeller l{w, h, 40};
    // Labelling needs memory itself, so a fixture has to be built before a failure is armed. The
    // picture gives four regions: two in the top row and two in the bottom row.
    Fixture() { EXPECT_EQ(QTZDTRegionLabel_RegionLabel(nullptr, nullptr, &l.rl, map.data(), 8, 255, 1), 4); }
};

TEST(RegionsAlloc, EachOperationRefusesWithoutItsScratch) {
    // The function is a plain pointer, so the lambdas below capture nothing and reach their data
    // through the fixture.
    struct Op {
        const char* name;
        int32_t (*run)(Fixture&);
        int32_t failed, countAfter;
    };
    // The two labellings leave a count of -1, which marks the table as having no valid result. The
    // others work on an existing table and must keep its four entries.
    const Op ops[] = {
        {"labelling", [](Fixture& f) { return QTZDTRegionLabel_RegionLabel(nullptr, nullptr, &f.l.rl, f.map.data(), 8, 255, 1); }, -1, -1},
        {"labelling 4", [](Fixture& f) { return QTZDTRegionLabel_RegionLabel(nullptr, nullptr, &f.l.rl, f.map.data(), 4, 255, 1); }, -1, -1},
        {"size filter", [](Fixture& f) { return QTZDSD_Filter_Size(nullptr, nullptr, &f.l.rl, 100, 2, 0, 100, 1); }, -1, 4},
        {"shape filter", [](Fixture& f) { return QTZDSD_Filter_Shape(nullptr, &f.l.rl, 0, 1); }, -1, 4},
        {"reset", [](Fixture& f) { return QTZDResetRegionLabel(nullptr, nullptr, &f.l.rl); }, -1, 4},
        {"merge", [](Fixture& f) { return QTZDMergeRegion(nullptr, nullptr, &f.l.rl, f.map.data(), 0, 3); }, -1, 4},
        {"self", [](Fixture& f) { return QTZDTRegionLabel_RegionLabel_Self(nullptr, &f.l.rl, 8); }, -1, 4},
    };
    for (const Op& op : ops) {
        Fixture f;
        f.l.rl.regions[2].index = -1;  // something for the compactions to do
        // Taken after the entry is marked deleted, since that mark belongs to the state that has
        // to survive.
        const Snapshot before(f.l.rl);
        {
            tz_wrap::ScopedFailure fail(Call::kMemAlloc, 1);
            EXPECT_EQ(op.run(f), op.failed) << op.name;
            EXPECT_EQ(tz_wrap::Failed(Call::kMemAlloc), 1) << op.name;
        }
        EXPECT_EQ(f.l.rl.count, op.countAfter) << op.name;
        // Puts back the count that a failed labelling set to -1. The comparison then covers the
        // rest of the object, and the second run starts from the original state.
        f.l.rl.count = before.count;
        EXPECT_TRUE(before.Same(f.l.rl)) << op.name;
        // With memory the same call goes through and frees what it took (checked by the
        // leak checker of the sanitizer build).
        EXPECT_GE(op.run(f), 0) << op.name;
    }
}

TEST(RegionsAlloc, ChainKeepsTheCleanedMapWhenLabellingOrFilterFails) {
    const int w = 40, h = 30;
    tz_scene::Picture b;
    b.width = w, b.height = h;
    // Flat pictures, so that the two squares painted into the copy are the only difference, 60
    // levels of luma.
    b.y.assign(size_t(w) * h, 100);
    b.u.assign(size_t(w) * h, 128);
    b.v.assign(size_t(w) * h, 128);
    tz_scene::Picture a = b;
    for (int y = 5; y < 17; ++y)
        for (int x = 5; x < 17; ++x) a.y[a.index(x, y)] = 160;  // 12 x 12: kept
    for (int y = 10; y < 17; ++y)
        for (int x = 25; x < 32; ++x) a.y[a.index(x, y)] = 160;  // 7 x 7: dropped
    auto ia = tz_scene::ToFormat(a, KETH_FORMAT_I444), ib = tz_scene::ToFormat(b, KETH_FORMAT_I444);
    const int32_t offset[2] = {0, 0};
    // The labelling's scratch is the first allocation, the filter's the second.
    for (int64_t n : {1, 2, 3}) {
        Labeller l(w, h, 500);
        // 9 is neither of the two output values, so the counts of 0 and 255 below only add up if
        // each pixel was written.
        std::vector<uint8_t> map(size_t(w) * h, 9);
        {
            tz_wrap::ScopedFailure fail(Call::kMemAlloc, n);
            QTZDGetFrameDiffMap_Optimized(nullptr, nullptr, &l.rl, &ia.desc, &ib.desc, map.data(), offset);
            // When the labelling fails, the filter is not attempted, so one request is seen. With
            // 3 the armed failure is not reached and the chain runs to its normal end.
            EXPECT_EQ(tz_wrap::Count(Call::kMemAlloc), n == 1 ? 1 : 2) << n;
        }
        const int kept = int(std::count(map.begin(), map.end(), 255));
        EXPECT_EQ(int(std::count(map.begin(), map.end(), 0)), w * h - kept) << n;
        if (n == 3) {
            // Cleaning takes 12 pixels off each square: 144 becomes 132 and 49 becomes 37. The
            // filter then removes the smaller one.
            EXPECT_EQ(kept, 132);
            EXPECT_EQ(l.rl.count, 1);
        } else {
            EXPECT_EQ(kept, 132 + 37) << n;  // the whole cleaned map
            // A failed labelling leaves -1. A failed filter leaves both regions in the table and
            // both blobs in the map.
            EXPECT_EQ(l.rl.count, n == 1 ? -1 : 2) << n;
        }
    }
}

TEST(RegionsAlloc, AdaptiveMapWithoutScratch) {
    tz_scene::Picture p;
    p.width = 8, p.height = 8;
    p.y.assign(64, 90);
    p.u.assign(64, 128);
    p.v.assign(64, 128);
    auto img = tz_scene::ToFormat(p, KETH_FORMAT_I444);
    const __tag_rect r{0, 0, 8, 8};
    // Prefilled with 77, so that the final check proves the map was cleared on failure and not
    // just left alone.
    std::vector<uint8_t> map(64, 77);
    tz_wrap::ScopedFailure fail(Call::kMemAlloc, 1);
    // The answer for missing memory is 4, and the caller gets a map without differences instead of
    // old contents.
    EXPECT_EQ(CalColorDiffMapBW_AdaptiveThre_OJB(&img.desc, &img.desc, map.data(), 8, &r, &r, nullptr, nullptr), 4);
    EXPECT_EQ(map, std::vector<uint8_t>(64, 0));
}

}  // namespace
