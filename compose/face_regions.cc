// Face areas at analysis scale, rect measures, the owner of each difference region and
// the replaceable flag of a (frame, person).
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

// Sorts the regions of a difference map by the person they belong to and decides whether one
// person's face can be taken from another frame. Face areas are built first, one per person and at
// analysis scale, because the owner of a region is found by comparing it with all of them.
// RegionPass then hands each connected region to a callback, which measures it against zones
// around the face and either repaints it, adds it to a box or clears the result. Functions that
// return a status give 0 on success, 2 for unusable arguments or records and 4 when scratch memory
// fails; the verdict itself travels through an out parameter or the engine. Limiting both map
// sides to 32767 keeps their product below 2^31.
constexpr int32_t kMaxSide = 32767;

// Per-axis measures of two spans: centre distance d and the sum s of both extents.
struct AxisMeasure {
    int64_t d, s;
};

// Centres are rounded up to whole pixels, and all sums are 64-bit so that extreme coordinates
// cannot overflow. Spans 0..10 and 20..30 have centres 5 and 25, which gives d = 20 and s = 20.
AxisMeasure Measure(int64_t lowA, int64_t highA, int64_t lowB, int64_t highB) {
    const int64_t ca = (lowA + highA + 1) >> 1;
    const int64_t cb = (lowB + highB + 1) >> 1;
    const int64_t d = cb > ca ? cb - ca : ca - cb;
    return AxisMeasure{d, (highA - lowA) + (highB - lowB)};
}

// Spans are apart only when the centre distance exceeds half the summed extents; what exceeds it
// is the free space between them. With d = 20 and s = 20 the gap is 20 - 10 = 10, the distance
// from 10 to 20. Touching spans give 0.
int64_t Gap(const AxisMeasure& m) { return 2 * m.d > m.s ? m.d - ((m.s + 1) >> 1) : 0; }

// Codes 1 and 4 hold the head axis vertical.
bool VerticalHead(int32_t orient) { return orient == FACE_ORIENT_0 || orient == FACE_ORIENT_180; }

// Two rects cross when, on both axes, the span covering them is shorter than their extents added
// together. The comparison is strict, so touching edges do not cross at margin 0, and neither does
// a rect with no extent on an axis. A positive margin admits a gap smaller than itself: 0..10 and
// 12..20 span 20 against 18, so margin 3 crosses and margin 2 does not.
bool Crosses(const __tag_rect& a, const __tag_rect& b, int32_t margin) {
    const int64_t spanY = int64_t{std::max(a.bottom, b.bottom)} - std::min(a.top, b.top);
    const int64_t extY = (int64_t{a.bottom} - a.top) + (int64_t{b.bottom} - b.top) + margin;
    const int64_t spanX = int64_t{std::max(a.right, b.right)} - std::min(a.left, b.left);
    const int64_t extX = (int64_t{a.right} - a.left) + (int64_t{b.right} - b.left) + margin;
    return spanY < extY && spanX < extX;
}

// A missing record yields FACE_ORIENT_NONE, which VerticalHead rejects, so distances for such a
// person are weighted as for a horizontal head.
int32_t Orient(const _tag_QTZD_ENGINE* e, int32_t frame, int32_t person) {
    const _tag_QTZD_FACERECORD* f = Face(e, frame, person);
    return f != nullptr ? f->orient : FACE_ORIENT_NONE;
}

// Every list the face areas read holds a record per person.
bool ListsHoldPersons(const _tag_QTZD_ENGINE* e, int32_t frame) {
    // GetAllFaceRect relies on this check: it dereferences Face() for the reference and for the
    // given frame without a null test, for each index below personCount.
    const int32_t persons = e->personCount;
    const _tag_QTZD_FACELIST* ref = List(e, e->refIndex);
    const _tag_QTZD_FACELIST* cur = List(e, frame);
    return persons >= 1 && ref != nullptr && cur != nullptr && ref->records != nullptr &&
           cur->records != nullptr && ref->count >= persons && cur->count >= persons;
}

// Pixels of a label inside a rect, the rect first cut to the map.
int32_t CountLabel(const __tag_rect& r, const uint8_t* labels, int32_t pitch, int32_t width,
                   int32_t height, uint8_t label) {
    const __tag_rect c{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width),
                       std::min(r.bottom, height)};
    // A rect entirely off the map turns inverted when cut, so it must be caught here before the
    // pixel count.
    if (c.left >= c.right || c.top >= c.bottom) return 0;
    return QTZD_AndMask(&c, labels, pitch, label);
}

