// File scoring: the thread split, the two corrections, the debug log, and files ranked
// end to end (decode to 640 x 480, detection, skin sharpness).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

#include "engine/instance/bestface.h"
#include "engine/instance/picture_score.h"
#include "instance_files.h"
#include "support/support.h"
#include "support/wrap.h"

namespace {

using namespace tz_instance_test;

// In these cases up to 4 files get a thread each and from 5 files on there are seven threads. The
// remainder goes to the first threads: 20 files are 7 x 2 + 6, so six threads take 3 and the last
// takes 2, while 5 files leave two threads idle.
TEST(ScoreInit, ThreadsAndTheirShares) {
    const struct {
        int n, threads;
        std::vector<int32_t> shares;
    } cases[] = {
        {1, 1, {1}},
        {4, 4, {1, 1, 1, 1}},
        {5, 7, {1, 1, 1, 1, 1, 0, 0}},
        {8, 7, {2, 1, 1, 1, 1, 1, 1}},
        {20, 7, {3, 3, 3, 3, 3, 3, 2}},
    };
    // Init accepts null entries, so the split can be tested without files. No scoring runs on
    // them: the one Score call after a good Init passes a null result pointer and is refused.
    std::vector<char*> paths(20, nullptr);
    for (const auto& c : cases) {
        CPictureScore s;
        ASSERT_EQ(s.Init(paths.data(), c.n), 0) << c.n;
        ASSERT_EQ(s.threadCount(), c.threads);
        EXPECT_EQ(std::vector<int32_t>(s.filesPerThread(), s.filesPerThread() + c.threads), c.shares);
    }
    CPictureScore s;
    EXPECT_EQ(s.Init(nullptr, 3), 2);
    EXPECT_EQ(s.Init(paths.data(), 0), 2);
    EXPECT_EQ(s.Init(paths.data(), 21), 2) << "beyond the per-file tables";
    int32_t* out = nullptr;
    // The three refused calls above must not count as an Init, so the same object still answers 2
    // here.
    EXPECT_EQ(s.Score(&out), 2) << "no Init";
    ASSERT_EQ(s.Init(paths.data(), 2), 0);
    EXPECT_EQ(s.Score(nullptr), 2);
}

// Face lists for the corrections: rectangles per file.
struct Faces {
    // Fills res with views into rects. The pointers are taken once rects has its final content; a
    // copied Faces would still point into the buffers of the one it was copied from.
    explicit Faces(const std::vector<std::vector<__tag_rect>>& files) : rects(files) {
        for (auto& r : rects) {
            ZVK_FACERES f{};
            f.rects = r.data();
            f.count = int32_t(r.size());
            res.push_back(f);
        }
    }
    // Owns the rectangles that res points to, so it must not change or go away while res is in
    // use.
    std::vector<std::vector<__tag_rect>> rects;
    std::vector<ZVK_FACERES> res;
};

// The expected values follow score / (1 + distance from the target count). With target 2, a count
// of 3 gives 100 / 2 = 50 and a count of 0 gives 90 / 3 = 30.
TEST(ScoreCorrections, TypicalFaceCount) {
    const struct {
        std::vector<int32_t> counts, before, after;
    } cases[] = {
        // Counts 3, 3, 2, 2: only two files have 3, so the target is 2.
        {{3, 3, 2, 2}, {100, 100, 100, 100}, {50, 50, 100, 100}},
        // A single file: only counts below n = 1 are looked at, so the target is 0.
        {{1}, {5000}, {2500}},
        // Three files share the count: it stays the target.
        {{2, 2, 2, 0}, {90, 90, 90, 90}, {90, 90, 90, 30}},
        // best 2 with fewer than 3 files and no smaller count above 0: stays 2.
        {{2, 0, 0}, {60, 60, 60}, {60, 20, 20}},
    };
    for (const auto& c : cases) {
        // The histogram is indexed by face count, so a count in the table must stay below 20. The
        // scores are corrected in place, hence the copies of the const case data.
        int32_t hist[20] = {};
        std::vector<int32_t> counts = c.counts, scores = c.before;
        for (int32_t k : counts) hist[k]++;
        ASSERT_EQ(HUMO_FnumToScore(scores.data(), hist, counts.data(), int32_t(counts.size())), 0);
        EXPECT_EQ(scores, c.after);
    }
}

// A face is common when at least five files show it at the same place. The three rectangles do not
// overlap, so none can be taken for another.
TEST(ScoreCorrections, RareFacesHalveTheirFile) {
    const __tag_rect a{10, 10, 50, 50}, b{100, 10, 140, 50}, elsewhere{300, 300, 340, 340};
    {
        // Five files with the same two faces: every face is common.
        Faces f({{a, b}, {a, b}, {a, b}, {a, b}, {a, b}});
        std::vector<int32_t> s(5, 80);
        HUMO_FrectToScore(s.data(), f.res.data(), 5);
        EXPECT_EQ(s, std::vector<int32_t>(5, 80));
    }
    {
        // One file with a face the others do not show; a file without faces is unchanged.
        // (A face shown by only four files, the file itself included, is rare too.)
        Faces f({{a, b}, {a, b}, {a, b}, {a, b}, {a, b}, {a, elsewhere}, {}});
        // Face a is in six files and b in five, so both are common. The third face is in one,
        // which halves its file: 81 / 2 = 40 in integers.
        std::vector<int32_t> s(7, 81);
        HUMO_FrectToScore(s.data(), f.res.data(), 7);
        EXPECT_EQ(s, (std::vector<int32_t>{81, 81, 81, 81, 81, 40, 81}));
        Faces four({{a, b}, {a, b}, {a, b}, {a, b}, {a}});
        // Here b is in four files and a in five: the four files with b drop to 40, and the last,
        // which shows a alone, keeps 81.
        std::vector<int32_t> t(5, 81);
        HUMO_FrectToScore(t.data(), four.res.data(), 5);
        EXPECT_EQ(t, (std::vector<int32_t>{40, 40, 40, 40, 81}));
    }
    {
        // Fewer than five files: every face is rare.
        Faces f({{a}, {a}, {a}, {}});
        // The odd start value shows the rounding: 7 / 2 = 3. The file without faces has nothing to
        // be rare and keeps 7.
        std::vector<int32_t> s(4, 7);
        HUMO_FrectToScore(s.data(), f.res.data(), 4);
        EXPECT_EQ(s, (std::vector<int32_t>{3, 3, 3, 7}));
    }
}

// A flat skin-coloured picture with a sharp pattern in it: the metric and the selection.
TEST(ScoreSelect, TenTimesTheMeanMetricThenCorrected) {
    // Full-size luma and half-height interleaved chroma, 640 bytes a row in both, which is why one
    // pitch serves both planes below.
    std::vector<uint8_t> y(640 * 480), vu(640 * 240);
    // Diagonal stripes two pixels wide, alternating between 156 and 144: strong local contrast
    // around a constant mean.
    for (int r = 0; r < 480; ++r)
        for (int c = 0; c < 640; ++c) y[size_t(r) * 640 + size_t(c)] = uint8_t(150 + ((c + r) % 4 < 2 ? 6 : -6));
    for (size_t i = 0; i < vu.size(); i += 2) {
        vu[i] = 160;      // V
        vu[i + 1] = 110;  // U
    }
    __tag_KETH_OFFSCREEN img{};
    img.format = 0x802;
    img.width = 640;
    img.height = 480;
    img.plane[0] = y.data();
    img.plane[1] = vu.data();
    img.pitch[0] = img.pitch[1] = 640;
    const __tag_rect box{100, 100, 180, 180};
    Faces one({{box}});
    // Working memory handed to HUMO_init. The test owns it, and it has to outlive the handle.
    std::vector<uint8_t> block(0x100000);
    __tag_KETH_OFFSCREEN* pictures[1] = {&img};
    HUMO_HANDLE* h = nullptr;
    const HUMO_CONFIG config{0, 1, 1, pictures};
    ASSERT_EQ(HUMO_init(block.data(), &h, &config), 0);
    int32_t metric = 0;
    // The metric is asked for directly first, so the expected score can be computed from it
    // instead of being pinned to a number.
    ASSERT_EQ(HUMO_GetBlurScore(h->memMgr, &img, &one.res[0], &metric), 0);
    ASSERT_GT(metric, 0);
    _tag_QTZD_IMAGESET set{pictures, 0, 8, 1};
    int32_t score = -1;
    ASSERT_EQ(HUMO_SelectFrame(h, &set, one.res.data(), &score), 0);
    // Integer steps in this order: a metric of 7 would give 70, then 35 for one face against a
    // target of 0, then 17 for the rare face.
    EXPECT_EQ(score, metric * 10 / 2 / 2) << "the typical count is 0, and one file is rare";
    // No faces: 0.
    Faces none(std::vector<std::vector<__tag_rect>>(1));
    // The score from the call above is at least 2, so a 0 here proves that the result was written.
    ASSERT_EQ(HUMO_SelectFrame(h, &set, none.res.data(), &score), 0);
    EXPECT_EQ(score, 0);
    EXPECT_EQ(HUMO_uninit(&h), 0);
    EXPECT_EQ(h, nullptr);
}

// A folder of test files and their paths in scoring order. The result of mkdir is not looked at
// because the folder may exist from an earlier run; a folder that cannot be used shows in Add.
struct Files {
    explicit Files(const std::string& name) : dir(tz_test::TempDir() + "/" + name) {
        mkdir(dir.c_str(), 0755);
    }
    // The path is recorded even when the write fails, so that later files keep their index.
    std::string Add(const std::string& name, const Bytes& bytes) {
        const std::string p = dir + "/" + name;
        EXPECT_TRUE(tz_test::WriteFile(p, bytes)) << p;
        paths.push_back(p);
        return p;
    }
    // The pointers lead into the strings of paths. Call this after the last Add, since growth of
    // the vector can move the strings, and keep the object alive while a scorer uses them.
    std::vector<char*> Pointers() {
        std::vector<char*> v;
        for (auto& p : paths) v.push_back(&p[0]);
        return v;
    }
    std::string dir;
    std::vector<std::string> paths;
};

Bytes SceneJpeg(ZOLN_CMgr* mgr, const tz_scene::Scene& s) {
    Bitmap b(s.picture);
    return EncodeJpeg(mgr, &b.b, 95);
}

// With two files every face is rare, so that correction halves both alike where faces are found
// and cannot decide the order by itself.
TEST(ScoreFiles, BlurredCopyRanksBelowItsSharpOriginal) {
    CodecMgr mgr;
    tz_scene::Scene sharp = FacesScene(640, 480, 21);
    ASSERT_FALSE(sharp.faces.empty()) << "portraits missing";
    tz_scene::Scene blurred = sharp;
    for (size_t i = 0; i < blurred.faces.size(); ++i) blurred.BlurFace(int(i), 3);
    Files files("score_rank");
    files.Add("sharp.jpg", SceneJpeg(mgr.get(), sharp));
    files.Add("blurred.jpg", SceneJpeg(mgr.get(), blurred));
    auto ptrs = files.Pointers();
    CPictureScore s;
    ASSERT_EQ(s.Init(ptrs.data(), 2), 0);
    int32_t* scores = nullptr;
    ASSERT_EQ(s.Score(&scores), 0);
    ASSERT_NE(scores, nullptr);
    // Without a face the sharp file would score 0 and the comparison below would say nothing about
    // blur.
    ASSERT_GE(s.faces(0).count, 1) << "the pinned scene's face is found in the sharp file";
    EXPECT_EQ(s.image(0).format, 0x802u);
    EXPECT_EQ(s.image(0).width, 640);
    EXPECT_GT(scores[0], 0);
    EXPECT_LT(scores[1], scores[0]);
}

// A file that cannot be read leaves only itself without faces: the thread goes on with
// its next file (8 files: thread 0 takes files 0 and 1).
TEST(ScoreFiles, FailedFileDoesNotEndItsThread) {
    CodecMgr mgr;
    tz_scene::Scene scene = FacesScene(640, 480, 23);
    ASSERT_FALSE(scene.faces.empty());
    const Bytes good = SceneJpeg(mgr.get(), scene);
    Files files("score_failed");
    // Pushed directly instead of through Add, so the path takes index 0 but no file is made.
    files.paths.push_back(files.dir + "/missing.jpg");
    for (int i = 1; i < 8; ++i) files.Add("f" + std::to_string(i) + ".jpg", good);
    auto ptrs = files.Pointers();
    CPictureScore s;
    ASSERT_EQ(s.Init(ptrs.data(), 8), 0);
    // This split puts file 1 behind the missing file on the same thread, which makes its score the
    // proof that the thread went on.
    ASSERT_EQ(s.filesPerThread()[0], 2);
    int32_t* scores = nullptr;
    ASSERT_EQ(s.Score(&scores), 0);
    EXPECT_EQ(s.faces(0).count, 0);
    EXPECT_EQ(s.image(0).plane[0], nullptr);
    EXPECT_EQ(scores[0], 0);
    for (int i = 1; i < 8; ++i) {
        EXPECT_GE(s.faces(i).count, 1) << i;
        EXPECT_EQ(s.faces(i).count, s.faces(1).count) << "the same file everywhere";
        EXPECT_EQ(scores[i], scores[1]) << i;
    }
    // Equal scores alone would also hold if all were 0.
    EXPECT_GT(scores[1], 0);
}

std::string Slurp(const std::string& p) {
    const Bytes b = tz_test::ReadFile(p);
    return std::string(b.begin(), b.end());
}

// The debug switch and the log path are static and so shared with the other tests in the process;
// both are set back before the test ends.
TEST(ScoreLog, WrittenOnlyWhileDebuggingAtTheSetPath) {
    CodecMgr mgr;
    tz_scene::Scene scene = FacesScene(640, 480, 25);
    Files files("score_log");
    files.Add("a.jpg", SceneJpeg(mgr.get(), scene));
    const std::string log = files.dir + "/log.txt";
    // A log left by an earlier run would break the check that nothing is written while off.
    std::remove(log.c_str());
    CPictureScore::SetLogPath(log.c_str());
    auto ptrs = files.Pointers();
    int32_t* scores = nullptr;
    {
        ASSERT_EQ(CBestFace::mDebugable.load(), 0) << "off by default";
        CPictureScore s;
        ASSERT_EQ(s.Init(ptrs.data(), 1), 0);
        ASSERT_EQ(s.Score(&scores), 0);
        EXPECT_TRUE(tz_test::ReadFile(log).empty()) << "nothing written while off";
    }
    CBestFace::mDebugable = 1;
    // Declared outside the block above because the addresses of its image and plane are compared
    // with the log after scoring.
    CPictureScore s;
    ASSERT_EQ(s.Init(ptrs.data(), 1), 0);
    ASSERT_EQ(s.Score(&scores), 0);
    CBestFace::mDebugable = 0;
    const std::string text = Slurp(log);
    EXPECT_NE(text.find("bevrin facenum i =0, facenum="), std::string::npos) << text;
    char expect[128];
    // 2050 is 0x802 in decimal. PRIxPTR prints the full pointer width, so an address cut to 32
    // bits would not match on a 64-bit platform.
    std::snprintf(expect, sizeof expect, "bevrin Img pImage=ox%" PRIxPTR ",format=2050, plane=ox%" PRIxPTR "\n",
                  reinterpret_cast<uintptr_t>(&s.image(0)), reinterpret_cast<uintptr_t>(s.image(0).plane[0]));
    EXPECT_NE(text.find(expect), std::string::npos) << "whole pointers: " << text;
    if (s.faces(0).count > 0) {
        EXPECT_NE(text.find("bevrin SkinBlur u32Format =2050, 2050, 1537, 2049\n"), std::string::npos);
        EXPECT_NE(text.find("lBlurMetrics="), std::string::npos);
    }
    char last[64];
    std::snprintf(last, sizeof last, "bevrin facenum SCORE=%d\n", scores[0]);
    // Compares the tail of the log, so a line written after the final score would fail here.
    EXPECT_EQ(text.substr(text.size() - std::strlen(last)), last) << "final score last";
    CPictureScore::SetLogPath("/mnt/sdcard/tazendolog.txt");
}

// Every array allocation of Init failing in turn: 4, and nothing is left behind (the
// leak checker watches); a scoring thread that cannot start has its files scored by the
// calling thread, with the same result.
TEST(ScoreFailures, AllocationsAndThreads) {
    // Five files give Init one thread share each for five threads and none for two, and each n
    // makes another of its allocations fail on a fresh scorer. The failure is declared after the
    // scorer, so it is lifted before the scorer is destroyed.
    std::vector<char*> paths(5, nullptr);
    for (int n = 1; n <= 5; ++n) {
        CPictureScore s;
        tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, n);
        EXPECT_EQ(s.Init(paths.data(), 5), 4) << n;
    }
    CodecMgr mgr;
    tz_scene::Scene scene = FacesScene(640, 480, 27);
    Files files("score_threads_fail");
    for (int i = 0; i < 5; ++i) files.Add("f" + std::to_string(i) + ".jpg", SceneJpeg(mgr.get(), scene));
    auto ptrs = files.Pointers();
    std::vector<int32_t> runs[2];
    for (int run = 0; run < 2; ++run) {
        CPictureScore s;
        ASSERT_EQ(s.Init(ptrs.data(), 5), 0);
        int32_t* scores = nullptr;
        {
            // Run 0 is the baseline with no failure; in run 1 the third thread creation fails. The
            // count below confirms that the failure was really hit.
            tz_wrap::ScopedFailure fail(tz_wrap::Call::kThreadCreate, run == 0 ? 0 : 3);
            ASSERT_EQ(s.Score(&scores), 0);
            if (run == 1) {
                EXPECT_EQ(tz_wrap::Failed(tz_wrap::Call::kThreadCreate), 1);
            }
        }
        // The scores are copied while the scorer that produced them still exists.
        runs[run].assign(scores, scores + 5);
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_GT(runs[1][2], 0) << "the third file, whose thread did not start, was scored";
}

TEST(ScoreLog, LogcatLineToAGivenFile) {
    const std::string p = tz_test::TempDir() + "/logcat.txt";
    FILE* f = std::fopen(p.c_str(), "w");
    ASSERT_NE(f, nullptr);
    LOGCATV(f, "line %d %s\n", 7, "x");
    // A null file must drop the line without touching the other log, which the exact comparison
    // below shows.
    LOGCATV(nullptr, "dropped\n");
    std::fclose(f);
    EXPECT_EQ(Slurp(p), "line 7 x\n");
}

}  // namespace
