// The encoder's per-block kernels: the forward DCT with quantisation against the floating
// point DCT and against the 16-bit arithmetic it is defined by, the block coder against a
// bit-by-bit coder built from the code lengths, and the RGB565 conversion against a table
// of colours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "jpeg/encoder.h"
#include "jpeg/kernel_twins.h"
#include "jpeg/kernels/kernels.h"
#include "jpeg/tables.h"
#include "support/support.h"

namespace {

using namespace tz_jpeg;
using tz_jpeg_test::TestBitWriter;

// The forward transform's table for per-position quantisers.
std::vector<uint16_t> Scales(const uint16_t* q) {
    // The first 64 entries are the multipliers, in 1/32768 units. The second 64 are the terms the
    // rounding mode adds before the shift by 15. Both halves are in natural order, so entry 64 + k
    // belongs to entry k.
    std::vector<uint16_t> t(128);
    for (int k = 0; k < 64; ++k) {
        // The reciprocal of q = 1 is 32768, which cancels the shift and leaves the factor itself.
        // For q = 16 at position 0 the product is 4096 * 2048 >> 15 = 256.
        t[k] = static_cast<uint16_t>((jpg_aanscale_tbl[k] * uint32_t{jpg_invquant_tbl.v[q[k]]}) >> 15);
        t[64 + k] = static_cast<uint16_t>(q[k] > 1 ? 16384 : jpg_aanscale_tbl[k] >> 1);
    }
    return t;
}
std::vector<uint16_t> FlatScales(uint16_t q) {
    uint16_t qs[64];
    for (uint16_t& v : qs) v = q;
    return Scales(qs);
}

// The transform as defined: every sum, difference and product truncated to 16 bits.
void ReferenceFdct(int16_t* out, const uint8_t* src, int32_t pitch, const uint16_t* t, bool round) {
    // Going through uint16_t makes the wrap modulo 65536 explicit, as a 16-bit lane does it.
    // Widening any intermediate would give other results on blocks that overflow.
    auto w16 = [](int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); };
    // The constants are in 1/256 units, so 181 stands for about 0.7071. The shift rounds towards
    // minus infinity: -1 * 181 >> 8 is -1, not 0.
    auto mul = [&](int16_t v, int32_t c) { return w16((static_cast<int32_t>(v) * c) >> 8); };
    // One 8-point pass: sums feed the even outputs, differences the odd ones. The outputs are
    // still scaled per position, and the quantiser table takes that scaling out. All inputs are
    // read before the first output is stored.
    auto step = [&](const int16_t* s, int16_t* o, int stride, int shift) {
        // Each sum holds two samples, so a shift of 256 removes the level of 128 from both. The
        // differences need none because it cancels there.
        int16_t tmp0 = w16(s[0] + s[7] - shift), tmp7 = w16(s[0] - s[7]);
        int16_t tmp1 = w16(s[1] + s[6] - shift), tmp6 = w16(s[1] - s[6]);
        int16_t tmp2 = w16(s[2] + s[5] - shift), tmp5 = w16(s[2] - s[5]);
        int16_t tmp3 = w16(s[3] + s[4] - shift), tmp4 = w16(s[3] - s[4]);
        int16_t tmp10 = w16(tmp0 + tmp3), tmp13 = w16(tmp0 - tmp3);
        int16_t tmp11 = w16(tmp1 + tmp2), tmp12 = w16(tmp1 - tmp2);
        o[0] = w16(tmp10 + tmp11);
        o[4 * stride] = w16(tmp10 - tmp11);
        int16_t z1 = mul(w16(tmp12 + tmp13), 181);
        o[2 * stride] = w16(tmp13 + z1);
        o[6 * stride] = w16(tmp13 - z1);
        int16_t t10 = w16(tmp4 + tmp5), t11 = w16(tmp5 + tmp6), t12 = w16(tmp6 + tmp7);
        // z5 is shared by z2 and z4. It is truncated once before it is added, and folding it into
        // the two products would change the low bits.
        int16_t z5 = mul(w16(t10 - t12), 98);
        int16_t z2 = w16(mul(t10, 139) + z5), z4 = w16(mul(t12, 334) + z5);
        int16_t z3 = mul(t11, 181);
        int16_t z11 = w16(tmp7 + z3), z13 = w16(tmp7 - z3);
        o[5 * stride] = w16(z13 + z2);
        o[3 * stride] = w16(z13 - z2);
        o[1 * stride] = w16(z11 + z4);
        o[7 * stride] = w16(z11 - z4);
    };
    int16_t work[64];
    // Columns come first and take the level shift; rows follow with a shift of 0. Because each
    // product is truncated, swapping the passes would not give the same bits.
    for (int c = 0; c < 8; ++c) {
        int16_t s[8];
        for (int y = 0; y < 8; ++y) s[y] = src[y * pitch + c];
        step(s, work + c, 8, 256);
    }
    for (int r = 0; r < 8; ++r) {
        int16_t s[8];
        std::memcpy(s, work + 8 * r, sizeof(s));
        step(s, work + 8 * r, 1, 0);
    }
    for (int k = 0; k < 64; ++k) {
        // An int16_t times a uint16_t stays within 32768 * 65535, just under 2^31, so neither the
        // product nor its negation overflows.
        int32_t p = work[k] * static_cast<int32_t>(t[k]);
        // The magnitude is scaled and the sign put back afterwards, so both modes treat v and -v
        // alike and the truncating mode moves towards zero.
        uint32_t m = static_cast<uint32_t>(p < 0 ? -p : p) + (round ? t[64 + k] : 0);
        int32_t v = static_cast<int32_t>(m >> 15);
        out[k] = static_cast<int16_t>(p < 0 ? -v : v);
    }
}

