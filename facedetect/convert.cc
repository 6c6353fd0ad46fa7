// Input conversion: the caller's image to the working grey image and the skin map, the
// working image to each pyramid level, the verification crop, and the nearest-neighbour and
// area-averaging resizers.
#include <cmath>
#include <cstring>

#include "facedetect/engine.h"
#include "facedetect/integral.h"

namespace tzfd {

namespace {

// One axis of the 16.16 bilinear sampler: the two source indices and the weight.
struct Tap {
    int32_t i0, i1, f;
};
inline Tap AxisTap(int32_t pos, int32_t n) {
    const int32_t i = pos >> 16;
    if (n < 2) return {0, 0, 0};
    if (i < 0) return {0, 1, 0};
    if (i >= n - 1) return {n - 2, n - 1, 65536};
    return {i, i + 1, pos & 0xFFFF};
}
inline int32_t Lerp16(int32_t a, int32_t b, int32_t f) {
    return static_cast<int32_t>((uint32_t(a) << 16) + uint32_t(f * (b - a))) >> 16;
}
// Weights are at most 65536 and pixel differences within +-255, so the products fit.
inline int32_t Bilinear(int32_t a, int32_t b, int32_t c, int32_t d, int32_t fx, int32_t fy) {
    const int32_t top = Lerp16(a, b, fx), bottom = Lerp16(c, d, fx);
    return Lerp16(top, bottom, fy);
}

struct Step {
    int32_t d, p0;
};
inline Step MakeStep(float factor) {
    const int32_t d = static_cast<int32_t>(double(factor * 65536.0f) + 0.5);
    return {d, (d >> 1) - 32768};
}

// Samples one byte channel (bytes apart by 'stride' within a row) into dst.
constexpr int32_t kMaxColumns = 1024;

void SampleChannel(uint8_t* dst, int32_t dstPitch, int32_t dw, int32_t dh, const uint8_t* src,
                   int32_t srcPitch, int32_t stride, int32_t W, int32_t H, Step s) {
    // The column taps are the same on every row.
    Tap cols[kMaxColumns];
    if (dw > kMaxColumns) dw = kMaxColumns;
    for (int32_t i = 0, X = s.p0; i < dw; ++i, X += s.d) {
        cols[i] = AxisTap(X, W);
        cols[i].i0 *= stride;
        cols[i].i1 *= stride;
    }
    for (int32_t j = 0; j < dh; ++j) {
        const Tap ty = AxisTap(s.p0 + j * s.d, H);
        const uint8_t* r0 = src + size_t(ty.i0) * srcPitch;
        const uint8_t* r1 = src + size_t(ty.i1) * srcPitch;
        uint8_t* out = dst + size_t(j) * dstPitch;
        for (int32_t i = 0; i < dw; ++i) {
            const Tap& tx = cols[i];
            out[i] = static_cast<uint8_t>(Bilinear(r0[tx.i0], r0[tx.i1], r1[tx.i0], r1[tx.i1], tx.f, ty.f));
        }
    }
}

// Chroma sample of a plane with interleaved or separate components.
inline int32_t SampleAt(const uint8_t* plane, int32_t pitch, int32_t stride, int32_t offset,
                        const Tap& tx, const Tap& ty) {
    const uint8_t* r0 = plane + size_t(ty.i0) * pitch + offset;
    const uint8_t* r1 = plane + size_t(ty.i1) * pitch + offset;
    const int32_t a = tx.i0 * stride, b = tx.i1 * stride;
    return Bilinear(r0[a], r0[b], r1[a], r1[b], tx.f, ty.f);
}

void ClearMapPixel(ImageHeader* map, int32_t x, int32_t y) { map->data[size_t(y) * map->step + x] = 0; }

void ConvertBgr(Engine* e, const __tag_KETH_OFFSCREEN* img, int32_t w, int32_t h, Step s) {
    const int32_t W = img->width, H = img->height;
    uint8_t* dst = e->grey->data;
    const int32_t pitch = e->grey->step;
    for (int32_t j = 0; j < h; ++j) {
        const Tap ty = AxisTap(s.p0 + j * s.d, H);
        const uint8_t* r0 = img->plane[0] + size_t(ty.i0) * img->pitch[0];
        const uint8_t* r1 = img->plane[0] + size_t(ty.i1) * img->pitch[0];
        int32_t X = s.p0;
        for (int32_t i = 0; i < w; ++i, X += s.d) {
            const Tap tx = AxisTap(X, W);
            const int32_t a = tx.i0 * 3, b = tx.i1 * 3;
            const int32_t B = Bilinear(r0[a], r0[b], r1[a], r1[b], tx.f, ty.f);
            const int32_t G = Bilinear(r0[a + 1], r0[b + 1], r1[a + 1], r1[b + 1], tx.f, ty.f);
            const int32_t R = Bilinear(r0[a + 2], r0[b + 2], r1[a + 2], r1[b + 2], tx.f, ty.f);
            const int32_t Y = (117 * B + 601 * G + 306 * R) >> 10;
            dst[size_t(j) * pitch + i] = static_cast<uint8_t>(Y);
            if (((i | j) & 1) == 0 && (i >> 1) < (w >> 1) && (j >> 1) < (h >> 1)) {
                int32_t U = (578 * (B - Y) + (1 << 17)) >> 10;
                int32_t V = (730 * (R - Y) + (1 << 17)) >> 10;
                U = U < 0 ? 0 : (U > 255 ? 255 : U);
                V = V < 0 ? 0 : (V > 255 ? 255 : V);
                if (!SkinChroma(U, V)) ClearMapPixel(e->skinMap, i >> 1, j >> 1);
            }
        }
    }
}

void ConvertPacked422(Engine* e, const __tag_KETH_OFFSCREEN* img, int32_t w, int32_t h, Step s) {
    const int32_t W = img->width, H = img->height;
    const int32_t groups = W >> 1;
    uint8_t* dst = e->grey->data;
    const int32_t pitch = e->grey->step;
    for (int32_t j = 0; j < h; ++j) {
        const Tap ty = AxisTap(s.p0 + j * s.d, H);
        const uint8_t* r0 = img->plane[0] + size_t(ty.i0) * img->pitch[0];
        const uint8_t* r1 = img->plane[0] + size_t(ty.i1) * img->pitch[0];
        int32_t X = s.p0;
        for (int32_t i = 0; i < w; ++i, X += s.d) {
            const Tap tx = AxisTap(X, W);
            const int32_t a = tx.i0 * 2, b = tx.i1 * 2;
            dst[size_t(j) * pitch + i] =
                static_cast<uint8_t>(Bilinear(r0[a], r0[b], r1[a], r1[b], tx.f, ty.f));
            if (((i | j) & 1) == 0 && (i >> 1) < (w >> 1) && (j >> 1) < (h >> 1)) {
                // Chroma of the group holding the left luma sample and of the next group.
                int32_t g0 = tx.i0 >> 1, g1 = g0 + 1;
                if (g1 > groups - 1) g1 = groups - 1;
                const int32_t u = Bilinear(r0[4 * g0 + 1], r0[4 * g1 + 1], r1[4 * g0 + 1],
                                           r1[4 * g1 + 1], tx.f, ty.f);
                const int32_t v = Bilinear(r0[4 * g0 + 3], r0[4 * g1 + 3], r1[4 * g0 + 3],
                                           r1[4 * g1 + 3], tx.f, ty.f);
                if (!SkinChroma(u, v)) ClearMapPixel(e->skinMap, i >> 1, j >> 1);
            }
        }
    }
}

void SkinFromPlanes(Engine* e, const __tag_KETH_OFFSCREEN* img, int32_t mw, int32_t mh, Step s) {
    const int32_t W = img->width, H = img->height;
    const uint32_t f = img->format;
    const int32_t cw = W >> 1;
    const int32_t ch = (f == KETH_FORMAT_I422 || f == 0x803) ? H : H >> 1;
    const bool fullRows = ch == H;
    const bool pairs = f == KETH_FORMAT_NV12 || f == 0x802 || f == 0x803;
    const int32_t pitch = img->pitch[1];
    for (int32_t y = 0; y < mh; ++y) {
        const Tap ty = AxisTap(s.p0 + y * (fullRows ? 2 * s.d : s.d), ch);
        for (int32_t x = 0; x < mw; ++x) {
            int32_t u, v;
            if (f == KETH_FORMAT_I422) {
                // Columns advance at half the step, and index k reads columns 2k and 2k + 1.
                const int32_t X = (s.p0 >> 1) + x * (s.d >> 1);
                int32_t k0 = 2 * (X >> 16), k1 = k0 + 1;
                if (k0 < 0) k0 = 0;
                if (k0 > cw - 1) k0 = cw - 1;
                if (k1 > cw - 1) k1 = cw - 1;
                if (k1 < 0) k1 = 0;
                const Tap tx{k0, k1, X < 0 ? 0 : (X & 0xFFFF)};
                u = SampleAt(img->plane[1], pitch, 1, 0, tx, ty);
                v = SampleAt(img->plane[2], pitch, 1, 0, tx, ty);
            } else {
                const Tap tx = AxisTap(s.p0 + x * s.d, cw);
                if (pairs) {
                    const int32_t first = SampleAt(img->plane[1], pitch, 2, 0, tx, ty);
                    const int32_t second = SampleAt(img->plane[1], pitch, 2, 1, tx, ty);
                    u = f == 0x802 ? second : first;
                    v = f == 0x802 ? first : second;
                } else {
                    u = SampleAt(img->plane[1], pitch, 1, 0, tx, ty);
                    v = SampleAt(img->plane[2], pitch, 1, 0, tx, ty);
                }
            }
            if (!SkinChroma(u, v)) ClearMapPixel(e->skinMap, x, y);
        }
    }
}

}  // namespace

void ZoomFDAndToGray_YUV422(Engine* e, void*, int32_t mode) {
    if (mode == 0) {
        // Working grey image -> plane 0 of the current level. The working image is read
        // only where the conversion filled it, so nothing stale enters a level.
        const Step s = MakeStep(e->currentFactor);
        SampleChannel(e->planes[0]->data, e->planes[0]->step, e->scaledWidth, e->scaledHeight,
                      e->grey->data, e->grey->step, 1, e->workWidth, e->workHeight, s);
        return;
    }
    const __tag_KETH_OFFSCREEN* img = e->input;
    const int32_t w = e->workWidth, h = e->workHeight;
    std::memset(e->skinMap->data, 1, size_t(e->skinMap->step) * e->skinMap->height);
    const Step s = MakeStep(e->inputFactor);
    switch (img->format) {
        case KETH_FORMAT_RGB24_A:
            ConvertBgr(e, img, w, h, s);
            break;
        case KETH_FORMAT_YUV422_PACKED:
            ConvertPacked422(e, img, w, h, s);
            break;
        case KETH_FORMAT_I420:
        case KETH_FORMAT_I422:
        case KETH_FORMAT_NV12:
        case 0x802:
        case 0x803:
            SampleChannel(e->grey->data, e->grey->step, w, h, img->plane[0], img->pitch[0], 1,
                          img->width, img->height, s);
            SkinFromPlanes(e, img, w >> 1, h >> 1, s);
            break;
        default:
            break;
    }
}

void ZoomFDYUV420Y_bilinear_rect(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                                 int32_t srcPitch, int32_t srcWidth, int32_t srcHeight,
                                 int32_t dstWidth, int32_t dstHeight, float factor, int32_t cx,
                                 int32_t cy) {
    // The crop of dstWidth x dstHeight (the 50 x 50 patch plus its margin) is centred as
    // the patch alone would be. Every pixel is written, so that a candidate near the edge
    // never sees the previous candidate's pixels: those outside the picture repeat its
    // nearest edge pixel. (A black surround was tried first: its hard edges let the
    // frontal cascade take a whole small picture for a face.) No read leaves the picture.
    const int32_t inner = dstWidth - 2 * kPatchMargin;
    const int32_t innerH = dstHeight - 2 * kPatchMargin;
    const int32_t q = static_cast<int32_t>(factor * 1024);
    const int32_t ox = cx - ((((inner >> 1) * q) + 512) >> 10);
    const int32_t oy = cy - ((((innerH >> 1) * q) + 512) >> 10);
    // The two taps and the weight of a position, held to the picture; false for a picture
    // of fewer than two pixels across.
    auto tap = [](int32_t pos, int32_t n, int32_t& i0, int32_t& i1, int32_t& f) {
        if (n < 2) return false;
        const int32_t i = pos >> 10;
        if (i < 0 || i >= n) {
            i0 = i1 = i < 0 ? 0 : n - 1;
            f = 0;
            return true;
        }
        f = pos & 1023;
        i0 = i;
        i1 = i + 1;
        if (i1 > n - 1) {
            i1 = n - 1;
            f = 0;
        }
        return true;
    };
    for (int32_t j = 0; j < dstHeight; ++j) {
        int32_t y0 = 0, y1 = 0, fy = 0;
        uint8_t* out = dst + size_t(j) * dstPitch;
        if (!tap(oy * 1024 + (q >> 1) - 512 + (j - kPatchMargin) * q, srcHeight, y0, y1, fy)) {
            std::memset(out, 0, size_t(dstWidth));
            continue;
        }
        const uint8_t* r0 = src + size_t(y0) * srcPitch;
        const uint8_t* r1 = src + size_t(y1) * srcPitch;
        for (int32_t i = 0; i < dstWidth; ++i) {
            int32_t x0 = 0, x1 = 0, fx = 0;
            if (!tap(ox * 1024 + (q >> 1) - 512 + (i - kPatchMargin) * q, srcWidth, x0, x1, fx)) {
                out[i] = 0;
                continue;
            }
            const int32_t top = r0[x0] * 1024 + fx * (r0[x1] - r0[x0]);
            const int32_t bottom = r1[x0] * 1024 + fx * (r1[x1] - r1[x0]);
            out[i] = static_cast<uint8_t>((top * 1024 + fy * (bottom - top)) >> 20);
        }
    }
}

}  // namespace tzfd

