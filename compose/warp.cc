// Warps of a frame through its alignment record: the row kernels (bilinear luminance at
// 1/16 pixel, nearest chroma), the strip warp of the blend, the unwarped strip copy, and
// the two whole-image warps.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cstring>

#include "compose/compose.h"
#include "compose/warp_field.h"
#include "engine/engine.h"

using tz_compose::Displacement;
using tz_compose::FieldGeometry;
using tz_compose::WAdd;
using tz_compose::WMul;
using tz_compose::WShl;
using tz_compose::WSub;

namespace {

inline const uint8_t* Row(const uint8_t* plane, int32_t pitch, int32_t y) {
    return plane + static_cast<ptrdiff_t>(y) * pitch;
}
inline uint8_t* Row(uint8_t* plane, int32_t pitch, int32_t y) {
    return plane + static_cast<ptrdiff_t>(y) * pitch;
}

inline uint8_t Bilinear(const uint8_t* r0, const uint8_t* r1, int32_t c0, int32_t c1,
                        int32_t fx, int32_t fy) {
    const int32_t top = r0[c0] * 16 + fx * (r0[c1] - r0[c0]);
    const int32_t bottom = r1[c0] * 16 + fx * (r1[c1] - r1[c0]);
    return static_cast<uint8_t>((top * 16 + fy * (bottom - top)) >> 8);
}

// The position of column x in 1/16 pixel.
struct Position {
    int32_t ix, iy, fx, fy;
};
inline Position Locate(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t shift) {
    const int32_t X = WSub(WShl(x, 4), dx >> shift);
    const int32_t Y = WSub(WShl(y, 4), dy >> shift);
    return {X >> 4, Y >> 4, X & 15, Y & 15};
}

bool Supported(uint32_t f) {
    return f == KETH_FORMAT_NV12 || f == KETH_FORMAT_NV21 || f == KETH_FORMAT_I420 ||
           f == KETH_FORMAT_I422;
}
bool Interleaved(uint32_t f) { return f == KETH_FORMAT_NV12 || f == KETH_FORMAT_NV21; }
bool SameLayout(uint32_t a, uint32_t b) { return a == b || (Interleaved(a) && Interleaved(b)); }

bool HasPlanes(const __tag_KETH_OFFSCREEN* im, int n) {
    for (int k = 0; k < n; ++k)
        if (!im->plane[k] || im->pitch[k] < 1) return false;
    return true;
}
int PlaneCount(uint32_t f) { return Interleaved(f) ? 2 : 3; }

// Rows [y0, y1) and columns [x0, x1) of the frame warped into dst, frame row y landing on
// dst row y - rowBase; the 4:2:0 chroma of even rows lands on dst chroma row
// (y - rowBase) >> 1. Bounds are already inside both pictures.
void WarpRows(const FieldGeometry& g, const __tag_KETH_OFFSCREEN* frame,
              __tag_KETH_OFFSCREEN* dst, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
              int32_t rowBase) {
    const uint32_t fmt = frame->format;
    const int32_t W = frame->width, H = frame->height;
    const int32_t f = g.record->fracBits;
    const __tag_rect* valid = &g.record->validRect;
    const int32_t dstChromaRows = fmt == KETH_FORMAT_I422 ? dst->height : dst->height / 2;
    for (int32_t y = y0; y < y1; ++y) {
        const int32_t dy = y - rowBase;
        uint8_t* luma = Row(dst->plane[0], dst->pitch[0], dy);
        const int32_t cy = fmt == KETH_FORMAT_I422 ? dy : dy >> 1;
        // An odd-height 4:2:0 picture has no chroma row for its last row.
        const bool chromaRow = (fmt == KETH_FORMAT_I422 || (y & 1) == 0) && cy < dstChromaRows;
        for (int32_t x = x0; x < x1;) {
            const int32_t e = g.SpanEnd(x, x1);
            const Displacement d = g.At(x, y);
            QTZD_BlendingImageGray_Line_256_x(W, H, d.dx, d.dy, d.sx, d.sy, x, e, y,
                                              frame->pitch[0], frame->plane[0], luma + x, f,
                                              valid);
            if (chromaRow) {
                if (Interleaved(fmt)) {
                    QTZD_BlendingImageNV12UV_Line_256_x(
                        W, H, d.dx, d.dy, d.sx, d.sy, x, e, y, frame->pitch[1], frame->plane[1],
                        Row(dst->plane[1], dst->pitch[1], cy) + x, f, valid);
                } else {
                    for (int k = 1; k <= 2; ++k) {
                        uint8_t* out = Row(dst->plane[k], dst->pitch[k], cy) + x / 2;
                        if (fmt == KETH_FORMAT_I420)
                            QTZD_BlendingImageI420UV_Line_256_x(W, H, d.dx, d.dy, d.sx, d.sy, x,
                                                                e, y, frame->pitch[k],
                                                                frame->plane[k], out, f, valid);
                        else
                            QTZD_BlendingImageI422HUV_Line_256_x(W, H, d.dx, d.dy, d.sx, d.sy,
                                                                 x, e, y, frame->pitch[k],
                                                                 frame->plane[k], out, f, valid);
                    }
                }
            }
            x = e;
        }
    }
}

// Checks of a full-size warp between a frame and a picture of its layout: false when the
// two cannot be used; otherwise the rectangle is cut to both, frame row y landing on
// destination row y - rowBase.
bool CutToPictures(const __tag_KETH_OFFSCREEN* frame, const __tag_KETH_OFFSCREEN* dst,
                   int32_t rowBase, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
    if (!frame || !dst || !Supported(frame->format) || !SameLayout(frame->format, dst->format))
        return false;
    if (frame->width < 2 || frame->height < 2 || dst->width < 1 || dst->height < 1) return false;
    if (!HasPlanes(frame, PlaneCount(frame->format)) || !HasPlanes(dst, PlaneCount(dst->format)))
        return false;
    *x0 = std::max(*x0, 0);
    *y0 = std::max(*y0, 0);
    *x1 = std::min({*x1, frame->width, dst->width});
    const int64_t lastRow = static_cast<int64_t>(rowBase) + dst->height;
    *y1 = static_cast<int32_t>(std::min<int64_t>({*y1, frame->height, lastRow}));
    // Rows that would land above the destination's first row are left out.
    *y0 = std::max(*y0, rowBase);
    return true;
}

}  // namespace

