// The unit-step loop: each source pixel feeds one destination pixel, 2 x 2 blocks (the
// plane-copy and packed-to-planar forms of 4 x 4 blocks give the same samples).

#include "colorconv/loops/loop_program.h"

namespace tz_cc {
namespace {

// Copies or converts a rectangle at unit step, pixel by pixel within 2 x 2 blocks. Run loads each
// pixel into a0 to a3, which hold either Y, U, V or R, G, B and alpha; the switch converts them in
// place, and the store writes either planes or one packed word. Chroma is written just by the
// pixel that OwnsChroma picks in each block. No value passes from one pixel to the next, so every
// pixel's result stands on its own. The context is held by reference and must outlive the object.
class FixLoop {
public:
    FixLoop(const LoopProgram& pg, const int32_t* dp, const uint8_t* const* src, const int32_t* sp)
        : c_(pg.ctx), rgb_(pg.ctx) {
        const MPPEngine& e = c_.eng;
        for (int p = 0; p < 3; ++p) {
            src_[p] = src[p];
            sp_[p] = sp[p];
            DestSteps(c_, dp, p, &du_[p], &dv_[p]);
        }
        srcPlanes_ = (e.src.code == kFmtRgb || e.src.code == kFmtGrey) ? 1 : 3;
        dstPlanes_ = (e.dst.code == kFmtRgb || e.dst.code == kFmtGrey) ? 1 : 3;
        if (c_.familyPair == kYuvToRgb) InitLookup(pg, &lut_);
    }

