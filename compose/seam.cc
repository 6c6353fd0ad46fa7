// Graph-cut face seam: inside a cut rect every pixel is a node of a grid graph whose edges
// are cheap where the two pictures agree and their texture is strong; the face outline is
// tied to the source, the cut's border (and other faces, or the edge of a region map) to
// the sink, and the face's side of the minimum cut becomes the mask.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "compose/compose.h"
#include "compose/seam.h"

namespace tz_compose {
namespace {

// Computes a picture-sized mask that is 255 on the face's side of the cheapest seam between two
// equally large 4:4:4 pictures and 0 elsewhere. Both entry points check the pictures, clip the
// rectangles, set edges and ties in a grid graph, solve it into a buffer of the cut's size, keep
// the piece connected to the face's centre and copy that into the mask. PortionCut2 ties rectangle
// outlines and sets the face last, while PortionCut3 stays within a region map and sets the sink
// last. Solving also releases the graph, so nothing may use it afterwards.
constexpr uint16_t kTieCap = 4096;

// Edges are inclusive, so left == right is one pixel wide. Clip returns an inverted rectangle when
// its two inputs do not meet, so its result needs this test before a size is taken from it.
inline bool Empty(const __tag_rect& r) { return r.right < r.left || r.bottom < r.top; }

// Inclusive intersection.
inline __tag_rect Clip(const __tag_rect& r, const __tag_rect& bound) {
    return __tag_rect{std::max(r.left, bound.left), std::max(r.top, bound.top),
                      std::min(r.right, bound.right), std::min(r.bottom, bound.bottom)};
}

inline bool FullPlanes(const __tag_KETH_OFFSCREEN* im) {
    return (im->format == KETH_FORMAT_I444 || im->format == KETH_FORMAT_I444_ALT) &&
           im->plane[0] != nullptr && im->plane[1] != nullptr && im->plane[2] != nullptr;
}

// Capacity of the edge between pixels p and q (offsets into every plane): the two
// pictures' squared differences at both ends over their strongest step along the edge.
inline uint16_t EdgeCap(const uint8_t* const pa[3], const uint8_t* const pb[3], ptrdiff_t p,
                        ptrdiff_t q) {
    uint32_t num = 0;
    int32_t gA = 0;
    int32_t gB = 0;
    for (int k = 0; k < 3; ++k) {
        const int32_t dp = pa[k][p] - pb[k][p];
        const int32_t dq = pa[k][q] - pb[k][q];
        num += static_cast<uint32_t>(dp * dp + dq * dq);
        gA = std::max(gA, std::abs(pa[k][q] - pa[k][p]));
        gB = std::max(gB, std::abs(pb[k][q] - pb[k][p]));
    }
    // The + 1 terms keep the divisor at 6 or more, so the largest sum, 6 * 65025 = 390150, gives
    // 65025 and fits in 16 bits. A difference of 10 in all planes at both ends costs 600 / 6 = 100
    // where both pictures are flat, but 600 / 30 = 20 where both step by 4.
    return static_cast<uint16_t>(num / static_cast<uint32_t>(3 * ((gA + 1) + (gB + 1))));
}

// Edges of every node toward the node below and the one to the right; with a region map
// only between two usable pixels.
void SetSeamEdges(GridGraph_2D_4C* g, const __tag_KETH_OFFSCREEN* a,
                  const __tag_KETH_OFFSCREEN* b, const __tag_rect& cut, const uint8_t* region) {
    const ptrdiff_t pitch = a->pitch[0];
    const uint8_t* const pa[3] = {a->plane[0], a->plane[1], a->plane[2]};
    const uint8_t* const pb[3] = {b->plane[0], b->plane[1], b->plane[2]};
    const int32_t w = cut.right - cut.left + 1;
    const int32_t h = cut.bottom - cut.top + 1;
    // The region map is packed at the picture's width, without the planes' pitch, so it needs its
    // own stride.
    const ptrdiff_t regionStride = a->width;
    for (int32_t j = 0; j < h; ++j) {
        for (int32_t i = 0; i < w; ++i) {
            const int32_t x = cut.left + i;
            const int32_t y = cut.top + j;
            const ptrdiff_t p = static_cast<ptrdiff_t>(y) * pitch + x;
            const uint32_t v = node_id(g, i, j);
            const uint8_t* rp =
                region != nullptr ? region + static_cast<ptrdiff_t>(y) * regionStride + x : nullptr;
            // An unusable pixel sets no edges, and its upper and left neighbours skip it too, so
            // nothing links it to the grid.
            if (rp != nullptr && *rp != 255) continue;
            // Each neighbouring pair is handled once, from its upper or left pixel, with equal
            // capacity both ways. The row test must come first, as the map may end below the last
            // row.
            if (j < h - 1 && (rp == nullptr || rp[regionStride] == 255)) {
                const uint16_t c = EdgeCap(pa, pb, p, p + pitch);
                set_neighbor_cap(g, v, 0, 1, c, c);
            }
            if (i < w - 1 && (rp == nullptr || rp[1] == 255)) {
                const uint16_t c = EdgeCap(pa, pb, p, p + 1);
                set_neighbor_cap(g, v, 1, 0, c, c);
            }
        }
    }
}

void ClearMask(uint8_t* mask, const __tag_KETH_OFFSCREEN* a) {
    // The mask is packed, width * height bytes. The 32-bit product cannot wrap once
    // CheckSeamImages has passed, so that check has to come first.
    MMemSet(mask, 0, static_cast<uint32_t>(a->width) * static_cast<uint32_t>(a->height));
}

// Solves the graph, releases it, and leaves in the buffer 255 on the source side.
void SolveIntoBuffer(GridGraph_2D_4C* g, uint8_t* buffer, int32_t w, int32_t h,
                     int32_t* quality) {
    compute_maxflow(g);
    if (quality != nullptr) *quality = good_GC(*g);
    for (int32_t j = 0; j < h; ++j) {
        for (int32_t i = 0; i < w; ++i) {
            buffer[static_cast<size_t>(j) * static_cast<size_t>(w) + static_cast<size_t>(i)] =
                get_segment(g, node_id(g, i, j)) == 0 ? 255 : 0;
        }
    }
    // Counters and segments have to be read before this point. Callers must not release the graph
    // again.
    GridGraph_2D_4C_uninit(g);
}

// Keeps the seed's component of the buffer (the whole source side when the fill has no
// scratch) and writes the mask: the buffer at the cut's place, 0 elsewhere.
void FinishMask(uint8_t* mask, const __tag_KETH_OFFSCREEN* a, uint8_t* buffer,
                const SeamGeometry& geo, MMemMgr mgr) {
    const int32_t w = geo.cut.right - geo.cut.left + 1;
    const int32_t h = geo.cut.bottom - geo.cut.top + 1;
    // When the fill runs out of memory the buffer is unchanged, so the result need not be tested.
    // If the centre itself fell on the sink side, the fill clears the buffer and the mask comes
    // out all 0.
    flood_fill(geo.seedX, geo.seedY, buffer, w, h, mgr);
    ClearMask(mask, a);
    for (int32_t j = 0; j < h; ++j) {
        MMemCpy(mask + static_cast<size_t>(geo.cut.top + j) * static_cast<size_t>(a->width) +
                    static_cast<size_t>(geo.cut.left),
                buffer + static_cast<size_t>(j) * static_cast<size_t>(w), static_cast<uint32_t>(w));
    }
}

}  // namespace

int32_t CheckSeamImages(const __tag_KETH_OFFSCREEN* a, const __tag_KETH_OFFSCREEN* b) {
    if (a == nullptr || b == nullptr || !FullPlanes(a) || !FullPlanes(b)) return 2;
    if (a->width <= 0 || a->height <= 0 || a->width != b->width || a->height != b->height) {
        return 2;
    }
    // Mask and grid sizes are later multiplied in 32 bits. This limit covers both, since the cut
    // is clipped to the picture.
    if (static_cast<uint64_t>(a->width) * static_cast<uint64_t>(a->height) > UINT32_MAX) {
        return 2;
    }
    // Every plane is read with A's first pitch: each must have at least that much a row.
    const int32_t pitch = a->pitch[0];
    if (pitch < a->width) return 2;
    for (int k = 0; k < 3; ++k) {
        if (a->pitch[k] < pitch || b->pitch[k] < pitch) return 2;
    }
    return 0;
}

// The centre comes from the face as given, before clipping, and must lie in the clipped face
// because it seeds the flood fill. A face from 10 to 30 with a cut ending at 18 has its centre at
// 20, so there is no work although the two overlap.
SeamGeometry ClipSeamGeometry(const __tag_KETH_OFFSCREEN* a, __tag_rect face, __tag_rect cut) {
    SeamGeometry geo{};
    geo.cut = Clip(cut, __tag_rect{0, 0, a->width - 1, a->height - 1});
    geo.face = Clip(face, geo.cut);
    const int64_t cx = (static_cast<int64_t>(face.left) + face.right) / 2;
    const int64_t cy = (static_cast<int64_t>(face.top) + face.bottom) / 2;
    geo.work = !Empty(geo.cut) && !Empty(geo.face) && cx >= geo.face.left &&
               cx <= geo.face.right && cy >= geo.face.top && cy <= geo.face.bottom;
    if (geo.work) {
        // Seeds are relative to the cut, where the buffer starts: centre 20 in a cut starting at 4
        // gives 16.
        geo.seedX = static_cast<int32_t>(cx - geo.cut.left);
        geo.seedY = static_cast<int32_t>(cy - geo.cut.top);
    }
    return geo;
}

// Has three outcomes: an error code; 0 with geometry->work false, where the graph is merely zeroed
// and must not be solved; or 0 with a graph ready for SolveIntoBuffer. The caller has to read work
// to tell the last two apart.
int32_t BuildPortionCut2Graph(GridGraph_2D_4C* g, const __tag_KETH_OFFSCREEN* a,
                              const __tag_KETH_OFFSCREEN* b, __tag_rect face, __tag_rect cut,
                              const __tag_rect* sinks, int32_t sinkCount, MMemMgr mgr,
                              SeamGeometry* geometry) {
    *g = GridGraph_2D_4C{};
    // A failure here returns before *geometry is written.
    const int32_t bad = CheckSeamImages(a, b);
    if (bad != 0) return bad;
    const SeamGeometry geo = ClipSeamGeometry(a, face, cut);
    *geometry = geo;
    if (!geo.work) return 0;
    const int32_t w = geo.cut.right - geo.cut.left + 1;
    const int32_t h = geo.cut.bottom - geo.cut.top + 1;
    const int32_t rc = GridGraph_2D_4C_init(g, w, h, mgr);
    if (rc != 0) return rc;
    SetSeamEdges(g, a, b, geo.cut, nullptr);
    const int32_t x0 = geo.cut.left;
    const int32_t y0 = geo.cut.top;
    // Later ties replace earlier ones, so the face outline wins over every sink.
    set_terminal_rect(g, geo.cut, x0, y0, 0, 0, 0, kTieCap);
    if (sinks != nullptr) {
        for (int32_t n = 0; n < sinkCount; ++n) {
            // Clipping moves the outline of a sink that sticks out onto the cut's border, so it
            // stays closed within the grid. Pixels inside the outline get no tie from it.
            const __tag_rect r = Clip(sinks[n], geo.cut);
            if (!Empty(r)) set_terminal_rect(g, r, x0, y0, 0, 0, 0, kTieCap);
        }
    }
    // Where the face touches the cut's border or crosses a sink's outline, the shared pixels thus
    // turn from sink to source.
    set_terminal_rect(g, geo.face, x0, y0, 0, 0, kTieCap, 0);
    return 0;
}

}  // namespace tz_compose

