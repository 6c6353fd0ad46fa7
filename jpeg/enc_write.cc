// The encoder's bit writer and everything around the entropy-coded data: the header
// (SOI, APP0 or the caller's segment, DQT, SOF0, DHT, DRI, SOS), restart markers and the
// end of the file.
#include <cstring>

#include "jpeg/encoder.h"
#include "jpeg/tables.h"

namespace tz_jpeg {

namespace {

// One header or marker byte (no bits may be pending).
inline void PutByte(JpgEncBitWriter* w, uint32_t b) {
    *w->wp++ = static_cast<uint8_t>(b);
    // The flush result is not returned, but a short write leaves w->failed set, so the header
    // writers need no checks of their own.
    if (--w->freeCount <= 0) JpgHufFlush(w);
}

// Sends the high byte first, the byte order of JPEG segment fields.
inline void PutWord(JpgEncBitWriter* w, uint32_t v) {
    PutByte(w, (v >> 8) & 0xFF);
    PutByte(w, v & 0xFF);
}

void WriteDQT(JpgEncoder* e, JpgEncQuantTable* t, uint32_t id) {
    JpgEncBitWriter* w = e->bw;
    JpgEncWriteMarker(w, 0xDB);
    // Length 67: two length bytes, one id byte and 64 values. The id's upper four bits stay 0,
    // which declares 8-bit entries.
    PutWord(w, 0x43);
    PutByte(w, id);
    // The tables are kept in row order, while the file wants zigzag order.
    for (int k = 0; k < 64; ++k) PutByte(w, t->q[jpg_natural_order[k]] & 0xFF);
    // Cleared so that a second component using the same slot does not write the table again.
    t->pending = 0;
}

void WriteDHT(JpgEncoder* e, JpgEncHuffTable* t, uint32_t id, uint32_t cls) {
    JpgEncBitWriter* w = e->bw;
    uint32_t n = 0;
    for (int i = 1; i <= 16; ++i) n += t->bits[i];
    JpgEncWriteMarker(w, 0xC4);
    // Two length bytes, one class and id byte and 16 counts make 19; a table of 12 symbols gives
    // 31.
    PutWord(w, 19 + n);
    PutByte(w, cls * 16 + id);
    for (int i = 1; i <= 16; ++i) PutByte(w, t->bits[i]);
    for (uint32_t i = 0; i < n; ++i) PutByte(w, t->symbols[i]);
    // In the header, built means still to be written, so a shared table goes out once. The code
    // entries themselves stay usable.
    t->built = 0;
}

void WriteSOF(JpgEncoder* e) {
    JpgEncBitWriter* w = e->bw;
    JpgEncWriteMarker(w, 0xC0);
    PutWord(w, 8 + 3 * static_cast<uint32_t>(e->nc));
    PutByte(w, 8);
    // Position of the height field counted from the writer's last reset: bytes already flushed
    // plus those still buffered. It must be taken before the height is written.
    e->sofOffset = w->flushed + static_cast<uint32_t>(w->wp - w->buf);
    PutWord(w, static_cast<uint32_t>(e->height));
    PutWord(w, static_cast<uint32_t>(e->width));
    PutByte(w, static_cast<uint32_t>(e->nc));
    for (int i = 0; i < e->nc; ++i) {
        const JpgEncComponent& c = e->comp[i];
        PutByte(w, c.id);
        PutByte(w, c.H * 16 + c.V);
        PutByte(w, c.tq);
    }
}

void WriteSOS(JpgEncoder* e) {
    JpgEncBitWriter* w = e->bw;
    JpgEncWriteMarker(w, 0xDA);
    PutWord(w, 6 + 2 * static_cast<uint32_t>(e->nc));
    PutByte(w, static_cast<uint32_t>(e->nc));
    for (int i = 0; i < e->nc; ++i) {
        PutByte(w, e->comp[i].id);
        PutByte(w, e->comp[i].td * 16 + e->comp[i].ta);
    }
    // One sequential scan: coefficients 0 to 63 with no successive approximation.
    PutByte(w, 0);
    PutByte(w, 63);
    PutByte(w, 0);
}

}  // namespace

// Resets the writer and drops anything buffered. freeCount leaves the headroom out and is signed
// because it can fall below zero before a flush.
void JpgEncHufInit(JpgEncBitWriter* w, void* stream, oqyJpgStreamIoCallback io) {
    w->stream = stream;
    w->io = io;
    JpgMemSet(w->buf, 0, w->size + kEncHeadroom);
    w->wp = w->buf;
    w->freeCount = static_cast<int32_t>(w->size);
    w->bitsUsed = 0;
    w->flushed = 0;
    w->failed = false;
}

oqyJpgResult JpgHufFlush(JpgEncBitWriter* w) {
    uint32_t n = static_cast<uint32_t>(w->wp - w->buf);
    uint32_t put = n > 0 ? JpgStreamWrite(w->stream, w->buf, n, w->io) : 0;
    // With bits pending, the byte at the write position is incomplete and not part of n, so it
    // moves to the front to be continued.
    if (w->bitsUsed != 0) w->buf[0] = w->buf[n];
    w->wp = w->buf;
    w->freeCount = static_cast<int32_t>(w->size);
    w->flushed += n;
    if (put != n) {
        // Stays set after later successful flushes, so the loss is still known at the end of the
        // stream.
        w->failed = true;
        return OQY_JPG_ERR_SHORT_WRITE;
    }
    return OQY_JPG_OK;
}

// Copies bytes as they are, with no zero stuffed after 0xFF, so it suits whole segments and not
// entropy-coded data.
void JpgHufDump(JpgEncBitWriter* w, const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) PutByte(w, bytes[i]);
}

