// The colour snippets run under the 32-bit ARM target inside an emitted loop (65,536
// values per call), equal to the portable formulas and table lookups: every (R, G, B) and
// every (Y, U, V) for each colorimetry, depth and extreme adjustment, and seeded inputs
// for the placements and the dither carry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "colorconv/pp_colour.h"
#include "tests/colorconv/codegen_snippets.h"
#include "tests/support/support.h"

namespace {

using C = MDynEmitContext;
using tz_cg::CodeRun;
using tz_cg::Emitter;
using tz_cg::HarnessWords;

// A batch covers the low 16 bits of an input word. Exhaustive supplies the other 8 bits, so 256
// calls of 65,536 values reach all 2^24 inputs.
constexpr uint32_t kValues = 65536;
using tz_cg::Addr;
using tz_cg::LoopCode;
using tz_cg::RunLoop;

// Compares results with the reference per input word; reports the first few differences.
template <class Ref>
bool Same(const std::string& what, const std::vector<uint32_t>& in, const std::vector<uint32_t>& out, uint32_t per,
          Ref ref) {
    // The limit is tested per input, not per result, so an input that has started is compared in
    // full. With three results per input, up to six differences can be reported.
    int bad = 0;
    // `ref` fills the first `per` entries, so `per` must not exceed 4.
    uint32_t want[4];
    for (size_t i = 0; i < in.size() && bad < 4; ++i) {
        ref(in[i], want);
        for (uint32_t k = 0; k < per; ++k) {
            // Results lie interleaved by input. With `per` 3, input 2 owns words 6, 7 and 8 of
            // `out`, which RunLoop must have filled.
            if (out[i * per + k] != want[k]) {
                ADD_FAILURE() << what << std::hex << ": input 0x" << in[i] << " result " << k << " got 0x"
                              << out[i * per + k] << ", want 0x" << want[k];
                ++bad;
            }
        }
    }
    return bad == 0;
}

// Every 24-bit input, 65,536 per call.
template <class Ref>
void Exhaustive(const std::string& what, const CodeRun& run, uint32_t per, Ref ref, uint32_t r4 = 0) {
    std::vector<uint32_t> in(kValues), out;
    for (uint32_t top = 0; top < 256; ++top) {
        // The shift binds before the OR. With top = 0x12 and i = 0x3456 the word is 0x123456,
        // which gives R 0x56, G 0x34 and B 0x12.
        for (uint32_t i = 0; i < kValues; ++i) in[i] = i | top << 16;
        RunLoop(run, in, out, per, r4);
        // Stops at the first batch with a difference, since a broken formula would otherwise
        // repeat its reports in up to 256 batches.
        if (!Same(what, in, out, per, ref)) return;
    }
}

// Repeatable inputs for a given seed. `n` must be at least 8, because the corner values overwrite
// the first eight entries without a size check.
std::vector<uint32_t> Seeded(uint64_t seed, uint32_t n) {
    tz_test::Rng rng(seed);
    std::vector<uint32_t> v(n);
    for (uint32_t& x : v) x = rng.Next() & 0xFFFFFF;
    // Corners first.
    const uint32_t corners[] = {0, 0xFFFFFF, 0xFF, 0xFF00, 0xFF0000, 0x808080, 0x00FFFF, 0xFFFF00};
    for (size_t i = 0; i < sizeof corners / sizeof corners[0]; ++i) v[i] = corners[i];
    return v;
}

// These three readers fix the byte order of an input word. The table tests use them too, with R, G
// and B standing for y, u and v.
uint32_t R(uint32_t w) { return w & 255; }
uint32_t G(uint32_t w) { return w >> 8 & 255; }
uint32_t B(uint32_t w) { return w >> 16 & 255; }

// ---- RGB to YUV ------------------------------------------------------------------------

// How a formula's sample reaches its register: op 13 moves it, op 12 merges it into `pre`.
struct Placement {
    uint32_t op;
    int32_t shift;
    // Only the merging form reads this. A move overwrites the whole register, so Apply ignores
    // `pre` for op 13.
    uint32_t pre;
    // The expected register after a snippet's last instruction. With op 12, shift 0 and pre
    // 0xAB00, a sample of 0x3C gives 0xAB3C.
    uint32_t Apply(uint32_t v) const {
        const uint32_t s = tz_cc::ShiftBy(v, shift);
        return op == 13 ? s : pre | s;
    }
};

// Uses shift 0 and op 13 throughout, so each result register must hold the bare sample. The DSP
// snippet is held to RgbToYuvQ14 and the others to RgbToY and RgbToUV, so the two groups need not
// agree with each other.
TEST(CodegenColour, RgbToYuvFormulasEveryInput) {
    for (uint32_t cw : tz_cg::kColorimetries) {
        const MPPBuildContext b = tz_cg::ColourBuild(cw, false);
        const std::string name = "colorimetry " + std::to_string(cw);
        {
            // r6, r7 and r8 carry R, G and B into the snippet. The list after the body names the
            // result registers, and its length has to match the `per` given to Exhaustive.
            CodeRun run(LoopCode([&](C* c) { MDyRGBToY(11, 6, 7, 8, 0, 13, c, &b); }, {11}));
            ASSERT_TRUE(run.ok());
            Exhaustive(name + " Y", run, 1, [cw](uint32_t w, uint32_t* o) { o[0] = tz_cc::RgbToY(cw, R(w), G(w), B(w)); });
        }
        {
            // LR is handed to the snippet as well but is not in the result list, so whatever it
            // holds afterwards is not compared.
            CodeRun run(LoopCode([&](C* c) { MDyRGBToUV(11, 12, 6, 7, 8, kLR, 0, 13, c, &b); }, {11, 12}));
            ASSERT_TRUE(run.ok());
            Exhaustive(name + " UV", run, 2, [cw](uint32_t w, uint32_t* o) {
                tz_cc::RgbToUV(cw, static_cast<int32_t>(R(w)), static_cast<int32_t>(G(w)), static_cast<int32_t>(B(w)),
                               &o[0], &o[1]);
            });
        }
        // The single-channel snippets must give the same values as the pair, so the reference
        // computes both U and V and keeps the one asked for.
        for (int which = 0; which < 2; ++which) {
            CodeRun run(LoopCode(
                [&](C* c) {
                    // The choice is made while emitting. The generated loop holds just one of the
                    // two snippets and has no branch for it.
                    if (which == 0)
                        MDyRGBToU(11, 6, 7, 8, 0, 13, c, &b);
                    else
                        MDyRGBToV(11, 6, 7, 8, 0, 13, c, &b);
                },
                {11}));
            ASSERT_TRUE(run.ok());
            Exhaustive(name + (which ? " V" : " U"), run, 1, [cw, which](uint32_t w, uint32_t* o) {
                uint32_t uv[2];
                tz_cc::RgbToUV(cw, static_cast<int32_t>(R(w)), static_cast<int32_t>(G(w)), static_cast<int32_t>(B(w)),
                               &uv[0], &uv[1]);
                o[0] = uv[which];
            });
        }
        {
            CodeRun run(LoopCode([&](C* c) { MDyRGBToYUV_DSP(11, 12, kLR, 6, 7, 8, 9, 10, 3, 0, 0, 13, 13, c, &b); },
                                 {11, 12, kLR}));
            ASSERT_TRUE(run.ok());
            Exhaustive(name + " DSP", run, 3, [cw](uint32_t w, uint32_t* o) {
                tz_cc::RgbToYuvQ14(cw, R(w), G(w), B(w), &o[0], &o[1], &o[2]);
            });
        }
    }
}

TEST(CodegenColour, RgbToYuvPlacements) {
    // In the merging rows `pre` has bits set outside the sample's place, so a snippet that moved
    // instead of merging, or that disturbed the neighbouring bits, would show a difference.
    const Placement placements[] = {{13, -3, 0}, {13, 8, 0}, {13, 24, 0}, {12, 8, 0x5A0000A5u}, {12, 24, 0x00C3C3C3u},
                                    {12, -2, 0xF0000000u}, {12, 0, 0xAB00u}};
    const std::vector<uint32_t> in = Seeded(77, kValues);
    for (uint32_t cw : tz_cg::kColorimetries) {
        const MPPBuildContext b = tz_cg::ColourBuild(cw, false);
        for (const Placement& p : placements) {
            const std::string name = "colorimetry " + std::to_string(cw) + " op " + std::to_string(p.op) + " shift " +
                                     std::to_string(p.shift);
            // Loads the result registers inside the loop body, ahead of the snippet, so each value
            // starts from `pre`. Loaded just once before the loop, op 12 would merge each sample
            // into the previous result.
            auto pre = [&](C* c) {
                MMoveConst(11, p.pre, c);
                MMoveConst(12, p.pre, c);
                MMoveConst(kLR, p.pre, c);
            };
            std::vector<uint32_t> out;
            {
                CodeRun run(LoopCode([&](C* c) { pre(c); MDyRGBToY(11, 6, 7, 8, p.shift, p.op, c, &b); }, {11}));
                ASSERT_TRUE(run.ok());
                RunLoop(run, in, out, 1);
                // The result of Same is dropped on purpose of coverage: a difference is already
                // recorded as a failure, and the remaining snippets and placements still run.
                Same(name + " Y", in, out, 1,
                     [&](uint32_t w, uint32_t* o) { o[0] = p.Apply(tz_cc::RgbToY(cw, R(w), G(w), B(w))); });
            }
            {
                CodeRun run(LoopCode([&](C* c) { pre(c); MDyRGBToUV(11, 12, 6, 7, 8, kLR, p.shift, p.op, c, &b); },
                                     {11, 12}));
                ASSERT_TRUE(run.ok());
                RunLoop(run, in, out, 2);
                Same(name + " UV", in, out, 2, [&](uint32_t w, uint32_t* o) {
                    uint32_t u, v;
                    tz_cc::RgbToUV(cw, static_cast<int32_t>(R(w)), static_cast<int32_t>(G(w)),
                                   static_cast<int32_t>(B(w)), &u, &v);
                    o[0] = p.Apply(u), o[1] = p.Apply(v);
                });
            }
            {
                CodeRun run(LoopCode(
                    [&](C* c) { pre(c); MDyRGBToYUV_DSP(11, 12, kLR, 6, 7, 8, 9, 10, 3, p.shift, p.shift, p.op, p.op, c, &b); },
                    {11, 12, kLR}));
                ASSERT_TRUE(run.ok());
                RunLoop(run, in, out, 3);
                Same(name + " DSP", in, out, 3, [&](uint32_t w, uint32_t* o) {
                    uint32_t y, u, v;
                    tz_cc::RgbToYuvQ14(cw, R(w), G(w), B(w), &y, &u, &v);
                    o[0] = p.Apply(y), o[1] = p.Apply(u), o[2] = p.Apply(v);
                });
            }
        }
    }
}

// ---- YUV to RGB ------------------------------------------------------------------------

// A YUV-to-RGB build, its table as the loop carries it inline, and the portable lookups.
struct TableCase {
    MPPBuildContext build;
    bool rgb565;
    std::vector<uint8_t> buildTable;
    std::vector<uint8_t> inlineTable;
    tz_cc::ClampExtension ext;
    tz_cc::TableLookup lut;
    MDynInlineTable layout;

