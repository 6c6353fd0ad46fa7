// Heap scratch of the mask and face-region operations made to fail call by call: each
// failure answers 4 with nothing written, and the first run without a failure gives the
// result of an unhindered run.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "compose/compose.h"
#include "engine/engine.h"
#include "mask_fixtures.h"
#include "support/wrap.h"

namespace {

using tz_wrap::Call;

constexpr int32_t kW = 60, kH = 40;

std::vector<uint8_t> Map() {
    // A region on the face, one below it inside the surround, one by the neighbour.
    std::vector<uint8_t> m(kW * kH, 0);
    auto fill = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) m[y * kW + x] = 255;
    };
    fill(22, 12, 27, 17);
    fill(22, 22, 27, 24);
    fill(47, 12, 50, 16);
    return m;
}

// Two persons at full size 120 x 80, downscale 2: analysis faces {20, 10, 30, 20} and
// {45, 10, 55, 20}.
tz_test::EngineFixture Engine() {
    tz_test::EngineFixture fx(2, 2, kW * 2, kH * 2, 2);
    fx.SetFace(0, {40, 20, 60, 40});
    fx.SetFace(1, {90, 20, 110, 40});
    return fx;
}

// Fails the n-th heap allocation for n = 1, 2, ... until a run needs no more; every
// failed run must answer 4 and keep `untouched`.
void EachAllocationFails(const std::function<int32_t()>& op, const std::function<void()>& reset,
                         const std::function<bool()>& untouched, int32_t* failures) {
    *failures = 0;
    for (int64_t n = 1; n < 1000; ++n) {
        reset();
        int32_t rc;
        int64_t failed;
        {
            tz_wrap::ScopedFailure fail(Call::kMemAlloc, n);
            rc = op();
            failed = tz_wrap::Failed(Call::kMemAlloc);
        }
        if (failed == 0) {
            ASSERT_EQ(0, rc) << n;
            return;
        }
        ASSERT_EQ(4, rc) << n;
        ASSERT_TRUE(untouched()) << n;
        ++*failures;
    }
    FAIL() << "never ran through";
}

TEST(FaceRegionsAlloc, ReplaceabilityWithoutAWorkBlock) {
    tz_test::EngineFixture fx = Engine();
    std::vector<uint8_t> map = Map();
    const std::vector<uint8_t> start = map;
    int32_t failures = 0;
    EachAllocationFails([&] { return QTZD_IsFaceCanReplaced(&fx.engine, nullptr, map.data(), kW, kH, 0, 1); },
                        [&] { fx.replaceable[2] = -7; }, [&] { return fx.replaceable[2] == -7; }, &failures);
    EXPECT_EQ(1, fx.replaceable[2]);
    EXPECT_EQ(start, map);
    // Face areas, label map, two queues per region grown and the contact test's two blocks.
    EXPECT_GE(failures, 6);
}

TEST(FaceRegionsAlloc, SortingInTheMaskModeAndTheOlderTest) {
    tz_test::EngineFixture fx = Engine();
    const std::vector<__tag_rect> areas = {{20, 10, 30, 20}, {45, 10, 55, 20}};
    const __tag_rect all{0, 0, kW, kH};
    const std::vector<uint8_t> start = Map();
    std::vector<uint8_t> map;
    int32_t flag = -1, failures = 0;
    EachAllocationFails(
        [&] { return QTZD_RemoveFaceOutsideMask(&fx.engine, nullptr, map.data(), kW, kH, 0, &all, areas.data(), 1, &flag); },
        [&] { map = start; flag = -1; fx.engine.maskRect = {-5, -5, -5, -5}; },
        [&] { return flag == -1 && fx.engine.maskRect.left == -5 && fx.engine.maskRect.bottom == -5; }, &failures);
    EXPECT_EQ(1, flag);
    EXPECT_EQ(22, fx.engine.maskRect.left);
    EXPECT_EQ(24, fx.engine.maskRect.bottom);
    EXPECT_GE(failures, 5);

    const __tag_rect face{20, 10, 30, 20};
    EachAllocationFails(
        [&] { return QTZD_ReplaceInfoByMask(&fx.engine, start.data(), kW, kH, &all, &face, 0, 1, &flag); },
        [&] { flag = -1; fx.engine.maskRect = {-5, -5, -5, -5}; },
        [&] { return flag == -1 && fx.engine.maskRect.left == -5; }, &failures);
    EXPECT_GE(failures, 4);
}

}  // namespace
