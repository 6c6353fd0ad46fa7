// The save road against the reference tools: saved files decode in djpeg without a word
// and close to the picture they were made from, ImageMagick reports their size, sampling
// and quality; the EXIF of a camera-like file made by exiftool (both byte orders, with a
// thumbnail) is edited, given a new thumbnail and inserted into a freshly encoded result,
// and exiftool reads what was meant and validates it.
#include <cmath>
#include <sstream>

#include "exif/mini_json.h"
#include "jpeg/jpeg_test_util.h"
#include "save_util.h"

namespace {

using namespace codec_test;
using tz_exif_test::Json;

// A smooth picture with some detail, as 8-bit R, G, B.
std::vector<uint8_t> SourceRgb(int32_t w, int32_t h) {
    // The product is taken in size_t from its first factor on, so a large size does not overflow
    // 32 bits. Both w and h must be at least 2, since the ramps below divide by w - 1 and h - 1.
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            // The ramp reaches both ends of the range: with w = 161 the columns 0, 80 and 160 give
            // 0, 127 and 255.
            p[0] = static_cast<uint8_t>(x * 255 / (w - 1));
            p[1] = static_cast<uint8_t>(y * 255 / (h - 1));
            // The sine stays between 28 and 228, so the cast needs no clamping.
            p[2] = static_cast<uint8_t>(128 + 100 * std::sin((x + 2 * y) / 30.0));
        }
    }
    return rgb;
}

// Values in range are rounded to the nearest integer, not cut: 127.5 becomes 128, while -3 gives 0
// and 255.4 gives 255.
uint8_t Clamp(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); }

// The picture laid into a bitmap of a format (full-range BT.601 for the YUV ones); `seen`
// receives the RGB the format can hold (RGB565 keeps 5, 6 and 5 bits).
void FromRgb(const std::vector<uint8_t>& rgb, __tag_MBITMAP* b, std::vector<uint8_t>* seen) {
    // Fills planes that the caller has already allocated, stepping rows by the bitmap's pitch and
    // not by its width. `seen` starts as a copy of the source, and only the RGB565 branch changes
    // it; the YUV branch leaves it alone, so the chroma averaging counts as loss when the decoded
    // file is measured.
    const int32_t w = b->width, h = b->height;
    *seen = rgb;
    auto px = [&](int32_t x, int32_t y) { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; };
    switch (b->format) {
    // Four bytes a pixel in the order B, G, R and a constant 255, so the source's R (index 0)
    // lands in byte 2.
    case 0x37000777u:
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* d = b->plane[0] + y * b->pitch[0] + 4 * x;
                d[0] = px(x, y)[2], d[1] = px(x, y)[1], d[2] = px(x, y)[0], d[3] = 255;
            }
        return;
    case 0x15000454u:
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* s = px(x, y);
                // Red takes the top five bits, green six, blue five. The pixel 200, 100, 50
                // becomes 25 << 11 | 25 << 5 | 6 = 52006.
                const uint16_t v = static_cast<uint16_t>((s[0] >> 3) << 11 | (s[1] >> 2) << 5 | (s[2] >> 3));
                std::memcpy(b->plane[0] + y * b->pitch[0] + 2 * x, &v, 2);
                uint8_t* k = &(*seen)[(static_cast<size_t>(y) * w + x) * 3];
                // The top bits are repeated in the freed low ones, so that full scale stays full
                // scale: 255 gives 31 << 3 | 7 = 255, where a plain shift would stop at 248. A red
                // of 200 comes back as 25 << 3 | 6 = 206.
                k[0] = static_cast<uint8_t>((s[0] >> 3) << 3 | s[0] >> 5);
                k[1] = static_cast<uint8_t>((s[1] >> 2) << 2 | s[1] >> 6);
                k[2] = static_cast<uint8_t>((s[2] >> 3) << 3 | s[2] >> 5);
            }
        return;
    default: break;
    }
    // Planar or two-plane 4:2:0; the bitmap's planes 1 and 2 point at its U and V samples.
    const uint32_t step = b->format == 0x70001002u ? 2 : 1;
    // The three weights add up to 1, so a grey pixel keeps its value and the luma covers 0 to 255.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* s = px(x, y);
            b->plane[0][y * b->pitch[0] + x] = Clamp(0.299 * s[0] + 0.587 * s[1] + 0.114 * s[2]);
        }
    // Chroma sizes are rounded up, so an odd last row or column gets a sample of its own: 161 x
    // 121 pixels have 81 x 61 of them.
    for (int32_t y = 0; y < (h + 1) / 2; ++y)
        for (int32_t x = 0; x < (w + 1) / 2; ++x) {
            double u = 0, v = 0;
            int n = 0;
            // The loop conditions cut the 2 x 2 block at the picture's edge, and n counts the
            // pixels that were really there. For w = 161 the sample x = 80 covers column 160
            // alone, so it is the mean of two pixels, or of one in the bottom right corner. A
            // fixed division by 4 would darken or tint those edges.
            for (int32_t dy = 0; dy < 2 && 2 * y + dy < h; ++dy)
                for (int32_t dx = 0; dx < 2 && 2 * x + dx < w; ++dx, ++n) {
                    const uint8_t* s = px(2 * x + dx, 2 * y + dy);
                    // The offset 128 is added once for each pixel, so that dividing the sum by n
                    // leaves it at 128.
                    u += -0.168736 * s[0] - 0.331264 * s[1] + 0.5 * s[2] + 128;
                    v += 0.5 * s[0] - 0.418688 * s[1] - 0.081312 * s[2] + 128;
                }
            // A step of 2 writes every other byte, which lets U and V share rows in the two-plane
            // layout; with separate planes the step is 1.
            b->plane[1][y * b->pitch[1] + x * step] = Clamp(u / n);
            b->plane[2][y * b->pitch[2] + x * step] = Clamp(v / n);
        }
}

