// The conversions the system runs most, on seeded pictures, checked pixel by pixel
// against the arithmetic the converters are defined by.

#include <gtest/gtest.h>

#include "cc_test_util.h"

namespace {

using namespace cc_test;

// Real conversions run from end to end, and the expected pixels are worked out again from the
// source picture, nearly always for exact equality. The small packers build the expected words
// from separate channels. For dithered RGB565, Rgb565Ref finds the source pixel, Quantise turns a
// level into a field and passes its remainder on, and the two Ref functions visit the pixels in
// the order the carries depend on. For filtered scaling, FilteredPos gives a 16.16 position and
// FilteredLuma samples there. Changing a rounding or an order of visits in these helpers changes
// the expected values.
uint32_t Rgba(const uint32_t c[3], uint32_t a) { return c[0] | c[1] << 8 | c[2] << 16 | a << 24; }
// Takes c as R, G, B and puts blue in the lowest byte: {1, 2, 3} with alpha 255 gives 0xFF010203.
uint32_t Bgra(const uint32_t c[3], uint32_t a) { return c[2] | c[1] << 8 | c[0] << 16 | a << 24; }
// Expects channels already cut to 5, 6 and 5 bits. Nothing is masked, so a wider value would spill
// into the field above.
uint32_t Pack565(const uint32_t c[3]) { return c[0] << 11 | c[1] << 5 | c[2]; }

// 4:2:0 to RGBA and RGB565 at equal size: per pixel Y, with the chroma of its 2 x 2 cell.
TEST(Roads, I420ToDisplay) {
    tz_test::Rng rng(11);
    // With the second argument true the reference returns 5, 6 and 5-bit fields ready for Pack565,
    // otherwise 8-bit channels.
    const RefYuvToRgb ref8(false, false), ref16(false, true);
    for (uint32_t block : {1u, 3u, 256u}) {
        for (int32_t size : {64, 62}) {
            // 62 x 46 is not made of whole 4 x 4 blocks, which mode 3 requires.
            if (block == 3 && size == 62) continue;
            Picture src(kI420, size, size - 16);
            src.Fill(rng);
            Picture rgba(kRGBA, size, size - 16), rgb565(kRGB565, size, size - 16);
            ASSERT_EQ(Convert(rgba, src, Params(1, 0, block)), 0);
            // Filtering is asked for here, but at unit step each sample position falls exactly on
            // a pixel, so the plain result is still expected.
            ASSERT_EQ(Convert(rgb565, src, Params(2, 0, block)), 0);
            for (int32_t y = 0; y < src.h; ++y) {
                for (int32_t x = 0; x < src.w; ++x) {
                    uint32_t c[3];
                    const uint32_t Y = *src.At(0, x, y), U = *src.At(1, x / 2, y / 2), V = *src.At(2, x / 2, y / 2);
                    ref8.Rgb(Y, U, V, c);
                    ASSERT_EQ(rgba.Pixel32(x, y), Rgba(c, 255)) << block << " " << x << "," << y;
                    ref16.Rgb(Y, U, V, c);
                    ASSERT_EQ(rgb565.Pixel16(x, y), Pack565(c)) << block << " " << x << "," << y;
                }
            }
        }
    }
}

// Thumbnails with dither: the fixed converter's carries start at 3, 1, 3 in every call.
TEST(Roads, I420ToRgb565Dithered) {
    Picture src(kI420, 32, 16), out(kRGB565, 32, 16), again(kRGB565, 32, 16);
    MPPParams p = Params(1, 0, 3);
    p.dither = 1;
    for (auto& b : src.buf[1]) b = 128;
    for (auto& b : src.buf[2]) b = 128;
    // Studio black and white with neutral chroma. The starting carries of 3 and 1 are too small to
    // lift black by a step, and white stays at the top of each field by clamping.
    for (uint8_t yv : {16, 235}) {
        for (auto& b : src.buf[0]) b = yv;
        ASSERT_EQ(Convert(out, src, p), 0);
        EXPECT_EQ(out.Pixel16(0, 0), yv == 16 ? 0x0000 : 0xFFFF);
        EXPECT_EQ(out.Pixel16(31, 15), yv == 16 ? 0x0000 : 0xFFFF);
    }
    tz_test::Rng rng(12);
    src.Fill(rng);
    ASSERT_EQ(Convert(out, src, p), 0);
    ASSERT_EQ(Convert(again, src, p), 0);
    EXPECT_EQ(out.buf[0], again.buf[0]);
    // Dithering moves each field by at most one step from the plain conversion.
    const RefYuvToRgb ref16(false, true);
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 32; ++x) {
            uint32_t c[3];
            ref16.Rgb(*src.At(0, x, y), *src.At(1, x / 2, y / 2), *src.At(2, x / 2, y / 2), c);
            const uint32_t got = out.Pixel16(x, y);
            const int32_t fields[3] = {static_cast<int32_t>(got >> 11), static_cast<int32_t>((got >> 5) & 63),
                                       static_cast<int32_t>(got & 31)};
            for (int ch = 0; ch < 3; ++ch) ASSERT_LE(std::abs(fields[ch] - static_cast<int32_t>(c[ch])), 1);
        }
    }
}

