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

}  // namespace
