/*
 * Works out how many bytes and rows each plane of a format really holds, and copies just those
 * between two bitmaps. The copy takes its spans first, then finds each plane's start, then checks
 * the pitches before it moves that plane. A mismatch in a later plane is therefore found after
 * earlier planes have been written.
 */
#include "codec/utils/pixel_copy.h"

#include <algorithm>
#include <cstring>

#include "codec/utils/bitmap_layout.h"

namespace tz_codec {

MdResult SpansOf(uint32_t format, int64_t width, int64_t height, PixelSpans* out) {
    uint32_t h = 1, v = 1, bits = 0, planes = 1, step = 1;
    const MdResult r = MdUtilsFormatColorIDEx(format, &h, &v, &bits, &planes, &step);
    if (r != MD_OK) return r;
    if (bits == 0 || width < 1 || height < 1 || h == 0 || v == 0) return MD_ERR_UNSUPPORTED;
    PixelSpans s{};
    s.hSub = h, s.vSub = v, s.chromaStep = step;
    if (planes == 1) {
        s.planes = 1;
        // Rounds up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2.
        s.plane[0] = PlaneSpan{(static_cast<uint64_t>(width) * bits + 7) / 8, height};
    } else {
        // Chroma sizes round up so that an odd last column keeps its sample: width 5 halved gives
        // 3, or 6 bytes when the two chroma samples are interleaved.
        const uint64_t cw = static_cast<uint64_t>((width + h - 1) / h);
        const int64_t ch = (height + v - 1) / v;
        s.plane[0] = PlaneSpan{static_cast<uint64_t>(width), height};
        if (step == 2) {
            s.planes = 2;
            s.plane[1] = PlaneSpan{cw * 2, ch};
        } else {
            s.planes = 3;
            s.plane[1] = s.plane[2] = PlaneSpan{cw, ch};
        }
    }
    *out = s;
    return MD_OK;
}

uint8_t* PlaneStart(const __tag_MBITMAP& b, const PixelSpans& s, int p) {
    if (p == 1 && s.planes == 2) {
        if (!b.plane[1] || !b.plane[2]) return nullptr;
        // Either chroma sample may come first in the pair, so the lower address is where the row
        // begins.
        return std::min(b.plane[1], b.plane[2]);
    }
    return b.plane[p];
}

MdResult CheckWritable(const __tag_MBITMAP& b) {
    if (b.width < 1 || b.height < 1 || !b.plane[0]) return MD_ERR_INVALID;
    BitmapLayout l;
    const MdResult r = ComputeBitmapLayout(b, &l);
    if (r != MD_OK) return r == MD_ERR_NOMEM ? MD_ERR_UNSUPPORTED : r;
    if (l.planes == 3 && (!b.plane[1] || !b.plane[2])) return MD_ERR_INVALID;
    for (uint32_t p = 0; p < l.planes; ++p) {
        if (b.pitch[p] <= 0) return MD_ERR_INVALID;
    }
    return MD_OK;
}

MdResult CopyPixels(const __tag_MBITMAP& src, __tag_MBITMAP* dst) {
    if (!dst || src.format != dst->format || src.width != dst->width || src.height != dst->height)
        return MD_ERR_INVALID;
    PixelSpans s;
    const MdResult r = SpansOf(src.format, src.width, src.height, &s);
    if (r != MD_OK) return r;
    for (uint32_t p = 0; p < s.planes; ++p) {
        const uint8_t* from = PlaneStart(src, s, static_cast<int>(p));
        uint8_t* to = PlaneStart(*dst, s, static_cast<int>(p));
        if (!from || !to) return MD_ERR_INVALID;
        // Both pitches of a two-plane chroma plane live in pitch[1].
        const int64_t fp = src.pitch[p], tp = dst->pitch[p];
        // A negative pitch (rows stored bottom up) is accepted here. Its magnitude must cover a
        // row, or neighbouring rows would overlap.
        if (static_cast<uint64_t>(fp < 0 ? -fp : fp) < s.plane[p].rowBytes ||
            static_cast<uint64_t>(tp < 0 ? -tp : tp) < s.plane[p].rowBytes)
            return MD_ERR_INVALID;
        for (int64_t y = 0; y < s.plane[p].rows; ++y)
            std::memcpy(to + y * tp, from + y * fp, static_cast<size_t>(s.plane[p].rowBytes));
    }
    return MD_OK;
}

}  // namespace tz_codec
