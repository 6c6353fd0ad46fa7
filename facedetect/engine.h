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
// The skin test on one chroma pair: true when the colour may be skin (or neutral).
inline bool SkinChroma(int32_t u, int32_t v) {
    return !(1816 * u - 1437 * v > 48512 || 587 * u + 1437 * v <= 259071);
}

int32_t fpzq_zqHaarDetectObjects(MMemMgr mgr, EngineHandle* handle, MemStorage* storage,
                                 ZVK_PROGRESS progress, uintptr_t userWord);
void fpzq_zqFDExpSmooth(ZVK_FACERES* result, const FaceList* faces, const Engine* e);
__tag_rect* ResizeRectangle(__tag_rect* out, int32_t left, int32_t top, int32_t right,
                            int32_t bottom, float factor);

}  // namespace tzfd

#endif
