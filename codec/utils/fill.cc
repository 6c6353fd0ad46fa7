// Small drawing utilities over bitmaps: colour fills (opaque, by opacity, through an 8-bit
// mask), masks keyed by two colours, one RGB colour converted to Y, U, V, and the logo.
#include <array>
#include <cstring>

#include "codec/codec.h"

namespace {

// MdUtilConvertErrorCode gets the length of a list as a literal at each call, 3 for this one and 2
// for kMaskList, so a longer or shorter list needs its calls changed too.
const uint32_t kFillList[] = {2, 4, 3};
const uint32_t kMaskList[] = {2, 3};

constexpr uint32_t kMaskFormat = 0x64000000u;

// Weights out of 2^21: opacity 100 without mask is 2073600.
constexpr int64_t kPlainUnit = 20736;
// This is kPlainUnit / 256. Mask value 0 at opacity 100 weighs 255 * 100 * 81 = 2065500, a little
// under the unmasked 2073600.
constexpr int64_t kMaskUnit = 81;

// Moves old towards target by w / 2^21 of the distance. Rounding down makes the two directions
// differ: at weight 2073600, 0 towards 255 gives 252, while 255 towards 0 gives 2. A falling value
// drops by at least 1 for any positive weight, and a rising one may stay put. Weight 0 changes
// nothing.
uint8_t Blend(uint8_t old, int64_t target, int64_t w) {
    const int64_t d = (target - old) * w;
    // Floor division by 2^21, for either sign.
    const int64_t step = d >= 0 ? d >> 21 : -((-d + (int64_t{1} << 21) - 1) >> 21);
    int64_t v = old + step;
    // For weights from 0 to 2^21 the result already lies between old and target; the clamps matter
    // only beyond that range.
    if (v < 0) v = 0;
    if (v > 255) v = 255;
    return static_cast<uint8_t>(v);
}

// The 64-bit y makes the product 64-bit, so large bitmaps do not overflow the offset.
uint8_t* Row(uint8_t* plane, int32_t pitch, int64_t y) { return plane + y * pitch; }

// The formats of a pair share a pixel size and differ in channel order, which ChannelOrder
// decides. The 0x1000 bit does not mean the same order throughout: 0x16000777 and 0x15001454 both
// put blue first.
bool Is565(uint32_t f) { return f == 0x15000454u || f == 0x15001454u; }
bool Is24(uint32_t f) { return f == 0x16000777u || f == 0x16001777u; }
bool Is32(uint32_t f) { return f == 0x37000777u || f == 0x37001777u; }
bool IsPlanar420(uint32_t f) { return f == 0x50000811u || f == 0x50001811u; }

// Bytes per pixel of MdBitmapFillRect; 1 for the formats whose pixels it cannot write.
uint32_t FillRectBytes(uint32_t f) {
    // A format listed here gets painted by MdBitmapFillRect: 2-byte pixels as one 5-6-5 word,
    // 3-byte and 4-byte ones byte by byte. The list is wider than what FillColor accepts.
    switch (f) {
    case 0x15000454u: case 0x15001454u: case 0x50000410u: case 0x50000610u: return 2;
    case 0x16000777u: case 0x16001777u: case 0x16000555u: case 0x16001555u:
    case 0x50000800u: case 0x50001800u: return 3;
    case 0x17000777u: case 0x17001777u: case 0x37000777u: case 0x37001777u: return 4;
    default: return 1;
    }
}

// Takes 8-bit channels and drops their low 3, 2 and 3 bits. For 246, 16, 45 the parts are 0xF000,
// 0x0080 and 0x0005, so the word is 0xF085. The low channel is not masked, so a value above 255
// would spill into the middle field.
uint16_t Pack565(uint32_t high, uint32_t middle, uint32_t low) {
    return static_cast<uint16_t>(((high << 8) & 0xF800u) | ((middle << 3) & 0x7E0u) | (low >> 3));
}

// The rectangle cut to the bitmap; false when nothing of it is left.
bool CutRect(const __tag_rect& in, int32_t width, int32_t height, __tag_rect* out) {
    // Right and bottom are exclusive. A span of -5 to 10 on a width of 8 becomes 0 to 8. A
    // rectangle wholly outside ends with left >= right or top >= bottom, which the final test
    // catches; out is written even then.
    __tag_rect r = in;
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > width) r.right = width;
    if (r.bottom > height) r.bottom = height;
    *out = r;
    return r.left < r.right && r.top < r.bottom;
}

