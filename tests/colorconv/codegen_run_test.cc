// Generated constant arithmetic run under the 32-bit ARM target: every emitter equal to
// the C arithmetic, with the word counts of the chunk rules.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/colorconv/codegen_emit.h"
#include "tests/support/support.h"

namespace {

using C = MDynEmitContext;
using tz_cg::CodeRun;
using tz_cg::HarnessWords;

// Position 0 is handled apart because v >> 32 is undefined for a 32-bit value. Rotl(0x81, 28) is
// 0x10000000 | 0x8 = 0x10000008.
uint32_t Rotl(uint32_t v, uint32_t p) { return p ? (v << p | v >> (32 - p)) : v; }

// Every 8-bit window at every position, single bits, their complements, and seeded values.
std::vector<uint32_t> ConstantSet() {
    std::vector<uint32_t> v;
    for (uint32_t b = 0; b < 256; ++b)
        for (uint32_t p = 0; p < 32; ++p) v.push_back(Rotl(b, p));
    for (uint32_t p = 0; p < 32; ++p) v.push_back(1u << p);
    // The count is taken before the loop appends to v; testing v.size() there would never end. The
    // 8192 windows and 32 single bits make 8224 values, 16448 with their complements.
    const size_t n = v.size();
    for (size_t i = 0; i < n; ++i) v.push_back(~v[i]);
    tz_test::Rng rng(0x5EED);
    // Shifting by 0 to 23 mixes full-width constants with ones as narrow as 9 bits or fewer.
    for (int i = 0; i < 100000; ++i) v.push_back(rng.Next() >> (rng.Next() % 24));
    return v;
}

// One word per started group of 8 bits: a width of 8 gives (8 + 7) / 8 = 1, a width of 9 gives 2.
uint32_t Chunks(uint32_t v) { return (MGetBits(v, nullptr) + 7) / 8; }
bool Fits(uint32_t v) { return MGetBits(v, nullptr) <= 8; }
// A value with the top bit set whose complement fits one chunk takes a single word, as 0xFFFFFF00
// does with complement 0xFF. With the top bit clear the complement is not considered, so
// 0x7FFFFFFF is counted by its chunks.
uint32_t MoveWords(uint32_t v) { return (v & 0x80000000u) && Fits(~v) ? 1u : Chunks(v); }

// Words of a multiplication by v: shifts and shifted adds for 2^s, 3, 5 and 9 times 2^s,
// the multiplier for the rest.
uint32_t MulWords(uint32_t v, bool inPlace) {
    const bool negative = (v & 0x80000000u) != 0;
    const uint32_t a = negative ? 0u - v : v;
    // Zero has to leave here, since __builtin_ctz(0) is undefined.
    if (a == 0) return 1;
    // Only even shifts are split off. 12 gives s = 2 and m = 3, two words; 6 gives s = 0 and m =
    // 6, which matches no shifted add and is counted as a constant load and a multiplication.
    uint32_t s = static_cast<uint32_t>(__builtin_ctz(a)) & ~1u;
    uint32_t m = a >> s;
    // An odd power of two leaves m = 2 and is put right here: 8 goes from s = 2, m = 2 to s = 3, m
    // = 1. 0x80000000, its own negation, ends at s = 31 the same way.
    if (m == 2) s += 1, m = 1;
    const uint32_t neg = negative ? 1 : 0;
    // Multiplying by 1 in place needs no word, while into another register it still needs the
    // copy. A negative factor adds one word for the negation.
    if (m == 1) return (inPlace && s == 0 ? 0 : 1) + neg;
    if (m == 3 || m == 5 || m == 9) return (s == 0 ? 1 : 2) + neg;
    // The signed constant itself is loaded here, so no negation word is added.
    return MoveWords(v) + 1;
}

// Runs one emitter per value, each result stored to the output array (r0 walks it); the
// words each value took are checked against `words`.
void RunBatch(const char* what, const std::vector<uint32_t>& values, uint32_t x,
              void (*emit)(uint32_t v, C* c), uint32_t (*words)(uint32_t v), uint32_t (*expect)(uint32_t x, uint32_t v)) {
    const size_t kBatch = 30000;
    for (size_t first = 0; first < values.size(); first += kBatch) {
        const size_t n = std::min(kBatch, values.size() - first);
        std::vector<uint32_t> counts(n);
        const std::vector<uint32_t> code = HarnessWords(
            [&](C* c) {
                for (size_t i = 0; i < n; ++i) {
                    const uint32_t before = c->count;
                    emit(values[first + i], c);
                    // Taken before the store is emitted, so the count covers the emitter's own
                    // words only.
                    counts[i] = c->count - before;
                    // The mode is set again before each store; post-indexing moves r0 on by 4, so
                    // result i lands in out[i].
                    MFlag(kModePost, c);
                    MDynLSIOEx2(kSTR, 1, 0, 4, c);
                }
            },
            1);
        ASSERT_FALSE(code.empty()) << what;
        CodeRun run(code);
        ASSERT_TRUE(run.ok()) << what;
        // The fill makes a store that never happened show up as a wrong result.
        std::vector<uint32_t> out(n, 0xDEADBEEFu);
        uint32_t regs[14] = {};
        // At entry r0 holds the output array and r2 the operand x; the other registers start at
        // zero.
        regs[0] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out.data()));
        regs[2] = x;
        uint32_t slots[1] = {};
        run(regs, slots);
        int bad = 0;
        for (size_t i = 0; i < n && bad < 5; ++i) {
            const uint32_t v = values[first + i];
            if (out[i] != expect(x, v)) {
                ADD_FAILURE() << what << std::hex << " 0x" << v << ": got 0x" << out[i] << ", want 0x" << expect(x, v);
                ++bad;
            }
            if (words(v) != counts[i]) {
                ADD_FAILURE() << what << std::hex << " 0x" << v << ": " << std::dec << counts[i] << " words, want "
                              << words(v);
                ++bad;
            }
        }
    }
}

