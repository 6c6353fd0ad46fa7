// The encoder's interface: creation words, properties and their refusals, quality tables
// and header segments, bands (known and unknown heights), progress, every input layout
// against the planar one, edge padding, the reduced-size copy and the MCU index.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "jpeg/encoder.h"
#include "jpeg/jpeg.h"
#include "jpeg/jpeg_test_util.h"
#include "jpeg/tables.h"
#include "support/support.h"

namespace {

using tz_jpeg_test::Coefficients;
using tz_jpeg_test::EncoderInfo;
using tz_jpeg_test::MemDecoder;
using tz_jpeg_test::MemEncoder;
using tz_jpeg_test::Planes;
using tz_jpeg_test::Yuv;

// Indexed by sampling mode: the planar format whose planes already have that mode's chroma size,
// so that encoding needs no resampling.
constexpr uint32_t kFormatOfMode[5] = {OQY_JPG_FORMAT_YUV420, OQY_JPG_FORMAT_YUV422,
                                       OQY_JPG_FORMAT_YUV440, OQY_JPG_FORMAT_YUV444,
                                       OQY_JPG_FORMAT_GREY};

// One marker segment of a file. Find marks a missing one with size 0, so callers check size before
// they use at.
struct Segment {
    uint8_t marker;
    size_t at;     // offset of the FF
    size_t size;   // the whole segment, marker included
};
// The segments up to and including SOS.
std::vector<Segment> Segments(const std::vector<uint8_t>& f) {
    std::vector<Segment> out;
    if (f.size() < 2) return out;
    // SOI has no length field, so it is entered by hand instead of being walked over; its two
    // bytes are not compared.
    out.push_back({0xD8, 0, 2});
    // Stops at a byte that is not FF or when fewer than four bytes remain, so the length can be
    // read within the file. The last segment's own size is not checked against the end.
    for (size_t i = 2; i + 3 < f.size() && f[i] == 0xFF;) {
        // The big-endian length counts its own two bytes but not the marker's, hence the 2 added:
        // a length of 16 is a segment of 18 bytes.
        size_t len = static_cast<size_t>(f[i + 2]) << 8 | f[i + 3];
        out.push_back({f[i + 1], i, 2 + len});
        // Entropy-coded data follows SOS and has no segment lengths to walk by.
        if (f[i + 1] == 0xDA) break;
        i += 2 + len;
    }
    return out;
}
// The nth segment of a marker; size 0 when there is none.
Segment Find(const std::vector<Segment>& s, uint8_t marker, int nth = 0) {
    for (const Segment& g : s) {
        // The countdown runs for matching markers alone, because && skips it for the others.
        if (g.marker == marker && nth-- == 0) return g;
    }
    return {marker, 0, 0};
}
int Count(const std::vector<Segment>& s, uint8_t marker) {
    int n = 0;
    for (const Segment& g : s) n += g.marker == marker;
    return n;
}

// Sets the properties before the first band, as several of them are refused once the header is
// written. EXPECT is used since gtest's ASSERT macros need a function that returns void.
std::vector<uint8_t> Encode(const Yuv& p, uint32_t format, uint32_t sampling,
                            const std::vector<std::pair<uint32_t, uint32_t>>& props = {}, int band = 0) {
    MemEncoder e(EncoderInfo(p.width, p.height, format, sampling));
    EXPECT_EQ(0u, e.result());
    for (auto& pr : props) e.Set(pr.first, pr.second);
    EXPECT_EQ(0u, e.Encode(p, band));
    return e.Finish();
}
std::vector<uint8_t> EncodePlanar(const Yuv& p, uint32_t mode,
                                  const std::vector<std::pair<uint32_t, uint32_t>>& props = {}, int band = 0) {
    return Encode(p, kFormatOfMode[mode], mode, props, band);
}

// The 64 quantisers of the nth DQT, natural order.
std::vector<int> Dqt(const std::vector<uint8_t>& f, int nth) {
    // Assumes one 8-bit table per DQT segment: the values start 5 bytes in, after the marker, the
    // length and the table's precision and number byte. A missing table stays at -1, which no real
    // quantiser equals, so a comparison fails instead of reading elsewhere.
    Segment g = Find(Segments(f), 0xDB, nth);
    std::vector<int> q(64, -1);
    if (g.size == 0) return q;
    for (int k = 0; k < 64; ++k) q[tz_jpeg::jpg_natural_order[k]] = f[g.at + 5 + k];
    return q;
}

TEST(JpegEncoderCreate, RefusedWordsLeaveNoHandle) {
    // Words out of range are invalid arguments. RGB565 in 4:4:4 is made of valid words whose
    // combination the encoder does not offer, and gets its own code.
    struct Case {
        const char* name;
        int32_t width, height;
        uint32_t format, sampling;
        oqyJpgResult want;
    } cases[] = {
        {"format 24", 16, 16, 24, 0, OQY_JPG_ERR_INVALID_ARG},
        {"format 18: no layout", 16, 16, 18, 0, OQY_JPG_ERR_INVALID_ARG},
        {"RGB in mode 5", 16, 16, OQY_JPG_FORMAT_RGB24, 5, OQY_JPG_ERR_INVALID_ARG},
        {"width 0", 0, 16, 1, 0, OQY_JPG_ERR_INVALID_ARG},
        {"width 65536", 65536, 16, 1, 0, OQY_JPG_ERR_INVALID_ARG},
        {"height -1", 16, -1, 1, 0, OQY_JPG_ERR_INVALID_ARG},
        {"height 65536", 16, 65536, 1, 0, OQY_JPG_ERR_INVALID_ARG},
        {"RGB565 in 4:4:4", 16, 16, OQY_JPG_FORMAT_RGB565, 3, OQY_JPG_ERR_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        oqyJpgEncoderCreateInfo info = EncoderInfo(c.width, c.height, c.format, c.sampling);
        // Starts as a non-null value, so the null check below proves that a refused creation
        // clears the handle.
        oqyJpgEncoderHandle h = reinterpret_cast<oqyJpgEncoderHandle>(1);
        EXPECT_EQ(c.want, oqyJpgEncoderCreate(&h, &info)) << c.name;
        EXPECT_EQ(nullptr, h) << c.name;
    }
    oqyJpgEncoderHandle h;
    oqyJpgEncoderCreateInfo good = EncoderInfo(16, 16, 1);
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgEncoderCreate(&h, nullptr));
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgEncoderCreate(nullptr, &good));
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgEncoderDestroy(nullptr));
}

TEST(JpegEncoderCreate, PackedFourTwoTwoTakesFourTwoZeroOrFourTwoTwo) {
    // The factor byte holds the horizontal factor in its high half and the vertical one in its low
    // half: 0x22 is 4:2:0, 0x21 is 4:2:2. Asking for mode 3 gives 4:2:2 as well, since packed
    // input has no more chroma than that.
    for (auto [sampling, factor] : {std::pair<uint32_t, int>{0, 0x22}, {1, 0x21}, {3, 0x21}}) {
        MemEncoder e(EncoderInfo(32, 16, OQY_JPG_FORMAT_YUYV, sampling));
        ASSERT_EQ(0u, e.result());
        std::vector<uint8_t> yuyv(32 * 16 * 2, 128);
        uint8_t* planes[3] = {yuyv.data(), nullptr, nullptr};
        int32_t pitches[3] = {64, 0, 0}, first = 0, lines = 16;
        ASSERT_EQ(0u, oqyJpgEncoderScanlines(e.handle(), planes, pitches, &first, &lines));
        std::vector<uint8_t> f = e.Finish();
        Segment sof = Find(Segments(f), 0xC0);
        ASSERT_NE(0u, sof.size);
        // Offset 11 is the first component's factors: marker 2, length 2, precision 1, height 2,
        // width 2, component count 1 and component id 1 come before it.
        EXPECT_EQ(factor, f[sof.at + 11]) << sampling;
    }
}

