// The steps of the paste mask on hand-made maps, the face- and difference-mask caches, the
// block and outside copies, the crop rect, and the region passes against a reference with
// wide labels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "compose/compose.h"
#include "compose/mask_fixtures.h"
#include "engine/engine.h"
#include "support/wrap.h"

namespace {

using tz_test::ParseMap;
using tz_test::TextMap;

// A map of w x h bytes (pitch w) with rectangle painting and counting.
struct Map {
    // The row pitch equals w, so pixel (x, y) is px[y * w + x], and px can be handed to the steps
    // as it is.
    int32_t w, h;
    std::vector<uint8_t> px;
    Map(int32_t width, int32_t height, uint8_t v = 0) : w(width), h(height), px(size_t(width) * height, v) {}
    // No bounds check is made here, so callers keep x and y inside the map. The row is widened to
    // size_t before the product.
    uint8_t& at(int32_t x, int32_t y) { return px[size_t(y) * w + x]; }
    uint8_t at(int32_t x, int32_t y) const { return px[size_t(y) * w + x]; }
    // Right and bottom are exclusive. An empty or inverted rect paints nothing, which is why {0,
    // 0, 0, 0} can stand for no change in the tables below. The rect must lie inside the map.
    void Fill(const __tag_rect& r, uint8_t v) {
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) at(x, y) = v;
    }
    // Pixels of the rect not equal to v.
    int32_t Differing(const __tag_rect& r, uint8_t v) const {
        int32_t n = 0;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) n += at(x, y) != v;
        return n;
    }
    uint8_t* data() { return px.data(); }
};

// Draws a map with one text line per row, so that a failed comparison prints two readable
// pictures. The codes 0, 255, 128 and 1 have their own characters and every other value becomes
// '?', so two maps that differ only among other values compare equal here; compare px where that
// matters.
std::string Rows(const std::vector<uint8_t>& px, int32_t w) {
    std::string s;
    for (size_t i = 0; i < px.size(); ++i) {
        const uint8_t v = px[i];
        s += v == 0 ? '.' : v == 255 ? '#' : v == 128 ? '+' : v == 1 ? 'x' : '?';
        if ((i + 1) % size_t(w) == 0) s += '\n';
    }
    return s;
}

// An engine context that only lends its memory manager and person count.
_tag_QTZD_ENGINE BareEngine(int32_t persons) {
    // The remaining fields are zero. A step that reads the map size or the person's box from the
    // engine needs the test to set them first.
    _tag_QTZD_ENGINE e{};
    e.memMgr = nullptr;
    e.personCount = persons;
    return e;
}

// ---- Removing other people's regions ----

// Person 0's face area lies between a neighbour on its right (wholly right, more than 8
// pixels away) and one on its left: right limit 56, left limit 2, midR 38, midL 15, and the
// bands of the second pass are the columns [0, 11) and [43, 80).
TEST(PasteMaskSteps, RemoveOtherFaceMaskCases) {
    const int32_t W = 80, H = 20;
    // Index 0 is the person whose mask is cleaned. The middles between the areas give the split
    // columns: (30 + 46) / 2 = 38 on the right and (10 + 20) / 2 = 15 on the left.
    const __tag_rect areas[3] = {{20, 4, 30, 16}, {46, 4, 56, 16}, {2, 4, 10, 16}};
    struct Part {
        __tag_rect r;
        uint8_t v;
    };
    // Each case paints one region on an empty map and lists what is left of it. Rect edges are
    // exclusive, so tagging up to and including column 15 is written as a right edge of 16.
    struct Case {
        const char* name;
        __tag_rect region;
        uint8_t value;
        std::vector<Part> expect; // everything else stays 0
    };
    // The counts decide. {25, 8, 50, 10} covers 5 columns and 2 rows of the face, 10 pixels, and
    // is tagged whole; starting at column 24 makes it 12, and only the part from column 38 on is
    // tagged. The band cases turn on where the region begins: 60 is past the right limit 56 and 44
    // is not, 0 is before the left limit 2 and 3 is not. Eroding a 5 x 5 core leaves 3 x 3, the 9
    // pixels that are cleared.
    const std::vector<Case> cases = {
        {"inside the right neighbour, 25 pixels: tagged", {48, 6, 53, 11}, 128, {{{48, 6, 53, 11}, 1}}},
        {"inside the right neighbour, 9 pixels: cleared", {48, 6, 51, 9}, 128, {{{48, 6, 51, 9}, 0}}},
        {"10 pixels inside the face: wholly tagged", {25, 8, 50, 10}, 128, {{{25, 8, 50, 10}, 1}}},
        {"12 pixels inside the face: tagged from midR on", {24, 8, 50, 10}, 128,
         {{{24, 8, 38, 10}, 128}, {{38, 8, 50, 10}, 1}}},
        {"from the left neighbour: tagged up to midL", {5, 8, 26, 10}, 128,
         {{{5, 8, 16, 10}, 1}, {{16, 8, 26, 10}, 128}}},
        {"right band past the right limit: tagged", {60, 1, 66, 5}, 128, {{{60, 1, 66, 5}, 1}}},
        {"right band within the right limit: kept", {44, 17, 52, 20}, 128, {{{44, 17, 52, 20}, 128}}},
        {"left band before the left limit: tagged", {0, 17, 7, 20}, 128, {{{0, 17, 7, 20}, 1}}},
        {"left band not before the left limit: kept", {3, 17, 9, 20}, 128, {{{3, 17, 9, 20}, 128}}},
        {"a core region is eroded first: 9 pixels are left, cleared", {60, 1, 65, 6}, 255,
         {{{60, 1, 65, 6}, 0}}},
        {"on the face itself: kept", {22, 6, 28, 12}, 128, {{{22, 6, 28, 12}, 128}}},
    };
    _tag_QTZD_ENGINE e = BareEngine(3);
    // The replace rect spans the whole map, so it cuts nothing off in these cases.
    const __tag_rect rs{0, 0, W, H};
    for (const Case& c : cases) {
        Map m(W, H);
        m.Fill(c.region, c.value);
        ASSERT_EQ(0, QTZD_RemoveOtherFaceMask(&e, &rs, areas, m.data(), W, H, 0)) << c.name;
        Map want(W, H);
        // Parts are painted in order on an empty map, so pixels no part names are expected to be
        // 0.
        for (const Part& p : c.expect) want.Fill(p.r, p.v);
        EXPECT_EQ(Rows(want.px, W), Rows(m.px, W)) << c.name;
    }
    Map m(W, H);
    EXPECT_EQ(2, QTZD_RemoveOtherFaceMask(&e, &rs, areas, nullptr, W, H, 0));
    // The three persons have indices 0 to 2, so 3 is refused with 2, as a null mask is.
    EXPECT_EQ(2, QTZD_RemoveOtherFaceMask(&e, &rs, areas, m.data(), W, H, 3));
    {
        // The region holds 255 because that is the value the step erodes. The snapshot is taken
        // after the fill, so any erosion before the refused allocation would show.
        m.Fill({48, 6, 53, 11}, 255);
        const std::vector<uint8_t> before = m.px;
        tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, 1);
        EXPECT_EQ(4, QTZD_RemoveOtherFaceMask(&e, &rs, areas, m.data(), W, H, 0));
        EXPECT_EQ(before, m.px) << "a refusal erodes nothing";
    }
}

