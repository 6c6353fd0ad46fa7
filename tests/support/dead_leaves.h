// Dead-leaves texture for the scene background (occluding discs of random grey and radius,
// sizes spread by a power law, so that corners of every scale appear everywhere), and the
// grey frames the alignment tests cut from a scene: crops at whole-pixel offsets and area
// reductions of a picture made at a multiple of the frame size.
#ifndef TAZENDO_TESTS_SUPPORT_DEAD_LEAVES_H
#define TAZENDO_TESTS_SUPPORT_DEAD_LEAVES_H

#include <cstdint>

#include "support/scene.h"

namespace tz_scene {

// Repaints the whole scene with dead leaves: luma within [lo, hi], chroma in the
// background's blue-green range. Radii from minRadius to maxRadius pixels.
void PaintDeadLeaves(Scene* s, uint64_t seed, int minRadius = 2, int maxRadius = 60, int lo = 30, int hi = 225);

// Luma of the w x h window at (x0, y0) of the picture (the window lies inside it).
Grey LumaWindow(const Picture& p, int x0, int y0, int w, int h);

// Each output sample is the rounded mean of a factor x factor block.
Grey AreaReduce(const Grey& g, int factor);

// Gaussian noise of the given sigma added to every sample (seeded), clipped to 0..255.
void AddNoise(Grey* g, double sigma, uint64_t seed);

}  // namespace tz_scene

#endif