TEST(JpegEncoderProps, ArgumentChecksChangeNothing) {
    MemEncoder e(EncoderInfo(17, 17, OQY_JPG_FORMAT_YUV420));
    ASSERT_EQ(0u, e.result());
    oqyJpgEncoderHandle h = e.handle();
    // The sevens show later which words a call wrote.
    uint32_t v[4] = {7, 7, 7, 7};
    EXPECT_EQ(0u, oqyJpgEncoderGetProp(h, OQY_JPG_ENC_PROP_QUALITY, v, 4));
    EXPECT_EQ(85u, v[0]);
    // The size has to match the property's exactly; a buffer larger than needed is refused too.
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgEncoderGetProp(h, OQY_JPG_ENC_PROP_QUALITY, v, 8));
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgEncoderGetProp(nullptr, OQY_JPG_ENC_PROP_QUALITY, v, 4));
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgEncoderSetProp(h, OQY_JPG_ENC_PROP_QUALITY, nullptr, 4));
    // A short value is not read past its end.
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgEncoderSetProp(h, OQY_JPG_ENC_PROP_QUALITY, v, 2));
    struct Refusal {
        uint32_t id, value;
        oqyJpgResult want;
    } refusals[] = {
        {OQY_JPG_ENC_PROP_REDUCED_SCALE, 3, OQY_JPG_ERR_INVALID_ARG},
        {OQY_JPG_ENC_PROP_RESTART, 65536, OQY_JPG_ERR_INVALID_ARG},
        {OQY_JPG_ENC_PROP_SAMPLING, 5, OQY_JPG_ERR_INVALID_ARG},
        {OQY_JPG_ENC_PROP_SAMPLING, 4, OQY_JPG_ERR_UNSUPPORTED},   // colour to grey
        {OQY_JPG_ENC_PROP_SAMPLING, 3, OQY_JPG_ERR_UNSUPPORTED},   // planar 4:2:0 input
        {OQY_JPG_ENC_PROP_BUFFER_SIZE, 0, OQY_JPG_ERR_INVALID_ARG},
        {OQY_JPG_ENC_PROP_ROTATION, 45, OQY_JPG_ERR_INVALID_ARG},
        {OQY_JPG_ENC_PROP_QUALITY_MODE, 2, OQY_JPG_ERR_INVALID_ARG},
    };
    // Each value is tried on its own against the same encoder, so a refusal that still stored its
    // value would show in the file compared at the end.
    for (const Refusal& r : refusals) {
        EXPECT_EQ(r.want, oqyJpgEncoderSetProp(h, r.id, &r.value, 4)) << std::hex << r.id;
    }
    uint32_t eight[2] = {8, 8};
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgEncoderSetProp(h, OQY_JPG_ENC_PROP_RESTART, eight, 8));
    // Height 0 is missing from the refused sizes, since it stands for a height not known yet at
    // creation.
    int32_t sizes[][2] = {{0, 8}, {70000, 8}, {8, -1}, {8, 65536}};
    for (auto& s : sizes) {
        EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgEncoderSetProp(h, OQY_JPG_ENC_PROP_IMAGE_SIZE, s, 8));
        EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgEncoderSetProp(h, OQY_JPG_ENC_PROP_FRAME_SIZE, s, 8));
    }
    // No frame header yet: nothing to rewrite.
    int32_t fine[2] = {17, 17};
    EXPECT_EQ(OQY_JPG_ERR_CORRUPT, oqyJpgEncoderSetProp(h, OQY_JPG_ENC_PROP_FRAME_SIZE, fine, 8));
    // The reduced copy is off: its size is not answered.
    EXPECT_EQ(0u, oqyJpgEncoderGetProp(h, OQY_JPG_ENC_PROP_REDUCED_SIZE, v, 8));
    // The call succeeds without writing. v[1] is the word to look at, because v[0] was already
    // overwritten by the quality read above.
    EXPECT_EQ(7u, v[1]);
    // These three ids accept a value, and the comparison at the end requires that it has no effect
    // on the file.
    for (uint32_t id : {0x2000u, 0x2013u, 0x2012u}) EXPECT_EQ(0u, oqyJpgEncoderSetProp(h, id, v, 4));
    oqyJpgMcuIndexInfo idx;
    EXPECT_EQ(OQY_JPG_ERR_NO_INDEX, oqyJpgEncoderGetProp(h, OQY_JPG_ENC_PROP_INDEX, &idx, sizeof(idx)));
    // Nothing above changed the picture: it is the one an untouched encoder writes.
    Yuv p = tz_jpeg_test::SynthYuv(17, 17, 0, 1);
    ASSERT_EQ(0u, e.Encode(p));
    // The reference comes from a fresh encoder with default properties, so a setting changed by
    // one of the refused calls makes the files differ.
    EXPECT_EQ(EncodePlanar(p, 0), e.Finish());
}

TEST(JpegEncoderProps, VersionInformation) {
    uint32_t major = 0, minor = 0, build = 9;
    char date[12];
    // Filled without a terminator, so EXPECT_STREQ can match just when the call writes its own.
    std::memset(date, 'x', sizeof(date));
    // Eight digits and the terminator need 9 bytes; 8 is refused instead of cutting the text. A
    // null buffer of size 0 skips the date.
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgGetVersionInfo(&major, &minor, &build, date, 8));
    EXPECT_EQ(0u, oqyJpgGetVersionInfo(&major, &minor, &build, date, 9));
    EXPECT_EQ(4u, major);
    EXPECT_EQ(2u, minor);
    EXPECT_EQ(0u, build);
    EXPECT_STREQ("09172010", date);
    EXPECT_EQ(0u, oqyJpgGetVersionInfo(&major, &minor, &build, nullptr, 0));
}

TEST(JpegEncoderTables, QualityScalesTheStandardTables) {
    using tz_jpeg::jpg_std_chrominance_qt;
    using tz_jpeg::jpg_std_luminance_qt;
    Yuv p = tz_jpeg_test::SynthYuv(16, 16, 0, 2);
    struct Case {
        int32_t quality;
        int lumaScale, chromaScale;  // percent
    } cases[] = {{100, 0, 0}, {50, 100, 100}, {98, 4, 4}, {10, 500, 240}, {0, 5000, 240}, {-3, 5000, 240}};
    for (const Case& c : cases) {
        // The property travels as an unsigned word; -3 keeps its bits in the cast and has to be
        // read back as signed to land in the lowest quality.
        std::vector<uint8_t> f = EncodePlanar(p, 0, {{OQY_JPG_ENC_PROP_QUALITY, static_cast<uint32_t>(c.quality)}});
        std::vector<int> y = Dqt(f, 0), cb = Dqt(f, 1);
        for (int k = 0; k < 64; ++k) {
            // Rounded percentage, clamped to 1..255. For a table value of 16, scale 4 gives 114 /
            // 100 = 1 and scale 500 gives 80. Scale 0 gives 50 / 100 = 0, which the lower clamp
            // raises to 1.
            int wy = std::min(255, std::max(1, (jpg_std_luminance_qt[k] * c.lumaScale + 50) / 100));
            int wc = std::min(255, std::max(1, (jpg_std_chrominance_qt[k] * c.chromaScale + 50) / 100));
            ASSERT_EQ(wy, y[k]) << c.quality << " at " << k;
            ASSERT_EQ(wc, cb[k]) << c.quality << " at " << k;
        }
    }
    EXPECT_EQ(16, Dqt(EncodePlanar(p, 0, {{OQY_JPG_ENC_PROP_QUALITY, 50}}), 0)[0]);
    // The same quality as now changes nothing.
    EXPECT_EQ(EncodePlanar(p, 0), EncodePlanar(p, 0, {{OQY_JPG_ENC_PROP_QUALITY, 85}}));
}

// Quality 97 gives q = 1 at some positions and larger quantisers at others: each position
// gets its own reciprocal and rounding term.
TEST(JpegEncoderTables, ReciprocalScalesPerPosition) {
    MemEncoder e(EncoderInfo(16, 16, OQY_JPG_FORMAT_YUV420));
    e.Set(OQY_JPG_ENC_PROP_QUALITY, 97);
    // Looks behind the handle at the encoder's own tables, so a change to the layout of quant or
    // scales has to be carried over here.
    const auto* enc = static_cast<const tz_jpeg::JpgEncoder*>(e.handle());
    int ones = 0, more = 0;
    for (int t = 0; t < 2; ++t) {
        const uint16_t* q = enc->quant[t].q;
        const uint16_t* s = enc->scales[t].v;
        for (int k = 0; k < 64; ++k) {
            uint32_t aan = tz_jpeg::jpg_aanscale_tbl[k];
            // Combines the transform's scale factor with a 15-bit reciprocal of the quantiser. For
            // q = 1 the reciprocal is 32768 and the product is the factor itself; for q = 3 it is
            // 10923, about a third of it.
            ASSERT_EQ((aan * static_cast<uint32_t>(32768.0 / q[k] + 0.5)) >> 15, s[k]) << t << " " << k;
            // The second half of the table holds the rounding terms: half of 32768 where a real
            // division takes place, half the scale factor where q is 1.
            ASSERT_EQ(q[k] == 1 ? aan / 2 : 16384u, s[64 + k]) << t << " " << k;
            (q[k] == 1 ? ones : more) += 1;
        }
    }
    // Without quantisers of both kinds one branch of the check would never run, so a changed
    // quality has to keep the mix.
    EXPECT_GT(ones, 0);
    EXPECT_GT(more, 0);
}

