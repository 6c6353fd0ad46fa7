// Alignment at analysis size (816 x 612), one thread, beside OpenCV:
//   corners  the reference take: the strongest two corners of each of the 20 tracker cells
//   track    one tracking call: the frame's pyramid and the flow forward and back over the
//            reference corners (the reference pyramid built before, as the tracker keeps it)
// Prints one line per case: "case ours_ms peer_ms ratio".

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "peer_flow.h"
#include "support/bench_util.h"
#include "tests/engine/align/frames.h"

namespace {

constexpr int kW = 816, kH = 612;
constexpr int kCellW = (kW - 20) / 5, kCellH = (kH - 20) / 4, kMinDist = (kCellW < kCellH ? kCellW : kCellH) / 3;

// Ours: copy each cell out as the tracker does and take its two strongest corners.
std::vector<QTZDcmPoint2D32f> OurCorners(const uint8_t* img, std::vector<uint8_t>& cell) {
    std::vector<QTZDcmPoint2D32f> all;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c) {
            for (int y = 0; y < kCellH; ++y)
                std::memcpy(&cell[size_t(y) * kCellW], img + size_t(10 + r * kCellH + y) * kW + c * kCellW, kCellW);
            QTZDcmMat m;
            QTZDcmInitMatHeader(&m, kCellH, kCellW, 0, cell.data(), kCellW);
            QTZDcmPoint2D32f p[2];
            int32_t n = 2;
            QTZDcmGoodFeaturesToTrack(nullptr, &m, p, &n, 0.01f, kMinDist);
            for (int i = 0; i < n; ++i) all.push_back({p[i].x + c * kCellW, p[i].y + 10 + r * kCellH});
        }
    return all;
}

size_t PeerCorners(const cv::Mat& img, cv::Mat& cell) {
    size_t found = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c) {
            img(cv::Rect(c * kCellW, 10 + r * kCellH, kCellW, kCellH)).copyTo(cell);
            std::vector<cv::Point2f> p;
            cv::goodFeaturesToTrack(cell, p, 2, 0.01, kMinDist, cv::noArray(), 3, true, 0.0);
            found += p.size();
        }
    return found;
}

void Line(const char* name, double ours, double peer) { std::printf("%s %.3f %.3f %.2f\n", name, ours, peer, ours / peer); }

}  // namespace

int main() {
    cv::setNumThreads(1);
    const tz_align_test::ShiftSource src(kW, kH, 24, 1, 2024);
    tz_align_test::FramePair pair = src.Pair(7, -5);
    cv::Mat ref(kH, kW, CV_8UC1, pair.a.pixels.data()), cur(kH, kW, CV_8UC1, pair.b.pixels.data());

    std::vector<uint8_t> cell(size_t(kCellW) * kCellH);
    cv::Mat peerCell;
    std::vector<QTZDcmPoint2D32f> pts = OurCorners(ref.data, cell);
    const size_t peerFound = PeerCorners(ref, peerCell);
    const double oursCorners = tz_bench::MeanMs(1.0, [&] { OurCorners(ref.data, cell); });
    const double peerCorners = tz_bench::MeanMs(1.0, [&] { PeerCorners(ref, peerCell); });
    std::fprintf(stderr, "corners: ours %zu, peer %zu\n", pts.size(), peerFound);
    Line("corners", oursCorners, peerCorners);

    // Ours: the pyramids in buffers of the size the flow asks for; the reference's built once.
    int32_t bytes = 0;
    QTZDcmGetPyramidBufSize(kW, kH, 3, &bytes);
    std::vector<uint8_t> refPyr(static_cast<size_t>(bytes)), curPyr(static_cast<size_t>(bytes));
    QTZDcmMat mr, mc, pr, pc;
    QTZDcmInitMatHeader(&mr, kH, kW, 0, ref.data, kW);
    QTZDcmInitMatHeader(&mc, kH, kW, 0, cur.data, kW);
    QTZDcmInitMatHeader(&pr, 1, bytes, 0, refPyr.data(), 0);
    QTZDcmInitMatHeader(&pc, 1, bytes, 0, curPyr.data(), 0);
    const int n = int(pts.size());
    std::vector<QTZDcmPoint2D32f> fwd(pts.size()), back(pts.size()), copy(pts.size());
    // The backward pass starts from a copy of the forward answers, as the tracker runs it.
    std::vector<uint8_t> st(2 * pts.size());
    const QTZDcmTermCriteria crit{3, 10, 0.1f};
    QTZDcmCalcOpticalFlowPyrLK(nullptr, &mr, &mc, &pr, &pc, pts.data(), fwd.data(), n, 15, 15, 3, st.data(), nullptr,
                               crit, 0);
    auto ourTrack = [&] {
        QTZDcmCalcOpticalFlowPyrLK(nullptr, &mr, &mc, &pr, &pc, pts.data(), fwd.data(), n, 15, 15, 3, st.data(),
                                   nullptr, crit, 1);
        back = pts;
        copy = fwd;
        QTZDcmCalcOpticalFlowPyrLK(nullptr, &mc, &mr, &pc, &pr, copy.data(), back.data(), n, 15, 15, 3,
                                   st.data() + n, nullptr, crit, 3);
    };
    ourTrack();
    int good = 0;
    for (int i = 0; i < n; ++i) good += st[i] && st[n + i];
    std::fprintf(stderr, "track: %d of %d points both ways\n", good, n);

    std::vector<cv::Point2f> p0;
    for (auto& q : pts) p0.push_back({q.x, q.y});
    const double oursTrack = tz_bench::MeanMs(1.0, ourTrack);
    const double peerTrackMs = tz_bench::PeerTrackMs(ref, cur, p0);
    Line("track", oursTrack, peerTrackMs);
    return 0;
}
