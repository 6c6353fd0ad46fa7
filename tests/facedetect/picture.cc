/*
 * Takes a JPEG fixture to a detection result: decoded pixels go into an Rgb, may be turned or
 * mirrored, and are laid out as an Image whose descriptor the detector reads. Transform and
 * TransformBox apply one coordinate mapping, to pixels and to boxes, so a box known in the upright
 * picture can be compared by IoU with one found in the turned picture. Boxes include their right
 * and bottom edges.
 */
#include "picture.h"

#include <algorithm>
#include <cstdio>

#include "support/support.h"

namespace fdtest {

bool LoadJpeg(const std::string& path, Rgb* out) {
    const std::string ppm = tz_test::TempDir() + "/fixture.ppm";
    if (tz_test::RunCommand("djpeg -pnm -outfile " + tz_test::ShellQuote(ppm) + " " +
                            tz_test::ShellQuote(path)) != 0)
        return false;
    const std::vector<uint8_t> b = tz_test::ReadFile(ppm);
    int w = 0, h = 0, maxv = 0, n = 0;
    // The %n count is not part of sscanf's result, so 3 means that width, height and maximum were
    // all read. A maximum of 255 means one byte per sample.
    if (std::sscanf(reinterpret_cast<const char*>(b.data()), "P6 %d %d %d%n", &w, &h, &maxv, &n) != 3 ||
        maxv != 255)
        return false;
    // One whitespace byte ends the PPM header. A file too short for its stated size is rejected
    // before out is touched.
    const size_t start = size_t(n) + 1;
    if (b.size() < start + size_t(w) * h * 3) return false;
    out->width = w;
    out->height = h;
    out->pixels.assign(b.begin() + long(start), b.begin() + long(start + size_t(w) * h * 3));
    return true;
}

Rgb Transform(const Rgb& p, Turn t) {
    Rgb o;
    const bool swap = t == Turn::kCcw90 || t == Turn::kCw90;
    o.width = swap ? p.height : p.width;
    o.height = swap ? p.width : p.height;
    o.pixels.resize(p.pixels.size());
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            int nx = x, ny = y;
            switch (t) {
                // In a 4 x 3 picture the top right pixel (3, 0) lands at (0, 0), the new top left.
                case Turn::kCcw90: nx = y, ny = p.width - 1 - x; break;
                case Turn::kCw90: nx = p.height - 1 - y, ny = x; break;
                case Turn::k180: nx = p.width - 1 - x, ny = p.height - 1 - y; break;
                case Turn::kMirror: nx = p.width - 1 - x; break;
                case Turn::kNone: break;
            }
            for (int c = 0; c < 3; ++c)
                o.pixels[(size_t(ny) * o.width + nx) * 3 + c] = p.pixels[(size_t(y) * p.width + x) * 3 + c];
        }
    return o;
}

// W and H are the size before the turn. Mirroring an axis swaps its two edges, which keeps left <=
// right: with W = 100, columns 10 to 29 become 70 to 89, still 20 pixels.
__tag_rect TransformBox(const __tag_rect& b, int W, int H, Turn t) {
    switch (t) {
        case Turn::kCcw90: return {b.top, W - 1 - b.right, b.bottom, W - 1 - b.left};
        case Turn::kCw90: return {H - 1 - b.bottom, b.left, H - 1 - b.top, b.right};
        case Turn::k180: return {W - 1 - b.right, H - 1 - b.bottom, W - 1 - b.left, H - 1 - b.top};
        case Turn::kMirror: return {W - 1 - b.right, b.top, W - 1 - b.left, b.bottom};
        case Turn::kNone: break;
    }
    return b;
}

