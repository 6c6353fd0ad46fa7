// What the smile and blink engines share: the argument checks of a detection, the callback
// poll, and the engine-owned images and their integral images.
#ifndef TAZENDO_SMILEBLINK_ENGINE_COMMON_H
#define TAZENDO_SMILEBLINK_ENGINE_COMMON_H

#include <cstdint>

#include "smileblink/smileblink.h"

namespace tzsb {

constexpr int32_t kMaxFaces = 50;
constexpr int32_t kResultRoom = 100;  // faces the result arrays have room for
constexpr uint32_t kProbeBytes = 101376;

// The checks every detection makes before it writes anything: 0 or 2.
int32_t CheckDetectArguments(const __tag_KETH_OFFSCREEN* picture, const YOVRI_FACEINPUT* faces);
// Whether face i's box lies strictly inside the picture. A face outside is skipped alone
// (it keeps the value of a face where nothing was found) instead of failing every face.
bool FaceInside(const __tag_KETH_OFFSCREEN* picture, const int32_t* box);

// True when the callback asks to stop.
inline bool Cancelled(YOVRI_CALLBACK cb, void* user) { return cb && cb(0, user) == 1; }

// Releases a cascade block (YOVRI_qzqFree on its pointer).
void ReleaseCascade(YOVRI_HAARCASCADE** c, MMemMgr mgr);
// Copies the integral images' headers into the cascade and runs both set-up steps.
void BindCascade(YOVRI_HAARCASCADE* c, const YOVRI_IMAGE* sum, const YOVRI_IMAGE* sqSum);
// A zeroed image, or null.
YOVRI_IMAGE* CreateZeroedImage(int32_t w, int32_t h, uint32_t depth, MMemMgr mgr);

// The end of an engine's creation: once everything is allocated (ok), the record moves
// into a block of its own and its result arrays are cleared; otherwise what it holds is
// released and the answer is YOVRI_ERR_MEMORY.
template <class Rec, class Release>
int32_t PublishEngine(Rec& e, bool ok, MMemMgr mgr, int32_t* rects, int32_t* values, Rec** handle,
                      Release release) {
    Rec* rec = ok ? static_cast<Rec*>(YOVRI_qzqAlloc(sizeof(Rec), mgr)) : nullptr;
    if (!rec) {
        release(&e);
        return YOVRI_ERR_MEMORY;
    }
    MMemSet(rects, 0, 16 * kResultRoom);
    MMemSet(values, 0, 4 * kResultRoom);
    *rec = e;
    *handle = rec;
    return YOVRI_OK;
}

// Releases what an engine holds, then its record.
template <class Rec, class Release>
int32_t DestroyEngine(Rec* e, Release release) {
    if (!e) return YOVRI_ERR_INVALID;
    const MMemMgr mgr = e->mgr;
    release(e);
    void* p = e;
    YOVRI_qzqFree(&p, mgr);
    return YOVRI_OK;
}

// Clears the result entries of a detection's faces (a box and a value each).
inline void ClearResults(int32_t* rects, int32_t* values, int32_t count) {
    MMemSet(rects, 0, uint32_t(16 * count));
    MMemSet(values, 0, uint32_t(4 * count));
}

// 64-bit (x * y + round) >> 24 helpers for the Q24 scale tables.
inline int32_t Q24(int64_t a, int64_t f) { return int32_t((a * f + (int64_t(1) << 23)) >> 24); }

}  // namespace tzsb

#endif
