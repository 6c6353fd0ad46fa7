// The QZTX end-of-file block: a container of entries 4097 and 4098 at the end of a file,
// found through the 20-byte trailer that repeats its header and gives its total size.

#include <cstring>

#include "exif/bytes.h"
#include "exif/exif.h"
#include "exif/stream_io.h"

using namespace tz_exif;

namespace {

// Works in two stages: raw block bytes to and from the stream, and those bytes to and from a
// QZTXInfo that owns a copy of each entry's data. MeFindQZTXTrailer gives both stream functions
// the place to work at, even when there is no block yet. A change runs through reading the block,
// unpacking it, setting a field, building a new block and writing that over the old one. Blocks
// and records come from MMemAlloc and belong to the caller, and nothing is kept between calls.
constexpr uint32_t kHeader = 16;
constexpr uint32_t kTrailer = 20;
constexpr uint32_t kSlot = 12;
constexpr uint16_t kVersion = 257;
constexpr uint32_t kZeroBuffer = 16384;

// Needs six readable bytes. The version is not tested here, because MeReadQZTXFormStream and
// MeCreateQZTXInfo accept another version but take no entries from it.
bool IsHeader(const uint8_t* p) {
    return std::memcmp(p, "QZTX", 4) == 0 && LoadLE16(p + 4) == kHeader;
}

// An id other than MEXIF_QZTX_ENTRY1 lands on the second entry, so callers must test IsEntry
// first.
uint8_t*& DataOf(QZTXInfo* info, uint32_t id) { return id == MEXIF_QZTX_ENTRY1 ? info->data1 : info->data2; }
uint32_t& LengthOf(QZTXInfo* info, uint32_t id) { return id == MEXIF_QZTX_ENTRY1 ? info->len1 : info->len2; }
bool IsEntry(uint32_t id) { return id == MEXIF_QZTX_ENTRY1 || id == MEXIF_QZTX_ENTRY2; }

}  // namespace

extern "C" {

// Once the arguments pass, *blockStart is set even on failure: it then holds the end of the
// stream, where a first block is appended.
int32_t MeFindQZTXTrailer(MStream* stream, uint32_t* blockStart) {
    if (!stream || !blockStart) return MEXIF_ERR_INVALID;
    const int64_t size = SizeOf(stream);
    *blockStart = size > 0 ? static_cast<uint32_t>(size) : 0;
    if (!SeekTo(stream, 0) || size <= kTrailer) return MEXIF_ERR_UNSUPPORTED;
    uint8_t t[kTrailer];
    if (!SeekTo(stream, size - kTrailer) || !ReadExact(stream, t, kTrailer)) return MEXIF_ERR_UNSUPPORTED;
    // The total counts header, entries, zero fill and trailer, so a 1000-byte stream with a total
    // of 136 has its block at 864.
    const uint32_t total = LoadLE32(t + 16);
    // The total covers at least a header and the trailer, and starts inside the stream.
    if (!IsHeader(t) || total < kHeader + kTrailer || int64_t{total} >= size) return MEXIF_ERR_UNSUPPORTED;
    *blockStart = static_cast<uint32_t>(size - total);
    return MEXIF_OK;
}

int32_t MeReadQZTXFormStream(MStream* stream, uint8_t** block, uint32_t* size) {
    if (!stream || !block || !size) return MEXIF_ERR_INVALID;
    *block = nullptr;
    *size = 0;
    uint32_t start;
    int32_t rc = MeFindQZTXTrailer(stream, &start);
    if (rc) return rc;
    const int64_t available = SizeOf(stream) - start - kTrailer;
    uint8_t h[kHeader];
    if (!SeekTo(stream, start)) return MEXIF_ERR_SEEK;
    if (!ReadExact(stream, h, kHeader)) return MEXIF_ERR_READ;
    if (!IsHeader(h)) return MEXIF_ERR_INVALID;
    // The size is summed from the slots, not taken from the trailer, so zero fill is left out.
    // Entries of 10 and 20 bytes give 16 + 12 + 10 + 12 + 20 = 70. Another version yields the
    // header alone.
    uint64_t blockSize = kHeader;
    if (LoadLE16(h + 6) == kVersion) {
        const uint32_t count = LoadLE32(h + 8);
        // Slots and data must lie inside what stands before the trailer.
        if (kHeader + uint64_t{kSlot} * count > static_cast<uint64_t>(available)) return MEXIF_ERR_INVALID;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t slot[kSlot];
            if (!ReadExact(stream, slot, kSlot)) return MEXIF_ERR_READ;
            blockSize += kSlot + uint64_t{LoadLE32(slot + 4)};
            if (blockSize > static_cast<uint64_t>(available)) return MEXIF_ERR_INVALID;
        }
    }
    uint8_t* out = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(blockSize)));
    if (!out) return MEXIF_ERR_NO_MEMORY;
    // The loop has moved the stream past the slots, so the copy goes back to the start of the
    // block.
    if (!SeekTo(stream, start) || !ReadExact(stream, out, static_cast<uint32_t>(blockSize))) {
        MMemFree(nullptr, out);
        return MEXIF_ERR_READ;
    }
    *block = out;
    *size = static_cast<uint32_t>(blockSize);
    return MEXIF_OK;
}