extern "C" {

void QTZD_BlendingImageGray_Line_256_x(int32_t width, int32_t height, int32_t dx, int32_t dy,
                                       int32_t sx, int32_t sy, int32_t x0, int32_t x1,
                                       int32_t y, int32_t pitch, const uint8_t* src,
                                       uint8_t* dst, int32_t fracBits,
                                       const __tag_rect* /*validRect*/) {
    // Positions in 1/16 pixel must fit 32 bits.
    if (!src || !dst || x1 <= x0 || width < 1 || height < 1 || width > (1 << 26) ||
        height > (1 << 26) || fracBits < 0 || fracBits > 31)
        return;
    const int32_t lastX = width - 1, lastY = height - 1;
    // Positions outside the frame take its border pixels: the position is clamped to the
    // frame, and a neighbour past the last column or row (weight 0 there) is read from it.
    // Inside the valid rectangle the clamps cannot act on a record that describes the
    // frame; they stay so that no record can make the kernel read outside the plane.
    auto locate = [&](int32_t x, int32_t ddx, int32_t ddy, int32_t* ix, int32_t* fx,
                      const uint8_t** row0, const uint8_t** row1) {
        const int32_t X = std::clamp(WSub(WShl(x, 4), ddx >> fracBits), 0, lastX * 16);
        const int32_t Y = std::clamp(WSub(WShl(y, 4), ddy >> fracBits), 0, lastY * 16);
        *ix = X >> 4;
        *fx = X & 15;
        const int32_t iy = Y >> 4;
        *row0 = Row(src, pitch, iy);
        *row1 = Row(src, pitch, std::min(iy + 1, lastY));
        return Y & 15;
    };
    auto single = [&](int32_t x, int32_t ddx, int32_t ddy) {
        int32_t ix, fx;
        const uint8_t *row0, *row1;
        const int32_t fy = locate(x, ddx, ddy, &ix, &fx, &row0, &row1);
        dst[x - x0] = Bilinear(row0, row1, ix, std::min(ix + 1, lastX), fx, fy);
    };
    // A group of four shares its first column's displacement.
    auto group = [&](int32_t x, int32_t ddx, int32_t ddy) {
        int32_t ix, fx;
        const uint8_t *row0, *row1;
        const int32_t fy = locate(x, ddx, ddy, &ix, &fx, &row0, &row1);
        int32_t c[5];
        for (int k = 0; k < 5; ++k) c[k] = std::min(ix + k, lastX);
        for (int k = 0; k < 4; ++k) dst[x + k - x0] = Bilinear(row0, row1, c[k], c[k + 1], fx, fy);
    };
    const int32_t groupStart = std::min(static_cast<int32_t>((static_cast<int64_t>(x0) + 3) & ~int64_t{3}), x1);
    const int32_t groupEnd = std::max(x1 & ~3, groupStart);
    int32_t x = x0;
    for (; x < groupStart; ++x, dx = WAdd(dx, sx), dy = WAdd(dy, sy)) single(x, dx, dy);
    const int32_t sx4 = WMul(sx, 4), sy4 = WMul(sy, 4);
    for (; x < groupEnd; x += 4, dx = WAdd(dx, sx4), dy = WAdd(dy, sy4)) group(x, dx, dy);
    for (; x < x1; ++x, dx = WAdd(dx, sx), dy = WAdd(dy, sy)) single(x, dx, dy);
}

}  // extern "C"

