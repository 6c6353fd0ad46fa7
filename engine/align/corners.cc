// Corner finder: an integer structure-tensor response computed in horizontal stripes, a
// threshold relative to the strongest response, candidates ordered by a three-way
// quicksort and taken greedily at a minimum distance.
#include <cmath>

#include "engine/align/kit.h"

namespace {

// Finds corner points in an 8-bit single-channel image and returns them strongest first.
// QTZDcmGoodFeaturesToTrack has CornerResponse fill a 32-bit response map, thresholds it against
// the best value, and packs the surviving interior pixels into a candidate list. LazySort then
// orders that list only as far as the greedy selection reads it, so Ready(i) has to run before
// entry i is used. The list and the sorter's range stack share one block.
constexpr int32_t kStripeRows = 10;
constexpr int32_t kFloor = 500;
constexpr int32_t kScale = 36720;

// Response in the high word, pixel index (row x width + column) in the low word: eight
// bytes to move per swap. Only the response is compared.
struct Candidate {
    uint64_t key;
};

// Descending by response.
inline int Compare(const Candidate* a, const Candidate* b) {
    // A negative result means that a has the higher response and goes first.
    const uint32_t ra = uint32_t(a->key >> 32), rb = uint32_t(b->key >> 32);
    return ra > rb ? -1 : (ra < rb ? 1 : 0);
}
inline void Swap(Candidate* a, Candidate* b) {
    const Candidate t = *a;
    *a = *b;
    *b = t;
}
inline void VecSwap(Candidate* a, Candidate* b, int64_t n) {
    for (int64_t i = 0; i < n; ++i) Swap(a + i, b + i);
}
inline Candidate* Median3(Candidate* a, Candidate* b, Candidate* c) {
    return Compare(a, b) < 0 ? (Compare(b, c) < 0 ? b : (Compare(a, c) < 0 ? c : a))
                             : (Compare(b, c) > 0 ? b : (Compare(a, c) < 0 ? a : c));
}
void InsertionSort(Candidate* a, int64_t n) {
    // Equal responses keep their order here but not in Split. The order of ties, and so which of
    // two equal corners wins, depends on the pivot choice and the size limits in Split.
    for (int64_t i = 1; i < n; ++i)
        for (int64_t j = i; j > 0 && Compare(a + j - 1, a + j) > 0; --j) Swap(a + j - 1, a + j);
}

// Bentley-McIlroy three-way partitioning with an explicit stack of pending ranges, run
// lazily: Ready(i) finishes only the ranges at or before i, so the corners taken see the
// order the whole sort would leave while the tail behind the last one taken stays unsorted.
// The stack holds disjoint ranges, the leftmost on top; there are at most n / 2 of them.
class LazySort {
public:
    struct Range {
        Candidate* a;
        int64_t n;
    };
    LazySort(Candidate* base, int64_t count, Range* stack) : base_(base), stack_(stack) {
        if (count > 1) stack_[top_++] = {base, count};
    }
    // Ranges not yet sorted lie in list order with the leftmost on top. Once the top one starts
    // beyond i, entry i has its final value.
    void Ready(int64_t i) {
        while (top_ > 0 && stack_[top_ - 1].a <= base_ + i) Split(stack_[--top_]);
    }

private:
    void Split(Range cur) {
        Candidate* a = cur.a;
        const int64_t n = cur.n;
        if (n <= 7) return InsertionSort(a, n);
        Candidate* pm = a + n / 2;
        Candidate* pl = a;
        Candidate* pn = a + n - 1;
        // Longer ranges take the median of three medians as pivot, which makes a lopsided split
        // less likely; 8 to 40 entries use only the first, middle and last.
        if (n > 40) {
            const int64_t d = n / 8;
            pl = Median3(pl, pl + d, pl + 2 * d);
            pm = Median3(pm - d, pm, pm + d);
            pn = Median3(pn - 2 * d, pn - d, pn);
        }
        pm = Median3(pl, pm, pn);
        Swap(a, pm);
        Candidate *pa = a + 1, *pb = a + 1, *pc = a + n - 1, *pd = a + n - 1;
        bool swapped = false;
        // With the pivot at a, the entries from a up to pa equal it, those from pa up to pb rank
        // before it, those after pc up to pd rank after it, and those after pd equal it again. The
        // loop ends when pb and pc cross.
        for (;;) {
            int r;
            while (pb <= pc && (r = Compare(pb, a)) <= 0) {
                if (r == 0) {
                    swapped = true;
                    Swap(pa++, pb);
                }
                ++pb;
            }
            while (pb <= pc && (r = Compare(pc, a)) >= 0) {
                if (r == 0) {
                    swapped = true;
                    Swap(pc, pd--);
                }
                --pc;
            }
            if (pb > pc) break;
            Swap(pb++, pc--);
            swapped = true;
        }
        // No swap suggests a range that is nearly in order, where insertion sort is quick; the
        // result is right in either case.
        if (!swapped) return InsertionSort(a, n);
        Candidate* end = a + n;
        // The equal entries wait at both ends and are swapped into the middle. Only the shorter of
        // two neighbouring runs has to move, as order inside a run does not matter.
        int64_t r = pa - a < pb - pa ? pa - a : pb - pa;
        VecSwap(a, pb - r, r);
        r = pd - pc < end - pd - 1 ? pd - pc : end - pd - 1;
        VecSwap(pb, end - r, r);
        // The elements equal to the pivot now sit between the two parts, in place for good.
        if (pd - pc > 1) stack_[top_++] = {end - (pd - pc), pd - pc};
        // Pushed last so that the left part is on top, as Ready expects. A part with a single
        // entry is already in place and is not pushed.
        if (pb - pa > 1) stack_[top_++] = {a, pb - pa};
    }

