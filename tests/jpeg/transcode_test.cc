// Encoders fed from elsewhere: a decoder's coefficients (transcoding), prepared
// coefficients, MCUs written in pieces, strips joined after the fact, and bands written as
// streams of their own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "jpeg/encoder.h"
#include "jpeg/jpeg.h"
#include "jpeg/jpeg_test_util.h"
#include "support/support.h"

namespace {

using tz_jpeg_test::Coefficients;
using tz_jpeg_test::EncoderInfo;
using tz_jpeg_test::Fixture;
using tz_jpeg_test::MemDecoder;
using tz_jpeg_test::MemEncoder;
using tz_jpeg_test::Planes;
using tz_jpeg_test::Yuv;

// Transcodes a file through a decoder: every MCU, in requests of `piece` MCUs.
oqyJpgResult Transcode(const std::vector<uint8_t>& file, uint32_t huffman, std::vector<uint8_t>* out,
                       int32_t piece = 0) {
    MemDecoder d(file);
    // Nothing else has been opened yet, so the creation error can be returned directly.
    if (d.result() != 0) return d.result();
    MStream* s = MStreamOpenFromMemoryBlock(nullptr, 0);
    oqyJpgEncoderHandle h = nullptr;
    oqyJpgResult rc = oqyJpgEncoderCreateFromDecoder(&h, d.handle(), s, huffman);
    // No MemEncoder has been given the stream at this point, so it must be closed here.
    if (rc != 0) {
        MStreamClose(s);
        return rc;
    }
    MemEncoder e(h, s);
    uint32_t cols, rows;
    d.Get2(OQY_JPG_DEC_PROP_MCU_COUNT, &cols, &rows);
    const int32_t total = static_cast<int32_t>(cols * rows);
    // at is a linear MCU index, split into column and row for each request. With 7 columns and
    // pieces of 5, the second request starts at column 5 of row 0 and runs into row 1, and the
    // third starts at column 3 of row 1. With 49 MCUs the last request shrinks to 4. A piece of 0
    // sends the whole picture at once.
    for (int32_t at = 0; at < total && rc == 0;) {
        int32_t n = piece > 0 ? std::min(piece, total - at) : total;
        oqyJpgEncoderWriteRequest req = {OQY_JPG_WRITE_STREAM, n, static_cast<uint32_t>(at) % cols,
                                         static_cast<uint32_t>(at) / cols, d.handle()};
        rc = oqyJpgEncoderWriteMCUs(e.handle(), &req);
        at += n;
    }
    // After a failed write the caller's vector keeps its former contents.
    if (rc == 0) *out = e.Finish();
    return rc;
}

TEST(JpegTranscode, FilesComeBackByteForByte) {
    struct Case {
        const char* file;
        bool standardTables;
    } cases[] = {{"base420_rst.jpg", true}, {"base444_rst.jpg", true}, {"grey.jpg", true},
                 {"base420.jpg", false}};  // optimised tables: copied
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> file = Fixture(c.file), out;
        ASSERT_EQ(0u, Transcode(file, OQY_JPG_HUFF_COPY, &out));
        EXPECT_EQ(file, out);
        // Pieces of 5 do not line up with the 7-MCU rows of base420_rst.jpg, so requests cross row
        // ends and the restart points there, and the bytes must still match.
        ASSERT_EQ(0u, Transcode(file, OQY_JPG_HUFF_COPY, &out, 5));
        EXPECT_EQ(file, out);
        // Standard tables reproduce a file that already used them. Optimised tables are replaced,
        // so the bytes may differ while the quantised coefficients must not.
        ASSERT_EQ(0u, Transcode(file, OQY_JPG_HUFF_STANDARD, &out));
        if (c.standardTables) {
            EXPECT_EQ(file, out);
        } else {
            EXPECT_EQ(Coefficients(file), Coefficients(out));
        }
    }
}

