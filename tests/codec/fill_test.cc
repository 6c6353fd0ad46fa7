// Colour fills, key-colour masks and the logo against per-pixel models of the channel
// values, over bitmaps of every fill format; plus the refusals.
#include <algorithm>
#include <functional>

#include "codec_test_util.h"
#include "support/guard.h"

namespace {

using namespace codec_test;

// Channels of a pixel as red, green, blue, and a fourth byte (-1 when it has none).
struct Px {
    int r, g, b, a;
};

bool Bgr(uint32_t f) { return f == 0x16000777u || f == 0x37000777u; }
// Meant for the six RGB formats: whatever is neither 0x15 nor 0x16 counts as 4 bytes. Model leans
// on that fallback for the 4:2:0 formats, where it means no cut to 5 or 6 bits.
int Bpp(uint32_t f) { return (f >> 24) == 0x15 ? 2 : (f >> 24) == 0x16 ? 3 : 4; }

Px Read(const Bitmap& bm, int32_t x, int32_t y) {
    const uint32_t f = bm.b.format;
    const uint8_t* p = bm.b.plane[0] + int64_t{y} * bm.b.pitch[0] + int64_t{x} * Bpp(f);
    if (Bpp(f) == 2) {
        // Low byte first. The fields are then moved to the top of a byte with zeros below: 0x5A5A
        // gives 0x58, 0x48 and 0xD0. The high field is red in 0x15000454 and blue in the other
        // 16-bit format.
        const int v = p[0] | p[1] << 8;
        const int hi = (v & 0xF800) >> 8, mid = (v & 0x7E0) >> 3, lo = (v & 0x1F) << 3;
        return f == 0x15000454u ? Px{hi, mid, lo, -1} : Px{lo, mid, hi, -1};
    }
    const int a = Bpp(f) == 4 ? p[3] : -1;
    return Bgr(f) ? Px{p[2], p[1], p[0], a} : Px{p[0], p[1], p[2], a};
}

// A channel blended out of 2^21 and brought to what the pixel format can hold.
int Model(int old, int target, int64_t w, uint32_t f, int channel) {
    const int64_t d = int64_t{target - old} * w;
    // Rounds down for both signs, where plain division would cut toward zero: d = -1 gives -1, so
    // even a slight darkening lowers the channel by one.
    int64_t v = old + (d >= 0 ? d / (1 << 21) : -((-d + (1 << 21) - 1) / (1 << 21)));
    // The 16-bit formats lose their low bits after the blend, not before: 126 becomes 124 in green
    // and 120 in red or blue.
    if (Bpp(f) == 2) v &= channel == 1 ? 0xFC : 0xF8;
    return static_cast<int>(v);
}

// The same seed and format give the same bytes, which is how the tests get a "before" copy. Row
// padding is filled as well. ASSERT_EQ requires the void return.
void Seed(Bitmap& bm, uint64_t seed) {
    ASSERT_EQ(MdBitmapAlloc(&bm), 0u);
    tz_test::Rng rng(seed);
    int64_t rows = bm.b.height;
    // Formats whose top hex digit is 5 are filled over a height rounded up to a multiple of 16: 8
    // rows become 16 in luma and 8 in chroma.
    if ((bm.b.format >> 28) == 5) rows = (rows + 15) / 16 * 16;
    rng.Fill(bm.b.plane[0], static_cast<size_t>(bm.b.pitch[0] * rows));
    for (int k = 1; k < 3; ++k)
        if (bm.b.plane[k]) rng.Fill(bm.b.plane[k], static_cast<size_t>(bm.b.pitch[k] * rows / 2));
}

std::vector<uint8_t> Snapshot(const Bitmap& bm) {
    std::vector<uint8_t> out;
    for (int k = 0; k < 3; ++k) {
        if (!bm.b.plane[k]) continue;
        // Chroma rows round up, so a height of 5 keeps 3 of them. Whole pitches are copied, and
        // stray writes into row padding therefore count as changes.
        const int64_t rows = k == 0 ? bm.b.height : (bm.b.height + 1) / 2;
        out.insert(out.end(), bm.b.plane[k], bm.b.plane[k] + bm.b.pitch[k] * rows);
    }
    return out;
}

struct FillCase {
    const char* name;
    __tag_rect rect;
    uint32_t opacity;
    bool withMask;
};

const FillCase kCases[] = {
    {"opaque", {2, 1, 9, 6}, 100, false},
    {"half", {0, 0, 12, 8}, 50, false},
    {"slight", {3, 2, 12, 8}, 7, false},
    {"cut at the edges", {-4, -3, 40, 30}, 60, false},
    {"mask opaque", {1, 1, 11, 7}, 100, true},
    {"mask half", {0, 0, 12, 8}, 50, true},
    {"mask at opacity 0", {0, 0, 12, 8}, 0, true},
};

const uint32_t kRgbFormats[] = {0x15000454u, 0x15001454u, 0x16000777u, 0x16001777u, 0x37000777u, 0x37001777u};

// An 8 x 5 mask (narrower and lower than the 12 x 8 bitmaps) with every kind of value.
void MakeMask(Bitmap& mask) {
    ASSERT_EQ(MdBitmapAlloc(&mask), 0u);
    const uint8_t values[] = {0, 1, 128, 254, 255, 77};
    // Each row of 8 holds all six values, and the shift by two per row puts different ones beneath
    // each other. 0 lets the most colour through, 255 none.
    for (int32_t y = 0; y < mask.b.height; ++y)
        for (int32_t x = 0; x < mask.b.width; ++x) mask.b.plane[0][y * mask.b.pitch[0] + x] = values[(x + 2 * y) % 6];
}

TEST(Fill, RgbFormatsAgainstModel) {
    const uint32_t colour = 0x00C01F64u;  // red 0x64, green 0x1F, blue 0xC0
    const Px target{0x64, 0x1F, 0xC0, 0};
    for (uint32_t f : kRgbFormats) {
        for (const FillCase& c : kCases) {
            SCOPED_TRACE(testing::Message() << std::hex << f << " " << c.name);
            Bitmap bm(f, 12, 8), mask(0x64000000u, 8, 5);
            Seed(bm, f ^ c.opacity);
            if (c.withMask) MakeMask(mask);
            Bitmap before(f, 12, 8);
            Seed(before, f ^ c.opacity);
            __tag_rect rect = c.rect;
            ASSERT_EQ(MdBitmapFillColor(nullptr, &bm, colour, &rect, c.withMask ? &mask.b : nullptr, c.opacity), 0u);
            for (int32_t y = 0; y < 8; ++y)
                for (int32_t x = 0; x < 12; ++x) {
                    const Px old = Read(before, x, y), now = Read(bm, x, y);
                    const bool inside = x >= c.rect.left && x < c.rect.right && y >= c.rect.top && y < c.rect.bottom;
                    Px want = old;
                    if (inside) {
                        const bool masked = c.withMask && x < 8 && y < 5;
                        // Weights out of 2^21 = 2097152. Without a mask, opacity 100 gives 100 *
                        // 20736 = 2073600; a mask value of 0 gives 255 * 100 * 81 = 2065500,
                        // slightly less. Pixels beyond the mask's 8 x 5 are filled as if there
                        // were none.
                        const int64_t w = masked ? (255 - mask.at(0, x, y)) * int64_t{c.opacity} * 81 : c.opacity * 20736;
                        // Full opacity outside the mask is a plain copy, because the weight
                        // 2073600 falls short of 2^21 and a blend would take 0 towards 255 no
                        // further than 252. Pixels under the mask are blended even at opacity 100.
                        const bool write = !masked && c.opacity == 100;
                        want.r = write ? target.r & (Bpp(f) == 2 ? 0xF8 : 0xFF) : Model(old.r, target.r, w, f, 0);
                        want.g = write ? target.g & (Bpp(f) == 2 ? 0xFC : 0xFF) : Model(old.g, target.g, w, f, 1);
                        want.b = write ? target.b & (Bpp(f) == 2 ? 0xF8 : 0xFF) : Model(old.b, target.b, w, f, 2);
                        // The fourth byte is not blended: a fill without a mask sets it to 255
                        // even at opacity 7, and one with a mask leaves it alone, also beyond the
                        // mask's edge.
                        if (Bpp(f) == 4 && !c.withMask) want.a = 255;
                    }
                    ASSERT_EQ(now.r, want.r) << x << "," << y;
                    ASSERT_EQ(now.g, want.g) << x << "," << y;
                    ASSERT_EQ(now.b, want.b) << x << "," << y;
                    ASSERT_EQ(now.a, want.a) << x << "," << y;
                }
        }
    }
}

TEST(Fill, KnownValues) {
    Bitmap bm(0x16001777u, 4, 3);
    ASSERT_EQ(MdBitmapAlloc(&bm), 0u);
    __tag_rect all{0, 0, 4, 3};
    ASSERT_EQ(MdBitmapFillColor(nullptr, &bm, 0x00FF0000u, &all, nullptr, 100), 0u);
    EXPECT_EQ(bm.at(0, 3 * 3, 2), 0);
    EXPECT_EQ(bm.at(0, 3 * 3 + 2, 2), 255);
    Bitmap grey(0x16000777u, 4, 3);
    ASSERT_EQ(MdBitmapAlloc(&grey), 0u);  // all zero
    ASSERT_EQ(MdBitmapFillColor(nullptr, &grey, 0x00FFFFFFu, &all, nullptr, 50), 0u);
    // 255 * 50 * 20736 / 2097152 is 126.07, cut to 126.
    EXPECT_EQ(grey.at(0, 5, 1), 126);
}

// The clear shortcut zeroes the whole block, the bytes between rows too.
TEST(Fill, ClearShortcut) {
    for (uint32_t f : {0x15000454u, 0x16000777u}) {
        Bitmap bm(f, 7, 4);  // 7 pixels leave padding at the end of every row
        Seed(bm, 9);
        __tag_rect all{0, 0, 7, 4};
        // The top byte is not part of the colour: 0xFF000000 still counts as black and takes the
        // shortcut.
        ASSERT_EQ(MdBitmapFillColor(nullptr, &bm, 0xFF000000u, &all, nullptr, 100), 0u);
        for (int64_t i = 0; i < int64_t{bm.b.pitch[0]} * 4; ++i) ASSERT_EQ(bm.b.plane[0][i], 0) << std::hex << f << " " << i;
    }
    // Not for 32-bit pixels: they are painted, the fourth byte 255.
    Bitmap bm(0x37001777u, 3, 2);
    Seed(bm, 3);
    __tag_rect all{0, 0, 3, 2};
    ASSERT_EQ(MdBitmapFillColor(nullptr, &bm, 0, &all, nullptr, 100), 0u);
    for (int32_t x = 0; x < 3; ++x) {
        EXPECT_EQ(bm.at(0, 4 * x, 1), 0);
        EXPECT_EQ(bm.at(0, 4 * x + 3, 1), 255);
    }
}

// 4:2:0 fills: luma everywhere in the even rectangle, chroma at even positions, both with
// the weight of that luma position; the model takes the colour from MdUtilRGB2YUV.
TEST(Fill, Planar420AgainstModel) {
    struct Y420Case {
        // even is what remains after cutting rect to the bitmap and rounding all four edges down
        // to even numbers: {3, 1, 12, 7} becomes {2, 0, 12, 6}, and {2, 2, 3, 3} shrinks to
        // nothing.
        __tag_rect rect, even;
        uint32_t opacity;
        bool withMask;
    };
    const Y420Case cases[] = {
        {{1, 1, 4, 4}, {0, 0, 4, 4}, 100, false},
        {{3, 1, 12, 7}, {2, 0, 12, 6}, 50, false},
        {{-5, -5, 99, 99}, {0, 0, 12, 8}, 30, false},
        {{2, 2, 3, 3}, {2, 2, 2, 2}, 100, false},  // nothing left
        {{0, 0, 12, 8}, {0, 0, 12, 8}, 100, true},
        {{1, 0, 11, 8}, {0, 0, 10, 8}, 40, true},
    };
    Manager m(false);
    for (uint32_t f : {0x50000811u, 0x50001811u}) {
        uint32_t y = 0, u = 0, v = 0;
        // The format picks the conversion: full swing for 0x50001811, studio swing for the other.
        // The arguments are the red, green and blue of the fill colour 0x90D030.
        ASSERT_EQ((f == 0x50001811u ? MdUtilRGB2YUV_YCbCr : MdUtilRGB2YUV)(m, 0x30, 0xD0, 0x90, &y, &u, &v), 0u);
        for (const Y420Case& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << f << std::dec << " rect " << c.rect.left << "," << c.rect.top);
            Bitmap bm(f, 12, 8), before(f, 12, 8), mask(0x64000000u, 8, 5);
            Seed(bm, 77);
            Seed(before, 77);
            if (c.withMask) MakeMask(mask);
            __tag_rect rect = c.rect;
            ASSERT_EQ(MdBitmapFillColor(m, &bm, 0x90D030u, &rect, c.withMask ? &mask.b : nullptr, c.opacity), 0u);
            // The weights are those of the RGB fills, but there is no plain copy here: opacity 100
            // is blended too, so luma 0 with a target of 200 ends at 197.
            auto weight = [&](int32_t x, int32_t yy) -> int64_t {
                if (c.withMask && x < 8 && yy < 5) return (255 - mask.at(0, x, yy)) * int64_t{c.opacity} * 81;
                return c.opacity * 20736;
            };
            auto in = [&](int32_t x, int32_t yy) {
                return x >= c.even.left && x < c.even.right && yy >= c.even.top && yy < c.even.bottom;
            };
            for (int32_t yy = 0; yy < 8; ++yy)
                for (int32_t x = 0; x < 12; ++x) {
                    const int old = before.at(0, x, yy);
                    ASSERT_EQ(bm.at(0, x, yy), in(x, yy) ? Model(old, static_cast<int>(y), weight(x, yy), f, 0) : old)
                        << x << "," << yy;
                }
            for (int32_t cy = 0; cy < 4; ++cy)
                for (int32_t cx = 0; cx < 6; ++cx) {
                    const bool hit = in(2 * cx, 2 * cy);
                    // The mask is looked up at the top-left luma position of the 2 x 2 block,
                    // without averaging: sample (3, 2) uses mask (6, 4), while (4, 2) already lies
                    // beyond the mask.
                    const int64_t w = weight(2 * cx, 2 * cy);
                    ASSERT_EQ(bm.at(1, cx, cy), hit ? Model(before.at(1, cx, cy), static_cast<int>(u), w, f, 0) : before.at(1, cx, cy));
                    ASSERT_EQ(bm.at(2, cx, cy), hit ? Model(before.at(2, cx, cy), static_cast<int>(v), w, f, 0) : before.at(2, cx, cy));
                }
        }
    }
}

