// Compiled loops as words (every configuration) and, on 32-bit ARM, the behaviours the
// twins do not reach: failures of the code-block calls and of the generator itself, pieces
// off the block grid, rows across 0x80000000 and odd chroma pitches of a quarter turn.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "colorconv/codegen/compile.h"
#include "colorconv/pp_colour.h"
#include "colorconv/pp_report.h"
#include "tests/colorconv/codegen_twins.h"
#include "tests/support/support.h"
#include "tests/support/wrap.h"

namespace {

using C = MDynEmitContext;
using tz_wrap::Call;

struct Built {
    MPPHandle* h = nullptr;
    MPPBuildReport rep[3];
    int32_t result = 0;
    // A source of sw x sh (0: the destination's size in source orientation).
    Built(uint32_t dfmt, uint32_t sfmt, int32_t w, int32_t h0, uint32_t orientation, uint32_t perf = 0,
          const MPPLoopCompilers& comp = MPPA32LoopCompilers(), int32_t sw = 0, int32_t sh = 0,
          uint32_t adjust = 0, uint32_t dither = 0) {
        const bool tr = orientation & 1u;
        const MPPImageDesc d{dfmt, w, h0, nullptr}, s{sfmt, sw ? sw : tr ? h0 : w, sh ? sh : tr ? w : h0, nullptr};
        MPPParams p = tz_cg::TwinParams(orientation, 3);
        p.perfMode = perf;
        p.brightness = adjust;
        p.dither = dither;
        result = MPPCreateWith(&d, &s, &p, comp, &h, rep);
    }
    ~Built() {
        if (h) MPPDestroy(h);
    }
    MPPEngine* engine() const { return h ? h->engine[0] : nullptr; }
    const uint32_t* words() const { return static_cast<const uint32_t*>(engine()->codeBlock->address); }
};

// The value of a data-processing immediate: imm8 rotated right by twice the rotation.
uint32_t Imm(uint32_t word) {
    const uint32_t imm = word & 255u, rot = 2 * ((word >> 8) & 15u);
    return rot ? (imm >> rot) | (imm << (32 - rot)) : imm;
}

struct WordCase {
    uint32_t dst, src, orientation, perf;
    uint32_t kind = kConvAnyToAny2x2;
    int32_t srcW = 0, srcH = 0;  // 0: the destination's size
    uint32_t adjust = 0;         // brightness
    uint32_t dither = 0;
};

const WordCase kWordCases[] = {
    {0x37001777u, 0x50000811u, 0, 0}, {0x15000454u, 0x50000811u, 3, 2}, {0x16000777u, 0x50000800u, 6, 0},
    {0x17000777u, 0x64000000u, 5, 4}, {0x37000777u, 0x50000810u, 2, 0}, {0x50000811u, 0x37001777u, 0, 0},
    {0x50000810u, 0x16000777u, 7, 0}, {0x50000800u, 0x15000454u, 4, 0}, {0x64000000u, 0x17000777u, 1, 3},
    // Prefetch and dither.
    {0x15000454u, 0x50000810u, 1, 4, kConvAnyToAny2x2, 0, 0, 0, 1},
    {0x15000454u, 0x64000000u, 6, 0, kConvAnyToAny2x2, 0, 0, 0, 1},
    {0x50000811u, 0x37001777u, 2, 4, kConvAnyToAny2x2, 0, 0, 0, 0},
    {0x15001444u, 0x50000811u, 0, 4, kConvAnyToAny2x2, 0, 0, 0, 1},
    // Two-plane 4:2:2: a chroma row per row, by both bodies.
    {0x70000004u, 0x16000777u, 2, 0}, {0x70000005u, 0x37001777u, 0, 3}, {0x70000004u, 0x15000454u, 3, 0},
    // Scaling: to RGB in 2 x 2 blocks, to YUV in 4 x 4 blocks of one plane.
    {0x37001777u, 0x50000811u, 0, 0, kConvAnyToRGB2x2Stretch, 24, 18},
    {0x15000454u, 0x50000811u, 3, 4, kConvAnyToRGB2x2Stretch, 9, 30, 0, 1},
    {0x17000777u, 0x64000000u, 6, 0, kConvAnyToRGB2x2Stretch, 33, 7},
    {0x15000454u, 0x17000777u, 1, 0, kConvAnyToRGB2x2Stretch, 40, 40},
    {0x37001777u, 0x37000777u, 2, 0, kConvAnyToRGB2x2Stretch, 8, 6},
    {0x50000811u, 0x50000811u, 0, 0, kConvAnyToYUV4x4Stretch, 12, 9},
    {0x50000811u, 0x50000811u, 5, 3, kConvAnyToYUV4x4Stretch, 32, 24, 40},
    {0x50000811u, 0x70000002u, 2, 0, kConvAnyToYUV4x4Stretch, 20, 20},
    {0x50000810u, 0x17000777u, 7, 0, kConvAnyToYUV4x4Stretch, 31, 13},
    {0x50000800u, 0x15000454u, 0, 2, kConvAnyToYUV4x4Stretch, 8, 8},
};

// A branch word's target word, from the word's own index.
bool BranchTo(const uint32_t* w, uint32_t k, uint32_t* target) {
    if ((w[k] & 0x0F000000u) != 0x0A000000u || (w[k] >> 28) == 15) return false;
    const int32_t off = static_cast<int32_t>(w[k] << 8) >> 8;
    *target = static_cast<uint32_t>(static_cast<int32_t>(k) + 2 + off);
    return true;
}

// Whether a data-processing word names r12 as a register.
bool NamesR12(uint32_t w) {
    if ((w >> 16 & 15u) == 12 || (w >> 12 & 15u) == 12) return true;
    if (w & (1u << 25)) return false;
    return (w & 15u) == 12 || ((w & 0x10u) && (w >> 8 & 15u) == 12);
}

// The loop ends: the inner loop compares r0 with the row end loaded one word before the
// body's last word and branches back on CC; with perf mode 4 each row of source samples
// is prefetched by PLD loops that end on CC too.
void CheckLoopEnds(const uint32_t* w, const MPPBuildReport& r, bool prefetch, const char* what) {
    const uint32_t inner = r.loopLabels[1], end = r.loopLabels[2];
    uint32_t back = 0, t = 0;
    for (uint32_t k = inner; k < end && !back; ++k)
        if (BranchTo(w, k, &t) && t == inner) back = k;
    ASSERT_GT(back, inner + 3) << what;
    EXPECT_EQ(w[back] >> 28, uint32_t{kCC}) << what;
    EXPECT_EQ(w[back - 1], 0xE150000Cu) << what;                // CMP r0, r12
    EXPECT_EQ(w[back - 3] & 0xFFFFF000u, 0xE59DC000u) << what;  // LDR r12, [SP, #slot]
    EXPECT_EQ(w[back - 2] & 0x0C000000u, 0u) << what;           // the body's last word
    EXPECT_FALSE(NamesR12(w[back - 2])) << what;
    uint32_t plds = 0;
    for (uint32_t k = 0; k < r.tableWord; ++k) {
        if ((w[k] & 0xFFF0F000u) != 0xF5D0F000u || (w[k] & 0xFFFu) != 0) continue;
        ++plds;
        ASSERT_LT(k + 4, r.tableWord) << what;
        EXPECT_GE(k, r.loopLabels[0]) << what;
        EXPECT_LT(k, inner) << what;
        EXPECT_EQ(w[k + 1], w[k] | 32u) << what;
        EXPECT_EQ(w[k + 2], 0xE28CC040u) << what;  // ADD r12, r12, #64
        EXPECT_EQ(w[k + 3], 0xE15C000Bu) << what;  // CMP r12, r11
        EXPECT_TRUE(BranchTo(w, k + 4, &t) && t == k) << what;
        EXPECT_EQ(w[k + 4] >> 28, uint32_t{kCC}) << what;
    }
    EXPECT_EQ(plds > 0, prefetch) << what;
}

Built Build(const WordCase& wc) {
    return Built(wc.dst, wc.src, 16, 12, wc.orientation, wc.perf, MPPA32LoopCompilers(), wc.srcW, wc.srcH, wc.adjust,
                 wc.dither);
}

TEST(CodegenCompile, BlockLoopWords) {
    for (const WordCase& wc : kWordCases) {
        char what[96];
        std::snprintf(what, sizeof what, "%08x from %08x %dx%d o%u perf%u", wc.dst, wc.src, wc.srcW, wc.srcH,
                      wc.orientation, wc.perf);
        Built a = Build(wc), b = Build(wc);
        ASSERT_EQ(a.result, MPP_OK) << what;
        ASSERT_EQ(a.rep[0].converter, wc.kind) << what;
        const MPPBuildReport& r = a.rep[0];
        ASSERT_GT(r.codeWords, 8u) << what;
        ASSERT_EQ(a.engine()->codeBlock->size, 4 * r.codeWords) << what;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a.engine()->convert), reinterpret_cast<uintptr_t>(a.words())) << what;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a.words()) & 3u, 0u) << what;  // an A32 entry, bit 0 clear
        EXPECT_LT(r.frameSize, 256u) << what;
        const uint32_t* w = a.words();
        EXPECT_EQ(w[0], kMDynPushWord) << what;
        EXPECT_EQ(w[1] & 0xFFFFF000u, 0xE24DD000u) << what;  // SUB SP, SP, #imm
        EXPECT_EQ(Imm(w[1]), r.frameSize) << what;
        EXPECT_EQ(w[2], kMDynRectWord) << what;
        ASSERT_LE(r.tableWord, r.codeWords) << what;
        EXPECT_EQ(w[r.tableWord - 1], kMDynPopWord) << what;
        EXPECT_EQ(w[r.loopLabels[2]] & 0xFFFFF000u, 0xE28DD000u) << what;  // ADD SP, SP, #imm
        EXPECT_EQ(Imm(w[r.loopLabels[2]]), r.frameSize) << what;
        EXPECT_EQ(r.loopLabels[2] + 2, r.tableWord) << what;
        // The inline table of a YUV-to-RGB loop closes the block.
        const bool sixteen = (wc.dst >> 24) == 0x15;
        const uint32_t tableWords = r.familyPair == kYuvToRgb ? MDynInlineTableLayout(sixteen).bytes / 4
                                    : r.yuvAdjust                ? tz_cc::kYuvMapSize / 4
                                                                 : 0;
        EXPECT_EQ(r.codeWords - r.tableWord, tableWords) << what;
        // Two builds give the same words.
        ASSERT_EQ(b.rep[0].codeWords, r.codeWords) << what;
        EXPECT_EQ(std::memcmp(w, b.words(), 4 * r.codeWords), 0) << what;
        if (wc.kind == kConvAnyToAny2x2) CheckLoopEnds(w, r, wc.perf == 4, what);
        // Executable and no longer writable.
        EXPECT_EQ(tz_test::MappingPermissions(w).substr(0, 3), "r-x") << what;
    }
}

