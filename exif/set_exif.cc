// MeSetExifInfo: a new JPEG stream from a source stream, with the record's APP1 block in
// place of the source's leading APP0, APP1 and APP2 segments.

#include "exif/exif.h"
#include "exif/stream_io.h"
#include "exif/writer_internal.h"

using namespace tz_exif;

namespace {

int32_t CopyRest(MStream* dst, MStream* src) {
    const int32_t kPiece = 32768;
    uint8_t* buffer = static_cast<uint8_t*>(MMemAlloc(nullptr, kPiece));
    if (!buffer) return MEXIF_ERR_NO_MEMORY;
    int32_t rc = MEXIF_OK;
    for (;;) {
        uint32_t n = MStreamRead(src, buffer, kPiece);
        if (n == 0) break;
        if (!WriteExact(dst, buffer, n)) {
            rc = MEXIF_ERR_WRITE;
            break;
        }
    }
    MMemFree(nullptr, buffer);
    return rc;
}

int32_t Copy(MStream* dst, MStream* src, const uint8_t* block, int32_t size) {
    if (!SeekTo(dst, 0) || !SeekTo(src, 0)) return MEXIF_ERR_SEEK;
    uint8_t soi[2];
    if (!ReadExact(src, soi, 2)) return MEXIF_ERR_READ;
    if (!WriteExact(dst, soi, 2) || !WriteExact(dst, block, static_cast<uint32_t>(size)))
        return MEXIF_ERR_WRITE;
    for (;;) {
        uint8_t b[2];
        if (!ReadExact(src, b, 2)) return MEXIF_ERR_READ;
        if (b[0] != 0xFF || (b[1] != 0xE0 && b[1] != 0xE1 && b[1] != 0xE2)) break;
        uint16_t length;
        int32_t rc = ReadSegmentLength(src, &length, MEXIF_ERR_READ);
        if (rc) return rc;
        if (!SeekBy(src, int64_t{length} - 2)) return MEXIF_ERR_SEEK;
    }
    if (!SeekBy(src, -2)) return MEXIF_ERR_SEEK;
    return CopyRest(dst, src);
}

}  // namespace

extern "C" int32_t MeSetExifInfo(MStream* destination, MStream* source, ExifInfo* info,
                                 const uint8_t* thumbnail, int32_t thumbnailSize) {
    if (!destination || !source || !info || destination == source) return MEXIF_ERR_INVALID;
    uint8_t* block = nullptr;
    int32_t size = 0;
    int32_t rc = BuildExifBlock(info, thumbnail, thumbnailSize, nullptr, 0, &block, &size);
    if (rc) return rc;
    rc = Copy(destination, source, block, size);
    MeFreeExifData(block);
    return rc;
}
