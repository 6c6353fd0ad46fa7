#include "face_positives.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <random>

#include "classifier_data.h"
#include "classifier_faces.h"
#include "dlib_teacher.h"
#include "driver_mining.h"
#include "measure_sets.h"

namespace modelgen {

namespace {

// Blur lengths are given for a face box of this side and grow with the copy's own box.
constexpr double kBlurSide = 40;

// The face (or its mirror image) enlarged so that its box is at least 64 pixels: the copy's
// box is placed in whole pixels, and this keeps that rounding under a hundredth of the side.
LabelledFace Source(const FaceSample& f, bool mirror) {
    const int k = std::max(1, int(std::ceil(64.0 / std::max(1.0, f.box.side))));
    LabelledFace s;
    s.picture = Resize(mirror ? Mirror(f.picture) : f.picture, f.picture.width * k, f.picture.height * k);
    const double x = mirror ? f.picture.width - f.box.x - f.box.side : f.box.x;
    s.box[0] = int32_t(std::lround(x * k));
    s.box[1] = int32_t(std::lround(f.box.y * k));
    s.box[2] = s.box[0] + int32_t(std::lround(f.box.side * k)) - 1;
    s.box[3] = s.box[1] + s.box[2] - s.box[0];
    s.eyes = false;
    return s;
}

// A camera's copy of the face at the source's own resolution: turned by roll and up to 'turn'
// degrees more, light, blur, sensor noise and (half of them) JPEG quality 40-95. The window
// is then cut from it by two-tap bilinear sampling, as the detector makes its levels at
// every factor: a copy first reduced by area averaging would show the tables smoother faces
// than any scan level does.
struct Copy {
    Grey picture;
    double centre, side;  // the box's centre (on both axes) and side in the copy
};

Copy CameraCopy(const LabelledFace& s, double roll, double turn, bool sharp, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const int side = s.box[2] - s.box[0] + 1;
    const double k = side / kBlurSide;
    Augmentation a;
    a.roll = roll + turn * (2 * u(rng) - 1);
    a.gamma = std::exp(0.3 * (2 * u(rng) - 1));
    a.contrast = 0.75 + 0.4 * u(rng);
    a.brightness = 20 * (2 * u(rng) - 1);
    const double b = u(rng);
    if (b < 0.35) {
        a.blur = (0.3 + 0.9 * u(rng)) * k;
    } else if (b < 0.55) {
        a.motion = int(std::lround((2 + int(2 * u(rng))) * k));
        a.motionAngle = 3.14159265 * u(rng);
    }
    a.noise = 6 * u(rng);
    a.seed = rng();
    if (u(rng) < 0.5) a.jpegQuality = 40 + int(56 * u(rng));
    if (sharp) {
        // The same draws, without the blur and the coding.
        a.blur = 0;
        a.motion = 0;
        a.jpegQuality = 0;
    }
    // At its own side the copy is only turned (no reduction), its box centre at 'half'.
    return {AugmentedCopy(s, side, a).picture, std::ceil(1.2 * side), double(side)};
}

// The 20 x 20 window of a copy: centre moved by (dx, dy) sides, side scaled by sc.
Grey Window(const Copy& copy, double dx, double dy, double sc) {
    const double side = copy.side * sc;
    return Crop(copy.picture, copy.centre - side / 2 + dx * copy.side, copy.centre - side / 2 + dy * copy.side, side, 20);
}

}  // namespace

std::vector<Grey> ShakenPositives(const std::vector<FaceSample>& faces, double roll, int copies, uint64_t seed, bool sharp) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Grey> out;
    for (const FaceSample& f : faces)
        for (int m = 0; m < 2; ++m) {
            const LabelledFace s = Source(f, m == 1);
            for (int c = 0; c < copies; ++c) {
                // Half of the copies stay within 5 degrees: most faces are held upright.
                const Copy copy = CameraCopy(s, roll, c % 2 ? 15.0 : 5.0, sharp, rng);
                const double dx = 0.09 * u(rng), dy = 0.09 * u(rng);
                const double sc = std::pow(1.2, 0.7 * u(rng));
                out.push_back(Window(copy, dx, dy, sc));
                // Every other window gets the grain that a larger face brings into it (the
                // lfw faces are small and smooth).
                if (c % 2 == 0) AddNoise(&out.back(), 2 + 4 * (u(rng) + 1) / 2, rng);
            }
        }
    // MODELGEN_DUMP=<folder>: every 20th window, to look at.
    if (const char* dump = std::getenv("MODELGEN_DUMP"))
        WriteMontage(out, 20, std::string(dump) + "/shaken_" + std::to_string(seed) + ".png");
    return out;
}

