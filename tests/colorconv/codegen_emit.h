// Test helpers of the code generator: running an emitter sequence through both passes and
// the snippet harness that wraps a sequence into a callable function.
#ifndef TAZENDO_TESTS_COLORCONV_CODEGEN_EMIT_H
#define TAZENDO_TESTS_COLORCONV_CODEGEN_EMIT_H

#include <cstdint>
#include <functional>
#include <vector>

#include "colorconv/codegen/codegen.h"

namespace tz_cg {

using Emitter = std::function<void(MDynEmitContext*)>;

// Both passes of one sequence: the sizing pass's count, the words written, and whether
// the writing pass failed.
struct Emitted {
    uint32_t sized = 0;
    uint32_t written = 0;  // words the writing pass stored
    bool failed = false;
    std::vector<uint32_t> words;
};
Emitted EmitBoth(const Emitter& body);

// One word through an emitting form, after optional MCond / MFlag.
uint32_t EmitOne(const Emitter& body, uint32_t cond = 14, uint32_t flags = 0);

// The snippet harness. The generated function takes (uint32_t regs[14], uint32_t slots[]):
// r0 to r12 and LR come from regs, the frame from slots (SP-relative, `slotWords` words),
// the body runs, and registers and frame go back to the arrays. A table, when given, follows
// the function; its word index goes to state->tableWord.
std::vector<uint32_t> HarnessWords(const Emitter& body, uint32_t slotWords, MDynCompileState* state = nullptr,
                                   const std::vector<uint8_t>* table = nullptr);

// Loads the next input word (r0, post-indexed) into r9 and splits it into r6 = bits 0-7,
// r7 = bits 8-15, r8 = bits 16-23.
void SplitWord(MDynEmitContext* c);

// A loop over input words (r0 up to the end in r2), each split into r6 = bits 0-7,
// r7 = bits 8-15, r8 = bits 16-23 (r9 keeps the word), then the body, then the `stores`
// registers stored through r1.
std::vector<uint32_t> LoopCode(const Emitter& body, std::vector<uint32_t> stores, MDynCompileState* st = nullptr,
                               const std::vector<uint8_t>* table = nullptr);

inline uint32_t Addr(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

#if defined(__arm__)
// Runs words as a function of the harness's shape (regs, slots).
struct CodeRun {
    explicit CodeRun(const std::vector<uint32_t>& words);
    ~CodeRun();
    CodeRun(const CodeRun&) = delete;
    CodeRun& operator=(const CodeRun&) = delete;
    bool ok() const { return fn_ != nullptr; }
    void operator()(uint32_t* a, uint32_t* b) const { fn_(a, b); }

private:
    struct MCodeBlock* block_ = nullptr;
    void (*fn_)(uint32_t*, uint32_t*) = nullptr;
};

// Runs a LoopCode function over `in`; out receives `per` words per input word.
void RunLoop(const CodeRun& run, const std::vector<uint32_t>& in, std::vector<uint32_t>& out, uint32_t per,
             uint32_t r4 = 0);
#endif

}  // namespace tz_cg

#endif
