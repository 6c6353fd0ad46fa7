// The set-up the JPEG peer suites share: the peer tools, and the test pictures made once
// per suite in a folder of its own. A suite whose tools or pictures are missing skips.
#ifndef TAZENDO_TESTS_JPEG_PEER_FIXTURE_H
#define TAZENDO_TESTS_JPEG_PEER_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "support/support.h"

namespace tz_jpeg_test {

template <class Suite>
class PeerPictures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* tool : {"cjpeg", "djpeg", "jpegtran", "convert"}) {
            if (!tz_test::HaveTool(tool)) {
                missing_ = tool;
                return;
            }
        }
        dir_ = tz_test::TempDir();
        std::string out;
        const int rc = tz_test::RunCommand(tz_test::ShellQuote(tz_test::DataPath("jpeg/make_pictures.sh")) + " " +
                                               tz_test::ShellQuote(dir_),
                                           &out, true);
        if (rc != 0) missing_ = "pictures: " + out;
    }
    void SetUp() override {
        if (!missing_.empty()) GTEST_SKIP() << "needs " << missing_;
    }
    static std::string Path(const std::string& name) { return dir_ + "/" + name; }

    static inline std::string dir_;
    static inline std::string missing_;
};

}  // namespace tz_jpeg_test

#endif