std::vector<Grey> NearMissWindows(const std::vector<FaceSample>& faces, double roll, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    static const int kDir[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    std::vector<Grey> out;
    for (const FaceSample& f : faces)
        for (int m = 0; m < 2; ++m) {
            const LabelledFace s = Source(f, m == 1);
            for (int c = 0; c < 2; ++c) {
                const Copy copy = CameraCopy(s, roll, 5.0, false, rng);
                for (const auto& d : kDir) {
                    const double off = 0.18 + 0.06 * u(rng);
                    out.push_back(Window(copy, d[0] * off, d[1] * off, std::exp(std::log(1.05) * (2 * u(rng) - 1))));
                }
                for (int k = -1; k <= 1; k += 2) {
                    const double sc = std::pow(1.2, k * (1.4 + 0.3 * u(rng)));
                    out.push_back(Window(copy, 0.03 * (2 * u(rng) - 1), 0.03 * (2 * u(rng) - 1), sc));
                }
            }
        }
    return out;
}

std::vector<FaceSample> DocFaces(const std::string& scratch, std::string* error) {
    cv::CascadeClassifier cc;
    if (!LoadFrontalCascade(&cc, error)) return {};
    std::vector<cv::Mat> pictures;
    std::vector<TaughtBox> found;  // in the pictures at 640 px wide
    std::vector<size_t> pictureOf;
    int small = 0;
    for (const std::string& name : OpencvDocFacePictures()) {
        if (!IsDocFaceTrainingPicture(name)) continue;
        const std::string path = scratch + "/usr/share/doc/opencv-doc/" + name;
        const cv::Mat m = cv::imread(path, cv::IMREAD_GRAYSCALE);
        if (m.empty()) {
            *error = "cannot read " + path;
            return {};
        }
        const int up = double(m.cols) * m.rows < 1.5e6 ? 1 : 0;
        const double s = 640.0 / m.cols;
        cv::Mat w;
        cv::resize(m, w, cv::Size(640, std::max(1, int(std::lround(m.rows * s)))), 0, 0,
                   s < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
        for (const dlib_teacher::Rect& r : dlib_teacher::DetectFaces(m.data, m.cols, m.rows, int(m.step), up)) {
            TaughtBox f;
            f.dlib = {r.left * s, r.top * s, r.right * s, r.bottom * s, r.score};
            if (f.dlib.right - f.dlib.left < 24) {
                ++small;
                continue;
            }
            f.cascade = CascadeBox(cc, w, f.dlib, f.box);
            found.push_back(f);
            pictureOf.push_back(pictures.size());
        }
        pictures.push_back(w);
    }
    // The cascade's box where it finds the face, else dlib's mapped as the others sit on it.
    const BoxMap map = MedianBoxMap(found, {0.0, -0.1, 1.14});
    std::vector<FaceSample> out;
    int cascade = 0, cut = 0;
    for (size_t i = 0; i < found.size(); ++i) {
        TaughtBox& f = found[i];
        const cv::Mat& w = pictures[pictureOf[i]];
        if (!f.cascade) MapDlibBox(map, f.dlib, f.box);
        const double side = f.box[2], l = f.box[0] - side / 2, t = f.box[1] - side / 2;
        if (l < 0 || t < 0 || l + side > w.cols || t + side > w.rows) {
            ++cut;
            continue;
        }
        cascade += f.cascade;
        const int x0 = std::max(0, int(l - side)), y0 = std::max(0, int(t - side));
        const int x1 = std::min(w.cols, int(std::ceil(l + 2 * side))), y1 = std::min(w.rows, int(std::ceil(t + 2 * side)));
        out.push_back({FromMat(w(cv::Rect(x0, y0, x1 - x0, y1 - y0))), {l - x0, t - y0, side}, 0});
    }
    std::fprintf(stderr, "opencv-doc faces: %zu from %zu pictures (%d boxed by the cascade, %d by dlib's box mapped "
                         "%.3f %.3f %.3f; %d under 24 px, %d cut by the edge)\n",
                 out.size(), pictures.size(), cascade, int(out.size()) - cascade, map.dx, map.dy, map.s, small, cut);
    // MODELGEN_DUMP=<folder>: every face's window, to look at.
    if (const char* dump = std::getenv("MODELGEN_DUMP")) {
        std::vector<Grey> windows;
        for (const FaceSample& f : out) windows.push_back(FaceWindow(f, 0, 0, 1, 0, false));
        WriteMontage(windows, 1, std::string(dump) + "/doc_faces.png");
    }
    if (out.empty()) *error = "no opencv-doc face to learn from";
    return out;
}

}  // namespace modelgen
