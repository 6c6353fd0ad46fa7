// Bitmap allocation, the colour id table and format queries, result codes and their
// narrowing, the zoom and fit calculators and the BMP dump.
#include <cmath>

#include "codec_test_util.h"

namespace {

using namespace codec_test;

// Each case allocates a bitmap with no pitches given and checks the computed pitches and the
// distances between planes, which shows that the planes share one block.
TEST(Bitmap, LayoutsOfTheAllocator) {
    struct Case {
        uint32_t format;
        int32_t w, h;
        int32_t pitch[3];
        int64_t plane1, plane2;  // offsets from plane 0, -1 when not set
    };
    // In the first case 100 columns round up to 112 and 50 rows to 64, so plane 1 starts at 112 *
    // 64 and plane 2 a further 56 * 32 = 1792 bytes on. Packed rows round up to 4 bytes: 101
    // pixels of 2 bytes take 202, so 204. The two 0x7000000x formats share one interleaved chroma
    // plane, hence offsets one byte apart in opposite order.
    const Case cases[] = {
        {0x50000811u, 100, 50, {112, 56, 56}, 112 * 64, 112 * 64 + 1792},
        {0x15000454u, 101, 7, {204, 0, 0}, -1, -1},
        {0x16000777u, 3, 2, {12, 0, 0}, -1, -1},
        {0x37001777u, 5, 3, {20, 0, 0}, -1, -1},
        {0x64000000u, 17, 1, {32, 0, 0}, -1, -1},
        {0x70000002u, 10, 10, {16, 16, 16}, 257, 256},
        {0x70000003u, 10, 10, {16, 16, 16}, 256, 257},
        {0x50000810u, 20, 9, {32, 16, 16}, 32 * 16, 32 * 16 + 16 * 16},
        {0x50000803u, 16, 16, {16, 16, 16}, 256, 256 + 64},
    };
    for (const Case& c : cases) {
        Bitmap b(c.format, c.w, c.h);
        ASSERT_EQ(MdBitmapAlloc(&b), 0u) << std::hex << c.format;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(b.b.pitch[i], c.pitch[i]) << std::hex << c.format << " " << i;
        if (c.plane1 >= 0) {
            EXPECT_EQ(b.b.plane[1] - b.b.plane[0], c.plane1) << std::hex << c.format;
            EXPECT_EQ(b.b.plane[2] - b.b.plane[0], c.plane2) << std::hex << c.format;
        } else {
            EXPECT_EQ(b.b.plane[1], nullptr);
        }
    }
}

TEST(Bitmap, RefusalsLeaveTheRecordAlone) {
    Bitmap zero(0x50000811u, 0, 10);
    EXPECT_EQ(MdBitmapAlloc(&zero), 3u);
    EXPECT_EQ(zero.b.plane[0], nullptr);
    for (uint32_t f : {0x50000210u, 0x42000000u, 0x50000a00u, 0x50000813u, 0x12345678u}) {
        Bitmap b(f, 8, 8);
        EXPECT_EQ(MdBitmapAlloc(&b), 3u) << std::hex << f;
    }
    // Sizes whose block cannot be represented are refused, never wrapped.
    Bitmap huge(0x37001777u, 0x10000, 0x10000);
    // 0x10000 pixels of 4 bytes in 0x10000 rows need 2^34 bytes, which cut to 32 bits would be 0.
    EXPECT_EQ(MdBitmapAlloc(&huge), 4u);
    EXPECT_EQ(huge.b.plane[0], nullptr);
    Bitmap wide(0x37001777u, 0x7FFFFFFF, 1);
    // Any refusal will do here: the row alone, 0x7FFFFFFF * 4 bytes, exceeds 32 bits.
    EXPECT_NE(MdBitmapAlloc(&wide), 0u);
    // A caller's pitch narrower than a row would make the rows overlap.
    Bitmap narrow(0x16000777u, 10, 2);
    // Ten pixels of 3 bytes need 30 bytes a row.
    narrow.b.pitch[0] = 20;
    EXPECT_EQ(MdBitmapAlloc(&narrow), 3u);
    // One of three pitches 0: all are computed from the width.
    Bitmap given(0x50000811u, 20, 20);
    // pitch[1] stays 0, so the given 128 and 64 are replaced by the 32 and 16 computed for 20
    // columns.
    given.b.pitch[0] = 128, given.b.pitch[2] = 64;
    ASSERT_EQ(MdBitmapAlloc(&given), 0u);
    EXPECT_EQ(given.b.pitch[0], 32);
    EXPECT_EQ(given.b.pitch[1], 16);
    // Reallocation replaces the block; free clears all nine words.
    uint8_t* first = given.b.plane[0];
    ASSERT_EQ(MdBitmapAlloc(&given), 0u);
    // An allocator may hand out a freed address again, so the new pointer is not compared with the
    // old one.
    EXPECT_NE(given.b.plane[0], nullptr);
    (void)first;
    EXPECT_EQ(MdBitmapFree(&given.b), 0u);
    const __tag_MBITMAP empty{};
    EXPECT_EQ(std::memcmp(&given.b, &empty, sizeof empty), 0);
    EXPECT_EQ(MdBitmapFree(nullptr), 2u);
}

// The two directions are not inverses: 0x50000811 and 0x50001811 both become 15, but 15 gives back
// just 0x50001811. Likewise 11 becomes 0x50001210, which turns into 7. Ids without a translation,
// such as 18 and 0x70000002 here, come back unchanged.
TEST(ColorIds, TranslationBothWays) {
    struct Case {
        uint32_t in, out;
        bool toOld;
    };
    const Case cases[] = {
        {15, 0x50001811u, false},         {0x50000811u, 15, true},  {0x50001811u, 15, true},
        {0x70000002u, 0x70000002u, true}, {18, 18, false},          {0x37005777u, 36, true},
        {36, 0x37001777u, false},         {11, 0x50001210u, false}, {0x50001210u, 7, true},
        {29, 0x64001000u, false},         {0x64000000u, 29, true},  {32, 0x15000444u, false},
        {43, 0x50001803u, false},         {0x50000830u, 42, true},
    };
    for (const Case& c : cases) {
        const uint32_t got = c.toOld ? MdUtilsNewColorID2Old(c.in) : MdUtilsOldColorID2New(c.in);
        EXPECT_EQ(got, c.out) << std::hex << c.in;
    }
    EXPECT_EQ(MdUtilPixelFormatNew2Old(0x16001777u), 1u);
}

TEST(ColorIds, FormatQueries) {
    struct Case {
        uint32_t id;
        MdResult rc;
        uint32_t h, v, bits, planes, step;
    };
    // Step tells planar from interleaved chroma: 0x50000811 and 0x70000002 agree in divisors, bits
    // and planes, but samples lie 1 byte apart in the first and 2 in the second. The rows with rc
    // 3 expect 9 everywhere, the value set before the call.
    const Case cases[] = {
        {0x44000000u, 0, 2, 2, 8, 3, 2}, {0x50000811u, 0, 2, 2, 8, 3, 1}, {0x50001830u, 0, 4, 1, 8, 3, 1},
        {0x50000010u, 0, 1, 1, 16, 1, 1}, {0x50000400u, 0, 1, 1, 24, 1, 1}, {0x37001777u, 0, 1, 1, 32, 1, 1},
        {0x65000000u, 0, 1, 1, 8, 1, 1},  {0x70000002u, 0, 2, 2, 8, 3, 2}, {0x13000777u, 3, 9, 9, 9, 9, 9},
        {0x50000c11u, 3, 9, 9, 9, 9, 9},
    };
    for (const Case& c : cases) {
        // The 9s are markers: a refused id must leave all five outputs untouched.
        uint32_t h = 9, v = 9, bits = 9, planes = 9, step = 9;
        EXPECT_EQ(MdUtilsFormatColorIDEx(c.id, &h, &v, &bits, &planes, &step), c.rc) << std::hex << c.id;
        EXPECT_EQ(h, c.h); EXPECT_EQ(v, c.v); EXPECT_EQ(bits, c.bits); EXPECT_EQ(planes, c.planes); EXPECT_EQ(step, c.step);
    }
    uint32_t h, v, bits, planes;
    // The return value is the id in its new form: 0x50000811 is returned as it is, 15 is
    // translated, and 16 comes back unchanged.
    EXPECT_EQ(MdUtilsFormatOldColorID(0x50000811u, &h, &v, &bits, &planes), 0x50000811u);
    EXPECT_EQ(h, 2u); EXPECT_EQ(v, 2u); EXPECT_EQ(bits, 8u); EXPECT_EQ(planes, 3u);
    EXPECT_EQ(MdUtilsFormatOldColorID(15, &h, &v, &bits, &planes), 0x50001811u);
    EXPECT_EQ(MdUtilsFormatOldColorID(0x50000813u, &h, &v, &bits, &planes), 0x50000813u);
    EXPECT_EQ(h, 2u); EXPECT_EQ(v, 4u);
    EXPECT_EQ(MdUtilsFormatOldColorID(16, &h, &v, &bits, &planes), 16u);
    EXPECT_EQ(MdUtilsGetColorDepth(18), 0u);
    EXPECT_EQ(MdUtilsGetColorDepth(30), 16u);
    EXPECT_EQ(MdUtilsGetColorDepth(24), 4u);
    EXPECT_EQ(MUtilsGetColorSpacePanes(7), 0u);
    EXPECT_EQ(MUtilsGetColorSpacePanes(20), 3u);
    EXPECT_EQ(MUtilsGetColorSpacePanes(37), 1u);
    MPixel p;
    EXPECT_EQ(MUtilsFormat2MPixel(6, &p), 0u);
    // The masks describe 16-bit pixels with 5 bits at the top (0xF800) and 5 at the bottom (0x1F).
    EXPECT_EQ(p.colorId, 6u); EXPECT_EQ(p.bits, 16u); EXPECT_EQ(p.mask[0], 0xF800u); EXPECT_EQ(p.mask[2], 0x1Fu);
    EXPECT_EQ(MUtilsFormat2MPixel(16, &p), 3u);
    // p still held id 6 from the call before, so this shows that a refusal resets the record's id.
    EXPECT_EQ(p.colorId, 0u);
}

TEST(Results, TranslationAndNarrowing) {
    const uint32_t list[] = {2, 4, 3};
    // A code found in the list is kept, and so is 0 although it is not listed; others become 2.
    // With a length of 0 even 4 counts as not listed.
    EXPECT_EQ(MdUtilConvertErrorCode(0x80000, list, 3), 2u);
    EXPECT_EQ(MdUtilConvertErrorCode(4, list, 3), 4u);
    EXPECT_EQ(MdUtilConvertErrorCode(0, list, 3), 0u);
    EXPECT_EQ(MdUtilConvertErrorCode(4, list, 0), 2u);
    struct Case {
        uint32_t code, decoding, out;
    };
    // The decoding flag matters for 0x8010, which gives 4102 with it and 4103 without. 0x8040 has
    // no translation and passes through.
    const Case cases[] = {{0x8001, 1, 2},     {0x8004, 0, 2},   {0x8002, 1, 4},   {0x8008, 0, 3}, {0x8010, 1, 4102},
                          {0x8010, 0, 4103},  {0x8020, 1, 4103}, {0x8FFF, 0, 1},  {0x8040, 1, 0x8040}, {0, 0, 0}};
    for (const Case& c : cases) EXPECT_EQ(MdUtilsConvertResult(c.code, c.decoding), c.out) << std::hex << c.code;
}

TEST(Sizes, ZoomAndFit) {
    int32_t w = 3, h = 1;
    // The new height is the return value and the width is written back. 3 * 0.1 and 1 * 0.1 would
    // round to 0, so both sides are held at 1.
    EXPECT_EQ(MdUtilsCalcZoomSize(&w, &h, 0.1), 1);
    EXPECT_EQ(w, 1);
    w = 640, h = 480;
    EXPECT_EQ(MdUtilsCalcZoomSize(&w, &h, 0.5), 240);
    EXPECT_EQ(w, 320);
    __tag_rect r{-3, 1, 5, 7};
    // Halves round upward: -1.5 gives -1, 0.5 gives 1, 2.5 gives 3, and the returned bottom edge
    // 3.5 gives 4.
    EXPECT_EQ(MdUtilsCalcZoomRegion(&r, 0.5), 4);
    EXPECT_EQ(r.left, -1); EXPECT_EQ(r.top, 1); EXPECT_EQ(r.right, 3);
    struct Case {
        int32_t bw, bh, w, h, fitIn;
        MdResult rc;
        int32_t ow, oh;
        double scale;
    };
    // With fitIn the smaller ratio wins: 1000 / 4000 = 0.25 gives 1000x750. Without it the larger
    // ratio, 1000 / 3000, gives 1333x1000, and the scale is worked out from the rounded width. A
    // picture smaller than the box is not enlarged.
    const Case cases[] = {
        {1000, 1000, 4000, 3000, 1, 0, 1000, 750, 0.25},
        {1000, 1000, 4000, 3000, 0, 0, 1333, 1000, 1333.0 / 4000},
        {1000, 1000, 800, 600, 1, 0, 800, 600, 1.0},
        {1000, 1000, 800, 600, 0, 0, 800, 600, 1.0},
        {0, 1000, 4000, 3000, 1, 2, 4000, 3000, -1},
        {1000, 0, 4000, 3000, 0, 2, 4000, 3000, -1},
        {1000, 1000, 0, 3000, 1, 2, 0, 3000, -1},
        // A picture side below 1/1024 of the box side: its ratio truncates to 0.
        {100000, 10, 5, 3000, 0, 2, 5, 3000, -1},
    };
    for (const Case& c : cases) {
        int32_t ow = c.w, oh = c.h;
        // The -1 must survive a refused call, as must the sizes.
        double s = -1;
        EXPECT_EQ(MdUtilsCalcFitSize(c.bw, c.bh, &ow, &oh, &s, c.fitIn), c.rc) << c.bw << "x" << c.bh;
        EXPECT_EQ(ow, c.ow); EXPECT_EQ(oh, c.oh);
        EXPECT_DOUBLE_EQ(s, c.scale);
    }
}

TEST(Bmp, DumpHeadersAndPalettes) {
    const std::string dir = tz_test::TempDir();
    struct Case {
        uint32_t bits, w, h, dataBytes, offset;
    };
    // Rows are padded to 4 bytes: three 24-bit pixels take 9, so 12, and two rows 24. The data
    // offset is the 54 bytes of headers plus 16 bytes for 16 bits, 256 * 4 palette bytes for 8
    // bits and 2 * 4 for 1 bit.
    const Case cases[] = {{16, 3, 2, 16, 70}, {24, 3, 2, 24, 54}, {8, 5, 1, 8, 1078}, {1, 9, 2, 8, 62}};
    auto pathOf = [&dir](const Case& c) { return dir + "/d" + std::to_string(c.bits) + ".bmp"; };
    for (const Case& c : cases) {
        std::vector<uint8_t> pixels(c.dataBytes, 0x5A);
        const std::string path = pathOf(c);
        ASSERT_EQ(MdUtilsSaveAsBmp(path.c_str(), pixels.data(), c.w, c.h, c.bits), 1);
        const std::vector<uint8_t> f = tz_test::ReadFile(path);
        ASSERT_EQ(f.size(), c.offset + c.dataBytes) << c.bits;
        // BMP fields are little-endian and partly unaligned, so they are put together byte by
        // byte.
        auto u32 = [&](size_t o) { return uint32_t{f[o]} | uint32_t{f[o + 1]} << 8 | uint32_t{f[o + 2]} << 16 | uint32_t{f[o + 3]} << 24; };
        EXPECT_EQ(f[0], 'B'); EXPECT_EQ(f[1], 'M');
        EXPECT_EQ(u32(2), f.size()); EXPECT_EQ(u32(10), c.offset); EXPECT_EQ(u32(18), c.w); EXPECT_EQ(u32(22), c.h);
        EXPECT_EQ(f[c.offset], 0x5A);
        if (c.bits == 1) {
            // The two-entry palette sits between header and data: black, then white.
            const std::vector<uint8_t> two(f.begin() + 54, f.begin() + 62);
            EXPECT_EQ(two, (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 0}));
        }
        if (c.bits == 8) {
            // Palette entries are 4 bytes from offset 54 on; entry 200 starting with 200 fits a
            // grey ramp.
            EXPECT_EQ(f[54 + 4 * 200], 200);
        }
        if (c.bits == 16) {
            EXPECT_EQ(u32(54), 0xF800u);
        }
    }
    EXPECT_EQ(MdUtilsSaveAsBmp((dir + "/no/such/dir.bmp").c_str(), nullptr, 1, 1, 24), 0);
    // The peer reads every one of them.
    TZ_REQUIRE_PEERS("identify");
    // Reads back the files the first loop left in the directory, so it has to run after it.
    for (const Case& c : cases) {
        const std::string path = pathOf(c);
        std::string out;
        EXPECT_EQ(tz_test::RunCommand("identify -format '%w %h' " + tz_test::ShellQuote(path), &out), 0) << path;
        // The format string ends without a newline, so the output is compared exactly, for example
        // "3 2".
        EXPECT_EQ(out, std::to_string(c.w) + " " + std::to_string(c.h)) << path;
    }
}

}  // namespace
