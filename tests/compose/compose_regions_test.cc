// Run-based labelling, the size and shape filters, compaction and merging.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compose/region_test_util.h"

using namespace tz_region_test;

namespace {

struct Box {
    int32_t area, left, top, right, bottom;
};

void ExpectRegions(const Labeller& l, const std::vector<Box>& want, const std::string& what) {
    ASSERT_EQ(l.rl.count, int32_t(want.size())) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        const TRegion& r = l.rl.regions[i];
        EXPECT_EQ(r.index, int32_t(i)) << what;
        ExpectBox(r, want[i].area, want[i].left, want[i].top, want[i].right, want[i].bottom,
                  what + " region " + std::to_string(i + 1));
    }
}

// Labels an ASCII map (value 255, rewrite) into a fresh object of the map's size.
struct Labelled {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> map;
    std::unique_ptr<Labeller> l;
    Labelled(const std::vector<std::string>& rows, int32_t conn, int32_t maxCount = 500) {
        map = Ascii(rows, &w, &h);
        l = std::make_unique<Labeller>(w, h, maxCount);
        std::fill(l->rl.labelMap, l->rl.labelMap + size_t(w) * h, uint16_t(0x7777));
        result = QTZDTRegionLabel_RegionLabel(nullptr, nullptr, &l->rl, map.data(), conn, 255, 1);
    }
    int32_t result = 0;
};

TEST(RegionLabelling, NumbersAreasAndBoxes) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        int32_t conn;
        std::vector<Box> regions;
    };
    const std::vector<Case> cases = {
        {"no pixel", {"....", "....", "...."}, 8, {}},
        {"single pixel", {"...", ".#.", "..."}, 8, {{1, 1, 1, 1, 1}}},
        {"corner touch, 8", {"#.", ".#"}, 8, {{2, 0, 0, 1, 1}}},
        {"corner touch, 4", {"#.", ".#"}, 4, {{1, 0, 0, 0, 0}, {1, 1, 1, 1, 1}}},
        {"same top row: right first", {"#..##", "#...."}, 8, {{2, 3, 0, 4, 0}, {2, 0, 0, 0, 1}}},
        // The U's arms open separate labels; the arm met first (the right one) names it.
        {"U with a dot between the arms",
         {"#.#.#", "#...#", "#####"},
         8,
         {{9, 0, 0, 4, 2}, {1, 2, 0, 2, 0}}},
        {"U joined only diagonally, 4",
         {"#...#", ".#.#.", "..#.."},
         4,
         {{1, 4, 0, 4, 0}, {1, 0, 0, 0, 0}, {1, 3, 1, 3, 1}, {1, 1, 1, 1, 1}, {1, 2, 2, 2, 2}}},
        {"U joined only diagonally, 8", {"#...#", ".#.#.", "..#.."}, 8, {{5, 0, 0, 4, 2}}},
        // Three arms joined by one run: the oldest root survives, the others relink.
        {"comb", {"#.#.#.#", "#.#.#.#", "#######", "......#"}, 8, {{16, 0, 0, 6, 3}}},
    };
    for (const Case& c : cases) {
        Labelled t(c.rows, c.conn);
        EXPECT_EQ(t.result, int32_t(c.regions.size())) << c.name;
        ExpectRegions(*t.l, c.regions, c.name);
        std::vector<Component> comps;
        auto ref = FloodLabels(t.w, t.h, c.conn != 4,
                               [&](int32_t x, int32_t y) { return t.map[size_t(y) * t.w + x] == 255; },
                               &comps);
        ExpectSameRegions(t.l->rl, ref, comps, c.name);
    }
}

TEST(RegionLabelling, WindowInsideALargerMap) {
    // Window of 4 x 3 at (2, 1) in a 9-wide map: pixels outside it do not count.
    int32_t w, h;
    const auto map = Ascii({"#########", "##.#.#.##", "##..#..##", "##.....##", "#########"}, &w, &h);
    Labeller l(4, 3, 50, w, 2, 1);
    ASSERT_EQ(QTZDTRegionLabel_RegionLabel(nullptr, nullptr, &l.rl, map.data(), 8, 255, 1), 1);
    // Window rows: ".#.#", "..#.", "....": one 8-connected region of three pixels.
    EXPECT_EQ(l.region(1).area, 3);
    EXPECT_EQ(l.region(1).left, 1);
    EXPECT_EQ(l.region(1).right, 3);
    EXPECT_EQ(l.at(1, 0), 1);
    EXPECT_EQ(l.at(2, 1), 1);
    EXPECT_EQ(l.at(0, 0), 0);
    // Value 0 of the same window: the 0-pixels form one 8-connected region.
    ASSERT_EQ(QTZDTRegionLabel_RegionLabel(nullptr, nullptr, &l.rl, map.data(), 8, 0, 1), 1);
    EXPECT_EQ(l.region(1).area, 9);
}

