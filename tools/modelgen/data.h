// Training and measuring data: the pictures Debian packages ship, read into grey images,
// face boxes found by a teacher cascade, and the window samples cut from them.
#ifndef TAZENDO_TOOLS_MODELGEN_DATA_H
#define TAZENDO_TOOLS_MODELGEN_DATA_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "evaluate.h"

namespace cv {
class Mat;
}

namespace modelgen {

bool LoadGrey(const std::string& path, Grey* out);
// A copy of the picture as an 8-bit OpenCV matrix, and back.
cv::Mat ToMat(const Grey& g);
Grey FromMat(const cv::Mat& m);
// The 25 x 25 pictures of a float64 .npy array of shape (n, 25, 25) with values 0..1.
bool LoadNpyStack(const std::string& path, std::vector<Grey>* out);

Grey Resize(const Grey& g, int w, int h);
Grey Mirror(const Grey& g);
// Turns the picture by 'degrees' counter-clockwise (as seen) about (cx, cy), edges
// replicated.
Grey Rotate(const Grey& g, double degrees, double cx, double cy);
// Turns the picture counter-clockwise (as seen) by one quarter turn, exactly.
Grey Rotate90(const Grey& g);
// Pads with replicated edges.
Grey Pad(const Grey& g, int border);
// The square (x, y, side) of g, resampled to n x n with two-tap bilinear sampling.
Grey Crop(const Grey& g, double x, double y, double side, int n);

struct Box {
    double x = 0, y = 0, side = 0;
};

// The label file of the group photo in visp-images-data lists 30 boxes, and one of them
// (rows 376-454, columns 35-114) frames no face: the stone balustrade behind the leftmost
// man, above his head, whose face has a box of its own (rows 439-487, columns 54-102). True
// for that box (corners as the file gives them, within a few pixels); the readers of the
// file leave it out, so a face reported there is a false face.
bool IsGroupPhotoNonFaceLabel(double top, double left, double bottom, double right);

// Faces the teacher finds in a picture: windows of every scale (factor 1.1) where the LUT
// Haar cascade passes at its 20 x 20 scale, grouped (at least minHits overlapping hits).
std::vector<Box> TeacherFaces(HaarRunner& teacher, const Grey& g, int minHits, int family = 1);

// A 20 x 20 training window with what the boosting reads: granule planes and the inverse
// deviation, and (for LUT Haar learners) its 21 x 21 integral.
struct WindowSample {
    uint8_t granule[4][400];
    int32_t invDev;   // as the sparse runtime computes it
    uint32_t invStd;  // as the LUT Haar runtime computes it (0 for a flat window)
    uint32_t sum[21 * 21];
};
bool MakeSample(const Grey& window20, WindowSample* out);

// Pictures from the scratch folder that hold no face (for negatives).
// Which non-face pictures: the detector's tables learn from all of them; the classifiers'
// tables keep the smaller set they were trained on (the data packages' pictures and the
// mate and gnome backgrounds), so that their committed tables stay reproducible.
enum class NonFaceSet { kDetector, kClassifiers };
std::vector<std::string> NonFacePictures(const std::string& root, NonFaceSet set = NonFaceSet::kDetector);

}  // namespace modelgen

#endif
