// Window offset search: code maps against a per-pixel model, difference counts, the search
// context, and the coarse-to-fine search on textured and empty windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "align_frames.h"
#include "engine/engine.h"

namespace {

// Checks the window offset search from its parts up to the whole. Window pixels become two-bit
// gradient codes, code maps are compared by XOR and bit count, and EdgeOffsetSearch uses a
// prepared context to turn a window pair into one offset. Code and PassesEveryGate are slow models
// of the first steps, written out per pixel. Focus sets the search depth and the scratch start
// before a search, because a new context has scratchTop at 0; its two windows live inside the
// context's work area.
struct Focus {
    _tag_QTZD_FOCUS* f = nullptr;
    Focus(int w, int h) {
        EXPECT_EQ(QTZDVEP_FOCUS_Init(nullptr, &f, w, h), 0);
        if (f) {
            f->searchDepth = 3;
            f->scratchTop = QTZD_FOCUS_SCRATCH;
        }
    }
    ~Focus() { QTZDVEP_FOCUS_Uninit(nullptr, f); }
    uint8_t* A() { return f->workArea; }
    uint8_t* B() { return f->workArea + QTZD_FOCUS_WINDOW_B; }
};

// Bit 1 means the pixel above is brighter than the one below by more than 2, bit 2 the same for
// left against right. The opposite direction sets no bit. All four neighbours are read, so x and y
// must stay one pixel inside the window.
int Code(const uint8_t* w, int pitch, int x, int y) {
    int c = 0;
    if (w[(y - 1) * pitch + x] > w[(y + 1) * pitch + x] + 2) c |= 1;
    if (w[y * pitch + x - 1] > w[y * pitch + x + 1] + 2) c |= 2;
    return c;
}

// A small spread keeps many differences close to the threshold of 2, where an off-by-one in the
// comparison shows. With a spread of 4 the values 0 to 3 can also stand as codes. The fixed seed
// repeats the same window on each run.
std::vector<uint8_t> RandomWindow(int w, int h, uint32_t seed, int spread = 256) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(size_t(w) * size_t(h));
    for (auto& p : v) p = uint8_t(rng() % uint32_t(spread));
    return v;
}

TEST(AlignWindow, CodeNeedsADifferenceAboveTwo) {
    struct Case {
        uint8_t left, right, above, below;
        uint8_t code;
    } cases[] = {{52, 50, 9, 9, 0}, {53, 50, 9, 9, 2}, {50, 53, 9, 9, 0},
                 {9, 9, 53, 50, 1}, {9, 9, 52, 50, 0}, {200, 10, 200, 10, 3}};
    for (const Case& c : cases) {
        uint8_t w[9] = {0, c.above, 0, c.left, 0, c.right, 0, c.below, 0};
        uint8_t map[9];
        BuildGradientCodeMap(w, 3, 3, 3, map, 3);
        // A 3 x 3 window has one inner pixel, whose code is copied to all nine cells. For 52
        // against 50 the test 52 > 50 + 2 fails; 53 passes it.
        for (uint8_t m : map) EXPECT_EQ(m, c.code) << int(c.left) << " " << int(c.right);
    }
}

TEST(AlignWindow, PlainMapMatchesModelWithEdgesCopied) {
    for (auto [w, h] : {std::pair{3, 3}, {17, 9}, {64, 64}, {5, 40}}) {
        const auto win = RandomWindow(w, h, uint32_t(w * 100 + h), 12);
        // Codes end at 3, so a cell that was never written still shows 0xEE.
        std::vector<uint8_t> map(size_t(w) * size_t(h), 0xEE);
        BuildGradientCodeMap(win.data(), w, h, w, map.data(), w);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(map[size_t(y * w + x)], Code(win.data(), w, std::clamp(x, 1, w - 2), std::clamp(y, 1, h - 2)))
                    << w << "x" << h << " at " << x << "," << y;
    }
}

