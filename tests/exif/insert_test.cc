// Insertion of a block into a JPEG stream: the EXIF region, widening and growing, the
// picture size patched in, padding for large regions, reserved space, thumbnail swap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "exif/exif.h"
#include "exif/exif_fixture.h"
#include "exif/insert_internal.h"
#include "exif/tiff_view.h"
#include "support/support.h"

using namespace tz_exif_test;

namespace {

using Layout = std::vector<std::pair<uint8_t, uint32_t>>;  // marker, whole segment bytes

// The segments of a JPEG stream from SOI to SOS, walked by their lengths.
Layout SegmentsOf(const Bytes& f) {
    Layout out;
    // Starts behind the two SOI bytes, which are not checked.
    size_t at = 2;
    while (at + 4 <= f.size() && f[at] == 0xFF && f[at + 1] != 0xDA) {
        // A segment's length counts its own two bytes but not the marker, so the whole segment
        // takes 2 + len. Fill bytes are not skipped as in Picture: any left in the output would
        // show up as an entry with marker 0xFF and break the comparison.
        uint32_t len = (f[at + 2] << 8) | f[at + 3];
        out.push_back({f[at + 1], 2 + len});
        at += 2 + len;
    }
    // The marker that ended the walk, normally SOS, is added with size 0, so a test can look at
    // the entry after the last real segment.
    if (at + 2 <= f.size() && f[at] == 0xFF) out.push_back({f[at + 1], 0});
    return out;
}

// The stream bytes from the first DQT on: the picture, which insertion must not touch.
Bytes Picture(const Bytes& f) {
    size_t at = 2;
    while (at + 4 <= f.size() && !(f[at] == 0xFF && f[at + 1] == 0xDB)) {
        if (f[at + 1] == 0xFF) {  // a fill byte
            ++at;
            continue;
        }
        at += 2 + ((f[at + 2] << 8) | f[at + 3]);
    }
    // A length that points past the end of the file would make the iterator below invalid, so the
    // result is empty then.
    if (at > f.size()) return {};
    return Bytes(f.begin() + at, f.end());
}

Bytes App1Of(size_t total) {  // an Exif APP1 of `total` bytes, marker included
    TiffBuilder b;
    b.Short(b.AddDir(), 0x0112, {1});
    Bytes tiff = b.Build();
    // Ten bytes go to the marker, the length and the Exif signature, so a total of 100 leaves 90
    // for the TIFF part. The directory with its one entry needs 26 bytes (8 + 2 + 12 + 4); a total
    // under 36 would cut into it.
    tiff.resize(total - 10, 0);
    return ExifApp1(tiff);
}

// Eight bytes are marker, length and name; zeros fill the rest, so a total of 20 has 12 of them.
// It takes up space as an APP2 but carries no real extern data.
Bytes Fpxr(size_t total) { return Segment(0xE2, Concat({Text("FPXR"), Bytes(total - 8, 0)})); }

// A block made by the writer from a record holding only Orientation.
Bytes WriterBlock(const Bytes& ext = {}) {
    ExifInfo* info = nullptr;
    // The new record is not bare: blocks made here also hold 0xA002 and 0xA003, which the picture
    // size test finds patched after insertion.
    EXPECT_EQ(0, MeCreateExifInfo(&info, 1));
    uint16_t o = 8;
    MeSetExifFieldData(info, 0x0112, &o, 2);
    uint8_t* data = nullptr;
    int32_t size = 0;
    EXPECT_EQ(0, MeMakeExifDataWithExternStream(info, nullptr, 0, ext.empty() ? nullptr : ext.data(),
                                                static_cast<int32_t>(ext.size()), &data, &size));
    // The writer allocates the block, and it must go back through MeFreeExifData, so callers get a
    // copy.
    Bytes out(data, data + size);
    MeFreeExifData(data);
    MeFreeExifInfo(info);
    return out;
}

struct Inserted {
    int32_t rc;
    Bytes file;
    Bytes block;  // the caller's block after the call
};

// Runs one insertion on a fresh memory stream. `block` is taken by value because the call gets a
// writable pointer to it; the caller's bytes stay as they were for later comparison. The position
// check covers failing insertions as well, since they come through here too.
Inserted Insert(const Bytes& file, Bytes block, int32_t position = 0) {
    MStream* s = OpenMemory(file);
    MStreamSeek(s, MSTREAM_SEEK_BEGIN, position);
    Inserted r;
    r.rc = MeAddExifToJpegFile(s, block.data(), static_cast<int32_t>(block.size()));
    EXPECT_EQ(position, MStreamTell(s)) << "the position is restored";
    r.file = StreamBytes(s);
    r.block = block;
    MStreamClose(s);
    return r;
}

TEST(ExifInsert, ShorterBlockWidensItsApp1AndKeepsTheFileLength) {
    const Bytes file = JpegWith(Concat({App1Of(100), Fpxr(20)}));
    // The region is 100 + 20 = 120 bytes. A block of 90 leaves 30 over, which go into its APP1:
    // 120 bytes in all, with 118 in the length field.
    const Inserted r = Insert(file, App1Of(90));
    ASSERT_EQ(0, r.rc);
    EXPECT_EQ(file.size(), r.file.size());
    EXPECT_EQ(Layout({{0xE1, 120}, {0xDB, 69}, {0xC0, 19}, {0xC4, 31}, {0xC4, 181}, {0xC4, 31},
                      {0xC4, 181}, {0xDA, 0}}).front(), SegmentsOf(r.file).front());
    EXPECT_EQ(118, (r.file[4] << 8) | r.file[5]);
    EXPECT_EQ(Picture(file), Picture(r.file));
}

TEST(ExifInsert, LongerBlockGrowsTheFileAndMovesThePicture) {
    const Bytes file = JpegWith(Concat({App1Of(100), Fpxr(20)}));
    const Bytes block = App1Of(200);
    // The old region has 120 bytes, so a block of 200 moves the picture by 80. Starting at
    // position 7 shows that the stream's position is put back and plays no part in where the block
    // goes.
    const Inserted r = Insert(file, block, 7);
    ASSERT_EQ(0, r.rc);
    EXPECT_EQ(file.size() + 80, r.file.size());
    EXPECT_EQ(block.size(), SegmentsOf(r.file)[0].second);
    EXPECT_EQ(0xDB, SegmentsOf(r.file)[1].first);
    EXPECT_EQ(Picture(file), Picture(r.file));
}

// Segments the block carries after its APP1 stay visible when the APP1 is widened.
TEST(ExifInsert, WideningNeverHidesTheBlocksOtherSegments) {
    const Bytes block = WriterBlock(Bytes(300, 0x77));
    // 100 bytes are left over. Raising the APP1's length without also moving the FPXR segment
    // behind it would swallow the first 100 bytes of that segment, and a reader would no longer
    // find it.
    const Bytes file = JpegWith(Concat({App1Of(block.size() + 100)}));
    const Inserted r = Insert(file, block);
    ASSERT_EQ(0, r.rc);
    const Layout segs = SegmentsOf(r.file);
    ASSERT_GE(segs.size(), 3u);
    EXPECT_EQ(0xE1, segs[0].first);
    EXPECT_EQ(0xE2, segs[1].first);
    EXPECT_EQ(0xDB, segs[2].first);
    EXPECT_EQ(Picture(file), Picture(r.file));
    // The reader must find the extern data as well, which needs the FPXR segment to start exactly
    // where the widened APP1 ends.
    MStream* s = OpenMemory(r.file);
    uint8_t* ext = nullptr;
    int32_t n = 0;
    ASSERT_EQ(0, MeGetExternStreamData(s, &ext, &n));
    EXPECT_EQ(Bytes(300, 0x77), Bytes(ext, ext + n));
    MeFreeExifData(ext);
    MStreamClose(s);
}

TEST(ExifInsert, WhereTheRegionIs) {
    // Lit keeps the zero bytes; a std::string made from the plain literal would stop at the first
    // one. 14 bytes and the 4 of marker and length give the 18 expected below.
    const Bytes app0 = Segment(0xE0, Lit("JFIF\0\1\2\0\0\1\0\1\0\0"));
    const Bytes exif = App1Of(60), block = WriterBlock();
    const Bytes dht = Segment(0xC4, Bytes(4, 0)), app2 = Fpxr(30), com = Segment(0xFE, Text("c"));
    // Expected segments before the picture; length 0: the block's APP1, widened as needed.
    struct Case { const char* name; Bytes segments; Layout expect; };
    // The region starts at the first Exif APP1 or, without one, where the leading APPn and comment
    // segments start. It runs on through such segments and fill bytes and ends at the first other
    // marker. So in "a table ends the region" the APP2 behind the DHT stays, while in "the first
    // Exif APP1 starts it" the comment and DHT in front stay and the APP2 behind goes.
    const Case cases[] = {
        {"APP0 before the Exif APP1 stays", Concat({app0, exif}), {{0xE0, 18}, {0xE1, 0}}},
        {"without EXIF the APPn run is replaced", Concat({app0, com}), {{0xE1, 0}}},
        {"a table ends the region", Concat({exif, dht, app2}), {{0xE1, 0}, {0xC4, 8}, {0xE2, 30}}},
        {"the first Exif APP1 starts it", Concat({com, dht, exif, app2}), {{0xFE, 5}, {0xC4, 8}, {0xE1, 0}}},
        {"fill bytes inside the region", Concat({exif, {0xFF, 0xFF}, com}), {{0xE1, 0}}},
        {"empty region", Concat({dht}), {{0xE1, 0}, {0xC4, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = JpegWith(c.segments);
        const Inserted r = Insert(file, block);
        ASSERT_EQ(0, r.rc);
        Layout got = SegmentsOf(r.file);
        // Padding left of the old region follows the block's APP1 as comment segments.
        for (size_t i = 0; i + 1 < got.size();)
            if (got[i].first == 0xE1 && got[i + 1].first == 0xFE && c.expect.size() <= i + 1) got.erase(got.begin() + i + 1);
            else ++i;
        // At least one entry more than expected: the DQT checked after the loop is read at that
        // index.
        ASSERT_GT(got.size(), c.expect.size());
        for (size_t i = 0; i < c.expect.size(); ++i) {
            EXPECT_EQ(c.expect[i].first, got[i].first) << i;
            if (c.expect[i].second) {
                EXPECT_EQ(c.expect[i].second, got[i].second) << i;
            } else {
                // The block may have been widened to fill the old region, so its own size is just
                // the lower bound.
                EXPECT_GE(got[i].second, block.size()) << i;
            }
        }
        EXPECT_EQ(0xDB, got[c.expect.size()].first);
        EXPECT_EQ(Picture(file), Picture(r.file));
    }
}

TEST(ExifInsert, PictureSizeIsPatchedAndApp0Dropped) {
    Bytes block = Concat({Segment(0xE0, Text("JFIF")), WriterBlock()});
    const Inserted r = Insert(BaseJpeg(), block);
    ASSERT_EQ(0, r.rc);
    // The stream kept its APP0, so the block's own is gone; APP0 was the region.
    const Layout segs = SegmentsOf(r.file);
    EXPECT_EQ(0xE1, segs[0].first);
    BlockView v;
    // Skips SOI, because a block starts at its first marker. The size given covers the rest of the
    // file, not just the block.
    ASSERT_TRUE(v.Load(r.file.data() + 2, static_cast<int32_t>(r.file.size() - 2)));
    EXPECT_EQ(64u, v.dirs["Exif"].Find(0xA002)->field);
    EXPECT_EQ(48u, v.dirs["Exif"].Find(0xA003)->field);
}

TEST(ExifInsert, FailuresLeaveTheStreamUnchanged) {
    const Bytes block = WriterBlock();
    Bytes sosFirst = JpegWith(App1Of(40));
    // Replace the SOF0 marker by an APP15 so that SOS comes first.
    for (size_t i = 2; i + 1 < sosFirst.size(); ++i)
        if (sosFirst[i] == 0xFF && sosFirst[i + 1] == 0xC0) {
            // APP15 has a length field like SOF0, so the walk over the segments still works and
            // arrives at SOS without having seen a frame header.
            sosFirst[i + 1] = 0xEF;
            break;
        }
    struct Case { const char* name; Bytes file; int32_t rc; };
    // The 30-byte cut falls inside the 40-byte APP1, which ends at byte 42. A length of 1 is
    // impossible because the field counts its own two bytes. An empty stream is a read error, not
    // the -1 of a stream that holds something other than JPEG.
    const Case cases[] = {{"no SOF before SOS", sosFirst, 3},
                          {"not JPEG", Text("not a jpeg at all"), -1},
                          {"cut in the header", Bytes(sosFirst.begin(), sosFirst.begin() + 30), MEXIF_ERR_READ},
                          {"segment length 1", JpegWith(Bytes{0xFF, 0xE0, 0, 1, 0, 0}), MEXIF_ERR_READ},
                          {"empty", {}, MEXIF_ERR_READ}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Inserted r = Insert(c.file, block);
        EXPECT_EQ(c.rc, r.rc);
        // Holds only if the headers are fully checked before the first byte is written.
        EXPECT_EQ(c.file, r.file);
    }
    Bytes b = block;
    MStream* s = OpenMemory(BaseJpeg());
    EXPECT_EQ(MEXIF_ERR_INVALID, MeAddExifToJpegFile(nullptr, b.data(), 4));
    EXPECT_EQ(MEXIF_ERR_INVALID, MeAddExifToJpegFile(s, nullptr, 4));
    EXPECT_EQ(MEXIF_ERR_INVALID, MeAddExifToJpegFile(s, b.data(), 0));
    EXPECT_EQ(MEXIF_ERR_INVALID, MExif_AddExifToJpegFile(s, b.data(), 0));
    MStreamClose(s);
}

// A region far larger than any APP1: the rest becomes comment segments, never fill.
TEST(ExifInsert, LargeRegionIsPaddedWithSegments) {
    // The region is 60000 + 65000 + 30000 = 155000 bytes, more than two segments of the largest
    // size can cover.
    const Bytes file = JpegWith(Concat({App1Of(60000), Fpxr(65000), Fpxr(30000)}));
    const Bytes block = WriterBlock();
    const Inserted r = Insert(file, block);
    ASSERT_EQ(0, r.rc);
    EXPECT_EQ(file.size(), r.file.size());
    const Layout segs = SegmentsOf(r.file);
    EXPECT_EQ(0xE1, segs[0].first);
    EXPECT_EQ(0xFFFFu + 2, segs[0].second);  // widened as far as an APP1 goes
    // After an APP1 of 65537 bytes, 155000 - 65537 = 89463 bytes remain, so a single comment
    // segment cannot fill the gap either.
    size_t i = 1;
    while (segs[i].first == 0xFE) ++i;
    EXPECT_GT(i, 1u);
    EXPECT_EQ(0xDB, segs[i].first);
    EXPECT_EQ(Picture(file), Picture(r.file));
}

TEST(ExifInsert, CompositionPlans) {
    struct Case { uint32_t app1; uint64_t room; uint32_t widen; uint64_t padding; };
    // Block: one APP1 segment of `app1` bytes (length app1 - 2).
    const Case cases[] = {{100, 100, 0, 0}, {100, 90, 0, 0}, {100, 130, 30, 0},
                          {65537, 65538, 0, 4}, {65536, 65538, 0, 4}, {65534, 65538, 0, 4},
                          {65533, 65538, 1, 4}, {60000, 200000, 5537, 200000 - 65537}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.app1) + " in " + std::to_string(c.room));
        // The length field excludes the marker: 65537 bytes give 0xFFFF, the largest value it can
        // hold.
        Bytes block = {0xFF, 0xE1, static_cast<uint8_t>((c.app1 - 2) >> 8), static_cast<uint8_t>(c.app1 - 2)};
        block.resize(c.app1, 0);
        const tz_exif::Composition p = tz_exif::PlanComposition(block.data(), c.app1, c.room);
        EXPECT_EQ(c.widen, p.widen);
        EXPECT_EQ(c.padding, p.padding);
        if (c.app1 <= c.room) {
            // More than the room is allowed: 65537 with 4 bytes of padding is 65541 for a room of
            // 65538, and the file grows by 3.
            EXPECT_GE(p.total(), c.room);
        }
    }
}

TEST(ExifInsert, IntoAFileOnDisk) {
    const std::string path = tz_test::TempDir() + "/photo.jpg";
    const Bytes file = JpegWith(App1Of(80));
    ASSERT_TRUE(tz_test::WriteFile(path, file));
    MStream* s = MStreamOpenFromFileS(path.c_str(), 4);
    ASSERT_NE(nullptr, s);
    Bytes block = App1Of(300);
    ASSERT_EQ(0, MeAddExifToJpegFile(s, block.data(), static_cast<int32_t>(block.size())));
    // Closed before the file is read back, so that the writes have reached the disk.
    MStreamClose(s);
    const Bytes out = tz_test::ReadFile(path);
    // The 80-byte APP1 gives way to 300 bytes.
    EXPECT_EQ(file.size() + 220, out.size());
    EXPECT_EQ(Picture(file), Picture(out));
}

TEST(ExifInsert, ReservedSpace) {
    const Bytes file = JpegWith(Concat({App1Of(200), Segment(0xFE, Text("after"))}));
    {
        MStream* s = OpenMemory(file);
        Bytes block = WriterBlock();
        // Here the Exif APP1 alone is the space: the block is widened to its 200 bytes and the
        // comment after it stays. MeAddExifToJpegFile would count that comment as part of the
        // region and replace it.
        ASSERT_EQ(0, MeAddExifToReservedSpaceInJpegFile(s, block.data(), static_cast<int32_t>(block.size())));
        const Bytes out = StreamBytes(s);
        EXPECT_EQ(file.size(), out.size());
        const Layout segs = SegmentsOf(out);
        EXPECT_EQ(Layout({{0xE1, 200}, {0xFE, 9}}), Layout(segs.begin(), segs.begin() + 2));
        MStreamClose(s);
    }
    {
        MStream* s = OpenMemory(file);
        Bytes block = App1Of(260);
        ASSERT_EQ(0, MeAddExifToReservedSpaceInJpegFile(s, block.data(), static_cast<int32_t>(block.size())));
        // The block is 60 bytes longer than the space. The stream is left at its new end, not put
        // back as MeAddExifToJpegFile does.
        EXPECT_EQ(static_cast<int32_t>(file.size() + 60), MStreamTell(s));
        const Bytes out = StreamBytes(s);
        const Layout segs = SegmentsOf(out);
        EXPECT_EQ(Layout({{0xE1, 260}, {0xFE, 9}}), Layout(segs.begin(), segs.begin() + 2));
        EXPECT_EQ(Picture(file), Picture(out));
        MStreamClose(s);
    }
    MStream* s = OpenMemory(NoAppJpeg());
    Bytes block = WriterBlock();
    // Without an Exif APP1 there is no reserved space, and the call does not make any.
    EXPECT_EQ(3, MeAddExifToReservedSpaceInJpegFile(s, block.data(), static_cast<int32_t>(block.size())));
    MStreamClose(s);
}

TEST(ExifInsert, ReplaceThumbnail) {
    ExifInfo* info = nullptr;
    ASSERT_EQ(0, MeCreateExifInfo(&info, 1));
    // `other` serves twice: its first 50 bytes as extern data, all 100 as the new thumbnail. It is
    // no JPEG, so the swap must take the bytes as they are.
    const Bytes thumb = ThumbJpeg(), other(100, 0x42);
    uint8_t* block = nullptr;
    int32_t size = 0;
    ASSERT_EQ(0, MeMakeExifDataWithExternStream(info, thumb.data(), static_cast<int32_t>(thumb.size()),
                                                other.data(), 50, &block, &size));
    // Pointer and size go in by address, since the new thumbnail can need a block of another size.
    ASSERT_EQ(0, MeReplaceThumbnailInExif(&block, &size, other.data(), 100));
    BlockView v;
    ASSERT_TRUE(v.Load(block, size));
    const DirView& ifd1 = v.dirs["IFD1"];
    EXPECT_EQ(100u, ifd1.Find(0x0202)->field);
    const uint32_t at = ifd1.Find(0x0201)->field;
    // The thumbnail's offset (0x0201) plus its length reaches the end of the TIFF data, so nothing
    // may follow it there.
    EXPECT_EQ(v.tiff.size(), at + 100u);
    EXPECT_EQ(other, Bytes(v.tiff.begin() + at, v.tiff.end()));
    // The FPXR segment after the APP1 is kept.
    EXPECT_EQ(0xE2, block[v.app1Size + 1]);
    // The FPXR segment has 17 bytes before its 50 of data: marker, length and a 13-byte header.
    EXPECT_EQ(static_cast<uint32_t>(size), v.app1Size + 17 + 50);
    MeFreeExifData(block);
    // No thumbnail: nothing to replace.
    ASSERT_EQ(0, MeMakeExifData(info, 0, &block, &size));
    Bytes before(block, block + size);
    // Having no thumbnail counts as success and leaves the block byte for byte the same.
    ASSERT_EQ(0, MeReplaceThumbnailInExif(&block, &size, other.data(), 100));
    EXPECT_EQ(before, Bytes(block, block + size));
    MeFreeExifData(block);
    // A thumbnail placed before IFD1 would take IFD1 with it: refused.
    {
        TiffBuilder tb;
        int ifd0 = tb.AddDir(), ifd1 = tb.AddDir();
        tb.SetNext(ifd0, ifd1);
        tb.Long(ifd1, 0x0201, 8);  // the "thumbnail" is IFD0 itself
        tb.Long(ifd1, 0x0202, 10);
        const Bytes app1 = ExifApp1(tb.Build());
        // The block comes from MMemAlloc because MeFreeExifData releases it in the end; a vector's
        // memory could not be handed over like this.
        uint8_t* b = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(app1.size())));
        std::memcpy(b, app1.data(), app1.size());
        size = static_cast<int32_t>(app1.size());
        EXPECT_EQ(3, MeReplaceThumbnailInExif(&b, &size, other.data(), 100));
        EXPECT_EQ(app1, Bytes(b, b + size));
        MeFreeExifData(b);
    }
    // The length field claims 0x4000 bytes but the buffer has 5, so the swap must check it against
    // `size` before reading further.
    Bytes broken = {0xFF, 0xE1, 0x40, 0x00, 'E'};
    uint8_t* b = static_cast<uint8_t*>(MMemAlloc(nullptr, 5));
    std::memcpy(b, broken.data(), 5);
    size = 5;
    EXPECT_EQ(3, MeReplaceThumbnailInExif(&b, &size, other.data(), 100));
    MeFreeExifData(b);
    MeFreeExifInfo(info);
}

