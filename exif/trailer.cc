// The trailer after EOI: a block of data behind the JPEG stream, closed by its version,
// flags, the tag "QV", its big-endian length and the bytes FF EA; read from the end.

#include <cstring>

#include "exif/bytes.h"
#include "exif/exif.h"
#include "exif/stream_io.h"

using namespace tz_exif;

namespace {

constexpr uint32_t kTrailerTail = 10;  // version, flag B, flag A, tag, length
constexpr uint32_t kFillBuffer = 32768;

void ResetTrailer(ExtExifInfo* t) {
    t->marker0 = 0xFF;
    t->marker1 = 0xEA;
    t->length = kTrailerTail;
    t->tag[0] = 'Q';
    t->tag[1] = 'V';
    t->flagA = 1;
    t->flagB = 0;
    t->version = 1;
    t->data = nullptr;
    t->dataCapacity = 0;
}

// The length L of the trailer that ends the stream, when the stream ends with FF EA.
int32_t ReadTrailerLength(MStream* s, int64_t size, bool* isTrailer, bool* isEoi, uint32_t* L) {
    *isTrailer = *isEoi = false;
    if (size < 2) return MEXIF_ERR_READ;
    if (!SeekTo(s, size - 2)) return MEXIF_ERR_SEEK;
    uint8_t end[2];
    if (!ReadExact(s, end, 2)) return MEXIF_ERR_READ;
    if (end[0] == 0xFF && end[1] == kEOI) {
        *isEoi = true;
        return MEXIF_OK;
    }
    if (end[0] != 0xFF || end[1] != 0xEA) return MEXIF_ERR_READ;
    uint8_t b[4];
    if (size < 6 || !SeekTo(s, size - 6)) return MEXIF_ERR_SEEK;
    if (!ReadExact(s, b, 4)) return MEXIF_ERR_READ;
    *L = LoadBE32(b);
    // A length is used only when it covers the fixed fields and fits in the stream.
    if (*L < kTrailerTail || uint64_t{*L} + 2 > static_cast<uint64_t>(size)) return MEXIF_ERR_READ;
    *isTrailer = true;
    return MEXIF_OK;
}

}  // namespace

extern "C" {

int32_t MeCreateExtExifInfo(ExtExifInfo** out) {
    if (!out) return MEXIF_ERR_INVALID;
    *out = static_cast<ExtExifInfo*>(MMemAlloc(nullptr, sizeof(ExtExifInfo)));
    if (!*out) return MEXIF_ERR_NO_MEMORY;
    ResetTrailer(*out);
    return MEXIF_OK;
}

void MeFreeExtExifInfo(ExtExifInfo* info) {
    if (!info) return;
    MMemFree(nullptr, info->data);
    MMemFree(nullptr, info);
}

int32_t MeSetExtExifFieldData(ExtExifInfo* info, uint32_t id, const uint8_t* data, int32_t size) {
    if (!info) return MEXIF_ERR_INVALID;
    const bool present = data && size > 0;
    if (id == MEXIF_ID_TRAILER_DATA) {
        if (!present) {
            MMemFree(nullptr, info->data);
            info->data = nullptr;
            info->dataCapacity = 0;
            info->length = kTrailerTail;
            return MEXIF_OK;
        }
        if (static_cast<uint32_t>(size) > 0xFFFFFFFFu - kTrailerTail - 2) return MEXIF_ERR_INVALID;
        uint8_t* copy = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(size)));
        if (!copy) return MEXIF_ERR_NO_MEMORY;
        std::memcpy(copy, data, static_cast<size_t>(size));
        MMemFree(nullptr, info->data);
        info->data = copy;
        info->dataCapacity = static_cast<uint32_t>(size);
        info->length = static_cast<uint32_t>(size) + kTrailerTail;
        return MEXIF_OK;
    }
    if (id == MEXIF_ID_TRAILER_LENGTH) {
        if (!present) {
            info->length = kTrailerTail;
            return MEXIF_OK;
        }
        if (size < 4) return MEXIF_ERR_INVALID;
        uint32_t n;
        std::memcpy(&n, data, 4);
        // The length may shorten the data held, never promise more than it.
        if (n > info->dataCapacity) return MEXIF_ERR_INVALID;
        info->length = n + kTrailerTail;
        return MEXIF_OK;
    }
    return MEXIF_OK;
}