// ---- Filling holes ----

TEST(PasteMaskSteps, FillHoleInsideCases) {
    // In these maps '#' is a set pixel. rs limits which columns and rows count towards a row's
    // span, while the face rect is filled even where it lies outside rs, as the last case shows.
    struct Case {
        const char* name;
        __tag_rect rs, face;
        std::vector<std::string> in, out;
    };
    // In the first case row 3 spans columns 5 to 6. It takes the left edge 2 from row 1, across
    // the empty row 2, and the right edge 10 from row 4 below; the empty row itself stays empty.
    // In the second, the edges go halfway from 0 to 4 and from 11 to 7, giving 2 and 9. In the
    // third, the face gives row 2 the columns 4 to 5, and its right edge then goes halfway to the
    // 8 of row 3, giving 6.
    const std::vector<Case> cases = {
        {"a narrow row takes the previous span; the far side comes from the upward sweep",
         {0, 0, 12, 6},
         {0, 0, 0, 0},
         {"............", "..#......#..", "............", ".....##.....", "..#.......#.", "............"},
         {"............", "..########..", "............", "..#########.", "..#########.", "............"}},
        {"an edge moving inward goes halfway",
         {0, 0, 12, 2},
         {0, 0, 0, 0},
         {"#..........#", "....####...."},
         {"############", "..########.."}},
        {"the face rect is filled; columns outside rs do not count",
         {1, 1, 11, 5},
         {4, 2, 6, 4},
         {"............", "............", "#...........", "........#...", "............", "............"},
         {"............", "............", "#...###.....", "....#####...", "............", "............"}},
        {"an inverted face rect fills nothing",
         {0, 0, 6, 4},
         {5, 1, 2, 3},
         {"......", "......", "..#...", "......"},
         {"......", "......", "..#...", "......"}},
        {"nothing set inside rs: only the face rect",
         {4, 0, 6, 4},
         {1, 1, 3, 3},
         {"......", "......", "......", "......"},
         {"......", ".##...", ".##...", "......"}},
    };
    for (const Case& c : cases) {
        TextMap in = ParseMap(c.in);
        const TextMap out = ParseMap(c.out);
        // The working copy starts with 77 everywhere, so the step has to write it before relying
        // on it.
        std::vector<uint8_t> copy(in.pixels.size(), 77);
        // The engine argument is null here, so this step has to work without one.
        ASSERT_EQ(0, QTZD_FillHoleInside(nullptr, in.pixels.data(), copy.data(), in.width, in.height, &c.rs,
                                         &c.face))
            << c.name;
        EXPECT_EQ(Rows(out.pixels, out.width), Rows(in.pixels, in.width)) << c.name;
    }
    std::vector<uint8_t> m(16);
    const __tag_rect r{0, 0, 4, 4};
    // The mask and the working copy are both required; a null for either one gives 2.
    EXPECT_EQ(2, QTZD_FillHoleInside(nullptr, m.data(), nullptr, 4, 4, &r, &r));
    EXPECT_EQ(2, QTZD_FillHoleInside(nullptr, nullptr, m.data(), 4, 4, &r, &r));
}

// ---- Tagged regions clipped by the mask; difference regions the cut does not reach ----

TEST(PasteMaskSteps, TagOtherDiffClipCases) {
    const int32_t W = 30, H = 10;
    const __tag_rect rect{0, 0, 15, 10};
    // A tagged region is found from a pixel inside rect, which covers the left 15 columns, and is
    // then followed wherever it leads. The region {12, 2, 20, 4} starts inside, so the hole at
    // column 19 clears all 16 of its pixels, those beyond column 14 included.
    struct Case {
        const char* name;
        __tag_rect tag;
        std::vector<std::pair<int, int>> holes; // mask pixels below 255
        bool cleared;
    };
    const std::vector<Case> cases = {
        {"wholly on the mask: kept", {2, 2, 5, 5}, {}, false},
        {"over one pixel of 128: cleared", {2, 2, 5, 5}, {{4, 4}}, true},
        {"seeded outside the rect: kept", {20, 2, 23, 5}, {{21, 3}}, false},
        {"seeded inside, reaching outside: cleared as a whole", {12, 2, 20, 4}, {{19, 3}}, true},
    };
    _tag_QTZD_ENGINE e = BareEngine(1);
    for (const Case& c : cases) {
        Map tags(W, H), mask(W, H, 255);
        tags.Fill(c.tag, 255);
        // 128 is enough to count as off the mask; only 255 is fully on it.
        for (auto [x, y] : c.holes) mask.at(x, y) = 128;
        // The expectation starts from the mask with its holes already in it. The step clears the
        // mask under a tagged region and is given the tags only to find the regions.
        Map want = mask;
        if (c.cleared) want.Fill(c.tag, 0);
        ASSERT_EQ(0, QTZD_TagOtherDiffClip(&e, tags.data(), mask.data(), &rect, W, H)) << c.name;
        EXPECT_EQ(Rows(want.px, W), Rows(mask.px, W)) << c.name;
    }
}

