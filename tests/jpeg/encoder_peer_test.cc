// The encoder checked against libjpeg-turbo's tools: headers against cjpeg's, whole files
// against jpegtran's re-encoding of them, quality and size at 98 against cjpeg's, and
// transcoded and joined files as djpeg decodes them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "jpeg/jpeg.h"
#include "jpeg/jpeg_test_util.h"
#include "jpeg/peer_fixture.h"
#include "support/support.h"

namespace {

using tz_jpeg_test::Coefficients;
using tz_jpeg_test::EncoderInfo;
using tz_jpeg_test::HeaderUpToScan;
using tz_jpeg_test::MemDecoder;
using tz_jpeg_test::MemEncoder;
using tz_jpeg_test::MustRun;
using tz_jpeg_test::Pnm;
using tz_test::ShellQuote;

// Pairs the encoder's sampling word with the cjpeg option for the same luma factors, so mode 2
// (4:4:0) goes with 1x2: one across, two down.
struct Sampling {
    const char* name;
    uint32_t mode;
    const char* cjpeg;
};
const Sampling kSamplings[] = {{"grey", 4, "-grayscale"}, {"420", 0, "-sample 2x2"},
                               {"422", 1, "-sample 2x1"}, {"440", 2, "-sample 1x2"},
                               {"444", 3, "-sample 1x1"}};

class JpegEncoderPeer : public tz_jpeg_test::PeerPictures<JpegEncoderPeer> {
protected:
    static Pnm Picture(const std::string& name) {
        Pnm p;
        EXPECT_TRUE(tz_jpeg_test::ReadPnm(Path(name), &p)) << name;
        return p;
    }
    // Our file of a PPM's RGB pixels.
    static std::vector<uint8_t> Ours(const Pnm& p, uint32_t mode, int quality, uint32_t restart = 0,
                                     uint32_t qualityMode = 1) {
        // A one-channel picture is encoded as grey in mode 4 whatever mode the caller passes; mode
        // counts for RGB pictures.
        MemEncoder e(EncoderInfo(p.width, p.height, p.channels == 3 ? OQY_JPG_FORMAT_RGB24 : OQY_JPG_FORMAT_GREY,
                                 p.channels == 3 ? mode : 4));
        EXPECT_EQ(0u, e.result());
        // Mode 1 is the one whose quantiser tables HeadersEqualCjpegs finds equal to cjpeg's. The
        // encoder starts in another setup for chroma at low qualities, so the comparisons with
        // cjpeg need this property.
        e.Set(OQY_JPG_ENC_PROP_QUALITY_MODE, qualityMode);
        e.Set(OQY_JPG_ENC_PROP_QUALITY, static_cast<uint32_t>(quality));
        if (restart != 0) e.Set(OQY_JPG_ENC_PROP_RESTART, restart);
        uint8_t* planes[3] = {const_cast<uint8_t*>(p.pixels.data()), nullptr, nullptr};
        int32_t pitches[3] = {p.width * p.channels, 0, 0}, first = 0, lines = p.height;
        EXPECT_EQ(0u, oqyJpgEncoderScanlines(e.handle(), planes, pitches, &first, &lines));
        return e.Finish();
    }
    static std::string Save(const std::vector<uint8_t>& bytes, const std::string& name) {
        EXPECT_TRUE(tz_test::WriteFile(Path(name), bytes));
        return Path(name);
    }
    // djpeg's picture of a file; its messages must be empty.
    static Pnm Djpeg(const std::string& jpeg, const std::string& options) {
        // The outputs are named after the input, so decoding the same file again overwrites them.
        // A warning about damaged data goes to the .err file, and a single byte there fails the
        // test.
        std::string out = jpeg + ".pnm", err = jpeg + ".err";
        MustRun("djpeg -dct int " + options + " -outfile " + ShellQuote(out) + " " + ShellQuote(jpeg) +
                " 2> " + ShellQuote(err));
        EXPECT_TRUE(tz_test::ReadFile(err).empty()) << jpeg << ": " << std::string(
            reinterpret_cast<const char*>(tz_test::ReadFile(err).data()), tz_test::ReadFile(err).size());
        Pnm p;
        EXPECT_TRUE(tz_jpeg_test::ReadPnm(out, &p)) << out;
        return p;
    }

};

TEST_F(JpegEncoderPeer, HeadersEqualCjpegs) {
    for (int q : {21, 75, 98}) {
        for (const Sampling& s : kSamplings) {
            // 4:4:0 has no header comparison; the jpegtran test below covers it.
            if (s.mode == 2) continue;
            for (uint32_t restart : {0u, 1u, 7u}) {
                std::string name = "h_" + std::to_string(q) + "_" + s.name + "_" + std::to_string(restart) + ".jpg";
                SCOPED_TRACE(name);
                std::string ref = Path(name);
                // The B suffix makes cjpeg count the restart interval in MCUs, as the encoder's
                // property does; without it the number would mean MCU rows.
                MustRun("cjpeg -baseline -quality " + std::to_string(q) + " " + s.cjpeg +
                        (restart != 0 ? " -restart " + std::to_string(restart) + "B" : std::string()) + " " +
                        ShellQuote(Path("noise_33x25.ppm")) + " > " + ShellQuote(ref));
                std::vector<uint8_t> theirs = HeaderUpToScan(tz_test::ReadFile(ref));
                ASSERT_FALSE(theirs.empty());
                EXPECT_EQ(theirs, HeaderUpToScan(Ours(Picture("noise_33x25.ppm"), s.mode, q, restart)));
            }
        }
    }
}

// Which blocks of the file lie wholly outside the picture (libjpeg codes those with the DC
// of the block before them).
std::vector<bool> OutsideBlocks(int width, int height, uint32_t mode) {
    // Luma sampling factors by mode. Chroma has factor 1 both ways, so these are also the MCU's
    // size in luma blocks.
    static const int kH[5] = {2, 2, 1, 1, 1}, kV[5] = {2, 1, 2, 1, 1};
    const int hmax = kH[mode], vmax = kV[mode], nc = mode == 4 ? 1 : 3;
    // The MCU grid is rounded up: 17 x 17 in 4:2:0 gives (17 + 15) / 16 = 2 columns and 2 rows.
    const int cols = (width + 8 * hmax - 1) / (8 * hmax), rows = (height + 8 * vmax - 1) / (8 * vmax);
    std::vector<bool> out;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            for (int k = 0; k < nc; ++k) {
                int h = k == 0 ? hmax : 1, v = k == 0 ? vmax : 1;
                // The component's own size, rounded up: 17 luma columns leave (17 + 1) / 2 = 9
                // chroma columns in 4:2:0.
                int cw = (width * h + hmax - 1) / hmax, ch = (height * v + vmax - 1) / vmax;
                // A block is outside when its first column or row is at or past the component's
                // size. At width 17 the second MCU's luma blocks start at 16 (inside) and 24
                // (outside), its chroma block at 8 of 9 (inside). The loops push MCU, component,
                // row, column, the order in which the caller indexes the coefficients.
                for (int y = 0; y < v; ++y)
                    for (int x = 0; x < h; ++x) out.push_back((c * h + x) * 8 >= cw || (r * v + y) * 8 >= ch);
            }
        }
    }
    return out;
}

