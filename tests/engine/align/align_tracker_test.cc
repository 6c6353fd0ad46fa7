// Feature tracker: shift reduction and rounding, accessors, grey conversion, creation and
// its failures, the reference grid, and tracking accuracy on textured frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "align_frames.h"
#include "engine/align/tracker_shift.h"
#include "engine/engine.h"
#include "support/wrap.h"

namespace {

TEST(AlignTracker, MeanShiftKeepsAtLeastOneShift) {
    // n is the number of points and is passed apart from the shifts, of which there may be fewer.
    // It changes the answer: (2, 0) and (8, 0) give 8 with n = 5 but their mean, 5, with n = 6.
    struct Case {
        const char* what;
        std::vector<std::pair<float, float>> shifts;
        int n;
        float dx, dy;
    } cases[] = {
        {"one shift of one point", {{3, 1}}, 1, 3, 1},
        {"one shift of two points", {{-2.5f, 4}}, 2, -2.5f, 4},
        // The first pass drops (20, 0) and (5, 0) (the y search stays at index 0); the second
        // would drop the last one and is not made.
        {"three of eight", {{5, 0}, {5, 0}, {20, 0}}, 8, 5, 0},
        {"two apart", {{2, 0}, {8, 0}}, 2, 8, 0},
        {"two of five", {{2, 0}, {8, 0}}, 5, 8, 0},
        {"two of six: plain mean", {{2, 0}, {8, 0}}, 6, 5, 0},
        {"close shifts stay", {{4.0f, -2.0f}, {4.1f, -2.1f}, {3.9f, -1.9f}, {4.0f, -2.0f}}, 4, 4.0f, -2.0f},
    };
    for (const Case& c : cases) {
        float s[80][2];
        for (size_t i = 0; i < c.shifts.size(); ++i) {
            s[i][0] = c.shifts[i].first;
            s[i][1] = c.shifts[i].second;
        }
        float dx = 99, dy = 99;
        tz_align::MeanShift(s, int(c.shifts.size()), c.n, &dx, &dy);
        EXPECT_NEAR(dx, c.dx, 1e-5) << c.what;
        EXPECT_NEAR(dy, c.dy, 1e-5) << c.what;
    }
    // Twelve good shifts around (4, -2) and three far off: the far ones go.
    float s[80][2];
    std::mt19937 rng(3);
    for (int i = 0; i < 12; ++i) {
        // The good shifts vary by at most 0.1. With the three far ones kept, the mean would be
        // near (3.13, 0.87), well outside the bounds below.
        s[i][0] = 4 + float(int(rng() % 21) - 10) / 100;
        s[i][1] = -2 + float(int(rng() % 21) - 10) / 100;
    }
    const float far[3][2] = {{15, 9}, {-20, 3}, {4, 25}};
    for (int i = 0; i < 3; ++i) {
        s[12 + i][0] = far[i][0];
        s[12 + i][1] = far[i][1];
    }
    float dx = 0, dy = 0;
    tz_align::MeanShift(s, 15, 20, &dx, &dy);
    EXPECT_NEAR(dx, 4, 0.1);
    EXPECT_NEAR(dy, -2, 0.1);
}

TEST(AlignTracker, RoundingGoesAwayFromZero) {
    // Halves go away from zero: 2.5 to 3, -0.5 to -1. 1.3 * 4 is 5.2 and gives 5. NaN and a value
    // beyond int32 give 0.
    struct Case {
        double v;
        int32_t want;
    } cases[] = {{2.5, 3}, {-2.5, -3}, {0.49, 0}, {-0.5, -1}, {-0.49, 0}, {1.3 * 4, 5}, {NAN, 0}, {1e12, 0}};
    for (const Case& c : cases) EXPECT_EQ(tz_align::RoundAway(c.v), c.want) << c.v;
}

// Owns one tracker for the length of a scope. A constructor cannot hold a fatal assertion, so a
// failed creation is noted and the test runs on with t as the call left it. Destroying a null
// handle is allowed, as CreationAndItsFailures checks.
struct Tracker {
    _tag_QTZDZOLN_TRACKER* t = nullptr;
    Tracker(int w, int h, int mode = 4) { EXPECT_EQ(QTZDZOLN_CreateTracker(&t, w, h, mode, 1, 1, nullptr), 0); }
    ~Tracker() { QTZDZOLN_DestroyTracker(nullptr, &t); }
};

TEST(AlignTracker, AccessorsRoundAsTheyShould) {
    Tracker tr(64, 64);
    ASSERT_NE(tr.t, nullptr);
    EXPECT_EQ(tr.t->direction, -2);
    EXPECT_EQ(tr.t->takeReference, 1);
    EXPECT_EQ(tr.t->pyramidLevels, 3);
    // The points are written in by hand, with no picture tracked. GetPoint adds a half and cuts
    // toward zero: 3.5 gives 4, and -0.7 gives -0.2 and so 0, where RoundAway would give -1.
    // GetFeaturePoints just cuts: 3.9 gives 3 and 2.5 gives 2.
    const float pts[3][2] = {{3.5f, -0.7f}, {3.9f, 0.49f}, {10.0f, 2.5f}};
    for (int i = 0; i < 3; ++i) tr.t->refPoints[i] = {pts[i][0], pts[i][1]};
    tr.t->pointCount = 3;
    int32_t out[6], count = 0;
    QTZDZOLN_GetPoint(tr.t, out, &count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::vector<int32_t>(out, out + 6), (std::vector<int32_t>{4, 0, 4, 0, 10, 3}));
    EXPECT_EQ(QTZDZOLN_GetFeaturePoints(tr.t, out, &count), 0);
    EXPECT_EQ(std::vector<int32_t>(out, out + 6), (std::vector<int32_t>{3, 0, 3, 0, 10, 2}));
    QTZDZOLN_SetDirection(tr.t, 7);
    EXPECT_EQ(tr.t->direction, 7);
}

TEST(AlignTracker, RgbToGreyUsesTheWeightsAndRowPadding) {
    // 3 x 2 pixels: rows of 9 bytes padded to 12.
    const uint8_t rgb[24] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3,  //
                             10, 20, 30, 200, 100, 50, 255, 255, 255, 9, 9, 9};
    QTZDcmImage* img = QTZDcmCreateImage(nullptr, 3, 2, 8, 1);
    ASSERT_NE(img, nullptr);
    // The weights add up to 1024, so white stays 255 after the shift by 10, and 512 rounds to
    // nearest. Pure red gives 78542 >> 10 = 76.
    auto grey = [](int r, int g, int b) { return (306 * r + 601 * g + 117 * b + 512) >> 10; };
    for (int order : {0, 1}) {
        ASSERT_EQ(QTZDZOLN_RGB24ToGray(rgb, 3, 2, img, order), 0);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // The source row takes 12 bytes, 9 of pixels and 3 of padding; with a step of 9
                // the second row would start in the padding. The image has a row step of its own.
                const uint8_t* p = rgb + y * 12 + 3 * x;
                const int want = order == 0 ? grey(p[0], p[1], p[2]) : grey(p[2], p[1], p[0]);
                EXPECT_EQ(img->pixels[y * img->rowStep + x], want) << order << " " << x << "," << y;
            }
    }
    EXPECT_EQ(QTZDZOLN_RGB24ToGray(rgb, 3, 1, img, 0), -105);
    EXPECT_EQ(QTZDZOLN_RGB24ToGray(nullptr, 3, 2, img, 0), -2);
    QTZDcmReleaseImage(nullptr, &img);
}

