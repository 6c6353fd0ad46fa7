// Conversion loops: the faster portable forms beside their general twins, and the sample
// choices, chroma rules, dither carries and channel handling the loops are defined by.

#include <gtest/gtest.h>

#include "cc_test_util.h"

namespace {

using namespace cc_test;

int32_t ConvertWith(const MPPLoopCompilers& compilers, Picture& dst, const Picture& src, const MPPParams& p,
                    const __tag_rect* rect = nullptr, MPPBuildReport* rep = nullptr) {
    const MPPImageDesc d = Desc(dst), s = Desc(src);
    MPPHandle* h = nullptr;
    int32_t r = MPPCreateWith(&d, &s, &p, compilers, &h, rep);
    if (r) return r;
    r = MPProcess(h, dst.plane, rect, dst.pitch, src.plane, src.pitch);
    MPPDestroy(h);
    return r;
}

struct TwinCase {
    const char* name;
    uint32_t dfmt;
    int32_t dw, dh;
    uint32_t sfmt;
    int32_t sw, sh;
    uint32_t resize, orientation, block, dither;
    int32_t brightness, contrast, saturation;
};

// Each case runs once with the faster forms and once with the general loops only.
TEST(Loops, FastFormsMatchTheirTwins) {
    const TwinCase cases[] = {
        {"2x2 i420 to rgba", kRGBA, 64, 48, kI420, 64, 48, 1, 0, 3, 0, 0, 0, 0},
        {"2x2 i420 to rgba mirrored", kRGBA, 64, 48, kI420, 64, 48, 1, 6, 3, 0, 0, 0, 0},
        {"2x2 i420 to rgba turned", kRGBA, 48, 64, kI420, 64, 48, 1, 3, 3, 0, 0, 0, 0},
        {"2x2 i420 to 565 dithered", kRGB565, 64, 48, kI420, 64, 48, 1, 0, 3, 1, 0, 0, 0},
        {"2x2 i420 to 565, adjusted", kRGB565, 64, 48, kI420, 64, 48, 1, 5, 3, 1, 40, 90, 100},
        {"2x2 i420 to bgr24", kBGR24, 64, 48, kI420, 64, 48, 1, 0, 3, 0, 0, 0, 0},
        {"2x2 extreme adjustments", kRGBA, 64, 48, kI420, 64, 48, 1, 0, 3, 0, 128, 128, 128},
        {"pixels i420 to rgba", kRGBA, 62, 46, kI420, 62, 46, 1, 0, 1, 0, 0, 0, 0},
        {"pixels i420 to rgba scaled, turned", kRGBA, 40, 70, kI420, 64, 48, 1, 5, 1, 0, 0, 0, 0},
        {"pixels i422 to 565 scaled", kRGB565, 30, 20, 0x50000810u, 64, 48, 1, 2, 1, 0, -20, 0, -50},
        {"pixels extreme adjustments", kRGB565, 64, 48, kI420, 64, 48, 1, 0, 1, 0, -128, 128, 128},
        {"blocks filtered downscale", kI420, 40, 30, kI420, 64, 48, 2, 0, 2, 0, 0, 0, 0},
        {"blocks filtered to nv21", kNV21, 40, 30, kI420, 66, 50, 2, 0, 2, 0, 0, 0, 0},
        {"blocks filtered, adjusted", kI420, 40, 30, kI420Full, 64, 48, 2, 4, 2, 0, 10, 0, 0},
        {"blocks filtered to 444", 0x50000800u, 40, 30, kI420, 64, 48, 2, 0, 2, 0, 0, 0, 0},
        {"blocks filtered from 422", kI420, 40, 30, 0x50000810u, 64, 48, 2, 0, 2, 0, 0, 0, 0},
        {"unit step bgra to i420", kI420, 64, 48, kBGRA, 64, 48, 1, 0, 2, 0, 0, 0, 0},
        {"unit step rgba to full-range i420", kI420Full, 66, 50, kRGBA, 66, 50, 1, 0, 2, 0, 0, 0, 0},
        {"unit step bgra to i420 turned", kI420, 48, 64, kBGRA, 64, 48, 1, 3, 2, 0, 0, 0, 0},
        {"unit step bgra to i420 mirrored", kI420, 64, 48, kBGRA, 64, 48, 1, 6, 2, 0, 0, 0, 0},
        {"unit step bgra to nv21", kNV21, 64, 48, kBGRA, 64, 48, 1, 0, 2, 0, 0, 0, 0},
        {"unit step rgba to 422", 0x50000810u, 64, 48, kRGBA, 64, 48, 1, 0, 2, 0, 0, 0, 0},
        {"unit step bgra to 444", 0x50000800u, 62, 46, kBGRA, 62, 46, 1, 0, 2, 0, 0, 0, 0},
    };
    tz_test::Rng rng(31);
    for (const TwinCase& c : cases) {
        SCOPED_TRACE(c.name);
        Picture src(c.sfmt, c.sw, c.sh, 3);
        src.Fill(rng);
        Picture fast(c.dfmt, c.dw, c.dh, 5), general(c.dfmt, c.dw, c.dh, 5);
        MPPParams p = Params(c.resize, c.orientation, c.block);
        p.dither = c.dither;
        p.brightness = c.brightness, p.contrast = c.contrast, p.saturation = c.saturation;
        ASSERT_EQ(ConvertWith(MPPPortableLoopCompilers(), fast, src, p), 0);
        ASSERT_EQ(ConvertWith(MPPReferenceLoopCompilers(), general, src, p), 0);
        for (int pl = 0; pl < 3; ++pl) EXPECT_EQ(fast.buf[pl], general.buf[pl]) << pl;
    }
    // Unit step from odd and even source columns, placed off the origin: pixels of odd
    // widths, and 2 x 2 blocks of RGB into 4:2:0.
    struct Placement {
        uint32_t sfmt, dfmt, block;
        int32_t w, h, originX, originY;
    };
    for (const Placement& pl : {Placement{kI420, kRGBA, 1, 61, 37, 3, 1}, Placement{kBGRA, kI420, 2, 60, 36, 2, 2}}) {
        for (int32_t crop : {1, 2}) {
            Picture src(pl.sfmt, 66, 40);
            src.Fill(rng);
            Picture fast(pl.dfmt, 70, 44), general(pl.dfmt, 70, 44);
            MPPParams p = Params(1, 0, pl.block);
            p.srcCropX = crop, p.srcCropY = crop, p.dstOriginX = pl.originX, p.dstOriginY = pl.originY;
            const MPPImageDesc d{pl.dfmt, pl.w, pl.h, nullptr}, sd{pl.sfmt, pl.w, pl.h, nullptr};
            for (const MPPLoopCompilers* comp : {&MPPPortableLoopCompilers(), &MPPReferenceLoopCompilers()}) {
                Picture& out = comp == &MPPPortableLoopCompilers() ? fast : general;
                MPPHandle* h = nullptr;
                ASSERT_EQ(MPPCreateWith(&d, &sd, &p, *comp, &h, nullptr), 0);
                ASSERT_EQ(MPProcess(h, out.plane, nullptr, out.pitch, src.plane, src.pitch), 0);
                MPPDestroy(h);
            }
            for (int k = 0; k < 3; ++k) EXPECT_EQ(fast.buf[k], general.buf[k]) << pl.sfmt << " crop " << crop;
        }
    }
}

// 16 x 12 to 12 x 9 in 4 x 4 blocks: columns and rows at floor(k x 4/3), chroma likewise.
TEST(Loops, FourByFourStretchSampleChoice) {
    Picture src(kI420, 16, 12), dst(kI420, 12, 12);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 16; ++x) *src.At(0, x, y) = static_cast<uint8_t>(16 * y + x);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x) *src.At(1, x, y) = *src.At(2, x, y) = static_cast<uint8_t>(16 * y + x);
    // The 12 x 9 picture: the rectangle is made of whole 4 x 4 blocks, 12 x 12 of buffer.
    const MPPImageDesc d{kI420, 12, 9, nullptr}, s = Desc(src);
    MPPParams p = Params(1, 0, 3);
    MPPHandle* h = nullptr;
    MPPBuildReport rep[3];
    ASSERT_EQ(MPPCreateWith(&d, &s, &p, MPPActiveLoopCompilers(), &h, rep), 0);
    EXPECT_EQ(rep[0].converter, kConvAnyToYUV4x4Stretch);
    EXPECT_EQ(rep[0].stepX, 87381u);
    const __tag_rect r{0, 0, 12, 8};
    ASSERT_EQ(MPProcess(h, dst.plane, &r, dst.pitch, src.plane, src.pitch), 0);
    const __tag_rect partial{0, 0, 12, 9};
    EXPECT_EQ(MPProcess(h, dst.plane, &partial, dst.pitch, src.plane, src.pitch), 2);  // not whole blocks
    MPPDestroy(h);
    const int cols[12] = {0, 1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14};
    const int rows[8] = {0, 1, 2, 3, 5, 6, 7, 9};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) ASSERT_EQ(*dst.At(0, x, y), 16 * rows[y] + cols[x]) << x << "," << y;
    const int ccols[6] = {0, 1, 2, 3, 5, 6};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(*dst.At(1, x, 0), ccols[x]);
}