TEST(JpegEncoderTables, QuarterTurnsTransposeTheTables) {
    Yuv p = tz_jpeg_test::SynthYuv(16, 16, 0, 3);
    for (uint32_t deg : {0u, 90u, 180u, 270u}) {
        // At quality 50 the scale is 100 percent, so the standard luma values appear unchanged and
        // the expected 11 and 12 can be read off that table.
        std::vector<uint8_t> f = EncodePlanar(p, 0, {{OQY_JPG_ENC_PROP_QUALITY, 50}, {OQY_JPG_ENC_PROP_ROTATION, deg}});
        Segment g = Find(Segments(f), 0xDB);
        ASSERT_NE(0u, g.size);
        // Zigzag position 1 is row 0, column 1; transposed it holds row 1, column 0.
        EXPECT_EQ(deg % 180 == 0 ? 11 : 12, f[g.at + 6]) << deg;
    }
}

TEST(JpegEncoderTables, HeaderSegmentsInOrder) {
    Yuv colour = tz_jpeg_test::SynthYuv(16, 16, 0, 4), grey = tz_jpeg_test::SynthYuv(16, 16, 4, 4);
    // The restart property is set so that DRI (0xDD) takes part; with no interval that segment
    // would be missing from the expected order.
    std::vector<Segment> c = Segments(EncodePlanar(colour, 0, {{OQY_JPG_ENC_PROP_RESTART, 2}}));
    std::vector<uint8_t> order;
    for (const Segment& g : c) order.push_back(g.marker);
    // Cb and Cr share tables 1: one DQT and one DHT pair each for them.
    EXPECT_EQ((std::vector<uint8_t>{0xD8, 0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDD, 0xDA}), order);
    std::vector<Segment> g = Segments(EncodePlanar(grey, 4));
    // Grey needs the luma tables alone: one DQT, and one DC and one AC Huffman table.
    EXPECT_EQ(1, Count(g, 0xDB));
    EXPECT_EQ(2, Count(g, 0xC4));
    // A segment of the caller's in place of APP0, byte for byte.
    const std::vector<uint8_t> seg = {0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0};
    MemEncoder e(EncoderInfo(16, 16, OQY_JPG_FORMAT_YUV420));
    ASSERT_EQ(0u, oqyJpgEncoderSetProp(e.handle(), OQY_JPG_ENC_PROP_APP_SEGMENT, seg.data(),
                                       static_cast<uint32_t>(seg.size())));
    ASSERT_EQ(0u, e.Encode(colour));
    std::vector<uint8_t> f = e.Finish();
    EXPECT_EQ(std::vector<uint8_t>({0xFF, 0xD8}), std::vector<uint8_t>(f.begin(), f.begin() + 2));
    EXPECT_EQ(seg, std::vector<uint8_t>(f.begin() + 2, f.begin() + 2 + static_cast<ptrdiff_t>(seg.size())));
    // Right behind the caller's segment comes the first DQT, which shows that no APP0 was written
    // in addition.
    EXPECT_EQ(0xDB, f[2 + seg.size() + 1]);
}

// ----- Bands -----

TEST(JpegEncoderBands, BandsAndUnknownHeightsGiveTheSameFile) {
    // 53 lines are three MCU rows of 16 and a rest of 5, so each split ends with a partial band:
    // 16 + 16 + 16 + 5, or 48 + 5.
    Yuv p = tz_jpeg_test::SynthYuv(40, 53, 0, 5);
    std::vector<uint8_t> whole = EncodePlanar(p, 0);
    EXPECT_EQ(whole, EncodePlanar(p, 0, {}, 16));
    EXPECT_EQ(whole, EncodePlanar(p, 0, {}, 48));
    // Height 0: the bands give the height, written into the frame header at the end.
    MemEncoder e(EncoderInfo(40, 0, OQY_JPG_FORMAT_YUV420));
    ASSERT_EQ(0u, e.result());
    ASSERT_EQ(0u, e.Encode(p, 32));
    uint32_t bytes;
    ASSERT_EQ(0u, oqyJpgEncoderGetProp(e.handle(), OQY_JPG_ENC_PROP_FINISH, &bytes, 4));
    std::vector<uint8_t> before = tz_jpeg_test::StreamBytes(e.stream());
    Segment sof = Find(Segments(before), 0xC0);
    ASSERT_NE(0u, sof.size);
    // Bytes 5 and 6 of the frame header are its height. They are still 0 after FINISH; the file
    // matches the whole one when e.Finish() returns, so the height is filled in after this point.
    EXPECT_EQ(0, before[sof.at + 5] << 8 | before[sof.at + 6]);
    EXPECT_EQ(whole, e.Finish());
}

TEST(JpegEncoderBands, BadBandsAreRefusedAndChangeNothing) {
    Yuv p = tz_jpeg_test::SynthYuv(32, 40, 0, 6);
    MemEncoder e(EncoderInfo(32, 40, OQY_JPG_FORMAT_YUV420));
    uint8_t* planes[3] = {p.data[0].data(), p.data[1].data(), p.data[2].data()};
    int32_t pitches[3] = {p.w[0], p.w[1], p.w[2]};
    // The band has to be positive, start inside the picture, stay within its 40 lines and cover
    // whole rows of 16 unless it reaches the last line.
    struct Case {
        int32_t first, lines;
        oqyJpgResult want;
    } cases[] = {
        {0, 0, OQY_JPG_ERR_INVALID_ARG},   {0, -16, OQY_JPG_ERR_INVALID_ARG},
        {0, 10, OQY_JPG_ERR_INVALID_ARG},  // not whole MCU rows, and not the last band
        {0, 41, OQY_JPG_ERR_INVALID_ARG},  // past the height
        {-1, 16, OQY_JPG_ERR_INVALID_ARG},
    };
    for (const Case& c : cases) {
        int32_t first = c.first, lines = c.lines;
        EXPECT_EQ(c.want, oqyJpgEncoderScanlines(e.handle(), planes, pitches, &first, &lines)) << c.lines;
    }
    uint8_t* none[3] = {nullptr, nullptr, nullptr};
    int32_t first = 0, lines = 16;
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgEncoderScanlines(e.handle(), none, pitches, &first, &lines));
    // Refused bands must not even write the header, or the next good band would start in the
    // middle of a stream.
    EXPECT_EQ(0u, MStreamGetSize(e.stream()));
    // The picture, then a band too many.
    ASSERT_EQ(0u, e.Encode(p, 16));
    first = 0;
    lines = 16;
    // The arguments are valid in themselves; it is the finished picture that refuses them, hence
    // CORRUPT and not INVALID_ARG.
    EXPECT_EQ(OQY_JPG_ERR_CORRUPT, oqyJpgEncoderScanlines(e.handle(), planes, pitches, &first, &lines));
    EXPECT_EQ(EncodePlanar(p, 0), e.Finish());

    // A band that is not whole MCU rows ends a picture of unknown height.
    MemEncoder u(EncoderInfo(32, 0, OQY_JPG_FORMAT_YUV420));
    first = 0;
    // 40 lines are two and a half MCU rows. With the height unknown, the half row can only be the
    // end, so the next band is one too many.
    lines = 40;
    ASSERT_EQ(0u, oqyJpgEncoderScanlines(u.handle(), planes, pitches, &first, &lines));
    EXPECT_EQ(OQY_JPG_ERR_CORRUPT, oqyJpgEncoderScanlines(u.handle(), planes, pitches, &first, &lines));
    // Heights that a frame header cannot hold.
    MemEncoder big(EncoderInfo(16, 0, OQY_JPG_FORMAT_GREY, 4));
    std::vector<uint8_t> tall(16 * 65520, 9);
    uint8_t* gp[3] = {tall.data(), nullptr, nullptr};
    int32_t gpitch[3] = {16, 0, 0};
    first = 0;
    // 65520 lines fit in the header's 16 bits and are whole rows of 8. Another 16 would make
    // 65536, one more than 65535, and the second band is refused.
    lines = 65520;
    ASSERT_EQ(0u, oqyJpgEncoderScanlines(big.handle(), gp, gpitch, &first, &lines));
    lines = 16;
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgEncoderScanlines(big.handle(), gp, gpitch, &first, &lines));
    // Formats without a band routine: the header is written, nothing else.
    MemEncoder none19(EncoderInfo(16, 16, OQY_JPG_FORMAT_RESERVED19));
    // Creation accepts this format; the refusal comes with the first band. FINISH still succeeds
    // and reports the bytes of the header.
    ASSERT_EQ(0u, none19.result());
    lines = 16;
    EXPECT_EQ(OQY_JPG_ERR_UNSUPPORTED, oqyJpgEncoderScanlines(none19.handle(), planes, pitches, &first, &lines));
    uint32_t bytes = 0;
    EXPECT_EQ(0u, oqyJpgEncoderGetProp(none19.handle(), OQY_JPG_ENC_PROP_FINISH, &bytes, 4));
    EXPECT_GT(bytes, 100u);
}

