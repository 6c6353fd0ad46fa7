/*
 * Loads pictures from a root folder, finds or reads the faces on them, and provides the geometry,
 * detector run and test pictures needed to measure against those faces. A set is filled with
 * full-size pictures first. FinishSet then runs dlib on them and scales picture, boxes and points
 * together to 640 px, so hand labels given in original pixels are attached only afterwards,
 * through the stored scale. The group photo goes another way: its boxes come from a label file and
 * it is cut into tiles at its own size. Boxes have exclusive right and bottom edges throughout,
 * and inclusive rectangles are converted on entry. ShakeGroup alone keeps state between calls, a
 * cache of portraits and backgrounds behind a mutex.
 */
#include "measure_sets.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "data.h"
#include "driver_mining.h"
#include "facedetect/facedetect.h"

namespace modelgen {

namespace {

uint8_t Clamp255(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The result is empty when the file cannot be read, which callers must test. IMREAD_COLOR forces
// three 8-bit channels even for a grey file, and the pixel loops that step by 3 bytes rely on it.
cv::Mat ReadColour(const std::string& path) { return cv::imread(path, cv::IMREAD_COLOR); }

cv::Mat Grey8(const cv::Mat& bgr) {
    cv::Mat g;
    cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
    return g;
}

// dlib's points are pixel indices; the measures take pixel i to span [i, i + 1).
std::vector<dlib_teacher::Point> CentredPoints(std::vector<dlib_teacher::Point> p) {
    for (auto& q : p) q = {q.x + 0.5, q.y + 0.5};
    return p;
}

// The longer side the detector works at (scale 30: 20 x 30).
constexpr double kWorkSide = 600.0;

// Pictures of opencv-doc in which dlib's detector (upsampled once below 1.5 megapixels)
// sees faces: a scan of every JPEG and PNG of the package found these.
const char* const kOpencvDocFaces[] = {
#include "measure_opencv_faces.inc"
};

// The point is in pixels of the unscaled picture and has to fall inside a face's box. The picture
// name must equal the one in kOpencvDocFaces, as ForFacesAt compares the two in full.
struct SmileLabel {
    const char* picture;
    double x, y;
    int smile;
};
const SmileLabel kOpencvDocSmiles[] = {
#include "measure_opencv_smiles.inc"
};

struct FacePoint {
    const char* picture;
    double x, y;
};
const FacePoint kOpencvDocEyesDrawnOver[] = {
#include "measure_opencv_eyes.inc"
};

// The faces of the picture whose box holds the point (original pixels).
template <typename Fn>
void ForFacesAt(PictureSet* set, const char* picture, double x, double y, Fn fn) {
    // Boxes are already in scaled pixels, so the point is scaled to meet them: with a 1280 px
    // original shown at 640, x = 500 is tested as 250. A point on the edge does not count,
    // overlapping boxes that hold it all get fn, and a point that hits no box is passed over
    // silently.
    for (MeasuredPicture& p : set->pictures)
        if (p.name == picture)
            for (TrueFace& f : p.faces) {
                const FBox& b = f.box;
                const double sx = x * p.scale, sy = y * p.scale;
                if (sx > b.l && sx < b.r && sy > b.t && sy < b.b) fn(f);
            }
}

// Packages whose pictures the tables were never trained on (paths in the scratch folder).
const char* const kNewPictureFolders[] = {"/usr/share/libjxl-testdata", "/usr/share/mypaint/backgrounds",
                                         "/usr/share/backgrounds/sway", "/usr/share/games/jigzo"};
const char* const kNewPictureFiles[] = {"/usr/share/backgrounds/warty-final-ubuntu.png",
                                       "/usr/share/backgrounds/lomiri-default-background.png"};

bool IsPictureFile(const std::filesystem::path& p) {
    std::string e = p.extension().string();
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char above 127 could give.
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return e == ".jpg" || e == ".jpeg" || e == ".png" || e == ".pgm" || e == ".ppm" || e == ".pnm";
}

// The test is a comparison of text, so path must begin with root spelled exactly as it is given
// here.
bool IsNewPicture(const std::string& root, const std::string& path) {
    for (const char* f : kNewPictureFolders)
        if (path.compare(0, root.size() + std::strlen(f), root + f) == 0) return true;
    for (const char* f : kNewPictureFiles)
        if (path == root + f) return true;
    return false;
}

// A small normalised thumbnail that tells copies of one picture (other sizes, colour
// spaces, encodings) apart from different pictures.
struct Thumb {
    double aspect = 0;
    std::vector<double> v;
};
Thumb MakeThumb(const cv::Mat& bgr) {
    cv::Mat s;
    // Area averaging lets every source pixel count, so a large and a small copy of one picture end
    // up with nearly the same 256 values.
    cv::resize(Grey8(bgr), s, cv::Size(16, 16), 0, 0, cv::INTER_AREA);
    Thumb t;
    t.aspect = double(bgr.cols) / bgr.rows;
    double mean = 0, sq = 0;
    for (int i = 0; i < 256; ++i) mean += s.data[i];
    mean /= 256;
    for (int i = 0; i < 256; ++i) sq += (s.data[i] - mean) * (s.data[i] - mean);
    // The floor of 4 grey levels keeps flat pictures from dividing by zero or having their noise
    // blown up: a plain picture gives all zeros, and a deviation of one level becomes at most
    // 0.25.
    const double sd = std::max(4.0, std::sqrt(sq / 256));
    for (int i = 0; i < 256; ++i) t.v.push_back((s.data[i] - mean) / sd);
    return t;
}
bool SamePicture(const Thumb& a, const Thumb& b) {
    // The logarithm makes the test the same whichever picture comes first. Aspects 1.50 and 1.55
    // differ by 0.033 and go on to the pixels; 1.50 and 1.60 differ by 0.065 and are told apart
    // here.
    if (std::fabs(std::log(a.aspect / b.aspect)) > 0.05) return false;
    double d = 0;
    for (size_t i = 0; i < a.v.size(); ++i) d += std::fabs(a.v[i] - b.v[i]);
    return d / double(a.v.size()) < 0.25;
}

// Copying a cv::Mat copies its header only, so the set shares the pixels with the caller's matrix.
void AddPicture(const std::string& name, const cv::Mat& bgr, PictureSet* set) {
    MeasuredPicture p;
    p.name = name;
    p.bgr = bgr;
    set->pictures.push_back(p);
}

// dlib's faces on every picture of the set at its own size, then the set at 640 px wide.
void FinishSet(PictureSet* set, int threads) {
    // Each call touches only its own element and the vector does not grow meanwhile, so no lock is
    // needed. Detection comes before scaling because ScaleToWidth carries the found faces along
    // and records the scale.
    ParallelFor(set->pictures.size(), threads, [&](size_t i) {
        MeasuredPicture& p = set->pictures[i];
        p.faces = DlibFaces(p.bgr);
        p = ScaleToWidth(p, 640);
    });
}

// The labelled group photo: 30 boxes, four corners each as "row column" pairs.
bool LoadGroup(const std::string& root, PictureSet* set, std::string* error) {
    const std::string dir = root + "/usr/share/visp-images-data/ViSP-images/faces/";
    const cv::Mat pic = ReadColour(dir + "1280px-Solvay_conference_1927.png");
    std::ifstream in(dir + "ground_truth_detection.txt");
    if (pic.empty() || !in) {
        *error = "cannot read the group photo of visp-images-data in " + dir;
        return false;
    }
    // The tiles start at up to (800, 402) and measure 480 x 524, so they reach 1280 and 926. A
    // smaller picture would make the cv::Rect crop below throw.
    if (pic.cols < 1280 || pic.rows < 926) {
        *error = "the group photo is smaller than its six tiles (1280 x 926)";
        return false;
    }
    std::vector<FBox> labels;
    std::vector<bool> noFace;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("detection", 0) != 0) continue;
        double r[4], c[4];
        bool ok = true;
        // The numbers are read across line ends. The rest of the last line is then picked up by
        // the next getline, and does not start with "detection", so it is skipped.
        for (int k = 0; k < 4 && ok; ++k) ok = static_cast<bool>(in >> r[k] >> c[k]);
        if (!ok) break;
        FBox b;
        // The corners may come in any order, so the extremes are taken. They are inclusive pixel
        // indices: rows 100 to 139 become t = 100, b = 140, a height of 40.
        b.t = *std::min_element(r, r + 4);
        b.b = *std::max_element(r, r + 4) + 1;
        b.l = *std::min_element(c, c + 4);
        b.r = *std::max_element(c, c + 4) + 1;
        labels.push_back(b);
        // The flag is stored rather than the label dropped, so that the count of 30 and the label
        // indices used further down still follow the order of the file. The helper gets the
        // inclusive corners back, hence the - 1.
        noFace.push_back(IsGroupPhotoNonFaceLabel(b.t, b.l, b.b - 1, b.r - 1));
    }
    if (labels.size() != 30) {
        *error = "the group photo's label file holds " + std::to_string(labels.size()) + " boxes, not 30";
        return false;
    }
    // dlib's points for each labelled face, from dlib's own box where it finds the face.
    const std::vector<TrueFace> seen = DlibFaces(pic);
    std::vector<TrueFace> truth;
    const cv::Mat grey = Grey8(pic);
    for (size_t i = 0; i < labels.size(); ++i) {
        if (noFace[i]) continue;
        const FBox& b = labels[i];
        TrueFace f;
        f.box = b;
        // By looking: none smiles; two faint smiles are left unlabelled.
        f.smile = (i == 3 || i == 29) ? 0 : 1;
        for (const TrueFace& s : seen)
            if (SameFace(s.box, b)) f.points = s.points;
        // No detection matched this label, so the landmarks are fitted inside the labelled box
        // instead.
        if (f.points.empty())
            f.points = CentredPoints(dlib_teacher::FindLandmarks(grey.data, grey.cols, grey.rows, int(grey.step),
                                                                 {b.l, b.t, b.r, b.b, 0}));
        truth.push_back(f);
    }
    // Six tiles of 480 x 524; a face belongs to the first tile that holds it whole and is
    // excused in the others that show part of it.
    std::vector<bool> taken(truth.size(), false);
    // Neighbouring tiles overlap by 80 px across and 122 px down, so a face no larger than that is
    // whole in at least one. A face at x 390 to 450 is whole in the first column and cut in the
    // second, where it is ignored. One at 410 to 470 is whole in both, and 'taken' makes it count
    // only in the first.
    for (int ty : {0, 402})
        for (int tx : {0, 400, 800}) {
            MeasuredPicture t;
            t.name = "group tile " + std::to_string(tx) + "," + std::to_string(ty);
            t.bgr = pic(cv::Rect(tx, ty, 480, 524)).clone();
            t.original = t.bgr;
            for (size_t i = 0; i < truth.size(); ++i) {
                TrueFace f = truth[i];
                const FBox& b = f.box;
                if (b.r <= tx || b.l >= tx + 480 || b.b <= ty || b.t >= ty + 524) continue;
                const bool whole = b.l >= tx && b.r <= tx + 480 && b.t >= ty && b.b <= ty + 524;
                f.ignore = !whole || taken[i];
                if (whole) taken[i] = true;
                f.box = {b.l - tx, b.t - ty, b.r - tx, b.b - ty};
                for (auto& q : f.points) q = {q.x - tx, q.y - ty};
                t.faces.push_back(f);
            }
            // Comes last because it needs the tile's own size: the longer side, 524, is below 600,
            // so the limit stays at 20 px.
            MarkSmallFaces(&t);
            set->pictures.push_back(t);
        }
    return true;
}

}  // namespace