TEST(PasteMaskSteps, RemoveDiffmaskCases) {
    const int32_t W = 30, H = 10;
    const __tag_rect rect{0, 0, 15, 10};
    // An L of 11 pixels: column 2 of rows 2..5 and row 5 from column 2 to 9.
    auto ell = [](Map* m, uint8_t v) {
        for (int y = 2; y <= 5; ++y) m->at(2, y) = v;
        for (int x = 2; x <= 9; ++x) m->at(x, 5) = v;
    };
    struct Case {
        const char* name;
        // The limit lies between 10 and 11: a region with 10 or fewer set cut-mask pixels under it
        // is erased, and one with 11 stays.
        int onRegion;   // cut-mask pixels on the region's first pixels in raster order
        bool boxToo;    // the rest of the region's box set in the cut mask as well
        bool outside;   // the region lies right of the rect
        bool erased;
    };
    const std::vector<Case> cases = {
        {"10 mask pixels erase the region", 10, false, false, true},
        {"11 keep it", 11, false, false, false},
        {"pixels of its box off the region do not count", 10, true, false, true},
        {"a region seeded outside the rect is kept", 0, false, true, false},
    };
    _tag_QTZD_ENGINE e = BareEngine(1);
    for (const Case& c : cases) {
        Map diff(W, H), cut(W, H);
        ell(&diff, 255);
        // The box {2, 2, 10, 6} has 32 pixels. Taking the 11 of the L away leaves 21 set ones
        // beside the region, so a count over the box would reach 31 and keep it, while a count
        // over the region finds 10 and erases it.
        if (c.boxToo) {
            cut.Fill({2, 2, 10, 6}, 255);
            ell(&cut, 0);
        }
        int left = c.onRegion;
        // This walks the map in raster order and sets the cut mask under the first onRegion pixels
        // of the region.
        for (int y = 0; y < H && left > 0; ++y)
            for (int x = 0; x < W && left > 0; ++x)
                if (diff.at(x, y) != 0) cut.at(x, y) = 255, --left;
        // The replacement lies at columns 20 to 23 with no cut-mask pixel under it. Its count of 0
        // would erase it, so it is the rect alone that keeps it.
        if (c.outside) {
            diff = Map(W, H);
            diff.Fill({20, 2, 24, 6}, 255);
        }
        const Map want = c.erased ? Map(W, H) : diff;
        ASSERT_EQ(0, QTZD_RemoveDiffmask(&e, diff.data(), cut.data(), &rect, W, H)) << c.name;
        EXPECT_EQ(Rows(want.px, W), Rows(diff.px, W)) << c.name;
    }
    Map diff(W, H), cut(W, H);
    ell(&diff, 255);
    for (int n = 1; n <= 2; ++n) {
        // Both passes make their allocations in the same order, so n picks the same step in each
        // of them.
        tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, n); // the label map, then a region's queue
        EXPECT_EQ(4, QTZD_RemoveDiffmask(&e, diff.data(), cut.data(), &rect, W, H)) << n;
        // The first call has used up the armed failure, so it is armed again for the second pass.
        // The enclosing scope still ends it.
        tz_wrap::FailNth(tz_wrap::Call::kMemAlloc, n);
        EXPECT_EQ(4, QTZD_TagOtherDiffClip(&e, diff.data(), cut.data(), &rect, W, H)) << n;
    }
    Map whole(W, H);
    ell(&whole, 255);
    // One comparison covers the four refused calls, since the second pass reads the same map as
    // its tags.
    EXPECT_EQ(whole.px, diff.px) << "a refused pass erases nothing";
}

// ---- The head half of the cut rect ----