TEST(RegionLabelling, CapacityLimitsRunStarts) {
    // 600 squares of 2 x 2, 30 to a row: capacity 500 gives 499 labels, handed to the
    // squares met first (top rows first, right before left).
    const int32_t cols = 30, rows = 20, w = cols * 4, h = rows * 4;
    std::vector<uint8_t> map(size_t(w) * h, 0);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c)
            for (int32_t y = 0; y < 2; ++y)
                for (int32_t x = 0; x < 2; ++x) map[size_t(4 * r + y) * w + 4 * c + x] = 255;
    Labeller l(w, h, 500);
    ASSERT_EQ(QTZDTRegionLabel_RegionLabel(nullptr, nullptr, &l.rl, map.data(), 8, 255, 1), 499);
    EXPECT_EQ(l.rl.count, 499);
    int32_t labelled = 0;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
            const bool want = r < 16 || (r == 16 && c >= cols - 19);
            const uint16_t v = l.at(4 * c, 4 * r);
            EXPECT_EQ(v != 0, want) << "square " << r << "," << c;
            if (!v) continue;
            ++labelled;
            EXPECT_EQ(v, uint16_t(r * cols + (cols - 1 - c) + 1));
            EXPECT_EQ(l.region(v).area, 4);
            EXPECT_EQ(l.region(v).left, 4 * c);
            EXPECT_EQ(l.region(v).top, 4 * r);
            EXPECT_EQ(l.at(4 * c + 1, 4 * r + 1), v);
        }
    EXPECT_EQ(labelled, 499);

    // A run that reaches a labelled run keeps labelling after the labels ran out.
    Labelled t({"#.#.#", "#####"}, 8, 3);
    EXPECT_EQ(t.result, 1);
    EXPECT_EQ(t.l->region(1).area, 7);
    EXPECT_EQ(t.l->at(0, 0), 0);  // third run start: no label left
    EXPECT_EQ(t.l->at(0, 1), 1);
}

TEST(RegionLabelling, InitRefusesBadShapesAndLeavesTheObjectEmpty) {
    struct Case {
        int32_t x0, y0, w, h, pitch, maxCount;
    };
    const Case bad[] = {{0, 0, 0, 4, 4, 10},     {0, 0, 4, 0, 4, 10},     {0, 0, 32768, 1, 32768, 10},
                        {0, 0, 1, 32768, 1, 10}, {0, 0, 4, 4, 4, 1},      {0, 0, 4, 4, 4, 32769},
                        {0, 0, 4, 4, 3, 10},     {-1, 0, 4, 4, 8, 10},    {0, -1, 4, 4, 4, 10},
                        {2, 0, 4, 4, 5, 10},     {0, 0, -5, 4, 4, 10}};
    const TRegionLabel empty{};
    for (const Case& c : bad) {
        TRegionLabel rl;
        std::memset(&rl, 0xAB, sizeof(rl));
        EXPECT_EQ(QTZDTRegionLabel_Init(nullptr, &rl, c.x0, c.y0, c.w, c.h, c.pitch, 7, c.maxCount),
                  nullptr)
            << c.w << "x" << c.h << " max " << c.maxCount;
        EXPECT_EQ(std::memcmp(&rl, &empty, sizeof(rl)), 0);
        // An empty object is refused by every operation.
        uint8_t px = 255;
        EXPECT_EQ(QTZDTRegionLabel_RegionLabel(nullptr, nullptr, &rl, &px, 8, 255, 1), -1);
        EXPECT_EQ(QTZDResetRegionLabel(nullptr, nullptr, &rl), 0);
    }
    EXPECT_EQ(QTZDTRegionLabel_Init(nullptr, nullptr, 0, 0, 4, 4, 4, 4, 10), nullptr);

    // The limits themselves are fine.
    TRegionLabel rl;
    ASSERT_NE(QTZDTRegionLabel_Init(nullptr, &rl, 3, 0, 32767, 1, 32770, 9, 32768), nullptr);
    EXPECT_EQ(rl.count, 0);
    EXPECT_EQ(rl.spare, 9);
    EXPECT_EQ(rl.regions[32767].area, 0);
    std::vector<uint8_t> row(32770, 255);
    EXPECT_EQ(QTZDTRegionLabel_RegionLabel(nullptr, nullptr, &rl, row.data(), 8, 255, 1), 1);
    EXPECT_EQ(rl.regions[0].area, 32767);
    EXPECT_EQ(rl.regions[0].right, 32766);
    QTZDTRegionLabel_Clear(nullptr, &rl);
    EXPECT_EQ(rl.regions, nullptr);
    EXPECT_EQ(rl.labelMap, nullptr);
    QTZDTRegionLabel_Clear(nullptr, &rl);  // twice is harmless
}

