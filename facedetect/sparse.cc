// Sparse granule cascade: loader, initialisers, variance passes and window runners (the
// 32-bit path the detector runs and the packed path over two plane sets of its own).
#include <cstring>

#include "facedetect/cascade.h"
#include "facedetect/integral.h"

namespace tzfd {

namespace {

constexpr int32_t kMaxStages = 64;

inline int32_t PointX(uint32_t p) { return static_cast<int32_t>(p & 31); }
inline int32_t PointY(uint32_t p) { return static_cast<int32_t>((p >> 5) & 31); }
inline int32_t PointL(uint32_t p) { return static_cast<int32_t>((p >> 10) & 63); }

inline uint32_t Point(const uint32_t* stream, int32_t i) {
    const uint32_t w = stream[i >> 1];
    return (i & 1) ? (w >> 16) : (w & 0xFFFF);
}

int32_t RoundHalfUp(double v) { return static_cast<int32_t>(v + 0.5); }

void FillAreas(int32_t* areas, int32_t scaleCount, int32_t w, int32_t h) {
    double f = 1.0;
    for (int32_t k = 0; k < scaleCount; ++k) {
        areas[scaleCount - 1 - k] = RoundHalfUp((w - 2) * f) * RoundHalfUp((h - 2) * f);
        f *= 1.2;
    }
}

void FreeParts(zqSparseCascade* c, MMemMgr mgr) {
    if (!c) return;
    MMemFree(mgr, c->offsetBlock);
    MMemFree(mgr, c->packedBlock);
    MMemFree(mgr, c->areas);
    MMemFree(mgr, c->stages);
    MMemFree(mgr, c);
}

}  // namespace

zqSparseCascade* fpzq_LoadLUTHidSparseCascade(MMemMgr mgr, const zqSparseCascade* base,
                                              const uint32_t* table, int32_t scaleCount) {
    if (!table || scaleCount < 1 || scaleCount > 16) return nullptr;
    const int32_t stageCount = static_cast<int32_t>(table[1]);
    const int32_t ww = static_cast<int32_t>(table[2]), wh = static_cast<int32_t>(table[3]);
    // A table without stages would accept every window.
    if (stageCount < 1 || stageCount > kMaxStages || ww != 20 || wh != 20) return nullptr;
    if (base && base->tableStageCount != stageCount) return nullptr;
    zqSparseCascade* c = static_cast<zqSparseCascade*>(MMemAlloc(mgr, sizeof(zqSparseCascade)));
    if (!c) return nullptr;
    std::memset(c, 0, sizeof(*c));
    c->mgr = mgr;
    c->stageCount = c->tableStageCount = stageCount;
    c->scaleCount = scaleCount;
    c->windowWidth = ww;
    c->windowHeight = wh;
    c->areas = static_cast<int32_t*>(MMemAlloc(mgr, uint32_t(2 * scaleCount) * 4));
    c->stages = static_cast<zqSparseStage*>(
        MMemAlloc(mgr, uint32_t(stageCount) * sizeof(zqSparseStage)));
    if (!c->areas || !c->stages) {
        FreeParts(c, mgr);
        return nullptr;
    }
    FillAreas(c->areas, scaleCount, ww, wh);
    std::memset(c->stages, 0, uint32_t(stageCount) * sizeof(zqSparseStage));
    const uint32_t* w = table + 4;
    int32_t points = 0;
    for (int32_t i = 0; i < stageCount; ++i) {
        zqSparseStage& s = c->stages[i];
        s.featureCount = static_cast<int32_t>(w[0]);
        s.threshold = static_cast<int32_t>(w[1]);
        s.c2 = static_cast<int32_t>(w[2]);
        s.c4 = static_cast<int32_t>(w[3]);
        s.c6 = static_cast<int32_t>(w[4]);
        s.c8 = static_cast<int32_t>(w[5]);
        if (s.c2 < 0 || s.c4 < 0 || s.c6 < 0 || s.c8 < 0 || s.c2 > 4096 || s.c4 > 4096 ||
            s.c6 > 4096 || s.c8 > 4096 || s.featureCount != s.c2 + s.c4 + s.c6 + s.c8 ||
            s.featureCount < 1) {
            FreeParts(c, mgr);
            return nullptr;
        }
        s.points = w + 6;
        const int32_t n = 2 * s.c2 + 4 * s.c4 + 6 * s.c6 + 8 * s.c8;
        for (int32_t k = 0; k < n; ++k) {
            const uint32_t p = Point(s.points, k);
            const int32_t side = 1 << (PointL(p) & 3);
            if (PointL(p) > 3 || PointX(p) + side > ww || PointY(p) + side > wh) {
                FreeParts(c, mgr);
                return nullptr;
            }
        }
        points += n;
        w += 6 + n / 2;
        if (base) {
            s.params = base->stages[i].params;
            s.luts = base->stages[i].luts;
        } else {
            s.params = reinterpret_cast<const int32_t*>(w);
            s.luts = reinterpret_cast<const int16_t*>(w + 2 * s.featureCount);
            w += 2 * s.featureCount + (kLutBins / 2) * s.featureCount;
        }
    }
    c->pointCount = points;
    // The packed lists are made only when the packed path is initialised.
    c->offsetBlock = static_cast<uint32_t*>(MMemAlloc(mgr, uint32_t(points) * 16));
    if (!c->offsetBlock) {
        FreeParts(c, mgr);
        return nullptr;
    }
    int32_t before = 0;
    for (int32_t i = 0; i < stageCount; ++i) {
        zqSparseStage& s = c->stages[i];
        for (int32_t f = 0; f < 4; ++f) s.offsets[f] = c->offsetBlock + f * points + before;
        before += 2 * s.c2 + 4 * s.c4 + 6 * s.c6 + 8 * s.c8;
    }
    return c;
}

void fpzq_ReleaseSparseCascade(zqSparseCascade** cascade, uintptr_t, MMemMgr mgr,
                               uint32_t blockSize, const void* blockBase) {
    if (!cascade || !*cascade) return;
    zqSparseCascade* c = *cascade;
    const uint8_t* lo = static_cast<const uint8_t*>(blockBase);
    auto inside = [&](const void* p) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        return lo && b >= lo && b <= lo + blockSize;
    };
    if (!inside(c->offsetBlock)) MMemFree(mgr, c->offsetBlock);
    if (!inside(c->packedBlock)) MMemFree(mgr, c->packedBlock);
    if (!inside(c->areas)) MMemFree(mgr, c->areas);
    if (!inside(c->stages)) MMemFree(mgr, c->stages);
    if (!inside(c)) MMemFree(mgr, c);
    *cascade = nullptr;
}