    // The steps depend on each other: the build fields feed the table, the table feeds the clamp
    // extension, and the lookups need both. The vector is sized before its address is handed out
    // and is not resized afterwards.
    TableCase(uint32_t cw, bool sixteen, int32_t brightness, int32_t contrast, int32_t saturation) : rgb565(sixteen) {
        build = tz_cg::ColourBuild(0x10001u, sixteen);
        build.srcDecoded.code = kFmtI420;
        // The source's colorimetry goes in here, replacing what ColourBuild set up, so the
        // constant passed to ColourBuild does not decide which matrix is tested.
        build.srcDecoded.word4 = cw;
        // The adjustments are signed but stored as unsigned words, so -128 becomes 0xFFFFFF80.
        build.params.brightness = static_cast<uint32_t>(brightness);
        build.params.contrast = static_cast<uint32_t>(contrast);
        build.params.saturation = static_cast<uint32_t>(saturation);
        buildTable.assign(sixteen ? tz_cc::kTable16Size : tz_cc::kTable8Size, 0);
        tz_cc::BuildYuvToRgbTable(build, sixteen, buildTable.data());
        tz_cc::BuildClampExtension(buildTable.data(), sixteen, &ext);
        lut.Init(buildTable.data(), sixteen ? tz_cc::kTable16Y : tz_cc::kTable8Y,
                 sixteen ? tz_cc::kTable16Cb : tz_cc::kTable8Cb, sixteen ? tz_cc::kTable16Cr : tz_cc::kTable8Cr, sixteen,
                 build.dstChannels, ext);
        layout = MDynInlineTableLayout(sixteen);
        // The clamp bytes come first: 512 + 1024 = 1536 for 16-bit output, 4096 otherwise. Their
        // order and sizes must agree with MDynInlineTableLayout, whose indices the snippets use.
        if (sixteen) {
            inlineTable.assign(ext.clamp5, ext.clamp5 + 512);
            inlineTable.insert(inlineTable.end(), ext.clamp6, ext.clamp6 + 1024);
        } else {
            inlineTable.assign(ext.clamp8, ext.clamp8 + 4096);
        }
        // Despite its name this is a byte offset: the word index of the Y part times 4. An index
        // of 100 would skip 400 bytes. Everything before the Y part is left out of the inline
        // copy.
        const uint32_t words = 4 * (sixteen ? tz_cc::kTable16Y : tz_cc::kTable8Y);
        inlineTable.insert(inlineTable.end(), buildTable.begin() + words, buildTable.end());
    }