TEST(CodegenRun, MoveAddSubConstants) {
    const std::vector<uint32_t> values = ConstantSet();
    const uint32_t x = 0x9E3779B9u;
    RunBatch("move", values, x, [](uint32_t v, C* c) { MMoveConst(1, v, c); },
             MoveWords, [](uint32_t, uint32_t v) { return v; });
    // Adding zero still costs the copy from r2 to r1. A negative value wider than 24 bits is
    // counted as a subtraction of its negation: 0xFFFFFFFF becomes 1, a single chunk.
    auto addWords = [](uint32_t v) {
        if (v == 0) return 1u;
        return (v & 0x80000000u) && MGetBits(v, nullptr) > 24 ? Chunks(0u - v) : Chunks(v);
    };
    RunBatch("add", values, x, [](uint32_t v, C* c) { MAddConst(1, 2, v, c); }, addWords,
             [](uint32_t x, uint32_t v) { return x + v; });
    // In place: one MOV first.
    RunBatch("sub", values, x,
             [](uint32_t v, C* c) {
                 MDynDPISEx2I3(kMOV, 1, 0, 2, c);
                 MSubConst(1, 1, v, c);
             },
             [](uint32_t v) {
                 // The leading copy is part of each count. For zero it is the only word, because
                 // an in-place subtraction of nothing emits none.
                 if (v == 0) return 1u;
                 return 1 + ((v & 0x80000000u) && MGetBits(v, nullptr) > 24 ? Chunks(0u - v) : Chunks(v));
             },
             [](uint32_t x, uint32_t v) { return x - v; });
}

TEST(CodegenRun, CompareConstants) {
    // Bit i of the result: the condition of row i held after the compare.
    static const uint32_t conds[7] = {kEQ, kNE, kCC, kGE, kLT, kGT, kLE};
    std::vector<uint32_t> values = {0, 1, 0xFF, 0x100, 0x1FE, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu,
                                    0xFFFF1234u};
    tz_test::Rng rng(3);
    for (int i = 0; i < 3000; ++i) values.push_back(rng.Next() >> (rng.Next() % 32));
    // The deltas make the compared value equal, one above, one below, half the range away and well
    // above, with wraparound, so signed and unsigned order can disagree.
    for (uint32_t delta : {0u, 1u, 0xFFFFFFFFu, 0x80000000u, 0x12345u}) {
        RunBatch("cmp", values, delta,
                 [](uint32_t v, C* c) {
                     // r2 holds the delta; r4 = v + delta is compared with v.
                     MMoveConst(4, v, c);
                     MDynDPISEx2I3(kADD, 4, 4, 2, c);
                     MCmpConst(4, 3, v, c);
                     // This clear stands between the compare and the seven conditional ORRs, so it
                     // must not touch the flags they test.
                     MDynDPIEx2(kMOV, 1, 0, 0, 0, c);
                     for (uint32_t i = 0; i < 7; ++i) {
                         MCond(conds[i], c);
                         MDynDPIEx2(kORR, 1, 1, 1u << i, 0, c);
                     }
                 },
                 [](uint32_t v) {
                     // Load of v, the addition, the compare (with a load into r3 when v does not
                     // fit one chunk), then the clear and seven ORRs. For 0xFF that is 1 + 1 + 1 +
                     // 8 = 11 words.
                     return MoveWords(v) + 1 + (Fits(v) ? 1 : 1 + MoveWords(v)) + 8;
                 },
                 [](uint32_t d, uint32_t v) {
                     const uint32_t x = v + d;
                     const int32_t sx = static_cast<int32_t>(x), sv = static_cast<int32_t>(v);
                     // The third row is the unsigned test, the ordered ones after it are signed.
                     // With v = 0x7FFFFFFF and d = 1, x is 0x80000000: not below unsigned, but
                     // less signed, so bits 1, 4 and 6 are set, 0x52.
                     const bool r[7] = {x == v, x != v, x < v, sx >= sv, sx < sv, sx > sv, sx <= sv};
                     uint32_t bits = 0;
                     for (int i = 0; i < 7; ++i) bits |= r[i] ? 1u << i : 0;
                     return bits;
                 });
    }
}

