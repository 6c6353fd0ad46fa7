// Colour coefficients, the fixed-point adjustment arithmetic and the lookup tables of the
// post-processor, and the per-pixel colour formulas every converter shares.
#ifndef TAZENDO_COLORCONV_PP_COLOUR_H
#define TAZENDO_COLORCONV_PP_COLOUR_H

#include <cstdint>

#include "colorconv/pp_internal.h"

namespace tz_cc {

// {Y gain, Cr to R, Cr to G, Cb to B, Cb to G, R offset, G offset, B offset}, 16.16.
const int32_t* YuvToRgbCoefficients(uint32_t colorimetry);

// Block alignments: horizontal for block modes 2 and 3, then vertical.
extern const uint32_t kBlockAlign[4];

int32_t Q8Mul(int32_t gain, int32_t value);
// Adjustment state from clamped words (-128..128).
struct Adjust {
    int32_t brightness, c, s;  // c' and s'
    int32_t gc() const { return 4 * (c + 64); }
    int32_t gs() const { return 4 * (s + 64); }
};
Adjust MakeAdjust(int32_t brightness, int32_t contrast, int32_t saturation);
int32_t ApplyContrast(const Adjust& a, int32_t k, bool withSaturation);
int32_t ApplyBrightness(const Adjust& a, int32_t level, int32_t k);

// Table layouts.
constexpr uint32_t kTable8Size = 4352, kTable8Y = 320, kTable8Cb = 576, kTable8Cr = 832;
constexpr uint32_t kTable16Size = 3552, kTable16Y = 120, kTable16Cb = 376, kTable16Cr = 632;
constexpr uint32_t kYuvMapSize = 512;

// The clamp tables at the start of each YUV-to-RGB table (static constant data).
template <int N>
struct ByteTable {
    uint8_t v[N];
};
constexpr ByteTable<1280> MakeClamp8() {  // clamp(k - 512, 0, 255)
    ByteTable<1280> t{};
    for (int k = 0; k < 1280; ++k) t.v[k] = static_cast<uint8_t>(k < 512 ? 0 : k > 767 ? 255 : k - 512);
    return t;
}
constexpr ByteTable<480> MakeClamp565() {  // clamp(k - 64, 0, 31), then clamp(j - 128, 0, 63)
    ByteTable<480> t{};
    for (int k = 0; k < 160; ++k) t.v[k] = static_cast<uint8_t>(k < 64 ? 0 : k > 95 ? 31 : k - 64);
    for (int j = 0; j < 320; ++j) t.v[160 + j] = static_cast<uint8_t>(j < 128 ? 0 : j > 191 ? 63 : j - 128);
    return t;
}
inline constexpr ByteTable<1280> kClamp8 = MakeClamp8();
inline constexpr ByteTable<480> kClamp565 = MakeClamp565();

// Fills a YUV-to-RGB table (tableSize bytes) for the build context; 16-bit destinations
// use the 5/6-bit clamp layout.
void BuildYuvToRgbTable(const MPPBuildContext& ctx, bool sixteenBit, uint8_t* table);
// Fills the 512-byte Y map and UV map of a YUV-to-YUV conversion with adjustments.
void BuildYuvMaps(MPPBuildContext& ctx, uint8_t* table);

inline uint32_t LoadWord(const uint8_t* p) {
    uint32_t w;
    __builtin_memcpy(&w, p, 4);
    return w;
}

// RGB to luma and chroma by the destination colorimetry word; 8-bit channels in.
inline uint32_t RgbToY(uint32_t cw, uint32_t r, uint32_t g, uint32_t b) {
    const bool bt601 = (cw & 0x10000u) != 0, full = (cw & 2u) != 0;
    uint32_t t;
    if (bt601 && full) {
        t = 77 * r + 150 * g + 29 * b + 128;
        if (t > 0xFF00u) t = 0xFF00u;
    } else if (bt601) {
        t = 65 * r + 129 * g + 25 * b + 4096;
    } else if (full) {
        t = 54 * r + 183 * g + 18 * b + 128;
        if (t > 0xFF00u) t = 0xFF00u;
    } else {
        t = 47 * r + 157 * g + 16 * b + 4096;
    }
    return t >> 8;
}

inline void RgbToUV(uint32_t cw, int32_t r, int32_t g, int32_t b, uint32_t* u, uint32_t* v) {
    const bool bt601 = (cw & 0x10000u) != 0, full = (cw & 2u) != 0;
    int32_t tu, tv;
    if (bt601 && full) {
        tu = -43 * r - 85 * g + 128 * b + 32768;
        tv = 128 * r - 107 * g - 21 * b + 32895;
        if (tu > 0xFF00) tu = 0xFF00;
        if (tv > 0xFF00) tv = 0xFF00;
        *u = static_cast<uint32_t>(tu) >> 8;
        *v = static_cast<uint32_t>(tv) >> 8;
    } else if (full) {
        tu = -29 * r - 99 * g + 128 * b + 32768;
        tv = 32 * r - 29 * g - 3 * b + 8192;
        *u = static_cast<uint32_t>(tu) >> 8;
        *v = static_cast<uint32_t>(tv) >> 6;
    } else if (bt601) {
        tu = -19 * r - 37 * g + 56 * b + 16384;
        tv = 56 * r - 47 * g - 9 * b + 16384;
        *u = static_cast<uint32_t>(tu) >> 7;
        *v = static_cast<uint32_t>(tv) >> 7;
    } else {
        tu = -13 * r - 43 * g + 56 * b + 16384;
        tv = 56 * r - 51 * g - 5 * b + 16384;
        *u = static_cast<uint32_t>(tu) >> 7;
        *v = static_cast<uint32_t>(tv) >> 7;
    }
}

// The multiply-accumulate form with Q14 rows (luma, then chroma).
void RgbToYuvQ14(uint32_t cw, uint32_t r, uint32_t g, uint32_t b, uint32_t* y, uint32_t* u,
                 uint32_t* v);

// YUV to RGB through a lookup table: the word entries and the clamp lookups of one
// destination, with the error carry of a narrower channel.
//
// A channel sum indexes its clamp table by sum >> shift. Inside the table's own range the
// value is the table's; beyond it (extreme adjustments only) the value saturates: 0 below
// the range and for negative sums, the channel maximum above it. The extended tables
// hold that function for every index, so a lookup needs no test.
struct ClampExtension {
    uint8_t clamp8[4096];   // shift 20
    uint8_t clamp5[512];    // shift 23
    uint8_t clamp6[1024];   // shift 22
};
void BuildClampExtension(const uint8_t* table, bool sixteenBit, ClampExtension* ext);

struct TableLookup {
    const uint8_t* yw;   // word entries
    const uint8_t* cbw;
    const uint8_t* crw;
    const uint8_t* clamp[3];  // red, green, blue
    uint32_t shift[3];
    uint32_t carryMask[3];

