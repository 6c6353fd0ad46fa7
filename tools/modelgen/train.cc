#include "train.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <sstream>
#include <optional>
#include <thread>
#include <tuple>

#include "boost.h"
#include "cascade_train.h"
#include "cascade_xml.h"
#include "convert.h"
#include "driver_mining.h"
#include "face_positives.h"
#include "feature_kinds.h"
#include "windows.h"
#include "facedetect/integral.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace modelgen {

namespace {

const char* kSkimage = "/usr/lib/python3/dist-packages/skimage/data/";

Grey Shrink(const Grey& g, int maxSide) {
    const int m = std::max(g.width, g.height);
    if (m <= maxSide) return g;
    const double f = double(maxSide) / m;
    return Resize(g, std::max(1, int(g.width * f)), std::max(1, int(g.height * f)));
}

Box MirrorBox(const Box& b, int width) { return {width - b.x - b.side, b.y, b.side}; }

}  // namespace

const char* const kFrontalXml = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml";
const char* const kProfileXml = "/usr/share/opencv4/haarcascades/haarcascade_profileface.xml";

std::vector<uint32_t> ConvertXml(const std::string& path, std::string* licence) {
    XmlCascade x;
    std::string err;
    HaarModel m;
    if (!ReadCascadeXml(path, &x, &err) || !ConvertCascade(x, &m, &err)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), err.c_str());
        return {};
    }
    if (licence) *licence = x.licence;
    return EncodeHaarBase(m);
}

Grey FaceWindow(const FaceSample& f, double dx, double dy, double scale, double roll, bool mirror) {
    Grey pic = mirror ? Mirror(f.picture) : f.picture;
    const Box b = mirror ? MirrorBox(f.box, f.picture.width) : f.box;
    const double cx = b.x + b.side / 2, cy = b.y + b.side / 2;
    if (roll != 0) pic = Rotate(pic, roll, cx, cy);
    const double side = b.side * scale;
    return Crop(pic, cx - side / 2 + dx * b.side, cy - side / 2 + dy * b.side, side, 20);
}

namespace {

// Windows of the faces turned to the given angles (each up to 10 degrees either way, moved by
// up to 0.05 of the side and scaled by 0.92 to 1.08; mirrored and plain): faces of other
// families, which a table must not take for its own.
std::vector<Grey> FamilyWindows(const std::vector<FaceSample>& faces, const std::vector<double>& angles, int copies,
                                uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Grey> out;
    for (const FaceSample& f : faces)
        for (double a : angles)
            for (int c = 0; c < copies; ++c)
                for (int m = 0; m < 2; ++m) {
                    const double roll = a + 10 * u(rng), dx = 0.05 * u(rng), dy = 0.05 * u(rng);
                    out.push_back(FaceWindow(f, dx, dy, std::exp(std::log(1.08) * u(rng)), roll, m == 1));
                }
    return out;
}

// The windows of pictures without faces (through a pyramid of each, and of its turned and
// mirrored copies) and of face pictures away from their faces, with the small bordered
// levels the detector makes of every picture. A window that the teacher accepts is never
// taken as a negative.
class NegativeSource {
public:
    // 'photos': more pictures, whose faces (in their boxes) are left out; each gives two of
    // its eight turned and mirrored copies, to keep the source's memory in bounds.
    NegativeSource(const std::vector<Grey>& pictures, const std::vector<FaceSample>& faces,
                   const std::vector<uint32_t>& teacher, const std::vector<MinePicture>* photos = nullptr)
        : teacher_(teacher) {
        if (photos)
            for (size_t i = 0; i < photos->size(); ++i) {
                const MinePicture& mp = (*photos)[i];
                const Grey g0 = ToGrey(mp.picture);
                const Grey g = Shrink(g0, 320);
                const double f = double(g.width) / std::max(1, g0.width);
                std::vector<Box> boxes;
                for (const Box& b : mp.faces) boxes.push_back({b.x * f, b.y * f, b.side * f});
                AddPyramid(g, boxes);
                // The other copy: a turn (the faces of a turned picture are no faces of this
                // frame), or the mirror with its faces left out.
                const int v = 1 + int(i % 7);
                Grey t = v >= 4 ? Mirror(g) : g;
                for (int q = 0; q < v % 4; ++q) t = Rotate90(t);
                std::vector<Box> mirrored;
                if (v == 4)
                    for (const Box& b : boxes) mirrored.push_back(MirrorBox(b, g.width));
                AddPyramid(t, mirrored);
            }
        // Every quarter turn of each picture and of its mirror: a face detector meets the
        // world in all four rotation families.
        for (const Grey& p0 : pictures)
            for (int m = 0; m < 2; ++m) {
                Grey t = m ? Mirror(p0) : p0;
                for (int q = 0; q < 4; ++q) {
                    if (q) t = Rotate90(t);
                    AddPyramid(t, {});
                }
            }
        // Face pictures: upright away from the face, and turned by quarter turns whole (a
        // turned face belongs to another rotation family).
        for (const FaceSample& f : faces)
            for (int m = 0; m < 2; ++m) {
                const Grey p = m ? Mirror(f.picture) : f.picture;
                AddPyramid(p, {m ? MirrorBox(f.box, f.picture.width) : f.box});
                Grey t = p;
                for (int q = 0; q < 3; ++q) {
                    t = Rotate90(t);
                    AddPyramid(t, {});
                }
            }
        int64_t windows = 0;
        for (const Level& l : levels_) windows += int64_t(l.p.width - 19) * (l.p.height - 19);
        std::fprintf(stderr, "negative source: %zu levels, %lld windows\n", levels_.size(), (long long)windows);
    }
    // What one table's mining has taken so far, and its own draws.
    struct State {
        explicit State(uint64_t seed) : rng(seed) {}
        std::mt19937_64 rng;
        std::vector<std::vector<bool>> taken;
    };
    // Up to 'limit' windows that pass 'keep', not taken before, drawn evenly from all the
    // windows at a 2-pixel step (a fresh phase each time) of every level. The scan is split
    // over threads by level and merged in level order, so the draw is the same for any
    // thread count.
    template <class Keep>
    std::vector<WindowRef> Mine(Keep keep, size_t limit, State* st, int threads) const {
        if (st->taken.empty()) {
            st->taken.resize(levels_.size());
            for (size_t k = 0; k < levels_.size(); ++k) st->taken[k].assign(levels_[k].p.grey.size(), false);
        }
        const int phase = int(st->rng() % 4);
        std::vector<std::vector<uint32_t>> pass(levels_.size());
        std::atomic<size_t> next{0};
        auto scan = [&]() {
            for (size_t k; (k = next++) < levels_.size();) {
                const Level& l = levels_[k];
                const std::vector<bool>& taken = st->taken[k];
                for (int y = phase & 1; y + 20 <= l.p.height; y += 2)
                    for (int x = (phase >> 1) & 1; x + 20 <= l.p.width; x += 2) {
                        if (taken[size_t(y) * l.p.width + x] || NearFace(l, x, y)) continue;
                        if (keep(MakeWindow(l.p, x, y))) pass[k].push_back(uint32_t(y) << 16 | uint32_t(x));
                    }
            }
        };
        RunThreads(threads, scan);
        size_t total = 0;
        for (const auto& v : pass) total += v.size();
        // An even draw of a few more than asked (the teacher takes some away), in a seeded
        // order.
        struct Pick {
            uint32_t level, xy;
        };
        std::vector<Pick> picks;
        const size_t want = std::min(total, limit + limit / 4 + 16);
        size_t seen = 0;
        for (size_t k = 0; k < pass.size(); ++k)
            for (uint32_t xy : pass[k]) {
                // Selection sampling: exactly 'want' of the 'total', each equally likely.
                if ((st->rng() % (total - seen)) < want - picks.size()) picks.push_back({uint32_t(k), xy});
                ++seen;
            }
        for (size_t i = picks.size(); i > 1; --i) std::swap(picks[i - 1], picks[st->rng() % i]);
        std::vector<uint8_t> face(picks.size(), 0);
        next = 0;
        auto judge = [&]() {
            HaarRunner teacher(teacher_);
            for (size_t i; (i = next++) < picks.size();) {
                const Level& l = levels_[picks[i].level];
                teacher.SetPicture(WindowPixels(MakeWindow(l.p, int(picks[i].xy & 0xFFFF), int(picks[i].xy >> 16))));
                int32_t c;
                face[i] = teacher.Run(0, 0, 1, 4, &c) > 0;
            }
        };
        RunThreads(threads, judge);
        std::vector<WindowRef> out;
        for (size_t i = 0; i < picks.size() && out.size() < limit; ++i) {
            if (face[i]) continue;
            const Level& l = levels_[picks[i].level];
            const int x = int(picks[i].xy & 0xFFFF), y = int(picks[i].xy >> 16);
            st->taken[picks[i].level][size_t(y) * l.p.width + x] = true;
            out.push_back(MakeWindow(l.p, x, y));
        }
        std::fprintf(stderr, "  mined %zu of %zu passing windows\n", out.size(), total);
        return out;
    }

private:
    struct Level {
        Planes p;
        std::vector<Box> faces;  // in this level's pixels
    };
    template <class Fn>
    static void RunThreads(int threads, Fn& fn) {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) pool.emplace_back([&fn] { fn(); });
        for (auto& t : pool) t.join();
    }
    void AddPyramid(const Grey& p, const std::vector<Box>& faces) {
        for (double s = 1.0;; s *= 1.25) {
            const int w = int(p.width / s), h = int(p.height / s);
            if (w < 20 || h < 20) break;
            Level l{MakePlanes(s == 1.0 ? p : Resize(p, w, h)), {}};
            for (const Box& b : faces) l.faces.push_back({b.x / s, b.y / s, b.side / s});
            levels_.push_back(std::move(l));
        }
        // The coarsest levels of a detection are small pictures with a 6-pixel border.
        for (int side : {8, 12, 16, 20, 24}) {
            const double s = double(std::min(p.width, p.height)) / side;
            const int w = std::min(int(p.width / s), 7 * side), h = std::min(int(p.height / s), 7 * side);
            if (s <= 1.0 || w < 2 || h < 2) continue;
            const Grey small = Resize(p, w, h);
            Grey g;
            g.width = w + 12;
            g.height = h + 12;
            g.pixels.assign(size_t(g.width) * g.height, 0);
            for (int y = 0; y < h; ++y) std::memcpy(&g.pixels[size_t(y) * g.width], &small.pixels[size_t(y) * w], size_t(w));
            tzfd::BorderSmallImage(g.pixels.data(), g.width, w, h);
            if (g.width < 20 || g.height < 20) continue;
            Level l{MakePlanes(g), {}};
            for (const Box& b : faces) l.faces.push_back({b.x / s + 6, b.y / s + 6, b.side / s});
            levels_.push_back(std::move(l));
        }
    }
    // A window too close to a known face in place and size is left out.
    static bool NearFace(const Level& l, int x, int y) {
        for (const Box& b : l.faces) {
            const double r = 20.0 / b.side;
            const double dx = std::fabs(x + 10 - (b.x + b.side / 2)), dy = std::fabs(y + 10 - (b.y + b.side / 2));
            if (r > 0.55 && r < 1.8 && dx < 0.5 * b.side && dy < 0.5 * b.side) return true;
        }
        return false;
    }
    std::vector<Level> levels_;
    std::vector<uint32_t> teacher_;
};