TEST(AlignWindow, TiledMapSamplesTheMiddleOfEachBlock) {
    // Each map pixel of tile (i, j) at tile position (lx, ly), clamped to the tile's inside,
    // shows the window pixel (i bw + ox + lx - 1, j bh + oy + ly).
    for (int mode : {1, 2})
        for (int w : {256, 128, 100}) {
            const int h = w;
            const auto win = RandomWindow(w, h, uint32_t(mode * 1000 + w), 10);
            const int mw = mode == 1 ? w / 2 : w / 4, mh = mode == 1 ? h / 2 : h / 4;
            std::vector<uint8_t> map(size_t(mw) * size_t(mh), 0xEE);
            BuildGradientCodeMapTiled(win.data(), w, h, w, map.data(), mw, mh, mw, mode);
            // The window is split into 4 x 4 blocks and each tile samples the middle of its block.
            // For w = 256 in mode 1 a 32-pixel tile starts 16 pixels into a 64-pixel block; in
            // mode 2 a 16-pixel tile starts 24 pixels in.
            const int tw0 = mw / 4, th0 = mh / 4, bw = w / 4, bh = h / 4;
            const int ox = mode == 1 ? bw / 4 : 3 * bw / 8, oy = mode == 1 ? bh / 4 : 3 * bh / 8;
            for (int my = 0; my < mh; ++my)
                for (int mx = 0; mx < mw; ++mx) {
                    const int i = std::min(mx / tw0, 3), j = std::min(my / th0, 3);
                    // The last tile takes what the division leaves over: w = 100 in mode 1 gives a
                    // map 50 wide, with tiles of 12, 12, 12 and 14.
                    const int tw = i == 3 ? tw0 + mw % 4 : tw0, th = j == 3 ? th0 + mh % 4 : th0;
                    const int lx = std::clamp(mx - i * tw0, 1, tw - 2), ly = std::clamp(my - j * th0, 1, th - 2);
                    // For w = 256 in mode 1, mx = 40 lies in tile 1 at lx = 8 and shows window
                    // column 64 + 16 + 8 - 1 = 87.
                    ASSERT_EQ(map[size_t(my * mw + mx)], Code(win.data(), w, i * bw + ox + lx - 1, j * bh + oy + ly))
                        << "mode " << mode << " w " << w << " at " << mx << "," << my;
                }
        }
}

TEST(AlignWindow, XorAndCountCoverTheStatedRegions) {
    const int w = 24, h = 20;
    const auto a = RandomWindow(w, h, 1, 4), b = RandomWindow(w, h, 2, 4);
    _tag_QTZD_FOCUS* f = nullptr;
    ASSERT_EQ(QTZDVEP_FOCUS_Init(nullptr, &f, 256, 256), 0);
    const uint8_t* table = f->bitCountTable;
    for (int v = 0; v < 256; ++v) ASSERT_EQ(table[v], __builtin_popcount(unsigned(v)));
    for (auto [dx, dy] : {std::pair{0, 0}, {3, -2}, {-5, 4}, {23, 0}}) {
        // Both inputs stay below 4, so no XOR result can be 0x80 and an untouched cell is
        // recognisable.
        std::vector<uint8_t> r(size_t(w) * size_t(h), 0x80);
        CodeMapXor(a.data(), b.data(), r.data(), w, h, dx, dy);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Only the overlap of a with the moved b is written. For (3, -2) that is x from 3
                // to 23 and y from 0 to 17; for (23, 0) only the last column is left.
                const bool inside = x >= std::max(0, dx) && x < w + std::min(0, dx) && y >= std::max(0, dy) &&
                                    y < h + std::min(0, dy);
                const uint8_t want = inside ? uint8_t(a[size_t(y * w + x)] ^ b[size_t((y - dy) * w + x - dx)]) : 0x80;
                ASSERT_EQ(r[size_t(y * w + x)], want) << dx << "," << dy << " at " << x << "," << y;
            }
    }
    struct Count {
        int cx, cy, mode, margin;
    } counts[] = {{0, 0, 0, 2}, {3, -1, 0, 1}, {-2, 2, 1, 1}, {1, 1, 2, 0}};
    for (const Count& c : counts) {
        int want = 0;
        // Modes 1 and 2 count inside each of 4 x 4 tiles, so margin and shift cut every tile and
        // not just the map's border. For (-2, 2) with margin 1 a 6 x 5 tile keeps x = 1 and 2 and
        // y = 3, two cells per tile.
        const int tiles = c.mode ? 4 : 1, tw = w / tiles, th = h / tiles;
        for (int j = 0; j < tiles; ++j)
            for (int i = 0; i < tiles; ++i)
                for (int y = c.margin + std::max(c.cy, 0); y < th - c.margin + std::min(c.cy, 0); ++y)
                    for (int x = c.margin + std::max(c.cx, 0); x < tw - c.margin + std::min(c.cx, 0); ++x)
                        want += __builtin_popcount(a[size_t((j * th + y) * w + i * tw + x)]);
        EXPECT_EQ(CodeMapDiffCount(a.data(), w, h, w, table, c.cx, c.cy, c.mode, c.margin), want)
            << c.cx << "," << c.cy << " mode " << c.mode;
    }
    QTZDVEP_FOCUS_Uninit(nullptr, f);
}

