// Voting for the frame that holds most persons' best faces.
#include <cstdint>

#include "engine/core/core_internal.h"
#include "engine/engine.h"

using namespace tz_core;

extern "C" {

// Picks the frame in which the largest number of persons have their best face. It runs face
// detection, blur measurement and person building over frame 0, matches each further frame in
// turn, then lets each person vote for one frame. The persons exist only for the vote: earlier
// ones are released first, and the new ones after the result is stored.
int32_t QTZD_GetBestRefImage(_tag_QTZD_ENGINE* engine, _tag_QTZD_IMAGESET* set, int32_t* best,
                             _tag_QTZD_FACEINFO* lists) {
    if (!engine || !set || !best || set->count < 1 || !set->images || !set->images[0]) return 2;
    _tag_QTZD_ENGINE* e = engine;
    // The vote makes persons of its own over frame 0; an analysed engine must be over the
    // same frames.
    if (e->analysisReady && (e->frameCount != set->count || e->refIndex != 0)) return 2;
    ReleasePersons(e);
    if (!e->analysisReady) {
        e->frameCount = set->count;
        e->refIndex = 0;
    }
    int32_t rc = QTZD_SmileAndBlinkDetect(e, set, lists);
    if (rc == 0) rc = QTZD_GetFaceBlurInfo(e, set, lists);
    if (rc == 0) rc = QTZD_ProcessFaceInfo(e, set, 0, lists);
    for (int32_t f = 1; rc == 0 && f < set->count; ++f) rc = QTZD_GetRefBestFaceDetected(e, 0, 0, f);
    if (rc != 0) return rc;
    auto* votes = static_cast<int32_t*>(AllocZeroArray(e->memMgr, uint64_t(set->count), sizeof(int32_t)));
    if (!votes) return 4;
    for (int32_t k = 0; e->persons && k < e->persons->count; ++k) {
        const _tag_QTZD_REPLACEFACEINFO& person = e->persons->records[k];
        // A person without a valid best face or a frame list casts no vote.
        if (person.bestIndex < 0 || person.bestIndex >= person.faceCount || !person.frameIndex) continue;
        const int32_t f = person.frameIndex[person.bestIndex];
        if (f >= 0 && f < set->count) ++votes[f];
    }
    // Only a strictly higher count replaces the choice, so ties go to the lower frame: votes 0, 2,
    // 2 choose frame 1, and no votes choose frame 0.
    int32_t chosen = 0;
    for (int32_t f = 1; f < set->count; ++f)
        if (votes[f] > votes[chosen]) chosen = f;
    *best = chosen;
    MMemFree(e->memMgr, votes);
    ReleasePersons(e);
    return 0;
}

}  // extern "C"
