// Cleaning and filling of one block offset grid: the measured side columns lose their
// outliers and are fitted by straight lines, the top row is checked against them, and every
// node is filled from those lines.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/engine.h"

namespace {

struct Line {
    double slope = 0, intercept = 0;
};

// Halves go away from zero, so that negative offsets are not pulled toward zero.
inline int32_t Round(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;  // NaN too: only from hostile grids
    if (!(v < 2147483647.0)) return INT32_MAX;
    return int32_t(std::lround(v));
}

class Grid {
public:
    Grid(int32_t* g, int32_t cols) : g_(g), cols_(cols) {}
    int32_t& at(int32_t c, int32_t r) { return g_[size_t(r) * size_t(cols_) + size_t(c)]; }

private:
    int32_t* g_;
    int32_t cols_;
};

// Outlier cleaning of a side column and its line (rows s + 1 to n).
Line CleanSideColumn(Grid& g, int32_t col, int32_t n, int32_t nr, bool leftColumn) {
    Line line;
    if (n < 1) return line;
    std::vector<int64_t> x(size_t(n) + 2, 0);
    for (int32_t r = 1; r <= n; ++r) x[size_t(r)] = g.at(col, r);
    const std::vector<int64_t> before = x;
    int64_t s = 0, d = 0;
    for (int32_t r = 1; r <= n; ++r) s += x[size_t(r)];
    for (int32_t r = 1; r <= n; ++r) d += std::llabs(int64_t(n) * x[size_t(r)] - s);
    if (nr > 3) d = 3 * d / (2 * int64_t(n));
    std::vector<char> outlier(size_t(n) + 2, 0);
    for (int32_t r = 1; r <= n; ++r) outlier[size_t(r)] = std::llabs(int64_t(n) * x[size_t(r)] - s) > d;

    for (int32_t r = 2; r <= n - 1; ++r) {
        bool clean = outlier[size_t(r)];
        if (nr == 8) clean = clean || (leftColumn ? x[size_t(r)] != 0 : std::llabs(x[size_t(r)]) > 7);
        if (clean) x[size_t(r)] = (x[size_t(r - 1)] + x[size_t(r + 1)] + 1) >> 1;
    }
    if (outlier[1] && n >= 2) x[1] = x[2];
    if (outlier[size_t(n)] && n >= 2) x[size_t(n)] = x[size_t(n - 1)];
    for (int32_t r = 1; r <= n; ++r) g.at(col, r) = int32_t(x[size_t(r)]);

    int32_t start = 1;
    if (nr == 8 && n >= 2 && before[2] > 7) {
        for (int32_t r = 3; r <= 5 && r <= n; ++r)
            if (before[size_t(r)] <= 7) {
                start = r - 1;
                break;
            }
    }
    const int64_t k = n - start;
    if (k <= 0) {
        // A single measured row has no line below the top row: it stands for itself, or
        // the fills would replace the measurement by zero.
        if (n == 1) line.intercept = double(x[1]);
        return line;
    }
    int64_t sx = 0;
    for (int32_t r = start + 1; r <= n; ++r) sx += x[size_t(r)];
    const int64_t q = int64_t(n) * (n - 1) / 2;
    int64_t num = 0, den = 0;
    for (int32_t r = start + 1; r <= n; ++r) {
        const int64_t c = k * (r - 1) - q;
        num += c * (k * x[size_t(r)] - sx);
        den += c * c;
    }
    line.slope = den > 0 ? double(num) / double(den) : 0.0;
    line.intercept = (double(sx) - double(q) * line.slope) / double(k);
    return line;
}

Line FitTopRow(Grid& g, int32_t m) {
    Line line;
    if (m <= 0) return line;
    int64_t sx = 0;
    for (int32_t c = 1; c <= m; ++c) sx += g.at(c, 1);
    const int64_t q = int64_t(m) * (m - 1) / 2;
    int64_t num = 0, den = 0;
    for (int32_t c = 1; c <= m; ++c) {
        const int64_t w = int64_t(m) * (c - 1) - q;
        num += w * (int64_t(m) * g.at(c, 1) - sx);
        den += w * w;
    }
    line.slope = den > 0 ? double(num) / double(den) : 0.0;
    line.intercept = (double(sx) - double(q) * line.slope) / double(m);
    return line;
}

void CopyEndColumns(Grid& g, int32_t nc, int32_t r) {
    g.at(0, r) = g.at(1, r);
    g.at(nc - 2, r) = g.at(nc - 1, r) = g.at(nc - 3, r);
}

}  // namespace

extern "C" void OffsetGridLineFit(int32_t* grid, int32_t gridCols, int32_t gridRows, int32_t axis,
                                  int32_t threshold) {
    if (!grid || gridCols < 3 || gridRows < 3) return;
    const int32_t nc = gridCols, nr = gridRows, n = nr - 3, m = nc - 3;
    Grid g(grid, nc);

    const Line left = CleanSideColumn(g, 1, n, nr, true);
    const Line right = m >= 1 ? CleanSideColumn(g, m, n, nr, false) : Line{};
    const Line top = FitTopRow(g, m);

    bool agree = false;
    if (nc >= 5) {
        const int32_t h = nc / 2;
        int64_t sum = 0;
        for (int32_t c = h - 1; c <= h + 1; ++c) {
            const double e = (left.intercept * (nc - 3 - c) + right.intercept * (c - 1)) / (nc - 4);
            const double d = std::fabs(e - g.at(c, 1));
            sum += d < 1e12 ? int64_t(d) : int64_t(1e12);
        }
        agree = sum <= threshold;
    }

    if (axis != 0 || agree) {
        if (nc >= 5) {
            for (int32_t r = 1; r <= n; ++r) {
                const double a = left.slope * (r - 1) + left.intercept;
                const double b = right.slope * (r - 1) + right.intercept;
                for (int32_t c = 1; c <= nc - 3; ++c) g.at(c, r) = Round((a * (nc - 3 - c) + b * (c - 1)) / (nc - 4));
                CopyEndColumns(g, nc, r);
            }
        }
    } else if (nc >= 4) {
        for (int32_t c = 1; c <= m; ++c) {
            const double l = top.slope * (c - 1) + top.intercept;
            const double measured = g.at(c, 1);
            const double t = std::fabs(l - measured) < 6 ? measured : l;
            // With one measured column there is nothing to interpolate between.
            const double sc =
                nc <= 4 ? left.slope : (left.slope * (nc - 3 - c) + right.slope * (c - 1)) / (nc - 4);
            for (int32_t r = 1; r <= n; ++r) g.at(c, r) = Round(t + sc * (r - 1));
        }
        for (int32_t r = 1; r <= n; ++r) CopyEndColumns(g, nc, r);
    }
    // Small grids: the columns beside the measured ones take their neighbours' values, or
    // the warp would pull toward zero offset between the nodes.
    if (nc <= 4 || nr <= 3)
        for (int32_t r = 1; r <= (n > 1 ? n : 1); ++r) CopyEndColumns(g, nc, r);

    for (int32_t c = 0; c < nc; ++c) {
        g.at(c, 0) = g.at(c, 1);
        g.at(c, nr - 1) = g.at(c, nr - 3);
        g.at(c, nr - 2) = g.at(c, nr - 3);
    }
}
