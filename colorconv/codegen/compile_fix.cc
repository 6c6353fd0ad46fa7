// The unit-step compiler: each source pixel feeds one destination pixel, so the loop moves
// its plane pointers by fixed steps, 2 x 2 pixels a turn, and never computes a position.
// Every pair of sides at unit step: planar, two-plane and packed YUV, grey, RGB of 16, 24
// and 32 bits, mirrored and turned.
#include <cstring>
#include <initializer_list>

#include "colorconv/codegen/compile.h"

namespace {

using C = MDynEmitContext;

constexpr int32_t kNoSlot = -1;

int32_t I(uint32_t v) { return static_cast<int32_t>(v); }

void Load(uint32_t r, uint32_t slot, C* c) { MDynLSIOEx2(kLDR, r, kSP, I(slot), c); }
void Store(uint32_t r, uint32_t slot, C* c) { MDynLSIOEx2(kSTR, r, kSP, I(slot), c); }

bool IsRgb(uint32_t code) { return code == kFmtRgb; }
// Grey and RGB have one plane; every YUV layout has three (packed ones as pseudo-planes
// over the same rows).
uint32_t PlanesOf(uint32_t code) { return code == kFmtRgb || code == kFmtGrey ? 1 : 3; }

// The sides' per-plane steps as the loop sees them.
struct FixGeometry {
    uint32_t hS[3], vS[3];  // source subsampling
    int32_t sS[3];          // source sample bytes
    uint32_t hD[3], vD[3];  // destination subsampling, loop orientation
    int32_t sD[3];          // destination sample bytes, negative when mirrored
};

FixGeometry GeometryOf(const MPPBuildContext* b) {
    FixGeometry g{};
    for (int p = 0; p < 3; ++p) {
        g.hS[p] = b->srcLayout.hSub[p] ? b->srcLayout.hSub[p] : 1;
        g.vS[p] = b->srcLayout.vSub[p] ? b->srcLayout.vSub[p] : 1;
        g.sS[p] = b->eng.src.sampleBytes[p];
        g.hD[p] = b->dstLayout.hSub[p] ? b->dstLayout.hSub[p] : 1;
        g.vD[p] = b->dstLayout.vSub[p] ? b->dstLayout.vSub[p] : 1;
        g.sD[p] = b->eng.dst.sampleBytes[p];
    }
    return g;
}

// The pixel is copied whole: both sides RGB of the same 16- or 32-bit layout.
bool SameLayout(const MPPBuildContext* b) {
    const MPPEngine& e = b->eng;
    return IsRgb(e.src.code) && IsRgb(e.dst.code) && !b->palette && e.src.bits == e.dst.bits &&
           b->srcChannels.mask[1] == b->dstChannels.mask[1] && b->srcChannels.mask[2] == b->dstChannels.mask[2] &&
           (e.src.bits == 16 || e.src.bits == 32);
}

// A 32-bit source into a 32-bit destination carries its fourth byte, in place.
bool CarriesFourth(const MPPBuildContext* b) {
    const MPPEngine& e = b->eng;
    return IsRgb(e.src.code) && IsRgb(e.dst.code) && !b->palette && e.src.bits == 32 && e.dst.bits == 32;
}

uint32_t FourthMask(const MPPChannels& ch) {
    const int32_t s = 48 - I(ch.pos[0] + ch.pos[1] + ch.pos[2]);
    return s < 0 || s > 24 ? 0 : 0xFFu << s;
}

// Where a sample lies from a plane register: a constant, plus the plane's pitch from the
// frame when it is a row below, plus a word of the frame (negated when asked).
struct Offset {
    int32_t bytes = 0;
    int32_t pitchSlot = kNoSlot;
    int32_t extraSlot = kNoSlot;
    bool negateExtra = false;
};

// The register that holds base + the frame parts of `o` (LR when there are any).
uint32_t BaseOf(uint32_t base, const Offset& o, C* c) {
    if (o.pitchSlot == kNoSlot && o.extraSlot == kNoSlot) return base;
    if (o.pitchSlot != kNoSlot) {
        Load(kLR, static_cast<uint32_t>(o.pitchSlot), c);
        MDynDPISEx2I3(kADD, kLR, base, kLR, c);
    }
    if (o.extraSlot != kNoSlot) {
        Load(12, static_cast<uint32_t>(o.extraSlot), c);
        MDynDPISEx2I3(o.negateExtra ? kSUB : kADD, kLR, o.pitchSlot != kNoSlot ? uint32_t{kLR} : base, 12, c);
    }
    return kLR;
}

// One load or store of `mode` (byte, halfword or word).
void Access(uint32_t op, uint32_t mode, uint32_t rd, uint32_t base, const Offset& o, C* c) {
    const uint32_t at = BaseOf(base, o, c);
    MFlag(mode, c);
    MDynLSIOEx2(op, rd, at, o.bytes, c);
}

// Three bytes, lowest first: into rd (r12 working) or out of rd (rd consumed).
void Load24(uint32_t rd, uint32_t base, const Offset& o, C* c) {
    const uint32_t at = BaseOf(base, o, c);
    MFlag(kModeByte, c);
    MDynLSIOEx2(kLDR, rd, at, o.bytes, c);
    for (int32_t k = 1; k < 3; ++k) {
        MFlag(kModeByte, c);
        MDynLSIOEx2(kLDR, 12, at, o.bytes + k, c);
        MDynDPISEx2(kORR, rd, rd, 12, kLSL, 8 * static_cast<uint32_t>(k), c);
    }
}
void Store24(uint32_t rd, uint32_t base, const Offset& o, C* c) {
    const uint32_t at = BaseOf(base, o, c);
    for (int32_t k = 0; k < 3; ++k) {
        if (k) MDynDPISEx2(kMOV, rd, 0, rd, kLSR, 8, c);
        MFlag(kModeByte, c);
        MDynLSIOEx2(kSTR, rd, at, o.bytes + k, c);
    }
}

uint32_t ModeOfBits(uint32_t bits) { return bits == 16 ? kModeHalf : bits == 32 ? 0u : kModeByte; }

// What the emitter of one compilation needs besides the build context.
struct FixJob {
    uint32_t row, epilogue;     // word positions, recorded in each pass
    uint32_t groups[3];         // loop of each plane group
    // Each plane group's loop takes two blocks a turn; a row of an odd number of blocks
    // enters its second copy at the middle.
    uint32_t oddMiddle[3], groupEnd[3];
    // The packed-word loop of packed 4:2:2 to 16-bit RGB, and the general loop after it.
    uint32_t words, general;
    const uint8_t* table;       // inline table, null when none
    uint32_t tableBytes;
};

// Frame slots of the compiler's own words.
enum : uint32_t { kTableSlot = 0, kSrcLuma0Slot = 1, kSrcLuma1Slot = 2, kDstSwapSlot = 3 };

void LayOut(MPPBuildContext* b, const MDynCompileState* st, bool planes) {
    MDynFrameLayout f(b);
    MPPFrameSlots& s = b->slots;
    s.rowSlot = f.Take();
    s.xEndSlot = f.Take();
    s.rowEndSlot = f.Take();
    s.rectSlots = f.Take(4);
    if (planes) {
        f.Group(s.srcPlaneSlots, 3);
        f.Group(s.dstPlaneSlots, 3);
    }
    f.Group(s.srcPitchSlots, st->srcPlanes);
    f.Group(s.srcAdvanceSlots, st->srcPlanes);
    f.Group(s.dstPitchSlots, st->dstPlanes);
    f.Group(s.dstAdvanceSlots, st->dstPlanes);
    f.Group(s.scratchSlots, 4);
    f.Finish();
}

uint32_t Log2(uint32_t v) { return v <= 1 ? 0 : 31 - static_cast<uint32_t>(__builtin_clz(v)); }

}  // namespace

