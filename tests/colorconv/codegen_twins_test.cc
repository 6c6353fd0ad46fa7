// Generated loops beside the reference loops over seeded cases: formats, sizes, crops,
// origins, the eight orientations, performance modes, adjustments, dither, alpha and
// rectangles on the block grid, every plane guarded.
#include <gtest/gtest.h>

#include "tests/colorconv/codegen_twins.h"
#include "tests/support/support.h"

namespace {

using tz_cg::RunTwin;

TEST(CodegenTwins, BlockLoopsMatchTheReference) {
    const int rounds = tz_test::kUnderEmulator ? 6000 : 400;
    int generated = 0, built = 0;
    tz_test::Rng rng(20261231);
    for (int i = 0; i < rounds; ++i) {
        int32_t grid = 2;
        const tz_cg::TwinCase c = tz_cg::BlockLoopCase(rng, 1000 + static_cast<uint64_t>(i), i % 2 == 0, &grid);
        const tz_cg::TwinOutcome o = RunTwin(c, grid);
        if (!o.built) continue;
        ++built;
        if (o.kind == kConvAnyToAny2x2 && o.generated) ++generated;
        if (HasFailure()) break;
    }
    EXPECT_GT(built, rounds / 2);
    EXPECT_GT(generated, rounds / 2);
    std::printf("block loop twins: %d built, %d generated\n", built, generated);
}

TEST(CodegenTwins, FixLoopsMatchTheReference) {
    const int rounds = tz_test::kUnderEmulator ? 6000 : 400;
    int generated = 0, fix = 0;
    tz_test::Rng rng(20270101);
    for (int i = 0; i < rounds; ++i) {
        int32_t grid = 2;
        const tz_cg::TwinCase c = tz_cg::FixLoopCase(rng, 5000 + static_cast<uint64_t>(i), &grid);
        const tz_cg::TwinOutcome o = RunTwin(c, grid);
        if (!o.built || o.kind != kConvAnyToAnyFix) continue;
        ++fix;
        if (o.generated) ++generated;
        if (HasFailure()) break;
    }
    EXPECT_GT(fix, rounds / 3);
    // Every layout of the table has generated code.
    EXPECT_EQ(generated, fix);
    std::printf("fixed-step twins: %d built, %d generated\n", fix, generated);
}

}  // namespace

