#include "train.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <atomic>
#include <cstring>
#include <sstream>
#include <thread>

#include "boost.h"
#include "cascade_train.h"
#include "cascade_xml.h"
#include "convert.h"
#include "feature_kinds.h"
#include "facedetect/integral.h"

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

// The 20 x 20 window of a face: shifted by (dx, dy) box sides, scaled, turned by 'roll'
// degrees about the box centre (counter-clockwise as seen), mirrored first when asked.
Grey FaceWindow(const FaceSample& f, double dx, double dy, double scale, double roll, bool mirror) {
    Grey pic = mirror ? Mirror(f.picture) : f.picture;
    const Box b = mirror ? MirrorBox(f.box, f.picture.width) : f.box;
    const double cx = b.x + b.side / 2, cy = b.y + b.side / 2;
    if (roll != 0) pic = Rotate(pic, roll, cx, cy);
    const double side = b.side * scale;
    return Crop(pic, cx - side / 2 + dx * b.side, cy - side / 2 + dy * b.side, side, 20);
}

// The 20 x 20 windows of pictures without faces (through a pyramid of each, and of its
// turned and mirrored copies) and of face pictures away from their faces, with the small
// bordered levels the detector makes of every picture. A window that the teacher accepts
// is never taken as a negative.
class NegativeSource {
public:
    NegativeSource(const std::vector<Grey>& pictures, const std::vector<FaceSample>& faces,
                   const std::vector<uint32_t>& teacher)
        : teacher_(teacher) {
        for (const Grey& p0 : pictures)
            for (int t = 0; t < 4; ++t) {
                Grey p = p0;
                if (t == 1) p = Mirror(p0);
                if (t >= 2) p = Rotate90(t == 2 ? p0 : Mirror(p0));
                AddPyramid(p, {});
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
    }
    static Grey Rotate90(const Grey& g) {
        Grey o;
        o.width = g.height;
        o.height = g.width;
        o.pixels.resize(g.pixels.size());
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) o.pixels[size_t(g.width - 1 - x) * o.width + y] = g.at(x, y);
        return o;
    }
    static void Window(const Grey& g, int x, int y, WindowSample* s) {
        Grey w;
        w.width = w.height = 20;
        w.pixels.resize(400);
        for (int j = 0; j < 20; ++j)
            std::memcpy(&w.pixels[size_t(j * 20)], &g.pixels[size_t(y + j) * g.width + x], 20);
        MakeSample(w, s);
    }
    // Every window at a 2-pixel step (offset by 'phase') that passes 'keep', in picture
    // order, split over threads; at most 'limit' of them, spread over all pictures.
    template <class Keep>
    std::vector<WindowSample> Mine(Keep keep, int phase, size_t limit, int threads) const {
        std::vector<std::vector<WindowSample>> found(levels_.size());
        std::atomic<size_t> next{0};
        const size_t perLevel = limit / std::max<size_t>(1, levels_.size() / 4) + 8;
        auto work = [&]() {
            WindowSample s;
            HaarRunner teacher(teacher_);
            Grey win;
            win.width = win.height = 20;
            win.pixels.resize(400);
            for (size_t k; (k = next++) < levels_.size();) {
                const Level& l = levels_[k];
                const Grey& g = l.g;
                for (int y = phase & 1; y + 20 <= g.height && found[k].size() < perLevel; y += 2)
                    for (int x = (phase >> 1) & 1; x + 20 <= g.width && found[k].size() < perLevel; x += 2) {
                        if (NearFace(l, x, y)) continue;
                        Window(g, x, y, &s);
                        if (!keep(s)) continue;
                        for (int j = 0; j < 20; ++j)
                            std::memcpy(&win.pixels[size_t(j * 20)], &g.pixels[size_t(y + j) * g.width + x], 20);
                        teacher.SetPicture(win);
                        int32_t c;
                        if (teacher.Run(0, 0, 1, 4, &c) > 0) continue;
                        found[k].push_back(s);
                    }
            }
        };
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) pool.emplace_back(work);
        for (auto& t : pool) t.join();
        std::vector<WindowSample> out;
        // Round-robin over the pictures so that no one picture fills the set.
        for (size_t i = 0; out.size() < limit; ++i) {
            bool any = false;
            for (const auto& f : found)
                if (i < f.size() && out.size() < limit) {
                    out.push_back(f[i]);
                    any = true;
                }
            if (!any) break;
        }
        return out;
    }

