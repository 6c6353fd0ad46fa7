// The paste mask of one person from one frame at analysis scale: a graph-cut seam round
// the face when its differences stay near it, else the cleaned difference regions; its
// steps, the face- and difference-mask caches, and two copy helpers of the exported set.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>

#include "compose/compose.h"
#include "compose/engine_access.h"
#include "compose/region_pass.h"
#include "engine/engine.h"
#include "platform/platform.h"

namespace tz_compose {
namespace {

constexpr int32_t kMaxSide = 32767; // the region grower's queues hold 16-bit coordinates

// With y as the second argument this is also the offset of row y, and most loops here use it that
// way. Both factors are widened before the multiplication, so the product is formed in size_t; a
// negative argument would become a huge one, so callers check or clip first.
size_t Pixels(int32_t w, int32_t h) { return static_cast<size_t>(w) * static_cast<size_t>(h); }

bool MapShapeOk(int32_t w, int32_t h) { return w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide; }

// The rect [left, right) x [top, bottom) cut to a map of w x h.
__tag_rect ClipToMap(const __tag_rect& r, int32_t w, int32_t h) {
    // A rect wholly outside comes back with its edges crossed, not as an error: on a map 10 wide,
    // [-5, 3) becomes [0, 3), but [12, 15) becomes [12, 10). Loops over the result then run zero
    // times, and EmptyRect reports it as empty.
    return __tag_rect{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, w),
                      std::min(r.bottom, h)};
}

bool EmptyRect(const __tag_rect& r) { return r.right <= r.left || r.bottom <= r.top; }

bool Crossed(const __tag_rect& a, const __tag_rect& b) {
    int32_t flag = 0;
    __tag_rect out;
    QTZD_IsCrossed(&out, a, b, 0, &flag);
    return flag != 0;
}

// Pixels of the label inside a rect, the rect cut to the map first.
int32_t LabelCountIn(const __tag_rect& r, const uint8_t* labels, int32_t w, int32_t h, uint8_t label) {
    // Face rects can reach past the map, for instance after the frame's offset is applied, so the
    // cut has to come before anything indexes labels with them.
    const __tag_rect c = ClipToMap(r, w, h);
    if (EmptyRect(c)) return 0;
    return QTZD_AndMask(&c, labels, w, label);
}

// The analysis maps the build works on, all smallWidth x smallHeight.
bool EngineMapsOk(const _tag_QTZD_ENGINE* e) {
    const __tag_KETH_OFFSCREEN* r = e->smallResult;
    return e->smallMask != nullptr && r != nullptr && r->width == e->smallWidth &&
           r->height == e->smallHeight && MapShapeOk(e->smallWidth, e->smallHeight);
}

// One pass over the nonzero regions of a map seeded inside rect, with a label map of the
// map's size from the engine's manager: 0, 2 (bad argument), 4 (no scratch) or the
// grower's code.
template <class Visit>
int32_t EachRegion(_tag_QTZD_ENGINE* e, const uint8_t* map, const __tag_rect* rect, int32_t w,
                   int32_t h, Visit&& visit) {
    // The label map handed to visit is the one the pass labels regions in, so a visitor finds a
    // region's pixels as those equal to g.label inside its box. A visitor may clear pixels of the
    // very map being scanned: QTZD_RemoveDiffmask does so, although the map is read through a
    // const pointer here.
    if (e == nullptr || map == nullptr || rect == nullptr || !MapShapeOk(w, h)) return 2;
    Scratch labelMap(e->memMgr, nullptr, Pixels(w, h));
    if (!labelMap.ok()) return 4;
    const uint8_t* labels = labelMap.bytes();
    RegionPass pass(e->memMgr, nullptr, map, w, h, w, labelMap.bytes());
    pass.Reset();
    return pass.Scan(*rect, [](uint8_t v) { return v != 0; }, [&](const GrownRegion& g) -> int32_t {
        visit(labels, g);
        return 0;
    });
}

// A cache call names an engine with its mask and an index below count.
bool CacheCallOk(const _tag_QTZD_ENGINE* e, int32_t index, bool persons) {
    // The two caches differ in shape. Persons have an array of planes, which must exist before a
    // slot can be picked; frames share one plane, whose absence is left to the caller, since a
    // store makes it and a load reports 5.
    if (e == nullptr || e->smallMask == nullptr || e->smallWidth < 1 || e->smallHeight < 1 || index < 0)
        return false;
    return persons ? e->maskCache != nullptr && index < e->personCount : index < e->frameCount;
}

// A cache plane of the analysis size, made zeroed on first use; NULL when it cannot be had.
uint8_t* CachePlane(_tag_QTZD_ENGINE* e, uint8_t** slot) {
    if (*slot == nullptr) {
        const size_t n = Pixels(e->smallWidth, e->smallHeight);
        // The allocator takes a 32-bit size, so a larger count is refused here before the cast
        // could cut it down.
        if (n > UINT32_MAX) return nullptr;
        uint8_t* plane = static_cast<uint8_t*>(MMemAlloc(e->memMgr, static_cast<uint32_t>(n)));
        if (plane == nullptr) return nullptr;
        // The zeroing matters because eight owners share the plane and a store changes one bit of
        // each byte. Without it, the bits of owners not yet stored would be read back as random
        // mask pixels. The slot is set after this, so a failed allocation leaves it NULL and the
        // next call tries again.
        MMemSet(plane, 0, static_cast<uint32_t>(n));
        *slot = plane;
    }
    return *slot;
}

// The bit is written for both outcomes, so storing again replaces the old mask instead of adding
// to it. With bit 2 and a plane byte of 5, a nonzero mask pixel gives 7 and a zero one leaves 5; a
// byte of 7 goes back to 5 on zero. A bit of 0 changes nothing.
void StoreBit(const uint8_t* mask, uint8_t* plane, size_t n, uint8_t bit) {
    for (size_t i = 0; i < n; ++i)
        plane[i] = static_cast<uint8_t>((plane[i] & ~bit) | (mask[i] != 0 ? bit : 0));
}

// One bit a pixel cannot hold grey levels: a blurred edge value of 40 that went through StoreBit
// comes back as 255. A bit of 0 yields an empty mask.
void LoadBit(uint8_t* mask, const uint8_t* plane, size_t n, uint8_t bit) {
    for (size_t i = 0; i < n; ++i) mask[i] = (plane[i] & bit) != 0 ? 255 : 0;
}

// The span [l, r] of a row's pixels of 128 or more inside [x0, x1); false when none.
bool RowSpan(const uint8_t* row, int32_t x0, int32_t x1, int32_t* l, int32_t* r) {
    // The span runs from the first to the last set pixel and ignores gaps between them: with set
    // pixels at 3 and 9 alone, the result is 3 and 9. When there is none, the outputs stay
    // unwritten, so a caller must test the result before using them.
    int32_t a = x0;
    while (a < x1 && row[a] < 128) ++a;
    if (a >= x1) return false;
    // This scan needs no lower bound, because the pixel found at a stops it at the latest.
    int32_t b = x1 - 1;
    while (row[b] < 128) --b;
    *l = a;
    *r = b;
    return true;
}

// One sweep of the hole filling over rows from `first` to `last` (either direction): each
// span follows the previous one, an edge moving inward only halfway, a span much narrower
// than the previous taking the previous instead.
void FillSweep(uint8_t* map, int32_t w, int32_t x0, int32_t x1, int32_t first, int32_t last) {
    // The direction comes from the order of the two rows, and the loop ends by comparing y with
    // last after the row is done. Both end rows are therefore included, and equal rows give a
    // sweep of one row.
    const int32_t step = first <= last ? 1 : -1;
    bool havePrev = false;
    int32_t prevL = 0, prevR = 0;
    for (int32_t y = first;; y += step) {
        uint8_t* row = map + Pixels(w, y);
        int32_t l, r;
        // A row with no set pixel is left empty, but the remembered span survives it, so the next
        // row with pixels is still compared with the last one that had some.
        if (RowSpan(row, x0, x1, &l, &r)) {
            if (havePrev) {
                // With a previous span of 10 to 50 and a row of 20 to 29, 40 is more than 4 * 9,
                // so the row takes 10 to 50. With 20 to 30, 40 is not more than 40, so the edges
                // move halfway instead: 15 and 40. A row of one pixel has width 0 here and loses
                // to any previous span wider than one pixel.
                if (int64_t{prevR} - prevL > 4 * (int64_t{r} - l)) {
                    l = prevL;
                    r = prevR;
                } else {
                    // An edge that moves outward is taken as found. Since l can only fall and r
                    // only rise here, a span never gets narrower than the pixels it was read from.
                    if (l > prevL) l = (l + prevL) >> 1;
                    if (r < prevR) r = (r + prevR) >> 1;
                }
            }
            if (l <= r) std::fill(row + l, row + r + 1, uint8_t{255});
            // The adjusted span is remembered, not the one read, so a sudden narrowing is spread
            // over several rows, and a run of very narrow rows keeps the full earlier width.
            prevL = l;
            prevR = r;
            havePrev = true;
        }
        if (y == last) break;
    }
}

}  // namespace
}  // namespace tz_compose

