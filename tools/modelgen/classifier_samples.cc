/*
 * Prepares training samples and features with the engine's own kernels and arithmetic, so that
 * what is learned matches what the engine computes. ScaleCrop builds the integral tables of one
 * scaled crop, and MakeWindow describes a window on them with its normalising factor. Random
 * features are then valued on such windows, and ChooseClassifierBinning fits the offset and gain
 * with which ClassifierBin sorts values into bins. The Path argument selects eye or mouth
 * arithmetic and must be the same throughout, since the two differ in their sums, features and
 * gains.
 */
#include "classifier_samples.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "smileblink/engine_common.h"
#include "smileblink/kernels.h"
#include "smileblink/smileblink.h"

namespace modelgen {

// k indexes both scale tables; at k = 0 the crop's pixels are used without zooming.
std::shared_ptr<const ScaledCrop> ScaleCrop(const Grey& crop, int k, Path path) {
    auto out = std::make_shared<ScaledCrop>();
    const int32_t sw = tzsb::Q24(crop.width, negfactorTable115[k]);
    const int32_t sh = tzsb::Q24(crop.height, negfactorTable115[k]);
    const tzsb::Kernels& kern = tzsb::GetKernels();
    std::vector<uint8_t> src = crop.pixels;
    if (k > 0) {
        std::vector<uint8_t> z(size_t(crop.width) * crop.height);
        // The zoomed picture keeps the crop's full width as its row length, though only sw x sh of
        // it is used below. The scale is rounded to 1/1024 steps: 1.15 would become 1178.
        kern.zoom(z.data(), crop.width, crop.pixels.data(), crop.width, crop.width, crop.height,
                  int32_t(scale115[k] * 1024 + 0.5), sw, sh);
        src = z;
    }
    out->scale = k;
    out->width = sw;
    out->height = sh;
    out->sqWidth = crop.width + 1;
    out->sum.assign(size_t(tzsb::kSumRow) * size_t(crop.height + 3), 0);
    out->sq.assign(size_t(out->sqWidth) * size_t(crop.height + 1), 0);
    (path == Path::kEye ? kern.integralEye : kern.integralMouth)(
        src.data(), crop.width, out->sum.data(), 2 * tzsb::kSumRow, out->sq.data(), 4 * out->sqWidth, uint32_t(sw),
        uint32_t(sh));
    return out;
}

// The window must lie inside the scaled crop and be at least 3 pixels each way, or the inner
// rectangle is empty; neither is checked here. The sample keeps a pointer to the crop, so its
// windows share one set of tables.
ClassifierSample MakeWindow(const std::shared_ptr<const ScaledCrop>& c, int x, int y, int W, int H, Path path) {
    ClassifierSample s;
    s.crop = c;
    s.x = x;
    s.y = y;
    // The runtime's inner rectangle, one pixel in from every side of the window.
    const uint16_t* b = c->sum.data() + size_t(y + 1) * tzsb::kSumRow + size_t(x + 1);
    const int iw = W - 2, ih = H - 2;
    // The table entries wrap at 16 bits, and the mask undoes this as long as the true sum fits:
    // 65000 - 65300 - 65200 + 464 is -65036, which masks to 500.
    uint32_t sum = (uint32_t(b[0]) - b[iw] - b[ih * tzsb::kSumRow] + b[ih * tzsb::kSumRow + iw]) & 0xFFFFu;
    if (path == Path::kEye) sum = sum == 0xFFFFu ? 0 : 2 * sum;
    const uint32_t* q = c->sq.data() + size_t(y + 1) * size_t(c->sqWidth) + size_t(x + 1);
    const uint32_t sq = q[0] - q[iw] - q[size_t(ih) * size_t(c->sqWidth)] + q[size_t(ih) * size_t(c->sqWidth) + size_t(iw)];
    s.inv = uint32_t(tzsb::InverseDeviation(iw * ih, int32_t(sum), sq));
    return s;
}

// Draws until a feature fits the window. g holds the whole region in its first four bytes and a
// second rectangle in the last four, both as x, y, width, height, so W and H must fit in a byte.
ClassifierFeature RandomClassifierFeature(std::mt19937_64& rng, int W, int H, Path path) {
    auto pick = [&](int lo, int hi) { return hi < lo ? lo : lo + int(rng() % uint64_t(hi - lo + 1)); };
    for (;;) {
        ClassifierFeature f;
        f.type = int(rng() % 13);
        // Unit size, and the region's multiples of it.
        int mx = 1, my = 1;
        // For type 2 in a window 20 wide, the unit width is 1 to 6. A unit of 4 at x = 5 gives a
        // region 12 wide whose second rectangle is the middle third, from x = 9.
        switch (f.type) {
            case 0: case 11: mx = 2; break;
            case 1: case 12: my = 2; break;
            case 2: case 7: mx = 3; break;
            case 3: case 8: my = 3; break;
            case 4: mx = my = 2; break;
            case 9: mx = 4; break;
            case 10: my = 4; break;
            default: break;
        }
        const int w = pick(1, std::max(1, W / mx)), h = pick(1, std::max(1, H / my));
        if (w * mx > W || h * my > H) continue;
        // 257 pixels of 255 add up to 65535, the most a 16-bit sum can hold.
        if (path == Path::kMouth && w * mx * h * my > 257) continue;
        const int x = pick(0, W - w * mx), y = pick(0, H - h * my);
        uint8_t* g = f.g;
        g[0] = uint8_t(x), g[1] = uint8_t(y), g[2] = uint8_t(w * mx), g[3] = uint8_t(h * my);
        switch (f.type) {
            case 0: case 1: case 4: g[4] = uint8_t(x), g[5] = uint8_t(y), g[6] = uint8_t(w), g[7] = uint8_t(h); break;
            case 11: g[4] = uint8_t(x + w), g[5] = uint8_t(y), g[6] = uint8_t(w), g[7] = uint8_t(h); break;
            case 12: g[4] = uint8_t(x), g[5] = uint8_t(y + h), g[6] = uint8_t(w), g[7] = uint8_t(h); break;
            case 2: g[4] = uint8_t(x + w), g[5] = uint8_t(y), g[6] = uint8_t(w), g[7] = uint8_t(h); break;
            case 3: g[4] = uint8_t(x), g[5] = uint8_t(y + h), g[6] = uint8_t(w), g[7] = uint8_t(h); break;
            case 7: case 9: {
                // The second rectangle is the first or the last part of the region, at even odds.
                const int part = rng() % 2 ? 0 : mx - 1;
                g[4] = uint8_t(x + part * w), g[5] = uint8_t(y), g[6] = uint8_t(w), g[7] = uint8_t(h);
                break;
            }
            case 8: case 10: {
                const int part = rng() % 2 ? 0 : my - 1;
                g[4] = uint8_t(x), g[5] = uint8_t(y + part * h), g[6] = uint8_t(w), g[7] = uint8_t(h);
                break;
            }
            case 5: case 6: {
                // A second rectangle of the same size (turned a quarter for type 6) anywhere.
                const int w2 = f.type == 6 ? h : w, h2 = f.type == 6 ? w : h;
                if (w2 > W || h2 > H) continue;
                g[4] = uint8_t(pick(0, W - w2)), g[5] = uint8_t(pick(0, H - h2)), g[6] = uint8_t(w2), g[7] = uint8_t(h2);
                if (g[4] == x && g[5] == y && f.type == 5) continue;
                break;
            }
            default: break;
        }
        // The packed form is derived from g and is what ClassifierValue reads, so it must be made
        // again if g changes.
        f.packed = tzsb::PackGeometry(f.type, f.g);
        return f;
    }
}

int32_t ClassifierValue(const ClassifierFeature& f, const ClassifierSample& s, Path path) {
    return path == Path::kEye ? tzsb::FeatureValue<true>(f.type, f.packed, s.base())
                              : tzsb::FeatureValue<false>(f.type, f.packed, s.base());
}

int ClassifierBin(const Binning& b, uint32_t inv, int32_t v, Path path) {
    return path == Path::kEye ? tzsb::LookupBin<true>(b.offset, b.gain, v, int32_t(inv))
                              : tzsb::LookupBin<false>(b.offset, b.gain, v, int32_t(inv));
}

// Fits the bins to the bulk of the values, leaving out about 1% at each end: with 1000 values, the
// sorted places 10 and 989 set the range. Under 100 values, the minimum and maximum do. No values
// give offset and gain 1.
Binning ChooseClassifierBinning(const std::vector<int64_t>& x, Path path) {
    Binning b;
    b.offset = 1;
    b.gain = 1;
    const size_t n = x.size();
    if (n == 0) return b;
    std::vector<int64_t> s = x;
    const size_t lo = n / 100, hi = n - 1 - n / 100;
    std::nth_element(s.begin(), s.begin() + long(lo), s.end());
    int64_t vlo = s[lo];
    std::nth_element(s.begin(), s.begin() + long(hi), s.end());
    int64_t vhi = s[hi];
    if (path == Path::kEye) vlo *= 2, vhi *= 2;  // the eye runner doubles every feature
    // Shifts the low end to zero. If even the low end is positive, the offset is 1.
    const int64_t offset = std::max<int64_t>(1, std::min<int64_t>(INT32_MAX, -vlo));
    const int64_t span = std::max<int64_t>(1, (vhi + offset) >> 14);
    // bin = factor * t >> 20 reaches 48 at t = span.
    int64_t factor = std::max<int64_t>(1, (int64_t(48) << 20) / span);
    // The cap only takes effect for spans of 1 and 2.
    factor = std::min<int64_t>(factor, 1 << 24);
    b.offset = int32_t(offset);
    if (path == Path::kEye) {
        b.gain = int32_t(factor);
    } else {
        // floor(48 * scale / 47) is the runtime's factor.
        int64_t scale = (factor * 47 + 47) / 48;
        while ((48 * scale) / 47 > factor && scale > 1) --scale;
        b.gain = int32_t(std::max<int64_t>(1, scale));
    }
    return b;
}

// Cuts and resizes with the engine's own converter, so that training crops are sampled as the
// engine samples them.
Grey CropRegion(const Grey& picture, int x, int y, int w, int h, int width, int height, bool mirror) {
    Grey out;
    out.width = width;
    out.height = height;
    out.pixels.assign(size_t(width) * height, 0);
    // The image header points straight into out.pixels, so the buffer must have its final size
    // before this line.
    YOVRI_IMAGE img{uint32_t(sizeof(YOVRI_IMAGE)), width, height, YOVRI_DEPTH_8U, 1, width, out.pixels.data()};
    __tag_KETH_OFFSCREEN pic{};
    pic.format = 0x701;
    pic.width = picture.width;
    pic.height = picture.height;
    pic.plane[0] = const_cast<uint8_t*>(picture.pixels.data());
    pic.pitch[0] = picture.width;
    YOVRI_zqCvtSizeColor(&img, x, y, w, h, &pic, mirror ? 1 : 0, 1);
    return out;
}

}  // namespace modelgen