// Peak signal-to-noise ratio in dB. The length of `a` drives the loop, so `b` must be at least as
// long. Equal pictures would divide by zero and get 99 instead. If every sample is off by 1, the
// result is 10 * log10(65025), about 48.1 dB.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.size() / se);
}

std::string Q(const std::string& s) { return tz_test::ShellQuote(s); }

// A command that fails is recorded but does not end the test: whatever it printed is still
// returned, and the caller's comparison then shows it.
std::string Output(const std::string& command) {
    std::string out;
    EXPECT_EQ(tz_test::RunCommand(command, &out), 0) << command;
    return out;
}

bool DecodesCleanly(const std::string& path, const std::string& ppm) {
    std::string err;
    // The picture goes to its own file and stderr is joined to stdout, so the captured text holds
    // nothing but messages. A mere warning from djpeg therefore fails the check too. The result is
    // returned as well so that callers can stop before they read a PPM that may not be there.
    const int rc = tz_test::RunCommand("djpeg -dct int -ppm -outfile " + Q(ppm) + " " + Q(path) + " 2>&1", &err);
    EXPECT_EQ(err, "") << path;
    return rc == 0 && err.empty();
}

TEST(SavePeer, FilesDecodeAndReportSizeSamplingAndQuality) {
    TZ_REQUIRE_PEERS("djpeg", "identify");
    Manager m;
    const std::string dir = tz_test::TempDir();
    // Neither side is a multiple of the 16 pixels of a 4:2:0 block: 161 = 10 * 16 + 1 and 121 = 7
    // * 16 + 9. The encoder has to pad on the right and at the bottom.
    const int32_t w = 161, h = 121;
    const auto rgb = SourceRgb(w, h);
    for (uint32_t f : {0x50000811u, 0x70001002u, 0x37000777u, 0x15000454u}) {
        Bitmap b(f, w, h);
        ASSERT_EQ(MdBitmapAlloc(&b), 0u);
        std::vector<uint8_t> seen;
        FromRgb(rgb, &b.b, &seen);
        // Both qualities are saved from the same bitmap, so a save that altered its source would
        // show in the second round. The path is the same too, so the second file replaces the
        // first.
        for (uint32_t q : {98u, 75u}) {
            SCOPED_TRACE(std::to_string(f) + " quality " + std::to_string(q));
            const std::string path = dir + "/save.jpg", ppm = dir + "/save.ppm";
            ASSERT_EQ(MdBitmapSaveEx2(m, path.c_str(), 2, &b.b, q, f), 0u);
            ASSERT_TRUE(DecodesCleanly(path, ppm));
            // 2x2,1x1,1x1 is 4:2:0. A JPEG does not store its quality; ImageMagick works it out
            // from the quantization tables, so an equal number means that the tables were scaled
            // as it expects.
            EXPECT_EQ(Output("identify -format '%w %h %[jpeg:sampling-factor] %Q' " + Q(path)),
                      "161 121 2x2,1x1,1x1 " + std::to_string(q));
            tz_jpeg_test::Pnm out;
            ASSERT_TRUE(tz_jpeg_test::ReadPnm(ppm, &out));
            // Must hold before Psnr runs, which indexes the second picture by the length of the
            // first.
            ASSERT_EQ(out.pixels.size(), seen.size());
            // Measured against `seen` and not against the source, so the bits that RGB565 drops
            // before the save are not blamed on the encoder.
            const double psnr = Psnr(out.pixels, seen);
            std::printf("format %08x quality %u: PSNR %.1f dB against the picture\n", f, q, psnr);
            // RGB565 comes back through the post-processor's widening of its 5 and 6 bits.
            EXPECT_GE(psnr, f == 0x15000454u ? 32.0 : q == 98 ? 40.0 : 38.0);
        }
    }
}

