// Result assembly over bursts: every best face pasted, what stays the reference, order of
// merges, taking a paste back, a second pipeline call, bad indices, one-frame engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "compose/compose.h"
#include "engine/engine.h"
#include "engine_fixture.h"
#include "support/burst.h"

namespace {

using tz_burst::Face;
using tz_core_test::Bytes;
using tz_core_test::Engine;

// Two persons far apart (replace rectangles well over 13 analysis pixels apart), both with
// a better face in another frame than the reference.
tz_burst::Recipe Apart() {
    tz_burst::Recipe recipe;
    recipe.width = 1280;
    recipe.height = 480;
    recipe.faceScale = 1.0;
    recipe.persons = 2;
    recipe.gap = 520;
    // One shift per frame; frame 0, the reference, is the unshifted one.
    recipe.shifts = {{0, 0}, {3, -2}, {-4, 1}, {2, 3}};
    recipe.frames = 4;
    // Rows are frames and columns are persons. Person 0 is closed in the reference and open in
    // frames 1 and 3; person 1 is blurred there and open in frames 2 and 3. So both need a paste.
    recipe.faces = {{Face::kClosed, Face::kBlurred}, {Face::kOpen, Face::kClosed}, {Face::kBlurred, Face::kOpen},
                  {Face::kOpen, Face::kOpen}};
    return recipe;
}

// Size, persons and frames stay at the recipe's defaults. The tests below count on four persons
// and five frames, for example where person 4 and frame 5 must be refused as the first indices
// past the end.
tz_burst::Recipe Crowded() {
    tz_burst::Recipe recipe;
    recipe.shifts = {{0, 0}, {3, -2}, {-4, 1}, {2, 5}, {-1, -3}};
    recipe.faces = {{Face::kClosed, Face::kOpen, Face::kBlurred, Face::kClosed},
                  {Face::kOpen, Face::kClosed, Face::kOpen, Face::kMissing},
                  {Face::kOpen, Face::kOpen, Face::kOpen, Face::kOpen},
                  {Face::kBlurred, Face::kOpen, Face::kClosed, Face::kOpen},
                  {Face::kOpen, Face::kBlurred, Face::kOpen, Face::kClosed}};
    return recipe;
}

// bestIndex is a place in the person's own list of faces, not a frame number: a list holding
// frames 1, 2, 3 with bestIndex 2 means frame 3. Needs a pipeline call that succeeded, since
// persons is read unchecked.
int BestFrame(const _tag_QTZD_ENGINE* e, int p) {
    const _tag_QTZD_REPLACEFACEINFO& r = e->persons->records[p];
    return r.frameIndex[r.bestIndex];
}

// Copies width bytes of each row and leaves out the padding up to the pitch, so two pictures
// compare by pixels alone. The three planes are read at the same full size.
std::vector<uint8_t> SmallBytes(const __tag_KETH_OFFSCREEN* im) {
    std::vector<uint8_t> out;
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < im->height; ++y)
            out.insert(out.end(), im->plane[k] + size_t(y) * im->pitch[k], im->plane[k] + size_t(y) * im->pitch[k] + im->width);
    return out;
}

// Eye values of the faces at the given boxes of a picture, through the classifiers.
std::vector<uint32_t> EyeValues(__tag_KETH_OFFSCREEN* picture, const std::vector<__tag_rect>& boxes) {
    // An engine of its own, because an engine whose classifier passes are done skips them and
    // would leave the eye values unset.
    Engine en(8u << 20);
    std::vector<_tag_QTZD_FACERECORD> recs(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        recs[i].rect = boxes[i];
        recs[i].orient = FACE_ORIENT_0;
    }
    // The list points into recs, so the classifiers write their values there and the loop below
    // reads them back in the order of the boxes.
    _tag_QTZD_FACELIST list{recs.data(), int32_t(recs.size())};
    _tag_QTZD_FACEINFO info{&list, 1};
    __tag_KETH_OFFSCREEN* images[1] = {picture};
    _tag_QTZD_IMAGESET set{images, 0, 0, 1};
    EXPECT_EQ(QTZD_SmileAndBlinkDetect(en.e, &set, &info), 0);
    std::vector<uint32_t> out;
    for (const auto& r : recs) out.push_back(r.eyes);
    return out;
}

