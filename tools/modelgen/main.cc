// modelgen: makes the face detector's model tables.
//   modelgen convert <frontal.xml> <profile.xml> <out dir>
//       converts the stump cascades into the LUT Haar frontal, turned and turned-mirror tables
//   modelgen train <scratch> <out dir> [--seed N] [--threads N] [--quick] [--only LIST] [--shaken] [--near-misses] [--mine-rounds N] [--mine-hits]
//       [--mine-widths LIST] [--mine-per-round N] [--mine-validate N]
//       [--tables DIR] [--stamps] [--family-negatives [--family-copies N] [--family-angles A,B,...]] [--upright-scales A,B,...]
//       [--doc-faces]
//       trains the sparse tables and the rolled LUT Haar tables (see tools/README.md)
//   modelgen measure <scratch>
//       table quality of the compiled-in tables on the held-out data
//   modelgen agree <cascade.xml> <picture> [<picture> ...]
//       share of 20 x 20 windows on which the converted table and OpenCV's cascade agree
//   modelgen train-classifiers <scratch> <out dir> [--seed N] [--threads N] [--quick] [--only LIST]
//       [--last-stage-keeps S]
//       trains the smile and blink classifiers' tables (smileblink/models)
//   modelgen join-stages <first.cc> <second.cc> <K> <out.cc>
//       a classifier table of the first K stages of one table and the other stages of another
//   modelgen measure-classifiers <scratch>
//       quality of the compiled-in classifier tables on held-out crops and faces
//   modelgen check-tables <models dir> <picture>...
//       the tables of a folder read back exactly and run by the driver as when compiled in, and
//       the LUT Haar tables run by the training's evaluator as by the library
//   modelgen raised-stage <from.cc> <to.cc>
//       whether a LUT Haar table is another with its last stage set stricter, and by how much
//   modelgen driver-check <scratch> [--threads N] [--montage PREFIX] [--group-only]
//       the driver's false faces per picture and the group photo tiles (upright and rolled by
//       30 degrees), compiled-in tables
//   modelgen measure-pictures <scratch> [--threads N] [--shake] [--locks] [--hits] [--rolled] [--held-doc]
//       the detector as the product runs it on whole pictures (or the shaken portrait group)
//   modelgen measure-faces <scratch> [--threads N] [--augment turn,light,blur,noise,jpeg] [--list]
//       the smile and blink engines on the faces of those pictures, resized and augmented
//   modelgen measure-windows <scratch> [--threads N]
//       the share of the true faces' windows the sparse frontal and rolled tables pass, each face
//       cut with its surroundings and as the padded lfw crops are
//   modelgen stamp-collages <scratch> <out dir> [--seed N]
//       the collages of cut-out objects that training with --stamps mines, as PNG files
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/objdetect.hpp>
#include <string>
#include <vector>

#include "cascade_xml.h"
#include "classifier_train.h"
#include "convert.h"
#include "driver_mining.h"
#include "measure.h"
#include "tables.h"
#include "train.h"

using namespace modelgen;

