// Against libyuv (scalar and SIMD paths): 4:2:0 to R, G, B, A bytes and to RGB565 at unit
// step, BT.601 studio; and the full-range encode on pictures of uniform 2 x 2 blocks.

#include <gtest/gtest.h>
#include <libyuv.h>

#include <cstdlib>

#include "cc_test_util.h"

namespace {

using namespace cc_test;

// Both libraries convert the same seeded picture, and the outputs are compared channel by channel
// against small limits, not for equality. The test parameter is a CPU flag mask that SetUp hands
// to libyuv, so the test bodies run once for each of its code paths. The mask is state of the
// whole process, which is why TearDown puts back -1 before another test runs. MaxDiff gathers the
// worst difference over a picture and the limits are checked once at the end.
class Peer : public testing::TestWithParam<int> {
protected:
    void SetUp() override { libyuv::MaskCpuFlags(GetParam()); }
    void TearDown() override { libyuv::MaskCpuFlags(-1); }
};

// Worst absolute difference per channel.
struct MaxDiff {
    int d[3] = {0, 0, 0};
    // The arguments are int so that a smaller first value gives a negative difference and does not
    // wrap before std::abs.
    void Add(int ch, int a, int b) { d[ch] = std::max(d[ch], std::abs(a - b)); }
};

TEST_P(Peer, I420ToRgba) {
    tz_test::Rng rng(21);
    Picture src(kI420, 256, 130), ours(kRGBA, 256, 130), theirs(kRGBA, 256, 130);
    src.Fill(rng);
    ASSERT_EQ(Convert(ours, src, Params(1, 0, 256)), 0);
    // libyuv names formats by the little-endian word, so its ABGR is R, G, B, A in memory, the
    // byte order of kRGBA.
    ASSERT_EQ(libyuv::I420ToABGR(src.plane[0], src.pitch[0], src.plane[1], src.pitch[1], src.plane[2], src.pitch[2],
                                 theirs.plane[0], theirs.pitch[0], 256, 130),
              0);
    MaxDiff m;
    for (size_t i = 0; i < ours.buf[0].size(); i += 4) {
        for (int ch = 0; ch < 3; ++ch) m.Add(ch, ours.buf[0][i + ch], theirs.buf[0][i + ch]);
        // Alpha gets no tolerance and stays out of the maxima.
        ASSERT_EQ(ours.buf[0][i + 3], 255);
    }
    EXPECT_LE(m.d[0], 2);
    EXPECT_LE(m.d[1], 2);
    EXPECT_LE(m.d[2], 4);
    RecordProperty("max_diff_rgb", std::to_string(m.d[0]) + "," + std::to_string(m.d[1]) + "," + std::to_string(m.d[2]));
}

TEST_P(Peer, I420ToRgb565) {
    tz_test::Rng rng(22);
    Picture src(kI420, 256, 130), ours(kRGB565, 256, 130), theirs(kRGB565, 256, 130);
    src.Fill(rng);
    ASSERT_EQ(Convert(ours, src, Params(1, 0, 1)), 0);
    ASSERT_EQ(libyuv::I420ToRGB565(src.plane[0], src.pitch[0], src.plane[1], src.pitch[1], src.plane[2], src.pitch[2],
                                   theirs.plane[0], theirs.pitch[0], 256, 130),
              0);
    MaxDiff m;
    for (int32_t y = 0; y < 130; ++y) {
        for (int32_t x = 0; x < 256; ++x) {
            const uint32_t a = ours.Pixel16(x, y), b = theirs.Pixel16(x, y);
            // Differences count in field steps: one step of a 5-bit field is worth 8 levels of
            // 256, one of the 6-bit field 4.
            m.Add(0, static_cast<int>(a >> 11), static_cast<int>(b >> 11));
            m.Add(1, static_cast<int>((a >> 5) & 63), static_cast<int>((b >> 5) & 63));
            m.Add(2, static_cast<int>(a & 31), static_cast<int>(b & 31));
        }
    }
    for (int ch = 0; ch < 3; ++ch) EXPECT_LE(m.d[ch], 1) << ch;
}

TEST_P(Peer, FullRangeEncode) {
    tz_test::Rng rng(23);
    Picture src(kRGBA, 128, 64);
    // Uniform 2 x 2 blocks: the peer's averaged chroma equals one pixel's.
    for (int32_t y = 0; y < 64; y += 2) {
        for (int32_t x = 0; x < 128; x += 2) {
            uint8_t px[4];
            rng.Fill(px, 4);
            // k = 0 to 3 visits (0,0), (1,0), (0,1), (1,1) and stores the same four bytes in each.
            for (int k = 0; k < 4; ++k) std::memcpy(src.plane[0] + int64_t{y + k / 2} * src.pitch[0] + 4 * (x + k % 2), px, 4);
        }
    }
    // With uniform blocks it does not matter which pixel a loop takes the chroma from, so one
    // expectation serves all three block modes.
    for (uint32_t block : {1u, 2u, 256u}) {
        Picture ours(kI420Full, 128, 64), theirs(kI420, 128, 64);
        ASSERT_EQ(Convert(ours, src, Params(1, 0, block)), 0);
        // The J in J420 is the full-range form; the kI420 picture only lends its plane layout.
        ASSERT_EQ(libyuv::ABGRToJ420(src.plane[0], src.pitch[0], theirs.plane[0], theirs.pitch[0], theirs.plane[1],
                                     theirs.pitch[1], theirs.plane[2], theirs.pitch[2], 128, 64),
                  0);
        MaxDiff m;
        for (int p = 0; p < 3; ++p)
            for (size_t i = 0; i < ours.buf[p].size(); ++i) m.Add(p, ours.buf[p][i], theirs.buf[p][i]);
        EXPECT_LE(m.d[0], 1) << block;
        EXPECT_LE(m.d[1], 2) << block;
        EXPECT_LE(m.d[2], 2) << block;
    }
}

// 1 leaves libyuv's scalar code; -1 lets it pick its SIMD code.
INSTANTIATE_TEST_SUITE_P(Paths, Peer, testing::Values(1, -1),
                         [](const testing::TestParamInfo<int>& i) { return i.param == 1 ? "Scalar" : "Simd"; });

}  // namespace