// The dithered fixed converters to RGB565 against a pixel-by-pixel transcription of their
// sampling, colour sums and carries: unit and scaled steps, odd and even source columns
// (chroma pairs split across blocks), crops, origins, rectangles starting the carries at
// different places, odd pitches.
struct Rgb565Ref {
    // Crop, origin, steps and spans are read from the engine under test, so the reference follows
    // the geometry the handle settled on. It holds a reference and must not be used after
    // MPPDestroy.
    const MPPEngine& e;
    bool resample;
    // When scaling, the last destination column takes the last source column whatever the step
    // gives. Between the ends the position is 16.16: with crop 1 and 66 columns going to 40,
    // column 10 lies at 1 + 10 x 1.65 = 17.5 and reads column 17.
    int32_t Column(int32_t x) const {
        if (!resample) return e.cropX + x - e.originX;
        if (x < e.dstSpan.x0) return e.srcRect.x0;
        if (x >= e.dstSpan.x1 - 1) return e.srcRect.x1 - 1;
        return static_cast<int32_t>(((int64_t{e.cropX} << 16) + (int64_t{x} - e.originX) * e.stepX) >> 16);
    }
    // Unlike Column, this holds the result only at the upper edge of the source; the last row gets
    // no special treatment.
    int32_t Row(int32_t y) const {
        if (!resample) return e.cropY + y - e.originY;
        const int32_t q = static_cast<int32_t>(((int64_t{e.cropY} << 16) + (int64_t{y} - e.originY) * e.stepY) >> 16);
        return q < e.srcRect.y0 ? e.srcRect.y0 : q;
    }
};

uint32_t Quantise(int32_t level, int32_t* carry, int bits) {
    // Error diffusion along the row. Level 100 with carry 3 in 5 bits sums to 103, giving field 12
    // and carry 7; the next 100 sums to 107, giving 13 and carry 3. The carry is taken before
    // clamping, and for a negative sum the mask still yields a value from 0 to 7.
    const int32_t s = level + *carry;
    *carry = s & ((1 << (8 - bits)) - 1);
    const int32_t k = s >> (8 - bits), max = (1 << bits) - 1;
    return static_cast<uint32_t>(k < 0 ? 0 : k > max ? max : k);
}

