// The scaling block compilers: 2 x 2 destination blocks to RGB, and 4 x 4 blocks of one
// destination plane at a time to YUV. Every sample is taken at the floor of its 16.16
// source position; the positions move by one add per pixel and the source rows of a row
// of blocks are recomputed from the running y position.
#include <cstring>

#include "colorconv/codegen/compile.h"
#include "colorconv/pp_colour.h"

namespace {

using C = MDynEmitContext;

int32_t I(uint32_t v) { return static_cast<int32_t>(v); }
uint32_t Log2(uint32_t v) { return v <= 1 ? 0 : 31 - static_cast<uint32_t>(__builtin_clz(v)); }
bool OneOrTwo(uint32_t v) { return v == 1 || v == 2; }

void Load(uint32_t r, uint32_t slot, C* c) { MDynLSIOEx2(kLDR, r, kSP, I(slot), c); }
void Store(uint32_t r, uint32_t slot, C* c) { MDynLSIOEx2(kSTR, r, kSP, I(slot), c); }
void LoadByteShifted(uint32_t rd, uint32_t row, uint32_t pos, uint32_t shift, C* c) {
    MFlag(kModeByte, c);
    MDynLSROEx2(kLDR, rd, row, I(pos), kLSR, shift, c);
}

struct Labels {
    uint32_t row, inner, epilogue;
};

struct Job {
    Labels at;
    const uint8_t* table;  // inline table, null when none
    uint32_t tableBytes;
};

// The two source rows of plane q in a 2 x 2 row of blocks (rows a and b).
uint32_t RowSlot(const MPPFrameSlots& s, uint32_t q, uint32_t row) {
    return q < 2 ? s.rowPointerSlots[2 * q + row] : s.scratchSlots[row];
}

void LayOut(MPPBuildContext* b, const MDynCompileState* st) {
    MDynFrameLayout f(b);
    MPPFrameSlots& s = b->slots;
    f.ScanSlots(st);
    s.rectSlots = f.Take(4);
    f.Group(s.rowPointerSlots, 4);
    f.Group(s.scratchSlots, 2);
    f.Finish();
}

// Width (in LR) and height of the rectangle must be positive multiples of the block n;
// any other piece ends at the epilogue before anything is read or written. Then the two
// replace x1 and y1 in the frame and the x end position is set.
void WholeBlocksOrEnd(const MPPBuildContext* b, uint32_t n, uint32_t epilogue, C* c) {
    const MPPFrameSlots& s = b->slots;
    Load(9, s.rectSlots + 12, c);
    Load(12, s.rectSlots + 4, c);
    MDynDPISEx2I3(kSUB, 9, 9, 12, c);
    MDynDPISEx2I3(kORR, 12, 9, kLR, c);
    MDynDPIEx2(kTST, 0, 12, n - 1, 0, c);
    MDynBranchTo(kNE, epilogue, c);
    MDynDPIEx2(kCMP, 0, kLR, 0, 0, c);
    MCond(kGT, c);
    MDynDPIEx2(kCMP, 0, 9, 0, 0, c);
    MDynBranchTo(kLE, epilogue, c);
    Store(kLR, s.rectSlots + 8, c);
    Store(9, s.rectSlots + 12, c);
    MMoveConst(11, b->eng.stepX, c);
    MDynMulEx2(kMUL, 11, kLR, 11, 0, c);
    Load(12, s.xStartSlot, c);
    MDynDPISEx2I3(kADD, 11, 11, 12, c);
    Store(11, s.xEndSlot, c);
}

// rowSlot += n; while below the height, back to the row label.
void NextRowOfBlocks(const MPPBuildContext* b, uint32_t n, uint32_t row, C* c) {
    Load(12, b->slots.rowSlot, c);
    MDynDPIEx2(kADD, 12, 12, n, 0, c);
    Store(12, b->slots.rowSlot, c);
    Load(6, b->slots.rectSlots + 12, c);
    MDynDPISEx2I3(kCMP, 0, 12, 6, c);
    MDynBranchTo(kLT, row, c);
}

// Row k of plane q at (yPos + k * stepY) >> 16 (>> 17 for half-height planes) into
// rows[k], each also stored in slot[k]. Leaves LR at the last row's position and the step
// in r12 (YPosOn then moves yPos past the rows); r6, r9 and r10 are used too.
void RowPointers(const MPPBuildContext* b, uint32_t q, const uint32_t* rows, const uint32_t* slot, uint32_t n, C* c) {
    const MPPFrameSlots& s = b->slots;
    const uint32_t shift = 16 + (b->srcLayout.vSub[q] == 2 ? 1 : 0);
    Load(kLR, s.yPosSlot, c);
    MMoveConst(12, b->eng.stepY, c);
    Load(6, s.srcPlaneSlots[q], c);
    Load(9, s.srcPitchSlots[q], c);
    for (uint32_t k = 0; k < n; ++k) {
        if (k) MDynDPISEx2I3(kADD, kLR, kLR, 12, c);
        MDynDPISEx2(kMOV, 10, 0, kLR, kLSR, shift, c);
        MDynMulEx2(kMLA, rows[k], 10, 9, 6, c);
        Store(rows[k], slot[k], c);
    }
}

void YPosOn(const MPPBuildContext* b, C* c) {
    MDynDPISEx2I3(kADD, kLR, kLR, 12, c);
    Store(kLR, b->slots.yPosSlot, c);
}

// The epilogue, then the inline table when the loop has one.
void Epilogue(MPPBuildContext* b, MDynCompileState* st, Job& job, C* c) {
    job.at.epilogue = c->count;
    MDynEpilogue(b, c);
    if (job.table) {
        st->tableWord = c->count;
        MDynTableEx2(job.table, job.tableBytes, c);
    }
}

int32_t Finish(MPPBuildContext* b, MDynCompileState* st, MDynFunctionEmitter emit, Job& job, uint8_t* owned) {
    LayOut(b, st);
    const int32_t r = MDynCompileTwoPass(b, st, emit, &job);
    MMemFree(nullptr, owned);
    if (r == MPP_OK) {
        b->loopLabels[0] = job.at.row;
        b->loopLabels[1] = job.at.inner;
        b->loopLabels[2] = job.at.epilogue;
    }
    return r;
}

// ---- to RGB -----------------------------------------------------------------------

// RGB to RGB, one 2 x 2 block: rows a and b in r0 and r1, the position in r4 with its
// step in r5, the destination r3 with its pitch in r2; no dither.
void RgbToRgbBlock(const MPPBuildContext* b, MDynCompileState* st) {
    C* c = st->emit;
    const MPPEngine& e = b->eng;
    const uint32_t bits = e.dst.bits;
    uint32_t at[4];  // source pixel landing at each destination position
    for (uint32_t k = 0; k < 4; ++k) at[st->dstPos[k]] = k;
    uint32_t out[4];  // register of each destination position
    if (e.src.bits == 24) {
        const uint32_t reg[4] = {9, 10, 11, kLR};
        bool started[2] = {false, false};
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t q = st->dstPos[k];
            MDyReadRGB24Stretch(6, 7, 8, k < 2 ? 0 : 1, 4, 12, c, b);
            MDynDPISEx2I3(k == 1 ? kSUB : kADD, 4, 4, 5, c);
            if (bits == 16) {
                MDyRGBComponentToRGB(q < 2 ? 9 : 10, 6, 7, 8, 0, I(16 * (q & 1)), started[q >> 1] ? 12 : 13, c, b);
                started[q >> 1] = true;
            } else {
                MDyRGBComponentToRGB(reg[k], 6, 7, 8, 0, 0, 13, c, b);
            }
            out[q] = bits == 16 ? (q < 2 ? 9 : 10) : reg[k];
        }
    } else {
        const uint32_t d[4] = {9, 10, 11, 12};
        MDyReadRGBStepped(d[0], d[1], d[2], d[3], c, b);
        if (bits == 16) {
            MDyRGBPackB(12, 16, d[at[0]], d[at[1]], d[at[2]], d[at[3]], b, st);
            out[0] = out[1] = 6, out[2] = out[3] = 7;
        } else {
            MDyRGBPackA(13, 0, d[at[0]], d[at[1]], d[at[2]], d[at[3]], b, st);
            out[0] = 6, out[1] = 7, out[2] = 8, out[3] = kLR;
        }
    }
    if (bits == 16) {
        MDynLSIOEx2(kSTR, out[0], 3, 0, c);
        MDynLSROEx2(kSTR, out[2], 3, 2, 0, 0, c);
    } else if (bits == 32) {
        // Temporaries outside the pixels' registers.
        const uint32_t t = e.src.bits == 24 ? 6 : 9;
        MDynLSIOEx2(kSTR, out[0], 3, 0, c);
        MDynLSIOEx2(kSTR, out[1], 3, 4, c);
        MDynLSROEx2(kSTR, out[2], 3, 2, 0, 0, c);
        MDynDPIEx2(kADD, t, 2, 4, 0, c);
        MDynLSROEx2(kSTR, out[3], 3, I(t), 0, 0, c);
    } else {
        const bool read24 = e.src.bits == 24;
        MDyStrRGB24(out[0], out[1], out[2], out[3], read24 ? 6 : 9, read24 ? 7 : 10, read24 ? 8 : 11, 3, 2, st, c);
    }
    if (e.transpose)
        MDynDPISEx2(kADD, 3, 3, 2, kLSL, 1, c);
    else
        MAddConst(3, 3, static_cast<uint32_t>(2 * e.dst.sampleBytes[0]), c);
}

