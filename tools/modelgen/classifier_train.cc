/*
 * Trains the lookup tables of the smile and blink cascades, measures them and splices their
 * stages. Labelled faces become eye and mouth crops with a target box; each crop is scaled and
 * integrated, its windows are labelled by how they sit on the target, and boosting learns stages
 * from them. The stages are encoded as 32-bit words, which the runtime's own cascade code replays
 * on the same windows before the table is written as source. One set of crops serves every table
 * of a run, and measuring rebuilds such a set for its held-out part. Joining works on the words
 * alone, so it depends on the exact layout the encoder writes.
 */
#include "classifier_train.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>

#include "boost.h"
#include "cascade_train.h"
#include "classifier_data.h"
#include "classifier_samples.h"
#include "data.h"
#include "smileblink/blink_internal.h"
#include "smileblink/engine_common.h"
#include "smileblink/storage_internal.h"
#include "smileblink/models/models.h"
#include "smileblink/smile_internal.h"
#include "smileblink/smileblink.h"
#include "tables.h"

namespace modelgen {

namespace {

// ---- the nine tables ------------------------------------------------------------------
enum class Role { kMouth, kYaw, kState, kOpen, kClosed };
// One output table and how to train it. The window size and the stage counts describe the words
// that Encode writes and StageWords later recognises; the remaining fields steer the training or
// name the result.
struct TableRecipe {
    const char* name;
    const char* file;
    int W, H;
    // Features per stage, so its length is the number of stages. Training is told to hit these
    // counts exactly, and StageWords tells tables of the same window size apart by them.
    std::vector<int> counts;
    Role role;
    const char* key;  // for --only
    double recall;    // share of the framing windows each stage keeps
    int candidates;   // features drawn per boosting round (a quick run draws a quarter)
};
// The order is part of the contract: the index of a recipe goes into its training seed, and
// RunMeasureClassifiers pairs the entry with tzsb::kModelTables at the same index. Moving an entry
// changes what is trained and which shipped table is measured under which name.
const std::vector<TableRecipe>& Recipes() {
    static const std::vector<TableRecipe> kRecipes = {
        {"casYaw_RotationNeg_Orient9_Weak10_Mouth_Wipe_Save_Mem", "casYaw_RotationNeg_Orient9_Weak10_Mouth_Wipe_Save_Mem.cc", 20, 14,
         {3, 10, 15, 20, 30, 45, 55, 65, 75, 85, 90, 100}, Role::kYaw, "yaw", 0.97, 400},
        {"cascSmile26_Save_Mem", "cascSmile26_Save_Mem.cc", 20, 14, {10, 20, 25, 30, 40, 50, 60, 70, 80, 90}, Role::kMouth, "smile26", 0.97, 400},
        {"cascSmile27_Save_Mem", "cascSmile27_Save_Mem.cc", 20, 14, {10, 20, 25, 30, 40, 50, 60, 70, 55}, Role::kMouth, "smile27", 0.97, 400},
        {"cascSmile28_Save_Mem", "cascSmile28_Save_Mem.cc", 20, 14, {10, 20, 25, 30, 40, 50, 60, 64}, Role::kMouth, "smile28", 0.97, 400},
        {"cascSmile30_Save_Mem", "cascSmile30_Save_Mem.cc", 20, 14, {10, 20, 25, 30, 40, 50, 60, 60}, Role::kMouth, "smile30", 0.97, 400},
        {"cascKidSmile_Save_Mem", "cascKidSmile_Save_Mem.cc", 20, 14, {8, 14, 17, 20, 26, 31, 33, 17}, Role::kMouth, "kid", 0.97, 400},
        {"cascSmile_state_Save_Mem", "cascSmile_state_Save_Mem.cc", 20, 14, {67}, Role::kState, "state", 0.5, 400},
        {"cascBlink_Save_Mem_Eye_Open", "cascBlink_Save_Mem_Eye_Open.cc", 19, 12, {10, 20, 25, 30, 35, 40, 50, 60, 70, 24}, Role::kOpen, "open", 0.975, 1600},
        {"cascBlink_Save_Mem_Eye_Close", "cascBlink_Save_Mem_Eye_Close.cc", 24, 17, {3, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100},
         Role::kClosed, "closed", 0.996, 1600}};
    return kRecipes;
}

bool IsEye(Role r) { return r == Role::kOpen || r == Role::kClosed; }
Path PathOf(Role r) { return IsEye(r) ? Path::kEye : Path::kMouth; }

// Lookup values per unit of the boosting's table (its int16 steps), for the detection tables.
constexpr int32_t kLutFactor = 512;
// Encode refuses a table with a lookup value beyond this in either direction. An int16 step of
// 32767 times kLutFactor is 16776704, well under it; the state table can pass it, since a factor
// of 1100 gives 36043700 even before the shift is added.
constexpr int32_t kLutLimit = 35791394;

// ---- crops ---------------------------------------------------------------------------------
enum CropKind { kOpenEye, kClosedEye, kMouth0, kMouthYaw, kNonFaceEye, kNonFaceMouth };
// One crop with everything needed to label and read its windows. Each sample taken from it shares
// ownership of its scaled images, so samples stay valid after the item itself has gone.
struct CropItem {
    int kind = 0;
    bool held = false;
    int label = 0;  // smile label of the face (mouth crops)
    // False for crops of pictures without faces; WindowLabel then makes every window of the crop a
    // negative and target is not read.
    bool hasTarget = false;
    CropBox target;  // the eye or mouth in crop coordinates
    // Five entries once AddScales has run. On eye crops the entries 1 and 3 stay null, and
    // ForEachWindow steps over null entries.
    std::vector<std::shared_ptr<const ScaledCrop>> scaled;  // by scale number
};

// Takes the median of each coordinate by itself, so the result need not equal one of the given
// boxes, and a few wrong teacher boxes hardly move it. With an even count the upper middle value
// is used: of four values, the third. The fallback covers a teacher that found nothing.
CropBox Median(std::vector<CropBox> v, CropBox fallback) {
    if (v.empty()) return fallback;
    CropBox m;
    auto med = [&](double CropBox::*p) {
        std::vector<double> x;
        for (const auto& b : v) x.push_back(b.*p);
        std::sort(x.begin(), x.end());
        return x[x.size() / 2];
    };
    m.x = med(&CropBox::x);
    m.y = med(&CropBox::y);
    m.w = med(&CropBox::w);
    m.h = med(&CropBox::h);
    return m;
}

void AddScales(CropItem* it, const Grey& crop, bool eye) {
    it->scaled.resize(5);
    for (int k = 0; k <= 4; ++k) {
        if (eye && (k & 1)) continue;  // the eye searches use scales 4, 2 and 0
        it->scaled[size_t(k)] = ScaleCrop(crop, k, eye ? Path::kEye : Path::kMouth);
    }
}

// Where a lid goes on an eye the eye teacher placed: its box is little wider than the eye
// opening, and a closed lid mostly reaches past both corners, at heights and widths that
// vary from face to face (0.85 to 1.75 times the teacher's box, from 0.05 of it above its
// centre to 0.06 below).
EyeInPicture LidPlace(const EyeInPicture& eye, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    EyeInPicture lid = eye;
    // The shifts are scaled by the width of the given eye, not by the lid's own new width, so a
    // wide lid does not also drift farther.
    lid.cx += 0.03 * eye.w * u(rng);
    // The range is lopsided on purpose of the constants: 0.005 - 0.055 gives -0.05 and 0.005 +
    // 0.055 gives 0.06 of the eye width.
    lid.cy += eye.w * (0.005 + 0.055 * u(rng));
    lid.w *= 1.3 + 0.45 * u(rng);
    return lid;
}

struct CropSet {
    std::vector<CropItem> items;
};

// Crops of every face (jittered boxes, mirrored pictures) as the engines cut them, with
// the teachers' eye and mouth boxes; eye crops of the same faces with both eyes closed;
// crops of pictures without faces.
bool BuildCrops(const std::vector<LabelledFace>& faces, const std::vector<Grey>& nonFace,
                const std::vector<Grey>& heldNonFace, bool quick, uint64_t seed, CropSet* set, std::string* error) {
    // Two passes over the faces. The first asks the teachers where eyes and mouths usually lie on
    // plain crops; the second cuts the jittered and mirrored crops and uses those medians as the
    // expected place. All random draws but those for the spectacles come from one generator, so
    // adding or moving a draw changes every crop after it.
    Teachers teach;
    if (!teach.Load(error)) return false;
    std::mt19937_64 rng(seed);
    // Where the teachers' boxes lie on the plain crops: the expectation for every other crop.
    std::vector<CropBox> eyes, mouths, yaws;
    // The first pass hands these to the teachers as the expected place, and they also stand in for
    // the medians when a teacher finds no box at all.
    const CropBox eyeGuess{15, 22, 30, 30}, mouthGuess{13, 14, 22, 12};
    for (const auto& f : faces) {
        Grey a, b, m;
        CropBox e;
        if (f.eyes) {
            EyeCrops(f.picture, f.box, &a, &b);
            if (teach.Eye(a, eyeGuess, 20, &e)) eyes.push_back(e);
            if (teach.Eye(b, eyeGuess, 20, &e)) eyes.push_back(e);
        }
        if (MouthCrop(f.picture, f.box, 0, &m) && teach.Mouth(m, mouthGuess, 14, &e)) mouths.push_back(e);
        // Wide mouths are sampled from pass 1 only; the median found here also serves as the
        // expected place for pass 2 below.
        if (MouthCrop(f.picture, f.box, 1, &m) && teach.Mouth(m, mouthGuess, 16, &e)) yaws.push_back(e);
    }
    const CropBox eyeAt = Median(eyes, eyeGuess), mouthAt = Median(mouths, mouthGuess), yawAt = Median(yaws, mouthGuess);
    std::fprintf(stderr, "teachers: %zu eyes, %zu mouths, %zu wide mouths on %zu faces; eye at %.1f %.1f w %.1f, "
                         "mouth at %.1f %.1f w %.1f\n",
                 eyes.size(), mouths.size(), yaws.size(), faces.size(), eyeAt.cx(), eyeAt.cy(), eyeAt.w, mouthAt.cx(),
                 mouthAt.cy(), mouthAt.w);
    struct Jitter {
        double dx, dy, s;
    };
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int teacherMiss = 0, used = 0, faceIndex = -1;
    for (const auto& f0 : faces) {
        // Counted before the skip below, so leaving out held-out copies does not change which
        // faces wear spectacles or the seed those are drawn with.
        ++faceIndex;
        if (f0.held && faceIndex % 2) continue;  // half the held-out copies are enough to measure
        // Each copy's boxes: its own and two as the detector may place them (centre off by
        // up to a twentieth of the side, side off by up to 15%).
        std::vector<Jitter> jitters = {{0, 0, 1}};
        // The braces fix the order of the three draws as dx, dy, s, so one seed gives one set of
        // boxes. The boxes are drawn once per face and shared by the plain and the mirrored
        // picture.
        for (int k = 0; k < (quick ? 1 : 2); ++k) jitters.push_back({0.05 * u(rng), 0.05 * u(rng), 1.0 + 0.15 * u(rng)});
        for (int mir = 0; mir < 2; ++mir) {
            LabelledFace f = f0;
            if (mir) {
                f.picture = Mirror(f0.picture);
                // Box edges are inclusive pixel positions, so x maps to width - 1 - x and left and
                // right trade places. In a picture 200 wide, a box from 50 to 119 becomes 80 to
                // 149 and keeps its extent of 69.
                f.box[0] = f0.picture.width - 1 - f0.box[2];
                f.box[2] = f0.picture.width - 1 - f0.box[0];
                // The mirrored picture's first region holds the other eye.
                for (int e = 0; e < 2; ++e) {
                    // The whole record of the other eye is taken over and only its horizontal
                    // centre is reflected; height and width do not change in a mirror.
                    f.eye[e] = f0.eye[1 - e];
                    f.eye[e].cx = f0.picture.width - 1 - f0.eye[1 - e].cx;
                }
            }
            // Both eyes closed, at the places of the eyes. Every third copy wears drawn
            // spectacles, open and closed (one face here wears real ones).
            // A lid of its own for each of the copy's boxes.
            Grey closedPics[3] = {f.picture, f.picture, f.picture}, openPic = f.picture;
            {
                Grey a, b;
                EyeCrops(f.picture, f.box, &a, &b);
                // Whether the teacher finds the eyes is not asked here, since the closed pictures
                // are made either way. The loop over the two eyes below leaves out the crops on
                // which it finds none.
                CropBox e1 = eyeAt, e2 = eyeAt;
                if (!f.placed) {
                    teach.Eye(a, eyeAt, 10, &e1);
                    teach.Eye(b, eyeAt, 10, &e2);
                }
                // The teachers answer in crop coordinates while lids and spectacles are drawn on
                // the picture, so their boxes are mapped back through the face box; the flag says
                // which of the two eye regions a box came from. Placed eyes are in picture
                // coordinates already.
                const EyeInPicture p1 = f.placed ? f.eye[0] : EyeToPicture(f.box, false, e1);
                const EyeInPicture p2 = f.placed ? f.eye[1] : EyeToPicture(f.box, true, e2);
                // Both lids go onto the same picture, and LidPlace draws anew for each, so the two
                // eyes of a face close a little differently.
                for (Grey& closedPic : closedPics) {
                    CloseEye(&closedPic, LidPlace(p1, rng), rng);
                    CloseEye(&closedPic, LidPlace(p2, rng), rng);
                }
                if (faceIndex % 3 == 1) {
                    // A generator of its own, seeded by face and mirroring, so that faces with and
                    // without spectacles take the same number of draws from the main one.
                    std::mt19937_64 frames(seed + 31 * uint64_t(faceIndex) + uint64_t(mir));
                    DrawGlasses(&openPic, p1, p2, frames);
                    for (Grey& closedPic : closedPics) {
                        // Reseeding gives each closed picture the same draws as the open one.
                        // Otherwise the frames would differ between the open and the closed copy,
                        // and a table could learn the spectacles instead of the eyelid.
                        frames.seed(seed + 31 * uint64_t(faceIndex) + uint64_t(mir));
                        DrawGlasses(&closedPic, p1, p2, frames);
                    }
                }
            }
            for (size_t j = 0; j < jitters.size(); ++j) {
                int32_t box[4];
                JitterBox(f.box, jitters[j].dx, jitters[j].dy, jitters[j].s, box);
                // A jittered box that leaves the picture is dropped rather than clamped, which
                // would change its size and centre. The right and bottom edges are inclusive, so
                // an edge equal to the width is already outside.
                if (box[0] < 0 || box[1] < 0 || box[2] >= f.picture.width || box[3] >= f.picture.height) continue;
                // Only the first jittered box of a training face gets noise. Held-out crops stay
                // free of it, so the measurements are made on clean pixels.
                const bool noisy = !f.held && (j % 2 == 1);
                Grey plain[2], crops[2], closed[2];
                // The plain crops are for the teacher alone: they carry no lids and no drawn
                // spectacles that could mislead it. The items are made from the other two pairs.
                EyeCrops(f.picture, box, &plain[0], &plain[1]);
                EyeCrops(openPic, box, &crops[0], &crops[1]);
                // There are at most three boxes, so the remainder is the box's own index and each
                // box gets its own pair of lids.
                EyeCrops(closedPics[j % 3], box, &closed[0], &closed[1]);
                if (std::getenv("MODELGEN_DUMP") && set->items.size() < 400 && j == 0 && !mir) {
                    // Debugging aid: the plain and closed eye crops as PGM files.
                    for (int c = 0; c < 2; ++c) {
                        const Grey& g = c ? closed[0] : crops[0];
                        const std::string path = std::string(std::getenv("MODELGEN_DUMP")) + "/" + std::to_string(set->items.size()) +
                                                 (c ? "_closed.pgm" : "_open.pgm");
                        if (FILE* out = std::fopen(path.c_str(), "wb")) {
                            std::fprintf(out, "P5 %d %d 255\n", g.width, g.height);
                            std::fwrite(g.pixels.data(), 1, g.pixels.size(), out);
                            std::fclose(out);
                        }
                    }
                }
                for (int which = 0; which < 2 && f.eyes; ++which) {
                    CropBox e;
                    if (f.placed) {
                        // Placed once at the face's own resolution, where the teacher sees best.
                        e = EyeToCrop(box, which == 1, f.eye[which]);
                    } else if (!teach.Eye(plain[which], eyeAt, 10, &e)) {
                        ++teacherMiss;
                        continue;
                    }
                    ++used;
                    // The open and the closed crop share one target, because the lid was drawn
                    // over the place of the eye. WindowLabel widens that target for the closed
                    // table, so it is stored here as the eye's box in both cases.
                    for (int c = 0; c < 2; ++c) {
                        Grey g = c ? closed[which] : crops[which];
                        if (noisy) AddNoise(&g, 4.0, rng);
                        CropItem it;
                        it.kind = c ? kClosedEye : kOpenEye;
                        it.held = f.held;
                        it.hasTarget = true;
                        it.target = e;
                        AddScales(&it, g, true);
                        set->items.push_back(std::move(it));
                    }
                }
                // Mouths are cut from the picture without lids or spectacles. Passes 1 and 2 both
                // yield wide mouth crops, which train the turned-mouth table, while pass 0 feeds
                // the others.
                for (int pass = 0; pass < 3; ++pass) {
                    Grey m;
                    if (!MouthCrop(f.picture, box, pass, &m)) continue;
                    CropBox e;
                    const CropBox& at = pass == 0 ? mouthAt : yawAt;
                    if (!teach.Mouth(m, at, 8, &e)) {
                        // The teacher is unsure on small mouths: its usual place then.
                        e = at;
                    }
                    // Noise is added after the teacher has looked, so it cannot move the target
                    // box.
                    if (noisy) AddNoise(&m, 4.0, rng);
                    CropItem it;
                    it.kind = pass == 0 ? kMouth0 : kMouthYaw;
                    it.held = f.held;
                    it.label = f.label;
                    it.hasTarget = true;
                    it.target = e;
                    AddScales(&it, m, false);
                    set->items.push_back(std::move(it));
                }
            }
        }
    }
    // The first number counts eye regions, each of which gave two items, one open and one closed.
    // Regions of one face are counted again for each box and for the mirrored picture.
    std::fprintf(stderr, "eye crops: %d with a teacher eye, %d without (left out)\n", used, teacherMiss);
    // Pictures without faces: random squares (eyes) and mouth-shaped rectangles.
    auto addNonFace = [&](const std::vector<Grey>& pics, bool held, int count) {
        if (pics.empty()) return;
        for (int i = 0; i < count; ++i) {
            const Grey& p = pics[size_t(rng() % pics.size())];
            for (int eye = 0; eye < 2; ++eye) {
                // The widest region whose height still fits in the picture. For a mouth in a
                // picture 100 x 40 that is 40 * 48 / 38 = 50.
                const int maxW = std::min(p.width, eye ? p.height : p.height * 48 / 38);
                if (maxW < 24) continue;
                // The width runs from 20 to maxW - 1, which keeps the region inside the picture
                // and the moduli of the next line above zero. With maxW 50 the widest mouth region
                // is 49 x 38, and in a picture 40 high it may start at rows 0 to 2.
                const int w = 20 + int(rng() % uint64_t(std::max(1, maxW - 20)));
                const int h = eye ? w : w * 38 / 48;
                const int x = int(rng() % uint64_t(p.width - w + 1)), y = int(rng() % uint64_t(p.height - h + 1));
                const Grey g = CropRegion(p, x, y, w, h, eye ? tzsb::kEyeCrop : tzsb::kMouthW,
                                          eye ? tzsb::kEyeCrop : tzsb::kMouthH, rng() % 2);
                // No target is set, and that is what marks each window of this crop as one that
                // must not pass.
                CropItem it;
                it.kind = eye ? kNonFaceEye : kNonFaceMouth;
                it.held = held;
                AddScales(&it, g, eye);
                set->items.push_back(std::move(it));
            }
        }
    };
    // Each round tries one eye crop and one mouth crop, so 1500 rounds give up to 3000 items.
    addNonFace(nonFace, false, quick ? 300 : 1500);
    addNonFace(heldNonFace, true, 300);
    return true;
}

// ---- windows and their labels ------------------------------------------------------------
struct HitBox {
    // Kept as doubles for the comparisons in WindowLabel; FoundInCrop cuts them to whole pixels
    // before it hands them to the grouping code.
    double x, y, w, h;
};

// The scales and window positions the engine visits for a table, with each window's box in
// crop coordinates.
template <class Fn>
void ForEachWindow(Role role, const CropItem& it, Fn fn) {
    // Calls fn from scale 4 down to 0 and, within a scale, row by row from left to right.
    // FoundInCrop depends on this order for its column skips and for finding a group as soon as
    // enough hits have gathered. fn has no way to end the walk early.
    const bool eye = IsEye(role);
    // A crop of the other path is integrated differently (halved sums, wider rows): the
    // engine never runs this table on it.
    const bool eyeItem = it.kind == kOpenEye || it.kind == kClosedEye || it.kind == kNonFaceEye;
    if (eyeItem != eye) return;
    // These sizes also stand in the recipes, CollectWindows, RandomWindows and Miner. They must
    // agree, because features are drawn inside the recipe's window but read from windows placed
    // with these numbers.
    const int W = role == Role::kOpen ? 19 : (role == Role::kClosed ? 24 : 20);
    const int H = role == Role::kOpen ? 12 : (role == Role::kClosed ? 17 : 14);
    for (int k = 4; k >= 0; --k) {
        const auto& c = it.scaled[size_t(k)];
        if (!c) continue;
        const int64_t f = factorTable115[k];
        // Maps a window position to crop pixels in fixed point with 24 fraction bits: the middle
        // of the step, rounded. With a factor of 2^25, a step of two pixels, position 10 gives 20
        // + 1 + 0.5, cut to 21.
        auto at = [f](int p) { return double((f * p + (f >> 1) + (int64_t(1) << 23)) >> 24); };
        const double bw = tzsb::Q24(W, f), bh = tzsb::Q24(H, f);
        int x0 = 0, x1, y0 = 0, y1;
        if (eye) {
            // Closed windows at every position; the open window centred inside each.
            const int off = role == Role::kOpen ? 2 : 0;
            // The open window of 19 x 12 sits two pixels inside the closed one of 24 x 17, so both
            // tables visit the same number of places. On a crop 60 wide the closed window starts
            // at 0 to 36 and the open one at 2 to 38.
            x0 = y0 = off;
            x1 = c->width - 24 + off;
            y1 = c->height - 17 + off;
        } else {
            // A mouth crop 48 x 38 is searched at x from 0 to 25 and y from 0 to 22. A crop too
            // small for the window gives a negative end, and the loops then do not run.
            x1 = c->width - W - 3;
            y1 = c->height - H - 2;
        }
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) fn(c, x, y, HitBox{at(x), at(y), bw, bh});
    }
}

// +1 a window framing the crop's eye or mouth as the table should, -1 a window that must
// not pass, 0 a window left out (near but not framing).
int WindowLabel(Role role, const CropItem& it, const HitBox& b) {
    // Whether this crop shows what the table is meant to find. Only such crops can yield positives
    // or windows that are left out for being too near; the smile and the state tables both take
    // pass 0 mouths.
    const bool sameKind = (role == Role::kOpen && it.kind == kOpenEye) || (role == Role::kClosed && it.kind == kClosedEye) ||
                          ((role == Role::kMouth || role == Role::kState) && it.kind == kMouth0) ||
                          (role == Role::kYaw && it.kind == kMouthYaw);
    if (!it.hasTarget) return -1;
    HitBox e = b;
    double want = it.target.w;
    // A closed lid reaches past the eye opening, so the wanted window is a third wider than the
    // target. For a target 30 wide that is 40, and windows from 32 to 50 wide can count as
    // framing.
    if (role == Role::kClosed) want = it.target.w * 4 / 3;
    if (role == Role::kYaw) {
        // The turned-mouth box loses an eighth on its left and top before it is used.
        e = {b.x + b.w / 8, b.y + b.h / 8, b.w * 7 / 8, b.h * 7 / 8};
    }
    // Distances run between centres and are judged against the wanted width on both axes, so the
    // height of the target is not compared at all.
    const double dx = std::fabs(e.x + e.w / 2 - it.target.cx()), dy = std::fabs(e.y + e.h / 2 - it.target.cy());
    const double ratio = e.w / want;
    const bool eyeCrop = it.kind == kOpenEye || it.kind == kClosedEye;
    const bool mouthCrop = it.kind == kMouth0 || it.kind == kMouthYaw;
    if (IsEye(role) && !eyeCrop) return -1;
    if (!IsEye(role) && !mouthCrop) return -1;
    // For a wanted width of 30, a framing window has its centre within 3.6 pixels across and 4.2
    // down and is 24 to 37.5 wide.
    const bool frames = dx <= 0.12 * want && dy <= 0.14 * want && ratio >= 0.8 && ratio <= 1.25;
    // A wider ring round the framing range: for a wanted width of 30, centres within 15 pixels and
    // widths from 16.5 to 54. Windows in the ring but not framing would be doubtful examples of
    // either class, so on a crop of the table's own kind they get no label.
    const bool near = dx <= 0.5 * want && dy <= 0.5 * want && ratio >= 0.55 && ratio <= 1.8;
    if (sameKind) return frames ? 1 : (near ? 0 : -1);
    // An eye of the other kind: near windows are the hard negatives. Mouths of the other
    // passes are left out (the crops overlap).
    if (IsEye(role)) return near ? -1 : (frames ? -1 : -1);
    return 0;
}

struct LabelledWindows {
    std::vector<ClassifierSample> positives, negatives;
    std::vector<int> positiveLabel;  // smile label of each positive (state table)
};

// Gathers the framing windows of the training or the held-out crops in full, and a random share of
// the windows that must not pass. The size of the positive list is up to the caller to limit.
LabelledWindows CollectWindows(Role role, const CropSet& set, bool held, size_t maxNegatives, std::mt19937_64& rng) {
    LabelledWindows out;
    const Path path = PathOf(role);
    const int W = role == Role::kOpen ? 19 : (role == Role::kClosed ? 24 : 20);
    const int H = role == Role::kOpen ? 12 : (role == Role::kClosed ? 17 : 14);
    std::vector<ClassifierSample> neg;
    for (const CropItem& it : set.items) {
        if (it.held != held) continue;
        ForEachWindow(role, it, [&](const std::shared_ptr<const ScaledCrop>& c, int x, int y, const HitBox& b) {
            const int l = WindowLabel(role, it, b);
            if (l == 0) return;
            ClassifierSample s = MakeWindow(c, x, y, W, H, path);
            if (s.inv == 0) return;  // flat: the runtime rejects it before any stage
            if (l > 0) {
                out.positives.push_back(s);
                out.positiveLabel.push_back(it.label);
            } else {
                neg.push_back(s);
            }
        });
    }
    // Shuffling before the cut spreads the kept negatives over the crops; the first ones in order
    // would come from the first few faces only.
    std::shuffle(neg.begin(), neg.end(), rng);
    if (neg.size() > maxNegatives) neg.resize(maxNegatives);
    out.negatives = std::move(neg);
    return out;
}

// ---- the runtime over a table's words ------------------------------------------------------
class LibraryCascade {
public:
    // Loads the cascade from the member copy of the words, not from the caller's vector, so the
    // words last as long as the cascade that was loaded from them.
    LibraryCascade(const std::vector<uint32_t>& words, Role role) : words_(words), role_(role) {
        const bool eye = IsEye(role);
        cascade_ = YOVRI_zqLoadHidScaledHaarCascade_SAVEMEM(words_.data(), eye ? 6 : 5, nullptr);
        sum_ = YOVRI_qzqCreateImage(64, eye ? 63 : 41, YOVRI_DEPTH_16S, 1, nullptr);
        // One row and one column more than the 60 x 60 eye crop and the 48 x 38 mouth crop, as
        // integral images have.
        sq_ = YOVRI_qzqCreateImage(eye ? 61 : 49, eye ? 61 : 39, YOVRI_DEPTH_32S, 1, nullptr);
        // The cascade is tied to these two images once. Changing to another crop therefore means
        // copying its values into them, not exchanging the images.
        tzsb::BindCascade(cascade_, sum_, sq_);
    }
    ~LibraryCascade() {
        void* p = cascade_;
        YOVRI_qzqFree(&p, nullptr);
        YOVRI_qzqReleaseImage(&sum_, nullptr);
        YOVRI_qzqReleaseImage(&sq_, nullptr);
    }
    // The object owns three library handles that its destructor frees; a copy would free them
    // twice.
    LibraryCascade(const LibraryCascade&) = delete;
    LibraryCascade& operator=(const LibraryCascade&) = delete;
    void Bind(const ScaledCrop& c) {
        // The address stands for the crop, which saves the copy for neighbouring windows of one
        // crop. It holds only while crops stay alive and unchanged during the life of this object;
        // the callers ensure it by holding the samples or the crop set.
        if (&c == bound_) return;
        bound_ = &c;
        // The values are copied as one block, rows and all, with no change of stride. A smaller
        // scale overwrites just the front of the image, and what lies behind keeps the values of
        // an earlier crop.
        std::memcpy(sum_->imageData, c.sum.data(), std::min<size_t>(c.sum.size() * 2, size_t(sum_->widthStep) * sum_->height));
        std::memcpy(sq_->imageData, c.sq.data(), std::min<size_t>(c.sq.size() * 4, size_t(sq_->widthStep) * sq_->height));
    }
    // Callers take a result of -1 as a window that passed every stage and then read its margin;
    // FoundInCrop also reads a small non-negative result as an early rejection. Eye and mouth
    // tables go through different runtime functions, chosen by the role given at construction.
    int32_t Run(const ScaledCrop& c, int x, int y, int64_t* margin, int32_t reuse, int32_t* inv) {
        Bind(c);
        return IsEye(role_) ? YOVRI_zqRunHaarClassifierCascade_Blink_SaveMem_ResizeImage(cascade_, x, y, margin, reuse, inv)
                            : YOVRI_zqRunHaarClassifierCascade_Smile_SaveMem_ResizeImage(cascade_, x, y, margin, reuse, inv);
    }
    YOVRI_HAARCASCADE* cascade() { return cascade_; }

private:
    std::vector<uint32_t> words_;
    Role role_;
    YOVRI_HAARCASCADE* cascade_ = nullptr;
    YOVRI_IMAGE* sum_ = nullptr;
    YOVRI_IMAGE* sq_ = nullptr;
    const ScaledCrop* bound_ = nullptr;
};

// Whether the engine's search with this table finds an eye or a mouth in the crop: the
// engine's scales, positions, column skips and groupings, the runtime's arithmetic.
bool FoundInCrop(LibraryCascade& lc, Role role, const CropItem& it) {
    YOVRI_MemStorage* st = YOVRI_qzqCreateMemStorage(0, nullptr);
    // The element size must match the records pushed below: eight 32-bit values for an eye, four
    // for a mouth. The sequences live in the one storage, so releasing it at the end frees them
    // together.
    YOVRI_Seq* hits = YOVRI_qzqCreateSeq(0, tzsb::kSeqHeader, IsEye(role) ? 32 : 16, st, nullptr);
    YOVRI_Seq* result = YOVRI_qzqCreateSeq(0, tzsb::kSeqHeader, 20, st, nullptr);
    bool found = false;
    const int skipBelow = role == Role::kYaw ? 5 : 4;
    int lastY = -1;
    bool skip = false;
    ForEachWindow(role, it, [&](const std::shared_ptr<const ScaledCrop>& c, int x, int y, const HitBox& b) {
        // The walk cannot be broken off, so once a group is found the remaining calls return at
        // once.
        if (found) return;
        // A skip never carries over into the next row.
        if (y != lastY) skip = false, lastY = y;
        // After an early rejection the next column is passed over without being run, and that
        // clears the flag, so two columns in succession are never skipped. With x = 4 rejected at
        // stage 2, x = 5 is left out and x = 6 is run.
        if (!IsEye(role) && skip) {
            skip = false;
            return;
        }
        int64_t m = 0;
        int32_t inv = 0;
        const int32_t r = lc.Run(*c, x, y, &m, 0, &inv);
        if (r == -1) {
            if (IsEye(role)) {
                const uint64_t um = uint64_t(m);
                // The 64-bit margin travels as its low and its high half in the last two fields: a
                // margin of 2^32 + 2 is stored as 2 and 1.
                const int32_t rec[8] = {0, int32_t(b.x), int32_t(b.y), int32_t(b.w), int32_t(b.h), 0, int32_t(uint32_t(um)),
                                        int32_t(uint32_t(um >> 32))};
                YOVRI_qzqSeqPush(hits, rec, nullptr);
                const int minN = role == Role::kOpen ? 3 : 6;
                // From the smallest useful number of hits on, the grouping is run again after
                // every further hit: from three hits for open eyes and from six for closed ones.
                // The search ends at the first hit that completes a group.
                if (hits->total > minN - 1) {
                    YOVRI_Seq* cls = YOVRI_qzqCreateSeq(0, tzsb::kSeqHeader, 32, st, nullptr);
                    YOVRI_PatternRec(hits, cls, result, minN, nullptr);
                    found = result->total > 0;
                }
            } else {
                const int32_t rec[4] = {int32_t(b.x), int32_t(b.y), int32_t(b.w), int32_t(b.h)};
                YOVRI_qzqSeqPush(hits, rec, nullptr);
                // While the search runs, mouths need five hits before a grouping is tried.
                if (hits->total >= 5) {
                    YOVRI_PatternRec_Mini(hits, result, 5, nullptr);
                    found = result->total > 0;
                }
            }
        } else if (r >= 0 && r <= skipBelow) {
            skip = true;
        }
    });
    // After the last window, mouths get one more try with a lower demand. A crop with four hits in
    // total is never grouped above and is decided here.
    if (!found && !IsEye(role) && hits->total >= 3) {
        YOVRI_PatternRec_Mini(hits, result, 3, nullptr);
        found = result->total > 0;
    }
    YOVRI_qzqReleaseMemStorage(&st, nullptr);
    return found;
}

std::string Percent(int a, int b) {
    char buf[64];
    // The larger of 1 and b keeps an empty kind from dividing by zero; it prints as 0/0 (0.0%).
    std::snprintf(buf, sizeof buf, "%d/%d (%.1f%%)", a, b, 100.0 * a / std::max(1, b));
    return buf;
}

// Crop-level quality of a detection table on the held-out crops.
void MeasureTable(const std::vector<uint32_t>& words, Role role, const CropSet& set, const char* name) {
    LibraryCascade lc(words, role);
    std::map<int, std::pair<int, int>> byKind;  // kind -> (found, total)
    for (const CropItem& it : set.items) {
        if (!it.held) continue;
        const bool eyeItem = it.kind == kOpenEye || it.kind == kClosedEye || it.kind == kNonFaceEye;
        if (eyeItem != IsEye(role)) continue;
        if (role == Role::kYaw && it.kind == kMouth0) continue;
        if (role == Role::kMouth && it.kind == kMouthYaw) continue;
        // The kinds are counted apart because a hit is wanted on some and an error on others: for
        // the open-eye table, hits on closed eyes and on non-face crops are false ones.
        auto& p = byKind[it.kind];
        p.first += FoundInCrop(lc, role, it);
        p.second++;
    }
    // Indexed by CropKind, so the order must follow that enum. Eye and mouth crops without faces
    // share a name, as one table only ever sees one of the two.
    static const char* kKindNames[] = {"open eyes", "closed eyes", "mouths", "wide mouth crops", "non-face crops",
                                       "non-face crops"};
    std::printf("%-54s", name);
    for (const auto& kv : byKind)
        std::printf("  %s %s", kKindNames[kv.first], Percent(kv.second.first, kv.second.second).c_str());
    std::printf("\n");
    std::fflush(stdout);
}

// ---- encoding ----------------------------------------------------------------------------
using CFWeak = Weak<ClassifierFeature>;

// Table words: lookup values are K * the boosting's value + shift; thresholds K * t, or the
// given threshold for the smile-state table.
std::vector<uint32_t> Encode(const TableRecipe& recipe, const std::vector<std::vector<CFWeak>>& stages,
                             const std::vector<int32_t>& thresholds, int64_t K, int64_t shift, int64_t stateThreshold,
                             bool* inRange) {
    // Five header words come first: size in bytes, stages, features in total, window width and
    // height. Each stage of n features then adds its count, 13 counts by type, the threshold, two
    // bin words, 48 lookup values and two rectangle words per feature. That makes 15 + 52 * n
    // words, or 535 for a stage of 10; StageWords walks the table by this formula.
    std::vector<uint32_t> out = {0, uint32_t(stages.size()), 0, uint32_t(recipe.W), uint32_t(recipe.H)};
    uint32_t total = 0;
    *inRange = true;
    for (size_t s = 0; s < stages.size(); ++s) {
        std::vector<CFWeak> f = stages[s];
        // The type of a feature is not stored with it; only the counts by type tell where one type
        // ends and the next begins. The features must therefore be grouped by type, and the three
        // lists below must keep this same order. The stable sort leaves the features of one type
        // in boosting order.
        std::stable_sort(f.begin(), f.end(), [](const CFWeak& a, const CFWeak& b) { return a.feature.type < b.feature.type; });
        total += uint32_t(f.size());
        out.push_back(uint32_t(f.size()));
        // One counter for each type number from 0 to 12; a feature with a higher type would be
        // counted outside the array.
        int counts[13] = {0};
        for (const auto& w : f) counts[w.feature.type]++;
        for (int c : counts) out.push_back(uint32_t(c));
        // In a detection table the lookup values and the threshold grow by the same factor and the
        // shift is 0, so each stage decides as the boosting did. The state table ignores its
        // trained threshold and takes the given one.
        const int64_t thr = recipe.role == Role::kState ? stateThreshold : K * thresholds[s];
        // Encoding goes on after a value that does not fit, and the words then hold a truncated
        // number. The caller must look at inRange and discard the table when it is false.
        if (thr < INT32_MIN || thr > INT32_MAX) *inRange = false;
        out.push_back(uint32_t(int32_t(thr)));
        for (const auto& w : f) {
            out.push_back(uint32_t(w.bin.offset));
            out.push_back(uint32_t(w.bin.gain));
        }
        for (const auto& w : f)
            for (int b = 0; b < 48; ++b) {
                const int64_t v = K * w.lut[size_t(b)] + shift;
                if (v < -kLutLimit || v > kLutLimit) *inRange = false;
                out.push_back(uint32_t(int32_t(v)));
            }
        for (const auto& w : f) {
            // Four coordinates to a word, the first in the lowest byte: x 3, y 2, width 6 and
            // height 4 become 0x04060203.
            out.push_back(uint32_t(w.feature.g[0]) | uint32_t(w.feature.g[1]) << 8 | uint32_t(w.feature.g[2]) << 16 |
                          uint32_t(w.feature.g[3]) << 24);
            out.push_back(uint32_t(w.feature.g[4]) | uint32_t(w.feature.g[5]) << 8 | uint32_t(w.feature.g[6]) << 16 |
                          uint32_t(w.feature.g[7]) << 24);
        }
    }
    // The totals are known only now, so these two header words were left at 0 until the stages had
    // been written.
    out[2] = total;
    out[0] = uint32_t(out.size() * 4);
    return out;
}

bool WriteClassifierSource(const std::string& path, const std::string& name, const std::vector<uint32_t>& words,
                           const std::string& provenance) {
    // The text comes from the writer shared with the face detector's tables, so its include path
    // and namespace are changed to those of this library afterwards.
    std::string text = TableSourceText(name, words, provenance, "");
    auto replace = [&](const std::string& a, const std::string& b) {
        // Each search starts again at the front, so the loop ends only because the new text does
        // not contain the old one. A pair that breaks this rule would never finish.
        for (size_t p; (p = text.find(a)) != std::string::npos;) text.replace(p, a.size(), b);
    };
    replace("facedetect/models/models.h", "smileblink/models/models.h");
    replace("namespace tzfd", "namespace tzsb");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The file is closed whether or not the write succeeded, and a failing close counts as a
    // failure too, since buffered data may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

// The runtime's decisions on a table's words against the tool's own on the same windows.
int CheckAgreement(const std::vector<uint32_t>& words, Role role, const Cascade<ClassifierFeature>& c,
                   const std::vector<ClassifierSample>& samples, Path path) {
    LibraryCascade lc(words, role);
    int disagree = 0;
    auto value = [path](const ClassifierFeature& f, const ClassifierSample& s) { return ClassifierValue(f, s, path); };
    // Flat windows are compared as well, so the tool must reject a window with an inverse
    // deviation of 0 just as the runtime does.
    for (const auto& s : samples) {
        int64_t m = 0;
        int32_t inv = 0;
        const int32_t r = lc.Run(*s.crop, s.x, s.y, &m, 0, &inv);
        const bool lib = r == -1;
        const bool tool = Passes(c, s, s.inv, true, value);
        // Details are printed for the first three disagreements only, but each one is counted.
        if (lib != tool && disagree < 3) {
            // What a fault needs to be found: the window, both deviations, and the stage
            // sums the tool computes against their thresholds.
            std::fprintf(stderr, "  disagreement at scale %d (%d, %d): runtime %d (inv %d), tool inv %u, stages", s.crop->scale,
                         s.x, s.y, r, inv, s.inv);
            for (size_t i = 0; i < c.stages.size(); ++i) {
                int64_t sum = 0;
                for (const auto& w : c.stages[i])
                    sum += w.lut[size_t(ClassifierBin(w.bin, s.inv, value(w.feature, s), path))];
                std::fprintf(stderr, " %lld/%d", (long long)sum, c.thresholds[i]);
            }
            std::fprintf(stderr, "\n");
        }
        disagree += lib != tool;
    }
    return disagree;
}

// Every window, at every scale the engine visits, of random crops: crops of the data set
// (held-out ones too) and seeded noise with flat and black patches, for the agreement check.
std::vector<ClassifierSample> RandomWindows(Role role, const CropSet& set, int crops, std::mt19937_64& rng) {
    const bool eye = IsEye(role);
    const Path path = PathOf(role);
    const int W = role == Role::kOpen ? 19 : (role == Role::kClosed ? 24 : 20);
    const int H = role == Role::kOpen ? 12 : (role == Role::kClosed ? 17 : 14);
    std::vector<ClassifierSample> out;
    // Declared outside the loop because the pointer to the current crop may refer to it. Replacing
    // it in a later round does not harm the windows already collected, which share ownership of
    // their images.
    CropItem noise;
    for (int i = 0; i < crops; ++i) {
        const CropItem* it = nullptr;
        // Every fourth crop is made of noise, so 200 crops contain 50 of them.
        if (i % 4 == 3) {
            Grey g;
            g.width = eye ? tzsb::kEyeCrop : tzsb::kMouthW;
            g.height = eye ? tzsb::kEyeCrop : tzsb::kMouthH;
            g.pixels.resize(size_t(g.width) * size_t(g.height));
            const int cell = 1 + int(rng() % 6);
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x) {
                    // Cells of 1 to 6 pixels form diagonal bands, one in five of them black and
                    // the others white, and about a third of the pixels are then random. This
                    // brings saturated sums and nearly flat windows that photographs seldom have.
                    const bool black = (x / cell + y / cell) % 5 == 0;
                    g.pixels[size_t(y) * size_t(g.width) + size_t(x)] =
                        rng() % 3 == 0 ? uint8_t(rng()) : uint8_t(black ? 0 : 255);
                }
            noise = CropItem();
            noise.kind = eye ? kNonFaceEye : kNonFaceMouth;
            AddScales(&noise, g, eye);
            it = &noise;
        } else {
            // Draws until it meets a crop of the table's own path and gives up after 1000 tries,
            // so a set without such crops yields fewer windows instead of an endless loop. The set
            // must hold at least one item for the modulus to be defined.
            for (int tries = 0; tries < 1000 && !it; ++tries) {
                const CropItem& c = set.items[size_t(rng() % set.items.size())];
                const bool eyeItem = c.kind == kOpenEye || c.kind == kClosedEye || c.kind == kNonFaceEye;
                if (eyeItem == eye) it = &c;
            }
            if (!it) continue;
        }
        ForEachWindow(role, *it, [&](const std::shared_ptr<const ScaledCrop>& c, int x, int y, const HitBox&) {
            out.push_back(MakeWindow(c, x, y, W, H, path));
        });
    }
    return out;
}

// RunJoinStages places this text in the middle of a sentence and replaces its first letter with a
// small t, so it has to go on beginning with that word.
const char* kProvenance =
    "Trained by `modelgen train-classifiers` (seeded, see tools/README.md) on crops cut by the engines' own "
    "geometry; the eye and mouth places were labelled by haarcascade_eye.xml and haarcascade_smile.xml "
    "(opencv-data) as teachers.";

// The words of each stage of a table with the recipe's layout (window, stages, classifiers
// per stage, as Encode writes them); empty when the words are no such table.
std::vector<std::vector<uint32_t>> StageWords(const TableRecipe& recipe, const std::vector<uint32_t>& words) {
    // The size is tested first so that the header words may be read. Window size alone does not
    // identify a table: smile28 and smile30 differ only in the last stage, with 64 features
    // against 60.
    if (words.size() < 5 || words[0] != words.size() * 4 || words[1] != recipe.counts.size() ||
        words[3] != uint32_t(recipe.W) || words[4] != uint32_t(recipe.H))
        return {};
    std::vector<std::vector<uint32_t>> stages;
    uint32_t total = 0;
    size_t i = 5;
    for (const int n : recipe.counts) {
        const size_t length = 15 + 52 * size_t(n);
        // The index only moves by lengths already found to fit, so the subtraction cannot wrap
        // round, and a length of at least 15 makes the count and the type counts readable.
        if (words.size() - i < length || words[i] != uint32_t(n)) return {};
        uint32_t typed = 0;
        for (size_t type = 0; type < 13; ++type) typed += words[i + 1 + type];
        if (typed != uint32_t(n)) return {};
        stages.emplace_back(words.begin() + std::ptrdiff_t(i), words.begin() + std::ptrdiff_t(i + length));
        total += uint32_t(n);
        i += length;
    }
    // Words left over after the last stage, or a wrong total in the header, also mean that this is
    // not the recipe's table.
    if (i != words.size() || words[2] != total) return {};
    return stages;
}

// ---- the smile state ---------------------------------------------------------------------
struct StateResult {
    std::vector<uint32_t> words;
    // Stays false until encoding succeeds, so a run without labelled windows counts as a failure.
    // The words may be filled even when this is false.
    bool ok = false;
};

// Margin per window under calibration (K, shift, threshold), as the runtime computes it.
int64_t StateMargin(int64_t score16, int64_t K, int64_t shift, int64_t T, int n) {
    // Every one of the n lookup values carries the shift, so a window's sum holds it n times.
    // Score 10 with K 100, shift 5, n 60 and T 1000 sums to 1300, a margin of 300. A sum at or
    // below T gives 0, which stands for a rejected window.
    const int64_t sum = K * score16 + shift * n;
    return sum > T ? sum - T : 0;
}

// The engine's rating of one face from the state margins of its hits.
int RateFace(const std::vector<int64_t>& margins) {
    // Gives 30 when no margin lies below the low mark or when the mean lies above the high one,
    // and 80 otherwise. One weak window can thus be outweighed by strong ones. Without margins the
    // answer is 30.
    bool flag = true;
    int64_t total = 0;
    for (int64_t m : margins) {
        total += m;
        if (m < tzsb::kStateMarginLow) flag = false;
    }
    const int64_t mean = margins.empty() ? 0 : total / int64_t(margins.size());
    return (flag || mean > tzsb::kStateMarginHigh) ? 30 : 80;
}

StateResult TrainState(const TableRecipe& recipe, const CropSet& set, uint64_t seed, int threads, int candidates) {
    StateResult r;
    // Mouth windows of labelled faces, grouped per crop so that a face is rated as the
    // engine rates it (from several hits).
    std::vector<ClassifierSample> samples;
    std::vector<int8_t> labels;
    std::vector<int> group;
    int crop = 0;
    for (const CropItem& it : set.items) {
        // Faces with label 0 belong to neither side and are left out, and so are held-out ones.
        if (it.held || it.kind != kMouth0 || it.label == 0) continue;
        ForEachWindow(Role::kState, it, [&](const std::shared_ptr<const ScaledCrop>& c, int x, int y, const HitBox& b) {
            if (WindowLabel(Role::kMouth, it, b) != 1) return;
            ClassifierSample s = MakeWindow(c, x, y, 20, 14, Path::kMouth);
            if (s.inv == 0) return;
            samples.push_back(s);
            labels.push_back(int8_t(it.label));
            // Samples, labels and groups are filled together and must keep the same index; the
            // group number gathers the windows of one crop for the calibration.
            group.push_back(crop);
        });
        ++crop;
    }
    int np = 0;
    // Neutral is the positive class of this boosting, so a high score means no smile. RateFace
    // follows the same sense: large margins give 30, the rating counted as right for neutral faces
    // below.
    for (auto l : labels) np += l > 0;
    std::fprintf(stderr, "smile state: %zu windows (%d neutral, %zu smiling) of %d crops\n", samples.size(), np,
                 samples.size() - size_t(np), crop);
    if (samples.empty()) return r;
    StageTrainer<ClassifierFeature> t;
    t.labels = labels;
    for (const auto& s : samples) t.norm.push_back(s.inv);
    t.value = [&](const ClassifierFeature& f, int i) { return ClassifierValue(f, samples[size_t(i)], Path::kMouth); };
    t.random = [](std::mt19937_64& rng) { return RandomClassifierFeature(rng, 20, 14, Path::kMouth); };
    t.bin = [](const Binning& b, uint32_t n, int32_t v) { return ClassifierBin(b, n, v, Path::kMouth); };
    t.choose = [](const std::vector<int64_t>& x) { return ChooseClassifierBinning(x, Path::kMouth); };
    StageGoal goal;
    // The stage must hold exactly this many features, because the shift is divided by this number
    // further down and the layout is checked against it.
    goal.minFeatures = goal.maxFeatures = recipe.counts[0];
    goal.minRecall = recipe.recall;
    goal.maxFalsePositive = 0;
    goal.candidatesPerRound = candidates;
    goal.threads = threads;
    std::mt19937_64 rng(seed);
    int32_t thr = 0;
    double recall = 0, fp = 0;
    const std::vector<CFWeak> weak = t.Train(goal, rng, &thr, &recall, &fp);
    // Scores of every window (the boosting's units).
    std::vector<int64_t> score(samples.size(), 0);
    for (size_t i = 0; i < samples.size(); ++i)
        for (const auto& w : weak)
            score[i] += w.lut[size_t(ClassifierBin(w.bin, samples[i].inv, ClassifierValue(w.feature, samples[i], Path::kMouth),
                                                   Path::kMouth))];
    // Calibration: choose the boundary score S0 and the factor K (lookup values K * lut +
    // shift, threshold T) that rate the training faces best; the margin of a window is
    // K * (S - S0) + 30,000,000 above the threshold.
    const int n = recipe.counts[0];
    // The threshold written into the table. The runtime reports how far a sum lies above it, so
    // its own size does not matter so long as the shift is computed with it.
    const int64_t T = 1000000;
    std::vector<int64_t> sorted = score;
    std::sort(sorted.begin(), sorted.end());
    int bestCorrect = -1;
    double bestBalanced = -1;
    int64_t bestK = 0, bestS0 = 0;
    for (int64_t K : {100, 200, 300, 500, 700, 900, 1100}) {
        // Tries the score percentiles 5, 7 and so on to 95 as the boundary, 46 for each of the
        // seven factors, so 322 settings in total. The index stays below the size because q never
        // reaches 100.
        for (int q = 5; q <= 95; q += 2) {
            const int64_t S0 = sorted[sorted.size() * size_t(q) / 100];
            // Chosen so that a window scoring exactly S0 lands on the low mark. With K 100, S0
            // 5000, n 67 and a mark of 30,000,000 the shift is 30500000 / 67 = 455223, and the
            // margin comes out at 29,999,941. The cut in the division costs less than n, here 59.
            const int64_t shift = (tzsb::kStateMarginLow + T - K * S0) / n;
            std::map<int, std::vector<int64_t>> margins;
            std::map<int, int> label;
            for (size_t i = 0; i < samples.size(); ++i) {
                margins[group[i]].push_back(StateMargin(score[i], K, shift, T, n));
                label[group[i]] = labels[i];
            }
            // Both kinds count alike: the smiling faces are the fewer.
            int correct = 0, right[2] = {0, 0}, of[2] = {0, 0};
            for (const auto& kv : margins) {
                const int neutral = label[kv.first] > 0;
                const bool ok = (RateFace(kv.second) == 30) == (neutral != 0);
                correct += ok;
                right[neutral] += ok;
                of[neutral]++;
            }
            // The sum of the two shares of faces rated right, from 0 to 2. With 15 of 20 smiling
            // and 90 of 100 neutral faces right it is 0.75 + 0.9 = 1.65; a plain count would let
            // the neutral faces decide almost alone.
            const double balanced = double(right[0]) / std::max(1, of[0]) + double(right[1]) / std::max(1, of[1]);
            // The strict comparison keeps the first of equal settings, which has the smaller
            // factor and then the lower boundary. Starting from -1 makes sure that some setting is
            // always taken.
            if (balanced > bestBalanced) {
                bestBalanced = balanced;
                bestCorrect = correct;
                bestK = K;
                bestS0 = S0;
            }
        }
    }
    // Must stay the same formula as in the search above, or the table would not be the one that
    // was rated there.
    const int64_t shift = (tzsb::kStateMarginLow + T - bestK * bestS0) / n;
    std::fprintf(stderr, "smile state: K %lld, boundary %lld, %d of %d training crops rated right\n", (long long)bestK,
                 (long long)bestS0, bestCorrect, crop);
    r.words = Encode(recipe, {weak}, {thr}, bestK, shift, T, &r.ok);
    if (!r.ok) {
        std::fprintf(stderr, "smile state: values out of the format's range\n");
        return r;
    }
    // The runtime's margins against the calibration's own, on the training windows and on
    // random crops.
    std::mt19937_64 checkRng(seed + 7);
    std::vector<ClassifierSample> check = RandomWindows(Role::kState, set, 200, checkRng);
    const size_t randomCount = check.size();
    check.insert(check.end(), samples.begin(), samples.end());
    LibraryCascade lc(r.words, Role::kState);
    int disagree = 0;
    for (const auto& s : check) {
        if (s.inv == 0) continue;
        int64_t score16 = 0;
        for (const auto& w : weak)
            score16 += w.lut[size_t(ClassifierBin(w.bin, s.inv, ClassifierValue(w.feature, s, Path::kMouth), Path::kMouth))];
        int64_t m = 0;
        int32_t inv = 0;
        const int32_t res = lc.Run(*s.crop, s.x, s.y, &m, 0, &inv);
        const int64_t want = StateMargin(score16, bestK, shift, T, n);
        // A window counts once if the two differ on passing or on the size of the margin. The
        // rating works on margins, so agreement on passing alone would not be enough.
        disagree += (res == -1) != (want > 0) || (res == -1 ? m : 0) != want;
    }
    std::fprintf(stderr, "smile state: runtime and tool disagree on %d of %zu windows (%zu of random crops)\n",
                 disagree, check.size(), randomCount);
    // A single difference withdraws the table: the caller then skips writing it.
    if (disagree) r.ok = false;
    return r;
}

// Mines negatives: windows of the training crops that must not pass, continuing round the
// crops from call to call. For an eye table half of them (three quarters for the open
// table) come from eyes of the other kind (closed eyes for the open table and the
// reverse), the negatives that matter most.
class Miner {
public:
    // Keeps a reference to the set, which must outlive the miner.
    Miner(Role role, const CropSet& set) : role_(role), set_(set) {}
    // The callback decides which windows are worth having, and the stage number is not used. Fewer
    // than count windows may come back, as each part of the search goes round the crops at most
    // once.
    std::vector<ClassifierSample> operator()(std::function<bool(const ClassifierSample&)> keep, int, size_t count) {
        std::vector<ClassifierSample> out;
        if (IsEye(role_)) {
            const int other = role_ == Role::kOpen ? kClosedEye : kOpenEye;
            // The open table's hardest negatives are lids: three quarters of its windows.
            const size_t share = role_ == Role::kOpen ? count * 3 / 4 : count / 2;
            Mine(keep, share, &nextOther_, [other](const CropItem& it) { return it.kind == other; }, &out);
        }
        // The limit is for the whole list, so this call tops up what the first one left. When few
        // eyes of the other kind are accepted, ordinary windows take their places.
        Mine(keep, count, &next_, [](const CropItem&) { return true; }, &out);
        return out;
    }

private:
    template <class Pick>
    void Mine(const std::function<bool(const ClassifierSample&)>& keep, size_t count, size_t* next, Pick pick,
              std::vector<ClassifierSample>* out) {
        const Path path = PathOf(role_);
        const int W = role_ == Role::kOpen ? 19 : (role_ == Role::kClosed ? 24 : 20);
        const int H = role_ == Role::kOpen ? 12 : (role_ == Role::kClosed ? 17 : 14);
        const size_t n = set_.items.size();
        for (size_t visited = 0; visited < n && out->size() < count; ++visited) {
            const CropItem& it = set_.items[*next % n];
            // Moves on for skipped crops too and is kept between calls, so the next stage goes on
            // where this one stopped. The two searches have separate positions and do not disturb
            // each other.
            ++*next;
            if (it.held || !pick(it)) continue;
            size_t fromThis = 0;
            ForEachWindow(role_, it, [&](const std::shared_ptr<const ScaledCrop>& c, int x, int y, const HitBox& b) {
                // At most 40 windows come from one crop, so a single difficult picture cannot fill
                // the list.
                if (out->size() >= count || fromThis >= 40) return;
                // The position changes by one from crop to crop, so neighbouring crops use
                // opposite colours of the chessboard pattern.
                if (((x + y + int(*next)) & 1) != 0) return;  // every other window, shifting
                if (WindowLabel(role_, it, b) >= 0) return;
                ClassifierSample s = MakeWindow(c, x, y, W, H, path);
                if (s.inv == 0 || !keep(s)) return;
                out->push_back(s);
                ++fromThis;
            });
        }
    }

