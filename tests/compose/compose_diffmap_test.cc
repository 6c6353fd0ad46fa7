// Frame difference maps: the two-threshold colour map, erosion and dilation, the cleaning
// chain, overlap and copy rectangles, and the further maps of the family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compose/region_test_util.h"
#include "support/scene.h"

using namespace tz_region_test;
using tz_scene::Picture;

namespace {

Picture Flat(int w, int h, uint8_t y, uint8_t u = 120, uint8_t v = 130) {
    Picture p;
    p.width = w, p.height = h;
    p.y.assign(size_t(w) * h, y);
    p.u.assign(size_t(w) * h, u);
    p.v.assign(size_t(w) * h, v);
    return p;
}

void FillRect(Picture* p, int l, int t, int r, int b, int dy, int du = 0, int dv = 0) {
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) {
            const size_t i = p->index(x, y);
            p->y[i] = uint8_t(std::clamp(p->y[i] + dy, 0, 255));
            p->u[i] = uint8_t(std::clamp(p->u[i] + du, 0, 255));
            p->v[i] = uint8_t(std::clamp(p->v[i] + dv, 0, 255));
        }
}

int Count255(const std::vector<uint8_t>& m) { return int(std::count(m.begin(), m.end(), 255)); }

std::vector<uint8_t> Morph(std::vector<uint8_t> m, int w, int h, const char* ops) {
    for (const char* o = ops; *o; ++o) (*o == 'e' ? Erode_OJB : Dilate_OJB)(m.data(), w, w, h);
    return m;
}

TEST(DiffMorphology, ErosionAndDilationCases) {
    int32_t w, h;
    // A one-pixel line vanishes in one erosion; a border pixel whose in-map neighbours are
    // all set stays; a corner needs both neighbours.
    auto line = Ascii({".....", "#####", "....."}, &w, &h);
    EXPECT_EQ(Count255(Morph(line, w, h, "e")), 0);
    auto full = Ascii({"###", "###"}, &w, &h);
    EXPECT_EQ(Morph(full, w, h, "e"), full);
    auto corner = Ascii({"##.", "#..", "..."}, &w, &h);
    EXPECT_EQ(Morph(corner, w, h, "e"), Ascii({"#..", "...", "..."}, &w, &h));
    auto one = Ascii({"#"}, &w, &h);
    EXPECT_EQ(Morph(one, w, h, "e"), one);
    // In a one-row map an end pixel has one neighbour and the middle two.
    auto strip = Ascii({"###"}, &w, &h);
    EXPECT_EQ(Morph(strip, w, h, "e"), strip);
    EXPECT_EQ(Morph(Ascii({"##."}, &w, &h), w, h, "e"), Ascii({"#.."}, &w, &h));
    // Dilation: a cross around a pixel, three pixels at a corner, nothing from nothing.
    auto dot = Ascii({".....", "..#..", "....."}, &w, &h);
    EXPECT_EQ(Morph(dot, w, h, "d"), Ascii({"..#..", ".###.", "..#.."}, &w, &h));
    auto cornerDot = Ascii({"#..", "...", "..."}, &w, &h);
    EXPECT_EQ(Morph(cornerDot, w, h, "d"), Ascii({"##.", "#..", "..."}, &w, &h));
    auto none = Ascii({"."}, &w, &h);
    EXPECT_EQ(Morph(none, w, h, "d"), none);
    EXPECT_EQ(Morph(Ascii({"#."}, &w, &h), w, h, "d"), Ascii({"##"}, &w, &h));

    // Rows are addressed with the pitch: the padding is neither read nor written.
    std::vector<uint8_t> padded = {0, 255, 0, 7, 7, 0, 0, 0, 255, 255};
    Dilate_OJB(padded.data(), 5, 3, 2);
    EXPECT_EQ(padded, (std::vector<uint8_t>{255, 255, 255, 7, 7, 0, 255, 0, 255, 255}));
    Erode_OJB(padded.data(), 5, 3, 2);
    EXPECT_EQ(padded, (std::vector<uint8_t>{0, 255, 0, 7, 7, 0, 0, 0, 255, 255}));
    // Bad shapes change nothing.
    std::vector<uint8_t> m = {255, 0};
    Erode_OJB(m.data(), 1, 2, 1);
    Dilate_OJB(nullptr, 2, 2, 1);
    Dilate_OJB(m.data(), 2, 0, 1);
    EXPECT_EQ(m, (std::vector<uint8_t>{255, 0}));
}

