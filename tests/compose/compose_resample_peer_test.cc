// The resampler beside OpenCV's area resize (INTER_AREA) on portraits tiled to 2048 x 1536:
// luma by N, chroma by N / 2 of its own plane, compared by PSNR. The sparse taps alias a
// little, so the bounds are a floor, not an equality.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "compose/compose.h"
#include "support/scene.h"

namespace {

// Both matrices must hold 8-bit samples, and b must be at least as large as a, whose size drives
// the loops. Equal planes would divide by zero, so they return 99. A mean squared error of 1 gives
// 10 log10(65025), about 48.1 dB.
double Psnr(const cv::Mat& a, const cv::Mat& b) {
    double se = 0;
    for (int y = 0; y < a.rows; ++y)
        for (int x = 0; x < a.cols; ++x) {
            const double d = double(a.at<uint8_t>(y, x)) - double(b.at<uint8_t>(y, x));
            se += d * d;
        }
    const double mse = se / double(a.rows * a.cols);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Wraps plane k without copying: the matrix borrows the descriptor's memory, which must outlive
// it. The pitch becomes the row step, so a smaller cols x rows views just the top left of the
// plane.
cv::Mat PlaneOf(const __tag_KETH_OFFSCREEN& d, int k, int cols, int rows) {
    return cv::Mat(rows, cols, CV_8UC1, d.plane[k], size_t(d.pitch[k]));
}

TEST(ResamplerPeer, CloseToAreaResize) {
    cv::setNumThreads(1);
    const std::vector<tz_scene::Portrait> portraits = tz_scene::LoadPortraits(true);
    ASSERT_EQ(portraits.size(), 2u) << "portrait fixtures or djpeg missing";
    const tz_scene::Scene scene = tz_scene::Scene::Tiled(2048, 1536, portraits, 7);
    for (uint32_t format : {0x601u, 0x603u, 0x801u}) {
        const tz_scene::Image src = tz_scene::ToFormat(scene.picture, format);
        // The peer's chroma planes: planar as they are, interleaved ones split.
        const bool half = format != 0x603;
        // The three formats all have half-width chroma; only 0x603 keeps a chroma row for every
        // luma row.
        const int cw = 1024, ch = half ? 768 : 1536;
        cv::Mat u(ch, cw, CV_8UC1), v(ch, cw, CV_8UC1);
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                if (format == 0x801) {
                    u.at<uint8_t>(y, x) = src.desc.plane[1][size_t(y) * src.desc.pitch[1] + 2 * x];
                    v.at<uint8_t>(y, x) = src.desc.plane[1][size_t(y) * src.desc.pitch[1] + 2 * x + 1];
                } else {
                    u.at<uint8_t>(y, x) = src.desc.plane[1][size_t(y) * src.desc.pitch[1] + x];
                    v.at<uint8_t>(y, x) = src.desc.plane[2][size_t(y) * src.desc.pitch[2] + x];
                }
            }
        for (int n = 2; n <= 8; ++n) {
            // The null crop lets the resampler cut the picture to multiples of 2n, and the peer
            // must see the same area or the two drift apart. For n = 3 that is 2046 x 1536 in and
            // 682 x 512 out.
            const int W = 2048 / (2 * n) * 2 * n, H = 1536 / (2 * n) * 2 * n, ow = W / n, oh = H / n;
            std::vector<uint8_t> planes[3];
            __tag_KETH_OFFSCREEN dst{};
            dst.format = KETH_FORMAT_I444;
            dst.width = ow;
            dst.height = oh;
            for (int k = 0; k < 3; ++k) {
                planes[k].assign(size_t(ow) * oh, 0);
                dst.plane[k] = planes[k].data();
                dst.pitch[k] = ow;
            }
            ASSERT_EQ(ZEH_ScaleCropImage(nullptr, &src.desc, &dst, nullptr, n, 0), 0u);
            cv::Mat py, pu, pv;
            cv::resize(PlaneOf(src.desc, 0, W, H), py, cv::Size(ow, oh), 0, 0, cv::INTER_AREA);
            // W is a multiple of 2n, so W / 2 still divides by n / 2 into exactly ow columns. With
            // 0x603 the rows shrink by n while the columns shrink by n / 2.
            const cv::Rect chromaCrop(0, 0, W / 2, half ? H / 2 : H);
            cv::resize(u(chromaCrop), pu, cv::Size(ow, oh), 0, 0, cv::INTER_AREA);
            cv::resize(v(chromaCrop), pv, cv::Size(ow, oh), 0, 0, cv::INTER_AREA);
            const double ly = Psnr(PlaneOf(dst, 0, ow, oh), py);
            const double lu = Psnr(PlaneOf(dst, 1, ow, oh), pu), lv = Psnr(PlaneOf(dst, 2, ow, oh), pv);
            std::printf("format 0x%x factor %d: PSNR Y %.2f U %.2f V %.2f dB\n", format, n, ly, lu, lv);
            // 25 dB allows an RMS error of about 14 levels, 38 dB only about 3.
            EXPECT_GE(ly, 25.0) << std::hex << format << std::dec << " factor " << n;
            EXPECT_GE(lu, 38.0) << std::hex << format << std::dec << " factor " << n;
            EXPECT_GE(lv, 38.0) << std::hex << format << std::dec << " factor " << n;
        }
    }
}

}  // namespace
