/*
 * Buffers a JPEG stream and keeps a byte and bit position in it for the entropy decoder and the
 * marker search. JpgHufRead does the refilling: it slides unread bytes to the front, reads more
 * behind them and appends an end marker when the stream runs out. filePos is the stream offset of
 * the buffer's first byte, and streamPos is that of the next byte to fetch. Scan readers share one
 * stream with the main reader, so they seek to their own streamPos before each refill, while the
 * main reader reads on from where the stream stands.
 */
#include "jpeg/reader.h"

#include <cstring>

#include "jpeg/frame.h"

namespace tz_jpeg {

namespace {

// Fills the bytes behind avail with end markers that avail does not count, so reading a little too
// far meets a marker instead of stale data. Buffers therefore need kGuardBytes beyond capacity.
void PutGuard(JpgReader* r) {
    for (uint32_t i = 0; i < kGuardBytes; i += 2) {
        r->buf[r->avail + i] = 0xFF;
        r->buf[r->avail + i + 1] = 0xD9;
    }
}

}  // namespace

void JpgDecHufInit(JpgReader* r, void* stream, oqyJpgStreamIoCallback io, uint8_t* buf,
                   uint32_t chunk) {
    r->stream = stream;
    r->io = io;
    r->buf = buf;
    r->chunk = chunk;
    r->capacity = chunk + kReaderSlack;
    r->filePos = 0;
    r->avail = 0;
    r->pos = 0;
    r->bitsLeft = 8;
    r->endOfData = 0;
    r->marker = 0;
    r->pastEnd = 0;
    r->streamPos = 0;
    JpgMemSet(buf, 0, r->capacity + kGuardBytes);
    JpgHufRead(r);
}

// Returns false, with the buffer unchanged, once the end of data has been reached. With pos 90 and
// avail 100, the last 10 bytes move to the front and filePos grows by 90.
bool JpgHufRead(JpgReader* r) {
    if (r->endOfData != 0) return false;
    uint32_t tail = r->avail > r->pos ? r->avail - r->pos : 0;
    if (r->pos > 0) {
        std::memmove(r->buf, r->buf + r->pos, tail);
        r->filePos += r->pos;
        r->pos = 0;
    }
    r->avail = tail;
    // Two bytes stay free for the end marker.
    uint32_t want = r->capacity - 2 - tail;
    // Another reader may have moved the shared stream. The seek offset is a signed 32-bit value,
    // and a position beyond it or a failed seek is treated as the end of the stream.
    bool seekFailed = r->scanReader != 0 && (r->streamPos > 0x7FFFFFFFu ||
        JpgStreamSeek(r->stream, 0, static_cast<int32_t>(r->streamPos), r->io) != 0);
    uint32_t got = seekFailed ? 0 : JpgStreamRead(r->stream, r->buf + r->avail, want, r->io);
    r->avail += got;
    r->streamPos += got;
    if (got < want || seekFailed) {
        // The stream has ended: an EOI behind its last byte ends every scan.
        r->endOfData = 1;
        r->buf[r->avail] = 0xFF;
        r->buf[r->avail + 1] = 0xD9;
        r->avail += 2;
    }
    PutGuard(r);
    return true;
}

// Moves to an absolute bit position, without any I/O if its byte is still buffered. Bit 83 is byte
// 10 with bitsLeft 8 - 3 = 5.
oqyJpgResult JpgHufReset(JpgReader* r, uint32_t bitPosition) {
    uint32_t byte = bitPosition >> 3;
    r->marker = 0;
    r->pastEnd = 0;
    if (byte >= r->filePos && byte - r->filePos < r->avail) {
        r->pos = byte - r->filePos;
        r->bitsLeft = 8 - static_cast<int32_t>(bitPosition & 7);
        return OQY_JPG_OK;
    }
    if (byte > 0x7FFFFFFFu ||
        JpgStreamSeek(r->stream, 0, static_cast<int32_t>(byte), r->io) != 0) {
        r->endOfData = 1;
        return OQY_JPG_ERR_CORRUPT;
    }
    r->filePos = byte;
    r->avail = 0;
    r->pos = 0;
    // Must be cleared before JpgHufRead, which otherwise refuses to fill.
    r->endOfData = 0;
    r->streamPos = byte;
    JpgHufRead(r);
    r->bitsLeft = 8 - static_cast<int32_t>(bitPosition & 7);
    return OQY_JPG_OK;
}

oqyJpgResult JpgScanHufInit(JpgReader* r, const JpgReader& main, uint8_t* buf, uint32_t chunk) {
    *r = main;
    r->buf = buf;
    r->chunk = chunk;
    r->capacity = chunk + kReaderSlack;
    r->scanReader = 1;
    r->marker = 0;
    r->eobRun = 0;
    r->nextRestart = 0;
    r->mcusToRestart = static_cast<int32_t>(r->restartInterval);
    // Filled on first use; the main reader's stream position is left alone.
    r->filePos = r->entropyStart >> 3;
    r->streamPos = r->filePos;
    r->avail = 0;
    r->pos = 0;
    r->endOfData = 0;
    r->bitsLeft = 8 - static_cast<int32_t>(r->entropyStart & 7);
    JpgMemSet(buf, 0, r->capacity + kGuardBytes);
    // The main reader does not seek before it reads, so the stream has to be put back where it
    // stood.
    int32_t here = JpgStreamTell(main.stream, main.io);
    JpgHufRead(r);
    JpgStreamSeek(main.stream, 0, here, main.io);
    return OQY_JPG_OK;
}

// JpgHufReset restores only the position; the end-of-band run and restart counters belong to the
// scan and start afresh here.
oqyJpgResult JpgScanHufReset(JpgReader* r, uint32_t bitPosition) {
    oqyJpgResult rc = JpgHufReset(r, bitPosition);
    r->marker = 0;
    r->eobRun = 0;
    r->mcusToRestart = static_cast<int32_t>(r->restartInterval);
    r->nextRestart = 0;
    return rc;
}

// The count may exceed what is buffered, in which case it refills as it goes. If the data ends
// first, pastEnd is set.
void ReaderSkip(JpgReader* r, uint32_t count) {
    while (count > 0) {
        if (r->pos >= r->avail) {
            if (!JpgHufRead(r) || r->pos >= r->avail) {
                r->pastEnd = 1;
                return;
            }
        }
        uint32_t have = r->avail - r->pos;
        uint32_t step = have < count ? have : count;
        r->pos += step;
        count -= step;
    }
}

void ReaderAlign(JpgReader* r) {
    if (r->bitsLeft >= 8) return;
    // Both bytes must be visible, because a data byte 0xFF is stored as FF 00 and the pair has to
    // be skipped as one.
    ReaderEnsure(r, 2);
    if (r->pos < r->avail && r->buf[r->pos] == 0xFF && r->pos + 1 < r->avail &&
        r->buf[r->pos + 1] == 0x00) {
        r->pos += 2;
    } else if (r->pos < r->avail) {
        r->pos += 1;
    }
    r->bitsLeft = 8;
}

// Scans forward to the next marker and leaves pos just behind its code. FF 00 is a data byte and
// repeated FF is fill, so 12 FF 00 FF FF D9 yields D9.
oqyJpgResult JpgDecNextMarker(JpgReader* r) {
    for (;;) {
        // Find an 0xFF within the buffered bytes.
        for (;;) {
            if (r->pos >= r->avail) {
                if (!JpgHufRead(r) || r->pos >= r->avail) {
                    r->pastEnd = 1;
                    return OQY_JPG_ERR_CORRUPT;
                }
            }
            const uint8_t* start = r->buf + r->pos;
            const void* hit = std::memchr(start, 0xFF, r->avail - r->pos);
            if (hit != nullptr) {
                r->pos += static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - start) + 1;
                break;
            }
            r->pos = r->avail;
        }
        uint32_t code;
        do {
            code = ReadByte(r);
            if (r->pastEnd != 0) return OQY_JPG_ERR_CORRUPT;
        } while (code == 0xFF);
        if (code != 0) {
            r->marker = code;
            r->bitsLeft = 8;
            return OQY_JPG_OK;
        }
    }
}

}  // namespace tz_jpeg
