// Faster forms of the portable loops for the conversions met most. Each computes exactly
// what its general twin computes, for the configurations FastFormOf accepts; the tests run
// both on the same inputs.

#include "colorconv/loops/loop_program.h"

namespace tz_cc {
namespace {

// Packing of a YUV-to-RGB conversion: each channel cut to its field (8-bit values into a
// narrower field), moved to its place, and the constant fourth byte.
struct Packer {
    // Right shift that narrows each channel, left shift to its position, and the bits ORed into
    // each word.
    uint32_t cut[3], shift[3], spare;
    explicit Packer(const MPPBuildContext& c) {
        for (int ch = 0; ch < 3; ++ch) {
            const uint32_t size = c.dstChannels.size[ch];
            // Values are narrowed only when they arrive as 8 bits and the field is smaller: a
            // 5-bit field gets a cut of 3, so 255 becomes 31. Otherwise the cut is 0 and the value
            // must already fit.
            cut[ch] = c.rgb8Channels && size < 8 ? 8 - size : 0;
            shift[ch] = c.dstChannels.pos[ch];
        }
        // Only 32-bit pixels have a spare byte; for the other sizes 0 leaves the OR unchanged.
        spare = c.eng.dst.bits == 32 ? ShiftBy(c.eng.alpha, SpareShift(c.dstChannels)) : 0;
    }
    // Nothing is masked here, so a channel value too large for its field would spill into the
    // neighbouring one. Callers pass values that have been through Clamp.
    uint32_t Word(uint32_t r, uint32_t g, uint32_t b) const {
        return (r >> cut[0]) << shift[0] | (g >> cut[1]) << shift[1] | (b >> cut[2]) << shift[2] | spare;
    }
};

template <uint32_t kBits>
inline void Put(uint8_t* p, uint32_t w) {
    // kBits is a template constant, so one branch remains per instance. The copies through memcpy
    // allow a destination that is not aligned to the pixel size, as can happen with an arbitrary
    // pitch.
    if (kBits == 32) {
        std::memcpy(p, &w, 4);
    } else if (kBits == 16) {
        const uint16_t h = static_cast<uint16_t>(w);
        std::memcpy(p, &h, 2);
    } else {
        // Three single bytes, low byte first, because a four-byte store would overwrite the first
        // byte of the next pixel.
        p[0] = static_cast<uint8_t>(w), p[1] = static_cast<uint8_t>(w >> 8), p[2] = static_cast<uint8_t>(w >> 16);
    }
}

// Unit-step 2 x 2 blocks from planar 4:2:0 to RGB.
template <uint32_t kBits, bool kDither>
void Fast2x2I420ToRgb(const __tag_rect* r, const int32_t* dp, const int32_t* sp, uint8_t* const* dst,
                      uint8_t* const* src, MPPEngine* engine) {
    const MPPBuildContext& c = ProgramOf(engine).ctx;
    const MPPEngine& e = c.eng;
    TableLookup lut;
    InitLookup(ProgramOf(engine), &lut);
    const Packer pk(c);
    int64_t du, dv;
    DestSteps(c, dp, 0, &du, &dv);
    const int32_t sx0 = r->left - e.originX + e.cropX, sy0 = r->top - e.originY + e.cropY;
    const int32_t w = r->right - r->left, h = r->bottom - r->top;
    // Chroma is tied to the block, not to even source columns. With sx0 = 5 the first block covers
    // columns 5 and 6 and both use chroma column 2; the next covers 7 and 8 and uses 3. The
    // general block loop gets the same from bx / 2.
    const int32_t cx0 = sx0 >> 1, cy0 = sy0 >> 1;
    for (int32_t j = 0; 2 * j < h; ++j) {
        const uint8_t* y0 = src[0] + int64_t{sy0 + 2 * j} * sp[0] + sx0;
        const uint8_t* y1 = y0 + sp[0];
        const uint8_t* u = src[1] + int64_t{cy0 + j} * sp[1] + cx0;
        const uint8_t* v = src[2] + int64_t{cy0 + j} * sp[2] + cx0;
        uint8_t* d = dst[0] + 2 * int64_t{j} * dv;
        uint32_t carry[3];
        // Without dithering the carries stay unset, and nothing reads them.
        if (kDither)
            for (int ch = 0; ch < 3; ++ch) carry[ch] = CarryStart(c.dstChannels.size[ch]);
        for (int32_t i = 0; 2 * i < w; ++i) {
            const uint32_t cb = lut.Cb(u[i]), cr = lut.Cr(v[i]);
            uint8_t* b0 = d + 2 * int64_t{i} * du;
            uint8_t* b1 = b0 + dv;
            // Captures carry by reference, so with dithering each call depends on the one before
            // it.
            auto pixel = [&](uint32_t y, uint8_t* out) {
                uint32_t s[3];
                TableLookup::Sums(lut.Y(y), cb, cr, &s[0], &s[1], &s[2]);
                if (kDither) {
                    for (int ch = 0; ch < 3; ++ch) {
                        s[ch] += carry[ch];
                        carry[ch] = s[ch] & lut.carryMask[ch];
                    }
                }
                Put<kBits>(out, pk.Word(lut.Clamp(0, s[0]), lut.Clamp(1, s[1]), lut.Clamp(2, s[2])));
            };
            // Same visiting order as the general loop: upper pair, then lower pair. With dithering
            // another order would send the carries to different pixels and change the output.
            pixel(y0[2 * i], b0);
            pixel(y0[2 * i + 1], b0 + du);
            pixel(y1[2 * i], b1);
            pixel(y1[2 * i + 1], b1 + du);
        }
    }
}

// The general loop, one pixel at a time, point-sampled from planar YUV to RGB.
template <uint32_t kBits>
void FastPixelsPlanarToRgb(const __tag_rect* r, const int32_t* dp, const int32_t* sp, uint8_t* const* dst,
                           uint8_t* const* src, MPPEngine* engine) {
    const MPPBuildContext& c = ProgramOf(engine).ctx;
    const MPPEngine& e = c.eng;
    TableLookup lut;
    InitLookup(ProgramOf(engine), &lut);
    const Packer pk(c);
    // When transposed, a step along the rectangle's u moves down the destination by one pitch and
    // a step along v moves by one pixel, so the two distances trade places.
    const int64_t step0 = e.transpose ? dp[0] : e.dst.sampleBytes[0];
    const int64_t rowStep = e.transpose ? e.dst.sampleBytes[0] : dp[0];
    const uint32_t hS = c.srcLayout.hSub[1], vS = c.srcLayout.vSub[1];
    const uint32_t xStart = static_cast<uint32_t>(r->left - e.originX) * e.stepX + (static_cast<uint32_t>(e.cropX) << 16);
    // The source row is tracked in 16.16 fixed point and advanced by stepY per destination row.
    // With a step of 0x18000 from 0, the rows read are 0, 1, 3, 4.
    uint32_t yPos = static_cast<uint32_t>(r->top - e.originY) * e.stepY + (static_cast<uint32_t>(e.cropY) << 16);
    uint8_t* d = dst[0];
    for (int32_t v = r->top; v < r->bottom; ++v, yPos += e.stepY, d += rowStep) {
        const uint32_t yi = yPos >> 16;
        const uint8_t* y = src[0] + int64_t{yi} * sp[0];
        const uint8_t* uRow = src[1] + int64_t{yi / vS} * sp[1];
        const uint8_t* vRow = src[2] + int64_t{yi / vS} * sp[2];
        uint32_t X = xStart;
        uint8_t* out = d;
        // Pairing relies on consecutive source columns and on two luma columns per chroma sample;
        // other steps and subsamplings take the loop further down.
        if (e.stepX == 0x10000u && hS == 2) {
            // Unit step: the two pixels of each chroma pair share its terms.
            uint32_t xi = X >> 16;
            int32_t n = r->right - r->left;
            // Writes one pixel and moves out along by step0, so the calls must follow destination
            // order.
            auto pixel = [&](uint32_t x, uint32_t cb, uint32_t cr) {
                uint32_t s[3];
                TableLookup::Sums(lut.Y(y[x]), cb, cr, &s[0], &s[1], &s[2]);
                Put<kBits>(out, pk.Word(lut.Clamp(0, s[0]), lut.Clamp(1, s[1]), lut.Clamp(2, s[2])));
                out += step0;
            };
            // An odd first column is the second half of its chroma pair and goes alone, which
            // leaves the pairs starting on even columns. For xi = 5 and n = 6 the order is 5
            // alone, then 6 and 7, 8 and 9, and 10 by itself after the loop.
            if ((xi & 1) && n > 0) {
                pixel(xi, lut.Cb(uRow[xi >> 1]), lut.Cr(vRow[xi >> 1]));
                ++xi, --n;
            }
            for (; n >= 2; n -= 2, xi += 2) {
                const uint32_t cb = lut.Cb(uRow[xi >> 1]), cr = lut.Cr(vRow[xi >> 1]);
                pixel(xi, cb, cr);
                pixel(xi + 1, cb, cr);
            }
            if (n > 0) pixel(xi, lut.Cb(uRow[xi >> 1]), lut.Cr(vRow[xi >> 1]));
            // The row is finished; the for header still advances yPos and d.
            continue;
        }
        // Columns come from the top 16 bits of X and never exceed 0xFFFF, so this start value
        // matches none of them and the first pixel loads its chroma.
        uint32_t lastXc = ~0u, cb = 0, cr = 0;
        for (int32_t u = r->left; u < r->right; ++u, X += e.stepX, out += step0) {
            const uint32_t xi = X >> 16, xc = hS == 2 ? xi >> 1 : xi / hS;
            if (xc != lastXc) {  // the same chroma sample gives the same terms
                cb = lut.Cb(uRow[xc]);
                cr = lut.Cr(vRow[xc]);
                lastXc = xc;
            }
            uint32_t s[3];
            TableLookup::Sums(lut.Y(y[xi]), cb, cr, &s[0], &s[1], &s[2]);
            Put<kBits>(out, pk.Word(lut.Clamp(0, s[0]), lut.Clamp(1, s[1]), lut.Clamp(2, s[2])));
        }
    }
}

// Here f is a fraction from 0 to 0xFFFF, so the result stays between a and b and the product fits
// in 32 bits for 8-bit samples. The shift rounds down for a falling pair too: a = 20, b = 11, f =
// 0x8000 gives 20 - 5 = 15.
inline int32_t Lerp(int32_t a, int32_t b, int32_t f) { return a + (((b - a) * f) >> 16); }

// The general loop in 2 x 2 blocks, reducing with bilinear luma between planar YUV sides,
// upright, chroma point-sampled at each cell's first slot.
void FastBlocksFilteredYuv(const __tag_rect* r, const int32_t* dp, const int32_t* sp, uint8_t* const* dst,
                           uint8_t* const* src, MPPEngine* engine) {
    const MPPBuildContext& c = ProgramOf(engine).ctx;
    const MPPEngine& e = c.eng;
    // The table's first 256 entries adjust luma and the entries from 256 adjust chroma; a null map
    // means that samples pass unchanged.
    const uint8_t* map = c.yuvAdjust ? c.table : nullptr;
    const uint32_t hS = c.srcLayout.hSub[1], vS = c.srcLayout.vSub[1];
    const bool h2 = c.dstLayout.hSub[1] == 2, v2 = c.dstLayout.vSub[1] == 2;
    int64_t du[3], dv[3];
    for (int p = 0; p < 3; ++p) DestSteps(c, dp, p, &du[p], &dv[p]);
    // Returns the position one step before the first sample, since both axes add a step before
    // use. The two subtractions line up pixel centres: with a step of 0x20000 and no offset it
    // gives -0x18000, and the first sample lands on 0x8000, halfway between source pixels 0 and 1.
    // The unsigned arithmetic wraps and is read back as signed later.
    auto start = [](int32_t v0, int32_t origin, uint32_t step, int32_t crop) {
        return static_cast<uint32_t>(v0 - origin) * step + (static_cast<uint32_t>(crop) << 16) - (step >> 1) - 0x8000u;
    };
    const uint32_t xStart = start(r->left, e.originX, e.stepX, e.cropX);
    uint32_t yPos = start(r->top, e.originY, e.stepY, e.cropY);
    const int32_t sb1 = e.src.sampleBytes[1], sb2 = e.src.sampleBytes[2];
    // Two destination rows per turn, and two columns per turn below, so an odd size still writes a
    // whole last block.
    for (int32_t v = r->top, j = 0; v < r->bottom; v += 2, ++j) {
        const uint8_t* row[2];
        const uint8_t* cu[2];
        const uint8_t* cv[2];
        int64_t next[2];
        int32_t fy[2];
        for (int k = 0; k < 2; ++k) {
            // Advanced before use, once for each row of the block, so yPos ends on the block's
            // second row.
            yPos += e.stepY;
            const int32_t y = static_cast<int32_t>(yPos), yi = y >> 16;
            // Subtracting the floored whole part leaves a fraction of 0 to 0xFFFF, even for a
            // negative position.
            fy[k] = y - yi * 65536;
            row[k] = src[0] + int64_t{yi} * sp[0];
            cu[k] = src[1] + int64_t{yi / static_cast<int32_t>(vS)} * sp[1];
            cv[k] = src[2] + int64_t{yi / static_cast<int32_t>(vS)} * sp[2];
            // A zero fraction needs no row below. Storing 0 makes the blend skip it, so an exact
            // hit on the last row does not read past the plane.
            next[k] = fy[k] ? sp[0] : 0;
        }
        uint8_t* b0 = dst[0] + int64_t{j} * 2 * dv[0];
        // The chroma pointers move one sample per block where the destination is subsampled in
        // that direction and two where it is not.
        uint8_t* b1 = dst[1] + int64_t{j} * (v2 ? 1 : 2) * dv[1];
        uint8_t* b2 = dst[2] + int64_t{j} * (v2 ? 1 : 2) * dv[2];
        uint32_t X = xStart + (e.stepX);
        for (int32_t u = r->left; u < r->right; u += 2, X += 2 * e.stepX) {
            const uint32_t Xs[2] = {X, X + e.stepX};
            int32_t xi[2], fx[2];
            for (int k = 0; k < 2; ++k) {
                xi[k] = static_cast<int32_t>(Xs[k]) >> 16;
                fx[k] = static_cast<int32_t>(Xs[k]) - xi[k] * 65536;
            }
            for (int k = 0; k < 4; ++k) {
                const int dx = k & 1, dy = k >> 1;
                const uint8_t* p = row[dy] + xi[dx];
                // The right neighbour is read only when the fraction is not zero, for the same
                // reason as the row below. Using p[1] depends on luma samples one byte apart,
                // which PlanarSource checks.
                const int32_t a = p[0], bb = fx[dx] ? p[1] : a;
                int32_t yv = Lerp(a, bb, fx[dx]);
                if (next[dy]) {
                    const int32_t cc = p[next[dy]], dd = fx[dx] ? p[next[dy] + 1] : cc;
                    yv = Lerp(yv, Lerp(cc, dd, fx[dx]), fy[dy]);
                }
                b0[dx * du[0] + dy * dv[0]] = static_cast<uint8_t>(map ? map[yv] : yv);
                // Leaves the first slot of each chroma cell: k = 0 for 4:2:0, k = 0 and 2 for
                // 4:2:2, all four for 4:4:4.
                if ((dx && h2) || (dy && v2)) continue;
                // Chroma takes the sample under the whole luma position, without blending: luma
                // column 5 with hS = 2 reads chroma column 2.
                const int32_t xc = xi[dx] / static_cast<int32_t>(hS);
                uint32_t uu = cu[dy][int64_t{xc} * sb1], vv = cv[dy][int64_t{xc} * sb2];
                if (map) uu = map[256 + uu], vv = map[256 + vv];
                b1[(dx / (h2 ? 2 : 1)) * du[1] + (dy / (v2 ? 2 : 1)) * dv[1]] = static_cast<uint8_t>(uu);
                b2[(dx / (h2 ? 2 : 1)) * du[2] + (dy / (v2 ? 2 : 1)) * dv[2]] = static_cast<uint8_t>(vv);
            }
            b0 += 2 * du[0];
            b1 += (h2 ? 1 : 2) * du[1];
            b2 += (h2 ? 1 : 2) * du[2];
        }
    }
}

// Unit-step RGB to planar or two-plane YUV from 32-bit pixels with 8-bit channels (the
// bitmap saves' BGRA and RGBA): the general loop's samples, luma from every pixel and
// chroma from the first pixel of its cell, without its per-pixel format decisions. The
// colorimetry is a template argument so that its branches leave the inner loop.
template <bool kBt601, bool kFull>
void FastFixRgb32ToYuv(const __tag_rect* r, const int32_t* dp, const int32_t* sp, uint8_t* const* dst,
                       uint8_t* const* src, MPPEngine* engine) {
    const MPPBuildContext& c = ProgramOf(engine).ctx;
    const MPPEngine& e = c.eng;
    // Rebuilds the colorimetry word from the two bits that FastFormOf tests. Should the conversion
    // helpers come to depend on another bit, both places must carry it.
    constexpr uint32_t cw = (kBt601 ? 0x10000u : 0u) | (kFull ? 2u : 0u);
    int64_t du[3], dv[3];
    for (int p = 0; p < 3; ++p) DestSteps(c, dp, p, &du[p], &dv[p]);
    const uint32_t rs = c.srcChannels.pos[0], gs = c.srcChannels.pos[1], bs = c.srcChannels.pos[2];
    const int64_t hD = c.dstLayout.hSub[1], vD = c.dstLayout.vSub[1];
    const int64_t sx0 = int64_t{r->left} - e.originX + e.cropX, sy0 = int64_t{r->top} - e.originY + e.cropY;
    // Whole 2 x 2 blocks, as the general loop writes them.
    const int64_t w = (int64_t{r->right} - r->left + 1) & ~int64_t{1};
    // Rounds up to even: 5 becomes 6 and 4 stays 4.
    const int64_t h = (int64_t{r->bottom} - r->top + 1) & ~int64_t{1};
    for (int64_t v = 0; v < h; ++v) {
        const uint8_t* s = src[0] + (sy0 + v) * sp[0] + sx0 * 4;
        uint8_t* y = dst[0] + v * dv[0];
        // With vD = 2 only even rows write chroma, and rows 0 and 1 share chroma row 0.
        const bool chromaRow = vD == 1 || (v & 1) == 0;
        uint8_t* cu = dst[1] + (v / vD) * dv[1];
        uint8_t* cv = dst[2] + (v / vD) * dv[2];
        for (int64_t u = 0; u < w; ++u) {
            const uint32_t P = LoadWord(s + 4 * u);
            // The fixed 0xFF mask holds because Rgb32Source requires 8-bit channels; the fourth
            // byte is ignored.
            const uint32_t R = (P >> rs) & 0xFFu, G = (P >> gs) & 0xFFu, B = (P >> bs) & 0xFFu;
            y[u * du[0]] = static_cast<uint8_t>(RgbToY(cw, R, G, B));
            if (chromaRow && (hD == 1 || (u & 1) == 0)) {
                uint32_t U, V;
                RgbToUV(cw, static_cast<int32_t>(R), static_cast<int32_t>(G), static_cast<int32_t>(B), &U, &V);
                // Steps from DestSteps may be negative for a mirrored destination, so the offset
                // is computed in signed 64 bits.
                cu[(u / hD) * du[1]] = static_cast<uint8_t>(U);
                cv[(u / hD) * du[2]] = static_cast<uint8_t>(V);
            }
        }
    }
}

// The fast loops index luma directly by column, so samples must lie one byte apart in separate
// planes. Grey is refused because these loops read both chroma planes.
bool PlanarSource(const MPPBuildContext& c) {
    const MPPFormatInfo& s = c.eng.src;
    return s.planeCount == 3 && !s.packed && s.sampleBytes[0] == 1 && s.sampleBytes[1] == 1 && s.sampleBytes[2] == 1 &&
           s.code != kFmtGrey;
}

// Accepts just the three pixel sizes that Put is instantiated for.
bool RgbDestination(const MPPBuildContext& c) {
    const uint32_t bits = c.eng.dst.bits;
    return c.eng.dst.code == kFmtRgb && (bits == 16 || bits == 24 || bits == 32);
}

// 32-bit RGB pixels with three 8-bit channels.
bool Rgb32Source(const MPPBuildContext& c) {
    const MPPChannels& ch = c.srcChannels;
    return c.eng.src.code == kFmtRgb && c.eng.src.bits == 32 && !c.palette && ch.size[0] == 8 && ch.size[1] == 8 &&
           ch.size[2] == 8;
}

// Planar or two-plane YUV with 4:4:4, 4:2:2, 4:4:0 or 4:2:0 chroma (a mirrored one steps
// back through its samples).
bool YuvDestination(const MPPBuildContext& c) {
    const MPPFormatInfo& d = c.eng.dst;
    // Subsampling above 2 is refused because the loop picks chroma pixels by testing the lowest
    // bit of u and v. Second-series formats are refused because it applies no pair swap to luma,
    // as the general unit-step loop does.
    return d.code != kFmtRgb && d.code != kFmtGrey && !d.packed && !MPPIsSecondSeries(d.code) &&
           (d.sampleBytes[0] == 1 || d.sampleBytes[0] == -1) && c.dstLayout.hSub[1] <= 2 && c.dstLayout.vSub[1] <= 2;
}

}  // namespace

// Tests the loop kind first, then each property that the matching fast loop takes for granted, and
// returns null when none fits. A loop that gains an assumption needs a matching test here.
MPPConverterFn FastFormOf(const LoopProgram& pg) {
    const MPPBuildContext& c = pg.ctx;
    const MPPEngine& e = c.eng;
    const uint32_t bits = e.dst.bits;
    // One chroma pair per block requires 4:2:0. The 16-bit half-step case stays out because the
    // general loop enlarges there, and the fast one writes one pixel per source pixel.
    if (pg.kind == kConvAnyToAny2x2 && c.familyPair == kYuvToRgb && PlanarSource(c) && RgbDestination(c) &&
        c.srcLayout.hSub[1] == 2 && c.srcLayout.vSub[1] == 2 && !(bits == 16 && c.halfStep)) {
        const bool dither = e.dither == 1;
        if (bits == 32) return dither ? Fast2x2I420ToRgb<32, true> : Fast2x2I420ToRgb<32, false>;
        if (bits == 16) return dither ? Fast2x2I420ToRgb<16, true> : Fast2x2I420ToRgb<16, false>;
        return dither ? Fast2x2I420ToRgb<24, true> : Fast2x2I420ToRgb<24, false>;
    }
    // Filtered conversions are excluded, as this loop only point-samples.
    if (pg.kind == kConvAnyToAny && c.familyPair == kYuvToRgb && PlanarSource(c) && RgbDestination(c) && !c.filter) {
        if (bits == 32) return FastPixelsPlanarToRgb<32>;
        if (bits == 16) return FastPixelsPlanarToRgb<16>;
        return FastPixelsPlanarToRgb<24>;
    }
    if (pg.kind == kConvAnyToAnyStretch && c.familyPair == kYuvToYuv && PlanarSource(c) && c.filter && !c.upX &&
        !c.upY && !e.transpose && e.dst.planeCount == 3 && !e.dst.packed && e.dst.sampleBytes[0] == 1 &&
        !(c.srcLayout.hSub[1] == 1 && c.srcLayout.vSub[1] == 2) && c.srcLayout.vSub[1] <= 2 &&
        c.dstLayout.hSub[1] <= 2 && c.dstLayout.vSub[1] <= 2 && !c.noReduce)
        return FastBlocksFilteredYuv;
    // The two flags select the instance whose constant word has the same two bits.
    if (pg.kind == kConvAnyToAnyFix && c.familyPair == kRgbToYuv && Rgb32Source(c) && YuvDestination(c)) {
        const uint32_t cw = c.dstDecoded.word4;
        const bool bt601 = (cw & 0x10000u) != 0, full = (cw & 2u) != 0;
        if (bt601) return full ? FastFixRgb32ToYuv<true, true> : FastFixRgb32ToYuv<true, false>;
        return full ? FastFixRgb32ToYuv<false, true> : FastFixRgb32ToYuv<false, false>;
    }
    return nullptr;
}

}  // namespace tz_cc
