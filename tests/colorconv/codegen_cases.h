// The encoder cases shared by the word tests and the assembler check: the instruction as
// assembler text, its word form, and the same through the emitting form with the pending
// condition and mode.
#ifndef TAZENDO_TESTS_COLORCONV_CODEGEN_CASES_H
#define TAZENDO_TESTS_COLORCONV_CODEGEN_CASES_H

#include <vector>

#include "tests/colorconv/codegen_emit.h"

namespace tz_cg {

struct EncoderCase {
    const char* text;  // GNU assembler syntax, immediates as "#imm8, rotate" where it matters
    uint32_t word;     // the word form's answer
    Emitter emit;      // one emitting call
    uint32_t cond;     // pending MCond
    uint32_t flags;    // pending MFlag
};

// Every encoder and field: conditions, S, load/store modes, offsets of both signs, block
// modes, branches both ways, DSP halves, PLD.
const std::vector<EncoderCase>& EncoderCases();

// Sequences of the constant emitters with the Part's worked values, as assembler text.
struct SequenceCase {
    const char* name;
    const char* text;  // lines separated by ';'
    Emitter emit;
};
const std::vector<SequenceCase>& SequenceCases();

}  // namespace tz_cg

#endif
