// The portable loop compilers and the compiler slots of each target.

#include "colorconv/loops/loop_program.h"

#include <new>

namespace tz_cc {
namespace {

constexpr uint32_t RoundUp16(uint32_t v) { return (v + 15u) & ~15u; }

// Records the loop in a code block of its own, as a compiled loop would: the engine owns
// the block and MPPDestroy releases it with MCodeFree. The block stays data (it is never
// made executable).
template <bool kFast>
int32_t Record(MPPBuildContext* c, uint32_t kind, uint32_t rows, uint32_t cols, MPPConverterFn run) {
    const uint32_t head = RoundUp16(sizeof(LoopProgram));
    const uint32_t table = RoundUp16(c->tableSize);
    const uint32_t palette = c->palette ? (4u << c->paletteBits) : 0;
    MCodeBlock* block = MCodeAlloc(head + table + palette);
    if (!block) return MPP_ERR_CODE_MAP;
    uint8_t* base = static_cast<uint8_t*>(block->address);
    LoopProgram* p = new (base) LoopProgram{};
    p->kind = kind;
    p->rows = rows;
    p->cols = cols;
    p->ctx = *c;
    p->ctx.eng.codeBlock = nullptr;
    p->ctx.eng.convert = nullptr;
    if (c->tableSize) {
        std::memcpy(base + head, c->table, c->tableSize);
        p->ctx.table = base + head;
        if (c->familyPair == kYuvToRgb) BuildClampExtension(c->table, c->eng.dst.bits == 16, &p->clamp);
    } else {
        p->ctx.table = nullptr;
    }
    if (palette) {
        std::memcpy(base + head + table, c->palette, palette);
        p->ctx.palette = reinterpret_cast<const uint32_t*>(base + head + table);
    }
    c->eng.codeBlock = block;
    MPPConverterFn fast = kFast ? FastFormOf(*p) : nullptr;
    c->eng.convert = fast ? fast : run;
    return MPP_OK;
}

template <bool kFast>
int32_t Portable2x2(MPPBuildContext* c) {
    if (c->familyPair == kYuvToYuv) return 1;  // no body for YUV to YUV
    return Record<kFast>(c, kConvAnyToAny2x2, 2, 2, RunAnyToAny2x2);
}
template <bool kFast>
int32_t PortableRgbStretch(MPPBuildContext* c) {
    return Record<kFast>(c, kConvAnyToRGB2x2Stretch, 2, 2, RunAnyToRGB2x2Stretch);
}
template <bool kFast>
int32_t PortableYuvStretch(MPPBuildContext* c) {
    return Record<kFast>(c, kConvAnyToYUV4x4Stretch, 4, 4, RunAnyToYUV4x4Stretch);
}
template <bool kFast>
int32_t PortableFix(MPPBuildContext* c) {
    return Record<kFast>(c, kConvAnyToAnyFix, 2, 2, RunAnyToAnyFix);
}
template <bool kFast>
int32_t PortableNxM(MPPBuildContext* c, uint32_t rows, uint32_t cols) {
    if (!((rows == 1 && cols == 1) || (rows == 2 && cols == 2))) return MPP_ERR_CODE_MAP;
    return Record<kFast>(c, rows == 1 ? kConvAnyToAny : kConvAnyToAnyStretch, rows, cols, RunAnyToAnyNxM);
}

constexpr MPPLoopCompilers kPortable = {Portable2x2<true>, PortableRgbStretch<true>, PortableYuvStretch<true>,
                                        PortableFix<true>, PortableNxM<true>};
constexpr MPPLoopCompilers kReference = {Portable2x2<false>, PortableRgbStretch<false>, PortableYuvStretch<false>,
                                         PortableFix<false>, PortableNxM<false>};

}  // namespace
}  // namespace tz_cc

const MPPLoopCompilers& MPPPortableLoopCompilers() { return tz_cc::kPortable; }
const MPPLoopCompilers& MPPReferenceLoopCompilers() { return tz_cc::kReference; }

// 32-bit ARM runs the loops it compiles; other hosts keep the portable forms.
const MPPLoopCompilers& MPPActiveLoopCompilers() {
#if defined(__arm__)
    return MPPA32LoopCompilers();
#else
    return tz_cc::kPortable;
#endif
}
