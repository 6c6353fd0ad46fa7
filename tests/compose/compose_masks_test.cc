// Mask primitives: the region grower, operations on one labelled region, counting,
// whole-map operations, clipping, the mask's bounding box and the labelling pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compose/compose.h"
#include "compose/region_pass.h"
#include "engine/engine.h"
#include "mask_fixtures.h"
#include "support/support.h"

namespace {

using tz_test::Arena;
using tz_test::ParseMap;
using tz_test::TextMap;

// The set of pixels holding a label, drawn as text ('L' labelled, '.' not).
std::vector<std::string> LabelPicture(const std::vector<uint8_t>& labels, int32_t w, int32_t h,
                                      uint8_t label) {
    // Rows of text let a failed comparison show the shape of the region instead of a list of
    // numbers.
    std::vector<std::string> rows;
    for (int32_t y = 0; y < h; ++y) {
        std::string r;
        for (int32_t x = 0; x < w; ++x) r += labels[static_cast<size_t>(y) * w + x] == label ? 'L' : '.';
        rows.push_back(r);
    }
    return rows;
}

// One grower call with its expected result. The box edges are inclusive, and count is kept apart
// from the picture because the two disagree for an unknown mode: the seed is labelled, yet the
// count is 0.
struct GrowCase {
    const char* name;
    std::vector<std::string> map;
    int32_t seedX, seedY, connectivity, threshold, mode;
    std::vector<std::string> expect; // 'L' where the region's label ends up
    int32_t count;
    int32_t minX, maxX, minY, maxY;
};

TEST(RegionGrower, RegionsBoxesAndCounts) {
    // In the case of the failing seed, (0, 0) leads to (1, 0) and from there diagonally to (2, 1).
    // The passing pixel at (0, 2) touches none of the three, so the count is 3 and the box ends at
    // row 1.
    const std::vector<GrowCase> cases = {
        {"diagonal pair is one region under 8-connectivity", {"#..", ".#.", "..#"}, 0, 0, 8, 1, 0,
         {"L..", ".L.", "..L"}, 3, 0, 2, 0, 2},
        {"diagonal pair is two regions under 4-connectivity", {"#..", ".#.", "..#"}, 0, 0, 4, 1, 0,
         {"L..", "...", "..."}, 1, 0, 0, 0, 0},
        {"a seed failing the threshold is labelled and counted", {"..#", "...", "#.#"}, 0, 0, 8, 1,
         0, {"L..", "...", "..."}, 1, 0, 0, 0, 0},
        {"a failing seed still reaches its passing neighbours", {".#.", "..#", "#.."}, 0, 0, 8, 1,
         0, {"LL.", "..L", "..."}, 3, 0, 2, 0, 1},
        {"mode 1 takes values at most the threshold", {"5.3", "79.", "222"}, 1, 0, 4, 3, 1,
         {".LL", "..L", "LLL"}, 6, 0, 2, 0, 2},
        {"mode 2 takes values equal to the threshold", {"333", "434", "343"}, 0, 0, 8, 3, 2,
         {"LLL", ".L.", "L.L"}, 6, 0, 2, 0, 2},
        {"an unknown mode takes nothing and counts nothing", {"###", "###"}, 1, 1, 8, 1, 7,
         {"...", ".L."}, 0, 1, 1, 1, 1},
        {"the region runs to every edge", {"####", "#..#", "####"}, 3, 2, 4, 1, 0,
         {"LLLL", "L..L", "LLLL"}, 10, 0, 3, 0, 2},
    };
    for (const GrowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TextMap m = ParseMap(c.map);
        std::vector<uint8_t> labels(m.pixels.size(), 0);
        // No expected output is -9, so a value the grower forgets to write shows up in the
        // comparisons.
        int32_t x0 = -9, x1 = -9, y0 = -9, y1 = -9, count = -9;
        ASSERT_EQ(0, QTZD_SegRegionGrowLabel(nullptr, nullptr, m.pixels.data(), m.width, m.height,
                                             m.width, labels.data(), 9, c.seedX, c.seedY,
                                             c.connectivity, c.threshold, &x0, &x1, &y0, &y1,
                                             c.mode, &count));
        EXPECT_EQ(c.expect, LabelPicture(labels, m.width, m.height, 9));
        EXPECT_EQ(c.count, count);
        EXPECT_EQ(c.minX, x0);
        EXPECT_EQ(c.maxX, x1);
        EXPECT_EQ(c.minY, y0);
        EXPECT_EQ(c.maxY, y1);
    }
}

TEST(RegionGrower, NeverTakesAPixelThatHoldsAnyLabel) {
    // Row 1 is already labelled 1 (a seed mark) and 3 (an earlier region): the grower stops
    // there and so cannot reach row 2 except around the gap at the right.
    const TextMap m = ParseMap({"#####", "#####", "#####"});
    std::vector<uint8_t> labels = {0, 0, 0, 0, 0, 1, 3, 3, 3, 0, 0, 0, 0, 0, 0};
    int32_t x0, x1, y0, y1, count;
    ASSERT_EQ(0, QTZD_SegRegionGrowLabel(nullptr, nullptr, m.pixels.data(), 5, 3, 5, labels.data(),
                                         4, 0, 0, 4, 1, &x0, &x1, &y0, &y1, 0, &count));
    EXPECT_EQ((std::vector<uint8_t>{4, 4, 4, 4, 4, 1, 3, 3, 3, 4, 4, 4, 4, 4, 4}), labels);
    // Five pixels in each of rows 0 and 2 plus the one free pixel at the end of row 1 make 11.
    EXPECT_EQ(11, count);
    EXPECT_EQ(0, y0);
    EXPECT_EQ(2, y1);
}

TEST(RegionGrower, RefusesBadArgumentsWithCodeTwoAndCountZero) {
    const TextMap m = ParseMap({"##.", "#.#"});
    struct Bad {
        const char* name;
        bool noMap, noLabels;
        int32_t connectivity;
        uint8_t label;
        int32_t seedX, seedY, pitch;
    };
    // Each row breaks a single argument and keeps the rest valid, so the refusal can be traced to
    // that argument. The last has a pitch of 2 for a map 3 wide.
    const std::vector<Bad> cases = {
        {"no map", true, false, 8, 2, 0, 0, 3},
        {"no label map", false, true, 8, 2, 0, 0, 3},
        {"connectivity 6", false, false, 6, 2, 0, 0, 3},
        {"connectivity 0", false, false, 0, 2, 0, 0, 3},
        {"label 0", false, false, 8, 0, 0, 0, 3},
        {"seed left of the map", false, false, 8, 2, -1, 0, 3},
        {"seed right of the map", false, false, 4, 2, 3, 0, 3},
        {"seed below the map", false, false, 4, 2, 0, 2, 3},
        {"seed above the map", false, false, 4, 2, 1, -1, 3},
        {"pitch below the width", false, false, 8, 2, 0, 0, 2},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> labels(6, 0);
        Arena arena(16, 4096);
        int32_t x0 = -9, x1 = -9, y0 = -9, y1 = -9, count = -9;
        EXPECT_EQ(2, QTZD_SegRegionGrowLabel(nullptr, &arena.block, c.noMap ? nullptr : m.pixels.data(),
                                             3, 2, c.pitch, c.noLabels ? nullptr : labels.data(),
                                             c.label, c.seedX, c.seedY, c.connectivity, 1, &x0,
                                             &x1, &y0, &y1, 0, &count));
        // A refusal resets the count but leaves the box outputs alone, which is why x0 and y1
        // still hold -9 below.
        EXPECT_EQ(0, count);
        EXPECT_EQ(std::vector<uint8_t>(6, 0), labels);
        EXPECT_EQ(-9, x0);
        EXPECT_EQ(-9, y1);
        EXPECT_EQ(16u, arena.block.arenaUsed);
    }
}

TEST(RegionGrower, QueuesComeFromTheArenaAndAShortArenaChangesNothing) {
    const TextMap m = ParseMap({"##..#", ".#.##", "...#."});
    // For this 5 x 3 map the queues take (15 + 2) * 4 = 68 bytes. With 64 bytes used beforehand,
    // an arena of 131 bytes must fail and one of 132 must succeed.
    const uint32_t need = (5 * 3 + 2) * 4; // both queues, one block
    for (uint32_t size = 64; size <= 64 + need; ++size) {
        Arena arena(64, size);
        std::vector<uint8_t> labels(15, 0);
        // An earlier label makes the failure check stricter: the grower must not clear the label
        // map before it has its queues.
        labels[2] = 6;
        int32_t x0 = -9, x1 = -9, y0 = -9, y1 = -9, count = -9;
        const int32_t rc = QTZD_SegRegionGrowLabel(nullptr, &arena.block, m.pixels.data(), 5, 3, 5,
                                                   labels.data(), 2, 4, 0, 8, 1, &x0, &x1, &y0,
                                                   &y1, 0, &count);
        EXPECT_EQ(64u, arena.block.arenaUsed);
        if (size < 64 + need) {
            ASSERT_EQ(4, rc) << size;
            // Running out of memory leaves the count unwritten, unlike a refused argument, which
            // sets it to 0.
            EXPECT_EQ(-9, count);
            EXPECT_EQ(-9, x0);
            std::vector<uint8_t> untouched(15, 0);
            untouched[2] = 6;
            EXPECT_EQ(untouched, labels);
        } else {
            ASSERT_EQ(0, rc);
            // From the seed at (4, 0) the region takes (3, 1), (4, 1) and (3, 2), which makes 4
            // pixels in columns 3 and 4 and rows 0 to 2.
            EXPECT_EQ(4, count);
            EXPECT_EQ(3, x0);
            EXPECT_EQ(4, x1);
            EXPECT_EQ(2, y1);
        }
    }
}

TEST(RegionGrower, HeapQueuesThatCannotBeHadGiveFour) {
    // A pool too small for the queues of a 40 x 40 map.
    std::vector<uint64_t> block(64);
    // The pool lives inside block, which must outlast it. It has 512 bytes, while the sizing used
    // in the arena test gives (1600 + 2) * 4 = 6408 for this map.
    MMemMgr pool = MMemMgrCreate(block.data(), static_cast<uint32_t>(block.size() * 8));
    ASSERT_NE(nullptr, pool);
    std::vector<uint8_t> map(1600, 255), labels(1600, 0);
    int32_t x0 = -9, x1, y0, y1, count = -9;
    EXPECT_EQ(4, QTZD_SegRegionGrowLabel(pool, nullptr, map.data(), 40, 40, 40, labels.data(), 2, 5,
                                         5, 8, 1, &x0, &x1, &y0, &y1, 0, &count));
    EXPECT_EQ(-9, count);
    EXPECT_EQ(-9, x0);
    EXPECT_EQ(std::vector<uint8_t>(1600, 0), labels);
}

TEST(RegionOperations, ActOnlyOnTheLabelInsideTheBox) {
    // Labels 2 and 3 side by side; the box covers columns 1..3 of rows 0..1 only.
    const std::vector<uint8_t> labels = {2, 2, 3, 3, 2, 2, 2, 3, 3, 2, 2, 0, 0, 0, 2};
    const std::vector<uint8_t> start = {10, 255, 255, 40, 50, 255, 70, 255, 90, 100, 110, 120, 130, 140, 150};
    std::vector<uint8_t> map = start;
    // The box edges are inclusive. Only entries 1 and 6 hold label 2 within it, and label 2 in
    // columns 0 and 4 stays as it was.
    QTZD_SetRegionGrowLabel(map.data(), 5, 77, labels.data(), 2, 1, 3, 0, 1);
    EXPECT_EQ((std::vector<uint8_t>{10, 77, 255, 40, 50, 255, 77, 255, 90, 100, 110, 120, 130, 140, 150}), map);
    map = start;
    QTZD_RegionToZero(map.data(), 5, labels.data(), 3, 0, 4, 0, 2);
    EXPECT_EQ((std::vector<uint8_t>{10, 255, 0, 0, 50, 255, 70, 0, 0, 100, 110, 120, 130, 140, 150}), map);
    // Label 3 covers four pixels, two of them 255.
    EXPECT_EQ(2, QTZD_RegionInMask(start.data(), 5, labels.data(), 3, 0, 4, 0, 2));
    // Only (3, 0) in this box carries label 3. Its value 40 is not 255, so it counts; entries that
    // are 255 do not.
    EXPECT_EQ(1, QTZD_RegionInMask(start.data(), 5, labels.data(), 3, 3, 4, 0, 0));
    std::vector<uint8_t> released = labels;
    // Releasing sets the label to 0 in columns 0 and 1 only, so the pixels with label 2 in column
    // 4 keep it.
    QTZD_SetRegionGrowLabelTag(released.data(), 5, 2, 0, 1, 0, 2);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 3, 3, 2, 0, 0, 3, 3, 2, 0, 0, 0, 0, 2}), released);
    // An empty box does nothing.
    map = start;
    // The box is empty because its first column, 3, lies after its last, 2. The next call does the
    // same with the rows.
    QTZD_SetRegionGrowLabel(map.data(), 5, 1, labels.data(), 2, 3, 2, 0, 2);
    QTZD_SetRegionGrowLabel(map.data(), 5, 1, labels.data(), 2, 0, 4, 2, 1);
    EXPECT_EQ(start, map);
    EXPECT_EQ(0, QTZD_RegionInMask(start.data(), 5, labels.data(), 3, 4, 3, 0, 2));
}

