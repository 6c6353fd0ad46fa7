// Hostile input to the encoder's outside-facing paths: damaged files transcoded through a
// decoder, and damaged strips joined. Every case must end in one of the codec's codes; a
// refused join leaves strip A as it was, and an accepted one is a file the decoder reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "jpeg/jpeg.h"
#include "jpeg/jpeg_test_util.h"
#include "support/support.h"

namespace {

using tz_jpeg_test::EncoderInfo;
using tz_jpeg_test::Fixture;
using tz_jpeg_test::MemDecoder;
using tz_jpeg_test::MemEncoder;
using tz_jpeg_test::Planes;

// OQY_JPG_ERR_ABORTED and OQY_JPG_ERR_NO_INDEX are left out: no case here installs a progress
// callback or asks for an index, so either one would be a failure.
bool KnownCode(oqyJpgResult rc) {
    switch (rc) {
    case 0:
    case OQY_JPG_ERR_INVALID_ARG:
    case OQY_JPG_ERR_NO_MEMORY:
    case OQY_JPG_ERR_COEF_RANGE:
    case OQY_JPG_ERR_UNSUPPORTED:
    case OQY_JPG_ERR_CORRUPT:
    case OQY_JPG_ERR_SHORT_WRITE: return true;
    default: return false;
    }
}

// Damages one to three bytes in [from, to). An empty or inverted range leaves the file as it is,
// which happens when a start of 600 lies past the end of a short file.
void Flip(tz_test::Rng& rng, std::vector<uint8_t>& f, size_t from, size_t to) {
    int flips = static_cast<int>(rng.Range(1, 3));
    for (int j = 0; j < flips && to > from; ++j) {
        size_t at = static_cast<size_t>(rng.Range(static_cast<int64_t>(from), static_cast<int64_t>(to) - 1));
        // The first mask flips one bit. The second is a random byte that -(0 or 1) either clears
        // or keeps whole, so about half the flips scramble the byte instead.
        f[at] = static_cast<uint8_t>(f[at] ^ (1u << rng.Range(0, 7)) ^ (rng.Next() & 0xFF & -(rng.Next() & 1)));
    }
}

// Creates an encoder from a decoder of the file and transcodes every MCU.
void Transcode(const std::vector<uint8_t>& file, uint32_t huffman) {
    MemDecoder d(file);
    ASSERT_TRUE(KnownCode(d.result())) << std::hex << d.result();
    if (d.result() != 0) return;
    uint32_t w, h, cols, rows;
    d.Get2(OQY_JPG_DEC_PROP_SIZE, &w, &h);
    d.Get2(OQY_JPG_DEC_PROP_MCU_COUNT, &cols, &rows);
    // A damaged frame header can declare a picture far larger than its file. Pictures above
    // 4194304 pixels end here, before anything of that size is encoded; 2048 x 2048 still passes.
    if (static_cast<uint64_t>(w) * h > (1u << 22)) return;
    MStream* s = MStreamOpenFromMemoryBlock(nullptr, 0);
    oqyJpgEncoderHandle eh = nullptr;
    oqyJpgResult rc = oqyJpgEncoderCreateFromDecoder(&eh, d.handle(), s, huffman);
    ASSERT_TRUE(KnownCode(rc)) << std::hex << rc;
    // Until e takes over the handle and the stream, a refused creation has to close the stream
    // here.
    if (rc != 0) {
        MStreamClose(s);
        return;
    }
    MemEncoder e(eh, s);
    oqyJpgEncoderWriteRequest req = {OQY_JPG_WRITE_STREAM, static_cast<int32_t>(cols * rows), 0, 0, d.handle()};
    rc = oqyJpgEncoderWriteMCUs(e.handle(), &req);
    ASSERT_TRUE(KnownCode(rc)) << std::hex << rc;
    uint32_t bytes;
    // The finish is asked for even when the MCUs were refused, since ending a half-written file
    // must give a known code too.
    rc = oqyJpgEncoderGetProp(e.handle(), OQY_JPG_ENC_PROP_FINISH, &bytes, 4);
    ASSERT_TRUE(KnownCode(rc)) << std::hex << rc;
}

TEST(JpegEncRobust, DamagedFilesTranscode) {
    const char* fixtures[] = {"base420.jpg", "base420_rst.jpg", "base444_rst.jpg", "grey.jpg", "prog420.jpg"};
    std::vector<std::vector<uint8_t>> files;
    for (const char* f : fixtures) files.push_back(Fixture(f));
    tz_test::Rng rng(7007);
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> f = files[static_cast<size_t>(i) % files.size()];
        if (i % 10 == 9) {
            f.resize(static_cast<size_t>(rng.Range(1, static_cast<int64_t>(f.size()))));
        } else {
            // Two starts and two ends make four windows: 0 to 700, 600 to 700, 0 to the end and
            // 600 to the end. The short ones crowd damage into the leading bytes, where the
            // headers are.
            Flip(rng, f, rng.Next() & 1 ? 0 : 600, rng.Next() & 1 ? std::min<size_t>(f.size(), 700) : f.size());
        }
        SCOPED_TRACE("case " + std::to_string(i));
        Transcode(f, static_cast<uint32_t>(i % 3));
        // ASSERT in Transcode leaves just that function, so the loop has to stop itself.
        if (HasFatalFailure()) return;
    }
}