// Plane 0 holds rows of at least width pixels of `bytes` bytes.
bool PlaneFits(const __tag_MBITMAP& b, int plane, int64_t rowBytes) {
    // A zero or negative pitch fails, so the row loops can count on rows that go forward in memory
    // and do not overlap.
    return b.plane[plane] && b.pitch[plane] > 0 && int64_t{b.pitch[plane]} >= rowBytes;
}

// Channel values of the colour word in the memory order of a pixel format (first, second,
// third byte; for 16-bit pixels the high, middle and low fields).
void ChannelOrder(uint32_t format, uint32_t colour, uint8_t out[3]) {
    // The colour word holds red in its lowest byte, and its top byte is ignored. 0x2D10F6 is red
    // 246, green 16, blue 45, which becomes 45, 16, 246 for 0x16000777.
    const uint8_t r = colour & 255u, g = (colour >> 8) & 255u, b = (colour >> 16) & 255u;
    const bool bgr = format == 0x16000777u || format == 0x37000777u || format == 0x15001454u;
    out[0] = bgr ? b : r;
    out[1] = g;
    out[2] = bgr ? r : b;
}

struct Weights {
    const __tag_MBITMAP* mask;  // or null
    int64_t opacity;
    // The weight at (x, y); `masked` tells whether the mask covers it.
    int64_t At(int64_t x, int64_t y, bool* masked) const {
        *masked = mask && x < mask->width && y < mask->height;
        // Mask coordinates are those of the bitmap, not of the filled rectangle. Pixels beyond the
        // mask's right or bottom edge are still painted, at the plain opacity.
        if (!*masked) return opacity * kPlainUnit;
        const uint8_t m = mask->plane[0][y * mask->pitch[0] + x];
        // The mask is inverted: 255 protects a pixel and 0 lets the most colour through. Value 55
        // at opacity 50 weighs 200 * 50 * 81 = 810000, about 39 percent.
        return (255 - int64_t{m}) * opacity * kMaskUnit;
    }
};

// Expects a rectangle already cut to the bitmap and channel values already in memory order; it
// checks neither.
void FillRgb(__tag_MBITMAP* b, const __tag_rect& r, const uint8_t value[3], const Weights& w) {
    const uint32_t f = b->format;
    const int64_t bpp = Is565(f) ? 2 : Is24(f) ? 3 : 4;
    for (int64_t y = r.top; y < r.bottom; ++y) {
        uint8_t* row = Row(b->plane[0], b->pitch[0], y);
        for (int64_t x = r.left; x < r.right; ++x) {
            uint8_t* p = row + x * bpp;
            bool masked = false;
            const int64_t weight = w.At(x, y, &masked);
            // Even the weight for opacity 100 stays below 2^21, so a blend would stop short of the
            // colour; full opacity is copied instead. FillColor sends unmasked opaque fills
            // elsewhere, so here this applies to pixels beyond the mask's edge.
            const bool write = !masked && w.opacity == 100;
            if (bpp == 2) {
                const uint32_t v = p[0] | uint32_t{p[1]} << 8;
                // Each field is widened to 8 bits with its low bits zero, so 0xFFFF reads as 248,
                // 252, 248. This puts the pixel on the same scale as value before blending and
                // repacking.
                uint8_t c[3] = {static_cast<uint8_t>((v & 0xF800u) >> 8), static_cast<uint8_t>((v & 0x7E0u) >> 3),
                                static_cast<uint8_t>((v & 0x1Fu) << 3)};
                for (int k = 0; k < 3; ++k) c[k] = write ? value[k] : Blend(c[k], value[k], weight);
                const uint16_t packed = Pack565(c[0], c[1], c[2]);
                p[0] = static_cast<uint8_t>(packed);
                p[1] = static_cast<uint8_t>(packed >> 8);
                continue;
            }
            for (int k = 0; k < 3; ++k) p[k] = write ? value[k] : Blend(p[k], value[k], weight);
            // Without a mask the pixel becomes opaque at any opacity. With one, alpha is kept,
            // even for pixels the mask does not cover.
            if (bpp == 4 && !w.mask) p[3] = 255;
        }
    }
}

