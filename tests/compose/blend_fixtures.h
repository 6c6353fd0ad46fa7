// A paste set up as the result assembly leaves it before the blend: a frame and a result
// picture, a soft elliptic paste mask with its band, interior and delta-Y maps at analysis
// scale, a luminance table, a turned alignment record for frame 1, and an engine context
// holding them (heap manager, the calling thread's strip).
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

struct Paste {
    // W x H pictures in format, analysis maps at factor (mapW defaults to the engine's
    // analysis width), the face region (full size, exclusive) the mask covers.
    Paste(int W, int H, uint32_t format, int factor, __tag_rect face, int mapWidth = 0, bool warp = true)
        : record(W, H, tz_warp::TurnField(W, H, 2.0, 3, -2)) {
        shift = 0;
        while ((1 << shift) < factor) ++shift;
        mapW = mapWidth > 0 ? mapWidth : (2 * factor * (W / (2 * factor))) / factor;
        mapH = (2 * factor * (H / (2 * factor))) / factor;
        frame = tz_scene::ToFormat(Random(W, H, 1), format);
        result = tz_scene::ToFormat(Random(W, H, 2), format);
        const size_t n = size_t(mapW) * mapH;
        mask.assign(n, 0);
        band.assign(n, 0);
        interior.assign(n, 0);
        delta.assign(n, 0);
        const double cx = (face.left + face.right) / 2.0 / factor, cy = (face.top + face.bottom) / 2.0 / factor;
        const double rx = (face.right - face.left) / 2.0 / factor, ry = (face.bottom - face.top) / 2.0 / factor;
        for (int y = 0; y < mapH; ++y)
            for (int x = 0; x < mapW; ++x) {
                const double u = (x - cx) / rx, v = (y - cy) / ry;
                if (u * u + v * v <= 1) mask[size_t(y) * mapW + x] = 255;
            }
        QTZD_BoxBlur(nullptr, nullptr, mask.data(), mapW, mapH, 1, 1);
        tz_test::Rng rng(3);
        for (auto& d : delta) d = int16_t(rng.Range(-16, 16));
        QTZD_BoxBlur16(nullptr, delta.data(), mapW, mapH, 2);
        for (int i = 0; i < 256; ++i) table[i] = uint8_t(std::min(255, i + 10));

        e.memMgr = nullptr;
        e.width = W;
        e.height = H;
        e.frameFormat = format;
        e.downscale = factor;
        e.shift = shift;
        e.smallWidth = mapW;
        e.smallHeight = mapH;
        e.smallMask = mask.data();
        e.bandMap = band.data();
        e.interiorMap = interior.data();
        e.deltaY = delta.data();
        __tag_rect small{face.left / factor, face.top / factor, face.right / factor, face.bottom / factor};
        QTZD_LumTransformRegion(&e, small.left, small.top, small.right, small.bottom);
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
    int shift, mapW, mapH;
    tz_scene::Image frame, result;
    std::vector<uint8_t> mask, band, interior;
    std::vector<int16_t> delta;
    uint8_t table[256];
    _tag_QTZD_BLOCKOFFSET* records[2];
    _tag_QTZD_ENGINE e{};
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
