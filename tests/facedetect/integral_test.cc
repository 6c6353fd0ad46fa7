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

// The other forms of the level sums, each against the form the detector runs: the sums of
// the same picture (or of the picture with its pixels halved) must be identical.
TEST(Integral, OtherFormsMatchTheLevelSums) {
    using Fn = void (*)(const uint8_t*, int32_t, uint16_t*, int32_t, uint32_t*, int32_t, int32_t, int32_t);
    struct Form {
        const char* name;
        Fn fn;
        bool halved;
        bool scratchSquares;  // fills the squared image's scratch rows like the level sums
    } forms[] = {{"squares by rows", izqIntegralImage_8u16u_32s_C1R_SPARSE_FT, false, false},
                 {"halved, squares by rows", izqIntegralImage_8u16u_32s_C1R_FT, true, false},
                 {"halved", izqIntegralImage_8u16u_32s_C1R_FD, true, true}};
    const int rows = 70;
    for (const Form& f : forms) {
        for (auto [w, h] : {std::pair{61, 21}, std::pair{32, 64}, std::pair{5, 1}}) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(w) + "x" + std::to_string(h));
            Level l = RandomLevel(w, h, uint64_t(w * 31 + h));
            for (int i = 0; i < w; ++i) l.px[size_t(i)] = 255;  // extremes in the first row
            Level ref = l;
            if (f.halved)
                for (auto& p : ref.px) p = uint8_t(p >> 1);
            std::vector<uint16_t> s16(size_t(kSumRow) * rows, 0x5A5A), r16(s16);
            std::vector<uint32_t> sq(size_t(kSumRow) * rows * 2, 0xA5A5A5A5u), rsq(sq);
            f.fn(l.px.data(), w, s16.data(), kSumRow * 2, sq.data(), kSumRow * 4, w, h);
            izqIntegralImage_8u16u_32s_C1R_Sparse_32shift(ref.px.data(), w, r16.data(), kSumRow * 2, rsq.data(),
                                                          kSumRow * 4, w, h);
            for (int r = 0; r <= h; ++r)
                for (int c = 0; c <= w; ++c) {
                    const size_t i = size_t(r) * kSumRow + c;
                    ASSERT_EQ(s16[i], r16[i]) << r << " " << c;
                    ASSERT_EQ(sq[i], rsq[i]) << r << " " << c;
                }
            // Without a squared image only the 16-bit sums are written, and they are the same.
            std::vector<uint16_t> alone(size_t(kSumRow) * rows, 0);
            f.fn(l.px.data(), w, alone.data(), kSumRow * 2, nullptr, 0, w, h);
            for (int r = 0; r <= h; ++r) ASSERT_EQ(alone[size_t(r) * kSumRow + w], r16[size_t(r) * kSumRow + w]);
            // The forms that build squares row by row leave the squared scratch rows alone.
            if (!f.scratchSquares) {
                EXPECT_EQ(sq[size_t(h + 1) * kSumRow], 0xA5A5A5A5u);
            }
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

// The general integral equals the small-rectangle one where both apply, gives exact squared
// sums in a 64-bit image where a 32-bit one wraps, and writes nothing for headers that do not
// fit.
TEST(Integral, GeneralIntegralAndItsChecks) {
    const int w = 300, h = 260;  // 78000 pixels of 255: the squared sum passes 2^32
    Level l = RandomLevel(w, h, 11);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x + y) % 7) l.px[size_t(y) * w + x] = 255;
    ImageHeader src = Header(w, h, kDepth8U, w, l.px.data());
    std::vector<uint32_t> sumA(size_t(w + 1) * (h + 1)), sumB(sumA.size()), sq32(sumA.size()), sq32b(sumA.size());
    std::vector<uint64_t> sq64(sumA.size());
    ImageHeader a = Header(w + 1, h + 1, kDepth32S, (w + 1) * 4, sumA.data());
    ImageHeader b = Header(w + 1, h + 1, kDepth32S, (w + 1) * 4, sumB.data());
    ImageHeader q32 = Header(w + 1, h + 1, kDepth32S, (w + 1) * 4, sq32.data());
    ImageHeader q32b = Header(w + 1, h + 1, kDepth32S, (w + 1) * 4, sq32b.data());
    ImageHeader q64 = Header(w + 1, h + 1, kDepthSigned | 64, (w + 1) * 8, sq64.data());
    fpzq_zqIntegral_smallrect(&src, &a, &q32);
    fpzq_zqIntegral(&src, &b, &q32b);
    EXPECT_EQ(sumA, sumB);
    EXPECT_EQ(sq32, sq32b);
    std::fill(sumB.begin(), sumB.end(), 0u);
    fpzq_zqIntegral(&src, &b, &q64);
    EXPECT_EQ(sumA, sumB);
    uint64_t total = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) total += uint64_t(l.px[size_t(y) * w + x]) * l.px[size_t(y) * w + x];
    ASSERT_GT(total, uint64_t(1) << 32);
    EXPECT_EQ(sq64[size_t(h) * (w + 1) + w], total);
    EXPECT_EQ(sq32[size_t(h) * (w + 1) + w], uint32_t(total));
    for (int c = 0; c <= w; ++c) EXPECT_EQ(sq64[size_t(c)], 0u);
    // The small-rectangle form refuses the 64-bit image; both refuse a wrong sum size, a
    // 16-bit unsigned source and a source whose step is shorter than its row.
    std::vector<uint64_t> untouched(sq64.size(), 77);
    ImageHeader u64 = Header(w + 1, h + 1, kDepthSigned | 64, (w + 1) * 8, untouched.data());
    std::vector<uint32_t> sumC(sumA.size(), 9);
    ImageHeader c = Header(w + 1, h + 1, kDepth32S, (w + 1) * 4, sumC.data());
    fpzq_zqIntegral_smallrect(&src, &c, &u64);
    EXPECT_EQ(sumC[size_t(w + 2)], 9u);
    EXPECT_EQ(untouched[size_t(w + 2)], 77u);
    ImageHeader narrow = Header(w, h + 1, kDepth32S, w * 4, sumC.data());
    ImageHeader src16 = Header(w, h, kDepth16U, w * 2, l.px.data());
    ImageHeader shortStep = Header(w, h, kDepth8U, w - 1, l.px.data());
    for (auto* fn : {fpzq_zqIntegral, fpzq_zqIntegral_smallrect}) {
        fn(&src, &narrow, nullptr);
        fn(&src16, &c, nullptr);
        fn(&shortStep, &c, nullptr);
        fn(nullptr, &c, nullptr);
        EXPECT_EQ(sumC[size_t(w + 2)], 9u);
    }
}

