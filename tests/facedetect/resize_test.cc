// The nearest-neighbour and area-averaging resizers, against the detector's own crop sampler
// on seeded pictures and against plain references; and their refusal of bad arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "facedetect/engine.h"
#include "support/support.h"

namespace {

using namespace tzfd;

struct Pic {
    int w, h, pitch;
    std::vector<uint8_t> px;
    uint8_t at(int x, int y) const { return px[size_t(y) * pitch + x]; }
};

Pic RandomPic(int w, int h, uint64_t seed, int pad = 3) {
    Pic p{w, h, w + pad, std::vector<uint8_t>(size_t(w + pad) * h)};
    tz_test::Rng rng(seed);
    rng.Fill(p.px.data(), p.px.size());
    return p;
}

// The crop sampler at factor 1 copies the picture; so does the nearest resize at step 1024.
// At factor 2 the crop sampler gives the floor of each 2 x 2 mean, the area resize its
// rounded value.
TEST(Resize, AgreesWithTheCropSampler) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        const int n = 24;
        const Pic p = RandomPic(90, 80, seed);
        const int cx = 30 + int(seed) * 3, cy = 35 + int(seed);
        for (float factor : {1.0f, 2.0f}) {
            const int full = n + 2 * kPatchMargin;
            std::vector<uint8_t> crop(size_t(full) * full);
            ZoomFDYUV420Y_bilinear_rect(crop.data(), full, p.px.data(), p.pitch, p.w, p.h, full, full, factor, cx, cy);
            // The crop's first inner pixel starts at this source pixel.
            const int ox = cx - int(n / 2 * factor), oy = cy - int(n / 2 * factor);
            std::vector<uint8_t> ours(size_t(n) * n, 0);
            if (factor == 1.0f) {
                ASSERT_EQ(NNResize_fixZoomLevel(ours.data(), n, n, n, &p.px[size_t(oy) * p.pitch + ox], p.pitch,
                                                p.w - ox, p.h - oy, 1024),
                          0);
            } else {
                const __tag_rect r{ox, oy, ox + 2 * n, oy + 2 * n};
                ASSERT_EQ(zqResize_area_rect(ours.data(), n, n, n, p.px.data(), p.pitch, p.w, p.h, &r, 2.0f), 0);
            }
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const int sampled = crop[size_t(j + kPatchMargin) * full + i + kPatchMargin];
                    const int got = ours[size_t(j) * n + i];
                    if (factor == 1.0f) {
                        ASSERT_EQ(got, sampled) << i << " " << j;
                    } else {
                        const int x = ox + 2 * i, y = oy + 2 * j;
                        const int s = p.at(x, y) + p.at(x + 1, y) + p.at(x, y + 1) + p.at(x + 1, y + 1);
                        ASSERT_EQ(sampled, s / 4) << i << " " << j;
                        ASSERT_EQ(got, (s + 2) / 4) << i << " " << j;
                    }
                }
        }
    }
}

// Nearest resize against its formula, with positions past the source's edge held to it;
// the packed 4:2:2 form gives what the plain form gives on the luma alone.
TEST(Resize, NearestNeighbour) {
    struct Case {
        int w, h, step;
    } cases[] = {{37, 29, 2048}, {50, 40, 1536}, {13, 11, 700}, {40, 40, 4096}};
    const Pic p = RandomPic(61, 47, 9);
    Pic packed{p.w * 2, p.h, p.w * 2 + 4, std::vector<uint8_t>(size_t(p.w * 2 + 4) * p.h)};
    tz_test::Rng rng(4);
    rng.Fill(packed.px.data(), packed.px.size());
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) packed.px[size_t(y) * packed.pitch + 2 * x] = p.at(x, y);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " step " + std::to_string(c.step));
        const int pitch = c.w + 5;
        std::vector<uint8_t> a(size_t(pitch) * (c.h + 1), 0xCC), b(a);
        ASSERT_EQ(NNResize_fixZoomLevel(a.data(), pitch, c.w, c.h, p.px.data(), p.pitch, p.w, p.h, c.step), 0);
        ASSERT_EQ(ZoomFDYUV_YUV422(b.data(), pitch, c.w, c.h, packed.px.data(), packed.pitch, p.w, p.h, c.step), 0);
        bool clamped = false;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                int sx = (512 + x * c.step) >> 10, sy = (512 + y * c.step) >> 10;
                clamped = clamped || sx >= p.w || sy >= p.h;
                sx = std::min(sx, p.w - 1);
                sy = std::min(sy, p.h - 1);
                ASSERT_EQ(a[size_t(y) * pitch + x], p.at(sx, sy)) << x << " " << y;
                ASSERT_EQ(b[size_t(y) * pitch + x], a[size_t(y) * pitch + x]) << x << " " << y;
            }
        if (c.step == 4096) {
            EXPECT_TRUE(clamped);
        }
        // Exactly the width is written: the padding beyond it, and the row below, keep their bytes.
        EXPECT_EQ(a[size_t(c.w)], 0xCC);
        EXPECT_EQ(a[size_t(c.h) * pitch], 0xCC);
    }
}