void RefI420To565(const Rgb565Ref& ref, const Picture& src, const __tag_rect& r, Picture& out) {
    // Keeps 28 bits and drops the low 12, so the result fits a 16-bit half word and sums that
    // wrapped below zero stay inside it.
    auto f = [](uint32_t a) { return (a & 0x0FFFFFFFu) >> 12; };
    // One set of carries for even rows and one for odd. A set is not reset at the end of a row: it
    // runs on into the row two below.
    int32_t carry[2][3] = {{3, 1, 3}, {3, 1, 3}};
    for (int32_t y = r.top; y < r.bottom; ++y) {
        // Parity counts from the top of the rectangle, not of the picture, so the same pixel can
        // dither differently when it is converted as part of another piece.
        int32_t* c = carry[(y - r.top) & 1];
        for (int32_t x = r.left; x < r.right; ++x) {
            const int32_t col = ref.Column(x), row = ref.Row(y);
            const uint32_t Y = src.plane[0][int64_t{row} * src.pitch[0] + col];
            const uint32_t U = src.plane[1][int64_t{row >> 1} * src.pitch[1] + (col >> 1)];
            const uint32_t V = src.plane[2][int64_t{row >> 1} * src.pitch[2] + (col >> 1)];
            const uint32_t yv = Y * 1225680u;
            // Two terms share a word: the high half is the blue part of U and the low half its
            // green part; vw likewise holds red and green of V. For Y = 16 and V = 128 the red sum
            // is 19610880 + (7900 << 16) + 18946 = 537364226, which shifted by 20 is 512, and less
            // the bias of 512 is level 0.
            const uint32_t uw = f(U * 132796u + 15363683u) << 16 | f(0u - 25788u * U);
            const uint32_t vw = f(V * 105048u + 18915420u) << 16 | f(84454775u - 53510u * V);
            // Levels biased by 512 (5-bit) and 1152 (6-bit): the fields start at 0.
            const uint32_t R = Quantise((static_cast<int32_t>(yv + vw) >> 20) - 512, &c[0], 5);
            // The shift by 16 brings the green halves to the top and drops the red and blue ones,
            // along with any overflow between the halves.
            const uint32_t G = Quantise((static_cast<int32_t>(yv + ((uw + vw) << 16)) >> 20) - 1152, &c[1], 6);
            const uint32_t B = Quantise((static_cast<int32_t>(yv + uw) >> 20) - 512, &c[2], 5);
            const uint32_t px = R << 11 | G << 5 | B;
            // The x passed to At counts bytes here, hence 2 * x; the low byte is stored first.
            out.At(0, 2 * x, y)[0] = static_cast<uint8_t>(px), out.At(0, 2 * x, y)[1] = static_cast<uint8_t>(px >> 8);
        }
    }
}

void RefRgb888To565(const Rgb565Ref& ref, const Picture& src, const __tag_rect& r, Picture& out) {
    int32_t c[3] = {3, 1, 3};  // one carry: top-left, top-right, bottom-left, bottom-right
    // The three carries run through the whole rectangle block by block, so going over the pixels
    // in plain row order would give other values. Width and height must be even, since a 2 x 2
    // block is always written whole.
    for (int32_t y = r.top; y < r.bottom; y += 2) {
        for (int32_t x = r.left; x < r.right; x += 2) {
            for (int32_t k = 0; k < 4; ++k) {
                const int32_t px = x + (k & 1), py = y + (k >> 1);
                const uint8_t* s = src.plane[0] + int64_t{ref.Row(py)} * src.pitch[0] + 3 * ref.Column(px);
                // The source bytes are B, G, R. Each Quantise call touches a carry of its own, so
                // the order in which the operands are evaluated makes no difference.
                const uint32_t v = Quantise(s[2], &c[0], 5) << 11 | Quantise(s[1], &c[1], 6) << 5 | Quantise(s[0], &c[2], 5);
                out.At(0, 2 * px, py)[0] = static_cast<uint8_t>(v), out.At(0, 2 * px, py)[1] = static_cast<uint8_t>(v >> 8);
            }
        }
    }
}

