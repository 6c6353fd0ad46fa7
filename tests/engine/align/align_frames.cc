/*
 * Cuts alignment test frames out of one seeded scene, so the true displacement of a reference
 * point follows from the cut alone. Frame maps frame pixels to scene points and samples there;
 * Displacement inverts that same mapping, so a change to rotation, centre or shift in one must be
 * made in the other. The engine wrapper then feeds such frames to a context and swaps the
 * builder's offset records for the library's own. Its Init is meant to come before AlignAll, and
 * frame 0 is the reference.
 */
#include "align_frames.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include "support/dead_leaves.h"

namespace tz_align {

namespace {

// Halfway between pixels the four taps weigh -0.0625, 0.5625, 0.5625 and -0.0625, which sum to 1,
// so flat areas keep their value.
double CubicWeight(double t) {
    // Catmull-Rom (a = -0.5).
    t = std::fabs(t);
    if (t < 1) return 1.5 * t * t * t - 2.5 * t * t + 1;
    if (t < 2) return -0.5 * t * t * t + 2.5 * t * t - 4 * t + 2;
    return 0;
}

uint8_t Sample(const std::vector<uint8_t>& plane, int w, int h, double x, double y) {
    const int ix = int(std::floor(x)), iy = int(std::floor(y));
    const double fx = x - ix, fy = y - iy;
    double wx[4], wy[4];
    for (int k = 0; k < 4; ++k) {
        // Tap k sits at ix + k - 1, so its distance from the sample point is fx - (k - 1): for fx
        // = 0.25 that is 1.25, 0.25, -0.75, -1.75.
        wx[k] = CubicWeight(fx - (k - 1));
        wy[k] = CubicWeight(fy - (k - 1));
    }
    double sum = 0;
    for (int j = 0; j < 4; ++j) {
        const int yy = std::clamp(iy + j - 1, 0, h - 1);
        double row = 0;
        for (int i = 0; i < 4; ++i) row += wx[i] * plane[size_t(yy) * size_t(w) + size_t(std::clamp(ix + i - 1, 0, w - 1))];
        sum += wy[j] * row;
    }
    // The negative outer weights can push the sum past either end near strong edges, so it is
    // clamped before narrowing to a byte.
    return uint8_t(std::clamp(std::lround(sum), 0L, 255L));
}

}  // namespace

Burst::Burst(int width, int height, int margin, uint64_t seed)
    : w_(width), h_(height), m_(margin), scene_(width + 2 * margin, height + 2 * margin, seed) {
    tz_scene::PaintDeadLeaves(&scene_, seed, 2, 40);
}

tz_scene::Picture Burst::Frame(const Cut& cut, double noiseSigma, uint64_t noiseSeed) const {
    const tz_scene::Picture& s = scene_.picture;
    tz_scene::Picture out;
    out.width = w_;
    out.height = h_;
    const size_t n = size_t(w_) * size_t(h_);
    out.y.resize(n);
    out.u.resize(n);
    out.v.resize(n);
    // Whole shifts without rotation skip the resampling, so those frames hold unaltered scene
    // values and tests can expect exact matches.
    const bool exact = cut.angle == 0 && cut.x == std::floor(cut.x) && cut.y == std::floor(cut.y);
    const double a = cut.angle * M_PI / 180.0, ca = std::cos(a), sa = std::sin(a);
    const double cx = (w_ - 1) / 2.0, cy = (h_ - 1) / 2.0;
    const std::vector<uint8_t>* src[3] = {&s.y, &s.u, &s.v};
    std::vector<uint8_t>* dst[3] = {&out.y, &out.u, &out.v};
    for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w_; ++x) {
            const size_t o = size_t(y) * size_t(w_) + size_t(x);
            if (exact) {
                const int sx = std::clamp(x + int(cut.x), 0, s.width - 1), sy = std::clamp(y + int(cut.y), 0, s.height - 1);
                for (int k = 0; k < 3; ++k) (*dst[k])[o] = (*src[k])[s.index(sx, sy)];
                continue;
            }
            const double px = x - cx, py = y - cy;
            const double sx = ca * px - sa * py + cx + cut.x, sy = sa * px + ca * py + cy + cut.y;
            for (int k = 0; k < 3; ++k) (*dst[k])[o] = Sample(*src[k], s.width, s.height, sx, sy);
        }
    // Noise goes on the luma only, and the same seed repeats the same noise; frames that should
    // differ in noise need different seeds.
    if (noiseSigma > 0) {
        std::mt19937_64 rng(noiseSeed);
        std::normal_distribution<double> nd(0, noiseSigma);
        for (auto& v : out.y) v = uint8_t(std::clamp(std::lround(v + nd(rng)), 0L, 255L));
    }
    return out;
}

