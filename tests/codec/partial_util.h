// Helpers of the stepwise, cropped, resized and transparency tests: JPEG pictures made in
// memory, the bytes of a bitmap plane by plane, and comparisons of whole bitmaps.
#ifndef TAZENDO_TESTS_CODEC_PARTIAL_UTIL_H
#define TAZENDO_TESTS_CODEC_PARTIAL_UTIL_H

#include "codec_test_util.h"
#include "jpeg/jpeg_test_util.h"
#include "support/guard.h"

namespace codec_test {

// A 4:2:0 (or grey) JPEG of seeded detail with sharp edges.
inline std::vector<uint8_t> MakeJpeg(int w, int h, uint64_t seed, uint32_t mode = OQY_JPG_SAMPLING_420,
                                     int quality = 90) {
    return tz_jpeg_test::EncodeYuv(tz_jpeg_test::SynthYuv(w, h, mode, seed), quality);
}

// Rows of every plane a picture of the format holds: bytes per row and rows, two-plane
// chroma counted once as one interleaved plane.
struct Span {
    int64_t rowBytes, rows;
    const uint8_t* start;
    int64_t pitch;
};

inline std::vector<Span> Spans(const __tag_MBITMAP& b) {
    uint32_t h = 1, v = 1, bits = 0, planes = 1, step = 1;
    EXPECT_EQ(MdUtilsFormatColorIDEx(b.format, &h, &v, &bits, &planes, &step), 0u);
    std::vector<Span> out;
    if (planes == 1) {
        out.push_back({(int64_t{b.width} * bits + 7) / 8, b.height, b.plane[0], b.pitch[0]});
        return out;
    }
    const int64_t cw = (b.width + h - 1) / h, ch = (b.height + v - 1) / v;
    out.push_back({b.width, b.height, b.plane[0], b.pitch[0]});
    if (step == 2) {
        out.push_back({2 * cw, ch, std::min(b.plane[1], b.plane[2]), b.pitch[1]});
    } else {
        out.push_back({cw, ch, b.plane[1], b.pitch[1]});
        out.push_back({cw, ch, b.plane[2], b.pitch[2]});
    }
    return out;
}

inline ::testing::AssertionResult SameBitmap(const std::string& what, const __tag_MBITMAP& expected,
                                             const __tag_MBITMAP& actual) {
    if (expected.format != actual.format || expected.width != actual.width || expected.height != actual.height)
        return ::testing::AssertionFailure() << what << ": format or size differs";
    const auto e = Spans(expected), a = Spans(actual);
    for (size_t p = 0; p < e.size(); ++p) {
        auto r = tz_test::SameBytes(what + " plane " + std::to_string(p), e[p].start, e[p].pitch, a[p].start,
                                    a[p].pitch, static_cast<int>(e[p].rowBytes), static_cast<int>(e[p].rows));
        if (!r) return r;
    }
    return ::testing::AssertionSuccess();
}

// Every byte a bitmap's picture holds, plane after plane.
inline std::vector<uint8_t> PixelBytes(const __tag_MBITMAP& b) {
    std::vector<uint8_t> out;
    for (const Span& s : Spans(b))
        for (int64_t y = 0; y < s.rows; ++y) out.insert(out.end(), s.start + y * s.pitch, s.start + y * s.pitch + s.rowBytes);
    return out;
}

// MdBitmapLoad of a whole picture into a bitmap of the format and size.
inline void Load(ZOLN_CMgr* m, const std::vector<uint8_t>& jpeg, __tag_MBITMAP* b) {
    MemStream s(jpeg);
    ASSERT_EQ(MdBitmapLoad(m, s, 2, b), 0u);
}

}  // namespace codec_test

#endif