TEST(Roads, DitheredRgb565FixedConverters) {
    struct Case {
        uint32_t sfmt;
        int32_t sw, sh, dw, dh, crop, originX, originY;
        MPPConverterFn fn;
    };
    const Case cases[] = {
        {kI420, 64, 48, 64, 48, 0, 0, 0, MC_I420_RGB565_NoResample},
        {kI420, 67, 51, 64, 48, 1, 0, 0, MC_I420_RGB565_NoResample},
        {kI420, 67, 51, 60, 44, 3, 4, 4, MC_I420_RGB565_NoResample},
        {kI420, 66, 50, 60, 40, 2, 4, 0, MC_I420_RGB565_NoResample},
        {kI420, 67, 49, 40, 28, 1, 0, 0, MC_I420_RGB565},
        {kI420, 33, 25, 64, 48, 1, 0, 4, MC_I420_RGB565},
        {kBGR24, 64, 48, 64, 48, 0, 0, 0, MC_RGB888_RGB565__Dither4X4_NoResample},
        {kBGR24, 67, 51, 60, 44, 3, 4, 4, MC_RGB888_RGB565__Dither4X4_NoResample},
        {kBGR24, 67, 49, 40, 28, 1, 0, 0, MC_RGB888_RGB565__Dither4X4},
    };
    tz_test::Rng rng(13);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sfmt << " " << c.sw << "x" << c.sh << " crop " << c.crop);
        Picture src(c.sfmt, c.sw, c.sh, 3);
        src.Fill(rng);
        // The picture has to hold the origin offset as well as the placement.
        const int32_t w = c.dw + c.originX, h = c.dh + c.originY;
        Picture got(kRGB565, w, h, 3), want(kRGB565, w, h, 3);
        MPPParams p = Params(1, 0, 3);
        p.dither = 1;
        p.srcCropX = p.srcCropY = c.crop;
        p.dstOriginX = c.originX, p.dstOriginY = c.originY;
        const bool resample = c.fn == MC_I420_RGB565 || c.fn == MC_RGB888_RGB565__Dither4X4;
        const MPPImageDesc d{kRGB565, c.dw, c.dh, nullptr};
        // Without resampling the source is declared as large as the destination, which keeps the
        // step at 1 even though the buffer is larger. With resampling it is all that remains after
        // the crop, for example 66 x 48 going to 40 x 28.
        const MPPImageDesc s{c.sfmt, resample ? c.sw - c.crop : c.dw, resample ? c.sh - c.crop : c.dh, nullptr};
        MPPHandle* hd = nullptr;
        ASSERT_EQ(MPPCreateWith(&d, &s, &p, MPPActiveLoopCompilers(), &hd, nullptr), 0);
        const MPPEngine& e = *hd->engine[0];
        // Makes sure the intended fixed converter was chosen; a general loop need not carry its
        // dither errors in the same order.
        ASSERT_EQ(e.convert, c.fn);
        const Rgb565Ref ref{e, resample};
        const bool yuv = c.sfmt == kI420;
        // The whole placement, then pieces whose carries start elsewhere.
        const __tag_rect rects[] = {{0, 0, 0, 0}, {c.originX + 4, c.originY + 4, c.originX + 16, c.originY + 12},
                                    {w - 8, c.originY + 8, w, h}};
        for (const __tag_rect& r : rects) {
            // The all-zero entry stands for a call without a rectangle. The reference needs real
            // bounds, so the placement is spelled out for it.
            const bool whole = r.right == 0;
            const __tag_rect call = whole ? __tag_rect{c.originX, c.originY, w, h} : r;
            ASSERT_EQ(MPProcess(hd, got.plane, whole ? nullptr : &r, got.pitch, src.plane, src.pitch), 0);
            if (yuv)
                RefI420To565(ref, src, call, want);
            else
                RefRgb888To565(ref, src, call, want);
            // Compares the entire buffers, so a write outside the piece fails too. Both pictures
            // keep the results of the earlier rectangles.
            ASSERT_EQ(got.buf[0], want.buf[0]) << call.left << "," << call.top;
        }
        MPPDestroy(hd);
    }
}