// Windows that own their pixels: each 20 x 20 picture becomes its own Planes.
class WindowSet {
public:
    void Add(const Grey& g20) { planes_.push_back(MakePlanes(g20)); }
    std::vector<WindowRef> Refs() const {
        std::vector<WindowRef> out;
        for (const Planes& p : planes_) out.push_back(MakeWindow(p, 0, 0));
        return out;
    }

private:
    std::deque<Planes> planes_;  // stable addresses
};

SparseModel ToSparse(const Cascade<PointFeature>& c) {
    SparseModel m;
    for (size_t i = 0; i < c.stages.size(); ++i) {
        SparseStage s;
        s.threshold = c.thresholds[i];
        for (const auto& w : c.stages[i]) {
            SparseFeature f;
            f.points.assign(w.feature.p, w.feature.p + w.feature.count);
            f.offset = w.bin.offset;
            f.gain = w.bin.gain;
            f.lut = w.lut;
            s.features.push_back(f);
        }
        m.stages.push_back(s);
    }
    SortSparseByPoints(&m);
    return m;
}

HaarModel ToHaar(const Cascade<RectFeature>& c) {
    HaarModel m;
    for (size_t i = 0; i < c.stages.size(); ++i) {
        HaarStage s;
        s.threshold = c.thresholds[i];
        for (const auto& w : c.stages[i]) {
            HaarFeature f;
            f.kind = w.feature.kind;
            f.a = w.feature.a;
            f.b = w.feature.b;
            f.d = w.feature.d;
            f.bias = int32_t(8192u - uint32_t(w.bin.offset));
            f.gain = w.bin.gain;
            f.lut = w.lut;
            s.features.push_back(f);
        }
        m.stages.push_back(s);
    }
    SortHaarByKind(&m);
    return m;
}

// A table written before, read back as the cascade it was trained as (the stages' features in
// the table's order, which no stage sum depends on). Empty when the file is missing or is not
// exactly what the cascade encodes to.
std::optional<Cascade<PointFeature>> ReadSparseCascade(const std::string& path) {
    std::vector<uint32_t> words;
    SparseModel m;
    if (!ReadTableSource(path, &words) || !DecodeSparseBase(words, &m)) return std::nullopt;
    Cascade<PointFeature> c;
    for (const auto& s : m.stages) {
        std::vector<Weak<PointFeature>> stage;
        for (const auto& f : s.features) {
            Weak<PointFeature> w;
            w.feature.count = int(f.points.size());
            if (w.feature.count > 8) return std::nullopt;
            for (int i = 0; i < w.feature.count; ++i) w.feature.p[i] = f.points[size_t(i)];
            w.bin.offset = f.offset;
            w.bin.gain = f.gain;
            w.lut = f.lut;
            stage.push_back(w);
        }
        c.stages.push_back(stage);
        c.thresholds.push_back(s.threshold);
    }
    if (EncodeSparseBase(ToSparse(c)) != words) return std::nullopt;
    return c;
}

std::optional<Cascade<RectFeature>> HaarCascadeOf(const std::vector<uint32_t>& words) {
    HaarModel m;
    if (!DecodeHaarBase(words, &m)) return std::nullopt;
    Cascade<RectFeature> c;
    for (const auto& s : m.stages) {
        std::vector<Weak<RectFeature>> stage;
        for (const auto& f : s.features) {
            Weak<RectFeature> w;
            w.feature.kind = f.kind;
            w.feature.a = f.a;
            w.feature.b = f.b;
            w.feature.d = f.d;
            w.bin.offset = int32_t(8192u - uint32_t(f.bias));
            w.bin.gain = f.gain;
            w.lut = f.lut;
            stage.push_back(w);
        }
        c.stages.push_back(stage);
        c.thresholds.push_back(s.threshold);
    }
    if (EncodeHaarBase(ToHaar(c)) != words) return std::nullopt;
    return c;
}

// True when the comma-separated list names n.
bool ListNames(const std::string& list, const std::string& n) {
    return ("," + list + ",").find("," + n + ",") != std::string::npos;
}

// How many of the windows the library's LUT Haar runtime and the tool's evaluator judge
// apart for this cascade (the stages they pass; the training builds on the evaluator's).
int HaarDisagreements(const Cascade<RectFeature>& c, const std::vector<WindowRef>& windows) {
    HaarRunner runner(EncodeHaarBase(ToHaar(c)));
    if (!runner.ok()) return int(windows.size());
    auto value = [](const RectFeature& f, const WindowRef& s) { return RectValue(f, s); };
    int n = 0;
    for (const WindowRef& w : windows) {
        runner.SetPicture(WindowPixels(w));
        int32_t confidence = 0;
        const int32_t r = runner.Run(0, 0, 1, 4, &confidence);
        if ((r > 0 ? c.stages.size() : size_t(-r)) != StagesPassed(c, w, w.invStd, true, value)) ++n;
    }
    return n;
}

std::optional<Cascade<RectFeature>> ReadHaarCascade(const std::string& path) {
    std::vector<uint32_t> words;
    if (!ReadTableSource(path, &words)) return std::nullopt;
    return HaarCascadeOf(words);
}

// The face with the repeated border of its padding replaced by a piece of a non-face picture
// (a random place, 1 to 4 times the face picture's size), blended over 3 pixels at the edge of
// the face's own pixels: a rolled window reaches past the crop at its corners, where a real
// face has hair, ears or the background and not streaks of the crop's edge.
FaceSample WithBackdrop(const FaceSample& f, const std::vector<Grey>& backdrops, std::mt19937_64& rng) {
    if (f.padded == 0 || backdrops.empty()) return f;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const Grey& bg = backdrops[size_t(rng() % backdrops.size())];
    const int w = f.picture.width, h = f.picture.height;
    const double side = std::max(w, h) * std::exp(std::log(4.0) * u(rng));
    const double maxSide = std::min(bg.width, bg.height);
    const double s = std::min(side, maxSide);
    const Grey patch = Crop(bg, (bg.width - s) * u(rng), (bg.height - s) * u(rng), s, std::max(w, h));
    FaceSample o = f;
    const int p = f.padded;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int d = std::max({p - x, x - (w - 1 - p), p - y, y - (h - 1 - p), 0});
            if (d == 0) continue;
            const double a = std::max(0.0, 1.0 - d / 3.0);
            o.picture.pixels[size_t(y) * w + x] =
                uint8_t(std::lround(a * f.picture.at(x, y) + (1 - a) * patch.at(x, y)));
        }
    return o;
}

// Faces mirrored, shifted, scaled and turned a few degrees; every other copy gets a little
// seeded noise, standing in for the texture that sampling a larger face brings into a
// window (the lfw faces are small and smooth). With backdrops, each copy of a padded face
// gets one of its own (WithBackdrop).
void FacePositives(const std::vector<FaceSample>& faces, double roll, bool quick, WindowSet* out,
                   const std::vector<double>& scales = {0.88, 1.0, 1.12}, const std::vector<Grey>* backdrops = nullptr) {
    const double shifts[3] = {-0.08, 0.0, 0.08};
    std::mt19937_64 rng(12345), brng(54321);
    const char* dumpDir = backdrops ? std::getenv("MODELGEN_DUMP") : nullptr;
    std::vector<Grey> dump;
    std::normal_distribution<double> noise(0.0, 6.0);
    size_t k = 0;
    for (const auto& f : faces)
        for (int m = 0; m < 2; ++m)
            for (double dy : shifts)
                for (double dx : shifts)
                    for (double sc : scales) {
                        if (quick && (dx != 0 || sc != 1.0)) continue;
                        for (double r : {-6.0, 0.0, 6.0}) {
                            if (quick && r != 0) continue;
                            Grey w = backdrops ? FaceWindow(WithBackdrop(f, *backdrops, brng), dx, dy, sc, roll + r, m == 1)
                                               : FaceWindow(f, dx, dy, sc, roll + r, m == 1);
                            if (k++ % 2) {
                                for (auto& p : w.pixels) {
                                    const double v = p + noise(rng);
                                    p = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v + 0.5));
                                }
                            }
                            if (dumpDir) dump.push_back(w);
                            out->Add(w);
                        }
                    }
    // MODELGEN_DUMP=<folder>: every 37th window on its backdrop, to look at.
    if (dumpDir) WriteMontage(dump, 37, std::string(dumpDir) + "/backdrop.png");
}

