// Portable Huffman block coder: DC difference, AC run/size symbols with ZRL and EOB, bits
// gathered in a 64-bit window and stored four bytes at a time unless one of them is 0xFF
// (which then takes its stuffed 0x00).
#include <cstring>

#include "jpeg/encoder.h"
#include "jpeg/kernels/kernels.h"
#include "jpeg/tables.h"

namespace tz_jpeg {

namespace {

inline int BitLength(uint32_t v) { return v == 0 ? 0 : 32 - __builtin_clz(v); }

class BitSink {
public:
    explicit BitSink(JpgEncBitWriter* w) : w_(w), start_(w->wp), p_(w->wp) {
        nbits_ = static_cast<int>(w->bitsUsed);
        acc_ = nbits_ != 0 ? static_cast<uint64_t>(*p_ >> (8 - nbits_)) : 0;
    }

    // n <= 27 bits, most significant first.
    inline void Put(uint32_t bits, int n) {
        acc_ = (acc_ << n) | bits;
        nbits_ += n;
        if (nbits_ >= 32) Emit32();
    }

    // Stores the completed bytes and the incomplete one, and updates the writer.
    void Finish() {
        while (nbits_ >= 8) {
            nbits_ -= 8;
            Byte(static_cast<uint32_t>(acc_ >> nbits_) & 0xFF);
        }
        if (nbits_ > 0) *p_ = static_cast<uint8_t>((acc_ << (8 - nbits_)) & 0xFF);
        w_->bitsUsed = static_cast<uint32_t>(nbits_);
        w_->freeCount -= static_cast<int32_t>(p_ - start_);
        w_->wp = p_;
    }

private:
    inline void Byte(uint32_t b) {
        *p_++ = static_cast<uint8_t>(b);
        if (b == 0xFF) *p_++ = 0;
    }
    inline void Emit32() {
        nbits_ -= 32;
        uint32_t word = static_cast<uint32_t>(acc_ >> nbits_);
        uint32_t inv = ~word;
        // A byte of `inv` is zero exactly where `word` holds 0xFF.
        if (((inv - 0x01010101u) & ~inv & 0x80808080u) == 0) {
            uint8_t b[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                            static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
            std::memcpy(p_, b, 4);
            p_ += 4;
        } else {
            Byte(word >> 24);
            Byte((word >> 16) & 0xFF);
            Byte((word >> 8) & 0xFF);
            Byte(word & 0xFF);
        }
    }

    JpgEncBitWriter* w_;
    uint8_t* start_;
    uint8_t* p_;
    uint64_t acc_;
    int nbits_;
};

// The low `size` bits of a coefficient: its magnitude, or for a negative one the ones'
// complement of it (v - 1).
inline uint32_t ValueBits(int32_t v, int size) {
    uint32_t u = static_cast<uint32_t>(v) - (v < 0 ? 1u : 0u);
    return u & ((1u << size) - 1u);
}

}  // namespace

uint32_t JpgEncBlock(JpgEncBitWriter* w, const int16_t* block, JpgEncComponent* comp) {
    const JpgEncCodeEntry* dc = w->dc[comp->td & 3];
    const JpgEncCodeEntry* ac = w->ac[comp->ta & 3];

    int32_t diff = static_cast<int32_t>(block[0]) - comp->dcPred;
    comp->dcPred = block[0];
    int size = BitLength(static_cast<uint32_t>(diff < 0 ? -diff : diff));
    if (size > 11 || dc[size].length == 0) return OQY_JPG_ERR_COEF_RANGE;

    BitSink out(w);
    out.Put(static_cast<uint32_t>(dc[size].code) << size | ValueBits(diff, size),
            dc[size].length + size);

    oqyJpgResult rc = OQY_JPG_OK;
    int32_t last = 0;
    int32_t run = 0;
    const int32_t se = w->se;
    for (int32_t k = 1; k <= se; ++k) {
        int32_t v = block[jpg_natural_order[k]];
        if (v == 0) {
            ++run;
            continue;
        }
        while (run > 15) {
            if (ac[0xF0].length == 0) {
                rc = OQY_JPG_ERR_COEF_RANGE;
                break;
            }
            out.Put(ac[0xF0].code, ac[0xF0].length);
            run -= 16;
        }
        if (rc != OQY_JPG_OK) break;
        size = BitLength(static_cast<uint32_t>(v < 0 ? -v : v));
        const JpgEncCodeEntry& e = ac[(run << 4) + (size & 15)];
        if (size > 10 || e.length == 0) {
            rc = OQY_JPG_ERR_COEF_RANGE;
            break;
        }
        out.Put(static_cast<uint32_t>(e.code) << size | ValueBits(v, size), e.length + size);
        last = k;
        run = 0;
    }
    if (rc == OQY_JPG_OK && (run > 0 || se < 63)) {
        if (ac[0].length == 0) {
            rc = OQY_JPG_ERR_COEF_RANGE;
        } else {
            out.Put(ac[0].code, ac[0].length);
        }
    }
    comp->lastIndex = last;
    out.Finish();
    if (rc != OQY_JPG_OK) return rc;
    if (w->freeCount <= 0) return JpgHufFlush(w);
    return OQY_JPG_OK;
}

}  // namespace tz_jpeg
