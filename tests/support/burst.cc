/*
 * Draws synthetic photo bursts in which the place and state of each face is known. The Burst
 * constructor does nearly all the work: for each frame it pastes open or closed portraits onto a
 * copy of one background, blurs where asked and cuts a shifted window, then builds face records,
 * converted images and a pointer table. State, Box and Offset answer from the recipe and the
 * scene's face boxes, while Set and Lists return pointers into the object's own storage. Check
 * ok() first, since the constructor can stop early.
 */
#include "support/burst.h"

#include <algorithm>
#include <cmath>

namespace tz_burst {

namespace {

// Shifts must stay within -24 to 24 on both axes: at -24 a frame's first column reads scene column
// 0, and at 24 its last column reads the scene's last.
constexpr int kMargin = 24;  // room for the shifts around every window

// Bilinear read that repeats the edge pixels. The four weights add up to 1, so the result stays
// within 0 to 255; x = 2.25 takes 0.75 of column 2 and 0.25 of column 3.
uint8_t Sample(const tz_scene::Grey& g, double x, double y) {
    x = std::clamp(x, 0.0, double(g.width - 1));
    y = std::clamp(y, 0.0, double(g.height - 1));
    const int x0 = int(x), y0 = int(y);
    const int x1 = std::min(x0 + 1, g.width - 1), y1 = std::min(y0 + 1, g.height - 1);
    const double fx = x - x0, fy = y - y0;
    const double v = (1 - fy) * ((1 - fx) * g.at(x0, y0) + fx * g.at(x1, y0)) + fy * ((1 - fx) * g.at(x0, y1) + fx * g.at(x1, y1));
    return uint8_t(std::lround(v));
}

// Pastes the portrait's face box grown by a third on every side, scaled by s, with the
// face box's top-left at (left, top); answers the face box (exclusive).
__tag_rect PasteFace(tz_scene::Picture* pic, const tz_scene::Portrait& p, int left, int top, double s) {
    const int fw = p.face[2] - p.face[0] + 1, fh = p.face[3] - p.face[1] + 1;
    const int gx = fw / 3, gy = fh / 3;
    // Near the portrait's edge the border is cut short, so dx0 and dy0 are measured from this
    // clipped corner. That keeps the face box itself at (left, top).
    const int sx0 = std::max(0, p.face[0] - gx), sy0 = std::max(0, p.face[1] - gy);
    const int sx1 = std::min(p.picture.width, p.face[2] + 1 + gx), sy1 = std::min(p.picture.height, p.face[3] + 1 + gy);
    const int dx0 = left - int(std::lround((p.face[0] - sx0) * s)), dy0 = top - int(std::lround((p.face[1] - sy0) * s));
    const int dw = int(std::lround((sx1 - sx0) * s)), dh = int(std::lround((sy1 - sy0) * s));
    for (int y = std::max(0, dy0); y < std::min(pic->height, dy0 + dh); ++y)
        for (int x = std::max(0, dx0); x < std::min(pic->width, dx0 + dw); ++x) {
            // Maps pixel centres, hence the halves: at s = 0.5 the first target column reads sx0 +
            // 0.5, midway between the two source columns it covers. The same (u, v) serves all
            // three planes, so chroma must be full size.
            const double u = sx0 + (x - dx0 + 0.5) / s - 0.5, v = sy0 + (y - dy0 + 0.5) / s - 0.5;
            const size_t i = pic->index(x, y);
            pic->y[i] = Sample(p.picture, u, v);
            pic->u[i] = Sample(p.u, u, v);
            pic->v[i] = Sample(p.v, u, v);
        }
    return {left, top, left + int(std::lround(fw * s)), top + int(std::lround(fh * s))};
}

}  // namespace

// Column x becomes W - 1 - x, so the inclusive face edges trade places: at width 100, columns 20
// to 39 become 60 to 79. The eyes trade places too, which keeps their left-to-right order.
tz_scene::Portrait Mirror(const tz_scene::Portrait& p) {
    tz_scene::Portrait m = p;
    m.name = p.name + " mirrored";
    auto flip = [](tz_scene::Grey* g) {
        for (int y = 0; y < g->height; ++y) std::reverse(g->pixels.begin() + ptrdiff_t(y) * g->width, g->pixels.begin() + ptrdiff_t(y + 1) * g->width);
    };
    flip(&m.picture);
    if (!m.u.pixels.empty()) flip(&m.u);
    if (!m.v.pixels.empty()) flip(&m.v);
    const int W = p.picture.width;
    m.face[0] = W - 1 - p.face[2];
    m.face[2] = W - 1 - p.face[0];
    m.eyes[0] = {W - 1 - p.eyes[1].x, p.eyes[1].y};
    m.eyes[1] = {W - 1 - p.eyes[0].x, p.eyes[0].y};
    m.mouth.x = W - 1 - p.mouth.x;
    return m;
}

// Filters rows into tmp, then columns back into the plane. Sigma must be above 0, since it
// divides; 1.5 gives r = 5 and 11 weights.
void GaussianBlur(tz_scene::Picture* p, const __tag_rect& rect, double sigma) {
    const int r = int(std::ceil(3 * sigma));
    std::vector<double> k(size_t(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i) sum += (k[size_t(i + r)] = std::exp(-(i * i) / (2 * sigma * sigma)));
    for (double& v : k) v /= sum;
    const int l = std::max(0, rect.left), t = std::max(0, rect.top);
    const int rt = std::min(p->width, rect.right), b = std::min(p->height, rect.bottom);
    for (std::vector<uint8_t>* plane : {&p->y, &p->u, &p->v}) {
        const std::vector<uint8_t> src = *plane;
        std::vector<double> tmp(src.size());
        // Runs over the full height, not just t to b, because the column pass reads up to r rows
        // above and below the rect.
        for (int y = 0; y < p->height; ++y)
            for (int x = l; x < rt; ++x) {
                double a = 0;
                for (int i = -r; i <= r; ++i) a += k[size_t(i + r)] * src[p->index(std::clamp(x + i, 0, p->width - 1), y)];
                tmp[p->index(x, y)] = a;
            }
        for (int y = t; y < b; ++y)
            for (int x = l; x < rt; ++x) {
                double a = 0;
                for (int i = -r; i <= r; ++i) a += k[size_t(i + r)] * tmp[p->index(x, std::clamp(y + i, 0, p->height - 1))];
                (*plane)[p->index(x, y)] = uint8_t(std::clamp(std::lround(a), 0L, 255L));
            }
    }
}

// Works back from each output pixel to its source, so no holes appear. Positive degrees turn the
// content clockwise: at 90, the pixel right of the centre is read from above it.
tz_scene::Picture Turn(const tz_scene::Picture& p, double degrees) {
    tz_scene::Picture out = p;
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const double cx = (p.width - 1) / 2.0, cy = (p.height - 1) / 2.0;
    tz_scene::Grey planes[3];
    const std::vector<uint8_t>* src[3] = {&p.y, &p.u, &p.v};
    for (int k = 0; k < 3; ++k) planes[k] = {p.width, p.height, *src[k]};
    std::vector<uint8_t>* dst[3] = {&out.y, &out.u, &out.v};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const double u = c * (x - cx) + s * (y - cy) + cx, v = -s * (x - cx) + c * (y - cy) + cy;
            for (int k = 0; k < 3; ++k) (*dst[k])[p.index(x, y)] = Sample(planes[k], u, v);
        }
    return out;
}

Burst::Burst(const Recipe& recipe) : recipe_(recipe) {
    std::vector<tz_scene::Portrait> base = tz_scene::LoadPortraits(true);
    // The mirror images need two portraits, and the scene boxes need a first frame; without them
    // ok() stays false.
    if (base.size() < 2 || recipe.frames < 1) return;
    std::vector<tz_scene::Portrait> open = {base[0], base[1], Mirror(base[0]), Mirror(base[1])};
    open.resize(size_t(std::clamp(recipe.persons, 1, 4)));
    std::vector<tz_scene::Portrait> closed = open;
    for (auto& p : closed) tz_scene::CloseEyes(&p);

    const double s = recipe.faceScale > 0 ? recipe.faceScale : recipe.width / 640.0;
    const int Ws = recipe.width + 2 * kMargin, Hs = recipe.height + 2 * kMargin;
    const tz_scene::Scene background(Ws, Hs, recipe.seed);
    // Faces in one row across the middle band, with room between them.
    std::vector<std::pair<int, int>> origin;
    int x = kMargin + int(24 * s);
    for (const auto& p : open) {
        const int fw = p.face[2] - p.face[0] + 1, fh = p.face[3] - p.face[1] + 1;
        const int y = kMargin + int(recipe.height * 0.45) - int(fh * s / 2);
        // A pasted patch is 5/3 of the face width. With s = 1, fw = 90 and no gap, the first patch
        // starts at 48, its face at 78, and the next patch at 226, 28 pixels after the first ends.
        origin.push_back({x + int(fw * s / 3), y});
        x += int(fw * s * 5 / 3) + int(28 * s) + recipe.gap;
    }
    box_ = {int(recipe.width * 0.4), int(recipe.height * 0.8), int(recipe.width * 0.55), int(recipe.height * 0.92)};

    if (recipe_.shifts.empty()) recipe_.shifts.assign(size_t(recipe.frames), {0, 0});
    pictures_.resize(size_t(recipe.frames));
    records_.resize(size_t(recipe.frames));
    for (int f = 0; f < recipe.frames; ++f) {
        tz_scene::Picture scene = background.picture;
        std::vector<__tag_rect> faces;
        for (size_t k = 0; k < open.size(); ++k) {
            // A kMissing face is still painted, with open eyes; only its record is left out
            // further down.
            const Face st = State(f, int(k));
            faces.push_back(PasteFace(&scene, st == Face::kClosed ? closed[k] : open[k], origin[k].first,
                                      origin[k].second, s));
            if (st == Face::kBlurred) GaussianBlur(&scene, faces.back(), 1.5);
        }
        // Positions and scale are the same in every frame, so these boxes serve all of them.
        // persons() and Box read them in the record loop below, so they must be set first.
        if (f == 0) sceneFaces_ = faces;
        const auto [ox, oy] = recipe_.shifts[size_t(f)];
        tz_scene::Picture& pic = pictures_[size_t(f)];
        pic.width = recipe.width;
        pic.height = recipe.height;
        for (auto* v : {&pic.y, &pic.u, &pic.v}) v->resize(size_t(recipe.width) * size_t(recipe.height));
        for (int yy = 0; yy < recipe.height; ++yy)
            for (int xx = 0; xx < recipe.width; ++xx) {
                const size_t i = pic.index(xx, yy), j = scene.index(xx + kMargin + ox, yy + kMargin + oy);
                pic.y[i] = scene.y[j];
                pic.u[i] = scene.u[j];
                pic.v[i] = scene.v[j];
            }
        if (f == recipe.boxFrame)
            for (int yy = box_.top; yy < box_.bottom; ++yy)
                for (int xx = box_.left; xx < box_.right; ++xx) {
                    pic.y[pic.index(xx, yy)] = 230;
                    pic.u[pic.index(xx, yy)] = 90;
                    pic.v[pic.index(xx, yy)] = 170;
                }
        // Comes after the flat box, which therefore turns too. Box knows only the shift, so the
        // records keep the boxes from before the turn.
        if (f == recipe.turnedFrame) pic = Turn(pic, recipe.turnDegrees);
        for (int k = 0; k < persons(); ++k) {
            if (State(f, k) == Face::kMissing) continue;
            _tag_QTZD_FACERECORD r{};
            r.rect = Box(f, k);
            r.orient = FACE_ORIENT_0;
            records_[size_t(f)].push_back(r);
        }
    }
    images_.resize(size_t(recipe.frames));
    ptrs_.resize(size_t(recipe.frames));
    for (int f = 0; f < recipe.frames; ++f) {
        images_[size_t(f)] = tz_scene::ToFormat(pictures_[size_t(f)], recipe.format);
        ptrs_[size_t(f)] = &images_[size_t(f)].desc;
    }
    lists_.resize(size_t(recipe.frames));
    ok_ = true;
}

Face Burst::State(int f, int p) const {
    if (size_t(f) < recipe_.faces.size() && size_t(p) < recipe_.faces[size_t(f)].size()) return recipe_.faces[size_t(f)][size_t(p)];
    return Face::kOpen;
}

// Takes off the margin and the window's shift: a scene left edge of 78 at shift 3 becomes 51.
__tag_rect Burst::Box(int f, int p) const {
    const __tag_rect b = sceneFaces_[size_t(p)];
    const auto [ox, oy] = recipe_.shifts[size_t(f)];
    return {b.left - kMargin - ox, b.top - kMargin - oy, b.right - kMargin - ox, b.bottom - kMargin - oy};
}

// With shifts 5 for f and 2 for ref, scene column 100 lies at 71 in f and 74 in ref, so the offset
// is 5 - 2 = 3.
std::pair<int, int> Burst::Offset(int f, int ref) const {
    return {recipe_.shifts[size_t(f)].first - recipe_.shifts[size_t(ref)].first,
            recipe_.shifts[size_t(f)].second - recipe_.shifts[size_t(ref)].second};
}

_tag_QTZD_IMAGESET* Burst::Set() {
    set_.images = ptrs_.data();
    set_.count = recipe_.frames;
    set_.useGivenScale = 0;
    set_.givenScale = 0;
    return &set_;
}

// Each call overwrites work_ from records_, so scores from an earlier call are lost and its record
// pointers should not be kept.
_tag_QTZD_FACEINFO* Burst::Lists() {
    work_ = records_;
    for (int f = 0; f < recipe_.frames; ++f) {
        lists_[size_t(f)].records = work_[size_t(f)].empty() ? nullptr : work_[size_t(f)].data();
        lists_[size_t(f)].count = ptrs_[size_t(f)] ? int32_t(records_[size_t(f)].size()) : 0;
    }
    info_.lists = lists_.data();
    info_.count = recipe_.frames;
    return &info_;
}

// Picture, Frame and persons() still answer as before, and the other frames keep their indices.
void Burst::DropFrame(int f) {
    ptrs_[size_t(f)] = nullptr;
    records_[size_t(f)].clear();
}

}  // namespace tz_burst
