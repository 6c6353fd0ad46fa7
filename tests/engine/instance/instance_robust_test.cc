// Hostile files through the instance: missing, truncated, not JPEG, of another size, and
// first files whose EXIF claims thumbnails no camera makes. Every call answers, the frames
// that cannot be used stay out, and a save still writes a readable picture.
#include <algorithm>

#include "codec/codec.h"
#include "exif/exif.h"
#include "instance_fixture.h"

namespace {

using tz_instance::BurstOf;
using tz_instance::InitFor;
using tz_instance::Paths;

// A JPEG whose frame header claims w x h (the scan that follows is the small one's).
std::vector<uint8_t> ClaimingSize(std::vector<uint8_t> jpeg, int w, int h) {
    // The search starts past the two-byte SOI marker and goes byte by byte, not segment by
    // segment. The bound keeps i + 8, the last byte written below, inside the vector; input
    // shorter than 12 bytes skips the loop. Input without a match comes back unchanged.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            // After the marker come two length bytes and one precision byte, then the height
            // before the width, both big-endian. 60000 is 0xEA60, so 0xEA goes first and 0x60
            // second.
            jpeg[i + 5] = uint8_t(h >> 8);
            jpeg[i + 6] = uint8_t(h);
            jpeg[i + 7] = uint8_t(w >> 8);
            jpeg[i + 8] = uint8_t(w);
            // An embedded EXIF thumbnail comes before the picture's own header, so in such a file
            // the thumbnail would be the one resized.
            break;
        }
    return jpeg;
}

struct Outcome {
    bool haveFace;
    int32_t process;
};

// Takes one instance through the calls in the order they need. The checks are EXPECT because
// ASSERT returns without a value and would not compile in a function that returns an Outcome.
Outcome RunThrough(const tz_burst::Manifest& m, const std::vector<std::string>& files, bool save) {
    CBestFace bf;
    EXPECT_EQ(InitFor(&bf, m, 90), 0);
    Paths paths(files);
    EXPECT_EQ(bf.SetImagePaths(paths.data(), paths.count()), 0);
    Outcome o{bf.HaveFace(), 0};
    o.process = bf.Process();
    // A bad frame 0 can make Process refuse, and a merge after that does not answer 0. The caller
    // judges the code.
    if (o.process != 0) return o;
    _tag_QTZD_REPLACEMULTIFACEINFO table{};
    EXPECT_EQ(bf.GetAllPersonsInfo(&table), 0);
    for (int p = 0; p < table.count; ++p) {
        __tag_MBITMAP** thumbs = nullptr;
        int32_t n = 0;
        EXPECT_EQ(bf.GetFaceThumbList(p, 1, 1, &thumbs, &n), 0);
    }
    // With no persons, index 0 is already beyond the count and ApplyMerge would answer 2.
    if (table.count > 0) {
        __tag_MBITMAP* pic = nullptr;
        EXPECT_EQ(bf.ApplyMerge(0, 0, &pic), 0);
    }
    if (save) {
        const std::string out = tz_test::TempDir() + "/out.jpg";
        const int32_t r = bf.SaveResult(out.c_str(), 98);
        // A new file at the path is the success the caller sees, whatever EXIF did.
        std::vector<uint8_t> bytes = tz_test::ReadFile(out);
        EXPECT_GT(bytes.size(), 100u) << "save answered " << r;
        // EXPECT_GT does not stop the function, so an empty file is kept from the header parser
        // here.
        if (!bytes.empty()) {
            const MdImgFileInfo info = tz_instance::FileInfo(bf.mCodecMgr, bytes);
            // Init got rotation 90, yet the saved width is the unrotated 640: the rotation is for
            // the display, not for the file.
            EXPECT_EQ(int(info.width), m.width);
        }
    }
    return o;
}