private:
    struct Level {
        Grey g;
        std::vector<Box> faces;  // in this level's pixels
    };
    void AddPyramid(const Grey& p, const std::vector<Box>& faces) {
        for (double s = 1.0;; s *= 1.25) {
            const int w = int(p.width / s), h = int(p.height / s);
            if (w < 20 || h < 20) break;
            Level l{s == 1.0 ? p : Resize(p, w, h), {}};
            for (const Box& b : faces) l.faces.push_back({b.x / s, b.y / s, b.side / s});
            levels_.push_back(l);
        }
        // The coarsest levels of a detection are small pictures with a 6-pixel border.
        for (int side : {8, 12, 16, 20, 24}) {
            const double s = double(std::min(p.width, p.height)) / side;
            const int w = std::min(int(p.width / s), 7 * side), h = std::min(int(p.height / s), 7 * side);
            if (s <= 1.0 || w < 2 || h < 2) continue;
            const Grey small = Resize(p, w, h);
            Level l;
            l.g.width = w + 12;
            l.g.height = h + 12;
            l.g.pixels.assign(size_t(l.g.width) * l.g.height, 0);
            for (int y = 0; y < h; ++y) std::memcpy(&l.g.pixels[size_t(y) * l.g.width], &small.pixels[size_t(y) * w], size_t(w));
            tzfd::BorderSmallImage(l.g.pixels.data(), l.g.width, w, h);
            for (const Box& b : faces) l.faces.push_back({b.x / s + 6, b.y / s + 6, b.side / s});
            if (l.g.width >= 20 && l.g.height >= 20) levels_.push_back(l);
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

// Faces mirrored, shifted, scaled and turned a few degrees; every other copy gets a little
// seeded noise, standing in for the texture that sampling a larger face brings into a
// window (the lfw faces are small and smooth).
std::vector<WindowSample> FacePositives(const std::vector<FaceSample>& faces, double roll, bool quick) {
    std::vector<WindowSample> out;
    const double shifts[3] = {-0.08, 0.0, 0.08};
    const double scales[3] = {0.88, 1.0, 1.12};
    std::mt19937_64 rng(12345);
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
                            Grey w = FaceWindow(f, dx, dy, sc, roll + r, m == 1);
                            if (k++ % 2) {
                                for (auto& p : w.pixels) {
                                    const double v = p + noise(rng);
                                    p = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v + 0.5));
                                }
                            }
                            WindowSample s;
                            if (MakeSample(w, &s)) out.push_back(s);
                        }
                    }
    return out;
}

std::vector<WindowSample> SeedNegatives(const std::vector<Grey>& nonFaces) {
    std::vector<WindowSample> out;
    for (const Grey& g : nonFaces)
        for (int m = 0; m < 2; ++m) {
            const Grey p = m ? Mirror(g) : g;
            WindowSample s;
            if (MakeSample(Resize(p, 20, 20), &s)) out.push_back(s);
        }
    return out;
}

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

template <class Run>
Quality Measure(const DataSet& d, double roll, bool mirror, Run run) {
    Quality q;
    for (const auto& f : d.heldFaces) {
        ++q.faces;
        q.found += AnyWindow(f, roll, mirror, run);
    }
    for (const Grey& g : d.heldNonFaces) {
        ++q.nonFaces;
        FaceSample f{g, {2.5, 2.5, 20}};
        q.accepted += AnyWindow(f, 0, false, run);
    }
    for (const Grey& p : d.heldNegativePictures)
        for (double s = 1.0;; s *= 1.25) {
            const int w = int(p.width / s), h = int(p.height / s);
            if (w < 20 || h < 20) break;
            const Grey level = Resize(p, w, h);
            for (int y = 0; y + 20 <= h; y += 4)
                for (int x = 0; x + 20 <= w; x += 4) {
                    Grey win;
                    win.width = win.height = 20;
                    win.pixels.resize(400);
                    for (int j = 0; j < 20; ++j)
                        for (int i = 0; i < 20; ++i) win.pixels[size_t(j * 20 + i)] = level.at(x + i, y + j);
                    ++q.windows;
                    q.windowsAccepted += run(win);
                }
        }
    return q;
}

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
            d->trainFaces.push_back({g, b});
            std::fprintf(stderr, "extra face in %s: %.0f %.0f %.0f\n", p.c_str(), b.x, b.y, b.side);
        }
    }
    int k = 0;
    for (const std::string& p : NonFacePictures(o.scratch)) {
        Grey g;
        if (!LoadGrey(p, &g)) continue;
        g = Shrink(g, o.quick ? 200 : 480);
        (k++ % 6 == 5 ? d->heldNegativePictures : d->negativePictures).push_back(g);
    }
    std::fprintf(stderr, "data: %zu training faces, %zu held-out faces, %zu + %zu non-face pictures\n",
                 d->trainFaces.size(), d->heldFaces.size(), d->negativePictures.size(),
                 d->heldNegativePictures.size());
    return true;
}

