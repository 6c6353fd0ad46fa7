// Files the image encoder object writes decode in djpeg without a word and close to the
// picture they were made from.
#include <cmath>

#include "codec_test_util.h"
#include "jpeg/jpeg_test_util.h"

namespace {

using namespace codec_test;

// Draws a smooth picture, encodes it through the MIEnc calls into a file, has djpeg turn that file
// into a PPM and measures the error against the drawn pixels. The same picture is stored in two
// bitmap layouts, so a swapped channel order costs far more than the allowed error. The encoder is
// destroyed and the stream closed before djpeg opens the file.
TEST(MIEncPeer, FilesDecodeInDjpeg) {
    TZ_REQUIRE_PEERS("djpeg");
    Manager m;
    const std::string dir = tz_test::TempDir();
    // Neither side is a multiple of 8, so the right and bottom edges end in partly filled JPEG
    // blocks.
    const int32_t w = 97, h = 66;
    for (uint32_t colour : {0x37000777u, 0x16001777u}) {
        SCOPED_TRACE(testing::Message() << std::hex << colour);
        Bitmap pic(colour, w, h);
        ASSERT_EQ(MdBitmapAlloc(&pic), 0u);
        const bool bgr = colour == 0x37000777u;
        const int B = bgr ? 4 : 3;
        // The reference is packed without row padding in red, green, blue order, like the PPM
        // pixels, while the bitmap rows follow their pitch.
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* s = &rgb[(static_cast<size_t>(y) * w + x) * 3];
                s[0] = static_cast<uint8_t>(x * 255 / (w - 1));
                s[1] = static_cast<uint8_t>(y * 255 / (h - 1));
                // The sine keeps this channel between 28 and 228, so the cast cannot wrap.
                s[2] = static_cast<uint8_t>(128 + 100 * std::sin((x + 2 * y) / 20.0));
                uint8_t* d = pic.b.plane[0] + y * pic.b.pitch[0] + B * x;
                d[0] = bgr ? s[2] : s[0], d[1] = s[1], d[2] = bgr ? s[0] : s[2];
                if (B == 4) d[3] = 255;
            }
        const std::string path = dir + "/out.jpg", ppm = dir + "/out.ppm";
        MStream* file = MStreamOpenFromFileS(path.c_str(), 2);
        ASSERT_NE(file, nullptr);
        MIEnc* e = nullptr;
        ASSERT_EQ(MIEnc_Create(m, file, MD_FILE_JPEG, w, h, colour, &e), 0u);
        uint32_t q = 92;
        ASSERT_EQ(MIEnc_SetProp(e, 0x2101, &q, 4), 0u);
        int32_t lines = h;
        ASSERT_EQ(MIEnc_Scanlines(e, pic.b.plane, pic.b.pitch, &lines), 0u);
        ASSERT_EQ(MIEnc_Destroy(e), 0u);
        MStreamClose(file);
        std::string err;
        // Standard error is merged into the captured text, so even a warning with exit status 0
        // fails the check below.
        ASSERT_EQ(tz_test::RunCommand("djpeg -dct int -ppm -outfile " + tz_test::ShellQuote(ppm) + " " +
                                          tz_test::ShellQuote(path) + " 2>&1",
                                      &err),
                  0);
        EXPECT_EQ(err, "");
        tz_jpeg_test::Pnm out;
        ASSERT_TRUE(tz_jpeg_test::ReadPnm(ppm, &out));
        ASSERT_EQ(out.width, w);
        ASSERT_EQ(out.height, h);
        ASSERT_EQ(out.pixels.size(), rgb.size());
        double se = 0;
        for (size_t i = 0; i < rgb.size(); ++i) se += (double(out.pixels[i]) - rgb[i]) * (double(out.pixels[i]) - rgb[i]);
        // The floor of 1 on the error sum avoids dividing by zero for identical pictures. The 36
        // dB limit allows a mean squared error of about 16, or roughly 4 levels.
        const double psnr = 10 * std::log10(255.0 * 255.0 * rgb.size() / std::max(se, 1.0));
        std::printf("%08x: PSNR %.1f dB\n", colour, psnr);
        EXPECT_GE(psnr, 36.0);
    }
}

}  // namespace