    void Init(const uint8_t* t, uint32_t yIndex, uint32_t cbIndex, uint32_t crIndex, bool sixteenBit,
              const MPPChannels& dst, const ClampExtension& ext);
    uint32_t Cb(uint32_t u) const { return LoadWord(cbw + 4 * u); }
    uint32_t Cr(uint32_t v) const { return LoadWord(crw + 4 * v); }
    uint32_t Y(uint32_t y) const { return LoadWord(yw + 4 * y); }
    uint32_t Clamp(int ch, uint32_t sum) const { return clamp[ch][sum >> shift[ch]]; }
    // Sums of one pixel: R, G, B.
    static void Sums(uint32_t yt, uint32_t cb, uint32_t cr, uint32_t* r, uint32_t* g, uint32_t* b) {
        *r = yt + cr;
        *b = yt + cb;
        *g = yt + ((cb + cr) << 16);
    }
};

// Start values of the dither carries of a c-bit channel.
inline uint32_t CarryStart(uint32_t size) {
    return size >= 8 ? 0 : ((((1u << (8 - size)) - 1u) >> 1) << 20);
}
inline uint32_t CarryMask(uint32_t size) { return size >= 8 ? 0 : (((1u << (8 - size)) - 1u) << 20); }

// Shift helpers: left for positive, right for negative, nothing beyond the word.
inline uint32_t ShiftBy(uint32_t v, int32_t s) {
    if (s >= 0) return s >= 32 ? 0 : v << s;
    return s <= -32 ? 0 : v >> (-s);
}

}  // namespace tz_cc

#endif
