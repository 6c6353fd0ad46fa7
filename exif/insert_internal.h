// What the insertion shares with the XMP writer: the EXIF region of a stream, the plan
// that fills a region with a block, and the tail move.
#ifndef TAZENDO_EXIF_INSERT_INTERNAL_H
#define TAZENDO_EXIF_INSERT_INTERNAL_H

#include <cstdint>

#include "exif/exif.h"

namespace tz_exif {

// The bytes written in place of a region: the block, its first APP1 widened by `widen`
// zero bytes at its end (the segments after it follow the widened APP1), and then
// `padding` bytes of comment segments. Never a fill byte between segments.
struct Composition {
    const uint8_t* block = nullptr;
    uint32_t size = 0;
    bool haveApp1 = false;
    uint32_t app1Offset = 0;
    uint32_t app1Length = 0;
    uint32_t widen = 0;
    uint64_t padding = 0;
    uint64_t total() const { return uint64_t{size} + widen + padding; }
};

// Plans how the block fills a region of `room` bytes; total() is at least the room
// unless the block itself is longer (then the stream must grow).
Composition PlanComposition(const uint8_t* block, uint32_t size, uint64_t room);

// Writes the composition at the current position; false on a short write.
bool WriteComposition(MStream* s, const Composition& c, uint8_t* buffer, uint32_t bufferSize);

// Replaces [start, start + room) of the stream by the composition, growing the stream and
// moving its tail first when the composition is longer. 0, 4101, 4102 or 4103.
int32_t ReplaceRegion(MStream* s, int64_t start, int64_t room, const Composition& c,
                      uint8_t* buffer, uint32_t bufferSize, int32_t shortWriteCode);

constexpr int32_t kMoveBufferBytes = 32768;

}  // namespace tz_exif

#endif
