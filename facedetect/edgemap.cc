// The edge-sum map: a three-band line response read from an integral image, then the
// integral of that map.
#include "facedetect/engine.h"
#include "facedetect/integral.h"

namespace tzfd {

namespace {

bool Holds(const ImageHeader* img, uint32_t depth, int32_t bytesPerPixel, int64_t w, int64_t h) {
    return img && img->data && img->depth == depth && img->channels == 1 && img->width >= w &&
           img->height >= h && int64_t(img->step) >= int64_t(img->width) * bytesPerPixel;
}

}  // namespace

int32_t fpzq_GetHaarEdgeSumMap(zqEdgeContext* ctx, int32_t mode) {
    if (!ctx) return ZVK_ERR_INVALID;
    const bool across = mode == 0 || mode == 1;  // bands stacked downwards
    const int32_t sx = across ? 2 : 3, sy = across ? 3 : 2;
    const int32_t bandW = across ? 8 : 3, bandH = across ? 3 : 8;
    const int32_t boxW = across ? bandW : 3 * bandW, boxH = across ? 3 * bandH : bandH;
    const int32_t w = ctx->width, h = ctx->height;
    if (w < boxW || h < boxH || !Holds(ctx->sum, kDepth32S, 4, int64_t(w) + 1, int64_t(h) + 1))
        return ZVK_ERR_INVALID;
    const int32_t mw = (w - boxW) / sx + 1, mh = (h - boxH) / sy + 1;
    if (!Holds(ctx->map, kDepth8U, 1, mw, mh) ||
        !Holds(ctx->mapSum, kDepth32S, 4, int64_t(mw) + 1, int64_t(mh) + 1))
        return ZVK_ERR_INVALID;
    const uint8_t* S = ctx->sum->data;
    const size_t step = size_t(ctx->sum->step);
    auto at = [&](int32_t r, int32_t c) {
        return reinterpret_cast<const uint32_t*>(S + size_t(r) * step)[c];
    };
    // Box sums of the bands wrap in 32 bits like the integral; their differences do not.
    auto band = [&](int32_t x, int32_t y) {
        return int64_t(at(y, x) - at(y, x + bandW) - at(y + bandH, x) + at(y + bandH, x + bandW));
    };
    const int32_t dx = across ? 0 : bandW, dy = across ? bandH : 0;
    for (int32_t j = 0; j < mh; ++j) {
        uint8_t* out = ctx->map->data + size_t(j) * size_t(ctx->map->step);
        for (int32_t i = 0; i < mw; ++i) {
            const int32_t x = i * sx, y = j * sy;
            const int64_t r = 2 * band(x + dx, y + dy) - band(x, y) - band(x + 2 * dx, y + 2 * dy);
            const int64_t v = r <= 0 ? 0 : r >> 4;
            out[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
    }
    // The integral covers the map just written, whatever room the caller's images have.
    ImageHeader map = *ctx->map, mapSum = *ctx->mapSum;
    map.width = mw;
    map.height = mh;
    mapSum.width = mw + 1;
    mapSum.height = mh + 1;
    fpzq_zqIntegral_smallrect(&map, &mapSum, nullptr);
    ctx->mapWidth = mw;
    ctx->mapHeight = mh;
    return ZVK_OK;
}

}  // namespace tzfd
