// What every loop compiler shares: the two passes over one emitter, the code block from
// mapping to execution, the prologue with its plane set-up, and the epilogue.
#include <cstring>

#include "colorconv/codegen/compile.h"

namespace {

using C = MDynEmitContext;

int32_t I(uint32_t v) { return static_cast<int32_t>(v); }


void Store(uint32_t r, uint32_t slot, C* c) { MDynLSIOEx2(kSTR, r, kSP, I(slot), c); }

// Stores r0..r(n-1) of `regs` at consecutive slots.
void StoreRegs(const uint32_t* regs, uint32_t n, const uint32_t* slots, C* c) {
    for (uint32_t p = 0; p < n; ++p) Store(regs[p], slots[p], c);
}

}  // namespace

MDynFrameLayout::MDynFrameLayout(MPPBuildContext* build) : b(build) { std::memset(&b->slots, 0, sizeof b->slots); }

uint32_t MDynFrameLayout::Take(uint32_t words) {
    const uint32_t o = at;
    at += 4 * words;
    return o;
}

void MDynFrameLayout::Group(uint32_t* slots, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) slots[k] = Take();
}

void MDynFrameLayout::ScanSlots(const MDynCompileState* st) {
    MPPFrameSlots& s = b->slots;
    s.rowSlot = Take();
    s.yStartSlot = Take();
    s.xStartSlot = Take();
    s.yPosSlot = Take();
    s.xEndSlot = Take();
    Group(s.srcPlaneSlots, st->srcPlanes);
    Group(s.srcPitchSlots, st->srcPlanes);
    Group(s.dstPlaneSlots, st->dstPlanes);
    Group(s.dstPitchSlots, st->dstPlanes);
}

void MDynFrameLayout::Finish() { b->frameSize = at; }

void MDynInitState(MPPBuildContext* b, MDynCompileState* st) {
    std::memset(st, 0, sizeof *st);
    MDynEmitBegin(&b->emit, nullptr, 0);
    st->emit = &b->emit;
    const MPPEngine& e = b->eng;
    st->srcPlanes = e.src.planeCount == 3 ? 3 : 1;
    st->dstPlanes = e.dst.planeCount == 3 ? 3 : 1;
    st->family = b->familyPair;
    st->tableBytes = b->tableSize;
    st->dstBits = e.dst.bits;
    st->srcBits = e.src.bits;
}

int32_t MDynCompileTwoPass(MPPBuildContext* b, MDynCompileState* st, MDynFunctionEmitter emit, void* arg) {
    b->eng.convert = nullptr;
    b->eng.codeBlock = nullptr;
    MDynEmitBegin(&b->emit, nullptr, 0);
    emit(b, st, arg);
    const uint32_t words = b->emit.count;
    if (b->emit.failed || words == 0 || words > (0xFFFFFFFFu / 4)) return kMDynCompileFault;
    MCodeBlock* block = MCodeAlloc(words * 4);
    if (!block) return MPP_ERR_CODE_MAP;
    uint32_t* at = static_cast<uint32_t*>(MCodeLock(block, words * 4));
    if (!at) {
        MCodeFree(block);
        return MPP_ERR_CODE_LOCK;
    }
    MDynEmitBegin(&b->emit, at, words);
    emit(b, st, arg);
    const bool whole = !b->emit.failed && b->emit.count == words && b->emit.write == at + words;
    if (!whole) {
        MCodeFree(block);
        return kMDynCompileFault;
    }
    // A block that cannot be made executable cannot run: no converter.
    if (MCodeUnlock(block, words * 4) != 0) {
        MCodeFree(block);
        return MPP_ERR_CODE_LOCK;
    }
    b->eng.codeBlock = block;
    b->eng.convert = reinterpret_cast<MPPConverterFn>(reinterpret_cast<uintptr_t>(at));
    b->codeWords = words;
    b->tableWord = st->tableWord ? st->tableWord : words;
    return MPP_OK;
}

