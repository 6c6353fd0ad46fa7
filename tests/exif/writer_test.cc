// The APP1 writer: directory contents and order, value placement, delete marks, FPXR
// chunks, the 64 KB limit, and a round trip through the reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "exif/exif.h"
#include "exif/exif_fixture.h"
#include "exif/tiff_view.h"
#include "support/support.h"

using namespace tz_exif_test;

namespace {

// Fills a record through the field setter, has the library make a block from it and inspects the
// result. Record owns the ExifInfo; Block owns the made bytes and, when making them succeeded,
// loads them into a BlockView, which reads them without the library. Further tests wrap the bytes
// in a JPEG and run them through the library's reader, or start from a JPEG built by hand, and
// compare. A Block can outlive the record it was made from.
struct Record {
    ExifInfo* info = nullptr;
    Record() { EXPECT_EQ(0, MeCreateExifInfo(&info, 1)); }
    ~Record() { MeFreeExifInfo(info); }
    void Set(uint32_t id, const void* data, int32_t size) {
        // ASSERT in a helper leaves just the helper: after a refused field the test goes on,
        // marked as failed.
        ASSERT_EQ(0, MeSetExifFieldData(info, id, data, size)) << std::hex << id;
    }
    void Set16(uint32_t id, uint16_t v) { Set(id, &v, 2); }
    void SetRational(uint32_t id, uint32_t n, uint32_t d) {
        const uint32_t r[2] = {n, d};
        Set(id, r, 8);
    }
};

// rc is kept rather than asserted, so that a test can check it itself; view stays empty when it is
// not 0.
struct Block {
    uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t rc = 0;
    BlockView view;
    Block(ExifInfo* info, const Bytes& thumb = {}, const Bytes& ext = {}) {
        rc = MeMakeExifDataWithExternStream(info, thumb.empty() ? nullptr : thumb.data(),
                                            static_cast<int32_t>(thumb.size()),
                                            ext.empty() ? nullptr : ext.data(),
                                            static_cast<int32_t>(ext.size()), &data, &size);
        if (rc == 0) {
            EXPECT_TRUE(view.Load(data, size));
        }
    }
    ~Block() { MeFreeExifData(data); }
    // Everything that was made, so with extern data the APP2 segments behind the APP1 too.
    Bytes bytes() const { return Bytes(data, data + size); }
};

TEST(ExifWriter, FreshRecord) {
    Record r;
    Block b(r.info);
    ASSERT_EQ(0, b.rc);
    // Without extern data nothing follows the APP1.
    EXPECT_EQ(b.view.app1Size, static_cast<uint32_t>(b.size));
    // A record with nothing set still gets an Exif directory, so IFD0 holds the pointer to it and
    // no more.
    EXPECT_EQ(std::vector<uint16_t>({0x8769}), b.view.Tags("IFD0"));
    EXPECT_EQ(std::vector<uint16_t>({0x9000, 0x9101, 0xA000, 0xA001, 0xA002, 0xA003}), b.view.Tags("Exif"));
    EXPECT_EQ(0u, b.view.dirs["IFD0"].next);
    const DirView& e = b.view.dirs["Exif"];
    EXPECT_EQ(Text("0210"), b.view.Value(*e.Find(0x9000)));
    EXPECT_EQ(Bytes({1, 2, 3, 0}), b.view.Value(*e.Find(0x9101)));
    EXPECT_EQ(1u, e.Find(0xA002)->field);
}

TEST(ExifWriter, EveryDirectoryInOrderWithEvenValues) {
    Record r;
    r.Set(0x010F, "Ab", 3);
    r.Set(0x0110, "Cdef", 5);
    r.Set(0x0131, "odd", 4);
    r.Set(0x010E, "", 0);
    r.info->ImageDescription = static_cast<char*>(MMemAlloc(nullptr, 1));
    r.info->ImageDescription[0] = 0;  // an empty block is still written
    r.Set16(0x0112, 6);
    r.SetRational(0x011A, 72, 1);
    r.SetRational(0x829A, 1, 125);
    r.SetRational(0x9204, 0xFFFFFFFFu, 3);
    const uint32_t metering = 5;
    r.Set(0x9207, &metering, 4);
    r.Set(0x9286, "comment", 8);
    const uint8_t note[3] = {7, 8, 9};
    r.Set(0x927C, note, 3);
    const uint16_t iso[2] = {100, 200};
    r.Set(0x8827, iso, 4);
    r.Set(MEXIF_ID_INTEROP_INDEX, "R98", 4);
    const uint32_t lat[6] = {1, 1, 2, 1, 3, 1};
    r.Set(2, lat, 24);
    r.Set(1, "N", 1);
    r.Set(0x1C, "area", 5);
    r.info->ThumbnailWidth = 32;
    r.info->ThumbnailHeight = 24;
    const Bytes thumb = ThumbJpeg();
    Block b(r.info, thumb);
    ASSERT_EQ(0, b.rc);
    const DirView& ifd0 = b.view.dirs["IFD0"];
    EXPECT_EQ(std::vector<uint16_t>({0x010E, 0x010F, 0x0110, 0x0112, 0x011A, 0x0131, 0x8769, 0x8825}),
              b.view.Tags("IFD0"));
    // Two letters stand in the field (count 3); four go to the value area (count 5).
    EXPECT_EQ(3u, ifd0.Find(0x010F)->count);
    // The two letters and their zero fit in the field: 0x41 first, then 0x62, read little-endian
    // as 0x6241.
    EXPECT_EQ(0x6241u, ifd0.Find(0x010F)->field);
    EXPECT_EQ(5u, ifd0.Find(0x0110)->count);
    EXPECT_EQ(Text(std::string("Cdef\0", 5)), b.view.Value(*ifd0.Find(0x0110)));
    // Just the closing zero: count 1, and the field is 0.
    EXPECT_EQ(1u, ifd0.Find(0x010E)->count);
    EXPECT_EQ(0u, ifd0.Find(0x010E)->field);
    const DirView& exif = b.view.dirs["Exif"];
    EXPECT_EQ(3u, exif.Find(0x927C)->count);  // a short MakerNote stands in its field
    EXPECT_EQ(0x090807u, exif.Find(0x927C)->field);
    // The eight-byte character code goes in front of the text, and the closing zero that was
    // passed is dropped: 8 + 7 = 15 bytes.
    EXPECT_EQ(Concat({Text("ASCII"), {0, 0, 0}, Text("comment")}), b.view.Value(*exif.Find(0x9286)));
    // Given as four bytes, written as a SHORT.
    EXPECT_EQ(3u, exif.Find(0x9207)->type);
    EXPECT_EQ(5u, exif.Find(0x9207)->field);
    // Type 10 is the signed rational: 0xFFFFFFFF over 3 stands for -1/3.
    EXPECT_EQ(10u, exif.Find(0x9204)->type);
    EXPECT_EQ(2u, exif.Find(0x8827)->count);
    EXPECT_NE(nullptr, exif.Find(0xA005));
    EXPECT_EQ(std::vector<uint16_t>({1, 2}), b.view.Tags("Interop"));
    // Tag 0, the GPS version, was not set here; the block has it as 2, 2, 0, 0 beside the fields
    // that were.
    EXPECT_EQ(std::vector<uint16_t>({0, 1, 2, 0x1C}), b.view.Tags("GPS"));
    const DirView& gps = b.view.dirs["GPS"];
    EXPECT_EQ(0x00000202u, gps.Find(0)->field);
    // The one letter was set without a zero; the writer adds it, hence 2.
    EXPECT_EQ(2u, gps.Find(1)->count);
    EXPECT_EQ(Bytes({'N', 0}), b.view.Value(*gps.Find(1)));
    // IFD1: nine entries, the thumbnail whole at the offset they give.
    const DirView& ifd1 = b.view.dirs["IFD1"];
    EXPECT_EQ(std::vector<uint16_t>({0x0100, 0x0101, 0x0103, 0x011A, 0x011B, 0x0128, 0x0201, 0x0202}),
              b.view.Tags("IFD1"));  // no orientation was read, so none is written
    EXPECT_EQ(32u, ifd1.Find(0x0100)->field);
    // 0x011B was set nowhere in the record, yet the thumbnail's directory has 72 over 1.
    EXPECT_EQ(Bytes({72, 0, 0, 0, 1, 0, 0, 0}), b.view.Value(*ifd1.Find(0x011B)));
    const uint32_t at = ifd1.Find(0x0201)->field;
    ASSERT_EQ(thumb.size(), ifd1.Find(0x0202)->field);
    EXPECT_EQ(0u, at & 1);
    EXPECT_EQ(thumb, Bytes(b.view.tiff.begin() + at, b.view.tiff.begin() + at + thumb.size()));
}

// Every field honours its delete mark; deleting a pointer drops its directory.
TEST(ExifWriter, DeleteMarksAreHonoured) {
    // dir is where the deleted tag stands, which for a pointer is the parent directory.
    struct Case { uint32_t deleted; const char* dir; uint16_t tag; };
    const Case cases[] = {{0x829A, "Exif", 0x829A}, {0x010F, "IFD0", 0x010F}, {0x0110, "IFD0", 0x0110},
                          {0x927C, "Exif", 0x927C}, {0x9286, "Exif", 0x9286}, {0x0002, "GPS", 2},
                          {0x8825, "IFD0", 0x8825}, {0x9101, "Exif", 0x9101}, {0xA005, "Exif", 0xA005},
                          {0x8769, "IFD0", 0x8769}, {0xA403, "Exif", 0xA403}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.deleted));
        // A new record for each case, so that marks do not add up.
        Record r;
        r.Set(0x010F, "Make", 5);
        r.Set(0x0110, "Model", 6);
        r.SetRational(0x829A, 1, 60);
        r.Set(0x927C, "MAKERNOTE", 9);
        r.Set(0x9286, "secret", 7);
        r.Set16(0xA403, 1);
        r.Set(MEXIF_ID_INTEROP_INDEX, "R98", 4);
        const uint32_t lat[6] = {1, 1, 2, 1, 3, 1};
        r.Set(2, lat, 24);
        r.Set(3, "E", 1);
        {
            Block before(r.info);
            ASSERT_EQ(0, before.rc);
            // Proves that the tag is there without the mark; otherwise the check after deleting
            // could pass for a field that was not written at all.
            ASSERT_NE(nullptr, before.view.dirs[c.dir].Find(c.tag));
        }
        ASSERT_EQ(0, MeSetDeleteTagFlag(r.info, c.deleted, 1));
        Block after(r.info);
        ASSERT_EQ(0, after.rc);
        // dirs[...] adds an empty directory when the name is missing, and Find then returns null.
        // The counts below still hold because each asks for another name than c.dir.
        EXPECT_EQ(nullptr, after.view.dirs[c.dir].Find(c.tag));
        if (c.deleted == 0x8825) {
            EXPECT_EQ(0u, after.view.dirs.count("GPS"));
        }
        if (c.deleted == 0xA005) {
            EXPECT_EQ(0u, after.view.dirs.count("Interop"));
        }
        if (c.deleted == 0x8769) {
            EXPECT_EQ(0u, after.view.dirs.count("Exif"));
        }
        // Losing one GPS field must not take its neighbours along: tag 3 stays.
        if (c.deleted == 0x0002) {
            EXPECT_NE(nullptr, after.view.dirs["GPS"].Find(3));
        }
    }
}