// R2 the table, R3 the destination, R4 the x position, R5 its step (the blue carry when
// dithering), LR the destination pitch (the red carry), R1 the green carry or a pixel.
void EmitRgbStretch(MPPBuildContext* b, MDynCompileState* st, void* arg) {
    Job& job = *static_cast<Job*>(arg);
    C* c = st->emit;
    const MPPEngine& e = b->eng;
    const MPPFrameSlots& s = b->slots;
    const bool yuv = b->familyPair == kYuvToRgb;
    const bool dither = yuv && e.dither == 1 && e.dst.bits == 16 && e.src.code != kFmtGrey;
    const bool greyDither = yuv && e.dither == 1 && e.dst.bits == 16 && e.src.code == kFmtGrey;

    MInitPara(b, st, 3, 515);
    MDySampleSetup2x2(2, st, b);
    WholeBlocksOrEnd(b, 2, job.at.epilogue, c);
    MDynDPIEx2(kMOV, 12, 0, 0, 0, c);
    Store(12, s.rowSlot, c);
    Load(12, s.yStartSlot, c);
    Store(12, s.yPosSlot, c);
    const bool carries = dither || greyDither;
    const bool pitchInLR = yuv && !carries;
    if (yuv) MAddPCWithConst(2, 4 * st->tableWord - 4 * (c->count + 2), 16, c);
    if (!carries) {
        Load(yuv ? uint32_t{kLR} : 2u, s.dstPitchSlots[0], c);
        MMoveConst(5, e.stepX, c);
    }

    job.at.row = c->count;
    for (uint32_t q = 0; q < st->srcPlanes; ++q) {
        // An RGB source keeps its two rows in r0 and r1 for the whole row of blocks.
        const uint32_t rows[2] = {yuv ? 7u : 0u, yuv ? 8u : 1u}, slots[2] = {RowSlot(s, q, 0), RowSlot(s, q, 1)};
        // The pitch is kept in r11 while the rows are formed.
        if (pitchInLR) MDynDPISEx2I3(kMOV, 11, 0, kLR, c);
        RowPointers(b, q, rows, slots, 2, c);
        if (q + 1 == st->srcPlanes) YPosOn(b, c);
        if (pitchInLR) MDynDPISEx2I3(kMOV, kLR, 0, 11, c);
    }
    Load(4, s.xStartSlot, c);
    if (carries) {
        const uint32_t regs[3] = {kLR, 1, 5};
        for (int ch = 0; ch < 3; ++ch) MMoveConst(regs[ch], tz_cc::CarryStart(b->dstChannels.size[ch]), c);
    }
    job.at.inner = c->count;
    if (yuv)
        MDy2x2StretchPart(b, st);
    else
        RgbToRgbBlock(b, st);
    Load(12, s.xEndSlot, c);
    MDynDPISEx2I3(kCMP, 0, 4, 12, c);
    MDynBranchTo(kLT, job.at.inner, c);

    // The destination two rows on from where this row of blocks started.
    Load(3, s.dstPlaneSlots[0], c);
    if (e.transpose) {
        MAddConst(3, 3, static_cast<uint32_t>(2 * e.dst.sampleBytes[0]), c);
    } else {
        const uint32_t pitch = carries ? 12u : yuv ? uint32_t{kLR} : 2u;
        if (carries) Load(12, s.dstPitchSlots[0], c);
        MDynDPISEx2(kADD, 3, 3, pitch, kLSL, 1, c);
    }
    Store(3, s.dstPlaneSlots[0], c);
    NextRowOfBlocks(b, 2, job.at.row, c);
    Epilogue(b, st, job, c);
}