namespace {

// The chroma kernels: one sample per pair of columns (x, x + 1), x even, the bounds
// rounded down to even so that only whole pairs are written; the source position is
// clamped for every pair, which keeps it inside the chroma planes of odd-sized frames.
enum class Chroma { kInterleaved, kPlanar420, kPlanar422 };

template <Chroma kind>
void ChromaLine(int32_t width, int32_t height, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
                int32_t x0, int32_t x1, int32_t y, int32_t pitch, const uint8_t* src,
                uint8_t* dst, int32_t shift, bool sixteenths) {
    if (!src || !dst || width < 2 || height < 2 || shift < 0 || shift > 27) return;
    const int32_t first = x0 & ~1, end = x1 & ~1;
    const int32_t sx2 = WMul(sx, 2), sy2 = WMul(sy, 2);
    for (int32_t x = first; x < end; x += 2, dx = WAdd(dx, sx2), dy = WAdd(dy, sy2)) {
        int32_t xs, ys;
        if (sixteenths) {
            const Position p = Locate(x, y, dx, dy, shift);
            xs = p.ix;
            ys = p.iy;
        } else {
            xs = WSub(x, dx >> (shift + 4));
            ys = WSub(y, dy >> (shift + 4));
        }
        // Column W - 1 of an odd width and row H - 1 of an odd height have no 4:2:0
        // chroma; a 4:2:2 plane has every row.
        xs = std::clamp(xs, 0, width - 2);
        ys = std::clamp(ys, 0, kind == Chroma::kPlanar422 ? height - 1 : height - 2);
        if constexpr (kind == Chroma::kInterleaved) {
            const uint8_t* s = Row(src, pitch, ys >> 1) + (xs & ~1);
            uint8_t* o = dst + (x - x0);
            o[0] = s[0];
            o[1] = s[1];
        } else {
            const int32_t row = kind == Chroma::kPlanar420 ? ys >> 1 : ys;
            dst[x / 2 - x0 / 2] = Row(src, pitch, row)[xs >> 1];
        }
    }
}

}  // namespace