// Pins both ends of the constant tables and of the table built from them. The entry for 0 equals
// the one for 1.
TEST(JpegFdct, TablesStartAndEndWhereTheFactorsSay) {
    EXPECT_EQ(4096, jpg_aanscale_tbl[0]);
    EXPECT_EQ(2953, jpg_aanscale_tbl[1]);
    EXPECT_EQ(3135, jpg_aanscale_tbl[2]);
    EXPECT_EQ(3483, jpg_aanscale_tbl[3]);
    EXPECT_EQ(53809, jpg_aanscale_tbl[63]);
    EXPECT_EQ(32768, jpg_invquant_tbl.v[0]);
    EXPECT_EQ(32768, jpg_invquant_tbl.v[1]);
    EXPECT_EQ(10923, jpg_invquant_tbl.v[3]);   // 10922.67
    EXPECT_EQ(129, jpg_invquant_tbl.v[255]);   // 128.5: the halves never occur
    // q = 1: the scale is the factor itself, beyond 16 signed bits at the last position.
    EXPECT_EQ(53809, FlatScales(1)[63]);
    // At q = 1 the rounding term is half the factor, 26904 here; from q = 2 on it is 16384, half
    // of the 32768 that the shift divides by.
    EXPECT_EQ(53809 >> 1, FlatScales(1)[127]);
    EXPECT_EQ(16384, FlatScales(2)[127]);
}

// A flat 255 block leaves 127 * 64 = 8128 at position 0. Times the scale 256 this is 63.5 * 32768,
// so truncation gives 63 and rounding 64. A flat 0 block gives -8192, exactly -64 in both modes.
TEST(JpegFdct, FlatBlocks) {
    struct Case {
        uint8_t sample;
        int16_t dc0, dc1;  // quality modes 0 and 1, q = 16
    } cases[] = {{128, 0, 0}, {255, 63, 64}, {0, -64, -64}};
    std::vector<uint16_t> t = FlatScales(16);
    for (const Case& c : cases) {
        uint8_t src[64];
        std::memset(src, c.sample, sizeof(src));
        int16_t o0[64], o1[64];
        JpgFDCTQ(o0, src, 1, 8, t.data());
        JpgFDCTQ_HQ(o1, src, 1, 8, t.data());
        EXPECT_EQ(c.dc0, o0[0]) << int(c.sample);
        EXPECT_EQ(c.dc1, o1[0]) << int(c.sample);
        for (int k = 1; k < 64; ++k) {
            ASSERT_EQ(0, o0[k]);
            ASSERT_EQ(0, o1[k]);
        }
    }
}