int32_t MCompileFixPart1(MPPBuildContext* b, MDynCompileState* st, uint32_t rd) {
    C* c = st->emit;
    if (SameLayout(b)) return 0;  // rd holds the source pixel, stored unchanged
    if (CarriesFourth(b)) {
        MAndConst(rd, rd, FourthMask(b->srcChannels), c);
        MDyRGBComponentToRGB(rd, 6, 7, 8, 0, 0, 12, c, b);
    } else if (b->familyPair == kYuvToRgb && b->eng.dst.bits == 16) {
        // The clamps give each channel at its field width.
        MDyRGBComponentToRGB16(rd, 6, 7, 8, 0, 0, 13, c, b);
    } else {
        MDyRGBComponentToRGB(rd, 6, 7, 8, 0, 0, 13, c, b);
    }
    return 0;
}

int32_t MCompileRGBToYUVStep(MPPBuildContext* b, MDynCompileState* st, uint32_t bits, uint32_t withChroma) {
    C* c = st->emit;
    (void)bits;  // 8-bit channel values in r6, r7, r8
    if (withChroma) {
        for (uint32_t r = 0; r < 3; ++r) MDynDPISEx2I3(kMOV, 9 + r, 0, 6 + r, c);
    }
    MDyRGBToY(6, 6, 7, 8, 0, 13, c, b);
    if (withChroma) MDyRGBToUV(7, 8, 9, 10, 11, 12, 0, 13, c, b);
    return 0;
}

int32_t MCompileSrcAddress(MPPBuildContext* b, MDynCompileState* st, uint32_t planes, uint32_t slot, uint32_t rA,
                           uint32_t rB, uint32_t rC) {
    (void)b;
    C* c = st->emit;
    const uint32_t regs[3] = {rA, rB, rC};
    for (uint32_t p = 0; p < planes && p < 3; ++p) {
        Load(12, slot + 4 * p, c);
        MDynDPISEx2I3(kADD, regs[p], regs[p], 12, c);
    }
    return 0;
}

int32_t MCompileUVStep(uint32_t op, const int32_t sampleBytes[3], const uint32_t hSub[3], const uint32_t vSub[3],
                       uint32_t rA, uint32_t rB, uint32_t rOffA, uint32_t rOffB, uint32_t slotA, uint32_t slotB,
                       uint32_t transpose, uint32_t row, uint32_t column, MDynEmitContext* ctx) {
    const uint32_t regs[2] = {rA, rB}, offs[2] = {rOffA, rOffB}, slots[2] = {slotA, slotB};
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t p = k + 1;
        // Moving along the loop's row crosses a pitch when the plane is turned.
        const int32_t along = I(column / hSub[p]), down = I(row / vSub[p]);
        const bool below = transpose ? along != 0 : down != 0;
        const int32_t bytes = (transpose ? down : along) * sampleBytes[p];
        uint32_t at = regs[k];
        if (below) {
            Load(offs[k], slots[k], ctx);
            MDynDPISEx2I3(kADD, offs[k], regs[k], offs[k], ctx);
            at = offs[k];
        }
        MFlag(kModeByte, ctx);
        MDynLSIOEx2(op, 7 + k, at, bytes, ctx);
    }
    return 0;
}

