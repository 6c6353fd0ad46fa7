// How far a face may sit from a window and still pass the sparse frontal table: the driver
// scans every other level fully and carries windows past stage 10 to the level between, so a
// face is found only when the window sizes the scan meets pass (measure.h).
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <sstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "data.h"
#include "evaluate.h"
#include "measure.h"
#include "measure_sets.h"
#include "tables.h"

namespace modelgen {

namespace {

struct Portrait {
    Grey picture;
    double cx, cy, side;  // the box in the engines' convention, from the marked eyes
};

std::vector<Portrait> LoadPortraits() {
    std::vector<Portrait> out;
    for (const std::string& line : PortraitLines()) {
        std::istringstream s(line);
        std::string name;
        double l, t, w, h, x1, y1, x2, y2;
        if (!(s >> name >> l >> t >> w >> h >> x1 >> y1 >> x2 >> y2)) continue;
        Grey g;
        if (!LoadGrey(std::string(MODELGEN_TEST_DATA) + "/facedetect/" + name, &g)) continue;
        // As the shaken group gives them to the detector: enlarged 2.5 times by the composition,
        // reduced 8/3 times to the working image, both bilinear.
        const Grey big = Resize(g, int(std::lround(g.width * 2.5)), int(std::lround(g.height * 2.5)));
        const double k = 2.5 * 3 / 8;
        const Grey work = Resize(big, int(std::lround(g.width * k)), int(std::lround(g.height * k)));
        const double eye = std::hypot(x2 - x1, y2 - y1);
        Portrait p;
        p.picture = work;
        p.side = eye / 0.38 * k;
        p.cx = (x1 + x2 + 1) / 2 * k;
        p.cy = ((y1 + y2 + 1) / 2 + (0.5 - 0.39) * eye / 0.38) * k;
        out.push_back(p);
        Portrait m = p;
        m.picture = Mirror(work);
        m.cx = work.width - p.cx;
        out.push_back(m);
    }
    return out;
}

}  // namespace

int RunTolerance(const std::vector<std::string>& dirs) {
    const std::vector<Portrait> faces = LoadPortraits();
    if (faces.empty()) {
        std::fprintf(stderr, "cannot read the portraits of %s\n", MODELGEN_TEST_DATA);
        return 1;
    }
    for (const std::string& dir : dirs) {
        std::vector<uint32_t> words;
        if (!ReadTableSource(dir + "/sparse_frontal.cc", &words)) {
            std::fprintf(stderr, "%s/sparse_frontal.cc: not a table\n", dir.c_str());
            return 1;
        }
        // The engine runs 14 of the table's 16 stages.
        SparseRunner run(words, nullptr, 14);
        if (!run.ok()) return 1;
        std::printf("%s: windows of 9 x 9 places (centre moved up to 0.1 of the side) passing all stages run / "
                    "carried (past stage 10), per face; window side 1.2^e of the box\n",
                    dir.c_str());
        std::vector<Grey> seen;  // MODELGEN_DUMP: the centred windows of every size
        // Per face, where the windows of sizes 1.2^-2 .. 1.2^-0.5 stop (stage 14: none).
        std::vector<std::vector<int>> stops(faces.size(), std::vector<int>(15, 0));
        for (int ei = -25; ei <= 15; ++ei) {
            const double sc = std::pow(1.2, ei / 10.0);
            std::printf("  e %+.1f:", ei / 10.0);
            for (size_t fi = 0; fi < faces.size(); ++fi) {
                const Portrait& f = faces[fi];
                int pass = 0, carry = 0;
                for (int j = -4; j <= 4; ++j)
                    for (int i = -4; i <= 4; ++i) {
                        const double side = f.side * sc;
                        const Grey w = Crop(f.picture, f.cx - side / 2 + 0.025 * i * f.side,
                                            f.cy - side / 2 + 0.025 * j * f.side, side, 20);
                        if (i == 0 && j == 0 && ei % 5 == 0) seen.push_back(w);
                        int32_t conf = 0;
                        run.SetPicture(w);
                        const int32_t r = run.Run(0, 0, 1, &conf);
                        pass += r > 0;
                        if (ei >= -20 && ei <= -5) ++stops[fi][size_t(r > 0 ? 14 : std::min(13, -r))];
                        carry += r > 0 || r < -10;
                    }
                std::printf("  %2d/%2d", pass, carry);
            }
            std::printf("\n");
        }
        for (size_t fi = 0; fi < faces.size(); ++fi) {
            std::printf("  face %zu, sizes 1.2^-2 .. 1.2^-0.5, windows stopped by stage 0 .. 13, passing:", fi + 1);
            for (int n : stops[fi]) std::printf(" %d", n);
            std::printf("\n");
        }
        if (const char* dump = std::getenv("MODELGEN_DUMP")) {
            // A row per window size, a column per face.
            const int cols = int(faces.size()), rows = int(seen.size()) / cols;
            cv::Mat m(rows * 60, cols * 60, CV_8UC1);
            for (size_t i = 0; i < seen.size(); ++i) {
                cv::Mat src(20, 20, CV_8UC1, seen[i].pixels.data()), big;
                cv::resize(src, big, cv::Size(60, 60), 0, 0, cv::INTER_NEAREST);
                big.copyTo(m(cv::Rect(int(i) % cols * 60, int(i) / cols * 60, 60, 60)));
            }
            cv::imwrite(std::string(dump) + "/tolerance.png", m);
        }
    }
    return 0;
}

}  // namespace modelgen