TEST(Fill, Refusals) {
    Bitmap bm(0x16000777u, 6, 4);
    Seed(bm, 5);
    const std::vector<uint8_t> before = Snapshot(bm);
    __tag_rect rect{0, 0, 6, 4};
    // A rectangle that leaves nothing to paint is a success with code 0, and so is opacity 0
    // without a mask. Bad arguments give 2, a mask without size 3.
    __tag_rect outside{10, 10, 20, 20}, reversed{5, 3, 1, 1}, leftOf{-9, 0, -2, 4};
    Bitmap badMask(0x16000777u, 6, 4), noSize(0x64000000u, 0, 0);
    Seed(badMask, 1);
    struct {
        const char* name;
        std::function<MdResult()> call;
        MdResult want;
    } cases[] = {
        {"null bitmap", [&] { return MdBitmapFillColor(nullptr, nullptr, 1, &rect, nullptr, 100); }, 2},
        {"null rectangle", [&] { return MdBitmapFillColor(nullptr, &bm.b, 1, nullptr, nullptr, 100); }, 2},
        {"opacity above 100", [&] { return MdBitmapFillColor(nullptr, &bm.b, 1, &rect, nullptr, 101); }, 2},
        {"opacity 0", [&] { return MdBitmapFillColor(nullptr, &bm.b, 1, &rect, nullptr, 0); }, 0},
        {"mask not 8-bit", [&] { return MdBitmapFillColor(nullptr, &bm.b, 1, &rect, &badMask.b, 50); }, 2},
        {"mask without size", [&] { return MdBitmapFillColor(nullptr, &bm.b, 1, &rect, &noSize.b, 50); }, 3},
        {"outside", [&] { return MdBitmapFillColor(nullptr, &bm.b, 0x123456, &outside, nullptr, 100); }, 0},
        {"reversed", [&] { return MdBitmapFillColor(nullptr, &bm.b, 0x123456, &reversed, nullptr, 40); }, 0},
        {"left of it", [&] { return MdBitmapFillColor(nullptr, &bm.b, 0x123456, &leftOf, nullptr, 100); }, 0},
        {"rect outside", [&] { return MdBitmapFillRect(&bm.b, 1, 2, 3, &outside); }, 0},
        {"rect reversed", [&] { return MdBitmapFillRect(&bm.b, 1, 2, 3, &reversed); }, 0},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.call(), c.want) << c.name;
        // All rows share one bitmap, so checking after every call ties a stray write to the row
        // that made it.
        EXPECT_EQ(Snapshot(bm), before) << c.name;
    }
    // A format that cannot be filled gives 3; a fillable one without pixel memory, as below, gives
    // 2.
    Bitmap grey(0x64000000u, 6, 4);
    Seed(grey, 2);
    EXPECT_EQ(MdBitmapFillColor(nullptr, &grey.b, 1, &rect, nullptr, 100), 3u);
    Bitmap empty(0x16000777u, 6, 4);  // no planes
    EXPECT_EQ(MdBitmapFillColor(nullptr, &empty.b, 1, &rect, nullptr, 100), 2u);
}

