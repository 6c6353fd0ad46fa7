/*
 * Runs an emitter callback twice, first to count its words and then to store them, and wraps such
 * sequences into functions a test can call. LoopCode builds a per-word loop around SplitWord and
 * passes it to HarnessWords, which returns an empty vector if either pass disagrees or fails. On
 * 32-bit ARM, CodeRun copies the words into a code block and RunLoop calls them.
 */
#include "tests/colorconv/codegen_emit.h"

#include <cstring>

#include "platform/platform.h"

namespace tz_cg {

Emitted EmitBoth(const Emitter& body) {
    Emitted r;
    MDynEmitContext ctx;
    MDynEmitBegin(&ctx, nullptr, 0);
    body(&ctx);
    r.sized = ctx.count;
    // One spare word past the end shows a pass that writes more than it counted.
    r.words.assign(r.sized + 1, 0xDEADBEEFu);
    // The body runs again here, so it must emit the same sequence both times; a differing count
    // marks the result failed.
    MDynEmitBegin(&ctx, r.words.data(), r.sized);
    body(&ctx);
    r.written = static_cast<uint32_t>(ctx.write - r.words.data());
    r.failed = ctx.failed != 0 || ctx.count != r.sized;
    r.words.resize(r.written);
    return r;
}

uint32_t EmitOne(const Emitter& body, uint32_t cond, uint32_t flags) {
    uint32_t w[2] = {0, 0};
    MDynEmitContext ctx;
    MDynEmitBegin(&ctx, w, 1);
    MCond(cond, &ctx);
    MFlag(flags, &ctx);
    body(&ctx);
    return ctx.failed || ctx.write != w + 1 ? kDynUndefined : w[0];
}

namespace {

// Emits the harness around the body into ctx.
void Harness(const Emitter& body, uint32_t slotWords, MDynCompileState* state, const std::vector<uint8_t>* table,
             MDynEmitContext* c) {
    // With slotWords 1, F is 4: the slot is at SP+0, the stash at SP+4, the regs pointer at SP+8
    // and the slots pointer at SP+12. The body must leave SP unchanged.
    const uint32_t F = slotWords * 4;  // slots, then a stash word, regs pointer, slots pointer
    MFlag(kLsmStack | kLsmWriteBack, c);
    MDynLSMEx2(kSTM, kSP, 0x4FF0, c);  // r4-r11, lr
    MFlag(kLsmStack | kLsmWriteBack, c);
    MDynLSMEx2(kSTM, kSP, 0x0003, c);  // r0, r1
    MSubConst(kSP, kSP, F + 4, c);
    for (uint32_t i = 0; i < slotWords; ++i) {
        MDynLSIOEx2(kLDR, 2, 1, static_cast<int32_t>(4 * i), c);
        MDynLSIOEx2(kSTR, 2, kSP, static_cast<int32_t>(4 * i), c);
    }
    // LR loads first because the LDM below overwrites r0, the regs pointer.
    MDynLSIOEx2(kLDR, kLR, 0, 52, c);
    MFlag(kLsmIA, c);
    MDynLSMEx2(kLDM, 0, 0x1FFF, c);
    body(c);
    const int32_t f = static_cast<int32_t>(F);
    // Stashing r0 frees it to hold the regs pointer; its value reaches regs[0] through r1, once r1
    // itself is saved.
    MDynLSIOEx2(kSTR, 0, kSP, f, c);
    MDynLSIOEx2(kLDR, 0, kSP, f + 4, c);
    for (uint32_t r = 1; r <= 12; ++r) MDynLSIOEx2(kSTR, r, 0, static_cast<int32_t>(4 * r), c);
    MDynLSIOEx2(kSTR, kLR, 0, 52, c);
    MDynLSIOEx2(kLDR, 1, kSP, f, c);
    MDynLSIOEx2(kSTR, 1, 0, 0, c);
    MDynLSIOEx2(kLDR, 1, kSP, f + 8, c);
    for (uint32_t i = 0; i < slotWords; ++i) {
        MDynLSIOEx2(kLDR, 2, kSP, static_cast<int32_t>(4 * i), c);
        MDynLSIOEx2(kSTR, 2, 1, static_cast<int32_t>(4 * i), c);
    }
    MAddConst(kSP, kSP, F + 12, c);
    MFlag(kLsmStack | kLsmWriteBack, c);
    MDynLSMEx2(kLDM, kSP, 0x8FF0, c);  // r4-r11, pc
    if (state && table) {
        state->tableWord = c->count;
        MDynTableEx2(table->data(), static_cast<uint32_t>(table->size()), c);
    }
}

}  // namespace

std::vector<uint32_t> HarnessWords(const Emitter& body, uint32_t slotWords, MDynCompileState* state,
                                   const std::vector<uint8_t>* table) {
    const Emitted e = EmitBoth([&](MDynEmitContext* c) { Harness(body, slotWords, state, table, c); });
    if (e.failed || e.written != e.sized) return {};
    return e.words;
}

// For example, 0x44332211 gives r6 = 0x11, r7 = 0x22 and r8 = 0x33.
void SplitWord(MDynEmitContext* c) {
    MFlag(kModePost, c);
    MDynLSIOEx2(kLDR, 9, 0, 4, c);
    MDynDPIEx2(kAND, 6, 9, 255, 0, c);
    MDynDPISEx2(kMOV, 7, 0, 9, kLSR, 8, c);
    MDynDPIEx2(kAND, 7, 7, 255, 0, c);
    MDynDPISEx2(kMOV, 8, 0, 9, kLSR, 16, c);
    MDynDPIEx2(kAND, 8, 8, 255, 0, c);
}

std::vector<uint32_t> LoopCode(const Emitter& body, std::vector<uint32_t> stores, MDynCompileState* st,
                               const std::vector<uint8_t>* table) {
    return HarnessWords(
        [&](MDynEmitContext* c) {
            const uint32_t loop = c->count;
            SplitWord(c);
            body(c);
            for (uint32_t r : stores) {
                MFlag(kModePost, c);
                MDynLSIOEx2(kSTR, r, 1, 4, c);
            }
            // The end test follows the body, so the input needs at least one word, and the body
            // must preserve r0, r1 and r2.
            MDynDPISEx2I3(kCMP, 0, 0, 2, c);
            MCond(kNE, c);
            // The A32 PC reads two words ahead: a loop at word 10 with its branch at word 20 needs
            // (10 - 20 - 2) * 4 = -48 bytes.
            MDynBIOEx2(kB, static_cast<int32_t>((loop - c->count - 2) * 4), c);
        },
        1, st, table);
}

#if defined(__arm__)
void RunLoop(const CodeRun& run, const std::vector<uint32_t>& in, std::vector<uint32_t>& out, uint32_t per,
             uint32_t r4) {
    out.assign(in.size() * per, 0xDEADBEEFu);
    uint32_t regs[14] = {};
    regs[0] = Addr(in.data());
    regs[1] = Addr(out.data());
    regs[2] = Addr(in.data() + in.size());
    regs[4] = r4;
    uint32_t slots[1] = {};
    run(regs, slots);
}

CodeRun::CodeRun(const std::vector<uint32_t>& words) {
    if (words.empty()) return;
    const uint32_t bytes = static_cast<uint32_t>(words.size() * 4);
    block_ = MCodeAlloc(bytes);
    if (!block_) return;
    void* p = MCodeLock(block_, bytes);
    if (!p) return;
    std::memcpy(p, words.data(), bytes);
    // On any early return fn_ stays null, so ok() is false, and the destructor still frees the
    // block.
    if (MCodeUnlock(block_, bytes) != 0) return;
    fn_ = reinterpret_cast<void (*)(uint32_t*, uint32_t*)>(p);
}
CodeRun::~CodeRun() {
    if (block_) MCodeFree(block_);
}
#endif

}  // namespace tz_cg
