// Portable dequantising inverse DCTs (fast integer AAN transform with 8-bit constants).
// Signed 32-bit arithmetic that wraps, done in unsigned: only hostile coefficients and
// quantisers overflow, and then the sample is meaningless but stays inside the block.
#include <cstddef>
#include <cstring>

#include "jpeg/kernels/kernels.h"

namespace tz_jpeg {

namespace {

// Turns the coefficients of one block into 8x8, 4x4, 2x2 or single samples, one exported function
// for each size. The two larger sizes run a column pass into work and a row pass out of it, with
// shorter forms chosen by last, the zigzag position of the final coefficient to consider. The
// level offset goes in before the closing shift and clamp. Each path zeroes the coefficients it
// has read, so the block can be filled again without a separate clear. Output samples lie step
// bytes apart, and a non-zero duplicate writes each line a second time half a pitch further on.
inline int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }
inline int32_t Add(int32_t a, int32_t b) {
    return Wrap(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Sub(int32_t a, int32_t b) {
    return Wrap(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t Mul(int32_t a, int32_t b) {
    return Wrap(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// (constant x value) >> 8, truncating toward minus infinity.
inline int32_t MulC(int32_t c, int32_t v) { return Mul(c, v) >> 8; }
// The product is formed before the shift, so the fraction bits in dq still count. The 6 bits
// dropped here leave the 11 that Clamp removes.
inline int32_t Deq(const int32_t* dq, const int16_t* coef, int k) {
    return Mul(dq[k], coef[k]) >> 6;
}
constexpr int32_t kLevel = 1 << 18;  // +128 with 11 fraction bits

inline uint8_t Clamp(int32_t v) {
    v >>= 11;
    // The unsigned comparison catches both ends at once, since a negative value becomes a very
    // large one. The shift above floors, so -1 stays -1 and ends as 0.
    if (__builtin_expect(static_cast<uint32_t>(v) > 255u, 0)) v = v < 0 ? 0 : 255;
    return static_cast<uint8_t>(v);
}

// Writes an n x n block of samples (row-major in s) to the output.
inline void Store(uint8_t* out, const uint8_t* s, int n, uint32_t step, int32_t pitch,
                  uint32_t duplicate) {
    // With duplicate set, pitch spans two output lines: for a pitch of 2048, row y goes to y *
    // 2048 and again to y * 2048 + 1024.
    ptrdiff_t second = duplicate != 0 ? pitch / 2 : 0;
    for (int y = 0; y < n; ++y) {
        uint8_t* line = out + static_cast<ptrdiff_t>(y) * pitch;
        if (step == 1) {
            std::memcpy(line, s + y * n, static_cast<size_t>(n));
            if (duplicate != 0) std::memcpy(line + second, s + y * n, static_cast<size_t>(n));
        } else {
            for (int c = 0; c < n; ++c) {
                line[static_cast<size_t>(c) * step] = s[y * n + c];
                if (duplicate != 0) line[second + static_cast<ptrdiff_t>(c) * step] = s[y * n + c];
            }
        }
    }
}

// Writes one transformed row of n samples (each shifted and clamped).
inline void RowOut(uint8_t* out, int y, const int32_t* o, int n, uint32_t step, int32_t pitch,
                   uint32_t duplicate) {
    uint8_t* line = out + static_cast<ptrdiff_t>(y) * pitch;
    if (step == 1 && duplicate == 0) {
        for (int c = 0; c < n; ++c) line[c] = Clamp(o[c]);
        return;
    }
    ptrdiff_t second = duplicate != 0 ? pitch / 2 : 0;
    for (int c = 0; c < n; ++c) {
        uint8_t v = Clamp(o[c]);
        line[static_cast<ptrdiff_t>(c) * step] = v;
        if (duplicate != 0) line[second + static_cast<ptrdiff_t>(c) * step] = v;
    }
}

inline void Fill(uint8_t* out, int n, uint8_t v, uint32_t step, int32_t pitch,
                 uint32_t duplicate) {
    // The buffer limits n to 8.
    uint8_t s[64];
    std::memset(s, v, static_cast<size_t>(n * n));
    Store(out, s, n, step, pitch, duplicate);
}

// Gives the one sample value of a block with only a DC term. With dq[0] = 262144 and coef[0] = 10
// the product is 2621440, which becomes 40960 after the shift; adding 262144 gives 303104, and
// Clamp returns 148. Since coef[0] is cleared, a second call on the same block would return 128.
inline uint8_t DcValue(const int32_t* dq, int16_t* coef) {
    int32_t v = Add(Deq(dq, coef, 0), kLevel);
    coef[0] = 0;
    return Clamp(v);
}

// One-dimensional 8-point transform.
inline void Idct8(int32_t in0, int32_t in1, int32_t in2, int32_t in3, int32_t in4, int32_t in5,
                  int32_t in6, int32_t in7, int32_t* o) {
    // The even inputs make tmp0 to tmp3, the part shared by each mirrored pair of outputs, such as
    // o[0] and o[7].
    int32_t tmp10 = Add(in0, in4), tmp11 = Sub(in0, in4);
    int32_t tmp13 = Add(in2, in6);
    int32_t tmp12 = Sub(MulC(362, Sub(in2, in6)), tmp13);
    int32_t tmp0 = Add(tmp10, tmp13), tmp3 = Sub(tmp10, tmp13);
    int32_t tmp1 = Add(tmp11, tmp12), tmp2 = Sub(tmp11, tmp12);
    int32_t z13 = Add(in5, in3), z10 = Sub(in5, in3);
    int32_t z11 = Add(in1, in7), z12 = Sub(in1, in7);
    int32_t tmp7 = Add(z11, z13);
    int32_t t11 = MulC(362, Sub(z11, z13));
    int32_t z5 = MulC(473, Add(z10, z12));
    int32_t t10 = Sub(MulC(277, z12), z5);
    int32_t t12 = Add(MulC(-669, z10), z5);
    // The odd terms form a chain: tmp6 needs tmp7, tmp5 needs tmp6 and tmp4 needs tmp5, so these
    // lines cannot be reordered.
    int32_t tmp6 = Sub(t12, tmp7);
    int32_t tmp5 = Sub(t11, tmp6);
    int32_t tmp4 = Add(t10, tmp5);
    o[0] = Add(tmp0, tmp7);
    o[1] = Add(tmp1, tmp6);
    o[2] = Add(tmp2, tmp5);
    o[3] = Sub(tmp3, tmp4);
    // tmp4 enters with the opposite sign to the other odd terms: it is subtracted in the upper
    // half and added in the lower.
    o[4] = Add(tmp3, tmp4);
    o[5] = Sub(tmp2, tmp5);
    o[6] = Sub(tmp1, tmp6);
    o[7] = Sub(tmp0, tmp7);
}

// The transform with inputs 4..7 zero. The 4x4-corner path takes tmp12 as (106 x in2) >> 8;
// the shortcuts of the full path take the full transform's ((362 x in2) >> 8) - in2, which
// differs from it once the product wraps, so that they stay exactly the full transform.
template <bool kExact>
inline void Idct8Low4(int32_t in0, int32_t in1, int32_t in2, int32_t in3, int32_t* o) {
    // Without wrapping the two forms agree, because 362 - 256 = 106: for in2 = 100 they give 141 -
    // 100 and 10600 >> 8, both 41.
    int32_t tmp12 = kExact ? Sub(MulC(362, in2), in2) : MulC(106, in2);
    int32_t tmp0 = Add(in0, in2), tmp3 = Sub(in0, in2);
    int32_t tmp1 = Add(in0, tmp12), tmp2 = Sub(in0, tmp12);
    int32_t tmp7 = Add(in1, in3);
    int32_t z5 = MulC(473, Sub(in1, in3));
    int32_t tmp6 = Add(Sub(MulC(669, in3), tmp7), z5);
    int32_t tmp5 = Sub(MulC(362, Sub(in1, in3)), tmp6);
    int32_t tmp4 = Add(Sub(MulC(277, in1), z5), tmp5);
    o[0] = Add(tmp0, tmp7);
    o[1] = Add(tmp1, tmp6);
    o[2] = Add(tmp2, tmp5);
    o[3] = Sub(tmp3, tmp4);
    o[4] = Add(tmp3, tmp4);
    o[5] = Sub(tmp2, tmp5);
    o[6] = Sub(tmp1, tmp6);
    o[7] = Sub(tmp0, tmp7);
}

// The two-input form of the 2x2-corner path.
inline void Idct8Low2(int32_t in0, int32_t in1, int32_t* o) {
    // These are the odd chain of Idct8Low4 with in3 zero, folded into one factor each: 473 - 256 =
    // 217, 362 - 217 = 145 and 277 - 473 + 145 = -51. Each product is floored by itself, so the
    // lowest bits can differ from the longer forms: for in1 = 1, b is 0 where the chain gives 1.
    // Moving the limits on last can therefore change samples.
    int32_t a = MulC(217, in1), b = MulC(145, in1), t = MulC(-51, in1);
    o[0] = Add(in0, in1);
    o[1] = Add(in0, a);
    o[2] = Add(in0, b);
    o[3] = Sub(in0, t);
    o[4] = Add(in0, t);
    o[5] = Sub(in0, b);
    o[6] = Sub(in0, a);
    o[7] = Sub(in0, in1);
}

}  // namespace

// work needs room for 64 values and carries the column results to the row pass; its earlier
// contents do not matter.
void JpgDQIDCT8(uint8_t* out, int16_t* coef, uint32_t step, int32_t pitch, const int32_t* dq,
                uint32_t duplicate, int32_t last, int32_t* work) {
    int32_t o[8];
    if (last <= 0) {
        Fill(out, 8, DcValue(dq, coef), step, pitch, duplicate);
        return;
    }
    // Zigzag positions 0, 1 and 2 are indices 0, 1 and 8, so the 2x2 corner holds them all. Index
    // 9 is position 4 and counts as zero here.
    if (last <= 2) {
        for (int c = 0; c < 2; ++c) {
            Idct8Low2(Deq(dq, coef, c), Deq(dq, coef, 8 + c), o);
            for (int y = 0; y < 8; ++y) work[y * 8 + c] = o[y];
        }
        // The clear has to follow the column pass, which still reads these coefficients; the row
        // pass takes its input from work alone.
        coef[0] = coef[1] = coef[8] = coef[9] = 0;
        for (int y = 0; y < 8; ++y) {
            // The first input reaches each of the eight outputs with weight one, so adding the
            // level to it once offsets the whole row.
            Idct8Low2(Add(work[y * 8], kLevel), work[y * 8 + 1], o);
            RowOut(out, y, o, 8, step, pitch, duplicate);
        }
        return;
    }
    // Position 9 is index 24, the last one before the zigzag leaves the 4x4 corner; position 10 is
    // index 32, in the fifth row.
    if (last <= 9) {
        for (int c = 0; c < 4; ++c) {
            Idct8Low4<false>(Deq(dq, coef, c), Deq(dq, coef, 8 + c), Deq(dq, coef, 16 + c),
                             Deq(dq, coef, 24 + c), o);
            for (int y = 0; y < 8; ++y) work[y * 8 + c] = o[y];
        }
        for (int r = 0; r < 4; ++r) std::memset(coef + r * 8, 0, 4 * sizeof(int16_t));
        for (int y = 0; y < 8; ++y) {
            const int32_t* w = work + y * 8;
            Idct8Low4<false>(Add(w[0], kLevel), w[1], w[2], w[3], o);
            RowOut(out, y, o, 8, step, pitch, duplicate);
        }
        return;
    }
    for (int c = 0; c < 8; ++c) {
        const int16_t* k = coef + c;
        // The test is on the raw coefficients, before any multiplication. The first one is left
        // out because it may have any value on this path.
        if ((k[8] | k[16] | k[24] | k[32] | k[40] | k[48] | k[56]) == 0) {
            // A column with only its first input gives that input in every row.
            int32_t v = Deq(dq, coef, c);
            for (int y = 0; y < 8; ++y) work[y * 8 + c] = v;
            continue;
        }
        // With rows 4 to 7 empty, the exact short form can replace the full step without changing
        // a bit, even when products wrap.
        if ((k[32] | k[40] | k[48] | k[56]) == 0) {
            Idct8Low4<true>(Deq(dq, coef, c), Deq(dq, coef, 8 + c), Deq(dq, coef, 16 + c),
                            Deq(dq, coef, 24 + c), o);
        } else {
            Idct8(Deq(dq, coef, c), Deq(dq, coef, 8 + c), Deq(dq, coef, 16 + c),
                  Deq(dq, coef, 24 + c), Deq(dq, coef, 32 + c), Deq(dq, coef, 40 + c),
                  Deq(dq, coef, 48 + c), Deq(dq, coef, 56 + c), o);
        }
        for (int y = 0; y < 8; ++y) work[y * 8 + c] = o[y];
    }
    // All 64 are cleared here because this path may have met a coefficient anywhere in the block.
    std::memset(coef, 0, 64 * sizeof(int16_t));
    for (int y = 0; y < 8; ++y) {
        const int32_t* w = work + y * 8;
        // Unlike the column test, this one looks at the column results in work, since a row can be
        // empty here only if those came out as zero.
        if ((w[4] | w[5] | w[6] | w[7]) == 0) {
            // Both shortcuts compute exactly what the full transform gives for such rows.
            if ((w[1] | w[2] | w[3]) == 0) {
                int32_t v = Add(w[0], kLevel);
                for (int c = 0; c < 8; ++c) o[c] = v;
            } else {
                Idct8Low4<true>(Add(w[0], kLevel), w[1], w[2], w[3], o);
            }
        } else {
            Idct8(Add(w[0], kLevel), w[1], w[2], w[3], w[4], w[5], w[6], w[7], o);
        }
        RowOut(out, y, o, 8, step, pitch, duplicate);
    }
}

// Only the 4x4 corner of the block takes part; coefficients outside it are neither read nor
// cleared. work is used as 16 values, four to a row, and the samples are gathered in s and stored
// in one go.
void JpgDQIDCT4(uint8_t* out, int16_t* coef, uint32_t step, int32_t pitch, const int32_t* dq,
                uint32_t duplicate, int32_t last, int32_t* work) {
    uint8_t s[16];
    if (last <= 0) {
        Fill(out, 4, DcValue(dq, coef), step, pitch, duplicate);
        return;
    }
    if (last <= 2) {
        for (int c = 0; c < 2; ++c) {
            int32_t in0 = Deq(dq, coef, c), in1 = Deq(dq, coef, 8 + c);
            // This is point4 below with in2 and in3 zero: the even part is just in0, and the odd
            // part is in1 for the outer outputs and t for the inner ones.
            int32_t t = MulC(106, in1);
            work[0 * 4 + c] = Add(in0, in1);
            work[1 * 4 + c] = Add(in0, t);
            work[2 * 4 + c] = Sub(in0, t);
            work[3 * 4 + c] = Sub(in0, in1);
        }
        coef[0] = coef[1] = coef[8] = coef[9] = 0;
        for (int y = 0; y < 4; ++y) {
            int32_t in0 = Add(work[y * 4], kLevel), in1 = work[y * 4 + 1];
            int32_t t = MulC(106, in1);
            s[y * 4 + 0] = Clamp(Add(in0, in1));
            s[y * 4 + 1] = Clamp(Add(in0, t));
            s[y * 4 + 2] = Clamp(Sub(in0, t));
            s[y * 4 + 3] = Clamp(Sub(in0, in1));
        }
        Store(out, s, 4, step, pitch, duplicate);
        return;
    }
    // The 4-point step: outputs 0 and 3 share e, outputs 1 and 2 share d, and within each pair
    // only the sign of the odd part differs.
    auto point4 = [](int32_t in0, int32_t in1, int32_t in2, int32_t in3, int32_t* o) {
        int32_t e = Add(in0, in2), d = Sub(in0, in2), od = Add(in1, in3);
        int32_t t = Sub(MulC(106, in1), MulC(618, in3));
        o[0] = Add(e, od);
        o[1] = Add(d, t);
        o[2] = Sub(d, t);
        o[3] = Sub(e, od);
    };
    int32_t o[4];
    for (int c = 0; c < 4; ++c) {
        point4(Deq(dq, coef, c), Deq(dq, coef, 8 + c), Deq(dq, coef, 16 + c),
               Deq(dq, coef, 24 + c), o);
        for (int y = 0; y < 4; ++y) work[y * 4 + c] = o[y];
    }
    // The corner is four coefficients in each of four rows, but the rows are still eight apart in
    // the block.
    for (int r = 0; r < 4; ++r) std::memset(coef + r * 8, 0, 4 * sizeof(int16_t));
    for (int y = 0; y < 4; ++y) {
        const int32_t* w = work + y * 4;
        point4(Add(w[0], kLevel), w[1], w[2], w[3], o);
        for (int c = 0; c < 4; ++c) s[y * 4 + c] = Clamp(o[c]);
    }
    Store(out, s, 4, step, pitch, duplicate);
}

// With two points in each direction both passes reduce to sums and differences, so no work buffer
// is needed.
void JpgDQIDCT2(uint8_t* out, int16_t* coef, uint32_t step, int32_t pitch, const int32_t* dq,
                uint32_t duplicate, int32_t last, int32_t*) {
    uint8_t s[4];
    if (last <= 0) {
        Fill(out, 2, DcValue(dq, coef), step, pitch, duplicate);
        return;
    }
    int32_t a0 = Add(Deq(dq, coef, 0), kLevel);
    int32_t a1 = Deq(dq, coef, 1), a8 = Deq(dq, coef, 8), a9 = Deq(dq, coef, 9);
    // a8 changes sign between the rows, a1 between the columns and a9 with both. Leaving the level
    // aside, inputs 100, a1 = 10, a8 = 4 and a9 = 2 give 116 and 92 above 104 and 88.
    s[0] = Clamp(Add(Add(a0, a8), Add(a1, a9)));
    s[1] = Clamp(Sub(Add(a0, a8), Add(a1, a9)));
    s[2] = Clamp(Add(Sub(a0, a8), Sub(a1, a9)));
    s[3] = Clamp(Sub(Sub(a0, a8), Sub(a1, a9)));
    coef[0] = coef[1] = coef[8] = coef[9] = 0;
    Store(out, s, 2, step, pitch, duplicate);
}

void JpgDQIDCT1(uint8_t* out, int16_t* coef, uint32_t step, int32_t pitch, const int32_t* dq,
                uint32_t duplicate, int32_t, int32_t*) {
    // The total shift is 9 here against 6 + 11 = 17 in the larger sizes, so dq[0] must be on a
    // scale 256 times smaller to give the same brightness. With dq[0] = 1024 and coef[0] = 10 the
    // sample is 20 + 128 = 148.
    int32_t v = Add(Mul(dq[0], coef[0]) >> 9, 128);
    coef[0] = 0;
    uint8_t s = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    Store(out, &s, 1, step, pitch, duplicate);
}

}  // namespace tz_jpeg