TEST(ExifInsert, Helpers) {
    Bytes block = Concat({Segment(0xE0, Text("JFIF")), Segment(0xE1, Text("x"))});
    // Returns the size that is left: 8 bytes of APP0 go, and the 5-byte APP1 moves to the front of
    // the buffer.
    EXPECT_EQ(5, MeRemoveApp0FromBuffer(block.data(), static_cast<int32_t>(block.size())));
    EXPECT_EQ(Segment(0xE1, Text("x")), Bytes(block.begin(), block.begin() + 5));
    // Takes the size of the whole segment, so 40 is stored as 38. It returns 0 for sizes no
    // segment can have: 3 is less than marker and length, 70000 is more than 65537.
    EXPECT_EQ(1, MeSetApp1LengthInBuffer(block.data(), 40));
    EXPECT_EQ(38, (block[2] << 8) | block[3]);
    EXPECT_EQ(0, MeSetApp1LengthInBuffer(block.data(), 3));
    EXPECT_EQ(0, MeSetApp1LengthInBuffer(block.data(), 70000));

    MStream* s = OpenMemory(BaseJpeg());
    MStreamSeek(s, MSTREAM_SEEK_BEGIN, 9);
    EXPECT_EQ(1, MeStreamHasApp0(s));
    EXPECT_EQ(9, MStreamTell(s));
    MStreamClose(s);
    s = OpenMemory(NoAppJpeg());
    EXPECT_EQ(0, MeStreamHasApp0(s));
    MStreamClose(s);

    s = OpenMemory(Text("0123456789"));
    // Three bytes of buffer for a move of eight, so the move has to run in several pieces.
    uint8_t buf[3];
    MStreamSeek(s, MSTREAM_SEEK_END, 0);
    // Stretches the stream from 10 to 14 bytes, the end of the move's target.
    MStreamWrite(s, "____", 4);
    // Moves 8 bytes from offset 2 to offset 6. Source and target overlap at 6 to 9, so the copy
    // must run from the end backwards or it would overwrite bytes still to be read. A move towards
    // the start, from 6 to 2, is refused.
    ASSERT_EQ(0, MeStreamMoveTail(s, 2, 8, 6, buf, 3));
    EXPECT_EQ(Text("01234523456789"), StreamBytes(s));
    EXPECT_EQ(MEXIF_ERR_INVALID, MeStreamMoveTail(s, 6, 2, 2, buf, 3));
    MStreamSeek(s, MSTREAM_SEEK_BEGIN, 12);
    // The characters "89", high byte first; they are the last two bytes, so the next read has
    // nothing left.
    EXPECT_EQ(0x3839, MeStreamReadBE16(s));
    EXPECT_EQ(-1, MeStreamReadBE16(s));  // a short read is no value
    MStreamClose(s);

    // `n` is the wanted size on entry and the size obtained on return, so a caller must go by the
    // returned value.
    int32_t n = 32768;
    void* p = MeAllocHalving(&n);
    EXPECT_NE(nullptr, p);
    EXPECT_EQ(32768, n);
    MeFreeBuffer(p);
}

}  // namespace
