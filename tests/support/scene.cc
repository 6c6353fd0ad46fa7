/*
 * Builds test pictures in three stages: JPEG fixtures are decoded by djpeg into byte planes,
 * pasted over a noise background, and edited at full resolution before ToFormat packs them into an
 * engine format. Place appends a record to faces, and the edits that take an index read their box
 * or paste position from that record, so a portrait has to be placed before its face can be
 * edited. Edits change the picture but not the records.
 */
#include "support/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/support.h"

namespace tz_scene {

// The descriptor borrows the pixels and owns nothing: resizing or destroying the Grey leaves
// plane[0] dangling. Rows carry no padding, so the pitch equals the width.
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

// Decodes a fixture with djpeg into PNM bytes; the header's size and the sample start.
bool Decode(const std::string& path, bool grey, int* w, int* h, std::vector<uint8_t>* samples) {
    // TempDir empties the test's folder on each call, so a file left there by an earlier step is
    // gone after this. The samples are therefore copied to memory before returning.
    const std::string out = tz_test::TempDir() + (grey ? "/portrait.pgm" : "/portrait.ppm");
    if (tz_test::RunCommand(std::string("djpeg ") + (grey ? "-grayscale " : "") + "-pnm -outfile " +
                            tz_test::ShellQuote(out) + " " + tz_test::ShellQuote(path)) != 0)
        return false;
    const std::vector<uint8_t> b = tz_test::ReadFile(out);
    int maxv = 0, n = 0;
    const std::string head(b.begin(), b.begin() + long(std::min<size_t>(b.size(), 32)));
    // %n is not counted in sscanf's result, so 3 means width, height and maximum were all read. An
    // empty or unreadable file fails here too.
    if (std::sscanf(head.c_str(), grey ? "P5 %d %d %d%n" : "P6 %d %d %d%n", w, h, &maxv, &n) != 3 ||
        maxv != 255 || *w < 1 || *h < 1)
        return false;
    // One whitespace byte separates the header from the samples. For a 4 by 2 grey file starting
    // "P5 4 2 255", n is 10, samples start at 11 and the file needs at least 19 bytes.
    const size_t start = size_t(n) + 1, bytes = size_t(*w) * size_t(*h) * (grey ? 1 : 3);
    if (b.size() < start + bytes) return false;
    samples->assign(b.begin() + long(start), b.begin() + long(start + bytes));
    return true;
}

bool LoadGrey(const std::string& path, Grey* out) {
    return Decode(path, true, &out->width, &out->height, &out->pixels);
}

uint8_t ClampByte(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Chroma of the decoded colour (the JPEG colour transform, full range).
bool LoadChroma(const std::string& path, Grey* u, Grey* v) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    if (!Decode(path, false, &w, &h, &rgb)) return false;
    for (Grey* g : {u, v}) {
        g->width = w;
        g->height = h;
        g->pixels.resize(size_t(w) * size_t(h));
    }
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
        const int r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
        // 16-bit fixed point, with 32768 added to round. The weights of each row sum to zero, so
        // any grey gives exactly 128. Pure blue (0, 0, 255) reaches 128 + 128 = 256, which is why
        // the result is clamped.
        u->pixels[i] = ClampByte(128 + ((-11059 * r - 21709 * g + 32768 * b + 32768) >> 16));
        v->pixels[i] = ClampByte(128 + ((32768 * r - 27439 * g - 5329 * b + 32768) >> 16));
    }
    return true;
}

uint8_t Clamp(double v) { return uint8_t(std::max(0.0, std::min(255.0, v + 0.5))); }

// Lattice noise in integers: the same on every target.
uint32_t Hash(uint64_t seed, int x, int y) {
    // Going through uint32_t keeps a negative coordinate from sign-extending over the upper half,
    // where y is mixed in.
    uint64_t z = seed ^ (uint64_t(uint32_t(x)) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(uint32_t(y)) << 32);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return uint32_t((z ^ (z >> 31)) >> 32);
}

