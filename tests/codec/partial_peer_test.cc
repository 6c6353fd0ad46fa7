// The cropping and resizing roads against the JPEG peers: JPEG crops as good as the
// peer's lossless crop re-encoded by the peer at the same quality, unaligned crops on
// luma, and resized files that djpeg reads without a word, within budget and at size.
#include <cmath>

#include "partial_util.h"

namespace {

using namespace codec_test;
using tz_jpeg_test::MustRun;
using tz_test::ShellQuote;

// Scores two decoded images against a peak of 255; a mean squared error of 1, for example, gives
// about 48.1 dB. Identical images score 99 because the logarithm would otherwise divide by zero.
// When the sample counts differ or are zero it returns 0 before the loop, which would read past
// the shorter buffer.
double Psnr(const tz_jpeg_test::Pnm& a, const tz_jpeg_test::Pnm& b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.channels, b.channels);
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 0;
    double se = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = double(a.pixels[i]) - b.pixels[i];
        se += d * d;
    }
    const double mse = se / double(a.pixels.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A failed read only records a failure, with the path in its message, and the test goes on with
// whatever is in p; Psnr then turns an empty image into 0.
tz_jpeg_test::Pnm Read(const std::string& path) {
    tz_jpeg_test::Pnm p;
    EXPECT_TRUE(tz_jpeg_test::ReadPnm(path, &p)) << path;
    return p;
}

// Writes a rectangle as WxH+X+Y, the form both jpegtran and convert take for -crop. Right and
// bottom are exclusive: {32, 16, 288, 208} becomes 256x192+32+16.
std::string Geometry(const __tag_rect& r) {
    return std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" + std::to_string(r.left) + "+" +
           std::to_string(r.top);
}

class PartialPeer : public ::testing::Test {
protected:
    // Runs before each test, so every test has its own source_. Sampling 2x2 makes it 4:2:0, which
    // sets the 16 x 16 block grid the crop tests depend on.
    void SetUp() override {
        TZ_REQUIRE_PEERS("djpeg", "cjpeg", "jpegtran", "convert");
        dir_ = tz_test::TempDir();
        MustRun(ShellQuote(tz_test::DataPath("jpeg/make_pictures.sh")) + " " + ShellQuote(dir_));
        source_ = dir_ + "/src.jpg";
        MustRun("cjpeg -quality 92 -sample 2x2 " + ShellQuote(dir_ + "/noise_640x480.ppm") + " > " + ShellQuote(source_));
    }
    std::string dir_, source_;
};

TEST_F(PartialPeer, JpegCropsMatchThePeersLosslessCropReencoded) {
    Manager m;
    // Every edge is a multiple of 16, the MCU size of a 4:2:0 JPEG. jpegtran can only cut
    // losslessly at an MCU's left and top, so with other values its output would start elsewhere
    // and no longer match our crop sample by sample.
    const __tag_rect aligned[] = {{32, 16, 288, 208}, {0, 0, 640, 480}, {112, 96, 496, 480}};
    for (const __tag_rect& rect : aligned) {
        SCOPED_TRACE(Geometry(rect));
        const std::string lossless = dir_ + "/lossless.jpg", ours = dir_ + "/ours.jpg";
        MustRun("jpegtran -crop " + Geometry(rect) + " " + ShellQuote(source_) + " > " + ShellQuote(lossless));
        // The lossless crop decoded with the accurate DCT is the common reference; both our file
        // and the peer's are scored against it.
        MustRun("djpeg -dct int " + ShellQuote(lossless) + " > " + ShellQuote(dir_ + "/ref.ppm"));
        // The peer's road decodes the same crop and encodes it again at quality 90, so its score
        // shows how much one such re-encode costs.
        MustRun("djpeg -dct fast -nosmooth " + ShellQuote(lossless) + " | cjpeg -quality 90 -dct fast | djpeg -dct int > " +
                ShellQuote(dir_ + "/peer.ppm"));
        // The call takes a pointer to a rectangle it may write to, while the table is const, so
        // each pass hands over a copy.
        __tag_rect r = rect;
        ASSERT_EQ(MdBitmapJpgFileCrop2(m, source_.c_str(), 640, 480, &r, 2, ours.c_str()), 0u);
        MustRun("djpeg -dct int " + ShellQuote(ours) + " > " + ShellQuote(dir_ + "/ours.ppm"));
        const auto ref = Read(dir_ + "/ref.ppm");
        const double mine = Psnr(Read(dir_ + "/ours.ppm"), ref), peer = Psnr(Read(dir_ + "/peer.ppm"), ref);
        std::printf("crop %s: ours %.2f dB, peer %.2f dB\n", Geometry(rect).c_str(), mine, peer);
        // The bound is relative: if the peer reaches 38.0 dB, ours needs 37.5.
        EXPECT_GE(mine, peer - 0.5);
    }
}

TEST_F(PartialPeer, UnalignedJpegCropsOnLuma) {
    // An odd left or top moves 4:2:0 chroma by up to a pixel, so luma alone is compared,
    // with the rectangle cut from the source's own luma.
    Manager m;
    MustRun("djpeg -dct int -grayscale " + ShellQuote(source_) + " > " + ShellQuote(dir_ + "/grey.pgm"));
    // The corners cover both coordinates odd, only the left odd and only the top odd.
    const __tag_rect rects[] = {{37, 21, 237, 171}, {1, 2, 101, 51}, {300, 3, 639, 477}, {5, 7, 611, 401}};
    for (const __tag_rect& rect : rects) {
        __tag_rect r = rect;
        const std::string ours = dir_ + "/ours.jpg";
        ASSERT_EQ(MdBitmapJpgFileCrop2(m, source_.c_str(), 640, 480, &r, 2, ours.c_str()), 0u);
        // From here on the geometry comes from r as the call left it, so the reference cut follows
        // the rectangle the call reports.
        SCOPED_TRACE(Geometry(r));
        // +repage drops the canvas offset that -crop keeps, leaving a plain image of the
        // rectangle's size.
        MustRun("convert " + ShellQuote(dir_ + "/grey.pgm") + " -crop " + Geometry(r) + " +repage " +
                ShellQuote(dir_ + "/cut.pgm"));
        MustRun("djpeg -dct int -grayscale " + ShellQuote(ours) + " > " + ShellQuote(dir_ + "/ours.pgm"));
        MustRun("cjpeg -quality 90 -grayscale " + ShellQuote(dir_ + "/cut.pgm") + " | djpeg -dct int -grayscale > " +
                ShellQuote(dir_ + "/peer.pgm"));
        const auto cut = Read(dir_ + "/cut.pgm");
        const double mine = Psnr(Read(dir_ + "/ours.pgm"), cut), peer = Psnr(Read(dir_ + "/peer.pgm"), cut);
        std::printf("crop %s luma: ours %.2f dB, peer re-encode %.2f dB\n", Geometry(r).c_str(), mine, peer);
        EXPECT_GE(mine, peer - 0.5);
    }
}

// Runs djpeg on a file: it must succeed without a word, and its size is returned.
void DjpegSilent(const std::string& path, int* w, int* h) {
    std::string out;
    // The order of the redirections matters: stderr is first joined to the captured output, then
    // stdout goes to /dev/null. The other way round both would be thrown away and warnings would
    // be missed.
    ASSERT_EQ(tz_test::RunCommand("djpeg -dct int " + ShellQuote(path) + " 2>&1 >/dev/null", &out, true), 0);
    EXPECT_EQ(out, "") << path;
    std::string dims;
    ASSERT_EQ(tz_test::RunCommand("djpeg -dct int " + ShellQuote(path) + " | head -c 20", &dims), 0);
    // The PNM header starts with P5 or P6, then width and height; %*d skips the digit, so grey and
    // colour files both parse and exactly two values must be converted.
    ASSERT_EQ(std::sscanf(dims.c_str(), "P%*d %d %d", w, h), 2) << dims;
}

TEST_F(PartialPeer, ResizedFilesFitAndDecodeInThePeer) {
    Manager m;
    MustRun(ShellQuote(tz_test::DataPath("jpeg/make_pictures.sh")) + " " + ShellQuote(dir_) + " big");
    const std::string big = dir_ + "/big.jpg", grey = dir_ + "/grey320.jpg";
    MustRun("cjpeg -quality 95 -sample 2x2 " + ShellQuote(dir_ + "/big.ppm") + " > " + ShellQuote(big));
    MustRun("convert " + ShellQuote(dir_ + "/noise_640x480.ppm") + " -resize 320x240! -colorspace Gray pgm:- | cjpeg -quality 95 -grayscale > " +
            ShellQuote(grey));
    // The flag full picks the search to replay below: steps of 5 over MdFileScaleToSize when true,
    // steps of 10 over MdFileReencodeToSize when false. A budget of 0 sets no limit.
    struct Case {
        std::string file;
        int32_t w, h, budget;
        bool full;
    } cases[] = {
        {big, 1600, 1200, 300 * 1024, true}, {big, 640, 480, 60 * 1024, true}, {big, 640, 480, 30 * 1024, true},
        {big, 1600, 1200, 220 * 1024, true}, {big, 1024, 768, 110 * 1024, true}, {big, 800, 600, 45 * 1024, true},
        {grey, 320, 240, 12000, false},      {grey, 160, 120, 3500, false},    {grey, 200, 150, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + std::to_string(c.w) + "x" + std::to_string(c.h) + " in " + std::to_string(c.budget));
        const std::string out = dir_ + "/out.jpg";
        ASSERT_EQ(MdFileResize(m, c.file.c_str(), c.w, c.h, c.budget, out.c_str()), 0u);
        const auto bytes = tz_test::ReadFile(out);
        if (c.budget > 0) {
            EXPECT_LE(bytes.size(), static_cast<size_t>(c.budget));
        }
        // A fatal failure in DjpegSilent returns from that helper only, so these zeros make the
        // size checks fail too.
        int w = 0, h = 0;
        DjpegSilent(out, &w, &h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        // The quality of the result, and the one the search tried before it.
        const auto src = tz_test::ReadFile(c.file);
        // Repeats a single encode at quality q with no effective size limit, on fresh streams each
        // time, so its bytes can be compared with the file that the search wrote.
        auto encodeAt = [&](uint32_t q) {
            MemStream s(src);
            GrowStream d;
            if (c.full || c.budget < 1) {
                EXPECT_EQ(MdFileScaleToSize(m, s, d, c.w, c.h, q), 0u);
            } else {
                EXPECT_EQ(MdFileReencodeToSize(m, s, d, c.w, c.h, INT32_MAX, 1, 1, q, nullptr), 0u);
            }
            return d.Bytes();
        };
        if (c.budget < 1) {
            EXPECT_EQ(bytes, encodeAt(90));
            continue;
        }
        uint32_t first = 90;
        if (c.full) {
            MemStream s(src);
            uint32_t estimate = 0;
            // The estimate decides where the full search starts: 60 gives 70, 85 is capped at 90,
            // and a failed estimate gives 50.
            if (MdFileReencodeToSize(m, s, nullptr, c.w, c.h, c.budget, 2, 2, 90, &estimate) == 0)
                first = std::min(estimate + 10, 90u);
            else
                first = 50;
        }
        const uint32_t step = c.full ? 5 : 10;
        uint32_t q = 0;
        // Walks down from the start and stops at the first quality whose bytes equal the result.
        // The unsigned t cannot wrap, since the loop ends at 35 or 30 once it passes 40.
        for (uint32_t t = first; t >= 40 && !q; t -= step)
            if (encodeAt(t) == bytes) q = t;
        ASSERT_NE(q, 0u);
        std::printf("%dx%d in %d: quality %u (search from %u), %zu bytes\n", c.w, c.h, c.budget, q, first, bytes.size());
        // A match at the starting quality has no earlier attempt to check. Otherwise the previous
        // one must have been too big: with q 65 and step 5, the encode at 70 has to exceed the
        // budget, which proves the search did not go lower than needed.
        if (q != first) {
            EXPECT_GT(encodeAt(q + step).size(), static_cast<size_t>(c.budget));
        }
    }
}

}  // namespace
