// The engine-context builder the composition tests stand on: sizes as the engine computes
// them, person-aligned face lists with placeholders, the person table, per-(frame, person)
// tables, alignment records and work blocks whose arena starts after the difference map;
// and the scene helper's pictures in the engine formats.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compose/compose.h"
#include "support/engine_context.h"
#include "support/scene.h"
#include "support/wrap.h"

namespace {

TEST(ContextBuilder, LaysOutAnAnalysedEngine) {
    tz_engine::EngineContext ctx(3, 3262, 2448, 4);
    _tag_QTZD_ENGINE* e = ctx.engine();
    // Cut to a multiple of 8 first, as the engine does.
    EXPECT_EQ(e->smallWidth, 814);
    // 2448 is already a multiple of 8 and gives 612. The width 3262 is cut to 3256, which gives
    // 814; uncut it would give 815.
    EXPECT_EQ(e->smallHeight, 612);
    EXPECT_EQ(e->shift, 2);
    EXPECT_EQ(e->split, 2);
    ASSERT_NE(e->smallFrames, nullptr);
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(e->smallFrames[f]->format, uint32_t(KETH_FORMAT_I444));
        EXPECT_EQ(e->smallFrames[f]->width, 814);
    }
    EXPECT_EQ(e->regionLabel.maxCount, 500);
    EXPECT_EQ(e->regionLabel.width, 814);

    // The entries go by frame, the reference first. The third, an empty rect with a false flag,
    // must end as undetected 2, apart from the 1 given to frames for which the caller passed no
    // entry at all.
    const int p0 = ctx.AddPerson({{{100, 100, 300, 300}}, {{110, 104, 310, 304}}, {{0, 0, 0, 0}, 1, false}});
    const int p1 = ctx.AddPerson({{{1000, 200, 1200, 400}, FACE_ORIENT_90}});
    EXPECT_EQ(p0, 0);
    EXPECT_EQ(p1, 1);
    ASSERT_EQ(e->personCount, 2);
    ASSERT_EQ(e->faceInfo->count, 3);
    // Each list needs one record per person, so that records[1] is person 1 in every frame. The
    // asserts stop the test before a shorter list is indexed.
    for (int f = 0; f < 3; ++f) ASSERT_EQ(e->faceInfo->lists[f].count, 2);
    EXPECT_EQ(e->faceInfo->lists[1].records[0].rect.left, 110);
    EXPECT_EQ(e->faceInfo->lists[1].records[0].undetected, 0);
    EXPECT_EQ(e->faceInfo->lists[2].records[0].undetected, 2);
    // A person given only in the reference is a placeholder of its reference face elsewhere.
    EXPECT_EQ(e->faceInfo->lists[1].records[1].rect.left, 1000);
    EXPECT_EQ(e->faceInfo->lists[1].records[1].undetected, 1);
    EXPECT_EQ(e->faceInfo->lists[0].records[1].orient, FACE_ORIENT_90);
    EXPECT_EQ(e->persons->count, 2);
    EXPECT_EQ(e->persons->records[1].refFace.rect.left, 1000);
    EXPECT_EQ(e->persons->records[1].faceCount, 1);
    // Three frames times two persons make six entries in these flat tables. The rectangles start
    // at the full frame width of 3262, not at the cut 3256.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(e->replaceRects[i].right, 3262);
        EXPECT_EQ(e->replaceable[i], 0);
    }
    EXPECT_EQ(e->choice[1], -1);

    ctx.SetGlobalOffset(1, -9, 13);
    EXPECT_EQ(e->blockOffsets[1]->globalDx, -9);
    // The offset in analysis pixels is -9 / 4 = -2.25, stored as -2; an arithmetic right shift by
    // 2 would give -3. Likewise 13 / 4 = 3.25 becomes 3.
    EXPECT_EQ(e->blockOffsets[1]->smallDx, -2);
    EXPECT_EQ(e->blockOffsets[1]->smallDy, 3);
    EXPECT_EQ(e->blockOffsets[1]->gridCols, 15);
    EXPECT_EQ(e->blockOffsets[1]->gridRows, 12);
    // Grid entries hold the offset times 256, here 3328, while globalDx holds whole pixels.
    EXPECT_EQ(e->blockOffsets[1]->dyGrid[7], 13 * 256);

    _tag_QTZD_MEMBLOCK* b = ctx.AddWorkBlock();
    // 814 * 612 is 498168, so the arena has 5979040 bytes. The first 498168 count as used from the
    // start because the mask buffer lies at the arena's base; scratch taken from offset 0 would
    // overwrite it.
    EXPECT_EQ(b->arenaSize, 814u * 612u * 12u + 1024u);
    EXPECT_EQ(b->arenaUsed, 814u * 612u);
    EXPECT_EQ(b->maskBuffer, b->arenaBase);
    // An explicit argument replaces the default starting level of the arena.
    _tag_QTZD_MEMBLOCK* small = ctx.AddWorkBlock(1000);
    EXPECT_EQ(small->arenaUsed, 1000u);
}

