// Engines built by the A32 compilers beside the reference loops: one case is a pair of
// descriptors, the parameters and a rectangle; both engines convert it into guarded planes
// (odd addresses and pitches) that start equal, and every byte must come out equal.
#ifndef TAZENDO_TESTS_COLORCONV_CODEGEN_TWINS_H
#define TAZENDO_TESTS_COLORCONV_CODEGEN_TWINS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "colorconv/pp_internal.h"
#include "colorconv/pp_report.h"
#include "tests/support/guard.h"
#include "tests/support/support.h"

namespace tz_cg {

struct TwinCase {
    uint32_t dstFormat, srcFormat;
    int32_t srcW, srcH;  // source descriptor
    int32_t dstW, dstH;  // destination descriptor (destination orientation)
    MPPParams params;
    MPPRect rect;        // destination rectangle; all zero for the whole placement
    uint64_t seed;
    std::string Name() const;
};

MPPParams TwinParams(uint32_t orientation, uint32_t blockMode);

// The planes of a picture of `fmt`, `w` x `h` pixels, each in its own guarded buffer.
struct GuardedPicture {
    std::vector<std::unique_ptr<tz_test::GuardedPlane>> planes;
    uint8_t* ptr[3] = {};
    int32_t pitch[3] = {};
    std::vector<int> rowBytes;
    GuardedPicture(uint32_t fmt, int32_t w, int32_t h, uint64_t seed, unsigned align);
};

// Which converter kind the A32 build chose and whether it runs generated code.
struct TwinOutcome {
    bool built = false;    // both builds succeeded with the same converter kind
    uint32_t kind = 0;
    bool generated = false;  // the A32 engine's converter is its code block
    uint32_t stepX = 0, stepY = 0;  // 16.16 source steps of the build
};

// Builds both engines; on ARM converts with both and checks every plane byte and the
// canaries. `align` is the block alignment processing keeps to.
TwinOutcome RunTwin(const TwinCase& c, int32_t align);

// A seeded unit-step case of the 2 x 2 block loop (block mode 3, both sides unpacked), YUV
// to RGB or the reverse; *grid is the block grid its rectangles keep to.
TwinCase BlockLoopCase(tz_test::Rng& rng, uint64_t seed, bool toRgb, int32_t* grid);

// A seeded unit-step case of the fixed-step loop (block mode 2 or 3) over every layout it
// takes, both packed series included; *grid is the block grid its rectangles keep to.
TwinCase FixLoopCase(tz_test::Rng& rng, uint64_t seed, int32_t* grid);

// A seeded scaling case of block mode 3 (the stretch loops, among others): source sizes 1
// to 67, to RGB (*grid 2) or to YUV (*grid 4).
TwinCase StretchLoopCase(tz_test::Rng& rng, uint64_t seed, bool toRgb, int32_t* grid);

// A seeded case of the general loop (block mode 1, or 2 with scaling): every layout, any
// scale, crop, origin and orientation, both resize methods; *grid is its block grid.
TwinCase GeneralLoopCase(tz_test::Rng& rng, uint64_t seed, bool blocks, int32_t* grid);

// A seeded case of the general loop (block mode 1, or 2 with 2 x 2 blocks) at steps of
// whole source pixels, 1 to 4 along each axis (blocks: not 1 along both): YUV and grey
// layouts, any orientation, crop and origin, both resize methods, adjustments now and
// then; *grid is its block grid.
TwinCase WholeStepCase(tz_test::Rng& rng, uint64_t seed, bool blocks, int32_t* grid);

// The instructions (tables left out) of `builds` compiled loops of block-loop, fixed-step,
// scaling and general cases, one after the other.
std::vector<uint32_t> CompiledLoopCode(int builds);

}  // namespace tz_cg

#endif
