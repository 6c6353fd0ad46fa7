// The run-time A32 code generator: instruction encoders (word and emitting forms), the
// constant emitters and the colour-maths snippets the loop compilers assemble into
// conversion loops. Everything here only writes 32-bit words, so it runs on every host.
#ifndef TAZENDO_COLORCONV_CODEGEN_CODEGEN_H
#define TAZENDO_COLORCONV_CODEGEN_CODEGEN_H

#include <cstddef>
#include <cstdint>

#include "colorconv/codegen/emit_context.h"
#include "colorconv/pp_internal.h"

// What a word form answers for operands it cannot encode: a permanently undefined word.
constexpr uint32_t kDynUndefined = 0xE7F000F0u;
// "No register" of the snippet arguments.
constexpr uint32_t kDynNoReg = 0xFFFFFFu;

enum MDynShift : uint32_t { kLSL = 0, kLSR = 1, kASR = 2, kROR = 3 };
enum MDynRegs : uint32_t { kSP = 13, kLR = 14, kPC = 15 };
enum MDynConds : uint32_t {
    kEQ = 0, kNE = 1, kCS = 2, kCC = 3, kMI = 4, kPL = 5, kVS = 6, kVC = 7,
    kHI = 8, kLS = 9, kGE = 10, kLT = 11, kGT = 12, kLE = 13, kAL = 14
};
enum MDynOps : uint32_t {
    kAND = 0, kEOR, kSUB, kRSB, kADD, kADC, kSBC, kRSC, kTST, kTEQ, kCMP, kCMN, kORR, kMOV, kBIC, kMVN,
    kMUL = 16, kMLA = 17,
    kQADD = 16, kQSUB = 18, kQDADD = 20, kQDSUB = 22,
    kUMULL = 4, kUMLAL = 5, kSMULL = 6, kSMLAL = 7,
    kLDR = 22, kSTR = 23, kPLD = 34,
    kB = 32, kBL = 33, kBLX = 41,
    kLDM = 61, kSTM = 62,
    kSMLAxy = 100, kSMLALxy = 101, kSMLAWy = 102, kSMULxy = 103, kSMULWy = 104, kSMLAD = 112
};
// Load/store modes and block-transfer modes of MFlag.
enum MDynModes : uint32_t {
    kModeWriteBack = 1, kModePost = 2, kModeDouble = 4, kModeByte = 16,
    kModeHalf = 32, kModeSByte = 64, kModeSHalf = 96,
    kLsmDA = 0, kLsmIA = 1, kLsmDB = 2, kLsmIB = 3, kLsmStack = 4, kLsmWriteBack = 16
};

