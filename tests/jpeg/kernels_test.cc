// Inverse transforms, Huffman table building and the sequential block decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "jpeg/decoder.h"
#include "jpeg/encoder.h"
#include "jpeg/kernel_twins.h"
#include "jpeg/kernels/kernels.h"
#include "jpeg/reader.h"
#include "jpeg/tables.h"
#include "platform/platform.h"
#include "support/guard.h"
#include "support/support.h"

namespace {

using namespace tz_jpeg;
using tz_jpeg_test::CheckIdctTwin;

// Indexed by the scale index s: entry s writes 8 >> s samples a side. jpg_idct_scale_tbl is
// indexed in the same way, so a transform and its multipliers have to be picked with the same s.
const JpgIdctFn kIdct[4] = {JpgDQIDCT8, JpgDQIDCT4, JpgDQIDCT2, JpgDQIDCT1};

// Multipliers for a flat quantiser: q times the factor that the chosen transform wants at each
// position, so that dequantising and scaling are one multiplication.
void MakeDq(int scale, uint16_t q, int32_t* dq) {
    for (int k = 0; k < 64; ++k) dq[k] = q * jpg_idct_scale_tbl[scale][k];
}

TEST(JpegIdct, DcOnlyBlocksAreFlatAndClamped) {
    // With q = 8 one DC step is one grey level, as the flat value is DC * 8 / 8 + 128: 1 gives
    // 129, 2000 gives 2128 and is clamped to 255, -2000 is clamped to 0.
    struct Case {
        int16_t dc;
        uint8_t want;
    } cases[] = {{0, 128}, {2000, 255}, {-2000, 0}, {1, 129}};
    for (int s = 0; s < 4; ++s) {
        int n = 8 >> s;
        int32_t dq[64], work[64];
        MakeDq(s, 8, dq);
        for (const Case& c : cases) {
            int16_t coef[64] = {};
            coef[0] = c.dc;
            uint8_t out[64];
            std::memset(out, 0, sizeof(out));
            // After the block come the step between samples, the distance between rows, the
            // multipliers, the duplicate flag, the last zigzag index in use and the scratch space.
            kIdct[s](out, coef, 1, 8, dq, 0, 0, work);
            for (int y = 0; y < n; ++y) {
                for (int x = 0; x < n; ++x) ASSERT_EQ(c.want, out[y * 8 + x]) << s << " " << c.dc;
            }
            EXPECT_EQ(0, coef[0]);
        }
    }
}

TEST(JpegIdct, OneByOneIsTheBlockMean) {
    int32_t dq[64], work[64];
    // With q = 1 the mean is DC / 8 + 128: -1024 gives 0 and 1016 gives 127 + 128 = 255, which
    // reach both ends without clamping; -8 gives 127.
    MakeDq(3, 1, dq);
    const struct {
        int16_t dc;
        uint8_t want;
    } cases[] = {{-1024, 0}, {1016, 255}, {0, 128}, {-8, 127}};
    for (const auto& c : cases) {
        int16_t coef[64] = {};
        coef[0] = c.dc;
        uint8_t out = 7;
        JpgDQIDCT1(&out, coef, 1, 1, dq, 0, 0, work);
        EXPECT_EQ(c.want, out) << c.dc;
    }
}

// The reduced transforms give, within one level, the mean of the matching group of the
// full 8x8 output when the block's coefficients lie in their corner.
TEST(JpegIdct, ReducedOutputIsTheBoxMeanOfTheFullOne) {
    tz_test::Rng rng(99);
    static const int kCorner[4] = {8, 4, 2, 1};
    int32_t work[64];
    int worst[4] = {0, 0, 0, 0};
    for (int round = 0; round < 3000; ++round) {
        for (int s = 1; s < 4; ++s) {
            uint16_t q = static_cast<uint16_t>(rng.Range(1, 12));
            int16_t full[64] = {}, reduced[64];
            int c = kCorner[s];
            for (int y = 0; y < c; ++y) {
                for (int x = 0; x < c; ++x) full[y * 8 + x] = static_cast<int16_t>(rng.Range(-40, 40));
            }
            full[0] = static_cast<int16_t>(rng.Range(-100, 100));
            // The transforms clear the coefficients they read, so the reduced one needs its own
            // copy, made before the first call.
            std::memcpy(reduced, full, sizeof(full));
            int32_t dq8[64], dqs[64];
            MakeDq(0, q, dq8);
            MakeDq(s, q, dqs);
            uint8_t big[64], small[64];
            JpgDQIDCT8(big, full, 1, 8, dq8, 0, 63, work);
            kIdct[s](small, reduced, 1, 8, dqs, 0, 63, work);
            // At s = 1 there are 4 samples a side, each set against a group of 2 * 2 samples of
            // the full output; at s = 3 the one sample is set against all 64.
            int n = 8 >> s, g = 1 << s;
            for (int y = 0; y < n; ++y) {
                for (int x = 0; x < n; ++x) {
                    int sum = 0;
                    for (int yy = 0; yy < g; ++yy) {
                        for (int xx = 0; xx < g; ++xx) sum += big[(y * g + yy) * 8 + x * g + xx];
                    }
                    double mean = static_cast<double>(sum) / (g * g);
                    // Only where no sample was clamped is the mean a fair reference.
                    bool clamped = false;
                    for (int yy = 0; yy < g; ++yy) {
                        for (int xx = 0; xx < g; ++xx) {
                            uint8_t v = big[(y * g + yy) * 8 + x * g + xx];
                            // A sample that reached 0 or 255 without clamping cannot be told
                            // apart, so its group is skipped as well.
                            clamped = clamped || v == 0 || v == 255;
                        }
                    }
                    if (clamped) continue;
                    // Rounds to the nearest integer, halves away from zero: 100 against a mean of
                    // 101.25 gives -1.75, cut to -1; 100 against 98.5 gives 2. A worst value of 1
                    // thus allows deviations below 1.5.
                    int diff = static_cast<int>(small[y * 8 + x] - mean + (mean > small[y * 8 + x] ? -0.5 : 0.5));
                    diff = diff < 0 ? -diff : diff;
                    worst[s] = diff > worst[s] ? diff : worst[s];
                }
            }
        }
    }
    for (int s = 1; s < 4; ++s) EXPECT_LE(worst[s], 1) << "scale index " << s;
}

TEST(JpegIdct, DuplicateFlagAndStepWriteEveryRowTwiceAndSkipTheGaps) {
    tz_test::Rng rng(5);
    for (int s = 0; s < 4; ++s) {
        int n = 8 >> s;
        // Of these, 2, 5 and 63 take the 8x8 form through its 2x2, 4x4 and full paths.
        for (int32_t last : {0, 2, 5, 63}) {
            int16_t base[64];
            int32_t dq[64], work[64];
            tz_jpeg_test::FillBlock(rng, base, dq, last, 0);
            MakeDq(s, 3, dq);
            int16_t a[64], b[64];
            std::memcpy(a, base, sizeof(a));
            std::memcpy(b, base, sizeof(b));
            uint8_t plain[8 * 8], dup[16 * 24 * 3];
            std::memset(dup, 0x33, sizeof(dup));
            kIdct[s](plain, a, 1, 8, dq, 0, last, work);
            // Step 3, rows 24 bytes apart, each row also on the line after it.
            kIdct[s](dup, b, 3, 48, dq, 1, last, work);
            for (int y = 0; y < n; ++y) {
                for (int x = 0; x < 24; ++x) {
                    for (int copy = 0; copy < 2; ++copy) {
                        uint8_t got = dup[y * 48 + copy * 24 + x];
                        // With step 3, sample i lands in column 3 * i. For n = 4 these are columns
                        // 0, 3, 6 and 9; the others up to 23 must still hold 0x33, on the first
                        // line and on its duplicate 24 bytes later.
                        if (x % 3 == 0 && x / 3 < n) {
                            ASSERT_EQ(plain[y * 8 + x / 3], got) << s << " " << last;
                        } else {
                            ASSERT_EQ(0x33, got) << "gap written at " << x;
                        }
                    }
                }
            }
        }
    }
}

TEST(JpegIdct, ClearsWhatItReads) {
    // Last index 2 reads the 2x2 corner, 9 the 4x4 corner, 63 everything.
    struct Case {
        int32_t last;
        int corner;
    } cases[] = {{2, 2}, {9, 4}, {63, 8}};
    for (const Case& c : cases) {
        int16_t coef[64];
        for (int k = 0; k < 64; ++k) coef[k] = 1;
        int32_t dq[64], work[64];
        MakeDq(0, 1, dq);
        uint8_t out[64];
        JpgDQIDCT8(out, coef, 1, 8, dq, 0, c.last, work);
        for (int k = 0; k < 64; ++k) {
            // The whole corner is cleared, not just the positions up to last. With last 2, k = 9
            // (row 1, column 1) is zigzag 4 and still becomes 0, while k = 10 in column 2 keeps
            // its 1.
            bool inside = k / 8 < c.corner && k % 8 < c.corner;
            EXPECT_EQ(inside ? 0 : 1, coef[k]) << "last " << c.last << " k " << k;
        }
    }
}

TEST(JpegIdct, TwoByTwoCornerPathAgreesWithTheFourByFourOneWithinOne) {
    tz_test::Rng rng(17);
    int32_t dq[64], work[64];
    MakeDq(0, 4, dq);
    for (int round = 0; round < 500; ++round) {
        int16_t a[64] = {}, b[64] = {};
        // The three positions are zigzag 0, 1 and 2, so last 2 describes the block exactly. Last 3
        // adds a position that is zero here and so sends the same values through the 4x4 path.
        a[0] = static_cast<int16_t>(rng.Range(-60, 60));
        a[1] = static_cast<int16_t>(rng.Range(-60, 60));
        a[8] = static_cast<int16_t>(rng.Range(-60, 60));
        std::memcpy(b, a, sizeof(a));
        uint8_t oa[64], ob[64];
        JpgDQIDCT8(oa, a, 1, 8, dq, 0, 2, work);
        JpgDQIDCT8(ob, b, 1, 8, dq, 0, 3, work);
        for (int i = 0; i < 64; ++i) ASSERT_LE(std::abs(oa[i] - ob[i]), 1);
    }
}

// The full two-pass transform, written out from its definition in wrapping 32-bit
// arithmetic: no shortcut for zero inputs.
void ReferenceFullIdct8(const int16_t* coef, const int32_t* dq, uint8_t* out) {
    // Fixed-point product with 8 fraction bits: the factor 362 acts as 362 / 256 = 1.414, and
    // mulc(362, 100) is 36200 >> 8 = 141. The multiplication is unsigned because it has to wrap
    // where a signed one would be undefined; the shift works on the signed value to keep the sign.
    auto mulc = [](int32_t c, int32_t v) {
        return static_cast<int32_t>(static_cast<uint32_t>(c) * static_cast<uint32_t>(v)) >> 8;
    };
    // One 8-point pass, used for columns and then for rows. Even inputs make tmp0 to tmp3 and odd
    // inputs tmp4 to tmp7; outputs i and 7 - i are the sum and the difference of one pair. For
    // outputs 3 and 4 the signs are the other way round, the difference coming first.
    auto pass = [&](const uint32_t* in, uint32_t* o) {
        uint32_t tmp10 = in[0] + in[4], tmp11 = in[0] - in[4], tmp13 = in[2] + in[6];
        uint32_t tmp12 = static_cast<uint32_t>(mulc(362, static_cast<int32_t>(in[2] - in[6]))) - tmp13;
        uint32_t tmp0 = tmp10 + tmp13, tmp3 = tmp10 - tmp13, tmp1 = tmp11 + tmp12, tmp2 = tmp11 - tmp12;
        uint32_t z13 = in[5] + in[3], z10 = in[5] - in[3], z11 = in[1] + in[7], z12 = in[1] - in[7];
        uint32_t tmp7 = z11 + z13;
        uint32_t t11 = static_cast<uint32_t>(mulc(362, static_cast<int32_t>(z11 - z13)));
        uint32_t z5 = static_cast<uint32_t>(mulc(473, static_cast<int32_t>(z10 + z12)));
        uint32_t t10 = static_cast<uint32_t>(mulc(277, static_cast<int32_t>(z12))) - z5;
        uint32_t t12 = static_cast<uint32_t>(mulc(-669, static_cast<int32_t>(z10))) + z5;
        uint32_t tmp6 = t12 - tmp7, tmp5 = t11 - tmp6, tmp4 = t10 + tmp5;
        const uint32_t r[8] = {tmp0 + tmp7, tmp1 + tmp6, tmp2 + tmp5, tmp3 - tmp4,
                               tmp3 + tmp4, tmp2 - tmp5, tmp1 - tmp6, tmp0 - tmp7};
        std::memcpy(o, r, sizeof(r));
    };
    uint32_t work[64];
    // Columns go first, and the order matters for exact equality, since the shifts drop bits
    // between the passes. The product with dq wraps in 32 bits before it loses its low 6 bits.
    for (int c = 0; c < 8; ++c) {
        uint32_t in[8], o[8];
        for (int y = 0; y < 8; ++y) {
            in[y] = static_cast<uint32_t>(
                static_cast<int32_t>(static_cast<uint32_t>(dq[y * 8 + c]) *
                                     static_cast<uint32_t>(static_cast<int32_t>(coef[y * 8 + c]))) >> 6);
        }
        pass(in, o);
        for (int y = 0; y < 8; ++y) work[y * 8 + c] = o[y];
    }
    for (int y = 0; y < 8; ++y) {
        uint32_t in[8], o[8];
        std::memcpy(in, work + y * 8, sizeof(in));
        // The level shift of 128, added once before the pass instead of to eight results: (1 <<
        // 18) >> 11 is 128, and input 0 enters each output with weight one.
        in[0] += 1u << 18;
        pass(in, o);
        for (int c = 0; c < 8; ++c) {
            int32_t v = static_cast<int32_t>(o[c]) >> 11;
            out[y * 8 + c] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
}

// From last index 10 on, the 8x8 form is the full transform, whatever zero inputs let it
// skip: blocks whose columns and rows have inputs 4..7 zero, with products that wrap.
TEST(JpegIdct, FullPathEqualsTheFullTransformAlsoWhereProductsWrap) {
    tz_test::Rng rng(2026);
    int32_t work[64];
    for (int round = 0; round < 2000; ++round) {
        int16_t coef[64] = {};
        int32_t dq[64];
        // Even rounds pair the ends of the 16-bit range with multipliers up to 65535 * 31521 =
        // 2065728735, which fit in int32_t while their products with the coefficients wrap. Two
        // rounds in three fill just the 4x4 corner, which leaves inputs 4 to 7 zero for the
        // shortcuts to find.
        bool extreme = round % 2 == 0;
        int corner = round % 3 == 0 ? 8 : 4;
        for (int y = 0; y < corner; ++y) {
            for (int x = 0; x < corner; ++x) {
                if (rng.Range(0, 3) == 0) continue;
                coef[y * 8 + x] = extreme ? static_cast<int16_t>(rng.Next() & 1 ? 32767 : -32768)
                                          : static_cast<int16_t>(rng.Range(-1024, 1023));
            }
        }
        for (int k = 0; k < 64; ++k) {
            dq[k] = extreme ? static_cast<int32_t>(rng.Range(30000, 65535) * 31521)
                            : static_cast<int32_t>(rng.Range(1, 255) * jpg_idct_scale_tbl[0][k]);
        }
        uint8_t want[64], got[64];
        ReferenceFullIdct8(coef, dq, want);
        // Coefficients may lie past index 10, and the output must still be the same for the three
        // values: on this path last does not limit what is read. Each call gets a copy, because it
        // zeroes the block.
        for (int32_t last : {10, 24, 63}) {
            int16_t c[64];
            std::memcpy(c, coef, sizeof(c));
            JpgDQIDCT8(got, c, 1, 8, dq, 0, last, work);
            ASSERT_TRUE(tz_test::SameBytes("round " + std::to_string(round) + " last " +
                                               std::to_string(last),
                                           want, 8, got, 8, 8, 8));
            for (int16_t v : c) ASSERT_EQ(0, v);
        }
    }
}

#if TAZENDO_JPEG_ARM_KERNELS
// Twins of the ARM forms; elsewhere every slot holds the portable form (kernels_codec_test
// checks that), so there is nothing to compare.
TEST(JpegIdct, SlotsMatchTheirPortableTwins) {
    // The 1x1 slot holds the portable form on every target.
    for (int s = 0; s < 3; ++s) {
        CheckIdctTwin(s, kIdct[s]);
        // A failed ASSERT inside the helper returns from the helper alone, so the loop has to look
        // for it.
        if (HasFatalFailure()) return;
    }
}

// The 1x1 form goes in no slot; it is checked by name.
TEST(JpegIdct, OneByOneArmFormMatchesThePortableOne) {
    tz_jpeg_test::CheckIdctPair("JpgDQIDCT1_ARMV7A", JpgDQIDCT1_ARMV7A, JpgDQIDCT1, 1);
}
#endif

// Huffman tables and the block decoder, over a reader on a memory stream.
class HuffFixture : public ::testing::Test {
protected:
    // huffSpec has to point at spec_ before the first Build. A test that decodes calls Build, then
    // Open, then JpgDecBlock on d_.reader, which holds both the tables and the stream state.
    void SetUp() override {
        d_ = JpgDecoder{};
        d_.huffSpec = spec_;
    }
    void TearDown() override {
        for (uint32_t i = 0; i < d_.huffTableCount; ++i) Free(d_.mem, d_.huffTables[i]);
        if (stream_ != nullptr) MStreamClose(stream_);
    }
    oqyJpgResult Build(uint32_t cls, uint32_t th, const std::vector<uint8_t>& counts,
                       const std::vector<uint8_t>& symbols) {
        // Slot cls * 4 + th holds one specification, so class 1 table 0 is slot 4. Bytes 1 to 16
        // are the numbers of codes per length, and the symbols start at byte 17. Note that
        // JpgDecSetHuffTable takes the table number before the class.
        uint8_t* s = spec_ + (cls * 4 + th) * kHuffSpecBytes;
        std::memset(s, 0, kHuffSpecBytes);
        for (size_t i = 0; i < counts.size() && i < 16; ++i) s[1 + i] = counts[i];
        for (size_t i = 0; i < symbols.size(); ++i) s[17 + i] = symbols[i];
        return JpgDecSetHuffTable(&d_, th, cls);
    }
    void Open(const std::vector<uint8_t>& bytes) {
        // The stream reads from this copy, as the caller's vector may be a temporary. The buffer
        // is larger than the chunk size passed to JpgDecHufInit by the slack and guard bytes.
        bytes_ = bytes;
        stream_ = MStreamOpenFromMemoryBlock(bytes_.data(), static_cast<int32_t>(bytes_.size()));
        buf_.assign(kMinChunk + kReaderSlack + kGuardBytes, 0);
        JpgDecHufInit(&d_.reader, stream_, nullptr, buf_.data(), kMinChunk);
        d_.reader.Se = 63;
    }

    JpgDecoder d_;
    uint8_t spec_[8 * kHuffSpecBytes];
    std::vector<uint8_t> bytes_, buf_;
    MStream* stream_ = nullptr;
};

// A small code with lengths from 2 to 16 bits, so that codes reach the second level.
const std::vector<uint8_t> kAcCounts = {0, 2, 1, 2, 2, 0, 0, 0, 2, 0, 0, 2, 0, 0, 0, 3};
// The high four bits of an AC symbol are the run of zeros, the low four the size of the value, so
// 0xE1 is a run of 14 before a 1-bit value. The counts hand out these 14 symbols in order: 0x00
// and 0x01 get 2-bit codes, the last three 16-bit ones.
const std::vector<uint8_t> kAcSymbols = {0x00, 0x01, 0x02, 0x11, 0x31, 0xF0, 0x03,
                                         0x21, 0x0A, 0x41, 0x0F, 0xE1, 0x05, 0x3F};
const std::vector<uint8_t> kDcCounts = {0, 1, 5, 1, 1, 1, 1, 1, 1};  // the standard DC code
const std::vector<uint8_t> kDcSymbols = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// Canonical codes of a table, by symbol.
struct Code {
    // The code is right-aligned in bits. A len of 0 means that the table has no code for the
    // symbol, which putAc and RandomSymbolStream test for.
    uint32_t bits = 0;
    int len = 0;
};
std::vector<Code> CodesOf(const std::vector<uint8_t>& counts, const std::vector<uint8_t>& symbols) {
    std::vector<Code> out(256);
    // Codes of one length count up, and going to the next length appends a 0 bit. With kDcCounts
    // symbol 0 gets 00, symbols 1 to 5 get 010 to 110 and symbol 6 gets 1110.
    uint32_t code = 0;
    size_t k = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < (len - 1 < static_cast<int>(counts.size()) ? counts[len - 1] : 0); ++i) {
            out[symbols[k++]] = {code++, len};
        }
        code <<= 1;
    }
    return out;
}

class BitWriter {
public:
    // The highest of the n bits goes out first. Flush follows a 0xFF byte with a stuffed 0x00, so
    // that the reader does not take it for a marker.
    void Put(uint32_t bits, int n) {
        for (int i = n - 1; i >= 0; --i) {
            cur_ = static_cast<uint8_t>(cur_ << 1 | ((bits >> i) & 1));
            if (++count_ == 8) Flush();
        }
    }
    void Value(int32_t v, int size) {  // magnitude bits of v in `size` bits
        // A negative value is written as the low bits of v - 1: -3 in 2 bits is 00 and -8 in 4
        // bits is 0111, while 5 in 3 bits is 101. With size equal to SizeOf(v), a leading 0
        // therefore marks a negative value.
        Put(static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((1u << size) - 1), size);
    }
    // Fills the last byte with 1 bits. On a byte boundary it adds nothing, so it can be called
    // again after Marker has called it.
    std::vector<uint8_t> Finish() {
        while (count_ != 0) Put(1, 1);
        return out_;
    }
    void Marker(uint8_t code) {
        Finish();
        // The marker bytes bypass Put, which would stuff a 0x00 behind the 0xFF.
        out_.push_back(0xFF);
        out_.push_back(code);
    }

private:
    void Flush() {
        out_.push_back(cur_);
        if (cur_ == 0xFF) out_.push_back(0x00);
        cur_ = 0;
        count_ = 0;
    }
    std::vector<uint8_t> out_;
    uint8_t cur_ = 0;
    int count_ = 0;
};

int SizeOf(int32_t v) {
    // Bits in the magnitude: 0 needs none, and -700 needs 10, because 512 <= 700 < 1024.
    int n = 0;
    for (uint32_t m = static_cast<uint32_t>(v < 0 ? -v : v); m != 0; m >>= 1) ++n;
    return n;
}

TEST_F(HuffFixture, StandardLuminanceAcTableBuildsWithFullSubTables) {
    // Just the lengths matter here, so the symbols are simply numbered. The 125 codes of 16 bits
    // run from 0xFF82 to 0xFFFE.
    std::vector<uint8_t> counts = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 125};
    std::vector<uint8_t> symbols(162);
    for (int i = 0; i < 162; ++i) symbols[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(0u, Build(1, 0, counts, symbols));
    const uint16_t* t = d_.reader.acTables[0];
    // All 16-bit codes share the prefix 0xFF, whose sub-table has 8 index bits.
    EXPECT_GE(t[0xFF], 0x4000);
    EXPECT_EQ(8, t[0xFF] & 0x3F);
}

TEST_F(HuffFixture, CorruptTablesAreRefused) {
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, Build(0, 0, {3}, {0, 1, 2}));       // three 1-bit codes
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, Build(0, 1, {2, 1}, {0, 1, 2}));    // 1-bit codes fill it
    // Two 1-bit codes fill the code space exactly and are accepted; the cases above ask for one
    // code more than fits.
    EXPECT_EQ(0u, Build(0, 2, {2}, {0, 1}));
}

