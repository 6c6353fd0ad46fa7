// Pixel-format decoding, plane layouts, colour arithmetic, rectangles and the version.

#include <gtest/gtest.h>

#include <cstring>

#include "colorconv/pp_colour.h"
#include "colorconv/pp_internal.h"

namespace {

// One identifier with the results expected from the three steps of decoding, normalising and plane
// layout. sb0 is the byte step between luma samples and sb1 the step for both chroma components;
// the offsets are byte positions within a packed group.
struct FormatCase {
    uint32_t id;
    int32_t result;
    uint32_t code;
    uint32_t word4;  // bits or colorimetry
    int32_t sb0, sb1;
    uint32_t planes, hSub, vSub, offY, offU, offV, packed, planar;
};

// Bits 12 and 13 of the planar identifiers go to word4 and not to the code: bit 12 turns its low
// half from 1 to 2, and bit 13 does the same for the high half. So 0x70003003 gives the code
// 0x70000003 and 0x20002. In the packed row 0x50000210 the bytes run Y V Y U, hence a luma step of
// 2, a chroma step of 4 and offsets 0, 3 and 1. For RGB rows word4 is the bits per pixel, and a
// 1-bit format still reports one byte.
const FormatCase kFormats[] = {
    {0x50000811u, 0, 1025, 0x10001, 1, 1, 3, 2, 2, 0, 0, 0, 0, 1},
    {0x50001811u, 0, 1025, 0x10002, 1, 1, 3, 2, 2, 0, 0, 0, 0, 1},
    {0x50002811u, 0, 1025, 0x20001, 1, 1, 3, 2, 2, 0, 0, 0, 0, 1},
    {0x50003a11u, 0, 769, 0x20002, 1, 1, 3, 2, 2, 0, 0, 0, 0, 1},
    {0x50000810u, 0, 1027, 0x10001, 1, 1, 3, 2, 1, 0, 0, 0, 0, 1},
    {0x50000800u, 0, 1028, 0x10001, 1, 1, 3, 1, 1, 0, 0, 0, 0, 1},
    {0x50000830u, 0, 1024, 0x10001, 1, 1, 3, 4, 1, 0, 0, 0, 0, 1},  // general planar 4 x 1
    {0x50000a30u, 0, 768, 0x10001, 1, 1, 3, 4, 1, 0, 0, 0, 0, 1},
    {0x50000210u, 0, 512, 0x10001, 2, 4, 1, 2, 1, 0, 3, 1, 1, 0},
    {0x50000410u, 0, 514, 0x10001, 2, 4, 1, 2, 1, 1, 0, 2, 1, 0},
    {0x50000310u, 0, 528, 0x10001, 2, 4, 1, 2, 1, 0, 3, 1, 1, 0},
    {0x50000600u, 0, 579, 0x10001, 3, 3, 1, 1, 1, 2, 1, 0, 1, 0},
    {0x64000000u, 0, 640, 0x10001, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1},
    {0x64001000u, 0, 640, 0x10002, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1},
    {0x70000002u, 0, 0x70000002u, 0x10001, 1, 2, 3, 2, 2, 0, 0, 0, 0, 1},
    {0x70003003u, 0, 0x70000003u, 0x20002, 1, 2, 3, 2, 2, 0, 0, 0, 0, 1},
    {0x70000008u, 0, 0x70000008u, 0x10001, 2, 4, 1, 2, 1, 0, 2, 3, 1, 0},
    {0x15000454u, 0, 256, 16, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0},
    {0x16000777u, 0, 256, 24, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0},
    {0x17001777u, 0, 256, 32, 4, 4, 1, 1, 1, 0, 0, 0, 0, 0},
    {0x44000000u, 0, 256, 8, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
    {0x41000000u, 0, 256, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
};

// Some of these differ from an accepted identifier in one field only: 0x15000777 asks for three
// 8-bit channels under the prefix that goes with 16 bits per pixel.
const uint32_t kRefused[] = {0x50000930u, 0x42000000u, 0x65000000u, 0x18000777u, 0x70000006u,
                             0x80000000u, 15u, 36u, 43u, 0x15000777u};

TEST(Format, DecodeTable) {
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        MPPImageDesc d{c.id, 10, 20, nullptr};
        MPPDecodedFormat f;
        // An ASSERT, because the fields read below mean nothing if decoding failed.
        ASSERT_EQ(MPPDecodeColorSpace(&f, &d), c.result);
        if (c.result) continue;
        EXPECT_EQ(f.width, 10);
        EXPECT_EQ(f.height, 20);
        EXPECT_EQ(f.code, c.code);
        EXPECT_EQ(f.word4, c.word4);
        MPPFormatInfo info{};
        MPPPlaneLayout layout{};
        // Normalising has to come before the layout call, which takes the filled info as input.
        MPPNormalizeFormat(&f, &info);
        ASSERT_EQ(MPPSetPlaneLayout(&f, &info, &layout), 0);
        EXPECT_EQ(info.sampleBytes[0], c.sb0);
        EXPECT_EQ(info.sampleBytes[1], c.sb1);
        EXPECT_EQ(info.sampleBytes[2], c.sb1);
        EXPECT_EQ(info.planeCount, c.planes);
        EXPECT_EQ(layout.hSub[0], 1u);
        EXPECT_EQ(layout.vSub[0], 1u);
        // The horizontal factor is read from one chroma plane and the vertical factor from the
        // other, so both planes are touched.
        EXPECT_EQ(layout.hSub[1], c.hSub);
        EXPECT_EQ(layout.vSub[2], c.vSub);
        EXPECT_EQ(info.offsetY, c.offY);
        EXPECT_EQ(info.offsetU, c.offU);
        EXPECT_EQ(info.offsetV, c.offV);
        EXPECT_EQ(info.packed, c.packed);
        EXPECT_EQ(info.planar, c.planar);
    }
    for (uint32_t id : kRefused) {
        MPPImageDesc d{id, 10, 20, nullptr};
        MPPDecodedFormat f;
        EXPECT_EQ(MPPDecodeColorSpace(&f, &d), 3) << std::hex << id;
    }
    // Null pointers have a result of their own, 2, distinct from the 3 given for an unsupported
    // identifier.
    EXPECT_EQ(MPPDecodeColorSpace(nullptr, nullptr), 2);
}

struct MaskCase {
    uint32_t id;
    uint32_t blue, green, red;
};

TEST(Format, RgbMasks) {
    // Each of the last three hex digits is a channel width less one: 454 gives 5, 6 and 5 bits,
    // and 555 gives 6 each. Blue sits lowest unless bit 12 is set, which exchanges blue and red.
    // With alpha in the lowest byte, as in 0x37000777, the channels all move up by 8 bits.
    const MaskCase cases[] = {
        {0x15000454u, 0x1F, 0x7E0, 0xF800},       {0x15001454u, 0xF800, 0x7E0, 0x1F},
        {0x16000777u, 0xFF, 0xFF00, 0xFF0000},    {0x17001777u, 0xFF0000, 0xFF00, 0xFF},
        {0x37000777u, 0xFF00, 0xFF0000, 0xFF000000u},  // alpha bits lowest
        {0x15000444u, 0x1F, 0x3E0, 0x7C00},       {0x16000555u, 0x3F, 0xFC0, 0x3F000},
    };
    for (const MaskCase& c : cases) {
        MPPImageDesc d{c.id, 1, 1, nullptr};
        MPPDecodedFormat f;
        ASSERT_EQ(MPPDecodeColorSpace(&f, &d), 0);
        EXPECT_EQ(f.word5to7[0], c.blue) << std::hex << c.id;
        EXPECT_EQ(f.word5to7[1], c.green) << std::hex << c.id;
        EXPECT_EQ(f.word5to7[2], c.red) << std::hex << c.id;
    }
    // 0x7E0 covers bits 5 to 10, so its size is 6 and its position 5. An empty mask gives 0 for
    // both, so the position alone can't tell it from a mask that starts at bit 0.
    EXPECT_EQ(MGetMaskSize(0x7E0), 6u);
    EXPECT_EQ(MGetMaskPos(0x7E0), 5u);
    EXPECT_EQ(MGetMaskPos(0xF800), 11u);
    EXPECT_EQ(MGetMaskSize(0), 0u);
    EXPECT_EQ(MGetMaskPos(0), 0u);
}

TEST(Colour, Q8MulAndAdjustments) {
    using namespace tz_cc;
    EXPECT_EQ(Q8Mul(256, 65536), 65536);
    EXPECT_EQ(Q8Mul(3, 128), 2);     // (384 + 128) / 256
    EXPECT_EQ(Q8Mul(-3, 128), -2);   // sign after rounding the magnitude
    EXPECT_EQ(Q8Mul(3, -43), -1);    // (129 + 128) / 256 = 1
    const Adjust neutral = MakeAdjust(0, 0, 0);
    // Zero adjustments must return the input bit for bit, whatever coefficient or level is passed.
    EXPECT_EQ(ApplyContrast(neutral, 76608, true), 76608);
    EXPECT_EQ(ApplyBrightness(neutral, 123456, 74901), 123456);
    const Adjust flat = MakeAdjust(0, -128, 0);
    // The contrast setting is halved, and the lowest setting scales every coefficient to 0.
    EXPECT_EQ(flat.c, -64);
    EXPECT_EQ(ApplyContrast(flat, 76608, false), 0);
    // -3 shifted right by one rounds down to -2; a division by 2 would give -1.
    EXPECT_EQ(MakeAdjust(0, -3, 0).c, -2);  // arithmetic shift
    const Adjust strong = MakeAdjust(0, 128, 0);
    // The scale is not symmetric: -128 takes the gain to 0, while 128 takes it to 768, three times
    // the unit of 256. In the next check a level of 144.0 lies 16 above the middle and ends 48
    // above it, at 176.0.
    EXPECT_EQ(strong.gc(), 768);
    // Level pushed away from 128.0 by the contrast: L + (-512/256)(0x800000 - L).
    EXPECT_EQ(ApplyBrightness(strong, 0x900000, 0), 0x900000 + 2 * 0x100000);
}

TEST(Colour, RgbToYuvFormulas) {
    using namespace tz_cc;
    uint32_t u, v;
    EXPECT_EQ(RgbToY(kCw601Full, 255, 255, 255), 255u);
    EXPECT_EQ(RgbToY(kCw601Full, 255, 0, 0), 77u);
    // White comes out as 254 here and as 234 in the BT.601 studio case below, one under the
    // nominal level. The expectations pin the rounding of the integer arithmetic, so a change to
    // more exact coefficients would break them.
    EXPECT_EQ(RgbToY(kCw709Full, 255, 255, 255), 254u);
    EXPECT_EQ(RgbToY(kCw709Full, 0, 255, 0), 182u);
    EXPECT_EQ(RgbToY(kCw601Studio, 0, 0, 0), 16u);
    EXPECT_EQ(RgbToY(kCw601Studio, 255, 255, 255), 234u);
    EXPECT_EQ(RgbToY(kCw709Studio, 255, 255, 255), 235u);
    RgbToUV(kCw601Studio, 0, 0, 255, &u, &v);
    EXPECT_EQ(u, 239u);
    EXPECT_EQ(v, 110u);
    RgbToUV(kCw601Studio, 255, 255, 255, &u, &v);
    EXPECT_EQ(u, 128u);
    EXPECT_EQ(v, 128u);
    RgbToUV(kCw601Full, 255, 0, 0, &u, &v);
    EXPECT_EQ(u, 85u);
    EXPECT_EQ(v, 255u);  // capped at 0xFF00
    uint32_t y;
    // This form rounds differently: 16 + 100 * 219 / 255 is about 101.9 and gives 101, and a
    // neutral grey gets chroma 127, where RgbToUV gives 128 for white. The two can't be swapped
    // without changing the output.
    RgbToYuvQ14(kCw601Studio, 100, 100, 100, &y, &u, &v);
    EXPECT_EQ(y, 101u);
    EXPECT_EQ(u, 127u);
    EXPECT_EQ(v, 127u);
}

TEST(Rect, Operations) {
    MPPRect r{1, 2, 5, 9};
    // Exchanges x and y in both corners: 1, 2, 5, 9 becomes 2, 1, 9, 5.
    MSwapRect(&r);
    EXPECT_EQ(r.x0, 2);
    EXPECT_EQ(r.y1, 5);
    const MPPRect frame{0, 0, 10, 20};
    MPPRect a{1, 2, 4, 6};
    // The edges are subtracted from the frame height and trade places, which keeps y0 below y1: 20
    // - 6 = 14 and 20 - 2 = 18. The left-right flip does the same with the width, 10 - 4 = 6 and
    // 10 - 1 = 9.
    FlipUpDownRect(&frame, &a);
    EXPECT_EQ(a.y0, 14);
    EXPECT_EQ(a.y1, 18);
    MFlipLeftRightRect(&frame, &a);
    EXPECT_EQ(a.x0, 6);
    EXPECT_EQ(a.x1, 9);
    MPPRect b{-5, 3, 50, 30};
    // The rectangle to change comes first here, whereas both flips take the frame first.
    MPPClipRect(&b, &frame);
    EXPECT_EQ(b.x0, 0);
    EXPECT_EQ(b.x1, 10);
    EXPECT_EQ(b.y1, 20);
}

TEST(Version, Info) {
    // Each starting value differs from the expected one, so a number that is not written back is
    // noticed.
    uint32_t major = 0, minor = 9, build = 0;
    char text[12];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(PostProcessGetVersionInfo(&major, &minor, &build, text, 12), 0);
    EXPECT_EQ(major, 1u);
    EXPECT_EQ(minor, 0u);
    EXPECT_EQ(build, 8u);
    EXPECT_STREQ(text, "11022012");
    char small[8];
    std::memset(small, 'x', sizeof small);
    // The text needs nine bytes with its terminator, so a buffer of 8 is left untouched instead of
    // receiving a cut string. The result is still 0, and the caller can't tell from it that no
    // text was written.
    EXPECT_EQ(PostProcessGetVersionInfo(&major, &minor, &build, small, 8), 0);
    EXPECT_EQ(small[0], 'x');
}

}  // namespace