// A picture in a colour format; 0x608 is the layout of 0x604 under its own code.
tz_scene::Image InFormat(const Picture& p, uint32_t format, int extraPitch = 0) {
    auto img = tz_scene::ToFormat(p, format == KETH_FORMAT_I444_ALT ? uint32_t(KETH_FORMAT_I444) : format, extraPitch);
    img.desc.format = format;
    return img;
}

// The chain over 0x604 pictures of one size with a labeller of their size.
struct Chain {
    int w, h;
    Labeller l;
    std::vector<uint8_t> map;
    Chain(int w_, int h_, int32_t maxCount = 500) : w(w_), h(h_), l(w_, h_, maxCount), map(size_t(w_) * h_, 77) {}
    int32_t Run(const Picture& a, const Picture& b, _tag_QTZD_MEMBLOCK* pool = nullptr,
                uint32_t format = KETH_FORMAT_I444) {
        auto ia = InFormat(a, format, 3), ib = InFormat(b, format, 1);
        const int32_t offset[2] = {0, 0};
        return QTZDGetFrameDiffMap_Optimized(nullptr, pool, &l.rl, &ia.desc, &ib.desc, map.data(), offset);
    }
};

// The two-threshold map of a pair (before cleaning).
std::vector<uint8_t> RawMap(const Picture& a, const Picture& b, int32_t* result,
                            uint32_t format = KETH_FORMAT_I444) {
    auto ia = InFormat(a, format), ib = InFormat(b, format);
    std::vector<uint8_t> m(size_t(a.width) * a.height, 77);
    *result = CalColorDiffMapBW_Pt_2threshold_OJB(&ia.desc, &ib.desc, m.data(), a.width, 0, 0, 15);
    return m;
}

TEST(DiffChain, SquaresLinesAndShifts) {
    const int w = 64, h = 48;
    const Picture base = Flat(w, h, 100);
    struct Case {
        const char* name;
        int l, t, size, dy, du;
        int want255;
    };
    // A 7 x 7 square erodes to 3 x 3 and grows back to 37 pixels (< 50): dropped. 12 x 12
    // comes back with 132. A luma change of 15 is within the threshold, 16 is not; chroma
    // 5 is within, 6 is not.
    const Case cases[] = {
        {"7x7", 10, 10, 7, 60, 0, 0},           {"12x12", 10, 10, 12, 60, 0, 132},
        {"12x12 at a corner", 0, 0, 12, 60, 0, 0}, {"luma 15", 10, 10, 12, 15, 0, 0},
        {"luma 16", 10, 10, 12, 16, 0, 132},     {"chroma 5", 10, 10, 12, 0, 5, 0},
        {"chroma 6", 10, 10, 12, 0, 6, 132},    {"chroma -6", 10, 10, 12, 0, -6, 132},
    };
    for (const Case& c : cases) {
        Picture a = base;
        FillRect(&a, c.l, c.t, c.l + c.size, c.t + c.size, c.dy, c.du);
        Chain chain(w, h);
        EXPECT_EQ(chain.Run(a, base), 0) << c.name;
        if (std::string(c.name) == "12x12 at a corner") {
            // At the corner nothing outside the map erodes the square: the chain keeps
            // exactly the cleaned map.
            int32_t r;
            const auto cleaned = Morph(RawMap(a, base, &r), w, h, "eedd");
            EXPECT_GT(Count255(cleaned), 132);
            EXPECT_EQ(chain.map, cleaned) << c.name;
            EXPECT_EQ(chain.l.rl.count, 1);
            continue;
        }
        EXPECT_EQ(Count255(chain.map), c.want255) << c.name;
        EXPECT_EQ(int(std::count(chain.map.begin(), chain.map.end(), 0)), w * h - c.want255) << c.name;
        EXPECT_EQ(chain.l.rl.count, c.want255 ? 1 : 0) << c.name;
    }
    // A one-pixel line vanishes.
    Picture a = base;
    FillRect(&a, 5, 20, 60, 21, 80);
    Chain chain(w, h);
    chain.Run(a, base);
    EXPECT_EQ(Count255(chain.map), 0);
}

