// The kit, the corner finder and the flow beside OpenCV: pyramid, derivatives and box sums
// bit for bit, the response from OpenCV's stages, patches, corners per tracker cell and
// tracked points within tolerances.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "engine/align/kit.h"
#include "engine/engine.h"
#include "support/dead_leaves.h"
#include "tests/engine/align/frames.h"
#include "tests/engine/align/kit_models.h"

namespace {

using namespace tz_align_test;
using tz_scene::Grey;

// Wraps the pixels without copying, so the Grey must outlive the Mat and its buffer must not be
// resized meanwhile. Assumes tight rows of width bytes.
cv::Mat View(Grey& g) { return cv::Mat(g.height, g.width, CV_8UC1, g.pixels.data()); }

// Halves an image in the two calls the library needs: the first takes the even part of the size,
// the second gets the full size and completes the border. Odd sizes round up, so a 5 x 5 source
// goes in as 4 x 4 and comes out as 3 x 3. Both calls share one scratch buffer.
Grey Reduce(const Grey& s) {
    Grey d;
    d.width = (s.width + 1) / 2;
    d.height = (s.height + 1) / 2;
    d.pixels.assign(size_t(d.width) * d.height, 0);
    int32_t bytes = 0;
    EXPECT_EQ(QTZDicmPyrDownGetBufSize_Gauss5x5_C1R(s.width & ~1, s.height, QTZDICM_8U, &bytes), 0);
    // The extra byte keeps the vector non-empty, and so its pointer non-null, even if the size
    // asked for is 0.
    std::vector<uint8_t> buf(size_t(bytes) + 1);
    EXPECT_EQ(QTZDicmPyrDown_Gauss5x5_8u_C1R(s.pixels.data(), s.width, d.pixels.data(), d.width, s.width & ~1,
                                             s.height & ~1, buf.data()),
              0);
    EXPECT_EQ(QTZDicmPyrDownBorder_8u_C1R(s.pixels.data(), s.width, s.width, s.height, d.pixels.data(), d.width,
                                          d.width, d.height, buf.data()),
              0);
    return d;
}

// The noise seed is offset from the scene seed, so the two random streams differ while one seed
// still fixes the whole image.
Grey Scene816(uint64_t seed) {
    tz_scene::Scene s(816, 612, seed);
    tz_scene::PaintDeadLeaves(&s, seed);
    Grey g = tz_scene::LumaWindow(s.picture, 0, 0, 816, 612);
    tz_scene::AddNoise(&g, 2.0, seed + 100);
    return g;
}

// Runs through each size from 2 to 40 in both directions, so the odd and even combinations of
// width and height are met, then one full scene for longer rows.
TEST(AlignKitPeer, PyramidBitwise) {
    std::mt19937_64 rng(17);
    for (int h = 2; h <= 40; ++h)
        for (int w = 2; w <= 40; ++w) {
            Grey s = RandomGrey(w, h, rng);
            cv::Mat want;
            cv::pyrDown(View(s), want);
            Grey got = Reduce(s);
            ASSERT_EQ(want.cols, got.width);
            ASSERT_EQ(want.rows, got.height);
            // A Mat that OpenCV has just allocated is continuous, so the whole image can be
            // compared as one run from row 0.
            ASSERT_TRUE(std::equal(got.pixels.begin(), got.pixels.end(), want.ptr<uint8_t>(0))) << w << "x" << h;
        }
    Grey s = Scene816(3);
    cv::Mat want;
    cv::pyrDown(View(s), want);
    Grey got = Reduce(s);
    // The comparison yields a mask that is nonzero where pixels differ, so a count of 0 means
    // identical images.
    ASSERT_EQ(cv::countNonZero(want != cv::Mat(got.height, got.width, CV_8UC1, got.pixels.data())), 0);
}

// Filters the image in consecutive stripes through one filter state, which carries what it needs
// between calls. The entries of rows must add up to the image height; dx picks the x derivative,
// otherwise y.
std::vector<int16_t> OurSobel(Grey& g, bool dx, const std::vector<int>& rows) {
    QTZDicmFilterState* f = nullptr;
    EXPECT_EQ(QTZDicmSobelInitAlloc(nullptr, g.width, QTZDICM_16S, 3, dx, !dx, &f), 0);
    // Two spare rows give room should the stripes return more than the image height; the check on
    // at then reports it and the resize drops them.
    std::vector<int16_t> out(size_t(g.width) * (g.height + 2));
    int in = 0, at = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Stage 0 is a whole image in one call, 1 the first stripe, 4 a middle one and 2 the last.
        // Rows {5, 7, 3} therefore run as 1, 4, 2.
        const int stage = rows.size() == 1 ? 0 : (i == 0 ? 1 : (i + 1 == rows.size() ? 2 : 4));
        QTZDcmSize sz{g.width, rows[i]};
        EXPECT_EQ(QTZDicmSobel_8u16s_C1R(g.pixels.data() + size_t(in) * g.width, g.width,
                                         out.data() + size_t(at) * g.width, 2 * g.width, &sz, f, stage),
                  0);
        in += rows[i];
        // The call overwrites sz.height with the number of rows it wrote, which need not equal the
        // rows fed in, so input and output positions advance separately.
        at += sz.height;
    }
    EXPECT_EQ(at, g.height);
    QTZDicmFilterFree(nullptr, &f);
    out.resize(size_t(g.width) * g.height);
    return out;
}

