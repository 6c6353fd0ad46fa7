// Bodies of the 4 x 4 stretching loops to YUV: one destination plane of one block, each
// sample taken from the source pixel under its 16.16 position, packed into four row words
// and stored by the plane's subsampling.
#include <initializer_list>

#include "colorconv/codegen/codegen.h"

namespace {

using C = MDynEmitContext;

int32_t I(uint32_t v) { return static_cast<int32_t>(v); }
uint32_t Log2(uint32_t v) { return v <= 1 ? 0 : 31 - static_cast<uint32_t>(__builtin_clz(v)); }
uint32_t OneIfZero(uint32_t v) { return v ? v : 1; }

constexpr uint32_t kRowRegs[4] = {0, 1, 2, 5};  // source rows of the YUV body
constexpr uint32_t kDstRegs[4] = {9, 10, 11, 12};

// Where block sample (c, r) of plane p goes: the row word (register) and its byte. The
// loop's layout is in loop orientation; a turned block stores its columns as rows.
struct Packing {
    uint32_t hD, vD;  // the plane's subsampling along the loop's rows and columns
    bool transpose, mirror;
    bool started[4] = {false, false, false, false};

    Packing(const MPPBuildContext* b, uint32_t p)
        : hD(OneIfZero(b->dstLayout.hSub[p])), vD(OneIfZero(b->dstLayout.vSub[p])),
          transpose(b->eng.transpose != 0), mirror(b->eng.mirrorLR != 0) {}
    bool Kept(uint32_t c) const { return c % hD == 0; }
    bool RowNeeded(uint32_t r) const { return r % vD == 0; }
    uint32_t Reg(uint32_t c, uint32_t r) const { return kDstRegs[transpose ? c / hD : r / vD]; }
    uint32_t Byte(uint32_t c, uint32_t r) const {
        const uint32_t along = transpose ? r / vD : c / hD, n = transpose ? 4 / vD : 4 / hD;
        return mirror ? n - 1 - along : along;
    }
    // op 13 for the first sample of a row word, 12 (merge) for the others.
    uint32_t Op(uint32_t c, uint32_t r) {
        const uint32_t k = Reg(c, r) - kDstRegs[0];
        const bool first = !started[k];
        started[k] = true;
        return first ? 13 : 12;
    }
    // The stored block's subsampling in memory.
    uint32_t MemH() const { return transpose ? vD : hD; }
    uint32_t MemV() const { return transpose ? hD : vD; }
};

// The finished block to [r3] with pitch r4; r3 one block on (twice that when doubled).
void StoreAndAdvance(const Packing& pk, uint32_t p, const MDynCompileState* st, const MPPBuildContext* b, C* c) {
    MDyStrPlanarBlock(9, 10, 11, 12, pk.MemH(), pk.MemV(), c);
    const uint32_t columns = st->doubleUp ? 8 : 4;
    if (b->eng.transpose) {
        MDynDPISEx2(kADD, 3, 3, 4, kLSL, Log2(columns / pk.hD), c);
    } else {
        const int32_t sb = b->eng.dst.sampleBytes[p];
        MAddConst(3, 3, static_cast<uint32_t>(I(columns) * sb / I(pk.hD)), c);
    }
}

// A planar destination sample is one byte, whatever the direction.
bool BytePlane(const MPPBuildContext* b, uint32_t p) {
    const int32_t sb = b->eng.dst.sampleBytes[p];
    return sb == 1 || sb == -1;
}

// MOV or ORR of a sample into its row word at byte `byte`.
void Pack(uint32_t d, uint32_t s, uint32_t byte, uint32_t op, C* c) {
    if (op == 13)
        MDynDPISEx2(kMOV, d, 0, s, kLSL, 8 * byte, c);
    else
        MDynDPISEx2(kORR, d, d, s, kLSL, 8 * byte, c);
}

}  // namespace