TEST(Counting, RightColumnAndBottomRowAreNeverCounted) {
    const TextMap a = ParseMap({"#.#.", "####", "..#.", "####"});
    const TextMap b = ParseMap({"5555", "5.55", "5555", "5555"});
    struct Count {
        __tag_rect r;
        int32_t andMask255, maskAndMask5;
    };
    // The full map has 11 pixels of 255 in a. At (1, 1) b does not hold 5, which lowers the second
    // count to 10. The last two rects have zero width and inverted columns and must count nothing.
    const std::vector<Count> cases = {
        {{0, 0, 4, 4}, 11, 10},
        {{0, 0, 3, 3}, 6, 5},
        {{1, 1, 2, 2}, 1, 0},
        {{2, 0, 3, 4}, 4, 4},
        {{2, 2, 2, 4}, 0, 0},
        {{3, 1, 1, 3}, 0, 0},
    };
    for (const Count& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r.left << "," << c.r.top << "," << c.r.right << "," << c.r.bottom);
        EXPECT_EQ(c.andMask255, QTZD_AndMask(&c.r, a.pixels.data(), 4, 255));
        EXPECT_EQ(c.maskAndMask5, QTZD_MaskAndMask(&c.r, a.pixels.data(), b.pixels.data(), 4, 5));
    }
    // The value to count may also be 0: the 16 pixels less the 11 that are set leave 5.
    EXPECT_EQ(5, QTZD_AndMask(&cases[0].r, a.pixels.data(), 4, 0));
}