// Exact 2x enlargement to RGB565: every source pixel becomes a 2 x 2 square.
TEST(Loops, DoubledEnlargement) {
    tz_test::Rng rng(32);
    Picture src(kI420, 64, 48), dst(kRGB565, 128, 96);
    src.Fill(rng);
    MPPBuildReport rep[3];
    ASSERT_EQ(ConvertWith(MPPActiveLoopCompilers(), dst, src, Params(1, 0, 3), nullptr, rep), 0);
    EXPECT_EQ(rep[0].converter, kConvAnyToAny2x2);
    EXPECT_EQ(rep[0].halfStep, 1u);
    const RefYuvToRgb ref(false, true);
    for (int32_t y = 0; y < 96; ++y) {
        for (int32_t x = 0; x < 128; ++x) {
            uint32_t c[3];
            ref.Rgb(*src.At(0, x / 2, y / 2), *src.At(1, x / 4, y / 4), *src.At(2, x / 4, y / 4), c);
            ASSERT_EQ(dst.Pixel16(x, y), c[0] << 11 | c[1] << 5 | c[2]) << x << "," << y;
        }
    }
}

// The general loop: filtered means, chroma of the last pixel written, edge clamps.
TEST(Loops, GeneralLoopSamples) {
    Picture src(kI420, 200, 160), one(kI420, 100, 80), two(kI420, 100, 80);
    for (int32_t y = 0; y < 160; ++y)
        for (int32_t x = 0; x < 200; ++x) *src.At(0, x, y) = static_cast<uint8_t>((y & 1) * 10 + (x & 1) + 10);
    for (int32_t y = 0; y < 80; ++y)
        for (int32_t x = 0; x < 100; ++x) *src.At(1, x, y) = static_cast<uint8_t>(x + y), *src.At(2, x, y) = 7;
    ASSERT_EQ(Convert(one, src, Params(1, 0, 1)), 0);
    ASSERT_EQ(Convert(two, src, Params(1, 0, 2)), 0);
    EXPECT_EQ(*one.At(0, 3, 3), 10);
    EXPECT_EQ(*one.At(1, 0, 0), *src.At(1, 1, 1));  // the pixel (1, 1) writes it last
    EXPECT_EQ(*two.At(1, 0, 0), *src.At(1, 0, 0));  // the block's first slot
    ASSERT_EQ(Convert(one, src, Params(2, 0, 1)), 0);
    EXPECT_EQ(*one.At(0, 5, 5), 15);  // 10, 11, 20, 21 with both fractions one half

    // Enlarging with filtering clamps at the source rectangle's edges.
    Picture small(kI420, 100, 80), big(kI420, 200, 160);
    tz_test::Rng rng(33);
    small.Fill(rng);
    ASSERT_EQ(Convert(big, small, Params(2, 0, 1)), 0);
    EXPECT_EQ(*big.At(0, 0, 0), *small.At(0, 0, 0));
    const int32_t a = *small.At(0, 99, 79);
    EXPECT_EQ(*big.At(0, 199, 159), a);
}