TEST(JpegEncoderBands, PropertiesThatShapeTheHeaderWaitForNoBand) {
    Yuv p = tz_jpeg_test::SynthYuv(32, 32, 0, 7);
    MemEncoder e(EncoderInfo(32, 32, OQY_JPG_FORMAT_YUV420));
    ASSERT_EQ(0u, e.Encode(p, 16));
    // 90 is valid both as a quality and as a rotation, so the refusals come from the timing and
    // not from the value.
    uint32_t v = 90;
    EXPECT_EQ(OQY_JPG_ERR_CORRUPT, oqyJpgEncoderSetProp(e.handle(), OQY_JPG_ENC_PROP_QUALITY, &v, 4));
    EXPECT_EQ(OQY_JPG_ERR_CORRUPT, oqyJpgEncoderSetProp(e.handle(), OQY_JPG_ENC_PROP_ROTATION, &v, 4));
    v = 4;
    EXPECT_EQ(OQY_JPG_ERR_CORRUPT, oqyJpgEncoderSetProp(e.handle(), OQY_JPG_ENC_PROP_RESTART, &v, 4));
    EXPECT_EQ(OQY_JPG_ERR_CORRUPT, oqyJpgEncoderSetProp(e.handle(), OQY_JPG_ENC_PROP_ATTACHER, &v, 4));
    int32_t size[2] = {16, 16};
    EXPECT_EQ(OQY_JPG_ERR_CORRUPT, oqyJpgEncoderSetProp(e.handle(), OQY_JPG_ENC_PROP_IMAGE_SIZE, size, 8));
    // Setting the quality the encoder already has needs no new tables, so it is accepted even
    // after the header has gone out.
    v = 85;  // unchanged quality
    EXPECT_EQ(0u, oqyJpgEncoderSetProp(e.handle(), OQY_JPG_ENC_PROP_QUALITY, &v, 4));
    EXPECT_EQ(EncodePlanar(p, 0), e.Finish());
}

TEST(JpegEncoderBands, FinishingTwiceAndShortWrites) {
    Yuv p = tz_jpeg_test::SynthYuv(48, 48, 3, 8);
    MemEncoder e(EncoderInfo(48, 48, OQY_JPG_FORMAT_YUV444));
    ASSERT_EQ(0u, e.Encode(p));
    uint32_t a = 0, b = 0;
    ASSERT_EQ(0u, oqyJpgEncoderGetProp(e.handle(), OQY_JPG_ENC_PROP_FINISH, &a, 4));
    ASSERT_EQ(0u, oqyJpgEncoderGetProp(e.handle(), OQY_JPG_ENC_PROP_FINISH, &b, 4));
    // FINISH reports the length of the file. A second call must not append another EOI, which
    // would make b larger than a.
    EXPECT_EQ(a, b);
    std::vector<uint8_t> f = e.Finish();  // destroying writes nothing more
    EXPECT_EQ(a, f.size());
    EXPECT_EQ(0xD9, f.back());

    // A stream that stops taking bytes: reported at the end, even when an earlier flush
    // (inside the header or the blocks) was the short one.
    for (int32_t room : {100, 700, static_cast<int32_t>(f.size()) - 1}) {
        std::vector<uint8_t> block(static_cast<size_t>(room));
        MStream* s = MStreamOpenFromMemoryBlock(block.data(), room);
        oqyJpgEncoderCreateInfo info = EncoderInfo(48, 48, OQY_JPG_FORMAT_YUV444);
        info.stream = s;
        // A small buffer forces several flushes per file, so that a short write can happen well
        // before the end.
        info.outputBufferSize = 1024;
        oqyJpgEncoderHandle h = nullptr;
        ASSERT_EQ(0u, oqyJpgEncoderCreate(&h, &info));
        uint8_t* planes[3] = {p.data[0].data(), p.data[1].data(), p.data[2].data()};
        int32_t pitches[3] = {48, 48, 48}, first = 0, lines = 48;
        oqyJpgResult rc = oqyJpgEncoderScanlines(h, planes, pitches, &first, &lines);
        uint32_t n;
        // The failure may come out of the band or wait until the finish; whichever reports first
        // is the result that counts.
        if (rc == 0) rc = oqyJpgEncoderGetProp(h, OQY_JPG_ENC_PROP_FINISH, &n, 4);
        EXPECT_EQ(OQY_JPG_ERR_SHORT_WRITE, rc) << room;
        // The handle goes before the stream, because destroying an encoder can still write to its
        // stream.
        oqyJpgEncoderDestroy(h);
        MStreamClose(s);
    }
}

// Output buffers hold a worst-case block: smaller ones are raised to 1 KiB, and the file
// is the same whatever the buffer.
TEST(JpegEncoderBands, TinyOutputBuffersAreRaised) {
    Yuv p = tz_jpeg_test::MakeYuv(64, 64, 3);
    // Worst-case blocks: noise at quality 100.
    tz_test::Rng rng(17);
    // Noise leaves few zero coefficients, and at quality 100 all quantisers are 1, so the blocks
    // take close to the most bytes a block can.
    for (auto& plane : p.data)
        for (uint8_t& v : plane) v = static_cast<uint8_t>(rng.Next());
    std::vector<uint8_t> want = EncodePlanar(p, 3, {{OQY_JPG_ENC_PROP_QUALITY, 100}});
    for (uint32_t size : {1u, 100u, 1023u}) {
        oqyJpgEncoderCreateInfo info = EncoderInfo(64, 64, OQY_JPG_FORMAT_YUV444);
        // The size is tried through the creation words here and through the property below; both
        // ways have to end in the same file.
        info.outputBufferSize = size;
        MemEncoder e(info);
        ASSERT_EQ(0u, e.result());
        e.Set(OQY_JPG_ENC_PROP_QUALITY, 100);
        ASSERT_EQ(0u, e.Encode(p));
        EXPECT_EQ(want, e.Finish()) << size;
        MemEncoder r(EncoderInfo(64, 64, OQY_JPG_FORMAT_YUV444));
        r.Set(OQY_JPG_ENC_PROP_BUFFER_SIZE, size);
        r.Set(OQY_JPG_ENC_PROP_QUALITY, 100);
        ASSERT_EQ(0u, r.Encode(p));
        EXPECT_EQ(want, r.Finish()) << size;
    }
}

// Records the percentage like Record does, but a non-zero return asks the encoder to stop.
int32_t StopAt50(int32_t percent, void* user) {
    static_cast<std::vector<int32_t>*>(user)->push_back(percent);
    return percent >= 50 ? 1 : 0;
}
int32_t Record(int32_t percent, void* user) {
    static_cast<std::vector<int32_t>*>(user)->push_back(percent);
    return 0;
}

TEST(JpegEncoderBands, ProgressAfterEveryMcuRow) {
    Yuv p = tz_jpeg_test::SynthYuv(16, 64, 4, 9);  // grey: 8 MCU rows
    std::vector<int32_t> seen;
    MemEncoder e(EncoderInfo(16, 64, OQY_JPG_FORMAT_GREY, 4));
    oqyJpgProgressInfo info = {Record, &seen};
    ASSERT_EQ(0u, oqyJpgEncoderSetProp(e.handle(), OQY_JPG_ENC_PROP_PROGRESS, &info, sizeof(info)));
    ASSERT_EQ(0u, e.Encode(p));
    // Row k of 8 reports k x 100 / 8 without rounding, so row 1 gives 12 and row 3 gives 37. One
    // more call repeats 100 once the picture is complete.
    EXPECT_EQ((std::vector<int32_t>{12, 25, 37, 50, 62, 75, 87, 100, 100}), seen);
    seen.clear();
    MemEncoder s(EncoderInfo(16, 64, OQY_JPG_FORMAT_GREY, 4));
    info = {StopAt50, &seen};
    ASSERT_EQ(0u, oqyJpgEncoderSetProp(s.handle(), OQY_JPG_ENC_PROP_PROGRESS, &info, sizeof(info)));
    // The stop takes effect after the fourth row: the band returns ABORTED, and no further
    // percentage follows the 50.
    EXPECT_EQ(OQY_JPG_ERR_ABORTED, s.Encode(p));
    EXPECT_EQ((std::vector<int32_t>{12, 25, 37, 50}), seen);
}