// A declared height above lines leaves room for a join: Strip(32, 64, ...) codes 32 lines under a
// header of 64, and strip B brings the other 32.
std::vector<uint8_t> Strip(int lines, int declared, uint32_t mode, uint64_t seed) {
    static const uint32_t kFormat[5] = {1, 2, 3, 4, 0};
    tz_jpeg_test::Yuv p = tz_jpeg_test::SynthYuv(48, lines, mode, seed);
    MemEncoder e(EncoderInfo(48, declared, kFormat[mode], mode));
    e.Set(OQY_JPG_ENC_PROP_ATTACHER, 1);
    EXPECT_EQ(0u, e.Encode(p));
    return e.Finish();
}

TEST(JpegEncRobust, DamagedStripsJoin) {
    tz_test::Rng rng(9009);
    for (uint32_t mode : {0u, 4u}) {
        const std::vector<uint8_t> a = Strip(32, 64, mode, 1), b = Strip(32, 32, mode, 2);
        for (int i = 0; i < 1500; ++i) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " case " + std::to_string(i));
            std::vector<uint8_t> da = a, db = b;
            // Mostly the records behind EOI, sometimes the entropy-coded data or a cut.
            std::vector<uint8_t>& victim = i % 2 == 0 ? da : db;
            size_t tail = victim.size() * 3 / 4;
            if (i % 13 == 12) {
                victim.resize(static_cast<size_t>(rng.Range(1, static_cast<int64_t>(victim.size()))));
            } else {
                Flip(rng, victim, i % 5 == 0 ? 0 : tail, victim.size());
            }
            std::vector<uint8_t> joined = da;
            joined.resize(da.size() + db.size());
            // The length goes in as strip A's size, while the buffer already has room for all of B
            // behind it.
            uint32_t len = static_cast<uint32_t>(da.size());
            oqyJpgResult rc = oqyJpgEncoderAttachStream(joined.data(), &len, static_cast<uint32_t>(i & 1), db.data(),
                                                        static_cast<uint32_t>(db.size()));
            ASSERT_TRUE(KnownCode(rc)) << std::hex << rc;
            if (rc != 0) {
                ASSERT_EQ(da.size(), len);
                ASSERT_TRUE(std::equal(da.begin(), da.end(), joined.begin()));
                continue;
            }
            ASSERT_LE(len, joined.size());
            joined.resize(len);
            MemDecoder d(joined);
            ASSERT_TRUE(KnownCode(d.result()));
            // A damaged strip may join and still be refused by the decoder; that ends the case, as
            // long as the code is a known one.
            if (d.result() != 0) continue;
            Planes out;
            ASSERT_TRUE(KnownCode(tz_jpeg_test::DecodeAll(d, &out)));
        }
    }
}

}  // namespace
