// TIFF directory entries inside a bounds-checked payload.
#ifndef TAZENDO_EXIF_TIFF_H
#define TAZENDO_EXIF_TIFF_H

#include <cstdint>

#include "exif/bytes.h"

namespace tz_exif {

enum TiffType : uint16_t {
    kByte = 1,
    kAscii = 2,
    kShort = 3,
    kLong = 4,
    kRational = 5,
    kUndefined = 7,
    kSLong = 9,
    kSRational = 10
};

// Bytes per element of the types this library reads; 0 for the others (skipped).
inline uint32_t TiffElementSize(uint16_t type) {
    switch (type) {
        case kByte: case kAscii: case kUndefined: return 1;
        case kShort: return 2;
        case kLong: case kSLong: return 4;
        case kRational: case kSRational: return 8;
        default: return 0;
    }
}

struct TiffEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t elementSize = 0;
    uint64_t byteSize = 0;     // count x element size, never wrapped
    uint64_t fieldOffset = 0;  // of the 4-byte value field
};

// False when the 12 bytes at `offset` are not inside the payload.
inline bool ReadTiffEntry(const View& v, uint64_t offset, TiffEntry* e) {
    if (!v.has(offset, 12)) return false;
    e->tag = v.u16(offset);
    e->type = v.u16(offset + 2);
    e->count = v.u32(offset + 4);
    e->elementSize = TiffElementSize(e->type);
    e->byteSize = uint64_t{e->count} * e->elementSize;
    e->fieldOffset = offset + 8;
    return true;
}

// Where the value stands: in the value field when it has at most 4 bytes, else at the
// offset the field holds. False when the whole value is not inside the payload.
inline bool TiffValueOffset(const View& v, const TiffEntry& e, uint64_t* at) {
    *at = e.byteSize <= 4 ? e.fieldOffset : v.u32(e.fieldOffset);
    return v.has(*at, e.byteSize);
}

// Element i of a value at `at`, converted by type (a rational gives its numerator).
inline uint32_t TiffElement(const View& v, const TiffEntry& e, uint64_t at, uint32_t i) {
    const uint64_t p = at + uint64_t{i} * e.elementSize;
    switch (e.elementSize) {
        case 1: return v.data[p];
        case 2: return v.u16(p);
        default: return v.u32(p);
    }
}

// The first element of the value field, by type.
inline uint32_t TiffScalar(const View& v, const TiffEntry& e) {
    switch (e.elementSize) {
        case 1: return v.data[e.fieldOffset];
        case 2: return v.u16(e.fieldOffset);
        default: return v.u32(e.fieldOffset);
    }
}

}  // namespace tz_exif

#endif
