// Constants in generated code: built from 8-bit chunks at even bit positions, so that the
// length of every sequence depends on the constant alone and both passes agree.
#include "colorconv/codegen/codegen.h"

namespace {

struct Chunks {
    uint32_t shift;  // even position of chunk 0
    uint32_t n;      // chunks needed (1 to 4)
    uint32_t value;
    uint32_t imm(uint32_t j) const { return (value >> (shift + 8 * j)) & 255; }
    uint32_t rot(uint32_t j) const { return ((shift + 8 * j) / 2) & 15; }
};

Chunks Split(uint32_t v) {
    Chunks c{};
    const uint32_t w = MGetBits(v, &c.shift);
    c.n = (w + 7) / 8;
    c.value = v;
    return c;
}

bool Fits(uint32_t v) { return MGetBits(v, nullptr) <= 8; }

// op rd, rn, #chunk 0, then op rd, rd, #chunk j.
void ChunkOps(uint32_t first, uint32_t rest, uint32_t rd, uint32_t rn, uint32_t v, MDynEmitContext* ctx) {
    const Chunks c = Split(v);
    MDynDPIEx2(first, rd, rn, c.imm(0), c.rot(0), ctx);
    for (uint32_t j = 1; j < c.n; ++j) MDynDPIEx2(rest, rd, rd, c.imm(j), c.rot(j), ctx);
}

void Fail(MDynEmitContext* ctx) {
    if (ctx) ctx->failed = 1;
}

}  // namespace

void MMoveConst(uint32_t rd, uint32_t v, MDynEmitContext* ctx) {
    if (v & 0x80000000u) {
        const uint32_t nv = ~v;
        if (Fits(nv)) {
            const Chunks c = Split(nv);
            MDynDPIEx2(kMVN, rd, 0, c.imm(0), c.rot(0), ctx);
            return;
        }
    }
    ChunkOps(kMOV, kADD, rd, 0, v, ctx);
}

namespace {

// rd = rn + v (op ADD) or rn - v (op SUB): the other operation of -v when the direct form
// would need four words.
void AddOrSub(uint32_t op, uint32_t rd, uint32_t rn, uint32_t v, MDynEmitContext* ctx) {
    if (v == 0) {
        if (rd != rn) MDynDPIEx2(op, rd, rn, 0, 0, ctx);
        return;
    }
    if ((v & 0x80000000u) && MGetBits(v, nullptr) > 24) {
        const uint32_t other = op == kADD ? kSUB : kADD;
        ChunkOps(other, other, rd, rn, 0u - v, ctx);
    } else {
        ChunkOps(op, op, rd, rn, v, ctx);
    }
}

}  // namespace

void MAddConst(uint32_t rd, uint32_t rn, uint32_t v, MDynEmitContext* ctx) { AddOrSub(kADD, rd, rn, v, ctx); }

void MSubConst(uint32_t rd, uint32_t rn, uint32_t v, MDynEmitContext* ctx) { AddOrSub(kSUB, rd, rn, v, ctx); }

void MAndConst(uint32_t rd, uint32_t rn, uint32_t mask, MDynEmitContext* ctx) {
    if (Fits(mask)) {
        const Chunks c = Split(mask);
        MDynDPIEx2(kAND, rd, rn, c.imm(0), c.rot(0), ctx);
        return;
    }
    if (mask == 0xFFFFFFFFu) {
        MDynDPISEx2I3(kMOV, rd, 0, rn, ctx);
        return;
    }
    // A run of n set bits at p: shift it to the top, down to the bottom, then into place.
    const uint32_t p = static_cast<uint32_t>(__builtin_ctz(mask));
    const uint32_t run = mask >> p;
    if ((run & (run + 1)) != 0) {
        Fail(ctx);
        return;
    }
    const uint32_t n = 32 - static_cast<uint32_t>(__builtin_clz(run));
    MDynDPISEx2(kMOV, rd, 0, rn, kLSL, 32 - p - n, ctx);
    MDynDPISEx2(kMOV, rd, 0, rd, kLSR, 32 - n, ctx);
    MDynDPISEx2(kMOV, rd, 0, rd, kLSL, p, ctx);
}

