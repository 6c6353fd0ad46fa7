// Processing: takes the caller's planes into the engines, splits a block-mode-256
// rectangle between the three engines, cuts transposing work into bands, positions the
// destination pointers at each piece's first output pixel and calls the converter.

#include "colorconv/pp_internal.h"

namespace {

// Runs a conversion from the caller's planes down to the converter calls. MPProcessEx shifts the
// destination planes and hands over to MPProcess, which passes rectangles to MPProcessEngine; that
// clips them, cuts bands and calls the converter. Planes and pitches are stored in the engine on
// each call, so calls sharing a handle must not overlap in time. Pointers are moved as integers
// because MPProcessEx can place a plane start ahead of the caller's buffer.
uint8_t* Advance(uint8_t* p, int64_t bytes) {
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(bytes));
}

MPPRect Placement(const MPPEngine& e) {
    return MPPRect{e.dstOriginX, e.dstOriginY, e.dstOriginX + e.dstWidth, e.dstOriginY + e.dstHeight};
}

bool IsSwappedPlanar(uint32_t code) { return code >= kFmtPlanarSwapGeneral && code <= 772; }

// Takes one side's planes into its format info; false when a plane the format needs is
// missing.
bool TakePlanes(MPPFormatInfo& f, uint8_t* const plane[3], const int32_t pitch[3]) {
    if (f.planeCount == 3) {
        if (!plane[1] || !plane[2]) return false;
        // Swapped planar codes, 768 to 772, exchange the caller's second and third planes; the
        // two-plane codes lie outside that range and pass unchanged.
        const bool swap = IsSwappedPlanar(f.code);
        f.plane[0] = plane[0];
        f.plane[1] = swap ? plane[2] : plane[1];
        f.plane[2] = swap ? plane[1] : plane[2];
        for (int p = 0; p < 3; ++p) f.pitch[p] = pitch[p];
    } else {
        // One plane serves all components: code 513 yields pointers at bytes 0, 1 and 3, all with
        // the pitch of plane 0.
        f.plane[0] = plane[0] + f.offsetY;
        f.plane[1] = plane[0] + f.offsetU;
        f.plane[2] = plane[0] + f.offsetV;
        for (int p = 0; p < 3; ++p) f.pitch[p] = pitch[0];
    }
    return true;
}

// Tests absolute destination coordinates, not distances from the placement origin.
bool Aligned(const MPPRect& r, int32_t a) {
    return r.x0 % a == 0 && r.y0 % a == 0 && r.x1 % a == 0 && r.y1 % a == 0;
}

int32_t BlockAlignOf(uint32_t blockMode) {
    if (blockMode == 2) return 2;
    if (blockMode == 3 || blockMode == 4) return 4;
    return 1;
}

// Both expect non-negative edges, since division truncates toward zero. With a = 4, 5 rounds up to
// 8 and 7 rounds down to 4.
int32_t RoundUp(int32_t v, int32_t a) { return ((v + a - 1) / a) * a; }
int32_t RoundDown(int32_t v, int32_t a) { return (v / a) * a; }

MPPRect Intersect(const MPPRect& a, const MPPRect& b) {
    MPPRect r = a;
    MPPClipRect(&r, &b);
    return r;
}

bool Empty(const MPPRect& r) { return r.x0 >= r.x1 || r.y0 >= r.y1; }

}  // namespace

