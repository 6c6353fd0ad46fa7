// Erosion, dilation and both labellings against OpenCV on seeded random maps.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compose/region_test_util.h"
#include "support/support.h"

using namespace tz_region_test;

namespace {

// A 0/255 map: random pixels at the given density, or random rectangles when blobs is set.
std::vector<uint8_t> RandomMap(tz_test::Rng& rng, int32_t w, int32_t h, int32_t pitch, int density,
                               bool blobs) {
    std::vector<uint8_t> m(size_t(pitch) * h, 0);
    // Writes to the whole buffer, but the next loop overwrites the first w bytes of each row. The
    // noise therefore survives only in the padding, where code that reads past the width would
    // pick it up.
    for (auto& v : m) v = uint8_t(rng.Range(0, 255) == 7 ? 255 : 0);  // padding noise
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) m[size_t(y) * pitch + x] = rng.Range(0, 99) < density ? 255 : 0;
    if (blobs) {
        // Clears the picture columns only, so that the padding noise stays in place under the
        // rectangles.
        for (int32_t y = 0; y < h; ++y) std::fill_n(&m[size_t(y) * pitch], w, 0);
        const int n = int(rng.Range(1, 40));
        for (int i = 0; i < n; ++i) {
            const int32_t l = int32_t(rng.Range(0, w - 1)), t = int32_t(rng.Range(0, h - 1));
            // Rectangles are inclusive and clipped to the picture. They may overlap or touch,
            // which gives merged and oddly shaped regions.
            const int32_t r = std::min<int32_t>(w - 1, l + int32_t(rng.Range(0, w / 3 + 1)));
            const int32_t b = std::min<int32_t>(h - 1, t + int32_t(rng.Range(0, h / 3 + 1)));
            for (int32_t y = t; y <= b; ++y)
                for (int32_t x = l; x <= r; ++x) m[size_t(y) * pitch + x] = 255;
        }
    }
    return m;
}

TEST(RegionsPeer, ErodeAndDilateEqualOpenCvCross) {
    tz_test::Rng rng(0x5eed01);
    // The 3 x 3 cross covers a pixel and its four direct neighbours. With OpenCV's default border,
    // positions outside the image do not affect the result, so a single set pixel in a 1 x 1 map
    // survives erosion. Ours must treat the edges in the same way.
    const cv::Mat cross = cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3));
    int checked = 0;
    for (int32_t h = 1; h <= 40; ++h)
        for (int32_t w = 1; w <= 40; ++w) {
            // Zero to three padding bytes, so that mixing up pitch and width shows.
            const int32_t pitch = w + int32_t(rng.Range(0, 3));
            const int density = int(rng.Range(5, 95));
            const auto map = RandomMap(rng, w, h, pitch, density, rng.Range(0, 3) == 0);
            for (int op = 0; op < 2; ++op) {
                // Our operations work in place, so each gets its own copy and the untouched map
                // stays available as input for OpenCV and as the reference for the padding.
                std::vector<uint8_t> ours = map;
                (op ? Dilate_OJB : Erode_OJB)(ours.data(), pitch, w, h);
                // Wraps the map without copying it. The cast is needed because the constructor
                // takes a mutable pointer; the results go to a separate matrix.
                cv::Mat src(h, w, CV_8UC1, const_cast<uint8_t*>(map.data()), size_t(pitch)), dst;
                if (op)
                    cv::dilate(src, dst, cross);
                else
                    cv::erode(src, dst, cross);
                for (int32_t y = 0; y < h; ++y) {
                    ASSERT_EQ(0, std::memcmp(&ours[size_t(y) * pitch], dst.ptr<uint8_t>(y), size_t(w)))
                        << (op ? "dilate " : "erode ") << w << "x" << h << " row " << y;
                    // Padding bytes are neither read nor written.
                    ASSERT_EQ(0, std::memcmp(&ours[size_t(y) * pitch + w], &map[size_t(y) * pitch + w],
                                             size_t(pitch - w)));
                }
                ++checked;
            }
        }
    EXPECT_EQ(checked, 2 * 40 * 40);
}

// Our regions (table and label map) against OpenCV's components of the same mask.
void ExpectMatchesOpenCv(const TRegionLabel& rl, const cv::Mat& mask, int conn, const std::string& what) {
    cv::Mat labels, stats, centroids;
    // OpenCV counts the background as component 0, hence one less here and the shift by one when
    // the statistics are read below.
    const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, conn, CV_32S) - 1;
    // Fatal, because the tables compared below are sized from this number.
    ASSERT_EQ(rl.count, n) << what;
    std::vector<int32_t> ref(size_t(rl.width) * rl.height);
    std::vector<Component> comps(static_cast<size_t>(n));
    for (int32_t y = 0; y < rl.height; ++y)
        for (int32_t x = 0; x < rl.width; ++x) ref[size_t(y) * rl.width + x] = labels.at<int32_t>(y, x);
    for (int i = 0; i < n; ++i) {
        Component& c = comps[static_cast<size_t>(i)];
        c.area = stats.at<int32_t>(i + 1, cv::CC_STAT_AREA);
        c.left = stats.at<int32_t>(i + 1, cv::CC_STAT_LEFT);
        c.top = stats.at<int32_t>(i + 1, cv::CC_STAT_TOP);
        // OpenCV gives a width, our boxes an inclusive right edge: left 2 and width 3 end at
        // column 4.
        c.right = c.left + stats.at<int32_t>(i + 1, cv::CC_STAT_WIDTH) - 1;
        c.bottom = c.top + stats.at<int32_t>(i + 1, cv::CC_STAT_HEIGHT) - 1;
    }
    ExpectSameRegions(rl, ref, comps, what);
}