static uint8_t Clamp(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The descriptor points into the vectors of the Image itself. Moving an Image keeps those pointers
// good, but a copy's descriptor still points at the source's buffers.
Image ToFormat(const Rgb& p, uint32_t format) {
    Image img;
    // Odd sizes lose their last column or row, so that chroma pairs are complete: 37 x 29 becomes
    // 36 x 28.
    const int W = p.width & ~1, H = p.height & ~1;
    auto px = [&](int x, int y, int c) { return int(p.pixels[(size_t(y) * p.width + x) * 3 + c]); };
    // The weights add up to 256, so white stays 255.
    auto Y = [&](int x, int y) { return Clamp((77 * px(x, y, 0) + 150 * px(x, y, 1) + 29 * px(x, y, 2) + 128) >> 8); };
    // The chroma weights add up to 0, so greys give 128. Pure blue reaches 256 here, which is why
    // Clamp is needed.
    auto U = [&](int x, int y) { return Clamp(((-43 * px(x, y, 0) - 85 * px(x, y, 1) + 128 * px(x, y, 2) + 128) >> 8) + 128); };
    auto V = [&](int x, int y) { return Clamp(((128 * px(x, y, 0) - 107 * px(x, y, 1) - 21 * px(x, y, 2) + 128) >> 8) + 128); };
    img.desc.format = format;
    img.desc.width = W;
    img.desc.height = H;
    if (format == KETH_FORMAT_RGB24_A) {
        img.packed.resize(size_t(W) * H * 3);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c) img.packed[(size_t(y) * W + x) * 3 + c] = uint8_t(px(x, y, 2 - c));
        img.desc.plane[0] = img.packed.data();
        img.desc.pitch[0] = W * 3;
        return img;
    }
    if (format == KETH_FORMAT_YUV422_PACKED) {
        img.packed.resize(size_t(W) * H * 2);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; x += 2) {
                // Both pixels of a pair share the left one's chroma.
                uint8_t* o = &img.packed[(size_t(y) * W + x) * 2];
                o[0] = Y(x, y);
                o[1] = U(x, y);
                o[2] = Y(x + 1, y);
                o[3] = V(x, y);
            }
        img.desc.plane[0] = img.packed.data();
        img.desc.pitch[0] = W * 2;
        return img;
    }
    img.y.resize(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) img.y[size_t(y) * W + x] = Y(x, y);
    img.desc.plane[0] = img.y.data();
    img.desc.pitch[0] = W;
    const int cw = W / 2;
    // Chroma is halved in height except in these two formats. It is sampled at the top left pixel
    // of each block, not averaged.
    const int ch = (format == KETH_FORMAT_I422 || format == 0x803) ? H : H / 2;
    const int step = ch == H ? 1 : 2;
    if (format == KETH_FORMAT_I420 || format == KETH_FORMAT_I422) {
        img.u.resize(size_t(cw) * ch);
        img.v.resize(size_t(cw) * ch);
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                img.u[size_t(y) * cw + x] = U(2 * x, y * step);
                img.v[size_t(y) * cw + x] = V(2 * x, y * step);
            }
        img.desc.plane[1] = img.u.data();
        img.desc.plane[2] = img.v.data();
        img.desc.pitch[1] = img.desc.pitch[2] = cw;
        return img;
    }
    // Two-plane forms: interleaved pairs, U first except for 0x802.
    img.u.resize(size_t(W) * ch);
    // Any format not handled above ends here. Each row holds cw pairs, W bytes, and v stays empty.
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            const uint8_t u = U(2 * x, y * step), v = V(2 * x, y * step);
            img.u[size_t(y) * W + 2 * x] = format == 0x802 ? v : u;
            img.u[size_t(y) * W + 2 * x + 1] = format == 0x802 ? u : v;
        }
    img.desc.plane[1] = img.u.data();
    img.desc.pitch[1] = W;
    return img;
}

int32_t Detect(Image* img, std::vector<Face>* faces, int32_t mode, int32_t scale, int32_t maxFaces) {
    faces->clear();
    ZVK_ENGINE h = nullptr;
    int32_t rc = ZVK_InitialFaceEngine(nullptr, &h, mode, scale, maxFaces);
    if (rc != 0) return rc;
    std::vector<__tag_rect> rects(static_cast<size_t>(maxFaces));
    const size_t n = static_cast<size_t>(maxFaces);
    std::vector<int32_t> o(n), c(n), hits(n);
    // The count starts at -1, so the loop below adds no face if the call leaves it unset.
    ZVK_FACERES res{rects.data(), -1, o.data(), c.data(), hits.data()};
    rc = ZVK_StillImageFaceDetection(nullptr, h, &img->desc, &res, nullptr, 0, 0, 0);
    for (int32_t i = 0; i < res.count; ++i) faces->push_back({rects[size_t(i)], o[size_t(i)], c[size_t(i)], hits[size_t(i)]});
    ZVK_UninitialFaceEngine(nullptr, h);
    return rc;
}

double IoU(const __tag_rect& a, const __tag_rect& b) {
    const int ix = std::min(a.right, b.right) - std::max(a.left, b.left) + 1;
    const int iy = std::min(a.bottom, b.bottom) - std::max(a.top, b.top) + 1;
    // Without this test, two negative extents would multiply to a positive overlap. Example: 10 x
    // 10 boxes shifted by 5 columns share 50 of 150 pixels, giving 1/3.
    if (ix <= 0 || iy <= 0) return 0;
    const double i = double(ix) * iy;
    const double ua = double(a.right - a.left + 1) * (a.bottom - a.top + 1);
    const double ub = double(b.right - b.left + 1) * (b.bottom - b.top + 1);
    return i / (ua + ub - i);
}

}  // namespace fdtest
