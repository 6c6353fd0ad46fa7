// The signed box filter against OpenCV's unnormalised box filter with repeated borders:
// our means follow the peer's window sums exactly.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "compose/compose.h"
#include "support/support.h"

namespace {

// The peer's sums are taken first, because src wraps the same buffer that QTZD_BoxBlur16 then
// overwrites in place; swapping the two would compare against sums of blurred data.
TEST(BoxBlur16Peer, MeansFollowTheBoxSums) {
    tz_test::Rng rng(0x16b);
    for (int r : {1, 6, 12}) {
        for (int round = 0; round < 4; ++round) {
            const int w = static_cast<int>(rng.Range(1, 90)), h = static_cast<int>(rng.Range(1, 70));
            std::vector<int16_t> map(static_cast<size_t>(w) * h);
            // Full-range values, then small ones as the delta-Y map holds.
            for (auto& v : map)
                v = static_cast<int16_t>(round < 2 ? rng.Range(-32768, 32767) : rng.Range(-16, 16));
            cv::Mat src(h, w, CV_16SC1, map.data()), sums;
            cv::boxFilter(src, sums, CV_32S, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), false,
                          cv::BORDER_REPLICATE);
            // k is 65536 / n² rounded to nearest. For r = 1, n² = 9 and k = 131081 / 18 = 7282, so
            // k * 9 = 65538, slightly more than 65536.
            const int64_t n = 2 * r + 1, k = (n * n + 131072) / (2 * n * n);
            ASSERT_EQ(QTZD_BoxBlur16(nullptr, map.data(), w, h, r), 0);
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int64_t s = sums.at<int32_t>(y, x);
                    // Adding 32768 rounds the 16-bit shift. The clamp is needed because k may be
                    // rounded up: nine entries of 32767 at r = 1 give 32768 before it.
                    const int64_t mean = std::clamp<int64_t>((k * s + 32768) >> 16, -32768, 32767);
                    wrong += map[static_cast<size_t>(y) * w + x] != mean;
                }
            EXPECT_EQ(wrong, 0) << w << "x" << h << " r" << r;
        }
    }
}

TEST(BoxBlur16Peer, ExtremeConstantsStayAtRadius12) {
    for (int16_t v : {int16_t(32767), int16_t(-32768)}) {
        const int w = 57, h = 41;
        std::vector<int16_t> map(static_cast<size_t>(w) * h, v);
        cv::Mat src(h, w, CV_16SC1, map.data()), sums;
        cv::boxFilter(src, sums, CV_32S, cv::Size(25, 25), cv::Point(-1, -1), false, cv::BORDER_REPLICATE);
        // Checks the peer's border handling first: even the corner window must hold 625 repeated
        // values. The blur then scales by 105 * 625 = 65625, so both extremes overshoot and rely
        // on the clamp.
        ASSERT_EQ(sums.at<int32_t>(0, 0), 625 * int32_t{v});
        ASSERT_EQ(QTZD_BoxBlur16(nullptr, map.data(), w, h, 12), 0);
        EXPECT_EQ(std::count(map.begin(), map.end(), v), static_cast<long>(map.size())) << v;
    }
}

}  // namespace