int32_t AnyToAny2X2Fix(MPPBuildContext* b, MDynCompileState* st) {
    C* c = st->emit;
    const MPPEngine& e = b->eng;
    const MPPFrameSlots& s = b->slots;
    const FixGeometry g = GeometryOf(b);
    const uint32_t F = b->familyPair;
    const bool yuvSrc = !IsRgb(e.src.code), greySrc = e.src.code == kFmtGrey;
    const bool swapSrc = MPPIsSecondSeries(e.src.code), swapDst = MPPIsSecondSeries(e.dst.code);
    const bool tr = e.transpose != 0;
    int32_t lastCell = -1;  // chroma sample of the last YUV-to-RGB pixel
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t dx = k & 1, dy = k >> 1;
        const bool own = st->dstPlanes == 3 && (dx == 0 || g.hD[1] == 1) && (dy == 0 || g.vD[1] == 1);
        // 1. Read.
        bool chromaRead = false;
        if (yuvSrc) {
            Offset y;
            y.pitchSlot = dy ? I(s.srcPitchSlots[0]) : kNoSlot;
            if (swapSrc)
                y.extraSlot = I(s.scratchSlots[dx ? kSrcLuma1Slot : kSrcLuma0Slot]);
            else
                y.bytes = I(dx) * g.sS[0];
            Access(kLDR, kModeByte, 6, 0, y, c);
            const int32_t cell = I(dx / g.hS[1]) + 2 * I(dy / g.vS[1]);
            const bool wanted = F == kYuvToRgb ? cell != lastCell : own;
            if (wanted && !greySrc) {
                MCompileUVStep(kLDR, g.sS, g.hS, g.vS, 1, 2, kLR, kLR, s.srcPitchSlots[1], s.srcPitchSlots[2], 0, dy,
                               dx, c);
                chromaRead = true;
            } else if (wanted && (F == kYuvToRgb ? k == 0 : true)) {
                MDynDPIEx2(kMOV, 7, 0, 128, 0, c);
                MDynDPIEx2(kMOV, 8, 0, 128, 0, c);
                chromaRead = true;
            }
            lastCell = cell;
        } else {
            Offset o;
            o.pitchSlot = dy ? I(s.srcPitchSlots[0]) : kNoSlot;
            o.bytes = I(dx) * g.sS[0];
            if (e.src.bits == 24)
                Load24(9, 0, o, c);
            else
                Access(kLDR, ModeOfBits(e.src.bits), 9, 0, o, c);
            if (!SameLayout(b)) MDyRGB16decomposToRGB(9, 6, 7, 8, 0, c, b);
        }
        // 2. Convert.
        switch (F) {
        case kYuvToYuv:
            if (b->yuvAdjust) {
                Load(kLR, s.scratchSlots[kTableSlot], c);
                MFlag(kModeByte, c);
                MDynLSROEx2(kLDR, 6, kLR, 6, kLSL, 0, c);
                if (own) {
                    MAddConst(kLR, kLR, 256, c);  // the UV map, 256 bytes on
                    MFlag(kModeByte, c);
                    MDynLSROEx2(kLDR, 7, kLR, 7, kLSL, 0, c);
                    MFlag(kModeByte, c);
                    MDynLSROEx2(kLDR, 8, kLR, 8, kLSL, 0, c);
                }
            }
            break;
        case kYuvToRgb:
            if (chromaRead) MUV2CrCgCbOffsetEx(7, 8, 11, 10, 4, kDynNoReg, st->tableCbIndex, st->tableCrIndex, st, c);
            MCrCgCbOffset2RGBEx(6, 7, 8, 11, 10, 4, 12, nullptr, 0, st, c, b);
            break;
        case kRgbToYuv:
            MCompileRGBToYUVStep(b, st, 8, own ? 1 : 0);
            break;
        default:
            break;
        }
        // 3. Write: pixel (dx, dy) of the loop moves dx along the loop's row and dy down it.
        auto at = [&](uint32_t p) {
            Offset o;
            const int32_t along = I(dx / g.hD[p]), down = I(dy / g.vD[p]);
            if (tr) {
                o.pitchSlot = along ? I(s.dstPitchSlots[p]) : kNoSlot;
                o.bytes = down * g.sD[p];
            } else {
                o.pitchSlot = down ? I(s.dstPitchSlots[p]) : kNoSlot;
                o.bytes = along * g.sD[p];
            }
            return o;
        };
        if (IsRgb(e.dst.code)) {
            MCompileFixPart1(b, st, 9);
            if (e.dst.bits == 24)
                Store24(9, 3, at(0), c);
            else
                Access(kSTR, ModeOfBits(e.dst.bits), 9, 3, at(0), c);
            continue;
        }
        Offset y = at(0);
        if (swapDst) {
            // The luma of each pair lands in the other half, by the destination column.
            y.extraSlot = I(s.scratchSlots[kDstSwapSlot]);
            y.negateExtra = (tr ? dy : dx) != 0;
        }
        Access(kSTR, kModeByte, 6, 3, y, c);
        if (own)
            MCompileUVStep(kSTR, g.sD, g.hD, g.vD, 4, 5, kLR, kLR, s.dstPitchSlots[1], s.dstPitchSlots[2], tr ? 1 : 0,
                           dy, dx, c);
    }
    // 4. The block's two columns on.
    for (uint32_t p = 0; p < st->srcPlanes; ++p) MAddConst(p, p, static_cast<uint32_t>(2 * g.sS[p] / I(g.hS[p])), c);
    for (uint32_t p = 0; p < st->dstPlanes; ++p) {
        if (tr) {
            Load(kLR, s.dstPitchSlots[p], c);
            MDynDPISEx2(kADD, 3 + p, 3 + p, kLR, kLSL, Log2(2 / g.hD[p]), c);
        } else {
            MAddConst(3 + p, 3 + p, static_cast<uint32_t>(2 * g.sD[p] / I(g.hD[p])), c);
        }
    }
    return 0;
}

namespace {

// Where the sample for loop pixel (u, v) of a 4 x 4 block lies in a source plane, in
// samples and rows from the block's: the covering sample of the pixel's 2 x 2 cell.
uint32_t CellSample(uint32_t u, uint32_t sub) { return ((u >> 1) * 2) / sub + (u & 1) / sub; }

// Reverses the bytes of the low `n` (2 or 4) bytes of rd; r11 working.
void ReverseBytes(uint32_t rd, uint32_t n, C* c) {
    if (n == 2) {
        MDynDPISEx2(kMOV, 11, 0, rd, kLSR, 8, c);
        MDynDPIEx2(kAND, rd, rd, 255, 0, c);
        MDynDPISEx2(kORR, rd, 11, rd, kLSL, 8, c);
        return;
    }
    MDynDPISEx2(kEOR, 11, rd, rd, kROR, 16, c);
    MDynDPIEx2(kBIC, 11, 11, 0xFF, 8, c);  // bits 16 to 23
    MDynDPISEx2(kMOV, rd, 0, rd, kROR, 8, c);
    MDynDPISEx2(kEOR, rd, rd, 11, kLSR, 8, c);
}

}  // namespace

int32_t MCompileFixStepSetup(uint32_t planes, uint32_t blockCols, uint32_t blockRows, uint32_t direction,
                             uint32_t transposed, const uint32_t hSub[3], const uint32_t vSub[3], uint32_t samples[3][4],
                             uint32_t accessMode[3][4], uint32_t accessShift[3][4]) {
    for (uint32_t p = 0; p < 3; ++p) {
        const uint32_t along = (transposed ? vSub[p] : hSub[p]) ? (transposed ? vSub[p] : hSub[p]) : 1;
        const uint32_t across = transposed ? hSub[p] : vSub[p];
        const uint32_t first = p < planes ? blockCols / along : 0;
        for (uint32_t r = 0; r < 4; ++r) {
            // A subsampled plane has no samples of its own in the odd rows.
            const uint32_t n = r >= blockRows ? 0 : (r & 1) == 0 || across <= 1 ? first : 0;
            samples[p][r] = n;
            const bool wide = !transposed && direction == 1 && (n == 2 || n == 4);
            accessMode[p][r] = wide ? (n == 4 ? 0u : uint32_t{kModeHalf}) : uint32_t{kModeByte};
            accessShift[p][r] = wide ? (n == 4 ? 2u : 1u) : 0u;
        }
    }
    return 0;
}