TEST(RegionLabelling, LabellingClearsCentroidMarksItWrites) {
    Labelled t({"#.#"}, 8);
    t.l->rl.regions[0].centroidValid = 1;
    t.l->rl.regions[1].centroidValid = 1;
    t.l->rl.regions[2].centroidValid = 1;
    ASSERT_EQ(QTZDTRegionLabel_RegionLabel(nullptr, nullptr, &t.l->rl, t.map.data(), 8, 255, 1), 2);
    EXPECT_EQ(t.l->rl.regions[0].centroidValid, 0);
    EXPECT_EQ(t.l->rl.regions[1].centroidValid, 0);
    EXPECT_EQ(t.l->rl.regions[2].centroidValid, 1);  // not written
}

TEST(RegionFilters, SizeAndShape) {
    // Blobs: A 5 wide x 6 tall (30), B 6 x 6 (36), C 6 wide x 5 tall (30), D a diagonal of
    // 40 pixels (sparse).
    const int32_t w = 64, h = 48;
    std::vector<uint8_t> map(size_t(w) * h, 0);
    auto rect = [&](int32_t l, int32_t t, int32_t rw, int32_t rh) {
        for (int32_t y = t; y < t + rh; ++y)
            for (int32_t x = l; x < l + rw; ++x) map[size_t(y) * w + x] = 255;
    };
    rect(0, 0, 5, 6);
    rect(10, 1, 6, 6);
    rect(20, 2, 6, 5);
    for (int32_t i = 0; i < 40; ++i) map[size_t(i + 8) * w + 20 + i] = 255;
    struct Case {
        const char* name;
        int32_t maxArea, minArea, minExtent, maxExtent, shape;
        std::vector<int32_t> kept;  // areas of the regions kept, in table order
    };
    // Table order: A (top 0), B (top 1), C (top 2), D (top 8).
    const std::vector<Case> cases = {
        {"minExtent 5", 1000, 0, 5, 100, 0, {36, 40}},
        {"minExtent 4", 1000, 0, 4, 100, 0, {30, 36, 30, 40}},
        {"minArea 31", 1000, 31, 0, 100, 0, {36, 40}},
        {"maxArea 35", 35, 0, 0, 100, 0, {30, 30}},
        {"maxExtent 39 (D spans 39)", 1000, 0, 0, 39, 0, {30, 36, 30}},
        {"maxExtent 40", 1000, 0, 0, 40, 0, {30, 36, 30, 40}},
        {"shape", 0, 0, 0, 0, 1, {30, 36, 30}},
    };
    for (const Case& c : cases) {
        for (int32_t compact : {0, 1}) {
            Labeller l(w, h, 100);
            ASSERT_EQ(QTZDTRegionLabel_RegionLabel(nullptr, nullptr, &l.rl, map.data(), 8, 255, 1), 4);
            const Snapshot before(l.rl);
            const int32_t got =
                c.shape ? QTZDSD_Filter_Shape(nullptr, &l.rl, 12345, compact)
                        : QTZDSD_Filter_Size(nullptr, nullptr, &l.rl, c.maxArea, c.minArea, c.minExtent,
                                             c.maxExtent, compact);
            if (!compact) {
                EXPECT_EQ(got, 4) << c.name;
                std::vector<int32_t> live;
                for (int32_t i = 0; i < 4; ++i)
                    if (l.rl.regions[i].index != -1) live.push_back(l.rl.regions[i].area);
                EXPECT_EQ(live, c.kept) << c.name;
                EXPECT_EQ(std::memcmp(before.labels.data(), l.rl.labelMap, before.labels.size() * 2), 0);
                continue;
            }
            ASSERT_EQ(got, int32_t(c.kept.size())) << c.name;
            for (size_t i = 0; i < c.kept.size(); ++i) {
                EXPECT_EQ(l.rl.regions[i].area, c.kept[i]) << c.name;
                EXPECT_EQ(l.rl.regions[i].index, int32_t(i)) << c.name;
            }
            // Pixels of kept regions carry their new numbers; the others are 0.
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const uint16_t was = before.labels[size_t(y) * w + x], now = l.at(x, y);
                    if (!was) {
                        EXPECT_EQ(now, 0);
                        continue;
                    }
                    const int32_t area = before.regions[was - 1].area;
                    if (now) {
                        EXPECT_EQ(l.region(now).area, area) << c.name;
                        EXPECT_EQ(l.region(now).left, before.regions[was - 1].left) << c.name;
                    }
                }
            int32_t pixels = 0, want = 0;
            for (size_t i = 0; i < before.labels.size(); ++i) pixels += l.rl.labelMap[i] != 0;
            for (int32_t a : c.kept) want += a;
            EXPECT_EQ(pixels, want) << c.name;
        }
    }
}

