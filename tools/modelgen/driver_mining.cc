/*
 * Runs the face engine with exchangeable cascade tables, counts the faces it reports where no
 * teacher or label has one, and cuts those places into 20 x 20 training windows. Pictures carry
 * their teacher boxes; MineDriver turns both together, detects with one TableDriver per thread and
 * sorts the windows by the reported orientation code. Other functions measure a labelled photo,
 * split the picture lists, and check tables read from source files against the compiled-in ones.
 * Threads draw indices from an atomic counter and write only to the slots of their index, so
 * results do not depend on timing.
 */
#include "driver_mining.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "dlib_teacher.h"
#include "tables.h"
#include "facedetect/engine.h"
#include "facedetect/models/models.h"
#include "measure_sets.h"

namespace modelgen {

namespace {

// Wraps the pixels without copying, so the matrix is valid only while c lives. It must not be
// written to, because the const is cast away; code that changes pixels in place clones first.
cv::Mat AsMat(const Colour& c) {
    return cv::Mat(c.height, c.width, CV_8UC3, const_cast<uint8_t*>(c.bgr.data()));
}
Colour ColourFromMat(const cv::Mat& m) {
    Colour c;
    c.width = m.cols;
    c.height = m.rows;
    c.bgr.resize(size_t(m.cols) * m.rows * 3);
    // Rows are copied one by one because a matrix can have a gap between rows, as a view of a
    // larger one does, while Colour is packed tightly.
    for (int y = 0; y < m.rows; ++y) std::memcpy(&c.bgr[size_t(y) * m.cols * 3], m.ptr(y), size_t(m.cols) * 3);
    return c;
}

// Each thread runs its own copy of fn, but what fn captures by reference is shared. All threads
// are joined before the return, so callers can read the results afterwards without a lock. A
// thread count below 1 still starts one thread.
template <class Fn>
void RunThreads(int threads, Fn fn) {
    std::vector<std::thread> pool;
    for (int t = 0; t < std::max(1, threads); ++t) pool.emplace_back(fn);
    for (auto& t : pool) t.join();
}

// A box (x, y, side) of a picture w x h after a counter-clockwise quarter turn.
Box TurnBox(const Box& b, int w) { return {b.y, w - b.x - b.side, b.side}; }
// In a picture 100 wide, a box at x = 10 with side 20 moves to x = 100 - 10 - 20 = 70. The width
// stays the same, so unlike TurnBox nothing has to be swapped afterwards.
Box MirrorBoxAt(const Box& b, int w) { return {w - b.x - b.side, b.y, b.side}; }

// Only the centre of f decides, not its size or overlap. Each teacher box is widened by 35 percent
// of its side on every edge: a box at 100 with side 100 covers centres from 65 to 235. The wide
// margin keeps a badly placed hit on a real face from being counted as false.
bool Covers(const std::vector<Box>& faces, const DriverFace& f) {
    const double cx = 0.5 * (f.left + f.right), cy = 0.5 * (f.top + f.bottom);
    for (const Box& b : faces) {
        const double m = 0.35 * b.side;
        if (cx >= b.x - m && cx <= b.x + b.side + m && cy >= b.y - m && cy <= b.y + b.side + m) return true;
    }
    return false;
}

}  // namespace

namespace {

// The picture is turned so that the face's family stands upright (family 2 has the head to
// the left: a clockwise quarter turn brings it up), and mirrored for a mirror table. Each near
// window is (dx, dy, scale): the centre moved by dx, dy of the side, the side scaled.
void NearWindows(const Grey& picture, const DriverFace& f, int family, bool mirror,
                 const std::vector<std::array<double, 3>>& near, std::vector<Grey>* out) {
    Grey g = picture;
    // The right and bottom of a DriverFace are taken as inclusive here, hence the + 1. Width and
    // height are averaged because a Box is square.
    Box b{double(f.left), double(f.top), 0.5 * ((f.right - f.left + 1) + (f.bottom - f.top + 1))};
    const int turns = family == 2 ? 3 : family == 3 ? 1 : family == 4 ? 2 : 0;
    for (int t = 0; t < turns; ++t) {
        // The box goes first, because TurnBox needs the picture's width from before the turn, and
        // Rotate90 swaps width and height.
        b = TurnBox(b, g.width);
        g = Rotate90(g);
    }
    if (mirror) {
        g = Mirror(g);
        b = MirrorBoxAt(b, g.width);
    }
    const double cx = b.x + b.side / 2, cy = b.y + b.side / 2;
    for (const auto& n : near) {
        const double side = b.side * n[2];
        // The offsets are fractions of the unscaled side, and the window grows or shrinks about
        // the moved centre. With side 100, centre 200 and n = {0.08, 0, 1.2} the window starts at
        // 200 - 60 + 8 = 148 and is 120 wide.
        out->push_back(Crop(g, cx - side / 2 + n[0] * b.side, cy - side / 2 + n[1] * b.side, side, 20));
    }
}

}  // namespace

// Gives five windows per false face: the reported square, the same square moved left and right by
// 8 percent, a smaller one moved up and a larger one moved down. They are appended, so one vector
// can collect the windows of many faces.
void FalseFaceWindows(const Grey& picture, const DriverFace& f, int family, bool mirror, std::vector<Grey>* out) {
    static const std::vector<std::array<double, 3>> kNear = {
        {0, 0, 1.0}, {-0.08, 0, 1.0}, {0.08, 0, 1.0}, {0, -0.08, 0.9}, {0, 0.08, 1.1}};
    NearWindows(picture, f, family, mirror, kNear, out);
}

// Gives 75 windows per false face: three sizes times a 5 x 5 grid of shifts in steps of 8 percent
// of the side, reaching 16 percent each way. The grid is built once, on the first call;
// initialising a local static is thread-safe, which matters because the mining threads call this
// at the same time.
void FalseFaceHitWindows(const Grey& picture, const DriverFace& f, int family, bool mirror, std::vector<Grey>* out) {
    static const std::vector<std::array<double, 3>> kGrid = [] {
        std::vector<std::array<double, 3>> v;
        for (double s : {1 / 1.2, 1.0, 1.2})
            for (int y = -2; y <= 2; ++y)
                for (int x = -2; x <= 2; ++x) v.push_back({0.08 * x, 0.08 * y, s});
        return v;
    }();
    NearWindows(picture, f, family, mirror, kGrid, out);
}

// Gives 245 windows per false face: five sizes times a 7 x 7 grid. The steps are a thirtieth of
// the side, finer than in the hit windows, and reach only a tenth of the side each way. The
// picture is turned upright for the family but not mirrored.
void FalseFaceVerifierWindows(const Grey& picture, const DriverFace& f, int family, std::vector<Grey>* out) {
    static const std::vector<std::array<double, 3>> kGrid = [] {
        std::vector<std::array<double, 3>> v;
        for (double s : {0.83, 0.91, 1.0, 1.1, 1.2})
            for (int y = -3; y <= 3; ++y)
                for (int x = -3; x <= 3; ++x) v.push_back({x / 30.0, y / 30.0, s});
        return v;
    }();
    NearWindows(picture, f, family, false, kGrid, out);
}

namespace {

// A folder that does not exist gives an empty list, not an error. Extensions are lowered before
// the comparison, so exts must hold them in lower case and with the dot.
std::vector<std::string> Files(const std::string& dir, bool recursive, const std::vector<std::string>& exts) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return out;
    auto take = [&](const std::filesystem::directory_entry& e) {
        if (!e.is_regular_file(ec)) return;
        std::string ext = e.path().extension().string();
        // std::tolower is undefined for negative values other than EOF, so each character goes in
        // as unsigned char.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (std::find(exts.begin(), exts.end(), ext) != exts.end()) out.push_back(e.path().string());
    };
    if (recursive)
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec)) take(e);
    else
        for (const auto& e : std::filesystem::directory_iterator(dir, ec)) take(e);
    // Directory iteration has no defined order. The seeded order of the stamps and the every-sixth
    // split of the pictures both go by position, so without the sort they could differ between
    // machines.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// A picture under 40 pixels in either direction is refused like an unreadable one. On failure *out