TEST_F(HuffFixture, BlockDecoderFollowsRunsScalesAndLongCodes) {
    ASSERT_EQ(0u, Build(0, 0, kDcCounts, kDcSymbols));
    ASSERT_EQ(0u, Build(1, 0, kAcCounts, kAcSymbols));
    std::vector<Code> dc = CodesOf(kDcCounts, kDcSymbols), ac = CodesOf(kAcCounts, kAcSymbols);
    BitWriter w;
    // Writes the code for the size of the difference, then its value bits; a difference of 0 has
    // none. The decoder adds the differences up, so 5, -8, 0 and 3 give the DC values 5, -3, -3
    // and 0 expected below.
    auto putDc = [&](int32_t diff) {
        int s = SizeOf(diff);
        w.Put(dc[s].bits, dc[s].len);
        if (s) w.Value(diff, s);
    };
    auto putAc = [&](int run, int32_t v) {
        int s = SizeOf(v);
        const Code& c = ac[run * 16 + s];
        ASSERT_NE(0, c.len) << run << " " << s;
        w.Put(c.bits, c.len);
        w.Value(v, s);
    };
    auto eob = [&] { w.Put(ac[0x00].bits, ac[0x00].len); };
    // Block 1: DC 5 and EOB.
    putDc(5);
    eob();
    // Block 2: DC -3, 35 zeros (two ZRL, then run 3), a 10-bit value, a 16-bit code, and a
    // coefficient at zigzag 63 with no EOB after it.
    putDc(-8);
    // The first ZRL covers zigzag 1 to 16 and the second 17 to 32; the run of 3 then skips 33 to
    // 35.
    w.Put(ac[0xF0].bits, ac[0xF0].len);
    w.Put(ac[0xF0].bits, ac[0xF0].len);
    putAc(3, 1);     // zigzag 36
    putAc(0, -700);  // 37
    putAc(14, 1);    // 52
    putAc(2, -1);    // 55
    putAc(4, 1);     // 60
    putAc(2, 1);     // 63
    // Block 3, read at scale 1/4: zigzag 1, then a run from 2 ending at 6 (kept), then
    // coefficients that are only parsed (15 one-bits force a stuffed 0xFF byte).
    putDc(0);
    putAc(0, 1);
    putAc(4, -1);
    putAc(0, 32767);
    putAc(0, 17);
    eob();
    // Block 4: DC +3, EOB, read at scale 1/4 too.
    putDc(3);
    eob();
    // Block 5 is cut by a marker before its 11 magnitude bits.
    w.Put(dc[11].bits, dc[11].len);
    w.Marker(0xD0);
    std::vector<uint8_t> bytes = w.Finish();
    bool stuffed = false;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) stuffed |= bytes[i] == 0xFF && bytes[i + 1] == 0;
    ASSERT_TRUE(stuffed);
    Open(bytes);

    JpgComponent comp{};
    int16_t block[64] = {};
    // Compares all 64 coefficients, with the wanted ones given by zigzag position, then clears the
    // block, since the next comparison again assumes zeros elsewhere.
    auto expectOnly = [&](std::vector<std::pair<int, int>> want) {
        int16_t ref[64] = {};
        for (auto& kv : want) ref[jpg_natural_order[kv.first]] = static_cast<int16_t>(kv.second);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(ref[i], block[i]) << "natural " << i;
        std::memset(block, 0, sizeof(block));
    };
    ASSERT_EQ(0u, JpgDecBlock(&d_.reader, block, &comp, 0));
    EXPECT_EQ(0, comp.lastIndex);
    expectOnly({{0, 5}});
    ASSERT_EQ(0u, JpgDecBlock(&d_.reader, block, &comp, 0));
    EXPECT_EQ(63, comp.lastIndex);
    expectOnly({{0, -3}, {36, 1}, {37, -700}, {52, 1}, {55, -1}, {60, 1}, {63, 1}});
    // Coefficients past the last position are dropped, but their bits still have to be consumed.
    // Block 3 keeps zigzag 1 and 6 and drops the 32767 and 17 at 7 and 8; if parsing stopped
    // early, block 4 would start in the middle of these codes.
    d_.reader.Se = jpg_scalese_tbl[2];
    ASSERT_EQ(0u, JpgDecBlock(&d_.reader, block, &comp, 0));
    EXPECT_EQ(6, comp.lastIndex);
    expectOnly({{0, -3}, {1, 1}, {6, -1}});
    ASSERT_EQ(0u, JpgDecBlock(&d_.reader, block, &comp, 0));
    EXPECT_EQ(0, comp.lastIndex);
    expectOnly({{0, 0}});
    // Four blocks decode without touching the marker. The fifth call runs into it, still returns 0
    // and leaves the code in the reader, where the sixth call finds it.
    EXPECT_EQ(0u, d_.reader.marker);
    ASSERT_EQ(0u, JpgDecBlock(&d_.reader, block, &comp, 0));

    EXPECT_EQ(0xD0u, d_.reader.marker);
    // While the marker is pending, blocks are left alone.
    block[5] = 77;
    ASSERT_EQ(0u, JpgDecBlock(&d_.reader, block, &comp, 0));
    EXPECT_EQ(77, block[5]);
}

