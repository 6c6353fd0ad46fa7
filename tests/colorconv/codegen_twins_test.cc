// Generated loops beside the reference loops over seeded cases: formats, sizes, crops,
// origins, the eight orientations, performance modes, adjustments, dither, alpha and
// rectangles on the block grid, every plane guarded.
#include <gtest/gtest.h>

#include "tests/colorconv/codegen_twins.h"
#include "tests/support/support.h"

namespace {

using tz_cg::RunTwin;
using tz_cg::TwinCase;

constexpr uint32_t kYuvSources[] = {0x50000811u, 0x50001811u, 0x50000810u, 0x50000800u,
                                    0x64000000u, 0x70000002u, 0x70000003u, 0x50000a11u};
constexpr uint32_t kRgb[] = {0x37001777u, 0x37000777u, 0x17000777u, 0x15000454u, 0x16000777u};
constexpr uint32_t kYuvDests[] = {0x50000811u, 0x50001811u, 0x50000810u, 0x50000800u, 0x64000000u,
                                  0x70000002u, 0x70000003u};

template <size_t N>
uint32_t Pick(tz_test::Rng& rng, const uint32_t (&v)[N]) {
    return v[rng.Range(0, N - 1)];
}

// A multiple of `g` in [lo, hi].
int32_t OnGrid(tz_test::Rng& rng, int32_t g, int32_t lo, int32_t hi) {
    return g * static_cast<int32_t>(rng.Range((lo + g - 1) / g, hi / g));
}

// A unit-step case of the 2 x 2 block loop: block mode 3, both sides unpacked.
// The block grid is 2, or 4 for the four-column body of RGB to YUV (perf mode 3, no
// transpose), whose pieces processing keeps on the grid of block mode 3.
TwinCase BlockCase(tz_test::Rng& rng, uint64_t seed, bool toRgb, int32_t* grid) {
    TwinCase c{};
    c.seed = seed;
    c.srcFormat = toRgb ? Pick(rng, kYuvSources) : Pick(rng, kRgb);
    c.dstFormat = toRgb ? Pick(rng, kRgb) : Pick(rng, kYuvDests);
    c.params = tz_cg::TwinParams(static_cast<uint32_t>(rng.Range(0, 7)), 3);
    const uint32_t perf[] = {0, 2, 3, 4};
    c.params.perfMode = Pick(rng, perf);
    const int32_t g = !toRgb && c.params.perfMode == 3 && !(c.params.orientation & 1u) ? 4 : 2;
    *grid = g;
    c.dstW = OnGrid(rng, g, 2, 66);
    c.dstH = OnGrid(rng, g, 2, 66);
    const bool tr = c.params.orientation & 1u;
    c.srcW = tr ? c.dstH : c.dstW;
    c.srcH = tr ? c.dstW : c.dstH;
    c.params.srcCropX = static_cast<uint32_t>(rng.Range(0, 5));
    c.params.srcCropY = static_cast<uint32_t>(rng.Range(0, 5));
    c.params.dstOriginX = static_cast<uint32_t>(OnGrid(rng, g, 0, 6));
    c.params.dstOriginY = static_cast<uint32_t>(OnGrid(rng, g, 0, 6));
    if (rng.Range(0, 2) == 0) {
        c.params.brightness = static_cast<uint32_t>(rng.Range(-128, 128));
        c.params.contrast = static_cast<uint32_t>(rng.Range(-128, 128));
        c.params.saturation = static_cast<uint32_t>(rng.Range(-128, 128));
    }
    c.params.dither = static_cast<uint32_t>(rng.Range(0, 1));
    c.params.alpha = static_cast<uint32_t>(rng.Range(0, 300));
    if (rng.Range(0, 1)) {
        const int32_t ox = static_cast<int32_t>(c.params.dstOriginX), oy = static_cast<int32_t>(c.params.dstOriginY);
        const int32_t x0 = OnGrid(rng, g, ox, ox + c.dstW), x1 = OnGrid(rng, g, x0, ox + c.dstW + 2);
        const int32_t y0 = OnGrid(rng, g, oy, oy + c.dstH), y1 = OnGrid(rng, g, y0, oy + c.dstH + 2);
        c.rect = MPPRect{x0, y0, x1, y1};
    }
    return c;
}

TEST(CodegenTwins, BlockLoopsMatchTheReference) {
    const int rounds = tz_test::kUnderEmulator ? 6000 : 400;
    int generated = 0, built = 0;
    tz_test::Rng rng(20261231);
    for (int i = 0; i < rounds; ++i) {
        int32_t grid = 2;
        const TwinCase c = BlockCase(rng, 1000 + static_cast<uint64_t>(i), i % 2 == 0, &grid);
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

}  // namespace
