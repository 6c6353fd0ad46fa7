// The general loop (1 x 1 pixels or 2 x 2 blocks per iteration): every format pair, any
// scale, any orientation, point sampling or bilinear filtering with edge clamps.

#include "colorconv/loops/loop_program.h"

namespace tz_cc {
namespace {

// Carries one pixel through Read, Convert and Word. Convert rewrites c0 to c2 in place, so they
// hold source channels before it and destination channels after it. raw is filled for a raw copy
// only, and then the channel fields stay zero.
struct Pix {
    uint32_t c0, c1, c2;  // Y, U, V or R, G, B
    uint32_t c3;          // fourth byte of a 32-bit source
    uint32_t raw;         // the source pixel itself (raw copy)
};

// The vertical half of a sampling position. SetRow has already resolved the subsampling, so p[]
// points at the right line of each plane and Read adds a column offset alone.
struct Row {
    const uint8_t* p[3];
    int64_t next;  // offset of the row below for the filtered plane 0, or 0
    // Weight of the row below in 1/65536 units, from 0 to 65535.
    int32_t fy;
};

// The horizontal half of a sampling position: the sample at or left of it, the right neighbour,
// and the neighbour's weight in 1/65536 units.
struct Col {
    int32_t xi, x1, fx;
};

// Inputs are bytes and f is below 65536, so the product stays inside 32 bits. The shift rounds
// down in both directions: from 10 to 7 at f = 32768 the term is -1.5, which becomes -2, giving 8.
inline int32_t Lerp(int32_t a, int32_t b, int32_t f) { return a + (((b - a) * f) >> 16); }

// Built anew for each call. The constructor turns the recorded context into flags, Run picks the
// pixel or the block loop, and both loops take each pixel through SetRow and Column, Read, Convert
// and then a store. Chroma kept by Convert makes the order of pixels inside a block significant.
class GeneralLoop {
public:
    GeneralLoop(const LoopProgram& pg, const int32_t* dp, const int32_t* sp, uint8_t* const* dst,
                uint8_t* const* src)
        : c_(pg.ctx), rows_(pg.rows) {
        const MPPEngine& e = c_.eng;
        for (int p = 0; p < 3; ++p) {
            dst_[p] = dst[p];
            dp_[p] = dp[p];
            src_[p] = src[p];
            sp_[p] = sp[p];
        }
        const uint32_t S = e.src.code, D = e.dst.code;
        // The palette test comes first, because a palette source must be expanded to colours
        // whatever its format code says.
        srcKind_ = c_.palette ? kPalette : S == kFmtRgb ? kRgb : S == kFmtGrey ? kGrey : kYuv;
        srcPlanes_ = (S == kFmtRgb || S == kFmtGrey) ? 1 : 3;
        dstPlanes_ = (D == kFmtRgb || D == kFmtGrey) ? 1 : 3;
        srcSwap_ = MPPIsSecondSeries(S);
        dstSwap_ = MPPIsSecondSeries(D);
        // Equal depth and equal masks of channels 1 and 2 are taken as the same layout, so the
        // pixel can be copied as a word. Filtering rules this out, since it has to work on
        // separate channels.
        rawCopy_ = S == kFmtRgb && D == kFmtRgb && !c_.palette && e.src.bits == e.dst.bits &&
                   c_.srcChannels.mask[2] == c_.dstChannels.mask[2] &&
                   c_.srcChannels.mask[1] == c_.dstChannels.mask[1] && !c_.filter &&
                   (e.src.bits == 16 || e.src.bits == 32);
        fourth_ = S == kFmtRgb && !c_.palette && e.src.bits == 32 && D == kFmtRgb && e.dst.bits == 32;
        if (c_.familyPair == kYuvToRgb) InitLookup(pg, &lut_);
        // Any one of the three filter flags moves the start position for all planes, because luma
        // and chroma share one X and one Y.
        filterStart_ = c_.filter || c_.filterPlane1 || c_.filterPlane2;
        // iStart_ and iEnd_ bound the columns that may skip the edge clamps. The last column is
        // left out because its right neighbour would lie beyond the source.
        if (rows_ == 1) {
            iStart_ = e.dstSpan.x0;
            iEnd_ = e.dstSpan.x1 - 1;
        } else {
            // The block form rounds the bounds to even columns. With x0 = 3 and x1 = 10, iStart_
            // is 4, the last column is 9 and iEnd_ becomes 8, so the blocks at 4 and 6 are
            // interior and the one at 8 takes the clamps.
            iStart_ = e.dstSpan.x0 + (e.dstSpan.x0 & 1);
            const int32_t last = e.dstSpan.x1 - 1;
            const int32_t down = last - (last & 1);
            iEnd_ = down > iStart_ ? down : iStart_;
        }
    }

