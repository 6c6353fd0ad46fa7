// The unit-step 2 x 2 block compiler: YUV to RGB and RGB to YUV, one block of the
// destination per turn of the inner loop, the source moved by pointer increments.
#include <cstring>
#include <initializer_list>

#include "colorconv/codegen/compile.h"
#include "colorconv/pp_colour.h"

namespace {

using C = MDynEmitContext;

int32_t I(uint32_t v) { return static_cast<int32_t>(v); }

struct Labels {
    uint32_t row, inner, epilogue;
};

struct Job {
    Labels at;
    bool dsp;              // RGB to YUV by the multiply-accumulates, 4 x 2 pixels a turn
    const uint8_t* table;  // inline table, null when none
    uint32_t tableBytes;
};

void Load(uint32_t r, uint32_t slot, C* c) { MDynLSIOEx2(kLDR, r, kSP, I(slot), c); }
void Store(uint32_t r, uint32_t slot, C* c) { MDynLSIOEx2(kSTR, r, kSP, I(slot), c); }

// Adds the advance of `slot` to each register of `regs`.
void Advance(uint32_t slot, std::initializer_list<uint32_t> regs, C* c) {
    Load(12, slot, c);
    for (uint32_t r : regs) MDynDPISEx2I3(kADD, r, r, 12, c);
}

// Prefetch of the source rows a block row reads: for each plane its row, and the next one
// unless the plane is subsampled vertically, two 32-byte lines a turn from the row's start
// until the pointer passes the row's span. The pointers compare unsigned: a row may cross
// 0x80000000.
void Prefetch(const MPPBuildContext* b, const MDynCompileState* st, C* c) {
    const MPPEngine& e = b->eng;
    const MPPFrameSlots& s = b->slots;
    for (uint32_t p = 0; p < st->srcPlanes; ++p) {
        const uint32_t hs = b->srcLayout.hSub[p] ? b->srcLayout.hSub[p] : 1;
        const uint32_t vs = b->srcLayout.vSub[p] ? b->srcLayout.vSub[p] : 1;
        // r11 = the end of the span of the first row.
        Load(11, s.rectSlots + 8, c);
        MMulConst(11, 11, 12, e.src.sampleBytes[p], c);
        if (hs > 1) MDivConst(11, 11, 12, hs, c);
        MDynDPISEx2I3(kADD, 11, 11, p, c);
        for (uint32_t row = 0; row < (vs == 2 ? 1u : 2u); ++row) {
            if (row == 0) {
                MDynDPISEx2I3(kMOV, 12, 0, p, c);
            } else {
                Load(10, s.srcPitchSlots[p], c);
                MDynDPISEx2I3(kADD, 12, p, 10, c);
                MDynDPISEx2I3(kADD, 11, 11, 10, c);
            }
            const uint32_t loop = c->count;
            MDynLSIOEx2(kPLD, 0, 12, 0, c);
            MDynLSIOEx2(kPLD, 0, 12, 32, c);
            MDynDPIEx2(kADD, 12, 12, 64, 0, c);
            MDynDPISEx2I3(kCMP, 0, 12, 11, c);
            MDynBranchTo(kCC, loop, c);
        }
    }
}

void LayOut(MPPBuildContext* b, const MDynCompileState* st) {
    MDynFrameLayout f(b);
    MPPFrameSlots& s = b->slots;
    f.ScanSlots(st);
    s.rowEndSlot = f.Take();
    s.rectSlots = f.Take(4);
    f.Group(s.srcAdvanceSlots, st->srcPlanes);
    f.Group(s.dstAdvanceSlots, st->dstPlanes);
    if (b->eng.dither == 1) f.Group(s.ditherSlots, 2);
    f.Group(s.scratchSlots, 4);
    f.Finish();
}

void Emit2x2(MPPBuildContext* b, MDynCompileState* st, void* arg) {
    Job& job = *static_cast<Job*>(arg);
    C* c = st->emit;
    const MPPEngine& e = b->eng;
    const MPPFrameSlots& s = b->slots;
    const bool yuvSource = b->familyPair == kYuvToRgb;
    const uint32_t rect = s.rectSlots;
    // Carries only where a channel drops bits: 16-bit destinations (with a grey source
    // there are no chroma pointers to keep, and r1, r2 are free).
    const bool dither = yuvSource && e.dither == 1 && e.dst.bits == 16;

    MInitPara(b, st, 7, 519);
    MDySampleSetup2x2(job.dsp ? 4 : 2, st, b);
    // Only whole blocks: a piece of odd or empty extent converts nothing (the loops below
    // end on their first block otherwise, or run on). The four-column body needs a width
    // of a multiple of 4, the doubled blocks both extents.
    const uint32_t wMask = job.dsp || st->doubleUp ? 3 : 1, hMask = st->doubleUp ? 3 : 1;
    MDynBranchUnlessWholeBlocks(b, wMask, hMask, job.at.epilogue, c);
    // Width and height (of the source, when doubling) in place of x1 and y1; rows counted
    // from 0.
    if (st->doubleUp) {
        MDynDPISEx2(kMOV, kLR, 0, kLR, kLSR, 1, c);
        MDynDPISEx2(kMOV, 9, 0, 9, kLSR, 1, c);
    }
    MDynLSIOEx2(kSTR, kLR, kSP, I(rect + 8), c);
    Store(9, rect + 12, c);
    MDynDPIEx2(kMOV, 12, 0, 0, 0, c);
    Store(12, s.rowSlot, c);
    // Row end as a pointer: the positions are cleared at unit step.
    MMulConst(12, kLR, 12, e.src.sampleBytes[0], c);
    Store(12, s.xEndSlot, c);
    MDynDPISEx2I3(kADD, 12, 0, 12, c);
    Store(12, s.rowEndSlot, c);

    if (yuvSource) {
        MDynDPISEx2I3(kADD, 5, 0, 6, c);
        Load(kLR, s.dstPitchSlots[0], c);
        MAddPCWithConst(4, 4 * st->tableWord - 4 * (c->count + 2), 16, c);
    } else {
        MDynDPISEx2I3(kADD, 1, 0, 6, c);
        Load(2, s.dstPitchSlots[0], c);
    }

    job.at.row = c->count;
    if (b->perfFour) Prefetch(b, st, c);
    if (dither) {
        // The U and V pointers go to their slots; the carries start again each block row.
        Store(1, s.ditherSlots[0], c);
        Store(2, s.ditherSlots[1], c);
        const uint32_t carry[3] = {kLR, 1, 2};
        for (int ch = 0; ch < 3; ++ch) MMoveConst(carry[ch], tz_cc::CarryStart(b->dstChannels.size[ch]), c);
    }
    job.at.inner = c->count;
    if (yuvSource)
        MDy2x2Part3(b, st);
    else if (job.dsp)
        MDy2x2Part1(b, st);
    else
        MDy2x2Part2(b, st);
    // Pointer ends compare unsigned: a row may cross 0x80000000. The end is loaded one
    // word early, before the body's last word, which never touches r12.
    Load(12, s.rowEndSlot, c);
    MDynCodeMove2(1, c);
    MDynDPISEx2I3(kCMP, 0, 0, 12, c);
    MDynBranchTo(kCC, job.at.inner, c);

    if (dither) {
        Load(1, s.ditherSlots[0], c);
        Load(2, s.ditherSlots[1], c);
    }
    if (st->doubleUp) {
        // Two source rows a block row, whatever the width: from the row's start.
        for (uint32_t p = 0; p < st->srcPlanes; ++p) {
            const uint32_t vs = b->srcLayout.vSub[p] ? b->srcLayout.vSub[p] : 1;
            Load(p, s.srcPlaneSlots[p], c);
            Load(12, s.srcPitchSlots[p], c);
            MDynDPISEx2(kADD, p, p, 12, kLSL, vs == 1 ? 1 : 0, c);
            Store(p, s.srcPlaneSlots[p], c);
            if (p == 0) MDynDPISEx2I3(kADD, 5, 0, 12, c);
        }
    } else if (yuvSource) {
        Advance(s.srcAdvanceSlots[0], {0, 5}, c);
        if (st->srcPlanes == 3) {
            Advance(s.srcAdvanceSlots[1], {1}, c);
            Advance(s.srcAdvanceSlots[2], {2}, c);
        }
    } else {
        Advance(s.srcAdvanceSlots[0], {0, 1}, c);
    }
    for (uint32_t p = 0; p < st->dstPlanes; ++p) Advance(s.dstAdvanceSlots[p], {3 + p}, c);
    Load(12, s.xEndSlot, c);
    MDynDPISEx2I3(kADD, 12, 0, 12, c);
    Store(12, s.rowEndSlot, c);
    Load(12, s.rowSlot, c);
    MDynDPIEx2(kADD, 12, 12, 2, 0, c);
    Store(12, s.rowSlot, c);
    Load(6, rect + 12, c);
    MDynDPISEx2I3(kCMP, 0, 12, 6, c);
    MDynBranchTo(kLT, job.at.row, c);

    job.at.epilogue = c->count;
    MDynEpilogue(b, c);
    if (job.table) {
        st->tableWord = c->count;
        MDynTableEx2(job.table, job.tableBytes, c);
    }
}

}  // namespace

