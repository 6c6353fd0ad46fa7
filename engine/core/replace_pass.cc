// Replaceability pass: for every frame other than the reference, where each person's face
// may be taken from and whether it may be pasted. The frames are shared between the calling
// thread and one worker, each with its own work block.
#include <cstdint>
#include <cstring>

#include "compose/compose.h"
#include "engine/core/core_internal.h"
#include "engine/engine.h"

namespace {

using tz_core::Clamp32;

int64_t FloorTo8(int64_t v) { return v >= 0 ? (v / 8) * 8 : -(((-v) + 7) / 8) * 8; }

struct Box64 {
    int64_t l, t, r, b;
};

Box64 Join(const __tag_rect& a, const __tag_rect& b, int64_t dx, int64_t dy) {
    const int64_t bl = b.left + dx, bt = b.top + dy, br = b.right + dx, bb = b.bottom + dy;
    return {a.left < bl ? a.left : bl, a.top < bt ? a.top : bt, a.right > br ? a.right : br,
            a.bottom > bb ? a.bottom : bb};
}

__tag_rect ToRect(const Box64& b) {
    return {Clamp32(b.l), Clamp32(b.t), Clamp32(b.r), Clamp32(b.b)};
}

int64_t Min64(int64_t a, int64_t b) { return a < b ? a : b; }
int64_t Max64(int64_t a, int64_t b) { return a > b ? a : b; }

// The frames [begin, end) of one thread; stops at a cancel (6) of the calling thread.
int32_t HandleFrames(_tag_QTZD_ENGINE* e, _tag_QTZD_IMAGESET* set, _tag_QTZD_MEMBLOCK* block, int32_t begin,
                     int32_t end, int32_t report) {
    for (int32_t f = begin; f < end; ++f) {
        if (f == e->refIndex || !set->images[f]) continue;
        const int32_t rc = QTZD_FaceFromImage(e, block, f, report);
        if (rc != 0) return rc;
    }
    return 0;
}

}  // namespace

