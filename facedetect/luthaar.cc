// Lookup-table Haar cascade: loader, offset precompute, variance corners and runner.
#include <cstring>

#include "facedetect/cascade.h"
#include "facedetect/integral.h"

namespace tzfd {

namespace {

constexpr int32_t kMaxStages = 64;
// These limits keep the block sizes within 32 bits. 64 * 4096 features at 6 offset words each, for
// 4 families and 16 scales, take 402653184 bytes.
constexpr int32_t kMaxFeatures = 4096;

struct Rect {
    int32_t x, y, w, h;
};
// The lowest byte is x, then y, w and h. 0x0A140500 gives x 0, y 5, w 20 and h 10.
inline Rect Unpack(uint32_t word) {
    return {int32_t(word & 255), int32_t((word >> 8) & 255), int32_t((word >> 16) & 255),
            int32_t(word >> 24)};
}

// The cast truncates towards zero, so this rounds properly only for values that are not negative,
// which is what the callers pass. 18 * 1.2 = 21.6 becomes 22.
int32_t RoundHalfUp(double v) { return static_cast<int32_t>(v + 0.5); }

// Also undoes a load that stopped half way, which relies on the cascade and its stage array being
// zeroed as soon as they are allocated. The stage blocks go before the array that points to them,
// and the cascade itself goes last. The lookup tables are not freed, since they belong to the word
// table given to the loader.
void FreeParts(zqLutHaarCascade* c, MMemMgr mgr) {
    if (!c) return;
    if (c->stages)
        for (int32_t i = 0; i < c->stageCount; ++i) MMemFree(mgr, c->stages[i].ownBlock);
    MMemFree(mgr, c->rectBlock);
    MMemFree(mgr, c->paramBlock);
    MMemFree(mgr, c->packedBlock);
    MMemFree(mgr, c->offsetBlock);
    MMemFree(mgr, c->areas);
    MMemFree(mgr, c->stages);
    MMemFree(mgr, c);
}

bool RectInside(const Rect& r, int32_t W, int32_t H) {
    // Unpacked coordinates are bytes and cannot be negative, so only the far edges need a test.
    return r.w > 0 && r.h > 0 && r.x + r.w <= W && r.y + r.h <= H;
}

// The geometry a kind needs: A whole, B its part, D the third rectangle of kind 4.
bool KindShapeValid(int32_t kind, const Rect& A, const Rect& B) {
    // The divisibility tests make sure that the parts the runner weighs against each other can be
    // equal. In kind 2 a whole 9 wide needs a part 3 wide. Kind 6 pairs a rectangle with its
    // transposed twin, and kinds 7 to 10 only need a shared side.
    switch (kind) {
        case 0: return A.w % 2 == 0 && B.w * 2 == A.w;
        case 1: return A.h % 2 == 0 && B.h * 2 == A.h;
        case 2: return A.w % 3 == 0 && B.w * 3 == A.w;
        case 3: return A.h % 3 == 0 && B.h * 3 == A.h;
        case 4: return A.w % 2 == 0 && A.h % 2 == 0;
        case 5: return A.w == B.w && A.h == B.h;
        case 6: return A.w == B.h && A.h == B.w && A.w != A.h;
        case 7: case 9: return B.h == A.h;
        case 8: case 10: return B.w == A.w;
        default: return false;
    }
}

}  // namespace

// Builds a cascade in two passes over the words: the first validates and counts, the second fills
// blocks of exactly the counted size. Returns null on malformed input or a failed allocation, with
// nothing left allocated. The lookup tables are used where they lie, so table must outlive the
// result. With base, the second set of tables comes from base's stages, so the words behind those
// must stay alive as well. Both cascades need the same stage count and the same feature count per
// stage.
zqLutHaarCascade* fpzq_LoadLUTHidCascade(MMemMgr mgr, const zqLutHaarCascade* base,
                                         const uint32_t* table, int32_t scaleCount) {
    if (!table || scaleCount < 1 || scaleCount > 16) return nullptr;
    const int32_t stageCount = static_cast<int32_t>(table[1]);
    const int32_t W = static_cast<int32_t>(table[2]), H = static_cast<int32_t>(table[3]);
    // A table without stages would accept every window.
    if (stageCount < 1 || stageCount > kMaxStages || W != 20 || H != 20) return nullptr;
    if (base && base->stageCount != stageCount) return nullptr;

    // First pass: check the stage headers and records, count features and offset words.
    int32_t totalF = 0, totalP = 0, totalRectWords = 0;
    const uint32_t* w = table + 4;
    for (int32_t i = 0; i < stageCount; ++i) {
        // A stage starts with its feature count, the count of each kind, and the threshold in word
        // 12. Records follow from word 13, grouped by kind, and then the lookup tables.
        const int32_t F = static_cast<int32_t>(w[0]);
        int32_t sum = 0;
        for (int32_t k = 0; k < kHaarKinds; ++k) {
            const int32_t ck = static_cast<int32_t>(w[1 + k]);
            // Each count is bounded before it is added, so the sum cannot overflow.
            if (ck < 0 || ck > kMaxFeatures) return nullptr;
            sum += ck;
        }
        if (F != sum || F < 1 || F > kMaxFeatures) return nullptr;
        if (base && (base->stages[i].featureCount != F)) return nullptr;
        const uint32_t* rec = w + 13;
        int32_t P = 0, lut1 = 0;
        for (int32_t k = 0; k < kHaarKinds; ++k) {
            const int32_t ck = static_cast<int32_t>(w[1 + k]);
            for (int32_t f = 0; f < ck; ++f) {
                const Rect A = Unpack(rec[0]), B = Unpack(rec[1]);
                if (!RectInside(A, W, H) || !RectInside(B, W, H) || !KindShapeValid(k, A, B))
                    return nullptr;
                if (k == 4 && !RectInside(Unpack(rec[2]), W, H)) return nullptr;
                if (static_cast<int32_t>(rec[k == 4 ? 4 : 3]) <= 0) return nullptr;  // gain
                rec += HaarRecordWords(k);
                totalRectWords += k == 4 ? 3 : 2;
                P += HaarOffsetWords(k);
            }
            if (k == 0 || k == 4) lut1 += ck;
        }
        // With base, only the tables for kinds 0 and 4 are present in the words; otherwise there
        // is one for each feature.
        const int32_t luts = base ? lut1 : F;
        // Entries are 16 bits, two to a word, hence half of kLutBins words for each table. The
        // second pass must advance by the same amount or it reads the next stage from the wrong
        // place.
        w = rec + luts * (kLutBins / 2);
        totalF += F;
        // Counts the offset words of one family at one scale; the block holds 4 * scaleCount such
        // runs.
        totalP += P;
    }

    zqLutHaarCascade* c = static_cast<zqLutHaarCascade*>(MMemAlloc(mgr, sizeof(zqLutHaarCascade)));
    if (!c) return nullptr;
    std::memset(c, 0, sizeof(*c));
    c->stageCount = stageCount;
    c->scaleCount = scaleCount;
    c->windowWidth = W;
    c->windowHeight = H;
    c->totalFeatures = totalF;
    c->totalOffsetWords = totalP;
    c->areas = static_cast<int32_t*>(MMemAlloc(mgr, uint32_t(scaleCount) * 4));
    c->stages = static_cast<zqLutHaarStage*>(
        MMemAlloc(mgr, uint32_t(stageCount) * sizeof(zqLutHaarStage)));
    // Zeroed at once so that FreeParts finds null block pointers in stages not yet filled.
    if (c->stages) std::memset(c->stages, 0, uint32_t(stageCount) * sizeof(zqLutHaarStage));
    c->rectBlock = static_cast<uint32_t*>(MMemAlloc(mgr, uint32_t(totalRectWords) * 4));
    c->paramBlock = static_cast<int32_t*>(MMemAlloc(mgr, uint32_t(totalF) * 8));
    c->offsetBlock = static_cast<int32_t*>(
        MMemAlloc(mgr, uint32_t(4 * scaleCount) * uint32_t(totalP) * 4));
    if (!c->areas || !c->stages || !c->rectBlock || !c->paramBlock || !c->offsetBlock) {
        FreeParts(c, mgr);
        return nullptr;
    }
    double f = 1.0;
    for (int32_t k = 0; k < scaleCount; ++k) {
        const int32_t m = RoundHalfUp((W - 2) * f);
        // Stored from the largest scale down, the order in which fpzq_zqInitialCascade lays out
        // its offsets. With three scales the sides are 18, 22 and 26, so the array holds 676, 484,
        // 324.
        c->areas[scaleCount - 1 - k] = m * m;
        f *= 1.2;
    }

    w = table + 4;
    int32_t doneP = 0, doneF = 0, doneRect = 0;
    for (int32_t i = 0; i < stageCount; ++i) {
        zqLutHaarStage& s = c->stages[i];
        s.featureCount = static_cast<int32_t>(w[0]);
        for (int32_t k = 0; k < kHaarKinds; ++k) s.counts[k] = static_cast<int32_t>(w[1 + k]);
        s.threshold = static_cast<int32_t>(w[12]);
        // One block per stage holds the four lists of per-scale pointers one after another.
        const uint32_t bytes = uint32_t(4 * scaleCount) * sizeof(int32_t*) + 4 * sizeof(uint32_t*);
        s.ownBlock = MMemAlloc(mgr, bytes);
        if (!s.ownBlock) {
            FreeParts(c, mgr);
            return nullptr;
        }
        int32_t** lists = static_cast<int32_t**>(s.ownBlock);
        for (int32_t fam = 0; fam < 4; ++fam) {
            s.offsets[fam] = lists + fam * scaleCount;
            // Offsets of all stages for one family and scale lie together, in stage order. With 3
            // scales, totalP 100 and doneP 40, family index 2 at scale 1 starts at (2 * 3 + 1) *
            // 100 + 40 = 740. Only the pointers are set here; the values come from
            // fpzq_zqInitialCascade.
            for (int32_t j = 0; j < scaleCount; ++j)
                s.offsets[fam][j] = c->offsetBlock + size_t(fam * scaleCount + j) * totalP + doneP;
            // The short path is not built, so its packed slots stay empty.
            s.packed[fam] = nullptr;
        }
        s.rects = c->rectBlock + doneRect;
        s.params = c->paramBlock + 2 * doneF;
        const uint32_t* rec = w + 13;
        int32_t P = 0, rw = 0, lut1 = 0;
        for (int32_t k = 0, fi = 0; k < kHaarKinds; ++k) {
            for (int32_t n = 0; n < s.counts[k]; ++n, ++fi) {
                const int32_t nr = k == 4 ? 3 : 2;
                for (int32_t r = 0; r < nr; ++r) c->rectBlock[doneRect + rw + r] = rec[r];
                rw += nr;
                // Each feature gets a pair of parameters, which StageSum hands to LutBin in this
                // order. The subtraction is unsigned so that it may wrap.
                s.params[2 * fi] = static_cast<int32_t>(8192u - rec[nr]);
                s.params[2 * fi + 1] = static_cast<int32_t>(rec[nr + 1]);
                rec += HaarRecordWords(k);
                P += HaarOffsetWords(k);
            }
            if (k == 0 || k == 4) lut1 += s.counts[k];
        }
        s.offsetWords = P;
        s.rectWords = rw;
        // After the last record rec stands at the tables: first those of kinds 0 and 4, then those
        // of the other kinds.
        s.lut1 = reinterpret_cast<const int16_t*>(rec);
        if (base) {
            s.lut2 = base->stages[i].lut2;
            w = rec + lut1 * (kLutBins / 2);
        } else {
            s.lut2 = s.lut1 + lut1 * kLutBins;
            w = rec + s.featureCount * (kLutBins / 2);
        }
        doneP += P;
        doneF += s.featureCount;
        doneRect += rw;
    }
    return c;
}

void fpzq_ReleaseLUTHidCascade(zqLutHaarCascade** cascade, uintptr_t, MMemMgr mgr, uint32_t,
                               const void*) {
    // A null pointer or an already released cascade is ignored, and the caller's pointer is
    // cleared to make a second call harmless.
    if (!cascade || !*cascade) return;
    FreeParts(*cascade, mgr);
    *cascade = nullptr;
}

namespace {

// Maps model-window geometry (a point and the unit steps along the model's x and y) into
// element offsets of the sum image for one rotation family of an N x N window.
struct FamilyMap {
    // N is the scaled window side and st the number of elements in a sum row.
    int32_t N, st, family;
    // With N = 24 and st = 1000, the point (5, 3) becomes 3005, 19003, 5021 and 21019 for families
    // 1 to 4.
    int32_t Point(int32_t X, int32_t Y) const {
        switch (family) {
            case 1: return X + st * Y;
            case 2: return Y + st * (N - X);
            case 3: return (N - Y) + st * X;
            default: return (N - X) + st * (N - Y);
        }
    }
    // The change in Point when X grows by one: in family 2 a step right in the model is a step up
    // in the image, so -st. Uy does the same for Y. These must stay in line with Point, or anchors
    // and extents would describe different rectangles.
    int32_t Ux() const { return family == 1 ? 1 : family == 2 ? -st : family == 3 ? st : -1; }
    int32_t Uy() const { return family == 1 ? st : family == 2 ? 1 : family == 3 ? -1 : -st; }
};

}  // namespace

// Turns the stored rectangles into sum-image offsets for each scale, family and stage. Run it
// after loading and before zqSetImagesForHaarClassifierCascade, which reads the headers copied
// here. Run it again when the row width of the sums changes, as the offsets have that width built
// in.
void fpzq_zqInitialCascade(zqLutHaarCascade* c, const ImageHeader* sum, const ImageHeader* sqSum,
                           const ImageHeader* sum16) {
    MatHeader m;
    if (const MatHeader* p = fpzq_zqGetMat(sum, &m, nullptr)) c->sum = *p;
    if (const MatHeader* p = fpzq_zqGetMat(sqSum, &m, nullptr)) c->sqSum = *p;
    if (const MatHeader* p = fpzq_zqGetMat(sum16, &m, nullptr)) c->sum16 = *p;
    // The width serves as the row stride in elements, so rows of the sum image must follow each
    // other without padding.
    const int32_t st = sum->width;
    double s = 1.0;
    // Starts at 1.2^(scaleCount - 1) and divides by 1.2 each round, so index 0 is the largest
    // window.
    for (int32_t k = 1; k < c->scaleCount; ++k) s *= 1.2;
    for (int32_t j = 0; j < c->scaleCount; ++j, s *= 1.0 / 1.2) {
        const int32_t S = static_cast<int32_t>(s * 1024);
        const int32_t N = RoundHalfUp(20 * s);
        // Scales a model coordinate in fixed point with 10 fraction bits, rounding to nearest. At
        // 1.2, S is 1228 and r(9) is 11564 >> 10 = 11.
        auto r = [S](int32_t v) { return (v * S + 512) >> 10; };
        for (int32_t fam = 1; fam <= 4; ++fam) {
            const FamilyMap map{N, st, fam};
            const int32_t ux = map.Ux(), uy = map.Uy();
            for (int32_t i = 0; i < c->stageCount; ++i) {
                const zqLutHaarStage& stg = c->stages[i];
                // Offsets are written in the order in which StageSum consumes them: kinds, then
                // features within a kind.
                int32_t* o = stg.offsets[fam - 1][j];
                const uint32_t* rect = stg.rects;
                for (int32_t k = 0; k < kHaarKinds; ++k) {
                    for (int32_t n = 0; n < stg.counts[k]; ++n) {
                        const Rect A = Unpack(rect[0]), B = Unpack(rect[1]);
                        const Rect D = k == 4 ? Unpack(rect[2]) : Rect{0, 0, 0, 0};
                        rect += k == 4 ? 3 : 2;
                        int32_t ax = 0, ay = 0, ex = 0, ey = 0, bx = 0, by = 0, e4 = 0, e5 = 0;
                        switch (k) {
                            case 0: {
                                // Both halves get one rounded width and are laid out from the
                                // scaled middle line, so they stay equal. A width that scales to 7
                                // gives halves of 4, and the pair covers 8.
                                const int32_t hw = (r(A.w) + 1) >> 1;
                                ax = r(A.x + B.w) - hw, ay = r(A.y), ex = hw, ey = r(A.h);
                                break;
                            }
                            case 1: {
                                // The same as kind 0 turned upright, with the middle line between
                                // upper and lower half held fixed.
                                const int32_t hh = (r(A.h) + 1) >> 1;
                                ax = r(A.x), ay = r(A.y + B.h) - hh, ex = r(A.w), ey = hh;
                                break;
                            }
                            case 2: {
                                // 1365 / 4096 is just under a third, so t is a rounded third of
                                // the scaled width: 14 gives 21158 >> 12 = 5. The anchor lies one
                                // third left of B, which makes B the middle third.
                                const int32_t t = (1365 * r(A.w) + 2048) >> 12;
                                ax = r(B.x) - t, ay = r(A.y), ex = t, ey = r(A.h);
                                break;
                            }
                            case 3: {
                                const int32_t t = (1365 * r(A.h) + 2048) >> 12;
                                ax = r(A.x), ay = r(B.y) - t, ex = r(B.w), ey = t;
                                break;
                            }
                            case 4: {
                                const int32_t hw = (r(A.w) + 1) >> 1, hh = (r(A.h) + 1) >> 1;
                                // D's corner is the point where the four quarters meet; the anchor
                                // is one quarter up and left of it.
                                ax = r(D.x) - hw, ay = r(D.y) - hh, ex = hw, ey = hh;
                                break;
                            }
                            case 5: {
                                // Both rectangles share these extents, so their areas are equal at
                                // any scale.
                                ex = (r(2 * A.w) + 1) >> 1, ey = (r(2 * A.h) + 1) >> 1;
                                // Rectangles set diagonally are placed from the one corner where
                                // they touch, so that rounding opens no gap or overlap between
                                // them. Otherwise each is scaled by itself.
                                if (A.x != B.x && A.y != B.y && B.y - A.y != (A.h >> 1)) {
                                    if (A.x < B.x) {
                                        bx = r(B.x), by = r(B.y), ax = bx - ex, ay = by - ey;
                                    } else {
                                        // Here A lies to the upper right, so the shared corner is
                                        // B's top right.
                                        const int32_t cx = r(B.x + A.w);
                                        ax = cx, ay = r(B.y) - ey, bx = cx - ex, by = r(B.y);
                                    }
                                } else {
                                    ax = r(A.x), ay = r(A.y), bx = r(B.x), by = r(B.y);
                                }
                                break;
                            }
                            case 6: {
                                // B is A transposed, so its extents are the same two numbers
                                // swapped and the areas stay equal.
                                ex = r(A.w), ey = r(A.h), e4 = r(A.h), e5 = r(A.w);
                                if (A.x < B.x) {
                                    bx = r(B.x), by = r(B.y), ax = bx - ex, ay = by - ey;
                                } else {
                                    const int32_t cx = r(B.x + B.w);
                                    ax = cx, ay = r(B.y) - ey, bx = cx - e4, by = r(B.y);
                                }
                                break;
                            }
                            case 7: {
                                // The whole is later read as 3 * t wide and B as t wide, so the
                                // two stay in proportion after rounding.
                                const int32_t t = (1365 * r(A.w) + 2048) >> 12;
                                ax = r(A.x), ay = r(A.y), ex = t, ey = r(A.h), bx = r(B.x), by = ay;
                                break;
                            }
                            case 8: {
                                const int32_t t = (1365 * r(A.h) + 2048) >> 12;
                                ax = r(A.x), ay = r(A.y), ex = r(B.w), ey = t, bx = ax, by = r(B.y);
                                break;
                            }
                            case 9: {
                                // A quarter of the scaled width, where a fraction rounds up only
                                // from seven eighths: 12 at S = 1228 is about 3.6 and gives 3.
                                const int32_t q = (A.w * S + 512) >> 12;
                                // The span weighed against B is three quarters wide. If B is the
                                // first quarter, the span starts behind it; otherwise it starts at
                                // A's left edge.
                                ax = B.x == A.x ? r(A.x) + q : r(A.x), ay = r(A.y), ex = q,
                                ey = r(A.h), bx = r(B.x), by = ay;
                                break;
                            }
                            default: {
                                // A quarter of the height by the same rounding. Unlike kind 9, the
                                // span starts at A's top and is read four quarters high, B
                                // included.
                                const int32_t q = (A.h * S + 512) >> 12;
                                ax = r(A.x), ay = r(A.y), ex = r(B.w), ey = q, bx = ax, by = r(B.y);
                                break;
                            }
                        }
                        *o++ = map.Point(ax, ay);
                        *o++ = ex * ux;
                        *o++ = ey * uy;
                        // Kinds 0 to 4 take three words, kind 6 takes six and the rest four. These
                        // lengths must match the steps of o in StageSum and the counts from
                        // HaarOffsetWords.
                        if (k >= 5) *o++ = map.Point(bx, by);
                        if (k == 6) {
                            *o++ = e4 * ux;
                            *o++ = e5 * uy;
                        }
                    }
                }
            }
        }
    }
}

// Sets the corner pointers for a window at the origin, which the runner then shifts by its
// position. Call it whenever the scale changes, with the s that belongs to the scaleIndex passed
// to the runner. A scale of zero or less keeps the old pointers.
void zqSetImagesForHaarClassifierCascade(zqLutHaarCascade* c, uint32_t, double s) {
    if (s <= 0) return;
    const int32_t b = RoundHalfUp(s);
    // The variance box leaves out one model pixel on each side. At s = 1.2 it runs from 1 to 23, a
    // side of 22, which matches the stored area of 484.
    const int32_t right = b + RoundHalfUp((c->windowWidth - 2) * s);
    const int32_t bottom = b + RoundHalfUp((c->windowHeight - 2) * s);
    const int32_t cols[4] = {b, right, b, right}, rows[4] = {b, b, bottom, bottom};
    const bool wide = MatElemType(c->sqSum) == 6;
    for (int32_t k = 0; k < 4; ++k) {
        c->sumCorner[k] = reinterpret_cast<const uint32_t*>(c->sum.data + size_t(rows[k]) * c->sum.step +
                                                            size_t(cols[k]) * 4);
        c->sqCorner[k] = reinterpret_cast<const uint32_t*>(
            c->sqSum.data + size_t(rows[k]) * c->sqSum.step + size_t(cols[k]) * (wide ? 8 : 4));
        c->shortCorner[k] = c->sum16.data ? reinterpret_cast<const uint16_t*>(
                                                c->sum16.data + size_t(rows[k]) * c->sum16.step +
                                                size_t(cols[k]) * 2)
                                          : nullptr;
    }
}

namespace {

// Rectangle sum with signed extents: positive for families 1 and 4, negated for 2 and 3,
// whose anchors sit at a corner with one extent negative. Wrapping 32-bit arithmetic.
inline uint32_t R(const uint32_t* S, int32_t q, int32_t a, int32_t b) {
    return S[q] - S[q + a] - S[q + b] + S[q + a + b];
}

// Adds up one lookup value per feature for a single stage. The pointers o, p, l1 and l2 all move
// forward with the features, so a kind handled with the wrong step would shift everything after
// it.
template <int Family>
int32_t StageSum(const zqLutHaarStage* s, const int32_t* o, uint32_t invStd, const int32_t* window) {
    const uint32_t* S = reinterpret_cast<const uint32_t*>(window);
    const int32_t* p = s->params;
    const int16_t* l1 = s->lut1;
    const int16_t* l2 = s->lut2;
    uint32_t total = 0;
    for (int32_t k = 0; k < kHaarKinds; ++k) {
        for (int32_t n = 0; n < s->counts[k]; ++n) {
            const int32_t o0 = o[0], o1 = o[1], o2 = o[2];
            uint32_t v;
            switch (k) {
                // The weights cancel on a flat image in all kinds: half against half, three times
                // a third against the whole, four times a quarter against the whole. The result
                // therefore does not depend on overall brightness.
                case 0: v = R(S, o0, o1, o2) - R(S, o0 + o1, o1, o2); o += 3; break;
                case 1: v = R(S, o0, o1, o2) - R(S, o0 + o2, o1, o2); o += 3; break;
                case 2: v = 3u * R(S, o0 + o1, o1, o2) - R(S, o0, 3 * o1, o2); o += 3; break;
                case 3: v = 3u * R(S, o0 + o2, o1, o2) - R(S, o0, o1, 3 * o2); o += 3; break;
                case 4:
                    v = R(S, o0, o1, o2) + R(S, o0 + o1 + o2, o1, o2) - R(S, o0 + o1, o1, o2) -
                        R(S, o0 + o2, o1, o2);
                    o += 3;
                    break;
                case 5: v = R(S, o[3], o1, o2) - R(S, o0, o1, o2); o += 4; break;
                case 6: v = R(S, o[3], o[4], o[5]) - R(S, o0, o1, o2); o += 6; break;
                case 7: v = 3u * R(S, o[3], o1, o2) - R(S, o0, 3 * o1, o2); o += 4; break;
                case 8: v = 3u * R(S, o[3], o1, o2) - R(S, o0, o1, 3 * o2); o += 4; break;
                case 9: v = 3u * R(S, o[3], o1, o2) - R(S, o0, 3 * o1, o2); o += 4; break;
                default: v = 4u * R(S, o[3], o1, o2) - R(S, o0, o1, 4 * o2); o += 4; break;
            }
            // In these two families one extent is negative, which flips the sign of each R, so the
            // response is flipped back.
            if (Family == 2 || Family == 3) v = 0u - v;
            const int32_t bin = LutBin(p[0], p[1], invStd, static_cast<int32_t>(v));
            p += 2;
            if (k == 0 || k == 4) {
                // The conversion extends the sign of the 16-bit entry, so negative values subtract
                // correctly in the unsigned total.
                total += static_cast<uint32_t>(l1[bin]);
                l1 += kLutBins;
            } else {
                total += static_cast<uint32_t>(l2[bin]);
                l2 += kLutBins;
            }
        }
    }
    return static_cast<int32_t>(total);
}

}  // namespace

int32_t zqComputeStageSum(const zqLutHaarStage* s, const int32_t* o, uint32_t d, const int32_t* w) {
    return StageSum<1>(s, o, d, w);
}
int32_t zqComputeStageSum2(const zqLutHaarStage* s, const int32_t* o, uint32_t d, const int32_t* w) {
    return StageSum<2>(s, o, d, w);
}
int32_t zqComputeStageSum3(const zqLutHaarStage* s, const int32_t* o, uint32_t d, const int32_t* w) {
    return StageSum<3>(s, o, d, w);
}
int32_t zqComputeStageSum4(const zqLutHaarStage* s, const int32_t* o, uint32_t d, const int32_t* w) {
    return StageSum<4>(s, o, d, w);
}

// Returns 1 when all stages pass and writes the confidence. A window that fails at stage t returns
// -t and leaves *confidence alone; failure at stage 0 thus returns 0, as a window without contrast
// does.
int32_t zqRunLUTHaarClassifierCascade(const zqLutHaarCascade* c, int32_t x, int32_t y,
                                      int32_t family, int32_t scaleIndex, int32_t* confidence) {
    // Turns the position into an element index, which again assumes rows without padding.
    const int32_t i = x + c->sum.cols * y;
    const int32_t k = x + c->sqSum.cols * y;
    const uint32_t sum = c->sumCorner[0][i] - c->sumCorner[1][i] - c->sumCorner[2][i] +
                         c->sumCorner[3][i];
    const uint32_t sq = c->sqCorner[0][k] - c->sqCorner[1][k] - c->sqCorner[2][k] +
                        c->sqCorner[3][k];
    const int64_t s32 = static_cast<int32_t>(sum);
    // The pixel count times the sum of squares, less the square of the sum: the variance times the
    // count squared. Pixels 1 and 3 give 2 * 10 - 16 = 4, whose root 2 is the deviation 1 times
    // the count 2. The product needs 64 bits.
    const int64_t D = int64_t(c->areas[scaleIndex]) * int64_t(sq) - s32 * s32;
    if (D <= 0) {
        *confidence = 0;
        return 0;
    }
    // The table root takes signed 32-bit input, so larger values go to the slower exact one.
    const uint32_t root = D >= (int64_t(1) << 31) ? zqISqrt64(uint64_t(D))
                                                  : uint32_t(zqISqrtTable(int32_t(D)));
    // A fixed-point reciprocal, so that LutBin can scale by contrast without dividing. A root of
    // 1000 gives 268435.
    const uint32_t invStd = 0x10000000u / (root ? root : 1);
    typedef int32_t (*Kernel)(const zqLutHaarStage*, const int32_t*, uint32_t, const int32_t*);
    const Kernel kernel = family == 1   ? zqComputeStageSum
                          : family == 2 ? zqComputeStageSum2
                          : family == 3 ? zqComputeStageSum3
                                        : zqComputeStageSum4;
    // Any family outside 1 to 3 uses the fourth offset list, just as it gets the fourth kernel
    // above. The two choices must agree.
    const int32_t fam = (family >= 1 && family <= 3) ? family - 1 : 3;
    const int32_t* window = reinterpret_cast<const int32_t*>(c->sum.data) + i;
    int32_t acc = 0;
    for (int32_t t = 0; t < c->stageCount; ++t) {
        const zqLutHaarStage& s = c->stages[t];
        const int32_t total = kernel(&s, s.offsets[fam][scaleIndex], invStd, window);
        const int32_t m = static_cast<int32_t>(static_cast<uint32_t>(total) -
                                               static_cast<uint32_t>(s.threshold));
        // The total must exceed the threshold; equality already rejects the window and ends the
        // loop early.
        if (m < 1) return -t;
        // Margins are cut to units of 1024 before they are averaged: margins of 5000, 2048 and
        // 1023 add 4, 2 and 0, for a confidence of 2.
        acc += m >> 10;
    }
    *confidence = acc / c->stageCount;
    return 1;
}

}  // namespace tzfd
