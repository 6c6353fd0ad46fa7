// Training windows of the smile and blink classifiers, made as the engines make theirs:
// grey crops cut by the engines' own geometry and crop code, zoomed to the scan scales and
// integrated by the library, and windows read from those integral images. Their features
// and lookup bins are the runtime's own (smileblink/cascade_internal.h).
#ifndef TAZENDO_TOOLS_MODELGEN_CLASSIFIER_SAMPLES_H
#define TAZENDO_TOOLS_MODELGEN_CLASSIFIER_SAMPLES_H

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "boost.h"
#include "evaluate.h"
#include "smileblink/cascade_internal.h"

namespace modelgen {

// Which runtime path a table runs on: the mouth path (plain sums, 48/47 bin factor) or the
// eye path (halved sums, doubled features).
enum class Path { kMouth, kEye };

// A crop at one scan scale: its 64-wide sum image and its square-sum image.
struct ScaledCrop {
    int scale = 0;          // scan scale number k
    int width = 0, height = 0;
    std::vector<uint16_t> sum;  // rows of 64 elements
    std::vector<uint32_t> sq;   // rows of sqWidth elements
    int sqWidth = 0;
};
// Zooms a crop (kMouth: 48 x 38, kEye: 60 x 60) to scale k and integrates it, as the
// engines do.
std::shared_ptr<const ScaledCrop> ScaleCrop(const Grey& crop, int k, Path path);

// One window: a scaled crop and the window's top-left position in it, with the inverse
// deviation the runtime computes for a W x H window there (0 for a flat window).
struct ClassifierSample {
    std::shared_ptr<const ScaledCrop> crop;
    int x = 0, y = 0;
    uint32_t inv = 0;
    const uint16_t* base() const { return crop->sum.data() + size_t(y) * tzsb::kSumRow + size_t(x); }
};
ClassifierSample MakeWindow(const std::shared_ptr<const ScaledCrop>& c, int x, int y, int W, int H, Path path);

// A rectangle feature of the classifiers' table format.
struct ClassifierFeature {
    int type = 0;
    uint8_t g[8] = {0};  // x1, y1, w1, h1, x2, y2, w2, h2
    uint32_t packed = 0;
};
// A random feature inside a W x H window. On the mouth path the region of a feature holds
// at most 257 pixels, so that no rectangle sum reaches 2^16.
ClassifierFeature RandomClassifierFeature(std::mt19937_64& rng, int W, int H, Path path);
int32_t ClassifierValue(const ClassifierFeature& f, const ClassifierSample& s, Path path);

// The runtime's bin, and a binning that spreads the middle 98% of the values over the bins.
int ClassifierBin(const Binning& b, uint32_t inv, int32_t v, Path path);
Binning ChooseClassifierBinning(const std::vector<int64_t>& x, Path path);

// Grey crops through the library: the region {x, y, w, h} of a grey picture into a
// width x height crop, mirrored when asked (orientation 1, upright).
Grey CropRegion(const Grey& picture, int x, int y, int w, int h, int width, int height, bool mirror);

}  // namespace modelgen

#endif