using tz_compose::ClipToMap;
using tz_compose::Crossed;
using tz_compose::EmptyRect;
using tz_compose::GrownRegion;
using tz_compose::Pixels;
using tz_compose::RegionPass;
using tz_compose::Scratch;

extern "C" {

int32_t QTZV_IsFaceDetected(const _tag_QTZD_FACERECORD* face) {
    return face != nullptr && face->undetected == 0 ? 1 : 0;
}

int32_t QTZD_OnlyFaceDiff(const _tag_QTZD_ENGINE* engine, const __tag_rect* face, int32_t flag) {
    if (engine == nullptr || face == nullptr) return 0;
    // Just the size of the difference box counts, not where it lies. For a face of 40 x 50 it must
    // be under 80 wide and under 150 high. The result depends on engine->maskRect at the moment of
    // the call, so anything that rewrites that rect has to be ordered with care around it.
    const __tag_rect& m = engine->maskRect;
    const int64_t fw = int64_t{face->right} - face->left, fh = int64_t{face->bottom} - face->top;
    return int64_t{m.right} - m.left < 2 * fw && int64_t{m.bottom} - m.top < 3 * fh && flag > 0
               ? 1
               : 0;
}

int32_t QTZD_MaskIsSmall(const _tag_QTZD_ENGINE* engine, const __tag_rect* b, int32_t orient) {
    if (engine == nullptr || b == nullptr) return 0;
    const __tag_rect& m = engine->maskRect;
    // Clear of both sides across the head axis, or reaching the map's edge on them.
    auto clear = [](int64_t lo, int64_t hi, int64_t bLo, int64_t bHi, int64_t size) {
        // With b from 40 to 160 on a map of 200, the low edge passes from 53 up or at 11 and
        // below, and the high edge passes up to 147 or from 189 on. Both edges must pass, each by
        // either test.
        return (lo > bLo + 12 || lo <= 11) && (hi < bHi - 12 || hi >= size - 11);
    };
    // The sides compared are left and right for an upright or upside-down head and top and bottom
    // for one lying on its side. An unknown orientation answers 0, so QTZD_GetMask then adds
    // nothing to the seam.
    switch (orient) {
        case FACE_ORIENT_0:
        case FACE_ORIENT_180:
            return clear(m.left, m.right, b->left, b->right, engine->smallWidth) ? 1 : 0;
        case FACE_ORIENT_90:
        case FACE_ORIENT_270:
            return clear(m.top, m.bottom, b->top, b->bottom, engine->smallHeight) ? 1 : 0;
        default:
            return 0;
    }
}

int32_t QTZD_AddMaskByFaceRect(uint8_t* mask, const uint8_t* c1, const uint8_t* c2,
                               const __tag_rect* b, const __tag_rect* face, int32_t width,
                               int32_t height, int32_t orient) {
    if (mask == nullptr || c1 == nullptr || c2 == nullptr) return 4;
    if (b == nullptr || face == nullptr || width < 1 || height < 1) return 2;
    // The sum is taken in 64 bits because two large 32-bit edges could overflow; the halved value
    // fits again. Edges 40 and 81 give 60.
    const int32_t midX = static_cast<int32_t>((int64_t{face->left} + face->right) >> 1);
    const int32_t midY = static_cast<int32_t>((int64_t{face->top} + face->bottom) >> 1);
    __tag_rect half;
    // The area runs from one outer side of b to the middle of the face, the side being chosen by
    // the orientation: the top for 0, the left for 90, the right for 270 and the bottom for 180.
    // The sideways cases also end at the face's bottom row rather than at b's. An unknown
    // orientation leaves the mask untouched and still returns 0.
    switch (orient) {
        case FACE_ORIENT_0: half = {b->left, b->top, b->right, midY}; break;
        case FACE_ORIENT_90: half = {b->left, b->top, midX, face->bottom}; break;
        case FACE_ORIENT_270: half = {midX, b->top, b->right, face->bottom}; break;
        case FACE_ORIENT_180: half = {b->left, midY, b->right, b->bottom}; break;
        default: return 0;
    }
    const __tag_rect r = ClipToMap(half, width, height);
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const size_t row = Pixels(width, y);
        // Both maps must be exactly 255. In QTZD_GetMask they are blurred beforehand, so a pixel
        // in a soft edge of either map is not added. Pixels are only ever added here, so the
        // seam's own area is kept.
        for (int32_t x = r.left; x < r.right; ++x)
            if (c1[row + x] == 255 && c2[row + x] == 255) mask[row + x] = 255;
    }
    return 0;
}

