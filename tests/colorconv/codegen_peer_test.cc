// The encoders against the GNU assembler, and every emitted sequence through the
// disassembler: real instructions of the generator's set only.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>

#include "colorconv/loops/loop_program.h"
#include "colorconv/pp_report.h"
#include "tests/colorconv/codegen_cases.h"
#include "tests/colorconv/codegen_snippets.h"
#include "tests/colorconv/codegen_twins.h"
#include "tests/support/support.h"

namespace {

using C = MDynEmitContext;

const char kAs[] = "arm-linux-gnueabihf-as";
const char kObjcopy[] = "arm-linux-gnueabihf-objcopy";
const char kObjdump[] = "arm-linux-gnueabihf-objdump";

// Copies whole words in the byte order of the machine running the test and drops up to three
// trailing bytes. The empty check keeps memcpy from being handed the null pointer an empty vector
// may return.
std::vector<uint32_t> ToWords(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> w(bytes.size() / 4);
    if (!w.empty()) std::memcpy(w.data(), bytes.data(), w.size() * 4);
    return w;
}

// Assembles lines of A32 text; the words, or empty (with the tool's output reported).
std::vector<uint32_t> Assemble(const std::vector<std::string>& lines) {
    const std::string dir = tz_test::TempDir();
    // One statement goes on each line, so as long as a line assembles to one word, word i of the
    // result belongs to lines[i]; GoldenWords relies on that index.
    std::string src = ".syntax unified\n.arm\n";
    for (const std::string& l : lines) src += l + "\n";
    EXPECT_TRUE(tz_test::WriteFile(dir + "/t.s", src));
    std::string out;
    const std::string q = tz_test::ShellQuote(dir);
    // objcopy reduces the object file to the raw bytes of .text, without headers or symbols, so
    // the file can be read back directly as a word array.
    const int rc = tz_test::RunCommand(std::string(kAs) + " -march=armv7-a -o " + q + "/t.o " + q + "/t.s && " +
                                           kObjcopy + " -O binary -j .text " + q + "/t.o " + q + "/t.bin",
                                       &out, true);
    EXPECT_EQ(rc, 0) << out;
    // The empty result makes the caller's size check fail, instead of letting it compare against a
    // stale or partial binary.
    if (rc != 0) return {};
    return ToWords(tz_test::ReadFile(dir + "/t.bin"));
}

// Cuts a sequence text into one instruction per part. "a;b" gives two parts and so does "a;b;",
// because getline reports no empty part after a final separator; blanks around the separator are
// kept.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream ss(text);
    std::string p;
    while (std::getline(ss, p, ';')) parts.push_back(p);
    return parts;
}

TEST(CodegenPeer, GoldenWords) {
    TZ_REQUIRE_PEERS(kAs, kObjcopy);
    std::vector<std::string> lines;
    std::vector<uint32_t> ours;
    std::vector<std::string> names;
    for (const tz_cg::EncoderCase& k : tz_cg::EncoderCases()) {
        // The same text is queued twice, once for the stored word and once for the word the
        // emitter produces, so each is judged against the assembler on its own. The three vectors
        // grow in step and share one index.
        lines.push_back(k.text);
        ours.push_back(k.word);
        names.push_back(std::string(k.text) + " (word form)");
        lines.push_back(k.text);
        ours.push_back(tz_cg::EmitOne(k.emit, k.cond, k.flags));
        names.push_back(std::string(k.text) + " (emitting form)");
    }
    for (const tz_cg::SequenceCase& k : tz_cg::SequenceCases()) {
        const tz_cg::Emitted e = tz_cg::EmitBoth(k.emit);
        const std::vector<std::string> parts = Split(k.text);
        // A wrong length is reported without ending the test, so the remaining cases still run.
        // Surplus emitted words are caught by this check alone, since the loop below walks the
        // text parts.
        EXPECT_EQ(e.words.size(), parts.size()) << k.name;
        EXPECT_FALSE(e.failed) << k.name;
        for (size_t i = 0; i < parts.size(); ++i) {
            lines.push_back(parts[i]);
            // A sequence that came out too short is padded with 0, which keeps the later entries
            // lined up with their assembler words.
            ours.push_back(i < e.words.size() ? e.words[i] : 0);
            names.push_back(std::string(k.name) + ": " + parts[i]);
        }
    }
    const std::vector<uint32_t> theirs = Assemble(lines);
    // Must stop the test on a mismatch, because the loop below indexes theirs by the size of ours.
    // It also catches a failed assembly, and a text line that assembled to more or less than one
    // word.
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], theirs[i]) << names[i] << std::hex << ": ours 0x" << ours[i] << ", assembler 0x"
                                      << theirs[i];
}

