#include "portrait.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/support.h"

namespace sbtest {

__tag_KETH_OFFSCREEN Grey::Descriptor() {
    __tag_KETH_OFFSCREEN d{};
    d.format = 0x701;
    d.width = width;
    d.height = height;
    d.plane[0] = pixels.data();
    d.pitch[0] = width;
    return d;
}

namespace {

bool LoadGrey(const std::string& path, Grey* out) {
    const std::string pgm = tz_test::TempDir() + "/portrait.pgm";
    if (tz_test::RunCommand("djpeg -grayscale -pnm -outfile " + tz_test::ShellQuote(pgm) + " " +
                            tz_test::ShellQuote(path)) != 0)
        return false;
    const std::vector<uint8_t> b = tz_test::ReadFile(pgm);
    int w = 0, h = 0, maxv = 0, n = 0;
    const std::string head(b.begin(), b.begin() + long(std::min<size_t>(b.size(), 32)));
    if (std::sscanf(head.c_str(), "P5 %d %d %d%n", &w, &h, &maxv, &n) != 3 || maxv != 255) return false;
    const size_t start = size_t(n) + 1;
    if (b.size() < start + size_t(w) * size_t(h)) return false;
    out->width = w;
    out->height = h;
    out->pixels.assign(b.begin() + long(start), b.begin() + long(start + size_t(w) * size_t(h)));
    return true;
}

uint8_t Clamp(double v) { return uint8_t(std::max(0.0, std::min(255.0, v + 0.5))); }

}  // namespace

std::vector<Portrait> LoadPortraits() {
    std::vector<Portrait> out;
    std::ifstream in(tz_test::DataPath("smileblink/portraits.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        Portrait p;
        int w = 0, h = 0;
        s >> p.name >> p.face[0] >> p.face[1] >> w >> h >> p.eyes[0].x >> p.eyes[0].y >> p.eyes[1].x >> p.eyes[1].y >>
            p.eyeWidth >> p.mouth.x >> p.mouth.y >> p.mouthWidth;
        if (!s) return {};
        p.face[2] = p.face[0] + w - 1;
        p.face[3] = p.face[1] + h - 1;
        if (!LoadGrey(tz_test::DataPath("facedetect/" + p.name), &p.picture)) return {};
        out.push_back(p);
    }
    return out;
}

void CloseEyes(Portrait* p) {
    Grey& g = p->picture;
    for (const Point& e : p->eyes) {
        const double a = 0.6 * p->eyeWidth, b = 0.45 * a;
        auto radius = [&](double x, double y) { return std::hypot((x - e.x) / a, (y - e.y) / b); };
        const int x0 = std::max(0, int(e.x - 2 * a)), x1 = std::min(g.width - 1, int(e.x + 2 * a));
        const int y0 = std::max(0, int(e.y - 2.2 * b)), y1 = std::min(g.height - 1, int(e.y + 2.2 * b));
        // Skin: a bright share of the ring around the opening (lashes and brows are darker).
        std::vector<int> ring;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (radius(x, y) >= 1.25 && radius(x, y) <= 1.8) ring.push_back(g.at(x, y));
        std::sort(ring.begin(), ring.end());
        const double skin = ring.empty() ? 128 : ring[ring.size() * 6 / 10];
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double r = radius(x, y);
                double v = g.at(x, y);
                if (r < 1.1) {
                    const double alpha = r < 0.85 ? 1.0 : (1.1 - r) / 0.25;
                    v = alpha * skin * (1.0 - 0.06 * (y - e.y) / b) + (1 - alpha) * v;
                }
                // The lash line along the lid's lower edge, sagging in the middle.
                const double t = (x - e.x) / (1.05 * a);
                if (t > -1 && t < 1 && std::fabs(y - (e.y + 0.25 * b + 0.35 * b * (1 - t * t))) < 1.0) v *= 0.65;
                g.at(x, y) = Clamp(v);
            }
    }
}

void FlattenMouth(Portrait* p) {
    Grey& g = p->picture;
    const double hw = 0.9 * p->mouthWidth, hh = 0.5 * p->mouthWidth;
    const int x0 = std::max(0, int(p->mouth.x - hw)), x1 = std::min(g.width - 1, int(p->mouth.x + hw));
    const int y0 = std::max(0, int(p->mouth.y - hh)), y1 = std::min(g.height - 1, int(p->mouth.y + hh));
    double sum = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) sum += g.at(x, y);
    const uint8_t flat = Clamp(sum / double((x1 - x0 + 1) * (y1 - y0 + 1)));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) g.at(x, y) = flat;
}

Grey Turn(const Grey& g, int32_t orient) {
    Grey o;
    const bool swap = orient == 2 || orient == 3;
    o.width = swap ? g.height : g.width;
    o.height = swap ? g.width : g.height;
    o.pixels.resize(g.pixels.size());
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            int nx = x, ny = y;
            switch (orient) {
                case 2: nx = y, ny = g.width - 1 - x; break;   // turned left: the top goes left
                case 3: nx = g.height - 1 - y, ny = x; break;  // turned right
                case 4: nx = g.width - 1 - x, ny = g.height - 1 - y; break;
                default: break;
            }
            o.at(nx, ny) = g.at(x, y);
        }
    return o;
}

void TurnBox(const int32_t* b, int W, int H, int32_t orient, int32_t* o) {
    const int32_t l = b[0], t = b[1], r = b[2], d = b[3];
    switch (orient) {
        case 2: o[0] = t, o[1] = W - 1 - r, o[2] = d, o[3] = W - 1 - l; break;
        case 3: o[0] = H - 1 - d, o[1] = l, o[2] = H - 1 - t, o[3] = r; break;
        case 4: o[0] = W - 1 - r, o[1] = H - 1 - d, o[2] = W - 1 - l, o[3] = H - 1 - t; break;
        default: o[0] = l, o[1] = t, o[2] = r, o[3] = d; break;
    }
}

void UnturnBox(const int32_t* b, int W, int H, int32_t orient, int32_t* o) {
    const int32_t l = b[0], t = b[1], r = b[2], d = b[3];
    switch (orient) {
        case 2: o[0] = W - 1 - d, o[1] = l, o[2] = W - 1 - t, o[3] = r; break;
        case 3: o[0] = t, o[1] = H - 1 - r, o[2] = d, o[3] = H - 1 - l; break;
        default: TurnBox(b, W, H, orient, o); break;
    }
}

}  // namespace sbtest
