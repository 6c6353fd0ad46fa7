// The model generator's view of the committed tables: it reads every table back exactly, and
// its driver with tables swapped in finds what the compiled-in tables find; the training's
// driver mining and measures stand on both.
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

}  // namespace