    void Run(const __tag_rect& r) {
        if (rows_ == 1)
            RunPixels(r);
        else
            RunBlocks(r);
    }

private:
    enum SrcKind { kYuv, kGrey, kPalette, kRgb };

    // Returns the position one step before the first pixel, since both loops add a step before
    // they sample. Filtering aligns pixel centres: with a step of 0x8000 the first pixel lands at
    // -0x4000, a quarter pixel left of the source, and the second at +0x4000. The unsigned
    // arithmetic may wrap; callers read the result back as signed.
    uint32_t Start(int32_t v0, int32_t origin, uint32_t step, int32_t crop) const {
        uint32_t s = static_cast<uint32_t>(v0 - origin) * step + (static_cast<uint32_t>(crop) << 16);
        return filterStart_ ? s - (step >> 1) - 0x8000u : s - step;
    }

    void SetRow(uint32_t yPos, Row* row) const {
        const MPPEngine& e = c_.eng;
        int32_t y = static_cast<int32_t>(yPos);
        // Clamping to the exact start of the last row also makes the fraction zero. With y1 = 10
        // the largest position is row 9 with fy = 0, so row 10 is not read.
        if (c_.upY) {
            const int32_t lo = e.srcRect.y0 * 65536, hi = (e.srcRect.y1 - 1) * 65536;
            y = y < lo ? lo : y > hi ? hi : y;
        }
        const int32_t yi = y >> 16;
        row->fy = c_.filter ? y - yi * 65536 : 0;
        for (int p = 0; p < 3; ++p) {
            const int32_t v = c_.srcLayout.vSub[p];
            // Division truncates toward zero, so negative rows need their own form to round down:
            // row -1 with a factor of 2 gives -1, not 0.
            const int32_t q = yi >= 0 ? yi / v : -((-yi + v - 1) / v);
            row->p[p] = src_[p] + int64_t{q} * sp_[p];
        }
        // Zero doubles as the sign that no lower row takes part, which Filter and the RGB and
        // palette branches of Read test before loading from it.
        row->next = c_.filter && row->fy != 0 ? sp_[0] : 0;
    }

    // Without edge the caller vouches that xi and xi + 1 both lie inside the source. With edge, a
    // position left of the source becomes its first column with no fraction, and on the last
    // column both neighbours are the same sample, so the weight has no effect.
    Col Column(uint32_t X, bool edge) const {
        const MPPEngine& e = c_.eng;
        Col col;
        col.xi = static_cast<int32_t>(X) >> 16;
        if (!edge) {
            col.fx = static_cast<int32_t>(X) - col.xi * 65536;
            col.x1 = col.xi + 1;
            return col;
        }
        if (col.xi < e.srcRect.x0) {
            col.xi = e.srcRect.x0;
            col.fx = 0;
        } else {
            col.fx = static_cast<int32_t>(X) - col.xi * 65536;
        }
        col.x1 = col.xi < e.srcRect.x1 - 1 ? col.xi + 1 : e.srcRect.x1 - 1;
        return col;
    }

    // Interpolates one byte channel of four neighbours.
    int32_t Filter(const uint8_t* row, int64_t next, int64_t oa, int64_t ob, int32_t fx, int32_t fy) const {
        const int32_t a = row[oa];
        // A neighbour is loaded only when its weight is not zero, which keeps the reads inside the
        // source at an exact position.
        const int32_t b = fx ? row[ob] : a;
        int32_t top = Lerp(a, b, fx);
        if (!next) return top;
        const int32_t cc = row[next + oa];
        const int32_t d = fx ? row[next + ob] : cc;
        // Rows are blended across first and then down. For 10, 20 over 30, 40 with both weights at
        // 0x8000, top is 15, the lower row 35 and the result 25.
        return Lerp(top, Lerp(cc, d, fx), fy);
    }

    void RgbChannels(uint32_t P, Pix* px) const {
        px->c0 = Top8(P, c_.srcChannels, 0);
        px->c1 = Top8(P, c_.srcChannels, 1);
        px->c2 = Top8(P, c_.srcChannels, 2);
        // The four byte positions of a 32-bit pixel add up to 48, so the spare byte sits at 48
        // minus the three channel positions: channels at 16, 8 and 0 leave 24.
        px->c3 = fourth_ ? (ShiftBy(P, -SpareShift(c_.srcChannels)) & 0xFFu) : 0;
    }

