// The 4 x 4 stretching bodies to YUV run one plane of one block at a time under the 32-bit
// ARM target, equal to the same block through the reference portable loop, on planes at
// odd addresses and pitches with guard pages.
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

struct Case {
    uint32_t dst, src;
    int sw, sh;  // source size; the destination is 4 x 4
    uint32_t orientation;
    int32_t brightness;
};

std::string Name(const Case& k, unsigned align) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%08x from %08x %dx%d orientation %u brightness %d align %u", k.dst, k.src, k.sw,
                  k.sh, k.orientation, k.brightness, align);
    return buf;
}

// The reference engine of a case, or null when the build takes another converter.
struct Reference {
    // Owned here and freed by the destructor, also when Build succeeds in creating an engine but
    // turns it down for its converter.
    MPPHandle* h = nullptr;
    ~Reference() {
        if (h) MPPDestroy(h);
    }
    bool Build(const Case& k) {
        const MPPImageDesc d{k.dst, 4, 4, nullptr}, s{k.src, k.sw, k.sh, nullptr};
        MPPParams p;
        std::memset(&p, 0, sizeof p);
        p.resizeMethod = 1, p.orientation = k.orientation, p.blockMode = 3, p.brightness = k.brightness;
        MPPBuildReport rep[3];
        // The report is read only after a successful build, as && stops at a failure.
        return MPPCreateWith(&d, &s, &p, MPPReferenceLoopCompilers(), &h, rep) == MPP_OK &&
               rep[0].converter == kConvAnyToYUV4x4Stretch;
    }
    // Call only after Build returned true. The reference points into the handle's engine, so this
    // object must outlive its use.
    const tz_cc::LoopProgram& Program() const { return tz_cc::ProgramOf(h->engine[0]); }
};

// Every plane 8 x 8 bytes (more than any block plane), seeded, at odd pitches.
struct Planes {
    std::unique_ptr<tz_test::GuardedPlane> p[3];
    uint8_t* base[3];
    int32_t pitch[3];
    Planes(int w, int h, unsigned align, uint64_t seed) {
        for (int i = 0; i < 3; ++i) {
            // An even width keeps pitches and offsets odd: for width 8 and align 1 the pitches are
            // 11, 13 and 15 and the offsets 1, 3 and 5.
            p[i].reset(new tz_test::GuardedPlane(w, h, w + 3 + 2 * i, align + 2 * static_cast<unsigned>(i), seed + i));
            base[i] = p[i]->base();
            pitch[i] = static_cast<int32_t>(p[i]->pitch());
        }
    }
};

using Body = int32_t (*)(const MPPBuildContext*, MDynCompileState*);
// Gives the RGB body the common Body signature. It reads st->emit, which must therefore be set
// before the call.
int32_t Part2(const MPPBuildContext* b, MDynCompileState* st) { return MDyStretch4x4Part2(b, st, st->emit); }

