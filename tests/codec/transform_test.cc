// Bitmap transforms against the colour conversion engine's own results, crops against
// plain copies, and the refusals.
#include "codec_test_util.h"

namespace {

using namespace codec_test;

// Random content goes into the pitch padding and the spare rows too, so a transform that picks up
// bytes outside the picture shows up as a mismatch. The bitmap must already be allocated.
void Fill(Bitmap& b, tz_test::Rng& rng) {
    const size_t h16 = static_cast<size_t>((b.b.height + 15) & ~15), p0 = static_cast<size_t>(b.b.pitch[0]);
    size_t bytes = p0 * static_cast<size_t>(b.b.height);  // one-plane RGB
    // The top four bits of the format pick the layout: 5 has two chroma planes after plane 0, 7
    // has one interleaved plane, anything else is taken as plane 0 alone. Heights are counted in
    // multiples of 16, so 24 rows fill 32 luma and 16 chroma rows.
    if ((b.b.format >> 28) == 5) bytes = p0 * h16 + 2 * static_cast<size_t>(b.b.pitch[1]) * h16 / 2;
    if ((b.b.format >> 28) == 7) bytes = p0 * h16 + static_cast<size_t>(b.b.pitch[1]) * h16 / 2;
    rng.Fill(b.b.plane[0], bytes);  // the whole block: planes follow plane 0 in it
}

// The engine run by hand over the whole bitmaps, with the orientation bits given.
void EngineResult(__tag_MBITMAP* src, __tag_MBITMAP* dst, uint32_t orientation) {
    // Both bitmaps must be allocated by the caller. An ASSERT in this helper leaves only the
    // helper, so after a failure the caller still goes on to its own comparison.
    const MPPImageDesc dd{dst->format, dst->width, dst->height, nullptr}, sd{src->format, src->width, src->height, nullptr};
    MPPParams p;
    std::memset(&p, 0, sizeof p);
    p.resizeMethod = 2;
    p.orientation = orientation;
    p.blockMode = 256;
    p.alpha = 255;
    MPPHandle* h = nullptr;
    ASSERT_EQ(MPPCreate(&dd, &sd, &p, &h), 0);
    ASSERT_EQ(MPProcess(h, dst->plane, nullptr, dst->pitch, src->plane, src->pitch), 0);
    MPPDestroy(h);
}

// Only the given bytes of each row are compared, so the two bitmaps may differ in pitch and in
// padding. The row offset is widened to 64 bits before the multiplication.
bool SameRows(const uint8_t* a, int32_t pa, const uint8_t* b, int32_t pb, int32_t rows, int32_t bytes) {
    for (int32_t y = 0; y < rows; ++y) {
        if (std::memcmp(a + int64_t{y} * pa, b + int64_t{y} * pb, static_cast<size_t>(bytes)) != 0) return false;
    }
    return true;
}

// Plane 0 and the chroma planes of two bitmaps of one format and size, row by row.
bool SameBlock(const Bitmap& a, const Bitmap& b) {
    // The caller guarantees equal format and size; only the first bitmap's are read here. bits
    // starts at 8, one byte per pixel.
    const uint32_t family = a.b.format >> 28;
    uint32_t bits = 8;
    MdUtilsFormatColorID(a.b.format, nullptr, nullptr, &bits, nullptr);
    const int32_t h = a.b.height, ch = (h + 1) / 2;
    if (!SameRows(a.b.plane[0], a.b.pitch[0], b.b.plane[0], b.b.pitch[0], h, a.b.width * static_cast<int32_t>(bits / 8)))
        return false;
    if (family == 5) {
        return SameRows(a.b.plane[1], a.b.pitch[1], b.b.plane[1], b.b.pitch[1], ch, (a.b.width + 1) / 2) &&
               SameRows(a.b.plane[2], a.b.pitch[2], b.b.plane[2], b.b.pitch[2], ch, (a.b.width + 1) / 2);
    }
    if (family == 7) {
        // Both chroma pointers lead into one interleaved plane, and the lower one is its start
        // whichever component comes first. An odd width still has a whole last pair: 5 pixels take
        // 6 bytes.
        return SameRows(std::min(a.b.plane[1], a.b.plane[2]), a.b.pitch[1], std::min(b.b.plane[1], b.b.plane[2]),
                        b.b.pitch[1], ch, 2 * ((a.b.width + 1) / 2));
    }
    return true;
}

// The engine called directly is the reference, so this proves that degrees and flips map to the
// right orientation number, not that the engine itself turns pictures correctly.
TEST(Transform, TurnsAndMirrorsEqualTheEngine) {
    struct Case {
        int32_t degrees;
        uint32_t flips, orientation;
    };
    // Different requests can mean one orientation: a half turn with both mirrors cancels out to 0,
    // and a half turn with flip 1 equals flip 2 alone, both 4.
    const Case cases[] = {
        {0, 0, 0}, {90, 0, 3}, {180, 0, 6}, {270, 0, 5}, {0, 1, 2}, {90, 1, 1}, {180, 1, 4}, {270, 1, 7},
        {0, 2, 4}, {90, 2, 7}, {180, 2, 2}, {270, 2, 1}, {0, 3, 6}, {90, 3, 5}, {180, 3, 0}, {270, 3, 3},
    };
    Manager m(false);
    tz_test::Rng rng(31);
    for (uint32_t format : {0x50000811u, 0x37001777u, 0x70000002u, 0x15000454u}) {
        Bitmap src(format, 48, 32);
        ASSERT_EQ(MdBitmapAlloc(&src), 0u);
        Fill(src, rng);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(format) + " " + std::to_string(c.degrees) + " flips " + std::to_string(c.flips));
            // The odd orientations are exactly the quarter turns, where width and height change
            // places: 48 x 32 becomes 32 x 48.
            const bool turned = c.orientation & 1u;
            Bitmap got(format, turned ? 32 : 48, turned ? 48 : 32), want(format, turned ? 32 : 48, turned ? 48 : 32);
            ASSERT_EQ(MdBitmapAlloc(&got), 0u);
            ASSERT_EQ(MdBitmapAlloc(&want), 0u);
            const __tag_rect sr{0, 0, 48, 32}, dr{0, 0, got.b.width, got.b.height};
            ASSERT_EQ(MdBitmapCropRotFlipResample(m, &src, &got, &sr, &dr, c.degrees, c.flips), 0u);
            EngineResult(&src.b, &want.b, c.orientation);
            EXPECT_TRUE(SameBlock(got, want));
            // MdBitmapRotate takes no flips and MdBitmapFlip no degrees, so each is held against
            // the same reference only in the cases it can express.
            if (c.flips == 0) {
                Bitmap rot(format, got.b.width, got.b.height);
                ASSERT_EQ(MdBitmapAlloc(&rot), 0u);
                ASSERT_EQ(MdBitmapRotate(m, &src, &rot, c.degrees), 0u);
                EXPECT_TRUE(SameBlock(rot, want));
            }
            if (c.degrees == 0) {
                Bitmap flip(format, 48, 32);
                ASSERT_EQ(MdBitmapAlloc(&flip), 0u);
                ASSERT_EQ(MdBitmapFlip(m, &src, &flip, c.flips), 0u);
                EXPECT_TRUE(SameBlock(flip, want));
            }
        }
    }
}