// The record is handed out before the block is checked. A bad header or a failed copy therefore
// still leaves the caller a record to pass to MeDestoryQZTXInfo.
int32_t MeCreateQZTXInfo(QZTXInfo** out, const uint8_t* block, uint32_t size) {
    if (!out) return MEXIF_ERR_INVALID;
    QZTXInfo* info = static_cast<QZTXInfo*>(MMemAlloc(nullptr, sizeof(QZTXInfo)));
    *out = info;
    if (!info) return MEXIF_ERR_NO_MEMORY;
    std::memset(info, 0, sizeof *info);
    if (!block || size <= kHeader) return MEXIF_OK;
    if (!IsHeader(block)) return MEXIF_ERR_INVALID;
    if (LoadLE16(block + 6) != kVersion) return MEXIF_OK;
    const uint32_t count = LoadLE32(block + 8) & 0xFFFF;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = kHeader + uint64_t{kSlot} * i;
        if (at + kSlot > size) break;  // slots past the block are not read
        // A slot holds the id at 0, the length at 4 and the data's offset from the block start at
        // 8.
        const uint32_t id = LoadLE16(block + at);
        const uint32_t length = LoadLE32(block + at + 4);
        const uint32_t offset = LoadLE32(block + at + 8);
        if (!IsEntry(id) || length <= 4) continue;
        if (uint64_t{offset} + length > size) continue;  // an entry past the block is skipped
        uint8_t* copy = static_cast<uint8_t*>(MMemAlloc(nullptr, length));
        if (!copy) return MEXIF_ERR_NO_MEMORY;
        std::memcpy(copy, block + offset, length);
        // When an id is repeated the later slot wins, and the earlier copy is released here.
        MMemFree(nullptr, DataOf(info, id));
        DataOf(info, id) = copy;
        LengthOf(info, id) = length;
    }
    return MEXIF_OK;
}

int32_t MeDestoryQZTXInfo(QZTXInfo* info) {
    if (!info) return MEXIF_OK;
    MMemFree(nullptr, info->data1);
    MMemFree(nullptr, info->data2);
    MMemFree(nullptr, info);
    return MEXIF_OK;
}

int32_t MeSetQZTXFieldData(QZTXInfo* info, uint32_t id, const uint8_t* data, int32_t size) {
    if (!info) return MEXIF_ERR_INVALID;
    if (!IsEntry(id)) return MEXIF_OK;
    if (data && size > 0) {
        // The copy is made before the old data is freed: a failed allocation keeps the old value,
        // and data may point into the stored block.
        uint8_t* copy = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(size)));
        if (!copy) return MEXIF_ERR_NO_MEMORY;
        std::memcpy(copy, data, static_cast<size_t>(size));
        MMemFree(nullptr, DataOf(info, id));
        DataOf(info, id) = copy;
        LengthOf(info, id) = static_cast<uint32_t>(size);
        return MEXIF_OK;
    }
    MMemFree(nullptr, DataOf(info, id));
    DataOf(info, id) = nullptr;
    LengthOf(info, id) = 0;  // a length without data would promise bytes that are gone
    return MEXIF_OK;
}

// With a null buffer this only reports the length, so a caller can ask first and allocate after. A
// buffer that is too small gives an error and leaves *size as it was.
int32_t MeGetQZTXFieldData(QZTXInfo* info, uint32_t id, uint8_t* buffer, uint32_t* size) {
    if (!info || !IsEntry(id)) return MEXIF_ERR_INVALID;
    const uint32_t length = DataOf(info, id) ? LengthOf(info, id) : 0;
    if (!buffer) {
        if (!size) return MEXIF_ERR_INVALID;
        *size = length;
        return MEXIF_OK;
    }
    if (!size || *size < length) return MEXIF_ERR_INVALID;
    if (length) std::memcpy(buffer, DataOf(info, id), length);
    *size = length;
    return MEXIF_OK;
}