TEST(AlignTracker, CreationAndItsFailures) {
    EXPECT_EQ(QTZDZOLN_CreateTracker(nullptr, 64, 64, 4, 1, 1, nullptr), -2);
    _tag_QTZDZOLN_TRACKER* t = nullptr;
    EXPECT_EQ(QTZDZOLN_CreateTracker(&t, 0, 64, 4, 1, 1, nullptr), -1);
    EXPECT_EQ(t, nullptr);
    // In mode 4 the current image has no pixel block of its own; in mode 1 it has one. Destroying
    // sets the handle back to null, which lets the loop use t again and the call after it pass a
    // null handle.
    for (int mode : {1, 4}) {
        ASSERT_EQ(QTZDZOLN_CreateTracker(&t, 33, 25, mode, 1, 1, nullptr), 0);
        EXPECT_EQ(t->curImage->block == nullptr, mode == 4);
        // The pyramid buffers hold what the flow asks for three levels.
        int32_t need = 0;
        ASSERT_EQ(QTZDcmGetPyramidBufSize(33, 25, 3, &need), 0);
        EXPECT_GE(t->refPyramid->imageSize, need);
        EXPECT_GE(t->curPyramid->imageSize, need);
        QTZDZOLN_DestroyTracker(nullptr, &t);
        EXPECT_EQ(t, nullptr);
    }
    QTZDZOLN_DestroyTracker(nullptr, &t);
    QTZDZOLN_DestroyTracker(nullptr, nullptr);
    // Every allocation failing in turn: -3, nothing made stays (the sanitizer build checks
    // for leaks), the handle untouched.
    int64_t calls = 0;
    {
        // The count starts just before one good creation and is read while that tracker is alive,
        // so it covers the creation alone. The loop then fails allocation 1, 2 and so on to the
        // last; a count too high would let a creation succeed and break the check.
        tz_wrap::ResetCount(tz_wrap::Call::kMemAlloc);
        Tracker ok(100, 80);
        calls = tz_wrap::Count(tz_wrap::Call::kMemAlloc);
    }
    ASSERT_GT(calls, 8);
    for (int64_t k = 1; k <= calls; ++k) {
        tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, k);
        _tag_QTZDZOLN_TRACKER* h = nullptr;
        EXPECT_EQ(QTZDZOLN_CreateTracker(&h, 100, 80, 4, 1, 1, nullptr), -3) << k;
        EXPECT_EQ(h, nullptr);
    }
}

