// Two scorers at once, each on its own seven threads, with the debug log on: the
// threads share only the read-only model tables and the log file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/instance/bestface.h"
#include "engine/instance/picture_score.h"
#include "instance_files.h"
#include "support/support.h"

namespace {

using namespace tz_instance_test;

// Both scorers read the same files and must agree, so state leaking from one to the other would
// show as a difference in scores or as a torn log line.
TEST(ScoreThreads, TwoScorersAtOnce) {
    CodecMgr mgr;
    tz_scene::Scene scene = FacesScene(640, 480, 31);
    ASSERT_FALSE(scene.faces.empty());
    Bitmap b(scene.picture);
    const Bytes jpeg = EncodeJpeg(mgr.get(), &b.b, 95);
    const std::string dir = tz_test::TempDir() + "/score_threads";
    mkdir(dir.c_str(), 0755);
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i) {
        paths.push_back(dir + "/f" + std::to_string(i) + ".jpg");
        ASSERT_TRUE(tz_test::WriteFile(paths.back(), jpeg));
    }
    const std::string log = dir + "/log.txt";
    std::remove(log.c_str());
    CPictureScore::SetLogPath(log.c_str());
    // Switched on before the threads start and off after both are joined, so neither scorer sees
    // it change midway.
    CBestFace::mDebugable = 1;
    std::vector<int32_t> results[2];
    // Each call writes just its own slot of results. A failed Init or Score leaves that slot
    // empty, which the checks after the joins catch.
    auto run = [&](int which) {
        std::vector<char*> ptrs;
        for (auto& p : paths) ptrs.push_back(&p[0]);
        CPictureScore s;
        int32_t* scores = nullptr;
        if (s.Init(ptrs.data(), 6) == 0 && s.Score(&scores) == 0)
            results[which].assign(scores, scores + 6);
    };
    std::thread a(run, 0), c(run, 1);
    // Both joins come before the first check on the results: returning with a joinable std::thread
    // would end the process.
    a.join();
    c.join();
    CBestFace::mDebugable = 0;
    CPictureScore::SetLogPath("/mnt/sdcard/tazendolog.txt");
    ASSERT_EQ(results[0].size(), 6u);
    EXPECT_EQ(results[0], results[1]);
    EXPECT_GT(results[0][0], 0);
    for (int32_t v : results[0]) EXPECT_EQ(v, results[0][0]) << "the same file six times";
    // Whole lines only: every line of the log starts with the scorer's prefix.
    const Bytes text = tz_test::ReadFile(log);
    ASSERT_FALSE(text.empty());
    std::string s(text.begin(), text.end());
    size_t at = 0, lines = 0;
    // Two writes mixed within a line would leave a line without the prefix, or a tail without a
    // newline.
    while (at < s.size()) {
        EXPECT_EQ(s.compare(at, 7, "bevrin "), 0) << s.substr(at, 40);
        const size_t nl = s.find('\n', at);
        ASSERT_NE(nl, std::string::npos);
        at = nl + 1;
        ++lines;
    }
    // Two scorers, six files and at least three lines a file: 36.
    EXPECT_GE(lines, 2u * 6u * 3u);
}

}  // namespace
