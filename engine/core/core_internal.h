// Helpers shared by the pipeline, the replaceability pass and the result operations.
#ifndef TAZENDO_ENGINE_CORE_INTERNAL_H
#define TAZENDO_ENGINE_CORE_INTERNAL_H

#include <cstdint>

#include "engine/core/core.h"
#include "engine/engine.h"

namespace tz_core {

// Raises progress by gain and reports it; 6 when the call-back asks to cancel.
int32_t Report(_tag_QTZD_ENGINE* e, int32_t gain);
// Sets progress and reports it; 6 when the call-back asks to cancel.
int32_t ReportValue(_tag_QTZD_ENGINE* e, int32_t value);

// Allocation of count x size bytes from the engine's pool; NULL when the size does not fit
// in 32 bits.
void* AllocArray(MMemMgr mgr, uint64_t count, uint64_t size);
void* AllocZeroArray(MMemMgr mgr, uint64_t count, uint64_t size);
template <typename T>
void FreeAndNull(MMemMgr mgr, T*& p) {
    if (p) MMemFree(mgr, p);
    p = nullptr;
}

// The analysis images, maps, tracker, focus and alignment records.
void ReleaseAnalysis(_tag_QTZD_ENGINE* e);
// Per-person tables, engine face lists, persons and mask caches.
void ReleasePersons(_tag_QTZD_ENGINE* e);

}  // namespace tz_core

#endif
