// Bursts for the engine tests: the portraits and their mirror images placed on one seeded
// scene, frames cut from it at known whole-pixel shifts (one may also be turned), per
// person and frame an open face, closed eyes, a Gaussian blur or a face the detector
// missed, an optional background box, and the face lists a detector would give (true
// boxes, upright, hits and confidence 0).
#ifndef TAZENDO_TESTS_SUPPORT_BURST_H
#define TAZENDO_TESTS_SUPPORT_BURST_H

#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "support/scene.h"

namespace tz_burst {

enum class Face { kOpen, kClosed, kBlurred, kMissing };

struct Recipe {
    int width = 640, height = 480;
    int frames = 5;
    uint32_t format = KETH_FORMAT_I420;
    uint64_t seed = 7;
    // Window origin of each frame in the scene (whole pixels); empty means all (0, 0).
    std::vector<std::pair<int, int>> shifts;
    // Frame turned about its centre by this many degrees (-1: none).
    int turnedFrame = -1;
    double turnDegrees = 0.0;
    // Per frame, per person; missing entries are open faces.
    std::vector<std::vector<Face>> faces;
    // Persons (1 to 4, in the order astronaut, portrait, their mirror images), face scale
    // (0: width / 640) and extra room between neighbouring faces in pixels.
    int persons = 4;
    double faceScale = 0.0;
    int gap = 0;
    // Frame that gets a flat box on the background, away from every face (-1: none).
    int boxFrame = -1;
};

class Burst {
public:
    // Both portraits and their mirror images, in one row with room between.
    explicit Burst(const Recipe& recipe);
    Burst(const Burst&) = delete;
    Burst& operator=(const Burst&) = delete;

    bool ok() const { return ok_; }
    int persons() const { return int(sceneFaces_.size()); }
    // Face box of person p in frame f (right and bottom exclusive, the frame's coordinates).
    __tag_rect Box(int f, int p) const;
    // The full-size offset that moves a point of frame f onto frame ref.
    std::pair<int, int> Offset(int f, int ref) const;
    // Full-size box of the background edit, in the box frame's coordinates.
    __tag_rect BackgroundBox() const { return box_; }
    Face State(int f, int p) const;

    // Pictures and the detector's lists (fresh copies each call: the engine writes scores).
    _tag_QTZD_IMAGESET* Set();
    _tag_QTZD_FACEINFO* Lists();
    __tag_KETH_OFFSCREEN* Frame(int f) { return &images_[size_t(f)].desc; }
    const tz_scene::Picture& Picture(int f) const { return pictures_[size_t(f)]; }
    // Drops frame f from the set (its entry NULL, its list empty).
    void DropFrame(int f);

private:
    Recipe recipe_;
    bool ok_ = false;
    std::vector<__tag_rect> sceneFaces_;  // exclusive, scene coordinates
    std::vector<tz_scene::Picture> pictures_;
    std::vector<tz_scene::Image> images_;
    std::vector<__tag_KETH_OFFSCREEN*> ptrs_;
    _tag_QTZD_IMAGESET set_{};
    std::vector<std::vector<_tag_QTZD_FACERECORD>> records_, work_;
    std::vector<_tag_QTZD_FACELIST> lists_;
    _tag_QTZD_FACEINFO info_{};
    __tag_rect box_{0, 0, 0, 0};
};

// The portrait turned left to right (face box, eyes and mouth with it).
tz_scene::Portrait Mirror(const tz_scene::Portrait& p);
// Gaussian blur of the given sigma over the exclusive rect of a picture (all planes).
void GaussianBlur(tz_scene::Picture* p, const __tag_rect& rect, double sigma);
// The picture turned about its centre (bilinear, edges repeated).
tz_scene::Picture Turn(const tz_scene::Picture& p, double degrees);

}  // namespace tz_burst

#endif