// Random and extreme blocks under quantiser tables with q = 1 at some positions (the
// unsigned scales above 32767 and the rounding term of half the factor there).
TEST(JpegFdct, EqualsTheSixteenBitDefinition) {
    tz_test::Rng rng(31);
    for (int round = 0; round < 4000; ++round) {
        uint16_t q[64];
        // Every fourth round uses q = 1 throughout, and the round after it forces a single 1 among
        // random values.
        for (uint16_t& v : q) v = static_cast<uint16_t>(round % 4 == 0 ? 1 : rng.Range(1, 255));
        if (round % 4 == 1) q[rng.Range(0, 63)] = 1;
        std::vector<uint16_t> t = Scales(q);
        uint8_t src[64];
        for (uint8_t& v : src) {
            // Every seventh round uses only 0 and 255, which drives the sums and differences to
            // their largest values.
            v = round % 7 == 6 ? static_cast<uint8_t>((rng.Next() & 1) * 255) : static_cast<uint8_t>(rng.Next());
        }
        for (int mode = 0; mode < 2; ++mode) {
            int16_t ours[64], ref[64];
            (mode == 0 ? JpgFDCTQ : JpgFDCTQ_HQ)(ours, src, 1, 8, t.data());
            ReferenceFdct(ref, src, 8, t.data(), mode == 1);
            // The comparison is bit for bit. A kernel that is more accurate than the 16-bit
            // definition fails here too.
            ASSERT_EQ(0, std::memcmp(ours, ref, sizeof(ours))) << "round " << round << " mode " << mode;
        }
    }
}