extern "C" {

// Word forms: the finished instruction word, or kDynUndefined.
uint32_t MDynDPI(uint32_t op, uint32_t cond, uint32_t S, uint32_t rd, uint32_t rn, uint32_t imm8, uint32_t rot);
uint32_t MDynDPIS(uint32_t op, uint32_t cond, uint32_t S, uint32_t rd, uint32_t rn, uint32_t rm, uint32_t type,
                  uint32_t amount);
uint32_t MDynDPRS(uint32_t op, uint32_t cond, uint32_t S, uint32_t rd, uint32_t rn, uint32_t rm, uint32_t type,
                  uint32_t rs);
uint32_t MDynMul(uint32_t op, uint32_t cond, uint32_t S, uint32_t rd, uint32_t rm, uint32_t rs, uint32_t rn);
uint32_t MDynMull(uint32_t op, uint32_t cond, uint32_t S, uint32_t rdLo, uint32_t rdHi, uint32_t rm, uint32_t rs);
uint32_t MDynDSPMUL(uint32_t op, uint32_t cond, uint32_t rd, uint32_t rm, uint32_t rs, uint32_t rn, uint32_t x,
                    uint32_t y);
uint32_t MDynLSIO(uint32_t op, uint32_t cond, uint32_t mode, uint32_t rd, uint32_t rn, int32_t offset);
uint32_t MDynLSRO(uint32_t op, uint32_t cond, uint32_t mode, uint32_t rd, uint32_t rn, int32_t rm, uint32_t type,
                  uint32_t amount);
uint32_t MDynLSM(uint32_t op, uint32_t cond, uint32_t mode, uint32_t rn, uint32_t list);
uint32_t MDynBIO(uint32_t op, uint32_t cond, int32_t offset);
uint32_t MDynBRO(uint32_t op, uint32_t cond, uint32_t rm);

// Emitting forms: append one word (condition and mode from the context); return 0.
int32_t MDynDPIEx2(uint32_t op, uint32_t rd, uint32_t rn, uint32_t imm8, uint32_t rot, MDynEmitContext* ctx);
int32_t MDynDPISEx2(uint32_t op, uint32_t rd, uint32_t rn, uint32_t rm, uint32_t type, uint32_t amount,
                    MDynEmitContext* ctx);
int32_t MDynDPISEx2I3(uint32_t op, uint32_t rd, uint32_t rn, uint32_t rm, MDynEmitContext* ctx);
int32_t MDynDPRSEx2(uint32_t op, uint32_t rd, uint32_t rn, uint32_t rm, uint32_t type, uint32_t rs,
                    MDynEmitContext* ctx);
int32_t MDynMulEx2(uint32_t op, uint32_t rd, uint32_t rm, uint32_t rs, uint32_t rn, MDynEmitContext* ctx);
int32_t MDynMullEx2(uint32_t op, uint32_t rdLo, uint32_t rdHi, uint32_t rm, uint32_t rs, MDynEmitContext* ctx);
int32_t MDynDSPMULEx2(uint32_t op, uint32_t rd, uint32_t rm, uint32_t rs, uint32_t rn, uint32_t x, uint32_t y,
                      MDynEmitContext* ctx);
int32_t MDynLSIOEx2(uint32_t op, uint32_t rd, uint32_t rn, int32_t offset, MDynEmitContext* ctx);
int32_t MDynLSROEx2(uint32_t op, uint32_t rd, uint32_t rn, int32_t rm, uint32_t type, uint32_t amount,
                    MDynEmitContext* ctx);
int32_t MDynLSMEx2(uint32_t op, uint32_t rn, uint32_t list, MDynEmitContext* ctx);
int32_t MDynBIOEx2(uint32_t op, int32_t offset, MDynEmitContext* ctx);
int32_t MDynBROEx2(uint32_t op, uint32_t rm, MDynEmitContext* ctx);
int32_t MDynTableEx2(const void* source, uint32_t bytes, MDynEmitContext* ctx);
int32_t MDynCodeMove2(uint32_t n, MDynEmitContext* ctx);
int32_t MFlag(uint32_t flags, MDynEmitContext* ctx);
int32_t MCond(uint32_t cond, MDynEmitContext* ctx);

uint32_t MGetBits(uint32_t value, uint32_t* shift);

}  // extern "C"

// Starts a pass: the sizing pass with a null block, the writing pass with the block of
// `words` words the sizing pass asked for.
void MDynEmitBegin(MDynEmitContext* ctx, uint32_t* block, uint32_t words);

// ---- constants ------------------------------------------------------------------------

void MMoveConst(uint32_t rd, uint32_t value, MDynEmitContext* ctx);
void MAddConst(uint32_t rd, uint32_t rn, uint32_t value, MDynEmitContext* ctx);
void MSubConst(uint32_t rd, uint32_t rn, uint32_t value, MDynEmitContext* ctx);
void MAndConst(uint32_t rd, uint32_t rn, uint32_t mask, MDynEmitContext* ctx);
void MCmpConst(uint32_t rn, uint32_t scratch, uint32_t value, MDynEmitContext* ctx);
void MMulConst(uint32_t rd, uint32_t rn, uint32_t scratch, int32_t value, MDynEmitContext* ctx);
// rd = rn / divisor for rn >= 0 (below 2^24; any d, exact).
void MDivConst(uint32_t rd, uint32_t rn, uint32_t scratch, uint32_t divisor, MDynEmitContext* ctx);
// rd = PC + offset in exactly one (bits 8) or two (bits 16) words; 1 when it cannot.
int32_t MAddPCWithConst(uint32_t rd, uint32_t offset, uint32_t bits, MDynEmitContext* ctx);

// ---- compile state --------------------------------------------------------------------

