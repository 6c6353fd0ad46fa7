// EXIF state of an instance: reading the first file, the tag lists, and the save steps
// with their tolerated failures.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/instance/exif_data.h"
#include "engine/instance/records.h"
#include "instance_files.h"
#include "support/support.h"

namespace {

using namespace tz_instance_test;

constexpr uint32_t kMake = 0x010F, kOrientation = 0x0112, kResolutionUnit = 0x0128,
                   kMeteringMode = 0x9207, kFileSource = 0xA300, kXResolution = 0x011A;

struct Fixture : testing::Test {
    void SetUp() override {
        ASSERT_NE(mgr.get(), nullptr);
        ASSERT_EQ(exif.init(mgr.get()), 0);
        ASSERT_NE(exif.exifHandle(), nullptr);
    }
    void TearDown() override { exif.uninit(); }

    // Reads the first file into the state.
    int32_t Read(const Bytes& file) {
        MStream* s = StreamOf(file);
        const int32_t r = exif.GetExifData(s);
        MStreamClose(s);
        return r;
    }
    // A save of the picture at quality 98 with the state's EXIF; the file's bytes.
    Bytes Save(__tag_MBITMAP* picture, int32_t* code, bool passPicture = true) {
        const Bytes jpeg = EncodeJpeg(mgr.get(), picture, 98);
        EXPECT_FALSE(jpeg.empty());
        MStream* s = StreamOf(jpeg);
        *code = exif.SetExifData(s, passPicture ? picture : nullptr);
        Bytes out = StreamBytes(s);
        MStreamClose(s);
        return out;
    }