MdResult FillYuv(ZOLN_CMgr* manager, __tag_MBITMAP* b, __tag_rect r, uint32_t colour, const Weights& w) {
    uint32_t y = 0, u = 0, v = 0;
    const uint32_t red = colour & 255u, green = (colour >> 8) & 255u, blue = (colour >> 16) & 255u;
    // The two planar formats take different conversions. The colour is converted before any pixel
    // is touched, so a failure leaves the bitmap unchanged.
    const MdResult e = b->format == 0x50001811u ? MdUtilRGB2YUV_YCbCr(manager, red, green, blue, &y, &u, &v)
                                                : MdUtilRGB2YUV(manager, red, green, blue, &y, &u, &v);
    if (e != MD_OK) return e;
    // One chroma sample serves a 2 x 2 block, so edges are rounded down to even numbers: columns 1
    // to 5 become 0 to 4. The left and top may gain a line and the right and bottom may lose one;
    // a span of 2 to 3 becomes empty.
    r.left &= ~1, r.top &= ~1, r.right &= ~1, r.bottom &= ~1;
    if (r.right - r.left < 2 || r.bottom - r.top < 2) return MD_OK;
    for (int64_t yy = r.top; yy < r.bottom; ++yy) {
        uint8_t* luma = Row(b->plane[0], b->pitch[0], yy);
        uint8_t* cu = Row(b->plane[1], b->pitch[1], yy / 2);
        uint8_t* cv = Row(b->plane[2], b->pitch[2], yy / 2);
        for (int64_t x = r.left; x < r.right; ++x) {
            bool masked = false;
            const int64_t weight = w.At(x, yy, &masked);
            luma[x] = Blend(luma[x], y, weight);
            // Chroma is blended once per block, with the weight of the block's top left pixel; the
            // mask at the other three affects luma only.
            if ((yy & 1) == 0 && (x & 1) == 0) {
                cu[x / 2] = Blend(cu[x / 2], u, weight);
                cv[x / 2] = Blend(cv[x / 2], v, weight);
            }
        }
    }
    return MD_OK;
}

MdResult FillColor(ZOLN_CMgr* manager, __tag_MBITMAP* b, uint32_t colour, const __tag_rect* rect,
                   const __tag_MBITMAP* mask, uint32_t opacity) {
    if (!b || !rect) return MD_ERR_INVALID;
    // Opacity is a percentage: above 100 the blend would overshoot the colour.
    if (opacity > 100) return MD_ERR_INVALID;
    // This succeeds before the bitmap's size and format are looked at. With a mask the checks
    // below still run, although every weight is then 0.
    if (opacity == 0 && !mask) return MD_OK;
    if (b->width < 1 || b->height < 1) return MD_ERR_UNSUPPORTED;
    const uint32_t f = b->format;
    const bool rgb = Is565(f) || Is24(f) || Is32(f);
    if (!rgb && !IsPlanar420(f)) return MD_ERR_UNSUPPORTED;
    const int64_t bpp = Is565(f) ? 2 : Is24(f) ? 3 : Is32(f) ? 4 : 1;
    if (!PlaneFits(*b, 0, bpp * b->width)) return MD_ERR_INVALID;
    const bool whole = rect->left == 0 && rect->top == 0 && rect->right == b->width && rect->bottom == b->height;
    // Zero bytes are black only in the 16-bit and 24-bit formats: 32-bit pixels need alpha 255,
    // and planar ones need converted values. The memset also clears the padding at the end of
    // rows, so it is kept to a rectangle that matches the bitmap exactly.
    if ((colour & 0xFFFFFFu) == 0 && !mask && opacity == 100 && whole && (Is565(f) || Is24(f))) {
        std::memset(b->plane[0], 0, static_cast<size_t>(int64_t{b->pitch[0]} * b->height));
        return MD_OK;
    }
    if (mask) {
        if (mask->width < 1 || mask->height < 1) return MD_ERR_UNSUPPORTED;
        // The mask may be smaller than the bitmap, since Weights::At checks its bounds for each
        // pixel.
        if (mask->format != kMaskFormat || !PlaneFits(*mask, 0, mask->width)) return MD_ERR_INVALID;
    }
    __tag_rect r;
    if (!CutRect(*rect, b->width, b->height, &r)) return MD_OK;
    const Weights w{mask, opacity};
    if (IsPlanar420(f)) {
        // Rounded up, so an odd width has a sample for its last column: width 5 needs 3.
        const int64_t chroma = (int64_t{b->width} + 1) / 2;
        if (!PlaneFits(*b, 1, chroma) || !PlaneFits(*b, 2, chroma)) return MD_ERR_INVALID;
        return FillYuv(manager, b, r, colour, w);
    }
    uint8_t value[3];
    ChannelOrder(f, colour, value);
    // MdBitmapFillRect reports MD_OK even when it paints nothing, so the checks above must come
    // first for errors to reach the caller.
    if (!mask && opacity == 100) return MdBitmapFillRect(b, value[0], value[1], value[2], &r);
    FillRgb(b, r, value, w);
    return MD_OK;
}