// A32 mnemonics of the generator's set, as the disassembler prints them.
bool Allowed(const std::string& m) {
    static const std::set<std::string> base = {
        "and", "eor", "sub", "rsb", "add", "adc", "sbc", "rsc", "tst", "teq", "cmp", "cmn", "orr", "mov",
        "bic", "mvn", "lsl", "lsr", "asr", "ror", "nop", "mul", "mla", "umull", "umlal", "smull", "smlal",
        "qadd", "qsub", "qdadd", "qdsub", "smlabb", "smlabt", "smlatb", "smlatt", "smlalbb", "smlalbt",
        "smlaltb", "smlaltt", "smlawb", "smlawt", "smulbb", "smulbt", "smultb", "smultt", "smulwb", "smulwt",
        "smlad", "smuad", "ldr", "str", "ldrb", "strb", "ldrh", "strh", "ldrsb", "ldrsh", "ldrd", "strd", "pld",
        "b", "bl", "blx", "bx", "ldm", "ldmia", "ldmda", "ldmdb", "ldmib", "stm", "stmia", "stmda", "stmdb",
        "stmib", "push", "pop"};
    static const char* conds[] = {"eq", "ne", "cs", "hs", "cc", "lo", "mi", "pl", "vs",
                                  "vc", "hi", "ls", "ge", "lt", "gt", "le", "al"};
    // Collects the spellings the mnemonic could stand for: as printed, without a condition, then
    // without the flag-setting "s". The condition comes off first because it is the last suffix:
    // "addseq" gives "adds", which gives "add".
    std::vector<std::string> cands = {m};
    for (const char* c : conds) {
        const size_t n = std::strlen(c);
        if (m.size() > n && m.compare(m.size() - n, n, c) == 0) cands.push_back(m.substr(0, m.size() - n));
    }
    // The count is taken before the loop because the loop appends to the vector it reads. That way
    // a single "s" is removed from a candidate, and the shortened forms are not shortened again.
    const size_t k = cands.size();
    for (size_t i = 0; i < k; ++i)
        if (!cands[i].empty() && cands[i].back() == 's') cands.push_back(cands[i].substr(0, cands[i].size() - 1));
    // One match is enough, so wrong cuts do no harm: "movs" also ends in "vs" and yields "mo", but
    // "mov" is found through the "s" step.
    for (const std::string& c : cands)
        if (base.count(c)) return true;
    return false;
}

// What the disassembler lets pass: write-back into the transfer register, and doubleword
// transfers of an odd or LR register pair. Empty when the word is sound.
std::string StructuralFault(uint32_t w) {
    // Condition field 15 marks the unconditional encodings, such as pld, where bits 12 to 15 do
    // not name a transfer register, so the tests below would misread them.
    if ((w >> 28) == 15) return "";
    const uint32_t rn = w >> 16 & 15, rt = w >> 12 & 15;
    const bool p = (w >> 24 & 1) != 0, wbit = (w >> 21 & 1) != 0;
    // Word and byte transfers have 01 in bits 27 and 26. With bits 25 and 4 both set the same
    // space holds the media instructions, smlad and smuad among them, which must be left out.
    const bool single = (w >> 26 & 3) == 1 && !((w >> 25 & 1) && (w >> 4 & 1));
    // Halfword, signed and doubleword transfers share the 000 space with data processing and are
    // told apart by bits 7 and 4 both set. A zero in bits 5 and 6 would mean a multiply or a swap
    // instead.
    const bool extra = (w >> 25 & 7) == 0 && (w & 0x90u) == 0x90u && (w >> 5 & 3) != 0;
    if (!single && !extra) return "";
    // Post-indexing (P clear) writes the base back even with W clear. For example 0xE4911004, ldr
    // r1, [r1], #4, has P = 0 and Rn = Rt = 1, so it is reported.
    if ((!p || wbit) && rn == rt) return "write-back with Rn = Rt";
    // Doubleword transfers are encoded with the load bit clear, for ldrd as well as strd; bits 5
    // and 6 tell them from strh, with 2 for ldrd and 3 for strd.
    const bool dual = extra && !(w >> 20 & 1) && (w >> 5 & 3) >= 2;
    // The second register is Rt + 1, so Rt must be even, and an Rt of 14 would make the PC the
    // second half of the pair.
    if (dual && ((rt & 1) || rt == 14)) return "doubleword with an odd register";
    return "";
}

