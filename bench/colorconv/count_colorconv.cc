// A driver for instruction counts on 32-bit ARM: converts `frames` frames of 128 x 96 with
// the generated loops (default), the portable ones ("portable"), or, when built with the
// peer, libyuv's scalar path ("peer") or its NEON path ("peer-neon"), so that the counter of
// count_colorconv.sh can take the count of three frames minus that of one. Prints the code
// block's address range, which the counter uses for the block's share.
//   count_colorconv <case> <frames> [portable | peer | peer-neon]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "colorconv/pp_report.h"

#if defined(TAZENDO_YUV_PEER)
#include <libyuv.h>
#endif

namespace {

struct Case {
    const char* name;
    uint32_t dst, src;
    int dw, dh, sw, sh;
    uint32_t resize, orientation, dither, brightness;
};

const Case kCases[] = {
    {"I420_to_37001777", 0x37001777u, 0x50000811u, 128, 96, 128, 96, 1, 0, 0, 0},
    {"I420_to_RGB565_dither", 0x15000454u, 0x50000811u, 128, 96, 128, 96, 1, 0, 1, 0},
    // With a brightness step the build compiles the dithered loop instead of taking the
    // fixed converter.
    {"I420_to_RGB565_dither_bright1", 0x15000454u, 0x50000811u, 128, 96, 128, 96, 1, 0, 1, 1},
    {"37001777_to_I420", 0x50000811u, 0x37001777u, 128, 96, 128, 96, 1, 0, 0, 0},
    {"I420_filtered_half", 0x50000811u, 0x50000811u, 64, 48, 128, 96, 2, 0, 0, 0},
    {"I420_quarter_turn", 0x50000811u, 0x50000811u, 96, 128, 128, 96, 1, 1, 0, 0},
};

#if defined(TAZENDO_YUV_PEER)
// The same conversion by libyuv over the same planes and pitches.
int PeerConvert(const Case& c, uint8_t* const* d, const int32_t* dp, uint8_t* const* s, const int32_t* sp) {
    const std::string name = c.name;
    if (name == "I420_to_37001777")
        return libyuv::I420ToABGR(s[0], sp[0], s[1], sp[1], s[2], sp[2], d[0], dp[0], c.dw, c.dh);
    if (name == "I420_to_RGB565_dither" || name == "I420_to_RGB565_dither_bright1")
        return libyuv::I420ToRGB565Dither(s[0], sp[0], s[1], sp[1], s[2], sp[2], d[0], dp[0], nullptr, c.dw, c.dh);
    if (name == "37001777_to_I420")
        return libyuv::ABGRToI420(s[0], sp[0], d[0], dp[0], d[1], dp[1], d[2], dp[2], c.dw, c.dh);
    if (name == "I420_filtered_half")
        return libyuv::I420Scale(s[0], sp[0], s[1], sp[1], s[2], sp[2], c.sw, c.sh, d[0], dp[0], d[1], dp[1], d[2],
                                 dp[2], c.dw, c.dh, libyuv::kFilterBilinear);
    if (name == "I420_quarter_turn")
        return libyuv::I420Rotate(s[0], sp[0], s[1], sp[1], s[2], sp[2], d[0], dp[0], d[1], dp[1], d[2], dp[2], c.sw,
                                  c.sh, libyuv::kRotate90);
    return -1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <case> <frames> [portable | peer | peer-neon]\n", argv[0]);
        return 2;
    }
    const Case* c = nullptr;
    for (const Case& k : kCases)
        if (std::strcmp(k.name, argv[1]) == 0) c = &k;
    const int frames = std::atoi(argv[2]);
    if (!c || frames < 1 || frames > 100) {
        std::fprintf(stderr, "unknown case or frame count\n");
        return 2;
    }
    const std::string mode = argc > 3 ? argv[3] : "";
    const bool portable = mode == "portable";
    const int n = 4 * 128 * 128;
    std::vector<uint8_t> src(3 * n), dst(3 * n);
    for (int i = 0; i < 3 * n; ++i) src[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    uint8_t* sp[3] = {src.data(), src.data() + n, src.data() + 2 * n};
    uint8_t* dp[3] = {dst.data(), dst.data() + n, dst.data() + 2 * n};
    const int32_t spitch[3] = {4 * c->sw, 4 * c->sw, 4 * c->sw}, dpitch[3] = {4 * 128, 4 * 128, 4 * 128};
    if (mode == "peer" || mode == "peer-neon") {
#if defined(TAZENDO_YUV_PEER)
        // Scalar: every SIMD path masked off. NEON: set by hand, as the detection reads the
        // processor list of the machine the emulator runs on.
        if (mode == "peer")
            libyuv::MaskCpuFlags(1);
        else
            libyuv::SetCpuFlags(libyuv::kCpuInitialized | libyuv::kCpuHasNEON);
        for (int f = 0; f < frames; ++f)
            if (PeerConvert(*c, dp, dpitch, sp, spitch) != 0) return 1;
        std::printf("pixels %d\nblock none\n", c->dw * c->dh);
        return 0;
#else
        std::fprintf(stderr, "built without the peer\n");
        return 2;
#endif
    }
    const MPPImageDesc d{c->dst, c->dw, c->dh, nullptr}, s{c->src, c->sw, c->sh, nullptr};
    MPPParams p;
    std::memset(&p, 0, sizeof p);
    p.resizeMethod = c->resize, p.orientation = c->orientation, p.blockMode = 3, p.dither = c->dither;
    p.brightness = c->brightness;
    p.alpha = 255;
    MPPHandle* h = nullptr;
    MPPBuildReport rep[3];
    if (MPPCreateWith(&d, &s, &p, portable ? MPPPortableLoopCompilers() : MPPA32LoopCompilers(), &h, rep) != 0)
        return 1;
    for (int f = 0; f < frames; ++f) MPProcess(h, dp, nullptr, dpitch, sp, spitch);
    std::printf("pixels %d\n", c->dw * c->dh);
    const MPPEngine* e = h->engine[0];
    if (rep[0].codeWords)
        std::printf("block %p %p\n", e->codeBlock->address,
                    static_cast<void*>(static_cast<uint8_t*>(e->codeBlock->address) + 4 * rep[0].tableWord));
    else
        std::printf("block none\n");
    MPPDestroy(h);
    return 0;
}
