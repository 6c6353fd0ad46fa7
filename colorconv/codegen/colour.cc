// Colour maths in generated code: RGB to YUV by shift-and-add formulas and by the DSP
// multiply-accumulates, and YUV to RGB through the table the loop carries inline.
#include "colorconv/codegen/codegen.h"

namespace {

// Emits A32 instructions that convert pixels between RGB and YUV; nothing is converted here, each
// call only appends words to the emission context. The RGB to YUV side picks one of four formula
// sets from the build's colorimetry word, builds a scaled sum in registers and hands it to Place,
// which moves or merges it into the destination. The shift-and-add forms destroy R, G and B, while
// the multiply-accumulate form keeps them. The YUV to RGB side adds entries of the inline table
// and then clamps through the same table, whose layout is fixed by MDynInlineTableLayout.
void Add(uint32_t d, uint32_t n, uint32_t m, uint32_t s, MDynEmitContext* c) { MDynDPISEx2(kADD, d, n, m, kLSL, s, c); }
void Sub(uint32_t d, uint32_t n, uint32_t m, uint32_t s, MDynEmitContext* c) { MDynDPISEx2(kSUB, d, n, m, kLSL, s, c); }
// d = (m << s) - n
void Rsb(uint32_t d, uint32_t n, uint32_t m, uint32_t s, MDynEmitContext* c) { MDynDPISEx2(kRSB, d, n, m, kLSL, s, c); }

// The accumulator t holds v << k plus a fraction: v goes to d by the placement rule.
void Place(uint32_t d, uint32_t t, uint32_t k, int32_t shift, uint32_t op, MDynEmitContext* c) {
    // A plain move to the right needs one instruction because both shifts add up: k = 8 with shift
    // -3 becomes LSR 11.
    if (op == 13 && shift <= 0) {
        MDynDPISEx2(kMOV, d, 0, t, kLSR, k + static_cast<uint32_t>(-shift), c);
        return;
    }
    // The fraction has to go first, otherwise a left shift or a merge would carry its bits into
    // the destination below the field. This overwrites t.
    MDynDPISEx2(kMOV, t, 0, t, kLSR, k, c);
    MDySmartShift(d, d, t, shift, op, c);
}

// acc = min(acc, 0xFF00)
void Cap(uint32_t acc, MDynEmitContext* c) {
    // GT compares signed, so a negative sum passes unchanged. At the cap, 0xFF00 >> 8 gives 255,
    // the largest byte.
    MCmpConst(acc, 0, 0xFF00, c);
    MCond(kGT, c);
    MDynDPIEx2(kMOV, acc, 0, 255, 4, c);
}

bool Given(uint32_t r) { return r != kDynNoReg; }

// Columns are Yr, Yg, Yb, Ur, Ug, Ub, Vr, Vg, Vb and the luma offset, scaled by 16384. The offset
// is already scaled too: 0x40000 is 16 << 14. Full-range luma weights sum to exactly 16384, so
// white gives 255. MDyQ14Row depends on the row order.
const int32_t kQ14[4][10] = {
    {4191, 8228, 1598, -2419, -4750, 7168, 7168, -6003, -1166, 0x40000},  // BT.601 studio
    {4899, 9617, 1868, -2765, -5427, 8192, 8192, -6860, -1332, 0},        // BT.601 full
    {2980, 10024, 1013, -1643, -5525, 7168, 7168, -6511, -657, 0x40000},  // BT.709 studio
    {3483, 11718, 1183, -1878, -6314, 8192, 8192, -7442, -751, 0},        // BT.709 full
};

uint32_t Colorimetry(const MPPBuildContext* b) { return b->dstDecoded.word4; }

// The table register, formed PC-relatively when the caller has none in hand.
uint32_t TableReg(uint32_t table, uint32_t scratch, const MDynCompileState* st, MDynEmitContext* c) {
    if (Given(table)) return table;
    // PC reads two words past the current instruction, hence the 2. With the table at word 100 and
    // 40 words emitted, the offset is (100 - 40 - 2) * 4 = 232 bytes, and word 42 plus 58 words is
    // word 100. The 16-bit form has a fixed length of two words, so the offset's value does not
    // change the code size.
    const uint32_t offset = (st->tableWord - c->count - 2) * 4;
    MAddPCWithConst(scratch, offset, 16, c);
    return scratch;
}

}  // namespace

