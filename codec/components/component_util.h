// What the codec components share: the creator's memory set-up and global-data reads.
#ifndef TAZENDO_CODEC_COMPONENTS_COMPONENT_UTIL_H
#define TAZENDO_CODEC_COMPONENTS_COMPONENT_UTIL_H

#include <cstring>

#include "codec/codec.h"
#include "jpeg/jpeg.h"

namespace tz_codec {

constexpr uint32_t kJpegDecoderId = 0x81001202u;

// A pointer-sized word of the calling thread's global data; false when it stored none.
template <typename T>
bool ReadGlobal(ZOLN_CMgr* manager, uint32_t id, T* out) {
    void* p = nullptr;
    if (!manager || ZOLN_GetGlobalDataPtr(manager, id, &p, sizeof(T)) != 0 || !p) return false;
    std::memcpy(out, p, sizeof(T));
    return true;
}

// The pool of codec objects and components: global data 0x80000001, or the heap.
inline MMemMgr CodecPool(ZOLN_CMgr* manager) {
    MMemMgr pool = nullptr;
    ReadGlobal(manager, ZOLN_GD_CODEC_MEMMGR, &pool);
    return pool;
}

inline uint32_t FastMemoryFlag(ZOLN_CMgr* manager) {
    uint32_t flag = 0;
    ReadGlobal(manager, ZOLN_GD_FAST_MEMORY, &flag);
    return flag;
}

// Allocates a zeroed object of T from the calling thread's pool with its memory context.
template <typename T>
T* NewComponentObject(ZOLN_CMgr* manager) {
    const MMemMgr pool = CodecPool(manager);
    auto* o = static_cast<T*>(MMemAlloc(pool, sizeof(T)));
    if (!o) return nullptr;
    std::memset(static_cast<void*>(o), 0, sizeof(T));
    if (MMgrInit(pool, &o->memory) != MD_OK) {
        MMemFree(pool, o);
        return nullptr;
    }
    if (FastMemoryFlag(manager)) MMgrSetIramMgr(o->memory);
    o->manager = manager;
    return o;
}

// Answers the MCU index properties: 0x1604 its address (pointer-sized), 0x1605 its byte
// size. Any buffer size is taken, as long as the answer fits.
inline MdResult PutIndexAnswer(uint32_t id, const oqyJpgMcuIndexInfo& info, void* buffer, uint32_t size) {
    if (id == 0x1604) {
        if (size < sizeof(void*)) return MD_ERR_INVALID;
        std::memcpy(buffer, &info.data, sizeof(void*));
    } else {
        if (size < 4) return MD_ERR_INVALID;
        std::memcpy(buffer, &info.size, 4);
    }
    return MD_OK;
}

template <typename T>
void FreeComponentObject(T* o) {
    MMemMgr pool = nullptr;
    MMgrGetMemContext(o->memory, &pool);
    MMgrUninit(o->memory);
    MMemFree(pool, o);
}

}  // namespace tz_codec

#endif