// Bilinear luma of the general loop at 16.16 position (X, Y) with its chroma.
uint32_t FilteredLuma(const Picture& s, int64_t X, int64_t Y) {
    const int32_t xi = static_cast<int32_t>(X >> 16), yi = static_cast<int32_t>(Y >> 16);
    const int32_t fx = static_cast<int32_t>(X & 0xFFFF), fy = static_cast<int32_t>(Y & 0xFFFF);
    auto px = [&](int32_t x, int32_t y) { return static_cast<int32_t>(s.plane[0][int64_t{y} * s.pitch[0] + x]); };
    // The shift rounds down, also for falling values: halfway from 10 to 11 gives 10, and so does
    // halfway from 11 to 10.
    auto lerp = [](int32_t a, int32_t b, int32_t f) { return a + (((b - a) * f) >> 16); };
    // The right neighbour is read only when there is a fraction, and below the row after only when
    // fy is not zero, so a position exactly on the last row or column does not reach past it.
    const int32_t top = lerp(px(xi, yi), fx ? px(xi + 1, yi) : px(xi, yi), fx);
    if (!fy) return static_cast<uint32_t>(top);
    const int32_t bottom = lerp(px(xi, yi + 1), fx ? px(xi + 1, yi + 1) : px(xi, yi + 1), fx);
    return static_cast<uint32_t>(lerp(top, bottom, fy));
}

int64_t FilteredPos(int32_t d, uint32_t step, int32_t crop) {
    // Lines up pixel centres: half a step is added and half a source pixel taken off. At step 2,
    // destination 0 lies at 0.5 and destination 3 at 6.5, and the crop is added after that. Taking
    // step - (step >> 1) rounds the half of an odd step up.
    return int64_t{d} * step + step - (step >> 1) - 0x8000 + (int64_t{crop} << 16);
}

// Frame decode (crop and filtered downscale) and file scoring (two-plane 640 x 480): the
// three-engine handle, whose aligned interior runs the 2 x 2 general loop.
TEST(Roads, I420DownscaleFiltered) {
    tz_test::Rng rng(13);
    struct Case {
        uint32_t dfmt;
        int32_t sw, sh, cropX, cropY, w, h, dw, dh;
    };
    // The smaller picture saves time under emulation and keeps the same step of 2.
    const bool small = tz_test::kUnderEmulator;
    const Case cases[] = {
        {kI420, 200, 160, 8, 4, 160, 120, 80, 60},
        {kNV21, small ? 640 : 1280, small ? 480 : 960, 0, 0, small ? 640 : 1280, small ? 480 : 960,
         small ? 320 : 640, small ? 240 : 480},
    };
    for (const Case& c : cases) {
        Picture src(kI420, c.sw, c.sh), dst(c.dfmt, c.dw, c.dh);
        src.Fill(rng);
        MPPParams p = Params(2, 0, 256);
        p.srcCropX = c.cropX;
        p.srcCropY = c.cropY;
        const MPPImageDesc sd{kI420, c.w, c.h, nullptr}, dd = Desc(dst);
        MPPHandle* h = nullptr;
        ASSERT_EQ(MPPCreate(&dd, &sd, &p, &h), 0);
        ASSERT_EQ(MPProcess(h, dst.plane, nullptr, dst.pitch, src.plane, src.pitch), 0);
        MPPDestroy(h);
        const uint32_t sx = static_cast<uint32_t>(c.w * 65536.0 / c.dw), sy = static_cast<uint32_t>(c.h * 65536.0 / c.dh);
        for (int32_t v = 0; v < c.dh; ++v) {
            const int64_t Y = FilteredPos(v, sy, c.cropY);
            for (int32_t u = 0; u < c.dw; ++u) {
                const int64_t X = FilteredPos(u, sx, c.cropX);
                ASSERT_EQ(dst.plane[0][int64_t{v} * dst.pitch[0] + u], FilteredLuma(src, X, Y)) << u << "," << v;
                // Chroma is stored once per 2 x 2 block, so only even columns of even rows are
                // checked.
                if ((u | v) & 1) continue;
                // Chroma of a block comes from its first pixel, point-sampled.
                const int32_t cx = static_cast<int32_t>(X >> 16) / 2, cy = static_cast<int32_t>(Y >> 16) / 2;
                // In the two-plane format U and V bytes alternate, so neighbours of one kind lie 2
                // bytes apart; plane[1] and plane[2] already start at the right byte.
                const int64_t step = c.dfmt == kNV21 ? 2 : 1;
                ASSERT_EQ(dst.plane[1][int64_t{v / 2} * dst.pitch[1] + u / 2 * step], *src.At(1, cx, cy));
                ASSERT_EQ(dst.plane[2][int64_t{v / 2} * dst.pitch[2] + u / 2 * step], *src.At(2, cx, cy));
            }
        }
    }
}

