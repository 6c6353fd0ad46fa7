// Builds an engine context as the pipeline leaves it before the replaceability pass, so
// that a test can call the composition operations: frames and their analysis images,
// person-aligned face lists and the person table, alignment records with given global
// offsets, the analysis maps and per-(frame, person) tables, and work blocks with an arena
// of a chosen size. Everything is allocated with the C heap (the engine's manager is 0, the
// heap), never through MMemAlloc, so wrapped allocation counts only the library's calls;
// whatever the library frees and clears meanwhile is not freed again.
#ifndef TAZENDO_TESTS_SUPPORT_ENGINE_CONTEXT_H
#define TAZENDO_TESTS_SUPPORT_ENGINE_CONTEXT_H

#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "support/scene.h"

namespace tz_engine {

// One person's face in one frame, in that frame's own full-size coordinates.
struct FaceRecipe {
    __tag_rect rect{0, 0, 0, 0};
    int32_t orient = FACE_ORIENT_0;
    bool detected = true;
};

class EngineContext {
public:
    // frameCount frames of width x height at full size, reference frame 0, analysis size
    // cut to multiples of 2 x downscale as the engine does; maps cleared, tables empty.
    EngineContext(int frameCount, int width, int height, int downscale, int regionCapacity = 500);
    ~EngineContext();
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    _tag_QTZD_ENGINE* engine() { return &e_; }
    int smallWidth() const { return e_.smallWidth; }
    int smallHeight() const { return e_.smallHeight; }

    // Full-size frame f (format 0x601, 0x603, 0x801 or 0x802, of the engine's size); its
    // analysis image is made from it by the library's resampler. False when that fails.
    bool SetFrame(int f, tz_scene::Image image);
    // The analysis image of frame f given directly (analysis size).
    void SetSmallFrame(int f, const tz_scene::Picture& small);
    // smallResult becomes a copy of frame f's analysis image.
    void SetResultFromFrame(int f);
    // The frame set over the frames given so far (entries without a frame are NULL).
    _tag_QTZD_IMAGESET* imageSet();

    // Adds a person with one face per frame (missing frames are placeholders made from the
    // reference face); returns its index. The face lists, person table and
    // per-(frame, person) tables are made anew for the new person count: replace rects
    // cover the whole frame, flags 0, choice -1.
    int AddPerson(const std::vector<FaceRecipe>& perFrame);

    // Frame f's global offset at full size (the analysis offset is it divided by downscale);
    // its grids hold the same displacement at every node.
    void SetGlobalOffset(int f, int32_t dx, int32_t dy);

    // A work block over the analysis size with its own labeller; arenaSize 0 gives the
    // engine's size (analysis pixels x 12 + 1024). arenaUsed starts after the difference
    // map (or at the arena size when the arena is smaller than that map).
    _tag_QTZD_MEMBLOCK* AddWorkBlock(uint32_t arenaSize = 0);

private:
    void FreePersons();
    void MakePersons();

    _tag_QTZD_ENGINE e_{};
    int capacity_;
    std::vector<tz_scene::Image> frames_;
    std::vector<__tag_KETH_OFFSCREEN*> framePtrs_;
    _tag_QTZD_IMAGESET set_{};
    std::vector<std::vector<FaceRecipe>> persons_;
    std::vector<_tag_QTZD_MEMBLOCK*> blocks_;
};

// A heap-made image record of the engine layout (0x604 here), freed with FreeRecord.
__tag_KETH_OFFSCREEN* MakeRecord(int width, int height, uint32_t format);
void FreeRecord(__tag_KETH_OFFSCREEN* image);
// A labelling object over width x height with the given capacity, allocated as the
// library's own initialisation does; ClearLabel frees it.
void MakeLabel(TRegionLabel* label, int width, int height, int capacity);
void ClearLabel(TRegionLabel* label);

}  // namespace tz_engine

#endif
