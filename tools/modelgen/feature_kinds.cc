/*
 * Draws random weak features and computes their raw values on a 20 x 20 window sample. The
 * generators keep each granule and rectangle inside the window, and the value functions rely on
 * that, since they index the sample without bounds checks.
 */
#include "feature_kinds.h"

namespace modelgen {

PointFeature RandomPointFeature(std::mt19937_64& rng) {
    static const int kCounts[10] = {2, 2, 2, 2, 4, 4, 4, 6, 6, 8};
    PointFeature f;
    f.count = kCounts[rng() % 10];
    for (int i = 0; i < f.count; ++i) {
        const int L = int(rng() % 4);
        // Leaves room for 2^L pixels from the corner: at level 3 the span is 12, and 12 + 8 just
        // reaches the edge at 20.
        const int span = 20 - (1 << L);
        f.p[i] = {int(rng() % uint64_t(span + 1)), int(rng() % uint64_t(span + 1)), L};
    }
    return f;
}

int32_t PointValue(const PointFeature& f, const WindowSample& s) {
    int32_t v = 0;
    const int half = f.count / 2;
    for (int i = 0; i < f.count; ++i) {
        const GranulePoint& p = f.p[i];
        const int32_t g = s.granule[p.level][p.y * 20 + p.x];
        // Counts are even, so an equal shift in all the granules cancels out.
        v += i < half ? g : -g;
    }
    return v;
}

RectFeature RandomRectFeature(std::mt19937_64& rng) {
    static const int kKinds[5] = {1, 2, 3, 7, 8};
    RectFeature f;
    f.kind = kKinds[rng() % 5];
    auto pick = [&](int lo, int hi) { return lo + int(rng() % uint64_t(hi - lo + 1)); };
    switch (f.kind) {
        case 1: {
            const int w = pick(1, 20), b = pick(1, 10);
            const int x = pick(0, 20 - w), y = pick(0, 20 - 2 * b);
            f.a = {x, y, w, 2 * b};
            f.b = {x, y, w, b};
            break;
        }
        case 2:
        case 7: {
            const int a = pick(1, 6), h = pick(1, 20);
            const int x = pick(0, 20 - 3 * a), y = pick(0, 20 - h);
            f.a = {x, y, 3 * a, h};
            // Kind 2 weights the middle third, kind 7 an outer one picked by a further draw.
            const int third = f.kind == 2 ? 1 : (rng() % 2 ? 0 : 2);
            f.b = {x + third * a, y, a, h};
            break;
        }
        default: {
            const int b = pick(1, 6), w = pick(1, 20);
            const int x = pick(0, 20 - w), y = pick(0, 20 - 3 * b);
            f.a = {x, y, w, 3 * b};
            const int third = f.kind == 3 ? 1 : (rng() % 2 ? 0 : 2);
            f.b = {x, y + third * b, w, b};
            break;
        }
    }
    return f;
}

// Rows hold 21 entries, for edges 0 to 20; unsigned wrap-around in the differences cancels.
static uint32_t RectSum(const WindowSample& s, const HaarRect& r) {
    return s.sum[(r.y + r.h) * 21 + r.x + r.w] - s.sum[r.y * 21 + r.x + r.w] -
           s.sum[(r.y + r.h) * 21 + r.x] + s.sum[r.y * 21 + r.x];
}

int32_t RectValue(const RectFeature& f, const WindowSample& s) {
    // RandomRectFeature never sets d, so it is read for kind 4 only.
    return RectKindValue(f.kind, int32_t(RectSum(s, f.a)), int32_t(RectSum(s, f.b)),
                         f.kind == 4 ? int32_t(RectSum(s, f.d)) : 0);
}

}  // namespace modelgen
