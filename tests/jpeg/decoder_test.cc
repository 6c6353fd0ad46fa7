// The decoder interface over the committed fixtures: properties, bands, scales, MCU reads
// with and without an index, refusals and hostile headers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "jpeg/jpeg.h"
#include "jpeg/jpeg_test_util.h"
#include "platform/platform.h"
#include "support/support.h"

namespace {

using tz_jpeg_test::Decode;
using tz_jpeg_test::DecodeAll;
using tz_jpeg_test::Fixture;
using tz_jpeg_test::MemDecoder;
using tz_jpeg_test::Planes;

// Offset of the first marker `code` in a file, or 0.
size_t FindMarker(const std::vector<uint8_t>& f, uint8_t code, size_t from = 2) {
    // The scan looks at raw bytes and does not step over segment bodies, so a matching pair inside
    // a payload would be found as well. Starting at 2 skips SOI, which is why 0 can mean not
    // found.
    for (size_t i = from; i + 1 < f.size(); ++i) {
        if (f[i] == 0xFF && f[i + 1] == code) return i;
    }
    return 0;
}

// Compares only the samples inside each plane's width and height. Padding is ignored, so two
// buffers with different pitches can still be equal.
bool SamePictures(const Planes& a, const Planes& b) {
    if (a.nplanes != b.nplanes) return false;
    for (int p = 0; p < a.nplanes; ++p) {
        if (a.width[p] != b.width[p] || a.height[p] != b.height[p]) return false;
        for (int y = 0; y < a.height[p]; ++y) {
            for (int x = 0; x < a.width[p]; ++x) {
                if (a.at(p, x, y) != b.at(p, x, y)) return false;
            }
        }
    }
    return true;
}

TEST(JpegDecoderProps, ReportTheFrame) {
    // MCU counts are rounded up: 100 lines of 16-line MCUs make 7 rows, and 33 x 25 in 8 x 8 MCUs
    // makes 5 x 4. The last column tells one-scan sequential files (0), progressive ones (1) and
    // sequential ones with several scans (2) apart.
    struct Case {
        const char* file;
        uint32_t w, h, comps, mcuW, mcuH, cols, rows, blocks, mode, progressive;
    } cases[] = {
        {"base420.jpg", 100, 100, 3, 16, 16, 7, 7, 6, 0, 0},
        {"base444_rst.jpg", 64, 48, 3, 8, 8, 8, 6, 3, 3, 0},
        {"grey.jpg", 33, 25, 1, 8, 8, 5, 4, 1, 4, 0},
        {"prog420.jpg", 100, 100, 3, 16, 16, 7, 7, 6, 0, 1},
        {"multiscan.jpg", 100, 100, 3, 16, 16, 7, 7, 6, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MemDecoder d(Fixture(c.file));
        ASSERT_EQ(0u, d.result());
        uint32_t a, b;
        d.Get2(OQY_JPG_DEC_PROP_SIZE, &a, &b);
        EXPECT_EQ(c.w, a);
        EXPECT_EQ(c.h, b);
        EXPECT_EQ(8u, d.Get(OQY_JPG_DEC_PROP_PRECISION));
        EXPECT_EQ(1u, d.Get(OQY_JPG_DEC_PROP_SCALE));
        EXPECT_EQ(c.comps, d.Get(OQY_JPG_DEC_PROP_COMPONENTS));
        d.Get2(OQY_JPG_DEC_PROP_MCU_SIZE, &a, &b);
        EXPECT_EQ(c.mcuW, a);
        EXPECT_EQ(c.mcuH, b);
        d.Get2(OQY_JPG_DEC_PROP_MCU_COUNT, &a, &b);
        EXPECT_EQ(c.cols, a);
        EXPECT_EQ(c.rows, b);
        EXPECT_EQ(c.blocks, d.Get(OQY_JPG_DEC_PROP_MCU_BLOCKS));
        EXPECT_EQ(c.mode, d.Get(OQY_JPG_DEC_PROP_SAMPLING));
        EXPECT_EQ(c.progressive, d.Get(OQY_JPG_DEC_PROP_PROGRESSIVE));
        EXPECT_EQ(0u, d.Get(OQY_JPG_DEC_PROP_RGB));
    }
}

TEST(JpegDecoderProps, ArgumentChecksChangeNothing) {
    MemDecoder d(Fixture("grey.jpg"));
    ASSERT_EQ(0u, d.result());
    oqyJpgDecoderHandle h = d.handle();
    // The 7s make any write by a refused or ignored query visible.
    uint32_t v[4] = {7, 7, 7, 7};
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgDecoderGetProp(h, OQY_JPG_DEC_PROP_SIZE, v, 4));
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgDecoderGetProp(h, OQY_JPG_DEC_PROP_SCALE, v, 8));
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgDecoderGetProp(h, OQY_JPG_DEC_PROP_SCALE, nullptr, 4));
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgDecoderGetProp(nullptr, OQY_JPG_DEC_PROP_SCALE, v, 4));
    // These ids are answered with success, yet nothing is written. A caller therefore can't take
    // the return code as proof that its variable was filled.
    for (uint32_t id : {0x1005u, 0x100Cu, 0x1000u, 0x1011u, 0x2001u}) {
        EXPECT_EQ(0u, oqyJpgDecoderGetProp(h, id, v, 4)) << std::hex << id;
        EXPECT_EQ(7u, v[0]);
    }
    uint32_t three = 3;
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgDecoderSetProp(h, OQY_JPG_DEC_PROP_SCALE, &three, 4));
    EXPECT_EQ(1u, d.Get(OQY_JPG_DEC_PROP_SCALE));
    uint32_t size[2] = {1, 1};
    // Setting the size reports success but has no effect: the width read back is still 33.
    EXPECT_EQ(0u, oqyJpgDecoderSetProp(h, OQY_JPG_DEC_PROP_SIZE, size, 8));
    uint32_t w, hh;
    d.Get2(OQY_JPG_DEC_PROP_SIZE, &w, &hh);
    EXPECT_EQ(33u, w);
    oqyJpgMcuIndexInfo info;
    EXPECT_EQ(OQY_JPG_ERR_NO_INDEX, oqyJpgDecoderGetProp(h, OQY_JPG_DEC_PROP_INDEX, &info, sizeof(info)));
    // Neither an interval nor a budget has been set in this test, and the build is refused.
    // BudgetChoosesTheInterval sets a budget first and succeeds.
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgDecoderGetProp(h, OQY_JPG_DEC_PROP_BUILD_INDEX, v, 4));
    d.Get2(OQY_JPG_DEC_PROP_CHROMA_RATIO, &w, &hh);  // grey: no chroma, no division
    EXPECT_EQ(1u, w);
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgDecoderDestroy(nullptr));
}