bool StretchToRgbCovered(const MPPBuildContext* b) {
    const MPPEngine& e = b->eng;
    if (e.src.packed || e.dst.packed || b->palette || b->filter || b->filterPlane1 || b->filterPlane2) return false;
    if (e.dst.code != kFmtRgb || (e.dst.bits != 16 && e.dst.bits != 24 && e.dst.bits != 32)) return false;
    if (b->familyPair == kRgbToRgb) {
        const uint32_t bits = e.src.bits;
        return e.src.code == kFmtRgb && (bits == 16 || bits == 24 || bits == 32) &&
               e.src.sampleBytes[0] == I(bits / 8);
    }
    if (b->familyPair != kYuvToRgb || !b->tableSize || !b->table) return false;
    const MPPPlaneLayout& l = b->srcLayout;
    if (e.src.sampleBytes[0] != 1) return false;
    if (e.src.code == kFmtGrey) return true;
    return e.src.planeCount == 3 && e.src.sampleBytes[1] == 1 && e.src.sampleBytes[2] == 1 && l.hSub[0] == 1 &&
           l.vSub[0] == 1 && l.hSub[1] == l.hSub[2] && l.vSub[1] == l.vSub[2] && OneOrTwo(l.hSub[1]) &&
           OneOrTwo(l.vSub[1]);
}