// General loops (block mode 1, scaled): the words of every build over a case table.
struct GeneralCase {
    uint32_t dst, src;
    int32_t sw, sh;
    uint32_t orientation, resize;
    const uint32_t* palette;
    uint32_t block;
};

const uint32_t kPalette[256] = {0x00112233u, 0x00FFEEDDu, 0x00808080u, 0x00010203u};

const GeneralCase kGeneralCases[] = {
    {0x37001777u, 0x50000811u, 10, 9, 0, 1, nullptr, 1}, {0x15000454u, 0x50000811u, 30, 20, 3, 2, nullptr, 1},
    {0x50000811u, 0x37001777u, 7, 30, 6, 2, nullptr, 1}, {0x50000310u, 0x50000822u, 20, 20, 5, 1, nullptr, 1},
    {0x64000000u, 0x16000777u, 40, 5, 2, 2, nullptr, 1}, {0x37000777u, 0x37001777u, 9, 9, 7, 1, nullptr, 1},
    {0x16000777u, 0x43000000u, 9, 30, 0, 2, kPalette, 1}, {0x50000811u, 0x500008aau, 50, 40, 1, 1, nullptr, 1},
    {0x37001777u, 0x50000811u, 10, 9, 0, 2, nullptr, 2}, {0x50000811u, 0x50000810u, 30, 20, 3, 1, nullptr, 2},
    {0x50000310u, 0x15000454u, 7, 30, 4, 2, nullptr, 2}, {0x15000454u, 0x44000000u, 9, 30, 1, 1, kPalette, 1}, {0x17000777u, 0x15000454u, 9, 30, 1, 2, nullptr, 2},
    // YUV to YUV at whole steps and at any step, with the pointers kept in registers.
    {0x50000811u, 0x50000811u, 32, 24, 0, 2, nullptr, 2}, {0x50000811u, 0x50000811u, 48, 24, 2, 1, nullptr, 2},
    {0x50000811u, 0x50000811u, 12, 16, 1, 1, nullptr, 1}, {0x64000000u, 0x50000811u, 32, 36, 0, 2, nullptr, 1},
    {0x50000811u, 0x50000811u, 25, 19, 5, 2, nullptr, 2}, {0x50000811u, 0x64000000u, 25, 19, 4, 2, nullptr, 1},
};

