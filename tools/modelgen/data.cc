/*
 * Loads pictures and arrays as 8-bit grey images, reshapes them, and derives face boxes and 20 x
 * 20 window samples from them. Most image operations copy through ToMat, call OpenCV and copy back
 * through FromMat, so the input stays as it was and the result owns its pixels. TeacherFaces
 * slides a cascade over a pyramid made with Resize and gives its boxes in the input's coordinates.
 * A Crop with n = 20 has the size MakeSample demands. NonFacePictures builds a list of paths and
 * opens none of the pictures.
 */
#include "data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "facedetect/integral.h"

namespace modelgen {

// The Mat header only borrows the vector's memory; clone gives the result its own pixels, so it
// may outlive g and be written to despite the const_cast.
cv::Mat ToMat(const Grey& g) {
    return cv::Mat(g.height, g.width, CV_8UC1, const_cast<uint8_t*>(g.pixels.data())).clone();
}
// Expects one 8-bit channel, since it copies m.cols bytes for each row.
Grey FromMat(const cv::Mat& m) {
    Grey g;
    g.width = m.cols;
    g.height = m.rows;
    g.pixels.resize(size_t(m.cols) * m.rows);
    // Copied row by row because the rows of a Mat may have padding between them, while Grey has
    // none.
    for (int y = 0; y < m.rows; ++y) std::memcpy(&g.pixels[size_t(y) * m.cols], m.ptr(y), size_t(m.cols));
    return g;
}

bool LoadGrey(const std::string& path, Grey* out) {
    cv::Mat m = cv::imread(path, cv::IMREAD_GRAYSCALE);
    // imread reports a missing or undecodable file as an empty Mat; out is then left unchanged.
    if (m.empty()) return false;
    *out = FromMat(m);
    return true;
}

// Reads a NumPy array of shape (n, h, w) holding little-endian doubles in row-major order, one
// image for each n. Values from 0 to 1 become 0 to 255. The old contents of out are dropped only
// once all the data has been read.
bool LoadNpyStack(const std::string& path, std::vector<Grey>* out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    char magic[6];
    f.read(magic, 6);
    if (std::memcmp(magic, "\x93NUMPY", 6) != 0) return false;
    uint8_t ver[2];
    f.read(reinterpret_cast<char*>(ver), 2);
    uint32_t headerLen = 0;
    // Format version 1 stores the header length in two little-endian bytes, later versions in
    // four.
    if (ver[0] == 1) {
        uint8_t l[2];
        f.read(reinterpret_cast<char*>(l), 2);
        headerLen = l[0] | (l[1] << 8);
    } else {
        uint8_t l[4];
        f.read(reinterpret_cast<char*>(l), 4);
        headerLen = l[0] | (l[1] << 8) | (l[2] << 16) | (uint32_t(l[3]) << 24);
    }
    std::string header(headerLen, '\0');
    f.read(&header[0], headerLen);
    // The header is a Python dict in text form: '<f8' is the little-endian double type, and False
    // is looked for as the value of fortran_order.
    if (header.find("'<f8'") == std::string::npos || header.find("False") == std::string::npos)
        return false;
    const size_t s = header.find("'shape': (");
    if (s == std::string::npos) return false;
    int n = 0, h = 0, w = 0;
    // The 10 skips the text 'shape': ( itself, so the scan starts at the first dimension. Fewer
    // than three dimensions fail here.
    if (std::sscanf(header.c_str() + s + 10, "%d, %d, %d", &n, &h, &w) != 3) return false;
    std::vector<double> v(size_t(n) * h * w);
    f.read(reinterpret_cast<char*>(v.data()), std::streamsize(v.size() * 8));
    if (!f) return false;
    out->clear();
    for (int i = 0; i < n; ++i) {
        Grey g;
        g.width = w;
        g.height = h;
        g.pixels.resize(size_t(w) * h);
        for (int k = 0; k < w * h; ++k) {
            // Adding 0.5 makes the cast round to nearest: 0.5 gives 128.0 and so 128. A value of
            // 1.0 gives 255.5, which the next line caps at 255.
            const double x = v[size_t(i) * w * h + k] * 255.0 + 0.5;
            g.pixels[size_t(k)] = uint8_t(x < 0 ? 0 : (x > 255 ? 255 : x));
        }
        out->push_back(std::move(g));
    }
    return true;
}

Grey Resize(const Grey& g, int w, int h) {
    // Two-tap bilinear at every factor, as the detector makes its pyramid levels.
    cv::Mat o;
    cv::resize(ToMat(g), o, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    return FromMat(o);
}

Grey Mirror(const Grey& g) {
    cv::Mat o;
    // Flip code 1 swaps left and right.
    cv::flip(ToMat(g), o, 1);
    return FromMat(o);
}

// Turns about (cx, cy), counter-clockwise for positive degrees. The picture keeps its size, so
// corners turned outside are lost and uncovered areas repeat the edge pixels.
Grey Rotate(const Grey& g, double degrees, double cx, double cy) {
    cv::Mat o;
    const cv::Mat r = cv::getRotationMatrix2D(cv::Point2f(float(cx), float(cy)), degrees, 1.0);
    cv::warpAffine(ToMat(g), o, r, cv::Size(g.width, g.height), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return FromMat(o);
}

// A quarter turn counter-clockwise without interpolation: the right column becomes the top row,
// and pixel (0, 0) ends in the bottom left corner.
Grey Rotate90(const Grey& g) {
    Grey o;
    o.width = g.height;
    o.height = g.width;
    o.pixels.resize(g.pixels.size());
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) o.pixels[size_t(g.width - 1 - x) * o.width + y] = g.at(x, y);
    return o;
}

// Adds border pixels on all four sides, so a point at (x, y) moves to (x + border, y + border).
Grey Pad(const Grey& g, int border) {
    cv::Mat o;
    cv::copyMakeBorder(ToMat(g), o, border, border, border, border, cv::BORDER_REPLICATE);
    return FromMat(o);
}

Grey Crop(const Grey& g, double x, double y, double side, int n) {
    // An affine map of the square onto n x n pixels; outside pixels repeat the edge.
    const double s = side / n;
    // Maps output pixel centres to source pixel centres: output i reads from x + (i + 0.5) * s -
    // 0.5. With x = 10, side = 40 and n = 20, s is 2 and pixel 0 reads at 10.5, midway between
    // source pixels 10 and 11.
    cv::Mat m = (cv::Mat_<double>(2, 3) << s, 0, x + 0.5 * s - 0.5, 0, s, y + 0.5 * s - 0.5);
    // Two-tap bilinear sampling, as the detector samples its levels.
    cv::Mat src = ToMat(g), o;
    // WARP_INVERSE_MAP tells OpenCV that m already leads from output to source; without it the
    // matrix would be inverted first.
    cv::warpAffine(src, o, m, cv::Size(n, n), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
    return FromMat(o);
}

// Tries every 20 x 20 position on levels shrunk by steps of 1.1, groups neighbouring hits, and
// returns the mean box of each group with at least minHits hits. The teacher's picture is replaced
// for every level.
std::vector<Box> TeacherFaces(HaarRunner& teacher, const Grey& g, int minHits, int family) {
    struct Hit {
        double x, y, side;
    };
    std::vector<Hit> hits;
    for (double s = 1.0;; s *= 1.1) {
        const int w = int(g.width / s), h = int(g.height / s);
        if (w < 21 || h < 21) break;
        const Grey level = (s == 1.0) ? g : Resize(g, w, h);
        teacher.SetPicture(level);
        for (int y = 0; y + 20 <= h; ++y)
            for (int x = 0; x + 20 <= w; ++x) {
                int32_t c;
                // Multiplying by s returns to the input's coordinates: at s = 1.1 a hit at x = 100
                // becomes x = 110 with side 22.
                if (teacher.Run(x, y, family, 4, &c) > 0) hits.push_back({x * s, y * s, 20 * s});
            }
    }
    // Group overlapping hits of similar size.
    std::vector<int> label(hits.size(), -1);
    int labels = 0;
    for (size_t i = 0; i < hits.size(); ++i) {
        if (label[i] >= 0) continue;
        label[i] = labels;
        std::vector<size_t> stack = {i};
        while (!stack.empty()) {
            const size_t a = stack.back();
            stack.pop_back();
            for (size_t b = 0; b < hits.size(); ++b) {
                if (label[b] >= 0) continue;
                // Limits scale with the smaller box. For side 20, positions may differ by 4 and
                // sides by 6, so hits up to two pyramid steps apart (factor 1.21) can link
                // directly, but not three (1.331).
                const double d = 0.2 * std::min(hits[a].side, hits[b].side);
                if (std::fabs(hits[a].x - hits[b].x) <= d && std::fabs(hits[a].y - hits[b].y) <= d &&
                    std::fabs(hits[a].side - hits[b].side) <= d * 1.5) {
                    label[b] = labels;
                    stack.push_back(b);
                }
            }
        }
        ++labels;
    }
    std::vector<Box> out;
    for (int k = 0; k < labels; ++k) {
        Box b;
        int n = 0;
        for (size_t i = 0; i < hits.size(); ++i)
            if (label[i] == k) {
                b.x += hits[i].x;
                b.y += hits[i].y;
                b.side += hits[i].side;
                ++n;
            }
        if (n < minHits) continue;
        b.x /= n;
        b.y /= n;
        b.side /= n;
        out.push_back(b);
    }
    return out;
}

// Fills all the per-window data from one 20 x 20 image; any other size is refused before s is
// touched.
bool MakeSample(const Grey& w, WindowSample* s) {
    if (w.width != 20 || w.height != 20) return false;
    for (int L = 0; L < 4; ++L) {
        const int side = 1 << L;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                uint32_t acc = 0;
                if (x + side <= 20 && y + side <= 20)
                    for (int j = 0; j < side; ++j)
                        for (int i = 0; i < side; ++i) acc += w.at(x + i, y + j);
                // The truncated mean of a block of side 1, 2, 4 or 8 whose top left pixel is (x,
                // y); shifting by 2 * L divides by its pixel count. Positions where the block
                // would leave the window hold 0.
                s->granule[L][y * 20 + x] = uint8_t(acc >> (2 * L));
            }
    }
    uint32_t sum = 0, sq = 0;
    // The deviation is taken over the inner 18 x 18 pixels, which gives the 324 below; the outer
    // ring does not count.
    for (int y = 1; y < 19; ++y)
        for (int x = 1; x < 19; ++x) {
            sum += w.at(x, y);
            sq += uint32_t(w.at(x, y)) * w.at(x, y);
        }
    // D is the square of N * sigma with N = 324. Both products can reach about 6.8e9, so they need
    // 64 bits.
    const int64_t D = 324 * int64_t(sq) - int64_t(sum) * sum;
    uint32_t root = 0;
    if (D > 0) root = D < (int64_t(1) << 31) ? uint32_t(tzfd::zqISqrtTable(int32_t(D))) : tzfd::zqISqrt64(uint64_t(D));
    // 2^28 divided by N * sigma, in whole numbers: a root of 1620 (sigma 5) gives 165700. A flat
    // window has D = 0 and gets 0, which also avoids dividing by zero.
    s->invDev = D > 0 && root ? int32_t((1u << 28) / root) : 0;
    s->invStd = D > 0 && root ? 0x10000000u / root : 0;
    std::memset(s->sum, 0, sizeof(s->sum));
    for (int y = 0; y < 20; ++y) {
        uint32_t a = 0;
        for (int x = 0; x < 20; ++x) {
            a += w.at(x, y);
            // An integral image of 21 x 21 entries whose first row and column stay zero, so the
            // sum of any rectangle comes from four corners with no special case at the border.
            s->sum[(y + 1) * 21 + x + 1] = a + s->sum[y * 21 + x + 1];
        }
    }
    return true;
}

bool IsGroupPhotoNonFaceLabel(double top, double left, double bottom, double right) {
    const auto near = [](double a, double b) { return std::fabs(a - b) <= 3; };
    // True when each of the four edges is within 3 pixels of one fixed box: a top of 379 still
    // matches, 380 does not.
    return near(top, 376) && near(left, 35) && near(bottom, 454) && near(right, 114);
}

std::vector<std::string> NonFacePictures(const std::string& root, NonFaceSet set) {
    static const char* kSkimage[] = {"coffee.png", "chelsea.png", "rocket.jpg", "brick.png",
                                     "grass.png", "gravel.png", "coins.png", "moon.png",
                                     "horse.png", "page.png", "text.png", "hubble_deep_field.jpg",
                                     "motorcycle_left.png", "clock_motion.png", "logo.png",
                                     "color.png", "cell.png", "retina.jpg"};
    static const char* kOpencv[] = {"baboon.jpg", "fruits.jpg", "building.jpg", "aero1.jpg",
                                    "aero3.jpg", "apple.jpg", "board.jpg", "box.png",
                                    "box_in_scene.png", "butterfly.jpg", "graf1.png", "graf3.png",
                                    "home.jpg", "HappyFish.jpg", "orange.jpg", "leuvenA.jpg",
                                    "leuvenB.jpg", "left01.jpg", "left02.jpg", "blox.jpg",
                                    "starry_night.jpg", "sudoku.png", "smarties.png",
                                    "stuff.jpg", "tsukuba_l.png", "aloeL.jpg",
                                    "cards.png", "chicky_512.png", "ela_original.jpg",
                                    "licenseplate_motion.jpg", "notes.png", "rubberwhale1.png",
                                    "squirrel_cls.jpg", "text_defocus.jpg", "left.jpg", "right.jpg",
                                    "pca_test1.jpg", "ellipses.jpg", "imageTextN.png", "templ.png"};
    static const char* kNodeOpencv[] = {"car1.jpg", "car2.jpg", "coin1.jpg", "quads.jpg", "shapes.jpg",
                                        "over_text.png", "stuff.png"};
    // The first pictures of kOpencv are the classifiers' set.
    constexpr size_t kClassifierOpencv = 25;
    const bool detector = set == NonFaceSet::kDetector;
    std::vector<std::string> out;
    for (const char* n : kSkimage) out.push_back(root + "/usr/lib/python3/dist-packages/skimage/data/" + n);
    // The classifier set takes a prefix of kOpencv, ending with tsukuba_l.png, so inserting or
    // reordering names before that point changes it.
    for (size_t i = 0; i < (detector ? std::size(kOpencv) : kClassifierOpencv); ++i)
        out.push_back(root + "/usr/share/doc/opencv-doc/examples/data/" + kOpencv[i]);
    if (detector)
        for (const char* n : kNodeOpencv) out.push_back(root + "/usr/share/doc/node-opencv/examples/files/" + n);
    // Desktop backgrounds (mate-backgrounds and gnome-backgrounds in their folders,
    // ukui-wallpapers beside them): landscapes, plants, animals and patterns, in a fixed order.
    std::vector<std::string> bg;
    std::error_code ec;
    const std::filesystem::path dir = root + "/usr/share/backgrounds";
    if (std::filesystem::is_directory(dir, ec))
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec)) {
            const std::string ext = e.path().extension().string();
            // Files lying directly in the backgrounds folder go to the detector set alone; the
            // classifier set takes those in subfolders.
            const bool inFolder = e.path().parent_path().lexically_normal() != dir.lexically_normal();
            // The sway and lomiri backgrounds are never trained on: they measure.
            const std::string path = e.path().string();
            const bool measureOnly = path.find("/sway/") != std::string::npos || path.find("lomiri") != std::string::npos;
            if (e.is_regular_file() && (ext == ".jpg" || ext == ".png" || ext == ".webp") && (detector || inFolder) &&
                !measureOnly)
                bg.push_back(path);
        }
    // Directory iteration has no defined order; sorting makes the list the same on every run over
    // the same files.
    std::sort(bg.begin(), bg.end());
    out.insert(out.end(), bg.begin(), bg.end());
    if (!detector) return out;
    // Wallpapers of plasma-workspace-wallpapers: one size of each.
    std::vector<std::string> wp;
    const std::filesystem::path wdir = root + "/usr/share/wallpapers";
    if (std::filesystem::is_directory(wdir, ec))
        for (const auto& e : std::filesystem::directory_iterator(wdir, ec)) {
            std::vector<std::string> sizes;
            // With an error code, a folder lacking contents/images gives an empty loop instead of
            // an exception, and that wallpaper is skipped.
            for (const auto& f : std::filesystem::directory_iterator(e.path() / "contents" / "images", ec))
                if (f.is_regular_file()) sizes.push_back(f.path().string());
            std::sort(sizes.begin(), sizes.end());
            // The first name in text order, not the smallest size: 1080x1920.jpg would come before
            // 720x1440.jpg.
            if (!sizes.empty()) wp.push_back(sizes.front());
        }
    std::sort(wp.begin(), wp.end());
    out.insert(out.end(), wp.begin(), wp.end());
    return out;
}

}  // namespace modelgen
