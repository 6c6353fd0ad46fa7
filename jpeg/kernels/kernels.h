// Per-block kernels of the codec, reached through one table of slots. JpgKernelsInit puts
// the portable forms in every slot and then lets the architecture's init replace those it
// has faster forms for; the portable forms stay callable by name beside them.
#ifndef TAZENDO_JPEG_KERNELS_KERNELS_H
#define TAZENDO_JPEG_KERNELS_KERNELS_H

#include <cstdint>

namespace tz_jpeg {

struct JpgReader;
struct JpgComponent;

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

struct JpgKernels {
    JpgIdctFn idct[4];  // output 8x8, 4x4, 2x2, 1x1 (scale index 0..3)
    JpgDecBlockFn decBlock;
};

void JpgKernelsInit(JpgKernels* k);
// Installs the architecture's forms over the portable ones (nothing yet on any target).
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

}  // namespace tz_jpeg

#endif