// The logo: 60 x 18 pixels, '#' in the logo colour, 'o' black, '.' left as it is. Packed
// at 2 bits per pixel, lowest bits first, bottom row first.
constexpr int kLogoWidth = 60, kLogoHeight = 18, kLogoRowBytes = 15;
constexpr const char* kLogoArt[kLogoHeight] = {
    ".oooooooooooooooooooooooooooooooooooooooooooooooooooooooooo.",
    "o##########################################################o",
    "o########ooooo##ooo##ooooo#ooooo#o###o#oooo###ooo##########o",
    "o########ooooo##ooo##ooooo#ooooo#o###o#oooo###ooo##########o",
    "o##########o###o###o#####o#o#####oo##o#o###o#o###o#########o",
    "o##########o###o###o#####o#o#####oo##o#o###o#o###o#########o",
    "o##########o###o###o####o##o#####o#o#o#o###o#o###o#########o",
    "o##########o###o###o####o##o#####o#o#o#o###o#o###o#########o",
    "o##########o###ooooo###o###oooo##o##oo#o###o#o###o#########o",
    "o##########o###ooooo###o###oooo##o##oo#o###o#o###o#########o",
    "o##########o###o###o##o####o#####o###o#o###o#o###o#########o",
    "o##########o###o###o##o####o#####o###o#o###o#o###o#########o",
    "o##########o###o###o#o#####o#####o###o#o###o#o###o#########o",
    "o##########o###o###o#o#####o#####o###o#o###o#o###o#########o",
    "o##########o###o###o#ooooo#ooooo#o###o#oooo###ooo##########o",
    "o##########o###o###o#ooooo#ooooo#o###o#oooo###ooo##########o",
    "o##########################################################o",
    ".oooooooooooooooooooooooooooooooooooooooooooooooooooooooooo.",
};

// Codes 0 and 1 are painted and anything above 1 is skipped, so a character other than the two
// painted ones leaves its pixel alone.
constexpr uint8_t LogoCode(char c) { return c == '#' ? 1 : c == 'o' ? 0 : 2; }

// Runs at compile time. Pixel x goes to byte x / 4 at bit 2 * (x % 4), so pixel 5 takes bits 2 and
// 3 of byte 1. The array starts zeroed, which the |= relies on. Four pixels ".ooo" pack to 0x02.
constexpr std::array<uint8_t, kLogoRowBytes * kLogoHeight> PackLogo() {
    std::array<uint8_t, kLogoRowBytes * kLogoHeight> out{};
    for (int row = 0; row < kLogoHeight; ++row) {
        const char* art = kLogoArt[kLogoHeight - 1 - row];  // stored bottom row first
        for (int x = 0; x < kLogoWidth; ++x) {
            out[static_cast<size_t>(row * kLogoRowBytes + x / 4)] |= static_cast<uint8_t>(LogoCode(art[x]) << (2 * (x % 4)));
        }
    }
    return out;
}