TEST_F(HuffFixture, DcSizeAboveFifteenIsCorrupt) {
    // The single 1-bit code is 0, so the zero bytes decode straight to DC size 16.
    ASSERT_EQ(0u, Build(0, 0, {1}, {16}));
    ASSERT_EQ(0u, Build(1, 0, {1}, {0}));
    Open({0x00, 0x00, 0x00, 0x00});
    JpgComponent comp{};
    int16_t block[64] = {};
    EXPECT_EQ(OQY_JPG_ERR_CORRUPT, JpgDecBlock(&d_.reader, block, &comp, 0));
}

TEST_F(HuffFixture, ShortStreamGetsAnEndMarkerAndRepositioningStaysInTheBuffer) {
    Open({0x12, 0xFF, 0x00, 0x34});
    EXPECT_EQ(1u, d_.reader.endOfData);
    // The four bytes stay as they are, stuffed zero included, and 0xFF 0xD9 is appended behind
    // them.
    ASSERT_EQ(6u, d_.reader.avail);
    EXPECT_EQ(0xFF, d_.reader.buf[4]);
    EXPECT_EQ(0xD9, d_.reader.buf[5]);
    // Bit 26 lies 2 bits into byte 3, which leaves 6 bits of that byte. Positions count raw bytes,
    // so the stuffed 0x00 counts as one.
    ASSERT_EQ(0u, JpgHufReset(&d_.reader, 3 * 8 + 2));
    EXPECT_EQ(3u, d_.reader.pos);
    EXPECT_EQ(6, d_.reader.bitsLeft);
    EXPECT_EQ(26u, ReaderBitPosition(&d_.reader));
}