namespace {
bool UsesDsp(const MPPBuildContext* b) {
    return b->familyPair == kRgbToYuv && (b->perfLevel & 2u) && !b->eng.transpose;
}
}  // namespace

uint32_t MDynInlineTableBytes(const MPPBuildContext* b) {
    return b->familyPair == kYuvToRgb && b->tableSize ? MDynInlineTableLayout(b->eng.dst.bits == 16).bytes : 0;
}

void MDynFillInlineTable(const MPPBuildContext* b, uint8_t* out) {
    const bool sixteen = b->eng.dst.bits == 16;
    tz_cc::ClampExtension ext;
    tz_cc::BuildClampExtension(b->table, sixteen, &ext);
    const MDynInlineTable l = MDynInlineTableLayout(sixteen);
    if (sixteen) {
        std::memcpy(out, ext.clamp5, sizeof ext.clamp5);
        std::memcpy(out + sizeof ext.clamp5, ext.clamp6, sizeof ext.clamp6);
    } else {
        std::memcpy(out, ext.clamp8, sizeof ext.clamp8);
    }
    std::memcpy(out + l.clampBytes, b->table + 4 * b->tableYIndex, 768 * 4);
}

uint8_t* MDynNewInlineTable(const MPPBuildContext* b, MDynCompileState* st, uint32_t* bytes) {
    const MDynInlineTable l = MDynInlineTableLayout(b->eng.dst.bits == 16);
    st->tableYIndex = l.yIndex, st->tableCbIndex = l.cbIndex, st->tableCrIndex = l.crIndex;
    *bytes = l.bytes;
    uint8_t* table = static_cast<uint8_t*>(MMemAlloc(nullptr, l.bytes));
    if (table) MDynFillInlineTable(b, table);
    return table;
}

