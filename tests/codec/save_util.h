// Helpers of the saving tests: pictures of every pixel format with seeded content, and the
// JPEG codec driven by hand as the reference for what the save road must produce.
#ifndef TAZENDO_TESTS_CODEC_SAVE_UTIL_H
#define TAZENDO_TESTS_CODEC_SAVE_UTIL_H

#include "codec_test_util.h"
#include "jpeg/jpeg.h"

namespace codec_test {

// Fills every sample the bitmap's format has with smooth, seeded content.
inline void FillPicture(__tag_MBITMAP* b, uint64_t seed) {
    uint32_t h = 1, v = 1, bits = 8, planes = 1, step = 1;
    ASSERT_EQ(MdUtilsFormatColorIDEx(b->format, &h, &v, &bits, &planes, &step), 0u);
    tz_test::Rng rng(seed);
    const int64_t w = b->width, rows = b->height;
    auto value = [&](int64_t x, int64_t y, int p) {
        return static_cast<uint8_t>((x * 200 / w + y * 150 / rows + 70 * p + rng.Range(0, 12)) & 255);
    };
    const int64_t bytes0 = w * (bits / 8 ? bits / 8 : 1);
    for (int64_t y = 0; y < rows; ++y)
        for (int64_t x = 0; x < bytes0; ++x) b->plane[0][y * b->pitch[0] + x] = value(x / (bits / 8 ? bits / 8 : 1), y, static_cast<int>(x % 4));
    if (planes != 3) return;
    const int64_t cw = (w + h - 1) / h, ch = (rows + v - 1) / v;
    for (int p = 1; p < 3; ++p)
        for (int64_t y = 0; y < ch; ++y)
            for (int64_t x = 0; x < cw; ++x) b->plane[p][y * b->pitch[p] + x * step] = value(x * h, y * v, p);
}

// The JPEG codec's own file of planes in a layout (format and sampling of the codec).
inline std::vector<uint8_t> EncodeDirect(uint8_t* const planes[3], const int32_t pitches[3], int32_t w, int32_t h,
                                         uint32_t format, uint32_t sampling, uint32_t quality) {
    MStream* s = MStreamOpenFromMemoryBlock(nullptr, 0);
    oqyJpgEncoderCreateInfo info{};
    info.stream = s;
    info.width = w;
    info.height = h;
    info.outputBufferSize = 4096;
    info.format = format;
    info.sampling = sampling;
    oqyJpgEncoderHandle e = nullptr;
    EXPECT_EQ(oqyJpgEncoderCreate(&e, &info), 0u);
    const uint32_t rounding = 1;
    EXPECT_EQ(oqyJpgEncoderSetProp(e, OQY_JPG_ENC_PROP_QUALITY_MODE, &rounding, 4), 0u);
    EXPECT_EQ(oqyJpgEncoderSetProp(e, OQY_JPG_ENC_PROP_QUALITY, &quality, 4), 0u);
    uint8_t* p[3] = {planes[0], planes[1], planes[2]};
    int32_t pitch[3] = {pitches[0], pitches[1], pitches[2]};
    int32_t first = 0, lines = h;
    EXPECT_EQ(oqyJpgEncoderScanlines(e, p, pitch, &first, &lines), 0u);
    EXPECT_EQ(oqyJpgEncoderDestroy(e), 0u);
    std::vector<uint8_t> out(static_cast<size_t>(MStreamGetSize(s)));
    MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0);
    MStreamRead(s, out.data(), static_cast<uint32_t>(out.size()));
    MStreamClose(s);
    return out;
}

// What saving a bitmap of any format must give: its pixels converted to full-range 4:2:0
// by the post-processor in one pass, then encoded by the codec.
inline std::vector<uint8_t> Reference420(const __tag_MBITMAP& b, uint32_t quality) {
    const int32_t w = b.width, h = b.height;
    const int32_t pitch = (w + 15) & ~15;
    const int32_t rows = (h + 15) & ~15;
    std::vector<uint8_t> yuv(static_cast<size_t>(pitch) * rows * 3 / 2, 0);
    uint8_t* planes[3] = {yuv.data(), yuv.data() + pitch * rows, yuv.data() + pitch * rows + pitch / 2 * (rows / 2)};
    int32_t pitches[3] = {pitch, pitch / 2, pitch / 2};
    if (b.format == 0x50000811u || b.format == 0x50001811u) {
        return EncodeDirect(b.plane, b.pitch, w, h, OQY_JPG_FORMAT_YUV420, OQY_JPG_SAMPLING_420, quality);
    }
    const MPPImageDesc dst{0x50001811u, w, h, nullptr}, src{b.format, w, h, nullptr};
    MPPParams params{};
    params.blockMode = (w % 2 == 0 && h % 2 == 0) ? 2 : 1;
    params.alpha = 255;
    MPPHandle* pp = nullptr;
    EXPECT_EQ(MPPCreate(&dst, &src, &params, &pp), 0);
    EXPECT_EQ(MPProcess(pp, planes, nullptr, pitches, b.plane, b.pitch), 0);
    MPPDestroy(pp);
    return EncodeDirect(planes, pitches, w, h, OQY_JPG_FORMAT_YUV420, OQY_JPG_SAMPLING_420, quality);
}

}  // namespace codec_test

#endif
