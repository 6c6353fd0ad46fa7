// Colour conversion against libyuv on the same input in the same run. Prints one line per
// case: "case ours_ms peer_ms ratio" (best of several runs; peer scalar or SIMD path).

#include <libyuv.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "colorconv/colorconv.h"

namespace {

// Two jobs are timed on one synthetic 4:2:0 frame: conversion to four-byte pixels and a filtered
// reduction. main builds a handle with Create, passes our call and libyuv's to Compare, and
// destroys the handle when its comparisons are done. Both sides read the same planes and write
// over the same output buffer, so the results are timed but not checked against each other. BestMs
// keeps the fastest run, which leaves out those slowed by other load.
double BestMs(int runs, const std::function<void()>& fn) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        const auto t1 = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        if (ms < best) best = ms;
    }
    return best;
}

struct I420 {
    int w, h;
    std::vector<uint8_t> y, u, v;
    // Members are initialised in the order they are declared, so w and h are ready for y, and u
    // for v. The size_t casts keep the products out of int. Chroma halves round down, so even
    // sizes are expected.
    I420(int width, int height) : w(width), h(height), y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(u.size()) {
        // A fixed seed gives the same picture in every run. The top byte is used because the low
        // bits of such a generator repeat after short periods.
        uint32_t s = 12345;
        for (auto* p : {&y, &u, &v})
            for (auto& b : *p) b = static_cast<uint8_t>((s = s * 1103515245u + 12345u) >> 24);
    }
    uint8_t* plane(int i) { return i == 0 ? y.data() : i == 1 ? u.data() : v.data(); }
    int pitch(int i) const { return i == 0 ? w : w / 2; }
};

// Returns null on failure; otherwise the caller owns the handle and ends it with MPPDestroy.
// Formats and sizes are fixed here and the picture pointers come with MPProcess, so the build is
// not part of any timing.
MPPHandle* Create(uint32_t dfmt, int dw, int dh, uint32_t sfmt, int sw, int sh, uint32_t resize, uint32_t block) {
    MPPImageDesc d{dfmt, dw, dh, nullptr}, s{sfmt, sw, sh, nullptr};
    MPPParams p;
    // Clears every parameter not set below, so none is left indeterminate.
    std::memset(&p, 0, sizeof p);
    p.resizeMethod = resize;
    p.blockMode = block;
    p.alpha = 255;
    MPPHandle* h = nullptr;
    if (MPPCreate(&d, &s, &p, &h) != 0) {
        std::fprintf(stderr, "MPPCreate failed\n");
        return nullptr;
    }
    return h;
}

void Line(const char* name, double ours, double peer) {
    std::printf("%s %.2f %.2f %.3f\n", name, ours, peer, ours / peer);
}

// Best times of ours and of the peer, the runs taken in turn so that both see the same
// machine load.
void Compare(const char* name, int runs, const std::function<void()>& ours, int peerFlags,
             const std::function<void()>& peer) {
    double a = 1e30, b = 1e30;
    for (int i = 0; i < runs; ++i) {
        a = std::min(a, BestMs(1, ours));
        // A mask of 1 leaves libyuv only its C paths, and -1 allows all that the processor has. It
        // is set around the peer's run alone and put back to -1 each time.
        libyuv::MaskCpuFlags(peerFlags);
        b = std::min(b, BestMs(1, peer));
        libyuv::MaskCpuFlags(-1);
    }
    Line(name, a, b);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    I420 src(4000, 3000);
    uint8_t* sp[3] = {src.plane(0), src.plane(1), src.plane(2)};
    const int32_t spitch[3] = {src.pitch(0), src.pitch(1), src.pitch(2)};

    // 12-megapixel 4:2:0 to R, G, B, A bytes at equal size.
    std::vector<uint8_t> rgba(size_t(4000) * 3000 * 4);
    // The output is one packed plane of 4000 * 4 = 16000 bytes a row, so the other two entries
    // stay null.
    uint8_t* dp[3] = {rgba.data(), nullptr, nullptr};
    const int32_t dpitch[3] = {16000, 0, 0};
    for (uint32_t block : {256u, 1u}) {
        MPPHandle* h = Create(0x37001777u, 4000, 3000, 0x50000811u, 4000, 3000, 1, block);
        if (!h) return 1;
        for (int flags : {1, -1}) {
            char name[96];
            std::snprintf(name, sizeof name, "i420_to_rgba_12mp_block%u_vs_%s", block, flags == 1 ? "scalar" : "simd");
            Compare(name, runs, [&] { MPProcess(h, dp, nullptr, dpitch, sp, spitch); }, flags, [&] {
                // libyuv names formats by the little-endian word, so its ABGR is R, G, B, A in
                // memory, the same order as ours.
                libyuv::I420ToABGR(sp[0], spitch[0], sp[1], spitch[1], sp[2], spitch[2], rgba.data(), 16000, 4000, 3000);
            });
        }
        MPPDestroy(h);
    }

    // 4000 x 3000 to 816 x 612, filtered.
    I420 out(816, 612);
    uint8_t* op[3] = {out.plane(0), out.plane(1), out.plane(2)};
    const int32_t opitch[3] = {out.pitch(0), out.pitch(1), out.pitch(2)};
    // Width and height shrink by the same factor, 4000 / 816 = 3000 / 612, about 4.9, so the
    // filter works at a fractional step.
    MPPHandle* h = Create(0x50000811u, 816, 612, 0x50000811u, 4000, 3000, 2, 256);
    if (!h) return 1;
    for (int flags : {1, -1}) {
        Compare(flags == 1 ? "i420_downscale_4000x3000_to_816x612_vs_scalar" : "i420_downscale_4000x3000_to_816x612_vs_simd",
                runs, [&] { MPProcess(h, op, nullptr, opitch, sp, spitch); }, flags, [&] {
                    libyuv::I420Scale(sp[0], spitch[0], sp[1], spitch[1], sp[2], spitch[2], 4000, 3000, op[0], opitch[0],
                                      op[1], opitch[1], op[2], opitch[2], 816, 612, libyuv::kFilterBilinear);
                });
    }
    MPPDestroy(h);
    return 0;
}
