// Small checked helpers over MStream: exact reads, big-endian words, seeks in 64-bit
// arithmetic, and the walk over the marker segments at the head of a JPEG stream.
#ifndef TAZENDO_EXIF_STREAM_IO_H
#define TAZENDO_EXIF_STREAM_IO_H

#include <cstdint>

#include "exif/exif.h"

namespace tz_exif {

bool ReadExact(MStream* s, void* buffer, uint32_t count);
bool ReadByte(MStream* s, uint8_t* value);
bool ReadBE16(MStream* s, uint16_t* value);
bool SeekTo(MStream* s, int64_t position);
bool SeekBy(MStream* s, int64_t offset);
// -1 when the position or size cannot be had.
int64_t TellOf(MStream* s);
int64_t SizeOf(MStream* s);
bool WriteExact(MStream* s, const void* data, uint32_t count);
// Writes count copies of the byte through the buffer.
bool WriteFill(MStream* s, uint8_t byte, uint64_t count, uint8_t* buffer, uint32_t bufferSize);

// Seeks to the start and checks for SOI. 0, or the code given for a missing SOI, 4101 or
// 4102.
int32_t ExpectSOI(MStream* s, int32_t notJpegCode);

// Reads the next marker at a segment boundary, skipping 0xFF fill bytes. 0, 4102 on a
// short read, or `corruptCode` when the byte there is not 0xFF.
int32_t ReadMarker(MStream* s, uint8_t* marker, int32_t corruptCode);

// Reads a segment length; one below 2 cannot be a length and gives `corruptCode`.
int32_t ReadSegmentLength(MStream* s, uint16_t* length, int32_t corruptCode);

// From SOI, walks the segments to the first SOFn and reads its height and width (and the
// component count). 0; 3 when SOS or EOI comes first or the structure is broken; 4101;
// 4102.
struct SofInfo {
    uint8_t marker;
    uint32_t width;
    uint32_t height;
    uint32_t components;
};
int32_t FindSOF(MStream* s, SofInfo* sof, int32_t skipFailCode);

}  // namespace tz_exif

#endif
