// The compiled-in model tables (little-endian 32-bit words), made by tools/modelgen.
#ifndef TAZENDO_FACEDETECT_MODELS_MODELS_H
#define TAZENDO_FACEDETECT_MODELS_MODELS_H

#include <cstdint>

namespace tzfd {

// LUT Haar cascades: frontal, turned, turned the other way (mirror), rolled, rolled the
// other way (mirror).
extern const uint32_t zqFaceModelTable_smallface[];
extern const uint32_t zqFaceModelTableyaw60_smallface[];
extern const uint32_t zqFaceModelTableyawn60_smallface[];
extern const uint32_t zqFaceModelTableRoll30_smallface[];
extern const uint32_t zqFaceModelTableRolln30_smallface[];
// Sparse granule cascades in the same order.
extern const uint32_t zqSmallFaceSparseModelTable[];
extern const uint32_t zqSmallFaceSparseModelTableyaw60[];
extern const uint32_t zqSmallFaceSparseModelTableyawn60[];
extern const uint32_t zqSmallFaceSparseModelTableRoll30[];
extern const uint32_t zqSmallFaceSparseModelTableRolln30[];

// Their lengths in words.
extern const uint32_t zqFaceModelTable_smallface_words;
extern const uint32_t zqFaceModelTableyaw60_smallface_words;
extern const uint32_t zqFaceModelTableyawn60_smallface_words;
extern const uint32_t zqFaceModelTableRoll30_smallface_words;
extern const uint32_t zqFaceModelTableRolln30_smallface_words;
extern const uint32_t zqSmallFaceSparseModelTable_words;
extern const uint32_t zqSmallFaceSparseModelTableyaw60_words;
extern const uint32_t zqSmallFaceSparseModelTableyawn60_words;
extern const uint32_t zqSmallFaceSparseModelTableRoll30_words;
extern const uint32_t zqSmallFaceSparseModelTableRolln30_words;

// Word counts of the tables above, in the same order, for the tools and tests.
struct ModelTableInfo {
    const char* name;
    const uint32_t* words;
    uint32_t wordCount;
};
extern const ModelTableInfo kModelTables[10];

}  // namespace tzfd

#endif
