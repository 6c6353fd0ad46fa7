// Frame alignment, one thread, beside OpenCV:
//   tracker  one tracking call of the feature tracker at analysis size (816 x 612): the
//            frame's pyramid, the flow forward and back, the shift list; the peer builds the
//            frame's pyramid and runs its flow forward and back over the same corners
//   walk     the window walk of a 3264 x 2448 frame (30 windows copied and searched, the
//            line fit); the peer runs its phase correlation (Hanning window) on the same 30
//            window pairs, already copied out
// Prints one line per case: "case ours_ms peer_ms ratio".

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/engine.h"
#include "peer_flow.h"
#include "support/bench_util.h"
#include "tests/engine/align/align_frames.h"

namespace {

void Line(const char* name, double ours, double peer) { std::printf("%s %.3f %.3f %.2f\n", name, ours, peer, ours / peer); }

__tag_KETH_OFFSCREEN Grey(tz_scene::Picture& p) {
    __tag_KETH_OFFSCREEN d{};
    d.format = 0x601;
    d.width = p.width;
    d.height = p.height;
    d.plane[0] = p.y.data();
    d.pitch[0] = p.width;
    return d;
}

void BenchTracker() {
    const int w = 816, h = 612, m = 32;
    tz_align::Burst burst(w, h, m, 2024);
    tz_scene::Picture ref = burst.Reference(), cur = burst.Frame({m + 7.25, m - 5.5, 0}, 2.0, 3);
    _tag_QTZDZOLN_TRACKER* t = nullptr;
    if (QTZDZOLN_CreateTracker(&t, w, h, 4, 1, 1, nullptr) != 0) return;
    float dx = 0, dy = 0;
    QTZDZOLN_GlobalMatching(nullptr, t, ref.y.data(), &dx, &dy);
    QTZDZOLN_GlobalMatching(nullptr, t, cur.y.data(), &dx, &dy);
    std::fprintf(stderr, "tracker: %d corners, shift %.3f %.3f (truth 7.25 -5.5)\n", t->pointCount, dx, dy);
    const double ours = tz_bench::MeanMs(1.0, [&] { QTZDZOLN_GlobalMatching(nullptr, t, cur.y.data(), &dx, &dy); });

    cv::Mat r(h, w, CV_8UC1, ref.y.data()), c(h, w, CV_8UC1, cur.y.data());
    std::vector<cv::Point2f> p0;
    for (int i = 0; i < t->pointCount; ++i) p0.push_back({t->refPoints[i].x, t->refPoints[i].y});
    Line("tracker", ours, tz_bench::PeerTrackMs(r, c, p0));
    QTZDZOLN_DestroyTracker(nullptr, &t);
}

void BenchWalk() {
    const int w = 3264, h = 2448, m = 40;
    tz_align::Burst burst(w, h, m, 7);
    tz_scene::Picture ref = burst.Reference(), cur = burst.Frame({m + 13.0, m - 9.0, 0});
    __tag_KETH_OFFSCREEN rd = Grey(ref), cd = Grey(cur);
    _tag_QTZD_FOCUS* f = nullptr;
    if (QTZDVEP_FOCUS_Init(nullptr, &f, w, h) != 0) return;
    f->globalDx = 12;
    f->globalDy = -8;
    int32_t rect[4];
    // The 30 window pairs the walk searches, for the peer.
    std::vector<cv::Mat> as, bs;
    struct Watch {
        _tag_QTZD_FOCUS* f;
        std::vector<cv::Mat>*a, *b;
    } watch{f, &as, &bs};
    auto grab = [](int32_t, void* u) -> int32_t {
        Watch* wt = static_cast<Watch*>(u);
        cv::Mat A, B;
        cv::Mat(256, 256, CV_8U, wt->f->workArea).convertTo(A, CV_64F);
        cv::Mat(256, 256, CV_8U, wt->f->workArea + QTZD_FOCUS_WINDOW_B).convertTo(B, CV_64F);
        wt->a->push_back(A);
        wt->b->push_back(B);
        return 0;
    };
    QTZD_GetEdgeOffset(nullptr, f, &rd, &cd, rect, 1, grab, &watch);
    as.pop_back();  // the last report follows the line fit, not a window
    bs.pop_back();
    std::fprintf(stderr, "walk: %zu windows, node (1, 1) %d %d (truth 13 -9)\n", as.size(), f->dxGrid[f->gridCols + 1] / 256,
                 f->dyGrid[f->gridCols + 1] / 256);
    const double ours = tz_bench::MeanMs(1.0, [&] { QTZD_GetEdgeOffset(nullptr, f, &rd, &cd, rect, 0, nullptr, nullptr); });
    cv::Mat hann;
    cv::createHanningWindow(hann, cv::Size(256, 256), CV_64F);
    const double peer = tz_bench::MeanMs(1.0, [&] {
        for (size_t i = 0; i < as.size(); ++i) cv::phaseCorrelate(as[i], bs[i], hann);
    });
    Line("walk", ours, peer);
    QTZDVEP_FOCUS_Uninit(nullptr, f);
}

}  // namespace

int main() {
    cv::setNumThreads(1);
    BenchTracker();
    BenchWalk();
    return 0;
}