int32_t QTZD_RemoveDiffmask(_tag_QTZD_ENGINE* engine, uint8_t* diff, const uint8_t* mask,
                            const __tag_rect* rect, int32_t width, int32_t height) {
    // The mask is tested here because EachRegion does not know about it; the engine, the map, the
    // rect and the size are tested there.
    if (mask == nullptr) return 2;
    return tz_compose::EachRegion(engine, diff, rect, width, height,
                                  [&](const uint8_t* labels, const GrownRegion& g) {
                                      // Over the whole inclusive box: one past its far sides.
                                      const __tag_rect box{g.minX, g.minY, g.maxX + 1, g.maxY + 1};
                                      // The decision is made for the region as a whole: a result
                                      // of 11 keeps all of its pixels, even those far from the
                                      // mask, and 10 removes all of them.
                                      if (QTZD_MaskAndMask(&box, mask, labels, width, g.label) <= 10)
                                          QTZD_RegionToZero(diff, width, labels, g.label, g.minX,
                                                            g.maxX, g.minY, g.maxY);
                                  });
}

int32_t QTZD_TagOtherDiffClip(_tag_QTZD_ENGINE* engine, const uint8_t* tags, uint8_t* mask,
                              const __tag_rect* rect, int32_t width, int32_t height) {
    // Regions are grown on tags but cleared from mask, so tags itself is not changed and a tagged
    // region that misses the mask has no effect.
    if (mask == nullptr) return 2;
    return tz_compose::EachRegion(engine, tags, rect, width, height,
                                  [&](const uint8_t* labels, const GrownRegion& g) {
                                      if (QTZD_RegionInMask(mask, width, labels, g.label, g.minX,
                                                            g.maxX, g.minY, g.maxY) > 0)
                                          QTZD_RegionToZero(mask, width, labels, g.label, g.minX,
                                                            g.maxX, g.minY, g.maxY);
                                  });
}

