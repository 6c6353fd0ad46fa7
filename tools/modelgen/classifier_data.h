// The faces the classifiers learn from, with their eye and mouth places, synthetic closed
// eyes, and the crops the engines would cut from them.
#ifndef TAZENDO_TOOLS_MODELGEN_CLASSIFIER_DATA_H
#define TAZENDO_TOOLS_MODELGEN_CLASSIFIER_DATA_H

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "evaluate.h"

namespace modelgen {

// An eye in picture pixels: its centre and the width of the eye teacher's box.
struct EyeInPicture {
    double cx, cy, w;
};

// A face: picture, box {left, top, right, bottom} (right and bottom inclusive), the smile
// label (1 neutral, -1 smiling, 0 neither: an open mouth that is no smile, or unlabelled),
// and whether it is held out of training. Its eyes when they were placed (first the eye
// of the engine's first region); eyes == false when they are drawn over and unusable.
struct LabelledFace {
    Grey picture;
    int32_t box[4];
    int label = 0;
    bool held = false;
    std::string name;
    bool eyes = true;
    bool placed = false;
    EyeInPicture eye[2] = {};
};

// The real faces (classifier_faces.h) in their augmented copies, and the non-face
// pictures of the detector's data set. Counts go to stderr.
bool LoadLabelledFaces(const std::string& scratch, std::vector<LabelledFace>* faces, std::vector<Grey>* nonFacePictures,
                       std::vector<Grey>* heldNonFacePictures, std::string* error);

// The 100 faces of lfw_subset.npy enlarged four times, with their smile labels given by
// looking (names "lfw <index>"; every fifth held out of the detector's training).
bool LoadLfwFaces(const std::string& scratch, std::vector<LabelledFace>* faces, std::string* error);

// A box {x, y, w, h} in crop coordinates.
struct CropBox {
    double x = 0, y = 0, w = 0, h = 0;
    double cx() const { return x + w / 2; }
    double cy() const { return y + h / 2; }
};

// The face box moved by (dx, dy) box sides and scaled by s about its centre.
void JitterBox(const int32_t* box, double dx, double dy, double s, int32_t* out);

// The eye crops of a face (first region upright, second mirrored), 60 x 60.
void EyeCrops(const Grey& picture, const int32_t* box, Grey* first, Grey* second);
// The mouth crop of a face for a pass (0, 1, or 2 mirrored), 48 x 38; false when empty.
bool MouthCrop(const Grey& picture, const int32_t* box, int pass, Grey* crop);

// Teachers: the eye cascade and the smile cascade of opencv-data, run through OpenCV on a
// crop enlarged to their working size; the box nearest 'expect' within 'radius', if any.
class Teachers {
public:
    bool Load(std::string* error);
    bool Eye(const Grey& crop, const CropBox& expect, double radius, CropBox* out);
    bool Mouth(const Grey& crop, const CropBox& expect, double radius, CropBox* out);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// The eye of the crop of region 'second' mapped back to the picture, for the eyelid, and
// an eye of the picture into that crop.
EyeInPicture EyeToPicture(const int32_t* box, bool second, const CropBox& eye);
CropBox EyeToCrop(const int32_t* box, bool second, const EyeInPicture& eye);
// A closed lid: an ellipse of half-axes a (across) and b (down) centred at (cx, cy), with a
// lash line as thick as an eye w wide has, times a random share from lashFrom to lashFrom +
// lashSpan.
struct LidShape {
    double cx = 0, cy = 0, a = 0, b = 0, w = 0;
    double lashFrom = 0.8, lashSpan = 0.5;
};
// The lid of an eye the eye teacher placed, of a width and height and a little below its
// centre, as they vary from face to face.
LidShape RandomLidShape(const EyeInPicture& eye, std::mt19937_64& rng);
// Covers the eye opening with an eyelid made from the skin around it, with a lash line:
// CloseEye with a lid of RandomLidShape and a lash line of 0.6 to 1.8 times its usual
// thickness (the training's lids), DrawLid with the lid given.
void CloseEye(Grey* picture, const EyeInPicture& eye, std::mt19937_64& rng);
void DrawLid(Grey* picture, const LidShape& shape, std::mt19937_64& rng);

// Draws spectacles over both eyes: a dark frame round each eye and a bridge between them.
void DrawGlasses(Grey* picture, const EyeInPicture& first, const EyeInPicture& second, std::mt19937_64& rng);

// Seeded grey noise on a crop (standing in for the texture of larger faces).
void AddNoise(Grey* g, double sigma, std::mt19937_64& rng);

}  // namespace modelgen

#endif