namespace {

// How a plane group moves its samples, the same in the group's set-up and its body.
enum PlaneMove : uint32_t {
    kMoveBytes,  // sample by sample
    kMoveRows,   // each row of the block in one halfword or word
    kMoveTurn4,  // a 4 x 4 block of bytes: four words, transposed in registers
    kMoveTurn2,  // a 2 x 2 block of bytes: two halfwords, transposed in registers
};

struct PlanePlan {
    PlaneMove move;
    uint32_t rows, cols;  // destination rows of the block in memory, samples in each
    uint32_t mode;        // access of a row (kMoveRows)
    uint32_t srcRow[4];   // source row of each destination row (kMoveRows)
    int32_t back;         // bytes the destination pointer starts before the block
};

PlanePlan PlanOf(const MPPBuildContext* b, uint32_t p) {
    const FixGeometry g = GeometryOf(b);
    const bool tr = b->eng.transpose != 0;
    const int32_t sbS = g.sS[p], sbD = g.sD[p];
    PlanePlan plan{};
    plan.rows = tr ? 4 / g.hD[p] : 4 / g.vD[p];
    plan.cols = tr ? 4 / g.vD[p] : 4 / g.hD[p];
    const bool bytes = sbS == 1 && (sbD == 1 || sbD == -1);
    const bool same = g.hS[p] == g.hD[p] && g.vS[p] == g.vD[p] && g.hS[p] == g.vS[p];
    if (tr && bytes && same && (g.hS[p] == 1 || g.hS[p] == 2)) {
        plan.move = g.hS[p] == 1 ? kMoveTurn4 : kMoveTurn2;
        plan.back = sbD < 0 ? I(plan.cols) - 1 : 0;
        return plan;
    }
    // Whole rows of one-byte samples move as one halfword or word when each destination
    // row is one source row, sample for sample.
    uint32_t samples[3][4], mode[3][4], shift[3][4];
    MCompileFixStepSetup(3, 4, 4, bytes ? 1 : 0, tr ? 1 : 0, g.hD, g.vD, samples, mode, shift);
    bool run = mode[p][0] != kModeByte && samples[p][0] == plan.cols;
    for (uint32_t r = 0; r < plan.rows && run; ++r) {
        plan.srcRow[r] = CellSample(r * g.vD[p], g.vS[p]);
        for (uint32_t j = 0; j < plan.cols; ++j)
            run = run && CellSample(j * g.hD[p], g.hS[p]) == j;
    }
    if (run) {
        plan.move = kMoveRows;
        plan.mode = mode[p][0];
        plan.back = sbD < 0 ? I(plan.cols) - 1 : 0;
    } else {
        plan.move = kMoveBytes;
    }
    return plan;
}

// Plane-group registers: the source plane r0 with its pitch in r1 and three pitches in r5,
// the destination plane r3 with its pitch in r2 and in r4 three pitches (two for a 2 x 2
// turn); r11 the byte mask of a 4 x 4 turn.
constexpr uint32_t kGrpSrc = 0, kGrpSrcPitch = 1, kGrpDstPitch = 2, kGrpDst = 3, kGrpDst3 = 4, kGrpSrc3 = 5;
constexpr uint32_t kGrpMask = 11;
// Row 0 moves last: its access moves the plane pointer on.
constexpr uint32_t kRowOrder[4] = {1, 2, 3, 0};

// One row of a block, `row` pitches from `base`, moved with `mode` (kLDR or kSTR); row 0
// goes last and moves the base on by `step` (a constant, or with `stepByPitch` the pitch
// shifted by `step`). r12 working for a halfword two rows down.
void RowAccess(uint32_t op, uint32_t mode, uint32_t rd, uint32_t base, uint32_t pitch, uint32_t pitch3, uint32_t row,
               int32_t step, bool stepByPitch, uint32_t stepReg, C* c) {
    const bool half = (mode & 0x60u) != 0;
    switch (row) {
    case 0:
        if (stepByPitch) {
            MFlag(mode | kModePost, c);
            if (half)
                MDynLSROEx2(op, rd, base, I(stepReg), kLSL, 0, c);
            else
                MDynLSROEx2(op, rd, base, I(pitch), kLSL, static_cast<uint32_t>(step), c);
        } else {
            MFlag(mode | kModePost, c);
            MDynLSIOEx2(op, rd, base, step, c);
        }
        return;
    case 1:
        MFlag(mode, c);
        MDynLSROEx2(op, rd, base, I(pitch), kLSL, 0, c);
        return;
    case 2:
        if (half) {
            MDynDPISEx2(kADD, 12, base, pitch, kLSL, 1, c);
            MFlag(mode, c);
            MDynLSIOEx2(op, rd, 12, 0, c);
        } else {
            MFlag(mode, c);
            MDynLSROEx2(op, rd, base, I(pitch), kLSL, 1, c);
        }
        return;
    default:
        MFlag(mode, c);
        MDynLSROEx2(op, rd, base, I(pitch3), kLSL, 0, c);
        return;
    }
}

// Swaps the bytes of a 4 x 4 block held as rows in r0w..r3w into columns, in place:
// pairs of bytes between rows 0, 1 and 2, 3, then pairs of halfwords between rows 0, 2
// and 1, 3. r10 working, the mask 0x00FF00FF in r11.
void TransposeWords(const uint32_t w[4], C* c) {
    for (uint32_t k = 0; k < 4; k += 2) {
        MDynDPISEx2(kEOR, 10, w[k + 1], w[k], kLSR, 8, c);
        MDynDPISEx2I3(kAND, 10, 10, kGrpMask, c);
        MDynDPISEx2I3(kEOR, w[k + 1], w[k + 1], 10, c);
        MDynDPISEx2(kEOR, w[k], w[k], 10, kLSL, 8, c);
    }
    for (uint32_t k = 0; k < 2; ++k) {
        MDynDPISEx2(kEOR, 10, w[k + 2], w[k], kLSR, 16, c);
        MDynDPISEx2(kMOV, 10, 0, 10, kLSL, 16, c);
        MDynDPISEx2I3(kEOR, w[k], w[k], 10, c);
        MDynDPISEx2(kEOR, w[k + 2], w[k + 2], 10, kLSR, 16, c);
    }
}

// A 4 x 4 block sample by sample, each destination sample from the source sample that
// covers it: source rows r0 and, as the block uses them, r7 to r9; destination rows r3
// then r12. Moves both plane pointers four columns on.
int32_t MoveSamples(MPPBuildContext* b, MDynCompileState* st) {
    C* c = st->emit;
    const FixGeometry g = GeometryOf(b);
    const uint32_t p = st->plane, src = kGrpSrc, dst = kGrpDst;
    const bool tr = b->eng.transpose != 0;
    const int32_t sbS = g.sS[p], sbD = g.sD[p];
    const PlanePlan plan = PlanOf(b, p);
    bool used[4] = {};
    for (uint32_t r = 0; r < plan.rows; ++r)
        for (uint32_t j = 0; j < plan.cols; ++j) used[CellSample((tr ? j : r) * g.vD[p], g.vS[p])] = true;
    const uint32_t rowReg[4] = {src, 7, 8, 9};
    if (used[1]) MDynDPISEx2I3(kADD, 7, src, kGrpSrcPitch, c);
    if (used[2] || used[3]) MDynDPISEx2(kADD, 8, src, kGrpSrcPitch, kLSL, 1, c);
    if (used[3]) MDynDPISEx2I3(kADD, 9, 8, kGrpSrcPitch, c);
    for (uint32_t r = 0; r < plan.rows; ++r) {
        const uint32_t at = r == 0 ? dst : 12;
        if (r > 0) MDynDPISEx2I3(kADD, 12, r == 1 ? dst : 12, kGrpDstPitch, c);
        for (uint32_t j = 0; j < plan.cols; ++j) {
            const uint32_t u = tr ? r * g.hD[p] : j * g.hD[p], v = tr ? j * g.vD[p] : r * g.vD[p];
            MFlag(kModeByte, c);
            MDynLSIOEx2(kLDR, 10, rowReg[CellSample(v, g.vS[p])], I(CellSample(u, g.hS[p])) * sbS, c);
            MFlag(kModeByte, c);
            MDynLSIOEx2(kSTR, 10, at, I(j) * sbD, c);
        }
    }
    // The block's four columns on.
    MAddConst(src, src, static_cast<uint32_t>(4 / I(g.hS[p]) * sbS), c);
    if (tr)
        MDynDPISEx2(kADD, dst, dst, kGrpDstPitch, kLSL, Log2(4 / g.hD[p]), c);
    else
        MAddConst(dst, dst, static_cast<uint32_t>(4 / I(g.hD[p]) * sbD), c);
    return 0;
}

}  // namespace

