// The instance object on bursts of files: sizes it takes and refuses, the frame threads,
// the engine run, persons, thumbnails, merges and the save, and the order of calls.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "codec/codec.h"
#include "exif/exif.h"
#include "instance_fixture.h"
#include "support/wrap.h"

namespace {

using tz_instance::BurstOf;
using tz_instance::FirstPhoto;
using tz_instance::InitFor;
using tz_instance::Paths;
using tz_instance::Processed;

// The limit is the smaller of the given bound and 1280. 1500 x 1001 scales to 1280 x 854.2 and
// ends at 852, the next multiple of 4 below. Sizes already within the limit stay as they are, odd
// ones too, like 641 x 481.
TEST(Instance, DisplaySizes) {
    struct Case {
        int w, h, bound, dw, dh;
    } cases[] = {{4000, 3000, 2000, 1280, 960}, {1500, 1001, 1280, 1280, 852}, {1000, 750, 1280, 1000, 750},
                 {2592, 1944, 800, 800, 600},   {1001, 751, 640, 640, 480},    {641, 481, 1280, 641, 481}};
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        CBestFace::DisplaySize(c.w, c.h, c.bound, &w, &h);
        EXPECT_EQ(w, c.dw) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.dh) << c.w << "x" << c.h;
    }
}

// The table brackets the limits where it can: 1024 against 1025 for the thumbnail side, 16 against
// 15 for the display bound. Whether a size fits the engine block also depends on the number of
// frames.
TEST(Instance, InitRefusesWhatCannotRun) {
    struct Case {
        const char* what;
        int w, h, maxDisplay, thumb, frames, rotation;
        int32_t code;
    } cases[] = {
        {"analysis below 25 wide", 24, 100, 1280, 96, 2, 0, 2},
        {"analysis below 24 high", 100, 23, 1280, 96, 2, 0, 2},
        {"least analysis size", 26, 24, 1280, 96, 2, 0, 0},
        {"no frames", 640, 480, 1280, 96, 0, 0, 2},
        {"21 frames", 640, 480, 1280, 96, 21, 0, 2},
        {"rotation 45", 640, 480, 1280, 96, 2, 45, 2},
        {"rotation -90", 640, 480, 1280, 96, 2, -90, 2},
        {"thumb side 0", 640, 480, 1280, 0, 2, 0, 2},
        {"thumb side 1025", 640, 480, 1280, 1025, 2, 0, 2},
        {"thumb side 1024", 640, 480, 1280, 1024, 2, 0, 0},
        {"display bound 15", 640, 480, 15, 96, 2, 0, 2},
        {"display bound 16", 640, 480, 16, 96, 2, 270, 0},
        {"beyond the engine block", 8000, 6000, 1280, 96, 5, 0, 2},
        {"negative size", -640, 480, 1280, 96, 2, 0, 2},
    };
    for (const Case& c : cases) {
        CBestFace bf;
        EXPECT_EQ(bf.Init(c.w, c.h, c.maxDisplay, c.thumb, c.frames, c.rotation, nullptr, 0, nullptr, 0), c.code)
            << c.what;
        // The engine handle must agree with the code: a refused Init leaves none behind.
        EXPECT_EQ(bf.mEngine != nullptr, c.code == 0) << c.what;
    }
}