// Masking with 3 takes any integer, so 5 acts as 1 and -1 as 3. The default branch clones, so the
// caller always gets pixels of its own.
cv::Mat TurnPicture(const cv::Mat& m, int quarter) {
    cv::Mat o;
    switch (quarter & 3) {
        case 1: cv::rotate(m, o, cv::ROTATE_90_COUNTERCLOCKWISE); return o;
        case 2: cv::rotate(m, o, cv::ROTATE_180); return o;
        case 3: cv::rotate(m, o, cv::ROTATE_90_CLOCKWISE); return o;
        default: return m.clone();
    }
}

// w and h belong to the picture before the turn. For one turn of a 100 x 60 picture the top left
// corner (0, 0) goes to (0, 100), the bottom left of the 60 x 100 result. Pixel indices would need
// w - 1 - x instead of w - x.
dlib_teacher::Point TurnPoint(const dlib_teacher::Point& p, int w, int h, int quarter) {
    // Continuous coordinates: pixel i spans [i, i + 1).
    switch (quarter & 3) {
        case 1: return {p.y, w - p.x};
        case 2: return {w - p.x, h - p.y};
        case 3: return {h - p.y, p.x};
        default: return p;
    }
}

FBox TurnBox(const FBox& b, int w, int h, int quarter) {
    // Turning two opposite corners is enough, but they may swap sides, so min and max restore the
    // order. In a 100 x 60 picture, {10, 20, 30, 50} turned once gives corners (20, 90) and (50,
    // 70), hence {20, 70, 50, 90}.
    const dlib_teacher::Point a = TurnPoint({b.l, b.t}, w, h, quarter), c = TurnPoint({b.r, b.b}, w, h, quarter);
    return {std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
}

FBox UnturnBox(const FBox& b, int w, int h, int quarter) {
    // The turned picture is h x w for odd turns; turning it on by the rest of a full turn
    // brings it back.
    const int tw = (quarter & 1) ? h : w, th = (quarter & 1) ? w : h;
    // Continuing the example of TurnBox, {20, 70, 50, 90} is turned three more times in a 60 x 100
    // picture and comes back as {10, 20, 30, 50}. The outer mask maps quarter 0 to 0 instead of 4.
    return TurnBox(b, tw, th, (4 - (quarter & 3)) & 3);
}

int FamilyOfTurn(int quarter) {
    static const int kFamily[4] = {1, 2, 4, 3};
    return kFamily[quarter & 3];
}

int FamilyOfCode(int32_t code) {
    switch (code) {
        case 1: case 5: case 12: return 1;
        case 2: case 6: case 7: return 2;
        case 3: case 10: case 11: return 3;
        case 4: case 8: case 9: return 4;
        case 13: return 5;
        default: return 0;
    }
}

bool RunDetector(const cv::Mat& bgr, int mode, std::vector<Reported>* out) {
    out->clear();
    // I420 holds one chroma sample per 2 x 2 block, so an odd last column or row is dropped: 641 x
    // 481 is detected as 640 x 480. Coordinates still fit the caller's picture, since the top left
    // corner stays put.
    const int W = bgr.cols & ~1, H = bgr.rows & ~1;
    if (W < 2 || H < 2) return false;
    // I420 with the JPEG decoder's full-range BT.601 conversion.
    std::vector<uint8_t> y(size_t(W) * H), u(size_t(W / 2) * (H / 2)), v(u.size());
    for (int j = 0; j < H; ++j) {
        const uint8_t* row = bgr.ptr<uint8_t>(j);
        for (int i = 0; i < W; ++i)
            y[size_t(j) * W + i] = Clamp255((77 * row[3 * i + 2] + 150 * row[3 * i + 1] + 29 * row[3 * i] + 128) >> 8);
    }
    for (int j = 0; j < H / 2; ++j)
        for (int i = 0; i < W / 2; ++i) {
            int r = 0, g = 0, b = 0;
            // k walks the 2 x 2 block, its high bit choosing the row and its low bit the column.
            // The sums of four are then averaged with rounding.
            for (int k = 0; k < 4; ++k) {
                const uint8_t* p = bgr.ptr<uint8_t>(2 * j + (k >> 1)) + 3 * (2 * i + (k & 1));
                b += p[0];
                g += p[1];
                r += p[2];
            }
            r = (r + 2) >> 2;
            g = (g + 2) >> 2;
            b = (b + 2) >> 2;
            // The weights add up to 0, so any grey gives exactly 128. Pure blue gives (128 * 255 +
            // 128) >> 8 = 128, plus 128 is 256, which is one too many for a byte and is why the
            // clamp is needed.
            u[size_t(j) * (W / 2) + i] = Clamp255(((-43 * r - 85 * g + 128 * b + 128) >> 8) + 128);
            v[size_t(j) * (W / 2) + i] = Clamp255(((128 * r - 107 * g - 21 * b + 128) >> 8) + 128);
        }
    __tag_KETH_OFFSCREEN d{};
    d.format = KETH_FORMAT_I420;
    d.width = W;
    d.height = H;
    // The descriptor holds bare pointers into y, u and v, so these vectors must live, unresized,
    // until detection has returned.
    d.plane[0] = y.data();
    d.plane[1] = u.data();
    d.plane[2] = v.data();
    d.pitch[0] = W;
    d.pitch[1] = d.pitch[2] = W / 2;
    // The best-face engine's set-up: a 10 MiB pool, mode 8 (or the one asked), scale 30,
    // at most 10 faces.
    constexpr uint32_t kPool = 10u << 20;
    // The pool works inside this block, so the block is declared first and outlives it: the engine
    // is closed, then the pool destroyed, and only then does the vector free its memory.
    std::vector<uint8_t> block(kPool);
    MMemMgr pool = MMemMgrCreate(block.data(), kPool);
    if (!pool) return false;
    ZVK_ENGINE h = nullptr;
    bool ok = ZVK_InitialFaceEngine(pool, &h, mode, 30, 10) == ZVK_OK;
    if (ok) {
        __tag_rect rects[10];
        int32_t o[10], c[10], hits[10];
        // The four arrays receive the results and have room for 10 each, the same number as the
        // face limit passed to the engine. Raising one means raising the others and the loop bound
        // below.
        ZVK_FACERES res{rects, 0, o, c, hits};
        ok = ZVK_StillImageFaceDetection(pool, h, &d, &res, nullptr, 0, 0, 0) == ZVK_OK;
        for (int32_t i = 0; ok && i < res.count && i < 10; ++i) {
            Reported r;
            r.rect[0] = rects[i].left;
            r.rect[1] = rects[i].top;
            r.rect[2] = rects[i].right;
            r.rect[3] = rects[i].bottom;
            // The engine's rectangle is inclusive: left 10 and right 29 become 10 to 30, a width
            // of 20. The raw numbers are kept in rect.
            r.box = {double(rects[i].left), double(rects[i].top), rects[i].right + 1.0, rects[i].bottom + 1.0};
            r.orient = o[i];
            r.confidence = c[i];
            r.hits = hits[i];
            out->push_back(r);
        }
    }
    ZVK_UninitialFaceEngine(pool, h);
    MMemMgrDestroy(pool);
    return ok;
}

std::vector<TrueFace> DlibFaces(const cv::Mat& bgr) {
    const cv::Mat g = Grey8(bgr);
    // A 1280 x 926 picture has about 1.19 million pixels and is upsampled once; 1500 x 1000
    // reaches the limit and is not.
    const int up = double(g.cols) * g.rows < 1.5e6 ? 1 : 0;
    std::vector<TrueFace> out;
    for (const dlib_teacher::Rect& r : dlib_teacher::DetectFaces(g.data, g.cols, g.rows, int(g.step), up)) {
        TrueFace f;
        f.box = {r.left, r.top, r.right, r.bottom};
        f.points = CentredPoints(dlib_teacher::FindLandmarks(g.data, g.cols, g.rows, int(g.step), r));
        out.push_back(f);
    }
    return out;
}

void MarkSmallFaces(MeasuredPicture* p) {
    // A picture with its longer side above 600 is reduced for detection, so the limit of 20 px
    // grows by the same factor: at 640 px wide and 480 high it is 20 * 640 / 600, about 21.3 px.
    // Flags are only ever set here, so an earlier reason to ignore a face survives.
    const double f = std::max(1.0, std::max(p->bgr.cols, p->bgr.rows) / kWorkSide);
    for (TrueFace& t : p->faces)
        if (t.box.side() < 20 * f) t.ignore = true;
}

MeasuredPicture ScaleToWidth(const MeasuredPicture& p, int width) {
    MeasuredPicture o = p;
    const double s = double(width) / p.bgr.cols;
    // original and scale refer to the picture passed in, not to an earlier source, so scaling a
    // result again starts the pair afresh.
    o.original = p.bgr;
    o.scale = s;
    // The height is rounded and kept at 1 or more, since resize rejects an empty size: 1280 x 926
    // at width 640 becomes 463 high, and a very flat strip still gets one row.
    const int h = std::max(1, int(std::lround(p.bgr.rows * s)));
    cv::resize(p.bgr, o.bgr, cv::Size(width, h), 0, 0, s < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    for (TrueFace& f : o.faces) {
        f.box = {f.box.l * s, f.box.t * s, f.box.r * s, f.box.b * s};
        for (auto& q : f.points) q = {q.x * s, q.y * s};
        // A face cut by the picture's edge is excused.
        if (f.box.l < 0 || f.box.t < 0 || f.box.r > width || f.box.b > h) f.ignore = true;
    }
    MarkSmallFaces(&o);
    return o;
}

// Not symmetric: both tolerances come from the second box, so the true face has to be passed
// there. For a true side of 40 the centre may be off by less than 20 px on each axis, and the side
// must lie strictly between 20 and 80.
bool SameFace(const FBox& d, const FBox& t) {
    const double s = t.side(), ds = d.side();
    return std::fabs(d.cx() - t.cx()) < 0.5 * s && std::fabs(d.cy() - t.cy()) < 0.5 * s && ds > 0.5 * s && ds < 2 * s;
}

void LoadHeldOutNonFaces(const std::string& root, int threads, PictureSet* held) {
    // Every sixth picture the detector's tables were trained beside (the order and the
    // rule of the training data), without the pictures of the never-trained packages.
    *held = PictureSet{"held-out", false, {}};
    int k = 0;
    for (const std::string& path : NonFacePictures(root, NonFaceSet::kDetector)) {
        if (IsNewPicture(root, path)) continue;
        const cv::Mat m = ReadColour(path);
        if (m.empty()) continue;
        // k advances only for pictures that pass both tests above, so the ones taken are the 6th,
        // 12th, 18th and so on of the readable, not-new pictures. Moving the increment ahead of a
        // test would change the choice.
        if (k++ % 6 == 5) AddPicture(path.substr(root.size()), m, held);
    }
    FinishSet(held, threads);
}

void LoadTrainingNonFaces(const std::string& root, int threads, PictureSet* set) {
    *set = PictureSet{"training", false, {}};
    // Held in a named variable because the loop refers to a member of it; ranging straight over a
    // member of the temporary's element would leave the loop with a dangling reference.
    const auto driverSets = DriverPictureSets(root);
    for (const std::string& path : driverSets[0].second) {
        const cv::Mat m = ReadColour(path);
        if (!m.empty()) AddPicture(path.substr(root.size()), m, set);
    }
    FinishSet(set, threads);
}

std::vector<std::string> OpencvDocFacePictures() { return {std::begin(kOpencvDocFaces), std::end(kOpencvDocFaces)}; }

bool IsDocFaceTrainingPicture(const std::string& name) {
    // By looking: fourteen reconstructions of one face, and faces with boxes drawn over them.
    if (name == "opencv4/html/fisherface_reconstruction_opencv.png" || name == "opencv4/html/visualisation_video.png")
        return false;
    // The position in the list decides, so inserting or reordering an entry moves the pictures
    // after it between training and held out. The two pictures refused above still take up their
    // places. A name that is not in the list also gives false.
    for (size_t i = 0; i < std::size(kOpencvDocFaces); ++i)
        if (name == kOpencvDocFaces[i]) return i % 2 == 0;
    return false;
}

bool LoadPictureSets(const std::string& root, int threads, std::vector<PictureSet>* sets, std::string* error) {
    sets->clear();
    PictureSet group{"group", true, {}};
    if (!LoadGroup(root, &group, error)) return false;
    sets->push_back(group);

    PictureSet doc{"opencv-doc", true, {}};
    for (const char* n : kOpencvDocFaces) {
        MeasuredPicture p;
        p.name = n;
        p.bgr = ReadColour(root + "/usr/share/doc/opencv-doc/" + n);
        if (p.bgr.empty()) {
            *error = std::string("cannot read ") + root + "/usr/share/doc/opencv-doc/" + n;
            return false;
        }
        doc.pictures.push_back(p);
    }
    FinishSet(&doc, threads);
    // The labels have to come after FinishSet, which creates the faces and sets the scale that
    // ForFacesAt uses.
    for (const SmileLabel& l : kOpencvDocSmiles) ForFacesAt(&doc, l.picture, l.x, l.y, [&](TrueFace& f) { f.smile = l.smile; });
    for (const FacePoint& e : kOpencvDocEyesDrawnOver) ForFacesAt(&doc, e.picture, e.x, e.y, [](TrueFace& f) { f.eyes = false; });
    sets->push_back(doc);

    PictureSet portraits{"portraits", true, {}};
    for (const char* n : {"/usr/lib/python3/dist-packages/skimage/data/astronaut.png",
                          "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg",
                          "/usr/lib/python3/dist-packages/skimage/data/camera.png",
                          "/usr/share/doc/node-opencv/examples/files/mona.png"}) {
        MeasuredPicture p;
        p.name = std::filesystem::path(n).filename().string();
        p.bgr = ReadColour(root + n);
        if (p.bgr.empty()) {
            *error = std::string("cannot read ") + root + n;
            return false;
        }
        portraits.pictures.push_back(p);
    }
    FinishSet(&portraits, threads);
    sets->push_back(portraits);

    PictureSet held;
    LoadHeldOutNonFaces(root, threads, &held);
    sets->push_back(held);

    // The never-trained packages: their distinct pictures of 64 px or more a side.
    std::vector<std::string> paths;
    std::error_code ec;
    for (const char* f : kNewPictureFolders)
        for (const auto& e : std::filesystem::recursive_directory_iterator(root + f, ec))
            if (e.is_regular_file() && IsPictureFile(e.path())) paths.push_back(e.path().string());
    for (const char* f : kNewPictureFiles) paths.push_back(root + f);
    // Directory order is unspecified, and of several copies the first one met is kept, so sorting
    // makes the choice repeatable.
    std::sort(paths.begin(), paths.end());
    PictureSet fresh{"new", false, {}};
    std::vector<Thumb> thumbs;
    for (const std::string& path : paths) {
        const cv::Mat m = ReadColour(path);
        if (m.empty() || m.cols < 64 || m.rows < 64) continue;
        const Thumb t = MakeThumb(m);
        bool copy = false;
        for (const Thumb& o : thumbs) copy = copy || SamePicture(o, t);
        if (copy) continue;
        thumbs.push_back(t);
        AddPicture(path.substr(root.size()), m, &fresh);
    }
    FinishSet(&fresh, threads);
    sets->push_back(fresh);
    for (const PictureSet& s : *sets) {
        int faces = 0, counted = 0;
        for (const auto& p : s.pictures)
            for (const auto& f : p.faces) {
                ++faces;
                counted += !f.ignore;
            }
        std::fprintf(stderr, "set %s: %zu pictures, %d true faces (%d counted)\n", s.name.c_str(), s.pictures.size(),
                     faces, counted);
    }
    return true;
}

// A file that cannot be opened gives an empty list, not an error; ShakeGroup notices this through
// its portrait count.
std::vector<std::string> PortraitLines() {
    std::vector<std::string> out;
    std::ifstream in(std::string(MODELGEN_TEST_DATA) + "/smileblink/portraits.txt");
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') out.push_back(line);
    return out;
}

cv::Mat ShakeGroup(int width, int height, double scale, int dx, int dy, std::vector<FBox>* faces, std::string* error) {
    struct Portrait {
        cv::Mat bgr;
        FBox face;
    };
    static std::mutex lock;
    static std::vector<Portrait> portraits;
    static std::map<std::pair<int, int>, cv::Mat> backgrounds;
    // Held while the portraits and the background are made or copied, and released before the
    // pasting, so concurrent calls repeat no loading but can warp side by side.
    std::unique_lock<std::mutex> held(lock);
    if (portraits.empty()) {
        for (const std::string& line : PortraitLines()) {
            std::istringstream s(line);
            std::string name;
            double l, t, w, h;
            if (!(s >> name >> l >> t >> w >> h)) continue;
            Portrait p;
            p.bgr = ReadColour(std::string(MODELGEN_TEST_DATA) + "/facedetect/" + name);
            if (p.bgr.empty()) continue;
            p.face = {l, t, l + w, t + h};
            portraits.push_back(p);
            Portrait m;
            cv::flip(p.bgr, m.bgr, 1);
            // Mirroring swaps the edges: in a picture 200 px wide, a face from 30 to 90 lands at
            // 110 to 170. No - 1 is needed, as the right edge is exclusive.
            m.face = {p.bgr.cols - p.face.r, t, p.bgr.cols - p.face.l, t + h};
            portraits.push_back(m);
        }
        if (portraits.size() != 4) {
            // A partial list is emptied so that the next call loads again instead of taking it for
            // complete.
            portraits.clear();
            *error = "cannot read the two portraits of " + std::string(MODELGEN_TEST_DATA);
            return {};
        }
        // The faces in the order portrait, portrait, mirror, mirror.
        std::swap(portraits[1], portraits[2]);
    }
    // A seeded background of smooth blue-green shades with fine texture, never skin-coloured.
    cv::Mat& made = backgrounds[{width, height}];
    if (made.empty()) {
        made.create(height, width, CV_8UC3);
        // Seeded anew for each size, so a background does not depend on which sizes were asked for
        // before.
        std::mt19937_64 rng(7);
        cv::Mat coarse(height / 64 + 2, width / 64 + 2, CV_8UC3), fine(height / 4 + 2, width / 4 + 2, CV_8UC1);
        for (int j = 0; j < coarse.rows; ++j)
            for (int i = 0; i < coarse.cols; ++i)
                coarse.at<cv::Vec3b>(j, i) = cv::Vec3b(uint8_t(120 + rng() % 100), uint8_t(60 + rng() % 100),
                                                       uint8_t(20 + rng() % 40));
        for (int j = 0; j < fine.rows; ++j)
            for (int i = 0; i < fine.cols; ++i) fine.at<uint8_t>(j, i) = uint8_t(rng() % 60);
        cv::Mat c, f;
        cv::resize(coarse, c, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
        cv::resize(fine, f, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i) {
                const cv::Vec3b a = c.at<cv::Vec3b>(j, i);
                // The texture is centred on zero, from -30 to 29, and red gets only half of it,
                // which keeps that channel low.
                const int t = f.at<uint8_t>(j, i) - 30;
                made.at<cv::Vec3b>(j, i) = cv::Vec3b(Clamp255(a[0] + t), Clamp255(a[1] + t), Clamp255(a[2] + t / 2));
            }
    }
    // The cached background must stay clean for later calls, so the faces are pasted into a copy.
    cv::Mat bg = made.clone();
    const std::vector<Portrait> faceSources = portraits;
    held.unlock();
    // A two by two grid: each portrait's face box grown by a third on every side, its face
    // centred in its quarter of the picture.
    const double s = width / 640.0 * scale;
    faces->clear();
    for (size_t k = 0; k < faceSources.size(); ++k) {
        const Portrait& p = faceSources[k];
        const double fw = p.face.r - p.face.l, fh = p.face.b - p.face.t;
        // k % 2 picks the column and k / 2 the row. At width 640 the face centres lie at x = 160
        // and 480, before dx is added.
        const double left = (0.25 + 0.5 * double(k % 2)) * width - fw * s / 2 + dx;
        const double top = (0.25 + 0.5 * double(k / 2)) * height - fh * s / 2 + dy;
        const double gx = fw / 3, gy = fh / 3;
        const double sx0 = std::max(0.0, p.face.l - gx), sy0 = std::max(0.0, p.face.t - gy);
        const double sx1 = std::min(double(p.bgr.cols), p.face.r + gx), sy1 = std::min(double(p.bgr.rows), p.face.b + gy);
        // Source to destination: x' = left + (x - face.l) s, at pixel centres.
        cv::Mat warp = (cv::Mat_<double>(2, 3) << s, 0, left - p.face.l * s + 0.5 * s - 0.5, 0, s,
                        top - p.face.t * s + 0.5 * s - 0.5);
        // Rounding goes inwards, so only target pixels wholly inside the grown face box are
        // pasted, and the range is cut to the picture. Nothing is pasted when a large shift leaves
        // it empty.
        const int dx0 = std::max(0, int(std::ceil(left + (sx0 - p.face.l) * s)));
        const int dy0 = std::max(0, int(std::ceil(top + (sy0 - p.face.t) * s)));
        const int dx1 = std::min(width, int(std::floor(left + (sx1 - p.face.l) * s)));
        const int dy1 = std::min(height, int(std::floor(top + (sy1 - p.face.t) * s)));
        if (dx1 > dx0 && dy1 > dy0) {
            const cv::Rect r(dx0, dy0, dx1 - dx0, dy1 - dy0);
            // Only the pasted part is resampled (the warp's output is that rectangle).
            cv::Mat w = warp.clone();
            w.at<double>(0, 2) -= dx0;
            w.at<double>(1, 2) -= dy0;
            cv::Mat piece;
            cv::warpAffine(p.bgr, piece, w, r.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            piece.copyTo(bg(r));
        }
        // Added for every portrait, pasted or not, and not cut to the picture, so the result has
        // four boxes in grid order.
        faces->push_back({left, top, left + fw * s, top + fh * s});
    }
    return bg;
}

void ParallelFor(size_t n, int threads, const std::function<void(size_t)>& fn) {
    // Threads draw the next index from one counter, so slow items do not hold up a fixed share of
    // the work. With threads at 1 or less the caller does everything itself. All calls have
    // finished on return, thanks to the joins. An exception that leaves fn on a worker thread ends
    // the program.
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next++) < n;) fn(i);
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
}

std::string Pct(int64_t a, int64_t b) {
    char buf[48];
    // Nothing to count gives a dash instead of a division by zero; otherwise 7 of 20 reads "7/20
    // (35.0%)".
    if (b <= 0) return "-";
    std::snprintf(buf, sizeof buf, "%lld/%lld (%.1f%%)", (long long)a, (long long)b, 100.0 * double(a) / double(b));
    return buf;
}

}  // namespace modelgen
