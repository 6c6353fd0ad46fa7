// Frames for the alignment tests, cut from one seeded scene so that the displacement of
// every reference point in every frame is known: whole-pixel crops, fractional shifts and
// small rotations by bicubic warp, noise.
#ifndef TAZENDO_TESTS_ENGINE_ALIGN_FRAMES_H
#define TAZENDO_TESTS_ENGINE_ALIGN_FRAMES_H

#include <cstdint>

#include <memory>
#include <vector>

#include "engine/engine.h"
#include "support/engine_context.h"
#include "support/scene.h"

namespace tz_align {

// How a frame is cut from the scene: frame pixel p shows scene point
// R(angle) (p - c) + c + (x, y), with c the frame centre; angle in degrees.
struct Cut {
    double x = 0, y = 0, angle = 0;
};

// A dead-leaves scene larger than the frames by `margin` on every side; the reference is
// Cut{margin, margin}.
class Burst {
public:
    Burst(int width, int height, int margin, uint64_t seed);
    int width() const { return w_; }
    int height() const { return h_; }
    int margin() const { return m_; }
    const tz_scene::Picture& scene() const { return scene_.picture; }

    // The frame for a cut: exact copies for whole-pixel shifts without rotation, bicubic
    // otherwise; noise of the given sigma (seeded) when sigma > 0.
    tz_scene::Picture Frame(const Cut& cut, double noiseSigma = 0, uint64_t noiseSeed = 1) const;
    tz_scene::Picture Reference() const { return Frame(Cut{double(m_), double(m_), 0}); }
    // Displacement (Dx, Dy) of the frame at reference point (x, y): the frame's pixel for it
    // sits at (x - Dx, y - Dy).
    void Displacement(const Cut& cut, double x, double y, double* dx, double* dy) const;

private:
    int w_, h_, m_;
    tz_scene::Scene scene_;
};

// Luma plane of a picture as a tight w x h buffer.
tz_scene::Grey Luma(const tz_scene::Picture& p);

// An engine context over given frames (frame 0 the reference) with the alignment set up by
// the library: its tracker, search context and records replace the builder's records, and
// are released again by the destructor.
class AlignedEngine {
public:
    AlignedEngine(const std::vector<tz_scene::Picture>& frames, uint32_t format, int downscale);
    ~AlignedEngine();
    AlignedEngine(const AlignedEngine&) = delete;
    AlignedEngine& operator=(const AlignedEngine&) = delete;

    // QTZD_InitKESMARAFromImage on frame 0; its code.
    uint32_t Init();
    // QTZD_CalAlignmentInfoFromImage over all frames; its code.
    uint32_t AlignAll();
    _tag_QTZD_ENGINE* engine() { return ctx_->engine(); }
    _tag_QTZD_IMAGESET* frames() { return ctx_->imageSet(); }
    const _tag_QTZD_BLOCKOFFSET& record(int f) { return *engine()->blockOffsets[f]; }
    bool ready() const { return ready_; }

private:
    std::unique_ptr<tz_engine::EngineContext> ctx_;
    bool ready_ = false;
};

// The analysis downscale the engine picks for a frame size (larger side to at most 900).
int Downscale(int width, int height);

}  // namespace tz_align

#endif