// Copies the luma rows, which lie width apart, into rows padded to a multiple of four bytes, the
// layout the trackers of mode 4 are fed here: a width of 450 gives 452.
std::vector<uint8_t> Plane(const tz_scene::Picture& p) {
    const int step = (p.width + 3) & ~3;
    std::vector<uint8_t> v(size_t(step) * size_t(p.height));
    for (int y = 0; y < p.height; ++y) std::memcpy(&v[size_t(y) * size_t(step)], &p.y[size_t(y) * size_t(p.width)], size_t(p.width));
    return v;
}

TEST(AlignTracker, MatchingRefusalsAndEmptyReference) {
    Tracker tr(120, 90);
    std::vector<uint8_t> flat(size_t(120) * 90, 77);
    float dx = 5, dy = 5;
    EXPECT_EQ(QTZDZOLN_GlobalMatching(nullptr, nullptr, flat.data(), &dx, &dy), -2);
    EXPECT_EQ(QTZDZOLN_GlobalMatching(nullptr, tr.t, nullptr, &dx, &dy), -2);
    EXPECT_EQ(QTZDZOLN_GlobalMatching(nullptr, tr.t, flat.data(), nullptr, &dy), -2);
    EXPECT_EQ(tr.t->takeReference, 1);
    // The refused calls left the flag set, so this frame becomes the reference. It is flat and has
    // no corners, yet the flag is cleared. The textured frame then has no points to be followed
    // from, and the answer is 0, written over the 5.
    ASSERT_EQ(QTZDZOLN_GlobalMatching(nullptr, tr.t, flat.data(), &dx, &dy), 0);
    EXPECT_EQ(tr.t->pointCount, 0);
    EXPECT_EQ(tr.t->takeReference, 0);
    tz_align::Burst burst(120, 90, 10, 4);
    const auto textured = Plane(burst.Reference());
    dx = dy = 5;
    ASSERT_EQ(QTZDZOLN_GlobalMatching(nullptr, tr.t, textured.data(), &dx, &dy), 0);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
    Tracker bad(120, 90, 3);
    EXPECT_EQ(QTZDZOLN_GlobalMatching(nullptr, bad.t, flat.data(), &dx, &dy), -104);
}

TEST(AlignTracker, ReferenceCornersLieInTheirCellsApart) {
    // 450 x 338: cells 86 x 79 with tops 10, 89, 168, 247 and lefts 0 to 344; md = 26.
    tz_align::Burst burst(450, 338, 10, 9);
    const auto plane = Plane(burst.Reference());
    Tracker tr(450, 338);
    float dx, dy;
    ASSERT_EQ(QTZDZOLN_GlobalMatching(nullptr, tr.t, plane.data(), &dx, &dy), 0);
    // At most two corners in each of 4 x 5 cells makes 40.
    const int n = tr.t->pointCount;
    EXPECT_GE(n, 30);
    EXPECT_LE(n, 40);
    int perCell[4][5] = {};
    for (int i = 0; i < n; ++i) {
        const QTZDcmPoint2D32f p = tr.t->refPoints[i];
        EXPECT_EQ(p.x, std::floor(p.x));
        // A corner at (100, 95) is in column 100 / 86 = 1 and row 85 / 79 = 1. For y just below 10
        // the division truncates to row 0 as well, which is why y >= 10 is asked for separately.
        const int c = int(p.x) / 86, r = (int(p.y) - 10) / 79;
        ASSERT_TRUE(c >= 0 && c < 5 && r >= 0 && r < 4 && int(p.y) >= 10) << p.x << "," << p.y;
        // The outermost rows and columns of a cell never hold a corner.
        EXPECT_GT(int(p.x) - 86 * c, 0);
        EXPECT_LT(int(p.x) - 86 * c, 85);
        ++perCell[r][c];
        for (int j = 0; j < i; ++j) {
            const int ex = int(p.x - tr.t->refPoints[j].x), ey = int(p.y - tr.t->refPoints[j].y);
            EXPECT_GE(ex * ex + ey * ey, 26 * 26);
        }
    }
    for (auto& row : perCell)
        for (int k : row) EXPECT_LE(k, 2);
}

