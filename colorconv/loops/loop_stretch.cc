// The scaling block loops with point sampling: 2 x 2 destination blocks to RGB, and 4 x 4
// samples of one destination plane at a time to YUV. Destination pixel (u, v) samples the
// source at floor(X / 65536), floor(Y / 65536), X and Y stepping from the rectangle's
// first pixel without a half-pixel offset.

#include "colorconv/loops/loop_program.h"

namespace tz_cc {
namespace {

// A piece converts only when both extents are positive multiples of the block: the
// blocks would be written past any other.
bool WholeBlocks(int32_t w, int32_t h, int32_t n) { return w > 0 && h > 0 && w % n == 0 && h % n == 0; }

// Gives the position of the first pixel itself, so callers add whole multiples of the step. Two
// pixels past the origin with a step of 1.5 (0x18000) and a crop of 4 gives 0x70000, source column
// 7.
uint32_t StartPos(int32_t v0, int32_t origin, uint32_t step, int32_t crop) {
    return static_cast<uint32_t>(v0 - origin) * step + (static_cast<uint32_t>(crop) << 16);
}

// Handles YUV, grey and RGB sources in one loop over blocks. Chroma terms and dither carries live
// across the pixels of a block row, so the visiting order is part of the result.
class RgbStretch {
public:
    RgbStretch(const LoopProgram& pg, const int32_t* dp, const uint8_t* const* src, const int32_t* sp)
        : c_(pg.ctx), rgb_(pg.ctx) {
        for (int p = 0; p < 3; ++p) {
            src_[p] = src[p];
            sp_[p] = sp[p];
        }
        DestSteps(c_, dp, 0, &du_, &dv_);
        if (c_.familyPair == kYuvToRgb) InitLookup(pg, &lut_);
    }

    void Run(const __tag_rect& r, uint8_t* const* dst) {
        const MPPEngine& e = c_.eng;
        const uint32_t X0 = StartPos(r.left, e.originX, e.stepX, e.cropX);
        const uint32_t Y0 = StartPos(r.top, e.originY, e.stepY, e.cropY);
        const bool yuv = c_.familyPair == kYuvToRgb, grey = e.src.code == kFmtGrey;
        const bool dither = yuv && e.dither == 1;
        const uint32_t hS = c_.srcLayout.hSub[1], vS = c_.srcLayout.vSub[1];
        const int32_t w = r.right - r.left, h = r.bottom - r.top;
        // Any other size returns with nothing written and no error reported.
        if (!WholeBlocks(w, h, 2)) return;
        for (int32_t j = 0; 2 * j < h; ++j) {
            // Positions are unsigned and shifted as such, so they must not fall before the source.
            const uint32_t ya = Y0 + static_cast<uint32_t>(2 * j) * e.stepY, yb = ya + e.stepY;
            const uint32_t rowY[2] = {ya >> 16, yb >> 16};
            uint32_t carry[3];
            // Each block row starts its carries afresh, so no dither error passes down from the
            // row above.
            for (int ch = 0; ch < 3; ++ch) carry[ch] = CarryStart(c_.dstChannels.size[ch]);
            uint32_t cb = 0, cr = 0;
            for (int32_t i = 0; 2 * i < w; ++i) {
                const uint32_t X = X0 + static_cast<uint32_t>(2 * i) * e.stepX;
                for (int k = 0; k < 4; ++k) {
                    // Slots run across the upper line and then the lower one.
                    const int dx = k & 1, dy = k >> 1;
                    const uint32_t sx = (X + (dx ? e.stepX : 0)) >> 16, sy = rowY[dy];
                    uint32_t word;
                    if (yuv) {
                        // With noReduce set, a slot reuses the chroma loaded before it in the
                        // block. Chroma halved both ways is loaded in slot 0 alone; halved in
                        // width only, slots 0 and 2 load it.
                        const bool reads = !c_.noReduce || k == 0 || (k == 1 && hS == 1) || (k == 2 && vS == 1) ||
                                           (k == 3 && hS == 1 && vS == 1);
                        if (grey ? k == 0 : reads) {
                            uint32_t u = 128, v = 128;
                            if (!grey) {
                                const int64_t off = int64_t{sy / vS} * sp_[1] + int64_t{sx / hS} * e.src.sampleBytes[1];
                                const int64_t offV = int64_t{sy / vS} * sp_[2] + int64_t{sx / hS} * e.src.sampleBytes[2];
                                u = src_[1][off];
                                v = src_[2][offV];
                            }
                            cb = lut_.Cb(u);
                            cr = lut_.Cr(v);
                        }
                        // Luma samples are taken to lie one byte apart, with no sample size
                        // applied as there is for chroma.
                        const uint32_t y = src_[0][int64_t{sy} * sp_[0] + sx];
                        uint32_t s[3], out[3];
                        TableLookup::Sums(lut_.Y(y), cb, cr, &s[0], &s[1], &s[2]);
                        for (int ch = 0; ch < 3; ++ch) {
                            if (dither) {
                                s[ch] += carry[ch];
                                // The bits selected by the mask are added to the next pixel
                                // visited, which may be on the other line of the block.
                                carry[ch] = s[ch] & lut_.carryMask[ch];
                            }
                            out[ch] = lut_.Clamp(ch, s[ch]);
                        }
                        // The last argument has no effect here: fourth is false for a YUV source,
                        // so Pack uses the engine's alpha.
                        word = rgb_.Pack(out[0], out[1], out[2], 0);
                    } else {
                        const uint32_t P = LoadPixel(src_[0] + int64_t{sy} * sp_[0] + int64_t{sx} * e.src.sampleBytes[0],
                                                     e.src.bits);
                        uint32_t rr, gg, bb, aa;
                        rgb_.Extract(P, &rr, &gg, &bb, &aa);
                        // With equal layouts the loaded word is stored whole, fourth byte
                        // included.
                        word = rgb_.same ? P : rgb_.Pack(rr, gg, bb, aa);
                    }
                    StorePixel(dst[0] + (2 * int64_t{i} + dx) * du_ + (2 * int64_t{j} + dy) * dv_, e.dst.bits, word);
                }
            }
        }
    }

private:
    const MPPBuildContext& c_;
    RgbCodec rgb_;
    const uint8_t* src_[3];
    int32_t sp_[3];
    int64_t du_, dv_;
    TableLookup lut_{};
};

// Fills one destination plane completely before the next, so an RGB source is read again for each
// plane. Each sample comes from the source pixel under the first pixel of its cell, without
// averaging.
class YuvStretch {
public:
    YuvStretch(const LoopProgram& pg, const int32_t* dp, const uint8_t* const* src, const int32_t* sp)
        : c_(pg.ctx), rgb_(pg.ctx) {
        for (int p = 0; p < 3; ++p) {
            src_[p] = src[p];
            sp_[p] = sp[p];
            DestSteps(c_, dp, p, &du_[p], &dv_[p]);
        }
    }