bool MDynCompiles2x2(const MPPBuildContext* b) {
    const MPPEngine& e = b->eng;
    if (!(b->unitStep || b->halfStep) || e.src.packed || e.dst.packed) return false;
    if (b->familyPair == kYuvToRgb) {
        if (!b->tableSize || !b->table) return false;
        if (!b->unitStep) return b->halfStep && e.dst.code == kFmtRgb && e.dst.bits == 16;
        return e.dst.code == kFmtRgb && (e.dst.bits == 16 || e.dst.bits == 24 || e.dst.bits == 32);
    }
    if (b->familyPair == kRgbToYuv) {
        if (!b->unitStep) return false;
        const uint32_t h = b->dstLayout.hSub[1];
        if (UsesDsp(b) && e.dst.code != kFmtGrey && h != 1 && h != 2) return false;
        return e.src.code == kFmtRgb && !b->palette && (e.src.bits == 16 || e.src.bits == 24 || e.src.bits == 32);
    }
    return false;
}

int32_t Compile_AnyToAny_2x2(MPPBuildContext* b) {
    if (b->familyPair == kYuvToYuv) return 1;
    if (!MDynCompiles2x2(b)) return MPP_ERR_UNSUPPORTED;
    MDynCompileState st;
    MDynInitState(b, &st);
    st.blockCols = st.blockRows = 2;
    // An exact 2x enlargement to 16 bits writes each source pixel as a 2 x 2 square: four
    // destination rows a block row.
    st.doubleUp = b->familyPair == kYuvToRgb && b->eng.dst.bits == 16 && b->halfStep && !b->unitStep ? 1 : 0;
    if (st.doubleUp) st.blockCols = st.blockRows = 4;
    MDySetBlockOrder(b, &st);
    Job job{};
    job.dsp = UsesDsp(b);
    uint8_t* table = nullptr;
    if (b->familyPair == kYuvToRgb) {
        table = MDynNewInlineTable(b, &st, &job.tableBytes);
        if (!table) return MPP_ERR_NOMEM;
        job.table = table;
    }
    LayOut(b, &st);
    const int32_t r = MDynCompileTwoPass(b, &st, Emit2x2, &job);
    MMemFree(nullptr, table);
    if (r == MPP_OK) {
        b->loopLabels[0] = job.at.row;
        b->loopLabels[1] = job.at.inner;
        b->loopLabels[2] = job.at.epilogue;
    }
    return r;
}

int32_t MDynRGB2YUVMergeData(uint32_t rd, uint32_t rs, uint32_t a, uint32_t b, uint32_t op, MDynEmitContext* c) {
    if (!c) return 0;
    const uint32_t dp = op == kMOV ? kMOV : kORR;
    const uint32_t rn = dp == kMOV ? 0 : rd;
    if (a >= 32 || b >= 32) {
        // Nothing of rs is left.
        if (dp == kMOV) MDynDPIEx2(kMOV, rd, 0, 0, 0, c);
        return 0;
    }
    if (a == 0 || b == 0) {
        MDynDPISEx2(dp, rd, rn, rs, a ? kLSR : kLSL, a ? a : b, c);
        return 0;
    }
    // Two shifts. A move goes through rd; a merge has only rs to hold the shifted value,
    // and cannot when rs is rd.
    if (dp == kMOV) {
        MDynDPISEx2(kMOV, rd, 0, rs, kLSR, a, c);
        MDynDPISEx2(kMOV, rd, 0, rd, kLSL, b, c);
        return 0;
    }
    if (rd == rs) {
        c->count += 2;
        c->failed = 1;
        return 0;
    }
    MDynDPISEx2(kMOV, rs, 0, rs, kLSR, a, c);
    MDynDPISEx2(kORR, rd, rd, rs, kLSL, b, c);
    return 0;
}