int32_t MCompileFixPart3(MPPBuildContext* b, MDynCompileState* st) {
    C* c = st->emit;
    const uint32_t p = st->plane, src = kGrpSrc, dst = kGrpDst;
    const int32_t sbD = b->eng.dst.sampleBytes[p];
    const PlanePlan plan = PlanOf(b, p);
    if (plan.move == kMoveTurn4) {
        // Four source rows as words; each column lands as one word of a destination row,
        // its bytes in the other order when the destination runs backwards.
        const uint32_t rowReg[4] = {6, 7, 8, 9};
        for (uint32_t r : kRowOrder)
            RowAccess(kLDR, 0, rowReg[r], src, kGrpSrcPitch, kGrpSrc3, r, 4, false, 0, c);
        const uint32_t w[4] = {rowReg[sbD < 0 ? 3 : 0], rowReg[sbD < 0 ? 2 : 1], rowReg[sbD < 0 ? 1 : 2],
                               rowReg[sbD < 0 ? 0 : 3]};
        TransposeWords(w, c);
        for (uint32_t r : kRowOrder)
            RowAccess(kSTR, 0, w[r], dst, kGrpDstPitch, kGrpDst3, r, 2, true, 0, c);
        return 0;
    }
    if (plan.move == kMoveTurn2) {
        RowAccess(kLDR, kModeHalf, 7, src, kGrpSrcPitch, kGrpSrc3, 1, 2, false, 0, c);
        RowAccess(kLDR, kModeHalf, 6, src, kGrpSrcPitch, kGrpSrc3, 0, 2, false, 0, c);
        const uint32_t a = sbD < 0 ? 7 : 6, z = sbD < 0 ? 6 : 7;
        // Column 0: a's low byte, then z's; column 1: a's high byte, then z's.
        MDynDPIEx2(kAND, 10, a, 255, 0, c);
        MDynDPISEx2(kORR, 10, 10, z, kLSL, 8, c);
        MDynDPIEx2(kBIC, z, z, 255, 0, c);
        MDynDPISEx2(kORR, z, z, a, kLSR, 8, c);
        RowAccess(kSTR, kModeHalf, z, dst, kGrpDstPitch, kGrpDst3, 1, 0, true, kGrpDst3, c);
        RowAccess(kSTR, kModeHalf, 10, dst, kGrpDstPitch, kGrpDst3, 0, 0, true, kGrpDst3, c);
        return 0;
    }
    if (plan.move == kMoveRows) {
        // Each source row the block uses once, row 0 last; then each destination row.
        bool used[4] = {};
        for (uint32_t r = 0; r < plan.rows; ++r) used[plan.srcRow[r]] = true;
        const int32_t step = I(plan.cols);
        for (uint32_t k : kRowOrder) {
            if (!used[k]) continue;
            RowAccess(kLDR, plan.mode, 6 + k, src, kGrpSrcPitch, kGrpSrc3, k, step, false, 0, c);
            if (sbD < 0) ReverseBytes(6 + k, plan.cols, c);
        }
        for (uint32_t r : kRowOrder) {
            if (r >= plan.rows) continue;
            RowAccess(kSTR, plan.mode, 6 + plan.srcRow[r], dst, kGrpDstPitch, kGrpDst3, r, sbD < 0 ? -step : step,
                      false, 0, c);
        }
        return 0;
    }
    return MoveSamples(b, st);
}

int32_t MCompileFixPart4(MPPBuildContext* b, MDynCompileState* st) {
    // The components of a packed row interleave: gathering them into words costs more
    // than the byte moves it saves.
    return MoveSamples(b, st);
}