struct MDynCompileState {
    uint32_t tableWord;          // word index of the inline table in the block
    uint32_t srcPlanes, dstPlanes;
    uint32_t blockCols, blockRows;
    MDynEmitContext* emit;       // the build context's emission context
    uint32_t family;             // familyPair
    uint32_t tableBytes;         // tableSize
    uint32_t doubleUp;
    uint32_t plane;              // destination plane of the 4x4 stretch compiler
    uint32_t dstBits, srcBits;
    // Snippet fields.
    uint32_t tableYIndex, tableCbIndex, tableCrIndex;  // word indices in the inline table
    uint32_t dstPos[4];          // destination position of each pixel of a 2x2 block
    uint32_t chroma[4];          // 1: the pixel carries its cell's chroma
    uint32_t chromaByte[4];      // byte of the chroma word that receives it (RGB to YUV)
    uint32_t packOp, packShift;
    uint32_t label[4];           // word positions recorded by a snippet, read the next pass
};

// Layout of the table a YUV-to-RGB loop carries inline: the saturating clamps, then the
// build's word entries.
struct MDynInlineTable {
    uint32_t bytes;
    uint32_t yIndex, cbIndex, crIndex;  // word indices
    uint32_t clampBytes;
};
MDynInlineTable MDynInlineTableLayout(bool sixteenBit);

// ---- colour maths ---------------------------------------------------------------------

void MDySmartShift(uint32_t rd, uint32_t rn, uint32_t rm, int32_t shift, uint32_t op, MDynEmitContext* ctx);
void MDyRGBToY_ITUR601_YCbCr(uint32_t d, uint32_t R, uint32_t G, uint32_t B, int32_t shift, uint32_t op,
                             MDynEmitContext* ctx);
void MDyRGBToY_ITUR601_YUV(uint32_t d, uint32_t R, uint32_t G, uint32_t B, int32_t shift, uint32_t op,
                           MDynEmitContext* ctx);
void MDyRGBToY_ITUR709_YCbCr(uint32_t d, uint32_t R, uint32_t G, uint32_t B, int32_t shift, uint32_t op,
                             MDynEmitContext* ctx);
void MDyRGBToY_ITUR709_YUV(uint32_t d, uint32_t R, uint32_t G, uint32_t B, int32_t shift, uint32_t op,
                           MDynEmitContext* ctx);
void MDyRGBToY(uint32_t d, uint32_t R, uint32_t G, uint32_t B, int32_t shift, uint32_t op, MDynEmitContext* ctx,
               const MPPBuildContext* build);
void MDyRGBToCbCr_ITUR601_YCbCr(uint32_t dU, uint32_t dV, uint32_t R, uint32_t G, uint32_t B, uint32_t scratch,
                                int32_t shift, uint32_t op, MDynEmitContext* ctx);
void MDyRGBToUV_ITUR601_YUV(uint32_t dU, uint32_t dV, uint32_t R, uint32_t G, uint32_t B, uint32_t scratch,
                            int32_t shift, uint32_t op, MDynEmitContext* ctx);
void MDyRGBToCbCr_ITUR709_YCbCr(uint32_t dU, uint32_t dV, uint32_t R, uint32_t G, uint32_t B, uint32_t scratch,
                                int32_t shift, uint32_t op, MDynEmitContext* ctx);
void MDyRGBToUV_ITUR709_YUV(uint32_t dU, uint32_t dV, uint32_t R, uint32_t G, uint32_t B, uint32_t scratch,
                            int32_t shift, uint32_t op, MDynEmitContext* ctx);
void MDyRGBToUV(uint32_t dU, uint32_t dV, uint32_t R, uint32_t G, uint32_t B, uint32_t scratch, int32_t shift,
                uint32_t op, MDynEmitContext* ctx, const MPPBuildContext* build);
void MDyRGBToU(uint32_t dU, uint32_t R, uint32_t G, uint32_t B, int32_t shift, uint32_t op, MDynEmitContext* ctx,
               const MPPBuildContext* build);
void MDyRGBToV(uint32_t dV, uint32_t R, uint32_t G, uint32_t B, int32_t shift, uint32_t op, MDynEmitContext* ctx,
               const MPPBuildContext* build);