// File scoring with point sampling: the 4 x 4 stretch loop takes samples at floor(x).
TEST(Roads, I420ToTwoPlanePointSampled) {
    tz_test::Rng rng(14);
    Picture src(kI420, 960, 720), dst(kNV21, 640, 480);
    src.Fill(rng);
    MPPBuildReport rep[3];
    ASSERT_EQ(Convert(dst, src, Params(1, 0, 256), rep), 0);
    // Engine 2 serves the interior on the grid of 4, and 640 x 480 lies on that grid completely,
    // so this one loop produces the whole picture.
    EXPECT_EQ(rep[2].converter, kConvAnyToYUV4x4Stretch);
    for (int32_t v = 0; v < 480; ++v) {
        // A step of 1.5 rounded down: rows 0, 1, 2, 3 read 0, 1, 3, 4.
        const int32_t sy = v * 3 / 2;
        for (int32_t u = 0; u < 640; ++u) {
            const int32_t sx = u * 3 / 2;
            ASSERT_EQ(dst.plane[0][int64_t{v} * dst.pitch[0] + u], *src.At(0, sx, sy));
            if ((u | v) & 1) continue;
            ASSERT_EQ(dst.plane[1][int64_t{v / 2} * dst.pitch[1] + u], *src.At(1, sx / 2, sy / 2));
            ASSERT_EQ(dst.plane[2][int64_t{v / 2} * dst.pitch[1] + u], *src.At(2, sx / 2, sy / 2));
        }
    }
}

// Display rotations and mirrors: every orientation of RGBA and RGB565 through the
// three-engine handle (odd sizes, so the border strips run the per-pixel loop).
TEST(Roads, RgbTurnsAndMirrors) {
    tz_test::Rng rng(15);
    for (uint32_t fmt : {kRGBA, kRGB565}) {
        Picture src(fmt, 30, 18);
        src.Fill(rng);
        for (uint32_t o = 0; o < 8; ++o) {
            const bool t = o & 1;
            Picture dst(fmt, t ? 18 : 30, t ? 30 : 18);
            ASSERT_EQ(Convert(dst, src, Params(2, o, 256)), 0);
            for (int32_t v = 0; v < 18; ++v) {
                for (int32_t u = 0; u < 30; ++u) {
                    // Bit 0 exchanges x and y first, then bit 1 mirrors the columns and bit 2 the
                    // rows of the destination. For orientation 3, source (5, 2) goes to (2, 5) and
                    // then to (18 - 1 - 2, 5) = (15, 5).
                    int32_t a = t ? v : u, b = t ? u : v;
                    if (o & 2) a = dst.w - 1 - a;
                    if (o & 4) b = dst.h - 1 - b;
                    if (fmt == kRGBA)
                        ASSERT_EQ(dst.Pixel32(a, b), src.Pixel32(u, v)) << o;
                    else
                        ASSERT_EQ(dst.Pixel16(a, b), src.Pixel16(u, v)) << o;
                }
            }
        }
    }
}