void MDynEpilogue(const MPPBuildContext* b, C* c) {
    MAddConst(kSP, kSP, b->frameSize, c);
    MFlag(kLsmStack | kLsmWriteBack, c);
    MDynLSMEx2(kLDM, kSP, 0x8FF8, c);
}

void MDynBranchTo(uint32_t cond, uint32_t target, C* c) {
    MCond(cond, c);
    MDynBIOEx2(kB, (I(target) - I(c->count) - 2) * 4, c);
}

void MDynBranchUnlessWholeBlocks(const MPPBuildContext* b, uint32_t wMask, uint32_t hMask, uint32_t epilogue, C* c) {
    const uint32_t rect = b->slots.rectSlots;
    MDynLSIOEx2(kLDR, 9, kSP, I(rect + 12), c);
    MDynLSIOEx2(kLDR, 12, kSP, I(rect + 4), c);
    MDynDPISEx2I3(kSUB, 9, 9, 12, c);
    MDynDPIEx2(kAND, 12, 9, hMask, 0, c);
    MDynDPIEx2(kTST, 0, kLR, wMask, 0, c);
    MCond(kEQ, c);
    MDynDPIEx2(kTST, 0, 12, hMask, 0, c);
    MDynBranchTo(kNE, epilogue, c);
    MDynDPIEx2(kCMP, 0, kLR, 0, 0, c);
    MCond(kGT, c);
    MDynDPIEx2(kCMP, 0, 9, 0, 0, c);
    MDynBranchTo(kLE, epilogue, c);
}

int32_t MInitPara(MPPBuildContext* b, MDynCompileState* st, uint32_t srcOptions, uint32_t dstOptions) {
    C* c = st->emit;
    const MPPEngine& e = b->eng;
    MFlag(kLsmStack | kLsmWriteBack, c);
    MDynLSMEx2(kSTM, kSP, 0x4FF8, c);
    MSubConst(kSP, kSP, b->frameSize, c);
    MFlag(kLsmIA, c);
    MDynLSMEx2(kLDM, 0, 0x03C0, c);
    if (srcOptions & 0x100u) {
        // One step before the first pixel: the loops add the step before they sample. The
        // origin is the destination origin in source orientation.
        const bool filtered = b->filter || b->filterPlane1 || b->filterPlane2;
        const uint32_t step[2] = {e.stepX, e.stepY};
        const int32_t origin[2] = {e.originX, e.originY};
        const int32_t crop[2] = {e.cropX, e.cropY};
        const uint32_t slot[2] = {b->slots.xStartSlot, b->slots.yStartSlot};
        for (int a = 0; a < 2; ++a) {
            MMoveConst(11, step[a], c);
            MSubConst(10, a == 0 ? 6 : 7, static_cast<uint32_t>(origin[a]), c);
            MDynMulEx2(kMUL, 10, 11, 10, 0, c);
            MDynDPISEx2(kSUB, 10, 10, 11, filtered ? kLSR : kLSL, filtered ? 1 : 0, c);
            if (filtered) MSubConst(10, 10, 0x8000u, c);
            MAddConst(10, 10, static_cast<uint32_t>(crop[a]) << 16, c);
            Store(10, slot[a], c);
        }
    }
    Store(7, b->slots.rowSlot, c);
    if (dstOptions & 0x200u) {
        MAddConst(12, kSP, b->slots.rectSlots, c);
        MFlag(kLsmIA, c);
        MDynLSMEx2(kSTM, 12, 0x03C0, c);
    }
    MDynDPISEx2I3(kSUB, kLR, 8, 6, c);
    MCompilePlaneSetup(b, st, dstOptions, 0);
    MDynLSIOEx2(kLDR, 0, kSP, I(b->frameSize + 40), c);
    MCompilePlaneSetup(b, st, srcOptions, 1);
    return 0;
}

