// Byte-order helpers and a bounds-checked view over a block of bytes. Every offset and
// size that comes from a file goes through View::has before it is used.
#ifndef TAZENDO_EXIF_BYTES_H
#define TAZENDO_EXIF_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tz_exif {

inline uint16_t LoadBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint16_t LoadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadBE32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint32_t LoadLE32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline void StoreBE16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void StoreLE16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreBE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
inline void StoreLE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// A read-only window [data, data + size) with byte order.
struct View {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    bool littleEndian = true;

    // An item lies inside when offset + length <= size, in 64 bits so nothing wraps.
    bool has(uint64_t offset, uint64_t length) const {
        return offset <= size && length <= size - offset;
    }
    uint16_t u16(uint64_t off) const {
        return littleEndian ? LoadLE16(data + off) : LoadBE16(data + off);
    }
    uint32_t u32(uint64_t off) const {
        return littleEndian ? LoadLE32(data + off) : LoadBE32(data + off);
    }
};

// Segment markers of a JPEG stream.
enum : uint8_t {
    kSOI = 0xD8,
    kEOI = 0xD9,
    kSOS = 0xDA,
    kDQT = 0xDB,
    kAPP0 = 0xE0,
    kAPP1 = 0xE1,
    kAPP2 = 0xE2,
    kAPP14 = 0xEE,
    kCOM = 0xFE
};

inline bool IsSOF(uint8_t m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}
inline bool IsAppOrCom(uint8_t m) { return (m >= kAPP0 && m <= kAPP14) || m == kCOM; }

constexpr uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint8_t kFpxrId[4] = {'F', 'P', 'X', 'R'};

}  // namespace tz_exif

#endif