namespace {

using tz_compose::SeamGeometry;

// Needs a clipped, nonempty cut, which geo.work guarantees; the product then stays within the
// limit tested in CheckSeamImages.
inline uint32_t GridBytes(const SeamGeometry& geo) {
    return static_cast<uint32_t>(geo.cut.right - geo.cut.left + 1) *
           static_cast<uint32_t>(geo.cut.bottom - geo.cut.top + 1);
}

}  // namespace

extern "C" {

// An error leaves the mask untouched, whereas rectangles that give no work clear it and return 0.
int32_t PortionCut2(uint8_t* mask, const __tag_KETH_OFFSCREEN* a, const __tag_KETH_OFFSCREEN* b,
                    __tag_rect face, __tag_rect cut, const __tag_rect* sinks, int32_t sinkCount,
                    MMemMgr mgr) {
    if (mask == nullptr) return 2;
    GridGraph_2D_4C g;
    SeamGeometry geo;
    const int32_t rc =
        tz_compose::BuildPortionCut2Graph(&g, a, b, face, cut, sinks, sinkCount, mgr, &geo);
    // geo may still be unset after an error, so rc has to be tested before geo.work.
    if (rc != 0) return rc;
    if (!geo.work) {
        tz_compose::ClearMask(mask, a);
        return 0;
    }
    uint8_t* buffer = static_cast<uint8_t*>(MMemAlloc(mgr, GridBytes(geo)));
    if (buffer == nullptr) {
        // SolveIntoBuffer has not run yet, so the graph still has to be released here.
        GridGraph_2D_4C_uninit(&g);
        return 4;
    }
    tz_compose::SolveIntoBuffer(&g, buffer, g.width, g.height, nullptr);
    tz_compose::FinishMask(mask, a, buffer, geo, mgr);
    MMemFree(mgr, buffer);
    return 0;
}

int32_t PortionCut3(int32_t* quality, uint8_t* mask, const uint8_t* region,
                    const __tag_KETH_OFFSCREEN* a, const __tag_KETH_OFFSCREEN* b,
                    __tag_rect face, __tag_rect cut, MMemMgr mgr) {
    // Set before any check, so a failed call, or one without work, reports 0.
    if (quality != nullptr) *quality = 0;
    if (mask == nullptr || region == nullptr) return 2;
    const int32_t bad = tz_compose::CheckSeamImages(a, b);
    if (bad != 0) return bad;
    const SeamGeometry geo = tz_compose::ClipSeamGeometry(a, face, cut);
    if (!geo.work) {
        tz_compose::ClearMask(mask, a);
        return 0;
    }
    const int32_t w = geo.cut.right - geo.cut.left + 1;
    const int32_t h = geo.cut.bottom - geo.cut.top + 1;
    GridGraph_2D_4C g;
    const int32_t rc = GridGraph_2D_4C_init(&g, w, h, mgr);
    if (rc != 0) return rc;
    uint8_t* buffer = static_cast<uint8_t*>(MMemAlloc(mgr, GridBytes(geo)));
    if (buffer == nullptr) {
        GridGraph_2D_4C_uninit(&g);
        return 4;
    }
    // The buffer serves twice: it marks the face outline while ties are set, then SolveIntoBuffer
    // overwrites it with the result. The tie loop must therefore finish before solving.
    set_face_mask(buffer, geo.face, geo.cut);
    tz_compose::SetSeamEdges(&g, a, b, geo.cut, region);
    const ptrdiff_t stride = a->width;
    for (int32_t j = 0; j < h; ++j) {
        for (int32_t i = 0; i < w; ++i) {
            const uint8_t* rp = region + static_cast<ptrdiff_t>(geo.cut.top + j) * stride +
                                geo.cut.left + i;
            // Unusable pixels get no tie, just as SetSeamEdges gives them no edges.
            if (*rp != 255) continue;
            const uint32_t v = node_id(&g, i, j);
            if (buffer[static_cast<size_t>(j) * static_cast<size_t>(w) + static_cast<size_t>(i)] ==
                255) {
                set_terminal_cap(&g, v, tz_compose::kTieCap, 0);
            }
            // The border is tested first: its outside neighbours may lie past the map.
            if (i == 0 || j == 0 || i == w - 1 || j == h - 1 || rp[-1] != 255 || rp[1] != 255 ||
                rp[-stride] != 255 || rp[stride] != 255) {
                // Set after the source tie, so a face outline pixel on the cut's border or beside
                // an unusable pixel ends up tied to the sink, the reverse of the order in
                // BuildPortionCut2Graph.
                set_terminal_cap(&g, v, 0, tz_compose::kTieCap);
            }
        }
    }
    tz_compose::SolveIntoBuffer(&g, buffer, w, h, quality);
    tz_compose::FinishMask(mask, a, buffer, geo, mgr);
    MMemFree(mgr, buffer);
    return 0;
}

// Ties only the one-pixel outline of r, not its inside. r is in picture coordinates, and x0, y0 is
// the picture position of grid node (0, 0).
void set_terminal_rect(GridGraph_2D_4C* g, __tag_rect r, int32_t x0, int32_t y0,
                       int32_t /*reserved0*/, int32_t /*reserved1*/, uint16_t sourceCap,
                       uint16_t sinkCap) {
    if (g == nullptr || g->block == nullptr) return;
    // Grid coordinates in 64 bits; the loops run over the part of the outline in the grid.
    const int64_t l = static_cast<int64_t>(r.left) - x0;
    const int64_t t = static_cast<int64_t>(r.top) - y0;
    const int64_t rr = static_cast<int64_t>(r.right) - x0;
    const int64_t b = static_cast<int64_t>(r.bottom) - y0;
    if (rr < l || b < t) return;
    // Only the loop ranges are clamped; the sides passed to tie are not, so a side outside the
    // grid is skipped instead of being moved to its border. With x0 = 4, r from 2 to 8 and a grid
    // 10 wide, l = -2 and rr = 4: top and bottom cover columns 0 to 4, and of the two upright
    // sides only the right one is tied.
    const int64_t xa = std::max<int64_t>(l, 0);
    const int64_t xb = std::min<int64_t>(rr, g->width - 1);
    const int64_t ya = std::max<int64_t>(t, 0);
    const int64_t yb = std::min<int64_t>(b, g->height - 1);
    auto tie = [&](int64_t x, int64_t y) {
        if (x < 0 || y < 0 || x >= g->width || y >= g->height) return;
        set_terminal_cap(g, node_id(g, static_cast<int32_t>(x), static_cast<int32_t>(y)),
                         sourceCap, sinkCap);
    };
    for (int64_t x = xa; x <= xb; ++x) {
        tie(x, t);
        tie(x, b);
    }
    for (int64_t y = ya; y <= yb; ++y) {
        tie(l, y);
        tie(rr, y);
    }
}

// Marks the outline of r with 255 in a packed buffer of the cut's size, skipping sides outside the
// cut. In a 5 x 5 cut, r from 1 to 3 both ways marks 8 pixels and leaves its middle 0. An empty r
// leaves the buffer cleared, an empty cut leaves it untouched.
void set_face_mask(uint8_t* buffer, __tag_rect r, __tag_rect cut) {
    if (buffer == nullptr || tz_compose::Empty(cut)) return;
    const int64_t w = static_cast<int64_t>(cut.right) - cut.left + 1;
    const int64_t h = static_cast<int64_t>(cut.bottom) - cut.top + 1;
    if (w * h > UINT32_MAX) return;
    MMemSet(buffer, 0, static_cast<uint32_t>(w * h));
    const int64_t l = static_cast<int64_t>(r.left) - cut.left;
    const int64_t t = static_cast<int64_t>(r.top) - cut.top;
    const int64_t rr = static_cast<int64_t>(r.right) - cut.left;
    const int64_t b = static_cast<int64_t>(r.bottom) - cut.top;
    if (rr < l || b < t) return;
    auto put = [&](int64_t x, int64_t y) {
        if (x >= 0 && y >= 0 && x < w && y < h) buffer[static_cast<size_t>(y * w + x)] = 255;
    };
    for (int64_t x = std::max<int64_t>(l, 0); x <= std::min(rr, w - 1); ++x) {
        put(x, t);
        put(x, b);
    }
    for (int64_t y = std::max<int64_t>(t, 0); y <= std::min(b, h - 1); ++y) {
        put(l, y);
        put(rr, y);
    }
}

// Fills by runs: each queued point is widened to the whole run of 255 in its row, then open pixels
// directly above and below that run are queued. Pixels that touch only at a corner are not
// connected. On return code 4 the map is unchanged, which FinishMask relies on.
int32_t flood_fill(int32_t seedX, int32_t seedY, uint8_t* map, int32_t width, int32_t height,
                   MMemMgr mgr) {
    if (map == nullptr || width < 0 || height < 0) return 2;
    const uint64_t n = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (n > UINT32_MAX) return 2;
    if (seedX < 0 || seedY < 0 || seedX >= width || seedY >= height ||
        map[static_cast<size_t>(seedY) * static_cast<size_t>(width) + static_cast<size_t>(seedX)] !=
            255) {
        // A seed off the map, or on a pixel other than 255, has no component, so an all-zero map
        // counts as success. A map of zero size ends here too.
        MMemSet(map, 0, static_cast<uint32_t>(n));
        return 0;
    }
    // The fill buffer, then room for the queued points: a pixel is queued at most once from
    // the span above it and once from the one below.
    struct Point {
        int32_t x;
        int32_t y;
    };
    const uint64_t pointsAt = (n + 7) & ~uint64_t{7};
    // Queue slots are not reused, so the array must hold all points queued during the run; the
    // extra 1 is the seed. A 10 x 10 map puts the points at offset 104 and needs 104 + 201 * 8 =
    // 1712 bytes.
    const uint64_t bytes = pointsAt + (2 * n + 1) * sizeof(Point);
    if (bytes > UINT32_MAX) return 4;
    uint8_t* scratch = static_cast<uint8_t*>(MMemAlloc(mgr, static_cast<uint32_t>(bytes)));
    if (scratch == nullptr) return 4;
    uint8_t* filled = scratch;
    MMemSet(filled, 0, static_cast<uint32_t>(n));
    Point* points = reinterpret_cast<Point*>(scratch + pointsAt);
    size_t head = 0;
    size_t tail = 0;
    points[tail++] = Point{seedX, seedY};
    const size_t w = static_cast<size_t>(width);
    while (head != tail) {
        const Point pt = points[head++];
        const uint8_t* row = map + static_cast<size_t>(pt.y) * w;
        uint8_t* frow = filled + static_cast<size_t>(pt.y) * w;
        // Several pixels of one run can be queued before the first is handled; the rest are
        // dropped here. A run thus spreads to its neighbours only once, which keeps the queue
        // within its size.
        if (frow[pt.x] != 0) continue;
        int32_t l = pt.x;
        int32_t r = pt.x;
        while (l > 0 && row[l - 1] == 255) --l;
        while (r < width - 1 && row[r + 1] == 255) ++r;
        // Progress is kept apart from map, so widening a run always sees the original pixels.
        MMemSet(frow + l, 255, static_cast<uint32_t>(r - l + 1));
        // The step of 2 visits the row above and the row below and skips the run's own row.
        for (int32_t y = pt.y - 1; y <= pt.y + 1; y += 2) {
            if (y < 0 || y >= height) continue;
            const uint8_t* nrow = map + static_cast<size_t>(y) * w;
            const uint8_t* nfrow = filled + static_cast<size_t>(y) * w;
            for (int32_t x = l; x <= r; ++x) {
                if (nrow[x] == 255 && nfrow[x] == 0) points[tail++] = Point{x, y};
            }
        }
    }
    MMemCpy(map, filled, static_cast<uint32_t>(n));
    MMemFree(mgr, scratch);
    return 0;
}

int32_t good_GC(GridGraph_2D_4C g) {
    // Gives 1 when the flow averages less than 2 per augmentation: 30 over 16 gives 1, 32 over 16
    // gives 0. With no augmentations the result is 0.
    return static_cast<uint64_t>(g.flow) < 2 * static_cast<uint64_t>(g.augmentations) ? 1 : 0;
}

}  // extern "C"