// One plan filters the image whole; up to four more cut it into random stripes of 1 to 12 rows.
// Each must give the same bits as OpenCV, so the cuts may leave no trace in the result.
TEST(AlignKitPeer, SobelWholeAndInRandomStripesBitwise) {
    std::mt19937_64 rng(8);
    std::vector<Grey> images = {Scene816(4)};
    for (int i = 0; i < 12; ++i) images.push_back(RandomGrey(3 + int(rng() % 60), 3 + int(rng() % 50), rng));
    for (Grey& g : images)
        for (bool dx : {true, false}) {
            cv::Mat want;
            cv::Sobel(View(g), want, CV_16S, dx, !dx, 3, 1, 0, cv::BORDER_REPLICATE);
            std::vector<std::vector<int>> plans = {{g.height}};
            for (int t = 0; t < 4; ++t) {
                std::vector<int> rows;
                int left = g.height;
                while (left > 0) {
                    rows.push_back(std::min(left, 1 + int(rng() % 12)));
                    left -= rows.back();
                }
                // A plan of a single stripe would run as stage 0 and only repeat the whole-image
                // plan, so it is left out.
                if (rows.size() >= 2) plans.push_back(rows);
            }
            for (const auto& rows : plans) {
                const std::vector<int16_t> got = OurSobel(g, dx, rows);
                ASSERT_TRUE(std::equal(got.begin(), got.end(), want.ptr<int16_t>(0)))
                    << g.width << "x" << g.height << " dx " << dx << " stripes " << rows.size();
            }
        }
}

// The other derivative filters the set-up builds, whole images, against OpenCV's Sobel
// and Scharr (16-bit results saturate in both).
TEST(AlignKitPeer, OtherAperturesAndOrdersBitwise) {
    std::mt19937_64 rng(31);
    // Aperture -1 stands for the Scharr kernel, which OpenCV offers as a function of its own,
    // hence the branch below. Aperture 1 differentiates without smoothing across.
    struct Case {
        int aperture, dx, dy;
    } cases[] = {{5, 1, 0}, {5, 0, 1}, {5, 2, 1}, {7, 1, 0}, {7, 1, 2}, {3, 2, 0}, {3, 1, 1}, {1, 1, 0}, {1, 0, 2}, {-1, 1, 0}, {-1, 0, 1}};
    for (int t = 0; t < 3; ++t) {
        Grey g = RandomGrey(5 + int(rng() % 50), 5 + int(rng() % 40), rng);
        // The random image is still drawn first, so the generator advances in each round before
        // the scene replaces it.
        if (t == 0) g = Scene816(9);
        for (const Case& c : cases) {
            cv::Mat want;
            if (c.aperture == -1)
                cv::Scharr(View(g), want, CV_16S, c.dx, c.dy, 1, 0, cv::BORDER_REPLICATE);
            else
                cv::Sobel(View(g), want, CV_16S, c.dx, c.dy, c.aperture, 1, 0, cv::BORDER_REPLICATE);
            QTZDicmFilterState* f = nullptr;
            ASSERT_EQ(QTZDicmSobelInitAlloc(nullptr, g.width, QTZDICM_16S, c.aperture, c.dx, c.dy, &f), 0);
            std::vector<int16_t> got(g.pixels.size());
            QTZDcmSize sz{g.width, g.height};
            ASSERT_EQ(QTZDicmSobel_8u16s_C1R(g.pixels.data(), g.width, got.data(), 2 * g.width, &sz, f, 0), 0);
            ASSERT_EQ(sz.height, g.height);
            QTZDicmFilterFree(nullptr, &f);
            ASSERT_TRUE(std::equal(got.begin(), got.end(), want.ptr<int16_t>(0)))
                << "aperture " << c.aperture << " dx " << c.dx << " dy " << c.dy << " on " << g.width << "x" << g.height;
        }
    }
}

