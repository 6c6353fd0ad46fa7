// The paste mask on synthetic scenes: which branch builds it, what the seam keeps and
// leaves out, placeholders, replace rects that hold little or nothing, and every
// allocation failing in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "compose/compose.h"
#include "engine/engine.h"
#include "support/engine_context.h"
#include "support/scene.h"
#include "support/wrap.h"

// Frees are counted beside the wrapped allocations, so that a test sees every loan of the
// build given back.
namespace {
std::atomic<int64_t> g_frees{0};
}
extern "C" void __real_MMemFree(MMemMgr mgr, void* p);
extern "C" void __wrap_MMemFree(MMemMgr mgr, void* p) {
    if (p != nullptr) g_frees.fetch_add(1);
    __real_MMemFree(mgr, p);
}

namespace {

using tz_engine::EngineContext;
using tz_engine::FaceRecipe;
using tz_scene::Picture;
using tz_scene::Portrait;
using tz_scene::Scene;

constexpr int kW = 640, kH = 480, kD = 2;
constexpr __tag_rect kWhole{0, 0, kW, kH};

const std::vector<Portrait>& Portraits() {
    static const std::vector<Portrait> p = tz_scene::LoadPortraits(true);
    return p;
}

__tag_rect Exclusive(const __tag_rect& inclusive) {
    return {inclusive.left, inclusive.top, inclusive.right + 1, inclusive.bottom + 1};
}

// The steps before the branch, run on their own map: the scaled replace rect, the face
// areas after pulling apart, the person's box and flag, the branch, and the cut rect B
// (unlimited, and limited to the map as the cut takes it).
struct Probe {
    __tag_rect rs, fp, box, b, bLimited;
    std::vector<__tag_rect> areas;
    std::vector<uint8_t> diff;  // the cleaned difference map inside rs
    int32_t flag = 0, cut = 0;
};

Probe Look(EngineContext& ctx, const __tag_rect& paste, int p, int f) {
    _tag_QTZD_ENGINE* e = ctx.engine();
    const int W = e->smallWidth, H = e->smallHeight;
    Probe pr;
    pr.diff.assign(size_t(W) * H, 0);
    const int32_t zero[2] = {0, 0};
    QTZDGetFrameDiffMap_Optimized(nullptr, nullptr, &e->regionLabel, e->smallFrames[f], e->smallResult,
                                  pr.diff.data(), zero);
    QTZD_ScaleRect(e, &paste, &pr.rs, kD);
    QTZD_SetCropOutsideZero(&pr.rs, pr.diff.data(), W, H);
    pr.areas.resize(size_t(e->personCount));
    const int32_t dx = f == e->refIndex ? 0 : e->blockOffsets[f]->globalDx;
    const int32_t dy = f == e->refIndex ? 0 : e->blockOffsets[f]->globalDy;
    EXPECT_EQ(0, QTZD_GetAllFaceRect(e, dx, dy, pr.areas.data(), f));
    EXPECT_EQ(0, QTZD_ShrinkAllFaceRect(e, pr.areas.data(), p));
    pr.fp = pr.areas[size_t(p)];
    std::vector<uint8_t> sorted = pr.diff;
    EXPECT_EQ(0, QTZD_RemoveFaceOutsideMask(e, nullptr, sorted.data(), W, H, p, &pr.rs, pr.areas.data(), 1,
                                            &pr.flag));
    pr.box = e->maskRect;
    pr.cut = QTZD_OnlyFaceDiff(e, &pr.fp, pr.flag);
    const int fw = pr.fp.right - pr.fp.left, fh = pr.fp.bottom - pr.fp.top;
    pr.b = {pr.fp.left - fw, pr.fp.top - fh, pr.fp.right + fw, pr.fp.bottom + fh};
    QTZD_Union(&pr.b, &pr.box);
    QTZD_Intersection(&pr.b, &pr.rs);
    pr.bLimited = pr.b;
    pr.bLimited.right = std::min(pr.b.right, W - 1);
    pr.bLimited.bottom = std::min(pr.b.bottom, H - 1);
    return pr;
}

std::vector<uint8_t> MaskOf(EngineContext& ctx) {
    const _tag_QTZD_ENGINE* e = ctx.engine();
    return std::vector<uint8_t>(e->smallMask, e->smallMask + size_t(e->smallWidth) * e->smallHeight);
}

// Pixels of the mask that are set inside / outside an exclusive rect, and those not set
// inside it.
struct Tally {
    int64_t inside = 0, outside = 0, missing = 0;
};
Tally Count(const std::vector<uint8_t>& m, int W, const __tag_rect& r) {
    Tally t;
    for (size_t i = 0; i < m.size(); ++i) {
        const int x = int(i % size_t(W)), y = int(i / size_t(W));
        const bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
        if (m[i] != 0) (in ? t.inside : t.outside) += 1;
        else if (in) t.missing += 1;
    }
    return t;
}

// A scene with grace's face at (150, 140) and, when asked, the astronaut's beside it, 20
// pixels to the right: within one face width, so the neighbour's area lies in the cut rect.
struct Burst {
    EngineContext ctx;
    Scene scene{kW, kH, 2024};
    std::vector<__tag_rect> faces;