extern "C" {

int32_t QTZD_CreateMemBlock(_tag_QTZD_ENGINE* engine, _tag_QTZD_MEMBLOCK* block) {
    if (!engine || !block) return 2;
    std::memset(block, 0, sizeof(*block));
    const int32_t w = engine->smallWidth, h = engine->smallHeight;
    if (w < 1 || h < 1) return 2;
    const uint64_t bytes = uint64_t(w) * uint64_t(h) * 12u + 1024u;
    if (bytes > UINT32_MAX) return 4;
    const MMemMgr m = engine->memMgr;
    if (!QTZDTRegionLabel_Init(m, &block->regionLabel, 0, 0, w, h, w, h, 500)) return 4;
    int32_t rc = QTZDCreateImage_YIG(&block->warpImage, w, h, KETH_FORMAT_I444, m);
    if (rc != 0) {
        QTZD_FreeMemBlock(engine, block);
        return rc;
    }
    block->arenaBase = static_cast<uint8_t*>(MMemAlloc(m, uint32_t(bytes)));
    if (!block->arenaBase) {
        QTZD_FreeMemBlock(engine, block);
        return 4;
    }
    block->maskBuffer = block->arenaBase;
    block->arenaSize = uint32_t(bytes);
    block->arenaUsed = uint32_t(uint64_t(w) * uint64_t(h));
    return 0;
}

int32_t QTZD_FreeMemBlock(_tag_QTZD_ENGINE* engine, _tag_QTZD_MEMBLOCK* block) {
    if (!engine || !block) return 0;
    const MMemMgr m = engine->memMgr;
    if (block->warpImage) QTZDFreeImage_YIG(&block->warpImage, m);
    if (block->regionLabel.regions || block->regionLabel.labelMap) QTZDTRegionLabel_Clear(m, &block->regionLabel);
    if (block->arenaBase) MMemFree(m, block->arenaBase);
    std::memset(block, 0, sizeof(*block));
    return 0;
}

int32_t QTZD_GetFaceOutside(const _tag_QTZD_FACELIST* refList, const _tag_QTZD_FACELIST* frameList, int32_t person,
                            int32_t dx, int32_t dy, __tag_rect* area, __tag_rect* surround) {
    if (!refList || !frameList || !area || !surround || !refList->records || !frameList->records || person < 0 ||
        person >= refList->count || person >= frameList->count)
        return 2;
    const int32_t n = refList->count < frameList->count ? refList->count : frameList->count;
    const Box64 U = Join(refList->records[person].rect, frameList->records[person].rect, dx, dy);
    const int64_t W = U.r - U.l, H = U.b - U.t;
    int64_t L = U.l - 2 * W, T = U.t - 2 * W, Rt = U.r + 2 * W, B = U.b + 2 * W;
    for (int32_t i = 0; i < n; ++i) {
        if (i == person) continue;
        const Box64 Ui = Join(refList->records[i].rect, frameList->records[i].rect, dx, dy);
        if (Ui.r < U.l)
            L = Max64(L, Ui.l);
        else if (Ui.l > U.r)
            Rt = Min64(Rt, Ui.r);
        else if (Ui.b < U.t)
            T = Max64(T, Ui.t);
        else if (Ui.t > U.b)
            B = Min64(B, Ui.b);
    }
    *area = ToRect(U);
    *surround = ToRect({Min64(L, U.l - W / 2), Min64(T, U.t - H), Max64(Rt, U.r + W / 2), Max64(B, U.b + H)});
    return 0;
}

int32_t QTZD_GetReplaceFaceTag(_tag_QTZD_ENGINE* engine, _tag_QTZD_MEMBLOCK* block, int32_t, int32_t,
                               int32_t frame) {
    if (!engine || !block || !engine->replaceable || !engine->replaceRects) return 2;
    const int32_t P = engine->personCount;
    for (int32_t p = 0; p < P; ++p) {
        const size_t k = size_t(frame) * size_t(P) + size_t(p);
        const __tag_rect& r = engine->replaceRects[k];
        engine->replaceable[k] = 0;
        // Nothing of an empty rectangle can be pasted.
        if (r.right <= r.left || r.bottom <= r.top) continue;
        QTZD_IsFaceCanReplaced(engine, block, block->maskBuffer, engine->smallWidth, engine->smallHeight, p, frame);
    }
    return 0;
}

int32_t QTZD_GetRefCurAllRect(_tag_QTZD_ENGINE* engine, _tag_QTZD_MEMBLOCK* block, int32_t dx, int32_t dy, int32_t,
                              int32_t, int32_t frame, int32_t report) {
    if (!engine || !block || !block->maskBuffer || frame < 0 || frame >= engine->frameCount || !engine->smallFrames ||
        !engine->blockOffsets || !engine->faceInfo || !engine->faceInfo->lists || engine->faceInfo->count <= frame ||
        engine->refIndex < 0 || engine->refIndex >= engine->faceInfo->count)
        return 2;
    _tag_QTZD_ENGINE* e = engine;
    const int32_t d = e->downscale, P = e->personCount, r = e->refIndex;
    const MMemMgr m = e->memMgr;
    int32_t rc = 0;
    if (QTZD_RotateBlend_optimized(e, e->blockOffsets[frame], e->smallFrames[frame], block->warpImage) == 0)
        QTZDCopyImage_YIG(e->smallFrames[frame], block->warpImage);
    if (report && (rc = tz_core::Report(e, 2)) != 0) return rc;

    std::memset(block->maskBuffer, 0, size_t(e->smallWidth) * size_t(e->smallHeight));
    const int32_t zero[2] = {0, 0};
    QTZDGetFrameDiffMap_Optimized(m, block, &block->regionLabel, e->smallFrames[frame], e->smallFrames[r],
                                  block->maskBuffer, zero);
    if (report && (rc = tz_core::Report(e, 4)) != 0) return rc;

    // A labelling short of arena leaves count -1: no regions to grow by.
    if (QTZDTRegionLabel_RegionLabel(m, block, &block->regionLabel, block->maskBuffer, 8, 255, 1) >= 0)
        QTZDMergeRegion(m, block, &block->regionLabel, block->maskBuffer, 0, 3);
    if (report && (rc = tz_core::Report(e, 2)) != 0) return rc;

    const _tag_QTZD_FACELIST* refList = &e->faceInfo->lists[r];
    const _tag_QTZD_FACELIST* curList = &e->faceInfo->lists[frame];
    const int32_t regions = block->regionLabel.count > 0 ? block->regionLabel.count : 0;
    for (int32_t p = 0; p < P; ++p) {
        __tag_rect U, O;
        __tag_rect& out = e->replaceRects[size_t(frame) * size_t(P) + size_t(p)];
        if (QTZD_GetFaceOutside(refList, curList, p, dx, dy, &U, &O) != 0) {
            out = {0, 0, 0, 0};
            continue;
        }
        __tag_rect A = U;
        for (int32_t i = 0; i < regions; ++i) {
            const TRegion& g = block->regionLabel.regions[i];
            __tag_rect G = {Clamp32(int64_t(g.left) * d), Clamp32(int64_t(g.top) * d),
                            Clamp32(int64_t(g.right) * d), Clamp32(int64_t(g.bottom) * d)};
            int32_t c = 0;
            QTZD_IsCrossed(&G, O, G, 0, &c);
            if (!c) continue;
            __tag_rect T;
            int32_t c2 = 0;
            QTZD_IsCrossed(&T, G, A, 0, &c2);
            A = T;
        }
        const int64_t g8 = 8 * int64_t(d);
        const int64_t Rl = Min64(int64_t(A.left) - g8, O.left), Rtp = Min64(int64_t(A.top) - g8, O.top);
        const int64_t Rr = Max64(int64_t(A.right) + g8, O.right), Rb = Max64(int64_t(A.bottom) + g8, O.bottom);
        // Clipped on every side, so that a face past the picture gives an empty rectangle.
        auto clip = [](int64_t v, int64_t hi) { return int32_t(v < 0 ? 0 : (v > hi ? hi : v)); };
        out.left = clip(FloorTo8(Rl - 1), e->width);
        out.top = clip(FloorTo8(Rtp - 1), e->height);
        out.right = clip(FloorTo8(Rr + 1), e->width);
        out.bottom = clip(FloorTo8(Rb + 1), e->height);
        if (out.right <= out.left || out.bottom <= out.top) out = {0, 0, 0, 0};
    }
    QTZD_GetReplaceFaceTag(e, block, dx, dy, frame);
    if (report && (rc = tz_core::Report(e, 2)) != 0) return rc;
    return 0;
}

int32_t QTZD_FaceFromImage(_tag_QTZD_ENGINE* engine, _tag_QTZD_MEMBLOCK* block, int32_t frame, int32_t report) {
    if (!engine || !engine->blockOffsets || frame < 0 || frame >= engine->frameCount) return 2;
    const _tag_QTZD_BLOCKOFFSET* rec = engine->blockOffsets[frame];
    if (!rec) return 2;
    return QTZD_GetRefCurAllRect(engine, block, rec->globalDx, rec->globalDy, rec->smallDx, rec->smallDy, frame,
                                 report);
}

int32_t QTZD_ThreadFaceFromeImage(void* arg) {
    auto* task = static_cast<_tag_QTZD_FACETASK*>(arg);
    if (!task) return 0;
    _tag_QTZD_ENGINE* e = task->engine;
    if (e && task->imageSet && task->imageSet->images) {
        const int32_t end = e->split < task->imageSet->count ? e->split : task->imageSet->count;
        HandleFrames(e, task->imageSet, task->workBlock, 0, end, 0);
    }
    task->done = 1;
    ewpoMEventSignal(task->event);
    return 0;
}

int32_t QTZD_CalFaceReplacedInfoFromImage(_tag_QTZD_ENGINE* engine, _tag_QTZD_IMAGESET* set, int32_t,
                                          const _tag_QTZD_FACEINFO*, int32_t) {
    if (!engine || !set || !set->images || set->count != engine->frameCount || !engine->replaceRects ||
        !engine->replaceable)
        return 2;
    _tag_QTZD_ENGINE* e = engine;
    _tag_QTZD_MEMBLOCK own, worker;
    int32_t rc = QTZD_CreateMemBlock(e, &own);
    if (rc != 0) return rc;
    rc = QTZD_CreateMemBlock(e, &worker);
    if (rc != 0) {
        QTZD_FreeMemBlock(e, &own);
        return rc;
    }
    _tag_QTZD_FACETASK task{e, set, nullptr, 0, &worker};
    task.event = ewpoMEventCreate(0, 0);
    ewpoMThread thread = 0;
    if (task.event) thread = ewpoMThreadCreate(QTZD_ThreadFaceFromeImage, &task);
    if (!thread) {
        if (task.event) ewpoMEventDestroy(0, task.event);
        QTZD_FreeMemBlock(e, &worker);
        QTZD_FreeMemBlock(e, &own);
        return 5;
    }
    rc = HandleFrames(e, set, &own, e->split, set->count, 1);
    // The join is what guarantees the worker is gone, whatever the wait answers.
    ewpoMEventWait(task.event, -1);
    ewpoMThreadDestory(thread);
    ewpoMEventDestroy(0, task.event);
    QTZD_FreeMemBlock(e, &worker);
    QTZD_FreeMemBlock(e, &own);
    if (rc == 0 && !task.done) rc = 5;
    return rc;
}

}  // extern "C"
