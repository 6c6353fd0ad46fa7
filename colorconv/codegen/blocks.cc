// Block bodies of the 2 x 2 loops: which source pixels a block reads, how their colours
// are converted and where the results are stored.
#include <initializer_list>

#include "colorconv/codegen/codegen.h"

namespace {

using C = MDynEmitContext;

int32_t I(uint32_t v) { return static_cast<int32_t>(v); }
uint32_t Log2(uint32_t v) { return v <= 1 ? 0 : 31 - static_cast<uint32_t>(__builtin_clz(v)); }
bool GreyOrNone(uint32_t code) { return code == kFmtGrey; }

// rd = rn + rm << s
void AddShifted(uint32_t rd, uint32_t rn, uint32_t rm, uint32_t s, C* c) { MDynDPISEx2(kADD, rd, rn, rm, kLSL, s, c); }

void LoadByte(uint32_t rd, uint32_t rn, int32_t offset, C* c) {
    MFlag(kModeByte, c);
    MDynLSIOEx2(kLDR, rd, rn, offset, c);
}

bool ByteAligned(const MPPChannels& ch) {
    for (int k = 0; k < 3; ++k)
        if (ch.mask[k] != 0xFFu && ch.mask[k] != 0xFF00u && ch.mask[k] != 0xFF0000u) return false;
    return true;
}


// Registers first .. first + n - 1 to (STR, STM) or from (LDR, LDM) consecutive frame
// slots: one transfer, or a block transfer through r12 (the frame is word-aligned and is
// never picture memory).
void FrameRegs(uint32_t single, uint32_t block, uint32_t first, uint32_t n, uint32_t slot, C* c) {
    if (n == 1) {
        MDynLSIOEx2(single, first, kSP, I(slot), c);
        return;
    }
    MAddConst(12, kSP, slot, c);
    MFlag(kLsmIA, c);
    MDynLSMEx2(block, 12, ((1u << n) - 1) << first, c);
}
void StoreRegs(uint32_t first, uint32_t n, uint32_t slot, C* c) { FrameRegs(kSTR, kSTM, first, n, slot, c); }
void LoadRegs(uint32_t first, uint32_t n, uint32_t slot, C* c) { FrameRegs(kLDR, kLDM, first, n, slot, c); }

}  // namespace

uint32_t MYUVCalPixelShift(uint32_t k, const MPPBuildContext* build) {
    if (k >= 4) return k;
    if (build->eng.transpose && (k == 1 || k == 2)) k = 3 - k;
    if (build->eng.mirrorLR) k ^= 1;
    return k;
}

int32_t MDyUVUpdateCal2x2(uint32_t, const int32_t order[4], int32_t have[4], int32_t use[4],
                          const MPPBuildContext* build) {
    for (int k = 0; k < 4; ++k) have[k] = use[k] = -1;
    if (GreyOrNone(build->eng.dst.code) || GreyOrNone(build->eng.src.code)) return 0;
    const MPPPlaneLayout& s = build->srcLayout;
    have[0] = 1;
    if (s.hSub[1] == 1) have[1] = 1;
    if (s.vSub[1] == 1) {
        have[2] = 1;
        if (s.hSub[1] == 1) have[3] = 1;
    }
    if (build->familyPair == kYuvToRgb || build->familyPair == kRgbToRgb) return 0;
    uint32_t h = build->dstLayout.hSub[1], v = build->dstLayout.vSub[1];
    (void)h, (void)v;  // the loop layout is already exchanged when transposing
    use[0] = 1;
    if (build->dstLayout.hSub[1] == 1) use[1] = 1;
    if (build->dstLayout.vSub[1] == 1) {
        use[2] = 1;
        if (build->dstLayout.hSub[1] == 1) use[3] = 1;
    }
    for (int k = 0; k < 4; ++k) {
        if (use[k] < 1 || order[k] >= 4 || order[k] < 0) continue;
        const int32_t o = order[k];
        int32_t pick = 0;
        if (have[o] == 1) {
            pick = o;
        } else if (o == 3) {
            pick = have[2] == 1 ? 2 : have[1] == 1 ? 1 : 0;
        }
        use[k] = pick;
    }
    for (int k = 0; k < 4; ++k) have[k] = -1;
    for (int k = 0; k < 4; ++k)
        if (use[k] >= 0) have[use[k]] = 1;
    return 0;
}

