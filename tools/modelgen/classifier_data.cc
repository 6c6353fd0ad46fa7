/*
 * Prepares faces for the eye and mouth classifiers: it loads labelled pictures, cuts crops from
 * them, finds eyes and mouths with OpenCV's cascades, and paints closed lids, glasses and noise.
 * Face boxes are four inclusive corners in picture pixels, a CropBox is a corner and size in crop
 * pixels, and an EyeInPicture is a centre and width in picture pixels. An eye found in a crop goes
 * through EyeToPicture before anything is painted on it, and EyeToCrop leads back. Random choices
 * are drawn from the caller's generator, so the order of calls decides the pictures.
 */
#include "classifier_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "classifier_faces.h"
#include "classifier_samples.h"
#include "data.h"
#include "smileblink/blink_internal.h"
#include "smileblink/smile_internal.h"
#include "train.h"

namespace modelgen {

namespace {

// The lfw faces labelled by looking at them: smiling, and mouths open without a smile.
const int kSmiling[] = {1, 2, 13, 18, 19, 21, 31, 37, 38, 41, 45, 47, 52, 53, 61, 64, 69,
                        74, 75, 79, 81, 85, 91, 94, 96};
// These are positions in the order LoadLfwFaces counts, so they hold only while that order stays
// the same.
const int kOpenMouth[] = {0, 16, 29, 33, 50, 51, 59, 77};

// Answers -1 for smiling, 0 for an open mouth without a smile and 1 for the rest, the neutral
// faces.
int LfwLabel(int i) {
    for (int s : kSmiling)
        if (s == i) return -1;
    for (int s : kOpenMouth)
        if (s == i) return 0;
    return 1;
}

// The far edges are taken from the unclipped corner, so a box over the border loses its outer part
// and does not shift. With b.x = -2, side 20 and f = 4, the left edge goes from -8 to 0 and the
// right edge is 71, picture width allowing.
void BoxFrom(const Box& b, double f, int w, int h, int32_t* out) {
    const long l = std::lround(b.x * f), t = std::lround(b.y * f), side = std::lround(b.side * f);
    out[0] = int32_t(std::max(0L, l));
    out[1] = int32_t(std::max(0L, t));
    out[2] = int32_t(std::min<long>(w - 1, l + side - 1));
    out[3] = int32_t(std::min<long>(h - 1, t + side - 1));
}

// Both loaders below take their data set from here, with the same options.
bool LoadData(const std::string& scratch, DataSet* d, std::string* error) {
    TrainOptions o;
    o.scratch = scratch;
    o.nonFaces = NonFaceSet::kClassifiers;
    return LoadDataSet(o, ConvertXml(kFrontalXml, nullptr), d, error);
}

}  // namespace

bool LoadLabelledFaces(const std::string& scratch, std::vector<LabelledFace>* faces, std::vector<Grey>* nonFace,
                       std::vector<Grey>* heldNonFace, std::string* error) {
    DataSet d;
    if (!LoadData(scratch, &d, error)) return false;
    std::vector<LabelledFace> real;
    if (!LoadRealFaces(scratch, &real, error)) return false;
    *faces = AugmentFaces(real, false, 20);
    // The first index is 1 for held-out faces; the second is the label plus one, so 0 smiling, 1
    // other, 2 neutral.
    int counts[2][3] = {{0, 0, 0}, {0, 0, 0}};
    for (const LabelledFace& f : *faces) counts[f.held][f.label + 1]++;
    *nonFace = d.negativePictures;
    *heldNonFace = d.heldNegativePictures;
    std::fprintf(stderr,
                 "face copies: training %d smiling, %d neutral, %d other; held out %d smiling, %d neutral, %d other\n",
                 counts[0][0], counts[0][2], counts[0][1], counts[1][0], counts[1][2], counts[1][1]);
    return true;
}

// Adds to the faces already in the list, where LoadLabelledFaces replaces them.
bool LoadLfwFaces(const std::string& scratch, std::vector<LabelledFace>* faces, std::string* error) {
    DataSet d;
    if (!LoadData(scratch, &d, error)) return false;
    size_t train = 0, held = 0;
    for (int i = 0; i < 100; ++i) {
        // Each fifth face is a held one, and the two lists are walked in step to get the original
        // numbering back: face 4 is heldFaces[0] and face 5 is trainFaces[4]. This needs 80
        // training and 20 held faces, split by the same rule, or the labels land on the wrong
        // pictures.
        const bool h = i % 5 == 4;
        const FaceSample& f = h ? d.heldFaces[held++] : d.trainFaces[train++];
        LabelledFace lf;
        lf.picture = Resize(f.picture, f.picture.width * 4, f.picture.height * 4);
        BoxFrom(f.box, 4.0, lf.picture.width, lf.picture.height, lf.box);
        lf.label = LfwLabel(i);
        lf.held = h;
        lf.name = "lfw " + std::to_string(i);
        faces->push_back(lf);
    }
    return true;
}

// Shifts by dx and dy, given as shares of the box's size, and scales by s about the new centre.
// Edges 10 and 29 are 20 wide with centre 20; dx = 0.1 and s = 1.1 move the centre to 22 and give
// 11 and 32. The result is not clipped to a picture.
void JitterBox(const int32_t* box, double dx, double dy, double s, int32_t* out) {
    const double w = box[2] - box[0] + 1, h = box[3] - box[1] + 1;
    const double cx = box[0] + w / 2 + dx * w, cy = box[1] + h / 2 + dy * h;
    out[0] = int32_t(std::lround(cx - w * s / 2));
    out[1] = int32_t(std::lround(cy - h * s / 2));
    out[2] = int32_t(std::lround(cx + w * s / 2)) - 1;
    out[3] = int32_t(std::lround(cy + h * s / 2)) - 1;
}

// The second eye is cut mirrored, so one classifier orientation serves both; EyeToPicture and
// EyeToCrop undo and repeat that flip.
void EyeCrops(const Grey& pic, const int32_t* box, Grey* first, Grey* second) {
    tzsb::Region g1, g2;
    int32_t centre[2];
    tzsb::EyeRegions(box, 1, &g1, &g2, centre);
    *first = CropRegion(pic, g1.x, g1.y, g1.w, g1.h, tzsb::kEyeCrop, tzsb::kEyeCrop, false);
    *second = CropRegion(pic, g2.x, g2.y, g2.w, g2.h, tzsb::kEyeCrop, tzsb::kEyeCrop, true);
}

bool MouthCrop(const Grey& pic, const int32_t* box, int pass, Grey* crop) {
    int32_t r[4];
    tzsb::GetMouthRect(box[0], box[1], box[2], box[3], r, 1, pass, pic.width, pic.height);
    // A mouth rectangle with no area gives no crop, and the caller's picture is left as it was.
    if (r[2] < 1 || r[3] < 1) return false;
    *crop = CropRegion(pic, r[0], r[1], r[2], r[3], tzsb::kMouthW, tzsb::kMouthH, pass == 2);
    return true;
}

struct Teachers::Impl {
    cv::CascadeClassifier eye, smile;
};

bool Teachers::Load(std::string* error) {
    // Load must succeed before Eye or Mouth is called, since both use these detectors without
    // checking.
    impl_ = std::make_shared<Impl>();
    if (!impl_->eye.load("/usr/share/opencv4/haarcascades/haarcascade_eye.xml") ||
        !impl_->smile.load("/usr/share/opencv4/haarcascades/haarcascade_smile.xml")) {
        *error = "cannot load haarcascade_eye.xml or haarcascade_smile.xml (opencv-data)";
        return false;
    }
    return true;
}

// Hits are in enlarged pixels and are divided by f first. The closest centre wins, but it must lie
// nearer than radius and be between half and twice the expected width. Without such a hit, out is
// not written.
static bool Nearest(const std::vector<cv::Rect>& hits, double f, const CropBox& expect, double radius, CropBox* out) {
    double best = radius;
    bool found = false;
    for (const cv::Rect& r : hits) {
        const CropBox b{r.x / f, r.y / f, r.width / f, r.height / f};
        const double d = std::hypot(b.cx() - expect.cx(), b.cy() - expect.cy());
        if (d < best && b.w > 0.5 * expect.w && b.w < 2.0 * expect.w) {
            best = d;
            *out = b;
            found = true;
        }
    }
    return found;
}

bool Teachers::Eye(const Grey& crop, const CropBox& expect, double radius, CropBox* out) {
    cv::Mat m;
    cv::resize(ToMat(crop), m, cv::Size(crop.width * 2, crop.height * 2), 0, 0, cv::INTER_LINEAR);
    std::vector<cv::Rect> hits;
    // The crop was doubled, so the smallest eye looked for is 12 crop pixels wide.
    impl_->eye.detectMultiScale(m, hits, 1.05, 2, 0, cv::Size(24, 24));
    return Nearest(hits, 2.0, expect, radius, out);
}

bool Teachers::Mouth(const Grey& crop, const CropBox& expect, double radius, CropBox* out) {
    cv::Mat m;
    cv::resize(ToMat(crop), m, cv::Size(crop.width * 3, crop.height * 3), 0, 0, cv::INTER_LINEAR);
    std::vector<cv::Rect> hits;
    // At three times the size, the smallest mouth is 12 by 6 crop pixels. More overlapping hits
    // are asked for than with eyes.
    impl_->smile.detectMultiScale(m, hits, 1.05, 4, 0, cv::Size(36, 18));
    return Nearest(hits, 3.0, expect, radius, out);
}

EyeInPicture EyeToPicture(const int32_t* box, bool second, const CropBox& eye) {
    tzsb::Region g1, g2;
    int32_t centre[2];
    tzsb::EyeRegions(box, 1, &g1, &g2, centre);
    const tzsb::Region& g = second ? g2 : g1;
    // In a mirrored crop x runs from the other side, so it is turned back before scaling to the
    // region.
    const double cx = second ? tzsb::kEyeCrop - eye.cx() : eye.cx();
    return {g.x + cx * g.w / tzsb::kEyeCrop, g.y + eye.cy() * g.h / tzsb::kEyeCrop, eye.w * g.w / tzsb::kEyeCrop};
}

// The inverse of EyeToPicture for centre and width. The box comes back square, because an
// EyeInPicture keeps no height.
CropBox EyeToCrop(const int32_t* box, bool second, const EyeInPicture& eye) {
    tzsb::Region g1, g2;
    int32_t centre[2];
    tzsb::EyeRegions(box, 1, &g1, &g2, centre);
    const tzsb::Region& g = second ? g2 : g1;
    const double w = eye.w * tzsb::kEyeCrop / g.w;
    double cx = (eye.cx - g.x) * tzsb::kEyeCrop / g.w;
    if (second) cx = tzsb::kEyeCrop - cx;
    const double cy = (eye.cy - g.y) * tzsb::kEyeCrop / g.h;
    return {cx - w / 2, cy - w / 2, w, w};
}

// An eye 50 wide gets half axes of 15 to 19 across and 38 to 50% of that in height, centred 1 to 3
// pixels below the eye's centre.
LidShape RandomLidShape(const EyeInPicture& eye, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    LidShape s;
    s.a = eye.w * (0.30 + 0.08 * u(rng));
    s.b = s.a * (0.38 + 0.12 * u(rng));
    s.cx = eye.cx;
    s.cy = eye.cy + eye.w * (0.02 + 0.04 * u(rng));
    s.w = eye.w;
    return s;
}

void CloseEye(Grey* pic, const EyeInPicture& eye, std::mt19937_64& rng) {
    LidShape s = RandomLidShape(eye, rng);
    s.lashFrom = 0.6;
    s.lashSpan = 1.2;
    DrawLid(pic, s, rng);
}

void DrawLid(Grey* pic, const LidShape& shape, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 2.5);
    const double a = shape.a, b = shape.b, cx = shape.cx, cy = shape.cy;
    auto radius = [&](double x, double y) { return std::hypot((x - cx) / a, (y - cy) / b); };
    // Skin: a bright share of the ring around the opening (lashes and brows are darker).
    std::vector<int> ring;
    // Twice the half axes, clipped to the picture, covers the ring out to radius 1.8. The ring is
    // read before any pixel is painted, so the skin tone is not taken from the new lid.
    const int x0 = std::max(0, int(cx - 2 * a)), x1 = std::min(pic->width - 1, int(cx + 2 * a));
    const int y0 = std::max(0, int(cy - 2.2 * b)), y1 = std::min(pic->height - 1, int(cy + 2.2 * b));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const double r = radius(x, y);
            if (r >= 1.25 && r <= 1.8) ring.push_back(pic->at(x, y));
        }
    // With no ring inside the picture there is no skin tone to paint with, and the picture stays
    // unchanged.
    if (ring.empty()) return;
    std::sort(ring.begin(), ring.end());
    const double skin = ring[ring.size() * 6 / 10];
    const double lashDark = 0.25 + 0.2 * u(rng);
    const double lashWidth = std::max(0.8, 0.04 * shape.w * (shape.lashFrom + shape.lashSpan * u(rng)));
    const double sag = 0.3 + 0.15 * u(rng);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const double r = radius(x, y);
            double v = pic->at(x, y);
            if (r < 1.1) {
                // The lid is solid up to radius 0.85 and fades out by 1.1; at 0.975 it is mixed
                // half and half with the picture.
                const double alpha = r < 0.85 ? 1.0 : (1.1 - r) / 0.25;
                const double lid = skin * (1.0 - 0.06 * (y - cy) / b) + noise(rng);
                v = alpha * lid + (1 - alpha) * v;
            }
            // The lash line: the lid's lower edge, curving down in the middle.
            const double t = (x - cx) / (1.05 * a);
            if (t > -1 && t < 1) {
                // The line lies 0.25 b below the centre at its ends and, with sag, 0.55 to 0.70 b
                // below it in the middle.
                const double ly = cy + 0.25 * b + sag * b * (1 - t * t);
                // Thinner towards the corners of the eye.
                const double width = lashWidth * std::sqrt(1 - t * t);
                const double d = std::fabs(y - ly);
                // The half pixel softens the edge: darkening falls from full to none over the last
                // pixel. It acts on v after the lid is mixed in, so the lashes lie on top.
                if (d < width + 0.5) v *= 1.0 - lashDark * std::min(1.0, width + 0.5 - d);
            }
            pic->pixels[size_t(y) * pic->width + x] = uint8_t(std::max(0.0, std::min(255.0, v + 0.5)));
        }
}