    void Run(const __tag_rect& r, uint8_t* const* dst) {
        const MPPEngine& e = c_.eng;
        const uint32_t X0 = StartPos(r.left, e.originX, e.stepX, e.cropX);
        const uint32_t Y0 = StartPos(r.top, e.originY, e.stepY, e.cropY);
        const int planes = e.dst.code == kFmtGrey ? 1 : 3;
        const bool rgbSrc = c_.familyPair == kRgbToYuv, greySrc = e.src.code == kFmtGrey;
        const uint32_t cw = c_.dstDecoded.word4;
        const int32_t w = r.right - r.left, h = r.bottom - r.top;
        // Multiples of 4 give each plane a whole number of samples at factors of 1, 2 or 4.
        if (!WholeBlocks(w, h, 4)) return;
        for (int p = 0; p < planes; ++p) {
            const int32_t hD = static_cast<int32_t>(c_.dstLayout.hSub[p]), vD = static_cast<int32_t>(c_.dstLayout.vSub[p]);
            const uint32_t hS = c_.srcLayout.hSub[p], vS = c_.srcLayout.vSub[p];
            // u and v count full-size pixels and move by one cell at a time: an 8 x 8 piece gives
            // 4 x 4 samples in a plane halved both ways.
            for (int32_t v = 0; v < h; v += vD) {
                const uint32_t sy = (Y0 + static_cast<uint32_t>(v) * e.stepY) >> 16;
                for (int32_t u = 0; u < w; u += hD) {
                    const uint32_t sx = (X0 + static_cast<uint32_t>(u) * e.stepX) >> 16;
                    uint32_t value;
                    if (rgbSrc) {
                        const uint32_t P = LoadPixel(src_[0] + int64_t{sy} * sp_[0] + int64_t{sx} * e.src.sampleBytes[0],
                                                     e.src.bits);
                        uint32_t rr, gg, bb, aa, uu, vv;
                        rgb_.Extract(P, &rr, &gg, &bb, &aa);
                        if (p == 0) {
                            value = RgbToY(cw, rr, gg, bb);
                        } else {
                            // Both chroma values are computed in each chroma pass, and the one for
                            // the other plane is dropped.
                            RgbToUV(cw, static_cast<int32_t>(rr), static_cast<int32_t>(gg), static_cast<int32_t>(bb), &uu, &vv);
                            value = p == 1 ? uu : vv;
                        }
                    } else if (greySrc && p > 0) {
                        value = 128;
                    } else {
                        // The position is found at full size and then divided by the source
                        // factor, so column 9 in a plane of half width reads sample 4.
                        value = src_[p][int64_t{sy / vS} * sp_[p] + int64_t{sx / hS} * e.src.sampleBytes[p]];
                        // Chroma entries follow the 256 luma entries and serve both chroma planes.
                        // The constant for grey and values made from RGB do not pass through the
                        // table.
                        if (c_.yuvAdjust) value = c_.table[(p ? 256 : 0) + value];
                    }
                    // Both divisions are exact, because u and v advance by hD and vD from zero.
                    dst[p][int64_t{u / hD} * du_[p] + int64_t{v / vD} * dv_[p]] = static_cast<uint8_t>(value);
                }
            }
        }
    }

private:
    // Borrowed from the engine's code block, like the context of RgbStretch.
    const MPPBuildContext& c_;
    RgbCodec rgb_;
    const uint8_t* src_[3];
    int32_t sp_[3];
    int64_t du_[3], dv_[3];
};

}  // namespace

// The object lasts for one call, so the lookup is set up again for each piece and no dither carry
// passes from one piece to the next.
void RunAnyToRGB2x2Stretch(const __tag_rect* r, const int32_t* dstPitch, const int32_t* srcPitch, uint8_t* const* dst,
                           uint8_t* const* src, MPPEngine* engine) {
    RgbStretch loop(ProgramOf(engine), dstPitch, src, srcPitch);
    loop.Run(*r, dst);
}

// The engine must hold the program recorded for it, including the adjustment table when yuvAdjust
// is set.
void RunAnyToYUV4x4Stretch(const __tag_rect* r, const int32_t* dstPitch, const int32_t* srcPitch, uint8_t* const* dst,
                           uint8_t* const* src, MPPEngine* engine) {
    YuvStretch loop(ProgramOf(engine), dstPitch, src, srcPitch);
    loop.Run(*r, dst);
}

}  // namespace tz_cc