namespace {

// The folder a command writes its tables into, made if it is missing: a training run of an
// hour must not find out at its end that it has nowhere to write.
bool OutDirReady(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string probe = dir + "/.modelgen-probe";
    std::FILE* f = ec ? nullptr : std::fopen(probe.c_str(), "wb");
    if (f) {
        std::fclose(f);
        std::remove(probe.c_str());
        return true;
    }
    std::fprintf(stderr, "cannot write in %s\n", dir.c_str());
    return false;
}

bool Convert(const std::string& xml, HaarModel* m, std::string* licence) {
    XmlCascade x;
    std::string err;
    if (!ReadCascadeXml(xml, &x, &err) || !ConvertCascade(x, m, &err)) {
        std::fprintf(stderr, "%s: %s\n", xml.c_str(), err.c_str());
        return false;
    }
    *licence = x.licence;
    return true;
}

int CmdConvert(int argc, char** argv) {
    if (argc < 5) return 2;
    HaarModel frontal, profile;
    std::string lf, lp;
    if (!Convert(argv[2], &frontal, &lf) || !Convert(argv[3], &profile, &lp)) return 1;
    const std::string out = argv[4];
    if (!OutDirReady(out)) return 1;
    const std::string pf = "Converted by `modelgen convert` from haarcascade_frontalface_alt.xml (opencv-data).";
    const std::string pp = "Converted by `modelgen convert` from haarcascade_profileface.xml (opencv-data).";
    bool ok = WriteTableSource(out + "/lut_frontal.cc", "zqFaceModelTable_smallface", EncodeHaarBase(frontal), pf, lf);
    ok = ok && WriteTableSource(out + "/lut_turned.cc", "zqFaceModelTableyaw60_smallface", EncodeHaarBase(profile), pp, lp);
    ok = ok && WriteTableSource(out + "/lut_turned_mirror.cc", "zqFaceModelTableyawn60_smallface",
                                EncodeHaarMirror(profile),
                                pp + " Left-right mirror of zqFaceModelTableyaw60_smallface.", lp);
    std::printf("frontal: %zu stages; profile: %zu stages\n", frontal.stages.size(), profile.stages.size());
    return ok ? 0 : 1;
}

int CmdMeasure(int argc, char** argv) {
    if (argc < 3) return 2;
    TrainOptions o;
    o.scratch = argv[2];
    DataSet d;
    std::string err;
    if (!LoadDataSet(o, ConvertXml(kFrontalXml, nullptr), &d, &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    const std::vector<uint32_t> turned = CompiledTable(1), rolled = CompiledTable(3), sturned = CompiledTable(6), srolled = CompiledTable(8);
    const std::vector<uint32_t> sfront = CompiledTable(5);
    std::printf("%s\n", FormatQuality("lut haar frontal", MeasureHaar(CompiledTable(0), nullptr, d, 0, false)).c_str());
    std::printf("%s\n", FormatQuality("lut haar rolled +30", MeasureHaar(rolled, nullptr, d, 30, false)).c_str());
    std::printf("%s\n", FormatQuality("lut haar rolled -30 (mirror)", MeasureHaar(CompiledTable(4), &rolled, d, -30, false)).c_str());
    std::printf("%s\n", FormatQuality("lut haar turned (frontal faces)", MeasureHaar(turned, nullptr, d, 0, false)).c_str());
    const int frontalRun = int(sfront[1]) - 2;
    std::printf("%s\n", FormatQuality("sparse frontal (stages run)", MeasureSparse(sfront, nullptr, frontalRun, d, 0, false)).c_str());
    std::printf("%s\n", FormatQuality("sparse frontal (all stages)", MeasureSparse(sfront, nullptr, -1, d, 0, false)).c_str());
    std::printf("%s\n", FormatQuality("sparse rolled +30", MeasureSparse(srolled, nullptr, -1, d, 30, false)).c_str());
    std::printf("%s\n", FormatQuality("sparse rolled -30 (mirror)", MeasureSparse(CompiledTable(9), &srolled, -1, d, -30, false)).c_str());
    std::printf("%s\n", FormatQuality("sparse turned (frontal faces)", MeasureSparse(sturned, nullptr, -1, d, 0, false)).c_str());
    // Windows hide what the driver's grouping and verification make of them: count the
    // faces it reports.
    return RunMeasureDriverFalseFaces(o.scratch, 4);
}

// "turn,light,blur,noise,jpeg" or a part of it: the treatments measure-faces gives its copies.
bool ParseAugmentSteps(const char* text, AugmentSteps* steps) {
    *steps = AugmentSteps{false, false, false, false, false};
    std::string list = text;
    for (size_t at = 0; at <= list.size();) {
        const size_t end = std::min(list.find(',', at), list.size());
        const std::string w = list.substr(at, end - at);
        if (w == "turn") steps->turn = true;
        else if (w == "light") steps->light = true;
        else if (w == "blur") steps->blur = true;
        else if (w == "noise") steps->noise = true;
        else if (w == "jpeg") steps->jpeg = true;
        else return false;
        at = end + 1;
    }
    return true;
}

// measure-pictures and measure-faces: <scratch> [--threads N] [--shake] [--locks] [--hits] [--rolled]
// [--held-doc] (measure-faces: [--augment LIST] [--list]).
int CmdMeasureWhole(int argc, char** argv, bool faces) {
    if (argc < 3) return 2;
    int threads = 4;
    PictureMeasures what;
    AugmentSteps steps;
    bool list = false;
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (faces && !std::strcmp(argv[i], "--augment") && i + 1 < argc) {
            if (!ParseAugmentSteps(argv[++i], &steps)) return 2;
        }
        else if (faces && !std::strcmp(argv[i], "--list")) list = true;
        else if (!faces && !std::strcmp(argv[i], "--shake")) what.shake = true;
        else if (!faces && !std::strcmp(argv[i], "--locks")) what.locks = true;
        else if (!faces && !std::strcmp(argv[i], "--hits")) what.hits = true;
        else if (!faces && !std::strcmp(argv[i], "--rolled")) what.rolled = true;
        else if (!faces && !std::strcmp(argv[i], "--held-doc")) what.heldDoc = true;
        else return 2;
    }
    threads = std::max(1, std::min(threads, 16));
    return faces ? RunMeasureFaces(argv[2], threads, steps, list) : RunMeasurePictures(argv[2], threads, what);
}

// Agreement of the converted table (through the runtime) with OpenCV's own cascade on
// every window OpenCV evaluates at scale 1 (every second position).
int CmdAgree(int argc, char** argv) {
    if (argc < 4) return 2;
    HaarModel m;
    std::string lic;
    if (!Convert(argv[2], &m, &lic)) return 1;
    cv::CascadeClassifier cc;
    if (!cc.load(argv[2])) {
        std::fprintf(stderr, "OpenCV cannot load %s\n", argv[2]);
        return 1;
    }
    HaarRunner r(EncodeHaarBase(m));
    int64_t total = 0, agree = 0, oursPos = 0, theirsPos = 0;
    for (int a = 3; a < argc; ++a) {
        cv::Mat img = cv::imread(argv[a], cv::IMREAD_GRAYSCALE);
        if (img.empty()) {
            std::fprintf(stderr, "cannot read %s\n", argv[a]);
            return 1;
        }
        std::vector<cv::Rect> hits;
        cc.detectMultiScale(img, hits, 1000.0, 0, 0, cv::Size(20, 20), cv::Size(20, 20));
        std::vector<uint8_t> theirs(size_t(img.cols) * img.rows, 0);
        for (const auto& h : hits)
            if (h.width == 20) theirs[size_t(h.y) * img.cols + h.x] = 1;
        Grey g;
        g.width = img.cols;
        g.height = img.rows;
        g.pixels.assign(img.data, img.data + size_t(img.cols) * img.rows);
        r.SetPicture(g);
        int64_t t = 0, ag = 0;
        for (int y = 0; y < img.rows - 20; y += 2)
            for (int x = 0; x < img.cols - 20; x += 2) {
                int32_t c;
                const bool ours = r.Run(x, y, 1, 4, &c) > 0;
                const bool their = theirs[size_t(y) * img.cols + x] != 0;
                ++t;
                ag += ours == their;
                oursPos += ours;
                theirsPos += their;
            }
        std::printf("%s: %lld windows, agreement %.4f%%\n", argv[a], (long long)t, 100.0 * double(ag) / double(t));
        total += t;
        agree += ag;
    }
    std::printf("all: %lld windows, agreement %.4f%% (accepted: ours %lld, OpenCV %lld)\n", (long long)total,
                100.0 * double(agree) / double(total), (long long)oursPos, (long long)theirsPos);
    return 0;
}

// A comma-separated list of numbers, each in [lo, hi], in place of *out.
bool ParseList(const char* text, double lo, double hi, std::vector<double>* out) {
    out->clear();
    for (const char* a = text; *a;) {
        char* end = nullptr;
        const double v = std::strtod(a, &end);
        if (end == a || !(v >= lo && v <= hi) || (*end && *end != ',')) return false;
        out->push_back(v);
        a = *end ? end + 1 : end;
    }
    return !out->empty();
}

int CmdTrain(int argc, char** argv, bool classifiers = false, double calibrateKeep = 0) {
    if (argc < 4) return 2;
    TrainOptions o;
    o.scratch = argv[2];
    o.outDir = argv[3];
    o.frontalXml = kFrontalXml;
    o.profileXml = kProfileXml;
    for (int i = 4; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) o.seed = std::strtoull(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) o.threads = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--quick")) o.quick = true;
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) o.only = argv[++i];
        else if (!std::strcmp(argv[i], "--mine-rounds") && i + 1 < argc) o.mineRounds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--mine-stages") && i + 1 < argc) o.mineStages = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--from") && i + 1 < argc) o.from = argv[++i];
        else if (!std::strcmp(argv[i], "--tables") && i + 1 < argc) o.tables = argv[++i];
        else if (!std::strcmp(argv[i], "--more-pictures")) o.morePictures = true;
        else if (!std::strcmp(argv[i], "--stamps")) o.stamps = true;
        else if (!std::strcmp(argv[i], "--doc-faces")) o.docFaces = true;
        else if (!std::strcmp(argv[i], "--rolled-augment")) o.rolledAugment = true;
        else if (!std::strcmp(argv[i], "--rolled-backdrop")) o.rolledBackdrop = true;
        else if (!std::strcmp(argv[i], "--rolled-near-misses")) o.rolledNearMisses = true;
        else if (!std::strcmp(argv[i], "--no-sweep")) o.sweep = false;
        else if (!std::strcmp(argv[i], "--rolled-negatives") && i + 1 < argc) o.rolledNegatives = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--rolled-late-fp") && i + 1 < argc) o.rolledLateFalsePositive = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--rolled-late-from") && i + 1 < argc) o.rolledLateFrom = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--rolled-extra-stages") && i + 1 < argc) o.rolledExtraStages = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--shaken")) o.shaken = true;
        else if (!std::strcmp(argv[i], "--with-copies")) o.shaken = o.withCopies = true;
        else if (!std::strcmp(argv[i], "--sharp-copies")) o.shaken = o.sharpCopies = true;
        else if (!std::strcmp(argv[i], "--near-misses")) o.nearMisses = true;
        else if (!std::strcmp(argv[i], "--family-negatives")) o.familyNegatives = true;
        else if (!std::strcmp(argv[i], "--mine-hits")) o.mineHits = true;
        else if (!std::strcmp(argv[i], "--mine-per-round") && i + 1 < argc) o.minePerRound = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--mine-validate") && i + 1 < argc) o.mineValidate = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--mine-widths") && i + 1 < argc) {
            std::vector<double> widths;
            if (!ParseList(argv[++i], 160, 4000, &widths)) return 2;
            o.mineWidths.clear();
            for (double w : widths) o.mineWidths.push_back(int(std::lround(w)));
        }
        else if (!std::strcmp(argv[i], "--mine-keep-rolled") && i + 1 < argc) {
            std::vector<double> keep;
            if (!ParseList(argv[++i], 0.01, 1.0, &keep) || keep.size() != 2) return 2;
            o.mineKeepRolled = keep[0];
            o.mineKeepLutRolled = keep[1];
        }
        else if (!std::strcmp(argv[i], "--family-copies") && i + 1 < argc) o.familyCopies = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--frontal-late-features") && i + 1 < argc) o.frontalLateFeatures = std::atoi(argv[++i]);
        else if (classifiers && !std::strcmp(argv[i], "--last-stage-keeps") && i + 1 < argc) {
            o.lastStageKeeps = std::atof(argv[++i]);
            if (!(o.lastStageKeeps > 0 && o.lastStageKeeps <= 1)) return 2;
        }
        else if (!std::strcmp(argv[i], "--family-angles") && i + 1 < argc) {
            if (!ParseList(argv[++i], 1, 359, &o.familyAngles)) return 2;
        }
        else if (!std::strcmp(argv[i], "--upright-scales") && i + 1 < argc) {
            if (!ParseList(argv[++i], 0.5, 2.0, &o.uprightScales)) return 2;
        }
        else if (!std::strcmp(argv[i], "--keep") && i + 1 < argc && calibrateKeep > 0) calibrateKeep = std::atof(argv[++i]);
        else return 2;
    }
    if (o.threads < 1) o.threads = 1;
    if (o.familyNegatives && o.familyCopies < 1) return 2;
    if (o.frontalLateFeatures < 0 || o.frontalLateFeatures > 1000) return 2;
    if (o.minePerRound < 1 || o.mineValidate < 0 || o.mineValidate == 1) return 2;
    if (!OutDirReady(o.outDir)) return 1;
    if (calibrateKeep > 0) return RunCalibrate(o, calibrateKeep);
    if (o.threads > 6) o.threads = 6;
    return classifiers ? RunTrainClassifiers(o) : RunTrain(o);
}