TEST(JpegEncoderBands, RestartMarkersCountMcus) {
    Yuv p = tz_jpeg_test::SynthYuv(48, 48, 3, 10);  // 6 x 6 MCUs of 4:4:4
    for (uint32_t interval : {1u, 2u, 7u}) {
        std::vector<uint8_t> f = EncodePlanar(p, 3, {{OQY_JPG_ENC_PROP_RESTART, interval}});
        Segment sos = Find(Segments(f), 0xDA);
        ASSERT_NE(0u, sos.size);
        std::vector<uint32_t> rst;
        for (size_t i = sos.at + sos.size; i + 1 < f.size(); ++i) {
            // In entropy-coded data an FF that belongs to the data is followed by 00, so FF with
            // D0 to D7 behind it is a restart marker.
            if (f[i] == 0xFF && f[i + 1] >= 0xD0 && f[i + 1] <= 0xD7) rst.push_back(f[i + 1] - 0xD0u);
        }
        // A marker stands between intervals, not after the last: 36 MCUs at interval 7 make 6
        // intervals and 5 markers, at interval 1 they make 35.
        ASSERT_EQ((36 + interval - 1) / interval - 1, rst.size()) << interval;
        // The marker numbers run from 0 to 7 and start over, so the ninth marker is RST0 again.
        for (size_t i = 0; i < rst.size(); ++i) ASSERT_EQ(i % 8, rst[i]);
        // The markers change how the data is cut, not the picture.
        EXPECT_EQ(Coefficients(EncodePlanar(p, 3)), Coefficients(f));
    }
}

// ----- Input layouts -----

// Builds each layout's bytes from planes and checks that the file equals the planar one.
struct Layout {
    const char* name;
    uint32_t format, sampling, mode;  // mode: the sampling the file gets
};

TEST(JpegEncoderFormats, EveryLayoutGivesThePlanarFile) {
    const int W = 33, H = 26;  // odd width; packed 4:4:0 holds whole pairs of rows
    const Layout layouts[] = {
        {"grey", 0, 0, 4},        {"4:2:0", 1, 0, 0},       {"4:2:2", 2, 0, 1},
        {"4:4:0", 3, 0, 2},       {"4:4:4", 4, 0, 3},       {"YUYV 4:2:2", 7, 1, 1},
        {"UYVY 4:2:2", 8, 1, 1},  {"YVYU 4:2:2", 9, 3, 1},  {"VYUY 4:2:2", 10, 1, 1},
        {"YUYV 4:2:0", 7, 0, 0},  {"VYUY 4:2:0", 10, 0, 0}, {"packed 4:4:0 YC", 11, 0, 2},
        {"YC, Cr first", 12, 0, 2}, {"CY", 13, 0, 2},       {"CY, Cr first", 14, 0, 2},
        {"packed 4:4:4", 15, 0, 3}, {"4:2:0 again", 21, 0, 0}, {"two planes", 22, 0, 0},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        // Packed 4:2:2 encoded as 4:2:0 takes the chroma of the even rows.
        Yuv src = tz_jpeg_test::SynthYuv(W, H, l.format >= 7 && l.format <= 10 ? 1 : l.mode, 11);
        // ref is the planar picture the file has to equal; src holds the samples the packed bytes
        // are built from.
        Yuv ref = tz_jpeg_test::MakeYuv(W, H, l.mode);
        ref.data[0] = src.data[0];
        // Where the chroma heights differ, 26 rows in src and 13 in ref, row y takes row 2 * y
        // with no averaging. The chroma widths are the same, 17 columns.
        for (int c = 1; c < ref.nplanes; ++c)
            for (int y = 0; y < ref.h[c]; ++y)
                for (int x = 0; x < ref.w[c]; ++x) ref.at(c, x, y) = src.at(c, x, ref.h[c] == src.h[c] ? y : 2 * y);
        std::vector<uint8_t> bytes[3];
        int32_t pitches[3] = {0, 0, 0};
        const uint32_t f = l.format;
        auto Y = [&](int x, int y) { return src.at(0, x, y); };
        if (f >= 7 && f <= 10) {
            // What each of a group's four bytes holds, for formats 7 to 10: 0 is Y, 1 is Cb and 2
            // is Cr.
            static const int kOrder[4][4] = {{0, 1, 0, 2}, {1, 0, 2, 0}, {0, 2, 0, 1}, {2, 0, 1, 0}};
            // Four bytes for every two pixels, with an odd width rounded up: 33 pixels take 17
            // groups, or 68 bytes.
            pitches[0] = 4 * ((W + 1) / 2);
            bytes[0].assign(static_cast<size_t>(pitches[0]) * H, 0);
            for (int y = 0; y < H; ++y) {
                for (int x = 0; x < (W + 1) / 2; ++x) {
                    for (int b = 0; b < 4; ++b) {
                        int c = kOrder[f - 7][b];
                        int px = 2 * x + (c == 0 && b >= 2 ? 1 : 0);
                        // The last group of a 33-pixel row has a second Y at column 33, outside
                        // the picture. It is written as 0, so an encoder that used it instead of
                        // repeating column 32 would give another file.
                        uint8_t v = c == 0 ? (px < W ? Y(px, y) : 0) : src.at(c, x, y);
                        bytes[0][static_cast<size_t>(y) * pitches[0] + 4 * x + b] = v;
                    }
                }
            }
        } else if (f >= 11 && f <= 14) {
            // Each pixel has two bytes, its Y and one chroma sample. A row carries a single chroma
            // component, so a pair of rows holds one full-width row of Cb and one of Cr.
            pitches[0] = 2 * W;
            bytes[0].assign(static_cast<size_t>(pitches[0]) * H, 0);
            for (int y = 0; y < H; ++y) {
                for (int x = 0; x < W; ++x) {
                    bool odd = (y & 1) != 0;
                    // Formats 11 and 13 have Cb in the even rows and Cr in the odd ones; 12 and 14
                    // have them the other way round.
                    int c = (f == 11 || f == 13) == !odd ? 1 : 2;
                    size_t at = static_cast<size_t>(y) * pitches[0] + 2 * x;
                    // Formats 11 and 12 put Y first in each pair of bytes, 13 and 14 the chroma
                    // sample.
                    uint8_t* luma = &bytes[0][at + (f <= 12 ? 0 : 1)];
                    uint8_t* chroma = &bytes[0][at + (f <= 12 ? 1 : 0)];
                    *luma = Y(x, y);
                    *chroma = src.at(c, x, y / 2);
                }
            }
        } else if (f == 15) {
            pitches[0] = 3 * W;
            bytes[0].resize(static_cast<size_t>(pitches[0]) * H);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    for (int c = 0; c < 3; ++c) bytes[0][static_cast<size_t>(y) * pitches[0] + 3 * x + c] = src.at(c, x, y);
        } else if (f == 22) {
            bytes[0] = src.data[0];
            pitches[0] = W;
            pitches[1] = pitches[2] = 2 * src.w[1];
            // Cb and Cr alternate in one plane with a pitch of 2 x 17 = 34. The Cr pointer starts
            // one byte in, and the extra byte keeps its last row a full pitch long.
            bytes[1].resize(static_cast<size_t>(pitches[1]) * src.h[1] + 1);
            for (int y = 0; y < src.h[1]; ++y)
                for (int x = 0; x < src.w[1]; ++x)
                    for (int c = 0; c < 2; ++c) bytes[1][static_cast<size_t>(y) * pitches[1] + 2 * x + c] = src.at(1 + c, x, y);
        } else {
            for (int c = 0; c < src.nplanes; ++c) {
                bytes[c] = src.data[c];
                pitches[c] = src.w[c];
            }
        }
        uint8_t* planes[3] = {bytes[0].data(), bytes[1].empty() ? nullptr : bytes[1].data(),
                              bytes[2].empty() ? nullptr : bytes[2].data()};
        if (f == 22) planes[2] = bytes[1].data() + 1;
        MemEncoder e(EncoderInfo(W, H, f, l.sampling));
        ASSERT_EQ(0u, e.result());
        // Two bands: the second starts at a line of the same planes.
        for (int32_t first : {0, 16}) {
            // The call takes pointers to both values, so copies are passed. The planes stay the
            // same for both bands; the start line of 16 selects the remaining 10 lines.
            int32_t fl = first, lines = first == 0 ? 16 : H - 16;
            ASSERT_EQ(0u, oqyJpgEncoderScanlines(e.handle(), planes, pitches, &fl, &lines));
        }
        EXPECT_EQ(EncodePlanar(ref, l.mode), e.Finish());
    }
}