// The multiply-accumulate form: Y always, U and V when dU / dV are given; R, G, B kept;
// `pair` (R | G << 16), `coef` and `acc` are working registers.
void MDyRGBToYUV_DSP(uint32_t dY, uint32_t dU, uint32_t dV, uint32_t R, uint32_t G, uint32_t B, uint32_t pair,
                     uint32_t coef, uint32_t acc, int32_t shiftY, int32_t shiftUV, uint32_t opY, uint32_t opUV,
                     MDynEmitContext* ctx, const MPPBuildContext* build);
// The Q14 row of a colorimetry word: Yr, Yg, Yb, Ur, Ug, Ub, Vr, Vg, Vb, then the luma offset.
const int32_t* MDyQ14Row(uint32_t colorimetry);

void MUV2CrCgCbOffsetEx(uint32_t u, uint32_t v, uint32_t crOut, uint32_t cbOut, uint32_t table, uint32_t scratch,
                        uint32_t cbIndex, uint32_t crIndex, const MDynCompileState* state, MDynEmitContext* ctx);
// errors: {eR, eG, eB}; used when dither is set.
void MCrCgCbOffset2RGBEx(uint32_t y, uint32_t G, uint32_t B, uint32_t cr, uint32_t cb, uint32_t table,
                         uint32_t scratch, const uint32_t errors[3], uint32_t dither, const MDynCompileState* state,
                         MDynEmitContext* ctx, const MPPBuildContext* build);

// ---- pixel reads, repacks and stores -------------------------------------------------

uint32_t MSameRGB(const MPPBuildContext* build);
void MDyReadRGB24Pixel(uint32_t R, uint32_t G, uint32_t B, uint32_t pointer, MDynEmitContext* ctx,
                       const MPPBuildContext* build);
void MDyReadRGB24Stretch(uint32_t R, uint32_t G, uint32_t B, uint32_t row, uint32_t position, uint32_t scratch,
                         MDynEmitContext* ctx, const MPPBuildContext* build);
void MDyReadRGB_16_32Pixel2x2(uint32_t d0, uint32_t d1, uint32_t d2, uint32_t d3, uint32_t second, uint32_t first,
                              uint32_t pair, MDynEmitContext* ctx, const MPPBuildContext* build);
void MDyReadRGB_16_32Stretch(uint32_t d0, uint32_t d1, uint32_t d2, uint32_t d3, uint32_t second, uint32_t first,
                             uint32_t position, uint32_t step, uint32_t scratch, MDynEmitContext* ctx,
                             const MPPBuildContext* build);
// Rows in r0 and r1, position in r4, step in r5, scratch LR.
void MDyReadRGBStepped(uint32_t d0, uint32_t d1, uint32_t d2, uint32_t d3, MDynEmitContext* ctx,
                       const MPPBuildContext* build);
void MDyRGB16decomposToRGB(uint32_t source, uint32_t R, uint32_t G, uint32_t B, uint32_t half, MDynEmitContext* ctx,
                           const MPPBuildContext* build);
void MDyRGB_16_32ToRGB(uint32_t d, uint32_t source, uint32_t scratch, uint32_t index, int32_t shift, uint32_t op,
                       MDynEmitContext* ctx, const MPPBuildContext* build);
void MDyRGBPackHelper(uint32_t d, uint32_t source, uint32_t scratch, int32_t shift, uint32_t op, MDynEmitContext* ctx,
                      const MPPBuildContext* build);
void MDyRGBPackA(uint32_t op, int32_t shift, uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3,
                 const MPPBuildContext* build, MDynCompileState* state);
void MDyRGBPackB(uint32_t op, int32_t shift, uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3,
                 const MPPBuildContext* build, MDynCompileState* state);
void MDyRGBComponentToRGB(uint32_t d, uint32_t R, uint32_t G, uint32_t B, uint32_t unused, int32_t shift, uint32_t op,
                          MDynEmitContext* ctx, const MPPBuildContext* build);
void MDyRGBComponentToRGB16(uint32_t d, uint32_t R, uint32_t G, uint32_t B, uint32_t unused, int32_t shift,
                            uint32_t op, MDynEmitContext* ctx, const MPPBuildContext* build);
void MDyStrRGB32(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t pitch, uint32_t destination,
                 MDynEmitContext* ctx);
