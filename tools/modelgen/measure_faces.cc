// modelgen measure-faces: the smile and blink engines on the faces of the picture sets, each
// face resampled so that its box is 60, 100, 200 or 400 px, plain and augmented (quarter
// turns, light, blur, noise, JPEG), with open eyes and with lids drawn over them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "classifier_data.h"
#include "classifier_faces.h"
#include "measure.h"
#include "measure_sets.h"
#include "measure_stats.h"
#include "smileblink/smileblink.h"

namespace modelgen {

namespace {

using dlib_teacher::Point;

constexpr int kSizes[4] = {60, 100, 200, 400};
constexpr int kCopies = 4;  // copy 0 plain and upright, 1-3 augmented and turned by 90, 180, 270
// Lids drawn over the plain copy, each of its own shape: with one lid, its random shape alone
// moved a plain lid figure by up to eight faces of 161 from one seed to another.
constexpr int kPlainLids = 8;

struct FaceCase {
    std::string name;
    cv::Mat grey;               // the picture at its own resolution
    std::vector<Point> points;  // dlib's, in that picture
    int smile = 0;              // 1 neutral, -1 smiling, 0 not labelled
    bool trained = false;       // a classifier table may have learned from this face
    bool eyes = true;           // false: its eyes are drawn over or no photograph's, no eye figures
    double ear[2] = {0, 0};
    double lipOpening = 0, mouthWidth = 0;
    size_t index = 0;  // in the list of faces measured
    double enlarged = 1;  // the picture is the face's source enlarged this many times
};

cv::Mat GreyOf(const cv::Mat& bgr) {
    cv::Mat g;
    cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
    return g;
}

Grey ToGrey(const cv::Mat& m) {
    Grey g;
    g.width = m.cols;
    g.height = m.rows;
    g.pixels.resize(size_t(m.cols) * m.rows);
    for (int y = 0; y < m.rows; ++y) std::copy(m.ptr<uint8_t>(y), m.ptr<uint8_t>(y) + m.cols, &g.pixels[size_t(y) * m.cols]);
    return g;
}

cv::Mat FromGrey(const Grey& g) {
    cv::Mat m(g.height, g.width, CV_8UC1);
    for (int y = 0; y < g.height; ++y) std::copy(&g.pixels[size_t(y) * g.width], &g.pixels[size_t(y) * g.width] + g.width, m.ptr<uint8_t>(y));
    return m;
}

// A picture for the engines: the face resampled so that its box (placed on dlib's eyes in
// the convention the engines' crops assume) is 'size' px, with a face's width of context
// on every side.
struct Canvas {
    cv::Mat grey;
    int32_t box[4];  // inclusive
    std::vector<Point> points;
};

Canvas MakeCanvas(const FaceCase& f, int size) {
    const Point a = dlib_teacher::EyeCentre(f.points, 0), b = dlib_teacher::EyeCentre(f.points, 1);
    const double io = std::hypot(a.x - b.x, a.y - b.y);
    const double side = io / 0.38, mx = 0.5 * (a.x + b.x), my = 0.5 * (a.y + b.y);
    const double ox = mx - 0.5 * side - side, oy = my - 0.39 * side - side;  // canvas origin
    double k = size / side;
    cv::Mat src = f.grey;
    double pre = 1;
    if (k < 1) {  // shrink by area first, as a camera's picture would be
        cv::resize(f.grey, src, cv::Size(), k, k, cv::INTER_AREA);
        pre = double(src.cols) / f.grey.cols;
    }
    const double kk = k / pre;
    Canvas c;
    // Pixel i of the (pre-shrunk) picture spans [i, i + 1) / pre of the original, which
    // lands on k (x - origin) of the canvas.
    const cv::Mat m = (cv::Mat_<double>(2, 3) << kk, 0, 0.5 * kk - 0.5 - k * ox, 0, kk, 0.5 * kk - 0.5 - k * oy);
    cv::warpAffine(src, c.grey, m, cv::Size(3 * size, 3 * size), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    c.box[0] = c.box[1] = size;
    c.box[2] = c.box[3] = 2 * size - 1;
    for (const Point& p : f.points) c.points.push_back({k * (p.x - ox), k * (p.y - oy)});
    return c;
}

// Lids from the skin above each eye with a lash line, placed on dlib's eye outline.
void DrawLids(Canvas* c, std::mt19937_64& rng) {
    Grey g = ToGrey(c->grey);
    for (int e = 0; e < 2; ++e) {
        const int b = e == 0 ? 36 : 42;
        const Point centre = dlib_teacher::EyeCentre(c->points, e);
        const double across = std::hypot(c->points[b].x - c->points[b + 3].x, c->points[b].y - c->points[b + 3].y);
        // The lid spans 0.6 to 0.76 of the width given: make it cover the corners.
        LidShape s = RandomLidShape({centre.x - 0.5, centre.y - 0.5, 1.8 * across}, rng);
        // A closed lid covers the whole opening: every point of the eye's outline inside the
        // lid's opaque part (and a little more), however wide the eye was open.
        double top = c->points[b].y, bottom = top;
        for (int i = b; i < b + 6; ++i) {
            top = std::min(top, c->points[i].y);
            bottom = std::max(bottom, c->points[i].y);
        }
        s.cy = (top + bottom) / 2 - 0.5 + 0.03 * across;
        for (int i = b; i < b + 6; ++i) {
            const double dx = (c->points[i].x - 0.5 - s.cx) / s.a, dy = std::fabs(c->points[i].y - 0.5 - s.cy);
            const double room = 0.64 - dx * dx;  // 0.8 of the radius: the opaque part is 0.85
            if (room > 0.1) s.b = std::max(s.b, (dy + 0.04 * across) / std::sqrt(room));
        }
        s.b = std::min(s.b, 0.9 * s.a);
        DrawLid(&g, s, rng);
    }
    c->grey = FromGrey(g);
}

// Light (gamma, contrast, brightness), blur (Gaussian or motion), sensor noise and JPEG coding,
// each of them unless 'steps' leaves it out; a step left out still draws its random values,
// so the other steps treat every copy as they do with all of them.
void Augment(Canvas* c, int size, const AugmentSteps& steps, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    cv::Mat f;
    c->grey.convertTo(f, CV_64F, 1.0 / 255);
    const double gamma = 0.6 + u(rng), contrast = 0.7 + 0.6 * u(rng), shift = (u(rng) - 0.5) * 0.16;
    if (steps.light) {
        cv::pow(f, gamma, f);
        f = (f - 0.5) * contrast + 0.5 + shift;
    }
    if (u(rng) < 0.5) {
        const double sigma = (0.3 + 0.9 * u(rng)) * size / 100.0;
        if (steps.blur) cv::GaussianBlur(f, f, cv::Size(0, 0), sigma);
    } else {
        const int len = std::max(2, int(std::lround(u(rng) * 0.03 * size)));
        const double angle = u(rng) * M_PI;
        cv::Mat kern = cv::Mat::zeros(2 * len + 1, 2 * len + 1, CV_64F);
        for (int i = -len; i <= len; ++i)
            kern.at<double>(int(std::lround(len + i * std::sin(angle))), int(std::lround(len + i * std::cos(angle)))) = 1;
        kern /= cv::sum(kern)[0];
        if (steps.blur) cv::filter2D(f, f, -1, kern);
    }
    cv::Mat noise(f.size(), CV_64F);
    cv::theRNG().state = rng();
    cv::randn(noise, 0, (1 + 5 * u(rng)) / 255);
    if (steps.noise) f += noise;
    f.convertTo(c->grey, CV_8U, 255);
    const int quality = 40 + int(u(rng) * 56);
    if (!steps.jpeg) return;
    std::vector<uint8_t> jpeg;
    cv::imencode(".jpg", c->grey, jpeg, {cv::IMWRITE_JPEG_QUALITY, quality});
    c->grey = cv::imdecode(jpeg, cv::IMREAD_GRAYSCALE);
}

void TurnCanvas(Canvas* c, int quarter) {
    const int W = c->grey.cols, H = c->grey.rows;
    const FBox b = TurnBox({double(c->box[0]), double(c->box[1]), c->box[2] + 1.0, c->box[3] + 1.0}, W, H, quarter);
    c->box[0] = int32_t(std::lround(b.l));
    c->box[1] = int32_t(std::lround(b.t));
    c->box[2] = int32_t(std::lround(b.r)) - 1;
    c->box[3] = int32_t(std::lround(b.b)) - 1;
    for (Point& p : c->points) p = TurnPoint(p, W, H, quarter);
    c->grey = TurnPicture(c->grey, quarter);
}

struct Answer {
    int32_t eye = -1, eyeLids = -1, smile = 0;
    std::vector<int32_t> moreLids;  // the plain copy's other lids
};

struct Engines {
    WEKU_ENGINE blink = nullptr;
    WEQN_ENGINE smile = nullptr;
    bool ok = false;
    Engines() {
        const WEQN_INITCONFIG cfg{12, 1, 1};  // as the best-face engine makes it
        ok = WEKU_InitBlinkEngine(nullptr, &blink) == 0 && WEQN_InitSmileEngine(nullptr, &smile, &cfg) == 0;
    }
    ~Engines() {
        if (blink) WEKU_UninitBlinkEngine(blink);
        if (smile) WEQN_UninitSmileEngine(smile);
    }
    // Eye value, and smile value when asked.
    bool Run(const Canvas& c, int32_t orient, int32_t* eye, int32_t* smileValue) {
        __tag_KETH_OFFSCREEN d{};
        d.format = KETH_FORMAT_GREY;
        d.width = c.grey.cols;
        d.height = c.grey.rows;
        d.plane[0] = const_cast<uint8_t*>(c.grey.data);
        d.pitch[0] = int32_t(c.grey.step);
        const YOVRI_FACEINPUT in{c.box, &orient, 1};
        WEKU_BLINKRESULT br{};
        if (WEKU_BlinkDetect(blink, &d, &in, &br, nullptr, nullptr) != 0) return false;
        *eye = br.value[0];
        if (smileValue) {
            WEQN_SMILERESULT sr{};
            if (WEQN_SmileDetect_STATICIMG(smile, &d, &in, &sr, nullptr, nullptr) != 0) return false;
            *smileValue = sr.value[0];
        }
        return true;
    }
};

bool Measure(const FaceCase& f, int size, const AugmentSteps& steps, uint64_t seed, std::vector<Answer>* out) {
    Engines e;
    if (!e.ok) return false;
    std::mt19937_64 rng(seed);
    out->assign(kCopies, Answer{});
    const Canvas plain = MakeCanvas(f, size);
    for (int k = 0; k < kCopies; ++k) {
        Canvas open = plain, lids = plain;
        DrawLids(&lids, rng);
        if (k > 0) {
            const uint64_t s = rng();
            std::mt19937_64 a(s), b(s);  // the same light and blur on both
            Augment(&open, size, steps, a);
            Augment(&lids, size, steps, b);
            if (steps.turn) {
                TurnCanvas(&open, k);
                TurnCanvas(&lids, k);
            }
        }
        const int32_t orient = FamilyOfTurn(steps.turn ? k : 0);  // orientation codes 1-4 are the families
        Answer& a = (*out)[size_t(k)];
        if (!e.Run(open, orient, &a.eye, &a.smile) || !e.Run(lids, orient, &a.eyeLids, nullptr)) return false;
        if (k == 0) {
            // The other lids come from a stream of their own, so that the first lid and the
            // augmented copies are what they were with one lid.
            std::mt19937_64 more(seed ^ 0x9e3779b97f4a7c15ull);
            a.moreLids.assign(kPlainLids - 1, -1);
            for (int32_t& v : a.moreLids) {
                Canvas other = plain;
                DrawLids(&other, more);
                if (!e.Run(other, orient, &v, nullptr)) return false;
            }
        }
        if (const char* dump = std::getenv("MODELGEN_DUMP"); dump && k == 0) {
            // To look at: the plain copy's box above the same copy with lids.
            const cv::Rect r(plain.box[0], plain.box[1], size, size);
            cv::Mat both;
            cv::vconcat(open.grey(r), lids.grey(r), both);
            cv::imwrite(std::string(dump) + "/" + std::to_string(size) + "_" + std::to_string(f.index) + ".png", both);
        }
    }
    return true;
}

struct EyeTally {
    int64_t n = 0, one = 0, zero = 0, minus = 0;
    void Add(int32_t v) {
        ++n;
        one += v == 1;
        zero += v == 0;
        minus += v == -1;
    }
    std::string Format() const {
        return "1 in " + Pct(one, n) + ", 0 in " + Pct(zero, n) + ", -1 in " + Pct(minus, n);
    }
};

// The engines' answers over a set of faces.
struct Tally {
    EyeTally open, low, between, lids;
    int64_t sm = 0, sm80 = 0, ne = 0, ne30 = 0;
    std::map<int32_t, Stat> lipByValue, widthByValue;
    void Add(const FaceCase& fc, const Answer& a) {
        const double ear = std::min(fc.ear[0], fc.ear[1]);
        if (fc.eyes) {
            (ear >= 0.25 ? open : ear < 0.20 ? low : between).Add(a.eye);
            lids.Add(a.eyeLids);
            for (int32_t v : a.moreLids) lids.Add(v);
        }
        if (fc.smile < 0) {
            ++sm;
            sm80 += a.smile == 80;
        } else if (fc.smile > 0) {
            ++ne;
            ne30 += a.smile == 30;
        }
        lipByValue[a.smile].Add(fc.lipOpening);
        widthByValue[a.smile].Add(fc.mouthWidth);
    }
};

bool LoadFaces(const std::string& scratch, int threads, std::vector<FaceCase>* faces, std::string* error) {
    std::vector<PictureSet> sets;
    if (!LoadPictureSets(scratch, threads, &sets, error)) return false;
    for (const PictureSet& s : sets) {
        if (!s.faces) continue;
        for (const MeasuredPicture& p : s.pictures)
            for (const TrueFace& t : p.faces) {
                if (t.ignore || t.points.size() != 68) continue;
                FaceCase f;
                f.name = s.name + " " + p.name;
                f.grey = GreyOf(p.original.empty() ? p.bgr : p.original);
                for (const Point& q : t.points) f.points.push_back({q.x / p.scale, q.y / p.scale});
                f.smile = t.smile;
                f.trained = IsClassifierTrainingPicture(p.name);
                f.eyes = t.eyes;
                faces->push_back(f);
            }
    }
    // The labelled faces of lfw_subset.npy (enlarged four times), with dlib's points in
    // their boxes.
    std::vector<LabelledFace> lfw;
    if (!LoadLfwFaces(scratch, &lfw, error)) return false;
    for (const LabelledFace& l : lfw) {
        if (l.name.rfind("lfw", 0) != 0) continue;
        FaceCase f;
        f.name = l.name;
        f.grey = FromGrey(l.picture);
        const dlib_teacher::Rect r{double(l.box[0]), double(l.box[1]), l.box[2] + 1.0, l.box[3] + 1.0, 0};
        for (const Point& q : dlib_teacher::FindLandmarks(f.grey.data, f.grey.cols, f.grey.rows, int(f.grey.step), r))
            f.points.push_back({q.x + 0.5, q.y + 0.5});
        if (f.points.size() != 68) continue;
        f.smile = l.label;
        f.trained = true;  // the earlier tables learned from these faces, enlarged
        f.enlarged = 4;
        faces->push_back(f);
    }
    // A face needs two eyes apart to place its box on.
    faces->erase(std::remove_if(faces->begin(), faces->end(),
                                [](const FaceCase& f) {
                                    const Point a = dlib_teacher::EyeCentre(f.points, 0), b = dlib_teacher::EyeCentre(f.points, 1);
                                    return std::hypot(a.x - b.x, a.y - b.y) < 4;
                                }),
                 faces->end());
    for (FaceCase& f : *faces) {
        f.index = size_t(&f - faces->data());
        f.ear[0] = dlib_teacher::EyeAspectRatio(f.points, 0);
        f.ear[1] = dlib_teacher::EyeAspectRatio(f.points, 1);
        f.lipOpening = dlib_teacher::InnerLipOpening(f.points);
        f.mouthWidth = dlib_teacher::MouthWidth(f.points);
    }
    return true;
}

// The side of the face's box in its source: interocular distance / 0.38.
double OwnSide(const FaceCase& f) {
    const Point a = dlib_teacher::EyeCentre(f.points, 0), b = dlib_teacher::EyeCentre(f.points, 1);
    return std::hypot(a.x - b.x, a.y - b.y) / 0.38 / f.enlarged;
}

// One line per face: its picture, own size, EAR, labels, and the plain copies' values.
void ListFaces(const std::vector<FaceCase>& faces, const std::vector<std::vector<Answer>>& answers) {
    std::printf("faces (own side: interocular distance / 0.38 in the face's source; eye value, how many of the %d "
                "lids drawn get 1, smile value of the plain copy at each box size):\n", kPlainLids);
    for (const FaceCase& f : faces) {
        std::printf("  %zu %s: own %.0f px, EAR %.3f, smile label %d%s%s;", f.index, f.name.c_str(), OwnSide(f),
                    std::min(f.ear[0], f.ear[1]), f.smile,
                    f.trained ? ", trained" : "", f.eyes ? "" : ", no eye figures");
        for (int s = 0; s < 4; ++s) {
            const Answer& x = answers[f.index * 4 + size_t(s)][0];
            const long lidsOpen = (x.eyeLids == 1) + std::count(x.moreLids.begin(), x.moreLids.end(), 1);
            std::printf(" %d px %d %ld %d%s", kSizes[s], x.eye, lidsOpen, x.smile, s < 3 ? "," : "\n");
        }
    }
}

}  // namespace

int RunMeasureFaces(const std::string& scratch, int threads, const AugmentSteps& steps, bool list) {
    std::vector<FaceCase> faces;
    std::string err;
    if (!LoadFaces(scratch, threads, &faces, &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    int open = 0, low = 0, smiling = 0, neutral = 0, noEyes = 0;
    for (const FaceCase& f : faces) {
        noEyes += !f.eyes;
        open += f.eyes && std::min(f.ear[0], f.ear[1]) >= 0.25;
        low += f.eyes && std::min(f.ear[0], f.ear[1]) < 0.20;
        smiling += f.smile < 0;
        neutral += f.smile > 0;
    }
    std::printf("%zu faces: %d with EAR 0.25 or more on both eyes, %d below 0.20 on an eye, %d with eyes drawn over or "
                "no photograph (no eye figures); %d labelled smiling, %d neutral\n",
                faces.size(), open, low, noEyes, smiling, neutral);
    const size_t n = faces.size() * 4;
    std::vector<std::vector<Answer>> answers(n);
    std::vector<char> ok(n, 1);
    ParallelFor(n, threads, [&](size_t i) { ok[i] = Measure(faces[i / 4], kSizes[i % 4], steps, 1000 + i, &answers[i]); });
    if (std::find(ok.begin(), ok.end(), 0) != ok.end()) {
        std::fprintf(stderr, "an engine failed\n");
        return 1;
    }
    std::string copies = steps.turn ? "turned" : "upright";
    for (const auto& [on, what] : {std::pair{steps.light, "light"}, {steps.blur, "blur"}, {steps.noise, "noise"},
                                   {steps.jpeg, "JPEG"}})
        if (on) copies += std::string(", ") + what;
    const bool allSteps = steps.turn && steps.light && steps.blur && steps.noise && steps.jpeg;
    int held = 0, heldEyes = 0;
    for (const FaceCase& f : faces) {
        held += !f.trained;
        heldEyes += !f.trained && f.eyes;
    }
    std::printf("%d faces no classifier table learned from, %d of them with eye figures (held out: group photo, "
                "portraits, opencv-doc pictures not trained on)\n", held, heldEyes);
    for (int s = 0; s < 4; ++s) {
        for (int aug = 0; aug < 2; ++aug) {
            Tally all, heldOut, sharp;
            int sharpFaces = 0;
            for (size_t f = 0; f < faces.size(); ++f) {
                // A camera's face of this size has the detail of its size: these are shown at
                // most twice their own.
                const bool detail = 2 * OwnSide(faces[f]) >= kSizes[s];
                sharpFaces += detail && faces[f].eyes;
                for (int k = aug ? 1 : 0; k < (aug ? kCopies : 1); ++k) {
                    const Answer& a = answers[f * 4 + size_t(s)][size_t(k)];
                    all.Add(faces[f], a);
                    if (!faces[f].trained) heldOut.Add(faces[f], a);
                    if (detail) sharp.Add(faces[f], a);
                }
            }
            if (!aug) std::printf("box %d px, plain, upright:\n", kSizes[s]);
            else if (allSteps) std::printf("box %d px, augmented and turned:\n", kSizes[s]);
            else std::printf("box %d px, copies (%s):\n", kSizes[s], copies.c_str());
            std::printf("  eyes EAR >= 0.25: %s\n", all.open.Format().c_str());
            std::printf("  eyes EAR 0.20-0.25: %s\n", all.between.Format().c_str());
            std::printf("  eyes EAR < 0.20: %s\n", all.low.Format().c_str());
            std::printf("  drawn lids: %s\n", all.lids.Format().c_str());
            std::printf("  smile: smiling faces 80 in %s, neutral faces 30 in %s\n", Pct(all.sm80, all.sm).c_str(),
                        Pct(all.ne30, all.ne).c_str());
            std::printf("  smile value by dlib's mouth (inner-lip opening, mouth width over interocular):");
            for (const auto& kv : all.lipByValue)
                std::printf("  %d: %lld faces, %.3f, %.3f", kv.first, (long long)kv.second.n, kv.second.Mean(),
                            all.widthByValue[kv.first].Mean());
            std::printf("\n");
            std::printf("  held out: EAR >= 0.25 %s; drawn lids %s; smiling 80 in %s, neutral 30 in %s\n",
                        heldOut.open.Format().c_str(), heldOut.lids.Format().c_str(), Pct(heldOut.sm80, heldOut.sm).c_str(),
                        Pct(heldOut.ne30, heldOut.ne).c_str());
            std::printf("  shown at most twice their own size (%d faces with eye figures): EAR >= 0.25 %s; drawn lids %s\n",
                        sharpFaces, sharp.open.Format().c_str(), sharp.lids.Format().c_str());
        }
    }
    if (list) ListFaces(faces, answers);
    return 0;
}

}  // namespace modelgen