TEST(CodegenRun, MultiplyConstants) {
    std::vector<uint32_t> values;
    for (int32_t v = -4096; v <= 4096; ++v) values.push_back(static_cast<uint32_t>(v));
    tz_test::Rng rng(9);
    for (int i = 0; i < 20000; ++i) values.push_back(rng.Next() >> (rng.Next() % 32));
    values.push_back(0x80000000u);
    for (uint32_t x : {0x9E3779B9u, 7u, 0xFFFFFFFFu}) {
        RunBatch("mul", values, x, [](uint32_t v, C* c) { MMulConst(1, 2, 3, static_cast<int32_t>(v), c); },
                 [](uint32_t v) { return MulWords(v, false); }, [](uint32_t x, uint32_t v) { return x * v; });
        RunBatch("mul in place", values, x,
                 [](uint32_t v, C* c) {
                     MDynDPISEx2I3(kMOV, 1, 0, 2, c);
                     MMulConst(1, 1, 3, static_cast<int32_t>(v), c);
                 },
                 [](uint32_t v) { return 1 + MulWords(v, true); }, [](uint32_t x, uint32_t v) { return x * v; });
    }
}

// Every quotient x / d over x < 2^17 (d = 3: x < 65538) by an emitted loop, into another
// register and in place.
TEST(CodegenRun, DivideConstants) {
    for (uint32_t d = 1; d <= 16; ++d) {
        const uint32_t limit = d == 3 ? 65538 : 1u << 17;
        const std::vector<uint32_t> code = HarnessWords(
            [&](C* c) {
                MMoveConst(2, 0, c);
                MMoveConst(4, limit, c);
                const uint32_t loop = c->count;
                MDivConst(1, 2, 3, d, c);
                MFlag(kModePost, c);
                MDynLSIOEx2(kSTR, 1, 0, 4, c);
                // The in-place form works on a copy in r5, because r2 is the loop's counter and
                // must survive both divisions.
                MDynDPISEx2I3(kMOV, 5, 0, 2, c);
                MDivConst(5, 5, 3, d, c);
                MFlag(kModePost, c);
                MDynLSIOEx2(kSTR, 5, 0, 4, c);
                MAddConst(2, 2, 1, c);
                MDynDPISEx2I3(kCMP, 0, 2, 4, c);
                MCond(kLT, c);
                // An A32 branch counts from two words past itself, hence the - 2. With the loop at
                // word 10 and the branch at word 20 the offset is (10 - 20 - 2) * 4 = -48 bytes;
                // the unsigned difference wraps and the cast restores the sign.
                MDynBIOEx2(kB, static_cast<int32_t>((loop - c->count - 2) * 4), c);
            },
            1);
        ASSERT_FALSE(code.empty());
        CodeRun run(code);
        ASSERT_TRUE(run.ok());
        std::vector<uint32_t> out(2 * limit, 0xDEADBEEFu);
        uint32_t regs[14] = {};
        regs[0] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out.data()));
        uint32_t slots[1] = {};
        run(regs, slots);
        int bad = 0;
        for (uint32_t x = 0; x < limit && bad < 5; ++x) {
            for (int form = 0; form < 2; ++form) {
                // Each x stores two quotients in turn: out[2 * x] from the separate register,
                // out[2 * x + 1] from the in-place form.
                if (out[2 * x + form] != x / d) {
                    ADD_FAILURE() << "d " << d << " x " << x << (form ? " in place" : "") << ": got "
                                  << out[2 * x + form];
                    ++bad;
                }
            }
        }
    }
}

}  // namespace
