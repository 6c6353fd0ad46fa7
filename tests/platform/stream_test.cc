/*
 * Checks the stream API against real files in temporary folders, caller-owned memory blocks and
 * growable memory. A table of operation lists drives one loop, which opens the stream by kind,
 * runs each step and compares both the step's answer and the position afterwards. Separate tests
 * cover open modes, path operations, copying, wide paths and the 64-bit descriptor family. Data is
 * derived from its position in the stream, so the table's reads need no stored copy of what was
 * written. Steps in a table row build on each other, so their order matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/stream_internal.h"
#include "support/support.h"

namespace {

// The shifted term keeps the pattern from repeating every 256 bytes, so data taken from the wrong
// chunk is noticed. Position 0 gives 0, 256 gives (1792 + 1) & 0xFF = 1, and 16384 gives 64.
uint8_t patternAt(int64_t pos) { return static_cast<uint8_t>((pos * 7 + (pos >> 8)) & 0xFF); }

// Selects the opener in the table test and whether the guard byte behind the block is checked.
enum class Kind { File, Fixed, Growable };

// One step of a case. Position carries over from the step before, so inserting or removing a step
// changes what the later ones must expect.
struct Op {
    char op;       // w write, r read, s seek, z size, S set size, f flush
    // Seeks pass this as an unsigned 16-bit origin; a size may be negative, as in the step that
    // sets -3 and expects 0.
    int32_t a;     // byte count, origin, or size
    int32_t b;     // seek offset
    // For seeks 0 means done. An origin of 3 gives 1 on the memory streams but 0 on a file, and a
    // file seek before the start gives -1.
    int64_t want;  // the operation's answer
    int32_t tell;  // position afterwards
};

struct Case {
    const char* name;
    Kind kind;
    int32_t blockSize;  // fixed: buffer size; growable: size given at open
    std::vector<Op> ops;
    // Compared with the stream's own capacity field. A first chunk of 4096 cannot hold 5000 bytes,
    // so one chunk of 16384 is added and the total is 20480.
    int32_t capacity;   // memory streams: data bytes of all chunks at the end (-1: skip)
};

// Writes put patternAt(position) at each position; reads check the same pattern.
const Case kCases[] = {
    {"growable grows in 16 KiB chunks", Kind::Growable, 0,
     {{'w', 20000, 0, 20000, 20000}, {'z', 0, 0, 20000, 20000},
      {'s', 0, 16384, 0, 16384},  // a chunk's end stays in that chunk
      {'r', 100, 0, 100, 16484}, {'r', 5000, 0, 3516, 20000}, {'r', 10, 0, 0, 20000}},
     32768},
    {"growable with a small first chunk", Kind::Growable, 4096,
     {{'w', 5000, 0, 5000, 5000}, {'s', 0, 4000, 0, 4000}, {'r', 1000, 0, 1000, 5000}},
     4096 + 16384},
    {"growable seeks clamp into the data", Kind::Growable, 0,
     {{'w', 50, 0, 50, 50}, {'s', 0, -5, 0, 0}, {'s', 0, 999999, 0, 50},
      {'s', 2, -20, 0, 30}, {'s', 1, -10, 0, 40}, {'s', 1, 10, 0, 50},
      {'s', 3, 0, 1, 50},  // unknown origin: refused, nothing moves
      {'r', 1, 0, 0, 50}},
     16384},
    {"growable set size shrinks only", Kind::Growable, 0,
     {{'w', 50, 0, 50, 50}, {'S', 100, 0, 50, 50}, {'z', 0, 0, 50, 50},
      {'S', 20, 0, 20, 50}, {'z', 0, 0, 20, 50}, {'s', 0, 0, 0, 0}, {'r', 30, 0, 20, 20},
      {'S', -3, 0, 0, 20}, {'z', 0, 0, 0, 20}, {'f', 0, 0, 1, 20}},
     16384},
    {"growable write across many chunks", Kind::Growable, 0,
     {{'w', 16384, 0, 16384, 16384}, {'w', 40000, 0, 40000, 56384}, {'s', 0, 16380, 0, 16380},
      {'r', 32768, 0, 32768, 49148}, {'s', 2, -49148, 0, 0}, {'r', 56384, 0, 56384, 56384}},
     16384 * 4},
    {"fixed block: short writes and clamped seeks", Kind::Fixed, 10,
     {{'w', 15, 0, 10, 10}, {'w', 1, 0, 0, 10}, {'s', 1, 5, 0, 10}, {'z', 0, 0, 10, 10},
      {'s', 1, -4, 0, 6}, {'r', 10, 0, 4, 10}, {'s', 3, 0, 1, 10}, {'f', 0, 0, 1, 10}},
     10},
    {"fixed block of zero bytes", Kind::Fixed, 0,
     {{'w', 1, 0, 0, 0}, {'r', 1, 0, 0, 0}, {'z', 0, 0, 0, 0}}, 0},
    {"file: reads at the end, seeks, no set size", Kind::File, 0,
     {{'w', 15, 0, 15, 15}, {'s', 1, -5, 0, 10}, {'r', 10, 0, 5, 15}, {'r', 1, 0, 0, 15},
      {'s', 3, 4, 0, 4},  // any other origin seeks from the start
      {'s', 2, 2, 0, 6}, {'r', 3, 0, 3, 9}, {'z', 0, 0, 15, 9}, {'S', 5, 0, -1, 9},
      {'f', 0, 0, 1, 9}, {'s', 0, -1, -1, 9}},
     -1},
};

// Runs the rows of the table one after another, each on a fresh stream. The traces name the row
// and step in a failure message, since the checks are shared by all rows.
TEST(Stream, TableOfCases) {
    const std::string dir = tz_test::TempDir();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The extra byte is a guard at index blockSize. It also keeps the vector non-empty for a
        // block of zero bytes, so data() is not null; a null block is how the growable stream is
        // requested.
        std::vector<uint8_t> block(static_cast<size_t>(c.blockSize) + 1, 0xEE);
        MStream* s = nullptr;
        switch (c.kind) {
            // Mode 5 both reads and writes and starts from an empty file, which the file row needs
            // because it reads back what it wrote.
            case Kind::File: s = MStreamOpenFromFileS((dir + "/f").c_str(), 5); break;
            case Kind::Fixed: s = MStreamOpenFromMemoryBlock(block.data(), c.blockSize); break;
            case Kind::Growable: s = MStreamOpenFromMemoryBlock(nullptr, c.blockSize); break;
        }
        ASSERT_NE(s, nullptr);
        std::vector<uint8_t> buf;
        for (size_t i = 0; i < c.ops.size(); i++) {
            const Op& op = c.ops[i];
            SCOPED_TRACE(testing::Message() << "op " << i << " " << op.op);
            // Taken before the operation moves the position, because the pattern of both writes
            // and reads is computed from where the operation starts.
            const int64_t pos = MStreamTell(s);
            int64_t got = 0;
            switch (op.op) {
                case 'w':
                    buf.resize(static_cast<size_t>(op.a));
                    // The whole request is filled even when a short write is expected. With a
                    // block of 10 and a request of 15, only the first 10 pattern bytes may be
                    // taken.
                    for (int32_t k = 0; k < op.a; k++) buf[static_cast<size_t>(k)] = patternAt(pos + k);
                    got = MStreamWrite(s, buf.data(), static_cast<uint32_t>(op.a));
                    break;
                case 'r':
                    // Zeroing removes the bytes left by an earlier write; otherwise a read that
                    // reported a count but stored nothing could still match the pattern.
                    buf.assign(static_cast<size_t>(op.a), 0);
                    got = MStreamRead(s, buf.data(), static_cast<uint32_t>(op.a));
                    // Covers just the bytes reported as read, so an answer of 0 or -1 skips the
                    // loop and is judged by the comparison after the switch.
                    for (int64_t k = 0; k < got; k++) {
                        ASSERT_EQ(buf[static_cast<size_t>(k)], patternAt(pos + k)) << "byte " << pos + k;
                    }
                    break;
                case 's': got = MStreamSeek(s, static_cast<uint16_t>(op.a), op.b); break;
                case 'z': got = MStreamGetSize(s); break;
                case 'S': got = MStreamSetSize(s, op.a); break;
                case 'f': got = MStreamFlush(s); break;
            }
            EXPECT_EQ(got, op.want);
            EXPECT_EQ(MStreamTell(s), op.tell);
        }
        // Has to come before the close, as the field belongs to the open stream. The file row uses
        // -1 to skip it.
        if (c.capacity >= 0) {
            EXPECT_EQ(s->capacity, c.capacity);
        }
        if (c.kind == Kind::Fixed) {
            // For the block of 10 this is index 10, the first byte that the 15-byte write would
            // spill into.
            EXPECT_EQ(block[static_cast<size_t>(c.blockSize)], 0xEE);  // never past the block
        }
        EXPECT_EQ(MStreamClose(s), 1);
    }
}

// Opens the same five-byte file in modes 0 to 7 and infers each mode's rights from a write, the
// resulting size and a read. After that it covers missing and null paths, the permissions of a
// created file and a negative memory size.
TEST(Stream, OpenModes) {
    const std::string dir = tz_test::TempDir();
    const std::string path = dir + "/m";
    ASSERT_TRUE(tz_test::WriteFile(path, std::string("hello")));
    struct Mode {
        uint16_t mode;
        bool canRead, canWrite;
        // Starting from "hello", 5 means untouched or overwritten in place, 2 means the file was
        // emptied first, and 7 means the two bytes went to the end.
        int32_t sizeAfterWrite;  // after writing "xy" at the start (or at the end: append)
    } modes[] = {{0, true, false, 5}, {1, true, false, 5}, {7, true, false, 5}, {2, false, true, 2},
                 {3, false, true, 7}, {4, true, true, 5}, {5, true, true, 2}, {6, true, true, 7}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(testing::Message() << "mode " << m.mode);
        // Restored for every mode, because the writable ones change the file and would spoil the
        // expected size of the next.
        ASSERT_TRUE(tz_test::WriteFile(path, std::string("hello")));
        MStream* s = MStreamOpenFromFileS(path.c_str(), m.mode);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(MStreamWrite(s, "xy", 2), m.canWrite ? 2u : 0u);
        MStreamFlush(s);
        EXPECT_EQ(MStreamGetSize(s), m.sizeAfterWrite);
        // After the write, modes 5 and 6 stand at the end of the file, where a read gives 0 even
        // if reading is allowed. Going back to the start makes the count depend on the mode alone.
        MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0);
        char c = 0;
        EXPECT_EQ(MStreamRead(s, &c, 1), m.canRead ? 1u : 0u);
        MStreamClose(s);
    }
    // Mode 1 does not create a file that is absent.
    EXPECT_EQ(MStreamOpenFromFileS((dir + "/missing").c_str(), 1), nullptr);
    EXPECT_EQ(MStreamOpenFromFileS(nullptr, 1), nullptr);
    MStream* created = MStreamFileCreateS((dir + "/new").c_str());
    ASSERT_NE(created, nullptr);
    MStreamClose(created);
    struct stat st;
    ASSERT_EQ(stat((dir + "/new").c_str(), &st), 0);
    // umask can only be read by setting it, so it is put back at once. The mask is shared by the
    // whole process. With a mask of 022 the created file must have 0644.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
    EXPECT_EQ(MStreamOpenFromMemoryBlock(nullptr, -1), nullptr);
}

// The steps share four paths and depend on order: a moves to b and back, c becomes a copy of a,
// then b is created again as a copy of the empty file.
TEST(Stream, FileOperationsByPath) {
    const std::string dir = tz_test::TempDir();
    const std::string a = dir + "/a", b = dir + "/b", c = dir + "/c", empty = dir + "/empty";
    ASSERT_TRUE(tz_test::WriteFile(a, std::string(3000, 'q')));
    ASSERT_TRUE(tz_test::WriteFile(empty, std::string()));

    EXPECT_EQ(MStreamFileExistsS(a.c_str()), 1);
    EXPECT_EQ(MStreamFileExistsS(b.c_str()), 0);
    EXPECT_EQ(MStreamFileGetSizeS(a.c_str()), 3000u);
    // A missing file gives the all-ones value, which keeps it distinct from an empty file's size
    // of 0.
    EXPECT_EQ(MStreamFileGetSizeS(b.c_str()), 0xFFFFFFFFu);

    EXPECT_EQ(MStreamFileMoveS(b.c_str(), a.c_str()), 1);  // destination first
    EXPECT_EQ(MStreamFileExistsS(a.c_str()), 0);
    // Rename takes the existing name first, the reverse of move and copy, so this brings the file
    // back to a.
    EXPECT_EQ(MStreamFileRenameS(b.c_str(), a.c_str()), 1);
    EXPECT_EQ(MStreamFileExistsS(a.c_str()), 1);

    EXPECT_EQ(MStreamFileCopyS(c.c_str(), a.c_str()), 1);
    EXPECT_EQ(tz_test::ReadFile(c), tz_test::ReadFile(a));
    // An empty source counts as a successful copy and must still create the destination; b did not
    // exist after the rename.
    EXPECT_EQ(MStreamFileCopyS(b.c_str(), empty.c_str()), 1);
    EXPECT_EQ(MStreamFileGetSizeS(b.c_str()), 0u);
    EXPECT_EQ(MStreamFileCopyS(b.c_str(), (dir + "/missing").c_str()), 0);
    // The source is fine here; the copy fails because the destination's folder does not exist.
    EXPECT_EQ(MStreamFileCopyS((dir + "/no/such/dir").c_str(), a.c_str()), 0);

    EXPECT_EQ(MStreamFileDeleteS(c.c_str()), 1);
    EXPECT_EQ(MStreamFileDeleteS(c.c_str()), 0);
    EXPECT_EQ(MStreamFileMoveS(b.c_str(), (dir + "/missing").c_str()), 0);
}

// Checks a copy onto an existing path in three situations: a source that cannot be read, a good
// source, and a destination that is a device.
TEST(Stream, FailedCopyKeepsTheDestination) {
    const std::string dir = tz_test::TempDir();
    const std::string good = dir + "/good", src = dir + "/src";
    ASSERT_TRUE(tz_test::WriteFile(good, std::string("precious bytes")));
    ASSERT_TRUE(tz_test::WriteFile(src, std::string(100000, 'z')));
    // A folder opens but does not read: the copy fails and the good file stays as it was.
    EXPECT_EQ(MStreamFileCopyS(good.c_str(), dir.c_str()), 0);
    const std::vector<uint8_t> kept = tz_test::ReadFile(good);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "precious bytes");
    std::string listing;
    // ls sorts the names and prints one per line when its output is captured, so the two expected
    // files give exactly this text.
    tz_test::RunCommand("ls " + tz_test::ShellQuote(dir), &listing);
    EXPECT_EQ(listing, "good\nsrc\n");  // no temporary left behind

    // A successful copy over an existing file replaces it and keeps its permissions.
    chmod(good.c_str(), 0640);
    EXPECT_EQ(MStreamFileCopyS(good.c_str(), src.c_str()), 1);
    // The old content was 14 bytes long, so the size alone shows that the new data arrived.
    EXPECT_EQ(tz_test::ReadFile(good).size(), 100000u);
    struct stat st;
    ASSERT_EQ(stat(good.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A device is written in place, never replaced: every write to /dev/full fails.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(MStreamFileCopyS("/dev/full", src.c_str()), 0);
        ASSERT_EQ(stat("/dev/full", &st), 0);
        // Had the copy put a regular file in the device's place, this would no longer be a
        // character device.
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

// This copy takes the source first, unlike the copy by path, and moves bytes from the source's
// current position to the destination's.
TEST(Stream, StreamToStreamCopy) {
    MStream* src = MStreamOpenFromMemoryBlock(nullptr, 0);
    std::vector<uint8_t> data(300000);
    for (size_t i = 0; i < data.size(); i++) data[i] = patternAt(static_cast<int64_t>(i));
    ASSERT_EQ(MStreamWrite(src, data.data(), static_cast<uint32_t>(data.size())), data.size());
    // Writing left the source at its end, where a copy would find nothing.
    MStreamSeek(src, MSTREAM_SEEK_BEGIN, 0);
    MStream* dst = MStreamOpenFromMemoryBlock(nullptr, 0);
    EXPECT_EQ(MStreamCopy(src, dst, 0), 0u);
    EXPECT_EQ(MStreamCopy(src, dst, 290000), 290000u);
    // Continues where the previous copy stopped: 300000 - 290000 leaves 10000 bytes, fewer than
    // the 50000 asked for.
    EXPECT_EQ(MStreamCopy(src, dst, 50000), 10000u);  // the source ends first
    std::vector<uint8_t> back(data.size());
    MStreamSeek(dst, MSTREAM_SEEK_BEGIN, 0);
    EXPECT_EQ(MStreamRead(dst, back.data(), static_cast<uint32_t>(back.size())), data.size());
    // Equality over the full length also shows that the second copy followed the first without a
    // gap or overlap.
    EXPECT_EQ(back, data);

    // A destination that fills up stops the copy at what it took.
    std::vector<uint8_t> small(1000);
    MStream* fixed = MStreamOpenFromMemoryBlock(small.data(), 1000);
    MStreamSeek(src, MSTREAM_SEEK_BEGIN, 0);
    EXPECT_EQ(MStreamCopy(src, fixed, 5000), 1000u);
    MStreamClose(fixed);
    MStreamClose(src);
    MStreamClose(dst);
}

// Copies unit by unit and adds the terminator. The vector owns the text, so a pointer from a
// temporary result is valid only until the end of the statement that uses it.
std::vector<MWChar> wide(const std::u16string& s) {
    std::vector<MWChar> w(s.begin(), s.end());
    w.push_back(0);
    return w;
}

TEST(Stream, WidePathsConvertToUtf8) {
    const std::string dir = tz_test::TempDir();
    // "burst-" + e-acute + an emoji (a surrogate pair) + ".jpg"
    const std::u16string tail = u"/burst-\u00E9\U0001F600.jpg";
    const std::string utf8 = dir + "/burst-\xC3\xA9\xF0\x9F\x98\x80.jpg";
    // Widens the folder's name byte by byte, which is right only while that name is ASCII.
    std::u16string path16(dir.begin(), dir.end());
    path16 += tail;
    std::vector<MWChar> path = wide(path16);

    MStream* s = MStreamFileCreateW(path.data());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(MStreamWrite(s, "abc", 3), 3u);
    MStreamClose(s);
    // Reading through the narrow path proves the conversion: the unit E9 became C3 A9, and the
    // pair D83D DE00 became the four bytes F0 9F 98 80.
    EXPECT_EQ(tz_test::ReadFile(utf8).size(), 3u);  // the file has the UTF-8 name
    EXPECT_EQ(MStreamFileExistsW(path.data()), 1);
    EXPECT_EQ(MStreamFileGetSize64W(path.data()), 3);
    s = MStreamOpenFromFileW(path.data(), 1);
    ASSERT_NE(s, nullptr);
    MStreamClose(s);
    MStream64* s64 = MStreamOpenFromFile64W(path.data(), 1);
    ASSERT_NE(s64, nullptr);
    EXPECT_EQ(MStreamGetSize64(s64), 3);
    MStreamClose64(s64);

    // An unpaired surrogate, and a path too long for the platform, are refused.
    std::u16string lone(dir.begin(), dir.end());
    lone += u"/x";
    // D800 is the first half of a pair and nothing follows it, so it has no valid UTF-8 form.
    lone += static_cast<char16_t>(0xD800);
    EXPECT_EQ(MStreamFileCreateW(wide(lone).data()), nullptr);
    std::u16string longPath(dir.begin(), dir.end());
    longPath += u"/" + std::u16string(5000, u'a');
    // Mode 2 creates files, so the refusal cannot be explained by the file merely being absent.
    EXPECT_EQ(MStreamOpenFromFileW(wide(longPath).data(), 2), nullptr);
    EXPECT_EQ(MStreamFileExistsW(wide(longPath).data()), 0);
    EXPECT_EQ(MStreamOpenFromFile64W(nullptr, 1), nullptr);
    EXPECT_EQ(MStreamFileGetSize64W(nullptr), -1);
}

// A sparse file past 4 GiB: the descriptor family keeps 64-bit sizes, the 32-bit family
// reports its failure value instead of a cut size.
TEST(Stream64, SparseFileBeyondFourGiB) {
    const std::string path = tz_test::TempDir() + "/big";
    // This is 5368709243. Cut to 32 bits it would be 1073741947, a believable positive size, so
    // truncation could not pass unnoticed.
    const int64_t far = (5ll << 30) + 123;
    MStream64* s = MStreamOpenFromFile64S(path.c_str(), 5);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(MStreamGetSize64(s), 0);
    // Seeking past the end succeeds and leaves a hole; the write that follows is what extends the
    // file.
    ASSERT_EQ(MStreamSeek64(s, MSTREAM_SEEK_BEGIN, far), 0);
    EXPECT_EQ(MStreamTell64(s), far);
    EXPECT_EQ(MStreamWrite64(s, "0123456789", 10), 10);
    EXPECT_EQ(MStreamGetSize64(s), far + 10);
    ASSERT_EQ(MStreamSeek64(s, MSTREAM_SEEK_END, -4), 0);
    char tail[8] = {};
    // Only 4 bytes remain of the 8 requested. The zeroed array supplies the terminator for the
    // string comparison.
    EXPECT_EQ(MStreamRead64(s, tail, 8), 4);
    EXPECT_STREQ(tail, "6789");
    // The read ended at far + 10, so going back 10 lands on the first digit.
    ASSERT_EQ(MStreamSeek64(s, MSTREAM_SEEK_CUR, -10), 0);
    EXPECT_EQ(MStreamTell64(s), far);
    EXPECT_EQ(MStreamWrite64(s, "ab", 2), 2);  // inside the file: the size stays
    EXPECT_EQ(MStreamGetSize64(s), far + 10);
    EXPECT_EQ(MStreamClose64(s), 1);

    EXPECT_EQ(MStreamFileGetSize64S(path.c_str()), far + 10);
    EXPECT_EQ(MStreamFileGetSizeS(path.c_str()), 0xFFFFFFFFu);
    MStream* f = MStreamOpenFromFileS(path.c_str(), 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(MStreamGetSize(f), -1);
    // The seek itself works on the large file; it is the position that does not fit the 32-bit
    // answer, hence -1 from the tell.
    EXPECT_EQ(MStreamSeek(f, MSTREAM_SEEK_END, 0), 0);
    EXPECT_EQ(MStreamTell(f), -1);
    MStreamClose(f);

    s = MStreamOpenFromFile64S(path.c_str(), 6);  // append: positioned at the end
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(MStreamTell64(s), far + 10);
    MStreamClose64(s);
    // Removes the file straight away because its apparent size is above 5 GiB.
    remove(path.c_str());
}

// Null arguments give -1, or 0 from close, while a live stream of the other family gives 0 from
// reads and writes. Both directions of the mix-up are tried.
TEST(Stream64, RefusalsAndForeignRecords) {
    EXPECT_EQ(MStreamOpenFromFile64S(nullptr, 1), nullptr);
    EXPECT_EQ(MStreamOpenFromFile64S("/nonexistent/x", 1), nullptr);
    EXPECT_EQ(MStreamRead64(nullptr, nullptr, 1), -1);
    EXPECT_EQ(MStreamWrite64(nullptr, nullptr, 1), -1);
    EXPECT_EQ(MStreamSeek64(nullptr, 0, 0), -1);
    EXPECT_EQ(MStreamTell64(nullptr), -1);
    EXPECT_EQ(MStreamGetSize64(nullptr), -1);
    EXPECT_EQ(MStreamClose64(nullptr), 0);
    EXPECT_EQ(MStreamFileGetSize64S(nullptr), -1);
    EXPECT_EQ(MStreamFileGetSize64S("/nonexistent/x"), -1);

    // A memory stream passed to the descriptor family: operations do nothing, close works.
    MStream* mem = MStreamOpenFromMemoryBlock(nullptr, 0);
    MStream64* asDescriptor = reinterpret_cast<MStream64*>(mem);
    char c = 'x';
    EXPECT_EQ(MStreamWrite64(asDescriptor, &c, 1), 0);
    EXPECT_EQ(MStreamRead64(asDescriptor, &c, 1), 0);
    EXPECT_EQ(MStreamTell64(asDescriptor), 0);
    // Asked through the stream's own family, the size confirms that the refused write stored
    // nothing.
    EXPECT_EQ(MStreamGetSize(mem), 0);
    EXPECT_EQ(MStreamClose64(mem), 1);

    // A descriptor stream passed to the MStream family is another kind: nothing happens.
    const std::string path = tz_test::TempDir() + "/d";
    MStream64* d = MStreamOpenFromFile64S(path.c_str(), 2);
    ASSERT_NE(d, nullptr);
    MStream* asStream = reinterpret_cast<MStream*>(d);
    EXPECT_EQ(MStreamWrite(asStream, &c, 1), 0u);
    EXPECT_EQ(MStreamRead(asStream, &c, 1), 0u);
    // The refused close must leave the descriptor open, which the successful close on the next
    // line depends on.
    EXPECT_EQ(MStreamClose(asStream), 0);
    EXPECT_EQ(MStreamClose64(d), 1);
}

}  // namespace
