// The peer's side of a tracking call: the current frame's pyramid and the flow forward and
// back (31 x 31 windows, 3 levels) from points of a reference whose pyramid is made once.
#ifndef TAZENDO_BENCH_ENGINE_PEER_FLOW_H
#define TAZENDO_BENCH_ENGINE_PEER_FLOW_H

#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

#include <vector>

#include "support/bench_util.h"

namespace tz_bench {

// Mean milliseconds of one peer tracking call.
inline double PeerTrackMs(const cv::Mat& ref, const cv::Mat& cur, const std::vector<cv::Point2f>& p0) {
    const cv::Size win(31, 31);
    std::vector<cv::Mat> refLevels, curLevels;
    cv::buildOpticalFlowPyramid(ref, refLevels, win, 3);
    std::vector<cv::Point2f> p1, p2;
    std::vector<uchar> s1, s2;
    std::vector<float> e1, e2;
    const cv::TermCriteria tc(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 10, 0.1);
    auto track = [&] {
        cv::buildOpticalFlowPyramid(cur, curLevels, win, 3);
        cv::calcOpticalFlowPyrLK(refLevels, curLevels, p0, p1, s1, e1, win, 3, tc);
        cv::calcOpticalFlowPyrLK(curLevels, refLevels, p1, p2, s2, e2, win, 3, tc);
    };
    track();
    return MeanMs(1.0, track);
}

}  // namespace tz_bench

#endif
