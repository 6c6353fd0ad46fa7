// Hostile face lists for both engines: boxes at and past every edge, degenerate and huge
// boxes, every orientation code, on small and odd-sized pictures. Nothing may read outside
// the picture (ASan watches), every call succeeds, and every value is one the engines give.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "smileblink/smileblink.h"
#include "support/support.h"

namespace {

TEST(Robust, EdgeAndHugeBoxesAtEveryOrientation) {
    WEKU_ENGINE blink = nullptr;
    WEQN_ENGINE smile = nullptr;
    ASSERT_EQ(WEKU_InitBlinkEngine(nullptr, &blink), YOVRI_OK);
    const WEQN_INITCONFIG cfg{12, 0, 1};
    ASSERT_EQ(WEQN_InitSmileEngine(nullptr, &smile, &cfg), YOVRI_OK);
    tz_test::Rng rng(4242);
    const int sizes[][2] = {{1, 1}, {2, 3}, {17, 9}, {64, 64}, {97, 61}, {160, 120}};
    for (const auto& size : sizes) {
        const int W = size[0], H = size[1];
        // Tight buffers: a read past the last row or column is caught.
        std::vector<uint8_t> pixels(size_t(W) * size_t(H));
        rng.Fill(pixels.data(), pixels.size());
        __tag_KETH_OFFSCREEN d{};
        d.format = 0x701;
        d.width = W;
        d.height = H;
        d.plane[0] = pixels.data();
        d.pitch[0] = W;
        std::vector<int32_t> boxes = {0,       0,       W - 1,   H - 1,   1,       1,      W - 2, H - 2,
                                      0,       0,       1,       1,       W - 2,   H - 2,  W - 1, H - 1,
                                      INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0,       0,      W,     H,
                                      W / 2,   0,       W / 2,   H - 1,   INT_MAX, 0,      0,     H - 1};
        for (int k = 0; k < 8; ++k) {
            const int32_t l = int32_t(rng.Range(-2, W)), t = int32_t(rng.Range(-2, H));
            boxes.insert(boxes.end(), {l, t, l + int32_t(rng.Range(0, W)), t + int32_t(rng.Range(0, H))});
        }
        const int32_t n = int32_t(boxes.size() / 4);
        for (int32_t orient = 1; orient <= 13; ++orient) {
            const std::vector<int32_t> orients(size_t(n), orient);
            const YOVRI_FACEINPUT in{boxes.data(), orients.data(), n};
            WEKU_BLINKRESULT br{};
            ASSERT_EQ(WEKU_BlinkDetect(blink, &d, &in, &br, nullptr, nullptr), YOVRI_OK) << W << "x" << H;
            for (int32_t i = 0; i < n; ++i) EXPECT_TRUE(br.value[i] >= -1 && br.value[i] <= 1);
            WEQN_SMILERESULT sr{};
            ASSERT_EQ(WEQN_SmileDetect_STATICIMG(smile, &d, &in, &sr, nullptr, nullptr), YOVRI_OK) << W << "x" << H;
            for (int32_t i = 0; i < n; ++i)
                EXPECT_TRUE(sr.value[i] == 0 || sr.value[i] == 30 || sr.value[i] == 80) << sr.value[i];
            // Preview mode over successive frames, tracking the same list.
            for (int frame = 0; frame < 3; ++frame) {
                WEQN_SMILERESULT pr{};
                const int32_t rc = WEQN_SmileDetect(smile, &d, &in, &pr, nullptr, nullptr);
                EXPECT_TRUE(rc == YOVRI_OK || rc == YOVRI_ERR_INVALID) << rc;
            }
        }
    }
    EXPECT_EQ(WEKU_UninitBlinkEngine(blink), YOVRI_OK);
    EXPECT_EQ(WEQN_UninitSmileEngine(smile), YOVRI_OK);
}

}  // namespace