void zqInitialSparseCascade_32shift(zqSparseCascade* c, const ImageHeader* sum,
                                    const ImageHeader* sqSum, const ImageHeader* sum16,
                                    ImageHeader* const planes[4], uintptr_t) {
    MatHeader m;
    if (const MatHeader* p = fpzq_zqGetMat(sum, &m, nullptr)) c->sum = *p;
    if (const MatHeader* p = fpzq_zqGetMat(sqSum, &m, nullptr)) c->sqSum = *p;
    if (const MatHeader* p = fpzq_zqGetMat(sum16, &m, nullptr)) c->sum16 = *p;
    for (int32_t i = 0; i < 4; ++i) c->planes[i] = planes[i];
    const uint32_t R = static_cast<uint32_t>(planes[0]->step);
    const uint32_t A = R * static_cast<uint32_t>(planes[0]->height);
    const int32_t W = c->windowWidth;
    for (int32_t i = 0; i < c->stageCount; ++i) {
        zqSparseStage& s = c->stages[i];
        const int32_t n = 2 * s.c2 + 4 * s.c4 + 6 * s.c6 + 8 * s.c8;
        for (int32_t k = 0; k < n; ++k) {
            const uint32_t p = Point(s.points, k);
            const uint32_t x = uint32_t(PointX(p)), y = uint32_t(PointY(p)), L = uint32_t(PointL(p));
            const uint32_t far = uint32_t(W - (1 << L));
            s.offsets[0][k] = L * A + y * R + x;
            s.offsets[1][k] = L * A + (far - x) * R + y;
            s.offsets[2][k] = L * A + x * R + (far - y);
            s.offsets[3][k] = L * A + (far - y) * R + (far - x);
        }
    }
}

