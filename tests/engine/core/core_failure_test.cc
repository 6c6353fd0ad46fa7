// Failures injected into a small burst on the process heap (so that the sanitizer sees
// every leak): each allocation of the pipeline and of a merge failing in turn, threads and
// events that cannot be made, and what a retry gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "engine_fixture.h"
#include "support/burst.h"
#include "support/wrap.h"

namespace {

using tz_burst::Face;
using tz_core_test::Bytes;
using tz_core_test::SameRect;
using tz_wrap::Call;

tz_burst::Recipe SmallBurst() {
    tz_burst::Recipe recipe;
    recipe.width = 320;
    recipe.height = 240;
    recipe.frames = 3;
    recipe.persons = 2;
    recipe.shifts = {{0, 0}, {2, -1}, {-2, 2}};
    recipe.faces = {{Face::kClosed, Face::kOpen}, {Face::kOpen, Face::kClosed}, {Face::kOpen, Face::kOpen}};
    return recipe;
}

struct HeapEngine {
    _tag_QTZD_ENGINE* e = nullptr;
    std::vector<uint8_t> result;
    __tag_KETH_OFFSCREEN picture{};
    HeapEngine() {
        _tag_QTZD_INITCONFIG cfg{nullptr, 0, nullptr, nullptr};
        EXPECT_EQ(QTZD_Init(&e, &cfg), 0);
    }
    ~HeapEngine() { QTZD_UnInit(&e); }
    // The caller's picture the merges write (the engine owns none on the heap).
    __tag_KETH_OFFSCREEN* Picture(const __tag_KETH_OFFSCREEN& like) {
        picture = like;
        const size_t y = size_t(like.pitch[0]) * like.height, c = size_t(like.pitch[1]) * (like.height / 2);
        result.assign(y + 2 * c, 0);
        picture.plane[0] = result.data();
        picture.plane[1] = result.data() + y;
        picture.plane[2] = result.data() + y + c;
        return &picture;
    }
};

struct Outcome {
    int32_t persons = 0;
    std::vector<int32_t> flags, best;
    std::vector<__tag_rect> rects;
};

Outcome Read(const _tag_QTZD_ENGINE* e) {
    Outcome o;
    o.persons = e->personCount;
    for (int i = 0; i < e->frameCount * e->personCount; ++i) {
        o.flags.push_back(e->replaceable[i]);
        o.rects.push_back(e->replaceRects[i]);
    }
    for (int p = 0; p < e->personCount; ++p) o.best.push_back(e->persons->records[p].bestIndex);
    return o;
}

void ExpectSame(const Outcome& a, const Outcome& b) {
    ASSERT_EQ(a.persons, b.persons);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.best, b.best);
    ASSERT_EQ(a.rects.size(), b.rects.size());
    for (size_t i = 0; i < a.rects.size(); ++i) EXPECT_TRUE(SameRect(a.rects[i], b.rects[i])) << i;
}

// Allocation counts at each progress report: the classifiers run between the report that
// ends the set-up (1) and the end of the smile pass (1 + 2 x frames with faces).
std::vector<std::pair<int32_t, int64_t>> g_counts;
int32_t CountAtReport(int32_t progress, void*) {
    g_counts.push_back({progress, tz_wrap::Count(Call::kMemAlloc)});
    return 0;
}