TEST(RegionFilters, CompactionZeroesLabelsBeyondTheCount) {
    Labelled t({"#.#.#"}, 8);
    ASSERT_EQ(t.result, 3);
    t.l->rl.labelMap[1] = 4;      // a stale label above count
    t.l->rl.labelMap[3] = 40000;  // and one that reads negative
    t.l->rl.regions[1].index = -1;
    ASSERT_EQ(QTZDResetRegionLabel(nullptr, nullptr, &t.l->rl), 0);
    EXPECT_EQ(t.l->rl.count, 2);
    const uint16_t want[5] = {2, 0, 0, 0, 1};
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(t.l->at(x, 0), want[x]) << x;
}

TEST(RegionMerge, CloseBoxesMergeAndAbsorbedPixelsGo) {
    // Boxes that overlap in columns merge when their facing rows are 4 apart (d = 5 with
    // grow 0 and gap 3) and stay apart at 5.
    for (int32_t gap : {4, 5}) {
        const int32_t w = 20, h = 30;
        std::vector<uint8_t> map(size_t(w) * h, 0);
        for (int32_t y = 5; y <= 10; ++y)
            for (int32_t x = 0; x <= 9; ++x) map[size_t(y) * w + x] = 255;
        for (int32_t y = 10 + gap; y <= 20 + gap; ++y)
            for (int32_t x = 3; x <= 12; ++x) map[size_t(y) * w + x] = 255;
        Labeller l(w, h, 50);
        ASSERT_EQ(QTZDTRegionLabel_RegionLabel(nullptr, nullptr, &l.rl, map.data(), 8, 255, 1), 2);
        ASSERT_EQ(QTZDMergeRegion(nullptr, nullptr, &l.rl, map.data(), 0, 3), 0);
        if (gap == 4) {
            ASSERT_EQ(l.rl.count, 1);
            ExpectBox(l.region(1), 11 * 10, 0, 5, 12, 24, "gap 4");  // areas are not added
            EXPECT_EQ(l.at(0, 5), 0);    // absorbed pixels leave the map, inside the box
            EXPECT_EQ(l.at(3, 14), 1);
        } else {
            ASSERT_EQ(l.rl.count, 2);
            EXPECT_EQ(l.region(1).bottom, 10);
            EXPECT_EQ(l.region(2).top, 15);
        }
    }
}