TEST(JpegTranscode, PreparedCoefficientsRebuildTheFile) {
    std::vector<uint8_t> file = Fixture("base420_rst.jpg");  // quality 75, restart every MCU row
    uint32_t bpm, perRow;
    // Coefficients also returns the blocks per MCU and the MCUs per row, which size the pitches
    // and row steps below. For this 100 x 100 4:2:0 picture they are 6 and 7.
    std::vector<int16_t> coef = Coefficients(file, &bpm, &perRow);
    // As a band of format 6: the whole picture in one call, whatever the line count.
    MemEncoder e(EncoderInfo(100, 100, OQY_JPG_FORMAT_COEFFICIENTS, 0));
    ASSERT_EQ(0u, e.result());
    // Quality and restart interval must repeat those of the fixture, or the headers and markers
    // would differ from the file.
    e.Set(OQY_JPG_ENC_PROP_QUALITY, 75);
    e.Set(OQY_JPG_ENC_PROP_RESTART, perRow);
    uint8_t* planes[3] = {reinterpret_cast<uint8_t*>(coef.data()), nullptr, nullptr};
    // This pitch is in bytes and spans one MCU row: 2 x 7 x 6 x 64 = 5376.
    int32_t pitches[3] = {static_cast<int32_t>(2 * perRow * bpm * 64), 0, 0}, first = 0, lines = 1;
    ASSERT_EQ(0u, oqyJpgEncoderScanlines(e.handle(), planes, pitches, &first, &lines));
    EXPECT_EQ(file, e.Finish());

    // As MCU writes into an encoder that took the decoder's tables, one MCU row at a time.
    MemDecoder d(file);
    MStream* s = MStreamOpenFromMemoryBlock(nullptr, 0);
    oqyJpgEncoderHandle h = nullptr;
    ASSERT_EQ(0u, oqyJpgEncoderCreateFromDecoder(&h, d.handle(), s, OQY_JPG_HUFF_STANDARD));
    MemEncoder w(h, s);
    // This counts int16_t values, not bytes: 7 x 6 x 64 = 2688. Adding r * row to the int16_t
    // pointer therefore moves 5376 bytes per MCU row.
    const size_t row = static_cast<size_t>(perRow) * bpm * 64;
    // 100 lines in MCUs 16 lines high make 7 rows, the last one partly filled.
    for (uint32_t r = 0; r < 7; ++r) {
        uint8_t* p[3] = {reinterpret_cast<uint8_t*>(coef.data() + r * row), nullptr, nullptr};
        int32_t pp[3] = {static_cast<int32_t>(row), 0, 0};
        oqyJpgMcuOutput o = {p, pp};
        oqyJpgEncoderWriteRequest req = {OQY_JPG_WRITE_COEFFICIENTS, static_cast<int32_t>(perRow), 0, r, &o};
        ASSERT_EQ(0u, oqyJpgEncoderWriteMCUs(w.handle(), &req)) << r;
    }
    EXPECT_EQ(file, w.Finish());
}

// Byte surgery on a baseline file.
struct Seg {
    // at is the offset of the FF byte, and size covers the two marker bytes as well as the
    // segment.
    size_t at, size;
};
// Walks the header segment by segment and returns those with the given marker, in file order. The
// walk starts at 2 to step over SOI, which has no length. An absent marker gives an empty vector,
// so callers that take element 0 need a file that has it.
std::vector<Seg> Markers(const std::vector<uint8_t>& f, uint8_t marker) {
    std::vector<Seg> out;
    for (size_t i = 2; i + 3 < f.size() && f[i] == 0xFF;) {
        // The big-endian length counts its own two bytes but not the marker: 00 43 is 67, which
        // makes a segment of 69 bytes.
        size_t len = static_cast<size_t>(f[i + 2]) << 8 | f[i + 3];
        if (f[i + 1] == marker) out.push_back({i, 2 + len});
        // Entropy-coded data follows SOS and cannot be walked by length. The check comes after the
        // push so that SOS itself can be found.
        if (f[i + 1] == 0xDA) break;
        i += 2 + len;
    }
    return out;
}

