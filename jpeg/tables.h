// Constant tables of the codec.
#ifndef TAZENDO_JPEG_TABLES_H
#define TAZENDO_JPEG_TABLES_H

#include <cstdint>

namespace tz_jpeg {

// Zigzag index to natural (row-major) index; 16 extra entries of 63 catch runs that
// overshoot the block.
extern const uint8_t jpg_natural_order[80];
// 1 - 2^k: the sign extension of a k-bit magnitude whose top bit is 0.
extern const int32_t jpg_extend_tbl[16];
// Q14 factors folded into the dequantisation tables, one row per output size
// (8x8, 4x4, 2x2, 1x1), natural order.
extern const int16_t jpg_idct_scale_tbl[4][64];
// Last zigzag position to keep per scale index.
extern const int32_t jpg_scalese_tbl[4];
// Sampling mode by Hmax + 3 * Vmax.
extern const uint32_t jpg_yuvsample_tbl[9];
// Block write mode by 3 * vertical case + horizontal case (0 inside, 1 cut, 2 outside):
// 0 whole block, 1 columns inside, 2 rows inside, 3 both, 4 nothing.
extern const uint32_t jpg_mcumode_tbl[9];

}  // namespace tz_jpeg

#endif
