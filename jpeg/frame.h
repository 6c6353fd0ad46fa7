// The codec frame shared by the decoder and the encoder: the memory shim (16-byte aligned
// blocks, optional caller allocation callbacks with their record of outstanding blocks)
// and the stream shim (platform streams or the caller's I/O callback).
#ifndef TAZENDO_JPEG_FRAME_H
#define TAZENDO_JPEG_FRAME_H

#include <cstdint>

#include "jpeg/jpeg.h"

namespace tz_jpeg {

constexpr int kJpgMemSlotCount = 18;

// Record of the blocks handed out by the caller's allocation callback.
struct JpgMemSlots {
    void* slot[kJpgMemSlotCount];
};

// What every allocation of one handle goes through.
struct JpgMemHooks {
    oqyJpgAllocCallback alloc = nullptr;
    oqyJpgFreeCallback free = nullptr;
    void* userData = nullptr;
    JpgMemSlots* slots = nullptr;  // only with an allocation callback
};

void* JpgMemAlloc(uint32_t size, oqyJpgAllocCallback alloc, JpgMemSlots* slots, void* userData);
void JpgMemFree(void* aligned, oqyJpgFreeCallback free, JpgMemSlots* slots, void* userData);
void* JpgMemCopy(void* dst, const void* src, uint32_t count);
void* JpgMemSet(void* dst, int32_t byte, uint32_t count);

// Sets up the hooks of a new handle: the slot record is made on the platform heap when an
// allocation callback is given. False when that fails.
bool JpgMemHooksInit(JpgMemHooks* hooks, oqyJpgAllocCallback alloc, oqyJpgFreeCallback free,
                     void* userData);
void JpgMemHooksRelease(JpgMemHooks* hooks);

inline void* Alloc(const JpgMemHooks& h, uint32_t size) {
    return JpgMemAlloc(size, h.alloc, h.slots, h.userData);
}
// Allocates and clears.
void* AllocZero(const JpgMemHooks& h, uint32_t size);
inline void Free(const JpgMemHooks& h, void* p) { JpgMemFree(p, h.free, h.slots, h.userData); }

// Stream shim: a null stream reads nothing, tells 0 and seeks successfully.
uint32_t JpgStreamRead(void* stream, void* buffer, uint32_t count, oqyJpgStreamIoCallback io);
uint32_t JpgStreamWrite(void* stream, const void* buffer, uint32_t count,
                        oqyJpgStreamIoCallback io);
int32_t JpgStreamSeek(void* stream, int32_t origin, int32_t offset, oqyJpgStreamIoCallback io);
int32_t JpgStreamTell(void* stream, oqyJpgStreamIoCallback io);
int32_t JpgStreamFlush(void* stream, oqyJpgStreamIoCallback io);

}  // namespace tz_jpeg

#endif
