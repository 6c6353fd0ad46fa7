// Saving to a path: the file is written beside its place and renamed into it once whole,
// so that every failure (refused arguments, a folder that cannot exist, a write that
// fails half-way) returns its code and leaves a file already at the path as it was.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <thread>

#include "save_util.h"

namespace {

using namespace codec_test;

std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") out.insert(n);
        }
        closedir(d);
    }
    return out;
}

std::vector<uint8_t> InStream(ZOLN_CMgr* m, __tag_MBITMAP* b, uint32_t quality) {
    GrowStream s;
    EXPECT_EQ(MdBitmapSaveEx(m, s, 2, b, quality, b->format), 0u);
    return s.Bytes();
}

struct Picture : Bitmap {
    Picture(uint32_t format, int32_t w, int32_t h) : Bitmap(format, w, h) {
        EXPECT_EQ(MdBitmapAlloc(&b), 0u);
        FillPicture(&b, 5);
    }
};

TEST(SaveFile, WritesAndReplaces) {
    Manager m;
    Picture pic(0x37000777u, 64, 48);
    const std::string dir = tz_test::TempDir(), path = dir + "/out.jpg";
    ASSERT_EQ(MdBitmapSaveEx2(m, path.c_str(), 2, &pic.b, 98, pic.b.format), 0u);
    EXPECT_EQ(tz_test::ReadFile(path), InStream(m, &pic.b, 98));
    EXPECT_EQ(Names(dir), std::set<std::string>{"out.jpg"});
    const mode_t mask = umask(022);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask) << "a new file gets what the umask leaves";
    // An existing file is replaced and keeps its permissions.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(MdBitmapSave2(m, path.c_str(), 2, &pic.b), 0u);
    EXPECT_EQ(tz_test::ReadFile(path), InStream(m, &pic.b, 90));
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(dir), std::set<std::string>{"out.jpg"});
    // Through a symbolic link: the file it names is replaced, the link stays a link.
    const std::string link = dir + "/link.jpg";
    ASSERT_EQ(symlink("out.jpg", link.c_str()), 0);
    ASSERT_EQ(MdBitmapSaveEx2(m, link.c_str(), 2, &pic.b, 75, pic.b.format), 0u);
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(tz_test::ReadFile(path), InStream(m, &pic.b, 75));
    EXPECT_EQ(Names(dir), (std::set<std::string>{"link.jpg", "out.jpg"}));
    // A pipe is written in place.
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint8_t> piped;
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);
        piped.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    EXPECT_EQ(MdBitmapSaveEx2(m, fifo.c_str(), 2, &pic.b, 98, pic.b.format), 0u);
    reader.join();
    EXPECT_EQ(piped, InStream(m, &pic.b, 98));
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(SaveFile, FailuresKeepTheOldFile) {
    Manager m;
    Picture pic(0x50000811u, 64, 48);
    const std::string dir = tz_test::TempDir(), path = dir + "/keep.jpg";
    const std::vector<uint8_t> old(1000, 0x5A);
    ASSERT_TRUE(tz_test::WriteFile(path, old));
    Bitmap noPlanes(0x50000811u, 64, 48);
    Bitmap unknown(0x12345678u, 64, 48);
    unknown.b.plane[0] = pic.b.plane[0];
    struct Case {
        const char* what;
        __tag_MBITMAP* bitmap;
        uint32_t format, quality;
        MdResult want;
    };
    const Case cases[] = {
        {"quality 101", &pic.b, 2, 101, 2}, {"no planes", &noPlanes.b, 2, 90, 2},
        {"unknown pixels", &unknown.b, 2, 90, 3}, {"GIF", &pic.b, 4, 90, 3},
        {"no PNG encoder", &pic.b, 8, 90, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MdBitmapSaveEx2(m, path.c_str(), c.format, c.bitmap, c.quality, c.bitmap->format), c.want);
        EXPECT_EQ(tz_test::ReadFile(path), old);
        EXPECT_EQ(Names(dir), std::set<std::string>{"keep.jpg"});
    }
    unknown.b.plane[0] = nullptr;
    // A folder that cannot exist (its parent is a file), and a folder as the target.
    const std::string under = path + "/x.jpg";
    EXPECT_EQ(MdBitmapSaveEx2(m, under.c_str(), 2, &pic.b, 90, pic.b.format), 4103u);
    EXPECT_EQ(MdBitmapSaveEx2(m, dir.c_str(), 2, &pic.b, 90, pic.b.format), 4103u);
    EXPECT_EQ(MdBitmapSaveEx2(m, "", 2, &pic.b, 90, pic.b.format), 4103u);
    EXPECT_EQ(MdBitmapSaveEx2(m, nullptr, 2, &pic.b, 90, pic.b.format), 2u);
    EXPECT_EQ(MdBitmapSave2(m, path.c_str(), 2, nullptr), 2u);
    EXPECT_EQ(tz_test::ReadFile(path), old);
    EXPECT_EQ(Names(dir), std::set<std::string>{"keep.jpg"});
}

// Files may not grow past a limit: the save's writes fail part of the way through.
TEST(SaveFile, AWriteFailingHalfWayKeepsTheOldFile) {
    Manager m;
    Bitmap noise(0x37000777u, 320, 240);
    ASSERT_EQ(MdBitmapAlloc(&noise), 0u);
    tz_test::Rng rng(6);
    rng.Fill(noise.b.plane[0], static_cast<size_t>(noise.b.pitch[0]) * 240);
    ASSERT_GT(InStream(m, &noise.b, 98).size(), 60000u);
    const std::string dir = tz_test::TempDir(), path = dir + "/big.jpg";
    const std::vector<uint8_t> old(50000, 0xA5);
    ASSERT_TRUE(tz_test::WriteFile(path, old));
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &before), 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 20000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const MdResult r = MdBitmapSaveEx2(m, path.c_str(), 2, &noise.b, 98, noise.b.format);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &before, nullptr);
    EXPECT_EQ(r, 4103u);
    EXPECT_EQ(tz_test::ReadFile(path), old);
    EXPECT_EQ(Names(dir), std::set<std::string>{"big.jpg"});
}

}  // namespace
