// The image library's EXIF handle over a file from memory: opened, every kind of field
// read (thumbnail, APP2 record and trailer pictures decoded), fields changed (the thumbnail
// scaled and encoded again, a record set) and everything written back into the stream. The
// file's length picks which changes are made.
#include <cstdint>

#include "codec/exif_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 17)) return 0;
    ZOLN_CMgr* m = nullptr;
    ZOLN_Create(nullptr, &m);
    ZOLN_RegisterEx(m, 0x81001202u, 0x1000000u, 2, 3, MDecoder_OQY2Create);
    ZOLN_RegisterEx(m, 0x81002202u, 0x2000000u, 2, 3, MEncoder_OQY2Create);
    codec_probe::ProbeExifHandle(m, data, size, static_cast<uint32_t>(size));
    ZOLN_Destroy(m);
    return 0;
}
