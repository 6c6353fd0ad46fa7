// Corner finder and pyramidal flow: the response against a per-pixel model, the order and
// spacing of the corners taken, refusals, and tracking of known shifts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "engine/align/kit.h"
#include "engine/engine.h"
#include "support/wrap.h"
#include "tests/engine/align/frames.h"
#include "tests/engine/align/kit_models.h"

namespace {

using namespace tz_align_test;
using tz_scene::Grey;

// The response map of the model stages (derivatives, products, box sums, formula).
std::vector<int64_t> ResponseOf(const Grey& g) {
    // The model works on the whole picture at once. Each pixel has three products side by side, in
    // the order ix * ix, ix * iy, iy * iy, which the last loop relies on when it hands the box
    // sums to the formula. The response is kept in 64 bits, so a value too large for an int32 map
    // would show as a difference.
    const std::vector<int16_t> ix = SobelModel(g, true), iy = SobelModel(g, false);
    std::vector<int32_t> prod(ix.size() * 3);
    for (size_t i = 0; i < ix.size(); ++i) {
        prod[3 * i] = ix[i] * ix[i];
        prod[3 * i + 1] = ix[i] * iy[i];
        prod[3 * i + 2] = iy[i] * iy[i];
    }
    const std::vector<int32_t> s = BoxModel(prod, g.width, g.height);
    std::vector<int64_t> r(ix.size());
    for (size_t i = 0; i < r.size(); ++i) r[i] = ResponseModel(s[3 * i], s[3 * i + 1], s[3 * i + 2]);
    return r;
}

// Squares of cell pixels, lo in the top left one. With cell 10, pixel (12, 3) gives 1 + 0 = 1, an
// odd sum, and gets hi. Equal lo and hi make a flat picture whatever the cell.
Grey Checker(int w, int h, int cell, int lo, int hi) {
    Grey g;
    g.width = w;
    g.height = h;
    g.pixels.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) g.at(x, y) = uint8_t(((x / cell + y / cell) & 1) ? hi : lo);
    return g;
}

TEST(AlignCorners, ResponseMapMatchesTheModelInEveryStripeLayout) {
    std::mt19937_64 rng(21);
    // The heights start at 3, the least with an inner row, and sit one below, on and one above 12
    // and 20. The width 29 is no multiple of 4, so a loop that takes pixels in groups has some
    // left at the row's end.
    for (int h : {3, 4, 11, 12, 13, 19, 20, 21, 37}) {
        Grey g = RandomGrey(29, h, rng);
        if (h == 37) g = Checker(29, 37, 3, 0, 255);  // gradients at the extremes
        QTZDcmMat m = MatOver(g);
        // Filled with -1 so that cells the call leaves unwritten stand out from the model's.
        std::vector<int32_t> map(size_t(29) * h, -1);
        int32_t best = -1;
        ASSERT_EQ(tz_kit::CornerResponse(nullptr, m, map.data(), 29, &best), 0);
        const std::vector<int64_t> want = ResponseOf(g);
        for (size_t i = 0; i < map.size(); ++i) ASSERT_EQ(map[i], want[i]) << "h " << h << " at " << i;
        EXPECT_EQ(best, *std::max_element(want.begin(), want.end()));
    }
}

