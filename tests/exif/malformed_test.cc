// Malformed inputs through the readers and the insertion, each with the codes it gives.
#include <gtest/gtest.h>

#include <string>

#include "exif/exif.h"
#include "exif/exif_fixture.h"
#include "exif/read_all.h"

using namespace tz_exif_test;

namespace {

// Feeds broken JPEG and Exif bytes to the readers and the insertion and pins the code each call
// gives. A table of named files goes through ReadAll, and its five codes are compared one by one.
// A second test drives the handle from end to end: it loads a file, sets a thumbnail, locks the
// block, inserts it into another picture and reads that picture back.
Bytes App1With(void (*fill)(TiffBuilder&, int)) {
    TiffBuilder b;
    fill(b, b.AddDir());
    return JpegWith(ExifApp1(b.Build()));
}

TEST(ExifMalformed, EachInputGivesItsCodes) {
    const Bytes good = SampleExifFile(true);
    // The links form cycles: ifd0 to exif and back, and ifd0 to itself as its own next directory.
    // A reader following them without a limit would not return.
    TiffBuilder looping;
    {
        int ifd0 = looping.AddDir(), exif = looping.AddDir();
        looping.Pointer(ifd0, 0x8769, exif);
        looping.Pointer(exif, 0xA005, ifd0);
        looping.Pointer(ifd0, 0x8825, exif);
        looping.SetNext(ifd0, ifd0);
    }
    TiffBuilder pastData;
    {
        int ifd0 = pastData.AddDir(), ifd1 = pastData.AddDir();
        pastData.SetNext(ifd0, ifd1);
        // Offset 5000 plus length 100 lies beyond this small file, so the thumbnail gives 12 while
        // the info still gives 0. With the XMP segment in front, the same directories give -1 and
        // 3.
        pastData.Long(ifd1, 0x0201, 5000);
        pastData.Long(ifd1, 0x0202, 100);
    }
    const Bytes xmp = Segment(0xE1, Concat({Lit("http://ns.adobe.com/xap/1.0/\0"), Text("<x/>")}));
    struct Case { const char* name; Bytes file; Codes want; };
    // Two rows aim at 32-bit sums: offset 0xFFFFFFF0 plus 64 bytes wraps to 0x30, and 0x7FFFFFFF
    // two-byte values at offset 8 wrap to 6. A bounds check on the wrapped sum would let both
    // through.
    const Case cases[] = {
        // An XMP APP1 beside the Exif one: no extern data is taken (only Exif APP1s may be there).
        {"the sample", good, {0, 0, 0, 3, 0}},
        {"APP1 length 0", JpegWith(Bytes{0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0}), {-1, 4102, 4102, 4102, 4102}},
        {"APP1 length 1", JpegWith(Bytes{0xFF, 0xE1, 0, 1, 'E', 'x', 'i', 'f', 0, 0}), {-1, 4102, 4102, 4102, 4102}},
        {"APP1 length too long", Bytes(good.begin(), good.begin() + 300), {-1, 4102, 4102, 4102, 4102}},
        {"IFD0 offset past the end", App1With([](TiffBuilder& b, int) { b.SetNextRaw(0, 0); }), {0, 0, 3, 3, 0}},
        {"offset overflowing", App1With([](TiffBuilder& b, int d) { b.Raw(d, 0x010F, 2, 64, 0xFFFFFFF0u); }), {0, 0, 3, 3, 0}},
        {"huge count", App1With([](TiffBuilder& b, int d) { b.Raw(d, 0x8827, 3, 0x7FFFFFFFu, 8); }), {0, 0, 3, 3, 0}},
        {"huge directory count", App1With([](TiffBuilder& b, int d) { b.Short(d, 0xFFFF, {1}); b.SetNextRaw(d, 0xFFFFFFFFu); }), {0, 0, 3, 3, 0}},
        {"looping IFD pointers", JpegWith(ExifApp1(looping.Build())), {0, 0, 3, 3, 0}},
        {"thumbnail past the data", JpegWith(ExifApp1(pastData.Build())), {0, 0, 12, 3, 0}},
        {"XMP before EXIF", JpegWith(Concat({xmp, ExifApp1(pastData.Build())})), {-1, 0, 3, 3, 0}},
        {"segment length 1", JpegWith(Bytes{0xFF, 0xE0, 0, 1}), {4102, 4102, 4102, 4102, 4102}},
        {"no marker at a boundary", JpegWith(Bytes{0xFF, 0xE0, 0, 2, 0x00, 0x12}), {-1, 4102, 4102, 4102, 4102}},
        {"no SOF", Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0, 2, 0xFF, 0xD9}, {4102, 0, 3, 3, 3}},
        {"SOI only", {0xFF, 0xD8}, {4102, 4102, 4102, 4102, 4102}},
        {"empty", {}, {4102, 4102, 4102, 4102, 4102}},
        {"not a JPEG", Text("\x89PNG\r\n\x1a\n0000"), {-1, 3, 3, 3, -1}},
    };
    const Bytes block = InsertBlock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Codes got = ReadAll(c.file, block);
        // EXPECT rather than ASSERT, so that one run reports every wrong code in every row.
        EXPECT_EQ(c.want.info, got.info);
        EXPECT_EQ(c.want.data, got.data);
        EXPECT_EQ(c.want.thumb, got.thumb);
        EXPECT_EQ(c.want.ext, got.ext);
        EXPECT_EQ(c.want.add, got.add);
    }
}

