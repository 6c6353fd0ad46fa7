// Plane layout of an allocated bitmap, shared by the allocator and the loaders.
#ifndef TAZENDO_CODEC_UTILS_BITMAP_LAYOUT_H
#define TAZENDO_CODEC_UTILS_BITMAP_LAYOUT_H

#include <cstdint>

#include "codec/codec.h"

namespace tz_codec {

// The largest block any allocation of this subsystem asks for: the heap takes u32 sizes,
// and a size above 2^31 is out of reach on the 32-bit target anyway.
constexpr uint64_t kMaxBlockBytes = 0x7FFFFFFFu;

struct BitmapLayout {
    int64_t pitch[3];
    uint64_t rows[3];
    uint64_t offset[3];  // of planes 1 and 2 from the block start
    uint64_t block;
    uint32_t planes;
};

MdResult ComputeBitmapLayout(const __tag_MBITMAP& bitmap, BitmapLayout* out);

}  // namespace tz_codec

#endif
