/*
 * Copies grey pixels into dlib images, runs dlib's frontal face detector or its landmark predictor
 * on them, and reduces landmark points to ratios that do not depend on the size of the face. A
 * caller detects boxes first, gives one of them to FindLandmarks and hands the points to the
 * measures. Those read fixed indices without a bounds check, so an empty landmark result must be
 * filtered out before. The detector exists once per thread, while the landmark model is loaded
 * once and shared.
 */
#include "dlib_teacher.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>

#include <cmath>
#include <fstream>
#include <mutex>

namespace dlib_teacher {

namespace {

const char kLandmarkModel[] = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

dlib::array2d<unsigned char> ToDlib(const uint8_t* grey, int width, int height, int stride) {
    dlib::array2d<unsigned char> img(height, width);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) img[y][x] = grey[static_cast<size_t>(y) * stride + x];
    return img;
}

// A failed load leaves the pointer null for the rest of the process: the lambda swallows the
// exception and returns normally, so call_once does not run it again.
const dlib::shape_predictor* Predictor() {
    static std::once_flag once;
    static dlib::shape_predictor* model = nullptr;
    std::call_once(once, [] {
        if (LandmarkModelPath().empty()) return;
        auto* sp = new dlib::shape_predictor;
        try {
            dlib::deserialize(kLandmarkModel) >> *sp;
            model = sp;
        } catch (const std::exception&) {
            delete sp;
        }
    });
    return model;
}

double Dist(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

std::vector<Rect> DetectFaces(const uint8_t* grey, int width, int height, int stride,
                              int upsample, double threshold) {
    thread_local dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    dlib::array2d<unsigned char> img = ToDlib(grey, width, height, stride);
    for (int i = 0; i < upsample; ++i) dlib::pyramid_up(img);
    // Boxes come back in the enlarged picture and are scaled down by 2^-upsample. With upsample 1,
    // inclusive edges 100 and 179 become 50 and (179 + 1) / 2 = 90, the latter exclusive.
    const double f = std::ldexp(1.0, -upsample);
    std::vector<dlib::rect_detection> found;
    detector(img, found, threshold);
    std::vector<Rect> out;
    for (const dlib::rect_detection& d : found) {
        Rect r;
        r.left = d.rect.left() * f;
        r.top = d.rect.top() * f;
        r.right = (d.rect.right() + 1) * f;
        r.bottom = (d.rect.bottom() + 1) * f;
        r.score = d.detection_confidence;
        out.push_back(r);
    }
    return out;
}

const std::string& LandmarkModelPath() {
    static const std::string path = std::ifstream(kLandmarkModel).good() ? kLandmarkModel : "";
    return path;
}

std::vector<Point> FindLandmarks(const uint8_t* grey, int width, int height, int stride,
                                 const Rect& box) {
    const dlib::shape_predictor* sp = Predictor();
    if (sp == nullptr) return {};
    dlib::array2d<unsigned char> img = ToDlib(grey, width, height, stride);
    // dlib's rectangle includes its right and bottom edges, so the one that DetectFaces added is
    // taken off again after rounding.
    const dlib::rectangle r(std::lround(box.left), std::lround(box.top),
                            std::lround(box.right) - 1, std::lround(box.bottom) - 1);
    const dlib::full_object_detection shape = (*sp)(img, r);
    std::vector<Point> pts(shape.num_parts());
    for (unsigned long i = 0; i < shape.num_parts(); ++i)
        pts[i] = {static_cast<double>(shape.part(i).x()), static_cast<double>(shape.part(i).y())};
    return pts;
}

double EyeAspectRatio(const std::vector<Point>& p, int eye) {
    const int b = eye == 0 ? 36 : 42;
    const double across = Dist(p[b], p[b + 3]);
    if (across <= 0) return 0;
    return (Dist(p[b + 1], p[b + 5]) + Dist(p[b + 2], p[b + 4])) / (2 * across);
}

Point EyeCentre(const std::vector<Point>& p, int eye) {
    const int b = eye == 0 ? 36 : 42;
    Point c;
    for (int i = 0; i < 6; ++i) {
        c.x += p[b + i].x / 6;
        c.y += p[b + i].y / 6;
    }
    return c;
}

namespace {
double Interocular(const std::vector<Point>& p) { return Dist(EyeCentre(p, 0), EyeCentre(p, 1)); }
}  // namespace

double InnerLipOpening(const std::vector<Point>& p) {
    const double io = Interocular(p);
    if (io <= 0) return 0;
    // Three gaps are summed, so the 3 makes it their mean: gaps of 4, 6 and 5 with the eyes 50
    // apart give 15 / 150 = 0.1.
    return (Dist(p[61], p[67]) + Dist(p[62], p[66]) + Dist(p[63], p[65])) / (3 * io);
}

double MouthWidth(const std::vector<Point>& p) {
    const double io = Interocular(p);
    return io <= 0 ? 0 : Dist(p[48], p[54]) / io;
}

}  // namespace dlib_teacher
