// Strips encoded separately and joined after the fact: the strip-attach trailer after EOI
// (the first MCU's coefficient blocks, where the second MCU begins, where the data ends
// and the final DC predictors), and the join, which continues strip A's entropy-coded data
// with strip B's, coding only B's first MCU again.
#include <cstring>

#include "jpeg/encoder.h"
#include "platform/platform.h"

namespace tz_jpeg {

namespace {

inline uint32_t RecordSize(int32_t blocksPerMcu) {
    return kTrailerHead + 128 * static_cast<uint32_t>(blocksPerMcu);
}

// Where a strip's EOI lies, from the record size in its last four bytes; false when the
// strip does not end with FF D9, a record and its size.
bool FindStripEnd(const uint8_t* p, uint32_t length, uint32_t* eoi, uint32_t* record) {
    if (length < 6) return false;
    uint32_t r = GetLe32(p + length - 4);
    if (static_cast<uint64_t>(r) + 6 > length) return false;
    uint32_t at = length - 6 - r;
    if (p[at] != 0xFF || p[at + 1] != 0xD9) return false;
    *eoi = at;
    *record = r;
    return true;
}

oqyJpgResult CopyRecord(JpgEncoder* e, const uint8_t* from) {
    if (e->trailerCopy == nullptr) {
        e->trailerCopy = static_cast<uint8_t*>(Alloc(e->mem, RecordSize(e->blocksPerMcu)));
        if (e->trailerCopy == nullptr) return OQY_JPG_ERR_NO_MEMORY;
    }
    std::memcpy(e->trailerCopy, from, RecordSize(e->blocksPerMcu));
    return OQY_JPG_OK;
}

}  // namespace

oqyJpgResult JpgEncSetAttacher(JpgEncoder* e, uint32_t value) {
    e->attacher = value;
    if (value == 0 || e->trailer != nullptr) return OQY_JPG_OK;
    uint32_t r = RecordSize(e->blocksPerMcu);
    e->trailer = static_cast<uint8_t*>(AllocZero(e->mem, r));
    if (e->trailer == nullptr) return OQY_JPG_ERR_NO_MEMORY;
    e->trailerSize = r;
    PutLe32(e->trailer, r);
    PutLe32(e->trailer + kTrailerBlocks, static_cast<uint32_t>(e->blocksPerMcu));
    PutLe32(e->trailer + kTrailerToCarry, static_cast<uint32_t>(e->blocksPerMcu));
    // Word 3 stays 0: no address goes into a file.
    e->bw->rstInterval = 0;
    e->bw->rstCountdown = 0;
    return OQY_JPG_OK;
}

void JpgEncMarkFisrtMCU(JpgEncoder* e, const int16_t* block) {
    uint8_t* t = e->trailer;
    int32_t toCarry = static_cast<int32_t>(GetLe32(t + kTrailerToCarry));
    if (toCarry <= 0 || toCarry > e->blocksPerMcu) return;
    uint8_t* slot = t + kTrailerHead + 128 * (e->blocksPerMcu - toCarry);
    for (int k = 0; k < 64; ++k) PutLe16(slot + 2 * k, block[k]);
    PutLe32(t + kTrailerToCarry, static_cast<uint32_t>(toCarry - 1));
    PutLe32(t + kTrailerFirstEnd, WriterBitPosition(e->bw));
}

void JpgEncRecordStripEnd(JpgEncoder* e) {
    PutLe32(e->trailer + kTrailerEnd, WriterBitPosition(e->bw));
    for (int i = 0; i < e->nc; ++i) PutLe16(e->trailer + kTrailerPreds + 2 * i, e->comp[i].dcPred);
}

oqyJpgResult JpgEncoderAttachStreamInternal(JpgEncoder* e, const uint8_t* b, uint32_t length) {
    const uint32_t r = RecordSize(e->blocksPerMcu);
    if (GetLe32(b + length) != r) return OQY_JPG_ERR_CORRUPT;
    oqyJpgResult rc = CopyRecord(e, b + length);
    if (rc != OQY_JPG_OK) return rc;
    const uint8_t* t = e->trailerCopy;
    const uint32_t first = GetLe32(t + kTrailerFirstEnd), end = GetLe32(t + kTrailerEnd);
    if (GetLe32(t + kTrailerToCarry) != 0) return OQY_JPG_ERR_CORRUPT;
    if (first > end || end > 8 * static_cast<uint64_t>(length - 2)) return OQY_JPG_ERR_CORRUPT;

    // B's first MCU, its DC differences now taken against A's final predictors.
    for (int i = 0; i < e->blocksPerMcu; ++i) {
        const uint8_t* blk = t + kTrailerHead + 128 * i;
        for (int k = 0; k < 64; ++k) e->coef[k] = GetLe16(blk + 2 * k);
        JpgEncBitWriter* w = e->bw;
        if (w->freeCount + static_cast<int32_t>(kEncHeadroom) < kEncWorstBlock) {
            rc = JpgHufFlush(w);
            if (rc != OQY_JPG_OK) return rc;
        }
        rc = e->k.encBlock(w, e->coef, &e->comp[e->blocks[i].comp]);
        if (rc != OQY_JPG_OK) return rc;
    }

    // Then B's own bits up to its end, without B's stuffing, onto our bit position.
    for (uint32_t at = first >> 3; first < end && at <= (end - 1) >> 3; ++at) {
        if (at > 0 && b[at - 1] == 0xFF && b[at] == 0x00) continue;
        uint32_t lo = at == first >> 3 ? first & 7 : 0;
        uint32_t hi = at == end >> 3 ? end & 7 : 8;
        if (hi <= lo) continue;
        uint32_t bits = (static_cast<uint32_t>(b[at]) >> (8 - hi)) & ((1u << (hi - lo)) - 1u);
        rc = JpgEncPutBits(e->bw, bits, static_cast<int>(hi - lo));
        if (rc != OQY_JPG_OK) return rc;
    }
    if (e->attacher != 0) {
        for (int i = 0; i < e->nc; ++i) e->comp[i].dcPred = GetLe16(t + kTrailerPreds + 2 * i);
    }
    return OQY_JPG_OK;
}

}  // namespace tz_jpeg

