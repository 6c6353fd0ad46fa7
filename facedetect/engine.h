// The engine record, the face list and the pieces of a detection that the driver, the
// input conversion and the public interface share.
#ifndef TAZENDO_FACEDETECT_ENGINE_H
#define TAZENDO_FACEDETECT_ENGINE_H

#include <cstdint>

#include "facedetect/cascade.h"
#include "facedetect/facedetect.h"
#include "facedetect/runtime.h"

namespace tzfd {

constexpr int32_t kModels = 5;  // frontal, turned, turned mirror, rolled, rolled mirror
constexpr int32_t kPatch = 50;  // verification crop side
// The verification crop carries this many extra pixels on every side, so that features at
// the window's edge and windows at the crop's edge read real pixels next to the window.
constexpr int32_t kPatchMargin = 2;
constexpr int32_t kPatchFull = kPatch + 2 * kPatchMargin;

struct Candidate {
    int32_t confidence;
    int32_t pose;
    int32_t x, y, width, height;  // height holds a pair label while pairing
    int32_t hits;
};
static_assert(sizeof(Candidate) == 28, "candidates are seven words");

struct FaceList {
    int32_t count;
    int32_t* live;
    int32_t* verified;
    __tag_rect* rects;  // right and bottom inclusive, working-image pixels
    int32_t* pose;
    int32_t* confidence;
    int32_t* hits;
};

struct EngineHandle {
    struct Engine* engine;
    FaceList* faces;
    ZVK_FACERES* result;
};

struct Engine {
    FixedPool* pool;
    __tag_KETH_OFFSCREEN* input;
    ImageHeader* skinMap;
    ImageHeader* patchSum;  // integral of the verification crop
    ImageHeader* sqSum;     // squared integral of the level (and of the crop)
    ImageHeader* shortSum;  // integral of the level modulo 2^16
    ImageHeader* patch;     // verification crop
    int32_t scale;
    ZVK_FACERES own;
    float currentFactor;
    uint32_t inputFormat;
    int32_t orientationMode;
    int32_t inputWidth, inputHeight;
    int32_t currentFamily;
    int32_t maxFaces;
    int32_t priority;
    zqSparseWindow* windowList[4];
    int32_t windowCapacity[4];
    int32_t counters[4][kModels];
    int32_t windowCount[4];
    int32_t pairLabel;
    ImageHeader* grey;
    int32_t workWidth, workHeight;
    float inputFactor;
    int32_t scaledWidth, scaledHeight;
    int32_t scaleQ10;
    double currentScale, switchScale;
    int32_t familyLock;
    zqLutHaarCascade* haar[kModels];
    Seq* hitSeq[kModels];
    Seq* groupSeq[4];
    Seq* tempSeq;
    Seq* foundSeq;
    zqSparseCascade* sparse[kModels];
    ImageHeader* planes[4];
    double minScale;
    int32_t widestFace;
    int32_t altScaleFlag;
    MemStorage* storage;
    int32_t workSize;  // S
    int32_t bordered;  // the current level carries the small-level border
};

// Input conversion (mode 1: input -> working grey image and skin map; mode 0: working grey
// image -> plane 0 of the current level).
void ZoomFDAndToGray_YUV422(Engine* e, void* unused, int32_t mode);
void ZoomFDYUV420Y_bilinear_rect(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                                 int32_t srcPitch, int32_t srcWidth, int32_t srcHeight,
                                 int32_t dstWidth, int32_t dstHeight, float factor, int32_t cx,
                                 int32_t cy);
// Nearest-neighbour resize: destination (x, y) takes source ((512 + x step) >> 10,
// (512 + y step) >> 10), held to the source's last row and column. The second form reads the
// luma (every other byte) of a packed 4:2:2 source. Answer 0, or 2 for bad arguments.
int32_t NNResize_fixZoomLevel(uint8_t* dst, int32_t dstPitch, int32_t width, int32_t height,
                              const uint8_t* src, int32_t srcPitch, int32_t srcWidth,
                              int32_t srcHeight, int32_t stepQ10);
int32_t ZoomFDYUV_YUV422(uint8_t* dst, int32_t dstPitch, int32_t width, int32_t height,
                         const uint8_t* src, int32_t srcPitch, int32_t srcWidth, int32_t srcHeight,
                         int32_t stepQ10);
// Area-averaging downscale by factor (>= 1) of the rectangle (right and bottom exclusive,
// inside the source): 16.16 weights of 65536 / factor^2, split pixels by the covered
// fraction. The whole-image form copies when the factor is within 1e-5 of 1. Answer 0, or 2.
int32_t zqResize_area_rect(uint8_t* dst, int32_t dstPitch, int32_t dstWidth, int32_t dstHeight,
                           const uint8_t* src, int32_t srcPitch, int32_t srcWidth,
                           int32_t srcHeight, const __tag_rect* rect, float factor);
int32_t zqResize_area(uint8_t* dst, int32_t dstPitch, int32_t dstWidth, int32_t dstHeight,
                      const uint8_t* src, int32_t srcPitch, int32_t srcWidth, int32_t srcHeight,
                      float factor);
// The skin test on one chroma pair: true when the colour may be skin (or neutral).
inline bool SkinChroma(int32_t u, int32_t v) {
    return !(1816 * u - 1437 * v > 48512 || 587 * u + 1437 * v <= 259071);
}

int32_t fpzq_zqHaarDetectObjects(MMemMgr mgr, EngineHandle* handle, MemStorage* storage,
                                 ZVK_PROGRESS progress, uintptr_t userWord);
// Working-image coordinates to the current level: v becomes (v k + 512) >> 10 with
// k = (int)(1024 / current factor + 0.5). Answers 0, or 2 (no engine, factor or out word).
int32_t TransformImageCoordinatestoDetectionCoordinatesFD(int32_t x, int32_t y, int32_t size,
                                                          const Engine* e, int32_t* outX,
                                                          int32_t* outY, int32_t* outSize);
// Keeps the candidates not used up by pairing (height -1), each with its height reset to its
// width, in order. Answers 0, 2 or 4 (no memory: the sequence is left as it was).
int32_t FDPurifyFaceSeqEle(MMemMgr mgr, Seq* seq, Seq* scratch);
// Pairs the newest candidate of seq with the newest earlier one of the same face that holds a
// pair label: both become -1 and the pair is merged into *merged (answer 1); without such a
// candidate the newest takes the next label (answer 0).
int32_t FDGroupSeqElement(Seq* seq, int32_t* pairLabel, Candidate* merged);
// Pairs the newest candidate of seq as FDGroupSeqElement does; a merged pair (a frontal pose
// 16 f taken as 16 f - 1) goes into group, which the association step of family f then
// places into the face list. Answers 0, 2 or 4.
int32_t FDGroupSeqEleandDataAssociation(MMemMgr mgr, EngineHandle* handle, Seq* seq, Seq* group,
                                        int32_t family, ZVK_PROGRESS progress, uintptr_t userWord);
// The box of a face the verifier confirmed, from its passing windows: the mean of those that
// are the same face as the confirming pair, each weighted by how far its confidence comes
// within 8 of the best of them, so that the windows that barely pass move the box least.
// False when none is the pair's face or the arguments are unusable (the box is left as it was).
bool PlaceOnWindows(const Seq* windows, const Candidate& pair, Candidate* box);

// The edge-sum map: from the 32-bit integral of a width x height image, an 8-bit map of a
// three-band line response and the map's own integral.
struct zqEdgeContext {
    const ImageHeader* sum;  // 32-bit, (width + 1) x (height + 1)
    int32_t width, height;
    ImageHeader* map;        // 8-bit, room for the map
    ImageHeader* mapSum;     // 32-bit, room for the map's integral
    int32_t mapWidth, mapHeight;  // written
};
// Modes 0 and 1: bands of 8 x 3 pixels stacked downwards, a response every second column
// and third row; other modes: bands of 3 x 8 side by side, every third column and second
// row. The response is twice the middle band less the outer two, 0 when negative, divided
// by 16 and held to 255. Answers 0, or 2 when the images do not fit.
int32_t fpzq_GetHaarEdgeSumMap(zqEdgeContext* ctx, int32_t mode);

void fpzq_zqFDExpSmooth(ZVK_FACERES* result, const FaceList* faces, const Engine* e);
__tag_rect* ResizeRectangle(__tag_rect* out, int32_t left, int32_t top, int32_t right,
                            int32_t bottom, float factor);

}  // namespace tzfd

#endif