extern "C" {

void QTZD_BlendingImageNV12UV_Line_256_x(int32_t width, int32_t height, int32_t dx, int32_t dy,
                                         int32_t sx, int32_t sy, int32_t x0, int32_t x1,
                                         int32_t y, int32_t pitch, const uint8_t* src,
                                         uint8_t* dst, int32_t fracBits,
                                         const __tag_rect* /*validRect*/) {
    ChromaLine<Chroma::kInterleaved>(width, height, dx, dy, sx, sy, x0, x1, y, pitch, src, dst,
                                     fracBits, false);
}

void QTZD_BlendingImageI420UV_Line_256_x(int32_t width, int32_t height, int32_t dx, int32_t dy,
                                         int32_t sx, int32_t sy, int32_t x0, int32_t x1,
                                         int32_t y, int32_t pitch, const uint8_t* src,
                                         uint8_t* dst, int32_t fracBits,
                                         const __tag_rect* /*validRect*/) {
    ChromaLine<Chroma::kPlanar420>(width, height, dx, dy, sx, sy, x0, x1, y, pitch, src, dst,
                                   fracBits, false);
}

void QTZD_BlendingImageI422HUV_Line_256_x(int32_t width, int32_t height, int32_t dx, int32_t dy,
                                          int32_t sx, int32_t sy, int32_t x0, int32_t x1,
                                          int32_t y, int32_t pitch, const uint8_t* src,
                                          uint8_t* dst, int32_t fracBits,
                                          const __tag_rect* /*validRect*/) {
    ChromaLine<Chroma::kPlanar422>(width, height, dx, dy, sx, sy, x0, x1, y, pitch, src, dst,
                                   fracBits, false);
}

void VEP_BlendingImage422_P_UV_Line_256_x(int32_t width, int32_t height, int32_t dx, int32_t dy,
                                          int32_t sx, int32_t sy, int32_t x0, int32_t x1,
                                          int32_t y, int32_t pitch, const uint8_t* src,
                                          uint8_t* dst, int32_t shift) {
    ChromaLine<Chroma::kPlanar422>(width, height, dx, dy, sx, sy, x0, x1, y, pitch, src, dst,
                                   shift, true);
}

int32_t QTZD_CropImage(const __tag_KETH_OFFSCREEN* frame, __tag_KETH_OFFSCREEN* strip,
                       __tag_rect rect) {
    int32_t x0 = rect.left, y0 = rect.top, x1 = rect.right, y1 = rect.bottom;
    if (!frame || !strip) return 2;
    if (!Supported(frame->format)) return 0;
    if (!CutToPictures(frame, strip, rect.top, &x0, &y0, &x1, &y1)) return 2;
    const uint32_t fmt = frame->format;
    const int32_t chromaRows = fmt == KETH_FORMAT_I422 ? frame->height : frame->height / 2;
    const int32_t stripChromaRows = fmt == KETH_FORMAT_I422 ? strip->height : strip->height / 2;
    const int32_t c0 = x0 & ~1, c1 = x1 & ~1;
    for (int32_t y = y0; y < y1; ++y) {
        const int32_t sy = y - rect.top;
        if (x1 > x0)
            std::memcpy(Row(strip->plane[0], strip->pitch[0], sy) + x0,
                        Row(frame->plane[0], frame->pitch[0], y) + x0, size_t(x1 - x0));
        const bool chromaRow = fmt == KETH_FORMAT_I422 || (y & 1) == 0;
        const int32_t fy = fmt == KETH_FORMAT_I422 ? y : y >> 1;
        const int32_t cy = fmt == KETH_FORMAT_I422 ? sy : sy >> 1;
        if (!chromaRow || fy >= chromaRows || cy >= stripChromaRows || c1 <= c0) continue;
        if (Interleaved(fmt)) {
            std::memcpy(Row(strip->plane[1], strip->pitch[1], cy) + c0,
                        Row(frame->plane[1], frame->pitch[1], fy) + c0, size_t(c1 - c0));
        } else {
            for (int k = 1; k <= 2; ++k)
                std::memcpy(Row(strip->plane[k], strip->pitch[k], cy) + c0 / 2,
                            Row(frame->plane[k], frame->pitch[k], fy) + c0 / 2,
                            size_t(c1 - c0) / 2);
        }
    }
    return 0;
}

int32_t QTZD_rotateBlend_Line(const _tag_QTZD_BLOCKOFFSET* record,
                              const __tag_KETH_OFFSCREEN* frame, __tag_KETH_OFFSCREEN* strip,
                              int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!record) return QTZD_CropImage(frame, strip, __tag_rect{x0, y0, x1, y1});
    if (!frame || !strip) return 2;
    if (!Supported(frame->format)) return 0;
    if (!tz_compose::UsableRecord(record)) return 2;
    const int32_t base = y0;
    if (!CutToPictures(frame, strip, base, &x0, &y0, &x1, &y1)) return 2;
    const FieldGeometry g{record, record->cellShift, record->halfCell, 1, 0};
    WarpRows(g, frame, strip, x0, y0, x1, y1, base);
    return 0;
}