// The edge-sum map against a plain box sum over the picture, in both band layouts, and its
// integral against a plain sum over the map.
TEST(EdgeSumMap, LineResponseAndItsIntegral) {
    struct Case {
        int mode, w, h;
        bool line;  // a bright line across the bands' middle, on black
    } cases[] = {{0, 41, 37, false}, {1, 40, 30, false}, {2, 37, 41, false}, {0, 24, 27, true}, {5, 27, 24, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE("mode " + std::to_string(k.mode) + " " + std::to_string(k.w) + "x" + std::to_string(k.h));
        const bool across = k.mode == 0 || k.mode == 1;
        Level l = RandomLevel(k.w, k.h, uint64_t(k.mode * 100 + k.w));
        if (k.line)
            for (int y = 0; y < k.h; ++y)
                for (int x = 0; x < k.w; ++x) {
                    const int along = across ? y : x;
                    l.px[size_t(y) * k.w + x] = (along >= 3 && along < 6) ? 255 : 0;
                }
        std::vector<uint32_t> sum(size_t(k.w + 1) * (k.h + 1));
        ImageHeader src = Header(k.w, k.h, kDepth8U, k.w, l.px.data());
        ImageHeader sh = Header(k.w + 1, k.h + 1, kDepth32S, (k.w + 1) * 4, sum.data());
        fpzq_zqIntegral(&src, &sh, nullptr);
        std::vector<uint8_t> map(64 * 64, 0xEE);
        std::vector<uint32_t> msum(65 * 65, 0);
        ImageHeader mh = Header(64, 64, kDepth8U, 64, map.data());
        ImageHeader msh = Header(65, 65, kDepth32S, 65 * 4, msum.data());
        zqEdgeContext ctx{&sh, k.w, k.h, &mh, &msh, 0, 0};
        ASSERT_EQ(fpzq_GetHaarEdgeSumMap(&ctx, k.mode), 0);
        const int sx = across ? 2 : 3, sy = across ? 3 : 2, bw = across ? 8 : 3, bh = across ? 3 : 8;
        const int boxW = across ? 8 : 9, boxH = across ? 9 : 8;
        ASSERT_EQ(ctx.mapWidth, (k.w - boxW) / sx + 1);
        ASSERT_EQ(ctx.mapHeight, (k.h - boxH) / sy + 1);
        auto box = [&](int x, int y) {
            int s = 0;
            for (int j = 0; j < bh; ++j)
                for (int i = 0; i < bw; ++i) s += l.px[size_t(y + j) * k.w + x + i];
            return s;
        };
        int saturated = 0;
        for (int j = 0; j < ctx.mapHeight; ++j)
            for (int i = 0; i < ctx.mapWidth; ++i) {
                const int x = i * sx, y = j * sy, dx = across ? 0 : bw, dy = across ? bh : 0;
                const int r = 2 * box(x + dx, y + dy) - box(x, y) - box(x + 2 * dx, y + 2 * dy);
                const int want = r <= 0 ? 0 : std::min(r >> 4, 255);
                saturated += want == 255;
                ASSERT_EQ(map[size_t(j) * 64 + i], want) << i << " " << j;
            }
        if (k.line) {
            EXPECT_GT(saturated, 0);
        }
        // Outside the map nothing is written; its integral covers exactly the map.
        EXPECT_EQ(map[size_t(ctx.mapHeight) * 64], 0xEE);
        uint32_t total = 0;
        for (int j = 0; j < ctx.mapHeight; ++j)
            for (int i = 0; i < ctx.mapWidth; ++i) total += map[size_t(j) * 64 + i];
        EXPECT_EQ(msum[size_t(ctx.mapHeight) * 65 + ctx.mapWidth], total);
    }
    // Images too small for the map, or a picture smaller than the bands, are refused.
    std::vector<uint32_t> sum(41 * 41);
    std::vector<uint8_t> map(8 * 8, 0xEE);
    std::vector<uint32_t> msum(9 * 9);
    ImageHeader sh = Header(41, 41, kDepth32S, 41 * 4, sum.data());
    ImageHeader mh = Header(8, 8, kDepth8U, 8, map.data());
    ImageHeader msh = Header(9, 9, kDepth32S, 36, msum.data());
    zqEdgeContext small{&sh, 40, 40, &mh, &msh, 0, 0};
    EXPECT_EQ(fpzq_GetHaarEdgeSumMap(&small, 0), 2);
    zqEdgeContext tiny{&sh, 7, 40, &mh, &msh, 0, 0};
    EXPECT_EQ(fpzq_GetHaarEdgeSumMap(&tiny, 0), 2);
    zqEdgeContext big{&sh, 41, 41, &mh, &msh, 0, 0};  // sums one row and column short
    EXPECT_EQ(fpzq_GetHaarEdgeSumMap(&big, 3), 2);
    EXPECT_EQ(fpzq_GetHaarEdgeSumMap(nullptr, 0), 2);
    EXPECT_EQ(map[0], 0xEE);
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