Quality MeasureSparse(const std::vector<uint32_t>& words, const std::vector<uint32_t>* base,
                      int stageCount, const DataSet& d, double roll, bool mirror) {
    SparseRunner r(words, base, stageCount);
    return Measure(d, roll, mirror, [&](const Grey& w) {
        r.SetPicture(w);
        int32_t c;
        return r.Run(0, 0, 1, &c) > 0;
    });
}

Quality MeasureHaar(const std::vector<uint32_t>& words, const std::vector<uint32_t>* base,
                    const DataSet& d, double roll, bool mirror) {
    HaarRunner r(words, base);
    return Measure(d, roll, mirror, [&](const Grey& w) {
        r.SetPicture(w);
        int32_t c;
        return r.Run(0, 0, 1, 4, &c) > 0;
    });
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

int RunTrain(const TrainOptions& o) {
    std::string frontalLicence, profileLicence;
    const std::vector<uint32_t> frontal = ConvertXml(o.frontalXml, &frontalLicence);
    const std::vector<uint32_t> profile = ConvertXml(o.profileXml, &profileLicence);
    if (frontal.empty() || profile.empty()) return 1;
    DataSet d;
    std::string err;
    if (!LoadDataSet(o, frontal, &d, &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    NegativeSource source(d.negativePictures, d.trainFaces, frontal);
    auto mine = [&](std::function<bool(const WindowSample&)> keep, int phase, size_t limit) {
        return source.Mine(keep, phase, limit, o.threads);
    };
    WindowSample flat;
    {
        Grey g;
        g.width = g.height = 20;
        g.pixels.assign(400, 128);
        MakeSample(g, &flat);
    }
    const std::vector<WindowSample> seeds = SeedNegatives(d.trainNonFaces);
    const int cands = o.quick ? 200 : 1000;
    const int negs = o.quick ? 1500 : 5000;

    auto pointValue = [](const PointFeature& f, const WindowSample& s) { return PointValue(f, s); };
    auto rectValue = [](const RectFeature& f, const WindowSample& s) { return RectValue(f, s); };
    auto sparseNorm = [](const WindowSample& s) { return uint32_t(s.invDev); };
    auto haarNorm = [](const WindowSample& s) { return s.invStd; };
    std::function<PointFeature(std::mt19937_64&)> randomPoint = RandomPointFeature;
    std::function<RectFeature(std::mt19937_64&)> randomRect = RandomRectFeature;
    const std::string provenanceTrained =
        "Trained by `modelgen train` (seeded, see tools/README.md) on faces labelled by the "
        "converted haarcascade_frontalface_alt.xml teacher.";

    auto write = [&](const std::string& file, const std::string& name, const std::vector<uint32_t>& w,
                     const std::string& prov) {
        const std::string path = o.outDir + "/" + file;
        if (!WriteTableSource(path, name, w, prov, "")) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    };

    // Sparse frontal: 14 stages (the engine runs 12 of them); sparse rolled the same.
    const CascadePlan sparsePlan{14, {4, 12, 18, 24, 30, 36, 42, 48, 54, 60, 66, 72, 80, 90}, 0.997, 0.38, negs, cands};
    // --only picks some of the tables; each table's training depends only on its own
    // seed, so a partial run writes what the full run writes for those tables.
    auto wants = [&](const char* n) { return o.only.empty() || ("," + o.only + ",").find(std::string(",") + n + ",") != std::string::npos; };
    std::printf("%s\n", FormatQuality("lut haar frontal (converted)", MeasureHaar(frontal, nullptr, d, 0, false)).c_str());
    if (wants("frontal")) {
    const std::vector<WindowSample> upright = FacePositives(d.trainFaces, 0, o.quick);
    std::fprintf(stderr, "frontal positives: %zu\n", upright.size());
    const auto sf = TrainCascade<PointFeature>("sparse frontal", upright, mine, seeds, sparsePlan, randomPoint,
                                               pointValue, sparseNorm, false, &flat, o.seed * 1000 + 1, o.threads);
    const std::vector<uint32_t> sparseFrontal = EncodeSparseBase(ToSparse(sf));
    write("sparse_frontal.cc", "zqSmallFaceSparseModelTable", sparseFrontal, provenanceTrained);
    std::printf("%s\n", FormatQuality("sparse frontal (stages run)", MeasureSparse(sparseFrontal, nullptr, int(sf.stages.size()) - 2, d, 0, false)).c_str());
    }
    std::vector<WindowSample> rolled;
    if (wants("rolled") || wants("lutrolled")) rolled = FacePositives(d.trainFaces, 30, o.quick);
    if (wants("rolled")) {

    // Rolled by 30 degrees: positives turned counter-clockwise (as seen).
    // Stricter stages than the frontal table: the rolled candidates are verified by our own
    // trained LUT Haar table, not by the converted one.
    const CascadePlan rolledPlan{14, {4, 12, 18, 24, 30, 36, 42, 48, 54, 60, 66, 72, 80, 90}, 0.996, 0.3, negs, cands};
    const auto sr = TrainCascade<PointFeature>("sparse rolled", rolled, mine, seeds, rolledPlan, randomPoint,
                                               pointValue, sparseNorm, false, &flat, o.seed * 1000 + 2, o.threads);
    const SparseModel sparseRolledModel = ToSparse(sr);
    const std::vector<uint32_t> sparseRolled = EncodeSparseBase(sparseRolledModel);
    write("sparse_rolled.cc", "zqSmallFaceSparseModelTableRoll30", sparseRolled, provenanceTrained);
    write("sparse_rolled_mirror.cc", "zqSmallFaceSparseModelTableRolln30", EncodeSparseMirror(sparseRolledModel),
          provenanceTrained + " Left-right mirror of zqSmallFaceSparseModelTableRoll30.");
    std::printf("%s\n", FormatQuality("sparse rolled +30", MeasureSparse(sparseRolled, nullptr, -1, d, 30, false)).c_str());
    }
    if (wants("lutrolled")) {

    // LUT Haar rolled, 13 stages, on the same turned windows.
    const CascadePlan haarPlan{16, {3, 10, 15, 20, 30, 38, 42, 45, 52, 56, 60, 75, 85, 90, 95, 100}, 0.995, 0.3, negs, cands};
    const auto hr = TrainCascade<RectFeature>("lut haar rolled", rolled, mine, seeds, haarPlan, randomRect,
                                              rectValue, haarNorm, true, static_cast<const WindowSample*>(nullptr), o.seed * 1000 + 3, o.threads);
    const HaarModel haarRolledModel = ToHaar(hr);
    const std::vector<uint32_t> haarRolled = EncodeHaarBase(haarRolledModel);
    write("lut_rolled.cc", "zqFaceModelTableRoll30_smallface", haarRolled, provenanceTrained);
    write("lut_rolled_mirror.cc", "zqFaceModelTableRolln30_smallface", EncodeHaarMirror(haarRolledModel),
          provenanceTrained + " Left-right mirror of zqFaceModelTableRoll30_smallface.");
    std::printf("%s\n", FormatQuality("lut haar rolled +30", MeasureHaar(haarRolled, nullptr, d, 30, false)).c_str());
    }
    if (!wants("turned")) return 0;

    // Turned (profile) faces: none are available here, so the positives are the windows that
    // the converted profile cascade (and its mirror) accepts among the faces we have.
    std::vector<FaceSample> turnedFaces;
    {
        HaarRunner prof(profile);
        for (const auto& f : d.trainFaces)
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
    }
    std::fprintf(stderr, "turned positives (profile teacher): %zu face pictures\n", turnedFaces.size());
    const std::vector<WindowSample> turned = FacePositives(turnedFaces.empty() ? d.trainFaces : turnedFaces, 0, o.quick);
    const CascadePlan turnedPlan{13, {3, 8, 12, 16, 22, 28, 34, 40, 45, 50, 55, 60, 65}, 0.995, 0.4, negs, cands};
    const auto st = TrainCascade<PointFeature>("sparse turned", turned, mine, seeds, turnedPlan, randomPoint,
                                               pointValue, sparseNorm, false, &flat, o.seed * 1000 + 4, o.threads);
    const SparseModel sparseTurnedModel = ToSparse(st);
    const std::vector<uint32_t> sparseTurned = EncodeSparseBase(sparseTurnedModel);
    const std::string provenanceTurned =
        "Trained by `modelgen train` (seeded, see tools/README.md) on windows that the converted "
        "haarcascade_profileface.xml teacher accepts.";
    write("sparse_turned.cc", "zqSmallFaceSparseModelTableyaw60", sparseTurned, provenanceTurned);
    write("sparse_turned_mirror.cc", "zqSmallFaceSparseModelTableyawn60", EncodeSparseMirror(sparseTurnedModel),
          provenanceTurned + " Left-right mirror of zqSmallFaceSparseModelTableyaw60.");

    return 0;
}



}  // namespace modelgen
