// Rectangle operations of the processing geometry ({x0, y0, x1, y1}, x1 and y1 exclusive).

#include "colorconv/pp_internal.h"

// Rewrites rectangles in place by transposing them, mirroring them inside a frame or clamping them
// to bounds.
void MSwapRect(MPPRect* r) {
    *r = MPPRect{r->y0, r->x0, r->y1, r->x1};
}

// Both new edges are computed before either is stored, since each needs the opposite old edge: in
// frame rows 0 to 100, 10..30 becomes 70..90.
void FlipUpDownRect(const MPPRect* frame, MPPRect* r) {
    const int32_t y0 = frame->y0 + frame->y1 - r->y1;
    const int32_t y1 = frame->y0 + frame->y1 - r->y0;
    r->y0 = y0;
    r->y1 = y1;
}

void MFlipLeftRightRect(const MPPRect* frame, MPPRect* r) {
    const int32_t x0 = frame->x0 + frame->x1 - r->x1;
    const int32_t x1 = frame->x0 + frame->x1 - r->x0;
    r->x0 = x0;
    r->x1 = x1;
}

namespace {
int32_t ClampTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
}  // namespace

// A rect wholly outside collapses to zero size on the nearest bound.
void MPPClipRect(MPPRect* r, const MPPRect* bounds) {
    r->x0 = ClampTo(r->x0, bounds->x0, bounds->x1);
    r->x1 = ClampTo(r->x1, bounds->x0, bounds->x1);
    r->y0 = ClampTo(r->y0, bounds->y0, bounds->y1);
    r->y1 = ClampTo(r->y1, bounds->y0, bounds->y1);
}