// Bilinear lattice noise of the given cell size, 0..255.
int Noise(uint64_t seed, int x, int y, int cell) {
    // x and y must not be negative, since division and remainder round towards zero. With cell 16,
    // x = 20 lies in lattice column 1 at offset 4, so its corners weigh 12 and 4.
    const int cx = x / cell, cy = y / cell, fx = x % cell, fy = y % cell;
    auto n = [&](int i, int j) { return int(Hash(seed, cx + i, cy + j) >> 24); };
    const int top = n(0, 0) * (cell - fx) + n(1, 0) * fx;
    const int bot = n(0, 1) * (cell - fx) + n(1, 1) * fx;
    // The weights sum to cell in each direction, so dividing once by cell * cell brings the result
    // back to 0..255.
    return (top * (cell - fy) + bot * fy) / (cell * cell);
}

}  // namespace

std::vector<Portrait> LoadPortraits(bool colour) {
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
        // A field that fails to parse leaves the stream failed for the rest of the line, so this
        // one test covers them all. One bad entry discards the whole list, not just that portrait.
        if (!s) return {};
        // The list stores a size while face holds inclusive edges: left 10 with width 50 gives
        // right 59.
        p.face[2] = p.face[0] + w - 1;
        p.face[3] = p.face[1] + h - 1;
        const std::string path = tz_test::DataPath("facedetect/" + p.name);
        if (!LoadGrey(path, &p.picture)) return {};
        // Chroma comes from a second decode, and its size must match because later code indexes u
        // and v with the luma picture's coordinates.
        if (colour && (!LoadChroma(path, &p.u, &p.v) || p.u.width != p.picture.width ||
                       p.u.height != p.picture.height))
            return {};
        out.push_back(p);
    }
    return out;
}

void CloseEyes(Portrait* p) {
    Grey& g = p->picture;
    const bool chroma = !p->u.pixels.empty();
    for (const Point& e : p->eyes) {
        // Half-axes of the lid ellipse; radius() is 1 on its outline. An eye width of 20 gives a =
        // 12 and b = 5.4.
        const double a = 0.6 * p->eyeWidth, b = 0.45 * a;
        auto radius = [&](double x, double y) { return std::hypot((x - e.x) / a, (y - e.y) / b); };
        const int x0 = std::max(0, int(e.x - 2 * a)), x1 = std::min(g.width - 1, int(e.x + 2 * a));
        const int y0 = std::max(0, int(e.y - 2.2 * b)), y1 = std::min(g.height - 1, int(e.y + 2.2 * b));
        // Skin: a bright share of the ring around the opening (lashes and brows are darker).
        std::vector<int> ring, ringU, ringV;
        // The ring is gathered in full before this eye is painted, so the lid's colour does not
        // come from pixels the lid has already changed.
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (radius(x, y) >= 1.25 && radius(x, y) <= 1.8) {
                    ring.push_back(g.at(x, y));
                    if (chroma) {
                        ringU.push_back(p->u.at(x, y));
                        ringV.push_back(p->v.at(x, y));
                    }
                }
        std::sort(ring.begin(), ring.end());
        std::sort(ringU.begin(), ringU.end());
        std::sort(ringV.begin(), ringV.end());
        // Of 100 sorted samples this takes index 60. The ring is empty when the eye lies outside
        // the picture, and mid grey stands in.
        const double skin = ring.empty() ? 128 : ring[ring.size() * 6 / 10];
        const double skinU = ringU.empty() ? 128 : ringU[ringU.size() / 2];
        const double skinV = ringV.empty() ? 128 : ringV[ringV.size() / 2];
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double r = radius(x, y);
                double v = g.at(x, y);
                if (r < 1.1) {
                    // Solid lid up to 0.85, then a linear fade to nothing at 1.1 so no hard edge
                    // shows; r = 0.975 mixes half and half. The lid is also shaded, 6% brighter at
                    // the top of the ellipse and 6% darker at the bottom.
                    const double alpha = r < 0.85 ? 1.0 : (1.1 - r) / 0.25;
                    v = alpha * skin * (1.0 - 0.06 * (y - e.y) / b) + (1 - alpha) * v;
                    if (chroma) {
                        p->u.at(x, y) = Clamp(alpha * skinU + (1 - alpha) * p->u.at(x, y));
                        p->v.at(x, y) = Clamp(alpha * skinV + (1 - alpha) * p->v.at(x, y));
                    }
                }
                // The lash line along the lid's lower edge, sagging in the middle.
                const double t = (x - e.x) / (1.05 * a);
                // The curve lies 0.25 b below the eye centre at its ends and 0.6 b in the middle,
                // so for b = 5.4 it runs from 1.35 to 3.24 pixels. It darkens v after the lid was
                // blended in, so the order matters.
                if (t > -1 && t < 1 && std::fabs(y - (e.y + 0.25 * b + 0.35 * b * (1 - t * t))) < 1.0) v *= 0.65;
                g.at(x, y) = Clamp(v);
            }
    }
}