    Burst(int frames, bool neighbour) : ctx(frames, kW, kH, kD) {
        EXPECT_GE(Portraits().size(), 2u);
        if (Portraits().size() < 2) return;
        scene.ClampLuma(30, 200);
        const __tag_rect g = scene.PlaceFace(Portraits()[1], 150, 140);
        faces.push_back(Exclusive(g));
        if (neighbour) faces.push_back(Exclusive(scene.PlaceFace(Portraits()[0], g.right + 21, 160)));
    }
    // Frame 0 is the scene; the others as given, then the persons, the result = frame 0.
    void Frames(const std::vector<const Picture*>& others, const std::vector<std::vector<FaceRecipe>>& recipes = {}) {
        ASSERT_TRUE(ctx.SetFrame(0, tz_scene::ToFormat(scene.picture, KETH_FORMAT_I420)));
        for (size_t f = 0; f < others.size(); ++f)
            ASSERT_TRUE(ctx.SetFrame(int(f) + 1, tz_scene::ToFormat(*others[f], KETH_FORMAT_I420)));
        for (size_t p = 0; p < faces.size(); ++p) {
            std::vector<FaceRecipe> perFrame(others.size() + 1);
            for (auto& s : perFrame) s.rect = faces[p];
            if (p < recipes.size())
                for (size_t f = 0; f < recipes[p].size(); ++f) perFrame[f] = recipes[p][f];
            ctx.AddPerson(perFrame);
        }
        ctx.SetResultFromFrame(0);
    }
};

TEST(PasteMaskScene, IdenticalFrameGivesTheCutRectLessItsOutline) {
    Burst b(2, false);
    ASSERT_FALSE(HasFailure());
    b.Frames({&b.scene.picture});
    ASSERT_FALSE(HasFailure());
    const Probe pr = Look(b.ctx, kWhole, 0, 1);
    ASSERT_EQ(1, pr.cut);
    ASSERT_EQ(1, pr.flag);
    // No difference: the person's box is its face area.
    EXPECT_TRUE(pr.box.left == pr.fp.left && pr.box.right == pr.fp.right && pr.box.top == pr.fp.top &&
                pr.box.bottom == pr.fp.bottom);
    _tag_QTZD_ENGINE* e = b.ctx.engine();
    const int W = e->smallWidth;
    ASSERT_EQ(0, QTZD_GetMask(e, &kWhole, 0, 1));
    const __tag_rect in{pr.bLimited.left + 1, pr.bLimited.top + 1, pr.bLimited.right, pr.bLimited.bottom};
    const Tally t = Count(MaskOf(b.ctx), W, in);
    EXPECT_EQ(0, t.outside);
    EXPECT_EQ(0, t.missing);
    const __tag_rect& m = e->maskRect;
    const __tag_rect want{(in.left - 4) & ~3, (in.top - 4) & ~3, (in.right - 1 + 7) & ~3, (in.bottom - 1 + 7) & ~3};
    EXPECT_TRUE(m.left == want.left && m.top == want.top && m.right == want.right && m.bottom == want.bottom)
        << m.left << " " << m.top << " " << m.right << " " << m.bottom;
}

TEST(PasteMaskScene, ClosedEyesBesideAClosedEyedNeighbour) {
    Burst b(2, true);
    ASSERT_FALSE(HasFailure());
    Scene closed = b.scene;
    closed.CloseEyes(0, Portraits()[1]);
    closed.CloseEyes(1, Portraits()[0]);
    b.Frames({&closed.picture});
    ASSERT_FALSE(HasFailure());
    _tag_QTZD_ENGINE* e = b.ctx.engine();
    const int W = e->smallWidth;
    for (int p = 0; p < 2; ++p) {
        const Probe pr = Look(b.ctx, kWhole, p, 1);
        ASSERT_EQ(1, pr.cut) << p;
        const __tag_rect& other = pr.areas[size_t(1 - p)];
        int32_t crossed = 0;
        __tag_rect joined;
        QTZD_IsCrossed(&joined, other, pr.b, 0, &crossed);
        ASSERT_EQ(1, crossed) << "the neighbour's area lies in the cut rect";
        ASSERT_EQ(0, QTZD_GetMask(e, &kWhole, p, 1)) << p;
        const std::vector<uint8_t> mask = MaskOf(b.ctx);
        EXPECT_EQ(0, Count(mask, W, pr.areas[size_t(p)]).missing) << "own face area, person " << p;
        EXPECT_EQ(0, Count(mask, W, other).inside) << "neighbour's face area, person " << p;
        EXPECT_EQ(0, Count(mask, W, {pr.bLimited.left + 1, pr.bLimited.top + 1, pr.bLimited.right,
                                     pr.bLimited.bottom}).outside)
            << p;
    }
}

TEST(PasteMaskScene, MovedPatchWiderThanTwiceTheFaceTakesTheRegionBranch) {
    Burst b(2, false);
    ASSERT_FALSE(HasFailure());
    const __tag_rect g = b.faces[0];
    Scene moved = b.scene;
    // A band of the face and the background either side, 130 pixels beyond the face on
    // each side, moved 36 down over the face.
    const __tag_rect from{g.left - 130, g.top + 10, g.right + 130, g.top + 50};
    moved.MovePatch(from, 0, 36);
    b.Frames({&moved.picture});
    ASSERT_FALSE(HasFailure());
    const Probe pr = Look(b.ctx, kWhole, 0, 1);
    _tag_QTZD_ENGINE* e = b.ctx.engine();
    const int W = e->smallWidth;
    const int fw = pr.fp.right - pr.fp.left;
    ASSERT_GE(pr.box.right - pr.box.left, 2 * fw) << "the difference box is wide";
    ASSERT_EQ(0, pr.cut);
    ASSERT_EQ(0, QTZD_GetMask(e, &kWhole, 0, 1));
    const std::vector<uint8_t> mask = MaskOf(b.ctx);
    EXPECT_EQ(0, Count(mask, W, pr.fp).missing) << "the face area is filled";
    int64_t diffs = 0, kept = 0;
    for (size_t i = 0; i < mask.size(); ++i)
        if (pr.diff[i] != 0) ++diffs, kept += mask[i] != 0;
    ASSERT_GT(diffs, 1000);
    EXPECT_GE(kept * 100, diffs * 90) << "the difference regions are pasted (small loose ones may go)";
    // A seam never reaches its cut rect's border; the regions' mask is widened past it.
    EXPECT_GT(Count(mask, W, {pr.bLimited.left + 1, pr.bLimited.top + 1, pr.bLimited.right,
                             pr.bLimited.bottom}).outside,
              0);
}

TEST(PasteMaskScene, PlaceholderSeamStartsFromTheBoxInsideTheCutRect) {
    Burst b(2, false);
    ASSERT_FALSE(HasFailure());
    // The eyes' band of the face moved up over the top of the head: the person's box lies
    // above the face area, and the exposure makes the seam pay for every pixel it crosses.
    const __tag_rect g = b.faces[0];
    Scene blurred = b.scene;
    blurred.MovePatch({g.left, g.top + 20, g.right, g.top + 60}, 0, -50);
    blurred.Brighten(18);
    FaceRecipe placeholder;
    placeholder.rect = b.faces[0];
    placeholder.detected = false;
    FaceRecipe reference;
    reference.rect = b.faces[0];
    // A code without a head half: the seam alone makes the mask.
    placeholder.orient = reference.orient = FACE_ORIENT_30;
    b.Frames({&blurred.picture}, {{reference, placeholder}});
    ASSERT_FALSE(HasFailure());
    _tag_QTZD_ENGINE* e = b.ctx.engine();
    const Probe pr = Look(b.ctx, kWhole, 0, 1);
    ASSERT_EQ(1, pr.cut);
    const __tag_rect pulled{std::max(pr.box.left, pr.b.left + 12), std::max(pr.box.top, pr.b.top + 12),
                            std::min(pr.box.right, pr.b.right - 12), std::min(pr.box.bottom, pr.b.bottom - 12)};
    auto seam = [&](const __tag_rect& face) {
        std::vector<uint8_t> m(size_t(e->smallWidth) * e->smallHeight, 7);
        EXPECT_EQ(0, PortionCut2(m.data(), e->smallResult, e->smallFrames[1], face, pr.bLimited, nullptr, 0,
                                 nullptr));
        return m;
    };
    const std::vector<uint8_t> fromPulled = seam(pulled), fromFace = seam(pr.fp);
    ASSERT_TRUE(pulled.top < pr.fp.top && pulled.bottom < pr.fp.bottom) << "the box lies above the face area";
    ASSERT_NE(fromPulled, fromFace) << "the two seeds must give different seams";
    ASSERT_EQ(0, QTZD_GetMask(e, &kWhole, 0, 1));
    EXPECT_TRUE(MaskOf(b.ctx) == fromPulled);
}

TEST(PasteMaskScene, EarlierChoiceOutsideTheReplaceRect) {
    Burst b(3, false);
    ASSERT_FALSE(HasFailure());
    const __tag_rect g = b.faces[0];
    FaceRecipe far;
    far.rect = {g.left + 300, g.top, g.right + 300, g.bottom};
    FaceRecipe here;
    here.rect = g;
    b.Frames({&b.scene.picture, &b.scene.picture}, {{here, here, far}});
    ASSERT_FALSE(HasFailure());
    _tag_QTZD_ENGINE* e = b.ctx.engine();
    e->choice[0] = 2;  // pasted before from frame 2, whose face lies far right
    const __tag_rect paste{g.left - 60, g.top - 60, g.right + 60, g.bottom + 60};
    const Probe pr = Look(b.ctx, paste, 0, 1);
    ASSERT_GT(pr.fp.right, pr.rs.right) << "the face area reaches past the replace rect";
    std::fill(e->smallMask, e->smallMask + size_t(e->smallWidth) * e->smallHeight, 99);
    ASSERT_EQ(0, QTZD_GetMask(e, &paste, 0, 1));
    EXPECT_EQ(0, Count(MaskOf(b.ctx), e->smallWidth, Exclusive(pr.bLimited)).outside);
    const __tag_rect& m = e->maskRect;
    EXPECT_TRUE(m.left >= pr.rs.left && m.right <= pr.rs.right && m.top >= pr.rs.top && m.bottom <= pr.rs.bottom);
}

TEST(PasteMaskScene, ReplaceRectsWithNothingInside) {
    Burst b(2, true);
    ASSERT_FALSE(HasFailure());
    Scene closed = b.scene;
    closed.CloseEyes(0, Portraits()[1]);
    closed.BlurFace(1, 4);
    b.Frames({&closed.picture});
    ASSERT_FALSE(HasFailure());
    _tag_QTZD_ENGINE* e = b.ctx.engine();
    const __tag_rect rects[] = {{0, 0, 0, 0}, {300, 200, 300, 260}, {2000, 0, 2100, 100}, {200, 300, 100, 200}};
    for (const __tag_rect& r : rects)
        for (int p = 0; p < 2; ++p) {
            std::fill(e->smallMask, e->smallMask + size_t(e->smallWidth) * e->smallHeight, 99);
            ASSERT_EQ(0, QTZD_GetMask(e, &r, p, 1)) << r.left << "," << r.top << " person " << p;
            EXPECT_EQ(0, Count(MaskOf(b.ctx), e->smallWidth, {0, 0, 0, 0}).outside)
                << r.left << "," << r.top << " person " << p;
            EXPECT_TRUE(e->maskRect.right <= e->maskRect.left || e->maskRect.bottom <= e->maskRect.top);
        }
}

TEST(PasteMaskScene, BadArguments) {
    Burst b(2, false);
    ASSERT_FALSE(HasFailure());
    b.Frames({&b.scene.picture});
    ASSERT_FALSE(HasFailure());
    _tag_QTZD_ENGINE* e = b.ctx.engine();
    EXPECT_EQ(2, QTZD_GetMask(nullptr, &kWhole, 0, 1));
    EXPECT_EQ(2, QTZD_GetMask(e, nullptr, 0, 1));
    EXPECT_EQ(2, QTZD_GetMask(e, &kWhole, 1, 1));
    EXPECT_EQ(2, QTZD_GetMask(e, &kWhole, 0, 2));
    EXPECT_EQ(2, QTZD_GetMask(e, &kWhole, -1, 1));
}

// Every allocation of the build failing in turn gives 4 and gives back all it took; only the
// difference chain's two (the map is kept as cleaned) and the seam's flood fill (the whole
// source side is kept) are borne.
TEST(PasteMaskScene, EachAllocationFailingInTurn) {
    struct Scenario {
        const char* name;
        bool seam;
    };
    for (const Scenario& s : {Scenario{"seam", true}, Scenario{"regions", false}}) {
        Burst b(2, s.seam);
        ASSERT_FALSE(HasFailure());
        Scene other = b.scene;
        if (s.seam) {
            other.CloseEyes(0, Portraits()[1]);
            other.Brighten(10);
        } else {
            const __tag_rect g = b.faces[0];
            other.MovePatch({g.left - 130, g.top + 10, g.right + 130, g.top + 50}, 0, 36);
        }
        b.Frames({&other.picture});
        ASSERT_FALSE(HasFailure());
        ASSERT_EQ(s.seam ? 1 : 0, Look(b.ctx, kWhole, 0, 1).cut) << s.name;
        _tag_QTZD_ENGINE* e = b.ctx.engine();
        // The chain's allocations come after the two maps and the face areas.
        tz_wrap::ResetCount(tz_wrap::Call::kMemAlloc);
        std::vector<uint8_t> scratch(size_t(e->smallWidth) * e->smallHeight);
        const int32_t zero[2] = {0, 0};
        QTZDGetFrameDiffMap_Optimized(nullptr, nullptr, &e->regionLabel, e->smallFrames[1], e->smallResult,
                                      scratch.data(), zero);
        const int64_t chain = tz_wrap::Count(tz_wrap::Call::kMemAlloc);
        ASSERT_GE(chain, 1) << s.name;
        std::vector<int64_t> borne;
        int64_t n = 1;
        for (;; ++n) {
            const int64_t frees = g_frees.load();
            int32_t rc;
            int64_t taken;
            {
                tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, n);
                rc = QTZD_GetMask(e, &kWhole, 0, 1);
                taken = tz_wrap::Count(tz_wrap::Call::kMemAlloc) - tz_wrap::Failed(tz_wrap::Call::kMemAlloc);
            }
            EXPECT_EQ(taken, g_frees.load() - frees) << s.name << ": allocation " << n << " leaves a loan";
            if (tz_wrap::Failed(tz_wrap::Call::kMemAlloc) == 0) {
                EXPECT_EQ(0, rc) << s.name;
                break;
            }
            if (rc == 0)
                borne.push_back(n);
            else
                EXPECT_EQ(4, rc) << s.name << ": allocation " << n;
            ASSERT_LT(n, 20000) << s.name;
        }
        ASSERT_EQ(size_t(chain) + (s.seam ? 1 : 0), borne.size()) << s.name;
        for (int64_t k = 0; k < chain; ++k) EXPECT_EQ(3 + k, borne[size_t(k)]) << s.name;
        if (s.seam) {
            EXPECT_GT(borne.back(), 2 + chain) << "the flood fill";
        }
        EXPECT_GT(n, 10) << s.name;
    }
}

}  // namespace