// ---- to YUV -----------------------------------------------------------------------

// Per destination plane: R3 the plane, R4 its pitch, R7 the x position, R8 its step (or
// the map), the four source rows in R0, R1, R2, R5 and in the row slots.
void EmitYuvStretch(MPPBuildContext* b, MDynCompileState* st, void* arg) {
    Job& job = *static_cast<Job*>(arg);
    C* c = st->emit;
    const MPPEngine& e = b->eng;
    const MPPFrameSlots& s = b->slots;
    const bool rgb = b->familyPair == kRgbToYuv;

    MInitPara(b, st, 3, 515);
    MDySampleSetup2x2(4, st, b);
    WholeBlocksOrEnd(b, 4, job.at.epilogue, c);
    const uint32_t planes = e.dst.code == kFmtGrey ? 1 : 3;
    for (uint32_t p = 0; p < planes; ++p) {
        st->plane = p;
        MDynDPIEx2(kMOV, 12, 0, 0, 0, c);
        Store(12, s.rowSlot, c);
        Load(4, s.dstPitchSlots[p], c);
        Load(3, s.dstPlaneSlots[p], c);
        Load(12, s.yStartSlot, c);
        Store(12, s.yPosSlot, c);
        const uint32_t row = c->count;
        const uint32_t rows[4] = {0, 1, 2, 5};
        RowPointers(b, st->srcPlanes == 3 ? p : 0, rows, s.rowPointerSlots, 4, c);
        YPosOn(b, c);
        Load(7, s.xStartSlot, c);
        if (!rgb && !b->yuvAdjust) MMoveConst(8, e.stepX, c);
        const uint32_t inner = c->count;
        if (rgb)
            MDyStretch4x4Part2(b, st, c);
        else
            MDyStretch4x4Part1(b, st);
        Load(12, s.xEndSlot, c);
        MDynDPISEx2I3(kCMP, 0, 7, 12, c);
        MDynBranchTo(kLT, inner, c);
        // Four rows of the plane on (two of a half-height plane).
        const uint32_t vD = b->dstLayout.vSub[p] == 2 ? 2 : 1;
        Load(3, s.dstPlaneSlots[p], c);
        if (e.transpose)
            MAddConst(3, 3, static_cast<uint32_t>(4 * e.dst.sampleBytes[p] / I(vD)), c);
        else
            MDynDPISEx2(kADD, 3, 3, 4, kLSL, vD == 2 ? 1 : 2, c);
        Store(3, s.dstPlaneSlots[p], c);
        NextRowOfBlocks(b, 4, row, c);
        if (p == 0) job.at.row = row, job.at.inner = inner;
    }
    Epilogue(b, st, job, c);
}