void MDySetBlockOrder(const MPPBuildContext* build, MDynCompileState* st) {
    int32_t order[4], have[4], use[4];
    for (uint32_t k = 0; k < 4; ++k) st->dstPos[k] = MYUVCalPixelShift(k, build);
    for (uint32_t k = 0; k < 4; ++k) order[st->dstPos[k]] = static_cast<int32_t>(k);
    MDyUVUpdateCal2x2(0, order, have, use, build);
    for (uint32_t k = 0; k < 4; ++k) st->chroma[k] = have[k] == 1 ? 1 : 0;
    if (build->familyPair != kRgbToYuv) return;
    // To YUV, a chroma sample is the colour of the top-left source pixel of the pixels it
    // covers (in source orientation), whatever the turn or mirror; it goes to the byte of
    // the chroma word that the stores give its sample in memory.
    const MPPPlaneLayout& l = build->dstLayout;
    const bool tr = build->eng.transpose != 0;
    const uint32_t hMem = tr ? l.vSub[1] : l.hSub[1], vMem = tr ? l.hSub[1] : l.vSub[1];
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t dx = k & 1, dy = k >> 1;
        st->chroma[k] = (dx == 0 || l.hSub[1] == 1) && (dy == 0 || l.vSub[1] == 1) ? 1 : 0;
        const uint32_t q = st->dstPos[k];
        st->chromaByte[k] = 2 * ((q >> 1) / (vMem ? vMem : 1)) + (q & 1) / (hMem ? hMem : 1);
    }
}

void MDyStrRGB32At(uint32_t value, uint32_t q, uint32_t dest, uint32_t pitch, uint32_t scratch, C* c) {
    switch (q & 3) {
    case 0: MDynLSIOEx2(kSTR, value, dest, 0, c); break;
    case 1: MDynLSIOEx2(kSTR, value, dest, 4, c); break;
    case 2: MDynLSROEx2(kSTR, value, dest, I(pitch), 0, 0, c); break;
    default:
        MDynDPIEx2(kADD, scratch, pitch, 4, 0, c);
        MDynLSROEx2(kSTR, value, dest, I(scratch), 0, 0, c);
        break;
    }
}

