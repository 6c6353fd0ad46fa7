// The two window classifiers: the sparse granule cascade (full scan of every level) and
// the lookup-table Haar cascade (verification of weak candidates).
#ifndef TAZENDO_FACEDETECT_CASCADE_H
#define TAZENDO_FACEDETECT_CASCADE_H

#include <cstdint>

#include "facedetect/runtime.h"

namespace tzfd {

constexpr int32_t kLutBins = 48;
constexpr int32_t kScaleCount = 5;

// ---- sparse granule cascade -------------------------------------------------------------

struct zqSparseWindow {
    uint32_t position;  // y * kSumRow + x of the window's top-left pixel
    int32_t invDev;     // 2^28 / (N sigma), 0 for a flat window
};

struct zqSparseStage {
    int32_t threshold;
    int32_t featureCount;
    const uint32_t* points;
    int32_t c2, c4, c6, c8;
    uint32_t* offsets[4];        // one byte offset per point, per rotation family
    uint32_t* packedOffsets[4];  // 16-bit offsets, two per word, over the second plane set
    uint32_t* packedSet1[4];     // the same over the first plane set of the packed path
    const int32_t* params;       // F pairs {offset, gain}
    const int16_t* luts;         // F x 48
};

struct zqSparseCascade {
    int32_t stageCount;
    int32_t scaleCount;
    int32_t windowWidth, windowHeight;
    int32_t* areas;
    zqSparseStage* stages;
    MatHeader sum, sqSum, sum16;
    ImageHeader* planes[4];
    ImageHeader* planes2[4];
    const uint32_t* sqCorner[4];  // TL, TR, BL, BR at window position 0
    const uint16_t* sumCorner16[4];
    const uint16_t* shortCorner[4];
    int32_t tableStageCount;  // the table's own count
    int32_t pointCount;
    uint32_t* offsetBlock;
    // The packed path keeps its own plane pointers and lists, so that initialising it
    // never changes what the 32-bit path reads.
    ImageHeader* planes1[4];
    uint32_t* packedBlock;  // allocated by the packed initialiser on the loader's manager
    int32_t packedReady;
    MMemMgr mgr;
    int32_t varFirst, varLastCol, varLastRow;  // corners of the variance rectangle
};

zqSparseCascade* fpzq_LoadLUTHidSparseCascade(MMemMgr mgr, const zqSparseCascade* base,
                                              const uint32_t* table, int32_t scaleCount);
void fpzq_ReleaseSparseCascade(zqSparseCascade** cascade, uintptr_t unused, MMemMgr mgr,
                               uint32_t blockSize, const void* blockBase);
void zqInitialSparseCascade_32shift(zqSparseCascade* c, const ImageHeader* sum,
                                    const ImageHeader* sqSum, const ImageHeader* sum16,
                                    ImageHeader* const planes[4], uintptr_t unused);
void zqSetImagesForSparseClassifierCascade(zqSparseCascade* c, double scale);
void fpzq_ComputeSparseInvVar_32shift(const zqSparseCascade* c, int32_t areaIndex,
                                      zqSparseWindow* windows, int32_t count);
int32_t runSparseClassifier_32shift(const zqSparseCascade* c, const zqSparseWindow* window,
                                    int32_t family, int32_t* confidence, int32_t firstStage);

// The packed path: 16-bit offsets two per word (the first point in the low half) over two
// plane sets of their own, each of four equal planes laid one plane size apart, every offset
// below 65536. Answers 0, 2 (a plane set that does not fit) or 4 (no memory for the lists).
int32_t fpzq_InitialSparseCascade(zqSparseCascade* c, const ImageHeader* sum,
                                  const ImageHeader* sqSum, const ImageHeader* sum16,
                                  ImageHeader* const set1[4], ImageHeader* const set2[4]);
// The sum of one stage's lookup values over a packed list, without the threshold test.
int32_t fpzq_runSparseStage(const zqSparseStage* s, const uint32_t* packed, int32_t invDev,
                            const uint8_t* base);
// As runSparseClassifier_32shift over plane set 1, positions y * 256 + x; the confidence is
// divided by the whole stage count. A window outside the set, or a cascade whose packed
// lists were never made, gives 0 with confidence 0.
int32_t fpzq_runSparseClassifier(const zqSparseCascade* c, const zqSparseWindow* window,
                                 int32_t family, int32_t* confidence, int32_t firstStage);
// The window at (x, y) of plane set 2 from stage 0, with its own inverse deviation from the
// variance corners (16-bit sums through the sum image's corners, rows of its column count;
// squared sums with rows of the squared image's column count). D <= 0, or a window whose
// rectangle leaves the images, gives 0 with confidence 0.
int32_t fpzq_zqRunLUTSparseClassifierCascade(const zqSparseCascade* c, int32_t x, int32_t y,
                                             int32_t family, int32_t* confidence);
int32_t fpzq_zqRunLUTSparseClassifierCascade_32shift(const zqSparseCascade* c, int32_t x,
                                                     int32_t y, int32_t family,
                                                     int32_t* confidence);
// As fpzq_ComputeSparseInvVar_32shift for positions y * 256 + x (16-bit sums in rows of 256
// elements, squared sums in rows of the squared image's column count). A window whose
// rectangle leaves the images gets 0.
void fpzq_ComputeSparseInvVar(const zqSparseCascade* c, int32_t areaIndex,
                              zqSparseWindow* windows, int32_t count);

// ---- lookup-table Haar cascade ------------------------------------------------------------

constexpr int32_t kHaarKinds = 11;

struct zqLutHaarStage {
    int32_t threshold;
    int32_t featureCount;
    int32_t counts[kHaarKinds];
    const uint32_t* rects;       // per feature: 3 words for kind 4, else 2
    int32_t** offsets[4];        // per family: scale-count pointers into the offset arrays
    uint32_t** packed[4];        // per family: pointer to the stage's packed words
    int32_t* params;             // F pairs {8192 - bias, gain}
    const int16_t* lut1;         // kinds 0 and 4
    const int16_t* lut2;         // every other kind
    int32_t offsetWords;         // P of this stage
    int32_t rectWords;           // rectangle words of this stage
    void* ownBlock;
};

struct zqLutHaarCascade {
    int32_t stageCount;
    int32_t scaleCount;
    int32_t windowWidth, windowHeight;
    int32_t* areas;
    zqLutHaarStage* stages;
    MatHeader sum, sqSum, sum16;
    const uint32_t* sqCorner[4];
    const uint32_t* sumCorner[4];
    const uint16_t* shortCorner[4];
    uint32_t* rectBlock;
    int32_t* paramBlock;
    uint32_t* packedBlock;
    int32_t* offsetBlock;
    int32_t totalFeatures;
    int32_t totalOffsetWords;
};

// Words per feature record in the model table (rectangles, bias, gain).
inline int32_t HaarRecordWords(int32_t kind) { return kind == 4 ? 5 : 4; }
// Offset-list words per feature.
inline int32_t HaarOffsetWords(int32_t kind) {
    return kind <= 4 ? 3 : (kind == 6 ? 6 : 4);
}

zqLutHaarCascade* fpzq_LoadLUTHidCascade(MMemMgr mgr, const zqLutHaarCascade* base,
                                         const uint32_t* table, int32_t scaleCount);
void fpzq_ReleaseLUTHidCascade(zqLutHaarCascade** cascade, uintptr_t unused, MMemMgr mgr,
                               uint32_t blockSize, const void* blockBase);
void fpzq_zqInitialCascade(zqLutHaarCascade* c, const ImageHeader* sum, const ImageHeader* sqSum,
                           const ImageHeader* sum16);
void zqSetImagesForHaarClassifierCascade(zqLutHaarCascade* c, uint32_t unused, double scale);
int32_t zqRunLUTHaarClassifierCascade(const zqLutHaarCascade* c, int32_t x, int32_t y,
                                      int32_t family, int32_t scaleIndex, int32_t* confidence);
int32_t zqComputeStageSum(const zqLutHaarStage* s, const int32_t* offsets, uint32_t invStd,
                          const int32_t* window);
int32_t zqComputeStageSum2(const zqLutHaarStage* s, const int32_t* offsets, uint32_t invStd,
                           const int32_t* window);
int32_t zqComputeStageSum3(const zqLutHaarStage* s, const int32_t* offsets, uint32_t invStd,
                           const int32_t* window);
int32_t zqComputeStageSum4(const zqLutHaarStage* s, const int32_t* offsets, uint32_t invStd,
                           const int32_t* window);

// Bin of a normalised feature value: 32-bit wrapping products, arithmetic shifts, clamp.
inline int32_t LutBin(int32_t biasTerm, int32_t gain, uint32_t invDev, int32_t v) {
    const uint32_t t = static_cast<uint32_t>(biasTerm) + invDev * static_cast<uint32_t>(v);
    const int32_t ts = static_cast<int32_t>(t) >> 14;
    const uint32_t u = static_cast<uint32_t>(gain) * static_cast<uint32_t>(ts) + 0x100000u;
    int32_t bin = static_cast<int32_t>(u) >> 21;
    return bin < 0 ? 0 : (bin > kLutBins - 1 ? kLutBins - 1 : bin);
}

}  // namespace tzfd

#endif