constexpr std::array<uint8_t, kLogoRowBytes * kLogoHeight> kLogo = PackLogo();

// Bytes of one logo pixel: where in the pixel the colour goes and its three bytes.
struct LogoPaint {
    int offset;
    int bytes;  // 2: a 16-bit word
    uint8_t colour[3];
    uint16_t word;
};

// The colour bytes are listed in the memory order of each format. False means the format has no
// paint, which MdUtilsAddLogo treats as success without drawing.
bool LogoPaintOf(uint32_t f, LogoPaint* p) {
    switch (f) {
    case 0x16000777u: *p = LogoPaint{0, 3, {45, 16, 246}, 0}; return true;
    case 0x16001777u: *p = LogoPaint{0, 3, {246, 16, 45}, 0}; return true;
    // The colour of the 24-bit pixels, red in the high field or in the low one.
    case 0x15000454u: *p = LogoPaint{0, 2, {0, 0, 0}, 0xF085}; return true;
    // Both words are Pack565 of the same colour: 246, 16, 45 gives 0xF085 and 45, 16, 246 gives
    // 0x289E.
    case 0x15001454u: *p = LogoPaint{0, 2, {0, 0, 0}, 0x289E}; return true;
    // Colour bytes first and alpha in the fourth byte, as the fill writes them.
    case 0x37001777u: case 0x37005777u: *p = LogoPaint{0, 4, {246, 16, 45}, 0}; return true;
    case 0x37000777u: case 0x37004777u: *p = LogoPaint{0, 4, {45, 16, 246}, 0}; return true;
    default: return false;
    }
}

// Keeps a box inside a side, which must be at least as long as the box. With side 100 and box 62,
// 37 stays, 50 becomes 38 and -3 becomes 0. The sum is 64-bit so that a huge position does not
// overflow.
int32_t LogoCorner(int32_t at, int32_t side, int32_t box) {
    if (at < 0) return 0;
    if (int64_t{at} + box < side) return at;
    return side - box;
}

}  // namespace