int32_t MDy2x2Part3(const MPPBuildContext* b, MDynCompileState* st) {
    C* c = st->emit;
    const MPPEngine& e = b->eng;
    const uint32_t bits = e.dst.bits;
    const uint32_t ySize = static_cast<uint32_t>(e.src.sampleBytes[0]);
    const bool grey = e.src.code == kFmtGrey;
    const bool doubled = st->doubleUp != 0 && bits == 16;
    // Dithering carries the bits a 5- or 6-bit channel drops into the next pixel, in LR
    // (red), r1 (green) and r2 (blue), which the loop starts; the U and V pointers then
    // live in their frame slots and the destination pitch is read from the frame where it
    // is needed. 8-bit channels drop nothing, so they take the plain body.
    const bool dither = b->eng.dither == 1 && bits == 16 && !grey;
    const bool greyDither = b->eng.dither == 1 && bits == 16 && grey;
    const uint32_t errors[3] = {kLR, 1, 2};
    const uint32_t uSlot = b->slots.ditherSlots[0], vSlot = b->slots.ditherSlots[1];
    const uint32_t pitchSlot = b->slots.dstPitchSlots[0];
    // Pixel k packs into its own register: the next pixel's loads never meet a pixel that
    // is still being built, whatever the orientation.
    const uint32_t reg24[4] = {9, 10, kLR, 6};
    bool started[2] = {false, false};
    uint32_t rowReads = 0;  // chroma samples read from the first chroma row
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t q = st->dstPos[k];
        MFlag(kModeByte | kModePost, c);
        MDynLSIOEx2(kLDR, 6, k < 2 ? 0 : 5, I(ySize), c);
        if (k > 0) MDynCodeMove2(1, c);
        if (grey && k == 0) {
            MDynDPIEx2(kMOV, 7, 0, 128, 0, c);
            MDynDPIEx2(kMOV, 8, 0, 128, 0, c);
            MUV2CrCgCbOffsetEx(7, 8, 11, 12, 4, 12, st->tableCbIndex, st->tableCrIndex, st, c);
        } else if (!grey && st->chroma[k]) {
            const uint32_t uSize = static_cast<uint32_t>(e.src.sampleBytes[1]);
            const uint32_t vSize = static_cast<uint32_t>(e.src.sampleBytes[2]);
            if (k < 2 && dither) {
                MDynLSIOEx2(kLDR, 11, kSP, I(uSlot), c);
                MDynLSIOEx2(kLDR, 12, kSP, I(vSlot), c);
                MFlag(kModeByte | kModePost, c);
                MDynLSIOEx2(kLDR, 7, 11, I(uSize), c);
                MFlag(kModeByte | kModePost, c);
                MDynLSIOEx2(kLDR, 8, 12, I(vSize), c);
                MDynLSIOEx2(kSTR, 11, kSP, I(uSlot), c);
                MDynLSIOEx2(kSTR, 12, kSP, I(vSlot), c);
                ++rowReads;
            } else if (k < 2) {
                MFlag(kModeByte | kModePost, c);
                MDynLSIOEx2(kLDR, 7, 1, I(uSize), c);
                MFlag(kModeByte | kModePost, c);
                MDynLSIOEx2(kLDR, 8, 2, I(vSize), c);
                ++rowReads;
            } else if (dither) {
                // Pointers from the frame, pitches into the free U and V registers.
                const uint32_t back = rowReads - (k == 3 && st->chroma[2] ? 1 : 0);
                MDynLSIOEx2(kLDR, 11, kSP, I(uSlot), c);
                MDynLSIOEx2(kLDR, 7, kSP, I(b->slots.srcPitchSlots[1]), c);
                MSubConst(7, 7, back * uSize, c);
                MFlag(kModeByte, c);
                MDynLSROEx2(kLDR, 7, 11, 7, 0, 0, c);
                MDynLSIOEx2(kLDR, 12, kSP, I(vSlot), c);
                MDynLSIOEx2(kLDR, 8, kSP, I(b->slots.srcPitchSlots[2]), c);
                MSubConst(8, 8, back * vSize, c);
                MFlag(kModeByte, c);
                MDynLSROEx2(kLDR, 8, 12, 8, 0, 0, c);
            } else {
                // One chroma row lower, at this pixel's column of the first row.
                const uint32_t back = rowReads - (k == 3 && st->chroma[2] ? 1 : 0);
                MDynLSIOEx2(kLDR, 11, kSP, I(b->slots.srcPitchSlots[1]), c);
                MSubConst(11, 11, back * uSize, c);
                MFlag(kModeByte, c);
                MDynLSROEx2(kLDR, 7, 1, 11, 0, 0, c);
                MDynLSIOEx2(kLDR, 12, kSP, I(b->slots.srcPitchSlots[2]), c);
                MSubConst(12, 12, back * vSize, c);
                MFlag(kModeByte, c);
                MDynLSROEx2(kLDR, 8, 2, 12, 0, 0, c);
            }
            MUV2CrCgCbOffsetEx(7, 8, 11, 12, 4, 12, st->tableCbIndex, st->tableCrIndex, st, c);
        }
        const bool carries = dither || greyDither;
        MCrCgCbOffset2RGBEx(6, 7, 8, 11, 12, 4, 3, carries ? errors : nullptr, carries ? 1 : 0, st, c, b);
        if (bits == 32) {
            MDyRGBComponentToRGB(9, 6, 7, 8, 0, 0, 13, c, b);
            MDyStrRGB32At(9, q, 3, kLR, 10, c);
        } else if (bits == 24) {
            MDyRGBComponentToRGB(reg24[k], 6, 7, 8, 0, 0, 13, c, b);
        } else if (bits == 16) {
            const uint32_t d = q < 2 ? 9 : 10;
            const uint32_t half = q & 1;
            if (!started[q >> 1]) {
                started[q >> 1] = true;
                MDyRGBComponentToRGB16(d, 6, 7, 8, 0, I(16 * half), 13, c, b);
            } else {
                MDyRGBComponentToRGB16(d, 6, 7, 8, 0, I(16 * half), 12, c, b);
            }
        }
    }
    if (bits == 16 && doubled) {
        // Each pixel twice along the row, each row twice: word stores only, as the rows
        // and pitches need not be word multiples.
        MDynDPISEx2(kMOV, 6, 0, 9, kLSL, 16, c);
        MDynDPISEx2(kORR, 6, 6, 6, kLSR, 16, c);
        MDynDPISEx2(kMOV, 7, 0, 9, kLSR, 16, c);
        MDynDPISEx2(kORR, 7, 7, 7, kLSL, 16, c);
        MDynDPISEx2(kMOV, 9, 0, 10, kLSL, 16, c);
        MDynDPISEx2(kORR, 9, 9, 9, kLSR, 16, c);
        MDynDPISEx2(kMOV, 10, 0, 10, kLSR, 16, c);
        MDynDPISEx2(kORR, 10, 10, 10, kLSL, 16, c);
        MDynDPISEx2I3(kMOV, 11, 0, 3, c);
        const uint32_t pitch = dither || greyDither ? 8 : uint32_t{kLR};
        if (pitch != kLR) MDynLSIOEx2(kLDR, pitch, kSP, I(pitchSlot), c);
        for (int row = 0; row < 4; ++row) {
            if (row) MDynDPISEx2I3(kADD, 11, 11, pitch, c);
            MDynLSIOEx2(kSTR, row < 2 ? 6 : 9, 11, 0, c);
            MDynLSIOEx2(kSTR, row < 2 ? 7 : 10, 11, 4, c);
        }
    } else if (bits == 16 && (dither || greyDither)) {
        MDynLSIOEx2(kLDR, 8, kSP, I(pitchSlot), c);
        MDynLSIOEx2(kSTR, 9, 3, 0, c);
        MDynLSROEx2(kSTR, 10, 3, 8, 0, 0, c);
    } else if (bits == 16) {
        MDynLSIOEx2(kSTR, 9, 3, 0, c);
        MDynLSROEx2(kSTR, 10, 3, I(kLR), 0, 0, c);
    } else if (bits == 24) {
        uint32_t p[4];
        for (uint32_t k = 0; k < 4; ++k) p[st->dstPos[k]] = reg24[k];
        MDynLSIOEx2(kLDR, 12, kSP, I(b->slots.dstPitchSlots[0]), c);
        MDyStrRGB24(p[0], p[1], p[2], p[3], 7, 8, 11, 3, 12, st, c);
        MDynDPISEx2I3(kMOV, kLR, 0, 12, c);
    }
    // The destination moves one block on.
    const int32_t sb = e.dst.sampleBytes[0];
    const uint32_t hs = b->dstLayout.hSub[0] ? b->dstLayout.hSub[0] : 1;
    if (e.transpose) {
        // With carries in LR the pitch is still in r8 from the stores above.
        AddShifted(3, 3, bits == 16 && (dither || greyDither) ? 8 : uint32_t{kLR}, Log2(2 / hs) + (doubled ? 1 : 0), c);
    } else {
        MAddConst(3, 3, static_cast<uint32_t>(2 * sb / I(hs) * (doubled ? 2 : 1)), c);
    }
    return 0;
}

