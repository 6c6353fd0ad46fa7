// The unit-step 2 x 2 block loop (YUV to RGB, RGB to YUV, RGB to RGB), and its exact 2x
// enlargement from YUV to 16-bit RGB, where each source pixel becomes a 2 x 2 square.

#include "colorconv/loops/loop_program.h"

namespace tz_cc {
namespace {

// Converts a destination rectangle in 2 x 2 blocks, along one of three paths chosen by familyPair.
// The constructor settles the per-plane steps and mode flags, and fills the lookup table for YUV
// to RGB alone; Run then maps the rectangle's corner into the source and visits each block's
// pixels top-left, top-right, bottom-left, bottom-right. Chroma terms and dither carries pass from
// pixel to pixel in that order, so results depend on it. RGB output comes back as one word that
// Run stores, while YUV output is written by StoreYuv. The object holds a reference to the
// program's context, which must outlive it.
class BlockLoop {
public:
    BlockLoop(const LoopProgram& pg, const int32_t* dp, const uint8_t* const* src, const int32_t* sp)
        : c_(pg.ctx), rgb_(pg.ctx) {
        const MPPEngine& e = c_.eng;
        for (int p = 0; p < 3; ++p) {
            src_[p] = src[p];
            sp_[p] = sp[p];
            DestSteps(c_, dp, p, &du_[p], &dv_[p]);
        }
        doubleUp_ = c_.familyPair == kYuvToRgb && e.dst.bits == 16 && c_.halfStep;
        dsp_ = c_.familyPair == kRgbToYuv && (c_.perfLevel & 2u) && !e.transpose;
        dither_ = c_.familyPair == kYuvToRgb && e.dither == 1;
        dstPlanes_ = (e.dst.code == kFmtRgb || e.dst.code == kFmtGrey) ? 1 : 3;
        if (c_.familyPair == kYuvToRgb) InitLookup(pg, &lut_);
    }