TEST(DiffChain, BrightnessCompensation) {
    const int w = 40, h = 30;
    Picture b = Flat(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.y[b.index(x, y)] = uint8_t(16 + (x * 7 + y * 13) % 199);
    struct Case {
        int shift, result;
    };
    // Identical: 0. A brighter by 10: B is lifted by 10, nothing differs, A's mean is 10
    // above. By 30: no pair within 24 to compensate over, the map stays 0 and so does the
    // result.
    for (const Case c : {Case{0, 0}, Case{10, 10}, Case{30, 0}, Case{-10, -10}}) {
        Picture a = b;
        for (auto& v : a.y) v = uint8_t(v + c.shift);
        for (uint32_t format : {KETH_FORMAT_I444, KETH_FORMAT_I444_ALT, KETH_FORMAT_NV12, KETH_FORMAT_NV21}) {
            Chain chain(w, h);
            EXPECT_EQ(chain.Run(a, b, nullptr, format), c.result) << c.shift << " " << format;
            EXPECT_EQ(Count255(chain.map), 0) << c.shift;
            EXPECT_EQ(int(std::count(chain.map.begin(), chain.map.end(), 0)), w * h);
        }
    }
    // Fewer than 101 unchanged pairs in range: result 0, though the shift is found.
    Picture small = Flat(10, 10, 50), brighter = Flat(10, 10, 60);
    int32_t result = -1;
    auto m = RawMap(brighter, small, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Count255(m), 0);
    // Lumas outside 16..244 are not compensated over: with no pair left the map stays 0.
    result = -1;
    m = RawMap(Flat(20, 20, 250), Flat(20, 20, 200), &result);
    EXPECT_EQ(Count255(m), 0);
    EXPECT_EQ(result, 0);
}

TEST(DiffChain, ChromaOfTwoPlaneFormatsCoversTwoByTwo) {
    // In 0x801 and 0x802 a pixel is compared through the pair that covers it, also in an
    // odd last row and column.
    for (uint32_t format : {KETH_FORMAT_NV12, KETH_FORMAT_NV21}) {
        for (int w : {9, 10}) {
            Picture b = Flat(w, 7, 120), a = b;
            FillRect(&a, 2, 2, 4, 4, 0, 0, 40);  // one pair's block
            int32_t result;
            auto m = RawMap(a, b, &result, format);
            std::vector<uint8_t> want(size_t(w) * 7, 0);
            for (int y = 2; y < 4; ++y)
                for (int x = 2; x < 4; ++x) want[size_t(y) * w + x] = 255;
            EXPECT_EQ(m, want) << format << " " << w;
            Picture c = b;
            FillRect(&c, w - 2, 5, w, 7, 0, 30, 0);  // the last pair row and column
            m = RawMap(c, b, &result, format);
            // The last pair (of a 2 x 2 block) also stands for the odd last row (and, at
            // width 9, the odd last column).
            EXPECT_EQ(Count255(m), w % 2 ? 9 : 6) << format << " " << w;
        }
    }
    // Other formats: the map is cleared, result 0.
    Picture a = Flat(8, 8, 100), b = Flat(8, 8, 160);
    auto ia = tz_scene::ToFormat(a, KETH_FORMAT_I420), ib = tz_scene::ToFormat(b, KETH_FORMAT_I420);
    std::vector<uint8_t> m(64, 77);
    EXPECT_EQ(CalColorDiffMapBW_Pt_2threshold_OJB(&ia.desc, &ib.desc, m.data(), 8, 0, 0, 15), 0);
    EXPECT_EQ(m, std::vector<uint8_t>(64, 0));
    // Different formats, bad rects and offsets beyond the picture clear the map too.
    auto ic = tz_scene::ToFormat(a, KETH_FORMAT_I444), id = tz_scene::ToFormat(b, KETH_FORMAT_NV12);
    m.assign(64, 77);
    EXPECT_EQ(CalColorDiffMapBW_Pt_2threshold_OJB(&ic.desc, &id.desc, m.data(), 8, 0, 0, 15), 0);
    EXPECT_EQ(m, std::vector<uint8_t>(64, 0));
    auto ie = tz_scene::ToFormat(b, KETH_FORMAT_I444);
    m.assign(64, 77);
    EXPECT_EQ(CalColorDiffMapBW_Pt_2threshold_OJB(&ic.desc, &ie.desc, m.data(), 8, 9, 0, 15), 0);
    EXPECT_EQ(m, std::vector<uint8_t>(64, 0));
    const __tag_rect inside{0, 0, 4, 4}, outside{5, 5, 9, 9};
    m.assign(64, 77);
    EXPECT_EQ(CalColorDiffMapBW_2threshold_OJB(&ic.desc, &ie.desc, m.data(), 8, &inside, &outside, 15), 0);
    EXPECT_EQ(m, std::vector<uint8_t>(64, 0));
}

TEST(DiffChain, OffsetsMoveTheComparison) {
    // A bar at columns 10..12 of B is at 13..15 in A: with offset (3, 0) the overlap
    // matches; without it both bars differ.
    const int w = 30, h = 20;
    Picture b = Flat(w, h, 100), a = b;
    FillRect(&b, 10, 0, 13, h, 100);
    FillRect(&a, 13, 0, 16, h, 100);
    auto ia = tz_scene::ToFormat(a, KETH_FORMAT_I444), ib = tz_scene::ToFormat(b, KETH_FORMAT_I444);
    std::vector<uint8_t> m(size_t(w) * h, 77);
    CalColorDiffMapBW_Pt_2threshold_OJB(&ia.desc, &ib.desc, m.data(), w, 3, 0, 15);
    EXPECT_EQ(m, std::vector<uint8_t>(m.size(), 0));
    m.assign(m.size(), 77);
    CalColorDiffMapBW_Pt_2threshold_OJB(&ia.desc, &ib.desc, m.data(), w, 0, 0, 15);
    EXPECT_EQ(Count255(m), 6 * h);
    EXPECT_EQ(m[10], 255);
    EXPECT_EQ(m[15], 255);
}

TEST(DiffChain, KeepsWhatTheLabellingCouldNotLabel) {
    // 600 squares of 12 x 12, capacity 500: 499 regions are labelled and kept, the others
    // have no label but stay in the map as well.
    const int cols = 30, rows = 20, step = 18, w = cols * step, h = rows * step;
    Picture b = Flat(w, h, 100), a = b;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) FillRect(&a, c * step + 3, r * step + 3, c * step + 15, r * step + 15, 60);
    int32_t result;
    const auto cleaned = Morph(RawMap(a, b, &result), w, h, "eedd");
    ASSERT_EQ(Count255(cleaned), 600 * 132);
    Chain chain(w, h);
    chain.Run(a, b);
    EXPECT_EQ(chain.l.rl.count, 499);
    EXPECT_EQ(chain.map, cleaned);
    Chain roomy(w, h, 1000);
    roomy.Run(a, b);
    EXPECT_EQ(roomy.l.rl.count, 600);
    EXPECT_EQ(roomy.map, cleaned);
}

