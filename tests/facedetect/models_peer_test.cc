// The converted tables against their sources: regenerated from opencv-data they are the
// committed files (the frontal one with its last stage set stricter), and on the windows of
// real pictures they decide as OpenCV's own cascade does.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/support.h"

namespace {

const std::string kCascades = "/usr/share/opencv4/haarcascades/";

TEST(ConvertedTables, RegenerateUnchanged) {
    TZ_REQUIRE_PEERS(kCascades + "haarcascade_frontalface_alt.xml",
                     kCascades + "haarcascade_profileface.xml");
    const std::string out = tz_test::TempDir();
    ASSERT_EQ(tz_test::RunCommand(std::string(TAZENDO_MODELGEN) + " convert " + kCascades +
                                  "haarcascade_frontalface_alt.xml " + kCascades + "haarcascade_profileface.xml " + out),
              0);
    const std::string models = std::string(TAZENDO_SOURCE_DIR) + "/facedetect/models/";
    for (const char* f : {"lut_turned.cc", "lut_turned_mirror.cc"}) {
        const auto made = tz_test::ReadFile(out + "/" + f);
        const auto committed = tz_test::ReadFile(models + f);
        ASSERT_FALSE(made.empty()) << f;
        EXPECT_TRUE(made == committed) << f << " differs from the committed table";
    }
    // The committed frontal table is the converted one with its last stage set stricter: no
    // other value moved, and no window's margin raised.
    std::string log;
    EXPECT_EQ(tz_test::RunCommand(std::string(TAZENDO_MODELGEN) + " raised-stage " + out + "/lut_frontal.cc " + models +
                                      "lut_frontal.cc",
                                  &log),
              0)
        << log;
    EXPECT_NE(log.find("stages 1-21 the same; stage 22: the same features, every window's margin lowered by 7780"),
              std::string::npos)
        << log;
}

double Agreement(const std::string& xml, const std::string& pictures, std::string* log) {
    std::string out;
    if (tz_test::RunCommand(std::string(TAZENDO_MODELGEN) + " agree " + kCascades + xml + " " + pictures, &out) != 0)
        return -1;
    *log = out;
    const size_t p = out.find("all: ");
    if (p == std::string::npos) return -1;
    long long windows = 0;
    double share = -1;
    std::sscanf(out.c_str() + p, "all: %lld windows, agreement %lf%%", &windows, &share);
    return windows > 1000 ? share : -1;
}

TEST(ConvertedTables, AgreeWithOpenCV) {
    TZ_REQUIRE_PEERS(kCascades + "haarcascade_frontalface_alt.xml",
                     kCascades + "haarcascade_profileface.xml", "convert");
    // The portraits at sizes that bring their faces to the 20-pixel window, and larger.
    const std::string dir = tz_test::TempDir();
    std::string pictures;
    int k = 0;
    for (const char* f : {"astronaut.jpg", "grace_hopper.jpg"})
        for (int w : {80, 90, 100, 60, 66, 240}) {
            const std::string dst = dir + "/p" + std::to_string(k++) + ".png";
            ASSERT_EQ(tz_test::RunCommand("convert " + tz_test::DataPath(std::string("facedetect/") + f) +
                                          " -resize " + std::to_string(w) + "x " + dst),
                      0);
            pictures += " " + dst;
        }
    for (const char* xml : {"haarcascade_frontalface_alt.xml", "haarcascade_profileface.xml"}) {
        std::string log;
        const double share = Agreement(xml, pictures, &log);
        EXPECT_GE(share, 99.0) << xml << "\n" << log;
        // The frontal cascade accepts some of these windows, so its agreement is not only on
        // rejections (the profile cascade finds no face in these portraits).
        if (std::string(xml).find("frontal") != std::string::npos) {
            EXPECT_EQ(log.find("accepted: ours 0, OpenCV 0"), std::string::npos) << log;
        }
    }
}

}  // namespace