int32_t MPProcessEngine(MPPEngine* engine, uint8_t* const dstPlane[3], const MPPRect* rect,
                        const int32_t dstPitch[3], uint8_t* const srcPlane[3], const int32_t srcPitch[3],
                        int32_t align) {
    if (!engine || !dstPlane || !dstPitch || !srcPlane || !srcPitch) return MPP_ERR_INVALID;
    MPPEngine& e = *engine;
    const MPPRect place = Placement(e);
    MPPRect r = place;
    if (rect) {
        r = *rect;
        if (r.x0 < place.x0) r.x0 = place.x0;
        if (r.y0 < place.y0) r.y0 = place.y0;
        if (r.x1 > place.x1) r.x1 = place.x1;
        if (r.y1 > place.y1) r.y1 = place.y1;
    }
    if (Empty(r)) return MPP_OK;
    // Block converters cover whole blocks: a piece off the block grid would be written past.
    if (align > 1 && !Aligned(r, align)) return MPP_ERR_INVALID;
    if (!TakePlanes(e.src, srcPlane, srcPitch) || !TakePlanes(e.dst, dstPlane, dstPitch)) return MPP_ERR_INVALID;
    if (!e.convert) return MPP_OK;

    // Without transposing, one band covers the whole rectangle. Otherwise 100 rows run as 32, 32,
    // 32 and 4; band heights are multiples of 4, so the cuts stay on the block grid.
    const int32_t band = e.transpose ? (e.perfMode == 4 ? 64 : 32) : (r.y1 - r.y0);
    for (int32_t top = r.y0; top < r.y1; top += band) {
        MPPRect piece{r.x0, top, r.x1, r.y1 - top > band ? top + band : r.y1};
        int32_t pitches[3];
        for (int p = 0; p < 3; ++p) pitches[p] = e.mirrorUD ? -e.dst.pitch[p] : e.dst.pitch[p];
        // A mirrored converter writes from the far edge backwards, so its first pixel is the last
        // column or row of the piece.
        const uint32_t x = static_cast<uint32_t>(e.mirrorLR ? piece.x1 - 1 : piece.x0);
        const uint32_t y = static_cast<uint32_t>(e.mirrorUD ? piece.y1 - 1 : piece.y0);
        uint8_t* dst[3] = {nullptr, nullptr, nullptr};
        for (int p = 0; p < 3; ++p) {
            if (!e.dst.plane[p]) continue;
            // Dividing first finds the sample that covers the pixel: with 2 by 2 subsampling and
            // 2-byte samples, x = 7, y = 4 gives 6 bytes plus two pitches. The stored pitch is
            // used here, not the negated one, because y already names the starting row.
            dst[p] = Advance(e.dst.plane[p], int64_t{e.dstSampleSize[p]} * (x / e.dstLayout.hSub[p]) +
                                                 int64_t{y / e.dstLayout.vSub[p]} * e.dst.pitch[p]);
        }
        MPPRect cr = piece;
        // The placement is in destination orientation, so both flips must come before the swap
        // into source orientation.
        if (e.mirrorUD) FlipUpDownRect(&place, &cr);
        if (e.mirrorLR) MFlipLeftRightRect(&place, &cr);
        if (e.transpose) MSwapRect(&cr);
        const __tag_rect call{cr.x0, cr.y0, cr.x1, cr.y1};
        e.convert(&call, pitches, e.src.pitch, dst, e.src.plane, engine);
    }
    return MPP_OK;
}

