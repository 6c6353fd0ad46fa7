// Line converters over their formats (palette, grey, 16-, 24- and 32-bit) against a
// per-pixel model written here, their transparency settings, fill mode and icon masks, and
// the colour converter object's choice of path.
#include <cmath>

#include "codec_test_util.h"

namespace {

using namespace codec_test;

// Runs MdConvertLine on random rows for the listed format pairs and settings, and compares the
// whole destination buffer with what Model makes of the same bytes. Model takes a pixel through
// Read, lets fill mode skip it, turns it to grey or composes it with its alpha, picks the alpha
// byte and hands the result to Write. Settings drives both the converter context and Model, so a
// new setting has to reach both. The other tests use fixed rows and return codes, and the last one
// tells from the answers of an MCC object which path it took.
struct Rgba {
    uint32_t r, g, b, a;
};

// alpha counts only while alphaSet is on. Model looks at transparentColour only for being 255 or
// not: 255 makes a source's alpha an opacity, another value makes it a transparency.
struct Settings {
    bool transparency = false;  // GIF transparency on
    bool alphaSet = false;
    uint32_t alpha = 0;
    uint32_t transparentColour = 0;
};

// An id without a case counts as 8 bits, which suits 18, 25 and 29. A wider format needs its own
// case, or Read and Write would step through the row by the wrong number of bytes.
int BitsOf(uint32_t id) {
    switch (id) {
    case 22: case 26: return 1;
    case 23: case 27: return 2;
    case 24: case 28: return 4;
    case 1: case 2: return 24;
    case 5: case 6: case 30: case 31: case 32: case 33: return 16;
    case 34: case 35: case 36: case 37: return 32;
    default: return 8;
    }
}

bool IsPalette(uint32_t id) { return id >= 22 && id <= 25; }
// 30 belongs here although it takes two bytes a pixel, a level and then its alpha; Read handles it
// before the packed formats.
bool IsGrey(uint32_t id) { return id >= 26 && id <= 30; }

// Index or level of packed pixel x of an n-pixel row; the last partial byte of a 2-bit row
// holds its pixels in its low bits (palette: highest first; grey: from bit 0 up).
uint32_t Packed(uint32_t id, const std::vector<uint8_t>& row, int x, int n) {
    const int b = BitsOf(id), per = 8 / b;
    const int byte = x / per, pos = x % per;
    // With n = 13 the byte at index 3 is the partial one and r is 1. When n is a multiple of 4,
    // byte stays below n / 4 and this branch is not taken.
    if (b == 2 && byte == n / 4) {
        const int r = n % 4;
        // With three pixels left, the palette row shifts by 4, 2, 0 and the grey row by 0, 2, 4.
        return id == 23 ? (row[byte] >> (2 * (r - 1 - pos))) & 3 : (row[byte] >> (2 * pos)) & 3;
    }
    // Full bytes hold their first pixel in the highest bits: 4-bit pixels shift by 4, then 0. For
    // format 25, b is 8, so the shift is 0 and the mask 255, and no special case is needed.
    return (row[byte] >> (8 - b * (pos + 1))) & ((1 << b) - 1);
}

// raw receives the value that fill mode compares with zero: the index, the level, the 16-bit word,
// or the OR of the three colour bytes, which is zero just when all three are. Alpha is left out of
// it.
Rgba Read(uint32_t id, const std::vector<uint8_t>& row, int x, int n, const std::vector<uint8_t>& pal, uint32_t* raw) {
    if (IsPalette(id)) {
        const uint32_t i = Packed(id, row, x, n);
        *raw = i;
        // Palette entries are four bytes in the order blue, green, red, alpha.
        return Rgba{pal[4 * i + 2], pal[4 * i + 1], pal[4 * i], pal[4 * i + 3]};
    }
    if (IsGrey(id)) {
        if (id == 30) {
            *raw = row[2 * x];
            return Rgba{row[2 * x], row[2 * x], row[2 * x], row[2 * x + 1]};
        }
        const uint32_t v = id == 29 ? row[x] : Packed(id, row, x, n);
        *raw = v;
        // The 1- and 2-bit levels spread over the full range (2 becomes 0xAA), while the 4-bit
        // ones are only shifted, so 15 gives 240 and not 255.
        const uint32_t g = id == 26 ? v * 255 : id == 27 ? v * 0x55 : id == 28 ? v * 16 : v;
        return Rgba{g, g, g, 255};
    }
    const uint8_t* p = row.data() + x * BitsOf(id) / 8;
    const uint32_t w = p[0] | (BitsOf(id) >= 16 ? p[1] << 8 : 0);
    switch (id) {
    case 1: *raw = p[0] | p[1] | p[2]; return Rgba{p[0], p[1], p[2], 255};
    case 2: *raw = p[0] | p[1] | p[2]; return Rgba{p[2], p[1], p[0], 255};
    // Fields are widened by shifting alone, with zero low bits: a full 5-bit field gives 248 and a
    // full 6-bit one 252.
    case 5: *raw = w; return Rgba{(w >> 11) << 3, ((w >> 5) & 63) << 2, (w & 31) << 3, 255};
    case 6: *raw = w; return Rgba{(w & 31) << 3, ((w >> 5) & 63) << 2, (w >> 11) << 3, 255};
    case 31: *raw = w; return Rgba{(w & 31) << 3, ((w >> 5) & 31) << 3, ((w >> 10) & 31) << 3, 255};
    case 32: *raw = w; return Rgba{((w >> 10) & 31) << 3, ((w >> 5) & 31) << 3, (w & 31) << 3, 255};
    case 33: *raw = w; return Rgba{((w >> 8) & 15) << 4, ((w >> 4) & 15) << 4, (w & 15) << 4, 255};
    case 34: *raw = p[1] | p[2] | p[3]; return Rgba{p[3], p[2], p[1], p[0]};
    case 36: *raw = p[0] | p[1] | p[2]; return Rgba{p[0], p[1], p[2], p[3]};
    default: *raw = p[0] | p[1] | p[2]; return Rgba{p[2], p[1], p[0], p[3]};  // 37
    }
}

// Writes one target pixel; alpha < 0 leaves the destination's alpha byte.
void Write(uint32_t id, std::vector<uint8_t>& row, int x, uint32_t r, uint32_t g, uint32_t b, int a) {
    uint8_t* p = row.data() + x * BitsOf(id) / 8;
    switch (id) {
    case 1: p[0] = r, p[1] = g, p[2] = b; break;
    case 2: p[0] = b, p[1] = g, p[2] = r; break;
    case 5: case 6: {
        const uint32_t hi = id == 5 ? r : b, lo = id == 5 ? b : r;
        const uint32_t w = (hi >> 3) << 11 | (g >> 2) << 5 | (lo >> 3);
        p[0] = w & 255, p[1] = w >> 8;
        break;
    }
    case 18: case 29: p[0] = r; break;
    default: {
        const int order[4][4] = {{3, 2, 1, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}, {2, 1, 0, 3}};  // offsets of r, g, b, a
        // Only ids 34 to 37 may get here, since the id picks the table row. For 37 the row says
        // red at byte 2, green at 1, blue at 0 and alpha at 3.
        const int* o = order[id - 34];
        p[o[0]] = r, p[o[1]] = g, p[o[2]] = b;
        if (a >= 0) p[o[3]] = static_cast<uint8_t>(a);
    }
    }
}

// Blends a channel with white. The floor matters because the opacity form has a negative product:
// c = 100 with a = 128 gives -77.5, floored to -78, so 177, where truncation would give 178. The
// ends 0 and 255 are exact cases, as dividing by 256 would miss them slightly.
uint32_t Compose(uint32_t c, uint32_t a, bool opacity) {
    if (opacity) return a == 255 ? c : a == 0 ? 255 : static_cast<uint32_t>(255 + static_cast<int>(std::floor((int(c) - 255) * int(a) / 256.0)));
    return a == 0 ? c : a == 255 ? 255 : c + ((255 - c) * a >> 8);
}

// dst must start with the same bytes as the converter's destination, because skipped pixels and
// untouched alpha bytes keep them.
void Model(uint32_t s, uint32_t t, const std::vector<uint8_t>& src, std::vector<uint8_t>& dst, int n,
           const std::vector<uint8_t>& pal, const Settings& st, bool fill) {
    for (int x = 0; x < n; ++x) {
        uint32_t raw = 0;
        Rgba c = Read(s, src, x, n, pal, &raw);
        const bool alphaSource = s == 34 || s == 36 || s == 37;
        // A zero pixel is skipped in fill mode, but for sources with alpha only when transparency
        // is on too.
        if (fill && (alphaSource ? st.transparency && raw == 0 : raw == 0)) {
            continue;
        }
        if (t == 18 || t == 29) {
            // Palette weights add up to 255 and are divided by 255; the RGB ones add up to 256 and
            // are shifted. Pure red thus gives 76 from a palette but 75 from RGB.
            const uint32_t y = IsGrey(s) ? c.g : IsPalette(s) ? (76 * c.r + 150 * c.g + 29 * c.b) / 255 : (76 * c.r + 150 * c.g + 30 * c.b) >> 8;
            Write(t, dst, x, y, y, y, 255);
            continue;
        }
        const bool thirtyTwo = t >= 34;
        // Targets without alpha get the colour blended with white. From 34 to 5 or 6 this happens
        // even with transparency off.
        if (alphaSource && !thirtyTwo && (st.transparency || (s == 34 && (t == 5 || t == 6)))) {
            const bool op = st.transparentColour == 255;
            c = Rgba{Compose(c.r, c.a, op), Compose(c.g, c.a, op), Compose(c.b, c.a, op), c.a};
        }
        int a = 255;
        if (IsPalette(s)) {
            // Fill mode is decided first, so a set alpha has no effect there. Otherwise alpha set
            // to 0 inverts the palette's alpha: the transparent index comes out as 255 and the
            // others as 0.
            if (fill) a = st.transparency ? int(c.a) : -1;
            else if (st.alphaSet && st.alpha == 0) a = st.transparency ? 255 - int(c.a) : 0;
            else a = st.transparency ? int(c.a) : 255;
        } else if (IsGrey(s)) {
            // In fill mode 1-bit grey writes 255, while the other levels keep the destination's
            // alpha unless format 30 brings a non-zero one with transparency on.
            if (fill) a = s == 26 ? 255 : s == 30 && st.transparency && c.a != 0 ? int(c.a) : -1;
            else a = s == 30 && st.transparency ? int(c.a) : 255;
        } else if (alphaSource) {
            a = int(c.a);
        }
        Write(t, dst, x, c.r, c.g, c.b, a);
    }
}

// The selector's pairs.
std::vector<std::pair<uint32_t, uint32_t>> Pairs() {
    std::vector<std::pair<uint32_t, uint32_t>> p;
    auto add = [&](uint32_t s, std::initializer_list<uint32_t> ts) {
        for (uint32_t t : ts) p.emplace_back(s, t);
    };
    add(1, {2, 5, 6, 18, 29, 34, 36, 37});
    add(2, {1, 5, 6, 18, 29, 34, 36, 37});
    add(5, {1, 2, 6, 29});
    add(6, {1, 2, 5, 29});
    for (uint32_t s : {22u, 23u, 24u}) add(s, {1, 2, 5, 6, 36, 37});
    add(24, {18});
    add(25, {1, 2, 5, 6, 18, 29, 34, 35, 36, 37});
    for (uint32_t s : {26u, 27u, 28u, 29u, 30u}) add(s, {1, 2, 5, 6, 36, 37});
    add(29, {29});
    for (uint32_t s : {31u, 32u, 33u}) add(s, {1, 2, 5, 6});
    add(34, {1, 2, 5, 6, 37});
    add(36, {1, 2, 5, 6, 37});
    add(37, {1, 2, 5, 6, 36});
    return p;
}

bool HasFill(uint32_t s, uint32_t t) {
    return !(s == 5 || s == 6 || (s >= 31 && s <= 33) || t == 18 || t == 29 || (s == 34 && (t == 5 || t == 6)));
}

TEST(LineConverters, EveryPairEqualsThePixelModel) {
    tz_test::Rng rng(41);
    const int n = 13;  // partial last bytes for every packed width
    std::vector<uint8_t> pal(1024);
    // The alpha bytes are random too, so a converter that used them with transparency off would
    // show up.
    rng.Fill(pal.data(), pal.size());
    const Settings settings[] = {Settings{}, Settings{true, false, 0, 0}, Settings{true, true, 0, 255}, Settings{false, true, 0, 0}};
    for (auto [s, t] : Pairs()) {
        for (const Settings& st : settings) {
            for (bool fill : {false, true}) {
                if (fill && !HasFill(s, t)) continue;
                SCOPED_TRACE(std::to_string(s) + " -> " + std::to_string(t) + (fill ? " fill" : "") +
                             (st.transparency ? " transparent" : "") + (st.alphaSet ? " alpha" : ""));
                std::vector<uint8_t> src(n * 4), dst(n * 4), want;
                rng.Fill(src.data(), src.size());
                for (int i = 0; i < 3; ++i) src[i] = 0;  // zero pixels for the fill mode
                rng.Fill(dst.data(), dst.size());
                // Bytes past the converted pixels are compared as well, so writing beyond a 1-, 2-
                // or 3-byte target row fails the test.
                want = dst;
                MdConvertContext* c = nullptr;
                ASSERT_EQ(MdInitConvert(s << 16 | t, &c), 0u);
                if (st.transparency) MdSetbTransColorGif(c, 1);
                if (st.alphaSet) MdSetAlpha(c, 1, st.alpha);
                MdSetTransColor(c, st.transparentColour);
                MdSetbSupportTransparency(c, 1);
                // A palette as given (the GIF flag rewrites alpha when it is on).
                std::vector<uint8_t> used = pal;
                if (IsPalette(s) || IsGrey(s)) {
                    ASSERT_EQ(MdSetPallette(c, pal.data(), nullptr), 0u);
                    if (st.transparency) {
                        for (size_t i = 3; i < used.size(); i += 4) used[i] = 255;
                        used[3] = 0;  // the transparent index 0 keeps its colour with alpha 0
                    }
                }
                if (fill) {
                    ASSERT_EQ(MdSetFillMode(c, 1), 0u);
                }
                MdConvertLine(src.data(), dst.data(), n, c);
                Model(s, t, src, want, n, used, st, fill);
                EXPECT_EQ(dst, want);
                MdUninitConvert(c);
            }
        }
    }
}

TEST(LineConverters, EdgeCasesAndIcons) {
    auto convert = [](uint32_t s, uint32_t t, std::vector<uint8_t> src, int n, int outBytes) {
        std::vector<uint8_t> out(static_cast<size_t>(outBytes), 0xEE);
        EXPECT_EQ(MdConvertRGB(src.data(), out.data(), s, t, static_cast<uint32_t>(n)), 0u);
        return out;
    };
    // No palette is set here: index 1 is expected as white and 0 as black, and 0xA0 starts with
    // the bits 1, 0, 1.
    EXPECT_EQ(convert(22, 1, {0xA0}, 3, 9), (std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 255, 255, 255}));
    // 0x1B holds the levels 0, 1, 2, 3 from the top; the fifth pixel sits alone in the low bits of
    // 0x02.
    EXPECT_EQ(convert(27, 1, {0x1B, 0x02}, 5, 15),
              (std::vector<uint8_t>{0, 0, 0, 0x55, 0x55, 0x55, 0xAA, 0xAA, 0xAA, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA}));
    EXPECT_EQ(convert(28, 1, {0xF0}, 1, 3), (std::vector<uint8_t>{240, 240, 240}));
    EXPECT_EQ(convert(1, 29, {255, 0, 0, 0, 255, 0, 0, 0, 255}, 3, 3), (std::vector<uint8_t>{75, 149, 29}));
    EXPECT_EQ(convert(2, 29, {0, 0, 255}, 1, 1), (std::vector<uint8_t>{75}));
    // White in 16 bits widens to 248, 252, 248, and (76 * 248 + 150 * 252 + 30 * 248) >> 8 is 250.
    EXPECT_EQ(convert(5, 29, {0xFF, 0xFF}, 1, 1), (std::vector<uint8_t>{250}));
    EXPECT_EQ(convert(1, 2, {1, 2, 3, 4, 5, 6}, 2, 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    std::vector<uint8_t> out(4);
    EXPECT_EQ(MdConvertRGB(nullptr, out.data(), 17, 1, 1), 3u);
    // Fill mode with 8-bit grey: zero bytes leave the destination.
    MdConvertContext* c = nullptr;
    ASSERT_EQ(MdInitConvert(29 << 16 | 29, &c), 0u);
    EXPECT_EQ(MdSetFillMode(c, 1), 3u) << "grey targets have no fill mode";
    MdUninitConvert(c);
    ASSERT_EQ(MdInitConvert(29 << 16 | 36, &c), 0u);
    ASSERT_EQ(MdSetFillMode(c, 1), 0u);
    // A refused mode must leave mode 1 in force, which the conversion below relies on.
    EXPECT_EQ(MdSetFillMode(c, 2), 2u);
    std::vector<uint8_t> dst(8, 9);
    const uint8_t grey[2] = {0, 7};
    MdConvertLine(grey, dst.data(), 2, c);
    EXPECT_EQ(dst, (std::vector<uint8_t>{9, 9, 9, 9, 7, 7, 7, 9}));
    MdUninitConvert(c);
    // An icon's mask: bit set, transparent.
    ASSERT_EQ(MdInitConvert(2 << 16 | 36, &c), 0u);
    MdSetbICOTransColor(c, 1);
    std::vector<uint8_t> bgr(24, 100), rgba(32, 0);
    const uint8_t mask[1] = {0x80};
    MdConvertLine_ICO(bgr.data(), mask, rgba.data(), 8, c);
    EXPECT_EQ(rgba[3], 0);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(rgba[4 * i + 3], 255);
    MdUninitConvert(c);
    EXPECT_EQ(MdInitConvert(5 << 16 | 36, &c), 3u);
    EXPECT_EQ(c, nullptr);
}

TEST(ColourConverter, PathChoice) {
    Manager m(false);
    const uint32_t settings[11] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255};
    const int32_t size[4] = {0, 0, 16, 4};
    struct Case {
        uint32_t target, source, alphaAware;
        bool line;
    };
    // Format 25 to 36 appears twice: only the alpha-aware flag moves it off the line converters.
    // Equal formats do not settle the path either, as 29 and 15 show.
    const Case cases[] = {{29, 29, 0, true}, {15, 15, 0, false}, {36, 25, 1, false}, {36, 25, 0, true},
                          {1, 17, 0, false}, {2, 1, 0, true},    {36, 15, 0, false}};
    for (const Case& c : cases) {
        MPixel t, s;
        MUtilsFormat2MPixel(c.target, &t);
        MUtilsFormat2MPixel(c.source, &s);
        MCC* cc = MCC_Init(m, settings, size, &t, size, &s, 0, 0, c.alphaAware);
        ASSERT_NE(cc, nullptr) << c.source << " -> " << c.target;
        // The settings answer only on the line-converter path.
        EXPECT_EQ(MCC_SetTransColor(cc, 1) == 0, c.line) << c.source << " -> " << c.target;
        __tag_rect r1{0, 0, 0, 0}, r2{0, 0, 4, 4};
        EXPECT_EQ(MCC_Align(cc, &r1, &r2) == 3, c.line);
        uint8_t buf[256] = {0};
        uint8_t* planes[3] = {buf, buf + 64, buf + 80};
        int32_t pitch[3] = {64, 8, 8};
        // The rectangle runs from 2 to 2 and has no rows, so both paths must accept empty work,
        // and sharing the planes between source and target does no harm.
        const __tag_rect none{0, 2, 4, 2};
        EXPECT_EQ(MCC_Process(cc, planes, &none, pitch, 0, planes, pitch), 0u);
        MCC_Release(cc);
    }
}

}  // namespace