// Scaled sizes round up, so 33 x 25 at 1/8 is 5 x 4. Rounding down would lose the last column and
// row, and a picture narrower than 8 would vanish.
TEST(JpegDecoderProps, EighthScaleOfANarrowPictureStillGivesSamples) {
    MemDecoder d(Fixture("grey.jpg"));  // 33 x 25
    uint32_t eight = 8;
    ASSERT_EQ(0u, oqyJpgDecoderSetProp(d.handle(), OQY_JPG_DEC_PROP_SCALE, &eight, 4));
    uint32_t w, h;
    d.Get2(OQY_JPG_DEC_PROP_SCALED_SIZE, &w, &h);
    EXPECT_EQ(5u, w);  // what is written: every started group of 8 gives a sample
    EXPECT_EQ(4u, h);
    Planes p;
    ASSERT_EQ(0u, DecodeAll(d, &p));
    // The column after the reported width is left alone.
    for (int y = 0; y < 4; ++y) EXPECT_EQ(0xA5, p.at(0, 5, y));
}

TEST(JpegDecoderBands, BandsGiveTheSamePictureAndRefuseBadCounts) {
    for (const char* f : {"base420.jpg", "base420_rst.jpg", "prog420.jpg", "multiscan.jpg"}) {
        SCOPED_TRACE(f);
        Planes whole = Decode(Fixture(f));
        MemDecoder d(Fixture(f));
        Planes banded;
        // The whole picture and the one decoded in 16-line bands come from separate decoders, so
        // no state is shared between the two results.
        ASSERT_EQ(0u, DecodeAll(d, &banded, 16));
        EXPECT_TRUE(SamePictures(whole, banded));
        // After the last line: nothing more, no error.
        uint8_t* planes[3] = {banded.data[0].data(), banded.data[1].data(), banded.data[2].data()};
        int32_t pitches[3] = {banded.pitch[0], banded.pitch[1], banded.pitch[2]};
        int32_t lines = 16;
        // The count is both request and answer: 16 goes in and 0 comes back once the picture is
        // used up.
        EXPECT_EQ(0u, oqyJpgDecoderScanlines(d.handle(), planes, pitches, 0, &lines));
        EXPECT_EQ(0, lines);
    }
    MemDecoder d(Fixture("base420.jpg"));
    Planes p = tz_jpeg_test::MakePlanes(d);
    uint8_t* planes[3] = {p.data[0].data(), p.data[1].data(), p.data[2].data()};
    int32_t pitches[3] = {p.pitch[0], p.pitch[1], p.pitch[2]};
    // MCU rows here are 16 lines high. A count that is negative, or that stops inside an MCU row
    // before the end, is refused and left as it was.
    for (int32_t bad : {-16, 10, 17}) {
        int32_t lines = bad;
        EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgDecoderScanlines(d.handle(), planes, pitches, 0, &lines));
        EXPECT_EQ(bad, lines);
    }
    // 1000 is no multiple of 16 either, but it reaches past the end and is cut to what remains.
    // Getting all 100 lines also shows that the refused calls did not move the position.
    int32_t lines = 1000;  // more than remains: the rest
    EXPECT_EQ(0u, oqyJpgDecoderScanlines(d.handle(), planes, pitches, 0, &lines));
    EXPECT_EQ(100, lines);
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgDecoderScanlines(d.handle(), nullptr, pitches, 0, &lines));
}

// Seven MCUs span 112 luma and 56 chroma columns, of which 100 and 50 belong to the picture. The
// first column and row beyond it must still hold the fill value 0xA5, so the surplus samples are
// dropped and not written.
TEST(JpegDecoderBands, EdgeMcusWriteOnlyThePicture) {
    Planes p = Decode(Fixture("base420.jpg"));  // 100 x 100: 4 luma columns in the last MCU
    ASSERT_EQ(100, p.width[0]);
    ASSERT_EQ(50, p.width[1]);
    for (int y = 0; y < 100; ++y) ASSERT_EQ(0xA5, p.at(0, 100, y));
    for (int y = 0; y < 50; ++y) ASSERT_EQ(0xA5, p.at(1, 50, y));
    for (int x = 0; x < 100; ++x) ASSERT_EQ(0xA5, p.at(0, x, 100));
}

// A non-zero return asks the decoder to stop. The user pointer is the caller's call counter.
int32_t StopAfterFirst(int32_t, void* user) {
    ++*static_cast<int*>(user);
    return 1;
}

TEST(JpegDecoderBands, ProgressCallbackCanStopTheBand) {
    for (const char* f : {"base420.jpg", "prog420.jpg"}) {
        MemDecoder d(Fixture(f));
        int calls = 0;
        // The decoder is given the address of calls, which has to stay valid while bands are
        // decoded.
        oqyJpgProgressInfo info = {StopAfterFirst, &calls};
        ASSERT_EQ(0u, oqyJpgDecoderSetProp(d.handle(), OQY_JPG_DEC_PROP_PROGRESS, &info, sizeof(info)));
        Planes p;
        EXPECT_EQ(OQY_JPG_ERR_ABORTED, DecodeAll(d, &p)) << f;
        // One call exactly: the request to stop takes effect at once, for the progressive file as
        // well.
        EXPECT_EQ(1, calls);
    }
}

