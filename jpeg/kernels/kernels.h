// Per-block kernels of the codec, reached through one table of slots. JpgKernelsInit puts
// the portable forms in every slot and then lets the architecture's init replace those it
// has faster forms for; the portable forms stay callable by name beside them.
#ifndef TAZENDO_JPEG_KERNELS_KERNELS_H
#define TAZENDO_JPEG_KERNELS_KERNELS_H

#include <cstdint>

namespace tz_jpeg {

struct JpgReader;
struct JpgComponent;
struct JpgEncBitWriter;
struct JpgEncComponent;

// Dequantise and inverse-transform one block into 8-bit samples: out, coefficients
// (natural order, cleared where read), sample step, line pitch, dequantisation factors,
// duplicate flag (each row on two lines; the pitch then spans both), last zigzag index,
// 64-word work area.
using JpgIdctFn = void (*)(uint8_t* out, int16_t* coef, uint32_t step, int32_t pitch,
                           const int32_t* dq, uint32_t duplicate, int32_t last, int32_t* work);

// Huffman-decode one sequential block from the reader into the (cleared) block.
// 0, or 0x8010 for a DC size above 15. A marker met inside the block becomes pending.
using JpgDecBlockFn = uint32_t (*)(JpgReader* reader, int16_t* block, JpgComponent* comp,
                                   uint32_t unused);

// Forward DCT with quantisation of one 8x8 block of samples: out (natural order), the
// sample of row 0, column 0, sample step (1..4; any other step leaves out untouched), line
// pitch, and the component's 128 scale words (64 reciprocal scales, 64 rounding terms).
using JpgFdctFn = void (*)(int16_t* out, const uint8_t* src, uint32_t step, int32_t pitch,
                           const uint16_t* table);

// Huffman-code one block of quantised coefficients (natural order) into the bit writer:
// 0, 0x8004 for a value the component's tables cannot code (nothing written for a DC
// difference, the bits so far kept for an AC value), or the flush result.
using JpgEncBlockFn = uint32_t (*)(JpgEncBitWriter* writer, const int16_t* block,
                                   JpgEncComponent* comp);

// One 16x16 block of RGB565 pixels (little-endian) to a 4:2:0 MCU: Y 16x16 with pitch 16,
// Cb and Cr 8x8 with pitch 8; the source pitch is in bytes.
using JpgCscRgb565Fn = void (*)(const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr,
                                int32_t pitch);

struct JpgKernels {
    JpgIdctFn idct[4];  // output 8x8, 4x4, 2x2, 1x1 (scale index 0..3)
    JpgDecBlockFn decBlock;
    JpgFdctFn fdct[2];  // quality mode 0 (truncating), 1 (rounding)
    JpgEncBlockFn encBlock;
    JpgCscRgb565Fn rgb565;
};

void JpgKernelsInit(JpgKernels* k);
// Installs the architecture's forms over the portable ones (32-bit ARM only).
void JpgKernelsInitArch(JpgKernels* k);

// Portable forms.
void JpgDQIDCT8(uint8_t* out, int16_t* coef, uint32_t step, int32_t pitch, const int32_t* dq,
                uint32_t duplicate, int32_t last, int32_t* work);
void JpgDQIDCT4(uint8_t* out, int16_t* coef, uint32_t step, int32_t pitch, const int32_t* dq,
                uint32_t duplicate, int32_t last, int32_t* work);
void JpgDQIDCT2(uint8_t* out, int16_t* coef, uint32_t step, int32_t pitch, const int32_t* dq,
                uint32_t duplicate, int32_t last, int32_t* work);
void JpgDQIDCT1(uint8_t* out, int16_t* coef, uint32_t step, int32_t pitch, const int32_t* dq,
                uint32_t duplicate, int32_t last, int32_t* work);
uint32_t JpgDecBlock(JpgReader* reader, int16_t* block, JpgComponent* comp, uint32_t unused);
void JpgFDCTQ(int16_t* out, const uint8_t* src, uint32_t step, int32_t pitch,
              const uint16_t* table);
void JpgFDCTQ_HQ(int16_t* out, const uint8_t* src, uint32_t step, int32_t pitch,
                 const uint16_t* table);
uint32_t JpgEncBlock(JpgEncBitWriter* writer, const int16_t* block, JpgEncComponent* comp);
void JpgEncCSC_RGB565_YUV420(const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr,
                             int32_t pitch);

#if TAZENDO_JPEG_ARM_KERNELS
// NEON forms.
void JpgDQIDCT8_ARMV7A(uint8_t* out, int16_t* coef, uint32_t step, int32_t pitch,
                       const int32_t* dq, uint32_t duplicate, int32_t last, int32_t* work);
void JpgDQIDCT4_ARMV7A(uint8_t* out, int16_t* coef, uint32_t step, int32_t pitch,
                       const int32_t* dq, uint32_t duplicate, int32_t last, int32_t* work);
void JpgFDCTQ_ARMV7A(int16_t* out, const uint8_t* src, uint32_t step, int32_t pitch,
                     const uint16_t* table);
void JpgFDCTQ_HQ_ARMV7A(int16_t* out, const uint8_t* src, uint32_t step, int32_t pitch,
                        const uint16_t* table);
// A32 forms (assembly, C names).
extern "C" {
void JpgDQIDCT2_ARMV7A(uint8_t* out, int16_t* coef, uint32_t step, int32_t pitch,
                       const int32_t* dq, uint32_t duplicate, int32_t last, int32_t* work);
void JpgDQIDCT1_ARMV7A(uint8_t* out, int16_t* coef, uint32_t step, int32_t pitch,
                       const int32_t* dq, uint32_t duplicate, int32_t last, int32_t* work);
void JpgEncCSC_RGB565_YUV420_ARMV6(const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr,
                                   int32_t pitch);
}
// Thin wrappers around A32 cores: the flush (block coder), the marker test, the look-ahead
// and the give-back of unused bytes (block decoder) stay in C++.
uint32_t JpgEncBlock_ARMV5(JpgEncBitWriter* writer, const int16_t* block, JpgEncComponent* comp);
uint32_t JpgDecBlock_ARMV5(JpgReader* reader, int16_t* block, JpgComponent* comp, uint32_t unused);
#endif

}  // namespace tz_jpeg

#endif
