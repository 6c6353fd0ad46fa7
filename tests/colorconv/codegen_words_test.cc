// The encoders and the emission context: quoted words, both passes, one-shot condition
// and mode, and the refusals of bounded emission.
#include <gtest/gtest.h>

#include <cstring>

#include "colorconv/codegen/compile.h"
#include "tests/colorconv/codegen_cases.h"
#include "tests/support/support.h"

namespace {

using tz_cg::EmitBoth;
using tz_cg::Emitted;
using tz_cg::EmitOne;
using C = MDynEmitContext;

// Runs the emitter through both passes and returns the words of the writing pass. The checks are
// EXPECTs, so a failing case still returns its words and the caller's comparison reports them too.
std::vector<uint32_t> Words(const tz_cg::Emitter& e) {
    const Emitted r = EmitBoth(e);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.sized, r.written);
    return r.words;
}

TEST(CodegenWords, QuotedWords) {
    struct Case {
        const char* name;
        tz_cg::Emitter emit;
        std::vector<uint32_t> words;
    };
    // An immediate is a byte and a count of two-bit left shifts: 0xFF with 4 means 0xFF << 8,
    // which ARM stores as a right rotation by 24, hence the field 0xC in 0xE2921CFF. Constants are
    // built from such bytes, lowest first: 0x1234 is 0x8D << 2 (0x234) plus 0x04 << 10 (0x1000).
    // Division by 5 loads 0x33333334, which is 2^32 / 5 rounded up, in four words; a UMULL then
    // leaves the quotient as the high half in r1 and overwrites r3.
    const Case cases[] = {
        {"adds then plain", [](C* c) { MFlag(1, c); MDynDPIEx2(kADD, 1, 2, 0xFF, 4, c); MDynDPIEx2(kADD, 1, 2, 0xFF, 4, c); },
         {0xE2921CFFu, 0xE2821CFFu}},
        {"cmp sets S", [](C* c) { MDynDPIEx2(kCMP, 0, 2, 1, 0, c); }, {0xE3520001u}},
        {"ldrh -12", [](C* c) { MFlag(32, c); MDynLSIOEx2(kLDR, 1, 2, -12, c); }, {0xE15210BCu}},
        {"ldr -12", [](C* c) { MDynLSIOEx2(kLDR, 1, 2, -12, c); }, {0xE512100Cu}},
        {"push", [](C* c) { MFlag(20, c); MDynLSMEx2(kSTM, 13, 0x4FF8, c); }, {0xE92D4FF8u}},
        {"pop", [](C* c) { MFlag(20, c); MDynLSMEx2(kLDM, 13, 0x8FF8, c); }, {0xE8BD8FF8u}},
        {"bne back", [](C* c) { MCond(1, c); MDynBIOEx2(kB, -16, c); }, {0x1AFFFFFCu}},
        {"blx", [](C* c) { MDynBIOEx2(kBLX, 6, c); }, {0xFB000001u}},
        {"smuad", [](C* c) { MDynDSPMULEx2(kSMLAD, 1, 2, 3, 15, 0, 0, c); }, {0xE701F312u}},
        {"ldmia r0", [](C* c) { MFlag(1, c); MDynLSMEx2(kLDM, 0, 0x3C0, c); }, {0xE89003C0u}},
        {"move 0x1234", [](C* c) { MMoveConst(1, 0x1234, c); }, {0xE3A01F8Du, 0xE2811B04u}},
        {"divide by 5", [](C* c) { MDivConst(1, 2, 3, 5, c); },
         {0xE3A01FCDu, 0xE2811BCCu, 0xE28117CCu, 0xE281130Cu, 0xE0813192u}},
        {"move -1", [](C* c) { MMoveConst(1, 0xFFFFFFFFu, c); }, {0xE3E01000u}},
        {"add nothing", [](C* c) { MAddConst(1, 1, 0, c); }, {}},
        {"multiply by 1 in place", [](C* c) { MMulConst(1, 1, 3, 1, c); }, {}},
        {"divide by 1 in place", [](C* c) { MDivConst(1, 1, 3, 1, c); }, {}},
        {"merge: move rs >> 8", [](C* c) { MDynRGB2YUVMergeData(1, 2, 8, 0, kMOV, c); }, {0xE1A01422u}},
        {"merge: or rs << 16", [](C* c) { MDynRGB2YUVMergeData(1, 2, 0, 16, kORR, c); }, {0xE1811802u}},
        {"merge: move (rs >> 8) << 16", [](C* c) { MDynRGB2YUVMergeData(1, 2, 8, 16, kMOV, c); },
         {0xE1A01422u, 0xE1A01801u}},
        {"merge: or (rs >> 24) << 8", [](C* c) { MDynRGB2YUVMergeData(1, 2, 24, 8, kORR, c); },
         {0xE1A02C22u, 0xE1811402u}},
        {"merge: move rs >> 32", [](C* c) { MDynRGB2YUVMergeData(1, 2, 32, 0, kMOV, c); }, {0xE3A01000u}},
    };
    // With two shifts, the kMOV merge works inside the destination, but the kORR merge must keep
    // the destination's bits and so shifts the source register in place: 0xE1A02C22 is r2 = r2 >>
    // 24. A caller can't rely on rs after that form. A right shift by 32 becomes a move of 0.
    for (const Case& k : cases) EXPECT_EQ(Words(k.emit), k.words) << k.name;
    // A merge of a register into itself through two shifts has nowhere to hold the value.
    const Emitted self = EmitBoth([](C* c) { MDynRGB2YUVMergeData(3, 3, 4, 8, kORR, c); });
    EXPECT_TRUE(self.failed);
    // The refused merge still counts the two words that it would have taken, so the sizes of the
    // two passes don't drift apart.
    EXPECT_EQ(self.sized, 2u);
    // The word forms take the condition and mode as arguments, where the emitting forms take them
    // from MCond and MFlag. These three repeat words from the table above, so both routes are tied
    // to the same literals.
    EXPECT_EQ(MDynDPI(kADD, 14, 1, 1, 2, 0xFF, 4), 0xE2921CFFu);
    EXPECT_EQ(MDynLSIO(kLDR, 14, 32, 1, 2, -12), 0xE15210BCu);
    // The branch offset is counted from the pc that the processor sees, not from the branch
    // itself: -16 / 4 = -4, which is 0xFFFFFC in the 24-bit field, with no further correction.
    EXPECT_EQ(MDynBIO(kB, 1, -16), 0x1AFFFFFCu);
}

