// Parts of a picture: cropped loads against the same rectangle of a whole load, JPEG
// cropping (rectangle rules, content, file replacement), and the band decoder against a
// whole load, in bands that end at a guard page.
#include <unistd.h>

#include <cmath>

#include "partial_util.h"

namespace {

using namespace codec_test;

// Rows [r.top, r.bottom) and columns [r.left, r.right) of a one-plane bitmap.
std::vector<uint8_t> Cut(const __tag_MBITMAP& b, const __tag_rect& r, int bpp) {
    // The rows are packed without pitch padding, so bitmaps with different pitches can be
    // compared. For {2, 4, 38, 30} at 3 bytes a pixel the result is 26 rows of 108 bytes, 2808 in
    // total.
    std::vector<uint8_t> out;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const uint8_t* row = b.plane[0] + int64_t{y} * b.pitch[0];
        out.insert(out.end(), row + bpp * r.left, row + bpp * r.right);
    }
    return out;
}

TEST(Crop, ARectangleLoadEqualsThatRectangleOfAWholeLoad) {
    Manager m;
    const auto jpeg = MakeJpeg(160, 120, 41);
    // used is the rectangle the call must report back. When all four edges are odd, the columns
    // move one to the left and keep their width, as {33, 17, 75, 119} becomes {32, 17, 74, 119};
    // the rows stay. With only some edges odd, as in {3, 2, 41, 30}, nothing moves.
    struct Case {
        __tag_rect asked, used;
    } cases[] = {
        {{0, 0, 160, 120}, {0, 0, 160, 120}},   {{16, 8, 96, 72}, {16, 8, 96, 72}},
        {{2, 4, 38, 30}, {2, 4, 38, 30}},       {{1, 3, 101, 51}, {0, 3, 100, 51}},  // all odd: one column left
        {{33, 17, 75, 119}, {32, 17, 74, 119}}, {{150, 110, 160, 120}, {150, 110, 160, 120}},
        {{3, 2, 41, 30}, {3, 2, 41, 30}},       {{4, 5, 40, 31}, {4, 5, 40, 31}},
    };
    for (uint32_t f : {0x16000777u, 0x16001777u, 0x15000454u}) {
        const int bpp = f == 0x15000454u ? 2 : 3;
        Bitmap whole(f, 160, 120);
        Load(m, jpeg, &whole.b);
        for (const Case& c : cases) {
            const std::string what = std::to_string(f) + " {" + std::to_string(c.asked.left) + "," + std::to_string(c.asked.top) +
                                     "," + std::to_string(c.asked.right) + "," + std::to_string(c.asked.bottom) + "}";
            SCOPED_TRACE(what);
            __tag_rect r = c.asked;
            // A size of 0 by 0 asks for the rectangle at its own scale, and the call fills in the
            // width and height.
            Bitmap b(f, 0, 0);
            MemStream s(jpeg);
            // Starting away from 0 shows two things: the picture is still read from its beginning,
            // and the position is put back afterwards.
            MStreamSeek(s, MSTREAM_SEEK_BEGIN, 5);
            ASSERT_EQ(MdBitmapLoadFilewithCrop(m, s, 160, 120, &r, &b.b), 0u);
            EXPECT_EQ(MStreamTell(s), 5);
            // The call has overwritten r with the rectangle it really used, which is why r is a
            // fresh copy of the case each time round.
            EXPECT_EQ(r.left, c.used.left);
            EXPECT_EQ(r.right, c.used.right);
            EXPECT_EQ(r.top, c.used.top);
            ASSERT_EQ(b.b.width, c.used.right - c.used.left);
            ASSERT_EQ(b.b.height, c.used.bottom - c.used.top);
            EXPECT_EQ(PixelBytes(b.b), Cut(whole.b, c.used, bpp));
        }
    }
    // Into another size: the rectangle's load, resampled.
    __tag_rect r{16, 8, 96, 72};
    // exact takes the rectangle's own size, 80 by 64, while scaled asks for 40 by 30. Resampling
    // exact into model must give the same pixels as the direct scaled load.
    Bitmap exact(0x16000777u, 0, 0), scaled(0x16000777u, 40, 30), model(0x16000777u, 40, 30);
    MemStream s(jpeg);
    // Both loads can share r because its edges are even, so the first call leaves it as it was.
    ASSERT_EQ(MdBitmapLoadFilewithCrop(m, s, 160, 120, &r, &exact.b), 0u);
    ASSERT_EQ(MdBitmapLoadFilewithCrop(m, s, 160, 120, &r, &scaled.b), 0u);
    // The resampler writes into existing pixels, so model is allocated here; the load allocates
    // for scaled itself.
    ASSERT_EQ(MdBitmapAlloc(&model), 0u);
    ASSERT_EQ(MdBitmapResample(m, &exact.b, &model.b), 0u);
    EXPECT_TRUE(SameBitmap("scaled", model.b, scaled.b));
}