TEST(JpegDecoderBands, ScaleChangeLeavesNoStaleCoefficients) {
    // k MCU rows at 1/2, then the rest at 1/1: the rest equals a full-size decode.
    std::vector<uint8_t> file = Fixture("base444_rst.jpg");  // 64 x 48, MCU rows of 8 lines
    Planes full = Decode(file);
    uint32_t two = 2, one = 1;
    for (int k = 1; k < 6; ++k) {
        MemDecoder d(file);
        ASSERT_EQ(0u, oqyJpgDecoderSetProp(d.handle(), OQY_JPG_DEC_PROP_SCALE, &two, 4));
        // The planes are made after the scale is set, and made again after it changes, because
        // their size follows the decoder's current scale.
        Planes half = tz_jpeg_test::MakePlanes(d);
        uint8_t* planes[3] = {half.data[0].data(), half.data[1].data(), half.data[2].data()};
        int32_t pitches[3] = {half.pitch[0], half.pitch[1], half.pitch[2]};
        // Lines are counted in the full-size picture, not in output rows. With k = 2, 16 lines are
        // taken at 1/2 and the remaining 32 at full size.
        int32_t lines = 8 * k;
        ASSERT_EQ(0u, oqyJpgDecoderScanlines(d.handle(), planes, pitches, 0, &lines));
        ASSERT_EQ(0u, oqyJpgDecoderSetProp(d.handle(), OQY_JPG_DEC_PROP_SCALE, &one, 4));
        Planes rest = tz_jpeg_test::MakePlanes(d);
        uint8_t* rp[3] = {rest.data[0].data(), rest.data[1].data(), rest.data[2].data()};
        int32_t rpitch[3] = {rest.pitch[0], rest.pitch[1], rest.pitch[2]};
        lines = 48 - 8 * k;
        ASSERT_EQ(0u, oqyJpgDecoderScanlines(d.handle(), rp, rpitch, 0, &lines));
        for (int p = 0; p < 3; ++p) {
            for (int y = 0; y < lines; ++y) {
                for (int x = 0; x < 64; ++x) {
                    // Row y of the second part is row 8 * k + y of the picture. Coefficients left
                    // over from the reduced rows would show up as differences here.
                    ASSERT_EQ(full.at(p, x, 8 * k + y), rest.at(p, x, y)) << k << " " << p << " " << x << "," << y;
                }
            }
        }
    }
}

TEST(JpegDecoderBands, ProgressiveEighthScaleThenFullSize) {
    // At 1/8 the AC scans are passed over; the full-size rows after it are still exact.
    Planes full = Decode(Fixture("prog420.jpg"));
    MemDecoder d(Fixture("prog420.jpg"));
    uint32_t eight = 8, one = 1;
    ASSERT_EQ(0u, oqyJpgDecoderSetProp(d.handle(), OQY_JPG_DEC_PROP_SCALE, &eight, 4));
    Planes small = tz_jpeg_test::MakePlanes(d);
    uint8_t* planes[3] = {small.data[0].data(), small.data[1].data(), small.data[2].data()};
    int32_t pitches[3] = {small.pitch[0], small.pitch[1], small.pitch[2]};
    int32_t lines = 32;
    ASSERT_EQ(0u, oqyJpgDecoderScanlines(d.handle(), planes, pitches, 0, &lines));
    ASSERT_EQ(0u, oqyJpgDecoderSetProp(d.handle(), OQY_JPG_DEC_PROP_SCALE, &one, 4));
    Planes rest = tz_jpeg_test::MakePlanes(d);
    uint8_t* rp[3] = {rest.data[0].data(), rest.data[1].data(), rest.data[2].data()};
    int32_t rpitch[3] = {rest.pitch[0], rest.pitch[1], rest.pitch[2]};
    lines = 68;
    ASSERT_EQ(0u, oqyJpgDecoderScanlines(d.handle(), rp, rpitch, 0, &lines));
    for (int y = 0; y < 68; ++y) {
        for (int x = 0; x < 100; ++x) ASSERT_EQ(full.at(0, x, 32 + y), rest.at(0, x, y)) << x << "," << y;
    }
}

// Reads `count` MCUs from (col, row) and checks every one against the full decode.
void CheckMcuRead(MemDecoder& d, const Planes& full, uint32_t col, uint32_t row, int32_t count,
                  uint32_t scale) {
    // The chroma ratio stays 1 x 1 for a grey picture, which has no chroma planes to ask about.
    uint32_t mw, mh, cols, rows, hr = 1, vr = 1;
    d.Get2(OQY_JPG_DEC_PROP_MCU_SIZE, &mw, &mh);
    d.Get2(OQY_JPG_DEC_PROP_MCU_COUNT, &cols, &rows);
    if (full.nplanes == 3) d.Get2(OQY_JPG_DEC_PROP_CHROMA_RATIO, &hr, &vr);
    // Counts the MCU rows the read touches. From column 5 with 7 columns, 4 MCUs give 1 + 8 / 7 =
    // 2 rows.
    int bandRows = 1 + static_cast<int>((col + count - 1) / cols);
    std::vector<uint8_t> buf[3];
    uint8_t* planes[3];
    int32_t pitches[3];
    for (int p = 0; p < 3; ++p) {
        uint32_t rh = p == 0 ? 1 : hr, rv = p == 0 ? 1 : vr;
        // The buffer is a full MCU row wide even for short reads, because a read may wrap to the
        // next row.
        pitches[p] = static_cast<int32_t>(cols * mw / rh / scale);
        buf[p].assign(static_cast<size_t>(pitches[p]) * bandRows * (mh / rv / scale), 0);
        planes[p] = buf[p].data();
    }
    oqyJpgMcuOutput out = {planes, pitches};
    oqyJpgMcuReadRequest req = {OQY_JPG_MCU_READ_PIXELS, count, col, row, &out};
    ASSERT_EQ(0u, oqyJpgDecoderReadMCUs(d.handle(), &req)) << col << "," << row << " x" << count;
    // A pixel read that succeeds leaves -1 in the request's count, so a request has to be filled
    // in again before it is reused.
    EXPECT_EQ(-1, req.count);
    uint32_t c = col, r = row;
    // c and r follow the MCU in the picture, bc and br its place in the buffer. The first MCU read
    // lands at the buffer's left edge whatever its column, so the two columns differ until the
    // first wrap.
    int bc = 0, br = 0;
    for (int i = 0; i < count; ++i) {
        for (int p = 0; p < full.nplanes; ++p) {
            uint32_t rh = p == 0 ? 1 : hr, rv = p == 0 ? 1 : vr;
            int w = static_cast<int>(mw / rh / scale), h = static_cast<int>(mh / rv / scale);
            for (int y = 0; y < h; ++y) {
                int fy = static_cast<int>(r) * h + y;
                // Edge MCUs reach beyond the picture. Their outer samples have no counterpart in
                // the full decode and are not compared.
                if (fy >= full.height[p]) break;
                for (int x = 0; x < w; ++x) {
                    int fx = static_cast<int>(c) * w + x;
                    if (fx >= full.width[p]) break;
                    uint8_t got = buf[p][static_cast<size_t>(br * h + y) * pitches[p] + bc * w + x];
                    ASSERT_EQ(full.at(p, fx, fy), got)
                        << "MCU " << c << "," << r << " plane " << p << " at " << x << "," << y;
                }
            }
        }
        // At the end of an MCU row the picture column returns to 0, and the buffer starts its next
        // row at the left edge too.
        if (++c == cols) {
            c = 0;
            ++r;
            bc = 0;
            ++br;
        } else {
            ++bc;
        }
    }
}

struct McuCase {
    const char* file;
    int32_t interval;
    uint32_t scale;
};