// Tracks frames of a burst at analysis size; returns the tracker's answers.
struct Tracked {
    float dx, dy;
    int code;
};

// The first accepted call on a tracker hands it the reference and later ones are measured against
// it, so the order of calls matters. The frame's luma serves as the grey plane, which fits
// trackers of mode 4. The padded copy lasts for this call alone.
Tracked TrackOne(_tag_QTZDZOLN_TRACKER* t, const tz_scene::Picture& frame) {
    const auto plane = Plane(frame);
    Tracked r{0, 0, 0};
    r.code = QTZDZOLN_GlobalMatching(nullptr, t, plane.data(), &r.dx, &r.dy);
    return r;
}

TEST(AlignTracker, MeanShiftWithinFiveHundredthsOfThePixel) {
    // Shifts to 20 px, fractional ones by bicubic warp, noise sigma 2, and a quarter of the
    // corners covered by flat patches in the frame.
    const int W = 816, H = 612, m = 32;
    tz_align::Burst burst(W, H, m, 21);
    Tracker tr(W, H);
    ASSERT_EQ(TrackOne(tr.t, burst.Reference()).code, 0);
    const int n = tr.t->pointCount;
    ASSERT_GE(n, 30);
    const double shifts[][2] = {{0, 0}, {20, -20}, {-13.25, 7.5}, {3.75, 19.5}, {-19.5, -0.25}, {11, 4}, {0.5, -9.75},
                                {-6.25, -17}};
    double worst = 0;
    for (const auto& s : shifts) {
        tz_scene::Picture frame = burst.Frame({m + s[0], m + s[1], 0}, 2.0, uint64_t(100 + s[0] * 8 + s[1]));
        for (int i = 0; i < n; i += 4) {
            // The corner's place in the frame, under a flat patch larger than the flow's
            // window: such points cannot be followed back and must not count.
            const int cx = int(tr.t->refPoints[i].x - s[0]), cy = int(tr.t->refPoints[i].y - s[1]);
            // The content of the frame moves by -s while the answer is +s: for (20, -20) the
            // corner (300, 200) shows up at (280, 220). The patch is 41 x 41 and is clipped at the
            // frame's border.
            for (int y = cy - 20; y <= cy + 20; ++y)
                for (int x = cx - 20; x <= cx + 20; ++x)
                    if (x >= 0 && y >= 0 && x < W && y < H) frame.y[size_t(y) * size_t(W) + size_t(x)] = 120;
        }
        const Tracked r = TrackOne(tr.t, frame);
        ASSERT_EQ(r.code, 0);
        worst = std::max({worst, std::fabs(r.dx - s[0]), std::fabs(r.dy - s[1])});
        EXPECT_NEAR(r.dx, s[0], 0.05) << s[0] << "," << s[1];
        EXPECT_NEAR(r.dy, s[1], 0.05) << s[0] << "," << s[1];
    }
    std::printf("tracker: largest error %.3f analysis px over %zu shifts\n", worst, std::size(shifts));
}

TEST(AlignTracker, SmallFramesTrackWithTheirOwnPyramids) {
    // Sizes whose pyramid levels need more than width x height / 2 bytes.
    for (int w = 33; w <= 36; ++w)
        for (int h : {25, 30, 41}) {
            // A 33 x 25 frame needs 456 bytes for three levels, while half its area is 412. The
            // shift is (1, -1); only the return codes are checked.
            tz_align::Burst burst(w, h, 6, uint64_t(w * 64 + h));
            Tracker tr(w, h);
            ASSERT_EQ(TrackOne(tr.t, burst.Reference()).code, 0);
            EXPECT_EQ(TrackOne(tr.t, burst.Frame({7, 5, 0})).code, 0) << w << "x" << h;
        }
}

