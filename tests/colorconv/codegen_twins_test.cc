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
    // Dither to 16 bits keeps its portable loop; the rest runs generated code.
    EXPECT_GT(generated, rounds / 3);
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