    // R | G << 8 | B << 16 of one pixel, carrying the dither error when given.
    uint32_t Pixel(uint32_t y, uint32_t u, uint32_t v, uint32_t* carry) const {
        uint32_t s[3];
        tz_cc::TableLookup::Sums(lut.Y(y), lut.Cb(u), lut.Cr(v), &s[0], &s[1], &s[2]);
        uint32_t out = 0;
        for (int ch = 0; ch < 3; ++ch) {
            if (carry) {
                // The carry is added before the clamp, and the new carry is taken from the
                // unclamped sum. With a mask of 7, a sum of 0x4D and a carry of 5 give 0x52, which
                // leaves 2 for the next pixel.
                s[ch] += carry[ch];
                carry[ch] = s[ch] & lut.carryMask[ch];
            }
            // Each channel gets a byte of its own at both depths, matching the two ORRs in Body.
            // The 16-bit case is not packed to 565 here.
            out |= lut.Clamp(ch, s[ch]) << (8 * ch);
        }
        return out;
    }

    // y = bits 0-7 (r6), u = bits 8-15 (r7), v = bits 16-23 (r8); table in r4, or formed
    // from PC when `inlineOnly`.
    Emitter Body(MDynCompileState* st, bool inlineOnly, const uint32_t* errors) const {
        // The returned emitter keeps this pointer along with `st` and `errors`, so the TableCase,
        // the state and the error list must all outlive every emission.
        const MPPBuildContext* b = &build;
        const MDynInlineTable t = layout;
        const uint32_t table = inlineOnly ? kDynNoReg : 4;
        return [=](C* c) {
            // The chroma offsets must be formed first: they are read from r7 and r8, which the
            // next call overwrites with G and B.
            MUV2CrCgCbOffsetEx(7, 8, 11, 12, table, 3, t.cbIndex, t.crIndex, st, c);
            MCrCgCbOffset2RGBEx(6, 7, 8, 11, 12, table, 3, errors, errors ? 1 : 0, st, c, b);
            // Packs R, G and B into r6 so that one stored word checks all three. 0x12, 0x34 and
            // 0x56 become 0x563412, which works only while each channel fits in 8 bits.
            MDynDPISEx2(kORR, 6, 6, 7, kLSL, 8, c);
            MDynDPISEx2(kORR, 6, 6, 8, kLSL, 16, c);
        };
    }

