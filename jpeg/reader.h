// The decoder's byte and bit reader: a buffer over the stream with an end-of-image marker
// appended behind the last byte, the marker search, repositioning by bit position, and the
// bit window the block decoders work in.
#ifndef TAZENDO_JPEG_READER_H
#define TAZENDO_JPEG_READER_H

#include <cstdint>
#include <cstring>

#include "jpeg/jpeg.h"

namespace tz_jpeg {

// Entries of one Huffman lookup table: 256 first-level entries indexed by the next 8 bits,
// then the second-level sub-tables.
constexpr uint32_t kHuffTableEntries = 1024;
constexpr uint32_t kHuffFastEntries = 256;

// Bytes a block may consume at most, stuffing and the window's look-ahead included: a
// block decoder runs without bounds checks only when this much is buffered (or the data
// has ended, and the appended marker stops it).
constexpr uint32_t kBlockAhead = 544;
// Minimum chunk, and the room kept behind the chunk.
constexpr uint32_t kMinChunk = 1024;
constexpr uint32_t kReaderSlack = 1024;
// Guard bytes behind the valid data: always FF D9, so a window never reads past them.
constexpr uint32_t kGuardBytes = 8;

struct JpgReader {
    void* stream;
    oqyJpgStreamIoCallback io;
    uint8_t* buf;
    uint32_t chunk;     // bytes read per refill (at least)
    uint32_t capacity;  // bytes of buf before the guard
    uint32_t filePos;   // stream offset of buf[0]
    uint32_t avail;     // valid bytes in buf, the appended marker included
    uint32_t pos;       // byte holding the next unread bits
    int32_t bitsLeft;   // unread bits of buf[pos], 1..8 (8: byte-aligned)
    uint32_t endOfData; // the stream has ended; FF D9 stands behind its last byte
    uint32_t marker;    // marker code met and not yet handled (0: none)
    uint32_t pastEnd;   // a header read ran past the data
    const uint16_t* dcTables[4];
    const uint16_t* acTables[4];
    // Per AC table, 256 entries by the next 8 bits: a whole short coefficient (code and
    // magnitude within 8 bits) as value << 8 | run << 4 | bits used; 0 where none fits.
    const int16_t* acFast[4];
    int32_t Se;         // last zigzag position to keep
    int32_t Ss, Ah, Al;
    int32_t eobRun;
    uint32_t entropyStart;  // bit position of the scan's first entropy-coded bit
    uint32_t nextRestart;   // 0..7
    uint32_t restartInterval;
    int32_t mcusToRestart;
    uint32_t scanReader;    // seeks before every refill (readers share the stream)
    uint32_t streamPos;     // scan readers: where this reader left the stream
};

// Bit position of the next unread bit, counted from the first byte of the stream.
inline uint32_t ReaderBitPosition(const JpgReader* r) {
    return (r->filePos + r->pos) * 8u + 8u - static_cast<uint32_t>(r->bitsLeft);
}

// Sets up a reader over `buf` (capacity + kGuardBytes bytes) and fills it from the
// stream's current position, counted as position 0.
void JpgDecHufInit(JpgReader* r, void* stream, oqyJpgStreamIoCallback io, uint8_t* buf,
                   uint32_t chunk);
// Moves the unread bytes to the front and reads more; false when nothing more can come.
bool JpgHufRead(JpgReader* r);
// Makes `need` bytes available from the read position unless the data has ended.
inline void ReaderEnsure(JpgReader* r, uint32_t need) {
    if (r->endOfData == 0 && r->avail - r->pos < need) JpgHufRead(r);
}
// Repositions to a bit position; 0 or 0x8010 when the stream cannot seek there.
oqyJpgResult JpgHufReset(JpgReader* r, uint32_t bitPosition);
// Scan readers: set up at the scan's entropy start, the stream left where it was.
oqyJpgResult JpgScanHufInit(JpgReader* r, const JpgReader& main, uint8_t* buf, uint32_t chunk);
// Back to the entropy start: no pending marker, no EOB run, restart state renewed.
oqyJpgResult JpgScanHufReset(JpgReader* r, uint32_t bitPosition);

// Header bytes (the reader is byte-aligned). Past the data they answer 0 and set pastEnd.
inline uint32_t ReadByte(JpgReader* r) {
    if (r->pos >= r->avail) {
        if (!JpgHufRead(r) || r->pos >= r->avail) {
            r->pastEnd = 1;
            return 0;
        }
    }
    return r->buf[r->pos++];
}
inline uint32_t ReadWord(JpgReader* r) {
    uint32_t hi = ReadByte(r);
    return (hi << 8) | ReadByte(r);
}
// Skips count bytes.
void ReaderSkip(JpgReader* r, uint32_t count);
// Drops the unread bits of a byte left by entropy data (and the stuffed 0x00 behind 0xFF).
void ReaderAlign(JpgReader* r);
// Finds the next marker (fill bytes and stuffed bytes passed over); it becomes pending.
oqyJpgResult JpgDecNextMarker(JpgReader* r);

// Writes a block's end position back to the reader. `p` is the byte after the last one
// taken into the bit window (a marker's 0xFF when one stopped it), `unused` the real bits
// taken but not used (negative when the block used zero bits behind the marker),
// `start` the position the block began at. True when the marker is now pending.
inline bool ReaderFinishBlock(JpgReader* r, uint32_t start, uint32_t p, int unused,
                              uint32_t markerCode) {
    if (unused < 0) {
        r->marker = markerCode;
        r->pos = p + 2;
        r->bitsLeft = 8;
        return true;
    }
    // Whole unused bytes go back; a 0x00 behind 0xFF goes back with its 0xFF.
    const uint8_t* buf = r->buf;
    int back = (unused + 7) >> 3;
    for (int i = 0; i < back && p > start; ++i) {
        p -= (p >= start + 2 && buf[p - 1] == 0x00 && buf[p - 2] == 0xFF) ? 2 : 1;
    }
    r->pos = p;
    r->bitsLeft = (unused & 7) != 0 ? (unused & 7) : 8;
    return false;
}

// A 64-bit bit window over the reader for one block. Construct it only when no marker is
// pending and ReaderEnsure(r, kBlockAhead) has run; Finish() writes the position back.
class BitWindow {
public:
    explicit BitWindow(JpgReader* r) : r_(r), buf_(r->buf), start_(r->pos), p_(r->pos) {
        Fill();
        nbits_ -= 8 - r->bitsLeft;
    }

