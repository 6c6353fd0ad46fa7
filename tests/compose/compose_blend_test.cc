// The two-thread blend against the one-thread blend of the whole rect, and its failures:
// no memory for the worker's strip or lines, no event, no thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "blend_fixtures.h"
#include "compose/compose.h"
#include "engine/engine.h"
#include "support/support.h"
#include "support/wrap.h"

namespace {

// Compares the blend that starts a worker with a one-thread QTZV_blendRect over the same
// rectangle, byte for byte. Both use the same engine, maps, lines and strip, so they run in turn,
// each into its own picture. The failure test swaps in a small pool and makes resources fail one
// by one, expecting an error code, untouched pixels and no lost memory. The last test covers
// rounding and argument checks.
const uint32_t kLayouts[] = {KETH_FORMAT_NV12, KETH_FORMAT_NV21, KETH_FORMAT_I420, KETH_FORMAT_I422};

TEST(Blend, TwoThreadsEqualOneThreadOnRandomRects) {
    const int W = 420, H = 333;  // odd height: the last 4:2:0 row has no chroma
    tz_test::Rng rng(0xb1e);
    const int factors[] = {4, 1, 8, 2};  // factor 1: the map lines are plain row copies
    for (int li = 0; li < 4; ++li) {
        const uint32_t f = kLayouts[li];
        tz_blend::Paste p(W, H, f, factors[li], __tag_rect{60, 40, 380, 300});
        ASSERT_TRUE(p.built);
        tz_scene::Image single = p.result;
        single.desc = p.result.desc;
        // The copied descriptor still points into p.result, so its planes are aimed at this
        // picture's own bytes; otherwise both blends would write to one picture.
        for (int k = 0; k < 3; ++k) single.desc.plane[k] = single.planes[k].empty() ? nullptr : single.planes[k].data();
        const int rounds = tz_test::kUnderEmulator ? 6 : 16;
        for (int round = 0; round < rounds; ++round) {
            __tag_rect r;
            if (round == 0) {
                r = {0, 0, W, H};
            } else if (round == 1) {
                r = {50, 200, 300, 200};  // empty: the worker still starts and is joined
            } else {
                r.left = int(rng.Range(-8, W - 1));
                r.right = int(rng.Range(r.left, W + 8));
                // The top can reach 333, which is H, so a rectangle may lie wholly below the
                // picture.
                r.top = int(rng.Range(-8, H - 1)) | 1;  // odd tops and bottoms
                r.bottom = int(rng.Range(r.top, H + 8)) | 1;
            }
            // Each call gets its own copy, since the blend rounds the caller's rectangle; r stays
            // as the reference.
            __tag_rect a = r, b = r;
            ASSERT_EQ(p.Blend(&a), 0);
            ASSERT_EQ(QTZV_blendRect(&p.e, p.lines.data(), &p.frame.desc, &single.desc, p.strip, p.delta.data(),
                                     p.mask.data(), p.band.data(), p.mapW, p.mapH, &b, p.table, p.shift, 1),
                      0);
            // The rounding is not a cut to the picture: a top of -7 comes back as -8, not 0.
            EXPECT_EQ(a.left, r.left & ~1);
            EXPECT_EQ(a.top, r.top & ~1);
            ASSERT_TRUE(tz_blend::SamePixels(p.result, single))
                << std::hex << f << std::dec << " rect " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        }
        // The paste changed the picture at all.
        EXPECT_FALSE(tz_blend::SamePixels(p.result, tz_scene::ToFormat(tz_blend::Random(W, H, 2), f)));
    }
}

// The largest block the pool can still give: what is left allocated shows as a loss.
uint32_t LargestFree(MMemMgr mm) {
    uint32_t lo = 0, hi = 64u << 20;
    while (lo < hi) {
        // Rounds up so that mid is above lo. With lo 3 and hi 4, rounding down would try 3 again
        // and again without end.
        const uint32_t mid = lo + (hi - lo + 1) / 2;
        void* b = MMemAlloc(mm, mid);
        if (b) {
            MMemFree(mm, b);
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

TEST(Blend, FailuresLeaveTheResultAndThePool) {
    const int W = 300, H = 200;
    std::vector<uint8_t> block(8u << 20);
    MMemMgr pool = MMemMgrCreate(block.data(), uint32_t(block.size()));
    ASSERT_NE(pool, nullptr);
    for (uint32_t f : kLayouts) {
        tz_blend::Paste p(W, H, f, 2, __tag_rect{40, 30, 260, 170});
        p.e.memMgr = pool;
        const tz_scene::Image before = p.result;
        // The baseline for the leak checks: each failed blend must bring the pool back to this
        // figure.
        const uint32_t free0 = LargestFree(pool);
        {
            // A pool too full for the worker's strip.
            void* filler = MMemAlloc(pool, free0 - 4096);
            // At most about 4096 bytes remain, less than the 9600 luma bytes of a 300 x 32 strip.
            ASSERT_NE(filler, nullptr);
            __tag_rect r{0, 0, W, H};
            EXPECT_EQ(p.Blend(&r), 4);
            EXPECT_TRUE(tz_blend::SamePixels(before, p.result));
            MMemFree(pool, filler);
            EXPECT_EQ(LargestFree(pool), free0);
        }
        // Each allocation of the worker's resources failing in turn.
        int failures = 0;
        // Moves the failure one allocation further each time and ends at the first run that never
        // reaches the nth, which must succeed.
        for (int n = 1;; ++n) {
            tz_wrap::FailNth(tz_wrap::Call::kMemAlloc, n);
            __tag_rect r{0, 0, W, H};
            const int32_t rc = p.Blend(&r);
            const bool failed = tz_wrap::Failed(tz_wrap::Call::kMemAlloc) > 0;
            // Disarmed before LargestFree runs, as its probes allocate too.
            tz_wrap::Disarm(tz_wrap::Call::kMemAlloc);
            if (!failed) {
                ASSERT_EQ(rc, 0);
                break;
            }
            ++failures;
            EXPECT_EQ(rc, 4) << "allocation " << n;
            EXPECT_TRUE(tz_blend::SamePixels(before, p.result)) << "allocation " << n;
            EXPECT_EQ(LargestFree(pool), free0) << "allocation " << n;
            ASSERT_LT(n, 10);
        }
        EXPECT_GE(failures, 2);  // the strip and the lines
        EXPECT_FALSE(tz_blend::SamePixels(before, p.result));
        p.result = before;
        p.result.desc = before.desc;
        // The successful run changed the picture, so it is put back, and the plane pointers are
        // aimed at the restored vectors.
        for (int k = 0; k < 3; ++k) p.result.desc.plane[k] = p.result.planes[k].empty() ? nullptr : p.result.planes[k].data();
        for (tz_wrap::Call c : {tz_wrap::Call::kThreadCreate, tz_wrap::Call::kCondInit}) {
            tz_wrap::ScopedFailure fail(c, 1);
            __tag_rect r{0, 0, W, H};
            // A missing event or thread answers 5, apart from the 4 for memory.
            EXPECT_EQ(p.Blend(&r), 5);
            EXPECT_EQ(tz_wrap::Failed(c), 1);
            EXPECT_TRUE(tz_blend::SamePixels(before, p.result));
            EXPECT_EQ(LargestFree(pool), free0);
        }
    }
    // Comes after the loop, when no Paste holds the pool any more, and while block still exists.
    MMemMgrDestroy(pool);
}

TEST(Blend, SplitsAtAnEvenRowAndChecksItsArguments) {
    const int W = 128, H = 120;
    tz_blend::Paste p(W, H, KETH_FORMAT_I420, 2, __tag_rect{20, 20, 100, 100});
    __tag_rect r{11, 11, 100, 100};
    ASSERT_EQ(p.Blend(&r), 0);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(r.bottom, 100);
    tz_scene::Image grey = tz_scene::ToFormat(tz_blend::Random(W, H, 4), KETH_FORMAT_I444);
    const tz_scene::Image before = p.result;
    // A frame in another layout than the result answers 0 yet must paste nothing, which the
    // comparison at the end confirms.
    EXPECT_EQ(QTZV_blend(&p.e, p.lines.data(), &grey.desc, &p.result.desc, p.delta.data(), p.mask.data(),
                         p.band.data(), p.mapW, p.mapH, &r, p.table, p.shift, 1),
              0);
    EXPECT_EQ(QTZV_blend(&p.e, nullptr, &p.frame.desc, &p.result.desc, p.delta.data(), p.mask.data(),
                         p.band.data(), p.mapW, p.mapH, &r, p.table, p.shift, 1),
              2);
    // A mask of 0 everywhere leaves every row as it was.
    std::fill(p.mask.begin(), p.mask.end(), uint8_t(0));
    __tag_rect all{0, 0, W, H};
    ASSERT_EQ(p.Blend(&all), 0);
    // Blend takes the calling thread's strip from the engine, so a null one is refused. Paste
    // frees the strip through its own member, so clearing this pointer loses nothing.
    p.e.stripImage = nullptr;
    EXPECT_EQ(p.Blend(&r), 2);
    // One comparison covers all the calls since before was taken.
    EXPECT_TRUE(tz_blend::SamePixels(before, p.result));
}

}  // namespace