// RGB input against the JFIF conversion and the group averages computed here.
TEST(JpegEncoderFormats, RgbInputMatchesTheConvertedPlanes) {
    // A size with odd edges, one smaller than a single block, and one of whole MCUs for each
    // sampling.
    for (auto [W, H] : {std::pair<int, int>{35, 21}, {3, 2}, {16, 16}}) {
        tz_test::Rng rng(static_cast<uint64_t>(W));
        std::vector<uint8_t> rgb(static_cast<size_t>(W) * H * 3);
        // A slow ramp with some noise on top: neighbouring pixels differ, so chroma taken from one
        // pixel instead of the group's average would show.
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>((i * 7 / 3 + rng.Range(0, 40)) & 255);
        std::vector<uint8_t> planar(rgb.size());
        for (size_t i = 0; i < static_cast<size_t>(W) * H; ++i)
            for (int c = 0; c < 3; ++c) planar[c * static_cast<size_t>(W) * H + i] = rgb[3 * i + c];
        // Mode 4 is included: RGB input encoded as grey has to match the Y plane alone.
        for (uint32_t mode = 0; mode <= 4; ++mode) {
            SCOPED_TRACE(std::to_string(W) + "x" + std::to_string(H) + " mode " + std::to_string(mode));
            std::vector<uint8_t> want = EncodePlanar(tz_jpeg_test::YuvFromRgb(rgb.data(), W, H, mode), mode);
            for (uint32_t f : {OQY_JPG_FORMAT_RGB24, OQY_JPG_FORMAT_RGB_PLANAR}) {
                MemEncoder e(EncoderInfo(W, H, f, mode));
                ASSERT_EQ(0u, e.result());
                size_t n = static_cast<size_t>(W) * H;
                // For RGB24 the second and third pointers are filled in as well, though the pixels
                // are all in the first plane; the file must not depend on them.
                uint8_t* planes[3] = {f == OQY_JPG_FORMAT_RGB24 ? rgb.data() : planar.data(),
                                      planar.data() + n, planar.data() + 2 * n};
                int32_t pitches[3] = {f == OQY_JPG_FORMAT_RGB24 ? 3 * W : W, W, W}, first = 0, lines = H;
                ASSERT_EQ(0u, oqyJpgEncoderScanlines(e.handle(), planes, pitches, &first, &lines));
                EXPECT_EQ(want, e.Finish()) << f;
            }
        }
    }
}

// RGB565 against planes converted here: Y of every pixel, chroma of each group's top-left.
TEST(JpegEncoderFormats, Rgb565InputMatchesTheConvertedPlanes) {
    for (auto [W, H] : {std::pair<int, int>{37, 19}, {16, 16}, {1, 1}}) {
        tz_test::Rng rng(static_cast<uint64_t>(H));
        std::vector<uint8_t> src(static_cast<size_t>(W) * H * 2);
        for (uint8_t& v : src) v = static_cast<uint8_t>(rng.Next());
        Yuv ref = tz_jpeg_test::MakeYuv(W, H, 0);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                // Two bytes per pixel, low byte first, with red in the top five bits, green in the
                // middle six and blue in the low five.
                int v = src[2 * (static_cast<size_t>(y) * W + x)] | src[2 * (static_cast<size_t>(y) * W + x) + 1] << 8;
                int r = v >> 11, g = (v >> 5) & 63, b = v & 31;
                // The weights take the 5- and 6-bit values straight to 8 bits. White (31, 63, 31)
                // sums to 19096 + 37800 + 7192 = 64088, which shifts down to 250 and not to 255.
                ref.at(0, x, y) = static_cast<uint8_t>((616 * r + 600 * g + 232 * b) >> 8);
                if (x % 2 == 0 && y % 2 == 0) {
                    // The 32768 centres chroma on 128. Pure blue gives 64512 >> 8 = 252, and full
                    // red and green without blue 1184 >> 8 = 4, so the result fits a byte with no
                    // clamping.
                    ref.at(1, x / 2, y / 2) = static_cast<uint8_t>((b * 1024 + 32768 - 336 * (r + g)) >> 8);
                    ref.at(2, x / 2, y / 2) = static_cast<uint8_t>((r * 1024 + 32768 - 424 * g - 160 * b) >> 8);
                }
            }
        }
        MemEncoder e(EncoderInfo(W, H, OQY_JPG_FORMAT_RGB565, 0));
        ASSERT_EQ(0u, e.result());
        uint8_t* planes[3] = {src.data(), nullptr, nullptr};
        int32_t pitches[3] = {2 * W, 0, 0}, first = 0, lines = H;
        ASSERT_EQ(0u, oqyJpgEncoderScanlines(e.handle(), planes, pitches, &first, &lines));
        EXPECT_EQ(EncodePlanar(ref, 0), e.Finish()) << W << "x" << H;
    }
}

// A 17 x 17 picture in 4:2:0: blocks that cross the edge repeat its last column and row,
// blocks wholly outside are flat mid-grey.
TEST(JpegEncoderEdges, PartialBlocksRepeatTheEdgeAndOutsideBlocksAreFlat) {
    Yuv p = tz_jpeg_test::SynthYuv(17, 17, 0, 12);
    uint32_t bpm, perRow;
    // Quality 100 makes every quantiser 1, so even a small coefficient in a place that should be
    // zero survives and is seen.
    std::vector<int16_t> c = Coefficients(EncodePlanar(p, 0, {{OQY_JPG_ENC_PROP_QUALITY, 100}}), &bpm, &perRow);
    ASSERT_EQ(6u, bpm);
    ASSERT_EQ(2u, perRow);
    // What each block of the four MCUs may hold: blocks padded to the right repeat a
    // column (no horizontal frequencies), padded downwards a row, both ways one sample.
    enum Kind { kInside, kRight, kDown, kBoth, kOutside };
    // The blocks of an MCU are four of Y, then Cb and Cr. In the right-hand MCUs one real luma
    // column, number 16, falls into the left blocks while the right ones start at 24. Chroma is 9
    // samples wide, so its second block holds one real column too.
    const Kind kinds[4][6] = {
        {kInside, kInside, kInside, kInside, kInside, kInside},
        {kRight, kOutside, kRight, kOutside, kRight, kRight},
        {kDown, kDown, kOutside, kOutside, kDown, kDown},
        {kBoth, kOutside, kOutside, kOutside, kBoth, kBoth},
    };
    for (int m = 0; m < 4; ++m) {
        for (int b = 0; b < 6; ++b) {
            const int16_t* k = &c[(static_cast<size_t>(m) * bpm + b) * 64];
            for (int i = 0; i < 64; ++i) {
                bool zero = false;
                switch (kinds[m][b]) {
                case kInside: break;
                // The coefficients are in natural order: i % 8 is the horizontal frequency and i /
                // 8 the vertical one. Samples that are equal along each row leave just the first
                // column of coefficients.
                case kRight: zero = i % 8 != 0; break;
                case kDown: zero = i >= 8; break;
                case kBoth: zero = i != 0; break;
                // Mid-grey is zero after the level shift, so even the DC coefficient has to be
                // zero here.
                case kOutside: zero = true; break;
                }
                if (zero) {
                    ASSERT_EQ(0, k[i]) << "MCU " << m << " block " << b << " at " << i;
                }
            }
        }
    }
    // The padded blocks are not flat: their samples came from the picture.
    EXPECT_NE(0, c[(1 * bpm + 0) * 64 + 8]);
}

// ----- Reduced-size copy -----

