// Progress reports, checked allocations and the release of the analysis state.
#include <cstdint>
#include <cstring>

#include "compose/compose.h"
#include "engine/core/core_internal.h"
#include "engine/engine.h"

namespace tz_core {

// Gives the engine core its progress reports, size-checked allocation and release of analysis
// state. Report adds to the counter and passes through ReportValue, which reduces the call-back's
// answer to cancel or 0. AllocZeroArray builds on AllocArray, and ReleaseAnalysis returns the
// engine to its state before analysis.
int32_t Report(_tag_QTZD_ENGINE* e, int32_t gain) {
    return ReportValue(e, int32_t(uint32_t(e->progress) + uint32_t(gain)));
}

int32_t ReportValue(_tag_QTZD_ENGINE* e, int32_t value) { return ReportProgress(e, value) == kCancel ? kCancel : 0; }

void* AllocArray(MMemMgr mgr, uint64_t count, uint64_t size) {
    // Dividing avoids overflow in the test: 1073741824 items of 4 bytes exceed the limit of
    // 1073741823 and give null.
    if (size != 0 && count > UINT32_MAX / size) return nullptr;
    const uint64_t bytes = count * size;
    // An empty array still asks for one byte.
    return MMemAlloc(mgr, uint32_t(bytes ? bytes : 1));
}

void* AllocZeroArray(MMemMgr mgr, uint64_t count, uint64_t size) {
    void* p = AllocArray(mgr, count, size);
    const uint64_t bytes = count * size;
    // The product cannot have wrapped when p is set, since AllocArray refuses such sizes.
    if (p) std::memset(p, 0, size_t(bytes != 0 ? bytes : 1));
    return p;
}

// Run this before frameCount changes, as the loops rely on it. Pointers are cleared once freed, so
// a repeated call finds nothing to release.
void ReleaseAnalysis(_tag_QTZD_ENGINE* e) {
    const MMemMgr m = e->memMgr;
    if (e->tracker) QTZDZOLN_DestroyTracker(m, &e->tracker);
    e->tracker = nullptr;
    if (e->focus) QTZDVEP_FOCUS_Uninit(m, e->focus);
    e->focus = nullptr;
    if (e->regionLabel.regions || e->regionLabel.labelMap) QTZDTRegionLabel_Clear(m, &e->regionLabel);
    std::memset(&e->regionLabel, 0, sizeof(e->regionLabel));
    if (e->smallResult) QTZDFreeImage_YIG(&e->smallResult, m);
    e->smallResult = nullptr;
    // The arrays below are sized by the frame count of the set-up that made them.
    if (e->smallFrames) {
        for (int32_t f = 0; f < e->frameCount; ++f)
            if (e->smallFrames[f]) QTZDFreeImage_YIG(&e->smallFrames[f], m);
        FreeAndNull(m, e->smallFrames);
    }
    if (e->blockOffsets) {
        for (int32_t f = 0; f < e->frameCount; ++f)
            if (e->blockOffsets[f]) QTZD_FreeBlockOffset(&e->blockOffsets[f], m);
        FreeAndNull(m, e->blockOffsets);
    }
    if (e->lumTables) {
        for (int32_t f = 0; f < e->frameCount; ++f) FreeAndNull(m, e->lumTables[f]);
        FreeAndNull(m, e->lumTables);
    }
    FreeAndNull(m, e->lumReady);
    FreeAndNull(m, e->smallMask);
    FreeAndNull(m, e->deltaY);
    FreeAndNull(m, e->bandMap);
    FreeAndNull(m, e->interiorMap);
    FreeAndNull(m, e->diffMaskCache);
    FreeAndNull(m, e->lineBuffer);
    e->smallWidth = e->smallHeight = 0;
    e->analysisReady = 0;
}

}  // namespace tz_core