// exiftool's findings that the EXIF library's writer explains.
const std::vector<std::string> kAllowedWarnings = {
    // IFD1 ImageWidth/ImageLength of the thumbnail, which this format writes.
    "IFD1 tag 0x0100 ImageWidth is not allowed in JPEG",
    "IFD1 tag 0x0101 ImageHeight is not allowed in JPEG",
};

Json ToolRead(const std::string& path) {
    Json doc;
    // -G1 puts the group before each tag, which gives the keys used below, such as IFD0:Model; -n
    // prints plain numbers in place of words, so an orientation reads 6 and not a phrase. The JSON
    // is an array with one object for each file, hence the first item is returned.
    const std::string out = Output("exiftool -j -n -G1 " + Q(path));
    EXPECT_TRUE(Json::Parse(out, &doc)) << out;
    return doc.kind == Json::Array && !doc.items.empty() ? doc.items[0] : Json();
}

// Turns a tag into text that can be compared. A missing tag gives a marker of its own, so a
// deletion can be asserted and is not confused with an empty value.
std::string Field(const Json& doc, const std::string& tag) {
    const Json* j = doc.Get(tag);
    if (!j) return "<absent>";
    if (j->kind == Json::Number) {
        std::ostringstream s;
        // Default stream formatting keeps six significant digits: 0.004 and 4000 print as written,
        // but a value of a million or more would switch to exponent form and no longer match
        // std::to_string.
        s << j->number;
        return s.str();
    }
    return j->text;
}