// The first DQT as 16-bit values, its first quantiser above 255.
std::vector<uint8_t> WideQuantisers(std::vector<uint8_t> f) {
    // The whole first segment is replaced by a single table, so the source segment must hold
    // exactly one 8-bit table.
    Seg q = Markers(f, 0xDB)[0];
    // Length 0x83 is 131: two length bytes, one table byte and 64 values of two bytes. The high
    // nibble 1 marks 16-bit values, and the low nibble keeps the table number.
    std::vector<uint8_t> seg = {0xFF, 0xDB, 0x00, 0x83, static_cast<uint8_t>(0x10 | (f[q.at + 4] & 15))};
    for (int k = 0; k < 64; ++k) {
        // 300 is stored as 01 2C and has no 8-bit form. The other 63 values keep their size and
        // gain a zero high byte.
        int v = k == 0 ? 300 : f[q.at + 5 + k];
        seg.push_back(static_cast<uint8_t>(v >> 8));
        seg.push_back(static_cast<uint8_t>(v));
    }
    // The segment grows from 69 to 133 bytes, so it is erased and inserted rather than
    // overwritten, and later offsets move by 64.
    f.erase(f.begin() + static_cast<ptrdiff_t>(q.at), f.begin() + static_cast<ptrdiff_t>(q.at + q.size));
    f.insert(f.begin() + static_cast<ptrdiff_t>(q.at), seg.begin(), seg.end());
    return f;
}

// An extended-process (SOF1) file whose Huffman tables are numbered 2 and 3.
std::vector<uint8_t> TablesTwoAndThree(std::vector<uint8_t> f) {
    f[Markers(f, 0xC0)[0].at + 1] = 0xC1;
    for (const Seg& s : Markers(f, 0xC4)) {
        // One DHT segment may hold several tables, so each is stepped over in turn from the first
        // byte after the length.
        for (size_t i = s.at + 4; i < s.at + s.size;) {
            // Adding 2 changes the table number in the low nibble and leaves the class in the high
            // one: 0x00 becomes 0x02 and 0x11 becomes 0x13.
            f[i] += 2;
            size_t n = 0;
            // The 16 counts add up to the number of symbols. A DC table with 12 symbols takes 17 +
            // 12 = 29 bytes, and the next table starts right after it.
            for (int k = 1; k <= 16; ++k) n += f[i + k];
            i += 17 + n;
        }
    }
    Seg sos = Markers(f, 0xDA)[0];
    // The scan header gives two bytes per component, an id and then the table numbers. Adding 0x22
    // raises the DC and AC nibbles together, so 0x11 becomes 0x33, matching the renumbered tables.
    for (uint32_t c = 0; c < f[sos.at + 4]; ++c) f[sos.at + 6 + 2 * c] += 0x22;
    return f;
}

// The luminance DC table lists category 12 in place of 11.
std::vector<uint8_t> DcCategoryTwelve(std::vector<uint8_t> f) {
    for (const Seg& s : Markers(f, 0xC4)) {
        // 0x00 is DC class, table 0. Five bytes of marker, length and table byte and 16 counts
        // precede the symbols, so this is the twelfth symbol. The counts stay the same, so code
        // lengths do not change.
        if (f[s.at + 4] == 0x00) f[s.at + 5 + 16 + 11] = 12;
    }
    return f;
}

TEST(JpegTranscode, TablesThatBaselineCannotCarryAreRefused) {
    std::vector<uint8_t> base = Fixture("base420_rst.jpg");
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        // Standard Huffman tables remove the table numbers and the extra category, so those two
        // cases succeed with them. Wide quantisers do not depend on the Huffman choice and are
        // refused both ways.
        oqyJpgResult copy, standard;  // Huffman modes 1 and 0
    } cases[] = {
        {"16-bit quantiser", WideQuantisers(base), OQY_JPG_ERR_UNSUPPORTED, OQY_JPG_ERR_UNSUPPORTED},
        {"tables 2 and 3", TablesTwoAndThree(base), OQY_JPG_ERR_UNSUPPORTED, 0},
        {"DC category 12", DcCategoryTwelve(base), OQY_JPG_ERR_UNSUPPORTED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemDecoder d(c.file);
        ASSERT_EQ(0u, d.result());  // the decoder reads them
        for (auto [mode, want] : {std::pair<uint32_t, oqyJpgResult>{OQY_JPG_HUFF_COPY, c.copy},
                                  {OQY_JPG_HUFF_STANDARD, c.standard}}) {
            // A non-null start value lets the check below prove that a refusal sets the handle to
            // null.
            oqyJpgEncoderHandle h = reinterpret_cast<oqyJpgEncoderHandle>(1);
            MStream* s = MStreamOpenFromMemoryBlock(nullptr, 0);
            EXPECT_EQ(want, oqyJpgEncoderCreateFromDecoder(&h, d.handle(), s, mode)) << mode;
            EXPECT_EQ(want == 0, h != nullptr);
            // The encoder is destroyed before the stream it was created on is closed.
            if (h != nullptr) oqyJpgEncoderDestroy(h);
            MStreamClose(s);
        }
    }
    // Standard tables recode the extended file as a baseline one.
    std::vector<uint8_t> out;
    ASSERT_EQ(0u, Transcode(TablesTwoAndThree(base), OQY_JPG_HUFF_STANDARD, &out));
    // Equality with base covers the frame marker too, so SOF1 must have gone back to SOF0.
    EXPECT_EQ(base, out);
}

