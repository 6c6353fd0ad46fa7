// Region measures, in-place relabelling and region copies.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "compose/region_test_util.h"

using namespace tz_region_test;

namespace {

// Writes an ASCII label map: digits are labels, '.' is 0.
void PutLabels(Labeller& l, const std::vector<std::string>& rows) {
    // Digit characters become label values, so '7' is stored as 7. Rows are laid out with the
    // object's own width, so the text must not be wider or taller than the object. Pixels that the
    // text does not cover keep the value they had.
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            l.rl.labelMap[y * l.rl.width + x] = rows[y][x] == '.' ? 0 : uint16_t(rows[y][x] - '0');
}

// The number is the 1-based label used in the map, so region 1 lives in table slot 0 and its index
// field holds that slot. The box is inclusive: left 1 and right 3 span three columns. The entry is
// reset first, so a gate value, a centroid or a grow radius has to be set after this call. The
// count is left alone and callers set it themselves.
void SetRegion(Labeller& l, int32_t number, int32_t area, int32_t left, int32_t top, int32_t right,
               int32_t bottom) {
    // Label 0 is background and has no slot, hence the shift by one between label and table.
    TRegion& r = l.rl.regions[number - 1];
    r = TRegion{};
    r.area = area, r.index = number - 1, r.left = left, r.top = top, r.right = right, r.bottom = bottom;
}

using Points = std::vector<std::pair<int32_t, int32_t>>;

// Runs the edge tracer into a buffer with two spare integers past the allowed room. The integer at
// twice the capacity must still hold -7 afterwards: for capacity 10 the points may fill integers 0
// to 19, and integer 20 is the guard. A capacity of 0 or below still gets a real buffer with its
// guard at integer 0, so there not even one point may be written.
Points Edge(const Labeller& l, int32_t capacity, int32_t number) {
    std::vector<int32_t> buf(size_t(std::max(capacity, 1)) * 2 + 2, -7);
    const int32_t n = QTZDTRegionLabel_GetEdgePointList(&l.rl, buf.data(), capacity, number);
    EXPECT_LE(n, std::max(capacity, 0));
    EXPECT_EQ(buf[size_t(std::max(capacity, 0)) * 2], -7) << "wrote past the capacity";
    Points p;
    // Points are stored as x, y pairs, so n points take 2 * n integers.
    for (int32_t i = 0; i < n; ++i) p.push_back({buf[2 * i], buf[2 * i + 1]});
    return p;
}

TEST(RegionMeasures, EdgePointLists) {
    Labeller l(6, 6, 10);
    PutLabels(l, {"1.....", "......", "..22..", "..22..", "......", "......"});
    l.rl.count = 3;
    SetRegion(l, 1, 1, 0, 0, 0, 0);
    SetRegion(l, 2, 4, 2, 2, 3, 3);
    SetRegion(l, 3, 0, 4, 4, 5, 5);  // no pixel in its box
    EXPECT_EQ(Edge(l, 10, 1), (Points{{0, 0}}));
    // The walk starts at the leftmost pixel of the top row, goes down the left side, along the
    // bottom and up the right side. The order is part of the expectation, not just the set of
    // points.
    EXPECT_EQ(Edge(l, 10, 2), (Points{{2, 2}, {2, 3}, {3, 3}, {3, 2}}));
    // A short buffer is no error: the list is cut and its first points stay the same.
    EXPECT_EQ(Edge(l, 1, 2), (Points{{2, 2}}));
    EXPECT_EQ(Edge(l, 10, 3), Points{});
    // Capacity below 1 and region numbers outside 1..count give nothing.
    for (auto [cap, number] : {std::pair{0, 2}, {-3, 2}, {10, 0}, {10, 4}, {10, -1}})
        EXPECT_EQ(Edge(l, cap, number), Points{}) << cap << " " << number;

    Labeller big(5, 5, 10);
    PutLabels(big, {".....", ".111.", ".111.", ".111.", "....."});
    big.rl.count = 1;
    SetRegion(big, 1, 9, 1, 1, 3, 3);
    // Eight of the nine pixels are listed. The centre (2, 2) has neighbours of its own label on
    // all sides and is no edge point.
    const Points ring = {{1, 1}, {1, 2}, {1, 3}, {2, 3}, {3, 3}, {3, 2}, {3, 1}, {2, 1}};
    EXPECT_EQ(Edge(big, 100, 1), ring);
    EXPECT_EQ(Edge(big, 3, 1), (Points{{1, 1}, {1, 2}, {1, 3}}));
}

TEST(RegionMeasures, GrowRadius) {
    // The expected value is one more than the radius at which another region is first met, or one
    // more than the largest radius when none is met. A 2 right beside the point gives 1 + 1 = 2,
    // and nothing within 3 gives 3 + 1 = 4.
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        Points points;
        int32_t maxRadius, gate, gateOfTwo, want;
    };
    // A radius of -5 behaves like 0 and gives 1. With gate 1, region 2 blocks at gate value 0 but
    // not at 1. Labels above the count of 2 are passed over. With several points the nearest hit
    // decides: the 2 at x 6 is six away from (0, 0) but two away from (4, 0), which gives 3. A
    // point may lie outside the window: from x -1 the 2 at x 2 is three away, which gives 4.
    const std::vector<Case> cases = {
        {"nothing in reach", {"1......", "......."}, {{0, 0}}, 3, 1, 0, 4},
        {"blocked at 1", {"12.....", "......."}, {{0, 0}}, 3, 1, 0, 2},
        {"blocked at 2 diagonally", {"1......", ".......", "..2...."}, {{0, 0}}, 3, 1, 0, 3},
        {"gate not passed", {"12.....", "......."}, {{0, 0}}, 3, 1, 1, 4},
        {"radius 0", {"12.....", "......."}, {{0, 0}}, 0, 1, 0, 1},
        {"radius -5", {"12.....", "......."}, {{0, 0}}, -5, 1, 0, 1},
        {"own label", {"11.....", "......."}, {{0, 0}}, 3, 1, 0, 4},
        {"label above count", {"13.....", "......."}, {{0, 0}}, 3, 1, 0, 4},
        {"second point blocks", {"1.....2", "......."}, {{0, 0}, {4, 0}}, 3, 1, 0, 3},
        {"point outside the window", {"1.2....", "......."}, {{-1, 0}}, 5, 1, 0, 4},
        {"no points", {"12.....", "......."}, {}, 3, 1, 0, 4},
    };
    for (const Case& c : cases) {
        Labeller l(7, int32_t(c.rows.size()), 10);
        PutLabels(l, c.rows);
        l.rl.count = 2;
        SetRegion(l, 1, 1, 0, 0, 0, 0);
        SetRegion(l, 2, 1, 0, 0, 6, 2);
        // This has to follow SetRegion, which resets the whole entry.
        l.rl.regions[1].gateValue = c.gateOfTwo;
        std::vector<int32_t> pts;
        for (auto [x, y] : c.points) pts.push_back(x), pts.push_back(y);
        // No case expects -99, so a call that fails to store a result is caught, also in the case
        // without points.
        l.rl.regions[0].growRadius = -99;
        QTZDGetMaxRegionGrowRadius(&l.rl, 0, pts.data(), int32_t(c.points.size()), c.maxRadius, c.gate);
        EXPECT_EQ(l.rl.regions[0].growRadius, c.want) << c.name;
    }
    // A bad index writes nothing; a huge radius ends as soon as nothing more is in reach.
    Labeller l(4, 4, 10);
    PutLabels(l, {"1...", "....", "....", "...."});
    l.rl.count = 1;
    SetRegion(l, 1, 1, 0, 0, 0, 0);
    const int32_t p[2] = {0, 0};
    // Index 1 equals the count, one past the last region in use, and -1 lies below the table.
    QTZDGetMaxRegionGrowRadius(&l.rl, 1, p, 1, 3, 1);
    QTZDGetMaxRegionGrowRadius(&l.rl, -1, p, 1, 3, 1);
    EXPECT_EQ(l.rl.regions[1].growRadius, 0);
    QTZDGetMaxRegionGrowRadius(&l.rl, 0, p, 1, INT32_MAX, 1);
    // One more than the largest radius does not fit in 32 bits, so the result stays at INT32_MAX
    // instead of wrapping to a negative number.
    EXPECT_EQ(l.rl.regions[0].growRadius, INT32_MAX);
}