Scene::Scene(int width, int height, uint64_t seed) {
    Picture& p = picture;
    p.width = width;
    p.height = height;
    const size_t n = size_t(width) * size_t(height);
    p.y.resize(n);
    p.u.resize(n);
    p.v.resize(n);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Each layer takes its own seed offset; with a shared seed their lattice values would
            // be correlated.
            const int coarse = Noise(seed, x, y, 64), mid = Noise(seed + 1, x, y, 16), fine = Noise(seed + 2, x, y, 3);
            const size_t i = p.index(x, y);
            // The weights add up to 195, which bounds luma to 30..225 without a clamp.
            p.y[i] = uint8_t(30 + (coarse * 90 + mid * 70 + fine * 35) / 255);
            // Blue to green shades: U above 140 or V below 110, never a skin tone.
            const int hue = Noise(seed + 3, x, y, 96);
            // U spans 140..178 and V 69..118, from hue / 8 <= 31, hue / 6 <= 42 and shifted noise
            // <= 7.
            p.u[i] = uint8_t(140 + hue / 8 + (fine >> 5));
            p.v[i] = uint8_t(118 - hue / 6 - (mid >> 5));
        }
}

__tag_rect Scene::Place(const Portrait& pt, int x, int y) {
    const bool colour = !pt.u.pixels.empty();
    for (int j = 0; j < pt.picture.height; ++j)
        for (int i = 0; i < pt.picture.width; ++i) {
            const int sx = x + i, sy = y + j;
            if (sx < 0 || sy < 0 || sx >= picture.width || sy >= picture.height) continue;
            const size_t k = picture.index(sx, sy);
            picture.y[k] = pt.picture.at(i, j);
            // A portrait without colour writes neutral chroma, otherwise the background's
            // blue-green would tint the face.
            picture.u[k] = colour ? pt.u.at(i, j) : 128;
            picture.v[k] = colour ? pt.v.at(i, j) : 128;
        }
    // The recorded box is not clipped, so it can reach past the scene when the portrait does. Code
    // that walks it has to clip, as ReplaceFace and BlurFace do.
    Placed pl{pt.name, x, y, {x + pt.face[0], y + pt.face[1], x + pt.face[2], y + pt.face[3]}};
    faces.push_back(pl);
    return pl.face;
}

__tag_rect Scene::PlaceFace(const Portrait& p, int faceLeft, int faceTop) {
    return Place(p, faceLeft - p.face[0], faceTop - p.face[1]);
}

Scene Scene::Tiled(int width, int height, const std::vector<Portrait>& portraits, uint64_t seed) {
    Scene s(width, height, seed);
    if (portraits.empty()) return s;
    size_t k = 0;
    for (int y = 0; y < height;) {
        int rowHeight = 1;
        // Needs portraits at least one pixel wide, which Decode ensures, or x would not advance.
        // In a scene 500 wide, portraits of 200 start at 0, 200 and 400, the last one clipped. The
        // portrait cycle carries on from row to row.
        for (int x = 0; x < width;) {
            const Portrait& p = portraits[k++ % portraits.size()];
            s.Place(p, x, y);
            x += p.picture.width;
            rowHeight = std::max(rowHeight, p.picture.height);
        }
        y += rowHeight;
    }
    return s;
}

void Scene::Brighten(int delta) {
    // Clipping loses information: 250 raised by 10 becomes 255, and lowering it by 10 again gives
    // 245. ClampLuma beforehand avoids this.
    for (uint8_t& v : picture.y) v = ClampByte(v + delta);
}

void Scene::ClampLuma(int lo, int hi) {
    for (uint8_t& v : picture.y) v = uint8_t(std::min(hi, std::max(lo, int(v))));
}