TEST(Failure, EveryAllocationOfThePipeline) {
    tz_burst::Burst b(SmallBurst());
    ASSERT_TRUE(b.ok());
    Outcome fresh;
    int64_t allocations = 0, classifierFrom = 0, classifierTo = 0;
    {
        HeapEngine en;
        en.e->progressFn = CountAtReport;
        g_counts.clear();
        tz_wrap::ResetCount(Call::kMemAlloc);
        ASSERT_EQ(QTZD_ProcessFrames(en.e, b.Set(), 0, b.Lists(), 10), 0);
        allocations = tz_wrap::Count(Call::kMemAlloc);
        fresh = Read(en.e);
        for (const auto& [progress, count] : g_counts) {
            if (progress == 1 && classifierFrom == 0) classifierFrom = count;
            if (progress == 1 + 2 * 3) classifierTo = count;
        }
    }
    ASSERT_GT(allocations, 10);
    ASSERT_GT(classifierTo, classifierFrom);
    int failedCalls = 0;
    for (int64_t k = 1; k <= allocations; ++k) {
        // The classifiers' own allocations are theirs to test.
        if (k > classifierFrom && k <= classifierTo) continue;
        SCOPED_TRACE(k);
        HeapEngine en;
        _tag_QTZD_FACEINFO* lists = b.Lists();
        int32_t rc;
        {
            tz_wrap::ScopedFailure fail(Call::kMemAlloc, k);
            rc = QTZD_ProcessFrames(en.e, b.Set(), 0, lists, 10);
        }
        // A step that can do without the memory (a point the flow loses) goes on.
        if (rc == 0) continue;
        ++failedCalls;
        // The tracker's flow answers some of its memory failures as a bad input (2).
        EXPECT_TRUE(rc == 2 || rc == 4 || rc == 5) << rc;
        ASSERT_EQ(QTZD_ProcessFrames(en.e, b.Set(), 0, lists, 10), 0);
        ExpectSame(Read(en.e), fresh);
    }
    EXPECT_GT(failedCalls, 0);

    // The blink classifier not starting: no eye values, the pipeline goes on.
    HeapEngine en;
    _tag_QTZD_FACEINFO* lists = b.Lists();
    {
        tz_wrap::ScopedFailure fail(Call::kMemAlloc, classifierFrom + 1);
        ASSERT_EQ(QTZD_ProcessFrames(en.e, b.Set(), 0, lists, 10), 0);
    }
    EXPECT_EQ(en.e->personCount, fresh.persons);
    for (int f = 0; f < lists->count; ++f)
        for (int i = 0; i < lists->lists[f].count; ++i) EXPECT_EQ(lists->lists[f].records[i].eyes, 0u) << f << "," << i;
}

TEST(Failure, ThreadsAndEventsOfPassAndBlend) {
    tz_burst::Burst b(SmallBurst());
    ASSERT_TRUE(b.ok());
    HeapEngine ref;
    ASSERT_EQ(QTZD_ProcessFrames(ref.e, b.Set(), 0, b.Lists(), 10), 0);
    __tag_KETH_OFFSCREEN* expected = ref.Picture(*b.Frame(0));
    ASSERT_EQ(QTZD_GetResultImg(ref.e, b.Set(), nullptr, 0, 1, &expected), 0);
    const std::vector<uint8_t> unfailed = Bytes(expected);
    for (Call call : {Call::kThreadCreate, Call::kCondInit}) {
        HeapEngine en;
        _tag_QTZD_FACEINFO* lists = b.Lists();
        {
            tz_wrap::ScopedFailure fail(call, 1);
            EXPECT_EQ(QTZD_ProcessFrames(en.e, b.Set(), 0, lists, 10), 5);
        }
        ASSERT_EQ(QTZD_ProcessFrames(en.e, b.Set(), 0, lists, 10), 0);
        __tag_KETH_OFFSCREEN* out = en.Picture(*b.Frame(0));
        {
            tz_wrap::ScopedFailure fail(call, 1);
            EXPECT_EQ(QTZD_GetResultImg(en.e, b.Set(), nullptr, 0, 1, &out), 5);
        }
        EXPECT_EQ(en.e->choice[0], -1);
        ASSERT_EQ(QTZD_GetResultImg(en.e, b.Set(), nullptr, 0, 1, &out), 0);
        EXPECT_EQ(Bytes(out), unfailed);
    }
}