int32_t QTZD_FillHoleInside(_tag_QTZD_ENGINE* engine, uint8_t* mask, uint8_t* copy, int32_t width,
                            int32_t height, const __tag_rect* rs, const __tag_rect* face) {
    (void)engine;
    if (mask == nullptr || copy == nullptr) return 2;
    if (rs == nullptr || face == nullptr || width < 1 || height < 1) return 2;
    const __tag_rect f = ClipToMap(*face, width, height);
    // The face is filled before the sweeps so that its rows have a span at least as wide as the
    // face for the neighbouring rows to follow. The test on left and right keeps std::fill from
    // getting a reversed range when the face lies outside the map.
    for (int32_t y = f.top; y < f.bottom && f.left < f.right; ++y)
        std::fill(mask + Pixels(width, y) + f.left, mask + Pixels(width, y) + f.right, uint8_t{255});
    // Each sweep carries its span from row to row, so its result depends on its direction. Two
    // maps with the same start let the downward and the upward sweep run independently; in one map
    // the second would follow rows the first had already widened.
    std::copy(mask, mask + Pixels(width, height), copy);

    const __tag_rect r = ClipToMap(*rs, width, height);
    // This return and the next one for a rect without set pixels leave the filled face in place
    // and report success.
    if (EmptyRect(r)) return 0;
    int32_t l, rr;
    int32_t top = r.top;
    while (top < r.bottom && !tz_compose::RowSpan(mask + Pixels(width, top), r.left, r.right, &l, &rr))
        ++top;
    if (top >= r.bottom) return 0;
    // Row top is known to have a span, so the upward search ends there at the latest without a
    // bound of its own.
    int32_t bottom = r.bottom - 1;
    while (!tz_compose::RowSpan(mask + Pixels(width, bottom), r.left, r.right, &l, &rr)) --bottom;

    tz_compose::FillSweep(mask, width, r.left, r.right, top, bottom);
    tz_compose::FillSweep(copy, width, r.left, r.right, bottom, top);
    // The result is the union of both sweeps. The rows above top and below bottom had no span
    // inside the rect and are left as they were.
    for (int32_t y = top; y <= bottom; ++y) {
        const size_t row = Pixels(width, y);
        for (int32_t x = r.left; x < r.right; ++x)
            if (copy[row + x] >= 128) mask[row + x] = 255;
    }
    return 0;
}

int32_t QTZD_RemoveOtherFaceMask(_tag_QTZD_ENGINE* engine, const __tag_rect* rs,
                                 const __tag_rect* areas, uint8_t* mask, int32_t width,
                                 int32_t height, int32_t person) {
    if (mask == nullptr) return 2;
    if (engine == nullptr || rs == nullptr || areas == nullptr || person < 0 ||
        person >= engine->personCount || !tz_compose::MapShapeOk(width, height))
        return 2;
    const MMemMgr mm = engine->memMgr;
    // The label map first, so that a refusal leaves the mask as it was.
    Scratch labelMap(mm, nullptr, Pixels(width, height));
    if (!labelMap.ok()) return 4;
    uint8_t* labels = labelMap.bytes();
    Erode_OJB(mask, width, width, height);

    const __tag_rect& F = areas[person];
    const __tag_rect R = *rs;
    RegionPass pass(mm, nullptr, mask, width, height, width, labels);
    pass.Reset();
    // Regions already dealt with are painted 0 or 1, and both fail this test, so a later scan does
    // not start from them again.
    auto isSeed = [](uint8_t v) { return v > 1; };
    // A region of 20 pixels or more leaves the value 1 as a trace, a smaller one disappears. That
    // 1 is below the 128 needed by RowSpan, so it does not count when spans are read, and
    // QTZD_GetMask passes the same value to QTZD_TagOtherDiffExtend afterwards.
    auto tagOf = [](const GrownRegion& g) -> uint8_t { return g.count > 19 ? 1 : 0; };
    auto paint = [&](const GrownRegion& g, int64_t x0, int64_t x1, uint8_t v) {
        // The region's pixels all lie in its box, so the columns are cut to it.
        x0 = std::max<int64_t>(x0, g.minX);
        x1 = std::min<int64_t>(x1, g.maxX);
        if (x0 <= x1)
            QTZD_SetRegionGrowLabel(mask, width, v, labels, g.label, int32_t(x0), int32_t(x1),
                                    g.minY, g.maxY);
    };
    // This works on the label map and leaves the mask alone, so the part of a divided region on
    // this person's side keeps its mask pixels. The columns are cut to the box first, which also
    // makes the casts to 32 bits fit.
    auto release = [&](const GrownRegion& g, int64_t x0, int64_t x1) {
        x0 = std::max<int64_t>(x0, g.minX);
        x1 = std::min<int64_t>(x1, g.maxX);
        if (x0 <= x1)
            QTZD_SetRegionGrowLabelTag(labels, width, g.label, int32_t(x0), int32_t(x1), g.minY,
                                       g.maxY);
    };

    // The starting values mean that no other face lies on that side. Otherwise each ends up at the
    // far edge of a neighbour: the smallest right edge among faces to the right, the largest left
    // edge among faces to the left. An area without height still counts here, although it is not
    // scanned.
    int32_t rightLimit = width, leftLimit = 0;
    for (int32_t i = 0; i < engine->personCount; ++i) {
        if (i == person) continue;
        const __tag_rect& A = areas[i];
        if (F.right < A.left) rightLimit = std::min(rightLimit, A.right);
        if (F.left > A.right) leftLimit = std::max(leftLimit, A.left);
        if (A.bottom <= A.top) continue;
        // These are the middle columns of the gap on each side, rounded up. With F.right at 100
        // and A.left at 140, midR is 120, so a region from 90 to 170 that reaches well into F is
        // painted from 120 to 170 and released from 90 to 120.
        const int64_t midL = (int64_t{F.left} + A.right + 1) >> 1;
        const int64_t midR = (int64_t{F.right} + A.left + 1) >> 1;
        const int32_t rc = pass.Scan(A, isSeed, [&](const GrownRegion& g) -> int32_t {
            const uint8_t tag = tagOf(g);
            // A region with at most 10 pixels in this person's face belongs to the other person
            // and is painted whole. One that has more is divided at the middle, provided the faces
            // are more than 8 columns apart; when they are closer or overlap, neither branch
            // applies and the region stays whole.
            const int32_t in = tz_compose::LabelCountIn(F, labels, width, height, g.label);
            if (!Crossed(g.box(), F) || in <= 10) {
                paint(g, g.minX, g.maxX, tag);
            } else if (int64_t{F.right} + 8 < A.left) {
                paint(g, midR, g.maxX, tag);
                release(g, g.minX, midR);
            } else if (int64_t{F.left} - 8 > A.right) {
                paint(g, g.minX, midL, tag);
                release(g, midL, g.maxX);
            }
            return 0;
        });
        if (rc != 0) return rc;
    }

    // The second pass looks beyond the middle between this face and the limit. With F.right at 100
    // and rightLimit at 180, x1 is 281 >> 1 = 140; with F.left at 60 and leftLimit at 20, x0 is 81
    // >> 1 = 40. Without a neighbour the column is the map's edge, and in both cases it is then
    // held inside the replace rect.
    int64_t x1 = rightLimit < width ? (int64_t{F.right} + 1 + rightLimit) >> 1 : width;
    x1 = std::min<int64_t>(x1, R.right);
    int64_t x0 = leftLimit > 0 ? (int64_t{F.left} + 1 + leftLimit) >> 1 : 0;
    x0 = std::max<int64_t>(x0, R.left);

    // The pass is reset once, before the row loop and not inside it, so the bands of all rows
    // share one state, as the areas of all persons did in the first pass.
    pass.Reset();
    const __tag_rect rows = ClipToMap(R, width, height);
    for (int32_t y = rows.top; y < rows.bottom; ++y) {
        const __tag_rect leftBand{R.left, y, static_cast<int32_t>(x0), y + 1};
        int32_t rc = pass.Scan(leftBand, isSeed, [&](const GrownRegion& g) -> int32_t {
            // A region goes when it misses this face and reaches past the neighbour's far edge.
            // With no neighbour on the left, leftLimit is 0 and no minX is below it, so nothing is
            // painted; on the right, a limit of width has the same effect on maxX.
            if (!Crossed(g.box(), F) && g.maxX < F.right && g.minX < leftLimit)
                paint(g, g.minX, g.maxX, tagOf(g));
            return 0;
        });
        if (rc != 0) return rc;
        const __tag_rect rightBand{static_cast<int32_t>(x1), y, R.right, y + 1};
        rc = pass.Scan(rightBand, isSeed, [&](const GrownRegion& g) -> int32_t {
            if (!Crossed(g.box(), F) && g.minX > F.left && g.maxX > rightLimit)
                paint(g, g.minX, g.maxX, tagOf(g));
            return 0;
        });
        if (rc != 0) return rc;
    }
    return 0;
}

