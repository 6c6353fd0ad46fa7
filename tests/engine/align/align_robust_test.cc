// Hostile and odd inputs for the tracker, the window search and the walk: seeded sizes,
// offsets far off, extreme grids. Run under the sanitizers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "align_frames.h"

namespace {

// Structure every filled grid keeps whatever the pictures: whole pixels, copied edge rows
// and columns, slopes as differences, the last slope column cleared.
void ExpectGridShape(const _tag_QTZD_FOCUS* f, int gx, int gy, int W, int H, const int32_t rect[4]) {
    const int nc = f->gridCols, nr = f->gridRows;
    // The pointer comparison tells the dx grid, held against gx, from the dy grid, held against
    // gy. A fatal assertion in here leaves just this helper; the test that called it runs on.
    for (const int32_t* g : {f->dxGrid, f->dyGrid}) {
        const int base = g == f->dxGrid ? gx : gy;
        for (int r = 0; r < nr; ++r)
            for (int c = 0; c < nc; ++c) {
                // Entries count 1/256 of a pixel: a shift of -7 is stored as -1792. The remainder
                // is tested first, so the division by 256 below loses nothing.
                const int32_t v = g[r * nc + c];
                ASSERT_EQ(v % 256, 0);
                // Local offsets stay within the search's reach of the global offset.
                ASSERT_LE(std::abs(v / 256 - base), 23);
            }
        for (int c = 0; c < nc; ++c) {
            // These indexes need at least three rows. With nr = 8, row 0 equals row 1, and rows 6
            // and 7 equal row 5.
            ASSERT_EQ(g[c], g[nc + c]);
            ASSERT_EQ(g[(nr - 1) * nc + c], g[(nr - 3) * nc + c]);
            ASSERT_EQ(g[(nr - 2) * nc + c], g[(nr - 3) * nc + c]);
        }
    }
    for (int r = 0; r < nr; ++r) {
        for (int c = 0; c + 1 < nc; ++c) {
            // Neighbours 1024 and 1280 give a slope of 1, so slopes are whole pixels per column.
            // The loop stops one column short because the last has no right neighbour.
            ASSERT_EQ(f->dxSlopeGrid[r * nc + c], (f->dxGrid[r * nc + c + 1] - f->dxGrid[r * nc + c]) / 256);
            ASSERT_EQ(f->dySlopeGrid[r * nc + c], (f->dyGrid[r * nc + c + 1] - f->dyGrid[r * nc + c]) / 256);
        }
        ASSERT_EQ(f->dxSlopeGrid[r * nc + nc - 1], 0);
    }
    for (int k = 0; k < 4; ++k) ASSERT_EQ(rect[k] % 4, 0);
    EXPECT_GE(rect[0], 0);
    EXPECT_GE(rect[1], 0);
    EXPECT_LE(rect[2], W);
    EXPECT_LE(rect[3], H);
}

TEST(AlignRobust, WalksOnOddSizesWithFarOffsets) {
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 24; ++trial) {
        const int W = 257 + int(rng() % 344), H = 257 + int(rng() % 344);
        const int sx = int(rng() % 121) - 60, sy = int(rng() % 121) - 60;
        // The global offset given to the walk may itself be off the truth.
        const int gx = trial % 3 == 0 ? sx : int(rng() % 121) - 60, gy = trial % 3 == 0 ? sy : int(rng() % 121) - 60;
        // With shifts of at most 60 against 64, the positions passed to Frame stay between 4 and
        // 124. Adding 1 keeps the seed off 0.
        tz_align::Burst burst(W, H, 64, uint64_t(trial) + 1);
        tz_scene::Picture ref = burst.Reference(), frame = burst.Frame({64.0 + sx, 64.0 + sy, 0});
        __tag_KETH_OFFSCREEN r{}, f{};
        // The first pair is spelled out because the list takes its element type from it. The
        // planes point into ref and frame, which must outlive the walk.
        for (auto [d, p] : {std::pair{&r, &ref}, {&f, &frame}}) {
            d->format = trial % 2 ? 0x601 : 0x802;
            d->width = W;
            d->height = H;
            d->plane[0] = p->y.data();
            d->pitch[0] = W;
        }
        _tag_QTZD_FOCUS* focus = nullptr;
        ASSERT_EQ(QTZDVEP_FOCUS_Init(nullptr, &focus, W, H), 0);
        // No tracker runs here: the offset goes straight into the focus object, and it must be
        // there before the walk whose grids are measured against it.
        focus->globalDx = gx;
        focus->globalDy = gy;
        int32_t rect[4];
        SCOPED_TRACE(testing::Message() << W << "x" << H << " shift " << sx << "," << sy << " global " << gx << "," << gy);
        ASSERT_EQ(QTZD_GetEdgeOffset(nullptr, focus, &r, &f, rect, 0, nullptr, nullptr), 0u);
        ExpectGridShape(focus, gx, gy, W, H, rect);
        // Exact grids are asked for only when the given offset is the true one and the picture has
        // 300 pixels left beside it: a shift of -40 needs a width of 340.
        if (gx == sx && gy == sy && W >= 300 + std::abs(gx) && H >= 300 + std::abs(gy)) {
            // Windows inside both pictures find no local offset.
            for (int k = 0; k < focus->gridCols * focus->gridRows; ++k) {
                ASSERT_EQ(focus->dxGrid[k], sx * 256);
                ASSERT_EQ(focus->dyGrid[k], sy * 256);
            }
        }
        QTZDVEP_FOCUS_Uninit(nullptr, focus);
    }
}