void zqSetImagesForSparseClassifierCascade(zqSparseCascade* c, double scale) {
    if (scale <= 0) return;
    const int32_t o = RoundHalfUp(scale);
    const int32_t w = RoundHalfUp((c->windowWidth - 2) * scale);
    const int32_t h = RoundHalfUp((c->windowHeight - 2) * scale);
    const int32_t cols[4] = {o, o + w, o, o + w}, rows[4] = {o, o, o + h, o + h};
    c->varFirst = o;
    c->varLastCol = o + w;
    c->varLastRow = o + h;
    const bool wide = MatElemType(c->sqSum) == 6;
    for (int32_t k = 0; k < 4; ++k) {
        c->sqCorner[k] = reinterpret_cast<const uint32_t*>(
            c->sqSum.data + size_t(rows[k]) * c->sqSum.step + size_t(cols[k]) * (wide ? 8 : 4));
        c->sumCorner16[k] = reinterpret_cast<const uint16_t*>(
            c->sum.data + size_t(rows[k]) * c->sum.step + size_t(cols[k]) * 2);
        c->shortCorner[k] = reinterpret_cast<const uint16_t*>(
            c->sum16.data + size_t(rows[k]) * c->sum16.step + size_t(cols[k]) * 2);
    }
}

namespace {

// 2^28 / sqrt(D) with D = N sq - sum^2: the table root below 2^31, the exact one above; 0
// for a flat window.
int32_t InverseDeviation(int64_t N, int64_t sum, uint64_t sq) {
    const int64_t D = N * int64_t(sq) - sum * sum;
    if (D <= 0) return 0;
    const uint32_t root = D < (int64_t(1) << 31) ? uint32_t(zqISqrtTable(int32_t(D)))
                                                  : zqISqrt64(uint64_t(D));
    return root ? int32_t((uint32_t(1) << 28) / root) : 0;
}

// The variance rectangle's pixel sum from the 16-bit sums at index p, rows e16 elements
// apart: two halves of 10 and 8 rows, each below 2^16, so the wrapped sums still give the
// exact window sum.
int64_t WindowSum16(const zqSparseCascade* c, const uint16_t* const corner[4], size_t p,
                    size_t e16) {
    const uint16_t *TL = corner[0], *TR = corner[1], *BL = corner[2], *BR = corner[3];
    const size_t m = p + size_t(c->windowHeight / 2) * e16;
    const uint32_t top = uint16_t(TL[p] - TR[p] - TL[m] + TR[m]);
    const uint32_t bottom = uint16_t(TL[m] - TR[m] - BL[p] + BR[p]);
    return int64_t(top) + bottom;
}

// The squared sum at index q of the squared image's elements (32 bits that wrap, or 64).
uint64_t WindowSquares(const zqSparseCascade* c, size_t q) {
    if (MatElemType(c->sqSum) == 6) {
        const uint64_t* const* k = reinterpret_cast<const uint64_t* const*>(c->sqCorner);
        return k[3][q] + k[0][q] - k[1][q] - k[2][q];
    }
    const uint32_t* const* k = c->sqCorner;
    return uint32_t(k[3][q] + k[0][q] - k[1][q] - k[2][q]);
}

// Whether the variance rectangle of the window at (x, y) lies inside an image of the
// given rows and columns.
bool RectangleInside(const zqSparseCascade* c, int64_t x, int64_t y, int64_t rows, int64_t cols) {
    return x >= 0 && y >= 0 && x + c->varLastCol < cols && y + c->varLastRow < rows;
}

}  // namespace

void fpzq_ComputeSparseInvVar_32shift(const zqSparseCascade* c, int32_t areaIndex,
                                      zqSparseWindow* windows, int32_t count) {
    const int64_t N = c->areas[areaIndex];
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t p = windows[i].position;
        windows[i].invDev =
            InverseDeviation(N, WindowSum16(c, c->shortCorner, p, kSumRow), WindowSquares(c, p));
    }
}

void fpzq_ComputeSparseInvVar(const zqSparseCascade* c, int32_t areaIndex,
                              zqSparseWindow* windows, int32_t count) {
    if (!c || !windows || count < 1) return;
    const bool usable = areaIndex >= 0 && areaIndex < c->scaleCount && c->shortCorner[0] &&
                        c->sqCorner[0] && c->sum16.cols >= 256;
    const int64_t N = usable ? c->areas[areaIndex] : 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t p = windows[i].position;
        const int64_t x = p & 255, y = p >> 8;
        if (!usable || !RectangleInside(c, x, y, c->sum16.rows, 256) ||
            !RectangleInside(c, x, y, c->sqSum.rows, c->sqSum.cols)) {
            windows[i].invDev = 0;
            continue;
        }
        const uint64_t sq = WindowSquares(c, size_t(y) * size_t(c->sqSum.cols) + size_t(x));
        windows[i].invDev = int32_t(InverseDeviation(N, WindowSum16(c, c->shortCorner, p, 256), sq));
    }
}

