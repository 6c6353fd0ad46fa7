// The APP1 reader and the segment extractors over fixtures built in the test, in both
// byte orders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "exif/exif.h"
#include "exif/exif_fixture.h"

using namespace tz_exif_test;

namespace {

// Parses on construction and keeps the record until the end of the scope. The stream is closed
// before a test looks at the record, so the checks also show that the record does not lean on the
// stream. After a failed parse info is null, so tests assert rc first.
struct Read {
    ExifInfo* info = nullptr;
    int32_t rc = 0;
    explicit Read(const Bytes& jpeg) {
        MStream* s = OpenMemory(jpeg);
        rc = MeGetExifInfo(s, &info, 1);
        MStreamClose(s);
    }
    ~Read() { MeFreeExifInfo(info); }
};

// A record covering every directory, in the given byte order.
Bytes FullTiff(bool le) {
    TiffBuilder b(le);
    // The directories are made before any entry, because Pointer and SetNext need the index of
    // their target.
    int ifd0 = b.AddDir(), exif = b.AddDir(), gps = b.AddDir(), interop = b.AddDir(), ifd1 = b.AddDir();
    b.Ascii(ifd0, 0x010F, "Ab");  // two letters and a zero: in the value field
    b.Ascii(ifd0, 0x0110, "Model Z");
    b.Short(ifd0, 0x0112, {6});
    b.Rational(ifd0, 0x011A, {{300, 1}});
    b.Short(ifd0, 0x0128, {2});
    b.Ascii(ifd0, 0x0132, "2024:01:02 03:04:05");
    b.Pointer(ifd0, 0x8769, exif);
    b.Pointer(ifd0, 0x8825, gps);
    b.SetNext(ifd0, ifd1);
    b.Rational(exif, 0x829A, {{1, 250}});
    // Type 10 is TIFF's signed rational, so the numerator 0xFFFFFFFF has to come back as -1, not
    // as 4294967295.
    b.Rational(exif, 0x9204, {{0xFFFFFFFFu, 3}}, 10);  // -1/3
    b.Short(exif, 0x8827, {100, 200});
    b.Long(exif, 0xA002, 640);  // LONG: the low 16 bits are taken
    b.Short(exif, 0xA003, {480});
    b.Short(exif, 0x9207, {5});
    b.Undefined(exif, 0x9000, Text("0230"));
    b.Undefined(exif, 0xA300, {3});
    b.Short(exif, 0xA214, {10, 20});
    // Eight bytes of character code and five letters make 13 bytes; the reader test checks both
    // that count and the bare text.
    b.Undefined(exif, 0x9286, Concat({Text("ASCII"), {0, 0, 0}, Text("hello")}));
    b.Undefined(exif, 0x927C, Text("NOTE-BYTES"));
    // 32 letters and the zero fill the 33-byte field exactly.
    b.Ascii(exif, 0xA420, std::string(32, 'f'));
    b.Ascii(exif, 0xA004, "SOUND.WAV");  // never read
    b.Pointer(exif, 0xA005, interop);
    b.Undefined(gps, 0, {2, 3, 0, 0}, 1);
    b.Ascii(gps, 1, "N");
    b.Rational(gps, 2, {{35, 1}, {40, 1}, {1234, 100}});
    b.Rational(gps, 6, {{15, 2}});
    b.Ascii(interop, 1, "R98");
    b.Undefined(interop, 2, Text("0100"));
    b.Long(ifd1, 0x0100, 160);
    b.Long(ifd1, 0x0101, 120);
    b.Short(ifd1, 0x0112, {1});
    b.Thumbnail(ifd1, ThumbJpeg());
    return b.Build();
}

TEST(ExifReader, ReadsEveryDirectoryInBothByteOrders) {
    for (bool le : {true, false}) {
        SCOPED_TRACE(le ? "II" : "MM");
        // The APP0 in front makes the reader step over a segment before it meets the APP1.
        Read r(JpegWith(Concat({Segment(0xE0, Lit("JFIF\0\1\1\0\0\1\0\1\0\0")), ExifApp1(FullTiff(le))})));
        ASSERT_EQ(0, r.rc);
        ExifInfo* i = r.info;
        EXPECT_STREQ("Ab", i->Make);
        // This differs from a text stored through MeSetExifFieldData, whose count leaves the zero
        // out: "Camco" set with size 6 counts 5.
        EXPECT_EQ(3, i->count[0]);  // the entry's byte size, zero included
        EXPECT_STREQ("Model Z", i->Model);
        EXPECT_EQ(6, i->Orientation);
        EXPECT_EQ(300u, i->XResolution.numerator);
        EXPECT_EQ(1u, i->XResolution.denominator);
        EXPECT_EQ(2u, i->ResolutionUnit);
        EXPECT_STREQ("2024:01:02 03:04:05", i->DateTime);
        EXPECT_EQ(1u, i->ExposureTime.numerator);
        EXPECT_EQ(250u, i->ExposureTime.denominator);
        EXPECT_EQ(-1, i->ExposureBiasValue.numerator);
        // For this field the count is the number of 16-bit values, not bytes: two values, four
        // bytes.
        EXPECT_EQ(2, i->count[14]);
        EXPECT_EQ(100, i->ISOSpeedRatings[0]);
        EXPECT_EQ(200, i->ISOSpeedRatings[1]);
        // In MM order 640 is stored as 00 00 02 80. Taking the first two bytes, as for a SHORT,
        // would give 0, so the reader must go by the entry's type.
        EXPECT_EQ(640, i->PixelXDimension);
        EXPECT_EQ(480, i->PixelYDimension);
        EXPECT_EQ(5u, i->MeteringMode);
        // Version fields are four bytes without a terminator, so they are compared with memcmp and
        // not as strings.
        EXPECT_EQ(0, std::memcmp(i->ExifVersion, "0230", 4));
        EXPECT_EQ(3, i->FileSource);
        EXPECT_EQ(10, i->SubjectLocation[0]);
        EXPECT_EQ(20, i->SubjectLocation[1]);
        EXPECT_STREQ("hello", i->UserComment);
        // The count stays the size of the whole value, 8 + 5, although UserComment holds only the
        // text after the code.
        EXPECT_EQ(13, i->count[8]);
        ASSERT_NE(nullptr, i->MakerNote);
        EXPECT_EQ(0, std::memcmp(i->MakerNote, "NOTE-BYTES", 10));
        EXPECT_EQ(10, i->count[44]);
        EXPECT_EQ(std::string(32, 'f'), i->ImageUniqueID);
        // The tag is in the file, yet both the pointer and the count must look as if it were not.
        EXPECT_EQ(nullptr, i->RelatedSoundFile);
        EXPECT_EQ(0, i->count[9]);
        const uint8_t gv[4] = {2, 3, 0, 0};
        EXPECT_EQ(0, std::memcmp(i->GPSVersionID, gv, 4));
        EXPECT_EQ('N', i->GPSLatitudeRef);
        EXPECT_EQ(1234u, i->GPSLatitude[2].numerator);
        EXPECT_EQ(15u, i->GPSAltitude.numerator);
        EXPECT_EQ(1, bExistGps(i));
        EXPECT_STREQ("R98", i->InteroperabilityIndex);
        EXPECT_EQ(0, std::memcmp(i->InteroperabilityVersion, "0100", 4));
        EXPECT_EQ(160u, i->ThumbnailWidth);
        EXPECT_EQ(120u, i->ThumbnailHeight);
        EXPECT_EQ(1, i->ThumbnailOrientation);
        EXPECT_EQ(ThumbJpeg().size(), i->JPEGInterchangeFormatLength);
        // Only non-zero is asked for, as the exact offset depends on how the builder lays out the
        // directories.
        EXPECT_NE(0u, i->ExifIFDPointer);
    }
}

// Comments: the 8-byte code decides; only "Unicode" (any case) keeps no text.
TEST(ExifReader, Comments) {
    // A null text means that UserComment must stay null. The count is the entry's full byte size
    // in either case, so a non-zero count does not promise a text.
    struct Case { Bytes value; const char* text; uint16_t count; };
    // The two textless outcomes differ: a value that is just the 8-byte code gives an empty
    // string, while "short", with 5 bytes, cannot even hold the code and gives null. The "unicode"
    // row has 8 + 2 = 10 bytes and still gives null.
    const Case cases[] = {
        {Concat({Text("ASCII"), {0, 0, 0}, Text("abcde")}), "abcde", 13},
        {Concat({Text("unicode"), {0}, Text("ab")}), nullptr, 10},
        {Concat({{0x4A, 0x49, 0x53, 0, 0, 0, 0, 0}, Text("jis")}), "jis", 11},
        {Concat({Bytes(8, 0), Text("plain")}), "plain", 13},
        {Concat({Text("ASCII"), {0, 0, 0}}), "", 8},
        {Text("short"), nullptr, 5},
    };
    for (const Case& c : cases) {
        TiffBuilder b;
        int ifd0 = b.AddDir(), exif = b.AddDir();
        b.Pointer(ifd0, 0x8769, exif);
        b.Undefined(exif, 0x9286, c.value);
        Read r(JpegWith(ExifApp1(b.Build())));
        ASSERT_EQ(0, r.rc);
        EXPECT_EQ(c.count, r.info->count[8]);
        if (c.text) {
            ASSERT_NE(nullptr, r.info->UserComment);
            EXPECT_STREQ(c.text, r.info->UserComment);
        } else {
            EXPECT_EQ(nullptr, r.info->UserComment);
        }
    }
}

TEST(ExifReader, OddEntries) {
    TiffBuilder b(false);
    int ifd0 = b.AddDir(), exif = b.AddDir(), interop = b.AddDir();
    b.Pointer(ifd0, 0x8769, exif);
    // The 18 characters and the zero fall one short of the 20 bytes that a full date takes.
    b.Ascii(ifd0, 0x0132, "2024:01:02 03:04:0");  // 19 bytes: kept absent as text
    b.Raw(ifd0, 0x0112, 11, 1, 0x00050000);        // FLOAT: an unknown type is skipped
    // Three values take 6 bytes, so they cannot stand in the 4-byte value field and are read from
    // an offset.
    b.Short(exif, 0x8827, {100, 200, 400});
    // These are single bytes, so they keep their order in the value field even in an MM file: 9
    // first, then 8.
    b.Undefined(exif, 0x927C, {9, 8});             // a short MakerNote stands in its field
    b.Pointer(exif, 0xA005, interop);
    b.Ascii(interop, 1, "ABCDEF");                 // 7 bytes: dropped
    Read r(JpegWith(ExifApp1(b.Build())));
    ASSERT_EQ(0, r.rc);
    EXPECT_EQ('\0', r.info->DateTime[0]);
    // The date is counted although its text was not kept, so code that needs the text must look at
    // the text too.
    EXPECT_NE(0, r.info->count[34]);
    EXPECT_EQ(0, r.info->count[36]);
    EXPECT_EQ(3, r.info->count[14]);
    EXPECT_EQ(400, r.info->ISOSpeedRatings[2]);
    int32_t size = 0;
    // The reader keeps all three values, but MeGetExifFieldData refuses a count above two; the
    // third can be reached only through the record.
    EXPECT_EQ(MEXIF_ERR_INVALID, MeGetExifFieldData(r.info, 0x8827, nullptr, &size));
    ASSERT_EQ(2, r.info->count[44]);
    EXPECT_EQ(9, r.info->MakerNote[0]);
    EXPECT_EQ(8, r.info->MakerNote[1]);
    EXPECT_EQ(0, r.info->count[60]);
    EXPECT_EQ(nullptr, r.info->InteroperabilityIndex);
}

// ImageUniqueID of any size up to the field's 33 bytes, zero-padded, in the value field or
// at an offset; a longer one is not kept.
TEST(ExifReader, UniqueIdsUpToTheFieldsSize) {
    // The entry's size is the length of id plus one when withZero is set; want is the text
    // expected in the field, empty when the value is not kept.
    struct Case {
        std::string id;
        bool withZero;
        bool le;
        std::string want;
    };
    const std::string id23(23, 'c'), id32(32, 'f'), id33(33, 'x');
    const Case cases[] = {
        {"a", true, true, "a"},           // 2 bytes, in the value field
        {"abc", true, false, "abc"},      // 4 bytes, in the value field
        {"abcde", false, true, "abcde"},  // 5 bytes without a zero
        {id23, true, false, id23},        // 24 bytes, as one phone writes it
        {id32, true, true, id32},         // the standard's 33
        {id33, true, true, ""},           // 34 bytes: too long for the field
    };
    for (const Case& c : cases) {
        // The bool adds 0 or 1, so the trace shows the entry's byte size, such as "24 MM" for the
        // 23 letters with a zero.
        SCOPED_TRACE(std::to_string(c.id.size() + c.withZero) + (c.le ? " II" : " MM"));
        TiffBuilder b(c.le);
        int ifd0 = b.AddDir(), exif = b.AddDir();
        b.Pointer(ifd0, 0x8769, exif);
        b.Ascii(exif, 0xA420, c.id, c.withZero);
        b.Short(exif, 0xA001, {1});  // after it: the parse went on
        Read r(JpegWith(ExifApp1(b.Build())));
        ASSERT_EQ(0, r.rc);
        Bytes want(c.want.begin(), c.want.end());
        // Padding to 33 lets the comparison cover the whole field, so stray bytes behind a short
        // id fail too. For the 34-byte id it expects 33 zeros, not a cut text.
        want.resize(33, 0);
        EXPECT_EQ(want, Bytes(r.info->ImageUniqueID, r.info->ImageUniqueID + 33));
        EXPECT_EQ(1, r.info->ColorSpace);
    }
}

// Damage ends the parse; what came before stays, and the result is 0.
TEST(ExifReader, DamageEndsTheParseAndKeepsWhatCameBefore) {
    {
        // A text whose last byte is the payload's last byte lies inside it.
        TiffBuilder b;
        int ifd0 = b.AddDir();
        b.Short(ifd0, 0x0112, {3});
        b.Ascii(ifd0, 0x0131, "EndsAtTheEn");  // 12 bytes: no padding after it
        Bytes tiff = b.Build();
        // Guards the setup: if the builder padded the data, the last byte would no longer be the
        // text's own zero and the cut below would remove nothing that matters.
        ASSERT_EQ('\0', tiff.back());
        Read r(JpegWith(ExifApp1(tiff)));
        ASSERT_EQ(0, r.rc);
        EXPECT_STREQ("EndsAtTheEn", r.info->Software);
        // One byte short, and the text lies outside: the parse ends, Orientation stays.
        tiff.pop_back();
        Read cut(JpegWith(ExifApp1(tiff)));
        ASSERT_EQ(0, cut.rc);
        EXPECT_EQ(3, cut.info->Orientation);
        EXPECT_EQ(nullptr, cut.info->Software);
    }
    struct Case { const char* name; uint32_t field; uint32_t count; };
    // Each row defeats a careless range check. 0xFFFFFFF8 + 16 is 8 in 32 bits, which looks inside
    // the payload. 8 + 0x80000001 is 0x80000009, negative when taken as signed, and so is
    // 0x7FFFFFF0 + 40 = 0x80000018.
    const Case cases[] = {{"offset past the end", 0x7FFFFFF0u, 40},
                          {"offset that wraps", 0xFFFFFFF8u, 16},
                          {"count that wraps", 8, 0x80000001u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffBuilder b;
        int ifd0 = b.AddDir(), exif = b.AddDir();
        // Orientation is added before the damaged entry although its tag is higher. The test
        // counts on entries being read in the order they were added; sorted by tag, the parse
        // would end before reaching it.
        b.Short(ifd0, 0x0112, {8});
        b.Raw(ifd0, 0x0110, 2, c.count, c.field);
        b.Pointer(ifd0, 0x8769, exif);
        b.Short(exif, 0xA002, {77});
        Read r(JpegWith(ExifApp1(b.Build())));
        ASSERT_EQ(0, r.rc);
        EXPECT_EQ(8, r.info->Orientation);
        EXPECT_EQ(nullptr, r.info->Model);
        EXPECT_EQ(0, r.info->PixelXDimension);  // the EXIF directory is never reached
    }
    {
        // A huge directory count runs off the end after its real entries.
        TiffBuilder b;
        int ifd0 = b.AddDir();
        b.Short(ifd0, 0x0112, {5});
        Bytes tiff = b.Build();
        // The TIFF header takes 8 bytes, so IFD0's entry count is at 8 and 9. Two 0xFF bytes make
        // 65535 in either byte order. After the one real entry just the 4-byte link remains, too
        // little for another 12-byte entry.
        tiff[8] = 0xFF;
        tiff[9] = 0xFF;
        Read r(JpegWith(ExifApp1(tiff)));
        ASSERT_EQ(0, r.rc);
        EXPECT_EQ(5, r.info->Orientation);
    }
}

// Three loops in one record: GPS back to its parent, IFD1 equal to IFD0, and Interop equal to the
// directory that holds it. A walk that did not remember where it had been would go round without
// end.
TEST(ExifReader, LoopingPointersAreFollowedOnce) {
    TiffBuilder b;
    int ifd0 = b.AddDir(), exif = b.AddDir();
    b.Pointer(ifd0, 0x8769, exif);
    b.Pointer(ifd0, 0x8825, ifd0);  // GPS back to IFD0
    b.SetNext(ifd0, ifd0);          // IFD1 is IFD0 itself
    b.Short(exif, 0xA002, {12});
    b.Pointer(exif, 0xA005, exif);  // Interop is the EXIF directory again
    // Added after the looping pointers, so it also shows that a refused pointer does not end the
    // directory.
    b.Short(ifd0, 0x0112, {2});
    Read r(JpegWith(ExifApp1(b.Build())));
    ASSERT_EQ(0, r.rc);
    EXPECT_EQ(12, r.info->PixelXDimension);
    EXPECT_EQ(2, r.info->Orientation);
    // IFD0 must not be read a second time in the role of IFD1, so no thumbnail fields appear.
    EXPECT_EQ(0u, r.info->ThumbnailWidth);
}

TEST(ExifReader, WhereTheApp1Is) {
    TiffBuilder b;
    b.Short(b.AddDir(), 0x0112, {4});
    const Bytes app1 = ExifApp1(b.Build());
    // XMP uses the same APP1 marker as EXIF, and only the bytes at the start of the payload tell
    // them apart.
    const Bytes xmp = Segment(0xE1, Lit("http://ns.adobe.com/xap/1.0/\0<x/>"));
    struct Case { const char* name; Bytes file; int32_t rc; };
    // The "XMP first" row shows that the search stops at the first APP1, even with an EXIF one
    // right behind it. A length counts its own two bytes: 2 + 6 for "Exif" and two zeros is 8,
    // which leaves nothing for a TIFF header. Input that ends before a segment can be read gives
    // MEXIF_ERR_READ, while other refusals give -1.
    const Case cases[] = {
        {"after APP0 and COM", JpegWith(Concat({Segment(0xE0, Lit("JFIF\0")), Segment(0xFE, Text("hi")), app1})), 0},
        {"after fill bytes", JpegWith(Concat({{0xFF, 0xFF}, app1})), 0},
        {"XMP first", JpegWith(Concat({xmp, app1})), -1},
        {"stray DQT byte", JpegWith(Concat({{0xDB}, app1})), -1},
        {"no APP1", NoAppJpeg(), -1},
        {"not JPEG", Text("GIF89a...."), -1},
        {"length 8: no payload", JpegWith(Segment(0xE1, Lit("Exif\0\0"))), -1},
        {"length below the header", JpegWith(Bytes{0xFF, 0xE1, 0x00, 0x03, 'E', 'x', 'i', 'f', 0, 0}), -1},
        {"payload cut", Bytes(app1.begin(), app1.end() - 3), -1},
        {"empty", {}, MEXIF_ERR_READ},
        {"SOI only", {0xFF, 0xD8}, MEXIF_ERR_READ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.file;
        // This row holds a bare APP1 without its last three bytes. It gets just the start marker
        // by hand, so that nothing follows which could fill the gap, and the declared length runs
        // past the end of the file.
        if (std::string(c.name) == "payload cut") file = Concat({{0xFF, 0xD8}, file});
        Read r(file);
        EXPECT_EQ(c.rc, r.rc);
        EXPECT_EQ(c.rc == 0, r.info != nullptr);
        if (c.rc == 0) {
            EXPECT_EQ(4, r.info->Orientation);
        }
    }
    MStream* s = OpenMemory(JpegWith(app1));
    ExifInfo* info = nullptr;
    // The same file parses with kind 1; kind 2 is refused and leaves info null.
    EXPECT_EQ(-1, MeGetExifInfo(s, &info, 2));
    EXPECT_EQ(nullptr, info);
    MStreamClose(s);
}

TEST(ExifExtract, CollectsApplicationAndCommentSegments) {
    const Bytes app0 = Segment(0xE0, Lit("JFIF\0")), app4 = Segment(0xE4, Text("four")),
                app13 = Segment(0xED, Text("thirteen")), com = Segment(0xFE, Text("c"));
    MStream* s = OpenMemory(JpegWith(Concat({app0, app4, app13, com})));
    int32_t size = -1;
    // A null data pointer asks for the size alone, so a caller can measure before it takes a
    // block.
    ASSERT_EQ(0, MeGetExifData(s, nullptr, &size));
    // Segments are counted whole, with marker and length bytes. APP4 is missing from the sum
    // because it is not among the collected ones.
    EXPECT_EQ(static_cast<int32_t>(app0.size() + app13.size() + com.size()), size);
    uint8_t* data = nullptr;
    ASSERT_EQ(0, MeGetExifData(s, &data, &size));
    EXPECT_EQ(Concat({app0, app13, com}), Bytes(data, data + size));
    MeFreeExifData(data);
    MStreamClose(s);

    struct Case { const char* name; Bytes file; int32_t rc; };
    // A JPEG without such segments is a success with no data, while input that is not JPEG gives
    // 3. Lengths 0 and 1 are impossible, as the length includes its own two bytes, and 0x7FFF
    // claims 32767 bytes where two follow.
    const Case cases[] = {{"DQT first", NoAppJpeg(), 0},
                          {"not JPEG", Text("PNG......"), 3},
                          {"length 0", JpegWith(Bytes{0xFF, 0xE0, 0, 0}), MEXIF_ERR_READ},
                          {"length 1", JpegWith(Bytes{0xFF, 0xE0, 0, 1}), MEXIF_ERR_READ},
                          {"length too long", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x7F, 0xFF, 1, 2}, MEXIF_ERR_READ},
                          {"no marker", JpegWith(Bytes{0x12, 0x34}), MEXIF_ERR_READ}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MStream* t = OpenMemory(c.file);
        // Starts as a non-null junk value, and n as -1, so the checks below pass only if the call
        // itself clears both outputs.
        uint8_t* d = reinterpret_cast<uint8_t*>(1);
        int32_t n = -1;
        EXPECT_EQ(c.rc, MeGetExifData(t, &d, &n));
        EXPECT_EQ(nullptr, d);
        EXPECT_EQ(0, n);
        MStreamClose(t);
    }
}

// Copies the thumbnail out and frees the library's block. On failure out keeps what it held
// before, so callers look at it only after a 0.
int32_t Thumb(const Bytes& file, Bytes* out) {
    MStream* s = OpenMemory(file);
    uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t rc = MeGetThumbnailData(s, &data, &size);
    MStreamClose(s);
    if (data) out->assign(data, data + size);
    EXPECT_EQ(rc == 0, data != nullptr);
    MeFreeThumbnailData(data);
    return rc;
}

TEST(ExifExtract, Thumbnail) {
    for (bool le : {true, false}) {
        Bytes t;
        ASSERT_EQ(0, Thumb(JpegWith(ExifApp1(FullTiff(le))), &t));
        EXPECT_EQ(ThumbJpeg(), t);
    }
    // IFD0 and IFD1 take 56 bytes; 40 bytes of "thumbnail" follow at offset 56.
    auto withIfd1 = [](uint32_t offset, uint32_t length, bool pos = true) {
        TiffBuilder b;
        int ifd0 = b.AddDir(), ifd1 = b.AddDir();
        b.Short(ifd0, 0x0112, {1});
        b.SetNext(ifd0, ifd1);
        // With pos false the position tag 0x0201 gives way to 0x0100. The entry count and the
        // layout stay the same, and only the position is missing.
        b.Long(ifd1, pos ? 0x0201 : 0x0100, offset);
        b.Long(ifd1, 0x0202, length);
        Bytes tiff = b.Build();
        // The header takes 8 bytes, IFD0 with one entry 2 + 12 + 4 = 18, and IFD1 with two entries
        // 2 + 24 + 4 = 30, together 56. The offsets passed in below rest on this sum.
        EXPECT_EQ(56u, tiff.size());
        tiff.resize(tiff.size() + 40, 0xAB);  // the "thumbnail" bytes at the end
        return JpegWith(Concat({ExifApp1(tiff), Segment(0xFE, Text("after"))}));
    };
    Bytes t;
    // A length past the data is cut at the APP1's end, never into the next segment.
    ASSERT_EQ(0, Thumb(withIfd1(56, 1000), &t));
    EXPECT_EQ(Bytes(40, 0xAB), t);
    // A length of 0 is taken as unknown, and the thumbnail runs to the end of the APP1: 96 - 56 =
    // 40 bytes.
    ASSERT_EQ(0, Thumb(withIfd1(56, 0), &t));
    EXPECT_EQ(40u, t.size());
    // 96 is 56 + 40, the first offset behind the data, so the bound is exclusive. The next offset
    // would be -16 as a signed number and must not pass as a small one.
    EXPECT_EQ(MEXIF_ERR_THUMB_BEYOND, Thumb(withIfd1(96, 10), &t));
    EXPECT_EQ(MEXIF_ERR_THUMB_BEYOND, Thumb(withIfd1(0xFFFFFFF0u, 10), &t));
    EXPECT_EQ(3, Thumb(withIfd1(56, 10, false), &t));
    EXPECT_EQ(3, Thumb(NoAppJpeg(), &t));
    EXPECT_EQ(3, Thumb(JpegWith(Segment(0xE1, Lit("http://ns.adobe.com/xap/1.0/\0x"))), &t));
    TiffBuilder b;
    b.Short(b.AddDir(), 0x0112, {1});
    EXPECT_EQ(3, Thumb(JpegWith(ExifApp1(b.Build())), &t));  // no IFD1
    // The same builder is built again with only the link changed. A link outside the data counts
    // as having no IFD1 and gives 3, not the code for a thumbnail out of range.
    b.SetNextRaw(0, 0x7FFFFFFF);
    EXPECT_EQ(3, Thumb(JpegWith(ExifApp1(b.Build())), &t));  // IFD1 outside
}

Bytes FpxrChunk(uint16_t index, const Bytes& data) {
    // Thirteen bytes stand before the data: the four letters and nine more, with the index low
    // byte first.
    Bytes payload = Concat({Text("FPXR"), {0, 0, 2, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), 0, 0, 0, 0}, data});
    return Segment(0xE2, payload);
}

int32_t Extern(const Bytes& file, Bytes* out) {
    MStream* s = OpenMemory(file);
    uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t rc = MeGetExternStreamData(s, &data, &size);
    MStreamClose(s);
    // Clearing first means that a failed call leaves out empty, unlike Thumb, and the test's last
    // check relies on it.
    out->clear();
    if (data) out->assign(data, data + size);
    MeFreeExifData(data);
    return rc;
}

TEST(ExifExtract, ExternDataJoinsChunksInFileOrder) {
    TiffBuilder b;
    b.Short(b.AddDir(), 0x0112, {1});
    const Bytes app0 = Segment(0xE0, Lit("JFIF\0")), app1 = ExifApp1(b.Build());
    const Bytes c0 = FpxrChunk(0, {1, 2, 3, 4}), c1 = FpxrChunk(1, {5, 6, 7});
    Bytes out;
    ASSERT_EQ(0, Extern(JpegWith(Concat({app0, app1, c0, c1})), &out));
    EXPECT_EQ(Bytes({1, 2, 3, 4, 5, 6, 7}), out);
    // The indexes stored in the chunks do not sort them: chunk 1 placed first in the file comes
    // first in the result.
    ASSERT_EQ(0, Extern(JpegWith(Concat({app0, app1, c1, c0})), &out));
    EXPECT_EQ(Bytes({5, 6, 7, 1, 2, 3, 4}), out);
    // An APP2 with another signature, here an ICC profile, is not extern data, so the result is
    // the same 3 as with no APP2 at all.
    EXPECT_EQ(3, Extern(JpegWith(Concat({app1, Segment(0xE2, Lit("ICC_PROFILE\0..."))})), &out));
    EXPECT_EQ(3, Extern(JpegWith(Concat({app1})), &out));
    // A segment shorter than the FPXR header is refused, not read before its start.
    EXPECT_EQ(3, Extern(JpegWith(Concat({app1, Segment(0xE2, Lit("FPXR\0\0\2"))})), &out));
    EXPECT_TRUE(out.empty());
}

}  // namespace