// A camera file whose MakerNote leaves no room for a thumbnail: the thumbnail is dropped,
// the MakerNote and the rest are kept.
TEST(ExifMalformed, MakerNoteOf60KbPlusAThumbnail) {
    TiffBuilder b;
    int ifd0 = b.AddDir(), exif = b.AddDir();
    b.Ascii(ifd0, 0x010F, "Camco");
    b.Pointer(ifd0, 0x8769, exif);
    // A segment's 16-bit length allows 65535 bytes, so 61440 here leave 4095 for headers,
    // directories and thumbnail. The 4000-byte thumbnail set below would leave 95, too few for the
    // rest.
    b.Undefined(exif, 0x927C, Bytes(61440, 0x4D));
    MEXIF_HANDLE* h = nullptr;
    ASSERT_EQ(0, MExif_Create(nullptr, &h));
    MStream* s = OpenMemory(JpegWith(ExifApp1(b.Build())));
    ASSERT_EQ(0, MExif_InitFromStream(h, s));
    const Bytes thumb = BaseJpeg();
    // Zeros pad the picture to exactly 4000 bytes; the subtraction is unsigned, so BaseJpeg must
    // not be longer than that.
    Bytes big = Concat({thumb, Bytes(4000 - thumb.size(), 0)});
    ASSERT_EQ(0, MExif_SetFieldData(h, MEXIF_ID_THUMB_JPEG, big.data(), static_cast<int32_t>(big.size())));
    uint8_t* block = nullptr;
    int32_t size = 0;
    ASSERT_EQ(0, MExif_LockExifData(h, &block, &size));
    MStream* out = OpenMemory(BaseJpeg());
    ASSERT_EQ(0, MExif_AddExifToJpegFile(out, block, size));
    ExifInfo* info = nullptr;
    ASSERT_EQ(0, MeGetExifInfo(out, &info, 1));
    EXPECT_EQ(61440, info->count[44]);
    EXPECT_STREQ("Camco", info->Make);
    // A zero offset and the failing thumbnail call below both show that the thumbnail was dropped.
    EXPECT_EQ(0u, info->JPEGInterchangeFormat);
    uint8_t* t = nullptr;
    EXPECT_EQ(3, MeGetThumbnailData(out, &t, &size));
    MeFreeExifInfo(info);
    MStreamClose(out);
    MStreamClose(s);
    MExif_Destroy(h);
}

}  // namespace
