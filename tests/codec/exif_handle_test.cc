// The image library's EXIF handle: tags on both handles, the thumbnail as bytes, as a
// picture and at a new size, tagged APP2 records with their kept space, the trailer data,
// writing back into the stream, and a hostile record size.
#include "exif/exif_fixture.h"
#include "save_util.h"

namespace {

using namespace codec_test;
using tz_exif_test::Bytes;

// Drives the EXIF handle through whole round trips: a test changes fields on one handle, destroys
// it so that the changes are written into the stream, then opens a second handle on the same
// stream to see what was kept. Sizes go in as the room in the buffer and come back as the length
// of the field. For fields exchanged as pictures that size is this constant, the size of the
// bitmap record and not of its pixels. Handles write to the stream when destroyed, so each must be
// gone before its stream is closed.
constexpr int32_t kBitmapRecord = static_cast<int32_t>(sizeof(__tag_MBITMAP));

// Owns one handle. The destructor covers tests that leave early on a failed assertion and drops
// the result; tests that care about the write back call Destroy.
struct Handle {
    MDEXIF_HANDLE* h = nullptr;
    Handle(ZOLN_CMgr* m, MStream* s) { EXPECT_EQ(MdExifCreate(m, s, &h), 0u); }
    ~Handle() {
        if (h) MdExifDestroy(h);
    }
    MdResult Destroy() {
        const MdResult r = MdExifDestroy(h);
        // Cleared so that the destructor does not destroy the handle a second time.
        h = nullptr;
        return r;
    }
    // For fields of exactly four bytes. The failed check is not fatal, so the caller goes on with
    // the value it gets.
    uint32_t Word(uint32_t id) {
        uint32_t v = 0;
        int32_t size = 4;
        EXPECT_EQ(MdExifGetFieldData(h, id, &v, &size), 0u) << id;
        return v;
    }
    // The field is eight bytes: the width, then the height.
    std::pair<uint32_t, uint32_t> ThumbSize() {
        uint32_t wh[2] = {0, 0};
        int32_t size = 8;
        EXPECT_EQ(MdExifGetFieldData(h, 0xFFFF00F3u, wh, &size), 0u);
        return {wh[0], wh[1]};
    }
    // Asks for the length with a null buffer, then reads into a vector of that size. A field that
    // cannot be found gives an empty vector, the same as one of length 0, so callers cannot tell
    // the two apart.
    Bytes Get(uint32_t id) {
        int32_t size = 0;
        if (MdExifGetFieldData(h, id, nullptr, &size) != 0) return Bytes{};
        Bytes out(static_cast<size_t>(size));
        EXPECT_EQ(MdExifGetFieldData(h, id, out.data(), &size), 0u) << id;
        return out;
    }
};

uint16_t Short(MDEXIF_HANDLE* h, uint32_t tag) {
    uint16_t v = 0;
    int32_t size = 2;
    EXPECT_EQ(MdExifGetFieldData(h, tag, &v, &size), 0u) << tag;
    return v;
}

MStream* Open(const Bytes& bytes) { return tz_exif_test::OpenMemory(bytes); }

TEST(ExifHandle, TagsOnEitherHandle) {
    // The engine's handle: a two-byte field makes the record and marks it modified.
    MEXIF_HANDLE* e = nullptr;
    ASSERT_EQ(MExif_Create(nullptr, &e), 0);
    const uint16_t six = 6;
    ASSERT_EQ(MdExifSetFieldData(e, 274, &six, 2), 0u);
    ASSERT_NE(e->info, nullptr);
    EXPECT_EQ(e->exifModified, 1u);
    uint16_t v = 0;
    int32_t size = 2;
    // Read back through the engine's own function, which shows that both interfaces work on the
    // same record.
    ASSERT_EQ(MExif_GetFieldData(e, 274, &v, &size), 0);
    EXPECT_EQ(v, 6);
    // A value whose size is not the field's is refused and changes nothing.
    const uint32_t wide = 3;
    EXPECT_EQ(MdExifSetFieldData(e, 274, &wide, 4), 2u);
    EXPECT_EQ(MdExifSetFieldData(e, 274, &six, 1), 2u);
    ASSERT_EQ(MExif_GetFieldData(e, 274, &v, &size), 0);
    EXPECT_EQ(v, 6);
    // Thumbnail bytes live in the shared words too.
    const Bytes thumb = tz_exif_test::ThumbJpeg();
    // Only the bytes are passed; the 32 by 24 checked below is taken from the JPEG data.
    ASSERT_EQ(MdExifSetFieldData(e, 0xFFFF00F4u, thumb.data(), static_cast<int32_t>(thumb.size())), 0u);
    EXPECT_EQ(e->thumbnailSize, thumb.size());
    EXPECT_EQ(e->thumbnailWidth, 32u);
    EXPECT_EQ(e->thumbnailHeight, 24u);
    EXPECT_EQ(e->thumbnailModified, 1u);
    const Bytes notAPicture(100, 7);
    EXPECT_NE(MdExifSetFieldData(e, 0xFFFF00F4u, notAPicture.data(), 100), 0u);
    EXPECT_EQ(e->thumbnail, nullptr) << "the old thumbnail is gone, no new one taken";
    // One byte more than 65535, the largest length the two-byte size field of a JPEG segment can
    // state.
    const Bytes tooLarge(65536, 0);
    EXPECT_EQ(MdExifSetFieldData(e, 0xFFFF00F4u, tooLarge.data(), 65536), 2u);
    EXPECT_EQ(MdExifSetFieldData(nullptr, 274, &six, 2), 2u);
    // This handle came from MExif_Create, so it is released by the matching call and not by
    // MdExifDestroy.
    MExif_Destroy(e);

    Manager m;
    MStream* s = Open(tz_exif_test::SampleExifFile(false));
    {
        Handle h(m, s);
        // This field reads 1 for a file with EXIF data and 0 for one without, as the next test
        // shows.
        EXPECT_EQ(h.Word(0xFFFF00F2u), 1u);
        EXPECT_EQ(Short(h.h, 274), 6);
        // Passes only the first two of the four bytes of wide, which on a little-endian machine
        // hold its low half, the value 3.
        ASSERT_EQ(MdExifSetFieldData(h.h, 274, &wide, 2), 0u);
        EXPECT_EQ(h.Get(0x010F), (Bytes{'C', 'a', 'm', 'c', 'o', 0}));
        EXPECT_EQ(MdExifGetFieldData(h.h, 0x010F, nullptr, nullptr), 2u);
        EXPECT_EQ(h.Destroy(), 0u);
    }
    Handle again(m, s);
    EXPECT_EQ(Short(again.h, 274), 3) << "written back into the stream";
    EXPECT_EQ(again.Get(0x0110), (Bytes{'Z', '1', '0', 0}));
    // Destroyed by hand because the destructor would run at the end of the test, after the stream
    // is closed.
    again.Destroy();
    MStreamClose(s);
}

TEST(ExifHandle, NoExifAndReadingOnly) {
    Manager m;
    const Bytes plain = tz_exif_test::BaseJpeg();
    MStream* s = Open(plain);
    MStreamSeek(s, MSTREAM_SEEK_BEGIN, 5);
    {
        Handle h(m, s);
        EXPECT_EQ(MStreamTell(s), 5) << "the stream goes back to where it was";
        EXPECT_EQ(h.Word(0xFFFF00F2u), 0u);
        uint16_t v = 0;
        int32_t size = 2;
        // Absence is reported differently by kind of field: 5 for a tag when there is no EXIF
        // data, success with size 0 for the thumbnail bytes, and 0x80008 for an APP2 record or the
        // thumbnail as a picture.
        EXPECT_EQ(MdExifGetFieldData(h.h, 274, &v, &size), 5u);
        // Set to a value that cannot be a length, so the 0 checked next must have been written by
        // the call.
        size = -1;
        EXPECT_EQ(MdExifGetFieldData(h.h, 0xFFFF00F4u, nullptr, &size), 0u);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(MdExifGetFieldData(h.h, 0xFFFF00F6u, nullptr, &size), 0x80008u);
        uint32_t index = 0;
        EXPECT_EQ(MdExifFindApp2Slot(h.h, &index, 1), 0x80008u);
        // The field that tells whether there is EXIF data can be read but not set, and this has
        // its own code, 3.
        EXPECT_EQ(MdExifSetFieldData(h.h, 0xFFFF00F2u, &index, 4), 3u);
        EXPECT_EQ(MdExifSetFieldData(h.h, 0xFFFF00F3u, &index, 4), 2u) << "no thumbnail to resize";
        __tag_MBITMAP none{};
        // The size is the right one, so the failure can only come from the missing thumbnail.
        size = kBitmapRecord;
        EXPECT_EQ(MdExifGetFieldData(h.h, 0xFFFF00F1u, &none, &size), 0x80008u);
        EXPECT_EQ(h.Destroy(), 0u);
    }
    EXPECT_EQ(tz_exif_test::StreamBytes(s), plain) << "nothing was changed, nothing written";
    // Several fields at once, without writing.
    MStream* cam = Open(tz_exif_test::SampleExifFile(true));
    const Bytes before = tz_exif_test::StreamBytes(cam);
    // ids, buffers and sizes run in parallel: entry 1 reads the thumbnail size into wh with room
    // for 8 bytes. The 16 bytes for make leave space for "Camco" and its final zero.
    const uint32_t ids[3] = {0x010F, 0xFFFF00F3u, 274};
    char make[16] = {0};
    uint32_t wh[2] = {0, 0};
    uint16_t orientation = 0;
    void* buffers[3] = {make, wh, &orientation};
    int32_t sizes[3] = {16, 8, 2};
    ASSERT_EQ(MdGetExifFieldData(m, cam, ids, buffers, sizes, 3), 0u);
    EXPECT_STREQ(make, "Camco");
    EXPECT_EQ(wh[0], 32u);
    EXPECT_EQ(wh[1], 24u);
    EXPECT_EQ(orientation, 6);
    EXPECT_EQ(tz_exif_test::StreamBytes(cam), before);
    EXPECT_EQ(MdGetExifFieldData(m, cam, ids, buffers, nullptr, 3), 2u);
    EXPECT_EQ(MdGetExifFieldData(m, cam, ids, buffers, sizes, 0), 2u);
    MDEXIF_HANDLE* out = nullptr;
    EXPECT_EQ(MdExifCreate(m, nullptr, &out), 2u);
    EXPECT_EQ(MdExifCreate(m, cam, nullptr), 2u);
    // A null handle is an error here, unlike a null band decoder, whose destroy returns 0.
    EXPECT_EQ(MdExifDestroy(nullptr), 2u);
    MStreamClose(cam);
    MStreamClose(s);
}

TEST(ExifHandle, ThumbnailAsPicture) {
    Manager m;
    MStream* s = Open(tz_exif_test::SampleExifFile(true));
    {
        Handle h(m, s);
        EXPECT_EQ(h.ThumbSize(), (std::pair<uint32_t, uint32_t>{32, 24}));
        int32_t size = 0;
        // With a null buffer the call only reports the size needed, and that is the record alone.
        ASSERT_EQ(MdExifGetFieldData(h.h, 0xFFFF00F1u, nullptr, &size), 0u);
        EXPECT_EQ(size, kBitmapRecord);
        // Decoded into the caller's bitmap, as a load of the thumbnail bytes would be.
        Bitmap got(0x37000777u, 32, 24), want(0x37000777u, 32, 24);
        MemStream thumb(tz_exif_test::ThumbJpeg());
        ASSERT_EQ(MdBitmapLoad(m, thumb, 2, &want), 0u);
        size = kBitmapRecord - 1;
        EXPECT_EQ(MdExifGetFieldData(h.h, 0xFFFF00F1u, &got.b, &size), 2u);
        size = kBitmapRecord;
        ASSERT_EQ(MdExifGetFieldData(h.h, 0xFFFF00F1u, &got.b, &size), 0u);
        // Compares 128 bytes a row, 32 pixels of 4 bytes, and leaves out any padding up to the
        // pitch.
        for (int32_t y = 0; y < 24; ++y)
            ASSERT_EQ(0, std::memcmp(got.b.plane[0] + y * got.b.pitch[0], want.b.plane[0] + y * want.b.pitch[0], 128));
        // The same size again changes nothing; a new size re-encodes the thumbnail.
        const uint32_t same[2] = {32, 24}, smaller[2] = {16, 12};
        // If the same size were encoded again, the thumbnail would lose quality and the file would
        // be rewritten for nothing; the flag staying 0 shows that neither happens.
        ASSERT_EQ(MdExifSetFieldData(h.h, 0xFFFF00F3u, same, 8), 0u);
        EXPECT_EQ(h.h->thumbnailModified, 0u);
        ASSERT_EQ(MdExifSetFieldData(h.h, 0xFFFF00F3u, smaller, 8), 0u);
        EXPECT_EQ(h.ThumbSize(), (std::pair<uint32_t, uint32_t>{16, 12}));
        // Parses the new thumbnail itself, so a change to the stored width and height alone would
        // not pass.
        MemStream bytes(h.Get(0xFFFF00F4u));
        MdImgFileInfo info;
        ASSERT_EQ(MdGetImgFileInfo(m, bytes, &info), 0u);
        EXPECT_EQ(info.width, 16u);
        EXPECT_EQ(info.height, 12u);
        EXPECT_EQ(h.Destroy(), 0u);
    }
    {
        Handle h(m, s);
        EXPECT_EQ(h.ThumbSize(), (std::pair<uint32_t, uint32_t>{16, 12})) << "the new thumbnail is in the file";
        EXPECT_EQ(h.Get(0x010F), (Bytes{'C', 'a', 'm', 'c', 'o', 0}));
        // A thumbnail from a picture of the caller.
        Bitmap pic(0x37000777u, 40, 30);
        ASSERT_EQ(MdBitmapAlloc(&pic), 0u);
        FillPicture(&pic.b, 8);
        ASSERT_EQ(MdExifSetFieldData(h.h, 0xFFFF00F1u, &pic.b, kBitmapRecord), 0u);
        // The handle must encode the picture just as MdBitmapSave does, since the two results are
        // compared byte for byte.
        GrowStream q90;
        ASSERT_EQ(MdBitmapSave(m, q90, 2, &pic.b), 0u);
        EXPECT_EQ(h.Get(0xFFFF00F4u), q90.Bytes());
        EXPECT_EQ(h.ThumbSize(), (std::pair<uint32_t, uint32_t>{40, 30}));
        // The size must be that of the record when setting too; four bytes less is refused.
        EXPECT_EQ(MdExifSetFieldData(h.h, 0xFFFF00F1u, &pic.b, kBitmapRecord - 4), 2u);
        EXPECT_EQ(h.Destroy(), 0u);
    }
    {
        // An edit, then the thumbnail removed: both reach the file.
        Handle h(m, s);
        const uint16_t three = 3;
        ASSERT_EQ(MdExifSetFieldData(h.h, 274, &three, 2), 0u);
        // Null data with size 0 removes the field. It is removed as a picture here and looked for
        // as bytes below, as both ids stand for the same thumbnail.
        ASSERT_EQ(MdExifSetFieldData(h.h, 0xFFFF00F1u, nullptr, 0), 0u);
        EXPECT_EQ(h.Destroy(), 0u);
    }
    Handle h(m, s);
    EXPECT_EQ(Short(h.h, 274), 3);
    EXPECT_TRUE(h.Get(0xFFFF00F4u).empty());
    h.Destroy();
    MStreamClose(s);
}

TEST(ExifHandle, App2RecordsKeepTheirSpace) {
    Manager m;
    MStream* s = Open(tz_exif_test::BaseJpeg());
    // 70000 bytes are more than one JPEG segment can hold, since its length is a two-byte number,
    // so this record has to be split.
    const Bytes hundred(100, 0x11), fifty(50, 0x22), other(70000, 0x33);
    {
        Handle h(m, s);
        ASSERT_EQ(MdExifSetFieldData(h.h, 0xFFFF00F6u, hundred.data(), 100), 0u);
        // The second, shorter value goes into the slot of the first: size falls to 50 while
        // capacity stays 100. That is why three sets leave only two slots.
        ASSERT_EQ(MdExifSetFieldData(h.h, 0xFFFF00F6u, fifty.data(), 50), 0u);
        ASSERT_EQ(MdExifSetFieldData(h.h, 0xFFFF00FBu, other.data(), 70000), 0u);
        ASSERT_EQ(h.h->slotCount, 2u);
        EXPECT_EQ(h.h->slots[0].size, 50u);
        EXPECT_EQ(h.h->slots[0].capacity, 100u);
        EXPECT_EQ(h.Get(0xFFFF00F6u), fifty);
        Bytes small(10);
        int32_t size = 10;
        EXPECT_EQ(MdExifGetFieldData(h.h, 0xFFFF00F6u, small.data(), &size), 2u) << "the buffer is too small";
        ASSERT_EQ(h.Destroy(), 0u);
    }
    // In the file: record 1 as 50 bytes of data and 50 spare, record 2 in two segments.
    uint8_t* segments = nullptr;
    int32_t length = 0;
    // The segments belong to the caller until MeFreeExifData, and each record read from them is a
    // separate block for MMemFree.
    ASSERT_EQ(MeGetExifData(s, &segments, &length), 0);
    uint8_t* data = nullptr;
    uint32_t n = 0, total = 0;
    ASSERT_EQ(MeReadExifApp2(segments, static_cast<uint32_t>(length), 1, &data, &n, &total), 0);
    // n counts the bytes of data and total the whole space, so 50 of the 100 are spare.
    EXPECT_EQ(Bytes(data, data + n), fifty);
    EXPECT_EQ(total, 100u);
    // Freed before the next read puts a new block into the same pointer.
    MMemFree(nullptr, data);
    ASSERT_EQ(MeReadExifApp2(segments, static_cast<uint32_t>(length), 2, &data, &n, &total), 0);
    EXPECT_EQ(n, 70000u);
    MMemFree(nullptr, data);
    MeFreeExifData(segments);
    {
        Handle h(m, s);
        // Starts at 9 so that the 1 below must come from the call. Slots count from 0, so record
        // 2, written second, is at index 1.
        uint32_t index = 9;
        ASSERT_EQ(MdExifFindApp2Slot(h.h, &index, 2), 0u);
        EXPECT_EQ(index, 1u);
        EXPECT_EQ(h.Get(0xFFFF00F6u), fifty);
        EXPECT_EQ(h.h->slots[0].capacity, 100u);
        EXPECT_EQ(h.Get(0xFFFF00FBu), other);
        // A picture as record 1, read back into a bitmap; record 2 removed.
        Bitmap pic(0x50000811u, 32, 32);
        ASSERT_EQ(MdBitmapAlloc(&pic), 0u);
        FillPicture(&pic.b, 2);
        // This id reaches the same record 1 as 0xFFFF00F6 but takes a bitmap, which is stored as a
        // JPEG in place of the 50 bytes.
        ASSERT_EQ(MdExifSetFieldData(h.h, 0xFFFF00F5u, &pic.b, kBitmapRecord), 0u);
        ASSERT_EQ(MdExifSetFieldData(h.h, 0xFFFF00FBu, nullptr, 0), 0u);
        ASSERT_EQ(h.Destroy(), 0u);
    }
    {
        Handle h(m, s);
        uint32_t index = 0;
        EXPECT_EQ(MdExifFindApp2Slot(h.h, &index, 2), 0x80008u);
        Bitmap got(0x50000811u, 32, 32);
        int32_t size = kBitmapRecord;
        ASSERT_EQ(MdExifGetFieldData(h.h, 0xFFFF00F5u, &got.b, &size), 0u);
        // Built again with the same arguments to FillPicture, so it stands in for the picture
        // stored above.
        Bitmap pic(0x50000811u, 32, 32);
        ASSERT_EQ(MdBitmapAlloc(&pic), 0u);
        FillPicture(&pic.b, 2);
        // Sums the differences in plane 0 only. The limit of 32 * 32 * 4 = 4096 means an average
        // error below 4 levels a pixel.
        int64_t error = 0;
        for (int32_t y = 0; y < 32; ++y)
            for (int32_t x = 0; x < 32; ++x) error += std::abs(got.at(0, x, y) - pic.at(0, x, y));
        EXPECT_LT(error, 32 * 32 * 4) << "the picture came back through JPEG at quality 90";
        h.Destroy();
    }
    MStreamClose(s);
}

TEST(ExifHandle, TrailerData) {
    Manager m;
    MStream* s = Open(tz_exif_test::SampleExifFile(true));
    Bitmap pic(0x37000777u, 24, 16);
    ASSERT_EQ(MdBitmapAlloc(&pic), 0u);
    FillPicture(&pic.b, 4);
    {
        Handle h(m, s);
        ASSERT_EQ(MdExifSetFieldData(h.h, 0xFFFF00F9u, &pic.b, kBitmapRecord), 0u);
        // The trailer has its own flag, and the second handle below shows that the data reached
        // the stream.
        EXPECT_EQ(h.h->trailerModified, 1u);
        EXPECT_EQ(h.Destroy(), 0u);
    }
    Handle h(m, s);
    uint32_t length = 0;
    int32_t size = 4;
    // The length is a field of its own, four bytes wide, and must equal the size of the same
    // picture saved on its own.
    ASSERT_EQ(MdExifGetFieldData(h.h, 0xFFFF00FAu, &length, &size), 0u);
    GrowStream q90;
    ASSERT_EQ(MdBitmapSave(m, q90, 2, &pic.b), 0u);
    EXPECT_EQ(length, q90.Bytes().size());
    Bitmap got(0x37000777u, 24, 16);
    size = kBitmapRecord;
    ASSERT_EQ(MdExifGetFieldData(h.h, 0xFFFF00F9u, &got.b, &size), 0u);
    // The expected pixels come from decoding the saved JPEG and not from pic, because encoding
    // loses detail and an exact comparison with pic could fail.
    MemStream again(q90.Bytes());
    Bitmap want(0x37000777u, 24, 16);
    ASSERT_EQ(MdBitmapLoad(m, again, 2, &want), 0u);
    // 96 bytes are 24 pixels of 4 bytes each.
    for (int32_t y = 0; y < 16; ++y)
        ASSERT_EQ(0, std::memcmp(got.b.plane[0] + y * got.b.pitch[0], want.b.plane[0] + y * want.b.pitch[0], 96));
    h.Destroy();
    MStreamClose(s);
}

// A record that claims a space of nearly 4 GiB: what is kept for it is bounded by what the
// file holds, and writing back works.
TEST(ExifHandle, HostileRecordSpace) {
    Manager m;
    const Bytes payload(40, 0x44);
    // The writer needs 22 bytes in front of the payload, so the segment is 62 bytes long.
    Bytes seg(22 + payload.size());
    ASSERT_EQ(MeWriteExifApp2(seg.data(), static_cast<uint32_t>(seg.size()), 1, payload.data(), 40, 40), 0);
    // Bytes 16 to 19 hold the total with the low byte first. It was written as 40 and is now far
    // larger than the data behind it.
    seg[16] = 0xF0, seg[17] = 0xFF, seg[18] = 0xFF, seg[19] = 0xFF;  // total 0xFFFFFFF0
    const Bytes file = tz_exif_test::JpegWith(seg);
    MStream* s = Open(file);
    {
        Handle h(m, s);
        ASSERT_EQ(h.h->slotCount, 1u);
        EXPECT_EQ(h.Get(0xFFFF00F6u), payload);
        // The claimed space must not be taken over as it stands, or the handle would reserve and
        // write back nearly 4 GiB.
        EXPECT_LE(h.h->slots[0].capacity, file.size());
        const uint16_t one = 1;
        // An edit is needed to cause a write, since a handle without changes leaves the stream as
        // it was.
        ASSERT_EQ(MdExifSetFieldData(h.h, 274, &one, 2), 0u);
        EXPECT_EQ(h.Destroy(), 0u);
    }
    // The bound leaves room for the new EXIF data but not for the claimed space.
    EXPECT_LT(tz_exif_test::StreamBytes(s).size(), 2 * file.size() + 4096);
    Handle h(m, s);
    EXPECT_EQ(h.Get(0xFFFF00F6u), payload);
    EXPECT_EQ(Short(h.h, 274), 1);
    h.Destroy();
    MStreamClose(s);
}

// A stream that cannot grow: the failed write back is reported.
TEST(ExifHandle, FailedWriteBackIsReported) {
    Manager m;
    Bytes file = tz_exif_test::BaseJpeg();
    // A block with an address and a size is fixed in length, unlike the null block of GrowStream.
    // The stream works on file directly, so file must outlive it.
    MStream* s = MStreamOpenFromMemoryBlock(file.data(), static_cast<int32_t>(file.size()));
    MDEXIF_HANDLE* h = nullptr;
    ASSERT_EQ(MdExifCreate(m, s, &h), 0u);
    const Bytes big(5000, 0x55);
    // Succeeds because it only changes the handle. The 5000 bytes meet the limit of the stream
    // when the handle is destroyed, so that call is the one that reports the error.
    ASSERT_EQ(MdExifSetFieldData(h, 0xFFFF00F6u, big.data(), 5000), 0u);
    EXPECT_NE(MdExifDestroy(h), 0u);
    MStreamClose(s);
}

}  // namespace
