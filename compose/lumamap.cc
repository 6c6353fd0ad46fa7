// Luminance correction maps of a paste: the signed box filter, the delta-Y map and the
// edge-band and interior maps built from the paste mask.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <type_traits>

#include "compose/box_integral.h"
#include "compose/compose.h"
#include "engine/engine.h"
#include "platform/platform.h"

namespace {

// Box means of a signed map through an integral image of the map with its border
// repeated outward. Sum is the entry type: wrapping u32 is exact for every box sum below
// 2^31 in magnitude (windows up to 255 wide); wider windows need 64 bits.
template <class Sum>
int32_t BoxMeans16(MMemMgr mm, int16_t* map, int32_t width, int32_t height, int64_t r) {
    // n is the window side. The padded map is width + 2r wide and the integral needs one more
    // column, which makes width + n: 100 columns with r = 12 give 125. Rows follow the same rule.
    const uint64_t n = 2 * static_cast<uint64_t>(r) + 1;
    const uint64_t cols = static_cast<uint64_t>(width) + n;
    const uint64_t rows = static_cast<uint64_t>(height) + n;
    // cols and rows are bounded first, so their product cannot wrap in 64 bits; the last test
    // keeps the byte count within the 32-bit allocation size.
    if (cols > UINT32_MAX || rows > UINT32_MAX || cols * rows > UINT32_MAX / sizeof(Sum))
        return 4;
    Sum* integral = static_cast<Sum*>(
        MMemAlloc(mm, static_cast<uint32_t>(cols * rows * sizeof(Sum))));
    if (!integral) return 4;
    const size_t stride = static_cast<size_t>(cols);
    // The integral is finished before the first output is written, so map can serve as both input
    // and result.
    tz_compose::BuildPaddedIntegral(map, width, height, r, integral);

    const uint64_t area = n * n;
    // k is 65536 / area rounded to the nearest integer, which replaces a division per cell by a
    // multiply and shift. For r = 12 the area is 625 and k is 105; for r = 0 k is 65536 and the
    // map comes back unchanged.
    const int64_t k = static_cast<int64_t>((area + 131072) / (2 * area));
    const size_t span = static_cast<size_t>(n);
    for (int32_t y = 0; y < height; ++y) {
        const Sum* top = integral + static_cast<size_t>(y) * stride;
        const Sum* bottom = top + span * stride;
        int16_t* out = map + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            // Four corners give the window sum. Intermediate results may wrap, but unsigned
            // arithmetic brings back the right low bits, and the cast below restores the sign.
            const Sum wrapped = bottom[x + span] - top[x + span] - bottom[x] + top[x];
            int64_t s;
            if constexpr (std::is_same_v<Sum, uint32_t>)
                s = static_cast<int32_t>(wrapped);
            else
                s = static_cast<int64_t>(wrapped);
            // |k s| stays below 2^63: k <= 65536 and |s| <= 32768 n^2 with k = 0 once
            // n^2 > 131072.
            const int64_t mean = (k * s + 32768) >> 16;
            // A k that was rounded up can overshoot: a flat 32767 with r = 12 gives a mean near
            // 32811, which would turn negative in 16 bits without the clamp.
            out[x] = static_cast<int16_t>(std::clamp<int64_t>(mean, INT16_MIN, INT16_MAX));
        }
    }
    MMemFree(mm, integral);
    return 0;
}

// Larger images pass, and the callers then use their top left part. The pitch test also rules out
// negative pitches.
bool ValidPlane(const __tag_KETH_OFFSCREEN* image, int32_t width, int32_t height) {
    return image && image->plane[0] && image->width >= width && image->height >= height &&
           image->pitch[0] >= width;
}

// A rectangle cut to the map.
void ClipRect(int32_t w, int32_t h, int32_t* l, int32_t* t, int32_t* r, int32_t* b) {
    *l = std::clamp(*l, 0, w);
    *r = std::clamp(*r, 0, w);
    *t = std::clamp(*t, 0, h);
    *b = std::clamp(*b, 0, h);
}

}  // namespace