// Dither carries of the block loops start again at every row of blocks; a flat field
// gives the same pattern in every block row.
TEST(Loops, DitherCarriesPerBlockRow) {
    Picture src(kI420, 32, 8), dst(kRGB565, 32, 8);
    for (auto& b : src.buf[0]) b = 100;
    for (auto& b : src.buf[1]) b = 120;
    for (auto& b : src.buf[2]) b = 140;
    MPPParams p = Params(1, 0, 3);
    p.dither = 1;
    p.brightness = 1;  // a compiled loop instead of the fixed converter
    MPPBuildReport rep[3];
    ASSERT_EQ(ConvertWith(MPPActiveLoopCompilers(), dst, src, p, nullptr, rep), 0);
    EXPECT_EQ(rep[0].converter, kConvAnyToAny2x2);
    for (int32_t y = 2; y < 8; ++y)
        for (int32_t x = 0; x < 32; ++x) ASSERT_EQ(dst.Pixel16(x, y), dst.Pixel16(x, y % 2)) << x << "," << y;
    bool varies = false;
    for (int32_t x = 1; x < 32; ++x) varies |= dst.Pixel16(x, 0) != dst.Pixel16(0, 0);
    EXPECT_TRUE(varies);
}

// Unit step: every source pixel of an 8 x 4 4:2:0 picture lands where the orientation
// puts it, chroma included (mirrors and quarter turns of the unit-step loop).
TEST(Loops, UnitStepPlacementAllOrientations) {
    Picture src(kI420, 8, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) *src.At(0, x, y) = static_cast<uint8_t>(8 * y + x);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x) *src.At(1, x, y) = static_cast<uint8_t>(100 + 4 * y + x), *src.At(2, x, y) = 0;
    for (uint32_t o = 0; o < 8; ++o) {
        const bool t = o & 1;
        Picture dst(kI420, t ? 4 : 8, t ? 8 : 4);
        ASSERT_EQ(Convert(dst, src, Params(1, o, 2)), 0);
        for (int32_t v = 0; v < 4; ++v) {
            for (int32_t u = 0; u < 8; ++u) {
                int32_t a = t ? v : u, b = t ? u : v;
                if (o & 2) a = dst.w - 1 - a;
                if (o & 4) b = dst.h - 1 - b;
                ASSERT_EQ(*dst.At(0, a, b), 8 * v + u) << o;
                ASSERT_EQ(*dst.At(1, a / 2, b / 2), 100 + 4 * (v / 2) + u / 2) << o;
            }
        }
    }
}

