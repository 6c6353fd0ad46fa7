// Portable forward DCT with quantisation: the fast integer AAN transform with 8-bit
// constants (98, 139, 181, 334), columns first, then rows, with the quantiser division
// folded into one multiplication by a reciprocal scale. For 8-bit samples every
// intermediate value fits in 16 bits, so 32-bit arithmetic gives the 16-bit results.
#include <cstddef>

#include "jpeg/kernels/kernels.h"

namespace tz_jpeg {

namespace {

// (value x constant) >> 8, toward minus infinity.
inline int32_t MulC(int32_t v, int32_t c) { return (v * c) >> 8; }

// One 8-point step; `shift` is subtracted from the four sums (the level shift of the
// column pass: 128 for each of the two samples).
template <int kShift>
inline void Fdct8(int32_t s0, int32_t s1, int32_t s2, int32_t s3, int32_t s4, int32_t s5,
                  int32_t s6, int32_t s7, int32_t* o, int stride) {
    int32_t tmp0 = s0 + s7 - kShift, tmp7 = s0 - s7;
    int32_t tmp1 = s1 + s6 - kShift, tmp6 = s1 - s6;
    int32_t tmp2 = s2 + s5 - kShift, tmp5 = s2 - s5;
    int32_t tmp3 = s3 + s4 - kShift, tmp4 = s3 - s4;

    int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
    int32_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    o[0] = tmp10 + tmp11;
    o[4 * stride] = tmp10 - tmp11;
    int32_t z1 = MulC(tmp12 + tmp13, 181);
    o[2 * stride] = tmp13 + z1;
    o[6 * stride] = tmp13 - z1;

    int32_t t10 = tmp4 + tmp5, t11 = tmp5 + tmp6, t12 = tmp6 + tmp7;
    int32_t z5 = MulC(t10 - t12, 98);
    int32_t z2 = MulC(t10, 139) + z5;
    int32_t z4 = MulC(t12, 334) + z5;
    int32_t z3 = MulC(t11, 181);
    int32_t z11 = tmp7 + z3, z13 = tmp7 - z3;
    o[5 * stride] = z13 + z2;
    o[3 * stride] = z13 - z2;
    o[1 * stride] = z11 + z4;
    o[7 * stride] = z11 - z4;
}

template <bool kRound>
inline void Transform(int16_t* out, const uint8_t* src, uint32_t step, int32_t pitch,
                      const uint16_t* table) {
    if (step < 1 || step > 4) return;
    int32_t w[64];
    const ptrdiff_t p = pitch;
    for (int c = 0; c < 8; ++c) {
        const uint8_t* s = src + static_cast<ptrdiff_t>(c) * step;
        Fdct8<256>(s[0], s[p], s[2 * p], s[3 * p], s[4 * p], s[5 * p], s[6 * p], s[7 * p],
                   w + c, 8);
    }
    for (int r = 0; r < 8; ++r) {
        int32_t* row = w + 8 * r;
        Fdct8<0>(row[0], row[1], row[2], row[3], row[4], row[5], row[6], row[7], row, 1);
    }
    for (int k = 0; k < 64; ++k) {
        int32_t prod = w[k] * static_cast<int32_t>(table[k]);
        uint32_t m = static_cast<uint32_t>(prod < 0 ? -prod : prod);
        if (kRound) m += table[64 + k];
        int32_t v = static_cast<int32_t>(m >> 15);
        out[k] = static_cast<int16_t>(prod < 0 ? -v : v);
    }
}

}  // namespace

void JpgFDCTQ(int16_t* out, const uint8_t* src, uint32_t step, int32_t pitch,
              const uint16_t* table) {
    Transform<false>(out, src, step, pitch, table);
}

void JpgFDCTQ_HQ(int16_t* out, const uint8_t* src, uint32_t step, int32_t pitch,
                 const uint16_t* table) {
    Transform<true>(out, src, step, pitch, table);
}

}  // namespace tz_jpeg