class SaveRoad : public ::testing::TestWithParam<const char*> {
protected:
    // Builds a new camera file for each test in the byte order of the test's parameter. The tests
    // write their results under other names in the same folder.
    void SetUp() override {
        TZ_REQUIRE_PEERS("djpeg", "cjpeg", "convert", "identify", "exiftool");
        dir_ = tz_test::TempDir();
        // A camera's file: 320 x 240 pixels (its EXIF still says 4000 x 3000), EXIF in the
        // given byte order, a 160 x 120 thumbnail.
        camera_ = dir_ + "/camera.jpg";
        const std::string ppm = dir_ + "/camera.ppm", thumb = dir_ + "/thumb.jpg";
        // The PPM comes first, as both the main JPEG and the thumbnail are made from it.
        tz_jpeg_test::MustRun("convert -size 320x240 gradient:navy-orange " + Q(ppm));
        tz_jpeg_test::MustRun("cjpeg -quality 92 " + Q(ppm) + " > " + Q(camera_));
        // ImageMagick keeps the aspect ratio when it resizes. 320 x 240 and 160 x 120 are both
        // 4:3, so the thumbnail has exactly the size that the tests ask the handles for.
        tz_jpeg_test::MustRun("convert " + Q(ppm) + " -resize 160x120 ppm:- | cjpeg -quality 80 > " + Q(thumb));
        // A # after a tag name sets the raw number. The thumbnail argument is quoted as a whole
        // because its < would otherwise be a redirection for the shell.
        tz_jpeg_test::MustRun("exiftool -q -overwrite_original -ExifByteOrder=" + std::string(GetParam()) +
                              " -Make=Camco -Model='Z 10' -Software=CamOS -Orientation#=6 -ExposureTime=0.004"
                              " -FNumber=2.8 -ISO=200 -DateTimeOriginal='2024:05:06 07:08:09' -WhiteBalance#=0"
                              " -ExifImageWidth#=4000 -ExifImageHeight#=3000 -XResolution=72 -YResolution=72"
                              " -ResolutionUnit=inches"
                              " '-ThumbnailImage<=" + thumb + "' " + Q(camera_));
        // Checks the starting point. Without it, a Model that exiftool had failed to write would
        // later look like one that the test deleted.
        const Json before = ToolRead(camera_);
        ASSERT_EQ(Field(before, "IFD0:Model"), "Z 10");
        ASSERT_EQ(Field(before, "ExifIFD:ExifImageWidth"), "4000");
        // Without -b exiftool prints a short note in place of a binary value, so the test looks
        // for that note.
        ASSERT_NE(Field(before, "IFD1:ThumbnailImage").find("Binary data"), std::string::npos);
    }
    std::string dir_, camera_;
};

