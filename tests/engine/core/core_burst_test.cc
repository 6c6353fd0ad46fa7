// Bursts through the whole pipeline: persons, placeholders, replaceable flags and best
// faces as the scene was made.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "engine_fixture.h"
#include "support/burst.h"

namespace {

using tz_burst::Face;
using tz_core_test::Engine;
using tz_core_test::SameRect;

// Builds the five-frame recipe that the size, middle-reference, null-frame and large-frame tests
// use. Frame 2 is the one frame where all four faces are open, so a test that takes it as
// reference has no bad face to replace there.
tz_burst::Recipe FiveFrames(int width, int height) {
    tz_burst::Recipe recipe;
    recipe.width = width;
    recipe.height = height;
    // Integer division keeps the shifts in step with the picture: 640 gives 1, 1280 gives 2 and
    // 4000 gives 6, so frame 3 is then shifted by (12, 30).
    const int s = width / 640;
    recipe.shifts = {{0, 0}, {3 * s, -2 * s}, {-4 * s, 1 * s}, {2 * s, 5 * s}, {-1 * s, -3 * s}};
    // One row per frame, one column per person. Each column needs at least one kOpen, because
    // ExpectFlagsAndBest demands an open best face for every person.
    recipe.faces = {{Face::kClosed, Face::kOpen, Face::kBlurred, Face::kOpen},
                  {Face::kOpen, Face::kClosed, Face::kOpen, Face::kMissing},
                  {Face::kOpen, Face::kOpen, Face::kOpen, Face::kOpen},
                  {Face::kBlurred, Face::kOpen, Face::kClosed, Face::kOpen},
                  {Face::kOpen, Face::kBlurred, Face::kMissing, Face::kClosed}};
    recipe.boxFrame = 2;
    return recipe;
}

// Every person found once, every list person-aligned with placeholders where the detector
// missed, offsets as shifted.
void ExpectPersons(_tag_QTZD_ENGINE* e, tz_burst::Burst& b, int ref) {
    // The counts are asserted before anything is indexed by person. A failed ASSERT leaves this
    // helper only; the calling test goes on to its next statement.
    ASSERT_EQ(e->personCount, b.persons());
    ASSERT_EQ(e->persons->count, b.persons());
    for (int f = 0; f < e->frameCount; ++f) {
        SCOPED_TRACE(f);
        if (f != ref) {
            ASSERT_NE(e->blockOffsets[f], nullptr);
            EXPECT_EQ(e->blockOffsets[f]->globalDx, b.Offset(f, ref).first);
            EXPECT_EQ(e->blockOffsets[f]->globalDy, b.Offset(f, ref).second);
        }
        // Placeholders count too, so record p means the same person in every frame's list.
        ASSERT_EQ(e->faceInfo->lists[f].count, b.persons());
        for (int p = 0; p < b.persons(); ++p) {
            SCOPED_TRACE(p);
            const _tag_QTZD_FACERECORD& r = e->faceInfo->lists[f].records[p];
            // The rectangle is checked for placeholders as well: a missed face must still have the
            // box where the scene put it.
            EXPECT_TRUE(SameRect(r.rect, b.Box(f, p)));
            if (b.State(f, p) == Face::kMissing) {
                // The mark holds the frame number, but 0 already means detected, so frame 0 needs
                // another value. In FiveFrames, person 3 in frame 1 expects 1 and person 2 in
                // frame 4 expects 4.
                EXPECT_EQ(r.undetected, f == 0 ? 0xFFFF : f);
            } else {
                EXPECT_EQ(r.undetected, 0);
            }
        }
    }
}

// Replaceable where a detected face differs only within itself; replace rects hold the
// face (in reference coordinates), on multiples of 8, inside the picture; the best face is
// an open, sharp one.
void ExpectFlagsAndBest(_tag_QTZD_ENGINE* e, tz_burst::Burst& b, int ref) {
    const int P = e->personCount;
    for (int f = 0; f < e->frameCount; ++f) {
        if (f == ref) continue;
        for (int p = 0; p < P; ++p) {
            SCOPED_TRACE(testing::Message() << "frame " << f << " person " << p);
            // Flags and rectangles are stored frame by frame: with four persons, frame 3 and
            // person 2 are at 3 * 4 + 2 = 14.
            const __tag_rect& R = e->replaceRects[f * P + p];
            // No flag value is demanded for a missed face, though its rectangle still has to pass
            // the checks below.
            if (b.State(f, p) != Face::kMissing) {
                EXPECT_EQ(e->replaceable[f * P + p], 1);
            }
            __tag_rect face = b.Box(ref, p);
            EXPECT_LE(R.left, face.left);
            EXPECT_LE(R.top, face.top);
            EXPECT_GE(R.right, face.right);
            EXPECT_GE(R.bottom, face.bottom);
            EXPECT_EQ(R.left % 8, 0);
            EXPECT_EQ(R.top % 8, 0);
            EXPECT_TRUE(R.right % 8 == 0 || R.right == e->width);
            EXPECT_TRUE(R.bottom % 8 == 0 || R.bottom == e->height);
            // A negative multiple of 8 also leaves remainder 0, so the lower bound needs its own
            // check.
            EXPECT_GE(R.left, 0);
            EXPECT_LE(R.right, e->width);
            EXPECT_LE(R.bottom, e->height);
        }
    }
    for (int p = 0; p < P; ++p) {
        SCOPED_TRACE(p);
        const _tag_QTZD_REPLACEFACEINFO& person = e->persons->records[p];
        // bestIndex is a position in the person's own face list, not a frame number. The two can
        // differ once a frame without a detection is left out, so frameIndex translates it.
        ASSERT_GE(person.bestIndex, 0);
        ASSERT_LT(person.bestIndex, person.faceCount);
        const int best = person.frameIndex[person.bestIndex];
        EXPECT_EQ(b.State(best, p), Face::kOpen) << "best frame " << best;
        EXPECT_EQ(person.faces[person.bestIndex].eyes, 1u);
        if (b.State(ref, p) != Face::kOpen) {
            EXPECT_NE(best, ref);
        }
        // One face per frame where the person was detected.
        int detected = 0;
        for (int f = 0; f < e->frameCount; ++f) detected += b.State(f, p) != Face::kMissing;
        // With FiveFrames, persons 0 and 1 have five faces, persons 2 and 3 only four.
        EXPECT_EQ(person.faceCount, detected);
    }
}

// Picture size and the downscale the engine is expected to pick for it.
struct SizeCase {
    int width, height, downscale;
};

class BurstSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(BurstSizes, PersonsPlaceholdersFlagsAndBestFaces) {
    const SizeCase c = GetParam();
    tz_burst::Burst b(FiveFrames(c.width, c.height));
    ASSERT_TRUE(b.ok());
    Engine en;
    ASSERT_EQ(QTZD_ProcessFrames(en.e, b.Set(), 0, b.Lists(), 10), 0);
    EXPECT_EQ(en.e->downscale, c.downscale);
    EXPECT_EQ(en.e->progress, 100);
    ExpectPersons(en.e, b, 0);
    ExpectFlagsAndBest(en.e, b, 0);
    // Processing only analyses the burst. Until QTZD_GetResultImg is called, no person has a
    // chosen frame and no result is ready.
    for (int p = 0; p < en.e->personCount; ++p) EXPECT_EQ(en.e->choice[p], -1);
    EXPECT_EQ(en.e->resultReady, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BurstSizes, testing::Values(SizeCase{640, 480, 1}, SizeCase{1280, 960, 2}));

TEST(Burst, ReferenceInTheMiddle) {
    tz_burst::Burst b(FiveFrames(640, 480));
    ASSERT_TRUE(b.ok());
    Engine en;
    ASSERT_EQ(QTZD_ProcessFrames(en.e, b.Set(), 2, b.Lists(), 10), 0);
    EXPECT_EQ(en.e->split, 3);  // (5 + 1) / 2, the reference below it
    ExpectPersons(en.e, b, 2);
    ExpectFlagsAndBest(en.e, b, 2);
}

TEST(Burst, TurnedFrameKeepsPersonsAndPlaceholders) {
    tz_burst::Recipe recipe;
    recipe.shifts = {{0, 0}, {2, 1}, {-3, 2}, {1, -4}, {4, 3}};
    recipe.turnedFrame = 3;
    // A turn of 0.3 degrees moves points by about half a pixel per 100 pixels from its centre, so
    // no single shift fits the whole frame.
    recipe.turnDegrees = 0.3;
    recipe.faces = {{}, {Face::kOpen, Face::kMissing}, {}, {}, {Face::kOpen, Face::kOpen, Face::kOpen, Face::kMissing}};
    tz_burst::Burst b(recipe);
    ASSERT_TRUE(b.ok());
    Engine en;
    ASSERT_EQ(QTZD_ProcessFrames(en.e, b.Set(), 0, b.Lists(), 10), 0);
    _tag_QTZD_ENGINE* e = en.e;
    ASSERT_EQ(e->personCount, 4);
    for (int f = 0; f < 5; ++f)
        for (int p = 0; p < 4; ++p) {
            const _tag_QTZD_FACERECORD& r = e->faceInfo->lists[f].records[p];
            const bool missing = b.State(f, p) == Face::kMissing;
            // Only whether the mark is set matters here, and placeholder rectangles are not
            // compared, unlike in ExpectPersons.
            EXPECT_EQ(r.undetected != 0, missing) << f << "," << p;
            if (!missing) {
                EXPECT_TRUE(SameRect(r.rect, b.Box(f, p))) << f << "," << p;
            }
        }
}

TEST(Burst, NullFrameHasNoFacesAndNoRecord) {
    tz_burst::Burst b(FiveFrames(640, 480));
    ASSERT_TRUE(b.ok());
    b.DropFrame(3);
    Engine en;
    ASSERT_EQ(QTZD_ProcessFrames(en.e, b.Set(), 0, b.Lists(), 10), 0);
    _tag_QTZD_ENGINE* e = en.e;
    EXPECT_EQ(e->personCount, 4);
    EXPECT_EQ(e->blockOffsets[3], nullptr);
    for (int p = 0; p < 4; ++p) {
        // The recipe gives frame 3 four faces, yet with its picture dropped each person must get a
        // placeholder there, a zero flag and no entry in the face list.
        EXPECT_NE(e->faceInfo->lists[3].records[p].undetected, 0);
        EXPECT_EQ(e->replaceable[3 * 4 + p], 0);
        for (int k = 0; k < e->persons->records[p].faceCount; ++k) EXPECT_NE(e->persons->records[p].frameIndex[k], 3);
    }
}

#if TAZENDO_CORE_LARGE_BURST
TEST(Burst, LargeFrames) {
    tz_burst::Recipe recipe = FiveFrames(4000, 3000);
    tz_burst::Burst b(recipe);
    ASSERT_TRUE(b.ok());
    Engine en;
    ASSERT_EQ(QTZD_ProcessFrames(en.e, b.Set(), 0, b.Lists(), 10), 0);
    EXPECT_EQ(en.e->downscale, 8);
    EXPECT_EQ(en.e->smallWidth, 500);
    // 3000 / 8 is 375, which is odd; the expected height is the even number below it.
    EXPECT_EQ(en.e->smallHeight, 374);
    ExpectPersons(en.e, b, 0);
    ExpectFlagsAndBest(en.e, b, 0);
}
#endif

}  // namespace
