// Memory contexts of codec objects and components: the pool an object was made from, so
// that its buffers and finally the object itself go back to it.
#include "codec/codec.h"

struct MMgr {
    MMemMgr pool;
    uint32_t fastManager;  // never filled in this system
};

extern "C" {

MdResult MMgrInit(MMemMgr pool, MMgr** out) {
    if (!out) return MD_ERR_INVALID;
    auto* m = static_cast<MMgr*>(MMemAlloc(pool, sizeof(MMgr)));
    if (!m) return MD_ERR_NOMEM;
    *m = MMgr{pool, 0};
    *out = m;
    return MD_OK;
}

MdResult MMgrUninit(MMgr* m) {
    if (m) MMemFree(m->pool, m);
    return MD_OK;
}

void* MMgrAlloc(MMgr* m, int32_t size) {
    if (!m || size <= 0) return nullptr;
    return MMemAlloc(m->pool, static_cast<uint32_t>(size));
}

void* MMgrAllocFast(MMgr* m, int32_t size) { return MMgrAlloc(m, size); }

void MMgrFree(MMgr* m, void* block) {
    if (m && block) MMemFree(m->pool, block);
}

MdResult MMgrGetMemContext(MMgr* m, MMemMgr* out) {
    if (!out) return MD_ERR_INVALID;
    *out = m ? m->pool : nullptr;
    return m ? MD_OK : MD_ERR_INVALID;
}

MdResult MMgrGetIramMgr(MMgr* m, uint32_t* out) {
    if (!out) return MD_ERR_INVALID;
    *out = m ? m->fastManager : 0;
    return m ? MD_OK : MD_ERR_INVALID;
}

MdResult MMgrSetIramMgr(MMgr* m) { return m ? MD_OK : MD_ERR_INVALID; }

}  // extern "C"