TEST(AlignWindow, ContextSizes) {
    struct Case {
        int w, h, cols, rows;
    } cases[] = {{3264, 2448, 15, 12}, {2048, 1536, 10, 8}, {256, 256, 3, 3}, {257, 600, 4, 5}, {1, 1, 3, 3}};
    for (const Case& c : cases) {
        _tag_QTZD_FOCUS* f = nullptr;
        ASSERT_EQ(QTZDVEP_FOCUS_Init(nullptr, &f, c.w, c.h), 0);
        EXPECT_EQ(f->gridCols, c.cols);
        EXPECT_EQ(f->gridRows, c.rows);
        // The size is a fixed part plus 16 bytes per node. The node count per axis is the size
        // divided by 256, rounded up, plus 2: 257 x 600 gives 4 x 5.
        EXPECT_EQ(f->workSize, uint32_t(393216 + 16 * c.cols * c.rows));
        EXPECT_EQ(f->blockSize, 256);
        EXPECT_EQ(f->halfCell, 128);
        EXPECT_EQ(f->halfCellMask, 127);
        EXPECT_EQ(f->cellShift, 8);
        EXPECT_EQ(f->fracBits, 12);
        EXPECT_EQ(f->scratchTop, 0);
        QTZDVEP_FOCUS_Uninit(nullptr, f);
    }
    EXPECT_EQ(QTZDVEP_FOCUS_Init(nullptr, nullptr, 100, 100), 2);
    _tag_QTZD_FOCUS* f = nullptr;
    EXPECT_EQ(QTZDVEP_FOCUS_Init(nullptr, &f, 0, 100), 2);
    // A refused size leaves the caller's pointer null.
    EXPECT_EQ(f, nullptr);
}

TEST(AlignWindow, CopyTakesLumaAndZeroOutside) {
    // 6 x 3 picture; 4:2:2 packed keeps its luma in the even bytes.
    const int W = 6, H = 3;
    uint8_t plane[H][16];
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < 16; ++x) plane[y][x] = uint8_t(10 * y + x + 1);
    // Bytes beyond pixel 5 are not zero in the plane, so reading past the picture's width shows up
    // against the expected zeros.
    for (uint32_t fmt : {0x601u, 0x501u}) {
        uint8_t dst[5][6];
        std::memset(dst, 0xCC, sizeof dst);
        CopyLumaWindow(&plane[0][0], W, H, 16, &dst[0][0], 4, 5, 6, 4, -1, fmt);
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 6; ++i) {
                const int x = 4 + i, y = j - 1;
                uint8_t want = 0;
                // A row outside the picture is cleared over all 6 bytes of the pitch, while a row
                // inside it leaves the two padding bytes alone.
                if (y < 0 || y >= H) want = 0;  // the whole pitch
                else if (i >= 4) want = 0xCC;
                else if (x < W) want = plane[y][fmt == 0x501u ? 2 * x : x];
                EXPECT_EQ(dst[j][i], want) << std::hex << fmt << " " << i << "," << j;
            }
    }
    uint8_t dst[4] = {7, 7, 7, 7};
    // A format the copy does not handle leaves the destination untouched.
    CopyLumaWindow(&plane[0][0], W, H, 16, dst, 2, 2, 2, 0, 0, 0x701);
    for (uint8_t v : dst) EXPECT_EQ(v, 7);
}

