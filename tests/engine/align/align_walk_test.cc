// The window walk over a frame and the filling of its alignment record: window positions
// and order, progress, cancellation, validRect, small pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "align_frames.h"
#include "engine/engine.h"

namespace {

// Runs the alignment walk on frame pairs with a known shift and checks the grids, rectangle and
// progress it leaves. Frames cuts both pictures from one scene, FocusHandle owns the search
// context, and Engine adds the records for calls through QTZD_GetLocalOffset_TwoImage. Watcher
// runs inside the walk: it gets its Watch through the user pointer, compares the context's work
// area with windows it cuts itself, and may cancel. Node values are offsets in 1/256 pixel.
struct Frames {
    tz_scene::Picture ref, frame;
    __tag_KETH_OFFSCREEN r{}, f{};
    // The frame's pixel for reference (x, y) is at (x - dx, y - dy).
    Frames(int w, int h, int dx, int dy, uint64_t seed = 5) {
        const int m = 48;
        tz_align::Burst burst(w, h, m, seed);
        ref = burst.Reference();
        frame = burst.Frame({double(m + dx), double(m + dy), 0});
        r = Desc(ref);
        f = Desc(frame);
    }
    // The descriptor borrows the picture's pixels, so the Picture has to outlive it.
    static __tag_KETH_OFFSCREEN Desc(tz_scene::Picture& p) {
        __tag_KETH_OFFSCREEN d{};
        d.format = 0x601;  // the walk reads plane 0 only
        d.width = p.width;
        d.height = p.height;
        d.plane[0] = p.y.data();
        d.pitch[0] = p.width;
        return d;
    }
};

struct FocusHandle {
    _tag_QTZD_FOCUS* f = nullptr;
    FocusHandle(int w, int h) { EXPECT_EQ(QTZDVEP_FOCUS_Init(nullptr, &f, w, h), 0); }
    ~FocusHandle() { QTZDVEP_FOCUS_Uninit(nullptr, f); }
};

// Every call-back checks that the windows just searched are the expected ones.
struct Watch {
    _tag_QTZD_FOCUS* focus;
    const Frames* fr;
    std::vector<std::pair<int, int>> expected;  // reference window positions in order
    std::vector<int> progress;
    // Index of the call to cancel at, counted from 0; -1 matches no call.
    int cancelAt = -1;
    int mismatches = 0;
};

// The number of progress values stored so far is the index k of this call. With an empty expected
// list only the progress is recorded.
int32_t Watcher(int32_t progress, void* user) {
    Watch* w = static_cast<Watch*>(user);
    const size_t k = w->progress.size();
    w->progress.push_back(progress);
    if (k < w->expected.size()) {
        std::vector<uint8_t> a(65536), b(65536);
        const auto [x, y] = w->expected[k];
        const __tag_KETH_OFFSCREEN& r = w->fr->r;
        CopyLumaWindow(r.plane[0], r.width, r.height, r.pitch[0], a.data(), 256, 256, 256, x, y, 0x601);
        // The frame window is moved by the global offset: with (5, -3) the reference window at (5,
        // 3) pairs with the frame window at (0, 6).
        CopyLumaWindow(w->fr->f.plane[0], r.width, r.height, r.pitch[0], b.data(), 256, 256, 256,
                       x - w->focus->globalDx, y - w->focus->globalDy, 0x601);
        if (std::memcmp(a.data(), w->focus->workArea, 65536) != 0 ||
            std::memcmp(b.data(), w->focus->workArea + QTZD_FOCUS_WINDOW_B, 65536) != 0)
            ++w->mismatches;
    }
    // A non-zero return stops the walk, which hands this same 6 back to its caller.
    return int(k) == w->cancelAt ? 6 : 0;
}

TEST(AlignWalk, FullFrameWindowsNodesAndValidRect) {
    // 3264 x 2448 with global offset (5, -3) and no local offset: 12 top windows, 9 in each
    // side column; every x node 5 x 256, every y node -3 x 256, slopes 0.
    Frames fr(3264, 2448, 5, -3);
    FocusHandle h(3264, 2448);
    _tag_QTZD_FOCUS* f = h.f;
    EXPECT_EQ(f->workSize, 396096u);
    f->globalDx = 5;
    f->globalDy = -3;
    f->searchProgress = 40;
    Watch w{f, &fr, {}, {}};
    for (int i = 0; i < 12; ++i) w.expected.push_back({256 * i + 5, 3});
    // The right column starts at 3264 - 256 - 5 = 3003. The ninth window may not pass 2192 - 3 =
    // 2189; here 2051 is smaller, so the limit does not bite. Position (5, 3) is expected twice,
    // in the top row and in the left column.
    for (int side : {0, 1})
        for (int i = 0; i < 9; ++i)
            w.expected.push_back({side ? 3008 - 5 : 5, i == 8 ? std::min(2048 + 3, 2192 - 3) : 256 * i + 3});
    int32_t rect[4] = {-1, -1, -1, -1};
    ASSERT_EQ(QTZD_GetEdgeOffset(nullptr, f, &fr.r, &fr.f, rect, 1, Watcher, &w), 0u);
    EXPECT_EQ(w.mismatches, 0);
    // 30 windows give 30 calls, and one more closes the walk.
    ASSERT_EQ(w.progress.size(), 31u);
    EXPECT_EQ(w.progress.back(), 62);
    EXPECT_EQ(f->searchProgress, 62);
    EXPECT_EQ(f->gridCols, 15);
    EXPECT_EQ(f->gridRows, 12);
    for (int k = 0; k < 15 * 12; ++k) {
        ASSERT_EQ(f->dxGrid[k], 1280) << k;
        ASSERT_EQ(f->dyGrid[k], -768) << k;
        if (k % 15 != 14) {
            ASSERT_EQ(f->dxSlopeGrid[k], 0);
            ASSERT_EQ(f->dySlopeGrid[k], 0);
        }
    }
    // Left is 5 rounded up to a multiple of 4; bottom is 2448 - 3 = 2445 rounded down to one.
    EXPECT_EQ(std::vector<int>(rect, rect + 4), (std::vector<int>{8, 0, 3264, 2444}));
}

TEST(AlignWalk, ProgressAndCancel) {
    // 2048 x 1536: 17 windows; the call-back sees base + 22 k / 17, then base + 22 again.
    Frames fr(2048, 1536, 0, 0);
    FocusHandle h(2048, 1536);
    h.f->searchProgress = 10;
    Watch w{h.f, &fr, {}, {}};
    int32_t rect[4];
    ASSERT_EQ(QTZD_GetEdgeOffset(nullptr, h.f, &fr.r, &fr.f, rect, 1, Watcher, &w), 0u);
    std::vector<int> want;
    // The division rounds down: the fourth window gives 88 / 17 = 5, the seventh 154 / 17 = 9. The
    // last window already reaches 22 and the closing call repeats it.
    for (int d : {1, 2, 3, 5, 6, 7, 9, 10, 11, 12, 14, 15, 16, 18, 19, 20, 22, 22}) want.push_back(10 + d);
    EXPECT_EQ(w.progress, want);
    // Without the report flag, or without a call-back, nothing is reported.
    Watch quiet{h.f, &fr, {}, {}};
    ASSERT_EQ(QTZD_GetEdgeOffset(nullptr, h.f, &fr.r, &fr.f, rect, 0, Watcher, &quiet), 0u);
    EXPECT_TRUE(quiet.progress.empty());
    ASSERT_EQ(QTZD_GetEdgeOffset(nullptr, h.f, &fr.r, &fr.f, rect, 1, nullptr, nullptr), 0u);
    // Index 4 stops after the fifth window. Index 17 is the closing call, which can still cancel
    // although the windows are all done.
    for (int at : {4, 17}) {
        Watch c{h.f, &fr, {}, {}};
        c.cancelAt = at;
        int32_t r2[4] = {1, 2, 3, 4};
        EXPECT_EQ(QTZD_GetEdgeOffset(nullptr, h.f, &fr.r, &fr.f, r2, 1, Watcher, &c), 6u);
        EXPECT_EQ(c.progress.size(), size_t(at) + 1);
        EXPECT_EQ(std::vector<int>(r2, r2 + 4), (std::vector<int>{1, 2, 3, 4}));
    }
}

// A zeroed engine with records for two frames.
struct Engine {
    _tag_QTZD_ENGINE e{};
    _tag_QTZD_BLOCKOFFSET* recs[2] = {nullptr, nullptr};
    Engine(int w, int h) {
        const int cols = (w + 255) / 256 + 2, rows = (h + 255) / 256 + 2;
        for (auto& r : recs) EXPECT_EQ(QTZD_CreateBlockOffset(nullptr, &r, cols, rows), 0u);
        // The engine points at the recs member of this same object, so an Engine must not be
        // copied or moved.
        e.blockOffsets = recs;
        e.frameCount = 2;
        e.width = w;
        e.height = h;
    }
    ~Engine() {
        for (auto& r : recs) QTZD_FreeBlockOffset(&r, nullptr);
    }
};

TEST(AlignWalk, RecordTakesTheWalkAndKeepsItsGridsOnCancel) {
    Frames fr(1280, 960, -7, 4);
    FocusHandle h(1280, 960);
    Engine en(1280, 960);
    _tag_QTZD_BLOCKOFFSET* rec = en.recs[1];
    rec->globalDx = -6;  // a global offset one pixel off: the grids carry the rest
    rec->globalDy = 4;
    en.e.progress = 3;
    Watch w{h.f, &fr, {}, {}};
    en.e.progressFn = Watcher;
    en.e.progressUser = &w;
    ASSERT_EQ(QTZD_GetLocalOffset_TwoImage(&en.e, h.f, &fr.r, &fr.f, 1, 1), 0u);
    EXPECT_EQ(en.e.progress, 25);
    EXPECT_EQ(rec->gridCols, 7);
    EXPECT_EQ(rec->gridRows, 6);
    EXPECT_EQ(rec->cellShift, 8);
    EXPECT_EQ(rec->fracBits, 12);
    EXPECT_EQ(rec->halfCell, 128);
    EXPECT_EQ(rec->halfCellMask, 127);
    for (int k = 0; k < 42; ++k) {
        // Nodes hold the whole offset, not the part beyond the global one: -6 given plus -1 found
        // makes -7 * 256 = -1792.
        ASSERT_EQ(rec->dxGrid[k], -7 * 256) << k;
        ASSERT_EQ(rec->dyGrid[k], 4 * 256) << k;
        if (k % 7 != 6) {
            ASSERT_EQ(rec->dxSlopeGrid[k], 0);
        }
    }
    EXPECT_EQ(rec->validRect.left, 0);
    EXPECT_EQ(rec->validRect.top, 4);
    EXPECT_EQ(rec->validRect.right, 1272);
    EXPECT_EQ(rec->validRect.bottom, 960);

    // Cancelled: progress as before the walk, the record keeps its grids and rectangle.
    const std::vector<int32_t> before(rec->dxGrid, rec->dxGrid + 4 * 42);
    const __tag_rect rectBefore = rec->validRect;
    rec->globalDx = 30;
    // Watcher counts its calls by this list, so without the clear the index would run on from the
    // first walk and miss cancelAt.
    w.progress.clear();
    w.cancelAt = 2;
    en.e.progress = 50;
    EXPECT_EQ(QTZD_GetLocalOffset_TwoImage(&en.e, h.f, &fr.r, &fr.f, 1, 1), 6u);
    EXPECT_EQ(en.e.progress, 50);
    // The 168 values from dxGrid on cover four grids of 42 cells in one run, so a half-written
    // slope grid would show too.
    EXPECT_EQ(std::vector<int32_t>(rec->dxGrid, rec->dxGrid + 4 * 42), before);
    EXPECT_EQ(rec->validRect.right, rectBefore.right);
    // The caller's global offset is not rolled back, so after a cancel it need not match the
    // grids, which still describe (-7, 4).
    EXPECT_EQ(rec->globalDx, 30);
}

TEST(AlignWalk, SmallPicturesTakeTheShiftEverywhere) {
    struct Case {
        // dx, dy is the true shift and gx, gy the global offset given; the windows have to find
        // the difference, (2, -2) in the first case.
        int w, h, dx, dy, gx, gy;
        __tag_rect valid;
    } cases[] = {
        // One measured column and row; the nodes beside them take their values.
        {400, 300, 5, -3, 3, -1, {8, 0, 400, 296}},
        {256, 256, 2, 2, 2, 2, {4, 4, 256, 256}},  // no window: the global offset alone
        {300, 600, -4, 6, -4, 5, {0, 8, 296, 600}},
        {600, 257, 9, 0, 8, 1, {12, 0, 600, 256}},
        {257, 257, 1, -1, 0, 0, {4, 0, 256, 256}},
    };
    for (const Case& c : cases) {
        Frames fr(c.w, c.h, c.dx, c.dy);
        FocusHandle h(c.w, c.h);
        h.f->globalDx = c.gx;
        h.f->globalDy = c.gy;
        int32_t rect[4];
        ASSERT_EQ(QTZD_GetEdgeOffset(nullptr, h.f, &fr.r, &fr.f, rect, 0, nullptr, nullptr), 0u);
        const int cells = h.f->gridCols * h.f->gridRows;
        for (int k = 0; k < cells; ++k) {
            ASSERT_EQ(h.f->dxGrid[k], c.dx * 256) << c.w << "x" << c.h << " node " << k;
            ASSERT_EQ(h.f->dyGrid[k], c.dy * 256) << c.w << "x" << c.h << " node " << k;
            if (k % h.f->gridCols != h.f->gridCols - 1) {
                ASSERT_EQ(h.f->dxSlopeGrid[k], 0);
                ASSERT_EQ(h.f->dySlopeGrid[k], 0);
            }
        }
        EXPECT_EQ(std::vector<int>(rect, rect + 4),
                  (std::vector<int>{c.valid.left, c.valid.top, c.valid.right, c.valid.bottom}))
            << c.w << "x" << c.h;
    }
}

TEST(AlignWalk, RefusesFramesItCannotHold) {
    Frames fr(640, 480, 0, 0);
    // 640 x 480 needs 5 x 4 nodes, while 300 x 300 gives only 4 x 4.
    FocusHandle small(300, 300);
    int32_t rect[4];
    // Grids for 640 x 480 do not fit a context made for 300 x 300.
    EXPECT_EQ(QTZD_GetEdgeOffset(nullptr, small.f, &fr.r, &fr.f, rect, 0, nullptr, nullptr), 2u);
    FocusHandle h(640, 480);
    __tag_KETH_OFFSCREEN other = fr.f;
    other.width = 600;
    EXPECT_EQ(QTZD_GetEdgeOffset(nullptr, h.f, &fr.r, &other, rect, 0, nullptr, nullptr), 2u);
    // A fresh copy brings the width back, so only the format can cause the next refusal.
    other = fr.f;
    other.format = 0x603;
    EXPECT_EQ(QTZD_GetEdgeOffset(nullptr, h.f, &fr.r, &other, rect, 0, nullptr, nullptr), 2u);
    EXPECT_EQ(QTZD_GetEdgeOffset(nullptr, h.f, &fr.r, &fr.f, nullptr, 0, nullptr, nullptr), 2u);
    h.f->globalDx = 100000;
    EXPECT_EQ(QTZD_GetEdgeOffset(nullptr, h.f, &fr.r, &fr.f, rect, 0, nullptr, nullptr), 2u);

    Engine en(640, 480);
    EXPECT_EQ(QTZD_GetLocalOffset_TwoImage(&en.e, h.f, &fr.r, &fr.f, 2, 0), 2u);
    // A record made for another grid is not filled past its block.
    _tag_QTZD_BLOCKOFFSET* tiny = nullptr;
    ASSERT_EQ(QTZD_CreateBlockOffset(nullptr, &tiny, 3, 3), 0u);
    // The 3 x 3 record sits in the engine's slot for one call only. Swapping back lets Engine free
    // its own record, while tiny is freed by hand.
    std::swap(tiny, en.recs[1]);
    EXPECT_EQ(QTZD_GetLocalOffset_TwoImage(&en.e, h.f, &fr.r, &fr.f, 1, 0), 2u);
    std::swap(tiny, en.recs[1]);
    QTZD_FreeBlockOffset(&tiny, nullptr);
    // Freeing clears the caller's pointer, so the second call finds nothing to free.
    EXPECT_EQ(tiny, nullptr);
    QTZD_FreeBlockOffset(&tiny, nullptr);
    QTZD_FreeBlockOffset(nullptr, nullptr);
}

}  // namespace
