// The eye searches: a 60 x 60 eye crop scanned at three scales by the open-eye cascade and,
// around the same place, the closed-eye cascade; the first group of either ends the search.
#include <cstring>

#include "smileblink/blink_internal.h"
#include "smileblink/cascade_internal.h"
#include "smileblink/engine_common.h"
#include "smileblink/kernels.h"
#include "smileblink/storage_internal.h"

namespace tzsb {

namespace {

constexpr int32_t kPollEvery = 50;

// Scored hit: {unused, x, y, w, h, unused, margin low, margin high}.
void PushScored(YOVRI_Seq* seq, int32_t x, int32_t y, int32_t w, int32_t h, int64_t margin, MMemMgr mgr) {
    const uint64_t m = uint64_t(margin);
    const int32_t rec[8] = {0, x, y, w, h, 0, int32_t(uint32_t(m)), int32_t(uint32_t(m >> 32))};
    YOVRI_qzqSeqPush(seq, rec, mgr);
}

// Groups the hits (a fresh class sequence each time); true when a box resulted, pushed
// 'copies' times onto the result.
bool GroupEyes(YOVRI_Seq* hits, YOVRI_MemStorage* child, YOVRI_Seq* result, int32_t minNeighbors, int32_t copies,
               MMemMgr mgr) {
    YOVRI_Seq* classes = YOVRI_qzqCreateSeq(0, kSeqHeader, 32, child, mgr);
    YOVRI_Seq* grouped = YOVRI_qzqCreateSeq(0, kSeqHeader, 20, child, mgr);
    if (!classes || !grouped) return false;
    YOVRI_PatternRec(hits, classes, grouped, minNeighbors, mgr);
    if (grouped->total <= 0) return false;
    int32_t box[5];
    std::memcpy(box, YOVRI_qzqGetSeqElem(grouped, 0, nullptr), sizeof box);
    box[4] = minNeighbors;
    for (int32_t i = 0; i < copies; ++i) YOVRI_qzqSeqPush(result, box, mgr);
    return true;
}

}  // namespace

int32_t EyeSearch(WEKU_ENGINE_REC* e, bool withClosed, YOVRI_Seq** resultOut, YOVRI_CALLBACK cb, void* user) {
    const MMemMgr mgr = e->mgr;
    YOVRI_Seq* result = YOVRI_qzqCreateSeq(0, kSeqHeader, 20, e->storage, mgr);
    *resultOut = result;
    if (!result) return YOVRI_OK;
    YOVRI_MemStorage* child = YOVRI_qzqCreateChildMemStorage(e->storage, mgr);
    YOVRI_Seq* openHits = child ? YOVRI_qzqCreateSeq(0, kSeqHeader, 32, child, mgr) : nullptr;
    YOVRI_Seq* closedHits = child ? YOVRI_qzqCreateSeq(0, kSeqHeader, 32, child, mgr) : nullptr;
    if (!openHits || !closedHits) {
        YOVRI_qzqReleaseMemStorage(&child, mgr);
        return YOVRI_OK;
    }
    const Kernels& k = GetKernels();
    const YOVRI_HAARCASCADE* open = e->open;
    const YOVRI_HAARCASCADE* closed = e->closed;
    // The open window sits centred inside the closed one.
    const int32_t offX = (closed->width - open->width) >> 1, offY = (closed->height - open->height) >> 1;
    int32_t* positions = reinterpret_cast<int32_t*>(e->workB);
    for (int32_t j = 0; j < kEyeCrop; ++j) positions[j] = j;
    uint8_t* openAt = e->workA;  // 1 where the open cascade accepted the window of this scale
    int32_t rc = YOVRI_OK, windows = 0;
    bool done = false;
    for (int32_t s = 4; !done && rc == YOVRI_OK && s >= 0; s -= 2) {
        const int32_t sw = Q24(kEyeCrop, negfactorTable115[s]), sh = sw;
        const YOVRI_IMAGE* src = e->crop;
        if (s > 0) {
            k.zoom(e->zoom->imageData, e->zoom->widthStep, e->crop->imageData, e->crop->widthStep, kEyeCrop, kEyeCrop,
                   int32_t(scale115[s] * 1024 + 0.5), sw, sh);
            src = e->zoom;
            if (Cancelled(cb, user)) {
                rc = YOVRI_ERR_CANCELLED;
                break;
            }
        }
        k.integralEye(src->imageData, src->widthStep, reinterpret_cast<uint16_t*>(e->sum->imageData), e->sum->widthStep,
                      reinterpret_cast<uint32_t*>(e->sqSum->imageData), e->sqSum->widthStep, uint32_t(sw), uint32_t(sh));
        if (Cancelled(cb, user)) {
            rc = YOVRI_ERR_CANCELLED;
            break;
        }
        const int64_t f = factorTable115[s];
        const int32_t nx = sw - closed->width + 1, ny = sh - closed->height + 1;
        const int32_t ow = Q24(open->width, f), oh = Q24(open->height, f);
        const int32_t cw = Q24(closed->width, f), ch = Q24(closed->height, f);
        auto crop = [f](int32_t p) { return int32_t((f * p + (f >> 1) + (int64_t(1) << 23)) >> 24); };
        if (nx > 0 && ny > 0) std::memset(openAt, 0, size_t(nx) * size_t(ny));
        for (int32_t iy = 0; !done && iy < ny; ++iy) {
            const int32_t y = positions[iy];
            for (int32_t ix = 0; !done && ix < nx; ++ix) {
                const int32_t x = positions[ix];
                if (++windows % kPollEvery == 0 && Cancelled(cb, user)) {
                    rc = YOVRI_ERR_CANCELLED;
                    done = true;
                    break;
                }
                int64_t m = 0;
                int32_t inv = 0;
                if (YOVRI_zqRunHaarClassifierCascade_Blink_SaveMem_ResizeImage(open, x + offX, y + offY, &m, 0, &inv) ==
                    -1) {
                    openAt[iy * nx + ix] = 1;
                    PushScored(openHits, crop(x + offX), crop(y + offY), ow, oh, m, mgr);
                    if (openHits->total > 2 && GroupEyes(openHits, child, result, 3, 1, mgr)) done = true;
                    continue;
                }
                if (!withClosed) continue;
                // An eye the open cascade accepts next to this window is not a closed one.
                if ((ix > 0 && openAt[iy * nx + ix - 1]) || (iy > 0 && openAt[(iy - 1) * nx + ix])) continue;
                int64_t cm = 0;
                int32_t cinv = 0;
                if (YOVRI_zqRunHaarClassifierCascade_Frontal_SaveMem_ResizeImage(closed, x, y, &cm, kClosedFrontStages,
                                                                                 &cinv) != -1)
                    continue;
                if (YOVRI_zqRunHaarClassifierCascade_Rear_SaveMem_ResizeImage(closed, x, y, &cm, kClosedFrontStages,
                                                                              cinv) != -1)
                    continue;
                PushScored(closedHits, crop(x), crop(y), cw, ch, cm, mgr);
                if (closedHits->total > 5 && GroupEyes(closedHits, child, result, 6, 2, mgr)) done = true;
            }
        }
    }
    // A cancelled search stopped before it grouped anything: its result is empty.
    YOVRI_qzqReleaseMemStorage(&child, mgr);
    return rc;
}

}  // namespace tzsb