TEST(JpegTranscode, OnlyASequentialDecoderOfTheSamePictureFeedsAnEncoder) {
    MemDecoder prog(Fixture("prog420.jpg"));
    MemDecoder other(Fixture("base444_rst.jpg"));
    MStream* s = MStreamOpenFromMemoryBlock(nullptr, 0);
    oqyJpgEncoderHandle h = nullptr;
    // Creating an encoder from a progressive decoder succeeds. The refusal comes later, when that
    // decoder is offered as the source of MCUs.
    ASSERT_EQ(0u, oqyJpgEncoderCreateFromDecoder(&h, prog.handle(), s, OQY_JPG_HUFF_STANDARD));
    MemEncoder e(h, s);
    // The first decoder is refused for being progressive although it supplied the encoder's
    // settings, the second for holding a different picture.
    for (oqyJpgDecoderHandle d : {prog.handle(), other.handle()}) {
        oqyJpgEncoderWriteRequest req = {OQY_JPG_WRITE_STREAM, 1, 0, 0, d};
        EXPECT_EQ(OQY_JPG_ERR_UNSUPPORTED, oqyJpgEncoderWriteMCUs(e.handle(), &req));
    }
}

TEST(JpegWriteMcus, PiecesEqualBandsAndBadRequestsAreRefused) {
    Yuv p = tz_jpeg_test::SynthYuv(64, 32, 0, 21);  // 4 x 2 MCUs
    std::vector<uint8_t> want = tz_jpeg_test::EncodeYuv(p, 85);
    oqyJpgEncoderCreateInfo info = EncoderInfo(64, 32, OQY_JPG_FORMAT_YUV420);
    MemEncoder e(info);
    // The result is compared with a file encoded at quality 85, so mode 1 has to select the same
    // tables.
    e.Set(OQY_JPG_ENC_PROP_QUALITY_MODE, 1);
    auto request = [&](uint32_t col, uint32_t row, int32_t count, uint32_t selector = OQY_JPG_WRITE_YCBCR) {
        // Each pointer addresses the first sample of the requested MCU. For column 2 of row 1 that
        // is 1024 + 32 = 1056 in luma and 256 + 16 = 272 in chroma.
        uint8_t* planes[3] = {p.data[0].data() + row * 16 * 64 + col * 16, p.data[1].data() + row * 8 * 32 + col * 8,
                              p.data[2].data() + row * 8 * 32 + col * 8};
        int32_t pitches[3] = {64, 32, 32};
        oqyJpgMcuOutput o = {planes, pitches};
        oqyJpgEncoderWriteRequest req = {selector, count, col, row, &o};
        return oqyJpgEncoderWriteMCUs(e.handle(), &req);
    };
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, request(0, 0, 1, 4));
    EXPECT_EQ(OQY_JPG_ERR_UNSUPPORTED, request(0, 0, 1, OQY_JPG_WRITE_RGB));
    EXPECT_EQ(OQY_JPG_ERR_CORRUPT, request(1, 0, 1));  // not the next MCU
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, request(0, 0, 9));  // past the picture
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, request(0, 0, -1));
    // The refused requests must leave the stream empty, without even a header.
    EXPECT_EQ(0u, MStreamGetSize(e.stream()));
    // MCU 0 is still accepted here, so the refusals did not move the write position.
    ASSERT_EQ(0u, request(0, 0, 1));
    ASSERT_EQ(0u, request(1, 0, 3));
    ASSERT_EQ(0u, request(0, 1, 2));
    // An empty request at the expected position succeeds and does not advance it, as the next call
    // starts at the same MCU.
    ASSERT_EQ(0u, request(2, 1, 0));
    ASSERT_EQ(0u, request(2, 1, 2));
    EXPECT_EQ(want, e.Finish());
    // Layouts without an MCU route.
    MemEncoder u(EncoderInfo(64, 32, OQY_JPG_FORMAT_UYVY, 1));
    uint8_t* planes[3] = {p.data[0].data(), nullptr, nullptr};
    int32_t pitches[3] = {64, 0, 0};
    oqyJpgMcuOutput o = {planes, pitches};
    oqyJpgEncoderWriteRequest req = {OQY_JPG_WRITE_YCBCR, 1, 0, 0, &o};
    EXPECT_EQ(OQY_JPG_ERR_UNSUPPORTED, oqyJpgEncoderWriteMCUs(u.handle(), &req));
}

