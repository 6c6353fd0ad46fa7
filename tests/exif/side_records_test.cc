// Side records: the FF EA trailer, tagged FPXR APP2 records, the QZTX block and the XMP
// segment.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "exif/exif.h"
#include "exif/exif_fixture.h"

using namespace tz_exif_test;

namespace {

// Builds side records in memory, checks their bytes at fixed offsets, adds them to a small JPEG
// through a memory stream and reads them back. The trailer and the QZTX block are found from the
// last bytes of the file, FPXR records form a run of APP2 segments in a plain buffer, and the XMP
// packet is an APP1 near the start. In the stream tests a shorter replacement leaves the file's
// length as it was, with filler taking up the difference. Buffers the library hands out are copied
// into Bytes and released with MMemFree.
Bytes MakeTrailer(const Bytes& data) {
    ExtExifInfo* t = nullptr;
    EXPECT_EQ(0, MeCreateExtExifInfo(&t));
    EXPECT_EQ(0, MeSetExtExifFieldData(t, MEXIF_ID_TRAILER_DATA, data.data(), static_cast<int32_t>(data.size())));
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(0, MeMakeExtExifData(t, &bytes, &size));
    Bytes out(bytes, bytes + size);
    MMemFree(nullptr, bytes);
    MeFreeExtExifInfo(t);
    return out;
}

TEST(ExifTrailer, MakeAddAndRead) {
    // Twelve bytes follow the data: four fixed ones, QV, a big-endian length and FF EA. The length
    // leaves out the last two bytes, so 3 + 12 = 15 bytes in all give 0x0D.
    EXPECT_EQ(Bytes({0x61, 0x62, 0x63, 1, 0, 0, 1, 'Q', 'V', 0, 0, 0, 0x0D, 0xFF, 0xEA}), MakeTrailer(Text("abc")));

    MStream* s = OpenMemory(BaseJpeg());
    const Bytes t100 = MakeTrailer(Bytes(88, 0x55));  // 100 bytes in all
    ASSERT_EQ(100u, t100.size());
    ASSERT_EQ(0, MeAddExtExifToJpegFile(s, t100.data(), 100));
    const int32_t withTrailer = MStreamGetSize(s);
    EXPECT_EQ(static_cast<int32_t>(BaseJpeg().size() + 100), withTrailer);
    // A shorter one overwrites it behind 0xFF fill: the file keeps its length.
    const Bytes t40 = MakeTrailer(Bytes(28, 0x66));
    ASSERT_EQ(0, MeAddExtExifToJpegFile(s, t40.data(), 40));
    EXPECT_EQ(withTrailer, MStreamGetSize(s));
    const Bytes all = StreamBytes(s);
    // The last 100 bytes are the old trailer's room: 60 bytes of fill, then the new 40.
    EXPECT_EQ(Bytes(60, 0xFF), Bytes(all.end() - 100, all.end() - 40));
    ExtExifInfo* info = nullptr;
    ASSERT_EQ(0, MeGetExtExifInfo(s, &info));
    EXPECT_EQ(38u, info->length);
    uint32_t size = 0;
    ASSERT_EQ(0, MeGetExtExifFieldData(info, MEXIF_ID_TRAILER_DATA, nullptr, &size));
    EXPECT_EQ(28u, size);
    Bytes data(28);
    // With a buffer given, size is its capacity on entry, and one byte too few is an error.
    size = 27;
    EXPECT_EQ(MEXIF_ERR_INVALID, MeGetExtExifFieldData(info, MEXIF_ID_TRAILER_DATA, data.data(), &size));
    size = 28;
    ASSERT_EQ(0, MeGetExtExifFieldData(info, MEXIF_ID_TRAILER_DATA, data.data(), &size));
    EXPECT_EQ(Bytes(28, 0x66), data);
    uint32_t n = 0;
    size = 4;
    ASSERT_EQ(0, MeGetExtExifFieldData(info, MEXIF_ID_TRAILER_LENGTH, reinterpret_cast<uint8_t*>(&n), &size));
    EXPECT_EQ(28u, n);
    // The length may shorten the data held, never promise more than it.
    n = 29;
    EXPECT_EQ(MEXIF_ERR_INVALID, MeSetExtExifFieldData(info, MEXIF_ID_TRAILER_LENGTH, reinterpret_cast<uint8_t*>(&n), 4));
    EXPECT_EQ(MEXIF_ERR_INVALID, MeSetExtExifFieldData(info, MEXIF_ID_TRAILER_LENGTH, reinterpret_cast<uint8_t*>(&n), 2));
    n = 5;
    ASSERT_EQ(0, MeSetExtExifFieldData(info, MEXIF_ID_TRAILER_LENGTH, reinterpret_cast<uint8_t*>(&n), 4));
    EXPECT_EQ(15u, info->length);
    MeFreeExtExifInfo(info);
    MStreamClose(s);
}

Bytes WithEnd(const Bytes& end) { return Concat({BaseJpeg(), end}); }

TEST(ExifTrailer, BadEndingsAndLengths) {
    struct Case { const char* name; Bytes file; int32_t rc; };
    // A valid length is at least 10, the fixed bytes before FF EA, and at most the file's size
    // less 2. The twelve-byte case says 12 where 10 is the most.
    const Case cases[] = {
        {"plain JPEG", BaseJpeg(), MEXIF_ERR_READ},
        {"other ending", WithEnd({1, 2, 3}), MEXIF_ERR_READ},
        {"length 0", WithEnd({0, 0, 0, 0, 0xFF, 0xEA}), MEXIF_ERR_READ},
        {"length 9", WithEnd({0, 0, 0, 9, 0xFF, 0xEA}), MEXIF_ERR_READ},
        {"length past the start", WithEnd({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xEA}), MEXIF_ERR_READ},
        {"length of the whole file", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0xFF, 0xEA}, MEXIF_ERR_READ},
        {"one byte", {0xEA}, MEXIF_ERR_READ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MStream* s = OpenMemory(c.file);
        // A junk pointer, so the check below proves that a failed read writes null.
        ExtExifInfo* info = reinterpret_cast<ExtExifInfo*>(1);
        EXPECT_EQ(c.rc, MeGetExtExifInfo(s, &info));
        EXPECT_EQ(nullptr, info);
        const Bytes t = MakeTrailer(Text("x"));
        // A plain JPEG takes a trailer, so it is left out here. The other endings make the add
        // fail with the bytes untouched.
        if (std::string(c.name) != "plain JPEG") {
            EXPECT_EQ(MEXIF_ERR_READ, MeAddExtExifToJpegFile(s, t.data(), static_cast<uint32_t>(t.size())));
            EXPECT_EQ(c.file, StreamBytes(s));
        }
        MStreamClose(s);
    }
    // The largest length that fits: a trailer that is the whole file.
    MStream* s = OpenMemory({0xAA, 0, 1, 0, 0, 'Q', 'V', 0, 0, 0, 0x0B, 0xFF, 0xEA});
    ExtExifInfo* info = nullptr;
    ASSERT_EQ(0, MeGetExtExifInfo(s, &info));
    EXPECT_EQ(11u, info->length);
    EXPECT_EQ(0xAA, info->data[0]);
    MeFreeExtExifInfo(info);
    MStreamClose(s);
}

// d is the data size, t the total room asked for, and payloads the bytes expected in each record.
// A record holds at most 65514 payload bytes, so 70000 splits into 65514 and 4486. Room past the
// data gets records of its own.
TEST(ExifApp2Records, WriteAndRead) {
    struct Case { uint32_t d, t; std::vector<uint32_t> payloads; };
    const Case cases[] = {{100, 200, {100, 100}}, {70000, 70000, {65514, 4486}}, {0, 10, {10}},
                          {65514, 65515, {65514, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.d) + "/" + std::to_string(c.t));
        Bytes data(c.d);
        for (uint32_t i = 0; i < c.d; ++i) data[i] = static_cast<uint8_t>(i * 31);
        const uint32_t room = 22 * static_cast<uint32_t>(c.payloads.size()) + c.t;
        Bytes out(room, 0xCC);
        EXPECT_EQ(MEXIF_ERR_TOO_LARGE, MeWriteExifApp2(out.data(), room - 1, 7, data.data(), c.d, c.t));
        ASSERT_EQ(0, MeWriteExifApp2(out.data(), room, 7, data.data(), c.d, c.t));
        size_t at = 0;
        for (size_t i = 0; i < c.payloads.size(); ++i) {
            // The segment length is big-endian and covers the payload and 20 header bytes; the
            // total and index below are little-endian.
            EXPECT_EQ(c.payloads[i] + 20, static_cast<uint32_t>((out[at + 2] << 8) | out[at + 3]));
            EXPECT_EQ(0, std::memcmp(&out[at + 4], "FPXR\0\0QV\0\0", 10));
            // Data records come first and take d bytes plus 22 for each record: with 100 of 200
            // the spare ones start at 122. For d = 0 the first record is already spare.
            const bool spare = at >= c.d + 22 * ((c.d + 65513) / 65514);
            // Spare records carry id 0 in place of 7, so a read by id passes them over; the index
            // still counts on.
            EXPECT_EQ(spare ? 0 : 7, out[at + 14]);
            EXPECT_EQ(c.t, out[at + 16] | (out[at + 17] << 8) | (out[at + 18] << 16) | (out[at + 19] << 24));
            EXPECT_EQ(i, out[at + 20] | (out[at + 21] << 8));
            if (spare) {
                EXPECT_EQ(0xFF, out[at + 22]);
            }
            at += 22 + c.payloads[i];
        }
        EXPECT_EQ(room, at);
        uint8_t* back = nullptr;
        uint32_t size = 0, total = 0;
        if (c.d == 0) {
            EXPECT_EQ(3, MeReadExifApp2(out.data(), room, 7, &back, &size, &total));
            continue;
        }
        ASSERT_EQ(0, MeReadExifApp2(out.data(), room, 7, &back, &size, &total));
        EXPECT_EQ(data, Bytes(back, back + size));
        EXPECT_EQ(c.t, total);
        MMemFree(nullptr, back);
    }
    EXPECT_EQ(0, MeWriteExifApp2(nullptr, 0, 1, nullptr, 0, 0));
    uint8_t buf[64];
    EXPECT_EQ(MEXIF_ERR_INVALID, MeWriteExifApp2(buf, 64, 1, buf, 10, 5));
}

TEST(ExifApp2Records, MalformedRuns) {
    Bytes good(22 + 5);
    ASSERT_EQ(0, MeWriteExifApp2(good.data(), 27, 2, reinterpret_cast<const uint8_t*>("hello"), 5, 5));
    struct Case { const char* name; Bytes run; int32_t rc; };
    // A run is read as a whole: a foreign, short or overlong segment after a good record makes the
    // read fail, and the five bytes already found are not handed out.
    const Case cases[] = {
        {"ICC profile", Concat({good, Segment(0xE2, Lit("ICC_PROFILE\0\1\1"))}), 3},
        {"short header", Concat({good, Segment(0xE2, Lit("FPXR\0\0QV"))}), 3},
        {"segment past the run", Bytes(good.begin(), good.end() - 1), 3},
        {"length 1", Concat({good, {0xFF, 0xE2, 0, 1}}), 3},
        {"no such id", Segment(0xFE, Text("comment only")), 3},
        {"too short", {0xFF, 0xE2, 0}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t* data = reinterpret_cast<uint8_t*>(1);
        uint32_t size = 9, total = 0;
        EXPECT_EQ(c.rc, MeReadExifApp2(c.run.data(), static_cast<uint32_t>(c.run.size()), 2, &data, &size, &total));
        EXPECT_EQ(nullptr, data);
        EXPECT_EQ(0u, size);
    }
    // A total below the data is raised to it.
    good[16] = 1;
    uint8_t* data = nullptr;
    uint32_t size = 0, total = 0;
    ASSERT_EQ(0, MeReadExifApp2(good.data(), 27, 2, &data, &size, &total));
    EXPECT_EQ(5u, total);
    MMemFree(nullptr, data);
}

// Owns a QZTXInfo for one scope. The constructor takes the result code to expect, since a refused
// block still yields an info object, which the destructor releases like the others.
struct Qztx {
    QZTXInfo* info = nullptr;
    Qztx(const uint8_t* block = nullptr, uint32_t size = 0, int32_t rc = 0) {
        EXPECT_EQ(rc, MeCreateQZTXInfo(&info, block, size));
    }
    ~Qztx() { MeDestoryQZTXInfo(info); }
    Bytes Make() {
        uint8_t* b = nullptr;
        uint32_t n = 0;
        EXPECT_EQ(0, MeMakeQZTXData(info, &b, &n));
        Bytes out(b, b + n);
        MMemFree(nullptr, b);
        return out;
    }
};

TEST(ExifQztx, MakeParseAndStream) {
    Qztx q;
    ASSERT_EQ(0, MeSetQZTXFieldData(q.info, 4097, reinterpret_cast<const uint8_t*>("abc"), 3));
    Bytes hundred(100);
    for (int i = 0; i < 100; ++i) hundred[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(0, MeSetQZTXFieldData(q.info, 4098, hundred.data(), 100));
    const Bytes block = q.Make();
    // A 16-byte header, two 12-byte slots and the 100 bytes of 4098 make 140. The three bytes of
    // 4097 do not reach the block: the count stays 2, but the second slot is all zeros.
    ASSERT_EQ(140u, block.size());
    EXPECT_EQ(0, std::memcmp(block.data(), "QZTX\x10\0\x01\x01\2\0\0\0\0\0\0\0", 16));
    // A slot holds the id at 0, the length at 4 and the data offset at 8. The first slot starts at
    // 16, so byte 24 gives the offset 40, right behind the slots.
    EXPECT_EQ(4098, block[16] | (block[17] << 8));
    EXPECT_EQ(40, block[24]);
    EXPECT_EQ(Bytes(12, 0), Bytes(block.begin() + 28, block.begin() + 40));

    Qztx parsed(block.data(), static_cast<uint32_t>(block.size()));
    uint32_t size = 0;
    ASSERT_EQ(0, MeGetQZTXFieldData(parsed.info, 4098, nullptr, &size));
    EXPECT_EQ(100u, size);
    Bytes back(100);
    size = 99;
    EXPECT_EQ(MEXIF_ERR_INVALID, MeGetQZTXFieldData(parsed.info, 4098, back.data(), &size));
    EXPECT_EQ(MEXIF_ERR_INVALID, MeGetQZTXFieldData(parsed.info, 4098, back.data(), nullptr));
    size = 100;
    ASSERT_EQ(0, MeGetQZTXFieldData(parsed.info, 4098, back.data(), &size));
    EXPECT_EQ(hundred, back);
    ASSERT_EQ(0, MeGetQZTXFieldData(parsed.info, 4097, nullptr, &size));
    EXPECT_EQ(0u, size);
    // Removing an entry leaves no length that promises its old bytes.
    ASSERT_EQ(0, MeSetQZTXFieldData(parsed.info, 4098, nullptr, 0));
    ASSERT_EQ(0, MeGetQZTXFieldData(parsed.info, 4098, back.data(), &size));
    EXPECT_EQ(0u, size);

    // Appended to a file without one: block and 20-byte trailer with total 37.
    MStream* s = OpenMemory(BaseJpeg());
    // The header plus one stray byte, 17 in all; with the 20-byte trailer the total is 37, and it
    // stands in the file's last four bytes.
    Bytes small = Concat({Bytes(block.begin(), block.begin() + 16), {9}});
    small[8] = 0;  // no entries
    ASSERT_EQ(0, MeAddedQZTXTOStream(s, small.data(), 17));
    Bytes all = StreamBytes(s);
    EXPECT_EQ(BaseJpeg().size() + 37, all.size());
    EXPECT_EQ(37, all[all.size() - 4]);
    uint32_t start = 0;
    ASSERT_EQ(0, MeFindQZTXTrailer(s, &start));
    EXPECT_EQ(BaseJpeg().size(), start);
    // The full block replaces it and the stream reads it back whole.
    ASSERT_EQ(0, MeAddedQZTXTOStream(s, block.data(), static_cast<uint32_t>(block.size())));
    uint8_t* read = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(0, MeReadQZTXFormStream(s, &read, &n));
    EXPECT_EQ(block, Bytes(read, read + n));
    MMemFree(nullptr, read);
    // A smaller block keeps the file's length: zeros, then the trailer.
    const int32_t before = MStreamGetSize(s);
    ASSERT_EQ(0, MeAddedQZTXTOStream(s, small.data(), 17));
    EXPECT_EQ(before, MStreamGetSize(s));
    ASSERT_EQ(0, MeReadQZTXFormStream(s, &read, &n));
    // With a count of 0 the reader returns the 16 header bytes alone; the stray 9 is not part of
    // the block.
    EXPECT_EQ(Bytes(small.begin(), small.begin() + 16), Bytes(read, read + n));
    MMemFree(nullptr, read);
    MStreamClose(s);
}

TEST(ExifQztx, MalformedBlocks) {
    Qztx q;
    Bytes hundred(100, 3);
    MeSetQZTXFieldData(q.info, 4097, hundred.data(), 100);
    Bytes block = q.Make();
    // An entry whose offset or length reaches past the block is skipped.
    for (uint32_t field : {8u, 4u}) {
        Bytes bad = block;
        // Raises the top byte of the slot's offset (8) or length (4), which puts it above two
        // billion; data1 then stays null.
        bad[16 + field + 3] = 0x7F;
        Qztx p(bad.data(), static_cast<uint32_t>(bad.size()));
        EXPECT_EQ(nullptr, p.info->data1);
    }
    Bytes huge = block;
    huge[8] = huge[9] = 0xFF;  // 65535 slots, far past the block
    Qztx h(huge.data(), static_cast<uint32_t>(huge.size()));
    EXPECT_NE(nullptr, h.info->data1);
    Bytes wrong = block;
    // Byte 4 holds the header size and must be 16. The info is created all the same, so it still
    // has to be released.
    wrong[4] = 17;
    Qztx w(wrong.data(), static_cast<uint32_t>(wrong.size()), MEXIF_ERR_INVALID);
    EXPECT_NE(nullptr, w.info);

    struct Case { const char* name; Bytes end; int32_t rc; };
    Bytes trailer = Concat({Bytes(block.begin(), block.begin() + 16), {0, 0, 0, 0}});
    auto withTotal = [&](uint32_t total, const Bytes& body) {
        Bytes t = trailer;
        t[16] = static_cast<uint8_t>(total);
        t[17] = static_cast<uint8_t>(total >> 8);
        t[18] = static_cast<uint8_t>(total >> 16);
        t[19] = static_cast<uint8_t>(total >> 24);
        return Concat({BaseJpeg(), body, t});
    };
    // The total given for this one is right, so the trailer is accepted and the read fails later,
    // on the slot count, with 2 in place of 3. That many 12-byte slots would not fit in a 32-bit
    // size either.
    Bytes manySlots = block;
    manySlots[8] = 0xFF;
    manySlots[11] = 0x7F;
    const Case cases[] = {
        {"no trailer", BaseJpeg(), 3},
        {"total past the start", withTotal(0x7FFFFFF0u, block), 3},
        {"total below a header", withTotal(20, block), 3},
        {"count past the stream", withTotal(static_cast<uint32_t>(manySlots.size() + 20), manySlots), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MStream* s = OpenMemory(c.end);
        uint8_t* read = reinterpret_cast<uint8_t*>(1);
        uint32_t n = 5;
        EXPECT_EQ(c.rc, MeReadQZTXFormStream(s, &read, &n));
        EXPECT_EQ(nullptr, read);
        MStreamClose(s);
    }
    EXPECT_EQ(MEXIF_ERR_INVALID, MeAddedQZTXTOStream(nullptr, block.data(), 17));
}

// The name with its zero is 29 bytes, marker and length are 4, so a packet of p bytes makes a
// segment of p + 33.
Bytes XmpSegment(const std::string& packet) {
    return Segment(0xE1, Concat({Lit("http://ns.adobe.com/xap/1.0/\0"), Text(packet)}));
}

// The reader returns what follows the name's 28 characters, so a result begins with the name's
// zero byte. With no packet the pointer stays null and the size 0, and the copy is empty.
Bytes ReadXmp(MStream* s, int32_t* rc) {
    uint8_t* p = nullptr;
    uint32_t n = 0;
    *rc = MeGetDuzerAzeInfoFromExif(s, &p, &n);
    Bytes out(p, p + n);
    MMemFree(nullptr, p);
    return out;
}

TEST(ExifXmp, ReadReplaceAndAdd) {
    TiffBuilder b;
    b.Short(b.AddDir(), 0x0112, {1});
    const Bytes exif = ExifApp1(b.Build());
    const std::string packet1200(1200 - 4 - 29, 'a'), packet1000(1000 - 4 - 29, 'b');
    MStream* s = OpenMemory(JpegWith(Concat({exif, XmpSegment(packet1200)})));
    int32_t rc = 0;
    EXPECT_EQ(Concat({{0}, Text(packet1200)}), ReadXmp(s, &rc));
    EXPECT_EQ(0, rc);
    const int32_t size = MStreamGetSize(s);
    // A shorter one keeps the old room: its length covers the spaces that follow.
    const Bytes seg1000 = XmpSegment(packet1000);
    ASSERT_EQ(1000u, seg1000.size());
    ASSERT_EQ(0, MeAddDuzerAzeInfoToJpegFile(s, seg1000.data(), 1000));
    EXPECT_EQ(size, MStreamGetSize(s));
    Bytes got = ReadXmp(s, &rc);
    // The 200 spaces are the old segment's 1200 bytes less the new 1000.
    EXPECT_EQ(Concat({{0}, Text(packet1000), Bytes(200, ' ')}), got);
    const Bytes all = StreamBytes(s);
    EXPECT_EQ(1198, (all[2 + exif.size() + 2] << 8) | all[2 + exif.size() + 3]);
    // A longer one grows the file.
    const Bytes seg1500 = XmpSegment(std::string(1500 - 33, 'c'));
    ASSERT_EQ(0, MeAddDuzerAzeInfoToJpegFile(s, seg1500.data(), 1500));
    EXPECT_EQ(size + 300, MStreamGetSize(s));
    EXPECT_EQ(1500u - 32, ReadXmp(s, &rc).size());
    MStreamClose(s);

    // Without one, the new segment goes right after the EXIF APP1, so EXIF stays first.
    s = OpenMemory(JpegWith(Concat({Segment(0xE0, Text("JFIF")), exif, Segment(0xE4, Text("kept"))})));
    ASSERT_EQ(0, MeAddDuzerAzeInfoToJpegFile(s, seg1000.data(), 1000));
    const Bytes added = StreamBytes(s);
    // SOI is 2 bytes and the JFIF segment 4 + 4 = 8, so this is the first byte after the EXIF
    // segment.
    const size_t at = 2 + 8 + exif.size();
    EXPECT_EQ(seg1000, Bytes(added.begin() + at, added.begin() + at + 1000));
    EXPECT_EQ(0xE4, added[at + 1001]);
    ExifInfo* info = nullptr;
    ASSERT_EQ(0, MeGetExifInfo(s, &info, 1));
    MeFreeExifInfo(info);
    MStreamClose(s);
}

TEST(ExifXmp, Malformed) {
    struct Case { const char* name; Bytes file; int32_t rc; };
    // A JPEG without XMP gives 0 and an empty result, which is not an error. An APP1 that has the
    // name but not its zero counts as having none.
    const Case cases[] = {
        {"not JPEG", Text("nope"), 3},
        {"no XMP", BaseJpeg(), 0},
        {"APP1 too short to be XMP", JpegWith(Segment(0xE1, Lit("http://ns.adobe.com/xap/1.0/"))), 0},
        {"length 0", JpegWith(Bytes{0xFF, 0xE1, 0, 0}), MEXIF_ERR_READ},
        {"cut", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x10}, MEXIF_ERR_READ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MStream* s = OpenMemory(c.file);
        int32_t rc = 0;
        EXPECT_TRUE(ReadXmp(s, &rc).empty());
        EXPECT_EQ(c.rc, rc);
        MStreamClose(s);
    }
    MStream* s = OpenMemory(BaseJpeg());
    const Bytes seg = XmpSegment("<x/>");
    Bytes wrongLength = seg;
    // The length field must agree with the size passed: 37 bytes need 35, and this one says 36.
    wrongLength[3] += 1;
    EXPECT_EQ(MEXIF_ERR_INVALID, MeAddDuzerAzeInfoToJpegFile(s, wrongLength.data(), static_cast<int32_t>(seg.size())));
    EXPECT_EQ(MEXIF_ERR_INVALID, MeAddDuzerAzeInfoToJpegFile(s, Segment(0xE2, Text("x")).data(), 5));
    EXPECT_EQ(BaseJpeg(), StreamBytes(s));
    MStreamClose(s);
    s = OpenMemory(Text("GIF89a..."));
    EXPECT_EQ(-1, MeAddDuzerAzeInfoToJpegFile(s, seg.data(), static_cast<int32_t>(seg.size())));
    MStreamClose(s);
}

}  // namespace