extern "C" {

int32_t QTZD_BoxBlur16(MMemMgr mm, int16_t* map, int32_t width, int32_t height,
                       int32_t radius) {
    if (!map || width < 1 || height < 1 || radius < 0) return 2;
    // At radius 126 the largest sum is 253 * 253 * 32768 = 2097446912, which still fits a signed
    // 32-bit value.
    if (radius < 127) return BoxMeans16<uint32_t>(mm, map, width, height, radius);
    return BoxMeans16<uint64_t>(mm, map, width, height, radius);
}

// Measures how far the result's luminance is from the frame's after the table, over the whole
// small picture; the four trailing integers are not read. out has to hold smallWidth * smallHeight
// entries.
int32_t QTZD_LumDelta(_tag_QTZD_ENGINE* engine, const void* /*reserved*/, int16_t* out,
                      const __tag_KETH_OFFSCREEN* smallResult,
                      const __tag_KETH_OFFSCREEN* smallFrame, int32_t /*reserved1*/,
                      int32_t /*reserved2*/, int32_t /*reserved3*/, int32_t /*reserved4*/,
                      const uint8_t* table) {
    if (!engine || !out || !table) return 2;
    const int32_t w = engine->smallWidth, h = engine->smallHeight;
    if (w < 1 || h < 1 || !ValidPlane(smallResult, w, h) || !ValidPlane(smallFrame, w, h))
        return 2;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* res = smallResult->plane[0] + static_cast<ptrdiff_t>(y) * smallResult->pitch[0];
        const uint8_t* frm = smallFrame->plane[0] + static_cast<ptrdiff_t>(y) * smallFrame->pitch[0];
        int16_t* o = out + static_cast<size_t>(y) * static_cast<size_t>(w);
        // Differences are limited to 16 either way before the blur, so one strong outlier cannot
        // dominate its neighbourhood: 120 against 90 counts as 16, not 30.
        for (int32_t x = 0; x < w; ++x)
            o[x] = static_cast<int16_t>(std::clamp(int{res[x]} - int{table[frm[x]]}, -16, 16));
    }
    return QTZD_BoxBlur16(engine->memMgr, out, w, h, 12);
}

// Turns the mask into a soft band along its edge and a separate interior map. Cells outside the
// rectangle keep blurred values in the band and 0 in the interior.
int32_t QTZD_LumTransformRegion(_tag_QTZD_ENGINE* engine, int32_t left, int32_t top,
                                int32_t right, int32_t bottom) {
    if (!engine || !engine->smallMask || !engine->bandMap || !engine->interiorMap) return 2;
    const int32_t w = engine->smallWidth, h = engine->smallHeight;
    if (w < 1 || h < 1) return 2;
    const size_t total = static_cast<size_t>(w) * static_cast<size_t>(h);
    const int32_t radius = engine->downscale <= 7 ? 12 : 6;
    uint8_t* band = engine->bandMap;
    uint8_t* interior = engine->interiorMap;
    const uint8_t* mask = engine->smallMask;

    // The band is worked on in a copy, because the later steps still compare with the untouched
    // mask.
    std::copy_n(mask, total, band);
    int32_t rc = QTZD_BoxBlur(engine->memMgr, nullptr, band, w, h, radius, 1);
    if (rc != 0) return rc;
    // Without rows there is no edge to select: the band ends as the mask blurred twice, and the
    // interior is cleared even if that blur fails.
    if (bottom <= top) {
        rc = QTZD_BoxBlur(engine->memMgr, nullptr, band, w, h, radius, 1);
        std::fill_n(interior, total, uint8_t{0});
        return rc;
    }
    // inside indexes the maps without checks, so the bounds have to be cut before its first use.
    ClipRect(w, h, &left, &top, &right, &bottom);
    auto inside = [&](auto&& visit) {
        for (int32_t y = top; y < bottom; ++y) {
            const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
            for (int32_t x = left; x < right; ++x) visit(row + static_cast<size_t>(x));
        }
    };
    // After the first blur, values strictly between 0 and 255 mark cells near an edge. They become
    // a hard band, which the next blur softens.
    inside([&](size_t i) { band[i] = (band[i] > 0 && band[i] < 255) ? 255 : 0; });
    rc = QTZD_BoxBlur(engine->memMgr, nullptr, band, w, h, radius, 1);
    if (rc != 0) return rc;
    // The band stays full on the outer side of the edge and fades only inwards.
    inside([&](size_t i) {
        // A blurred value of 40 becomes 255 where the mask is below 255, and stays 40 where the
        // mask is 255.
        if (band[i] > 0 && band[i] < 255 && mask[i] < 255) band[i] = 255;
    });
    std::fill_n(interior, total, uint8_t{0});
    inside([&](size_t i) {
        // Needs the final band: a full mask cell counts as interior once the band has faded to 0
        // there, so within the rectangle the two maps do not overlap.
        if (band[i] == 0 && mask[i] == 255) interior[i] = 255;
    });
    return 0;
}

int32_t QTZD_LumTransformForRegion(_tag_QTZD_ENGINE* engine, __tag_rect rect, int32_t frame) {
    if (!engine || frame < 0 || frame >= engine->frameCount || !engine->smallFrames ||
        !engine->lumTables || engine->downscale < 1)
        return 2;
    __tag_rect scaled;
    int32_t rc = QTZD_ScaleRect(engine, &rect, &scaled, engine->downscale);
    if (rc != 0) return rc;
    // The delta map is written before the band step checks its own buffers, so a failure there
    // leaves a new deltaY beside old band and interior maps.
    rc = QTZD_LumDelta(engine, engine->smallMask, engine->deltaY, engine->smallResult,
                       engine->smallFrames[frame], scaled.left, scaled.top, scaled.right,
                       scaled.bottom, engine->lumTables[frame]);
    if (rc != 0) return rc;
    return QTZD_LumTransformRegion(engine, scaled.left, scaled.top, scaled.right, scaled.bottom);
}

}  // extern "C"