void JpgEncPadByte(JpgEncBitWriter* w) {
    if (w->bitsUsed == 0) return;
    // Fills the unused low bits with ones: pending bits 101 are stored as 0xA0, and 0xFF >> 3 =
    // 0x1F completes them to 0xBF.
    uint32_t b = (*w->wp | (0xFFu >> w->bitsUsed)) & 0xFF;
    // Cleared before PutByte, because a flush inside it would otherwise carry over a partial byte
    // that no longer exists.
    w->bitsUsed = 0;
    PutByte(w, b);
    if (b == 0xFF) PutByte(w, 0);
}

void JpgEncWriteMarker(JpgEncBitWriter* w, uint32_t code) {
    // A marker never lands inside a byte of entropy-coded data.
    JpgEncPadByte(w);
    PutByte(w, 0xFF);
    PutByte(w, code);
}

// Appends the low n bits, n at most 31, highest first. With 101 pending and seven bits 0000001,
// the ten bits yield the byte 0xA0 and leave 01, stored as 0x40.
oqyJpgResult JpgEncPutBits(JpgEncBitWriter* w, uint32_t bits, int n) {
    uint32_t acc = (w->bitsUsed != 0 ? *w->wp >> (8 - w->bitsUsed) : 0);
    int have = static_cast<int>(w->bitsUsed) + n;
    uint64_t all = (static_cast<uint64_t>(acc) << n) | (bits & ((1u << n) - 1u));
    oqyJpgResult rc = OQY_JPG_OK;
    while (have >= 8) {
        have -= 8;
        uint32_t b = static_cast<uint32_t>(all >> have) & 0xFF;
        *w->wp++ = static_cast<uint8_t>(b);
        --w->freeCount;
        if (b == 0xFF) {
            *w->wp++ = 0;
            --w->freeCount;
        }
        // Checked only after the stuffed zero, so a 0xFF and its zero stay together and may run
        // into the headroom.
        if (w->freeCount < 1 && JpgHufFlush(w) != OQY_JPG_OK) rc = OQY_JPG_ERR_SHORT_WRITE;
    }
    // The remainder is kept left-aligned with zero low bits, as JpgEncPadByte needs, and is not
    // yet counted in freeCount.
    if (have > 0) *w->wp = static_cast<uint8_t>((all << (8 - have)) & 0xFF);
    w->bitsUsed = static_cast<uint32_t>(have);
    return rc;
}

