// Colour coefficient blocks, adjustment arithmetic and the lookup tables.

#include "colorconv/pp_colour.h"

#include <cstring>

namespace tz_cc {
namespace {

// Holds the colour arithmetic of the build: coefficient sets, the brightness, contrast and
// saturation formulas, and the tables made from them. MPPBuildEngine calls BuildYuvToRgbTable for
// YUV to RGB and BuildYuvMaps when YUV to YUV needs adjusting. BuildClampExtension widens the
// clamp part of an RGB table to every possible index, and TableLookup::Init ties table and
// extension together. Gains and levels are 16.16; RgbToYuvQ14 works in 14-bit fractions and uses
// no table.
constexpr int32_t kCoef601Full[8] = {65536, 91881, 46802, 116130, 22554, 11760828, 8877496, 14864613};
constexpr int32_t kCoef709Full[8] = {65536, 103206, 30677, 121609, 12275, 13210380, 5497894, 15565901};
constexpr int32_t kCoef709Studio[8] = {76605, 117952, 35062, 138982, 14031, 16323497, 5058226, 19015401};
constexpr int32_t kCoef601Studio[8] = {76605, 105048, 53510, 132796, 25788, 14671780, 8924535, 18223517};

// {Yr, Yg, Yb, Ur, Ug, Ub, Vr, Vg, Vb} and the luma offset.
struct Q14Row {
    int32_t c[9];
    int32_t offset;
};
// The offset is 16 in 14-bit fractions. The studio luma weights sum to 14017, so white gives
// (14017 * 255 + 0x40000) >> 14 = 234; the full row below sums to 16384 and gives 255.
constexpr Q14Row kQ14601Studio = {{4191, 8228, 1598, -2419, -4750, 7168, 7168, -6003, -1166}, 0x40000};
constexpr Q14Row kQ14601Full = {{4899, 9617, 1868, -2765, -5427, 8192, 8192, -6860, -1332}, 0};
constexpr Q14Row kQ14709Studio = {{2980, 10024, 1013, -1643, -5525, 7168, 7168, -6511, -657}, 0x40000};
constexpr Q14Row kQ14709Full = {{3483, 11718, 1183, -1878, -6314, 8192, 8192, -7442, -751}, 0};

// Keeps 12 integer and 4 fraction bits of a 16.16 value, so that two channels fit in one 32-bit
// word. Negative values wrap, which the clamp tables account for.
inline uint32_t Field(uint32_t x) { return (x & 0x0FFFFFFFu) >> 12; }

inline void StoreWord(uint8_t* p, uint32_t w) { std::memcpy(p, &w, 4); }

int32_t Clamp255(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int32_t>(v); }

}  // namespace

// AdjustAspect reads entry 0 for block mode 2 and entry 1 for mode 3.
const uint32_t kBlockAlign[4] = {2, 4, 2, 4};

const int32_t* YuvToRgbCoefficients(uint32_t colorimetry) {
    switch (colorimetry) {
    case kCw601Full: return kCoef601Full;
    case kCw709Full: return kCoef709Full;
    case kCw709Studio: return kCoef709Studio;
    // Any unlisted colorimetry is treated as BT.601 studio range.
    default: return kCoef601Studio;
    }
}

// Multiplies by a gain in 1/256 units and rounds halves away from zero, alike for both signs: 128
// times 3 gives 2, and 128 times -3 gives -2. The product is formed in 64 bits.
int32_t Q8Mul(int32_t gain, int32_t value) {
    const int64_t g = gain, v = value;
    const int64_t mag = ((g < 0 ? -g : g) * (v < 0 ? -v : v) + 128) / 256;
    return static_cast<int32_t>((g < 0) != (v < 0) ? -mag : mag);
}

Adjust MakeAdjust(int32_t brightness, int32_t contrast, int32_t saturation) {
    Adjust a;
    a.brightness = brightness;
    // Negative settings count half, so -128 becomes -64.
    a.c = contrast >= 0 ? contrast : (contrast >> 1);
    a.s = saturation >= 0 ? saturation : (saturation >> 1);
    return a;
}

int32_t ApplyContrast(const Adjust& a, int32_t k, bool withSaturation) {
    return Q8Mul(a.gc(), withSaturation ? Q8Mul(a.gs(), k) : k);
}

int32_t ApplyBrightness(const Adjust& a, int32_t level, int32_t k) {
    const int32_t l = level - 2 * a.s * k;
    // Contrast pivots on 0x800000, which is 128 in 16.16, so a level there stays put. With c = 64
    // and s = 0, a level of 0 moves to -0x800000.
    return l + Q8Mul(-4 * a.c, 0x800000 - l);
}

void BuildYuvToRgbTable(const MPPBuildContext& ctx, bool sixteenBit, uint8_t* table) {
    const int32_t* K = YuvToRgbCoefficients(ctx.srcDecoded.word4);
    Adjust a = MakeAdjust(ctx.params.brightness, ctx.params.contrast, ctx.params.saturation);
    // A grey source keeps only its brightness setting.
    if (ctx.srcDecoded.code == kFmtGrey) a.c = a.s = 0;
    const int32_t gc = a.gc(), gs = a.gs();
    const int32_t yk = Q8Mul(gc, K[0]);
    const int32_t crR = Q8Mul(gc, Q8Mul(gs, K[1]));
    const int32_t crG = Q8Mul(gc, Q8Mul(gs, -K[2]));
    const int32_t cbB = Q8Mul(gc, Q8Mul(gs, K[3]));
    const int32_t cbG = Q8Mul(gc, Q8Mul(gs, -K[4]));
    const int64_t b = a.brightness, s2 = 2 * static_cast<int64_t>(a.s);
    // The chroma offsets are folded into one level per channel. Green gets its rounding half here,
    // red and blue get theirs when r0 and b0 are formed.
    int64_t levels[3] = {K[0] * b - K[5] - s2 * K[1], K[0] * b + K[6] + 32768 + s2 * (K[2] + K[4]),
                         K[0] * b - K[7] - s2 * K[3]};
    for (int64_t& x : levels) x += Q8Mul(-4 * a.c, static_cast<int32_t>(0x800000 - x));

    // The bias moves black to a positive clamp index, leaving room for negative results: 512 for
    // 8-bit channels, 288 for 6-bit and 64 for 5-bit ones.
    uint32_t bias[3] = {512u << 16, 512u << 16, 512u << 16};
    if (sixteenBit) {
        for (int ch = 0; ch < 3; ++ch)
            bias[ch] = ctx.dstChannels.size[ch] == 6 ? (288u << 18) : (64u << 19);
    }
    const uint32_t r0 = static_cast<uint32_t>(levels[0]) + bias[0] + 32768u;
    const uint32_t g0 = static_cast<uint32_t>(levels[1]) + bias[1];
    const uint32_t b0 = static_cast<uint32_t>(levels[2]) + bias[2] + 32768u;

    uint32_t yIndex, cbIndex, crIndex;
    if (sixteenBit) {
        std::memcpy(table, kClamp565.v, sizeof kClamp565.v);
        yIndex = kTable16Y, cbIndex = kTable16Cb, crIndex = kTable16Cr;
    } else {
        std::memcpy(table, kClamp8.v, sizeof kClamp8.v);
        yIndex = kTable8Y, cbIndex = kTable8Cb, crIndex = kTable8Cr;
    }
    // Blue sits in the high half of the Cb words, red in that of the Cr words, and green is split
    // over both low halves. Green's level is added in the Cr word only, or it would count twice.
    for (uint32_t i = 0; i < 256; ++i) {
        StoreWord(table + 4 * (yIndex + i), (i * static_cast<uint32_t>(yk)) << 4);
        StoreWord(table + 4 * (cbIndex + i),
                  Field(b0 + i * static_cast<uint32_t>(cbB)) << 16 | Field(i * static_cast<uint32_t>(cbG)));
        StoreWord(table + 4 * (crIndex + i),
                  Field(r0 + i * static_cast<uint32_t>(crR)) << 16 | Field(g0 + i * static_cast<uint32_t>(crG)));
    }
}

void BuildYuvMaps(MPPBuildContext& ctx, uint8_t* table) {
    const Adjust a = MakeAdjust(ctx.params.brightness, ctx.params.contrast, ctx.params.saturation);
    const uint32_t srcRange = ctx.srcDecoded.word4 & 3u, dstRange = ctx.dstDecoded.word4 & 3u;
    const int32_t b = a.brightness;
    int32_t yGain, yLevel, uvGain, uvLevel;
    // Full to studio range. The unadjusted chroma line keeps its centre: 128 * 57344 + 0x100000 is
    // exactly 128 in 16.16.
    if (srcRange == 2 && dstRange == 1) {
        yGain = ApplyContrast(a, 56066, false);
        yLevel = ApplyBrightness(a, (b + 16) * 65536, 0);
        uvGain = ApplyContrast(a, 57344, true);
        uvLevel = ApplyBrightness(a, 0x100000, 57344);
    } else if (srcRange == 1 && dstRange == 2) {
        yGain = ApplyContrast(a, 76608, false);
        // 1225728 is 16 * 76608, so before adjustment a studio luma of 16 maps to 0.
        yLevel = ApplyBrightness(a, b * 65536 - 1225728, 0);
        uvGain = ApplyContrast(a, 74901, true);
        uvLevel = ApplyBrightness(a, -1198372, 74901);
    } else {
        // No range conversion applies, so both range fields are set to 1 in the caller's context,
        // and the loop compilers that run later see equal ranges.
        ctx.srcDecoded.word4 = (ctx.srcDecoded.word4 & ~3u) | 1u;
        ctx.dstDecoded.word4 = (ctx.dstDecoded.word4 & ~3u) | 1u;
        yGain = ApplyContrast(a, 65536, false);
        yLevel = ApplyBrightness(a, b * 65536, 0);
        uvGain = ApplyContrast(a, 65536, true);
        uvLevel = ApplyBrightness(a, 0, 65536);
    }
    for (int64_t i = 0; i < 256; ++i) {
        // Luma fills the first 256 bytes, and one shared chroma map the next 256. Clamping is
        // needed: studio luma 235 rounds to 256 on the way to full range.
        table[i] = static_cast<uint8_t>(Clamp255((yLevel + 32768 + i * yGain) >> 16));
        table[256 + i] = static_cast<uint8_t>(Clamp255((uvLevel + 32768 + i * uvGain) >> 16));
    }
}

// For inputs of 0..255 the weights and offsets keep each sum non-negative and each result within
// 0..255, so no clamping is done.
void RgbToYuvQ14(uint32_t cw, uint32_t r, uint32_t g, uint32_t b, uint32_t* y, uint32_t* u, uint32_t* v) {
    const bool bt601 = (cw & 0x10000u) != 0, full = (cw & 2u) != 0;
    const Q14Row& q = bt601 ? (full ? kQ14601Full : kQ14601Studio) : (full ? kQ14709Full : kQ14709Studio);
    const int32_t R = static_cast<int32_t>(r), G = static_cast<int32_t>(g), B = static_cast<int32_t>(b);
    *y = static_cast<uint32_t>(q.c[0] * R + q.c[1] * G + q.c[2] * B + q.offset) >> 14;
    *u = static_cast<uint32_t>(q.c[3] * R + q.c[4] * G + q.c[5] * B + 0x200000) >> 14;
    *v = static_cast<uint32_t>(q.c[6] * R + q.c[7] * G + q.c[8] * B + 0x200000) >> 14;
}

void BuildClampExtension(const uint8_t* table, bool sixteenBit, ClampExtension* ext) {
    auto fill = [table](uint8_t* out, uint32_t count, uint32_t lo, uint32_t hi, uint8_t max) {
        for (uint32_t k = 0; k < count; ++k) {
            // The upper half of the index range stands for wrapped negative sums and must give 0,
            // so it is tested before the upper limit.
            if (k >= count / 2 || k < lo)
                out[k] = 0;  // negative sums, or below the table
            else if (k >= hi)
                out[k] = max;
            else
                out[k] = table[k];
        }
    };
    if (sixteenBit) {
        fill(ext->clamp5, 512, 0, 160, 31);
        fill(ext->clamp6, 1024, 160, 480, 63);
    } else {
        fill(ext->clamp8, 4096, 0, 1280, 255);
    }
}

// Table indexes count 32-bit words, hence the factor 4. Only pointers are stored, so the table and
// the extension must outlive this object.
void TableLookup::Init(const uint8_t* t, uint32_t yIndex, uint32_t cbIndex, uint32_t crIndex, bool sixteenBit,
                       const MPPChannels& dst, const ClampExtension& ext) {
    yw = t + 4 * yIndex;
    cbw = t + 4 * cbIndex;
    crw = t + 4 * crIndex;
    for (int ch = 0; ch < 3; ++ch) {
        if (!sixteenBit) {
            shift[ch] = 20, clamp[ch] = ext.clamp8, carryMask[ch] = 0;
            continue;
        }
        const uint32_t size = dst.size[ch];
        // The shift leaves as many index bits as the clamp table needs: 23 for a 5-bit channel
        // leaves 9 bits, or 512 entries, and 22 for a 6-bit one leaves 1024.
        shift[ch] = 28 - size;
        clamp[ch] = size == 6 ? ext.clamp6 : ext.clamp5;
        carryMask[ch] = CarryMask(size);
    }
}

}  // namespace tz_cc
