// Grey crop of a picture region for upright and quarter-turned faces: crop, scale, turn,
// mirror and grey conversion in one pass, in 16.16 fixed point.
#include "smileblink/crop_internal.h"

namespace tzsb {

namespace {

// Channel readers: Channels() values per pixel, Get(c, r, k) one of them, Grey() the grey
// value of interpolated channels.
struct Rgb16Reader {
    const uint8_t* p;
    int32_t pitch;
    bool bgr;  // 0x105 weighs the fields the other way round
    static constexpr int kChannels = 3;
    int32_t Get(int32_t c, int32_t r, int k) const {
        const uint8_t* q = p + size_t(r) * size_t(pitch) + size_t(c) * 2;
        const uint32_t v = uint32_t(q[0]) | (uint32_t(q[1]) << 8);
        switch (k) {
            case 0: return int32_t((v << 3) & 0xF8);
            case 1: return int32_t((v >> 3) & 0xFC);
            default: return int32_t((v >> 8) & 0xF8);
        }
    }
    uint8_t Grey(const int32_t* ch) const {
        return bgr ? uint8_t((117 * ch[0] + 601 * ch[1] + 306 * ch[2]) >> 10)
                   : uint8_t((306 * ch[0] + 601 * ch[1] + 117 * ch[2]) >> 10);
    }
};

struct Rgb24Reader {
    const uint8_t* p;
    int32_t pitch;
    int32_t bytes;  // 3 or 4 per pixel
    static constexpr int kChannels = 3;
    int32_t Get(int32_t c, int32_t r, int k) const { return p[size_t(r) * size_t(pitch) + size_t(c) * size_t(bytes) + size_t(k)]; }
    uint8_t Grey(const int32_t* ch) const { return uint8_t((4730 * ch[0] + 46869 * ch[1] + 13938 * ch[2]) >> 16); }
};

// One byte per pixel at a position given by the layout: plane bytes, packed 4:2:2 luma, or
// luma in runs of 8.
struct ByteReader {
    const uint8_t* p;
    int32_t pitch;
    int kind;  // 0 byte x, 1 byte 2x, 2 byte 2x + 1, 3 byte 16(x / 8) + x mod 8
    static constexpr int kChannels = 1;
    int32_t Get(int32_t c, int32_t r, int) const {
        const uint8_t* row = p + size_t(r) * size_t(pitch);
        switch (kind) {
            case 1: return row[size_t(c) * 2];
            case 2: return row[size_t(c) * 2 + 1];
            case 3: return row[16 * size_t(c / 8) + size_t(c % 8)];
            default: return row[c];
        }
    }
    uint8_t Grey(const int32_t* ch) const { return uint8_t(ch[0]); }
};

template <class Reader>
void Fill(YOVRI_IMAGE* crop, const Reader& rd, int32_t L, int32_t T, int32_t W, int32_t H,
          int32_t picW, int32_t picH, bool mirror, int32_t orientation, bool alwaysInterpolate) {
    const int32_t dw = crop->width, dh = crop->height;
    const bool swap = orientation == 2 || orientation == 3;
    const int64_t a = (int64_t(swap ? H : W) << 16) / dw;
    const int64_t b = (int64_t(swap ? W : H) << 16) / dh;
    const int64_t right = int64_t(L) + W, bottom = int64_t(T) + H;
    auto col = [picW](int64_t c) { return int32_t(c < 0 ? 0 : (c > picW - 1 ? picW - 1 : c)); };
    auto row = [picH](int64_t r) { return int32_t(r < 0 ? 0 : (r > picH - 1 ? picH - 1 : r)); };
    for (int32_t i = 0; i < dh; ++i) {
        uint8_t* out = crop->imageData + size_t(orientation == 4 ? dh - 1 - i : i) * size_t(crop->widthStep);
        for (int32_t j = 0; j < dw; ++j) {
            int64_t x, y;
            switch (orientation) {
                case 2: x = (int64_t(L) << 16) + i * b; y = (bottom << 16) - j * a; break;
                case 3: x = (right << 16) - i * b; y = (int64_t(T) << 16) + j * a; break;
                default: x = (int64_t(L) << 16) + j * a; y = (int64_t(T) << 16) + i * b; break;
            }
            const int64_t sx = x >> 16, sy = y >> 16;
            const int32_t fx = int32_t(x & 0xFFFF), fy = int32_t(y & 0xFFFF);
            const int32_t c0 = col(sx), c1 = col(sx + 1), r0 = row(sy), r1 = row(sy + 1);
            const bool edge = !alwaysInterpolate && (sx + 1 > right || sy + 1 > bottom);
            int32_t ch[Reader::kChannels];
            for (int k = 0; k < Reader::kChannels; ++k) {
                const int32_t p00 = rd.Get(c0, r0, k);
                if (edge) {
                    ch[k] = p00;
                    continue;
                }
                const int32_t p10 = rd.Get(c1, r0, k), p01 = rd.Get(c0, r1, k), p11 = rd.Get(c1, r1, k);
                const int32_t top = (((p00 << 16) + fx * (p10 - p00)) >> 16) & 0xFF;
                const int32_t bot = (((p01 << 16) + fx * (p11 - p01)) >> 16) & 0xFF;
                ch[k] = ((top << 16) + fy * (bot - top)) >> 16;
            }
            out[mirror ? dw - 1 - j : j] = rd.Grey(ch);
        }
    }
}

}  // namespace

bool IsAcceptedFormat(uint32_t format) {
    switch (format) {
        case 0x101: case 0x105: case 0x201: case 0x302: case 0x501: case 0x502: case 0x503:
        case 0x504: case 0x601: case 0x603: case 0x605: case 0x701: case 0x801: case 0x802:
        case 0x803: case 0xB03:
            return true;
        default:
            return false;
    }
}

bool PictureReadable(const __tag_KETH_OFFSCREEN* pic) {
    if (!pic || !pic->plane[0] || pic->width < 1 || pic->height < 1 || pic->pitch[0] < 1) return false;
    // Bytes per pixel in plane 0 (0xB03 keeps luma in runs of 8 within 16 bytes).
    int64_t need;
    switch (pic->format) {
        case 0x101: case 0x105: case 0x501: case 0x502: case 0x503: case 0x504:
            need = int64_t(pic->width) * 2; break;
        case 0x201: need = int64_t(pic->width) * 3; break;
        case 0x302: need = int64_t(pic->width) * 4; break;
        case 0xB03: need = 16 * ((int64_t(pic->width) - 1) / 8) + ((pic->width - 1) % 8) + 1; break;
        default: need = pic->width; break;
    }
    return need <= pic->pitch[0];
}

}  // namespace tzsb