TEST(PasteMaskSteps, AddMaskByFaceRectByOrientation) {
    const int32_t W = 20, H = 16;
    // The centre comes from (6 + 14) / 2 = 10 and (5 + 11) / 2 = 8. Column 10 and row 8 are the
    // borders of the halves listed below.
    const __tag_rect B{2, 2, 18, 14}, face{6, 5, 14, 11}; // face centre (10, 8)
    struct Case {
        int32_t orient;
        __tag_rect added; // exclusive; empty for none
    };
    const Case cases[] = {
        {FACE_ORIENT_0, {2, 2, 18, 8}},    // B's top down to the face's middle row
        {FACE_ORIENT_90, {2, 2, 10, 11}},  // left of the middle column, down to the face's bottom
        {FACE_ORIENT_270, {10, 2, 18, 11}},
        {FACE_ORIENT_180, {2, 8, 18, 14}}, // from the middle row to B's bottom
        {FACE_ORIENT_NONE, {0, 0, 0, 0}},
        {FACE_ORIENT_30, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Map mask(W, H), c1(W, H, 255), c2(W, H, 255);
        // Each hole is in one of the two maps only. (3, 3) falls into the areas for codes 0 and
        // 90, and (12, 9) into those for 270 and 180, so each non-empty area is pierced by exactly
        // one of them.
        c2.at(3, 3) = 128;   // both maps must hold 255
        c1.at(12, 9) = 0;
        ASSERT_EQ(0, QTZD_AddMaskByFaceRect(mask.data(), c1.data(), c2.data(), &B, &face, W, H, c.orient));
        Map want(W, H);
        want.Fill(c.added, 255);
        // Where a hole lies outside the added area these writes change nothing, so one expectation
        // serves every code.
        want.at(3, 3) = 0;
        want.at(12, 9) = 0;
        EXPECT_EQ(Rows(want.px, W), Rows(mask.px, W)) << "code " << c.orient;
    }
    // A rect reaching past the map is cut to it.
    Map mask(W, H), full(W, H, 255);
    // The rect passes the map on all four sides. Cut to the map and to the rows above the face's
    // middle, it leaves 20 x 8 pixels.
    const __tag_rect wide{-5, -5, 30, 30};
    ASSERT_EQ(0, QTZD_AddMaskByFaceRect(mask.data(), full.data(), full.data(), &wide, &face, W, H, FACE_ORIENT_0));
    Map want(W, H);
    want.Fill({0, 0, W, 8}, 255);
    EXPECT_EQ(want.px, mask.px);
    // A missing source map gives 4 here, unlike the 2 that the other steps on this page give for a
    // null map.
    EXPECT_EQ(4, QTZD_AddMaskByFaceRect(mask.data(), nullptr, full.data(), &B, &face, W, H, FACE_ORIENT_0));
    EXPECT_EQ(4, QTZD_AddMaskByFaceRect(mask.data(), full.data(), nullptr, &B, &face, W, H, FACE_ORIENT_0));
}

TEST(PasteMaskSteps, MaskIsSmallCases) {
    struct Case {
        const char* name;
        int32_t orient;
        __tag_rect b, box;
        int32_t small;
    };
    // Map 100 x 80. B {20, 10, 80, 70}: clear of its left side means left > 32, of its right
    // side right < 68, of its top top > 22, of its bottom bottom < 58.
    const __tag_rect B{20, 10, 80, 70};
    // Being clear of a side takes more than 12 pixels: 20 + 12 = 32, so a left of 33 passes and 32
    // does not. A side that fails this still passes near the map's edge, where 11 pixels are
    // enough: on a map 100 wide a right of 89 passes and 88 does not. Upright and upside-down
    // faces are tested on left and right, turned ones on top and bottom.
    const std::vector<Case> cases = {
        {"upright, clear of both sides", FACE_ORIENT_0, B, {33, 10, 67, 70}, 1},
        {"upright, 12 from the left side", FACE_ORIENT_0, B, {32, 30, 67, 40}, 0},
        {"upright, 12 from the right side", FACE_ORIENT_0, B, {33, 30, 68, 40}, 0},
        {"upright, at the map's left and right edges", FACE_ORIENT_0, {5, 10, 95, 70}, {11, 30, 89, 40}, 1},
        {"upright, one short of the right edge", FACE_ORIENT_0, {5, 10, 95, 70}, {11, 30, 88, 40}, 0},
        {"upside down answers as upright", FACE_ORIENT_180, B, {33, 10, 67, 70}, 1},
        {"upside down, 12 from the left side", FACE_ORIENT_180, B, {32, 30, 67, 40}, 0},
        {"turned left: top and bottom", FACE_ORIENT_90, B, {20, 23, 80, 57}, 1},
        {"turned left, 12 from the top", FACE_ORIENT_90, B, {40, 22, 60, 57}, 0},
        {"turned right, at the top edge and clear of the bottom", FACE_ORIENT_270, {20, 3, 80, 70}, {20, 11, 80, 57}, 1},
        {"turned right, reaching the bottom edge", FACE_ORIENT_270, B, {20, 23, 80, 69}, 1},
        {"turned right, 12 from the bottom", FACE_ORIENT_270, B, {20, 23, 80, 58}, 0},
        {"other codes answer no", FACE_ORIENT_30, B, {33, 23, 67, 57}, 0},
        {"no code answers no", FACE_ORIENT_NONE, B, {33, 23, 67, 57}, 0},
    };
    _tag_QTZD_ENGINE e{};
    // The map size is needed for the edge rule; without it the cases at the map's edges could not
    // be told apart.
    e.smallWidth = 100;
    e.smallHeight = 80;
    for (const Case& c : cases) {
        // The box under test travels in the engine, while B is passed as an argument.
        e.maskRect = c.box;
        EXPECT_EQ(c.small, QTZD_MaskIsSmall(&e, &c.b, c.orient)) << c.name;
    }
}

TEST(PasteMaskSteps, OnlyFaceDiffCases) {
    const __tag_rect face{10, 10, 30, 40}; // 20 x 30
    struct Case {
        __tag_rect box;
        int32_t flag, cut;
    };
    // Both limits are strict and both must hold, together with a nonzero flag. The last case shows
    // that a flag of 2 serves like 1 and that an empty box counts as small.
    const Case cases[] = {
        {{0, 0, 39, 89}, 1, 1},  // 39 < 40 and 89 < 90
        {{0, 0, 40, 89}, 1, 0},  // twice as wide
        {{0, 0, 39, 90}, 1, 0},  // three times as high
        {{0, 0, 39, 89}, 0, 0},  // a flag of 0
        {{5, 5, 5, 5}, 2, 1},
    };
    _tag_QTZD_ENGINE e{};
    for (const Case& c : cases) {
        e.maskRect = c.box;
        EXPECT_EQ(c.cut, QTZD_OnlyFaceDiff(&e, &face, c.flag));
    }
}

// ---- Face area of the chosen frame ----

TEST(PasteMaskSteps, IsIntersectFaceCases) {
    // Full size 200 x 160 at factor 2. Reference face {40, 40, 80, 80}; in frame 1 the face
    // is {100, 40, 140, 80} and the frame is moved 10 to the right, so the face area is
    // {40, 40, 150, 80} at full size, {20, 20, 75, 40} at analysis size.
    tz_test::EngineFixture fx(3, 1, 200, 160, 2);
    fx.faces[0][0].rect = {40, 40, 80, 80};
    fx.faces[1][0].rect = {100, 40, 140, 80};
    fx.faces[2][0].rect = {40, 40, 80, 80};
    fx.offsets[1].globalDx = 10;
    // This is the analysis size, 200 / 2 by 160 / 2. The vector must outlive the calls, because
    // the engine only points to it.
    std::vector<uint8_t> mask(100 * 80);
    fx.engine.smallMask = mask.data();
    struct Case {
        const char* name;
        int32_t choice;
        int x, y;
        int32_t hit;
    };
    const std::vector<Case> cases = {
        {"last column of the moved face", 1, 74, 39, 1},
        {"past it", 1, 75, 39, 0},
        {"first column of the reference face", 1, 20, 20, 1},
        {"left of it", 1, 19, 20, 0},
        {"between the two faces", 1, 60, 30, 1},
        {"below", 1, 60, 40, 0},
        {"choice is the reference", 0, 60, 30, 0},
        {"no choice", -1, 60, 30, 0},
        {"frame 2: the reference face alone", 2, 60, 30, 0},
        {"frame 2: inside the reference face", 2, 30, 30, 1},
    };
    for (const Case& c : cases) {
        std::fill(mask.begin(), mask.end(), 0);
        // A single pixel of 128 is set, so any nonzero value, not just 255, has to count as a hit.
        mask[size_t(c.y) * 100 + c.x] = 128;
        fx.choice[0] = c.choice;
        EXPECT_EQ(c.hit, QTZD_IsIntersectFace(&fx.engine, 0)) << c.name;
    }
    fx.choice[0] = 1;
    // The answer is a plain yes or no: a bad person index or a null engine reads as no hit, not as
    // an error code.
    EXPECT_EQ(0, QTZD_IsIntersectFace(&fx.engine, 1)) << "no such person";
    EXPECT_EQ(0, QTZD_IsIntersectFace(nullptr, 0));
}

// ---- Caches ----

struct CacheEngine {
    static constexpr int32_t kW = 8, kH = 4;
    _tag_QTZD_ENGINE e{};
    std::vector<uint8_t> mask = std::vector<uint8_t>(kW * kH);
    // There is one slot per person, more than the cache needs with eight persons to a plane. A
    // null slot means that the plane has not been made.
    std::vector<uint8_t*> planes;
    explicit CacheEngine(int32_t persons, int32_t frames = 1) : planes(size_t(persons), nullptr) {
        e.personCount = persons;
        e.frameCount = frames;
        e.smallWidth = kW;
        e.smallHeight = kH;
        // The engine points into this object's own vectors. Resizing them or copying the object
        // would leave these pointers on the old storage.
        e.smallMask = mask.data();
        e.maskCache = planes.data();
    }
    ~CacheEngine() {
        // The setters make the planes on demand and this object owns them afterwards. Freeing a
        // null slot does nothing.
        for (uint8_t* p : planes) std::free(p);  // made by the heap's manager
        std::free(e.diffMaskCache);
    }
    // A mask with every pixel whose index has the given remainder mod 3 set (to v).
    void Pattern(int r, uint8_t v = 200) {
        for (size_t i = 0; i < mask.size(); ++i) mask[i] = i % 3 == size_t(r) ? v : 0;
    }
    // The expected value is 255 whatever value was stored: the cache holds one bit per pixel, so
    // reading gives back set or not set only.
    std::vector<uint8_t> Expect(int r) const {
        std::vector<uint8_t> m(mask.size());
        for (size_t i = 0; i < m.size(); ++i) m[i] = i % 3 == size_t(r) ? 255 : 0;
        return m;
    }
};

TEST(PasteMaskCache, PersonsKeepTheirOwnBits) {
    // Person p uses plane p / 8 and bit p % 8. Persons 0 and 1 share plane 0, 8 begins plane 1 and
    // 16 would begin plane 2, so 17 persons are the fewest that reach a third plane.
    CacheEngine c(17);
    c.Pattern(0);
    ASSERT_EQ(0, QTZD_SetFaceMaskToBuffer(&c.e, 0));
    c.Pattern(1, 1);
    ASSERT_EQ(0, QTZD_SetFaceMaskToBuffer(&c.e, 8));
    c.Pattern(2, 128);
    ASSERT_EQ(0, QTZD_SetFaceMaskToBuffer(&c.e, 1));
    ASSERT_NE(nullptr, c.planes[0]);
    ASSERT_NE(nullptr, c.planes[1]);
    EXPECT_EQ(nullptr, c.planes[2]);
    for (size_t i = 0; i < c.mask.size(); ++i) {
        // Bit 0 belongs to person 0 and bit 1 to person 1, so storing the second mask must leave
        // the first one's bit as it was.
        EXPECT_EQ(c.planes[0][i], (i % 3 == 0 ? 1 : 0) | (i % 3 == 2 ? 2 : 0)) << i;
        EXPECT_EQ(c.planes[1][i], i % 3 == 1 ? 1 : 0) << i;
    }
    // A new mask of person 0 replaces its bit alone.
    c.Pattern(1);
    // Storing again has to clear the person's old bits as well as set the new ones. Merely adding
    // bits would leave pattern 0 mixed with pattern 1.
    ASSERT_EQ(0, QTZD_SetFaceMaskToBuffer(&c.e, 0));
    const struct {
        int32_t person;
        int pattern;
    } reads[] = {{0, 1}, {8, 1}, {1, 2}};
    for (const auto& r : reads) {
        // The mask is filled with 9 before each read, so a pixel the read failed to write would
        // show.
        std::fill(c.mask.begin(), c.mask.end(), 9);
        ASSERT_EQ(0, QTZD_GetFaceMaskFromBuffer(&c.e, r.person));
        EXPECT_EQ(c.Expect(r.pattern), c.mask) << "person " << r.person;
    }
    std::fill(c.mask.begin(), c.mask.end(), 9);
    // Person 9 shares plane 1 with person 8. The plane exists, so the read succeeds and gives an
    // empty mask.
    ASSERT_EQ(0, QTZD_GetFaceMaskFromBuffer(&c.e, 9)) << "plane made, bit never set";
    EXPECT_EQ(std::vector<uint8_t>(c.mask.size(), 0), c.mask);
    std::fill(c.mask.begin(), c.mask.end(), 9);
    // Person 16 is valid but its plane is still null. That gives 5 and leaves the mask alone,
    // whereas an index out of range gives 2.
    EXPECT_EQ(5, QTZD_GetFaceMaskFromBuffer(&c.e, 16)) << "plane never made";
    EXPECT_EQ(std::vector<uint8_t>(c.mask.size(), 9), c.mask);
    EXPECT_EQ(2, QTZD_GetFaceMaskFromBuffer(&c.e, 17));
    EXPECT_EQ(2, QTZD_SetFaceMaskToBuffer(&c.e, -1));
    {
        tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, 1);
        // Person 16 is the first to need plane 2, so this call has to allocate. After the refusal
        // the slot stays null, and a later call can try again.
        EXPECT_EQ(4, QTZD_SetFaceMaskToBuffer(&c.e, 16));
    }
    EXPECT_EQ(nullptr, c.planes[2]);
}

