// Picture files from memory through the image utilities: header information of every type
// (and of a JPEG's EXIF thumbnail), then a load into a bitmap whose size and format the
// file's length picks, so that mutations reach the direct path, the strips and the
// conversions.
#include <cstdint>
#include <vector>

#include "codec/codec.h"

namespace {

const uint32_t kFormats[4] = {0x50000811u, 0x37000777u, 0x70000002u, 0x64000000u};
const int32_t kSizes[4][2] = {{0, 0}, {17, 11}, {64, 48}, {5, 90}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.empty()) bytes.push_back(0);
    MStream* s = MStreamOpenFromMemoryBlock(bytes.data(), static_cast<int32_t>(bytes.size()));
    ZOLN_CMgr* m = nullptr;
    ZOLN_Create(nullptr, &m);
    ZOLN_RegisterEx(m, 0x81001202u, 0x1000000u, 2, 3, MDecoder_OQY2Create);
    MdImgFileInfo info;
    MdGetImgFileInfo(m, s, &info);
    uint32_t type = 0, wh[2] = {0, 0}, kind = 0, bits = 0;
    MdUtilsGetThumbImgInfoEx(s, &type, wh, &kind, &bits);
    MImgGetFileInfo(m, s, &type, wh, &kind, &bits);
    // Pictures too large for a quick run are only parsed.
    if (info.width * uint64_t{info.height} <= (1u << 22)) {
        __tag_MBITMAP b{};
        b.format = kFormats[size & 3];
        b.width = kSizes[(size >> 2) & 3][0];
        b.height = kSizes[(size >> 2) & 3][1];
        MdBitmapLoad(m, s, 0, &b);
        MdBitmapFree(&b);
    }
    ZOLN_Destroy(m);
    MStreamClose(s);
    return 0;
}