// The owner of a region and the number of persons holding its pixels.
void Owner(const _tag_QTZD_ENGINE* e, const __tag_rect& box, const __tag_rect* areas,
           const uint8_t* labels, int32_t pitch, int32_t width, int32_t height, uint8_t label,
           int32_t person, int32_t* index, int32_t* count) {
    const int32_t persons = e->personCount;
    // First guess: the face area nearest to the box. The strict comparison below gives ties to the
    // lowest index, and index 0 stands if no distance is under 65536.
    int32_t best = 65536, idx = 0;
    for (int32_t i = 0; i < persons; ++i) {
        const int32_t d = QTZD_RectDistance(&areas[i], &box, Orient(e, e->refIndex, i));
        if (d < best) {
            best = d;
            idx = i;
        }
    }
    // Second pass: among the areas at distance 0, actual pixels overrule the guess. The asked
    // person wins with a single pixel, even if another area holds 500, because callers want to
    // know whether the region concerns that person at all.
    int32_t holders = 0, own = 0, other = -1, otherCount = 0;
    for (int32_t i = 0; i < persons; ++i) {
        if (QTZD_RectDistance(&areas[i], &box, Orient(e, e->refIndex, i)) != 0) continue;
        const int32_t c = CountLabel(areas[i], labels, pitch, width, height, label);
        if (c > 0) ++holders;
        // The asked person takes the region by touching it alone; this is withdrawn after the loop
        // if the area holds none of its pixels while another one does.
        if (i == person) {
            own = c;
            idx = person;
        } else if (c > otherCount) {
            otherCount = c;
            other = i;
        }
    }
    // Only someone else's pixels can take the region away from the asked person. If nobody holds
    // any, the touching person or the nearest one stays.
    if (other >= 0 && own == 0) idx = other;
    *index = idx;
    *count = holders;
}

// A box that starts empty and takes in region boxes.
struct Extent {
    // While this is true, r holds no meaningful box, so readers must test it first; merging into
    // the zero rect would wrongly pull the box to the origin.
    bool empty = true;
    __tag_rect r{0, 0, 0, 0}; // {minX, minY, maxX, maxY}
    void Take(const __tag_rect& b) {
        if (empty) {
            r = b;
            empty = false;
            return;
        }
        r.left = std::min(r.left, b.left);
        r.top = std::min(r.top, b.top);
        r.right = std::max(r.right, b.right);
        r.bottom = std::max(r.bottom, b.bottom);
    }
};

}  // namespace
}  // namespace tz_compose

using tz_compose::ClampI32;