using namespace tz_jpeg;

// The joined data goes to a stream of its own and is copied into A only once the join has
// succeeded: a strip refused half-way leaves A as it was.
extern "C" oqyJpgResult oqyJpgEncoderAttachStream(uint8_t* a, uint32_t* lengthA, uint32_t attacher,
                                                  const uint8_t* b, uint32_t lengthB) {
    if (a == nullptr || lengthA == nullptr || b == nullptr) return OQY_JPG_ERR_INVALID_ARG;
    const uint32_t lenA = *lengthA;
    if (static_cast<uint64_t>(lenA) + lengthB > 0x7FFFFFFFu) return OQY_JPG_ERR_INVALID_ARG;
    uint32_t eoiA, rA, eoiB, rB;
    if (!FindStripEnd(a, lenA, &eoiA, &rA) || !FindStripEnd(b, lengthB, &eoiB, &rB)) {
        return OQY_JPG_ERR_CORRUPT;
    }
    MStream* in = MStreamOpenFromMemoryBlock(a, static_cast<int32_t>(lenA));
    MStream* out = MStreamOpenFromMemoryBlock(nullptr, 0);
    oqyJpgDecoderHandle dec = nullptr;
    oqyJpgEncoderHandle encHandle = nullptr;
    oqyJpgResult rc = in == nullptr || out == nullptr ? OQY_JPG_ERR_NO_MEMORY : OQY_JPG_OK;
    if (rc == OQY_JPG_OK) {
        oqyJpgDecoderCreateInfo info{};
        info.stream = in;
        rc = oqyJpgDecoderCreate(&dec, &info);
    }
    if (rc == OQY_JPG_OK && static_cast<JpgDecoder*>(dec)->progressive != 0) rc = OQY_JPG_ERR_UNSUPPORTED;
    if (rc == OQY_JPG_OK) rc = oqyJpgEncoderCreateFromDecoder(&encHandle, dec, out, OQY_JPG_HUFF_COPY);
    if (rc == OQY_JPG_OK) rc = oqyJpgEncoderSetProp(encHandle, OQY_JPG_ENC_PROP_ATTACHER, &attacher, 4);
    auto* e = static_cast<JpgEncoder*>(encHandle);
    // Both records must hold one MCU of this layout.
    if (rc == OQY_JPG_OK && (rA != RecordSize(e->blocksPerMcu) || rB != rA)) rc = OQY_JPG_ERR_CORRUPT;
    if (rc == OQY_JPG_OK) rc = CopyRecord(e, a + eoiA + 2);
    uint32_t p = 0;
    if (rc == OQY_JPG_OK) {
        p = GetLe32(e->trailerCopy + kTrailerEnd);
        if (GetLe32(e->trailerCopy + kTrailerToCarry) != 0 || p > 8 * static_cast<uint64_t>(eoiA)) {
            rc = OQY_JPG_ERR_CORRUPT;
        }
    }
    if (rc == OQY_JPG_OK) {
        // Continue A at its end position; the stream takes the bytes from byte p / 8 on.
        JpgEncBitWriter* w = e->bw;
        w->flushed = p >> 3;
        w->bitsUsed = p & 7;
        w->wp = w->buf;
        w->freeCount = static_cast<int32_t>(w->size);
        w->buf[0] = static_cast<uint8_t>(a[p >> 3] & (0xFF00u >> (p & 7)));
        for (int i = 0; i < e->nc; ++i) e->comp[i].dcPred = GetLe16(e->trailerCopy + kTrailerPreds + 2 * i);
        if (e->attacher != 0) {
            // The joined file's first MCU is A's.
            PutLe32(e->trailer + kTrailerToCarry, 0);
            PutLe32(e->trailer + kTrailerFirstEnd, GetLe32(e->trailerCopy + kTrailerFirstEnd));
            std::memcpy(e->trailer + kTrailerHead, e->trailerCopy + kTrailerHead,
                        e->trailerSize - kTrailerHead);
        }
        rc = JpgEncoderAttachStreamInternal(e, b, eoiB + 2);
    }
    if (rc == OQY_JPG_OK) rc = JpgEncWriteFileTrailer(e);
    if (rc == OQY_JPG_OK) {
        const uint32_t tail = static_cast<uint32_t>(MStreamGetSize(out));
        const uint64_t joined = static_cast<uint64_t>(p >> 3) + tail;
        if (joined > static_cast<uint64_t>(lenA) + lengthB) {
            rc = OQY_JPG_ERR_SHORT_WRITE;  // more than the buffer's promised room
        } else if (MStreamSeek(out, 0, 0) != 0 || MStreamRead(out, a + (p >> 3), tail) != tail) {
            rc = OQY_JPG_ERR_CORRUPT;
        } else {
            *lengthA = static_cast<uint32_t>(joined);
        }
    }
    if (encHandle != nullptr) oqyJpgEncoderDestroy(encHandle);
    if (dec != nullptr) oqyJpgDecoderDestroy(dec);
    if (in != nullptr) MStreamClose(in);
    if (out != nullptr) MStreamClose(out);
    return rc;
}
