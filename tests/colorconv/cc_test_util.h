// Pictures, handles and reference colour arithmetic for the colour conversion tests.
#ifndef TAZENDO_TESTS_COLORCONV_CC_TEST_UTIL_H
#define TAZENDO_TESTS_COLORCONV_CC_TEST_UTIL_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "colorconv/colorconv.h"
#include "colorconv/pp_internal.h"
#include "colorconv/pp_report.h"
#include "support/support.h"

namespace cc_test {

// kI420Full differs from kI420 only in bit 0x1000, which Picture masks away, so both get the same
// planes.
constexpr uint32_t kI420 = 0x50000811u, kI420Full = 0x50001811u, kRGBA = 0x37001777u, kBGRA = 0x37000777u;
constexpr uint32_t kRGB565 = 0x15000454u, kNV21 = 0x70000002u, kNV12 = 0x70000003u, kBGR24 = 0x16000777u;

// A picture in its own exactly sized planes (plus optional padding per row).
struct Picture {
    uint32_t format = 0;
    int32_t w = 0, h = 0;
    // Owns the bytes; plane points into these vectors, so the pointers hold only while the vectors
    // keep their storage.
    std::vector<uint8_t> buf[3];
    int32_t pitch[3] = {0, 0, 0};
    uint8_t* plane[3] = {nullptr, nullptr, nullptr};

