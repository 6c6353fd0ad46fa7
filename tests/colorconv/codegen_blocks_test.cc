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
    int w, h;  // samples of a plane
};

// The planes of a 2 x 2 picture of a format: bytes per row and rows.
std::vector<Geometry> PlanesOf(uint32_t fmt, int scale = 1) {
    if (scale == 2) return {{8, 4}};  // RGB565, 4 x 4 pixels
    switch (fmt & ~0x3000u) {
    case 0x50000811u: return {{2, 2}, {1, 1}, {1, 1}};
    case 0x50000810u: return {{2, 2}, {1, 2}, {1, 2}};
    case 0x50000800u: return {{2, 2}, {2, 2}, {2, 2}};
    case 0x70000002u: return {{2, 2}, {2, 1}};
    case 0x64000000u: return {{2, 2}};
    case 0x15000454u: return {{4, 2}};
    case 0x16000777u: return {{6, 2}};
    default: return {{8, 2}};
    }
}

// Guarded planes of a 2 x 2 picture at odd addresses and odd pitches.
struct Planes {
    std::vector<std::unique_ptr<tz_test::GuardedPlane>> p;
    uint8_t* ptr[3] = {};
    int32_t pitch[3] = {};
    Planes(uint32_t fmt, unsigned align, uint64_t seed, int scale = 1) {
        const std::vector<Geometry> g = PlanesOf(fmt, scale);
        for (size_t i = 0; i < g.size(); ++i) {
            const ptrdiff_t pitch = g[i].w + 3 + 2 * static_cast<ptrdiff_t>(i);
            p.emplace_back(new tz_test::GuardedPlane(g[i].w, g[i].h, pitch, align + 2 * static_cast<unsigned>(i), seed + i));
            ptr[i] = p[i]->base();
            this->pitch[i] = static_cast<int32_t>(p[i]->pitch());
        }
        if ((fmt & ~0x3000u) == 0x70000002u) {  // V first, then U, interleaved
            ptr[2] = ptr[1];
            ptr[1] = ptr[1] + 1;
            pitch[2] = pitch[1];
        }
    }
};

// A reference engine for a 2 x 2 picture: its converter output and its build context.
struct Reference {
    MPPHandle* h = nullptr;
    MPPBuildReport rep[3];
    ~Reference() {
        if (h) MPPDestroy(h);
    }
    bool Build(uint32_t dfmt, uint32_t sfmt, uint32_t orientation, int scale = 1) {
        const MPPImageDesc d{dfmt, 2 * scale, 2 * scale, nullptr}, s{sfmt, 2, 2, nullptr};
        MPPParams p;
        std::memset(&p, 0, sizeof p);
        p.resizeMethod = 1, p.orientation = orientation, p.blockMode = 3, p.alpha = 0x5A;
        return MPPCreateWith(&d, &s, &p, MPPReferenceLoopCompilers(), &h, rep) == MPP_OK &&
               rep[0].converter == kConvAnyToAny2x2;
    }
    const tz_cc::LoopProgram& Program() const { return tz_cc::ProgramOf(h->engine[0]); }
};

std::string Name(uint32_t d, uint32_t s, uint32_t o, unsigned align) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%08x from %08x orientation %u align %u", d, s, o, align);
    return buf;
}

// The table a YUV-to-RGB loop carries, from the reference build's table and clamps.
std::vector<uint8_t> InlineTable(const tz_cc::LoopProgram& pg, bool sixteen) {
    std::vector<uint8_t> t;
    if (sixteen) {
        t.assign(pg.clamp.clamp5, pg.clamp.clamp5 + 512);
        t.insert(t.end(), pg.clamp.clamp6, pg.clamp.clamp6 + 1024);
    } else {
        t.assign(pg.clamp.clamp8, pg.clamp.clamp8 + 4096);
    }
    const uint8_t* words = pg.ctx.table + 4 * pg.ctx.tableYIndex;
    t.insert(t.end(), words, words + 768 * 4);
    return t;
}

