// Plain per-sample models of the kit's image operations and small helpers shared by the
// alignment kit's unit, peer and robustness tests.
#ifndef TAZENDO_TESTS_ENGINE_ALIGN_KIT_MODELS_H
#define TAZENDO_TESTS_ENGINE_ALIGN_KIT_MODELS_H

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/engine.h"
#include "support/scene.h"

namespace tz_align_test {

inline int Mirror(int i, int n) {
    if (n == 1) return 0;
    while (i < 0 || i >= n) i = i < 0 ? -i : 2 * (n - 1) - i;
    return i;
}
inline int Edge(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

inline tz_scene::Grey RandomGrey(int w, int h, std::mt19937_64& rng) {
    tz_scene::Grey g;
    g.width = w;
    g.height = h;
    g.pixels.resize(size_t(w) * size_t(h));
    for (auto& p : g.pixels) p = uint8_t(rng() & 255);
    return g;
}

// 5x5 Gaussian reduction, mirrored edges, one rounding.
inline tz_scene::Grey PyrDownModel(const tz_scene::Grey& s) {
    static const int k[5] = {1, 4, 6, 4, 1};
    tz_scene::Grey d;
    d.width = (s.width + 1) / 2;
    d.height = (s.height + 1) / 2;
    d.pixels.resize(size_t(d.width) * size_t(d.height));
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            int sum = 0;
            for (int j = 0; j < 5; ++j)
                for (int i = 0; i < 5; ++i)
                    sum += k[i] * k[j] * s.at(Mirror(2 * x + i - 2, s.width), Mirror(2 * y + j - 2, s.height));
            d.at(x, y) = uint8_t((sum + 128) >> 8);
        }
    return d;
}

// 3x3 Sobel with replicated edges: x derivative when dx, else y derivative.
inline std::vector<int16_t> SobelModel(const tz_scene::Grey& s, bool dx) {
    std::vector<int16_t> out(s.pixels.size());
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            auto at = [&](int i, int j) { return int(s.at(Edge(x + i, s.width), Edge(y + j, s.height))); };
            int v;
            if (dx)
                v = (at(1, -1) - at(-1, -1)) + 2 * (at(1, 0) - at(-1, 0)) + (at(1, 1) - at(-1, 1));
            else
                v = (at(-1, 1) - at(-1, -1)) + 2 * (at(0, 1) - at(0, -1)) + (at(1, 1) - at(1, -1));
            out[size_t(y) * s.width + x] = int16_t(v);
        }
    return out;
}

// 3x3 box sum of each of three interleaved channels, replicated edges.
inline std::vector<int32_t> BoxModel(const std::vector<int32_t>& s, int w, int h) {
    std::vector<int32_t> out(s.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                int64_t v = 0;
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i) v += s[(size_t(Edge(y + j, h)) * w + Edge(x + i, w)) * 3 + c];
                out[(size_t(y) * w + x) * 3 + c] = int32_t(v);
            }
    return out;
}

// The corner response of summed products, in exact integers.
inline int64_t ResponseModel(int64_t sxx, int64_t sxy, int64_t syy) {
    const int64_t t = sxx - 500, u = syy - 500;
    if (t <= 36720 || u <= 0) return 0;
    const int64_t r = (t / 36720) * u - (sxy / 36720) * sxy;
    return r < 0 ? 0 : (r > INT32_MAX ? INT32_MAX : r);
}

// Bilinear patch value in units of one grey level, edges replicated, from the exact
// position (no fixed point).
inline double PatchModel(const tz_scene::Grey& s, double px, double py) {
    const double fx = std::floor(px), fy = std::floor(py);
    const double ax = px - fx, ay = py - fy;
    const int x0 = int(fx), y0 = int(fy);
    auto at = [&](int x, int y) { return double(s.at(Edge(x, s.width), Edge(y, s.height))); };
    return (1 - ax) * (1 - ay) * at(x0, y0) + ax * (1 - ay) * at(x0 + 1, y0) + (1 - ax) * ay * at(x0, y0 + 1) +
           ax * ay * at(x0 + 1, y0 + 1);
}

// An image header laid over a grey picture's pixels (rows as the picture stores them).
inline QTZDcmMat MatOver(tz_scene::Grey& g) {
    QTZDcmMat m;
    QTZDcmInitMatHeader(&m, g.height, g.width, 0, g.pixels.data(), g.width);
    return m;
}

}  // namespace tz_align_test

#endif
