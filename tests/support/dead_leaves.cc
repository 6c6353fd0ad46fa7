/*
 * Fills a picture with random discs and cuts grey test images out of it. A Grey from LumaWindow
 * can go through AreaReduce, which returns a smaller image, and then AddNoise, which changes it in
 * place. Each call that draws random numbers starts its own generator from the given seed, so
 * results do not depend on the order of calls.
 */
#include "support/dead_leaves.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace tz_scene {

void PaintDeadLeaves(Scene* s, uint64_t seed, int minRadius, int maxRadius, int lo, int hi) {
    Picture& p = s->picture;
    const int w = p.width, h = p.height;
    std::vector<uint8_t> covered(size_t(w) * size_t(h), 0);
    size_t left = covered.size();
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The radius is drawn by interpolating 1/r^2 between these two ends. With radii 2 and 60, a
    // draw of 0 gives 2, a draw of 0.5 gives about 2.83, and draws near 1 approach 60.
    const double a = 1.0 / (double(minRadius) * minRadius), b = 1.0 / (double(maxRadius) * maxRadius);
    // Front to back: each disc fills only what the discs before it left open, which is the
    // picture of discs dropped in the opposite order.
    for (int disc = 0; left > 0 && disc < 4000000; ++disc) {
        const double r = 1.0 / std::sqrt(a - unit(rng) * (a - b));  // density ~ r^-3
        const double cx = unit(rng) * (w + 2 * r) - r, cy = unit(rng) * (h + 2 * r) - r;
        // The factor just below 1 keeps the sum from passing hi: for 30..225 the largest offset is
        // int(195.9998) = 195, hence 225.
        const uint8_t grey = uint8_t(lo + int(unit(rng) * (hi - lo + 1) * 0.999999));
        const int hue = int(unit(rng) * 96);
        const int x0 = std::max(0, int(std::floor(cx - r))), x1 = std::min(w - 1, int(std::ceil(cx + r)));
        const int y0 = std::max(0, int(std::floor(cy - r))), y1 = std::min(h - 1, int(std::ceil(cy + r)));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const size_t i = p.index(x, y);
                if (covered[i] || (x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r) continue;
                covered[i] = 1;
                --left;
                p.y[i] = grey;
                // hue runs 0..95, so u stays within 140..151 and v within 103..118.
                p.u[i] = uint8_t(140 + hue / 8);
                p.v[i] = uint8_t(118 - hue / 6);
            }
    }
}

Grey LumaWindow(const Picture& p, int x0, int y0, int w, int h) {
    Grey g;
    g.width = w;
    g.height = h;
    g.pixels.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) g.at(x, y) = p.y[p.index(x0 + x, y0 + y)];
    return g;
}

Grey AreaReduce(const Grey& g, int factor) {
    Grey r;
    // Columns and rows beyond a whole multiple of factor are dropped: 10 wide by 4 gives 2.
    r.width = g.width / factor;
    r.height = g.height / factor;
    r.pixels.resize(size_t(r.width) * size_t(r.height));
    const int n = factor * factor;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            int sum = 0;
            for (int j = 0; j < factor; ++j)
                for (int i = 0; i < factor; ++i) sum += g.at(x * factor + i, y * factor + j);
            r.at(x, y) = uint8_t((sum + n / 2) / n);
        }
    return r;
}

void AddNoise(Grey* g, double sigma, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    for (uint8_t& v : g->pixels) {
        // Rounded in a signed type first, so values below 0 or above 255 are clipped and do not
        // wrap.
        const long x = std::lround(v + noise(rng));
        v = uint8_t(x < 0 ? 0 : (x > 255 ? 255 : x));
    }
}

}  // namespace tz_scene
