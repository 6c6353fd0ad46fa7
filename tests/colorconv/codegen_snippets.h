// Build contexts and emitter sequences of the colour snippets, shared by the qemu runs
// and the instruction lint.
#ifndef TAZENDO_TESTS_COLORCONV_CODEGEN_SNIPPETS_H
#define TAZENDO_TESTS_COLORCONV_CODEGEN_SNIPPETS_H

#include <vector>

#include "tests/colorconv/codegen_emit.h"

namespace tz_cg {

constexpr uint32_t kColorimetries[4] = {0x10001u, 0x10002u, 0x20001u, 0x20002u};

// A build context with a destination colorimetry and RGB channel sizes (5, 6, 5 or 8, 8, 8).
MPPBuildContext ColourBuild(uint32_t colorimetry, bool rgb565);

// Every sequence of colour snippets the tests run, for the lint: formulas (U, V, both) and
// placements, DSP rows, table lookups with and without dither and table register.
std::vector<Emitter> ColourSequences();

// An RGB build between two layouts {bits, red, green, blue masks}.
MPPBuildContext RgbBuild(uint32_t srcBits, const uint32_t srcMasks[3], uint32_t dstBits, const uint32_t dstMasks[3]);

// The pixel read, repack and store snippets over the RGB layouts in use, for the lint.
std::vector<Emitter> PixelSequences();

}  // namespace tz_cg

#endif
