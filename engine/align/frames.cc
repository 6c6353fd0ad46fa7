// Alignment of every frame of a burst to the reference: analysis image, global offset from
// the tracker, then the block offset grid.
#include <cstdint>

#include "compose/compose.h"
#include "engine/engine.h"

namespace {

// Aligns the frames of a burst to the reference, first as a whole and then block by block.
// QTZD_InitKESMARAFromImage has to come first, as it makes the tracker, the focus object and one
// block offset record per frame. QTZD_AlignmentInfoFromImage then handles a single frame and
// stores its global offsets in that record. QTZD_CalAlignmentInfoFromImage loops over it with the
// engine's own tracker and focus, QTZD_ThreadAlignment with those of its task.
void Report(_tag_QTZD_ENGINE* e, int32_t gain) {
    e->progress += gain;
    if (e->progressFn) e->progressFn(e->progress, e->progressUser);
}

}  // namespace

extern "C" {

uint32_t QTZD_AlignmentInfoFromImage(_tag_QTZD_ENGINE* engine, _tag_QTZD_FOCUS* focus,
                                     _tag_QTZDZOLN_TRACKER* tracker, MMemMgr mgr,
                                     const __tag_KETH_OFFSCREEN* refImage, uintptr_t,
                                     const __tag_KETH_OFFSCREEN* frameImage,
                                     const __tag_KETH_OFFSCREEN* smallImage, int32_t frame, int32_t report) {
    if (!engine || !focus || !tracker || !refImage || !frameImage || frame < 0 || frame >= engine->frameCount ||
        !engine->smallFrames || !engine->smallFrames[frame] || !engine->blockOffsets ||
        !engine->blockOffsets[frame])
        return 2;
    // Both images must agree in size and format, since the block offsets are measured between them
    // directly.
    if (frameImage->width != refImage->width || frameImage->height != refImage->height ||
        frameImage->format != refImage->format)
        return 2;
    // A ready small image is taken at scale 1; otherwise the full frame is reduced by
    // engine->downscale. This comes before the global offset, whose call gets the frame index and
    // no image.
    const uint32_t scaled = smallImage
                                ? ZEH_ScaleCropImage(engine->memMgr, smallImage, engine->smallFrames[frame], nullptr, 1, 0)
                                : ZEH_ScaleCropImage(engine->memMgr, frameImage, engine->smallFrames[frame], nullptr,
                                                     engine->downscale, 0);
    if (scaled != 0) return scaled;
    if (report) Report(engine, 2);
    int32_t full[2], raw[2];
    const int32_t rc = QTZD_GetGlobalOffset_TwoImage(engine, tracker, mgr, full, raw, frame, report);
    if (rc != 0) return uint32_t(rc);
    _tag_QTZD_BLOCKOFFSET* rec = engine->blockOffsets[frame];
    // The global offsets are stored before the block search, which does not receive them as
    // arguments. They stay in the record even if that search fails.
    rec->globalDx = full[0];
    rec->globalDy = full[1];
    rec->smallDx = raw[0];
    rec->smallDy = raw[1];
    return QTZD_GetLocalOffset_TwoImage(engine, focus, refImage, frameImage, frame, report);
}

uint32_t QTZD_CalAlignmentInfoFromImage(_tag_QTZD_ENGINE* engine, const _tag_QTZD_IMAGESET* frames,
                                        int32_t refIndex, const _tag_QTZD_FACEINFO*, int32_t) {
    if (!engine || !frames) return 2;
    if (frames->count < 1) return 0;
    if (!frames->images || refIndex < 0 || refIndex >= frames->count || !frames->images[refIndex]) return 2;
    for (int32_t f = 0; f < frames->count; ++f) {
        // The reference is not aligned to itself, and missing images are skipped without an error.
        // The first failing frame ends the loop, while frames done before it keep their offsets.
        if (f == refIndex || !frames->images[f]) continue;
        const uint32_t rc = QTZD_AlignmentInfoFromImage(engine, engine->focus, engine->tracker, engine->memMgr,
                                                        frames->images[refIndex], 0, frames->images[f], nullptr, f, 1);
        if (rc != 0) return rc;
    }
    return 0;
}

uint32_t QTZD_ThreadAlignment(_tag_QTZD_ALIGNTASK* task) {
    if (!task) return 2;
    uint32_t rc = 0;
    _tag_QTZD_ENGINE* e = task->engine;
    const _tag_QTZD_IMAGESET* set = task->frames;
    if (!e || !set || !set->images || e->refIndex < 0 || e->refIndex >= set->count || !set->images[e->refIndex]) {
        rc = 2;
    } else {
        // Handles just the frames before split: with split = 4, count = 7 and reference 2 these
        // are frames 0, 1 and 3. Progress reporting is off for them.
        const int32_t end = e->split < set->count ? e->split : set->count;
        for (int32_t f = 0; f < end && rc == 0; ++f) {
            if (f == e->refIndex || !set->images[f]) continue;
            rc = QTZD_AlignmentInfoFromImage(e, task->focus, task->tracker, task->memMgr, set->images[e->refIndex],
                                             0, set->images[f], nullptr, f, 0);
        }
    }
    // Set after a failure too, so done means that the work has ended, not that it succeeded; the
    // result is in the return value.
    task->done = 1;
    return rc;
}

// The order matters: the tracker takes its size from the scaled reference, and the block offset
// records take theirs from the grid in the focus object. After an error, what was already made
// stays attached to the engine and is not released here.
uint32_t QTZD_InitKESMARAFromImage(_tag_QTZD_ENGINE* engine, const __tag_KETH_OFFSCREEN* refImage,
                                   const __tag_KETH_OFFSCREEN* smallImage) {
    if (!engine || !refImage) return 2;
    if (!engine->smallFrames || engine->refIndex < 0 || engine->refIndex >= engine->frameCount ||
        !engine->smallFrames[engine->refIndex] || !engine->blockOffsets)
        return 2;
    __tag_KETH_OFFSCREEN* small = engine->smallFrames[engine->refIndex];
    const uint32_t scaled = smallImage ? ZEH_ScaleCropImage(engine->memMgr, smallImage, small, nullptr, 1, 0)
                                       : ZEH_ScaleCropImage(engine->memMgr, refImage, small, nullptr,
                                                            engine->downscale, 0);
    if (scaled != 0) return scaled;
    int32_t rc = QTZDZOLN_CreateTracker(&engine->tracker, small->width, small->height, 4, 1, 1, engine->memMgr);
    if (rc != 0) return uint32_t(rc);
    float dx = 0, dy = 0;
    // Hands the reference to the new tracker before any other frame. The offsets are not used,
    // just the return code.
    rc = QTZDZOLN_GlobalMatching(engine->memMgr, engine->tracker, small->plane[0], &dx, &dy);
    if (rc != 0) return uint32_t(rc);
    // Any failure becomes 4, even the 2 that Init gives for a bad size.
    if (QTZDVEP_FOCUS_Init(engine->memMgr, &engine->focus, refImage->width, refImage->height) != 0) return 4;
    // The reference gets a record as well, so blockOffsets can be indexed by frame number without
    // a special case.
    for (int32_t f = 0; f < engine->frameCount; ++f)
        if (QTZD_CreateBlockOffset(engine->memMgr, &engine->blockOffsets[f], engine->focus->gridCols,
                                   engine->focus->gridRows) != 0)
            return 4;
    // The result image starts as a copy of the reference, made once all set-up has succeeded.
    QTZDCopyImage_YIG(engine->resultImage, refImage);
    return 0;
}

}  // extern "C"
