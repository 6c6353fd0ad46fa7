// dlib as a teacher and a measure: its HOG face detector, which may label training data,
// and its 68-point landmark model, which only measures (the data it was trained on may
// not be used commercially, so no table may learn from its points). Plain grey buffers
// in, so that the peer tests can link it without the tool's types.
#ifndef TAZENDO_TOOLS_MODELGEN_DLIB_TEACHER_H
#define TAZENDO_TOOLS_MODELGEN_DLIB_TEACHER_H

#include <cstdint>
#include <string>
#include <vector>

namespace dlib_teacher {

struct Rect {
    double left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    double score = 0;                                 // detector confidence
};

struct Point {
    double x = 0, y = 0;
};

// Upright faces in a grey picture (any stride). `upsample` doubles the picture that many
// times first (dlib's faces are 80 px and more at upsample 0, 40 at 1). Thread-safe: each
// thread keeps its own detector.
std::vector<Rect> DetectFaces(const uint8_t* grey, int width, int height, int stride,
                              int upsample = 0, double threshold = 0.0);

// The landmark model's file; empty when it cannot be read.
const std::string& LandmarkModelPath();

// The 68 points in a detector box (dlib's numbering: 36-41 the eye on the picture's left,
// 42-47 the other, 48-67 the mouth). Empty when the model cannot be loaded. Thread-safe.
std::vector<Point> FindLandmarks(const uint8_t* grey, int width, int height, int stride,
                                 const Rect& box);

// Measures over the 68 points.
// Eye aspect ratio, (|p1 - p5| + |p2 - p4|) / (2 |p0 - p3|) of the six points of an eye:
// 0.25 and above for open eyes, near 0.1 for closed ones. eye 0: points 36-41, eye 1: 42-47.
double EyeAspectRatio(const std::vector<Point>& pts, int eye);
// Centre of an eye's six points.
Point EyeCentre(const std::vector<Point>& pts, int eye);
// Inner-lip opening (mean gap of 61-67, 62-66, 63-65) and mouth width (48-54), both over
// the distance between the eye centres.
double InnerLipOpening(const std::vector<Point>& pts);
double MouthWidth(const std::vector<Point>& pts);

}  // namespace dlib_teacher

#endif