namespace tzfd {

namespace {

// Nearest-neighbour resize of one byte channel whose samples lie 'stride' bytes apart.
int32_t NearestResize(uint8_t* dst, int32_t dstPitch, int32_t width, int32_t height,
                      const uint8_t* src, int32_t srcPitch, int32_t srcWidth, int32_t srcHeight,
                      int32_t stepQ10, int32_t stride) {
    if (!dst || !src || width < 1 || height < 1 || srcWidth < 1 || srcHeight < 1 || stepQ10 < 1 ||
        dstPitch < width || int64_t(srcPitch) < int64_t(srcWidth) * stride)
        return ZVK_ERR_INVALID;
    // The source position is held to the source: a step that runs past its edge repeats
    // the last row or column instead of reading beyond it.
    auto index = [stepQ10](int32_t i, int32_t n) {
        const int64_t v = (512 + int64_t(i) * stepQ10) >> 10;
        return v < n ? int32_t(v) : n - 1;
    };
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = src + size_t(index(y, srcHeight)) * srcPitch;
        uint8_t* out = dst + size_t(y) * dstPitch;
        for (int32_t x = 0; x < width; ++x) out[x] = row[size_t(index(x, srcWidth)) * stride];
    }
    return ZVK_OK;
}

// 16.16 coverage of source cell c by the span [a, b).
inline int64_t Cover(int64_t a, int64_t b, int64_t c) {
    const int64_t lo = a > (c << 16) ? a : (c << 16);
    const int64_t hi = b < ((c + 1) << 16) ? b : ((c + 1) << 16);
    return hi > lo ? hi - lo : 0;
}

}  // namespace

