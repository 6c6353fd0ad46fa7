// Host figures of the A32 loop compilers: the time of both passes for one engine build,
// the code words and inline-table bytes of the loop, and that build time against the time
// the portable loop takes for one 640 x 480 frame. Prints
// "case build_us words table_bytes frame_us ratio".

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "colorconv/pp_report.h"

namespace {

double BestUs(int runs, const std::function<void()>& fn) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        if (us < best) best = us;
    }
    return best;
}

struct Case {
    const char* name;
    uint32_t dst, src;
    int sw, sh;  // source size; the destination is 640 x 480
    uint32_t perf;
};

}  // namespace

int main() {
    const int W = 640, H = 480;
    const Case cases[] = {
        {"I420_to_37001777", 0x37001777u, 0x50000811u, W, H, 0},
        {"I420_to_RGB565", 0x15000454u, 0x50000811u, W, H, 0},
        {"I420_to_RGB565_x2", 0x15000454u, 0x50000811u, W / 2, H / 2, 0},
        {"RGB24_to_I420", 0x50000811u, 0x16000777u, W, H, 0},
        {"37001777_to_I420_dsp", 0x50000811u, 0x37001777u, W, H, 3},
    };
    // Planes large enough for any of the layouts above.
    std::vector<uint8_t> src(3 * 4 * W * H, 77), dst(3 * 4 * W * H, 0);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    for (const Case& c : cases) {
        const MPPImageDesc d{c.dst, W, H, nullptr}, s{c.src, c.sw, c.sh, nullptr};
        MPPParams p;
        std::memset(&p, 0, sizeof p);
        p.resizeMethod = 1, p.blockMode = 3, p.perfMode = c.perf, p.alpha = 255;
        MPPBuildReport rep[3];
        uint32_t words = 0, tableBytes = 0;
        bool generated = false;
        const double build = BestUs(50, [&] {
            MPPHandle* h = nullptr;
            if (MPPCreateWith(&d, &s, &p, MPPA32LoopCompilers(), &h, rep) != 0) return;
            words = rep[0].codeWords;
            tableBytes = 4 * (rep[0].codeWords - rep[0].tableWord);
            generated = rep[0].codeWords != 0;
            MPPDestroy(h);
        });
        MPPHandle* h = nullptr;
        if (MPPCreateWith(&d, &s, &p, MPPPortableLoopCompilers(), &h, rep) != 0) {
            std::printf("%s build failed\n", c.name);
            continue;
        }
        uint8_t* sp[3] = {src.data(), src.data() + 4 * W * H, src.data() + 8 * W * H};
        uint8_t* dp[3] = {dst.data(), dst.data() + 4 * W * H, dst.data() + 8 * W * H};
        const int32_t spitch[3] = {4 * c.sw, 4 * c.sw, 4 * c.sw}, dpitch[3] = {4 * W, 4 * W, 4 * W};
        const double frame = BestUs(10, [&] { MPProcess(h, dp, nullptr, dpitch, sp, spitch); });
        MPPDestroy(h);
        if (!generated) {
            std::printf("%s portable-only frame_us %.1f\n", c.name, frame);
            continue;
        }
        std::printf("%s %.1f %u %u %.1f %.4f\n", c.name, build, words, tableBytes, frame, build / frame);
    }
    return 0;
}
