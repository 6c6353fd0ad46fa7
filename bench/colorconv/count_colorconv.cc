// A driver for instruction counts on 32-bit ARM: converts `frames` frames of 128 x 96 with
// the generated loops (default) or the portable ones ("portable"), so that the counter of
// count_colorconv.sh can take the count of three frames minus that of one. Prints the code
// block's address range, which the counter uses for the block's share.
//   count_colorconv <case> <frames> [portable]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "colorconv/pp_report.h"

namespace {

struct Case {
    const char* name;
    uint32_t dst, src;
    int dw, dh, sw, sh;
    uint32_t resize, orientation, dither;
};

const Case kCases[] = {
    {"I420_to_37001777", 0x37001777u, 0x50000811u, 128, 96, 128, 96, 1, 0, 0},
    {"I420_to_RGB565_dither", 0x15000454u, 0x50000811u, 128, 96, 128, 96, 1, 0, 1},
    {"37001777_to_I420", 0x50000811u, 0x37001777u, 128, 96, 128, 96, 1, 0, 0},
    {"I420_filtered_half", 0x50000811u, 0x50000811u, 64, 48, 128, 96, 2, 0, 0},
    {"I420_quarter_turn", 0x50000811u, 0x50000811u, 96, 128, 128, 96, 1, 1, 0},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <case> <frames> [portable]\n", argv[0]);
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
    const bool portable = argc > 3 && std::strcmp(argv[3], "portable") == 0;
    const MPPImageDesc d{c->dst, c->dw, c->dh, nullptr}, s{c->src, c->sw, c->sh, nullptr};
    MPPParams p;
    std::memset(&p, 0, sizeof p);
    p.resizeMethod = c->resize, p.orientation = c->orientation, p.blockMode = 3, p.dither = c->dither;
    p.alpha = 255;
    MPPHandle* h = nullptr;
    MPPBuildReport rep[3];
    if (MPPCreateWith(&d, &s, &p, portable ? MPPPortableLoopCompilers() : MPPA32LoopCompilers(), &h, rep) != 0)
        return 1;
    const int n = 4 * 128 * 128;
    std::vector<uint8_t> src(3 * n), dst(3 * n);
    for (int i = 0; i < 3 * n; ++i) src[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    uint8_t* sp[3] = {src.data(), src.data() + n, src.data() + 2 * n};
    uint8_t* dp[3] = {dst.data(), dst.data() + n, dst.data() + 2 * n};
    const int32_t spitch[3] = {4 * c->sw, 4 * c->sw, 4 * c->sw}, dpitch[3] = {4 * 128, 4 * 128, 4 * 128};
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
