/*
 * Gives the codec one way to get memory and one way to reach a stream, each served by the caller's
 * callback where one is in use and by the platform otherwise. JpgMemHooksInit prepares the hooks
 * that Alloc, AllocZero and Free pass on. The slot record ties allocation to release: a block
 * found in it goes back through the caller's free callback, one not found there to the platform
 * heap. JpgMemHooksRelease drops that record, so it has to come after the last Free.
 */
#include "jpeg/frame.h"

#include "platform/platform.h"

namespace tz_jpeg {

namespace {
constexpr uint32_t kAlignSlack = 16;
}

// A full slot record or a callback that returns null is no failure: the block then comes from the
// platform heap, and JpgMemFree can tell because no slot holds it.
void* JpgMemAlloc(uint32_t size, oqyJpgAllocCallback alloc, JpgMemSlots* slots, void* userData) {
    // Keeps size + kAlignSlack from wrapping round to a small number.
    if (size > UINT32_MAX - kAlignSlack) return nullptr;
    uint8_t* block = nullptr;
    if (alloc != nullptr && slots != nullptr) {
        for (int i = 0; i < kJpgMemSlotCount; ++i) {
            if (slots->slot[i] == nullptr) {
                slots->slot[i] = alloc(size + kAlignSlack, userData);
                block = static_cast<uint8_t*>(slots->slot[i]);
                break;
            }
        }
    }
    if (block == nullptr) {
        block = static_cast<uint8_t*>(MMemAlloc(nullptr, size + kAlignSlack));
        if (block == nullptr) return nullptr;
    }
    // 1..16 bytes past the block start, the distance kept just below the aligned pointer.
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + kAlignSlack) & ~uintptr_t(15);
    // A block at 0x1008 gives 0x1010 and a distance of 8; one already aligned at 0x1000 also gives
    // 0x1010, distance 16, which uses up the whole slack.
    uint32_t distance = static_cast<uint32_t>(aligned - reinterpret_cast<uintptr_t>(block));
    uint8_t* p = block + distance;
    MMemCpy(p - 4, &distance, 4);
    return p;
}

void JpgMemFree(void* aligned, oqyJpgFreeCallback free, JpgMemSlots* slots, void* userData) {
    if (aligned == nullptr) return;
    uint8_t* p = static_cast<uint8_t*>(aligned);
    uint32_t distance;
    MMemCpy(&distance, p - 4, 4);
    // The slots hold the pointers the callback gave, so the search needs the block start, not the
    // aligned pointer.
    void* block = p - distance;
    if (free != nullptr && slots != nullptr) {
        for (int i = 0; i < kJpgMemSlotCount; ++i) {
            if (slots->slot[i] == block) {
                free(block, userData);
                slots->slot[i] = nullptr;
                return;
            }
        }
    }
    MMemFree(nullptr, block);
}

void* JpgMemCopy(void* dst, const void* src, uint32_t count) { return MMemCpy(dst, src, count); }
void* JpgMemSet(void* dst, int32_t byte, uint32_t count) { return MMemSet(dst, byte, count); }

bool JpgMemHooksInit(JpgMemHooks* hooks, oqyJpgAllocCallback alloc, oqyJpgFreeCallback free,
                     void* userData) {
    hooks->alloc = alloc;
    hooks->free = free;
    hooks->userData = userData;
    hooks->slots = nullptr;
    if (alloc != nullptr) {
        // Without a free callback the callback's blocks could never be given back: such
        // blocks must not reach the platform free, so the callback is not used at all.
        if (free == nullptr) {
            hooks->alloc = nullptr;
            return true;
        }
        hooks->slots = static_cast<JpgMemSlots*>(MMemAlloc(nullptr, sizeof(JpgMemSlots)));
        if (hooks->slots == nullptr) return false;
        // A null slot counts as vacant, so the record must start out zeroed.
        MMemSet(hooks->slots, 0, sizeof(JpgMemSlots));
    }
    return true;
}

void JpgMemHooksRelease(JpgMemHooks* hooks) {
    MMemFree(nullptr, hooks->slots);
    hooks->slots = nullptr;
}

void* AllocZero(const JpgMemHooks& h, uint32_t size) {
    void* p = Alloc(h, size);
    if (p != nullptr) JpgMemSet(p, 0, size);
    return p;
}

uint32_t JpgStreamRead(void* stream, void* buffer, uint32_t count, oqyJpgStreamIoCallback io) {
    if (stream == nullptr) return 0;
    if (io != nullptr) {
        uintptr_t args[2] = {reinterpret_cast<uintptr_t>(buffer), count};
        int32_t got = io(OQY_JPG_IO_READ, stream, args);
        // A negative answer reads as 0 bytes, and a count above the request is cut down, so the
        // result cannot exceed the buffer size.
        if (got <= 0) return 0;
        return static_cast<uint32_t>(got) > count ? count : static_cast<uint32_t>(got);
    }
    uint32_t got = MStreamRead(static_cast<MStream*>(stream), buffer, count);
    return got > count ? count : got;
}

uint32_t JpgStreamWrite(void* stream, const void* buffer, uint32_t count,
                        oqyJpgStreamIoCallback io) {
    if (stream == nullptr) return 0;
    if (io != nullptr) {
        uintptr_t args[2] = {reinterpret_cast<uintptr_t>(buffer), count};
        int32_t put = io(OQY_JPG_IO_WRITE, stream, args);
        return put <= 0 ? 0 : static_cast<uint32_t>(put);
    }
    return MStreamWrite(static_cast<MStream*>(stream), buffer, count);
}

int32_t JpgStreamSeek(void* stream, int32_t origin, int32_t offset, oqyJpgStreamIoCallback io) {
    if (stream == nullptr) return 0;
    if (io != nullptr) {
        // Both words go through uint32_t, so an offset of -2 reaches the callback as 0xFFFFFFFE
        // even where uintptr_t has 64 bits; the low 32 bits give the sign back.
        uintptr_t args[2] = {static_cast<uintptr_t>(static_cast<uint32_t>(origin)),
                             static_cast<uintptr_t>(static_cast<uint32_t>(offset))};
        return io(OQY_JPG_IO_SEEK, stream, args);
    }
    return MStreamSeek(static_cast<MStream*>(stream), static_cast<uint16_t>(origin), offset);
}

int32_t JpgStreamTell(void* stream, oqyJpgStreamIoCallback io) {
    if (stream == nullptr) return 0;
    if (io != nullptr) return io(OQY_JPG_IO_TELL, stream, nullptr);
    return MStreamTell(static_cast<MStream*>(stream));
}

int32_t JpgStreamFlush(void* stream, oqyJpgStreamIoCallback io) {
    if (stream == nullptr) return 0;
    if (io != nullptr) return io(OQY_JPG_IO_FLUSH, stream, nullptr);
    return MStreamFlush(static_cast<MStream*>(stream));
}

}  // namespace tz_jpeg