namespace {

// Dither to 16 bits: the carries run on from block to block through a row of four blocks
// and start again at the next row of blocks, in every orientation, also when each source
// pixel is doubled.
TEST(CodegenTwins, DitherCarriesRunThroughARowOfBlocks) {
    for (uint32_t o = 0; o < 8; ++o) {
        for (int32_t scale : {1, 2}) {
            tz_cg::TwinCase c{};
            c.dstFormat = 0x15000454u;
            c.srcFormat = 0x50000811u;
            c.params = tz_cg::TwinParams(o, 3);
            c.params.dither = 1;
            c.params.brightness = 3;  // a compiled loop rather than the fixed converter
            const bool tr = o & 1u;
            c.srcW = 8, c.srcH = 4;
            c.dstW = (tr ? 4 : 8) * scale, c.dstH = (tr ? 8 : 4) * scale;
            c.seed = 40 + o;
            const tz_cg::TwinOutcome out = RunTwin(c, 2 * scale);
            EXPECT_TRUE(out.built && out.kind == kConvAnyToAny2x2 && out.generated) << c.Name();
        }
    }
}

TEST(CodegenTwins, StretchLoopsMatchTheReference) {
    const int rounds = tz_test::kUnderEmulator ? 6000 : 400;
    int built = 0, generated[2] = {0, 0};
    tz_test::Rng rng(20261230);
    for (int i = 0; i < rounds; ++i) {
        int32_t grid = 2;
        const tz_cg::TwinCase c = tz_cg::StretchLoopCase(rng, 50000 + static_cast<uint64_t>(i), i % 2 == 0, &grid);
        const tz_cg::TwinOutcome o = RunTwin(c, grid);
        if (!o.built) continue;
        ++built;
        if (o.generated && o.kind == kConvAnyToRGB2x2Stretch) ++generated[0];
        if (o.generated && o.kind == kConvAnyToYUV4x4Stretch) ++generated[1];
        if (HasFailure()) break;
    }
    EXPECT_GT(built, rounds / 2);
    EXPECT_GT(generated[0], rounds / 10);
    EXPECT_GT(generated[1], rounds / 10);
    std::printf("stretch loop twins: %d built, %d to RGB and %d to YUV generated\n", built, generated[0], generated[1]);
}

TEST(CodegenTwins, GeneralLoopsMatchTheReference) {
    // One pixel a turn, then 2 x 2 blocks on their grid.
    for (const bool blocks : {false, true}) {
        const int rounds = tz_test::kUnderEmulator ? 4000 : 400;
        const uint32_t kind = blocks ? kConvAnyToAnyStretch : kConvAnyToAny;
        int generated = 0, built = 0;
        tz_test::Rng rng(blocks ? 20261233 : 20261232);
        for (int i = 0; i < rounds; ++i) {
            int32_t grid = 1;
            const tz_cg::TwinCase c = tz_cg::GeneralLoopCase(rng, 50000 + static_cast<uint64_t>(i), blocks, &grid);
            const tz_cg::TwinOutcome o = RunTwin(c, grid);
            if (!o.built) continue;
            ++built;
            if (o.kind == kind && o.generated) ++generated;
            if (HasFailure()) break;
        }
        EXPECT_GT(built, rounds / 3) << blocks;
        EXPECT_GT(generated, rounds / 5) << blocks;
        std::printf("general loop twins (%s): %d built, %d generated\n", blocks ? "2 x 2" : "1 x 1", built, generated);
    }
}

// Steps of whole source pixels: the loops keep their pointers running and their fractions
// fixed, one pixel a turn and 2 x 2 blocks.
TEST(CodegenTwins, GeneralLoopsAtWholeSteps) {
    for (const bool blocks : {false, true}) {
        const int rounds = tz_test::kUnderEmulator ? 2000 : 200;
        const uint32_t kind = blocks ? kConvAnyToAnyStretch : kConvAnyToAny;
        int whole = 0;
        tz_test::Rng rng(blocks ? 20261234 : 20261235);
        for (int i = 0; i < rounds; ++i) {
            int32_t grid = 1;
            const tz_cg::TwinCase c = tz_cg::WholeStepCase(rng, 70000 + static_cast<uint64_t>(i), blocks, &grid);
            const tz_cg::TwinOutcome o = RunTwin(c, grid);
            if (o.built && o.kind == kind && o.generated && !(o.stepX & 0xFFFFu) && !(o.stepY & 0xFFFFu)) ++whole;
            if (HasFailure()) break;
        }
        EXPECT_GT(whole, rounds / 3) << blocks;
        std::printf("whole-step twins (%s): %d generated\n", blocks ? "2 x 2" : "1 x 1", whole);
    }
}

// Cases the seeded sweep meets only by chance, each against the reference loop in guarded
// planes (a read past a source row or plane faults).
TEST(CodegenTwins, GeneralLoopEdges) {
    struct Edge {
        const char* what;
        uint32_t dst, src;
        int32_t dw, dh, sw, sh;
        uint32_t orientation, resize;
        int32_t ox, oy;
        uint32_t block = 1;
    } cases[] = {
        // A filtered step of exactly 1.0 along one axis: no read of the row or column past
        // the last.
        {"filtered unit step down", 0x50000811u, 0x50000811u, 18, 7, 9, 7, 0, 2, 0, 0},
        {"filtered unit step across", 0x50000811u, 0x50000811u, 9, 14, 9, 7, 0, 2, 0, 0},
        {"filtered unit step, RGB", 0x37001777u, 0x16000777u, 9, 14, 9, 7, 0, 2, 0, 0},
        {"filtered unit step, palette", 0x37001777u, 0x44000000u, 18, 7, 9, 7, 0, 2, 0, 0},
        // Subsampled destination rows advance by destination lines, backwards when mirrored.
        {"mirrored 4:2:0 rows", 0x50000811u, 0x37001777u, 11, 9, 11, 9, 4, 1, 0, 1},
        {"turned and mirrored 4:2:0 rows", 0x50000811u, 0x37001777u, 11, 9, 9, 11, 3, 1, 1, 0},
        // The second series exchanges luma pairs by destination column, odd origins too.
        {"second series, odd origin", 0x50000310u, 0x50000811u, 13, 6, 20, 10, 0, 1, 3, 0},
        {"second series, mirrored", 0x50000310u, 0x50000811u, 13, 6, 13, 6, 2, 1, 1, 0},
        {"second series, turned", 0x50000310u, 0x37001777u, 10, 7, 7, 10, 7, 1, 1, 2},
        {"second series source", 0x37001777u, 0x50000310u, 11, 6, 20, 6, 0, 2, 0, 0},
        // Origins in source orientation for a quarter turn.
        {"origin of a quarter turn", 0x37001777u, 0x50000811u, 12, 9, 20, 30, 1, 2, 3, 5},
        // General planar subsampling 3 and 11, the latter 8000 wide.
        {"subsampling 3", 0x37001777u, 0x50000822u, 31, 17, 40, 29, 0, 2, 0, 0},
        {"subsampling 11 at 8000", 0x37001777u, 0x500008aau, 8000, 3, 8000, 23, 0, 1, 0, 0},
        {"subsampling 11 at 8000 scaled", 0x50000811u, 0x500008aau, 8000, 4, 7990, 23, 0, 2, 0, 0},
        // 2 x 2 blocks: enlarged with edge blocks, mirrored so that blocks start on odd
        // columns of the interior, second-series pairs and chroma sharing.
        {"blocks enlarged", 0x37001777u, 0x50000811u, 30, 20, 11, 9, 0, 2, 0, 0, 2},
        {"blocks mirrored", 0x50000811u, 0x16000777u, 30, 20, 13, 7, 2, 2, 2, 2, 2},
        {"blocks second series", 0x50000310u, 0x50000810u, 14, 8, 20, 10, 6, 1, 2, 0, 2},
    };
    for (const Edge& k : cases) {
        tz_cg::TwinCase c{};
        c.dstFormat = k.dst, c.srcFormat = k.src;
        c.dstW = k.dw, c.dstH = k.dh, c.srcW = k.sw, c.srcH = k.sh;
        c.params = tz_cg::TwinParams(k.orientation, k.block);
        c.params.resizeMethod = k.resize;
        c.params.dstOriginX = static_cast<uint32_t>(k.ox);
        c.params.dstOriginY = static_cast<uint32_t>(k.oy);
        c.seed = 99;
        const tz_cg::TwinOutcome o = RunTwin(c, 1);
        EXPECT_TRUE(o.built) << k.what;
        EXPECT_EQ(o.kind, k.block == 1 ? kConvAnyToAny : kConvAnyToAnyStretch) << k.what;
        EXPECT_TRUE(o.generated) << k.what;
    }
}

}  // namespace