TEST(WholeMaps, OriginalTagAndAdd) {
    const TextMap src = ParseMap({"#+x.", "9#1#"});
    // The filler 7 tells a pixel written as 0 from one never touched. QTZD_GetOriginalMask writes
    // every pixel, while the other two write 255 at matching pixels and leave the 7 elsewhere.
    std::vector<uint8_t> dst(8, 7);
    QTZD_GetOriginalMask(dst.data(), src.pixels.data(), 4, 2);
    EXPECT_EQ((std::vector<uint8_t>{255, 0, 0, 0, 0, 255, 0, 255}), dst);
    dst.assign(8, 7);
    // The last argument selects the source value to mark, here 1. Pixels of 255 do not match it
    // and stay 7 in the destination.
    QTZD_TagOtherDiffExtend(dst.data(), src.pixels.data(), 4, 2, 1);
    EXPECT_EQ((std::vector<uint8_t>{7, 7, 255, 7, 7, 7, 255, 7}), dst);
    dst.assign(8, 7);
    QTZD_AddMask(dst.data(), src.pixels.data(), 4, 2);
    EXPECT_EQ((std::vector<uint8_t>{255, 7, 7, 7, 7, 255, 7, 255}), dst);
}

TEST(Clipping, SetOutZeroClearsByMarginAndStaysInsideTheMap) {
    struct Clip {
        const char* name;
        __tag_rect r;
        int32_t margin;
        std::vector<std::string> expect; // '#' kept, '.' cleared, on an all-255 8 x 8 map
    };
    // In the first case rows 0 to 2 and 5 to 7 are cleared in full, and rows 3 and 4 lose columns
    // 0 to 2. Right is 7, which is not below 8 - 1, so the right side is left alone.
    const std::vector<Clip> cases = {
        {"inner rect, margin 1; right at width - margin clears no columns on the right",
         {2, 2, 7, 6}, 1,
         {"........", "........", "........", "...#####", "...#####", "........", "........", "........"}},
        {"inner rect, margin 1, all four sides", {2, 2, 6, 6}, 1,
         {"........", "........", "........", "...##...", "...##...", "........", "........", "........"}},
        {"left edge within the margin clears no columns on the left", {1, 3, 6, 7}, 1,
         {"........", "........", "........", "........", "#####...", "#####...", "########", "########"}},
        {"top within the margin clears no rows; sides cover only rows T + m to B - m", {3, 1, 5, 6}, 2,
         {"########", "########", "########", "........", "########", "########", "########", "########"}},
        {"bottom 3, margin 4 clears from row 0, never row -1", {0, 0, 8, 3}, 4,
         {"........", "........", "........", "........", "........", "........", "........", "........"}},
        {"rect reaching past every edge clears nothing", {-5, -5, 20, 20}, 1,
         {"########", "########", "########", "########", "########", "########", "########", "########"}},
        {"margin 0 keeps exactly the rect", {1, 1, 3, 2}, 0,
         {"........", ".##.....", "........", "........", "........", "........", "........", "........"}},
    };
    for (const Clip& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a full mask makes each cleared pixel visible as a dot in the picture built
        // below.
        std::vector<uint8_t> mask(64, 255);
        EXPECT_EQ(0, QTZD_SetOutZero(mask.data(), 8, 8, &c.r, c.margin));
        std::vector<std::string> got;
        for (int y = 0; y < 8; ++y) {
            std::string row;
            for (int x = 0; x < 8; ++x) row += mask[y * 8 + x] ? '#' : '.';
            got.push_back(row);
        }
        EXPECT_EQ(c.expect, got);
    }
    const __tag_rect r{0, 0, 1, 1};
    EXPECT_EQ(2, QTZD_SetOutZero(nullptr, 8, 8, &r, 1));
}