namespace {

// Offset readers: one 32-bit offset per point, or two 16-bit offsets per word.
struct WideOffsets {
    const uint32_t* o;
    uint32_t operator[](int32_t k) const { return o[k]; }
};
struct PackedOffsets {
    const uint32_t* o;
    uint32_t operator[](int32_t k) const { return (o[k >> 1] >> ((k & 1) * 16)) & 0xFFFFu; }
};

// The lookup values of n features of 2 * Half points each, from point k on.
template <int Half, class Offsets>
inline uint32_t SumGroup(const uint8_t* base, uint32_t d, int32_t n, const Offsets& o, int32_t* k,
                         const int32_t** prm, const int16_t** lut) {
    const int32_t* p = *prm;
    const int16_t* l = *lut;
    int32_t at = *k;
    uint32_t sum = 0;
    for (int32_t f = 0; f < n; ++f) {
        int32_t v = 0;
        for (int j = 0; j < Half; ++j) v += base[o[at + j]] - base[o[at + Half + j]];
        sum += static_cast<uint32_t>(l[LutBin(p[0], p[1], d, v)]);
        at += 2 * Half;
        p += 2;
        l += kLutBins;
    }
    *k = at;
    *prm = p;
    *lut = l;
    return sum;
}

// One stage's sum of lookup values; one loop of fixed shape per point count.
template <class Offsets>
uint32_t StageSum(const zqSparseStage& s, const Offsets& o, uint32_t d, const uint8_t* base) {
    const int32_t* prm = s.params;
    const int16_t* lut = s.luts;
    int32_t k = 0;
    uint32_t sum = 0;
    sum += SumGroup<1>(base, d, s.c2, o, &k, &prm, &lut);
    sum += SumGroup<2>(base, d, s.c4, o, &k, &prm, &lut);
    sum += SumGroup<3>(base, d, s.c6, o, &k, &prm, &lut);
    sum += SumGroup<4>(base, d, s.c8, o, &k, &prm, &lut);
    return sum;
}

inline int32_t FamilyIndex(int32_t family) { return (family >= 1 && family <= 4) ? family - 1 : 0; }

// Runs the stages from firstStage; the confidence is the sum of the margins (each shifted
// by 10) divided by 'divisor'. Answers 1, or minus the failing stage.
template <class ListOf>
int32_t RunStages(const zqSparseCascade* c, const uint8_t* base, uint32_t d, int32_t firstStage,
                  int32_t divisor, ListOf list, int32_t* confidence) {
    int32_t acc = 0, result = 1;
    for (int32_t i = firstStage < 0 ? 0 : firstStage; i < c->stageCount; ++i) {
        const zqSparseStage& s = c->stages[i];
        const uint32_t sum = StageSum(s, list(s), d, base);
        const int32_t margin = static_cast<int32_t>(sum - static_cast<uint32_t>(s.threshold));
        if (margin <= 0) {
            result = -i;
            break;
        }
        acc += margin >> 10;
    }
    *confidence = divisor > 0 ? acc / divisor : 0;
    return result;
}

// Plane size of a set of four equal planes laid one plane size apart, whose largest offset
// fits in 16 bits; 0 when the set does not qualify.
uint32_t PackedPlaneSize(const zqSparseCascade* c, ImageHeader* const set[4]) {
    if (!set) return 0;
    for (int32_t L = 0; L < 4; ++L)
        if (!set[L] || !set[L]->data) return 0;
    const ImageHeader& p0 = *set[0];
    if (p0.width < c->windowWidth || p0.height < c->windowHeight || p0.step < p0.width) return 0;
    const uint64_t A = uint64_t(uint32_t(p0.step)) * uint32_t(p0.height);
    const uint64_t far = uint64_t(c->windowWidth - 1);
    if (3 * A + far * uint32_t(p0.step) + far > 0xFFFFu) return 0;
    for (int32_t L = 1; L < 4; ++L) {
        const ImageHeader& p = *set[L];
        if (p.width != p0.width || p.height != p0.height || p.step != p0.step ||
            p.data != p0.data + L * A)
            return 0;
    }
    return static_cast<uint32_t>(A);
}

uint32_t PackedWords(const zqSparseStage& s) {
    return uint32_t(2 * s.c2 + 4 * s.c4 + 6 * s.c6 + 8 * s.c8 + 1) / 2;
}

// The four families' packed lists of every stage over one plane set (1 or 2).
void FillPacked(zqSparseCascade* c, uint32_t A, uint32_t R, int32_t set) {
    const int32_t W = c->windowWidth;
    for (int32_t i = 0; i < c->tableStageCount; ++i) {
        zqSparseStage& s = c->stages[i];
        const int32_t n = 2 * s.c2 + 4 * s.c4 + 6 * s.c6 + 8 * s.c8;
        uint32_t* out[4];
        for (int32_t f = 0; f < 4; ++f) {
            out[f] = set == 1 ? s.packedSet1[f] : s.packedOffsets[f];
            std::memset(out[f], 0, PackedWords(s) * 4);
        }
        for (int32_t k = 0; k < n; ++k) {
            const uint32_t p = Point(s.points, k);
            const uint32_t x = uint32_t(PointX(p)), y = uint32_t(PointY(p)), L = uint32_t(PointL(p));
            const uint32_t far = uint32_t(W - (1 << L));
            const uint32_t v[4] = {L * A + y * R + x, L * A + (far - x) * R + y,
                                   L * A + x * R + (far - y), L * A + (far - y) * R + (far - x)};
            for (int32_t f = 0; f < 4; ++f) out[f][k >> 1] |= v[f] << ((k & 1) * 16);
        }
    }
}

// Window base in plane 0 of a packed set, or null when the window does not fit there.
const uint8_t* PackedBase(const zqSparseCascade* c, ImageHeader* const set[4], int64_t x,
                          int64_t y) {
    if (!c->packedReady || x < 0 || y < 0) return nullptr;
    const ImageHeader& p0 = *set[0];
    if (x + c->windowWidth > p0.width || y + c->windowHeight > p0.height) return nullptr;
    return p0.data + size_t(y) * size_t(p0.step) + size_t(x);
}

int32_t RunPackedSet2(const zqSparseCascade* c, int32_t x, int32_t y, int32_t family,
                      int32_t* confidence) {
    if (!confidence) return 0;
    *confidence = 0;
    if (!c) return 0;
    const uint8_t* base = PackedBase(c, c->planes2, x, y);
    // The sum image is read as 16-bit elements, rows of its column count apart; every
    // element read must lie inside it and inside the squared image.
    const int32_t sumType = MatElemType(c->sum), sqType = MatElemType(c->sqSum);
    const bool imagesFit = c->sum.data && c->sqSum.data && c->sumCorner16[0] && c->sqCorner[0] &&
                           (sumType == 2 || sumType == 3) && (sqType == 3 || sqType == 6) &&
                           int64_t(c->sum.step) >= 2 * int64_t(c->sum.cols) &&
                           int64_t(c->sqSum.step) >= (sqType == 6 ? 8 : 4) * int64_t(c->sqSum.cols);
    if (!base || !imagesFit || !RectangleInside(c, x, y, c->sum.rows, c->sum.cols) ||
        !RectangleInside(c, x, y, c->sqSum.rows, c->sqSum.cols))
        return 0;
    const size_t e16 = size_t(c->sum.cols);
    const int64_t sum = WindowSum16(c, c->sumCorner16, size_t(y) * e16 + size_t(x), e16);
    const uint64_t sq = WindowSquares(c, size_t(y) * size_t(c->sqSum.cols) + size_t(x));
    const int32_t d = InverseDeviation(c->areas[c->scaleCount - 1], sum, sq);
    if (d == 0) return 0;
    const int32_t fam = FamilyIndex(family);
    return RunStages(c, base, uint32_t(d), 0, c->stageCount,
                     [fam](const zqSparseStage& s) { return PackedOffsets{s.packedOffsets[fam]}; },
                     confidence);
}

}  // namespace

