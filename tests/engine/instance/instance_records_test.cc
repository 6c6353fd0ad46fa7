// Bitmap records: format pairs both ways, plane rules, pixel block layouts, the wrapper's
// format list and colour range, and the debug dumps.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "colorconv/colorconv.h"
#include "engine/instance/records.h"
#include "instance_files.h"
#include "support/support.h"

namespace {

using tz_instance_test::Bitmap;

// Pairs a bitmap format with its descriptor code. The CPostProcess methods must translate every
// row both ways; the free functions know fewer, and the flags are separate because 0x15000454 is
// known in one direction only.
struct PairCase {
    uint32_t newColor, code;
    bool freeTo, freeBack;  // known to BuildKETHOFFSCREEN / BuildBmpFromKETHOFFSCREEN
};

const PairCase kPairs[] = {
    {0x15001454u, 0x101, false, false}, {0x15000454u, 0x105, true, false},
    {0x16001777u, 0x201, true, false},  {0x16000777u, 0x204, true, false},
    {0x17001777u, 0x301, false, false}, {0x37001777u, 0x302, false, false},
    {0x17000777u, 0x303, false, false}, {0x37000777u, 0x304, false, false},
    {0x50000000u, 0x401, false, false}, {0x50000200u, 0x402, false, false},
    {0x50000400u, 0x403, false, false}, {0x50000600u, 0x404, false, false},
    {0x50000010u, 0x501, true, true},   {0x50000210u, 0x502, false, false},
    {0x50000410u, 0x503, false, false}, {0x50000610u, 0x504, false, false},
    {0x50000811u, 0x601, true, true},   {0x50000801u, 0x602, false, false},
    {0x50000810u, 0x603, false, false}, {0x50000800u, 0x604, false, false},
    {0x50000a11u, 0x605, false, false}, {0x70000003u, 0x801, false, false},
    {0x70000002u, 0x802, true, true},
};

// The format pair tests compare addresses inside this array, not its contents. The furthest
// address expected is gPixels + 41.
uint8_t gPixels[64];

// The three pitches and the plane offsets 0, 20 and 40 all differ, so a swapped or wrongly derived
// field shows up. They are markers, not a real layout for 7 x 5.
__tag_MBITMAP BitmapOf(uint32_t format) {
    __tag_MBITMAP b{};
    b.format = format;
    b.width = 7;
    b.height = 5;
    b.pitch[0] = 11;
    b.pitch[1] = 12;
    b.pitch[2] = 13;
    b.plane[0] = gPixels;
    b.plane[1] = gPixels + 20;
    b.plane[2] = gPixels + 40;
    return b;
}

// Descriptor planes expected from BitmapOf's planes.
void ExpectPlanes(const __tag_KETH_OFFSCREEN& d, uint32_t code, bool freeFunction) {
    EXPECT_EQ(d.plane[0], gPixels);
    // Here the interleaved chroma begins at the bitmap's plane 2, so that pointer moves to
    // descriptor plane 1 and plane 2 stays null.
    if (code == 0x802) {
        EXPECT_EQ(d.plane[1], gPixels + 40);
        EXPECT_EQ(d.plane[2], nullptr);
    } else if (code == 0x801) {
        // The second chroma pointer is derived as the first plus one; the bitmap's own plane 2
        // (gPixels + 40) is not used.
        EXPECT_EQ(d.plane[1], gPixels + 20);
        EXPECT_EQ(d.plane[2], gPixels + 21);
    } else if (code == 0x501 && freeFunction) {
        // For this code the free function fills plane 0 only, while the CPostProcess method copies
        // all three pointers.
        EXPECT_EQ(d.plane[1], nullptr);
        EXPECT_EQ(d.plane[2], nullptr);
    } else {
        EXPECT_EQ(d.plane[1], gPixels + 20);
        EXPECT_EQ(d.plane[2], gPixels + 40);
    }
    EXPECT_EQ(d.plane[3], nullptr) << "the fourth plane is never written";
    EXPECT_EQ(d.pitch[3], 0);
}

TEST(FormatPairs, BothFormsEveryRow) {
    for (const PairCase& c : kPairs) {
        SCOPED_TRACE(testing::Message() << std::hex << c.newColor);
        CPostProcess pp;
        __tag_MBITMAP b = BitmapOf(c.newColor);
        __tag_KETH_OFFSCREEN d{};
        ASSERT_EQ(pp.BuildKETHOFFSCREEN(&b, d), 0);
        EXPECT_EQ(d.format, c.code);
        EXPECT_EQ(d.width, 7);
        EXPECT_EQ(d.height, 5);
        EXPECT_EQ(d.pitch[0], 11);
        EXPECT_EQ(d.pitch[2], 13);
        ExpectPlanes(d, c.code, false);

        // Built from d rather than b, so this checks what survives the round trip. For 0x802 plane
        // 1 starts as gPixels + 20 and comes back as gPixels + 41.
        __tag_MBITMAP back{};
        ASSERT_EQ(pp.BuildMBITMAP(d, &back), 0);
        EXPECT_EQ(back.format, c.newColor);
        EXPECT_EQ(back.pitch[1], 12);
        EXPECT_EQ(back.plane[0], gPixels);
        if (c.code == 0x802) {
            // Two-plane chroma starts at plane 2; plane 1 is one byte further.
            EXPECT_EQ(back.plane[2], gPixels + 40);
            EXPECT_EQ(back.plane[1], back.plane[2] + 1);
        } else if (c.code == 0x801) {
            EXPECT_EQ(back.plane[1], gPixels + 20);
            EXPECT_EQ(back.plane[2], back.plane[1] + 1);
        } else {
            EXPECT_EQ(back.plane[1], gPixels + 20);
            EXPECT_EQ(back.plane[2], gPixels + 40);
        }

        // With a format it does not know, the free function still copies the size but leaves the
        // format 0 and the planes null.
        __tag_KETH_OFFSCREEN fd{};
        BuildKETHOFFSCREEN(&b, fd);
        EXPECT_EQ(fd.format, c.freeTo ? c.code : 0u);
        EXPECT_EQ(fd.width, 7);
        if (c.freeTo) {
            ExpectPlanes(fd, c.code, true);
        } else {
            EXPECT_EQ(fd.plane[0], nullptr);
        }

        // The same holds in the other direction: the pitch is copied even when the format is
        // unknown. The source is the d filled by the method above, so this works for rows where
        // freeTo is false.
        __tag_MBITMAP fb{};
        BuildBmpFromKETHOFFSCREEN(d, &fb);
        EXPECT_EQ(fb.format, c.freeBack ? c.newColor : 0u);
        EXPECT_EQ(fb.plane[0], c.freeBack ? gPixels : nullptr);
        EXPECT_EQ(fb.pitch[0], 11);
    }
}

// Result 3 means a format or code without a row, 2 a null record. The void free function has no
// result to give and must simply return on null.
TEST(FormatPairs, UnknownFormatsAndNullRecords) {
    CPostProcess pp;
    __tag_MBITMAP b = BitmapOf(0x12345678u);
    __tag_KETH_OFFSCREEN d{};
    EXPECT_EQ(pp.BuildKETHOFFSCREEN(&b, d), 3);
    EXPECT_EQ(d.width, 7) << "size and pitches come before the format test";
    EXPECT_EQ(d.pitch[1], 12);
    EXPECT_EQ(d.format, 0u);
    EXPECT_EQ(d.plane[0], nullptr);
    EXPECT_EQ(pp.BuildKETHOFFSCREEN(nullptr, d), 2);
    d.format = 0x701;
    __tag_MBITMAP out{};
    EXPECT_EQ(pp.BuildMBITMAP(d, &out), 3);
    EXPECT_EQ(out.format, 0u);
    EXPECT_EQ(out.plane[0], nullptr);
    EXPECT_EQ(pp.BuildMBITMAP(d, nullptr), 2);
    BuildBmpFromKETHOFFSCREEN(d, nullptr);  // ignored
}

// pitch is in bytes per row, and bytes is the size of the whole block with all its planes.
struct AllocCase {
    uint32_t format;
    int w, h;
    int32_t pitch[3];
    size_t bytes;
};

// Block bytes are R x pitch0 + (R / d) x (pitch1 + pitch2), chroma rows rounded up.
const AllocCase kMyAlloc[] = {
    {0x50000811u, 101, 101, {101, 51, 51}, 101 * 101 + 2 * 51 * 51},  // 15,403
    {0x50000811u, 100, 100, {100, 50, 50}, 100 * 100 + 2 * 50 * 50},
    {0x15000454u, 400, 400, {800, 0, 0}, 320000},
    {0x16001777u, 3, 2, {9, 0, 0}, 18},
    {0x37001777u, 5, 3, {20, 0, 0}, 60},
    {0x50000010u, 6, 2, {12, 0, 0}, 24},
    {0x50000800u, 5, 3, {5, 5, 5}, 45},
    {0x50000801u, 5, 3, {5, 5, 5}, 15 + 2 * 2 * 5},
    {0x50000810u, 5, 3, {5, 3, 3}, 15 + 2 * 3 * 3},
    {0x70000002u, 5, 3, {5, 6, 6}, 15 + 2 * 2 * 6},
};

// Pitches go up to a multiple of 4, and so do the rows of formats from 0x5 up. 101 x 101 in
// 0x50000811 becomes 104 x 104 luma plus two 52 x 52 chroma planes: 10816 + 5408 = 16224. Packed
// RGB keeps its height: 3 x 3 at 2 bytes a pixel is 8 x 3 = 24.
const AllocCase kRoundedAlloc[] = {
    {0x50000811u, 101, 101, {104, 52, 52}, 16224},
    {0x15000454u, 3, 3, {8, 0, 0}, 24},
    {0x16000777u, 5, 3, {16, 0, 0}, 48},
    {0x50001000u, 5, 3, {16, 0, 0}, 64},
    {0x50000010u, 3, 1, {8, 0, 0}, 32},
    {0x50000801u, 5, 5, {8, 8, 8}, 64 + 2 * 4 * 8},
    {0x70001003u, 9, 2, {12, 12, 12}, 48 + 2 * 2 * 12},
};

// lumaRows is the row count the allocator used, which the rounded one may have raised above c.h. A
// failed ASSERT leaves only this helper, so the caller still goes on to free the block.
void CheckLayout(const AllocCase& c, const __tag_MBITMAP& b, size_t lumaRows) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b.pitch[i], c.pitch[i]) << i;
    ASSERT_NE(b.plane[0], nullptr);
    // Every byte of the block is zero and addressable (ASan sees a short block).
    const uint8_t* p = b.plane[0];
    for (size_t i = 0; i < c.bytes; ++i) ASSERT_EQ(p[i], 0) << i;
    const size_t chroma = lumaRows * size_t(c.pitch[0]);
    // The chroma pointers lie one byte apart in shared rows, yet the expected block size counts
    // both pitches: 5 x 3 in 0x70000002 is 15 + 2 x (6 + 6) = 39 bytes.
    if (c.format == 0x70000002u || c.format == 0x70001002u) {
        EXPECT_EQ(b.plane[2], p + chroma);
        EXPECT_EQ(b.plane[1], b.plane[2] + 1);
    } else if (c.format == 0x70000003u || c.format == 0x70001003u) {
        EXPECT_EQ(b.plane[1], p + chroma);
        EXPECT_EQ(b.plane[2], b.plane[1] + 1);
    } else if (c.pitch[1]) {
        EXPECT_EQ(b.plane[1], p + chroma);
        // Works the chroma rows back from the block size. Unpadded 101 x 101 has 15403 - 10201 =
        // 5202 chroma bytes, over 51 + 51 gives 51 rows, so plane 2 starts 2601 bytes after plane
        // 1.
        const size_t rows = (c.bytes - chroma) / size_t(c.pitch[1] + c.pitch[2]);
        EXPECT_EQ(b.plane[2], b.plane[1] + rows * size_t(c.pitch[1]));
    } else {
        // A zero chroma pitch marks a single-plane format, including 0x50000010.
        EXPECT_EQ(b.plane[1], nullptr);
        EXPECT_EQ(b.plane[2], nullptr);
    }
}