void MDySmartShift(uint32_t rd, uint32_t rn, uint32_t rm, int32_t shift, uint32_t op, MDynEmitContext* ctx) {
    // 12 is kORR (merge into rn) and 13 is kMOV (replace); for other operations no word is
    // emitted.
    if (op != 12 && op != 13) return;
    if (shift <= -32 || shift >= 32) {
        // Every bit shifted out: a move gives 0, a merge adds nothing.
        if (op == 13) MDynDPIEx2(kMOV, rd, 0, 0, 0, ctx);
        return;
    }
    // Zero must take the LSL side: A32 encodes LSR with an amount field of 0 as a shift by 32.
    const uint32_t type = shift < 0 ? kLSR : kLSL;
    const uint32_t amount = static_cast<uint32_t>(shift < 0 ? -shift : shift);
    if (op == 13)
        MDynDPISEx2(kMOV, rd, 0, rm, type, amount, ctx);
    else
        MDynDPISEx2(kORR, rd, rn, rm, type, amount, ctx);
}

// Works out to (77R + 150G + 29B + 128) >> 8. The weights sum to 256, so white gives 65408 >> 8 =
// 255. R becomes R + 2G and G becomes G + B on the way.
void MDyRGBToY_ITUR601_YCbCr(uint32_t d, uint32_t R, uint32_t G, uint32_t B, int32_t shift, uint32_t op,
                             MDynEmitContext* c) {
    Add(R, R, G, 1, c);
    Add(G, G, B, 0, c);
    Add(B, B, B, 5, c);
    Sub(B, B, G, 2, c);
    Add(B, B, R, 6, c);
    Add(B, B, R, 3, c);
    Add(B, B, R, 2, c);
    Add(B, B, R, 0, c);
    MAddConst(B, B, 128, c);
    Cap(B, c);
    Place(d, B, 8, shift, op, c);
}

// Works out to 54R + 183G + 18B plus 128, scaled by 256; the sum is built in G.
void MDyRGBToY_ITUR709_YCbCr(uint32_t d, uint32_t R, uint32_t G, uint32_t B, int32_t shift, uint32_t op,
                             MDynEmitContext* c) {
    Add(R, R, G, 0, c);
    Add(B, B, R, 1, c);
    Add(B, B, R, 0, c);
    Add(G, G, G, 7, c);
    Add(G, G, B, 4, c);
    Add(G, G, B, 1, c);
    MAddConst(G, G, 128, c);
    Cap(G, c);
    Place(d, G, 8, shift, op, c);
}

// Works out to 47R + 157G + 16B, scaled by 256. The 4096 is the luma offset 16 << 8. White gives
// (220 * 255 + 4096) >> 8 = 235, so no cap is needed.
void MDyRGBToY_ITUR709_YUV(uint32_t d, uint32_t R, uint32_t G, uint32_t B, int32_t shift, uint32_t op,
                           MDynEmitContext* c) {
    Add(B, B, G, 0, c);
    Add(R, R, G, 1, c);
    Add(R, R, G, 0, c);
    Rsb(B, R, B, 4, c);
    Add(B, B, R, 4, c);
    Add(B, B, R, 5, c);
    MAddConst(B, B, 4096, c);
    Place(d, B, 8, shift, op, c);
}

