// Replaceability pass: face areas and their surround, replace rectangles on the picture,
// work blocks, the two threads against one, and a worker that cannot start.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "engine_fixture.h"
#include "support/burst.h"
#include "support/engine_context.h"
#include "support/wrap.h"

namespace {

using tz_core_test::SameRect;

struct OutsideCase {
    const char* name;
    std::vector<__tag_rect> ref, frame;  // person 0 first
    int32_t dx, dy;
    __tag_rect area, surround;
};

TEST(FaceOutside, AreaAndSurroundByNeighbours) {
    const __tag_rect face = {100, 100, 140, 160};  // W 40, H 60
    const OutsideCase cases[] = {
        // Alone: 2W beside, the larger of 2W and H above and below.
        {"alone", {face}, {face}, 0, 0, face, {20, 20, 220, 240}},
        // The frame's face moved onto the reference widens the area.
        {"moved", {face}, {{90, 100, 130, 160}}, 20, 0, {100, 100, 150, 160}, {0, 0, 250, 260}},
        {"far right", {face, {300, 100, 340, 160}}, {face, {300, 100, 340, 160}}, 0, 0, face, {20, 20, 220, 240}},
        {"near right", {face, {160, 100, 200, 160}}, {face, {160, 100, 200, 160}}, 0, 0, face, {20, 20, 200, 240}},
        // At least W / 2 beside however close the neighbour.
        {"touching right", {face, {141, 100, 150, 160}}, {face, {141, 100, 150, 160}}, 0, 0, face, {20, 20, 160, 240}},
        {"near left", {face, {50, 100, 90, 160}}, {face, {50, 100, 90, 160}}, 0, 0, face, {50, 20, 220, 240}},
        {"above", {face, {100, 30, 140, 90}}, {face, {100, 30, 140, 90}}, 0, 0, face, {20, 30, 220, 240}},
        // At least H above.
        {"just above", {face, {100, 70, 140, 95}}, {face, {100, 70, 140, 95}}, 0, 0, face, {20, 40, 220, 240}},
        {"below", {face, {110, 170, 130, 200}}, {face, {110, 170, 130, 200}}, 0, 0, face, {20, 20, 220, 220}},
    };
    for (const OutsideCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<_tag_QTZD_FACERECORD> r(c.ref.size()), f(c.frame.size());
        for (size_t i = 0; i < r.size(); ++i) r[i].rect = c.ref[i];
        for (size_t i = 0; i < f.size(); ++i) f[i].rect = c.frame[i];
        _tag_QTZD_FACELIST rl{r.data(), int32_t(r.size())}, fl{f.data(), int32_t(f.size())};
        __tag_rect U{}, O{};
        ASSERT_EQ(QTZD_GetFaceOutside(&rl, &fl, 0, c.dx, c.dy, &U, &O), 0);
        EXPECT_TRUE(SameRect(U, c.area)) << U.left << "," << U.top << "," << U.right << "," << U.bottom;
        EXPECT_TRUE(SameRect(O, c.surround)) << O.left << "," << O.top << "," << O.right << "," << O.bottom;
    }
    _tag_QTZD_FACERECORD one{};
    one.rect = face;
    _tag_QTZD_FACELIST l{&one, 1};
    __tag_rect U, O;
    EXPECT_EQ(QTZD_GetFaceOutside(&l, &l, 1, 0, 0, &U, &O), 2);
    EXPECT_EQ(QTZD_GetFaceOutside(&l, &l, -1, 0, 0, &U, &O), 2);
    EXPECT_EQ(QTZD_GetFaceOutside(nullptr, &l, 0, 0, 0, &U, &O), 2);
    // Boxes at the ends of the number range saturate instead of wrapping.
    one.rect = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    ASSERT_EQ(QTZD_GetFaceOutside(&l, &l, 0, INT32_MAX, INT32_MIN, &U, &O), 0);
    EXPECT_EQ(O.left, INT32_MIN);
    EXPECT_EQ(O.right, INT32_MAX);
}

// Two identical frames: no difference regions, so every rectangle is the surround grown and
// rounded to multiples of 8, cut to the picture.
TEST(ReplaceRects, RoundedOutwardAndClippedToThePicture) {
    constexpr int W = 320, H = 240;
    struct Case {
        const char* name;
        __tag_rect face;
        bool empty;
    } cases[] = {
        {"middle", {130, 90, 170, 140}, false},
        {"left edge", {4, 90, 44, 140}, false},
        {"right edge", {290, 90, 330, 140}, false},
        {"bottom edge", {130, 200, 170, 250}, false},
        // Wholly past the picture on the right, and a box turned inside out: nothing to paste.
        {"past the right", {W + 200, 90, W + 240, 140}, true},
        {"inside out", {170, 140, 130, 90}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tz_engine::EngineContext ctx(2, W, H, 1);
        tz_scene::Scene s(W, H, 9);
        for (int f = 0; f < 2; ++f) ASSERT_TRUE(ctx.SetFrame(f, tz_scene::ToFormat(s.picture, KETH_FORMAT_I420)));
        ctx.AddPerson({{c.face}, {c.face}});
        _tag_QTZD_ENGINE* e = ctx.engine();
        ASSERT_EQ(QTZD_CalFaceReplacedInfoFromImage(e, ctx.imageSet(), 0, nullptr, 10), 0);
        const __tag_rect R = e->replaceRects[1];
        if (c.empty) {
            EXPECT_TRUE(SameRect(R, {0, 0, 0, 0}));
            EXPECT_EQ(e->replaceable[1], 0);
            continue;
        }
        _tag_QTZD_FACELIST l = e->faceInfo->lists[0];
        __tag_rect U, O;
        ASSERT_EQ(QTZD_GetFaceOutside(&l, &l, 0, 0, 0, &U, &O), 0);
        auto down8 = [](int v) { return v >= 0 ? v / 8 * 8 : -((-v + 7) / 8) * 8; };
        auto clip = [](int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
        const __tag_rect expect = {clip(down8(std::min(U.left - 8, O.left) - 1), W), clip(down8(std::min(U.top - 8, O.top) - 1), H),
                                   clip(down8(std::max(U.right + 8, O.right) + 1), W),
                                   clip(down8(std::max(U.bottom + 8, O.bottom) + 1), H)};
        EXPECT_TRUE(SameRect(R, expect)) << R.left << "," << R.top << "," << R.right << "," << R.bottom;
        EXPECT_EQ(e->replaceable[0], 0);  // the reference is left alone
    }
}

// A burst as the pass finds it after the alignment: frames, person-aligned lists, offsets.
struct PassContext {
    tz_engine::EngineContext ctx;
    PassContext(tz_burst::Burst& b, int split) : ctx(5, 640, 480, 1) {
        for (int f = 0; f < 5; ++f) EXPECT_TRUE(ctx.SetFrame(f, tz_scene::ToFormat(b.Picture(f), KETH_FORMAT_I420)));
        for (int p = 0; p < b.persons(); ++p) {
            std::vector<tz_engine::FaceRecipe> faces;
            for (int f = 0; f < 5; ++f) faces.push_back({b.Box(f, p), FACE_ORIENT_0, true});
            ctx.AddPerson(faces);
        }
        for (int f = 1; f < 5; ++f) ctx.SetGlobalOffset(f, b.Offset(f, 0).first, b.Offset(f, 0).second);
        ctx.engine()->split = split;
    }
};

tz_burst::Recipe PassBurst() {
    tz_burst::Recipe recipe;
    recipe.shifts = {{0, 0}, {3, -2}, {-4, 1}, {2, 5}, {-1, -3}};
    recipe.faces = {{}, {tz_burst::Face::kClosed}, {tz_burst::Face::kOpen, tz_burst::Face::kBlurred}, {}, {}};
    recipe.boxFrame = 3;
    return recipe;
}

TEST(Pass, TwoThreadsGiveWhatOneGives) {
    tz_burst::Burst b(PassBurst());
    ASSERT_TRUE(b.ok());
    PassContext one(b, 0), two(b, 3), worker(b, 5);
    for (PassContext* c : {&one, &two, &worker})
        ASSERT_EQ(QTZD_CalFaceReplacedInfoFromImage(c->ctx.engine(), c->ctx.imageSet(), 0, nullptr, 10), 0);
    _tag_QTZD_ENGINE* a = one.ctx.engine();
    const int n = 5 * a->personCount;
    int replaceable = 0;
    for (PassContext* c : {&two, &worker}) {
        _tag_QTZD_ENGINE* e = c->ctx.engine();
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(e->replaceable[i], a->replaceable[i]) << i;
            EXPECT_TRUE(SameRect(e->replaceRects[i], a->replaceRects[i])) << i;
        }
        for (int f = 0; f < 5; ++f) EXPECT_EQ(tz_core_test::Bytes(e->smallFrames[f]), tz_core_test::Bytes(a->smallFrames[f])) << f;
    }
    for (int i = a->personCount; i < n; ++i) replaceable += a->replaceable[i];
    EXPECT_EQ(replaceable, n - a->personCount);
}

TEST(Pass, WorkerOrEventThatCannotStartGivesFive) {
    tz_burst::Burst b(PassBurst());
    ASSERT_TRUE(b.ok());
    for (tz_wrap::Call call : {tz_wrap::Call::kThreadCreate, tz_wrap::Call::kCondInit}) {
        PassContext c(b, 3);
        {
            tz_wrap::ScopedFailure fail(call, 1);
            EXPECT_EQ(QTZD_CalFaceReplacedInfoFromImage(c.ctx.engine(), c.ctx.imageSet(), 0, nullptr, 10), 5);
        }
        for (int i = 0; i < 5 * c.ctx.engine()->personCount; ++i) EXPECT_EQ(c.ctx.engine()->replaceable[i], 0);
        EXPECT_EQ(QTZD_CalFaceReplacedInfoFromImage(c.ctx.engine(), c.ctx.imageSet(), 0, nullptr, 10), 0);
    }
}

TEST(Pass, WorkBlocksThatCannotBeMadeGiveFourAndLeaveNothing) {
    tz_burst::Burst b(PassBurst());
    ASSERT_TRUE(b.ok());
    PassContext c(b, 3);
    _tag_QTZD_ENGINE* e = c.ctx.engine();
    _tag_QTZD_MEMBLOCK block;
    ASSERT_EQ(QTZD_CreateMemBlock(e, &block), 0);
    EXPECT_EQ(block.maskBuffer, block.arenaBase);
    EXPECT_EQ(block.arenaSize, 640u * 480u * 12u + 1024u);
    EXPECT_EQ(block.arenaUsed, 640u * 480u);
    EXPECT_EQ(block.regionLabel.maxCount, 500);
    EXPECT_EQ(block.warpImage->format, uint32_t(KETH_FORMAT_I444));
    EXPECT_EQ(QTZD_FreeMemBlock(e, &block), 0);
    EXPECT_EQ(block.arenaBase, nullptr);
    tz_wrap::ResetCount(tz_wrap::Call::kMemAlloc);
    ASSERT_EQ(QTZD_CreateMemBlock(e, &block), 0);
    const int64_t perBlock = tz_wrap::Count(tz_wrap::Call::kMemAlloc);
    QTZD_FreeMemBlock(e, &block);
    for (int64_t k = 1; k <= 2 * perBlock; ++k) {
        SCOPED_TRACE(k);
        {
            tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, k);
            EXPECT_EQ(QTZD_CalFaceReplacedInfoFromImage(e, c.ctx.imageSet(), 0, nullptr, 10), 4);
        }
        for (int i = 0; i < 5 * e->personCount; ++i) EXPECT_EQ(e->replaceable[i], 0);
    }
    EXPECT_EQ(QTZD_CreateMemBlock(nullptr, &block), 2);
}

}  // namespace
