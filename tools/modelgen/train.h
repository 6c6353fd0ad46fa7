// The cascade trainers and the quality measurements of every shipped table.
#ifndef TAZENDO_TOOLS_MODELGEN_TRAIN_H
#define TAZENDO_TOOLS_MODELGEN_TRAIN_H

#include <cstdint>
#include <string>
#include <vector>

#include "data.h"
#include "tables.h"

namespace modelgen {

struct TrainOptions {
    std::string scratch;  // folder the Debian packages were unpacked into
    std::string frontalXml, profileXml;
    std::string outDir;
    uint64_t seed = 1;
    int threads = 6;
    bool quick = false;  // fewer candidates and samples (for a smoke run)
    std::string only;    // comma-separated: frontal, rolled, lutrolled, turned, lutfrontal (empty: all but lutfrontal)
    NonFaceSet nonFaces = NonFaceSet::kDetector;
    // Rounds of mining what the driver reports (0: none), and how many last stages of each
    // table every round trains again.
    int mineRounds = 0;
    int mineStages = 4;
    // A folder of tables written by an earlier run (with the same data, seed and threads): they
    // stand for the tables this run would train first, and the mining rounds start from them.
    std::string from;
    // A folder of tables (as facedetect/models holds them): the driver of the mining rounds
    // runs those of its tables that this run does not train from there instead of the
    // compiled-in ones (empty: the compiled-in ones).
    std::string tables;
    // Also mine the photos of MorePictures (less their sixths), their faces left out.
    bool morePictures = false;
    // Also mine collages of cut-out objects (StampCollages), their faces left out: among the
    // windows of every table trained, and among the pictures the driver's rounds run over.
    bool stamps = false;
    // The rolled tables' own positives and stage goals (0 or false: as the other tables).
    bool rolledAugment = false;       // positives rolled up to 15 degrees, lit, blurred, coded, noised
    bool rolledBackdrop = false;      // the padded faces' repeated border replaced by non-face pictures
                                      // (the plain positives; rolledAugment goes without)
    bool rolledNearMisses = false;    // the LUT Haar rolled table's last stages reject windows next to a face
    int rolledNegatives = 0;          // negatives per stage
    double rolledLateFalsePositive = 0;  // per-stage goal from stage rolledLateFrom on
    int rolledLateFrom = 8;
    int rolledExtraStages = 0;        // stages beyond the plan's
    bool sweep = true;                // calibrate: also try the shares 1.00, 0.98 ... 0.90
    // The upright and turned tables learn from camera copies of the faces at the scan's
    // places and sizes (shaken), and reject the windows next to a face late (nearMisses;
    // face_positives.h).
    bool shaken = false, nearMisses = false;
    // The plain positives kept beside the camera copies (implies shaken).
    bool withCopies = false;
    // Camera copies without blur and JPEG coding (implies shaken).
    bool sharpCopies = false;
    // Windows of the faces at other families' angles among the negatives (familyCopies of
    // each face and angle, plain and mirrored): of every stage, or with from of the last
    // stages that the engine runs, trained again; with mineRounds, among every round's
    // hard negatives.
    bool familyNegatives = false;
    int familyCopies = 8;
    // The angles of the frontal table's family negatives (degrees).
    std::vector<double> familyAngles = {90, 180, 270};
    // The sizes of the frontal and turned tables' plain positives, over the face's box (the
    // rolled tables' are always these).
    std::vector<double> uprightScales = {0.88, 1.0, 1.12};
    // Mining rounds: each false frontal face teaches the windows about it that the frontal
    // table still passes (its hits), from a grid, instead of five windows at its box.
    bool mineHits = false;
    // Mining rounds: the widths the training pictures are run at, and the most windows of each
    // kind a round adds to the hard negatives.
    std::vector<int> mineWidths = {640};
    int minePerRound = 3000;
    // Mining rounds: every Nth training picture is held back from them, and the round kept is
    // the one with the fewest false faces on those (0: none held back, the round with the
    // fewest on the pictures mined is kept).
    int mineValidate = 0;
    // Mining rounds: the last stage of the sparse and LUT Haar rolled tables trained again is
    // raised, as calibrate raises it, to keep these shares of the rolled training windows that
    // reach it (0: left as trained).
    double mineKeepRolled = 0, mineKeepLutRolled = 0;
    // The upright and rolled tables trained or calibrated also learn from the faces of half the
    // opencv-doc face set (DocFaces, face_positives.h).
    bool docFaces = false;
    // More features allowed in each stage of the sparse frontal table that is trained again
    // (0: its plan's own limits).
    int frontalLateFeatures = 0;
    // train-classifiers: the share of the positives the last stage of each cascade keeps
    // (0: the table's own share, as every stage).
    double lastStageKeeps = 0;
};

// A face picture with the face's box, and the picture's held-out flag.
struct FaceSample {
    Grey picture;
    Box box;
    // Pixels of the picture's border that repeat its edge (the padded lfw crops), else 0.
    int padded = 0;
};

// The 20 x 20 window of a face: shifted by (dx, dy) box sides, scaled, turned by 'roll'
// degrees about the box centre (counter-clockwise as seen), mirrored first when asked.
Grey FaceWindow(const FaceSample& f, double dx, double dy, double scale, double roll, bool mirror);

struct DataSet {
    std::vector<FaceSample> trainFaces, heldFaces;
    // Faces only the upright and rolled tables learn from (with docFaces): never mined around,
    // as their pictures hold other faces.
    std::vector<FaceSample> docFaces;
    std::vector<Grey> trainNonFaces, heldNonFaces;  // 25 x 25 non-face pictures
    std::vector<Grey> negativePictures, heldNegativePictures;
};

// OpenCV's frontal and profile cascades, the teachers.
extern const char* const kFrontalXml;
extern const char* const kProfileXml;
// A cascade file converted exactly, as the LUT Haar tables are converted; empty, with a message,
// when it does not read.
std::vector<uint32_t> ConvertXml(const std::string& path, std::string* licence);

// 'frontalTeacher' boxes the lfw faces and keeps the faces it finds out of the negatives: give
// it the converted frontal cascade, ConvertXml(kFrontalXml, ...), never a compiled-in table.
// Those are what the measures measure, and the verifier's last stage is stricter than the
// cascade's, so its boxes would move with the tables under test.
bool LoadDataSet(const TrainOptions& o, const std::vector<uint32_t>& frontalTeacher, DataSet* d,
                 std::string* error);

struct Quality {
    int faces = 0, found = 0;
    int nonFaces = 0, accepted = 0;
    int64_t windows = 0, windowsAccepted = 0;
};
// Held-out faces turned by 'roll' degrees; 'family' 1 upright.
Quality MeasureSparse(const std::vector<uint32_t>& words, const std::vector<uint32_t>* base,
                      int stageCount, const DataSet& d, double roll, bool mirror);
Quality MeasureHaar(const std::vector<uint32_t>& words, const std::vector<uint32_t>* base,
                    const DataSet& d, double roll, bool mirror);
std::string FormatQuality(const std::string& name, const Quality& q);

int RunTrain(const TrainOptions& o);
// Sets the last stage the engine runs of the table o.only of o.from (the trained frontal,
// rolled, lutrolled or turned table, or the converted lutfrontal one) so that it keeps the
// share 'keep' of its training windows reaching it; writes the table and its mirror (if it
// has one).
int RunCalibrate(const TrainOptions& o, double keep);
// The tool's evaluator against the library's runtime on the LUT Haar base tables of a folder
// (frontal, turned, rolled): how many stages each 20 x 20 window of the pictures (at 320 px
// wide, every third pixel) passes. Answers 0 when they agree on every window.
int RunCheckHaarEvaluator(const std::string& dir, const std::vector<std::string>& pictures);
// Whether the LUT Haar table 'to' is the table 'from' with its last stage set stricter (as
// `calibrate` sets it): every other stage the same, the last one's features the same and each
// lookup table moved by a constant; prints by how much every window's margin there is
// lowered. Answers 0 when it is.
int RunRaisedStage(const std::string& from, const std::string& to);


}  // namespace modelgen

#endif