// Works out to 65R + 129G + 25B with the same 4096 offset; white gives 59941 >> 8 = 234.
void MDyRGBToY_ITUR601_YUV(uint32_t d, uint32_t R, uint32_t G, uint32_t B, int32_t shift, uint32_t op,
                           MDynEmitContext* c) {
    Add(G, G, G, 7, c);
    Add(G, G, R, 6, c);
    Add(G, G, R, 0, c);
    Add(G, G, B, 4, c);
    Add(G, G, B, 3, c);
    Add(G, G, B, 0, c);
    MAddConst(G, G, 4096, c);
    Place(d, G, 8, shift, op, c);
}

void MDyRGBToY(uint32_t d, uint32_t R, uint32_t G, uint32_t B, int32_t shift, uint32_t op, MDynEmitContext* ctx,
               const MPPBuildContext* build) {
    const uint32_t cw = Colorimetry(build);
    // Bit 16 selects BT.601 over BT.709 and bit 1 full over studio range. The functions named
    // YCbCr serve full range, those named YUV studio range.
    const bool bt601 = (cw & 0x10000u) != 0, full = (cw & 2u) != 0;
    if (bt601 && full)
        MDyRGBToY_ITUR601_YCbCr(d, R, G, B, shift, op, ctx);
    else if (bt601)
        MDyRGBToY_ITUR601_YUV(d, R, G, B, shift, op, ctx);
    else if (full)
        MDyRGBToY_ITUR709_YCbCr(d, R, G, B, shift, op, ctx);
    else
        MDyRGBToY_ITUR709_YUV(d, R, G, B, shift, op, ctx);
}

// U is -43R - 85G + 128B and V is 128R - 107G - 21B, scaled by 256 around 32768 (128 << 8). With
// both outputs wanted, dU is written before V is computed, so it must not be R, G or B.
void MDyRGBToCbCr_ITUR601_YCbCr(uint32_t dU, uint32_t dV, uint32_t R, uint32_t G, uint32_t B, uint32_t scratch,
                                int32_t shift, uint32_t op, MDynEmitContext* c) {
    const bool both = Given(dU) && Given(dV);
    if (Given(dU)) {
        // V still needs B when both are wanted, so U then accumulates in scratch; alone, it may
        // consume B.
        const uint32_t t = both ? scratch : B;
        Add(t, G, B, 7, c);
        Add(G, R, G, 1, c);
        Sub(t, t, G, 5, c);
        Sub(t, t, G, 3, c);
        Sub(t, t, G, 1, c);
        Sub(t, t, G, 0, c);
        MAddConst(t, t, 32768, c);
        Cap(t, c);
        Place(dU, t, 8, shift, op, c);
    }
    if (Given(dV)) {
        // G holds R + 2G after the U part; subtracting R and halving recovers the original G.
        if (Given(dU)) {
            Sub(G, G, R, 0, c);
            MDynDPISEx2(kMOV, G, 0, G, kLSR, 1, c);
        }
        Add(B, B, G, 2, c);
        Add(B, B, G, 0, c);
        Rsb(R, B, R, 7, c);
        Sub(R, R, B, 2, c);
        Sub(R, R, B, 4, c);
        Sub(R, R, G, 1, c);
        // The bias is 32768 + 127. Pure red reaches 32640 + 32895 = 65535, which Cap lowers to
        // 0xFF00.
        MAddConst(R, R, 32895, c);
        Cap(R, c);
        Place(dV, R, 8, shift, op, c);
    }
}

// U is -29R - 99G + 128B, scaled by 256. V is 32R - 29G - 3B, scaled by only 64, hence its bias
// 8192 (128 << 6) and the final shift of 6.
void MDyRGBToCbCr_ITUR709_YCbCr(uint32_t dU, uint32_t dV, uint32_t R, uint32_t G, uint32_t B, uint32_t scratch,
                                int32_t shift, uint32_t op, MDynEmitContext* c) {
    const bool both = Given(dU) && Given(dV);
    if (Given(dU)) {
        const uint32_t t = both ? scratch : B;
        Add(R, R, G, 2, c);
        Add(t, R, B, 7, c);
        Add(t, t, R, 1, c);
        Sub(t, t, R, 5, c);
        Add(t, t, G, 4, c);
        Add(t, t, G, 0, c);
        MAddConst(t, t, 32768, c);
        Place(dU, t, 8, shift, op, c);
    }
    if (Given(dV)) {
        // Undoes the R + 4G left by the U part.
        if (Given(dU)) Sub(R, R, G, 2, c);
        Add(R, G, R, 5, c);
        Add(B, B, G, 3, c);
        Add(B, B, G, 1, c);
        Sub(R, R, B, 1, c);
        Sub(R, R, B, 0, c);
        MAddConst(R, R, 8192, c);
        Place(dV, R, 6, shift, op, c);
    }
}