// Each case is one fixture with one index interval and one scale; an interval of 0 leaves the
// reads without an index.
class JpegMcuReads : public ::testing::TestWithParam<McuCase> {};

TEST_P(JpegMcuReads, RandomRectanglesEqualTheFullDecode) {
    const McuCase& c = GetParam();
    std::vector<uint8_t> file = Fixture(c.file);
    // The reference comes from a decoder of its own at the same scale, so errors in the tested
    // decoder's position cannot reach it.
    Planes full = Decode(file, c.scale);
    MemDecoder d(file, c.interval);
    ASSERT_EQ(0u, d.result());
    ASSERT_EQ(0u, oqyJpgDecoderSetProp(d.handle(), OQY_JPG_DEC_PROP_SCALE, &c.scale, 4));
    uint32_t cols, rows;
    d.Get2(OQY_JPG_DEC_PROP_MCU_COUNT, &cols, &rows);
    // The seed depends only on the case, so a failing sequence of reads comes back on the next
    // run.
    tz_test::Rng rng(static_cast<uint64_t>(c.interval) * 31 + c.scale);
    int rounds = tz_test::kUnderEmulator ? 12 : 40;
    for (int i = 0; i < rounds; ++i) {
        if (i == rounds / 2) {
            // Band decoding to the end in between: MCU reads go on from anywhere.
            Planes bands;
            ASSERT_EQ(0u, DecodeAll(d, &bands));
        }
        uint32_t col = static_cast<uint32_t>(rng.Range(0, cols - 1));
        uint32_t row = static_cast<uint32_t>(rng.Range(0, rows - 1));
        // MCUs left from (col, row) in reading order: in a 7 x 7 grid, row 5 and column 3 leave 2
        // * 7 - 3 = 11.
        uint64_t left = static_cast<uint64_t>(rows - row) * cols - col;
        // Allowing up to cols + 3 makes some reads wrap over one or two row ends, while left keeps
        // them inside the picture.
        int32_t count = static_cast<int32_t>(rng.Range(1, std::min<int64_t>(left, cols + 3)));
        CheckMcuRead(d, full, col, row, count, c.scale);
        // A failed ASSERT only leaves CheckMcuRead, so the test has to stop itself here.
        if (::testing::Test::HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, JpegMcuReads,
    ::testing::Values(McuCase{"base420.jpg", 0, 1}, McuCase{"base420.jpg", 1, 1},
                      McuCase{"base420.jpg", 4, 1}, McuCase{"base420.jpg", 4, 4},
                      McuCase{"base420_rst.jpg", 0, 1}, McuCase{"base420_rst.jpg", 4, 2},
                      McuCase{"base444_rst.jpg", 1, 1}, McuCase{"base444_rst.jpg", 4, 8},
                      McuCase{"grey.jpg", 4, 1}, McuCase{"prog420.jpg", 0, 1},
                      McuCase{"prog_sa.jpg", 0, 1}, McuCase{"prog_sa.jpg", 0, 8},
                      McuCase{"multiscan.jpg", 0, 2}));

TEST(JpegMcuIndex, AdoptedIndexAddressesACopyWithMoreMetadata) {
    std::vector<uint8_t> file = Fixture("base420_rst.jpg");
    MemDecoder builder(file, 4);
    ASSERT_EQ(0u, builder.result());
    uint32_t dummy;
    // The query itself triggers the building pass; it must come before the index can be fetched.
    ASSERT_EQ(0u, oqyJpgDecoderGetProp(builder.handle(), OQY_JPG_DEC_PROP_BUILD_INDEX, &dummy, 4));
    oqyJpgMcuIndexInfo info;
    ASSERT_EQ(0u, oqyJpgDecoderGetProp(builder.handle(), OQY_JPG_DEC_PROP_INDEX, &info, sizeof(info)));
    // The block starts with three 32-bit words: magic, interval and number of entries. The patches
    // further down rely on this layout.
    uint32_t head[3];
    std::memcpy(head, info.data, sizeof(head));
    EXPECT_EQ(OQY_JPG_MCU_INDEX_MAGIC, head[0]);
    EXPECT_EQ(4u, head[1]);
    // With 7 MCUs in a row and interval 4, entries fall on columns 0 and 4. That makes 2 per row
    // and 14 for the 7 rows.
    EXPECT_EQ(2u * 7u, head[2]);
    // 16 bytes of header, 4 bytes for each of 14 entries, and 2 bytes for each entry and
    // component: 16 + 56 + 84 = 156.
    EXPECT_EQ(16u + 4 * 14 + 2 * 14 * 3, info.size);
    // Copying the block makes it independent of the builder's memory and lets the test damage it.
    std::vector<uint8_t> index(static_cast<uint8_t*>(info.data),
                               static_cast<uint8_t*>(info.data) + info.size);

    // The same entropy data behind a 300-byte comment.
    std::vector<uint8_t> copy(file.begin(), file.begin() + 2);
    copy.push_back(0xFF);
    copy.push_back(0xFE);
    // The length is big-endian and counts its own two bytes, so 300 leaves 298 bytes of text. With
    // the marker, the entropy data moves back by 302 bytes, and the index must still fit.
    copy.push_back(300 >> 8);
    copy.push_back(300 & 0xFF);
    copy.insert(copy.end(), 298, 'c');
    copy.insert(copy.end(), file.begin() + 2, file.end());
    Planes full = Decode(file);
    MemDecoder d(copy);
    ASSERT_EQ(0u, d.result());
    oqyJpgMcuIndexInfo adopt = {static_cast<uint32_t>(index.size()), index.data()};
    ASSERT_EQ(0u, oqyJpgDecoderSetProp(d.handle(), OQY_JPG_DEC_PROP_INDEX, &adopt, sizeof(adopt)));
    // Rows and columns are visited out of order, so decoding on from the previous read cannot give
    // the right samples by luck.
    for (uint32_t r : {6u, 2u, 5u, 0u}) {
        for (uint32_t col : {6u, 1u, 4u}) CheckMcuRead(d, full, col, r, 1, 1);
    }
    // Foreign or inconsistent blocks are refused, and the adopted index stays.
    std::vector<uint8_t> bad = index;
    // One byte short of the size that the header implies.
    adopt = {static_cast<uint32_t>(bad.size() - 1), bad.data()};
    EXPECT_EQ(OQY_JPG_ERR_UNSUPPORTED, oqyJpgDecoderSetProp(d.handle(), OQY_JPG_DEC_PROP_INDEX, &adopt, sizeof(adopt)));
    // Byte 4 is the low byte of the interval word, which held 4.
    bad[4] = 0;  // interval 0
    adopt.size = static_cast<uint32_t>(bad.size());
    EXPECT_EQ(OQY_JPG_ERR_UNSUPPORTED, oqyJpgDecoderSetProp(d.handle(), OQY_JPG_DEC_PROP_INDEX, &adopt, sizeof(adopt)));
    bad = index;
    bad[0] ^= 1;
    EXPECT_EQ(OQY_JPG_ERR_UNSUPPORTED, oqyJpgDecoderSetProp(d.handle(), OQY_JPG_DEC_PROP_INDEX, &adopt, sizeof(adopt)));
    bad = index;
    // Byte 8 is the low byte of the entry count, which is 14 for this picture.
    bad[8] = 13;  // entry count that does not match the picture
    EXPECT_EQ(OQY_JPG_ERR_UNSUPPORTED, oqyJpgDecoderSetProp(d.handle(), OQY_JPG_DEC_PROP_INDEX, &adopt, sizeof(adopt)));
    ASSERT_EQ(0u, oqyJpgDecoderGetProp(d.handle(), OQY_JPG_DEC_PROP_INDEX, &info, sizeof(info)));
    EXPECT_EQ(index.size(), info.size);
    // Five MCUs from column 3 fill the row and take one from the next, so the index kept after the
    // refusals is used across a row end.
    CheckMcuRead(d, full, 3, 3, 5, 1);

    MemDecoder prog(Fixture("prog420.jpg"));
    adopt = {static_cast<uint32_t>(index.size()), index.data()};
    // An intact index for a picture of the same size is still refused by a progressive decoder.
    EXPECT_EQ(OQY_JPG_ERR_UNSUPPORTED, oqyJpgDecoderSetProp(prog.handle(), OQY_JPG_DEC_PROP_INDEX, &adopt, sizeof(adopt)));
}

TEST(JpegMcuIndex, BudgetChoosesTheInterval) {
    struct Case {
        // The wanted values agree with 10 bytes per entry, 4 plus 2 for each of three components:
        // 140 bytes buy 14 entries, and 49 MCUs / 14 gives 3. The result stays between 1 and one
        // MCU row, 7, even for a budget of 0.
        uint32_t budget, interval;
    } cases[] = {{0, 7}, {70, 7}, {140, 3}, {350, 1}, {100000, 1}};
    for (const Case& c : cases) {
        MemDecoder d(Fixture("base420.jpg"));
        ASSERT_EQ(0u, oqyJpgDecoderSetProp(d.handle(), OQY_JPG_DEC_PROP_INDEX_BUDGET, &c.budget, 4));
        uint32_t dummy;
        ASSERT_EQ(0u, oqyJpgDecoderGetProp(d.handle(), OQY_JPG_DEC_PROP_BUILD_INDEX, &dummy, 4));
        oqyJpgMcuIndexInfo info;
        ASSERT_EQ(0u, oqyJpgDecoderGetProp(d.handle(), OQY_JPG_DEC_PROP_INDEX, &info, sizeof(info)));
        uint32_t interval;
        // The interval is the second word of the block; memcpy reads it without any demand on
        // alignment.
        std::memcpy(&interval, static_cast<uint8_t*>(info.data) + 4, 4);
        EXPECT_EQ(c.interval, interval) << c.budget;
        // The pass over the image leaves the bands at its end: lines granted, none written.
        Planes p = tz_jpeg_test::MakePlanes(d);
        // A copy of the untouched plane is kept, so that the comparison below can tell granted
        // lines from written ones.
        std::vector<uint8_t> before = p.data[0];
        uint8_t* planes[3] = {p.data[0].data(), p.data[1].data(), p.data[2].data()};
        int32_t pitches[3] = {p.pitch[0], p.pitch[1], p.pitch[2]};
        int32_t lines = 16;
        EXPECT_EQ(0u, oqyJpgDecoderScanlines(d.handle(), planes, pitches, 0, &lines));
        EXPECT_EQ(16, lines);
        EXPECT_EQ(before, p.data[0]);
    }
}

TEST(JpegMcuIndex, RequestsOutsideThePictureAreRefused) {
    MemDecoder d(Fixture("base420.jpg"), 2);
    uint8_t buf[16 * 16 * 2];
    // All planes share one buffer because only the return codes matter here, not the samples.
    uint8_t* planes[3] = {buf, buf, buf};
    int32_t pitches[3] = {16, 8, 8};
    oqyJpgMcuOutput out = {planes, pitches};
    // The grid is 7 x 7, so 6 is the last valid column and row. Two MCUs from (6, 6) run past the
    // end, while one fits exactly.
    struct Case {
        uint32_t kind;
        int32_t count;
        uint32_t col, row;
        oqyJpgResult want;
    } cases[] = {{2, 1, 7, 0, OQY_JPG_ERR_INVALID_ARG}, {2, 1, 0, 7, OQY_JPG_ERR_INVALID_ARG},
                 {2, -1, 0, 0, OQY_JPG_ERR_INVALID_ARG}, {2, 2, 6, 6, OQY_JPG_ERR_INVALID_ARG},
                 {3, 1, 0, 0, OQY_JPG_ERR_UNSUPPORTED}, {2, 1, 6, 6, 0}};
    for (const Case& c : cases) {
        oqyJpgMcuReadRequest req = {c.kind, c.count, c.col, c.row, &out};
        EXPECT_EQ(c.want, oqyJpgDecoderReadMCUs(d.handle(), &req)) << c.col << "," << c.row;
    }
    // A request of kind 0 needs no planes. It succeeds, sets the count to 0 and hands back the
    // decoder itself in output.
    oqyJpgMcuReadRequest pos = {0, 5, 3, 2, nullptr};
    EXPECT_EQ(0u, oqyJpgDecoderReadMCUs(d.handle(), &pos));
    EXPECT_EQ(0, pos.count);
    EXPECT_EQ(d.handle(), pos.output);
}

// Coefficients through MCU reads of kind 1: the progressive and multi-scan fixtures
// hold the same quantised coefficients as their sequential twins would.
std::vector<int16_t> AllCoefficients(const std::vector<uint8_t>& file) {
    MemDecoder d(file);
    // EXPECT is used because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(0u, d.result());
    uint32_t cols, rows;
    d.Get2(OQY_JPG_DEC_PROP_MCU_COUNT, &cols, &rows);
    uint32_t blocks = d.Get(OQY_JPG_DEC_PROP_MCU_BLOCKS);
    // The pitch counts 16-bit values, not bytes. Seven MCUs of six blocks give 7 * 6 * 64 = 2688
    // for one MCU row.
    int32_t pitch = static_cast<int32_t>(cols * blocks * 64);
    // The fill pattern makes coefficients that the read left out stand out from ordinary zeros.
    std::vector<int16_t> coefs(static_cast<size_t>(pitch) * rows, 0x5555);
    uint8_t* planes[3] = {reinterpret_cast<uint8_t*>(coefs.data()), nullptr, nullptr};
    int32_t pitches[3] = {pitch, 0, 0};
    oqyJpgMcuOutput out = {planes, pitches};
    oqyJpgMcuReadRequest req = {OQY_JPG_MCU_READ_COEFFICIENTS, static_cast<int32_t>(cols * rows), 0, 0, &out};
    EXPECT_EQ(0u, oqyJpgDecoderReadMCUs(d.handle(), &req));
    return coefs;
}

// Blocks wholly outside a component are coded only by interleaved scans: they are left
// out of the comparison.
void ExpectSameInside(const std::vector<int16_t>& a, const std::vector<int16_t>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size());
    // 100 x 100 4:2:0: 7 x 7 MCUs of Y0 Y1 Y2 Y3 Cb Cr; Y has 13 blocks across, chroma 7.
    size_t diffs = 0;
    for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < 7; ++c) {
            for (int blk = 0; blk < 6; ++blk) {
                // The first four blocks form a 2 x 2 luma square inside the MCU, and the other two
                // have one position each. In column 6, block 1 lies at bx = 13, outside the 13
                // luma blocks (0 to 12), and is skipped.
                int bx = blk < 4 ? c * 2 + blk % 2 : c, by = blk < 4 ? r * 2 + blk / 2 : r;
                int n = blk < 4 ? 13 : 7;
                if (bx >= n || by >= n) continue;
                // Blocks are stored MCU by MCU: row 1, column 2, block 4 starts at (42 + 12 + 4) *
                // 64 = 3712.
                size_t at = (static_cast<size_t>(r) * 7 * 6 + static_cast<size_t>(c) * 6 + blk) * 64;
                for (int k = 0; k < 64; ++k) diffs += a[at + k] != b[at + k];
            }
        }
    }
    EXPECT_EQ(0u, diffs) << what;
}