TEST(CodegenCompile, GeneralLoopWords) {
    for (const GeneralCase& gc : kGeneralCases) {
        char what[96];
        std::snprintf(what, sizeof what, "%08x from %08x o%u resize%u", gc.dst, gc.src, gc.orientation, gc.resize);
        const MPPImageDesc d{gc.dst, 16, 12, nullptr}, s{gc.src, gc.sw, gc.sh, gc.palette};
        MPPParams p = tz_cg::TwinParams(gc.orientation, gc.block);
        p.resizeMethod = gc.resize;
        p.brightness = 20;  // YUV to YUV through the level maps
        MPPHandle* h[2] = {};
        MPPBuildReport rep[2][3];
        for (int k = 0; k < 2; ++k) ASSERT_EQ(MPPCreateWith(&d, &s, &p, MPPA32LoopCompilers(), &h[k], rep[k]), MPP_OK) << what;
        const MPPBuildReport& r = rep[0][0];
        EXPECT_EQ(r.converter, gc.block == 1 ? kConvAnyToAny : kConvAnyToAnyStretch) << what;
        const MPPEngine* e = h[0]->engine[0];
        ASSERT_NE(e->codeBlock, nullptr) << what;
        const uint32_t* w = static_cast<const uint32_t*>(e->codeBlock->address);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(e->convert), reinterpret_cast<uintptr_t>(w)) << what;
        EXPECT_EQ(e->codeBlock->size, 4 * r.codeWords) << what;
        EXPECT_LT(r.frameSize, 256u) << what;
        EXPECT_EQ(w[0], kMDynPushWord) << what;
        EXPECT_EQ(w[1] & 0xFFFFF000u, 0xE24DD000u) << what;
        EXPECT_EQ(Imm(w[1]), r.frameSize) << what;
        EXPECT_EQ(w[2], kMDynRectWord) << what;
        ASSERT_LE(r.tableWord, r.codeWords) << what;
        EXPECT_EQ(w[r.tableWord - 1], kMDynPopWord) << what;
        EXPECT_EQ(r.loopLabels[2] + 2, r.tableWord) << what;
        // After the code: the YUV-to-RGB table, the level maps or the palette, nothing else.
        const bool sixteen = (gc.dst >> 24) == 0x15;
        uint32_t tail = 0;
        if (r.familyPair == kYuvToRgb) tail = MDynInlineTableLayout(sixteen).bytes / 4;
        if (r.familyPair == kYuvToYuv) tail = 128;
        if (gc.palette) tail = (4u << ((gc.src >> 24) == 0x43 ? 4 : 8)) / 4;
        EXPECT_EQ(r.codeWords - r.tableWord, tail) << what;
        ASSERT_EQ(rep[1][0].codeWords, r.codeWords) << what;
        EXPECT_EQ(std::memcmp(w, h[1]->engine[0]->codeBlock->address, 4 * r.codeWords), 0) << what;
        EXPECT_EQ(tz_test::MappingPermissions(w).substr(0, 3), "r-x") << what;
        for (MPPHandle* x : h) MPPDestroy(x);
    }
}