int32_t NNResize_fixZoomLevel(uint8_t* dst, int32_t dstPitch, int32_t width, int32_t height,
                              const uint8_t* src, int32_t srcPitch, int32_t srcWidth,
                              int32_t srcHeight, int32_t stepQ10) {
    return NearestResize(dst, dstPitch, width, height, src, srcPitch, srcWidth, srcHeight, stepQ10,
                         1);
}

int32_t ZoomFDYUV_YUV422(uint8_t* dst, int32_t dstPitch, int32_t width, int32_t height,
                         const uint8_t* src, int32_t srcPitch, int32_t srcWidth, int32_t srcHeight,
                         int32_t stepQ10) {
    return NearestResize(dst, dstPitch, width, height, src, srcPitch, srcWidth, srcHeight, stepQ10,
                         2);
}

int32_t zqResize_area_rect(uint8_t* dst, int32_t dstPitch, int32_t dstWidth, int32_t dstHeight,
                           const uint8_t* src, int32_t srcPitch, int32_t srcWidth,
                           int32_t srcHeight, const __tag_rect* rect, float factor) {
    if (!dst || !src || !rect || dstWidth < 1 || dstHeight < 1 || dstPitch < dstWidth ||
        srcPitch < srcWidth || !(factor >= 1.0f) || factor > 4096.0f)
        return ZVK_ERR_INVALID;
    const __tag_rect r = *rect;
    if (r.left < 0 || r.top < 0 || r.right > srcWidth || r.bottom > srcHeight ||
        r.left >= r.right || r.top >= r.bottom)
        return ZVK_ERR_INVALID;
    const int64_t fq = static_cast<int64_t>(double(factor) * 65536.0 + 0.5);
    const int64_t weight = static_cast<int64_t>(65536.0 / (double(factor) * factor) + 0.5);
    const int64_t spanX = int64_t(r.right - r.left) << 16, spanY = int64_t(r.bottom - r.top) << 16;
    for (int32_t j = 0; j < dstHeight; ++j) {
        // Each destination pixel takes the cells its square covers, split cells by the
        // covered fraction; whatever of the square lies past the rectangle adds nothing.
        const int64_t y0 = int64_t(j) * fq, y1 = y0 + fq < spanY ? y0 + fq : spanY;
        uint8_t* out = dst + size_t(j) * dstPitch;
        for (int32_t i = 0; i < dstWidth; ++i) {
            const int64_t x0 = int64_t(i) * fq, x1 = x0 + fq < spanX ? x0 + fq : spanX;
            uint64_t acc = 0;
            if (y0 < spanY && x0 < spanX) {
                for (int64_t cy = y0 >> 16; (cy << 16) < y1; ++cy) {
                    const int64_t wy = Cover(y0, y1, cy);
                    const uint8_t* row = src + size_t(r.top + cy) * srcPitch + r.left;
                    for (int64_t cx = x0 >> 16; (cx << 16) < x1; ++cx) {
                        const uint64_t w = uint64_t(weight * Cover(x0, x1, cx) * wy) >> 32;
                        acc += w * row[cx];
                    }
                }
            }
            const uint64_t v = (acc + 32768) >> 16;
            out[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
    }
    return ZVK_OK;
}

int32_t zqResize_area(uint8_t* dst, int32_t dstPitch, int32_t dstWidth, int32_t dstHeight,
                      const uint8_t* src, int32_t srcPitch, int32_t srcWidth, int32_t srcHeight,
                      float factor) {
    if (!dst || !src || srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1 ||
        dstPitch < dstWidth || srcPitch < srcWidth)
        return ZVK_ERR_INVALID;
    if (std::fabs(double(factor) - 1.0) < 1e-5) {
        // The copy keeps to the smaller of the two images.
        const int32_t w = dstWidth < srcWidth ? dstWidth : srcWidth;
        const int32_t h = dstHeight < srcHeight ? dstHeight : srcHeight;
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(dst + size_t(y) * dstPitch, src + size_t(y) * srcPitch, size_t(w));
        return ZVK_OK;
    }
    const __tag_rect whole = {0, 0, srcWidth, srcHeight};
    return zqResize_area_rect(dst, dstPitch, dstWidth, dstHeight, src, srcPitch, srcWidth, srcHeight,
                              &whole, factor);
}

}  // namespace tzfd