TEST(PasteMaskCache, DifferenceMasksPerFrame) {
    // There are ten frames but a single plane of eight bits, so frames 8 and 9 are valid indices
    // without a bit of their own.
    CacheEngine c(1, 10);
    EXPECT_EQ(5, QTZD_GetImageDiffMaskFromBuffer(&c.e, 0)) << "plane never made";
    c.Pattern(0);
    ASSERT_EQ(0, QTZD_SetImageDiffMaskToBuffer(&c.e, 0));
    ASSERT_NE(nullptr, c.e.diffMaskCache);
    c.Pattern(1);
    ASSERT_EQ(0, QTZD_SetImageDiffMaskToBuffer(&c.e, 7));
    c.Pattern(2);
    // The call still answers 0 and stores nothing. The loop below checks that pattern 2 left no
    // trace in the plane.
    ASSERT_EQ(0, QTZD_SetImageDiffMaskToBuffer(&c.e, 8)); // owns no bit
    for (size_t i = 0; i < c.mask.size(); ++i)
        EXPECT_EQ(c.e.diffMaskCache[i], (i % 3 == 0 ? 1 : 0) | (i % 3 == 1 ? 128 : 0)) << i;
    const struct {
        int32_t frame;
        int pattern;
    } reads[] = {{0, 0}, {7, 1}};
    for (const auto& r : reads) {
        ASSERT_EQ(0, QTZD_GetImageDiffMaskFromBuffer(&c.e, r.frame));
        EXPECT_EQ(c.Expect(r.pattern), c.mask) << "frame " << r.frame;
    }
    // Frames 8 and 9 have no bit and frame 3 was not stored. All three read as an empty mask with
    // 0, so a caller cannot tell them apart by the return code.
    for (int32_t f : {8, 9, 3}) {
        std::fill(c.mask.begin(), c.mask.end(), 9);
        ASSERT_EQ(0, QTZD_GetImageDiffMaskFromBuffer(&c.e, f));
        EXPECT_EQ(std::vector<uint8_t>(c.mask.size(), 0), c.mask) << "frame " << f;
    }
    EXPECT_EQ(2, QTZD_SetImageDiffMaskToBuffer(&c.e, 10));
    EXPECT_EQ(2, QTZD_GetImageDiffMaskFromBuffer(&c.e, -1));
}