__tag_rect Scene::MovePatch(const __tag_rect& from, int dx, int dy) {
    // Reading from a copy keeps overlapping source and destination areas from feeding moved pixels
    // back into the move.
    const Picture src = picture;
    // A patch with left 10 and right 50 moved by -20 lands on columns 0..29, and column 0 then
    // reads source column 20. A patch moved wholly off the scene gives an empty loop.
    __tag_rect to{std::max(0, from.left + dx), std::max(0, from.top + dy), std::min(picture.width, from.right + dx),
                  std::min(picture.height, from.bottom + dy)};
    for (int y = to.top; y < to.bottom; ++y)
        for (int x = to.left; x < to.right; ++x) {
            const int sx = x - dx, sy = y - dy;
            if (sx < 0 || sy < 0 || sx >= picture.width || sy >= picture.height) continue;
            const size_t o = picture.index(x, y), i = src.index(sx, sy);
            picture.y[o] = src.y[i];
            picture.u[o] = src.u[i];
            picture.v[o] = src.v[i];
        }
    return to;
}

void Scene::ReplaceFace(int index, const Portrait& other) {
    // at() throws for an index that was not placed, including a negative one, which becomes huge
    // as size_t.
    const __tag_rect f = faces.at(size_t(index)).face;
    const bool colour = !other.u.pixels.empty();
    const int fw = f.right - f.left + 1, fh = f.bottom - f.top + 1;
    const int ow = other.face[2] - other.face[0] + 1, oh = other.face[3] - other.face[1] + 1;
    for (int y = std::max(0, f.top); y <= std::min(picture.height - 1, f.bottom); ++y)
        for (int x = std::max(0, f.left); x <= std::min(picture.width - 1, f.right); ++x) {
            // Nearest-neighbour scaling, measured from the unclipped box edge so that a face
            // partly off the scene keeps its scale. With fw = 50 and ow = 100, the last offset 49
            // maps to 98, still inside the other face box.
            const int sx = other.face[0] + (x - f.left) * ow / fw, sy = other.face[1] + (y - f.top) * oh / fh;
            const size_t o = picture.index(x, y);
            picture.y[o] = other.picture.at(sx, sy);
            picture.u[o] = colour ? other.u.at(sx, sy) : 128;
            picture.v[o] = colour ? other.v.at(sx, sy) : 128;
        }
}

void Scene::BlurFace(int index, int radius) {
    const __tag_rect f = faces.at(size_t(index)).face;
    const Picture src = picture;
    for (int y = std::max(0, f.top); y <= std::min(picture.height - 1, f.bottom); ++y)
        for (int x = std::max(0, f.left); x <= std::min(picture.width - 1, f.right); ++x) {
            // The window is cut at the picture's edges, so n varies: radius 2 averages 25 pixels
            // inside and 9 in a corner. The radius must not be negative, or n stays 0 and the
            // division fails.
            int sum[3] = {0, 0, 0}, n = 0;
            for (int j = std::max(0, y - radius); j <= std::min(picture.height - 1, y + radius); ++j)
                for (int i = std::max(0, x - radius); i <= std::min(picture.width - 1, x + radius); ++i) {
                    const size_t k = src.index(i, j);
                    sum[0] += src.y[k];
                    sum[1] += src.u[k];
                    sum[2] += src.v[k];
                    ++n;
                }
            const size_t o = picture.index(x, y);
            picture.y[o] = uint8_t((sum[0] + n / 2) / n);
            picture.u[o] = uint8_t((sum[1] + n / 2) / n);
            picture.v[o] = uint8_t((sum[2] + n / 2) / n);
        }
}

void Scene::CloseEyes(int index, const Portrait& p) {
    // p has to be the portrait this face was placed from, because its size and eye positions are
    // combined with the recorded paste position.
    const Placed& pl = faces.at(size_t(index));
    Portrait copy = p;
    // Copying the luma plane gives u and v the right size and makes them non-empty, so the lid's
    // chroma is painted even for a portrait loaded without colour.
    copy.u = copy.picture;
    copy.v = copy.picture;
    // The lids are drawn on what the scene holds now, so earlier edits stay.
    for (int j = 0; j < p.picture.height; ++j)
        for (int i = 0; i < p.picture.width; ++i) {
            const int sx = pl.x + i, sy = pl.y + j;
            if (sx < 0 || sy < 0 || sx >= picture.width || sy >= picture.height) continue;
            const size_t k = picture.index(sx, sy);
            copy.picture.at(i, j) = picture.y[k];
            copy.u.at(i, j) = picture.u[k];
            copy.v.at(i, j) = picture.v[k];
        }
    // The qualification is needed: inside the class the member CloseEyes hides the free function.
    tz_scene::CloseEyes(&copy);
    for (int j = 0; j < p.picture.height; ++j)
        for (int i = 0; i < p.picture.width; ++i) {
            const int sx = pl.x + i, sy = pl.y + j;
            if (sx < 0 || sy < 0 || sx >= picture.width || sy >= picture.height) continue;
            const size_t k = picture.index(sx, sy);
            picture.y[k] = copy.picture.at(i, j);
            picture.u[k] = copy.u.at(i, j);
            picture.v[k] = copy.v.at(i, j);
        }
}