// is left as it was.
bool LoadColour(const std::string& path, Colour* out) {
    cv::Mat m = cv::imread(path, cv::IMREAD_COLOR);
    if (m.empty() || m.cols < 40 || m.rows < 40) return false;
    *out = ColourFromMat(m);
    return true;
}

// The height follows the aspect ratio but stays at 2 or more: Detect rounds sizes down to even
// numbers, which would turn a height of 1 into 0. Area averaging is used only for shrinking, where
// linear sampling would skip source pixels and alias.
Colour ToWidth(const Colour& c, int width) {
    const int h = std::max(2, int(std::lround(double(c.height) * width / c.width)));
    cv::Mat o;
    cv::resize(AsMat(c), o, cv::Size(width, h), 0, 0, width < c.width ? cv::INTER_AREA : cv::INTER_LINEAR);
    return ColourFromMat(o);
}

// Turns by q quarter turns counter-clockwise, of which only the low two bits count. The mirroring
// comes before the turn, and MineDriver moves its teacher boxes in that same order; changing it in
// one place only would misplace the boxes at 90 and 270 degrees.
Colour Turn(const Colour& c, int q, bool mirror) {
    // The clone is needed because the flip below works in place and would otherwise write through
    // into the caller's const picture.
    cv::Mat m = AsMat(c).clone();
    if (mirror) cv::flip(m, m, 1);
    static const int kCodes[3] = {cv::ROTATE_90_COUNTERCLOCKWISE, cv::ROTATE_180, cv::ROTATE_90_CLOCKWISE};
    if (q & 3) cv::rotate(m, m, kCodes[(q & 3) - 1]);
    return ColourFromMat(m);
}

Grey ToGrey(const Colour& c) {
    cv::Mat g;
    cv::cvtColor(AsMat(c), g, cv::COLOR_BGR2GRAY);
    Grey o;
    o.width = g.cols;
    o.height = g.rows;
    // One block copy is enough here because cvtColor allocated g itself, so its rows lie next to
    // each other without gaps.
    o.pixels.assign(g.data, g.data + size_t(g.cols) * g.rows);
    return o;
}

