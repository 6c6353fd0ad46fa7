// Preview mode: each face's five-scale mouth search spread over successive frames, the
// faces followed from frame to frame in a table of tracked boxes.
#include <cstring>

#include "smileblink/engine_common.h"
#include "smileblink/smile_internal.h"

namespace tzsb {

namespace {

// A ScanState fills 240 of the 256 bytes of its slot (16 for the count, flag and sum, 224 for 14
// hits), so whole slots can be copied without knowing the fields.
ScanState* SlotState(TrackHeader* t, int32_t slot) {
    return reinterpret_cast<ScanState*>(t->states + size_t(slot) * kSlotStateBytes);
}

// The pass kind after one that found nothing over a whole list: adult, then kid (when the
// kid switch is on), then the two yaw passes, then round again.
int32_t NextKind(int32_t kind, bool kid) {
    switch (kind) {
        case 0: return kid ? 1 : 2;
        case 1: return 2;
        case 2: return 3;
        default: return 0;
    }
}

}  // namespace

}  // namespace tzsb

using namespace tzsb;

extern "C" {

// Box a is the tracked one and b the new one, and the test is not symmetric: the shared area must
// exceed half of b and a quarter of a. Two 100 x 100 boxes 20 pixels apart both ways share 6400 of
// 10000 and match; 30 apart they share 4900 and do not. A 100 x 100 box inside a 200 x 200 one
// shares exactly a quarter of it, which is not enough.
int32_t YOVRI_isValidOverlapping(int32_t aL, int32_t aT, int32_t aR, int32_t aB, int32_t bL, int32_t bT,
                                 int32_t bR, int32_t bB) {
    const int64_t l = aL > bL ? aL : bL, t = aT > bT ? aT : bT;
    const int64_t r = aR < bR ? aR : bR, b = aB < bB ? aB : bB;
    // Edges are inclusive, yet boxes that share a single row or column (l == r or t == b) already
    // count as apart.
    if (l >= r || t >= b) return 0;
    const int64_t inter = (r - l + 1) * (b - t + 1);
    const int64_t areaA = (int64_t(aR) - aL + 1) * (int64_t(aB) - aT + 1);
    const int64_t areaB = (int64_t(bR) - bL + 1) * (int64_t(bB) - bT + 1);
    return inter > (areaB >> 1) && inter > (areaA >> 2) ? 1 : 0;
}

int32_t WEQN_SmileDetect(WEQN_ENGINE e, const __tag_KETH_OFFSCREEN* pic, const YOVRI_FACEINPUT* faces,
                         WEQN_SMILERESULT* result, YOVRI_CALLBACK cb, void* user) {
    const int32_t rc = BeginSmileDetect(e, pic, faces, result, 1);
    if (rc != YOVRI_OK) return rc;
    int32_t* w = e->config->w;
    TrackHeader* t = e->tracking;
    // The last slot is the scratch copy, so at most 49 faces are tracked.
    const int32_t work = kTrackSlots - 1;
    ScanState* state = SlotState(t, work);
    const bool kid = w[kKidSwitch] != 0;
    for (int32_t i = 0; i < faces->count; ++i) {
        const int32_t orient = faces->orient[i];
        const int32_t* box = faces->rect + 4 * i;
        // A face skipped here marks no slot, so a box tracked for it is dropped by the compaction
        // below.
        if (orient == FACE_ORIENT_PROFILE || !FaceInside(pic, box)) continue;
        // Sequences from the previous face die here; its box has already been copied into
        // mouthRect.
        YOVRI_qzqClearMemStorage(e->storage, e->mgr);
        int32_t slot = -1;
        for (int32_t s = 0; s < t->slotCount; ++s) {
            const int32_t* a = t->boxes + 4 * s;
            // The first sufficient overlap wins, not the largest. The matched flag keeps two faces
            // of one frame from sharing a slot, and also hides slots added during this frame.
            if (!t->matched[s] && YOVRI_isValidOverlapping(a[0], a[1], a[2], a[3], box[0], box[1], box[2], box[3])) {
                slot = s;
                break;
            }
        }
        if (slot >= 0) {
            t->matched[slot] = 1;
            w[kListPos] = t->listPos[slot];
            w[kPassKind] = t->passKind[slot];
            t->listsDone[work] = t->listsDone[slot];
            t->found[work] = t->found[slot];
            std::memcpy(state, SlotState(t, slot), kSlotStateBytes);
        } else {
            w[kListPos] = 0;
            w[kPassKind] = 0;
            t->listsDone[work] = 0;
            t->found[work] = 0;
            std::memset(state, 0, kSlotStateBytes);
            // The flag must start at 1, meaning no low margin seen yet. Starting at 0 would let
            // Rate give 80 without one low hit.
            state->flag = 1;
            // A new face takes the next free slot while there is one.
            if (t->slotCount < work) {
                slot = t->slotCount++;
                t->matched[slot] = 1;
            }
        }
        const int32_t kind = w[kPassKind] & 3;
        const int32_t* list = e->config->lists[kind];
        const int32_t len = w[kListLen0 + kind] > 0 ? w[kListLen0 + kind] : 1;
        // A stored position outside the list reads as 0, so a shortened list or a position left at
        // len cannot index past its end.
        const int32_t pos = w[kListPos] >= 0 && w[kListPos] < len ? w[kListPos] : 0;
        // MouthScan takes its scales from this word, one bit per scale. A list of 28, 2, 1 gives
        // scales 4, 3 and 2 in one frame, then 1, then 0.
        w[kScaleMask] = list[pos];
        // Kinds 0 and 1 share the upright pass 0; kind 2 becomes pass 1 and kind 3 the mirrored
        // pass 2.
        const int32_t pass = kind <= 1 ? 0 : kind - 1;
        int32_t rect[4] = {0, 0, 0, 0}, rot[4] = {0, 0, 0, 0};
        const bool cropped = CropMouth(e, pic, box, orient, pass, rect, rot);
        if (Cancelled(cb, user)) return YOVRI_ERR_CANCELLED;
        bool foundNow = false;
        if (cropped) {
            YOVRI_Seq* found = nullptr;
            int32_t value = 0;
            const ScanKind sk = kind == 0 ? ScanKind::kAdult : (kind == 1 ? ScanKind::kKid : ScanKind::kYaw);
            MouthScan(e, sk, false, &found, &value, state, cb, user);
            if (found && found->total > 0) {
                foundNow = true;
                MouthBoxToPicture(static_cast<const int32_t*>(YOVRI_qzqGetSeqElem(found, 0, nullptr)), rect, rot,
                                  orient, pass, e->mouthRect + 4 * i);
                e->values[i] = value;
                result->nHits++;
            }
        }
        // Next frame: the next scales of the list; after a whole list without a mouth the
        // face moves to another pass kind, and every list starts from no hits.
        int32_t nextPos = pos + 1, nextKind = kind;
        // Remembers a mouth from an earlier frame of the same list, so a miss on the last scales
        // does not count as an empty list.
        t->found[work] |= foundNow ? 1 : 0;
        // When kPreviewWord is 0 the kind stays as it is and the hits are not reset here; the
        // position may then be stored as len, which the range check above turns back into 0.
        if (w[kPreviewWord] && nextPos >= len) {
            nextPos = 0;
            if (!t->found[work]) {
                nextKind = NextKind(kind, kid);
                t->listsDone[work]++;
            }
            t->found[work] = 0;
            std::memset(state, 0, kSlotStateBytes);
            state->flag = 1;
        }
        w[kListPos] = nextPos;
        w[kPassKind] = nextKind;
        if (slot >= 0) {
            int32_t* a = t->boxes + 4 * slot;
            // The stored box follows the face, so the next frame is compared with its latest place
            // and slow movement does not break the track.
            std::memcpy(a, box, 16);
            t->listPos[slot] = nextPos;
            t->passKind[slot] = nextKind;
            t->listsDone[slot] = t->listsDone[work];
            t->found[slot] = t->found[work];
            std::memcpy(SlotState(t, slot), state, kSlotStateBytes);
        }
    }
    // Faces not seen in this frame are forgotten: matched slots move to the front.
    int32_t last = t->slotCount - 1;
    // Slots before s are already kept ones; a gap at s is filled from the highest matched slot.
    // With flags 1, 0, 1, 0 slot 2 moves into slot 1, last becomes 1 and the loop ends with two
    // slots.
    for (int32_t s = 0; s <= last; ++s) {
        if (t->matched[s]) continue;
        while (last > s && !t->matched[last]) --last;
        // No matched slot is left after s, so the table ends just before it.
        if (last <= s) {
            last = s - 1;
            break;
        }
        std::memcpy(t->boxes + 4 * s, t->boxes + 4 * last, 16);
        t->listPos[s] = t->listPos[last];
        t->passKind[s] = t->passKind[last];
        t->listsDone[s] = t->listsDone[last];
        t->found[s] = t->found[last];
        std::memcpy(SlotState(t, s), SlotState(t, last), kSlotStateBytes);
        t->matched[s] = 1;
        t->matched[last] = 0;
        --last;
    }
    t->slotCount = last + 1 < 0 ? 0 : last + 1;
    // Clears the marks so that the kept slots can be matched again in the next frame.
    std::memset(t->matched, 0, size_t(t->flagBytes));
    if (Cancelled(cb, user)) return YOVRI_ERR_CANCELLED;
    return YOVRI_OK;
}

}  // extern "C"
