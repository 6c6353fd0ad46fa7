// The summed-area table of a map with its edge rows and columns repeated r times on every
// side, shared by the box filters. Entries wrap in the unsigned type Sum: a window's sum is
// taken as the difference of four entries, which is exact modulo 2^bits whatever the
// table's totals reach.
#ifndef TAZENDO_COMPOSE_BOX_INTEGRAL_H
#define TAZENDO_COMPOSE_BOX_INTEGRAL_H

#include <stddef.h>
#include <stdint.h>

#include <algorithm>

namespace tz_compose {

// integral holds (width + 2r + 1) x (height + 2r + 1) entries; row 0 and column 0 are 0.
template <class Sum, class T>
void BuildPaddedIntegral(const T* map, int32_t width, int32_t height, int64_t r, Sum* integral) {
    const uint64_t n = 2 * static_cast<uint64_t>(r) + 1;
    const uint64_t cols = static_cast<uint64_t>(width) + n;
    const uint64_t rows = static_cast<uint64_t>(height) + n;
    const size_t stride = static_cast<size_t>(cols);
    std::fill_n(integral, stride, Sum{0});
    for (uint64_t i = 1; i < rows; ++i) {
        const int64_t srcRow = std::clamp<int64_t>(static_cast<int64_t>(i) - 1 - r, 0, height - 1);
        const T* src = map + static_cast<size_t>(srcRow) * static_cast<size_t>(width);
        const Sum* above = integral + (i - 1) * stride;
        Sum* row = integral + i * stride;
        row[0] = 0;
        Sum run = 0;
        for (uint64_t j = 1; j < cols; ++j) {
            const int64_t c = std::clamp<int64_t>(static_cast<int64_t>(j) - 1 - r, 0, width - 1);
            // Negative entries enter the unsigned sums as their two's complement.
            run += static_cast<Sum>(static_cast<int64_t>(src[c]));
            row[j] = above[j] + run;
        }
    }
}

}  // namespace tz_compose

#endif