// Right and bottom are exclusive: a rectangle from 10 to 20 holds column 10 but not column 20. An
// empty list gives false for every pixel.
bool Inside(const std::vector<__tag_rect>& rects, int x, int y) {
    for (const auto& r : rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

// Both vectors are empty when no picture came back. Two failed runs would thus compare equal, so
// the tests first assert that a picture is there.
struct Merged {
    std::vector<uint8_t> picture, small;
};

// Runs the pipeline, then pastes every person's best face in the given order.
Merged PasteBest(tz_burst::Burst& b, Engine& en, const std::vector<int>& order, bool multi = false) {
    // EXPECT and not ASSERT, since a gtest ASSERT can't be used in a function that returns a
    // value. A failure is recorded and the run goes on.
    EXPECT_EQ(QTZD_ProcessFrames(en.e, b.Set(), 0, b.Lists(), 10), 0);
    __tag_KETH_OFFSCREEN* out = nullptr;
    if (multi) {
        // Parallel arrays: persons[i] is pasted from frames[i], and a single call takes all the
        // pairs.
        std::vector<int32_t> persons, frames;
        for (int p : order) {
            persons.push_back(p);
            frames.push_back(BestFrame(en.e, p));
        }
        EXPECT_EQ(QTZD_GetResultImages(en.e, b.Set(), nullptr, persons.data(), frames.data(), int32_t(persons.size()), &out), 0);
    } else {
        for (int p : order) EXPECT_EQ(QTZD_GetResultImg(en.e, b.Set(), nullptr, p, BestFrame(en.e, p), &out), 0) << p;
    }
    if (!out) return {};
    return {Bytes(out), SmallBytes(en.e->smallResult)};
}

TEST(Result, BestFacesPastedOpenEyesReferenceElsewhere) {
    for (const tz_burst::Recipe& recipe : {Crowded(), Apart()}) {
        tz_burst::Burst b(recipe);
        ASSERT_TRUE(b.ok());
        Engine en;
        std::vector<int> order(size_t(b.persons()));
        std::iota(order.begin(), order.end(), 0);
        const Merged m = PasteBest(b, en, order);
        _tag_QTZD_ENGINE* e = en.e;
        ASSERT_FALSE(m.picture.empty());
        std::vector<__tag_rect> boxes, pasted;
        for (int p = 0; p < b.persons(); ++p) {
            // Boxes of frame 0, because the result keeps the reference's geometry whichever frame
            // a face was pasted from.
            boxes.push_back(b.Box(0, p));
            // A never-pasted person choosing its reference face stays unpasted.
            EXPECT_EQ(e->choice[p], BestFrame(e, p) == 0 ? -1 : BestFrame(e, p));
            // Rectangles are stored frame by frame with personCount entries each: with four
            // persons, person 1 from frame 2 is entry 2 * 4 + 1 = 9.
            if (BestFrame(e, p) != 0) pasted.push_back(e->replaceRects[BestFrame(e, p) * e->personCount + p]);
        }
        // Without a paste the comparison below would only set the reference against itself.
        ASSERT_FALSE(pasted.empty());
        const std::vector<uint32_t> eyes = EyeValues(e->resultImage, boxes);
        for (size_t p = 0; p < eyes.size(); ++p) EXPECT_EQ(eyes[p], 1u) << "person " << p;
        // Outside the pasted replace rectangles every byte is the reference's.
        const std::vector<uint8_t> ref = Bytes(b.Frame(0));
        const int W = recipe.width, H = recipe.height;
        size_t diffs = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (!Inside(pasted, x, y) && m.picture[size_t(y) * W + x] != ref[size_t(y) * W + x]) ++diffs;
        for (int k = 0; k < 2; ++k)
            for (int y = 0; y < H / 2; ++y)
                for (int x = 0; x < W / 2; ++x) {
                    // The bytes are the full luma plane, then two tightly packed quarter-size
                    // planes. At 1280 x 480 luma takes 614400 bytes and a chroma plane 153600, so
                    // the second one starts at 768000.
                    const size_t i = size_t(W) * H + size_t(k) * (W / 2) * (H / 2) + size_t(y) * (W / 2) + x;
                    // A chroma sample covers 2 x 2 luma pixels and is compared only if its top
                    // left and bottom right ones are both outside. In the rows of a rectangle
                    // starting at column 11, sample 5 (columns 10 and 11) is left out, since
                    // pasting may change it.
                    const bool out = !Inside(pasted, 2 * x, 2 * y) && !Inside(pasted, 2 * x + 1, 2 * y + 1);
                    if (out && m.picture[i] != ref[i]) ++diffs;
                }
        EXPECT_EQ(diffs, 0u);
        // Zero differences outside would also hold for a result nothing was pasted into; this
        // makes sure that something changed.
        EXPECT_NE(m.picture, ref);
    }
}

TEST(Result, MergesInAnyOrderAndOneMultiMergeAgree) {
    // Free order is asked only of persons whose rectangles lie well apart, where one paste can't
    // cover the pixels of another.
    tz_burst::Burst b(Apart());
    ASSERT_TRUE(b.ok());
    // One engine per order, since the result picture and the choices live in the engine.
    Engine a, c, d;
    const Merged forward = PasteBest(b, a, {0, 1});
    const Merged backward = PasteBest(b, c, {1, 0});
    const Merged multi = PasteBest(b, d, {0, 1}, true);
    // One guard is enough: the other two pictures must equal this one.
    ASSERT_FALSE(forward.picture.empty());
    EXPECT_EQ(forward.picture, backward.picture);
    EXPECT_EQ(forward.small, backward.small);
    EXPECT_EQ(forward.picture, multi.picture);
}

TEST(Result, PasteThenReferenceRestoresReferenceAndSmallCopy) {
    for (const tz_burst::Recipe& recipe : {Crowded(), Apart()}) {
        tz_burst::Burst b(recipe);
        ASSERT_TRUE(b.ok());
        Engine en;
        ASSERT_EQ(QTZD_ProcessFrames(en.e, b.Set(), 0, b.Lists(), 10), 0);
        _tag_QTZD_ENGINE* e = en.e;
        __tag_KETH_OFFSCREEN* out = nullptr;
        // Taken before the first paste; the small result has to come back to exactly these bytes.
        const std::vector<uint8_t> smallRef = SmallBytes(e->smallFrames[0]);
        // A person whose best face is already the reference's gets frame 1 instead, so that
        // everyone is moved off the reference and has something to take back.
        for (int p = 0; p < e->personCount; ++p)
            ASSERT_EQ(QTZD_GetResultImg(e, b.Set(), nullptr, p, BestFrame(e, p) ? BestFrame(e, p) : 1, &out), 0);
        // Choosing the same frame again changes nothing.
        const std::vector<uint8_t> before = Bytes(out);
        ASSERT_EQ(QTZD_GetResultImg(e, b.Set(), nullptr, 0, e->choice[0], &out), 0);
        EXPECT_EQ(Bytes(out), before);
        // Last paste first: if each step back is exact, the picture returns through the same
        // states the pastes made, even where rectangles overlap.
        for (int p = e->personCount - 1; p >= 0; --p) ASSERT_EQ(QTZD_GetResultImg(e, b.Set(), nullptr, p, 0, &out), 0);
        EXPECT_EQ(Bytes(out), Bytes(b.Frame(0)));
        EXPECT_EQ(SmallBytes(e->smallResult), smallRef);
        // A person taken back has choice 0, unlike one never pasted, who stays at -1.
        for (int p = 0; p < e->personCount; ++p) EXPECT_EQ(e->choice[p], 0);
    }
}

TEST(Result, SecondPipelineCallGivesTheFreshPictureWithoutPoolGrowth) {
    tz_burst::Burst b(Crowded());
    ASSERT_TRUE(b.ok());
    Engine en;
    _tag_QTZD_FACEINFO* lists = b.Lists();
    std::vector<uint8_t> pictures[3];
    uint32_t freeAfter[3];
    std::vector<int32_t> frames;
    for (int run = 0; run < 3; ++run) {
        ASSERT_EQ(QTZD_ProcessFrames(en.e, b.Set(), 0, lists, 10), 0);
        // A new pipeline call drops the earlier result: the ready flag is cleared here and the
        // choices are back at -1 below.
        EXPECT_EQ(en.e->resultReady, 0);
        // Frames are picked in the first run only, so all three runs paste the same pairs and
        // their pictures can be compared.
        if (run == 0)
            for (int p = 0; p < en.e->personCount; ++p) frames.push_back(BestFrame(en.e, p) ? BestFrame(en.e, p) : 1);
        for (int p = 0; p < en.e->personCount; ++p) EXPECT_EQ(en.e->choice[p], -1);
        __tag_KETH_OFFSCREEN* out = nullptr;
        for (int p = 0; p < en.e->personCount; ++p)
            ASSERT_EQ(QTZD_GetResultImg(en.e, b.Set(), nullptr, p, frames[size_t(p)], &out), 0);
        pictures[run] = Bytes(out);
        freeAfter[run] = en.LargestFree();
    }
    EXPECT_EQ(pictures[1], pictures[0]);
    EXPECT_EQ(pictures[2], pictures[0]);
    // Runs 1 and 2 are compared, not run 0, because the first run may take memory that later runs
    // reuse.
    EXPECT_EQ(freeAfter[2], freeAfter[1]);
    // Another frame count after the first call is refused.
    _tag_QTZD_IMAGESET* set = b.Set();
    // Both counts change together, so the call is refused for differing from the engine's five
    // frames and not for a list count that doesn't match the set.
    set->count = 4;
    lists->count = 4;
    EXPECT_EQ(QTZD_ProcessFrames(en.e, set, 0, lists, 10), 2);
    lists->count = 5;
}

TEST(Result, BadIndicesChangeNothing) {
    tz_burst::Burst b(Crowded());
    ASSERT_TRUE(b.ok());
    Engine en;
    ASSERT_EQ(QTZD_ProcessFrames(en.e, b.Set(), 0, b.Lists(), 10), 0);
    _tag_QTZD_ENGINE* e = en.e;
    __tag_KETH_OFFSCREEN* out = nullptr;
    ASSERT_EQ(QTZD_GetResultImg(e, b.Set(), nullptr, 1, BestFrame(e, 0) ? BestFrame(e, 1) : 2, &out), 0);
    const std::vector<uint8_t> before = Bytes(out);
    const std::vector<int32_t> choice(e->choice, e->choice + e->personCount);
    // Persons run from 0 to 3 and frames from 0 to 4. Besides the first values past each end, the
    // 32-bit extremes would overflow an index computed before the range test.
    struct Pair {
        int32_t p, f;
    } bad[] = {{-1, 1}, {4, 1}, {0, -1}, {0, 5}, {INT32_MAX, 1}, {0, INT32_MIN}};
    for (const Pair& q : bad) {
        EXPECT_EQ(QTZD_GetResultImg(e, b.Set(), nullptr, q.p, q.f, &out), 2) << q.p << "," << q.f;
        // The first pair is valid and only the second is bad. The call must refuse both before
        // pasting, or person 0 would show frame 2 in the comparison at the end.
        const int32_t persons[2] = {0, q.p}, frames[2] = {2, q.f};
        EXPECT_EQ(QTZD_GetResultImages(e, b.Set(), nullptr, persons, frames, 2, &out), 2);
    }
    EXPECT_EQ(QTZD_GetResultImages(e, b.Set(), nullptr, nullptr, nullptr, 2, &out), 2);
    EXPECT_EQ(QTZD_GetResultImages(e, b.Set(), nullptr, nullptr, nullptr, -1, &out), 2);
    // A frame the caller no longer gives.
    _tag_QTZD_IMAGESET* set = b.Set();
    __tag_KETH_OFFSCREEN* keep = set->images[2];
    set->images[2] = nullptr;
    EXPECT_EQ(QTZD_GetResultImg(e, set, nullptr, 0, 2, &out), 2);
    // Put back so that each call below has just one thing wrong with it.
    set->images[2] = keep;
    EXPECT_EQ(QTZD_GetResultImg(nullptr, set, nullptr, 0, 2, &out), 2);
    EXPECT_EQ(QTZD_GetResultImg(e, nullptr, nullptr, 0, 2, &out), 2);
    EXPECT_EQ(QTZD_GetResultImg(e, set, nullptr, 0, 2, nullptr), 2);
    EXPECT_EQ(Bytes(out), before);
    EXPECT_EQ(std::vector<int32_t>(e->choice, e->choice + e->personCount), choice);
}

TEST(Result, MultiMergePairRules) {
    // A pair for a person showing another frame undoes that paste first; a pair naming the
    // reference takes a pasted person back. Both end as the single pastes would.
    tz_burst::Burst b(Crowded());
    ASSERT_TRUE(b.ok());
    Engine single, multi;
    ASSERT_EQ(QTZD_ProcessFrames(single.e, b.Set(), 0, b.Lists(), 10), 0);
    ASSERT_EQ(QTZD_ProcessFrames(multi.e, b.Set(), 0, b.Lists(), 10), 0);
    __tag_KETH_OFFSCREEN *o1 = nullptr, *o2 = nullptr;
    for (_tag_QTZD_ENGINE* e : {single.e, multi.e}) {
        // A reference to the pointer, so each engine's picture lands in its own o1 or o2.
        __tag_KETH_OFFSCREEN*& o = e == single.e ? o1 : o2;
        ASSERT_EQ(QTZD_GetResultImg(e, b.Set(), nullptr, 0, 1, &o), 0);
        ASSERT_EQ(QTZD_GetResultImg(e, b.Set(), nullptr, 2, 1, &o), 0);
    }
    ASSERT_EQ(QTZD_GetResultImg(single.e, b.Set(), nullptr, 0, 2, &o1), 0);
    ASSERT_EQ(QTZD_GetResultImg(single.e, b.Set(), nullptr, 2, 0, &o1), 0);
    // Person 0 goes from frame 1 to frame 2 and person 2 from frame 1 back to the reference, the
    // same two steps the single engine just took.
    const int32_t persons[2] = {0, 2}, frames[2] = {2, 0};
    ASSERT_EQ(QTZD_GetResultImages(multi.e, b.Set(), nullptr, persons, frames, 2, &o2), 0);
    EXPECT_EQ(Bytes(o1), Bytes(o2));
    EXPECT_EQ(multi.e->choice[0], 2);
    EXPECT_EQ(multi.e->choice[2], 0);
}

TEST(Result, OneFrameEngine) {
    tz_burst::Recipe recipe = Crowded();
    recipe.frames = 1;
    tz_burst::Burst b(recipe);
    ASSERT_TRUE(b.ok());
    Engine en;
    ASSERT_EQ(QTZD_ProcessFrames(en.e, b.Set(), 0, b.Lists(), 10), 0);
    _tag_QTZD_ENGINE* e = en.e;
    ASSERT_EQ(e->personCount, 4);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(e->choice[p], -1);
        EXPECT_EQ(e->persons->records[p].faceCount, 1);
        EXPECT_EQ(e->persons->records[p].bestIndex, 0);
        EXPECT_TRUE(tz_core_test::SameRect(e->persons->records[p].refFace.rect, b.Box(0, p)));
    }
    // With no other frame to compare, no small copies are made and progress stays 0, yet the call
    // succeeds.
    EXPECT_EQ(e->smallFrames, nullptr);
    EXPECT_EQ(e->progress, 0);
    __tag_KETH_OFFSCREEN* out = nullptr;
    ASSERT_EQ(QTZD_GetResultImg(e, b.Set(), nullptr, 1, 0, &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Bytes(out), Bytes(b.Frame(0)));
    const int32_t persons[2] = {0, 3}, frames[2] = {0, 0};
    EXPECT_EQ(QTZD_GetResultImages(e, b.Set(), nullptr, persons, frames, 2, &out), 0);
    EXPECT_EQ(QTZD_GetResultImg(e, b.Set(), nullptr, 1, 1, &out), 2);
    EXPECT_EQ(QTZD_GetResultImg(e, b.Set(), nullptr, 4, 0, &out), 2);
    // A second one-frame call with fewer faces remakes the persons for its count.
    _tag_QTZD_FACEINFO* lists = b.Lists();
    // Unlike the frame count, the number of faces may change between calls here: personCount goes
    // from 4 to 2.
    lists->lists[0].count = 2;
    ASSERT_EQ(QTZD_ProcessFrames(e, b.Set(), 0, lists, 10), 0);
    EXPECT_EQ(e->personCount, 2);
    EXPECT_EQ(e->persons->count, 2);
    lists->lists[0].count = 0;
    EXPECT_EQ(QTZD_ProcessFrames(e, b.Set(), 0, lists, 10), 5);
}

}  // namespace

namespace {

TEST(BestRefImage, VotesForTheFrameOfMostBestFaces) {
    tz_burst::Recipe recipe;
    recipe.shifts = {{0, 0}, {2, -1}, {-3, 2}, {1, 3}};
    recipe.frames = 4;
    // Frame 2 holds the only open face of persons 0 and 3. Persons 1 and 2 are also open in frames
    // 3 and 0, but even if both went there frame 2 would win with 2 votes against 1 and 1.
    recipe.faces = {{Face::kClosed, Face::kClosed, Face::kOpen, Face::kClosed},
                  {Face::kBlurred, Face::kBlurred, Face::kBlurred, Face::kBlurred},
                  {Face::kOpen, Face::kOpen, Face::kOpen, Face::kOpen},
                  {Face::kClosed, Face::kOpen, Face::kClosed, Face::kBlurred}};
    tz_burst::Burst b(recipe);
    ASSERT_TRUE(b.ok());
    Engine en;
    int32_t best = -1;
    ASSERT_EQ(QTZD_GetBestRefImage(en.e, b.Set(), &best, b.Lists()), 0);
    EXPECT_EQ(best, 2);
    // The persons were only for the vote.
    EXPECT_EQ(en.e->persons, nullptr);
    EXPECT_EQ(en.e->faceInfo, nullptr);
    EXPECT_EQ(QTZD_GetBestRefImage(en.e, nullptr, &best, b.Lists()), 2);
    _tag_QTZD_IMAGESET* set = b.Set();
    set->images[0] = nullptr;
    EXPECT_EQ(QTZD_GetBestRefImage(en.e, set, &best, b.Lists()), 2);
}

}  // namespace