TEST(AlignRobust, WholeAlignmentsOnOddSizes) {
    std::mt19937 rng(77);
    for (int trial = 0; trial < 8; ++trial) {
        const int W = 257 + int(rng() % 344), H = 257 + int(rng() % 344);
        const int sx = int(rng() % 121) - 60, sy = int(rng() % 121) - 60;
        tz_align::Burst burst(W, H, 64, uint64_t(trial) + 50);
        tz_align::AlignedEngine ae({burst.Reference(), burst.Frame({64.0 + sx, 64.0 + sy, 0})}, 0x601, 1);
        ASSERT_TRUE(ae.ready());
        ASSERT_EQ(ae.Init(), 0u);
        ASSERT_EQ(ae.AlignAll(), 0u) << W << "x" << H;
        const _tag_QTZD_BLOCKOFFSET& rec = ae.record(1);
        // The tracker follows at most 29 pixels: beyond that the global offset may be 0.
        if (std::abs(sx) < 25 && std::abs(sy) < 25) {
            // Reached when both shifts lie between -24 and 24. Other trials check the return codes
            // and the rectangle alone.
            EXPECT_EQ(rec.globalDx, sx) << W << "x" << H;
            EXPECT_EQ(rec.globalDy, sy) << W << "x" << H;
        }
        EXPECT_GE(rec.validRect.left, 0);
        EXPECT_LE(rec.validRect.right, W);
    }
}

TEST(AlignRobust, TrackerOnTinyAndOddFrames) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 60; ++trial) {
        const int w = 1 + int(rng() % 64), h = 1 + int(rng() % 64);
        _tag_QTZDZOLN_TRACKER* t = nullptr;
        ASSERT_EQ(QTZDZOLN_CreateTracker(&t, w, h, 4, 1, 1, nullptr), 0) << w << "x" << h;
        const int step = (w + 3) & ~3;
        std::vector<uint8_t> a(size_t(step) * h), b(a.size());
        for (auto& v : a) v = uint8_t(rng());
        // The second frame is the first moved three bytes along, wrapping at the end, so the index
        // stays in range even for a buffer of four bytes.
        for (size_t i = 0; i < b.size(); ++i) b[i] = a[(i + 3) % a.size()];
        float dx = 0, dy = 0;
        EXPECT_EQ(QTZDZOLN_GlobalMatching(nullptr, t, a.data(), &dx, &dy), 0);
        EXPECT_LE(t->pointCount, 40);
        // A negative code is accepted here. The zeros set above keep the later bounds meaningful
        // if the call refuses without an answer.
        const int rc = QTZDZOLN_GlobalMatching(nullptr, t, b.data(), &dx, &dy);
        EXPECT_LE(rc, 0);
        EXPECT_TRUE(std::isfinite(dx) && std::isfinite(dy));
        EXPECT_LT(std::fabs(dx), 30);
        EXPECT_LT(std::fabs(dy), 30);
        QTZDZOLN_DestroyTracker(nullptr, &t);
    }
}