// ---- Copies ----

struct Nv12 {
    int32_t w, h;
    std::vector<uint8_t> y, uv;
    // The planes point into the vectors above. A copy of the struct gets its own vectors, but its
    // d still refers to those of the original.
    __tag_KETH_OFFSCREEN d{};
    Nv12(int32_t width, int32_t height, uint8_t seed) : w(width), h(height), y(size_t(width) * height),
                                                         uv(size_t(width) * (height / 2)) {
        // Values wrap at 256. With the seeds 3 and 90 used below, luma differs by 87 and chroma by
        // 5 at each equal index, so a copied byte can be told from one left alone.
        for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(seed + i * 7);
        for (size_t i = 0; i < uv.size(); ++i) uv[i] = uint8_t(seed * 3 + i * 5);
        d.format = KETH_FORMAT_NV12;
        d.width = width;
        d.height = height;
        d.plane[0] = y.data();
        d.plane[1] = uv.data();
        d.pitch[0] = d.pitch[1] = width;
    }
};

TEST(PasteMaskCopies, BlocksOfTheMaskMoveWithTheirChroma) {
    const Nv12 a(16, 8, 3);
    Nv12 b(16, 8, 90);
    // The snapshot is read through its vectors only, because its d still points at the planes of
    // b.
    const Nv12 b0 = b;
    std::vector<uint8_t> blocks(4 * 2, 0);
    blocks[1] = 1;          // block (1, 0): columns 4..7, rows 0..3
    blocks[4 + 3] = 255;    // block (3, 1): columns 12..15, rows 4..7
    ASSERT_EQ(0, QTZD_RecoveryRepalceFaceByMask(&a.d, &b.d, blocks.data(), 4, 2, 4));
    // A successful copy uses the mask up: the set blocks are cleared, so a second call with it
    // would move nothing.
    EXPECT_EQ(std::vector<uint8_t>(8, 0), blocks);
    auto inBlock = [](int x, int y) { return (x >= 4 && x < 8 && y < 4) || (x >= 12 && y >= 4); };
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const size_t i = size_t(y) * 16 + x;
            EXPECT_EQ(b.y[i], inBlock(x, y) ? a.y[i] : b0.y[i]) << x << "," << y;
        }
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) {
            const size_t i = size_t(y) * 16 + x;
            // Chroma row y belongs to luma rows 2y and 2y + 1, and the interleaved bytes share the
            // luma columns. Block (1, 0) therefore moves chroma bytes 4 to 7 of rows 0 and 1.
            EXPECT_EQ(b.uv[i], inBlock(x, 2 * y) ? a.uv[i] : b0.uv[i]) << x << "," << y;
        }

    // Blocks outside either picture: 2, nothing copied, the mask kept.
    struct Bad {
        const char* name;
        // mw x mh is the size of the block mask, (bx, by) the second block set in it, s the block
        // size and bh the height of the target picture.
        int32_t mw, mh, bx, by, s, bh;
    };
    // With 16 columns, block 4 would cover 16 to 19. Block row 2 would cover rows 8 to 11 of 8,
    // and block row 1 rows 4 to 7 of 7. In the last case the blocks fit, so the size 6 alone is
    // refused.
    const Bad bad[] = {
        {"a block right of the picture", 5, 2, 4, 0, 4, 8},
        {"a block below it", 4, 3, 0, 2, 4, 8},
        {"the last row of an odd height", 4, 2, 0, 1, 4, 7},
        {"block size not a multiple of 4", 2, 1, 0, 0, 6, 8},
    };
    for (const Bad& c : bad) {
        Nv12 t(16, c.bh, 90);
        const Nv12 t0 = t;
        std::vector<uint8_t> m(size_t(c.mw) * c.mh, 0);
        // The first block is set as well and lies inside the picture in the first three cases. The
        // whole mask must be checked before any block is copied, or this one would already have
        // been moved.
        m[0] = 1;
        m[size_t(c.by) * c.mw + c.bx] = 1;
        const std::vector<uint8_t> m0 = m;
        EXPECT_EQ(2, QTZD_RecoveryRepalceFaceByMask(&a.d, &t.d, m.data(), c.mw, c.mh, c.s)) << c.name;
        EXPECT_EQ(t0.y, t.y) << c.name;
        EXPECT_EQ(t0.uv, t.uv) << c.name;
        EXPECT_EQ(m0, m) << c.name;
    }
    EXPECT_EQ(2, QTZD_RecoveryRepalceFaceByMask(&a.d, nullptr, blocks.data(), 4, 2, 4));
}

struct Planar {
    int32_t w, h;
    std::vector<uint8_t> p[3];
    __tag_KETH_OFFSCREEN d{};
    Planar(int32_t width, int32_t height, uint8_t seed) : w(width), h(height) {
        d.format = KETH_FORMAT_I444;
        d.width = width;
        d.height = height;
        for (int k = 0; k < 3; ++k) {
            p[k].resize(size_t(width) * height);
            // Planes differ by 11 at equal indices, so mixing them up shows as well as copying the
            // wrong pixels.
            for (size_t i = 0; i < p[k].size(); ++i) p[k][i] = uint8_t(seed + 11 * k + i);
            d.plane[k] = p[k].data();
            d.pitch[k] = width;
        }
    }
};

TEST(PasteMaskCopies, OutsideTheRectOneAnalysisPixelIn) {
    _tag_QTZD_ENGINE e{};
    e.downscale = 2;
    const Planar src(10, 8, 1);
    Planar dst(10, 8, 100);
    const Planar dst0 = dst;
    // {4, 4, 16, 12} at full size: a = 3, e = 7, b = 3, c = 5.
    const __tag_rect r{4, 4, 16, 12};
    ASSERT_EQ(0, QTZD_CopyCropOutsideImage(&e, &src.d, &dst.d, &r));
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x) {
                const size_t i = size_t(y) * 10 + x;
                // The inner rect of the target is kept, right and bottom exclusive, and everything
                // around it comes from the source.
                const bool kept = y >= 3 && y < 5 && x >= 3 && x < 7;
                EXPECT_EQ(dst.p[k][i], kept ? dst0.p[k][i] : src.p[k][i]) << k << ":" << x << "," << y;
            }
    struct Bad {
        const char* name;
        __tag_rect r;
    };
    // The same sums show why each is refused: 24 / 2 - 1 = 11 passes the width 10, -4 / 2 + 1 = -1
    // lies before the picture, 20 / 2 - 1 = 9 passes the height 8, and 16 / 2 + 1 = 9 lies below
    // the bottom 5.
    const Bad bad[] = {
        {"right past the picture", {4, 4, 24, 12}},
        {"left before it", {-4, 4, 16, 12}},
        {"bottom past it", {4, 4, 16, 20}},
        {"top below it", {4, 16, 16, 12}},
    };
    for (const Bad& c : bad) {
        Planar t(10, 8, 100);
        EXPECT_EQ(2, QTZD_CopyCropOutsideImage(&e, &src.d, &t.d, &c.r)) << c.name;
        // A refused copy must leave all three planes as they were.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(dst0.p[k], t.p[k]) << c.name;
    }
    Planar small(9, 8, 0);
    EXPECT_EQ(2, QTZD_CopyCropOutsideImage(&e, &src.d, &small.d, &r)) << "sizes differ";
}

