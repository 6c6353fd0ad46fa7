// The two-thread paste of an 800 x 800 face region into a 4000 x 3000 frame (factor 8,
// soft elliptic mask, turned alignment grid) beside the same paste on one thread. Prints
// one line per case: "case ours_ms peer_ms ratio" (goal: ratio 0.6 or less).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "compose/compose.h"
#include "engine/engine.h"
#include "support/bench_util.h"
#include "paste_maps.h"
#include "warp_fixtures.h"

namespace {

// RunCase fills a frame, a result and a strip, ties the strip and the alignment grid into the
// engine, and times QTZV_blend against QTZV_blendRect on the same buffers. Each Picture owns its
// planes, and desc holds raw pointers into them, so a copy's desc would still point at the
// original. A failed case returns false without a table line, and main turns that into exit status
// 1.
struct Picture {
    std::vector<uint8_t> planes[3];
    __tag_KETH_OFFSCREEN desc{};
    Picture(int w, int h, uint32_t format, uint32_t seed) {
        uint32_t s = seed;
        // A xorshift generator, whose seed must not be 0, as it would then yield nothing but
        // zeros.
        auto next = [&] { return s ^= s << 13, s ^= s >> 17, s ^= s << 5, s; };
        const bool twoPlane = format == KETH_FORMAT_NV12 || format == KETH_FORMAT_NV21;
        desc.format = format;
        desc.width = w;
        desc.height = h;
        for (int k = 0; k < (twoPlane ? 2 : 3); ++k) {
            // Interleaved chroma holds w / 2 pairs of two bytes, hence the full w; separate planes
            // need half: 4000 against 2000 bytes here.
            const int pitch = k == 0 || twoPlane ? w : w / 2;
            const int rows = k == 0 || format == KETH_FORMAT_I422 ? h : h / 2;
            planes[k].resize(size_t(pitch) * rows);
            for (uint8_t& b : planes[k]) b = uint8_t(next() >> 24);
            desc.plane[k] = planes[k].data();
            desc.pitch[k] = pitch;
        }
    }
};

bool RunCase(const char* name, uint32_t format) {
    const int W = 4000, H = 3000, factor = 8;
    const __tag_rect face{1600, 1100, 2400, 1900};
    Picture frame(W, H, format, 1), result(W, H, format, 2), strip(W, 32, format, 3);
    tz_paste::Maps m;
    if (!m.Build(W, H, format, factor, face)) {
        std::fprintf(stderr, "%s: set-up failed\n", name);
        return false;
    }
    tz_warp::Record rec(W, H, tz_warp::TurnField(W, H, 1.5, 4, -3));
    // The first of the two frames has no offset record; the second gets the turned grid.
    _tag_QTZD_BLOCKOFFSET* records[2] = {nullptr, rec.get()};
    _tag_QTZD_ENGINE& e = m.e;
    e.frameCount = 2;
    e.blockOffsets = records;
    // QTZV_blend is not passed the strip, so it is set on the engine, while the one-thread call
    // takes it as an argument.
    e.stripImage = &strip.desc;
    // Both calls use this buffer, so they have to run one after the other.
    std::vector<uint16_t> lines(size_t(3) * W);
    auto two = [&] {
        // The call takes a pointer to a mutable rectangle, so a fresh copy makes every run start
        // from the same region.
        __tag_rect q = face;
        return QTZV_blend(&e, lines.data(), &frame.desc, &result.desc, m.delta.data(), m.mask.data(),
                          m.band.data(), m.mapW, m.mapH, &q, m.table, m.shift, 1);
    };
    auto one = [&] {
        __tag_rect q = face;
        return QTZV_blendRect(&e, lines.data(), &frame.desc, &result.desc, &strip.desc, m.delta.data(),
                              m.mask.data(), m.band.data(), m.mapW, m.mapH, &q, m.table, m.shift, 1);
    };
    // One untimed call of each stops a failing paste from being timed and touches the buffers
    // first.
    if (two() != 0 || one() != 0) {
        std::fprintf(stderr, "%s: blend failed\n", name);
        return false;
    }
    const double ours = tz_bench::MeanMs(1.0, two);
    const double peer = tz_bench::MeanMs(1.0, one);
    std::printf("%s %.3f %.3f %.3f\n", name, ours, peer, ours / peer);
    return true;
}

}  // namespace

int main() {
    std::printf("case ours_ms peer_ms ratio\n");
    bool ok = RunCase("blend_800x800_in_4000x3000_i420_f8", KETH_FORMAT_I420);
    // RunCase stands before "&& ok", so the second format runs even if the first failed.
    ok = RunCase("blend_800x800_in_4000x3000_nv21_f8", KETH_FORMAT_NV21) && ok;
    return ok ? 0 : 1;
}
