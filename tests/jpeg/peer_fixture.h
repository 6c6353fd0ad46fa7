// The set-up the JPEG peer suites share: the peer tools, and the test pictures made once
// per suite in a folder of its own. A missing tool or a failed picture script fails every
// test of the suite.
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
        dir_ = tz_test::TempDir();
        std::string out;
        const int rc = tz_test::RunCommand(tz_test::ShellQuote(tz_test::DataPath("jpeg/make_pictures.sh")) + " " +
                                               tz_test::ShellQuote(dir_),
                                           &out, true);
        if (rc != 0) picturesFailed_ = "make_pictures.sh failed (status " + std::to_string(rc) + "): " + out;
    }
    void SetUp() override {
        TZ_REQUIRE_PEERS("cjpeg", "djpeg", "jpegtran", "convert");
        ASSERT_TRUE(picturesFailed_.empty()) << picturesFailed_;
    }
    static std::string Path(const std::string& name) { return dir_ + "/" + name; }

    static inline std::string dir_;
    static inline std::string picturesFailed_;
};

}  // namespace tz_jpeg_test

#endif