    void PaletteChannels(const uint8_t* row, int32_t x, Pix* px) const {
        const uint32_t b = c_.paletteBits, k = 8 / b;
        const uint32_t xi = static_cast<uint32_t>(x);
        uint32_t index = row[xi / k];
        if (b < 8) {
            // The leftmost pixel occupies the highest bits of its byte. At 4 bits, x = 2 reads the
            // upper half of byte 1 (shift 4) and x = 3 the lower half (shift 0).
            const uint32_t s = ((k - 1) - (xi & (k - 1))) * b;
            index = (index >> s) & ((1u << b) - 1u);
        }
        const uint32_t entry = c_.palette[index];
        px->c0 = (entry >> 16) & 0xFFu;
        px->c1 = (entry >> 8) & 0xFFu;
        px->c2 = entry & 0xFFu;
        px->c3 = 0;
    }

    // When chroma is false a YUV or grey source loads luma alone, and Convert must then be given
    // the same flag so that it supplies the chroma of an earlier slot.
    void Read(const Row& row, const Col& col, bool chroma, Pix* px) const {
        const MPPEngine& e = c_.eng;
        switch (srcKind_) {
        case kYuv:
        case kGrey: {
            const int64_t sb = e.src.sampleBytes[0];
            // The second packed series stores the two luma samples of a pair in exchanged order,
            // so column 4 is read at 5 and column 5 at 4.
            const int32_t xa = srcSwap_ ? (col.xi ^ 1) : col.xi, xb = srcSwap_ ? (col.x1 ^ 1) : col.x1;
            if (c_.filter)
                px->c0 = static_cast<uint32_t>(Filter(row.p[0], row.next, xa * sb, xb * sb, col.fx, row.fy));
            else
                px->c0 = row.p[0][xa * sb];
            if (!chroma) return;
            if (srcKind_ == kGrey) {
                px->c1 = px->c2 = 128;
                return;
            }
            // Chroma is point sampled even when luma is filtered, and it uses the column before
            // the pair exchange. Column 5 at half width takes chroma sample 2.
            const int32_t xc = col.xi / static_cast<int32_t>(c_.srcLayout.hSub[1]);
            px->c1 = row.p[1][int64_t{xc} * e.src.sampleBytes[1]];
            px->c2 = row.p[2][int64_t{xc} * e.src.sampleBytes[2]];
            return;
        }
        case kPalette: {
            PaletteChannels(row.p[0], col.xi, px);
            if (!c_.filter) return;
            // Filtering blends the looked-up colours, because blending indices would give
            // unrelated entries. The neighbours start as copies of the first pixel, so one that is
            // not loaded has a defined value to go with its zero weight.
            Pix b = *px, cc = *px, d = *px;
            if (col.fx) PaletteChannels(row.p[0], col.x1, &b);
            if (row.next) {
                PaletteChannels(row.p[0] + row.next, col.xi, &cc);
                d = cc;
                if (col.fx) PaletteChannels(row.p[0] + row.next, col.x1, &d);
            }
            FilterPix(*px, b, cc, d, col.fx, row.fy, row.next != 0, px);
            return;
        }
        case kRgb: {
            const int64_t bpp = e.src.bits / 8;
            const uint32_t P = LoadPixel(row.p[0] + col.xi * bpp, e.src.bits);
            // The channels are left at zero here. That holds because an RGB to RGB Convert does
            // not touch the pixel and Word returns raw.
            if (rawCopy_) {
                px->raw = P;
                return;
            }
            RgbChannels(P, px);
            if (!c_.filter) return;
            Pix b = *px, cc = *px, d = *px;
            if (col.fx) RgbChannels(LoadPixel(row.p[0] + col.x1 * bpp, e.src.bits), &b);
            if (row.next) {
                RgbChannels(LoadPixel(row.p[0] + row.next + col.xi * bpp, e.src.bits), &cc);
                d = cc;
                if (col.fx) RgbChannels(LoadPixel(row.p[0] + row.next + col.x1 * bpp, e.src.bits), &d);
            }
            FilterPix(*px, b, cc, d, col.fx, row.fy, row.next != 0, px);
            return;
        }
        }
    }

