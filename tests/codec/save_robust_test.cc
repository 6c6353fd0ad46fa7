// Hostile files through the save road's readers: the image library's EXIF handle opened,
// read, changed and written back over cut and overwritten camera-like files, and the strip
// joiner over damaged strips. Results stay in their lists, a failed join writes nothing,
// and the sanitizers see no fault.
#include "exif/exif_fixture.h"
#include "exif_probe.h"
#include "save_util.h"

namespace {

using namespace codec_test;
using tz_exif_test::Bytes;

bool InList(MdResult r, std::initializer_list<MdResult> list) {
    for (MdResult x : list)
        if (x == r) return true;
    return false;
}

Bytes WithRecords() {
    // Room for the 300 bytes of data and the 22 bytes that the segment needs around them.
    Bytes seg(22 + 300);
    Bytes data(300, 0x66);
    EXPECT_EQ(MeWriteExifApp2(seg.data(), static_cast<uint32_t>(seg.size()), 1, data.data(), 300, 300), 0);
    const Bytes sample = tz_exif_test::SampleExifFile(true);
    // The records first after SOI, before the camera file's APP0 and APP1.
    return tz_exif_test::Concat({Bytes{0xFF, 0xD8}, seg, Bytes(sample.begin() + 2, sample.end())});
}

// Counts the probes whose create step returned 0. It is printed and not asserted, and tells
// whether the damage leaves enough files that get past opening.
int gOpened = 0;

void Check(const codec_probe::ProbeCodes& c) {
    gOpened += c.create == 0;
    // Both codes are checked for every probe, even when create failed, so the probe has to give a
    // listed destroy code in that case too.
    EXPECT_TRUE(InList(c.create, {0, 2, 4, 4104})) << c.create;
    EXPECT_TRUE(InList(c.destroy, {0, 2, 3, 4, 9, 12, 4101, 4102, 4103, 0xFFFFFFFFu})) << c.destroy;
}

TEST(SaveRobust, ExifHandleOverDamagedFiles) {
    Manager m;
    const Bytes files[] = {tz_exif_test::SampleExifFile(true), tz_exif_test::SampleExifFile(false),
                           tz_exif_test::SampleWithTrailer(), WithRecords(), Fixture("codec/exif.jpg")};
    tz_test::Rng rng(93);
    // Runs on across the files instead of starting again, so equal cuts of two files are probed
    // with different values.
    uint32_t variant = 0;
    for (const Bytes& f : files) {
        SCOPED_TRACE(f.size());
        Check(codec_probe::ProbeExifHandle(m, f.data(), f.size(), 7));
        // Adding 1 keeps the step above zero and the cuts at 120 or fewer: 5000 bytes give a step
        // of 42 and the lengths 0, 42, ... 4998.
        const size_t step = f.size() / 120 + 1;
        for (size_t n = 0; n < f.size(); n += step) Check(codec_probe::ProbeExifHandle(m, f.data(), n, ++variant));
        for (int round = 0; round < 150; ++round) {
            Bytes v = f;
            // Positions start at 2, which keeps the SOI marker whole, so the damage is met behind
            // it and not at the first check.
            for (int k = 0; k < 4; ++k) v[static_cast<size_t>(rng.Range(2, static_cast<int64_t>(v.size()) - 1))] = static_cast<uint8_t>(rng.Next());
            Check(codec_probe::ProbeExifHandle(m, v.data(), v.size(), ++variant));
        }
    }
    std::printf("%d of the damaged files opened\n", gOpened);
}

TEST(SaveRobust, StripJoinOverDamagedStrips) {
    Manager m;
    Bitmap pic(0x50000811u, 48, 40);
    ASSERT_EQ(MdBitmapAlloc(&pic), 0u);
    FillPicture(&pic.b, 1);
    MdStripEncoder* e = nullptr;
    ASSERT_EQ(MdMultiThread_CreateEncoder(48, 40, 2, 90, &e), 0u);
    GrowStream a, b;
    // The strips cover rows 0 to 15 and 16 to 39. The first one ends on a multiple of 16, the
    // height of a 4:2:0 block row.
    uint32_t first = 0, rows = 16;
    ASSERT_EQ(MdMultiThread_Encode(m, e, a, &pic, &first, &rows), 0u);
    first = 16, rows = 24;
    ASSERT_EQ(MdMultiThread_Encode(m, e, b, &pic, &first, &rows), 0u);
    const Bytes strips[2] = {a.Bytes(), b.Bytes()};
    tz_test::Rng rng(17);
    for (int which = 0; which < 2; ++which) {
        for (int round = 0; round < 60; ++round) {
            // Each round damages a new copy, so damage does not add up. Odd rounds cut the strip,
            // even ones overwrite three bytes, and here the first two bytes can be hit too.
            Bytes damaged = strips[which];
            if (round % 2) {
                // At least one byte is lost, and the strip may end up empty.
                damaged.resize(static_cast<size_t>(rng.Range(0, static_cast<int64_t>(damaged.size()) - 1)));
            } else {
                for (int k = 0; k < 3; ++k)
                    damaged[static_cast<size_t>(rng.Range(0, static_cast<int64_t>(damaged.size()) - 1))] = static_cast<uint8_t>(rng.Next());
            }
            MemStream bad(damaged), good(strips[1 - which]);
            GrowStream out;
            // The damaged strip keeps its place, first or second, and the whole one takes the
            // other.
            const MdResult r = which == 0 ? MdMultiThread_AttachStream(e, out, bad, good)
                                          : MdMultiThread_AttachStream(e, out, good, bad);
            // 0 is allowed as well: a random byte may happen to equal the one it replaces.
            EXPECT_TRUE(InList(r, {0, 2, 3, 4, 4102, 4103})) << r;
            if (r != 0) {
                // To keep this, the joiner has to find damage in either strip before it writes its
                // first byte.
                EXPECT_EQ(MStreamGetSize(out), 0);
            }
        }
    }
    MdMultiThread_DestoryEncoder(e);
}

}  // namespace
