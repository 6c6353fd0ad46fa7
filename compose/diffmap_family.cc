// Further difference maps beside the main chain: luma only, downsampled, grey-level with
// brightness compensation, adaptive thresholds, and small helpers around them.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "compose/compose.h"
#include "compose/diffmap_internal.h"

using namespace tz_compose;

namespace {

constexpr int32_t kChromaLimit = 5;

// Luma of any planar, grey or two-plane picture, or of packed 4:2:2 (even or odd bytes).
struct LumaView {
    const uint8_t* base = nullptr;
    int32_t pitch = 0;
    int32_t step = 1;
    uint8_t Y(int32_t x, int32_t y) const { return base[int64_t(y) * pitch + int64_t(x) * step]; }
};

bool MakeLumaView(const __tag_KETH_OFFSCREEN* img, LumaView* v) {
    if (!img || !img->plane[0] || img->width < 1 || img->height < 1) return false;
    const uint32_t f = img->format;
    int32_t step = 1, first = 0;
    if ((f >= KETH_FORMAT_I420 && f <= KETH_FORMAT_I444_ALT) || f == KETH_FORMAT_GREY ||
        (f >= KETH_FORMAT_NV12 && f <= KETH_FORMAT_NV16)) {
    } else if (f == 0x501 || f == 0x502) {
        step = 2;
    } else if (f == 0x503 || f == 0x504) {
        step = 2, first = 1;
    } else {
        return false;
    }
    if (int64_t(img->pitch[0]) < int64_t(img->width) * step) return false;
    v->base = img->plane[0] + first;
    v->pitch = img->pitch[0];
    v->step = step;
    return true;
}

// Both rects inside their pictures and of one size.
bool RectPair(const __tag_KETH_OFFSCREEN* a, const __tag_KETH_OFFSCREEN* b,
              const __tag_rect* ra, const __tag_rect* rb) {
    return RectInside(ra, a->width, a->height) && RectInside(rb, b->width, b->height) &&
           SameSize(ra, rb);
}

// The colour maps write at B's positions into a map cleared over B's height x pitch.
bool ClearColourMap(const __tag_KETH_OFFSCREEN* b, uint8_t* map, int32_t mapPitch) {
    if (!b || !map || b->width < 1 || b->height < 1 || mapPitch < b->width) return false;
    std::memset(map, 0, size_t(b->height) * size_t(mapPitch));
    return true;
}

bool ColourPair(const __tag_KETH_OFFSCREEN* a, const __tag_KETH_OFFSCREEN* b, ColourView* va,
                ColourView* vb) {
    return a && b && a->format == b->format && MakeColourView(a, va) && MakeColourView(b, vb);
}

int32_t AbsDiff(int32_t p, int32_t q) { return std::abs(p - q); }

bool ChromaDiffers(const ColourView& va, const ColourView& vb, int32_t xa, int32_t ya, int32_t xb,
                   int32_t yb) {
    uint8_t a1, a2, b1, b2;
    va.C(xa, ya, &a1, &a2);
    vb.C(xb, yb, &b1, &b2);
    return AbsDiff(a1, b1) > kChromaLimit || AbsDiff(a2, b2) > kChromaLimit;
}

}  // namespace