// Creates an ordinary engine and then exchanges the cascades whose slots in the tables are filled;
// a wholly empty set leaves the engine as compiled in. The handle is stored only after every
// replacement has loaded, so a half-replaced engine is never used for detection.
TableDriver::TableDriver(const DriverTables& tables, int mode, int scale, int maxFaces) : tables_(tables) {
    ZVK_ENGINE h = nullptr;
    if (ZVK_InitialFaceEngine(nullptr, &h, mode, scale, maxFaces) != ZVK_OK) return;
    tzfd::Engine* e = static_cast<tzfd::EngineHandle*>(h)->engine;
    // An empty slot falls back to the compiled-in words. A pair can therefore be reloaded when
    // only its base or only its mirror is replaced.
    auto words = [&](int i) {
        return tables_[size_t(i)].empty() ? tzfd::kModelTables[i].words : tables_[size_t(i)].data();
    };
    bool ok = true;
    // A mirror table is loaded over its base: both are loaded again when either changes.
    for (int pair : {1, 3}) {
        if (tables_[size_t(pair)].empty() && tables_[size_t(pair + 1)].empty()) continue;
        // The mirror is released before its base and loaded after it, since its loader is given
        // the base cascade. If the base fails to load, the mirror stays null and ok turns false.
        tzfd::fpzq_ReleaseLUTHidCascade(&e->haar[pair + 1], 0, nullptr, 0, nullptr);
        tzfd::fpzq_ReleaseLUTHidCascade(&e->haar[pair], 0, nullptr, 0, nullptr);
        e->haar[pair] = tzfd::fpzq_LoadLUTHidCascade(nullptr, nullptr, words(pair), tzfd::kScaleCount);
        e->haar[pair + 1] = e->haar[pair] ? tzfd::fpzq_LoadLUTHidCascade(nullptr, e->haar[pair], words(pair + 1), tzfd::kScaleCount) : nullptr;
        for (int i : {pair, pair + 1}) {
            ok = ok && e->haar[i];
            // A newly loaded cascade is handed the engine's own sum buffers, as the one it
            // replaces was released together with its setup.
            if (e->haar[i]) tzfd::fpzq_zqInitialCascade(e->haar[i], e->patchSum, e->sqSum, e->shortSum);
        }
    }
    // Slot 0 has no mirror, so it is exchanged alone and the other cascades stay untouched.
    if (!tables_[0].empty()) {
        tzfd::fpzq_ReleaseLUTHidCascade(&e->haar[0], 0, nullptr, 0, nullptr);
        e->haar[0] = tzfd::fpzq_LoadLUTHidCascade(nullptr, nullptr, words(0), tzfd::kScaleCount);
        ok = ok && e->haar[0];
        if (e->haar[0]) tzfd::fpzq_zqInitialCascade(e->haar[0], e->patchSum, e->sqSum, e->shortSum);
    }
    for (int pair : {1, 3}) {
        // Sparse tables sit five slots after the Haar tables: pair 1 reads slots 6 and 7 into
        // sparse[1] and sparse[2], pair 3 reads slots 8 and 9 into sparse[3] and sparse[4].
        if (tables_[size_t(5 + pair)].empty() && tables_[size_t(6 + pair)].empty()) continue;
        tzfd::fpzq_ReleaseSparseCascade(&e->sparse[pair + 1], 0, nullptr, 0, nullptr);
        tzfd::fpzq_ReleaseSparseCascade(&e->sparse[pair], 0, nullptr, 0, nullptr);
        e->sparse[pair] = tzfd::fpzq_LoadLUTHidSparseCascade(nullptr, nullptr, words(5 + pair), tzfd::kScaleCount);
        e->sparse[pair + 1] =
            e->sparse[pair] ? tzfd::fpzq_LoadLUTHidSparseCascade(nullptr, e->sparse[pair], words(6 + pair), tzfd::kScaleCount) : nullptr;
        for (int i : {pair, pair + 1}) {
            ok = ok && e->sparse[i];
            if (e->sparse[i])
                tzfd::zqInitialSparseCascade_32shift(e->sparse[i], e->patchSum, e->sqSum, e->shortSum, e->planes, 0);
        }
    }
    if (!tables_[5].empty()) {
        tzfd::fpzq_ReleaseSparseCascade(&e->sparse[0], 0, nullptr, 0, nullptr);
        e->sparse[0] = tzfd::fpzq_LoadLUTHidSparseCascade(nullptr, nullptr, words(5), tzfd::kScaleCount);
        ok = ok && e->sparse[0];
        if (e->sparse[0]) {
            tzfd::zqInitialSparseCascade_32shift(e->sparse[0], e->patchSum, e->sqSum, e->shortSum, e->planes, 0);
            // As the engine runs it: the last two stages of the frontal table are left out.
            e->sparse[0]->stageCount = e->sparse[0]->stageCount > 2 ? e->sparse[0]->stageCount - 2 : 1;
        }
    }
    if (!ok) {
        // The engine's release takes null cascades.
        ZVK_UninitialFaceEngine(nullptr, h);
        return;
    }
    handle_ = h;
}

TableDriver::~TableDriver() { ZVK_UninitialFaceEngine(nullptr, handle_); }

std::vector<DriverFace> TableDriver::Detect(const Colour& c) {
    std::vector<DriverFace> out;
    if (!handle_) return out;
    // I420 keeps one chroma sample for each 2 x 2 block, so both sizes must be even: 641 x 481 is
    // cut to 640 x 480. Only the last column and row go, so the reported boxes still fit the uncut
    // picture.
    const int w = c.width & ~1, h = c.height & ~1;
    cv::Mat even = AsMat(c)(cv::Rect(0, 0, w, h)).clone(), yuv;
    cv::cvtColor(even, yuv, cv::COLOR_BGR2YUV_I420);
    __tag_KETH_OFFSCREEN img{};
    img.format = KETH_FORMAT_I420;
    img.width = w;
    img.height = h;
    img.plane[0] = yuv.data;
    // The three planes follow each other in one block. At 640 x 480 the luma takes 307200 bytes,
    // the first chroma plane starts there, and the second starts 76800 bytes later, at 307200 * 5
    // / 4 = 384000.
    img.plane[1] = yuv.data + size_t(w) * h;
    img.plane[2] = yuv.data + size_t(w) * h * 5 / 4;
    img.pitch[0] = w;
    img.pitch[1] = img.pitch[2] = w / 2;
    // The result arrays have room for 16 faces. The loop below stops there as well, whatever count
    // the engine reports.
    __tag_rect r[16];
    int32_t o[16], cf[16], n[16];
    ZVK_FACERES res{r, 0, o, cf, n};
    if (ZVK_StillImageFaceDetection(nullptr, handle_, &img, &res, nullptr, 0, 0, 0) != ZVK_OK) return out;
    for (int i = 0; i < res.count && i < 16; ++i) out.push_back({r[i].left, r[i].top, r[i].right, r[i].bottom, o[i], cf[i], n[i]});
    return out;
}

// Family 5 is merged into 0, the counter that MineDriver and FormatMining use for turned faces,
// whose upright family is not known.
int FamilyOfOrientation(int o) {
    const int f = FamilyOfCode(o);
    return f == 5 ? 0 : f;
}

