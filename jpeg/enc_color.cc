// RGB input converted one MCU at a time into the work regions: 8-bit RGB through the Q16
// tables with the chroma averaged down to the sampling, and RGB565 through its kernel.
#include <cstddef>
#include <cstring>

#include "jpeg/encoder.h"
#include "jpeg/tables.h"

namespace tz_jpeg {

namespace {

// Fills the encoder's work regions for the MCU at its current position. JpgEncRGB2YCbCr works out
// how much of that MCU the picture covers, finds the source pixels from the caller's col and row,
// and takes either the RGB565 or the 8-bit path. The 8-bit path walks the MCU in 2 x 2 groups and
// writes covered samples only, so past the edge the regions keep older data and the block stage
// has to pad. The RGB565 path for partial MCUs fills its regions to the end itself. Source
// pointers, rgbPitch and the sampling mode must be set beforehand.
struct Ycc {
    int32_t y, cb, cr;
};

// Sums three table entries per channel in 16.16 fixed point. t[5] serves blue in Cb and red in Cr
// alike, and the mask keeps chroma within a byte.
inline Ycc Convert(uint32_t r, uint32_t g, uint32_t b) {
    const auto& t = jpg_rgb2ycc_tbl.t;
    return {(t[0][r] + t[1][g] + t[2][b]) >> 16, ((t[3][r] + t[4][g] + t[5][b]) >> 16) & 255,
            ((t[5][r] + t[6][g] + t[7][b]) >> 16) & 255};
}

// Halves round up: 3 and 4 give (3 + 4 + 1) >> 1 = 4.
inline uint8_t Avg2(int32_t a, int32_t b) { return static_cast<uint8_t>((a + b + 1) >> 1); }

// Fills a region of `cols` x `rows` samples from its valid top-left part by repeating the
// last valid column to the right and the last valid row downwards.
void Replicate(uint8_t* p, int32_t pitch, int32_t validCols, int32_t validRows, int32_t cols,
               int32_t rows) {
    // Needs at least one valid column and row, since it reads line[validCols - 1]. Rows are
    // completed to the right first, so that copying the last one down also fills the bottom right
    // corner.
    for (int32_t y = 0; y < validRows; ++y) {
        uint8_t* line = p + static_cast<ptrdiff_t>(y) * pitch;
        for (int32_t x = validCols; x < cols; ++x) line[x] = line[validCols - 1];
    }
    for (int32_t y = validRows; y < rows; ++y) {
        std::memcpy(p + static_cast<ptrdiff_t>(y) * pitch,
                    p + static_cast<ptrdiff_t>(validRows - 1) * pitch, static_cast<size_t>(cols));
    }
}

}  // namespace

void JpgEncCSC_RGB565_YUV420_LastMCU(const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr,
                                     int32_t pitch, int32_t validCols, int32_t validRows) {
    for (int32_t row = 0; row < validRows; ++row) {
        const uint8_t* s = src + static_cast<ptrdiff_t>(row) * pitch;
        for (int32_t x = 0; x < validCols; ++x) {
            // Pixels are two bytes, low byte first, with red in the top five bits, green in six
            // and blue in the low five.
            int32_t v = s[2 * x] | s[2 * x + 1] << 8;
            int32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
            // White (31, 63, 31) sums to 64088, which gives 250, so the result fits a byte without
            // clamping.
            y[row * 16 + x] = static_cast<uint8_t>((616 * r + 600 * g + 232 * b) >> 8);
            // Chroma comes from the top left pixel of each 2 x 2 group, without averaging. Testing
            // for even positions also serves odd sizes: 5 valid columns give samples at x = 0, 2
            // and 4, the (5 + 1) / 2 columns that Replicate is told of.
            if ((row & 1) == 0 && (x & 1) == 0) {
                int c = (row >> 1) * 8 + (x >> 1);
                cb[c] = static_cast<uint8_t>((b * 1024 + 32768 - 336 * (r + g)) >> 8);
                cr[c] = static_cast<uint8_t>((r * 1024 + 32768 - 424 * g - 160 * b) >> 8);
            }
        }
    }
    Replicate(y, 16, validCols, validRows, 16, 16);
    Replicate(cb, 8, (validCols + 1) / 2, (validRows + 1) / 2, 8, 8);
    Replicate(cr, 8, (validCols + 1) / 2, (validRows + 1) / 2, 8, 8);
}

void JpgEncRGB2YCbCr(JpgEncoder* e, int32_t col, int32_t row) {
    const int32_t mw = 8 * e->hmax, mh = 8 * e->vmax;
    // How much of the MCU the picture covers follows its place in the picture.
    int32_t vc = e->width - mw * e->mcuCol;
    int32_t vr = e->height - mh * e->mcuRow;
    vc = vc < mw ? vc : mw;
    vr = vr < mh ? vr : mh;
    const ptrdiff_t pitch = e->rgbPitch;
    if (e->format == OQY_JPG_FORMAT_RGB565) {
        // The address follows col and row, which count from the start of the caller's data, while
        // vc and vr follow the encoder's place in the picture.
        const uint8_t* src = e->rgb[0] + pitch * mh * row + static_cast<ptrdiff_t>(2) * mw * col;
        if (vc == 16 && vr == 16) {
            e->k.rgb565(src, e->region[0], e->region[1], e->region[2], e->rgbPitch);
        } else {
            JpgEncCSC_RGB565_YUV420_LastMCU(src, e->region[0], e->region[1], e->region[2],
                                            e->rgbPitch, vc, vr);
        }
        return;
    }
    // RGB24 has its three pointers one byte apart and steps by 3; planar input steps by 1, so the
    // same loop reads both.
    const ptrdiff_t px = e->format == OQY_JPG_FORMAT_RGB24 ? 3 : 1;
    const ptrdiff_t at = pitch * mh * row + px * mw * col;
    const uint8_t* R = e->rgb[0] + at;
    const uint8_t* G = e->rgb[1] + at;
    const uint8_t* B = e->rgb[2] + at;
    const uint32_t code = jpg_yccsubsample_tbl[e->mode];
    uint8_t* yo = e->region[0];
    const int32_t py = mw;
    uint8_t* cbo = e->nc > 1 ? e->region[1] : nullptr;
    uint8_t* cro = e->nc > 1 ? e->region[2] : nullptr;
    const int32_t pc = e->nc > 1 ? 8 * static_cast<int32_t>(e->comp[1].H) : 0;
    for (int32_t y = 0; y < vr; y += 2) {
        for (int32_t x = 0; x < vc; x += 2) {
            // The 2 x 2 group, as far as the picture reaches.
            const bool right = x + 1 < vc, down = y + 1 < vr;
            // Only cells inside the picture are filled, so the branches below must test right and
            // down before they read a neighbour.
            Ycc v[2][2];
            for (int dy = 0; dy < (down ? 2 : 1); ++dy) {
                for (int dx = 0; dx < (right ? 2 : 1); ++dx) {
                    ptrdiff_t o = pitch * (y + dy) + px * (x + dx);
                    v[dy][dx] = Convert(R[o], G[o], B[o]);
                    yo[(y + dy) * py + x + dx] = static_cast<uint8_t>(v[dy][dx].y);
                }
            }
            // Luma only: this has to come before any put, as cbo and cro are null with a single
            // component.
            if (code == 4) continue;
            auto put = [&](int32_t cx, int32_t cy, int32_t cbv, int32_t crv) {
                cbo[cy * pc + cx] = static_cast<uint8_t>(cbv);
                cro[cy * pc + cx] = static_cast<uint8_t>(crv);
            };
            switch (code) {
            case 0:
                for (int dy = 0; dy < (down ? 2 : 1); ++dy)
                    for (int dx = 0; dx < (right ? 2 : 1); ++dx)
                        put(x + dx, y + dy, v[dy][dx].cb, v[dy][dx].cr);
                break;
            case 1:  // vertical pairs
                for (int dx = 0; dx < (right ? 2 : 1); ++dx) {
                    if (down) {
                        put(x + dx, y / 2, Avg2(v[0][dx].cb, v[1][dx].cb), Avg2(v[0][dx].cr, v[1][dx].cr));
                    } else {
                        put(x + dx, y / 2, v[0][dx].cb, v[0][dx].cr);
                    }
                }
                break;
            case 2:  // horizontal pairs
                for (int dy = 0; dy < (down ? 2 : 1); ++dy) {
                    if (right) {
                        put(x / 2, y + dy, Avg2(v[dy][0].cb, v[dy][1].cb), Avg2(v[dy][0].cr, v[dy][1].cr));
                    } else {
                        put(x / 2, y + dy, v[dy][0].cb, v[dy][0].cr);
                    }
                }
                break;
            default:  // 2 x 2
                if (right && down) {
                    // Adding 2 rounds to nearest: 1, 2, 2 and 2 give 9 >> 2 = 2. At the edges the
                    // average shrinks to the pixels that exist.
                    put(x / 2, y / 2, (v[0][0].cb + v[0][1].cb + v[1][0].cb + v[1][1].cb + 2) >> 2,
                        (v[0][0].cr + v[0][1].cr + v[1][0].cr + v[1][1].cr + 2) >> 2);
                } else if (right) {
                    put(x / 2, y / 2, Avg2(v[0][0].cb, v[0][1].cb), Avg2(v[0][0].cr, v[0][1].cr));
                } else if (down) {
                    put(x / 2, y / 2, Avg2(v[0][0].cb, v[1][0].cb), Avg2(v[0][0].cr, v[1][0].cr));
                } else {
                    put(x / 2, y / 2, v[0][0].cb, v[0][0].cr);
                }
                break;
            }
        }
    }
}

}  // namespace tz_jpeg