TEST(Clipping, SetCropOutsideZeroKeepsTheRectCutToTheMap) {
    struct Crop {
        __tag_rect r;
        std::vector<std::string> expect;
    };
    // A rect that reaches past the map is cut to it. One that is inverted or lies wholly beyond
    // the map keeps nothing, so the entire mask is cleared rather than left alone.
    const std::vector<Crop> cases = {
        {{1, 1, 3, 3}, {"....", ".##.", ".##.", "...."}},
        {{-2, 2, 9, 9}, {"....", "....", "####", "####"}},
        {{3, -4, 2, 9}, {"....", "....", "....", "...."}},
        {{6, 6, 9, 9}, {"....", "....", "....", "...."}},
        {{0, 0, 4, 4}, {"####", "####", "####", "####"}},
    };
    for (const Crop& c : cases) {
        std::vector<uint8_t> mask(16, 255);
        QTZD_SetCropOutsideZero(&c.r, mask.data(), 4, 4);
        std::vector<std::string> got;
        for (int y = 0; y < 4; ++y) {
            std::string row;
            for (int x = 0; x < 4; ++x) row += mask[y * 4 + x] ? '#' : '.';
            got.push_back(row);
        }
        EXPECT_EQ(c.expect, got) << c.r.left << "," << c.r.top << "," << c.r.right << "," << c.r.bottom;
    }
}

