// Tagged FPXR APP2 records: numbered data blocks cut into APP2 segments, with spare
// segments of 0xFF kept for growth.

#include <cstring>

#include "exif/bytes.h"
#include "exif/exif.h"
#include "exif/segments.h"

using namespace tz_exif;

namespace {

// Cuts one record into a run of APP2 segments, each with a 22-byte header, and joins such a run
// again. The writer lays the data blocks first and the 0xFF spare blocks after them, with one
// index running through both and the whole reserved size in each header. The reader walks the
// segments twice: once to check them and sum the payload of the wanted id, once to copy it into a
// heap block that passes to the caller.
constexpr uint32_t kHeader = 22;          // marker, length, "FPXR", 0, "QV", 0, id, total, index
// The length field counts the header without its two marker bytes, so the largest block stores
// 65514 + 20 = 65534, which still fits 16 bits.
constexpr uint32_t kPayloadMax = 65514;   // payload bytes per segment

uint64_t SegmentsFor(uint64_t bytes) { return (bytes + kPayloadMax - 1) / kPayloadMax; }

void WriteHeader(uint8_t* p, uint32_t payload, uint32_t id, uint32_t total, uint32_t index) {
    p[0] = 0xFF;
    p[1] = kAPP2;
    StoreBE16(p + 2, payload + kHeader - 2);
    std::memcpy(p + 4, kFpxrId, 4);
    StoreLE16(p + 8, 0);
    p[10] = 'Q';
    p[11] = 'V';
    StoreLE16(p + 12, 0);
    StoreLE16(p + 14, id);
    StoreLE32(p + 16, total);
    StoreLE16(p + 20, index);
}

}  // namespace

extern "C" {

int32_t MeWriteExifApp2(uint8_t* out, uint32_t length, uint32_t recordId, const uint8_t* data,
                        uint32_t dataSize, uint32_t totalSize) {
    if (totalSize < dataSize || (dataSize && !data) || recordId > 0xFFFF) return MEXIF_ERR_INVALID;
    const uint64_t dataSegments = SegmentsFor(dataSize);
    const uint64_t spareSegments = SegmentsFor(totalSize - dataSize);
    // With 70000 data bytes and a total of 100000, the data takes two segments (65514 + 4486) and
    // the 30000 spare bytes one, so out needs 3 * 22 + 100000 = 100066 bytes.
    const uint64_t segments = dataSegments + spareSegments;
    if (segments == 0) return MEXIF_OK;
    if (segments > 0x10000) return MEXIF_ERR_INVALID;  // the index is 16 bits
    if (!out || kHeader * segments + totalSize > length) return MEXIF_ERR_TOO_LARGE;
    uint32_t index = 0;
    for (uint32_t left = dataSize; left > 0; ++index) {
        const uint32_t n = left < kPayloadMax ? left : kPayloadMax;
        WriteHeader(out, n, recordId, totalSize, index);
        std::memcpy(out + kHeader, data, n);
        data += n;
        left -= n;
        out += kHeader + n;
    }
    for (uint32_t left = totalSize - dataSize; left > 0; ++index) {
        const uint32_t n = left < kPayloadMax ? left : kPayloadMax;
        // Spare blocks carry id 0, so a read for a nonzero record id passes over them.
        WriteHeader(out, n, 0, totalSize, index);
        std::memset(out + kHeader, 0xFF, n);
        left -= n;
        out += kHeader + n;
    }
    return MEXIF_OK;
}

int32_t MeReadExifApp2(const uint8_t* segments, uint32_t length, uint32_t recordId,
                       uint8_t** data, uint32_t* dataSize, uint32_t* totalSize) {
    if (!data || !dataSize) return MEXIF_ERR_INVALID;
    *data = nullptr;
    *dataSize = 0;
    if (!segments || length < 5) return MEXIF_ERR_UNSUPPORTED;
    uint64_t bytes = 0;
    SegmentWalker walk(segments, length);
    Segment seg;
    while (walk.Next(&seg)) {
        if (seg.marker != kAPP2) continue;
        // Every APP2 must be a tagged record whole enough to hold its header.
        if (!SegmentHasId(segments, seg, kFpxrId, 4) || seg.length < kHeader - 2)
            return MEXIF_ERR_UNSUPPORTED;
        if (LoadLE16(segments + seg.offset + 14) == recordId) bytes += seg.length - (kHeader - 2);
    }
    if (walk.broken() || bytes == 0 || bytes > 0xFFFFFFFFu) return MEXIF_ERR_UNSUPPORTED;
    uint8_t* out = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(bytes)));
    if (!out) return MEXIF_ERR_NO_MEMORY;
    std::memset(out, 0, static_cast<size_t>(bytes));
    uint64_t at = 0;
    uint32_t total = 0;
    // The first pass has checked every APP2 header, so this one reads the id and subtracts 20
    // without testing again. Blocks are joined in stream order, and the last match supplies total.
    SegmentWalker again(segments, length);
    while (again.Next(&seg)) {
        if (seg.marker != kAPP2 || LoadLE16(segments + seg.offset + 14) != recordId) continue;
        const uint32_t n = seg.length - (kHeader - 2);
        std::memcpy(out + at, segments + seg.offset + kHeader, n);
        at += n;
        total = LoadLE32(segments + seg.offset + 16);
    }
    *data = out;
    *dataSize = static_cast<uint32_t>(bytes);
    // The space of a record is never smaller than its data.
    if (totalSize) *totalSize = total < bytes ? static_cast<uint32_t>(bytes) : total;
    return MEXIF_OK;
}

}  // extern "C"
