// The emission context of the run-time A32 generator: where the next instruction word
// goes, the one-shot condition and mode of that word, and the block it must stay inside.
#ifndef TAZENDO_COLORCONV_CODEGEN_EMIT_CONTEXT_H
#define TAZENDO_COLORCONV_CODEGEN_EMIT_CONTEXT_H

#include <cstdint>

struct MDynEmitContext {
    uint32_t count;   // words emitted in this pass (both passes count)
    uint32_t* write;  // next word to write; null in the sizing pass
    uint32_t cond;    // condition of the next word; 14 when none is pending
    uint32_t flags;   // mode of the next word; 0 when none is pending
    // The block being written. A word that would leave it, or an operand the encoders
    // cannot express, writes nothing and sets `failed`; the compilation is then void.
    uint32_t* start;
    uint32_t* end;
    uint32_t failed;
};

// Frame-slot offsets (bytes from SP inside the generated function); each compiler lays
// out its own frame and fills them before it emits anything.
struct MPPFrameSlots {
    uint32_t rowSlot;
    uint32_t xStartSlot;
    uint32_t yStartSlot;
    uint32_t yPosSlot;
    uint32_t xEndSlot;
    uint32_t rowEndSlot;
    uint32_t rectSlots;
    uint32_t srcPlaneSlots[3], srcPitchSlots[3], srcAdvanceSlots[3];
    uint32_t dstPlaneSlots[3], dstPitchSlots[3], dstAdvanceSlots[3];
    uint32_t rowPointerSlots[4];
    uint32_t ditherSlots[2];
    uint32_t scratchSlots[4];
};

#endif