// Rounding mode: within one step of the true DCT coefficient divided by the quantiser;
// truncating mode: never further from zero.
TEST(JpegFdct, QuantisedCoefficientsFollowTheTrueDct) {
    // Unlike the test above, this one measures against the mathematical transform, so it would
    // also catch an error shared by the kernel and the 16-bit reference.
    tz_test::Rng rng(8);
    double worst = 0, sum = 0;
    int n = 0;
    for (int round = 0; round < 1500; ++round) {
        uint16_t q[64];
        for (uint16_t& v : q) v = static_cast<uint16_t>(rng.Range(8, 80));
        std::vector<uint16_t> t = Scales(q);
        uint8_t src[64];
        int base = static_cast<int>(rng.Range(0, 255));
        for (int i = 0; i < 64; ++i) {
            int v = base + static_cast<int>(rng.Range(-60, 60));
            src[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
        int16_t o0[64], o1[64];
        JpgFDCTQ(o0, src, 1, 8, t.data());
        JpgFDCTQ_HQ(o1, src, 1, 8, t.data());
        // v is the vertical and u the horizontal frequency, so v * 8 + u is the natural order that
        // the table and the kernels' output share.
        for (int v = 0; v < 8; ++v) {
            for (int u = 0; u < 8; ++u) {
                double f = 0;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        f += (src[y * 8 + x] - 128.0) * std::cos((2 * x + 1) * u * M_PI / 16) *
                             std::cos((2 * y + 1) * v * M_PI / 16);
                // The usual 8x8 DCT normalisation: 1/4, with a further 1/sqrt(2) for each
                // frequency that is zero.
                f *= (u == 0 ? M_SQRT1_2 : 1.0) * (v == 0 ? M_SQRT1_2 : 1.0) / 4;
                double want = f / q[v * 8 + u];
                double err = std::fabs(o1[v * 8 + u] - want);
                worst = std::max(worst, err);
                sum += err;
                ++n;
                ASSERT_LE(err, 1.0) << round << " at " << v << "," << u;
                int a0 = std::abs(o0[v * 8 + u]), a1 = std::abs(o1[v * 8 + u]);
                // The rounding term adds half a unit before the fraction is dropped, so the
                // magnitude either stays or grows by exactly one.
                ASSERT_TRUE(a1 - a0 == 0 || a1 - a0 == 1);
                // A truncated 0 may sit beside a rounded 1 or -1, so signs are compared only where
                // the truncated value is nonzero.
                ASSERT_TRUE(o0[v * 8 + u] == 0 || (o0[v * 8 + u] < 0) == (o1[v * 8 + u] < 0));
            }
        }
    }
    // Perfect rounding of evenly spread values errs by 0.25 on average; the remaining 0.05 is the
    // room for fixed-point loss.
    EXPECT_LT(sum / n, 0.3) << "worst " << worst;
}

TEST(JpegFdct, StepsReadTheSameSamplesAndAnUnknownStepWritesNothing) {
    tz_test::Rng rng(5);
    uint8_t plain[64], packed[4 * 64];
    for (int i = 0; i < 64; ++i) plain[i] = static_cast<uint8_t>(rng.Next());
    std::vector<uint16_t> t = FlatScales(3);
    int16_t want[64];
    JpgFDCTQ_HQ(want, plain, 1, 8, t.data());
    for (uint32_t step = 1; step <= 4; ++step) {
        // The filler makes a read from a wrong offset visible. A row is 32 bytes, exactly eight
        // samples at the widest step of 4.
        std::memset(packed, 0xEE, sizeof(packed));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) packed[y * 32 + x * step] = plain[y * 8 + x];
        int16_t got[64];
        JpgFDCTQ_HQ(got, packed, step, 32, t.data());
        EXPECT_EQ(0, std::memcmp(want, got, sizeof(got))) << step;
    }
    for (uint32_t step : {0u, 5u}) {
        int16_t untouched[64];
        // 77 is a marker: any store by either kernel, even of a zero, would replace it.
        for (int16_t& v : untouched) v = 77;
        JpgFDCTQ(untouched, plain, step, 8, t.data());
        JpgFDCTQ_HQ(untouched, plain, step, 8, t.data());
        for (int16_t v : untouched) ASSERT_EQ(77, v);
    }
}

// ----- Block coder -----

struct Code {
    // The code sits right-aligned in the low len bits. A length of 0 means the symbol has no code,
    // and writing it adds nothing to the reference stream.
    uint32_t bits = 0;
    int len = 0;
};
// Canonical codes by symbol, straight from the counts.
std::vector<Code> CodesOf(const JpgHuffSpec& s) {
    std::vector<Code> out(256);
    uint32_t code = 0;
    int k = 0;
    // Codes of one length are consecutive, and going to the next length appends a zero bit. After
    // a single 2-bit code 00, the next code is (0 + 1) << 1 = 2, written 010 in three bits.
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < s.bits[len]; ++i) out[s.symbols[k++]] = {code++, len};
        code <<= 1;
    }
    return out;
}

// One bit at a time, stuffing a 0x00 behind every 0xFF.
class Bits {
public:
    // The pending bits are right-aligned, unlike the writer under test, which keeps them at the
    // top of its current byte.
    Bits(uint32_t pending, int used) : cur_(pending), n_(used) {}
    void Put(uint32_t v, int len) {
        // Only the low len bits of v are used, highest first. A length of 0 writes nothing, which
        // is what category 0 needs.
        for (int i = len - 1; i >= 0; --i) {
            cur_ = (cur_ << 1) | ((v >> i) & 1);
            if (++n_ == 8) {
                out.push_back(static_cast<uint8_t>(cur_));
                // The stuffed zero is a whole byte of its own and takes no part in the bit count.
                if ((cur_ & 0xFF) == 0xFF) out.push_back(0);
                cur_ = 0;
                n_ = 0;
            }
        }
    }
    std::vector<uint8_t> out;
    // Between calls n_ is 0 to 7 and cur_ holds just those bits; a completed byte has already
    // moved to out.
    uint32_t cur_;
    int n_;
};