#if TAZENDO_JPEG_ARM_KERNELS
// ----- Block decoder twin -----

// Two readers over the same bytes, one for each form, sharing one decoder's tables.
class DecTwin {
public:
    DecTwin() {
        d_ = JpgDecoder{};
        d_.huffSpec = spec_;
    }
    ~DecTwin() {
        for (uint32_t i = 0; i < d_.huffTableCount; ++i) Free(d_.mem, d_.huffTables[i]);
    }
    // d_ points into this object's own spec_, and the destructor frees the tables, so a copy would
    // refer to the wrong specification and free them twice.
    DecTwin(const DecTwin&) = delete;
    DecTwin& operator=(const DecTwin&) = delete;

    oqyJpgResult Table(uint32_t cls, uint32_t th, const std::vector<uint8_t>& counts,
                       const std::vector<uint8_t>& symbols) {
        uint8_t* s = spec_ + (cls * 4 + th) * kHuffSpecBytes;
        std::memset(s, 0, kHuffSpecBytes);
        for (size_t i = 0; i < counts.size() && i < 16; ++i) s[1 + i] = counts[i];
        for (size_t i = 0; i < symbols.size() && i < 256; ++i) s[17 + i] = symbols[i];
        return JpgDecSetHuffTable(&d_, th, cls);
    }