// The copy rebuilt while encoding equals the decoder's output of the file at that scale.
TEST(JpegEncoderReduced, CopyEqualsTheScaledDecode) {
    const int W = 40, H = 34;
    struct Case {
        uint32_t format, sampling;
    } cases[] = {{OQY_JPG_FORMAT_YUV420, 0}, {OQY_JPG_FORMAT_GREY, 4}, {OQY_JPG_FORMAT_YUV440, 0},
                 {OQY_JPG_FORMAT_YUYV, 0}, {OQY_JPG_FORMAT_YUYV, 1}};
    for (const Case& c : cases) {
        for (uint32_t den : {1u, 2u, 4u, 8u}) {
            SCOPED_TRACE("format " + std::to_string(c.format) + " mode " + std::to_string(c.sampling) +
                         " 1/" + std::to_string(den));
            const bool packed = c.format == OQY_JPG_FORMAT_YUYV;
            // The planar formats are tested in the mode their planes already have: format 0 is
            // grey (4), 1 is 4:2:0 (0), and the remaining one 4:4:0 (2).
            uint32_t mode = packed ? c.sampling : (c.format == 0 ? 4 : (c.format == 1 ? 0 : 2));
            Yuv src = tz_jpeg_test::SynthYuv(W, H, packed ? 1 : mode, 13);
            std::vector<uint8_t> yuyv;
            if (packed) {
                yuyv.resize(static_cast<size_t>(W) * 2 * H);
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W / 2; ++x) {
                        uint8_t* q = &yuyv[static_cast<size_t>(y) * 2 * W + 4 * x];
                        q[0] = src.at(0, 2 * x, y);
                        q[1] = src.at(1, x, y);
                        q[2] = src.at(0, 2 * x + 1, y);
                        q[3] = src.at(2, x, y);
                    }
            }
            MemEncoder e(EncoderInfo(W, H, c.format, c.sampling));
            ASSERT_EQ(0u, e.result());
            // The scale is set before the size is read, because the size is not answered while the
            // copy is off.
            e.Set(OQY_JPG_ENC_PROP_REDUCED_SCALE, den);
            uint32_t size[2] = {0, 0};
            ASSERT_EQ(0u, oqyJpgEncoderGetProp(e.handle(), OQY_JPG_ENC_PROP_REDUCED_SIZE, size, 8));
            // The size of an MCU in pixels: 16 wide where chroma is halved across, 16 high where
            // it is halved down.
            int mw = mode == 0 || mode == 1 ? 16 : 8, mh = mode == 0 || mode == 2 ? 16 : 8;
            // The copy covers whole MCUs, not the picture: 40 x 34 in 4:2:0 becomes 48 x 48, which
            // is 6 x 6 at an eighth.
            EXPECT_EQ(static_cast<uint32_t>((W + mw - 1) / mw * mw / den), size[0]);
            EXPECT_EQ(static_cast<uint32_t>((H + mh - 1) / mh * mh / den), size[1]);
            // Output planes of the reduced, MCU-aligned picture; packed layouts as their input.
            int32_t pitch = packed ? 2 * static_cast<int32_t>(size[0]) : static_cast<int32_t>(size[0]);
            std::vector<uint8_t> out[3];
            for (auto& o : out) o.assign(static_cast<size_t>(pitch) * size[1] + 64, 0xA5);
            uint8_t* op[3] = {out[0].data(), out[1].data(), out[2].data()};
            // The chroma planes are half as wide in 4:2:0 and 4:2:2 alone, so the other modes use
            // the luma pitch.
            int32_t opitch[3] = {pitch, mode == 3 || mode == 2 || mode == 4 ? pitch : pitch / 2, 0};
            opitch[2] = opitch[1];
            oqyJpgMcuOutput o = {op, opitch};
            ASSERT_EQ(0u, oqyJpgEncoderSetProp(e.handle(), OQY_JPG_ENC_PROP_REDUCED_PLANES, &o, sizeof(o)));
            if (packed) {
                uint8_t* planes[3] = {yuyv.data(), nullptr, nullptr};
                int32_t pitches[3] = {2 * W, 0, 0};
                // Packed input is handed over by hand in bands of 16, 16 and 2 lines, so the copy
                // has to continue correctly from one band to the next.
                for (int32_t first = 0; first < H; first += 16) {
                    int32_t f = first, lines = std::min(16, H - first);
                    ASSERT_EQ(0u, oqyJpgEncoderScanlines(e.handle(), planes, pitches, &f, &lines));
                }
            } else {
                ASSERT_EQ(0u, e.Encode(src, 16));
            }
            std::vector<uint8_t> file = e.Finish();
            // The decode is cut to the picture's size, while the copy is aligned to MCUs. The
            // loops therefore follow the decoder's dimensions and leave the copy's padding out.
            Planes want = tz_jpeg_test::Decode(file, den);
            for (int pl = 0; pl < want.nplanes; ++pl) {
                for (int y = 0; y < want.height[pl]; ++y) {
                    for (int x = 0; x < want.width[pl]; ++x) {
                        uint8_t got;
                        if (!packed) {
                            got = out[pl][static_cast<size_t>(y) * opitch[pl] + x];
                        } else {
                            // Y at every other byte, Cb and Cr at every fourth; 4:2:0 chroma
                            // rows appear twice.
                            int yy = pl == 0 || mode == 1 ? y : 2 * y;
                            got = pl == 0 ? out[0][static_cast<size_t>(yy) * pitch + 2 * x]
                                          : out[0][static_cast<size_t>(yy) * pitch + 4 * x + (pl == 1 ? 1 : 3)];
                            if (pl > 0 && mode == 0) {
                                // Packed 4:2:0 output still has a chroma sample in each row, so
                                // row y of the decoder's chroma has to appear in rows 2 * y and 2
                                // * y + 1.
                                ASSERT_EQ(got, out[0][static_cast<size_t>(yy + 1) * pitch + 4 * x + (pl == 1 ? 1 : 3)]);
                            }
                        }
                        ASSERT_EQ(want.at(pl, x, y), got) << "plane " << pl << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(JpegEncoderReduced, SeventeenSquareAtAnEighthAndInputsWithoutACopy) {
    MemEncoder e(EncoderInfo(17, 17, OQY_JPG_FORMAT_YUV420));
    e.Set(OQY_JPG_ENC_PROP_REDUCED_SCALE, 8);
    uint32_t size[2];
    ASSERT_EQ(0u, oqyJpgEncoderGetProp(e.handle(), OQY_JPG_ENC_PROP_REDUCED_SIZE, size, 8));
    // 17 rounds up to two MCUs of 16, so the copy is 32 / 8 = 4 samples each way, where 17 / 8
    // would suggest 3.
    EXPECT_EQ(4u, size[0]);
    EXPECT_EQ(4u, size[1]);
    // The framework's four-byte planes property is refused.
    uint32_t four = 0;
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgEncoderSetProp(e.handle(), OQY_JPG_ENC_PROP_REDUCED_PLANES, &four, 4));
    // RGB input has no copy: its planes stay untouched.
    MemEncoder rgb(EncoderInfo(16, 16, OQY_JPG_FORMAT_RGB24, 0));
    rgb.Set(OQY_JPG_ENC_PROP_REDUCED_SCALE, 1);
    std::vector<uint8_t> out(1024, 0xA5), src(16 * 16 * 3, 200);
    uint8_t* op[3] = {out.data(), out.data() + 256, out.data() + 512};
    int32_t opitch[3] = {16, 8, 8};
    oqyJpgMcuOutput o = {op, opitch};
    EXPECT_EQ(OQY_JPG_ERR_UNSUPPORTED, oqyJpgEncoderSetProp(rgb.handle(), OQY_JPG_ENC_PROP_REDUCED_PLANES, &o, sizeof(o)));
    uint8_t* planes[3] = {src.data(), nullptr, nullptr};
    int32_t pitches[3] = {48, 0, 0}, first = 0, lines = 16;
    ASSERT_EQ(0u, oqyJpgEncoderScanlines(rgb.handle(), planes, pitches, &first, &lines));
    // Encoding goes on as usual after the refusal, and the fill value shows that none of the three
    // planes was written.
    for (uint8_t v : out) ASSERT_EQ(0xA5, v);
}

// ----- MCU index -----

TEST(JpegEncoderIndex, EntriesAddressTheirMcusForTheDecoder) {
    Yuv p = tz_jpeg_test::SynthYuv(80, 24, 3, 14);  // 10 x 3 MCUs of 4:4:4
    MemEncoder e(EncoderInfo(80, 24, OQY_JPG_FORMAT_YUV444));
    e.Set(OQY_JPG_ENC_PROP_RESTART, 3);
    e.Set(OQY_JPG_ENC_PROP_INDEX_INTERVAL, 4);
    e.Set(OQY_JPG_ENC_PROP_INDEX_INTERVAL, 1);  // an index exists: nothing changes
    oqyJpgMcuIndexInfo idx{};
    // Bands of 8 lines are one MCU row each in 4:4:4, so the index has to be carried on across
    // three calls.
    ASSERT_EQ(0u, e.Encode(p, 8));
    ASSERT_EQ(0u, oqyJpgEncoderGetProp(e.handle(), OQY_JPG_ENC_PROP_INDEX, &idx, sizeof(idx)));
    ASSERT_EQ(106u, idx.size);  // 16 + 4 x 9 + 2 x 9 x 3
    // The pointer belongs to the encoder, which e.Finish() ends, so the bytes are copied out
    // first.
    std::vector<uint8_t> index(static_cast<uint8_t*>(idx.data), static_cast<uint8_t*>(idx.data) + idx.size);
    uint32_t head[4];
    std::memcpy(head, index.data(), 16);
    EXPECT_EQ(OQY_JPG_MCU_INDEX_MAGIC, head[0]);
    // The first interval, 4, is kept; the later request for 1 did not replace it.
    EXPECT_EQ(4u, head[1]);
    EXPECT_EQ(9u, head[2]);
    // 27 is 9 entries of 3 components each, which matches the two-byte part of the size above.
    EXPECT_EQ(27u, head[3]);
    std::vector<uint8_t> file = e.Finish();

    // The decoder adopts it and reads any MCU through it as a full decode shows it.
    Planes whole = tz_jpeg_test::Decode(file);
    MemDecoder d(file);
    oqyJpgMcuIndexInfo mine = {static_cast<uint32_t>(index.size()), index.data()};
    ASSERT_EQ(0u, oqyJpgDecoderSetProp(d.handle(), OQY_JPG_DEC_PROP_INDEX, &mine, sizeof(mine)));
    // The MCUs are numbers 26, 4, 19, 20 and 5 of the scan, so the reads jump back and forth and
    // cannot succeed by just decoding onwards. With an index interval of 4 and a restart interval
    // of 3, entries and restart markers rarely meet: 26 lies behind both a restart and an index
    // entry at 24.
    for (auto [col, row] : {std::pair<uint32_t, uint32_t>{6, 2}, {4, 0}, {9, 1}, {0, 2}, {5, 0}}) {
        std::vector<uint8_t> out[3];
        uint8_t* planes[3];
        int32_t pitches[3] = {8, 8, 8};
        for (int i = 0; i < 3; ++i) {
            out[i].assign(64, 0);
            planes[i] = out[i].data();
        }
        oqyJpgMcuOutput o = {planes, pitches};
        // Asks for a single MCU at (col, row); its pixels land at the start of the 8 x 8 planes.
        oqyJpgMcuReadRequest req = {OQY_JPG_MCU_READ_PIXELS, 1, col, row, &o};
        ASSERT_EQ(0u, oqyJpgDecoderReadMCUs(d.handle(), &req));
        for (int i = 0; i < 3; ++i)
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    ASSERT_EQ(whole.at(i, col * 8 + x, row * 8 + y), out[i][y * 8 + x]) << col << "," << row;
    }
}

TEST(JpegEncoderIndex, IntervalFromTheBudgetAndTheUnknownHeight) {
    struct Case {
        // Budget 0 gives an interval of 10, one MCU row of this picture. A budget with room for
        // all of it gives an entry for each MCU, and 60 bytes come out at every fifth.
        uint32_t budget, interval;
    } cases[] = {{0, 10}, {1u << 20, 1}, {60, 5}};  // 10 x 3 MCUs; an entry of 3 components takes 10 bytes
    for (const Case& c : cases) {
        MemEncoder e(EncoderInfo(80, 24, OQY_JPG_FORMAT_YUV444));
        e.Set(OQY_JPG_ENC_PROP_INDEX_BUDGET, c.budget);
        oqyJpgMcuIndexInfo idx{};
        // Incomplete until every entry's MCU is coded.
        EXPECT_EQ(OQY_JPG_ERR_NO_INDEX, oqyJpgEncoderGetProp(e.handle(), OQY_JPG_ENC_PROP_INDEX, &idx, sizeof(idx)));
        ASSERT_EQ(0u, e.Encode(tz_jpeg_test::SynthYuv(80, 24, 3, 15)));
        ASSERT_EQ(0u, oqyJpgEncoderGetProp(e.handle(), OQY_JPG_ENC_PROP_INDEX, &idx, sizeof(idx)));
        uint32_t interval;
        // The interval is the second 32-bit word of the index, behind the magic number.
        std::memcpy(&interval, static_cast<uint8_t*>(idx.data) + 4, 4);
        EXPECT_EQ(c.interval, interval) << c.budget;
    }
    // With height 0 the number of MCUs is not known yet, and both ways of asking for an index are
    // refused.
    MemEncoder u(EncoderInfo(80, 0, OQY_JPG_FORMAT_YUV444));
    uint32_t v = 4;
    EXPECT_EQ(OQY_JPG_ERR_CORRUPT, oqyJpgEncoderSetProp(u.handle(), OQY_JPG_ENC_PROP_INDEX_INTERVAL, &v, 4));
    EXPECT_EQ(OQY_JPG_ERR_CORRUPT, oqyJpgEncoderSetProp(u.handle(), OQY_JPG_ENC_PROP_INDEX_BUDGET, &v, 4));
}

// ----- Memory and stream hooks -----

struct Hooks {
    int allocs = 0, frees = 0, writes = 0;
    MStream* stream = nullptr;
};
void* CountingAlloc(uint32_t size, void* user) {
    ++static_cast<Hooks*>(user)->allocs;
    return MMemAlloc(nullptr, size);
}
void CountingFree(void* p, void* user) {
    ++static_cast<Hooks*>(user)->frees;
    MMemFree(nullptr, p);
}
int32_t StreamHook(int32_t op, void* stream, uintptr_t* args) {
    // stream is the pointer from the creation info, here the Hooks object; the real stream is
    // inside it.
    auto* h = static_cast<Hooks*>(stream);
    switch (op) {
    case OQY_JPG_IO_WRITE:
        ++h->writes;
        return static_cast<int32_t>(MStreamWrite(h->stream, reinterpret_cast<void*>(args[0]), static_cast<uint32_t>(args[1])));
    // The arguments arrive as pointer-sized words and are narrowed to what MStreamSeek takes; the
    // cast to int32_t keeps the sign of a negative offset.
    case OQY_JPG_IO_SEEK: return MStreamSeek(h->stream, static_cast<uint16_t>(args[0]), static_cast<int32_t>(args[1]));
    case OQY_JPG_IO_TELL: return MStreamTell(h->stream);
    default: return 1;
    }
}

TEST(JpegEncoderHooks, CallbacksCarryTheirUserDataIntoDerivedEncoders) {
    Yuv p = tz_jpeg_test::SynthYuv(48, 32, 0, 16);
    Hooks hooks;
    hooks.stream = MStreamOpenFromMemoryBlock(nullptr, 0);
    // Height 0 is chosen so that the encoder has to go back to its frame header, which puts the
    // hook's seek to use.
    oqyJpgEncoderCreateInfo info = EncoderInfo(48, 0, OQY_JPG_FORMAT_YUV420);
    info.stream = &hooks;
    info.streamIo = StreamHook;
    info.memUserData = &hooks;
    info.alloc = CountingAlloc;
    info.free = CountingFree;
    oqyJpgEncoderHandle h = nullptr;
    ASSERT_EQ(0u, oqyJpgEncoderCreate(&h, &info));
    EXPECT_GT(hooks.allocs, 5);
    uint8_t* planes[3] = {p.data[0].data(), p.data[1].data(), p.data[2].data()};
    int32_t pitches[3] = {48, 24, 24}, first = 0, lines = 32;
    ASSERT_EQ(0u, oqyJpgEncoderScanlines(h, planes, pitches, &first, &lines));
    // Taken after the band, so an increase beyond it comes from creating the derived encoder and
    // not from encoding.
    int before = hooks.allocs;
    MStream* other = MStreamOpenFromMemoryBlock(nullptr, 0);
    oqyJpgEncoderHandle derived = nullptr;
    // This call takes neither an allocator nor user data, so the derived encoder has to inherit
    // both from h. Its output goes to a plain stream of its own, away from the hook.
    ASSERT_EQ(0u, oqyJpgEncoderCreateFromEncoder(&derived, h, other, OQY_JPG_HUFF_COPY));
    EXPECT_GT(hooks.allocs, before);  // reached with this user data, not a null one
    EXPECT_EQ(0u, oqyJpgEncoderDestroy(derived));
    MStreamClose(other);
    // The unknown height is written through the stream hook's seek at the end.
    EXPECT_EQ(0u, oqyJpgEncoderDestroy(h));
    // Checked after both encoders are gone: what either of them allocated through the hook must
    // have come back through the matching one.
    EXPECT_EQ(hooks.allocs, hooks.frees);
    EXPECT_GT(hooks.writes, 0);
    std::vector<uint8_t> f = tz_jpeg_test::StreamBytes(hooks.stream);
    MStreamClose(hooks.stream);
    // The file written through the hooks, with its height filled in late, has to equal one from an
    // encoder with a memory stream and a known height.
    EXPECT_EQ(EncodePlanar(p, 0), f);
}

}  // namespace