    Candidate* base_;
    Range* stack_;
    int64_t top_ = 0;
};

inline int32_t Response(int32_t sxx, int32_t sxy, int32_t syy) {
    // The divisions truncate. With sxx = 73940, syy = 10500 and sxy = 36000, t / kScale is 2, u is
    // 10000 and the sxy term is 0, so the result is 20000. With sxy = 40000 the term is 40000 and
    // the result is 0.
    const int64_t t = int64_t(sxx) - kFloor, u = int64_t(syy) - kFloor;
    if (t <= kScale || u <= 0) return 0;
    // 64-bit: both products pass 2^31 for gradients near the 8-bit extremes.
    const int64_t r = (t / kScale) * u - int64_t(sxy / kScale) * sxy;
    return r <= 0 ? 0 : (r > INT32_MAX ? INT32_MAX : int32_t(r));
}

struct ResponseImage {
    MMemMgr mgr;
    QTZDcmImage* map = nullptr;
    ~ResponseImage() { QTZDcmReleaseImage(mgr, &map); }
};

}  // namespace

namespace tz_kit {

// Fills map with one response per pixel and sets best to the largest, border pixels included. The
// image needs at least two rows: with one, the first stripe would be empty and done would not
// advance. mapStride counts int32 values, not bytes.
int32_t CornerResponse(MMemMgr mgr, const QTZDcmMat& m, int32_t* map, int64_t mapStride, int32_t* best) {
    const int32_t w = m.cols, h = m.rows;
    const int64_t srcStep = RowBytes(m);
    *best = 0;
    struct Filters {
        MMemMgr mgr;
        QTZDicmFilterState* fx = nullptr;
        QTZDicmFilterState* fy = nullptr;
        QTZDicmFilterState* box = nullptr;
        // Runs on each return below, so a failed init needs no cleanup of its own.
        ~Filters() {
            QTZDicmFilterFree(mgr, &box);
            QTZDicmFilterFree(mgr, &fy);
            QTZDicmFilterFree(mgr, &fx);
        }
    } work{mgr};
    OwnedBlock stripeBlock(mgr);
    // 16 bytes a pixel: two 16-bit gradients and three 32-bit products, for up to ten rows.
    uint8_t* stripe = static_cast<uint8_t*>(stripeBlock.Take(int64_t(w) * 16 * kStripeRows));
    if (stripe == nullptr) return QTZDCM_ERR_MEMORY;
    int32_t rc = QTZDicmSobelInitAlloc(mgr, w, QTZDICM_16S, 3, 1, 0, &work.fx);
    if (rc == 0) rc = QTZDicmSobelInitAlloc(mgr, w, QTZDICM_16S, 3, 0, 1, &work.fy);
    if (rc == 0) rc = QTZDicmBlurInitAlloc(mgr, w, QTZDICM_32S, 3, 3, &work.box);
    if (rc != 0) return rc;

    int16_t* ix = reinterpret_cast<int16_t*>(stripe);
    int16_t* iy = ix + int64_t(w) * kStripeRows;
    int32_t* prod = reinterpret_cast<int32_t*>(iy + int64_t(w) * kStripeRows);
    const int32_t dStep = 2 * w, pStep = 12 * w;
    int32_t mapRow = 0;

    int32_t done = 0;
    while (done < h) {
        const int32_t left = h - done;
        int32_t rows, stage;
        if (done == 0) {
            // The first and middle stripes leave at least one row over, so a last stage always
            // follows. 25 rows are read as 10, 9 and 6; 18 rows as 10, 7 and 1.
            rows = left - 1 < kStripeRows ? left - 1 : kStripeRows;
            stage = QTZDICM_STRIPE_FIRST;
        } else if (left < 8) {
            rows = left;
            stage = QTZDICM_STRIPE_LAST;
        } else {
            rows = left <= 9 ? left - 1 : 9;
            stage = QTZDICM_STRIPE_MIDDLE;
        }
        const uint8_t* src = m.data + done * srcStep;
        QTZDcmSize sx{w, rows}, sy{w, rows};
        QTZDicmSobel_8u16s_C1R(src, int32_t(srcStep), ix, dStep, &sx, work.fx, stage);
        QTZDicmSobel_8u16s_C1R(src, int32_t(srcStep), iy, dStep, &sy, work.fy, stage);
        // The row count is read back from sx, which the filter received by pointer, and not from
        // rows. In the same way mapRow counts rows written and done counts rows read.
        for (int64_t i = 0; i < int64_t(sx.height) * w; ++i) {
            const int32_t gx = ix[i], gy = iy[i];
            prod[3 * i] = gx * gx;
            prod[3 * i + 1] = gx * gy;
            prod[3 * i + 2] = gy * gy;
        }
        QTZDcmSize sb{w, sx.height};
        // The three interleaved products are filtered in place.
        QTZDicmBlur_32s_CnR(prod, pStep, prod, pStep, &sb, work.box, stage);
        for (int32_t r = 0; r < sb.height && mapRow < h; ++r, ++mapRow) {
            const int32_t* p = prod + int64_t(r) * 3 * w;
            int32_t* out = map + mapRow * mapStride;
            for (int32_t x = 0; x < w; ++x) {
                const int32_t v = Response(p[3 * x], p[3 * x + 1], p[3 * x + 2]);
                out[x] = v;
                if (v > *best) *best = v;
            }
        }
        done += rows;
    }

    return 0;
}

}  // namespace tz_kit