TEST(RegionMerge, OverlapChainsGrowthAndRefusals) {
    // An L and a dot inside its box (not touching) always merge; a region close to two
    // others is absorbed into both, which then meet through its box; grow 1 widens the
    // reach to 7 and grows the kept box, clipped to the window.
    int32_t w, h;
    const auto map = Ascii({"#.........",  //
                            "#.#.......",  //
                            "#.........",  //
                            "####......",  //
                            "..........",  //
                            "..........",  //
                            "........##"},
                           &w, &h);
    {
        Labeller l(w, h, 50);
        ASSERT_EQ(QTZDTRegionLabel_RegionLabel(nullptr, nullptr, &l.rl, map.data(), 8, 255, 1), 3);
        ASSERT_EQ(QTZDMergeRegion(nullptr, nullptr, &l.rl, map.data(), 0, 3), 0);
        ASSERT_EQ(l.rl.count, 2);
        EXPECT_EQ(l.region(1).area, 1);  // the dot (region 2) took the L's box
        EXPECT_EQ(l.region(1).left, 0);
        EXPECT_EQ(l.region(1).bottom, 3);
        EXPECT_EQ(l.region(2).left, 8);
        // A minimum gap of 6 reaches the pair in the corner (rows 3 -> 6, columns 3 -> 8).
        ASSERT_EQ(QTZDMergeRegion(nullptr, nullptr, &l.rl, map.data(), 0, 6), 0);
        EXPECT_EQ(l.rl.count, 1);
        EXPECT_EQ(l.region(1).right, 9);
        EXPECT_EQ(l.region(1).bottom, 6);
    }
    {
        // Three boxes in a row, only neighbours close: the middle one is labelled first
        // (top row 0) and absorbed into both sides, which then meet through its box; the
        // left one, last in the table, survives with its own area.
        int32_t w3, h3;
        const auto row = Ascii({"......#......", ".##...#...##.", ".##.......##."}, &w3, &h3);
        Labeller l(w3, h3, 50);
        ASSERT_EQ(QTZDTRegionLabel_RegionLabel(nullptr, nullptr, &l.rl, row.data(), 8, 255, 1), 3);
        ASSERT_EQ(l.region(3).left, 1);
        ASSERT_EQ(QTZDMergeRegion(nullptr, nullptr, &l.rl, row.data(), 0, 3), 0);
        ASSERT_EQ(l.rl.count, 1);
        ExpectBox(l.region(1), 4, 1, 0, 11, 2, "three in a row");
        EXPECT_EQ(l.at(1, 1), 1);
        EXPECT_EQ(l.at(10, 1), 0);
        EXPECT_EQ(l.at(6, 0), 0);
    }
    {
        // Grow 1: the reach becomes 7 (facing columns 1 and 7 merge) and every kept box
        // grows by one, clipped to the window.
        const int32_t gw = 30, gh = 30;
        std::vector<uint8_t> m(size_t(gw) * gh, 0);
        auto rect = [&](int32_t l0, int32_t t0, int32_t r0, int32_t b0) {
            for (int32_t y = t0; y <= b0; ++y)
                for (int32_t x = l0; x <= r0; ++x) m[size_t(y) * gw + x] = 255;
        };
        rect(0, 0, 1, 1);
        rect(15, 15, 17, 17);
        rect(0, 22, 1, 23);
        rect(7, 22, 8, 23);
        rect(28, 28, 29, 29);
        for (int32_t grow : {0, 1}) {
            Labeller l(gw, gh, 50);
            ASSERT_EQ(QTZDTRegionLabel_RegionLabel(nullptr, nullptr, &l.rl, m.data(), 8, 255, 1), 5);
            ASSERT_EQ(QTZDMergeRegion(nullptr, nullptr, &l.rl, m.data(), grow, 3), 0);
            if (grow == 0) {
                EXPECT_EQ(l.rl.count, 5);
                continue;
            }
            ASSERT_EQ(l.rl.count, 4);
            const Box want[4] = {{4, 0, 0, 2, 2}, {9, 14, 14, 18, 18}, {4, 0, 21, 9, 24}, {4, 27, 27, 29, 29}};
            for (int32_t i = 0; i < 4; ++i)
                ExpectBox(l.rl.regions[i], want[i].area, want[i].left, want[i].top, want[i].right,
                          want[i].bottom, "grown region " + std::to_string(i + 1));
        }
    }
}

