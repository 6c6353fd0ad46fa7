// The encoder's MCU index (the bit position and DC predictors at the first MCU of every
// group of `interval` MCUs along a row) and the rewrite of the frame size.
#include <cstddef>

#include "jpeg/encoder.h"

namespace tz_jpeg {

namespace {

// Keeps one memory block per index: a 16-byte head, then a 32-bit bit position per entry, then nc
// 16-bit predictors per entry. Build sizes and clears it, and JpgEncIdxUpdate fills entries as
// MCUs are coded, using a zero position as the mark of an empty entry and counting down `missing`.
// The MCU geometry must be known before an index is built. The size rewrite shares only the bit
// writer with this: it patches the header in the buffer or in the stream, whichever holds it.
inline uint32_t* Positions(JpgEncIndexRecord* r) {
    return reinterpret_cast<uint32_t*>(r->block + 16);
}
inline int16_t* Predictors(JpgEncIndexRecord* r) {
    return reinterpret_cast<int16_t*>(r->block + 16 + 4 * static_cast<size_t>(r->entries));
}

// The caller makes sure that interval is not zero and that e->index is null, because the pointer
// is overwritten at the end.
oqyJpgResult Build(JpgEncoder* e, uint32_t interval) {
    // Rounds up so that a short last group gets an entry: 100 MCUs at interval 16 give 7 per row.
    // With 10 rows and 3 components that makes 70 entries and 16 + 280 + 420 = 716 bytes.
    uint64_t perRow = (static_cast<uint64_t>(e->mcusPerRow) + interval - 1) / interval;
    uint64_t entries = perRow * static_cast<uint64_t>(e->mcuRows);
    uint64_t size = 16 + 4 * entries + 2 * entries * static_cast<uint64_t>(e->nc);
    if (size > 0x7FFFFFFFu) return OQY_JPG_ERR_NO_MEMORY;
    auto* r = static_cast<JpgEncIndexRecord*>(AllocZero(e->mem, sizeof(JpgEncIndexRecord)));
    if (r == nullptr) return OQY_JPG_ERR_NO_MEMORY;
    r->block = static_cast<uint8_t*>(AllocZero(e->mem, static_cast<uint32_t>(size)));
    if (r->block == nullptr) {
        Free(e->mem, r);
        return OQY_JPG_ERR_NO_MEMORY;
    }
    r->interval = interval;
    r->entriesPerRow = static_cast<uint32_t>(perRow);
    r->entries = static_cast<uint32_t>(entries);
    r->missing = r->entries;
    r->size = static_cast<uint32_t>(size);
    const uint32_t head[4] = {OQY_JPG_MCU_INDEX_MAGIC, interval, r->entries,
                              r->entries * static_cast<uint32_t>(e->nc)};
    for (int i = 0; i < 4; ++i) PutLe32(r->block + 4 * i, head[i]);
    e->index = r;
    return OQY_JPG_OK;
}

}  // namespace

void JpgEncFreeIndex(JpgEncoder* e) {
    if (e->index == nullptr) return;
    Free(e->mem, e->index->block);
    Free(e->mem, e->index);
    e->index = nullptr;
}

// An unknown height has no MCU rows yet: the index waits until the height is known.
oqyJpgResult JpgEncSetIndexInterval(JpgEncoder* e, uint32_t interval) {
    // An existing index stays, even when another interval is asked for.
    if (e->index != nullptr || interval == 0) return OQY_JPG_OK;
    if (e->mcuRows == 0) return OQY_JPG_ERR_CORRUPT;
    return Build(e, interval);
}

oqyJpgResult JpgEncSetIndexByMemorySize(JpgEncoder* e, uint32_t budget) {
    if (e->mcuRows == 0) return OQY_JPG_ERR_CORRUPT;
    // One entry takes 4 + 2 * nc bytes, here written as 2 * (nc + 2), times the rows.
    uint64_t entryRow = static_cast<uint64_t>(e->nc + 2) * static_cast<uint64_t>(e->mcuRows) * 2;
    uint64_t per = budget / entryRow;
    per = per < 1 ? 1 : per;
    // With 3 components, 50 rows and a budget of 10000, a column of entries takes 500 bytes, so 20
    // go in a row and 100 MCUs per row get interval 5. A tiny budget still gives one entry per
    // row.
    uint64_t iv = static_cast<uint64_t>(e->mcusPerRow) / per;
    uint32_t interval = iv < 1 ? 1 : static_cast<uint32_t>(iv);
    if (e->index != nullptr) {
        // The same interval keeps the positions recorded so far; a different one discards them.
        if (e->index->interval == interval) return OQY_JPG_OK;
        JpgEncFreeIndex(e);
    }
    return Build(e, interval);
}

void JpgEncIdxUpdate(JpgEncoder* e) {
    JpgEncIndexRecord* r = e->index;
    if (r == nullptr || r->missing == 0) return;
    const uint32_t col = static_cast<uint32_t>(e->mcuCol);
    // An entry describes the first MCU of its group.
    if (col % r->interval != 0) return;
    uint32_t at = col / r->interval + static_cast<uint32_t>(e->mcuRow) * r->entriesPerRow;
    if (at >= r->entries) return;
    uint32_t* pos = Positions(r);
    if (pos[at] != 0) return;
    const JpgEncBitWriter* w = e->bw;
    // Whole bytes already flushed and still buffered, plus the bits used in the current byte: 4096
    // flushed, 10 buffered and 3 bits give 32851.
    uint64_t bit = w->bitsUsed + 8 * (static_cast<uint64_t>(w->wp - w->buf) + w->flushed);
    if (bit > 0xFFFFFFFFu) return;  // beyond what the record's 32-bit positions reach
    pos[at] = static_cast<uint32_t>(bit);
    int16_t* pred = Predictors(r) + static_cast<size_t>(at) * static_cast<size_t>(e->nc);
    for (int i = 0; i < e->nc; ++i) pred[i] = static_cast<int16_t>(e->comp[i].dcPred);
    --r->missing;
}

oqyJpgResult JpgEncReWriteImageSize(JpgEncoder* e, int32_t width, int32_t height) {
    if (!e->headerWritten) return OQY_JPG_ERR_CORRUPT;
    // Height comes before width, high byte first: 1080 x 1920 (height x width) becomes 04 38 07
    // 80.
    const uint8_t field[4] = {static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                              static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width)};
    JpgEncBitWriter* w = e->bw;
    // Still in the buffer: patched there, and the stream gets it with the next flush.
    if (e->sofOffset >= w->flushed) {
        uint8_t* p = w->buf + (e->sofOffset - w->flushed);
        for (int i = 0; i < 4; ++i) p[i] = field[i];
        return OQY_JPG_OK;
    }
    int32_t here = JpgStreamTell(w->stream, w->io);
    if (e->sofOffset > 0x7FFFFFFFu ||
        JpgStreamSeek(w->stream, 0, static_cast<int32_t>(e->sofOffset), w->io) != 0) {
        return OQY_JPG_ERR_CORRUPT;
    }
    oqyJpgResult rc = OQY_JPG_OK;
    for (int i = 0; i < 4 && rc == OQY_JPG_OK; ++i) {
        if (JpgStreamWrite(w->stream, field + i, 1, w->io) != 1) rc = OQY_JPG_ERR_CORRUPT;
    }
    // Goes back even after a failed write, so that the next flush continues where the stream
    // stood.
    JpgStreamSeek(w->stream, 0, here, w->io);
    return rc;
}

}  // namespace tz_jpeg
