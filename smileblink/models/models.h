// The compiled-in classifier tables (little-endian 32-bit words), made by tools/modelgen.
#ifndef TAZENDO_SMILEBLINK_MODELS_MODELS_H
#define TAZENDO_SMILEBLINK_MODELS_MODELS_H

#include <cstdint>

namespace tzsb {

// Mouth of a turned face, adult smile (models 0 and 1, 2, 3, 4), kid smile, smile state.
extern const uint32_t casYaw_RotationNeg_Orient9_Weak10_Mouth_Wipe_Save_Mem[];
extern const uint32_t cascSmile26_Save_Mem[];
extern const uint32_t cascSmile27_Save_Mem[];
extern const uint32_t cascSmile28_Save_Mem[];
extern const uint32_t cascSmile30_Save_Mem[];
extern const uint32_t cascKidSmile_Save_Mem[];
extern const uint32_t cascSmile_state_Save_Mem[];
// Open eye (19 x 12) and closed eye (24 x 17).
extern const uint32_t cascBlink_Save_Mem_Eye_Open[];
extern const uint32_t cascBlink_Save_Mem_Eye_Close[];

extern const uint32_t casYaw_RotationNeg_Orient9_Weak10_Mouth_Wipe_Save_Mem_words;
extern const uint32_t cascSmile26_Save_Mem_words;
extern const uint32_t cascSmile27_Save_Mem_words;
extern const uint32_t cascSmile28_Save_Mem_words;
extern const uint32_t cascSmile30_Save_Mem_words;
extern const uint32_t cascKidSmile_Save_Mem_words;
extern const uint32_t cascSmile_state_Save_Mem_words;
extern const uint32_t cascBlink_Save_Mem_Eye_Open_words;
extern const uint32_t cascBlink_Save_Mem_Eye_Close_words;

// The tables above in the same order, for the tools and tests.
struct ModelTableInfo {
    const char* name;
    const uint32_t* words;
    uint32_t wordCount;
};
constexpr int kModelTableCount = 9;
extern const ModelTableInfo kModelTables[kModelTableCount];

}  // namespace tzsb

#endif
