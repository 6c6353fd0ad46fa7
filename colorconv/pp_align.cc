// MPPAlign: the source rectangle a destination rectangle reads (with the filter margin),
// or the destination rectangle a source rectangle feeds.

#include "colorconv/pp_internal.h"

namespace {

// Maps rectangles between the destination and the source of a built engine, to find which source
// pixels an area needs or which destination pixels it touches. MPPAlign fills in the rectangle
// that is all zero and hands the other, after a range test, to one of two mapping functions. Both
// subtract the crop or origin, apply the orientation, scale with the engine's 16.16 steps, clamp,
// and add the other side's offset back.
bool AllZero(const __tag_rect* r) { return !r->left && !r->top && !r->right && !r->bottom; }

int64_t Max0(int64_t v) { return v < 0 ? 0 : v; }

void SourceFromDestination(const MPPEngine& e, const __tag_rect& d, __tag_rect* s) {
    MPPRect r{d.left - e.dstOriginX, d.top - e.dstOriginY, d.right - e.dstOriginX, d.bottom - e.dstOriginY};
    const MPPRect frame{0, 0, e.dstWidth, e.dstHeight};
    if (e.mirrorUD) FlipUpDownRect(&frame, &r);
    if (e.mirrorLR) MFlipLeftRightRect(&frame, &r);
    if (e.transpose) MSwapRect(&r);
    const bool filtered = (e.resizeMethod & 2u) != 0;
    // With the filter, positions are taken at pixel centres: half a step less half a source pixel
    // (32768).
    const int64_t dx = filtered ? int64_t{e.stepX >> 1} - 32768 : 0;
    const int64_t dy = filtered ? int64_t{e.stepY >> 1} - 32768 : 0;
    const int64_t m = filtered ? 3 : 1;
    int64_t x0 = (int64_t{e.stepX} * r.x0 + dx) >> 16;
    // The end comes from the last pixel, x1 - 1, plus the margin. At a step of 2.0, columns 10..20
    // read 20..39 unfiltered and 20..41 filtered.
    int64_t x1 = ((int64_t{e.stepX} * (r.x1 - 1) + dx) >> 16) + m;
    int64_t y0 = (int64_t{e.stepY} * r.y0 + dy) >> 16;
    int64_t y1 = ((int64_t{e.stepY} * (r.y1 - 1) + dy) >> 16) + m;
    x0 = Max0(x0), x1 = Max0(x1), y0 = Max0(y0), y1 = Max0(y1);
    // srcRect is absolute while x0..y1 are relative to the crop, so the limits are shifted before
    // comparing.
    const int64_t lx = e.srcRect.x0 - e.srcCropX, ly = e.srcRect.y0 - e.srcCropY;
    const int64_t hx = e.srcRect.x1 - e.srcCropX, hy = e.srcRect.y1 - e.srcCropY;
    if (x0 < lx) x0 = lx;
    if (y0 < ly) y0 = ly;
    if (x1 > hx) x1 = hx;
    if (y1 > hy) y1 = hy;
    s->left = static_cast<int32_t>(x0 + e.srcCropX);
    s->top = static_cast<int32_t>(y0 + e.srcCropY);
    s->right = static_cast<int32_t>(x1 + e.srcCropX);
    s->bottom = static_cast<int32_t>(y1 + e.srcCropY);
}

void DestinationFromSource(const MPPEngine& e, const __tag_rect& s, __tag_rect* d) {
    MPPRect r{s.left - e.srcCropX, s.top - e.srcCropY, s.right - e.srcCropX, s.bottom - e.srcCropY};
    // The inverse orientation: a quarter turn one way is undone by the other.
    bool transpose = e.transpose != 0, mirrorLR = e.mirrorLR != 0, mirrorUD = e.mirrorUD != 0;
    if (e.orientation == 3) {
        mirrorLR = false;
        mirrorUD = true;
    } else if (e.orientation == 5) {
        mirrorLR = true;
        mirrorUD = false;
    }
    const MPPRect frame{0, 0, e.srcWidth, e.srcHeight};
    if (mirrorUD) FlipUpDownRect(&frame, &r);
    if (mirrorLR) MFlipLeftRightRect(&frame, &r);
    uint32_t stepX = e.stepX, stepY = e.stepY;
    int32_t extentX = e.srcWidth, extentY = e.srcHeight;
    if (transpose) {
        // After the swap, x runs along the source's height, so steps and extents must trade places
        // too.
        MSwapRect(&r);
        stepX = e.stepY, stepY = e.stepX;
        extentX = e.srcHeight, extentY = e.srcWidth;
    }
    const bool filtered = (e.resizeMethod & 2u) != 0;
    const int64_t ox = filtered ? 32768 - int64_t{stepX >> 1} : 0;
    const int64_t oy = filtered ? 32768 - int64_t{stepY >> 1} : 0;
    // A rectangle that ends at the source edge keeps its full end, to take in the last destination
    // pixels. Unfiltered at step 0.5 from width 100 to 200, x1 = 100 gives 201, cut to 200, while
    // x1 = 50 gives 99.
    const int64_t ex = r.x1 == extentX ? 0 : 1, ey = r.y1 == extentY ? 0 : 1;
    int64_t x0 = Max0(ox + int64_t{r.x0} * 65536) / stepX;
    int64_t x1 = Max0(ox + (int64_t{r.x1} - ex) * 65536) / stepX + 1;
    int64_t y0 = Max0(oy + int64_t{r.y0} * 65536) / stepY;
    int64_t y1 = Max0(oy + (int64_t{r.y1} - ey) * 65536) / stepY + 1;
    if (x1 > e.dstWidth) x1 = e.dstWidth;
    if (y1 > e.dstHeight) y1 = e.dstHeight;
    d->left = static_cast<int32_t>(x0 + e.dstOriginX);
    d->top = static_cast<int32_t>(y0 + e.dstOriginY);
    d->right = static_cast<int32_t>(x1 + e.dstOriginX);
    d->bottom = static_cast<int32_t>(y1 + e.dstOriginY);
}

bool Reasonable(const __tag_rect& r) {
    // These bounds keep the later offset subtractions and 64-bit products far from overflow.
    auto ok = [](int32_t v) { return v >= -32768 && v <= 65535; };
    return ok(r.left) && ok(r.top) && ok(r.right) && ok(r.bottom);
}

}  // namespace

extern "C" int32_t MPPAlign(MPPHandle* handle, __tag_rect* dstRect, __tag_rect* srcRect) {
    if (!handle || !handle->engine[0] || !dstRect || !srcRect) return MPP_ERR_INVALID;
    const MPPEngine& e = *handle->engine[0];
    // The source is tested first, so with both rectangles zero the source is filled in. With
    // neither zero there is nothing to fill and the call fails.
    if (AllZero(srcRect)) {
        if (!Reasonable(*dstRect)) return MPP_ERR_INVALID;
        SourceFromDestination(e, *dstRect, srcRect);
        return MPP_OK;
    }
    if (AllZero(dstRect)) {
        if (!Reasonable(*srcRect)) return MPP_ERR_INVALID;
        DestinationFromSource(e, *srcRect, dstRect);
        return MPP_OK;
    }
    return MPP_ERR_INVALID;
}
