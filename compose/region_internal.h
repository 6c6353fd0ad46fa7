// Limits and checks shared by the labelling and the region measures.
#ifndef TAZENDO_COMPOSE_REGION_INTERNAL_H
#define TAZENDO_COMPOSE_REGION_INTERNAL_H

#include <cstdint>

#include "compose/compose.h"

namespace tz_compose {

// Boxes are kept in 16 bits while labelling and labels are read as signed 16-bit values.
constexpr int32_t kMaxRegionSide = 32767;
constexpr int32_t kMaxRegionCount = 32768;

// An object made by QTZDTRegionLabel_Init and not cleared (its count aside).
bool RegionLabelShapeOk(const TRegionLabel* label);
// The same with a count of at most maxCount.
bool RegionLabelUsable(const TRegionLabel* label);
// count when the object is usable and holds regions, else 0.
int32_t LiveCount(const TRegionLabel* label);

}  // namespace tz_compose

#endif