// The second Init runs without an Uninit between, so it has to release the first set itself.
// Rotation 0 needs no second bitmap; 90 adds one with the sides of the display swapped.
TEST(Instance, InitTwiceLeavesOneSetAndRotatedDisplay) {
    CBestFace bf;
    ASSERT_EQ(bf.Init(4000, 3000, 2000, 96, 2, 0, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(bf.mRotatedDisplay, nullptr);
    ASSERT_EQ(bf.Init(4000, 3000, 2000, 96, 3, 90, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(bf.mFrameCount, 3);
    ASSERT_NE(bf.mRotatedDisplay, nullptr);
    EXPECT_EQ(bf.mDisplay->width, 1280);
    EXPECT_EQ(bf.mDisplay->height, 960);
    EXPECT_EQ(bf.mRotatedDisplay->width, 960);
    EXPECT_EQ(bf.mRotatedDisplay->height, 1280);
    // One detector for each frame of the second Init, not of the first.
    for (int i = 0; i < 3; ++i) EXPECT_NE(bf.mDetectors[i].mBlock, nullptr);
    EXPECT_EQ(bf.Uninit(), 0);
    EXPECT_EQ(bf.mEngine, nullptr);
    // The face limit is 10 after Uninit, not 0.
    EXPECT_EQ(bf.mMaxFaces, 10);
}

// Case 1 grows 100 to 240 around the centre (500, 400). In case 2 the centre is 60 from the left
// edge, so the side shrinks to 120 on both axes and the result stays square and centred. In case
// 3, 99 x 2 = 198 becomes 196; the sides of all three results are multiples of 4.
TEST(Instance, ScaleFaceRectCases) {
    struct Case {
        __tag_rect face;
        float scale;
        int w, h;
        __tag_rect out;
    } cases[] = {
        {{450, 350, 550, 450}, 2.4f, 2000, 1500, {380, 280, 620, 520}},
        {{10, 350, 110, 450}, 2.4f, 2000, 1500, {0, 340, 120, 460}},
        {{500, 500, 599, 599}, 2.0f, 2000, 1500, {450, 450, 646, 646}},
    };
    for (const Case& c : cases) {
        // The output starts as -1, a value none of the cases expects, so a side left unwritten
        // shows.
        __tag_rect face = c.face, out{-1, -1, -1, -1};
        ScaleFaceRect(&face, &out, c.scale, c.w, c.h);
        EXPECT_EQ(out.left, c.out.left);
        EXPECT_EQ(out.top, c.out.top);
        EXPECT_EQ(out.right, c.out.right);
        EXPECT_EQ(out.bottom, c.out.bottom);
    }
    __tag_rect face{10, 10, 20, 20}, out{7, 7, 7, 7};
    ScaleFaceRect(&face, &out, 0.0f, 100, 100);
    EXPECT_EQ(out.left, 7) << "a scale of 0 writes nothing";
}

// Code 5 stands for a call at the wrong time and 2 for a bad argument. A refused call must leave
// the object usable: the same instance goes on to a full run after each of them.
TEST(Instance, CallsOutOfOrder) {
    const tz_burst::Manifest& m = BurstOf(640, 480, 3, 2);
    CBestFace bf;
    Paths paths(m.paths);
    EXPECT_EQ(bf.SetImagePaths(paths.data(), paths.count()), 5) << "before Init";
    ASSERT_EQ(InitFor(&bf, m), 0);
    __tag_MBITMAP* pic = nullptr;
    EXPECT_EQ(bf.Process(), 5) << "before SetImagePaths";
    EXPECT_EQ(bf.ApplyMerge(0, 0, &pic), 5);
    EXPECT_EQ(bf.SetImagePaths(paths.data(), 2), 2) << "fewer paths than frames";
    EXPECT_EQ(bf.SetImagePaths(nullptr, 3), 2);
    std::vector<std::string> longPath = m.paths;
    // One path of 300 characters refuses the whole list, and does so before a thread is started,
    // as the thread count of 0 shows.
    longPath[1] = std::string(300, 'a');
    Paths tooLong(longPath);
    EXPECT_EQ(bf.SetImagePaths(tooLong.data(), 3), 2);
    EXPECT_EQ(bf.mThreadCount, 0);
    ASSERT_EQ(bf.SetImagePaths(paths.data(), paths.count()), 0);
    EXPECT_EQ(bf.SetImagePaths(paths.data(), paths.count()), 5) << "a second call";
    EXPECT_EQ(bf.mThreadCount, 3);
    EXPECT_EQ(bf.ApplyMerge(0, 0, &pic), 5) << "before Process";
    // HaveFace was not called here: Process does not depend on it.
    ASSERT_EQ(bf.Process(), 0);
    EXPECT_EQ(bf.Process(), 5) << "Process runs once";
}

// The rotation given to Init and the side of the square thumbnails.
struct Flow {
    int rotation;
    int thumbSide;
};

class InstanceFlow : public ::testing::TestWithParam<Flow> {};

// Follows one burst through the whole order of calls, with bad arguments put between the good ones
// to show that they do not disturb the state.
TEST_P(InstanceFlow, BurstThroughMergeAndSave) {
    const Flow fl = GetParam();
    const tz_burst::Manifest& m = BurstOf(640, 480, 3, 2);
    ASSERT_EQ(m.frames, 3);
    CBestFace bf;
    FirstPhoto first;
    ASSERT_EQ(InitFor(&bf, m, fl.rotation, fl.thumbSide), 0);
    // Set before SetImagePaths, which starts the frame threads; set later, the callback for the
    // first photo could be missed.
    bf.SetCallbacks({FirstPhoto::Fn, nullptr}, &first);
    Paths paths(m.paths);
    ASSERT_EQ(bf.SetImagePaths(paths.data(), paths.count()), 0);
    // The frame results below are read only after HaveFace has answered, as the frame threads are
    // running until then.
    ASSERT_TRUE(bf.HaveFace());
    EXPECT_EQ(first.calls, 1);
    // A quarter turn swaps the sides; 180 keeps them.
    const bool turned = fl.rotation == 90 || fl.rotation == 270;
    EXPECT_EQ(first.width, turned ? 480 : 640);
    EXPECT_EQ(first.height, turned ? 640 : 480);
    EXPECT_EQ(first.format, 0x37001777u);
    // Every shown face is found on its frame (the maker kept only such shifts).
    for (int f = 0; f < m.frames; ++f) {
        EXPECT_EQ(bf.mDecoded[f], 1);
        // A lower bound, since the detector may find more than the faces shown. The grouping in
        // Process must bring the persons to the exact number below.
        EXPECT_GE(bf.mFaceLists[f].count, m.persons) << "frame " << f;
        EXPECT_EQ(bf.mDetectors[f].mBlock, nullptr) << "detector released after its frame";
    }
    ASSERT_EQ(bf.Process(), 0);
    _tag_QTZD_REPLACEMULTIFACEINFO table{};
    ASSERT_EQ(bf.GetAllPersonsInfo(&table), 0);
    ASSERT_EQ(table.count, m.persons);
    EXPECT_EQ(bf.GetAllPersonsInfo(nullptr), 2);
    for (int p = 0; p < table.count; ++p) {
        __tag_MBITMAP** thumbs = nullptr;
        int32_t n = -1;
        ASSERT_EQ(bf.GetFaceThumbList(p, 1, 1, &thumbs, &n), 0);
        // The list has a slot for each face of the person, in the count the person table gives.
        ASSERT_EQ(n, table.records[p].faceCount);
        for (int i = 0; i < n; ++i) {
            ASSERT_NE(thumbs[i], nullptr);
            EXPECT_EQ(thumbs[i]->format, 0x15000454u);
            EXPECT_EQ(thumbs[i]->width, fl.thumbSide);
            EXPECT_EQ(thumbs[i]->height, fl.thumbSide);
        }
    }
    __tag_MBITMAP** thumbs = nullptr;
    int32_t n = 0;
    EXPECT_EQ(bf.GetFaceThumbList(table.count, 1, 1, &thumbs, &n), 2) << "beyond the persons";
    EXPECT_EQ(bf.GetFaceThumbList(0, 0, 1, &thumbs, &n), 2);
    EXPECT_EQ(bf.GetFaceThumbList(-1, 1, 1, &thumbs, &n), 2);
    EXPECT_EQ(bf.GetFaceThumbList(0, 1, 1, nullptr, &n), 2);

    // Saved before any merge: a byte copy of the first file.
    const std::string dir = tz_test::TempDir();
    ASSERT_EQ(bf.SaveResult((dir + "/copy.jpg").c_str(), 98), 0);
    EXPECT_EQ(tz_test::ReadFile(dir + "/copy.jpg"), tz_test::ReadFile(m.paths[0]));

    __tag_MBITMAP* pic = nullptr;
    // Face indices run from 0 to faceCount - 1, so the count itself is the first bad one. The same
    // holds for persons on the next line.
    EXPECT_EQ(bf.ApplyMerge(0, table.records[0].faceCount, &pic), 2) << "face beyond the person's";
    EXPECT_EQ(bf.ApplyMerge(table.count, 0, &pic), 2) << "person beyond the count";
    EXPECT_EQ(bf.ApplyMerge(0, 0, nullptr), 2);
    // The refused merges must not have written to the output pointer.
    EXPECT_EQ(pic, nullptr);
    ASSERT_EQ(bf.ApplyMerge(0, table.records[0].bestIndex, &pic), 0);
    ASSERT_NE(pic, nullptr);
    // The merge hands out the instance's own bitmap, not a copy, so it belongs to the instance.
    // Rotation 180 also goes through the rotated one although its size is the same.
    EXPECT_EQ(pic, fl.rotation ? bf.mRotatedDisplay : bf.mDisplay);
    EXPECT_EQ(pic->width, turned ? 480 : 640);
    ASSERT_NE(bf.mResultImage, nullptr);
    // Parallel arrays: entry i asks for face faces[i] of person persons[i]. This merge takes the
    // best face of every person.
    std::vector<int32_t> persons, faces;
    for (int p = 0; p < table.count; ++p) {
        persons.push_back(p);
        faces.push_back(table.records[p].bestIndex);
    }
    pic = nullptr;
    ASSERT_EQ(bf.ApplyMultiMerge(persons.data(), faces.data(), int32_t(persons.size()), &pic), 0);
    ASSERT_NE(pic, nullptr);
    ASSERT_EQ(bf.SaveResult((dir + "/merged.jpg").c_str(), 98), 0);
    std::vector<uint8_t> bytes = tz_test::ReadFile(dir + "/merged.jpg");
    ASSERT_GT(bytes.size(), 1000u);
    EXPECT_NE(bytes, tz_test::ReadFile(m.paths[0]));
    const MdImgFileInfo info = tz_instance::FileInfo(bf.mCodecMgr, bytes);
    // The file keeps 640 x 480 in all four rotations, even where the picture on display is 480 x
    // 640.
    EXPECT_EQ(info.width, 640u);
    EXPECT_EQ(info.height, 480u);
    EXPECT_EQ(bf.SaveResult("", 98), 2);
    EXPECT_EQ(bf.SaveResult(nullptr, 98), 2);
}

// Each rotation comes with another thumbnail side, among them 33, so that an odd side is covered
// too.
INSTANTIATE_TEST_SUITE_P(Rotations, InstanceFlow,
                         ::testing::Values(Flow{0, 96}, Flow{90, 64}, Flow{180, 33}, Flow{270, 128}));

// Frame 0 and the later frames differ: a later one that fails is left out, while Process needs the
// first.
TEST(Instance, FramesNotDecodedStayOut) {
    const tz_burst::Manifest& m = BurstOf(640, 480, 3, 2);
    const std::string dir = tz_test::TempDir();
    // Frame 2 missing: it has no faces and the burst still goes through.
    {
        std::vector<std::string> p = m.paths;
        p[2] = dir + "/absent.jpg";
        CBestFace bf;
        ASSERT_EQ(InitFor(&bf, m), 0);
        Paths paths(p);
        ASSERT_EQ(bf.SetImagePaths(paths.data(), paths.count()), 0);
        EXPECT_TRUE(bf.HaveFace());
        EXPECT_EQ(bf.mDecoded[2], 0);
        EXPECT_EQ(bf.mFaceLists[2].count, 0);
        EXPECT_EQ(bf.Process(), 0);
    }
    // Frame 0 cut inside its headers: not decoded, so it is no frame, and Process refuses.
    {
        std::vector<uint8_t> bytes = tz_test::ReadFile(m.paths[0]);
        // 400 bytes leave a file that exists and starts like a JPEG, unlike the absent one above.
        bytes.resize(400);
        ASSERT_TRUE(tz_test::WriteFile(dir + "/half.jpg", bytes));
        std::vector<std::string> p = m.paths;
        p[0] = dir + "/half.jpg";
        CBestFace bf;
        FirstPhoto first;
        ASSERT_EQ(InitFor(&bf, m), 0);
        bf.SetCallbacks({FirstPhoto::Fn, nullptr}, &first);
        Paths paths(p);
        ASSERT_EQ(bf.SetImagePaths(paths.data(), paths.count()), 0);
        // The answer is left open, since the other two frames are good. The call is here so that
        // the frame results are read after it.
        bf.HaveFace();
        EXPECT_EQ(bf.mDecoded[0], 0);
        EXPECT_EQ(bf.mFaceLists[0].count, 0);
        EXPECT_EQ(first.calls, 0) << "no first photo from a frame not decoded";
        EXPECT_EQ(bf.Process(), 2);
        __tag_MBITMAP* pic = nullptr;
        EXPECT_NE(bf.ApplyMerge(0, 0, &pic), 0);
        EXPECT_EQ(pic, nullptr);
    }
}

// The same readable picture serves as both frames, so a false answer comes from finding no face
// and not from a failed decode.
TEST(Instance, NoFacesMeansHaveFaceFalse) {
    const std::string dir = tz_test::TempDir();
    tz_scene::Scene scene(640, 480, 5);
    const std::vector<uint8_t> jpeg = tz_burst::EncodeJpeg(scene.picture, 95);
    ASSERT_FALSE(jpeg.empty());
    ASSERT_TRUE(tz_test::WriteFile(dir + "/a.jpg", jpeg));
    CBestFace bf;
    ASSERT_EQ(bf.Init(640, 480, 1280, 96, 2, 0, nullptr, 0, nullptr, 0), 0);
    Paths paths({dir + "/a.jpg", dir + "/a.jpg"});
    ASSERT_EQ(bf.SetImagePaths(paths.data(), 2), 0);
    EXPECT_FALSE(bf.HaveFace());
}

// SaveResult writes to a temporary name beside the target and renames it at the end. The test
// blocks first the temporary file, then the rename, then the folder, and looks each time at what
// was there before.
TEST(Instance, SaveNeverDestroysAnOldFile) {
    Processed run(BurstOf(640, 480, 3, 2));
    CBestFace& bf = run.bf;
    __tag_MBITMAP* pic = nullptr;
    ASSERT_EQ(bf.ApplyMerge(0, 0, &pic), 0);
    const std::string dir = tz_test::TempDir(), path = dir + "/old.jpg";
    const std::string old = "an old good file";
    ASSERT_TRUE(tz_test::WriteFile(path, old));
    // The temporary name taken by a directory: nothing can be written beside.
    const std::string temp = path + ".tzsave-" + std::to_string(long(getpid()));
    // The name repeats the rule SaveResult uses, the path with a suffix and the process id. If
    // that rule changes, this directory no longer blocks anything and the next check fails.
    ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
    EXPECT_EQ(bf.SaveResult(path.c_str(), 98), 4104);
    EXPECT_EQ(tz_test::ReadFile(path), std::vector<uint8_t>(old.begin(), old.end()));
    // Removed again, or the last save in this test would be blocked as well.
    ASSERT_EQ(rmdir(temp.c_str()), 0);
    // The path itself a directory: the rename fails, the directory stays, no file is left.
    const std::string folder = dir + "/folder";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // Content in the directory shows that the failed rename left it as it was.
    ASSERT_TRUE(tz_test::WriteFile(folder + "/inside", old));
    EXPECT_EQ(bf.SaveResult(folder.c_str(), 98), 4104);
    EXPECT_EQ(tz_test::ReadFile(folder + "/inside"), std::vector<uint8_t>(old.begin(), old.end()));
    struct stat st;
    // A stat that fails means the temporary file was removed after the failed rename.
    EXPECT_NE(stat((folder + ".tzsave-" + std::to_string(long(getpid()))).c_str(), &st), 0);
    // A folder that does not exist.
    EXPECT_EQ(bf.SaveResult((dir + "/none/x.jpg").c_str(), 98), 4104);
    // And then it works, replacing the old file.
    EXPECT_EQ(bf.SaveResult(path.c_str(), 98), 0);
    EXPECT_NE(tz_test::ReadFile(path), std::vector<uint8_t>(old.begin(), old.end()));
}

// Lets allocations and thread starts fail at chosen points. Such a failure has to come back as a
// code, with earlier results kept and nothing half built left in use.
TEST(Instance, MemoryFailuresInTurn) {
    const tz_burst::Manifest& m = BurstOf(640, 480, 3, 2);
    // Every allocation of Init failing in turn: 2 or 4, everything released.
    int64_t calls = 0;
    {
        CBestFace bf;
        // Counts from after construction, so k below refers to allocations made by Init alone.
        tz_wrap::ResetCount(tz_wrap::Call::kMemAlloc);
        ASSERT_EQ(InitFor(&bf, m), 0);
        calls = tz_wrap::Count(tz_wrap::Call::kMemAlloc);
    }
    ASSERT_GT(calls, 10);
    // The first allocations one by one, then a spread over the rest (each try lays a
    // 60 MiB block).
    for (int64_t k = 1; k <= calls + 1; k += k < 40 ? 1 : std::max<int64_t>(1, calls / 40)) {
        // k goes up by 1 to 40 and then by calls / 40: with 400 allocations the tries after 40 are
        // 50, 60 and so on. A new object each time keeps one failure from affecting the next.
        CBestFace bf;
        int32_t r;
        int64_t failed;
        {
            tz_wrap::ScopedFailure f(tz_wrap::Call::kMemAlloc, k);
            r = InitFor(&bf, m);
            // Read inside the block, while the failure is still set up.
            failed = tz_wrap::Failed(tz_wrap::Call::kMemAlloc);
        }
        // k lies past the last allocation, so nothing failed and Init must succeed.
        if (failed == 0) {
            EXPECT_EQ(r, 0);
            continue;
        }
        // An Init that gets by without the failed allocation may answer 0; the checks are for one
        // that gives up.
        if (r != 0) {
            EXPECT_TRUE(r == 2 || r == 4 || r == 1) << "allocation " << k << ": " << r;
            EXPECT_EQ(bf.mEngine, nullptr);
        }
    }
    // Thumbnail threads not started: the thread library's code, the previous list kept.
    Processed run(m);
    CBestFace& bf = run.bf;
    Paths paths(m.paths);
    __tag_MBITMAP** thumbs = nullptr;
    int32_t n = 0;
    ASSERT_EQ(bf.GetFaceThumbList(0, 1, 1, &thumbs, &n), 0);
    // Kept for comparison: a failed call must change neither the caller's pointer and count nor
    // the list the instance holds.
    __tag_MBITMAP** before = thumbs;
    const int32_t nBefore = n;
    {
        // The second thread fails, so one thumbnail thread is already running when the call has to
        // give up.
        tz_wrap::ScopedFailure f(tz_wrap::Call::kThreadCreate, 2);
        EXPECT_NE(bf.GetFaceThumbList(1, 1, 1, &thumbs, &n), 0);
    }
    EXPECT_EQ(thumbs, before);
    EXPECT_EQ(n, nBefore);
    EXPECT_EQ(bf.mThumbs, before);
    {
        tz_wrap::ScopedFailure f(tz_wrap::Call::kMemAlloc, 1);
        EXPECT_EQ(bf.GetFaceThumbList(1, 1, 1, &thumbs, &n), 4);
    }
    EXPECT_EQ(thumbs, before);
    // Decode threads not started: 5, the started ones joined later.
    CBestFace other;
    ASSERT_EQ(InitFor(&other, m), 0);
    {
        tz_wrap::ScopedFailure f(tz_wrap::Call::kThreadCreate, 2);
        EXPECT_EQ(other.SetImagePaths(paths.data(), paths.count()), 5);
    }
    // The one thread that did start is still counted, which is what lets it be joined later. A
    // second try on this object is refused like a repeated call.
    EXPECT_EQ(other.mThreadCount, 1);
    EXPECT_EQ(other.SetImagePaths(paths.data(), paths.count()), 5);
}

}  // namespace

namespace {

// Odd sizes all the way: frames, crops, thumbnails, the result and its save.
TEST(Instance, OddSizedBurstThroughSave) {
    // 1001 is below the display limit, so nothing is scaled and the odd sides reach every step.
    const tz_burst::Manifest& m = BurstOf(1001, 751, 3, 2);
    ASSERT_EQ(m.width, 1001);
    CBestFace bf;
    ASSERT_EQ(InitFor(&bf, m, 90, 101), 0);
    EXPECT_EQ(bf.mDisplay->width, 1001);
    Paths paths(m.paths);
    ASSERT_EQ(bf.SetImagePaths(paths.data(), paths.count()), 0);
    ASSERT_TRUE(bf.HaveFace());
    ASSERT_EQ(bf.Process(), 0);
    _tag_QTZD_REPLACEMULTIFACEINFO table{};
    ASSERT_EQ(bf.GetAllPersonsInfo(&table), 0);
    ASSERT_GE(table.count, 1);
    __tag_MBITMAP** thumbs = nullptr;
    int32_t n = 0;
    ASSERT_EQ(bf.GetFaceThumbList(0, 1, 1, &thumbs, &n), 0);
    ASSERT_GE(n, 1);
    for (int i = 0; i < n; ++i) {
        ASSERT_NE(thumbs[i], nullptr);
        EXPECT_EQ(thumbs[i]->width, 101);
    }
    __tag_MBITMAP* pic = nullptr;
    ASSERT_EQ(bf.ApplyMerge(0, table.records[0].bestIndex, &pic), 0);
    // Rotation 90 swaps the display to 751 x 1001, while the saved file keeps 1001 x 751.
    EXPECT_EQ(pic->width, 751);
    EXPECT_EQ(pic->height, 1001);
    const std::string path = tz_test::TempDir() + "/odd.jpg";
    ASSERT_EQ(bf.SaveResult(path.c_str(), 98), 0);
    std::vector<uint8_t> bytes = tz_test::ReadFile(path);
    const MdImgFileInfo info = tz_instance::FileInfo(bf.mCodecMgr, bytes);
    EXPECT_EQ(info.width, 1001u);
    EXPECT_EQ(info.height, 751u);
}

#ifdef TAZENDO_INSTANCE_LARGE
// The largest 4:3 frames two of which the engine block takes: through Process and a merge;
// the next size up is refused before anything is made.
TEST(Instance, TopSizeBound) {
    // Steps of 4 keep the height a whole number at 4:3: 4004 gives 3003. The loop ends with w as
    // the last width accepted and w + 4 as the first refused.
    int w = 4000;
    while (CBestFace::CheckSize(w + 4, (w + 4) * 3 / 4, 2) == 0) w += 4;
    const int h = w * 3 / 4;
    // The loop tests w + 4 and never the start value, so if 4000 itself did not fit, this is where
    // it shows.
    ASSERT_EQ(CBestFace::CheckSize(w, h, 2), 0);
    ASSERT_GT(int64_t(w) * h, 20000000) << "the bound admits the large frames a camera makes";
    {
        CBestFace bf;
        // Init must draw the line exactly where CheckSize does.
        EXPECT_EQ(bf.Init(w + 4, (w + 4) * 3 / 4, 1280, 96, 2, 0, nullptr, 0, nullptr, 0), 2);
        EXPECT_EQ(bf.mEngine, nullptr);
    }
    const tz_burst::Manifest& m = BurstOf(w, h, 2, 2);
    ASSERT_EQ(m.width, w);
    Processed run(m);
    CBestFace& bf = run.bf;
    ASSERT_GE(run.table.count, 1) << w << " x " << h;
    const _tag_QTZD_REPLACEMULTIFACEINFO& table = run.table;
    __tag_MBITMAP* pic = nullptr;
    ASSERT_EQ(bf.ApplyMerge(0, table.records[0].bestIndex, &pic), 0);
    EXPECT_EQ(pic->width, 1280);
}
#endif

}  // namespace

namespace {

// Edits the person table inside the instance, because GetFaceThumbList works from that one and not
// from the table handed to the caller.
TEST(Instance, ThumbnailEdgeCases) {
    Processed run(BurstOf(640, 480, 3, 2));
    ASSERT_GE(run.table.count, 2);
    _tag_QTZD_REPLACEFACEINFO& p0 = run.bf.mPersonTable.records[0];
    ASSERT_GE(p0.faceCount, 2);
    // A face under a pixel wide gets no thumbnail; the others still do.
    p0.faces[0].rect.right = p0.faces[0].rect.left;
    __tag_MBITMAP** thumbs = nullptr;
    int32_t n = 0;
    ASSERT_EQ(run.bf.GetFaceThumbList(0, 1, 1, &thumbs, &n), 0);
    // The count still includes the face without a thumbnail. Its slot is null, so a caller has to
    // test each entry, and the indices still match the person's faces.
    ASSERT_EQ(n, p0.faceCount);
    EXPECT_EQ(thumbs[0], nullptr);
    EXPECT_NE(thumbs[1], nullptr);
    // A person without faces: an empty list, the earlier one released.
    run.bf.mPersonTable.records[1].faceCount = 0;
    ASSERT_EQ(run.bf.GetFaceThumbList(1, 1, 1, &thumbs, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(thumbs, nullptr);
    EXPECT_EQ(run.bf.mThumbCount, 0);
}

// Breaks the display conversion and then the rotation, one at a time. In both cases the merge
// answers a code and gives out no picture.
TEST(Instance, MergeWhoseDisplayFailsAnswersItsCode) {
    Processed run(BurstOf(640, 480, 3, 2), 90);
    __tag_MBITMAP* pic = nullptr;
    // A display the converter cannot write, then a rotation that cannot be made.
    const uint32_t format = run.bf.mDisplay->format;
    run.bf.mDisplay->format = 0x12345678u;
    EXPECT_EQ(run.bf.ApplyMerge(0, 0, &pic), 3);
    EXPECT_EQ(pic, nullptr);
    int32_t persons[1] = {0}, faces[1] = {0};
    EXPECT_EQ(run.bf.ApplyMultiMerge(persons, faces, 1, &pic), 3);
    EXPECT_EQ(pic, nullptr);
    // Put back before the rotation is broken, so that the next failure can come from the rotation
    // alone.
    run.bf.mDisplay->format = format;
    uint8_t* const pixels = run.bf.mRotatedDisplay->plane[0];
    run.bf.mRotatedDisplay->plane[0] = nullptr;
    EXPECT_NE(run.bf.ApplyMerge(0, 0, &pic), 0) << "a rotation into no pixels is refused";
    EXPECT_EQ(pic, nullptr);
    // The instance gets its pixel pointer back, and the merge after it shows that the failures
    // left nothing behind.
    run.bf.mRotatedDisplay->plane[0] = pixels;
    EXPECT_EQ(run.bf.ApplyMerge(0, 0, &pic), 0);
    EXPECT_EQ(pic, run.bf.mRotatedDisplay);
    // Bad entries of a multi-merge.
    persons[0] = run.table.count;
    EXPECT_EQ(run.bf.ApplyMultiMerge(persons, faces, 1, &pic), 2);
    EXPECT_EQ(run.bf.ApplyMultiMerge(nullptr, faces, 1, &pic), 2);
    EXPECT_EQ(run.bf.ApplyMultiMerge(persons, faces, -1, &pic), 2);
}

// A short field's value, read at its slot's size.
uint32_t FieldOf(MEXIF_HANDLE* h, uint32_t tag, int32_t* status) {
    // Tries a 2-byte slot first and then a 4-byte one, as the size must fit the field. The status
    // is that of the last try; when it is not 0 the value returned means nothing.
    uint16_t v16 = 0;
    int32_t n = 2;
    *status = MExif_GetFieldData(h, tag, &v16, &n);
    if (*status == 0) return v16;
    uint32_t v = 0;
    // Set again because the size goes in by pointer and the first call may have changed it.
    n = 4;
    *status = MExif_GetFieldData(h, tag, &v, &n);
    return v;
}

TEST(Instance, SavedExif) {
    const tz_burst::Manifest& m = BurstOf(640, 480, 3, 2);
    uint32_t del[] = {0x0110};
    // Orientation in a 2-byte slot, MeteringMode in a 4-byte one, a value with high bits,
    // and a tag the record cannot hold (skipped).
    FieldValue fields[] = {{0x0112, 0x10006}, {0x9207, 3}, {0xBEEF, 1}};
    // The tag list is deleted and the three fields are set when the result is saved, on top of
    // what the first file holds.
    Processed run(m, 0, del, 1, fields, 3);
    __tag_MBITMAP* pic = nullptr;
    ASSERT_EQ(run.bf.ApplyMerge(0, 0, &pic), 0);
    const std::string dir = tz_test::TempDir();
    // The second save repeats the edits on the same instance, so the first must not have used them
    // up or spoiled the EXIF handle.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::string path = dir + "/s" + std::to_string(round) + ".jpg";
        ASSERT_EQ(run.bf.SaveResult(path.c_str(), 98), 0);
        std::vector<uint8_t> bytes = tz_test::ReadFile(path);
        MEXIF_HANDLE* h = nullptr;
        ASSERT_EQ(MExif_Create(nullptr, &h), 0);
        MStream* s = MStreamOpenFromMemoryBlock(bytes.data(), int32_t(bytes.size()));
        ASSERT_EQ(MExif_InitFromStream(h, s), 0);
        // The stream is closed before the fields are read: the handle keeps what it needs from the
        // parse.
        MStreamClose(s);
        int32_t st = 0;
        // The slot holds 16 bits: 0x10006 keeps its low half, 6.
        EXPECT_EQ(FieldOf(h, 0x0112, &st), 6u);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(FieldOf(h, 0x9207, &st), 3u);
        EXPECT_EQ(st, 0);
        // The value is ignored; a missing field shows in the status.
        FieldOf(h, 0x0110, &st);
        EXPECT_NE(st, 0) << "Model deleted";
        char make[32] = {};
        int32_t n = sizeof make;
        EXPECT_EQ(MExif_GetFieldData(h, 0x010F, make, &n), 0);
        EXPECT_STREQ(make, "Burst Maker") << "kept";
        uint32_t wh[2] = {0, 0};
        n = 8;
        EXPECT_EQ(MExif_GetFieldData(h, MEXIF_ID_THUMB_SIZE, wh, &n), 0);
        // The thumbnail is a quarter of the 640 x 480 picture on each side.
        EXPECT_EQ(wh[0], 160u);
        EXPECT_EQ(wh[1], 120u);
        MExif_Destroy(h);
    }
}

TEST(Instance, SaveWithoutExifStillWritesThePicture) {
    const tz_burst::Manifest& m = BurstOf(640, 480, 3, 2);
    const std::string dir = tz_test::TempDir();
    // A first file without any EXIF and nothing to set: no EXIF block can be made.
    const std::string bare = dir + "/bare.jpg";
    // Frame 1 of the burst carries no EXIF, so its copy serves as a first file that decodes well
    // but has none.
    ASSERT_TRUE(tz_test::WriteFile(bare, tz_test::ReadFile(m.paths[1])));
    std::vector<std::string> files = m.paths;
    files[0] = bare;
    Processed run(m, 0, nullptr, 0, nullptr, 0, files);
    __tag_MBITMAP* pic = nullptr;
    ASSERT_EQ(run.bf.ApplyMerge(0, 0, &pic), 0);
    // The EXIF step failing (no handle to edit): its code, and the picture without EXIF.
    MEXIF_HANDLE* const handle = run.bf.mExif.mExifHandle;
    // Rounds 0 and 2 save with the handle in place and round 1 without it. Round 2 shows that one
    // failed EXIF step does not carry over to the next save.
    for (int round = 0; round < 3; ++round) {
        const std::string path = dir + "/o" + std::to_string(round) + ".jpg";
        run.bf.mExif.mExifHandle = round == 1 ? nullptr : handle;
        const int32_t r = run.bf.SaveResult(path.c_str(), 98);
        if (round == 1) {
            // The code is not 0 although the picture is written, so a caller cannot take it to
            // mean that there is no file.
            EXPECT_EQ(r, 2) << "the EXIF step's code";
        }
        // Restored before the first ASSERT can leave the test, so the instance has its handle back
        // when it is destroyed.
        run.bf.mExif.mExifHandle = handle;
        std::vector<uint8_t> bytes = tz_test::ReadFile(path);
        ASSERT_GT(bytes.size(), 1000u) << "the picture is written without EXIF";
        const MdImgFileInfo info = tz_instance::FileInfo(run.bf.mCodecMgr, bytes);
        EXPECT_EQ(info.width, 640u);
        EXPECT_NE(run.bf.mExif.mExifHandle, nullptr) << "the handle is kept";
        if (round == 1) {
            const char tag[] = "Exif";
            // The length of 5 takes in the terminating zero, as an EXIF block begins with "Exif"
            // followed by zero bytes.
            EXPECT_EQ(std::search(bytes.begin(), bytes.end(), tag, tag + 5), bytes.end()) << "no EXIF block";
        }
    }
}

}  // namespace
