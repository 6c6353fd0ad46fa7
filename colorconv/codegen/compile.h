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

// A frame laid out word by word from SP upwards; the build's slots start cleared and
// Finish records the frame's size.
struct MDynFrameLayout {
    explicit MDynFrameLayout(MPPBuildContext* build);
    uint32_t Take(uint32_t words = 1);         // byte offset of the next `words` words
    void Group(uint32_t* slots, uint32_t n);   // n consecutive one-word slots
    // The slots a scanning block loop starts with: row, y start, x start, y position, x end,
    // then the source and destination plane and pitch groups (consecutive: the set-up
    // stores and reloads them as blocks).
    void ScanSlots(const MDynCompileState* st);
    void Finish();

    MPPBuildContext* b;
    uint32_t at = 0;
};

// Plane counts and the fields every compiler derives before laying out its frame.
void MDynInitState(MPPBuildContext* b, MDynCompileState* st);

int32_t MInitPara(MPPBuildContext* b, MDynCompileState* st, uint32_t srcOptions, uint32_t dstOptions);
int32_t MCompilePlaneSetup(MPPBuildContext* b, MDynCompileState* st, uint32_t options, uint32_t side);

// ADD SP, SP, #frameSize; LDMIA SP!, {R3-R11, PC}.
void MDynEpilogue(const MPPBuildContext* b, MDynEmitContext* c);
// A branch to a word position recorded in this pass or the previous one.
void MDynBranchTo(uint32_t cond, uint32_t target, MDynEmitContext* c);
// The block contract of a block loop, after MInitPara (width in LR): to the epilogue unless
// the width is a positive multiple of wMask + 1 and the height of hMask + 1 (powers of two).
// Leaves the height in r9.
void MDynBranchUnlessWholeBlocks(const MPPBuildContext* b, uint32_t wMask, uint32_t hMask, uint32_t epilogue,
                                 MDynEmitContext* c);

// The 2 x 2 unit-step block compiler. MDynCompiles2x2 tells whether it has a body for the
// build (the others stay with the portable loop).
int32_t Compile_AnyToAny_2x2(MPPBuildContext* b);
bool MDynCompiles2x2(const MPPBuildContext* b);

// The unit-step compiler of 2 x 2 blocks. MDynCompilesFix tells whether it has a body for
// the build (the others stay with the portable loop). The emitters work on registers the
// loop keeps: source planes r0 to r2, destination planes r3 to r5, values r6 to r8.
int32_t Compile_AnyToAnyFix(MPPBuildContext* b);
bool MDynCompilesFix(const MPPBuildContext* b);
// One 2 x 2 block, the plane registers moved two columns on.
int32_t AnyToAny2X2Fix(MPPBuildContext* b, MDynCompileState* st);
// Block mode 3 of YUV to YUV between three planes (or from packed 4:2:2 rows): one group
// of 4 x 4 blocks per plane, whole rows of samples moved at once where they line up.
bool MDynFixCopiesPlanes(const MPPBuildContext* b);
// One 4 x 4 block of plane st->plane, its two plane registers moved four columns on.
int32_t MCompileFixPart3(MPPBuildContext* b, MDynCompileState* st);
// The same from packed 4:2:2 rows, the source plane registers on its components.
int32_t MCompileFixPart4(MPPBuildContext* b, MDynCompileState* st);
// Per plane and block row of one side: the samples a block row moves (0 where a
// subsampled plane has none of its own), and their access (MFlag mode: byte, halfword or
// word; shift 0, 1 or 2). Direction 1 allows the halfword and word forms; transposed makes
// the vertical subsampling count along the row, and moves bytes.
int32_t MCompileFixStepSetup(uint32_t planes, uint32_t blockCols, uint32_t blockRows, uint32_t direction,
                             uint32_t transposed, const uint32_t hSub[3], const uint32_t vSub[3], uint32_t samples[3][4],
                             uint32_t accessMode[3][4], uint32_t accessShift[3][4]);
