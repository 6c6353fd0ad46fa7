// Rectangle copy for rectangles with odd edges: subsampled chroma is copied only for the
// pixel groups that lie wholly inside the destination rectangle, each group taking the
// chroma of the source pixel that lands on its first pixel, so that pixels keep their
// colour even when the two left edges differ in parity.

#include <cstdint>

#include "compose/compose.h"
#include "compose/image_layout.h"
#include "platform/platform.h"

namespace tazendo::compose {
namespace {

uint8_t* px(uint8_t* plane, int32_t pitch, int64_t x, int64_t y) {
    return plane + static_cast<intptr_t>(y) * pitch + static_cast<intptr_t>(x);
}

// First index k >= 0 with step * k >= from (from may be odd).
int64_t firstGroup(int64_t from, int step) { return (from + step - 1) / step; }

// Chroma groups of hs x vs pixels wholly inside [l, r) x [t, b) of the destination.
template <typename CopyGroup>
void forEachGroup(const __tag_rect& d, const __tag_rect& s, int hs, int vs, CopyGroup copy) {
    const int64_t c0 = firstGroup(d.left, hs), r0 = firstGroup(d.top, vs);
    for (int64_t gr = r0; vs * gr + vs - 1 < d.bottom; ++gr) {
        const int64_t sy = s.top + (vs * gr - d.top);
        for (int64_t gc = c0; hs * gc + hs - 1 < d.right; ++gc) {
            const int64_t sx = s.left + (hs * gc - d.left);
            copy(gc, gr, sx / hs, sy / vs);
        }
    }
}

void copyLuma(__tag_KETH_OFFSCREEN* dst, const __tag_rect& d, const __tag_KETH_OFFSCREEN* src,
              const __tag_rect& s) {
    const int64_t w = int64_t{d.right} - d.left;
    for (int64_t y = 0; y < int64_t{d.bottom} - d.top; ++y)
        MMemCpy(px(dst->plane[0], dst->pitch[0], d.left, d.top + y),
                px(src->plane[0], src->pitch[0], s.left, s.top + y), static_cast<uint32_t>(w));
}

}  // namespace
}  // namespace tazendo::compose

using namespace tazendo::compose;

extern "C" int32_t QTZDCopyImageROIOddRect_YIG(__tag_KETH_OFFSCREEN* dst,
                                               const __tag_rect* dstRect,
                                               const __tag_KETH_OFFSCREEN* src,
                                               const __tag_rect* srcRect) {
    __tag_rect d, s;
    const int32_t rc = checkCopyArgs(dst, dstRect, src, srcRect, &d, &s);
    if (rc) return rc;
    if (d.right == d.left || d.bottom == d.top) return 0;
    const uint32_t f = src->format;
    if (f >= 0x601 && f <= 0x608) {
        const int kind = static_cast<int>((f - 0x601) & 3);
        const int hs = (kind == 0 || kind == 2) ? 2 : 1, vs = kind <= 1 ? 2 : 1;
        copyLuma(dst, d, src, s);
        for (int k = 1; k <= 2; ++k) {
            forEachGroup(d, s, hs, vs, [&](int64_t dc, int64_t dr, int64_t sc, int64_t sr) {
                *px(dst->plane[k], dst->pitch[k], dc, dr) =
                    *px(src->plane[k], src->pitch[k], sc, sr);
            });
        }
        return 0;
    }
    if (f >= 0x801 && f <= 0x803) {
        copyLuma(dst, d, src, s);
        forEachGroup(d, s, 2, f == 0x803 ? 1 : 2,
                     [&](int64_t dc, int64_t dr, int64_t sc, int64_t sr) {
                         uint8_t* o = px(dst->plane[1], dst->pitch[1], 2 * dc, dr);
                         const uint8_t* i = px(src->plane[1], src->pitch[1], 2 * sc, sr);
                         o[0] = i[0];
                         o[1] = i[1];
                     });
        return 0;
    }
    if (f >= 0x501 && f <= 0x508) {
        // Luma on the even bytes for the first two orders of each four, the odd bytes for
        // the others; the two remaining bytes of a four-byte group are the pair's chroma.
        const int lumaByte = ((f - 0x501) & 2) ? 1 : 0, chromaByte = 1 - lumaByte;
        const int64_t w = int64_t{d.right} - d.left;
        for (int64_t y = 0; y < int64_t{d.bottom} - d.top; ++y) {
            uint8_t* o = px(dst->plane[0], dst->pitch[0], 0, d.top + y);
            const uint8_t* i = px(src->plane[0], src->pitch[0], 0, s.top + y);
            for (int64_t x = 0; x < w; ++x) o[2 * (d.left + x) + lumaByte] = i[2 * (s.left + x) + lumaByte];
        }
        forEachGroup(d, s, 2, 1, [&](int64_t dc, int64_t dr, int64_t sc, int64_t sr) {
            uint8_t* o = px(dst->plane[0], dst->pitch[0], 4 * dc, dr);
            const uint8_t* i = px(src->plane[0], src->pitch[0], 4 * sc, sr);
            o[chromaByte] = i[chromaByte];
            o[chromaByte + 2] = i[chromaByte + 2];
        });
        return 0;
    }
    return copyRect(dst, d, src, s);
}