TEST(DiffChain, RefusedLabellingKeepsTheCleanedMap) {
    const int w = 40, h = 30;
    Picture b = Flat(w, h, 100), a = b;
    FillRect(&a, 5, 5, 17, 17, 50);   // kept by the filter
    FillRect(&a, 25, 10, 32, 17, 50); // 7 x 7: dropped by the filter
    int32_t result;
    const auto cleaned = Morph(RawMap(a, b, &result), w, h, "eedd");
    ASSERT_EQ(Count255(cleaned), 132 + 37);
    const uint32_t need = uint32_t(w) * 4 + 500 * 16;
    for (uint32_t extra : {0u, 1u}) {
        Chain chain(w, h);
        Arena arena(need - 1 + extra, 64);
        chain.Run(a, b, &arena.block);
        EXPECT_EQ(arena.block.arenaUsed, 64u);
        if (extra == 0) {
            EXPECT_EQ(chain.l.rl.count, -1);
            EXPECT_EQ(chain.map, cleaned);
        } else {
            EXPECT_EQ(chain.l.rl.count, 1);
            EXPECT_EQ(Count255(chain.map), 132);
        }
    }
    // A labeller of another size is not used: the cleaned map is kept.
    Labeller other(w - 1, h, 500);
    auto ia = tz_scene::ToFormat(a, KETH_FORMAT_I444), ib = tz_scene::ToFormat(b, KETH_FORMAT_I444);
    std::vector<uint8_t> m(size_t(w) * h);
    const int32_t offset[2] = {0, 0};
    QTZDGetFrameDiffMap_Optimized(nullptr, nullptr, &other.rl, &ia.desc, &ib.desc, m.data(), offset);
    EXPECT_EQ(m, cleaned);
    EXPECT_EQ(other.rl.count, 0);
    EXPECT_EQ(QTZDGetFrameDiffMap_Optimized(nullptr, nullptr, &other.rl, &ia.desc, &ib.desc, m.data(), nullptr), 0);
}

