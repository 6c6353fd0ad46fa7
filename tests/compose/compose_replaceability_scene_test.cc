// The replaceable flags of two persons on a synthetic scene, through the difference chain,
// the labelling and merging of its regions and the replaceability test, as the
// replaceability pass runs them per frame; and the same frames on two threads with their
// own work blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "compose/compose.h"
#include "engine/engine.h"
#include "support/engine_context.h"
#include "support/scene.h"
#include "support/support.h"

namespace {

constexpr int kW = 640, kH = 480, kDownscale = 2;
constexpr int kFrames = 4;

// Frame 0 is the reference; frame 1 replaces person 0's face; frame 2 lays one band across
// both faces; frame 3 is frame 1 with person 1 turned.
struct TwoPersonBurst {
    std::vector<tz_scene::Portrait> portraits = tz_scene::LoadPortraits(true);
    tz_engine::EngineContext ctx{kFrames, kW, kH, kDownscale};
    __tag_rect faces[2]{};

    TwoPersonBurst() {
        EXPECT_GE(portraits.size(), 2u);
        if (portraits.size() < 2) return;
        const tz_scene::Portrait& wide = portraits[1]; // the larger face goes left
        tz_scene::Scene scene(kW, kH, 4242);
        const __tag_rect f0 = scene.PlaceFace(wide, 60, 140);
        const int gap = 2 * (f0.right - f0.left + 1); // two face widths apart
        const __tag_rect f1 = scene.PlaceFace(portraits[0], f0.right + 1 + gap, 160);
        faces[0] = {f0.left, f0.top, f0.right + 1, f0.bottom + 1};
        faces[1] = {f1.left, f1.top, f1.right + 1, f1.bottom + 1};

        tz_scene::Scene replaced = scene;
        replaced.ReplaceFace(0, portraits[0]);
        tz_scene::Scene band = scene;
        for (int y = (f0.top + f0.bottom) / 2 - 10; y < (f0.top + f0.bottom) / 2 + 10; ++y)
            for (int x = (f0.left + f0.right) / 2; x <= (f1.left + f1.right) / 2; ++x) {
                const size_t i = band.picture.index(x, y);
                band.picture.y[i] = 235;
                band.picture.u[i] = 200;
                band.picture.v[i] = 60;
            }
        const tz_scene::Picture* pictures[kFrames] = {&scene.picture, &replaced.picture, &band.picture,
                                                      &replaced.picture};
        for (int f = 0; f < kFrames; ++f)
            EXPECT_TRUE(ctx.SetFrame(f, tz_scene::ToFormat(*pictures[f], KETH_FORMAT_I420))) << f;
        for (int p = 0; p < 2; ++p) {
            std::vector<tz_engine::FaceRecipe> perFrame(kFrames);
            for (auto& s : perFrame) s.rect = faces[p];
            if (p == 1) perFrame[3].orient = FACE_ORIENT_90;
            ctx.AddPerson(perFrame);
        }
    }

    // One frame as the pass handles it: difference map against the reference, regions
    // labelled and merged, every person's flag. Answers the first non-zero code.
    int32_t Frame(_tag_QTZD_MEMBLOCK* block, int f) {
        _tag_QTZD_ENGINE* e = ctx.engine();
        const int32_t w = e->smallWidth, h = e->smallHeight;
        std::fill(block->maskBuffer, block->maskBuffer + size_t(w) * size_t(h), uint8_t{0});
        const int32_t offset[2] = {0, 0};
        QTZDGetFrameDiffMap_Optimized(e->memMgr, block, &block->regionLabel, e->smallFrames[f],
                                      e->smallFrames[e->refIndex], block->maskBuffer, offset);
        if (QTZDTRegionLabel_RegionLabel(e->memMgr, block, &block->regionLabel, block->maskBuffer, 8, 255, 1) < 0)
            return -1;
        if (QTZDMergeRegion(e->memMgr, block, &block->regionLabel, block->maskBuffer, 0, 3) < 0) return -1;
        for (int p = 0; p < e->personCount; ++p) {
            const int32_t rc = QTZD_IsFaceCanReplaced(e, block, block->maskBuffer, w, h, p, f);
            if (rc != 0) return rc;
        }
        return 0;
    }