extern "C" {

// Both rects come by value, so out may point at either source. It receives the joint box when they
// cross and b unchanged otherwise; flag and out may each be null.
void QTZD_IsCrossed(__tag_rect* out, __tag_rect a, __tag_rect b, int32_t margin, int32_t* flag) {
    const bool crossed = tz_compose::Crosses(a, b, margin);
    if (flag != nullptr) *flag = crossed ? 1 : 0;
    if (out == nullptr) return;
    if (crossed)
        *out = __tag_rect{std::min(a.left, b.left), std::min(a.top, b.top),
                          std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
    else
        *out = b;
}

// One-axis form of the crossing test: axis 0 compares columns and any other value compares rows. A
// null argument leaves out unwritten, so callers set it beforehand.
void QTZD_IsCrossedDirect(const __tag_rect* a, const __tag_rect* b, int32_t margin, int32_t axis,
                          int32_t* out) {
    if (a == nullptr || b == nullptr || out == nullptr) return;
    int64_t span, ext;
    if (axis == 0) {
        span = int64_t{std::max(a->right, b->right)} - std::min(a->left, b->left);
        ext = (int64_t{a->right} - a->left) + (int64_t{b->right} - b->left);
    } else {
        span = int64_t{std::max(a->bottom, b->bottom)} - std::min(a->top, b->top);
        ext = (int64_t{a->bottom} - a->top) + (int64_t{b->bottom} - b->top);
    }
    *out = span < ext + margin ? 1 : 0;
}

// Distance between two rects, 0 when they overlap or touch. A null rect also gives 0, which
// callers cannot tell from contact.
int32_t QTZD_RectDistance(const __tag_rect* a, const __tag_rect* b, int32_t orient) {
    if (a == nullptr || b == nullptr) return 0;
    using tz_compose::Measure;
    const auto x = Measure(a->left, a->right, b->left, b->right);
    const auto y = Measure(a->top, a->bottom, b->top, b->bottom);
    if (2 * x.d < x.s && 2 * y.d < y.s) return 0;
    const int64_t gx = tz_compose::Gap(x), gy = tz_compose::Gap(y);
    // A gap across the head axis counts double, so a region in line with the head is nearer than
    // one beside it. For an upright head, 10 pixels above the face measure 10 and 10 pixels to the
    // side measure 20.
    return ClampI32(tz_compose::VerticalHead(orient) ? gy + 2 * gx : gx + 2 * gy);
}

// Depth of the overlap on the axis where it is shallower, or 0 when the rects do not overlap on
// both axes. Spans 0..10 and 6..16 have d = 6 and s = 20, hence (20 - 12 + 1) >> 1 = 4.
int32_t QTZD_RectOverlapDistance(const __tag_rect* a, const __tag_rect* b) {
    if (a == nullptr || b == nullptr) return 0;
    using tz_compose::Measure;
    const auto x = Measure(a->left, a->right, b->left, b->right);
    const auto y = Measure(a->top, a->bottom, b->top, b->bottom);
    if (!(2 * x.d < x.s && 2 * y.d < y.s)) return 0;
    const int64_t v = (std::min(y.s - 2 * y.d, x.s - 2 * x.d) + 1) >> 1;
    const int64_t m = std::min({int64_t{a->right} - a->left, int64_t{a->bottom} - a->top,
                                int64_t{b->right} - b->left, int64_t{b->bottom} - b->top});
    // The depth is capped at a quarter of the shortest side of either rect, so that shrinking by
    // it cannot consume a small face. A depth of 4 with a shortest side of 10 becomes 2.
    return ClampI32(m >= 4 * v ? v : m / 4);
}

// The box must lie wholly past the middle line of the zone; reaching that line already gives 0. An
// orientation outside the four cases gives 0 too.
int32_t QTZD_MaskIsUponHead(const __tag_rect* box, const __tag_rect* zone, int32_t orient) {
    if (box == nullptr || zone == nullptr) return 0;
    const int64_t midY = (int64_t{zone->top} + zone->bottom) / 2;
    const int64_t midX = (int64_t{zone->left} + zone->right) / 2;
    switch (orient) {
        case FACE_ORIENT_0: return box->bottom < midY ? 1 : 0;
        case FACE_ORIENT_180: return box->top > midY ? 1 : 0;
        case FACE_ORIENT_90: return box->right < midX ? 1 : 0;
        case FACE_ORIENT_270: return box->left > midX ? 1 : 0;
        default: return 0;
    }
}

// Each area joins two places of one face: where the currently chosen frame shows it and where the
// given frame shows it after moving by (dx, dy). The caller provides room for personCount rects.
int32_t QTZD_GetAllFaceRect(_tag_QTZD_ENGINE* engine, int32_t dx, int32_t dy, __tag_rect* areas,
                            int32_t frame) {
    using namespace tz_compose;
    if (engine == nullptr || areas == nullptr || engine->downscale < 1 ||
        !ListsHoldPersons(engine, frame))
        return 2;
    const int32_t ref = engine->refIndex;
    const __tag_rect picture{0, 0, engine->width - 1, engine->height - 1};
    for (int32_t i = 0; i < engine->personCount; ++i) {
        __tag_rect a = Face(engine, ref, i)->rect;
        // Without a choice table, with a negative choice or with the reference itself chosen, the
        // reference rect stands. It also stands when the chosen frame has no record for this
        // person, since ListsHoldPersons did not look at that frame.
        const int32_t chosen = engine->choice != nullptr ? engine->choice[i] : -1;
        const _tag_QTZD_FACERECORD* cur = chosen >= 0 && chosen != ref ? Face(engine, chosen, i)
                                                                        : nullptr;
        if (cur != nullptr) {
            int32_t cx, cy;
            GlobalOffset(engine, chosen, &cx, &cy);
            a = cur->rect;
            QTZD_MoveRect(&a, cx, cy);
        }
        __tag_rect b = Face(engine, frame, i)->rect;
        QTZD_MoveRect(&b, dx, dy);
        QTZD_Union(&a, &b);
        // Clipping comes after the union because a moved rect may leave the picture, and before
        // scaling because the picture rect is in full-size pixels.
        QTZD_Intersection(&a, &picture);
        QTZD_ScaleRect(engine, &a, &areas[i], engine->downscale);
    }
    return 0;
}

// Pulls the person's area and each area crossing it apart, changing both in place.
int32_t QTZD_ShrinkAllFaceRect(_tag_QTZD_ENGINE* engine, __tag_rect* areas, int32_t person) {
    if (engine == nullptr || areas == nullptr || person < 0 || person >= engine->personCount)
        return 2;
    // Crossings and depths are measured against this copy, so the result for one neighbour does
    // not depend on how far earlier neighbours already shrank the person's area. That area itself
    // still shrinks once per crossing neighbour.
    const __tag_rect q = areas[person];
    for (int32_t i = 0; i < engine->personCount; ++i) {
        if (i == person || !tz_compose::Crosses(areas[i], q, 0)) continue;
        // Each side gives up half the overlap, rounded up, plus one pixel. An overlap of 5 gives 3
        // + 1 = 4.
        const int32_t s = ((QTZD_RectOverlapDistance(&q, &areas[i]) + 1) >> 1) + 1;
        QTZD_ShrinkRect(&areas[person], s);
        QTZD_ShrinkRect(&areas[i], s);
    }
    return 0;
}

// Exported form of Owner for callers with their own label map. The person is not range checked: an
// index that matches nobody simply means that no one is preferred.
int32_t QTZD_NearestFaceIndex(_tag_QTZD_ENGINE* engine, const __tag_rect* box,
                              const __tag_rect* areas, const uint8_t* labels, int32_t pitch,
                              uint8_t label, int32_t* index, int32_t* count, int32_t person) {
    if (engine == nullptr || box == nullptr || areas == nullptr || labels == nullptr ||
        index == nullptr || count == nullptr || engine->personCount < 1 || pitch < 1)
        return 2;
    // Counting stays inside the label map: the pitch is its width, and its rows are the
    // engine's analysis rows when the engine has them.
    const int32_t rows = engine->smallHeight > 0 ? engine->smallHeight : INT32_MAX;
    tz_compose::Owner(engine, *box, areas, labels, pitch, pitch, rows, label, person, index, count);
    return 0;
}

int32_t QTZD_IsIntersectOthers(MMemMgr mm, _tag_QTZD_MEMBLOCK* block, const uint8_t* map,
                               int32_t width, int32_t height, int32_t pitch,
                               const uint8_t* labels, uint8_t label, const __tag_rect* box,
                               const __tag_rect* zone, int32_t grow, int32_t* out, int32_t mode) {
    if (map == nullptr) return 2;
    if (labels == nullptr || box == nullptr || zone == nullptr || out == nullptr || width < 1 ||
        height < 1 || pitch < width || grow < 0)
        return 2;
    // The box grown by g, inclusive, cut to the map.
    const int32_t gl = static_cast<int32_t>(std::max<int64_t>(int64_t{box->left} - grow, 0));
    const int32_t gt = static_cast<int32_t>(std::max<int64_t>(int64_t{box->top} - grow, 0));
    const int32_t gr = static_cast<int32_t>(std::min<int64_t>(int64_t{box->right} + grow, width - 1));
    const int32_t gb = static_cast<int32_t>(std::min<int64_t>(int64_t{box->bottom} + grow, height - 1));
    // A box that misses the map even after growing touches nothing; this is a valid answer and not
    // an error.
    if (gl > gr || gt > gb) {
        *out = 0;
        return 0;
    }
    const int32_t gw = gr - gl + 1, gh = gb - gt + 1;
    // The patch covers just the grown box, so its own row length is gw and its indices are
    // relative to (gl, gt), unlike those of map and labels.
    tz_compose::Scratch grown(mm, block, static_cast<uint64_t>(gw) * static_cast<uint64_t>(gh));
    if (!grown.ok()) return 4;
    uint8_t* s = grown.bytes();
    for (int32_t y = 0; y < gh; ++y)
        for (int32_t x = 0; x < gw; ++x)
            s[static_cast<size_t>(y) * gw + x] =
                labels[static_cast<size_t>(gt + y) * pitch + (gl + x)] == label ? 255 : 0;
    // Blurring spreads the region's mask beyond its outline, which is how pixels near the region,
    // and not only inside it, come to be tested below.
    const int32_t rc = QTZD_BoxBlur(mm, block, s, gw, gh, grow, 0);
    if (rc != 0) return rc;

    // Mode 0 searches the whole grown box and ignores the zone, though the pointer must still be
    // valid. An empty zone in the other modes leaves no pixels to visit and gives 0.
    int64_t x0 = gl, x1 = gr, y0 = gt, y1 = gb;
    if (mode != 0) {
        // Inside the zone only, whose right and bottom are exclusive.
        x0 = std::max<int64_t>(x0, zone->left);
        y0 = std::max<int64_t>(y0, zone->top);
        x1 = std::min<int64_t>(x1, int64_t{zone->right} - 1);
        y1 = std::min<int64_t>(y1, int64_t{zone->bottom} - 1);
    }
    int32_t n = 0;
    for (int64_t y = y0; y <= y1; ++y)
        for (int64_t x = x0; x <= x1; ++x) {
            const size_t i = static_cast<size_t>(y) * pitch + x;
            const uint8_t l = labels[i];
            // The region's own pixels never count as others. Outside mode 0, pixels with label 0
            // are passed over as well.
            if (l == label || (mode != 0 && l == 0)) continue;
            // A pixel that gets here was 0 in the patch before the blur, so reading 255 means that
            // the region's mask has spread onto it. The map must also be at full value there.
            if (s[static_cast<size_t>(y - gt) * gw + (x - gl)] == 255 && map[i] == 255) ++n;
        }
    *out = n != 0 ? 1 : 0;
    return 0;
}

// Judges the regions of one person inside rect. Mode 0 reaches none of the callback's paint calls
// and leaves maskRect alone; mode 1 repaints map and stores the resulting box in the engine. The
// flag is written only on success.
int32_t QTZD_RemoveFaceOutsideMask(_tag_QTZD_ENGINE* engine, _tag_QTZD_MEMBLOCK* block,
                                   uint8_t* map, int32_t width, int32_t height, int32_t person,
                                   const __tag_rect* rect, const __tag_rect* areas, int32_t mode,
                                   int32_t* flag) {
    using namespace tz_compose;
    if (map == nullptr) return 2;
    if (engine == nullptr || rect == nullptr || areas == nullptr || flag == nullptr ||
        width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || person < 0 ||
        person >= engine->personCount)
        return 2;
    const MMemMgr mm = engine->memMgr;
    const __tag_rect F = areas[person];
    const int64_t fw = int64_t{F.right} - F.left, fh = int64_t{F.bottom} - F.top;
    const int64_t s = std::min(fw, fh);
    const bool wideFace = 2 * fw > 3 * fh;
    // A face is square unless one side is more than one and a half times the other: 100 x 70
    // compares 200 with 210 and is square, 100 x 60 compares 200 with 180 and is not.
    const bool square = !wideFace && !(2 * fh > 3 * fw);
    const int32_t o = Orient(engine, engine->refIndex, person);
    const bool vertical = VerticalHead(o);

    const int32_t s2 = ClampI32(s / 2), s4 = ClampI32(s / 4);
    auto zone = [](int64_t l, int64_t t, int64_t r, int64_t b) {
        return __tag_rect{ClampI32(l), ClampI32(t), ClampI32(r), ClampI32(b)};
    };
    // The surround grows the face by half its shorter side along the head axis and by a quarter
    // across it: an upright 80 x 100 face gains 40 rows at both ends and 20 columns at both sides.
    // The forward zone is the same except that one end along the head axis stops at the face edge.
    __tag_rect surround, forward;
    if (vertical) {
        surround = zone(int64_t{F.left} - s4, int64_t{F.top} - s2, int64_t{F.right} + s4,
                        int64_t{F.bottom} + s2);
        forward = o == FACE_ORIENT_0
                      ? zone(int64_t{F.left} - s4, int64_t{F.top} - s2, int64_t{F.right} + s4, F.bottom)
                      : zone(int64_t{F.left} - s4, F.top, int64_t{F.right} + s4, int64_t{F.bottom} + s2);
    } else {
        surround = zone(int64_t{F.left} - s2, int64_t{F.top} - s4, int64_t{F.right} + s2,
                        int64_t{F.bottom} + s4);
        forward = o == FACE_ORIENT_90
                      ? zone(F.left, int64_t{F.top} - s4, int64_t{F.right} + s2, int64_t{F.bottom} + s4)
                      : zone(int64_t{F.left} - s2, int64_t{F.top} - s4, F.right, int64_t{F.bottom} + s4);
    }

    Scratch labelMap(mm, block, static_cast<uint64_t>(width) * static_cast<uint64_t>(height));
    if (!labelMap.ok()) return 4;
    uint8_t* labels = labelMap.bytes();
    RegionPass pass(mm, block, map, width, height, width, labels);
    pass.Reset();

    int32_t result = 1;
    Extent detached, attached;
    const int32_t rc = pass.Scan(
        *rect, [](uint8_t v) { return v != 0; },
        [&](const GrownRegion& g) -> int32_t {
            const __tag_rect bb = g.box();
            const int32_t n = g.count;
            // Marks a region of at least 20 pixels that reaches or passes the left or right edge
            // of the face; it matters only for regions owned by someone else.
            const bool wide = n > 19 && (g.minX <= F.left || g.maxX >= F.right);
            int32_t owner = 0, holders = 0;
            Owner(engine, bb, areas, labels, width, width, height, g.label, person, &owner,
                  &holders);
            auto paint = [&](uint8_t v) {
                QTZD_SetRegionGrowLabel(map, width, v, labels, g.label, g.minX, g.maxX, g.minY,
                                        g.maxY);
            };
            // Another person's region does not affect the verdict. In mode 1 it is cleared, or
            // kept with the value 1 if it is wide. Leaving here also skips the holder test at the
            // end of the callback.
            if (owner != person) {
                if (mode == 1) paint(wide ? 1 : 0);
                return 0;
            }
            if (Crosses(bb, surround, 0)) {
                if (Crosses(bb, forward, 0)) {
                    attached.Take(bb);
                } else {
                    // The region meets only the end of the surround that the forward zone leaves
                    // out. It counts as attached if another labelled region lies close to it
                    // within the surround; this depends on labels already written when the region
                    // is visited.
                    int32_t touches = 0;
                    const int32_t irc = QTZD_IsIntersectOthers(mm, block, map, width, height, width,
                                                               labels, g.label, &bb, &surround, 12,
                                                               &touches, 1);
                    if (irc != 0) return irc;
                    if (touches)
                        attached.Take(bb);
                    else if (mode == 1)
                        paint(128);
                }
            } else {
                // Clear of the surround, a region keeps the value 128 only with 100 pixels or
                // more, and not when it lies on the head side of the middle.
                uint8_t v = n > 99 ? 128 : 0;
                if (QTZD_MaskIsUponHead(&bb, &surround, o)) v = 0;
                const int64_t along = vertical ? int64_t{g.maxY} - g.minY : int64_t{g.maxX} - g.minX;
                // For an elongated face, a region longer along the head axis than the face's
                // shorter side is collected instead of painted, whatever the mode.
                if (!square && along > s)
                    detached.Take(bb);
                else if (mode == 0)
                    detached.Take(bb);
                else
                    paint(v);
            }
            // Pixels of one region in several face areas tie those persons together, so this face
            // cannot be exchanged alone.
            if (holders > 1) result = 0;
            return 0;
        });
    if (rc != 0) return rc;

    // Neighbour limits: the far edges of the faces beside, above and below.
    int32_t left = 0, top = 0, right = width, bottom = height;
    for (int32_t i = 0; i < engine->personCount; ++i) {
        if (i == person) continue;
        const __tag_rect& a = areas[i];
        int32_t overlapX = 0, overlapY = 0;
        // Sharing columns makes a neighbour a limit above or below; sharing rows makes it one to
        // the side. Neighbours that touch or overlap the face on the other axis set no limit. With
        // the face ending at row 100 and a neighbour in rows 120 to 200, attached regions may
        // reach row 200 but not 201.
        QTZD_IsCrossedDirect(&a, &F, 0, 0, &overlapX);
        QTZD_IsCrossedDirect(&a, &F, 0, 1, &overlapY);
        if (overlapX) {
            if (F.bottom < a.top)
                bottom = std::min(bottom, a.bottom);
            else if (F.top > a.bottom)
                top = std::max(top, a.top);
        }
        if (overlapY) {
            if (F.right < a.left)
                right = std::min(right, a.right);
            else if (F.left > a.right)
                left = std::max(left, a.left);
        }
    }
    // An attached box that took nothing reaches no limit.
    if (!attached.empty && (attached.r.left < left || attached.r.right > right ||
                            attached.r.top < top || attached.r.bottom > bottom))
        result = 0;

    if (mode == 1) {
        // Works on a copy, and merges the attached box only if it took something. With neither box
        // filled, the plain face area is stored.
        Extent both = detached;
        if (!attached.empty) both.Take(attached.r);
        engine->maskRect = both.empty ? F : both.r;
    }
    *flag = result;
    return 0;
}

// Stores whether this person's face in the given frame may replace the current one. On any failure
// the slot keeps its previous value.
int32_t QTZD_IsFaceCanReplaced(_tag_QTZD_ENGINE* engine, _tag_QTZD_MEMBLOCK* block, uint8_t* map,
                               int32_t width, int32_t height, int32_t person, int32_t frame) {
    using namespace tz_compose;
    if (engine == nullptr || map == nullptr) return 2;
    const int32_t persons = engine->personCount;
    if (person < 0 || person >= persons || frame < 0 || frame >= engine->frameCount ||
        engine->replaceRects == nullptr || engine->replaceable == nullptr ||
        engine->downscale < 1 || !ListsHoldPersons(engine, frame))
        return 2;
    // The per-frame tables are laid out frame by frame, one entry per person: with 3 persons,
    // frame 2 and person 1 use slot 7.
    const size_t slot = static_cast<size_t>(frame) * static_cast<size_t>(persons) +
                        static_cast<size_t>(person);
    __tag_rect r;
    QTZD_ScaleRect(engine, &engine->replaceRects[slot], &r, engine->downscale);

    Scratch areaBlock(engine->memMgr, block, static_cast<uint64_t>(persons) * sizeof(__tag_rect));
    if (!areaBlock.ok()) return 4;
    __tag_rect* areas = areaBlock.as<__tag_rect>();
    int32_t dx, dy;
    GlobalOffset(engine, frame, &dx, &dy);
    // The areas of all persons are needed, not just this one, because ownership and neighbour
    // limits compare against each of them.
    int32_t rc = QTZD_GetAllFaceRect(engine, dx, dy, areas, frame);
    if (rc != 0) return rc;
    int32_t flag = 0;
    rc = QTZD_RemoveFaceOutsideMask(engine, block, map, width, height, person, &r, areas, 0, &flag);
    if (rc != 0) return rc;
    // A face turned differently from the reference is refused even when its regions pass.
    if (Orient(engine, frame, person) != Orient(engine, engine->refIndex, person)) flag = 0;
    engine->replaceable[slot] = flag;
    return 0;
}

// Checks whether the changes around a face are cut off by the border of rect or run into another
// face, and records their box in maskRect. The box is written even when the flag ends as 0.
int32_t QTZD_ReplaceInfoByMask(_tag_QTZD_ENGINE* engine, const uint8_t* map, int32_t width,
                               int32_t height, const __tag_rect* rect, const __tag_rect* face,
                               int32_t person, int32_t frame, int32_t* flag) {
    using namespace tz_compose;
    if (map == nullptr) return 2;
    if (engine == nullptr || rect == nullptr || face == nullptr || flag == nullptr ||
        width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
        engine->downscale < 1 || List(engine, engine->refIndex) == nullptr)
        return 2;
    const MMemMgr mm = engine->memMgr;
    const uint64_t size = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    Scratch copyBlock(mm, nullptr, size);
    if (!copyBlock.ok()) return 4;
    Scratch labelBlock(mm, nullptr, size);
    if (!labelBlock.ok()) return 4;
    uint8_t* copy = copyBlock.bytes();
    uint8_t* labels = labelBlock.bytes();
    // The scan repaints regions, while the caller's map is read-only, so the work happens on a
    // copy.
    std::copy(map, map + size, copy);

    const __tag_rect& R = *rect;
    // The zone is the face widened by a sixth of its size on each side: a face 60 wide gains 10
    // columns left and right.
    const int64_t fw6 = (int64_t{face->right} - face->left) / 6;
    const int64_t fh6 = (int64_t{face->bottom} - face->top) / 6;
    const __tag_rect Z{ClampI32(face->left - fw6), ClampI32(face->top - fh6),
                       ClampI32(face->right + fw6), ClampI32(face->bottom + fh6)};
    const _tag_QTZD_FACELIST* refList = List(engine, engine->refIndex);
    const int32_t d = engine->downscale;

    int32_t result = 1;
    // Starting inverted lets min and max work without a flag; for a rect with rows, top stays
    // greater than bottom until a crossing region is met.
    int32_t top = R.bottom, bottom = R.top;
    RegionPass pass(mm, nullptr, copy, width, height, width, labels);
    pass.Reset();
    const int32_t rc = pass.Scan(
        R, [](uint8_t v) { return v != 0; },
        [&](const GrownRegion& g) -> int32_t {
            const __tag_rect bb = g.box();
            // Regions clear of the zone are lowered to 1, which the column search below ignores
            // because it looks for values of 2 and above.
            if (!Crosses(bb, Z, 0)) {
                QTZD_SetRegionGrowLabel(copy, width, 1, labels, g.label, g.minX, g.maxX, g.minY,
                                        g.maxY);
                return 0;
            }
            const int32_t inZone = CountLabel(Z, labels, width, width, height, g.label);
            for (int32_t i = 0; i < refList->count && refList->records != nullptr; ++i) {
                if (i == person) continue;
                const __tag_rect& fr = refList->records[i].rect;
                // Face records are in full-size pixels, so they are divided down to the scale of
                // the map before comparing.
                const __tag_rect other{fr.left / d, fr.top / d, fr.right / d, fr.bottom / d};
                if (!Crosses(bb, other, 0)) continue;
                const int64_t area = int64_t{QTZD_GetArea(&other)};
                const int64_t inFace = CountLabel(other, labels, width, width, height, g.label);
                // The region must hold more than a twentieth of the other face's area both in the
                // zone and in that face. For an area of 400, 20 pixels give 400 and do not count,
                // while 21 in each place do.
                if (area < 20 * int64_t{inZone} && area < 20 * inFace) result = 0;
            }
            top = std::min(top, g.minY);
            bottom = std::max(bottom, g.maxY);
            return 0;
        });
    if (rc != 0) return rc;

    // Columns of R holding what is left of the crossing regions, in the zone's rows.
    int32_t left = R.right, right = R.left;
    // Zone and rect may reach beyond the map, so both ranges are cut before the copy is indexed.
    const int32_t ry0 = std::max(Z.top, 0), ry1 = std::min(Z.bottom, height);
    const int32_t rx0 = std::max(R.left, 0), rx1 = std::min(R.right, width);
    for (int32_t y = ry0; y < ry1; ++y)
        for (int32_t x = rx0; x < rx1; ++x)
            if (copy[static_cast<size_t>(y) * width + x] >= 2) {
                left = std::min(left, x);
                right = std::max(right, x);
            }

    int32_t gdx, gdy;
    GlobalOffset(engine, frame, &gdx, &gdy);
    // A shifted frame leaves a strip at one border without picture, so the border test moves
    // inward by the offset on that side. With gx = 8 the left test is R.left <= 19; with gx = -8
    // and a width of 320 the right test is R.right > 300.
    const int64_t gx = gdx / d, gy = gdy / d;
    const int64_t w = width, h = height;
    const bool nearLeft = gx > 0 ? R.left <= gx + 11 : R.left <= 11;
    const bool nearRight = gx > 0 ? R.right >= w - 11 : R.right > w + gx - 12;
    const bool nearTop = gy > 0 ? R.top <= gy + 11 : R.top <= 11;
    const bool nearBottom = gy > 0 ? R.bottom >= h - 11 : R.bottom > h + gy - 12;
    // Changes count as cut off when rect lies near the border and they fill any of its four
    // outermost columns there. For columns 10 to 50, right exclusive, these are 10..13 and 46..49.
    // The test is skipped if no column was found.
    if (left <= right) {
        if (nearLeft && int64_t{left} <= int64_t{R.left} + 3) result = 0;
        if (nearRight && int64_t{right} >= int64_t{R.right} - 4) result = 0;
    }
    if (top <= bottom) {
        if (nearTop && int64_t{top} <= int64_t{R.top} + 3) result = 0;
        if (nearBottom && int64_t{bottom} >= int64_t{R.bottom} - 4) result = 0;
    }
    *flag = result;
    // The right value is the last column found, not one past it. With no crossing region, the
    // starting values remain and the stored rect is inverted, which readers must take as empty.
    engine->maskRect = __tag_rect{left, top, right, bottom};
    return 0;
}

}  // extern "C"
