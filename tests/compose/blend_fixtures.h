// A paste set up as the result assembly leaves it before the blend: a frame and a result
// picture, the analysis maps of paste_maps.h, a turned alignment record for frame 1, and
// the engine context holding them (heap manager, the calling thread's strip).
#ifndef TAZENDO_TESTS_COMPOSE_BLEND_FIXTURES_H
#define TAZENDO_TESTS_COMPOSE_BLEND_FIXTURES_H

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "compose/compose.h"
#include "engine/engine.h"
#include "support/engine_context.h"
#include "support/scene.h"
#include "support/support.h"
#include "paste_maps.h"
#include "warp_fixtures.h"

namespace tz_blend {

inline tz_scene::Picture Random(int w, int h, uint64_t seed) {
    tz_scene::Picture p;
    p.width = w;
    p.height = h;
    tz_test::Rng rng(seed);
    for (auto* v : {&p.y, &p.u, &p.v}) {
        v->resize(size_t(w) * h);
        rng.Fill(v->data(), v->size());
    }
    return p;
}

// Maps and engine of tz_paste::Maps, with the pictures, the record of frame 1 and the
// calling thread's strip and lines.
struct Paste : tz_paste::Maps {
    Paste(int W, int H, uint32_t format, int factor, __tag_rect face, int mapWidth = 0, bool warp = true)
        : record(W, H, tz_warp::TurnField(W, H, 2.0, 3, -2)) {
        frame = tz_scene::ToFormat(Random(W, H, 1), format);
        result = tz_scene::ToFormat(Random(W, H, 2), format);
        built = Build(W, H, format, factor, face, mapWidth);
        e.frameCount = 2;
        records[0] = nullptr;
        records[1] = warp ? record.get() : nullptr;
        e.blockOffsets = records;
        strip = tz_engine::MakeRecord(W, 32, format);
        e.stripImage = strip;
        lines.assign(size_t(3) * W, 0);
    }
    ~Paste() { tz_engine::FreeRecord(strip); }
    Paste(const Paste&) = delete;
    Paste& operator=(const Paste&) = delete;

    int32_t BlendRect(__tag_rect r, __tag_KETH_OFFSCREEN* into = nullptr) {
        return QTZV_blendRect(&e, lines.data(), &frame.desc, into ? into : &result.desc, strip, delta.data(),
                              mask.data(), band.data(), mapW, mapH, &r, table, shift, 1);
    }
    int32_t Blend(__tag_rect* r, __tag_KETH_OFFSCREEN* into = nullptr) {
        return QTZV_blend(&e, lines.data(), &frame.desc, into ? into : &result.desc, delta.data(), mask.data(),
                          band.data(), mapW, mapH, r, table, shift, 1);
    }

    tz_warp::Record record;
    tz_scene::Image frame, result;
    bool built = false;
    _tag_QTZD_BLOCKOFFSET* records[2];
    __tag_KETH_OFFSCREEN* strip = nullptr;
    std::vector<uint16_t> lines;
};

// The plane bytes of two pictures of one layout are equal.
inline bool SamePixels(const tz_scene::Image& a, const tz_scene::Image& b) {
    for (int k = 0; k < 3; ++k)
        if (a.planes[k] != b.planes[k]) return false;
    return true;
}

}  // namespace tz_blend

#endif
