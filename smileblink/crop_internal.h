// Picture checks shared by the crops and the engines.
#ifndef TAZENDO_SMILEBLINK_CROP_INTERNAL_H
#define TAZENDO_SMILEBLINK_CROP_INTERNAL_H

#include <cstdint>

#include "smileblink/smileblink.h"

namespace tzsb {

// The picture formats both engines accept.
bool IsAcceptedFormat(uint32_t format);
// Plane 0 present, positive sizes, and a pitch that holds a row of the format's pixels.
bool PictureReadable(const __tag_KETH_OFFSCREEN* picture);

}  // namespace tzsb

#endif