// Works on differences: R - B, G - B, then R - G in B, which must come last because the first two
// read B. U is -19R - 37G + 56B and V is 56R - 47G - 9B, scaled by 128. Pure blue gives U = (14280
// + 16384) >> 7 = 239.
void MDyRGBToUV_ITUR601_YUV(uint32_t dU, uint32_t dV, uint32_t R, uint32_t G, uint32_t B, uint32_t scratch,
                            int32_t shift, uint32_t op, MDynEmitContext* c) {
    const bool both = Given(dU) && Given(dV);
    Sub(R, R, B, 0, c);
    Sub(G, G, B, 0, c);
    Sub(B, R, G, 0, c);
    if (Given(dU)) {
        const uint32_t t = both ? scratch : B;
        Add(t, R, G, 1, c);
        Sub(G, G, t, 0, c);
        Sub(G, G, t, 1, c);
        Sub(G, G, t, 4, c);
        MAddConst(G, G, 16384, c);
        Place(dU, G, 7, shift, op, c);
    }
    if (Given(dV)) {
        Add(R, R, R, 3, c);
        Add(R, R, B, 5, c);
        Add(R, R, B, 4, c);
        Sub(R, R, B, 0, c);
        MAddConst(R, R, 16384, c);
        Place(dV, R, 7, shift, op, c);
    }
}

// The differences here are R - B, B - G and their sum R - G. U is -13R - 43G + 56B and V is 56R -
// 51G - 5B, scaled by 128.
void MDyRGBToUV_ITUR709_YUV(uint32_t dU, uint32_t dV, uint32_t R, uint32_t G, uint32_t B, uint32_t scratch,
                            int32_t shift, uint32_t op, MDynEmitContext* c) {
    const bool both = Given(dU) && Given(dV);
    Sub(R, R, B, 0, c);
    Rsb(G, G, B, 0, c);
    Add(B, R, G, 0, c);
    if (Given(dU)) {
        // V starts from the R - B held in R, so only a lone U may reuse that register.
        const uint32_t t = both ? scratch : R;
        Rsb(t, B, G, 2, c);
        Add(G, t, G, 2, c);
        Add(G, G, t, 2, c);
        Add(G, G, t, 3, c);
        MAddConst(G, G, 16384, c);
        Place(dU, G, 7, shift, op, c);
    }
    if (Given(dV)) {
        Add(R, R, B, 3, c);
        Add(R, R, B, 1, c);
        Add(G, R, B, 0, c);
        Add(G, G, R, 2, c);
        MAddConst(G, G, 16384, c);
        Place(dV, G, 7, shift, op, c);
    }
}

void MDyRGBToUV(uint32_t dU, uint32_t dV, uint32_t R, uint32_t G, uint32_t B, uint32_t scratch, int32_t shift,
                uint32_t op, MDynEmitContext* ctx, const MPPBuildContext* build) {
    const uint32_t cw = Colorimetry(build);
    const bool bt601 = (cw & 0x10000u) != 0, full = (cw & 2u) != 0;
    if (bt601 && full)
        MDyRGBToCbCr_ITUR601_YCbCr(dU, dV, R, G, B, scratch, shift, op, ctx);
    else if (bt601)
        MDyRGBToUV_ITUR601_YUV(dU, dV, R, G, B, scratch, shift, op, ctx);
    else if (full)
        MDyRGBToCbCr_ITUR709_YCbCr(dU, dV, R, G, B, scratch, shift, op, ctx);
    else
        MDyRGBToUV_ITUR709_YUV(dU, dV, R, G, B, scratch, shift, op, ctx);
}

