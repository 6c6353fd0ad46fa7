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
        b.dstChannels.mask[ch] = ((1u << b.dstChannels.size[ch]) - 1) << b.dstChannels.pos[ch];
    }
    return b;
}

std::vector<Emitter> ColourSequences() {
    std::vector<Emitter> out;
    using C = MDynEmitContext;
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
            st.tableWord = 200;
            for (uint32_t dither : {0u, 1u}) {
                for (uint32_t table : {4u, kDynNoReg}) {
                    out.push_back([=](C* c) {
                        const uint32_t errors[3] = {14, 1, 2};
                        MUV2CrCgCbOffsetEx(9, 10, 11, 12, table, 3, t.cbIndex, t.crIndex, &st, c);
                        MCrCgCbOffset2RGBEx(6, 7, 8, 11, 12, table, 3, errors, dither, &st, c, &bt);
                    });
                }
            }
        }
    }
    return out;
}

}  // namespace tz_cg
