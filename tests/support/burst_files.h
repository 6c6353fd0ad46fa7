// Bursts as the camera leaves them: the frames of a tz_burst::Burst written as q95 4:2:0
// JPEG files, the first with EXIF and a small EXIF thumbnail, beside a manifest of the
// face boxes and the frame meant to be each person's best. Every frame's shift is drawn
// from seeded candidates and kept only where our own detector, run on the decoded file,
// finds every face that is shown: the detector moves under small shifts, so a shift that
// loses a face is drawn again.
#ifndef TAZENDO_TESTS_SUPPORT_BURST_FILES_H
#define TAZENDO_TESTS_SUPPORT_BURST_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/burst.h"

namespace tz_burst {

struct FileRecipe {
    int width = 640, height = 480;
    int frames = 5;
    int persons = 4;
    uint64_t seed = 11;
    int quality = 95;
    // EXIF (with a thumbnail of this size) in the first file; 0 x 0: EXIF without one.
    bool exif = true;
    int thumbWidth = 160, thumbHeight = 120;
    // Shifts are drawn within +-maxShift (at most 24) in both directions, up to
    // `candidates` draws per frame.
    int maxShift = 10;
    int candidates = 12;
    // Per frame, per person; empty: the default plan (see DefaultPlan).
    std::vector<std::vector<Face>> faces;
};

struct Manifest {
    int width = 0, height = 0, frames = 0, persons = 0;
    std::vector<std::string> paths;
    std::vector<std::pair<int, int>> shifts;
    // boxes[f][p]: exclusive face box in frame f; states[f][p] its state.
    std::vector<std::vector<__tag_rect>> boxes;
    std::vector<std::vector<Face>> states;
    // Per person: the frame meant to be chosen (its only open face, or frame 0).
    std::vector<int> bestFrames;
    std::string manifestPath;
};

// Frame 0 carries the defects (even persons closed eyes, odd ones blurred); person p is
// open in frame 1 + p % (frames - 1) only and has closed eyes in the other frames. With one
// frame every face is open.
std::vector<std::vector<Face>> DefaultPlan(int frames, int persons);

// Writes dir/<prefix>0.jpg ... and dir/<prefix>.manifest. False (with a reason) when the
// portraits are missing, a file cannot be written, or no drawn shift lets the detector
// find every face of a frame.
bool WriteBurstFiles(const FileRecipe& recipe, const std::string& dir, const std::string& prefix, Manifest* out,
                     std::string* error);

// Reads a manifest written above; false when it is malformed.
bool ReadManifest(const std::string& path, Manifest* out);

// The planar 4:2:0 frame as a codec bitmap (chroma (w + 1) / 2 x (h + 1) / 2) and its q-JPEG.
std::vector<uint8_t> EncodeJpeg(const tz_scene::Picture& p, int quality);

// The JPEG with an EXIF block: a few camera fields (MeteringMode in a 4-byte slot) and,
// when not empty, the thumbnail bytes as given. Empty on failure.
std::vector<uint8_t> WithExif(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& thumb);

}  // namespace tz_burst

#endif