int32_t MCompilePlaneSetup(MPPBuildContext* b, MDynCompileState* st, uint32_t options, uint32_t side) {
    C* c = st->emit;
    const MPPEngine& e = b->eng;
    const bool src = side == 1;
    const uint32_t n = src ? st->srcPlanes : st->dstPlanes;
    const uint32_t pitchArray = src ? 2 : 1, planeArray = src ? 0 : 3;
    const uint32_t pitch[3] = {src ? 6u : 9u, src ? 7u : 10u, src ? 8u : 11u};
    const uint32_t plane[3] = {src ? 0u : 3u, src ? 1u : 4u, src ? 2u : 5u};
    const MPPFormatInfo& f = src ? e.src : e.dst;
    const MPPPlaneLayout& l = src ? b->srcLayout : b->dstLayout;
    const MPPFrameSlots& s = b->slots;

    if (options & 8u) {
        MDynDPISEx2I3(kMOV, 9, 0, 6, c);
        MDynDPISEx2I3(kMOV, 10, 0, 7, c);
        MSubConst(9, 9, static_cast<uint32_t>(e.originX - e.cropX), c);
        MSubConst(10, 10, static_cast<uint32_t>(e.originY - e.cropY), c);
    }
    if (n == 1) {
        MDynLSIOEx2(kLDR, pitch[0], pitchArray, 0, c);
        MDynLSIOEx2(kLDR, plane[0], planeArray, 0, c);
    } else {
        MFlag(kLsmIA, c);
        MDynLSMEx2(kLDM, pitchArray, (1u << pitch[0]) | (1u << pitch[1]) | (1u << pitch[2]), c);
        MFlag(kLsmIA, c);
        MDynLSMEx2(kLDM, planeArray, (1u << plane[0]) | (1u << plane[1]) | (1u << plane[2]), c);
    }
    if (options & 2u) StoreRegs(pitch, n, src ? s.srcPitchSlots : s.dstPitchSlots, c);
    if ((options & 8u) && src) {
        for (uint32_t p = 0; p < n; ++p) {
            MDivConst(11, 10, 12, l.vSub[p], c);
            MDivConst(12, 9, 12, l.hSub[p], c);
            MMulConst(12, 12, 11, f.sampleBytes[p], c);
            MDynMulEx2(kMLA, 12, pitch[p], 11, 12, c);
            MDynDPISEx2I3(kADD, plane[p], plane[p], 12, c);
        }
    }
    if (options & 1u) StoreRegs(plane, n, src ? s.srcPlaneSlots : s.dstPlaneSlots, c);
    if (options & 4u) {
        const uint32_t rows = st->blockRows ? st->blockRows : 1;
        for (uint32_t p = 0; p < n; ++p) {
            const uint32_t hs = l.hSub[p] ? l.hSub[p] : 1, vs = l.vSub[p] ? l.vSub[p] : 1;
            const int32_t sb = f.sampleBytes[p];
            const uint32_t mag = static_cast<uint32_t>(sb < 0 ? -sb : sb);
            if (!src && e.transpose) {
                // Along a transposed row the pointer moves one pitch per hSub columns, so the
                // row took (width / hSub) pitches, whatever the pitch's parity.
                MDivConst(12, kLR, 0, hs, c);
                MDynMulEx2(kMUL, 12, pitch[p], 12, 0, c);
                MDynDPIEx2(kRSB, 12, 12, 0, 0, c);
                MAddConst(12, 12, static_cast<uint32_t>(sb * I(rows) / I(vs)), c);
            } else {
                if (mag % hs == 0) {
                    MMulConst(12, kLR, 12, I(mag / hs), c);
                } else {
                    MMulConst(12, kLR, 12, I(mag), c);
                    MDivConst(12, 12, 12, hs, c);
                }
                const uint32_t q = rows / vs;
                const uint32_t sh = q == 2 ? 1 : q == 4 ? 2 : q == 8 ? 3 : 0;
                MDynDPISEx2(sb < 0 ? kADD : kRSB, 12, 12, pitch[p], kLSL, sh, c);
            }
            Store(12, (src ? s.srcAdvanceSlots : s.dstAdvanceSlots)[p], c);
        }
    }
    return 0;
}