// The block bodies and the prologue step over the build contexts of real engine builds.
std::vector<tz_cg::Emitter> BlockSequences() {
    struct Pair {
        uint32_t dst, src, perf;
    };
    const Pair pairs[] = {{0x37001777u, 0x50000811u, 0}, {0x15000454u, 0x50000800u, 0}, {0x16000777u, 0x50000810u, 0},
                          {0x15000454u, 0x64000000u, 0}, {0x50000811u, 0x16000777u, 0}, {0x50000800u, 0x15000454u, 3},
                          {0x70000002u, 0x37001777u, 3}, {0x50000810u, 0x17000777u, 3}};
    std::vector<tz_cg::Emitter> out;
    for (const Pair& p : pairs) {
        for (uint32_t o : {0u, 1u, 2u, 6u}) {
            const MPPImageDesc d{p.dst, 4, 4, nullptr}, s{p.src, 4, 4, nullptr};
            MPPParams pr;
            std::memset(&pr, 0, sizeof pr);
            pr.resizeMethod = 1, pr.orientation = o, pr.blockMode = 3, pr.perfMode = p.perf;
            MPPHandle* h = nullptr;
            MPPBuildReport rep[3];
            // Combinations the builder refuses are passed over. The caller's lower bound on the
            // number of sequences keeps this from quietly emptying the list.
            if (MPPCreateWith(&d, &s, &pr, MPPReferenceLoopCompilers(), &h, rep) != MPP_OK) continue;
            if (rep[0].converter == kConvAnyToAny2x2) {
                // The context is copied here and captured by value below, because the handle is
                // destroyed at the end of this iteration while the emitter runs after the whole
                // list is built.
                MPPBuildContext b = tz_cc::ProgramOf(h->engine[0]).ctx;
                for (int q = 0; q < 3; ++q) {
                    // The slots are byte offsets in the frame and must not overlap: source pitches
                    // at 0 to 8, destination pitches at 12 to 20, source planes at 24 to 32,
                    // destination planes at 36 to 44, then the rectangle from 48 and the start
                    // positions at 64 and 68.
                    b.slots.srcPitchSlots[q] = 4 * q, b.slots.dstPitchSlots[q] = 12 + 4 * q;
                    b.slots.srcPlaneSlots[q] = 24 + 4 * q, b.slots.dstPlaneSlots[q] = 36 + 4 * q;
                }
                b.slots.rectSlots = 48, b.slots.xStartSlot = 64, b.slots.yStartSlot = 68;
                out.push_back([b](C* c) {
                    MDynCompileState st;
                    std::memset(&st, 0, sizeof st);
                    st.emit = c;
                    st.dstBits = b.eng.dst.bits;
                    st.srcPlanes = st.dstPlanes = 3;
                    MDySetBlockOrder(&b, &st);
                    MDySampleSetup2x2(2, &st, &b);
                    if (b.familyPair == kYuvToRgb) {
                        MDy2x2Part3(&b, &st);
                        // The same body is emitted again with doubleUp set, so both forms of the
                        // YUV to RGB block reach the disassembler in one sequence.
                        st.doubleUp = 1;
                        MDy2x2Part3(&b, &st);
                        // Dithered: carries in LR, r1, r2, chroma pointers in the frame.
                        MPPBuildContext bd = b;
                        bd.eng.dither = 1;
                        // The dither slots follow the last offset used above, 68, so they take 72
                        // and 76 without disturbing the others.
                        bd.slots.ditherSlots[0] = 72, bd.slots.ditherSlots[1] = 76;
                        for (uint32_t twice : {0u, 1u}) {
                            st.doubleUp = twice;
                            MDy2x2Part3(&bd, &st);
                        }
                    } else if (b.familyPair == kRgbToYuv) {
                        MDy2x2Part2(&b, &st);
                        MDy2x2Part1(&b, &st);
                    }
                });
            }
            MPPDestroy(h);
        }
    }
    // The 4 x 4 stretch bodies, every plane, from sources of another size; a level map
    // (0x50001811 from I420) puts the table well ahead of the body.
    const Pair stretch[] = {{0x50000811u, 0x50000811u, 0}, {0x50000800u, 0x50000810u, 0}, {0x50001811u, 0x50000811u, 0},
                            {0x50000811u, 0x64000000u, 0}, {0x64000000u, 0x50000811u, 0}, {0x50000811u, 0x16000777u, 0},
                            {0x50000810u, 0x37001777u, 0}, {0x50000800u, 0x15000454u, 0}};
    for (const Pair& p : stretch) {
        for (uint32_t o : {0u, 1u, 2u, 3u}) {
            const MPPImageDesc d{p.dst, 4, 4, nullptr}, s{p.src, 7, 6, nullptr};
            MPPParams pr;
            std::memset(&pr, 0, sizeof pr);
            pr.resizeMethod = 1, pr.orientation = o, pr.blockMode = 3;
            MPPHandle* h = nullptr;
            MPPBuildReport rep[3];
            if (MPPCreateWith(&d, &s, &pr, MPPReferenceLoopCompilers(), &h, rep) != MPP_OK) continue;
            if (rep[0].converter == kConvAnyToYUV4x4Stretch) {
                MPPBuildContext b = tz_cc::ProgramOf(h->engine[0]).ctx;
                for (int q = 0; q < 4; ++q) b.slots.rowPointerSlots[q] = 4 * q;
                out.push_back([b](C* c) {
                    for (uint32_t plane = 0; plane < 3; ++plane) {
                        // Each plane starts from a fresh zeroed state, so nothing recorded while
                        // emitting one plane can leak into the next.
                        MDynCompileState st;
                        std::memset(&st, 0, sizeof st);
                        st.emit = c, st.plane = plane, st.tableWord = 4096;
                        if (b.familyPair == kRgbToYuv)
                            MDyStretch4x4Part2(&b, &st, c);
                        else
                            MDyStretch4x4Part1(&b, &st);
                    }
                });
            }
            MPPDestroy(h);
        }
    }
    return out;
}