    // The dst pointers address the rectangle's first pixel, so destination offsets count from 0,
    // while source offsets use the mapped position with the crop included. Odd sizes round up to
    // whole blocks: a width of 5 runs three blocks and writes six columns, so both sides need room
    // for them.
    void Run(const __tag_rect& r, uint8_t* const* dst) {
        const MPPEngine& e = c_.eng;
        // Positions are 16.16 fixed point, cut to whole pixels at the end. With a step of 0x8000,
        // a distance of 10 from the origin and a crop of 4 give 5 + 4 = source column 9.
        const int32_t sx0 = static_cast<int32_t>(
            (static_cast<uint32_t>(r.left - e.originX) * e.stepX + (static_cast<uint32_t>(e.cropX) << 16)) >> 16);
        const int32_t sy0 = static_cast<int32_t>(
            (static_cast<uint32_t>(r.top - e.originY) * e.stepY + (static_cast<uint32_t>(e.cropY) << 16)) >> 16);
        const int32_t scale = doubleUp_ ? 2 : 1;
        const int32_t w = (r.right - r.left) / scale, h = (r.bottom - r.top) / scale;
        const int64_t hS = c_.srcLayout.hSub[1], vS = c_.srcLayout.vSub[1];
        const bool greySrc = e.src.code == kFmtGrey;
        for (int32_t j = 0; 2 * j < h; ++j) {
            uint32_t carry[3];
            // Carries restart on each block row, so a row's dithering does not depend on the rows
            // above it.
            for (int ch = 0; ch < 3; ++ch) carry[ch] = CarryStart(c_.dstChannels.size[ch]);
            uint32_t cb = 0, cr = 0;
            for (int32_t i = 0; 2 * i < w; ++i) {
                const int64_t bx = sx0 + 2 * i, by = sy0 + 2 * j;
                for (int k = 0; k < 4; ++k) {
                    const int dx = k & 1, dy = k >> 1;
                    const int64_t sx = bx + dx, sy = by + dy;
                    uint32_t out[3], word = 0;
                    bool isWord = false;
                    if (c_.familyPair == kYuvToRgb) {
                        const uint32_t y = src_[0][sy * sp_[0] + sx * e.src.sampleBytes[0]];
                        // Chroma terms are reloaded only where a new sample can begin; otherwise
                        // cb and cr keep the previous pixel's. For 4:2:0 that is k = 0 alone, for
                        // 4:2:2 k = 0 and 2. A grey source sets the neutral 128 once per block.
                        const bool has = k == 0 || (k == 1 && hS == 1) || (k == 2 && vS == 1) ||
                                         (k == 3 && hS == 1 && vS == 1);
                        if (has && !(greySrc && k > 0)) {
                            uint32_t u = 128, v = 128;
                            if (!greySrc) {
                                const int64_t ccx = bx / hS + dx / hS, ccy = by / vS + dy / vS;
                                u = src_[1][ccy * sp_[1] + ccx * e.src.sampleBytes[1]];
                                v = src_[2][ccy * sp_[2] + ccx * e.src.sampleBytes[2]];
                            }
                            cb = lut_.Cb(u);
                            cr = lut_.Cr(v);
                        }
                        uint32_t s[3];
                        TableLookup::Sums(lut_.Y(y), cb, cr, &s[0], &s[1], &s[2]);
                        for (int ch = 0; ch < 3; ++ch) {
                            // The masked bits of this sum are added to the next pixel's, and are
                            // taken from the sum before it is clamped.
                            if (dither_) {
                                s[ch] += carry[ch];
                                carry[ch] = s[ch] & lut_.carryMask[ch];
                            }
                            out[ch] = lut_.Clamp(ch, s[ch]);
                        }
                        word = rgb_.Pack(out[0], out[1], out[2], 0);
                        isWord = true;
                    } else {
                        const uint32_t P = LoadPixel(src_[0] + sy * sp_[0] + sx * e.src.sampleBytes[0], e.src.bits);
                        uint32_t a;
                        rgb_.Extract(P, &out[0], &out[1], &out[2], &a);
                        if (c_.familyPair == kRgbToRgb) {
                            // When rgb_.same is set the loaded word is stored as read, without
                            // repacking.
                            word = rgb_.same ? P : rgb_.Pack(out[0], out[1], out[2], a);
                            isWord = true;
                        } else {
                            StoreYuv(dst, i, j, dx, dy, out);
                        }
                    }
                    if (!isWord) continue;
                    if (!doubleUp_) {
                        StorePixel(dst[0] + (2 * int64_t{i} + dx) * du_[0] + (2 * int64_t{j} + dy) * dv_[0], e.dst.bits,
                                   word);
                    } else {
                        for (int q = 0; q < 4; ++q) {
                            // Source column 2i + dx fills two destination columns from 4i + 2dx: i
                            // = 1, dx = 1 is column 3 and fills 6 and 7.
                            const int64_t u = 4 * int64_t{i} + 2 * dx + (q & 1), v = 4 * int64_t{j} + 2 * dy + (q >> 1);
                            StorePixel(dst[0] + u * du_[0] + v * dv_[0], e.dst.bits, word);
                        }
                    }
                }
            }
        }
    }

private:
    // RGB to YUV: luma of every pixel; chroma once per destination cell, from the cell's
    // top-left source pixel.
    void StoreYuv(uint8_t* const* dst, int32_t i, int32_t j, int dx, int dy, const uint32_t* rgb) {
        const uint32_t cw = c_.dstDecoded.word4;
        uint32_t y, u = 0, v = 0;
        // A single-plane destination never owns chroma, so it returns after the luma write.
        const bool own = dstPlanes_ == 3 && OwnsChroma(c_, dx, dy);
        // This form yields all three values together; u and v are simply dropped for pixels that
        // own no chroma.
        if (dsp_) {
            RgbToYuvQ14(cw, rgb[0], rgb[1], rgb[2], &y, &u, &v);
        } else {
            y = RgbToY(cw, rgb[0], rgb[1], rgb[2]);
            if (own) RgbToUV(cw, static_cast<int32_t>(rgb[0]), static_cast<int32_t>(rgb[1]), static_cast<int32_t>(rgb[2]), &u, &v);
        }
        const int64_t uu = 2 * int64_t{i} + dx, vv = 2 * int64_t{j} + dy;
        dst[0][uu * du_[0] + vv * dv_[0]] = static_cast<uint8_t>(y);
        if (!own) return;
        const int64_t cu = uu / c_.dstLayout.hSub[1], cv = vv / c_.dstLayout.vSub[1];
        dst[1][cu * du_[1] + cv * dv_[1]] = static_cast<uint8_t>(u);
        dst[2][cu * du_[2] + cv * dv_[2]] = static_cast<uint8_t>(v);
    }

    const MPPBuildContext& c_;
    RgbCodec rgb_;
    const uint8_t* src_[3];
    int32_t sp_[3];
    int64_t du_[3], dv_[3];
    bool doubleUp_, dsp_, dither_;
    int dstPlanes_;
    TableLookup lut_{};
};

}  // namespace

void RunAnyToAny2x2(const __tag_rect* r, const int32_t* dstPitch, const int32_t* srcPitch, uint8_t* const* dst,
                    uint8_t* const* src, MPPEngine* engine) {
    BlockLoop loop(ProgramOf(engine), dstPitch, src, srcPitch);
    loop.Run(*r, dst);
}

}  // namespace tz_cc