namespace {

// R, G, B of source pixel k of an RGB block into r6, r7, r8: from the two-pixel words of a
// 16-bit source, else from its row at its column.
void ReadRgbPixel(uint32_t k, C* c, const MPPBuildContext* b) {
    const MPPEngine& e = b->eng;
    if (e.src.bits == 16) {
        MDyRGB16decomposToRGB(k < 2 ? 9 : 10, 6, 7, 8, k & 1, c, b);
        return;
    }
    const uint32_t row = k < 2 ? 0 : 1;
    const int32_t col = I(k & 1) * e.src.sampleBytes[0];
    if (ByteAligned(b->srcChannels)) {
        const uint32_t regs[3] = {6, 7, 8};
        for (int ch = 0; ch < 3; ++ch) LoadByte(regs[ch], row, col + I(b->srcChannels.pos[ch] / 8), c);
        return;
    }
    MAddConst(kLR, row, static_cast<uint32_t>(col), c);
    MDyReadRGB24Pixel(6, 7, 8, kLR, c, b);
}

// A destination plane pointer one block on: 2 samples along the loop's row, or the
// pitch (in `pitch`, or from the frame) when transposing.
void AdvancePlane(uint32_t ptr, uint32_t p, uint32_t pitchReg, uint32_t columns, C* c, const MPPBuildContext* b) {
    const MPPEngine& e = b->eng;
    const uint32_t hs = b->dstLayout.hSub[p] ? b->dstLayout.hSub[p] : 1;
    if (e.transpose) {
        if (pitchReg == kDynNoReg) {
            MDynLSIOEx2(kLDR, kLR, kSP, I(b->slots.dstPitchSlots[p]), c);
            pitchReg = kLR;
        }
        AddShifted(ptr, ptr, pitchReg, Log2(columns / hs), c);
    } else {
        MAddConst(ptr, ptr, static_cast<uint32_t>(I(columns) * e.dst.sampleBytes[p] / I(hs)), c);
    }
}

}  // namespace

