// Face windows for the upright and turned tables: each face copied as a camera would give it
// (turned, lit, blurred, noised, JPEG-coded) and cut where the detector's scan meets it, and
// the near misses that the late stages learn to reject, so that the hits gather on the box.
#ifndef TAZENDO_TOOLS_MODELGEN_FACE_POSITIVES_H
#define TAZENDO_TOOLS_MODELGEN_FACE_POSITIVES_H

#include <cstdint>
#include <string>
#include <vector>

#include "train.h"

namespace modelgen {

// 'copies' windows of each face and of its mirror image, each from its own augmented copy:
// the centre moved by up to 0.09 of the side on each axis and the side scaled by 1.2^-0.7 ..
// 1.2^0.7 (a face lies within half a scale step of 1.2 and between two 1.5-pixel scan steps
// of some window, so every place and size between them must pass, with room to spare for
// faces boxed a little otherwise), turned by 'roll' and up to 15 degrees about it. With
// sharp, the copies are neither blurred nor JPEG-coded.
std::vector<Grey> ShakenPositives(const std::vector<FaceSample>& faces, double roll, int copies, uint64_t seed,
                                  bool sharp = false);

// Windows of each face and its mirror image off by 0.18-0.24 of the side on an axis or a
// diagonal, or scaled by 1.2^1.4 .. 1.2^1.7 either way: what the scan meets next to a face,
// past a gap that keeps every face within reach of the positives' range. As negatives of the
// late stages they keep a face's hits on its box, which the driver averages.
std::vector<Grey> NearMissWindows(const std::vector<FaceSample>& faces, double roll, uint64_t seed);

// Real faces for the frontal table: the faces dlib's detector finds (upsampled once below 1.5
// megapixels) in the opencv-doc pictures that IsDocFaceTrainingPicture names, in the pictures
// scaled to 640 px wide as the measures see them, 24 px or more and whole. Each box is OpenCV's
// frontal cascade's about dlib's box, else dlib's box mapped as the cascade's boxes sit on
// dlib's in the others; each picture is cut to its face and a side of surroundings. Counts go
// to stderr; empty (with *error) when a picture or the cascade cannot be read.
std::vector<FaceSample> DocFaces(const std::string& scratch, std::string* error);

}  // namespace modelgen

#endif