int32_t MeGetExtExifFieldData(ExtExifInfo* info, uint32_t id, uint8_t* buffer, uint32_t* size) {
    if (!info || !size) return MEXIF_ERR_INVALID;
    const uint32_t n = info->length - kTrailerTail;
    if (id == MEXIF_ID_TRAILER_DATA) {
        if (!buffer) {
            *size = n;
            return MEXIF_OK;
        }
        if (*size < n) return MEXIF_ERR_INVALID;
        if (n) std::memcpy(buffer, info->data, n);
        return MEXIF_OK;
    }
    if (id == MEXIF_ID_TRAILER_LENGTH) {
        if (!buffer) {
            *size = 4;
            return MEXIF_OK;
        }
        if (*size < 4) return MEXIF_ERR_INVALID;
        std::memcpy(buffer, &n, 4);
        return MEXIF_OK;
    }
    return MEXIF_OK;
}

int32_t MeMakeExtExifData(ExtExifInfo* info, uint8_t** bytes, uint32_t* size) {
    if (!info || !bytes || !size) return MEXIF_ERR_INVALID;
    *bytes = nullptr;
    const uint32_t n = info->length - kTrailerTail;
    *size = info->length + 2;
    uint8_t* out = static_cast<uint8_t*>(MMemAlloc(nullptr, *size));
    if (!out) return MEXIF_ERR_NO_MEMORY;
    if (n) std::memcpy(out, info->data, n);
    uint8_t* p = out + n;
    StoreLE16(p, info->version);
    p[2] = info->flagB;
    p[3] = info->flagA;
    p[4] = info->tag[0];
    p[5] = info->tag[1];
    StoreBE32(p + 6, info->length);
    p[10] = 0xFF;
    p[11] = 0xEA;
    *bytes = out;
    return MEXIF_OK;
}

int32_t MeAddExtExifToJpegFile(MStream* stream, const uint8_t* bytes, uint32_t size) {
    if (!stream || !bytes || size == 0) return MEXIF_ERR_INVALID;
    const int64_t fileSize = SizeOf(stream);
    if (fileSize < 0) return MEXIF_ERR_SEEK;
    bool isTrailer, isEoi;
    uint32_t L = 0;
    int32_t rc = ReadTrailerLength(stream, fileSize, &isTrailer, &isEoi, &L);
    if (rc) return rc;
    if (isTrailer) {
        const int64_t start = fileSize - L - 2;
        if (!SeekTo(stream, start)) return MEXIF_ERR_SEEK;
        if (uint64_t{L} + 2 > size) {
            // The file keeps its length: fill, then the new trailer ends it.
            uint8_t* fill = static_cast<uint8_t*>(MMemAlloc(nullptr, kFillBuffer));
            if (!fill) return MEXIF_ERR_NO_MEMORY;
            const bool ok = WriteFill(stream, 0xFF, uint64_t{L} + 2 - size, fill, kFillBuffer);
            MMemFree(nullptr, fill);
            if (!ok) return MEXIF_ERR_WRITE;
        }
    } else {
        if (fileSize + int64_t{size} > INT32_MAX) return MEXIF_ERR_WRITE;
        if (!SeekTo(stream, fileSize)) return MEXIF_ERR_SEEK;
    }
    return WriteExact(stream, bytes, size) ? MEXIF_OK : MEXIF_ERR_WRITE;
}

int32_t MeGetExtExifInfo(MStream* stream, ExtExifInfo** out) {
    if (!stream || !out) return MEXIF_ERR_INVALID;
    *out = nullptr;
    ExtExifInfo* info = nullptr;
    int32_t rc = MeCreateExtExifInfo(&info);
    if (rc) return rc;
    const int64_t fileSize = SizeOf(stream);
    bool isTrailer = false, isEoi = false;
    uint32_t L = 0;
    rc = fileSize < 0 ? MEXIF_ERR_SEEK : ReadTrailerLength(stream, fileSize, &isTrailer, &isEoi, &L);
    if (!rc && !isTrailer) rc = MEXIF_ERR_READ;
    uint8_t tail[12];
    if (!rc) {
        if (!SeekTo(stream, fileSize - 12)) rc = MEXIF_ERR_SEEK;
        else if (!ReadExact(stream, tail, 12)) rc = MEXIF_ERR_READ;
    }
    if (!rc) {
        const uint32_t n = L - kTrailerTail;
        info->data = n ? static_cast<uint8_t*>(MMemAlloc(nullptr, n)) : nullptr;
        if (n && !info->data) rc = MEXIF_ERR_NO_MEMORY;
        else if (!SeekTo(stream, fileSize - L - 2)) rc = MEXIF_ERR_SEEK;
        else if (!ReadExact(stream, info->data, n)) rc = MEXIF_ERR_READ;
        info->dataCapacity = n;
    }
    if (rc) {
        MeFreeExtExifInfo(info);
        return rc;
    }
    info->version = LoadLE16(tail);
    info->flagB = tail[2];
    info->flagA = tail[3];
    info->tag[0] = tail[4];
    info->tag[1] = tail[5];
    info->length = L;
    *out = info;
    return MEXIF_OK;
}

}  // extern "C"
