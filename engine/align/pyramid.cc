// 5x5 Gaussian pyramid reduction (taps 1 4 6 4 1 each way, one rounding), edges mirrored
// without repeating the edge sample. The main routine treats an even region as the whole
// image; the border routine redoes the last columns and rows with the real extent.
#include "engine/align/kit.h"

namespace {

using tz_kit::Reflect101;

// Horizontal taps of one source row for every destination column.
void HorizontalPass(const uint8_t* s, int32_t w, int32_t* out, int32_t dw) {
    int32_t x = 0;
    for (; x < dw && 2 * x - 2 < 0; ++x) {
        int32_t v = 0;
        static const int32_t k[5] = {1, 4, 6, 4, 1};
        for (int i = 0; i < 5; ++i) v += k[i] * s[Reflect101(2 * x + i - 2, w)];
        out[x] = v;
    }
    for (; x < dw && 2 * x + 2 < w; ++x) {
        const uint8_t* p = s + 2 * x - 2;
        out[x] = p[0] + p[4] + 4 * (p[1] + p[3]) + 6 * p[2];
    }
    for (; x < dw; ++x) {
        int32_t v = 0;
        static const int32_t k[5] = {1, 4, 6, 4, 1};
        for (int i = 0; i < 5; ++i) v += k[i] * s[Reflect101(2 * x + i - 2, w)];
        out[x] = v;
    }
}

uint8_t DirectSample(const uint8_t* src, int32_t step, int32_t w, int32_t h, int32_t x, int32_t y) {
    static const int32_t k[5] = {1, 4, 6, 4, 1};
    int32_t sum = 0;
    for (int j = 0; j < 5; ++j) {
        const uint8_t* row = src + int64_t(Reflect101(2 * y + j - 2, h)) * step;
        int32_t v = 0;
        for (int i = 0; i < 5; ++i) v += k[i] * row[Reflect101(2 * x + i - 2, w)];
        sum += k[j] * v;
    }
    return uint8_t((sum + 128) >> 8);
}

}  // namespace

extern "C" {

int32_t QTZDicmPyrDownGetBufSize_Gauss5x5_C1R(int32_t width, int32_t height, int32_t dataType, int32_t* size) {
    if (size == nullptr) return QTZDCM_ERR_NULL;
    if (width < 0 || (width & 1) != 0) return QTZDCM_ERR_SIZE;
    *size = 0;
    int64_t perSample;
    if (dataType == QTZDICM_8U || dataType == QTZDICM_8S || dataType == QTZDICM_32F)
        perSample = 8 * 6;
    else if (dataType == QTZDICM_64F)
        perSample = 16 * 6;
    else
        return QTZDCM_ERR_UNSUPPORTED;
    const int64_t bytes = int64_t(width > height ? width : height) * perSample;
    if (bytes > INT32_MAX) return QTZDCM_ERR_SIZE;
    *size = int32_t(bytes);
    return 0;
}

int32_t QTZDicmPyrDown_Gauss5x5_8u_C1R(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                                       int32_t roiWidth, int32_t roiHeight, uint8_t* buffer) {
    if (src == nullptr || dst == nullptr || buffer == nullptr) return QTZDCM_ERR_NULL;
    if (roiWidth < 0 || roiHeight < 0 || (roiWidth & 1) != 0 || (roiHeight & 1) != 0) return QTZDCM_ERR_SIZE;
    const int32_t dw = roiWidth / 2, dh = roiHeight / 2;
    if (dw == 0 || dh == 0) return 0;
    if (srcStep < roiWidth || dstStep < dw) return QTZDCM_ERR_SIZE;
    // Six rows of horizontal sums, slot = source row mod 6: the five rows one destination row
    // needs lie within five consecutive source rows, so they never share a slot.
    int32_t* ring = reinterpret_cast<int32_t*>(buffer);
    int32_t tag[6] = {-1, -1, -1, -1, -1, -1};
    for (int32_t y = 0; y < dh; ++y) {
        const int32_t* r[5];
        for (int j = 0; j < 5; ++j) {
            const int32_t sy = Reflect101(2 * y + j - 2, roiHeight);
            const int slot = sy % 6;
            int32_t* row = ring + int64_t(slot) * dw;
            if (tag[slot] != sy) {
                HorizontalPass(src + int64_t(sy) * srcStep, roiWidth, row, dw);
                tag[slot] = sy;
            }
            r[j] = row;
        }
        uint8_t* d = dst + int64_t(y) * dstStep;
        for (int32_t x = 0; x < dw; ++x)
            d[x] = uint8_t((r[0][x] + r[4][x] + 4 * (r[1][x] + r[3][x]) + 6 * r[2][x] + 128) >> 8);
    }
    return 0;
}

int32_t QTZDicmPyrDownBorder_8u_C1R(const uint8_t* src, int32_t srcStep, int32_t srcWidth, int32_t srcHeight,
                                    uint8_t* dst, int32_t dstStep, int32_t dstWidth, int32_t dstHeight,
                                    uint8_t* buffer) {
    (void)buffer;  // the few samples redone here are summed directly
    if (src == nullptr || dst == nullptr) return QTZDCM_ERR_NULL;
    if (srcWidth < 1 || srcHeight < 1 || srcStep < srcWidth || dstStep < dstWidth) return QTZDCM_ERR_SIZE;
    if (dstWidth != (srcWidth + 1) / 2 || dstHeight != (srcHeight + 1) / 2) return QTZDCM_ERR_SIZES;
    if (srcWidth & 1) {
        for (int32_t x = dstWidth >= 2 ? dstWidth - 2 : 0; x < dstWidth; ++x)
            for (int32_t y = 0; y < dstHeight; ++y)
                dst[int64_t(y) * dstStep + x] = DirectSample(src, srcStep, srcWidth, srcHeight, x, y);
    }
    if (srcHeight & 1) {
        for (int32_t y = dstHeight >= 2 ? dstHeight - 2 : 0; y < dstHeight; ++y)
            for (int32_t x = 0; x < dstWidth; ++x)
                dst[int64_t(y) * dstStep + x] = DirectSample(src, srcStep, srcWidth, srcHeight, x, y);
    }
    return 0;
}

}  // extern "C"