// ----- Strips -----

// Lines [from, from + lines) of `p`, encoded in attacher mode; `declared` is the height the
// frame header gives (the strip's own when 0).
std::vector<uint8_t> EncodeStrip(const Yuv& p, uint32_t mode, int from, int lines, int declared,
                                 uint32_t attacher = 1) {
    // Indexed by mode, this gives the matching format number, and mode 4 maps to 0.
    static const uint32_t kFormat[5] = {1, 2, 3, 4, 0};
    Yuv s = tz_jpeg_test::MakeYuv(p.width, lines, mode);
    for (int c = 0; c < p.nplanes; ++c) {
        int div = p.h[0] / p.h[c];
        for (int y = 0; y < s.h[c]; ++y)
            for (int x = 0; x < s.w[c]; ++x) s.at(c, x, y) = p.at(c, x, from / div + y);
    }
    // The declared height goes into the encoder info, while the picture passed to Encode still has
    // just the strip's lines.
    MemEncoder e(EncoderInfo(p.width, declared != 0 ? declared : lines, kFormat[mode], mode));
    EXPECT_EQ(0u, e.result());
    e.Set(OQY_JPG_ENC_PROP_QUALITY, 90);
    e.Set(OQY_JPG_ENC_PROP_ATTACHER, attacher);
    EXPECT_EQ(0u, e.Encode(s));
    return e.Finish();
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b, uint32_t attacher,
                          oqyJpgResult want = 0) {
    uint32_t len = static_cast<uint32_t>(a.size());
    std::vector<uint8_t> before = a;
    // The join writes into A's buffer, so it is enlarged by all of B first. len still holds A's
    // own length on entry and receives the joined length.
    a.resize(a.size() + b.size());
    // EXPECT is used because ASSERT returns without a value and cannot appear in a function that
    // returns a vector.
    EXPECT_EQ(want, oqyJpgEncoderAttachStream(a.data(), &len, attacher, b.data(), static_cast<uint32_t>(b.size())));
    if (want != 0) {
        // Refused: A as it was.
        EXPECT_EQ(before.size(), len);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), a.begin()));
    }
    a.resize(len);
    return a;
}

// The last four bytes hold the size of the record before them, so a size of 800 drops 804 bytes
// and leaves the file ending at its EOI. This needs a file that carries a trailer.
std::vector<uint8_t> UpToEoi(const std::vector<uint8_t>& f) {
    uint32_t r = 0;
    std::memcpy(&r, f.data() + f.size() - 4, 4);
    return std::vector<uint8_t>(f.begin(), f.end() - 4 - static_cast<ptrdiff_t>(r));
}