// What the driver with the compiled-in tables reports on the pictures the tables are mined
// on, on pictures never trained on, and on the group photo's tiles.
int CmdDriverCheck(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string scratch = argv[2];
    int threads = 4;
    std::string montage;
    bool groupOnly = false;
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--group-only")) groupOnly = true;
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--montage") && i + 1 < argc) montage = argv[++i];
        else return 2;
    }
    const DriverTables compiled{};
    for (const auto& set : groupOnly ? decltype(DriverPictureSets(scratch)){} : DriverPictureSets(scratch)) {
        const std::vector<MinePicture> pics = LoadMinePictures(set.second, threads);
        const MiningResult r = MineDriver(compiled, pics, false, threads);
        std::printf("%s\n", FormatMining(set.first + " (" + std::to_string(pics.size()) + ")", r).c_str());
        std::fflush(stdout);
        // The false faces of the training pictures (the centre window of each), to look at.
        if (!montage.empty() && set.first == "training pictures")
            for (int k = 0; k < 3; ++k) WriteMontage(r.windows[k], 5, montage + "_" + std::to_string(k) + ".png");
    }
    Colour photo;
    std::vector<Box> faces;
    if (!LoadGroupPhoto(scratch, &photo, &faces)) {
        std::fprintf(stderr, "cannot read the group photo of visp-images-data\n");
        return 1;
    }
    std::printf("%s\n", FormatGroupCheck(CheckGroupPhoto(compiled, photo, faces)).c_str());
    // The same tiles rolled by 30 degrees either way: faces for the rolled tables.
    for (double roll : {30.0, -30.0})
        std::printf("rolled %+.0f %s\n", roll, FormatGroupCheck(CheckGroupPhoto(compiled, photo, faces, roll)).c_str());
    if (!montage.empty()) {
        // The group photo's faces, turned, as the tables that found them see them: upright.
        std::vector<Grey> seen;
        TableDriver d(compiled);
        const Colour tile = ToWidth(photo, 640);
        for (int q = 0; q < 4; ++q) {
            const Colour c = Turn(tile, q, false);
            const Grey g = ToGrey(c);
            for (const DriverFace& f : d.Detect(c))
                if (FamilyOfOrientation(f.orientation))
                    FalseFaceWindows(g, f, FamilyOfOrientation(f.orientation), false, &seen);
        }
        WriteMontage(seen, 5, montage + "_group.png");
    }
    return 0;
}