void RunCases(const std::vector<Case>& cases, Body body, int* compared) {
    for (const Case& k : cases) {
        for (unsigned align = 1; align < 4; align += 2) {
            const std::string what = Name(k, align);
            Reference ref;
            if (!ref.Build(k)) continue;
            const tz_cc::LoopProgram& pg = ref.Program();
            // A copy, because the row pointer slots are rewritten below; e refers to the copy's
            // engine.
            MPPBuildContext b = pg.ctx;
            const MPPEngine& e = b.eng;
            // The source has room for four bytes per pixel. want and got share a seed, so they
            // start out equal and any byte written in only one of them shows in the comparison.
            Planes src(k.sw * 4, k.sh, align, 7 + k.orientation), want(8, 8, align, 3), got(8, 8, align, 3);
            const bool flip = (k.orientation & 4) != 0;
            // Loop pixel (0, 0) of each destination plane: memory runs backwards along a
            // mirrored row, and up the picture (negative pitch) when flipped.
            // Per plane: where the block's first row word starts (the last row when flipped,
            // the pitch then negative) and loop pixel (0, 0) beyond it along a mirrored row.
            ptrdiff_t rowWord[3], pixel0[3];
            int32_t dpitch[3];
            for (int p = 0; p < 3; ++p) {
                dpitch[p] = flip ? -want.pitch[p] : want.pitch[p];
                // A subsampling of 0 stands for an unused entry and counts as 1, which keeps the
                // divisions below defined.
                const int hD = static_cast<int>(b.dstLayout.hSub[p] ? b.dstLayout.hSub[p] : 1);
                const int vD = static_cast<int>(b.dstLayout.vSub[p] ? b.dstLayout.vSub[p] : 1);
                // Transposing exchanges the roles of the factors. With hSub 2 and vSub 1 a plane
                // of the block is 2 columns by 4 rows, or 4 by 2 when transposed.
                const int cols = e.transpose ? 4 / vD : 4 / hD, rows = e.transpose ? 4 / hD : 4 / vD;
                rowWord[p] = flip ? (rows - 1) * want.pitch[p] : 0;
                // For a 4 x 4 plane at pitch 11, flipped and mirrored, rowWord is 3 * 11 = 33 and
                // pixel0 is 36.
                pixel0[p] = rowWord[p] + (e.mirrorLR ? cols - 1 : 0);
            }
            {
                uint8_t* d[3];
                for (int p = 0; p < 3; ++p) d[p] = want.base[p] + pixel0[p];
                const __tag_rect r{0, 0, 4, 4};
                tz_cc::RunAnyToYUV4x4Stretch(&r, dpitch, src.pitch, d, src.base, ref.h->engine[0]);
            }
            std::vector<uint8_t> table;
            if (b.yuvAdjust) table.assign(b.table, b.table + b.tableSize);
            const uint32_t planes = e.dst.code == kFmtGrey ? 1 : 3;
            // Source position of the block's first pixel in 16.16 fixed point, with unsigned
            // wraparound standing in for negative values. Origin 1, step 0x1C000 and crop 2 give
            // 0x20000 - 0x1C000 = 0x4000, a quarter pixel.
            const uint32_t X0 = static_cast<uint32_t>(0 - e.originX) * e.stepX + (static_cast<uint32_t>(e.cropX) << 16);
            const uint32_t Y0 = static_cast<uint32_t>(0 - e.originY) * e.stepY + (static_cast<uint32_t>(e.cropY) << 16);
            // All three planes run even for a grey destination; the later checks then show that
            // the extra ones leave the planes alone.
            for (uint32_t p = 0; p < 3; ++p) {
                MDynCompileState st;
                std::memset(&st, 0, sizeof st);
                st.plane = p;
                // Byte offsets of the four stack slots that receive the row addresses at the run
                // below.
                b.slots.rowPointerSlots[0] = 0, b.slots.rowPointerSlots[1] = 4;
                b.slots.rowPointerSlots[2] = 8, b.slots.rowPointerSlots[3] = 12;
                int32_t result = 0;
                const std::vector<uint32_t> words = tz_cg::HarnessWords(
                    [&](C* c) {
                        st.emit = c;
                        result = body(&b, &st);
                    },
                    4, &st, table.empty() ? nullptr : &table);
                ASSERT_EQ(result, 0) << what << " plane " << p;
                CodeRun run(words);
                ASSERT_TRUE(run.ok()) << what;
                // Source rows of the plane for the block's rows; a grey source has no chroma.
                const uint32_t sp = (e.src.code == kFmtGrey || b.familyPair == kRgbToYuv) ? 0 : p;
                const uint32_t vS = b.srcLayout.vSub[sp] ? b.srcLayout.vSub[sp] : 1;
                uint32_t rows[4];
                for (uint32_t r = 0; r < 4; ++r)
                    rows[r] = Addr(src.base[sp] + ((Y0 + r * e.stepY) >> 16) / vS * src.pitch[sp]);
                uint32_t regs[14] = {}, slots[4] = {rows[0], rows[1], rows[2], rows[3]};
                // The row addresses are passed in registers as well as in slots; the fourth goes
                // to r5 because r3 and r4 carry the destination pointer and pitch.
                regs[0] = rows[0], regs[1] = rows[1], regs[2] = rows[2], regs[5] = rows[3];
                regs[7] = X0, regs[8] = e.stepX;
                const uint8_t* first = got.base[p] + rowWord[p];
                regs[3] = Addr(first);
                regs[4] = static_cast<uint32_t>(dpitch[p]);
                run(regs, slots);
                // The body must leave the source position four pixels on, ready for the next
                // block, whichever plane it handled.
                EXPECT_EQ(regs[7], X0 + 4 * e.stepX) << what << " plane " << p;
                if (p >= planes) continue;
                const uint32_t hD = b.dstLayout.hSub[p] ? b.dstLayout.hSub[p] : 1;
                // A transposed loop moves on down the picture, otherwise along the row. With hSub
                // 2 and a pitch of -13 the transposed step is 2 * -13 = -26; with one sample byte
                // the other is 4 * 1 / 2 = 2.
                const int32_t step = e.transpose ? static_cast<int32_t>(4 / hD) * dpitch[p]
                                                 : 4 * e.dst.sampleBytes[p] / static_cast<int32_t>(hD);
                EXPECT_EQ(regs[3], Addr(first) + static_cast<uint32_t>(step)) << what << " plane " << p;
            }
            for (uint32_t p = 0; p < 3; ++p) {
                EXPECT_TRUE(got.p[p]->buffer().CanariesIntact()) << what << " plane " << p;
                // The compared 8 x 8 area is larger than the block, so writes beside it count as
                // differences too.
                EXPECT_TRUE(tz_test::SameBytes(what + " plane " + std::to_string(p), want.base[p], want.pitch[p],
                                               got.base[p], got.pitch[p], 8, 8));
            }
            // Counts a case once per alignment. Cases that Build turned down never get here, which
            // the callers' floors guard against.
            ++*compared;
        }
    }
}