int32_t QTZD_RotateBlend_optimized_Whole(void* /*reserved*/, const _tag_QTZD_BLOCKOFFSET* record,
                                         const __tag_KETH_OFFSCREEN* frame,
                                         __tag_KETH_OFFSCREEN* dst, __tag_rect* rect) {
    if (!rect) return 2;
    rect->left &= ~7;
    rect->top &= ~7;
    rect->right &= ~7;
    rect->bottom &= ~7;
    if (!tz_compose::UsableRecord(record) || !frame || !dst) return 2;
    if (!Supported(frame->format)) return 0;
    int32_t x0 = rect->left, y0 = rect->top, x1 = rect->right, y1 = rect->bottom;
    if (!CutToPictures(frame, dst, 0, &x0, &y0, &x1, &y1)) return 2;
    const FieldGeometry g{record, record->cellShift, record->halfCell, 1, 0};
    WarpRows(g, frame, dst, x0, y0, x1, y1, 0);
    return 0;
}

int32_t QTZD_RotateBlend_optimized(const _tag_QTZD_ENGINE* engine,
                                   const _tag_QTZD_BLOCKOFFSET* record,
                                   const __tag_KETH_OFFSCREEN* src, __tag_KETH_OFFSCREEN* dst) {
    if (!engine || !src || !dst) return 2;
    if (src->format != KETH_FORMAT_I444 || src->height < 1) return 0;
    if (!tz_compose::UsableRecord(record)) return 2;
    const int32_t t = engine->shift;
    // The analysis cell must keep two bits more than the 1/16-pixel position needs.
    if (t < 0 || t > record->cellShift - 2) return 2;
    if (dst->format != KETH_FORMAT_I444 || dst->width < src->width || dst->height < src->height ||
        src->width < 1 || !HasPlanes(src, 3) || !HasPlanes(dst, 3))
        return 2;
    const int32_t factor = 1 << t;
    const FieldGeometry g{record, record->cellShift - t, record->halfCell >> t, factor, 2 * t};
    const int32_t fracBits = 2 * g.s - 4;

    // The valid rectangle at analysis scale, rounded inwards: left and top up (a truncated
    // left would admit a column whose displaced sample lies left of the frame).
    auto ceilDiv = [&](int64_t v) { return v >= 0 ? (v + factor - 1) / factor : -((-v) / factor); };
    auto floorDiv = [&](int64_t v) { return v >= 0 ? v / factor : -((-v + factor - 1) / factor); };
    const __tag_rect& vr = record->validRect;
    auto up4 = [](int64_t v) { return (v + 3) & ~int64_t{3}; };
    auto down4 = [](int64_t v) { return v & ~int64_t{3}; };
    auto clampI = [](int64_t v, int64_t hi) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, hi)); };
    const __tag_rect valid{clampI(up4(ceilDiv(vr.left)), src->width),
                           clampI(up4(ceilDiv(vr.top)), src->height),
                           clampI(down4(std::min<int64_t>(floorDiv(vr.right), src->width)), src->width),
                           clampI(down4(std::min<int64_t>(floorDiv(vr.bottom), src->height)), src->height)};

    const int32_t W = src->width, H = src->height;
    for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W;) {
            const int32_t e = g.SpanEnd(x, W);
            const Displacement d = g.At(x, y);
            for (int k = 0; k < 3; ++k)
                QTZD_BlendingImageGray_Line_256_x(W, H, d.dx, d.dy, d.sx, d.sy, x, e, y,
                                                  src->pitch[k], src->plane[k],
                                                  Row(dst->plane[k], dst->pitch[k], y) + x,
                                                  fracBits, &valid);
            x = e;
        }
    }
    return 0;
}

}  // extern "C"