// Compares 3 x 3 sums on interleaved three-channel data, the layout the corner response uses for
// its products.
TEST(AlignKitPeer, BoxSumBitwise) {
    std::mt19937_64 rng(12);
    for (int t = 0; t < 12; ++t) {
        const int w = 1 + int(rng() % 70), h = 1 + int(rng() % 40);
        cv::Mat src(h, w, CV_32SC3);
        // Values stay within one million either way, so nine of them reach at most 9,000,000: no
        // 32-bit overflow here, and the doubles on OpenCV's side are exact. Wrapping sums are left
        // to the robustness test.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 3 * w; ++x) src.ptr<int32_t>(y)[x] = int32_t(rng() % 2000001) - 1000000;
        cv::Mat want;
        cv::boxFilter(src, want, CV_64F, cv::Size(3, 3), cv::Point(-1, -1), false, cv::BORDER_REPLICATE);
        cv::Mat got = src.clone();
        QTZDicmFilterState* f = nullptr;
        ASSERT_EQ(QTZDicmBlurInitAlloc(nullptr, w, QTZDICM_32S, 3, 3, &f), 0);
        QTZDcmSize sz{w, h};
        // Source and destination are the same buffer, so this also checks that the filter never
        // reads a row it has already overwritten. OpenCV worked on src, which stays untouched.
        ASSERT_EQ(QTZDicmBlur_32s_CnR(got.ptr<int32_t>(0), int32_t(got.step), got.ptr<int32_t>(0), int32_t(got.step),
                                      &sz, f, 0),
                  0);
        ASSERT_EQ(sz.height, h);
        QTZDicmFilterFree(nullptr, &f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 3 * w; ++x)
                ASSERT_EQ(double(got.ptr<int32_t>(y)[x]), want.ptr<double>(y)[x]) << w << "x" << h << " " << x << "," << y;
    }
}

// Rebuilds the response from OpenCV's derivatives and box sums, then applies ResponseModel to the
// three sums per pixel. A mismatch here while the Sobel and box tests pass points at the products
// or the formula.
TEST(AlignKitPeer, ResponseFromOpenCvStagesAndTheFormula) {
    std::vector<Grey> images = {Scene816(5), Scene816(6)};
    std::mt19937_64 rng(3);
    images.push_back(RandomGrey(57, 43, rng));
    for (Grey& g : images) {
        cv::Mat ix, iy;
        cv::Sobel(View(g), ix, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
        cv::Sobel(View(g), iy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
        // Doubles hold these sums exactly: a 3 x 3 Sobel value is at most 1020 in size, its square
        // 1,040,400, and nine of those 9,363,600. The casts to int64_t below therefore lose
        // nothing.
        cv::Mat prod(g.height, g.width, CV_64FC3);
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                const double a = ix.at<int16_t>(y, x), b = iy.at<int16_t>(y, x);
                prod.at<cv::Vec3d>(y, x) = cv::Vec3d(a * a, a * b, b * b);
            }
        cv::Mat sums;
        cv::boxFilter(prod, sums, CV_64F, cv::Size(3, 3), cv::Point(-1, -1), false, cv::BORDER_REPLICATE);
        QTZDcmMat m = MatOver(g);
        std::vector<int32_t> map(g.pixels.size());
        int32_t best = 0;
        ASSERT_EQ(tz_kit::CornerResponse(nullptr, m, map.data(), g.width, &best), 0);
        // Starting from 0 means an image without a positive response would be expected to report a
        // best of 0.
        int64_t wantBest = 0, positive = 0;
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                const cv::Vec3d s = sums.at<cv::Vec3d>(y, x);
                const int64_t want = ResponseModel(int64_t(s[0]), int64_t(s[1]), int64_t(s[2]));
                ASSERT_EQ(map[size_t(y) * g.width + x], want) << x << "," << y;
                wantBest = std::max(wantBest, want);
                positive += want > 0;
            }
        EXPECT_EQ(best, wantBest);
        // Asks for more than 2% positive pixels, so the equality above cannot pass on maps that
        // are almost wholly zero or negative.
        EXPECT_GT(positive, int64_t(g.pixels.size() / 50));  // the texture has corners everywhere
    }
}