// Windows of 256 x 256 from a reference and a frame cut from one textured scene.
void CutWindows(Focus& fc, const tz_scene::Picture& ref, const tz_scene::Picture& frame, int x, int y) {
    // Both windows are cut at the same position, so the search has to find the whole shift.
    CopyLumaWindow(ref.y.data(), ref.width, ref.height, ref.width, fc.A(), 256, 256, 256, x, y, 0x601);
    CopyLumaWindow(frame.y.data(), frame.width, frame.height, frame.width, fc.B(), 256, 256, 256, x, y, 0x601);
}

std::pair<int, int> Search(Focus& fc) {
    // Starting at 99 shows whether the search writes both results, even when it finds no texture.
    int dx = 99, dy = 99;
    uint8_t* w[2] = {fc.A(), fc.B()};
    EXPECT_EQ(EdgeOffsetSearch(fc.f, w, 256, 256, 3, &dx, &dy), 0);
    // The search must put the scratch mark back, or later searches on the same context would run
    // out of room.
    EXPECT_EQ(fc.f->scratchTop, QTZD_FOCUS_SCRATCH);
    return {dx, dy};
}

// Whether a pair passes the texture gate at every level (model of the halving and maps).
bool PassesEveryGate(const uint8_t* a, const uint8_t* b, const uint8_t* table) {
    std::vector<uint8_t> wa(a, a + 65536), wb(b, b + 65536);
    int w = 256;
    for (int level = 3; level >= 0; --level) {
        // Level 3 is the full 256 window and level 0 its 32 x 32 reduction. The tiled modes keep
        // the map at 64 x 64 for the levels at 256 and 128.
        const int mode = level == 3 ? 2 : level == 2 ? 1 : 0;
        const int mw = mode == 2 ? w / 4 : mode == 1 ? w / 2 : w, n = mw * mw, r = level == 0 ? 2 : 1;
        std::vector<uint8_t> ma(static_cast<size_t>(n)), mb(static_cast<size_t>(n));
        uint8_t* ws[2] = {wa.data(), wb.data()};
        uint8_t* ms[2] = {ma.data(), mb.data()};
        BuildGradientCodeMaps(ws, w, w, ms, mw, mw, mode);
        for (auto* m : ms) {
            const int c = CodeMapDiffCount(m, mw, mw, mw, table, 0, 0, mode, r);
            // A map can hold at most 2n set bits. Both nearly empty and nearly full maps fail: for
            // n = 4096 the count must lie between 512 and 7680.
            if (c < n / 8 || c + n / 8 > 2 * n) return false;
        }
        std::vector<uint8_t> ha(size_t(w / 2) * size_t(w / 2)), hb(ha.size());
        for (int y = 0; y < w / 2; ++y)
            for (int x = 0; x < w / 2; ++x) {
                auto half = [&](const std::vector<uint8_t>& s) {
                    // Adding 2 before the shift rounds the mean of four pixels: 1, 2, 2, 2 gives 9
                    // >> 2 = 2.
                    return uint8_t((s[size_t(2 * y * w + 2 * x)] + s[size_t(2 * y * w + 2 * x + 1)] +
                                    s[size_t((2 * y + 1) * w + 2 * x)] + s[size_t((2 * y + 1) * w + 2 * x + 1)] + 2) >> 2);
                };
                ha[size_t(y * (w / 2) + x)] = half(wa);
                hb[size_t(y * (w / 2) + x)] = half(wb);
            }
        wa.swap(ha);
        wb.swap(hb);
        w /= 2;
    }
    return true;
}

