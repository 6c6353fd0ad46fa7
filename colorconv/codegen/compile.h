// The loop compilers: the two emission passes and the code-block life cycle, the common
// prologue and plane set-up, and the compilers built on them. They only write words, so
// they build and run everywhere; only a 32-bit ARM target executes what they write.
#ifndef TAZENDO_COLORCONV_CODEGEN_COMPILE_H
#define TAZENDO_COLORCONV_CODEGEN_COMPILE_H

#include <cstdint>

#include "colorconv/codegen/codegen.h"

// A compilation that the generator itself could not finish (an operand the encoders cannot
// express, a word past the block, or two passes of different length): no converter.
constexpr int32_t kMDynCompileFault = 3;

// First and last instruction words of every generated function.
constexpr uint32_t kMDynPushWord = 0xE92D4FF8u;  // STMDB SP!, {R3-R11, LR}
constexpr uint32_t kMDynRectWord = 0xE89003C0u;  // LDMIA R0, {R6-R9}
constexpr uint32_t kMDynPopWord = 0xE8BD8FF8u;   // LDMIA SP!, {R3-R11, PC}

// One whole function, emitted the same way in both passes.
using MDynFunctionEmitter = void (*)(MPPBuildContext*, MDynCompileState*, void* arg);

// Sizes (pass 1), maps, writes (pass 2) and unlocks; 0 with eng.convert and eng.codeBlock
// set, else -1 (not mapped), -2 (not locked or not made executable) or kMDynCompileFault,
// and nothing left mapped.
int32_t MDynCompileTwoPass(MPPBuildContext* b, MDynCompileState* st, MDynFunctionEmitter emit, void* arg);

// Plane counts and the fields every compiler derives before laying out its frame.
void MDynInitState(MPPBuildContext* b, MDynCompileState* st);

int32_t MInitPara(MPPBuildContext* b, MDynCompileState* st, uint32_t srcOptions, uint32_t dstOptions);
int32_t MCompilePlaneSetup(MPPBuildContext* b, MDynCompileState* st, uint32_t options, uint32_t side);

// ADD SP, SP, #frameSize; LDMIA SP!, {R3-R11, PC}.
void MDynEpilogue(const MPPBuildContext* b, MDynEmitContext* c);
// A branch to a word position recorded in this pass or the previous one.
void MDynBranchTo(uint32_t cond, uint32_t target, MDynEmitContext* c);

// The 2 x 2 unit-step block compiler. MDynCompiles2x2 tells whether it has a body for the
// build (the others stay with the portable loop).
int32_t Compile_AnyToAny_2x2(MPPBuildContext* b);
bool MDynCompiles2x2(const MPPBuildContext* b);

// The general loop compiler, one pixel (1 x 1) or one 2 x 2 block a turn; -1 for another
// block size. MDynCompilesNxM tells whether it has a body for the build.
int32_t Compile_AnyToAny_nXm(MPPBuildContext* b, uint32_t rowsPerBlock, uint32_t columnsPerBlock);
int32_t Compile_AnyToAny(MPPBuildContext* b);
int32_t Compile_AnyToAnyStretch(MPPBuildContext* b);
bool MDynCompilesNxM(const MPPBuildContext* b, uint32_t rowsPerBlock, uint32_t columnsPerBlock);

// The inline table of a YUV-to-RGB loop: saturating clamps, then the build's 768 words.
uint32_t MDynInlineTableBytes(const MPPBuildContext* b);
void MDynFillInlineTable(const MPPBuildContext* b, uint8_t* out);

#endif
