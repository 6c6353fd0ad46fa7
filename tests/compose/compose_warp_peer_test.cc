// Warps against OpenCV's bilinear remap with repeated borders, compared inside the valid
// rectangle: the row kernel at equal 1/16-pixel positions, the strip warp through ramp and
// turn fields at the field's exact positions, and the analysis warp at factors 2, 4, 8.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "compose/compose.h"
#include "warp_fixtures.h"
#include "engine/engine.h"
#include "support/engine_context.h"
#include "support/scene.h"
#include "support/support.h"

namespace {

// Seeded uniform noise smoothed with a Gaussian of sigma 3 and stretched to 0..255.
cv::Mat Noise(int w, int h, uint64_t seed) {
    cv::Mat m(h, w, CV_32FC1);
    tz_test::Rng rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m.at<float>(y, x) = static_cast<float>(rng.Range(0, 255));
    // Smoothing keeps neighbouring pixels close in value, so a small position error gives only a
    // small luma error and the limits of the tests can be tight. The zero size lets OpenCV derive
    // the kernel from sigma.
    cv::GaussianBlur(m, m, cv::Size(0, 0), 3.0, 3.0, cv::BORDER_REFLECT);
    cv::Mat out;
    cv::normalize(m, m, 0, 255, cv::NORM_MINMAX);
    // The new matrix is continuous, without row padding; the tests rely on this when they copy W *
    // H bytes straight from its data pointer.
    m.convertTo(out, CV_8UC1);
    return out;
}

// Samples one position through 1 x 1 maps. Past the last column or row the edge pixel is repeated.
uint8_t Remap1(const cv::Mat& src, float x, float y) {
    cv::Mat mx(1, 1, CV_32FC1, cv::Scalar(x)), my(1, 1, CV_32FC1, cv::Scalar(y)), out;
    cv::remap(src, out, mx, my, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return out.at<uint8_t>(0, 0);
}

struct Stats {
    int worst = 0;
    double sum = 0;
    long n = 0;
    void Add(int d) {
        worst = std::max(worst, std::abs(d));
        sum += std::abs(d);
        ++n;
    }
    // With nothing added the mean and the worst are 0 and would pass any upper limit, so the tests
    // also check n.
    double mean() const { return n ? sum / n : 0; }
};

// The 1/16-pixel positions the kernel samples: single columns step the displacement per
// column, groups of four (from the first multiple of 4 to the last) share their first
// column's displacement.
void KernelPositions(int x0, int x1, int y, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int f,
                     std::vector<int32_t>* X, std::vector<int32_t>* Y) {
    X->clear();
    Y->clear();
    // For x0 = 5, x1 = 14 this gives gs = 8 and ge = 12: singles 5 to 7, one group 8 to 11,
    // singles 12 and 13. For 5 to 7 both become 7 and no group is formed.
    const int gs = std::min((x0 + 3) & ~3, x1), ge = std::max(x1 & ~3, gs);
    for (int x = x0; x < x1;) {
        const bool group = x >= gs && x < ge;
        for (int k = 0; k < (group ? 4 : 1); ++k) {
            // The source position is the output position less the displacement, which has f bits
            // below 1/16 pixel. With f = 12, dx = 6000 and column 10, 6000 >> 12 is 1 and X is
            // 159.
            X->push_back(16 * (x + k) - (dx >> f));
            Y->push_back(16 * y - (dy >> f));
        }
        const int step = group ? 4 : 1;
        // A group advances by four slopes at once, so the drift matches that of single columns
        // although its four samples share one displacement.
        dx += step * sx;
        dy += step * sy;
        x += step;
    }
}

TEST(WarpPeer, KernelAtEqualPositionsIsTheFlooredRemap) {
    const int W = 67, H = 45;
    cv::Mat src = Noise(W, H, 3);
    // An exact-size plane so that ASan sees any read past it.
    std::vector<uint8_t> plane(src.data, src.data + size_t(W) * H);
    const __tag_rect valid{0, 0, W, H};
    tz_test::Rng rng(0x1f);
    int low = 0, high = 0, count = 0;
    std::vector<int32_t> X, Y;
    for (int round = 0; round < 600; ++round) {
        const int x0 = int(rng.Range(0, W - 1)), x1 = int(rng.Range(x0 + 1, W));
        const int y = int(rng.Range(0, H - 1));
        const bool sloped = round % 3 == 0;
        const int32_t sx = sloped ? int32_t(rng.Range(-3000, 3000)) : 0;
        const int32_t sy = sloped ? int32_t(rng.Range(-3000, 3000)) : 0;
        // Displacements that keep every sample in [0, last + 15/16], reaching the last
        // column and row (the neighbours there lie past the plane).
        const int span = x1 - x0;
        // Bounds, in 1/16 pixel, how far the slopes can move a sample along the span. Slopes 3000
        // and -1000 over 40 columns give 160000 / 4096 = 39, plus 2 for the rounding.
        const int64_t slack = sloped ? (int64_t(std::abs(sx)) + std::abs(sy)) * span / 4096 + 2 : 0;
        // The first column limits the displacement from above, the last from below. Unsloped, with
        // W = 67 and columns 10 to 19, the range is -767..160: 160 puts column 10 at 0, and -767
        // puts column 19 at 1071 = 16 * 66 + 15.
        const int64_t loX = 16 * int64_t(x1 - 1) - 16 * (W - 1) - 15 + slack, hiX = 16 * int64_t(x0) - slack;
        const int64_t loY = 16 * int64_t(y) - 16 * (H - 1) - 15 + slack, hiY = 16 * int64_t(y) - slack;
        // A steep slope over a long span can leave no displacement that fits.
        if (loX > hiX || loY > hiY) continue;
        // The low 12 bits are random fractions of 1/16 pixel, which the kernel must floor away in
        // the same way as KernelPositions.
        const int32_t dx = int32_t((rng.Range(loX, hiX) << 12) | rng.Range(0, 4095));
        const int32_t dy = int32_t((rng.Range(loY, hiY) << 12) | rng.Range(0, 4095));
        KernelPositions(x0, x1, y, dx, dy, sx, sy, 12, &X, &Y);
        bool inRange = true;
        for (size_t i = 0; i < X.size(); ++i)
            inRange = inRange && X[i] >= 0 && X[i] <= 16 * (W - 1) + 15 && Y[i] >= 0 && Y[i] <= 16 * (H - 1) + 15;
        if (!inRange) continue;
        // Exactly span bytes, with out[0] holding column x0 rather than column 0.
        std::vector<uint8_t> out(static_cast<size_t>(span));
        QTZD_BlendingImageGray_Line_256_x(W, H, dx, dy, sx, sy, x0, x1, y, W, plane.data(), out.data(), 12,
                                          &valid);
        for (int i = 0; i < span; ++i) {
            const int d = out[size_t(i)] - Remap1(src, X[size_t(i)] / 16.0f, Y[size_t(i)] / 16.0f);
            ASSERT_TRUE(d == 0 || d == -1) << "x " << x0 + i << " y " << y << " at " << X[size_t(i)] << ","
                                           << Y[size_t(i)] << " d " << d;
            low += d == -1;
            high += X[size_t(i)] >= 16 * (W - 1) || Y[size_t(i)] >= 16 * (H - 1);
            ++count;
        }
    }
    // Rounds may be skipped above, so this makes sure that enough pixels were still compared.
    EXPECT_GT(count, 5000);
    EXPECT_GT(high, 20);  // the last column and row were sampled
    // At least one pixel must fall below the rounded reference; a kernel that rounded like remap
    // would fail here.
    EXPECT_GT(low, 0);
}

// Warps every row of a W x H frame through the record into strips and compares the luma
// with remap at the exact field positions inside the valid rectangle.
Stats StripWarp(int W, int H, tz_warp::Record& rec, const cv::Mat& noise, uint32_t format) {
    tz_scene::Picture pic;
    pic.width = W;
    pic.height = H;
    pic.y.assign(noise.data, noise.data + size_t(W) * H);
    pic.u.assign(pic.y.size(), 90);
    pic.v.assign(pic.y.size(), 160);
    tz_scene::Image frame = tz_scene::ToFormat(pic, format);
    __tag_KETH_OFFSCREEN* strip = tz_engine::MakeRecord(W, 32, format);
    cv::Mat mx(1, W, CV_32FC1), my(1, W, CV_32FC1), ref;
    // The right and bottom of this rect are exclusive, unlike those of the seam rects.
    const __tag_rect v = rec.get()->validRect;
    Stats st;
    for (int t = 0; t < H; t += 32) {
        const int u = std::min(t + 32, H);
        // A non-fatal check, since ASSERT macros need a function returning void. With H = 530 the
        // last strip covers only rows 512 to 529.
        EXPECT_EQ(QTZD_rotateBlend_Line(rec.get(), &frame.desc, strip, 0, t, W, u), 0);
        for (int y = std::max(t, v.top); y < std::min(u, v.bottom); ++y) {
            for (int x = 0; x < W; ++x) {
                double dx, dy;
                // The reference takes the field unrounded, at the same sign as the kernel: source
                // is output minus displacement.
                rec.Field(x, y, &dx, &dy);
                mx.at<float>(0, x) = float(x - dx);
                my.at<float>(0, x) = float(y - dy);
            }
            cv::remap(noise, ref, mx, my, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            // The strip is reused, and its row 0 is frame row t.
            const uint8_t* row = strip->plane[0] + size_t(y - t) * strip->pitch[0];
            for (int x = v.left; x < v.right; ++x) st.Add(row[x] - ref.at<uint8_t>(0, x));
        }
    }
    tz_engine::FreeRecord(strip);
    return st;
}

TEST(WarpPeer, StripWarpFollowsRampAndTurnFields) {
    const int W = 700, H = 530;
    const cv::Mat noise = Noise(W, H, 11);
    struct Case { const char* name; std::function<void(double, double, double*, double*)> field; uint32_t format; };
    const Case cases[] = {
        {"ramp", tz_warp::RampField(3, -2, 0.012, -0.008, 0.006, 0.014), KETH_FORMAT_I420},
        {"turn +2", tz_warp::TurnField(W, H, 2.0, 1, -1), KETH_FORMAT_NV21},
        {"turn -3", tz_warp::TurnField(W, H, -3.0), KETH_FORMAT_I422},
    };
    for (const Case& c : cases) {
        tz_warp::Record rec(W, H, c.field);
        const Stats st = StripWarp(W, H, rec, noise, c.format);
        // Guards against a valid rectangle so small that the limits below would prove little.
        EXPECT_GT(st.n, long(W) * H / 2) << c.name;
        // Exact equality is not expected, as the reference positions are not rounded to 1/16
        // pixel. The worst value catches a local break, the mean a slight shift over the whole
        // frame.
        EXPECT_LE(st.worst, 6) << c.name;
        EXPECT_LE(st.mean(), 0.8) << c.name;
    }
}

TEST(WarpPeer, AnalysisWarpFollowsTheFieldScaledDown) {
    const int Ws = 300, Hs = 226;
    for (int t = 1; t <= 3; ++t) {
        const int d = 1 << t, W = Ws * d, H = Hs * d;
        tz_warp::Record rec(W, H, tz_warp::TurnField(W, H, 3.0, 5, -4));
        _tag_QTZD_ENGINE e{};
        // The shift and the factor must describe the same scale, d = 1 << t.
        e.shift = t;
        e.downscale = d;
        __tag_KETH_OFFSCREEN* src = tz_engine::MakeRecord(Ws, Hs, KETH_FORMAT_I444);
        __tag_KETH_OFFSCREEN* dst = tz_engine::MakeRecord(Ws, Hs, KETH_FORMAT_I444);
        cv::Mat planes[3];
        for (int k = 0; k < 3; ++k) {
            // Each plane gets its own noise, so mixing up planes would show.
            planes[k] = Noise(Ws, Hs, 20 + k);
            for (int y = 0; y < Hs; ++y) std::copy_n(planes[k].ptr<uint8_t>(y), Ws, src->plane[k] + size_t(y) * src->pitch[k]);
        }
        ASSERT_EQ(QTZD_RotateBlend_optimized(&e, rec.get(), src, dst), 0);
        const __tag_rect v = rec.get()->validRect;
        // Left and top round up, right and bottom down, so only pixels inside the full-size
        // rectangle remain. At d = 8, left 13 becomes 2, which is full-size column 16.
        const int l = (v.left + d - 1) / d, tp = (v.top + d - 1) / d, r = v.right / d, b = v.bottom / d;
        cv::Mat mx(Hs, Ws, CV_32FC1), my(Hs, Ws, CV_32FC1);
        for (int y = 0; y < Hs; ++y)
            for (int x = 0; x < Ws; ++x) {
                double dx, dy;
                // The field lives in full-size coordinates: both the lookup position and the
                // displacement are scaled. At d = 4, column 10 reads the field at 40, and a dx of
                // 6 there gives source column 10 - 1.5 = 8.5.
                rec.Field(double(x) * d, double(y) * d, &dx, &dy);
                mx.at<float>(y, x) = float(x - dx / d);
                my.at<float>(y, x) = float(y - dy / d);
            }
        for (int k = 0; k < 3; ++k) {
            cv::Mat ref;
            cv::remap(planes[k], ref, mx, my, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            Stats st;
            for (int y = tp; y < b; ++y)
                for (int x = l; x < r; ++x) st.Add(dst->plane[k][size_t(y) * dst->pitch[k] + x] - ref.at<uint8_t>(y, x));
            EXPECT_GT(st.n, long(Ws) * Hs / 2) << "factor " << d;
            EXPECT_LE(st.worst, 6) << "factor " << d << " plane " << k;
            EXPECT_LE(st.mean(), 0.8) << "factor " << d << " plane " << k;
        }
        tz_engine::FreeRecord(src);
        tz_engine::FreeRecord(dst);
    }
}

}  // namespace