// Without rotation this reduces to cut minus margin: with m_ = 20 and cut.x = 25, x = 100 gives px
// = 95 and *dx = 5.
void Burst::Displacement(const Cut& cut, double x, double y, double* dx, double* dy) const {
    // Reference point q shows scene point q + m; the frame shows it at p with
    // R (p - c) + c + t = q + m, so p = R^-1 (q + m - c - t) + c.
    const double a = cut.angle * M_PI / 180.0, ca = std::cos(a), sa = std::sin(a);
    const double cx = (w_ - 1) / 2.0, cy = (h_ - 1) / 2.0;
    const double qx = x + m_ - cx - cut.x, qy = y + m_ - cy - cut.y;
    const double px = ca * qx + sa * qy + cx, py = -sa * qx + ca * qy + cy;
    *dx = x - px;
    *dy = y - py;
}

tz_scene::Grey Luma(const tz_scene::Picture& p) {
    tz_scene::Grey g;
    g.width = p.width;
    g.height = p.height;
    g.pixels = p.y;
    return g;
}

// Needs at least one frame, since frames[0] sets the context size.
AlignedEngine::AlignedEngine(const std::vector<tz_scene::Picture>& frames, uint32_t format, int downscale) {
    ctx_ = std::make_unique<tz_engine::EngineContext>(int(frames.size()), frames[0].width, frames[0].height,
                                                      downscale);
    ready_ = true;
    for (size_t f = 0; f < frames.size(); ++f)
        ready_ = ctx_->SetFrame(int(f), tz_scene::ToFormat(frames[f], format)) && ready_;
    // The library makes its own records.
    _tag_QTZD_ENGINE* e = ctx_->engine();
    for (int f = 0; f < e->frameCount; ++f) {
        std::free(e->blockOffsets[f]->dxGrid);
        std::free(e->blockOffsets[f]);
        e->blockOffsets[f] = nullptr;
    }
}

// The body runs before ctx_ is destroyed, so the engine and its memory manager are still there to
// take the library's objects back.
AlignedEngine::~AlignedEngine() {
    _tag_QTZD_ENGINE* e = ctx_->engine();
    QTZDZOLN_DestroyTracker(e->memMgr, &e->tracker);
    QTZDVEP_FOCUS_Uninit(e->memMgr, e->focus);
    e->focus = nullptr;
    for (int f = 0; f < e->frameCount; ++f) QTZD_FreeBlockOffset(&e->blockOffsets[f], e->memMgr);
}

uint32_t AlignedEngine::Init() {
    _tag_QTZD_ENGINE* e = ctx_->engine();
    return QTZD_InitKESMARAFromImage(e, ctx_->imageSet()->images[0], nullptr);
}

uint32_t AlignedEngine::AlignAll() {
    return QTZD_CalAlignmentInfoFromImage(ctx_->engine(), ctx_->imageSet(), 0, nullptr, 0);
}

// Uses one halving fewer than it takes to reach 450: 4000 needs four (250), so the factor is 8 and
// the side becomes 500. Sides up to 900 give 1.
int Downscale(int width, int height) {
    int m = std::max(width, height), k = 0;
    while (m > 450) {
        m >>= 1;
        ++k;
    }
    return 1 << std::max(0, k - 1);
}

}  // namespace tz_align
