// Sharpness of a face rect on the luma plane: the mean gradient energy, and a mean of the
// strongest neighbour step weighted toward the rect's centre.

#include <algorithm>
#include <cstdint>

#include "compose/compose.h"

namespace {

struct Interior {
    const uint8_t* base;
    int64_t pitch;
    __tag_rect r;  // the rect clipped to the image, inclusive
    bool ok;
};

// The rect within the image; its interior is what the measures visit, their neighbours
// stay inside the clipped rect.
Interior Clip(const __tag_KETH_OFFSCREEN* im, __tag_rect r) {
    Interior in{};
    if (im == nullptr || im->plane[0] == nullptr || im->width <= 0 || im->height <= 0) return in;
    in.base = im->plane[0];
    in.pitch = im->pitch[0];
    in.r = __tag_rect{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, im->width - 1),
                      std::min(r.bottom, im->height - 1)};
    in.ok = in.r.right >= in.r.left && in.r.bottom >= in.r.top;
    return in;
}

inline int32_t Px(const Interior& in, int32_t x, int32_t y) { return in.base[y * in.pitch + x]; }

inline int64_t Sq(int32_t v) { return static_cast<int64_t>(v) * v; }

}  // namespace

extern "C" {

int32_t image_Blur_Metrics(const __tag_KETH_OFFSCREEN* image, __tag_rect rect) {
    const Interior in = Clip(image, rect);
    if (!in.ok) return 0;
    uint64_t sum = 0;
    uint64_t n = 0;
    for (int32_t y = in.r.top + 1; y < in.r.bottom; ++y) {
        for (int32_t x = in.r.left + 1; x < in.r.right; ++x) {
            sum += static_cast<uint64_t>(Sq(Px(in, x + 1, y) - Px(in, x - 1, y)) +
                                         Sq(Px(in, x, y + 1) - Px(in, x, y - 1)));
            ++n;
        }
    }
    if (n == 0) n = 1;
    const uint64_t mean = (n + 2 * sum) / (2 * n);
    return static_cast<int32_t>(std::min<uint64_t>(mean, 10000));
}

int32_t image_Blur_Metrics_experiment(const __tag_KETH_OFFSCREEN* image, __tag_rect rect) {
    const Interior in = Clip(image, rect);
    if (!in.ok) return 0;
    const int64_t halfW = (static_cast<int64_t>(in.r.right) - in.r.left + 1) >> 1;
    const int64_t halfH = (static_cast<int64_t>(in.r.bottom) - in.r.top + 1) >> 1;
    int64_t sum = 0;
    int64_t total = 0;
    for (int32_t y = in.r.top + 1; y < in.r.bottom; ++y) {
        const int64_t r = y - in.r.top;  // interior rows and columns count from 1
        const int64_t rowWeight = halfH + 1 - std::abs(r - halfH);
        for (int32_t x = in.r.left + 1; x < in.r.right; ++x) {
            const int64_t c = x - in.r.left;
            const int32_t p = Px(in, x, y);
            const int64_t m = std::max(std::max(Sq(p - Px(in, x - 1, y)), Sq(p - Px(in, x + 1, y))),
                                       std::max(Sq(p - Px(in, x, y - 1)), Sq(p - Px(in, x, y + 1))));
            if (m <= 10) continue;
            const int64_t weight = (halfW + 1 - std::abs(c - halfW)) + rowWeight;
            sum += m * weight;
            total += weight;
        }
    }
    if (total < 1) total = 1;
    return static_cast<int32_t>(sum / total);
}

}  // extern "C"
