// The two families of weak features the boosting draws from: granule point features (the
// sparse table format) and rectangle features (the LUT Haar table format), with their raw
// values on a 20 x 20 window sample.
#ifndef TAZENDO_TOOLS_MODELGEN_FEATURE_KINDS_H
#define TAZENDO_TOOLS_MODELGEN_FEATURE_KINDS_H

#include <random>

#include "data.h"
#include "tables.h"

namespace modelgen {

struct PointFeature {
    int count = 2;  // 2, 4, 6 or 8 points
    GranulePoint p[8];
};
PointFeature RandomPointFeature(std::mt19937_64& rng);
int32_t PointValue(const PointFeature& f, const WindowSample& s);

// Rectangle kinds whose value keeps its sign under left-right reflection, so that a mirror
// table is exact: 1, 2, 3, 7 and 8. The converted tables' kinds 0 (two halves side by side)
// and 4 (four quarters, d the lower right one) are valued too, so that their stages can be
// run and trained upon.
struct RectFeature {
    int kind = 1;
    HaarRect a, b, d;
};
RectFeature RandomRectFeature(std::mt19937_64& rng);
int32_t RectValue(const RectFeature& f, const WindowSample& s);
// A rectangle feature's value from the sums of its rectangles a, b and d (d of kind 4 only).
inline int32_t RectKindValue(int kind, int32_t A, int32_t B, int32_t D) {
    switch (kind) {
        case 0:
        case 1: return 2 * B - A;  // b is the first half
        case 4: return 2 * (B + D) - A;  // b and d the upper left and lower right quarters
        default: return 3 * B - A;
    }
}

}  // namespace modelgen

#endif
