// NEON forms of the forward DCT with quantisation, in 16-bit lanes: for 8-bit samples
// every value of the transform fits, and vqdmulh by c x 128 gives (v x c) >> 8 exactly
// (334 = 256 + 78). Eight columns, then eight rows, at once; quantisation in 32 bits.
#include <arm_neon.h>

#include <cstddef>

#include "jpeg/kernels/kernels.h"

namespace tz_jpeg {

namespace {

// Turns an 8x8 group of samples into quantised coefficients in row-major order. Transform widens
// the rows, runs the 8-point step down the columns, transposes, runs it along the rows and
// transposes back, then scales each coefficient by its table entry and drops 15 bits. The two
// exported functions share this path and differ only in whether the table's second half is added
// before that shift. Nothing is kept between calls.
inline int16x8_t MulC(int16x8_t v, int16_t c) { return vqdmulhq_n_s16(v, static_cast<int16_t>(c * 128)); }

// One 8-point step on eight lanes at once; kShift is taken from the four sums.
template <int kShift>
inline void Fdct8(const int16x8_t* s, int16x8_t* o) {
    // The column pass uses 256, which is 128 for each of the two samples in a sum. The differences
    // need no shift because the offset cancels in them.
    const int16x8_t shift = vdupq_n_s16(kShift);
    int16x8_t tmp0 = vsubq_s16(vaddq_s16(s[0], s[7]), shift), tmp7 = vsubq_s16(s[0], s[7]);
    int16x8_t tmp1 = vsubq_s16(vaddq_s16(s[1], s[6]), shift), tmp6 = vsubq_s16(s[1], s[6]);
    int16x8_t tmp2 = vsubq_s16(vaddq_s16(s[2], s[5]), shift), tmp5 = vsubq_s16(s[2], s[5]);
    int16x8_t tmp3 = vsubq_s16(vaddq_s16(s[3], s[4]), shift), tmp4 = vsubq_s16(s[3], s[4]);

    int16x8_t tmp10 = vaddq_s16(tmp0, tmp3), tmp13 = vsubq_s16(tmp0, tmp3);
    int16x8_t tmp11 = vaddq_s16(tmp1, tmp2), tmp12 = vsubq_s16(tmp1, tmp2);
    o[0] = vaddq_s16(tmp10, tmp11);
    o[4] = vsubq_s16(tmp10, tmp11);
    int16x8_t z1 = MulC(vaddq_s16(tmp12, tmp13), 181);
    o[2] = vaddq_s16(tmp13, z1);
    o[6] = vsubq_s16(tmp13, z1);

    int16x8_t t10 = vaddq_s16(tmp4, tmp5), t11 = vaddq_s16(tmp5, tmp6), t12 = vaddq_s16(tmp6, tmp7);
    int16x8_t z5 = MulC(vsubq_s16(t10, t12), 98);
    int16x8_t z2 = vaddq_s16(MulC(t10, 139), z5);
    // 334 x 128 is 42752, too large for a 16-bit lane, so the 256 part is added as t12 itself. For
    // t12 = 100 this gives 100 + (7800 >> 8) = 130, the same as 33400 >> 8.
    int16x8_t z4 = vaddq_s16(vaddq_s16(t12, MulC(t12, 78)), z5);
    int16x8_t z3 = MulC(t11, 181);
    int16x8_t z11 = vaddq_s16(tmp7, z3), z13 = vsubq_s16(tmp7, z3);
    o[5] = vaddq_s16(z13, z2);
    o[3] = vsubq_s16(z13, z2);
    o[1] = vaddq_s16(z11, z4);
    o[7] = vsubq_s16(z11, z4);
}

// Lane j of a[i] becomes lane i of b[j]. Pairs are exchanged at 16 bits, then at 32 bits, and the
// 64-bit halves are joined last; u02.val[0], for example, holds lanes 0 and 4 of the first four
// inputs.
inline void Transpose8(const int16x8_t* a, int16x8_t* b) {
    int16x8x2_t t01 = vtrnq_s16(a[0], a[1]), t23 = vtrnq_s16(a[2], a[3]);
    int16x8x2_t t45 = vtrnq_s16(a[4], a[5]), t67 = vtrnq_s16(a[6], a[7]);
    int32x4x2_t u02 = vtrnq_s32(vreinterpretq_s32_s16(t01.val[0]), vreinterpretq_s32_s16(t23.val[0]));
    int32x4x2_t u13 = vtrnq_s32(vreinterpretq_s32_s16(t01.val[1]), vreinterpretq_s32_s16(t23.val[1]));
    int32x4x2_t u46 = vtrnq_s32(vreinterpretq_s32_s16(t45.val[0]), vreinterpretq_s32_s16(t67.val[0]));
    int32x4x2_t u57 = vtrnq_s32(vreinterpretq_s32_s16(t45.val[1]), vreinterpretq_s32_s16(t67.val[1]));
    auto lo = [](int32x4_t x, int32x4_t y) {
        return vreinterpretq_s16_s32(vcombine_s32(vget_low_s32(x), vget_low_s32(y)));
    };
    auto hi = [](int32x4_t x, int32x4_t y) {
        return vreinterpretq_s16_s32(vcombine_s32(vget_high_s32(x), vget_high_s32(y)));
    };
    b[0] = lo(u02.val[0], u46.val[0]);
    b[4] = hi(u02.val[0], u46.val[0]);
    b[2] = lo(u02.val[1], u46.val[1]);
    b[6] = hi(u02.val[1], u46.val[1]);
    b[1] = lo(u13.val[0], u57.val[0]);
    b[5] = hi(u13.val[0], u57.val[0]);
    b[3] = lo(u13.val[1], u57.val[1]);
    b[7] = hi(u13.val[1], u57.val[1]);
}

// Fills lanes kLane down to 0 by recursion, because the lane number of the load must be a
// compile-time constant.
template <int kLane>
inline uint8x8_t LoadLanes(const uint8_t* p, uint8x8_t v, ptrdiff_t step) {
    v = vld1_lane_u8(p + kLane * step, v, kLane);
    if constexpr (kLane > 0) v = LoadLanes<kLane - 1>(p, v, step);
    return v;
}

// One row of eight samples. Interleaved rows are gathered sample by sample, so that no
// byte beyond the row's last sample is read (it may lie past the caller's buffer).
inline uint8x8_t LoadRow(const uint8_t* p, uint32_t step) {
    if (step == 1) return vld1_u8(p);
    return LoadLanes<7>(p, vdup_n_u8(0), static_cast<ptrdiff_t>(step));
}

// Works on the magnitude so that both signs round alike. With c = -100 and scale = 1200 the
// magnitude 120000 >> 15 gives 3, hence -3, where shifting the negative product would give -4. A
// round entry of 16384 raises the result to -4. An int16 times a uint16 always fits in 32 signed
// bits.
inline int16x4_t Quantise(int16x4_t c, uint16x4_t scale, uint16x4_t round, bool rounding) {
    int32x4_t p = vmulq_s32(vmovl_s16(c), vreinterpretq_s32_u32(vmovl_u16(scale)));
    uint32x4_t m = vreinterpretq_u32_s32(vabsq_s32(p));
    if (rounding) m = vaddq_u32(m, vmovl_u16(round));
    int32x4_t v = vreinterpretq_s32_u32(vshrq_n_u32(m, 15));
    // The sign is 0 or -1, so the XOR and subtraction negate just the negative lanes.
    int32x4_t sign = vshrq_n_s32(p, 31);
    return vmovn_s32(vsubq_s32(veorq_s32(v, sign), sign));
}

template <bool kRound>
inline void Transform(int16_t* out, const uint8_t* src, uint32_t step, int32_t pitch,
                      const uint16_t* table) {
    // For any other step the output is left untouched.
    if (step < 1 || step > 4) return;
    int16x8_t rows[8], w[8], cols[8], o[8];
    for (int y = 0; y < 8; ++y) {
        uint8x8_t r = LoadRow(src + static_cast<ptrdiff_t>(y) * pitch, step);
        rows[y] = vreinterpretq_s16_u16(vmovl_u8(r));
    }
    // Each register holds a row, so its lanes are already the eight columns and no transpose is
    // needed first.
    Fdct8<256>(rows, w);
    Transpose8(w, cols);
    Fdct8<0>(cols, o);
    // Brings the result back to row-major order, which the scale table and the output both use.
    Transpose8(o, w);
    for (int v = 0; v < 8; ++v) {
        uint16x8_t scale = vld1q_u16(table + 8 * v);
        // Loaded in both variants, so the table must have 128 readable entries even when nothing
        // is added.
        uint16x8_t round = vld1q_u16(table + 64 + 8 * v);
        int16x4_t lo = Quantise(vget_low_s16(w[v]), vget_low_u16(scale), vget_low_u16(round), kRound);
        int16x4_t hi = Quantise(vget_high_s16(w[v]), vget_high_u16(scale), vget_high_u16(round), kRound);
        vst1q_s16(out + 8 * v, vcombine_s16(lo, hi));
    }
}

}  // namespace

void JpgFDCTQ_ARMV7A(int16_t* out, const uint8_t* src, uint32_t step, int32_t pitch,
                     const uint16_t* table) {
    Transform<false>(out, src, step, pitch, table);
}

void JpgFDCTQ_HQ_ARMV7A(int16_t* out, const uint8_t* src, uint32_t step, int32_t pitch,
                        const uint16_t* table) {
    Transform<true>(out, src, step, pitch, table);
}

}  // namespace tz_jpeg
