/*
 * Turns a fixed list of pictures into labelled faces with boxes and eye places, then multiplies
 * them into randomly degraded copies. LoadRealFaces works in passes, because a face the cascade
 * misses gets its box from the median over the faces it did find, and an eye far from the others
 * is moved to their median place. AugmentFaces then draws the settings of a copy and AugmentedCopy
 * carries them out, moving picture, box and eyes by the same transform so that they stay aligned.
 * Boxes travel as {centre x, centre y, side} until SetBox rounds them to inclusive pixel corners.
 */
#include "classifier_faces.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <random>

#include "data.h"
#include "dlib_teacher.h"

namespace modelgen {

namespace {

// A face of a picture: near which point dlib's box lies, its smile label (1 neutral, -1
// smiling, 0 neither), whether its eyes are clean (not drawn over), held out of training.
struct FaceSource {
    // A path that starts with a slash is appended to the scratch directory as it stands; other
    // paths get kHtml in between.
    const char* path;
    double cx, cy;
    int label;
    bool eyes;
    bool held;
};

const char kHtml[] = "/usr/share/doc/opencv-doc/opencv4/html/";

// Chosen by looking at every face dlib finds in the packages' pictures: one picture per
// person, none with landmarks, boxes or lines drawn over the eyes (or over the mouth),
// no drawings, reconstructions or averages of faces. The test fixtures' portraits are
// left out.
const FaceSource kSources[] = {
    {"05.jpg", 260, 296, 1, true, false},
    {"12.jpg", 277, 217, 1, true, false},
    {"227943776_1.jpg", 211, 194, -1, true, false},
    {"230501201_1.jpg", 296, 403, 1, true, false},
    {"Cascade_Classifier_Tutorial_Result_Haar.jpg", 255, 304, -1, false, false},
    {"resimg.jpg", 276, 248, 1, true, false},
    {"example.jpg", 189, 367, 1, true, false},
    {"face_swapped.jpg", 158, 146, -1, true, false},
    {"imgs.jpg", 1977, 262, 1, true, false},
    {"lbp_yale.jpg", 419, 109, 1, true, true},
    {"/usr/share/doc/node-opencv/examples/files/mona.png", 233, 205, 0, true, true},
};

// dlib's face nearest the listed point, in picture pixels.
bool DlibFace(const cv::Mat& m, double cx, double cy, dlib_teacher::Rect* out) {
    // dlib finds faces of 40 px and more on a doubled picture; large pictures are shrunk
    // to about two megapixels first.
    const double area = double(m.cols) * m.rows, limit = 1920000.0;
    // Shrinks by area, so both sides take the square root: 4000 x 3000 gives f = 0.4 and a picture
    // of 1600 x 1200.
    const double f = area > limit ? std::sqrt(limit / area) : 1.0;
    cv::Mat s = m;
    if (f < 1.0) cv::resize(m, s, cv::Size(), f, f, cv::INTER_AREA);
    bool found = false;
    double best = 1e18;
    for (const auto& r : dlib_teacher::DetectFaces(s.data, s.cols, s.rows, int(s.step), 1)) {
        // Dividing by f brings dlib's coordinates back to pixels of the full picture, where the
        // listed points are given.
        const double x = (r.left + r.right) / 2 / f, y = (r.top + r.bottom) / 2 / f;
        const double d = std::hypot(x - cx, y - cy);
        // The centre must lie within 0.3 of the found box's width. With f = 0.4, a box 80 wide
        // stands for 200 picture pixels and may be up to 60 pixels off the listed point.
        if (d < best && d < 0.3 * (r.right - r.left) / f) {
            best = d;
            *out = {r.left / f, r.top / f, r.right / f, r.bottom / f, r.score};
            found = true;
        }
    }
    return found;
}

// The corners are inclusive, hence the -1: centre 50 and side 100 give 0 to 99. AugmentedCopy adds
// the 1 back to recover the same centre and side.
void SetBox(LabelledFace* f, double cx, double cy, double side) {
    f->box[0] = int32_t(std::lround(cx - side / 2));
    f->box[1] = int32_t(std::lround(cy - side / 2));
    f->box[2] = f->box[0] + int32_t(std::lround(side)) - 1;
    f->box[3] = f->box[1] + int32_t(std::lround(side)) - 1;
}

std::string FileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool LoadFrontalCascade(cv::CascadeClassifier* cc, std::string* error) {
    if (cc->load("/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml")) return true;
    *error = "cannot load haarcascade_frontalface_alt.xml (opencv-data)";
    return false;
}

// Searches only a window reaching one dlib side from the centre each way, clipped to the picture,
// for boxes of 0.6 to 1.8 sides. When nothing fits, it returns false and leaves out untouched.
bool CascadeBox(cv::CascadeClassifier& cc, const cv::Mat& m, const dlib_teacher::Rect& r, double out[3]) {
    const double side = r.right - r.left, cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const int x0 = std::max(0, int(cx - side)), y0 = std::max(0, int(cy - side));
    const int x1 = std::min(m.cols, int(cx + side)), y1 = std::min(m.rows, int(cy + side));
    if (x1 - x0 < 24 || y1 - y0 < 24) return false;
    std::vector<cv::Rect> hits;
    cc.detectMultiScale(m(cv::Rect(x0, y0, x1 - x0, y1 - y0)), hits, 1.05, 3, 0, cv::Size(int(0.6 * side), int(0.6 * side)),
                        cv::Size(int(1.8 * side), int(1.8 * side)));
    // Starting at the limit makes one comparison do two jobs: a hit must be within a quarter side
    // and nearer than the best so far.
    double best = 0.25 * side;
    bool found = false;
    for (const cv::Rect& h : hits) {
        // Hits are relative to the searched window, so its corner is added to get picture
        // coordinates.
        const double hx = x0 + h.x + h.width / 2.0, hy = y0 + h.y + h.height / 2.0;
        const double d = std::hypot(hx - cx, hy - cy);
        if (d < best) {
            best = d;
            out[0] = hx;
            out[1] = hy;
            out[2] = h.width;
            found = true;
        }
    }
    return found;
}

// Measures in dlib sides, so faces of different sizes can be pooled. A dlib box from 100 to 200
// with a cascade centre at 153 and side 118 gives a shift of 0.03 and a scale of 1.18.
BoxMap MedianBoxMap(const std::vector<TaughtBox>& faces, BoxMap fallback) {
    std::vector<double> dx, dy, ds;
    for (const TaughtBox& f : faces)
        if (f.cascade) {
            const double side = f.dlib.right - f.dlib.left;
            dx.push_back((f.box[0] - (f.dlib.left + f.dlib.right) / 2) / side);
            dy.push_back((f.box[1] - (f.dlib.top + f.dlib.bottom) / 2) / side);
            ds.push_back(f.box[2] / side);
        }
    if (ds.empty()) return fallback;
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        // With an even count this is the upper of the two middle values. The three medians are
        // taken separately, so the map need not match any single face.
        return v[v.size() / 2];
    };
    return {median(dx), median(dy), median(ds)};
}

// The inverse step of MedianBoxMap: for a dlib side of 200 centred at 300, a shift of 0.03 and
// scale of 1.15 give centre 306 and side 230.
void MapDlibBox(const BoxMap& m, const dlib_teacher::Rect& r, double out[3]) {
    const double side = r.right - r.left;
    out[0] = (r.left + r.right) / 2 + m.dx * side;
    out[1] = (r.top + r.bottom) / 2 + m.dy * side;
    out[2] = m.s * side;
}

// Compares file names without their directories, so a full path and a bare name both match.
// Held-out pictures answer false.
bool IsClassifierTrainingPicture(const std::string& picture) {
    for (const FaceSource& s : kSources)
        if (!s.held && FileName(s.path) == FileName(picture)) return true;
    return false;
}

bool LoadRealFaces(const std::string& scratch, std::vector<LabelledFace>* faces, std::string* error) {
    cv::CascadeClassifier cc;
    if (!LoadFrontalCascade(&cc, error)) return false;
    // The face detector's box convention is OpenCV's frontal cascade's: its box where it
    // finds the face, else dlib's box mapped as the cascade's boxes sit on dlib's.
    std::vector<cv::Mat> pictures;
    // pictures, sources and taught grow together, so one index means the same face in all three; a
    // skipped picture must be added to none of them.
    std::vector<const FaceSource*> sources;
    std::vector<TaughtBox> taught;
    int missing = 0;
    for (const FaceSource& s : kSources) {
        const std::string path = scratch + (s.path[0] == '/' ? std::string() : std::string(kHtml)) + s.path;
        cv::Mat m = cv::imread(path, cv::IMREAD_GRAYSCALE);
        TaughtBox t;
        // A picture that cannot be read or has no face near its point is counted and skipped;
        // loading fails later only if no face at all is left.
        if (m.empty() || !DlibFace(m, s.cx, s.cy, &t.dlib)) {
            std::fprintf(stderr, "real faces: no face at %.0f %.0f in %s\n", s.cx, s.cy, path.c_str());
            ++missing;
            continue;
        }
        t.cascade = CascadeBox(cc, m, t.dlib, t.box);
        pictures.push_back(m);
        sources.push_back(&s);
        taught.push_back(t);
    }
    // Needs the whole first loop done, as the map is the median over all faces the cascade boxed.
    // The constants serve when it boxed none.
    const BoxMap map = MedianBoxMap(taught, {0.0, 0.05, 1.15});
    int boxed = 0;
    for (size_t i = 0; i < taught.size(); ++i) {
        TaughtBox& t = taught[i];
        if (t.cascade) ++boxed;
        else MapDlibBox(map, t.dlib, t.box);
        LabelledFace lf;
        lf.picture = FromMat(pictures[i]);
        SetBox(&lf, t.box[0], t.box[1], t.box[2]);
        const FaceSource& s = *sources[i];
        lf.label = s.label;
        lf.eyes = s.eyes;
        lf.held = s.held;
        lf.name = s.path;
        // Faces whose rounded box is under 60 pixels wide are dropped here and counted with the
        // missing ones.
        if (lf.box[2] - lf.box[0] + 1 < 60) {
            ++missing;
            continue;
        }
        faces->push_back(lf);
    }
    // The eyes, found once at the face's own resolution by the eye teacher (in the engine's
    // eye crops), else where the teacher puts them on the other faces.
    Teachers teach;
    if (!teach.Load(error)) return false;
    const CropBox guess{15, 22, 30, 30};
    std::vector<CropBox> seen;
    // Two entries per face, at 2 * i + e with e = 0 for the first eye and 1 for the second: the
    // second eye of face 3 is entry 7. The sizes are fixed here, so no face may be added or
    // removed below.
    std::vector<char> byTeacher(2 * faces->size(), 0);
    std::vector<CropBox> at(2 * faces->size(), guess);
    for (size_t i = 0; i < faces->size(); ++i) {
        LabelledFace& f = (*faces)[i];
        if (!f.eyes) continue;
        Grey a[2];
        EyeCrops(f.picture, f.box, &a[0], &a[1]);
        for (int e = 0; e < 2; ++e)
            if (teach.Eye(a[e], guess, 20, &at[2 * i + size_t(e)])) {
                seen.push_back(at[2 * i + size_t(e)]);
                byTeacher[2 * i + size_t(e)] = 1;
            }
    }
    // Stays at the guess when the teacher found no eye at all; otherwise each field is the median
    // over the eyes it found.
    CropBox usual = guess;
    if (!seen.empty()) {
        auto med = [&](double CropBox::*p) {
            std::vector<double> v;
            for (const auto& b : seen) v.push_back(b.*p);
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        usual = {med(&CropBox::x), med(&CropBox::y), med(&CropBox::w), med(&CropBox::h)};
    }
    int placed = 0;
    for (size_t i = 0; i < faces->size(); ++i) {
        LabelledFace& f = (*faces)[i];
        if (!f.eyes) continue;
        for (int e = 0; e < 2; ++e) {
            CropBox& b = at[2 * i + size_t(e)];
            // An eye whose centre is more than half the usual width from the usual centre is taken
            // as misplaced and replaced: with a width of 30, beyond 15 crop pixels. Replaced eyes
            // are not counted as placed by the teacher.
            if (std::hypot(b.cx() - usual.cx(), b.cy() - usual.cy()) > 0.5 * usual.w) b = usual;
            else placed += byTeacher[2 * i + size_t(e)];
            f.eye[e] = EyeToPicture(f.box, e == 1, b);
        }
        f.placed = true;
    }
    std::fprintf(stderr, "real faces: the eye teacher placed %d eyes (the others at its usual place)\n", placed);
    std::fprintf(stderr, "real faces: %zu (%d boxed by the frontal cascade, the rest from dlib's box: centre %+.3f %+.3f, "
                         "side %.3f), %d left out\n",
                 faces->size(), boxed, map.dx, map.dy, map.s, missing);
    if (faces->empty()) {
        *error = "no real face found under " + scratch;
        return false;
    }
    return true;
}

LabelledFace AugmentedCopy(const LabelledFace& f, int side, const Augmentation& a) {
    const double own = f.box[2] - f.box[0] + 1;
    const double cx = (f.box[0] + f.box[2] + 1) / 2.0, cy = (f.box[1] + f.box[3] + 1) / 2.0;
    // Scale from the face's own box to the wanted one: a box of 200 copied at side 80 gives k =
    // 0.4.
    const double k = side / own;
    // The surroundings: 1.2 sides on every side of the centre, edges replicated.
    const int half = int(std::ceil(1.2 * side));
    cv::Mat M = cv::getRotationMatrix2D(cv::Point2f(float(cx), float(cy)), a.roll, k);
    // The rotation matrix keeps the face centre fixed; this shift then carries it to (half, half),
    // the middle of the output.
    M.at<double>(0, 2) += half - cx;
    M.at<double>(1, 2) += half - cy;
    const cv::Mat src = ToMat(f.picture);
    cv::Mat out;
    // A reduction averages like a sensor's pixels (area), then the turn (linear).
    if (k < 0.75) {
        cv::Mat small;
        cv::resize(src, small, cv::Size(), k, k, cv::INTER_AREA);
        // The same transform as M, but starting from the already reduced picture: the centre is
        // scaled by k and the matrix itself no longer scales. Both must send the face centre to
        // (half, half), since the eyes below are moved by M in either case.
        cv::Mat R = cv::getRotationMatrix2D(cv::Point2f(float(cx * k), float(cy * k)), a.roll, 1.0);
        R.at<double>(0, 2) += half - cx * k;
        R.at<double>(1, 2) += half - cy * k;
        cv::warpAffine(small, out, R, cv::Size(2 * half, 2 * half), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    } else {
        cv::warpAffine(src, out, M, cv::Size(2 * half, 2 * half), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    }
    // Light: gamma, contrast about mid grey, brightness.
    cv::Mat lut(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i) {
        const double v = 255.0 * std::pow(i / 255.0, a.gamma);
        // With gamma 1, contrast 0.8 and brightness 10, a grey of 200 becomes 72 * 0.8 + 138 =
        // 195.6, stored as 196. Values outside 0 to 255 are clamped.
        lut.at<uint8_t>(i) = cv::saturate_cast<uint8_t>((v - 128) * a.contrast + 128 + a.brightness);
    }
    cv::LUT(out, lut, out);
    // The order from here on matters: noise comes after both blurs so that they do not smooth it
    // away, and JPEG coding comes last so that it works on the noisy picture.
    if (a.blur > 0.05) cv::GaussianBlur(out, out, cv::Size(0, 0), a.blur);
    if (a.motion > 1) {
        cv::Mat kernel = cv::Mat::zeros(a.motion, a.motion, CV_32F);
        const double c = (a.motion - 1) / 2.0;
        // Drops 4 * motion points along a line through the kernel's centre; points that share a
        // cell add up. For motion 3 and angle 0 the middle row gets 3, 6 and 3, which the division
        // turns into 0.25, 0.5, 0.25, so brightness is kept.
        for (int i = 0; i < 4 * a.motion; ++i) {
            const double t = i / (4.0 * a.motion - 1) - 0.5;
            const int x = int(std::lround(c + t * (a.motion - 1) * std::cos(a.motionAngle)));
            const int y = int(std::lround(c + t * (a.motion - 1) * std::sin(a.motionAngle)));
            kernel.at<float>(y, x) += 1.0f;
        }
        kernel /= cv::sum(kernel)[0];
        cv::filter2D(out, out, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    }
    if (a.noise > 0) {
        cv::Mat n(out.size(), CV_32F);
        // The generator is seeded from the Augmentation alone, so a copy can be made again from
        // its settings.
        cv::RNG rng(a.seed);
        rng.fill(n, cv::RNG::NORMAL, 0, a.noise);
        cv::Mat f32;
        out.convertTo(f32, CV_32F);
        // Added in floating point so that negative noise counts; the conversion back rounds and
        // clamps.
        f32 += n;
        f32.convertTo(out, CV_8U);
    }
    if (a.jpegQuality > 0) {
        std::vector<uint8_t> buf;
        cv::imencode(".jpg", out, buf, {cv::IMWRITE_JPEG_QUALITY, a.jpegQuality});
        out = cv::imdecode(buf, cv::IMREAD_GRAYSCALE);
    }
    // Copying the whole face carries over label, held, eyes and placed; picture, box and eye
    // places are then replaced.
    LabelledFace c = f;
    c.picture = FromMat(out);
    SetBox(&c, half, half, side);
    // The eyes go where the turn and the scale take them.
    for (EyeInPicture& e : c.eye) {
        // Both old coordinates are saved first, because e.cx is overwritten before e.cy is worked
        // out from it.
        const double x = e.cx, y = e.cy;
        e.cx = M.at<double>(0, 0) * x + M.at<double>(0, 1) * y + M.at<double>(0, 2);
        e.cy = M.at<double>(1, 0) * x + M.at<double>(1, 1) * y + M.at<double>(1, 2);
        e.w *= k;
    }
    return c;
}

// All randomness comes from one generator, so the same faces, quick flag and seed give the same
// copies. Adding, removing or reordering a draw changes the copies that follow it.
std::vector<LabelledFace> AugmentFaces(const std::vector<LabelledFace>& faces, bool quick, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<LabelledFace> out;
    // The detector reports faces down to a thirtieth of the picture's longer side (32 px at
    // 960, 43 at 1280): the engines meet faces that small.
    static const int kSides[] = {32, 40, 48, 60, 80, 110, 150, 200, 280, 400};
    for (const LabelledFace& f : faces) {
        const int own = f.box[2] - f.box[0] + 1;
        std::vector<int> sides;
        for (int s : kSides)
            if (s <= own) sides.push_back(s);
        // Adds the face's own size unless a listed one is within a tenth of it: a face of 190 gets
        // 190 after 150, one of 210 stops at 200. The empty test must come first, as back() needs
        // an element.
        if (sides.empty() || sides.back() < own * 0.9) sides.push_back(own);
        // Copies per size, not per face: a training face of 210 has eight sizes and so gets 32
        // copies.
        const int copies = quick ? 1 : (f.held ? 2 : 4);
        for (int s : sides)
            for (int c = 0; c < copies; ++c) {
                Augmentation a;
                // The first copy of a size only turns a little: the plainest camera picture.
                a.roll = (c == 0 ? 5.0 : 15.0) * (2 * u(rng) - 1);
                a.gamma = std::exp(0.3 * (2 * u(rng) - 1));
                a.contrast = 0.75 + 0.4 * u(rng);
                a.brightness = 20 * (2 * u(rng) - 1);
                // One draw picks the kind of blur, so a copy never has both: 35% Gaussian, 20%
                // motion, 45% neither. The possible strength grows with the box, for Gaussian blur
                // above 150 pixels and for motion above 120.
                const double b = u(rng);
                if (b < 0.35) a.blur = 0.3 + 1.2 * u(rng) * std::max(1.0, s / 150.0);
                else if (b < 0.55) {
                    a.motion = 2 + int(u(rng) * std::max(2.0, s / 60.0));
                    a.motionAngle = 3.14159265 * u(rng);
                }
                a.noise = 6 * u(rng);
                a.seed = rng();
                // About 70% of the copies are coded, at qualities from 40 to 95; the rest keep
                // quality 0, which skips the coding.
                if (u(rng) < 0.7) a.jpegQuality = 40 + int(56 * u(rng));
                out.push_back(AugmentedCopy(f, s, a));
                out.back().name = f.name + " @" + std::to_string(s);
            }
    }
    return out;
}

}  // namespace modelgen