// Both forms of every encoder case agree, and are real instructions.
TEST(CodegenWords, WordAndEmittingFormsAgree) {
    for (const tz_cg::EncoderCase& k : tz_cg::EncoderCases()) {
        // kDynUndefined is what the word forms answer for a refused operand. Without this check a
        // case that both forms refused in the same way could look like agreement.
        EXPECT_NE(k.word, kDynUndefined) << k.text;
        EXPECT_EQ(EmitOne(k.emit, k.cond, k.flags), k.word) << k.text;
    }
}

TEST(CodegenWords, PendingConditionAndModeReachOneWord) {
    const std::vector<uint32_t> w = Words([](C* c) {
        MCond(kGT, c);
        MFlag(1, c);
        MMoveConst(3, 0x12345, c);       // three words: only the MOV is conditional and sets flags
        MFlag(2, c);
        MDynLSIOEx2(kLDR, 1, 2, 4, c);   // post-indexed
        MDynLSIOEx2(kLDR, 1, 2, 4, c);   // plain again
        MFlag(16, c);
        MDynTableEx2("ab", 2, c);        // a table leaves the mode pending
        MDynLSIOEx2(kLDR, 1, 2, 4, c);   // byte load
    });
    // The words are three for the move, two loads, one for the two-byte table and one last load.
    // This has to be an ASSERT because the checks below index up to w[6].
    ASSERT_EQ(w.size(), 7u);
    // 0x12345 splits into 0x45, 0x23 << 8 and 0x01 << 16, so the first word is a MOV of 0x45 that
    // carries both the condition and the S bit.
    EXPECT_EQ(w[0], MDynDPI(kMOV, kGT, 1, 3, 0, 0x45, 0));
    // The top four bits are the condition, and 14 means always. Bit 20, checked next, is the S
    // bit. Both must be back at their defaults from the second word on.
    EXPECT_EQ(w[1] >> 28, 14u);
    EXPECT_EQ(w[1] & (1u << 20), 0u);
    EXPECT_EQ(w[3], MDynLSIO(kLDR, 14, 2, 1, 2, 4));
    EXPECT_EQ(w[4], MDynLSIO(kLDR, 14, 0, 1, 2, 4));
    EXPECT_EQ(w[6], MDynLSIO(kLDR, 14, 16, 1, 2, 4));

    // In the sizing pass MCond and MFlag leave the context as it was.
    MDynEmitContext ctx;
    // A null block selects the sizing pass, in which words are counted but not stored.
    MDynEmitBegin(&ctx, nullptr, 0);
    MCond(kEQ, &ctx);
    MFlag(1, &ctx);
    EXPECT_EQ(ctx.cond, 14u);
    EXPECT_EQ(ctx.flags, 0u);
    MDynDPIEx2(kADD, 1, 2, 3, 0, &ctx);
    // Only the ADD is counted, because setting a condition or a mode takes no word. The line after
    // it shows that MCond accepts a null context and returns 0.
    EXPECT_EQ(ctx.count, 1u);
    EXPECT_EQ(MCond(1, nullptr), 0);
}

