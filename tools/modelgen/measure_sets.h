// Whole pictures and faces for measuring the shipped tables as the product runs them: the
// picture sets of the scratch folder with their true faces (a set's own labels, else dlib's
// detector, with dlib's 68 points for the measures only), quarter turns, and the detector
// run through its public interface on a pool, as the best-face engine runs it.
#ifndef TAZENDO_TOOLS_MODELGEN_MEASURE_SETS_H
#define TAZENDO_TOOLS_MODELGEN_MEASURE_SETS_H

#include <cstdint>
#include <functional>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "dlib_teacher.h"

namespace modelgen {

// A box with exclusive right and bottom, in picture pixels.
struct FBox {
    double l = 0, t = 0, r = 0, b = 0;
    double side() const { return 0.5 * ((r - l) + (b - t)); }
    double cx() const { return 0.5 * (l + r); }
    double cy() const { return 0.5 * (t + b); }
};

struct TrueFace {
    FBox box;
    // dlib's 68 points (empty when it gave none); never used to train a table.
    std::vector<dlib_teacher::Point> points;
    // Counted as neither found nor false: too small for the detector at this size, or cut
    // by the picture's edge.
    bool ignore = false;
    int smile = 0;  // 1 neutral, -1 smiling, 0 not labelled
    bool eyes = true;  // false: marks drawn over the eyes, or no photograph (no eye figures)
};

struct MeasuredPicture {
    std::string name;
    cv::Mat bgr;  // 8-bit, three channels
    std::vector<TrueFace> faces;
    // The picture it was scaled from (bgr is original scaled by 'scale').
    cv::Mat original;
    double scale = 1;
};

struct PictureSet {
    std::string name;
    bool faces = false;  // false: a set of pictures without faces (dlib's faces there are excused)
    std::vector<MeasuredPicture> pictures;
};

// Turns are counter-clockwise as seen, in quarter turns 0..3; a face upright in the
// original is then in family 1, 2, 4, 3 (orientation codes 1, 2, 4, 3).
cv::Mat TurnPicture(const cv::Mat& m, int quarter);
FBox TurnBox(const FBox& b, int width, int height, int quarter);  // width, height of the unturned picture
dlib_teacher::Point TurnPoint(const dlib_teacher::Point& p, int width, int height, int quarter);
FBox UnturnBox(const FBox& b, int width, int height, int quarter);  // width, height of the unturned picture
int FamilyOfTurn(int quarter);

// The family of a reported orientation code (1..4), 5 for a turned (profile) face, 0 for none.
int FamilyOfCode(int32_t code);

struct Reported {
    FBox box;  // from the inclusive rectangle, in picture pixels
    int32_t rect[4];
    int32_t orient = 0, confidence = 0, hits = 0;
};

// One detector on a 10 MiB pool, max 10 faces, scale 30, the given mode, the picture given
// as I420 (as a decoded frame is). False when the engine fails.
bool RunDetector(const cv::Mat& bgr, int mode, std::vector<Reported>* out);

// dlib's faces (upsampled once below 1.5 megapixels) with their 68 points.
std::vector<TrueFace> DlibFaces(const cv::Mat& bgr);

// The picture scaled to the given width (faces scaled with it; faces smaller than the
// detector's smallest window there are ignored).
MeasuredPicture ScaleToWidth(const MeasuredPicture& p, int width);
// Marks faces the detector cannot see at the picture's size (smaller than its smallest
// window after the working-size reduction).
void MarkSmallFaces(MeasuredPicture* p);

// Reported faces matched to true faces (one each): a reported centre within half the true
// side on both axes and a side within a factor of two.
bool SameFace(const FBox& reported, const FBox& truth);

// The sets: "group" (the six tiles of the labelled group photo), "opencv-doc" (its
// pictures where dlib sees faces), "portraits"; the non-face sets "held-out" (every sixth
// of the detector's training pictures) and "new" (pictures never trained on). The face
// sets keep their own size where given (the tiles), else 640 px wide. Counts to stderr.
bool LoadPictureSets(const std::string& scratch, int threads, std::vector<PictureSet>* sets, std::string* error);
// Only the held-out non-face pictures.
void LoadHeldOutNonFaces(const std::string& scratch, int threads, PictureSet* set);
// The non-face pictures the driver's mining rounds run on (its training pictures).
void LoadTrainingNonFaces(const std::string& scratch, int threads, PictureSet* set);

// The pictures of the "opencv-doc" set (paths under usr/share/doc/opencv-doc/), and whether
// the frontal table's training with --doc-faces learns from the faces of one: every other
// picture of the list (but for two of reconstructions and of faces drawn over), the others
// held out.
std::vector<std::string> OpencvDocFacePictures();
bool IsDocFaceTrainingPicture(const std::string& name);

// The lines of the portraits' marks (tests/data/smileblink/portraits.txt), comments left out.
std::vector<std::string> PortraitLines();

// The four faces of the shake group: the two portraits of the test data and their mirror
// images in one row on a seeded textured background, at the given size, faces scaled by
// width / 640 x scale, everything moved by (dx, dy). Face boxes come back exclusive.
cv::Mat ShakeGroup(int width, int height, double scale, int dx, int dy, std::vector<FBox>* faces,
                   std::string* error);

// fn(0) .. fn(n - 1) on the given number of threads (this one included), in any order.
void ParallelFor(size_t n, int threads, const std::function<void(size_t)>& fn);

std::string Pct(int64_t a, int64_t b);

}  // namespace modelgen

#endif
