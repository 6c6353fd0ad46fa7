// Box filter of an 8-bit map in place, through an integral image of the map with its
// border pixels repeated outward.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>

#include "compose/box_integral.h"
#include "compose/compose.h"
#include "compose/region_pass.h"
#include "engine/engine.h"
#include "platform/platform.h"

namespace {

// The integral image holds 32-bit sums that wrap: a box sum (at most 255 n^2) is still exact
// as a difference of wrapped entries while n stays below 4104, and from n = 363 on the
// reciprocal k is 0, so the sum no longer matters.
using Sum = uint32_t;

int32_t Filter(MMemMgr mm, _tag_QTZD_MEMBLOCK* block, uint8_t* map, int32_t width,
               int32_t height, int64_t r, int32_t mode) {
    const uint64_t n = 2 * static_cast<uint64_t>(r) + 1;
    const uint64_t cols = static_cast<uint64_t>(width) + n;
    const uint64_t rows = static_cast<uint64_t>(height) + n;
    if (cols * rows > UINT32_MAX / sizeof(Sum)) return 4;
    tz_compose::Scratch scratch(mm, block, cols * rows * sizeof(Sum));
    if (!scratch.ok()) return 4;
    Sum* integral = scratch.as<Sum>();
    const size_t stride = static_cast<size_t>(cols);
    tz_compose::BuildPaddedIntegral(map, width, height, r, integral);

    // The reciprocal of the window area in 16.16; rounding it up can give a mean of 256 on
    // a full window (radius 9, 10, 18, 23), which is stored as 255.
    const uint64_t area = n * n;
    const uint64_t k = (area + 131072) / (2 * area);
    const size_t span = static_cast<size_t>(n);
    for (int32_t y = 0; y < height; ++y) {
        const Sum* top = integral + static_cast<size_t>(y) * stride;
        const Sum* bottom = top + span * stride;
        uint8_t* out = map + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            const uint64_t s = static_cast<Sum>(bottom[x + span] - top[x + span] - bottom[x] + top[x]);
            const uint64_t mean = std::min<uint64_t>((k * s + 32768) >> 16, 255);
            uint8_t& p = out[x];
            switch (mode) {
                case 0:
                    if (mean > 0) p = 255;
                    break;
                case 1: p = static_cast<uint8_t>(mean); break;
                case 2:
                    if (p == 1)
                        p = 0;
                    else if (mean > 1)
                        p = 255;
                    break;
                default:
                    p = p == 1 ? 0 : mean > 250 ? 255 : 0;
                    break;
            }
        }
    }
    return 0;
}

}  // namespace

extern "C" int32_t QTZD_BoxBlur(MMemMgr mm, _tag_QTZD_MEMBLOCK* block, uint8_t* map,
                                int32_t width, int32_t height, int32_t radius, int32_t mode) {
    if (map == nullptr || width < 1 || height < 1 || radius < 0) return 2;
    if (mode < 0 || mode > 3) return 0;
    return Filter(mm, block, map, width, height, radius, mode);
}