TEST(BoundingBox, GetRectOfMaskCountsOnlyValuesOf128AndMore) {
    struct Box {
        const char* name;
        std::vector<std::string> map;
        __tag_rect within;
        __tag_rect expect;
    };
    // The expected edges are inclusive, so a single pixel gives left equal to right. The second
    // case finds nothing and falls back to the centre, 6 / 2 and 4 / 2. In the third, the
    // exclusive edges of the rect leave only (2, 2).
    const std::vector<Box> cases = {
        {"one blob", {"......", "..+#..", "...#..", "......"}, {0, 0, 6, 4}, {2, 1, 3, 2}},
        {"values 1 and 127-like do not count", {"x.....", "..9...", "......", "....x."}, {0, 0, 6, 4}, {3, 2, 3, 2}},
        {"only inside the rect", {"#....#", "......", "..#...", "#....#"}, {1, 0, 5, 3}, {2, 2, 2, 2}},
        {"corners", {"#.....", "......", "......", ".....#"}, {0, 0, 6, 4}, {0, 0, 5, 3}},
        {"rect past the map is cut to it", {"......", "......", "......", ".....#"}, {-3, -3, 40, 40}, {5, 3, 5, 3}},
    };
    for (const Box& c : cases) {
        SCOPED_TRACE(c.name);
        const TextMap m = ParseMap(c.map);
        tz_test::EngineFixture fx(1, 1, 6, 4, 1);
        // No expected edge is -1, so an edge that the call fails to write is caught.
        fx.engine.maskRect = __tag_rect{-1, -1, -1, -1};
        ASSERT_EQ(0, QTZD_GetRectOfMask(&fx.engine, m.pixels.data(), m.width, m.height, &c.within));
        EXPECT_EQ(c.expect.left, fx.engine.maskRect.left);
        EXPECT_EQ(c.expect.top, fx.engine.maskRect.top);
        EXPECT_EQ(c.expect.right, fx.engine.maskRect.right);
        EXPECT_EQ(c.expect.bottom, fx.engine.maskRect.bottom);
    }
    tz_test::EngineFixture fx(1, 1, 6, 4, 1);
    const __tag_rect all{0, 0, 6, 4};
    EXPECT_EQ(2, QTZD_GetRectOfMask(&fx.engine, nullptr, 6, 4, &all));
}

