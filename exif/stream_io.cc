#include "exif/stream_io.h"

#include <algorithm>
#include <climits>

#include "exif/bytes.h"

namespace tz_exif {

bool ReadExact(MStream* s, void* buffer, uint32_t count) {
    return count == 0 || MStreamRead(s, buffer, count) == count;
}

bool ReadByte(MStream* s, uint8_t* value) { return MStreamRead(s, value, 1) == 1; }

bool ReadBE16(MStream* s, uint16_t* value) {
    uint8_t b[2];
    if (MStreamRead(s, b, 2) != 2) return false;
    *value = LoadBE16(b);
    return true;
}

bool SeekTo(MStream* s, int64_t position) {
    if (position < 0 || position > INT32_MAX) return false;
    return MStreamSeek(s, MSTREAM_SEEK_BEGIN, static_cast<int32_t>(position)) == 0;
}

bool SeekBy(MStream* s, int64_t offset) {
    if (offset < INT32_MIN || offset > INT32_MAX) return false;
    return MStreamSeek(s, MSTREAM_SEEK_CUR, static_cast<int32_t>(offset)) == 0;
}

int64_t TellOf(MStream* s) {
    int32_t pos = MStreamTell(s);
    return pos < 0 ? -1 : pos;
}

int64_t SizeOf(MStream* s) {
    int32_t size = MStreamGetSize(s);
    return size < 0 ? -1 : size;
}

bool WriteExact(MStream* s, const void* data, uint32_t count) {
    return count == 0 || MStreamWrite(s, data, count) == count;
}

bool WriteFill(MStream* s, uint8_t byte, uint64_t count, uint8_t* buffer, uint32_t bufferSize) {
    if (count == 0) return true;
    if (!buffer || bufferSize == 0) return false;
    MMemSet(buffer, byte, static_cast<uint32_t>(std::min<uint64_t>(count, bufferSize)));
    while (count > 0) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, bufferSize));
        if (!WriteExact(s, buffer, n)) return false;
        count -= n;
    }
    return true;
}

int32_t ExpectSOI(MStream* s, int32_t notJpegCode) {
    if (!SeekTo(s, 0)) return MEXIF_ERR_SEEK;
    uint8_t soi[2];
    if (!ReadExact(s, soi, 2)) return MEXIF_ERR_READ;
    return soi[0] == 0xFF && soi[1] == kSOI ? MEXIF_OK : notJpegCode;
}

int32_t ReadMarker(MStream* s, uint8_t* marker, int32_t corruptCode) {
    uint8_t b;
    if (!ReadByte(s, &b)) return MEXIF_ERR_READ;
    if (b != 0xFF) return corruptCode;
    do {
        if (!ReadByte(s, &b)) return MEXIF_ERR_READ;
    } while (b == 0xFF);
    *marker = b;
    return MEXIF_OK;
}

int32_t ReadSegmentLength(MStream* s, uint16_t* length, int32_t corruptCode) {
    if (!ReadBE16(s, length)) return MEXIF_ERR_READ;
    return *length < 2 ? corruptCode : MEXIF_OK;
}

int32_t FindSOF(MStream* s, SofInfo* sof, int32_t skipFailCode) {
    for (;;) {
        uint8_t marker;
        int32_t rc = ReadMarker(s, &marker, MEXIF_ERR_UNSUPPORTED);
        if (rc) return rc;
        if (marker == kSOS || marker == kEOI) return MEXIF_ERR_UNSUPPORTED;
        uint16_t length;
        rc = ReadSegmentLength(s, &length, MEXIF_ERR_UNSUPPORTED);
        if (rc) return rc;
        if (IsSOF(marker)) {
            uint8_t body[6];  // precision, height, width, components
            if (length < 8) return MEXIF_ERR_UNSUPPORTED;
            if (!ReadExact(s, body, 6)) return MEXIF_ERR_READ;
            sof->marker = marker;
            sof->height = LoadBE16(body + 1);
            sof->width = LoadBE16(body + 3);
            sof->components = body[5];
            return MEXIF_OK;
        }
        if (!SeekBy(s, int64_t{length} - 2)) return skipFailCode;
    }
}

}  // namespace tz_exif
