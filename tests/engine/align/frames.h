// Grey frame pairs cut from a dead-leaves scene: the second frame shows the first moved by
// a known (dx, dy) in multiples of 1 / factor pixel (the scene is made at factor times the
// frame size and area-reduced).
#ifndef TAZENDO_TESTS_ENGINE_ALIGN_FRAMES_H
#define TAZENDO_TESTS_ENGINE_ALIGN_FRAMES_H

#include <cmath>

#include "support/dead_leaves.h"
#include "support/scene.h"

namespace tz_align_test {

struct FramePair {
    tz_scene::Grey a, b;  // a point p of a lies at p + (dx, dy) in b
};

// One scene serves many shifts: margin (frame pixels) bounds them.
class ShiftSource {
public:
    ShiftSource(int w, int h, int margin, int factor, uint64_t seed, int minRadius = 2, int maxRadius = 40)
        : w_(w), h_(h), margin_(margin), factor_(factor),
          scene_((w + 2 * margin) * factor, (h + 2 * margin) * factor, seed) {
        tz_scene::PaintDeadLeaves(&scene_, seed, minRadius * factor, maxRadius * factor);
    }
    // dx, dy in frame pixels, multiples of 1 / factor, |d| <= margin.
    FramePair Pair(double dx, double dy) const {
        const int m = margin_ * factor_;
        const int ox = int(std::lround(dx * factor_)), oy = int(std::lround(dy * factor_));
        FramePair p;
        p.a = Frame(m, m);
        p.b = Frame(m - ox, m - oy);
        return p;
    }
    tz_scene::Grey Frame(int x0, int y0) const {
        const tz_scene::Grey g = tz_scene::LumaWindow(scene_.picture, x0, y0, w_ * factor_, h_ * factor_);
        return factor_ == 1 ? g : tz_scene::AreaReduce(g, factor_);
    }

private:
    int w_, h_, margin_, factor_;
    tz_scene::Scene scene_;
};

}  // namespace tz_align_test

#endif
