// Helpers of the stepwise, cropped, resized and transparency tests: JPEG pictures made in
// memory, the bytes of a bitmap plane by plane, and comparisons of whole bitmaps.
#ifndef TAZENDO_TESTS_CODEC_PARTIAL_UTIL_H
#define TAZENDO_TESTS_CODEC_PARTIAL_UTIL_H

#include <algorithm>
#include <memory>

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
struct PlaneShape {
    int64_t rowBytes, rows;
};

inline std::vector<PlaneShape> Shapes(uint32_t format, int32_t w, int32_t h) {
    uint32_t hs = 1, vs = 1, bits = 0, planes = 1, step = 1;
    EXPECT_EQ(MdUtilsFormatColorIDEx(format, &hs, &vs, &bits, &planes, &step), 0u);
    if (planes == 1) return {{(int64_t{w} * bits + 7) / 8, h}};
    const int64_t cw = (w + hs - 1) / hs, ch = (h + vs - 1) / vs;
    if (step == 2) return {{w, h}, {2 * cw, ch}};
    return {{w, h}, {cw, ch}, {cw, ch}};
}

struct Span {
    int64_t rowBytes, rows;
    const uint8_t* start;
    int64_t pitch;
};

inline std::vector<Span> Spans(const __tag_MBITMAP& b) {
    const auto shapes = Shapes(b.format, b.width, b.height);
    std::vector<Span> out;
    for (size_t p = 0; p < shapes.size(); ++p) {
        // Two-plane chroma starts at the lower of its two pointers.
        const uint8_t* start = p == 1 && shapes.size() == 2 ? std::min(b.plane[1], b.plane[2]) : b.plane[p];
        out.push_back({shapes[p].rowBytes, shapes[p].rows, start, b.pitch[p]});
    }
    return out;
}

// A bitmap whose planes each end right at a guard page, `extra` bytes of pitch beyond
// the row's bytes.
struct GuardedBitmap {
    std::vector<std::unique_ptr<tz_test::GuardedPlane>> planes;
    __tag_MBITMAP b{};
    GuardedBitmap(uint32_t f, int32_t w, int32_t h, int extra, unsigned align) {
        b.format = f, b.width = w, b.height = h;
        for (const PlaneShape& s : Shapes(f, w, h))
            planes.emplace_back(new tz_test::GuardedPlane(static_cast<int>(s.rowBytes), static_cast<int>(s.rows),
                                                          s.rowBytes + extra, align));
        b.plane[0] = planes[0]->base();
        b.pitch[0] = static_cast<int32_t>(planes[0]->pitch());
        if (planes.size() == 3) {
            for (int k = 1; k < 3; ++k) b.plane[k] = planes[k]->base(), b.pitch[k] = static_cast<int32_t>(planes[k]->pitch());
        } else if (planes.size() == 2) {
            // V first: V at the plane's first byte, U one on.
            b.plane[2] = planes[1]->base(), b.plane[1] = planes[1]->base() + 1;
            b.pitch[1] = b.pitch[2] = static_cast<int32_t>(planes[1]->pitch());
        }
    }
    bool CanariesIntact() const {
        for (const auto& p : planes)
            if (!p->buffer().CanariesIntact()) return false;
        return true;
    }
};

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