int32_t MDy2x2Part2(const MPPBuildContext* b, MDynCompileState* st) {
    C* c = st->emit;
    const MPPEngine& e = b->eng;
    if (e.src.bits == 16) {
        MFlag(kModePost, c);
        MDynLSIOEx2(kLDR, 9, 0, 4, c);
        MFlag(kModePost, c);
        MDynLSIOEx2(kLDR, 10, 1, 4, c);
    }
    const bool grey = e.dst.code == kFmtGrey;
    if (!grey) {
        bool first = true;
        for (uint32_t k = 0; k < 4; ++k) {
            if (!st->chroma[k]) continue;
            ReadRgbPixel(k, c, b);
            MDyRGBToUV(11, 12, 6, 7, 8, kLR, I(8 * st->chromaByte[k]), first ? 13 : 12, c, b);
            first = false;
        }
        MDynStorUV(4, 11, kLR, b->slots.dstPitchSlots[1], c, b);
        MDynStorUV(5, 12, kLR, b->slots.dstPitchSlots[2], c, b);
    }
    bool first = true;
    for (uint32_t k = 0; k < 4; ++k) {
        ReadRgbPixel(k, c, b);
        MDyRGBToY(11, 6, 7, 8, I(8 * st->dstPos[k]), first ? 13 : 12, c, b);
        first = false;
    }
    if (e.src.bits != 16) {
        const uint32_t step = static_cast<uint32_t>(2 * e.src.sampleBytes[0]);
        MAddConst(0, 0, step, c);
        MAddConst(1, 1, step, c);
    }
    MDynDPISEx2(kMOV, 12, 0, 11, kLSR, 16, c);
    MFlag(kModeHalf, c);
    MDynLSIOEx2(kSTR, 11, 3, 0, c);
    MFlag(kModeHalf, c);
    MDynLSROEx2(kSTR, 12, 3, 2, 0, 0, c);
    AdvancePlane(3, 0, 2, 2, c, b);
    if (!grey) {
        AdvancePlane(4, 1, kDynNoReg, 2, c, b);
        AdvancePlane(5, 2, kDynNoReg, 2, c, b);
    }
    return 0;
}

