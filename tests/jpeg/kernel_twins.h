// Checks a kernel slot against its portable twin: the same seeded random blocks and
// extreme values go through both, and the outputs must be identical. Fast forms (ARM,
// NEON) are installed into the slots by the architecture init; where a slot holds the
// portable form (every target but 32-bit ARM) there is nothing to compare and the check
// is skipped.
#ifndef TAZENDO_TESTS_JPEG_KERNEL_TWINS_H
#define TAZENDO_TESTS_JPEG_KERNEL_TWINS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "jpeg/encoder.h"
#include "jpeg/kernels/kernels.h"
#include "jpeg/tables.h"
#include "support/guard.h"
#include "support/support.h"

namespace tz_jpeg_test {

inline void FillBlock(tz_test::Rng& rng, int16_t* coef, int32_t* dq, int32_t last, int round) {
    std::memset(coef, 0, 64 * sizeof(int16_t));
    static const uint8_t kZigzag[64] = {
        0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
        12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
        35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
        58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    bool extreme = round % 8 == 7;
    for (int k = 0; k <= last; ++k) {
        int16_t v = extreme ? static_cast<int16_t>(rng.Next() & 1 ? 32767 : -32768)
                            : static_cast<int16_t>(rng.Range(-300, 300));
        coef[kZigzag[k]] = v;
    }
    for (int k = 0; k < 64; ++k) {
        dq[k] = extreme ? static_cast<int32_t>(65535 * 31521)
                        : static_cast<int32_t>(rng.Range(1, 40) * rng.Range(1200, 31521));
    }
}

// Inverse transform `fast` against `portable` (n x n output): every path of the last
// index (0, 1, 2, 3..9, 10..63, and a last index above the block's true one), steps 1 to
// 5, both duplicate values and both pitch signs. Coefficients, factors and output lie in
// guarded buffers at every alignment; each output row is exactly as wide as its samples'
// span, so that a byte written past the last sample of the last row faults. The bytes
// between samples must come back as they were.
inline void CheckIdctPair(const std::string& name, tz_jpeg::JpgIdctFn fast,
                          tz_jpeg::JpgIdctFn portable, int n) {
    ASSERT_NE(fast, portable) << name << " holds the portable form";
    tz_test::Rng rng(1234 + n);
    const int32_t lasts[] = {0, 1, 2, 3, 5, 9, 10, 24, 40, 63};
    const int rounds = tz_test::kUnderEmulator ? 60 : 150;
    for (int round = 0; round < rounds; ++round) {
        for (int32_t last : lasts) {
            unsigned align = static_cast<unsigned>(round + last) & 15u;
            tz_test::GuardedBuffer coefBuf(128, align & 14u, 3), dqBuf(256, align & 12u, 4);
            int16_t block[64];
            int32_t dq[64];
            // Blocks filled up to their last index, or to a smaller true one, or over the
            // whole block (entries a path does not read must stay untouched).
            int fillTo = round % 3 == 0 ? static_cast<int>(rng.Range(0, last)) : last;
            FillBlock(rng, block, dq, fillTo, round);
            if (round % 5 == 4) {
                for (int k = 0; k < 64; ++k) {
                    if (block[k] == 0) block[k] = static_cast<int16_t>(rng.Range(-300, 300));
                }
            }
            std::memcpy(dqBuf.data(), dq, sizeof(dq));
            const int32_t* dqp = reinterpret_cast<const int32_t*>(dqBuf.data());
            for (uint32_t step = 1; step <= 5; ++step) {
                for (uint32_t dup : {0u, 1u}) {
                    for (int sign : {1, -1}) {
                        const int rowBytes = static_cast<int>((n - 1) * step + 1);
                        const int lines = n * (dup != 0 ? 2 : 1);
                        const ptrdiff_t linePitch = sign * (rowBytes + (round & 3));
                        const uint64_t seed = static_cast<uint64_t>(round) * 7 + step;
                        tz_test::GuardedPlane pa(rowBytes, lines, linePitch, align, seed);
                        tz_test::GuardedPlane pb(rowBytes, lines, linePitch, align, seed);
                        const int32_t pitch = static_cast<int32_t>(linePitch * (dup != 0 ? 2 : 1));
                        int16_t* ca = reinterpret_cast<int16_t*>(coefBuf.data());
                        int16_t cb[64];
                        std::memcpy(ca, block, sizeof(block));
                        std::memcpy(cb, block, sizeof(block));
                        int32_t wa[64], wb[64];
                        fast(pa.base(), ca, step, pitch, dqp, dup, last, wa);
                        portable(pb.base(), cb, step, pitch, dq, dup, last, wb);
                        const std::string what = name + " round " + std::to_string(round) +
                                                 " last " + std::to_string(last) + " step " +
                                                 std::to_string(step) + " dup " + std::to_string(dup) +
                                                 " pitch " + std::to_string(pitch);
                        ASSERT_TRUE(tz_test::SameBytes(what, pb.base(), pb.pitch(), pa.base(),
                                                       pa.pitch(), rowBytes, lines));
                        ASSERT_TRUE(tz_test::SameBytes(what + " coefficients",
                                                       reinterpret_cast<const uint8_t*>(cb), 128,
                                                       coefBuf.data(), 128, 128));
                        ASSERT_TRUE(pa.buffer().CanariesIntact()) << what;
                    }
                }
            }
        }
    }
}

// Inverse transform slot `slot` (output 8 >> slot) against its portable form.
inline void CheckIdctTwin(int slot, tz_jpeg::JpgIdctFn portable) {
    tz_jpeg::JpgKernels k;
    tz_jpeg::JpgKernelsInit(&k);
    CheckIdctPair("idct slot " + std::to_string(slot), k.idct[slot], portable, 8 >> slot);
}

// Forward transform slot `mode` against `portable`: random and extreme samples at steps 1
// to 4 (and 5, which leaves the output alone), both pitch signs, tables of q = 1 (the
// largest scales) and of typical quantisers. Each source row is exactly as wide as its
// samples' span and the last one ends at a guard page.
inline void CheckFdctTwin(uint32_t mode, tz_jpeg::JpgFdctFn portable) {
    tz_jpeg::JpgKernels k;
    tz_jpeg::JpgKernelsInit(&k);
    ASSERT_NE(k.fdct[mode], portable) << "fdct slot " << mode << " holds the portable form";
    tz_test::Rng rng(77 + mode);
    const int rounds = tz_test::kUnderEmulator ? 400 : 1500;
    for (int round = 0; round < rounds; ++round) {
        uint16_t table[128];
        for (int i = 0; i < 64; ++i) {
            uint32_t q = round % 3 == 0 ? 1 : static_cast<uint32_t>(rng.Range(1, 255));
            table[i] = q == 1 ? tz_jpeg::jpg_aanscale_tbl[i]
                              : static_cast<uint16_t>(rng.Range(1, 53809) / q + 1);
            table[64 + i] = static_cast<uint16_t>(q > 1 ? 16384 : table[i] >> 1);
        }
        const unsigned align = static_cast<unsigned>(round) & 15u;
        for (uint32_t step = 1; step <= 5; ++step) {
            for (int sign : {1, -1}) {
                const int rowBytes = static_cast<int>(7 * step + 1);
                tz_test::GuardedPlane src(rowBytes, 8, sign * (rowBytes + (round % 3)), align,
                                          static_cast<uint64_t>(round) * 11 + step);
                if (round % 5 == 4) {
                    for (int y = 0; y < 8; ++y) {
                        for (int x = 0; x < rowBytes; ++x) src.row(y)[x] = rng.Next() & 1 ? 255 : 0;
                    }
                }
                tz_test::GuardedBuffer outBuf(128, (align + 2) & 14u, 9);
                int16_t* a = reinterpret_cast<int16_t*>(outBuf.data());
                int16_t b[64];
                std::memcpy(b, a, sizeof(b));
                k.fdct[mode](a, src.base(), step, static_cast<int32_t>(src.pitch()), table);
                portable(b, src.base(), step, static_cast<int32_t>(src.pitch()), table);
                ASSERT_TRUE(tz_test::SameBytes("fdct mode " + std::to_string(mode) + " round " +
                                                   std::to_string(round) + " step " +
                                                   std::to_string(step) + " pitch sign " +
                                                   std::to_string(sign),
                                               reinterpret_cast<const uint8_t*>(b), 128,
                                               outBuf.data(), 128, 128));
            }
        }
    }
}

// A bit writer over its own buffer with the standard Huffman tables 0 and 1, for block
// coder checks.
class TestBitWriter {
public:
    TestBitWriter() : buf_(kSize + tz_jpeg::kEncHeadroom, 0) {
        using namespace tz_jpeg;
        JpgEncHuffTable t{};
        JpgSetHuffTableData(&t, jpg_std_dc_luminance.bits, jpg_std_dc_luminance.symbols);
        JpgEncMakeHuffCodes(&t, dc_[0], 12);
        JpgSetHuffTableData(&t, jpg_std_dc_chrominance.bits, jpg_std_dc_chrominance.symbols);
        JpgEncMakeHuffCodes(&t, dc_[1], 12);
        JpgSetHuffTableData(&t, jpg_std_ac_luminance.bits, jpg_std_ac_luminance.symbols);
        JpgEncMakeHuffCodes(&t, ac_[0], 256);
        JpgSetHuffTableData(&t, jpg_std_ac_chrominance.bits, jpg_std_ac_chrominance.symbols);
        JpgEncMakeHuffCodes(&t, ac_[1], 256);
        Reset();
    }
    TestBitWriter(const TestBitWriter&) = delete;
    TestBitWriter& operator=(const TestBitWriter&) = delete;
    // Empty again, the pending byte included.
    void Reset() {
        using namespace tz_jpeg;
        std::fill(buf_.begin(), buf_.end(), 0);
        w_ = JpgEncBitWriter{};
        w_.buf = buf_.data();
        w_.size = kSize;
        w_.wp = w_.buf;
        w_.freeCount = static_cast<int32_t>(kSize);
        for (int i = 0; i < 2; ++i) {
            w_.dc[i] = w_.dc[i + 2] = dc_[i];
            w_.ac[i] = w_.ac[i + 2] = ac_[i];
        }
        w_.se = 63;
    }
    tz_jpeg::JpgEncBitWriter* get() { return &w_; }
    tz_jpeg::JpgEncCodeEntry* ac(int i) { return ac_[i]; }
    // Bytes completed so far.
    std::vector<uint8_t> Bytes() const {
        return std::vector<uint8_t>(buf_.begin(), buf_.begin() + (w_.wp - w_.buf));
    }
    static constexpr uint32_t kSize = 1 << 16;

private:
    std::vector<uint8_t> buf_;
    tz_jpeg::JpgEncCodeEntry dc_[2][12] = {}, ac_[2][256] = {};
    tz_jpeg::JpgEncBitWriter w_;
};

// Random quantised blocks: sparse, dense, long zero runs, and values up to the categories'
// limits (and past them, which both forms must refuse alike).
inline void FillCodedBlock(tz_test::Rng& rng, int16_t* b, int round) {
    int density = static_cast<int>(rng.Range(0, 64));
    int limit = round % 9 == 8 ? 2047 : (round % 3 == 0 ? 1023 : 40);
    for (int k = 0; k < 64; ++k) {
        b[k] = rng.Range(0, 63) < density ? static_cast<int16_t>(rng.Range(-limit, limit)) : 0;
    }
    b[0] = static_cast<int16_t>(rng.Range(-2047, 2047) / (round % 2 == 0 ? 1 : 64));
}

// A stream sink for bit writers: takes everything until `limit` bytes, then nothing.
struct TestSink {
    std::vector<uint8_t> bytes;
    size_t limit = ~size_t(0);
    static int32_t Io(int32_t op, void* stream, uintptr_t* args) {
        TestSink* s = static_cast<TestSink*>(stream);
        if (op != OQY_JPG_IO_WRITE) return 0;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(args[0]);
        size_t n = std::min<size_t>(args[1], s->limit - std::min(s->limit, s->bytes.size()));
        s->bytes.insert(s->bytes.end(), p, p + n);
        return static_cast<int32_t>(n);
    }
};

// The block coder slot against `portable`: the same blocks from the same pending bits
// (every count 0..7) give the same bytes, results, pending bits, predictors and last
// indexes; also where a value or a code is refused (the bits so far kept), with tables
// that lack codes, and across flushes into a stream that stops taking bytes.
inline void CheckEncBlockTwin(tz_jpeg::JpgEncBlockFn portable) {
    tz_jpeg::JpgKernels k;
    tz_jpeg::JpgKernelsInit(&k);
    ASSERT_NE(k.encBlock, portable) << "block coder slot holds the portable form";
    tz_test::Rng rng(4242);
    TestBitWriter wa, wb;
    tz_jpeg::JpgEncHuffTable clip{};
    tz_jpeg::JpgSetHuffTableData(&clip, tz_jpeg::jpg_clip_ac_luminance.bits,
                                 tz_jpeg::jpg_clip_ac_luminance.symbols);
    for (TestBitWriter* w : {&wa, &wb}) {
        clip.built = 0;
        ASSERT_EQ(0u, tz_jpeg::JpgEncMakeHuffCodes(&clip, w->ac(1), 256));
    }
    tz_jpeg::JpgEncComponent ca{}, cb{};
    const int rounds = tz_test::kUnderEmulator ? 6000 : 20000;
    for (int round = 0; round < rounds; ++round) {
        if (round % 50 == 0) {
            // A fresh start from a chosen pending bit count.
            wa.Reset();
            wb.Reset();
            uint32_t used = static_cast<uint32_t>(round / 50) & 7u;
            uint8_t pending = static_cast<uint8_t>(rng.Next() & (0xFF00u >> used));
            for (TestBitWriter* w : {&wa, &wb}) {
                w->get()->bitsUsed = used;
                w->get()->wp[0] = pending;
            }
        }
        int16_t block[64];
        FillCodedBlock(rng, block, round);
        ca.td = cb.td = ca.ta = cb.ta = static_cast<uint32_t>(round % 3 == 2 ? 1 : 0);
        if (round % 3 == 2) {
            // The clipped table lacks most codes: refusals of every kind.
            for (int i = 1; i < 64; ++i) {
                if (rng.Range(0, 7) != 0) block[i] = 0;
            }
        }
        const std::string what = "block coder round " + std::to_string(round);
        uint32_t ra = k.encBlock(wa.get(), block, &ca);
        uint32_t rb = portable(wb.get(), block, &cb);
        ASSERT_EQ(rb, ra) << what;
        ASSERT_EQ(cb.dcPred, ca.dcPred) << what;
        ASSERT_EQ(cb.lastIndex, ca.lastIndex) << what;
        ASSERT_EQ(wb.get()->bitsUsed, wa.get()->bitsUsed) << what;
        ASSERT_EQ(wb.get()->freeCount, wa.get()->freeCount) << what;
        ASSERT_EQ(wb.get()->wp - wb.get()->buf, wa.get()->wp - wa.get()->buf) << what;
        if (wa.get()->bitsUsed != 0) {
            ASSERT_EQ(*wb.get()->wp, *wa.get()->wp) << what;
        }
        if (wa.get()->freeCount < 1000 || ra != 0) {
            ASSERT_EQ(wb.Bytes(), wa.Bytes()) << what;
            wa.Reset();
            wb.Reset();
        }
    }
    ASSERT_EQ(wb.Bytes(), wa.Bytes());

    // Flushes: a small buffer over a stream that takes the first bytes and then refuses.
    for (size_t limit : {size_t(100000), size_t(700)}) {
        TestBitWriter fa, fb;
        TestSink sa, sb;
        sa.limit = sb.limit = limit;
        for (auto [w, sink] : {std::pair<TestBitWriter*, TestSink*>{&fa, &sa}, {&fb, &sb}}) {
            w->get()->size = 256;
            w->get()->freeCount = 256;
            w->get()->stream = sink;
            w->get()->io = &TestSink::Io;
        }
        tz_jpeg::JpgEncComponent fca{}, fcb{};
        bool refused = false;
        for (int round = 0; round < 400; ++round) {
            int16_t block[64];
            FillCodedBlock(rng, block, round % 3 == 0 ? 0 : 1);
            uint32_t ra = k.encBlock(fa.get(), block, &fca);
            uint32_t rb = portable(fb.get(), block, &fcb);
            ASSERT_EQ(rb, ra) << "flush round " << round << " limit " << limit;
            ASSERT_EQ(fb.get()->freeCount, fa.get()->freeCount);
            ASSERT_EQ(fb.get()->flushed, fa.get()->flushed);
            refused = refused || ra == OQY_JPG_ERR_SHORT_WRITE;
        }
        ASSERT_EQ(sb.bytes, sa.bytes);
        ASSERT_EQ(limit < 100000, refused) << "the short stream refuses a flush";
    }
}

// The RGB565 slot against `portable` on random pixels and the extremes, from a source in
// a guarded buffer at every alignment, with odd and negative pitches (the last row ends at
// the guard page); outputs in guarded buffers too.
inline void CheckRgb565Twin(tz_jpeg::JpgCscRgb565Fn portable) {
    tz_jpeg::JpgKernels k;
    tz_jpeg::JpgKernelsInit(&k);
    ASSERT_NE(k.rgb565, portable) << "RGB565 slot holds the portable form";
    tz_test::Rng rng(565);
    for (int round = 0; round < 600; ++round) {
        const unsigned align = static_cast<unsigned>(round) & 15u;
        const ptrdiff_t pitch = (round & 1 ? -1 : 1) * (32 + (round % 7));
        tz_test::GuardedPlane src(32, 16, pitch, align, static_cast<uint64_t>(round) + 1);
        if (round % 4 == 3) src.Fill(0xFF);
        if (round % 4 == 2) src.Fill(0x00);
        tz_test::GuardedBuffer ya(256, align, 2), cba(64, align ^ 5u, 3), cra(64, align ^ 9u, 4);
        uint8_t yb[256], cbb[64], crb[64];
        k.rgb565(src.base(), ya.data(), cba.data(), cra.data(), static_cast<int32_t>(pitch));
        portable(src.base(), yb, cbb, crb, static_cast<int32_t>(pitch));
        const std::string what = "rgb565 round " + std::to_string(round) + " pitch " + std::to_string(pitch);
        ASSERT_TRUE(tz_test::SameBytes(what + " Y", yb, 16, ya.data(), 16, 16, 16));
        ASSERT_TRUE(tz_test::SameBytes(what + " Cb", cbb, 8, cba.data(), 8, 8, 8));
        ASSERT_TRUE(tz_test::SameBytes(what + " Cr", crb, 8, cra.data(), 8, 8, 8));
    }
}

}  // namespace tz_jpeg_test

#endif
