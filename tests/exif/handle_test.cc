// The EXIF handle: opening, pseudo fields, thumbnail and extern data, delete marks,
// locking, and the engine's save sequence on a real picture.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "exif/exif.h"
#include "exif/exif_fixture.h"
#include "exif/tiff_view.h"

using namespace tz_exif_test;

namespace {

// Ties an EXIF handle and its stream to a scope. An empty `file` skips the open, so `s` stays null
// and the handle is bare; the destructor then passes that null to MStreamClose. With a file, `s`
// stays open for the whole life of the handle, and the handle is destroyed before the stream it
// was opened on.
struct Handle {
    MEXIF_HANDLE* h = nullptr;
    MStream* s = nullptr;
    explicit Handle(const Bytes& file = {}, MMemMgr mgr = nullptr) {
        EXPECT_EQ(0, MExif_Create(mgr, &h));
        if (!file.empty()) {
            s = OpenMemory(file);
            EXPECT_EQ(0, MExif_InitFromStream(h, s));
        }
    }
    ~Handle() {
        EXPECT_EQ(0, MExif_Destroy(h));
        MStreamClose(s);
    }
};

// Three directories: 0 is IFD0, 1 the Exif directory reached through pointer 0x8769, 2 is IFD1
// reached as IFD0's next. The order of the AddDir calls fixes these numbers.
Bytes ExifFileWithThumb() {
    TiffBuilder b;
    int ifd0 = b.AddDir(), exif = b.AddDir(), ifd1 = b.AddDir();
    b.Short(ifd0, 0x0112, {3});
    b.Pointer(ifd0, 0x8769, exif);
    b.SetNext(ifd0, ifd1);
    b.Rational(exif, 0x829A, {{1, 30}});
    b.Long(exif, 0xA002, 4000);  // the camera's size, before the merge
    b.Short(exif, 0xA003, {3000});
    b.Long(ifd1, 0x0100, 99);  // stale: the thumbnail is 32x24
    b.Long(ifd1, 0x0101, 99);
    b.Thumbnail(ifd1, ThumbJpeg());
    // Thirteen bytes (the name and nine more) precede the data in this segment. Reading
    // MEXIF_ID_EXTERN_GET must strip them and give back just the six bytes of "extern".
    const Bytes fpxr = Segment(0xE2, Concat({Text("FPXR"), {0, 0, 2, 0, 0, 0, 0, 0, 0}, Text("extern")}));
    return JpegWith(Concat({ExifApp1(b.Build()), fpxr}));
}

TEST(ExifHandle, OpenedOnAFileWithoutExif) {
    Handle x(NoAppJpeg());
    uint32_t has = 7;
    // The outputs start with values the calls must overwrite (7 here, 9 for the thumbnail size, a
    // non-null block below), so a call that returns 0 without writing them does not pass.
    int32_t size = 4;
    ASSERT_EQ(0, MExif_GetFieldData(x.h, MEXIF_ID_HAS_RECORD, &has, &size));
    EXPECT_EQ(0u, has);
    size = 2;
    // 274 is 0x0112 in decimal. With no record at all the code is NO_RECORD; a record that lacks
    // the tag gives ABSENT, as the save sequence below shows.
    EXPECT_EQ(MEXIF_ERR_NO_RECORD, MExif_GetFieldData(x.h, 274, nullptr, &size));
    size = 9;
    ASSERT_EQ(0, MExif_GetFieldData(x.h, MEXIF_ID_THUMB_JPEG, nullptr, &size));
    EXPECT_EQ(0, size);
    uint8_t* block = reinterpret_cast<uint8_t*>(1);
    ASSERT_EQ(0, MExif_LockExifData(x.h, &block, &size));
    EXPECT_EQ(nullptr, block);
    EXPECT_EQ(0, size);
    EXPECT_EQ(MEXIF_ERR_INVALID, MExif_DeleteFieldData(x.h, 274));
    // The first set makes a record that holds the create defaults and the field.
    const uint16_t o = 6;
    ASSERT_EQ(0, MExif_SetFieldData(x.h, 274, &o, 2));
    ASSERT_EQ(0, MExif_LockExifData(x.h, &block, &size));
    BlockView v;
    ASSERT_TRUE(v.Load(block, size));
    // Just 0x0112 was set, so 0x8769, the pointer to the Exif directory, comes from the create
    // defaults.
    EXPECT_EQ(std::vector<uint16_t>({0x0112, 0x8769}), v.Tags("IFD0"));
    EXPECT_EQ(6u, v.dirs["IFD0"].Find(0x0112)->field);
    EXPECT_EQ(0, MExif_UnLockExifData(x.h));
    EXPECT_EQ(0, MExif_UnLockExifData(x.h));  // twice does no harm
}

TEST(ExifHandle, OpenedOnAFileWithExifThumbnailAndExtern) {
    Handle x(ExifFileWithThumb());
    uint32_t wh[2] = {};
    int32_t size = 0;
    // A null buffer asks for the size alone. With a buffer, `size` is the room on entry and the
    // bytes used on return, so it must be set again before a call that needs a different room.
    ASSERT_EQ(0, MExif_GetFieldData(x.h, MEXIF_ID_THUMB_SIZE, nullptr, &size));
    EXPECT_EQ(8, size);
    ASSERT_EQ(0, MExif_GetFieldData(x.h, MEXIF_ID_THUMB_SIZE, wh, &size));
    EXPECT_EQ(32u, wh[0]);
    EXPECT_EQ(24u, wh[1]);
    size = 4;
    EXPECT_EQ(MEXIF_ERR_INVALID, MExif_GetFieldData(x.h, MEXIF_ID_THUMB_SIZE, wh, &size));
    Bytes thumb(ThumbJpeg().size());
    // One byte too few is refused; the data is not cut to fit.
    size = static_cast<int32_t>(thumb.size() - 1);
    EXPECT_EQ(MEXIF_ERR_INVALID, MExif_GetFieldData(x.h, MEXIF_ID_THUMB_JPEG, thumb.data(), &size));
    size = static_cast<int32_t>(thumb.size());
    ASSERT_EQ(0, MExif_GetFieldData(x.h, MEXIF_ID_THUMB_JPEG, thumb.data(), &size));
    EXPECT_EQ(ThumbJpeg(), thumb);
    char ext[16] = {};
    size = 16;
    ASSERT_EQ(0, MExif_GetFieldData(x.h, MEXIF_ID_EXTERN_GET, ext, &size));
    EXPECT_EQ(6, size);
    EXPECT_EQ(0, std::memcmp(ext, "extern", 6));

    // Delete, then set again: the set clears the mark.
    ASSERT_EQ(0, MExif_DeleteFieldData(x.h, 0x829A));
    uint8_t* block = nullptr;
    ASSERT_EQ(0, MExif_LockExifData(x.h, &block, &size));
    {
        // This view covers the first lock's block. The second lock below hands out a new block,
        // which gets its own view.
        BlockView v;
        ASSERT_TRUE(v.Load(block, size));
        EXPECT_EQ(nullptr, v.dirs["Exif"].Find(0x829A));
        // IFD1 gives the thumbnail's real size, from its SOF.
        EXPECT_EQ(32u, v.dirs["IFD1"].Find(0x0100)->field);
        EXPECT_EQ(24u, v.dirs["IFD1"].Find(0x0101)->field);
        // The extern data follows in an FPXR segment.
        EXPECT_EQ(0xE2, block[v.app1Size + 1]);
    }
    // A rational goes in as two uint32_t, numerator then denominator, hence 8 bytes.
    const uint32_t t[2] = {1, 100};
    ASSERT_EQ(0, MExif_SetFieldData(x.h, 0x829A, t, 8));
    // Locking again without unlocking releases the earlier block (ASan checks the leak).
    ASSERT_EQ(0, MExif_LockExifData(x.h, &block, &size));
    BlockView v;
    ASSERT_TRUE(v.Load(block, size));
    EXPECT_NE(nullptr, v.dirs["Exif"].Find(0x829A));
    // Uninit releases a block still locked; re-init starts clean.
    ASSERT_EQ(0, MExif_InitFromStream(x.h, x.s));
    EXPECT_EQ(nullptr, x.h->lockedExif);
}

// The steps share one handle and build on each other: each check of the old thumbnail holds
// because the set before it left that thumbnail in place.
TEST(ExifHandle, Thumbnails) {
    Handle x(ExifFileWithThumb());
    // A segment's length field has 16 bits, so 70000 bytes can never fit into an APP1.
    Bytes big(70000, 1);
    EXPECT_EQ(MEXIF_ERR_INVALID, MExif_SetFieldData(x.h, MEXIF_ID_THUMB_JPEG, big.data(), 70000));
    EXPECT_EQ(ThumbJpeg().size(), x.h->thumbnailSize);  // the old one stays
    // A negative size reports success but changes nothing, while null with size 0, further down,
    // removes the thumbnail.
    EXPECT_EQ(0, MExif_SetFieldData(x.h, MEXIF_ID_THUMB_JPEG, big.data(), -5));
    EXPECT_EQ(ThumbJpeg().size(), x.h->thumbnailSize);
    // A hundred bytes of 1 are no JPEG, and the result is 3, as MExifParseJpegSOF gives for plain
    // text. Unlike the oversized set, this one has already dropped the old thumbnail when it
    // fails.
    EXPECT_EQ(3, MExif_SetFieldData(x.h, MEXIF_ID_THUMB_JPEG, big.data(), 100));
    EXPECT_EQ(nullptr, x.h->thumbnail);
    EXPECT_EQ(0u, x.h->thumbnailWidth);
    const Bytes base = BaseJpeg();
    // Width and height are not passed in; they are read from the new JPEG, here 64x48.
    ASSERT_EQ(0, MExif_SetFieldData(x.h, MEXIF_ID_THUMB_JPEG, base.data(), static_cast<int32_t>(base.size())));
    EXPECT_EQ(64u, x.h->thumbnailWidth);
    EXPECT_EQ(48u, x.h->thumbnailHeight);
    EXPECT_EQ(1u, x.h->thumbnailModified);
    ASSERT_EQ(0, MExif_SetFieldData(x.h, MEXIF_ID_THUMB_JPEG, nullptr, 0));
    EXPECT_EQ(nullptr, x.h->thumbnail);
    // Removing the thumbnail also clears the modified mark that the set before it had raised.
    EXPECT_EQ(0u, x.h->thumbnailModified);
    // These two fields can be read but not set.
    EXPECT_EQ(MEXIF_ERR_UNSUPPORTED, MExif_SetFieldData(x.h, MEXIF_ID_THUMB_SIZE, base.data(), 8));
    EXPECT_EQ(MEXIF_ERR_UNSUPPORTED, MExif_SetFieldData(x.h, MEXIF_ID_HAS_RECORD, base.data(), 4));
    // Extern data is set through MEXIF_ID_EXTERN and read through a different id,
    // MEXIF_ID_EXTERN_GET.
    ASSERT_EQ(0, MExif_SetFieldData(x.h, MEXIF_ID_EXTERN, "abc", 3));
    EXPECT_EQ(3u, x.h->externSize);
    ASSERT_EQ(0, MExif_SetFieldData(x.h, MEXIF_ID_EXTERN, nullptr, 0));
    EXPECT_EQ(nullptr, x.h->externData);
}

TEST(ExifHandle, TrailerFieldsAndPoolManager) {
    alignas(8) static uint8_t pool[8192];
    MMemMgr mgr = MMemMgrCreate(pool, sizeof pool);
    ASSERT_NE(nullptr, mgr);
    {
        // No file, so the handle starts without a record or a trailer. The inner scope ends its
        // life before the pool is measured below.
        Handle x({}, mgr);
        int32_t size = 0;
        EXPECT_EQ(MEXIF_ERR_INVALID, MExif_GetFieldData(x.h, MEXIF_ID_TRAILER_DATA, nullptr, &size));
        ASSERT_EQ(0, MExif_SetFieldData(x.h, MEXIF_ID_TRAILER_DATA, "abc", 3));
        EXPECT_EQ(1u, x.h->trailerModified);
        ASSERT_EQ(0, MExif_GetFieldData(x.h, MEXIF_ID_TRAILER_DATA, nullptr, &size));
        EXPECT_EQ(3, size);
        uint8_t* bytes = nullptr;
        ASSERT_EQ(0, MExif_LockExtExifData(x.h, &bytes, &size));
        // The locked block holds the 3 data bytes plus 12 bytes of framing.
        EXPECT_EQ(15, size);
        EXPECT_EQ(0, MExif_UnLockExtExifData(x.h));
        ASSERT_EQ(0, MExif_InitBlank(x.h));
        EXPECT_NE(nullptr, x.h->info);
    }
    // The handle block went back to the pool: a block of nearly all of it fits again.
    void* again = MMemAlloc(mgr, 7000);
    EXPECT_NE(nullptr, again);
    MMemFree(mgr, again);
}

// The engine's road: open on the first frame, set a new thumbnail and its edits, delete
// tags, lock, insert into the newly encoded picture, unlock, destroy.
TEST(ExifHandle, EngineSaveSequence) {
    Handle x(ExifFileWithThumb());
    const Bytes thumb = ThumbJpeg();
    ASSERT_EQ(0, MExif_SetFieldData(x.h, MEXIF_ID_THUMB_JPEG, thumb.data(), static_cast<int32_t>(thumb.size())));
    ASSERT_EQ(0, MExif_DeleteFieldData(x.h, 0x0112));
    uint32_t value = 1;
    // Two bytes of a uint32_t are passed: on a little-endian host they are the low half, so the
    // field becomes 1.
    ASSERT_EQ(0, MExif_SetFieldData(x.h, 0xA401, &value, 2));
    uint8_t* block = nullptr;
    int32_t size = 0;
    ASSERT_EQ(0, MExif_LockExifData(x.h, &block, &size));
    MStream* result = OpenMemory(BaseJpeg());
    ASSERT_EQ(0, MExif_AddExifToJpegFile(result, block, size));
    // The block belongs to the handle, so it is unlocked after the insertion has used it.
    EXPECT_EQ(0, MExif_UnLockExifData(x.h));

    // A second handle reads the result, so nothing checked below can come from the state of `x`.
    MEXIF_HANDLE* back = nullptr;
    ASSERT_EQ(0, MExif_Create(nullptr, &back));
    ASSERT_EQ(0, MExif_InitFromStream(back, result));
    int32_t n = 2;
    uint16_t v16 = 0;
    EXPECT_EQ(MEXIF_ERR_ABSENT, MExif_GetFieldData(back, 0x0112, &v16, &n));
    ASSERT_EQ(0, MExif_GetFieldData(back, 0xA401, &v16, &n));
    EXPECT_EQ(1, v16);
    // The source file had this tag as a LONG of 4000, yet a two-byte buffer is enough for the
    // value read here.
    ASSERT_EQ(0, MExif_GetFieldData(back, 0xA002, &v16, &n));
    EXPECT_EQ(64, v16);  // the size of the picture it was inserted into
    ASSERT_EQ(0, MExif_GetFieldData(back, 0xA003, &v16, &n));
    EXPECT_EQ(48, v16);
    EXPECT_EQ(thumb.size(), back->thumbnailSize);
    EXPECT_EQ(32u, back->thumbnailWidth);
    MExif_Destroy(back);
    MStreamClose(result);
}

TEST(ExifHandle, TrailerOfAFile) {
    MEXIF_HANDLE* h = nullptr;
    ASSERT_EQ(0, MExif_Create(nullptr, &h));
    MStream* s = OpenMemory(SampleWithTrailer());
    ASSERT_EQ(0, MExif_InitExtExifFromStream(h, s));
    // Zero-filled so that the text read into it ends in a zero for the string comparison.
    char data[32] = {};
    int32_t size = sizeof data;
    ASSERT_EQ(0, MExif_GetFieldData(h, MEXIF_ID_TRAILER_DATA, data, &size));
    EXPECT_STREQ("trailer data", data);
    // Written back onto a picture that has none, and read again.
    uint8_t* bytes = nullptr;
    ASSERT_EQ(0, MExif_LockExtExifData(h, &bytes, &size));
    MStream* out = OpenMemory(BaseJpeg());
    EXPECT_EQ(MEXIF_ERR_INVALID, MExif_AddExtExifToJpegFile(out, bytes, 0));
    ASSERT_EQ(0, MExif_AddExtExifToJpegFile(out, bytes, size));
    ExtExifInfo* back = nullptr;
    ASSERT_EQ(0, MeGetExtExifInfo(out, &back));
    // Ten more than the 12 characters of text compared above.
    EXPECT_EQ(22u, back->length);
    MeFreeExtExifInfo(back);
    MStreamClose(out);
    // A file without a trailer: the reader's code, and no record.
    ASSERT_EQ(MEXIF_ERR_READ, MExif_InitExtExifFromStream(h, OpenMemory(BaseJpeg())));
    EXPECT_EQ(nullptr, h->trailer);
    MStreamClose(h->stream);
    MStreamClose(s);
    // The null stream alone is reason for refusal; `data` is just a non-null buffer.
    EXPECT_EQ(MEXIF_ERR_INVALID, MExif_AddExifToReservedSpaceInJpegFile(nullptr, reinterpret_cast<uint8_t*>(data), 4));
    MExif_Destroy(h);
}

TEST(ExifHandle, ParseSof) {
    MStream* s = OpenMemory(BaseJpeg());
    uint32_t w = 0, h = 0, bits = 0, coding = 0;
    ASSERT_EQ(0, MExifParseJpegSOF(s, &w, &h, &bits, &coding));
    EXPECT_EQ(64u, w);
    EXPECT_EQ(48u, h);
    // Three components of 8 bits each.
    EXPECT_EQ(24u, bits);
    EXPECT_EQ(4u, coding);
    // Each output may be null. The stream is not rewound by the test between the two calls, so the
    // parser must find the header again by itself.
    EXPECT_EQ(0, MExifParseJpegSOF(s, nullptr, nullptr, nullptr, nullptr));
    MStreamClose(s);
    s = OpenMemory(Text("not a jpeg"));
    EXPECT_EQ(3, MExifParseJpegSOF(s, &w, &h, &bits, &coding));
    MStreamClose(s);
    EXPECT_EQ(MEXIF_ERR_INVALID, MExifParseJpegSOF(nullptr, &w, &h, &bits, &coding));
    Label_exif_4_0_42_02162011();
}

}  // namespace