// Every loan refused by a work block one byte short: -1, nothing changed, the arena as on
// entry; with exactly enough the operation runs and gives the bytes back.
TEST(RegionArena, EachLoanRefusedInTurn) {
    int32_t w, h;
    const auto map = Ascii({"##..#", ".....", "#..##"}, &w, &h);
    const int32_t maxCount = 40;
    struct Op {
        const char* name;
        uint32_t need;  // bytes of its loan
        int32_t (*run)(TRegionLabel*, _tag_QTZD_MEMBLOCK*, const uint8_t*);
    };
    const uint32_t labelNeed = uint32_t(w) * 4 + maxCount * 16;
    const Op ops[] = {
        {"labelling", labelNeed,
         [](TRegionLabel* rl, _tag_QTZD_MEMBLOCK* b, const uint8_t* m) {
             return QTZDTRegionLabel_RegionLabel(nullptr, b, rl, m, 8, 255, 1);
         }},
        {"labelling 4", labelNeed,
         [](TRegionLabel* rl, _tag_QTZD_MEMBLOCK* b, const uint8_t* m) {
             return QTZDTRegionLabel_RegionLabel(nullptr, b, rl, m, 4, 255, 1);
         }},
        {"size filter", 4 * 4,
         [](TRegionLabel* rl, _tag_QTZD_MEMBLOCK* b, const uint8_t*) {
             return QTZDSD_Filter_Size(nullptr, b, rl, 1000, 2, 0, 100, 1);
         }},
        {"reset", 4 * 4,
         [](TRegionLabel* rl, _tag_QTZD_MEMBLOCK* b, const uint8_t*) {
             rl->regions[0].index = -1;
             return QTZDResetRegionLabel(nullptr, b, rl);
         }},
        {"merge", 4 * 4,
         [](TRegionLabel* rl, _tag_QTZD_MEMBLOCK* b, const uint8_t* m) {
             return QTZDMergeRegion(nullptr, b, rl, m, 0, 3);
         }},
    };
    for (const Op& op : ops) {
        for (uint32_t extra : {0u, 1u}) {
            Labeller l(w, h, maxCount);
            // Four regions to work on: "##", "#" above, "#", "##" below.
            ASSERT_EQ(QTZDTRegionLabel_RegionLabel(nullptr, nullptr, &l.rl, map.data(), 8, 255, 1), 4);
            Arena arena(op.need - 1 + extra, 72);
            const Snapshot before(l.rl);
            const int32_t got = op.run(&l.rl, &arena.block, map.data());
            EXPECT_EQ(arena.block.arenaUsed, 72u) << op.name;
            EXPECT_EQ(arena.block.arenaSize, 72 + op.need - 1 + extra) << op.name;
            if (extra == 0) {
                EXPECT_EQ(got, -1) << op.name;
                if (std::string(op.name).rfind("labelling", 0) == 0) {
                    EXPECT_EQ(l.rl.count, -1) << op.name;
                    l.rl.count = before.count;
                }
                // A refused reset leaves the mark it was given, nothing else.
                if (std::string(op.name) == "reset") l.rl.regions[0].index = 0;
                EXPECT_TRUE(before.Same(l.rl)) << op.name;
            } else if (std::string(op.name).rfind("labelling", 0) == 0) {
                EXPECT_EQ(got, 4) << op.name;
                EXPECT_TRUE(before.Same(l.rl)) << op.name;  // the same map labelled again
            } else {
                EXPECT_GE(got, 0) << op.name;
                EXPECT_FALSE(before.Same(l.rl)) << op.name;
            }
        }
    }
}

TEST(RegionArena, FailedLabellingLeavesNothingToFind) {
    int32_t w, h;
    const auto map = Ascii({"#.#", "...", "#.#"}, &w, &h);
    Labeller l(w, h, 10);
    ASSERT_EQ(QTZDTRegionLabel_RegionLabel(nullptr, nullptr, &l.rl, map.data(), 8, 255, 1), 4);
    Arena tiny(8);
    ASSERT_EQ(QTZDTRegionLabel_RegionLabel(nullptr, &tiny.block, &l.rl, map.data(), 8, 255, 1), -1);
    const Snapshot failed(l.rl);
    EXPECT_EQ(QTZDSD_Filter_Size(nullptr, nullptr, &l.rl, 0, 0, 100, 0, 1), -1);
    EXPECT_EQ(QTZDSD_Filter_Shape(nullptr, &l.rl, 0, 1), -1);
    EXPECT_EQ(QTZDResetRegionLabel(nullptr, nullptr, &l.rl), 0);
    EXPECT_EQ(QTZDMergeRegion(nullptr, nullptr, &l.rl, map.data(), 0, 3), 0);
    EXPECT_TRUE(failed.Same(l.rl));
    EXPECT_EQ(QTZDGetMaxRegionArea(l.rl), 0);
}

}  // namespace
