// modelgen measure-pictures: the detector as the product runs it, on whole pictures.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "measure.h"
#include "measure_sets.h"
#include "measure_stats.h"
#include "smileblink/blink_internal.h"

namespace modelgen {

namespace {

// Runs the product's face detector, with dlib and OpenCV as peers, over whole pictures with marked
// faces and prints recall, false faces and box fit. The measures share one path: a picture is
// turned, the detector's boxes are mapped back into the upright picture, and the boxes are matched
// to the marked faces. Work goes through ParallelFor with one result slot per job, and the slots
// are merged or printed afterwards on the calling thread in index order. A detector failure makes
// the exit code 1, but the figures are still printed. The two entry points at the end load the
// picture sets and pick the measure.
const char kFrontalCascade[] = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml";

// The found face whose eye midpoint lies farthest across from its box's centre line.
struct FarthestFace {
    std::string picture;
    int32_t code = 0;
    double across = 0.5, down = 0;
    // The comparison is strict, so the earlier face keeps its place on a tie, and the default of
    // 0.5 loses to any face off the centre line. A face at 0.42 (0.08 away) beats one at 0.55
    // (0.05 away).
    bool Beats(const FarthestFace& o) const { return std::fabs(across - 0.5) > std::fabs(o.across - 0.5); }
};

struct Tally {
    // faces leaves out the marked faces flagged ignore, so found over faces is recall on the faces
    // that count. rolledFalses is a subset of falses, not an addition to it.
    int64_t pictures = 0, faces = 0, found = 0, falses = 0, rolledFalses = 0;
    int64_t falseByFamily[6] = {0, 0, 0, 0, 0, 0};  // none, families 1-4, turned (profile)
    BoxFit fit;
    // Thirteen slots, so that codes 0 to 12 index it directly, with 0 for a detector that gives no
    // code.
    std::array<BoxFit, 13> fitByCode;  // by the orientation code of the face's box
    FarthestFace farthest;
    // Adding to an empty Tally gives the other one back, so totals can start from a default Tally.
    // The sums do not depend on the merge order, but a tie for the farthest face does.
    void Merge(const Tally& o) {
        pictures += o.pictures;
        faces += o.faces;
        found += o.found;
        falses += o.falses;
        rolledFalses += o.rolledFalses;
        for (int k = 0; k < 6; ++k) falseByFamily[k] += o.falseByFamily[k];
        fit.Merge(o.fit);
        for (size_t k = 0; k < fitByCode.size(); ++k) fitByCode[k].Merge(o.fitByCode[k]);
        // On equal distance the face merged first stays, so merging in picture order gives the
        // same farthest face whatever order the threads finished in.
        if (o.farthest.Beats(farthest)) farthest = o.farthest;
    }
};

// A face reported by a detector, in the upright picture, with its orientation code (0 when
// the detector gives none) and whether dlib's eyes fall in the blink engine's regions of
// its box (-1: not checked).
struct Det {
    FBox upright;
    int32_t code = 0, hits = 0, confidence = 0;
    // Maps the eyes from the upright picture into the frame the detector worked in before testing
    // them, so it has to hold its own copy of the reported box. An empty function means there is
    // nothing to check.
    std::function<int(const TrueFace&)> regions;
};

// Each true face's nearest reported face (one each; -1 for none), in the order of the faces.
std::vector<int> MatchFaces(const MeasuredPicture& p, const std::vector<Det>& dets) {
    std::vector<int> owner(dets.size(), -1), match(p.faces.size(), -1);
    for (size_t f = 0; f < p.faces.size(); ++f) {
        const TrueFace& tf = p.faces[f];
        int best = -1;
        double bestD = 0;
        for (size_t i = 0; i < dets.size(); ++i) {
            // A box already taken is skipped. With two boxes on one face, the nearer is matched
            // and the other stays free for a later face, or ends up unowned.
            if (owner[i] >= 0 || !SameFace(dets[i].upright, tf.box)) continue;
            const double d = std::hypot(dets[i].upright.cx() - tf.box.cx(), dets[i].upright.cy() - tf.box.cy());
            // best < 0 accepts the first candidate whatever its distance, so bestD needs no large
            // starting value.
            if (best < 0 || d < bestD) {
                best = int(i);
                bestD = d;
            }
        }
        if (best >= 0) owner[size_t(best)] = int(f);
        match[f] = best;
    }
    return match;
}

// Adds one picture to the tally. With three marked faces, one of them ignored, and four boxes of
// which two match counted faces and one the ignored face, it adds 2 faces, 2 found and 1 false.
void Score(const MeasuredPicture& p, const std::vector<Det>& dets, Tally* t) {
    ++t->pictures;
    const std::vector<int> match = MatchFaces(p, dets);
    // The matching turned round, from box to marked face. It is filled for ignored faces too, so
    // their boxes are left out of the false count below.
    std::vector<int> owner(dets.size(), -1);
    for (size_t f = 0; f < p.faces.size(); ++f)
        if (match[f] >= 0) owner[size_t(match[f])] = int(f);
    for (size_t f = 0; f < p.faces.size(); ++f) {
        const TrueFace& tf = p.faces[f];
        const int best = match[f];
        // This has to come after the matching: the ignored face has claimed its box by now, and it
        // then counts neither as a face nor as a find.
        if (tf.ignore) continue;
        ++t->faces;
        if (best < 0) continue;
        ++t->found;
        const Det& d = dets[size_t(best)];
        const int inRegions = d.regions ? d.regions(tf) : -1;
        t->fit.Add(d.upright, tf.points, inRegions);
        // A code outside 0 to 12 still counts in the overall fit but has no slot of its own, so
        // the index is checked first.
        if (d.code >= 0 && size_t(d.code) < t->fitByCode.size())
            t->fitByCode[size_t(d.code)].Add(d.upright, tf.points, inRegions);
        FarthestFace face{p.name, d.code};
        double interocular;
        // EyesInBox fills across and down, so it must run before Beats reads across. When it
        // returns false the face is left out of the contest.
        if (EyesInBox(d.upright, tf.points, &face.across, &face.down, &interocular) && face.Beats(t->farthest))
            t->farthest = face;
    }
    for (size_t i = 0; i < dets.size(); ++i) {
        // A second box on a face that already has one is unowned and counts as false.
        if (owner[i] >= 0) continue;
        ++t->falses;
        // The family is used as an index unchecked, so FamilyOfCode has to stay within 0 to 5 for
        // the codes a detector can report.
        t->falseByFamily[FamilyOfCode(dets[i].code)]++;
        // The comparison adds 1 for the rolled codes 5 to 12 and 0 otherwise.
        t->rolledFalses += dets[i].code >= 5 && dets[i].code <= 12;
    }
}

// The pictures' tallies in one; allOk falls when the detector failed on any of them.
Tally MergeTallies(const std::vector<Tally>& per, const std::vector<char>& ok, bool* allOk) {
    Tally t;
    for (size_t i = 0; i < per.size(); ++i) {
        *allOk = *allOk && ok[i];
        t.Merge(per[i]);
    }
    return t;
}

bool InRegion(const tzsb::Region& g, const dlib_teacher::Point& e) {
    // Half open: with x = 10 and w = 5, an eye at 10 is inside and one at 15 is outside.
    return e.x >= g.x && e.x < g.x + g.w && e.y >= g.y && e.y < g.y + g.h;
}

// Each eye in one of the two regions of the box for an orientation code 1 to 4 (the eyes'
// points given in the box's picture).
int EyesInRegions(const int32_t* rect, int32_t code, const dlib_teacher::Point& e0, const dlib_teacher::Point& e1) {
    if (code < 1 || code > 4) return -1;
    tzsb::Region g1, g2;
    int32_t centre[2];
    tzsb::EyeRegions(rect, code, &g1, &g2, centre);
    // Either eye may be in either region, so the result does not depend on the order in which the
    // landmarks name the eyes.
    return (InRegion(g1, e0) && InRegion(g2, e1)) || (InRegion(g1, e1) && InRegion(g2, e0));
}

// Our detector on the picture turned by 'quarter', its faces turned back.
std::vector<Det> OurFaces(const MeasuredPicture& p, int quarter, int mode, bool* ok) {
    const cv::Mat turned = TurnPicture(p.bgr, quarter);
    std::vector<Reported> rep;
    *ok = RunDetector(turned, mode, &rep);
    std::vector<Det> out;
    // The size before turning, which UnturnBox and TurnPoint are given along with the quarter. The
    // turned picture has the two swapped for 90 and 270 degrees.
    const int W = p.bgr.cols, H = p.bgr.rows;
    for (const Reported& r : rep) {
        Det d;
        d.upright = UnturnBox(r.box, W, H, quarter);
        d.code = r.orient;
        d.hits = r.hits;
        d.confidence = r.confidence;
        // Everything is captured by value because rep and r are gone by the time Score calls this.
        d.regions = [r, W, H, quarter](const TrueFace& tf) {
            // The eye centres are taken from 68 landmarks. A face marked with another number of
            // points reports -1, not checked.
            if (tf.points.size() != 68) return -1;
            return EyesInRegions(r.rect, r.orient, TurnPoint(dlib_teacher::EyeCentre(tf.points, 0), W, H, quarter),
                                 TurnPoint(dlib_teacher::EyeCentre(tf.points, 1), W, H, quarter));
        };
        out.push_back(d);
    }
    return out;
}

// Gives a peer's box the form of our own detections, with code 1 standing for an upright face, so
// that Score treats the detectors alike. No turning is needed in the check because the peers see
// the upright picture.
Det UprightDet(const FBox& b) {
    Det d;
    d.upright = b;
    d.code = 1;
    d.regions = [b](const TrueFace& tf) {
        if (tf.points.size() != 68) return -1;
        // The right and bottom edges of the box are exclusive, while the rectangle holds the last
        // pixel, hence the - 1. A box from 10.4 to 50.6 across becomes 10 to 50.
        const int32_t rect[4] = {int32_t(std::lround(b.l)), int32_t(std::lround(b.t)), int32_t(std::lround(b.r)) - 1,
                                 int32_t(std::lround(b.b)) - 1};
        return EyesInRegions(rect, 1, dlib_teacher::EyeCentre(tf.points, 0), dlib_teacher::EyeCentre(tf.points, 1));
    };
    return d;
}

std::vector<Det> OpencvFaces(const MeasuredPicture& p) {
    // One classifier per thread, since detectMultiScale works on state inside the object and must
    // not run on a shared one at the same time.
    thread_local cv::CascadeClassifier cc;
    // Runs once per thread, on its first picture, and the result is kept, so the cascade file is
    // not read again for later pictures.
    thread_local bool loaded = cc.load(kFrontalCascade);
    std::vector<Det> out;
    // With no cascade the result is an empty list, which shows up in the report as nothing found
    // and nothing false.
    if (!loaded) return out;
    cv::Mat g;
    cv::cvtColor(p.bgr, g, cv::COLOR_BGR2GRAY);
    // The smallest face looked for grows with the picture once its longer side passes 600. For
    // 1600 x 1200, f is 2.67 and the smallest side is ceil(53.3) = 54; at 600 or below it is 20.
    const double f = std::max(1.0, std::max(g.cols, g.rows) / 600.0);
    const int minSide = int(std::ceil(20 * f));
    std::vector<cv::Rect> hits;
    cc.detectMultiScale(g, hits, 1.1, 3, 0, cv::Size(minSide, minSide));
    for (const cv::Rect& r : hits) out.push_back(UprightDet({double(r.x), double(r.y), double(r.x + r.width), double(r.y + r.height)}));
    return out;
}

std::vector<Det> DlibDets(const MeasuredPicture& p) {
    std::vector<Det> out;
    for (const TrueFace& f : DlibFaces(p.bgr)) out.push_back(UprightDet(f.box));
    return out;
}

std::string PerPicture(int64_t n, int64_t pictures) {
    char b[32];
    // No pictures gives 0.000 instead of a division by zero. 7 faces over 40 pictures print as
    // 0.175.
    std::snprintf(b, sizeof b, "%.3f", pictures ? double(n) / double(pictures) : 0.0);
    return b;
}

std::string Recall(const Tally& t) {
    char b[48];
    std::snprintf(b, sizeof b, "%lld/%lld (%.3f)", (long long)t.found, (long long)t.faces,
                  t.faces ? double(t.found) / double(t.faces) : 0.0);
    return b;
}

// faces is false for sets without marked faces, where recall and box fit would have no meaning.
// byFamily suits our own detector, whose codes tell the families apart; the peers' boxes all carry
// code 1.
void PrintTally(const char* who, const Tally& t, bool faces, bool byFamily) {
    std::printf("  %-12s", who);
    if (faces) std::printf(" found %s", Recall(t).c_str());
    std::printf(" false %lld (%s per picture)", (long long)t.falses, PerPicture(t.falses, t.pictures).c_str());
    if (byFamily)
        std::printf(" [family 1: %s, 2: %s, 3: %s, 4: %s, turned: %s; rolled %lld]",
                    PerPicture(t.falseByFamily[1], t.pictures).c_str(), PerPicture(t.falseByFamily[2], t.pictures).c_str(),
                    PerPicture(t.falseByFamily[3], t.pictures).c_str(), PerPicture(t.falseByFamily[4], t.pictures).c_str(),
                    PerPicture(t.falseByFamily[5], t.pictures).c_str(), (long long)t.rolledFalses);
    // The fit goes on a second line, indented by the padded empty string so that it stands under
    // the figures. It is left out when no found face could be added to it.
    if (faces && t.fit.Faces() > 0) std::printf("\n  %-12s box fit: %s", "", t.fit.Format().c_str());
    std::printf("\n");
}

int MeasureSets(const std::vector<PictureSet>& sets, int threads) {
    // The order matters: index 0 is mode 8, and indexes 1 to 4 hold the single family modes, so a
    // family number is directly the index of its own mode.
    static const int kModes[5] = {8, 3, 4, 5, 6};
    static const char* kTurn[4] = {"upright", "turned 90", "turned 180", "turned 270"};
    // The bool PictureSet::faces is the first index: 0 for sets without faces, 1 for sets with
    // them.
    Tally totals[2][5];  // [face set][mode index], over every turn
    bool allOk = true;
    // The worst figure over the turns of what the goals name.
    struct Worst {
        // Starts above any real ratio, so the first turn in which the own mode finds a face
        // replaces it.
        double falsePerPicture = 0, ratio = 1e9;
        // found keeps a minimum and uses -1 for not set yet, because 0 is a possible result.
        // falses keeps a maximum and can start at 0.
        int64_t found = -1, falses = 0;
        std::string ratioAt;
    };
    // Keyed by the set's name, so the summary at the end can look the figures up after the loop
    // over the sets.
    std::map<std::string, Worst> worst;
    for (const PictureSet& s : sets) {
        const size_t n = s.pictures.size();
        std::printf("%s: %zu pictures\n", s.name.c_str(), n);
        // The peers see the pictures upright (turning back is theirs to do).
        std::vector<Tally> peer(2 * n);
        // Two jobs per picture: even ones run dlib, odd ones OpenCV. Job 7 is OpenCV on picture 3.
        // Each job writes to its own slot, so no lock is needed.
        ParallelFor(2 * n, threads, [&](size_t i) {
            const MeasuredPicture& p = s.pictures[i / 2];
            Score(p, i % 2 ? OpencvFaces(p) : DlibDets(p), &peer[i]);
        });
        Tally dlibT, cvT;
        for (size_t i = 0; i < n; ++i) {
            dlibT.Merge(peer[2 * i]);
            cvT.Merge(peer[2 * i + 1]);
        }
        PrintTally("dlib", dlibT, s.faces, false);
        PrintTally("OpenCV", cvT, s.faces, false);
        for (int q = 0; q < 4; ++q) {
            std::vector<Tally> per(5 * n);
            // char and not bool: std::vector<bool> packs its flags into shared words, and threads
            // writing neighbouring flags would race.
            std::vector<char> ok(5 * n, 1);
            ParallelFor(5 * n, threads, [&](size_t i) {
                bool good = true;
                // Five jobs per picture, one for each mode. Job 13 is picture 2 with mode index 3,
                // which is mode 5. The merge below splits the slots by the same i % 5.
                Score(s.pictures[i / 5], OurFaces(s.pictures[i / 5], q, kModes[i % 5], &good), &per[i]);
                ok[i] = good;
            });
            Tally byMode[5];
            for (size_t i = 0; i < 5 * n; ++i) {
                byMode[i % 5].Merge(per[i]);
                allOk = allOk && ok[i];
            }
            const int own = FamilyOfTurn(q);  // index of the family's own mode in kModes
            std::printf(" %s\n", kTurn[q]);
            PrintTally("mode 8", byMode[0], s.faces, true);
            if (s.faces) {
                char who[16];
                std::snprintf(who, sizeof who, "mode %d", kModes[own]);
                PrintTally(who, byMode[own], true, false);
                // Recall of mode 8, to be set against that of the family's own mode on the same
                // turned pictures. With 45 of 50 against 48 of 50 the ratio is 0.9 / 0.96 =
                // 0.9375.
                const double r8 = byMode[0].faces ? double(byMode[0].found) / double(byMode[0].faces) : 0;
                const double ro = byMode[own].faces ? double(byMode[own].found) / double(byMode[own].faces) : 0;
                std::printf("  mode 8 recall over the family's own mode: %.3f\n", ro > 0 ? r8 / ro : 0.0);
                Worst& w = worst[s.name];
                // A turn in which the own mode finds nothing has no ratio and is passed over,
                // which also avoids dividing by zero.
                if (ro > 0 && r8 / ro < w.ratio) {
                    w.ratio = r8 / ro;
                    w.ratioAt = kTurn[q];
                }
                // The first turn is taken as it is; a plain minimum would stay at the -1 it starts
                // from.
                w.found = w.found < 0 ? byMode[0].found : std::min(w.found, byMode[0].found);
                w.falses = std::max(w.falses, byMode[0].falses);
            } else {
                std::printf("  modes 3-6    false per picture: %s, %s, %s, %s\n",
                            PerPicture(byMode[1].falses, byMode[1].pictures).c_str(),
                            PerPicture(byMode[2].falses, byMode[2].pictures).c_str(),
                            PerPicture(byMode[3].falses, byMode[3].pictures).c_str(),
                            PerPicture(byMode[4].falses, byMode[4].pictures).c_str());
            }
            for (int m = 0; m < 5; ++m) totals[s.faces][m].Merge(byMode[m]);
            if (!s.faces && byMode[0].pictures > 0)
                worst[s.name].falsePerPicture = std::max(worst[s.name].falsePerPicture,
                                                         double(byMode[0].falses) / double(byMode[0].pictures));
        }
    }
    std::printf("all face sets, every turn:\n");
    PrintTally("mode 8", totals[1][0], true, true);
    std::printf("all non-face sets, every turn:\n");
    PrintTally("mode 8", totals[0][0], false, true);
    std::printf("worst turn, mode 8:\n");
    for (const PictureSet& s : sets) {
        const Worst& w = worst[s.name];
        if (s.faces)
            std::printf("  %-12s fewest found %lld, most false %lld; mode 8 over the own mode at least %.3f (%s)\n",
                        s.name.c_str(), (long long)w.found, (long long)w.falses, w.ratio, w.ratioAt.c_str());
        else
            std::printf("  %-12s false per picture at most %.3f\n", s.name.c_str(), w.falsePerPicture);
    }
    if (!allOk) std::fprintf(stderr, "the detector failed on some pictures\n");
    return allOk ? 0 : 1;
}

// Places a group of four faces at 81 small offsets and 6 scales in two picture sizes and counts
// how often each face is found. This shows how much detection depends on where a face happens to
// fall.
int MeasureShake(int threads) {
    struct Size {
        int w, h;
    };
    bool allOk = true;
    for (const Size sz : {Size{1600, 1200}, Size{4000, 3000}}) {
        constexpr int kScales = 6, kOffsets = 9 * 9;
        const size_t n = size_t(kScales) * kOffsets;
        // The slots start at zero, so a placement whose picture could not be made counts as none
        // found.
        std::vector<std::array<char, 4>> found(n);
        std::vector<char> ok(n, 1);
        std::string err;
        std::vector<FBox> probe;
        // A small trial before the threads start, so that a group that cannot be built is reported
        // once with its message. The messages inside the workers are not printed; there a failure
        // only clears ok.
        if (ShakeGroup(64, 48, 1.0, 0, 0, &probe, &err).empty()) {
            std::fprintf(stderr, "%s\n", err.c_str());
            return 1;
        }
        ParallelFor(n, threads, [&](size_t i) {
            // The job number holds the scale in its multiples of 81 and the offsets in the rest.
            // Job 200 has scale step 2, so 1.08, and the rest 38 gives dx = 2 and dy = 4.
            const double scale = 1.0 + 0.04 * double(i / kOffsets);
            const int dx = int(i % kOffsets) % 9, dy = int(i % kOffsets) / 9;
            std::vector<FBox> faces;
            std::string e;
            const cv::Mat pic = ShakeGroup(sz.w, sz.h, scale, dx, dy, &faces, &e);
            std::vector<Reported> rep;
            // An empty picture stops the expression early, so the detector is never run on it and
            // rep stays empty.
            ok[i] = !pic.empty() && RunDetector(pic, 8, &rep);
            for (size_t k = 0; k < 4 && k < faces.size(); ++k) {
                found[i][k] = 0;
                // Asks only whether some box lies on the face. Unlike MatchFaces, boxes are not
                // used up, and extra boxes are not counted.
                for (const Reported& r : rep) found[i][k] |= SameFace(r.box, faces[k]);
            }
        });
        int perFace[4] = {0, 0, 0, 0}, all = 0, none = 0;
        std::printf("shake group %d x %d: %zu placements (offsets 0-8 x 0-8, scales 1.00-1.20 by 0.04)\n", sz.w, sz.h, n);
        for (int sc = 0; sc < kScales; ++sc) {
            int f[4] = {0, 0, 0, 0};
            for (int o = 0; o < kOffsets; ++o) {
                // The inverse of the split made in the workers, so scale step 2 with offset 38 is
                // job 200 again.
                const size_t i = size_t(sc) * kOffsets + size_t(o);
                allOk = allOk && ok[i];
                int c = 0;
                for (int k = 0; k < 4; ++k) {
                    f[k] += found[i][k];
                    c += found[i][k];
                }
                // Adds 1 when the placement had all four faces, and the next line when it had
                // none. Placements with one to three faces enter neither count.
                all += c == 4;
                none += c == 0;
            }
            std::printf("  scale %.2f: faces found in %d, %d, %d, %d of %d placements\n", 1.0 + 0.04 * sc, f[0], f[1], f[2],
                        f[3], kOffsets);
            for (int k = 0; k < 4; ++k) perFace[k] += f[k];
        }
        int worst = perFace[0];
        for (int k = 1; k < 4; ++k) worst = std::min(worst, perFace[k]);
        std::printf("  every scale: faces found in %s, %s, %s, %s; worst face %s; all four in %s, none in %s\n",
                    Pct(perFace[0], int64_t(n)).c_str(), Pct(perFace[1], int64_t(n)).c_str(),
                    Pct(perFace[2], int64_t(n)).c_str(), Pct(perFace[3], int64_t(n)).c_str(),
                    Pct(worst, int64_t(n)).c_str(), Pct(all, int64_t(n)).c_str(), Pct(none, int64_t(n)).c_str());
    }
    return allOk ? 0 : 1;
}

// The face sets rolled by +30 and -30 degrees about the picture's centre (edges replicated),
// mode 8 in the four turns. A reported box's centre is rolled back with the picture and the
// box keeps its side, so its fit is read in the face's own upright frame; the eyes are
// checked against the regions of the crop the blink engine cuts for the face's code (turned
// upright about the box's centre for a rolled code). A face whose rolled box leaves the
// picture counts neither as found nor as false.
int MeasureRolled(const std::vector<PictureSet>& sets, int threads) {
    // A picture rolled, with the maps there and back and its faces (upright) marked.
    struct Rolled {
        MeasuredPicture truth;
        cv::Mat picture, forth, back;
    };
    // Applies a 2 x 3 affine matrix to a point. The elements are read as double, the type that
    // getRotationMatrix2D produces.
    auto apply = [](const cv::Mat& m, double x, double y) {
        return dlib_teacher::Point{m.at<double>(0, 0) * x + m.at<double>(0, 1) * y + m.at<double>(0, 2),
                                   m.at<double>(1, 0) * x + m.at<double>(1, 1) * y + m.at<double>(1, 2)};
    };
    bool allOk = true;
    Tally all;
    for (const PictureSet& s : sets) {
        if (!s.faces) continue;
        for (const int roll : {30, -30}) {
            std::printf("%s rolled %+d: %zu pictures\n", s.name.c_str(), roll, s.pictures.size());
            std::vector<Rolled> pics(s.pictures.size());
            ParallelFor(pics.size(), threads, [&](size_t i) {
                Rolled& p = pics[i];
                // Works on a copy because the ignore flags set below depend on this roll and must
                // not reach the loaded set or the other roll.
                p.truth = s.pictures[i];
                const int W = p.truth.bgr.cols, H = p.truth.bgr.rows;
                p.forth = cv::getRotationMatrix2D(cv::Point2f(0.5f * float(W), 0.5f * float(H)), roll, 1.0);
                // back takes a point of the rolled picture to the upright one, where the marked
                // faces are. forth goes the other way, for the eyes.
                cv::invertAffineTransform(p.forth, p.back);
                cv::warpAffine(p.truth.bgr, p.picture, p.forth, p.truth.bgr.size(), cv::INTER_LINEAR,
                               cv::BORDER_REPLICATE);
                for (TrueFace& f : p.truth.faces) {
                    const dlib_teacher::Point c = apply(p.forth, f.box.cx(), f.box.cy());
                    // Half the diagonal of a square is 0.707 of its side, so this reach covers the
                    // box at whatever angle it is rolled. A side of 100 gives 71, and a face
                    // centred 60 from the left edge is ignored.
                    const double r = 0.71 * f.box.side();  // half the rolled box's extent
                    if (c.x - r < 0 || c.y - r < 0 || c.x + r > W || c.y + r > H) f.ignore = true;
                }
            });
            for (int q = 0; q < 4; ++q) {
                std::vector<Tally> per(pics.size());
                std::vector<char> ok(per.size(), 1);
                ParallelFor(per.size(), threads, [&](size_t i) {
                    const Rolled& p = pics[i];
                    const int W = p.picture.cols, H = p.picture.rows;
                    const cv::Mat forth = p.forth;
                    std::vector<Reported> rep;
                    // The roll comes first and the quarter turn second, so the way back is
                    // UnturnBox first and the back matrix second.
                    ok[i] = RunDetector(TurnPicture(p.picture, q), 8, &rep);
                    std::vector<Det> dets;
                    for (const Reported& r : rep) {
                        const FBox b = UnturnBox(r.box, W, H, q);
                        const dlib_teacher::Point c = apply(p.back, b.cx(), b.cy());
                        const double h = 0.5 * b.side();
                        Det d;
                        // Only the centre goes through the matrix. Rolling the corners as well
                        // would give a tilted square, which could not be compared with the upright
                        // marked boxes.
                        d.upright = {c.x - h, c.y - h, c.x + h, c.y + h};
                        d.code = r.orient;
                        d.hits = r.hits;
                        d.confidence = r.confidence;
                        d.regions = [r, forth, apply, W, H, q](const TrueFace& tf) {
                            if (tf.points.size() != 68) return -1;
                            dlib_teacher::Point e[2];
                            for (int k = 0; k < 2; ++k) {
                                const dlib_teacher::Point u = dlib_teacher::EyeCentre(tf.points, k);
                                // The eyes follow the same steps as the picture, first the roll
                                // and then the quarter turn. They end up in the frame of r.rect.
                                e[k] = TurnPoint(apply(forth, u.x, u.y), W, H, q);
                            }
                            // Codes outside 5 to 12 have no extra angle to undo, so the reported
                            // rectangle and code are used directly.
                            if (r.orient < 5 || r.orient > 12) return EyesInRegions(r.rect, r.orient, e[0], e[1]);
                            // The engine crops a rolled face turned upright about the box's
                            // centre: its eyes in that frame against the upright regions.
                            static const double kAngle[8] = {30, 60, 120, 150, 210, 240, 300, 330};
                            // Code 5 takes the first angle and code 12 the last, which is why the
                            // range is checked before indexing.
                            const double a = kAngle[r.orient - 5] * 3.14159265358979 / 180, c = std::cos(a),
                                         sn = std::sin(a);
                            const double cx = 0.5 * (r.rect[0] + r.rect[2]), cy = 0.5 * (r.rect[1] + r.rect[3]);
                            for (dlib_teacher::Point& pt : e) {
                                const double X = pt.x - cx, Y = pt.y - cy;
                                // With y pointing down, this turns the point clockwise on screen.
                                // For code 5 (30 degrees), an eye 20 straight above the centre
                                // moves to 10 right and 17.3 above it.
                                pt = {cx + X * c - Y * sn, cy + X * sn + Y * c};
                            }
                            // Code 1 and not r.orient, because the eyes have just been turned into
                            // the upright frame.
                            return EyesInRegions(r.rect, 1, e[0], e[1]);
                        };
                        dets.push_back(d);
                    }
                    // Scored against the upright marked faces, since the boxes have been rolled
                    // back. The faces cut off by the roll carry their ignore flag in this copy.
                    Score(p.truth, dets, &per[i]);
                });
                const Tally t = MergeTallies(per, ok, &allOk);
                char who[16];
                std::snprintf(who, sizeof who, "turned %d", 90 * q);
                PrintTally(who, t, true, true);
                all.Merge(t);
            }
        }
    }
    std::printf("all face sets rolled, every turn:\n");
    PrintTally("mode 8", all, true, true);
    // The rolled codes 5 to 12 are the faces rolled by 30, 60, 120, ... 330 degrees: the odd
    // ones come from the rolled tables, the even ones from their mirrors.
    for (size_t k = 0; k < all.fitByCode.size(); ++k)
        if (all.fitByCode[k].Faces() > 0)
            std::printf("  code %-7zu box fit: %s\n", k, all.fitByCode[k].Format().c_str());
    if (!all.farthest.picture.empty())
        std::printf("  farthest across: %s, code %d, eye midpoint across %.3f down %.3f\n",
                    all.farthest.picture.c_str(), all.farthest.code, all.farthest.across, all.farthest.down);
    if (!allOk) std::fprintf(stderr, "the detector failed on some pictures\n");
    return allOk ? 0 : 1;
}

// Mode 8 scans one family alone once a face is found in it. Each face that mode 8 misses
// and the family's own mode finds is put down to the family mode 8 ended in and to the
// face that took it there (the first reported: a true face found in another family, or a
// false one).
int MeasureLocks(const std::vector<PictureSet>& sets, int threads) {
    bool allOk = true;
    std::map<std::string, int> causes;
    for (const PictureSet& s : sets) {
        if (!s.faces) continue;
        for (int q = 0; q < 4; ++q) {
            // The single family modes start at 3 for family 1, so family 4 has mode 6.
            const int family = FamilyOfTurn(q), ownMode = 2 + family;
            std::vector<std::string> lines(s.pictures.size());
            std::vector<std::vector<std::string>> found(s.pictures.size());
            std::vector<char> ok(s.pictures.size(), 1);
            ParallelFor(s.pictures.size(), threads, [&](size_t i) {
                const MeasuredPicture& p = s.pictures[i];
                bool g8 = true, go = true;
                const std::vector<Det> d8 = OurFaces(p, q, 8, &g8), dOwn = OurFaces(p, q, ownMode, &go);
                // Both runs must succeed, since a missed face is the difference between the two.
                ok[i] = g8 && go;
                const std::vector<int> m8 = MatchFaces(p, d8), mOwn = MatchFaces(p, dOwn);
                // Tells for each box of mode 8 which marked face it lies on, -1 for a false one. A
                // box on an ignored face counts as true here.
                std::vector<int> truthOf(d8.size(), -1);
                for (size_t f = 0; f < p.faces.size(); ++f)
                    if (m8[f] >= 0) truthOf[size_t(m8[f])] = int(f);
                std::string cause;
                if (d8.empty()) cause = "nothing reported";
                else {
                    // The first reported face decides, so this relies on the detector giving its
                    // faces in the order it found them.
                    const int lockFamily = FamilyOfCode(d8[0].code);
                    char b[96];
                    if (lockFamily == family) std::snprintf(b, sizeof b, "the right family");
                    else
                        std::snprintf(b, sizeof b, "a %s face in family %d (code %d)", truthOf[0] >= 0 ? "true" : "false",
                                      lockFamily, d8[0].code);
                    cause = b;
                }
                int missed = 0;
                for (size_t f = 0; f < p.faces.size(); ++f)
                    if (!p.faces[f].ignore && mOwn[f] >= 0 && m8[f] < 0) {
                        ++missed;
                        // The cause is added once for each missed face, so the final table counts
                        // faces and not pictures.
                        found[i].push_back(cause);
                    }
                // Leaves the line empty, which the printing loop skips. ok was set earlier, so a
                // failed run is still noticed.
                if (!missed) return;
                char b[160];
                std::snprintf(b, sizeof b, "  %s: %d missed, scan ended in %s; reported:", p.name.c_str(), missed,
                              cause.c_str());
                lines[i] = b;
                for (size_t k = 0; k < d8.size(); ++k) {
                    std::snprintf(b, sizeof b, " [code %d at %.0f,%.0f side %.0f hits %d %s]", d8[k].code,
                                  d8[k].upright.cx(), d8[k].upright.cy(), d8[k].upright.side(), d8[k].hits,
                                  truthOf[k] >= 0 ? "true" : "false");
                    lines[i] += b;
                }
            });
            std::printf("%s, turned %d (family %d):\n", s.name.c_str(), 90 * q, family);
            for (size_t i = 0; i < lines.size(); ++i) {
                allOk = allOk && ok[i];
                if (!lines[i].empty()) std::printf("%s\n", lines[i].c_str());
                // Cuts off the code so that causes differing only in it share one count: "a true
                // face in family 2 (code 2)" is counted as "a true face in family 2". Where there
                // is no code, find returns npos and the whole text stays.
                for (const std::string& c : found[i]) ++causes[c.substr(0, c.find(" (code"))];
            }
        }
    }
    std::printf("faces mode 8 misses and the own mode finds, by where the scan ended:\n");
    for (const auto& c : causes) std::printf("  %3d %s\n", c.second, c.first.c_str());
    if (!allOk) std::fprintf(stderr, "the detector failed on some pictures\n");
    return allOk ? 0 : 1;
}

// One false face of mode 8 on a line, its place in the upright picture; with MODELGEN_DUMP=<folder>
// its surroundings (twice its side) are written there to look at.
void ListFalseFace(const PictureSet& s, const MeasuredPicture& p, int quarter, const Det& d) {
    std::printf("  false face: %s %s turned %d, code %d at %.0f,%.0f side %.0f, hits %d, confidence %d\n",
                s.name.c_str(), p.name.c_str(), 90 * quarter, d.code, d.upright.cx(), d.upright.cy(), d.upright.side(),
                d.hits, d.confidence);
    const char* dump = std::getenv("MODELGEN_DUMP");
    // Without the variable the line above is the whole output, and no picture is written.
    if (!dump) return;
    // The whole side is taken as half the window, which gives a window of twice the side about the
    // face.
    const double half = d.upright.side();
    const cv::Rect want(int(d.upright.cx() - half), int(d.upright.cy() - half), int(2 * half), int(2 * half));
    // Cuts the window to the picture, since taking a cv::Mat region beyond the edges throws. A
    // face of side 80 centred at x = 30 asks for -50 to 110 and gets 0 to 110.
    const cv::Rect cut = want & cv::Rect(0, 0, p.bgr.cols, p.bgr.rows);
    if (cut.empty()) return;
    std::string name = s.name + "_" + p.name + "_" + std::to_string(90 * quarter) + "_" + std::to_string(d.code) + "_" +
                       std::to_string(int(d.upright.cx())) + ".png";
    // A slash left in a set's or picture's name would be read as a folder in the path.
    for (char& c : name)
        if (c == '/') c = '_';
    // The cut-out is turned like the picture the detector saw, so the false face appears the way
    // it was reported.
    cv::imwrite(std::string(dump) + "/" + name, TurnPicture(p.bgr(cut), quarter));
}

// How the frontal faces of mode 8 got through the driver, true against false: a face of one
// hit comes from the final pass (confidence above 100, unverified); a face of two hits or
// more was grouped and then verified by the LUT Haar table of its pose.
int MeasureHits(const std::vector<PictureSet>& sets, int threads) {
    // The lowest hit count of each bucket, in the order of the printed columns. A count of 4
    // passes 2 and 3 but not 5, and so lands in bucket 2, printed as 3-4.
    static const int kLow[5] = {1, 2, 3, 5, 10};
    auto bucket = [](int hits) {
        int b = 0;
        while (b < 4 && hits >= kLow[b + 1]) ++b;
        return b;
    };
    bool allOk = true;
    for (const PictureSet& s : sets) {
        // [true, false][hits bucket]; final-pass confidences of each kind; faces of other families.
        int64_t count[2][5] = {}, others[2] = {};
        // Indexed like the counts, 0 for true and 1 for false faces. Confidences are kept whole
        // because the median needs the sorted list.
        std::vector<int> oneHit[2];
        for (int q = 0; q < 4; ++q) {
            std::vector<std::vector<std::pair<bool, Det>>> per(s.pictures.size());
            std::vector<char> ok(s.pictures.size(), 1);
            ParallelFor(s.pictures.size(), threads, [&](size_t i) {
                const MeasuredPicture& p = s.pictures[i];
                bool good = true;
                const std::vector<Det> d = OurFaces(p, q, 8, &good);
                ok[i] = good;
                std::vector<int> truthOf(d.size(), -1);
                const std::vector<int> m = MatchFaces(p, d);
                for (size_t f = 0; f < p.faces.size(); ++f)
                    if (m[f] >= 0) truthOf[size_t(m[f])] = int(f);
                for (size_t k = 0; k < d.size(); ++k) {
                    // A face too small to count or cut by the edge is neither true nor false.
                    if (truthOf[k] >= 0 && p.faces[size_t(truthOf[k])].ignore) continue;
                    // Stored with its verdict and counted later on the calling thread, so the
                    // counters need no lock.
                    per[i].push_back({truthOf[k] >= 0, d[k]});
                }
            });
            for (size_t i = 0; i < per.size(); ++i) {
                allOk = allOk && ok[i];
                for (const auto& [isTrue, d] : per[i]) {
                    const int t = isTrue ? 0 : 1;
                    // Called from the serial loop, so the lines come out in picture order and do
                    // not mix.
                    if (!isTrue) ListFalseFace(s, s.pictures[i], q, d);
                    // Codes other than 1 to 4 are counted apart and stay out of the hit buckets
                    // and confidences.
                    if (d.code < 1 || d.code > 4) {
                        ++others[t];
                        continue;
                    }
                    ++count[t][bucket(d.hits)];
                    if (d.hits == 1) oneHit[t].push_back(d.confidence);
                }
            }
        }
        std::printf("%s (%zu pictures, four turns), frontal faces of mode 8 by hits:\n", s.name.c_str(), s.pictures.size());
        for (int t = 0; t < 2; ++t) {
            int64_t all = 0;
            for (int64_t c : count[t]) all += c;
            std::printf("  %-5s %4lld: 1 hit (final pass) %lld, 2 hits %lld, 3-4 %lld, 5-9 %lld, 10+ %lld; other families %lld",
                        t ? "false" : "true", (long long)all, (long long)count[t][0], (long long)count[t][1],
                        (long long)count[t][2], (long long)count[t][3], (long long)count[t][4], (long long)others[t]);
            std::vector<int>& c = oneHit[t];
            if (!c.empty()) {
                std::sort(c.begin(), c.end());
                // For an even number of values this is the upper of the two middle ones: with four
                // values, the third.
                std::printf("; final-pass confidence min %d, median %d, max %d", c.front(), c[c.size() / 2], c.back());
            }
            std::printf("\n");
        }
    }
    if (!allOk) std::fprintf(stderr, "the detector failed on some pictures\n");
    return allOk ? 0 : 1;
}

}  // namespace

int RunMeasurePictures(const std::string& scratch, int threads, const PictureMeasures& what) {
    // Comes before the loading because the shake measure builds its own pictures and needs no
    // sets. When several measures are asked for, the first test that holds wins: shake, hits,
    // rolled, locks, then the plain sets.
    if (what.shake) return MeasureShake(threads);
    std::vector<PictureSet> sets;
    std::string err;
    if (!LoadPictureSets(scratch, threads, &sets, &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    // Done before the choice of measure, so hits, rolled, locks and the plain sets all work on the
    // reduced set.
    if (what.heldDoc)
        for (PictureSet& set : sets)
            if (set.name == "opencv-doc") {
                auto& v = set.pictures;
                v.erase(std::remove_if(v.begin(), v.end(),
                                       [](const MeasuredPicture& p) { return IsDocFaceTrainingPicture(p.name); }),
                        v.end());
                // The new name appears in the report and as the key of the summaries, so these
                // figures are not confused with those of the full set.
                set.name = "opencv-doc held";
                std::fprintf(stderr, "opencv-doc: the %zu pictures held out of --doc-faces\n", v.size());
            }
    if (what.hits) {
        // Joined to the other sets just for the hits measure, so the recall and false face figures
        // of the other measures do not include training pictures.
        PictureSet training;
        LoadTrainingNonFaces(scratch, threads, &training);
        sets.push_back(std::move(training));
        return MeasureHits(sets, threads);
    }
    if (what.rolled) return MeasureRolled(sets, threads);
    return what.locks ? MeasureLocks(sets, threads) : MeasureSets(sets, threads);
}

int RunMeasureDriverFalseFaces(const std::string& scratch, int threads) {
    PictureSet held;
    LoadHeldOutNonFaces(scratch, threads, &held);
    // Stops here, since zero pictures would print as zero false faces and look like a perfect
    // result.
    if (held.pictures.empty()) {
        std::fprintf(stderr, "no held-out non-face picture in %s\n", scratch.c_str());
        return 1;
    }
    std::printf("driver (mode 8, 640 px wide) on the %zu held-out non-face pictures:\n", held.pictures.size());
    bool allOk = true;
    for (int q = 0; q < 4; ++q) {
        std::vector<Tally> per(held.pictures.size());
        std::vector<char> ok(per.size(), 1);
        ParallelFor(per.size(), threads, [&](size_t i) {
            bool good = true;
            // A reported face that matches no marked one counts as false, and on non-face pictures
            // that is the figure wanted. Recall is left out of the printed line for the same
            // reason.
            Score(held.pictures[i], OurFaces(held.pictures[i], q, 8, &good), &per[i]);
            ok[i] = good;
        });
        const Tally t = MergeTallies(per, ok, &allOk);
        char who[16];
        std::snprintf(who, sizeof who, "turn %d", 90 * q);
        PrintTally(who, t, false, true);
    }
    // The figures of the four turns are printed even after a failure, so a script has to look at
    // the exit code.
    return allOk ? 0 : 1;
}

}  // namespace modelgen