TEST(JpegStrips, JoinedStripsEqualTheWholePicture) {
    for (uint32_t mode : {0u, 3u, 4u}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Yuv p = tz_jpeg_test::SynthYuv(72, 80, mode, 30 + mode);
        std::vector<uint8_t> whole;
        {
            static const uint32_t kFormat[5] = {1, 2, 3, 4, 0};
            MemEncoder e(EncoderInfo(72, 80, kFormat[mode], mode));
            e.Set(OQY_JPG_ENC_PROP_QUALITY, 90);
            ASSERT_EQ(0u, e.Encode(p));
            whole = e.Finish();
        }
        // The first strip declares the whole height; joined without a trailer.
        std::vector<uint8_t> a = EncodeStrip(p, mode, 0, 32, 80), b = EncodeStrip(p, mode, 32, 48, 0);
        // The joined file must match one encoded in a single pass without attacher mode, byte for
        // byte.
        EXPECT_EQ(whole, Join(a, b, 0));
        // Three strips, the first join keeping a trailer for the second.
        std::vector<uint8_t> b1 = EncodeStrip(p, mode, 32, 16, 0), b2 = EncodeStrip(p, mode, 48, 32, 0);
        // The trailer kept here lets the result serve as A again. The strips of 32, 16 and 32
        // lines add up to 80.
        std::vector<uint8_t> ab = Join(a, b1, 1);
        EXPECT_EQ(whole, Join(ab, b2, 0));
        // Any nonzero value such as 7 is expected to keep a trailer, so it is cut off before
        // comparing.
        EXPECT_EQ(whole, UpToEoi(Join(ab, b2, 7)));
    }
}

TEST(JpegStrips, FrameSizeRewrittenAfterTheFirstStrip) {
    Yuv p = tz_jpeg_test::SynthYuv(48, 64, 0, 40);
    std::vector<uint8_t> whole;
    {
        MemEncoder e(EncoderInfo(48, 64, 1, 0));
        e.Set(OQY_JPG_ENC_PROP_QUALITY, 90);
        ASSERT_EQ(0u, e.Encode(p));
        whole = e.Finish();
    }
    // Strip A of its own height, its frame header then rewritten through 0x2011.
    Yuv top = tz_jpeg_test::MakeYuv(48, 32, 0);
    // Both pictures are 48 wide, so the top strip is simply the leading part of each plane.
    for (int c = 0; c < 3; ++c) std::copy(p.data[c].begin(), p.data[c].begin() + static_cast<ptrdiff_t>(top.data[c].size()), top.data[c].begin());
    MemEncoder e(EncoderInfo(48, 32, 1, 0));
    e.Set(OQY_JPG_ENC_PROP_QUALITY, 90);
    e.Set(OQY_JPG_ENC_PROP_ATTACHER, 1);
    ASSERT_EQ(0u, e.Encode(top));
    uint32_t n;
    // The finish property is read before the frame size is set, so the height changes after the
    // strip has been encoded.
    ASSERT_EQ(0u, oqyJpgEncoderGetProp(e.handle(), OQY_JPG_ENC_PROP_FINISH, &n, 4));
    // Width then height: 48 stays, and 32 becomes the full 64 lines of both strips.
    int32_t size[2] = {48, 64};
    ASSERT_EQ(0u, oqyJpgEncoderSetProp(e.handle(), OQY_JPG_ENC_PROP_FRAME_SIZE, size, 8));
    std::vector<uint8_t> a = e.Finish();
    EXPECT_EQ(whole, Join(a, EncodeStrip(p, 0, 32, 32, 0), 0));
}