int Category(int32_t v) {
    // The bit length of the magnitude: 0 gives 0, -1 gives 1, 5 gives 3, 1024 gives 11.
    int n = 0;
    for (uint32_t m = static_cast<uint32_t>(std::abs(v)); m != 0; m >>= 1) ++n;
    return n;
}

// ITU T.81 F.1.2 for one block, as a reference.
void ReferenceBlock(Bits& b, const int16_t* blk, int32_t pred, const std::vector<Code>& dc,
                    const std::vector<Code>& ac, int* last) {
    int32_t diff = blk[0] - pred;
    int s = Category(diff);
    b.Put(dc[s].bits, dc[s].len);
    // A negative value is sent as the low s bits of value - 1. For -5, s is 3 and -6 & 7 = 2, so
    // the bits are 010, the complement of 101.
    b.Put(static_cast<uint32_t>(diff < 0 ? diff - 1 : diff) & ((1u << s) - 1), s);
    int run = 0;
    *last = 0;
    for (int k = 1; k < 64; ++k) {
        int v = blk[jpg_natural_order[k]];
        if (v == 0) {
            ++run;
            continue;
        }
        // Symbol 0xF0 stands for 16 zeros and is written only once a nonzero value follows. A run
        // of 35 takes two of them and leaves 3 for the value's own symbol.
        for (; run > 15; run -= 16) b.Put(ac[0xF0].bits, ac[0xF0].len);
        s = Category(v);
        b.Put(ac[run * 16 + s].bits, ac[run * 16 + s].len);
        b.Put(static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((1u << s) - 1), s);
        run = 0;
        *last = k;
    }
    // Zeros at the end collapse into the single symbol 0x00. A nonzero value at position 63 leaves
    // run at 0, and no end symbol is written.
    if (run > 0) b.Put(ac[0].bits, ac[0].len);
}

TEST(JpegEncBlock, MatchesTheBitByBitCoderFromAnyPendingBits) {
    const std::vector<Code> dc[2] = {CodesOf(jpg_std_dc_luminance), CodesOf(jpg_std_dc_chrominance)};
    const std::vector<Code> ac[2] = {CodesOf(jpg_std_ac_luminance), CodesOf(jpg_std_ac_chrominance)};
    tz_test::Rng rng(12);
    TestBitWriter w;
    for (int round = 0; round < 3000; ++round) {
        w.Reset();
        int used = static_cast<int>(rng.Range(0, 7));
        uint32_t pending = static_cast<uint32_t>(rng.Next()) & ((1u << used) - 1);
        // The same pending bits in the writer's form: with used = 3, the bits 101 become 0xA0.
        w.get()->wp[0] = static_cast<uint8_t>(pending << (8 - used));
        w.get()->bitsUsed = static_cast<uint32_t>(used);
        int16_t blk[64];
        tz_jpeg_test::FillCodedBlock(rng, blk, round % 8);  // within the categories
        JpgEncComponent c{};
        // Odd rounds take the chrominance tables for DC and AC alike, matching the index into dc
        // and ac below.
        c.td = c.ta = static_cast<uint32_t>(round & 1);
        // Differences within the DC categories.
        c.dcPred = round % 2 == 0 ? 0 : static_cast<int32_t>(rng.Range(-1000, 1000));
        Bits ref(pending, used);
        int last;
        // The reference has to run first, because the block coder replaces c.dcPred with the
        // block's own DC value.
        ReferenceBlock(ref, blk, c.dcPred, dc[round & 1], ac[round & 1], &last);
        ASSERT_EQ(0u, JpgEncBlock(w.get(), blk, &c)) << round;
        ASSERT_EQ(ref.out, w.Bytes()) << round;
        ASSERT_EQ(static_cast<uint32_t>(ref.n_), w.get()->bitsUsed);
        // With no bits pending, the content of the current byte is not compared.
        if (ref.n_ > 0) {
            ASSERT_EQ(static_cast<uint8_t>(ref.cur_ << (8 - ref.n_)), w.get()->wp[0]);
        }
        ASSERT_EQ(blk[0], c.dcPred);
        ASSERT_EQ(last, c.lastIndex);
        // Stuffed zeros count against the free space like any other byte.
        ASSERT_EQ(static_cast<int32_t>(TestBitWriter::kSize - ref.out.size()), w.get()->freeCount);
    }
}