    std::vector<int32_t> Flags() {
        _tag_QTZD_ENGINE* e = ctx.engine();
        return std::vector<int32_t>(e->replaceable, e->replaceable + kFrames * e->personCount);
    }
    void ClearFlags() {
        _tag_QTZD_ENGINE* e = ctx.engine();
        std::fill(e->replaceable, e->replaceable + kFrames * e->personCount, -1);
    }
};

TEST(ReplaceabilityScene, FlagsOfTwoPersons) {
    TwoPersonBurst b;
    ASSERT_FALSE(HasFailure());
    _tag_QTZD_ENGINE* e = b.ctx.engine();
    // The replace rects cover both faces (the whole frame).
    for (int f = 1; f < kFrames; ++f)
        for (int p = 0; p < 2; ++p) {
            const __tag_rect& r = e->replaceRects[f * 2 + p];
            ASSERT_TRUE(r.left <= b.faces[0].left && r.right >= b.faces[1].right);
        }
    _tag_QTZD_MEMBLOCK* block = b.ctx.AddWorkBlock();
    b.ClearFlags();
    for (int f = 1; f < kFrames; ++f) {
        const uint32_t used = block->arenaUsed;
        ASSERT_EQ(0, b.Frame(block, f)) << f;
        EXPECT_EQ(used, block->arenaUsed);
        EXPECT_GE(block->regionLabel.count, 1) << f;
    }
    const std::vector<int32_t> flags = b.Flags();
    EXPECT_EQ(-1, flags[0]); // the reference is not judged
    EXPECT_EQ(-1, flags[1]);
    EXPECT_EQ(1, flags[2]) << "frame 1, person 0: its own face replaced";
    EXPECT_EQ(1, flags[3]) << "frame 1, person 1";
    EXPECT_EQ(0, flags[4]) << "frame 2, person 0: a band across both faces";
    EXPECT_EQ(0, flags[5]) << "frame 2, person 1";
    EXPECT_EQ(1, flags[6]) << "frame 3, person 0";
    EXPECT_EQ(0, flags[7]) << "frame 3, person 1: turned";
}

TEST(ReplaceabilityScene, TwoThreadsWithOwnWorkBlocksEqualOneThread) {
    TwoPersonBurst b;
    ASSERT_FALSE(HasFailure());
    _tag_QTZD_MEMBLOCK* mine = b.ctx.AddWorkBlock();
    _tag_QTZD_MEMBLOCK* worker = b.ctx.AddWorkBlock();
    b.ClearFlags();
    for (int f = 1; f < kFrames; ++f) ASSERT_EQ(0, b.Frame(mine, f));
    const std::vector<int32_t> single = b.Flags();
    ASSERT_EQ((std::vector<int32_t>{-1, -1, 1, 1, 0, 0, 1, 0}), single);

    const int runs = tz_test::kUnderEmulator ? 8 : 50;
    for (int run = 0; run < runs; ++run) {
        b.ClearFlags();
        int32_t workerResult = -9;
        // As the pass splits them: the worker takes the frames below 2, this thread the rest.
        std::thread t([&] { workerResult = b.Frame(worker, 1); });
        const int32_t r2 = b.Frame(mine, 2);
        const int32_t r3 = b.Frame(mine, 3);
        t.join();
        ASSERT_EQ(0, workerResult);
        ASSERT_EQ(0, r2);
        ASSERT_EQ(0, r3);
        ASSERT_EQ(single, b.Flags()) << "run " << run;
        ASSERT_EQ(mine->arenaUsed, uint32_t(b.ctx.smallWidth() * b.ctx.smallHeight()));
        ASSERT_EQ(worker->arenaUsed, uint32_t(b.ctx.smallWidth() * b.ctx.smallHeight()));
    }
}

}  // namespace