    // Decodes up to `blocks` blocks of `bytes` with both forms at last position `se` and
    // compares everything each call leaves behind.
    void Run(const std::vector<uint8_t>& bytes, int32_t se, int blocks, JpgDecBlockFn fast,
             const std::string& what) {
        // The form under test reads from a buffer that ends at a guard page, so reading past it
        // faults; the portable form gets a plain buffer of the same size.
        tz_test::GuardedBuffer bufA(kMinChunk + kReaderSlack + kGuardBytes, 0, 1);
        std::vector<uint8_t> bufB(bufA.size());
        MStream* sa = MStreamOpenFromMemoryBlock(const_cast<uint8_t*>(bytes.data()),
                                                 static_cast<int32_t>(bytes.size()));
        MStream* sb = MStreamOpenFromMemoryBlock(const_cast<uint8_t*>(bytes.data()),
                                                 static_cast<int32_t>(bytes.size()));
        // The copies carry the table pointers, which JpgDecHufInit leaves in place, so Table has
        // to be called before Run.
        JpgReader ra = d_.reader, rb = d_.reader;
        JpgDecHufInit(&ra, sa, nullptr, bufA.data(), kMinChunk);
        JpgDecHufInit(&rb, sb, nullptr, bufB.data(), kMinChunk);
        ra.Se = rb.Se = se;
        JpgComponent ca{}, cb{};
        // Starting from a value other than 0 shows up a form that leaves lastIndex alone where the
        // other one sets it.
        ca.lastIndex = cb.lastIndex = 5;
        for (int i = 0; i < blocks; ++i) {
            int16_t ba[64] = {}, bb[64] = {};
            uint32_t rca = fast(&ra, ba, &ca, 0);
            uint32_t rcb = JpgDecBlock(&rb, bb, &cb, 0);
            const std::string at = what + " se " + std::to_string(se) + " block " + std::to_string(i);
            ASSERT_EQ(rcb, rca) << at;
            ASSERT_TRUE(tz_test::SameBytes(at, reinterpret_cast<uint8_t*>(bb), 128,
                                           reinterpret_cast<uint8_t*>(ba), 128, 128));
            ASSERT_EQ(cb.dcPred, ca.dcPred) << at;
            ASSERT_EQ(cb.lastIndex, ca.lastIndex) << at;
            // Equal blocks do not prove that the readers are in step. Checking the position after
            // each call ties a drift to the block that caused it, not to a later one.
            ASSERT_EQ(ReaderBitPosition(&rb), ReaderBitPosition(&ra)) << at;
            ASSERT_EQ(rb.bitsLeft, ra.bitsLeft) << at;
            ASSERT_EQ(rb.marker, ra.marker) << at;
            ASSERT_EQ(rb.endOfData, ra.endOfData) << at;
            // A marker met in an even-numbered call stays for the next one, so decoding with a
            // marker pending is compared too, and is cleared after it. One met in an odd-numbered
            // call is cleared at once.
            if (ra.marker != 0 && (i & 1)) {
                // Handled: both go on behind it.
                ra.marker = rb.marker = 0;
            }
        }
        MStreamClose(sa);
        MStreamClose(sb);
    }

private:
    JpgDecoder d_;
    uint8_t spec_[8 * kHuffSpecBytes] = {};
};

