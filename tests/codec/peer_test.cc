// Loads against the peers: the Y plane of a load is within PSNR 35 dB of djpeg's grey
// output at the same reduction, resized by ImageMagick with the triangle filter.
#include <cmath>

#include "codec_test_util.h"
#include "jpeg/jpeg_test_util.h"

namespace {

using namespace codec_test;

// Compares only plane 0 with a one-channel reference. It does not check sizes itself and indexes
// ref by its own width, so the caller must first assert that both have the same size.
double Psnr(const Bitmap& b, const tz_jpeg_test::Pnm& ref) {
    double se = 0;
    for (int32_t y = 0; y < b.b.height; ++y) {
        for (int32_t x = 0; x < b.b.width; ++x) {
            const double d = double(b.at(0, x, y)) - ref.pixels[static_cast<size_t>(y) * ref.width + x];
            se += d * d;
        }
    }
    const double mse = se / (double(b.b.width) * b.b.height);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST(Peer, LoadsMatchDjpegAndImageMagick) {
    TZ_REQUIRE_PEERS("djpeg", "cjpeg", "convert");
    const std::string dir = tz_test::TempDir();
    // A larger, photograph-like picture made at test time beside the committed fixtures.
    const std::string big = dir + "/smooth.jpg";
    tz_jpeg_test::MustRun(tz_test::ShellQuote(tz_test::DataPath("jpeg/make_pictures.sh")) + " " + tz_test::ShellQuote(dir));
    tz_jpeg_test::MustRun("cjpeg -quality 90 -sample 2x2 " + tz_test::ShellQuote(dir + "/smooth_640x480.ppm") + " > " +
                          tz_test::ShellQuote(big));
    // n is the reduction djpeg applies before ImageMagick resizes the rest of the way. For the
    // 640x480 picture loaded at 211x157, n is 2: djpeg gives 320x240 and the triangle filter
    // shrinks that to the target.
    struct Case {
        std::string file;
        int32_t w, h, n;
    };
    const std::string base = tz_test::DataPath("jpeg/base420.jpg"), prog = tz_test::DataPath("jpeg/prog420.jpg");
    const Case cases[] = {
        {base, 100, 100, 1}, {base, 25, 25, 4}, {prog, 50, 50, 2}, {base, 37, 29, 2}, {base, 640, 480, 1},
        {big, 640, 480, 1},  {big, 160, 120, 4}, {big, 211, 157, 2}, {big, 80, 60, 8}, {big, 1000, 700, 1},
    };
    Manager m;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        Bitmap b(0x50000811u, c.w, c.h);
        ASSERT_EQ(MdBitmapLoad2(m, c.file.c_str(), 2, &b), 0u);
        const std::string pgm = dir + "/ref.pgm";
        // The exclamation mark forces the exact size even when the proportions change, as for
        // 1000x700, and -depth 8 keeps one byte per sample.
        tz_jpeg_test::MustRun("djpeg -dct int -grayscale -scale 1/" + std::to_string(c.n) + " " + tz_test::ShellQuote(c.file) +
                              " | convert - -filter Triangle -resize " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                              "! -depth 8 pgm:" + tz_test::ShellQuote(pgm));
        tz_jpeg_test::Pnm ref;
        ASSERT_TRUE(tz_jpeg_test::ReadPnm(pgm, &ref));
        // These must stop the test on a mismatch, because Psnr would read outside the reference.
        ASSERT_EQ(ref.width, c.w);
        ASSERT_EQ(ref.height, c.h);
        const double psnr = Psnr(b, ref);
        std::printf("%s %dx%d psnr %.1f dB\n", c.file.substr(c.file.rfind('/') + 1).c_str(), c.w, c.h, psnr);
        // A fixed floor, unlike a comparison with a peer's score: 35 dB allows a mean squared
        // error of about 20.6, or some 4.5 levels per sample.
        EXPECT_GE(psnr, 35.0);
    }
}

}  // namespace