namespace {

// RGB into two-plane 4:2:2 in 2 x 2 blocks, by the shift-and-add body and by the four-column
// multiply-accumulate body (perf mode 3): every chroma sample of both rows is written, in
// generated code.
TEST(CodegenTwins, RgbToTwoPlane422Blocks) {
    for (const uint32_t dst : {0x70000004u, 0x70000005u}) {
        for (const uint32_t src : {0x15000454u, 0x16000777u, 0x37001777u}) {
            for (const uint32_t o : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u}) {
                for (const uint32_t perf : {0u, 3u}) {
                    tz_cg::TwinCase c{};
                    c.dstFormat = dst, c.srcFormat = src;
                    c.params = tz_cg::TwinParams(o, 3);
                    c.params.perfMode = perf;
                    c.dstW = 12, c.dstH = 8;
                    c.srcW = o & 1u ? 8 : 12, c.srcH = o & 1u ? 12 : 8;
                    c.seed = 60 + o + 8 * perf;
                    const tz_cg::TwinOutcome out = RunTwin(c, perf == 3 && !(o & 1u) ? 4 : 2);
                    EXPECT_TRUE(out.built && out.kind == kConvAnyToAny2x2) << c.Name();
                    EXPECT_TRUE(out.generated) << c.Name();
                }
            }
        }
    }
}

}  // namespace
