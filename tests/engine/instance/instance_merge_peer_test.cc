// A merged and saved burst as another decoder reads it: away from every face of the burst
// (beyond three face widths of each box in any frame) the saved result is frame 0's
// picture, the merge having changed nothing there.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "instance_fixture.h"
#include "support/support.h"

namespace {

using tz_instance::BurstOf;
using tz_instance::Processed;

// Chebyshev distance of a pixel from an exclusive box (0 inside).
int64_t Distance(int x, int y, const __tag_rect& b) {
    const int64_t dx = std::max<int64_t>({int64_t{b.left} - x, 0, int64_t{x} - (b.right - 1)});
    const int64_t dy = std::max<int64_t>({int64_t{b.top} - y, 0, int64_t{y} - (b.bottom - 1)});
    return std::max(dx, dy);
}

TEST(MergePeer, ResultIsFrameZeroAwayFromTheFaces) {
    const tz_burst::Manifest& m = BurstOf(1280, 960, 3, 2);
    ASSERT_EQ(m.paths.size(), 3u);
    Processed run(m);
    ASSERT_GE(run.table.count, 2);
    std::vector<int32_t> persons, faces;
    for (int p = 0; p < run.table.count; ++p) {
        persons.push_back(p);
        faces.push_back(run.table.records[p].bestIndex);
    }
    __tag_MBITMAP* shown = nullptr;
    ASSERT_EQ(run.bf.ApplyMultiMerge(persons.data(), faces.data(), int32_t(persons.size()), &shown), 0);
    const std::string path = tz_test::TempDir() + "/merged.jpg";
    ASSERT_EQ(run.bf.SaveResult(path.c_str(), 98), 0);

    const cv::Mat result = cv::imread(path, cv::IMREAD_GRAYSCALE | cv::IMREAD_IGNORE_ORIENTATION);
    const cv::Mat frame0 = cv::imread(m.paths[0], cv::IMREAD_GRAYSCALE | cv::IMREAD_IGNORE_ORIENTATION);
    ASSERT_EQ(result.cols, m.width);
    ASSERT_EQ(result.rows, m.height);
    ASSERT_EQ(frame0.size(), result.size());

    double squared = 0;
    int64_t counted = 0, changedNearFaces = 0;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            bool far = true;
            for (const auto& frameBoxes : m.boxes)
                for (const __tag_rect& b : frameBoxes)
                    if (b.right > b.left && Distance(x, y, b) <= 3 * int64_t(b.right - b.left)) far = false;
            const int d = int(result.at<uint8_t>(y, x)) - int(frame0.at<uint8_t>(y, x));
            if (!far) {
                if (std::abs(d) > 8) ++changedNearFaces;
                continue;
            }
            squared += double(d) * d;
            ++counted;
        }
    // The region must be a real part of the picture, and the merge must have pasted something.
    ASSERT_GT(counted, int64_t(m.width) * m.height / 10) << "too little of the picture lies away from the faces";
    EXPECT_GT(changedNearFaces, 0) << "nothing was pasted";
    const double mse = squared / double(counted);
    const double psnr = mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
    std::printf("away from the faces: %lld pixels, PSNR %.1f dB against frame 0\n", (long long)counted, psnr);
    EXPECT_GE(psnr, 40.0);
}

}  // namespace
