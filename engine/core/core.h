// Helpers shared by the engine core's files; not exported.
#ifndef TAZENDO_ENGINE_CORE_CORE_H
#define TAZENDO_ENGINE_CORE_CORE_H

#include <stdint.h>

#include "engine/engine.h"

namespace tz_core {

inline int32_t Clamp32(int64_t v) {
    return int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

// The call-back's answer that stops the pipeline.
constexpr int32_t kCancel = 6;

// Sets the counter to `value` and tells the call-back; its answer (0 without one).
inline int32_t ReportProgress(_tag_QTZD_ENGINE* e, int32_t value) {
    e->progress = value;
    return e->progressFn ? e->progressFn(e->progress, e->progressUser) : 0;
}

inline int32_t StepProgress(_tag_QTZD_ENGINE* e) { return ReportProgress(e, e->progress + 1); }

// Frame f's full-size global offset; (0, 0) for the reference and for a frame without an
// alignment record.
inline void FrameOffset(const _tag_QTZD_ENGINE* e, int32_t f, int32_t* dx, int32_t* dy) {
    *dx = *dy = 0;
    if (!e->blockOffsets || f < 0 || f >= e->frameCount || f == e->refIndex) return;
    const _tag_QTZD_BLOCKOFFSET* b = e->blockOffsets[f];
    if (!b) return;
    *dx = b->globalDx;
    *dy = b->globalDy;
}

// True for a frame the caller did not give: the others have alignment records, it has none.
inline bool FrameMissing(const _tag_QTZD_ENGINE* e, int32_t f) {
    return e->blockOffsets && f >= 0 && f < e->frameCount && f != e->refIndex && !e->blockOffsets[f];
}

// The composition toolkit's test of a detected face (no placeholder mark).
inline bool Detected(const _tag_QTZD_FACERECORD& r) { return QTZV_IsFaceDetected(&r) == 1; }

// Placeholder marks: the frame index, 0xFFFF standing for frame 0.
inline uint16_t MarkOf(int32_t frame) { return frame == 0 ? uint16_t(QTZD_MARK_FRAME0) : uint16_t(frame); }
inline int32_t FrameOfMark(uint16_t mark) { return mark == QTZD_MARK_FRAME0 ? 0 : int32_t(mark); }

}  // namespace tz_core

#endif