    MDynCompileState State() const {
        MDynCompileState st;
        std::memset(&st, 0, sizeof st);
        st.tableYIndex = layout.yIndex;
        st.dstBits = rgb565 ? 16 : 32;
        return st;
    }
};

TEST(CodegenColour, TableLookupEveryInput) {
    struct Adj {
        int32_t b, c, s;
    };
    std::vector<std::pair<uint32_t, Adj>> cases;
    for (uint32_t cw : tz_cg::kColorimetries) cases.push_back({cw, {0, 0, 0}});
    // Each extreme is tried alone, with the other two adjustments neutral, and for one colorimetry
    // only. This adds six cases to the neutral ones, each run at both depths.
    for (const Adj& a : {Adj{-128, 0, 0}, Adj{128, 0, 0}, Adj{0, -128, 0}, Adj{0, 128, 0}, Adj{0, 0, -128},
                         Adj{0, 0, 128}})
        cases.push_back({0x10001u, a});
    for (const auto& k : cases) {
        for (bool sixteen : {false, true}) {
            const TableCase tc(k.first, sixteen, k.second.b, k.second.c, k.second.s);
            MDynCompileState st = tc.State();
            // With no table register the code reaches its table relative to PC, so the table has
            // to be emitted with the loop. That is why the state and the inline table are passed
            // here.
            CodeRun run(LoopCode(tc.Body(&st, true, nullptr), {6}, &st, &tc.inlineTable));
            ASSERT_TRUE(run.ok());
            const std::string name = "colorimetry " + std::to_string(k.first) + (sixteen ? " 565" : " 888") +
                                     " adjust " + std::to_string(k.second.b) + "/" + std::to_string(k.second.c) + "/" +
                                     std::to_string(k.second.s);
            Exhaustive(name, run, 1, [&tc](uint32_t w, uint32_t* o) { o[0] = tc.Pixel(R(w), G(w), B(w), nullptr); });
        }
    }
}

// A table register in hand saves the two PC-relative words per snippet; the pixels agree.
// Dithered 16-bit output carries the dropped bits along rows of 64 pixels.
TEST(CodegenColour, TableRegisterAndDither) {
    const std::vector<uint32_t> in = Seeded(404, kValues);
    for (uint32_t cw : tz_cg::kColorimetries) {
        for (bool sixteen : {false, true}) {
            const TableCase tc(cw, sixteen, 20, 40, 60);
            MDynCompileState st = tc.State();
            const uint32_t inlineWords = tz_cg::EmitBoth(tc.Body(&st, true, nullptr)).sized;
            const uint32_t regWords = tz_cg::EmitBoth(tc.Body(&st, false, nullptr)).sized;
            // Body calls two table snippets, and each needs two more words without a register: 2 x
            // 2 = 4.
            EXPECT_EQ(inlineWords, regWords + 4);
            std::vector<uint32_t> out;
            {
                CodeRun run(LoopCode(tc.Body(&st, false, nullptr), {6}));
                ASSERT_TRUE(run.ok());
                // The same table bytes as in the inline case, now reached through the address in
                // r4.
                RunLoop(run, in, out, 1, Addr(tc.inlineTable.data()));
                Same("table register", in, out, 1,
                     [&tc](uint32_t w, uint32_t* o) { o[0] = tc.Pixel(R(w), G(w), B(w), nullptr); });
            }
            // Errors in LR, r5 and r10; r2 counts the pixels of a row down from 64 and the
            // carries restart with each row.
            const uint32_t errors[3] = {kLR, 5, 10};
            uint32_t start[3];
            // These values serve both sides: they are emitted as constants at the head of the row
            // and copied into the reference's carries.
            for (int ch = 0; ch < 3; ++ch) start[ch] = sixteen ? tz_cc::CarryStart(tc.build.dstChannels.size[ch]) : 0;
            const Emitter body = tc.Body(&st, false, errors);
            const std::vector<uint32_t> code = HarnessWords(
                [&](C* c) {
                    // Word index of the row head. The constants below belong to the row, so
                    // branching back here resets the carries and the pixel count.
                    const uint32_t row = c->count;
                    MMoveConst(kLR, start[0], c);
                    MMoveConst(5, start[1], c);
                    MMoveConst(10, start[2], c);
                    MMoveConst(2, 64, c);
                    const uint32_t pixel = c->count;
                    // Reads the next input through r0. The end test below relies on r0 having
                    // moved on, and no other instruction emitted directly here advances it.
                    tz_cg::SplitWord(c);
                    body(c);
                    MFlag(kModePost, c);
                    MDynLSIOEx2(kSTR, 6, 1, 4, c);
                    // Makes the subtraction set the condition flags. Without it the NE branch
                    // would act on stale flags instead of on r2 reaching 0.
                    MFlag(1, c);
                    MDynDPIEx2(kSUB, 2, 2, 1, 0, c);
                    MCond(kNE, c);
                    // An A32 branch counts from two words past itself, and `c->count` is the
                    // branch's own index here. With pixel = 10 and count = 30 the offset is (10 -
                    // 30 - 2) * 4 = -88 bytes.
                    MDynBIOEx2(kB, static_cast<int32_t>((pixel - c->count - 2) * 4), c);
                    // The end address waits in stack slot 0 and is loaded anew for each row, so r9
                    // need not survive the pixel loop.
                    MDynLSIOEx2(kLDR, 9, kSP, 0, c);
                    MDynDPISEx2I3(kCMP, 0, 0, 9, c);
                    // The end is tested for equality and only once per row, so the input count
                    // must be a multiple of 64, or r0 would step past the end. Here 65,536 inputs
                    // make 1,024 rows.
                    MCond(kNE, c);
                    MDynBIOEx2(kB, static_cast<int32_t>((row - c->count - 2) * 4), c);
                },
                1);
            CodeRun run(code);
            ASSERT_TRUE(run.ok());
            // The code stores straight into this buffer, so it must have its full size before its
            // address is taken. The filler has a nonzero top byte, unlike a packed pixel, so a
            // word never written shows up as a difference.
            out.assign(in.size(), 0xDEADBEEFu);
            uint32_t regs[14] = {};
            regs[0] = Addr(in.data());
            regs[1] = Addr(out.data());
            regs[4] = Addr(tc.inlineTable.data());
            // One past the last input, which is the value r0 holds after the final pixel.
            uint32_t slots[1] = {Addr(in.data() + in.size())};
            run(regs, slots);
            uint32_t carry[3];
            int bad = 0;
            for (size_t i = 0; i < in.size() && bad < 4; ++i) {
                // Must follow the same rhythm as r2 in the emitted loop, with fresh carries at
                // pixels 0, 64, 128 and so on.
                if (i % 64 == 0) std::memcpy(carry, start, sizeof carry);
                const uint32_t w = in[i];
                // Pixel updates `carry`, so it has to run exactly once per pixel and in order. The
                // carries come from the reference alone, so one wrong output does not spoil the
                // later expected values.
                const uint32_t want = tc.Pixel(R(w), G(w), B(w), carry);
                if (out[i] != want) {
                    ADD_FAILURE() << "dither " << cw << (sixteen ? " 565" : " 888") << " pixel " << i << std::hex
                                  << ": got 0x" << out[i] << ", want 0x" << want;
                    ++bad;
                }
            }
        }
    }
}

}  // namespace