// With minDistance 0 the corners are the candidates in descending response; with a distance
// every pair keeps it and every stronger candidate left out has a corner too close.
TEST(AlignCorners, TakesTheStrongestAtTheirDistance) {
    std::mt19937_64 rng(4);
    std::vector<Grey> images = {RandomGrey(41, 33, rng), Checker(40, 30, 4, 40, 200)};
    {
        ShiftSource src(90, 70, 0, 1, 8);
        images.push_back(src.Frame(0, 0));
    }
    for (size_t n = 0; n < images.size(); ++n) {
        Grey& g = images[n];
        const std::vector<int64_t> r = ResponseOf(g);
        const int64_t best = *std::max_element(r.begin(), r.end());
        const float quality = 0.05f;
        // The threshold is computed in float and cut to a whole number: best 1000 at quality 0.05
        // gives 50, so a response of 50 is out and 51 is in.
        const int64_t level = int64_t(float(best) * quality);
        std::vector<int64_t> cand;
        for (int y = 1; y < g.height - 1; ++y)
            for (int x = 1; x < g.width - 1; ++x)
                if (r[size_t(y) * g.width + x] > level) cand.push_back(r[size_t(y) * g.width + x]);
        std::sort(cand.rbegin(), cand.rend());
        ASSERT_GE(cand.size(), 10u) << n;
        QTZDcmMat m = MatOver(g);
        // One place more than there are candidates, so that a corner too many would show in the
        // count.
        std::vector<QTZDcmPoint2D32f> pts(cand.size() + 1);
        int32_t count = int32_t(cand.size()) + 1;
        ASSERT_EQ(QTZDcmGoodFeaturesToTrack(nullptr, &m, pts.data(), &count, quality, 0), 0);
        ASSERT_EQ(size_t(count), cand.size()) << n;
        // Equal responses may come in either order, so corner i is compared by its response and
        // not by its position.
        for (int i = 0; i < count; ++i) {
            const int x = int(pts[i].x), y = int(pts[i].y);
            ASSERT_EQ(float(x), pts[i].x);
            ASSERT_EQ(r[size_t(y) * g.width + x], cand[size_t(i)]) << n << " corner " << i;
        }
        for (int md : {3, 7}) {
            count = 1000;
            std::vector<QTZDcmPoint2D32f> c(1000);
            ASSERT_EQ(QTZDcmGoodFeaturesToTrack(nullptr, &m, c.data(), &count, quality, md), 0);
            ASSERT_GT(count, 1);
            // Squared whole-pixel distance. Corners 3 and 4 pixels apart along the axes give 25:
            // far enough for a distance of 3 (9), too close for 7 (49).
            auto d2 = [](const QTZDcmPoint2D32f& p, int x, int y) {
                return (int(p.x) - x) * (int(p.x) - x) + (int(p.y) - y) * (int(p.y) - y);
            };
            for (int i = 0; i < count; ++i)
                for (int j = 0; j < i; ++j) ASSERT_GE(d2(c[i], int(c[j].x), int(c[j].y)), md * md);
            // Corners come in descending response, so the last is the weakest. Candidates at or
            // below it are skipped: if the list ended at its 1000 places, they could be missing
            // with no corner near them.
            const int64_t weakest = r[size_t(c[count - 1].y) * g.width + size_t(c[count - 1].x)];
            for (int y = 1; y < g.height - 1; ++y)
                for (int x = 1; x < g.width - 1; ++x) {
                    const int64_t v = r[size_t(y) * g.width + x];
                    if (v <= weakest || v <= level) continue;
                    bool taken = false, blocked = false;
                    for (int i = 0; i < count; ++i) {
                        taken |= int(c[i].x) == x && int(c[i].y) == y;
                        blocked |= d2(c[i], x, y) < md * md &&
                                   r[size_t(c[i].y) * g.width + size_t(c[i].x)] >= v;
                    }
                    ASSERT_TRUE(taken || blocked) << n << " md " << md << " at " << x << "," << y;
                }
        }
        // Taking fewer corners sorts less of the list, yet takes the same first ones, ties
        // included, at any distance.
        for (int md : {0, 2, 5}) {
            // One call has room for all candidates, the other for five. The comparison is by bytes
            // and by position, so equal responses must be taken in the same order in both.
            std::vector<QTZDcmPoint2D32f> all(cand.size()), few(5);
            int32_t nAll = int32_t(cand.size()), nFew = 5;
            ASSERT_EQ(QTZDcmGoodFeaturesToTrack(nullptr, &m, all.data(), &nAll, quality, md), 0);
            ASSERT_EQ(QTZDcmGoodFeaturesToTrack(nullptr, &m, few.data(), &nFew, quality, md), 0);
            ASSERT_EQ(nFew, 5);
            ASSERT_EQ(std::memcmp(all.data(), few.data(), 5 * sizeof(QTZDcmPoint2D32f)), 0) << n << " md " << md;
        }
        // The two strongest, strongest first.
        count = 2;
        ASSERT_EQ(QTZDcmGoodFeaturesToTrack(nullptr, &m, pts.data(), &count, quality, 0), 0);
        ASSERT_EQ(count, 2);
        EXPECT_EQ(r[size_t(pts[0].y) * g.width + size_t(pts[0].x)], cand[0]);
        EXPECT_EQ(r[size_t(pts[1].y) * g.width + size_t(pts[1].x)], cand[1]);
    }
}

