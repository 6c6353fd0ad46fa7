// Face regions: rect measures, face areas, the owner of a region, contact with other
// regions, the sorting of the regions around a face and the replaceable flag.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compose/compose.h"
#include "engine/engine.h"
#include "mask_fixtures.h"
#include "support/support.h"

namespace {

using tz_test::Arena;
using tz_test::EngineFixture;

bool Same(const __tag_rect& a, const __tag_rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::string Str(const __tag_rect& r) {
    return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + "}";
}

TEST(RectMeasures, CrossingTests) {
    struct Cross {
        __tag_rect a, b;
        int32_t margin, flag;
        __tag_rect out;
    };
    // When the flag is 1 the output is the box around both rects; when it is 0 the output is
    // simply the second rect. A gap has to be strictly smaller than the margin to count, so gap 2
    // crosses at margin 3 but not at margin 2. The last case spans the whole int32 range, where
    // right minus left no longer fits in 32 bits.
    const std::vector<Cross> cases = {
        {{0, 0, 10, 10}, {10, 0, 20, 10}, 0, 0, {10, 0, 20, 10}}, // touching only
        {{0, 0, 10, 10}, {5, 5, 15, 15}, 0, 1, {0, 0, 15, 15}},
        {{0, 0, 10, 10}, {12, 0, 20, 10}, 3, 1, {0, 0, 20, 10}}, // gap 2 below the margin
        {{0, 0, 10, 10}, {12, 0, 20, 10}, 2, 0, {12, 0, 20, 10}}, // gap 2 at the margin
        {{0, 0, 10, 10}, {5, 20, 15, 30}, 0, 0, {5, 20, 15, 30}}, // overlap in x only
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {0, 0, 1, 1}, 0, 1,
         {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
    };
    for (const Cross& c : cases) {
        SCOPED_TRACE(Str(c.a) + " " + Str(c.b));
        __tag_rect out{-1, -1, -1, -1};
        int32_t flag = -1;
        QTZD_IsCrossed(&out, c.a, c.b, c.margin, &flag);
        EXPECT_EQ(c.flag, flag);
        EXPECT_TRUE(Same(c.out, out)) << Str(out);
        // The output may be one of the inputs' storage.
        __tag_rect a = c.a;
        QTZD_IsCrossed(&a, a, c.b, c.margin, &flag);
        EXPECT_TRUE(Same(c.out, a)) << Str(a);
    }
    int32_t out = -1;
    // Only one axis is looked at: the last number before the output picks x (0) or y (1), and the
    // one before it is the margin. Rects a and b touch at x = 10 and lie 40 apart in y, yet margin
    // 1 on the x axis answers 1. Rects a and c overlap in y from 5 to 10, so the y axis answers 1
    // despite the x gap of 40.
    const __tag_rect a{0, 0, 10, 10}, b{10, 50, 20, 60}, c{50, 5, 60, 15};
    QTZD_IsCrossedDirect(&a, &b, 0, 0, &out);
    EXPECT_EQ(0, out);
    QTZD_IsCrossedDirect(&a, &b, 1, 0, &out);
    EXPECT_EQ(1, out);
    QTZD_IsCrossedDirect(&a, &b, 0, 1, &out);
    EXPECT_EQ(0, out);
    QTZD_IsCrossedDirect(&a, &c, 0, 1, &out);
    EXPECT_EQ(1, out);
    QTZD_IsCrossedDirect(&a, &c, 0, 0, &out);
    EXPECT_EQ(0, out);
}

TEST(RectMeasures, DistancesOverlapDepthAndHeadSide) {
    const __tag_rect a{0, 0, 10, 10};
    struct Dist {
        __tag_rect b;
        int32_t orient, distance;
    };
    // The distance is the sum of the x and y gaps with one of them doubled: x for codes 0 and 180,
    // y for the others. The diagonal rect has gaps 10 and 20, which gives 2 * 10 + 20 = 40 at 180
    // and 10 + 2 * 20 = 50 at 270. Touching or overlapping rects have gap 0.
    const std::vector<Dist> dists = {
        {{20, 0, 30, 10}, FACE_ORIENT_0, 20},  // x gap 10 counts double across a vertical head
        {{20, 0, 30, 10}, FACE_ORIENT_90, 10},
        {{0, 30, 10, 40}, FACE_ORIENT_0, 20},
        {{0, 30, 10, 40}, FACE_ORIENT_90, 40},
        {{0, 30, 10, 40}, FACE_ORIENT_30, 40},  // every other code: horizontal head
        {{20, 30, 30, 40}, FACE_ORIENT_180, 40},
        {{20, 30, 30, 40}, FACE_ORIENT_270, 50},
        {{5, 5, 15, 15}, FACE_ORIENT_0, 0},
        {{10, 0, 20, 10}, FACE_ORIENT_0, 0},
    };
    for (const Dist& d : dists)
        EXPECT_EQ(d.distance, QTZD_RectDistance(&a, &d.b, d.orient)) << Str(d.b) << " " << d.orient;

    // The depth v is the smaller of the x and y overlaps: big and right share 10 in x and 40 in y,
    // so v = 10. A v above a quarter of the side is replaced by that quarter, truncated, which is
    // why 10 / 4 gives 2. Rects that only touch have depth 0.
    const __tag_rect big{0, 0, 40, 40}, right{30, 0, 70, 40}, quarter{5, 5, 15, 15}, apart{10, 0, 20, 10};
    EXPECT_EQ(10, QTZD_RectOverlapDistance(&big, &right)); // v = 10, sides 40 >= 4v
    EXPECT_EQ(2, QTZD_RectOverlapDistance(&a, &quarter));  // v = 5, sides 10 < 4v: 10 / 4
    EXPECT_EQ(0, QTZD_RectOverlapDistance(&a, &apart));

    const __tag_rect zone{0, 0, 100, 100}, negative{-11, -11, 0, 0};
    struct Head {
        __tag_rect box, zone;
        int32_t orient, upon;
    };
    // The box has to end strictly before the zone's centre, 50, on the side the code selects:
    // bottom 49 is upon the head at code 0, bottom 50 is not. Codes 180 and 270 mirror this with
    // the top and left sides. In the negative zone the centre is -11 / 2 = -5, so bottom -6 still
    // counts; rounding down to -6 would turn that answer into 0.
    const std::vector<Head> heads = {
        {{10, 10, 20, 49}, zone, FACE_ORIENT_0, 1},   {{10, 10, 20, 50}, zone, FACE_ORIENT_0, 0},
        {{10, 51, 20, 90}, zone, FACE_ORIENT_180, 1}, {{10, 50, 20, 90}, zone, FACE_ORIENT_180, 0},
        {{10, 10, 49, 20}, zone, FACE_ORIENT_90, 1},  {{10, 10, 50, 20}, zone, FACE_ORIENT_90, 0},
        {{51, 10, 90, 20}, zone, FACE_ORIENT_270, 1}, {{50, 10, 90, 20}, zone, FACE_ORIENT_270, 0},
        {{10, 10, 20, 20}, zone, FACE_ORIENT_30, 0},
        // The centre of -11..0 truncates toward zero: -5.
        {{-9, -9, -8, -6}, negative, FACE_ORIENT_0, 1}, {{-9, -9, -8, -5}, negative, FACE_ORIENT_0, 0},
    };
    for (const Head& h : heads)
        EXPECT_EQ(h.upon, QTZD_MaskIsUponHead(&h.box, &h.zone, h.orient)) << Str(h.box) << " " << h.orient;
}

TEST(FaceAreas, JoinCurrentAndFrameFacesCutAndScaled) {
    EngineFixture fx(3, 2, 400, 300, 4); // analysis 100 x 75
    fx.faces[0][0].rect = {40, 40, 80, 80};
    fx.faces[1][0].rect = {50, 44, 90, 84};
    fx.faces[2][0].rect = {60, 40, 100, 80};
    fx.faces[0][1].rect = {380, 280, 420, 320};
    fx.faces[1][1].rect = {390, 284, 430, 324};
    fx.faces[2][1].rect = {0, 0, 4, 4};
    fx.offsets[1].globalDx = -8;
    fx.offsets[1].globalDy = -4;
    fx.offsets[2].globalDx = -10;
    fx.offsets[2].globalDy = 4;
    std::vector<__tag_rect> areas(2);
    // Frame 1's faces are moved by the passed offset before joining. Person 0's {50,44,90,84}
    // becomes {42,40,82,80}; joined with {40,40,80,80} this is {40,40,82,80}, and division by 4
    // truncates 20.5 to 20. Person 1's join reaches 422 x 320, so it is cut to 399 x 299 first,
    // which divides to 99 and 74.
    ASSERT_EQ(0, QTZD_GetAllFaceRect(&fx.engine, -8, -4, areas.data(), 1));
    EXPECT_TRUE(Same(__tag_rect{10, 10, 20, 20}, areas[0])) << Str(areas[0]);
    EXPECT_TRUE(Same(__tag_rect{95, 70, 99, 74}, areas[1])) << Str(areas[1]); // cut to 399 x 299
    // Person 0 currently shows frame 2's face (moved by frame 2's offset); person 1 the
    // reference's.
    fx.choice = {2, 0};
    // Frame 2's face of person 0, {60,40,100,80}, moves by (-10, 4) to {50,44,90,84}. Joined with
    // frame 1's moved {42,40,82,80} it gives {42,40,90,84}, or {10,10,22,21} after the division.
    // Person 1's tiny rect in frame 2 must leave no trace, because that person's choice is still
    // 0.
    fx.Relink();
    ASSERT_EQ(0, QTZD_GetAllFaceRect(&fx.engine, -8, -4, areas.data(), 1));
    EXPECT_TRUE(Same(__tag_rect{10, 10, 22, 21}, areas[0])) << Str(areas[0]);
    EXPECT_TRUE(Same(__tag_rect{95, 70, 99, 74}, areas[1])) << Str(areas[1]);
    // Lists without a record per person are refused.
    fx.lists[1].count = 1;
    // One record for two persons is too few, and in the next call frame 3 is past the last of
    // three frames; both answer 2.
    EXPECT_EQ(2, QTZD_GetAllFaceRect(&fx.engine, 0, 0, areas.data(), 1));
    EXPECT_EQ(2, QTZD_GetAllFaceRect(&fx.engine, 0, 0, areas.data(), 3));
}

// Areas 0 and 1 overlap from x = 30 to 40. Taking 6 off every side of both moves those edges to 36
// and 34, which separates them. Area 0 has two such neighbours and so loses 12 per side. Areas 1
// and 3 also overlap each other in the corner at 30..40, yet they shrink by 6 only once.
TEST(FaceAreas, ShrinkPullsOverlappingAreasApartOncePerNeighbour) {
    EngineFixture fx(1, 4, 200, 200, 1);
    std::vector<__tag_rect> areas = {{0, 0, 40, 40}, {30, 0, 70, 40}, {100, 100, 120, 120}, {0, 30, 40, 70}};
    ASSERT_EQ(0, QTZD_ShrinkAllFaceRect(&fx.engine, areas.data(), 0));
    // Both neighbours overlap by depth 10: s = 6 each, measured against the area on entry.
    EXPECT_TRUE(Same(__tag_rect{12, 12, 28, 28}, areas[0])) << Str(areas[0]);
    EXPECT_TRUE(Same(__tag_rect{36, 6, 64, 34}, areas[1])) << Str(areas[1]);
    EXPECT_TRUE(Same(__tag_rect{100, 100, 120, 120}, areas[2])) << Str(areas[2]);
    EXPECT_TRUE(Same(__tag_rect{6, 36, 34, 64}, areas[3])) << Str(areas[3]);
    // Four persons have indices 0 to 3, so 4 is refused.
    EXPECT_EQ(2, QTZD_ShrinkAllFaceRect(&fx.engine, areas.data(), 4));
}

// A 40 x 20 label map with three face areas (upright).
struct OwnerCase {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> pixels;
    // The person is the one asking; index and count are the expected answers. The count is the
    // number of face areas that hold pixels of the region, not the number of pixels, so a line of
    // 20 pixels through two areas counts 2.
    int32_t person, index, count;
};

TEST(RegionOwner, NearestFaceAndPersonsHoldingThePixels) {
    EngineFixture fx(1, 3, 40, 20, 1);
    const std::vector<__tag_rect> areas = {{0, 0, 10, 10}, {20, 0, 30, 10}, {0, 12, 10, 20}};
    auto line = [](int32_t x0, int32_t x1, int32_t y) {
        std::vector<std::pair<int32_t, int32_t>> p;
        for (int32_t x = x0; x <= x1; ++x) p.push_back({x, y});
        return p;
    };
    // The L runs along row 11 from x = 5 to 25 and up column 5 to row 5. Its box {5,5,25,11}
    // overlaps area 1, but row 11 lies below that area's bottom at 10 and above area 2's top at
    // 12. Only area 0 holds pixels, so the answer is index 0 and count 1 whoever asks.
    std::vector<std::pair<int32_t, int32_t>> lShape = line(5, 25, 11);
    for (int32_t y = 5; y <= 10; ++y) lShape.push_back({5, y});
    const std::vector<OwnerCase> cases = {
        {"inside the own area", {{2, 2}, {3, 3}, {4, 4}}, 0, 0, 1},
        {"between two areas: the first nearest", line(13, 16, 3), 1, 0, 0},
        {"across two areas", line(5, 24, 5), 0, 0, 2},
        {"across two areas, seen from the second", line(5, 24, 5), 1, 1, 2},
        // The box reaches area 1 without pixels in it; the pixels lie in area 0.
        {"own area at distance 0 but empty", lShape, 1, 0, 1},
        {"the own area holds the pixels", lShape, 0, 0, 1},
        {"own area away, another holds the pixels", lShape, 2, 0, 1},
    };
    for (const OwnerCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> labels(40 * 20, 0);
        // The reversed limits let the first pixel set all four sides. The resulting box is
        // inclusive, so its right and bottom name the last pixels.
        __tag_rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (auto [x, y] : c.pixels) {
            labels[y * 40 + x] = 7;
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
        }
        labels[0] = 8; // another label in area 0 never counts
        int32_t index = -1, count = -1;
        ASSERT_EQ(0, QTZD_NearestFaceIndex(&fx.engine, &box, areas.data(), labels.data(), 40, 7,
                                           &index, &count, c.person));
        EXPECT_EQ(c.index, index);
        EXPECT_EQ(c.count, count);
    }
}

// A 30 x 20 map: region A (label 2) at x 5..7, y 5..7; optional other pixels.
struct Contact {
    const char* name;
    bool otherRegion;  // label 3 at (12, 6)
    uint8_t otherValue;
    bool loosePixel;   // label 0, value 255 at (6, 12)
    int32_t grow, mode;
    __tag_rect zone;
    int32_t out;
};

TEST(RegionContact, OtherRegionsWithinTheGrowth) {
    const __tag_rect all{0, 0, 30, 20};
    // Region A ends at column 7 and row 7; the other region at x = 12 and the loose pixel at y =
    // 12 are both 5 away, so growth 4 misses them and growth 5 reaches them. Mode 1 asks for a
    // label and a place inside the zone. The zone's right side is exclusive: with right = 12, the
    // pixel at x = 12 is outside. Growth 12 would start at 5 - 12 = -7, so the grown box must be
    // cut to the map.
    const std::vector<Contact> cases = {
        {"other region 5 away, growth 4", true, 255, true, 4, 0, all, 0},
        {"other region 5 away, growth 5", true, 255, false, 5, 0, all, 1},
        {"unlabelled difference counts in mode 0", false, 255, true, 5, 0, all, 1},
        {"unlabelled difference does not count in mode 1", false, 255, true, 5, 1, all, 0},
        {"other region inside the zone", true, 255, true, 5, 1, all, 1},
        {"other region outside the zone", true, 255, true, 5, 1, {0, 0, 12, 20}, 0},
        {"other region's value below 255", true, 128, false, 5, 1, all, 0},
        {"growth 12 runs past the map's edges", true, 255, false, 12, 1, all, 1},
    };
    for (const Contact& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> map(600, 0), labels(600, 0);
        for (int y = 5; y <= 7; ++y)
            for (int x = 5; x <= 7; ++x) {
                map[y * 30 + x] = 255;
                labels[y * 30 + x] = 2;
            }
        if (c.otherRegion) {
            map[6 * 30 + 12] = c.otherValue;
            labels[6 * 30 + 12] = 3;
        }
        // The label stays 0 here, so the pixel is a difference that belongs to no region.
        if (c.loosePixel) map[12 * 30 + 6] = 255;
        const __tag_rect box{5, 5, 7, 7};
        int32_t out = -1;
        ASSERT_EQ(0, QTZD_IsIntersectOthers(nullptr, nullptr, map.data(), 30, 20, 30, labels.data(), 2,
                                            &box, &c.zone, c.grow, &out, c.mode));
        EXPECT_EQ(c.out, out);
    }
}

TEST(RegionContact, RefusedScratchLeavesOutAndArena) {
    std::vector<uint8_t> map(600, 0), labels(600, 0);
    map[6 * 30 + 6] = 255;
    labels[6 * 30 + 6] = 2;
    map[6 * 30 + 12] = 255;
    labels[6 * 30 + 12] = 3;
    const __tag_rect box{6, 6, 6, 6}, zone{0, 0, 30, 20};
    uint32_t succeeded = 0;
    // The sweep starts with no free byte and stops at the first size that works; succeeded doubles
    // as the stop condition, with 0 meaning not served yet.
    for (uint32_t size = 0; size < 20000 && succeeded == 0; ++size) {
        Arena arena(40, 40 + size);
        int32_t out = -1;
        const int32_t rc = QTZD_IsIntersectOthers(nullptr, &arena.block, map.data(), 30, 20, 30,
                                                  labels.data(), 2, &box, &zone, 6, &out, 1);
        // The arena starts with 40 bytes in use. Checking this after refusals and successes alike
        // shows that loans are given back even when a later one fails.
        ASSERT_EQ(40u, arena.block.arenaUsed);
        if (rc == 0) {
            EXPECT_EQ(1, out);
            succeeded = size;
        } else {
            ASSERT_EQ(4, rc);
            ASSERT_EQ(-1, out);
        }
    }
    // The grown box (13 x 13) and the filter's integral image (26 x 26 words).
    EXPECT_EQ(13u * 13 + 7 + 26 * 26 * 4, succeeded); // 7 bytes align the second loan
    int32_t out = -1;
    EXPECT_EQ(2, QTZD_IsIntersectOthers(nullptr, nullptr, nullptr, 30, 20, 30, labels.data(), 2, &box,
                                        &zone, 6, &out, 1));
    EXPECT_EQ(-1, out);
}

// ---- sorting the regions around a face ----

struct Fill {
    __tag_rect r; // inclusive
    uint8_t v = 255;
};
struct Probe {
    int32_t x, y;
    uint8_t v; // expected value after mode 1
};
struct SortCase {
    const char* name;
    std::vector<__tag_rect> areas;    // person 0 first
    std::vector<int32_t> orients;     // per person
    std::vector<Fill> fills;
    int32_t flag;
    __tag_rect maskRect;              // after mode 1
    std::vector<Probe> probes;
};

constexpr int32_t kW = 120, kH = 80;

// Fill rects include their right and bottom pixels, unlike the search rects such as {0, 0, kW,
// kH}. Where fills overlap, the later one wins.
std::vector<uint8_t> Draw(const std::vector<Fill>& fills) {
    std::vector<uint8_t> m(kW * kH, 0);
    for (const Fill& f : fills)
        for (int32_t y = f.r.top; y <= f.r.bottom; ++y)
            for (int32_t x = f.r.left; x <= f.r.right; ++x) m[y * kW + x] = f.v;
    return m;
}

// One frame at downscale 1 makes full-size and analysis coordinates the same, so the table's
// numbers can be used directly. The number of persons follows from the number of areas.
EngineFixture SortEngine(const SortCase& c) {
    EngineFixture fx(1, static_cast<int32_t>(c.areas.size()), kW, kH, 1);
    for (size_t i = 0; i < c.orients.size(); ++i) fx.faces[0][i].orient = c.orients[i];
    return fx;
}

TEST(SortRegions, TableOfHandMadeMaps) {
    // The surround adds a quarter of s, 5, at the left and right, and half of s, 10, at the top
    // and bottom.
    const __tag_rect F{40, 20, 60, 40}; // s = 20: surround {35, 10, 65, 50}
    // After mode 1 the map value tells how a region was sorted: 255 belongs to the attached or
    // detached box, 128 is loose, 1 is a larger region of another person and 0 is dropped. The
    // large loose region has 15 x 9 = 135 pixels, the small one 6 x 6 = 36. The neighbour limits
    // work on far edges: with a right neighbour ending at 90, an attached region reaching x = 95
    // clears the flag and one reaching 85 does not.
    const std::vector<SortCase> cases = {
        {"no region: flag 1, mask box the face area", {F}, {1}, {}, 1, F, {}},
        {"region on the face joins the attached box", {F}, {1}, {{{45, 25, 55, 35}}}, 1,
         {45, 25, 55, 35}, {{50, 30, 255}}},
        {"below the face, inside the surround, touching nothing: 128, no box", {F}, {1},
         {{{45, 42, 55, 48}}}, 1, F, {{50, 45, 128}}},
        {"the same next to the face region joins the attached box", {F}, {1},
         {{{45, 25, 55, 35}}, {{45, 42, 55, 48}}}, 1, {45, 25, 55, 48}, {{50, 45, 255}}},
        {"large loose region away from the face: 128", {F}, {1}, {{{40, 60, 54, 68}}}, 1, F,
         {{47, 64, 128}}},
        {"small loose region away from the face: 0", {F}, {1}, {{{40, 60, 45, 65}}}, 1, F,
         {{42, 62, 0}}},
        {"large region above the head: 0", {F}, {1}, {{{40, 0, 54, 7}}}, 1, F, {{47, 3, 0}}},
        {"upside down, the same region is below the head: 128", {F}, {4}, {{{40, 0, 54, 7}}}, 1,
         F, {{47, 3, 128}}},
        {"another person's region: 1 when wide, else 0", {F, {90, 20, 110, 40}}, {1, 1},
         {{{92, 25, 100, 30}}, {{104, 34, 106, 36}}}, 1, F, {{95, 27, 1}, {105, 35, 0}}},
        {"a region with pixels in two areas clears the flag", {F, {62, 20, 82, 40}}, {1, 1},
         {{{50, 30, 70, 31}}}, 0, {50, 30, 70, 31}, {{55, 30, 255}}},
        {"attached region past a right neighbour's far edge", {F, {70, 20, 90, 40}}, {1, 1},
         {{{50, 25, 50, 46}}, {{50, 46, 95, 46}}}, 0, {50, 25, 95, 46}, {}},
        {"attached region short of it", {F, {70, 20, 90, 40}}, {1, 1},
         {{{50, 25, 50, 46}}, {{50, 46, 85, 46}}}, 1, {50, 25, 85, 46}, {}},
        {"attached region above an overlapping neighbour's top", {F, {45, 5, 55, 12}}, {1, 1},
         {{{57, 2, 58, 35}}}, 0, {57, 2, 58, 35}, {}},
        {"a neighbour above without x overlap sets no top limit", {F, {80, 5, 100, 12}}, {1, 1},
         {{{57, 2, 58, 35}}}, 1, {57, 2, 58, 35}, {}},
        {"code 2: the forward zone reaches right", {F}, {2}, {{{62, 25, 64, 35}}}, 1,
         {62, 25, 64, 35}, {{63, 30, 255}}},
        {"code 3: a region right of the face is loose", {F}, {3}, {{{62, 25, 64, 35}}}, 1, F,
         {{63, 30, 128}}},
        {"code 2: left of the zone centre is upon the head", {F}, {2}, {{{5, 25, 15, 35}}}, 1, F,
         {{10, 30, 0}}},
        {"code 3: the same region is not", {F}, {3}, {{{5, 25, 15, 35}}}, 1, F, {{10, 30, 128}}},
        {"wide face, region long along the head axis: detached box", {{40, 20, 70, 36}}, {1},
         {{{90, 0, 92, 60}}}, 1, {90, 0, 92, 60}, {{91, 30, 255}}},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> start = Draw(c.fills);
        const __tag_rect all{0, 0, kW, kH};
        for (int32_t mode : {0, 1}) {
            // Mode 1 changes both the map and the engine's mask rect, so each mode starts from a
            // fresh engine and a fresh copy of the map.
            EngineFixture fx = SortEngine(c);
            fx.engine.maskRect = {-5, -5, -5, -5};
            std::vector<uint8_t> map = start;
            // The arena begins with 9600 bytes in use out of 116224, so the later check proves a
            // return to the entry mark rather than a reset to 0.
            Arena arena(kW * kH, kW * kH * 12 + 1024);
            int32_t flag = -1;
            ASSERT_EQ(0, QTZD_RemoveFaceOutsideMask(&fx.engine, &arena.block, map.data(), kW, kH, 0,
                                                    &all, c.areas.data(), mode, &flag));
            EXPECT_EQ(c.flag, flag) << "mode " << mode;
            EXPECT_EQ(static_cast<uint32_t>(kW * kH), arena.block.arenaUsed);
            // Mode 0 only answers the flag: the map and the -5 marks in the mask rect have to
            // survive it.
            if (mode == 0) {
                EXPECT_EQ(start, map);
                EXPECT_TRUE(Same(__tag_rect{-5, -5, -5, -5}, fx.engine.maskRect));
            } else {
                EXPECT_TRUE(Same(c.maskRect, fx.engine.maskRect)) << Str(fx.engine.maskRect);
                for (const Probe& p : c.probes) EXPECT_EQ(p.v, map[p.y * kW + p.x]) << p.x << "," << p.y;
            }
        }
    }
}

TEST(SortRegions, OnlyRegionsSeededInsideTheRectAreSorted) {
    const __tag_rect F{40, 20, 60, 40};
    const std::vector<uint8_t> start = Draw({{{40, 60, 54, 68}}, {{45, 25, 55, 35}}});
    EngineFixture fx(1, 1, kW, kH, 1);
    std::vector<uint8_t> map = start;
    // The loose region fills rows 60 to 68, below the rect's bottom at 50. The table's same region
    // turns to 128 when the whole map is searched; here it must keep 255.
    const __tag_rect r{0, 0, kW, 50}; // the loose region below is never seeded
    int32_t flag = -1;
    ASSERT_EQ(0, QTZD_RemoveFaceOutsideMask(&fx.engine, nullptr, map.data(), kW, kH, 0, &r, &F, 1, &flag));
    EXPECT_EQ(1, flag);
    EXPECT_EQ(255, map[64 * kW + 47]);
    EXPECT_TRUE(Same(__tag_rect{45, 25, 55, 35}, fx.engine.maskRect));
    // A missing map and person index 1 in a one-person engine are both refused with 2.
    EXPECT_EQ(2, QTZD_RemoveFaceOutsideMask(&fx.engine, nullptr, nullptr, kW, kH, 0, &r, &F, 1, &flag));
    EXPECT_EQ(2, QTZD_RemoveFaceOutsideMask(&fx.engine, nullptr, map.data(), kW, kH, 1, &r, &F, 1, &flag));
}

TEST(SortRegions, AnAttachedBoxThatTookNothingReachesNoLimit) {
    // R lies left of the face, short of the left neighbour's far edge; no region at all.
    const std::vector<__tag_rect> areas = {{40, 20, 60, 40}, {31, 20, 39, 40}};
    EngineFixture fx(1, 2, kW, kH, 1);
    std::vector<uint8_t> map(kW * kH, 0);
    // The rect ends at x = 30, already left of the neighbour's far edge at 31. Since no region
    // joined the box, that position must not count as passing the limit, and the flag stays 1.
    const __tag_rect r{0, 0, 30, kH};
    int32_t flag = -1;
    ASSERT_EQ(0, QTZD_RemoveFaceOutsideMask(&fx.engine, nullptr, map.data(), kW, kH, 0, &r, areas.data(), 0, &flag));
    EXPECT_EQ(1, flag);
}

// ---- the replaceable flag ----

// Two frames, two persons at full size 240 x 160, downscale 2 (analysis 120 x 80).
EngineFixture TwoPersons() {
    // At downscale 2 the faces become {40,20,60,40} and {90,20,110,40} on the analysis map.
    EngineFixture fx(2, 2, 240, 160, 2);
    fx.SetFace(0, {80, 40, 120, 80});
    fx.SetFace(1, {180, 40, 220, 80});
    // Entries are stored by frame, then person: index 2 is 1 * 2 + 0, frame 1 and person 0, and
    // index 3 is the same frame's person 1.
    fx.replaceRects[2] = {40, 0, 160, 120};
    fx.replaceRects[3] = {140, 0, 240, 120};
    return fx;
}

TEST(Replaceability, FlagPerFrameAndPerson) {
    struct Flagged {
        const char* name;
        std::vector<Fill> fills; // analysis coordinates
        int32_t orient1;         // person 0's code in frame 1
        int32_t flag0, flag1;
    };
    // The patch from x = 45 to 100 holds pixels in both face areas, so neither person can be
    // replaced alone and both flags are 0. A turned face clears only its own person's flag, even
    // though the change itself would be acceptable.
    const std::vector<Flagged> cases = {
        {"a change on person 0's face", {{{45, 25, 55, 35}}}, 1, 1, 1},
        {"one patch across both faces", {{{45, 30, 100, 31}}}, 1, 0, 0},
        {"person 0 turned in frame 1", {{{45, 25, 55, 35}}}, 4, 0, 1},
        {"no difference", {}, 1, 1, 1},
    };
    for (const Flagged& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture fx = TwoPersons();
        // Only frame 1's code changes, so 4 there differs from the code the same person has in
        // frame 0.
        fx.faces[1][0].orient = c.orient1;
        std::vector<uint8_t> map = Draw(c.fills);
        const std::vector<uint8_t> start = map;
        Arena arena(kW * kH, kW * kH * 12 + 1024);
        // Both persons are tested on one map, which works only because the call leaves the map as
        // it found it.
        for (int32_t p = 0; p < 2; ++p)
            ASSERT_EQ(0, QTZD_IsFaceCanReplaced(&fx.engine, &arena.block, map.data(), kW, kH, p, 1));
        EXPECT_EQ(c.flag0, fx.flag(1, 0));
        EXPECT_EQ(c.flag1, fx.flag(1, 1));
        EXPECT_EQ(-7, fx.flag(0, 0)); // frame 0's entries untouched
        EXPECT_EQ(-7, fx.flag(0, 1));
        EXPECT_EQ(start, map);
        EXPECT_EQ(static_cast<uint32_t>(kW * kH), arena.block.arenaUsed);
    }
}

TEST(Replaceability, TheFramesOffsetMovesItsFaces) {
    // Frame 1's face of person 0 sits 80 full-size pixels right; its offset moves it back
    // onto the reference face. Unmoved, person 0's area would reach into person 1's, whose
    // region would then count as person 0's with pixels in both areas.
    EngineFixture fx = TwoPersons();
    // Moved by -80 the face is {80,40,120,80} again, the reference face. Without the offset the
    // join is {80,40,200,80}, or {40,20,100,40} on the analysis map, which overlaps person 1's
    // area from x = 90 to 100, just where the region lies.
    fx.faces[1][0].rect = {160, 40, 200, 80};
    // The rect is widened to reach x = 120 on the analysis map; the fixture's own rect ends at 80
    // and would leave out the region at 92 to 100.
    fx.replaceRects[2] = {40, 0, 240, 120};
    fx.offsets[1].globalDx = -80;
    std::vector<uint8_t> map = Draw({{{92, 25, 100, 30}}});
    ASSERT_EQ(0, QTZD_IsFaceCanReplaced(&fx.engine, nullptr, map.data(), kW, kH, 0, 1));
    EXPECT_EQ(1, fx.flag(1, 0));
    fx.offsets[1].globalDx = 0;
    ASSERT_EQ(0, QTZD_IsFaceCanReplaced(&fx.engine, nullptr, map.data(), kW, kH, 0, 1));
    EXPECT_EQ(0, fx.flag(1, 0));
    // Person 2, frame 2 and a null map are each refused with 2, as both indices end at 1.
    EXPECT_EQ(2, QTZD_IsFaceCanReplaced(&fx.engine, nullptr, map.data(), kW, kH, 2, 1));
    EXPECT_EQ(2, QTZD_IsFaceCanReplaced(&fx.engine, nullptr, map.data(), kW, kH, 0, 2));
    EXPECT_EQ(2, QTZD_IsFaceCanReplaced(&fx.engine, nullptr, nullptr, kW, kH, 0, 1));
}

// Runs op on arenas of every size from the smallest up to the first that serves it:
// each refusal answers 4 with the arena as on entry and nothing written; the first size
// that serves it gives the same result as a large arena.
void SweepArena(uint32_t used, const std::function<int32_t(_tag_QTZD_MEMBLOCK*)>& op,
                const std::function<void()>& reset, const std::function<bool()>& untouched,
                const std::function<void()>& checkDone) {
    bool done = false;
    // Every loan here is 8 bytes or more, so the emulator's coarser steps still refuse each.
    const uint32_t step = tz_test::kUnderEmulator ? 8 : 1;
    // The upper bound turns an operation that is never served into a failed check at the end
    // instead of an endless loop. Reset runs before every attempt, so the marks that untouched
    // looks for are in place again.
    for (uint32_t size = used; size < used + 400000 && !done; size += step) {
        reset();
        Arena arena(used, size);
        const int32_t rc = op(&arena.block);
        ASSERT_EQ(used, arena.block.arenaUsed) << size;
        if (rc == 4) {
            ASSERT_TRUE(untouched()) << size;
            continue;
        }
        ASSERT_EQ(0, rc) << size;
        checkDone();
        done = true;
    }
    EXPECT_TRUE(done);
}

TEST(Replaceability, EachRefusedLoanAnswersFourAndWritesNothing) {
    // Regions that take every loan: the face region, a region in the surround that is not
    // forward (contact test: grown box and filter) and another person's region.
    const std::vector<Fill> fills = {{{45, 25, 55, 35}}, {{45, 42, 55, 48}}, {{92, 25, 100, 30}}};
    const int32_t w = kW, h = kH;
    {
        SCOPED_TRACE("replaceable flag");
        // The engine outlives the sweep's many runs, which is why the flag is put back to -7
        // before each one.
        EngineFixture fx = TwoPersons();
        std::vector<uint8_t> map = Draw(fills);
        SweepArena(
            w * h, [&](_tag_QTZD_MEMBLOCK* b) { return QTZD_IsFaceCanReplaced(&fx.engine, b, map.data(), w, h, 0, 1); },
            [&] { fx.replaceable[2] = -7; }, [&] { return fx.replaceable[2] == -7; },
            [&] { EXPECT_EQ(1, fx.replaceable[2]); });
    }
    {
        SCOPED_TRACE("sorting, both modes");
        for (int32_t mode : {0, 1}) {
            EngineFixture fx = TwoPersons();
            const std::vector<__tag_rect> areas = {{40, 20, 60, 40}, {90, 20, 110, 40}};
            const std::vector<uint8_t> start = Draw(fills);
            std::vector<uint8_t> map;
            int32_t flag = -1;
            const __tag_rect r{0, 0, w, h};
            SweepArena(
                w * h,
                [&](_tag_QTZD_MEMBLOCK* b) {
                    return QTZD_RemoveFaceOutsideMask(&fx.engine, b, map.data(), w, h, 0, &r, areas.data(), mode, &flag);
                },
                [&] { map = start; flag = -1; fx.engine.maskRect = {-5, -5, -5, -5}; },
                [&] { return flag == -1 && Same(__tag_rect{-5, -5, -5, -5}, fx.engine.maskRect); },
                [&] {
                    EXPECT_EQ(1, flag);
                    if (mode == 1) {
                        // This is the box around the face region and the region below it, rows 25
                        // to 35 and 42 to 48. The third region belongs to person 1 and must not
                        // widen it.
                        EXPECT_TRUE(Same(__tag_rect{45, 25, 55, 48}, fx.engine.maskRect));
                    }
                });
        }
    }
}

TEST(OlderTest, ReplaceInfoByMask) {
    struct Older {
        const char* name;
        std::vector<Fill> fills;
        __tag_rect rect;
        int32_t flag;
        __tag_rect extent;
    };
    // The zone is the face widened by 3 on every side.
    const __tag_rect face{40, 20, 60, 40}; // zone {37, 17, 63, 43}
    // The extent is written whether the flag ends as 1 or 0, and regions outside the zone do not
    // widen it. Reaching a side of R matters only near the map's edge: a region starting at R's
    // left side clears the flag at x = 5 but not at x = 20.
    const std::vector<Older> cases = {
        {"a region on the face", {{{45, 25, 55, 35}}}, {20, 10, 100, 70}, 1, {45, 25, 55, 35}},
        {"regions away from the zone do not count", {{{45, 25, 55, 35}}, {{5, 60, 9, 65}}},
         {0, 10, 100, 70}, 1, {45, 25, 55, 35}},
        {"a region running to a side of R near the map's edge", {{{5, 25, 55, 35}}},
         {5, 10, 100, 70}, 0, {5, 25, 55, 35}},
        {"the same side away from the edge", {{{20, 25, 55, 35}}}, {20, 10, 100, 70}, 1,
         {20, 25, 55, 35}},
        {"a region over another person's face", {{{45, 30, 100, 31}}}, {20, 10, 110, 70}, 0,
         {45, 30, 100, 31}},
    };
    for (const Older& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture fx(2, 2, kW * 2, kH * 2, 2);
        fx.SetFace(0, {80, 40, 120, 80});
        // The last case's two rows cover x = 90 to 99 of this face, 20 of its 100 pixels, which is
        // enough to clear the flag.
        fx.SetFace(1, {180, 50, 200, 70}); // analysis {90, 25, 100, 35}: 100 pixels
        const std::vector<uint8_t> map = Draw(c.fills);
        int32_t flag = -1;
        ASSERT_EQ(0, QTZD_ReplaceInfoByMask(&fx.engine, map.data(), kW, kH, &c.rect, &face, 0, 1, &flag));
        EXPECT_EQ(c.flag, flag);
        EXPECT_TRUE(Same(c.extent, fx.engine.maskRect)) << Str(fx.engine.maskRect);
    }
}

}  // namespace
