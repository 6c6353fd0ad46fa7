// Portable RGB565 to 4:2:0 conversion of one 16x16 block: Y for every pixel, Cb and Cr
// from the top-left pixel of each 2x2 group.
#include <cstddef>

#include "jpeg/kernels/kernels.h"

namespace tz_jpeg {

void JpgEncCSC_RGB565_YUV420(const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr,
                             int32_t pitch) {
    for (int row = 0; row < 16; ++row) {
        const uint8_t* s = src + static_cast<ptrdiff_t>(row) * pitch;
        uint8_t* yo = y + row * 16;
        for (int x = 0; x < 16; ++x) {
            int32_t v = s[2 * x] | s[2 * x + 1] << 8;
            int32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
            yo[x] = static_cast<uint8_t>((616 * r + 600 * g + 232 * b) >> 8);
            if ((row & 1) == 0 && (x & 1) == 0) {
                int c = (row >> 1) * 8 + (x >> 1);
                cb[c] = static_cast<uint8_t>((b * 1024 + 32768 - 336 * (r + g)) >> 8);
                cr[c] = static_cast<uint8_t>((r * 1024 + 32768 - 424 * g - 160 * b) >> 8);
            }
        }
    }
}

}  // namespace tz_jpeg
