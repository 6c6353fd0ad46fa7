// Seeded sweeps of hostile rects, faces, offsets and grids through the paste mask, its
// steps, the copies and the crop rect: codes stay in their sets, nothing is read or written
// outside the maps (the sanitizer build watches), and results keep their ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "compose/compose.h"
#include "compose/mask_fixtures.h"
#include "engine/engine.h"
#include "support/engine_context.h"
#include "support/scene.h"

namespace {

// The seed fixes the whole sequence of draws, so a failing round can be replayed. Adding, removing
// or moving one draw shifts the later values of that test.
struct Rng {
    std::mt19937 g;
    explicit Rng(uint32_t seed) : g(seed) {}
    // Both bounds are included, and lo must not exceed hi.
    int32_t In(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(g); }
    // Mostly near the map, now and then extreme.
    int32_t Coord(int32_t size) {
        // About one draw in ten lands at each end of the int32_t range. For size 41, case 2 gives
        // -123 to 0 and the default -10 to 51.
        switch (In(0, 9)) {
            case 0: return INT32_MIN + In(0, 3);
            case 1: return INT32_MAX - In(0, 3);
            case 2: return -In(0, 3 * size);
            default: return In(-size / 4, size + size / 4);
        }
    }
    // The four edges are drawn independently, so inverted and empty rects come up beside proper
    // ones.
    __tag_rect Rect(int32_t w, int32_t h) { return {Coord(w), Coord(h), Coord(w), Coord(h)}; }
};

TEST(PasteMaskRobust, StepsOnHostileRects) {
    Rng r(77);
    const int32_t W = 41, H = 29;
    _tag_QTZD_ENGINE e{};
    e.personCount = 3;
    e.smallWidth = W;
    e.smallHeight = H;
    e.downscale = 1;
    for (int round = 0; round < 3000; ++round) {
        // Each map is exactly W * H bytes on the heap, so a step past its end leaves the
        // allocation.
        std::vector<uint8_t> mask(size_t(W) * H), copy(mask.size()), c1(mask.size()), c2(mask.size());
        for (auto* m : {&mask, &c1, &c2})
            for (auto& v : *m) {
                // Half of the pixels are 0; 255, 128 and the tag value 1 take a sixth each.
                const int k = r.In(0, 5);
                v = k == 0 ? 255 : k == 1 ? 128 : k == 2 ? 1 : 0;
            }
        const __tag_rect areas[3] = {r.Rect(W, H), r.Rect(W, H), r.Rect(W, H)};
        const __tag_rect rs = r.Rect(W, H), face = r.Rect(W, H), b = r.Rect(W, H);
        const int32_t person = r.In(0, 2);
        // The steps share their buffers: the mask this one tags is then filled, clipped against c2
        // and used as the cut mask, so later steps meet states that earlier ones left.
        const int32_t rc1 = QTZD_RemoveOtherFaceMask(&e, &rs, areas, mask.data(), W, H, person);
        ASSERT_EQ(0, rc1);
        ASSERT_EQ(0, QTZD_FillHoleInside(&e, mask.data(), copy.data(), W, H, &rs, &face));
        ASSERT_EQ(0, QTZD_TagOtherDiffClip(&e, c2.data(), mask.data(), &rs, W, H));
        ASSERT_EQ(0, QTZD_RemoveDiffmask(&e, c2.data(), mask.data(), &b, W, H));
        ASSERT_EQ(0, QTZD_AddMaskByFaceRect(mask.data(), c1.data(), c2.data(), &b, &face, W, H, r.In(0, 6)));
        // The next two predicates take the person's box from the engine, not from an argument.
        e.maskRect = r.Rect(W, H);
        const int32_t small = QTZD_MaskIsSmall(&e, &b, r.In(-1, 6));
        ASSERT_TRUE(small == 0 || small == 1);
        const int32_t cut = QTZD_OnlyFaceDiff(&e, &face, r.In(-1, 2));
        ASSERT_TRUE(cut == 0 || cut == 1);
    }
}

TEST(PasteMaskRobust, CopiesAndCropOnHostileInput) {
    Rng r(78);
    for (int round = 0; round < 3000; ++round) {
        // Outside copy: any rect gives 0 or 2, and 0 only for a rect whose insets lie in the
        // picture.
        const int32_t w = r.In(1, 24), h = r.In(1, 24);
        // Source and target hold different values, so a single copied byte shows in the check
        // after a refusal.
        std::vector<uint8_t> src(size_t(w) * h * 3, 7), dst(src.size(), 9);
        __tag_KETH_OFFSCREEN s{}, d{};
        s.format = d.format = KETH_FORMAT_I444;
        s.width = d.width = w;
        s.height = d.height = h;
        for (int k = 0; k < 3; ++k) {
            s.plane[k] = src.data() + size_t(k) * w * h;
            d.plane[k] = dst.data() + size_t(k) * w * h;
            s.pitch[k] = d.pitch[k] = w;
        }
        _tag_QTZD_ENGINE e{};
        e.downscale = 1 << r.In(0, 3);
        // The rect is in full-size pixels while both pictures have analysis size, hence the
        // factor. With w = 10 and downscale 4, x values centre on 0 to 40.
        const __tag_rect rect = r.Rect(w * e.downscale, h * e.downscale);
        const int32_t rc = QTZD_CopyCropOutsideImage(&e, &s, &d, &rect);
        ASSERT_TRUE(rc == 0 || rc == 2);
        if (rc == 2) {
            ASSERT_EQ(std::vector<uint8_t>(dst.size(), 9), dst);
        }

        // Block copy between two-plane pictures: any mask and block size.
        const int32_t bw = r.In(0, 6), bh = r.In(0, 6), bs = 4 * r.In(0, 3) + (r.In(0, 4) == 0 ? 2 : 0);
        std::vector<uint8_t> blocks(size_t(bw) * bh);
        for (auto& v : blocks) v = uint8_t(r.In(0, 3) == 0);
        // The extra byte keeps the chroma vector non-empty when h is 1 and h / 2 is 0.
        std::vector<uint8_t> ya(size_t(w) * h, 1), uva(size_t(w) * (h / 2) + 1, 2);
        std::vector<uint8_t> yb(ya.size(), 3), uvb(uva.size(), 4);
        __tag_KETH_OFFSCREEN a{}, bb{};
        a.format = bb.format = KETH_FORMAT_NV21;
        a.width = bb.width = w;
        a.height = bb.height = h;
        a.plane[0] = ya.data(), a.plane[1] = uva.data();
        bb.plane[0] = yb.data(), bb.plane[1] = uvb.data();
        a.pitch[0] = a.pitch[1] = bb.pitch[0] = bb.pitch[1] = w;
        const int32_t brc = QTZD_RecoveryRepalceFaceByMask(&a, &bb, blocks.data(), bw, bh, bs);
        ASSERT_TRUE(brc == 0 || brc == 2);

        // Crop rect from any grid values, offsets and shifts.
        tz_test::EngineFixture fx(2, 1, r.In(1, 4000), r.In(1, 4000), 2);
        // Six dx values are followed by six dy values. The grid shapes below are 1 x 6, 2 x 3, 3 x
        // 2 or empty, so cols * rows stays within the six.
        std::vector<int32_t> grid(size_t(2) * 6);
        for (auto& v : grid) v = r.Coord(1 << 20);
        _tag_QTZD_BLOCKOFFSET& o = fx.offsets[1];
        o.dxGrid = grid.data();
        o.dyGrid = grid.data() + 6;
        o.gridCols = r.In(0, 3);
        o.gridRows = o.gridCols == 0 ? 0 : 6 / o.gridCols;
        // The range takes in negative shifts and shifts of 32 and more, which C++ leaves undefined
        // when applied directly to an int32_t.
        o.cellShift = r.In(-2, 40);
        o.globalDx = r.Coord(4000);
        o.globalDy = r.Coord(4000);
        // This sets the crop rect to the whole picture, so it has to run before the copy in before
        // is taken.
        QTZV_CropSizeInit(&fx.engine);
        const __tag_rect before = fx.engine.cropRect, pasted = r.Rect(4000, 4000);
        const int32_t crc = QTZV_GetCropSize(&fx.engine, r.In(-1, 2), &pasted);
        ASSERT_TRUE(crc == 0 || crc == 2);
        const __tag_rect& c = fx.engine.cropRect;
        // Each edge may only move inward. The rect may still end up empty or inverted, which this
        // check allows.
        ASSERT_TRUE(c.left >= before.left && c.top >= before.top && c.right <= before.right &&
                    c.bottom <= before.bottom) << "the crop rect only shrinks";
    }
}

// Faces anywhere (also outside the picture or inverted), placeholders, chosen frames and
// offsets, and paste rects of any kind.
TEST(PasteMaskRobust, GetMaskOnHostileFacesAndRects) {
    const std::vector<tz_scene::Portrait> portraits = tz_scene::LoadPortraits(true);
    ASSERT_FALSE(portraits.empty());
    const int W = 240, H = 160;
    tz_scene::Scene scene(W, H, 5);
    scene.PlaceFace(portraits[0], 60, 40);
    tz_scene::Scene other = scene;
    other.CloseEyes(0, portraits[0]);
    other.MovePatch({20, 20, 120, 60}, 7, 19);
    Rng r(79);
    int built = 0;
    for (int round = 0; round < 150; ++round) {
        tz_engine::EngineContext ctx(3, W, H, 1 << r.In(0, 2));
        ASSERT_TRUE(ctx.SetFrame(0, tz_scene::ToFormat(scene.picture, KETH_FORMAT_I420)));
        ASSERT_TRUE(ctx.SetFrame(1, tz_scene::ToFormat(other.picture, KETH_FORMAT_I420)));
        ASSERT_TRUE(ctx.SetFrame(2, tz_scene::ToFormat(other.picture, KETH_FORMAT_NV21)));
        const int persons = r.In(1, 3);
        for (int p = 0; p < persons; ++p) {
            std::vector<tz_engine::FaceRecipe> perFrame(3);
            // The recorded rects need not lie where the scene shows a face, and about one record
            // in four is a placeholder.
            for (auto& s : perFrame) {
                s.rect = r.Rect(W, H);
                s.orient = r.In(0, 6);
                s.detected = r.In(0, 3) != 0;
            }
            ctx.AddPerson(perFrame);
        }
        ctx.SetResultFromFrame(0);
        _tag_QTZD_ENGINE* e = ctx.engine();
        ctx.SetGlobalOffset(1, r.In(-30, 30), r.In(-30, 30));
        // Frame 2 may be shifted by up to twice the picture, so it may not overlap the result at
        // all.
        ctx.SetGlobalOffset(2, r.In(-2 * W, 2 * W), r.In(-2 * H, 2 * H));
        for (int call = 0; call < 4; ++call) {
            // Frames 0 to 2 exist and -1 means no choice; -2 and 3 are out of range.
            for (int p = 0; p < persons; ++p) e->choice[p] = r.In(-2, 3);
            const __tag_rect paste = r.Rect(W, H);
            const int32_t person = r.In(0, persons - 1), frame = r.In(1, 2);
            const int32_t rc = QTZD_GetMask(e, &paste, person, frame);
            ASSERT_TRUE(rc == 0 || rc == 2) << rc;
            // A refused call promises nothing about the mask, so its content is checked after a 0
            // only.
            if (rc != 0) continue;
            ++built;
            const size_t n = size_t(e->smallWidth) * e->smallHeight;
            for (size_t i = 0; i < n; ++i) {
                // The tag value 1 belongs to the steps in between and must not survive into the
                // finished mask.
                const uint8_t v = e->smallMask[i];
                ASSERT_TRUE(v == 0 || v == 128 || v == 255) << int(v);
            }
            const int32_t hit = QTZD_IsIntersectFace(e, person);
            ASSERT_TRUE(hit == 0 || hit == 1);
            // Storing comes first, since reading a person whose plane was not made gives 5.
            ASSERT_EQ(0, QTZD_SetFaceMaskToBuffer(e, person));
            ASSERT_EQ(0, QTZD_GetFaceMaskFromBuffer(e, person));
        }
    }
    // Of the 600 calls more than half must succeed, or the checks above would hardly run.
    EXPECT_GT(built, 300) << "most calls build a mask";
}

}  // namespace