TEST(AlignTracker, ColourModesTrackAsTheirGreyPlane) {
    const int W = 200, H = 150, m = 12;
    tz_align::Burst burst(W, H, m, 8);
    std::vector<tz_scene::Picture> frames = {burst.Reference(), burst.Frame({m + 3.5, m - 2, 0}),
                                             burst.Frame({m - 6, m + 4.25, 0})};
    const int step = (3 * W + 3) & ~3;
    auto rgb = [&](const tz_scene::Picture& p, bool bgr) {
        // Any colour will do: the grey plane is what the tracker follows.
        std::vector<uint8_t> v(size_t(step) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint8_t* d = &v[size_t(y) * step + 3 * size_t(x)];
                const size_t i = p.index(x, y);
                // The outer channels swap places between the two modes, matching the order
                // argument passed to RGB24ToGray below: 0 for mode 1, 1 for mode 2.
                d[bgr ? 2 : 0] = p.y[i];
                d[1] = p.u[i];
                d[bgr ? 0 : 2] = p.v[i];
            }
        return v;
    };
    for (int mode : {1, 2}) {
        // Both trackers see the frames in the same order, so both take the first as reference. The
        // answers must be exactly equal, with no tolerance, since both follow the same grey
        // values. With W = 200 the rows need no padding.
        Tracker colour(W, H, mode), grey(W, H, 4);
        for (const auto& f : frames) {
            const auto c = rgb(f, mode == 2);
            QTZDcmImage* g = QTZDcmCreateImage(nullptr, W, H, 8, 1);
            ASSERT_EQ(QTZDZOLN_RGB24ToGray(c.data(), W, H, g, mode == 1 ? 0 : 1), 0);
            float a[2], b[2];
            ASSERT_EQ(QTZDZOLN_GlobalMatching(nullptr, colour.t, c.data(), &a[0], &a[1]), 0);
            ASSERT_EQ(QTZDZOLN_GlobalMatching(nullptr, grey.t, g->pixels, &b[0], &b[1]), 0);
            EXPECT_EQ(a[0], b[0]);
            EXPECT_EQ(a[1], b[1]);
            QTZDcmReleaseImage(nullptr, &g);
        }
        EXPECT_EQ(colour.t->pointCount, grey.t->pointCount);
    }
}

TEST(AlignTracker, GlobalOffsetScalesAndReports) {
    // 1280 x 960 frames, downscale 2: an analysis shift of (4.375, -3.125) px gives raw
    // (4, -3) and scaled (9, -6), the rounded shift times 2 rounded, not the raw one doubled.
    const int m = 32;
    tz_align::Burst burst(1280, 960, m, 13);
    tz_align::AlignedEngine ae({burst.Reference(), burst.Frame({m + 8.75, m - 6.25, 0})}, 0x601, 2);
    ASSERT_EQ(ae.Init(), 0u);
    _tag_QTZD_ENGINE* e = ae.engine();
    std::vector<int> reports;
    e->progressUser = &reports;
    e->progressFn = [](int32_t p, void* u) -> int32_t {
        static_cast<std::vector<int>*>(u)->push_back(p);
        return 6;  // ignored here
    };
    // Starting at 40 makes the step visible: a call with the last argument 1 adds 6 and reports 46
    // once; with 0 the value stays.
    e->progress = 40;
    int32_t scaled[2] = {99, 99}, raw[2] = {99, 99};
    ASSERT_EQ(QTZD_GetGlobalOffset_TwoImage(e, e->tracker, e->memMgr, scaled, raw, 1, 1), 0);
    EXPECT_EQ(raw[0], 4);
    EXPECT_EQ(raw[1], -3);
    EXPECT_EQ(scaled[0], 9);
    EXPECT_EQ(scaled[1], -6);
    EXPECT_EQ(e->progress, 46);
    EXPECT_EQ(reports, std::vector<int>{46});
    ASSERT_EQ(QTZD_GetGlobalOffset_TwoImage(e, e->tracker, e->memMgr, scaled, raw, 1, 0), 0);
    EXPECT_EQ(e->progress, 46);
    // A tracker of another size does not read the plane: its code, the offset untouched.
    Tracker other(100, 100);
    // On the size mismatch scaled keeps its 77 while raw is set to 0, so a caller must go by the
    // code before using either.
    scaled[0] = 77;
    EXPECT_EQ(QTZD_GetGlobalOffset_TwoImage(e, other.t, e->memMgr, scaled, raw, 1, 1), -105);
    EXPECT_EQ(scaled[0], 77);
    EXPECT_EQ(raw[0], 0);
    // There are two pictures, so index 5 is out of range. The failed calls do not advance the
    // progress.
    EXPECT_EQ(QTZD_GetGlobalOffset_TwoImage(e, e->tracker, e->memMgr, scaled, raw, 5, 1), -2);
    EXPECT_EQ(e->progress, 46);
}

}  // namespace
