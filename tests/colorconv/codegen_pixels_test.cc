// Pixel reads, repacks and stores of generated code under the 32-bit ARM target, against
// the portable channel helpers, and the stores at every address modulo 4 with odd pitches
// in guarded planes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "colorconv/loops/loop_program.h"
#include "tests/colorconv/codegen_emit.h"
#include "tests/support/guard.h"
#include "tests/support/support.h"

namespace {

using C = MDynEmitContext;
using tz_cg::Addr;
using tz_cg::CodeRun;
using tz_cg::LoopCode;
using tz_cg::RunLoop;

// An RGB side: bits per pixel and red, green, blue masks.
struct Layout {
    const char* name;
    uint32_t bits;
    // Indexed red, green, blue; the channel loops below depend on this order.
    uint32_t mask[3];
};

// The decoder leaves its three masks in the opposite order, so they are reversed here to give red
// first. A failed decode is reported, but a layout is still returned, built from whatever the
// zeroed record then holds.
Layout FromId(const char* name, uint32_t id) {
    MPPImageDesc desc{id, 16, 16, nullptr};
    MPPDecodedFormat d;
    std::memset(&d, 0, sizeof d);
    EXPECT_EQ(MPPDecodeColorSpace(&d, &desc), 0) << name;
    return Layout{name, d.word4, {d.word5to7[2], d.word5to7[1], d.word5to7[0]}};
}

// The last two layouts are written by hand. "odd 24" has 8 bits of red at bit 12, 8 of green at
// bit 4 and 4 of blue at bit 0, so the channels differ in width and bits 20 to 23 belong to none.
std::vector<Layout> Layouts() {
    return {FromId("0x15000454", 0x15000454u), FromId("0x16000777", 0x16000777u),
            FromId("0x17001777", 0x17001777u), FromId("0x17000777", 0x17000777u),
            FromId("0x37001777", 0x37001777u),
            // Narrow channels in a 24-bit word.
            FromId("0x16001555", 0x16001555u),
            // An 8-bit channel at an odd position: its mask fits no single immediate.
            Layout{"odd 32", 32, {0x1FEu, 0x1FE00u, 0x1FE0000u}},
            Layout{"odd 24", 24, {0xFF000u, 0xFF0u, 0xFu}}};
}

// Size and position are derived from the mask, so the three descriptions of a channel cannot
// disagree. The byte count comes from the pixel width, giving 3 for 24 bits.
void SetSide(const Layout& l, MPPFormatInfo* info, MPPChannels* ch) {
    info->code = kFmtRgb;
    info->bits = l.bits;
    info->sampleBytes[0] = static_cast<int32_t>(l.bits / 8);
    for (int k = 0; k < 3; ++k) {
        ch->mask[k] = l.mask[k];
        ch->size[k] = MGetMaskSize(l.mask[k]);
        ch->pos[k] = MGetMaskPos(l.mask[k]);
    }
}

// Everything not set here stays zero, so the emitters see a plain context. The non-zero default
// alpha makes a store that drops it differ from the expected word.
MPPBuildContext Build(const Layout& src, const Layout& dst, uint32_t alpha = 0xA5) {
    MPPBuildContext b;
    std::memset(&b, 0, sizeof b);
    SetSide(src, &b.eng.src, &b.srcChannels);
    SetSide(dst, &b.eng.dst, &b.dstChannels);
    b.rgb8Channels = 1;
    b.eng.alpha = alpha;
    return b;
}

std::vector<uint32_t> SeededWords(uint64_t seed, size_t n) {
    tz_test::Rng rng(seed);
    std::vector<uint32_t> v(n);
    for (uint32_t& x : v) x = rng.Next();
    // The first two entries are forced to all zeros and all ones, so the extremes of each channel
    // are tested whatever the seed; n must therefore be at least 2.
    v[0] = 0, v[1] = 0xFFFFFFFFu;
    return v;
}

template <class Ref>
void Check(const std::string& what, const std::vector<uint32_t>& in, const std::vector<uint32_t>& out, uint32_t per,
           Ref ref) {
    // Reporting stops at the next pixel once four results have differed. With per = 4, three
    // earlier failures and a fully wrong pixel make seven at the most.
    int bad = 0;
    // Sets the limit for per: the reference writes its results here, and four is the most a pixel
    // may have.
    uint32_t want[4];
    for (size_t i = 0; i < in.size() && bad < 4; ++i) {
        ref(in[i], want);
        for (uint32_t k = 0; k < per; ++k)
            if (out[i * per + k] != want[k]) {
                ADD_FAILURE() << what << std::hex << ": pixel 0x" << in[i] << " result " << k << " got 0x"
                              << out[i * per + k] << ", want 0x" << want[k];
                ++bad;
            }
    }
}

// Source pixels split into the 8-bit convention: 16- and 32-bit words in a register (both
// halves of a 16-bit pair), 24-bit pixels from memory, at a pointer and at a 16.16 position.
TEST(CodegenPixels, ReadsGiveTop8) {
    const std::vector<uint32_t> in = SeededWords(12, 4096);
    for (const Layout& l : Layouts()) {
        const MPPBuildContext b = Build(l, l);
        std::vector<uint32_t> out;
        if (l.bits != 24) {
            for (uint32_t half : {0u, 1u}) {
                // Only a 16-bit layout has a second pixel in the upper half of the word.
                if (half && l.bits != 16) continue;
                // The register list names what is kept for each input word, in order. Its length
                // must equal the count given to RunLoop and Check, here 3.
                CodeRun run(LoopCode([&](C* c) { MDyRGB16decomposToRGB(9, 6, 7, 8, half, c, &b); }, {6, 7, 8}));
                ASSERT_TRUE(run.ok()) << l.name;
                RunLoop(run, in, out, 3);
                Check(std::string(l.name) + (half ? " high" : " low"), in, out, 3, [&](uint32_t w, uint32_t* o) {
                    // A 16-bit pixel is cut out of the pair first: for the word 0xABCD1234 the low
                    // half is 0x1234 and the high half 0xABCD. A 32-bit pixel is the word itself.
                    const uint32_t p = half ? w >> 16 : (l.bits == 16 ? w & 0xFFFF : w);
                    for (int k = 0; k < 3; ++k) o[k] = tz_cc::Top8(p, b.srcChannels, k);
                });
            }
            continue;
        }
        // 24-bit: the loop word's address is the pixel (r10 = r0 - 4 after the load).
        CodeRun run(LoopCode(
            [&](C* c) {
                // r0 has already moved past the loop word, so stepping back 4 gives the address of
                // the pixel's first byte.
                MSubConst(10, 0, 4, c);
                MDyReadRGB24Pixel(6, 7, 8, 10, c, &b);
                MDynDPISEx2I3(kSUB, 10, 10, 0, c);  // what the pointer advanced, minus 4
            },
            {6, 7, 8, 10}));
        ASSERT_TRUE(run.ok()) << l.name;
        RunLoop(run, in, out, 4);
        Check(std::string(l.name) + " at a pointer", in, out, 4, [&](uint32_t w, uint32_t* o) {
            // In little-endian memory the first three bytes of the word are its low 24 bits; the
            // fourth byte lies outside the pixel and must not affect the result.
            for (int k = 0; k < 3; ++k) o[k] = tz_cc::Top8(w & 0xFFFFFF, b.srcChannels, k);
            // r10 starts at r0 - 4 and must advance by 3, so after r0 is subtracted it holds -1,
            // or 0xFFFFFFFF. A read that forgot to advance would leave -4.
            o[3] = static_cast<uint32_t>(3 - 4);
        });
        // Stretch reads: x = position >> 16 of a row of 24-bit pixels.
        std::vector<uint8_t> row(3 * 700);
        tz_test::Rng rng(99);
        rng.Fill(row.data(), row.size());
        std::vector<uint32_t> positions;
        // The low 16 bits are a random fraction that must not influence which pixel is read: x = 5
        // with any fraction still reads bytes 15 to 17 of the row.
        for (uint32_t x = 0; x < 700; ++x) positions.push_back(x << 16 | (rng.Next() & 0xFFFF));
        // r9 is kept as a fourth result to check that the read leaves the position unchanged,
        // since stretch code goes on stepping it.
        CodeRun stretch(LoopCode([&](C* c) { MDyReadRGB24Stretch(6, 7, 8, 4, 9, 10, c, &b); }, {6, 7, 8, 9}));
        ASSERT_TRUE(stretch.ok());
        RunLoop(stretch, positions, out, 4, Addr(row.data()));
        Check(std::string(l.name) + " stretched", positions, out, 4, [&](uint32_t pos, uint32_t* o) {
            const uint8_t* p = row.data() + 3 * (pos >> 16);
            const uint32_t w = p[0] | p[1] << 8 | p[2] << 16;
            for (int k = 0; k < 3; ++k) o[k] = tz_cc::Top8(w, b.srcChannels, k);
            o[3] = pos;
        });
    }
}

// Source pixels converted straight into the destination layout, and channel values packed,
// equal to the portable extract-and-pack.
TEST(CodegenPixels, RepacksGivePackRgb) {
    const std::vector<uint32_t> in = SeededWords(34, 4096);
    const std::vector<Layout> layouts = Layouts();
    for (const Layout& s : layouts) {
        for (const Layout& d : layouts) {
            // The skip sits in the inner loop, so a 24-bit layout still reaches the packing check
            // further down, where it serves as the destination.
            if (s.bits == 24) continue;  // read by channels, not as a word
            const MPPBuildContext b = Build(s, d);
            const tz_cc::RgbCodec codec(b);
            const std::string name = std::string(s.name) + " to " + d.name;
            for (uint32_t index : {0u, 1u}) {
                if (index && s.bits != 16) continue;
                std::vector<uint32_t> out;
                CodeRun run(LoopCode([&](C* c) { MDyRGB_16_32ToRGB(11, 9, kLR, index, 0, 13, c, &b); }, {11}));
                ASSERT_TRUE(run.ok()) << name;
                RunLoop(run, in, out, 1);
                Check(name + (index ? " odd" : " even"), in, out, 1, [&](uint32_t w, uint32_t* o) {
                    // The reference goes through separate channels and alpha, while the generated
                    // code may move fields directly; only the final pixel has to agree.
                    uint32_t P = index ? w >> 16 : (s.bits == 16 ? w & 0xFFFF : w), r, g, bl, a;
                    codec.Extract(P, &r, &g, &bl, &a);
                    o[0] = codec.Pack(r, g, bl, a);
                });
            }
        }
        // 8-bit channel values (r6, r7, r8) into this layout as destination.
        const MPPBuildContext b = Build(s, s);
        std::vector<uint32_t> out;
        CodeRun run(LoopCode([&](C* c) { MDyRGBComponentToRGB(11, 6, 7, 8, 0, 0, 13, c, &b); }, {11}));
        ASSERT_TRUE(run.ok());
        RunLoop(run, in, out, 1);
        Check(std::string(s.name) + " packed", in, out, 1, [&](uint32_t w, uint32_t* o) {
            // The three channel registers correspond to the low three bytes of the loop word, red
            // lowest; the top byte is not used.
            o[0] = tz_cc::PackRgb(w & 255, w >> 8 & 255, w >> 16 & 255, b.dstChannels, true);
            // Only a 32-bit pixel is expected to carry the constant alpha, placed in the bits its
            // colour masks leave free.
            if (s.bits == 32) o[0] |= tz_cc::ShiftBy(b.eng.alpha, tz_cc::SpareShift(b.dstChannels));
        });
        if (s.bits != 16) continue;
        // Channel values at destination width, both pixels of a pair.
        for (uint32_t index = 0; index < 4; ++index) {
            CodeRun pair(LoopCode(
                [&](C* c) {
                    // The channels are first cut to 5, 6 and 5 bits, because this form takes
                    // values already at destination width and the reference packs them without
                    // scaling.
                    MDynDPIEx2(kAND, 6, 6, 31, 0, c);
                    MDynDPIEx2(kAND, 7, 7, 63, 0, c);
                    MDynDPIEx2(kAND, 8, 8, 31, 0, c);
                    // Both output registers start with known markers, so a write to the wrong one,
                    // or to the wrong half, shows up.
                    MMoveConst(11, 0x1234, c);
                    MMoveConst(12, 0x5678, c);
                    StrRGBStretch(3, 6, 7, 8, 10, 11, 12, index, index & 1 ? 12 : 13, c, &b);
                },
                {11, 12}));
            ASSERT_TRUE(pair.ok());
            RunLoop(pair, in, out, 2);
            Check(std::string(s.name) + " pair pixel " + std::to_string(index), in, out, 2, [&](uint32_t w, uint32_t* o) {
                const uint32_t p = tz_cc::PackRgb(w & 31, w >> 8 & 63, w >> 16 & 31, b.dstChannels, false);
                o[0] = 0x1234, o[1] = 0x5678;
                uint32_t& t = o[index >> 1];
                // An even index replaces the whole register and an odd one adds the upper half.
                // With p = 0xF800, index 3 turns 0x5678 into 0xF8005678 and leaves the other
                // register at 0x1234; index 2 gives 0x0000F800.
                t = (index & 1) ? t | p << 16 : p;
            });
        }
    }
}

// Stored blocks land exactly where they belong and nowhere else, at every start address
// modulo 4 and with odd pitches.
struct StoreCase {
    const char* name;
    int rowBytes, rows;
    std::function<void(C*, MDynCompileState*)> emit;
    // Expected bytes of row y from the register values.
    std::function<void(const uint32_t* regs, int y, uint8_t* row)> expect;
    // A row for which this returns false is expected to keep its initial contents.
    std::function<bool(int y)> rowWritten;
};

void RunStore(const StoreCase& k, uint32_t regs[14], ptrdiff_t pitch, unsigned align, uint32_t* slots) {
    // Both planes are built with identical arguments, the fill seed included, so they begin with
    // equal bytes. One receives the expected rows from C++ and the other the generated stores, and
    // any later difference is a wrong store.
    tz_test::GuardedPlane plane(k.rowBytes, k.rows, pitch, align, 5);
    tz_test::GuardedPlane want(k.rowBytes, k.rows, pitch, align, 5);
    // The expected rows are worked out before the code runs, from the register values it will be
    // given.
    for (int y = 0; y < k.rows; ++y)
        if (k.rowWritten(y)) k.expect(regs, y, want.row(y));
    MDynCompileState st;
    std::memset(&st, 0, sizeof st);
    const std::vector<uint32_t> code = tz_cg::HarnessWords([&](C* c) { k.emit(c, &st); }, 4, &st);
    ASSERT_FALSE(code.empty()) << k.name;
    CodeRun run(code);
    ASSERT_TRUE(run.ok());
    // The destination pointer can only be filled in here, once the plane exists; the other
    // registers come from the caller.
    regs[3] = Addr(plane.base());
    run(regs, slots);
    const std::string what = std::string(k.name) + " align " + std::to_string(align) + " pitch " + std::to_string(pitch);
    EXPECT_TRUE(plane.buffer().CanariesIntact()) << what;
    // Comparing the rows first describes a wrong pixel by its place in the image; the whole-buffer
    // comparison after it covers the gaps between rows.
    EXPECT_TRUE(tz_test::SameBytes(what, want.base(), want.pitch(), plane.base(), plane.pitch(), k.rowBytes, k.rows));
    // Bytes between the rows stay as they were.
    EXPECT_TRUE(tz_test::SameBytes(what + " whole buffer", want.buffer().data(), 0, plane.buffer().data(), 0,
                                   static_cast<int>(plane.buffer().size())));
}

// Writes the low n bytes, lowest first, as a little-endian store would: 0xC3B2A190 with n = 2
// gives 90 A1. n may be 0, which writes nothing, and must not exceed 4, the width of v.
void Put(uint8_t* p, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(CodegenPixels, StoresAtEveryAlignment) {
    tz_test::Rng rng(8);
    std::vector<StoreCase> cases;
    cases.push_back({"rgb24", 6, 2,
                     [](C* c, MDynCompileState* st) {
                         MDynDPISEx2I3(kMOV, 5, 0, 4, c);  // the pitch, r4 being taken by p0
                         MDyStrRGB24(6, 7, 8, 9, 10, 11, 12, 3, 5, st, c);
                     },
                     [](const uint32_t* r, int y, uint8_t* row) {
                         // Row y takes its two pixels from consecutive registers: r6 and r7 for
                         // row 0, r8 and r9 for row 1.
                         Put(row, r[6 + 2 * y], 3);
                         Put(row + 3, r[7 + 2 * y], 3);
                     },
                     [](int) { return true; }});
    cases.push_back({"rgb32", 8, 2, [](C* c, MDynCompileState*) { MDyStrRGB32(6, 7, 8, 9, 4, 3, c); },
                     [](const uint32_t* r, int y, uint8_t* row) {
                         Put(row, r[6 + 2 * y], 4);
                         Put(row + 4, r[7 + 2 * y], 4);
                     },
                     [](int) { return true; }});
    for (uint32_t h : {1u, 2u})
        for (uint32_t v : {1u, 2u}) {
            // Subsampling halves the block: h = 1, v = 1 stores four rows of 4 bytes from r6 to
            // r9, while h = 2, v = 2 stores two rows of 2 bytes from the low halves of r6 and r7.
            const int rows = v == 1 ? 4 : 2, bytes = h == 1 ? 4 : 2;
            cases.push_back({h == 1 ? (v == 1 ? "planar 1x1" : "planar 1x2") : (v == 1 ? "planar 2x1" : "planar 2x2"),
                             bytes, rows, [h, v](C* c, MDynCompileState*) { MDyStrPlanarBlock(6, 7, 8, 9, h, v, c); },
                             [bytes](const uint32_t* r, int y, uint8_t* row) { Put(row, r[6 + y], bytes); },
                             [](int) { return true; }});
        }
    for (unsigned align = 0; align < 4; ++align) {
        // Odd pitches shift the alignment from row to row: from an aligned start, a pitch of 13
        // puts four rows at 0, 1, 2 and 3 modulo 4. The negative pitch covers images stored bottom
        // up.
        for (ptrdiff_t pitch : {13, 9, 17, -11}) {
            for (const StoreCase& k : cases) {
                // A pitch shorter than the row would make neighbouring rows overlap, and the
                // expected contents would then depend on the order of the stores.
                if (std::abs(pitch) < k.rowBytes) continue;
                uint32_t regs[14] = {};
                // Pixels for the 24-bit case enter with a zero top byte; the other cases use all
                // 32 bits.
                for (int i = 5; i < 13; ++i) regs[i] = rng.Next() & (std::string(k.name) == "rgb24" ? 0xFFFFFF : ~0u);
                // A negative pitch is passed in two's complement, so -11 becomes 0xFFFFFFF5 and
                // adding it to the pointer wraps to the row before.
                regs[4] = static_cast<uint32_t>(pitch);
                uint32_t slots[4] = {};
                RunStore(k, regs, pitch, align, slots);
            }
        }
    }
}

// Chroma stores by destination format: how many samples go where.
TEST(CodegenPixels, ChromaStores) {
    struct Fmt {
        uint32_t code;
        int uvBytes, uvRows;  // MDynStorUV: bytes per row and rows written
        int exBytes;          // MDynStorUVEX: bytes written
    };
    // Zero counts mean that the call must leave the plane untouched, as for grey in both forms and
    // for the wide form of NV21.
    const Fmt fmts[] = {{kFmtGrey, 0, 0, 0},  {kFmtI420, 1, 1, 2}, {kFmtI420Swap, 1, 1, 2}, {kFmtNV21, 1, 1, 0},
                        {kFmtYV12Alt, 2, 1, 4}, {kFmtI422, 1, 2, 2}, {kFmtI444, 2, 2, 4}};
    for (const Fmt& f : fmts) {
        MPPBuildContext b;
        std::memset(&b, 0, sizeof b);
        b.eng.dst.code = f.code;
        for (unsigned align = 0; align < 4; ++align) {
            for (int ex = 0; ex < 2; ++ex) {
                const ptrdiff_t pitch = 7;
                tz_test::GuardedPlane plane(4, 2, pitch, align, 3), want(4, 2, pitch, align, 3);
                // The four bytes differ from each other, so a sample taken from the wrong position
                // cannot pass by chance.
                const uint32_t value = 0xC3B2A190u;
                if (ex) {
                    Put(want.row(0), value, f.exBytes);
                } else {
                    // Row y comes from halfword y of the value. I422 stores 90 in row 0 and B2 in
                    // row 1; I444 stores 90 A1 and then B2 C3.
                    for (int y = 0; y < f.uvRows; ++y) Put(want.row(y), value >> (16 * y), f.uvBytes);
                }
                const std::vector<uint32_t> code = tz_cg::HarnessWords(
                    [&](C* c) {
                        if (ex)
                            MDynStorUVEX(3, 6, 0, 0, c, &b);
                        else
                            MDynStorUV(3, 6, 7, 4, c, &b);  // the pitch in the slot at SP + 4
                    },
                    2);
                CodeRun run(code);
                ASSERT_TRUE(run.ok());
                uint32_t regs[14] = {};
                regs[3] = Addr(plane.base());
                regs[6] = value;
                // The pitch is supplied only in the second slot, 4 bytes above SP, and not in a
                // register, so the narrow store has to load it from the frame.
                uint32_t slots[2] = {0, static_cast<uint32_t>(pitch)};
                run(regs, slots);
                const std::string what = "format " + std::to_string(f.code) + (ex ? " wide" : "") + " align " +
                                         std::to_string(align);
                EXPECT_TRUE(plane.buffer().CanariesIntact()) << what;
                // Comparing the whole buffer also catches bytes written into the gap between rows
                // or beyond the expected sample count.
                EXPECT_TRUE(tz_test::SameBytes(what, want.buffer().data(), 0, plane.buffer().data(), 0,
                                               static_cast<int>(plane.buffer().size())));
            }
        }
    }
}

}  // namespace