TEST(Failure, EveryAllocationOfAMerge) {
    tz_burst::Burst b(SmallBurst());
    ASSERT_TRUE(b.ok());
    // Person 1 pasted from frame 2 first, so that the failing merge of person 0 re-blends
    // it, then person 0 moved from frame 2 to frame 1 (a take-back included).
    HeapEngine ref;
    ASSERT_EQ(QTZD_ProcessFrames(ref.e, b.Set(), 0, b.Lists(), 10), 0);
    __tag_KETH_OFFSCREEN* out = ref.Picture(*b.Frame(0));
    ASSERT_EQ(QTZD_GetResultImg(ref.e, b.Set(), nullptr, 1, 2, &out), 0);
    ASSERT_EQ(QTZD_GetResultImg(ref.e, b.Set(), nullptr, 0, 2, &out), 0);
    tz_wrap::ResetCount(Call::kMemAlloc);
    ASSERT_EQ(QTZD_GetResultImg(ref.e, b.Set(), nullptr, 0, 1, &out), 0);
    const int64_t allocations = tz_wrap::Count(Call::kMemAlloc);
    const std::vector<uint8_t> unfailed = Bytes(out);
    ASSERT_GT(allocations, 0);
    for (int64_t k = 1; k <= allocations; ++k) {
        SCOPED_TRACE(k);
        HeapEngine en;
        ASSERT_EQ(QTZD_ProcessFrames(en.e, b.Set(), 0, b.Lists(), 10), 0);
        __tag_KETH_OFFSCREEN* pic = en.Picture(*b.Frame(0));
        ASSERT_EQ(QTZD_GetResultImg(en.e, b.Set(), nullptr, 1, 2, &pic), 0);
        ASSERT_EQ(QTZD_GetResultImg(en.e, b.Set(), nullptr, 0, 2, &pic), 0);
        int32_t rc;
        {
            tz_wrap::ScopedFailure fail(Call::kMemAlloc, k);
            rc = QTZD_GetResultImg(en.e, b.Set(), nullptr, 0, 1, &pic);
        }
        if (rc == 0) {
            // A step that does without the memory: the merge is whole.
            EXPECT_EQ(en.e->choice[0], 1);
        } else {
            EXPECT_EQ(rc, 4);
            // Only a merge that worked names the new frame.
            EXPECT_EQ(en.e->choice[0], 2);
            ASSERT_EQ(QTZD_GetResultImg(en.e, b.Set(), nullptr, 0, 1, &pic), 0);
            EXPECT_EQ(en.e->choice[0], 1);
        }
        EXPECT_EQ(Bytes(pic), unfailed);
    }
}

}  // namespace

namespace {

TEST(Failure, CallersPictureOfAnotherLayoutIsRefused) {
    tz_burst::Burst b(SmallBurst());
    ASSERT_TRUE(b.ok());
    HeapEngine en;
    ASSERT_EQ(QTZD_ProcessFrames(en.e, b.Set(), 0, b.Lists(), 10), 0);
    __tag_KETH_OFFSCREEN other = *b.Frame(1);
    other.width -= 2;
    __tag_KETH_OFFSCREEN* out = &other;
    EXPECT_EQ(QTZD_GetResultImg(en.e, b.Set(), nullptr, 0, 1, &out), 2);
    other = *b.Frame(1);
    other.format = KETH_FORMAT_NV21;
    EXPECT_EQ(QTZD_GetResultImg(en.e, b.Set(), nullptr, 0, 1, &out), 2);
    out = nullptr;
    EXPECT_EQ(QTZD_GetResultImg(en.e, b.Set(), nullptr, 0, 1, &out), 2);
    EXPECT_EQ(en.e->resultReady, 0);
    EXPECT_EQ(en.e->choice[0], -1);
    out = en.Picture(*b.Frame(0));
    EXPECT_EQ(QTZD_GetResultImg(en.e, b.Set(), nullptr, 0, 1, &out), 0);
    EXPECT_EQ(en.e->resultReady, 1);
    EXPECT_EQ(en.e->choice[0], 1);
}

}  // namespace
