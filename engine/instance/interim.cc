/*
 * Creates a codec manager with one decoder and one encoder registered, answering null if creation
 * fails, and destroys it again.
 */
#include "engine/instance/interim.h"

#include "codec/codec.h"

ZOLN_CMgr* createZOLN() {
    ZOLN_CMgr* m = nullptr;
    if (ZOLN_Create(0, &m) != 0) return nullptr;
    ZOLN_RegisterEx(m, 0x81001202u, 0x1000000u, 2, 3, MDecoder_OQY2Create);
    ZOLN_RegisterEx(m, 0x81002202u, 0x2000000u, 2, 3, MEncoder_OQY2Create);
    return m;
}

int32_t destroyZOLN(ZOLN_CMgr* manager) { return ZOLN_Destroy(manager); }
