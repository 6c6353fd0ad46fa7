// Walking a run of whole JPEG segments held in memory (marker, big-endian length counting
// itself, payload), as the collector hands them out and the writer makes them.
#ifndef TAZENDO_EXIF_SEGMENTS_H
#define TAZENDO_EXIF_SEGMENTS_H

#include <cstdint>

#include "exif/bytes.h"

namespace tz_exif {

struct Segment {
    uint8_t marker = 0;
    uint64_t offset = 0;  // of the 0xFF
    uint32_t length = 0;  // the length field
    uint64_t payload() const { return offset + 4; }
    uint64_t payloadSize() const { return length - 2u; }
    uint64_t end() const { return offset + 2 + length; }
};

class SegmentWalker {
public:
    SegmentWalker(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}

    // The next segment. False at the end of the run, or when the header or the segment is
    // not whole inside it (then broken() is true).
    bool Next(Segment* s) {
        if (pos_ >= size_) return false;
        if (size_ - pos_ < 4 || data_[pos_] != 0xFF) {
            broken_ = true;
            return false;
        }
        s->marker = data_[pos_ + 1];
        s->offset = pos_;
        s->length = LoadBE16(data_ + pos_ + 2);
        if (s->length < 2 || s->end() > size_) {
            broken_ = true;
            return false;
        }
        pos_ = s->end();
        return true;
    }
    bool broken() const { return broken_; }

private:
    const uint8_t* data_;
    uint64_t size_;
    uint64_t pos_ = 0;
    bool broken_ = false;
};

// True when the segment's payload starts with the given identifier.
inline bool SegmentHasId(const uint8_t* data, const Segment& s, const uint8_t* id, uint32_t n) {
    if (s.payloadSize() < n) return false;
    for (uint32_t i = 0; i < n; ++i)
        if (data[s.payload() + i] != id[i]) return false;
    return true;
}

}  // namespace tz_exif

#endif
