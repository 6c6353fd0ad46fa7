// Checked against libjpeg-turbo's tools: samples against djpeg's accurate integer
// transform, scaled outputs against djpeg -scale, and progressive and multi-scan files
// against their sequential twins written by jpegtran.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "jpeg/jpeg.h"
#include "jpeg/jpeg_test_util.h"
#include "jpeg/peer_fixture.h"
#include "support/support.h"

namespace {

using tz_jpeg_test::Decode;
using tz_jpeg_test::MemDecoder;
using tz_jpeg_test::MustRun;
using tz_jpeg_test::Planes;
using tz_jpeg_test::Pnm;
using tz_test::ShellQuote;

// Most tests here write a JPEG into the suite's folder with a command line tool, decode it through
// Decode or MemDecoder, and set the result against a second decoding of the same picture. Compare
// turns two sample planes into signed differences, ours minus the reference, and the tests bound
// those from both sides. PictureCoefficients works a stage earlier, on quantised coefficients, so
// entropy decoding can be checked for exact equality without transform rounding. The folder is
// shared by the whole suite and the tools overwrite their targets, so file names must differ
// between tests.
class JpegPeer : public tz_jpeg_test::PeerPictures<JpegPeer> {
protected:
    // Encodes a source picture with cjpeg (the options given) and returns the file name.
    static std::string Encode(const std::string& source, const std::string& options,
                              const std::string& name) {
        std::string out = Path(name);
        MustRun("cjpeg " + options + " " + ShellQuote(Path(source)) + " > " + ShellQuote(out));
        return out;
    }
    static Pnm Djpeg(const std::string& jpeg, const std::string& options) {
        std::string out = jpeg + ".pnm";
        // The transform is named explicitly because the reference has to stay the accurate integer
        // one; the narrow bounds in the tests hold only against that.
        MustRun("djpeg -dct int " + options + " -outfile " + ShellQuote(out) + " " + ShellQuote(jpeg));
        Pnm p;
        // An ASSERT macro can't be used in a function that returns a value, so a failed read is
        // recorded and the test carries on with p.
        EXPECT_TRUE(tz_jpeg_test::ReadPnm(out, &p)) << out;
        return p;
    }

};

// Differences of our plane against one channel of djpeg's output.
struct DiffStats {
    int64_t n = 0, sum = 0;
    int lo = 0, hi = 0;
    void Add(int d) {
        // The first difference sets both ends. Starting from 0 would hide an offset: for -1, -1
        // this gives hi = -1, not 0.
        lo = n == 0 ? d : std::min(lo, d);
        hi = n == 0 ? d : std::max(hi, d);
        ++n;
        sum += d;
    }
    double Mean() const { return n ? static_cast<double>(sum) / n : 0; }
};

DiffStats Compare(const Planes& ours, int plane, const Pnm& ref, int channel) {
    DiffStats st;
    EXPECT_EQ(ref.width, ours.width[plane]);
    EXPECT_EQ(ref.height, ours.height[plane]);
    // Pictures of different size would index past the smaller one. The empty result has lo = hi =
    // 0 and passes the callers' bounds, so the failure is reported by the two size checks above.
    if (ref.width != ours.width[plane] || ref.height != ours.height[plane]) return st;
    for (int y = 0; y < ref.height; ++y) {
        for (int x = 0; x < ref.width; ++x) {
            // Reference channels are interleaved: at width 33 with 3 channels, x = 2, y = 1,
            // channel 1 is index (33 + 2) * 3 + 1 = 106.
            int r = ref.pixels[(static_cast<size_t>(y) * ref.width + x) * ref.channels + channel];
            st.Add(ours.at(plane, x, y) - r);
        }
    }
    return st;
}

TEST_F(JpegPeer, BaselineSamplesMatchTheAccurateIntegerTransform) {
    // Sizes off the MCU grid exercise cropping: at 2x2 sampling an MCU is 16x16, so 17x17 takes
    // four MCUs for one extra row and column.
    const char* sizes[] = {"640x480", "17x17", "33x25", "1x1", "8x8", "4001x9"};
    // The long entry gives each chroma component two blocks per MCU, though chroma is halved only
    // across: 4 + 2 + 2 = 8 blocks.
    const char* samplings[] = {"2x2", "2x1", "1x2", "1x1", "2x2,1x2,1x2", "4x1", "grey"};
    DiffStats all;
    for (int q : {50, 75, 98}) {
        for (const char* samp : samplings) {
            for (const char* size : sizes) {
                std::string opt = "-quality " + std::to_string(q) +
                                  (std::strcmp(samp, "grey") == 0 ? std::string(" -grayscale")
                                                                  : std::string(" -sample ") + samp);
                std::string name = std::string("b_") + std::to_string(q) + "_" + samp + "_" + size + ".jpg";
                for (char& c : name) c = c == ',' ? '_' : c;
                std::string file = Encode(std::string("noise_") + size + ".ppm", opt, name);
                SCOPED_TRACE(name);
                Planes ours = Decode(tz_test::ReadFile(file));
                // Only luma is compared. With -grayscale djpeg writes the Y samples directly, with
                // no chroma upsampling or colour conversion to blur the comparison.
                DiffStats st = Compare(ours, 0, Djpeg(file, "-grayscale"), 0);
                // One-sided on purpose of the bounds: a sample may equal djpeg's or be one lower,
                // never higher.
                EXPECT_GE(st.lo, -1);
                EXPECT_LE(st.hi, 0);
                // A mean over few samples says little: 33x25 has 825 and is skipped here, 4001x9
                // has 36009 and is checked. Small pictures still count in the total.
                if (st.n >= 1000) {
                    EXPECT_GE(st.Mean(), -0.6);
                    EXPECT_LE(st.Mean(), 0.0);
                }
                // Only sum and n are carried over, so all.Mean() is meaningful but all.lo and
                // all.hi stay 0.
                all.sum += st.sum;
                all.n += st.n;
            }
        }
    }
    EXPECT_GE(all.Mean(), -0.6);
    EXPECT_LE(all.Mean(), 0.0);
    std::printf("baseline: %lld samples, mean difference %.4f\n", static_cast<long long>(all.n), all.Mean());
}

// An RGB file stores its channels without colour conversion, so djpeg's plain output can be
// compared channel by channel, which covers the second and third planes too.
TEST_F(JpegPeer, RgbFilesMatchInEveryPlane) {
    for (const char* size : {"640x480", "33x25"}) {
        std::string file = Encode(std::string("noise_") + size + ".ppm", "-rgb -quality 90",
                                  std::string("rgb_") + size + ".jpg");
        MemDecoder d(tz_test::ReadFile(file));
        ASSERT_EQ(0u, d.result());
        EXPECT_EQ(1u, d.Get(OQY_JPG_DEC_PROP_RGB));
        Planes ours = Decode(tz_test::ReadFile(file));
        Pnm ref = Djpeg(file, "");
        for (int p = 0; p < 3; ++p) {
            DiffStats st = Compare(ours, p, ref, p);
            EXPECT_GE(st.lo, -1) << size << " plane " << p;
            EXPECT_LE(st.hi, 0) << size << " plane " << p;
        }
    }
}

TEST_F(JpegPeer, RestartIntervalsDecodeAlike) {
    std::string plain = Encode("noise_640x480.ppm", "-quality 75 -sample 2x2", "rst_plain.jpg");
    // The B suffix counts MCUs; without it the interval counts MCU rows. This picture has 40 x 30
    // = 1200 MCUs, so 1B puts a marker between all of them and the marker numbers, which run from
    // 0 to 7, wrap many times. An interval of 7 doesn't divide the row of 40, so restarts fall in
    // mid-row.
    std::string every = Encode("noise_640x480.ppm", "-quality 75 -sample 2x2 -restart 1B", "rst_1b.jpg");
    std::string seven = Path("rst_7b.jpg");
    MustRun("jpegtran -restart 7B " + ShellQuote(plain) + " > " + ShellQuote(seven));
    std::string grey = Path("rst_grey.jpg");
    MustRun("cjpeg -grayscale -restart 1 " + ShellQuote(Path("noise_4001x9.ppm")) + " > " + ShellQuote(grey));
    for (const std::string& f : {every, seven, grey}) {
        Planes ours = Decode(tz_test::ReadFile(f));
        DiffStats st = Compare(ours, 0, Djpeg(f, "-grayscale"), 0);
        EXPECT_GE(st.lo, -1) << f;
        EXPECT_LE(st.hi, 0) << f;
    }
}

// Quantised coefficients of every block inside the picture, component by component, row
// by row (blocks wholly outside are coded only by interleaved scans).
std::vector<int16_t> PictureCoefficients(const std::vector<uint8_t>& file) {
    MemDecoder d(file);
    EXPECT_EQ(0u, d.result());
    if (d.result() != 0) return {};
    uint32_t cols, rows, mw, mh, w, h, hr = 1, vr = 1;
    d.Get2(OQY_JPG_DEC_PROP_MCU_COUNT, &cols, &rows);
    d.Get2(OQY_JPG_DEC_PROP_MCU_SIZE, &mw, &mh);
    d.Get2(OQY_JPG_DEC_PROP_SIZE, &w, &h);
    uint32_t nc = d.Get(OQY_JPG_DEC_PROP_COMPONENTS);
    if (nc == 3) d.Get2(OQY_JPG_DEC_PROP_CHROMA_RATIO, &hr, &vr);
    uint32_t blocks = d.Get(OQY_JPG_DEC_PROP_MCU_BLOCKS);
    // The pitch counts int16 coefficients, not bytes, in the request as in the indexing below. A
    // 33x25 picture at 2x1 has 3 x 4 MCUs of 4 blocks: pitch 3 * 4 * 64 = 768.
    int32_t pitch = static_cast<int32_t>(cols * blocks * 64);
    std::vector<int16_t> all(static_cast<size_t>(pitch) * rows);
    uint8_t* planes[3] = {reinterpret_cast<uint8_t*>(all.data()), nullptr, nullptr};
    int32_t pitches[3] = {pitch, 0, 0};
    oqyJpgMcuOutput out = {planes, pitches};
    oqyJpgMcuReadRequest req = {OQY_JPG_MCU_READ_COEFFICIENTS, static_cast<int32_t>(cols * rows), 0, 0, &out};
    EXPECT_EQ(0u, oqyJpgDecoderReadMCUs(d.handle(), &req));
    std::vector<int16_t> picked;
    uint32_t first = 0;
    for (uint32_t c = 0; c < nc; ++c) {
        // Blocks of this component across and down one MCU. For 2x2 sampling, luma has 16 / 8 = 2
        // and chroma 2 / 2 = 1 each way.
        uint32_t H = c == 0 ? mw / 8 : mw / 8 / hr, V = c == 0 ? mh / 8 : mh / 8 / vr;
        // Component size, rounded up, then whole blocks. At width 33 and 2x1 sampling, luma is 33
        // samples or 5 blocks, although 3 MCUs hold 6; the sixth is left out. Chroma is 17 samples
        // or 3 blocks.
        uint32_t cw = (w * H + mw / 8 - 1) / (mw / 8), ch = (h * V + mh / 8 - 1) / (mh / 8);
        uint32_t bw = (cw + 7) / 8, bh = (ch + 7) / 8;
        for (uint32_t by = 0; by < bh; ++by) {
            for (uint32_t bx = 0; bx < bw; ++bx) {
                uint32_t mx = bx / H, my = by / V;
                // With H = V = 2, block (3, 2) lies in MCU (1, 1) at position 0 * 2 + 1 = 1.
                uint32_t b = first + (by % V) * H + bx % H;
                const int16_t* src = all.data() + static_cast<size_t>(my) * pitch +
                                     (static_cast<size_t>(mx) * blocks + b) * 64;
                picked.insert(picked.end(), src, src + 64);
            }
        }
        // Components follow each other inside an MCU: at 2x2 sampling luma takes blocks 0 to 3,
        // the chroma components 4 and 5.
        first += H * V;
    }
    return picked;
}

TEST_F(JpegPeer, ProgressiveAndMultiScanFilesCarryTheBaselineCoefficients) {
    const std::string sa = Path("sa.txt"), seq = Path("seq.txt");
    // Each line is components, first and last coefficient, then the previous and current low bit
    // position. Luma AC arrives in three steps: 13 is first sent as 13 >> 2 = 3, then refined by
    // bits 0 and 1. The script must bring each coefficient down to bit 0 to lose nothing.
    ASSERT_TRUE(tz_test::WriteFile(sa,
        "0: 0 0 0 1;\n1: 0 0 0 1;\n2: 0 0 0 1;\n0: 1 5 0 2;\n0: 6 63 0 2;\n1: 1 63 0 1;\n"
        "2: 1 63 0 1;\n0: 1 63 2 1;\n0: 1 63 1 0;\n0: 0 0 1 0;\n1: 0 0 1 0;\n2: 0 0 1 0;\n"
        "1: 1 63 1 0;\n2: 1 63 1 0;\n"));
    ASSERT_TRUE(tz_test::WriteFile(seq, "0: 0 63 0 0;\n1 2: 0 63 0 0;\n"));
    struct Case {
        const char* source;
        std::string options;  // for cjpeg; empty: jpegtran -progressive of a baseline file
        const char* name;
    } cases[] = {
        {"noise_640x480.ppm", "-quality 85 -progressive", "p_default.jpg"},
        {"noise_640x480.ppm", "", "p_tran.jpg"},
        {"noise_640x480.ppm", "-quality 85 -sample 2x2 -scans " + ShellQuote(sa), "p_sa.jpg"},
        {"noise_33x25.ppm", "-quality 95 -sample 2x1 -scans " + ShellQuote(sa) + " -restart 2B", "p_sa_small.jpg"},
        {"noise_640x480.ppm", "-quality 80 -scans " + ShellQuote(seq), "m_seq.jpg"},
        {"noise_17x17.ppm", "-quality 60 -grayscale -progressive", "p_grey.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = Path(c.name);
        if (c.options.empty()) {
            std::string base = Encode(c.source, "-quality 70", std::string("base_") + c.name);
            MustRun("jpegtran -progressive " + ShellQuote(base) + " > " + ShellQuote(file));
        } else {
            Encode(c.source, c.options, c.name);
        }
        std::string twin = file + ".baseline.jpg";
        // jpegtran rewrites the coefficients without requantising, so the twin must match exactly.
        MustRun("jpegtran -copy none " + ShellQuote(file) + " > " + ShellQuote(twin));
        std::vector<uint8_t> a = tz_test::ReadFile(file), b = tz_test::ReadFile(twin);
        MemDecoder probe(a);
        ASSERT_EQ(0u, probe.result());
        // This also holds for m_seq.jpg, which is sequential but has several scans, so the
        // property isn't limited to progressive coding.
        EXPECT_NE(0u, probe.Get(OQY_JPG_DEC_PROP_PROGRESSIVE));
        EXPECT_EQ(PictureCoefficients(b), PictureCoefficients(a));
        Planes pa = Decode(a), pb = Decode(b);
        for (int p = 0; p < pa.nplanes; ++p) {
            int worst = 0;
            for (int y = 0; y < pa.height[p]; ++y) {
                for (int x = 0; x < pa.width[p]; ++x) worst = std::max(worst, std::abs(pa.at(p, x, y) - pb.at(p, x, y)));
            }
            // Coefficients must be identical, but samples are allowed one level of difference.
            EXPECT_LE(worst, 1) << "plane " << p;
        }
    }
}

TEST_F(JpegPeer, ScaledOutputsFollowDjpegScale) {
    struct Case {
        const char* source;
        const char* options;
        uint32_t scale;
        int tolerance;
    } cases[] = {
        {"noise_640x480.ppm", "-quality 75 -sample 2x2", 8, 1},
        {"noise_33x25.ppm", "-quality 90 -sample 1x1", 8, 1},
        {"noise_640x480.ppm", "-quality 75 -progressive", 8, 1},
        {"smooth_640x480.ppm", "-quality 90 -sample 2x2", 2, 2},
        {"smooth_640x480.ppm", "-quality 90 -sample 2x2", 4, 2},
        {"smooth_256x192.ppm", "-quality 75 -grayscale", 2, 2},
        {"smooth_256x192.ppm", "-quality 75 -sample 1x1", 4, 2},
        {"smooth_256x192.ppm", "-quality 80 -progressive", 2, 2},
    };
    int i = 0;
    for (const Case& c : cases) {
        // The running number keeps apart cases that share source and options and differ only in
        // scale.
        std::string file = Encode(c.source, c.options, "scaled_" + std::to_string(i++) + ".jpg");
        SCOPED_TRACE(file);
        Planes ours = Decode(tz_test::ReadFile(file), c.scale);
        DiffStats st = Compare(ours, 0, Djpeg(file, "-grayscale -scale 1/" + std::to_string(c.scale)), 0);
        EXPECT_GE(st.lo, -c.tolerance);
        EXPECT_LE(st.hi, c.tolerance);
    }
}

TEST_F(JpegPeer, ArithmeticAndCmykFilesAreRefused) {
    std::string arith = Encode("noise_33x25.ppm", "-arithmetic", "arith.jpg");
    // The refusal must already show in the decoder's own result, before any read, and with this
    // exact code.
    EXPECT_EQ(OQY_JPG_ERR_UNSUPPORTED, MemDecoder(tz_test::ReadFile(arith)).result());
    std::string cmyk = Path("cmyk.jpg");
    MustRun("convert " + ShellQuote(Path("noise_33x25.ppm")) + " -colorspace CMYK " + ShellQuote(cmyk));
    EXPECT_EQ(OQY_JPG_ERR_UNSUPPORTED, MemDecoder(tz_test::ReadFile(cmyk)).result());
}

}  // namespace