// ---- Crop size ----

TEST(PasteMaskCrop, BoundsFromTheGridValues) {
    const int32_t cols = 4, rows = 3;
    // x selects the dx grid, otherwise dy. The movement is given in whole pixels and turned into a
    // grid value further down.
    struct Node {
        bool x;
        int col, row;
        int32_t pixels;
    };
    struct Case {
        const char* name;
        int32_t width, gx, gy;
        std::vector<Node> nodes; // other nodes hold the global offset
        __tag_rect pasted, before, after;
    };
    const __tag_rect whole{0, 0, 640, 480};
    // A movement of n pixels costs n + 1 on the side it uncovers: 5 right gives left 6, and 7 left
    // gives 640 - 7 - 1 = 632. In the mixed case 3 down gives top 4 and -5 in the last row gives
    // bottom 474. A pasted rect that starts at 10 leaves the left edge alone, and a movement of 2,
    // which asks for 3, does not pull an edge back from 8.
    const std::vector<Case> cases = {
        {"no movement: nothing narrows", 640, 0, 0, {}, whole, whole, whole},
        {"odd width: right 640", 641, 0, 0, {}, {0, 0, 641, 480}, {0, 0, 641, 480}, {0, 0, 640, 480}},
        {"odd width, pasted rect inside", 641, 0, 0, {}, {0, 0, 600, 480}, {0, 0, 641, 480}, {0, 0, 641, 480}},
        {"moved 5 right: left 6", 640, 5, 0, {}, whole, whole, {6, 0, 640, 480}},
        {"moved 5 right, pasted from 10", 640, 5, 0, {}, {10, 0, 640, 480}, whole, whole},
        {"moved 7 left: right 632, left stays", 640, -7, 0, {}, whole, whole, {0, 0, 632, 480}},
        {"moved 3 down and 5 up at the bottom", 640, 0, 3, {{false, 2, 2, -5}}, whole, whole, {0, 4, 640, 474}},
        {"first and last nodes of a row bound x; inner nodes do not", 640, 0, 0,
         {{true, 0, 1, 9}, {true, 3, 2, -11}, {true, 1, 0, 50}, {true, 2, 1, -60}}, whole, whole, {10, 0, 628, 480}},
        {"the grid value alone: global offset and node 5 give 6, not 10", 640, 5, 0, {{true, 0, 0, 5}}, whole,
         whole, {6, 0, 640, 480}},
        {"only shrinks", 640, 2, 0, {}, whole, {8, 0, 640, 480}, {8, 0, 640, 480}},
    };
    for (const Case& c : cases) {
        tz_test::EngineFixture fx(2, 1, c.width, 480, 2);
        std::vector<int32_t> grid(size_t(cols) * rows * 2);
        _tag_QTZD_BLOCKOFFSET& b = fx.offsets[1];
        b.dxGrid = grid.data();
        // Both grids share one vector: twelve dx values, then twelve dy values.
        b.dyGrid = grid.data() + cols * rows;
        b.gridCols = cols;
        b.gridRows = rows;
        b.cellShift = 8;
        b.fracBits = 12;
        b.globalDx = c.gx;
        b.globalDy = c.gy;
        for (int i = 0; i < cols * rows; ++i) {
            // Grid values are pixels shifted left by cellShift, here 8. The listed nodes thus
            // start from the same movement as the global offset.
            b.dxGrid[i] = c.gx * 256;
            b.dyGrid[i] = c.gy * 256;
        }
        // The added 255 is the largest fraction below one pixel. It must be dropped by rounding
        // down, for negative values too: -5 * 256 + 255 = -1025, which shifts right to -5.
        for (const Node& n : c.nodes) (n.x ? b.dxGrid : b.dyGrid)[n.row * cols + n.col] = n.pixels * 256 + 255;
        QTZV_CropSizeInit(&fx.engine);
        // The start rect takes the full width, even an odd one. The drop from 641 to 640 comes
        // from the call below.
        EXPECT_EQ(c.width, fx.engine.cropRect.right) << c.name;
        fx.engine.cropRect = c.before;
        ASSERT_EQ(0, QTZV_GetCropSize(&fx.engine, 1, &c.pasted)) << c.name;
        const __tag_rect& got = fx.engine.cropRect;
        EXPECT_TRUE(got.left == c.after.left && got.top == c.after.top && got.right == c.after.right &&
                    got.bottom == c.after.bottom)
            << c.name << ": " << got.left << " " << got.top << " " << got.right << " " << got.bottom;
    }
}

TEST(PasteMaskCrop, MissingRecords) {
    tz_test::EngineFixture fx(2, 1, 640, 480, 2);
    const __tag_rect pasted{0, 0, 640, 480};
    // Had this offset been used, the left edge would have moved to 10. The checks for 0 below show
    // that it was not.
    fx.offsets[1].globalDx = 9;
    fx.offsetPointers[1] = nullptr;  // the frame has no record
    QTZV_CropSizeInit(&fx.engine);
    // A frame without a record is no error: the call answers 0 and the rect stays whole.
    EXPECT_EQ(0, QTZV_GetCropSize(&fx.engine, 1, &pasted));
    EXPECT_EQ(0, fx.engine.cropRect.left);
    EXPECT_EQ(2, QTZV_GetCropSize(&fx.engine, 2, &pasted));
    EXPECT_EQ(2, QTZV_GetCropSize(&fx.engine, -1, &pasted));
    // Losing the whole table differs from a single null entry: it gives 5, and the rect is again
    // left as it was.
    fx.engine.blockOffsets = nullptr;
    EXPECT_EQ(5, QTZV_GetCropSize(&fx.engine, 1, &pasted));
    EXPECT_EQ(0, fx.engine.cropRect.left);
    EXPECT_EQ(640, fx.engine.cropRect.right);
}

