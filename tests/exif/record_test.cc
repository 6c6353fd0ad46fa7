// The EXIF record: creation defaults, the field table, get and set by kind of slot,
// companion defaults, counts and delete marks.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "exif/exif.h"
#include "exif/field_table.h"

namespace {

// Owns a fresh record of kind 1 for one test. The check is an EXPECT because gtest's ASSERT macros
// cannot be used in a constructor.
struct Record {
    ExifInfo* info = nullptr;
    Record() { EXPECT_EQ(0, MeCreateExifInfo(&info, 1)); }
    ~Record() { MeFreeExifInfo(info); }
};

TEST(ExifFieldTable, SlotsAreInOrderAndIdsUnique) {
    std::set<uint32_t> ids;
    for (int i = 0; i < MEXIF_FIELD_COUNT; ++i) {
        // A slot number serves both as the index into this table and as the index into the
        // record's count array, so an entry out of place would mark the wrong field as present.
        EXPECT_EQ(i, tz_exif::kFieldSlots[i].slot) << i;
        // insert reports false for an id seen before. Lookup goes by id alone, so two entries with
        // one id would hide one of the fields.
        EXPECT_TRUE(ids.insert(tz_exif::kFieldSlots[i].id).second) << std::hex << tz_exif::kFieldSlots[i].id;
    }
    // Tag numbers rule over names: 0xA401..0xA403 are ExposureMode, WhiteBalance, CustomRendered.
    EXPECT_EQ(offsetof(ExifInfo, ExposureMode), tz_exif::FindSlot(0xA401)->offset);
    EXPECT_EQ(offsetof(ExifInfo, WhiteBalance), tz_exif::FindSlot(0xA402)->offset);
    EXPECT_EQ(offsetof(ExifInfo, CustomRendered), tz_exif::FindSlot(0xA403)->offset);
    EXPECT_EQ(offsetof(ExifInfo, SpectralSensitivity), tz_exif::FindSlot(0x8824)->offset);
}

TEST(ExifRecord, CreateGivesDefaultsThatReadAsAbsent) {
    Record r;
    EXPECT_EQ(1u, r.info->kind);
    EXPECT_EQ(0, std::memcmp(r.info->ExifVersion, "0210", 4));
    const uint8_t components[4] = {1, 2, 3, 0};
    EXPECT_EQ(0, std::memcmp(r.info->ComponentsConfiguration, components, 4));
    EXPECT_EQ(0, std::memcmp(r.info->FlashpixVersion, "0100", 4));
    EXPECT_EQ(1, r.info->ColorSpace);
    EXPECT_EQ(1, r.info->PixelXDimension);
    int32_t size = 0;
    // These fields hold default values, but their counts are 0. Presence goes by the count, never
    // by the value.
    for (uint32_t id : {0x9000u, 0xA001u, 0xA002u}) {
        EXPECT_EQ(0, MeIsTagHas(r.info, id));
        EXPECT_EQ(MEXIF_ERR_ABSENT, MeGetExifFieldData(r.info, id, nullptr, &size));
    }

    ExifInfo* small = nullptr;
    ASSERT_EQ(0, MeCreateExifInfo(&small, 0));
    // Kind 0 is a different, smaller record, so it is compared as raw memory: seven 32-bit words,
    // 28 bytes.
    const uint32_t expect[7] = {0, 0, 0, 0, 300, 300, 2};
    EXPECT_EQ(0, std::memcmp(small, expect, sizeof expect));
    MeFreeExifInfo(small);
    // A junk pointer shows that the call clears it on failure. An unknown kind gives the
    // out-of-memory code, while a null output pointer gives the invalid one.
    ExifInfo* none = reinterpret_cast<ExifInfo*>(1);
    EXPECT_EQ(MEXIF_ERR_NO_MEMORY, MeCreateExifInfo(&none, 7));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(MEXIF_ERR_INVALID, MeCreateExifInfo(nullptr, 1));
}

// Fixed-size fields: set demands exactly the table's size; get gives it back.
TEST(ExifRecord, FixedFieldsDemandTheirExactSize) {
    struct Case { uint32_t id; int32_t size; };
    // Sizes are those of the record's fields, not of the file's entries: 0x0128 is a SHORT in the
    // file but takes 4 bytes here. Tag 2, the latitude, takes three rationals of 8 bytes, 24 in
    // all.
    const Case cases[] = {{0x0112, 2}, {0xA002, 2}, {0x0128, 4}, {0x829A, 8}, {0x9201, 8},
                          {0x9003, 20}, {0xA420, 33}, {0xA300, 1}, {0x0002, 24},
                          {0xA214, 4}, {MEXIF_ID_INTEROP_VERSION, 4}};
    for (const Case& c : cases) {
        // Each case needs a new record, since the check that refused values leave the field absent
        // would fail on one already set.
        Record r;
        SCOPED_TRACE(std::to_string(c.id));
        uint8_t value[40], back[40];
        // The bytes in use all differ, so a value copied from a shifted place or cut short does
        // not compare equal.
        for (int i = 0; i < 40; ++i) value[i] = static_cast<uint8_t>(i * 7 + 1);
        EXPECT_EQ(MEXIF_ERR_INVALID, MeSetExifFieldData(r.info, c.id, value, c.size + 2));
        EXPECT_EQ(MEXIF_ERR_INVALID, MeSetExifFieldData(r.info, c.id, nullptr, c.size));
        EXPECT_EQ(0, MeIsTagHas(r.info, c.id));
        ASSERT_EQ(0, MeSetExifFieldData(r.info, c.id, value, c.size));
        EXPECT_EQ(1, MeIsTagHas(r.info, c.id));
        int32_t size = 0;
        ASSERT_EQ(0, MeGetExifFieldData(r.info, c.id, nullptr, &size));
        EXPECT_EQ(c.size, size);
        // The size goes in as well as out: with a buffer it states the room given, and one byte
        // too few is refused.
        size = c.size - 1;
        EXPECT_EQ(MEXIF_ERR_INVALID, MeGetExifFieldData(r.info, c.id, back, &size));
        size = c.size;
        ASSERT_EQ(0, MeGetExifFieldData(r.info, c.id, back, &size));
        EXPECT_EQ(0, std::memcmp(value, back, c.size));
    }
}

TEST(ExifRecord, TextFields) {
    Record r;
    ASSERT_EQ(0, MeSetExifFieldData(r.info, 0x010F, "Camco", 6));
    int32_t size = 0;
    ASSERT_EQ(0, MeGetExifFieldData(r.info, 0x010F, nullptr, &size));
    EXPECT_EQ(6, size);
    char buf[16] = {};
    size = 5;
    EXPECT_EQ(MEXIF_ERR_INVALID, MeGetExifFieldData(r.info, 0x010F, buf, &size));
    size = 6;
    ASSERT_EQ(0, MeGetExifFieldData(r.info, 0x010F, buf, &size));
    EXPECT_STREQ("Camco", buf);
    // The count leaves out the zero, while the size reported above includes it: 5 against 6.
    EXPECT_EQ(5, r.info->count[0]);

    // A text without its terminator gets one; an empty one reads as size 0 and is absent.
    ASSERT_EQ(0, MeSetExifFieldData(r.info, 0x0131, "abc", 3));
    EXPECT_STREQ("abc", r.info->Software);
    // Setting an empty text removes the old one: the pointer goes back to null and the field is
    // absent.
    ASSERT_EQ(0, MeSetExifFieldData(r.info, 0x0131, "", 0));
    EXPECT_EQ(nullptr, r.info->Software);
    EXPECT_EQ(0, MeIsTagHas(r.info, 0x0131));
    // Four bytes are passed, but the text ends at its first zero, so it is empty and the field
    // stays absent.
    ASSERT_EQ(0, MeSetExifFieldData(r.info, 0x010E, "\0xyz", 4));
    size = 99;
    EXPECT_EQ(MEXIF_ERR_ABSENT, MeGetExifFieldData(r.info, 0x010E, nullptr, &size));
    r.info->count[37] = 1;  // present, but its text is empty
    EXPECT_EQ(0, MeGetExifFieldData(r.info, 0x010E, buf, &size));
    EXPECT_EQ(0, size);

    // A value no APP1 could hold is refused, and the old value stays.
    std::string big(70000, 'x');
    EXPECT_EQ(MEXIF_ERR_INVALID, MeSetExifFieldData(r.info, 0x010F, big.c_str(), 70000));
    EXPECT_STREQ("Camco", r.info->Make);
}

TEST(ExifRecord, GpsAndInteropBringTheirVersions) {
    {
        Record r;
        const uint32_t lat[6] = {35, 1, 40, 1, 1234, 100};
        ASSERT_EQ(0, MeSetExifFieldData(r.info, 2, lat, 24));
        const uint8_t v[4] = {2, 2, 0, 0};
        EXPECT_EQ(0, std::memcmp(r.info->GPSVersionID, v, 4));
        EXPECT_EQ(1, bExistGps(r.info));
    }
    {
        Record r;
        // The latitude demands 24 bytes. The value must be judged before the version is filled in,
        // or a refused call would leave a record that claims to have GPS data.
        EXPECT_EQ(MEXIF_ERR_INVALID, MeSetExifFieldData(r.info, 2, "short", 5));
        EXPECT_EQ(0, bExistGps(r.info));  // a refused value brings no default
        ASSERT_EQ(0, MeSetExifFieldData(r.info, 0x1C, "Town", 5));
        EXPECT_EQ(1, bExistGps(r.info));
        EXPECT_STREQ("Town", r.info->GPSAreaInformation);
    }
    {
        Record r;
        EXPECT_EQ(0, bExistInteroperabilty(r.info));
        // Interoperability tags 1 and 2 have the same numbers as GPS tags, so these fields go by
        // ids of their own.
        ASSERT_EQ(0, MeSetExifFieldData(r.info, MEXIF_ID_INTEROP_INDEX, "R98", 4));
        EXPECT_EQ(1, bExistInteroperabilty(r.info));
        EXPECT_EQ(0, std::memcmp(r.info->InteroperabilityVersion, "0100", 4));
        // Plain 1 and 2 are GPS tags, not the Interoperability ones.
        EXPECT_EQ(0, MeIsTagHas(r.info, 1));
    }
}

TEST(ExifRecord, IsoArrayAndMakerNote) {
    Record r;
    const uint8_t five[5] = {100, 0, 200, 0, 9};
    // Five bytes hold two whole 16-bit values, 5 / 2 = 2; the odd last byte is dropped and not
    // refused.
    ASSERT_EQ(0, MeSetExifFieldData(r.info, 0x8827, five, 5));
    EXPECT_EQ(2, r.info->count[14]);
    int32_t size = 0;
    ASSERT_EQ(0, MeGetExifFieldData(r.info, 0x8827, nullptr, &size));
    EXPECT_EQ(4, size);
    uint16_t iso[2] = {};
    ASSERT_EQ(0, MeGetExifFieldData(r.info, 0x8827, iso, &size));
    EXPECT_EQ(100, iso[0]);
    EXPECT_EQ(200, iso[1]);
    // The getter refuses this count even when asked just for the size, so no caller can take a
    // buffer for it.
    r.info->count[14] = 3;  // as a file with three values leaves it
    EXPECT_EQ(MEXIF_ERR_INVALID, MeGetExifFieldData(r.info, 0x8827, nullptr, &size));

    EXPECT_EQ(MEXIF_ERR_INVALID, MeSetExifFieldData(r.info, 0x927C, nullptr, 4));
    const uint8_t note[3] = {1, 2, 3};
    ASSERT_EQ(0, MeSetExifFieldData(r.info, 0x927C, note, 3));
    ASSERT_EQ(0, MeGetExifFieldData(r.info, 0x927C, nullptr, &size));
    EXPECT_EQ(3, size);
    uint8_t back[4] = {};
    // For the MakerNote a size that is too large is refused as well: 4 for a 3-byte note fails and
    // only 3 passes.
    size = 4;
    EXPECT_EQ(MEXIF_ERR_INVALID, MeGetExifFieldData(r.info, 0x927C, back, &size));
    size = 3;
    ASSERT_EQ(0, MeGetExifFieldData(r.info, 0x927C, back, &size));
    EXPECT_EQ(0, std::memcmp(note, back, 3));
}

TEST(ExifRecord, OffsetsAndUnknownIds) {
    Record r;
    int32_t size = 0;
    uint32_t v = 0x1234;
    // Offsets cannot be set by a caller, so the checks below write the record's members directly.
    for (uint32_t id : {0x8769u, 0x8825u, 0xA005u, 0x0201u, 0x0202u})
        EXPECT_EQ(MEXIF_ERR_UNSUPPORTED, MeSetExifFieldData(r.info, id, &v, 4)) << id;
    r.info->ExifIFDPointer = 0x2A;
    r.info->count[61] = 1;
    size = 4;
    ASSERT_EQ(0, MeGetExifFieldData(r.info, 0x8769, &v, &size));
    EXPECT_EQ(0x2Au, v);
    // A count does not make the GPS offset readable, although the EXIF offset above is given back.
    r.info->count[62] = 1;
    EXPECT_EQ(MEXIF_ERR_UNSUPPORTED, MeGetExifFieldData(r.info, 0x8825, &v, &size));

    // MEXIF_ID_NONE reads as present and takes a delete mark without complaint, yet its value
    // cannot be fetched; a present answer does not promise that a get will work.
    EXPECT_EQ(1, MeIsTagHas(r.info, MEXIF_ID_NONE));
    EXPECT_EQ(MEXIF_ERR_UNSUPPORTED, MeGetExifFieldData(r.info, MEXIF_ID_NONE, nullptr, &size));
    EXPECT_EQ(MEXIF_ERR_UNSUPPORTED, MeSetExifFieldData(r.info, 0xBEEF, &v, 4));
    EXPECT_EQ(0, MeSetDeleteTagFlag(r.info, MEXIF_ID_NONE, 1));
    EXPECT_EQ(MEXIF_ERR_UNSUPPORTED, MeUpdateTagLength(r.info, 0x8769));
    EXPECT_EQ(MEXIF_ERR_INVALID, MeSetDeleteTagFlag(nullptr, 0x010F, 1));
    // The answer is yes or no and not a code, so a null record simply reads as not having the
    // field.
    EXPECT_EQ(0, MeIsTagHas(nullptr, 0x010F));
}

TEST(ExifRecord, UpdateTagLengthAllMarksEveryOrdinaryField) {
    Record r;
    // The record takes over this text and releases it in the end, so it comes from the library's
    // allocator and not from a literal or new.
    r.info->Make = static_cast<char*>(MMemAlloc(nullptr, 4));
    std::memcpy(r.info->Make, "Abc", 4);
    ASSERT_EQ(0, MeUpdateTagLengthAll(r.info));
    int present = 0;
    for (const auto& f : tz_exif::kFieldSlots) present += r.info->count[f.slot] != 0;
    // 66 ids are updated: the 11 text fields follow their texts (only Make has one), ISO
    // and MakerNote keep their counts, the 53 fixed-size fields become present.
    EXPECT_EQ(53 + 1, present);
    // Measured from the text itself: four bytes were allocated, but the zero is not counted.
    EXPECT_EQ(3, r.info->count[0]);
    EXPECT_EQ(0, r.info->count[68]);  // GainControl is left out
    EXPECT_EQ(0, r.info->count[69]);  // so is InteroperabilityVersion
}

}  // namespace