TEST(ExifWriter, ExternDataInFpxrChunks) {
    Record r;
    // A chunk's length counts 15 bytes besides the data, so 65518 bytes fill one chunk at 65533,
    // and one byte more starts a second with length 16.
    for (size_t n : {size_t{65518}, size_t{65519}}) {
        Bytes ext(n);
        for (size_t i = 0; i < n; ++i) ext[i] = static_cast<uint8_t>(i * 13);
        Block b(r.info, {}, ext);
        ASSERT_EQ(0, b.rc);
        const Bytes all = b.bytes();
        size_t at = b.view.app1Size;
        Bytes joined;
        int index = 0;
        std::vector<uint32_t> lengths;
        while (at < all.size()) {
            ASSERT_EQ(0xFF, all[at]);
            ASSERT_EQ(0xE2, all[at + 1]);
            uint32_t len = (all[at + 2] << 8) | all[at + 3];
            lengths.push_back(len);
            EXPECT_EQ(0, std::memcmp(&all[at + 4], "FPXR\0\0\2", 7));
            // The index is little-endian, unlike the segment length.
            EXPECT_EQ(index, all[at + 11] | (all[at + 12] << 8));
            // Data starts 17 bytes into the segment: the marker's 2 plus those 15.
            joined.insert(joined.end(), all.begin() + at + 17, all.begin() + at + 2 + len);
            at += 2 + len;
            ++index;
        }
        EXPECT_EQ(all.size(), at);
        EXPECT_EQ(ext, joined);
        EXPECT_EQ(n == 65518 ? std::vector<uint32_t>({65533}) : std::vector<uint32_t>({65533, 16}), lengths);
    }
}

