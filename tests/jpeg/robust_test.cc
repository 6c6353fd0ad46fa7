// Hostile-input sweeps over the fixtures: cut files, restart markers deleted or repeated,
// and seeded byte flips. Every case must decode or fail with one of the codec's codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "jpeg/jpeg.h"
#include "jpeg/jpeg_test_util.h"
#include "support/support.h"

namespace {

using tz_jpeg_test::Fixture;
using tz_jpeg_test::MemDecoder;
using tz_jpeg_test::Planes;

// Damages copies of small fixtures and checks that the decoder answers with zero or a listed code.
// Each test builds its damaged bytes and passes them to Exercise, which opens a decoder, skips
// large pictures, decodes at a scale and then reads MCUs from that decoder. KnownCode judges every
// result along the way. Decoded pixels are not compared, so a damaged file may give any picture.
// Random choices come from fixed seeds, so a failing case can be run again.
const char* const kFixtures[] = {"base420.jpg",  "base420_rst.jpg", "base444_rst.jpg",
                                 "grey.jpg",     "prog420.jpg",     "prog_sa.jpg",
                                 "multiscan.jpg"};

// Zero counts as known because damage may leave a file decodable. A new decoder code must be
// listed here, or the sweeps fail on it.
bool KnownCode(oqyJpgResult rc) {
    switch (rc) {
    case 0:
    case OQY_JPG_ERR_INVALID_ARG:
    case OQY_JPG_ERR_NO_MEMORY:
    case OQY_JPG_ERR_COEF_RANGE:
    case OQY_JPG_ERR_UNSUPPORTED:
    case OQY_JPG_ERR_CORRUPT:
    case OQY_JPG_ERR_NO_INDEX: return true;
    default: return false;
    }
}

// Creates, decodes the whole picture at the given scale, then reads a few MCUs; every
// result must be a known code. Pictures too large for a small fixture are not decoded.
void Exercise(const std::vector<uint8_t>& bytes, uint32_t scale, int32_t interval, uint64_t seed) {
    MemDecoder d(bytes, interval);
    ASSERT_TRUE(KnownCode(d.result())) << std::hex << d.result();
    // Refusing the file at creation is a valid outcome, and there is nothing left to decode.
    if (d.result() != 0) return;
    uint32_t w, h;
    d.Get2(OQY_JPG_DEC_PROP_SIZE, &w, &h);
    // The product is taken in 64 bits, so no pair of 32-bit sizes can wrap below the limit. 2048 x
    // 2048 equals the limit and is still decoded.
    if (static_cast<uint64_t>(w) * h > (1u << 22)) return;
    ASSERT_EQ(0u, oqyJpgDecoderSetProp(d.handle(), OQY_JPG_DEC_PROP_SCALE, &scale, 4));
    Planes p;
    oqyJpgResult rc = tz_jpeg_test::DecodeAll(d, &p);
    // A known error does not end the run: the MCU reads below also go to a decoder whose full
    // decode has failed.
    ASSERT_TRUE(KnownCode(rc)) << std::hex << rc;
    uint32_t cols, rows, mw, mh;
    d.Get2(OQY_JPG_DEC_PROP_MCU_COUNT, &cols, &rows);
    d.Get2(OQY_JPG_DEC_PROP_MCU_SIZE, &mw, &mh);
    tz_test::Rng rng(seed);
    for (int i = 0; i < 3; ++i) {
        // Needs at least one column, because cols is unsigned and 0 - 1 would become 4294967295.
        uint32_t col = static_cast<uint32_t>(rng.Range(0, cols - 1));
        uint32_t row = static_cast<uint32_t>(rng.Range(0, rows - 1));
        // Absent planes fall back to plane 0, so a one-plane picture passes the same pointer three
        // times.
        uint8_t* planes[3] = {p.data[0].data(), p.data[p.nplanes > 1 ? 1 : 0].data(),
                              p.data[p.nplanes > 2 ? 2 : 0].data()};
        int32_t pitches[3] = {p.pitch[0], p.pitch[p.nplanes > 1 ? 1 : 0], p.pitch[p.nplanes > 2 ? 2 : 0]};
        oqyJpgMcuOutput out = {planes, pitches};
        oqyJpgMcuReadRequest req = {OQY_JPG_MCU_READ_PIXELS, 1, col, row, &out};
        rc = oqyJpgDecoderReadMCUs(d.handle(), &req);
        ASSERT_TRUE(KnownCode(rc)) << std::hex << rc;
    }
}

TEST(JpegRobust, CutFiles) {
    for (const char* f : kFixtures) {
        std::vector<uint8_t> file = Fixture(f);
        for (int i = 1; i <= 8; ++i) {
            // Cuts fall at ninths: a 9000-byte file is cut at 1000, 2000 and so on to 8000, never
            // at its full length.
            size_t n = file.size() * i / 9;
            SCOPED_TRACE(std::string(f) + " cut at " + std::to_string(n));
            std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<ptrdiff_t>(n));
            Exercise(cut, 1, i % 2 ? 0 : 2, static_cast<uint64_t>(i));
            Exercise(cut, 8, 0, static_cast<uint64_t>(i));
        }
    }
}