// The sizing pass counts exactly what the writing pass writes, over tables of arguments.
TEST(CodegenWords, PassesAgree) {
    // The fixed seed gives the same values on each run, so a reported failure can be repeated.
    tz_test::Rng rng(21);
    std::vector<uint32_t> values = {0, 1, 2, 3, 0xFF, 0x100, 0x1FE, 0xFF0, 0x1234, 0x80000000u, 0xFFFFFFFFu,
                                    0xFFFFFF00u, 0xFFFF1234u, 0x01000001u, 0x7FFFFFFFu};
    // The random right shift of 0 to 31 spreads the values over many bit widths; unshifted values
    // would nearly all need the longest sequences.
    for (int i = 0; i < 200; ++i) values.push_back(rng.Next() >> (rng.Next() % 32));
    for (uint32_t v : values) {
        const auto check = [&](const char* what, const tz_cg::Emitter& e) {
            const Emitted r = EmitBoth(e);
            EXPECT_FALSE(r.failed) << what << " " << v;
            EXPECT_EQ(r.sized, r.written) << what << " " << v;
        };
        // These calls cover the constant emitters with separate and with shared registers, since
        // sharing a register can change the word count: adding 0 in place emits nothing, while
        // adding 0 from another register takes one word.
        check("move", [v](C* c) { MMoveConst(4, v, c); });
        check("add", [v](C* c) { MAddConst(4, 5, v, c); });
        check("sub", [v](C* c) { MSubConst(4, 4, v, c); });
        check("cmp", [v](C* c) { MCmpConst(4, 5, v, c); });
        check("mul", [v](C* c) { MMulConst(4, 5, 6, static_cast<int32_t>(v), c); });
        check("mul in place", [v](C* c) { MMulConst(4, 4, 6, static_cast<int32_t>(v), c); });
        // The mask keeps the divisor to 16 bits. Values such as 0x80000000 become 0 here, so a
        // divisor of 0 must also pass without a failure and with equal counts.
        check("div", [v](C* c) { MDivConst(4, 5, 6, v & 0xFFFF, c); });
        // The masks leave a multiple of 4 below 0x10000. With 16 as the third argument the emitter
        // takes two words, as the end of RefusalsWriteNothing shows.
        check("pc", [v](C* c) { MAddPCWithConst(4, (v & 0xFFFF) & ~3u, 16, c); });
    }
    for (const tz_cg::EncoderCase& k : tz_cg::EncoderCases()) {
        const Emitted r = EmitBoth(k.emit);
        EXPECT_EQ(r.sized, 1u) << k.text;
        EXPECT_EQ(r.written, 1u) << k.text;
    }
}

