// The 2 x 2 block bodies run one block at a time under the 32-bit ARM target, equal to
// the same one-block picture through the reference portable loops, on planes at odd
// addresses with guard pages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "colorconv/loops/loop_program.h"
#include "colorconv/pp_report.h"
#include "tests/colorconv/codegen_emit.h"
#include "tests/support/guard.h"
#include "tests/support/support.h"

namespace {

using C = MDynEmitContext;
using tz_cg::Addr;
using tz_cg::CodeRun;

struct Geometry {
    // w is a row's length in bytes, so a row of two RGB565 pixels has w 4.
    int w, h;  // samples of a plane
};

// The planes of a w x h picture of a format: bytes per row and rows.
std::vector<Geometry> PlanesOf(uint32_t fmt, int w = 2, int h = 2) {
    // The halves are not rounded up, so w and h must be even wherever chroma is subsampled; the
    // tests here use 2, 4 and 8. Bits 0x3000 don't change the planes.
    switch (fmt & ~0x3000u) {
    case 0x50000811u: return {{w, h}, {w / 2, h / 2}, {w / 2, h / 2}};
    case 0x50000810u: return {{w, h}, {w / 2, h}, {w / 2, h}};
    case 0x50000800u: return {{w, h}, {w, h}, {w, h}};
    case 0x70000002u: return {{w, h}, {w, h / 2}};
    case 0x64000000u: return {{w, h}};
    case 0x15000454u: return {{2 * w, h}};
    case 0x16000777u: return {{3 * w, h}};
    default: return {{4 * w, h}};
    }
}

// Guarded planes of a 2 x 2 picture at odd addresses and odd pitches.
struct Planes {
    // One entry per plane in memory, so the interleaved format has two here although it fills
    // three entries of ptr.
    std::vector<std::unique_ptr<tz_test::GuardedPlane>> p;
    uint8_t* ptr[3] = {};
    int32_t pitch[3] = {};
    Planes(uint32_t fmt, unsigned align, uint64_t seed, int w = 2, int h = 2) {
        const std::vector<Geometry> g = PlanesOf(fmt, w, h);
        for (size_t i = 0; i < g.size(); ++i) {
            // The slack grows with the plane number, so a 2 x 2 picture of 0x50000811 gets pitches
            // 5, 6 and 8. Unequal pitches make a body that reads the wrong pitch slot go astray.
            const ptrdiff_t pitch = g[i].w + 3 + 2 * static_cast<ptrdiff_t>(i);
            // Stepping the alignment by 2 keeps an odd one odd for all planes.
            p.emplace_back(new tz_test::GuardedPlane(g[i].w, g[i].h, pitch, align + 2 * static_cast<unsigned>(i), seed + i));
            ptr[i] = p[i]->base();
            // The local pitch hides the member, hence this->.
            this->pitch[i] = static_cast<int32_t>(p[i]->pitch());
        }
        if ((fmt & ~0x3000u) == 0x70000002u) {  // V first, then U, interleaved
            // ptr[1] stays U and ptr[2] V as in planar formats, so the register setup in the tests
            // needs no case for this layout. Formats with fewer planes leave the other pointers
            // null.
            ptr[2] = ptr[1];
            ptr[1] = ptr[1] + 1;
            pitch[2] = pitch[1];
        }
    }
};

// A reference engine for a 2 x 2 picture: its converter output and its build context.
struct Reference {
    // Owned here and released by the destructor, so the early continue and the ASSERT returns in
    // the tests don't leak it. Program() reads through it, so it must outlive the use of the
    // context's tables.
    MPPHandle* h = nullptr;
    MPPBuildReport rep[3];
    ~Reference() {
        if (h) MPPDestroy(h);
    }
    // A dw x dh destination from a source of the same size, or of 2 x 2 when scale is 2.
    bool Build(uint32_t dfmt, uint32_t sfmt, uint32_t orientation, int scale = 1, int dw = 2, uint32_t perf = 0) {
        const int dh = 2 * scale;
        // Scale 2 ignores the dw argument: the picture is then 4 x 4 from a 2 x 2 source.
        if (scale == 2) dw = 4;
        const MPPImageDesc d{dfmt, dw, dh, nullptr}, s{sfmt, scale == 2 ? 2 : dw, scale == 2 ? 2 : dh, nullptr};
        MPPParams p;
        std::memset(&p, 0, sizeof p);
        p.resizeMethod = 1, p.orientation = orientation, p.blockMode = 3, p.alpha = 0x5A, p.perfMode = perf;
        // False means either that no handle could be made or that the first engine got another
        // converter. Most callers skip such a combination, which is why they count the comparisons
        // and check the count at the end.
        return MPPCreateWith(&d, &s, &p, MPPReferenceLoopCompilers(), &h, rep) == MPP_OK &&
               rep[0].converter == kConvAnyToAny2x2;
    }
    const tz_cc::LoopProgram& Program() const { return tz_cc::ProgramOf(h->engine[0]); }
};

std::string Name(uint32_t d, uint32_t s, uint32_t o, unsigned align) {
    // The longest text is 62 characters with 8-digit formats and 10-digit numbers, so it fits.
    char buf[96];
    std::snprintf(buf, sizeof buf, "%08x from %08x orientation %u align %u", d, s, o, align);
    return buf;
}

// The table a YUV-to-RGB loop carries, from the reference build's table and clamps.
std::vector<uint8_t> InlineTable(const tz_cc::LoopProgram& pg, bool sixteen) {
    // The clamps come first and the words after them, the order that the word indices BodyRun
    // takes from MDynInlineTableLayout have to match. For 16-bit output that is 512 + 1024 clamp
    // bytes, so the words begin at byte 1536; otherwise they begin at byte 4096.
    std::vector<uint8_t> t;
    if (sixteen) {
        t.assign(pg.clamp.clamp5, pg.clamp.clamp5 + 512);
        t.insert(t.end(), pg.clamp.clamp6, pg.clamp.clamp6 + 1024);
    } else {
        t.assign(pg.clamp.clamp8, pg.clamp.clamp8 + 4096);
    }
    // tableYIndex counts 4-byte words, while the copy counts bytes. The 768 words are taken as one
    // run, which makes 4608 bytes in all for 16-bit output and 7168 otherwise.
    const uint8_t* words = pg.ctx.table + 4 * pg.ctx.tableYIndex;
    t.insert(t.end(), words, words + 768 * 4);
    return t;
}

// Pitch slots of the harness frame: source planes at 0, 4, 8, destination planes at 12..20.
void SetSlots(MPPBuildContext* b) {
    // Slot values are byte offsets in the frame, while the tests fill a slots array of words:
    // offset 12 is slots[3]. Each test must therefore put source pitches in entries 0 to 2 and
    // destination pitches in 3 to 5.
    for (int p = 0; p < 3; ++p) {
        b->slots.srcPitchSlots[p] = 4 * p;
        b->slots.dstPitchSlots[p] = 12 + 4 * p;
    }
}

void CheckSame(const std::string& what, const Planes& want, const Planes& got, uint32_t fmt, int w = 2, int h = 2) {
    const std::vector<Geometry> g = PlanesOf(fmt, w, h);
    // EXPECT rather than ASSERT, so a mismatch in one plane doesn't hide the others. It goes
    // through p and not ptr, so interleaved chroma is compared once as whole rows. Bytes past a
    // row's width aren't compared; writes outside the plane are left to the canaries.
    for (size_t i = 0; i < g.size(); ++i) {
        EXPECT_TRUE(got.p[i]->buffer().CanariesIntact()) << what << " plane " << i;
        EXPECT_TRUE(tz_test::SameBytes(what + " plane " + std::to_string(i), want.p[i]->base(), want.p[i]->pitch(),
                                       got.p[i]->base(), got.p[i]->pitch(), g[i].w, g[i].h));
    }
}

// A block body in the harness with its compile state: the pixel order and chroma choice,
// and for YUV to RGB the inline table's word indices.
using Body = int32_t (*)(const MPPBuildContext*, MDynCompileState*);
// The default of six slot words matches the pitch slots of SetSlots. A body that needs more frame
// space must be given a larger slotWords and an equally long slots array at the call.
std::unique_ptr<CodeRun> BodyRun(const MPPBuildContext& b, Body body, uint32_t doubleUp = 0, int32_t* result = nullptr,
                                 uint32_t slotWords = 6) {
    MDynCompileState st;
    std::memset(&st, 0, sizeof st);
    // The indices come from the inline layout, not from the context, because the code is handed
    // the table built by InlineTable and not the reference engine's own one.
    const MDynInlineTable layout = MDynInlineTableLayout(b.eng.dst.bits == 16);
    st.tableYIndex = layout.yIndex, st.tableCbIndex = layout.cbIndex, st.tableCrIndex = layout.crIndex;
    st.dstBits = b.eng.dst.bits;
    st.doubleUp = doubleUp;
    MDySetBlockOrder(&b, &st);
    // The emitter exists only inside the harness, so the state gets its pointer in the callback,
    // just before the body is emitted. The body's return value goes out through result for callers
    // that care whether it was generated.
    const std::vector<uint32_t> code = tz_cg::HarnessWords(
        [&](C* c) {
            st.emit = c;
            const int32_t r = body(&b, &st);
            if (result) *result = r;
        },
        slotWords, &st);
    return std::unique_ptr<CodeRun>(new CodeRun(code));
}

TEST(CodegenBlocks, YuvToRgbBlocks) {
    const uint32_t sources[] = {0x50000811u, 0x50000810u, 0x50000800u, 0x64000000u, 0x50001811u};
    const uint32_t dests[] = {0x37001777u, 0x17000777u, 0x15000454u, 0x16000777u};
    int compared = 0;
    for (uint32_t s : sources) {
        for (uint32_t d : dests) {
            // Bit 1 transposes, bit 2 mirrors left to right and bit 4 turns the picture upside
            // down.
            for (uint32_t o : {0u, 1u, 2u, 3u, 4u, 6u}) {
                for (unsigned align = 1; align < 4; align += 2) {
                    const std::string what = Name(d, s, o, align);
                    Reference ref;
                    if (!ref.Build(d, s, o)) continue;
                    // Both destinations get the same alignment and seed, so they differ only in
                    // who writes them: the reference engine W, the generated block G.
                    Planes src(s, align, 17 + o), W(d, align, 3), G(d, align, 3);
                    const bool bottomUp = (o & 4) != 0;
                    ASSERT_EQ(MPProcessEngine(ref.h->engine[0], W.ptr, nullptr, W.pitch, src.ptr, src.pitch, 1), MPP_OK) << what;

                    // A copy, so that changing the slots leaves the reference engine's own context
                    // as it was.
                    MPPBuildContext b = ref.Program().ctx;
                    SetSlots(&b);
                    const bool sixteen = b.eng.dst.bits == 16;
                    const std::vector<uint8_t> table = InlineTable(ref.Program(), sixteen);
                    const std::unique_ptr<CodeRun> runp = BodyRun(b, MDy2x2Part3);
                    const CodeRun& run = *runp;
                    ASSERT_TRUE(run.ok()) << what;
                    // Register contract of this body: r0 and r5 hold the two luma rows, r1 and r2
                    // the U and V pointers, r4 the table, r3 the destination and entry 13 the
                    // destination pitch. The mirrored case needs no other start address, as the
                    // block is as wide as the picture.
                    uint32_t regs[14] = {};
                    regs[0] = Addr(src.ptr[0]);
                    regs[5] = Addr(src.ptr[0] + src.pitch[0]);
                    regs[1] = Addr(src.ptr[1]);
                    regs[2] = Addr(src.ptr[2]);
                    regs[4] = Addr(table.data());
                    // Mirrored top to bottom, the block's first row is the picture's last and the
                    // pitch is negative.
                    uint8_t* dst0 = bottomUp ? G.ptr[0] + G.pitch[0] : G.ptr[0];
                    const int32_t pitch = bottomUp ? -G.pitch[0] : G.pitch[0];
                    regs[3] = Addr(dst0);
                    regs[13] = static_cast<uint32_t>(pitch);
                    uint32_t slots[6] = {static_cast<uint32_t>(src.pitch[0]), static_cast<uint32_t>(src.pitch[1]),
                                         static_cast<uint32_t>(src.pitch[2]), static_cast<uint32_t>(pitch), 0, 0};
                    run(regs, slots);
                    CheckSame(what, W, G, d);
                    // Transposed, the next block along the source row lies two rows further in the
                    // destination; otherwise it lies two pixels further. The cast to unsigned lets
                    // a negative step wrap correctly in the 32-bit address.
                    const int32_t step = b.eng.transpose ? 2 * pitch : 2 * b.eng.dst.sampleBytes[0];
                    EXPECT_EQ(regs[3], Addr(dst0) + static_cast<uint32_t>(step)) << what;
                    ++compared;
                }
            }
        }
    }
    // At most 5 x 4 x 6 x 2 = 240 combinations; the floor fails the test if too many are skipped
    // for it to mean much.
    EXPECT_GT(compared, 100);
}

// An exact enlargement by 2 to RGB565: each source pixel a 2 x 2 square, written by word
// stores at any alignment.
// Dithered RGB565 along a band of four blocks: the carries in LR, r1 and r2 pass from
// block to block as the portable loop passes them along its rows, the U and V pointers
// walk in their frame slots.
TEST(CodegenBlocks, DitheredRgb565Band) {
    const uint32_t sources[] = {0x50000811u, 0x50000810u, 0x50000800u, 0x64000000u, 0x50001811u};
    const uint32_t d = 0x15000454u;
    int compared = 0;
    for (uint32_t s : sources) {
        for (uint32_t o : {0u, 1u, 2u, 3u, 4u, 6u, 7u}) {
            for (unsigned align = 1; align < 4; align += 2) {
                const std::string what = Name(d, s, o, align) + " dithered";
                const bool tr = (o & 1) != 0, mirror = (o & 2) != 0, flip = (o & 4) != 0;
                // The source is 8 x 2, four blocks in a row; transposed, those blocks run down a
                // destination 2 wide and 8 high.
                const int dw = tr ? 2 : 8, dh = tr ? 8 : 2;
                const MPPImageDesc dd{d, dw, dh, nullptr}, sd{s, 8, 2, nullptr};
                MPPParams prm;
                std::memset(&prm, 0, sizeof prm);
                prm.resizeMethod = 1, prm.orientation = o, prm.blockMode = 3, prm.dither = 1;
                Reference ref;
                MPPBuildReport rep[3];
                // The handle goes straight into ref, whose destructor frees it; Build has neither
                // this picture size nor dithering.
                if (MPPCreateWith(&dd, &sd, &prm, MPPReferenceLoopCompilers(), &ref.h, rep) != MPP_OK ||
                    rep[0].converter != kConvAnyToAny2x2)
                    continue;
                Planes src(s, align, 61 + o, 8, 2), W(d, align, 3, dw, dh), G(d, align, 3, dw, dh);
                ASSERT_EQ(MPProcessEngine(ref.h->engine[0], W.ptr, nullptr, W.pitch, src.ptr, src.pitch, 1), MPP_OK) << what;
                MPPBuildContext b = ref.Program().ctx;
                ASSERT_EQ(b.eng.dither, 1u) << what;
                SetSlots(&b);
                // Offsets 24 and 28 are slots[6] and slots[7], which hold the U and V pointers,
                // since r1 and r2 are taken by the carries. That is why the frame below has eight
                // words.
                b.slots.ditherSlots[0] = 24, b.slots.ditherSlots[1] = 28;
                const std::vector<uint8_t> table = InlineTable(ref.Program(), true);
                const std::unique_ptr<CodeRun> runp = BodyRun(b, MDy2x2Part3, 0, nullptr, 8);
                ASSERT_TRUE(runp->ok()) << what;
                // The block's first byte in memory: loop pixel (0, 0), one sample back when
                // the rows run backwards; rows go up the picture when flipped.
                const int32_t pitch = flip ? -G.pitch[0] : G.pitch[0];
                // For 8 mirrored pixels the offset is 2 * 7 - 2 = 12, the byte of pixel 6, so the
                // first block covers pixels 6 and 7. For a transposed picture 2 wide it is 0.
                uint8_t* first = G.ptr[0] + (mirror ? 2 * (dw - 1) - 2 : 0) + (flip ? (dh - 1) * G.pitch[0] : 0);
                uint32_t regs[14] = {};
                regs[0] = Addr(src.ptr[0]);
                regs[5] = Addr(src.ptr[0] + src.pitch[0]);
                regs[4] = Addr(table.data());
                regs[3] = Addr(first);
                // Entry 13 carries the first channel's error here, so unlike in the undithered
                // test the destination pitch is passed only in slots[3]. The start values depend
                // on each channel's size in bits.
                regs[13] = tz_cc::CarryStart(b.dstChannels.size[0]);
                regs[1] = tz_cc::CarryStart(b.dstChannels.size[1]);
                regs[2] = tz_cc::CarryStart(b.dstChannels.size[2]);
                uint32_t slots[8] = {static_cast<uint32_t>(src.pitch[0]), static_cast<uint32_t>(src.pitch[1]),
                                     static_cast<uint32_t>(src.pitch[2]), static_cast<uint32_t>(pitch), 0, 0,
                                     Addr(src.ptr[1]), Addr(src.ptr[2])};
                // regs and slots are not reset between calls: the destination pointer, the carries
                // and the chroma pointers left by one block are the input of the next. Resetting
                // them would break the match with the reference, which runs the whole row.
                for (int block = 0; block < 4; ++block) (*runp)(regs, slots);
                CheckSame(what, W, G, d, dw, dh);
                const int32_t step = b.eng.transpose ? 2 * pitch : 2 * b.eng.dst.sampleBytes[0];
                EXPECT_EQ(regs[3], Addr(first) + static_cast<uint32_t>(4 * step)) << what;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 40);
}

// One 2 x 2 source block fills the whole 4 x 4 destination. All four alignments are tried here,
// not just the odd ones, as the word stores may meet any of them.
TEST(CodegenBlocks, DoubledRgb565Blocks) {
    int compared = 0;
    for (uint32_t s : {0x50000811u, 0x50000800u}) {
        for (uint32_t o : {0u, 2u, 4u}) {
            for (unsigned align = 0; align < 4; ++align) {
                const std::string what = Name(0x15000454u, s, o, align) + " doubled";
                Reference ref;
                if (!ref.Build(0x15000454u, s, o, 2)) continue;
                Planes src(s, align, 41 + o), W(0x15000454u, align, 3, 4, 4), G(0x15000454u, align, 3, 4, 4);
                ASSERT_EQ(MPProcessEngine(ref.h->engine[0], W.ptr, nullptr, W.pitch, src.ptr, src.pitch, 1), MPP_OK)
                    << what;
                MPPBuildContext b = ref.Program().ctx;
                // doubleUp is set by hand below, so this makes sure that the reference engine also
                // treats the picture as an enlargement by 2.
                ASSERT_TRUE(b.halfStep) << what;
                SetSlots(&b);
                const std::vector<uint8_t> table = InlineTable(ref.Program(), true);
                const std::unique_ptr<CodeRun> runp = BodyRun(b, MDy2x2Part3, 1);
                const CodeRun& run = *runp;
                ASSERT_TRUE(run.ok());
                const bool bottomUp = (o & 4) != 0;
                // Upside down, the block starts at the last of the four destination rows, three
                // pitches on, and works upwards.
                uint8_t* dst0 = bottomUp ? G.ptr[0] + 3 * G.pitch[0] : G.ptr[0];
                const int32_t pitch = bottomUp ? -G.pitch[0] : G.pitch[0];
                uint32_t regs[14] = {};
                regs[0] = Addr(src.ptr[0]);
                regs[5] = Addr(src.ptr[0] + src.pitch[0]);
                regs[1] = Addr(src.ptr[1]);
                regs[2] = Addr(src.ptr[2]);
                regs[4] = Addr(table.data());
                regs[3] = Addr(dst0);
                regs[13] = static_cast<uint32_t>(pitch);
                uint32_t slots[6] = {static_cast<uint32_t>(src.pitch[0]), static_cast<uint32_t>(src.pitch[1]),
                                     static_cast<uint32_t>(src.pitch[2]), static_cast<uint32_t>(pitch), 0, 0};
                run(regs, slots);
                CheckSame(what, W, G, 0x15000454u, 4, 4);
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 10);
}

// Blue at the top-left, white elsewhere, to BT.601 studio I420: chroma from the blue pixel
// alone.
TEST(CodegenBlocks, ChromaFromTheTopLeftPixel) {
    Reference ref;
    ASSERT_TRUE(ref.Build(0x50000811u, 0x16000777u, 0));
    MPPBuildContext b = ref.Program().ctx;
    SetSlots(&b);
    const std::unique_ptr<CodeRun> runp = BodyRun(b, MDy2x2Part2);
    const CodeRun& run = *runp;
    ASSERT_TRUE(run.ok());
    // Blue is the first byte of a pixel in this format, so 255, 0, 0 is blue. The rows are
    // separate arrays: the body must reach the second one through r1 and not by a source pitch,
    // which is 0 in the slots.
    const uint8_t row0[6] = {255, 0, 0, 255, 255, 255}, row1[6] = {255, 255, 255, 255, 255, 255};
    // The rows of y are 3 bytes apart for 2 pixels, in line with the pitch given in r2 and
    // slots[3].
    uint8_t y[2][3] = {}, u = 0, v = 0;
    uint32_t regs[14] = {};
    regs[0] = Addr(row0), regs[1] = Addr(row1);
    regs[2] = 3, regs[3] = Addr(y), regs[4] = Addr(&u), regs[5] = Addr(&v);
    uint32_t slots[6] = {0, 0, 0, 3, 1, 1};
    run(regs, slots);
    // Averaging all four pixels, with white at about 128, would instead give about 156 for u and
    // 124 for v, so these values tell the two methods apart.
    EXPECT_EQ(u, 239);
    EXPECT_EQ(v, 110);
    EXPECT_EQ(y[0][0], 40);
    EXPECT_EQ(y[0][1], 234);
    EXPECT_EQ(y[1][0], 234);
    EXPECT_EQ(y[1][1], 234);
}

// The multiply-accumulate body: 4 x 2 pixels (two blocks side by side) per call.
TEST(CodegenBlocks, RgbToYuvDspBlocks) {
    const uint32_t sources[] = {0x16000777u, 0x37001777u, 0x17000777u, 0x15000454u};
    const uint32_t dests[] = {0x50000811u, 0x50002811u, 0x50000810u, 0x50000800u, 0x70000002u, 0x64000000u};
    int compared = 0;
    for (uint32_t s : sources) {
        for (uint32_t d : dests) {
            // No transposed orientations here, so the destination always advances along its row.
            for (uint32_t o : {0u, 2u, 4u, 6u}) {
                for (unsigned align = 1; align < 4; align += 2) {
                    const std::string what = Name(d, s, o, align) + " dsp";
                    Reference ref;
                    // Width 4 makes the picture exactly one call of this body, and the last
                    // argument is the perfMode that the perfLevel check below relies on.
                    if (!ref.Build(d, s, o, 1, 4, 3)) continue;
                    Planes src(s, align, 53 + o, 4, 2), W(d, align, 5, 4, 2), G(d, align, 5, 4, 2);
                    ASSERT_EQ(MPProcessEngine(ref.h->engine[0], W.ptr, nullptr, W.pitch, src.ptr, src.pitch, 1), MPP_OK)
                        << what;
                    MPPBuildContext b = ref.Program().ctx;
                    ASSERT_TRUE(b.perfLevel & 2u) << what;
                    SetSlots(&b);
                    // A start value that is neither 0 nor the -1 of a refusal, so a callback that
                    // never ran can't pass for success.
                    int32_t result = 99;
                    const std::unique_ptr<CodeRun> runp = BodyRun(b, MDy2x2Part1, 0, &result);
                    const CodeRun& run = *runp;
                    ASSERT_EQ(result, 0) << what;
                    ASSERT_TRUE(run.ok());
                    // Mirrored top to bottom, each plane's first row in use is its last.
                    const bool up = (o & 4) != 0;
                    uint32_t regs[14] = {};
                    int32_t pitch[3];
                    uint8_t* start[3];
                    for (int p = 0; p < 3; ++p) {
                        const std::vector<Geometry> g = PlanesOf(d, 4, 2);
                        // Interleaved chroma has three pointers but two geometries, so the third
                        // takes the row count of plane 1. In a 4 x 2 picture of 0x50000811 turned
                        // upside down, luma starts at row 1, while chroma has a single row and
                        // starts at row 0, with negated pitches for both.
                        const int rows = g.size() > static_cast<size_t>(p) ? g[p].h : (g.size() > 1 ? g[1].h : 1);
                        pitch[p] = up ? -G.pitch[p] : G.pitch[p];
                        // A missing plane keeps its null pointer instead of getting an offset
                        // added to it.
                        start[p] = G.ptr[p] ? G.ptr[p] + (up ? (rows - 1) * G.pitch[p] : 0) : nullptr;
                    }
                    regs[0] = Addr(src.ptr[0]);
                    regs[1] = Addr(src.ptr[0] + src.pitch[0]);
                    regs[2] = static_cast<uint32_t>(pitch[0]);
                    regs[3] = Addr(start[0]);
                    regs[4] = Addr(start[1]);
                    regs[5] = Addr(start[2]);
                    uint32_t slots[6] = {0, 0, 0, static_cast<uint32_t>(pitch[0]), static_cast<uint32_t>(pitch[1]),
                                         static_cast<uint32_t>(pitch[2])};
                    run(regs, slots);
                    CheckSame(what, W, G, d, 4, 2);
                    // One call covers two blocks, so the pointer moves by four pixels, not two.
                    EXPECT_EQ(regs[3], Addr(start[0]) + static_cast<uint32_t>(4 * b.eng.dst.sampleBytes[0])) << what;
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 50);

    // Chroma subsampled by 4 along the row: no body.
    Reference ref;
    ASSERT_TRUE(ref.Build(0x50000811u, 0x16000777u, 0, 1, 4, 3));
    MPPBuildContext b = ref.Program().ctx;
    // Only the copied layout is changed, so the body sees a subsampling that the engine was not
    // built with.
    b.dstLayout.hSub[1] = b.dstLayout.hSub[2] = 4;
    MDynCompileState st;
    std::memset(&st, 0, sizeof st);
    MDynEmitContext ctx;
    // The return value alone is checked, so the emitter gets no buffer.
    MDynEmitBegin(&ctx, nullptr, 0);
    st.emit = &ctx;
    EXPECT_EQ(MDy2x2Part1(&b, &st), -1);
}

// Register contract of this body: r0 and r1 hold the two source rows, r2 the first destination
// pitch, and r3 to r5 the Y, U and V pointers. The destination pitches are also read from slots 3
// to 5.
TEST(CodegenBlocks, RgbToYuvBlocks) {
    const uint32_t sources[] = {0x16000777u, 0x37001777u, 0x17000777u, 0x15000454u};
    const uint32_t dests[] = {0x50000811u, 0x50001811u, 0x50000810u, 0x50000800u, 0x70000002u, 0x64000000u,
                              0x50002811u, 0x50003811u};
    int compared = 0;
    for (uint32_t s : sources) {
        for (uint32_t d : dests) {
            // Without the upside-down bit the pitches stay positive and the block starts at the
            // plane's base, even transposed or mirrored, as it covers the whole picture.
            for (uint32_t o : {0u, 1u, 2u, 3u}) {
                for (unsigned align = 1; align < 4; align += 2) {
                    const std::string what = Name(d, s, o, align);
                    Reference ref;
                    if (!ref.Build(d, s, o)) continue;
                    Planes src(s, align, 29 + o), want(d, align, 5), got(d, align, 5);
                    ASSERT_EQ(MPProcessEngine(ref.h->engine[0], want.ptr, nullptr, want.pitch, src.ptr, src.pitch, 1), MPP_OK) << what;
                    MPPBuildContext b = ref.Program().ctx;
                    SetSlots(&b);
                    const std::unique_ptr<CodeRun> runp = BodyRun(b, MDy2x2Part2);
                    const CodeRun& run = *runp;
                    ASSERT_TRUE(run.ok()) << what;
                    uint32_t regs[14] = {};
                    regs[0] = Addr(src.ptr[0]);
                    regs[1] = Addr(src.ptr[0] + src.pitch[0]);
                    regs[2] = static_cast<uint32_t>(got.pitch[0]);
                    regs[3] = Addr(got.ptr[0]);
                    regs[4] = Addr(got.ptr[1]);
                    regs[5] = Addr(got.ptr[2]);
                    uint32_t slots[6] = {0, 0, 0, static_cast<uint32_t>(got.pitch[0]), static_cast<uint32_t>(got.pitch[1]),
                                         static_cast<uint32_t>(got.pitch[2])};
                    run(regs, slots);
                    CheckSame(what, want, got, d);
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 100);
}

}  // namespace

namespace {

// The prologue step of the block loops, on a hand-made build: the frame holds the band
// {x0, y0, width, height} at 0, the start positions at 16 and 20, source pitches at 24..32,
// source plane slots at 36..44 and destination plane slots at 48..56.
struct SetupRun {
    // The constructor clears b and st as raw bytes, and the tests then set just the fields their
    // case needs. Use a new SetupRun for each case, as Run leaves its results in regs and slots.
    MPPBuildContext b;
    MDynCompileState st;
    uint32_t regs[14] = {};
    uint32_t slots[15] = {};

    SetupRun() {
        std::memset(&b, 0, sizeof b);
        std::memset(&st, 0, sizeof st);
        // These are byte offsets into slots, so rect is slots[0] to [3], the start positions [4]
        // and [5], and source plane 0, at 36, is [9]. The last slot, at 56, ends the 15 words
        // given to the harness.
        b.slots.rectSlots = 0, b.slots.xStartSlot = 16, b.slots.yStartSlot = 20;
        for (int p = 0; p < 3; ++p) {
            b.slots.srcPitchSlots[p] = 24 + 4 * p;
            b.slots.srcPlaneSlots[p] = 36 + 4 * p;
            b.slots.dstPlaneSlots[p] = 48 + 4 * p;
        }
        for (int p = 0; p < 3; ++p) {
            // The cleared factors would be 0; 1 means no subsampling, and a case with chroma
            // planes sets its own.
            b.srcLayout.hSub[p] = b.srcLayout.vSub[p] = b.dstLayout.hSub[p] = b.dstLayout.vSub[p] = 1;
        }
    }
    void Run(uint32_t n) {
        CodeRun run(tz_cg::HarnessWords(
            [&](C* c) {
                st.emit = c;
                MDySampleSetup2x2(n, &st, &b);
            },
            15));
        // ASSERT leaves only this method, so after a failure the caller's checks still run, on
        // registers that the code never touched.
        ASSERT_TRUE(run.ok());
        run(regs, slots);
    }
};

TEST(CodegenBlocks, SampleSetup) {
    // RGB24 at unit step: the band's first source column x becomes the offset 3x, and the
    // positions are cleared. The origin is the one in source orientation.
    {
        SetupRun s;
        // Steps are 16.16 fixed point, so 0x10000 advances one source pixel per destination pixel.
        s.b.eng.stepX = s.b.eng.stepY = 0x10000;
        // The two origins differ in both directions, so taking the destination's one would give
        // another address.
        s.b.eng.originX = 2, s.b.eng.originY = 1, s.b.eng.dstOriginX = 7, s.b.eng.dstOriginY = 9;
        s.b.eng.cropX = 5, s.b.eng.cropY = 3;
        s.b.eng.src.sampleBytes[0] = 3;
        s.st.srcPlanes = s.st.dstPlanes = 1;
        const uint32_t rect[4] = {6, 4, 8, 8};
        std::memcpy(s.slots, rect, sizeof rect);
        s.slots[6] = 1000;      // source pitch
        s.slots[12] = 0x5000;   // destination plane
        // Non-zero beforehand, so that the zeros expected afterwards show that the code wrote
        // them.
        s.slots[4] = s.slots[5] = 77;
        s.regs[0] = 0x100000;
        s.Run(2);
        EXPECT_EQ(s.slots[4], 0u);
        EXPECT_EQ(s.slots[5], 0u);
        // Column 6 - 2 + 5 = 9 makes 27 bytes and row 4 - 1 + 3 = 6 makes 6000, so the pointer
        // moves by 6027.
        const uint32_t want = 0x100000 + 3 * (6 - 2 + 5) + 1000 * (4 - 1 + 3);
        EXPECT_EQ(s.regs[0], want);
        EXPECT_EQ(s.slots[9], want);  // saved source plane
        // The single destination pointer was given only in its slot, so finding it in r3 shows
        // that the code loaded it.
        EXPECT_EQ(s.regs[3], 0x5000u);
    }
    // Step 1.5: the running positions stay and the pointers do not move.
    {
        SetupRun s;
        s.b.eng.stepX = s.b.eng.stepY = 0x18000;
        s.b.eng.originX = 2, s.b.eng.originY = 1, s.b.eng.cropX = 5, s.b.eng.cropY = 3;
        s.b.eng.src.sampleBytes[0] = 3;
        s.st.srcPlanes = s.st.dstPlanes = 1;
        const uint32_t rect[4] = {6, 4, 8, 8};
        std::memcpy(s.slots, rect, sizeof rect);
        s.regs[0] = 0x100000;
        s.Run(2);
        // x is 4 * 1.5 + 5 = 11.0, or 0xB0000, and y is 3 * 1.5 + 3 = 7.5, or 0x78000. The
        // fraction must survive, which is why this case can't be folded into the pointers.
        EXPECT_EQ(s.slots[4], (6u - 2) * 0x18000 + (5u << 16));
        EXPECT_EQ(s.slots[5], (4u - 1) * 0x18000 + (3u << 16));
        EXPECT_EQ(s.regs[0], 0x100000u);
    }
    // I420 source at unit step: chroma planes by half the luma offsets; a mirrored
    // three-plane destination moves back to the block's first column and is saved.
    {
        SetupRun s;
        s.b.eng.stepX = s.b.eng.stepY = 0x10000;
        s.b.eng.cropX = 3, s.b.eng.cropY = 5;
        for (int p = 0; p < 3; ++p) s.b.eng.src.sampleBytes[p] = 1;
        s.b.srcLayout.hSub[1] = s.b.srcLayout.hSub[2] = s.b.srcLayout.vSub[1] = s.b.srcLayout.vSub[2] = 2;
        s.b.dstLayout.hSub[1] = s.b.dstLayout.hSub[2] = 2;
        s.b.eng.mirrorLR = 1;
        s.b.eng.dst.sampleBytes[0] = -1, s.b.eng.dst.sampleBytes[1] = s.b.eng.dst.sampleBytes[2] = -1;
        s.st.srcPlanes = s.st.dstPlanes = 3;
        const uint32_t rect[4] = {4, 2, 8, 8};
        std::memcpy(s.slots, rect, sizeof rect);
        // The U and V pitches differ so that swapping them would show.
        s.slots[6] = 640, s.slots[7] = 320, s.slots[8] = 330;
        s.regs[0] = 0x100000, s.regs[1] = 0x200000, s.regs[2] = 0x300000;
        s.regs[3] = 0x4003, s.regs[4] = 0x5003, s.regs[5] = 0x6003;
        s.Run(4);
        // Both come to 7, and chroma halves them downwards to 3: U moves by 3 + 320 * 3 = 963
        // bytes and V by 3 + 330 * 3 = 993.
        const uint32_t x = 4 + 3, y = 2 + 5;
        EXPECT_EQ(s.regs[0], 0x100000 + x + 640 * y);
        EXPECT_EQ(s.regs[1], 0x200000 + x / 2 + 320 * (y / 2));
        EXPECT_EQ(s.regs[2], 0x300000 + x / 2 + 330 * (y / 2));
        // Here the destination pointers arrive in r3 to r5 and the slots start at zero, so these
        // values show that the moved pointers were stored.
        EXPECT_EQ(s.slots[12], 0x4000u);
        EXPECT_EQ(s.slots[13], 0x5002u);  // 3 samples back, halved for the subsampled chroma
        EXPECT_EQ(s.slots[14], 0x6002u);
        EXPECT_EQ(s.regs[3], 0x4000u);
        EXPECT_EQ(s.slots[10], s.regs[1]);
    }
}

}  // namespace