TEST(JpegCoefficients, SequentialMultiScanAndProgressiveAgree) {
    std::vector<int16_t> base = AllCoefficients(Fixture("base420.jpg"));
    ExpectSameInside(base, AllCoefficients(Fixture("multiscan.jpg")), "multi-scan");
    // Both files are compared whole, edge blocks included, so restart markers may not change a
    // single coefficient.
    EXPECT_EQ(base, AllCoefficients(Fixture("base420_rst.jpg")));
    ExpectSameInside(base, AllCoefficients(Fixture("prog420.jpg")), "progressive");
}

std::vector<uint8_t> PatchedAt(std::vector<uint8_t> f, size_t at, std::vector<uint8_t> bytes) {
    // Overwrites in place, so the file keeps its length. The caller must make sure that the patch
    // ends inside it.
    for (size_t i = 0; i < bytes.size(); ++i) f[at + i] = bytes[i];
    return f;
}

// The segment (with any entropy data behind it) starting at `at`, repeated n more times.
std::vector<uint8_t> Repeated(const std::vector<uint8_t>& f, size_t at, int n) {
    // The end is the next FF that starts a real marker. A stuffed FF 00 and the restart markers D0
    // to D7 belong to entropy data and are passed over.
    size_t end = at + 2;
    while (end + 1 < f.size() && !(f[end] == 0xFF && f[end + 1] != 0 && (f[end + 1] < 0xD0 || f[end + 1] > 0xD7))) ++end;
    std::vector<uint8_t> out(f.begin(), f.begin() + static_cast<ptrdiff_t>(end));
    // The original stays in the part copied above, so the result holds the segment n + 1 times.
    for (int i = 0; i < n; ++i) out.insert(out.end(), f.begin() + static_cast<ptrdiff_t>(at), f.begin() + static_cast<ptrdiff_t>(end));
    out.insert(out.end(), f.begin() + static_cast<ptrdiff_t>(end), f.end());
    return out;
}

