// The alignment driver: set-up, the frame loop and its codes, the worker entry, records and
// search context under failing allocations.
#include <gtest/gtest.h>

#include <vector>

#include "align_frames.h"
#include "support/wrap.h"

namespace {

std::vector<tz_scene::Picture> Frames(int w, int h, int n) {
    const int m = 24;
    tz_align::Burst burst(w, h, m, 17);
    std::vector<tz_scene::Picture> v = {burst.Reference()};
    for (int i = 1; i < n; ++i) v.push_back(burst.Frame({double(m + 3 * i), double(m - 2 * i), 0}));
    return v;
}

TEST(AlignDriver, SetUpAndFrameLoopCodes) {
    const auto frames = Frames(640, 480, 4);
    tz_align::AlignedEngine ae(frames, 0x601, 1);
    ASSERT_TRUE(ae.ready());
    _tag_QTZD_ENGINE* e = ae.engine();
    EXPECT_EQ(QTZD_InitKESMARAFromImage(e, nullptr, nullptr), 2u);
    EXPECT_EQ(e->tracker, nullptr);
    ASSERT_EQ(ae.Init(), 0u);
    ASSERT_NE(e->tracker, nullptr);
    ASSERT_NE(e->focus, nullptr);
    EXPECT_GT(e->tracker->pointCount, 20);
    for (int f = 0; f < 4; ++f) {
        ASSERT_NE(e->blockOffsets[f], nullptr);
        EXPECT_EQ(e->blockOffsets[f]->gridCols, 5);
        EXPECT_EQ(e->blockOffsets[f]->gridRows, 4);
    }
    // Frame 2 of another size: code 2, its record untouched, frame 3 not aligned; frame 1
    // is aligned before it.
    _tag_QTZD_IMAGESET* set = ae.frames();
    __tag_KETH_OFFSCREEN* keep = set->images[2];
    __tag_KETH_OFFSCREEN other = *keep;
    other.width -= 4;
    set->images[2] = &other;
    e->blockOffsets[2]->globalDx = e->blockOffsets[3]->globalDx = 777;
    e->progress = 0;
    EXPECT_EQ(ae.AlignAll(), 2u);
    EXPECT_EQ(e->progress, 8);  // frame 1 alone, without a call-back
    EXPECT_EQ(e->blockOffsets[1]->globalDx, 3);
    EXPECT_EQ(e->blockOffsets[2]->globalDx, 777);
    EXPECT_EQ(e->blockOffsets[3]->globalDx, 777);
    other = *keep;
    other.format = 0x603;
    EXPECT_EQ(ae.AlignAll(), 2u);
    set->images[2] = keep;
    // Missing frames are skipped.
    set->images[1] = nullptr;
    EXPECT_EQ(ae.AlignAll(), 0u);
    EXPECT_EQ(e->blockOffsets[3]->globalDx, 9);
    EXPECT_EQ(e->blockOffsets[3]->globalDy, -6);
    _tag_QTZD_IMAGESET none{set->images, 0, 0, 0};
    EXPECT_EQ(QTZD_CalAlignmentInfoFromImage(e, &none, 0, nullptr, 0), 0u);
    EXPECT_EQ(QTZD_CalAlignmentInfoFromImage(e, nullptr, 0, nullptr, 0), 2u);
}

TEST(AlignDriver, WorkerEntryTakesTheFramesBelowSplit) {
    const auto frames = Frames(512, 384, 5);
    tz_align::AlignedEngine ae(frames, 0x601, 1);
    ASSERT_EQ(ae.Init(), 0u);
    _tag_QTZD_ENGINE* e = ae.engine();
    for (int f = 1; f < 5; ++f) e->blockOffsets[f]->globalDx = 555;
    e->split = 3;
    e->progress = 11;
    _tag_QTZD_ALIGNTASK task{e, ae.frames(), e->focus, e->tracker, e->memMgr, 0, 0};
    EXPECT_EQ(QTZD_ThreadAlignment(&task), 0u);
    EXPECT_EQ(task.done, 1);
    EXPECT_EQ(e->progress, 11);
    EXPECT_EQ(e->blockOffsets[1]->globalDx, 3);
    EXPECT_EQ(e->blockOffsets[2]->globalDx, 6);
    EXPECT_EQ(e->blockOffsets[3]->globalDx, 555);
    EXPECT_EQ(e->blockOffsets[4]->globalDx, 555);
    // A failure stops it and still marks it done.
    __tag_KETH_OFFSCREEN other = *ae.frames()->images[1];
    other.height = 100;
    ae.frames()->images[1] = &other;
    task.done = 0;
    EXPECT_EQ(QTZD_ThreadAlignment(&task), 2u);
    EXPECT_EQ(task.done, 1);
    EXPECT_EQ(QTZD_ThreadAlignment(nullptr), 2u);
}

TEST(AlignDriver, RecordsAndContextUnderFailingAllocations) {
    // Record: either allocation failing leaves a NULL pointer and nothing allocated.
    for (int k : {1, 2}) {
        tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, k);
        _tag_QTZD_BLOCKOFFSET* r = reinterpret_cast<_tag_QTZD_BLOCKOFFSET*>(1);
        EXPECT_EQ(QTZD_CreateBlockOffset(nullptr, &r, 15, 12), 4u);
        EXPECT_EQ(r, nullptr);
    }
    _tag_QTZD_BLOCKOFFSET* r = nullptr;
    ASSERT_EQ(QTZD_CreateBlockOffset(nullptr, &r, 15, 12), 0u);
    EXPECT_EQ(r->dyGrid, r->dxGrid + 180);
    EXPECT_EQ(r->dxSlopeGrid, r->dxGrid + 360);
    EXPECT_EQ(r->dySlopeGrid, r->dxGrid + 540);
    QTZD_FreeBlockOffset(&r, nullptr);
    EXPECT_EQ(r, nullptr);
    // Search context: no context, or a context without its work area (kept for release).
    {
        tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, 1);
        _tag_QTZD_FOCUS* f = nullptr;
        EXPECT_EQ(QTZDVEP_FOCUS_Init(nullptr, &f, 640, 480), 4);
        EXPECT_EQ(f, nullptr);
    }
    {
        tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, 2);
        _tag_QTZD_FOCUS* f = nullptr;
        EXPECT_EQ(QTZDVEP_FOCUS_Init(nullptr, &f, 640, 480), 4);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->workArea, nullptr);
        EXPECT_EQ(QTZDVEP_FOCUS_Uninit(nullptr, f), 0);
    }
    // Set-up failing at every allocation in turn: a code, and whatever was made stays in
    // the engine for its release (the sanitizer build checks that nothing leaks).
    const auto frames = Frames(320, 240, 3);
    int64_t calls = 0;
    {
        tz_align::AlignedEngine ae(frames, 0x601, 1);
        tz_wrap::ResetCount(tz_wrap::Call::kMemAlloc);
        ASSERT_EQ(ae.Init(), 0u);
        calls = tz_wrap::Count(tz_wrap::Call::kMemAlloc);
    }
    ASSERT_GT(calls, 10);
    for (int64_t k = 1; k <= calls; ++k) {
        tz_align::AlignedEngine ae(frames, 0x601, 1);
        tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, k);
        const uint32_t rc = ae.Init();
        EXPECT_EQ(tz_wrap::Failed(tz_wrap::Call::kMemAlloc), 1);
        EXPECT_TRUE(rc == 0 || rc == 4 || rc == uint32_t(-3) || rc == uint32_t(-2)) << k << ": " << rc;
        if (rc == 0) {
            // Only a cell's corner search can fail unseen: that cell gives no corners.
            _tag_QTZD_ENGINE* e = ae.engine();
            ASSERT_NE(e->focus, nullptr);
            EXPECT_NE(e->focus->workArea, nullptr);
            for (int f = 0; f < 3; ++f) EXPECT_NE(e->blockOffsets[f], nullptr);
            EXPECT_LE(e->tracker->pointCount, 40);
        }
    }
}

}  // namespace