TEST_P(SaveRoad, EditedExifInAFreshlyEncodedResult) {
    Manager m;
    // One stream serves two readers in turn, first the EXIF handle and then the bitmap load.
    MStream* in = MStreamOpenFromFileS(camera_.c_str(), 1);
    ASSERT_NE(in, nullptr);
    MEXIF_HANDLE* h = nullptr;
    ASSERT_EQ(MExif_Create(nullptr, &h), 0);
    ASSERT_EQ(MExif_InitFromStream(h, in), 0);
    uint32_t wh[2] = {0, 0};
    // The size of the receiving buffer in bytes: two 32-bit numbers, the thumbnail's width and
    // height.
    int32_t size = 8;
    ASSERT_EQ(MExif_GetFieldData(h, 0xFFFF00F3u, wh, &size), 0);
    EXPECT_EQ(wh[0], 160u);
    EXPECT_EQ(wh[1], 120u);
    // The result picture: the camera's file loaded as planar 4:2:0.
    Bitmap result(0x50000811u, 0, 0);
    // The bitmap was made with width and height 0, so size and planes come from the load. The 320
    // x 240 reported at the end rests on this.
    ASSERT_EQ(MdBitmapLoad(m, in, 2, &result), 0u);
    // The handle is edited and read further after this, so it has to work without its source
    // stream.
    MStreamClose(in);
    // A new thumbnail, 96 x 72, at quality 75.
    Bitmap thumb(0x37000777u, 96, 72);
    ASSERT_EQ(MdBitmapAlloc(&thumb), 0u);
    // Scales by 0.3 both ways (320 to 96, 240 to 72) and changes from planar 4:2:0 to four bytes a
    // pixel in the same call.
    ASSERT_EQ(MdBitmapResample(m, &result, &thumb), 0u);
    GrowStream t;
    ASSERT_EQ(MdBitmapSaveEx(m, t, 2, &thumb, 75, 0x37000777u), 0u);
    const auto thumbBytes = t.Bytes();
    // This field takes a finished JPEG. The bytes are kept, since the thumbnail taken out of the
    // result must equal them.
    ASSERT_EQ(MExif_SetFieldData(h, 0xFFFF00F4u, thumbBytes.data(), static_cast<int32_t>(thumbBytes.size())), 0);
    // Deletions, then the edits as two-byte fields; a value of another size is refused.
    ASSERT_EQ(MExif_DeleteFieldData(h, 0x0110), 0);
    ASSERT_EQ(MExif_DeleteFieldData(h, 0x0131), 0);
    // The variables have four bytes but the calls pass a size of 2, so only the first two are
    // handed over; on a little-endian machine these hold the 1.
    const uint32_t orientation = 1, whiteBalance = 1;
    ASSERT_EQ(MdExifSetFieldData(h, 0x0112, &orientation, 2), 0u);
    ASSERT_EQ(MdExifSetFieldData(h, 0xA403, &whiteBalance, 2), 0u);
    EXPECT_EQ(MdExifSetFieldData(h, 0x0112, &orientation, 4), 2u);
    // The result at quality 98 into a memory stream, the EXIF block inserted, the file written.
    GrowStream out;
    // The JPEG must be complete in the stream before the EXIF block can be inserted into it.
    ASSERT_EQ(MdBitmapSaveEx(m, out, 2, &result, 98, result.b.format), 0u);
    uint8_t* block = nullptr;
    int32_t blockSize = 0;
    // The block belongs to the span between lock and unlock: it is inserted within it, and the
    // handle is destroyed only afterwards.
    ASSERT_EQ(MExif_LockExifData(h, &block, &blockSize), 0);
    ASSERT_EQ(MExif_AddExifToJpegFile(out, block, blockSize), 0);
    MExif_UnLockExifData(h);
    MExif_Destroy(h);
    const std::string path = dir_ + "/result.jpg";
    ASSERT_TRUE(tz_test::WriteFile(path, out.Bytes()));

    ASSERT_TRUE(DecodesCleanly(path, dir_ + "/result.ppm"));
    // Still quality 98: the thumbnail's quality of 75 must not show in the main picture.
    EXPECT_EQ(Output("identify -format '%w %h %[jpeg:sampling-factor] %Q' " + Q(path)), "320 240 2x2,1x1,1x1 98");
    const Json doc = ToolRead(path);
    EXPECT_EQ(Field(doc, "IFD0:Make"), "Camco");
    EXPECT_EQ(Field(doc, "IFD0:Model"), "<absent>");
    EXPECT_EQ(Field(doc, "IFD0:Software"), "<absent>");
    EXPECT_EQ(Field(doc, "IFD0:Orientation"), "1");
    EXPECT_EQ(Field(doc, "ExifIFD:WhiteBalance"), "1");
    // Fields that no call touched have to survive the rewriting with their values.
    EXPECT_EQ(Field(doc, "ExifIFD:ExposureTime"), "0.004");
    EXPECT_EQ(Field(doc, "ExifIFD:ISO"), "200");
    EXPECT_EQ(Field(doc, "ExifIFD:DateTimeOriginal"), "2024:05:06 07:08:09");
    // The camera file said 4000 x 3000 and nothing in this test sets these two tags, so the
    // library itself has to bring them in line with the encoded picture.
    EXPECT_EQ(Field(doc, "ExifIFD:ExifImageWidth"), "320");
    EXPECT_EQ(Field(doc, "ExifIFD:ExifImageHeight"), "240");
    EXPECT_EQ(Field(doc, "IFD1:ThumbnailLength"), std::to_string(thumbBytes.size()));
    const std::string extracted = dir_ + "/extracted.jpg";
    tz_jpeg_test::MustRun("exiftool -b -ThumbnailImage " + Q(path) + " > " + Q(extracted));
    // Equal byte for byte: the thumbnail was stored as given and not encoded again.
    EXPECT_EQ(tz_test::ReadFile(extracted), thumbBytes);
    EXPECT_EQ(Output("identify -format '%w %h %Q' " + Q(extracted)), "96 72 75");
    EXPECT_EQ(tz_test::UnexpectedExiftoolWarnings(path, kAllowedWarnings), std::vector<std::string>{});
}