// A random complete-enough prefix code: `n` distinct symbols drawn from `pool`, lengths
// from `minLen` to 16 with room left over (the all-ones code stays unused).
void RandomTable(tz_test::Rng& rng, const std::vector<uint8_t>& pool, size_t n, int minLen,
                 std::vector<uint8_t>* counts, std::vector<uint8_t>* symbols) {
    std::vector<uint8_t> p = pool;
    for (size_t i = p.size(); i > 1; --i) std::swap(p[i - 1], p[static_cast<size_t>(rng.Range(0, static_cast<int64_t>(i) - 1))]);
    std::vector<std::vector<uint8_t>> byLen(17);
    uint32_t used = 0;  // in units of 2^-16
    for (size_t i = 0; i < p.size() && i < n; ++i) {
        for (int tries = 0; tries < 8; ++tries) {
            int len = static_cast<int>(rng.Range(minLen, 16));
            uint32_t units = 1u << (16 - len);
            // A code of length len takes 2^(16 - len) of 65536 units. Three 2-bit codes use 49152;
            // a fourth would reach 65536 and is refused, as the strict comparison keeps a unit
            // free. A symbol without room after 8 tries is left out, so the table may hold fewer
            // than n.
            if (used + units < 65536u) {
                used += units;
                byLen[len].push_back(p[i]);
                break;
            }
        }
    }
    counts->assign(16, 0);
    symbols->clear();
    // The symbols have to be listed by rising length, the order in which CodesOf hands out the
    // codes.
    for (int len = 1; len <= 16; ++len) {
        (*counts)[len - 1] = static_cast<uint8_t>(byLen[len].size());
        symbols->insert(symbols->end(), byLen[len].begin(), byLen[len].end());
    }
}

