// The detector's own driver run with tables that are still being trained: what it reports on
// pictures without faces becomes negatives of the tables that found and verified it, and
// its false faces per picture (and the faces it finds in a labelled group photo) say when
// another round stops helping.
#ifndef TAZENDO_TOOLS_MODELGEN_DRIVER_MINING_H
#define TAZENDO_TOOLS_MODELGEN_DRIVER_MINING_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "data.h"

namespace modelgen {

// The ten tables in the order of tzfd::kModelTables; an empty entry is the compiled-in one.
using DriverTables = std::array<std::vector<uint32_t>, 10>;
// The source file of each table in a folder of tables, in that order.
extern const char* const kDriverTableFiles[10];
// The tables of such a folder that are there; false (with the file named in 'err') if one is
// there but does not read back exactly, or is a mirror table without its base table.
bool ReadDriverTables(const std::string& dir, DriverTables* out, std::string* err);

// A colour picture, blue-green-red bytes, rows back to back.
struct Colour {
    int width = 0, height = 0;
    std::vector<uint8_t> bgr;
};
bool LoadColour(const std::string& path, Colour* out);
// Resized to 'width' pixels wide (area averaging), the aspect kept.
Colour ToWidth(const Colour& c, int width);
// Turned counter-clockwise (as seen) by q quarter turns, mirrored first when asked.
Colour Turn(const Colour& c, int q, bool mirror);
Grey ToGrey(const Colour& c);

struct DriverFace {
    int left = 0, top = 0, right = 0, bottom = 0;  // inclusive, picture pixels
    int orientation = 0, confidence = 0, hits = 0;
};

// One detector engine (as the best-face engine makes it: mode 8, scale 30, 10 faces) whose
// tables are replaced by the given ones. One thread at a time.
class TableDriver {
public:
    TableDriver(const DriverTables& tables, int mode = 8, int scale = 30, int maxFaces = 10);
    ~TableDriver();
    TableDriver(const TableDriver&) = delete;
    TableDriver& operator=(const TableDriver&) = delete;
    bool ok() const { return handle_ != nullptr; }
    std::vector<DriverFace> Detect(const Colour& c);

private:
    DriverTables tables_;
    void* handle_ = nullptr;
};

// The rotation family (1..4) of an orientation code, 0 for a turned (profile) face whose
// family the code does not say.
int FamilyOfOrientation(int orientation);

// The 20 x 20 windows of a reported face (at its box, a little moved and scaled) in the frame
// of the table that found it: upright for its family, mirrored for a mirror table.
void FalseFaceWindows(const Grey& picture, const DriverFace& f, int family, bool mirror, std::vector<Grey>* out);
// The same on a grid where the hits grouped into a face lie: the centre moved by up to 0.16
// of the side on both axes, the side scaled by 1.2 either way (75 windows).
void FalseFaceHitWindows(const Grey& picture, const DriverFace& f, int family, bool mirror, std::vector<Grey>* out);
// The same on a fine grid where the LUT Haar windows that verified it lie (the reported box is
// where the verifier's first two hits merged): the centre moved by up to a tenth of the side
// in steps of a thirtieth on both axes, the side scaled by 0.83 to 1.2 (245 windows).
void FalseFaceVerifierWindows(const Grey& picture, const DriverFace& f, int family, std::vector<Grey>* out);

// Which trained tables a false face teaches.
enum MinedKind { kMinedFrontal = 0, kMinedRolled = 1, kMinedTurned = 2 };

// A picture to mine: upright, 640 px wide (or another width asked for), with the faces a
// teacher sees in it (boxes in its pixels); a reported face over one of them is no false face.
struct MinePicture {
    Colour picture;
    std::vector<Box> faces;
};
// Loads the pictures (at 640 px wide, or once at each of 'widths', in that order) and marks
// their faces by dlib's detector and OpenCV's frontal cascade; pictures that cannot be read are
// left out.
std::vector<MinePicture> LoadMinePictures(const std::vector<std::string>& paths, int threads,
                                          const std::vector<int>& widths = {640});
// Collages of the cut-out objects of tuxpaint-stamps-default (animals, food, toys, signs,
// cartoon people), every one twice, twelve to a 640 x 480 picture on a smooth coloured ground,
// drawn from the training run's seed; their faces marked as LoadMinePictures marks a photo's. None when the package is not
// in the scratch folder; 'stampsRead' (when given) gets how many stamp files could be read.
std::vector<MinePicture> StampCollages(const std::string& root, uint64_t seed, int threads, int* stampsRead = nullptr);

struct MiningResult {
    // Per quarter turn (0..3): pictures run and false faces, by family of the false face
    // (index 0: turned faces of no known family).
    int pictures[4] = {0, 0, 0, 0};
    int falseFaces[4][5] = {};
    // 20 x 20 windows of the false faces (and their near neighbours), in the base table's
    // frame, by MinedKind.
    std::vector<Grey> windows[3];
    // The frontal false faces' FalseFaceVerifierWindows, when asked.
    std::vector<Grey> verifier;
    int Total() const;
};
// Runs the driver with 'tables' over every picture in four quarter turns (and mirrored,
// when asked) and gathers its false faces. The same for any thread count.
// With frontalHits a false frontal face gives FalseFaceHitWindows instead.
MiningResult MineDriver(const DriverTables& tables, const std::vector<MinePicture>& pictures, bool mirrored,
                        int threads, bool frontalHits = false, bool verifierWindows = false);
std::string FormatMining(const std::string& name, const MiningResult& r);

// The labelled group photo (faces/ of visp-images-data) as six 480 x 524 tiles in four
// quarter turns: faces found and false faces per turn.
struct GroupCheck {
    int truth[4] = {0, 0, 0, 0}, found[4] = {0, 0, 0, 0}, falseFaces[4] = {0, 0, 0, 0};
};
bool LoadGroupPhoto(const std::string& scratch, Colour* photo, std::vector<Box>* faces);
// With 'roll', each tile is first turned by that many degrees (counter-clockwise as seen), and
// only the faces that stay whole in it count.
GroupCheck CheckGroupPhoto(const DriverTables& tables, const Colour& photo, const std::vector<Box>& faces,
                           double roll = 0);
std::string FormatGroupCheck(const GroupCheck& g);

// The non-face pictures the detector's tables are trained on beyond NonFacePictures: the
// photos of gimp-help-en and the photos of opencv-doc not in that list.
std::vector<std::string> MorePictures(const std::string& root);
// Pictures of packages never trained on, for measuring only.
std::vector<std::string> HeldOutPictures(const std::string& root);
// The sets the driver is run on: the training pictures (NonFacePictures and MorePictures,
// each less its every sixth readable picture), those held-out sixths, and HeldOutPictures.
// The sixths of NonFacePictures are the ones the tables' training leaves out.
std::vector<std::pair<std::string, std::vector<std::string>>> DriverPictureSets(const std::string& root);

// Checks a folder of the ten tables: each base table reads back exactly (and encodes to its
// mirror), and the driver given them finds on the pictures (in four turns) exactly what the
// compiled-in tables find, while rejecting sparse tables find nothing. Answers 0 when all hold.
int RunCheckTables(const std::string& dir, const std::vector<std::string>& pictures);

// Every step-th window, side by side and enlarged, as a PNG to look at.
bool WriteMontage(const std::vector<Grey>& windows, size_t step, const std::string& path);

}  // namespace modelgen

#endif