    static void FilterPix(const Pix& a, const Pix& b, const Pix& c, const Pix& d, int32_t fx, int32_t fy,
                          bool below, Pix* out) {
        auto one = [&](uint32_t pa, uint32_t pb, uint32_t pc, uint32_t pd) {
            const int32_t top = Lerp(static_cast<int32_t>(pa), static_cast<int32_t>(pb), fx);
            if (!below) return static_cast<uint32_t>(top);
            const int32_t bottom = Lerp(static_cast<int32_t>(pc), static_cast<int32_t>(pd), fx);
            return static_cast<uint32_t>(Lerp(top, bottom, fy));
        };
        // All four results are computed before the first is written, since Read passes the same
        // object as a and out.
        const uint32_t r = one(a.c0, b.c0, c.c0, d.c0), g = one(a.c1, b.c1, c.c1, d.c1);
        const uint32_t bl = one(a.c2, b.c2, c.c2, d.c2), x = one(a.c3, b.c3, c.c3, d.c3);
        out->c0 = r, out->c1 = g, out->c2 = bl, out->c3 = x;
    }

    // Converts in place; chroma terms of a YUV-to-RGB conversion persist between slots.
    void Convert(Pix* px, bool readsChroma, bool storesChroma) {
        switch (c_.familyPair) {
        case kYuvToYuv:
            if (c_.yuvAdjust) {
                // The table holds 256 luma entries followed by 256 entries shared by both chroma
                // channels.
                px->c0 = c_.table[px->c0];
                if (readsChroma && storesChroma && srcPlanes_ == 3 && dstPlanes_ == 3) {
                    px->c1 = c_.table[256 + px->c1];
                    px->c2 = c_.table[256 + px->c2];
                }
            }
            if (readsChroma) {
                // Chroma is saved after the adjustment, so slots that reuse it do not put it
                // through the table a second time.
                u_ = px->c1;
                v_ = px->c2;
            } else {
                px->c1 = u_;
                px->c2 = v_;
            }
            break;
        case kYuvToRgb: {
            if (readsChroma) {
                // Only the chroma terms of the sum are kept between slots. Luma is looked up for
                // every pixel.
                cb_ = lut_.Cb(px->c1);
                cr_ = lut_.Cr(px->c2);
            }
            uint32_t r, g, b;
            TableLookup::Sums(lut_.Y(px->c0), cb_, cr_, &r, &g, &b);
            px->c0 = lut_.Clamp(0, r);
            px->c1 = lut_.Clamp(1, g);
            px->c2 = lut_.Clamp(2, b);
            break;
        }
        case kRgbToRgb:
            break;
        default: {
            const uint32_t cw = c_.dstDecoded.word4;
            // Luma must be computed before RgbToUV, which overwrites c1 and c2, and c0 is replaced
            // last because the chroma still needs red.
            const uint32_t y = RgbToY(cw, px->c0, px->c1, px->c2);
            if (storesChroma) RgbToUV(cw, static_cast<int32_t>(px->c0), static_cast<int32_t>(px->c1),
                                      static_cast<int32_t>(px->c2), &px->c1, &px->c2);
            px->c0 = y;
            break;
        }
        }
    }

    uint32_t Word(const Pix& px) const {
        const MPPEngine& e = c_.eng;
        // A grey destination takes the luma value alone, and a raw copy bypasses packing
        // altogether.
        if (e.dst.code == kFmtGrey || rawCopy_) return rawCopy_ ? px.raw : px.c0;
        uint32_t w = PackRgb(px.c0, px.c1, px.c2, c_.dstChannels, c_.rgb8Channels != 0);
        if (e.dst.bits == 32) {
            // A 32-bit RGB source supplies its own fourth byte, put back where it sat in the
            // source pixel. Other sources get the engine's alpha.
            if (e.src.bits == 32 && e.src.code == kFmtRgb && !c_.palette)
                w |= ShiftBy(px.c3, SpareShift(c_.srcChannels));
            else
                w |= ShiftBy(e.alpha, SpareShift(c_.dstChannels));
        }
        return w;
    }

