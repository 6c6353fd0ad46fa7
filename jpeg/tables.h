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


// Encoder tables.

// round(4096 / (a(r) a(c))) in natural order, a(0) = 1, a(k) = sqrt(2) cos(k pi / 16): the
// factors the fast forward transform leaves on its coefficients.
extern const uint16_t jpg_aanscale_tbl[64];
// round(32768 / q) for q = 1..255; entry 0 is 32768.
struct JpgInvQuantTable {
    uint16_t v[256];
    constexpr JpgInvQuantTable() : v() {
        v[0] = 32768;
        // 32768 / q never ends in exactly one half, so this rounds to nearest.
        for (uint32_t q = 1; q < 256; ++q) v[q] = static_cast<uint16_t>((65536 + q) / (2 * q));
    }
};
extern const JpgInvQuantTable jpg_invquant_tbl;
// Luminance and chrominance quantisers of quality 50, natural order.
extern const uint8_t jpg_std_luminance_qt[64];
extern const uint8_t jpg_std_chrominance_qt[64];

// A Huffman table as DHT carries it: bits[1..16] code counts (bits[0] unused), symbols.
struct JpgHuffSpec {
    uint8_t bits[17];
    uint8_t count;
    const uint8_t* symbols;
};
extern const JpgHuffSpec jpg_std_dc_luminance, jpg_std_dc_chrominance;
extern const JpgHuffSpec jpg_std_ac_luminance, jpg_std_ac_chrominance;
// The reduced AC tables: end of block and runs 0..3 with sizes 1..10 only.
extern const JpgHuffSpec jpg_clip_ac_luminance, jpg_clip_ac_chrominance;

// Per input format: processing layer (0 JPEG stream, 1 quantised coefficients, 2 YCbCr
// samples, 3 RGB samples, 4 and 5 none), sampling mode (kModeFromWord: the creation word's),
// and the byte step between horizontal neighbours of components 0, 1, 2.
constexpr uint8_t kModeFromWord = 0xFF;
extern const uint8_t jpg_layer_tbl[24];
extern const uint8_t jpg_yuv_tbl[24];
extern const uint8_t jpg_yccrun_tbl[24][3];
// Packed formats: byte offset of each component from plane 0, and whether it lies on the
// odd row (one pitch further).
struct JpgPackedOffset {
    uint8_t offset;
    uint8_t oddRow;
};
extern const JpgPackedOffset jpg_packed_tbl[24][3];
// Chroma reduction of RGB input per sampling mode: 3 average of 2 x 2, 2 of horizontal
// pairs, 1 of vertical pairs, 0 none, 4 no chroma.
extern const uint8_t jpg_yccsubsample_tbl[5];
// RGB to YCbCr in Q16 (full-range BT.601): Y = T0[R] + T1[G] + T2[B], Cb = T3[R] + T4[G]
// + T5[B], Cr = T5[R] + T6[G] + T7[B], each >> 16; rounding and the offset 128 are in T2
// and T5.
struct JpgRgb2YccTable {
    int32_t t[8][256];
    constexpr JpgRgb2YccTable() : t() {
        for (int32_t i = 0; i < 256; ++i) {
            t[0][i] = 19595 * i;
            t[1][i] = 38470 * i;
            t[2][i] = 7471 * i + 32768;
            t[3][i] = -11059 * i;
            t[4][i] = -21709 * i;
            t[5][i] = 32768 * i + 8421375;
            t[6][i] = -27439 * i;
            t[7][i] = -5329 * i;
        }
    }
};
extern const JpgRgb2YccTable jpg_rgb2ycc_tbl;

}  // namespace tz_jpeg

#endif
