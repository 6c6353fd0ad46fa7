// The cascade runners: one window of a scaled crop through the stages of a bound cascade,
// in integer arithmetic. Stage sums are 64-bit: a stage of many classifiers can pass 2^31.
#include "smileblink/cascade_internal.h"

namespace tzsb {

namespace {

// The window's inverse deviation from its inner rectangle (one pixel in from every side).
template <bool kEye>
int32_t WindowInverseDeviation(const YOVRI_HAARCASCADE* c, int32_t x, int32_t y) {
    // Both offsets count elements, not bytes. The sum image is stepped by the fixed kSumRow
    // whatever the crop width, so a bound sum image must have exactly that row length.
    const size_t o16 = size_t(x) + size_t(kSumRow) * size_t(y);
    const size_t o32 = size_t(x) + size_t(y) * size_t(c->sqSum.width);
    // The corners are stored modulo 2^16, and the mask recovers the true difference as long as it
    // is below 65536, even when a corner has wrapped.
    uint32_t s = (uint32_t(c->sumCorner[0][o16]) - c->sumCorner[1][o16] - c->sumCorner[2][o16] +
                  c->sumCorner[3][o16]) & 0xFFFFu;
    // Undoes the halving of the eye sums. Rounding can turn an empty rectangle into -1: corners 1,
    // 2, 2, 3 sum to 0, but halved they give 0 - 1 - 1 + 1, seen here as 0xFFFF and taken as 0.
    if (kEye) s = s == 0xFFFFu ? 0 : 2 * s;
    const uint32_t q = c->sqCorner[0][o32] - c->sqCorner[1][o32] - c->sqCorner[2][o32] + c->sqCorner[3][o32];
    return InverseDeviation(c->innerArea, int32_t(s), q);
}

// Stages [first, last) of the cascade on the window; 'margin' accumulates.
template <bool kEye>
int32_t RunStages(const YOVRI_HAARCASCADE* c, int32_t x, int32_t y, int32_t first, int32_t last,
                  int32_t inv, int64_t* margin) {
    // Returns -1 when the window passes every stage in the range, otherwise the failing stage's
    // number counted from 1. On failure the margin holds only the stages passed before it.
    const uint16_t* base = reinterpret_cast<const uint16_t*>(c->sum.imageData) + size_t(x) + size_t(kSumRow) * size_t(y);
    int64_t m = *margin;
    for (int32_t i = first; i < last; ++i) {
        const YOVRI_HAARSTAGE& st = c->stages[i];
        int64_t sum = 0;
        int32_t k = 0;
        for (int type = 0; type < kFeatureTypes; ++type) {
            // Classifiers are stored grouped by feature type, and k runs on across the groups to
            // index packed, params and luts alike. The test against st.count stops it should the
            // type counts add up to more.
            for (int32_t n = st.typeCount[type]; n > 0 && k < st.count; --n, ++k) {
                const int32_t f = FeatureValue<kEye>(type, st.packed[k], base);
                const int32_t bin = LookupBin<kEye>(st.params[2 * k], st.params[2 * k + 1], f, inv);
                // Each classifier owns 48 table entries, so bin 5 of classifier 2 is entry 101.
                sum += st.luts[48 * k + bin];
            }
        }
        // A sum equal to the threshold fails, so each passed stage adds at least 1 to the margin.
        if (sum <= st.threshold) {
            *margin = m;
            return i + 1;
        }
        m += sum - st.threshold;
    }
    *margin = m;
    return -1;
}

// With reuse 0 the inverse deviation is computed and stored in invDev; otherwise invDev must
// already hold this window's value from an earlier run.
template <bool kEye>
int32_t RunWhole(const YOVRI_HAARCASCADE* c, int32_t x, int32_t y, int64_t* margin, int32_t reuse,
                 int32_t* invDev) {
    int32_t inv;
    if (reuse == 0) {
        inv = WindowInverseDeviation<kEye>(c, x, y);
        // A zero inverse rejects the window before any stage. The result 0 cannot be confused with
        // a failing stage, which is at least 1, and margin and invDev are left unwritten.
        if (inv == 0) return 0;
        *invDev = inv;
    } else {
        inv = *invDev;
    }
    int64_t m = 0;
    const int32_t r = RunStages<kEye>(c, x, y, 0, c->stagesEvaluated, inv, &m);
    *margin = m;
    return r;
}

}  // namespace

}  // namespace tzsb

using namespace tzsb;

extern "C" {

int32_t YOVRI_zqRunHaarClassifierCascade_Smile_SaveMem_ResizeImage(
    const YOVRI_HAARCASCADE* cascade, int32_t x, int32_t y, int64_t* margin, int32_t reuse,
    int32_t* invDev) {
    return RunWhole<false>(cascade, x, y, margin, reuse, invDev);
}

int32_t YOVRI_zqRunHaarClassifierCascade_Blink_SaveMem_ResizeImage(
    const YOVRI_HAARCASCADE* cascade, int32_t x, int32_t y, int64_t* margin, int32_t reuse,
    int32_t* invDev) {
    return RunWhole<true>(cascade, x, y, margin, reuse, invDev);
}

// First half of a split run: evaluates stages below stageLimit and leaves the margin and inverse
// deviation for the rear half to continue with. With a limit of 0 an accepted window returns -1
// and margin 0.
int32_t YOVRI_zqRunHaarClassifierCascade_Frontal_SaveMem_ResizeImage(
    const YOVRI_HAARCASCADE* cascade, int32_t x, int32_t y, int64_t* margin, int32_t stageLimit,
    int32_t* invDev) {
    const int32_t inv = WindowInverseDeviation<true>(cascade, x, y);
    if (inv == 0) return 0;
    *invDev = inv;
    int32_t last = stageLimit < 0 ? 0 : stageLimit;
    if (last > cascade->stagesEvaluated) last = cascade->stagesEvaluated;
    int64_t m = 0;
    const int32_t r = RunStages<true>(cascade, x, y, 0, last, inv, &m);
    *margin = m;
    return r;
}

// Continues on the same window from firstStage, adding to the margin passed in. After a front run
// with limit 3 it starts at 3, and a failure is still numbered from the cascade's first stage.
int32_t YOVRI_zqRunHaarClassifierCascade_Rear_SaveMem_ResizeImage(
    const YOVRI_HAARCASCADE* cascade, int32_t x, int32_t y, int64_t* margin, int32_t firstStage,
    int32_t invDev) {
    const int32_t first = firstStage < 0 ? 0 : firstStage;
    if (first >= cascade->stagesEvaluated) return -1;
    return RunStages<true>(cascade, x, y, first, cascade->stagesEvaluated, invDev, margin);
}

}  // extern "C"