namespace {

// The faces dlib's detector and OpenCV's frontal cascade see in the picture, as its face boxes.
void MarkTeacherFaces(MinePicture* p, cv::CascadeClassifier& cc) {
    const Grey g = ToGrey(p->picture);
    // One doubling and a threshold below zero let dlib report small and doubtful faces too. An
    // extra box only keeps a place from being mined, whereas a real face that no teacher marks
    // would be cut as a negative.
    for (const auto& r : dlib_teacher::DetectFaces(g.pixels.data(), g.width, g.height, g.width, 1, -0.3))
        p->faces.push_back({r.left, r.top, 0.5 * (r.right - r.left + r.bottom - r.top)});
    // When the cascade file could not be loaded, dlib's boxes stand alone. Otherwise both lists
    // are simply joined; a face found by both appears twice, which makes no difference to Covers.
    if (!cc.empty()) {
        cv::Mat m(g.height, g.width, CV_8UC1, const_cast<uint8_t*>(g.pixels.data()));
        std::vector<cv::Rect> hits;
        cc.detectMultiScale(m, hits, 1.1, 2, 0, cv::Size(20, 20));
        for (const auto& r : hits) p->faces.push_back({double(r.x), double(r.y), double(r.width)});
    }
}

const char kFrontalCascade[] = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml";

// A stamp as blue-green-red-alpha bytes, whatever its file holds (grey, 16 bits, no alpha).
bool LoadStamp(const std::string& path, cv::Mat* out) {
    cv::Mat m = cv::imread(path, cv::IMREAD_UNCHANGED);
    if (m.empty() || m.cols < 8 || m.rows < 8) return false;
    // 65535 / 257 is exactly 255, so the full 16-bit range maps onto the full 8-bit range.
    if (m.depth() == CV_16U) m.convertTo(m, CV_8U, 1.0 / 257);
    if (m.depth() != CV_8U) return false;
    // The conversions to four channels set alpha to 255, so a stamp without alpha is pasted as an
    // opaque rectangle.
    if (m.channels() == 1) cv::cvtColor(m, m, cv::COLOR_GRAY2BGRA);
    else if (m.channels() == 3) cv::cvtColor(m, m, cv::COLOR_BGR2BGRA);
    else if (m.channels() != 4) return false;
    *out = m;
    return true;
}

}  // namespace

// Makes one entry per path and width, at index i * widths.size() + k: with three widths, picture 2
// fills slots 6 to 8. The result keeps the order of the paths and widths for any number of
// threads. An unreadable picture drops out with all its widths.
std::vector<MinePicture> LoadMinePictures(const std::vector<std::string>& paths, int threads,
                                          const std::vector<int>& widths) {
    const size_t n = paths.size() * widths.size();
    std::vector<MinePicture> pics(n);
    // Bytes and not vector<bool>, whose packed bits would let two threads change the same byte
    // when they mark neighbouring entries.
    std::vector<uint8_t> good(n, 0);
    std::atomic<size_t> next{0};
    RunThreads(threads, [&] {
        // Every thread needs a classifier of its own, because detectMultiScale changes state
        // inside the object.
        cv::CascadeClassifier cc(kFrontalCascade);
        for (size_t i; (i = next++) < paths.size();) {
            Colour c;
            if (!LoadColour(paths[i], &c)) continue;
            for (size_t k = 0; k < widths.size(); ++k) {
                MinePicture& p = pics[i * widths.size() + k];
                p.picture = ToWidth(c, widths[k]);
                MarkTeacherFaces(&p, cc);
                good[i * widths.size() + k] = 1;
            }
        }
    });
    std::vector<MinePicture> out;
    for (size_t i = 0; i < n; ++i)
        if (good[i]) out.push_back(std::move(pics[i]));
    return out;
}

// All random numbers are drawn on the calling thread in a fixed order, and only the teachers run
// in parallel. The same seed and stamps therefore give the same collages for any thread count, and
// one more or one fewer draw changes everything after it. Without stamps the result is empty.
std::vector<MinePicture> StampCollages(const std::string& root, uint64_t seed, int threads, int* stampsRead) {
    std::vector<cv::Mat> stamps;
    for (const std::string& p : Files(root + "/usr/share/tuxpaint/stamps", true, {".png"})) {
        cv::Mat m;
        if (LoadStamp(p, &m)) stamps.push_back(std::move(m));
    }
    if (stampsRead) *stampsRead = int(stamps.size());
    constexpr int kWidth = 640, kHeight = 480, kPerCollage = 12;
    // Every stamp twice, in a seeded order, twelve to a collage.
    std::mt19937_64 rng(seed * 1000 + 180);
    std::vector<size_t> order;
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<size_t> o(stamps.size());
        for (size_t i = 0; i < o.size(); ++i) o[i] = i;
        // The shuffle is written out because std::shuffle may order the same seed differently from
        // one standard library to another, while mt19937_64 has a fixed sequence.
        for (size_t i = o.size(); i > 1; --i) std::swap(o[i - 1], o[rng() % i]);
        order.insert(order.end(), o.begin(), o.end());
    }
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // The division rounds up, so the last collage may hold fewer stamps: 25 stamps used twice make
    // 50 entries, hence (50 + 11) / 12 = 5 collages, the last with two.
    std::vector<MinePicture> pics((order.size() + kPerCollage - 1) / kPerCollage);
    for (size_t n = 0; n < pics.size(); ++n) {
        // A smooth ground between two colours, with a little grain.
        cv::Mat canvas(kHeight, kWidth, CV_8UC3);
        double c0[3], c1[3];
        for (int k = 0; k < 3; ++k) {
            c0[k] = 30 + 195 * u(rng);
            c1[k] = 30 + 195 * u(rng);
        }
        const double a = 2 * M_PI * u(rng), dx = std::cos(a), dy = std::sin(a);
        // This is the canvas's extent along the gradient's direction, so t below runs from about 0
        // on one side to about 1 on the other. With a = 0 it is 640 and t equals x / 640.
        const double span = std::fabs(dx) * kWidth + std::fabs(dy) * kHeight;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const double t = ((x - kWidth / 2.0) * dx + (y - kHeight / 2.0) * dy) / span + 0.5;
                // One value, within 6 levels either way, serves all three channels, so the grain
                // changes the brightness and not the hue.
                const double grain = 12 * (u(rng) - 0.5);
                for (int k = 0; k < 3; ++k)
                    canvas.at<cv::Vec3b>(y, x)[k] = cv::saturate_cast<uint8_t>(c0[k] + (c1[k] - c0[k]) * t + grain);
            }
        // Stamps of 50 to 250 pixels (the longer side), anywhere, a quarter of them over the edge.
        for (size_t i = n * kPerCollage; i < std::min(order.size(), (n + 1) * kPerCollage); ++i) {
            const cv::Mat& st = stamps[order[i]];
            // The size is spread evenly on a logarithmic scale: a draw of 0 gives 50, 0.5 gives
            // about 112 and 1 approaches 250. An even spread in pixels would make small stamps
            // rare.
            const double side = 50 * std::exp(std::log(5.0) * u(rng)), f = side / std::max(st.cols, st.rows);
            cv::Mat s;
            cv::resize(st, s, cv::Size(std::max(4, int(st.cols * f)), std::max(4, int(st.rows * f))), 0, 0,
                       f < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
            // For a stamp 100 wide, x0 runs from -25 to 664 on the 640-wide canvas. The loops
            // below clip whatever falls outside.
            const int x0 = int(u(rng) * (kWidth + s.cols / 2)) - s.cols / 4;
            const int y0 = int(u(rng) * (kHeight + s.rows / 2)) - s.rows / 4;
            for (int y = std::max(0, -y0); y < s.rows && y0 + y < kHeight; ++y)
                for (int x = std::max(0, -x0); x < s.cols && x0 + x < kWidth; ++x) {
                    const cv::Vec4b p = s.at<cv::Vec4b>(y, x);
                    cv::Vec3b& q = canvas.at<cv::Vec3b>(y0 + y, x0 + x);
                    // Blends by alpha, with 127 added so that the division rounds to the nearest
                    // level. Stamp 200 at alpha 128 over ground 100 gives (25600 + 12700 + 127) /
                    // 255 = 150; alpha 0 leaves the ground exactly as it was.
                    for (int k = 0; k < 3; ++k) q[k] = uint8_t((p[k] * p[3] + q[k] * (255 - p[3]) + 127) / 255);
                }
        }
        pics[n].picture = ColourFromMat(canvas);
    }
    std::atomic<size_t> next{0};
    RunThreads(threads, [&] {
        cv::CascadeClassifier cc(kFrontalCascade);
        for (size_t i; (i = next++) < pics.size();) MarkTeacherFaces(&pics[i], cc);
    });
    return pics;
}