// Word counts of the constant emitters follow the chunk rule whatever the value.
TEST(CodegenWords, ConstantWordCounts) {
    tz_test::Rng rng(5);
    for (int i = 0; i < 20000; ++i) {
        // The right shift varies the width and the left shift moves the lowest set bit, so even
        // and odd starting positions both occur.
        const uint32_t v = rng.Next() >> (rng.Next() % 32) << (rng.Next() % 8);
        uint32_t s = 0;
        // One word per started group of eight bits, counted from the even position that MGetBits
        // returns. For 0x1234 the span starts at bit 2 and is 11 bits wide, so (11 + 7) / 8 = 2
        // words. Zero has width 1 and so still takes one word.
        const uint32_t chunks = (MGetBits(v, &s) + 7) / 8;
        const uint32_t nv = ~v;
        // When the top bit is set and the inverted value fits one byte span, a single MVN does the
        // job: 0xFFFFFF00 inverts to 0xFF and takes one word instead of three.
        const uint32_t move = (v & 0x80000000u) && MGetBits(nv, &s) <= 8 ? 1 : chunks;
        EXPECT_EQ(EmitBoth([v](C* c) { MMoveConst(1, v, c); }).sized, move) << v;
        const uint32_t neg = 0u - v;
        // An add whose constant would need four words switches to the negated constant. 0xFFFFFFF4
        // spans 30 bits, so 12 is subtracted in one word. 0xFFFFFF00 spans exactly 24 bits and
        // keeps its three words, although its negation, 0x100, would fit in one. Zero takes one
        // word here because the two registers differ.
        const uint32_t add = v == 0 ? 1 : (v & 0x80000000u) && MGetBits(v, &s) > 24 ? (MGetBits(neg, &s) + 7) / 8 : chunks;
        EXPECT_EQ(EmitBoth([v](C* c) { MAddConst(1, 2, v, c); }).sized, add) << v;
        EXPECT_EQ(EmitBoth([v](C* c) { MSubConst(1, 2, v, c); }).sized, add) << v;
    }
}

TEST(CodegenWords, GetBits) {
    struct Case {
        uint32_t value, width, shift;
    };
    // The shift is the lowest set bit rounded down to an even number, since ARM immediates rotate
    // by even amounts. 0x1FE0 has eight set bits, but they start at bit 5, so the span starts at 4
    // and is 9 wide. Spans don't wrap round the word: 0xF000000F counts as 32 bits, although ARM
    // could rotate one byte into that value.
    const Case cases[] = {{0xFF0, 8, 4}, {0x3FC0, 8, 6}, {0x1FE0, 9, 4}, {0x101, 9, 0}, {2, 2, 0},
                          {0, 1, 0},     {0xF000000Fu, 32, 0}, {0x80000000u, 2, 30}, {0xFFFFFFFFu, 32, 0}};
    for (const Case& k : cases) {
        // No case expects 99, so a shift that was left unwritten shows up, even where the expected
        // shift is 0.
        uint32_t shift = 99;
        EXPECT_EQ(MGetBits(k.value, &shift), k.width) << std::hex << k.value;
        EXPECT_EQ(shift, k.shift) << std::hex << k.value;
    }
}

TEST(CodegenWords, TableAndCodeMove) {
    EXPECT_EQ(EmitBoth([](C* c) { static uint8_t t[4352]; MDynTableEx2(t, sizeof t, c); }).sized, 1088u);
    // A partial last word: the bytes beyond the table keep what was there.
    uint32_t block[4] = {0xAAAAAAAAu, 0xAAAAAAAAu, 0xAAAAAAAAu, 0xAAAAAAAAu};
    MDynEmitContext ctx;
    // The context is told of three words while the array holds four; ten bytes round up to exactly
    // those three.
    MDynEmitBegin(&ctx, block, 3);
    const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    MDynTableEx2(bytes, 10, &ctx);
    EXPECT_EQ(ctx.count, 3u);
    // The write position advances by whole words, so code emitted after a table stays aligned.
    EXPECT_EQ(ctx.write, block + 3);
    EXPECT_FALSE(ctx.failed);
    uint8_t tail[2];
    std::memcpy(tail, reinterpret_cast<uint8_t*>(block) + 10, 2);
    EXPECT_EQ(tail[0], 0xAA);
    EXPECT_EQ(tail[1], 0xAA);
    EXPECT_EQ(std::memcmp(block, bytes, 10), 0);

    // The last word moves n places back.
    const std::vector<uint32_t> w = Words([](C* c) {
        // Each word moves a different register, so any wrong order is visible in the comparison.
        for (uint32_t i = 0; i < 5; ++i) MDynDPIEx2(kMOV, i, 0, i, 0, c);
        // Word 4 goes to index 1 and words 1 to 3 each move up one place, giving 0 4 1 2 3. The
        // following move by 0 places must leave that order alone, and neither call adds a word.
        MDynCodeMove2(3, c);
        MDynCodeMove2(0, c);
    });
    const std::vector<uint32_t> want = {MDynDPI(kMOV, 14, 0, 0, 0, 0, 0), MDynDPI(kMOV, 14, 0, 4, 0, 4, 0),
                                        MDynDPI(kMOV, 14, 0, 1, 0, 1, 0), MDynDPI(kMOV, 14, 0, 2, 0, 2, 0),
                                        MDynDPI(kMOV, 14, 0, 3, 0, 3, 0)};
    EXPECT_EQ(w, want);
}