TEST(JpegRefusals, UnsupportedAndCorruptHeaders) {
    std::vector<uint8_t> base = Fixture("base420.jpg");
    std::vector<uint8_t> prog = Fixture("prog420.jpg");
    // Offsets from the SOF marker used below: 4 is the precision, 7 the width, 10 the first
    // component's id, 11 its sampling and 13 the second component's id.
    size_t sof = FindMarker(base, 0xC0);
    // In this three-component scan header, 4 is the component count, 5 to 10 are pairs of id and
    // table numbers, and 11 to 13 are Ss, Se and Ah/Al.
    size_t sos = FindMarker(base, 0xDA);
    // The count at psos + 4 varies between scans, so Se is found behind the pairs at 4 + 2 * count
    // + 2 and Ah/Al one byte later. With three components those are offsets 12 and 13.
    size_t psos = FindMarker(prog, 0xDA);
    ASSERT_NE(0u, sof);
    ASSERT_NE(0u, sos);
    ASSERT_NE(0u, psos);
    // A two-component frame: SOF with Nf = 2.
    std::vector<uint8_t> two = {0xFF, 0xD8, 0xFF, 0xC0, 0, 14, 8, 0, 16, 0, 16, 2,
                                1, 0x11, 0, 2, 0x11, 0};
    // Each case is a complete file and the result wanted from creating a decoder on it. The table
    // separates features that are not handled from headers that break the format. Sampling 0x88,
    // for instance, is well formed but means 8 * 8 = 64 luma blocks in an MCU.
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        oqyJpgResult want;
    } cases[] = {
        {"arithmetic", Fixture("arith.jpg"), OQY_JPG_ERR_UNSUPPORTED},
        {"cmyk", Fixture("cmyk.jpg"), OQY_JPG_ERR_UNSUPPORTED},
        {"12-bit", PatchedAt(base, sof + 4, {12}), OQY_JPG_ERR_CORRUPT},
        {"lossless", PatchedAt(base, sof + 1, {0xC3}), OQY_JPG_ERR_UNSUPPORTED},
        {"two components", two, OQY_JPG_ERR_UNSUPPORTED},
        {"empty", {}, OQY_JPG_ERR_CORRUPT},
        {"no SOI", std::vector<uint8_t>(base.begin() + 2, base.end()), OQY_JPG_ERR_CORRUPT},
        {"zero width", PatchedAt(base, sof + 7, {0, 0}), OQY_JPG_ERR_CORRUPT},
        {"duplicate component id", PatchedAt(base, sof + 13, {base[sof + 10]}), OQY_JPG_ERR_CORRUPT},
        {"scan components out of order", PatchedAt(base, sos + 5, {base[sos + 9], base[sos + 10], base[sos + 7], base[sos + 8]}),
         OQY_JPG_ERR_CORRUPT},
        {"repeated scan component", PatchedAt(base, sos + 9, {base[sos + 7]}), OQY_JPG_ERR_CORRUPT},
        {"table beyond baseline's two", PatchedAt(base, sos + 6, {0x22}), OQY_JPG_ERR_CORRUPT},
        {"undefined table in extended frame", PatchedAt(PatchedAt(base, sof + 1, {0xC1}), sos + 6, {0x22}),
         OQY_JPG_ERR_CORRUPT},
        {"progressive Se beyond 63", PatchedAt(prog, psos + 4 + 2 * prog[psos + 4] + 2, {64}),
         OQY_JPG_ERR_CORRUPT},
        {"progressive DC scan with AC", PatchedAt(prog, psos + 4 + 2 * prog[psos + 4] + 2, {5}),
         OQY_JPG_ERR_CORRUPT},
        {"progressive Al above 13", PatchedAt(prog, psos + 4 + 2 * prog[psos + 4] + 3, {0x0E}),
         OQY_JPG_ERR_CORRUPT},
        {"more than 48 blocks per MCU", PatchedAt(base, sof + 11, {0x88}), OQY_JPG_ERR_UNSUPPORTED},
        {"too many Huffman tables", Repeated(base, FindMarker(base, 0xC4), 300), OQY_JPG_ERR_UNSUPPORTED},
        {"too many scans", Repeated(prog, psos, 300), OQY_JPG_ERR_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        MemDecoder d(c.file);
        EXPECT_EQ(c.want, d.result()) << c.what;
    }
    oqyJpgDecoderHandle h = reinterpret_cast<oqyJpgDecoderHandle>(1);
    oqyJpgDecoderCreateInfo info{};
    // Creation needs both a place for the handle and the creation words; leaving out either is
    // refused.
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgDecoderCreate(nullptr, &info));
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgDecoderCreate(&h, nullptr));
}