TEST(BitmapAlloc, UnpaddedLayouts) {
    for (const AllocCase& c : kMyAlloc) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format << std::dec << " " << c.w << "x" << c.h);
        __tag_MBITMAP b{};
        b.format = c.format;
        b.width = c.w;
        b.height = c.h;
        ASSERT_EQ(MyBitmapAlloc(b), 0);
        CheckLayout(c, b, size_t(c.h));
        EXPECT_EQ(MyBitmapFree(b), 0);
        EXPECT_EQ(b.plane[0], nullptr);
        EXPECT_EQ(b.width, c.w) << "other fields stay";
    }
}

TEST(BitmapAlloc, WordRoundedLayouts) {
    for (const AllocCase& c : kRoundedAlloc) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format << std::dec << " " << c.w << "x" << c.h);
        CPostProcess pp;
        __tag_MBITMAP b{};
        b.format = c.format;
        b.width = c.w;
        b.height = c.h;
        ASSERT_EQ(pp.MBitmapAlloc(b), 0);
        // The top hex digit separates packed RGB (1 to 3 in these tables) from the rest (5 and 7).
        // Only the latter have their height rounded, for example 5 rows to 8.
        const bool rgb = (c.format >> 28) < 5;
        CheckLayout(c, b, rgb ? size_t(c.h) : size_t((c.h + 3) & ~3));
        EXPECT_EQ(pp.MBitmapFree(b), 0);
        EXPECT_EQ(b.plane[0], nullptr);
    }
}