    CodecMgr mgr;
    CExifData exif;
};

// The EXIF of a saved file as our reader sees it.
struct Readback {
    explicit Readback(const Bytes& file) {
        if (MExif_Create(nullptr, &h) != 0) return;
        s = StreamOf(file);
        ok = MExif_InitFromStream(h, s) == 0 && h->info;
    }
    ~Readback() {
        if (h) MExif_Destroy(h);
        if (s) MStreamClose(s);
    }
    bool Has(uint32_t tag) { return MeIsTagHas(h->info, tag) != 0; }
    uint32_t Value(uint32_t tag) {
        int32_t size = 0;
        if (MExif_GetFieldData(h, tag, nullptr, &size) != 0 || size < 1 || size > 4) return 0xDEADu;
        uint8_t buf[4] = {};
        if (MExif_GetFieldData(h, tag, buf, &size) != 0) return 0xDEADu;
        return size == 1 ? buf[0] : size == 2 ? uint32_t(buf[0] | buf[1] << 8)
                                              : uint32_t(buf[0] | buf[1] << 8 | buf[2] << 16 | uint32_t(buf[3]) << 24);
    }
    MEXIF_HANDLE* h = nullptr;
    MStream* s = nullptr;
    bool ok = false;
};

TEST_F(Fixture, FirstFileGivesThumbnailSizeAndPictureInfo) {
    tz_scene::Scene scene(320, 240, 3);
    const Bytes first = FirstFile(mgr.get(), scene.picture, 160, 120);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(exif.GetExifData(nullptr), 2);
    ASSERT_EQ(Read(first), 0);
    EXPECT_EQ(exif.thumbWidth(), 160);
    EXPECT_EQ(exif.thumbHeight(), 120);
    EXPECT_EQ(exif.fileInfo().width, 320u);
    EXPECT_EQ(exif.fileInfo().height, 240u);
}

// Broken first files give a code and store no thumbnail size; a save still works.
TEST_F(Fixture, BrokenFirstFilesStoreNothing) {
    tz_scene::Scene scene(160, 120, 29);
    const Bytes good = FirstFile(mgr.get(), scene.picture, 80, 60);
    ASSERT_GT(good.size(), 600u);
    const Bytes cases[] = {
        Bytes(),
        Bytes{'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'},
        Bytes(good.begin(), good.begin() + 300),  // cut inside the EXIF segment
        Bytes(good.begin(), good.begin() + 2),
    };
    for (const Bytes& c : cases) {
        SCOPED_TRACE(c.size());
        exif.uninit();
        ASSERT_EQ(exif.init(mgr.get()), 0);
        EXPECT_NE(Read(c), 0);
        EXPECT_EQ(exif.thumbWidth(), 0);
        EXPECT_EQ(exif.thumbHeight(), 0);
        Bitmap result(scene.picture);
        int32_t code = -1;
        const Bytes saved = Save(&result.b, &code);
        ASSERT_GT(saved.size(), 2u);
        EXPECT_EQ(saved[1], 0xD8);
    }
}

TEST_F(Fixture, ThumbnailSidesOver512AreNotUsed) {
    const struct {
        int w, h;
        bool used;
    } cases[] = {{512, 384, true}, {513, 100, false}, {100, 600, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        exif.uninit();
        ASSERT_EQ(exif.init(mgr.get()), 0);
        tz_scene::Scene scene(1024, 768, 5);
        ASSERT_EQ(Read(FirstFile(mgr.get(), scene.picture, c.w, c.h)), 0);
        EXPECT_EQ(exif.thumbWidth(), c.used ? c.w : 0);
        Bitmap result(scene.picture);
        int32_t code = -1;
        Readback back(Save(&result.b, &code));
        EXPECT_EQ(code, 0);
        ASSERT_TRUE(back.ok);
        // A thumbnail of the first file must not describe the result: rebuilt or dropped.
        if (c.used) {
            EXPECT_EQ(back.h->thumbnailWidth, uint32_t(c.w));
        } else {
            EXPECT_EQ(back.h->thumbnail, nullptr);
        }
    }
}

TEST_F(Fixture, TagListsAreCopiesAndRefuseBadInput) {
    uint32_t tags[2] = {kMake, kOrientation};
    FieldValue fields[1] = {{kOrientation, 3}};
    EXPECT_EQ(exif.DeleteFields(nullptr, 2), 2);
    EXPECT_EQ(exif.DeleteFields(tags, 0), 2);
    EXPECT_EQ(exif.ModifyFields(fields, -1), 2);
    ASSERT_EQ(exif.DeleteFields(tags, 1), 0);
    ASSERT_EQ(exif.ModifyFields(fields, 1), 0);
    tags[0] = kOrientation;  // the copy is what counts
    fields[0].value = 8;
    EXPECT_EQ(exif.DeleteFields(nullptr, 0), 2) << "the previous list stays";

    tz_scene::Scene scene(96, 64, 9);
    ASSERT_EQ(Read(FirstFile(mgr.get(), scene.picture, 48, 32)), 0);
    Bitmap result(scene.picture);
    int32_t code = -1;
    Readback back(Save(&result.b, &code));
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(back.ok);
    EXPECT_FALSE(back.Has(kMake));
    EXPECT_EQ(back.Value(kOrientation), 3u);
}

// Each value at its slot's size: 2, 4 and 1-byte slots, upper bits dropped; a tag the
// record cannot hold is skipped and the rest still saved.
TEST_F(Fixture, FieldsAtTheirSlotSizes) {
    tz_scene::Scene scene(160, 120, 11);
    ASSERT_EQ(Read(FirstFile(mgr.get(), scene.picture, 80, 60)), 0);
    FieldValue fields[] = {
        {kXResolution, 300},        // a rational: not held from an int
        {kOrientation, 0x10006},    // low 16 bits
        {kResolutionUnit, 3},       // 4-byte slot
        {kMeteringMode, 0x70005},   // 4-byte slot, a SHORT in the file
        {kFileSource, 0x102},       // 1-byte slot: low 8 bits
        {0x7777, 1},                // a tag the record does not know
    };
    ASSERT_EQ(exif.ModifyFields(fields, 6), 0);
    Bitmap result(scene.picture);
    int32_t code = -1;
    Readback back(Save(&result.b, &code));
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.Value(kOrientation), 6u);
    EXPECT_EQ(back.Value(kResolutionUnit), 3u);
    EXPECT_EQ(back.Value(kMeteringMode), 5u);
    EXPECT_EQ(back.Value(kFileSource), 2u);
    EXPECT_TRUE(back.Has(kMake)) << "fields not asked for are kept";
    ASSERT_NE(back.h->thumbnail, nullptr);
    EXPECT_EQ(back.h->thumbnailWidth, 80u);
    EXPECT_EQ(back.h->thumbnailHeight, 60u);
}

TEST_F(Fixture, ThumbnailDecodedFromTheStreamWithoutPicture) {
    tz_scene::Scene scene(200, 150, 13);
    ASSERT_EQ(Read(FirstFile(mgr.get(), scene.picture, 40, 30)), 0);
    Bitmap result(scene.picture);
    int32_t code = -1;
    Readback back(Save(&result.b, &code, false));
    ASSERT_EQ(code, 0);
    ASSERT_NE(back.h->thumbnail, nullptr);
    EXPECT_EQ(back.h->thumbnailWidth, 40u);
}

// A thumbnail refused for its size (65,536 bytes or more) is left out, the old one
// removed, and the fields still saved.
TEST_F(Fixture, OversizedThumbnailIsLeftOut) {
    tz_scene::Scene small(512, 512, 17);
    // Noise does not compress: 512 x 512 at quality 75 is far above 64 KiB.
    tz_scene::Picture noise;
    noise.width = noise.height = 512;
    tz_test::Rng rng(5);
    for (auto* plane : {&noise.y, &noise.u, &noise.v}) {
        plane->resize(512 * 512);
        for (auto& v : *plane) v = uint8_t(rng.Next() & 0xFF);
    }
    ASSERT_EQ(Read(FirstFile(mgr.get(), small.picture, 512, 512)), 0);
    ASSERT_EQ(exif.thumbWidth(), 512);
    FieldValue f = {kOrientation, 8};
    ASSERT_EQ(exif.ModifyFields(&f, 1), 0);
    Bitmap result(noise);
    int32_t code = -1;
    Readback back(Save(&result.b, &code));
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.h->thumbnail, nullptr);
    EXPECT_EQ(back.Value(kOrientation), 8u);
}