// EXIF thumbnail: 4:2:0 into 32-bit B, G, R, A, letterboxed; rows outside the placement
// are left alone.
TEST(Roads, I420ToBgraLetterboxed) {
    tz_test::Rng rng(16);
    Picture src(kI420, 160, 90), dst(kBGRA, 80, 80);
    src.Fill(rng);
    // A known filler, so that any write into the margins shows.
    for (auto& b : dst.buf[0]) b = 0x5A;
    MPPParams p = Params(1, 0, 1);
    p.perfMode = 3;
    p.aspectFlags = 1;
    MPPBuildReport rep[3];
    ASSERT_EQ(Convert(dst, src, p, rep), 0);
    // 160 x 90 fitted to a width of 80 would be 45 rows; the placement has 44, leaving margins of
    // (80 - 44) / 2 = 18.
    EXPECT_EQ(rep[0].dstOriginY, 18);
    EXPECT_EQ(rep[0].dstHeight, 44);
    const RefYuvToRgb ref(false, false);
    for (int32_t y = 0; y < 80; ++y) {
        for (int32_t x = 0; x < 80; ++x) {
            if (y < 18 || y >= 62) {
                ASSERT_EQ(dst.Pixel32(x, y), 0x5A5A5A5Au);
                continue;
            }
            // The step is exactly 2 both ways and is not stretched to squeeze 90 rows into 44: the
            // last placed row, 43, reads source row 86.
            const int32_t sx = 2 * x, sy = 2 * (y - 18);
            uint32_t c[3];
            ref.Rgb(*src.At(0, sx, sy), *src.At(1, sx / 2, sy / 2), *src.At(2, sx / 2, sy / 2), c);
            ASSERT_EQ(dst.Pixel32(x, y), Bgra(c, 255)) << x << "," << y;
        }
    }
}

// Thumbnail encode: 32-bit B, G, R, A to 4:2:0 with the BT.601 studio formulas; the unit
// step loop takes each cell's chroma from its top-left pixel, the per-pixel loop from the
// last pixel written into the cell.
TEST(Roads, BgraToI420) {
    tz_test::Rng rng(17);
    Picture src(kBGRA, 40, 24);
    src.Fill(rng);
    // Signed channels, because the chroma sums below have negative terms.
    auto rgb = [&](int32_t x, int32_t y, int32_t c[3]) {
        const uint8_t* p = src.plane[0] + int64_t{y} * src.pitch[0] + 4 * x;
        c[0] = p[2], c[1] = p[1], c[2] = p[0];
    };
    for (uint32_t block : {2u, 1u}) {
        Picture dst(kI420, 40, 24);
        ASSERT_EQ(Convert(dst, src, Params(1, 0, block)), 0);
        for (int32_t y = 0; y < 24; ++y) {
            for (int32_t x = 0; x < 40; ++x) {
                int32_t c[3];
                rgb(x, y, c);
                // The weights add up to 219, so black gives 4096 >> 8 = 16 and white (55845 +
                // 4096) >> 8 = 234.
                ASSERT_EQ(*dst.At(0, x, y), (65 * c[0] + 129 * c[1] + 25 * c[2] + 4096) >> 8);
                if ((x | y) & 1) continue;
                const int32_t d = block == 2 ? 0 : 1;
                // The luma check is done with c, so it can be reloaded. Even picture sizes keep x
                // + 1 and y + 1 inside the source.
                rgb(x + d, y + d, c);
                // The weights of each chroma formula add up to zero, so a grey pixel gives 16384
                // >> 7 = 128. The offset also keeps the sum positive: at its lowest it is 16384 -
                // 56 x 255 = 2104, giving 16.
                ASSERT_EQ(*dst.At(1, x / 2, y / 2), (-19 * c[0] - 37 * c[1] + 56 * c[2] + 16384) >> 7) << block;
                ASSERT_EQ(*dst.At(2, x / 2, y / 2), (56 * c[0] - 47 * c[1] - 9 * c[2] + 16384) >> 7) << block;
            }
        }
    }
}

}  // namespace
