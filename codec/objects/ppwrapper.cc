// The post-processor wrapper: engines come from a cache of 20 per thread, kept in the
// component manager's global data of the calling thread, and go back to it.
#include <cstring>
#include <initializer_list>

#include "codec/codec.h"

namespace {

// Hands out post-processor engines behind a small wrapper and reuses idle ones built for an equal
// conversion. MdPPWrapperCreateEx settles the parameters, looks for an idle entry with the same
// key, else builds in a slot from NextSlot, and with no slot left builds a private engine.
// MdPPWrapperCreate instead reserves an empty slot, which the caller reaches through
// MdPPWrapperGetPPAddress. MdPPWrapperDestroy only gives a cached entry back, so its engine waits
// there until it is matched again, evicted or removed by the cache cleanup.
constexpr uint32_t kEntries = 20;
constexpr MdResult kCacheFull = 0x80007u;

// The conversion an entry's engine was built for. The palette word of a source whose
// palette the wrapper supplies is recorded as 0: YUV, grey and two-plane engines ignore it
// and a palette source always gets the same wrapper palette, so its contents, not the
// freshly allocated address, are what the key must compare.
struct CacheKey {
    uint32_t dstFormat;
    int32_t dstWidth, dstHeight;
    uintptr_t dstPalette;
    uint32_t srcFormat;
    int32_t srcWidth, srcHeight;
    uintptr_t srcPalette;
    MPPParams params;
};

// Parallel arrays: engine, inUse and key at one index describe the same entry. An engine with
// inUse 0 is idle and may be handed out again or destroyed to free its slot.
struct MdPPCache {
    MPPHandle* engines[kEntries];
    uint32_t cursor;
    uint32_t inUse[kEntries];
    void (*destroyHook)(MdPPCache*);
    CacheKey keys[kEntries];
};

// Tests bit 30, so 0x44000000 and 0x50000811 pass and 0x37000777 does not.
bool WrapperPalette(uint32_t srcFormat) { return (srcFormat & 0x40000000u) != 0; }

CacheKey MakeKey(const MPPImageDesc& d, const MPPImageDesc& s, const MPPParams& p) {
    CacheKey k;
    std::memset(&k, 0, sizeof k);  // padding included, so keys compare as bytes
    k.dstFormat = d.colorSpace, k.dstWidth = d.width, k.dstHeight = d.height;
    k.dstPalette = reinterpret_cast<uintptr_t>(d.palette);
    k.srcFormat = s.colorSpace, k.srcWidth = s.width, k.srcHeight = s.height;
    k.srcPalette = WrapperPalette(s.colorSpace) ? 0 : reinterpret_cast<uintptr_t>(s.palette);
    k.params = p;
    return k;
}

// Ignores inUse: held engines are destroyed too, so a handle taken from the cache must not be used
// after this.
void DestroySlots(MdPPCache* c) {
    for (uint32_t i = 0; i < kEntries; ++i) {
        if (c->engines[i]) MPPDestroy(c->engines[i]);
        c->engines[i] = nullptr;
    }
    c->cursor = 0;
}

// Called by the component manager with this thread's cache when it is destroyed.
void CacheCleanup(void* data) {
    auto* c = static_cast<MdPPCache*>(data);
    if (c && c->destroyHook) {
        c->destroyHook(c);
        // Cleared so that a second call does nothing; GetCache sets it again if the cache is used
        // later.
        c->destroyHook = nullptr;
    }
}

MdPPCache* FindCache(ZOLN_CMgr* m) {
    void* p = nullptr;
    if (ZOLN_GetGlobalDataPtr(m, ZOLN_GD_PP_CACHE, &p, sizeof(MdPPCache)) != 0) return nullptr;
    return static_cast<MdPPCache*>(p);
}

MdPPCache* GetCache(ZOLN_CMgr* m) {
    MdPPCache* c = FindCache(m);
    if (!c) {
        auto* fresh = static_cast<MdPPCache*>(MMemAlloc(nullptr, sizeof(MdPPCache)));
        if (!fresh) return nullptr;
        std::memset(fresh, 0, sizeof *fresh);
        const ZOLN_CleanupFn fn = CacheCleanup;
        // Both the block and its cleanup must be registered, or c stays null and the caller gets
        // no cache. The pointer used afterwards is the one looked up again, because fresh is freed
        // on either outcome.
        if (ZOLN_SetGlobalData(m, ZOLN_GD_PP_CACHE, fresh, sizeof *fresh) == 0 &&
            ZOLN_SetGlobalData(m, ZOLN_GD_PP_CACHE_CLEANUP, &fn, sizeof fn) == 0) {
            c = FindCache(m);
        }
        MMemFree(nullptr, fresh);
        if (!c) return nullptr;
    }
    if (!c->destroyHook) c->destroyHook = DestroySlots;
    return c;
}

// Starts at the cursor and goes round once: with cursor 18 and live engines in use at 18 and 19,
// it tries 19, then 0. It only chooses the slot; the caller must destroy an idle engine left in
// it, mark it used and move the cursor on.
MdResult NextSlot(MdPPCache* c, uint32_t* slot) {
    if (c->cursor >= kEntries) c->cursor = 0;
    const uint32_t start = c->cursor;
    if (!c->inUse[start]) return *slot = start, MD_OK;
    for (uint32_t i = (start + 1) % kEntries; i != start; i = (i + 1) % kEntries) {
        if (!c->engines[i] || !c->inUse[i]) {
            c->cursor = i;
            return *slot = i, MD_OK;
        }
    }
    return kCacheFull;
}

// 0x17000777 and 0x37001777 pass; 0x16000777 fails on its second hex digit.
bool IsRgb32(uint32_t f) { return ((f >> 28) == 1 || (f >> 28) == 3) && ((f >> 24) & 15u) == 7; }

uint32_t PaletteBytes(uint32_t srcFormat) {
    // A palette source reads 2^bits entries when the engine is built: the block must hold
    // them all. Other formats take the two entries.
    switch (srcFormat) {
    case 0x41000000u: return 8;
    case 0x42000000u: return 16;
    case 0x43000000u: return 64;
    // Palette entries are four bytes, so the 256 entries of this 8-bit format take 1024.
    case 0x44000000u: return 1024;
    default: return 8;
    }
}

}  // namespace

