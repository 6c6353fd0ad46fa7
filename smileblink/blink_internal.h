// The blink engine's record and its eye searches.
#ifndef TAZENDO_SMILEBLINK_BLINK_INTERNAL_H
#define TAZENDO_SMILEBLINK_BLINK_INTERNAL_H

#include <cstdint>

#include "smileblink/smileblink.h"

struct WEKU_ENGINE_REC {
    MMemMgr mgr;
    YOVRI_HAARCASCADE* open;
    YOVRI_HAARCASCADE* closed;
    int32_t* eyeRect;
    int32_t* values;
    YOVRI_IMAGE* crop;
    YOVRI_IMAGE* zoom;
    YOVRI_IMAGE* sum;
    YOVRI_IMAGE* sqSum;
    YOVRI_MemStorage* storage;
    uint8_t* workA;  // 16,000 bytes: the search's window decisions
    uint8_t* workB;  // 8,000 bytes: the search's window positions
};

namespace tzsb {

constexpr int32_t kEyeCrop = 60;
constexpr int32_t kWorkABytes = 16000, kWorkBBytes = 8000;
// The closed cascade's first stages run on every window; the rest only where they pass.
constexpr int32_t kClosedFrontStages = 3;

struct Region {
    int32_t x, y, w, h;
};
// The two eye regions {x, y, w, h} of a face box {left, top, right, bottom} for its
// orientation (5 to 12 laid out as upright), and the centre of the turned crop.
void EyeRegions(const int32_t* box, int32_t orient, Region* first, Region* second, int32_t* centre);

// Searches the engine's eye crop: with the closed cascade too when withClosed. The result
// sequence (in the engine's storage, elements {x, y, w, h, neighbours}) holds 1 element for
// an open eye, 2 for a closed one (each the eye's box in crop coordinates), none when
// nothing was found. 0 or 6.
int32_t EyeSearch(WEKU_ENGINE_REC* e, bool withClosed, YOVRI_Seq** result, YOVRI_CALLBACK cb, void* user);

}  // namespace tzsb

#endif