// Channels: 5-bit fields widen with zero low bits, 8-bit values narrow by truncation; a
// 4-bit palette reads its high nibble first; 32-bit outputs carry alpha or the source's
// fourth byte.
TEST(Loops, ChannelsAndPalettes) {
    Picture src565(kRGB565, 4, 2), out(kRGBA, 4, 2);
    for (size_t i = 0; i < src565.buf[0].size(); i += 2) src565.buf[0][i] = 0x1F, src565.buf[0][i + 1] = 0xF8;  // red and blue full
    MPPParams p = Params(1, 0, 1);
    p.alpha = 0x40;
    ASSERT_EQ(Convert(out, src565, p), 0);
    EXPECT_EQ(out.Pixel32(0, 0), 0x40F800F8u);
    Picture rgba(kRGBA, 4, 2), back(kRGB565, 4, 2), bgra(kBGRA, 4, 2);
    for (auto& b : rgba.buf[0]) b = 0xFF;
    rgba.buf[0][3] = 0x12;
    ASSERT_EQ(Convert(back, rgba, Params(1, 0, 1)), 0);
    EXPECT_EQ(back.Pixel16(0, 0), 0xFFFF);
    ASSERT_EQ(Convert(bgra, rgba, Params(1, 0, 1)), 0);
    EXPECT_EQ(bgra.Pixel32(0, 0) >> 24, 0x12u);  // the fourth byte travels

    const uint32_t palette[16] = {0x000000, 0x112233, 0x445566, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x778899};
    Picture pal(0x43000000u, 4, 1), rgb(kRGBA, 4, 1);
    pal.Alloc(0, 2, 1);
    pal.buf[0][0] = 0x1F;  // pixels 0 and 1
    pal.buf[0][1] = 0x20;  // pixels 2 and 3
    const MPPImageDesc d = Desc(rgb), s{0x43000000u, 4, 1, palette};
    MPPHandle* h = nullptr;
    ASSERT_EQ(MPPCreate(&d, &s, &p, &h), 0);
    ASSERT_EQ(MPProcess(h, rgb.plane, nullptr, rgb.pitch, pal.plane, pal.pitch), 0);
    MPPDestroy(h);
    EXPECT_EQ(rgb.Pixel32(0, 0), 0x40332211u);
    EXPECT_EQ(rgb.Pixel32(1, 0), 0x40998877u);
    EXPECT_EQ(rgb.Pixel32(2, 0), 0x40665544u);
    EXPECT_EQ(rgb.Pixel32(3, 0), 0x40000000u);
}