void MDyRGBToU(uint32_t dU, uint32_t R, uint32_t G, uint32_t B, int32_t shift, uint32_t op, MDynEmitContext* ctx,
               const MPPBuildContext* build) {
    // Scratch is read only when both outputs are given, so none is needed here.
    MDyRGBToUV(dU, kDynNoReg, R, G, B, kDynNoReg, shift, op, ctx, build);
}

void MDyRGBToV(uint32_t dV, uint32_t R, uint32_t G, uint32_t B, int32_t shift, uint32_t op, MDynEmitContext* ctx,
               const MPPBuildContext* build) {
    MDyRGBToUV(kDynNoReg, dV, R, G, B, kDynNoReg, shift, op, ctx, build);
}

const int32_t* MDyQ14Row(uint32_t cw) {
    const bool bt601 = (cw & 0x10000u) != 0, full = (cw & 2u) != 0;
    return kQ14[(bt601 ? 0 : 2) + (full ? 1 : 0)];
}

void MDyRGBToYUV_DSP(uint32_t dY, uint32_t dU, uint32_t dV, uint32_t R, uint32_t G, uint32_t B, uint32_t pair,
                     uint32_t coef, uint32_t acc, int32_t shiftY, int32_t shiftUV, uint32_t opY, uint32_t opUV,
                     MDynEmitContext* c, const MPPBuildContext* build) {
    const int32_t* q = MDyQ14Row(Colorimetry(build));
    // R must fit in 16 bits, or it would spill into G's half. The pair survives all rows, so it is
    // built once.
    MDynDPISEx2(kORR, pair, R, G, kLSL, 16, c);
    // acc = r * R + g * G + b * B + bias, then the Q14 result is placed.
    auto row = [&](uint32_t d, const int32_t* k, uint32_t bias, int32_t shift, uint32_t op) {
        MMoveConst(coef, static_cast<uint32_t>(k[2]), c);
        MMoveConst(acc, bias, c);
        MDynDSPMULEx2(kSMLAxy, acc, B, coef, acc, 0, 0, c);
        // The mask keeps a negative low weight's sign bits out of the upper half: -2419 and -4750
        // pack to 0xED72F68D. SMLAD then adds R times the low half and G times the high half.
        MMoveConst(coef, static_cast<uint32_t>(k[1]) << 16 | (static_cast<uint32_t>(k[0]) & 0xFFFFu), c);
        MDynDSPMULEx2(kSMLAD, acc, pair, coef, acc, 0, 0, c);
        Place(d, acc, 14, shift, op, c);
    };
    row(dY, q, static_cast<uint32_t>(q[9]), shiftY, opY);
    // 0x200000 is 128 << 14, the chroma midpoint in the result's scale.
    if (Given(dU)) row(dU, q + 3, 0x200000u, shiftUV, opUV);
    if (Given(dV)) row(dV, q + 6, 0x200000u, shiftUV, opUV);
}

MDynInlineTable MDynInlineTableLayout(bool sixteenBit) {
    // The clamps, then the 768 word entries of the build's table (Y, Cb, Cr).
    const uint32_t clamp = sixteenBit ? 512 + 1024 : 4096;
    // Byte size to word index: 8-bit channels put Y, Cb and Cr at words 1024, 1280 and 1536 of
    // 7168 bytes; the 16-bit layout puts them at 384, 640 and 896 of 4608 bytes.
    const uint32_t y = clamp / 4;
    return MDynInlineTable{clamp + 768 * 4, y, y + 256, y + 512, clamp};
}