TEST(Crop, LoadRefusals) {
    Manager m;
    const auto jpeg = MakeJpeg(64, 48, 42);
    MemStream s(jpeg);
    // Each row spoils one argument: the bitmap format, a rectangle with left equal to right, a
    // right edge of 65 in a picture 64 wide, a left edge of -2, and a picture width of 0.
    struct Case {
        const char* name;
        __tag_rect r;
        uint32_t format;
        int32_t pw, ph;
        MdResult want;
    } cases[] = {
        {"YUV bitmap", {0, 0, 16, 16}, 0x50000811u, 64, 48, 2}, {"empty", {8, 8, 8, 16}, 0x16000777u, 64, 48, 2},
        {"outside", {0, 0, 65, 16}, 0x16000777u, 64, 48, 2},   {"negative", {-2, 0, 16, 16}, 0x16000777u, 64, 48, 2},
        {"no picture size", {0, 0, 1, 1}, 0x16000777u, 0, 48, 2},
    };
    for (const Case& c : cases) {
        __tag_rect r = c.r;
        Bitmap b(c.format, 0, 0);
        EXPECT_EQ(MdBitmapLoadFilewithCrop(m, s, c.pw, c.ph, &r, &b.b), c.want) << c.name;
        // The stream is shared by the rows, so a refusal that moved it would also disturb the next
        // row.
        EXPECT_EQ(MStreamTell(s), 0) << c.name;
        // A refused load must leave no pixel memory behind in the caller's record.
        EXPECT_EQ(b.b.plane[0], nullptr) << c.name;
    }
    __tag_rect r{0, 0, 8, 8};
    Bitmap b(0x16000777u, 0, 0);
    // A file that cannot be opened has its own code, 4104, apart from the 2 for refused arguments.
    EXPECT_EQ(MdBitmapLoadFilewithCrop2(m, "/nonexistent.jpg", 64, 48, &r, &b.b), 4104u);
    MemStream png(Fixture("codec/tiny.png"));
    EXPECT_EQ(MdBitmapLoadFilewithCrop(m, png, 4, 4, &r, &b.b), 2u);
}

// Compares plane 0 only, over the size of a, so b must be at least as large. The result is 10 *
// log10(255 * 255 / mse): a mean squared error of about 16.3, or roughly 4 levels, gives 36 dB.
double LumaPsnr(const __tag_MBITMAP& a, const __tag_MBITMAP& b) {
    double se = 0;
    for (int32_t y = 0; y < a.height; ++y)
        for (int32_t x = 0; x < a.width; ++x) {
            const double d = double(a.plane[0][int64_t{y} * a.pitch[0] + x]) - b.plane[0][int64_t{y} * b.pitch[0] + x];
            se += d * d;
        }
    const double mse = se / (double(a.width) * a.height);
    // Identical planes would divide by zero, so they score a fixed 99, which passes the threshold
    // used below.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(Crop, JpegCropsKeepTheRectangle) {
    Manager m;
    const auto jpeg = MakeJpeg(200, 150, 43);
    Bitmap whole(0x50000811u, 200, 150);
    Load(m, jpeg, &whole.b);
    // The odd rule differs from the one for loads: with all four edges odd the last column and row
    // are dropped and the left and top stay, so {1, 3, 101, 51} becomes {1, 3, 100, 50}, 99 by 47
    // pixels. {1, 2, 101, 51} has an even top and is kept, and so is a single pixel at the far
    // corner.
    struct Case {
        __tag_rect asked, used;
    } cases[] = {
        {{1, 2, 101, 51}, {1, 2, 101, 51}},     {{1, 3, 101, 51}, {1, 3, 100, 50}},
        {{0, 0, 200, 150}, {0, 0, 200, 150}},   {{16, 16, 48, 80}, {16, 16, 48, 80}},
        {{199, 149, 200, 150}, {199, 149, 200, 150}}, {{37, 5, 190, 22}, {37, 5, 190, 22}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked.left) + "," + std::to_string(c.asked.top) + "," +
                     std::to_string(c.asked.right) + "," + std::to_string(c.asked.bottom));
        __tag_rect r = c.asked;
        MemStream s(jpeg);
        GrowStream out;
        ASSERT_EQ(MdBitmapJpgFileCrop(m, s, 200, 150, &r, 2, out), 0u);
        EXPECT_EQ(MStreamTell(s), 0);
        // Compares the four edges at once, as the call writes the rectangle it used back into r.
        EXPECT_EQ(std::memcmp(&r, &c.used, sizeof r), 0);
        const int32_t w = c.used.right - c.used.left, h = c.used.bottom - c.used.top;
        Bitmap got(0x50000811u, w, h);
        MemStream cut(out.Bytes());
        ASSERT_EQ(MdBitmapLoad(m, cut, 2, &got.b), 0u);
        // The rectangle of the whole picture, encoded once more at quality 90.
        Bitmap ref(0x50000811u, w, h);
        ASSERT_EQ(MdBitmapAlloc(&ref), 0u);
        // Only plane 0 is filled, since LumaPsnr reads no other. Rows are copied one at a time
        // because the two bitmaps can have different pitches.
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(ref.b.plane[0] + int64_t{y} * ref.b.pitch[0],
                        whole.b.plane[0] + int64_t{y + c.used.top} * whole.b.pitch[0] + c.used.left, static_cast<size_t>(w));
        // The cropped file has been through JPEG once more, so the pixels are close but not equal,
        // and the test sets a lower bound on the quality.
        EXPECT_GE(LumaPsnr(ref.b, got.b), 36.0);
    }
    // Refusals, and formats without an encoder here.
    __tag_rect r{0, 0, 16, 16};
    MemStream s(jpeg);
    GrowStream out;
    EXPECT_EQ(MdBitmapJpgFileCrop(m, s, 200, 150, &r, 4, out), 2u);
    EXPECT_EQ(MdBitmapJpgFileCrop(m, s, 200, 150, &r, 1, out), 2u);
    // The 16 by 16 rectangle does not fit a picture given as 10 by 10.
    EXPECT_EQ(MdBitmapJpgFileCrop(m, s, 10, 10, &r, 2, out), 2u);
    MemStream png(Fixture("codec/tiny.png"));
    // This rectangle lies inside the 4 by 4 size passed, so the refusal comes from the PNG data
    // and not from the bounds.
    __tag_rect small{0, 0, 2, 2};
    EXPECT_EQ(MdBitmapJpgFileCrop(m, png, 4, 4, &small, 2, out), 2u);
}