TEST_F(JpegEncoderPeer, JpegtranRewritesOurFilesUnchanged) {
    for (const char* size : {"640x480", "64x48", "17x17", "33x25", "100x100", "4001x9"}) {
        Pnm pic = Picture(std::string("noise_") + size + ".ppm");
        // Both sizes are multiples of 16 in each direction, so no sampling needs padding blocks
        // and the files can be compared byte for byte.
        const bool whole = std::string(size) == "640x480" || std::string(size) == "64x48";
        for (const Sampling& s : kSamplings) {
            for (uint32_t restart : {0u, 1u, 7u}) {
                std::string name = std::string("t_") + size + "_" + s.name + "_" + std::to_string(restart) + ".jpg";
                SCOPED_TRACE(name);
                std::vector<uint8_t> ours = Ours(pic, s.mode, 90, restart);
                std::string file = Save(ours, name);
                std::string re = file + ".tran.jpg";
                // jpegtran does not take the restart interval over from its input, so it is given
                // again; otherwise the two files would cut their data differently.
                MustRun("jpegtran -copy none" +
                        (restart != 0 ? " -restart " + std::to_string(restart) + "B" : std::string()) + " " +
                        ShellQuote(file) + " > " + ShellQuote(re));
                std::vector<uint8_t> theirs = tz_test::ReadFile(re);
                if (whole) {
                    EXPECT_EQ(ours, theirs);
                } else {
                    // The other sizes have blocks outside the picture, which the two encoders fill
                    // differently. The bytes may then differ, so the coefficients of the blocks
                    // that touch the picture are compared instead.
                    std::vector<int16_t> a = Coefficients(ours), b = Coefficients(theirs);
                    std::vector<bool> outside = OutsideBlocks(pic.width, pic.height, s.mode);
                    // At 64 coefficients a block, this ties OutsideBlocks to the file's real block
                    // count before its flags are used as indices.
                    ASSERT_EQ(a.size(), 64 * outside.size());
                    ASSERT_EQ(a.size(), b.size());
                    size_t compared = 0;
                    for (size_t i = 0; i < outside.size(); ++i) {
                        if (outside[i]) continue;
                        ASSERT_TRUE(std::equal(a.begin() + 64 * i, a.begin() + 64 * (i + 1), b.begin() + 64 * i))
                            << "block " << i;
                        ++compared;
                    }
                    // Keeps the loop from passing by having skipped every block.
                    EXPECT_GT(compared, 0u);
                }
                // The picture is dropped: the call checks that djpeg reads the file without a
                // message.
                Djpeg(file, s.mode == 4 ? "-grayscale" : "");
            }
        }
    }
}