    void RunPixels(const __tag_rect& r) {
        const MPPEngine& e = c_.eng;
        const bool t = e.transpose != 0;
        uint32_t yPos = Start(r.top, e.originY, e.stepY, e.cropY);
        const uint32_t xStart = Start(r.left, e.originX, e.stepX, e.cropX);
        uint8_t* rowPtr[3] = {dst_[0], dst_[1], dst_[2]};
        for (int32_t v = r.top; v < r.bottom; ++v) {
            yPos += e.stepY;
            Row row;
            SetRow(yPos, &row);
            uint8_t* d0 = rowPtr[0];
            for (int32_t u = r.left; u < r.right; ++u) {
                // X is derived from the column each time, and the + 1 makes up for the step that
                // Start took off.
                const uint32_t X = xStart + static_cast<uint32_t>(u - r.left + 1) * e.stepX;
                const bool edge = c_.upX && (u < iStart_ || u >= iEnd_);
                Pix px{};
                Read(row, Column(X, edge), true, &px);
                Convert(&px, true, dstPlanes_ == 3);
                const int64_t d = u - r.left;
                if (dstPlanes_ == 3) {
                    const int64_t off0 = (t ? d * dp_[0] : d * e.dst.sampleBytes[0]) +
                                         (dstSwap_ ? PairSwapDelta(e, u, v) : 0);
                    // Pixels that share a chroma cell write the same place, so the last one
                    // written stays: at half width, columns 0 and 1 both write sample 0 and column
                    // 1 wins.
                    const int64_t dc = d / c_.dstLayout.hSub[1];
                    const int64_t offU = t ? dc * dp_[1] : dc * e.dst.sampleBytes[1];
                    const int64_t offV = t ? dc * dp_[2] : dc * e.dst.sampleBytes[1];
                    d0[off0] = static_cast<uint8_t>(px.c0);
                    rowPtr[1][offU] = static_cast<uint8_t>(px.c1);
                    rowPtr[2][offV] = static_cast<uint8_t>(px.c2);
                } else {
                    const int64_t off0 = t ? d * dp_[0] : d * e.dst.sampleBytes[0];
                    StorePixel(d0 + off0, e.dst.bits, Word(px));
                }
            }
            // A subsampled plane moves on after the last destination line of each of its
            // samples, counted on the destination: mirrored, the lines run backwards.
            const int32_t planes = dstPlanes_ == 3 ? 3 : 1;
            const bool back = t ? e.mirrorLR != 0 : e.mirrorUD != 0;
            const int64_t line = !back ? v : t ? 2 * int64_t{e.dstOriginX} + e.dstWidth - 1 - v
                                                : 2 * int64_t{e.dstOriginY} + e.dstHeight - 1 - v;
            for (int p = 0; p < planes; ++p) {
                const int64_t vs = c_.dstLayout.vSub[p];
                if (back ? line % vs == 0 : (line + 1) % vs == 0) rowPtr[p] += t ? e.dst.sampleBytes[p] : dp_[p];
            }
        }
    }