void MUV2CrCgCbOffsetEx(uint32_t u, uint32_t v, uint32_t crOut, uint32_t cbOut, uint32_t table, uint32_t scratch,
                        uint32_t cbIndex, uint32_t crIndex, const MDynCompileState* state, MDynEmitContext* c) {
    const uint32_t t = TableReg(table, scratch, state, c);
    // u and v are turned into table indices and lost. cbOut is loaded before v is read, so the two
    // must be different registers.
    MAddConst(u, u, cbIndex, c);
    MDynLSROEx2(kLDR, cbOut, t, static_cast<int32_t>(u), kLSL, 2, c);
    MAddConst(v, v, crIndex, c);
    MDynLSROEx2(kLDR, crOut, t, static_cast<int32_t>(v), kLSL, 2, c);
}

void MCrCgCbOffset2RGBEx(uint32_t y, uint32_t G, uint32_t B, uint32_t cr, uint32_t cb, uint32_t table,
                         uint32_t scratch, const uint32_t errors[3], uint32_t dither, const MDynCompileState* state,
                         MDynEmitContext* c, const MPPBuildContext* build) {
    const uint32_t t = TableReg(table, scratch, state, c);
    const uint32_t R = y;
    MAddConst(y, y, state->tableYIndex, c);
    MDynLSROEx2(kLDR, y, t, static_cast<int32_t>(y), kLSL, 2, c);
    MDynDPISEx2I3(kADD, G, cb, cr, c);
    MDynDPISEx2I3(kADD, B, y, cb, c);
    // Only the low halves of the Cb and Cr entries survive this shift; they carry the green terms,
    // lifted to the scale of the Y entry.
    Add(G, y, G, 16, c);
    // R shares its register with y, so it is formed last, after G and B have read the luma.
    MDynDPISEx2I3(kADD, R, y, cr, c);
    const bool sixteen = state->dstBits == 16;
    const uint32_t regs[3] = {R, G, B};
    if (dither && errors) {
        // The bits a narrower channel drops travel to the next pixel.
        const uint32_t order[3] = {0, 2, 1};
        for (uint32_t ch : order) MDynDPISEx2I3(kADD, regs[ch], regs[ch], errors[ch], c);
        for (uint32_t ch : order) {
            const uint32_t size = build->dstChannels.size[ch];
            // A 5-bit channel drops three bits of the 8-bit value, so its mask is 7 << 20 =
            // 0x700000. The error is taken from the raw sum, before the clamp load overwrites it.
            // With 8-bit channels the mask is 0.
            const uint32_t mask = sixteen && size < 8 ? ((1u << (8 - size)) - 1u) << 20 : 0;
            MAndConst(errors[ch], regs[ch], mask, c);
        }
    }
    // Saturating clamps at the table's start: 8-bit channels index 4096 bytes by sum >> 20;
    // a 16-bit layout has a 512-byte narrow clamp, then the 1024-byte 6-bit one.
    const uint32_t order[3] = {0, 2, 1};
    for (uint32_t ch : order) {
        const uint32_t r = regs[ch];
        // The shift by 20 leaves 12 bits, so every sum hits one of the 4096 bytes; a sum just
        // below zero wraps to index 4095.
        if (!sixteen) {
            MFlag(kModeByte, c);
            MDynLSROEx2(kLDR, r, t, static_cast<int32_t>(r), kLSR, 20, c);
            continue;
        }
        const uint32_t size = build->dstChannels.size[ch];
        if (size == 6) {
            // A 6-bit channel indexes by 10 bits. Its clamp starts 512 bytes in, and a
            // register-offset load has no room for an immediate, so the address is formed first.
            MDynDPISEx2(kADD, r, t, r, kLSR, 22, c);
            MFlag(kModeByte, c);
            MDynLSIOEx2(kLDR, r, r, 512, c);
        } else {
            MFlag(kModeByte, c);
            // For 5 bits the shift is 23: a channel value of 200 gives index 25, and the 9-bit
            // index spans the 512-byte clamp.
            MDynLSROEx2(kLDR, r, t, static_cast<int32_t>(r), kLSR, 28 - size, c);
        }
    }
}