TEST(AlignCorners, FlatSmallAndRefused) {
    // The cell is wider than the picture and both greys are 90, so there is no gradient. Finding
    // nothing is a success with count 0.
    Grey flat = Checker(30, 20, 100, 90, 90);
    QTZDcmMat m = MatOver(flat);
    QTZDcmPoint2D32f pts[4];
    int32_t count = 4;
    ASSERT_EQ(QTZDcmGoodFeaturesToTrack(nullptr, &m, pts, &count, 0.01f, 0), 0);
    EXPECT_EQ(count, 0);
    // A weak edge: Sxx stays within the floor, so no response anywhere.
    Grey weak = Checker(30, 20, 10, 100, 104);
    m = MatOver(weak);
    count = 4;
    ASSERT_EQ(QTZDcmGoodFeaturesToTrack(nullptr, &m, pts, &count, 0.01f, 0), 0);
    EXPECT_EQ(count, 0);
    std::mt19937_64 rng(2);
    // Below 3 x 3 there is no inner pixel. At 3 x 3 there is one, (1, 1), hence at most one corner
    // even at quality 0.
    for (int w = 1; w <= 3; ++w)
        for (int h = 1; h <= 3; ++h) {
            Grey g = RandomGrey(w, h, rng);
            m = MatOver(g);
            count = 4;
            ASSERT_EQ(QTZDcmGoodFeaturesToTrack(nullptr, &m, pts, &count, 0.0f, 0), 0);
            if (w < 3 || h < 3) {
                EXPECT_EQ(count, 0);
            }
            EXPECT_LE(count, 1);
        }
    Grey g = RandomGrey(20, 20, rng);
    m = MatOver(g);
    QTZDcmMat three;
    QTZDcmInitMatHeader(&three, 5, 5, 16, g.pixels.data(), 15);
    QTZDcmMat noData;
    QTZDcmInitMatHeader(&noData, 5, 5, 0, nullptr, 5);
    count = 3;
    EXPECT_EQ(QTZDcmGoodFeaturesToTrack(nullptr, nullptr, pts, &count, 0.01f, 0), QTZDCM_ERR_NULL);
    EXPECT_EQ(QTZDcmGoodFeaturesToTrack(nullptr, &three, pts, &count, 0.01f, 0), QTZDCM_ERR_CHANNELS);
    EXPECT_EQ(count, 0);  // cleared before the refusal
    count = 3;
    EXPECT_EQ(QTZDcmGoodFeaturesToTrack(nullptr, &m, nullptr, &count, 0.01f, 0), QTZDCM_ERR_NULL);
    EXPECT_EQ(QTZDcmGoodFeaturesToTrack(nullptr, &m, pts, nullptr, 0.01f, 0), QTZDCM_ERR_NULL);
    count = 0;
    EXPECT_EQ(QTZDcmGoodFeaturesToTrack(nullptr, &m, pts, &count, 0.01f, 0), QTZDCM_ERR_UNSUPPORTED);
    count = 3;
    EXPECT_EQ(QTZDcmGoodFeaturesToTrack(nullptr, &noData, pts, &count, 0.01f, 0), QTZDCM_ERR_NULL);
    // Memory: the response map (header, pixels), the stripe block, the filters, the
    // candidate list. Nothing is taken from a map that was never filled.
    struct Fail {
        // nth is the allocation that fails and rc the code it must give: the first two, for the
        // response map, come back as the null error, the later five as the memory error.
        int nth, rc;
    } fails[] = {{1, QTZDCM_ERR_NULL}, {2, QTZDCM_ERR_NULL}, {3, QTZDCM_ERR_MEMORY}, {4, QTZDCM_ERR_MEMORY},
                 {5, QTZDCM_ERR_MEMORY}, {6, QTZDCM_ERR_MEMORY}, {7, QTZDCM_ERR_MEMORY}};
    for (const Fail& f : fails) {
        tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, f.nth);
        count = 3;
        EXPECT_EQ(QTZDcmGoodFeaturesToTrack(nullptr, &m, pts, &count, 0.01f, 0), f.rc) << f.nth;
        EXPECT_EQ(count, 0) << f.nth;
    }
    count = 3;
    ASSERT_EQ(QTZDcmGoodFeaturesToTrack(nullptr, &m, pts, &count, 0.01f, 0), 0);
    EXPECT_EQ(count, 3);
}