// Pitch slots of the harness frame: source planes at 0, 4, 8, destination planes at 12..20.
void SetSlots(MPPBuildContext* b) {
    for (int p = 0; p < 3; ++p) {
        b->slots.srcPitchSlots[p] = 4 * p;
        b->slots.dstPitchSlots[p] = 12 + 4 * p;
    }
}

void CheckSame(const std::string& what, const Planes& want, const Planes& got, uint32_t fmt, int scale = 1) {
    const std::vector<Geometry> g = PlanesOf(fmt, scale);
    for (size_t i = 0; i < g.size(); ++i) {
        EXPECT_TRUE(got.p[i]->buffer().CanariesIntact()) << what << " plane " << i;
        EXPECT_TRUE(tz_test::SameBytes(what + " plane " + std::to_string(i), want.p[i]->base(), want.p[i]->pitch(),
                                       got.p[i]->base(), got.p[i]->pitch(), g[i].w, g[i].h));
    }
}

TEST(CodegenBlocks, YuvToRgbBlocks) {
    const uint32_t sources[] = {0x50000811u, 0x50000810u, 0x50000800u, 0x64000000u, 0x50001811u};
    const uint32_t dests[] = {0x37001777u, 0x17000777u, 0x15000454u, 0x16000777u};
    int compared = 0;
    for (uint32_t s : sources) {
        for (uint32_t d : dests) {
            for (uint32_t o : {0u, 1u, 2u, 3u, 4u, 6u}) {
                for (unsigned align = 1; align < 4; align += 2) {
                    const std::string what = Name(d, s, o, align);
                    Reference ref;
                    if (!ref.Build(d, s, o)) continue;
                    Planes src(s, align, 17 + o), W(d, align, 3), G(d, align, 3);
                    const bool bottomUp = (o & 4) != 0;
                    ASSERT_EQ(MPProcessEngine(ref.h->engine[0], W.ptr, nullptr, W.pitch, src.ptr, src.pitch, 1), MPP_OK) << what;

                    MPPBuildContext b = ref.Program().ctx;
                    SetSlots(&b);
                    const bool sixteen = b.eng.dst.bits == 16;
                    const std::vector<uint8_t> table = InlineTable(ref.Program(), sixteen);
                    const MDynInlineTable layout = MDynInlineTableLayout(sixteen);
                    MDynCompileState st;
                    std::memset(&st, 0, sizeof st);
                    st.tableYIndex = layout.yIndex, st.tableCbIndex = layout.cbIndex, st.tableCrIndex = layout.crIndex;
                    st.dstBits = b.eng.dst.bits;
                    MDySetBlockOrder(&b, &st);
                    const std::vector<uint32_t> code = tz_cg::HarnessWords(
                        [&](C* c) {
                            st.emit = c;
                            MDy2x2Part3(&b, &st);
                        },
                        6, &st);
                    ASSERT_FALSE(code.empty()) << what;
                    CodeRun run(code);
                    ASSERT_TRUE(run.ok());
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
                    const int32_t step = b.eng.transpose ? 2 * pitch : 2 * b.eng.dst.sampleBytes[0];
                    EXPECT_EQ(regs[3], Addr(dst0) + static_cast<uint32_t>(step)) << what;
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 100);
}

// An exact enlargement by 2 to RGB565: each source pixel a 2 x 2 square, written by word
// stores at any alignment.
TEST(CodegenBlocks, DoubledRgb565Blocks) {
    int compared = 0;
    for (uint32_t s : {0x50000811u, 0x50000800u}) {
        for (uint32_t o : {0u, 2u, 4u}) {
            for (unsigned align = 0; align < 4; ++align) {
                const std::string what = Name(0x15000454u, s, o, align) + " doubled";
                Reference ref;
                if (!ref.Build(0x15000454u, s, o, 2)) continue;
                Planes src(s, align, 41 + o), W(0x15000454u, align, 3, 2), G(0x15000454u, align, 3, 2);
                ASSERT_EQ(MPProcessEngine(ref.h->engine[0], W.ptr, nullptr, W.pitch, src.ptr, src.pitch, 1), MPP_OK)
                    << what;
                MPPBuildContext b = ref.Program().ctx;
                ASSERT_TRUE(b.halfStep) << what;
                SetSlots(&b);
                const std::vector<uint8_t> table = InlineTable(ref.Program(), true);
                const MDynInlineTable layout = MDynInlineTableLayout(true);
                MDynCompileState st;
                std::memset(&st, 0, sizeof st);
                st.tableYIndex = layout.yIndex, st.tableCbIndex = layout.cbIndex, st.tableCrIndex = layout.crIndex;
                st.dstBits = 16;
                st.doubleUp = 1;
                MDySetBlockOrder(&b, &st);
                CodeRun run(tz_cg::HarnessWords(
                    [&](C* c) {
                        st.emit = c;
                        MDy2x2Part3(&b, &st);
                    },
                    6, &st));
                ASSERT_TRUE(run.ok());
                const bool bottomUp = (o & 4) != 0;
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
                CheckSame(what, W, G, 0x15000454u, 2);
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
    MDynCompileState st;
    std::memset(&st, 0, sizeof st);
    MDySetBlockOrder(&b, &st);
    CodeRun run(tz_cg::HarnessWords(
        [&](C* c) {
            st.emit = c;
            MDy2x2Part2(&b, &st);
        },
        6, &st));
    ASSERT_TRUE(run.ok());
    const uint8_t row0[6] = {255, 0, 0, 255, 255, 255}, row1[6] = {255, 255, 255, 255, 255, 255};
    uint8_t y[2][3] = {}, u = 0, v = 0;
    uint32_t regs[14] = {};
    regs[0] = Addr(row0), regs[1] = Addr(row1);
    regs[2] = 3, regs[3] = Addr(y), regs[4] = Addr(&u), regs[5] = Addr(&v);
    uint32_t slots[6] = {0, 0, 0, 3, 1, 1};
    run(regs, slots);
    EXPECT_EQ(u, 239);
    EXPECT_EQ(v, 110);
    EXPECT_EQ(y[0][0], 40);
    EXPECT_EQ(y[0][1], 234);
    EXPECT_EQ(y[1][0], 234);
    EXPECT_EQ(y[1][1], 234);
}

TEST(CodegenBlocks, RgbToYuvBlocks) {
    const uint32_t sources[] = {0x16000777u, 0x37001777u, 0x17000777u, 0x15000454u};
    const uint32_t dests[] = {0x50000811u, 0x50001811u, 0x50000810u, 0x50000800u, 0x70000002u, 0x64000000u,
                              0x50002811u, 0x50003811u};
    int compared = 0;
    for (uint32_t s : sources) {
        for (uint32_t d : dests) {
            for (uint32_t o : {0u, 1u, 2u, 3u}) {
                for (unsigned align = 1; align < 4; align += 2) {
                    const std::string what = Name(d, s, o, align);
                    Reference ref;
                    if (!ref.Build(d, s, o)) continue;
                    Planes src(s, align, 29 + o), want(d, align, 5), got(d, align, 5);
                    ASSERT_EQ(MPProcessEngine(ref.h->engine[0], want.ptr, nullptr, want.pitch, src.ptr, src.pitch, 1), MPP_OK) << what;
                    MPPBuildContext b = ref.Program().ctx;
                    SetSlots(&b);
                    MDynCompileState st;
                    std::memset(&st, 0, sizeof st);
                    MDySetBlockOrder(&b, &st);
                    const std::vector<uint32_t> code = tz_cg::HarnessWords(
                        [&](C* c) {
                            st.emit = c;
                            MDy2x2Part2(&b, &st);
                        },
                        6, &st);
                    ASSERT_FALSE(code.empty()) << what;
                    CodeRun run(code);
                    ASSERT_TRUE(run.ok());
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