// The general compiler knows blocks of 1 x 1 and 2 x 2 only: another size is -1 before
// anything is mapped.
int32_t g_blockResult = 0;
bool g_blockLeft = false;
int32_t OneByTwo(MPPBuildContext* b, uint32_t, uint32_t) {
    g_blockResult = Compile_AnyToAny_nXm(b, 1, 2);
    g_blockLeft = b->eng.codeBlock != nullptr || b->eng.convert != nullptr;
    return g_blockResult;
}

TEST(CodegenCompile, GeneralLoopBlockSize) {
    MPPLoopCompilers comp = MPPA32LoopCompilers();
    comp.anyToAnyNxM = OneByTwo;
    const MPPImageDesc d{0x37001777u, 16, 12, nullptr}, s{0x50000811u, 20, 10, nullptr};
    const MPPParams p = tz_cg::TwinParams(0, 1);
    MPPHandle* h = nullptr;
    MPPBuildReport rep[3];
    tz_wrap::ResetCount(Call::kCodeAlloc);
    EXPECT_EQ(MPPCreateWith(&d, &s, &p, comp, &h, rep), MPP_ERR_CODE_MAP);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(g_blockResult, MPP_ERR_CODE_MAP);
    EXPECT_FALSE(g_blockLeft);
    EXPECT_EQ(tz_wrap::Count(Call::kCodeAlloc), 0);
}

// An emitter that writes `words` words, one more in the writing pass when `grow`, or marks
// the emission failed in the pass given by `failIn` (1 or 2).
struct Faulty {
    uint32_t words;
    bool grow;
    int failIn;
};

void EmitFaulty(MPPBuildContext* b, MDynCompileState*, void* arg) {
    const Faulty& f = *static_cast<Faulty*>(arg);
    const bool writing = b->emit.write != nullptr;
    for (uint32_t k = 0; k < f.words + (f.grow && writing ? 1 : 0); ++k) MDynDPIEx2(kMOV, 0, 0, k & 255, 0, &b->emit);
    if ((f.failIn == 1 && !writing) || (f.failIn == 2 && writing)) b->emit.failed = 1;
}

TEST(CodegenCompile, GeneratorFaultsGiveNoConverter) {
    const Faulty cases[] = {{6, true, 0}, {6, false, 1}, {6, false, 2}, {0, false, 0}};
    for (const Faulty& f : cases) {
        MPPBuildContext b;
        std::memset(&b, 0, sizeof b);
        MDynCompileState st;
        MDynInitState(&b, &st);
        tz_wrap::ResetCount(Call::kCodeAlloc);
        tz_wrap::ResetCount(Call::kCodeFree);
        Faulty arg = f;
        EXPECT_EQ(MDynCompileTwoPass(&b, &st, EmitFaulty, &arg), kMDynCompileFault) << f.words << f.grow << f.failIn;
        EXPECT_EQ(b.eng.convert, nullptr);
        EXPECT_EQ(b.eng.codeBlock, nullptr);
        EXPECT_EQ(tz_wrap::Count(Call::kCodeFree), tz_wrap::Count(Call::kCodeAlloc));
        EXPECT_EQ(tz_wrap::Count(Call::kCodeAlloc), f.failIn == 1 || f.words == 0 ? 0 : 1);
    }
    // The same emitter without a fault compiles.
    MPPBuildContext b;
    std::memset(&b, 0, sizeof b);
    MDynCompileState st;
    MDynInitState(&b, &st);
    Faulty fine{6, false, 0};
    ASSERT_EQ(MDynCompileTwoPass(&b, &st, EmitFaulty, &fine), MPP_OK);
    EXPECT_EQ(b.codeWords, 6u);
    MCodeFree(b.eng.codeBlock);
}