struct Flow {
    std::vector<QTZDcmPoint2D32f> next;
    std::vector<uint8_t> status;
    std::vector<float> error;
    int rc;
};

// Runs the flow with lists filled beforehand: status 9 is neither found nor lost, error -1 lies
// below the errors asked for, and next starts at (-7, -7) or at the caller's guesses.
// LostPointsKeepTheirEntries relies on the -1. One number serves as both width and height of the
// window, and guesses must be as long as pts, since the point count comes from pts.
Flow Track(Grey& a, Grey& b, const std::vector<QTZDcmPoint2D32f>& pts, int levels = 3, int win = 15,
           QTZDcmTermCriteria crit = {3, 10, 0.1f}, uint32_t flags = 0, void* pa = nullptr, void* pb = nullptr,
           const std::vector<QTZDcmPoint2D32f>* guesses = nullptr) {
    QTZDcmMat ma = MatOver(a), mb = MatOver(b);
    Flow f;
    f.next = guesses ? *guesses : std::vector<QTZDcmPoint2D32f>(pts.size(), {-7.0f, -7.0f});
    f.status.assign(pts.size(), 9);
    f.error.assign(pts.size(), -1.0f);
    f.rc = QTZDcmCalcOpticalFlowPyrLK(nullptr, &ma, &mb, pa, pb, pts.data(), f.next.data(), int32_t(pts.size()), win,
                                      win, levels, f.status.data(), f.error.data(), crit, flags);
    return f;
}

// EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
// value. The list is cut to the corners found, so its size may be below n.
std::vector<QTZDcmPoint2D32f> Corners(Grey& g, int n, int md) {
    QTZDcmMat m = MatOver(g);
    std::vector<QTZDcmPoint2D32f> pts(static_cast<size_t>(n));
    int32_t count = n;
    EXPECT_EQ(QTZDcmGoodFeaturesToTrack(nullptr, &m, pts.data(), &count, 0.01f, md), 0);
    pts.resize(size_t(count));
    return pts;
}

