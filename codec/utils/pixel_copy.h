// Copying the pixels of one bitmap into another of the same format and size, each side
// read and written at its own pitches, and only the bytes a row of the picture holds.
#ifndef TAZENDO_CODEC_UTILS_PIXEL_COPY_H
#define TAZENDO_CODEC_UTILS_PIXEL_COPY_H

#include <cstdint>

#include "codec/codec.h"

namespace tz_codec {

// The bytes and rows of one plane of a picture (two-plane formats: the interleaved
// chroma plane once, as plane 1).
struct PlaneSpan {
    uint64_t rowBytes;
    int64_t rows;
};

struct PixelSpans {
    PlaneSpan plane[3];
    uint32_t planes;      // planes to copy: 1, 2 (two-plane) or 3
    uint32_t hSub, vSub;  // chroma subsampling
    uint32_t chromaStep;  // bytes per chroma sample pair member: 2 for two-plane formats
};

MdResult SpansOf(uint32_t format, int64_t width, int64_t height, PixelSpans* out);

// The first byte of plane p as a copy sees it (two-plane: the lower of the two pointers).
uint8_t* PlaneStart(const __tag_MBITMAP& b, const PixelSpans& s, int p);

// A bitmap written through its planes and pitches must describe itself: size, a format
// with a layout, planes present and pitches positive. 0, 2 or 3.
MdResult CheckWritable(const __tag_MBITMAP& b);

// 0, 2 for a size, format or plane mismatch, 3 for a format without a layout.
MdResult CopyPixels(const __tag_MBITMAP& source, __tag_MBITMAP* destination);

}  // namespace tz_codec

#endif