extern "C" {

MdResult MdBitmapFillColor(ZOLN_CMgr* manager, __tag_MBITMAP* bitmap, uint32_t colour, __tag_rect* rect,
                           __tag_MBITMAP* mask, uint32_t opacity) {
    // Results of FillColor, success included, leave through this conversion, so inside it the
    // plain codes are used.
    return MdUtilConvertErrorCode(FillColor(manager, bitmap, colour, rect, mask, opacity), kFillList, 3);
}

// The three values are in memory order, or the high, middle and low fields of a 16-bit pixel, not
// a colour word. Bad input and formats it cannot write are passed over silently with MD_OK.
MdResult MdBitmapFillRect(__tag_MBITMAP* b, uint8_t first, uint8_t second, uint8_t third, __tag_rect* rect) {
    if (!b || !rect) return MD_OK;
    const uint32_t bpp = FillRectBytes(b->format);
    __tag_rect r;
    if (bpp == 1 || b->width < 1 || b->height < 1 || !CutRect(*rect, b->width, b->height, &r)) return MD_OK;
    if (!PlaneFits(*b, 0, int64_t{bpp} * b->width)) return MD_OK;
    // The first row is built pixel by pixel and then copied to the rows below it, starting at top
    // + 1.
    uint8_t* first_row = Row(b->plane[0], b->pitch[0], r.top) + int64_t{r.left} * bpp;
    const uint16_t packed = Pack565(first, second, third);
    for (int64_t x = 0; x < r.right - r.left; ++x) {
        uint8_t* p = first_row + x * bpp;
        if (bpp == 2) {
            p[0] = static_cast<uint8_t>(packed);
            p[1] = static_cast<uint8_t>(packed >> 8);
        } else {
            p[0] = first, p[1] = second, p[2] = third;
            if (bpp == 4) p[3] = 255;
        }
    }
    const size_t rowBytes = static_cast<size_t>(int64_t{r.right - r.left} * bpp);
    for (int64_t y = r.top + 1; y < r.bottom; ++y)
        std::memcpy(Row(b->plane[0], b->pitch[0], y) + int64_t{r.left} * bpp, first_row, rowBytes);
    return MD_OK;
}

// Colour A gives 0 and colour B gives 255, so a fill through the mask paints where A was and
// leaves B. The mask must have exactly the picture's size.
MdResult MdGetMaskBuffer(__tag_MBITMAP* picture, uint32_t colourA, uint32_t colourB, __tag_MBITMAP* mask) {
    MdResult r = MD_OK;
    if (!picture || !mask) r = MD_ERR_INVALID;
    else if (mask->format != kMaskFormat || picture->format != 0x16000777u) r = MD_ERR_UNSUPPORTED;
    else if (mask->width != picture->width || mask->height != picture->height || picture->width < 1 ||
             picture->height < 1 || !PlaneFits(*picture, 0, int64_t{picture->width} * 3) ||
             !PlaneFits(*mask, 0, mask->width))
        r = MD_ERR_INVALID;
    if (r != MD_OK) return MdUtilConvertErrorCode(r, kMaskList, 2);
    // Bytes 0, 1, 2 of a pixel are the colour word's bits 16-23, 8-15, 0-7.
    const int shift[3] = {16, 8, 0};
    // The first byte in which the two colours differ, blue before green before red, serves as the
    // scale for pixels that match neither.
    int key = -1;
    for (int k = 0; k < 3 && key < 0; ++k) {
        if (((colourA >> shift[k]) & 255u) != ((colourB >> shift[k]) & 255u)) key = k;
    }
    // Colours equal in their low 24 bits offer no scale, and a - bk would be a division by zero.
    if (key < 0) return MdUtilConvertErrorCode(MD_ERR_INVALID, kMaskList, 2);
    auto byteOf = [&](uint32_t c, int k) { return static_cast<int64_t>((c >> shift[k]) & 255u); };
    const int64_t a = byteOf(colourA, key), bk = byteOf(colourB, key);
    for (int64_t y = 0; y < picture->height; ++y) {
        const uint8_t* p = Row(picture->plane[0], picture->pitch[0], y);
        uint8_t* m = Row(mask->plane[0], mask->pitch[0], y);
        for (int64_t x = 0; x < picture->width; ++x, p += 3) {
            bool isA = true, isB = true;
            for (int k = 0; k < 3; ++k) {
                isA = isA && p[k] == byteOf(colourA, k);
                isB = isB && p[k] == byteOf(colourB, k);
            }
            if (isB) {
                m[x] = 255;
            } else if (isA) {
                m[x] = 0;
            } else {
                // Only the key byte counts here. With a = 200 and bk = 50, a byte of 100 gives t =
                // 85 and mask 170; 30 gives -34, stored as 255, and 220 gives 289, stored as 0.
                // Numerator and divisor change sign together, so a < bk works too.
                const int64_t t = (p[key] - bk) * 255 / (a - bk);
                m[x] = t < 0 ? 255 : t > 255 ? 0 : static_cast<uint8_t>(255 - t);
            }
        }
    }
    return MD_OK;
}

MdResult MdUtilRGB2YUVInternal(ZOLN_CMgr* manager, uint32_t red, uint32_t green, uint32_t blue, uint32_t* y,
                               uint32_t* u, uint32_t* v, uint32_t fullSwing) {
    // Larger channel values are refused because the casts below would cut them to 8 bits.
    if (!y || !u || !v || red > 255 || green > 255 || blue > 255) return MD_ERR_INVALID;
    // One pixel each side, in blocks large enough for any engine's block step.
    alignas(16) uint8_t source[16 * 4] = {static_cast<uint8_t>(blue), static_cast<uint8_t>(green),
                                          static_cast<uint8_t>(red)};
    alignas(16) uint8_t luma[16 * 4] = {0}, cb[16 * 4] = {0}, cr[16 * 4] = {0};
    // fullSwing acts only through the destination format chosen here. The source bytes above are
    // laid out blue, green, red to suit 0x16000777.
    MPPImageDesc dst{fullSwing ? 0x50001811u : 0x50000811u, 1, 1, nullptr};
    MPPImageDesc src{0x16000777u, 1, 1, nullptr};
    MPPParams params;
    std::memset(&params, 0, sizeof params);
    params.blockMode = 256;
    MdPPWrapper* wrapper = nullptr;
    MPPHandle* engine = nullptr;
    MdResult r = MdPPWrapperCreateEx(manager, &wrapper, &dst, &src, &params, &engine);
    if (r == MD_OK) {
        uint8_t* dp[3] = {luma, cb, cr};
        uint8_t* sp[3] = {source, nullptr, nullptr};
        // All planes, source included, share a pitch of 16, which makes each 64-byte buffer four
        // rows.
        const int32_t pitch[3] = {16, 16, 16};
        const __tag_rect one{0, 0, 1, 1};
        r = static_cast<MdResult>(MPProcess(engine, dp, &one, pitch, sp, pitch));
    }
    // Reached whether creation or processing failed or not, so the wrapper is released on each
    // path. The outputs are written only after success.
    MdPPWrapperDestroy(wrapper);
    if (r != MD_OK) return r;
    *y = luma[0], *u = cb[0], *v = cr[0];
    return MD_OK;
}

MdResult MdUtilRGB2YUV(ZOLN_CMgr* manager, uint32_t red, uint32_t green, uint32_t blue, uint32_t* y, uint32_t* u,
                       uint32_t* v) {
    return MdUtilRGB2YUVInternal(manager, red, green, blue, y, u, v, 0);
}

MdResult MdUtilRGB2YUV_YCbCr(ZOLN_CMgr* manager, uint32_t red, uint32_t green, uint32_t blue, uint32_t* y,
                             uint32_t* u, uint32_t* v) {
    return MdUtilRGB2YUVInternal(manager, red, green, blue, y, u, v, 1);
}

MdResult MdUtilsAddLogo(__tag_MBITMAP* b, int32_t x, int32_t y) {
    // One pixel more each way than the 62 x 20 box, so LogoCorner's side - box is at least 1.
    if (!b || b->width < 63 || b->height < 21) return MD_ERR_INVALID;
    LogoPaint paint;
    if (!LogoPaintOf(b->format, &paint)) return MD_OK;
    const int64_t bpp = paint.bytes == 2 ? 2 : paint.bytes;
    if (!PlaneFits(*b, 0, bpp * b->width)) return MD_ERR_INVALID;
    // The box is 2 pixels larger than the art each way, and the art sits in its top left corner.
    // At width 100, x = 90 becomes 38 and the logo covers columns 38 to 97.
    const int32_t cx = LogoCorner(x, b->width, 62), cy = LogoCorner(y, b->height, 20);
    for (int row = 0; row < kLogoHeight; ++row) {
        // Undoes the bottom-first storage: screen row 0 reads stored row 17.
        const uint8_t* codes = &kLogo[static_cast<size_t>((kLogoHeight - 1 - row) * kLogoRowBytes)];
        uint8_t* out = Row(b->plane[0], b->pitch[0], int64_t{cy} + row) + int64_t{cx} * bpp;
        for (int px = 0; px < kLogoWidth; ++px, out += bpp) {
            const uint32_t code = (codes[px / 4] >> (2 * (px % 4))) & 3u;
            if (code > 1) continue;
            if (paint.bytes == 2) {
                const uint16_t word = code ? paint.word : 0;
                out[0] = static_cast<uint8_t>(word);
                out[1] = static_cast<uint8_t>(word >> 8);
                continue;
            }
            // In 32-bit pixels the fourth byte keeps its old value, unlike in the fills.
            for (int k = 0; k < 3; ++k) out[paint.offset + k] = code ? paint.colour[k] : 0;
        }
    }
    return MD_OK;
}

MdResult MdUtilsGetLogoSize(uint32_t* width, uint32_t* height) {
    // The reported size is the box used for placement, not the 60 x 18 art, and must stay equal to
    // the box sizes in MdUtilsAddLogo.
    if (!width || !height) return MD_ERR_INVALID;
    *width = 62;
    *height = 20;
    return MD_OK;
}

MdResult MdUtilAddLogoEx(__tag_MBITMAP* b) {
    if (!b) return MD_ERR_INVALID;
    return Is565(b->format) || Is24(b->format) ? MD_OK : MD_ERR_UNSUPPORTED;
}

}  // extern "C"