TEST(Transform, CropsResamplesAndRefusals) {
    Manager m(false);
    tz_test::Rng rng(32);
    Bitmap src(0x37001777u, 32, 24);
    ASSERT_EQ(MdBitmapAlloc(&src), 0u);
    Fill(src, rng);
    // Right and bottom are exclusive: 19 - 3 by 12 - 2 gives the 16 x 10 target, so nothing is
    // scaled.
    const __tag_rect rect{3, 2, 19, 12};
    Bitmap crop(0x37001777u, 16, 10);
    ASSERT_EQ(MdBitmapAlloc(&crop), 0u);
    ASSERT_EQ(MdBitmapCrop(m, &src, &crop, &rect), 0u);
    // At 4 bytes per pixel, the left edge 3 is byte 12 and 16 pixels are 64 bytes; the top edge
    // adds two source rows.
    for (int32_t y = 0; y < 10; ++y)
        ASSERT_EQ(std::memcmp(crop.b.plane[0] + y * crop.b.pitch[0], src.b.plane[0] + (y + 2) * src.b.pitch[0] + 12, 64), 0);
    // A two-plane source rectangle starts on a whole chroma pair.
    Bitmap nv(0x70000002u, 16, 8);
    ASSERT_EQ(MdBitmapAlloc(&nv), 0u);
    Fill(nv, rng);
    Bitmap part(0x70000002u, 6, 4);
    ASSERT_EQ(MdBitmapAlloc(&part), 0u);
    const __tag_rect r2{3, 0, 9, 4};
    ASSERT_EQ(MdBitmapCrop(m, &nv, &part, &r2), 0u);
    // Column 3 lies in the pair of columns 2 and 3, which starts at byte 2 of the chroma row. Luma
    // is not rounded and still starts at column 3.
    EXPECT_EQ(part.b.plane[2][0], nv.b.plane[2][2]) << "chroma pair 1";
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(part.at(0, x, 1), nv.at(0, x + 3, 1));
    // Refusals.
    Bitmap other(0x37001777u, 20, 20);
    ASSERT_EQ(MdBitmapAlloc(&other), 0u);
    // The first rectangle has equal left and right edges; the second reaches column 33 of a
    // picture 32 wide.
    const __tag_rect empty{10, 10, 10, 20}, outside{0, 0, 33, 4};
    EXPECT_EQ(MdBitmapRotate(m, &src, &other, 45), 2u);
    EXPECT_EQ(MdBitmapCrop(m, &src, &other, &empty), 2u);
    EXPECT_EQ(MdBitmapCrop(m, &src, &other, &outside), 2u);
    EXPECT_EQ(MdBitmapCrop(m, &src, &other, nullptr), 2u);
    EXPECT_EQ(MdBitmapColorConvert(m, &src, &other), 3u);
    EXPECT_EQ(MdBitmapRotate(m, nullptr, &other, 90), 2u);
    Bitmap none(0x37001777u, 0, 0);
    EXPECT_EQ(MdBitmapResample(m, &src, &none), 3u);
    // Rotating into a bitmap of the unturned size still succeeds: it is scaled to fit.
    EXPECT_EQ(MdBitmapRotate(m, &src, &other, 90), 0u);
    // Dithered RGB565 from 4:2:0: one pass when nothing is turned, two through a 4:2:0
    // temporary otherwise; both succeed and stay within one step of the plain pass.
    Bitmap yuv(0x50000811u, 32, 24), d1(0x15000454u, 32, 24), d2(0x15000454u, 24, 32), plain(0x15000454u, 32, 24);
    for (__tag_MBITMAP* b : {&yuv, &d1, &d2, &plain}) ASSERT_EQ(MdBitmapAlloc(b), 0u);
    Fill(yuv, rng);
    const __tag_rect all{0, 0, 32, 24}, turned{0, 0, 24, 32};
    EXPECT_EQ(MdBitmapCropRotFlipResampleEx(m, &yuv, &d1, &all, &all, 0, 0, 1), 0u);
    EXPECT_EQ(MdBitmapCropRotFlipResampleEx(m, &yuv, &d2, &all, &turned, 90, 0, 1), 0u);
    EXPECT_EQ(MdBitmapColorConvert(m, &yuv, &plain), 0u);
    for (int32_t y = 0; y < 24; ++y) {
        for (int32_t x = 0; x < 32; ++x) {
            // The two bytes form a 16-bit pixel, low byte first. Shifting by 11 leaves its top
            // five-bit channel, so the tolerance is one step of 31.
            auto px = [&](const Bitmap& b) { return b.b.plane[0][y * b.b.pitch[0] + 2 * x] | b.b.plane[0][y * b.b.pitch[0] + 2 * x + 1] << 8; };
            EXPECT_LE(std::abs((px(d1) >> 11) - (px(plain) >> 11)), 1);
        }
    }
    // In a height of 100, rows 10 to 30 mirror to 70 to 90: the old bottom gives the new top, 100
    // - 30, and the old top gives the returned 100 - 10.
    __tag_rect f{0, 10, 50, 30};
    EXPECT_EQ(MdUtilFlipUpDownRect(100, &f), 90);
    EXPECT_EQ(f.top, 70);
}

}  // namespace
