// What the image library's EXIF handle shares between opening, writing back and fields.
#ifndef TAZENDO_CODEC_UTILS_EXIF_INTERNAL_H
#define TAZENDO_CODEC_UTILS_EXIF_INTERNAL_H

#include <cstddef>
#include <cstring>

#include "codec/codec.h"

namespace tz_codec {

// The two handles agree on their head: EXIF tag numbers touch nothing else.
#define TZ_SAME_WORD(field) \
    static_assert(offsetof(MDEXIF_HANDLE, field) == offsetof(MEXIF_HANDLE, field), #field " at the same place")
TZ_SAME_WORD(info);
TZ_SAME_WORD(trailer);
TZ_SAME_WORD(thumbnail);
TZ_SAME_WORD(thumbnailSize);
TZ_SAME_WORD(thumbnailWidth);
TZ_SAME_WORD(thumbnailHeight);
TZ_SAME_WORD(exifModified);
TZ_SAME_WORD(thumbnailModified);
#undef TZ_SAME_WORD
static_assert(offsetof(MDEXIF_HANDLE, manager) == offsetof(MEXIF_HANDLE, memMgr), "word 0 at the same place");

// A heap copy of `size` bytes (at least one byte is allocated), or null.
inline uint8_t* CopyBytes(const void* data, uint32_t size) {
    auto* p = static_cast<uint8_t*>(MMemAlloc(nullptr, size ? size : 1));
    if (p && size) std::memcpy(p, data, size);
    return p;
}

inline void FreeBytes(uint8_t*& p) {
    MMemFree(nullptr, p);
    p = nullptr;
}

// Index of the slot holding `recordId`, or -1.
inline int32_t FindSlot(const MDEXIF_HANDLE* h, uint32_t recordId) {
    for (uint32_t i = 0; i < h->slotCount && i < MDEXIF_APP2_SLOTS; ++i) {
        if (h->slots[i].recordId == recordId) return static_cast<int32_t>(i);
    }
    return -1;
}

// Bytes one tagged APP2 segment carries.
constexpr uint32_t kApp2Payload = 65514;
constexpr uint32_t kApp2Header = 22;

}  // namespace tz_codec

#endif
