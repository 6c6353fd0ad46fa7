// Running statistics of the measures: means and deviations, and how a face box sits on
// the eyes (dlib's points measure it; nothing learns from them).
#ifndef TAZENDO_TOOLS_MODELGEN_MEASURE_STATS_H
#define TAZENDO_TOOLS_MODELGEN_MEASURE_STATS_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dlib_teacher.h"
#include "measure_sets.h"

namespace modelgen {

struct Stat {
    double n = 0, sum = 0, sq = 0;
    void Add(double v) {
        n += 1;
        sum += v;
        sq += v * v;
    }
    void Merge(const Stat& o) {
        n += o.n;
        sum += o.sum;
        sq += o.sq;
    }
    double Mean() const { return n > 0 ? sum / n : 0; }
    double Sd() const { return n > 1 ? std::sqrt(std::max(0.0, (sq - sum * sum / n) / (n - 1))) : 0; }
};

// The eye midpoint's place in the box (across and down, over the side) and the interocular
// distance over the side; false without dlib's 68 points or a box.
inline bool EyesInBox(const FBox& box, const std::vector<dlib_teacher::Point>& points, double* across,
                      double* down, double* interocular) {
    if (points.size() != 68 || box.side() <= 0) return false;
    const dlib_teacher::Point a = dlib_teacher::EyeCentre(points, 0), b = dlib_teacher::EyeCentre(points, 1);
    const double s = box.side();
    *across = (0.5 * (a.x + b.x) - box.l) / s;
    *down = (0.5 * (a.y + b.y) - box.t) / s;
    *interocular = std::hypot(a.x - b.x, a.y - b.y) / s;
    return true;
}

// The eyes' places in the boxes of many faces, and the share of faces with both eyes in
// the blink regions.
struct BoxFit {
    Stat across, down, interocular;
    int64_t inRegions = 0, regionChecks = 0;
    void Add(const FBox& box, const std::vector<dlib_teacher::Point>& points, int eyesInRegions) {
        double x, y, io;
        if (!EyesInBox(box, points, &x, &y, &io)) return;
        across.Add(x);
        down.Add(y);
        interocular.Add(io);
        if (eyesInRegions >= 0) {
            ++regionChecks;
            inRegions += eyesInRegions;
        }
    }
    void Merge(const BoxFit& o) {
        across.Merge(o.across);
        down.Merge(o.down);
        interocular.Merge(o.interocular);
        inRegions += o.inRegions;
        regionChecks += o.regionChecks;
    }
    int64_t Faces() const { return int64_t(across.n); }
    std::string Format() const {
        char b[200];
        const double io = interocular.Mean();
        std::snprintf(b, sizeof b,
                      "%lld faces, eye midpoint across %.3f (SD %.3f) down %.3f (SD %.3f), interocular %.3f "
                      "(relative SD %.3f), eyes in the blink regions %s",
                      (long long)Faces(), across.Mean(), across.Sd(), down.Mean(), down.Sd(), io,
                      io > 0 ? interocular.Sd() / io : 0.0, Pct(inRegions, regionChecks).c_str());
        return b;
    }
};

}  // namespace modelgen

#endif