// An unlisted format gives 3 and an unusable size gives 2. The huge sizes would wrap in 32-bit
// arithmetic; 40000 x 40000 at 4 bytes has ordinary sides, but its 6.4 billion bytes pass the
// limit.
TEST(BitmapAlloc, RefusedFormatsAndSizes) {
    CPostProcess pp;
    const struct {
        uint32_t format;
        int w, h;
        int32_t mine, rounded;
    } cases[] = {
        {0x12345678u, 10, 10, 3, 3},
        {0x50001811u, 10, 10, 3, 0},  // only the rounded table lists it
        {0x50000811u, 0, 10, 2, 2},
        {0x50000811u, 10, -1, 2, 2},
        {0x37001777u, 0x7FFFFFFF, 0x7FFFFFFF, 2, 2},
        {0x70000002u, 0x7FFFFFFF, 16, 2, 2},
        {0x50000811u, 0x7FFFFFFF, 0x7FFFFFFF, 2, 2},
        {0x37001777u, 40000, 40000, 2, 2},  // beyond 2 GiB
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format << std::dec << " " << c.w << "x" << c.h);
        __tag_MBITMAP a{}, r{};
        a.format = r.format = c.format;
        a.width = r.width = c.w;
        a.height = r.height = c.h;
        EXPECT_EQ(MyBitmapAlloc(a), c.mine);
        EXPECT_EQ(pp.MBitmapAlloc(r), c.rounded);
        if (c.mine) {
            EXPECT_EQ(a.plane[0], nullptr);
        }
        // Refused records are freed too, so both functions must accept a record without a block.
        // The row that only the rounded allocator takes has a real block to release here.
        MyBitmapFree(a);
        pp.MBitmapFree(r);
    }
}