int32_t QTZD_IsIntersectFace(const _tag_QTZD_ENGINE* engine, int32_t person) {
    using namespace tz_compose;
    // Every refusal returns 0, the same answer as for a mask that misses the face, so a caller
    // cannot tell a bad argument from a negative result.
    if (engine == nullptr || engine->smallMask == nullptr || engine->choice == nullptr ||
        person < 0 || person >= engine->personCount || engine->downscale < 1)
        return 0;
    const int32_t c = engine->choice[person];
    // When the chosen frame is the reference frame, there is nothing to compare and the answer is
    // 0.
    if (c < 0 || c == engine->refIndex || c >= engine->frameCount) return 0;
    const _tag_QTZD_FACERECORD* ref = Face(engine, engine->refIndex, person);
    const _tag_QTZD_FACERECORD* cur = Face(engine, c, person);
    if (ref == nullptr || cur == nullptr) return 0;
    __tag_rect moved = cur->rect;
    int32_t dx, dy;
    // The offset is applied to the full-size rect before the union and the scaling. Scaling first
    // would need the offset scaled as well.
    GlobalOffset(engine, c, &dx, &dy);
    QTZD_MoveRect(&moved, dx, dy);
    __tag_rect area = ref->rect;
    QTZD_Union(&area, &moved);
    __tag_rect scaled;
    QTZD_ScaleRect(engine, &area, &scaled, engine->downscale);
    const int32_t w = engine->smallWidth, h = engine->smallHeight;
    if (w < 1 || h < 1) return 0;
    const __tag_rect r = ClipToMap(scaled, w, h);
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const uint8_t* row = engine->smallMask + Pixels(w, y);
        for (int32_t x = r.left; x < r.right; ++x)
            if (row[x] != 0) return 1;
    }
    return 0;
}

int32_t QTZD_SetFaceMaskToBuffer(_tag_QTZD_ENGINE* engine, int32_t person) {
    if (!tz_compose::CacheCallOk(engine, person, true)) return 2;
    // Eight persons share a plane: person 10 uses plane 1 and bit 2, value 4. The array thus needs
    // a slot for every started group of eight persons.
    uint8_t* plane = tz_compose::CachePlane(engine, &engine->maskCache[person >> 3]);
    if (plane == nullptr) return 4;
    tz_compose::StoreBit(engine->smallMask, plane, Pixels(engine->smallWidth, engine->smallHeight),
                         static_cast<uint8_t>(1u << (person & 7)));
    return 0;
}

int32_t QTZD_GetFaceMaskFromBuffer(_tag_QTZD_ENGINE* engine, int32_t person) {
    if (!tz_compose::CacheCallOk(engine, person, true)) return 2;
    const uint8_t* plane = engine->maskCache[person >> 3];
    // 5 says that no one in this group of eight has been stored yet, and the mask is left as it
    // was. A person whose plane was made by another of the group gets 0 and an empty mask instead.
    if (plane == nullptr) return 5;
    tz_compose::LoadBit(engine->smallMask, plane, Pixels(engine->smallWidth, engine->smallHeight),
                        static_cast<uint8_t>(1u << (person & 7)));
    return 0;
}