// Bits into bytes with stuffing, as an encoder writes them.
class StreamBits {
public:
    // Takes the low n bits, so a caller can pass a whole random number; n = 0 writes nothing.
    void Put(uint32_t bits, int n) {
        for (int i = n - 1; i >= 0; --i) {
            cur_ = static_cast<uint8_t>(cur_ << 1 | ((bits >> i) & 1));
            if (++count_ == 8) {
                out.push_back(cur_);
                if (cur_ == 0xFF) out.push_back(0);
                cur_ = 0;
                count_ = 0;
            }
        }
    }
    void Pad() {
        while (count_ != 0) Put(1, 1);
    }
    std::vector<uint8_t> out;

private:
    uint8_t cur_ = 0;
    int count_ = 0;
};

// Random symbols of the given tables with random value bits: valid streams whatever the
// blocks mean (runs may pass position 63).
std::vector<uint8_t> RandomSymbolStream(tz_test::Rng& rng, const std::vector<Code>& dc,
                                        const std::vector<Code>& ac, int blocks) {
    std::vector<int> dcSyms, acSyms;
    for (int sym = 0; sym < 256; ++sym) {
        // Sizes above 15 are left out, because the decoder refuses them. The list cannot end up
        // empty: three codes of 2 bits or more fit into a table, and the pools hold at most two
        // such sizes, 16 and 17.
        if (dc[sym].len != 0 && sym <= 15) dcSyms.push_back(sym);
        if (ac[sym].len != 0) acSyms.push_back(sym);
    }
    StreamBits w;
    for (int b = 0; b < blocks; ++b) {
        int s = dcSyms[static_cast<size_t>(rng.Range(0, static_cast<int64_t>(dcSyms.size()) - 1))];
        w.Put(dc[s].bits, dc[s].len);
        w.Put(rng.Next(), s);
        // The number of symbols is not tied to where a block ends, so the decoder may start its
        // blocks elsewhere than this loop does. Both forms still have to read the same bits in the
        // same way.
        int symbols = static_cast<int>(rng.Range(0, 40));
        for (int i = 0; i < symbols; ++i) {
            int a = acSyms[static_cast<size_t>(rng.Range(0, static_cast<int64_t>(acSyms.size()) - 1))];
            w.Put(ac[a].bits, ac[a].len);
            w.Put(rng.Next(), a & 15);
        }
    }
    w.Pad();
    return w.out;
}

std::vector<uint8_t> Pool(int from, int to) {
    std::vector<uint8_t> p;
    for (int i = from; i <= to; ++i) p.push_back(static_cast<uint8_t>(i));
    return p;
}

// The random test picks from these with % 5, so the number of entries and that divisor have to
// change together.
const int32_t kLastPositions[] = {63, 24, 4, 1, 0};

JpgDecBlockFn InstalledDecBlock() {
    JpgKernels k;
    JpgKernelsInit(&k);
    return k.decBlock;
}

