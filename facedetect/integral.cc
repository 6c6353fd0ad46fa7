/*
 * Builds summed-area tables of 8-bit images and box means from them, and holds integer square
 * roots and an in-place image border. The raw-pointer entries all take their 16-bit sums from
 * IntegralPortable, directly or through the slot in Kernels(), and get squared sums from that same
 * pass or from a second one by rows. The entries that take headers share IntegralThroughHeaders,
 * which checks the headers before it writes. The tables carry a zero row on top and a zero column
 * at the left, so a box is four reads even at the image edge. The box means need 16-bit sums that
 * are already filled.
 */
#include "facedetect/integral.h"

#include <cstring>

namespace tzfd {

// floor(16 * sqrt(i))
const int32_t zqSquareRootTable[256] = {
#include "facedetect/sqrt_table.inc"
};

// The nested macros pass sums such as 16u + 4 without brackets. That works because the argument is
// bracketed in the products and otherwise only added to.
#define TZ_SQ4(i) (i) * (i), (i + 1) * (i + 1), (i + 2) * (i + 2), (i + 3) * (i + 3)
#define TZ_SQ16(i) TZ_SQ4(i), TZ_SQ4(i + 4), TZ_SQ4(i + 8), TZ_SQ4(i + 12)
const uint32_t fpzq_zq8x32fSqrTab[256] = {
    TZ_SQ16(0u),   TZ_SQ16(16u),  TZ_SQ16(32u),  TZ_SQ16(48u),  TZ_SQ16(64u),  TZ_SQ16(80u),
    TZ_SQ16(96u),  TZ_SQ16(112u), TZ_SQ16(128u), TZ_SQ16(144u), TZ_SQ16(160u), TZ_SQ16(176u),
    TZ_SQ16(192u), TZ_SQ16(208u), TZ_SQ16(224u), TZ_SQ16(240u)};
#undef TZ_SQ16
#undef TZ_SQ4

// Returns -1 for negative input. From 256 up the result can fall below the true root, because the
// low bits of v are dropped before the lookup; it is never above it.
int32_t zqISqrtTable(int32_t v) {
    if (v < 0) return -1;
    if (v < 256) return zqSquareRootTable[v] >> 4;
    // Finds the smallest m that brings v / 4^m into the table's range. The entry is 16 times a
    // root, so the result is t * 2^m / 16. For v = 1000, m is 1, the entry for 250 is 252, and 252
    // >> 3 gives 31. For v = 1 << 20, m is 7, the entry for 64 is 128, and 128 << 3 gives 1024.
    int32_t m = 1;
    while ((v >> (2 * m)) > 255) ++m;
    const int32_t t = zqSquareRootTable[v >> (2 * m)];
    return m <= 4 ? t >> (4 - m) : t << (m - 4);
}

// Exact floor of the root, found one binary digit per step from the top two bits of v down; 32
// steps use up all 64 bits.
uint32_t zqISqrt64(uint64_t v) {
    uint64_t rem = 0, root = 0;
    for (int i = 0; i < 32; ++i) {
        rem = (rem << 2) | (v >> 62);
        v <<= 2;
        root <<= 1;
        // With root already doubled, setting its low bit raises its square by 2 * root + 1, which
        // is trial. For v = 10 the last two steps bring in 2 and 2: first 2 >= 1 leaves remainder
        // 1 and root 1, then 6 >= 5 leaves 1 and root 3.
        const uint64_t trial = (root << 1) | 1;
        if (rem >= trial) {
            rem -= trial;
            root |= 1;
        }
    }
    return static_cast<uint32_t>(root);
}

// Shift 1 sums the pixels halved: the sums of 7-bit pixels.
template <int Shift>
static void IntegralPortable(const uint8_t* src, int32_t srcPitch, uint16_t* sum,
                             int32_t sumPitchBytes, uint32_t* sq, int32_t sqPitchBytes, int32_t w,
                             int32_t h) {
    // Pitches arrive in bytes but rows are stepped in elements, so they must be multiples of 2 and
    // 4.
    const int32_t E = sumPitchBytes / 2, F = sqPitchBytes / 4;
    // Column sums live in the scratch rows behind the image's sums.
    uint32_t* colSum = reinterpret_cast<uint32_t*>(sum + size_t(h + 1) * E);
    std::memset(sum, 0, size_t(w + 1) * 2);
    // These totals are 32 bits wide, so w + 1 of them fill two rows of w + 1 sums. The buffer
    // therefore needs h + 3 rows.
    std::memset(colSum, 0, size_t(w + 1) * 4);
    if (sq) {
        uint64_t* colSq = reinterpret_cast<uint64_t*>(sq + size_t(h + 1) * F);
        std::memset(sq, 0, size_t(w + 1) * 4);
        std::memset(colSq, 0, size_t(w + 1) * 8);
        int32_t r = 0;
        // Two rows go through at once: c1 is the column total down to the first row, c2 adds the
        // second, and only c2 goes back to the scratch row.
        for (; r + 1 < h; r += 2) {
            const uint8_t* p0 = src + size_t(r) * srcPitch;
            const uint8_t* p1 = p0 + srcPitch;
            uint16_t* s1 = sum + size_t(r + 1) * E;
            uint16_t* s2 = s1 + E;
            uint32_t* q1 = sq + size_t(r + 1) * F;
            uint32_t* q2 = q1 + F;
            s1[0] = s2[0] = 0;
            q1[0] = q2[0] = 0;
            uint32_t a = 0, b = 0;
            uint64_t qa = 0, qb = 0;
            for (int32_t c = 0; c < w; ++c) {
                a += (p0[c] >> Shift);
                b += (p1[c] >> Shift);
                qa += fpzq_zq8x32fSqrTab[(p0[c] >> Shift)];
                qb += fpzq_zq8x32fSqrTab[(p1[c] >> Shift)];
                const uint32_t c1 = colSum[c] + a, c2 = c1 + b;
                const uint64_t d1 = colSq[c] + qa, d2 = d1 + qb;
                // The stored sum wraps, yet a box difference taken mod 2^16 is exact while the
                // box's own sum stays below 65536. A 16 x 16 box qualifies, since 256 * 255 is
                // 65280.
                s1[c + 1] = static_cast<uint16_t>(c1);
                s2[c + 1] = static_cast<uint16_t>(c2);
                q1[c + 1] = static_cast<uint32_t>(d1);
                q2[c + 1] = static_cast<uint32_t>(d2);
                colSum[c] = c2;
                colSq[c] = d2;
            }
        }
        // An odd h leaves one last row for the single-row form.
        if (r < h) {
            const uint8_t* p0 = src + size_t(r) * srcPitch;
            uint16_t* s1 = sum + size_t(r + 1) * E;
            uint32_t* q1 = sq + size_t(r + 1) * F;
            s1[0] = 0;
            q1[0] = 0;
            uint32_t a = 0;
            uint64_t qa = 0;
            for (int32_t c = 0; c < w; ++c) {
                a += (p0[c] >> Shift);
                qa += fpzq_zq8x32fSqrTab[(p0[c] >> Shift)];
                s1[c + 1] = static_cast<uint16_t>(colSum[c] + a);
                q1[c + 1] = static_cast<uint32_t>(colSq[c] + qa);
                colSum[c] += a;
                colSq[c] += qa;
            }
        }
        return;
    }
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* p = src + size_t(r) * srcPitch;
        uint16_t* s = sum + size_t(r + 1) * E;
        s[0] = 0;
        uint32_t a = 0;
        for (int32_t c = 0; c < w; ++c) {
            a += p[c] >> Shift;
            const uint32_t v = colSum[c] + a;
            s[c + 1] = static_cast<uint16_t>(v);
            colSum[c] = v;
        }
    }
}

