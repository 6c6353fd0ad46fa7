// NEON forms of the 8x8 and 4x4 dequantising inverse DCTs. Both passes run in 32-bit
// lanes with wrapping products, exactly as the portable forms: hostile blocks overflow
// alike. The column pass keeps one vector per row (lanes: columns); a transpose turns the
// work block into one vector per column (lanes: rows), so the row pass yields one vector
// per output column, which a byte transpose turns into rows.
#include <arm_neon.h>

#include <cstddef>
#include <cstring>

#include "jpeg/kernels/kernels.h"

namespace tz_jpeg {

namespace {

constexpr int32_t kLevel = 1 << 18;  // +128 with 11 fraction bits

// (constant x value) >> 8, the product wrapping, the shift toward minus infinity.
inline int32x4_t MulC(int32x4_t v, int32_t c) { return vshrq_n_s32(vmulq_n_s32(v, c), 8); }

// Dequantised inputs of one coefficient row, columns 4h..4h+3.
inline int32x4_t Deq4(const int16_t* coef, const int32_t* dq, int row, int h) {
    int16x4_t c = vld1_s16(coef + row * 8 + h * 4);
    return vshrq_n_s32(vmulq_s32(vmovl_s16(c), vld1q_s32(dq + row * 8 + h * 4)), 6);
}

// The last butterflies of the 8-point transform.
inline void Outputs(int32x4_t tmp0, int32x4_t tmp1, int32x4_t tmp2, int32x4_t tmp3, int32x4_t tmp4,
                    int32x4_t tmp5, int32x4_t tmp6, int32x4_t tmp7, int32x4_t* o) {
    o[0] = vaddq_s32(tmp0, tmp7);
    o[1] = vaddq_s32(tmp1, tmp6);
    o[2] = vaddq_s32(tmp2, tmp5);
    o[3] = vsubq_s32(tmp3, tmp4);
    o[4] = vaddq_s32(tmp3, tmp4);
    o[5] = vsubq_s32(tmp2, tmp5);
    o[6] = vsubq_s32(tmp1, tmp6);
    o[7] = vsubq_s32(tmp0, tmp7);
}

inline void Idct8(const int32x4_t* in, int32x4_t* o) {
    int32x4_t tmp10 = vaddq_s32(in[0], in[4]), tmp11 = vsubq_s32(in[0], in[4]);
    int32x4_t tmp13 = vaddq_s32(in[2], in[6]);
    int32x4_t tmp12 = vsubq_s32(MulC(vsubq_s32(in[2], in[6]), 362), tmp13);
    int32x4_t tmp0 = vaddq_s32(tmp10, tmp13), tmp3 = vsubq_s32(tmp10, tmp13);
    int32x4_t tmp1 = vaddq_s32(tmp11, tmp12), tmp2 = vsubq_s32(tmp11, tmp12);
    int32x4_t z13 = vaddq_s32(in[5], in[3]), z10 = vsubq_s32(in[5], in[3]);
    int32x4_t z11 = vaddq_s32(in[1], in[7]), z12 = vsubq_s32(in[1], in[7]);
    int32x4_t tmp7 = vaddq_s32(z11, z13);
    int32x4_t t11 = MulC(vsubq_s32(z11, z13), 362);
    int32x4_t z5 = MulC(vaddq_s32(z10, z12), 473);
    int32x4_t t10 = vsubq_s32(MulC(z12, 277), z5);
    int32x4_t t12 = vaddq_s32(MulC(z10, -669), z5);
    int32x4_t tmp6 = vsubq_s32(t12, tmp7);
    int32x4_t tmp5 = vsubq_s32(t11, tmp6);
    int32x4_t tmp4 = vaddq_s32(t10, tmp5);
    Outputs(tmp0, tmp1, tmp2, tmp3, tmp4, tmp5, tmp6, tmp7, o);
}

// Inputs 4..7 zero, tmp12 as (106 x in2) >> 8 (the 4x4-corner path).
inline void Idct8Low4(const int32x4_t* in, int32x4_t* o) {
    int32x4_t tmp12 = MulC(in[2], 106);
    int32x4_t tmp0 = vaddq_s32(in[0], in[2]), tmp3 = vsubq_s32(in[0], in[2]);
    int32x4_t tmp1 = vaddq_s32(in[0], tmp12), tmp2 = vsubq_s32(in[0], tmp12);
    int32x4_t tmp7 = vaddq_s32(in[1], in[3]);
    int32x4_t d = vsubq_s32(in[1], in[3]);
    int32x4_t z5 = MulC(d, 473);
    int32x4_t tmp6 = vaddq_s32(vsubq_s32(MulC(in[3], 669), tmp7), z5);
    int32x4_t tmp5 = vsubq_s32(MulC(d, 362), tmp6);
    int32x4_t tmp4 = vaddq_s32(vsubq_s32(MulC(in[1], 277), z5), tmp5);
    Outputs(tmp0, tmp1, tmp2, tmp3, tmp4, tmp5, tmp6, tmp7, o);
}

// The two-input form of the 2x2-corner path.
inline void Idct8Low2(int32x4_t in0, int32x4_t in1, int32x4_t* o) {
    int32x4_t a = MulC(in1, 217), b = MulC(in1, 145), t = MulC(in1, -51);
    o[0] = vaddq_s32(in0, in1);
    o[1] = vaddq_s32(in0, a);
    o[2] = vaddq_s32(in0, b);
    o[3] = vsubq_s32(in0, t);
    o[4] = vaddq_s32(in0, t);
    o[5] = vsubq_s32(in0, b);
    o[6] = vsubq_s32(in0, a);
    o[7] = vsubq_s32(in0, in1);
}

inline void Transpose4(int32x4_t a, int32x4_t b, int32x4_t c, int32x4_t d, int32x4_t* o) {
    int32x4x2_t ab = vtrnq_s32(a, b), cd = vtrnq_s32(c, d);
    o[0] = vcombine_s32(vget_low_s32(ab.val[0]), vget_low_s32(cd.val[0]));
    o[1] = vcombine_s32(vget_low_s32(ab.val[1]), vget_low_s32(cd.val[1]));
    o[2] = vcombine_s32(vget_high_s32(ab.val[0]), vget_high_s32(cd.val[0]));
    o[3] = vcombine_s32(vget_high_s32(ab.val[1]), vget_high_s32(cd.val[1]));
}

template <int kLane>
inline void StoreLanes(uint8_t* p, uint8x8_t v, ptrdiff_t step) {
    vst1_lane_u8(p + kLane * step, v, kLane);
    if constexpr (kLane > 0) StoreLanes<kLane - 1>(p, v, step);
}

// Writes the first n lanes of each of n rows. Step 1 stores whole rows (8 lanes, or 4
// through one word); any other step stores sample by sample, so that nothing outside a
// row's samples is touched.
inline void StoreRows(uint8_t* out, const uint8x8_t* rows, int n, uint32_t step, int32_t pitch,
                      uint32_t duplicate) {
    const ptrdiff_t second = duplicate != 0 ? pitch / 2 : 0;
    const ptrdiff_t s = static_cast<ptrdiff_t>(step);
    for (int y = 0; y < n; ++y) {
        uint8_t* line = out + static_cast<ptrdiff_t>(y) * pitch;
        for (int copy = 0; copy < (duplicate != 0 ? 2 : 1); ++copy) {
            uint8_t* p = line + copy * second;
            if (step == 1) {
                if (n == 8) {
                    vst1_u8(p, rows[y]);
                } else {
                    uint32_t w = vget_lane_u32(vreinterpret_u32_u8(rows[y]), 0);
                    std::memcpy(p, &w, 4);
                }
            } else if (n == 8) {
                StoreLanes<7>(p, rows[y], s);
            } else {
                StoreLanes<3>(p, rows[y], s);
            }
        }
    }
}

inline int32_t DcLevel(const int32_t* dq, int16_t* coef) {
    uint32_t p = static_cast<uint32_t>(dq[0]) * static_cast<uint32_t>(static_cast<int32_t>(coef[0]));
    int32_t v = static_cast<int32_t>((static_cast<uint32_t>(static_cast<int32_t>(p) >> 6) + kLevel)) >> 11;
    coef[0] = 0;
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

inline void Fill(uint8_t* out, int n, int32_t v, uint32_t step, int32_t pitch, uint32_t duplicate) {
    uint8x8_t rows[8];
    for (int y = 0; y < n; ++y) rows[y] = vdup_n_u8(static_cast<uint8_t>(v));
    StoreRows(out, rows, n, step, pitch, duplicate);
}

// >> 11 and saturated to 16 bits: one row half of a row pass output column.
inline int16x4_t Narrow(int32x4_t v) { return vqmovn_s32(vshrq_n_s32(v, 11)); }

// Row pass output, one vector per output column (rows 0..3 and 4..7, narrowed), to rows
// of samples: clamped to 0..255 (saturating to 16 and then to 8 bits clamps the same
// way), then an 8x8 byte transpose.
inline void ColumnsToRows(const int16x4_t (*o)[2], uint8x8_t* rows) {
    uint8x8_t c[8];
    for (int u = 0; u < 8; ++u) c[u] = vqmovun_s16(vcombine_s16(o[u][0], o[u][1]));
    uint8x8x2_t t01 = vtrn_u8(c[0], c[1]), t23 = vtrn_u8(c[2], c[3]);
    uint8x8x2_t t45 = vtrn_u8(c[4], c[5]), t67 = vtrn_u8(c[6], c[7]);
    uint16x4x2_t u02 = vtrn_u16(vreinterpret_u16_u8(t01.val[0]), vreinterpret_u16_u8(t23.val[0]));
    uint16x4x2_t u13 = vtrn_u16(vreinterpret_u16_u8(t01.val[1]), vreinterpret_u16_u8(t23.val[1]));
    uint16x4x2_t u46 = vtrn_u16(vreinterpret_u16_u8(t45.val[0]), vreinterpret_u16_u8(t67.val[0]));
    uint16x4x2_t u57 = vtrn_u16(vreinterpret_u16_u8(t45.val[1]), vreinterpret_u16_u8(t67.val[1]));
    uint32x2x2_t w04 = vtrn_u32(vreinterpret_u32_u16(u02.val[0]), vreinterpret_u32_u16(u46.val[0]));
    uint32x2x2_t w26 = vtrn_u32(vreinterpret_u32_u16(u02.val[1]), vreinterpret_u32_u16(u46.val[1]));
    uint32x2x2_t w15 = vtrn_u32(vreinterpret_u32_u16(u13.val[0]), vreinterpret_u32_u16(u57.val[0]));
    uint32x2x2_t w37 = vtrn_u32(vreinterpret_u32_u16(u13.val[1]), vreinterpret_u32_u16(u57.val[1]));
    rows[0] = vreinterpret_u8_u32(w04.val[0]);
    rows[4] = vreinterpret_u8_u32(w04.val[1]);
    rows[2] = vreinterpret_u8_u32(w26.val[0]);
    rows[6] = vreinterpret_u8_u32(w26.val[1]);
    rows[1] = vreinterpret_u8_u32(w15.val[0]);
    rows[5] = vreinterpret_u8_u32(w15.val[1]);
    rows[3] = vreinterpret_u8_u32(w37.val[0]);
    rows[7] = vreinterpret_u8_u32(w37.val[1]);
}

}  // namespace

void JpgDQIDCT8_ARMV7A(uint8_t* out, int16_t* coef, uint32_t step, int32_t pitch,
                       const int32_t* dq, uint32_t duplicate, int32_t last, int32_t*) {
    if (last <= 0) {
        Fill(out, 8, DcLevel(dq, coef), step, pitch, duplicate);
        return;
    }
    const int32x4_t level = vdupq_n_s32(kLevel);
    int32x4_t c[8][2];   // column pass, transposed: column x, rows 4h..4h+3
    int16x4_t o[8][2];   // row pass: output column u, rows 4h..4h+3
    uint8x8_t rows[8];
    if (last <= 9) {
        // Columns 0..3 only (lanes 2 and 3 are unused on the 2x2-corner path).
        int32x4_t in[4] = {Deq4(coef, dq, 0, 0), Deq4(coef, dq, 1, 0), Deq4(coef, dq, 2, 0),
                           Deq4(coef, dq, 3, 0)};
        int32x4_t col[8];
        if (last <= 2) {
            Idct8Low2(in[0], in[1], col);
            std::memset(coef, 0, 2 * sizeof(int16_t));
            std::memset(coef + 8, 0, 2 * sizeof(int16_t));
        } else {
            Idct8Low4(in, col);
            const int16x4_t zero = vdup_n_s16(0);
            for (int y = 0; y < 4; ++y) vst1_s16(coef + y * 8, zero);
        }
        for (int h = 0; h < 2; ++h) {
            int32x4_t t[4];
            Transpose4(col[4 * h], col[4 * h + 1], col[4 * h + 2], col[4 * h + 3], t);
            int32x4_t in0 = vaddq_s32(t[0], level);
            int32x4_t res[8];
            if (last <= 2) {
                Idct8Low2(in0, t[1], res);
            } else {
                int32x4_t rin[4] = {in0, t[1], t[2], t[3]};
                Idct8Low4(rin, res);
            }
            for (int u = 0; u < 8; ++u) o[u][h] = Narrow(res[u]);
        }
        ColumnsToRows(o, rows);
        StoreRows(out, rows, 8, step, pitch, duplicate);
        return;
    }
    for (int h = 0; h < 2; ++h) {
        int32x4_t in[8], res[8];
        for (int y = 0; y < 8; ++y) in[y] = Deq4(coef, dq, y, h);
        Idct8(in, res);
        int32x4_t t[4];
        Transpose4(res[0], res[1], res[2], res[3], t);
        for (int j = 0; j < 4; ++j) c[4 * h + j][0] = t[j];
        Transpose4(res[4], res[5], res[6], res[7], t);
        for (int j = 0; j < 4; ++j) c[4 * h + j][1] = t[j];
    }
    const int16x8_t zero = vdupq_n_s16(0);
    for (int y = 0; y < 8; ++y) vst1q_s16(coef + y * 8, zero);
    for (int hr = 0; hr < 2; ++hr) {
        int32x4_t in[8], res[8];
        for (int x = 0; x < 8; ++x) in[x] = c[x][hr];
        in[0] = vaddq_s32(in[0], level);
        Idct8(in, res);
        for (int u = 0; u < 8; ++u) o[u][hr] = Narrow(res[u]);
    }
    ColumnsToRows(o, rows);
    StoreRows(out, rows, 8, step, pitch, duplicate);
}

void JpgDQIDCT4_ARMV7A(uint8_t* out, int16_t* coef, uint32_t step, int32_t pitch,
                       const int32_t* dq, uint32_t duplicate, int32_t last, int32_t*) {
    if (last <= 0) {
        Fill(out, 4, DcLevel(dq, coef), step, pitch, duplicate);
        return;
    }
    const int32x4_t level = vdupq_n_s32(kLevel);
    int32x4_t w[4], t[4], o[4];
    if (last <= 2) {
        // Columns 0 and 1 count; the other lanes are never read back.
        int32x4_t in0 = Deq4(coef, dq, 0, 0), in1 = Deq4(coef, dq, 1, 0);
        int32x4_t m = MulC(in1, 106);
        w[0] = vaddq_s32(in0, in1);
        w[1] = vaddq_s32(in0, m);
        w[2] = vsubq_s32(in0, m);
        w[3] = vsubq_s32(in0, in1);
        std::memset(coef, 0, 2 * sizeof(int16_t));
        std::memset(coef + 8, 0, 2 * sizeof(int16_t));
        Transpose4(w[0], w[1], w[2], w[3], t);
        in0 = vaddq_s32(t[0], level);
        m = MulC(t[1], 106);
        o[0] = vaddq_s32(in0, t[1]);
        o[1] = vaddq_s32(in0, m);
        o[2] = vsubq_s32(in0, m);
        o[3] = vsubq_s32(in0, t[1]);
    } else {
        auto point4 = [](int32x4_t in0, int32x4_t in1, int32x4_t in2, int32x4_t in3, int32x4_t* res) {
            int32x4_t e = vaddq_s32(in0, in2), d = vsubq_s32(in0, in2), od = vaddq_s32(in1, in3);
            int32x4_t m = vsubq_s32(MulC(in1, 106), MulC(in3, 618));
            res[0] = vaddq_s32(e, od);
            res[1] = vaddq_s32(d, m);
            res[2] = vsubq_s32(d, m);
            res[3] = vsubq_s32(e, od);
        };
        point4(Deq4(coef, dq, 0, 0), Deq4(coef, dq, 1, 0), Deq4(coef, dq, 2, 0),
               Deq4(coef, dq, 3, 0), w);
        const int16x4_t zero = vdup_n_s16(0);
        for (int y = 0; y < 4; ++y) vst1_s16(coef + y * 8, zero);
        Transpose4(w[0], w[1], w[2], w[3], t);
        point4(vaddq_s32(t[0], level), t[1], t[2], t[3], o);
    }
    // One vector per output column back to one per row.
    int32x4_t r[4];
    Transpose4(o[0], o[1], o[2], o[3], r);
    uint8x8_t r01 = vqmovun_s16(vcombine_s16(Narrow(r[0]), Narrow(r[1])));
    uint8x8_t r23 = vqmovun_s16(vcombine_s16(Narrow(r[2]), Narrow(r[3])));
    uint8x8_t rows[4] = {r01, vext_u8(r01, r01, 4), r23, vext_u8(r23, r23, 4)};
    StoreRows(out, rows, 4, step, pitch, duplicate);
}

}  // namespace tz_jpeg
