// One RGB colour to Y, U, V against libyuv: studio swing against ABGRToI420, full swing
// against ABGRToJ420, over a grid of colours, within 2 per sample.
#include <libyuv.h>

#include <cstdlib>

#include "codec_test_util.h"

namespace {

using namespace codec_test;

TEST(RgbToYuvPeer, AgainstLibyuv) {
    Manager m(false);
    for (int full = 0; full < 2; ++full) {
        int worst[3] = {0, 0, 0};
        // Steps of 15 land exactly on 255 (17 * 15), so both ends of each channel are covered: 18
        // values, 5832 colours per swing.
        for (int r = 0; r < 256; r += 15)
            for (int g = 0; g < 256; g += 15)
                for (int b = 0; b < 256; b += 15) {
                    // A 2 x 2 block of the colour in the bytes R, G, B, A.
                    uint8_t rgba[16];
                    for (int i = 0; i < 4; ++i) {
                        rgba[4 * i] = static_cast<uint8_t>(r), rgba[4 * i + 1] = static_cast<uint8_t>(g);
                        rgba[4 * i + 2] = static_cast<uint8_t>(b), rgba[4 * i + 3] = 255;
                    }
                    // Four equal pixels give four luma samples and one sample each of U and V, so
                    // chroma averaging cannot affect the comparison.
                    uint8_t y[4], u[1], v[1];
                    const int pr = full ? libyuv::ABGRToJ420(rgba, 8, y, 2, u, 1, v, 1, 2, 2)
                                        : libyuv::ABGRToI420(rgba, 8, y, 2, u, 1, v, 1, 2, 2);
                    ASSERT_EQ(pr, 0);
                    uint32_t oy = 0, ou = 0, ov = 0;
                    const MdResult res = full ? MdUtilRGB2YUV_YCbCr(m, r, g, b, &oy, &ou, &ov)
                                              : MdUtilRGB2YUV(m, r, g, b, &oy, &ou, &ov);
                    ASSERT_EQ(res, 0u);
                    // The cast to int comes before the subtraction; with unsigned operands a
                    // result one below the peer's would wrap round to a huge difference.
                    const int d[3] = {std::abs(static_cast<int>(oy) - y[0]), std::abs(static_cast<int>(ou) - u[0]),
                                      std::abs(static_cast<int>(ov) - v[0])};
                    for (int k = 0; k < 3; ++k) {
                        worst[k] = std::max(worst[k], d[k]);
                        // The first colour out of bounds ends the test, so a swing's summary line
                        // is printed once all its colours have passed.
                        ASSERT_LE(d[k], 2) << (full ? "full" : "studio") << " channel " << k << " rgb " << r << "," << g
                                           << "," << b;
                    }
                }
        std::printf("%s swing: largest difference Y %d, U %d, V %d\n", full ? "full" : "studio", worst[0], worst[1],
                    worst[2]);
    }
    uint32_t y = 0, u = 0, v = 0;
    // 256 is one past the channel range and a null output is a bad argument; both give 2.
    EXPECT_EQ(MdUtilRGB2YUV(m, 256, 0, 0, &y, &u, &v), 2u);
    EXPECT_EQ(MdUtilRGB2YUV(m, 0, 0, 0, nullptr, &u, &v), 2u);
}

}  // namespace