extern "C" {

int32_t MPProcess(MPPHandle* handle, uint8_t* const dstPlane[3], const __tag_rect* dstRect,
                  const int32_t dstPitch[3], uint8_t* const srcPlane[3], const int32_t srcPitch[3]) {
    if (!handle || !dstPlane || !dstPitch || !srcPlane || !srcPitch || !dstPlane[0] || !srcPlane[0])
        return MPP_ERR_INVALID;
    MPPEngine* e1 = handle->engine[0];
    if (!e1) return MPP_OK;
    MPPRect given;
    if (dstRect) given = MPPRect{dstRect->left, dstRect->top, dstRect->right, dstRect->bottom};
    // A single-mode handle has no other engine for the edges, so a rectangle off its block grid is
    // refused.
    if (handle->blockMode != 256)
        return MPProcessEngine(e1, dstPlane, dstRect ? &given : nullptr, dstPitch, srcPlane, srcPitch,
                               BlockAlignOf(handle->blockMode));

    MPPEngine* e2 = handle->engine[1];
    MPPEngine* e3 = handle->engine[2];
    // The split works inside the placement so that the aligned interior never reaches past
    // the picture.
    const MPPRect R = dstRect ? Intersect(given, Placement(*e1)) : Placement(*e1);
    if (Empty(R)) return MPP_OK;
    const bool wordAligned = dstPitch[0] % 4 == 0 && srcPitch[0] % 4 == 0 &&
                             reinterpret_cast<uintptr_t>(dstPlane[0]) % 4 == 0 &&
                             reinterpret_cast<uintptr_t>(srcPlane[0]) % 4 == 0;
    // Mirroring keeps 4-pixel blocks on the grid only if the size is a multiple of 4: at origin 0
    // and width 10, block 0 to 4 lands on 6 to 10.
    const bool e3Fits = (!e3->mirrorLR && !e3->mirrorUD) || (e3->dstWidth % 4 == 0 && e3->dstHeight % 4 == 0);
    MPPEngine* inner = wordAligned && e3Fits ? e3 : e2;
    const int32_t a = inner == e3 ? 4 : 2;
    const MPPRect bounds = Intersect(R, Placement(*inner));
    // Shrinks to whole blocks: with a = 4, columns 3 to 18 become 4 to 16.
    MPPRect in{RoundUp(bounds.x0, a), RoundUp(bounds.y0, a), RoundDown(bounds.x1, a), RoundDown(bounds.y1, a)};
    // Collapsing to the corner of R makes the second strip cover all of R, so the first engine
    // does everything.
    if (Empty(bounds)) in = MPPRect{R.x0, R.y0, R.x0, R.y0};
    // Rounding can cross the edges: 5 to 7 becomes 8 to 4, then 4 to 4. That lies outside R, which
    // is why each strip is clipped below.
    if (in.x0 > in.x1) in.x0 = in.x1;
    if (in.y0 > in.y1) in.y0 = in.y1;
    int32_t r = MPP_OK;
    if (in.x0 < in.x1 && in.y0 < in.y1) r = MPProcessEngine(inner, dstPlane, &in, dstPitch, srcPlane, srcPitch, a);
    if (r != MPP_OK) return r;
    // The side strips span only the interior rows, so no pixel is converted twice.
    const MPPRect strips[4] = {{R.x0, R.y0, R.x1, in.y0},
                               {R.x0, in.y1, R.x1, R.y1},
                               {R.x0, in.y0, in.x0, in.y1},
                               {in.x1, in.y0, R.x1, in.y1}};
    for (const MPPRect& s0 : strips) {
        MPPRect s = s0;
        MPPClipRect(&s, &R);
        if (Empty(s)) continue;
        r = MPProcessEngine(e1, dstPlane, &s, dstPitch, srcPlane, srcPitch, 1);
        if (r != MPP_OK) return r;
    }
    return MPP_OK;
}

int32_t MPProcessEx(MPPHandle* handle, uint8_t* const dstPlane[3], const MPPPoint* point,
                    const __tag_rect* dstRect, const int32_t dstPitch[3], uint8_t* const srcPlane[3],
                    const int32_t srcPitch[3]) {
    if (!point) return MPP_ERR_INVALID;
    if (!handle || !dstPlane || !dstPitch || !srcPlane || !srcPitch || !dstPlane[0] || !srcPlane[0])
        return MPP_ERR_INVALID;
    if (point->x < 0 || point->y < 0 || point->x > 32767 || point->y > 32767) return MPP_ERR_INVALID;
    const MPPEngine* e = handle->engine[0];
    if (!e) return MPP_OK;
    uint8_t* moved[3] = {dstPlane[0], dstPlane[1], dstPlane[2]};
    const uint32_t x = static_cast<uint32_t>(point->x), y = static_cast<uint32_t>(point->y);
    // A single-plane format needs only plane 0 moved, since TakePlanes derives the other pointers
    // from it.
    for (uint32_t p = 0; p < e->dst.planeCount && p < 3; ++p) {
        if (!moved[p]) continue;
        // Undoes the offset MPProcessEngine adds, so the pixel at point lands on the caller's
        // plane start. For point (8, 4), 1-byte samples and 2 by 2 subsampling, that is 4 bytes
        // and two pitches back.
        moved[p] = Advance(moved[p], -(int64_t{y / e->dstLayout.vSub[p]} * dstPitch[p] +
                                       int64_t{e->dstSampleSize[p]} * (x / e->dstLayout.hSub[p])));
    }
    return MPProcess(handle, moved, dstRect, dstPitch, srcPlane, srcPitch);
}

}  // extern "C"