TEST(Crop, JpegCropFilesAreReplacedOnlyByAResult) {
    Manager m;
    const std::string dir = tz_test::TempDir();
    const std::string src = dir + "/src.jpg", dst = dir + "/dst.jpg";
    ASSERT_TRUE(tz_test::WriteFile(src, MakeJpeg(96, 64, 44)));
    // These bytes serve twice: as contents that must survive each failed crop, and as a source
    // that is not a JPEG.
    const std::vector<uint8_t> old(200, 0x33);
    ASSERT_TRUE(tz_test::WriteFile(dst, old));
    __tag_rect r{8, 8, 40, 40};
    // The failures have separate codes: 4102 for a source that cannot be opened, 4103 further down
    // for a destination that cannot be created.
    EXPECT_EQ(MdBitmapJpgFileCrop2(m, (dir + "/none.jpg").c_str(), 96, 64, &r, 2, dst.c_str()), 4102u);
    // Type 1 gives 0x80000 from the file call, while the stream call in the test above returns 2
    // for it.
    EXPECT_EQ(MdBitmapJpgFileCrop2(m, src.c_str(), 96, 64, &r, 1, dst.c_str()), 0x80000u);
    EXPECT_EQ(tz_test::ReadFile(dst), old);
    EXPECT_EQ(MdBitmapJpgFileCrop2(m, dst.c_str(), 96, 64, &r, 2, dst.c_str()), 2u);  // not a JPEG
    EXPECT_EQ(tz_test::ReadFile(dst), old);
    EXPECT_EQ(MdBitmapJpgFileCrop2(m, src.c_str(), 96, 64, &r, 2, (dir + "/no/dir.jpg").c_str()), 4103u);
    EXPECT_EQ(MdBitmapJpgFileCrop2(m, src.c_str(), 96, 64, &r, 2, dst.c_str()), 0u);
    MemStream cut(tz_test::ReadFile(dst));
    MdImgFileInfo info;
    ASSERT_EQ(MdGetImgFileInfo(m, cut, &info), 0u);
    // The rectangle {8, 8, 40, 40} is 32 pixels each way.
    EXPECT_EQ(info.width, 32u);
    EXPECT_EQ(info.height, 32u);
    // The source may be the destination.
    __tag_rect r2{0, 0, 10, 12};
    // The picture size is now 32 by 32, that of the file just written. This works only if the
    // source is read before the destination is replaced.
    EXPECT_EQ(MdBitmapJpgFileCrop2(m, dst.c_str(), 32, 32, &r2, 2, dst.c_str()), 0u);
    MemStream cut2(tz_test::ReadFile(dst));
    ASSERT_EQ(MdGetImgFileInfo(m, cut2, &info), 0u);
    EXPECT_EQ(info.width, 10u);
}