int MiningResult::Total() const {
    int t = 0;
    for (const auto& q : falseFaces)
        for (int v : q) t += v;
    return t;
}

// Each picture runs at four quarter turns, and with 'mirrored' at four more of its mirror image.
// Work item k is variant k % variants of picture k / variants: with eight variants, item 13 is
// picture 1, mirrored and then turned once.
MiningResult MineDriver(const DriverTables& tables, const std::vector<MinePicture>& pictures, bool mirrored,
                        int threads, bool frontalHits, bool verifierWindows) {
    const int variants = mirrored ? 8 : 4;
    // Holds the outcome of one work item. Only the thread that drew the item writes to it, so no
    // lock is needed.
    struct One {
        int falseFaces[5] = {};
        std::vector<Grey> windows[3], verifier;
    };
    std::vector<One> all(pictures.size() * size_t(variants));
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    RunThreads(threads, [&] {
        TableDriver d(tables);
        if (!d.ok()) {
            failed = true;
            return;
        }
        for (size_t k; (k = next++) < all.size();) {
            const MinePicture& p = pictures[k / size_t(variants)];
            const int v = int(k % size_t(variants)), q = v & 3;
            const bool mirror = v >= 4;
            const Colour c = Turn(p.picture, q, mirror);
            std::vector<Box> faces;
            for (Box b : p.faces) {
                // The boxes follow the steps of Turn: mirrored first, at the original width, then
                // turned q times. Width and height are swapped after each turn because TurnBox
                // needs the width of the picture as it stands at that moment.
                int w = p.picture.width, h = p.picture.height;
                if (mirror) b = MirrorBoxAt(b, w);
                for (int t = 0; t < q; ++t) {
                    b = TurnBox(b, w);
                    std::swap(w, h);
                }
                faces.push_back(b);
            }
            const std::vector<DriverFace> found = d.Detect(c);
            if (found.empty()) continue;
            const Grey g = ToGrey(c);
            for (const DriverFace& f : found) {
                if (Covers(faces, f)) continue;
                const int family = FamilyOfOrientation(f.orientation);
                One& o = all[k];
                ++o.falseFaces[family];
                // Orientation codes 1 to 4 teach the frontal tables, always unmirrored. With
                // frontalHits each false face gives 75 windows, otherwise 5; verifierWindows adds
                // 245 more to a list of their own.
                if (f.orientation >= 1 && f.orientation <= 4) {
                    (frontalHits ? FalseFaceHitWindows : FalseFaceWindows)(g, f, family, false, &o.windows[kMinedFrontal]);
                    if (verifierWindows) FalseFaceVerifierWindows(g, f, family, &o.verifier);
                } else if (family) {
                    // Codes 5, 7, 11, 9 come from the rolled table, 12, 6, 10, 8 from its mirror.
                    const bool mirrorTable = f.orientation == 12 || f.orientation == 6 || f.orientation == 10 ||
                                             f.orientation == 8;
                    FalseFaceWindows(g, f, family, mirrorTable, &o.windows[kMinedRolled]);
                } else {
                    // A turned face: its family and table are not reported, so every upright
                    // form of it teaches the turned table.
                    for (int fam = 1; fam <= 4; ++fam)
                        for (int m = 0; m < 2; ++m) FalseFaceWindows(g, f, fam, m == 1, &o.windows[kMinedTurned]);
                }
            }
        }
    });
    MiningResult r;
    // A single thread that cannot load the tables discards the whole run. The result then counts
    // no pictures, which tells it apart from a run over pictures that found no false face.
    if (failed) {
        std::fprintf(stderr, "the driver does not load the tables\n");
        return r;
    }
    // The parts are joined in index order, so the windows come out in the same sequence however
    // the threads shared the work.
    for (size_t k = 0; k < all.size(); ++k) {
        const int q = int(k % size_t(variants)) & 3;
        ++r.pictures[q];
        for (int f = 0; f < 5; ++f) r.falseFaces[q][f] += all[k].falseFaces[f];
        for (int m = 0; m < 3; ++m)
            for (Grey& w : all[k].windows[m]) r.windows[m].push_back(std::move(w));
        for (Grey& w : all[k].verifier) r.verifier.push_back(std::move(w));
    }
    return r;
}

