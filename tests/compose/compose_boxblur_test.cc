// The box filter against a direct window-sum model, its fixed cases, the full-window
// means that round above 255, large maps and its scratch refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "compose/compose.h"
#include "engine/engine.h"
#include "mask_fixtures.h"
#include "support/support.h"

namespace {

// The filter computed pixel by pixel from its window, border pixels repeated outward.
std::vector<uint8_t> ModelBlur(const std::vector<uint8_t>& in, int32_t w, int32_t h, int32_t r,
                               int32_t mode) {
    if (mode < 0 || mode > 3) return in;
    const int64_t n = 2 * r + 1;
    const int64_t k = (n * n + 131072) / (2 * n * n);
    std::vector<uint8_t> out(in.size());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int64_t s = 0;
            for (int32_t dy = -r; dy <= r; ++dy)
                for (int32_t dx = -r; dx <= r; ++dx) {
                    const int32_t sx = std::clamp(x + dx, 0, w - 1), sy = std::clamp(y + dy, 0, h - 1);
                    s += in[static_cast<size_t>(sy) * w + sx];
                }
            const int64_t mean = std::min<int64_t>((k * s + 32768) >> 16, 255);
            const uint8_t p = in[static_cast<size_t>(y) * w + x];
            uint8_t v = p;
            if (mode == 0) v = mean > 0 ? 255 : p;
            if (mode == 1) v = static_cast<uint8_t>(mean);
            if (mode == 2) v = p == 1 ? 0 : mean > 1 ? 255 : p;
            if (mode == 3) v = p == 1 ? 0 : mean > 250 ? 255 : 0;
            out[static_cast<size_t>(y) * w + x] = v;
        }
    return out;
}

TEST(BoxBlur, EqualsTheWindowSumModelOnSeededMaps) {
    tz_test::Rng rng(0xb0c5);
    struct Size {
        int32_t w, h;
    };
    const std::vector<Size> sizes = {{1, 1}, {1, 9}, {9, 1}, {13, 5}, {40, 31}};
    for (const Size& sz : sizes)
        for (int32_t r : {0, 1, 2, 3, 6, 9, 12})
            for (int32_t mode : {0, 1, 2, 3, 5}) {
                SCOPED_TRACE(testing::Message() << sz.w << "x" << sz.h << " r " << r << " mode " << mode);
                std::vector<uint8_t> map(static_cast<size_t>(sz.w) * sz.h);
                // Mixed maps: smooth values, 0/255 masks with pixels of 1, near-full windows.
                for (auto& p : map) {
                    const uint32_t kind = rng.Next() % 8;
                    p = kind < 3 ? static_cast<uint8_t>(rng.Next()) : kind < 5 ? 255 : kind == 5 ? 1 : kind == 6 ? 254 : 0;
                }
                const std::vector<uint8_t> expect = ModelBlur(map, sz.w, sz.h, r, mode);
                ASSERT_EQ(0, QTZD_BoxBlur(nullptr, nullptr, map.data(), sz.w, sz.h, r, mode));
                EXPECT_EQ(expect, map);
            }
}

TEST(BoxBlur, FixedCases) {
    // A single 255 pixel at radius 1: mean 28 in its 3 x 3 neighbourhood.
    std::vector<uint8_t> m(25, 0);
    m[12] = 255;
    std::vector<uint8_t> single = m;
    ASSERT_EQ(0, QTZD_BoxBlur(nullptr, nullptr, m.data(), 5, 5, 1, 1));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ((x >= 1 && x <= 3 && y >= 1 && y <= 3) ? 28 : 0, m[y * 5 + x]) << x << "," << y;
    m = single;
    ASSERT_EQ(0, QTZD_BoxBlur(nullptr, nullptr, m.data(), 5, 5, 1, 3));
    EXPECT_EQ(std::vector<uint8_t>(25, 0), m);
    m = single;
    ASSERT_EQ(0, QTZD_BoxBlur(nullptr, nullptr, m.data(), 5, 5, 1, 0));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ((x >= 1 && x <= 3 && y >= 1 && y <= 3) ? 255 : 0, m[y * 5 + x]);

    // The first column 255: 170 in it and 85 in the second at radius 1.
    std::vector<uint8_t> col(20, 0);
    for (int y = 0; y < 4; ++y) col[y * 5] = 255;
    ASSERT_EQ(0, QTZD_BoxBlur(nullptr, nullptr, col.data(), 5, 4, 1, 1));
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(170, col[y * 5]);
        EXPECT_EQ(85, col[y * 5 + 1]);
        EXPECT_EQ(0, col[y * 5 + 2]);
    }

    // Radius 0: mode 1 keeps the map, mode 0 sets every non-zero pixel to 255.
    const std::vector<uint8_t> some = {0, 1, 2, 128, 254, 255};
    std::vector<uint8_t> z = some;
    ASSERT_EQ(0, QTZD_BoxBlur(nullptr, nullptr, z.data(), 3, 2, 0, 1));
    EXPECT_EQ(some, z);
    ASSERT_EQ(0, QTZD_BoxBlur(nullptr, nullptr, z.data(), 3, 2, 0, 0));
    EXPECT_EQ((std::vector<uint8_t>{0, 255, 255, 255, 255, 255}), z);

    // Modes 2 and 3 clear pixels of 1, whatever surrounds them.
    for (int32_t mode : {2, 3}) {
        std::vector<uint8_t> ones(49, 255);
        ones[24] = 1;
        ones[0] = 1;
        ASSERT_EQ(0, QTZD_BoxBlur(nullptr, nullptr, ones.data(), 7, 7, 1, mode));
        EXPECT_EQ(0, ones[24]);
        EXPECT_EQ(0, ones[0]);
        EXPECT_EQ(255, ones[6]);
    }
}

