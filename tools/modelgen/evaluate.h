// Runs the library's own cascade code on pictures and windows, so that every figure the
// tool reports comes from the runtime's integer arithmetic.
#ifndef TAZENDO_TOOLS_MODELGEN_EVALUATE_H
#define TAZENDO_TOOLS_MODELGEN_EVALUATE_H

#include <cstdint>
#include <vector>

#include "facedetect/cascade.h"

namespace modelgen {

// A grey picture: width x height bytes, rows back to back.
struct Grey {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// A loaded LUT Haar cascade over the integral of one picture.
class HaarRunner {
public:
    // base: the base table's words when 'words' is a mirror table.
    HaarRunner(const std::vector<uint32_t>& words, const std::vector<uint32_t>* base = nullptr);
    ~HaarRunner();
    HaarRunner(const HaarRunner&) = delete;
    HaarRunner& operator=(const HaarRunner&) = delete;
    bool ok() const { return cascade_ != nullptr; }
    // Integrates the picture (kept while windows are run on it).
    void SetPicture(const Grey& g);
    // 1 when every stage passes, else 0 or minus the failing stage. (x, y) is the window's
    // top-left pixel; scaleIndex 4 is the 20 x 20 window.
    int32_t Run(int x, int y, int family, int scaleIndex, int32_t* confidence);
    const tzfd::zqLutHaarCascade* cascade() const { return cascade_; }

private:
    std::vector<uint32_t> words_, baseWords_;
    tzfd::zqLutHaarCascade* base_ = nullptr;
    tzfd::zqLutHaarCascade* cascade_ = nullptr;
    std::vector<uint32_t> sum_, sq_;
    tzfd::ImageHeader sumImg_{}, sqImg_{};
    int scaleSet_ = -1;
};

// A loaded sparse cascade over the granule planes of one picture.
class SparseRunner {
public:
    SparseRunner(const std::vector<uint32_t>& words, const std::vector<uint32_t>* base = nullptr,
                 int stageCount = -1);
    ~SparseRunner();
    SparseRunner(const SparseRunner&) = delete;
    SparseRunner& operator=(const SparseRunner&) = delete;
    bool ok() const { return cascade_ != nullptr; }
    // The picture must fit the planes (at most kSide on each side).
    bool SetPicture(const Grey& g);
    int32_t Run(int x, int y, int family, int32_t* confidence, int32_t* invDev = nullptr);
    static constexpr int kSide = 256;

private:
    std::vector<uint32_t> words_, baseWords_;
    tzfd::zqSparseCascade* base_ = nullptr;
    tzfd::zqSparseCascade* cascade_ = nullptr;
    std::vector<uint8_t> planes_;
    std::vector<uint16_t> sum16_;
    std::vector<uint32_t> sq_;
    tzfd::ImageHeader planeImg_[4]{}, sum16Img_{}, sqImg_{}, dummySum_{};
};

}  // namespace modelgen

#endif