TEST(ExifWriter, App1NeverExceedsItsLengthField) {
    Record r;
    // 60000 + 8000 exceeds the 65535 that a segment length can state, while 60000 + 4000 leaves
    // 1535 bytes for everything else.
    Bytes note(60000, 0x5A);
    r.Set(0x927C, note.data(), static_cast<int32_t>(note.size()));
    const Bytes thumb(8000, 0x11);
    {
        // The MakerNote stays; the thumbnail that would overflow the segment is dropped.
        Block b(r.info, thumb);
        ASSERT_EQ(0, b.rc);
        EXPECT_LE(b.view.app1Size - 2, 0xFFFFu);
        EXPECT_EQ(0u, b.view.dirs.count("IFD1"));
        EXPECT_EQ(60000u, b.view.dirs["Exif"].Find(0x927C)->count);
    }
    {
        Block b(r.info, Bytes(4000, 0x22));  // this one fits
        ASSERT_EQ(0, b.rc);
        EXPECT_EQ(1u, b.view.dirs.count("IFD1"));
    }
    // The note and 5601 bytes of text come to 65601, over the limit with no thumbnail to drop, so
    // the call fails.
    std::string text(5600, 't');
    r.Set(0x010E, text.c_str(), static_cast<int32_t>(text.size() + 1));
    // Junk values, so that the checks show both outputs being reset on failure.
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    int32_t size = 7;
    EXPECT_EQ(MEXIF_ERR_TOO_LARGE, MeMakeExifDataEx(r.info, nullptr, 0, &data, &size));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(0, size);
}

