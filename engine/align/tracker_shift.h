// The tracker's reduction of its shift list to one offset, apart so that its rules can be
// checked on given lists.
#ifndef TAZENDO_ENGINE_ALIGN_TRACKER_SHIFT_H
#define TAZENDO_ENGINE_ALIGN_TRACKER_SHIFT_H

#include <cstdint>

namespace tz_align {

// Mean of the k shifts taken from n tracked points; when more than n / 3 were taken, the
// most deviant are dropped pass by pass, never the last one. The list is reordered.
void MeanShift(float (*shifts)[2], int32_t k, int32_t n, float* dx, float* dy);

// v + 0.5 above zero, v - 0.5 otherwise, truncated (halves away from zero); 0 when out of
// the i32 range.
int32_t RoundAway(double v);

}  // namespace tz_align

#endif
