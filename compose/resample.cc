// Crop-and-downscale to planar 4:4:4. Each output sample is the truncating mean of a
// sparse, fixed grid of source samples (at most 16 per sample whatever the factor), so one
// routine per source layout and factor carries its tap pattern as constants.

#include <cstddef>
#include <cstdint>

// The fixed tap loops are vectorised and unrolled only at the higher level (about four
// times faster on a full frame); they are the analysis path's hottest loops.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

#include "compose/compose.h"
#include "platform/platform.h"

namespace tazendo::compose {
namespace {

// Turns a crop of a 4:2:0 or 4:2:2 picture into planar 4:4:4, reduced by a whole factor from 1 to
// 14 or to three quarters of its size. Control enters either through the two checking functions
// near the end, which round the crop, can allocate the planes and look up a routine by layout and
// factor, or through the exported per-factor functions, which test only for null. Layout and
// factor are template arguments, so tap patterns are settled at compile time. The routines keep no
// state between calls, and they take the crop's right and bottom edges as inclusive.
enum class Src { P420, P422, YPUV, YPVU };

// P422 alone has one chroma row for each luma row; in the other layouts two luma rows share one.
// chromaRow, resample1 and sourceUsable branch on this.
constexpr bool is420(Src s) { return s != Src::P422; }
constexpr bool twoPlane(Src s) { return s == Src::YPUV || s == Src::YPVU; }

// Tap offsets inside an N x N block, the same across and down.
struct TapSet {
    // Entries of at beyond count are filler and must not be summed. count * count is the number of
    // luma samples averaged per output.
    int count;
    int at[4];
};
// The index is the factor itself, so entry 0 is a filler. The offsets used stay below the factor,
// which keeps taps inside their block: factor 7 reads offsets 0, 3 and 6, nine samples out of 49.
// An entry can hold at most 4 taps, which is also the size of the row pointer arrays in resampleN,
// and its square must be a count that combine accepts.
constexpr TapSet kTaps[15] = {
    {0, {0, 0, 0, 0}},  {1, {0, 0, 0, 0}},  {2, {0, 1, 0, 0}},  {2, {0, 2, 0, 0}},
    {2, {0, 2, 0, 0}},  {3, {0, 2, 4, 0}},  {3, {0, 2, 4, 0}},  {3, {0, 3, 6, 0}},
    {3, {0, 3, 6, 0}},  {3, {0, 3, 6, 0}},  {3, {0, 4, 8, 0}},  {4, {0, 3, 6, 9}},
    {4, {0, 3, 6, 9}},  {4, {0, 4, 8, 12}}, {4, {0, 4, 8, 12}},
};

// Factors whose 4:2:0 chroma rows advance by N/2 and N - N/2 in turn.
constexpr bool stepped(int n) { return n == 9 || n == 11 || n == 13; }

// Truncating mean of n taps; 9 divides by multiplying (29127 * 9 = 2^18 - 1).
template <int Taps>
inline uint8_t combine(uint32_t sum) {
    // An unlisted count stops the build, since each one needs its own shift or multiplier. The
    // largest sum is 16 * 255 = 4080, so 32-bit accumulators have ample room.
    static_assert(Taps == 1 || Taps == 2 || Taps == 4 || Taps == 9 || Taps == 16, "tap count");
    if constexpr (Taps == 1) return static_cast<uint8_t>(sum);
    if constexpr (Taps == 2) return static_cast<uint8_t>(sum >> 1);
    if constexpr (Taps == 4) return static_cast<uint8_t>(sum >> 2);
    if constexpr (Taps == 9) return static_cast<uint8_t>((sum * 29127u) >> 18);
    return static_cast<uint8_t>(sum >> 4);
}

// The row is widened before the multiplication, so on a 64-bit target a large row times the pitch
// is not cut to 32 bits.
inline const uint8_t* rowOf(const uint8_t* plane, int32_t pitch, int64_t row) {
    return plane + static_cast<ptrdiff_t>(row) * pitch;
}
inline uint8_t* rowOf(uint8_t* plane, int32_t pitch, int64_t row) {
    return plane + static_cast<ptrdiff_t>(row) * pitch;
}

// Byte of chroma column c in a chroma row: planar, or one byte of an interleaved pair.
template <Src S, bool IsU>
constexpr int chromaByteOffset() {
    // chromaOf adds this offset to the plane base once, so the sampling loops only have to step by
    // chromaStride and need not know which component comes first.
    if constexpr (S == Src::YPUV) return IsU ? 0 : 1;
    if constexpr (S == Src::YPVU) return IsU ? 1 : 0;
    return 0;
}
template <Src S>
constexpr int chromaStride() { return twoPlane(S) ? 2 : 1; }

struct Frame {
    int32_t L, T;
    int64_t outW, outH;  // outW even
};

// Width is rounded down to whole output pairs, because two outputs share one chroma group, but
// height only to whole rows: a 100 x 100 crop at n = 3 gives 100 / 6 * 2 = 32 columns and 33 rows.
// ZEH_ScaleCropImage rounds both sides beforehand, so its height is even too.
inline Frame frameOf(const __tag_rect* crop, int n) {
    Frame f;
    f.L = crop->left;
    f.T = crop->top;
    const int64_t w = int64_t{crop->right} + 1 - crop->left;
    const int64_t h = int64_t{crop->bottom} + 1 - crop->top;
    // An inverted or empty crop gives 0 here, and the output loops then do not run.
    f.outW = w > 0 ? (w / (2 * n)) * 2 : 0;
    f.outH = h > 0 ? h / n : 0;
    return f;
}

// Chroma planes of the source: U and V row bases (for two-plane sources both point at the
// interleaved plane, offset to the component).
struct ChromaPlanes {
    const uint8_t* u;
    const uint8_t* v;
    int32_t pitchU, pitchV;
};

template <Src S>
inline ChromaPlanes chromaOf(const __tag_KETH_OFFSCREEN* src) {
    // plane[2] is not read for a two-plane layout and may be null there; sourceUsable follows the
    // same rule.
    if constexpr (twoPlane(S)) {
        return {src->plane[1] + chromaByteOffset<S, true>(), src->plane[1] + chromaByteOffset<S, false>(),
                src->pitch[1], src->pitch[1]};
    } else {
        return {src->plane[1], src->plane[2], src->pitch[1], src->pitch[2]};
    }
}

// Chroma source row of tap `a` for output row j.
template <int N, Src S>
inline int64_t chromaRow(const Frame& f, int64_t j, int a) {
    if constexpr (!is420(S)) {
        return int64_t{f.T} + N * j + a;
    } else if constexpr (N == 2) {
        (void)a;
        // Both luma rows of the block share this chroma row, so the tap number plays no part. An
        // odd top is rounded down: T = 5, j = 3 reads row 2 + 3 = 5.
        return (f.T >> 1) + j;
    } else if constexpr (stepped(N)) {
        // Two output rows advance N chroma rows together, in unequal parts. With N = 9 and T = 0,
        // output row 1 starts 4 rows down, so tap 3 reads (3 >> 1) + 4 = 5, whereas the formula in
        // the last branch would give (9 + 3) >> 1 = 6.
        return ((int64_t{f.T} + a) >> 1) + N * (j >> 1) + ((j & 1) ? N / 2 : 0);
    } else {
        // Halving comes last, so the odd parts of the terms add up before rounding: T = 1, N = 3,
        // j = 1, a = 2 reads row 6 >> 1 = 3.
        return (int64_t{f.T} + N * j + a) >> 1;
    }
}

// Chroma column offsets of the two outputs of a pair, relative to N x (pair index).
struct ChromaCols {
    int count;
    int first[4], second[4];
};
// A pair of outputs spans 2 * n luma columns, thus n chroma columns, and its second output starts
// n luma columns in, hence the n added before halving. For n = 3 with taps 0 and 2, the first
// output reads chroma columns 0 and 1 and the second 1 and 2, so column 1 serves both.
constexpr ChromaCols chromaCols(int n) {
    ChromaCols c{};
    // Luma offsets 0 and 1 halve to the same chroma column, so one read replaces two equal ones.
    if (n == 2) {
        c.count = 1;
        c.first[0] = 0;
        c.second[0] = 1;
        return c;
    }
    c.count = kTaps[n].count;
    for (int k = 0; k < c.count; ++k) {
        c.first[k] = kTaps[n].at[k] / 2;
        c.second[k] = (n + kTaps[n].at[k]) / 2;
    }
    return c;
}

// Factors 2 to 14. Luma and chroma run as separate loops over a row so that the fixed tap
// pattern unrolls and vectorises.
template <int N, Src S>
void resampleN(const __tag_KETH_OFFSCREEN* src, __tag_KETH_OFFSCREEN* dst, const __tag_rect* crop) {
    constexpr TapSet A = kTaps[N];
    constexpr int kLumaTaps = A.count * A.count;
    constexpr ChromaCols C = chromaCols(N);
    // N = 2 reads one chroma row per output row from 4:2:0, two from 4:2:2.
    constexpr int kRows = N == 2 ? (is420(S) ? 1 : 2) : A.count;
    // From N = 3 up this equals the luma tap count. At N = 2 it is 1 for 4:2:0 and 2 for 4:2:2,
    // the one case that uses the two-tap mean.
    constexpr int kChromaTaps = C.count * kRows;
    constexpr int kStride = chromaStride<S>();

    const Frame f = frameOf(crop, N);
    const ChromaPlanes cp = chromaOf<S>(src);
    // The left edge is halved before the stride is applied. L = 5 on an interleaved source gives
    // column 2, byte 4; halving after the multiplication would give byte 5, the other component.
    const int64_t chromaStart = int64_t{f.L >> 1} * kStride;
    const int64_t pairs = f.outW / 2;

    for (int64_t j = 0; j < f.outH; ++j) {
        const uint8_t* y[4] = {};
        for (int b = 0; b < A.count; ++b)
            y[b] = rowOf(src->plane[0], src->pitch[0], int64_t{f.T} + N * j + A.at[b]) + f.L;
        const uint8_t* u[4] = {};
        const uint8_t* v[4] = {};
        for (int r = 0; r < kRows; ++r) {
            const int a = N == 2 ? r : A.at[r];
            const int64_t row = chromaRow<N, S>(f, j, a);
            u[r] = rowOf(cp.u, cp.pitchU, row) + chromaStart;
            v[r] = rowOf(cp.v, cp.pitchV, row) + chromaStart;
        }
        // __restrict promises the compiler that the planes written here overlap neither each other
        // nor the source, so scaling in place is not allowed.
        uint8_t* __restrict oy = rowOf(dst->plane[0], dst->pitch[0], j);
        uint8_t* __restrict ou = rowOf(dst->plane[1], dst->pitch[1], j);
        uint8_t* __restrict ov = rowOf(dst->plane[2], dst->pitch[2], j);
        for (int64_t i = 0; i < f.outW; ++i) {
            uint32_t s = 0;
            for (int b = 0; b < A.count; ++b)
                for (int a = 0; a < A.count; ++a) s += y[b][N * i + A.at[a]];
            oy[i] = combine<kLumaTaps>(s);
        }
        for (int64_t p = 0; p < pairs; ++p) {
            // Pairs lie N chroma columns apart: N = 3, p = 2 on an interleaved source starts at
            // byte 3 * 2 * 2 = 12.
            const int64_t c = N * p * kStride;
            uint32_t u0 = 0, u1 = 0, v0 = 0, v1 = 0;
            for (int r = 0; r < kRows; ++r)
                for (int k = 0; k < C.count; ++k) {
                    u0 += u[r][c + C.first[k] * kStride];
                    u1 += u[r][c + C.second[k] * kStride];
                    v0 += v[r][c + C.first[k] * kStride];
                    v1 += v[r][c + C.second[k] * kStride];
                }
            ou[2 * p] = combine<kChromaTaps>(u0);
            ou[2 * p + 1] = combine<kChromaTaps>(u1);
            ov[2 * p] = combine<kChromaTaps>(v0);
            ov[2 * p + 1] = combine<kChromaTaps>(v1);
        }
    }
}

// Factor 1: luma copied; chroma doubled across, U and V averaging opposite outputs of each
// pair. The column before chroma column 0 repeats column 0.
template <Src S>
void resample1(const __tag_KETH_OFFSCREEN* src, __tag_KETH_OFFSCREEN* dst, const __tag_rect* crop) {
    constexpr int kStride = chromaStride<S>();
    const Frame f = frameOf(crop, 1);
    const ChromaPlanes cp = chromaOf<S>(src);
    const int64_t c0 = f.L >> 1;
    for (int64_t j = 0; j < f.outH; ++j) {
        MMemCpy(rowOf(dst->plane[0], dst->pitch[0], j),
                rowOf(src->plane[0], src->pitch[0], int64_t{f.T} + j) + f.L,
                static_cast<uint32_t>(f.outW));
        // Top and output row are halved separately, so an odd top does not change which output
        // rows share chroma: T = 3 reads row 1 for both j = 0 and j = 1.
        const int64_t row = is420(S) ? (f.T >> 1) + (j >> 1) : int64_t{f.T} + j;
        const uint8_t* u = rowOf(cp.u, cp.pitchU, row);
        const uint8_t* v = rowOf(cp.v, cp.pitchV, row);
        uint8_t* ou = rowOf(dst->plane[1], dst->pitch[1], j);
        uint8_t* ov = rowOf(dst->plane[2], dst->pitch[2], j);
        for (int64_t i = 0; i < f.outW; i += 2) {
            const int64_t c = c0 + (i >> 1);
            // The limit is the plane's first column, not the crop's. A crop starting at luma
            // column 10 blends chroma column 4 into its first pair, so chroma just left of the
            // crop affects the output.
            const int64_t prev = c > 0 ? c - 1 : 0;
            const uint32_t uc = u[c * kStride], up = u[prev * kStride];
            const uint32_t vc = v[c * kStride], vp = v[prev * kStride];
            // With chroma 10 in the previous column and 20 in this one, in both planes, the pair
            // becomes 20, 15 in U and 15, 20 in V.
            ou[i] = static_cast<uint8_t>(uc);
            ou[i + 1] = static_cast<uint8_t>((up + uc) >> 1);
            ov[i] = static_cast<uint8_t>((vp + vc) >> 1);
            ov[i + 1] = static_cast<uint8_t>(vc);
        }
    }
}

// Gives all layouts and factors one signature, as the dispatch table needs. A null argument
// returns silently. The caller must ensure that the crop lies inside the source and that the
// destination planes can hold the output.
template <int N, Src S>
void member(const __tag_KETH_OFFSCREEN* src, __tag_KETH_OFFSCREEN* dst, const __tag_rect* crop) {
    if (!src || !dst || !crop) return;
    if constexpr (N == 1) resample1<S>(src, dst, crop);
    else resampleN<N, S>(src, dst, crop);
}

// Three of every four rows and columns, copied.
void resample43(const __tag_KETH_OFFSCREEN* src, __tag_KETH_OFFSCREEN* dst, const __tag_rect* crop) {
    if (!src || !dst || !crop) return;
    const int32_t L = crop->left, T = crop->top;
    const int64_t w = int64_t{crop->right} + 1 - L, h = int64_t{crop->bottom} + 1 - T;
    // Less than one whole 4 x 4 group gives no output, and leftover rows and columns are dropped:
    // 10 columns make two groups, so six outputs.
    if (w < 4 || h < 4) return;
    const int64_t groupsX = w / 4, groupsY = h / 4;
    static constexpr int kPick[3] = {0, 2, 3};
    // These are the picked luma columns 0, 2 and 3 halved, so the last two outputs of a group
    // repeat one chroma sample.
    static constexpr int kChromaPick[3] = {0, 1, 1};
    const int64_t c0 = L >> 1;
    for (int64_t g = 0; g < groupsY; ++g) {
        for (int r = 0; r < 3; ++r) {
            // With T = 0, group 1 reads luma rows 4, 6 and 7 with chroma rows 2, 3 and 3, and
            // writes output rows 3, 4 and 5.
            const int64_t row = int64_t{T} + 4 * g + kPick[r];
            const int64_t out = 3 * g + r;
            const uint8_t* y = rowOf(src->plane[0], src->pitch[0], row) + L;
            const uint8_t* u = rowOf(src->plane[1], src->pitch[1], row >> 1) + c0;
            const uint8_t* v = rowOf(src->plane[2], src->pitch[2], row >> 1) + c0;
            uint8_t* oy = rowOf(dst->plane[0], dst->pitch[0], out);
            uint8_t* ou = rowOf(dst->plane[1], dst->pitch[1], out);
            uint8_t* ov = rowOf(dst->plane[2], dst->pitch[2], out);
            for (int64_t k = 0; k < groupsX; ++k) {
                for (int q = 0; q < 3; ++q) {
                    oy[3 * k + q] = y[4 * k + kPick[q]];
                    ou[3 * k + q] = u[2 * k + kChromaPick[q]];
                    ov[3 * k + q] = v[2 * k + kChromaPick[q]];
                }
            }
        }
    }
}

using Member = void (*)(const __tag_KETH_OFFSCREEN*, __tag_KETH_OFFSCREEN*, const __tag_rect*);

// Slot 0 is null so that the factor can index directly. The last index, 8, matches the limit
// tested in ZEH_ScaleCropImage; raising it means extending this table and giving lastChromaRow the
// stepped case of chromaRow.
template <Src S>
constexpr Member kMembers[9] = {nullptr,        member<1, S>, member<2, S>, member<3, S>, member<4, S>,
                                member<5, S>, member<6, S>, member<7, S>, member<8, S>};

// *s stays unset for an unknown format, so the result has to be tested before it is used.
bool layoutOf(uint32_t format, Src* s) {
    switch (format) {
        case 0x601: *s = Src::P420; return true;
        case 0x603: *s = Src::P422; return true;
        case 0x801: *s = Src::YPUV; return true;
        case 0x802: *s = Src::YPVU; return true;
        default: return false;
    }
}

// n is not tested here; it must already lie between 1 and 8.
Member memberOf(Src s, int n) {
    switch (s) {
        case Src::P420: return kMembers<Src::P420>[n];
        case Src::P422: return kMembers<Src::P422>[n];
        case Src::YPUV: return kMembers<Src::YPUV>[n];
        default: return kMembers<Src::YPVU>[n];
    }
}

// Last 4:2:0 chroma row that factor n reads for outH output rows from top T.
int64_t lastChromaRow(int n, int32_t T, int64_t outH) {
    // These formulas must stay in step with chromaRow and resample1, or sourceUsable would check a
    // different row from the one that is read. The last tap of the last output row reaches
    // furthest.
    const int64_t j = outH - 1;
    if (n == 1) return (T >> 1) + (j >> 1);
    if (n == 2) return (T >> 1) + j;
    return (int64_t{T} + n * j + kTaps[n].at[kTaps[n].count - 1]) >> 1;
}

bool sourceUsable(const __tag_KETH_OFFSCREEN* src, Src s, int n, int32_t T, int64_t outH) {
    if (!src->plane[0] || !src->plane[1] || (!twoPlane(s) && !src->plane[2])) return false;
    if (src->pitch[0] < src->width) return false;
    // An odd width is rounded down: 5 luma columns need 4 interleaved bytes or 2 planar ones per
    // chroma row.
    const int64_t chromaBytes = twoPlane(s) ? 2 * int64_t{src->width / 2} : src->width / 2;
    if (src->pitch[1] < chromaBytes || (!twoPlane(s) && src->pitch[2] < chromaBytes)) return false;
    // A 4:2:0 source has height / 2 chroma rows; an odd top edge at the bottom of an odd
    // height would reach one row past them.
    if (is420(s) && lastChromaRow(n, T, outH) >= src->height / 2) return false;
    return true;
}

}  // namespace
}  // namespace tazendo::compose