TEST(BoxBlur, FullWindowsStay255AtEveryRadius) {
    // Radii 9, 10, 18 and 23 round the full-window mean to 256, which must not wrap to 0.
    for (int32_t r : {1, 2, 6, 9, 10, 12, 18, 23}) {
        std::vector<uint8_t> m(17 * 11, 255);
        ASSERT_EQ(0, QTZD_BoxBlur(nullptr, nullptr, m.data(), 17, 11, r, 1));
        EXPECT_EQ(std::vector<uint8_t>(17 * 11, 255), m) << "radius " << r;
    }
    // 3000 x 3000: the integral image's last entries pass 2^31.
    const int32_t side = 3000;
    std::vector<uint8_t> big(static_cast<size_t>(side) * side, 255);
    for (int32_t r : {9, 10}) {
        ASSERT_EQ(0, QTZD_BoxBlur(nullptr, nullptr, big.data(), side, side, r, 1));
        EXPECT_EQ(big.size(), static_cast<size_t>(std::count(big.begin(), big.end(), 255))) << r;
    }
    // One dark corner pixel on the large map.
    std::vector<uint8_t> tail(static_cast<size_t>(side) * side, 255);
    tail[tail.size() - 1] = 0;
    ASSERT_EQ(0, QTZD_BoxBlur(nullptr, nullptr, tail.data(), side, side, 1, 1));
    EXPECT_EQ(255, tail[0]);
    EXPECT_EQ(227, tail[tail.size() - 2 - side]); // eight of nine 255
}

TEST(BoxBlur, RefusalsLeaveMapAndArenaAsTheyWere) {
    tz_test::Rng rng(17);
    std::vector<uint8_t> start(12 * 7);
    rng.Fill(start.data(), start.size());
    const uint32_t need = (12 + 5) * (7 + 5) * 4; // radius 2
    for (uint32_t extra : {0u, 1u, need - 1, need}) {
        tz_test::Arena arena(96, 96 + extra);
        std::vector<uint8_t> m = start;
        const int32_t rc = QTZD_BoxBlur(nullptr, &arena.block, m.data(), 12, 7, 2, 1);
        EXPECT_EQ(96u, arena.block.arenaUsed);
        if (extra < need) {
            EXPECT_EQ(4, rc) << extra;
            EXPECT_EQ(start, m);
        } else {
            EXPECT_EQ(0, rc);
            EXPECT_EQ(ModelBlur(start, 12, 7, 2, 1), m);
        }
    }
    // Heap scratch that cannot be had.
    std::vector<uint64_t> poolBlock(32);
    MMemMgr pool = MMemMgrCreate(poolBlock.data(), 256);
    ASSERT_NE(nullptr, pool);
    std::vector<uint8_t> m = start;
    EXPECT_EQ(4, QTZD_BoxBlur(pool, nullptr, m.data(), 12, 7, 2, 1));
    EXPECT_EQ(start, m);
    // A window too large for 32-bit scratch sizes.
    EXPECT_EQ(4, QTZD_BoxBlur(nullptr, nullptr, m.data(), 12, 7, 40000, 1));
    EXPECT_EQ(start, m);
    // Bad arguments.
    EXPECT_EQ(2, QTZD_BoxBlur(nullptr, nullptr, nullptr, 12, 7, 2, 1));
    EXPECT_EQ(2, QTZD_BoxBlur(nullptr, nullptr, m.data(), 0, 7, 2, 1));
    EXPECT_EQ(2, QTZD_BoxBlur(nullptr, nullptr, m.data(), 12, -1, 2, 1));
    EXPECT_EQ(2, QTZD_BoxBlur(nullptr, nullptr, m.data(), 12, 7, -1, 1));
    EXPECT_EQ(start, m);
}

}  // namespace