// Frames from 8 on own no bit: they store nothing and read an empty mask.
int32_t QTZD_SetImageDiffMaskToBuffer(_tag_QTZD_ENGINE* engine, int32_t frame) {
    if (!tz_compose::CacheCallOk(engine, frame, false)) return 2;
    // The plane is made even for a frame that owns no bit, so a later load finds it and returns 0
    // instead of 5.
    uint8_t* plane = tz_compose::CachePlane(engine, &engine->diffMaskCache);
    if (plane == nullptr) return 4;
    tz_compose::StoreBit(engine->smallMask, plane, Pixels(engine->smallWidth, engine->smallHeight),
                         static_cast<uint8_t>(frame < 8 ? 1u << frame : 0u));
    return 0;
}

int32_t QTZD_GetImageDiffMaskFromBuffer(_tag_QTZD_ENGINE* engine, int32_t frame) {
    if (!tz_compose::CacheCallOk(engine, frame, false)) return 2;
    if (engine->diffMaskCache == nullptr) return 5;
    tz_compose::LoadBit(engine->smallMask, engine->diffMaskCache,
                        Pixels(engine->smallWidth, engine->smallHeight),
                        static_cast<uint8_t>(frame < 8 ? 1u << frame : 0u));
    return 0;
}

int32_t QTZD_RecoveryRepalceFaceByMask(const __tag_KETH_OFFSCREEN* a, __tag_KETH_OFFSCREEN* b,
                                       uint8_t* blockMask, int32_t maskWidth, int32_t maskHeight,
                                       int32_t blockSize) {
    // The size must be a multiple of 4 because each row is copied in steps of four bytes; that
    // also makes it even, so a block covers whole chroma rows and pairs.
    if (a == nullptr || b == nullptr || blockMask == nullptr || maskWidth < 0 || maskHeight < 0 ||
        blockSize < 4 || blockSize % 4 != 0)
        return 2;
    // Both pictures: luma and one interleaved half-height chroma plane.
    uint32_t rowsA[3], rowsB[3], spare[3];
    int32_t planes = 0;
    auto twoPlane = [&](const __tag_KETH_OFFSCREEN* im, uint32_t rows[3]) {
        return (im->format == KETH_FORMAT_NV12 || im->format == KETH_FORMAT_NV21) &&
               im->plane[0] != nullptr && im->plane[1] != nullptr && im->width >= 0 &&
               im->pitch[0] >= im->width && im->pitch[1] >= im->width &&
               QTZDGetPlaneRows_YIG(im, rows, spare, &planes) == 0;
    };
    if (!twoPlane(a, rowsA) || !twoPlane(b, rowsB)) return 2;
    const int64_t s = blockSize;
    // The chroma test uses the row that belongs to the block's last luma row: a block of 8
    // starting at row 8 ends at row 15 and needs chroma row 7, hence at least 8 chroma rows.
    auto inside = [&](const __tag_KETH_OFFSCREEN* im, const uint32_t rows[3], int64_t x0, int64_t y0) {
        return x0 + s <= im->width && y0 + s <= im->height && ((y0 + s - 1) >> 1) < int64_t{rows[1]};
    };
    // Every block is checked before any is copied, so a bad mask changes nothing.
    for (int32_t by = 0; by < maskHeight; ++by)
        for (int32_t bx = 0; bx < maskWidth; ++bx) {
            if (blockMask[Pixels(maskWidth, by) + bx] == 0) continue;
            if (!inside(a, rowsA, bx * s, by * s) || !inside(b, rowsB, bx * s, by * s)) return 2;
        }
    for (int32_t by = 0; by < maskHeight; ++by)
        for (int32_t bx = 0; bx < maskWidth; ++bx) {
            uint8_t& m = blockMask[Pixels(maskWidth, by) + bx];
            if (m == 0) continue;
            const size_t x0 = static_cast<size_t>(bx * s);
            for (int64_t y = by * s; y < (by + 1) * s; ++y) {
                // A chroma row holds an interleaved pair for every two luma columns, so it is as
                // many bytes wide as luma and x0 serves both planes. Only the row number is
                // halved, which means each chroma row is copied twice with the same bytes.
                const size_t yy = static_cast<size_t>(y), yc = yy >> 1;
                for (size_t k = 0; k < 2; ++k) {
                    const size_t row = k == 0 ? yy : yc;
                    const uint8_t* src = a->plane[k] + row * static_cast<size_t>(a->pitch[k]) + x0;
                    uint8_t* dst = b->plane[k] + row * static_cast<size_t>(b->pitch[k]) + x0;
                    for (int64_t i = 0; i < s; i += 4) MMemCpy(dst + i, src + i, 4);
                }
            }
            // A copied block is struck off, so a second call with the same mask does not copy it
            // again. After a return of 2 all marks are still set.
            m = 0;
        }
    return 0;
}

