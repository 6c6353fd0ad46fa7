// Integral images, granule planes, the small-level border and the integer roots, against
// plain reference sums; and the verification crop that the small-rectangle sums read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "facedetect/engine.h"
#include "facedetect/integral.h"
#include "support/support.h"

namespace {

using namespace tzfd;

TEST(Roots, TableAndExact) {
    struct Case {
        int32_t v, table;
    } cases[] = {{0, 0}, {1, 1}, {255, 15}, {256, 16}, {288, 16}, {289, 16}, {2147483647, 46080}, {-1, -1}};
    for (const Case& c : cases) EXPECT_EQ(zqISqrtTable(c.v), c.table) << c.v;
    // Within 1.5 % of the root above 289.
    tz_test::Rng rng(5);
    for (int i = 0; i < 2000; ++i) {
        const int32_t v = int32_t(rng.Range(289, 0x7fffffff));
        EXPECT_NEAR(zqISqrtTable(v), std::sqrt(double(v)), std::sqrt(double(v)) * 0.016) << v;
    }
    EXPECT_EQ(zqISqrt64(uint64_t(1) << 32), 65536u);
    EXPECT_EQ(zqISqrt64(2147483647u), 46340u);
    for (int i = 0; i < 2000; ++i) {
        const uint64_t v = rng.Next64() >> 4;
        const uint64_t r = zqISqrt64(v);
        EXPECT_LE(r * r, v);
        EXPECT_GT((r + 1) * (r + 1), v);
    }
}

struct Level {
    int w, h;
    std::vector<uint8_t> px;
};

Level RandomLevel(int w, int h, uint64_t seed, int maxValue = 255) {
    Level l{w, h, std::vector<uint8_t>(size_t(w) * h)};
    tz_test::Rng rng(seed);
    for (auto& p : l.px) p = uint8_t(rng.Range(0, maxValue));
    return l;
}

TEST(Integral, SumsWrapButRectanglesAreExact) {
    const int rows = 64;
    for (auto [w, h] : {std::pair{40, 21}, std::pair{33, 30}, std::pair{60, 1}}) {
        SCOPED_TRACE(w * 1000 + h);
        const Level l = RandomLevel(w, h, uint64_t(w * h));
        std::vector<uint16_t> s16(size_t(kSumRow) * rows), s16b(size_t(kSumRow) * rows);
        std::vector<uint32_t> sq(size_t(kSumRow) * rows);
        izqIntegralImage_8u16u_32s_C1R_Sparse_32shift(l.px.data(), w, s16.data(), kSumRow * 2, sq.data(),
                                                      kSumRow * 4, w, h);
        izqIntegralImage_8u16u_32s_C1R_Sparse_32shift(l.px.data(), w, s16b.data(), kSumRow * 2, nullptr, 0, w, h);
        for (int r = 0; r <= h; ++r)
            for (int c = 0; c <= w; ++c) {
                uint64_t a = 0, q = 0;
                for (int y = 0; y < r; ++y)
                    for (int x = 0; x < c; ++x) {
                        a += l.px[size_t(y) * w + x];
                        q += uint64_t(l.px[size_t(y) * w + x]) * l.px[size_t(y) * w + x];
                    }
                ASSERT_EQ(s16[size_t(r) * kSumRow + c], uint16_t(a)) << r << " " << c;
                ASSERT_EQ(s16b[size_t(r) * kSumRow + c], uint16_t(a));
                ASSERT_EQ(sq[size_t(r) * kSumRow + c], uint32_t(q));
            }
    }
}

ImageHeader Header(int w, int h, uint32_t depth, int step, void* data) {
    ImageHeader i{};
    i.headerSize = int32_t(sizeof(ImageHeader));
    i.width = w;
    i.height = h;
    i.depth = depth;
    i.channels = 1;
    i.step = step;
    i.data = static_cast<uint8_t*>(data);
    return i;
}

TEST(Integral, GranulePlanesAreFlooredBlockMeans) {
    for (int maxValue : {255, 90}) {
        const int w = 37, h = 29;
        Level l = RandomLevel(w, h, 77, maxValue);
        if (maxValue == 255) std::fill(l.px.begin(), l.px.end(), 255);  // the sums wrap many times
        std::vector<uint16_t> s16(size_t(kSumRow) * (h + 3));
        izqIntegralImage_8u16u_32s_C1R_Sparse_32shift(l.px.data(), w, s16.data(), kSumRow * 2, nullptr, 0, w, h);
        ImageHeader sum = Header(kSumRow, h + 3, kDepth16S, kSumRow * 2, s16.data());
        for (int L = 1; L <= 3; ++L) {
            std::vector<uint8_t> plane(size_t(40) * 32, 0xAB);
            ImageHeader ph = Header(40, 32, kDepth8U, 40, plane.data());
            fpzq_ComputeimgpyramidbasedonIntegral(&ph, &sum, w, h, L, 0, 0);
            const int s = 1 << L;
            for (int y = 0; y <= h - s; ++y)
                for (int x = 0; x < w; ++x) {
                    int want = 0;
                    if (x <= w - s) {
                        int a = 0;
                        for (int j = 0; j < s; ++j)
                            for (int i = 0; i < s; ++i) a += l.px[size_t(y + j) * w + x + i];
                        want = a >> (2 * L);
                    }
                    ASSERT_EQ(plane[size_t(y) * 40 + x], want) << L << " " << x << " " << y;
                }
            // Rows below h - s keep what they held.
            EXPECT_EQ(plane[size_t(h - s + 1) * 40], 0xAB);
        }
    }
}

TEST(Integral, BorderOfSmallLevels) {
    const int w = 30, h = 24, pitch = 48;
    std::vector<uint8_t> p(size_t(pitch) * 40, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[size_t(y) * pitch + x] = uint8_t(x * 8);  // horizontal ramp
    BorderSmallImage(p.data(), pitch, w, h);
    auto at = [&](int x, int y) { return int(p[size_t(y) * pitch + x]); };
    for (int y = 0; y < h + 12; ++y)
        for (int x = 6; x < w + 6; ++x) ASSERT_EQ(at(x, y), (x - 6) * 8) << x << " " << y;
    for (int y = 6; y < h + 6; ++y) {
        EXPECT_EQ(at(0, y), 0);
        EXPECT_EQ(at(w + 11, y), (w - 1) * 8);
    }
    // Corner rows are constant over their six pixels.
    for (int y : {0, 5, h + 6, h + 11})
        for (int x = 1; x < 6; ++x) {
            EXPECT_EQ(at(x, y), at(0, y));
            EXPECT_EQ(at(w + 6 + x, y), at(w + 6, y));
        }
}

TEST(Integral, SmallRectExactAndChecked) {
    const Level l = RandomLevel(50, 50, 3);
    std::vector<uint32_t> sum(51 * 51), sq(size_t(kSumRow) * 52);
    ImageHeader src = Header(50, 50, kDepth8U, 50, const_cast<uint8_t*>(l.px.data()));
    ImageHeader s = Header(51, 51, kDepth32S, 51 * 4, sum.data());
    ImageHeader q = Header(kSumRow, 52, kDepth32S, kSumRow * 4, sq.data());
    fpzq_zqIntegral_smallrect(&src, &s, &q);
    uint32_t a = 0, b = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) {
            a += l.px[size_t(y) * 50 + x];
            b += uint32_t(l.px[size_t(y) * 50 + x]) * l.px[size_t(y) * 50 + x];
        }
    EXPECT_EQ(sum[50 * 51 + 50], a);
    EXPECT_EQ(sq[50 * kSumRow + 50], b);
    // A sum image that is not one larger than the source is not written.
    std::vector<uint32_t> wrong(50 * 50, 7);
    ImageHeader w = Header(50, 50, kDepth32S, 200, wrong.data());
    fpzq_zqIntegral_smallrect(&src, &w, nullptr);
    EXPECT_EQ(wrong[0], 7u);
}

// The verification crop at factor 1 samples the picture exactly; where it leaves the picture
// every pixel repeats the nearest edge pixel (nothing of what the patch held before, no
// black surround).
TEST(VerificationCrop, EdgeRepeatedOutsideThePicture) {
    const int w = 30, h = 24;
    std::vector<uint8_t> src(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) src[size_t(y) * w + x] = uint8_t(7 * x + 3 * y + 11);
    struct Centre {
        int cx, cy;
    };
    for (const Centre c : {Centre{2, 3}, Centre{28, 20}, Centre{15, 12}}) {
        SCOPED_TRACE(std::to_string(c.cx) + "," + std::to_string(c.cy));
        std::vector<uint8_t> dst(size_t(kPatchFull) * kPatchFull, 0xAA);
        ZoomFDYUV420Y_bilinear_rect(dst.data(), kPatchFull, src.data(), w, w, h, kPatchFull, kPatchFull, 1.0f,
                                    c.cx, c.cy);
        const int ox = c.cx - kPatch / 2 - kPatchMargin, oy = c.cy - kPatch / 2 - kPatchMargin;
        for (int j = 0; j < kPatchFull; ++j)
            for (int i = 0; i < kPatchFull; ++i) {
                const int x = std::min(std::max(ox + i, 0), w - 1), y = std::min(std::max(oy + j, 0), h - 1);
                ASSERT_EQ(dst[size_t(j) * kPatchFull + i], src[size_t(y) * w + x]) << i << " " << j;
            }
    }
}

}  // namespace
