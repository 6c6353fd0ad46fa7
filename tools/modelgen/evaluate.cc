/*
 * Runs one cascade at a time, given as table words, over single windows of a grey picture, using
 * the detector's own loading and classifying routines. Both runners follow the same order: the
 * constructor loads the cascade (on top of its base table if one is given), SetPicture builds the
 * integral images, and Run then judges windows of that picture. SetPicture and Run need a cascade
 * that loaded. Both keep state between calls, so a runner serves one thread at a time.
 */
#include "evaluate.h"

#include <cmath>
#include <cstring>

#include "facedetect/integral.h"

namespace modelgen {

using namespace tzfd;

namespace {
// Describes memory it does not own, so the buffer must outlive the header. The step is in bytes,
// hence W * 4 for 32-bit rows and kSumRow * 2 for 16-bit ones.
ImageHeader Header(int w, int h, uint32_t depth, int step, void* data) {
    ImageHeader i{};
    i.headerSize = int32_t(sizeof(ImageHeader));
    i.width = w;
    i.height = h;
    i.depth = depth;
    i.channels = 1;
    i.step = step;
    i.data = static_cast<uint8_t*>(data);
    return i;
}
}  // namespace

HaarRunner::HaarRunner(const std::vector<uint32_t>& words, const std::vector<uint32_t>* base)
    : words_(words) {
    // The base comes first because loading the second table takes the loaded base as an argument.
    if (base) {
        baseWords_ = *base;
        base_ = fpzq_LoadLUTHidCascade(nullptr, nullptr, baseWords_.data(), kScaleCount);
        if (!base_) return;
    }
    cascade_ = fpzq_LoadLUTHidCascade(nullptr, base_, words_.data(), kScaleCount);
}

HaarRunner::~HaarRunner() {
    fpzq_ReleaseLUTHidCascade(&cascade_, 0, nullptr, 0, nullptr);
    fpzq_ReleaseLUTHidCascade(&base_, 0, nullptr, 0, nullptr);
}

// Both tables have an extra zero row and column, so entry (x + 1, y + 1) covers the pixels up to
// and including (x, y). For rows 1 2 and 3 4 the last entries are 10 and 30. Squares can wrap
// beyond 66051 white pixels, but four-corner differences stay right modulo 2^32 for smaller
// windows.
void HaarRunner::SetPicture(const Grey& g) {
    const int W = g.width + 1, H = g.height + 1;
    sum_.assign(size_t(W) * H, 0);
    sq_.assign(size_t(W) * H, 0);
    for (int y = 0; y < g.height; ++y) {
        uint32_t a = 0, q = 0;
        for (int x = 0; x < g.width; ++x) {
            const uint32_t p = g.at(x, y);
            a += p;
            q += p * p;
            sum_[size_t(y + 1) * W + x + 1] = a + sum_[size_t(y) * W + x + 1];
            sq_[size_t(y + 1) * W + x + 1] = q + sq_[size_t(y) * W + x + 1];
        }
    }
    sumImg_ = Header(W, H, kDepth32S, W * 4, sum_.data());
    sqImg_ = Header(W, H, kDepth32S, W * 4, sq_.data());
    fpzq_zqInitialCascade(cascade_, &sumImg_, &sqImg_, nullptr);
    // Makes the next Run set the scale again, even an unchanged one, for the new images.
    scaleSet_ = -1;
}

int32_t HaarRunner::Run(int x, int y, int family, int scaleIndex, int32_t* confidence) {
    if (scaleSet_ != scaleIndex) {
        // Index 4 gives scale 1, index 3 gives 1.2 and index 0 about 2.07. Repeated calls at one
        // index skip this step.
        zqSetImagesForHaarClassifierCascade(cascade_, 0, std::pow(1.2, 4 - scaleIndex));
        scaleSet_ = scaleIndex;
    }
    int32_t c = 0;
    const int32_t r = zqRunLUTHaarClassifierCascade(cascade_, x, y, family, scaleIndex, &c);
    if (confidence) *confidence = c;
    return r;
}

SparseRunner::SparseRunner(const std::vector<uint32_t>& words, const std::vector<uint32_t>* base,
                           int stageCount)
    : words_(words) {
    if (base) {
        baseWords_ = *base;
        base_ = fpzq_LoadLUTHidSparseCascade(nullptr, nullptr, baseWords_.data(), kScaleCount);
        if (!base_) return;
    }
    cascade_ = fpzq_LoadLUTHidSparseCascade(nullptr, base_, words_.data(), kScaleCount);
    if (!cascade_) return;
    const int R = kSide;
    planes_.assign(size_t(4) * R * R, 0);
    sum16_.assign(size_t(kSumRow) * (kSide + 3), 0);
    sq_.assign(size_t(kSumRow) * (kSide + 3), 0);
    ImageHeader* ph[4];
    for (int L = 0; L < 4; ++L) {
        planeImg_[L] = Header(R, R, kDepth8U, R, planes_.data() + size_t(L) * R * R);
        ph[L] = &planeImg_[L];
    }
    sum16Img_ = Header(kSumRow, kSide + 3, kDepth16S, kSumRow * 2, sum16_.data());
    sqImg_ = Header(kSumRow, kSide + 3, kDepth32S, kSumRow * 4, sq_.data());
    // The 32-bit sum argument gets a header over the squares' memory; the pixel sums themselves
    // are 16-bit, in sum16Img_.
    dummySum_ = Header(kSumRow, kSide + 3, kDepth32S, kSumRow * 4, sq_.data());
    zqInitialSparseCascade_32shift(cascade_, &dummySum_, &sqImg_, &sum16Img_, ph, 0);
    // Zero, or a count not below the cascade's own, keeps all its stages.
    if (stageCount > 0 && stageCount < cascade_->stageCount) cascade_->stageCount = stageCount;
    zqSetImagesForSparseClassifierCascade(cascade_, 1.0);
}

SparseRunner::~SparseRunner() {
    fpzq_ReleaseSparseCascade(&cascade_, 0, nullptr, 0, nullptr);
    fpzq_ReleaseSparseCascade(&base_, 0, nullptr, 0, nullptr);
}

// Refuses an empty or oversized picture before changing anything. A smaller one overwrites only
// its own corner of plane 0, so older pixels remain beyond it.
bool SparseRunner::SetPicture(const Grey& g) {
    if (g.width > kSide || g.height > kSide || g.width < 1 || g.height < 1) return false;
    for (int y = 0; y < g.height; ++y)
        std::memcpy(&planes_[size_t(y) * kSide], &g.pixels[size_t(y) * g.width], size_t(g.width));
    izqIntegralImage_8u16u_32s_C1R_Sparse_32shift(planes_.data(), kSide, sum16_.data(), kSumRow * 2,
                                                  sq_.data(), kSumRow * 4, g.width, g.height);
    // Planes 1 to 3 are computed from the sums, so the integral must be built first.
    for (int L = 1; L <= 3; ++L)
        fpzq_ComputeimgpyramidbasedonIntegral(&planeImg_[L], &sum16Img_, g.width, g.height, L, 0, 0);
    return true;
}

int32_t SparseRunner::Run(int x, int y, int family, int32_t* confidence, int32_t* invDev) {
    // The window is an offset into the sum rows: x = 3, y = 2 gives 2 * kSumRow + 3. Its invDev
    // starts at 0 and is filled in before the classifier gets the window.
    zqSparseWindow w{uint32_t(y) * kSumRow + uint32_t(x), 0};
    fpzq_ComputeSparseInvVar_32shift(cascade_, kScaleCount - 1, &w, 1);
    if (invDev) *invDev = w.invDev;
    int32_t c = 0;
    const int32_t r = runSparseClassifier_32shift(cascade_, &w, family, &c, 0);
    if (confidence) *confidence = c;
    return r;
}

}  // namespace modelgen