TEST(PasteMaskFaces, DetectedOrPlaceholder) {
    _tag_QTZD_FACERECORD f{};
    EXPECT_EQ(1, QTZV_IsFaceDetected(&f));
    // The field has the opposite sense to the function: zero means detected, and any other value
    // marks a placeholder. A null record counts as not detected.
    f.undetected = 3;
    EXPECT_EQ(0, QTZV_IsFaceDetected(&f));
    EXPECT_EQ(0, QTZV_IsFaceDetected(nullptr));
}

// ---- Passes over many regions against wide labels ----

// Regions of the nonzero pixels of a map (8-connected), seeded in raster order inside the
// window; each region as the list of its pixel indices.
std::vector<std::vector<size_t>> WideRegions(const Map& m, const __tag_rect& window) {
    // The labels are 32 bits wide, so the ids do not run out or repeat however many regions the
    // map holds.
    std::vector<int32_t> label(m.px.size(), 0);
    std::vector<std::vector<size_t>> regions;
    // The window, cut to the map, limits where a region may start. The fill below ignores it, so a
    // region that crosses the window's border is returned whole.
    for (int32_t y = std::max(window.top, 0); y < std::min(window.bottom, m.h); ++y)
        for (int32_t x = std::max(window.left, 0); x < std::min(window.right, m.w); ++x) {
            const size_t s = size_t(y) * m.w + x;
            if (m.px[s] == 0 || label[s] != 0) continue;
            const int32_t id = int32_t(regions.size()) + 1;
            regions.emplace_back();
            std::deque<size_t> queue{s};
            // A pixel is labelled when it enters the queue, not when it leaves, so it is queued
            // and listed once even if several neighbours reach it.
            label[s] = id;
            while (!queue.empty()) {
                const size_t i = queue.front();
                queue.pop_front();
                regions.back().push_back(i);
                const int32_t cx = int32_t(i % m.w), cy = int32_t(i / m.w);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int32_t nx = cx + dx, ny = cy + dy;
                        // The border test has to precede the index, since a negative x would
                        // otherwise land in the row before.
                        if (nx < 0 || ny < 0 || nx >= m.w || ny >= m.h) continue;
                        const size_t n = size_t(ny) * m.w + nx;
                        if (m.px[n] == 0 || label[n] != 0) continue;
                        label[n] = id;
                        queue.push_back(n);
                    }
            }
        }
    return regions;
}

// One rectangle of random size in each 6 x 6 cell (so that no two touch), now and then
// joined to its right neighbour by a diagonal step.
Map ManyRegions(std::mt19937* rng, int32_t w, int32_t h) {
    Map m(w, h);
    // With sides of 1 to 5 in a 6 x 6 cell, the last column and row stay free, and neighbouring
    // rectangles do not touch even at their corners.
    std::uniform_int_distribution<int> side(1, 5), coin(0, 9);
    for (int32_t cy = 0; cy + 6 <= h; cy += 6)
        for (int32_t cx = 0; cx + 6 <= w; cx += 6) {
            const int rw = side(*rng), rh = side(*rng);
            // The values run from 100 to 109: the passes have to treat any nonzero pixel as part
            // of a region, not just 255.
            m.Fill({cx, cy, cx + rw, cy + rh}, uint8_t(100 + coin(*rng)));
            if (coin(*rng) == 0 && cx + 11 < w) {
                // The two pixels meet at a corner only, so a 4-connected pass would split them.
                // The outer one also touches the first pixel of the cell one right and one down,
                // where that cell exists. The inner one reaches this cell's own rectangle when
                // both its sides are at least 4.
                m.at(cx + 5, cy + 5) = 255;
                m.at(cx + 4, cy + 4) = 255;
            }
        }
    return m;
}

TEST(PasteMaskPasses, MoreThan254RegionsMatchWideLabels) {
    std::mt19937 rng(1609);
    // The map has 25 x 16 = 400 cells. Even after the joins and the cut by the window more than
    // 300 regions remain, more than one byte can number.
    const int32_t W = 150, H = 96;
    _tag_QTZD_ENGINE e = BareEngine(1);
    for (int round = 0; round < 3; ++round) {
        const Map regions = ManyRegions(&rng, W, H);
        Map mask(W, H);
        std::bernoulli_distribution on(0.55);
        // About 55 in 100 pixels become 255, 25 become 128 and the rest 0, so both passes meet
        // mixed pixels under their regions.
        for (auto& v : mask.px) v = on(rng) ? 255 : (on(rng) ? 128 : 0);
        const __tag_rect window{3, 2, W - 7, H - 5};
        const std::vector<std::vector<size_t>> ref = WideRegions(regions, window);
        ASSERT_GT(ref.size(), 300u);

        // Difference regions lying on 10 or fewer cut-mask pixels are erased.
        Map diff = regions, want = regions;
        int erased = 0;
        for (const auto& r : ref) {
            int on_mask = 0;
            // 128 counts here just like 255, while the clipping pass below accepts 255 only.
            for (size_t i : r) on_mask += mask.px[i] != 0;
            if (on_mask <= 10) {
                ++erased;
                for (size_t i : r) want.px[i] = 0;
            }
        }
        // Both outcomes must be well represented, or a pass that erased everything or nothing
        // could come close to matching.
        ASSERT_GT(erased, 30);
        ASSERT_LT(erased, int(ref.size()) - 30);
        ASSERT_EQ(0, QTZD_RemoveDiffmask(&e, diff.data(), mask.data(), &window, W, H));
        EXPECT_EQ(want.px, diff.px) << "round " << round;

        // Tagged regions over any mask pixel below 255 are cleared from the mask.
        Map clipped = mask, wantMask = mask;
        for (const auto& r : ref) {
            bool below = false;
            // The test reads the untouched mask rather than wantMask, so what was cleared for one
            // region cannot influence the next.
            for (size_t i : r) below |= mask.px[i] != 255;
            if (below)
                for (size_t i : r) wantMask.px[i] = 0;
        }
        // regions is const, so here the tags are input only. The difference pass above instead
        // erases in the map it is given and therefore gets a copy.
        ASSERT_EQ(0, QTZD_TagOtherDiffClip(&e, regions.px.data(), clipped.data(), &window, W, H));
        EXPECT_EQ(wantMask.px, clipped.px) << "round " << round;
    }
}

}  // namespace
