/*
 * Fills zeroed build contexts for chosen channel layouts and wraps groups of snippet calls as
 * closures that a caller later runs on its own emit context. ColourBuild feeds ColourSequences,
 * and RgbBuild, through SetSide, feeds PixelSequences; each of the two lists crosses its contexts
 * with the snippet parameters. The closures copy what they take from the loops, so they stay valid
 * after the lists are returned. Nothing is emitted until a closure is called.
 */
#include "tests/colorconv/codegen_snippets.h"

#include <cstring>

namespace tz_cg {

MPPBuildContext ColourBuild(uint32_t colorimetry, bool rgb565) {
    MPPBuildContext b;
    std::memset(&b, 0, sizeof b);
    b.dstDecoded.word4 = colorimetry;
    const uint32_t sizes565[3] = {5, 6, 5}, pos565[3] = {11, 5, 0};
    for (int ch = 0; ch < 3; ++ch) {
        b.dstChannels.size[ch] = rgb565 ? sizes565[ch] : 8;
        b.dstChannels.pos[ch] = rgb565 ? pos565[ch] : 16 - 8 * ch;
        // For 5-6-5 green this is ((1 << 6) - 1) << 5 = 0x7E0; in the 8-bit case red, green and
        // blue sit at bits 16, 8 and 0.
        b.dstChannels.mask[ch] = ((1u << b.dstChannels.size[ch]) - 1) << b.dstChannels.pos[ch];
    }
    return b;
}

std::vector<Emitter> ColourSequences() {
    std::vector<Emitter> out;
    using C = MDynEmitContext;
    // Each colorimetry adds 4 shifts x 2 ops x 5 formulas = 40 closures and 2 layouts x 2 dither x
    // 2 table choices = 8 more, so 192 in all.
    for (uint32_t cw : kColorimetries) {
        const MPPBuildContext b = ColourBuild(cw, false);
        for (int32_t shift : {0, -3, 8, 24}) {
            for (uint32_t op : {12u, 13u}) {
                out.push_back([=](C* c) { MDyRGBToY(11, 6, 7, 8, shift, op, c, &b); });
                out.push_back([=](C* c) { MDyRGBToUV(11, 12, 6, 7, 8, 14, shift, op, c, &b); });
                out.push_back([=](C* c) { MDyRGBToU(11, 6, 7, 8, shift, op, c, &b); });
                out.push_back([=](C* c) { MDyRGBToV(12, 6, 7, 8, shift, op, c, &b); });
                out.push_back([=](C* c) { MDyRGBToYUV_DSP(11, 12, 14, 6, 7, 8, 9, 10, 5, shift, shift, op, op, c, &b); });
            }
        }
        for (bool rgb565 : {false, true}) {
            const MPPBuildContext bt = ColourBuild(cw, rgb565);
            MDynCompileState st;
            std::memset(&st, 0, sizeof st);
            const MDynInlineTable t = MDynInlineTableLayout(rgb565);
            st.tableYIndex = t.yIndex;
            st.dstBits = rgb565 ? 16 : 32;
            // The lookups need a table position to address, and this closure lays out no table, so
            // a fixed word index stands for it.
            st.tableWord = 200;
            for (uint32_t dither : {0u, 1u}) {
                for (uint32_t table : {4u, kDynNoReg}) {
                    out.push_back([=](C* c) {
                        const uint32_t errors[3] = {14, 1, 2};
                        // Registers 11 and 12 link the two calls: the chroma offsets left there by
                        // the first are inputs of the second, so the order matters.
                        MUV2CrCgCbOffsetEx(9, 10, 11, 12, table, 3, t.cbIndex, t.crIndex, &st, c);
                        MCrCgCbOffset2RGBEx(6, 7, 8, 11, 12, table, 3, errors, dither, &st, c, &bt);
                    });
                }
            }
        }
    }
    return out;
}

namespace {
// Derives a side's channel sizes and positions from its masks: 0x1FE00 gives size 8 at bit 9.
// Counting bits gives the width only if a mask is one unbroken run.
void SetSide(uint32_t bits, const uint32_t masks[3], MPPFormatInfo* info, MPPChannels* ch) {
    info->code = kFmtRgb;
    info->bits = bits;
    info->sampleBytes[0] = static_cast<int32_t>(bits / 8);
    for (int k = 0; k < 3; ++k) {
        ch->mask[k] = masks[k];
        ch->size[k] = static_cast<uint32_t>(__builtin_popcount(masks[k]));
        // An empty mask gets position 0, since __builtin_ctz(0) is undefined.
        ch->pos[k] = masks[k] ? static_cast<uint32_t>(__builtin_ctz(masks[k])) : 0;
    }
}
}  // namespace

MPPBuildContext RgbBuild(uint32_t srcBits, const uint32_t srcMasks[3], uint32_t dstBits, const uint32_t dstMasks[3]) {
    MPPBuildContext b;
    std::memset(&b, 0, sizeof b);
    SetSide(srcBits, srcMasks, &b.eng.src, &b.srcChannels);
    SetSide(dstBits, dstMasks, &b.eng.dst, &b.dstChannels);
    // Set for each layout alike, even those with channels narrower than 8 bits; the alpha is
    // likewise one fixed byte.
    b.rgb8Channels = 1;
    b.eng.alpha = 0xA5;
    return b;
}

std::vector<Emitter> PixelSequences() {
    using C = MDynEmitContext;
    struct L {
        uint32_t bits, masks[3];
    };
    // The 6 layouts are crossed with themselves, 36 contexts. Some have channels off byte
    // boundaries (0x1FE) or of unequal width (8, 8 and 4 bits).
    static const L layouts[] = {{16, {0xF800, 0x7E0, 0x1F}}, {24, {0xFF0000, 0xFF00, 0xFF}},
                                {32, {0xFF, 0xFF00, 0xFF0000}}, {32, {0x1FE, 0x1FE00, 0x1FE0000}},
                                {24, {0xFF000, 0xFF0, 0xF}}, {16, {0xF00, 0xF0, 0xF}}};
    std::vector<Emitter> out;
    for (const L& s : layouts) {
        for (const L& d : layouts) {
            const MPPBuildContext b = RgbBuild(s.bits, s.masks, d.bits, d.masks);
            out.push_back([b](C* c) {
                MDyReadRGB24Pixel(6, 7, 8, 0, c, &b);
                MDyReadRGB24Stretch(6, 7, 8, 0, 4, 12, c, &b);
                MDyReadRGB_16_32Pixel2x2(9, 10, 11, 12, 1, 0, 1, c, &b);
                MDyReadRGB_16_32Pixel2x2(9, 10, 11, 12, 1, 0, 0, c, &b);
                MDyReadRGBStepped(9, 10, 11, 12, c, &b);
                MDyRGB16decomposToRGB(9, 6, 7, 8, 1, c, &b);
                MDyRGB_16_32ToRGB(11, 9, 14, 1, 16, 12, c, &b);
                MDyRGB_16_32ToRGB(11, 9, 14, 0, 0, 13, c, &b);
                MDyRGBComponentToRGB(11, 6, 7, 8, 0, 0, 13, c, &b);
                MDyRGBComponentToRGB16(11, 6, 7, 8, 0, 16, 12, c, &b);
                for (uint32_t i = 0; i < 4; ++i) StrRGBStretch(3, 6, 7, 8, 4, 10, 11, i, 13 - (i & 1), c, &b);
                MDynCompileState st;
                std::memset(&st, 0, sizeof st);
                // The two pack snippets take no emit context of their own; they get it through st,
                // so it must be set before them.
                st.emit = c;
                MDyRGBPackA(12, 16, 9, 10, 11, 12, &b, &st);
                MDyRGBPackB(12, 16, 9, 10, 11, 12, &b, &st);
            });
        }
    }
    out.push_back([](C* c) {
        MDynCompileState st;
        std::memset(&st, 0, sizeof st);
        MDyStrRGB32(6, 7, 8, 9, 4, 3, c);
        MDyStrRGB24(6, 7, 8, 9, 10, 11, 12, 3, 5, &st, c);
        for (uint32_t h : {1u, 2u})
            for (uint32_t v : {1u, 2u}) MDyStrPlanarBlock(6, 7, 8, 9, h, v, c);
        MPPBuildContext b;
        std::memset(&b, 0, sizeof b);
        // One zeroed context serves all six codes; only the destination code changes between the
        // store calls.
        for (uint32_t code : {1025u, 1026u, 1027u, 1028u, 640u, 0x70000002u}) {
            b.eng.dst.code = code;
            MDynStorUV(4, 11, 12, 8, c, &b);
            MDynStorUVEX(4, 11, 0, 0, c, &b);
        }
    });
    return out;
}

}  // namespace tz_cg