extern "C" {

void CalDiffMapBW_OJB(const __tag_KETH_OFFSCREEN* a, const __tag_KETH_OFFSCREEN* b, uint8_t* map,
                      int32_t mapPitch, const __tag_rect* rectA, const __tag_rect* rectB,
                      uint8_t threshold) {
    LumaView va, vb;
    if (!map || !MakeLumaView(a, &va) || !MakeLumaView(b, &vb) || !RectPair(a, b, rectA, rectB))
        return;
    const int32_t ow = rectA->right - rectA->left, oh = rectA->bottom - rectA->top;
    if (mapPitch < ow) return;
    for (int32_t y = 0; y < oh; ++y) {
        uint8_t* out = map + int64_t(y) * mapPitch;
        for (int32_t x = 0; x < ow; ++x)
            out[x] = AbsDiff(va.Y(rectA->left + x, rectA->top + y),
                             vb.Y(rectB->left + x, rectB->top + y)) > threshold
                         ? 255
                         : 0;
    }
}

void CalDiffMapBW_Pt_OJB(const __tag_KETH_OFFSCREEN* a, const __tag_KETH_OFFSCREEN* b,
                         uint8_t* map, int32_t mapPitch, int32_t dx, int32_t dy,
                         uint8_t threshold) {
    __tag_rect ra, rb;
    if (!b || !OffsetOverlap(b->width, b->height, dx, dy, &ra, &rb)) return;
    CalDiffMapBW_OJB(a, b, map, mapPitch, &ra, &rb, threshold);
}

void CalDiffMapBWDownSample_OJB(const __tag_KETH_OFFSCREEN* a, const __tag_KETH_OFFSCREEN* b,
                                uint8_t* map, const __tag_rect* rectA, const __tag_rect* rectB) {
    LumaView va, vb;
    if (!map || !MakeLumaView(a, &va) || !MakeLumaView(b, &vb) || !RectPair(a, b, rectA, rectB))
        return;
    const int32_t bw = (rectA->right - rectA->left) / 2, bh = (rectA->bottom - rectA->top) / 2;
    for (int32_t y = 0; y < bh; ++y)
        for (int32_t x = 0; x < bw; ++x) {
            int32_t sa = 0, sb = 0;
            for (int32_t j = 0; j < 2; ++j)
                for (int32_t i = 0; i < 2; ++i) {
                    sa += va.Y(rectA->left + 2 * x + i, rectA->top + 2 * y + j);
                    sb += vb.Y(rectB->left + 2 * x + i, rectB->top + 2 * y + j);
                }
            map[int64_t(y) * bw + x] = AbsDiff(sa, sb) / 4 >= 51 ? 255 : 0;
        }
}

int32_t CalColorDiffMap_OJB(const __tag_KETH_OFFSCREEN* a, const __tag_KETH_OFFSCREEN* b,
                            uint8_t* map, int32_t mapPitch, const __tag_rect* rectA,
                            const __tag_rect* rectB, uint8_t lumaThreshold, int32_t bias) {
    ColourView va, vb;
    if (!ClearColourMap(b, map, mapPitch) || !ColourPair(a, b, &va, &vb) ||
        !RectPair(a, b, rectA, rectB))
        return bias;
    const int32_t ow = rectA->right - rectA->left, oh = rectA->bottom - rectA->top;
    for (int32_t y = 0; y < oh; ++y) {
        const int32_t ya = rectA->top + y, yb = rectB->top + y;
        uint8_t* out = map + int64_t(yb) * mapPitch + rectB->left;
        for (int32_t x = 0; x < ow; ++x) {
            const int32_t xa = rectA->left + x, xb = rectB->left + x;
            // Unsigned 32-bit comparison of a with b + bias.
            const uint32_t la = va.Y(xa, ya), lb = uint32_t(vb.Y(xb, yb)) + uint32_t(bias);
            const uint32_t d = la > lb ? la - lb : lb - la;
            out[x] = (d > lumaThreshold || ChromaDiffers(va, vb, xa, ya, xb, yb)) ? 255 : 0;
        }
    }
    return bias;
}

QTZDLumaOffsets CalColorDiffMapBW_OJB(const __tag_KETH_OFFSCREEN* a, const __tag_KETH_OFFSCREEN* b,
                                      uint8_t* map, int32_t mapPitch, const __tag_rect* rectA,
                                      const __tag_rect* rectB, uint8_t lumaThreshold) {
    QTZDLumaOffsets off{0, 0};
    ColourView va, vb;
    if (!ClearColourMap(b, map, mapPitch) || !ColourPair(a, b, &va, &vb) ||
        !RectPair(a, b, rectA, rectB))
        return off;
    const int32_t ow = rectA->right - rectA->left, oh = rectA->bottom - rectA->top;
    if (ow == 0 || oh == 0) return off;  // no pairs to compensate over
    uint64_t sumA = 0, sumB = 0;
    for (int32_t y = 0; y < oh; ++y)
        for (int32_t x = 0; x < ow; ++x) {
            sumA += va.Y(rectA->left + x, rectA->top + y);
            sumB += vb.Y(rectB->left + x, rectB->top + y);
        }
    const uint64_t pairs = uint64_t(ow) * uint64_t(oh);
    if (sumA > sumB)
        off.b = int32_t((sumA - sumB) / pairs);
    else
        off.a = int32_t((sumB - sumA) / pairs);
    for (int32_t y = 0; y < oh; ++y) {
        const int32_t ya = rectA->top + y, yb = rectB->top + y;
        uint8_t* out = map + int64_t(yb) * mapPitch + rectB->left;
        for (int32_t x = 0; x < ow; ++x) {
            const int32_t xa = rectA->left + x, xb = rectB->left + x;
            const int32_t la = va.Y(xa, ya), lb = vb.Y(xb, yb);
            const bool differs = AbsDiff(la + off.a, lb + off.b) > lumaThreshold ||
                                 ChromaDiffers(va, vb, xa, ya, xb, yb);
            out[x] = differs ? uint8_t(AbsDiff(la, lb)) : 0;
        }
    }
    return off;
}

QTZDLumaOffsets CalColorDiffMapBW_Pt_OJB(const __tag_KETH_OFFSCREEN* a,
                                         const __tag_KETH_OFFSCREEN* b, uint8_t* map,
                                         int32_t mapPitch, int32_t dx, int32_t dy,
                                         uint8_t lumaThreshold) {
    __tag_rect ra, rb;
    if (!b || !OffsetOverlap(b->width, b->height, dx, dy, &ra, &rb))
        return QTZDLumaOffsets{-1000, -1000};
    return CalColorDiffMapBW_OJB(a, b, map, mapPitch, &ra, &rb, lumaThreshold);
}

int32_t CalColorDiffMapBW_AdaptiveThre_OJB(const __tag_KETH_OFFSCREEN* a,
                                           const __tag_KETH_OFFSCREEN* b, uint8_t* map,
                                           int32_t mapPitch, const __tag_rect* rectA,
                                           const __tag_rect* rectB, const __tag_rect* origin,
                                           MMemMgr mgr) {
    if (!ClearColourMap(b, map, mapPitch)) return 2;
    ColourView va, vb;
    if (!ColourPair(a, b, &va, &vb) || !RectPair(a, b, rectA, rectB)) return 2;
    const bool pairs = va.pairs;
    if (pairs && !origin) return 2;
    const int32_t ox = pairs ? origin->left : rectB->left, oy = pairs ? origin->top : rectB->top;
    // Every written position must fall inside the cleared map.
    if (int64_t(rectB->left) - ox < 0 || int64_t(rectB->top) - oy < 0 ||
        int64_t(rectB->right) - ox > mapPitch || int64_t(rectB->bottom) - oy > b->height)
        return 2;

    constexpr int32_t kBins = 256;
    const uint32_t bytes = 3 * kBins * sizeof(int32_t) + kBins * sizeof(double);
    void* block = MMemAlloc(mgr, bytes);
    if (!block) return 4;
    double* scratch = static_cast<double*>(block);
    int32_t* hist = reinterpret_cast<int32_t*>(scratch + kBins);
    std::memset(hist, 0, 3 * kBins * sizeof(int32_t));
    const int32_t ow = rectA->right - rectA->left, oh = rectA->bottom - rectA->top;
    auto diffs = [&](int32_t x, int32_t y, int32_t d[3]) {
        const int32_t xa = rectA->left + x, ya = rectA->top + y;
        const int32_t xb = rectB->left + x, yb = rectB->top + y;
        uint8_t a1, a2, b1, b2;
        va.C(xa, ya, &a1, &a2);
        vb.C(xb, yb, &b1, &b2);
        d[0] = AbsDiff(va.Y(xa, ya), vb.Y(xb, yb));
        d[1] = AbsDiff(a1, b1);
        d[2] = AbsDiff(a2, b2);
    };
    for (int32_t y = 0; y < oh; ++y)
        for (int32_t x = 0; x < ow; ++x) {
            int32_t d[3];
            diffs(x, y, d);
            for (int32_t c = 0; c < 3; ++c)
                if (hist[c * kBins + d[c]] < INT32_MAX) ++hist[c * kBins + d[c]];
        }
    const int32_t chromaFloor = pairs ? 3 : 10;
    const int32_t limit[3] = {std::max<int32_t>(GetBestThreshold(hist, scratch, kBins), 10),
                              std::max<int32_t>(GetBestThreshold(hist + kBins, scratch, kBins),
                                                chromaFloor),
                              std::max<int32_t>(
                                  GetBestThreshold(hist + 2 * kBins, scratch, kBins), chromaFloor)};
    for (int32_t y = 0; y < oh; ++y) {
        uint8_t* out = map + (int64_t(rectB->top) + y - oy) * mapPitch + (rectB->left - ox);
        for (int32_t x = 0; x < ow; ++x) {
            int32_t d[3];
            diffs(x, y, d);
            out[x] = (d[0] > limit[0] || d[1] > limit[1] || d[2] > limit[2]) ? 255 : 0;
        }
    }
    MMemFree(mgr, block);
    return 0;
}

uint8_t GetBestThreshold(const int32_t* histogram, double* scratch, int32_t bins) {
    if (!histogram || bins < 1) return 0;
    // Tail moments of the bin numbers, weighted by their (non-negative) counts.
    double count = 0, sum = 0, sumSq = 0;
    auto add = [&](int32_t i) {
        const double c = std::max(histogram[i], 0);
        count += c;
        sum += c * i;
        sumSq += c * double(i) * double(i);
    };
    add(bins - 1);
    if (scratch) scratch[bins - 1] = 0;
    double best = 0;
    for (int32_t t = bins - 2; t >= 0; --t) {
        add(t);
        const double n = count > 0 ? count : 1;
        const double mean = sum / n;
        const double sd = std::sqrt(std::max(sumSq / n - mean * mean, 0.0));
        if (scratch) scratch[t] = sd;
        best = std::max(best, sd);
    }
    return uint8_t(best < 4294967296.0 ? uint32_t(best) : 0u);
}

int32_t BinalizeDiff(uint8_t* map, int32_t width, int32_t height) {
    if (!map || width < 1 || height < 1) return 0;
    const size_t n = size_t(width) * size_t(height);
    uint64_t sum = 0, count = 0;
    for (size_t i = 0; i < n; ++i)
        if (map[i] != 0) {
            sum += map[i];
            ++count;
            map[i] = 255;
        }
    return count ? int32_t(sum / count) : 0;
}

int32_t GetAvgDiffValue(const uint8_t* diff, const uint8_t* mask, int32_t width, int32_t height) {
    if (!diff || !mask || width < 1 || height < 1) return 0;
    const size_t n = size_t(width) * size_t(height);
    uint64_t sum = 0, count = 0;
    for (size_t i = 0; i < n; ++i)
        if (diff[i] != 0 && mask[i] != 0) {
            sum += diff[i];
            ++count;
        }
    return count ? int32_t(sum / count * 2 / 3) : 0;
}

void CreateCompareRect_OJB(int32_t width, int32_t height, const int32_t* offset, int32_t centreX,
                           int32_t centreY, int32_t windowWidth, int32_t windowHeight,
                           __tag_rect* rectP, __tag_rect* rectQ, int32_t flag) {
    if (!offset || !rectP || !rectQ) return;
    const int64_t dx = offset[0], dy = offset[1];
    const int64_t hw = windowWidth >> 1, hh = windowHeight / 2;
    int64_t l = std::max<int64_t>(int64_t(centreX) - hw, 0);
    int64_t t = std::max<int64_t>(int64_t(centreY) - hh, 0);
    int64_t r = std::min<int64_t>(int64_t(centreX) + hw, width);
    int64_t b = std::min<int64_t>(int64_t(centreY) + hh, height);
    // The window is further clipped so that its partner, moved by the offset, stays inside.
    const int64_t sx = flag ? dx : -dx, sy = flag ? dy : -dy;
    l = std::max<int64_t>(l, -sx);
    t = std::max<int64_t>(t, -sy);
    r = std::min<int64_t>(r, int64_t(width) - sx);
    b = std::min<int64_t>(b, int64_t(height) - sy);
    auto c = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    const __tag_rect window{c(l), c(t), c(r), c(b)};
    const __tag_rect moved{c(l + sx), c(t + sy), c(r + sx), c(b + sy)};
    *(flag ? rectQ : rectP) = window;
    *(flag ? rectP : rectQ) = moved;
}

int32_t CompensateBrightness(void) { return 2; }

}  // extern "C"