TEST(UncalledOperations, MaskCutOtherFaceRectsAndReplaceMask) {
    const TextMap src = ParseMap({"#.#.", ".#..", "...#"});
    std::vector<uint8_t> dst(12, 200);
    const __tag_rect r{1, 0, 4, 2};
    // QTZD_MaskCut clears the destination where the source is set, and only inside the rect. The
    // set source pixels at (0, 0) and (3, 2) lie outside it, so their 200s remain.
    QTZD_MaskCut(dst.data(), src.pixels.data(), &r, 4);
    EXPECT_EQ((std::vector<uint8_t>{200, 200, 0, 200, 200, 0, 200, 200, 200, 200, 200, 200}), dst);

    tz_test::EngineFixture fx(1, 3, 4, 3, 1);
    const std::vector<__tag_rect> faces = {{0, 0, 2, 2}, {1, 1, 3, 3}, {3, -1, 9, 1}};
    std::vector<uint8_t> mask(12, 9);
    // Person 0's own rect is skipped, though (1, 1) inside it is cleared because face 1 covers it
    // too. Face 2 reaches above and to the right of the map and is cut down to the single pixel
    // (3, 0).
    EXPECT_EQ(0, QTZD_RemoveOtherFaceRectMask(&fx.engine, faces.data(), mask.data(), 4, 0));
    EXPECT_EQ((std::vector<uint8_t>{9, 9, 9, 0, 9, 0, 0, 9, 9, 0, 0, 9}), mask);
    EXPECT_EQ(2, QTZD_RemoveOtherFaceRectMask(&fx.engine, faces.data(), nullptr, 4, 0));

    // Source pixel at (1, 1): it and its four neighbours become v + 128 where 0, 127 where
    // they hold another value; v + 128 stays.
    const TextMap one = ParseMap({"....", ".#..", "...."});
    std::vector<uint8_t> m = {0, 0, 0, 0, 5, 0, 133, 0, 0, 0, 0, 0};
    const __tag_rect whole{0, 0, 4, 3};
    // With v = 5 the marked value is 133. The left neighbour already holds a plain 5, which counts
    // as another value, so it becomes 127.
    QTZD_SetReplaceMask(m.data(), one.pixels.data(), 4, &whole, 5);
    EXPECT_EQ((std::vector<uint8_t>{0, 133, 0, 0, 127, 133, 133, 0, 0, 133, 0, 0}), m);
}

// ---- the labelling pass ----

struct SeenRegion {
    // What a pass reports about one region. Here ownInBox counts the pixels in the box that carry
    // the region's label, so it differs from count if a reused label from an earlier region is
    // still lying there.
    int32_t seedX, seedY, minX, maxX, minY, maxY, count, ownInBox;
    bool operator==(const SeenRegion& o) const {
        return seedX == o.seedX && seedY == o.seedY && minX == o.minX && maxX == o.maxX &&
               minY == o.minY && maxY == o.maxY && count == o.count && ownInBox == o.ownInBox;
    }
};