// The expectation is read from g_dwSpaceID itself, so a format added to that list needs no change
// here, while any other format of kPairs must be refused with 3.
TEST(PostProcess, ConvertsExactlyTheListedFormats) {
    CPostProcess pp;
    for (uint32_t f : g_dwSpaceID) EXPECT_EQ(pp.checkFormat(f), 0) << std::hex << f;
    for (const PairCase& c : kPairs) {
        bool listed = false;
        for (uint32_t f : g_dwSpaceID) listed = listed || f == c.newColor;
        EXPECT_EQ(pp.checkFormat(c.newColor), listed ? 0 : 3) << std::hex << c.newColor;
    }
    // 0x50000a11 is translated but not converted.
    Bitmap src(0x50000811u, 16, 16), dst(0x37001777u, 8, 8);
    __tag_KETH_OFFSCREEN d{};
    ASSERT_EQ(pp.BuildKETHOFFSCREEN(&src.b, d), 0);
    // Only the code is swapped; size and planes still come from src, which keeps owning them.
    // Since BuildMBITMAP accepts 0x605, the 3 from DoPostProcess is a refusal to convert, not a
    // failed translation.
    d.format = 0x605;
    __tag_MBITMAP translated{};
    EXPECT_EQ(pp.BuildMBITMAP(d, &translated), 0);
    EXPECT_EQ(translated.format, 0x50000a11u);
    EXPECT_EQ(pp.DoPostProcess(&d, &dst.b), 3);
    d.format = 0x701;
    EXPECT_EQ(pp.DoPostProcess(&d, &dst.b), 3) << "a code without a row";
}