struct MdPPWrapper {
    // Points at engineHandle after MdPPWrapperCreateEx, but at the cache's own entry after
    // MdPPWrapperCreate.
    MPPHandle** engineRef;
    MPPHandle* engineHandle;
    uint32_t cacheIndex;
    ZOLN_CMgr* manager;
    uint32_t ownsEngine;
    uint8_t* paletteBlock;
    // Set only once an entry is really taken, so destroying a half-built wrapper does not release
    // an entry.
    uint32_t holdsEntry;
};

extern "C" {

MdResult MdPPWrapperDestroy(MdPPWrapper* w) {
    if (!w) return MD_OK;
    if (w->ownsEngine) {
        if (w->engineRef && *w->engineRef) MPPDestroy(*w->engineRef);
    } else if (w->holdsEntry && w->manager) {
        if (MdPPCache* c = FindCache(w->manager)) c->inUse[w->cacheIndex] = 0;
    }
    if (w->paletteBlock) MMemFree(nullptr, w->paletteBlock);
    MMemFree(nullptr, w);
    return MD_OK;
}

MdResult MdPPWrapperCreateEx(ZOLN_CMgr* manager, MdPPWrapper** out, MPPImageDesc* dst, MPPImageDesc* src,
                             MPPParams* params, MPPHandle** engine) {
    if (!dst || !src || !params || !manager || !out || !engine) return MD_ERR_INVALID;
    // This and the later changes to params must come before MakeKey, so that the key describes the
    // settings the engine is built with. They are written to the caller's struct.
    params->perfMode = 0;
    auto* w = static_cast<MdPPWrapper*>(MMemAlloc(nullptr, sizeof(MdPPWrapper)));
    if (!w) return MD_ERR_NOMEM;
    std::memset(w, 0, sizeof *w);
    *out = nullptr;
    if (WrapperPalette(src->colorSpace)) {
        const uint32_t bytes = PaletteBytes(src->colorSpace);
        w->paletteBlock = static_cast<uint8_t*>(MMemAlloc(nullptr, bytes));
        if (!w->paletteBlock) {
            MdPPWrapperDestroy(w);
            return MD_ERR_NOMEM;
        }
        std::memset(w->paletteBlock, 0, bytes);
        // Entry 0 becomes the bytes 255, 255, 255, 0; the other entries stay zero.
        std::memset(w->paletteBlock, 255, 3);
        // The caller's descriptor now points into the wrapper's block, so this palette lasts only
        // as long as the wrapper.
        src->palette = reinterpret_cast<const uint32_t*>(w->paletteBlock);
    }
    params->alpha = 255;
    if ((dst->width != src->width || dst->height != src->height) && IsRgb32(dst->colorSpace) && IsRgb32(src->colorSpace))
        params->resizeMethod = 1;
    w->engineRef = &w->engineHandle;
    w->manager = manager;
    MdPPCache* c = GetCache(manager);
    if (!c) {
        MdPPWrapperDestroy(w);
        return MD_ERR_NOMEM;
    }
    const CacheKey key = MakeKey(*dst, *src, *params);
    for (uint32_t i = 0; i < kEntries; ++i) {
        // An engine in use is not shared: two live wrappers for the same conversion get two
        // engines.
        if (!c->inUse[i] && c->engines[i] && std::memcmp(&c->keys[i], &key, sizeof key) == 0) {
            c->inUse[i] = 1;
            w->engineHandle = c->engines[i];
            w->cacheIndex = i;
            w->holdsEntry = 1;
            *out = w;
            *engine = w->engineHandle;
            return MD_OK;
        }
    }
    uint32_t slot = 0;
    if (NextSlot(c, &slot) == MD_OK) {
        if (c->engines[slot]) MPPDestroy(c->engines[slot]);
        c->engines[slot] = nullptr;
        // Moves on before the build, so a failed build advances the cursor too; after slot 19
        // comes 0.
        c->cursor = slot + 1 == kEntries ? 0 : slot + 1;
        int32_t r = MPPCreate(dst, src, params, &c->engines[slot]);
        if (r == 0 && !c->engines[slot]) r = MD_ERR_FAILED;
        if (r != 0) {
            if (c->engines[slot]) MPPDestroy(c->engines[slot]);
            c->engines[slot] = nullptr;
            std::memset(&c->keys[slot], 0, sizeof c->keys[slot]);
            c->inUse[slot] = 0;
            MdPPWrapperDestroy(w);
            return static_cast<MdResult>(r);
        }
        c->keys[slot] = key;
        c->inUse[slot] = 1;
        w->engineHandle = c->engines[slot];
        w->cacheIndex = slot;
        w->holdsEntry = 1;
    } else {
        // Every entry is held: a private engine, destroyed with the wrapper.
        w->ownsEngine = 1;
        // ownsEngine is already set, so on failure MdPPWrapperDestroy also destroys a handle left
        // behind.
        int32_t r = MPPCreate(dst, src, params, &w->engineHandle);
        if (r == 0 && !w->engineHandle) r = MD_ERR_FAILED;
        if (r != 0) {
            MdPPWrapperDestroy(w);
            return static_cast<MdResult>(r);
        }
    }
    *out = w;
    *engine = w->engineHandle;
    return MD_OK;
}

// Works on copies of the descriptors, so neither the changed colour format nor the wrapper palette
// reaches the caller's; params is still modified in place.
MdResult MdPPWrapperCreateEx_Plus(ZOLN_CMgr* manager, MdPPWrapper** out, MPPImageDesc* dst, MPPImageDesc* src,
                                  MPPParams* params, MPPHandle** engine) {
    if (!dst || !src || !params) return MD_ERR_INVALID;
    MPPImageDesc d = *dst, s = *src;
    uint32_t on = 0, bits = 0;
    if (manager && ZOLN_GetGlobalData(manager, ZOLN_GD_COLOR_STANDARD_ON, &on, 4) == 0 && on) {
        ZOLN_GetGlobalData(manager, ZOLN_GD_COLOR_STANDARD, &bits, 4);
        for (MPPImageDesc* x : {&d, &s}) {
            const uint32_t fam = x->colorSpace >> 28;
            // Replaces the 0x3000 bits in families 5 and 6 only: with bits 0x1000, 0x50000811
            // becomes 0x50001811.
            if (fam == 5 || fam == 6) x->colorSpace = (x->colorSpace & ~0x3000u) | bits;
        }
    }
    params->alpha = 255;
    return MdPPWrapperCreateEx(manager, out, &d, &s, params, engine);
}

MdResult MdPPWrapperCreate(ZOLN_CMgr* manager, MdPPWrapper** out) {
    if (!out) return MD_ERR_INVALID;
    *out = nullptr;
    auto* w = static_cast<MdPPWrapper*>(MMemAlloc(nullptr, sizeof(MdPPWrapper)));
    if (!w) return MD_ERR_NOMEM;
    std::memset(w, 0, sizeof *w);
    MdPPCache* c = manager ? GetCache(manager) : nullptr;
    uint32_t slot = 0;
    // There is no private engine to fall back on here: a full cache is reported as MD_ERR_NOMEM.
    if (!c || NextSlot(c, &slot) != MD_OK) {
        MMemFree(nullptr, w);
        return MD_ERR_NOMEM;
    }
    if (c->engines[slot]) MPPDestroy(c->engines[slot]);
    c->inUse[slot] = 1;
    c->cursor = slot + 1 == kEntries ? 0 : slot + 1;
    c->engines[slot] = nullptr;
    // The old key described the engine just destroyed; one built here later must not be found
    // under it.
    std::memset(&c->keys[slot], 0, sizeof c->keys[slot]);
    w->engineRef = &c->engines[slot];
    w->cacheIndex = slot;
    w->manager = manager;
    w->holdsEntry = 1;
    *out = w;
    return MD_OK;
}

MdResult MdPPWrapperGetPPAddress(MdPPWrapper* w, MPPHandle*** address) {
    if (!w || !address || !w->engineRef) return MD_ERR_INVALID;
    *address = w->engineRef;
    return MD_OK;
}

}  // extern "C"