TEST(AlignFlow, FollowsKnownShiftsOnTexture) {
    const ShiftSource src(240, 180, 22, 4, 31);
    // The largest shift, 20 pixels, is beyond the 7 that a 15-pixel window reaches to each side.
    // Three halvings bring it down to 2.5.
    const double shifts[][2] = {{0, 0}, {3, -2}, {-12.5, 7.25}, {19.75, -20}, {0.25, 0.5}};
    for (const auto& s : shifts) {
        FramePair p = src.Pair(s[0], s[1]);
        std::vector<QTZDcmPoint2D32f> pts = Corners(p.a, 30, 12);
        ASSERT_GE(pts.size(), 20u);
        const Flow f = Track(p.a, p.b, pts);
        ASSERT_EQ(f.rc, 0);
        int tracked = 0;
        for (size_t i = 0; i < pts.size(); ++i) {
            // Only points whose target lies more than 20 pixels inside the 240 x 180 frame are
            // judged. At a shift of 19.75, a point at x = 205 lands at 224.75 and is skipped.
            const bool inside = pts[i].x + s[0] > 20 && pts[i].x + s[0] < 220 && pts[i].y + s[1] > 20 &&
                                pts[i].y + s[1] < 160;
            if (!inside) continue;
            ASSERT_EQ(f.status[i], 1) << s[0] << "," << s[1] << " point " << i;
            EXPECT_NEAR(f.next[i].x, pts[i].x + s[0], 0.25) << s[0] << "," << s[1] << " point " << i;
            EXPECT_NEAR(f.next[i].y, pts[i].y + s[1], 0.25) << s[0] << "," << s[1] << " point " << i;
            EXPECT_GE(f.error[i], 0.0f);
            ++tracked;
        }
        EXPECT_GE(tracked, 10);
    }
    // No pyramid: a small shift on the full-size images alone.
    FramePair p = src.Pair(1.5, -0.75);
    std::vector<QTZDcmPoint2D32f> pts = Corners(p.a, 20, 12);
    const Flow f = Track(p.a, p.b, pts, 0);
    ASSERT_EQ(f.rc, 0);
    for (size_t i = 0; i < pts.size(); ++i) {
        if (pts[i].x < 20 || pts[i].x > 218 || pts[i].y < 20 || pts[i].y > 158) continue;
        ASSERT_EQ(f.status[i], 1);
        EXPECT_NEAR(f.next[i].x - pts[i].x, 1.5, 0.25);
        EXPECT_NEAR(f.next[i].y - pts[i].y, -0.75, 0.25);
    }
}

// A sharp black and white checker moved by (2.5, 1.5): within a 31 x 31 window the row
// sums of gradient times difference pass 2^31 (in units of 2^-14) and must not wrap.
Grey CheckerAt4x(int w, int h, int cell, int ox, int oy) {
    // The pattern is drawn at four times the size and averaged down, so ox and oy count quarter
    // pixels: 410 against 400 moves it by 2.5 pixels, 406 by 1.5. Left of ox the difference is
    // negative and truncates toward zero, which makes the cell around ox almost twice as wide; it
    // moves with ox, so the shift still holds over the picture.
    Grey big;
    big.width = 4 * w;
    big.height = 4 * h;
    big.pixels.resize(size_t(big.width) * big.height);
    for (int y = 0; y < big.height; ++y)
        for (int x = 0; x < big.width; ++x)
            big.at(x, y) = uint8_t(((((x - ox) / (4 * cell)) + ((y - oy) / (4 * cell))) & 1) ? 255 : 0);
    return tz_scene::AreaReduce(big, 4);
}

TEST(AlignFlow, HighContrastRowsDoNotWrap) {
    Grey a = CheckerAt4x(160, 120, 8, 400, 400), b = CheckerAt4x(160, 120, 8, 410, 406);
    std::vector<QTZDcmPoint2D32f> pts;
    // 66 points, eight pixels apart like the cells, each four pixels from a cell edge in the first
    // picture. The 15-pixel window reaches seven, so it holds edges in both directions.
    for (int y = 40; y <= 80; y += 8)
        for (int x = 40; x <= 120; x += 8) pts.push_back({float(x), float(y)});
    for (int levels : {0, 1, 2}) {
        const Flow f = Track(a, b, pts, levels);
        ASSERT_EQ(f.rc, 0);
        for (size_t i = 0; i < pts.size(); ++i) {
            ASSERT_EQ(f.status[i], 1) << levels << " " << i;
            EXPECT_NEAR(f.next[i].x - pts[i].x, 2.5, 0.25) << levels << " " << i;
            EXPECT_NEAR(f.next[i].y - pts[i].y, 1.5, 0.25) << levels << " " << i;
        }
    }
}