int32_t MDy2x2Part1(const MPPBuildContext* b, MDynCompileState* st) {
    C* c = st->emit;
    const MPPEngine& e = b->eng;
    const bool grey = e.dst.code == kFmtGrey;
    const bool twoPlane = MPPIsTwoPlane(e.dst.code);
    const uint32_t h = b->dstLayout.hSub[1], v = b->dstLayout.vSub[1];
    if (!grey && h != 1 && h != 2) return -1;
    const bool mirror = e.mirrorLR != 0;
    const int32_t sb = e.src.sampleBytes[0];
    for (uint32_t row = 0; row < 2; ++row) {
        const uint32_t src = row;  // r0, r1
        const bool rowChroma = !grey && (row == 0 || v == 1);
        bool firstUV = true;
        for (uint32_t col = 0; col < 4; ++col) {
            if (e.src.bits == 16) {
                if ((col & 1) == 0) {
                    MFlag(kModePost, c);
                    MDynLSIOEx2(kLDR, 9, src, 4, c);
                }
                MDyRGB16decomposToRGB(9, 6, 7, 8, col & 1, c, b);
            } else if (ByteAligned(b->srcChannels)) {
                const uint32_t regs[3] = {6, 7, 8};
                for (int ch = 0; ch < 3; ++ch)
                    LoadByte(regs[ch], src, I(col) * sb + I(b->srcChannels.pos[ch] / 8), c);
            } else {
                MAddConst(10, src, static_cast<uint32_t>(I(col) * sb), c);
                MDyReadRGB24Pixel(6, 7, 8, 10, c, b);
            }
            // In memory order: a mirrored block has its columns the other way round.
            const uint32_t ycol = mirror ? 3 - col : col;
            const bool chroma = rowChroma && (h == 1 || (col & 1) == 0);
            const uint32_t index = h == 2 ? col / 2 : col;
            const uint32_t ci = mirror ? (h == 2 ? 1 - index : 3 - index) : index;
            MDyRGBToYUV_DSP(11, chroma ? 12 : kDynNoReg, chroma ? uint32_t{kLR} : kDynNoReg, 6, 7, 8, 7, 10, 2,
                            I(8 * ycol), I(8 * ci), col == 0 ? 13 : 12, firstUV ? 13 : 12, c, b);
            if (chroma) firstUV = false;
        }
        // Interleaved chroma: the two samples of each plane a sample pair apart.
        const int32_t step = e.dst.sampleBytes[1] < 0 ? -e.dst.sampleBytes[1] : e.dst.sampleBytes[1];
        if (row == 0) {
            MDynLSIOEx2(kSTR, 11, 3, 0, c);
            if (twoPlane) {
                for (uint32_t r : {12u, uint32_t{kLR}}) {
                    const uint32_t p = r == 12 ? 4 : 5;
                    MFlag(kModeByte, c);
                    MDynLSIOEx2(kSTR, r, p, 0, c);
                    MDynDPISEx2(kMOV, r, 0, r, kLSR, 8, c);
                    MFlag(kModeByte, c);
                    MDynLSIOEx2(kSTR, r, p, step, c);
                }
            } else if (!grey) {
                MDynStorUVEX(4, 12, 0, 0, c, b);
                MDynStorUVEX(5, kLR, 0, 0, c, b);
            }
        } else {
            MDynLSIOEx2(kLDR, 2, kSP, I(b->slots.dstPitchSlots[0]), c);
            MDynLSROEx2(kSTR, 11, 3, 2, 0, 0, c);
            if (!grey && v == 1) {
                MDynLSIOEx2(kLDR, 10, kSP, I(b->slots.dstPitchSlots[1]), c);
                MDynLSIOEx2(kLDR, 11, kSP, I(b->slots.dstPitchSlots[2]), c);
                if (twoPlane) {
                    // Row 1's pairs one chroma row lower: r10 and r11 become their addresses.
                    for (uint32_t r : {12u, uint32_t{kLR}}) {
                        const uint32_t p = r == 12 ? 4 : 5, at = r == 12 ? 10 : 11;
                        MDynDPISEx2I3(kADD, at, at, p, c);
                        MFlag(kModeByte, c);
                        MDynLSIOEx2(kSTR, r, at, 0, c);
                        MDynDPISEx2(kMOV, r, 0, r, kLSR, 8, c);
                        MFlag(kModeByte, c);
                        MDynLSIOEx2(kSTR, r, at, step, c);
                    }
                } else if (h == 2) {
                    MFlag(kModeHalf, c);
                    MDynLSROEx2(kSTR, 12, 4, 10, 0, 0, c);
                    MFlag(kModeHalf, c);
                    MDynLSROEx2(kSTR, kLR, 5, 11, 0, 0, c);
                } else {
                    MDynLSROEx2(kSTR, 12, 4, 10, 0, 0, c);
                    MDynLSROEx2(kSTR, kLR, 5, 11, 0, 0, c);
                }
            }
        }
    }
    if (e.src.bits != 16) {
        MAddConst(0, 0, static_cast<uint32_t>(4 * sb), c);
        MAddConst(1, 1, static_cast<uint32_t>(4 * sb), c);
    }
    AdvancePlane(3, 0, 2, 4, c, b);
    if (!grey) {
        AdvancePlane(4, 1, kDynNoReg, 4, c, b);
        AdvancePlane(5, 2, kDynNoReg, 4, c, b);
    }
    return 0;
}

