// The mouth scans: the engine's 48 x 38 crop searched at five scales by a mouth cascade,
// every hit rated by the smile-state cascade, the hits grouped into at most one box.
#include <cstring>

#include "smileblink/engine_common.h"
#include "smileblink/kernels.h"
#include "smileblink/smile_internal.h"
#include "smileblink/storage_internal.h"

namespace tzsb {

namespace {

// The hits of one cascade during a scan, with the state margins of its hits.
struct HitSet {
    // Lives in the child storage of the scan, so its boxes must be saved before that storage is
    // released.
    YOVRI_Seq* seq = nullptr;
    int64_t marginSum = 0;
    bool flag = true;  // every state margin so far was at least kStateMarginLow
};

// A rating of 80 needs at least one hit below kStateMarginLow and a mean no higher than
// kStateMarginHigh. Margins of 20 and 40 million give a mean of 30 million and 80; 20 and 90
// million give 55 million and 30.
int32_t Rate(const HitSet& h) {
    const int64_t mean = h.seq->total > 0 ? h.marginSum / h.seq->total : 0;
    return (h.flag || mean > kStateMarginHigh) ? 30 : 80;
}

// Groups the hits with the given minimum; true (and the value) when a box resulted.
bool Group(const HitSet& h, YOVRI_Seq* result, int32_t minNeighbors, int32_t* value, MMemMgr mgr) {
    if (h.seq->total <= 0) return false;
    // Grouping can reject the hits even when their number reaches the minimum; the caller then
    // goes on scanning and tries again with more hits.
    YOVRI_PatternRec_Mini(h.seq, result, minNeighbors, mgr);
    if (result->total <= 0) return false;
    *value = Rate(h);
    return true;
}

void Restore(HitSet* h, const ScanState* saved, MMemMgr mgr) {
    if (!saved) return;
    // The second bound keeps the read inside the 14 stored boxes whatever the count says.
    for (int32_t i = 0; i < saved->count && i < kSavedHits; ++i) YOVRI_qzqSeqPush(h->seq, saved->hits[i], mgr);
    h->marginSum = saved->marginSum;
    h->flag = saved->flag != 0;
}

void Save(const HitSet& h, ScanState* saved) {
    // Still pictures pass no saved state, so nothing is carried over. With 17 hits, first is 3 and
    // hits 3 to 16 are stored.
    if (!saved) return;
    // The most recent hits are kept.
    const int32_t n = h.seq->total, first = n > kSavedHits ? n - kSavedHits : 0;
    saved->count = n - first;
    for (int32_t i = first; i < n; ++i)
        std::memcpy(saved->hits[i - first], YOVRI_qzqGetSeqElem(h.seq, i, nullptr), 16);
    saved->marginSum = h.marginSum;
    saved->flag = h.flag ? 1 : 0;
}

}  // namespace

int32_t MouthScan(WEQN_ENGINE_REC* e, ScanKind kind, bool withKid, YOVRI_Seq** resultOut, int32_t* value,
                  ScanState* saved, YOVRI_CALLBACK cb, void* user) {
    const MMemMgr mgr = e->mgr;
    int32_t* w = e->config->w;
    *value = 0;
    // The result is made in the engine's storage, not in the child, because the caller reads it
    // after the scan has released its hits.
    YOVRI_Seq* result = YOVRI_qzqCreateSeq(0, kSeqHeader, 16, e->storage, mgr);
    *resultOut = result;
    // Failure here still returns YOVRI_OK with a null sequence, so callers must test the pointer
    // before reading total.
    if (!result) return YOVRI_OK;

    // The first cascade of the scan (adult, kid alone in preview, or yaw) and the kid beside it.
    YOVRI_HAARCASCADE* main = kind == ScanKind::kYaw ? e->yaw : (kind == ScanKind::kKid ? e->kid : e->adult);
    YOVRI_HAARCASCADE* kid = withKid ? e->kid : nullptr;
    // Set on each scan because the stage count is kept in the cascade itself and comes from a
    // different word for each kind.
    main->stagesEvaluated = kind == ScanKind::kYaw ? w[kYawStages] : (kind == ScanKind::kKid ? w[kKidStages] : w[kAdultStages]);
    if (kid) kid->stagesEvaluated = w[kKidStages];
    const int32_t firstScale = kind == ScanKind::kYaw ? w[kYawFirstScale] : w[kFirstScale];
    // A window rejected very early suggests that its neighbour will fail too. For the adult
    // cascade a result of 4 skips the next column and 5 does not; for yaw 5 still skips.
    const int32_t skipBelow = kind == ScanKind::kYaw ? 5 : 4;  // results 0..skipBelow skip a column
    // Enough hits to try grouping in mid-scan. The adult and yaw scans use 5 here and their own
    // configured minimum at the end.
    const int32_t earlyMin = kind == ScanKind::kKid ? w[kKidMinNeighbors] : 5;
    const int32_t finalMin =
        kind == ScanKind::kYaw ? w[kYawMinNeighbors] : (kind == ScanKind::kKid ? w[kKidMinNeighbors] : w[kAdultMinNeighbors]);
    const int32_t kidMin = w[kKidMinNeighbors];

    int32_t* positions = static_cast<int32_t*>(YOVRI_qzqAlloc(400, mgr));
    YOVRI_MemStorage* child = YOVRI_qzqCreateChildMemStorage(e->storage, mgr);
    HitSet mainHits, kidHits;
    if (child) {
        mainHits.seq = YOVRI_qzqCreateSeq(0, kSeqHeader, 16, child, mgr);
        kidHits.seq = YOVRI_qzqCreateSeq(0, kSeqHeader, 16, child, mgr);
    }
    int32_t rc = YOVRI_OK;
    bool done = false;
    // A failed allocation marks the scan as done, which passes over the search and the grouping
    // but still reaches the clean-up at the end.
    if (!positions || !mainHits.seq || !kidHits.seq) done = true;
    else {
        // Works out to positions[j] = j (j = 3 gives 3584 >> 10 = 3), so the window moves one
        // pixel at a time. The table has 100 entries, hence the limit of 100 in both loops.
        for (int32_t j = 0; j < 100; ++j) positions[j] = (512 + 1024 * j) >> 10;
        // Hits restored from earlier frames count towards the minimum: three saved and two new
        // ones reach 5 and trigger grouping.
        Restore(&mainHits, saved, mgr);
    }
    const Kernels& k = GetKernels();
    const int32_t ww = main->width, wh = main->height;
    for (int32_t s = firstScale + 4; !done && s >= firstScale; --s) {
        if (saved && !(w[kScaleMask] & (1 << s))) continue;
        const int32_t sw = Q24(kMouthW, negfactorTable115[s]), sh = Q24(kMouthH, negfactorTable115[s]);
        const YOVRI_IMAGE* src = e->crop;
        if (s > 0) {
            // Zoom step in 1/1024 pixel, rounded; a scale of 1.15 becomes 1178. Each scale is
            // zoomed from the crop itself, not from the previous zoom.
            const int32_t q = int32_t(scale115[s] * 1024 + 0.5);
            k.zoom(e->zoom->imageData, e->zoom->widthStep, e->crop->imageData, e->crop->widthStep, kMouthW, kMouthH, q,
                   sw, sh);
            src = e->zoom;
            if (Cancelled(cb, user)) {
                rc = YOVRI_ERR_CANCELLED;
                break;
            }
        }
        // Overwrites the sum images shared by the cascades, so this has to run for the current
        // scale before any window is tested.
        k.integralMouth(src->imageData, src->widthStep, reinterpret_cast<uint16_t*>(e->sum->imageData),
                        e->sum->widthStep, reinterpret_cast<uint32_t*>(e->sqSum->imageData), e->sqSum->widthStep,
                        uint32_t(sw), uint32_t(sh));
        // Number of window starts. A window 24 wide in 48 columns gets 22 starts, 0 to 21; zero or
        // negative results leave the loop empty.
        const int32_t ny = int32_t(double(sh - wh - 1) + 0.5), nx = int32_t(double(sw - ww - 2) + 0.5);
        const int64_t f = factorTable115[s];
        const int32_t W = Q24(ww, f), H = Q24(wh, f);
        for (int32_t iy = 0; !done && iy < ny && iy < 100; ++iy) {
            bool skipMain = false, skipKid = false;
            const int32_t y = positions[iy];
            for (int32_t ix = 0; !done && ix < nx && ix < 100; ++ix) {
                const int32_t x = positions[ix];
                // Maps the window back to crop pixels with a 24-bit fraction: f times (x + 0.5),
                // rounded. A factor of 1.5 at x = 3 gives 5.25, stored as 5. The 64-bit f matters,
                // since f * x can pass 31 bits.
                const int32_t hit[4] = {int32_t((f * x + (f >> 1) + (int64_t(1) << 23)) >> 24),
                                        int32_t((f * y + (f >> 1) + (int64_t(1) << 23)) >> 24), W, H};
                // Carries the window's deviation value from the first cascade to the others at the
                // same place. If the first run was skipped or returned 0 (flat), the kid run is
                // told not to reuse it.
                int32_t inv = 0;
                bool haveInv = false;
                if (skipMain) {
                    skipMain = false;
                } else {
                    int64_t m = 0;
                    const int32_t r = YOVRI_zqRunHaarClassifierCascade_Smile_SaveMem_ResizeImage(main, x, y, &m, 0, &inv);
                    haveInv = r != 0;
                    if (r == -1) {
                        YOVRI_qzqSeqPush(mainHits.seq, hit, mgr);
                        int64_t sm = 0;
                        // The state cascade rates the same window at once, while the sum images
                        // still hold this scale.
                        YOVRI_zqRunHaarClassifierCascade_Smile_SaveMem_ResizeImage(e->state, x, y, &sm, 1, &inv);
                        mainHits.marginSum += sm;
                        if (sm < kStateMarginLow) mainHits.flag = false;
                        // Tried again after each further hit once the minimum is reached; the
                        // first box that results ends the whole scan.
                        if (mainHits.seq->total >= earlyMin && Group(mainHits, result, earlyMin, value, mgr)) done = true;
                    } else if (r >= 0 && r <= skipBelow) {
                        skipMain = true;
                    }
                }
                // The kid cascade keeps its own hits and its own column skipping, so a skip by the
                // main cascade does not hide a window from it.
                if (done || !kid) continue;
                if (skipKid) {
                    skipKid = false;
                    continue;
                }
                int64_t m = 0;
                const int32_t r = YOVRI_zqRunHaarClassifierCascade_Smile_SaveMem_ResizeImage(kid, x, y, &m, haveInv ? 1 : 0, &inv);
                if (r == -1) {
                    YOVRI_qzqSeqPush(kidHits.seq, hit, mgr);
                    int64_t sm = 0;
                    YOVRI_zqRunHaarClassifierCascade_Smile_SaveMem_ResizeImage(e->state, x, y, &sm, 1, &inv);
                    kidHits.marginSum += sm;
                    if (sm < kStateMarginLow) kidHits.flag = false;
                    if (kidHits.seq->total >= kidMin && Group(kidHits, result, kidMin, value, mgr)) done = true;
                } else if (r >= 0 && r <= 4) {
                    skipKid = true;
                }
            }
        }
        // Polled after each scale rather than per window; a scan that already has its box is not
        // cancelled.
        if (!done && Cancelled(cb, user)) {
            rc = YOVRI_ERR_CANCELLED;
            break;
        }
    }
    // Last chance for the main hits under their own minimum. Kid hits need no such step, as each
    // push has already tried them with kidMin.
    if (rc == YOVRI_OK && !done && mainHits.seq && mainHits.seq->total >= finalMin)
        Group(mainHits, result, finalMin, value, mgr);
    // A cancelled scan has grouped nothing: it hands back an empty result.
    if (rc != YOVRI_OK) *value = 0;
    // Must come before the child storage is released, since the hits are read from it. The kid's
    // hits are not saved.
    if (mainHits.seq) Save(mainHits, saved);
    void* p = positions;
    YOVRI_qzqFree(&p, mgr);
    YOVRI_qzqReleaseMemStorage(&child, mgr);
    return rc;
}

}  // namespace tzsb