// Writes count box means; bottom must lie side rows below top, and both rows must be readable up
// to index count + side - 1.
void GranuleRowPortable(uint8_t* dst, const uint16_t* top, const uint16_t* bottom, int32_t count,
                        int32_t side, int32_t shift) {
    for (int32_t x = 0; x < count; ++x) {
        // A wrapped sum can put v off by a multiple of 65536. With shift up to 8 that error
        // vanishes in the cast to 8 bits: at shift 4, a true 1000 seen as -64536 shifts to -4034,
        // whose low byte is 62, the same as 1000 >> 4.
        const int32_t v = int32_t(top[x]) + int32_t(bottom[x + side]) - int32_t(top[x + side]) -
                          int32_t(bottom[x]);
        dst[x] = static_cast<uint8_t>(v >> shift);
    }
}

const DetectKernels& Kernels() {
    // The static is built on the first call, and later calls return the same table.
    static const DetectKernels k = {IntegralPortable<0>, GranuleRowPortable};
    return k;
}

void izqIntegralImage_8u16u_32s_C1R_Sparse_32shift(const uint8_t* src, int32_t srcPitch,
                                                   uint16_t* sum, int32_t sumPitchBytes,
                                                   uint32_t* sq, int32_t sqPitchBytes,
                                                   int32_t w, int32_t h) {
    Kernels().integral(src, srcPitch, sum, sumPitchBytes, sq, sqPitchBytes, w, h);
}