    Role role_;
    const CropSet& set_;
    size_t next_ = 0, nextOther_ = 0;
};

}  // namespace

int RunTrainClassifiers(const TrainOptions& o) {
    std::vector<LabelledFace> faces;
    std::vector<Grey> nonFace, heldNonFace;
    std::string err;
    if (!LoadLabelledFaces(o.scratch, &faces, &nonFace, &heldNonFace, &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    CropSet set;
    if (!BuildCrops(faces, nonFace, heldNonFace, o.quick, o.seed * 1000 + 50, &set, &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    std::fprintf(stderr, "crops: %zu\n", set.items.size());
    auto wants = [&](const char* n) {
        // Commas are put round both the list and the key so that only whole keys match: an option
        // of smile26 does not select a table whose key is smile2. An empty option selects every
        // table.
        return o.only.empty() || ("," + o.only + ",").find(std::string(",") + n + ",") != std::string::npos;
    };
    const size_t negs = o.quick ? 2000 : 8000;
    // The eye tables tell lids from open eyes of many people: more negatives each stage.
    const size_t eyeNegs = o.quick ? 3000 : 12000;
    int rc = 0;
    for (size_t i = 0; i < Recipes().size(); ++i) {
        const TableRecipe& recipe = Recipes()[i];
        if (!wants(recipe.key)) continue;
        // The seed depends on the recipe's index and not on the tables trained before it, so a
        // table trained alone comes out of the same random numbers as in a full run.
        const uint64_t seed = o.seed * 1000 + 100 + i;
        std::vector<uint32_t> words;
        if (recipe.role == Role::kState) {
            const StateResult r = TrainState(recipe, set, seed, o.threads, o.quick ? recipe.candidates / 4 : recipe.candidates);
            if (!r.ok) {
                // A failed table is not written, but the others are still trained; the failure
                // shows in the return value.
                rc = 1;
                continue;
            }
            words = r.words;
        } else {
            std::mt19937_64 rng(seed);
            const Path path = PathOf(recipe.role);
            const size_t tableNegs = IsEye(recipe.role) ? eyeNegs : negs;
            LabelledWindows lw = CollectWindows(recipe.role, set, false, tableNegs, rng);
            // Every eye and mouth gives many framing windows and needs only a few to group:
            // a share of them trains, and each stage may lose a little more of them.
            const size_t maxPositives = o.quick ? 3000 : 9000;
            std::shuffle(lw.positives.begin(), lw.positives.end(), rng);
            if (lw.positives.size() > maxPositives) lw.positives.resize(maxPositives);
            std::fprintf(stderr, "%s: %zu positive, %zu negative windows\n", recipe.name, lw.positives.size(),
                         lw.negatives.size());
            CascadePlan plan{int(recipe.counts.size()), recipe.counts, recipe.recall, 0.5, int(tableNegs),
                              o.quick ? recipe.candidates / 4 : recipe.candidates, o.lastStageKeeps};
            CascadeFormat format;
            format.exactCounts = true;
            format.bin = [path](const Binning& b, uint32_t n, int32_t v) { return ClassifierBin(b, n, v, path); };
            format.choose = [path](const std::vector<int64_t>& x) { return ChooseClassifierBinning(x, path); };
            Miner miner(recipe.role, set);
            // The wrapper refers to the one miner, so its place among the crops lasts from stage
            // to stage. Passing the miner itself could copy it and start each copy from the
            // beginning.
            auto mine = [&](std::function<bool(const ClassifierSample&)> keep, int st, size_t count) {
                return miner(keep, st, count);
            };
            const int W = recipe.W, H = recipe.H;
            std::function<ClassifierFeature(std::mt19937_64&)> random = [W, H, path](std::mt19937_64& r) {
                return RandomClassifierFeature(r, W, H, path);
            };
            auto value = [path](const ClassifierFeature& f, const ClassifierSample& s) { return ClassifierValue(f, s, path); };
            auto norm = [](const ClassifierSample& s) { return s.inv; };
            const Cascade<ClassifierFeature> c =
                TrainCascade<ClassifierFeature>(recipe.name, lw.positives, mine, lw.negatives, plan, random, value, norm,
                                                true, static_cast<const ClassifierSample*>(nullptr), seed, o.threads, format);
            bool inRange = false;
            words = Encode(recipe, c.stages, c.thresholds, kLutFactor, 0, 0, &inRange);
            if (!inRange) {
                std::fprintf(stderr, "%s: values out of the format's range\n", recipe.name);
                rc = 1;
                continue;
            }
            std::vector<ClassifierSample> check = lw.positives;
            check.insert(check.end(), lw.negatives.begin(), lw.negatives.end());
            const int bad = CheckAgreement(words, recipe.role, c, check, path);
            std::fprintf(stderr, "%s: runtime and tool disagree on %d of %zu training windows\n", recipe.name, bad,
                         check.size());
            std::mt19937_64 checkRng(seed + 7);
            const std::vector<ClassifierSample> randomCrops = RandomWindows(recipe.role, set, 200, checkRng);
            const int badRandom = CheckAgreement(words, recipe.role, c, randomCrops, path);
            std::fprintf(stderr, "%s: runtime and tool disagree on %d of %zu windows of random crops\n", recipe.name,
                         badRandom, randomCrops.size());
            // A disagreement makes the run fail, yet the detection table is still measured and
            // written, unlike a state table.
            if (bad || badRandom) rc = 1;
            MeasureTable(words, recipe.role, set, recipe.name);
        }
        if (!WriteClassifierSource(o.outDir + "/" + recipe.file, recipe.name, words, kProvenance)) {
            std::fprintf(stderr, "cannot write %s\n", recipe.file);
            rc = 1;
        }
    }
    return rc;
}

int RunMeasureClassifiers(const std::string& scratch) {
    std::vector<LabelledFace> faces;
    std::vector<Grey> nonFace, heldNonFace;
    std::string err;
    if (!LoadLabelledFaces(scratch, &faces, &nonFace, &heldNonFace, &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    CropSet set;
    // A full run, not a quick one, with the seed that training derives from an option seed of 1,
    // so the crops then match those of such a training run.
    if (!BuildCrops(faces, nonFace, heldNonFace, false, 1050, &set, &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    std::printf("Crop-level hit rates on held-out crops (the engine's scales, positions and groupings):\n");
    for (size_t i = 0; i < Recipes().size(); ++i) {
        const TableRecipe& recipe = Recipes()[i];
        // The state table rates mouths already found, so a rate of crops with a hit says nothing
        // about it.
        if (recipe.role == Role::kState) continue;
        const tzsb::ModelTableInfo& t = tzsb::kModelTables[i];
        MeasureTable(std::vector<uint32_t>(t.words, t.words + t.wordCount), recipe.role, set, recipe.name);
    }
    // The engines themselves on the held-out faces: eye values with open and with closed
    // eyes, smile values of smiling and neutral faces.
    WEKU_ENGINE blink = nullptr;
    WEQN_ENGINE smile = nullptr;
    const WEQN_INITCONFIG cfg{12, 1, 1};
    if (WEKU_InitBlinkEngine(nullptr, &blink) != 0 || WEQN_InitSmileEngine(nullptr, &smile, &cfg) != 0) return 1;
    // Index 0 counts the answers of 1 and index 1 the calls that succeeded. With closed eyes an
    // answer of 1 is an error, so there the lower share is the better one.
    int eyeOpen[2] = {0, 0}, eyeClosed[2] = {0, 0};
    std::map<int, std::map<int, int>> smileValues;  // label -> value -> faces
    std::mt19937_64 rng(77);
    Teachers teach;
    if (!teach.Load(&err)) return 1;
    for (const auto& f : faces) {
        if (!f.held) continue;
        for (int closed = 0; closed < 2; ++closed) {
            Grey pic = f.picture;
            // Without usable eyes there is no place for the lids, so such a face is tried with the
            // smile engine only.
            if (closed && !f.eyes) continue;
            if (closed) {
                Grey a, b;
                EyeCrops(f.picture, f.box, &a, &b);
                CropBox e1{15, 22, 30, 30}, e2 = e1;
                teach.Eye(a, e1, 20, &e1);
                teach.Eye(b, e2, 20, &e2);
                CloseEye(&pic, f.placed ? f.eye[0] : EyeToPicture(f.box, false, e1), rng);
                CloseEye(&pic, f.placed ? f.eye[1] : EyeToPicture(f.box, true, e2), rng);
            }
            __tag_KETH_OFFSCREEN d{};
            d.format = 0x701;
            d.width = pic.width;
            d.height = pic.height;
            // The descriptor points into the picture's own pixels, so the picture must stay alive
            // during the calls. Its rows follow each other without padding, hence a pitch equal to
            // the width.
            d.plane[0] = pic.pixels.data();
            d.pitch[0] = pic.width;
            const int32_t orient = 1;
            const YOVRI_FACEINPUT in{f.box, &orient, 1};
            WEKU_BLINKRESULT br{};
            // Only successful calls enter the totals, so the printed shares leave out faces on
            // which the engine reports an error.
            if (f.eyes && WEKU_BlinkDetect(blink, &d, &in, &br, nullptr, nullptr) == 0) {
                int* slot = closed ? eyeClosed : eyeOpen;
                slot[0] += br.value[0] == 1;
                slot[1]++;
            }
            if (!closed) {
                WEQN_SMILERESULT sr{};
                if (WEQN_SmileDetect_STATICIMG(smile, &d, &in, &sr, nullptr, nullptr) == 0)
                    smileValues[f.label][sr.value[0]]++;
            }
        }
    }
    std::printf("Blink engine on %d held-out faces: eye value 1 with open eyes %s, with both eyes closed %s\n", eyeOpen[1],
                Percent(eyeOpen[0], eyeOpen[1]).c_str(), Percent(eyeClosed[0], eyeClosed[1]).c_str());
    for (const auto& kv : smileValues) {
        std::printf("Smile engine, held-out %s faces:", kv.first > 0 ? "neutral" : (kv.first < 0 ? "smiling" : "open-mouth"));
        for (const auto& v : kv.second) std::printf("  value %d: %d", v.first, v.second);
        std::printf("\n");
    }
    WEKU_UninitBlinkEngine(blink);
    WEQN_UninitSmileEngine(smile);
    return 0;
}

int RunJoinStages(const std::string& first, const std::string& second, int k, const std::string& out) {
    std::vector<uint32_t> a, b;
    if (!ReadTableSource(first, &a) || !ReadTableSource(second, &b)) {
        std::fprintf(stderr, "cannot read %s\n", (a.empty() ? first : second).c_str());
        return 1;
    }
    for (const TableRecipe& recipe : Recipes()) {
        const std::vector<std::vector<uint32_t>> sa = StageWords(recipe, a), sb = StageWords(recipe, b);
        // Looks for the recipe that both tables fit. No two recipes have the same stage counts, so
        // a table fits at most one, and a recipe that only one of the two fits already proves them
        // different.
        if (sa.empty() && sb.empty()) continue;
        if (sa.empty() || sb.empty()) break;
        if (sa.size() < 2) {
            std::fprintf(stderr, "%s has one stage: nothing to join\n", recipe.name);
            return 1;
        }
        // Each table must give at least one stage, so with 8 stages k runs from 1 to 7. The test
        // for k below 1 comes first, which keeps a negative number out of the unsigned comparison.
        if (k < 1 || size_t(k) >= sa.size()) {
            std::fprintf(stderr, "%s has %zu stages: keep 1 to %zu of the first\n", recipe.name, sa.size(), sa.size() - 1);
            return 1;
        }
        // The header of the first table holds for the joined one without change: both tables fit
        // the same recipe, so byte size, stage count, feature total and window are equal.
        std::vector<uint32_t> words(a.begin(), a.begin() + 5);
        for (size_t s = 0; s < sa.size(); ++s) {
            // Each stage keeps its place and only its source changes. With k = 3, the first three
            // stages come from the first table and the fourth onwards from the second.
            const std::vector<uint32_t>& from = s < size_t(k) ? sa[s] : sb[s];
            words.insert(words.end(), from.begin(), from.end());
        }
        std::string each = kProvenance;
        each[0] = 't';
        const std::string provenance = "Stages 1 to " + std::to_string(k) +
                                       " of one table and the others of another (`modelgen join-stages`), each " + each;
        if (!WriteClassifierSource(out, recipe.name, words, provenance)) {
            std::fprintf(stderr, "cannot write %s\n", out.c_str());
            return 1;
        }
        std::printf("%s: stages 1 to %d of %s, %d to %zu of %s\n", recipe.name, k, first.c_str(), k + 1, sa.size(),
                    second.c_str());
        return 0;
    }
    std::fprintf(stderr, "%s and %s are not two classifier tables of one kind\n", first.c_str(), second.c_str());
    return 1;
}

}  // namespace modelgen
