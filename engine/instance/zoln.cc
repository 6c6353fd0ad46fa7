#include "engine/instance/zoln.h"

#include "codec/codec.h"

namespace {
constexpr uint32_t kClassDecoder = 0x1000000u;
constexpr uint32_t kClassEncoder = 0x2000000u;
}  // namespace

ZOLN_CMgr* createZOLN() {
    ZOLN_CMgr* manager = nullptr;
    if (ZOLN_Create(nullptr, &manager) != 0 || manager == nullptr) return nullptr;
    // A component that did not register shows up later as a failed decode or encode.
    ZOLN_RegisterEx(manager, ZOLN_ID_JPEG_DECODER, kClassDecoder, 2, 3, MDecoder_OQY2Create);
    ZOLN_RegisterEx(manager, ZOLN_ID_JPEG_ENCODER, kClassEncoder, 2, 3, MEncoder_OQY2Create);
    return manager;
}

int32_t destroyZOLN(ZOLN_CMgr* manager) { return ZOLN_Destroy(manager); }
