// Real faces for the classifiers' tables: the faces of Debian's pictures that dlib's face
// detector finds, in the face detector's box convention, with smile labels given by
// looking at them, and their augmented copies at the box sizes the engines meet.
#ifndef TAZENDO_TOOLS_MODELGEN_CLASSIFIER_FACES_H
#define TAZENDO_TOOLS_MODELGEN_CLASSIFIER_FACES_H

#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>
#include <string>
#include <vector>

#include "classifier_data.h"
#include "dlib_teacher.h"

namespace modelgen {

// OpenCV's haarcascade_frontalface_alt.xml (opencv-data) into cc; false (and *error) when it
// cannot be read.
bool LoadFrontalCascade(cv::CascadeClassifier* cc, std::string* error);

// The face detector's box convention is OpenCV's frontal cascade's: that cascade's box
// {centre x, centre y, side} nearest dlib's box r in m (within a quarter of its side), if
// it finds the face there.
bool CascadeBox(cv::CascadeClassifier& cc, const cv::Mat& m, const dlib_teacher::Rect& r, double out[3]);

// A face as the two teachers box it: dlib's box, and the cascade's {centre x, centre y, side}
// when CascadeBox finds the face.
struct TaughtBox {
    dlib_teacher::Rect dlib;
    bool cascade = false;
    double box[3] = {0, 0, 0};
};

// How the cascade's boxes sit on dlib's: the centre's shift across and down and the side, in
// dlib box sides.
struct BoxMap {
    double dx = 0, dy = 0, s = 1;
};

// The median map over the faces the cascade boxed; 'fallback' where it boxed none.
BoxMap MedianBoxMap(const std::vector<TaughtBox>& faces, BoxMap fallback);

// The box {centre x, centre y, side} of a face the cascade missed: dlib's box r mapped by m.
void MapDlibBox(const BoxMap& m, const dlib_teacher::Rect& r, double out[3]);

// Whether the classifiers' tables learn from a face of this picture (a path or file name).
bool IsClassifierTrainingPicture(const std::string& picture);

// The listed faces at their own resolution (pictures too small or missing are left out,
// counted on stderr). Faces whose eyes are drawn over keep only their mouths.
bool LoadRealFaces(const std::string& scratch, std::vector<LabelledFace>* faces, std::string* error);

// Copies of every face at the box sizes from 32 px up to its own size (never enlarged),
// each turned a little, lit, blurred, noised and JPEG-coded as a camera would; the copy's
// picture is the face's surroundings only.
struct Augmentation {
    double roll = 0;        // degrees, counter-clockwise as seen
    double gamma = 1, contrast = 1, brightness = 0;
    double blur = 0;        // Gaussian sigma in pixels of the copy
    int motion = 0;         // motion blur length in pixels (0: none)
    double motionAngle = 0;
    double noise = 0;       // sensor noise sigma
    int jpegQuality = 0;    // 0: not coded
    uint64_t seed = 1;      // of the noise
};
LabelledFace AugmentedCopy(const LabelledFace& f, int side, const Augmentation& a);
std::vector<LabelledFace> AugmentFaces(const std::vector<LabelledFace>& faces, bool quick, uint64_t seed);

}  // namespace modelgen

#endif