// Branch targets live in state->label[0..1]; emit it once per compiled function.
// One 32-bit pixel of a 2 x 2 block at destination position q (0, 1 top, 2, 3 bottom):
// dest + 4 * (q & 1) + (q & 2 ? pitch : 0); scratch takes pitch + 4.
void MDyStrRGB32At(uint32_t value, uint32_t q, uint32_t dest, uint32_t pitch, uint32_t scratch, MDynEmitContext* ctx);
void MDyStrRGB24(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t t0, uint32_t t1, uint32_t t2,
                 uint32_t destination, uint32_t pitch, MDynCompileState* state, MDynEmitContext* ctx);
void StrRGBStretch(uint32_t destination, uint32_t R, uint32_t G, uint32_t B, uint32_t e, uint32_t t5, uint32_t t6,
                   uint32_t index, uint32_t op, MDynEmitContext* ctx, const MPPBuildContext* build);
void MDynStorUV(uint32_t pointer, uint32_t value, uint32_t scratch, uint32_t pitchSlot, MDynEmitContext* ctx,
                const MPPBuildContext* build);
void MDynStorUVEX(uint32_t pointer, uint32_t value, uint32_t unused1, uint32_t unused2, MDynEmitContext* ctx,
                  const MPPBuildContext* build);
// Destination plane pointer r3, pitch r4, scratch LR.
void MDyStrPlanarBlock(uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3, uint32_t hSub, uint32_t vSub,
                       MDynEmitContext* ctx);

// ---- block bodies ---------------------------------------------------------------------

// Destination position of source pixel k of a 2 x 2 block (k from 4 up unchanged).
uint32_t MYUVCalPixelShift(uint32_t k, const MPPBuildContext* build);
// order: source pixel landing at each destination position; have: source pixels whose
// chroma is read; use: the source pixel whose chroma each destination position takes.
int32_t MDyUVUpdateCal2x2(uint32_t unused, const int32_t order[4], int32_t have[4], int32_t use[4],
                          const MPPBuildContext* build);
// Fills the pixel order and chroma marks of the compile state for the 2 x 2 bodies.
void MDySetBlockOrder(const MPPBuildContext* build, MDynCompileState* state);
// YUV to RGB, one 2 x 2 block: Y rows r0, r5; U, V r1, r2; table r4; destination r3 with
// its pitch in LR; chroma pitches in the frame.
int32_t MDy2x2Part3(const MPPBuildContext* build, MDynCompileState* state);
// RGB to YUV, one 2 x 2 block: source rows r0, r1; destination Y, U, V r3, r4, r5 with
// the Y pitch in r2 and the chroma pitches in the frame.
int32_t MDy2x2Part2(const MPPBuildContext* build, MDynCompileState* state);
// RGB to YUV by the multiply-accumulates, 4 x 2 pixels: roles as MDy2x2Part2 (r2 reloaded
// from the frame); -1 when the chroma is subsampled along the row by neither 1 nor 2.
int32_t MDy2x2Part1(const MPPBuildContext* build, MDynCompileState* state);
// Prologue step of the block loops: mirrored destinations moved to the block's first
// column, the band's start positions in the frame, and at unit step the source planes
// moved to the band's first source sample.
void MDySampleSetup2x2(uint32_t n, MDynCompileState* state, const MPPBuildContext* build);
// YUV to YUV, plane state->plane of a 4 x 4 block: source rows of the plane r0, r1, r2,
// r5 (r0, r2 when the plane has half the rows), x in 16.16 r7, its step r8 (the map's
// address when the build adjusts levels), destination r3 with pitch r4; r6, LR and r9 to
// r12 working. -1 when a sample is not one byte.
int32_t MDyStretch4x4Part1(const MPPBuildContext* build, MDynCompileState* state);
// RGB to YUV, plane state->plane of a 4 x 4 block: source row pointers in the frame's row
// slots, x in 16.16 r7, destination r3 with pitch r4; r0 to r2, r5, r6, LR and r9 to r12
// working. -1 for a source pixel of other than 2, 3 or 4 bytes or a wider destination sample.
int32_t MDyStretch4x4Part2(const MPPBuildContext* build, MDynCompileState* state, MDynEmitContext* ctx);

#endif