void MCmpConst(uint32_t rn, uint32_t scratch, uint32_t v, MDynEmitContext* ctx) {
    if (Fits(v)) {
        const Chunks c = Split(v);
        MDynDPIEx2(kCMP, 0, rn, c.imm(0), c.rot(0), ctx);
        return;
    }
    MMoveConst(scratch, v, ctx);
    MDynDPISEx2I3(kCMP, 0, rn, scratch, ctx);
}

void MMulConst(uint32_t rd, uint32_t rn, uint32_t scratch, int32_t value, MDynEmitContext* ctx) {
    const uint32_t v = static_cast<uint32_t>(value);
    const bool negative = value < 0;
    const uint32_t a = negative ? 0u - v : v;
    if (a == 0) {
        MDynDPIEx2(kMOV, rd, 0, 0, 0, ctx);
        return;
    }
    uint32_t s = static_cast<uint32_t>(__builtin_ctz(a)) & ~1u;
    uint32_t m = a >> s;
    if (m == 2) s += 1, m = 1;
    if (m == 1) {
        if (rd != rn || s != 0) MDynDPISEx2(kMOV, rd, 0, rn, kLSL, s, ctx);
    } else if (m == 3 || m == 5 || m == 9) {
        const uint32_t k = m == 3 ? 1 : m == 5 ? 2 : 3;
        if (s == 0) {
            MDynDPISEx2(kADD, rd, rn, rn, kLSL, k, ctx);
        } else if (rd == rn) {
            MDynDPISEx2(kMOV, rd, 0, rd, kLSL, s, ctx);
            MDynDPISEx2(kADD, rd, rd, rd, kLSL, k, ctx);
        } else {
            MDynDPISEx2(kMOV, rd, 0, rn, kLSL, s, ctx);
            MDynDPISEx2(kADD, rd, rd, rn, kLSL, s + k, ctx);
        }
    } else {
        const uint32_t t = rd == rn ? scratch : rd;
        MMoveConst(t, v, ctx);
        MDynMulEx2(kMUL, rd, rd == rn ? scratch : rn, rd, 0, ctx);
        return;
    }
    if (negative) MDynDPIEx2(kRSB, rd, rd, 0, 0, ctx);
}

void MDivConst(uint32_t rd, uint32_t rn, uint32_t scratch, uint32_t d, MDynEmitContext* ctx) {
    if (d == 0) d = 1;
    if ((d & (d - 1)) == 0) {
        const uint32_t s = static_cast<uint32_t>(__builtin_ctz(d));
        if (s == 0) {
            if (rd != rn) MDynDPISEx2I3(kMOV, rd, 0, rn, ctx);
        } else {
            MDynDPISEx2(kMOV, rd, 0, rn, kASR, s, ctx);
        }
        return;
    }
    if (d == 3) {
        // ((x + 1) * 21845) >> 16, 21845 = 5 * 17 * 257: exact below 65538.
        MDynDPIEx2(kADD, rd, rn, 1, 0, ctx);
        MDynDPISEx2(kADD, rd, rd, rd, kLSL, 2, ctx);
        MDynDPISEx2(kADD, rd, rd, rd, kLSL, 4, ctx);
        MDynDPISEx2(kADD, rd, rd, rd, kLSL, 8, ctx);
        MDynDPISEx2(kMOV, rd, 0, rd, kASR, 16, ctx);
        return;
    }
    // The high word of x * ceil(2^32 / d): exact for 0 <= x < 2^24 whatever d is.
    const uint32_t m = static_cast<uint32_t>(((uint64_t{1} << 32) + d - 1) / d);
    const uint32_t t = rd == rn ? scratch : rd;
    MMoveConst(t, m, ctx);
    MDynMullEx2(kUMULL, scratch, rd, rn, t, ctx);
}

int32_t MAddPCWithConst(uint32_t rd, uint32_t offset, uint32_t bits, MDynEmitContext* ctx) {
    if (bits != 8 && bits != 16) {
        Fail(ctx);
        return 1;
    }
    const uint32_t words = bits / 8;
    if (ctx && ctx->write && MGetBits(offset, nullptr) > bits) {
        // Counted as the sizing pass counted it, so that the failure is the only difference.
        ctx->count += words;
        Fail(ctx);
        return 1;
    }
    const Chunks c = Split(offset);
    MDynDPIEx2(kADD, rd, kPC, c.imm(0), c.rot(0), ctx);
    if (words == 2) MDynDPIEx2(kADD, rd, rd, c.imm(1), c.rot(1), ctx);
    return 0;
}