// Windows next to each face, rolled as the positives are and on the same backdrops: the centre
// moved by 0.15 to 0.22 of the side in one of eight directions, or the side 1.2^1.3 to 1.2^1.6
// times larger or smaller. A verifying table that rejects them places its faces closer.
std::vector<Grey> RolledNearMisses(const std::vector<FaceSample>& faces, double roll, const std::vector<Grey>* backdrops,
                                   uint64_t seed) {
    static const int kDir[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<Grey> out;
    auto cut = [&](const FaceSample& f, double dx, double dy, double sc, bool mirror) {
        const double r = roll + 6 * (2 * u(rng) - 1);
        out.push_back(backdrops ? FaceWindow(WithBackdrop(f, *backdrops, rng), dx, dy, sc, r, mirror)
                                : FaceWindow(f, dx, dy, sc, r, mirror));
    };
    for (const FaceSample& f : faces)
        for (int m = 0; m < 2; ++m) {
            for (const auto& d : kDir) {
                const double off = (0.15 + 0.07 * u(rng)) / (d[0] && d[1] ? std::sqrt(2.0) : 1.0);
                cut(f, d[0] * off, d[1] * off, 1.0, m == 1);
            }
            for (int k = -1; k <= 1; k += 2) cut(f, 0, 0, std::pow(1.2, k * (1.3 + 0.3 * u(rng))), m == 1);
        }
    return out;
}

// As FacePositives, each copy also turned by up to 15 degrees about 'roll', lit (gamma,
// contrast, brightness), blurred (Gaussian or motion), noised and JPEG-coded at quality
// 40-95 as a camera would: cut at twice the window's size, treated, and reduced.
void AugmentedFacePositives(const std::vector<FaceSample>& faces, double roll, uint64_t seed, WindowSet* out) {
    const double shifts[3] = {-0.08, 0.0, 0.08};
    const double scales[3] = {0.88, 1.0, 1.12};
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (const auto& f : faces)
        for (int m = 0; m < 2; ++m)
            for (double dy : shifts)
                for (double dx : shifts)
                    for (double sc : scales)
                        for (int c = 0; c < 3; ++c) {
                            const double r = roll + (c == 0 ? 5.0 : 15.0) * (2 * u(rng) - 1);
                            Grey pic = m ? Mirror(f.picture) : f.picture;
                            const Box b = m ? MirrorBox(f.box, f.picture.width) : f.box;
                            const double cx = b.x + b.side / 2, cy = b.y + b.side / 2;
                            pic = Rotate(pic, r, cx, cy);
                            const double side = b.side * sc;
                            cv::Mat w = ToMat(Crop(pic, cx - side / 2 + dx * b.side, cy - side / 2 + dy * b.side, side, 40));
                            const double gamma = std::exp(0.3 * (2 * u(rng) - 1)), contrast = 0.75 + 0.4 * u(rng),
                                         bright = 20 * (2 * u(rng) - 1);
                            cv::Mat lut(1, 256, CV_8U);
                            for (int i = 0; i < 256; ++i)
                                lut.at<uint8_t>(i) = cv::saturate_cast<uint8_t>(
                                    (255.0 * std::pow(i / 255.0, gamma) - 128) * contrast + 128 + bright);
                            cv::LUT(w, lut, w);
                            const double kind = u(rng);
                            if (kind < 0.35) {
                                cv::GaussianBlur(w, w, cv::Size(0, 0), 0.4 + 1.4 * u(rng));
                            } else if (kind < 0.55) {
                                const int len = 3 + int(4 * u(rng));
                                const double a = 3.14159265 * u(rng);
                                cv::Mat k = cv::Mat::zeros(len, len, CV_32F);
                                for (int i = 0; i < 4 * len; ++i) {
                                    const double t = i / (4.0 * len - 1) - 0.5;
                                    k.at<float>(int(std::lround((len - 1) / 2.0 + t * (len - 1) * std::sin(a))),
                                                int(std::lround((len - 1) / 2.0 + t * (len - 1) * std::cos(a)))) += 1.0f;
                                }
                                k /= cv::sum(k)[0];
                                cv::filter2D(w, w, -1, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
                            }
                            const double sigma = 6 * u(rng);
                            if (sigma > 0.5) {
                                cv::Mat n(w.size(), CV_32F), f32;
                                cv::RNG nr(rng());
                                nr.fill(n, cv::RNG::NORMAL, 0, sigma);
                                w.convertTo(f32, CV_32F);
                                f32 += n;
                                f32.convertTo(w, CV_8U);
                            }
                            if (u(rng) < 0.7) {
                                std::vector<uint8_t> buf;
                                cv::imencode(".jpg", w, buf, {cv::IMWRITE_JPEG_QUALITY, 40 + int(56 * u(rng))});
                                w = cv::imdecode(buf, cv::IMREAD_GRAYSCALE);
                            }
                            cv::Mat small;
                            cv::resize(w, small, cv::Size(20, 20), 0, 0, cv::INTER_AREA);
                            out->Add(FromMat(small));
                        }
}

void SeedNegatives(const std::vector<Grey>& nonFaces, WindowSet* out) {
    for (const Grey& g : nonFaces)
        for (int m = 0; m < 2; ++m) out->Add(Resize(m ? Mirror(g) : g, 20, 20));
}

// The upright and turned tables' positives: camera copies at the scan's places and sizes
// (face_positives.h, fewer in a quick run) when asked, else the plain grid; with
// withCopies both, half as many copies.
void AddUprightPositives(const std::vector<FaceSample>& faces, const TrainOptions& o, bool quick, uint64_t seed, WindowSet* out) {
    if (!o.shaken || o.withCopies) FacePositives(faces, 0, quick, out, o.uprightScales);
    if (!o.shaken) return;
    for (const Grey& w : ShakenPositives(faces, 0, quick ? 8 : (o.withCopies ? 40 : 80), seed, o.sharpCopies)) out->Add(w);
}

// The faces the upright and rolled tables learn from: the training faces, then those of
// DocFaces.
std::vector<FaceSample> PositiveFaces(const DataSet& d) {
    std::vector<FaceSample> v = d.trainFaces;
    v.insert(v.end(), d.docFaces.begin(), d.docFaces.end());
    return v;
}

// A miner whose draws from stage 'from' on begin with the near misses that the stages so far
// still pass (each one once), at most half of what is asked.
template <class Mine>
auto WithNearMisses(Mine mine, const std::vector<WindowRef>* near, int from) {
    auto taken = std::make_shared<std::vector<bool>>(near->size(), false);
    return [mine, near, from, taken](std::function<bool(const WindowRef&)> keep, int stage, size_t limit) {
        std::vector<WindowRef> out;
        for (size_t i = 0; stage >= from && i < near->size() && out.size() < limit / 2; ++i)
            if (!(*taken)[i] && keep((*near)[i])) {
                (*taken)[i] = true;
                out.push_back((*near)[i]);
            }
        if (!out.empty()) std::fprintf(stderr, "  %zu near misses\n", out.size());
        std::vector<WindowRef> more = mine(keep, stage, limit - out.size());
        out.insert(out.end(), more.begin(), more.end());
        return out;
    };
}

// The windows that the measurement tries around a face box (the detector scans 1.5-pixel
// steps and 1.2 scale steps, so each face meets windows this close to its box).
template <class Run>
bool AnyWindow(const FaceSample& f, double roll, bool mirror, Run run) {
    for (double sc : {0.92, 1.0, 1.08})
        for (double dy : {-0.05, 0.0, 0.05})
            for (double dx : {-0.05, 0.0, 0.05})
                if (run(FaceWindow(f, dx, dy, sc, roll, mirror))) return true;
    return false;
}

// A runner answers SetPicture(Grey) and Hit(x, y). The pictures' windows are run in tiles
// of at most 256 pixels (the sparse runner's planes), each window once, the pictures split
// over threads.
template <class MakeRunner>
Quality Measure(const DataSet& d, double roll, bool mirror, MakeRunner make) {
    Quality q;
    auto runner = make();
    auto run = [&](const Grey& w) {
        runner->SetPicture(w);
        return runner->Hit(0, 0);
    };
    for (const auto& f : d.heldFaces) {
        ++q.faces;
        q.found += AnyWindow(f, roll, mirror, run);
    }
    for (const Grey& g : d.heldNonFaces) {
        ++q.nonFaces;
        FaceSample f{g, {2.5, 2.5, 20}};
        q.accepted += AnyWindow(f, 0, false, run);
    }
    std::vector<int64_t> windows(d.heldNegativePictures.size()), accepted(windows.size());
    std::atomic<size_t> next{0};
    auto work = [&]() {
        auto r = make();
        for (size_t k; (k = next++) < d.heldNegativePictures.size();) {
            const Grey& p = d.heldNegativePictures[k];
            for (double s = 1.0;; s *= 1.25) {
                const int w = int(p.width / s), h = int(p.height / s);
                if (w < 20 || h < 20) break;
                const Grey level = Resize(p, w, h);
                constexpr int kTile = 256, kStep = 236;  // windows at x (or y) in [t, t + kStep) run in tile t
                for (int ty = 0; ty + 20 <= h; ty += kStep)
                    for (int tx = 0; tx + 20 <= w; tx += kStep) {
                        Grey tile;
                        tile.width = std::min(kTile, w - tx);
                        tile.height = std::min(kTile, h - ty);
                        tile.pixels.resize(size_t(tile.width) * tile.height);
                        for (int y = 0; y < tile.height; ++y)
                            std::memcpy(&tile.pixels[size_t(y) * tile.width], &level.pixels[size_t(ty + y) * w + tx],
                                        size_t(tile.width));
                        r->SetPicture(tile);
                        for (int y = (4 - ty % 4) % 4; y < kStep && y + 20 <= tile.height; y += 4)
                            for (int x = (4 - tx % 4) % 4; x < kStep && x + 20 <= tile.width; x += 4) {
                                ++windows[k];
                                accepted[k] += r->Hit(x, y);
                            }
                    }
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < 6; ++t) pool.emplace_back(work);
    for (auto& t : pool) t.join();
    for (size_t k = 0; k < windows.size(); ++k) {
        q.windows += windows[k];
        q.windowsAccepted += accepted[k];
    }
    return q;
}

struct SparseHit {
    SparseHit(const std::vector<uint32_t>& w, const std::vector<uint32_t>* b, int n) : r(w, b, n) {}
    void SetPicture(const Grey& g) { r.SetPicture(g); }
    bool Hit(int x, int y) {
        int32_t c;
        return r.Run(x, y, 1, &c) > 0;
    }
    SparseRunner r;
};
struct HaarHit {
    HaarHit(const std::vector<uint32_t>& w, const std::vector<uint32_t>* b) : r(w, b) {}
    void SetPicture(const Grey& g) { r.SetPicture(g); }
    bool Hit(int x, int y) {
        int32_t c;
        return r.Run(x, y, 1, 4, &c) > 0;
    }
    HaarRunner r;
};

}  // namespace

bool LoadDataSet(const TrainOptions& o, const std::vector<uint32_t>& frontalTeacher, DataSet* d,
                 std::string* error) {
    std::vector<Grey> lfw;
    if (!LoadNpyStack(o.scratch + kSkimage + "lfw_subset.npy", &lfw) || lfw.size() < 200) {
        *error = "cannot read lfw_subset.npy under " + o.scratch;
        return false;
    }
    HaarRunner teacher(frontalTeacher);
    if (!teacher.ok()) {
        *error = "the frontal teacher does not load";
        return false;
    }
    // Face boxes of the lfw faces: the teacher's box on a padded, enlarged copy.
    std::vector<FaceSample> faces(100);
    std::vector<bool> found(100, false);
    std::vector<double> rel[3];
    for (int i = 0; i < 100; ++i) {
        faces[size_t(i)].picture = Pad(lfw[size_t(i)], 12);
        faces[size_t(i)].padded = 12;
        const Grey up = Resize(faces[size_t(i)].picture, 147, 147);
        const std::vector<Box> boxes = TeacherFaces(teacher, up, 2);
        double bestD = 1e9;
        for (const Box& b : boxes) {
            if (b.side < 45 || b.side > 120) continue;
            const double dd = std::hypot(b.x + b.side / 2 - 73.5, b.y + b.side / 2 - 73.5);
            if (dd < bestD && dd < 20) {
                bestD = dd;
                faces[size_t(i)].box = {b.x / 3, b.y / 3, b.side / 3};
                found[size_t(i)] = true;
            }
        }
        if (found[size_t(i)]) {
            rel[0].push_back(faces[size_t(i)].box.x);
            rel[1].push_back(faces[size_t(i)].box.y);
            rel[2].push_back(faces[size_t(i)].box.side);
        }
    }
    if (rel[0].empty()) {
        *error = "the teacher finds no lfw face";
        return false;
    }
    Box median;
    for (int k = 0; k < 3; ++k) {
        std::sort(rel[k].begin(), rel[k].end());
        (k == 0 ? median.x : k == 1 ? median.y : median.side) = rel[k][rel[k].size() / 2];
    }
    int teacherFound = 0;
    for (int i = 0; i < 100; ++i) {
        if (!found[size_t(i)]) faces[size_t(i)].box = median;
        teacherFound += found[size_t(i)];
        // A fifth of the faces is kept out of training for the measurements.
        (i % 5 == 4 ? d->heldFaces : d->trainFaces).push_back(faces[size_t(i)]);
    }
    std::fprintf(stderr, "lfw faces: teacher boxes for %d of 100 (median box %.1f %.1f %.1f)\n",
                 teacherFound, median.x, median.y, median.side);
    for (int i = 100; i < 200; ++i)
        (i % 5 == 4 ? d->heldNonFaces : d->trainNonFaces).push_back(lfw[size_t(i)]);
    // More faces for training only (never committed): the teacher's faces in three photos.
    for (const std::string& p : {std::string(kSkimage) + "camera.png",
                                std::string("/usr/share/doc/node-opencv/examples/files/mona.png"),
                                std::string("/usr/share/doc/opencv-doc/examples/data/messi5.jpg")}) {
        Grey g;
        if (!LoadGrey(o.scratch + p, &g)) continue;
        g = Shrink(g, 320);
        for (const Box& b : TeacherFaces(teacher, g, 3)) {
            d->trainFaces.push_back({g, b, 0});
            std::fprintf(stderr, "extra face in %s: %.0f %.0f %.0f\n", p.c_str(), b.x, b.y, b.side);
        }
    }
    int k = 0;
    for (const std::string& p : NonFacePictures(o.scratch, o.nonFaces)) {
        Grey g;
        if (!LoadGrey(p, &g)) continue;
        g = Shrink(g, o.quick ? 200 : 480);
        (k++ % 6 == 5 ? d->heldNegativePictures : d->negativePictures).push_back(g);
    }
    if (o.docFaces) {
        d->docFaces = DocFaces(o.scratch, error);
        if (d->docFaces.empty()) return false;
    }
    std::fprintf(stderr, "data: %zu training faces, %zu held-out faces, %zu + %zu non-face pictures\n",
                 d->trainFaces.size(), d->heldFaces.size(), d->negativePictures.size(),
                 d->heldNegativePictures.size());
    return true;
}

Quality MeasureSparse(const std::vector<uint32_t>& words, const std::vector<uint32_t>* base,
                      int stageCount, const DataSet& d, double roll, bool mirror) {
    return Measure(d, roll, mirror, [&] { return std::make_unique<SparseHit>(words, base, stageCount); });
}

Quality MeasureHaar(const std::vector<uint32_t>& words, const std::vector<uint32_t>* base,
                    const DataSet& d, double roll, bool mirror) {
    return Measure(d, roll, mirror, [&] { return std::make_unique<HaarHit>(words, base); });
}

std::string FormatQuality(const std::string& name, const Quality& q) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "%-34s held-out faces found %2d/%2d (%5.1f%%)  non-faces accepted %2d/%2d (%4.1f%%)  "
                  "windows of non-face pictures accepted %lld/%lld (%.4f%%)",
                  name.c_str(), q.found, q.faces, 100.0 * q.found / std::max(1, q.faces), q.accepted,
                  q.nonFaces, 100.0 * q.accepted / std::max(1, q.nonFaces), (long long)q.windowsAccepted,
                  (long long)q.windows, 100.0 * double(q.windowsAccepted) / double(std::max<int64_t>(1, q.windows)));
    return buf;
}

// Turned (profile) faces: none are available here, so the positives are the windows that
// the converted profile cascade (and its mirror) accepts among the faces we have.
static std::vector<FaceSample> TurnedFaces(const std::vector<FaceSample>& faces, const std::vector<uint32_t>& profile) {
    std::vector<FaceSample> turnedFaces;
    HaarRunner prof(profile);
    for (const auto& f : faces)
        for (int m = 0; m < 2; ++m) {
            const Grey pic = m ? Mirror(f.picture) : f.picture;
            const Box b = m ? MirrorBox(f.box, f.picture.width) : f.box;
            FaceSample s{pic, b};
            bool hit = false;
            for (double sc : {0.92, 1.0, 1.08})
                for (double dy : {-0.05, 0.0, 0.05})
                    for (double dx : {-0.05, 0.0, 0.05}) {
                        if (hit) continue;
                        prof.SetPicture(FaceWindow(s, dx, dy, sc, 0, false));
                        int32_t c;
                        hit = prof.Run(0, 0, 1, 4, &c) > 0;
                    }
            if (hit) turnedFaces.push_back(s);
        }
    return turnedFaces;
}

// The margins at the cascade's stage 'at' (0-based) of the windows of a set that pass the
// stages before it, sorted: a window passes that stage when its margin is above 0.
template <class F, class ValueFn, class NormFn>
std::vector<int32_t> StageMargins(const Cascade<F>& c, size_t at, const std::vector<WindowRef>& set, bool rejectFlat,
                                  ValueFn value, NormFn norm) {
    Cascade<F> head = c;
    head.stages.resize(at);
    head.thresholds.resize(at);
    const auto& stage = c.stages[at];
    const uint32_t thr = uint32_t(c.thresholds[at]);
    std::vector<int32_t> m;
    for (const WindowRef& w : set) {
        if (!Passes(head, w, norm(w), rejectFlat, value)) continue;
        uint32_t sum = 0;
        for (const auto& f : stage)
            sum += uint32_t(f.lut[size_t(tzfd::LutBin(f.bin.offset, f.bin.gain, norm(w), value(f.feature, w)))]);
        m.push_back(int32_t(sum - thr));
    }
    std::sort(m.begin(), m.end());
    return m;
}

// Raises the threshold of stage 'at' so that it keeps the share 'keep' of the windows whose
// sorted margins 'passing' (all above 0) are given; returns the raise. The formats keep every
// threshold negative: a raised one takes the same constant from every table of its stage,
// which keeps each window's margin (unless a value would fall below the tables' range:
// counted and told).
template <class F>
int32_t RaiseStage(Cascade<F>* t, size_t at, const std::vector<int32_t>& passing, double keep) {
    if (passing.empty() || keep >= 1.0) return 0;
    const size_t drop = std::min(passing.size() - 1, size_t(double(passing.size()) * (1.0 - keep)));
    const int32_t shift = passing[drop];
    t->thresholds[at] = int32_t(uint32_t(t->thresholds[at]) + uint32_t(shift));
    if (t->thresholds[at] >= 0) {
        const auto before = t->stages[at];
        const int32_t raised = t->thresholds[at];
        MakeThresholdNegative(&t->stages[at], &t->thresholds[at]);
        const int64_t per = (int64_t(raised) - t->thresholds[at]) / int64_t(before.size());
        int clamped = 0;
        for (size_t i = 0; i < before.size(); ++i)
            for (size_t b = 0; b < before[i].lut.size(); ++b)
                clamped += int64_t(t->stages[at][i].lut[b]) != int64_t(before[i].lut[b]) - per;
        if (clamped) std::fprintf(stderr, "keep %.2f: %d lookup values held at the range's end\n", keep, clamped);
    }
    return shift;
}

// The positive margins of 'margins' (sorted), the windows that pass the stage now.
static std::vector<int32_t> Passing(const std::vector<int32_t>& margins) {
    std::vector<int32_t> passing;
    for (int32_t v : margins)
        if (v > 0) passing.push_back(v);
    return passing;
}

int RunTrain(const TrainOptions& o) {
    if (ListNames(o.only, "lutfrontal") && o.mineRounds <= 0) {
        std::fprintf(stderr, "the lut haar frontal table is trained only in the mining rounds: give --mine-rounds\n");
        return 2;
    }
    std::string frontalLicence, profileLicence;
    const std::vector<uint32_t> frontal = ConvertXml(o.frontalXml, &frontalLicence);
    const std::vector<uint32_t> profile = ConvertXml(o.profileXml, &profileLicence);
    if (frontal.empty() || profile.empty()) return 1;
    DataSet d;
    std::string err;
    // The driver's tables that the mining rounds do not train, read before the training.
    DriverTables others{};
    if ((!o.tables.empty() && !ReadDriverTables(o.tables, &others, &err)) || !LoadDataSet(o, frontal, &d, &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    // The upright and rolled tables' faces, joined once.
    const std::vector<FaceSample> positives = PositiveFaces(d);
    // More photos to mine (the MorePictures of the training sixths), their faces marked by dlib
    // and OpenCV so that no window near one is a negative.
    std::vector<MinePicture> photos;
    if (o.morePictures) {
        const std::vector<std::string> listed = NonFacePictures(o.scratch);
        const std::set<std::string> known(listed.begin(), listed.end());
        std::vector<std::string> paths;
        const auto sets = DriverPictureSets(o.scratch);
        for (const std::string& p : sets[0].second)
            if (!known.count(p)) paths.push_back(p);
        photos = LoadMinePictures(paths, o.threads);
        int faces = 0;
        for (const MinePicture& p : photos) faces += int(p.faces.size());
        std::fprintf(stderr, "more pictures: %zu photos (%d faces left out)\n", photos.size(), faces);
    }
    if (o.stamps) {
        std::vector<MinePicture> collages = StampCollages(o.scratch, o.seed, o.threads);
        int faces = 0;
        for (const MinePicture& p : collages) faces += int(p.faces.size());
        std::fprintf(stderr, "stamp collages: %zu (%d faces left out)\n", collages.size(), faces);
        for (MinePicture& p : collages) photos.push_back(std::move(p));
    }
    const NegativeSource source(d.negativePictures, d.trainFaces, frontal, photos.empty() ? nullptr : &photos);
    photos.clear();
    WindowSet flatSet, seedSet;
    {
        Grey g;
        g.width = g.height = 20;
        g.pixels.assign(400, 128);
        flatSet.Add(g);
    }
    const WindowRef flat = flatSet.Refs()[0];
    SeedNegatives(d.trainNonFaces, &seedSet);
    const std::vector<WindowRef> seeds = seedSet.Refs();
    const int cands = o.quick ? 200 : 1000;
    const int negs = o.quick ? 1500 : 8000;

    auto pointValue = [](const PointFeature& f, const WindowRef& s) { return PointValue(f, s); };
    auto rectValue = [](const RectFeature& f, const WindowRef& s) { return RectValue(f, s); };
    auto sparseNorm = [](const WindowRef& s) { return uint32_t(s.invDev); };
    auto haarNorm = [](const WindowRef& s) { return s.invStd; };
    std::function<PointFeature(std::mt19937_64&)> randomPoint = RandomPointFeature;
    std::function<RectFeature(std::mt19937_64&)> randomRect = RandomRectFeature;
    const std::function<std::vector<PointFeature>(const PointFeature&, std::mt19937_64&)> searchPoint = PointNeighbours;
    const std::function<std::vector<RectFeature>(const RectFeature&, std::mt19937_64&)> searchRect = RectNeighbours;
    // Each table mines with draws of its own, so that it depends only on its seed.
    auto miner = [&](NegativeSource::State* st) {
        return [&source, st, &o](std::function<bool(const WindowRef&)> keep, int, size_t limit) {
            return source.Mine(keep, limit, st, o.threads);
        };
    };
    const std::string provenanceTrained =
        "Trained by `modelgen train` (seeded, see tools/README.md) on faces labelled by the "
        "converted haarcascade_frontalface_alt.xml teacher.";

    auto write = [&](const std::string& file, const std::string& name, const std::vector<uint32_t>& w,
                     const std::string& prov) {
        const std::string path = o.outDir + "/" + file;
        if (!WriteTableSource(path, name, w, prov, "")) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    };

    // --only picks some of the tables; each table's training depends only on its own
    // seed, so a partial run writes what the full run writes for those tables.
    auto wants = [&](const char* n) { return o.only.empty() || ListNames(o.only, n); };
    // The LUT Haar frontal table (converted) verifies every frontal face the driver groups; its
    // last stages are trained again on the driver's false faces only when it is named, so a
    // run without --only leaves it the converted table.
    const bool lutFrontal = ListNames(o.only, "lutfrontal");
    std::printf("%s\n", FormatQuality("lut haar frontal (converted)", MeasureHaar(frontal, nullptr, d, 0, false)).c_str());
    // Sparse frontal: 16 stages, of which the engine runs 14.
    const CascadePlan sparsePlan{16, {4, 10, 16, 22, 28, 34, 40, 46, 52, 58, 64, 70, 76, 82, 88, 94}, 0.997, 0.4, negs, cands};
    // Rolled by 30 degrees: positives turned counter-clockwise (as seen). Stricter stages
    // than the frontal table: the rolled candidates are verified by our own trained LUT Haar
    // table, not by the converted one.
    CascadePlan rolledPlan{14, {4, 10, 16, 22, 28, 34, 40, 46, 52, 58, 64, 70, 76, 82}, 0.996, 0.35, negs, cands};
    CascadePlan haarPlan{16, {3, 10, 15, 20, 30, 38, 42, 45, 52, 56, 60, 75, 85, 90, 95, 100}, 0.995, 0.3, negs, cands};
    // The rolled tables' own goals, when asked: more negatives, more stages (six more
    // features each), a stricter goal for the late stages.
    for (CascadePlan* p : {&rolledPlan, &haarPlan}) {
        if (o.rolledNegatives > 0) p->negatives = o.rolledNegatives;
        for (int k = 0; k < o.rolledExtraStages; ++k) p->maxFeatures.push_back(p->maxFeatures.back() + 6);
        p->stages += std::max(0, o.rolledExtraStages);
    }
    // Trains the stages before rolledLateFrom with the plan's goal and the rest with the late
    // one, on the same mining draws.
    auto staged = [&](const CascadePlan& plan, auto train) {
        if (o.rolledLateFalsePositive <= 0 || o.rolledLateFrom >= plan.stages) return train(plan, nullptr);
        CascadePlan early = plan, late = plan;
        early.stages = std::max(1, o.rolledLateFrom);
        late.falsePositive = o.rolledLateFalsePositive;
        const auto head = train(early, nullptr);
        return train(late, &head);
    };
    const CascadePlan turnedPlan{13, {3, 8, 12, 16, 22, 28, 34, 40, 45, 50, 55, 60, 65}, 0.995, 0.4, negs, cands};
    std::optional<Cascade<PointFeature>> sf, sr, stc;
    std::optional<Cascade<RectFeature>> hr, hf;
    WindowSet uprightSet, rolledSet, turnedSet;
    std::vector<WindowRef> upright, rolled, turned;

    const std::string provenanceTurned =
        "Trained by `modelgen train` (seeded, see tools/README.md) on windows that the converted "
        "haarcascade_profileface.xml teacher accepts.";
    auto writeFrontal = [&] {
        const std::vector<uint32_t> w = EncodeSparseBase(ToSparse(*sf));
        write("sparse_frontal.cc", "zqSmallFaceSparseModelTable", w, provenanceTrained);
        std::printf("%s\n", FormatQuality("sparse frontal (stages run)", MeasureSparse(w, nullptr, int(sf->stages.size()) - 2, d, 0, false)).c_str());
    };
    auto writeRolled = [&] {
        const SparseModel m = ToSparse(*sr);
        const std::vector<uint32_t> w = EncodeSparseBase(m);
        write("sparse_rolled.cc", "zqSmallFaceSparseModelTableRoll30", w, provenanceTrained);
        write("sparse_rolled_mirror.cc", "zqSmallFaceSparseModelTableRolln30", EncodeSparseMirror(m),
              provenanceTrained + " Left-right mirror of zqSmallFaceSparseModelTableRoll30.");
        std::printf("%s\n", FormatQuality("sparse rolled +30", MeasureSparse(w, nullptr, -1, d, 30, false)).c_str());
    };
    auto writeLutRolled = [&] {
        const HaarModel m = ToHaar(*hr);
        const std::vector<uint32_t> w = EncodeHaarBase(m);
        write("lut_rolled.cc", "zqFaceModelTableRoll30_smallface", w, provenanceTrained);
        write("lut_rolled_mirror.cc", "zqFaceModelTableRolln30_smallface", EncodeHaarMirror(m),
              provenanceTrained + " Left-right mirror of zqFaceModelTableRoll30_smallface.");
        std::printf("%s\n", FormatQuality("lut haar rolled +30", MeasureHaar(w, nullptr, d, 30, false)).c_str());
    };
    auto writeLutFrontal = [&] {
        const std::vector<uint32_t> w = EncodeHaarBase(ToHaar(*hf));
        const std::string path = o.outDir + "/lut_frontal.cc";
        // A run whose rounds helped nothing keeps (and writes) the table it started from.
        const std::string converted = "Converted by `modelgen convert` from haarcascade_frontalface_alt.xml (opencv-data)";
        const std::string prov = w == frontal ? converted + "."
                                              : converted + "; its last " + std::to_string(o.mineStages) +
                                                    " stages trained again by `modelgen train` on the driver's false "
                                                    "faces (seeded, see tools/README.md).";
        if (!WriteTableSource(path, "zqFaceModelTable_smallface", w, prov, frontalLicence))
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::printf("%s\n", FormatQuality("lut haar frontal", MeasureHaar(w, nullptr, d, 0, false)).c_str());
    };
    auto writeTurned = [&] {
        const SparseModel m = ToSparse(*stc);
        const std::vector<uint32_t> w = EncodeSparseBase(m);
        write("sparse_turned.cc", "zqSmallFaceSparseModelTableyaw60", w, provenanceTurned);
        write("sparse_turned_mirror.cc", "zqSmallFaceSparseModelTableyawn60", EncodeSparseMirror(m),
              provenanceTurned + " Left-right mirror of zqSmallFaceSparseModelTableyaw60.");
        std::printf("%s\n", FormatQuality("sparse turned (frontal faces)", MeasureSparse(w, nullptr, -1, d, 0, false)).c_str());
    };

    // --from: the tables a run wrote before start the mining rounds instead of being trained.
    bool fromOk = true;
    auto from = [&](auto read, const char* file, auto* c) {
        *c = read(o.from + "/" + file);
        if (!*c) {
            std::fprintf(stderr, "%s/%s: not a table this run can continue\n", o.from.c_str(), file);
            fromOk = false;
        }
        return true;
    };
    // Faces of the other families as negatives: the frontal table takes many upside-down
    // faces for upright ones (the driver scans family 1 first, locks there and never looks
    // for them in family 4; likewise families 2 and 3), and the rolled tables take faces at
    // their neighbours' angles. With --from they teach the last stages again, else every
    // stage of the tables trained.
    WindowSet familySet[3];
    std::vector<WindowRef> family[3];
    if (o.familyNegatives) {
        if (wants("frontal"))
            for (const Grey& w : FamilyWindows(positives, o.familyAngles, o.familyCopies, o.seed * 1000 + 160))
                familySet[0].Add(w);
        if (wants("rolled") || wants("lutrolled"))
            for (const Grey& w : FamilyWindows(positives, {0, 60}, o.familyCopies, o.seed * 1000 + 161))
                familySet[1].Add(w);
        for (int k = 0; k < 3; ++k) family[k] = familySet[k].Refs();
        std::fprintf(stderr, "family negatives: frontal %zu, rolled %zu\n", family[0].size(), family[1].size());
    }
    auto seedsWith = [&](const std::vector<WindowRef>& extra) {
        std::vector<WindowRef> v = seeds;
        if (o.from.empty()) v.insert(v.end(), extra.begin(), extra.end());
        return v;
    };
    WindowSet nearSet[2];
    std::vector<WindowRef> near[2];  // frontal, turned
    if (wants("frontal") || lutFrontal) {
        AddUprightPositives(positives, o, o.quick, o.seed * 1000 + 111, &uprightSet);
        upright = uprightSet.Refs();
        if (o.nearMisses)
            for (const Grey& w : NearMissWindows(positives, 0, o.seed * 1000 + 112)) nearSet[0].Add(w);
        near[0] = nearSet[0].Refs();
        std::fprintf(stderr, "frontal positives: %zu, near misses %zu\n", upright.size(), near[0].size());
    }
    if (wants("frontal") && !o.from.empty()) {
        from(ReadSparseCascade, "sparse_frontal.cc", &sf);
    } else if (wants("frontal")) {
        NegativeSource::State st(o.seed * 1000 + 101);
        // Near misses in the last four stages that the engine runs (and the two after them).
        sf = TrainCascade<PointFeature>("sparse frontal", upright, WithNearMisses(miner(&st), &near[0], sparsePlan.stages - 6), seedsWith(family[0]), sparsePlan, randomPoint,
                                        pointValue, sparseNorm, false, &flat, o.seed * 1000 + 1, o.threads, searchPoint);
        writeFrontal();
    }
    if ((wants("rolled") || wants("lutrolled")) && o.rolledAugment)
        AugmentedFacePositives(positives, 30, o.seed * 1000 + 105, &rolledSet);
    else if (wants("rolled") || wants("lutrolled"))
        FacePositives(positives, 30, o.quick, &rolledSet, {0.88, 1.0, 1.12},
                      o.rolledBackdrop ? &d.negativePictures : nullptr);
    rolled = rolledSet.Refs();
    if (wants("rolled") && !o.from.empty()) {
        from(ReadSparseCascade, "sparse_rolled.cc", &sr);
    } else if (wants("rolled")) {
        NegativeSource::State st(o.seed * 1000 + 102);
        sr = staged(rolledPlan, [&](const CascadePlan& plan, const Cascade<PointFeature>* head) {
            return TrainCascade<PointFeature>("sparse rolled", rolled, miner(&st), seedsWith(family[1]), plan, randomPoint, pointValue,
                                              sparseNorm, false, &flat, o.seed * 1000 + 2 + (head ? 500 : 0), o.threads,
                                              searchPoint, head);
        });
        writeRolled();
    }
    if (wants("lutrolled") && !o.from.empty()) {
        from(ReadHaarCascade, "lut_rolled.cc", &hr);
    } else if (wants("lutrolled")) {
        // LUT Haar rolled on the same turned windows.
        NegativeSource::State st(o.seed * 1000 + 103);
        WindowSet nearRolledSet;
        if (o.rolledNearMisses)
            for (const Grey& w : RolledNearMisses(positives, 30, o.rolledBackdrop ? &d.negativePictures : nullptr,
                                                  o.seed * 1000 + 115))
                nearRolledSet.Add(w);
        const std::vector<WindowRef> nearRolled = nearRolledSet.Refs();
        if (o.rolledNearMisses) std::fprintf(stderr, "lut haar rolled: %zu near misses\n", nearRolled.size());
        // Near misses in its last six stages.
        auto rolledMiner = WithNearMisses(miner(&st), &nearRolled, haarPlan.stages - 6);
        hr = staged(haarPlan, [&](const CascadePlan& plan, const Cascade<RectFeature>* head) {
            return TrainCascade<RectFeature>("lut haar rolled", rolled, rolledMiner, seedsWith(family[1]), plan, randomRect, rectValue,
                                             haarNorm, true, static_cast<const WindowRef*>(nullptr),
                                             o.seed * 1000 + 3 + (head ? 500 : 0), o.threads, searchRect, head);
        });
        writeLutRolled();
    }
    if (lutFrontal && !o.from.empty()) {
        from(ReadHaarCascade, "lut_frontal.cc", &hf);
    } else if (lutFrontal) {
        hf = HaarCascadeOf(frontal);
        if (!hf) {
            std::fprintf(stderr, "the converted frontal cascade does not read back as a cascade\n");
            return 1;
        }
    }
    if (hf) {
        // Its converted stages hold kinds that no trained table has: the stages trained on
        // top of them stand on the evaluator running them as the library does.
        std::vector<WindowRef> both = upright;
        both.insert(both.end(), seeds.begin(), seeds.end());
        const int apart = HaarDisagreements(*hf, both);
        std::fprintf(stderr, "lut haar frontal: runtime and evaluator differ on %d of %zu windows\n", apart, both.size());
        if (apart) return 1;
    }
    if (wants("turned")) {
        const std::vector<FaceSample> turnedFaces = TurnedFaces(d.trainFaces, profile);
        std::fprintf(stderr, "turned positives (profile teacher): %zu face pictures\n", turnedFaces.size());
        const std::vector<FaceSample>& tf = turnedFaces.empty() ? d.trainFaces : turnedFaces;
        AddUprightPositives(tf, o, o.quick, o.seed * 1000 + 113, &turnedSet);
        turned = turnedSet.Refs();
        if (o.nearMisses)
            for (const Grey& w : NearMissWindows(tf, 0, o.seed * 1000 + 114)) nearSet[1].Add(w);
        near[1] = nearSet[1].Refs();
    }
    if (wants("turned") && !o.from.empty()) {
        from(ReadSparseCascade, "sparse_turned.cc", &stc);
    } else if (wants("turned")) {
        NegativeSource::State st(o.seed * 1000 + 104);
        stc = TrainCascade<PointFeature>("sparse turned", turned, WithNearMisses(miner(&st), &near[1], turnedPlan.stages - 4), seeds, turnedPlan, randomPoint,
                                         pointValue, sparseNorm, false, &flat, o.seed * 1000 + 4, o.threads, searchPoint);
        writeTurned();
    }
    if (!fromOk) return 1;
    // Stages trained again must leave the first stage in place and fall among the stages the
    // engine runs: a count out of range would otherwise be clamped, or add stages.
    if ((o.familyNegatives && !o.from.empty()) || o.mineRounds > 0) {
        const std::pair<bool, int> runs[] = {{bool(sf), sparsePlan.stages - 2}, {bool(sr), rolledPlan.stages},
                                             {bool(hr), haarPlan.stages}, {bool(stc), turnedPlan.stages},
                                             {bool(hf), hf ? int(hf->stages.size()) : 0}};
        for (const auto& r : runs)
            if (r.first && (o.mineStages < 1 || o.mineStages >= r.second)) {
                std::fprintf(stderr, "--mine-stages %d: a table named runs %d stages; give 1 to %d\n", o.mineStages,
                             r.second, r.second - 1);
                return 2;
            }
    }

    // The last stages that the engine runs of each table (o.mineStages of them) trained again
    // on top of the stages before, with extra negatives by kind (frontal, rolled, turned; the
    // LUT Haar frontal table's own in lutExtra); a table whose kind has none stays as it is.
    auto retrainLast = [&](const std::vector<WindowRef>* extra, const std::vector<WindowRef>* lutExtra, uint64_t rs,
                           const std::string& why) {
        auto withExtra = [&](int kind) {
            std::vector<WindowRef> v = seeds;
            v.insert(v.end(), extra[kind].begin(), extra[kind].end());
            return v;
        };
        // The stages from 'from' on are trained again, on top of the ones before.
        auto prefix = [](auto c, int from) {
            from = std::max(1, std::min(from, int(c.stages.size())));
            c.stages.resize(size_t(from));
            c.thresholds.resize(size_t(from));
            return c;
        };
        if (sf && !extra[kMinedFrontal].empty()) {
            // The engine leaves out the frontal table's last two stages: the last ones it
            // runs are trained again, and the two it leaves out stay as they were.
            const Cascade<PointFeature> before = *sf;
            CascadePlan runPlan = sparsePlan;
            runPlan.stages = sparsePlan.stages - 2;
            const auto p = prefix(before, runPlan.stages - o.mineStages);
            for (size_t k = p.stages.size(); k < runPlan.maxFeatures.size(); ++k) runPlan.maxFeatures[k] += o.frontalLateFeatures;
            NegativeSource::State st(rs + 1);
            sf = TrainCascade<PointFeature>(("sparse frontal (" + why + ")").c_str(), upright, miner(&st),
                                            withExtra(kMinedFrontal), runPlan, randomPoint, pointValue, sparseNorm, false,
                                            &flat, rs + 5, o.threads, searchPoint, &p);
            for (size_t i = size_t(runPlan.stages); i < before.stages.size(); ++i) {
                sf->stages.push_back(before.stages[i]);
                sf->thresholds.push_back(before.thresholds[i]);
            }
        }
        if (sr && !extra[kMinedRolled].empty()) {
            const auto p = prefix(*sr, rolledPlan.stages - o.mineStages);
            NegativeSource::State st(rs + 2);
            sr = TrainCascade<PointFeature>(("sparse rolled (" + why + ")").c_str(), rolled, miner(&st),
                                            withExtra(kMinedRolled), rolledPlan, randomPoint, pointValue, sparseNorm, false,
                                            &flat, rs + 6, o.threads, searchPoint, &p);
        }
        if (hr && !extra[kMinedRolled].empty()) {
            const auto p = prefix(*hr, haarPlan.stages - o.mineStages);
            NegativeSource::State st(rs + 3);
            hr = TrainCascade<RectFeature>(("lut haar rolled (" + why + ")").c_str(), rolled, miner(&st),
                                           withExtra(kMinedRolled), haarPlan, randomRect, rectValue, haarNorm, true,
                                           static_cast<const WindowRef*>(nullptr), rs + 7, o.threads, searchRect, &p);
        }
        if (stc && !extra[kMinedTurned].empty()) {
            const auto p = prefix(*stc, turnedPlan.stages - o.mineStages);
            NegativeSource::State st(rs + 4);
            stc = TrainCascade<PointFeature>(("sparse turned (" + why + ")").c_str(), turned, miner(&st),
                                             withExtra(kMinedTurned), turnedPlan, randomPoint, pointValue, sparseNorm,
                                             false, &flat, rs + 8, o.threads, searchPoint, &p);
        }
        if (hf && lutExtra && !lutExtra->empty()) {
            // The converted stages before stay; the ones trained again keep each stage's
            // feature count (and so the verification's cost), with the rolled LUT Haar goals.
            CascadePlan plan{int(hf->stages.size()), {}, haarPlan.recall, haarPlan.falsePositive, negs, cands};
            for (const auto& stage : hf->stages) plan.maxFeatures.push_back(int(stage.size()));
            const auto p = prefix(*hf, plan.stages - o.mineStages);
            std::vector<WindowRef> v = seeds;
            v.insert(v.end(), lutExtra->begin(), lutExtra->end());
            NegativeSource::State st(rs + 9);
            hf = TrainCascade<RectFeature>(("lut haar frontal (" + why + ")").c_str(), upright, miner(&st), v, plan,
                                           randomRect, rectValue, haarNorm, true, static_cast<const WindowRef*>(nullptr),
                                           rs + 10, o.threads, searchRect, &p);
        }
    };

    if (o.familyNegatives && !o.from.empty() && o.mineRounds <= 0) {
        // How far the turned faces get through the frontal stages, before and after: what the
        // stages trained again learned of them (the held-out faces' windows, drawn alike, too).
        WindowSet heldFamilySet;
        std::vector<WindowRef> heldFamily;
        if (sf) {
            for (const Grey& w : FamilyWindows(d.heldFaces, o.familyAngles, o.familyCopies, o.seed * 1000 + 162))
                heldFamilySet.Add(w);
            heldFamily = heldFamilySet.Refs();
        }
        auto reached = [&](const char* when) {
            if (!sf) return;
            for (const auto* set : {&family[kMinedFrontal], &heldFamily}) {
                std::vector<int> n(15, 0);
                for (const WindowRef& s : *set) {
                    Cascade<PointFeature> c = *sf;
                    c.stages.clear();
                    c.thresholds.clear();
                    n[0]++;
                    for (size_t k = 0; k < 14 && k < sf->stages.size(); ++k) {
                        c.stages.push_back(sf->stages[k]);
                        c.thresholds.push_back(sf->thresholds[k]);
                        if (!Passes(c, s, sparseNorm(s), false, pointValue)) break;
                        n[k + 1]++;
                    }
                }
                std::fprintf(stderr, "turned faces (%s, %s) passing stages 1..14 of %d:", set == &heldFamily ? "held out" : "trained",
                             when, n[0]);
                for (int k = 1; k < 15; ++k) std::fprintf(stderr, " %d", n[size_t(k)]);
                std::fprintf(stderr, "\n");
            }
        };
        reached("before");
        retrainLast(family, nullptr, o.seed * 1000 + 170, "family negatives");
        reached("after");
        if (sf) writeFrontal();
        if (sr) writeRolled();
        if (hr) writeLutRolled();
        return 0;
    }
    if (o.mineRounds <= 0 || !(sf || sr || hr || stc || hf)) return 0;

    // Rounds of mining what the driver itself reports: the tables of this run (the others
    // compiled in) run over the training pictures in four turns and mirrored; every false
    // face and its near windows join the negatives of the tables that found and verified
    // it, and the last stages of those tables are trained again, until the false faces stop
    // falling. The round with the fewest false faces is kept.
    std::vector<MinePicture> pics = LoadMinePictures(DriverPictureSets(o.scratch)[0].second, o.threads, o.mineWidths);
    // With mineValidate every Nth picture (at every width) is held back: never mined, its
    // false faces decide which round is kept.
    std::vector<MinePicture> check;
    if (o.mineValidate > 0) {
        std::vector<MinePicture> mined;
        const size_t n = size_t(o.mineValidate), widths = o.mineWidths.size();
        for (size_t i = 0; i < pics.size(); ++i) {
            const bool heldBack = (i / widths) % n == n - 1;
            (heldBack ? check : mined).push_back(std::move(pics[i]));
        }
        pics = std::move(mined);
    }
    if (o.stamps)
        for (MinePicture& p : StampCollages(o.scratch, o.seed, o.threads)) pics.push_back(std::move(p));
    Colour photo;
    std::vector<Box> groupFaces;
    const bool group = LoadGroupPhoto(o.scratch, &photo, &groupFaces);
    std::fprintf(stderr, "driver mining: %zu pictures, %zu held back\n", pics.size(), check.size());
    auto tablesNow = [&] {
        DriverTables t = others;
        if (sf) t[5] = EncodeSparseBase(ToSparse(*sf));
        if (sr) {
            const SparseModel m = ToSparse(*sr);
            t[8] = EncodeSparseBase(m);
            t[9] = EncodeSparseMirror(m);
        }
        if (hr) {
            const HaarModel m = ToHaar(*hr);
            t[3] = EncodeHaarBase(m);
            t[4] = EncodeHaarMirror(m);
        }
        if (stc) {
            const SparseModel m = ToSparse(*stc);
            t[6] = EncodeSparseBase(m);
            t[7] = EncodeSparseMirror(m);
        }
        if (hf) t[0] = EncodeHaarBase(ToHaar(*hf));
        return t;
    };
    // The hard negatives of every round so far, by the kind of table they teach (the last: the
    // LUT Haar frontal table's); each round adds an even, seeded draw of at most perRound of
    // its windows.
    const size_t perRound = size_t(o.minePerRound);
    WindowSet hardSet[4];
    std::vector<WindowRef> hard[4];
    std::mt19937_64 drawRng(o.seed * 1000 + 150);
    auto best = std::make_tuple(sf, sr, hr, stc, hf);
    int bestFalse = -1;
    for (int round = 0;; ++round) {
        MiningResult r = MineDriver(tablesNow(), pics, true, o.threads, o.mineHits, bool(hf));
        // The verifier's negatives: the windows of the fine grid about each false frontal face
        // that it passes itself.
        std::vector<Grey> lutWindows;
        if (hf) {
            for (const Grey& w : r.verifier) {
                const Planes p = MakePlanes(w);
                const WindowRef ref = MakeWindow(p, 0, 0);
                if (Passes(*hf, ref, haarNorm(ref), true, rectValue)) lutWindows.push_back(w);
            }
            std::fprintf(stderr, "driver round %d: %zu of %zu verifier windows pass the lut haar frontal table\n", round,
                         lutWindows.size(), r.verifier.size());
        }
        if (o.mineHits && sf) {
            // Only the grid's windows that the stages the engine runs pass are hits.
            Cascade<PointFeature> run = *sf;
            run.stages.resize(size_t(sparsePlan.stages - 2));
            run.thresholds.resize(size_t(sparsePlan.stages - 2));
            std::vector<Grey> hits;
            for (Grey& w : r.windows[kMinedFrontal]) {
                const Planes p = MakePlanes(w);
                const WindowRef ref = MakeWindow(p, 0, 0);
                if (Passes(run, ref, sparseNorm(ref), false, pointValue)) hits.push_back(std::move(w));
            }
            std::fprintf(stderr, "driver round %d: %zu of %zu frontal grid windows are hits\n", round, hits.size(),
                         r.windows[kMinedFrontal].size());
            r.windows[kMinedFrontal] = std::move(hits);
        }
        std::printf("%s\n", FormatMining("driver round " + std::to_string(round), r).c_str());
        if (group) std::printf("driver round %d %s\n", round, FormatGroupCheck(CheckGroupPhoto(tablesNow(), photo, groupFaces)).c_str());
        std::fflush(stdout);
        int falseNow = r.Total();
        if (!check.empty()) {
            const MiningResult v = MineDriver(tablesNow(), check, true, o.threads);
            std::printf("%s\n", FormatMining("held back, round " + std::to_string(round), v).c_str());
            std::fflush(stdout);
            falseNow = v.Total();
        }
        if (bestFalse >= 0 && falseNow >= bestFalse) break;
        bestFalse = falseNow;
        best = std::make_tuple(sf, sr, hr, stc, hf);
        // Written at once: a run stopped in a later round leaves what a run of this many
        // rounds writes.
        if (round > 0) {
            if (sf) writeFrontal();
            if (sr) writeRolled();
            if (hr) writeLutRolled();
            if (stc) writeTurned();
            if (hf) writeLutFrontal();
        }
        if (round == o.mineRounds) break;
        for (int k = 0; k < 4; ++k) {
            const std::vector<Grey>& found = k < 3 ? r.windows[k] : lutWindows;
            std::vector<size_t> idx(found.size());
            for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
            for (size_t i = idx.size(); i > 1; --i) std::swap(idx[i - 1], idx[drawRng() % i]);
            if (idx.size() > perRound) idx.resize(perRound);
            std::sort(idx.begin(), idx.end());
            for (size_t i : idx) hardSet[k].Add(found[i]);
            // With family negatives the other families' faces stay among them in every round:
            // the stages trained again would otherwise forget what the ones they replace learned.
            hard[k] = k < 3 ? family[k] : std::vector<WindowRef>{};
            const std::vector<WindowRef> mined = hardSet[k].Refs();
            hard[k].insert(hard[k].end(), mined.begin(), mined.end());
        }
        retrainLast(hard, &hard[3], o.seed * 1000 + 200 + 10 * uint64_t(round), "mined");
        // The rolled tables' stages trained again pass far more than the calibrated ones they
        // replace: their last stage is set to the driver's rules again before the next check.
        if (!hard[kMinedRolled].empty()) {
            if (sr && o.mineKeepRolled > 0) {
                const size_t at = sr->stages.size() - 1;
                const int32_t raise = RaiseStage(&*sr, at, Passing(StageMargins(*sr, at, rolled, false, pointValue, sparseNorm)),
                                                 o.mineKeepRolled);
                std::fprintf(stderr, "driver round %d: sparse rolled last stage raised by %d\n", round, raise);
            }
            if (hr && o.mineKeepLutRolled > 0) {
                const size_t at = hr->stages.size() - 1;
                const int32_t raise = RaiseStage(&*hr, at, Passing(StageMargins(*hr, at, rolled, true, rectValue, haarNorm)),
                                                 o.mineKeepLutRolled);
                std::fprintf(stderr, "driver round %d: lut haar rolled last stage raised by %d\n", round, raise);
            }
        }
    }
    std::tie(sf, sr, hr, stc, hf) = best;
    if (sf) writeFrontal();
    if (sr) writeRolled();
    if (hr) writeLutRolled();
    if (hf) writeLutFrontal();
    if (stc) writeTurned();
    return 0;
}

// The last stage the engine runs of a trained table set to the driver's rules (three hits
// pass unverified, so the sparse tables alone decide many faces): its threshold is raised so
// that the stage keeps the given share of the training windows that reach it. Each share of a
// fixed list (and the chosen one) is tried in the driver over the training pictures and
// printed; the chosen one is returned, base and mirror (empty for a table without one).
template <class F, class ValueFn, class NormFn>
std::array<std::vector<uint32_t>, 2> CalibrateLast(const Cascade<F>& c, size_t runStages, const std::vector<WindowRef>& train,
                                                   const std::vector<WindowRef>& held, bool rejectFlat, ValueFn value,
                                                   NormFn norm, int baseSlot, int mirrorSlot, double keep,
                                                   const std::vector<MinePicture>& pics, int threads, bool sweep,
                                                   std::function<std::array<std::vector<uint32_t>, 2>(const Cascade<F>&)> encode) {
    const size_t at = runStages - 1;
    const std::vector<int32_t> trainM = StageMargins(c, at, train, rejectFlat, value, norm),
                               heldM = StageMargins(c, at, held, rejectFlat, value, norm);
    const std::vector<int32_t> passing = Passing(trainM);
    std::array<std::vector<uint32_t>, 2> chosen;
    if (passing.empty()) return chosen;
    auto share = [](const std::vector<int32_t>& m, int32_t shift, size_t all) {
        return double(std::count_if(m.begin(), m.end(), [&](int32_t v) { return v > shift; })) / double(std::max<size_t>(1, all));
    };
    std::vector<double> keeps = {1.0, 0.98, 0.96, 0.94, 0.92, 0.90};
    if (!sweep) keeps.clear();
    if (std::find(keeps.begin(), keeps.end(), keep) == keeps.end()) keeps.push_back(keep);
    for (double k : keeps) {
        Cascade<F> t = c;
        const int32_t shift = RaiseStage(&t, at, passing, k);
        const std::array<std::vector<uint32_t>, 2> w = encode(t);
        DriverTables tables{};
        tables[size_t(baseSlot)] = w[0];
        if (mirrorSlot >= 0) tables[size_t(mirrorSlot)] = w[1];
        const MiningResult r = MineDriver(tables, pics, false, threads);
        char name[96];
        std::snprintf(name, sizeof name, "keep %.2f (+%d): windows %.3f, held %.3f", k, shift,
                      share(trainM, shift, train.size()), share(heldM, shift, held.size()));
        std::printf("%s\n", FormatMining(name, r).c_str());
        std::fflush(stdout);
        if (k == keep) chosen = w;
    }
    return chosen;
}

int RunCheckHaarEvaluator(const std::string& dir, const std::vector<std::string>& pictures) {
    std::vector<Planes> planes;
    std::vector<WindowRef> windows;
    planes.reserve(pictures.size());
    for (const std::string& path : pictures) {
        Colour c;
        if (!LoadColour(path, &c)) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        planes.push_back(MakePlanes(ToGrey(ToWidth(c, 320))));
        const Planes& p = planes.back();
        for (int y = 0; y + 20 <= p.height; y += 3)
            for (int x = 0; x + 20 <= p.width; x += 3) windows.push_back(MakeWindow(p, x, y));
    }
    int apart = 0;
    for (const char* file : {"lut_frontal.cc", "lut_turned.cc", "lut_rolled.cc"}) {
        const std::optional<Cascade<RectFeature>> c = ReadHaarCascade(dir + "/" + file);
        if (!c) {
            std::fprintf(stderr, "%s/%s: not a LUT Haar table\n", dir.c_str(), file);
            return 1;
        }
        apart += HaarDisagreements(*c, windows);
    }
    std::printf("lut haar tables: the evaluator and the runtime differ on %d of %zu windows\n", apart, 3 * windows.size());
    return apart == 0 && !windows.empty() ? 0 : 1;
}

int RunRaisedStage(const std::string& from, const std::string& to) {
    const std::optional<Cascade<RectFeature>> a = ReadHaarCascade(from), b = ReadHaarCascade(to);
    if (!a || !b) {
        std::fprintf(stderr, "%s: not a LUT Haar table\n", (!a ? from : to).c_str());
        return 1;
    }
    const size_t n = a->stages.size();
    if (n == 0 || b->stages.size() != n) {
        std::printf("the tables have %zu and %zu stages\n", n, b->stages.size());
        return 1;
    }
    auto sameRect = [](const HaarRect& x, const HaarRect& y) { return x.x == y.x && x.y == y.y && x.w == y.w && x.h == y.h; };
    auto sameFeatures = [&](const std::vector<Weak<RectFeature>>& x, const std::vector<Weak<RectFeature>>& y) {
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i) {
            const RectFeature &f = x[i].feature, &g = y[i].feature;
            if (f.kind != g.kind || !sameRect(f.a, g.a) || !sameRect(f.b, g.b) || !sameRect(f.d, g.d) ||
                x[i].bin.offset != y[i].bin.offset || x[i].bin.gain != y[i].bin.gain)
                return false;
        }
        return true;
    };
    for (size_t i = 0; i + 1 < n; ++i) {
        bool same = sameFeatures(a->stages[i], b->stages[i]) && a->thresholds[i] == b->thresholds[i];
        for (size_t k = 0; same && k < a->stages[i].size(); ++k) same = a->stages[i][k].lut == b->stages[i][k].lut;
        if (!same) {
            std::printf("stage %zu differs\n", i + 1);
            return 1;
        }
    }
    const auto &x = a->stages[n - 1], &y = b->stages[n - 1];
    if (!sameFeatures(x, y)) {
        std::printf("stage %zu: other features\n", n);
        return 1;
    }
    // Each window's margin there is the sum of its lookup values less the threshold.
    int64_t moved = 0;
    for (size_t k = 0; k < x.size(); ++k) {
        const int64_t d = int64_t(x[k].lut[0]) - int64_t(y[k].lut[0]);
        for (size_t v = 0; v < x[k].lut.size(); ++v)
            if (int64_t(x[k].lut[v]) - int64_t(y[k].lut[v]) != d) {
                std::printf("stage %zu: feature %zu's lookup table is not moved by a constant\n", n, k + 1);
                return 1;
            }
        moved += d;
    }
    const int64_t lowered = moved + int64_t(b->thresholds[n - 1]) - int64_t(a->thresholds[n - 1]);
    std::printf("stages 1-%zu the same; stage %zu: the same features, every window's margin lowered by %lld\n", n - 1, n,
                (long long)lowered);
    return lowered >= 0 ? 0 : 1;
}

int RunCalibrate(const TrainOptions& o, double keep) {
    std::string frontalLicence;
    const std::vector<uint32_t> frontal = ConvertXml(o.frontalXml, &frontalLicence);
    const std::vector<uint32_t> profile = ConvertXml(o.profileXml, nullptr);
    DataSet d;
    std::string err;
    if (frontal.empty() || profile.empty() || !LoadDataSet(o, frontal, &d, &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    const std::string& which = o.only;
    if (which != "frontal" && which != "rolled" && which != "lutrolled" && which != "turned" && which != "lutfrontal")
        return 2;
    WindowSet trainSet, heldSet;
    if (which == "turned") {
        AddUprightPositives(TurnedFaces(d.trainFaces, profile), o, false, o.seed * 1000 + 113, &trainSet);
        AddUprightPositives(TurnedFaces(d.heldFaces, profile), o, false, o.seed * 1000 + 115, &heldSet);
    } else if (which == "frontal" || which == "lutfrontal") {
        AddUprightPositives(PositiveFaces(d), o, false, o.seed * 1000 + 111, &trainSet);
        AddUprightPositives(d.heldFaces, o, false, o.seed * 1000 + 115, &heldSet);
    } else {
        FacePositives(PositiveFaces(d), 30, false, &trainSet);
        FacePositives(d.heldFaces, 30, false, &heldSet);
    }
    const std::vector<WindowRef> train = trainSet.Refs(), held = heldSet.Refs();
    std::fprintf(stderr, "%s: %zu training windows, %zu held-out\n", which.c_str(), train.size(), held.size());
    const std::vector<MinePicture> pics = LoadMinePictures(DriverPictureSets(o.scratch)[0].second, o.threads);
    std::string prov =
        which == "turned"
            ? "Trained by `modelgen train` (seeded, see tools/README.md) on windows that the converted "
              "haarcascade_profileface.xml teacher accepts; last stage run set by `modelgen calibrate`."
            : "Trained by `modelgen train` (seeded, see tools/README.md) on faces labelled by the "
              "converted haarcascade_frontalface_alt.xml teacher; " +
                  std::string(which == "frontal" ? "last stage run set by `modelgen calibrate`."
                                                 : "last stage set by `modelgen calibrate-rolled`.");
    // Where each table sits among the driver's tables, and its file and symbol names.
    struct Slot {
        int base, mirror;
        const char *file, *symbol, *mirrorFile, *mirrorSymbol;
    };
    const Slot slot = which == "frontal" ? Slot{5, -1, "sparse_frontal.cc", "zqSmallFaceSparseModelTable", nullptr, nullptr}
                      : which == "lutfrontal" ? Slot{0, -1, "lut_frontal.cc", "zqFaceModelTable_smallface", nullptr, nullptr}
                      : which == "turned"
                          ? Slot{6, 7, "sparse_turned.cc", "zqSmallFaceSparseModelTableyaw60",
                                 "sparse_turned_mirror.cc", "zqSmallFaceSparseModelTableyawn60"}
                      : which == "rolled"
                          ? Slot{8, 9, "sparse_rolled.cc", "zqSmallFaceSparseModelTableRoll30",
                                 "sparse_rolled_mirror.cc", "zqSmallFaceSparseModelTableRolln30"}
                          : Slot{3, 4, "lut_rolled.cc", "zqFaceModelTableRoll30_smallface",
                                 "lut_rolled_mirror.cc", "zqFaceModelTableRolln30_smallface"};
    std::array<std::vector<uint32_t>, 2> w;
    if (which != "lutrolled" && which != "lutfrontal") {
        const std::optional<Cascade<PointFeature>> c = ReadSparseCascade(o.from + "/" + slot.file);
        // The engine leaves out the sparse frontal table's last two stages.
        const size_t skipped = which == "frontal" ? 2 : 0;
        if (!c || c->stages.size() < skipped + 2) return 1;
        auto value = [](const PointFeature& f, const WindowRef& s) { return PointValue(f, s); };
        auto norm = [](const WindowRef& s) { return uint32_t(s.invDev); };
        w = CalibrateLast<PointFeature>(*c, c->stages.size() - skipped, train, held, false, value, norm, slot.base,
                                        slot.mirror, keep, pics, o.threads, o.sweep, [](const Cascade<PointFeature>& t) {
                                            const SparseModel m = ToSparse(t);
                                            return std::array<std::vector<uint32_t>, 2>{EncodeSparseBase(m), EncodeSparseMirror(m)};
                                        });
    } else {
        // The LUT Haar tables: the rolled one with its mirror, the converted frontal one without.
        const std::optional<Cascade<RectFeature>> c = ReadHaarCascade(o.from + "/" + slot.file);
        if (!c || c->stages.size() < 2) return 1;
        auto value = [](const RectFeature& f, const WindowRef& s) { return RectValue(f, s); };
        auto norm = [](const WindowRef& s) { return s.invStd; };
        const bool mirrored = slot.mirror >= 0;
        w = CalibrateLast<RectFeature>(*c, c->stages.size(), train, held, true, value, norm, slot.base, slot.mirror, keep,
                                       pics, o.threads, o.sweep, [mirrored](const Cascade<RectFeature>& t) {
                                           const HaarModel m = ToHaar(t);
                                           return std::array<std::vector<uint32_t>, 2>{
                                               EncodeHaarBase(m), mirrored ? EncodeHaarMirror(m) : std::vector<uint32_t>{}};
                                       });
    }
    // The converted frontal table keeps its source's licence.
    std::string licence;
    if (which == "lutfrontal") {
        prov = "Converted by `modelgen convert` from haarcascade_frontalface_alt.xml (opencv-data); last stage set by "
               "`modelgen calibrate`.";
        licence = frontalLicence;
    }
    if (w[0].empty()) return 1;
    bool ok = WriteTableSource(o.outDir + "/" + slot.file, slot.symbol, w[0], prov, licence);
    if (ok && slot.mirror >= 0)
        ok = WriteTableSource(o.outDir + "/" + slot.mirrorFile, slot.mirrorSymbol, w[1],
                              prov + " Left-right mirror of " + slot.symbol + ".", "");
    return ok ? 0 : 1;
}

}  // namespace modelgen
