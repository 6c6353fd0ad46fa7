// A32 instruction encoders and the emission context.
#include <cstring>

#include "colorconv/codegen/codegen.h"

namespace {

// An encoding in progress: the word, and whether every operand could be expressed.
struct Word {
    uint32_t w = 0;
    bool ok = true;
    // A failed check sticks: later checks cannot set ok back to true. The encoders can therefore
    // stack several calls and still build the word, and only Finish or Emit decides whether it is
    // used.
    void need(bool c) { ok = ok && c; }
};

bool Reg(uint32_t r) { return r < 16; }
// Condition 15 is refused because A32 uses that field value for its unconditional instruction
// space, where the other bits would mean something else.
bool Cond(uint32_t c) { return c < 15; }

// A shift by an immediate: LSR, ASR and ROR by 0 would encode a shift by 32 or RRX.
bool ShiftImm(uint32_t type, uint32_t amount) { return type < 4 && amount < 32 && (amount != 0 || type == 0); }

// Data processing with an immediate. rot counts left rotations in steps of two bits, while the
// instruction field counts right rotations in the same steps, hence 16 - rot. For example imm8
// 0xFF with rot 4 gives field 12, a right rotation by 24, which is the constant 0xFF00.
Word DPI(uint32_t op, uint32_t cond, uint32_t S, uint32_t rd, uint32_t rn, uint32_t imm8, uint32_t rot) {
    Word e;
    e.need(op < 16 && Cond(cond) && S < 2 && Reg(rd) && Reg(rn) && imm8 < 256 && rot < 16);
    // Opcodes 8 to 11 are TST, TEQ, CMP and CMN. With S clear the same bit patterns belong to
    // other instructions, so S is forced on whatever the caller passed.
    if (op >= 8 && op <= 11) S = 1;
    const uint32_t rf = rot ? 16 - rot : 0;
    e.w = cond << 28 | 1u << 25 | (op & 15) << 21 | S << 20 | (rn & 15) << 16 | (rd & 15) << 12 | (rf & 15) << 8 |
          (imm8 & 255);
    return e;
}

Word DPIS(uint32_t op, uint32_t cond, uint32_t S, uint32_t rd, uint32_t rn, uint32_t rm, uint32_t type,
          uint32_t amount) {
    Word e;
    e.need(op < 16 && Cond(cond) && S < 2 && Reg(rd) && Reg(rn) && Reg(rm) && ShiftImm(type, amount));
    if (op >= 8 && op <= 11) S = 1;
    e.w = cond << 28 | (op & 15) << 21 | S << 20 | (rn & 15) << 16 | (rd & 15) << 12 | (amount & 31) << 7 |
          (type & 3) << 5 | (rm & 15);
    return e;
}

Word DPRS(uint32_t op, uint32_t cond, uint32_t S, uint32_t rd, uint32_t rn, uint32_t rm, uint32_t type,
          uint32_t rs) {
    Word e;
    e.need(Cond(cond) && Reg(rd) && Reg(rn) && Reg(rm));
    // The even opcodes 16 to 22 map to the saturating group QADD, QSUB, QDADD and QDSUB through op
    // / 2 - 8; op 20, for instance, gives 2, which is QDADD. These have neither a shift nor an S
    // bit, so S, type and rs are neither checked nor used on this path.
    if (op == 16 || op == 18 || op == 20 || op == 22) {
        e.w = cond << 28 | 1u << 24 | (op / 2 - 8) << 21 | (rn & 15) << 16 | (rd & 15) << 12 | 0x50u | (rm & 15);
        return e;
    }
    e.need(op < 16 && S < 2 && type < 4 && Reg(rs));
    if (op >= 8 && op <= 11) S = 1;
    e.w = cond << 28 | (op & 15) << 21 | S << 20 | (rn & 15) << 16 | (rd & 15) << 12 | (rs & 15) << 8 |
          (type & 3) << 5 | 0x10u | (rm & 15);
    return e;
}

// MUL for op 16 and MLA for op 17. The destination sits in bits 19:16, not in 15:12 as for data
// processing. rn is the addend, so it is checked and encoded for MLA alone and may hold any value
// for MUL.
Word Mul(uint32_t op, uint32_t cond, uint32_t S, uint32_t rd, uint32_t rm, uint32_t rs, uint32_t rn) {
    Word e;
    e.need((op == 16 || op == 17) && Cond(cond) && S < 2 && Reg(rd) && Reg(rm) && Reg(rs));
    const uint32_t a = op == 17 ? 1 : 0;
    if (a) e.need(Reg(rn));
    e.w = cond << 28 | a << 21 | (S & 1) << 20 | (rd & 15) << 16 | (a ? (rn & 15) << 12 : 0) | (rs & 15) << 8 |
          0x90u | (rm & 15);
    return e;
}

// Opcodes 4 to 7 go straight into bits 23:21 and select UMULL, UMLAL, SMULL and SMLAL in that
// order.
Word Mull(uint32_t op, uint32_t cond, uint32_t S, uint32_t rdLo, uint32_t rdHi, uint32_t rm, uint32_t rs) {
    Word e;
    // One register for both halves of the result is unpredictable.
    e.need(op >= 4 && op <= 7 && Cond(cond) && S < 2 && Reg(rdLo) && Reg(rdHi) && Reg(rm) && Reg(rs) &&
           rdLo != rdHi);
    e.w = cond << 28 | (op & 7) << 21 | (S & 1) << 20 | (rdHi & 15) << 16 | (rdLo & 15) << 12 | (rs & 15) << 8 |
          0x90u | (rm & 15);
    return e;
}

// Halfword multiplies: x picks the half of rm and y the half of rs, 1 meaning the top half. acc
// tells whether rn takes part; for op 101, SMLAL, rn is the low half of the 64-bit result and rd
// the high half.
Word DSPMul(uint32_t op, uint32_t cond, uint32_t rd, uint32_t rm, uint32_t rs, uint32_t rn, uint32_t x,
            uint32_t y) {
    Word e;
    e.need(Cond(cond) && Reg(rd) && Reg(rm) && Reg(rs) && x < 2 && y < 2);
    const uint32_t base = cond << 28 | (rd & 15) << 16 | (rs & 15) << 8 | (rm & 15);
    uint32_t variant = 0, low = 0x80u | (y & 1) << 6 | (x & 1) << 5, acc = 1;
    switch (op) {
    case 100: variant = 0; break;
    case 101: variant = 2; break;
    // SMLAW and SMULW share variant 1 and are told apart by bit 5, the place x normally takes.
    // Both cases therefore overwrite that bit, and x has no effect on the word.
    case 102: variant = 1, low &= ~0x20u; break;
    case 103: variant = 3, acc = 0; break;
    case 104: variant = 1, low |= 0x20u, acc = 0; break;
    // SMLAD lies outside the encoding space of the others, so it returns early. It multiplies both
    // halfword pairs and ignores x and y; with rn equal to 15 the same word is SMUAD, without an
    // addend.
    case 112:
        e.need(Reg(rn));
        e.w = base | 0x07000000u | (rn & 15) << 12 | 0x10u;
        return e;
    default: e.ok = false; break;
    }
    if (acc) e.need(Reg(rn));
    e.w = base | 0x01000000u | variant << 21 | (acc ? (rn & 15) << 12 : 0) | low;
    return e;
}

// Write-back, post-indexing and the doubleword register pair, common to both offset forms.
void CheckTransfer(Word& e, uint32_t op, uint32_t mode, uint32_t rd, uint32_t rn) {
    const bool wb = (mode & 3) != 0;
    // Post-indexed with write-back is the unprivileged form; base = transfer register with
    // write-back, and PC as a written-back base, are unpredictable.
    e.need((mode & 3) != 3);
    if (wb) e.need(rn != rd && rn != 15);
    // Besides write-back (1) and post-indexing (2), mode holds one transfer size: 0 word, 16 byte,
    // 32 halfword, 64 signed byte, 96 signed halfword, 4 doubleword. Mixtures such as byte plus
    // halfword (48) are refused.
    const uint32_t size = mode & 0x74u;
    e.need(size == 0 || size == 16 || size == 32 || size == 64 || size == 96 || size == 4);
    e.need((mode & ~0x77u) == 0);
    // A doubleword uses rd and rd + 1, so rd must be even, and 14 is excluded because its partner
    // would be PC. Write-back and post-indexing are refused for this size.
    if (size == 4) e.need((rd & 1) == 0 && rd != 14 && !wb && (op == 22 || op == 23) && (!wb || rn != rd + 1));
    // There are no signed stores.
    if (op == 23 && (size == 64 || size == 96)) e.ok = false;
}

Word LSIO(uint32_t op, uint32_t cond, uint32_t mode, uint32_t rd, uint32_t rn, int32_t offset) {
    Word e;
    const uint32_t u = offset >= 0 ? 1 : 0;
    // The instruction stores a magnitude and an add/subtract bit: offset -8 becomes u = 0, mag =
    // 8. Negating in unsigned arithmetic also covers the smallest int32_t, whose magnitude then
    // fails the range checks below.
    const uint32_t mag = u ? static_cast<uint32_t>(offset) : 0u - static_cast<uint32_t>(offset);
    e.need(Reg(rn));
    // PLD is an unconditional encoding, so cond, mode and rd are not looked at. A pending
    // condition is used up by it without having any effect.
    if (op == 34) {
        e.need(mag < 4096);
        e.w = 0xF550F000u | u << 23 | (rn & 15) << 16 | (mag & 0xFFF);
        return e;
    }
    e.need((op == 22 || op == 23) && Cond(cond) && Reg(rd));
    CheckTransfer(e, op, mode, rd, rn);
    const uint32_t l = op == 22 ? 1 : 0;
    // P is set for plain and pre-indexed offsets and cleared for post-indexing. A post-indexed
    // access writes its base back by definition, so W stays 0 there.
    const uint32_t p = (mode & 2) ? 0 : 1, w = mode & 1;
    const uint32_t head = cond << 28 | u << 23 | (rn & 15) << 16 | (rd & 15) << 12;
    if (mode & 4) {
        e.need(mag < 256);
        // LDRD / STRD: L stays 0, bits 7:4 tell them apart.
        e.w = head | 1u << 24 | 1u << 22 | (mag >> 4 & 15) << 8 | (op == 23 ? 0xF0u : 0xD0u) | (mag & 15);
    } else if (mode & 0x60u) {
        e.need(mag < 256);
        // The halfword and signed forms have only an 8-bit offset, split into two nibbles around
        // bits 7:4: offset 0x2C puts 2 in bits 11:8 and 0xC in bits 3:0. Mode bits 5 and 6 already
        // lie where the instruction keeps its size and sign bits, so they are copied unchanged.
        e.w = head | p << 24 | 1u << 22 | w << 21 | l << 20 | (mag >> 4 & 15) << 8 | 0x90u |
              (mode & 0x60u) | (mag & 15);
    } else {
        e.need(mag < 4096);
        e.w = head | 0x04000000u | p << 24 | (mode >> 4 & 1) << 22 | w << 21 | l << 20 | (mag & 0xFFF);
    }
    return e;
}

Word LSRO(uint32_t op, uint32_t cond, uint32_t mode, uint32_t rd, uint32_t rn, int32_t rm, uint32_t type,
          uint32_t amount) {
    Word e;
    // A negative rm asks for the index register to be subtracted: -3 means minus r3. Since -0 is
    // 0, r0 can be added but never subtracted.
    const uint32_t u = rm >= 0 ? 1 : 0;
    const uint32_t r = u ? static_cast<uint32_t>(rm) : 0u - static_cast<uint32_t>(rm);
    e.need(Reg(rn) && Reg(r) && r != 15 && ShiftImm(type, amount));
    if (op == 34) {
        e.w = 0xF750F000u | u << 23 | (rn & 15) << 16 | (amount & 31) << 7 | (type & 3) << 5 | (r & 15);
        return e;
    }
    e.need((op == 22 || op == 23) && Cond(cond) && Reg(rd));
    CheckTransfer(e, op, mode, rd, rn);
    // With write-back, base and index must differ; architecture versions before ARMv6 leave that
    // case unpredictable.
    if (mode & 3) e.need(rn != r);
    const uint32_t l = op == 22 ? 1 : 0;
    const uint32_t p = (mode & 2) ? 0 : 1, w = mode & 1;
    const uint32_t head = cond << 28 | u << 23 | (rn & 15) << 16 | (rd & 15) << 12 | (r & 15);
    if (mode & 0x64u) {
        // The halfword and doubleword forms have no shift: refuse one rather than drop it.
        e.need(type == 0 && amount == 0);
        if (mode & 4)
            e.w = head | 1u << 24 | (op == 23 ? 0xF0u : 0xD0u);
        else
            e.w = head | p << 24 | w << 21 | l << 20 | 0x90u | (mode & 0x60u);
    } else {
        e.w = head | 0x06000000u | p << 24 | (mode >> 4 & 1) << 22 | w << 21 | l << 20 | (amount & 31) << 7 |
              (type & 3) << 5;
    }
    return e;
}

Word LSM(uint32_t op, uint32_t cond, uint32_t mode, uint32_t rn, uint32_t list) {
    Word e;
    const uint32_t am = mode & 7, w = mode >> 4 & 1;
    e.need((op == 61 || op == 62) && Cond(cond) && Reg(rn) && rn != 15 && am <= 4 && (mode & ~0x17u) == 0 &&
           list != 0 && list <= 0xFFFF);
    const uint32_t l = op == 61 ? 1 : 0;
    // Write-back of a base that is also loaded is unpredictable.
    if (w && l) e.need((list >> (rn & 15) & 1) == 0);
    // am 0 to 3 are the P and U bits themselves: DA, IA, DB, IB. am 4 is the full descending
    // stack, which needs opposite directions: a store becomes DB (pu 2) and a load becomes IA (pu
    // 1), so a push and a pop can use the same mode.
    const uint32_t pu = am == 4 ? (l ? 1u : 2u) : am;
    e.w = cond << 28 | 0x08000000u | (pu >> 1) << 24 | (pu & 1) << 23 | w << 21 | l << 20 | (rn & 15) << 16 |
          (list & 0xFFFF);
    return e;
}

// offset is in bytes and relative to PC, which in A32 reads as the address of the branch plus 8;
// callers subtract that themselves. The reach is 32 MB either way.
Word BIO(uint32_t op, uint32_t cond, int32_t offset) {
    Word e;
    const uint32_t imm = (static_cast<uint32_t>(offset >> 2)) & 0xFFFFFFu;
    e.need(offset >= -(1 << 25) && offset < (1 << 25));
    switch (op) {
    case 32:
    case 33:
        e.need(Cond(cond) && (offset & 3) == 0);
        e.w = cond << 28 | (op == 32 ? 0x0A000000u : 0x0B000000u) | imm;
        break;
    case 41:
        // BLX with an immediate has no condition field, so a pending condition makes it fail. Its
        // target is Thumb code and may be halfword aligned, so offset bit 1 goes into bit 24:
        // offset 6 gives imm 1 with that bit set.
        e.need(cond == 14 && (offset & 1) == 0);
        e.w = 0xFA000000u | (static_cast<uint32_t>(offset) >> 1 & 1) << 24 | imm;
        break;
    default: e.ok = false; break;
    }
    return e;
}

// Op 41 gives BLX and every other op gives BX; no op value is refused here.
Word BRO(uint32_t op, uint32_t cond, uint32_t rm) {
    Word e;
    e.need(Cond(cond) && Reg(rm));
    e.w = cond << 28 | 0x012FFF00u | (op == 41 ? 0x30u : 0x10u) | (rm & 15);
    return e;
}

// The functions that return a word have no context to mark as failed, so a refused operand shows
// up as kDynUndefined in place of the instruction.
uint32_t Finish(const Word& e) { return e.ok ? e.w : kDynUndefined; }

// Room for `words` more words at the write pointer.
bool Room(const MDynEmitContext* ctx, uint32_t words) {
    if (!ctx->end || ctx->failed) return false;
    const uintptr_t w = reinterpret_cast<uintptr_t>(ctx->write), end = reinterpret_cast<uintptr_t>(ctx->end);
    // Testing w <= end first keeps the subtraction from wrapping. The division rounds down, so a
    // partial word at the end does not count as room.
    return w <= end && (end - w) / 4 >= words;
}

// The common step of every emitting encoder.
template <class Build>
int32_t Emit(MDynEmitContext* ctx, Build build) {
    if (!ctx) return 0;
    // Counting comes before the write test so that both passes number the words alike; labels
    // taken from count in the sizing pass would otherwise not fit the writing pass. The sizing
    // pass returns before build runs, so operands are checked only when words are written.
    ctx->count += 1;
    if (!ctx->write) return 0;
    const Word e = build(ctx->cond, ctx->flags);
    // Condition and mode are cleared even if the word is then refused, so they cannot leak into
    // the next instruction.
    ctx->cond = 14;
    ctx->flags = 0;
    if (!e.ok || !Room(ctx, 1)) {
        ctx->failed = 1;
        return 0;
    }
    *ctx->write++ = e.w;
    return 0;
}

}  // namespace