int32_t runSparseClassifier_32shift(const zqSparseCascade* c, const zqSparseWindow* window,
                                    int32_t family, int32_t* confidence, int32_t firstStage) {
    const uint32_t p = window->position;
    const uint8_t* base = c->planes[0]->data + size_t(p >> kSumRowShift) * c->planes[0]->step +
                          (p & kSumRowMask);
    const int32_t fam = FamilyIndex(family);
    return RunStages(c, base, static_cast<uint32_t>(window->invDev), firstStage,
                     c->stageCount - firstStage,
                     [fam](const zqSparseStage& s) { return WideOffsets{s.offsets[fam]}; },
                     confidence);
}

int32_t fpzq_InitialSparseCascade(zqSparseCascade* c, const ImageHeader* sum,
                                  const ImageHeader* sqSum, const ImageHeader* sum16,
                                  ImageHeader* const set1[4], ImageHeader* const set2[4]) {
    if (!c) return 2;
    // Every check comes first, so that a refused set leaves the cascade as it was.
    const uint32_t A1 = PackedPlaneSize(c, set1), A2 = PackedPlaneSize(c, set2);
    if (!A1 || !A2) return 2;
    uint32_t total = 0;
    for (int32_t i = 0; i < c->tableStageCount; ++i) total += PackedWords(c->stages[i]);
    if (!c->packedBlock) {
        c->packedBlock = static_cast<uint32_t*>(MMemAlloc(c->mgr, 8 * total * 4));
        if (!c->packedBlock) return 4;
    }
    // The lists of one set and family lie back to back by stage: set 1 in the first half
    // of the block, set 2 in the second, one family per quarter of each half.
    uint32_t before = 0;
    for (int32_t i = 0; i < c->tableStageCount; ++i) {
        zqSparseStage& s = c->stages[i];
        for (int32_t f = 0; f < 4; ++f) {
            s.packedSet1[f] = c->packedBlock + f * total + before;
            s.packedOffsets[f] = c->packedBlock + (4 + f) * total + before;
        }
        before += PackedWords(s);
    }
    FillPacked(c, A1, uint32_t(set1[0]->step), 1);
    FillPacked(c, A2, uint32_t(set2[0]->step), 2);
    MatHeader m{};
    if (const MatHeader* p = sum ? fpzq_zqGetMat(sum, &m, nullptr) : nullptr) c->sum = *p;
    if (const MatHeader* p = sqSum ? fpzq_zqGetMat(sqSum, &m, nullptr) : nullptr) c->sqSum = *p;
    if (const MatHeader* p = sum16 ? fpzq_zqGetMat(sum16, &m, nullptr) : nullptr) c->sum16 = *p;
    for (int32_t L = 0; L < 4; ++L) {
        c->planes1[L] = set1[L];
        c->planes2[L] = set2[L];
    }
    c->packedReady = 1;
    return 0;
}

