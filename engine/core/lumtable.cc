// Luminance match tables: histogram matching of a frame's luma onto the reference by
// deciles, and two plane helpers kept beside them.
#include <cstdint>
#include <cstring>

#include "engine/engine.h"

namespace {

// Counts luma levels into 256-bin histograms, has QTZD_GetMatchTableY turn a frame's and a
// reference's histogram into a 256-entry table, and replaces plane bytes through such a table in
// place. The frame is the source side and the reference the target side, so a table belongs on the
// frame it was built from. The crop helper stands apart and blacks out luma outside the engine's
// crop rectangle.
bool PlaneOk(const __tag_KETH_OFFSCREEN* im) {
    return im && im->plane[0] && im->width > 0 && im->height > 0 && im->pitch[0] >= im->width;
}

}  // namespace

extern "C" {

int32_t QTZD_GetHist(int32_t* hist, const uint8_t* plane, int32_t width, int32_t height, int32_t pitch) {
    if (!hist) return 2;
    std::memset(hist, 0, 256 * sizeof(int32_t));
    // The bins are already cleared here, so a refused plane still leaves an empty histogram.
    if (!plane || width < 1 || height < 1 || pitch < width) return 2;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = plane + size_t(y) * size_t(pitch);
        for (int32_t x = 0; x < width; ++x) ++hist[row[x]];
    }
    return 0;
}

int32_t QTZD_GetMatchTable(MMemMgr mgr, const __tag_KETH_OFFSCREEN* refImage, const __tag_KETH_OFFSCREEN* frameImage,
                           uint8_t* table) {
    if (!table || !PlaneOk(refImage) || !PlaneOk(frameImage)) return 2;
    // Two histograms of 256 four-byte counts make the 2048 bytes; QTZD_GetHist clears each half.
    auto* hists = static_cast<int32_t*>(MMemAlloc(mgr, 2048));
    if (!hists) return 4;
    int32_t* hs = hists;
    int32_t* ht = hists + 256;
    QTZD_GetHist(hs, frameImage->plane[0], frameImage->width, frameImage->height, frameImage->pitch[0]);
    QTZD_GetHist(ht, refImage->plane[0], refImage->width, refImage->height, refImage->pitch[0]);
    // The product is taken in 64 bits, then capped to the 32-bit parameter.
    const int64_t total = int64_t(frameImage->width) * frameImage->height;
    QTZD_GetMatchTableY(table, hs, ht, total > INT32_MAX ? INT32_MAX : int32_t(total), 0);
    MMemFree(mgr, hists);
    return 0;
}

int32_t QTZD_LumImageByTable(__tag_KETH_OFFSCREEN* image, const uint8_t* table) {
    if (!table || !PlaneOk(image)) return 2;
    for (int32_t y = 0; y < image->height; ++y) {
        uint8_t* row = image->plane[0] + size_t(y) * size_t(image->pitch[0]);
        for (int32_t x = 0; x < image->width; ++x) row[x] = table[row[x]];
    }
    return 0;
}

int32_t QTZD_SetZeroByCrop(const _tag_QTZD_ENGINE* engine, __tag_KETH_OFFSCREEN* image) {
    if (!engine || !PlaneOk(image)) return 2;
    const uint32_t f = image->format;
    if (f != KETH_FORMAT_I420 && f != KETH_FORMAT_I422 && f != KETH_FORMAT_NV12 && f != KETH_FORMAT_NV21) return 0;
    auto clip = [](int32_t v, int32_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    const int32_t w = image->width, h = image->height, p = image->pitch[0];
    const int32_t top = clip(engine->cropRect.top, h), bottom = clip(engine->cropRect.bottom, h);
    const int32_t left = clip(engine->cropRect.left, w), right = clip(engine->cropRect.right, w);
    uint8_t* y0 = image->plane[0];
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = y0 + size_t(y) * size_t(p);
        if (y < top || y >= bottom) {
            std::memset(row, 0, size_t(p));
            continue;
        }
        if (left > 0) std::memset(row, 0, size_t(left));
        // With w = 100, left 10 and right 90 clear 0..9 and 90..99. Crossed edges, left 60 and
        // right 40, clear 0..59 and then 60..99, so the whole row goes black.
        if (right < w && right >= left) std::memset(row + right, 0, size_t(w - right));
        else if (right < left)
            std::memset(row + left, 0, size_t(w - left));
    }
    return 0;
}

}  // extern "C"