// The registers of one loop group before its loop: plane pointers, second rows, mirrored
// placement, the table address and the packed series' luma offsets.
int32_t MCompileFixPart2(MPPBuildContext* b, MDynCompileState* st);
// Loads (op kLDR) or stores the U and V bytes of the pixel at (row, column) of a 2 x 2
// block through r7 and r8, from planes rA and rB; a plane whose sample lies a pitch away
// takes its pitch from its frame slot into rOffA or rOffB.
int32_t MCompileUVStep(uint32_t op, const int32_t sampleBytes[3], const uint32_t hSub[3], const uint32_t vSub[3],
                       uint32_t rA, uint32_t rB, uint32_t rOffA, uint32_t rOffB, uint32_t slotA, uint32_t slotB,
                       uint32_t transpose, uint32_t row, uint32_t column, MDynEmitContext* ctx);
// Packs r6, r7, r8 into the destination pixel in rd, which holds the source pixel on
// entry (kept whole for the same layout, its fourth byte carried 32 to 32 bits).
int32_t MCompileFixPart1(MPPBuildContext* b, MDynCompileState* st, uint32_t rd);
// Y of r6, r7, r8 (8-bit R, G, B) into r6; with chroma U into r7 and V into r8.
int32_t MCompileRGBToYUVStep(MPPBuildContext* b, MDynCompileState* st, uint32_t bits, uint32_t withChroma);
// Adds the words of `planes` consecutive frame slots from `slot` to rA, rB, rC.
int32_t MCompileSrcAddress(MPPBuildContext* b, MDynCompileState* st, uint32_t planes, uint32_t slot, uint32_t rA,
                           uint32_t rB, uint32_t rC);
// The scaling block compilers, to RGB in 2 x 2 blocks and to YUV in 4 x 4 blocks of one
// plane; MDynCompiles...Stretch tell whether they have a body for the build.
int32_t Compile_AnyToRGB_2x2Stretch(MPPBuildContext* b);
int32_t Compile_AnyToYUV_4x4Stretch(MPPBuildContext* b);
bool MDynCompilesRgbStretch(const MPPBuildContext* b);
bool MDynCompilesYuvStretch(const MPPBuildContext* b);
// YUV to RGB, one 2 x 2 block at the 16.16 position in r4 (step r5): source rows in the
// frame's row slots, table r2, destination r3 with its pitch in LR.
int32_t MDy2x2StretchPart(MPPBuildContext* b, MDynCompileState* st);
// The general loop compiler, one pixel (1 x 1) or one 2 x 2 block a turn; -1 for another
// block size. MDynCompilesNxM tells whether it has a body for the build.
int32_t Compile_AnyToAny_nXm(MPPBuildContext* b, uint32_t rowsPerBlock, uint32_t columnsPerBlock);
int32_t Compile_AnyToAny(MPPBuildContext* b);
int32_t Compile_AnyToAnyStretch(MPPBuildContext* b);
bool MDynCompilesNxM(const MPPBuildContext* b, uint32_t rowsPerBlock, uint32_t columnsPerBlock);

// The inline table of a YUV-to-RGB loop: saturating clamps, then the build's 768 words.
uint32_t MDynInlineTableBytes(const MPPBuildContext* b);
void MDynFillInlineTable(const MPPBuildContext* b, uint8_t* out);
// Allocates and fills it, and sets st's table indices; *bytes gets its size. The caller
// frees it with MMemFree; null when out of memory.
uint8_t* MDynNewInlineTable(const MPPBuildContext* b, MDynCompileState* st, uint32_t* bytes);

// rd = (rs >> a) << b, as a move (op 13) or merged into rd by ORR (any other op), in one
// word when a or b is 0, else two: a merge then shifts rs in place (rs must not be rd).
// For the snippets; the block compilers do not call it.
extern "C" int32_t MDynRGB2YUVMergeData(uint32_t rd, uint32_t rs, uint32_t a, uint32_t b, uint32_t op,
                                        MDynEmitContext* ctx);

#endif