TEST(DiffRects, OverlapAndCopyRects) {
    struct Overlap {
        int32_t dx, dy, result;
        __tag_rect a, b;
    };
    const Overlap overlaps[] = {
        {0, 0, 0, {0, 0, 10, 8}, {0, 0, 10, 8}},    {3, -2, 0, {3, 0, 10, 6}, {0, 2, 7, 8}},
        {-4, 5, 0, {0, 5, 6, 8}, {4, 0, 10, 3}},    {10, 8, 0, {10, 8, 10, 8}, {0, 0, 0, 0}},
        {11, 0, 2, {}, {}},                        {0, -9, 2, {}, {}},
        {INT32_MIN, 0, 2, {}, {}},
    };
    for (const Overlap& o : overlaps) {
        __tag_rect a{-7, -7, -7, -7}, b{-7, -7, -7, -7};
        const int32_t off[2] = {o.dx, o.dy};
        ASSERT_EQ(CalOverlap(&a, &b, 10, 8, off), o.result) << o.dx << "," << o.dy;
        const __tag_rect wa = o.result ? __tag_rect{-7, -7, -7, -7} : o.a;
        const __tag_rect wb = o.result ? __tag_rect{-7, -7, -7, -7} : o.b;
        EXPECT_EQ(std::memcmp(&a, &wa, sizeof(a)), 0) << o.dx << "," << o.dy;
        EXPECT_EQ(std::memcmp(&b, &wb, sizeof(b)), 0) << o.dx << "," << o.dy;
    }
    struct Copy {
        __tag_rect in;
        int32_t dx, dy, mx, my, result;
        __tag_rect a, b;
    };
    const Copy copies[] = {
        {{10, 10, 20, 20}, 0, 0, 2, 3, 0, {8, 7, 22, 23}, {8, 7, 22, 23}},
        {{10, 10, 20, 20}, 15, 0, 0, 0, 0, {15, 10, 20, 20}, {0, 10, 5, 20}},     // left clipped
        {{10, 10, 20, 20}, -35, -5, 0, 0, 0, {10, 10, 15, 20}, {45, 15, 50, 25}}, // right clipped
        {{0, 35, 10, 40}, 0, -2, 0, 0, 0, {0, 35, 10, 38}, {0, 37, 10, 40}},      // bottom clipped
        {{0, 0, 10, 10}, 0, 5, 0, 0, 0, {0, 5, 10, 10}, {0, 0, 10, 5}},           // top clipped
        {{0, 0, 10, 10}, 20, 0, 0, 0, -1, {}, {}},  // moved off the left side
        {{30, 0, 40, 10}, -20, 0, 0, 0, -2, {}, {}},
        {{0, 30, 10, 40}, 0, -10, 0, 0, -3, {}, {}},
        {{0, 0, 10, 10}, 0, 9, 0, 0, -4, {}, {}},
        {{-5, -5, 60, 60}, 0, 0, 1, 1, 0, {0, 0, 50, 40}, {0, 0, 50, 40}},
    };
    for (const Copy& c : copies) {
        __tag_rect a = c.in, b{};
        const int32_t off[2] = {c.dx, c.dy};
        EXPECT_EQ(QTZDGetCopyRect(&a, 50, 40, &b, off, c.mx, c.my), c.result) << c.dx << "," << c.dy;
        if (c.result) continue;
        EXPECT_EQ(std::memcmp(&a, &c.a, sizeof(a)), 0) << c.dx << "," << c.dy << " a " << a.left << " " << a.top << " " << a.right << " " << a.bottom;
        EXPECT_EQ(std::memcmp(&b, &c.b, sizeof(b)), 0) << c.dx << "," << c.dy << " b " << b.left << " " << b.top << " " << b.right << " " << b.bottom;
        EXPECT_EQ(a.right - a.left, b.right - b.left);
        EXPECT_EQ(a.bottom - a.top, b.bottom - b.top);
    }
}