using namespace tazendo::compose;

extern "C" {

uint32_t ZEH_ScaleCropImage(MMemMgr mgr, const __tag_KETH_OFFSCREEN* src,
                            __tag_KETH_OFFSCREEN* dst, const __tag_rect* crop, int32_t factor,
                            uint32_t allocate) {
    if (!src || !dst || factor < 1) return 2;
    Src layout;
    // The format is tested first, so layout is set whenever the code goes on. A factor above 8
    // returns 3 for unsupported, while one below 1 has already returned 2.
    if (!layoutOf(src->format, &layout) || factor > 8) return 3;
    if (src->width < 1 || src->height < 1) return 2;
    const __tag_rect c = crop ? *crop : __tag_rect{0, 0, src->width - 1, src->height - 1};
    // An edge exactly one before its start is accepted as an empty crop, which ends in success
    // with nothing drawn; anything more inverted is refused.
    if (c.left < 0 || c.top < 0 || c.right > src->width - 1 || c.bottom > src->height - 1 ||
        int64_t{c.right} < int64_t{c.left} - 1 || int64_t{c.bottom} < int64_t{c.top} - 1)
        return 2;
    // Both sides are cut to multiples of 2 * factor, which makes the output even both ways: 101 x
    // 50 at factor 3 has step 6, becomes 96 x 48 and yields 32 x 16.
    const int64_t step = 2 * int64_t{factor};
    const int64_t W = ((int64_t{c.right} + 1 - c.left) / step) * step;
    const int64_t H = ((int64_t{c.bottom} + 1 - c.top) / step) * step;
    const int64_t outW = W / factor, outH = H / factor;
    const bool empty = outW == 0 || outH == 0;
    if (!empty && !sourceUsable(src, layout, factor, c.top, outH)) return 2;
    const __tag_rect rounded{c.left, c.top, static_cast<int32_t>(c.left + W - 1),
                             static_cast<int32_t>(c.top + H - 1)};

    if (allocate) {
        // Working on a copy leaves *dst unchanged if an allocation fails, and fields not set below
        // carry over. On success the caller owns the new planes; pointers previously in *dst are
        // replaced without being freed.
        __tag_KETH_OFFSCREEN made = *dst;
        made.format = KETH_FORMAT_I444;
        made.width = static_cast<int32_t>(outW);
        made.height = static_cast<int32_t>(outH);
        const uint64_t bytes = static_cast<uint64_t>(outW) * static_cast<uint64_t>(outH);
        for (int k = 0; k < 3; ++k) {
            made.pitch[k] = static_cast<int32_t>(outW);
            made.plane[k] = nullptr;
        }
        if (!empty) {
            if (bytes > UINT32_MAX) return 4;
            for (int k = 0; k < 3; ++k) {
                made.plane[k] = static_cast<uint8_t*>(MMemAlloc(mgr, static_cast<uint32_t>(bytes)));
                if (!made.plane[k]) {
                    // Gives back the planes made before the one that failed.
                    for (int m = 0; m < k; ++m) MMemFree(mgr, made.plane[m]);
                    return 4;
                }
            }
        }
        *dst = made;
    } else if (!empty) {
        if (dst->format != KETH_FORMAT_I444 || dst->width < outW || dst->height < outH) return 2;
        for (int k = 0; k < 3; ++k)
            if (!dst->plane[k] || dst->pitch[k] < outW) return 2;
    }
    // Tested only now, so that with allocate set an empty crop still stores its size, format and
    // null planes in *dst.
    if (empty) return 0;
    memberOf(layout, factor)(src, dst, &rounded);
    return 0;
}

// Scales into a rectangle of an existing picture through a temporary view whose planes start at
// that rectangle. The right and bottom edges of dstRect are exclusive, as the view's size is taken
// without adding 1.
uint32_t QTZD_ScaleCropImage(MMemMgr mgr, const __tag_KETH_OFFSCREEN* src,
                             __tag_KETH_OFFSCREEN* dst, const __tag_rect* srcRect,
                             __tag_rect* dstRect, int32_t factor, uint32_t allocate) {
    // The planes would be made for a temporary view and lost: refused.
    if (!src || !dst || !srcRect || !dstRect || allocate) return 2;
    // The caller's rectangle is rounded before the remaining checks and stays so even if the call
    // then fails. Only left and top move: 5 to 10 becomes 4 to 10, six columns instead of five.
    dstRect->left -= dstRect->left & 1;
    dstRect->top -= dstRect->top & 1;
    const __tag_rect d = *dstRect;
    if (srcRect->left >= srcRect->right || srcRect->top >= srcRect->bottom) return 0;
    if (d.left < 0 || d.top < 0 || d.right > dst->width || d.bottom > dst->height ||
        d.right < d.left || d.bottom < d.top)
        return 2;
    __tag_KETH_OFFSCREEN view = *dst;
    view.width = d.right - d.left;
    view.height = d.bottom - d.top;
    for (int k = 0; k < 3; ++k) {
        if (!dst->plane[k]) return 2;
        // One offset suits all three planes because 4:4:4 planes are equal in size;
        // ZEH_ScaleCropImage refuses any other format before writing through the view.
        view.plane[k] = dst->plane[k] + static_cast<ptrdiff_t>(d.top) * dst->pitch[k] + d.left;
    }
    return ZEH_ScaleCropImage(mgr, src, &view, srcRect, factor, 0);
}

void ResampleImage_4_3_YCBCR420_P(const __tag_KETH_OFFSCREEN* src, __tag_KETH_OFFSCREEN* dst,
                                  const __tag_rect* crop) {
    resample43(src, dst, crop);
}

// The factor and source layout are fixed by the name, so src->format is not consulted.
#define TAZENDO_MEMBER(n, layout, s)                                                           \
    void ResampleImage##n##_##layout(const __tag_KETH_OFFSCREEN* src, __tag_KETH_OFFSCREEN* dst, \
                                     const __tag_rect* crop) {                                   \
        member<n, Src::s>(src, dst, crop);                                                       \
    }
