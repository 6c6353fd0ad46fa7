// The smile engine's record, configuration block and the pieces its still and preview
// detections share.
#ifndef TAZENDO_SMILEBLINK_SMILE_INTERNAL_H
#define TAZENDO_SMILEBLINK_SMILE_INTERNAL_H

#include <cstdint>

#include "smileblink/smileblink.h"

namespace tzsb {

constexpr int32_t kMouthW = 48, kMouthH = 38;
constexpr int64_t kStateMarginLow = 30000000;   // a hit below it looks like a smile
constexpr int64_t kStateMarginHigh = 45000000;  // a mean above it looks neutral

// Configuration words (the words 19 to 22 are the four preview scale-mask lists).
enum SmileWord {
    kMode = 0, kListPos = 1, kAdultStages = 2, kKidStages = 3, kAdultMinNeighbors = 4,
    kKidMinNeighbors = 5, kKidSwitch = 6, kPassKind = 7, kFirstScale = 8, kPreviewWord = 9,
    kScaleMask = 10, kYawSwitch = 11, kYawMinNeighbors = 12, kYawStages = 13, kYawFirstScale = 14,
    kListLen0 = 15
};
struct SmileConfig {
    int32_t w[19];
    int32_t* lists[4];  // {28, 2, 1} each, in one block
};

// Preview tracking: tracked face boxes and what each face's search had reached.
constexpr int32_t kTrackSlots = 50;  // slot 49 holds the working copy of the face in hand
constexpr int32_t kSlotStateBytes = 256;
struct TrackHeader {
    int32_t* boxes;      // 50 x {left, top, right, bottom}
    uint8_t* states;     // 50 x 256 bytes
    int32_t* matched;    // 50 flags
    int32_t* listPos;    // 50 list positions
    int32_t* passKind;   // 50 pass kinds
    int32_t* listsDone;  // 50: whole lists scanned without a mouth in this pass kind
    int32_t* found;      // 50: a mouth was found in the current list
    int32_t slotCount;
    int32_t flagBytes;   // 200
};
constexpr uint32_t kTrackTableBytes = 14636 - 36;  // the tables after the nine header words

// A face's saved scan: the hits of its pass so far with their state-margin sum and flag.
constexpr int32_t kSavedHits = 14;
struct ScanState {
    int32_t count;
    int32_t flag;
    int64_t marginSum;
    int32_t hits[kSavedHits][4];
};
static_assert(sizeof(ScanState) <= kSlotStateBytes, "a scan state fits its slot");

}  // namespace tzsb

struct WEQN_ENGINE_REC {
    MMemMgr mgr;
    YOVRI_HAARCASCADE* adult;
    YOVRI_HAARCASCADE* kid;
    YOVRI_HAARCASCADE* state;
    YOVRI_HAARCASCADE* yaw;
    tzsb::SmileConfig* config;
    int32_t* mouthRect;
    int32_t* values;
    YOVRI_IMAGE* crop;
    YOVRI_IMAGE* zoom;
    YOVRI_IMAGE* sum;
    YOVRI_IMAGE* sqSum;
    tzsb::TrackHeader* tracking;
    YOVRI_MemStorage* storage;
};

namespace tzsb {

// Which cascade a mouth scan runs, and how.
enum class ScanKind { kAdult, kKid, kYaw };

// A mouth scan over the engine's crop. With 'saved' (preview) the scan visits only the
// scales of configuration word 10 and continues from the saved hits. The result sequence
// (in the engine's storage) receives at most one box; *value its rating. 0 or 6.
int32_t MouthScan(WEQN_ENGINE_REC* e, ScanKind kind, bool withKid, YOVRI_Seq** result, int32_t* value,
                  ScanState* saved, YOVRI_CALLBACK cb, void* user);

// Crop rectangle {x, y, w, h} for orientations 1 to 4 and passes 0 to 2; centre too for 5-12.
void GetMouthRect(int32_t l, int32_t t, int32_t r, int32_t b, int32_t* rect, int32_t orientation,
                  int32_t pass, int32_t picW, int32_t picH);
void GetMouthRectRotated(int32_t l, int32_t t, int32_t r, int32_t b, int32_t* centre, int32_t* rect,
                         int32_t orientation, int32_t pass, int32_t picW, int32_t picH);

// One face's crop for a pass (0, 1, or 2 mirrored): false when the crop is empty.
// 'rot' receives the turned crop's four numbers (du, dv, origin x, origin y).
bool CropMouth(WEQN_ENGINE_REC* e, const __tag_KETH_OFFSCREEN* pic, const int32_t* box, int32_t orient,
               int32_t pass, int32_t* rect, int32_t* rot);
// The result box (crop coordinates) as a mouth box in picture coordinates.
void MouthBoxToPicture(const int32_t* hit, const int32_t* rect, const int32_t* rot, int32_t orient,
                       int32_t pass, int32_t* out);

// The start of a detection in the given mode (0 still picture, 1 preview): the argument
// checks, then the result pointed at the engine's cleared arrays. 0 or 2.
int32_t BeginSmileDetect(WEQN_ENGINE_REC* e, const __tag_KETH_OFFSCREEN* pic, const YOVRI_FACEINPUT* faces,
                         WEQN_SMILERESULT* result, int32_t mode);

}  // namespace tzsb

#endif