TEST(JpegHostileHeaders, SequentialScanParametersAndDnlAreIgnored) {
    std::vector<uint8_t> base = Fixture("base420.jpg");
    size_t sos = FindMarker(base, 0xDA);
    // A sequential scan covers all 64 coefficients. The patch below claims 3 to 20 with a
    // successive-approximation byte of 0x21, and the picture must still match this reference.
    Planes ref = Decode(base);
    // Ss, Se, Ah/Al of a sequential scan.
    Planes odd = Decode(PatchedAt(base, sos + 11, {3, 20, 0x21}));
    EXPECT_TRUE(SamePictures(ref, odd));
    // A DNL segment after the scan.
    std::vector<uint8_t> dnl(base.begin(), base.end() - 2);
    // The file's own EOI was cut off and is put back after the DNL segment. The segment declares
    // 16 lines, which contradicts the frame's 100 and must not shorten the picture.
    for (uint8_t b : {0xFF, 0xDC, 0x00, 0x04, 0x00, 0x10, 0xFF, 0xD9}) dnl.push_back(b);
    EXPECT_TRUE(SamePictures(ref, Decode(dnl)));
}

TEST(JpegHostileHeaders, MissingRestartMarkerCostsOneInterval) {
    // Restart every MCU row. Without RST1 the decoder meets RST2 where RST1 belongs: the
    // interval before RST2 comes out flat, and decoding is back in step after it.
    std::vector<uint8_t> file = Fixture("base420_rst.jpg");
    Planes ref = Decode(file);
    size_t rst1 = FindMarker(file, 0xD1);
    ASSERT_NE(0u, rst1);
    std::vector<uint8_t> cut = file;
    // Only the two marker bytes go. The entropy data on both sides stays, so the third MCU row now
    // follows the second without a marker.
    cut.erase(cut.begin() + static_cast<ptrdiff_t>(rst1), cut.begin() + static_cast<ptrdiff_t>(rst1 + 2));
    Planes p = Decode(cut);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            if (y / 16 == 2) {
                ASSERT_EQ(128, p.at(0, x, y)) << x << "," << y;
            } else {
                ASSERT_EQ(ref.at(0, x, y), p.at(0, x, y)) << x << "," << y;
            }
        }
    }
}

TEST(JpegHostileHeaders, TruncatedFilesDecodeWhatTheyHold) {
    // Sequential: cut at four fifths. Progressive: cut in the middle of the last scan.
    for (const char* f : {"base420.jpg", "prog420.jpg", "prog_sa.jpg"}) {
        std::vector<uint8_t> file = Fixture(f);
        size_t cutAt = file.size() * 4 / 5;
        if (f[0] == 'p') {
            size_t last = 0;
            // Walks from one SOS to the next until FindMarker returns 0, which leaves the last one
            // in last. Adding 2 steps past the marker just found.
            for (size_t at = FindMarker(file, 0xDA); at != 0; at = FindMarker(file, 0xDA, at + 2)) last = at;
            // All earlier scans stay whole this way, and only half of the last one is missing.
            cutAt = last + (file.size() - last) / 2;
        }
        std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<ptrdiff_t>(cutAt));
        Planes ref = Decode(file);
        MemDecoder d(cut);
        ASSERT_EQ(0u, d.result()) << f;
        Planes p;
        // Running out of data is not reported as an error: creation and decoding both succeed on
        // the cut file.
        EXPECT_EQ(0u, DecodeAll(d, &p)) << f;
        // The top of the picture is all there.
        for (int x = 0; x < ref.width[0]; ++x) ASSERT_EQ(ref.at(0, x, 0), p.at(0, x, 0)) << f;
    }
}