int32_t QTZD_CopyCropOutsideImage(const _tag_QTZD_ENGINE* engine, const __tag_KETH_OFFSCREEN* src,
                                  __tag_KETH_OFFSCREEN* dst, const __tag_rect* rect) {
    if (engine == nullptr || src == nullptr || dst == nullptr || rect == nullptr ||
        engine->downscale < 1)
        return 2;
    // All three planes are read with the same width and height below, which holds only for the
    // 4:4:4 formats accepted here.
    auto full = [](const __tag_KETH_OFFSCREEN* im) {
        if (im->format != KETH_FORMAT_I444 && im->format != KETH_FORMAT_I444_ALT) return false;
        for (int k = 0; k < 3; ++k)
            if (im->plane[k] == nullptr || im->pitch[k] < im->width) return false;
        return im->width >= 0 && im->height >= 0;
    };
    if (!full(src) || !full(dst) || src->width != dst->width || src->height != dst->height)
        return 2;
    const int64_t d = engine->downscale, w = src->width, h = src->height;
    // The window left alone in dst lies inside the scaled rect. With a downscale of 4 and a rect
    // from 40 to 120, a is 11 and e is 29, so columns 11 to 28 keep their content and the others
    // are copied. In a rect too small to leave a window, the copied parts meet or overlap and
    // whole rows are copied.
    const int64_t b = rect->top / d + 1, c = rect->bottom / d - 1;
    const int64_t a = rect->left / d + 1, e = rect->right / d - 1;
    // The pointers t + e and the length w - e below rely on these ranges; a negative length would
    // turn into a huge unsigned one. The test precedes any write, so a refusal leaves dst
    // unchanged.
    if (a < 0 || a > w || e < 0 || e > w || b < 0 || b > h || c < 0 || c > h) return 2;
    for (int k = 0; k < 3; ++k) {
        for (int64_t y = 0; y < h; ++y) {
            const uint8_t* s = src->plane[k] + static_cast<size_t>(y) * static_cast<size_t>(src->pitch[k]);
            uint8_t* t = dst->plane[k] + static_cast<size_t>(y) * static_cast<size_t>(dst->pitch[k]);
            if (y < b || y >= c) {
                MMemCpy(t, s, static_cast<uint32_t>(w));
            } else {
                MMemCpy(t, s, static_cast<uint32_t>(a));
                MMemCpy(t + e, s + e, static_cast<uint32_t>(w - e));
            }
        }
    }
    return 0;
}