TEST(CodegenCompile, CodeBlockFailures) {
    const struct {
        Call call;
        int32_t result;
    } cases[] = {{Call::kCodeAlloc, MPP_ERR_CODE_MAP}, {Call::kCodeLock, MPP_ERR_CODE_LOCK},
                 {Call::kCodeUnlock, MPP_ERR_CODE_LOCK}};
    for (const auto& c : cases) {
        tz_wrap::ResetCount(Call::kCodeAlloc);
        tz_wrap::ResetCount(Call::kCodeFree);
        {
            tz_wrap::ScopedFailure fail(c.call, 1);
            Built a(0x37001777u, 0x50000811u, 16, 12, 0);
            EXPECT_EQ(a.result, c.result);
            EXPECT_EQ(a.h, nullptr);
            EXPECT_EQ(tz_wrap::Failed(c.call), 1);
        }
        // Whatever was mapped is unmapped again.
        EXPECT_EQ(tz_wrap::Count(Call::kCodeFree), tz_wrap::Count(Call::kCodeAlloc) - (c.call == Call::kCodeAlloc ? 1 : 0));
    }
}

// Block converters (generated ones only on ARM) handed pieces that are not whole blocks,
// straight: nothing of the destination changes. `stretchOnly` keeps to the scaling loops.
struct OddCase {
    uint32_t dst, src;
    int32_t srcW, srcH;  // 0: the destination's 8 x 8
    uint32_t kind;
};
const OddCase kOddCases[] = {{0x37001777u, 0x50000811u, 0, 0, kConvAnyToAny2x2},
                             {0x50000811u, 0x16000777u, 0, 0, kConvAnyToAny2x2},
                             {0x15000454u, 0x50000811u, 5, 7, kConvAnyToRGB2x2Stretch},
                             {0x17000777u, 0x37001777u, 12, 3, kConvAnyToRGB2x2Stretch},
                             {0x50000811u, 0x50000811u, 6, 6, kConvAnyToYUV4x4Stretch},
                             {0x50000810u, 0x17000777u, 9, 5, kConvAnyToYUV4x4Stretch}};

void OddPiecesWriteNothing(const MPPLoopCompilers& comp, bool stretchOnly) {
    for (const OddCase& oc : kOddCases) {
        if (stretchOnly && oc.kind == kConvAnyToAny2x2) continue;
        Built a(oc.dst, oc.src, 8, 8, 0, 0, comp, oc.srcW, oc.srcH);
        ASSERT_EQ(a.result, MPP_OK);
        ASSERT_EQ(a.rep[0].converter, oc.kind);
        const int32_t sw = oc.srcW ? oc.srcW : 8, sh = oc.srcH ? oc.srcH : 8;
        tz_cg::GuardedPicture s(oc.src, sw, sh, 3, 1), d(oc.dst, 8, 8, 4, 1), keep(oc.dst, 8, 8, 4, 1);
        const int32_t n = oc.kind == kConvAnyToYUV4x4Stretch ? 4 : 2;
        const __tag_rect rects[] = {{0, 0, 3, 2}, {0, 0, 2, 3}, {0, 0, 0, 2}, {2, 2, 2, 4}, {0, 0, 1, 1},
                                    {4, 4, 2, 6}, {0, 0, n, n + 2}, {0, 0, n + 2, n}, {0, 4, 8, 2}};
        for (const __tag_rect& r : rects) {
            if ((r.right - r.left) % n == 0 && (r.bottom - r.top) % n == 0 && r.right > r.left && r.bottom > r.top)
                continue;  // whole blocks of the smaller block
            a.engine()->convert(&r, d.pitch, s.pitch, d.ptr, s.ptr, a.engine());
            for (size_t p = 0; p < d.planes.size(); ++p) {
                EXPECT_TRUE(tz_test::SameBytes("odd piece", keep.planes[p]->base(), keep.planes[p]->pitch(),
                                               d.planes[p]->base(), d.planes[p]->pitch(), d.rowBytes[p],
                                               d.planes[p]->rows()))
                    << std::hex << oc.dst << " from " << oc.src << std::dec << " {" << r.left << "," << r.top
                    << "," << r.right << "," << r.bottom << "}";
                EXPECT_TRUE(d.planes[p]->buffer().CanariesIntact());
            }
        }
    }
}