// A fill ending at the last byte of a guarded block: the rectangle cut to the bitmap
// never reaches past it.
TEST(Fill, TightBlockEndsAtGuardPage) {
    for (uint32_t f : kRgbFormats) {
        const int32_t w = 5, h = 3, bpp = Bpp(f);
        tz_test::GuardedBuffer buf(static_cast<size_t>(w * bpp * h), 3);
        // Rows are packed without padding, 5 * 3 * 3 = 45 bytes at 24 bits, so a write one pixel
        // past the last row's end leaves the block.
        __tag_MBITMAP b{f, w, h, {w * bpp, 0, 0}, {buf.data(), nullptr, nullptr}};
        __tag_rect big{-1, -1, 50, 50};
        // Opacity 70 takes the blend and 100 the plain copy, so both are run against the block's
        // end.
        EXPECT_EQ(MdBitmapFillColor(nullptr, &b, 0x112233, &big, nullptr, 70), 0u);
        EXPECT_EQ(MdBitmapFillColor(nullptr, &b, 0x112233, &big, nullptr, 100), 0u);
        EXPECT_TRUE(buf.CanariesIntact());
    }
}

TEST(MaskBuffer, KeyColours) {
    Bitmap pic(0x16000777u, 5, 2), mask(0x64000000u, 5, 2);
    ASSERT_EQ(MdBitmapAlloc(&pic), 0u);
    ASSERT_EQ(MdBitmapAlloc(&mask), 0u);
    // Bytes B, G, R of each pixel and the mask value wanted for A = 0x000000, B = 0x0000FF
    // (red 255): the key is byte 2.
    const struct {
        uint8_t b, g, r, want;
    } pixels[] = {{0, 0, 128, 128}, {0, 0, 255, 255}, {0, 0, 0, 0}, {9, 9, 0, 0}, {7, 0, 200, 200},
                  {0, 0, 1, 1},     {0, 0, 254, 254}, {3, 3, 3, 3}, {0, 0, 64, 64}, {0, 0, 127, 127}};
    for (int i = 0; i < 10; ++i) {
        uint8_t* p = pic.b.plane[0] + (i / 5) * pic.b.pitch[0] + (i % 5) * 3;
        p[0] = pixels[i].b, p[1] = pixels[i].g, p[2] = pixels[i].r;
    }
    // The two colours differ in red alone, so red decides: running from 0 to 255 it is the mask
    // value itself, and the pixel {9, 9, 0} gives 0 in spite of its blue and green.
    ASSERT_EQ(MdGetMaskBuffer(&pic.b, 0x000000u, 0x0000FFu, &mask.b), 0u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(mask.at(0, i % 5, i / 5), pixels[i].want) << i;
    // Key on blue (byte 0) with A above B: values beyond A give 0, below B 255.
    for (int i = 0; i < 5; ++i) pic.b.plane[0][i * 3] = static_cast<uint8_t>(i * 60);  // 0, 60, 120, 180, 240
    ASSERT_EQ(MdGetMaskBuffer(&pic.b, 0x00C80000u, 0x003C0000u, &mask.b), 0u);  // A blue 200, B blue 60
    // The scale runs backwards between 60 and 200: blue 120 gives 255 - 60 * 255 / 140 = 255 - 109
    // = 146, and 180 gives 255 - 218 = 37, the quotient cut to an integer. 0 and 240 lie outside
    // and are held at 255 and 0.
    const uint8_t want[] = {255, 255, 146, 37, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(mask.at(0, i, 0), want[i]) << i;

    Bitmap other(0x16001777u, 5, 2), small(0x64000000u, 4, 2);
    ASSERT_EQ(MdBitmapAlloc(&small), 0u);
    EXPECT_EQ(MdGetMaskBuffer(nullptr, 0, 1, &mask.b), 2u);
    EXPECT_EQ(MdGetMaskBuffer(&other.b, 0, 1, &mask.b), 3u);
    EXPECT_EQ(MdGetMaskBuffer(&pic.b, 0, 1, &small.b), 2u);
    // Equal colours leave no channel to key on, hence 2.
    EXPECT_EQ(MdGetMaskBuffer(&pic.b, 0x10203, 0x10203, &mask.b), 2u);
}

// Logo: drawn into a bitmap filled with a sentinel, every pixel of its box is the logo
// colour, black or untouched, the same map in every format; nothing outside it changes.
TEST(Logo, SameShapeInEveryFormatInsideTheBox) {
    struct LogoFormat {
        uint32_t f;
        Px colour;
    };
    // The 16-bit rows hold the same colour cut to 5, 6 and 5 bits: 246 becomes 0xF0, 16 stays
    // 0x10, 45 becomes 0x28. In the 32-bit formats the fourth byte keeps the sentinel, unlike in a
    // fill.
    const LogoFormat formats[] = {{0x16000777u, {246, 16, 45, -1}}, {0x16001777u, {246, 16, 45, -1}},
                                  {0x37000777u, {246, 16, 45, 0x5A}}, {0x37001777u, {246, 16, 45, 0x5A}},
                                  {0x15000454u, {0xF0, 0x10, 0x28, -1}}, {0x15001454u, {0xF0, 0x10, 0x28, -1}}};
    std::vector<int> reference;
    for (const LogoFormat& lf : formats) {
        SCOPED_TRACE(testing::Message() << std::hex << lf.f);
        Bitmap bm(lf.f, 100, 50);
        ASSERT_EQ(MdBitmapAlloc(&bm), 0u);
        // Sentinel: every byte 0x5A (a 16-bit 0x5A5A).
        std::memset(bm.b.plane[0], 0x5A, static_cast<size_t>(bm.b.pitch[0] * 50));
        const Px sentinel = Read(bm, 0, 0);
        // A corner far outside is moved back to (100 - 62, 50 - 20) = (38, 30), by the size that
        // MdUtilsGetLogoSize reports.
        ASSERT_EQ(MdUtilsAddLogo(&bm.b, 1000, 1000), 0u);
        std::vector<int> codes;
        for (int32_t y = 0; y < 50; ++y)
            for (int32_t x = 0; x < 100; ++x) {
                const Px p = Read(bm, x, y);
                // The box is 60 x 18, two less each way than the reported 62 x 20: the last two
                // columns and rows stay untouched.
                const bool box = x >= 38 && x < 98 && y >= 30 && y < 48;
                const bool same = p.r == sentinel.r && p.g == sentinel.g && p.b == sentinel.b && p.a == sentinel.a;
                if (!box) {
                    ASSERT_TRUE(same) << x << "," << y;
                    continue;
                }
                const bool black = p.r == 0 && p.g == 0 && p.b == 0 && p.a == sentinel.a;
                const bool colour = p.r == lf.colour.r && p.g == lf.colour.g && p.b == lf.colour.b && p.a == sentinel.a;
                ASSERT_TRUE(same || black || colour) << x << "," << y;
                // Records the role of the pixel, not its value, so that maps from formats of
                // different channel depth can be compared. The first format's map becomes the
                // reference for the others.
                codes.push_back(colour ? 1 : black ? 0 : 2);
            }
        if (reference.empty()) reference = codes;
        EXPECT_EQ(codes, reference);
    }
    const int painted = static_cast<int>(std::count(reference.begin(), reference.end(), 1));
    const int black = static_cast<int>(std::count(reference.begin(), reference.end(), 0));
    EXPECT_GT(painted, 100);
    EXPECT_GT(black, 100);
    EXPECT_EQ(reference[0], 2);  // a corner left as it was

    uint32_t w = 0, h = 0;
    EXPECT_EQ(MdUtilsGetLogoSize(&w, &h), 0u);
    EXPECT_EQ(w, 62u);
    EXPECT_EQ(h, 20u);
    EXPECT_EQ(MdUtilsGetLogoSize(nullptr, &h), 2u);
    // Neither bitmap has pixel memory. The two entry points answer differently: for the grey
    // format MdUtilsAddLogo returns 0 and MdUtilAddLogoEx 3.
    Bitmap narrow(0x16000777u, 62, 40), grey(0x64000000u, 80, 40);
    EXPECT_EQ(MdUtilsAddLogo(&narrow.b, 0, 0), 2u);
    EXPECT_EQ(MdUtilsAddLogo(&grey.b, 0, 0), 0u);  // no planes touched: nothing drawn
    EXPECT_EQ(MdUtilAddLogoEx(&narrow.b), 0u);
    EXPECT_EQ(MdUtilAddLogoEx(&grey.b), 3u);
    EXPECT_EQ(MdUtilAddLogoEx(nullptr), 2u);
}

TEST(Logo, CornerMovesInside) {
    struct {
        // In a 70 x 25 bitmap the corner can be at most (70 - 62, 25 - 20) = (8, 5): 20 becomes 8,
        // 30 becomes 5, negative values become 0, and (7, 5) stays as given.
        int32_t x, y, cx, cy;
    } cases[] = {{-5, -5, 0, 0}, {20, 4, 8, 4}, {7, 5, 7, 5}, {3, 30, 3, 5}};
    for (const auto& c : cases) {
        Bitmap bm(0x16000777u, 70, 25);
        ASSERT_EQ(MdBitmapAlloc(&bm), 0u);
        std::memset(bm.b.plane[0], 0x5A, static_cast<size_t>(bm.b.pitch[0] * 25));
        ASSERT_EQ(MdUtilsAddLogo(&bm.b, c.x, c.y), 0u);
        // The logo's top-left pixel is left, its right neighbour black, the pixel below
        // that in the logo colour; the pixel left of the box is untouched.
        EXPECT_EQ(bm.at(0, 3 * c.cx + 2, c.cy), 0x5A) << c.x;
        // Offset 3 * x + 2 is the red byte in this format, which tells the three states apart:
        // 0x5A untouched, 0 black, 246 the logo colour.
        EXPECT_EQ(bm.at(0, 3 * (c.cx + 1) + 2, c.cy), 0) << c.x;
        EXPECT_EQ(bm.at(0, 3 * (c.cx + 1) + 2, c.cy + 1), 246) << c.x;
        // With the box at column 0 there is no pixel to its left, and the offset would fall before
        // the row.
        if (c.cx > 0) {
            EXPECT_EQ(bm.at(0, 3 * (c.cx - 1) + 2, c.cy + 1), 0x5A) << c.x;
        }
    }
}

}  // namespace
