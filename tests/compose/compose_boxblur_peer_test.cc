// The box filter against OpenCV: the mean against cv::blur with repeated borders, and on
// 0/255 masks the growing modes against cv::dilate and the threshold mode against
// cv::erode with a (2r + 1) square.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "compose/compose.h"
#include "support/support.h"

namespace {

// The Mat wraps the vector's own bytes without copying them, so the vector must outlive it and
// keep its size. OpenCV takes rows before columns, hence h before w.
cv::Mat AsMat(std::vector<uint8_t>& v, int w, int h) { return cv::Mat(h, w, CV_8UC1, v.data()); }

// One roll decides each pixel, so the two shares are disjoint. With percent 5 and onePercent 10, a
// roll of 4 gives 255, 14 gives 1 and 15 gives 0.
std::vector<uint8_t> Mask(tz_test::Rng& rng, int w, int h, int percent, int onePercent) {
    std::vector<uint8_t> m(static_cast<size_t>(w) * h);
    for (auto& p : m) {
        const int64_t roll = rng.Range(0, 99);
        p = roll < percent ? 255 : roll < percent + onePercent ? 1 : 0;
    }
    return m;
}

cv::Mat Square(int r) { return cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * r + 1, 2 * r + 1)); }

TEST(BoxBlurPeer, MeanWithinOneOfBlur) {
    tz_test::Rng rng(0xb1);
    for (int r : {0, 1, 2, 3, 6, 9, 10, 12}) {
        for (int round = 0; round < 4; ++round) {
            const int w = static_cast<int>(rng.Range(1, 70)), h = static_cast<int>(rng.Range(1, 50));
            std::vector<uint8_t> ours(static_cast<size_t>(w) * h);
            rng.Fill(ours.data(), ours.size());
            if (round == 3)
                for (auto& p : ours) p = p < 128 ? 0 : 255;
            // The filter works in place, so the peer needs its own copy of the input.
            std::vector<uint8_t> in = ours;
            cv::Mat peer;
            cv::blur(AsMat(in, w, h), peer, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1),
                     cv::BORDER_REPLICATE);
            ASSERT_EQ(0, QTZD_BoxBlur(nullptr, nullptr, ours.data(), w, h, r, 1));
            int worst = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    worst = std::max(worst, std::abs(int{ours[static_cast<size_t>(y) * w + x]} - peer.at<uint8_t>(y, x)));
            // A difference of 1 is allowed because the window-sum model scales by a whole-number
            // factor near 65536 / n², not by an exact division. At radius 9 that factor is 182,
            // and a full window comes to 255.65 before rounding.
            EXPECT_LE(worst, 1) << "radius " << r << ", " << w << " x " << h;
        }
    }
}

TEST(BoxBlurPeer, GrowingModesEqualDilateUpToRadiusSix) {
    tz_test::Rng rng(0xd1);
    // Radius 6 is the last at which a lone 255 grows in mode 2, which needs a rounded mean above
    // 1: 255 / 169 is 1.51 and gives 2, while radius 7 has 255 / 225 = 1.13 and gives 1.
    for (int r = 0; r <= 6; ++r)
        for (int percent : {1, 5, 30}) {
            const int w = static_cast<int>(rng.Range(1, 60)), h = static_cast<int>(rng.Range(1, 45));
            SCOPED_TRACE(testing::Message() << "radius " << r << ", " << w << " x " << h << ", " << percent << "%");
            // Mode 0 on a 0/255 mask.
            std::vector<uint8_t> m0 = Mask(rng, w, h, percent, 0);
            std::vector<uint8_t> in0 = m0;
            cv::Mat dil0;
            // Dilation ignores what lies outside the image. Repeated borders agree with that,
            // since they only count again pixels already in the window.
            cv::dilate(AsMat(in0, w, h), dil0, Square(r));
            ASSERT_EQ(0, QTZD_BoxBlur(nullptr, nullptr, m0.data(), w, h, r, 0));
            EXPECT_EQ(0, cv::countNonZero(AsMat(m0, w, h) != dil0));
            // Mode 2 on a mask with pixels of 1, which end 0 and do not grow.
            std::vector<uint8_t> m2 = Mask(rng, w, h, percent, 10);
            std::vector<uint8_t> only255 = m2;
            for (auto& p : only255) p = p == 255 ? 255 : 0;
            cv::Mat dil2;
            cv::dilate(AsMat(only255, w, h), dil2, Square(r));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (m2[static_cast<size_t>(y) * w + x] == 1) dil2.at<uint8_t>(y, x) = 0;
            ASSERT_EQ(0, QTZD_BoxBlur(nullptr, nullptr, m2.data(), w, h, r, 2));
            EXPECT_EQ(0, cv::countNonZero(AsMat(m2, w, h) != dil2));
        }
    // At radius 12 a lone pixel's mean rounds to 0: it does not spread in either mode.
    for (int mode : {0, 2}) {
        std::vector<uint8_t> lone(31 * 31, 0);
        // The pixel sits at the centre (15, 15). A window that holds it sums to 255, and 255 / 625
        // is 0.41.
        lone[15 * 31 + 15] = 255;
        const std::vector<uint8_t> before = lone;
        ASSERT_EQ(0, QTZD_BoxBlur(nullptr, nullptr, lone.data(), 31, 31, 12, mode));
        EXPECT_EQ(before, lone) << "mode " << mode;
    }
}

TEST(BoxBlurPeer, ThresholdModeEqualsErodeUpToRadiusThree) {
    tz_test::Rng rng(0xe3);
    // Mode 3 needs a mean above 250. At radius 3 one hole leaves 48 * 255 / 49, which comes to 250
    // and clears the pixel; at radius 4 it would leave 252 and the pixel would stay.
    for (int r = 0; r <= 3; ++r)
        for (int percent : {60, 90, 98}) {
            const int w = static_cast<int>(rng.Range(1, 60)), h = static_cast<int>(rng.Range(1, 45));
            SCOPED_TRACE(testing::Message() << "radius " << r << ", " << w << " x " << h << ", " << percent << "%");
            std::vector<uint8_t> m = Mask(rng, w, h, percent, 1);
            std::vector<uint8_t> only255 = m;
            for (auto& p : only255) p = p == 255 ? 255 : 0;
            cv::Mat ero;
            cv::erode(AsMat(only255, w, h), ero, Square(r));
            ASSERT_EQ(0, QTZD_BoxBlur(nullptr, nullptr, m.data(), w, h, r, 3));
            EXPECT_EQ(0, cv::countNonZero(AsMat(m, w, h) != ero));
        }
}

}  // namespace
