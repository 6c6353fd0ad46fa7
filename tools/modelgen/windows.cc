/*
 * Turns a grey picture into lookup planes and reads features of 20 x 20 windows from them.
 * MakePlanes runs once per picture, then MakeWindow ties a position to those planes and works out
 * its contrast scales, and PointValue, RectValue and WindowPixels read through that reference. A
 * WindowRef holds a pointer to its Planes, so the planes must outlive it and stay where they are.
 * The two neighbour functions need no picture: they list small variations of a feature that still
 * fit the window, for a search to try.
 */
#include "windows.h"

#include <algorithm>
#include <cstring>

#include "facedetect/integral.h"

namespace modelgen {

Planes MakePlanes(const Grey& g) {
    Planes p;
    const int w = g.width, h = g.height;
    p.width = w;
    p.height = h;
    p.grey = g.pixels;
    // The sums have an extra row and column of zeros at the top and left, so a box touching the
    // picture's edge needs no special case.
    const size_t W = size_t(w) + 1;
    p.sum.assign(W * (size_t(h) + 1), 0);
    p.sq.assign(W * (size_t(h) + 1), 0);
    for (int y = 0; y < h; ++y) {
        // Totals of the current row; adding the sum above gives the whole rectangle. The squares
        // may wrap in a large picture, but unsigned differences still come out right for a box
        // whose own total fits 32 bits.
        uint32_t a = 0, b = 0;
        for (int x = 0; x < w; ++x) {
            const uint32_t v = g.at(x, y);
            a += v;
            b += v * v;
            p.sum[(size_t(y) + 1) * W + size_t(x) + 1] = a + p.sum[size_t(y) * W + size_t(x) + 1];
            p.sq[(size_t(y) + 1) * W + size_t(x) + 1] = b + p.sq[size_t(y) * W + size_t(x) + 1];
        }
    }
    // Level L holds the mean, rounded down, of the square of side 1 << L whose top left corner is
    // at that pixel. At level 3 the sum is at most 64 * 255 = 16320, and 16320 >> 6 = 255 still
    // fits a byte. Corners whose square would leave the picture stay 0.
    for (int L = 0; L < 4; ++L) {
        const int side = 1 << L;
        p.granule[L].assign(size_t(w) * h, 0);
        for (int y = 0; y + side <= h; ++y)
            for (int x = 0; x + side <= w; ++x) {
                const uint32_t s = p.sum[size_t(y + side) * W + size_t(x + side)] - p.sum[size_t(y) * W + size_t(x + side)] -
                                   p.sum[size_t(y + side) * W + size_t(x)] + p.sum[size_t(y) * W + size_t(x)];
                p.granule[L][size_t(y) * w + x] = uint8_t(s >> (2 * L));
            }
    }
    return p;
}

WindowRef MakeWindow(const Planes& p, int x, int y) {
    WindowRef r;
    r.planes = &p;
    r.x = x;
    r.y = y;
    // The inner 18 x 18 pixels, as MakeSample and the runtimes take them.
    const size_t W = size_t(p.width) + 1;
    auto box = [&](const std::vector<uint32_t>& s) {
        return s[size_t(y + 19) * W + size_t(x + 19)] - s[size_t(y + 1) * W + size_t(x + 19)] -
               s[size_t(y + 19) * W + size_t(x + 1)] + s[size_t(y + 1) * W + size_t(x + 1)];
    };
    const uint32_t sum = box(p.sum), sq = box(p.sq);
    // This is 324 squared times the variance of the 324 pixels. It needs 64 bits, as 324 * sq can
    // reach about 6.8 billion.
    const int64_t D = 324 * int64_t(sq) - int64_t(sum) * sum;
    uint32_t root = 0;
    if (D > 0) root = D < (int64_t(1) << 31) ? uint32_t(tzfd::zqISqrtTable(int32_t(D))) : tzfd::zqISqrt64(uint64_t(D));
    // Both fields hold 2^28 / root, signed and unsigned: a root of 41310 gives 6498. A flat window
    // has D = 0 and gets 0, which also avoids dividing by zero.
    r.invDev = D > 0 && root ? int32_t((1u << 28) / root) : 0;
    r.invStd = D > 0 && root ? 0x10000000u / root : 0;
    return r;
}

// The first half of the points is added and the second subtracted, so their order matters within
// the array. The result is raw, not yet scaled by the window's contrast, and nothing here checks
// bounds.
int32_t PointValue(const PointFeature& f, const WindowRef& w) {
    const Planes& p = *w.planes;
    int32_t v = 0;
    const int half = f.count / 2;
    for (int i = 0; i < f.count; ++i) {
        const GranulePoint& g = f.p[i];
        const int32_t a = p.granule[g.level][size_t(w.y + g.y) * p.width + size_t(w.x + g.x)];
        v += i < half ? a : -a;
    }
    return v;
}

int32_t RectValue(const RectFeature& f, const WindowRef& w) {
    const Planes& p = *w.planes;
    const size_t W = size_t(p.width) + 1;
    auto rect = [&](const HaarRect& r) {
        const size_t x0 = size_t(w.x + r.x), y0 = size_t(w.y + r.y), x1 = x0 + size_t(r.w), y1 = y0 + size_t(r.h);
        return int32_t(p.sum[y1 * W + x1] - p.sum[y0 * W + x1] - p.sum[y1 * W + x0] + p.sum[y0 * W + x0]);
    };
    // f.d is read for kind 4 alone; other kinds may leave it unset.
    return RectKindValue(f.kind, rect(f.a), rect(f.b), f.kind == 4 ? rect(f.d) : 0);
}

std::vector<PointFeature> PointNeighbours(const PointFeature& f, std::mt19937_64& rng) {
    std::vector<PointFeature> out;
    auto inside = [](const GranulePoint& p) {
        // The level is tested first, so the shifts never see a negative count.
        return p.level >= 0 && p.level <= 3 && p.x >= 0 && p.y >= 0 && p.x + (1 << p.level) <= 20 &&
               p.y + (1 << p.level) <= 20;
    };
    static const int kMoves[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int i = 0; i < f.count; ++i)
        for (const auto& m : kMoves) {
            // One step of one point at a time; a level step keeps the top left corner and doubles
            // or halves the side.
            PointFeature g = f;
            g.p[i].x += m[0];
            g.p[i].y += m[1];
            g.p[i].level += m[2];
            if (inside(g.p[i])) out.push_back(g);
        }
    auto randomPoint = [&]() {
        const int L = int(rng() % 4);
        // The largest corner that fits: at level 3 it is 12, and 12 + 8 = 20.
        const int span = 20 - (1 << L);
        return GranulePoint{int(rng() % uint64_t(span + 1)), int(rng() % uint64_t(span + 1)), L};
    };
    if (f.count <= 6)
        for (int k = 0; k < 4; ++k) {
            // The added points go to the end of each half.
            PointFeature g;
            // One point is added to each half, keeping them equal: p0 p1 | p2 p3 becomes p0 p1 new
            // | p2 p3 new.
            g.count = f.count + 2;
            const int h = f.count / 2;
            for (int i = 0; i < h; ++i) g.p[i] = f.p[i];
            g.p[h] = randomPoint();
            for (int i = 0; i < h; ++i) g.p[h + 1 + i] = f.p[h + i];
            g.p[g.count - 1] = randomPoint();
            out.push_back(g);
        }
    // Drops one point from each half, in every pairing, so 6 points give 3 * 3 = 9 smaller
    // features. Starting at 4 leaves at least one point on each side.
    if (f.count >= 4)
        for (int a = 0; a < f.count / 2; ++a)
            for (int b = f.count / 2; b < f.count; ++b) {
                PointFeature g;
                g.count = 0;
                // Copying in order keeps the added points ahead of the subtracted ones.
                for (int i = 0; i < f.count; ++i)
                    if (i != a && i != b) g.p[g.count++] = f.p[i];
                out.push_back(g);
            }
    return out;
}

std::vector<RectFeature> RectNeighbours(const RectFeature& f, std::mt19937_64&) {
    // A rectangle feature by its parameters: corner, the cell count along its split axis
    // (2 for kind 1, else 3), the cell's size along that axis, its size across, and which
    // cell is the subtracted one.
    struct Shape {
        int kind, x, y, cell, across, third;
    };
    const bool vertical = f.kind == 1 || f.kind == 3 || f.kind == 8;  // split along y
    const int cells = f.kind == 1 ? 2 : 3;
    // The subtracted cell's index comes from its offset: with a.y = 2, b.y = 8 and b.h = 3 it is
    // 2, the last of three. The max guards against a zero cell size.
    Shape s{f.kind, f.a.x, f.a.y, vertical ? f.b.h : f.b.w, vertical ? f.a.w : f.a.h,
            vertical ? (f.b.y - f.a.y) / std::max(1, f.b.h) : (f.b.x - f.a.x) / std::max(1, f.b.w)};
    auto build = [&](const Shape& t, RectFeature* g) {
        const int along = t.cell * cells;
        const int w = vertical ? t.across : along, h = vertical ? along : t.across;
        // Changing the cell size stretches the whole feature: three cells of 6 span 18, but three
        // of 7 span 21 and are refused.
        if (t.cell < 1 || t.across < 1 || t.x < 0 || t.y < 0 || t.x + w > 20 || t.y + h > 20) return false;
        g->kind = t.kind;
        g->a = {t.x, t.y, w, h};
        g->b = vertical ? HaarRect{t.x, t.y + t.third * t.cell, w, t.cell} : HaarRect{t.x + t.third * t.cell, t.y, t.cell, h};
        return true;
    };
    std::vector<RectFeature> out;
    const int moves[8][4] = {{1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 0, 0},
                             {0, 0, 1, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}, {0, 0, 0, -1}};
    for (const auto& m : moves) {
        Shape t = s;
        t.x += m[0];
        t.y += m[1];
        t.cell += m[2];
        t.across += m[3];
        RectFeature g;
        if (build(t, &g)) out.push_back(g);
    }
    if (f.kind == 7 || f.kind == 8) {
        Shape t = s;
        // Moves the subtracted cell to the opposite end, 0 to 2 or 2 to 0, a change the single
        // steps above cannot make.
        t.third = 2 - t.third;
        RectFeature g;
        if (build(t, &g)) out.push_back(g);
    }
    return out;
}

Grey WindowPixels(const WindowRef& w) {
    Grey g;
    g.width = g.height = 20;
    g.pixels.resize(400);
    const Planes& p = *w.planes;
    // Rows are copied one by one because the picture's rows are p.width apart, while the result's
    // are 20.
    for (int j = 0; j < 20; ++j)
        std::memcpy(&g.pixels[size_t(j) * 20], &p.grey[size_t(w.y + j) * p.width + size_t(w.x)], 20);
    return g;
}

}  // namespace modelgen
