// Grey crop of a picture region for faces turned in the picture plane by multiples of 30
// degrees, in Q15: the region is laid out as for an upright face and turned about a centre.
#include <cstring>

#include "smileblink/crop_internal.h"

namespace {

struct Turn {
    int32_t c15, s15;
    uint32_t cosBits, sinBits;
};
// Codes 5 to 12: 30, 60, 120, 150, 210, 240, 300 and 330 degrees.
const Turn kTurns[8] = {
    {28378, 16384, 0x3F5DB3D7u, 0x3F000000u},   {16384, 28378, 0x3EFFFFFFu, 0x3F5DB3D8u},
    {-16383, 28378, 0xBF000001u, 0x3F5DB3D7u},  {-28377, 16384, 0xBF5DB3D7u, 0x3F000001u},
    {-28377, -16383, 0xBF5DB3D7u, 0xBEFFFFFFu}, {-16383, -28377, 0xBEFFFFFDu, 0xBF5DB3D8u},
    {16384, -28377, 0x3EFFFFFDu, 0xBF5DB3D8u},  {28378, -16383, 0x3F5DB3D6u, 0xBF000003u}};

float FloatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

int32_t Saturate(int64_t v) { return int32_t(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v)); }

// Grey value of one picture pixel, for the formats the turned crop reads.
struct GreyReader {
    const uint8_t* p;
    int32_t pitch;
    uint32_t format;
    int32_t operator()(int64_t c, int64_t r) const {
        const uint8_t* row = p + size_t(r) * size_t(pitch);
        switch (format) {
            case 0x201: {
                const uint8_t* q = row + size_t(c) * 3;
                return (2365 * q[0] + 23434 * q[1] + 6969 * q[2]) >> 15;
            }
            case 0x204: {
                const uint8_t* q = row + size_t(c) * 3;
                return (6969 * q[0] + 23434 * q[1] + 2365 * q[2]) >> 15;
            }
            case 0x501: return row[size_t(c) * 2];
            default: return row[c];
        }
    }
};

bool Readable(uint32_t format) {
    switch (format) {
        case 0x201: case 0x204: case 0x501: case 0x601: case 0x603: case 0x605: case 0x701:
        case 0x801: case 0x802: case 0x803:
            return true;
        default:
            return false;
    }
}

}  // namespace

extern "C" int32_t YOVRI_zqCvtClr_rotate_resize_crop(MMemMgr mgr, YOVRI_IMAGE* crop, int32_t left,
                                                     int32_t top, int32_t width, int32_t,
                                                     const __tag_KETH_OFFSCREEN* pic, int32_t mirror,
                                                     int32_t orientation, int32_t cx, int32_t cy,
                                                     int32_t* du, int32_t* dv, int32_t* originX,
                                                     int32_t* originY) {
    if (orientation < 5 || orientation > 12 || !crop || !crop->imageData || crop->width < 1 ||
        crop->height < 1 || crop->nChannels != 1 || crop->depth != YOVRI_DEPTH_8U || !pic || !du || !dv ||
        !originX || !originY)
        return 2;
    const Turn& t = kTurns[orientation - 5];
    const int32_t dw = crop->width, dh = crop->height;
    int32_t* first = static_cast<int32_t*>(MMemAlloc(mgr, uint32_t(dh) * 4));
    if (!first) return 4;
    int32_t* last = static_cast<int32_t*>(MMemAlloc(mgr, uint32_t(dh) * 4));
    if (!last) {
        MMemFree(mgr, first);
        return 4;
    }
    const float sigma = float(double(width) / dw);
    const int64_t stepU = int64_t(sigma * FloatOf(t.cosBits) * 32768.0f);
    const int64_t stepV = int64_t(sigma * FloatOf(t.sinBits) * 32768.0f);
    const int64_t x0 = int64_t(left - int64_t(cx)) * t.c15 + (int64_t(top) - cy) * t.s15 + int64_t(cx) * 32768;
    const int64_t y0 = (int64_t(top) - cy) * t.c15 - (int64_t(left) - cx) * t.s15 + int64_t(cy) * 32768;
    for (int32_t i = 0; i < dh; ++i) std::memset(crop->imageData + size_t(i) * size_t(crop->widthStep), 255, size_t(dw));
    const bool readable = Readable(pic->format) && tzsb::PictureReadable(pic) &&
                          !(pic->format == 0x201 || pic->format == 0x204
                                ? int64_t(pic->width) * 3 > pic->pitch[0]
                                : false);
    if (readable) {
        const int64_t W = pic->width, H = pic->height;
        auto inside = [&](int64_t x, int64_t y) {
            const int64_t sx = x >> 15, sy = y >> 15;
            return sx >= 0 && sx < W - 1 && sy >= 0 && sy < H - 1;
        };
        const GreyReader P{pic->plane[0], pic->pitch[0], pic->format};
        for (int32_t i = 0; i < dh; ++i) {
            // The inside columns of a row are contiguous: the positions move on a line.
            first[i] = 0;
            last[i] = -1;
            for (int32_t j = 0; j < dw; ++j) {
                if (!inside(x0 + j * stepU + i * stepV, y0 - j * stepV + i * stepU)) continue;
                if (last[i] < first[i]) first[i] = j;
                last[i] = j;
            }
            uint8_t* out = crop->imageData + size_t(i) * size_t(crop->widthStep);
            for (int32_t j = first[i]; j <= last[i]; ++j) {
                const int64_t x = x0 + j * stepU + i * stepV, y = y0 - j * stepV + i * stepU;
                const int64_t sx = x >> 15, sy = y >> 15;
                const int64_t fx = x & 0x7FFF, fy = y & 0x7FFF, gx = 32768 - fx, gy = 32768 - fy;
                const int64_t v = ((gx * gy) >> 15) * P(sx, sy) + ((gx * fy) >> 15) * P(sx, sy + 1) +
                                  ((fx * fy) >> 15) * P(sx + 1, sy + 1) + ((fx * gy) >> 15) * P(sx + 1, sy);
                out[mirror ? first[i] + last[i] - j : j] = uint8_t((v + 16384) >> 15);
            }
        }
    }
    MMemFree(mgr, last);
    MMemFree(mgr, first);
    *du = Saturate(stepU);
    *dv = Saturate(stepV);
    *originX = Saturate(x0);
    *originY = Saturate(y0);
    return readable ? 0 : 3;
}