// The second packed 4:2:2 series reads the luma of column 2k from byte 4k + 2.
TEST(Loops, SecondPackedSeries) {
    Picture src(0x50000310u, 4, 2), dst(kI420, 4, 2);
    src.Alloc(0, 8, 2);
    for (int32_t y = 0; y < 2; ++y) {
        uint8_t* row = src.plane[0] + y * 8;
        const uint8_t bytes[8] = {10, 50, 11, 60, 12, 51, 13, 61};
        std::memcpy(row, bytes, 8);
    }
    for (uint32_t block : {1u, 2u}) {
        ASSERT_EQ(Convert(dst, src, Params(1, 0, block)), 0);
        EXPECT_EQ(*dst.At(0, 0, 0), 11) << block;
        EXPECT_EQ(*dst.At(0, 1, 0), 10) << block;
        EXPECT_EQ(*dst.At(0, 2, 1), 13) << block;
        EXPECT_EQ(*dst.At(1, 0, 0), 60) << block;  // U at byte 3 of the group
        EXPECT_EQ(*dst.At(2, 0, 0), 50) << block;
    }
}

// Extreme adjustments saturate instead of reading beyond the clamp tables.
TEST(Loops, ExtremeAdjustmentsSaturate) {
    Picture src(kI420, 16, 16), dst(kRGBA, 16, 16);
    MPPParams p = Params(1, 0, 1);
    p.contrast = 128, p.saturation = 128;
    for (uint8_t y : {0, 255}) {
        for (auto& b : src.buf[0]) b = y;
        for (auto& b : src.buf[1]) b = y;
        for (auto& b : src.buf[2]) b = y;
        ASSERT_EQ(Convert(dst, src, p), 0);
        const uint32_t px = dst.Pixel32(0, 0);
        for (int ch = 0; ch < 3; ++ch) {
            const uint32_t v = (px >> (8 * ch)) & 0xFF;
            EXPECT_TRUE(v == 0 || v == 255) << int(y) << " " << ch << " " << v;
        }
    }
}

}  // namespace