// The image library's own handle on a copy of the camera's file: edited, given a thumbnail
// from a picture and written back into the same stream.
TEST_P(SaveRoad, ImageLibraryHandleWritesBack) {
    Manager m;
    const auto bytes = tz_test::ReadFile(camera_);
    // Opened without a block of its own, the stream grows as it is written.
    MStream* s = MStreamOpenFromMemoryBlock(nullptr, 0);
    ASSERT_EQ(MStreamWrite(s, bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
    MDEXIF_HANDLE* h = nullptr;
    // The stream is handed over as the write left it, with no seek in between, so the handle has
    // to find the start of the file by itself.
    ASSERT_EQ(MdExifCreate(m, s, &h), 0u);
    uint32_t wh[2] = {0, 0};
    int32_t size = 8;
    ASSERT_EQ(MdExifGetFieldData(h, 0xFFFF00F3u, wh, &size), 0u);
    EXPECT_EQ(wh[0], 160u);
    const uint16_t orientation = 8;
    ASSERT_EQ(MdExifSetFieldData(h, 0x0112, &orientation, 2), 0u);
    const char artist[] = "Nobody";
    ASSERT_EQ(MdExifSetFieldData(h, 0x8298, artist, sizeof artist), 0u);
    Bitmap pic(0x50000811u, 64, 48);
    ASSERT_EQ(MdBitmapAlloc(&pic), 0u);
    FillPicture(&pic.b, 1);
    // Unlike the field that takes JPEG bytes, this one takes a bitmap. The size passed is that of
    // the structure, not of its pixels, and the library does the encoding.
    ASSERT_EQ(MdExifSetFieldData(h, 0xFFFF00F1u, &pic.b, static_cast<int32_t>(sizeof pic.b)), 0u);
    // The stream is read only after this call, so by now the edits must have been written into it.
    // The stream itself stays open and is closed by the test.
    ASSERT_EQ(MdExifDestroy(h), 0u);
    const std::string path = dir_ + "/written_back.jpg";
    ASSERT_TRUE(tz_test::WriteFile(path, tz_jpeg_test::StreamBytes(s)));
    MStreamClose(s);
    ASSERT_TRUE(DecodesCleanly(path, dir_ + "/written_back.ppm"));
    const Json doc = ToolRead(path);
    EXPECT_EQ(Field(doc, "IFD0:Orientation"), "8");
    EXPECT_EQ(Field(doc, "IFD0:Copyright"), "Nobody");
    EXPECT_EQ(Field(doc, "IFD0:Model"), "Z 10");
    EXPECT_EQ(Field(doc, "ExifIFD:ISO"), "200");
    const std::string extracted = dir_ + "/extracted.jpg";
    tz_jpeg_test::MustRun("exiftool -b -ThumbnailImage " + Q(path) + " > " + Q(extracted));
    // No quality was passed for this thumbnail, so the library's own 90 applies, the same as for a
    // plain MdBitmapSave.
    EXPECT_EQ(Output("identify -format '%w %h %Q' " + Q(extracted)), "64 48 90");
    EXPECT_EQ(tz_test::UnexpectedExiftoolWarnings(path, kAllowedWarnings), std::vector<std::string>{});
}

// Runs each test of the fixture twice, with little-endian (II) and big-endian (MM) EXIF.
INSTANTIATE_TEST_SUITE_P(ByteOrders, SaveRoad, ::testing::Values("II", "MM"));

}  // namespace
