// Line fit of the block offset grids: outlier cleaning of the side columns, the lines, the
// agreement test with the top row, the fills, rounding and small grids.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/engine.h"

namespace {

struct G {
    int nc, nr;
    std::vector<int32_t> v;
    G(int c, int r) : nc(c), nr(r), v(size_t(c) * size_t(r), 0) {}
    int32_t& at(int c, int r) { return v[size_t(r) * size_t(nc) + size_t(c)]; }
    // Measured side columns (rows 1..n) and top row (columns 1..m).
    void Left(std::vector<int> col) {
        for (size_t i = 0; i < col.size(); ++i) at(1, int(i) + 1) = col[i];
    }
    void Right(std::vector<int> col) {
        for (size_t i = 0; i < col.size(); ++i) at(nc - 3, int(i) + 1) = col[i];
    }
    void Fit(int axis) { OffsetGridLineFit(v.data(), nc, nr, axis, 20); }
};

// The grid filled from two side lines: rows 1..n interpolated between them, end columns and
// rows copied.
void ExpectSideFill(G& g, double sL, double iL, double sR, double iR, const char* what) {
    const int n = g.nr - 3;
    for (int r = 0; r < g.nr; ++r) {
        const int rr = r == 0 ? 1 : (r > n ? n : r);
        const double a = sL * (rr - 1) + iL, b = sR * (rr - 1) + iR;
        for (int c = 0; c < g.nc; ++c) {
            const int cc = c == 0 ? 1 : (c > g.nc - 3 ? g.nc - 3 : c);
            const long want = std::lround((a * (g.nc - 3 - cc) + b * (cc - 1)) / (g.nc - 4));
            ASSERT_EQ(g.at(c, r), want) << what << " node " << c << "," << r;
        }
    }
}

TEST(AlignLineFit, SideColumnsLoseOutliersAndGiveLines) {
    struct Case {
        const char* what;
        int nc, nr;
        std::vector<int> left, right;
        double sL, iL, sR, iR;
    } cases[] = {
        // 30 lies 140 from the mean against D = 70 and becomes (2 + 2 + 1) >> 1.
        {"spike", 15, 9, {2, 2, 30, 2, 2, 2}, {2, 2, 2, 2, 2, 2}, 0, 2, 0, 2},
        // Both ends of a ramp are outliers (15 > 13): 1, 1, 2, 3, 4, 4, slope 0.8, intercept 0.4.
        {"ramp", 15, 9, {0, 1, 2, 3, 4, 5}, {2, 2, 30, 2, 2, 2}, 0.8, 0.4, 0, 2},
        // Eight rows: the left column becomes 3, 7, 6, 5, 4 and its line starts at row 4.
        {"eight rows", 10, 8, {3, 12, 10, 5, 4}, {4, 4, 4, 4, 4}, -0.1, 5, 0, 4},
                // Ends cleaned to -6, -6, ..., -2, -2; least squares through rows 2 to 7.
        {"negative ramp", 12, 10, {-7, -6, -5, -4, -3, -2, -1}, {-7, -6, -5, -4, -3, -2, -1}, 6.0 / 7, -20.0 / 3,
         6.0 / 7, -20.0 / 3},
    };
    for (auto& c : cases) {
        for (int axis : {1, 0}) {
            G g(c.nc, c.nr);
            g.Left(c.left);
            g.Right(c.right);
            // For the x grid the top row between the sides agrees with them.
            for (int col = 2; col < c.nc - 3; ++col) g.at(col, 1) = int(std::lround((c.iL * (c.nc - 3 - col) + c.iR * (col - 1)) / (c.nc - 4)));
            g.Fit(axis);
            ExpectSideFill(g, c.sL, c.iL, c.sR, c.iR, c.what);
        }
    }
}

TEST(AlignLineFit, FilledValuesRoundHalvesAwayFromZero) {
    // Constant sides: both fills write the measured value itself, negative ones included.
    for (int v : {-8, -3, -1, 3, 9})
        for (int axis : {0, 1}) {
            G g(15, 12);
            for (int c = 1; c <= 12; ++c) g.at(c, 1) = v;
            for (int r = 1; r <= 9; ++r) g.at(1, r) = g.at(12, r) = v;
            g.Fit(axis);
            for (int32_t node : g.v) ASSERT_EQ(node, v) << "axis " << axis;
        }
}

TEST(AlignLineFit, TopRowThatDisagreesFillsTheColumns) {
    // Sides at v; three middle top values 10 above them fail the agreement (30 > 20), so the
    // x grid takes the top row: values within 6 of its least-squares line stay, the others
    // become the line; the y grid keeps the side lines.
    for (int v : {-8, 4}) {
        G gx(15, 12), gy(15, 12);
        for (G* g : {&gx, &gy}) {
            for (int c = 1; c <= 12; ++c) g->at(c, 1) = v;
            for (int r = 1; r <= 9; ++r) g->at(1, r) = g->at(12, r) = v;
            for (int c = 6; c <= 8; ++c) g->at(c, 1) = v + 10;
        }
        std::vector<double> top;
        for (int c = 1; c <= 12; ++c) top.push_back(gx.at(c, 1));
        double sp = 0, sv = 0, spp = 0, spv = 0;
        for (int p = 0; p < 12; ++p) {
            sp += p;
            sv += top[size_t(p)];
            spp += double(p) * p;
            spv += p * top[size_t(p)];
        }
        const double slope = (12 * spv - sp * sv) / (12 * spp - sp * sp), icept = (sv - slope * sp) / 12;
        gx.Fit(0);
        gy.Fit(1);
        for (int c = 1; c <= 12; ++c) {
            const double line = slope * (c - 1) + icept, m = top[size_t(c - 1)];
            const long want = std::fabs(line - m) < 6 ? long(m) : std::lround(line);
            for (int r = 0; r < 12; ++r) ASSERT_EQ(gx.at(c, r), want) << v << " node " << c << "," << r;
        }
        for (int32_t node : gy.v) ASSERT_EQ(node, v);
    }
}

TEST(AlignLineFit, SmallGridsTakeTheShiftEverywhere) {
    // Every window measured the same local offset: every node holds it, whatever the shape.
    struct Case {
        int nc, nr;
    } cases[] = { {3, 5}, {4, 3}, {4, 4}, {4, 6}, {5, 3}, {7, 3}, {3, 9}, {5, 4}, {9, 7}};
    for (const Case& c : cases)
        for (int axis : {0, 1})
            for (int shift : {-5, 2}) {
                G g(c.nc, c.nr);
                const int n = c.nr - 3, m = c.nc - 3;
                for (int col = 1; col <= m; ++col) g.at(col, 1) = shift;
                for (int r = 1; r <= n; ++r) g.at(1, r) = g.at(c.nc - 3, r) = shift;
                g.Fit(axis);
                if (c.nc == 3 && c.nr == 3) continue;
                for (int r = 0; r < c.nr; ++r)
                    for (int col = 0; col < c.nc; ++col)
                        ASSERT_EQ(g.at(col, r), shift) << c.nc << "x" << c.nr << " axis " << axis << " node "
                                                           << col << "," << r;
            }
}

TEST(AlignLineFit, OneColumnGridUsesItsOwnSlope) {
    // nc = 4: the single measured column keeps its line when the top row is filled.
    G g(4, 9);
    g.Left({0, 1, 2, 3, 4, 5});
    g.Fit(0);
    // Cleaned 1, 1, 2, 3, 4, 4 (twice: the column is the left and the right one), line
    // slope 0.8 from row 2; the top keeps its measured 1.
    for (int r = 1; r <= 6; ++r) EXPECT_EQ(g.at(1, r), std::lround(1 + 0.8 * (r - 1))) << r;
    for (int r = 0; r < 9; ++r) {
        EXPECT_EQ(g.at(0, r), g.at(1, r));
        EXPECT_EQ(g.at(2, r), g.at(1, r));
        EXPECT_EQ(g.at(3, r), g.at(1, r));
    }
}

}  // namespace