int32_t MDyStretch4x4Part1(const MPPBuildContext* b, MDynCompileState* st) {
    C* c = st->emit;
    const MPPEngine& e = b->eng;
    const uint32_t p = st->plane;
    const bool map = b->yuvAdjust != 0;
    if (p > 2 || !BytePlane(b, p)) return -1;
    // Four steps of x: from r8, or as a constant when r8 holds the map.
    auto advance = [&](uint32_t steps) {
        if (map)
            MAddConst(7, 7, steps * e.stepX, c);
        else
            MDynDPISEx2(kADD, 7, 7, 8, kLSL, Log2(steps), c);
    };
    if (p > 0 && e.dst.code == kFmtGrey) {
        advance(4);
        return 0;
    }
    Packing pk(b, p);
    if (p > 0 && e.src.code == kFmtGrey) {
        MDynDPIEx2(kMOV, 9, 0, 128, 0, c);
        MDynDPISEx2(kORR, 9, 9, 9, kLSL, 8, c);
        MDynDPISEx2(kORR, 9, 9, 9, kLSL, 16, c);
        for (uint32_t r : {10u, 11u, 12u}) MDynDPISEx2I3(kMOV, r, 0, 9, c);
        advance(4);
        StoreAndAdvance(pk, p, st, b, c);
        return 0;
    }
    const int32_t ssb = e.src.sampleBytes[p];
    if (ssb <= 0 || (ssb & (ssb - 1)) != 0) return -1;
    if (map) {
        MAddPCWithConst(8, (st->tableWord - c->count - 2) * 4, 16, c);
        if (p > 0) MAddConst(8, 8, 256, c);
    }
    const uint32_t shift = 16 + Log2(OneIfZero(b->srcLayout.hSub[p]));
    for (uint32_t col = 0; col < 4; ++col) {
        if (pk.Kept(col)) {
            if (ssb != 1) MDynDPISEx2(kMOV, kLR, 0, 7, kLSR, shift, c);
            for (uint32_t r = 0; r < 4; ++r) {
                if (!pk.RowNeeded(r)) continue;
                MFlag(kModeByte, c);
                if (ssb == 1)
                    MDynLSROEx2(kLDR, 6, kRowRegs[r], 7, kLSR, shift, c);
                else
                    MDynLSROEx2(kLDR, 6, kRowRegs[r], I(kLR), kLSL, Log2(static_cast<uint32_t>(ssb)), c);
                if (map) {
                    MFlag(kModeByte, c);
                    MDynLSROEx2(kLDR, 6, 8, 6, 0, 0, c);
                }
                Pack(pk.Reg(col, r), 6, pk.Byte(col, r), pk.Op(col, r), c);
            }
        }
        advance(1);
    }
    StoreAndAdvance(pk, p, st, b, c);
    return 0;
}

int32_t MDyStretch4x4Part2(const MPPBuildContext* b, MDynCompileState* st, MDynEmitContext* c) {
    const MPPEngine& e = b->eng;
    const uint32_t p = st->plane;
    if (p > 2) return -1;
    if (p > 0 && e.dst.code == kFmtGrey) {
        MAddConst(7, 7, 4 * e.stepX, c);
        return 0;
    }
    if (!BytePlane(b, p)) return -1;
    const uint32_t bits = e.src.bits;
    const int32_t sb = e.src.sampleBytes[0];
    if ((bits != 16 && bits != 24 && bits != 32) || sb != I(bits / 8)) return -1;
    Packing pk(b, p);
    // R, G, B in r0 to r2 (the rows live in the frame), the row in r5, the pixel's address
    // in LR, a 16-bit pixel in r6.
    for (uint32_t col = 0; col < 4; ++col) {
        if (pk.Kept(col)) {
            for (uint32_t r = 0; r < 4; ++r) {
                if (!pk.RowNeeded(r)) continue;
                MDynLSIOEx2(kLDR, 5, kSP, I(b->slots.rowPointerSlots[r]), c);
                MDynDPISEx2(kMOV, kLR, 0, 7, kLSR, 16, c);
                if (bits == 24)
                    MDynDPISEx2(kADD, kLR, kLR, kLR, kLSL, 1, c);
                else
                    MDynDPISEx2(kMOV, kLR, 0, kLR, kLSL, bits == 32 ? 2 : 1, c);
                MDynDPISEx2I3(kADD, kLR, kLR, 5, c);
                if (bits == 16) {
                    MFlag(kModeHalf, c);
                    MDynLSIOEx2(kLDR, 6, kLR, 0, c);
                    MDyRGB16decomposToRGB(6, 0, 1, 2, 0, c, b);
                } else {
                    MDyReadRGB24Pixel(0, 1, 2, kLR, c, b);
                }
                const uint32_t d = pk.Reg(col, r), op = pk.Op(col, r);
                const int32_t at = I(8 * pk.Byte(col, r));
                if (p == 0)
                    MDyRGBToY(d, 0, 1, 2, at, op, c, b);
                else if (p == 1)
                    MDyRGBToU(d, 0, 1, 2, at, op, c, b);
                else
                    MDyRGBToV(d, 0, 1, 2, at, op, c, b);
            }
        }
        MAddConst(7, 7, e.stepX, c);
    }
    StoreAndAdvance(pk, p, st, b, c);
    return 0;
}