int32_t MeMakeQZTXData(QZTXInfo* info, uint8_t** block, uint32_t* size) {
    if (!info || !block || !size) return MEXIF_ERR_INVALID;
    *block = nullptr;
    *size = 0;
    // An entry of 1 to 4 bytes is counted but not carried: it takes a slot that stays zero and
    // adds no data. With lengths 3 and 10 the count is 2 and the total 16 + 24 + 10 = 50.
    const bool counted1 = info->data1 && info->len1;
    const bool counted2 = info->data2 && info->len2;
    const bool carries1 = counted1 && info->len1 > 4;
    const bool carries2 = counted2 && info->len2 > 4;
    const uint32_t count = (counted1 ? 1u : 0u) + (counted2 ? 1u : 0u);
    const uint64_t total = kHeader + uint64_t{kSlot} * count + (carries1 ? info->len1 : 0) +
                           (carries2 ? info->len2 : 0);
    // Leaves room for the trailer within a signed 32-bit size, the same limit MeAddedQZTXTOStream
    // sets.
    if (total > 0x7FFFFFFFu - kTrailer) return MEXIF_ERR_NO_MEMORY;
    uint8_t* out = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(total)));
    if (!out) return MEXIF_ERR_NO_MEMORY;
    std::memset(out, 0, static_cast<size_t>(total));
    std::memcpy(out, "QZTX", 4);
    StoreLE16(out + 4, kHeader);
    StoreLE16(out + 6, kVersion);
    StoreLE32(out + 8, count);
    uint32_t slot = 0;
    // Data begins after the counted slots, not just the filled ones: at 40 when the count is 2.
    uint32_t dataAt = kHeader + kSlot * count;
    // Fills the next free slot, so carried entries come first and zero slots last.
    // MeCreateQZTXInfo passes over a zero slot because 0 is not an entry id.
    auto put = [&](uint32_t id, const uint8_t* data, uint32_t length) {
        uint8_t* s = out + kHeader + kSlot * slot++;
        StoreLE16(s, id);
        StoreLE32(s + 4, length);
        StoreLE32(s + 8, dataAt);
        std::memcpy(out + dataAt, data, length);
        dataAt += length;
    };
    if (carries1) put(MEXIF_QZTX_ENTRY1, info->data1, info->len1);
    if (carries2) put(MEXIF_QZTX_ENTRY2, info->data2, info->len2);
    *block = out;
    *size = static_cast<uint32_t>(total);
    return MEXIF_OK;
}

int32_t MeAddedQZTXTOStream(MStream* stream, const uint8_t* block, uint32_t size) {
    if (!stream || !block || size <= kHeader || size > 0x7FFFFFFFu - kTrailer) return MEXIF_ERR_INVALID;
    uint32_t start;
    // The result can be ignored, since start is the old block or the end of the stream either way.
    MeFindQZTXTrailer(stream, &start);
    const int64_t oldSize = SizeOf(stream);
    if (oldSize < 0 || int64_t{start} + size + kTrailer > INT32_MAX) return MEXIF_ERR_WRITE;
    if (!SeekTo(stream, start) || !WriteExact(stream, block, size)) return MEXIF_ERR_WRITE;
    // What is left of the old file after the new block; negative when the block runs past the old
    // end.
    const int64_t rest = oldSize - start - size;
    uint32_t total = size + kTrailer;
    if (rest >= kTrailer) {
        // The file keeps its length: zeros, then the trailer at its very end.
        uint8_t* zeros = static_cast<uint8_t*>(MMemAlloc(nullptr, kZeroBuffer));
        if (!zeros) return MEXIF_ERR_NO_MEMORY;
        const bool ok = WriteFill(stream, 0, static_cast<uint64_t>(rest - kTrailer), zeros, kZeroBuffer);
        MMemFree(nullptr, zeros);
        if (!ok) return MEXIF_ERR_WRITE;
        // With an old size of 1000, start 864 and a 50-byte block, rest is 86: 66 zeros, then the
        // trailer at 980 with total 136, which leads back to 864. With rest below 20 the trailer
        // directly follows the block and the total is size + 20.
        total = static_cast<uint32_t>(size + rest);
    }
    uint8_t trailer[kTrailer];
    std::memcpy(trailer, block, kHeader);
    StoreLE32(trailer + 16, total);
    return WriteExact(stream, trailer, kTrailer) ? MEXIF_OK : MEXIF_ERR_WRITE;
}

}  // extern "C"