TEST(ContextBuilder, FramesReduceThroughTheLibraryWithoutCountedAllocations) {
    const std::vector<tz_scene::Portrait> portraits = tz_scene::LoadPortraits(true);
    ASSERT_EQ(portraits.size(), 2u) << "portrait fixtures or djpeg missing";
    tz_scene::Scene scene(640, 480, 5);
    const __tag_rect face = scene.PlaceFace(portraits[1], 300, 100);
    EXPECT_EQ(face.left, 300);
    // The width carries over unchanged from the portrait, so the face is placed without scaling.
    EXPECT_EQ(face.right, 300 + portraits[1].face[2] - portraits[1].face[0]);
    // This comes before the context is built, so the count of 0 checked below also covers the
    // constructor, both frames and the work block.
    tz_wrap::FailNth(tz_wrap::Call::kMemAlloc, 0);
    tz_engine::EngineContext ctx(2, 640, 480, 2);
    ASSERT_TRUE(ctx.SetFrame(0, tz_scene::ToFormat(scene.picture, 0x601)));
    // The second frame differs in layout and also in pitch, through the extra 6, so a reduction
    // that took the pitch for the width would show up in the comparison below.
    ASSERT_TRUE(ctx.SetFrame(1, tz_scene::ToFormat(scene.picture, 0x802, 6)));
    ctx.AddWorkBlock();
    EXPECT_EQ(tz_wrap::Count(tz_wrap::Call::kMemAlloc), 0);
    const _tag_QTZD_ENGINE* e = ctx.engine();
    EXPECT_EQ(e->frameFormat, 0x601u);
    EXPECT_EQ(ctx.imageSet()->images[1]->format, 0x802u);
    // The same colours in both layouts reduce to the same analysis image.
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < e->smallHeight; ++y)
            ASSERT_EQ(0, std::memcmp(e->smallFrames[0]->plane[k] + y * e->smallFrames[0]->pitch[k],
                                     e->smallFrames[1]->plane[k] + y * e->smallFrames[1]->pitch[k],
                                     size_t(e->smallWidth)))
                << "plane " << k << " row " << y;
    // The face lies where it was placed: its analysis luma equals the portrait's.
    const int fx = (face.left + 20) / 2, fy = (face.top + 20) / 2;
    const uint8_t* y0 = e->smallFrames[0]->plane[0];
    // Scene column 320 lands on analysis column 160. The tolerance leaves room for one analysis
    // pixel standing for a 2 x 2 block, while the portrait is read at a single pixel.
    EXPECT_NEAR(y0[fy * e->smallFrames[0]->pitch[0] + fx],
                portraits[1].picture.at(portraits[1].face[0] + 20, portraits[1].face[1] + 20), 40);
}

TEST(SceneHelper, EditsChangeOnlyWhatTheySay) {
    const std::vector<tz_scene::Portrait> portraits = tz_scene::LoadPortraits(true);
    ASSERT_EQ(portraits.size(), 2u);
    tz_scene::Scene a(400, 300, 9);
    a.PlaceFace(portraits[0], 40, 50);
    a.PlaceFace(portraits[1], 220, 60);
    // With luma capped at 214, brightening by 30 reaches at most 244. Nothing clips, so the exact
    // +30 check below can hold for every pixel.
    a.ClampLuma(16, 214);
    // Background chroma stays away from skin tones.
    const tz_scene::Scene bg(400, 300, 9);
    for (size_t i = 0; i < bg.picture.u.size(); ++i)
        ASSERT_TRUE(bg.picture.u[i] > 135 && bg.picture.v[i] < 120) << i;
    // Each edit works on a copy, and a stays the untouched baseline for all the comparisons.
    tz_scene::Scene b = a;
    b.Brighten(30);
    for (size_t i = 0; i < a.picture.y.size(); ++i) {
        ASSERT_EQ(b.picture.y[i], a.picture.y[i] + 30);
        ASSERT_EQ(b.picture.u[i], a.picture.u[i]);
    }
    tz_scene::Scene c = a;
    // The returned rect is the destination: left 10 + 150 = 160 and bottom 300 - 20 = 280. Its
    // right and bottom edges are exclusive.
    const __tag_rect moved = c.MovePatch({10, 200, 110, 300}, 150, -20);
    EXPECT_EQ(moved.left, 160);
    EXPECT_EQ(moved.bottom, 280);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            const size_t i = a.picture.index(x, y);
            const bool inside = x >= moved.left && x < moved.right && y >= moved.top && y < moved.bottom;
            // Pixel (160, 180) must equal the old (10, 200). The else branch also covers the
            // source area, so the patch is copied and its old place keeps its content.
            if (inside) ASSERT_EQ(c.picture.y[i], a.picture.y[a.picture.index(x - 150, y + 20)]);
            else ASSERT_EQ(c.picture.y[i], a.picture.y[i]);
        }
    tz_scene::Scene d = a;
    d.ReplaceFace(0, portraits[1]);
    d.BlurFace(1, 3);
    d.CloseEyes(1, portraits[1]);
    int changedOutside = 0, changedInFace0 = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            const size_t i = a.picture.index(x, y);
            bool inFace = false;
            for (int k = 0; k < 2; ++k) {
                const __tag_rect& f = a.faces[size_t(k)].face;
                // Face rects include their right and bottom edges, unlike the moved patch above,
                // which is why the area below adds 1 to each side.
                inFace = inFace || (x >= f.left && x <= f.right && y >= f.top && y <= f.bottom);
            }
            const bool changed = d.picture.y[i] != a.picture.y[i] || d.picture.u[i] != a.picture.u[i];
            const __tag_rect& f0 = a.faces[0].face;
            if (changed && !inFace) ++changedOutside;
            if (changed && x >= f0.left && x <= f0.right && y >= f0.top && y <= f0.bottom) ++changedInFace0;
        }
    EXPECT_EQ(changedOutside, 0);
    const __tag_rect& f0 = a.faces[0].face;
    // More than half is asked for, not all, because the two portraits may agree at some pixels.
    // The blur and the closed eyes were applied to face 1, so this count measures the replacement
    // of face 0.
    EXPECT_GT(changedInFace0, (f0.right - f0.left + 1) * (f0.bottom - f0.top + 1) / 2);
}

}  // namespace