// Every refusal: the word form answers UDF, the emitting form writes nothing, keeps its
// count in step with the sizing pass and sets the failure flag.
TEST(CodegenWords, RefusalsWriteNothing) {
    struct Case {
        const char* name;
        tz_cg::Emitter emit;
        uint32_t word;  // the word form for the same operands, or 0 when there is none
    };
    // Static so that the lambda below can name it without a capture.
    static uint8_t table[64];
    // Many of these operands would otherwise encode as something else. In ARM a shift field of 0
    // means 32 for LSR and ASR, and RRX for ROR. An offset of 1 << 25 is one word past the largest
    // forward branch, (2^23 - 1) * 4. Mode bits are combined by addition, so 3 is post-indexing
    // with write-back, 48 is byte with halfword, and 17 on a block load is write-back with mode 1.
    // The last rows have no single word form and hold 0.
    const Case cases[] = {
        {"imm8 256", [](C* c) { MDynDPIEx2(kADD, 1, 2, 256, 0, c); }, MDynDPI(kADD, 14, 0, 1, 2, 256, 0)},
        {"rot 16", [](C* c) { MDynDPIEx2(kADD, 1, 2, 1, 16, c); }, MDynDPI(kADD, 14, 0, 1, 2, 1, 16)},
        {"register 16", [](C* c) { MDynDPIEx2(kADD, 16, 2, 1, 0, c); }, MDynDPI(kADD, 14, 0, 16, 2, 1, 0)},
        {"condition 15", [](C* c) { MCond(15, c); MDynDPIEx2(kADD, 1, 2, 1, 0, c); }, MDynDPI(kADD, 15, 0, 1, 2, 1, 0)},
        {"op 16 immediate", [](C* c) { MDynDPIEx2(16, 1, 2, 1, 0, c); }, MDynDPI(16, 14, 0, 1, 2, 1, 0)},
        {"lsr 0", [](C* c) { MDynDPISEx2(kMOV, 1, 0, 2, kLSR, 0, c); }, MDynDPIS(kMOV, 14, 0, 1, 0, 2, kLSR, 0)},
        {"asr 0", [](C* c) { MDynDPISEx2(kMOV, 1, 0, 2, kASR, 0, c); }, MDynDPIS(kMOV, 14, 0, 1, 0, 2, kASR, 0)},
        {"ror 0", [](C* c) { MDynDPISEx2(kMOV, 1, 0, 2, kROR, 0, c); }, MDynDPIS(kMOV, 14, 0, 1, 0, 2, kROR, 0)},
        {"shift 32", [](C* c) { MDynDPISEx2(kMOV, 1, 0, 2, kLSL, 32, c); }, MDynDPIS(kMOV, 14, 0, 1, 0, 2, kLSL, 32)},
        {"shift type 4", [](C* c) { MDynDPRSEx2(kMOV, 1, 0, 2, 4, 3, c); }, MDynDPRS(kMOV, 14, 0, 1, 0, 2, 4, 3)},
        {"mul op", [](C* c) { MDynMulEx2(18, 1, 2, 3, 4, c); }, MDynMul(18, 14, 0, 1, 2, 3, 4)},
        {"long result in one register", [](C* c) { MDynMullEx2(kUMULL, 3, 3, 1, 2, c); },
         MDynMull(kUMULL, 14, 0, 3, 3, 1, 2)},
        {"dsp op", [](C* c) { MDynDSPMULEx2(105, 1, 2, 3, 4, 0, 0, c); }, MDynDSPMUL(105, 14, 1, 2, 3, 4, 0, 0)},
        {"dsp half 2", [](C* c) { MDynDSPMULEx2(kSMLAxy, 1, 2, 3, 4, 2, 0, c); }, MDynDSPMUL(kSMLAxy, 14, 1, 2, 3, 4, 2, 0)},
        {"offset 4096", [](C* c) { MDynLSIOEx2(kLDR, 1, 2, 4096, c); }, MDynLSIO(kLDR, 14, 0, 1, 2, 4096)},
        {"offset -4096", [](C* c) { MDynLSIOEx2(kLDR, 1, 2, -4096, c); }, MDynLSIO(kLDR, 14, 0, 1, 2, -4096)},
        {"halfword offset 256", [](C* c) { MFlag(32, c); MDynLSIOEx2(kLDR, 1, 2, 256, c); }, MDynLSIO(kLDR, 14, 32, 1, 2, 256)},
        {"post-indexed write-back", [](C* c) { MFlag(3, c); MDynLSIOEx2(kLDR, 1, 2, 4, c); }, MDynLSIO(kLDR, 14, 3, 1, 2, 4)},
        {"write-back into the base", [](C* c) { MFlag(2, c); MDynLSIOEx2(kLDR, 2, 2, 4, c); }, MDynLSIO(kLDR, 14, 2, 2, 2, 4)},
        {"doubleword odd register", [](C* c) { MFlag(4, c); MDynLSIOEx2(kLDR, 3, 4, 8, c); }, MDynLSIO(kLDR, 14, 4, 3, 4, 8)},
        {"signed store", [](C* c) { MFlag(64, c); MDynLSIOEx2(kSTR, 1, 2, 0, c); }, MDynLSIO(kSTR, 14, 64, 1, 2, 0)},
        {"byte and halfword", [](C* c) { MFlag(48, c); MDynLSIOEx2(kLDR, 1, 2, 0, c); }, MDynLSIO(kLDR, 14, 48, 1, 2, 0)},
        {"load op", [](C* c) { MDynLSIOEx2(24, 1, 2, 0, c); }, MDynLSIO(24, 14, 0, 1, 2, 0)},
        {"halfword with a shift", [](C* c) { MFlag(32, c); MDynLSROEx2(kLDR, 1, 2, 3, kLSL, 1, c); },
         MDynLSRO(kLDR, 14, 32, 1, 2, 3, kLSL, 1)},
        {"register offset pc", [](C* c) { MDynLSROEx2(kLDR, 1, 2, 15, 0, 0, c); }, MDynLSRO(kLDR, 14, 0, 1, 2, 15, 0, 0)},
        {"register offset lsr 0", [](C* c) { MDynLSROEx2(kLDR, 1, 2, 3, kLSR, 0, c); }, MDynLSRO(kLDR, 14, 0, 1, 2, 3, kLSR, 0)},
        {"empty list", [](C* c) { MFlag(1, c); MDynLSMEx2(kLDM, 1, 0, c); }, MDynLSM(kLDM, 14, 1, 1, 0)},
        {"block mode 5", [](C* c) { MFlag(5, c); MDynLSMEx2(kLDM, 1, 4, c); }, MDynLSM(kLDM, 14, 5, 1, 4)},
        {"loaded base written back", [](C* c) { MFlag(17, c); MDynLSMEx2(kLDM, 1, 6, c); }, MDynLSM(kLDM, 14, 17, 1, 6)},
        {"branch too far", [](C* c) { MDynBIOEx2(kB, 1 << 25, c); }, MDynBIO(kB, 14, 1 << 25)},
        {"branch off words", [](C* c) { MDynBIOEx2(kB, 6, c); }, MDynBIO(kB, 14, 6)},
        {"blx odd", [](C* c) { MDynBIOEx2(kBLX, 5, c); }, MDynBIO(kBLX, 14, 5)},
        {"blx conditional", [](C* c) { MCond(kEQ, c); MDynBIOEx2(kBLX, 8, c); }, MDynBIO(kBLX, 0, 8)},
        {"branch op", [](C* c) { MDynBIOEx2(40, 8, c); }, MDynBIO(40, 14, 8)},
        {"pc offset beyond 8 bits", [](C* c) { MAddPCWithConst(9, 0x404, 8, c); }, 0},
        {"pc reserve 12", [](C* c) { MAddPCWithConst(9, 8, 12, c); }, 0},
        {"scattered mask", [](C* c) { MAndConst(1, 2, 0x10001, c); }, 0},
        {"table past the end", [](C* c) { MDynTableEx2(table, 64, c); }, 0},
        {"move before the start", [](C* c) { MDynCodeMove2(1, c); }, 0},
    };
    for (const Case& k : cases) {
        if (k.word) {
            EXPECT_EQ(k.word, kDynUndefined) << k.name;
        }
        uint32_t block[8];
        for (uint32_t& w : block) w = 0x5A5A5A5Au;
        MDynEmitContext ctx;
        // The sizing pass runs first, on an empty context, and gives the count that the failing
        // writing pass has to match.
        MDynEmitBegin(&ctx, nullptr, 0);
        k.emit(&ctx);
        const uint32_t sized = ctx.count;
        // Starting again resets the count and the failure flag, so the context can be reused for
        // the writing pass.
        MDynEmitBegin(&ctx, block, 4);  // room for everything but the 64-byte table
        // A word already written shows that a move or failure does not touch earlier words.
        MDynDPIEx2(kMOV, 0, 0, 0, 0, &ctx);
        const uint32_t first = block[0];
        // The MOV has already been counted, so only the difference from here on belongs to the
        // case. That one word is also what makes the move by one place reach before the start of
        // the block.
        const uint32_t before = ctx.count;
        k.emit(&ctx);
        EXPECT_TRUE(ctx.failed) << k.name;
        EXPECT_EQ(ctx.count - before, sized) << k.name;
        EXPECT_EQ(block[0], first) << k.name;
        // Words 4 to 7 lie beyond the room given to the context, so this also catches a write past
        // its end.
        for (int i = 1; i < 8; ++i) EXPECT_EQ(block[i], 0x5A5A5A5Au) << k.name << " word " << i;
    }

    // A word at the end of the block is refused, and the context stays failed.
    uint32_t block[2] = {0, 0x5A5A5A5Au};
    MDynEmitContext ctx;
    // Only one word is offered; the second element of the array is there to show an overrun.
    MDynEmitBegin(&ctx, block, 1);
    MDynDPIEx2(kMOV, 0, 0, 1, 0, &ctx);
    EXPECT_FALSE(ctx.failed);
    MDynDPIEx2(kMOV, 0, 0, 2, 0, &ctx);
    EXPECT_TRUE(ctx.failed);
    EXPECT_EQ(block[1], 0x5A5A5A5Au);
    // The refused word is counted as well, so after a failure the count tells the size needed, not
    // the number of words stored.
    EXPECT_EQ(ctx.count, 2u);

    // The sizing pass takes branch placeholders (and any operand) without complaint.
    MDynEmitBegin(&ctx, nullptr, 0);
    // The offset 7 would be refused when writing, because it is not a multiple of 4. Sizing has to
    // accept it, since real distances may not be known until the sizes are.
    MDynBIOEx2(kB, 7, &ctx);
    MAddPCWithConst(9, 0x12345678, 16, &ctx);
    EXPECT_FALSE(ctx.failed);
    // One word for the branch and two for the pc-relative address.
    EXPECT_EQ(ctx.count, 3u);
}

}  // namespace

