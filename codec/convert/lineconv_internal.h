// Line converter contexts and their row kernels.
#ifndef TAZENDO_CODEC_CONVERT_LINECONV_INTERNAL_H
#define TAZENDO_CODEC_CONVERT_LINECONV_INTERNAL_H

#include <cstdint>

#include "codec/codec.h"

struct MdConvertContext;

namespace tz_codec {

// A row kernel: converts `pixels` source pixels into the destination row. `mask` is the
// 1-bit transparency row of an icon (ICO kernels only).
typedef void (*LineRowFn)(const uint8_t* source, const uint8_t* mask, uint8_t* destination, uint32_t pixels,
                          const MdConvertContext* context);

// One slot per supported (source, target) pair: the plain kernel, the fill-mode kernel
// (skips zero source pixels) and the ICO kernel (alpha from a mask), null where the pair
// has none.
struct LineKernelSlot {
    uint32_t key;  // source << 16 | target
    LineRowFn plain;
    LineRowFn fill;
    LineRowFn ico;
};

struct LineKernelTable {
    const LineKernelSlot* slots;
    uint32_t count;
};

// The slots, filled once by the architecture's init (portable forms only so far).
const LineKernelTable& LineKernels();
const LineKernelSlot* FindLineKernel(uint32_t key);
// The portable forms, in slot order; also the reference the fast forms are tested against.
const LineKernelTable& PortableLineKernels();

}  // namespace tz_codec

struct MdConvertContext {
    uint32_t key;
    uint32_t sourceBits, targetBits;
    uint8_t* sourcePalette;  // 2^sourceBits entries {B, G, R, A}, owned
    uint8_t* targetPalette;  // owned
    tz_codec::LineRowFn row;
    tz_codec::LineRowFn icoRow;
    uint32_t transparentColour;
    uint32_t transparencyOn;
    uint32_t pngTransparency;
    uint32_t supportTransparency;
    uint32_t gifTransparentIndex;
    uint32_t background;
    uint32_t backgroundSet;
    uint32_t gifTransparency;
    uint32_t icoTransparency;
    uint32_t alphaSet;
    uint32_t alpha;
};

#endif