int32_t fpzq_runSparseStage(const zqSparseStage* s, const uint32_t* packed, int32_t invDev,
                            const uint8_t* base) {
    if (!s || !packed || !base) return 0;
    return static_cast<int32_t>(StageSum(*s, PackedOffsets{packed}, uint32_t(invDev), base));
}

int32_t fpzq_runSparseClassifier(const zqSparseCascade* c, const zqSparseWindow* window,
                                 int32_t family, int32_t* confidence, int32_t firstStage) {
    if (!confidence) return 0;
    *confidence = 0;
    if (!c || !window) return 0;
    const uint32_t p = window->position;
    const uint8_t* base = PackedBase(c, c->planes1, p & 255, p >> 8);
    if (!base) return 0;
    const int32_t fam = FamilyIndex(family);
    return RunStages(c, base, uint32_t(window->invDev), firstStage, c->stageCount,
                     [fam](const zqSparseStage& s) { return PackedOffsets{s.packedSet1[fam]}; },
                     confidence);
}

// Both forms take the exact 64-bit root from D = 2^31 on: a table root of D cut to 32 bits
// would be no root of D at all.
int32_t fpzq_zqRunLUTSparseClassifierCascade(const zqSparseCascade* c, int32_t x, int32_t y,
                                             int32_t family, int32_t* confidence) {
    return RunPackedSet2(c, x, y, family, confidence);
}

int32_t fpzq_zqRunLUTSparseClassifierCascade_32shift(const zqSparseCascade* c, int32_t x,
                                                     int32_t y, int32_t family,
                                                     int32_t* confidence) {
    return RunPackedSet2(c, x, y, family, confidence);
}

}  // namespace tzfd