extern "C" int32_t QTZDcmGoodFeaturesToTrack(MMemMgr mgr, const void* image, QTZDcmPoint2D32f* corners,
                                             int32_t* count, float quality, int32_t minDistance) {
    QTZDcmMat store;
    const QTZDcmMat* m = QTZDcmGetMat(image, &store);
    if (m == nullptr) return QTZDCM_ERR_NULL;
    const int32_t maxCount = count != nullptr ? *count : 0;
    // Cleared before the checks that follow, so their errors leave a count of 0. The capacity was
    // read from it just before.
    if (count != nullptr) *count = 0;
    if ((m->type & 31u) >> 3 != 0) return QTZDCM_ERR_CHANNELS;
    if ((m->type & 7u) != 0) return QTZDCM_ERR_TYPE;
    if (corners == nullptr || count == nullptr) return QTZDCM_ERR_NULL;
    if (maxCount < 1 || std::isnan(quality)) return QTZDCM_ERR_UNSUPPORTED;
    const int32_t w = m->cols, h = m->rows;
    ResponseImage work{mgr};
    tz_kit::OwnedBlock listBlock(mgr);
    work.map = QTZDcmCreateImage(mgr, w, h, QTZDCM_DEPTH_SIGN | 32, 1);
    if (work.map == nullptr) return QTZDCM_ERR_NULL;
    if (work.map->width != w || work.map->height != h) return QTZDCM_ERR_SIZES;
    if (m->data == nullptr) return QTZDCM_ERR_NULL;
    const int64_t srcStep = tz_kit::RowBytes(*m);
    if (srcStep <= 0 || work.map->rowStep <= 0) return QTZDCM_ERR_SIZE;
    // Only interior pixels can be corners, and the filters need three rows to run.
    if (w < 3 || h < 3) return 0;

    int32_t best = 0;
    int32_t* map = reinterpret_cast<int32_t*>(work.map->pixels);
    const int64_t mapStride = work.map->rowStep / 4;
    const int32_t rc = tz_kit::CornerResponse(mgr, *m, map, mapStride, &best);
    if (rc != 0) return rc;

    const double level = double(float(best) * quality);
    // Limited before the conversion, since a float outside the int32 range has no defined result.
    // A best of 20000 with quality 0.25 gives a cut of 5000.
    const int32_t cut = level >= 2147483647.0 ? INT32_MAX : (level <= -2147483648.0 ? INT32_MIN : int32_t(level));
    QTZDcmThreshold(work.map, work.map, cut);

    int64_t n = 0;
    // Counts first so that one block can be sized exactly. The second pass must use the same
    // bounds and test, or k would not end at n.
    for (int32_t y = 1; y < h - 1; ++y)
        for (int32_t x = 1; x < w - 1; ++x) n += map[y * mapStride + x] > 0;
    if (n == 0) return 0;
    const int64_t listBytes = n * int64_t(sizeof(Candidate));
    const int64_t stackBytes = (n / 2 + 1) * int64_t(sizeof(LazySort::Range));
    Candidate* list = static_cast<Candidate*>(listBlock.Take(listBytes + stackBytes));
    if (list == nullptr) return QTZDCM_ERR_MEMORY;
    int64_t k = 0;
    for (int32_t y = 1; y < h - 1; ++y)
        for (int32_t x = 1; x < w - 1; ++x) {
            const int32_t v = map[y * mapStride + x];
            // With w = 640, row 2 and column 7 give index 1287; the selection gets them back as
            // 1287 / 640 = 2 and 1287 % 640 = 7.
            if (v > 0) list[k++] = {(uint64_t(uint32_t(v)) << 32) | uint32_t(int64_t(y) * w + x)};
        }
    LazySort order(list, n, reinterpret_cast<LazySort::Range*>(list + n));

    const int64_t md2 = int64_t(minDistance) * minDistance;
    int32_t taken = 0;
    // Stops at maxCount, which leaves the rest of the list unsorted.
    for (int64_t i = 0; i < n && taken < maxCount; ++i) {
        order.Ready(i);
        const uint32_t at = uint32_t(list[i].key);
        const int64_t cx = at % uint32_t(w), cy = at / uint32_t(w);
        bool far = true;
        for (int32_t j = 0; j < taken && far; ++j) {
            const int64_t ex = cx - int64_t(corners[j].x), ey = cy - int64_t(corners[j].y);
            // A distance of exactly minDistance is accepted: points 3 columns and 4 rows apart
            // pass for 5. With 0 every candidate passes.
            far = ex * ex + ey * ey >= md2;
        }
        if (!far) continue;
        corners[taken].x = float(cx);
        corners[taken].y = float(cy);
        ++taken;
    }
    *count = taken;
    return 0;
}
