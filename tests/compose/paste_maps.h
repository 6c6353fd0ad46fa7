// The analysis maps of one paste as the result assembly leaves them before the blend (a
// soft elliptic mask over the face region, its band and interior, a smooth delta-Y map, a
// brightening table) and the engine fields a blend reads over them. Header-only, so that
// the blend benchmark shares it with the tests.
#ifndef TAZENDO_TESTS_COMPOSE_PASTE_MAPS_H
#define TAZENDO_TESTS_COMPOSE_PASTE_MAPS_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "compose/compose.h"
#include "engine/engine.h"

namespace tz_paste {

struct Maps {
    // W x H frames in format, maps at factor (mapWidth 0: the engine's analysis width),
    // the face region full size, right and bottom exclusive. False when a filter fails.
    bool Build(int W, int H, uint32_t format, int factor, __tag_rect face, int mapWidth = 0) {
        shift = 0;
        while ((1 << shift) < factor) ++shift;
        mapW = mapWidth > 0 ? mapWidth : (2 * factor * (W / (2 * factor))) / factor;
        mapH = (2 * factor * (H / (2 * factor))) / factor;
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
                const size_t i = size_t(y) * mapW + x;
                mask[i] = u * u + v * v <= 1 ? 255 : 0;
                delta[i] = int16_t((7 * x + 13 * y) % 33 - 16);
            }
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
        return QTZD_BoxBlur(nullptr, nullptr, mask.data(), mapW, mapH, 1, 1) == 0 &&
               QTZD_BoxBlur16(nullptr, delta.data(), mapW, mapH, 2) == 0 &&
               QTZD_LumTransformRegion(&e, face.left / factor, face.top / factor, face.right / factor,
                                       face.bottom / factor) == 0;
    }

    int shift = 0, mapW = 0, mapH = 0;
    std::vector<uint8_t> mask, band, interior;
    std::vector<int16_t> delta;
    uint8_t table[256];
    _tag_QTZD_ENGINE e{};
};

}  // namespace tz_paste

#endif