// The same pass with 16-bit labels that never run out.
std::vector<SeenRegion> ReferencePass(std::vector<uint8_t> map, int32_t w, int32_t h,
                                      std::vector<uint16_t>* labelsOut, int32_t releaseEvery) {
    std::vector<uint16_t> labels(map.size(), 0);
    std::vector<SeenRegion> seen;
    // Labels start at 2 because 0 means free and 1 marks the seed of a region that has been dealt
    // with.
    uint16_t next = 2;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            if (labels[i] != 0 || map[i] == 0) continue;
            const uint16_t label = next++;
            std::vector<std::pair<int32_t, int32_t>> queue = {{x, y}};
            // The seed is labelled before the search starts. Otherwise the scan of its own 3 x 3
            // neighbourhood would queue it a second time.
            labels[i] = label;
            SeenRegion s{x, y, x, x, y, y, 0, 0};
            // The queue grows while it is walked, so it is read by index; push_back may move the
            // storage and would invalidate an iterator.
            for (size_t q = 0; q < queue.size(); ++q) {
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int32_t nx = queue[q].first + dx, ny = queue[q].second + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                        const size_t j = static_cast<size_t>(ny) * w + nx;
                        if (labels[j] != 0 || map[j] < 1) continue;
                        labels[j] = label;
                        queue.push_back({nx, ny});
                        s.minX = std::min(s.minX, nx);
                        s.maxX = std::max(s.maxX, nx);
                        s.minY = std::min(s.minY, ny);
                        s.maxY = std::max(s.maxY, ny);
                    }
            }
            // Each pixel is labelled when it is queued and so enters only once, which makes the
            // queue's length the pixel count.
            s.count = static_cast<int32_t>(queue.size());
            for (int32_t yy = s.minY; yy <= s.maxY; ++yy)
                for (int32_t xx = s.minX; xx <= s.maxX; ++xx)
                    if (labels[static_cast<size_t>(yy) * w + xx] == label) ++s.ownInBox;
            // The region is not in seen yet, so the size is its own index: with 7, regions 0, 7,
            // 14 and so on are released.
            if (releaseEvery > 0 && static_cast<int32_t>(seen.size()) % releaseEvery == 0)
                for (int32_t yy = s.minY; yy <= s.maxY; ++yy)
                    for (int32_t xx = s.minX; xx <= s.maxX; ++xx)
                        if (labels[static_cast<size_t>(yy) * w + xx] == label)
                            labels[static_cast<size_t>(yy) * w + xx] = 0;
            seen.push_back(s);
            // The seed is marked last. Doing it earlier would leave it out of ownInBox, and a
            // release would not be followed by the mark that stops the scan from using this seed
            // again.
            labels[i] = 1;
        }
    *labelsOut = labels;
    return seen;
}