TEST(DiffFamily, LumaMaps) {
    Picture b = Flat(8, 6, 100), a = b;
    FillRect(&a, 2, 1, 4, 3, 30);  // 2 x 2 brighter by 30
    for (uint32_t format : {KETH_FORMAT_I420, KETH_FORMAT_I444, KETH_FORMAT_GREY, KETH_FORMAT_NV21}) {
        auto ia = tz_scene::ToFormat(a, format), ib = tz_scene::ToFormat(b, format);
        const __tag_rect ra{1, 1, 5, 4}, rb{1, 1, 5, 4};
        std::vector<uint8_t> m(30, 77);
        CalDiffMapBW_OJB(&ia.desc, &ib.desc, m.data(), 5, &ra, &rb, 29);
        // Written from the map's first byte, rows of pitch 5 over the 4 x 3 overlap.
        const std::vector<uint8_t> want = {0, 255, 255, 0, 77, 0, 255, 255, 0, 77, 0, 0, 0, 0, 77,
                                           77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77};
        EXPECT_EQ(m, want) << format;
        m.assign(30, 77);
        CalDiffMapBW_OJB(&ia.desc, &ib.desc, m.data(), 5, &ra, &rb, 30);
        EXPECT_EQ(std::count(m.begin(), m.end(), 255), 0);
        // Offset form: A from max(dx, 0), B from max(-dx, 0); a full width writes nothing.
        m.assign(48, 77);
        CalDiffMapBW_Pt_OJB(&ia.desc, &ib.desc, m.data(), 8, 1, 0, 29);
        EXPECT_EQ(m[1 * 8 + 1], 255);  // A's (2, 1) against B's (1, 1)
        EXPECT_EQ(m[7], 77);           // width 7 only
        m.assign(48, 77);
        CalDiffMapBW_Pt_OJB(&ia.desc, &ib.desc, m.data(), 8, 8, 0, 29);
        EXPECT_EQ(m, std::vector<uint8_t>(48, 77));
        // Downsampled: one byte per 2 x 2 block of the overlap.
        m.assign(48, 77);
        const __tag_rect whole{0, 0, 8, 6};
        Picture bright = b;
        FillRect(&bright, 2, 2, 4, 4, 51);
        auto ic = tz_scene::ToFormat(bright, format);
        CalDiffMapBWDownSample_OJB(&ic.desc, &ib.desc, m.data(), &whole, &whole);
        std::vector<uint8_t> down(48, 77);
        std::fill(down.begin(), down.begin() + 12, 0);
        down[4 + 1] = 255;
        EXPECT_EQ(m, down) << format;
    }
    // Packed 4:2:2: luma in the even bytes (0x501, 0x502) or the odd ones (0x503, 0x504).
    for (uint32_t format : {0x501u, 0x503u}) {
        std::vector<uint8_t> pa(16, 10), pb(16, 10);
        const int lumaAt = format == 0x501 ? 0 : 1;
        pa[2 * 3 + lumaAt] = 200;        // pixel 3 of row 0
        pa[2 * 1 + (1 - lumaAt)] = 200;  // a chroma byte: not compared
        __tag_KETH_OFFSCREEN da{format, 4, 2, {pa.data()}, {8}}, db{format, 4, 2, {pb.data()}, {8}};
        std::vector<uint8_t> m(8, 77);
        const __tag_rect r{0, 0, 4, 2};
        CalDiffMapBW_OJB(&da, &db, m.data(), 4, &r, &r, 10);
        EXPECT_EQ(m, (std::vector<uint8_t>{0, 0, 0, 255, 0, 0, 0, 0})) << format;
        da.format = db.format = 0x505;  // not a luma layout: untouched
        m.assign(8, 77);
        CalDiffMapBW_OJB(&da, &db, m.data(), 4, &r, &r, 10);
        EXPECT_EQ(m, std::vector<uint8_t>(8, 77));
    }
}