oqyJpgResult JpgEncWriteHeader(JpgEncoder* e) {
    if (e == nullptr) return OQY_JPG_ERR_INVALID_ARG;
    if (e->headerWritten) {
        // Each band of a header-at-create encoder carries its own frame and scan headers.
        if (e->headerAtCreate) {
            WriteSOF(e);
            WriteSOS(e);
        }
        return OQY_JPG_OK;
    }
    JpgEncBitWriter* w = e->bw;
    if (e->height < 1) e->heightUnknown = true;
    JpgEncWriteMarker(w, 0xD8);
    if (e->appSegment != nullptr && e->appSize > 0) {
        // The caller's segment is written unchanged in place of the JFIF one, so it must carry its
        // own marker and length.
        JpgHufDump(w, e->appSegment, e->appSize);
    } else {
        static const uint8_t kApp0[18] = {0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F', 0x00,
                                          0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
        JpgHufDump(w, kApp0, sizeof(kApp0));
    }
    // Only pending tables are written, and before the frame header that refers to them.
    for (int i = 0; i < e->nc; ++i) {
        JpgEncQuantTable* t = &e->quant[e->comp[i].tq];
        if (t->pending != 0) WriteDQT(e, t, e->comp[i].tq);
    }
    WriteSOF(e);
    for (int i = 0; i < e->nc; ++i) {
        const JpgEncComponent& c = e->comp[i];
        if (e->dcHuff[c.td].built != 0) WriteDHT(e, &e->dcHuff[c.td], c.td, 0);
        if (e->acHuff[c.ta].built != 0) WriteDHT(e, &e->acHuff[c.ta], c.ta, 1);
    }
    if (w->rstInterval != 0) {
        JpgEncWriteMarker(w, 0xDD);
        // Two length bytes plus the two-byte interval.
        PutWord(w, 4);
        PutWord(w, w->rstInterval);
        w->rstCountdown = static_cast<int32_t>(w->rstInterval);
    }
    WriteSOS(e);
    e->headerWritten = true;
    return OQY_JPG_OK;
}

// Markers cycle through 0xD0 to 0xD7. The DC predictions return to 0 because a decoder resets its
// own at each restart marker.
void JpgEncRestart(JpgEncoder* e) {
    JpgEncBitWriter* w = e->bw;
    JpgEncWriteMarker(w, 0xD0 + w->rstCounter);
    w->rstCounter = (w->rstCounter + 1) & 7;
    for (int i = 0; i < e->nc; ++i) e->comp[i].dcPred = 0;
    w->rstCountdown = static_cast<int32_t>(w->rstInterval);
}

oqyJpgResult JpgEncEndStream(JpgEncoder* e) {
    JpgEncBitWriter* w = e->bw;
    // Done before the end marker, whose padding and bytes would otherwise move the write position.
    if (e->attacher != 0 && e->trailer != nullptr) JpgEncRecordStripEnd(e);
    JpgEncWriteMarker(w, 0xD9);
    if (e->attacher != 0 && e->trailer != nullptr) {
        JpgHufDump(w, e->trailer, e->trailerSize);
        uint8_t r[4];
        // The trailer's size comes last, after the trailer itself, so it can be located by reading
        // back from the end of the file.
        PutLe32(r, e->trailerSize);
        JpgHufDump(w, r, 4);
    }
    oqyJpgResult rc = JpgHufFlush(w);
    if (rc != OQY_JPG_OK) return rc;
    JpgStreamFlush(w->stream, w->io);
    // Also reports short writes from earlier flushes whose result was not passed on.
    return w->failed ? OQY_JPG_ERR_SHORT_WRITE : OQY_JPG_OK;
}

oqyJpgResult JpgEncWriteFileTrailer(JpgEncoder* e) {
    if (e->trailerWritten) return OQY_JPG_OK;
    oqyJpgResult rc = JpgEncEndStream(e);
    // Set only on success; from then on further calls return without writing a second end marker.
    if (rc == OQY_JPG_OK) e->trailerWritten = true;
    return rc;
}

}  // namespace tz_jpeg