namespace {

// Pixel order and chroma choice of a 2 x 2 block.
TEST(CodegenBlockTables, PixelOrderAndChroma) {
    MPPBuildContext b;
    std::memset(&b, 0, sizeof b);
    struct Order {
        uint32_t transpose, mirrorLR;
        uint32_t pos[4];
    };
    // Pixels are numbered row by row, so bit 0 is the column and bit 1 the row. Transposing swaps
    // the two bits, and mirroring then flips bit 0. With both set, pixel 1 becomes 2 and then 3,
    // while pixel 2 becomes 1 and then 0.
    const Order orders[] = {{0, 0, {0, 1, 2, 3}}, {0, 1, {1, 0, 3, 2}}, {1, 0, {0, 2, 1, 3}}, {1, 1, {1, 3, 0, 2}}};
    for (const Order& o : orders) {
        b.eng.transpose = o.transpose, b.eng.mirrorLR = o.mirrorLR;
        for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(MYUVCalPixelShift(k, &b), o.pos[k]) << o.transpose << o.mirrorLR << k;
        // An index outside the block comes back unchanged under each of the four orders.
        EXPECT_EQ(MYUVCalPixelShift(5, &b), 5u);
    }

    struct Choice {
        const char* name;
        uint32_t srcCode, dstCode, family;
        uint32_t srcH, srcV, dstH, dstV;
        int32_t order[4];
        int32_t have[4], use[4];
    };
    // In the mirrored row order[1] is 0, so entry 1 is the one at the block's chroma position:
    // have[1] is 1, and use[0] names entry 1. When 4:2:2 is spread to 4:4:4, each row has one
    // chroma sample, so use is 0 0 2 2. An entry of -1 means none, which fills use for RGB output
    // and both arrays when either side is grey.
    const Choice choices[] = {
        {"I420 to RGB", kFmtI420, kFmtRgb, kYuvToRgb, 2, 2, 1, 1, {0, 1, 2, 3}, {1, -1, -1, -1}, {-1, -1, -1, -1}},
        {"4:2:2 to RGB", kFmtI422, kFmtRgb, kYuvToRgb, 2, 1, 1, 1, {0, 1, 2, 3}, {1, -1, 1, -1}, {-1, -1, -1, -1}},
        {"4:4:4 to RGB", kFmtI444, kFmtRgb, kYuvToRgb, 1, 1, 1, 1, {0, 1, 2, 3}, {1, 1, 1, 1}, {-1, -1, -1, -1}},
        {"grey to RGB", kFmtGrey, kFmtRgb, kYuvToRgb, 1, 1, 1, 1, {0, 1, 2, 3}, {-1, -1, -1, -1}, {-1, -1, -1, -1}},
        {"RGB to I420", kFmtRgb, kFmtI420, kRgbToYuv, 1, 1, 2, 2, {0, 1, 2, 3}, {1, -1, -1, -1}, {0, -1, -1, -1}},
        {"RGB to I420 mirrored", kFmtRgb, kFmtI420, kRgbToYuv, 1, 1, 2, 2, {1, 0, 3, 2}, {-1, 1, -1, -1}, {1, -1, -1, -1}},
        {"RGB to 4:4:4", kFmtRgb, kFmtI444, kRgbToYuv, 1, 1, 1, 1, {0, 1, 2, 3}, {1, 1, 1, 1}, {0, 1, 2, 3}},
        {"4:2:0 to 4:4:4, fallbacks", kFmtI420, kFmtI444, kYuvToYuv, 2, 2, 1, 1, {0, 1, 2, 3}, {1, -1, -1, -1},
         {0, 0, 0, 0}},
        {"4:2:2 to 4:4:4", kFmtI422, kFmtI444, kYuvToYuv, 2, 1, 1, 1, {0, 1, 2, 3}, {1, -1, 1, -1}, {0, 0, 2, 2}},
        {"RGB to grey", kFmtRgb, kFmtGrey, kRgbToYuv, 1, 1, 1, 1, {0, 1, 2, 3}, {-1, -1, -1, -1}, {-1, -1, -1, -1}},
    };
    for (const Choice& k : choices) {
        // Clearing the context for each row keeps the formats and subsampling of the previous one
        // from leaking in.
        std::memset(&b, 0, sizeof b);
        b.eng.src.code = k.srcCode, b.eng.dst.code = k.dstCode, b.familyPair = k.family;
        b.srcLayout.hSub[1] = k.srcH, b.srcLayout.vSub[1] = k.srcV;
        b.dstLayout.hSub[1] = k.dstH, b.dstLayout.vSub[1] = k.dstV;
        // Left uninitialised on purpose of the check below: the call has to fill all four entries
        // of both arrays, including those that are -1.
        int32_t have[4], use[4];
        EXPECT_EQ(MDyUVUpdateCal2x2(0, k.order, have, use, &b), 0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(have[i], k.have[i]) << k.name << " have " << i;
            EXPECT_EQ(use[i], k.use[i]) << k.name << " use " << i;
        }
    }
}

}  // namespace