Image ToFormat(const Picture& p, uint32_t format, int extraPitch) {
    Image img;
    const int W = p.width, H = p.height, cw = W / 2;
    img.desc.format = format;
    img.desc.width = W;
    img.desc.height = H;
    auto plane = [&](int k, int rowBytes, int rows) {
        const int pitch = rowBytes + extraPitch;
        img.planes[k].assign(size_t(pitch) * size_t(std::max(rows, 0)), 0xA5);
        // The descriptor points into this Image's own vectors. Moving the Image keeps those
        // buffers, but a copied Image still has a descriptor aimed at the source's planes.
        img.desc.plane[k] = img.planes[k].data();
        img.desc.pitch[k] = pitch;
        return pitch;
    };
    auto mean = [&](const std::vector<uint8_t>& c, int x, int y, int nx, int ny) {
        int s = 0;
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) s += c[p.index(x + i, y + j)];
        // Adding half the count rounds to nearest: a 2 by 2 sum of 43 gives 45 / 4 = 11.
        return uint8_t((s + nx * ny / 2) / (nx * ny));
    };
    const int p0 = plane(0, W, H);
    for (int y = 0; y < H; ++y) std::copy_n(&p.y[p.index(0, y)], W, &img.planes[0][size_t(y) * p0]);
    switch (format) {
        case 0x601:
        case 0x603:
        case 0x604: {
            const int sx = format == 0x604 ? 1 : 2, sy = format == 0x601 ? 2 : 1;
            // Truncation keeps mean() inside the picture: with H = 5 and sy = 2 there are two
            // chroma rows, covering luma rows 0..3.
            const int ch = H / sy, cwid = W / sx;
            for (int k = 1; k <= 2; ++k) {
                const int pitch = plane(k, cwid, ch);
                const std::vector<uint8_t>& c = k == 1 ? p.u : p.v;
                for (int y = 0; y < ch; ++y)
                    for (int x = 0; x < cwid; ++x) img.planes[k][size_t(y) * pitch + x] = mean(c, sx * x, sy * y, sx, sy);
            }
            break;
        }
        case 0x801:
        case 0x802: {
            const int pitch = plane(1, W, H / 2);
            const bool uFirst = format == 0x801;
            for (int y = 0; y < H / 2; ++y)
                for (int x = 0; x < cw; ++x) {
                    // Chroma is interleaved in pairs. With an odd width the last byte of the row
                    // belongs to no pair and keeps the 0xA5 fill.
                    uint8_t* o = &img.planes[1][size_t(y) * pitch + 2 * x];
                    o[uFirst ? 0 : 1] = mean(p.u, 2 * x, 2 * y, 2, 2);
                    o[uFirst ? 1 : 0] = mean(p.v, 2 * x, 2 * y, 2, 2);
                }
            break;
        }
        default:
            break;
    }
    return img;
}

Picture FromPlanar444(const __tag_KETH_OFFSCREEN& d) {
    Picture p;
    p.width = d.width;
    p.height = d.height;
    for (int k = 0; k < 3; ++k) {
        std::vector<uint8_t>& c = k == 0 ? p.y : k == 1 ? p.u : p.v;
        c.resize(size_t(d.width) * size_t(d.height));
        // Stepping by the pitch drops row padding. All three planes must be full size, so a
        // descriptor with subsampled chroma would be read past its end.
        for (int y = 0; y < d.height; ++y)
            std::copy_n(d.plane[k] + size_t(y) * size_t(d.pitch[k]), d.width, &c[size_t(y) * size_t(d.width)]);
    }
    return p;
}

}  // namespace tz_scene