// Odd patch sizes from 1 to 33 with centres up to 30 pixels beyond the frame, so patches fall
// wholly inside, across an edge and fully outside.
TEST(AlignKitPeer, PatchesInsideAndOutside) {
    Grey g = Scene816(7);
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<float> px(-30.0f, 846.0f), py(-30.0f, 642.0f);
    double worstIn = 0, worstOut = 0;
    for (int t = 0; t < 4000; ++t) {
        const int pw = 2 * int(rng() % 17) + 1, ph = 2 * int(rng() % 17) + 1;
        const float cx = px(rng), cy = py(rng);
        cv::Mat want;
        cv::getRectSubPix(View(g), cv::Size(pw, ph), cv::Point2f(cx, cy), want, CV_32F);
        std::vector<int32_t> got(size_t(pw) * ph);
        ASSERT_EQ(QTZDcmGetRectSubPix(g.pixels.data(), g.width, g.width, g.height, got.data(), pw * 4, pw, ph, cx, cy),
                  0);
        // The extra + 1 on the right and bottom counts the neighbour that interpolation reads at a
        // fractional centre. A 33-wide patch at cx = 798.5 reaches 815.5, still below 816, and is
        // inside.
        const bool inside = cx - pw / 2 >= 0 && cy - ph / 2 >= 0 && cx + pw / 2 + 1 < g.width && cy + ph / 2 + 1 < g.height;
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                // The library returns integers scaled by 16384, so they are divided back to grey
                // levels before the comparison. Inside and outside keep separate maxima to show
                // which case drifts.
                const double d = std::fabs(got[size_t(y) * pw + x] / 16384.0 - want.at<float>(y, x));
                (inside ? worstIn : worstOut) = std::max(inside ? worstIn : worstOut, d);
            }
    }
    std::printf("patch difference: inside %.4f, outside %.4f\n", worstIn, worstOut);
    EXPECT_LE(worstIn, 0.05);
    EXPECT_LE(worstOut, 0.05);
}

// The strongest corner of each tracker cell (5 x 4 grid) against OpenCV's, pooled over six
// seeded scenes.
TEST(AlignKitPeer, StrongestCornerPerCell) {
    // Gives cells of 159 x 148 pixels and a minimum corner distance of 49.
    const int W = 816, H = 612, cw = (W - 20) / 5, ch = (H - 20) / 4, md = std::min(cw, ch) / 3;
    int agree = 0, cells = 0, lowest = 100;
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        Grey g = Scene816(seed * 11);
        int sceneAgree = 0, sceneCells = 0;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 5; ++c) {
                Grey cell;
                cell.width = cw;
                cell.height = ch;
                cell.pixels.resize(size_t(cw) * ch);
                // Each cell is copied out rather than viewed in place, because OpenCV filters on a
                // sub-view can read the pixels around it. Both finders then see the same isolated
                // image.
                for (int y = 0; y < ch; ++y)
                    std::memcpy(&cell.at(0, y), &g.at(c * cw, 10 + r * ch + y), size_t(cw));
                std::vector<cv::Point2f> want;
                // Harris with k = 0 leaves just the determinant of the gradient matrix as the
                // score. Corners come back strongest first, so index 0 is the one to compare.
                cv::goodFeaturesToTrack(View(cell), want, 2, 0.01, md, cv::noArray(), 3, true, 0.0);
                QTZDcmMat m = MatOver(cell);
                QTZDcmPoint2D32f got[2];
                // Goes in as the capacity of got and comes back as the number of corners found.
                int32_t count = 2;
                ASSERT_EQ(QTZDcmGoodFeaturesToTrack(nullptr, &m, got, &count, 0.01f, md), 0);
                // A cell where either side finds nothing counts neither for nor against; the later
                // check for more than 15 compared cells keeps this from hiding a general failure.
                if (want.empty() || count == 0) continue;
                ++sceneCells;
                sceneAgree += std::fabs(got[0].x - want[0].x) <= 1.0f && std::fabs(got[0].y - want[0].y) <= 1.0f;
            }
        ASSERT_GT(sceneCells, 15);
        lowest = std::min(lowest, 100 * sceneAgree / sceneCells);
        agree += sceneAgree;
        cells += sceneCells;
    }
    std::printf("strongest corner within 1 px: %d of %d cells (%.0f%%), lowest scene %d%%\n", agree, cells,
                100.0 * agree / cells, lowest);
    // Only the pooled share must reach 80%. The lowest scene is printed for information and has no
    // limit of its own.
    EXPECT_GE(agree * 100, cells * 80);
}