TEST(RegionsPeer, LabellingMatchesConnectedComponents) {
    tz_test::Rng rng(0x5eed02);
    const int rounds = 300;
    for (int round = 0; round < rounds; ++round) {
        const int32_t w = int32_t(rng.Range(1, 160)), h = int32_t(rng.Range(1, 120));
        // The window starts up to five pixels into a larger map.
        const int32_t x0 = int32_t(rng.Range(0, 5)), y0 = int32_t(rng.Range(0, 5));
        const int32_t pitch = x0 + w + int32_t(rng.Range(0, 4));
        // The margins are filled as part of the picture, so set pixels can lie directly beside the
        // window. A labelling that looks across its border would join regions or stretch boxes.
        const auto map = RandomMap(rng, pitch, y0 + h, pitch, int(rng.Range(10, 90)), round % 3 == 0);
        // Each fifth round labels the zero pixels instead, so that the value to look for is tested
        // and not simply non-zero.
        const uint8_t value = round % 5 == 4 ? 0 : 255;
        const int conn = round % 2 ? 4 : 8;
        const uint8_t* window = map.data() + size_t(y0) * pitch + x0;
        // Any capacity above the run starts labels every region.
        const int32_t runs = RunStarts(window, w, h, pitch, value);
        // One more entry than there are run starts is the smallest table that is certain to hold
        // everything, and zero to three more are added at random. An object needs at least 2
        // entries, so a window without any set pixel gets 2 rather than 1.
        const int32_t maxCount = std::min<int32_t>(32768, std::max<int32_t>(2, runs + 1 + int32_t(rng.Range(0, 3))));
        Labeller l(w, h, maxCount, pitch, x0, y0);
        // Gets the start of the whole map, not of the window. The object knows its own offset and
        // pitch.
        const int32_t got = QTZDTRegionLabel_RegionLabel(nullptr, nullptr, &l.rl, map.data(), conn, value, 1);
        cv::Mat mask(h, w, CV_8UC1);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) mask.at<uint8_t>(y, x) = window[size_t(y) * pitch + x] == value ? 255 : 0;
        const std::string what = "round " + std::to_string(round) + " " + std::to_string(w) + "x" +
                                 std::to_string(h) + " conn " + std::to_string(conn);
        EXPECT_EQ(got, l.rl.count) << what;
        ExpectMatchesOpenCv(l.rl, mask, conn, what);
        // A fatal failure inside a helper ends only that helper, so the loop has to ask for it in
        // order to stop at the first bad round.
        if (HasFatalFailure()) return;
    }
}

TEST(RegionsPeer, LabellingAtFullCapacity) {
    // Single pixels on every other column of every other row: each one opens a label.
    // 200 x 163 of them (32600) fit the largest table of 32768 entries.
    const int32_t w = 400, h = 325;
    std::vector<uint8_t> map(size_t(w) * h, 0);
    for (int32_t y = 0; y < h; y += 2)
        for (int32_t x = 0; x < w; x += 2) map[size_t(y) * w + x] = 255;
    // The pixels do not even touch diagonally, so both connectivities must give the same 32600
    // regions.
    for (int conn : {4, 8}) {
        Labeller l(w, h, 32768);
        ASSERT_EQ(RunStarts(map.data(), w, h, w, 255), 32600);
        QTZDTRegionLabel_RegionLabel(nullptr, nullptr, &l.rl, map.data(), conn, 255, 1);
        cv::Mat mask(h, w, CV_8UC1, map.data());
        ExpectMatchesOpenCv(l.rl, mask, conn, "full capacity, conn " + std::to_string(conn));
    }
}

TEST(RegionsPeer, SelfLabellingMatchesConnectedComponents) {
    tz_test::Rng rng(0x5eed03);
    for (int round = 0; round < 200; ++round) {
        const int32_t w = int32_t(rng.Range(1, 150)), h = int32_t(rng.Range(1, 100));
        const auto map = RandomMap(rng, w, h, w, int(rng.Range(10, 90)), round % 3 == 0);
        const int conn = round % 2 ? 4 : 8;
        // Pixels with no earlier neighbour open a region: size the table for all of them.
        int32_t openers = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // Pixels outside the map count as unset. There is no test against the height,
                // because the current and the previous row are the only ones asked for.
                auto set = [&](int32_t xx, int32_t yy) {
                    return xx >= 0 && yy >= 0 && xx < w && map[size_t(yy) * w + xx] != 0;
                };
                if (!set(x, y)) continue;
                // Left and above for 4, plus the two upper diagonals for 8: the neighbours already
                // visited when scanning row by row.
                const bool earlier = set(x - 1, y) || set(x, y - 1) || (conn == 8 && (set(x - 1, y - 1) || set(x + 1, y - 1)));
                openers += !earlier;
            }
        // Here the exact number of openers is enough, whereas the other labelling needs one spare
        // entry.
        Labeller l(w, h, std::min<int32_t>(32768, std::max<int32_t>(2, openers)));
        // Random labels on the set pixels. The result may depend only on whether a pixel is set,
        // so old numbers must neither join nor separate regions.
        for (size_t i = 0; i < size_t(w) * h; ++i)
            l.rl.labelMap[i] = map[i] ? uint16_t(rng.Range(1, 65535)) : 0;
        const int32_t got = QTZDTRegionLabel_RegionLabel_Self(nullptr, &l.rl, conn);
        cv::Mat mask(h, w, CV_8UC1, const_cast<uint8_t*>(map.data()));
        const std::string what = "round " + std::to_string(round) + " conn " + std::to_string(conn);
        EXPECT_EQ(got, l.rl.count) << what;
        ExpectMatchesOpenCv(l.rl, mask, conn, what);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
