// Sparse granule cascade: loader, initialiser, variance pass and window runner.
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
    // The second block of the format (packed lists) is never filled here, so one block
    // of four 32-bit lists is all that is kept.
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

void fpzq_ComputeSparseInvVar_32shift(const zqSparseCascade* c, int32_t areaIndex,
                                      zqSparseWindow* windows, int32_t count) {
    const uint16_t *TL = c->shortCorner[0], *TR = c->shortCorner[1], *BL = c->shortCorner[2],
                   *BR = c->shortCorner[3];
    const uint32_t *TL2 = c->sqCorner[0], *TR2 = c->sqCorner[1], *BL2 = c->sqCorner[2],
                   *BR2 = c->sqCorner[3];
    const int64_t N = c->areas[areaIndex];
    const uint32_t half = uint32_t(c->windowHeight / 2) * kSumRow;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t p = windows[i].position, m = p + half;
        // Two halves of 10 and 8 rows: each stays below 2^16, so the wrapped 16-bit sums
        // still give the exact window sum.
        const uint32_t top = uint16_t(TL[p] - TR[p] - TL[m] + TR[m]);
        const uint32_t bottom = uint16_t(TL[m] - TR[m] - BL[p] + BR[p]);
        const int64_t sum = int64_t(top) + bottom;
        const uint32_t sq = BR2[p] + TL2[p] - TR2[p] - BL2[p];
        const int64_t D = N * int64_t(sq) - sum * sum;
        int32_t inv = 0;
        if (D > 0) {
            const uint32_t root = D < (int64_t(1) << 31) ? uint32_t(zqISqrtTable(int32_t(D)))
                                                          : zqISqrt64(uint64_t(D));
            inv = root ? int32_t((uint32_t(1) << 28) / root) : 0;
        }
        windows[i].invDev = inv;
    }
}

namespace {

// The lookup values of n features of 2 * Half points each.
template <int Half>
inline uint32_t SumGroup(const uint8_t* base, uint32_t d, int32_t n, const uint32_t** off,
                         const int32_t** prm, const int16_t** lut) {
    const uint32_t* o = *off;
    const int32_t* p = *prm;
    const int16_t* l = *lut;
    uint32_t sum = 0;
    for (int32_t f = 0; f < n; ++f) {
        int32_t v = 0;
        for (int k = 0; k < Half; ++k) v += base[o[k]] - base[o[Half + k]];
        sum += static_cast<uint32_t>(l[LutBin(p[0], p[1], d, v)]);
        o += 2 * Half;
        p += 2;
        l += kLutBins;
    }
    *off = o;
    *prm = p;
    *lut = l;
    return sum;
}

}  // namespace

int32_t runSparseClassifier_32shift(const zqSparseCascade* c, const zqSparseWindow* window,
                                    int32_t family, int32_t* confidence, int32_t firstStage) {
    const uint32_t p = window->position;
    const uint8_t* base = c->planes[0]->data + size_t(p >> kSumRowShift) * c->planes[0]->step +
                          (p & kSumRowMask);
    const uint32_t d = static_cast<uint32_t>(window->invDev);
    const int32_t fam = (family >= 1 && family <= 4) ? family - 1 : 0;
    int32_t acc = 0, result = 1;
    for (int32_t i = firstStage; i < c->stageCount; ++i) {
        const zqSparseStage& s = c->stages[i];
        const uint32_t* off = s.offsets[fam];
        const int32_t* prm = s.params;
        const int16_t* lut = s.luts;
        uint32_t sum = 0;
        // One loop of fixed shape per point count.
        sum += SumGroup<1>(base, d, s.c2, &off, &prm, &lut);
        sum += SumGroup<2>(base, d, s.c4, &off, &prm, &lut);
        sum += SumGroup<3>(base, d, s.c6, &off, &prm, &lut);
        sum += SumGroup<4>(base, d, s.c8, &off, &prm, &lut);
        const int32_t margin = static_cast<int32_t>(sum - static_cast<uint32_t>(s.threshold));
        if (margin <= 0) {
            result = -i;
            break;
        }
        acc += margin >> 10;
    }
    const int32_t stages = c->stageCount - firstStage;
    *confidence = stages > 0 ? acc / stages : 0;
    return result;
}

}  // namespace tzfd