TEST(JpegDecBlockTwin, StreamsOfTheBlockCoderWithStandardTables) {
    JpgDecBlockFn fast = InstalledDecBlock();
    ASSERT_NE(fast, &JpgDecBlock) << "the block decoder slot holds the portable form";
    DecTwin t;
    auto table = [&](uint32_t cls, uint32_t th, const JpgHuffSpec& huff) {
        std::vector<uint8_t> counts(huff.bits + 1, huff.bits + 17);
        std::vector<uint8_t> syms(huff.symbols, huff.symbols + huff.count);
        ASSERT_EQ(0u, t.Table(cls, th, counts, syms));
    };
    table(0, 0, jpg_std_dc_luminance);
    table(1, 0, jpg_std_ac_luminance);
    tz_test::Rng rng(606);
    for (int round = 0; round < (tz_test::kUnderEmulator ? 8 : 30); ++round) {
        tz_jpeg_test::TestBitWriter w;
        JpgEncComponent c{};
        int blocks = 0;
        for (int i = 0; i < 120; ++i) {
            int16_t b[64];
            // Even the 8 rounds under the emulator go through the kinds 0 to 7 once.
            tz_jpeg_test::FillCodedBlock(rng, b, round % 8);
            if (JpgEncBlock(w.get(), b, &c) == 0) ++blocks;
        }
        JpgEncPadByte(w.get());
        std::vector<uint8_t> bytes = w.Bytes();
        for (int32_t se : kLastPositions) {
            // Three calls more than there are coded blocks take both forms into the padding and
            // the end marker.
            t.Run(bytes, se, blocks + 3, fast, "coder round " + std::to_string(round));
            if (HasFatalFailure()) return;
        }
    }
}

// Random valid tables whose codes run to 9..16 bits: random symbol streams, the same
// streams cut at every few bytes and with markers at every bit of the first blocks,
// and random bytes (stuffing, markers and invalid codes among them).
TEST(JpegDecBlockTwin, RandomTablesStreamsMarkersCutsAndNoise) {
    JpgDecBlockFn fast = InstalledDecBlock();
    ASSERT_NE(fast, &JpgDecBlock) << "the block decoder slot holds the portable form";
    tz_test::Rng rng(707);
    const int rounds = tz_test::kUnderEmulator ? 12 : 40;
    for (int round = 0; round < rounds; ++round) {
        DecTwin t;
        std::vector<uint8_t> dcCounts, dcSyms, acCounts, acSyms;
        // Now and then a DC table with sizes above 15 (corrupt data).
        RandomTable(rng, Pool(0, round % 4 == 3 ? 17 : 15), 16, 2, &dcCounts, &dcSyms);
        RandomTable(rng, Pool(0, 255), static_cast<size_t>(rng.Range(20, 250)),
                    static_cast<int>(rng.Range(2, 9)), &acCounts, &acSyms);
        ASSERT_EQ(0u, t.Table(0, 0, dcCounts, dcSyms));
        ASSERT_EQ(0u, t.Table(1, 0, acCounts, acSyms));
        std::vector<Code> dc = CodesOf(dcCounts, dcSyms), ac = CodesOf(acCounts, acSyms);
        const std::string what = "round " + std::to_string(round);

        std::vector<uint8_t> stream = RandomSymbolStream(rng, dc, ac, 60);
        for (int32_t se : kLastPositions) {
            t.Run(stream, se, 64, fast, what + " stream");
            if (HasFatalFailure()) return;
        }
        // Cut data: the reader's end marker stops the blocks.
        for (size_t cut = 0; cut < stream.size() && cut < 400; cut += 1 + cut / 8) {
            // The step grows with the cut: 0 to 8 one by one, then 10, 12, 14, 16, 19 and so on
            // below 400. The first blocks are cut densely while the number of runs stays small.
            std::vector<uint8_t> part(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(cut));
            t.Run(part, kLastPositions[cut % 5], 8, fast, what + " cut " + std::to_string(cut));
            if (HasFatalFailure()) return;
        }
        // A marker after every bit of the first blocks.
        std::vector<uint8_t> head = RandomSymbolStream(rng, dc, ac, 2);
        for (size_t bit = 0; bit < head.size() * 8 && bit < 600; ++bit) {
            StreamBits m;
            // At bit 13 this gives 13 bits of head, three 1 bits of padding, 0xFF 0xD5 and then
            // head from its start. The marker bytes go directly into out to escape stuffing, and
            // the data behind them is what both forms continue with once Run clears the marker.
            for (size_t i = 0; i < bit; ++i) m.Put((head[i / 8] >> (7 - i % 8)) & 1, 1);
            m.Pad();
            m.out.push_back(0xFF);
            m.out.push_back(static_cast<uint8_t>(0xD0 + bit % 8));
            m.out.insert(m.out.end(), head.begin(), head.end());
            t.Run(m.out, kLastPositions[bit % 5], 5, fast, what + " marker at bit " + std::to_string(bit));
            if (HasFatalFailure()) return;
        }
        // Noise: random bytes, with many 0xFF and 0x00 among them.
        std::vector<uint8_t> noise(static_cast<size_t>(rng.Range(1, 3000)));
        for (uint8_t& b : noise) {
            uint32_t r = rng.Next();
            // On average one byte in eight is 0xFF and one in eight is 0, so stuffed pairs and
            // markers turn up far more often than in evenly spread bytes.
            b = (r & 7) == 0 ? 0xFF : ((r & 7) == 1 ? 0 : static_cast<uint8_t>(r >> 8));
        }
        for (int32_t se : kLastPositions) {
            t.Run(noise, se, 40, fast, what + " noise");
            if (HasFatalFailure()) return;
        }
    }
}

#endif  // TAZENDO_JPEG_ARM_KERNELS

}  // namespace