// Area resize at factors that split pixels, against an area average in double precision.
TEST(Resize, AreaAverageOfSplitPixels) {
    const Pic p = RandomPic(97, 83, 21);
    for (float f : {1.5f, 2.7f, 3.0f, 1.25f}) {
        SCOPED_TRACE(f);
        const int dw = int(p.w / f), dh = int(p.h / f);
        std::vector<uint8_t> out(size_t(dw) * dh);
        ASSERT_EQ(zqResize_area(out.data(), dw, dw, dh, p.px.data(), p.pitch, p.w, p.h, f), 0);
        for (int j = 0; j < dh; ++j)
            for (int i = 0; i < dw; ++i) {
                double acc = 0;
                for (int y = int(j * f); y < int(std::ceil((j + 1) * f)) && y < p.h; ++y)
                    for (int x = int(i * f); x < int(std::ceil((i + 1) * f)) && x < p.w; ++x) {
                        const double cx = std::min<double>(x + 1, (i + 1) * f) - std::max<double>(x, i * f);
                        const double cy = std::min<double>(y + 1, (j + 1) * f) - std::max<double>(y, j * f);
                        if (cx > 0 && cy > 0) acc += cx * cy * p.at(x, y);
                    }
                ASSERT_NEAR(out[size_t(j) * dw + i], acc / (double(f) * f), 1.0) << i << " " << j;
            }
    }
    // A factor within 1e-5 of 1 copies.
    std::vector<uint8_t> copy(size_t(p.w) * p.h);
    ASSERT_EQ(zqResize_area(copy.data(), p.w, p.w, p.h, p.px.data(), p.pitch, p.w, p.h, 1.000001f), 0);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) ASSERT_EQ(copy[size_t(y) * p.w + x], p.at(x, y));
}

// Bad arguments answer 2 and write nothing; a destination larger than the rectangle takes
// only what lies inside it, never a pixel from beyond.
TEST(Resize, RefusesWhatDoesNotFit) {
    const Pic p = RandomPic(20, 20, 3, 0);
    std::vector<uint8_t> out(400, 0xCC);
    const __tag_rect inside{2, 2, 12, 12}, outside{10, 10, 21, 20}, empty{5, 5, 5, 9};
    EXPECT_EQ(zqResize_area_rect(out.data(), 20, 5, 5, p.px.data(), 20, 20, 20, &outside, 2.0f), 2);
    EXPECT_EQ(zqResize_area_rect(out.data(), 20, 5, 5, p.px.data(), 20, 20, 20, &empty, 2.0f), 2);
    EXPECT_EQ(zqResize_area_rect(out.data(), 20, 5, 5, p.px.data(), 20, 20, 20, &inside, 0.5f), 2);
    EXPECT_EQ(zqResize_area_rect(out.data(), 20, 5, 5, p.px.data(), 20, 20, 20, &inside, NAN), 2);
    EXPECT_EQ(zqResize_area_rect(out.data(), 20, 5, 5, p.px.data(), 20, 20, 20, nullptr, 2.0f), 2);
    EXPECT_EQ(zqResize_area(out.data(), 4, 5, 5, p.px.data(), 20, 20, 20, 2.0f), 2);
    EXPECT_EQ(NNResize_fixZoomLevel(out.data(), 20, 5, 5, p.px.data(), 20, 20, 20, 0), 2);
    EXPECT_EQ(NNResize_fixZoomLevel(out.data(), 20, 5, 5, nullptr, 20, 20, 20, 1024), 2);
    EXPECT_EQ(ZoomFDYUV_YUV422(out.data(), 20, 5, 5, p.px.data(), 20, 20, 20, 1024), 2);  // pitch < 2 w
    for (uint8_t v : out) ASSERT_EQ(v, 0xCC);
    // Seven columns of factor 1.5 over a 10-wide rectangle: the last square crosses the
    // rectangle's edge and takes only its part inside (1 of 1.5 columns), nothing beyond.
    std::vector<uint8_t> wide(7, 0xCC);
    std::vector<uint8_t> bright(400, 255);
    for (int y = 0; y < 20; ++y)
        for (int x = 2; x < 12; ++x) bright[size_t(y) * 20 + x] = 200;
    ASSERT_EQ(zqResize_area_rect(wide.data(), 7, 7, 1, bright.data(), 20, 20, 20, &inside, 1.5f), 0);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(wide[size_t(i)], 200, 1) << i;
    EXPECT_NEAR(wide[6], 200.0 / 1.5, 1);
}

}  // namespace