TEST(RegionMeasures, CentroidAndSimilarity) {
    Labeller l(8, 6, 10);
    // Region 1: x 2..4 of row 1 and x 4 of rows 2, 3; region 2 inside its box.
    PutLabels(l, {"........", "..111...", "...21...", "....1...", "........", "......2."});
    l.rl.count = 3;
    SetRegion(l, 1, 5, 2, 1, 4, 3);
    SetRegion(l, 2, 2, 3, 2, 6, 5);
    SetRegion(l, 3, 4, 0, 4, 3, 5);  // box without its pixels
    // Set beforehand, so that the check below shows the flag being cleared for a region whose box
    // holds none of its pixels.
    l.rl.regions[2].centroidValid = 1;
    QTZDRegionCentroid(&l.rl, 0);
    EXPECT_EQ(l.rl.regions[0].centroidValid, 1);
    // The x values 2, 3, 4, 4, 4 add up to 17 and the y values 1, 1, 1, 2, 3 to 8. Integer
    // division drops the rest, which puts the centroid at (3, 1).
    EXPECT_EQ(l.rl.regions[0].centroidX, 17 / 5);
    EXPECT_EQ(l.rl.regions[0].centroidY, 8 / 5);
    QTZDRegionCentroid(&l.rl, 1);
    EXPECT_EQ(l.rl.regions[1].centroidX, (3 + 6) / 2);
    EXPECT_EQ(l.rl.regions[1].centroidY, (2 + 5) / 2);
    QTZDRegionCentroid(&l.rl, 2);
    EXPECT_EQ(l.rl.regions[2].centroidValid, 0);

    // Similarity reads stored centroids: areas under 40 apart, centroids under 20.
    struct Case {
        int32_t areaA, areaB, ax, ay, bx, by, want;
    };
    // Both limits are exclusive: areas 39 apart pass and 40 apart fail, a distance of 19 passes
    // and 20 fails. Each axis is tested by itself, since 19 on both axes still passes although the
    // straight distance is nearly 27. The swapped third case shows that the sign of the
    // differences does not matter.
    const Case cases[] = {{100, 139, 10, 10, 29, 29, 1}, {100, 140, 10, 10, 29, 29, 0},
                          {139, 100, 29, 29, 10, 10, 1}, {100, 139, 10, 10, 30, 10, 0},
                          {100, 100, 10, 10, 10, -10, 0}, {100, 61, -5, 0, 14, -19, 1}};
    for (const Case& c : cases) {
        Labeller a(4, 4, 4), b(4, 4, 4);
        a.rl.count = b.rl.count = 1;
        SetRegion(a, 1, c.areaA, 0, 0, 0, 0);
        SetRegion(b, 1, c.areaB, 0, 0, 0, 0);
        a.rl.regions[0].centroidValid = b.rl.regions[0].centroidValid = 1;
        a.rl.regions[0].centroidX = c.ax, a.rl.regions[0].centroidY = c.ay;
        b.rl.regions[0].centroidX = c.bx, b.rl.regions[0].centroidY = c.by;
        int32_t flag = -1;
        // The return value says whether the comparison could be made, and the flag carries the
        // answer.
        EXPECT_EQ(QTZDIsRegionSimilar(&a.rl, 0, &b.rl, 0, &flag), 0);
        EXPECT_EQ(flag, c.want) << c.areaA << " " << c.areaB << " " << c.bx << " " << c.by;
    }
    // Centroids not yet computed are computed first; a region without pixels is never
    // similar; bad indices answer 2.
    int32_t flag = -1;
    EXPECT_EQ(QTZDIsRegionSimilar(&l.rl, 0, &l.rl, 1, &flag), 0);
    EXPECT_EQ(flag, 1);  // areas 5 and 2, centroids (3, 1) and (4, 3)
    // With equal areas, only the missing centroid is left to make the regions differ.
    l.rl.regions[2].area = 5;
    EXPECT_EQ(QTZDIsRegionSimilar(&l.rl, 0, &l.rl, 2, &flag), 0);
    EXPECT_EQ(flag, 0);
    // Reset here, so that the last check can show that refused calls leave the flag alone.
    flag = -1;
    EXPECT_EQ(QTZDIsRegionSimilar(&l.rl, 0, &l.rl, 3, &flag), 2);
    EXPECT_EQ(QTZDIsRegionSimilar(&l.rl, -1, &l.rl, 0, &flag), 2);
    EXPECT_EQ(QTZDIsRegionSimilar(&l.rl, 0, &l.rl, 0, nullptr), 2);
    EXPECT_EQ(flag, -1);
}

