// The analysis-size reduction of a full frame, one thread, beside OpenCV's area resize of
// the same planes (luma by N, both chroma planes by N / 2). Prints one line per case:
// "case ours_ms peer_ms ratio".

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "compose/compose.h"
#include "support/bench_util.h"

namespace {

// A 4:2:0 frame with smooth shades and fine texture (the cost does not depend on content).
struct Frame {
    int w, h;
    std::vector<uint8_t> planes[3];
    // Holds raw pointers into planes, so the frame must outlive any use of it, and a copy would
    // still point at the original's planes.
    __tag_KETH_OFFSCREEN desc{};
    Frame(int width, int height, uint32_t format) : w(width), h(height) {
        uint32_t s = 2463534242u;
        // Xorshift from a fixed non-zero seed: the content is the same in every run, and a state
        // of 0 would never change.
        auto next = [&] { return s ^= s << 13, s ^= s >> 17, s ^= s << 5, s; };
        const bool twoPlane = format == 0x801 || format == 0x802;
        planes[0].resize(size_t(w) * h);
        // A diagonal ramp plus noise of 0 to 7, cut to a byte. At x = 3263, y = 2447 the ramp is
        // 5710 >> 3 = 713, which wraps to 201 before the noise.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) planes[0][size_t(y) * w + x] = uint8_t(((x + y) >> 3) + (next() >> 29));
        for (int k = 1; k < (twoPlane ? 2 : 3); ++k) {
            // Two-plane chroma is one plane of byte pairs, twice as wide as a separate plane.
            planes[k].resize(twoPlane ? size_t(w) * (h / 2) : size_t(w / 2) * (h / 2));
            for (uint8_t& b : planes[k]) b = uint8_t(96 + (next() >> 27));
        }
        desc.format = format;
        desc.width = w;
        desc.height = h;
        for (int k = 0; k < 3; ++k) {
            // A two-plane frame never fills its third plane, so that pointer is set to null.
            desc.plane[k] = planes[k].empty() ? nullptr : planes[k].data();
            desc.pitch[k] = k == 0 || twoPlane ? w : w / 2;
        }
    }
};

bool RunCase(const char* name, int w, int h, int n, uint32_t format) {
    Frame f(w, h, format);
    // Rounds the output down to even sizes: 3264 / 8 * 2 = 816 and 2448 / 8 * 2 = 612 for n = 4.
    const int ow = w / (2 * n) * 2, oh = h / (2 * n) * 2;
    std::vector<uint8_t> out[3];
    __tag_KETH_OFFSCREEN dst{};
    // With 4:4:4 output all three planes are ow x oh, so chroma, already halved in the source,
    // shrinks by only n / 2.
    dst.format = KETH_FORMAT_I444;
    dst.width = ow;
    dst.height = oh;
    for (int k = 0; k < 3; ++k) {
        out[k].resize(size_t(ow) * oh);
        dst.plane[k] = out[k].data();
        dst.pitch[k] = ow;
    }
    if (ZEH_ScaleCropImage(nullptr, &f.desc, &dst, nullptr, n, 0) != 0) {
        std::fprintf(stderr, "%s: the reduction failed\n", name);
        return false;
    }
    const double ours = tz_bench::MeanMs(1.0, [&] { ZEH_ScaleCropImage(nullptr, &f.desc, &dst, nullptr, n, 0); });

    // The peer reads the same planes; two-plane chroma is split beforehand (not timed).
    const cv::Mat y(h, w, CV_8UC1, f.planes[0].data());
    cv::Mat u, v;
    if (format == 0x801 || format == 0x802) {
        cv::Mat pairs(h / 2, w / 2, CV_8UC2, f.planes[1].data());
        std::vector<cv::Mat> split;
        cv::split(pairs, split);
        // Which half of the pair is called u does not affect the timing, as both get the same
        // resize.
        u = split[0];
        v = split[1];
    } else {
        u = cv::Mat(h / 2, w / 2, CV_8UC1, f.planes[1].data());
        v = cv::Mat(h / 2, w / 2, CV_8UC1, f.planes[2].data());
    }
    cv::Mat py, pu, pv;
    const cv::Size size(ow, oh);
    // Crops to what the output covers, so the factors are exactly n and n / 2: 816 * 4 = 3264 luma
    // and 1632 chroma columns.
    const cv::Rect lumaCrop(0, 0, ow * n, oh * n), chromaCrop(0, 0, ow * n / 2, oh * n / 2);
    auto peer = [&] {
        cv::resize(y(lumaCrop), py, size, 0, 0, cv::INTER_AREA);
        cv::resize(u(chromaCrop), pu, size, 0, 0, cv::INTER_AREA);
        cv::resize(v(chromaCrop), pv, size, 0, 0, cv::INTER_AREA);
    };
    // The first call allocates py, pu and pv; later ones reuse them, so the timing is free of
    // allocating outputs, as on our side.
    peer();
    const double theirs = tz_bench::MeanMs(1.0, peer);
    std::printf("%s %.3f %.3f %.3f\n", name, ours, theirs, ours / theirs);
    return true;
}

}  // namespace

int main() {
    // Set before any timing, since OpenCV may otherwise spread a resize over several threads.
    cv::setNumThreads(1);
    std::printf("case ours_ms peer_ms ratio\n");
    bool ok = RunCase("scale4_3264x2448_i420", 3264, 2448, 4, 0x601);
    ok = RunCase("scale4_3264x2448_nv21", 3264, 2448, 4, 0x802) && ok;
    ok = RunCase("scale8_4160x3120_i420", 4160, 3120, 8, 0x601) && ok;
    ok = RunCase("scale8_4160x3120_nv21", 4160, 3120, 8, 0x802) && ok;
    return ok ? 0 : 1;
}