TEST(AlignRobust, SearchAndCopiesOnExtremeArguments) {
    _tag_QTZD_FOCUS* f = nullptr;
    ASSERT_EQ(QTZDVEP_FOCUS_Init(nullptr, &f, 256, 256), 0);
    f->searchDepth = 3;
    f->scratchTop = QTZD_FOCUS_SCRATCH;
    std::mt19937 rng(9);
    for (int k = 0; k < 87381 * 2; ++k) f->workArea[k] = uint8_t(rng());
    // Odd window sizes and depths: the levels halve and stop; scratch comes back.
    for (auto [w, h, depth] : {std::tuple{37, 29, 5}, {256, 24, 3}, {33, 25, 9}, {1, 1, 3}, {255, 255, 3}, {2, 200, 1}}) {
        uint8_t* win[2] = {f->workArea, f->workArea + QTZD_FOCUS_WINDOW_B};
        int dx = 0, dy = 0;
        EXPECT_EQ(EdgeOffsetSearch(f, win, w, h, depth, &dx, &dy), 0);
        EXPECT_EQ(f->scratchTop, QTZD_FOCUS_SCRATCH);
        EXPECT_LE(std::abs(dx), 23);
        EXPECT_LE(std::abs(dy), 23);
    }
    const uint8_t plane[4] = {1, 2, 3, 4};
    uint8_t dst[16];
    for (auto [x, y] : {std::pair{INT_MAX, 0}, {INT_MIN, INT_MIN}, {0, INT_MAX - 1}, {-3, -3}}) {
        // The 0xCC filling shows whether pixels outside the plane are written as 0 or merely left.
        std::memset(dst, 0xCC, sizeof dst);
        CopyLumaWindow(plane, 2, 2, 2, dst, 4, 4, 4, x, y, 0x601);
        for (int i = 0; i < 16; ++i) {
            // INT_MAX + 3 does not fit an int, so positions are worked out in 64 bits. For (-3,
            // -3) just dst[15] falls inside and must be 1.
            const int64_t px = int64_t(x) + i % 4, py = int64_t(y) + i / 4;
            const bool in = px >= 0 && px < 2 && py >= 0 && py < 2;
            ASSERT_EQ(dst[i], in ? plane[py * 2 + px] : 0);
        }
    }
    const uint8_t map[16] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    // Each byte 3 has two bits set, so 16 cells count 32. In the next call the extreme shifts
    // leave no cells to compare, hence 0.
    EXPECT_EQ(CodeMapDiffCount(map, 4, 4, 4, f->bitCountTable, 0, 0, 0, -100), 32);
    EXPECT_EQ(CodeMapDiffCount(map, 4, 4, 4, f->bitCountTable, INT_MAX, INT_MIN, 0, 0), 0);
    EXPECT_EQ(CodeMapDiffCount(map, 4, 4, 4, f->bitCountTable, 0, 0, 2, INT_MAX), 0);
    uint8_t out[16] = {};
    // The result is not compared; the call has just to keep its accesses inside the 16-byte maps.
    CodeMapXor(map, map, out, 4, 4, INT_MAX, INT_MIN);
    QTZDVEP_FOCUS_Uninit(nullptr, f);
}

TEST(AlignRobust, LineFitOnExtremeGrids) {
    std::mt19937 rng(12);
    for (int trial = 0; trial < 200; ++trial) {
        const int nc = 3 + int(rng() % 14), nr = 3 + int(rng() % 12);
        std::vector<int32_t> g(size_t(nc) * nr);
        for (auto& v : g) {
            const uint32_t pick = rng() % 4;
            // About half of the entries sit at the ends of the int32 range, where plain int sums
            // and differences would overflow.
            v = pick == 0 ? INT32_MAX : pick == 1 ? INT32_MIN : int32_t(rng());
        }
        OffsetGridLineFit(g.data(), nc, nr, int(trial % 2), 20);
        for (int c = 0; c < nc; ++c) ASSERT_EQ(g[size_t(c)], g[size_t(nc + c)]);
    }
    // A null grid is accepted, and a 2 x 2 grid, smaller than the three rows and columns used
    // above, keeps its last entry.
    OffsetGridLineFit(nullptr, 5, 5, 0, 20);
    int32_t tiny[4] = {1, 2, 3, 4};
    OffsetGridLineFit(tiny, 2, 2, 0, 20);
    EXPECT_EQ(tiny[3], 4);
}

}  // namespace
