// Whole alignments: analysis images, tracker and window walk over bursts cut from one scene,
// every node of every record against the true displacement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "align_frames.h"

namespace {

// Cuts six frames at known offsets and angles from one scene, aligns them to the reference and
// measures how far each record's nodes lie from the true displacement. The reference takes frame
// slot 0, so cut i belongs to record i + 1. Init must succeed before AlignAll fills the records;
// NodeErrors then reduces each one to a worst and a median error, and the kind of cut decides the
// limits. The whole run repeats for four frame sizes.
struct Errors {
    double worst = 0, median = 0;
};

// Node (c, r) stands for reference point (256 c - 128, 256 r - 128).
Errors NodeErrors(const tz_align::Burst& b, const tz_align::Cut& cut, const _tag_QTZD_BLOCKOFFSET& rec) {
    std::vector<double> e;
    for (int r = 0; r < rec.gridRows; ++r)
        for (int c = 0; c < rec.gridCols; ++c) {
            double dx, dy;
            b.Displacement(cut, 256.0 * c - 128, 256.0 * r - 128, &dx, &dy);
            const int k = r * rec.gridCols + c;
            // Grid values are in 1/256 pixel, so a multiple of 256 is a whole pixel. Nodes
            // therefore cannot hit a fractional shift: 12.25 stored as 12 leaves an error of 0.25.
            EXPECT_EQ(rec.dxGrid[k] % 256, 0);
            e.push_back(std::fabs(rec.dxGrid[k] / 256.0 - dx));
            e.push_back(std::fabs(rec.dyGrid[k] / 256.0 - dy));
        }
    std::sort(e.begin(), e.end());
    // Both axes share the list, so a 5 x 4 grid gives 40 values and the median is the upper middle
    // one, index 20. An empty grid would leave back() without an element.
    return {e.back(), e[e.size() / 2]};
}

struct Size {
    int w, h;
};

class AlignBurst : public ::testing::TestWithParam<Size> {};

TEST_P(AlignBurst, NodesFollowTheTrueDisplacement) {
    const Size sz = GetParam();
    // Cuts are placed relative to the margin m, so cut.x - m is the expected shift, and negative
    // shifts still start inside the scene.
    const int m = 64, d = tz_align::Downscale(sz.w, sz.h);
    tz_align::Burst burst(sz.w, sz.h, m, uint64_t(sz.w));
    const std::vector<tz_align::Cut> cuts = {
        {m + 23.0, m - 17.0, 0},  // whole pixels: exact
        {m - 9.0, m + 14.0, 0},  {m + 12.25, m - 5.75, 0},  // quarter pixels: within 0.5
        {m - 7.75, m + 3.25, 0}, {m + 6.5, m - 11.5, 0},    // halves: within 2
        {m + 4.0, m - 3.0, 0.25},                            // a quarter degree: within 4
    };
    std::vector<tz_scene::Picture> frames = {burst.Reference()};
    // Only cuts 0 and 1 get 0.0 here, the same two whole-pixel cuts that must come out with no
    // error at all below.
    for (size_t i = 0; i < cuts.size(); ++i) frames.push_back(burst.Frame(cuts[i], i >= 2 ? 2.0 : 0.0, i + 1));
    const uint32_t format = sz.w == 2048 ? 0x801 : (sz.w == 1280 ? 0x603 : 0x601);
    tz_align::AlignedEngine ae(frames, format, d);
    ASSERT_TRUE(ae.ready());
    ASSERT_EQ(ae.Init(), 0u);
    // With a call-back each frame adds 2 + 6 + 22 to the progress; the last report is 30 per frame.
    std::vector<int> reports;
    ae.engine()->progressUser = &reports;
    // A lambda without captures converts to the plain function pointer; the list is reached
    // through progressUser and must outlive AlignAll.
    ae.engine()->progressFn = [](int32_t p, void* u) -> int32_t {
        static_cast<std::vector<int>*>(u)->push_back(p);
        return 0;
    };
    ASSERT_EQ(ae.AlignAll(), 0u);
    EXPECT_EQ(ae.engine()->progress, int(cuts.size()) * 30);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), int(cuts.size()) * 30);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    for (size_t i = 0; i < cuts.size(); ++i) {
        const tz_align::Cut& cut = cuts[i];
        const _tag_QTZD_BLOCKOFFSET& rec = ae.record(int(i) + 1);
        const Errors e = NodeErrors(burst, cut, rec);
        const double fx = cut.x - m, fy = cut.y - m;
        std::printf("%dx%d shift %.2f,%.2f angle %.2f: node error worst %.2f median %.2f\n", sz.w, sz.h,
                    cut.x - m, cut.y - m, cut.angle, e.worst, e.median);
        SCOPED_TRACE(testing::Message() << sz.w << "x" << sz.h << " cut " << fx << "," << fy << " angle " << cut.angle
                                        << ": worst " << e.worst << " median " << e.median);
        // The global offset is the rounded tracker shift at analysis scale, times the downscale.
        if (cut.angle == 0) {
            // Rounding at analysis scale costs up to d / 2 pixels. With d = 4, a shift of 23 is
            // 5.75 there, rounds to 6 and returns as 24, which is off by 1 against a limit of 2.5.
            EXPECT_LE(std::fabs(rec.globalDx - fx), d / 2.0 + 0.5);
            EXPECT_LE(std::fabs(rec.globalDy - fy), d / 2.0 + 0.5);
            EXPECT_LE(std::fabs(rec.smallDx - fx / d), 0.55);
            EXPECT_LE(std::fabs(rec.smallDy - fy / d), 0.55);
        }
        // The angle is tested first because the turned cut has the whole offset 4, -3 and would
        // otherwise fall into the exact branch.
        if (cut.angle != 0) {
            EXPECT_LE(e.worst, 4.0);
            EXPECT_LE(e.median, 1.5);
        } else if (fx == std::floor(fx) && fy == std::floor(fy)) {
            EXPECT_EQ(e.worst, 0);
            // The valid area shrinks inwards to multiples of 4. For 640x480 and shift 23, -17 the
            // left edge is 24, the top 0, the right 640, and the bottom goes from 463 to 460.
            const int L = int(std::max(0.0, fx) + 3) / 4 * 4, T = int(std::max(0.0, fy) + 3) / 4 * 4;
            const int R = int(sz.w + std::min(0.0, fx)) / 4 * 4, B = int(sz.h + std::min(0.0, fy)) / 4 * 4;
            EXPECT_EQ(rec.validRect.left, L);
            EXPECT_EQ(rec.validRect.top, T);
            EXPECT_EQ(rec.validRect.right, R);
            EXPECT_EQ(rec.validRect.bottom, B);
            for (int k = 0; k < rec.gridCols * rec.gridRows; ++k)
                if (k % rec.gridCols != rec.gridCols - 1) {
                    // The last column is left out, having no node to its right to take a
                    // difference with.
                    ASSERT_EQ(rec.dxSlopeGrid[k], 0);
                    ASSERT_EQ(rec.dySlopeGrid[k], 0);
                }
        } else if (std::fabs(fx - std::floor(fx) - 0.5) < 1e-9 || std::fabs(fy - std::floor(fy) - 0.5) < 1e-9) {
            EXPECT_LE(e.worst, 2.0);
        } else {
            // A quarter-pixel cut must reach the nearest whole pixel: for 12.25, node 12 is off by
            // 0.25 and passes, while 13 is off by 0.75 and fails.
            EXPECT_LE(e.worst, 0.5);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, AlignBurst,
                         ::testing::Values(Size{640, 480}, Size{1280, 960}, Size{2048, 1536}, Size{3264, 2448}),
                         [](const ::testing::TestParamInfo<Size>& i) {
                             return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

}  // namespace