    // Tops the window up to at least 56 bits. A marker stops the real bytes; zero bits
    // follow it, counted so that Finish() can tell whether the block used them.
    inline void Fill() {
        if (!markerHit_) {
            // Whole bytes at once when none of them is 0xFF (no stuffing, no marker). The
            // guard behind the data keeps these 8 bytes inside the buffer.
            int n = (64 - nbits_) >> 3;
            n = n > 7 ? 7 : n;
            uint64_t v;
            std::memcpy(&v, buf_ + p_, 8);
            v = FromBigEndian(v) >> (64 - 8 * n);
            uint64_t inv = ~v & (~uint64_t(0) >> (64 - 8 * n));
            // A byte of `inv` is zero exactly where `v` holds 0xFF.
            if (((inv - kOnes) & ~inv & kHighs & (~uint64_t(0) >> (64 - 8 * n))) == 0) {
                acc_ = (acc_ << (8 * n)) | v;
                nbits_ += 8 * n;
                p_ += static_cast<uint32_t>(n);
                return;
            }
        }
        FillBytes();
    }
    // Byte by byte, through stuffing and up to a marker: the rare case, kept out of line.
#if defined(__GNUC__)
    __attribute__((noinline))
#endif
    void FillBytes() {
        while (nbits_ <= 56) {
            if (markerHit_) {
                acc_ <<= 8;
                nbits_ += 8;
                phantom_ += 8;
                continue;
            }
            uint32_t b = buf_[p_];
            if (b == 0xFF) {
                uint32_t b2 = buf_[p_ + 1];
                if (b2 != 0) {
                    markerHit_ = true;
                    markerCode_ = b2;
                    continue;
                }
                p_ += 2;
            } else {
                p_ += 1;
            }
            acc_ = (acc_ << 8) | b;
            nbits_ += 8;
        }
    }
    inline void Need(int n) {
        if (nbits_ < n) Fill();
    }
    inline uint32_t Peek(int n) const {
        return static_cast<uint32_t>(acc_ >> (nbits_ - n)) & ((1u << n) - 1u);
    }
    inline void Skip(int n) { nbits_ -= n; }
    inline uint32_t Bits(int n) {
        uint32_t v = Peek(n);
        nbits_ -= n;
        return v;
    }
    inline uint32_t Bit() { return Bits(1); }
    // s magnitude bits, sign-extended (s = 1..15).
    inline int32_t Value(int s) {
        int32_t v = static_cast<int32_t>(Bits(s));
        // Top bit 0: a negative value, v + 1 - 2^s.
        int32_t neg = (v - (1 << (s - 1))) >> 31;
        return v + (neg & static_cast<int32_t>(1u - (1u << s)));
    }
    // Needs 16 bits in the window. An empty entry decodes as symbol 0 of length 0.
    inline uint32_t Decode(const uint16_t* table) {
        uint32_t e = table[Peek(8)];
        if (e >= 0x4000) {
            nbits_ -= 8;
            int x = static_cast<int>(e & 0x3F);
            e = table[(e >> 6) + Peek(x)];
        }
        nbits_ -= static_cast<int>(e & 0x3F);
        return e >> 6;
    }
    // Writes the position back. True when the block ran into a marker: the marker is then
    // pending and the reader stands behind it.
    bool Finish() { return ReaderFinishBlock(r_, start_, p_, nbits_ - phantom_, markerCode_); }

private:
    static constexpr uint64_t kOnes = 0x0101010101010101ull;
    static constexpr uint64_t kHighs = 0x8080808080808080ull;
    static inline uint64_t FromBigEndian(uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        return v;
#else
        return __builtin_bswap64(v);
#endif
    }

    JpgReader* r_;
    const uint8_t* buf_;
    uint32_t start_;
    uint32_t p_;
    uint64_t acc_ = 0;
    int nbits_ = 0;
    int phantom_ = 0;
    bool markerHit_ = false;
    uint32_t markerCode_ = 0;
};

}  // namespace tz_jpeg

#endif