// Tracks corners of one frame into a shifted copy and checks them twice: against the known shift,
// and against OpenCV given the same points and matching settings.
TEST(AlignKitPeer, FlowBesideOpenCvAndTheTruth) {
    const int W = 400, H = 300;
    const ShiftSource src(W, H, 22, 4, 41);
    const double shifts[][2] = {{0, 0}, {5, -3}, {-9.25, 4.75}, {13.5, 11.25}, {-20, -17.5}, {19.75, 20}, {0.5, -0.25}};
    double worstPeer = 0, worstTruth = 0;
    int compared = 0;
    for (const auto& s : shifts) {
        FramePair p = src.Pair(s[0], s[1]);
        // Different seeds give the two frames unrelated noise, so the tracker cannot gain from
        // noise that matches in both.
        tz_scene::AddNoise(&p.a, 2.0, 5);
        tz_scene::AddNoise(&p.b, 2.0, 6);
        QTZDcmMat ma = MatOver(p.a), mb = MatOver(p.b);
        std::vector<QTZDcmPoint2D32f> pts(60);
        int32_t count = 60;
        ASSERT_EQ(QTZDcmGoodFeaturesToTrack(nullptr, &ma, pts.data(), &count, 0.01f, 20), 0);
        pts.resize(size_t(count));
        ASSERT_GE(count, 30);
        std::vector<QTZDcmPoint2D32f> next(pts.size());
        std::vector<uint8_t> st(pts.size());
        // The library takes half sizes: 15 means a window of 2 * 15 + 1 = 31, the size given to
        // OpenCV below. Criteria type 3 likewise corresponds to COUNT | EPS.
        ASSERT_EQ(QTZDcmCalcOpticalFlowPyrLK(nullptr, &ma, &mb, nullptr, nullptr, pts.data(), next.data(), count, 15,
                                             15, 3, st.data(), nullptr, {3, 10, 0.1f}, 0),
                  0);
        std::vector<cv::Point2f> cvPrev, cvNext;
        for (auto& q : pts) cvPrev.push_back({q.x, q.y});
        std::vector<uchar> cvSt;
        std::vector<float> cvErr;
        cv::calcOpticalFlowPyrLK(View(p.a), View(p.b), cvPrev, cvNext, cvSt, cvErr, cv::Size(31, 31), 3,
                                 cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 10, 0.1));
        for (size_t i = 0; i < pts.size(); ++i) {
            const double tx = pts[i].x + s[0], ty = pts[i].y + s[1];
            const bool inside = tx >= 0 && ty >= 0 && tx < W && ty < H;
            // A point whose true target lies outside the second frame has nothing to be found
            // there, so neither its status nor its position is checked.
            if (!inside) continue;
            ASSERT_EQ(st[i], 1) << s[0] << "," << s[1] << " point " << i;
            worstTruth = std::max({worstTruth, std::fabs(next[i].x - tx), std::fabs(next[i].y - ty)});
            // OpenCV is compared only 40 pixels or more from the border, well beyond the 15-pixel
            // half window at full size. The check against the truth still runs up to the edge.
            const bool deep = tx >= 40 && ty >= 40 && tx < W - 40 && ty < H - 40;
            if (deep && cvSt[i]) {
                worstPeer = std::max({worstPeer, double(std::fabs(next[i].x - cvNext[i].x)),
                                      double(std::fabs(next[i].y - cvNext[i].y))});
                ++compared;
            }
        }
    }
    std::printf("flow: %d points beside the peer, worst %.3f px; worst against the truth %.3f px\n", compared,
                worstPeer, worstTruth);
    // Guards against passing with few or no points compared, as worstPeer would then stay at 0.
    EXPECT_GT(compared, 100);
    EXPECT_LE(worstPeer, 0.1);
    EXPECT_LE(worstTruth, 0.25);
}

}  // namespace