// The stamp collages that training with --stamps mines, written out to look at.
int CmdStampCollages(int argc, char** argv) {
    if (argc < 4) return 2;
    uint64_t seed = 1;
    for (int i = 4; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
        else return 2;
    }
    int read = 0, faces = 0;
    if (!OutDirReady(argv[3])) return 1;
    const std::vector<MinePicture> pics = StampCollages(argv[2], seed, 4, &read);
    for (size_t i = 0; i < pics.size(); ++i) {
        char number[24];
        std::snprintf(number, sizeof number, "%03zu", i);
        const std::string path = std::string(argv[3]) + "/collage-" + number + ".png";
        const Colour& c = pics[i].picture;
        const cv::Mat m(c.height, c.width, CV_8UC3, const_cast<uint8_t*>(c.bgr.data()));
        if (!cv::imwrite(path, m)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        faces += int(pics[i].faces.size());
    }
    std::printf("%zu collages of %d stamps, %d faces marked\n", pics.size(), read, faces);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int rc = 2;
    if (argc >= 2) {
        const std::string c = argv[1];
        if (c == "convert") rc = CmdConvert(argc, argv);
        else if (c == "train") rc = CmdTrain(argc, argv);
        else if (c == "measure") rc = CmdMeasure(argc, argv);
        else if (c == "agree") rc = CmdAgree(argc, argv);
        else if (c == "train-classifiers") rc = CmdTrain(argc, argv, true);
        else if (c == "measure-classifiers" && argc >= 3) rc = RunMeasureClassifiers(argv[2]);
        else if (c == "driver-check") rc = CmdDriverCheck(argc, argv);
        else if (c == "stamp-collages") rc = CmdStampCollages(argc, argv);
        else if (c == "calibrate" || c == "calibrate-rolled") rc = CmdTrain(argc, argv, false, 0.96);
        else if (c == "check-tables" && argc >= 4) {
            const std::vector<std::string> pictures(argv + 3, argv + argc);
            rc = RunCheckTables(argv[2], pictures);
            if (rc == 0) rc = RunCheckHaarEvaluator(argv[2], pictures);
        }
        else if (c == "raised-stage" && argc == 4) rc = RunRaisedStage(argv[2], argv[3]);
        else if (c == "join-stages" && argc == 6) rc = RunJoinStages(argv[2], argv[3], std::atoi(argv[4]), argv[5]);
        else if (c == "measure-pictures") rc = CmdMeasureWhole(argc, argv, false);
        else if (c == "measure-faces") rc = CmdMeasureWhole(argc, argv, true);
        else if (c == "measure-windows" && (argc == 3 || (argc == 5 && !std::strcmp(argv[3], "--threads"))))
            rc = RunMeasureWindows(argv[2], argc == 5 ? std::max(1, std::atoi(argv[4])) : 4);
        else if (c == "tolerance" && argc >= 3) rc = RunTolerance(std::vector<std::string>(argv + 2, argv + argc));
    }
    if (rc == 2)
        std::fprintf(stderr,
                     "usage: modelgen convert <frontal.xml> <profile.xml> <out dir>\n"
                     "       modelgen train <scratch> <out dir> [--seed N] [--threads N] [--quick] [--only LIST]\n"
                     "                [--mine-rounds N] [--mine-stages N] [--mine-hits] [--mine-widths LIST] [--mine-per-round N] [--mine-validate N] [--mine-keep-rolled S,L] [--from DIR] [--tables DIR] [--more-pictures] [--stamps]\n"
                     "                [--rolled-augment] [--rolled-backdrop] [--rolled-near-misses] [--rolled-negatives N] [--rolled-late-fp F] [--rolled-late-from N] [--rolled-extra-stages N]\n"
                     "                [--shaken] [--with-copies] [--sharp-copies] [--near-misses]\n"
                     "                [--family-negatives [--family-copies N] [--family-angles A,B,...]]\n"
                     "                [--frontal-late-features N] [--upright-scales A,B,...] [--doc-faces]\n"
                     "       modelgen measure <scratch>\n"
                     "       modelgen agree <cascade.xml> <picture>...\n"
                     "       modelgen train-classifiers <scratch> <out dir> [--seed N] [--threads N] [--quick] [--only LIST]\n"
                     "                [--last-stage-keeps S]\n"
                     "       modelgen join-stages <first.cc> <second.cc> <K> <out.cc>\n"
                     "       modelgen measure-classifiers <scratch>\n"
                     "       modelgen check-tables <models dir> <picture>...\n"
                     "       modelgen raised-stage <from.cc> <to.cc>\n"
                     "       modelgen calibrate <scratch> <out dir> --from <tables dir> --only frontal|rolled|lutrolled|turned|lutfrontal\n"
                     "                [--keep SHARE] [--threads N] [--no-sweep] [--shaken] [--with-copies] [--doc-faces]\n"
                     "       modelgen driver-check <scratch> [--threads N] [--montage PREFIX] [--group-only]\n"
                     "       modelgen measure-pictures <scratch> [--threads N] [--shake] [--locks] [--hits] [--rolled] [--held-doc]\n"
                     "       modelgen measure-faces <scratch> [--threads N] [--augment turn,light,blur,noise,jpeg] [--list]\n"
                     "       modelgen measure-windows <scratch> [--threads N]\n"
                     "       modelgen stamp-collages <scratch> <out dir> [--seed N]\n"
                     "       modelgen tolerance <tables dir>...\n");
    return rc;
}