// Allocation and stream hooks of the creation words.
struct Counting {
    // Equal counts after the decoder is destroyed show that each block it took was given back
    // through the matching hook.
    int allocs = 0, frees = 0;
};
void* CountAlloc(uint32_t size, void* user) {
    ++static_cast<Counting*>(user)->allocs;
    return MMemAlloc(nullptr, size);
}
void CountFree(void* p, void* user) {
    ++static_cast<Counting*>(user)->frees;
    MMemFree(nullptr, p);
}
struct MemFile {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
};
int32_t FileIo(int32_t op, void* stream, uintptr_t* args) {
    auto* f = static_cast<MemFile*>(stream);
    switch (op) {
    case OQY_JPG_IO_READ: {
        // Reads are cut at the end of the data, so a short count, or 0 at the very end, is the
        // sign that the file is over.
        size_t n = std::min<size_t>(args[1], f->bytes.size() - f->pos);
        std::memcpy(reinterpret_cast<void*>(args[0]), f->bytes.data() + f->pos, n);
        f->pos += n;
        return static_cast<int32_t>(n);
    }
    case OQY_JPG_IO_SEEK: {
        // The offset arrives in an unsigned word. Narrowing it to 32 bits before the signed cast
        // restores its sign: 0xFFFFFFFE becomes -2 whatever the width of the word.
        int32_t off = static_cast<int32_t>(static_cast<uint32_t>(args[1]));
        // Origin 0 is the start, 1 the end and anything else the current position.
        int64_t base = args[0] == 0 ? 0 : (args[0] == 1 ? static_cast<int64_t>(f->bytes.size()) : static_cast<int64_t>(f->pos));
        int64_t to = base + off;
        // A target outside the file is refused and the position stays where it was. The exact end
        // is allowed.
        if (to < 0 || to > static_cast<int64_t>(f->bytes.size())) return 1;
        f->pos = static_cast<size_t>(to);
        return 0;
    }
    case OQY_JPG_IO_TELL: return static_cast<int32_t>(f->pos);
    default: return 0;
    }
}

TEST(JpegCreationWords, HooksCarryMemoryAndStream) {
    for (const char* name : {"base420_rst.jpg", "prog_sa.jpg"}) {
        Planes ref = Decode(Fixture(name));
        Counting count;
        MemFile file{Fixture(name), 0};
        oqyJpgDecoderCreateInfo info{};
        info.stream = &file;
        info.streamIo = FileIo;
        info.alloc = CountAlloc;
        info.free = CountFree;
        info.memUserData = &count;
        info.readBufferSize = 1500;
        oqyJpgDecoderHandle h = nullptr;
        ASSERT_EQ(0u, oqyJpgDecoderCreate(&h, &info)) << name;
        EXPECT_GT(count.allocs, 0);
        // Copying the reference gives planes of the right sizes and pitches. They are then
        // cleared, so a match can only come from this decoder's output.
        Planes p = ref;
        uint8_t* planes[3] = {p.data[0].data(), p.data[1].data(), p.data[2].data()};
        int32_t pitches[3] = {p.pitch[0], p.pitch[1], p.pitch[2]};
        for (auto& d : p.data) std::fill(d.begin(), d.end(), 0);
        // Far more lines than the picture has, which asks for everything in one call.
        int32_t lines = 1 << 20;
        ASSERT_EQ(0u, oqyJpgDecoderScanlines(h, planes, pitches, 0, &lines));
        EXPECT_TRUE(SamePictures(ref, p)) << name;
        EXPECT_EQ(0u, oqyJpgDecoderDestroy(h));
        // Checked only after the destruction, since until then the decoder still holds memory.
        EXPECT_EQ(count.allocs, count.frees) << name;
    }
}

TEST(JpegCreationWords, ReplacedStreamIsReadFromThenOn) {
    std::vector<uint8_t> file = Fixture("prog_sa.jpg");
    Planes ref = Decode(file);
    // The two streams need separate bytes, because the first copy is wiped while the second is
    // still read.
    std::vector<uint8_t> first = file, second = file;
    MStream* a = MStreamOpenFromMemoryBlock(first.data(), static_cast<int32_t>(first.size()));
    MStream* b = MStreamOpenFromMemoryBlock(second.data(), static_cast<int32_t>(second.size()));
    oqyJpgDecoderCreateInfo info{};
    info.stream = a;
    oqyJpgDecoderHandle h = nullptr;
    ASSERT_EQ(0u, oqyJpgDecoderCreate(&h, &info));
    // The value of this property is the stream pointer itself, so its address and the size of a
    // pointer are passed.
    ASSERT_EQ(0u, oqyJpgDecoderSetProp(h, OQY_JPG_DEC_PROP_STREAM, &b, sizeof(b)));
    // Any later read from the first stream would now meet zeros and spoil the picture.
    std::fill(first.begin(), first.end(), 0);  // the old stream's bytes are gone
    Planes p = ref;
    for (auto& d : p.data) std::fill(d.begin(), d.end(), 0);
    uint8_t* planes[3] = {p.data[0].data(), p.data[1].data(), p.data[2].data()};
    int32_t pitches[3] = {p.pitch[0], p.pitch[1], p.pitch[2]};
    int32_t lines = 48;
    EXPECT_EQ(0u, oqyJpgDecoderScanlines(h, planes, pitches, 0, &lines));
    EXPECT_TRUE(SamePictures(ref, p));
    // The decoder goes first, so the streams it was given stay open for as long as it exists.
    oqyJpgDecoderDestroy(h);
    MStreamClose(a);
    MStreamClose(b);
}

TEST(JpegDefaultScanlines, AbbreviatedStreamDecodesABandWithoutAdvancing) {
    std::vector<uint8_t> file = Fixture("base420.jpg");
    Planes ref = Decode(file);
    MemDecoder d(file);
    // The call takes a stream without SOI, while the decoder itself was created from the complete
    // file.
    std::vector<uint8_t> rest(file.begin() + 2, file.end());  // everything after SOI
    MStream* s = MStreamOpenFromMemoryBlock(rest.data(), static_cast<int32_t>(rest.size()));
    Planes p = tz_jpeg_test::MakePlanes(d);
    uint8_t* planes[3] = {p.data[0].data(), p.data[1].data(), p.data[2].data()};
    int32_t pitches[3] = {p.pitch[0], p.pitch[1], p.pitch[2]};
    int32_t lines = 32;
    ASSERT_EQ(0u, oqyJpgDecoderDefaultScanlines(d.handle(), planes, pitches, 0, &lines, s));
    EXPECT_EQ(32, lines);
    // The band must equal the first 32 lines of a normal decode.
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 100; ++x) ASSERT_EQ(ref.at(0, x, y), p.at(0, x, y));
    }
    MStreamClose(s);
    // A second SOI is refused.
    MStream* again = MStreamOpenFromMemoryBlock(file.data(), static_cast<int32_t>(file.size()));
    lines = 16;
    // This stream holds the complete file, so it begins with the SOI that the call does not
    // accept.
    EXPECT_EQ(OQY_JPG_ERR_CORRUPT, oqyJpgDecoderDefaultScanlines(d.handle(), planes, pitches, 0, &lines, again));
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgDecoderDefaultScanlines(d.handle(), planes, pitches, 0, &lines, nullptr));
    MStreamClose(again);
}

}  // namespace
