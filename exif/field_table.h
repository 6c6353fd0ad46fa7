// The 73 fields of the EXIF record: tag, slot, directory, how the value is held and where.
#ifndef TAZENDO_EXIF_FIELD_TABLE_H
#define TAZENDO_EXIF_FIELD_TABLE_H

#include <cstdint>

#include "exif/exif.h"

namespace tz_exif {

enum class Dir : uint8_t { Ifd0, Exif, Gps, Interop, Ifd1 };

enum class Held : uint8_t {
    Fixed,      // `size` bytes in the record
    Text,       // owned zero-terminated text
    Iso,        // owned u16 array, count = number of values
    MakerNote,  // owned bytes, count = number of bytes
    Offset,     // an offset as last read; get only
    NoAccess    // GPSInfoIFDPointer: neither get nor set
};

struct FieldSlot {
    uint32_t id;
    uint8_t slot;
    Dir dir;
    Held held;
    uint8_t size;     // Fixed and Offset: the exact byte size of get and set
    uint16_t offset;  // of the value (or of the owning pointer) inside ExifInfo
};

// Slot numbers the code names directly.
enum Slot : uint8_t {
    kSlotMake = 0,
    kSlotModel = 1,
    kSlotUserComment = 8,
    kSlotIso = 14,
    kSlotMakerNote = 44,
    kSlotGpsVersion = 45,
    kSlotGpsLatRef = 46,
    kSlotGpsLat = 47,
    kSlotGpsLonRef = 48,
    kSlotGpsLon = 49,
    kSlotGpsAltRef = 50,
    kSlotGpsAlt = 51,
    kSlotGpsArea = 58,
    kSlotInteropIndex = 60,
    kSlotExifPointer = 61,
    kSlotGpsPointer = 62,
    kSlotInteropPointer = 63,
    kSlotThumbOffset = 64,
    kSlotThumbLength = 65,
    kSlotGainControl = 68,
    kSlotInteropVersion = 69
};

extern const FieldSlot kFieldSlots[MEXIF_FIELD_COUNT];

// The row of an id, or null for ids outside the table.
const FieldSlot* FindSlot(uint32_t id);

inline uint8_t* FieldBytes(ExifInfo* info, const FieldSlot& f) {
    return reinterpret_cast<uint8_t*>(info) + f.offset;
}
inline const uint8_t* FieldBytes(const ExifInfo* info, const FieldSlot& f) {
    return reinterpret_cast<const uint8_t*>(info) + f.offset;
}
// The owning pointer of a Text, Iso or MakerNote field.
inline void*& OwnedBlock(ExifInfo* info, const FieldSlot& f) {
    return *reinterpret_cast<void**>(FieldBytes(info, f));
}
inline const void* OwnedBlock(const ExifInfo* info, const FieldSlot& f) {
    return *reinterpret_cast<void* const*>(FieldBytes(info, f));
}

}  // namespace tz_exif

#endif