TEST(JpegEncBlock, EdgeCases) {
    const std::vector<Code> dc = CodesOf(jpg_std_dc_luminance), ac = CodesOf(jpg_std_ac_luminance);
    struct Case {
        const char* name;
        std::vector<std::pair<int, int16_t>> coefs;  // zigzag index, value
        int32_t pred;
        std::vector<std::pair<uint32_t, int>> bits;  // expected codes, in order
        int last;
    };
    auto d = [&](int s) { return std::make_pair(dc[s].bits, dc[s].len); };
    auto a = [&](int sym) { return std::make_pair(ac[sym].bits, ac[sym].len); };
    // In the second case positions 1 to 62 are zero: three 0xF0 symbols cover 48 and the remaining
    // 14 give 0xE1, for run 14 and category 1. The third case has 35 zeros, hence two 0xF0 and
    // 0x31. The pairs {1, 1} and {0, 1} are the value bits of 1 and -1.
    const Case cases[] = {
        {"flat block at the predictor", {{0, 5}}, 5, {d(0), a(0x00)}, 0},
        {"last position set: no EOB", {{0, 5}, {63, 1}}, 5, {d(0), a(0xF0), a(0xF0), a(0xF0), a(0xE1), {1, 1}}, 63},
        {"35 zeros, then a value", {{0, 0}, {36, -1}}, 0, {d(0), a(0xF0), a(0xF0), a(0x31), {0, 1}, a(0x00)}, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int16_t blk[64] = {};
        for (auto& p : c.coefs) blk[jpg_natural_order[p.first]] = p.second;
        TestBitWriter w;
        JpgEncComponent comp{};
        comp.dcPred = c.pred;
        ASSERT_EQ(0u, JpgEncBlock(w.get(), blk, &comp));
        Bits ref(0, 0);
        for (auto& b : c.bits) ref.Put(b.first, b.second);
        EXPECT_EQ(ref.out, w.Bytes());
        EXPECT_EQ(static_cast<uint32_t>(ref.n_), w.get()->bitsUsed);
        EXPECT_EQ(c.last, comp.lastIndex);
    }
}

TEST(JpegEncBlock, ValuesBeyondTheTablesAreRefused) {
    // A DC difference of 2048: nothing written, the predictor already moved on.
    {
        TestBitWriter w;
        JpgEncComponent c{};
        int16_t blk[64] = {};
        // 2048 needs 12 bits, one more than the largest DC category, 11.
        blk[0] = 2048;
        EXPECT_EQ(OQY_JPG_ERR_COEF_RANGE, JpgEncBlock(w.get(), blk, &c));
        EXPECT_EQ(2048, c.dcPred);
        EXPECT_TRUE(w.Bytes().empty());
        EXPECT_EQ(0u, w.get()->bitsUsed);
    }
    // An AC value of 1024 (category 11): refused in the middle of the block.
    {
        TestBitWriter w;
        JpgEncComponent c{};
        int16_t blk[64] = {};
        // Natural positions 1 and 8 are the first two in zigzag order, so the 3 is coded before
        // the 1024 is reached.
        blk[1] = 3;
        blk[8] = 1024;
        EXPECT_EQ(OQY_JPG_ERR_COEF_RANGE, JpgEncBlock(w.get(), blk, &c));
        // A refusal in the AC part does not take back what was already written, so the output must
        // not be used as if the block were absent.
        EXPECT_GT(w.get()->bitsUsed + 8 * w.Bytes().size(), 0u);
    }
    // A symbol the tables have no code for: the reduced tables know no run of 5.
    {
        TestBitWriter w;
        JpgEncHuffTable t{};
        JpgSetHuffTableData(&t, jpg_clip_ac_luminance.bits, jpg_clip_ac_luminance.symbols);
        // This replaces the writer's AC codes for table 0, the one that a zeroed component
        // selects.
        ASSERT_EQ(0u, JpgEncMakeHuffCodes(&t, w.ac(0), 256));
        // A value at zigzag position run + 1 has exactly run zeros before it. The run of 3 shows
        // that the reduced tables do work, so the refusal at 5 comes from the missing symbol.
        for (int run : {3, 5}) {
            JpgEncComponent c{};
            int16_t blk[64] = {};
            blk[jpg_natural_order[run + 1]] = 1;
            EXPECT_EQ(run == 3 ? 0u : OQY_JPG_ERR_COEF_RANGE, JpgEncBlock(w.get(), blk, &c)) << run;
        }
        JpgEncComponent c{};
        int16_t blk[64] = {};
        // Position 20 has 19 zeros before it, more than the 15 that one symbol can carry.
        blk[jpg_natural_order[20]] = 1;  // needs ZRL, which they lack
        EXPECT_EQ(OQY_JPG_ERR_COEF_RANGE, JpgEncBlock(w.get(), blk, &c));
    }
}

TEST(JpegEncBlock, HuffmanCodeBuildingRefusesBadTables) {
    struct Case {
        const char* name;
        uint8_t bits[17];
        std::vector<uint8_t> symbols;
        // The size of the code table, which also limits the symbols: with 12 entries only 0 to 11
        // are valid.
        uint32_t entries;
    };
    std::vector<uint8_t> many(256);
    for (int i = 0; i < 256; ++i) many[i] = static_cast<uint8_t>(i);
    // Each case breaks one rule. Only two 1-bit codes exist; 2 + 255 codes would fit by length but
    // exceed 256 symbols; three 2-bit codes fit, but symbol 4 repeats; and symbol 12 lies outside
    // a 12-entry table.
    const Case cases[] = {
        {"three 1-bit codes", {0, 3}, {0, 1, 2}, 256},
        {"257 codes", {0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 255}, many, 256},
        {"a symbol twice", {0, 0, 3}, {4, 5, 4}, 256},
        {"a DC category above 11", {0, 0, 2}, {3, 12}, 12},
    };
    for (const Case& c : cases) {
        JpgEncHuffTable t{};
        std::memcpy(t.bits, c.bits, 17);
        std::memcpy(t.symbols, c.symbols.data(), std::min<size_t>(c.symbols.size(), 256));
        JpgEncCodeEntry codes[256];
        EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, JpgEncMakeHuffCodes(&t, codes, c.entries)) << c.name;
    }
}