// Asks for the size with a null buffer first, then fetches. An empty field gives 0 and an empty
// result; a failed size query returns its code with out unchanged.
int32_t GetField(ExifInfo* info, uint32_t id, Bytes* out) {
    int32_t size = 0;
    int32_t rc = MeGetExifFieldData(info, id, nullptr, &size);
    if (rc) return rc;
    out->assign(size > 0 ? size : 0, 0);
    return size > 0 ? MeGetExifFieldData(info, id, out->data(), &size) : 0;
}

// Every field set on a fresh record reads back the same after writing, except the
// documented losses.
TEST(ExifWriter, RoundTripThroughTheReader) {
    Record r;
    tz_test::Rng rng(6);
    auto next = [&rng]() { return rng.Next(); };
    struct Field { uint32_t id; int32_t size; };  // size 0: text
    const Field fields[] = {
        {0x010F, 0}, {0x0110, 0}, {0x9003, 20}, {0x9004, 20}, {0x9000, 4}, {0x011A, 8},
        {0x011B, 8}, {0x9286, 0}, {0xA300, 1}, {0xA301, 1}, {0x9209, 2}, {0xA214, 4},
        {0x9208, 2}, {0x8822, 2}, {0xA001, 2}, {0xA217, 2}, {0x9201, 8}, {0x829D, 8},
        {0x9202, 8}, {0x9102, 8}, {0x829A, 8}, {0x920A, 8}, {0x9203, 8}, {0x9204, 8},
        {0x9205, 8}, {0x9206, 8}, {0xA20B, 8}, {0xA215, 8}, {0x0132, 20}, {0x0131, 0},
        {0x0112, 2}, {0x010E, 0}, {0x0213, 2}, {0x8298, 0}, {0x9101, 4}, {0xA000, 4},
        {0xA002, 2}, {0xA003, 2}, {0x0000, 4}, {0x0001, 1}, {0x0002, 24}, {0x0003, 1},
        {0x0004, 24}, {0x0005, 1}, {0x0006, 8}, {0xA403, 2}, {0xA404, 8}, {0xA408, 2},
        {0xA409, 2}, {0xA40A, 2}, {0xA406, 2}, {0x001C, 0}, {0xA402, 2},
        {MEXIF_ID_INTEROP_INDEX, 0}, {0xA401, 2}, {0xA405, 2}, {0xA407, 2},
        {MEXIF_ID_INTEROP_VERSION, 4}, {0x0100, 2}, {0x0101, 2}, {0xA420, 33}};
    for (const Field& f : fields) {
        if (f.size == 0) {
            // Four bytes with the zero; a longer index would be lost on reading, as
            // LongInteroperabilityIndexDoesNotSurvive shows.
            std::string text = f.id == MEXIF_ID_INTEROP_INDEX ? "R98" : "text " + std::to_string(f.id);
            r.Set(f.id, text.c_str(), static_cast<int32_t>(text.size() + 1));
            continue;
        }
        Bytes v(f.size);
        // Bytes run from 32 to 231, so none is zero and no value looks empty or ends early.
        for (auto& b : v) b = static_cast<uint8_t>(next() % 200 + 32);
        // Fixed-width texts need their zero at the end: 20 bytes for a date, 33 for the unique id.
        if (f.size == 20 || f.size == 33) v.back() = 0;
        // In each eight-byte rational the denominator starts at byte 4, so 24 bytes are touched at
        // 4, 12 and 20.
        if (f.size == 8 || f.size == 24)
            for (int k = 4; k < f.size; k += 8) v[k] |= 1;  // denominators are not zero
        r.Set(f.id, v.data(), f.size);
    }
    const uint16_t iso[2] = {400, 800};
    r.Set(0x8827, iso, 4);
    r.Set(0x927C, "NOTE", 4);
    r.Set(0xA004, "SND00001.WAV", 13);
    r.Set(0x8824, "spectral", 9);
    r.Set(0xA20C, "sfr", 4);

    Block b(r.info);
    ASSERT_EQ(0, b.rc);
    MStream* s = OpenMemory(JpegWith(b.bytes()));
    ExifInfo* back = nullptr;
    ASSERT_EQ(0, MeGetExifInfo(s, &back, 1));
    MStreamClose(s);
    for (const Field& f : fields) {
        Bytes want, got;
        // The comparison is with what the record holds, not with the bytes passed in, so a
        // conversion made by the setter does not count as a loss.
        ASSERT_EQ(0, GetField(r.info, f.id, &want));
        ASSERT_EQ(0, GetField(back, f.id, &got)) << std::hex << f.id;
        EXPECT_EQ(want, got) << std::hex << f.id;
    }
    for (uint32_t id : {0x8827u, 0x927Cu}) {
        Bytes want, got;
        ASSERT_EQ(0, GetField(r.info, id, &want));
        ASSERT_EQ(0, GetField(back, id, &got));
        EXPECT_EQ(want, got) << std::hex << id;
    }
    // Never written, so never read back.
    for (uint32_t id : {0xA004u, 0x8824u, 0xA20Cu}) {
        int32_t size = 0;
        EXPECT_EQ(MEXIF_ERR_ABSENT, MeGetExifFieldData(back, id, nullptr, &size));
    }
    // Written again, the record read back gives the same block.
    Block again(back);
    ASSERT_EQ(0, again.rc);
    // Equal bytes mean that reading neither lost nor added anything that shows in a block.
    EXPECT_EQ(b.bytes(), again.bytes());
    MeFreeExifInfo(back);
}

