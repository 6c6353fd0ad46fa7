// Runs every reader of the library, and an insertion, over one input; the codes they give.
#ifndef TAZENDO_TESTS_EXIF_READ_ALL_H
#define TAZENDO_TESTS_EXIF_READ_ALL_H

#include <gtest/gtest.h>

#include <set>

#include "exif/exif.h"
#include "exif/exif_fixture.h"
#include "exif/field_table.h"

namespace tz_exif_test {

// Holds the codes of MeGetExifInfo, MeGetExifData, MeGetThumbnailData, MeGetExternStreamData and
// MeAddExifToJpegFile, in that order. The other readers' codes are checked inside ReadAll and not
// passed on.
struct Codes {
    int32_t info, data, thumb, ext, add;
};

// A writer block with a thumbnail and extern data, to insert.
inline Bytes InsertBlock() {
    ExifInfo* info = nullptr;
    MeCreateExifInfo(&info, 1);
    // The size of 6 counts the five letters and their zero.
    MeSetExifFieldData(info, 0x010F, "Camco", 6);
    const Bytes thumb = ThumbJpeg();
    uint8_t* data = nullptr;
    int32_t size = 0;
    MeMakeExifDataWithExternStream(info, thumb.data(), static_cast<int32_t>(thumb.size()),
                                   reinterpret_cast<const uint8_t*>("extern"), 6, &data, &size);
    Bytes out(data, data + size);
    MeFreeExifData(data);
    MeFreeExifInfo(info);
    return out;
}

inline bool OneOf(int32_t v, std::initializer_list<int32_t> set) {
    for (int32_t x : set)
        if (x == v) return true;
    return false;
}

// Every reader over the input; checks what must hold whatever the bytes are.
inline Codes ReadAll(const Bytes& file, const Bytes& block) {
    Codes c{};
    // One stream serves the readers in turn with no seek between them, so each has to find its own
    // start wherever the one before it stopped.
    MStream* s = OpenMemory(file);
    ExifInfo* info = nullptr;
    c.info = MeGetExifInfo(s, &info, 1);
    EXPECT_EQ(c.info == 0, info != nullptr);
    if (info) {
        uint8_t* out = nullptr;
        int32_t n = 0;
        // The code itself is not checked, since a record from damaged input may be refused; a
        // block is freed only when one was made.
        if (MeMakeExifData(info, 0, &out, &n) == 0) MeFreeExifData(out);
        // Every field reads back within the size it reports.
        for (const tz_exif::FieldSlot& f : tz_exif::kFieldSlots) {
            int32_t size = 0;
            // A null buffer asks for the size alone. Absent or unsupported fields give a code, and
            // a present but empty text gives size 0; both are passed over.
            if (MeGetExifFieldData(info, f.id, nullptr, &size) != 0 || size <= 0) continue;
            std::vector<uint8_t> buf(static_cast<size_t>(size));
            EXPECT_EQ(0, MeGetExifFieldData(info, f.id, buf.data(), &size)) << f.id;
        }
        MeFreeExifInfo(info);
    }
    uint8_t* data = nullptr;
    int32_t size = -1;
    c.data = MeGetExifData(s, &data, &size);
    // Success with nothing collected is allowed: the code is 0, the size 0 and the pointer null.
    EXPECT_EQ(c.data == 0 && size > 0, data != nullptr);
    if (data) {
        uint8_t* rec = nullptr;
        uint32_t rn = 0, total = 0;
        if (MeReadExifApp2(data, static_cast<uint32_t>(size), 1, &rec, &rn, &total) == 0) MMemFree(nullptr, rec);
        MeFreeExifData(data);
    }
    // The old block is already freed; a stale pointer here would spoil the check below and be
    // freed twice.
    data = nullptr;
    c.thumb = MeGetThumbnailData(s, &data, &size);
    EXPECT_EQ(c.thumb == 0, data != nullptr);
    MeFreeThumbnailData(data);
    data = nullptr;
    c.ext = MeGetExternStreamData(s, &data, &size);
    MeFreeExifData(data);

    MEXIF_HANDLE* h = nullptr;
    MExif_Create(nullptr, &h);
    EXPECT_TRUE(OneOf(MExif_InitFromStream(h, s), {0, 4}));
    uint8_t* locked = nullptr;
    // Locking must succeed even when the init above gave 4.
    EXPECT_EQ(0, MExif_LockExifData(h, &locked, &size));
    MExif_Destroy(h);

    ExtExifInfo* trailer = nullptr;
    EXPECT_TRUE(OneOf(MeGetExtExifInfo(s, &trailer), {0, 4101, 4102}));
    MeFreeExtExifInfo(trailer);
    uint8_t* q = nullptr;
    uint32_t qn = 0;
    EXPECT_TRUE(OneOf(MeReadQZTXFormStream(s, &q, &qn), {0, 2, 3, 4102}));
    QZTXInfo* qi = nullptr;
    MeCreateQZTXInfo(&qi, q, qn);
    MeDestoryQZTXInfo(qi);
    MMemFree(nullptr, q);
    uint8_t* xmp = nullptr;
    uint32_t xn = 0;
    EXPECT_TRUE(OneOf(MeGetDuzerAzeInfoFromExif(s, &xmp, &xn), {0, 3, 4101, 4102}));
    MMemFree(nullptr, xmp);
    uint32_t w, hgt, bits, coding;
    EXPECT_TRUE(OneOf(MExifParseJpegSOF(s, &w, &hgt, &bits, &coding), {0, 3, 4101, 4102}));
    MStreamClose(s);

    // Insertion either succeeds or leaves the stream exactly as it was.
    s = OpenMemory(file);
    // The call takes a pointer to non-const bytes, so it gets a copy and the caller's block stays
    // reusable.
    Bytes b = block;
    c.add = MeAddExifToJpegFile(s, b.data(), static_cast<int32_t>(b.size()));
    EXPECT_TRUE(OneOf(c.add, {0, -1, 3, 4101, 4102}));
    if (c.add != 0) {
        EXPECT_EQ(file, StreamBytes(s));
    }
    MStreamClose(s);

    // EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a
    // value.
    EXPECT_TRUE(OneOf(c.info, {0, -1, 4101, 4102}));
    EXPECT_TRUE(OneOf(c.data, {0, 3, 4, 4101, 4102}));
    EXPECT_TRUE(OneOf(c.thumb, {0, 3, 4, 12, 4101, 4102}));
    EXPECT_TRUE(OneOf(c.ext, {0, 3, 4, 4101, 4102}));
    return c;
}

}  // namespace tz_exif_test

#endif
