// The A32 loop compilers as one slot table. A conversion whose loop has no generated form
// yet keeps the portable loop of its slot.
#include "colorconv/codegen/compile.h"

namespace {

int32_t A32AnyToAny2x2(MPPBuildContext* b) {
    if (b->familyPair != kYuvToYuv && MDynCompiles2x2(b)) return Compile_AnyToAny_2x2(b);
    return MPPPortableLoopCompilers().anyToAny2x2(b);
}
int32_t A32AnyToRGB2x2Stretch(MPPBuildContext* b) {
    if (MDynCompilesRgbStretch(b)) return Compile_AnyToRGB_2x2Stretch(b);
    return MPPPortableLoopCompilers().anyToRGB2x2Stretch(b);
}
int32_t A32AnyToYUV4x4Stretch(MPPBuildContext* b) {
    if (MDynCompilesYuvStretch(b)) return Compile_AnyToYUV_4x4Stretch(b);
    return MPPPortableLoopCompilers().anyToYUV4x4Stretch(b);
}
int32_t A32AnyToAnyFix(MPPBuildContext* b) {
    if (MDynCompilesFix(b)) return Compile_AnyToAnyFix(b);
    return MPPPortableLoopCompilers().anyToAnyFix(b);
}
int32_t A32AnyToAnyNxM(MPPBuildContext* b, uint32_t rows, uint32_t cols) {
    if (MDynCompilesNxM(b, rows, cols)) return Compile_AnyToAny_nXm(b, rows, cols);
    return MPPPortableLoopCompilers().anyToAnyNxM(b, rows, cols);
}

constexpr MPPLoopCompilers kA32 = {A32AnyToAny2x2, A32AnyToRGB2x2Stretch, A32AnyToYUV4x4Stretch, A32AnyToAnyFix,
                                   A32AnyToAnyNxM};

}  // namespace

const MPPLoopCompilers& MPPA32LoopCompilers() { return kA32; }