// Factors above 8 are reachable only through these functions: 9 to 14 for P420, 9 and 10 for YPVU.
TAZENDO_MEMBER(1, YCBCR420_P, P420)
TAZENDO_MEMBER(2, YCBCR420_P, P420)
TAZENDO_MEMBER(3, YCBCR420_P, P420)
TAZENDO_MEMBER(4, YCBCR420_P, P420)
TAZENDO_MEMBER(5, YCBCR420_P, P420)
TAZENDO_MEMBER(6, YCBCR420_P, P420)
TAZENDO_MEMBER(7, YCBCR420_P, P420)
TAZENDO_MEMBER(8, YCBCR420_P, P420)
TAZENDO_MEMBER(9, YCBCR420_P, P420)
TAZENDO_MEMBER(10, YCBCR420_P, P420)
TAZENDO_MEMBER(11, YCBCR420_P, P420)
TAZENDO_MEMBER(12, YCBCR420_P, P420)
TAZENDO_MEMBER(13, YCBCR420_P, P420)
TAZENDO_MEMBER(14, YCBCR420_P, P420)
TAZENDO_MEMBER(1, YCBCR420_YPUV, YPUV)
TAZENDO_MEMBER(2, YCBCR420_YPUV, YPUV)
TAZENDO_MEMBER(3, YCBCR420_YPUV, YPUV)
TAZENDO_MEMBER(4, YCBCR420_YPUV, YPUV)
TAZENDO_MEMBER(5, YCBCR420_YPUV, YPUV)
TAZENDO_MEMBER(6, YCBCR420_YPUV, YPUV)
TAZENDO_MEMBER(7, YCBCR420_YPUV, YPUV)
TAZENDO_MEMBER(8, YCBCR420_YPUV, YPUV)
TAZENDO_MEMBER(1, YCBCR420_YPVU, YPVU)
TAZENDO_MEMBER(2, YCBCR420_YPVU, YPVU)
TAZENDO_MEMBER(3, YCBCR420_YPVU, YPVU)
TAZENDO_MEMBER(4, YCBCR420_YPVU, YPVU)
TAZENDO_MEMBER(5, YCBCR420_YPVU, YPVU)
TAZENDO_MEMBER(6, YCBCR420_YPVU, YPVU)
TAZENDO_MEMBER(7, YCBCR420_YPVU, YPVU)
TAZENDO_MEMBER(8, YCBCR420_YPVU, YPVU)
TAZENDO_MEMBER(9, YCBCR420_YPVU, YPVU)
TAZENDO_MEMBER(10, YCBCR420_YPVU, YPVU)
TAZENDO_MEMBER(1, YCBCR422_P, P422)
TAZENDO_MEMBER(2, YCBCR422_P, P422)
TAZENDO_MEMBER(3, YCBCR422_P, P422)
TAZENDO_MEMBER(4, YCBCR422_P, P422)
TAZENDO_MEMBER(5, YCBCR422_P, P422)
TAZENDO_MEMBER(6, YCBCR422_P, P422)
TAZENDO_MEMBER(7, YCBCR422_P, P422)
TAZENDO_MEMBER(8, YCBCR422_P, P422)
#undef TAZENDO_MEMBER

}  // extern "C"