// Frames hold full-range JPEG samples: a grey stays the same grey on the display.
TEST(PostProcess, PlanarSourceIsFullRange) {
    // 15 and 239 tell the ranges apart: read as 16 to 235 video levels they would stretch to 0 and
    // 255, far outside the tolerance of 1. 0 and 255 alone would pass either way.
    const uint8_t greys[] = {0, 15, 63, 128, 239, 255};
    for (uint8_t g : greys) {
        Bitmap src(0x50000811u, 33, 17);
        // MyBitmapAlloc adds no padding, so one memset fills a plane: 33 x 17 luma, and 17 x 9
        // chroma after rounding up. Chroma 128 is neutral, so the three colour channels should all
        // equal the luma.
        std::memset(src.b.plane[0], g, size_t(33 * 17));
        std::memset(src.b.plane[1], 128, size_t(17 * 9));
        std::memset(src.b.plane[2], 128, size_t(17 * 9));
        Bitmap dst(0x37001777u, 20, 10);
        CPostProcess pp;
        ASSERT_EQ(pp.DoPostProcess(&src.b, &dst.b), 0);
        for (int i = 0; i < 20 * 10; ++i) {
            // Stepping 4 bytes per pixel across the whole picture relies on the unpadded pitch of
            // 20 x 4 = 80.
            const uint8_t* px = dst.b.plane[0] + 4 * i;
            for (int k = 0; k < 3; ++k) ASSERT_NEAR(px[k], g, 1) << int(g) << " pixel " << i;
            ASSERT_EQ(px[3], 255) << "alpha";
        }
        // The EXIF thumbnail's conversion reads the same range.
        Bitmap thumb(0x37000777u, 8, 6);
        // This goes through the descriptor overload. Both descriptors only point into src and
        // thumb, which must outlive the call.
        __tag_KETH_OFFSCREEN sd{}, td{};
        ASSERT_EQ(pp.BuildKETHOFFSCREEN(&src.b, sd), 0);
        ASSERT_EQ(pp.BuildKETHOFFSCREEN(&thumb.b, td), 0);
        ASSERT_EQ(pp.DoPostProcess(&sd, &td), 0);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(thumb.b.plane[0][k], g, 1);
    }
}

// Odd frame sizes convert without reading past the chroma (ASan watches the blocks).
TEST(PostProcess, OddSizesToThumbnailFormats) {
    const int sizes[][2] = {{101, 101}, {1001, 751}, {3, 5}};
    for (const auto& s : sizes) {
        tz_scene::Scene scene(s[0], s[1], 7);
        Bitmap src(scene.picture);
        ASSERT_NE(src.b.plane[0], nullptr);
        for (uint32_t f : {0x15000454u, 0x37001777u, 0x70000002u}) {
            // About half the source size, and never zero: 3 x 5 becomes 2 x 3. Only the result
            // code is checked, not the pixels.
            Bitmap dst(f, s[0] / 2 + 1, s[1] / 2 + 1);
            CPostProcess pp;
            EXPECT_EQ(pp.DoPostProcess(&src.b, &dst.b), 0) << s[0] << "x" << s[1] << " " << std::hex << f;
        }
    }
}

TEST(DebugDumps, AppendAndRewrite) {
    const std::string dir = tz_test::TempDir() + "/instance_dumps";
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/dump.bin";
    // DumpData appends, so a file left by an earlier run would add its bytes to the comparison
    // below.
    std::remove(path.c_str());
    uint8_t a[3] = {1, 2, 3}, b[2] = {9, 8};
    DumpData(&path[0], a, 3);
    DumpData(&path[0], b, 2);
    EXPECT_EQ(tz_test::ReadFile(path), (tz_instance_test::Bytes{1, 2, 3, 9, 8}));
    // Unlike DumpData this replaces the content: the five bytes above become two.
    EXPECT_EQ(saveDataToDebug(path.c_str(), b, 2), 0);
    EXPECT_EQ(tz_test::ReadFile(path), (tz_instance_test::Bytes{9, 8}));
    std::string missing = dir + "/no/such/dir/file";
    DumpData(&missing[0], a, 3);  // does nothing
    // Capturing has to start before the call, because the failure message goes to standard output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(saveDataToDebug(missing.c_str(), a, 3), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("failed to open"), std::string::npos);
    struct stat st;
    // Neither function may create the missing folders or the file.
    EXPECT_NE(stat(missing.c_str(), &st), 0);
}

}  // namespace