TEST(RegionMeasures, MaxArea) {
    Labeller l(4, 4, 5);
    EXPECT_EQ(QTZDGetMaxRegionArea(l.rl), 0);
    l.rl.count = 3;
    SetRegion(l, 1, 7, 0, 0, 0, 0);
    SetRegion(l, 2, 30, 0, 0, 0, 0);
    SetRegion(l, 3, 9, 0, 0, 0, 0);
    SetRegion(l, 4, 99, 0, 0, 0, 0);  // beyond count
    l.rl.regions[1].index = -1;      // deleted entries count
    EXPECT_EQ(QTZDGetMaxRegionArea(l.rl), 30);
    // A count of -1 is what a failed labelling leaves behind, and it must read as an empty table.
    l.rl.count = -1;
    EXPECT_EQ(QTZDGetMaxRegionArea(l.rl), 0);
}

// The input labels only say which pixels are set, so touching pixels join even when their numbers
// differ. Results are numbered from 1 in the order in which rows are scanned.
struct SelfCase {
    const char* name;
    std::vector<std::string> rows;
    int32_t connectivity, maxCount;
    std::vector<std::string> want;  // the relabelled map
    int32_t count;
};

TEST(RegionSelfLabelling, Cases) {
    // In the U the two arms open labels 1 and 2, and the bottom row then merges them into the
    // lower one. When the table is full, the pixel at x 4 of the first row is set to 0 and stays
    // 0, although the row below would have connected it. The merge does not bring it back.
    const std::vector<SelfCase> cases = {
        {"two blobs in row order", {"..77", "3...", "3..9"}, 8, 10, {"..11", "2...", "2..3"}, 3},
        {"two blobs, left first", {"5..5", "5..5"}, 8, 10, {"1..2", "1..2"}, 2},
        {"U, 4", {"1...2", "1...2", "33333"}, 4, 10, {"1...1", "1...1", "11111"}, 1},
        {"diagonal, 8", {"1..", ".1.", "..1"}, 8, 10, {"1..", ".1.", "..1"}, 1},
        {"diagonal, 4 (any other number)", {"1..", ".1.", "..1"}, 0, 10, {"1..", ".2.", "..3"}, 3},
        {"anti-diagonal, 8", {"..1", ".1.", "1.."}, 8, 10, {"..1", ".1.", "1.."}, 1},
        // Full table: a pixel that would open a third region becomes 0.
        {"full table", {"1.1.1", "....."}, 8, 2, {"1.2..", "....."}, 2},
        {"full table, then joined", {"1.1.1", "11111"}, 8, 2, {"1.1..", "11111"}, 1},
    };
    for (const SelfCase& c : cases) {
        const int32_t w = int32_t(c.rows[0].size()), h = int32_t(c.rows.size());
        Labeller l(w, h, c.maxCount);
        PutLabels(l, c.rows);
        // Stale flags in every slot, so that the check at the end shows the relabelling clearing
        // them for the regions it builds.
        for (int32_t i = 0; i < c.maxCount; ++i) l.rl.regions[i].centroidValid = 1;
        ASSERT_EQ(QTZDTRegionLabel_RegionLabel_Self(nullptr, &l.rl, c.connectivity), c.count) << c.name;
        EXPECT_EQ(l.rl.count, c.count);
        std::vector<Component> comps;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const char ch = c.want[y][x];
                EXPECT_EQ(l.at(x, y), ch == '.' ? 0 : ch - '0') << c.name << " at " << x << "," << y;
            }
        // The reference is flooded from the expected map rather than the input, because a full
        // table drops pixels that a flood of the input would still count.
        auto ref = FloodLabels(w, h, c.connectivity == 8,
                               [&](int32_t x, int32_t y) { return c.want[y][x] != '.'; }, &comps);
        ExpectSameRegions(l.rl, ref, comps, c.name);
        for (int32_t i = 0; i < c.count; ++i) EXPECT_EQ(l.rl.regions[i].centroidValid, 0) << c.name;
    }
}