TEST(AlignFlow, PyramidsBuiltOnceGiveTheSameAnswer) {
    const ShiftSource src(160, 120, 10, 1, 5);
    FramePair p = src.Pair(6, -4);
    std::vector<QTZDcmPoint2D32f> pts = Corners(p.a, 16, 10);
    int32_t bytes = 0;
    ASSERT_EQ(QTZDcmGetPyramidBufSize(160, 120, 3, &bytes), 0);
    // Each level halves the size, rounding up, and pads rows to a multiple of 8: 160 x 120 gives
    // rows of 80, 40 and 20, the last stored in 24 bytes. 4800 + 1200 + 360 makes 6360 bytes.
    EXPECT_EQ(bytes, 80 * 60 + 40 * 30 + 24 * 15);
    std::vector<uint8_t> bufA(static_cast<size_t>(bytes)), bufB(static_cast<size_t>(bytes));
    QTZDcmMat pa, pb;
    QTZDcmInitMatHeader(&pa, 1, bytes, 0, bufA.data(), 0);
    QTZDcmInitMatHeader(&pb, 1, bytes, 0, bufB.data(), 0);
    const Flow fresh = Track(p.a, p.b, pts);
    // This call gets both buffers with flags 0 and fills them. The order matters: the reuse below
    // depends on bufB as this call leaves it.
    const Flow built = Track(p.a, p.b, pts, 3, 15, {3, 10, 0.1f}, 0, &pa, &pb);
    std::fill(bufA.begin(), bufA.end(), 0);  // only the next pyramid stays valid
    // Flag 2 says that the second picture's pyramid is ready. The first one's buffer was just
    // cleared, so it has to be built again from p.b for the points to stay in place.
    const Flow reused = Track(p.b, p.b, pts, 3, 15, {3, 10, 0.1f}, 2, &pa, &pb);
    ASSERT_EQ(fresh.rc, 0);
    ASSERT_EQ(built.rc, 0);
    ASSERT_EQ(std::memcmp(fresh.next.data(), built.next.data(), pts.size() * 8), 0);
    EXPECT_EQ(fresh.status, built.status);
    // b against itself, with its pyramid taken as ready from the earlier call: nothing moves.
    ASSERT_EQ(reused.rc, 0);
    for (size_t i = 0; i < pts.size(); ++i)
        if (reused.status[i]) {
            EXPECT_NEAR(reused.next[i].x, pts[i].x, 0.02);
            EXPECT_NEAR(reused.error[i], 0.0f, 0.01f);
        }
    // Initial guesses near the answer.
    std::vector<QTZDcmPoint2D32f> guess(pts);
    // The guesses are off by 0.4 and 0.3 pixels from the true (6, -4). Flag 4 makes the call start
    // from them; Track hands over a copy, so guess itself keeps its values.
    for (auto& g : guess) {
        g.x += 5.6f;
        g.y -= 4.3f;
    }
    const Flow guided = Track(p.a, p.b, pts, 1, 15, {3, 10, 0.1f}, 4, nullptr, nullptr, &guess);
    ASSERT_EQ(guided.rc, 0);
    for (size_t i = 0; i < pts.size(); ++i)
        if (pts[i].x > 20 && pts[i].x < 134 && pts[i].y > 20 && pts[i].y < 96) {
            ASSERT_EQ(guided.status[i], 1);
            EXPECT_NEAR(guided.next[i].x - pts[i].x, 6, 0.25);
        }
}