namespace {

// Rows counted from 0; each row ends r12 bytes on from plane register `reg`.
void StartRows(const MPPFrameSlots& s, uint32_t reg, C* c) {
    Store(12, s.xEndSlot, c);
    MDynDPISEx2I3(kADD, 12, reg, 12, c);
    Store(12, s.rowEndSlot, c);
    MDynDPIEx2(kMOV, 12, 0, 0, 0, c);
    Store(12, s.rowSlot, c);
}

// Back to `label` while `reg` is below the row's end. Pointer ends compare unsigned: a row
// may cross 0x80000000.
void EndBlock(const MPPFrameSlots& s, uint32_t reg, uint32_t label, C* c) {
    Load(12, s.rowEndSlot, c);
    MDynDPISEx2I3(kCMP, 0, reg, 12, c);
    MDynBranchTo(kCC, label, c);
}

// The next row's end, `rows` more rows done, back to `label` while below the height.
void EndRow(const MPPFrameSlots& s, uint32_t reg, uint32_t rows, uint32_t label, C* c) {
    Load(12, s.xEndSlot, c);
    MDynDPISEx2I3(kADD, 12, reg, 12, c);
    Store(12, s.rowEndSlot, c);
    Load(12, s.rowSlot, c);
    MDynDPIEx2(kADD, 12, 12, rows, 0, c);
    Store(12, s.rowSlot, c);
    Load(6, s.rectSlots + 12, c);
    MDynDPISEx2I3(kCMP, 0, 12, 6, c);
    MDynBranchTo(kLT, label, c);
}

// One 4 x 4 block of the group's plane.
void EmitPlaneBlock(MPPBuildContext* b, MDynCompileState* st, bool packed) {
    if (packed)
        MCompileFixPart4(b, st);
    else
        MCompileFixPart3(b, st);
}

// Plane by plane, 4 x 4 blocks: each group walks its own plane pair, the row's end in LR,
// two blocks a turn.
void EmitFixPlanes(MPPBuildContext* b, MDynCompileState* st, void* arg) {
    FixJob& job = *static_cast<FixJob*>(arg);
    C* c = st->emit;
    const MPPFrameSlots& s = b->slots;
    const FixGeometry g = GeometryOf(b);
    const uint32_t rect = s.rectSlots;

    const bool packed = MPPIsPacked422(b->eng.src.code);
    MInitPara(b, st, 15, 519);
    MDynBranchUnlessWholeBlocks(b, 3, 3, job.epilogue, c);
    Store(9, rect + 12, c);
    MDynLSIOEx2(kSTR, kLR, kSP, I(rect + 8), c);
    for (uint32_t p = 0; p < 3; ++p) {
        st->plane = p;
        MCompileFixPart2(b, st);
        // The group's rows end at its source pointer (LR), its plane after as many source
        // rows as the row advance moves it.
        const uint32_t q = 4 / g.vS[p], blockRows = q == 2 || q == 4 ? q : 1;
        Load(12, rect + 8, c);
        MDivConst(12, 12, kLR, g.hS[p], c);
        MMulConst(12, 12, kLR, g.sS[p], c);
        MDynDPISEx2I3(kADD, kLR, kGrpSrc, 12, c);
        Load(12, rect + 12, c);
        MDynDPISEx2(kMOV, 12, 0, 12, kLSR, 2, c);
        MMulConst(12, 12, 10, I(blockRows), c);
        MDynMulEx2(kMUL, 12, kGrpSrcPitch, 12, 0, c);
        MDynDPISEx2I3(kADD, 12, kGrpSrc, 12, c);
        Store(12, s.rowEndSlot, c);
        Load(12, rect + 8, c);
        MDynDPIEx2(kTST, 0, 12, 4, 0, c);
        MDynBranchTo(kNE, job.oddMiddle[p], c);
        for (uint32_t odd = 0; odd < 2; ++odd) {
            const uint32_t top = c->count;
            if (odd == 0) job.groups[p] = top;
            EmitPlaneBlock(b, st, packed);
            const uint32_t middle = c->count;
            if (odd == 1) job.oddMiddle[p] = middle;
            EmitPlaneBlock(b, st, packed);
            // Pointer ends compare unsigned: a row may cross 0x80000000. The plane ends on
            // equality, whichever way its pitch runs.
            MDynDPISEx2I3(kCMP, 0, kGrpSrc, kLR, c);
            MDynBranchTo(kCC, top, c);
            MCompileSrcAddress(b, st, 1, s.srcAdvanceSlots[p], kGrpSrc, 0, 0);
            MCompileSrcAddress(b, st, 1, s.dstAdvanceSlots[p], kGrpDst, 0, 0);
            MDynDPISEx2(kADD, kLR, kLR, kGrpSrcPitch, kLSL, Log2(blockRows), c);
            Load(12, s.rowEndSlot, c);
            MDynDPISEx2I3(kCMP, 0, kGrpSrc, 12, c);
            MDynBranchTo(kNE, odd ? middle : top, c);
            if (odd == 0) MDynBranchTo(kAL, job.groupEnd[p], c);
        }
        job.groupEnd[p] = c->count;
    }
    job.row = job.groups[0];
    job.epilogue = c->count;
    MDynEpilogue(b, c);
}

// The table closes the block: the lookup of YUV to RGB, the level maps of adjusted YUV.
bool HasTable(const MPPBuildContext* b) {
    return b->familyPair == kYuvToRgb || (b->familyPair == kYuvToYuv && b->yuvAdjust);
}

}  // namespace