bool BytePlanes(const MPPFormatInfo& f, uint32_t n) {
    for (uint32_t p = 0; p < n; ++p)
        if (f.sampleBytes[p] != 1 && f.sampleBytes[p] != -1) return false;
    return true;
}

bool StretchToYuvCovered(const MPPBuildContext* b) {
    const MPPEngine& e = b->eng;
    if (e.src.packed || e.dst.packed || b->palette || b->filter || b->filterPlane1 || b->filterPlane2) return false;
    const bool greyDst = e.dst.code == kFmtGrey;
    if (!greyDst && (e.dst.planeCount != 3 || e.dst.code == kFmtRgb)) return false;
    if (!BytePlanes(e.dst, greyDst ? 1 : 3)) return false;
    for (uint32_t p = 0; p < 3; ++p)
        if (!OneOrTwo(b->dstLayout.hSub[p]) || !OneOrTwo(b->dstLayout.vSub[p])) return false;
    if (b->familyPair == kRgbToYuv) {
        const uint32_t bits = e.src.bits;
        return e.src.code == kFmtRgb && (bits == 16 || bits == 24 || bits == 32) &&
               e.src.sampleBytes[0] == I(bits / 8);
    }
    if (b->familyPair != kYuvToYuv || (b->yuvAdjust && (!b->table || b->tableSize != tz_cc::kYuvMapSize)))
        return false;
    const uint32_t n = e.src.code == kFmtGrey ? 1 : e.src.planeCount == 3 ? 3 : 0;
    if (n == 0) return false;
    for (uint32_t p = 0; p < n; ++p) {
        const int32_t sb = e.src.sampleBytes[p];
        if ((sb != 1 && sb != 2 && sb != 4) || !OneOrTwo(b->srcLayout.hSub[p]) || !OneOrTwo(b->srcLayout.vSub[p]))
            return false;
    }
    return true;
}

}  // namespace