TEST(AlignFlow, LostPointsKeepTheirEntries) {
    const ShiftSource src(120, 100, 4, 1, 9);
    FramePair p = src.Pair(2, 1);
    // Both pictures get the same flat part, and before the corners are looked for, so that none is
    // found inside it.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) p.a.at(x, y) = p.b.at(x, y) = 100;  // a flat corner
    std::vector<QTZDcmPoint2D32f> pts = Corners(p.a, 6, 10);
    ASSERT_FALSE(pts.empty());
    // The window around (18, 18) spans 11 to 25 and sees no gradient. The other points are not
    // finite, or so far outside the 120 x 100 picture that their whole window misses it: at x =
    // 137 it starts at 130.
    const QTZDcmPoint2D32f odd[] = {{18, 18}, {NAN, 50}, {60, INFINITY}, {-300, 50}, {60, 1e9f}, {-17.5f, 40}, {137, 50}};
    const size_t good = pts.size();
    for (auto o : odd) pts.push_back(o);
    const Flow f = Track(p.a, p.b, pts);
    ASSERT_EQ(f.rc, 0);
    for (size_t i = good; i < pts.size(); ++i) {
        // The position is compared with memcmp because a NaN never equals itself. The -1 is the
        // value Track had filled in.
        EXPECT_EQ(f.status[i], 0) << i;
        // The copy of the previous position stays; the error entry is untouched.
        EXPECT_EQ(std::memcmp(&f.next[i], &pts[i], 8), 0) << i;
        EXPECT_EQ(f.error[i], -1.0f) << i;
    }
    for (size_t i = 0; i < good; ++i)
        if (pts[i].x > 16 && pts[i].y > 16 && pts[i].x < 102 && pts[i].y < 83 && f.status[i]) {
            EXPECT_NEAR(f.next[i].x - pts[i].x, 2, 0.25);
        }
}