void DrawGlasses(Grey* pic, const EyeInPicture& first, const EyeInPicture& second, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double w = (first.w + second.w) / 2;
    const double a = w * (0.55 + 0.15 * u(rng)), b = a * (0.55 + 0.2 * u(rng));
    const double thick = std::max(0.9, w * (0.04 + 0.05 * u(rng)));
    const double dark = 0.35 + 0.3 * u(rng), lift = w * 0.05 * u(rng);
    // Darkens a pixel by its share of cover, at most 1, and skips those outside the picture, so
    // the loops below need no clipping.
    auto shade = [&](int x, int y, double amount) {
        if (x < 0 || y < 0 || x >= pic->width || y >= pic->height || amount <= 0) return;
        uint8_t& p = pic->pixels[size_t(y) * size_t(pic->width) + size_t(x)];
        p = uint8_t(std::lround(p * (1.0 - dark * std::min(1.0, amount))));
    };
    for (const EyeInPicture* e : {&first, &second}) {
        const double cx = e->cx, cy = e->cy + lift;
        const int x0 = int(cx - a - thick - 1), x1 = int(cx + a + thick + 1);
        const int y0 = int(cy - b - thick - 1), y1 = int(cy + b + thick + 1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                // Distance from the frame's ellipse, in pixels (roughly).
                const double r = std::hypot((x - cx) / a, (y - cy) / b);
                // The radius is turned into pixels with the shorter half axis: for half axes 30
                // and 20, a radius of 1.1 counts as 2 pixels off the frame.
                const double d = std::fabs(r - 1.0) * std::min(a, b);
                // Frames are heavier along the top of the lens.
                const double t = y < cy ? thick * 1.7 : thick;
                shade(x, y, t / 2 + 0.5 - d);
            }
    }
    // The bridge between the inner edges of the lenses, a little above the eyes.
    const EyeInPicture& l = first.cx < second.cx ? first : second;
    // The eyes are ordered by x here, so callers may pass them either way round. When the lenses
    // meet or overlap, the loop below has little or nothing to draw.
    const EyeInPicture& r = first.cx < second.cx ? second : first;
    const double by = (l.cy + r.cy) / 2 + lift - b * 0.3;
    for (int x = int(l.cx + a); x <= int(r.cx - a); ++x)
        for (int y = int(by - thick); y <= int(by + thick); ++y) shade(x, y, thick / 2 + 0.5 - std::fabs(y - by));
}

void AddNoise(Grey* g, double sigma, std::mt19937_64& rng) {
    std::normal_distribution<double> n(0.0, sigma);
    // The added 0.5 makes the cast round to nearest, and the clamp keeps bright or dark pixels
    // from wrapping round.
    for (auto& p : g->pixels) p = uint8_t(std::max(0.0, std::min(255.0, p + n(rng) + 0.5)));
}

}  // namespace modelgen