int32_t MDy2x2StretchPart(MPPBuildContext* b, MDynCompileState* st) {
    C* c = st->emit;
    const MPPEngine& e = b->eng;
    const MPPFrameSlots& s = b->slots;
    const uint32_t bits = e.dst.bits;
    const bool grey = e.src.code == kFmtGrey;
    const bool carries = e.dither == 1 && bits == 16;
    const uint32_t errors[3] = {kLR, 1, 5};
    const uint32_t chromaShift = 16 + Log2(b->srcLayout.hSub[1]);
    // Pixel k of a 24-bit block packs into its own register until the block is stored.
    const uint32_t reg24[4] = {9, 10, 1, 11};
    bool started[2] = {false, false};
    auto step = [&](uint32_t op) {
        if (!carries)
            MDynDPISEx2I3(op, 4, 4, 5, c);
        else if (op == kSUB)
            MSubConst(4, 4, e.stepX, c);
        else
            MAddConst(4, 4, e.stepX, c);
    };
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t row = k >> 1, q = st->dstPos[k];
        if (grey ? k == 0 : (!b->noReduce || st->chroma[k])) {
            if (grey) {
                MDynDPIEx2(kMOV, 7, 0, 128, 0, c);
                MDynDPIEx2(kMOV, 8, 0, 128, 0, c);
            } else {
                Load(0, RowSlot(s, 1, row), c);
                LoadByteShifted(7, 0, 4, chromaShift, c);
                Load(0, RowSlot(s, 2, row), c);
                LoadByteShifted(8, 0, 4, chromaShift, c);
            }
            MUV2CrCgCbOffsetEx(7, 8, 11, 12, 2, 0, st->tableCbIndex, st->tableCrIndex, st, c);
        }
        Load(0, RowSlot(s, 0, row), c);
        LoadByteShifted(6, 0, 4, 16, c);
        // (X, a), (X + step, a), (X, b), (X + step, b), then two steps on.
        step(k == 1 ? kSUB : kADD);
        MCrCgCbOffset2RGBEx(6, 7, 8, 11, 12, 2, 0, carries ? errors : nullptr, carries ? 1 : 0, st, c, b);
        if (bits == 32) {
            MDyRGBComponentToRGB(9, 6, 7, 8, 0, 0, 13, c, b);
            MDyStrRGB32At(9, q, 3, kLR, 10, c);
        } else if (bits == 24) {
            MDyRGBComponentToRGB(reg24[k], 6, 7, 8, 0, 0, 13, c, b);
        } else {
            const uint32_t d = q < 2 ? 9 : 10;
            MDyRGBComponentToRGB16(d, 6, 7, 8, 0, I(16 * (q & 1)), started[q >> 1] ? 12 : 13, c, b);
            started[q >> 1] = true;
        }
    }
    // With carries in LR the pitch comes from the frame.
    const uint32_t pitch = carries ? 8 : uint32_t{kLR};
    if (carries) Load(8, s.dstPitchSlots[0], c);
    if (bits == 16) {
        MDynLSIOEx2(kSTR, 9, 3, 0, c);
        MDynLSROEx2(kSTR, 10, 3, I(pitch), 0, 0, c);
    } else if (bits == 24) {
        uint32_t p[4];
        for (uint32_t k = 0; k < 4; ++k) p[st->dstPos[k]] = reg24[k];
        MDyStrRGB24(p[0], p[1], p[2], p[3], 6, 7, 8, 3, kLR, st, c);
    }
    if (e.transpose)
        MDynDPISEx2(kADD, 3, 3, pitch, kLSL, 1, c);
    else
        MAddConst(3, 3, static_cast<uint32_t>(2 * e.dst.sampleBytes[0]), c);
    return 0;
}

bool MDynCompilesRgbStretch(const MPPBuildContext* b) { return StretchToRgbCovered(b); }
bool MDynCompilesYuvStretch(const MPPBuildContext* b) { return StretchToYuvCovered(b); }

int32_t Compile_AnyToRGB_2x2Stretch(MPPBuildContext* b) {
    if (!StretchToRgbCovered(b)) return MPP_ERR_UNSUPPORTED;
    MDynCompileState st;
    MDynInitState(b, &st);
    st.blockCols = st.blockRows = 2;
    MDySetBlockOrder(b, &st);
    Job job{};
    uint8_t* table = nullptr;
    if (b->familyPair == kYuvToRgb) {
        table = MDynNewInlineTable(b, &st, &job.tableBytes);
        if (!table) return MPP_ERR_NOMEM;
        job.table = table;
    }
    return Finish(b, &st, EmitRgbStretch, job, table);
}

int32_t Compile_AnyToYUV_4x4Stretch(MPPBuildContext* b) {
    if (!StretchToYuvCovered(b)) return MPP_ERR_UNSUPPORTED;
    MDynCompileState st;
    MDynInitState(b, &st);
    st.blockCols = st.blockRows = 4;
    Job job{};
    if (b->yuvAdjust) {
        job.table = b->table;
        job.tableBytes = b->tableSize;
    }
    return Finish(b, &st, EmitYuvStretch, job, nullptr);
}