TEST(CodegenPeer, EmittedWordsAreGeneratorInstructions) {
    TZ_REQUIRE_PEERS(kObjdump);
    std::vector<uint32_t> words;
    auto add = [&](const tz_cg::Emitter& e) {
        const tz_cg::Emitted r = tz_cg::EmitBoth(e);
        EXPECT_FALSE(r.failed);
        words.insert(words.end(), r.words.begin(), r.words.end());
    };
    for (const tz_cg::EncoderCase& k : tz_cg::EncoderCases()) words.push_back(k.word);
    for (const tz_cg::SequenceCase& k : tz_cg::SequenceCases()) add(k.emit);
    tz_test::Rng rng(7);
    for (int i = 0; i < 400; ++i) {
        // Shifting by a random 0 to 31 spreads the constants over all magnitudes; a shift of 28,
        // for instance, leaves a value below 16. Short immediate forms are therefore reached as
        // well as full 32-bit constants.
        const uint32_t v = rng.Next() >> (rng.Next() % 32);
        add([v](C* c) { MMoveConst(1, v, c); MAddConst(2, 3, v, c); MSubConst(4, 4, v, c); MCmpConst(5, 6, v, c); });
        // The second call of each pair names the same register for its first two operands,
        // covering the case where the sequence overwrites its own input.
        add([v](C* c) { MMulConst(1, 2, 3, static_cast<int32_t>(v), c); MMulConst(1, 1, 3, static_cast<int32_t>(v), c); });
        add([v](C* c) { MDivConst(1, 2, 3, (v & 15) + 1, c); MDivConst(2, 2, 3, v & 0xFFFF, c); });
    }
    // Some masks fit an A32 immediate, which is eight bits rotated by an even amount, and some do
    // not: 0x7E0 fits, while 0x7F8 has eight bits starting at odd bit 3 and needs another route.
    for (uint32_t mask : {0x1Fu, 0x7E0u, 0xF800u, 0x7F8u, 0xFF0000u, 0x7F00000u, 0xFFFFFFFFu, 0x80000000u})
        add([mask](C* c) { MAndConst(1, 2, mask, c); });
    for (const tz_cg::Emitter& e : tz_cg::ColourSequences()) add(e);
    for (const tz_cg::Emitter& e : tz_cg::PixelSequences()) add(e);
    const std::vector<tz_cg::Emitter> blocks = BlockSequences();
    // Both tables hold 8 pairs tried in 4 orientations, 64 combinations in all, so the test fails
    // once 16 or more of them yield no sequence.
    EXPECT_GT(blocks.size(), 48u);
    for (const tz_cg::Emitter& e : blocks) add(e);
    add([](C* c) { MAddPCWithConst(9, 0x3FC, 8, c); MAddPCWithConst(9, 0xFFFC, 16, c); });
    const std::vector<uint32_t> harness = tz_cg::HarnessWords([](C* c) { MMoveConst(1, 5, c); }, 6);
    ASSERT_FALSE(harness.empty());
    words.insert(words.end(), harness.begin(), harness.end());
    const std::vector<uint32_t> loops = tz_cg::CompiledLoopCode(2000);
    EXPECT_GT(loops.size(), 2000u * 100);
    words.insert(words.end(), loops.begin(), loops.end());

    // Runs on the words themselves, since the disassembler prints these forms without complaint.
    for (uint32_t w : words) EXPECT_EQ(StructuralFault(w), "") << std::hex << "0x" << w;

    const std::string dir = tz_test::TempDir();
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    ASSERT_TRUE(tz_test::WriteFile(dir + "/w.bin", bytes));
    std::string out;
    // With -D and a raw binary input every word is decoded as an instruction, so any data among
    // the words would be judged by the same rules.
    ASSERT_EQ(tz_test::RunCommand(std::string(kObjdump) + " -D -b binary -marm " + tz_test::ShellQuote(dir + "/w.bin"),
                                  &out, true),
              0)
        << out;
    std::stringstream ss(out);
    std::string line;
    size_t seen = 0;
    while (std::getline(ss, line)) {
        // "  1c:\te701f312 \tsmuad\tr1, r2, r3"
        const size_t tab1 = line.find('\t');
        // Instruction lines have a colon before the first tab and a second tab before the
        // mnemonic; titles and blank lines fail one of these tests and are not counted.
        if (tab1 == std::string::npos || line.find(':') > tab1) continue;
        const size_t tab2 = line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos) continue;
        ++seen;
        std::string rest = line.substr(tab2 + 1);
        EXPECT_EQ(rest.find("UNDEFINED"), std::string::npos) << line;
        EXPECT_EQ(rest.find("UNPREDICTABLE"), std::string::npos) << line;
        EXPECT_EQ(rest.find("undefined"), std::string::npos) << line;
        // An instruction printed without operands has no separator, in which case find_first_of
        // returns npos and substr keeps the whole text.
        const std::string mnemonic = rest.substr(0, rest.find_first_of("\t "));
        EXPECT_TRUE(Allowed(mnemonic)) << line;
    }
    // Proves that no word escaped the checks, for instance through a line the parser did not
    // recognise or a run of zero words that objdump folded into "...".
    EXPECT_EQ(seen, words.size());
}

}  // namespace