    void Run(const __tag_rect& r, uint8_t* const* dst) {
        const MPPEngine& e = c_.eng;
        // The step is one, so the mapping is a plain offset: left 12, origin 10 and crop 4 start
        // at source column 6.
        const int32_t sx0 = r.left - e.originX + e.cropX, sy0 = r.top - e.originY + e.cropY;
        const uint32_t F = c_.familyPair;
        const bool swapSrc = MPPIsSecondSeries(e.src.code), swapDst = MPPIsSecondSeries(e.dst.code);
        const int64_t hD = c_.dstLayout.hSub[1], vD = c_.dstLayout.vSub[1];
        const int64_t hS = c_.srcLayout.hSub[1], vS = c_.srcLayout.vSub[1];
        for (int32_t j = 0; 2 * j < r.bottom - r.top; ++j) {
            for (int32_t i = 0; 2 * i < r.right - r.left; ++i) {
                const int32_t bx = sx0 + 2 * i, by = sy0 + 2 * j;
                for (int k = 0; k < 4; ++k) {
                    const int dx = k & 1, dy = k >> 1;
                    const int64_t sx = bx + dx, sy = by + dy;
                    const bool ownChroma = dstPlanes_ == 3 && OwnsChroma(c_, dx, dy);
                    // An RGB destination needs chroma for every pixel; a planar one needs it only
                    // where it will be written, so other pixels skip the load.
                    const bool needChroma = F == kYuvToRgb || ownChroma;
                    // The 128 defaults serve as neutral chroma for a grey source, which loads only
                    // a0.
                    uint32_t a0 = 0, a1 = 128, a2 = 128, a3 = 0, raw = 0;
                    if (srcPlanes_ == 3 || e.src.code == kFmtGrey) {
                        // Second-series sources hold each luma pair in swapped order, so the
                        // lowest column bit is flipped: 4 reads 5 and 5 reads 4. Chroma columns
                        // are not flipped.
                        const int64_t col = swapSrc ? (sx ^ 1) : sx;
                        a0 = src_[0][sy * sp_[0] + col * e.src.sampleBytes[0]];
                        if (needChroma && srcPlanes_ == 3) {
                            // Dividing bx and dx separately keeps a block on one chroma sample
                            // even when it starts on an odd column. For bx = 5 and hS = 2 both
                            // pixels give 2, whereas (5 + 1) / 2 would give 3 for the second.
                            const int64_t cx = bx / hS + dx / hS, cy = by / vS + dy / vS;
                            a1 = src_[1][cy * sp_[1] + cx * e.src.sampleBytes[1]];
                            a2 = src_[2][cy * sp_[2] + cx * e.src.sampleBytes[2]];
                        }
                    } else {
                        raw = LoadPixel(src_[0] + sy * sp_[0] + sx * e.src.sampleBytes[0], e.src.bits);
                        rgb_.Extract(raw, &a0, &a1, &a2, &a3);
                    }
                    switch (F) {
                    case kYuvToYuv:
                        // The table is split by kind, luma in entries 0 to 255 and chroma from
                        // 256.
                        if (c_.yuvAdjust) {
                            a0 = c_.table[a0];
                            a1 = c_.table[256 + a1];
                            a2 = c_.table[256 + a2];
                        }
                        break;
                    case kYuvToRgb: {
                        uint32_t rs, gs, bs;
                        TableLookup::Sums(lut_.Y(a0), lut_.Cb(a1), lut_.Cr(a2), &rs, &gs, &bs);
                        a0 = lut_.Clamp(0, rs), a1 = lut_.Clamp(1, gs), a2 = lut_.Clamp(2, bs);
                        break;
                    }
                    case kRgbToYuv: {
                        const uint32_t cw = c_.dstDecoded.word4;
                        // Luma goes to a separate variable because a0 to a2 still hold R, G and B
                        // for the chroma call, which then overwrites a1 and a2.
                        const uint32_t y = RgbToY(cw, a0, a1, a2);
                        if (ownChroma)
                            RgbToUV(cw, static_cast<int32_t>(a0), static_cast<int32_t>(a1), static_cast<int32_t>(a2),
                                    &a1, &a2);
                        a0 = y;
                        break;
                    }
                    default:
                        break;
                    }
                    const int64_t u = 2 * int64_t{i} + dx, v = 2 * int64_t{j} + dy;
                    if (dstPlanes_ == 3) {
                        // The delta is asked for at the absolute destination position, not the
                        // offset within the rectangle, and shifts the luma write only.
                        const int64_t swap = swapDst ? PairSwapDelta(e, r.left + u, r.top + v) : 0;
                        dst[0][u * du_[0] + v * dv_[0] + swap] = static_cast<uint8_t>(a0);
                        if (ownChroma) {
                            const int64_t cu = u / hD, cv = v / vD;
                            dst[1][cu * du_[1] + cv * dv_[1]] = static_cast<uint8_t>(a1);
                            dst[2][cu * du_[2] + cv * dv_[2]] = static_cast<uint8_t>(a2);
                        }
                    } else if (e.dst.code == kFmtGrey) {
                        dst[0][u * du_[0] + v * dv_[0]] = static_cast<uint8_t>(a0);
                    } else {
                        // Here raw is the loaded source pixel for RGB sources only and stays 0 for
                        // planar or grey ones, so rgb_.same must not be set for those.
                        const uint32_t w = rgb_.same ? raw : rgb_.Pack(a0, a1, a2, a3);
                        StorePixel(dst[0] + u * du_[0] + v * dv_[0], e.dst.bits, w);
                    }
                }
            }
        }
    }

private:
    const MPPBuildContext& c_;
    RgbCodec rgb_;
    const uint8_t* src_[3];
    int32_t sp_[3];
    int64_t du_[3], dv_[3];
    int srcPlanes_, dstPlanes_;
    TableLookup lut_{};
};

}  // namespace

void RunAnyToAnyFix(const __tag_rect* r, const int32_t* dstPitch, const int32_t* srcPitch, uint8_t* const* dst,
                    uint8_t* const* src, MPPEngine* engine) {
    FixLoop loop(ProgramOf(engine), dstPitch, src, srcPitch);
    loop.Run(*r, dst);
}

}  // namespace tz_cc
