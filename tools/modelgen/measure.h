// The measures of the compiled-in tables on whole pictures and on faces, through the
// library's public engines as the best-face engine calls them.
#ifndef TAZENDO_TOOLS_MODELGEN_MEASURE_H
#define TAZENDO_TOOLS_MODELGEN_MEASURE_H

#include <string>
#include <vector>

namespace modelgen {

// What measure-pictures measures: by default the detector on the picture sets, upright and
// in three quarter turns: recall, false faces per picture by family, mode 8 against the
// family's own mode, box fit; dlib's and OpenCV's beside them.
struct PictureMeasures {
    // The portrait group moved and scaled instead.
    bool shake = false;
    // The faces mode 8 misses in the face sets that the family's own mode finds, each with the
    // family the scan ended in and the face that took it there.
    bool locks = false;
    // The frontal faces of mode 8 in every set (the driver's training pictures too) by how
    // many hits they had, true against false.
    bool hits = false;
    // The face sets rolled by 30 degrees both ways: recall, false faces and the box fit in the
    // faces' own frame.
    bool rolled = false;
    // The opencv-doc set without the pictures whose faces train with --doc-faces.
    bool heldDoc = false;
};
int RunMeasurePictures(const std::string& scratch, int threads, const PictureMeasures& what);

// The treatments of measure-faces' three copies of each face (all of them by default).
struct AugmentSteps {
    bool turn = true, light = true, blur = true, noise = true, jpeg = true;
};
// Classifier engines on the sets' faces at boxes of 60, 100, 200 and 400 px, augmented:
// eye value against dlib's eye aspect ratio, with drawn lids, smile against labels; 'list'
// adds a line per face. MODELGEN_DUMP=<folder> writes each face's plain copies there.
int RunMeasureFaces(const std::string& scratch, int threads, const AugmentSteps& steps = {}, bool list = false);

// False faces per picture that the detector reports (mode 8, four turns) on the held-out
// non-face pictures.
int RunMeasureDriverFalseFaces(const std::string& scratch, int threads);

// The share of the face sets' windows that the sparse frontal and rolled tables pass, each face
// cut with its own surroundings and as the padded lfw crops are (measure_windows.cc).
int RunMeasureWindows(const std::string& scratch, int threads);

// The windows around the portraits' faces that the sparse frontal table of each folder passes,
// by window size and place.
int RunTolerance(const std::vector<std::string>& dirs);

}  // namespace modelgen

#endif