TEST(Crop, BandDecoderDeliversTheWholeLoadInBands) {
    Manager m;
    const auto jpeg = MakeJpeg(160, 120, 45);
    for (uint32_t f : {0x50000811u, 0x37000777u, 0x70000002u, 0x15000454u}) {
        SCOPED_TRACE(f);
        // The picture is scaled from 160 by 120, so the bands come from a resized load. The width
        // is odd, and 40 rows do not divide evenly into bands of 16.
        const int32_t w = 61, h = 40;
        Bitmap whole(f, w, h);
        Load(m, jpeg, &whole.b);
        MemStream s(jpeg);
        MStreamSeek(s, MSTREAM_SEEK_BEGIN, 11);
        MdBandDecoder* d = nullptr;
        int32_t size[2] = {w, h};
        ASSERT_EQ(MdDecoder_Create(m, s, 0, size, f, &d), 0u);
        ASSERT_NE(d, nullptr);
        // Bands of 16 rows: 16, 16, then the 8 left.
        const int32_t want[] = {16, 16, 8};
        for (int band = 0; band < 3; ++band) {
            GuardedBitmap g(f, w, want[band], 0, 7);
            g.b.height = 16;
            // The last band of 16 rows lies over a block of 8: only the rows left are written.
            ASSERT_EQ(MdDecoder_Scanlines(d, &g.b), 0u);
            // rowsDone counts rows really delivered: 16, 32, then 40 and not 48.
            EXPECT_EQ(d->rowsDone, band * 16 + want[band]);
            // The height goes back to the rows that have memory, otherwise the comparison would
            // read past the 8 rows of the last block.
            g.b.height = want[band];
            // A plain copy of the record that borrows the planes of whole. It has no destructor,
            // so moving its pointers frees nothing.
            __tag_MBITMAP part = whole.b;
            part.height = want[band];
            uint32_t v = 1;
            MdUtilsFormatColorID(f, nullptr, &v, nullptr, nullptr);
            part.plane[0] += int64_t{band} * 16 * part.pitch[0];
            // Planes 1 and 2 advance by the band's first row divided by v: with v = 2, band 1
            // starts at row 8 of those planes and band 2 at row 16. Formats without these planes
            // have null pointers, which must stay null.
            for (int k = 1; k < 3; ++k)
                if (part.plane[k]) part.plane[k] += int64_t{band} * 16 / v * part.pitch[k];
            EXPECT_TRUE(SameBitmap("band " + std::to_string(band), part, g.b));
            EXPECT_TRUE(g.CanariesIntact());
        }
        // The 40 rows are used up, so one more request is refused with 2 instead of succeeding
        // with no rows.
        Bitmap extra(f, w, 16);
        ASSERT_EQ(MdBitmapAlloc(&extra), 0u);
        EXPECT_EQ(MdDecoder_Scanlines(d, &extra.b), 2u);
        EXPECT_EQ(MdDecoder_Destroy(d), 0u);
        EXPECT_EQ(MStreamTell(s), 11);
    }
    // Refusals.
    MemStream s(jpeg);
    // Starts as a non-null value that is never followed, so the null check below proves that a
    // failed create clears the output.
    MdBandDecoder* d = reinterpret_cast<MdBandDecoder*>(&s);
    EXPECT_EQ(MdDecoder_Create(m, s, 0, nullptr, 0, &d), 2u);
    EXPECT_EQ(d, nullptr);
    MemStream png(Fixture("codec/tiny.png"));
    EXPECT_EQ(MdDecoder_Create(m, png, 0, nullptr, 0x16000777u, &d), 2u);
    ASSERT_EQ(MdDecoder_Create(m, s, 2, nullptr, 0x16000777u, &d), 0u);
    // The decoder created without a size delivers the picture's own width of 160. One bitmap is a
    // column too narrow and the other has the right width but another format, so each refusal has
    // a single cause.
    Bitmap narrow(0x16000777u, 159, 16), other(0x37000777u, 160, 16);
    ASSERT_EQ(MdBitmapAlloc(&narrow), 0u);
    ASSERT_EQ(MdBitmapAlloc(&other), 0u);
    EXPECT_EQ(MdDecoder_Scanlines(d, &narrow.b), 2u);
    EXPECT_EQ(MdDecoder_Scanlines(d, &other.b), 2u);
    EXPECT_EQ(MdDecoder_Scanlines(nullptr, &other.b), 2u);
    EXPECT_EQ(MdDecoder_Destroy(d), 0u);
    // Destroying null succeeds, while asking null for rows is an error.
    EXPECT_EQ(MdDecoder_Destroy(nullptr), 0u);
}

}  // namespace
