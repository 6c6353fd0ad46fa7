// Seam graph set-up shared by the two seam cuts, and open to the solver's checks and
// benchmark so that they solve exactly the graphs the cut builds.
#ifndef TAZENDO_COMPOSE_SEAM_H
#define TAZENDO_COMPOSE_SEAM_H

#include <cstdint>

#include "compose/compose.h"

namespace tz_compose {

// The clipped geometry of one cut: the cut rect within the image, the face rect within
// the cut, and the seed (the face rect's centre) relative to the cut's origin. `work` is
// false when the cut rect is empty or the seed lies outside the clipped face rect.
struct SeamGeometry {
    __tag_rect cut;
    __tag_rect face;
    int32_t seedX;
    int32_t seedY;
    bool work;
};

// 0 when the images are fit for a cut (three full planes, equal sizes), else 2.
int32_t CheckSeamImages(const __tag_KETH_OFFSCREEN* a, const __tag_KETH_OFFSCREEN* b);
SeamGeometry ClipSeamGeometry(const __tag_KETH_OFFSCREEN* a, __tag_rect face, __tag_rect cut);

// Initialises the graph of the clipped cut and gives it the edges and ties of
// PortionCut2: 0, 2 or 4. With nothing to cut (geometry.work false) it answers 0 and
// leaves the graph without a block.
int32_t BuildPortionCut2Graph(GridGraph_2D_4C* g, const __tag_KETH_OFFSCREEN* a,
                              const __tag_KETH_OFFSCREEN* b, __tag_rect face, __tag_rect cut,
                              const __tag_rect* sinks, int32_t sinkCount, MMemMgr mgr,
                              SeamGeometry* geometry);

}  // namespace tz_compose

#endif