TEST(DiffFamily, ColourMaps) {
    Picture b = Flat(6, 4, 100), a = Flat(6, 4, 110);
    FillRect(&a, 0, 0, 1, 1, 30);       // (0, 0) luma 140
    FillRect(&a, 5, 3, 6, 4, 0, 0, 9);  // (5, 3) second chroma +9
    auto ia = tz_scene::ToFormat(a, KETH_FORMAT_I444), ib = tz_scene::ToFormat(b, KETH_FORMAT_I444);
    const __tag_rect r{0, 0, 6, 4};
    std::vector<uint8_t> m(24, 77);
    // Plain colour map with a bias on B: 110 against 100 + 10 is equal.
    EXPECT_EQ(CalColorDiffMap_OJB(&ia.desc, &ib.desc, m.data(), 6, &r, &r, 5, 10), 10);
    EXPECT_EQ(m[0], 255);
    EXPECT_EQ(m[23], 255);
    EXPECT_EQ(std::count(m.begin(), m.end(), 255), 2);
    // A negative bias compares as unsigned 32-bit numbers: 100 - 200 wraps far away.
    EXPECT_EQ(CalColorDiffMap_OJB(&ia.desc, &ib.desc, m.data(), 6, &r, &r, 5, -200), -200);
    EXPECT_EQ(std::count(m.begin(), m.end(), 255), 24);
    // Grey-level map: B lifted by the mean difference (10 + 30 / 24 = 11), raw difference
    // where a pair fails.
    const QTZDLumaOffsets off = CalColorDiffMapBW_OJB(&ia.desc, &ib.desc, m.data(), 6, &r, &r, 5);
    EXPECT_EQ(off.a, 0);
    EXPECT_EQ(off.b, (23 * 10 + 40) / 24);
    EXPECT_EQ(m[0], 40);
    EXPECT_EQ(m[23], 10);
    EXPECT_EQ(std::count(m.begin(), m.end(), 0), 22);
    const QTZDLumaOffsets swapped = CalColorDiffMapBW_OJB(&ib.desc, &ia.desc, m.data(), 6, &r, &r, 5);
    EXPECT_EQ(swapped.a, (23 * 10 + 40) / 24);
    EXPECT_EQ(swapped.b, 0);
    const QTZDLumaOffsets empty = CalColorDiffMapBW_Pt_OJB(&ia.desc, &ib.desc, m.data(), 6, 6, 0, 5);
    EXPECT_EQ(empty.a, -1000);
    EXPECT_EQ(empty.b, -1000);
    const QTZDLumaOffsets shifted = CalColorDiffMapBW_Pt_OJB(&ia.desc, &ib.desc, m.data(), 6, 1, 1, 5);
    EXPECT_EQ(shifted.b, 10);
    const __tag_rect none{2, 2, 2, 2};
    const QTZDLumaOffsets zero = CalColorDiffMapBW_OJB(&ia.desc, &ib.desc, m.data(), 6, &none, &none, 5);
    EXPECT_EQ(zero.a, 0);
    EXPECT_EQ(zero.b, 0);
    auto grey = tz_scene::ToFormat(a, KETH_FORMAT_GREY);
    m.assign(24, 77);
    const QTZDLumaOffsets other = CalColorDiffMapBW_OJB(&grey.desc, &grey.desc, m.data(), 6, &r, &r, 5);
    EXPECT_EQ(other.a, 0);
    EXPECT_EQ(other.b, 0);
    EXPECT_EQ(m, std::vector<uint8_t>(24, 0));
}