extern "C" {

uint32_t MDynDPI(uint32_t op, uint32_t cond, uint32_t S, uint32_t rd, uint32_t rn, uint32_t imm8, uint32_t rot) {
    return Finish(DPI(op, cond, S, rd, rn, imm8, rot));
}
uint32_t MDynDPIS(uint32_t op, uint32_t cond, uint32_t S, uint32_t rd, uint32_t rn, uint32_t rm, uint32_t type,
                  uint32_t amount) {
    return Finish(DPIS(op, cond, S, rd, rn, rm, type, amount));
}
uint32_t MDynDPRS(uint32_t op, uint32_t cond, uint32_t S, uint32_t rd, uint32_t rn, uint32_t rm, uint32_t type,
                  uint32_t rs) {
    return Finish(DPRS(op, cond, S, rd, rn, rm, type, rs));
}
uint32_t MDynMul(uint32_t op, uint32_t cond, uint32_t S, uint32_t rd, uint32_t rm, uint32_t rs, uint32_t rn) {
    return Finish(Mul(op, cond, S, rd, rm, rs, rn));
}
uint32_t MDynMull(uint32_t op, uint32_t cond, uint32_t S, uint32_t rdLo, uint32_t rdHi, uint32_t rm, uint32_t rs) {
    return Finish(Mull(op, cond, S, rdLo, rdHi, rm, rs));
}
uint32_t MDynDSPMUL(uint32_t op, uint32_t cond, uint32_t rd, uint32_t rm, uint32_t rs, uint32_t rn, uint32_t x,
                    uint32_t y) {
    return Finish(DSPMul(op, cond, rd, rm, rs, rn, x, y));
}
uint32_t MDynLSIO(uint32_t op, uint32_t cond, uint32_t mode, uint32_t rd, uint32_t rn, int32_t offset) {
    return Finish(LSIO(op, cond, mode, rd, rn, offset));
}
uint32_t MDynLSRO(uint32_t op, uint32_t cond, uint32_t mode, uint32_t rd, uint32_t rn, int32_t rm, uint32_t type,
                  uint32_t amount) {
    return Finish(LSRO(op, cond, mode, rd, rn, rm, type, amount));
}
uint32_t MDynLSM(uint32_t op, uint32_t cond, uint32_t mode, uint32_t rn, uint32_t list) {
    return Finish(LSM(op, cond, mode, rn, list));
}
uint32_t MDynBIO(uint32_t op, uint32_t cond, int32_t offset) { return Finish(BIO(op, cond, offset)); }
uint32_t MDynBRO(uint32_t op, uint32_t cond, uint32_t rm) { return Finish(BRO(op, cond, rm)); }

int32_t MDynDPIEx2(uint32_t op, uint32_t rd, uint32_t rn, uint32_t imm8, uint32_t rot, MDynEmitContext* ctx) {
    // Only bit 0 of the pending mode matters to data processing and multiplies, where it is the S
    // bit. The same bit means write-back for loads and stores.
    return Emit(ctx, [&](uint32_t c, uint32_t f) { return DPI(op, c, f & 1, rd, rn, imm8, rot); });
}
int32_t MDynDPISEx2(uint32_t op, uint32_t rd, uint32_t rn, uint32_t rm, uint32_t type, uint32_t amount,
                    MDynEmitContext* ctx) {
    return Emit(ctx, [&](uint32_t c, uint32_t f) { return DPIS(op, c, f & 1, rd, rn, rm, type, amount); });
}
int32_t MDynDPISEx2I3(uint32_t op, uint32_t rd, uint32_t rn, uint32_t rm, MDynEmitContext* ctx) {
    return MDynDPISEx2(op, rd, rn, rm, 0, 0, ctx);
}
int32_t MDynDPRSEx2(uint32_t op, uint32_t rd, uint32_t rn, uint32_t rm, uint32_t type, uint32_t rs,
                    MDynEmitContext* ctx) {
    return Emit(ctx, [&](uint32_t c, uint32_t f) { return DPRS(op, c, f & 1, rd, rn, rm, type, rs); });
}
int32_t MDynMulEx2(uint32_t op, uint32_t rd, uint32_t rm, uint32_t rs, uint32_t rn, MDynEmitContext* ctx) {
    return Emit(ctx, [&](uint32_t c, uint32_t f) { return Mul(op, c, f & 1, rd, rm, rs, rn); });
}
int32_t MDynMullEx2(uint32_t op, uint32_t rdLo, uint32_t rdHi, uint32_t rm, uint32_t rs, MDynEmitContext* ctx) {
    return Emit(ctx, [&](uint32_t c, uint32_t f) { return Mull(op, c, f & 1, rdLo, rdHi, rm, rs); });
}
int32_t MDynDSPMULEx2(uint32_t op, uint32_t rd, uint32_t rm, uint32_t rs, uint32_t rn, uint32_t x, uint32_t y,
                      MDynEmitContext* ctx) {
    return Emit(ctx, [&](uint32_t c, uint32_t) { return DSPMul(op, c, rd, rm, rs, rn, x, y); });
}
int32_t MDynLSIOEx2(uint32_t op, uint32_t rd, uint32_t rn, int32_t offset, MDynEmitContext* ctx) {
    return Emit(ctx, [&](uint32_t c, uint32_t f) { return LSIO(op, c, f, rd, rn, offset); });
}
int32_t MDynLSROEx2(uint32_t op, uint32_t rd, uint32_t rn, int32_t rm, uint32_t type, uint32_t amount,
                    MDynEmitContext* ctx) {
    return Emit(ctx, [&](uint32_t c, uint32_t f) { return LSRO(op, c, f, rd, rn, rm, type, amount); });
}
int32_t MDynLSMEx2(uint32_t op, uint32_t rn, uint32_t list, MDynEmitContext* ctx) {
    return Emit(ctx, [&](uint32_t c, uint32_t f) { return LSM(op, c, f, rn, list); });
}
int32_t MDynBIOEx2(uint32_t op, int32_t offset, MDynEmitContext* ctx) {
    return Emit(ctx, [&](uint32_t c, uint32_t) { return BIO(op, c, offset); });
}
int32_t MDynBROEx2(uint32_t op, uint32_t rm, MDynEmitContext* ctx) {
    return Emit(ctx, [&](uint32_t c, uint32_t) { return BRO(op, c, rm); });
}

// Copies literal data into the code stream, rounded up to whole words: 10 bytes advance write and
// count by 3. The padding bytes keep what the block held before. A pending condition or mode stays
// pending for the next instruction.
int32_t MDynTableEx2(const void* source, uint32_t bytes, MDynEmitContext* ctx) {
    if (!ctx) return 0;
    const uint32_t words = bytes / 4 + (bytes % 4 != 0);
    ctx->count += words;
    if (!ctx->write) return 0;
    if (!Room(ctx, words) || (bytes && !source)) {
        ctx->failed = 1;
        return 0;
    }
    if (bytes) std::memcpy(ctx->write, source, bytes);
    ctx->write += words;
    return 0;
}

// Moves the word written last n places back and slides the n words before it up by one: A B C D
// with n = 2 becomes A D B C. count does not change, and PC-relative offsets inside the moved
// words are not adjusted.
int32_t MDynCodeMove2(uint32_t n, MDynEmitContext* ctx) {
    if (!ctx || !ctx->write || n == 0) return 0;
    const uintptr_t w = reinterpret_cast<uintptr_t>(ctx->write), s = reinterpret_cast<uintptr_t>(ctx->start);
    // n + 1 words must already lie between start and write. The sum is taken in 64 bits so that
    // the largest n does not wrap to 0 and pass.
    if (ctx->failed || !ctx->start || w < s || (w - s) / 4 < uint64_t{n} + 1) {
        ctx->failed = 1;
        return 0;
    }
    uint32_t* last = ctx->write - 1;
    const uint32_t moved = *last;
    std::memmove(last - n + 1, last - n, n * sizeof(uint32_t));
    *(last - n) = moved;
    return 0;
}

// Replaces the pending mode instead of adding to it, so flags that belong together must go in one
// call. In the sizing pass it does nothing, as no word would consume the value.
int32_t MFlag(uint32_t flags, MDynEmitContext* ctx) {
    if (ctx && ctx->write) ctx->flags = flags;
    return 0;
}

int32_t MCond(uint32_t cond, MDynEmitContext* ctx) {
    if (ctx && ctx->write) ctx->cond = cond;
    return 0;
}

// Returns the width of the span of set bits, measured from an even position stored in shift. Even,
// because A32 immediates rotate in steps of two: 0x3F0 gives shift 4 and width 6, while 0x3F8
// gives shift 2 and width 8. A width of up to 8 fits one immediate. Zero is handled first since
// the bit-scan builtins are undefined for it.
uint32_t MGetBits(uint32_t value, uint32_t* shift) {
    if (value == 0) {
        if (shift) *shift = 0;
        return 1;
    }
    const uint32_t h = 31 - static_cast<uint32_t>(__builtin_clz(value));
    const uint32_t l = static_cast<uint32_t>(__builtin_ctz(value)) & ~1u;
    if (shift) *shift = l;
    return h + 1 - l;
}

}  // extern "C"

// A null block starts a sizing pass, with write and end both null. cond must be set after the
// clearing, because 0 is the EQ condition and 14 is "always".
void MDynEmitBegin(MDynEmitContext* ctx, uint32_t* block, uint32_t words) {
    std::memset(ctx, 0, sizeof *ctx);
    ctx->cond = 14;
    ctx->start = block;
    ctx->write = block;
    ctx->end = block ? block + words : nullptr;
}