// ----- RGB565 -----

TEST(JpegRgb565, ColoursAndTheTopLeftPixelOfEachGroup) {
    struct Case {
        uint16_t pixel;
        uint8_t y, cb, cr;
    } cases[] = {
        {0xFFFF, 250, 128, 128}, {0x0000, 0, 128, 128}, {0xF800, 74, 87, 252},
        {0x07E0, 147, 45, 23},   {0x001F, 28, 252, 108}, {0x8410, 128, 129, 129},
    };
    // White gives 250 rather than 255 because the expected values take the channels widened with
    // zero low bits, 31 to 248 and 63 to 252: 0.299 * 248 + 0.587 * 252 + 0.114 * 248 = 250.3.
    for (const Case& c : cases) {
        // Every group's top-left pixel has the colour; the other three are its complement.
        uint8_t src[16 * 32];
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                // If chroma were averaged over the group, the complements would pull it away from
                // the expected colour.
                uint16_t v = (x % 2 == 0 && y % 2 == 0) ? c.pixel : static_cast<uint16_t>(~c.pixel);
                // Pixels are stored low byte first, two bytes each, which makes a 16-pixel row 32
                // bytes.
                src[y * 32 + 2 * x] = static_cast<uint8_t>(v);
                src[y * 32 + 2 * x + 1] = static_cast<uint8_t>(v >> 8);
            }
        }
        uint8_t y[256], cb[64], cr[64];
        JpgEncCSC_RGB565_YUV420(src, y, cb, cr, 32);
        EXPECT_EQ(c.y, y[0]) << std::hex << c.pixel;
        // Row 2, column 14 is again the top-left pixel of its group, so it must show the colour
        // and not the complement.
        EXPECT_EQ(c.y, y[2 * 16 + 14]);
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(c.cb, cb[i]) << std::hex << c.pixel;
            ASSERT_EQ(c.cr, cr[i]) << std::hex << c.pixel;
        }
    }
}