int32_t MCompileFixPart2(MPPBuildContext* b, MDynCompileState* st) {
    C* c = st->emit;
    const MPPEngine& e = b->eng;
    const MPPFrameSlots& s = b->slots;
    const uint32_t rect = s.rectSlots;
    if (MDynFixCopiesPlanes(b)) {
        // Plane copy: the group's own planes and pitches, the destination moved back for a
        // whole-row store that runs backwards.
        const uint32_t p = st->plane;
        const PlanePlan plan = PlanOf(b, p);
        Load(kGrpSrc, s.srcPlaneSlots[p], c);
        Load(kGrpDst, s.dstPlaneSlots[p], c);
        Load(kGrpSrcPitch, s.srcPitchSlots[p], c);
        Load(kGrpDstPitch, s.dstPitchSlots[p], c);
        if (plan.move == kMoveTurn4 || (plan.move == kMoveRows && plan.srcRow[plan.rows - 1] == 3))
            MDynDPISEx2(kADD, kGrpSrc3, kGrpSrcPitch, kGrpSrcPitch, kLSL, 1, c);
        if (plan.move == kMoveTurn4 || (plan.move == kMoveRows && plan.rows == 4))
            MDynDPISEx2(kADD, kGrpDst3, kGrpDstPitch, kGrpDstPitch, kLSL, 1, c);
        if (plan.move == kMoveTurn2) MDynDPISEx2(kMOV, kGrpDst3, 0, kGrpDstPitch, kLSL, 1, c);
        if (plan.move == kMoveTurn4) MMoveConst(kGrpMask, 0x00FF00FFu, c);
        if (plan.back) MSubConst(kGrpDst, kGrpDst, static_cast<uint32_t>(plan.back), c);
        return 0;
    }
    if (MPPIsSecondSeries(e.src.code)) {
        // Source luma of the block's two columns: the other sample of its pair, which is
        // one on or one back by the parity of the rectangle's first source column.
        const int32_t sb = e.src.sampleBytes[0];
        Load(12, rect, c);
        MSubConst(12, 12, static_cast<uint32_t>(e.originX - e.cropX), c);
        MDynDPIEx2(kAND, 12, 12, 1, 0, c);
        MMulConst(10, 12, 9, 2 * sb, c);
        Store(10, s.scratchSlots[kSrcLuma1Slot], c);
        MDynDPIEx2(kRSB, 9, 10, static_cast<uint32_t>(sb), 0, c);
        Store(9, s.scratchSlots[kSrcLuma0Slot], c);
    }
    if (MPPIsSecondSeries(e.dst.code)) {
        // Destination luma of the loop's first column goes one sample on when its column
        // in the buffer is even, one back when odd.
        const int32_t step = I(e.dstSampleSize[0]);
        Load(12, rect + (e.transpose ? 4u : 0u), c);
        if (e.mirrorLR) MAddConst(12, 12, static_cast<uint32_t>(2 * e.dstOriginX + e.dstWidth - 1), c);
        MDynDPIEx2(kAND, 12, 12, 1, 0, c);
        MMulConst(10, 12, 9, 2 * step, c);
        MDynDPIEx2(kRSB, 10, 10, static_cast<uint32_t>(step), 0, c);
        Store(10, s.scratchSlots[kDstSwapSlot], c);
    }
    if (b->familyPair == kYuvToRgb) {
        MAddPCWithConst(4, 4 * st->tableWord - 4 * (c->count + 2), 16, c);
    } else if (HasTable(b)) {
        MAddPCWithConst(12, 4 * st->tableWord - 4 * (c->count + 2), 16, c);
        Store(12, s.scratchSlots[kTableSlot], c);
    }
    return 0;
}