TEST(AlignWindow, WholePixelShiftsUpTo23AreFoundExactly) {
    const tz_align::Burst burst(640, 480, 40, 7);
    const tz_scene::Picture ref = burst.Reference();
    Focus fc(640, 480);
    std::mt19937 rng(11);
    int passed = 0;
    for (int k = 0; k < 80; ++k) {
        // Shifts run from -23 to 23. The margins r of PassesEveryGate, scaled to full pixels, add
        // up to the same limit: 2 x 8 + 4 + 2 + 1.
        const int sx = int(rng() % 47) - 23, sy = int(rng() % 47) - 23;
        const tz_scene::Picture frame = burst.Frame({40.0 + sx, 40.0 + sy, 0});
        const int x = 40 + int(rng() % 300), y = 40 + int(rng() % 150);
        CutWindows(fc, ref, frame, x, y);
        // B(p) = A(p + s), so A(x) = B(x - s): the answer is s.
        if (!PassesEveryGate(fc.A(), fc.B(), fc.f->bitCountTable)) continue;
        ++passed;
        const auto [dx, dy] = Search(fc);
        EXPECT_EQ(dx, sx) << "shift " << sx << "," << sy;
        EXPECT_EQ(dy, sy) << "shift " << sx << "," << sy;
    }
    // Skipped pairs would weaken the test unnoticed, so all 80 have to pass the gate.
    EXPECT_EQ(passed, 80);
}

TEST(AlignWindow, WindowsWithoutTextureKeepZero) {
    Focus fc(640, 480);
    struct Case {
        uint8_t a, b;
    } cases[] = {{0, 0}, {128, 128}, {90, 160}};
    for (const Case& c : cases) {
        // A flat window gives code 0 everywhere whatever its brightness, so even 90 against 160
        // must not produce an offset.
        std::memset(fc.A(), c.a, 65536);
        std::memset(fc.B(), c.b, 65536);
        EXPECT_EQ(Search(fc), std::make_pair(0, 0)) << int(c.a) << " " << int(c.b);
    }
    // Outside the picture both windows are copied as zeros.
    const tz_align::Burst burst(300, 300, 8, 3);
    const tz_scene::Picture ref = burst.Reference();
    CutWindows(fc, ref, ref, 600, -700);
    EXPECT_EQ(Search(fc), std::make_pair(0, 0));
    // A textured window against an empty one has no answer better than zero either way;
    // it must still return and give its scratch back.
    CutWindows(fc, ref, ref, 10, 10);
    std::memset(fc.B(), 0, 65536);
    // The offset is left open here; Search itself still checks the status and the scratch mark.
    Search(fc);
}

TEST(AlignWindow, RefusesWhatItCannotSearch) {
    Focus fc(256, 256);
    int dx = 5, dy = 5;
    uint8_t* w[2] = {fc.A(), fc.B()};
    uint8_t* none[2] = {fc.A(), nullptr};
    EXPECT_EQ(EdgeOffsetSearch(nullptr, w, 256, 256, 3, &dx, &dy), 2);
    EXPECT_EQ(EdgeOffsetSearch(fc.f, none, 256, 256, 3, &dx, &dy), 2);
    EXPECT_EQ(EdgeOffsetSearch(fc.f, w, 0, 256, 3, &dx, &dy), 2);
    EXPECT_EQ(EdgeOffsetSearch(fc.f, w, 256, 256, 3, nullptr, &dy), 2);
    // A refused call leaves the caller's results as they were.
    EXPECT_EQ(dx, 5);
    // Windows whose maps would pass the scratch area are not searched, nothing is written
    // past it.
    fc.f->scratchTop = QTZD_FOCUS_GRID_OFFSET - 16;
    // Lack of scratch room is not an error: the status is 0 and the earlier 5s are replaced by a
    // zero offset.
    EXPECT_EQ(EdgeOffsetSearch(fc.f, w, 256, 256, 3, &dx, &dy), 0);
    EXPECT_EQ(fc.f->scratchTop, QTZD_FOCUS_GRID_OFFSET - 16);
    EXPECT_EQ(std::make_pair(dx, dy), std::make_pair(0, 0));
}

}  // namespace