    // Writes whole 2 x 2 blocks, so both extents of the piece must be even. The flags worked out
    // up front say which of the four slots load chroma and which store it.
    void RunBlocks(const __tag_rect& r) {
        const MPPEngine& e = c_.eng;
        const bool t = e.transpose != 0;
        const uint32_t F = c_.familyPair;
        // Slot order and chroma flags of the four slots of a block.
        const bool specialSrc = srcKind_ == kYuv && c_.srcLayout.hSub[1] == 1 && c_.srcLayout.vSub[1] == 2;
        const bool columnWise = t || specialSrc;
        static const int kRowWise[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        static const int kColWise[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
        const int(*order)[2] = columnWise ? kColWise : kRowWise;
        bool reads[4] = {true, true, true, true}, stores[4] = {true, true, true, true};
        // Grey chroma is the constant 128, so setting it once per block is enough.
        if (srcKind_ == kGrey) reads[1] = reads[2] = reads[3] = false;
        if (dstPlanes_ == 1) stores[0] = stores[1] = stores[2] = stores[3] = false;
        const bool rowTests = !columnWise || t;
        // Slots that share a source chroma sample load it once. In row order, a source halved both
        // ways loads in slot 0 alone, and one halved in width loads in slots 0 and 2, the first of
        // each line.
        if ((F == kYuvToYuv || F == kYuvToRgb) && c_.noReduce && srcKind_ == kYuv) {
            const bool h2 = c_.srcLayout.hSub[1] == 2, v2 = c_.srcLayout.vSub[1] == 2;
            const bool a = rowTests ? h2 : v2, b = rowTests ? v2 : h2;
            if (a) reads[1] = reads[3] = false;
            if (b) reads[2] = reads[3] = false;
        }
        if ((F == kYuvToYuv || F == kRgbToYuv) && dstPlanes_ == 3) {
            const bool h2 = c_.dstLayout.hSub[1] == 2, v2 = c_.dstLayout.vSub[1] == 2;
            const bool a = columnWise ? v2 : h2, b = columnWise ? h2 : v2;
            // Slot 1 is the second line in column order but the second column in row order, so the
            // factor tested changes with the order. The first pixel of a chroma cell is the one
            // that stores it; nothing is averaged.
            if (a) stores[1] = stores[3] = false;
            if (b) stores[2] = stores[3] = false;
        }
        if (F == kYuvToYuv)
            for (int k = 0; k < 4; ++k)
                if (!stores[k]) reads[k] = false;

        int64_t du[3], dv[3];
        for (int p = 0; p < 3; ++p) DestSteps(c_, dp_, p, &du[p], &dv[p]);
        const uint32_t xStart = Start(r.left, e.originX, e.stepX, e.cropX);
        uint32_t yPos = Start(r.top, e.originY, e.stepY, e.cropY);
        const int planes = dstPlanes_ == 3 ? 3 : 1;
        for (int32_t v = r.top, j = 0; v < r.bottom; v += 2, ++j) {
            // Both lines are resolved before the columns, because column order switches between
            // them within a block.
            Row rows[2];
            yPos += e.stepY;
            SetRow(yPos, &rows[0]);
            yPos += e.stepY;
            SetRow(yPos, &rows[1]);
            uint8_t* base[3];
            for (int p = 0; p < planes; ++p) base[p] = dst_[p] + int64_t{j} * (2 / int64_t{c_.dstLayout.vSub[p]}) * dv[p];
            for (int32_t u = r.left, i = 0; u < r.right; u += 2, ++i) {
                // A block whose second column leaves the interior (a block starting on an
                // odd column of a mirrored placement) takes the edge reads as well.
                const bool edge = c_.upX && (u < iStart_ || u >= iEnd_ || u + 1 >= e.dstSpan.x1 - 1);
                uint8_t* b[3];
                for (int p = 0; p < planes; ++p) b[p] = base[p] + int64_t{i} * (2 / int64_t{c_.dstLayout.hSub[p]}) * du[p];
                for (int k = 0; k < 4; ++k) {
                    const int dx = order[k][0], dy = order[k][1];
                    const uint32_t X = xStart + static_cast<uint32_t>(u - r.left + 1 + dx) * e.stepX;
                    Pix px{};
                    Read(rows[dy], Column(X, edge), reads[k], &px);
                    Convert(&px, reads[k], stores[k]);
                    if (dstPlanes_ == 3) {
                        int64_t off0 = dx * du[0] + dy * dv[0];
                        if (dstSwap_) off0 += PairSwapDelta(e, u + dx, v + dy);
                        b[0][off0] = static_cast<uint8_t>(px.c0);
                        if (stores[k]) {
                            for (int p = 1; p < 3; ++p) {
                                const int64_t off = (dx / int64_t{c_.dstLayout.hSub[p]}) * du[p] +
                                                    (dy / int64_t{c_.dstLayout.vSub[p]}) * dv[p];
                                b[p][off] = static_cast<uint8_t>(p == 1 ? px.c1 : px.c2);
                            }
                        }
                    } else {
                        StorePixel(b[0] + dx * du[0] + dy * dv[0], e.dst.bits, Word(px));
                    }
                }
            }
        }
    }

    // Refers to the context inside the engine's code block, which has to outlive this object.
    const MPPBuildContext& c_;
    uint32_t rows_;
    uint8_t* dst_[3];
    int32_t dp_[3];
    const uint8_t* src_[3];
    int32_t sp_[3];
    SrcKind srcKind_;
    int srcPlanes_, dstPlanes_;
    bool srcSwap_, dstSwap_, rawCopy_, fourth_, filterStart_;
    int32_t iStart_, iEnd_;
    TableLookup lut_{};
    // 128 is neutral chroma, so a YUV slot with no earlier load still yields grey.
    uint32_t cb_ = 0, cr_ = 0, u_ = 128, v_ = 128;
};

}  // namespace

// Serves both block sizes, as rows in the recorded program selects the loop. The engine must
// already hold its code block, because the program is read from there without a test.
void RunAnyToAnyNxM(const __tag_rect* r, const int32_t* dstPitch, const int32_t* srcPitch, uint8_t* const* dst,
                    uint8_t* const* src, MPPEngine* engine) {
    GeneralLoop loop(ProgramOf(engine), dstPitch, srcPitch, dst, src);
    loop.Run(*r);
}

}  // namespace tz_cc
