// Hostile-input sweeps: every fixture cut at every offset, every byte of its EXIF APP1 and
// of its end records flipped, and seeded random damage; every reader and the insertion
// run on each, under the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "exif/exif.h"
#include "exif/exif_fixture.h"
#include "exif/read_all.h"
#include "support/support.h"

using namespace tz_exif_test;

namespace {

// Takes well-formed fixtures, damages a copy and hands it to ReadAll together with one insertion
// block made per test. No result is compared: the tests ask gtest whether the current test has
// failed after each call, so a sweep stops at the first bad variant and adds the offset, mask or
// round that produced it. Under the emulator the cut and random sweeps do less work.
struct Fixture {
    const char* name;
    Bytes file;
};

std::vector<Fixture> Fixtures() {
    return {{"sample II", SampleExifFile(true)}, {"sample MM", SampleExifFile(false)},
            {"trailer", SampleWithTrailer()}, {"qztx", SampleWithQztx()}, {"base", BaseJpeg()}};
}

// Offset and size of the first Exif APP1 (marker included), or {0, 0}.
std::pair<size_t, size_t> ExifApp1Range(const Bytes& f) {
    // Offset 2 skips the SOI. A segment's length counts its own two bytes but not the marker, so
    // the next segment starts at `at + 2 + len` and the size returned is len + 2.
    size_t at = 2;
    while (at + 10 <= f.size() && f[at] == 0xFF && f[at + 1] != 0xDA) {
        const size_t len = (f[at + 2] << 8) | f[at + 3];
        if (f[at + 1] == 0xE1 && std::equal(f.begin() + at + 4, f.begin() + at + 8, "Exif")) return {at, len + 2};
        at += 2 + len;
    }
    return {0, 0};
}

TEST(ExifRobust, EveryCut) {
    const Bytes block = InsertBlock();
    for (const Fixture& fx : Fixtures()) {
        SCOPED_TRACE(fx.name);
        const size_t step = tz_test::kUnderEmulator ? 7 : 1;
        for (size_t n = 0; n < fx.file.size(); n += step) {
            ReadAll(Bytes(fx.file.begin(), fx.file.begin() + n), block);
            if (::testing::Test::HasFailure()) {
                ADD_FAILURE() << "cut at " << n;
                return;
            }
        }
    }
}

TEST(ExifRobust, EveryApp1ByteAndEndRecordByteFlipped) {
    const Bytes block = InsertBlock();
    for (const Fixture& fx : Fixtures()) {
        SCOPED_TRACE(fx.name);
        auto [start, size] = ExifApp1Range(fx.file);
        std::vector<size_t> where;
        // With no EXIF the range is {0, 0}, this loop adds nothing, and the flips cover just the
        // end of the file.
        for (size_t i = start; i < start + size; ++i) where.push_back(i);
        for (size_t i = fx.file.size() > 64 ? fx.file.size() - 64 : 0; i < fx.file.size(); ++i) where.push_back(i);
        for (size_t i : where) {
            // 0xFF inverts the whole byte, 0x80 its top bit, and 0x01 moves a count or offset byte
            // by one.
            for (uint8_t mask : {0xFF, 0x80, 0x01}) {
                Bytes f = fx.file;
                f[i] ^= mask;
                ReadAll(f, block);
                if (::testing::Test::HasFailure()) {
                    ADD_FAILURE() << "byte " << i << " ^ " << int(mask);
                    return;
                }
            }
        }
    }
}

TEST(ExifRobust, SeededRandomDamage) {
    const Bytes block = InsertBlock();
    // The seed is fixed, so running the sweep again reaches a reported round with the same damage.
    tz_test::Rng rng(20261231);
    const int rounds = tz_test::kUnderEmulator ? 200 : 4000;
    const std::vector<Fixture> fixtures = Fixtures();
    for (int r = 0; r < rounds; ++r) {
        Bytes f = fixtures[r % fixtures.size()].file;
        const int hits = static_cast<int>(rng.Range(1, 8));
        for (int k = 0; k < hits; ++k) {
            const size_t at = static_cast<size_t>(rng.Range(0, static_cast<int64_t>(f.size()) - 1));
            switch (rng.Range(0, 3)) {
                case 0: f[at] = static_cast<uint8_t>(rng.Next()); break;
                case 1: f[at] = 0xFF; break;
                case 2: f[at] = 0x00; break;
                // At least one byte stays, so the next hit still has a valid range from 0 to size
                // - 1.
                default: f.resize(at + 1); break;
            }
        }
        ReadAll(f, block);
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "round " << r;
            return;
        }
    }
}

}  // namespace