void fpzq_ComputeimgpyramidbasedonIntegral(ImageHeader* plane, const ImageHeader* sum16,
                                           int32_t w, int32_t h, int32_t level, int32_t x0,
                                           int32_t y0) {
    const int32_t s = 1 << level;
    // An image lower than one square leaves the plane as it was.
    if (h < s) return;
    const int32_t E = sum16->step / 2;
    const uint16_t* I = reinterpret_cast<const uint16_t*>(sum16->data) + size_t(y0) * E + x0;
    // Only the left edges 0 to w - s hold a full square. If w is below s the count is 0 and each
    // row visited is cleared instead.
    const int32_t count = w - s + 1 > 0 ? w - s + 1 : 0;
    for (int32_t y = 0; y <= h - s; ++y) {
        uint8_t* dst = plane->data + size_t(y) * plane->step;
        // A square has 4^level pixels, so the division is a shift by 2 * level. Rows after h - s
        // are not written.
        Kernels().granuleRow(dst, I + size_t(y) * E, I + size_t(y + s) * E, count, s, 2 * level);
        // The last s - 1 pixels of the row have no full square.
        const int32_t from = count, to = w;
        if (to > from) std::memset(dst + from, 0, size_t(to - from));
    }
}

// Works in place, so P must already have room for w + 12 by h + 12 pixels.
void BorderSmallImage(uint8_t* P, int32_t pitch, int32_t w, int32_t h) {
    auto at = [&](int32_t x, int32_t y) -> uint8_t& { return P[size_t(y) * pitch + x]; };
    // Runs from the last pixel back to the first because source and target overlap; going forward
    // would overwrite pixels not yet moved.
    for (int32_t r = h - 1; r >= 0; --r)
        for (int32_t c = w - 1; c >= 0; --c) at(c + kBorder, r + kBorder) = at(c, r);
    for (int32_t i = 0; i < kBorder; ++i) {
        // Each pass copies the row written by the pass before, so the edge row spreads outwards
        // one row at a time.
        std::memcpy(&at(kBorder, kBorder - 1 - i), &at(kBorder, kBorder - i), size_t(w));
        std::memcpy(&at(kBorder, h + kBorder + i), &at(kBorder, h + kBorder - 1 + i), size_t(w));
    }
    // Only the rows of the image itself are widened here; the corners are still unset.
    for (int32_t r = kBorder; r < h + kBorder; ++r) {
        for (int32_t c = kBorder - 1; c >= 0; --c) at(c, r) = at(c + 1, r);
        for (int32_t c = w + kBorder; c < w + 2 * kBorder; ++c) at(c, r) = at(c - 1, r);
    }
    // Corners come last because they average the finished side and top borders. At the top left,
    // row r mixes the first pixels of image rows r and 0. This reads six image rows, so h must be
    // at least 6.
    for (int32_t r = 0; r < kBorder; ++r) {
        const uint8_t left = static_cast<uint8_t>((at(0, r + 6) + at(6, r)) >> 1);
        const uint8_t right = static_cast<uint8_t>((at(w, r) + at(w + 6, r + 6)) >> 1);
        std::memset(&at(0, r), left, kBorder);
        std::memset(&at(w + kBorder, r), right, kBorder);
    }
    for (int32_t r = h + kBorder; r < h + 2 * kBorder; ++r) {
        const uint8_t left = static_cast<uint8_t>((at(0, r - 6) + at(6, r)) >> 1);
        const uint8_t right = static_cast<uint8_t>((at(w + 6, r - 6) + at(w, r)) >> 1);
        std::memset(&at(0, r), left, kBorder);
        std::memset(&at(w + kBorder, r), right, kBorder);
    }
}