TEST(InstanceRobust, BadFramesStayOut) {
    const tz_burst::Manifest& m = BurstOf(640, 480, 3, 2);
    const tz_burst::Manifest& small = BurstOf(320, 240, 3, 2);
    const std::string dir = tz_test::TempDir();
    const std::vector<uint8_t> good = tz_test::ReadFile(m.paths[1]);
    // The 200-byte slice and the 64 bytes flipped from a third of the way in both rely on this
    // length.
    ASSERT_GT(good.size(), 1000u);
    struct Bad {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Bad> bad = {
        {"empty", {}},
        {"text", std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'}},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 200)},
        {"half", std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(good.size() / 2))},
        {"smaller picture", tz_test::ReadFile(small.paths[1])},
        {"claims 60000 x 60000", ClaimingSize(good, 60000, 60000)},
        {"claims 1 x 1", ClaimingSize(good, 1, 1)},
    };
    std::vector<uint8_t> flipped = good;
    // XOR with a nonzero value changes each of the 64 bytes, while the file keeps its length and
    // its start.
    for (size_t i = flipped.size() / 3; i < flipped.size() / 3 + 64; ++i) flipped[i] ^= 0x5A;
    bad.push_back({"damaged scan", flipped});
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        // The loop variable is a reference into bad, so the pointer difference is the index:
        // "empty" goes to 0.jpg and "damaged scan" to 7.jpg.
        const std::string path = dir + "/" + std::to_string(&b - bad.data()) + ".jpg";
        ASSERT_TRUE(tz_test::WriteFile(path, b.bytes));
        // In a later frame: the burst goes on.
        std::vector<std::string> files = m.paths;
        files[1] = path;
        const Outcome later = RunThrough(m, files, true);
        EXPECT_TRUE(later.haveFace);
        EXPECT_EQ(later.process, 0);
        // As frame 0: Process answers, nothing crashes.
        files = m.paths;
        files[0] = path;
        // The outcome is dropped because it may differ from one kind of damage to the next; the
        // checks inside RunThrough still count.
        RunThrough(m, files, false);
    }
    // Missing files, also all of them.
    std::vector<std::string> files(3, dir + "/absent.jpg");
    // RunThrough expects SetImagePaths to answer 0 even here: an absent file shows later, in
    // HaveFace and Process.
    const Outcome none = RunThrough(m, files, false);
    EXPECT_FALSE(none.haveFace);
    EXPECT_NE(none.process, 0);
}

TEST(InstanceRobust, FirstFilesClaimingHugeThumbnails) {
    const tz_burst::Manifest& m = BurstOf(640, 480, 3, 2);
    const std::string dir = tz_test::TempDir();
    tz_scene::Scene tiny(64, 48, 3);
    const std::vector<uint8_t> thumb = tz_burst::EncodeJpeg(tiny.picture, 75);
    ASSERT_FALSE(thumb.empty());
    // 512 x 384 is the one case to be taken. 513 x 100 misses by a single pixel of width, and
    // 65535 is the most a 16-bit header field holds.
    struct Case {
        int w, h;
    } cases[] = {{65535, 65535}, {600, 400}, {513, 100}, {512, 384}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        // Just the header changes; the compressed data is still that of the 64 x 48 picture.
        const std::vector<uint8_t> claimed = ClaimingSize(thumb, c.w, c.h);
        const std::vector<uint8_t> first = tz_burst::WithExif(tz_test::ReadFile(m.paths[1]), claimed);
        ASSERT_FALSE(first.empty());
        const std::string path = dir + "/first.jpg";
        ASSERT_TRUE(tz_test::WriteFile(path, first));
        std::vector<std::string> files = m.paths;
        files[0] = path;
        CBestFace bf;
        ASSERT_EQ(InitFor(&bf, m), 0);
        Paths paths(files);
        ASSERT_EQ(bf.SetImagePaths(paths.data(), paths.count()), 0);
        ASSERT_TRUE(bf.HaveFace());
        const bool taken = c.w > 0 && c.w <= 512 && c.h <= 512;
        EXPECT_EQ(bf.mExif.mThumbWidth, taken ? c.w : 0);
        EXPECT_EQ(bf.mExif.mThumbHeight, taken ? c.h : 0);
        ASSERT_EQ(bf.Process(), 0);
        _tag_QTZD_REPLACEMULTIFACEINFO table{};
        ASSERT_EQ(bf.GetAllPersonsInfo(&table), 0);
        __tag_MBITMAP* pic = nullptr;
        ASSERT_EQ(bf.ApplyMerge(0, 0, &pic), 0);
        const std::string out = dir + "/out.jpg";
        bf.SaveResult(out.c_str(), 98);
        std::vector<uint8_t> bytes = tz_test::ReadFile(out);
        ASSERT_GT(bytes.size(), 1000u);
        const MdImgFileInfo info = tz_instance::FileInfo(bf.mCodecMgr, bytes);
        EXPECT_EQ(info.width, 640u);
        // A thumbnail side over 512 is not used: the saved EXIF has none of that size.
        MEXIF_HANDLE* h = nullptr;
        ASSERT_EQ(MExif_Create(nullptr, &h), 0);
        MStream* in = MStreamOpenFromMemoryBlock(bytes.data(), int32_t(bytes.size()));
        // Both steps may fail without failing the test, since a saved file with no EXIF or no
        // thumbnail size also keeps the rule. n is the buffer size in bytes, room for two 32-bit
        // values.
        if (MExif_InitFromStream(h, in) == 0) {
            uint32_t wh[2] = {0, 0};
            int32_t n = 8;
            if (MExif_GetFieldData(h, MEXIF_ID_THUMB_SIZE, wh, &n) == 0) {
                EXPECT_LE(wh[0], 512u);
                EXPECT_LE(wh[1], 512u);
            }
        }
        MStreamClose(in);
        MExif_Destroy(h);
    }
}

}  // namespace