TEST(RegionCopy, ClipsEveryEdgeAndRefuses) {
    // Region 1 is a ring of eight pixels around the single pixel of region 2. A copy of region 1
    // must leave that hole empty, which the areas below depend on.
    Labeller src(10, 10, 10);
    PutLabels(src, {"..........", ".111......", ".121......", ".111......", "..........",
                    "..........", "..........", "..........", "..........", ".........."});
    src.rl.count = 2;
    SetRegion(src, 1, 8, 1, 1, 3, 3);
    SetRegion(src, 2, 1, 2, 2, 2, 2);
    src.rl.regions[0].gateValue = 5;
    struct Case {
        int32_t dx, dy, result, area, left, top, right, bottom;
    };
    // Moved by (-2, -2), only source columns and rows 2 to 3 land inside. Of those four pixels (2,
    // 2) belongs to region 2, so three are copied and the box is clipped to 0..1. Offsets that
    // push the whole box outside answer 2, and the extreme offsets must do the same without
    // wrapping around.
    const Case cases[] = {
        {0, 0, 0, 8, 1, 1, 3, 3},    {-2, -2, 0, 3, 0, 0, 1, 1},  {3, 3, 0, 3, 4, 4, 5, 5},
        {-2, 3, 0, 3, 0, 4, 1, 5},   {2, -3, 0, 3, 3, 0, 5, 0},   {-4, 0, 2, 0, 0, 0, 0, 0},
        {5, 0, 2, 0, 0, 0, 0, 0},    {0, 5, 2, 0, 0, 0, 0, 0},    {0, -4, 2, 0, 0, 0, 0, 0},
        {INT32_MAX, 0, 2, 0, 0, 0, 0, 0}, {INT32_MIN, INT32_MIN, 2, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Labeller dst(6, 6, 4);
        std::fill(dst.rl.labelMap, dst.rl.labelMap + 36, uint16_t(0));
        dst.rl.count = 1;
        SetRegion(dst, 1, 1, 0, 0, 0, 0);
        ASSERT_EQ(QTZDCopyRegion(&dst.rl, &src.rl, 0, c.dx, c.dy), c.result) << c.dx << "," << c.dy;
        // A refusal must come before any change: the count and each pixel are as they were.
        if (c.result != 0) {
            EXPECT_EQ(dst.rl.count, 1);
            for (int32_t i = 0; i < 36; ++i) EXPECT_EQ(dst.rl.labelMap[i], 0);
            continue;
        }
        ASSERT_EQ(dst.rl.count, 2);
        const TRegion& r = dst.region(2);
        // The copy takes the next free slot, so its index and its label are those of the
        // destination, while the gate value comes from the source.
        EXPECT_EQ(r.index, 1);
        ExpectBox(r, c.area, c.left, c.top, c.right, c.bottom,
                  "moved by " + std::to_string(c.dx) + "," + std::to_string(c.dy));
        EXPECT_EQ(r.gateValue, 5);
        int32_t pixels = 0;
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 6; ++x) {
                // Traces each destination pixel back to its source. The extreme offsets were
                // refused and left the loop above, so this subtraction cannot overflow.
                const int32_t sx = x - c.dx, sy = y - c.dy;
                const bool want = sx >= 0 && sy >= 0 && sx < 10 && sy < 10 && src.at(sx, sy) == 1;
                EXPECT_EQ(dst.at(x, y), want ? 2 : 0) << x << "," << y;
                pixels += want;
            }
        EXPECT_EQ(pixels, c.area);
    }
    // Room for two regions: two copies fill the table and the third answers 9 without raising the
    // count. Bad indices and a null source answer 2 instead.
    Labeller dst(6, 6, 2);
    dst.rl.count = 0;
    EXPECT_EQ(QTZDCopyRegion(&dst.rl, &src.rl, 2, 0, 0), 2);
    EXPECT_EQ(QTZDCopyRegion(&dst.rl, &src.rl, -1, 0, 0), 2);
    EXPECT_EQ(QTZDCopyRegion(&dst.rl, nullptr, 0, 0, 0), 2);
    EXPECT_EQ(QTZDCopyRegion(&dst.rl, &src.rl, 1, 0, 0), 0);
    EXPECT_EQ(QTZDCopyRegion(&dst.rl, &src.rl, 0, 0, 0), 0);
    EXPECT_EQ(QTZDCopyRegion(&dst.rl, &src.rl, 0, 1, 1), 9);
    EXPECT_EQ(dst.rl.count, 2);
}

}  // namespace