TEST(JpegRobust, RestartMarkersDeletedOrRepeated) {
    for (const char* f : {"base420_rst.jpg", "base444_rst.jpg", "prog_sa.jpg"}) {
        std::vector<uint8_t> file = Fixture(f);
        std::vector<size_t> at;
        // This scans raw bytes for FF D0 to FF D7 without parsing segments. In entropy-coded data
        // a literal FF is followed by 00, so such a pair there is a marker.
        for (size_t i = 0; i + 1 < file.size(); ++i) {
            if (file[i] == 0xFF && file[i + 1] >= 0xD0 && file[i + 1] <= 0xD7) at.push_back(i);
        }
        // Without a marker the loop below would run no cases and the test would pass having
        // checked nothing.
        ASSERT_FALSE(at.empty()) << f;
        for (size_t k = 0; k < at.size(); ++k) {
            SCOPED_TRACE(std::string(f) + " marker " + std::to_string(k));
            std::vector<uint8_t> del = file;
            del.erase(del.begin() + static_cast<ptrdiff_t>(at[k]), del.begin() + static_cast<ptrdiff_t>(at[k] + 2));
            Exercise(del, 1, 4, k);
            std::vector<uint8_t> dup = file;
            // The copied range comes from file, not dup, because a vector must not insert a range
            // of its own elements.
            dup.insert(dup.begin() + static_cast<ptrdiff_t>(at[k]), file.begin() + static_cast<ptrdiff_t>(at[k]),
                       file.begin() + static_cast<ptrdiff_t>(at[k] + 2));
            Exercise(dup, 2, 1, k);
        }
    }
}

TEST(JpegRobust, SeededByteFlips) {
    std::vector<std::vector<uint8_t>> files;
    for (const char* f : kFixtures) files.push_back(Fixture(f));
    tz_test::Rng rng(20261231);
    const int kCases = 10000;
    for (int i = 0; i < kCases; ++i) {
        std::vector<uint8_t> f = files[static_cast<size_t>(i) % files.size()];
        int flips = static_cast<int>(rng.Range(1, 4));
        for (int j = 0; j < flips; ++j) {
            // Half of the flips land in the headers, where they do the most damage.
            size_t limit = rng.Next() & 1 ? std::min<size_t>(f.size(), 700) : f.size();
            size_t at = static_cast<size_t>(rng.Range(0, static_cast<int64_t>(limit) - 1));
            // The negated bit is a mask of zeros or ones: half the time one bit flips (0x41 with
            // bit 3 becomes 0x49), otherwise a random byte is mixed in too.
            f[at] = static_cast<uint8_t>(f[at] ^ (1u << rng.Range(0, 7)) ^ (rng.Next() & 0xFF & -(rng.Next() & 1)));
        }
        SCOPED_TRACE("case " + std::to_string(i));
        Exercise(f, 1u << rng.Range(0, 3), static_cast<int32_t>(rng.Range(0, 3)), static_cast<uint64_t>(i));
        // An ASSERT in Exercise returns from Exercise alone, so the loop has to stop itself.
        if (HasFatalFailure()) return;
    }
}

}  // namespace
