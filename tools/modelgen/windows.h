// Training windows read in place: a picture's granule planes and integrals are made once,
// and a window is its picture and corner, so that mining can try every window of many
// pictures at the cost of its features alone. The values read are those of a WindowSample
// cut at the same place (MakeSample), bit for bit.
#ifndef TAZENDO_TOOLS_MODELGEN_WINDOWS_H
#define TAZENDO_TOOLS_MODELGEN_WINDOWS_H

#include <cstdint>
#include <random>
#include <vector>

#include "evaluate.h"
#include "feature_kinds.h"

namespace modelgen {

// Granule planes 0..3 of a picture (plane L: the 2^L x 2^L block sums at each pixel, shifted
// right by 2L; 0 where the block leaves the picture), its integral and the integral of the
// squares (both wrapping 32-bit: a window's differences are exact).
struct Planes {
    int width = 0, height = 0;
    std::vector<uint8_t> grey, granule[4];
    std::vector<uint32_t> sum, sq;  // (width + 1) x (height + 1)
};
Planes MakePlanes(const Grey& g);

// A 20 x 20 window of a Planes, with its inverse deviations as the runtimes compute them.
struct WindowRef {
    const Planes* planes = nullptr;
    int32_t x = 0, y = 0;
    int32_t invDev = 0;   // sparse runtime
    uint32_t invStd = 0;  // LUT Haar runtime (0 for a flat window)
};
WindowRef MakeWindow(const Planes& p, int x, int y);

int32_t PointValue(const PointFeature& f, const WindowRef& w);
int32_t RectValue(const RectFeature& f, const WindowRef& w);
// The neighbours of a point feature for the local search of the boosting: each point moved
// by one pixel or one level, a pair of points added (one on each side) or taken away.
std::vector<PointFeature> PointNeighbours(const PointFeature& f, std::mt19937_64& rng);

// The same for a rectangle feature: moved by one pixel, or one of its sides (or its cells)
// one pixel longer or shorter, or the other outer third taken.
std::vector<RectFeature> RectNeighbours(const RectFeature& f, std::mt19937_64& rng);

// The window's pixels as a 20 x 20 picture.
Grey WindowPixels(const WindowRef& w);

}  // namespace modelgen

#endif
