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

TEST(CodegenTwins, GeneralLoopsMatchTheReference) {
    const int rounds = tz_test::kUnderEmulator ? 4000 : 400;
    int generated = 0, built = 0;
    tz_test::Rng rng(20261232);
    for (int i = 0; i < rounds; ++i) {
        int32_t grid = 1;
        const tz_cg::TwinCase c = tz_cg::GeneralLoopCase(rng, 50000 + static_cast<uint64_t>(i), false, &grid);
        const tz_cg::TwinOutcome o = RunTwin(c, grid);
        if (!o.built) continue;
        ++built;
        if (o.kind == kConvAnyToAny && o.generated) ++generated;
        if (HasFailure()) break;
    }
    EXPECT_GT(built, rounds / 3);
    EXPECT_GT(generated, rounds / 5);
    std::printf("general loop twins: %d built, %d generated\n", built, generated);
}

}  // namespace