std::string FormatMining(const std::string& name, const MiningResult& r) {
    std::ostringstream s;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%-28s false faces per picture:", name.c_str());
    s << buf;
    for (int q = 0; q < 4; ++q) {
        int t = 0;
        for (int f = 0; f < 5; ++f) t += r.falseFaces[q][f];
        // The divisor is at least 1, so an empty or failed run prints 0.000 and does not divide by
        // zero. Counter 0, the turned faces, is printed last, after families 1 to 4.
        std::snprintf(buf, sizeof buf, "  %3d deg %.3f (%d/%d; by family 1-4, turned: %d %d %d %d %d)", 90 * q,
                      double(t) / std::max(1, r.pictures[q]), t, r.pictures[q], r.falseFaces[q][1],
                      r.falseFaces[q][2], r.falseFaces[q][3], r.falseFaces[q][4], r.falseFaces[q][0]);
        s << buf;
    }
    std::snprintf(buf, sizeof buf, "  windows: frontal %zu, rolled %zu, turned %zu", r.windows[0].size(),
                  r.windows[1].size(), r.windows[2].size());
    s << buf;
    return s.str();
}

// Returns true only when the photo loads and at least one box is left. A missing label file ends
// in false through the empty list, though *photo has been filled by then.
bool LoadGroupPhoto(const std::string& scratch, Colour* photo, std::vector<Box>* faces) {
    const std::string dir = scratch + "/usr/share/visp-images-data/ViSP-images/faces/";
    if (!LoadColour(dir + "1280px-Solvay_conference_1927.png", photo)) return false;
    std::ifstream f(dir + "ground_truth_detection.txt");
    std::string line;
    std::vector<double> ys, xs;
    faces->clear();
    // Makes one square box of the corners gathered since the last header. Minimum and maximum are
    // used, so the order of the corners does not matter. A group without exactly four corners is
    // dropped, which also makes the flush at the first header harmless.
    auto flush = [&] {
        if (ys.size() == 4) {
            const double y0 = *std::min_element(ys.begin(), ys.end()), y1 = *std::max_element(ys.begin(), ys.end());
            const double x0 = *std::min_element(xs.begin(), xs.end()), x1 = *std::max_element(xs.begin(), xs.end());
            if (!IsGroupPhotoNonFaceLabel(y0, x0, y1, x1)) faces->push_back({x0, y0, 0.5 * (x1 - x0 + y1 - y0)});
        }
        ys.clear();
        xs.clear();
    };
    // Each detection is four corners, "row column" per line.
    while (std::getline(f, line)) {
        if (line.rfind("detection", 0) == 0) {
            flush();
            continue;
        }
        double a, b;
        if (std::sscanf(line.c_str(), "%lf %lf", &a, &b) == 2) {
            ys.push_back(a);
            xs.push_back(b);
        }
    }
    // No header follows the last detection, so its corners are still waiting here.
    flush();
    return !faces->empty();
}

// Cuts the photo into three by two overlapping tiles and runs each at four quarter turns. Found
// faces are marked per face and turn, so one that lies in two tiles counts once. False faces are
// added up over the tiles, so the same place in an overlap can count twice.
GroupCheck CheckGroupPhoto(const DriverTables& tables, const Colour& photo, const std::vector<Box>& faces, double roll) {
    GroupCheck g;
    TableDriver d(tables);
    if (!d.ok()) return g;
    // A face counts once: found when a tile that holds it whole finds it.
    std::vector<std::array<bool, 4>> got(faces.size(), {false, false, false, false});
    // A rolled tile counts only the faces that stay whole in it.
    std::vector<bool> counted(faces.size(), roll == 0);
    for (int ty = 0; ty < 2; ++ty)
        for (int tx = 0; tx < 3; ++tx) {
            // Tiles start every 400 columns and 402 rows but measure up to 480 x 524, so
            // neighbours share 80 columns and 122 rows. In a photo 1280 wide, a face up to 80
            // pixels wide is therefore whole across in at least one tile.
            const int x0 = 400 * tx, y0 = 402 * ty;
            const int w = std::min(480, photo.width - x0), h = std::min(524, photo.height - y0);
            // This also skips tiles that would start beyond the photo's edge, where w or h is zero
            // or negative.
            if (w < 40 || h < 40) continue;
            Colour tile = ColourFromMat(AsMat(photo)(cv::Rect(x0, y0, w, h)).clone());
            // Turned by 'roll' degrees about its centre (counter-clockwise as seen), edges
            // replicated; the faces' centres go with it.
            const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(0.5f * float(w), 0.5f * float(h)), roll, 1.0);
            if (roll != 0) {
                cv::Mat m;
                cv::warpAffine(AsMat(tile), m, turn, cv::Size(w, h), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
                tile = ColourFromMat(m);
            }
            std::vector<size_t> inside;
            std::vector<Box> all;
            for (size_t i = 0; i < faces.size(); ++i) {
                const Box& b = faces[i];
                const double cx = b.x - x0 + b.side / 2, cy = b.y - y0 + b.side / 2;
                // The matrix maps points of the unturned tile to the turned one, and warpAffine
                // inverts it by itself for sampling, so it can be applied to the centres directly.
                const double rx = turn.at<double>(0, 0) * cx + turn.at<double>(0, 1) * cy + turn.at<double>(0, 2);
                const double ry = turn.at<double>(1, 0) * cx + turn.at<double>(1, 1) * cy + turn.at<double>(1, 2);
                all.push_back({rx - b.side / 2, ry - b.side / 2, b.side});
                // A square turned by 45 degrees reaches side * sqrt(2) / 2, about 0.71 of its
                // side, from its centre. No angle reaches further, so the bound holds for every
                // roll.
                const double r = roll == 0 ? b.side / 2 : 0.71 * b.side;  // half the turned box's extent
                if (rx - r >= 0 && ry - r >= 0 && rx + r <= w && ry + r <= h) {
                    inside.push_back(i);
                    counted[i] = true;
                }
            }
            // Faces cut by the tile's edge are neither found nor false.
            for (int q = 0; q < 4; ++q) {
                const Colour c = Turn(tile, q, false);
                std::vector<Box> truth = all;
                for (Box& b : truth) {
                    int ww = w, hh = h;
                    for (int t = 0; t < q; ++t) {
                        b = TurnBox(b, ww);
                        std::swap(ww, hh);
                    }
                }
                for (const DriverFace& f : d.Detect(c)) {
                    bool any = false;
                    // The 2 adds one pixel to the width and one to the height, since both edges
                    // are inclusive, before the two are averaged.
                    const double side = 0.5 * (f.right - f.left + f.bottom - f.top + 2);
                    const double cx = 0.5 * (f.left + f.right), cy = 0.5 * (f.top + f.bottom);
                    for (size_t i = 0; i < truth.size(); ++i) {
                        const Box& b = truth[i];
                        // A detection matches a label when the centres differ by less than half
                        // the label's side on both axes and the size lies between half and double.
                        // A label of side 60 accepts offsets below 30 and sides between 30 and
                        // 120.
                        if (std::fabs(cx - (b.x + b.side / 2)) < 0.5 * b.side &&
                            std::fabs(cy - (b.y + b.side / 2)) < 0.5 * b.side && side > 0.5 * b.side &&
                            side < 2 * b.side) {
                            // Any label clears the detection of being false, even one cut by the
                            // tile's edge, but only a face that is whole in this tile is marked as
                            // found.
                            any = true;
                            if (std::find(inside.begin(), inside.end(), i) != inside.end()) got[i][size_t(q)] = true;
                        }
                    }
                    g.falseFaces[q] += !any;
                }
            }
        }
    for (int q = 0; q < 4; ++q) {
        g.truth[q] = int(std::count(counted.begin(), counted.end(), true));
        for (const auto& a : got) g.found[q] += a[size_t(q)];
    }
    return g;
}