TEST(RegionPass, ThreeHundredRegionsEqualASixteenBitLabelPass) {
    // 300 regions of varied shapes, several of which touch others diagonally, on seeded
    // random positions; every seventh region is released after it was seen, so its other
    // pixels start regions of their own later in the scan.
    const int32_t w = 160, h = 120;
    tz_test::Rng rng(0x5eed0107);
    std::vector<uint8_t> map(static_cast<size_t>(w) * h, 0);
    for (int i = 0; i < 300; ++i) {
        // Keeping the corner at least 4 away from the far edge leaves room for blocks of up to 3 x
        // 3 without a bounds check.
        const int32_t cx = static_cast<int32_t>(rng.Range(0, w - 4));
        const int32_t cy = static_cast<int32_t>(rng.Range(0, h - 4));
        const int32_t bw = static_cast<int32_t>(rng.Range(1, 3)), bh = static_cast<int32_t>(rng.Range(1, 3));
        for (int32_t y = cy; y < cy + bh; ++y)
            for (int32_t x = cx; x < cx + bw; ++x) map[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(rng.Range(1, 255));
    }
    for (int32_t releaseEvery : {0, 7}) {
        SCOPED_TRACE(releaseEvery);
        std::vector<uint16_t> refLabels;
        const std::vector<SeenRegion> expect = ReferencePass(map, w, h, &refLabels, releaseEvery);
        ASSERT_GT(expect.size(), 260u); // well past the 254 labels of one round

        // The label map starts with stale values. Without Reset each pixel would look labelled and
        // the scan would find no region.
        std::vector<uint8_t> labels(map.size(), 77);
        Arena arena(w * h, w * h * 12 + 1024);
        tz_compose::RegionPass pass(nullptr, &arena.block, map.data(), w, h, w, labels.data());
        pass.Reset();
        std::vector<SeenRegion> seen;
        std::vector<uint8_t> labelsSeen;
        const __tag_rect all{0, 0, w, h};
        ASSERT_EQ(0, pass.Scan(all, [](uint8_t v) { return v != 0; },
                               [&](const tz_compose::GrownRegion& g) {
                                   const __tag_rect box{g.minX, g.minY, g.maxX + 1, g.maxY + 1};
                                   // The label's pixels are counted inside the visitor, before any
                                   // release below, at the same point as in the reference pass.
                                   seen.push_back({g.seedX, g.seedY, g.minX, g.maxX, g.minY, g.maxY,
                                                   g.count,
                                                   QTZD_AndMask(&box, labels.data(), w, g.label)});
                                   labelsSeen.push_back(g.label);
                                   // The region has been added to seen already, so one is
                                   // subtracted to get its index and release the same regions as
                                   // the reference pass.
                                   if (releaseEvery > 0 &&
                                       static_cast<int32_t>(seen.size() - 1) % releaseEvery == 0)
                                       QTZD_SetRegionGrowLabelTag(labels.data(), w, g.label, g.minX,
                                                                  g.maxX, g.minY, g.maxY);
                                   return 0;
                               }));
        EXPECT_EQ(w * h, static_cast<int32_t>(arena.block.arenaUsed));
        ASSERT_EQ(expect.size(), seen.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_TRUE(expect[i] == seen[i]) << "region " << i;
            // Labels run from 2 to 255 and then start over: region 253 gets 255 and region 254
            // gets 2 again. The ownInBox comparison above shows whether leftovers of the earlier
            // round are mixed in.
            EXPECT_EQ(2 + i % 254, labelsSeen[i]) << "region " << i;
        }
        // The same pixels are taken in the end; no region label is 0 or 1.
        for (size_t i = 0; i < map.size(); ++i) EXPECT_EQ(refLabels[i] != 0, labels[i] != 0) << i;
    }
}

TEST(RegionPass, AVisitorCodeEndsThePassAndAGrowerFailureIsPassedUp) {
    const TextMap m = ParseMap({"#.#.#", ".....", "#.#.#"});
    // The labels are zeroed here, so this first pass needs no Reset.
    std::vector<uint8_t> labels(15, 0);
    tz_compose::RegionPass pass(nullptr, nullptr, m.pixels.data(), 5, 3, 5, labels.data());
    int visits = 0;
    const __tag_rect all{0, 0, 5, 3};
    EXPECT_EQ(9, pass.Scan(all, [](uint8_t v) { return v != 0; },
                           [&](const tz_compose::GrownRegion&) { return ++visits == 2 ? 9 : 0; }));
    EXPECT_EQ(2, visits);
    // The scan visits (0, 0) and (2, 0), then stops. Both seeds carry the mark 1, so a region is
    // marked as dealt with even when its visitor ends the pass.
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), labels);

    // Eight bytes cannot hold the queues for a 5 x 3 map, so growing the first region already
    // fails with 4.
    Arena tiny(0, 8);
    tz_compose::RegionPass starved(nullptr, &tiny.block, m.pixels.data(), 5, 3, 5, labels.data());
    // Reset removes the two marks left by the pass above. The final check can then show that the
    // failed growth left no label behind.
    starved.Reset();
    EXPECT_EQ(4, starved.Scan(all, [](uint8_t v) { return v != 0; },
                              [&](const tz_compose::GrownRegion&) { return 0; }));
    EXPECT_EQ(std::vector<uint8_t>(15, 0), labels);
    EXPECT_EQ(0u, tiny.block.arenaUsed);
}

}  // namespace