extern "C" int32_t YOVRI_zqCvtSizeColor(YOVRI_IMAGE* crop, int32_t left, int32_t top, int32_t width,
                                        int32_t height, const __tag_KETH_OFFSCREEN* pic, int32_t mirror,
                                        int32_t orientation) {
    using namespace tzsb;
    if (!crop || !crop->imageData || crop->width < 1 || crop->height < 1 || crop->nChannels != 1 ||
        crop->depth != YOVRI_DEPTH_8U)
        return 0;
    if (orientation < 1 || orientation > 4 || width < 1 || height < 1 || !PictureReadable(pic)) return 0;
    const uint8_t* p = pic->plane[0];
    const int32_t pitch = pic->pitch[0];
    const bool m = mirror != 0;
    switch (pic->format) {
        case 0x101:
        case 0x105:
            Fill(crop, Rgb16Reader{p, pitch, pic->format == 0x105}, left, top, width, height, pic->width,
                 pic->height, m, orientation, false);
            break;
        case 0x201:
        case 0x302:
            Fill(crop, Rgb24Reader{p, pitch, pic->format == 0x302 ? 4 : 3}, left, top, width, height,
                 pic->width, pic->height, m, orientation, false);
            break;
        case 0x501: case 0x502: case 0x503: case 0x504: {
            const int kind = pic->format <= 0x502 ? 1 : 2;
            Fill(crop, ByteReader{p, pitch, kind}, left, top, width, height, pic->width, pic->height, m,
                 orientation, false);
            break;
        }
        case 0xB03:
            Fill(crop, ByteReader{p, pitch, 3}, left, top, width, height, pic->width, pic->height, m,
                 orientation, false);
            break;
        case 0x601: case 0x603: case 0x605: case 0x701: case 0x801: case 0x802: case 0x803:
            // Planar and grey pictures interpolate up to the region's edge unless mirrored.
            Fill(crop, ByteReader{p, pitch, 0}, left, top, width, height, pic->width, pic->height, m,
                 orientation, !m);
            break;
        default:
            break;
    }
    return 0;
}