TEST(JpegRgb565, LastMcuConvertsWhatIsInsideAndRepeatsTheEdges) {
    tz_test::Rng rng(3);
    uint8_t src[16 * 32];
    // The area beyond cols and rows holds random pixels as well, so using them instead of the
    // repeated edge would show up as a mismatch.
    for (uint8_t& v : src) v = static_cast<uint8_t>(rng.Next());
    uint8_t fy[256], fcb[64], fcr[64];
    JpgEncCSC_RGB565_YUV420(src, fy, fcb, fcr, 32);
    for (auto [cols, rows] : {std::pair<int, int>{16, 16}, {5, 3}, {1, 1}, {16, 9}, {12, 16}}) {
        uint8_t y[256], cb[64], cr[64];
        JpgEncCSC_RGB565_YUV420_LastMCU(src, y, cb, cr, 32, cols, rows);
        for (int r = 0; r < 16; ++r) {
            for (int x = 0; x < 16; ++x) {
                // Coordinates past the edge fall back to the last valid column or row. For 5x3,
                // the sample at column 9, row 7 equals the one at column 4, row 2 of the full
                // conversion.
                int sx = std::min(x, cols - 1), sy = std::min(r, rows - 1);
                ASSERT_EQ(fy[sy * 16 + sx], y[r * 16 + x]) << cols << "x" << rows;
            }
        }
        // Chroma sizes round up, since a group that is only partly inside still has its top-left
        // pixel: 5x3 luma gives 3x2 chroma and 1x1 gives 1x1.
        int ccols = (cols + 1) / 2, crows = (rows + 1) / 2;
        for (int r = 0; r < 8; ++r) {
            for (int x = 0; x < 8; ++x) {
                int sx = std::min(x, ccols - 1), sy = std::min(r, crows - 1);
                ASSERT_EQ(fcb[sy * 8 + sx], cb[r * 8 + x]);
                ASSERT_EQ(fcr[sy * 8 + sx], cr[r * 8 + x]);
            }
        }
    }
}

#if TAZENDO_JPEG_ARM_KERNELS
// Twins of the ARM forms (elsewhere the slots hold the portable forms themselves).
TEST(JpegEncKernels, SlotsMatchTheirPortableTwins) {
    // The mode numbers are those of the tests above: 0 truncates, 1 rounds.
    tz_jpeg_test::CheckFdctTwin(0, JpgFDCTQ);
    tz_jpeg_test::CheckFdctTwin(1, JpgFDCTQ_HQ);
    tz_jpeg_test::CheckEncBlockTwin(JpgEncBlock);
    tz_jpeg_test::CheckRgb565Twin(JpgEncCSC_RGB565_YUV420);
}
#endif

}  // namespace
