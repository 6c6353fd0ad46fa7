// A blurred reference face replaced by the person's sharp face: OpenCV's Laplacian variance
// over the reference box at least doubles.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "engine_fixture.h"
#include "support/burst.h"

namespace {

using tz_burst::Face;

// The Mat is a view on plane 0 that steps rows by the pitch, so padded rows read correctly and no
// pixels are copied. Right and bottom are exclusive, and the box must lie inside the image or
// OpenCV throws. CV_64F keeps the negative responses that an 8-bit result would clip to 0.
double LaplacianVariance(const __tag_KETH_OFFSCREEN* im, const __tag_rect& box) {
    const cv::Mat y(im->height, im->width, CV_8UC1, im->plane[0], size_t(im->pitch[0]));
    cv::Mat lap;
    cv::Laplacian(y(cv::Rect(box.left, box.top, box.right - box.left, box.bottom - box.top)), lap, CV_64F);
    cv::Scalar mean, sd;
    cv::meanStdDev(lap, mean, sd);
    return sd[0] * sd[0];
}

TEST(Peer, BlurredReferenceFacesSharpenedByThePaste) {
    tz_burst::Recipe recipe;
    recipe.shifts = {{0, 0}, {3, -2}, {-4, 1}, {2, 5}};
    recipe.frames = 4;
    // Rows are frames and columns are persons. Persons 0, 1 and 3 are blurred in frame 0, the one
    // measured below, and person 2 is open there, which is why the final loop leaves it out.
    recipe.faces = {{Face::kBlurred, Face::kBlurred, Face::kOpen, Face::kBlurred},
                  {Face::kOpen, Face::kBlurred, Face::kOpen, Face::kOpen},
                  {Face::kBlurred, Face::kOpen, Face::kOpen, Face::kBlurred},
                  {Face::kOpen, Face::kOpen, Face::kOpen, Face::kOpen}};
    tz_burst::Burst b(recipe);
    ASSERT_TRUE(b.ok());
    tz_core_test::Engine en;
    ASSERT_EQ(QTZD_ProcessFrames(en.e, b.Set(), 0, b.Lists(), 10), 0);
    __tag_KETH_OFFSCREEN* out = nullptr;
    for (int p = 0; p < en.e->personCount; ++p) {
        const _tag_QTZD_REPLACEFACEINFO& r = en.e->persons->records[p];
        // bestIndex is a position in the person's own face list, so frameIndex has to turn it into
        // a frame number. Only the image from the last call is measured, so it must hold the
        // earlier persons' pastes too.
        ASSERT_EQ(QTZD_GetResultImg(en.e, b.Set(), nullptr, p, r.frameIndex[r.bestIndex], &out), 0);
    }
    ASSERT_NE(out, nullptr);
    for (int p : {0, 1, 3}) {
        SCOPED_TRACE(p);
        const double before = LaplacianVariance(b.Frame(0), b.Box(0, p));
        const double after = LaplacianVariance(out, b.Box(0, p));
        EXPECT_GE(after, 2 * before) << before << " -> " << after;
    }
}

}  // namespace