    Picture() = default;
    Picture(uint32_t fmt, int32_t width, int32_t height, int32_t pad = 0) : format(fmt), w(width), h(height) {
        // Chroma sizes round up so that an odd last column or row still has a sample: 5 x 3 luma
        // gives 3 x 2 chroma.
        const int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
        switch (fmt & ~0x3000u) {
        case 0x50000811u: Alloc(0, w + pad, h), Alloc(1, cw + pad, ch), Alloc(2, cw + pad, ch); break;
        case 0x50000810u: Alloc(0, w + pad, h), Alloc(1, cw + pad, h), Alloc(2, cw + pad, h); break;
        case 0x50000800u: Alloc(0, w + pad, h), Alloc(1, w + pad, h), Alloc(2, w + pad, h); break;
        case 0x70000002u:
        case 0x70000003u:
            // The interleaved plane has two bytes per chroma column, so a width of 5 needs 6
            // bytes. Both chroma pointers share buf[1] one byte apart, and buf[2] stays empty.
            // After the swap, plane[1] is still U and plane[2] still V, though V comes first in
            // memory.
            Alloc(0, w + pad, h), Alloc(1, 2 * cw + pad, ch);
            plane[2] = plane[1] + 1;
            if ((fmt & ~0x3000u) == 0x70000002u) std::swap(plane[1], plane[2]);
            pitch[2] = pitch[1];
            break;
        case 0x64000000u: Alloc(0, w + pad, h); break;
        default: Alloc(0, w * static_cast<int32_t>(BytesPerPixel(fmt)) + pad, h); break;
        }
    }
    static uint32_t BytesPerPixel(uint32_t fmt) {
        // Bits 24 to 27 pick the size: kRGB565 (0x15...) gives 2, kBGR24 (0x16...) 3, and kRGBA
        // (0x37...) falls to the default 4.
        switch ((fmt >> 24) & 15u) {
        case 5: return 2;
        case 6: return 3;
        default: return 4;
        }
    }
    void Alloc(int p, int32_t rowBytes, int32_t rows) {
        buf[p].assign(static_cast<size_t>(rowBytes) * rows, 0);
        pitch[p] = rowBytes;
        plane[p] = buf[p].data();
    }
    void Fill(tz_test::Rng& rng) {
        for (auto& b : buf) rng.Fill(b.data(), b.size());
    }
    // x counts bytes, not pixels, so on an interleaved chroma plane column c is at x = 2c, and on
    // kBGR24 pixel c is at 3c.
    uint8_t* At(int p, int32_t x, int32_t y) { return plane[p] + int64_t{y} * pitch[p] + x; }
    uint32_t Pixel32(int32_t x, int32_t y) const {
        uint32_t v;
        // memcpy allows any address, since padding can leave rows unaligned; the value is in the
        // host's byte order, unlike Pixel16, which takes the low byte first on any host.
        std::memcpy(&v, plane[0] + int64_t{y} * pitch[0] + 4 * x, 4);
        return v;
    }
    uint16_t Pixel16(int32_t x, int32_t y) const {
        const uint8_t* p = plane[0] + int64_t{y} * pitch[0] + 2 * x;
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }
};

inline MPPImageDesc Desc(const Picture& p) { return MPPImageDesc{p.format, p.w, p.h, nullptr}; }

inline MPPParams Params(uint32_t resize = 1, uint32_t orientation = 0, uint32_t blockMode = 1) {
    MPPParams pr;
    // Clears the fields that are not set below, so a caller sees the same parameters on each call.
    std::memset(&pr, 0, sizeof pr);
    pr.resizeMethod = resize;
    pr.orientation = orientation;
    pr.blockMode = blockMode;
    pr.alpha = 255;
    return pr;
}

// Converts the whole placement; returns MPPCreate's or MPProcess's result.
inline int32_t Convert(Picture& dst, const Picture& src, const MPPParams& pr, MPPBuildReport* reports = nullptr,
                       const MPPImageDesc* dd = nullptr) {
    // dd replaces the description of the destination only; the bytes still go to dst's own planes
    // and pitches, which must have room for what dd describes.
    const MPPImageDesc d = dd ? *dd : Desc(dst), s = Desc(src);
    MPPHandle* h = nullptr;
    int32_t r = MPPCreateWith(&d, &s, &pr, MPPActiveLoopCompilers(), &h, reports);
    if (r != MPP_OK) return r;
    uint8_t* const sp[3] = {src.plane[0], src.plane[1], src.plane[2]};
    r = MPProcess(h, dst.plane, nullptr, dst.pitch, sp, src.pitch);
    MPPDestroy(h);
    return r;
}

// Reference YUV to RGB arithmetic, written from the coefficient tables: returns 8-bit R,
// G, B (or 5/6/5 fields for RGB565) for one pixel.
struct RefYuvToRgb {
    // Coefficients in 16.16 fixed point: luma, V to R, V to G, U to B, U to G, then the offsets
    // taken off R, added to G and taken off B.
    int32_t K[8];
    bool rgb565;
    // Drops 12 of the 16 fraction bits and keeps 16 bits: 12 of integer and 4 of fraction, so 1.0
    // (65536) becomes 16. The mask makes a negative product wrap within its half word.
    static uint32_t F(uint32_t x) { return (x & 0x0FFFFFFFu) >> 12; }
    RefYuvToRgb(bool full601, bool sixteen) : rgb565(sixteen) {
        static const int32_t kStudio[8] = {76605, 105048, 53510, 132796, 25788, 14671780, 8924535, 18223517};
        static const int32_t kFull[8] = {65536, 91881, 46802, 116130, 22554, 11760828, 8877496, 14864613};
        std::memcpy(K, full601 ? kFull : kStudio, sizeof K);
    }
    void Rgb(uint32_t y, uint32_t u, uint32_t v, uint32_t out[3]) const {
        // The bias keeps sums positive, as the fields are shifted out unsigned and a negative one
        // would read as huge and clamp to the maximum. 64 << 19 equals 512 << 16; green's 288 <<
        // 18 is 1152 in 8-bit units, or 288 after the division by 4.
        const uint32_t biasR = rgb565 ? 64u << 19 : 512u << 16, biasG = rgb565 ? 288u << 18 : 512u << 16;
        const uint32_t r0 = static_cast<uint32_t>(-K[5]) + biasR + 32768u;
        const uint32_t g0 = static_cast<uint32_t>(K[6] + 32768) + biasG;
        const uint32_t b0 = static_cast<uint32_t>(-K[7]) + biasR + 32768u;
        const uint32_t Y = (y * static_cast<uint32_t>(K[0])) << 4;
        // Two terms share a word: the high half is for B (R in Cr), the low half is this chroma's
        // part of G.
        const uint32_t Cb = F(b0 + u * static_cast<uint32_t>(K[3])) << 16 | F(u * static_cast<uint32_t>(-K[4]));
        const uint32_t Cr = F(r0 + v * static_cast<uint32_t>(K[1])) << 16 | F(g0 + v * static_cast<uint32_t>(-K[2]));
        // The shift throws away the high halves and leaves the sum of the two green parts. The low
        // halves stay in R and B, where a carry out of bit 15 can reach the result.
        const uint32_t R = Y + Cr, B = Y + Cb, G = Y + ((Cb + Cr) << 16);
        auto clamp = [](int32_t k, int32_t lo, int32_t max) { return static_cast<uint32_t>(k < lo ? 0 : k - lo > max ? max : k - lo); };
        if (!rgb565) {
            // Full range white, y 255 and u = v = 128: R >> 20 is 767, and 767 - 512 = 255. For
            // RGB565 the same sum shifted by 23 is 95, and 95 - 64 = 31.
            out[0] = clamp(static_cast<int32_t>(R >> 20), 512, 255);
            out[1] = clamp(static_cast<int32_t>(G >> 20), 512, 255);
            out[2] = clamp(static_cast<int32_t>(B >> 20), 512, 255);
        } else {
            out[0] = clamp(static_cast<int32_t>(R >> 23), 64, 31);
            out[1] = clamp(static_cast<int32_t>(G >> 22), 288, 63);
            out[2] = clamp(static_cast<int32_t>(B >> 23), 64, 31);
        }
    }
};

}  // namespace cc_test

#endif