std::vector<Case> Cases(const std::vector<uint32_t>& dsts, const std::vector<uint32_t>& srcs, bool brightness) {
    std::vector<Case> out;
    const int sizes[][2] = {{7, 6}, {3, 3}, {13, 9}};
    for (uint32_t d : dsts)
        for (uint32_t s : srcs)
            for (const auto& sz : sizes)
                for (uint32_t o = 0; o < 8; ++o) {
                    out.push_back({d, s, sz[0], sz[1], o, 0});
                    if (brightness) out.push_back({d, s, sz[0], sz[1], o, 40});
                }
    return out;
}

TEST(CodegenStretch, YuvToYuvBlocks) {
    // 0x50001811 differs from I420 in colorimetry, so the pair maps its levels.
    const std::vector<uint32_t> fmts = {0x50000811u, 0x50000810u, 0x50000800u, 0x64000000u, 0x50001811u};
    int compared = 0;
    RunCases(Cases(fmts, fmts, true), MDyStretch4x4Part1, &compared);
    // At most 25 pairs x 3 sizes x 8 orientations x 2 brightness values x 2 alignments = 2400
    // comparisons are possible; the floor stops the test from passing on skipped cases.
    EXPECT_GT(compared, 300);
}

TEST(CodegenStretch, RgbToYuvBlocks) {
    const std::vector<uint32_t> dsts = {0x50000811u, 0x50000810u, 0x50000800u, 0x64000000u, 0x50001811u,
                                        0x50002811u, 0x50003811u};
    const std::vector<uint32_t> srcs = {0x16000777u, 0x37001777u, 0x17000777u, 0x15000454u};
    int compared = 0;
    RunCases(Cases(dsts, srcs, false), Part2, &compared);
    // Here the ceiling is 28 pairs x 3 sizes x 8 orientations x 2 alignments = 1344.
    EXPECT_GT(compared, 300);
}

}  // namespace
