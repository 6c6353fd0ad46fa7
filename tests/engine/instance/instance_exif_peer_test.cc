// A save's EXIF as other tools see it: ImageMagick reads the picture and its quality,
// exiftool validates the EXIF and reads the fields kept, deleted and set, and the new
// thumbnail matches the result reduced by OpenCV's area filter.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <sstream>
#include <string>

#include "engine/instance/exif_data.h"
#include "instance_files.h"
#include "support/support.h"

namespace {

using namespace tz_instance_test;
using tz_test::RunCommand;
using tz_test::ShellQuote;

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// The largest and the mean difference of 8 x 8 block means over the three channels.
double MaxBlockMeanDiff(const cv::Mat& a, const cv::Mat& b, double* mean) {
    double worst = 0, sum = 0;
    int n = 0;
    for (int y = 0; y + 8 <= a.rows; y += 8)
        for (int x = 0; x + 8 <= a.cols; x += 8) {
            const cv::Rect r(x, y, 8, 8);
            const cv::Scalar ma = cv::mean(a(r)), mb = cv::mean(b(r));
            for (int c = 0; c < 3; ++c) {
                worst = std::max(worst, std::abs(ma[c] - mb[c]));
                sum += std::abs(ma[c] - mb[c]);
                ++n;
            }
        }
    *mean = n ? sum / n : 0;
    return worst;
}

TEST(ExifSavePeer, ToolsReadTheSavedFile) {
    TZ_REQUIRE_PEERS("exiftool", "identify");
    CodecMgr mgr;
    tz_scene::Scene first = FacesScene(640, 480, 41);
    // After the portraits are loaded: the test's scratch folder is made anew on each call.
    const std::string dir = tz_test::TempDir();
    const Bytes firstFile = FirstFile(mgr.get(), first.picture, 160, 120);
    ASSERT_FALSE(firstFile.empty());

    CExifData exif;
    ASSERT_EQ(exif.init(mgr.get()), 0);
    MStream* in = StreamOf(firstFile);
    ASSERT_EQ(exif.GetExifData(in), 0);
    MStreamClose(in);
    uint32_t del[] = {0x010F};  // Make
    FieldValue set[] = {
        {0x0112, 0x10006},  // Orientation: low 16 bits
        {0x0128, 3},        // ResolutionUnit, a 4-byte slot
        {0x9207, 5},        // MeteringMode, a 4-byte slot
        {0x011A, 300},      // XResolution, a rational the record cannot take from an int
    };
    ASSERT_EQ(exif.DeleteFields(del, 1), 0);
    ASSERT_EQ(exif.ModifyFields(set, 4), 0);

    // The result: the first picture brightened, with a moved patch.
    tz_scene::Scene result = first;
    result.Brighten(12);
    result.MovePatch(__tag_rect{20, 300, 220, 460}, 200, -40);
    Bitmap picture(result.picture);
    MStream* out = StreamOf(EncodeJpeg(mgr.get(), &picture.b, 98));
    ASSERT_EQ(exif.SetExifData(out, &picture.b), 0);
    const std::string path = dir + "/saved.jpg";
    ASSERT_TRUE(tz_test::WriteFile(path, StreamBytes(out)));
    MStreamClose(out);
    exif.uninit();

    std::string text;
    text.clear();
    ASSERT_EQ(RunCommand("identify -format '%w %h %Q' " + ShellQuote(path), &text), 0);
    EXPECT_EQ(Trim(text), "640 480 98");

    // The test's first file is a record made from nothing (no resolution or chroma
    // positioning, which a camera's file brings along), and IFD1 carries the thumbnail's
    // size as this format writes it.
    EXPECT_EQ(tz_test::UnexpectedExiftoolWarnings(
                  path, {"Missing required JPEG IFD0 tag 0x011a XResolution",
                         "Missing required JPEG IFD0 tag 0x011b YResolution",
                         "Missing required JPEG IFD0 tag 0x0213 YCbCrPositioning",
                         "IFD1 tag 0x0100 ImageWidth is not allowed in JPEG",
                         "IFD1 tag 0x0101 ImageHeight is not allowed in JPEG"}),
              std::vector<std::string>());

    text.clear();
    ASSERT_EQ(RunCommand("exiftool -n -f -s3 -IFD0:Make -IFD0:Orientation -IFD0:ResolutionUnit "
                         "-ExifIFD:MeteringMode -IFD0:Model -IFD0:XResolution " +
                             ShellQuote(path),
                         &text),
              0);
    std::istringstream lines(text);
    std::string make, orientation, unit, metering, source, xres;  // source: the Model
    std::getline(lines, make);
    std::getline(lines, orientation);
    std::getline(lines, unit);
    std::getline(lines, metering);
    std::getline(lines, source);
    std::getline(lines, xres);
    EXPECT_EQ(make, "-") << "deleted";
    EXPECT_EQ(orientation, "6");
    EXPECT_EQ(unit, "3");
    EXPECT_EQ(metering, "5");
    EXPECT_EQ(source, "Test Frame") << "kept";
    EXPECT_NE(xres, "300") << "a tag the record cannot hold is skipped";

    const std::string thumbPath = dir + "/thumb.jpg";
    ASSERT_EQ(RunCommand("exiftool -b -ThumbnailImage " + ShellQuote(path) + " > " + ShellQuote(thumbPath)), 0);
    text.clear();
    ASSERT_EQ(RunCommand("identify -format '%w %h %Q' " + ShellQuote(thumbPath), &text), 0);
    EXPECT_EQ(Trim(text), "160 120 75");

    // The pixels as stored: the saved file's Orientation 6 must not turn them.
    const int flags = cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION;
    const cv::Mat saved = cv::imread(path, flags), thumb = cv::imread(thumbPath, flags);
    ASSERT_FALSE(saved.empty());
    ASSERT_FALSE(thumb.empty());
    cv::Mat reduced;
    cv::resize(saved, reduced, cv::Size(160, 120), 0, 0, cv::INTER_AREA);
    // Point sampling against the area mean over a textured scene with hard-edged portraits,
    // then quality 75: measured max 21.2 and mean 2.3 here; a studio-range reading of the
    // result gave mean 7.5, a shifted or other picture far more.
    double mean = 0;
    const double diff = MaxBlockMeanDiff(thumb, reduced, &mean);
    std::printf("thumbnail block means: max difference %.2f, mean %.2f\n", diff, mean);
    EXPECT_LT(diff, 28.0);
    EXPECT_LT(mean, 4.0);
}

}  // namespace