// The portable scaling loops keep the same contract.
TEST(CodegenCompile, OddPiecesWriteNothingInThePortableLoops) {
    OddPiecesWriteNothing(MPPReferenceLoopCompilers(), true);
}

#if defined(__arm__)

struct Flush {
    uintptr_t begin, end;
    uint64_t sum;  // of the words at the time of the flush
};
std::vector<Flush> g_flushes;

uint64_t Sum(const uint32_t* w, size_t n) {
    uint64_t s = 0;
    for (size_t k = 0; k < n; ++k) s = s * 1000003u + w[k];
    return s;
}

}  // namespace

extern "C" void __real___clear_cache(void* begin, void* end);
extern "C" void __wrap___clear_cache(void* begin, void* end) {
    const uintptr_t b = reinterpret_cast<uintptr_t>(begin), e = reinterpret_cast<uintptr_t>(end);
    g_flushes.push_back({b, e, Sum(static_cast<const uint32_t*>(begin), (e - b) / 4)});
    __real___clear_cache(begin, end);
}

namespace {

// One flush per code block, over exactly its words, once they are all written.
TEST(CodegenCompile, OneFlushPerBlockAfterTheLastWord) {
    for (const WordCase& wc : kWordCases) {
        g_flushes.clear();
        Built a = Build(wc);
        ASSERT_EQ(a.result, MPP_OK);
        const MPPBuildReport& r = a.rep[0];
        ASSERT_EQ(g_flushes.size(), 1u);
        const uintptr_t at = reinterpret_cast<uintptr_t>(a.words());
        EXPECT_EQ(g_flushes[0].begin, at);
        EXPECT_EQ(g_flushes[0].end, at + 4 * r.codeWords);
        EXPECT_EQ(g_flushes[0].sum, Sum(a.words(), r.codeWords));
    }
}

// A function of the common prologue only, which hands back its start positions through
// the first source plane: (x start, y start, row counter, width).
void EmitStarts(MPPBuildContext* b, MDynCompileState* st, void*) {
    C* c = st->emit;
    MInitPara(b, st, 0x100, 0x200);
    const uint32_t slots[3] = {b->slots.xStartSlot, b->slots.yStartSlot, b->slots.rowSlot};
    for (int k = 0; k < 3; ++k) {
        MDynLSIOEx2(kLDR, 12, kSP, static_cast<int32_t>(slots[k]), c);
        MDynLSIOEx2(kSTR, 12, 0, 4 * k, c);
    }
    MDynLSIOEx2(kSTR, kLR, 0, 12, c);
    MDynEpilogue(b, c);
}

using Fn = void (*)(const __tag_rect*, const int32_t*, const int32_t*, uint8_t* const*, uint8_t* const*);

__attribute__((target("arm"), noinline)) void CallFromArm(Fn fn, const __tag_rect* r, uint8_t* const* d,
                                                           uint8_t* const* s) {
    const int32_t pitch[3] = {0, 0, 0};
    fn(r, pitch, pitch, d, s);
}

// The start positions of the prologue, one step before the first pixel, entered from
// Thumb code and from ARM code.
TEST(CodegenCompile, PrologueStartPositions) {
    struct {
        uint32_t filter;
        int32_t originX, cropX;
        uint32_t want;
    } cases[] = {{0, 0, 0, 0x40000u}, {1, 0, 0, 0x48000u}, {0, 1, 2, 0x40000u}, {1, 3, 0, 0xFFFE8000u}};
    for (const auto& k : cases) {
        MPPBuildContext b;
        std::memset(&b, 0, sizeof b);
        b.eng.src.planeCount = b.eng.dst.planeCount = 1;
        b.eng.stepX = 0x20000u;
        b.eng.stepY = 0x8000u;
        b.eng.originX = k.originX;
        b.eng.cropX = k.cropX;
        b.eng.originY = 1;
        b.eng.cropY = 5;
        b.filter = k.filter;
        b.slots.rowSlot = 0, b.slots.xStartSlot = 4, b.slots.yStartSlot = 8, b.slots.rectSlots = 12;
        b.frameSize = 28;
        MDynCompileState st;
        MDynInitState(&b, &st);
        ASSERT_EQ(MDynCompileTwoPass(&b, &st, EmitStarts, nullptr), MPP_OK);
        const Fn fn = reinterpret_cast<Fn>(reinterpret_cast<uintptr_t>(b.eng.convert));
        for (int from = 0; from < 2; ++from) {
            uint32_t out[4] = {};
            uint8_t* src[3] = {reinterpret_cast<uint8_t*>(out), nullptr, nullptr};
            uint8_t* dst[3] = {nullptr, nullptr, nullptr};
            const __tag_rect r{3, 4, 10, 6};
            const int32_t pitch[3] = {0, 0, 0};
            if (from == 0)
                fn(&r, pitch, pitch, dst, src);
            else
                CallFromArm(fn, &r, dst, src);
            EXPECT_EQ(out[0], k.want) << k.filter << " " << k.originX << " " << k.cropX;
            // y: (4 - 1) * 0x8000 - one step (or half a step and half a pixel) + 5 << 16.
            EXPECT_EQ(out[1], k.filter ? 0x5C000u : 0x60000u);
            EXPECT_EQ(out[2], 4u);
            EXPECT_EQ(out[3], 7u);
        }
        MCodeFree(b.eng.codeBlock);
    }
}

// A piece of odd or empty extent handed straight to a block converter writes nothing.
TEST(CodegenCompile, OddPiecesWriteNothing) {
    OddPiecesWriteNothing(MPPA32LoopCompilers(), false);
}

// The one-pixel loop handed an empty rectangle writes nothing, the block loop one of odd
// or empty extent.
TEST(CodegenCompile, GeneralLoopPiecesOffTheirGrid) {
    for (const uint32_t block : {1u, 2u}) {
        for (uint32_t dst : {0x37001777u, 0x50000811u}) {
            const uint32_t src = dst == 0x37001777u ? 0x50000811u : 0x16000777u;
            const MPPImageDesc d{dst, 8, 8, nullptr}, sd{src, 12, 10, nullptr};
            const MPPParams p = tz_cg::TwinParams(0, block);
            MPPHandle* h = nullptr;
            MPPBuildReport rep[3];
            ASSERT_EQ(MPPCreateWith(&d, &sd, &p, MPPA32LoopCompilers(), &h, rep), MPP_OK);
            ASSERT_EQ(rep[0].converter, block == 1 ? kConvAnyToAny : kConvAnyToAnyStretch);
            tz_cg::GuardedPicture s(src, 12, 10, 3, 1), out(dst, 8, 8, 4, 1), keep(dst, 8, 8, 4, 1);
            const Fn fn = reinterpret_cast<Fn>(reinterpret_cast<uintptr_t>(h->engine[0]->convert));
            const __tag_rect empty[] = {{0, 0, 0, 2}, {2, 2, 2, 4}, {3, 3, 5, 3}, {4, 4, 2, 6}, {5, 6, 6, 1}};
            const __tag_rect odd[] = {{0, 0, 3, 2}, {0, 0, 2, 3}, {0, 0, 1, 1}, {2, 2, 5, 5}};
            std::vector<__tag_rect> rects(std::begin(empty), std::end(empty));
            if (block == 2) rects.insert(rects.end(), std::begin(odd), std::end(odd));
            for (const __tag_rect& r : rects) {
                fn(&r, out.pitch, s.pitch, out.ptr, s.ptr);
                for (size_t q = 0; q < out.planes.size(); ++q)
                    EXPECT_TRUE(tz_test::SameBytes("piece off the grid", keep.planes[q]->base(),
                                                   keep.planes[q]->pitch(), out.planes[q]->base(),
                                                   out.planes[q]->pitch(), out.rowBytes[q], out.planes[q]->rows()))
                        << block << " {" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
            }
            MPPDestroy(h);
        }
    }
}

// Plain planes with exact pitches, for the cases the guarded pictures do not make.
struct Flat {
    std::vector<uint8_t> buf[3];
    uint8_t* ptr[3] = {};
    int32_t pitch[3] = {};
};

void Convert(const MPPLoopCompilers& comp, uint32_t dfmt, uint32_t sfmt, int32_t w, int32_t h, uint32_t o,
             uint32_t perf, uint8_t* const* dst, const int32_t* dp, uint8_t* const* src, const int32_t* sp) {
    Built a(dfmt, sfmt, w, h, o, perf, comp);
    ASSERT_EQ(a.result, MPP_OK);
    ASSERT_EQ(a.rep[0].converter, kConvAnyToAny2x2);
    ASSERT_EQ(MPProcessEngine(a.engine(), dst, nullptr, dp, src, sp, 2), MPP_OK);
}

// A source row that crosses 0x80000000 runs to its end (the loop ends compare unsigned).
TEST(CodegenCompile, SourceRowAcrossTheSignBit) {
    const size_t span = 0x20000;
    void* at = mmap(reinterpret_cast<void*>(0x7FFF0000u), span, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(at, reinterpret_cast<void*>(0x7FFF0000u)) << "errno " << errno;
    const int32_t w = 64, h = 4;
    uint8_t* y = reinterpret_cast<uint8_t*>(0x80000000u) - 40;  // rows 0 to 3 all cross
    tz_test::Rng rng(7);
    rng.Fill(y, 4 * w);
    std::vector<uint8_t> u(w / 2 * h / 2), v(w / 2 * h / 2);
    rng.Fill(u.data(), u.size());
    rng.Fill(v.data(), v.size());
    uint8_t* src[3] = {y, u.data(), v.data()};
    const int32_t sp[3] = {w, w / 2, w / 2};
    for (uint32_t perf : {0u, 4u}) {
        std::vector<uint8_t> want(4 * w * h, 1), got(4 * w * h, 1);
        uint8_t* dw[3] = {want.data(), nullptr, nullptr};
        uint8_t* dg[3] = {got.data(), nullptr, nullptr};
        const int32_t dp[3] = {4 * w, 0, 0};
        Convert(MPPReferenceLoopCompilers(), 0x37001777u, 0x50000811u, w, h, 0, perf, dw, dp, src, sp);
        Convert(MPPA32LoopCompilers(), 0x37001777u, 0x50000811u, w, h, 0, perf, dg, dp, src, sp);
        EXPECT_TRUE(tz_test::SameBytes("row across the sign bit", want.data(), 4 * w, got.data(), 4 * w, 4 * w, h))
            << "perf " << perf;
    }
    munmap(at, span);
}

// Doubled RGB565 into rows 2 modulo 4 apart from an address 2 modulo 4: only stores that
// such addresses allow (a block transfer there faults).
TEST(CodegenCompile, DoubledRgb565AtHalfwordPitch) {
    const int32_t sw = 16, sh = 8;
    for (uint32_t o : {0u, 1u, 2u, 7u}) {
        const bool tr = o & 1u;
        const int32_t dw = 2 * (tr ? sh : sw), dh = 2 * (tr ? sw : sh);
        const MPPImageDesc d{0x15000454u, dw, dh, nullptr}, s{0x50000811u, sw, sh, nullptr};
        const MPPParams p = tz_cg::TwinParams(o, 3);
        tz_cg::GuardedPicture src(0x50000811u, sw, sh, 5, 1);
        tz_test::GuardedPlane want(2 * dw, dh, 2 * dw + 2, 2, 9), got(2 * dw, dh, 2 * dw + 2, 2, 9);
        for (tz_test::GuardedPlane* out : {&want, &got}) {
            const bool ours = out == &got;
            MPPHandle* h = nullptr;
            MPPBuildReport rep[3];
            ASSERT_EQ(MPPCreateWith(&d, &s, &p, ours ? MPPA32LoopCompilers() : MPPReferenceLoopCompilers(), &h, rep),
                      MPP_OK);
            EXPECT_EQ(rep[0].converter, kConvAnyToAny2x2);
            if (ours) {
                EXPECT_GT(rep[0].codeWords, 0u);
            }
            uint8_t* dp[3] = {out->base(), nullptr, nullptr};
            const int32_t pitch[3] = {static_cast<int32_t>(out->pitch()), 0, 0};
            EXPECT_EQ(MPProcessEngine(h->engine[0], dp, nullptr, pitch, src.ptr, src.pitch, 4), MPP_OK);
            MPPDestroy(h);
        }
        EXPECT_EQ(reinterpret_cast<uintptr_t>(got.base()) & 3u, 2u);
        EXPECT_EQ(got.pitch() & 3, 2);
        EXPECT_TRUE(got.buffer().CanariesIntact()) << "o" << o;
        EXPECT_TRUE(tz_test::SameBytes("doubled o" + std::to_string(o), want.base(), want.pitch(), got.base(),
                                       got.pitch(), 2 * dw, dh));
    }
}

// A quarter turn into I420 50 wide: chroma rows of 25 bytes, 25 apart.
TEST(CodegenCompile, QuarterTurnWithOddChromaPitch) {
    const int32_t w = 50, h = 40;
    tz_test::Rng rng(11);
    std::vector<uint8_t> rgb(4 * h * w);  // the source is h wide, w high
    rng.Fill(rgb.data(), rgb.size());
    uint8_t* src[3] = {rgb.data(), nullptr, nullptr};
    const int32_t sp[3] = {4 * h, 0, 0};
    for (uint32_t o : {1u, 3u, 5u, 7u}) {
        Flat want, got;
        for (Flat* f : {&want, &got}) {
            f->buf[0].assign(w * h, 9);
            f->buf[1].assign(w / 2 * h / 2, 9);
            f->buf[2].assign(w / 2 * h / 2, 9);
            for (int p = 0; p < 3; ++p) f->ptr[p] = f->buf[p].data();
            f->pitch[0] = w;
            f->pitch[1] = f->pitch[2] = w / 2;
        }
        Convert(MPPReferenceLoopCompilers(), 0x50000811u, 0x37001777u, w, h, o, 0, want.ptr, want.pitch, src, sp);
        Convert(MPPA32LoopCompilers(), 0x50000811u, 0x37001777u, w, h, o, 0, got.ptr, got.pitch, src, sp);
        for (int p = 0; p < 3; ++p)
            EXPECT_TRUE(tz_test::SameBytes("quarter turn o" + std::to_string(o) + " plane " + std::to_string(p),
                                           want.ptr[p], want.pitch[p], got.ptr[p], got.pitch[p], want.pitch[p],
                                           p ? h / 2 : h));
    }
}

#endif

}  // namespace