TEST(JpegStrips, TrailerCarriesTheFirstMcuAndTheEnd) {
    Yuv p = tz_jpeg_test::SynthYuv(40, 32, 0, 41);
    // 40 x 32 gives 3 x 2 MCUs, so the first and last MCU differ and their values can be told
    // apart.
    std::vector<uint8_t> f = EncodeStrip(p, 0, 0, 32, 0);
    // 4:2:0: 32 + 6 x 128 = 800 bytes, then 800 again.
    ASSERT_GT(f.size(), 806u);
    // 0x320 is 800, stored with its low byte first.
    EXPECT_EQ(std::vector<uint8_t>({0x20, 0x03, 0x00, 0x00}), std::vector<uint8_t>(f.end() - 4, f.end()));
    // The record starts 800 + 4 bytes before the end, so the two bytes ahead of it must be the EOI
    // marker.
    const uint8_t* r = f.data() + f.size() - 804;
    EXPECT_EQ(0xFF, r[-2]);
    EXPECT_EQ(0xD9, r[-1]);
    uint32_t w[8];
    std::memcpy(w, r, 32);
    // The words checked here are the record size, the blocks per MCU and a count that is zero for
    // a finished strip.
    EXPECT_EQ(800u, w[0]);
    EXPECT_EQ(6u, w[1]);
    EXPECT_EQ(0u, w[2]);
    EXPECT_EQ(0u, w[3]);  // no address in a file
    // The same strip without a trailer supplies the header length.
    std::vector<uint8_t> plain = EncodeStrip(p, 0, 0, 32, 0, 0);
    size_t sos = tz_jpeg_test::HeaderUpToScan(plain).size();
    // These words are bit positions, hence the factor 8. The first MCU must end after the header,
    // and the scan must end no later than the EOI, which starts at f.size() - 806.
    EXPECT_GT(w[6], 8 * sos);
    EXPECT_LE(w[7], 8 * (f.size() - 806));
    EXPECT_GT(w[7], w[6]);
    // The blocks of the first MCU, as a decoder reads them.
    std::vector<int16_t> coef = Coefficients(f);
    // Six blocks of 64 two-byte coefficients make 768 bytes, following 32 bytes of fields.
    EXPECT_EQ(0, std::memcmp(coef.data(), r + 32, 768));
    // The final predictors: the DC values of the last MCU's last block of each component.
    const int16_t* last = coef.data() + coef.size() - 6 * 64;
    int16_t pred[3];
    std::memcpy(pred, r + 16, 6);
    EXPECT_EQ(last[3 * 64], pred[0]);
    EXPECT_EQ(last[4 * 64], pred[1]);
    EXPECT_EQ(last[5 * 64], pred[2]);
}