namespace {

// One row of squared sums in elements of type T: the row's running sum plus the row above
// (Shift 1 squares the pixels halved).
template <typename T, int Shift = 0>
void SquaredRow(uint8_t* rowBytes, int32_t step, const uint8_t* p, int32_t w) {
    T* r = reinterpret_cast<T*>(rowBytes);
    // The row above must already be complete, and for the first image row it must be the zero row.
    const T* up = reinterpret_cast<const T*>(rowBytes - step);
    T a = 0;
    r[0] = 0;
    for (int32_t x = 0; x < w; ++x) {
        a += fpzq_zq8x32fSqrTab[p[x] >> Shift];
        r[x + 1] = a + up[x + 1];
    }
}

// Squared sums of a w x h image row by row, in 32 bits that wrap, without scratch rows.
template <int Shift>
void SquaredSumsByRows(const uint8_t* src, int32_t srcPitch, uint32_t* sq, int32_t sqPitchBytes,
                       int32_t w, int32_t h) {
    uint8_t* rows = reinterpret_cast<uint8_t*>(sq);
    std::memset(rows, 0, size_t(w + 1) * 4);
    for (int32_t r = 0; r < h; ++r)
        SquaredRow<uint32_t, Shift>(rows + size_t(r + 1) * sqPitchBytes, sqPitchBytes,
                                    src + size_t(r) * srcPitch, w);
}

// The 32-bit integral of an 8-bit image and, when sq is given, its squared integral in 32
// or (when allowed) 64-bit elements. Nothing is written when the headers do not fit.
void IntegralThroughHeaders(const ImageHeader* src, ImageHeader* sum, ImageHeader* sq,
                            bool allowWide) {
    MatHeader ms{}, mi{}, mq{};
    const MatHeader* s = src ? fpzq_zqGetMat(src, &ms, nullptr) : nullptr;
    const MatHeader* i = sum ? fpzq_zqGetMat(sum, &mi, nullptr) : nullptr;
    const MatHeader* q = sq ? fpzq_zqGetMat(sq, &mq, nullptr) : nullptr;
    // Every rejection happens before the first write, so a bad squared image also leaves sum
    // untouched.
    if (!s || !i || (sq && !q) || !s->data || !i->data || (q && !q->data)) return;
    if (MatElemType(*s) != 0 || MatElemType(*i) != 3) return;
    if (s->rows < 1 || s->cols < 1) return;
    // The sum must be exactly one larger each way, while the squared image below may be larger
    // than that.
    if (i->cols != s->cols + 1 || i->rows != s->rows + 1) return;
    const bool wide = q && MatElemType(*q) == 6;
    if (q && !(MatElemType(*q) == 3 || (allowWide && wide))) return;
    if (q && (q->cols < s->cols + 1 || q->rows < s->rows + 1)) return;
    // Rows that overlap would write outside what the headers describe.
    if (s->rows > 1 && s->step < s->cols) return;
    if (i->step < 4 * i->cols) return;
    if (q && q->step < (wide ? 8 : 4) * q->cols) return;
    const int32_t w = s->cols, h = s->rows;
    uint32_t* S = reinterpret_cast<uint32_t*>(i->data);
    const size_t sStep = size_t(i->step) / 4;
    std::memset(S, 0, size_t(w + 1) * 4);
    if (q) std::memset(q->data, 0, size_t(w + 1) * (wide ? 8 : 4));
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* p = s->data + size_t(y) * s->step;
        uint32_t* row = S + size_t(y + 1) * sStep;
        const uint32_t* above = row - sStep;
        uint32_t a = 0;
        row[0] = 0;
        for (int32_t x = 0; x < w; ++x) {
            a += p[x];
            row[x + 1] = a + above[x + 1];
        }
        if (!q) continue;
        uint8_t* qrow = q->data + size_t(y + 1) * q->step;
        if (wide) SquaredRow<uint64_t>(qrow, q->step, p, w);
        else SquaredRow<uint32_t>(qrow, q->step, p, w);
    }
}

}  // namespace

void izqIntegralImage_8u16u_32s_C1R_SPARSE_FT(const uint8_t* src, int32_t srcPitch, uint16_t* sum,
                                              int32_t sumPitchBytes, uint32_t* sq,
                                              int32_t sqPitchBytes, int32_t w, int32_t h) {
    // Passing no squared image keeps the scratch rows behind sum only; sq itself then needs just h
    // + 1 rows.
    IntegralPortable<0>(src, srcPitch, sum, sumPitchBytes, nullptr, 0, w, h);
    if (sq) SquaredSumsByRows<0>(src, srcPitch, sq, sqPitchBytes, w, h);
}

void izqIntegralImage_8u16u_32s_C1R_FT(const uint8_t* src, int32_t srcPitch, uint16_t* sum,
                                       int32_t sumPitchBytes, uint32_t* sq, int32_t sqPitchBytes,
                                       int32_t w, int32_t h) {
    IntegralPortable<1>(src, srcPitch, sum, sumPitchBytes, nullptr, 0, w, h);
    if (sq) SquaredSumsByRows<1>(src, srcPitch, sq, sqPitchBytes, w, h);
}

void izqIntegralImage_8u16u_32s_C1R_FD(const uint8_t* src, int32_t srcPitch, uint16_t* sum,
                                       int32_t sumPitchBytes, uint32_t* sq, int32_t sqPitchBytes,
                                       int32_t w, int32_t h) {
    IntegralPortable<1>(src, srcPitch, sum, sumPitchBytes, sq, sqPitchBytes, w, h);
}

void fpzq_zqIntegral_smallrect(const ImageHeader* src, ImageHeader* sum, ImageHeader* sq) {
    // A 64-bit squared image is refused here, and the plain sum is then not written either.
    IntegralThroughHeaders(src, sum, sq, false);
}

void fpzq_zqIntegral(const ImageHeader* src, ImageHeader* sum, ImageHeader* sq) {
    IntegralThroughHeaders(src, sum, sq, true);
}

}  // namespace tzfd
