// Pixel access shared by the difference maps: checked views of an image's luma and chroma.
#ifndef TAZENDO_COMPOSE_DIFFMAP_INTERNAL_H
#define TAZENDO_COMPOSE_DIFFMAP_INTERNAL_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/types.h"

namespace tz_compose {

// Two-plane 4:2:0 (0x801, 0x802) or three-plane 4:4:4 (0x604, 0x608) picture.
struct ColourView {
    const uint8_t* luma = nullptr;
    const uint8_t* chroma1 = nullptr;  // first chroma sample (or the pair plane)
    const uint8_t* chroma2 = nullptr;
    int32_t lumaPitch = 0, chroma1Pitch = 0, chroma2Pitch = 0;
    bool pairs = false;  // chroma as interleaved pairs per 2 x 2 block
    bool hasChroma = false;
    int32_t lastPairRow = 0, lastPairColumn = 0;

    uint8_t Y(int32_t x, int32_t y) const { return luma[int64_t(y) * lumaPitch + x]; }
    // The chroma pair covering a pixel; an odd last row or column reuses the last pair.
    void C(int32_t x, int32_t y, uint8_t* c1, uint8_t* c2) const {
        if (!hasChroma) {
            *c1 = *c2 = 0;
        } else if (pairs) {
            const uint8_t* p = chroma1 + int64_t(std::min(y >> 1, lastPairRow)) * chroma1Pitch +
                               2 * std::min(x >> 1, lastPairColumn);
            *c1 = p[0];
            *c2 = p[1];
        } else {
            *c1 = chroma1[int64_t(y) * chroma1Pitch + x];
            *c2 = chroma2[int64_t(y) * chroma2Pitch + x];
        }
    }
};

inline bool IsColourFormat(uint32_t f) {
    return f == KETH_FORMAT_NV12 || f == KETH_FORMAT_NV21 || f == KETH_FORMAT_I444 ||
           f == KETH_FORMAT_I444_ALT;
}

// False for other formats or planes and pitches that cannot hold the picture.
inline bool MakeColourView(const __tag_KETH_OFFSCREEN* img, ColourView* v) {
    if (!img || !IsColourFormat(img->format) || img->width < 1 || img->height < 1 ||
        !img->plane[0] || img->pitch[0] < img->width)
        return false;
    *v = ColourView();
    v->luma = img->plane[0];
    v->lumaPitch = img->pitch[0];
    if (img->format == KETH_FORMAT_NV12 || img->format == KETH_FORMAT_NV21) {
        v->pairs = true;
        // The pair plane has height / 2 rows; a one-row picture has none.
        if (img->height >= 2 && img->plane[1] && img->pitch[1] >= 2) {
            v->hasChroma = true;
            v->chroma1 = img->plane[1];
            v->chroma1Pitch = img->pitch[1];
            v->lastPairRow = img->height / 2 - 1;
            v->lastPairColumn = std::min((img->width - 1) >> 1, img->pitch[1] / 2 - 1);
        }
        return true;
    }
    if (!img->plane[1] || !img->plane[2] || img->pitch[1] < img->width ||
        img->pitch[2] < img->width)
        return false;
    v->hasChroma = true;
    v->chroma1 = img->plane[1];
    v->chroma2 = img->plane[2];
    v->chroma1Pitch = img->pitch[1];
    v->chroma2Pitch = img->pitch[2];
    return true;
}

// A rectangle (right and bottom exclusive) inside a width x height picture.
inline bool RectInside(const __tag_rect* r, int32_t width, int32_t height) {
    return r && r->left >= 0 && r->top >= 0 && r->left <= r->right && r->top <= r->bottom &&
           r->right <= width && r->bottom <= height;
}

inline bool SameSize(const __tag_rect* a, const __tag_rect* b) {
    return int64_t(a->right) - a->left == int64_t(b->right) - b->left &&
           int64_t(a->bottom) - a->top == int64_t(b->bottom) - b->top;
}

// Overlap of two pictures of B's size under an offset: origins in A and B and the size;
// false when empty.
inline bool OffsetOverlap(int32_t width, int32_t height, int32_t dx, int32_t dy, __tag_rect* ra,
                          __tag_rect* rb) {
    const int64_t ow = int64_t(width) - std::abs(int64_t(dx));
    const int64_t oh = int64_t(height) - std::abs(int64_t(dy));
    if (ow <= 0 || oh <= 0) return false;
    const int32_t ax = std::max(dx, 0), ay = std::max(dy, 0);
    const int32_t bx = int32_t(std::max<int64_t>(-int64_t(dx), 0));
    const int32_t by = int32_t(std::max<int64_t>(-int64_t(dy), 0));
    *ra = __tag_rect{ax, ay, int32_t(ax + ow), int32_t(ay + oh)};
    *rb = __tag_rect{bx, by, int32_t(bx + ow), int32_t(by + oh)};
    return true;
}

}  // namespace tz_compose

#endif