TEST(AlignFlow, RefusalsInOrder) {
    std::mt19937_64 rng(1);
    Grey a = RandomGrey(33, 25, rng), b = RandomGrey(33, 25, rng), c = RandomGrey(34, 25, rng);
    QTZDcmMat ma = MatOver(a), mb = MatOver(b), mc = MatOver(c);
    QTZDcmMat m16;
    QTZDcmInitMatHeader(&m16, 12, 16, 2, b.pixels.data(), 33);
    QTZDcmMat empty;
    QTZDcmInitMatHeader(&empty, 25, 33, 0, nullptr, 33);
    int32_t need = 0;
    ASSERT_EQ(QTZDcmGetPyramidBufSize(33, 25, 3, &need), 0);
    EXPECT_EQ(need, 456);  // 13 x 24 + 7 x 16 + 4 x 8
    std::vector<uint8_t> pyr(456);
    QTZDcmMat small, enough;
    // small is one byte short of the 456; enough holds exactly that in two rows of 228. With two
    // levels 312 + 112 = 424 bytes suffice, and small is accepted.
    QTZDcmInitMatHeader(&small, 1, 455, 0, pyr.data(), 0);
    QTZDcmInitMatHeader(&enough, 2, 228, 0, pyr.data(), 228);
    QTZDcmPoint2D32f pts[2] = {{10, 10}, {20, 12}}, next[2];
    uint8_t st[2];
    const QTZDcmTermCriteria ok{3, 10, 0.1f};
    // One call and the code it must give. Criteria types 1, 2 and 3 are accepted and 0 and 4
    // refused; a negative count or a NaN in the criteria is no error. Flag 1 with no pyramid
    // handed over is refused, as is flag 8. The error list is null in each call, which is allowed.
    struct Case {
        const void *a, *b;
        void *pa, *pb;
        const QTZDcmPoint2D32f* prev;
        uint8_t* status;
        int count, wx, levels;
        QTZDcmTermCriteria crit;
        uint32_t flags;
        int rc;
    } cases[] = {
        {nullptr, &mb, nullptr, nullptr, pts, st, 2, 5, 3, ok, 0, QTZDCM_ERR_NULL},
        {&ma, &m16, nullptr, nullptr, pts, st, 2, 5, 3, ok, 0, QTZDCM_ERR_TYPE},
        {&ma, &mc, nullptr, nullptr, pts, st, 2, 5, 3, ok, 0, QTZDCM_ERR_SIZES},
        {&ma, &mb, &small, nullptr, pts, st, 2, 5, 3, ok, 0, QTZDCM_ERR_UNSUPPORTED},
        {&ma, &mb, &enough, nullptr, pts, st, 2, 5, 3, ok, 0, 0},
        {&ma, &mb, &small, nullptr, pts, st, 2, 5, 2, ok, 0, 0},
        {&ma, &mb, nullptr, nullptr, nullptr, st, 2, 5, 3, ok, 0, QTZDCM_ERR_NULL},
        {&ma, &mb, nullptr, nullptr, pts, nullptr, 2, 5, 3, ok, 0, QTZDCM_ERR_NULL},
        {&ma, &mb, nullptr, nullptr, pts, st, 2, 1, 3, ok, 0, QTZDCM_ERR_SIZE},
        {&ma, &mb, nullptr, nullptr, pts, st, 2, 5, 3, ok, 8, QTZDCM_ERR_FLAGS},
        {&ma, &mb, nullptr, nullptr, pts, st, 0, 5, 3, ok, 0, QTZDCM_ERR_RANGE},
        {&ma, &empty, nullptr, nullptr, pts, st, 2, 5, 3, ok, 0, QTZDCM_ERR_NULL},
        {&ma, &mb, nullptr, nullptr, pts, st, 2, 5, 3, ok, 1, QTZDCM_ERR_FLAGS},
        {&ma, &mb, nullptr, nullptr, pts, st, 2, 5, -1, ok, 0, QTZDCM_ERR_RANGE},
        {&ma, &mb, nullptr, nullptr, pts, st, 2, 5, 33, ok, 0, QTZDCM_ERR_RANGE},
        {&ma, &mb, nullptr, nullptr, pts, st, 2, 5, 3, {0, 10, 0.1f}, 0, QTZDCM_ERR_FLAGS},
        {&ma, &mb, nullptr, nullptr, pts, st, 2, 5, 3, {4, 10, 0.1f}, 0, QTZDCM_ERR_FLAGS},
        {&ma, &mb, nullptr, nullptr, pts, st, 2, 5, 3, {1, -5, 0.1f}, 0, 0},
        {&ma, &mb, nullptr, nullptr, pts, st, 2, 5, 3, {2, 0, NAN}, 0, 0},
        {&ma, &mb, nullptr, nullptr, pts, st, 2, 5, 3, {3, 0x7FFFFFFF, 0.0f}, 0, 0},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& k = cases[i];
        // Neither 0 nor 1, so a status written before the refusal would show.
        std::memset(st, 7, 2);
        EXPECT_EQ(QTZDcmCalcOpticalFlowPyrLK(nullptr, k.a, k.b, k.pa, k.pb, k.prev, next, k.count, k.wx, k.wx,
                                             k.levels, k.status, nullptr, k.crit, k.flags),
                  k.rc)
            << "case " << i;
        if (k.rc != 0) {
            EXPECT_EQ(st[0], 7) << "case " << i;  // refused before any point
        }
    }
    // Memory: the pyramids, the reduction scratch, the patch block.
    for (int nth = 1; nth <= 3; ++nth) {
        // Both pyramids are null, so the call has to allocate them itself; each round fails one
        // allocation further on.
        tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, nth);
        EXPECT_EQ(QTZDcmCalcOpticalFlowPyrLK(nullptr, &ma, &mb, nullptr, nullptr, pts, next, 2, 5, 5, 3, st,
                                             nullptr, ok, 0),
                  QTZDCM_ERR_MEMORY)
            << nth;
    }
    EXPECT_EQ(QTZDcmGetPyramidBufSize(0, 5, 1, &need), QTZDCM_ERR_SIZE);
    EXPECT_EQ(QTZDcmGetPyramidBufSize(5, 5, 33, &need), QTZDCM_ERR_RANGE);
    EXPECT_EQ(QTZDcmGetPyramidBufSize(5, 5, 1, nullptr), QTZDCM_ERR_NULL);
}

}  // namespace