int32_t QTZD_GetMask(_tag_QTZD_ENGINE* engine, const __tag_rect* pasteRect, int32_t person,
                     int32_t frame) {
    using namespace tz_compose;
    if (engine == nullptr || pasteRect == nullptr || !EngineMapsOk(engine) || person < 0 ||
        person >= engine->personCount || frame < 0 || frame >= engine->frameCount ||
        engine->smallFrames == nullptr || engine->smallFrames[frame] == nullptr ||
        engine->downscale < 1 || Face(engine, engine->refIndex, person) == nullptr ||
        Face(engine, frame, person) == nullptr)
        return 2;
    const MMemMgr mm = engine->memMgr;
    const int32_t W = engine->smallResult->width, H = engine->smallResult->height;
    const size_t n = Pixels(W, H);
    uint8_t* mask = engine->smallMask;
    const __tag_KETH_OFFSCREEN* frameImage = engine->smallFrames[frame];

    // One block holds both work maps, c1 in the first half and c2 in the second. Both allocations
    // come before the mask is cleared, so running out of memory at this point leaves the engine's
    // mask as it was.
    Scratch maps(mm, nullptr, 2 * uint64_t{n});
    if (!maps.ok()) return 4;
    Scratch areaBlock(mm, nullptr, uint64_t(engine->personCount) * sizeof(__tag_rect));
    if (!areaBlock.ok()) return 4;
    uint8_t* c1 = maps.bytes();
    uint8_t* c2 = c1 + n;
    __tag_rect* areas = areaBlock.as<__tag_rect>();

    std::fill(mask, mask + n, uint8_t{0});
    const int32_t zero[2] = {0, 0};
    QTZDGetFrameDiffMap_Optimized(mm, nullptr, &engine->regionLabel, frameImage, engine->smallResult,
                                  mask, zero);

    __tag_rect Rs;
    QTZD_ScaleRect(engine, pasteRect, &Rs, engine->downscale);
    QTZD_SetCropOutsideZero(&Rs, mask, W, H);

    int32_t dx, dy;
    GlobalOffset(engine, frame, &dx, &dy);
    int32_t rc = QTZD_GetAllFaceRect(engine, dx, dy, areas, frame);
    if (rc == 0) rc = QTZD_ShrinkAllFaceRect(engine, areas, person);
    if (rc != 0) return rc;
    // This is a copy, as the face rect may be replaced below while areas has to stay intact. Its
    // size is taken now, after the shrinking, and stays that of the face even if Fp later becomes
    // the difference box.
    __tag_rect Fp = areas[person];
    const int32_t fw = Fp.right - Fp.left, fh = Fp.bottom - Fp.top;

    int32_t flag = 0;
    rc = QTZD_RemoveFaceOutsideMask(engine, nullptr, mask, W, H, person, &Rs, areas, 1, &flag);
    if (rc != 0) return rc;
    const int32_t orient = Face(engine, engine->refIndex, person)->orient;

    // From here the mask is built in one of two ways. If the differences stay near the face, a
    // seam is cut and c2 holds the difference regions that touch it; otherwise the difference map
    // itself is cleaned, filled and softened. Both ways use c1 and c2, with different contents,
    // and join again before the border is cleared.
    if (QTZD_OnlyFaceDiff(engine, &Fp, flag)) {
        Scratch listBlock(mm, nullptr, uint64_t(engine->personCount) * sizeof(__tag_rect));
        if (!listBlock.ok()) return 4;
        __tag_rect* list = listBlock.as<__tag_rect>();
        // The face grows by its own size on every side, to three times its width and height: [100,
        // 140) becomes [60, 180). The sums are made in 64 bits and clamped.
        const __tag_rect grown{ClampI32(int64_t{Fp.left} - fw), ClampI32(int64_t{Fp.top} - fh),
                               ClampI32(int64_t{Fp.right} + fw), ClampI32(int64_t{Fp.bottom} + fh)};
        __tag_rect B = grown;
        QTZD_Union(&B, &engine->maskRect);
        QTZD_Intersection(&B, &Rs);

        if (!QTZV_IsFaceDetected(Face(engine, engine->refIndex, person)) ||
            !QTZV_IsFaceDetected(Face(engine, frame, person))) {
            // No face to seed from: the person's difference box, kept off B's border.
            const __tag_rect& m = engine->maskRect;
            Fp = {std::max(m.left, ClampI32(int64_t{B.left} + 12)),
                  std::max(m.top, ClampI32(int64_t{B.top} + 12)),
                  std::min(m.right, ClampI32(int64_t{B.right} - 12)),
                  std::min(m.bottom, ClampI32(int64_t{B.bottom} - 12))};
        }
        // The differences must go to c2 now, because the mask is zeroed a few steps later and then
        // receives the seam.
        QTZD_GetOriginalMask(c2, mask, W, H);
        int32_t sinks = 0;
        // Other faces that cross B are handed to the cut as sinks, each trimmed to B. The list has
        // room for every person and this one is skipped, so it cannot overflow.
        for (int32_t i = 0; i < engine->personCount; ++i) {
            if (i == person || !Crossed(areas[i], B)) continue;
            __tag_rect s = areas[i];
            QTZD_Intersection(&s, &B);
            list[sinks++] = s;
        }
        // The half-open B is stored before its right and bottom edges are limited for the cut,
        // since QTZD_RemoveDiffmask uses this rect for its scan afterwards.
        engine->maskRect = B;
        std::fill(mask, mask + n, uint8_t{0});
        // The cut takes B as an inclusive rect.
        B.right = std::min(B.right, W - 1);
        B.bottom = std::min(B.bottom, H - 1);
        rc = PortionCut2(mask, engine->smallResult, frameImage, Fp, B, list, sinks, mm);
        if (rc != 0) return rc;
        rc = QTZD_RemoveDiffmask(engine, c2, mask, &engine->maskRect, W, H);
        if (rc == 0) rc = QTZD_BoxBlur(mm, nullptr, c2, W, H, 2, 2);
        if (rc != 0) return rc;
        // The wide blur runs on a copy, so the seam in the mask stays sharp and c1 serves just to
        // pick pixels for QTZD_AddMaskByFaceRect.
        std::copy(mask, mask + n, c1);
        rc = QTZD_BoxBlur(mm, nullptr, c1, W, H, 12, 2);
        if (rc != 0) return rc;
        QTZD_GetRectOfMask(engine, mask, W, H, &B);
        if (QTZD_MaskIsSmall(engine, &B, orient))
            QTZD_AddMaskByFaceRect(mask, c1, c2, &B, &Fp, W, H, orient);
    } else {
        // The order matters in this branch: other persons' regions are reduced to the value 1
        // first, then holes are filled, and the tags go to c2 before the mask is blurred. After a
        // blur, that 1 could not be told from the faint rim of a soft edge.
        rc = QTZD_RemoveOtherFaceMask(engine, &Rs, areas, mask, W, H, person);
        if (rc != 0) return rc;
        QTZD_GetOriginalMask(c1, mask, W, H);
        QTZD_FillHoleInside(engine, mask, c1, W, H, &Rs, &Fp);
        std::fill(c2, c2 + n, uint8_t{0});
        QTZD_TagOtherDiffExtend(c2, mask, W, H, 1);
        rc = QTZD_BoxBlur(mm, nullptr, c2, W, H, 2, 0);
        if (rc == 0) rc = QTZD_BoxBlur(mm, nullptr, mask, W, H, 12, 2);
        // The clipping comes last so that the wide blur cannot spread the mask back into regions
        // that were tagged and cleared.
        if (rc == 0) rc = QTZD_TagOtherDiffClip(engine, c2, mask, &Rs, W, H);
        if (rc != 0) return rc;
    }

    QTZD_SetOutZero(mask, W, H, &Rs, 4);
    // Nothing of the frame may be pasted without a replace rect inside the map.
    if (EmptyRect(ClipToMap(Rs, W, H))) std::fill(mask, mask + n, uint8_t{0});
    QTZD_GetRectOfMask(engine, mask, W, H, &Rs);
    // A copy is needed because the assignment below reads the old edges while it replaces the
    // rect.
    const __tag_rect box = engine->maskRect;
    // Out by 4, then left and top down and right and bottom up to multiples of 4.
    auto down4 = [](int64_t v) { return static_cast<int64_t>(static_cast<uint64_t>(v) & ~uint64_t{3}); };
    // A left edge of 21 goes to 17 and then 16; a right edge of 50 goes to 57 and then 56, which
    // is 54 rounded up. Clearing the low two bits rounds toward minus infinity, so -3 becomes -4,
    // where a division would give 0. The limits from Rs are applied last, so an edge held by them
    // need not be a multiple of 4.
    engine->maskRect = {ClampI32(std::max<int64_t>(down4(int64_t{box.left} - 4), Rs.left)),
                        ClampI32(std::max<int64_t>(down4(int64_t{box.top} - 4), Rs.top)),
                        ClampI32(std::min<int64_t>(down4(int64_t{box.right} + 7), Rs.right)),
                        ClampI32(std::min<int64_t>(down4(int64_t{box.bottom} + 7), Rs.bottom))};
    return 0;
}

}  // extern "C"