// A first file without EXIF: deletions skipped, sets make a record; with nothing to
// write the lock gives no block and the save answers 2 with the JPEG as encoded, and the
// handle stays for a later save.
TEST_F(Fixture, FirstFileWithoutExif) {
    tz_scene::Scene scene(64, 48, 19);
    Bitmap pic(scene.picture);
    const Bytes plain = EncodeJpeg(mgr.get(), &pic.b, 95);
    ASSERT_EQ(Read(plain), 0);
    EXPECT_EQ(exif.thumbWidth(), 0);
    uint32_t del = kMake;
    ASSERT_EQ(exif.DeleteFields(&del, 1), 0);
    int32_t code = -1;
    const Bytes none = Save(&pic.b, &code);
    EXPECT_EQ(code, 2);
    EXPECT_NE(exif.exifHandle(), nullptr) << "a failed step keeps the handle";
    ASSERT_GT(none.size(), 4u);
    EXPECT_EQ(none[0], 0xFF);
    EXPECT_EQ(none[1], 0xD8);
    EXPECT_EQ(none[2], 0xFF);
    EXPECT_NE(none[3], 0xE1) << "no EXIF segment";

    FieldValue f = {kResolutionUnit, 2};
    ASSERT_EQ(exif.ModifyFields(&f, 1), 0);
    Readback back(Save(&pic.b, &code));
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.Value(kResolutionUnit), 2u);
}

TEST_F(Fixture, EncodingJpegRestoresTwoPlaneFormat) {
    Bitmap nv(0x70000002u, 40, 30);
    uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(exif.EncodingJpeg(&data, &size, &nv.b), 0);
    EXPECT_EQ(nv.b.format, 0x70000002u);
    ASSERT_GT(size, 4u);
    EXPECT_EQ(data[0], 0xFF);
    EXPECT_EQ(data[1], 0xD8);
    MMemFree(nullptr, data);
    EXPECT_EQ(exif.SetExifData(nullptr, &nv.b), 2);
}

}  // namespace
