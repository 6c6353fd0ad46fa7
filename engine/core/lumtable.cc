// Luminance match tables: histogram matching of a frame's luma onto the reference by
// deciles, and two plane helpers kept beside them.
#include <cstdint>
#include <cstring>

#include "engine/engine.h"

namespace {

int32_t Clamp255(int64_t v) { return int32_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// S[0] = 0, then the first bin at which the running sum reaches k tenths of total; each
// decile at least one bin above the last until 255.
void Deciles(const int32_t* h, int64_t total, int32_t S[11]) {
    S[0] = 0;
    int64_t sum = 0;
    int32_t next = 0;
    for (int32_t k = 1; k <= 10; ++k) {
        if (next >= 256) {
            S[k] = 255;
            continue;
        }
        const int64_t goal = int64_t(k) * total / 10;
        int32_t b = next;
        bool found = false;
        for (; b < 256; ++b) {
            sum += h[b];
            if (sum >= goal) {
                found = true;
                break;
            }
        }
        S[k] = found ? b : 255;
        next = found ? b + 1 : 256;
    }
}

bool PlaneOk(const __tag_KETH_OFFSCREEN* im) {
    return im && im->plane[0] && im->width > 0 && im->height > 0 && im->pitch[0] >= im->width;
}

}  // namespace

extern "C" {

int32_t QTZD_GetHist(int32_t* hist, const uint8_t* plane, int32_t width, int32_t height, int32_t pitch) {
    if (!hist) return 2;
    std::memset(hist, 0, 256 * sizeof(int32_t));
    if (!plane || width < 1 || height < 1 || pitch < width) return 2;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = plane + size_t(y) * size_t(pitch);
        for (int32_t x = 0; x < width; ++x) ++hist[row[x]];
    }
    return 0;
}

int32_t QTZD_GetMatchTableY(uint8_t* table, const int32_t* source, const int32_t* target, int32_t total,
                            int32_t mode) {
    if (!table || !source || !target) return 2;
    int32_t S[11], T[11];
    Deciles(source, total, S);
    Deciles(target, total, T);
    if (mode == 2 && S[9] >= 254 && T[10] >= 224) T[10] = T[9] + 1 < 255 ? T[9] + 1 : 255;
    std::memset(table, 0, 256);
    for (int32_t k = 0; k < 10; ++k) {
        if (S[k + 1] <= S[k]) continue;
        for (int32_t b = S[k]; b < S[k + 1]; ++b)
            table[b] = uint8_t(Clamp255(T[k] + int64_t(b - S[k]) * (T[k + 1] - T[k]) / (S[k + 1] - S[k])));
    }
    for (int32_t b = S[10]; b < 256; ++b) table[b] = uint8_t(T[10]);

    // Dark end: continue a neighbouring slope instead of lifting the darkest tones.
    if (T[1] > S[1] && S[1] < S[2]) {
        if (S[2] > 3) {
            for (int32_t b = S[0]; b < S[1]; ++b)
                table[b] = uint8_t(Clamp255(T[1] - int64_t(S[1] - b) * (T[2] - T[1]) / (S[2] - S[1])));
        } else {
            int32_t j = 4;
            for (int32_t i = 0; i <= 9; ++i)
                if (S[i] > 3) {
                    j = i;
                    break;
                }
            const int64_t num = int64_t(S[j + 1] - S[j]) * (T[j] - T[j - 1]) + int64_t(S[j] - S[j - 1]) * (T[j + 1] - T[j]);
            const int64_t den = 2 * int64_t(S[j + 1] - S[j]) * (S[j] - S[j - 1]);
            // With no second slope to average the straight segment stays.
            if (den != 0)
                for (int32_t b = S[0]; b < S[j]; ++b) table[b] = uint8_t(Clamp255(T[j] + (int64_t(b - S[j]) * num) / den));
        }
    }
    if (T[9] < S[9] && S[8] < S[9] && S[10] > S[9]) {
        const int64_t num = int64_t(S[10] - S[9]) * (T[9] - T[8]) + int64_t(S[9] - S[8]) * (T[10] - T[9]);
        const int64_t den = 2 * int64_t(S[10] - S[9]) * (S[9] - S[8]);
        for (int32_t b = S[9]; b < S[10]; ++b) table[b] = uint8_t(Clamp255(T[9] + (int64_t(b - S[9]) * num) / den));
    }
    return 0;
}

int32_t QTZD_GetMatchTable(MMemMgr mgr, const __tag_KETH_OFFSCREEN* refImage, const __tag_KETH_OFFSCREEN* frameImage,
                           uint8_t* table) {
    if (!table || !PlaneOk(refImage) || !PlaneOk(frameImage)) return 2;
    auto* hists = static_cast<int32_t*>(MMemAlloc(mgr, 2048));
    if (!hists) return 4;
    int32_t* hs = hists;
    int32_t* ht = hists + 256;
    QTZD_GetHist(hs, frameImage->plane[0], frameImage->width, frameImage->height, frameImage->pitch[0]);
    QTZD_GetHist(ht, refImage->plane[0], refImage->width, refImage->height, refImage->pitch[0]);
    const int64_t total = int64_t(frameImage->width) * frameImage->height;
    QTZD_GetMatchTableY(table, hs, ht, total > INT32_MAX ? INT32_MAX : int32_t(total), 0);
    MMemFree(mgr, hists);
    return 0;
}

int32_t QTZD_LumImageByTable(__tag_KETH_OFFSCREEN* image, const uint8_t* table) {
    if (!table || !PlaneOk(image)) return 2;
    for (int32_t y = 0; y < image->height; ++y) {
        uint8_t* row = image->plane[0] + size_t(y) * size_t(image->pitch[0]);
        for (int32_t x = 0; x < image->width; ++x) row[x] = table[row[x]];
    }
    return 0;
}

int32_t QTZD_SetZeroByCrop(const _tag_QTZD_ENGINE* engine, __tag_KETH_OFFSCREEN* image) {
    if (!engine || !PlaneOk(image)) return 2;
    const uint32_t f = image->format;
    if (f != KETH_FORMAT_I420 && f != KETH_FORMAT_I422 && f != KETH_FORMAT_NV12 && f != KETH_FORMAT_NV21) return 0;
    auto clip = [](int32_t v, int32_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    const int32_t w = image->width, h = image->height, p = image->pitch[0];
    const int32_t top = clip(engine->cropRect.top, h), bottom = clip(engine->cropRect.bottom, h);
    const int32_t left = clip(engine->cropRect.left, w), right = clip(engine->cropRect.right, w);
    uint8_t* y0 = image->plane[0];
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = y0 + size_t(y) * size_t(p);
        if (y < top || y >= bottom) {
            std::memset(row, 0, size_t(p));
            continue;
        }
        if (left > 0) std::memset(row, 0, size_t(left));
        if (right < w && right >= left) std::memset(row + right, 0, size_t(w - right));
        else if (right < left)
            std::memset(row + left, 0, size_t(w - left));
    }
    return 0;
}

}  // extern "C"
