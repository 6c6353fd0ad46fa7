// Detection time per 640 x 480 picture, ours (mode 8, scale 30: all four rotation families,
// as the engine runs it; and mode 7: upright only) against OpenCV's CascadeClassifier with
// haarcascade_frontalface_alt.xml, scale factor 1.1, minimum size 20, on the same pictures.
// Both run on one thread (the engine runs one detector per frame thread). Prints
// `case ours_ms peer_ms ratio` per case (best of N rounds), then recall on the labelled
// pictures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "facedetect/facedetect.h"

namespace {

// A test picture with its ground truth. The boxes in faces are in canvas pixels, the same frame in
// which both detectors report, so they can be compared directly.
struct Labelled {
    std::string name;
    cv::Mat bgr;
    std::vector<cv::Rect> faces;
};

// A portrait fixture placed on a 640 x 480 canvas at a given face scale, its box moved along.
Labelled Place(const std::string& file, cv::Rect box, double scale, cv::Point at, int rotate) {
    cv::Mat src = cv::imread(std::string(TAZENDO_DATA_DIR) + "/facedetect/" + file);
    cv::Mat scaled;
    cv::resize(src, scaled, cv::Size(), scale, scale, cv::INTER_AREA);
    // The label is scaled with the picture and truncated to whole pixels: {60, 41, 88, 88} at 1.5
    // becomes {90, 61, 132, 132}.
    cv::Rect b(int(box.x * scale), int(box.y * scale), int(box.width * scale), int(box.height * scale));
    if (rotate) {
        cv::Mat r;
        cv::rotate(scaled, r, rotate == 1 ? cv::ROTATE_90_COUNTERCLOCKWISE : cv::ROTATE_90_CLOCKWISE);
        // A quarter turn swaps width and height. Counter-clockwise, the old top becomes the new
        // left and the old right edge becomes the new top; clockwise, the old bottom becomes the
        // new left and the old left the new top. This has to read scaled before it is replaced by
        // the turned picture.
        b = rotate == 1 ? cv::Rect(b.y, scaled.cols - b.x - b.width, b.height, b.width)
                        : cv::Rect(scaled.rows - b.y - b.height, b.x, b.height, b.width);
        scaled = r;
    }
    cv::Mat canvas(480, 640, CV_8UC3, cv::Scalar(90, 110, 130));
    // The copy is clipped to what the canvas has left: placed at {300, 200}, at most 340 x 280
    // pixels remain. The label is not clipped, so scale and position must keep the face inside.
    cv::Rect dst(at.x, at.y, std::min(scaled.cols, 640 - at.x), std::min(scaled.rows, 480 - at.y));
    scaled(cv::Rect(0, 0, dst.width, dst.height)).copyTo(canvas(dst));
    Labelled l;
    l.name = file.substr(0, file.find('.')) + "_x" + std::to_string(int(scale * 100)) + (rotate ? "_turned" : "");
    l.bgr = canvas;
    l.faces.push_back(cv::Rect(b.x + at.x, b.y + at.y, b.width, b.height));
    return l;
}

// desc holds raw pointers into y, u and v, so the vectors must outlive it and must not be resized.
// A copied Planes would still point at the buffers of its source; moving keeps them valid.
struct Planes {
    std::vector<uint8_t> y, u, v;
    __tag_KETH_OFFSCREEN desc{};
};

Planes ToI420(const cv::Mat& bgr) {
    cv::Mat yuv;
    cv::cvtColor(bgr, yuv, cv::COLOR_BGR2YUV_I420);
    Planes p;
    const int w = bgr.cols, h = bgr.rows;
    // OpenCV returns the three planes back to back in one buffer. For 640 x 480, Y takes bytes 0
    // to 307200, U runs to 384000 and V to 460800. Width and height must be even.
    p.y.assign(yuv.data, yuv.data + size_t(w) * h);
    p.u.assign(yuv.data + size_t(w) * h, yuv.data + size_t(w) * h * 5 / 4);
    p.v.assign(yuv.data + size_t(w) * h * 5 / 4, yuv.data + size_t(w) * h * 3 / 2);
    p.desc.format = KETH_FORMAT_I420;
    p.desc.width = w;
    p.desc.height = h;
    p.desc.plane[0] = p.y.data();
    p.desc.plane[1] = p.u.data();
    p.desc.plane[2] = p.v.data();
    p.desc.pitch[0] = w;
    p.desc.pitch[1] = p.desc.pitch[2] = w / 2;
    return p;
}

double Now() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Intersection over union: 0 for disjoint boxes, 1 for equal ones. Two 88 x 88 boxes 20 pixels
// apart sideways give 5984 / 9504 = 0.63, a match at the 0.5 used below; 30 pixels apart they give
// 0.49, a miss.
double IoU(const cv::Rect& a, const cv::Rect& b) {
    const double i = (a & b).area();
    return i / (a.area() + b.area() - i);
}

std::vector<cv::Rect> Ours(ZVK_ENGINE h, Planes& p) {
    __tag_rect r[10];
    int32_t o[10], c[10], n[10];
    // The count starts at 0, so a call that writes no count yields an empty list.
    ZVK_FACERES res{r, 0, o, c, n};
    ZVK_StillImageFaceDetection(nullptr, h, &p.desc, &res, nullptr, 0, 0, 0);
    std::vector<cv::Rect> out;
    // Right and bottom are taken as inclusive, while cv::Rect stores a size, hence the + 1: left
    // 10 and right 57 make a width of 48.
    for (int i = 0; i < res.count; ++i)
        out.push_back(cv::Rect(r[i].left, r[i].top, r[i].right - r[i].left + 1, r[i].bottom - r[i].top + 1));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // An argument of 0, or one that is not a number, still gives one round, so the best times are
    // always measured.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    cv::setNumThreads(1);
    cv::CascadeClassifier peer("/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml");
    if (peer.empty()) {
        std::fprintf(stderr, "haarcascade_frontalface_alt.xml (opencv-data) is missing\n");
        return 1;
    }
    std::vector<Labelled> pics = {
        Place("astronaut.jpg", {81, 29, 49, 49}, 1.0, {200, 120}, 0),
        Place("astronaut.jpg", {81, 29, 49, 49}, 2.0, {60, 0}, 0),
        Place("grace_hopper.jpg", {60, 41, 88, 88}, 0.6, {300, 200}, 0),
        Place("grace_hopper.jpg", {60, 41, 88, 88}, 2.0, {100, 0}, 0),
        Place("grace_hopper.jpg", {60, 41, 88, 88}, 1.5, {100, 50}, 1),
    };
    ZVK_ENGINE all = nullptr, upright = nullptr;
    if (ZVK_InitialFaceEngine(nullptr, &all, 8, 30, 10) || ZVK_InitialFaceEngine(nullptr, &upright, 7, 30, 10)) {
        std::fprintf(stderr, "engine creation failed\n");
        return 1;
    }
    std::printf("case ours_ms peer_ms ratio\n");
    int truth = 0, oursFound = 0, peerFound = 0, oursFalse = 0, peerFalse = 0;
    for (auto& l : pics) {
        Planes p = ToI420(l.bgr);
        cv::Mat grey;
        cv::cvtColor(l.bgr, grey, cv::COLOR_BGR2GRAY);
        std::vector<cv::Rect> ours, theirs;
        // The mode 8 engine must come first: the peer runs only in that pass, and the mode 7 line
        // reuses its time.
        for (ZVK_ENGINE h : {all, upright}) {
            double best = 1e30, bestPeer = 1e30;
            for (int r = 0; r < rounds; ++r) {
                const double t0 = Now();
                ours = Ours(h, p);
                // This one reading ends our interval and starts the peer's. Colour conversion for
                // both sides happens before the rounds and is not timed.
                const double t1 = Now();
                if (h == all) {
                    peer.detectMultiScale(grey, theirs, 1.1, 3, 0, cv::Size(20, 20));
                    bestPeer = std::min(bestPeer, Now() - t1);
                }
                best = std::min(best, t1 - t0);
            }
            // Static so that the peer's time survives from the mode 8 pass to the mode 7 pass of
            // the same picture.
            static double peerMs = 0;
            if (h == all) peerMs = bestPeer;
            // The ratio is peer over ours, so a value above 1 means ours is faster.
            std::printf("%s_%s %.2f %.2f %.2f\n", l.name.c_str(), h == all ? "mode8" : "mode7", best, peerMs,
                        peerMs / best);
            // Recall is scored for mode 8 only, on the detections left by the last round.
            if (h == all) {
                for (const cv::Rect& t : l.faces) {
                    ++truth;
                    bool a = false, b = false;
                    // A face counts once however many detections overlap it, since a is a bool
                    // added as 0 or 1.
                    for (const cv::Rect& o : ours) a = a || IoU(o, t) >= 0.5;
                    for (const cv::Rect& o : theirs) b = b || IoU(o, t) >= 0.5;
                    oursFound += a;
                    peerFound += b;
                }
                // A detection is false when it matches no label; a second hit on the same face is
                // not.
                for (const cv::Rect& o : ours) {
                    bool hit = false;
                    for (const cv::Rect& t : l.faces) hit = hit || IoU(o, t) >= 0.5;
                    oursFalse += !hit;
                }
                for (const cv::Rect& o : theirs) {
                    bool hit = false;
                    for (const cv::Rect& t : l.faces) hit = hit || IoU(o, t) >= 0.5;
                    peerFalse += !hit;
                }
            }
        }
    }
    std::printf("recall ours %d/%d peer %d/%d; false detections ours %d peer %d\n", oursFound, truth, peerFound,
                truth, oursFalse, peerFalse);
    ZVK_UninitialFaceEngine(nullptr, all);
    ZVK_UninitialFaceEngine(nullptr, upright);
    return 0;
}