// Records read from camera files: a short unique id is written as the whole field,
// zero-padded, and a missing ComponentsConfiguration as a fresh record's, while the one a
// file has is written as it stands.
TEST(ExifWriter, RecordsReadFromCameraFiles) {
    struct Case {
        const char* name;
        std::string id;     // with its zero; none when empty
        Bytes components;   // none when empty
        Bytes written;
    };
    const Case cases[] = {
        {"no components, 24-byte id", std::string(23, '7'), {}, {1, 2, 3, 0}},
        {"components kept, 33-byte id", std::string(32, 'f'), {4, 5, 6, 0}, {4, 5, 6, 0}},
        {"four zeros kept, no id", "", {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        for (bool le : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (le ? " II" : " MM"));
            // The source comes in both byte orders, while the view expects little-endian, so the
            // order written must not depend on the order read.
            TiffBuilder t(le);
            int ifd0 = t.AddDir(), exif = t.AddDir();
            t.Ascii(ifd0, 0x010F, "Camco");
            t.Pointer(ifd0, 0x8769, exif);
            t.Undefined(exif, 0x9000, Text("0231"));
            t.Ascii(exif, 0x9003, "2024:05:06 07:08:09");
            if (!c.id.empty()) t.Ascii(exif, 0xA420, c.id);
            if (!c.components.empty()) t.Undefined(exif, 0x9101, c.components);
            MStream* s = OpenMemory(JpegWith(ExifApp1(t.Build())));
            ExifInfo* info = nullptr;
            ASSERT_EQ(0, MeGetExifInfo(s, &info, 1));
            MStreamClose(s);
            int32_t size = 0;
            // The record itself keeps the absence; the default comes in when the block is made.
            EXPECT_EQ(c.components.empty() ? MEXIF_ERR_ABSENT : 0, MeGetExifFieldData(info, 0x9101, nullptr, &size));
            Block b(info);
            // Released before the block is inspected: its bytes must not lean on the record.
            MeFreeExifInfo(info);
            ASSERT_EQ(0, b.rc);
            const DirView& e = b.view.dirs["Exif"];
            ASSERT_NE(nullptr, e.Find(0x9101));
            EXPECT_EQ(c.written, b.view.Value(*e.Find(0x9101)));
            const TagView* id = e.Find(0xA420);
            if (c.id.empty()) {
                EXPECT_EQ(nullptr, id);
                continue;
            }
            ASSERT_NE(nullptr, id);
            EXPECT_EQ(33u, id->count);
            Bytes want(c.id.begin(), c.id.end());
            // 23 characters get ten zeros, 32 get one.
            want.resize(33, 0);
            EXPECT_EQ(want, b.view.Value(*id));
            // The file's own version stays; a fresh record would have written 0210.
            EXPECT_EQ(Text("0231"), b.view.Value(*e.Find(0x9000)));
        }
}

TEST(ExifWriter, LongInteroperabilityIndexDoesNotSurvive) {
    Record r;
    r.Set(MEXIF_ID_INTEROP_INDEX, "R98-long", 9);
    Block b(r.info);
    ASSERT_EQ(0, b.rc);
    // The writer stores all nine bytes; the loss comes from the reader.
    EXPECT_EQ(9u, b.view.dirs["Interop"].Find(1)->count);
    MStream* s = OpenMemory(JpegWith(b.bytes()));
    ExifInfo* back = nullptr;
    ASSERT_EQ(0, MeGetExifInfo(s, &back, 1));
    MStreamClose(s);
    // Nine bytes are read as a comment whose code is "R98-long": nine minus eight remain.
    EXPECT_STREQ("", back->InteroperabilityIndex);
    MeFreeExifInfo(back);
}

TEST(ExifWriter, SetExifInfoReplacesLeadingSegments) {
    Record r;
    r.Set16(0x0112, 3);
    const Bytes lead = Concat({Segment(0xE0, Text("JFIF")), Segment(0xE1, Text("old")),
                               Segment(0xE2, Text("two"))});
    // The three leading APP segments give way to the new block; the comment and what follows it
    // are copied over.
    const Bytes src = JpegWith(Concat({lead, Segment(0xFE, Text("kept"))}));
    MStream* in = OpenMemory(src);
    MStream* out = OpenMemory({});
    ASSERT_EQ(0, MeSetExifInfo(out, in, r.info, nullptr, 0));
    Block b(r.info);
    const Bytes rest(src.begin() + 2 + lead.size(), src.end());
    const Bytes want = Concat({{0xFF, 0xD8}, b.bytes(), rest}), got = StreamBytes(out);
    // Sizes first, since the loop indexes got by want's length. Going byte by byte, a failure
    // names the offset instead of printing both files.
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(want[i], got[i]) << i;
    EXPECT_EQ(MEXIF_ERR_INVALID, MeSetExifInfo(out, nullptr, r.info, nullptr, 0));
    MStreamClose(in);
    MStreamClose(out);
}

}  // namespace
