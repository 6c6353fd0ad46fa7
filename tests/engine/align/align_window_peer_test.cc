// The window search against OpenCV's phase correlation (Hanning window) on the same pairs.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <random>

#include "align_frames.h"

namespace {

// Measures how far the window search strays from phase correlation on shifted cuts of one scene.
// Compare feeds the same 256 x 256 pairs to both methods and keeps the largest disagreement on
// either axis; the test then bounds it separately for whole and quarter pixel shifts.
struct Result {
    double worst = 0;
    int pairs = 0;
};

Result Compare(bool quarter, uint64_t seed) {
    const int W = 800, H = 600, m = 32;
    tz_align::Burst burst(W, H, m, seed);
    const tz_scene::Picture ref = burst.Reference();
    _tag_QTZD_FOCUS* f = nullptr;
    EXPECT_EQ(QTZDVEP_FOCUS_Init(nullptr, &f, W, H), 0);
    f->searchDepth = 3;
    f->scratchTop = QTZD_FOCUS_SCRATCH;
    uint8_t* a = f->workArea;
    uint8_t* b = f->workArea + QTZD_FOCUS_WINDOW_B;
    cv::Mat hann;
    cv::createHanningWindow(hann, cv::Size(256, 256), CV_64F);
    std::mt19937 rng{static_cast<unsigned>(seed)};
    Result r;
    for (int k = 0; k < 12; ++k) {
        double sx = int(rng() % 33) - 16, sy = int(rng() % 33) - 16;
        if (quarter) {
            sx += 0.25 * (1 + rng() % 3);
            sy -= 0.25 * (1 + rng() % 3);
        }
        const tz_scene::Picture frame = burst.Frame({m + sx, m + sy, 0});
        // x ends at 499 and y at 299, so a window reaches at most 755 x 555 and stays inside the
        // 800 x 600 picture.
        const int x = 40 + int(rng() % 460), y = 40 + int(rng() % 260);
        CopyLumaWindow(ref.y.data(), W, H, W, a, 256, 256, 256, x, y, 0x601);
        CopyLumaWindow(frame.y.data(), W, H, W, b, 256, 256, 256, x, y, 0x601);
        int dx = 0, dy = 0;
        uint8_t* w[2] = {a, b};
        EXPECT_EQ(EdgeOffsetSearch(f, w, 256, 256, 3, &dx, &dy), 0);
        cv::Mat A, B;
        cv::Mat(256, 256, CV_8U, a).convertTo(A, CV_64F);
        cv::Mat(256, 256, CV_8U, b).convertTo(B, CV_64F);
        // The two answers have opposite signs, so they are added: for a shift of 5 the search
        // gives 5 and OpenCV about -5.
        const cv::Point2d pc = cv::phaseCorrelate(A, B, hann);
        r.worst = std::max({r.worst, std::fabs(dx + pc.x), std::fabs(dy + pc.y)});
        ++r.pairs;
    }
    QTZDVEP_FOCUS_Uninit(nullptr, f);
    return r;
}

TEST(AlignWindowPeer, AnswersMinusPhaseCorrelation) {
    cv::setNumThreads(1);
    const Result whole = Compare(false, 31), quarter = Compare(true, 32);
    std::printf("window search vs phase correlation: whole pixels %.3f, quarter pixels %.3f (largest over %d pairs)\n",
                whole.worst, quarter.worst, whole.pairs);
    EXPECT_LE(whole.worst, 0.1);
    // The search answers in whole pixels. For a shift of 5.25 an answer of 5 is off by 0.25 and 6
    // by 0.75, hence the wider bound.
    EXPECT_LE(quarter.worst, 1.0);
}

}  // namespace