TEST(DiffFamily, AdaptiveThresholdAndHelpers) {
    // Histogram with all counts in bins 0 and 200 of 256: the tail from bin 0 has the
    // largest spread, 100 (mean 100, both ends 100 away).
    std::vector<int32_t> hist(256, 0);
    hist[0] = 50, hist[200] = 50;
    std::vector<double> sd(256, -1);
    EXPECT_EQ(GetBestThreshold(hist.data(), sd.data(), 256), 100);
    EXPECT_DOUBLE_EQ(sd[255], 0);
    EXPECT_DOUBLE_EQ(sd[0], 100);
    EXPECT_DOUBLE_EQ(sd[1], 0);  // the tail from 1 holds only bin 200
    EXPECT_EQ(GetBestThreshold(hist.data(), nullptr, 1), 0);
    EXPECT_EQ(GetBestThreshold(hist.data(), nullptr, 0), 0);
    std::vector<int32_t> flat(256, 0);
    EXPECT_EQ(GetBestThreshold(flat.data(), sd.data(), 256), 0);

    // Adaptive map: luma differences of 0 and 50 give a threshold of 25 at most, so the
    // changed block is marked; the map is written at B's position less the origin.
    Picture b = Flat(16, 16, 100), a = b;
    FillRect(&a, 4, 4, 12, 12, 50);
    for (uint32_t format : {KETH_FORMAT_I444, KETH_FORMAT_NV12}) {
        auto ia = tz_scene::ToFormat(a, format), ib = tz_scene::ToFormat(b, format);
        const __tag_rect r{2, 2, 14, 14}, origin{2, 2, 0, 0};
        std::vector<uint8_t> m(16 * 16, 77);
        ASSERT_EQ(CalColorDiffMapBW_AdaptiveThre_OJB(&ia.desc, &ib.desc, m.data(), 16, &r, &r, &origin, nullptr), 0);
        EXPECT_EQ(std::count(m.begin(), m.end(), 255), 64) << format;
        EXPECT_EQ(m[2 * 16 + 2], 255) << format;  // B's (4, 4) less the origin (2, 2)
        EXPECT_EQ(m[10 * 16 + 10], 0);
        const __tag_rect farOrigin{-20, 0, 0, 0};
        EXPECT_EQ(CalColorDiffMapBW_AdaptiveThre_OJB(&ia.desc, &ib.desc, m.data(), 16, &r, &r,
                                                     format == KETH_FORMAT_NV12 ? &farOrigin : nullptr,
                                                     nullptr),
                  format == KETH_FORMAT_NV12 ? 2 : 0);
    }

    std::vector<uint8_t> bin = {0, 10, 20, 0, 255, 1};
    EXPECT_EQ(BinalizeDiff(bin.data(), 3, 2), (10 + 20 + 255 + 1) / 4);
    EXPECT_EQ(bin, (std::vector<uint8_t>{0, 255, 255, 0, 255, 255}));
    std::vector<uint8_t> zero(4, 0);
    EXPECT_EQ(BinalizeDiff(zero.data(), 2, 2), 0);
    const std::vector<uint8_t> diff = {30, 60, 0, 90}, mask = {1, 1, 1, 0};
    EXPECT_EQ(GetAvgDiffValue(diff.data(), mask.data(), 2, 2), 45 * 2 / 3);
    EXPECT_EQ(GetAvgDiffValue(diff.data(), zero.data(), 2, 2), 0);
    EXPECT_EQ(CompensateBrightness(), 2);

    // Compare rects: window of half sizes 5 and 3 around (10, 10); P = Q moved by the
    // offset (flag set), each clipped so that the other stays inside.
    __tag_rect p{}, q{};
    const int32_t off[2] = {4, -9};
    CreateCompareRect_OJB(40, 30, off, 10, 10, 11, 7, &p, &q, 1);
    ExpectRect(q, 5, 9, 15, 13, "Q, flag set");
    ExpectRect(p, 9, 0, 19, 4, "P, flag set");
    CreateCompareRect_OJB(40, 30, off, 10, 10, 11, 7, &p, &q, 0);
    ExpectRect(p, 5, 7, 15, 13, "P, flag clear");
    ExpectRect(q, 1, 16, 11, 22, "Q, flag clear");
}

}  // namespace