std::string FormatGroupCheck(const GroupCheck& g) {
    std::ostringstream s;
    s << "group photo tiles:";
    char buf[96];
    for (int q = 0; q < 4; ++q) {
        std::snprintf(buf, sizeof buf, "  %3d deg %d/%d found, %d false", 90 * q, g.found[q], g.truth[q], g.falseFaces[q]);
        s << buf;
    }
    return s.str();
}

std::vector<std::string> MorePictures(const std::string& root) {
    std::vector<std::string> out;
    // The photos of the help pages (screenshots of dialogs are pictures too, but the photos
    // are what a camera sees).
    for (const std::string& p : Files(root + "/usr/share/gimp/2.0/help/en/images", true, {".jpg", ".jpeg"})) out.push_back(p);
    // Pictures already listed are left out below, so that none is learned from twice. The
    // comparison is by path text, so both lists must build their paths from the same root string.
    const std::vector<std::string> listed = NonFacePictures(root);
    std::set<std::string> known(listed.begin(), listed.end());
    // dlib sees a real face in each of these: they are no non-face pictures.
    for (const char* n : {"basketball1.png", "basketball2.png"})
        known.insert(root + "/usr/share/doc/opencv-doc/examples/data/" + n);
    for (const std::string& p : Files(root + "/usr/share/doc/opencv-doc/examples/data", false, {".jpg", ".jpeg", ".png"}))
        if (!known.count(p)) out.push_back(p);
    return out;
}

std::vector<std::string> HeldOutPictures(const std::string& root) {
    std::vector<std::string> out;
    const std::vector<std::string> exts = {".jpg", ".jpeg", ".png", ".webp"};
    for (const std::string& d : {root + "/usr/share/libjxl-testdata", root + "/usr/share/mypaint/backgrounds",
                                 root + "/usr/share/backgrounds/sway", root + "/usr/share/games/jigzo"})
        for (const std::string& p : Files(d, true, exts)) out.push_back(p);
    // This path is added without a look at the disk; LoadMinePictures leaves out paths it cannot
    // read.
    out.push_back(root + "/usr/share/backgrounds/lomiri-default-background.png");
    return out;
}

std::vector<std::pair<std::string, std::vector<std::string>>> DriverPictureSets(const std::string& root) {
    std::vector<std::string> train, held;
    for (const auto& list : {NonFacePictures(root), MorePictures(root)}) {
        int k = 0;
        for (const std::string& p : list) {
            Grey g;
            // Only readable pictures advance the counter, so a missing file shifts the split of
            // all that follow it in its list. Of twelve readable pictures the sixth and the
            // twelfth are held out, and the count starts anew for each list.
            if (!LoadGrey(p, &g)) continue;
            (k++ % 6 == 5 ? held : train).push_back(p);
        }
    }
    return {{"training pictures", train}, {"held-out sixths", held}, {"never trained on", HeldOutPictures(root)}};
}

// Takes every step-th window, at most 32 x 24 = 768 of them, into cells of 40 x 40 pixels.
// Nearest-neighbour scaling keeps the single pixels visible. Returns false when there is no
// window, or when the picture cannot be written.
bool WriteMontage(const std::vector<Grey>& windows, size_t step, const std::string& path) {
    const int cols = 32;
    std::vector<const Grey*> picked;
    for (size_t i = 0; i < windows.size() && picked.size() < 32 * 24; i += std::max<size_t>(1, step)) picked.push_back(&windows[i]);
    if (picked.empty()) return false;
    // The row count rounds up: 33 windows need (33 + 31) / 32 = 2 rows, and the unused cells stay
    // black.
    const int rows = int((picked.size() + cols - 1) / cols);
    cv::Mat m(rows * 40, cols * 40, CV_8UC1, cv::Scalar(0));
    for (size_t i = 0; i < picked.size(); ++i) {
        const Grey& w = *picked[i];
        cv::Mat src(w.height, w.width, CV_8UC1, const_cast<uint8_t*>(w.pixels.data())), big;
        cv::resize(src, big, cv::Size(40, 40), 0, 0, cv::INTER_NEAREST);
        big.copyTo(m(cv::Rect(int(i % cols) * 40, int(i / cols) * 40, 40, 40)));
    }
    return cv::imwrite(path, m);
}

// The position in this list is the table's slot in DriverTables: 0 to 4 are LUT Haar tables, 5 to
// 9 sparse ones, and 2, 4, 7 and 9 mirror the slot before them. TableDriver and the checks below
// rely on that order.
const char* const kDriverTableFiles[10] = {"lut_frontal.cc",   "lut_turned.cc",          "lut_turned_mirror.cc",
                                           "lut_rolled.cc",    "lut_rolled_mirror.cc",   "sparse_frontal.cc",
                                           "sparse_turned.cc", "sparse_turned_mirror.cc", "sparse_rolled.cc",
                                           "sparse_rolled_mirror.cc"};