TEST(JpegStrips, DamagedStripsAreRefusedAndLeaveAAsItWas) {
    Yuv p = tz_jpeg_test::SynthYuv(32, 64, 0, 42);
    std::vector<uint8_t> a = EncodeStrip(p, 0, 0, 32, 64), b = EncodeStrip(p, 0, 32, 32, 0);
    const size_t ra = a.size() - 804, rb = b.size() - 804;  // records
    // The file is taken by value, so every case starts from the intact strips.
    auto patch32 = [](std::vector<uint8_t> f, size_t at, uint32_t v) {
        std::memcpy(f.data() + at, &v, 4);
        return f;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> a, b;
    } cases[] = {
        {"A: blocks still to carry", patch32(a, ra + 8, 2), b},
        {"A: end past its EOI", patch32(a, ra + 28, static_cast<uint32_t>(8 * a.size())), b},
        {"A: record size that wraps", patch32(a, a.size() - 4, 0xFFFFFFFFu), b},
        {"A: no EOI where the record says", patch32(a, a.size() - 4, 790), b},
        {"B: another layout's record", a, patch32(patch32(b, b.size() - 4, 416), rb, 416)},
        {"B: first MCU past its end", a, patch32(b, rb + 24, 0x7FFFFFF0u)},
        {"B: end past its EOI", a, patch32(b, rb + 28, static_cast<uint32_t>(8 * b.size()))},
        {"B: record starts with another size", a, patch32(b, rb, 801)},
        {"B: too short", a, std::vector<uint8_t>(b.begin(), b.begin() + 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Join also checks that the length and bytes of A are unchanged after the refusal.
        Join(c.a, c.b, 1, OQY_JPG_ERR_CORRUPT);
    }
    uint32_t len = 10;
    EXPECT_EQ(OQY_JPG_ERR_INVALID_ARG, oqyJpgEncoderAttachStream(nullptr, &len, 0, b.data(), 10));
    // A DC difference that the first MCU of B cannot code against A's predictors.
    std::vector<uint8_t> wild = b;
    // B's first DC becomes 2047 and A's final predictor -2047. The difference is 4094, which needs
    // category 12, while baseline DC codes stop at category 11 (2047).
    int16_t dc = 2047;
    std::memcpy(wild.data() + rb + 32, &dc, 2);
    std::vector<uint8_t> bad = a;
    int16_t neg = -2047;
    std::memcpy(bad.data() + ra + 16, &neg, 2);
    Join(bad, wild, 1, OQY_JPG_ERR_COEF_RANGE);
}

// ----- Bands as streams of their own -----

TEST(JpegDefaultScanlines, EachBandIsAStreamThatTheDecoderContinues) {
    Yuv p = tz_jpeg_test::SynthYuv(48, 64, 0, 50);
    oqyJpgEncoderCreateInfo info = EncoderInfo(48, 64, OQY_JPG_FORMAT_YUV420);
    info.writeHeaderAtCreate = 1;
    MemEncoder e(info);
    ASSERT_EQ(0u, e.result());
    std::vector<uint8_t> header = tz_jpeg_test::StreamBytes(e.stream());
    // The decoder below reads the header copied before this call, so mode 1 must keep the tables
    // written at creation for the bands to decode properly.
    e.Set(OQY_JPG_ENC_PROP_QUALITY_MODE, 1);
    // The stream holds the whole header and nothing more.
    ASSERT_EQ(header, tz_jpeg_test::HeaderUpToScan(header));
    std::vector<std::vector<uint8_t>> bands;
    for (int32_t first = 0; first < 64; first += 32) {
        MStream* s = MStreamOpenFromMemoryBlock(nullptr, 0);
        uint8_t* planes[3] = {p.data[0].data(), p.data[1].data(), p.data[2].data()};
        int32_t pitches[3] = {48, 24, 24}, f = first, lines = 32;
        ASSERT_EQ(0u, oqyJpgEncoderDefaultScanlines(e.handle(), planes, pitches, &f, &lines, s));
        // The bytes are copied out before the stream is closed, since the decoder reads them
        // later.
        bands.push_back(tz_jpeg_test::StreamBytes(s));
        MStreamClose(s);
        // Every band's stream is complete, the second one too.
        ASSERT_GT(bands.back().size(), 100u);
        EXPECT_EQ(0xD9, bands.back().back());
    }
    // The decoder reads the header, then each band from its stream.
    MemDecoder d(header);
    ASSERT_EQ(0u, d.result());
    Planes got = tz_jpeg_test::MakePlanes(d);
    for (int k = 0; k < 2; ++k) {
        MStream* s = MStreamOpenFromMemoryBlock(bands[k].data(), static_cast<int32_t>(bands[k].size()));
        // Here the pointers move to the band instead: band 1 starts 32 luma lines and 16 chroma
        // lines down.
        uint8_t* planes[3] = {got.data[0].data() + k * 32 * got.pitch[0], got.data[1].data() + k * 16 * got.pitch[1],
                              got.data[2].data() + k * 16 * got.pitch[2]};
        int32_t pitches[3] = {got.pitch[0], got.pitch[1], got.pitch[2]}, lines = 32;
        ASSERT_EQ(0u, oqyJpgDecoderDefaultScanlines(d.handle(), planes, pitches, 0, &lines, s));
        MStreamClose(s);
    }
    // The reference is the same picture encoded in one piece at quality 85, so any drift at the
    // band boundary shows as a pixel difference.
    Planes want = tz_jpeg_test::Decode(tz_jpeg_test::EncodeYuv(p, 85));
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < want.height[c]; ++y)
            for (int x = 0; x < want.width[c]; ++x) ASSERT_EQ(want.at(c, x, y), got.at(c, x, y)) << c << " " << x << "," << y;
}

TEST(JpegDefaultScanlines, QualityChangeRewritesTheHeaderInPlace) {
    oqyJpgEncoderCreateInfo info = EncoderInfo(16, 16, OQY_JPG_FORMAT_YUV420);
    info.writeHeaderAtCreate = 1;
    MemEncoder e(info);
    std::vector<uint8_t> at85 = tz_jpeg_test::StreamBytes(e.stream());
    e.Set(OQY_JPG_ENC_PROP_QUALITY, 98);
    std::vector<uint8_t> at98 = tz_jpeg_test::StreamBytes(e.stream());
    // Equal sizes show that the old header was replaced and no second one was appended.
    ASSERT_EQ(at85.size(), at98.size());
    MemEncoder plain(EncoderInfo(16, 16, OQY_JPG_FORMAT_YUV420));
    plain.Set(OQY_JPG_ENC_PROP_QUALITY, 98);
    ASSERT_EQ(0u, plain.Encode(tz_jpeg_test::SynthYuv(16, 16, 0, 51)));
    // The rewritten header must equal that of an encoder that had quality 98 set before its first
    // scan.
    EXPECT_EQ(tz_jpeg_test::HeaderUpToScan(plain.Finish()), at98);
}

}  // namespace