namespace {

// Packed 4:2:2 into 16-bit RGB in block mode 3: each block row is one packed word.
bool PackedToRgb16(const MPPBuildContext* b) {
    const MPPEngine& e = b->eng;
    return b->blockMode == 3 && b->familyPair == kYuvToRgb && MPPIsPacked422(e.src.code) && IsRgb(e.dst.code) &&
           e.dst.bits == 16;
}

// Byte `k` of rs into rd.
void ByteOf(uint32_t rd, uint32_t rs, uint32_t k, C* c) {
    if (k == 3) {
        MDynDPISEx2(kMOV, rd, 0, rs, kLSR, 24, c);
        return;
    }
    if (k) MDynDPISEx2(kMOV, rd, 0, rs, kLSR, 8 * k, c);
    MDynDPIEx2(kAND, rd, k ? rd : rs, 255, 0, c);
}

// Registers of the packed-word loop: the word's base r0 with the source pitch in r1, the
// destination r3 with its pitch in r2, the word in r5.
constexpr uint32_t kPkSrc = 0, kPkSrcPitch = 1, kPkDstPitch = 2, kPkDst = 3, kPkWord = 5;

// One block of the packed-word loop: per row, one word (two pixels and their chroma) in,
// two 16-bit pixels out; row 1 first, as row 0 moves the pointers on.
void EmitPackedRgb16Block(MPPBuildContext* b, MDynCompileState* st) {
    C* c = st->emit;
    const MPPEngine& e = b->eng;
    const bool tr = e.transpose != 0;
    const int32_t sD = e.dst.sampleBytes[0];  // negative when mirrored
    // The second series holds the pair's luma the other way round.
    const uint32_t yEven = e.src.offsetY + (MPPIsSecondSeries(e.src.code) ? 2 : 0), yOdd = yEven ^ 2;
    for (uint32_t dy : {1u, 0u}) {
        if (dy) {
            MDynLSROEx2(kLDR, kPkWord, kPkSrc, I(kPkSrcPitch), kLSL, 0, c);
        } else {
            MFlag(kModePost, c);
            MDynLSIOEx2(kLDR, kPkWord, kPkSrc, 4, c);
        }
        ByteOf(7, kPkWord, e.src.offsetU, c);
        ByteOf(8, kPkWord, e.src.offsetV, c);
        MUV2CrCgCbOffsetEx(7, 8, 11, 10, 4, kDynNoReg, st->tableCbIndex, st->tableCrIndex, st, c);
        ByteOf(6, kPkWord, yEven, c);
        MCrCgCbOffset2RGBEx(6, 7, 8, 11, 10, 4, 12, nullptr, 0, st, c, b);
        MCompileFixPart1(b, st, 9);
        ByteOf(6, kPkWord, yOdd, c);
        MCrCgCbOffset2RGBEx(6, 7, 8, 11, 10, 4, 12, nullptr, 0, st, c, b);
        MCompileFixPart1(b, st, 12);
        if (tr) {
            // The pair runs down the destination: two halfwords a pitch apart.
            if (dy) {
                MDynDPISEx2I3(kADD, kLR, kPkDst, kPkDstPitch, c);
                MFlag(kModeHalf, c);
                MDynLSIOEx2(kSTR, 12, kLR, sD, c);
            } else {
                MFlag(kModeHalf, c);
                MDynLSROEx2(kSTR, 12, kPkDst, I(kPkDstPitch), kLSL, 0, c);
            }
            MFlag(kModeHalf, c);
            MDynLSIOEx2(kSTR, 9, kPkDst, dy ? sD : 0, c);
            continue;
        }
        // Mirrored, the odd pixel comes first in memory.
        if (sD < 0)
            MDynDPISEx2(kORR, 9, 12, 9, kLSL, 16, c);
        else
            MDynDPISEx2(kORR, 9, 9, 12, kLSL, 16, c);
        if (dy) {
            MDynLSROEx2(kSTR, 9, kPkDst, I(kPkDstPitch), kLSL, 0, c);
        } else {
            MFlag(kModePost, c);
            MDynLSIOEx2(kSTR, 9, kPkDst, 2 * sD, c);
        }
    }
    if (tr) MDynDPISEx2(kADD, kPkDst, kPkDst, kPkDstPitch, kLSL, 1, c);
}

void EmitFix(MPPBuildContext* b, MDynCompileState* st, void* arg) {
    FixJob& job = *static_cast<FixJob*>(arg);
    C* c = st->emit;
    const MPPEngine& e = b->eng;
    const MPPFrameSlots& s = b->slots;
    const uint32_t rect = s.rectSlots;

    MInitPara(b, st, 14, 518);
    MDynBranchUnlessWholeBlocks(b, 1, 1, job.epilogue, c);
    // The height in place of y1; the rows end at the source pointer.
    Store(9, rect + 12, c);
    MCompileFixPart2(b, st);
    if (PackedToRgb16(b)) {
        // Blocks that start on an even source column read one packed word per row; the
        // others straddle two words and take the general body.
        Load(12, rect, c);
        MSubConst(12, 12, static_cast<uint32_t>(e.originX - e.cropX), c);
        MDynDPIEx2(kTST, 0, 12, 1, 0, c);
        MDynBranchTo(kNE, job.general, c);
        MSubConst(kPkSrc, kPkSrc, e.src.offsetY, c);
        Load(kPkSrcPitch, s.srcPitchSlots[0], c);
        Load(kPkDstPitch, s.dstPitchSlots[0], c);
        // Mirrored, a row's two pixels are stored from the odd one's address.
        if (!e.transpose && e.dst.sampleBytes[0] < 0)
            MSubConst(kPkDst, kPkDst, static_cast<uint32_t>(-e.dst.sampleBytes[0]), c);
        MMulConst(12, kLR, 12, e.src.sampleBytes[0], c);
        StartRows(s, kPkSrc, c);
        job.words = c->count;
        EmitPackedRgb16Block(b, st);
        EndBlock(s, kPkSrc, job.words, c);
        MCompileSrcAddress(b, st, 1, s.srcAdvanceSlots[0], kPkSrc, 0, 0);
        MCompileSrcAddress(b, st, 1, s.dstAdvanceSlots[0], kPkDst, 0, 0);
        EndRow(s, kPkSrc, 2, job.words, c);
        MDynBranchTo(kAL, job.epilogue, c);
        job.general = c->count;
    }
    MMulConst(12, kLR, 12, e.src.sampleBytes[0], c);
    StartRows(s, 0, c);

    job.row = c->count;
    AnyToAny2X2Fix(b, st);
    EndBlock(s, 0, job.row, c);
    MCompileSrcAddress(b, st, st->srcPlanes, s.srcAdvanceSlots[0], 0, 1, 2);
    MCompileSrcAddress(b, st, st->dstPlanes, s.dstAdvanceSlots[0], 3, 4, 5);
    EndRow(s, 0, 2, job.row, c);

    job.epilogue = c->count;
    MDynEpilogue(b, c);
    if (job.table) {
        st->tableWord = c->count;
        MDynTableEx2(job.table, job.tableBytes, c);
    }
}

bool FixSide(uint32_t code, uint32_t bits) {
    if (code == kFmtRgb) return bits == 16 || bits == 24 || bits == 32;
    if (code == kFmtGrey || MPPIsPacked422(code) || MPPIsTwoPlane(code)) return true;
    if (code >= kFmtPacked444First && code <= kFmtPacked444First + 3) return true;
    return (code >= kFmtI420Swap && code <= 772) || (code >= kFmtI420 && code <= kFmtI444) || code == kFmtYUVX;
}

}  // namespace

bool MDynCompilesFix(const MPPBuildContext* b) {
    const MPPEngine& e = b->eng;
    if (!b->unitStep || b->palette || e.stepX != 0x10000u || e.stepY != 0x10000u) return false;
    if (!FixSide(e.src.code, e.src.bits) || !FixSide(e.dst.code, e.dst.bits)) return false;
    if (b->familyPair == kYuvToRgb) return b->tableSize && b->table;
    if (b->familyPair == kYuvToYuv && b->yuvAdjust) return b->tableSize == 512 && b->table;
    return true;
}

namespace {

// Three planes of their own (neither packed nor two-plane).
bool PlaneSide(uint32_t code) {
    return (code >= kFmtI420Swap && code <= 772) || (code >= kFmtI420 && code <= kFmtI444);
}

}  // namespace

bool MDynFixCopiesPlanes(const MPPBuildContext* b) {
    const MPPEngine& e = b->eng;
    const bool packed = e.src.code >= kFmtPacked422First && e.src.code <= kFmtPacked422First + 3;
    return b->blockMode == 3 && b->familyPair == kYuvToYuv && !b->yuvAdjust && (PlaneSide(e.src.code) || packed) &&
           PlaneSide(e.dst.code);
}

int32_t Compile_AnyToAnyFix(MPPBuildContext* b) {
    if (!MDynCompilesFix(b)) return MPP_ERR_UNSUPPORTED;
    MDynCompileState st;
    MDynInitState(b, &st);
    st.srcPlanes = PlanesOf(b->eng.src.code);
    st.dstPlanes = PlanesOf(b->eng.dst.code);
    const bool planes = MDynFixCopiesPlanes(b);
    st.blockCols = st.blockRows = planes ? 4 : 2;
    FixJob job{};
    uint8_t* table = nullptr;
    if (b->familyPair == kYuvToRgb) {
        table = MDynNewInlineTable(b, &st, &job.tableBytes);
        if (!table) return MPP_ERR_NOMEM;
        job.table = table;
    } else if (b->familyPair == kYuvToYuv && b->yuvAdjust) {
        job.table = b->table;  // the Y map, then the UV map
        job.tableBytes = b->tableSize;
    }
    LayOut(b, &st, planes);
    const int32_t r = MDynCompileTwoPass(b, &st, planes ? EmitFixPlanes : EmitFix, &job);
    MMemFree(nullptr, table);
    if (r == MPP_OK) {
        b->loopLabels[0] = job.row;
        b->loopLabels[1] = job.row;
        b->loopLabels[2] = job.epilogue;
    }
    return r;
}
