// The model generator's view of the committed tables: it reads every table back exactly, its
// driver with tables swapped in finds what the compiled-in tables find, its evaluator runs
// the LUT Haar tables as the library does, and it joins classifier tables stage by stage; the
// training's driver mining and measures stand on these.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/support.h"

namespace {

TEST(TablesTool, CommittedTablesReadBackAndDriveAsCompiled) {
    std::string out;
    const int rc = tz_test::RunCommand(std::string(TAZENDO_MODELGEN) + " check-tables " + TAZENDO_SOURCE_DIR +
                                           "/facedetect/models " + tz_test::DataPath("facedetect/astronaut.jpg") + " " +
                                           tz_test::DataPath("facedetect/grace_hopper.jpg"),
                                       &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("tables read back exactly: 6 of 6 base tables"), std::string::npos) << out;
    EXPECT_NE(out.find(": 8 of 8 runs as compiled in"), std::string::npos) << out;
    EXPECT_NE(out.find("driver with rejecting sparse tables: 0 faces"), std::string::npos) << out;
    // The training's evaluator stages every window of the LUT Haar tables, converted kinds
    // included, as the library does.
    EXPECT_NE(out.find("lut haar tables: the evaluator and the runtime differ on 0 of 66660 windows"), std::string::npos)
        << out;
}

// The models folder copied into a temporary one, its sparse rolled table cut short by its
// last line of words but still a well-formed source.
void CopyTablesWithCutRolledTable(std::string* dir) {
    *dir = tz_test::TempDir();
    const std::string src = std::string(TAZENDO_SOURCE_DIR) + "/facedetect/models/";
    for (const char* f : {"lut_frontal.cc", "lut_turned.cc", "lut_turned_mirror.cc", "lut_rolled.cc",
                          "lut_rolled_mirror.cc", "sparse_frontal.cc", "sparse_turned.cc", "sparse_turned_mirror.cc",
                          "sparse_rolled.cc", "sparse_rolled_mirror.cc"})
        ASSERT_EQ(tz_test::RunCommand("cp " + src + f + " " + *dir + "/"), 0);
    const std::string path = *dir + "/sparse_rolled.cc";
    const std::vector<uint8_t> bytes = tz_test::ReadFile(path);
    std::string text(bytes.begin(), bytes.end());
    const size_t end = text.find("\n};");
    ASSERT_NE(end, std::string::npos);
    const size_t line = text.rfind("\n    0x", end - 1);
    ASSERT_NE(line, std::string::npos);
    text.erase(line, end - line);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

TEST(TablesTool, DamagedTableIsRefused) {
    // A table cut short is no table: the check fails instead of running on it, and a training
    // whose mining rounds would drive it stops before it trains anything, naming it.
    std::string dir;
    ASSERT_NO_FATAL_FAILURE(CopyTablesWithCutRolledTable(&dir));
    std::string out;
    EXPECT_NE(tz_test::RunCommand(std::string(TAZENDO_MODELGEN) + " check-tables " + dir + " " +
                                      tz_test::DataPath("facedetect/astronaut.jpg"),
                                  &out),
              0)
        << out;
    EXPECT_NE(tz_test::RunCommand(std::string(TAZENDO_MODELGEN) + " train " + dir + "/no-scratch " + dir +
                                      "/out --quick --only frontal --mine-rounds 1 --tables " + dir,
                                  &out, true),
              0);
    EXPECT_NE(out.find("not a table the driver can run: " + dir + "/sparse_rolled.cc"), std::string::npos) << out;
}

TEST(TablesTool, StampCollagesReadEachKindOfStampAndAreSeeded) {
    // Stamps as the package has them (8-bit colour with alpha, grey with alpha) and as a PNG may
    // hold them (16-bit colour, no alpha) go in; one too small to show anything and a file
    // that is no picture are left out; the same seed writes the same collage.
    const std::string dir = tz_test::TempDir(), stamps = dir + "/usr/share/tuxpaint/stamps/";
    ASSERT_EQ(tz_test::RunCommand("mkdir -p " + stamps + "animals " + stamps + "symbols " + dir + "/a " + dir + "/b"), 0);
    for (const std::string& make :
         {"-size 40x30 xc:red PNG32:" + stamps + "animals/red.png",
          "-size 30x40 xc:gray40 -alpha on -channel A -evaluate set 60% +channel -define png:color-type=4 " + stamps +
              "symbols/grey.png",
          "-size 50x20 xc:blue -depth 16 PNG48:" + stamps + "symbols/deep.png",
          "-size 39x7 xc:green PNG32:" + stamps + "symbols/thin.png"})
        ASSERT_EQ(tz_test::RunCommand("convert " + make), 0) << make;
    ASSERT_TRUE(tz_test::WriteFile(stamps + "animals/broken.png", std::string("no picture")));
    for (const char* out : {"/a", "/b"}) {
        std::string text;
        ASSERT_EQ(tz_test::RunCommand(std::string(TAZENDO_MODELGEN) + " stamp-collages " + dir + " " + dir + out, &text),
                  0)
            << text;
        EXPECT_NE(text.find("1 collages of 3 stamps"), std::string::npos) << text;
    }
    const std::vector<uint8_t> a = tz_test::ReadFile(dir + "/a/collage-000.png");
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, tz_test::ReadFile(dir + "/b/collage-000.png"));
}

// Where each table word of a generated source stands in its text.
std::vector<size_t> WordPlaces(const std::string& text) {
    std::vector<size_t> places;
    const size_t open = text.find("[] = {"), close = text.find("\n};");
    for (size_t i = open; open != std::string::npos && (i = text.find("0x", i)) < close; i += 10) places.push_back(i);
    return places;
}

std::vector<std::string> TableWords(const std::string& path) {
    const std::vector<uint8_t> bytes = tz_test::ReadFile(path);
    const std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> words;
    for (const size_t i : WordPlaces(text)) words.push_back(text.substr(i, 10));
    return words;
}

TEST(TablesTool, ClassifierTablesJoinStageByStage) {
    // The committed open-eye table and a copy with other words in its first stage (the
    // threshold) and its last (the last classifier's geometry): joined, each stage comes
    // from the table it is asked of.
    const std::string dir = tz_test::TempDir(), modelgen = TAZENDO_MODELGEN;
    const std::string open = std::string(TAZENDO_SOURCE_DIR) + "/smileblink/models/cascBlink_Save_Mem_Eye_Open.cc";
    const std::string closed = std::string(TAZENDO_SOURCE_DIR) + "/smileblink/models/cascBlink_Save_Mem_Eye_Close.cc";
    const std::vector<uint8_t> bytes = tz_test::ReadFile(open);
    std::string text(bytes.begin(), bytes.end());
    const std::vector<size_t> places = WordPlaces(text);
    ASSERT_GT(places.size(), 1000u);
    const size_t firstThreshold = 5 + 14;  // after the header, the stage's size and its 13 counts
    for (const size_t i : {places[firstThreshold], places.back()})
        text.replace(i, 10, text.compare(i, 10, "0x00000000") == 0 ? "0x00000001" : "0x00000000");
    ASSERT_TRUE(tz_test::WriteFile(dir + "/changed.cc", text));
    const std::vector<std::string> committed = TableWords(open), changed = TableWords(dir + "/changed.cc");
    ASSERT_EQ(committed.size(), changed.size());
    std::vector<std::string> committedThenChanged = committed, changedThenCommitted = changed;
    committedThenChanged.back() = changed.back();
    changedThenCommitted.back() = committed.back();
    std::string out;
    ASSERT_EQ(tz_test::RunCommand(modelgen + " join-stages " + open + " " + dir + "/changed.cc 4 " + dir + "/a.cc", &out), 0)
        << out;
    EXPECT_EQ(TableWords(dir + "/a.cc"), committedThenChanged);
    ASSERT_EQ(tz_test::RunCommand(modelgen + " join-stages " + dir + "/changed.cc " + open + " 9 " + dir + "/b.cc", &out), 0)
        << out;
    EXPECT_EQ(TableWords(dir + "/b.cc"), changedThenCommitted);
    // Tables of two kinds, or every stage kept from the first, are refused and write nothing.
    EXPECT_NE(tz_test::RunCommand(modelgen + " join-stages " + open + " " + closed + " 4 " + dir + "/c.cc", &out, true), 0);
    EXPECT_NE(out.find("not two classifier tables of one kind"), std::string::npos) << out;
    EXPECT_NE(tz_test::RunCommand(modelgen + " join-stages " + open + " " + open + " 10 " + dir + "/c.cc", &out, true), 0);
    EXPECT_NE(out.find("keep 1 to 9 of the first"), std::string::npos) << out;
    EXPECT_TRUE(tz_test::ReadFile(dir + "/c.cc").empty());
}

}  // namespace
