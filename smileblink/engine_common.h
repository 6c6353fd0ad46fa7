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

// 64-bit (x * y + round) >> 24 helpers for the Q24 scale tables.
inline int32_t Q24(int64_t a, int64_t f) { return int32_t((a * f + (int64_t(1) << 23)) >> 24); }

}  // namespace tzsb

#endif