// b needs at least as many samples as a, and a must not be empty. The differences are taken as
// int, so they can be negative. Samples that are all off by one give a mean square error of 1 and
// 48.13 dB.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += (a[i] - b[i]) * (a[i] - b[i]);
    double mse = se / static_cast<double>(a.size());
    // Equal pictures would divide by zero, so they get a fixed 99 dB, above what one differing
    // sample in a small picture gives.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Quality 98 in the framework's quality mode: the luma a decoder sees is as close to the
// source as cjpeg's fast transform gets it (within 0.6 dB), the file about as small as
// cjpeg's accurate one (at most 3% larger).
TEST_F(JpegEncoderPeer, QualityNinetyEightAgainstCjpeg) {
    MustRun("convert " + ShellQuote(Path("smooth_640x480.ppm")) + " -colorspace Gray -depth 8 " +
            ShellQuote(Path("smooth_grey.pgm")));
    MustRun("convert " + ShellQuote(Path("noise_640x480.ppm")) + " -colorspace Gray -depth 8 " +
            ShellQuote(Path("noise_grey.pgm")));
    struct Case {
        const char* source;
        uint32_t mode;
    } cases[] = {{"smooth_grey.pgm", 4}, {"noise_grey.pgm", 4}, {"smooth_640x480.ppm", 0}, {"noise_640x480.ppm", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Pnm src = Picture(c.source);
        std::vector<uint8_t> luma;
        if (src.channels == 1) {
            luma = src.pixels;
        } else {
            // djpeg -grayscale writes the luma alone, so a colour source is reduced to its Y plane
            // for the comparison. The mode passed here affects just the chroma planes, which are
            // not used.
            luma = tz_jpeg_test::YuvFromRgb(src.pixels.data(), src.width, src.height, 0).data[0];
        }
        std::string opts = c.mode == 4 ? "" : "-sample 2x2";
        std::string fast = Path(std::string(c.source) + ".fast.jpg"), acc = Path(std::string(c.source) + ".int.jpg");
        MustRun("cjpeg -baseline -quality 98 -dct fast " + opts + " " + ShellQuote(Path(c.source)) + " > " + ShellQuote(fast));
        MustRun("cjpeg -baseline -quality 98 -dct int " + opts + " " + ShellQuote(Path(c.source)) + " > " + ShellQuote(acc));
        std::string ours = Save(Ours(src, c.mode, 98), std::string(c.source) + ".ours.jpg");
        double pOurs = Psnr(luma, Djpeg(ours, "-grayscale").pixels);
        double pFast = Psnr(luma, Djpeg(fast, "-grayscale").pixels);
        double pInt = Psnr(luma, Djpeg(acc, "-grayscale").pixels);
        size_t sOurs = tz_test::ReadFile(ours).size(), sFast = tz_test::ReadFile(fast).size(),
               sInt = tz_test::ReadFile(acc).size();
        std::printf("%-20s PSNR ours %.3f dB, cjpeg fast %.3f, int %.3f; bytes ours %zu, fast %zu, int %zu (%.2f%%)\n",
                    c.source, pOurs, pFast, pInt, sOurs, sFast, sInt, 100.0 * (double(sOurs) / double(sInt) - 1));
        // One-sided: a result above cjpeg's passes. With the fast transform at 45.0 dB, 44.4 dB is
        // still enough.
        EXPECT_GE(pOurs, pFast - 0.6);
        EXPECT_LE(static_cast<double>(sOurs), 1.03 * static_cast<double>(sInt));
    }
}

TEST_F(JpegEncoderPeer, TranscodingReproducesCjpegFiles) {
    for (const char* opts : {"-quality 98 -sample 2x2", "-quality 60 -sample 1x1 -restart 3B", "-quality 80 -grayscale"}) {
        SCOPED_TRACE(opts);
        std::string file = Path("tc.jpg");
        MustRun(std::string("cjpeg ") + opts + " " + ShellQuote(Path("noise_640x480.ppm")) + " > " + ShellQuote(file));
        std::vector<uint8_t> in = tz_test::ReadFile(file);
        // Without -optimize cjpeg writes the standard Huffman tables, so choosing the standard
        // ones and copying the file's own must both give back the input bytes.
        for (uint32_t huffman : {OQY_JPG_HUFF_STANDARD, OQY_JPG_HUFF_COPY}) {
            MemDecoder d(in);
            ASSERT_EQ(0u, d.result());
            MStream* s = MStreamOpenFromMemoryBlock(nullptr, 0);
            oqyJpgEncoderHandle h = nullptr;
            ASSERT_EQ(0u, oqyJpgEncoderCreateFromDecoder(&h, d.handle(), s, huffman));
            MemEncoder e(h, s);
            uint32_t cols, rows;
            d.Get2(OQY_JPG_DEC_PROP_MCU_COUNT, &cols, &rows);
            // One request covers the whole picture: 40 x 30 = 1200 MCUs for the 4:2:0 file, 80 x
            // 60 = 4800 for the other two.
            oqyJpgEncoderWriteRequest req = {OQY_JPG_WRITE_STREAM, static_cast<int32_t>(cols * rows), 0, 0, d.handle()};
            ASSERT_EQ(0u, oqyJpgEncoderWriteMCUs(e.handle(), &req));
            EXPECT_EQ(in, e.Finish()) << huffman;
        }
    }
}

// Strips of noise_640x480 joined decode as the strips stacked (box upsampling, so that
// each strip's pixels depend on its own MCUs only).
TEST_F(JpegEncoderPeer, JoinedStripsDecodeToTheStackedStrips) {
    Pnm pic = Picture("noise_640x480.ppm");
    // Lines [from, from + lines); `declared` is the frame header's height, `rewrite` the one
    // written over it through 0x2011 after finishing (0: none).
    auto strip = [&](int from, int lines, int declared, uint32_t attacher, int rewrite = 0) {
        Pnm s;
        s.width = pic.width;
        s.height = lines;
        s.channels = 3;
        s.pixels.assign(pic.pixels.begin() + static_cast<ptrdiff_t>(from) * pic.width * 3,
                        pic.pixels.begin() + static_cast<ptrdiff_t>(from + lines) * pic.width * 3);
        MemEncoder e(EncoderInfo(pic.width, declared, OQY_JPG_FORMAT_RGB24, 0));
        e.Set(OQY_JPG_ENC_PROP_QUALITY, 95);
        e.Set(OQY_JPG_ENC_PROP_ATTACHER, attacher);
        uint8_t* planes[3] = {s.pixels.data(), nullptr, nullptr};
        int32_t pitches[3] = {3 * pic.width, 0, 0}, first = 0, n = lines;
        EXPECT_EQ(0u, oqyJpgEncoderScanlines(e.handle(), planes, pitches, &first, &n));
        // The size can be rewritten once a frame header has been written; finishing first makes
        // sure that the whole file is there to patch.
        if (rewrite != 0) {
            uint32_t bytes;
            EXPECT_EQ(0u, oqyJpgEncoderGetProp(e.handle(), OQY_JPG_ENC_PROP_FINISH, &bytes, 4));
            int32_t size[2] = {pic.width, rewrite};
            EXPECT_EQ(0u, oqyJpgEncoderSetProp(e.handle(), OQY_JPG_ENC_PROP_FRAME_SIZE, size, 8));
        }
        return e.Finish();
    };
    Pnm top = Djpeg(Save(strip(0, 160, 160, 0), "top.jpg"), "-nosmooth");
    Pnm bottom = Djpeg(Save(strip(160, 320, 320, 0), "bottom.jpg"), "-nosmooth");
    std::vector<uint8_t> stacked = top.pixels;
    stacked.insert(stacked.end(), bottom.pixels.begin(), bottom.pixels.end());
    const std::vector<uint8_t> b = strip(160, 320, 320, 1);
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant == 0 ? "first strip declares 480" : "first strip rewritten to 480");
        std::vector<uint8_t> joined = variant == 0 ? strip(0, 160, 480, 1) : strip(0, 160, 160, 1, 480);
        // The length has to be taken before the buffer grows: it tells the join where strip A
        // ends, and comes back as the length of the joined file.
        uint32_t len = static_cast<uint32_t>(joined.size());
        joined.resize(joined.size() + b.size());
        ASSERT_EQ(0u, oqyJpgEncoderAttachStream(joined.data(), &len, 0, b.data(), static_cast<uint32_t>(b.size())));
        joined.resize(len);
        Pnm whole = Djpeg(Save(joined, "joined.jpg"), "-nosmooth");
        // A joined file still carrying the first strip's height would decode to 160 lines; this
        // reports it before the pixels are compared.
        ASSERT_EQ(480, whole.height);
        EXPECT_EQ(stacked, whole.pixels);
    }
}

}  // namespace