void MDySampleSetup2x2(uint32_t n, MDynCompileState* st, const MPPBuildContext* b) {
    C* c = st->emit;
    const MPPEngine& e = b->eng;
    const MPPFrameSlots& s = b->slots;
    const uint32_t dstPlanes = st->dstPlanes == 3 ? 3 : 1, srcPlanes = st->srcPlanes == 3 ? 3 : 1;
    auto mag = [](int32_t v) { return static_cast<uint32_t>(v < 0 ? -v : v); };
    if (e.mirrorLR) {
        // The pointers stand at the band's last column; a block's stores start n - 1 back,
        // whole chroma samples back in the chroma planes (two bytes each when interleaved).
        const uint32_t samples0 = st->doubleUp ? 2 * n - 1 : n - 1;
        MSubConst(3, 3, samples0 * mag(e.dst.sampleBytes[0]), c);
        for (uint32_t p = 1; p < dstPlanes; ++p) {
            const uint32_t sub = e.transpose ? b->dstLayout.vSub[p] : b->dstLayout.hSub[p];
            MSubConst(3 + p, 3 + p, (n - 1) / (sub ? sub : 1) * mag(e.dst.sampleBytes[p]), c);
        }
        StoreRegs(3, dstPlanes, s.dstPlaneSlots[0], c);
    }
    for (uint32_t i = 0; i < 4; ++i) MDynLSIOEx2(kLDR, 9 + i, kSP, I(s.rectSlots + 4 * i), c);
    // Start positions in 16.16, from the origin in source orientation.
    MSubConst(9, 9, static_cast<uint32_t>(e.originX), c);
    MMoveConst(11, e.stepX, c);
    MDynMulEx2(kMUL, 9, 9, 11, 0, c);
    MAddConst(9, 9, static_cast<uint32_t>(e.cropX) << 16, c);
    MDynLSIOEx2(kSTR, 9, kSP, I(s.xStartSlot), c);
    MSubConst(10, 10, static_cast<uint32_t>(e.originY), c);
    MMoveConst(12, e.stepY, c);
    MDynMulEx2(kMUL, 10, 10, 12, 0, c);
    MAddConst(10, 10, static_cast<uint32_t>(e.cropY) << 16, c);
    MDynLSIOEx2(kSTR, 10, kSP, I(s.yStartSlot), c);
    MDynDPISEx2(kMOV, 9, 0, 9, kLSR, 16, c);
    MDynDPISEx2(kMOV, 10, 0, 10, kLSR, 16, c);
    if ((e.stepX == 0x10000u && e.stepY == 0x10000u) || st->doubleUp) {
        // Unit steps: the loop walks by pointers, from the band's first source sample.
        for (uint32_t p = 0; p < srcPlanes; ++p) {
            const uint32_t hs = b->srcLayout.hSub[p] ? b->srcLayout.hSub[p] : 1;
            const uint32_t vs = b->srcLayout.vSub[p] ? b->srcLayout.vSub[p] : 1;
            MDivConst(11, 9, 12, hs, c);
            MMulConst(11, 11, 12, e.src.sampleBytes[p], c);
            MDynDPISEx2I3(kADD, p, p, 11, c);
            MDivConst(11, 10, 12, vs, c);
            MDynLSIOEx2(kLDR, 12, kSP, I(s.srcPitchSlots[p]), c);
            MDynMulEx2(kMLA, p, 11, 12, p, c);
        }
        MDynDPIEx2(kMOV, 11, 0, 0, 0, c);
        MDynLSIOEx2(kSTR, 11, kSP, I(s.xStartSlot), c);
        MDynLSIOEx2(kSTR, 11, kSP, I(s.yStartSlot), c);
    }
    StoreRegs(0, srcPlanes, s.srcPlaneSlots[0], c);
    LoadRegs(3, dstPlanes, s.dstPlaneSlots[0], c);
}
