// The share of a face's windows that the compiled-in sparse frontal and rolled tables pass, on
// the true faces of the face sets and on the held-out lfw faces. Each face is cut twice: with
// its own surroundings, and as an lfw crop is (a square of 25 / 22.6 of its box, padded with
// the crop's edge repeated): a table that passes the second far more often than the first
// has learned the padding of its training faces.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "data.h"
#include "evaluate.h"
#include "measure.h"
#include "measure_sets.h"
#include "tables.h"
#include "train.h"

namespace modelgen {

namespace {

// The face as an lfw crop holds one: 25 / 22.6 of the box, the box's centre 2.1 and 1.7 of
// the crop's 25 pixels left of and above the crop's centre (the teacher's median box on the
// lfw faces), the crop padded by 12 / 25 of its side with its edge repeated.
FaceSample AsLfwCrop(const FaceSample& f) {
    const double k = f.box.side / 22.6, s = 25 * k;
    const int n = std::max(25, int(std::lround(s)));
    const double x0 = f.box.x + f.box.side / 2 + 2.1 * k - s / 2, y0 = f.box.y + f.box.side / 2 + 1.7 * k - s / 2;
    const int pad = int(std::lround(n * 12.0 / 25));
    const double px = n / s;
    FaceSample o;
    o.picture = Pad(Crop(f.picture, x0, y0, s, n), pad);
    o.box = {pad + (f.box.x - x0) * px, pad + (f.box.y - y0) * px, f.box.side * px};
    o.padded = pad;
    return o;
}

struct Share {
    int64_t windows = 0, passed = 0;
};

// The training's 162 windows of a face (mirrored, three shifts on each axis, three scales,
// three rolls about 'roll').
void Count(SparseRunner& table, const FaceSample& f, double roll, Share* s) {
    for (int m = 0; m < 2; ++m)
        for (double dy : {-0.08, 0.0, 0.08})
            for (double dx : {-0.08, 0.0, 0.08})
                for (double sc : {0.88, 1.0, 1.12})
                    for (double r : {-6.0, 0.0, 6.0}) {
                        table.SetPicture(FaceWindow(f, dx, dy, sc, roll + r, m == 1));
                        int32_t confidence;
                        ++s->windows;
                        s->passed += table.Run(0, 0, 1, &confidence) > 0;
                    }
}

// [frontal upright, rolled by 30][own surroundings, as an lfw crop]
struct Row {
    int faces = 0;
    Share share[2][2];
};

}  // namespace

int RunMeasureWindows(const std::string& scratch, int threads) {
    std::vector<PictureSet> sets;
    std::string err;
    TrainOptions o;
    o.scratch = scratch;
    DataSet d;
    if (!LoadPictureSets(scratch, threads, &sets, &err) || !LoadDataSet(o, ConvertXml(kFrontalXml, nullptr), &d, &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    SparseRunner frontal(CompiledTable(5)), rolled(CompiledTable(8));
    auto add = [&](Row* row, const FaceSample& f, const FaceSample& crop) {
        Count(frontal, f, 0, &row->share[0][0]);
        Count(rolled, f, 30, &row->share[1][0]);
        Count(frontal, crop, 0, &row->share[0][1]);
        Count(rolled, crop, 30, &row->share[1][1]);
        ++row->faces;
    };
    auto print = [](const char* name, const Row& row, bool crops) {
        if (row.faces == 0) return;
        std::printf("%-26s %3d faces:", name, row.faces);
        for (int t = 0; t < 2; ++t)
            for (int c = 0; c < (crops ? 2 : 1); ++c) {
                const Share& s = row.share[t][c];
                std::printf("  %s%s %5.1f%%", t ? "rolled" : "frontal", c ? " as lfw crop" : "", 100.0 * s.passed / s.windows);
            }
        std::printf("\n");
    };
    std::printf("windows passed (162 a face: mirrored, moved by 0.08 of the side, scaled 0.88-1.12, rolled 0 or 30 +-6 degrees)\n");
    for (const PictureSet& s : sets) {
        if (!s.faces) continue;
        Row small, large;
        for (const MeasuredPicture& p : s.pictures) {
            cv::Mat g;
            cv::cvtColor(p.bgr, g, cv::COLOR_BGR2GRAY);
            const Grey grey = FromMat(g);
            for (const TrueFace& t : p.faces) {
                if (t.ignore || t.points.size() != 68) continue;
                const dlib_teacher::Point a = dlib_teacher::EyeCentre(t.points, 0), b = dlib_teacher::EyeCentre(t.points, 1);
                const double eyes = std::hypot(a.x - b.x, a.y - b.y);
                if (eyes < 4) continue;
                // The box in the engines' convention, placed on dlib's eyes.
                FaceSample f;
                f.picture = grey;
                f.box.side = eyes / 0.38;
                f.box.x = (a.x + b.x) / 2 - f.box.side / 2;
                f.box.y = (a.y + b.y) / 2 - 0.39 * f.box.side;
                add(f.box.side >= 60 ? &large : &small, f, AsLfwCrop(f));
            }
        }
        print((s.name + ", under 60 px").c_str(), small, true);
        print((s.name + ", 60 px or more").c_str(), large, true);
    }
    Row held;
    for (const FaceSample& f : d.heldFaces) add(&held, f, f);
    print("lfw held out", held, false);
    return 0;
}

}  // namespace modelgen