// A file that is absent leaves its slot empty, which TableDriver takes to mean the compiled-in
// table; a file that exists but gives no words is an error. *out is written only when every check
// has passed.
bool ReadDriverTables(const std::string& dir, DriverTables* out, std::string* err) {
    DriverTables t{};
    for (int i = 0; i < 10; ++i) {
        const std::string path = dir + "/" + kDriverTableFiles[i];
        if (std::filesystem::exists(path) && (!ReadTableSource(path, &t[size_t(i)]) || t[size_t(i)].empty())) {
            *err = "cannot read " + path;
            return false;
        }
    }
    // The runtime's loader trusts a table's counts: each table must read back into a model
    // that encodes to the same words, and a mirror table must be its base table's mirror.
    auto refuse = [&](int i) {
        *err = "not a table the driver can run: " + dir + "/" + kDriverTableFiles[i];
        return false;
    };
    // A base table of the given model type, and its mirror table when the slot after it is one.
    auto exact = [&](int base, bool mirrored, auto model, auto decode, auto encode, auto mirror) {
        // An empty slot has nothing to check. The model argument comes in as an empty object and
        // only tells the generic lambda which type to decode into.
        if (t[size_t(base)].empty()) return true;
        if (!decode(t[size_t(base)], &model) || encode(model) != t[size_t(base)]) return refuse(base);
        if (mirrored && !t[size_t(base + 1)].empty() && mirror(model) != t[size_t(base + 1)]) return refuse(base + 1);
        return true;
    };
    for (int base : {0, 1, 3})
        if (!exact(base, base != 0, HaarModel{}, DecodeHaarBase, EncodeHaarBase, EncodeHaarMirror)) return false;
    for (int base : {5, 6, 8})
        if (!exact(base, base != 5, SparseModel{}, DecodeSparseBase, EncodeSparseBase, EncodeSparseMirror)) return false;
    // The mirror test above needs the decoded base, so a mirror without its base cannot be checked
    // and is refused, although TableDriver could pair it with the compiled-in base.
    for (int mirror : {2, 4, 7, 9})
        if (!t[size_t(mirror)].empty() && t[size_t(mirror - 1)].empty()) return refuse(mirror);
    *out = t;
    return true;
}

// Returns 0 only when every run matches the compiled-in driver, at least one face was found and
// the rejecting tables let none through. Asking for a face keeps an empty picture list, or
// pictures without faces, from passing as a success.
int RunCheckTables(const std::string& dir, const std::vector<std::string>& pictures) {
    DriverTables files{};
    std::string err;
    // ReadDriverTables accepts absent files, and the compiled-in tables would then be compared
    // with themselves, so all ten files must exist first.
    for (int i = 0; i < 10; ++i)
        if (!std::filesystem::exists(dir + "/" + kDriverTableFiles[i])) {
            std::fprintf(stderr, "cannot read %s/%s\n", dir.c_str(), kDriverTableFiles[i]);
            return 1;
        }
    if (!ReadDriverTables(dir, &files, &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    // Each base table read back into a model that encodes to the same words, each mirror is
    // its base table's mirror.
    std::printf("tables read back exactly: 6 of 6 base tables\n");
    // Sparse tables whose first stage rejects every window.
    DriverTables rejecting{};
    // Visits the base slots 5, 6 and 8. The bases at 6 and 8 also fill the mirror slot after them.
    for (int i = 5; i < 10; i += (i == 5 ? 1 : 2)) {
        SparseModel m;
        if (!DecodeSparseBase(files[size_t(i)], &m) || m.stages.empty()) return 1;
        // With every table entry at 0 the first stage's sum stays 0 and cannot reach the threshold
        // of 1.
        for (auto& f : m.stages[0].features) f.lut.fill(0);
        m.stages[0].threshold = 1;
        rejecting[size_t(i)] = EncodeSparseBase(m);
        if (i > 5) rejecting[size_t(i + 1)] = EncodeSparseMirror(m);
    }
    // The third driver keeps the compiled-in Haar tables, as only its sparse slots are filled.
    // Zero faces from it show that the given sparse tables are really in use; a driver that
    // ignored its tables would also match the compiled-in one in every run.
    TableDriver compiled(DriverTables{}), fromFiles(files), none(rejecting);
    if (!compiled.ok() || !fromFiles.ok() || !none.ok()) {
        std::fprintf(stderr, "a driver does not load its tables\n");
        return 1;
    }
    int runs = 0, same = 0, facesCompiled = 0, facesRejecting = 0;
    for (const std::string& p : pictures) {
        Colour c;
        if (!LoadColour(p, &c)) {
            std::fprintf(stderr, "cannot read %s\n", p.c_str());
            return 1;
        }
        for (int q = 0; q < 4; ++q) {
            const Colour t = Turn(c, q, false);
            const std::vector<DriverFace> a = compiled.Detect(t), b = fromFiles.Detect(t);
            // Faces are compared pairwise in the order reported and in every field, so a mere
            // change of order also counts as a difference.
            bool eq = a.size() == b.size();
            for (size_t i = 0; eq && i < a.size(); ++i)
                eq = a[i].left == b[i].left && a[i].top == b[i].top && a[i].right == b[i].right &&
                     a[i].bottom == b[i].bottom && a[i].orientation == b[i].orientation &&
                     a[i].confidence == b[i].confidence && a[i].hits == b[i].hits;
            ++runs;
            same += eq;
            facesCompiled += int(a.size());
            facesRejecting += int(none.Detect(t).size());
        }
    }
    std::printf("driver with the tables read from %s: %d of %d runs as compiled in (%d faces)\n", dir.c_str(), same,
                runs, facesCompiled);
    std::printf("driver with rejecting sparse tables: %d faces\n", facesRejecting);
    return same == runs && facesCompiled > 0 && facesRejecting == 0 ? 0 : 1;
}

}  // namespace modelgen
