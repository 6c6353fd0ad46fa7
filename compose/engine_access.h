// Checked reads of the engine context that several composition operations share: a frame's
// face list, one face record, a frame's global offset.
#ifndef TAZENDO_COMPOSE_ENGINE_ACCESS_H
#define TAZENDO_COMPOSE_ENGINE_ACCESS_H

#include <stdint.h>

#include "engine/engine.h"

namespace tz_compose {

inline const _tag_QTZD_FACELIST* List(const _tag_QTZD_ENGINE* e, int32_t frame) {
    if (e->faceInfo == nullptr || e->faceInfo->lists == nullptr) return nullptr;
    if (frame < 0 || frame >= e->faceInfo->count) return nullptr;
    return &e->faceInfo->lists[frame];
}

inline const _tag_QTZD_FACERECORD* Face(const _tag_QTZD_ENGINE* e, int32_t frame,
                                        int32_t person) {
    const _tag_QTZD_FACELIST* list = List(e, frame);
    if (list == nullptr || list->records == nullptr || person < 0 || person >= list->count)
        return nullptr;
    return &list->records[person];
}

// The full-size global offset of a frame: (0, 0) for the reference, whose record carries
// none, and for a frame without a record.
inline void GlobalOffset(const _tag_QTZD_ENGINE* e, int32_t frame, int32_t* dx, int32_t* dy) {
    *dx = 0;
    *dy = 0;
    if (frame == e->refIndex || e->blockOffsets == nullptr || frame < 0 ||
        frame >= e->frameCount || e->blockOffsets[frame] == nullptr)
        return;
    *dx = e->blockOffsets[frame]->globalDx;
    *dy = e->blockOffsets[frame]->globalDy;
}

}  // namespace tz_compose

#endif
