// Luminance matching by deciles: a 256-entry table that maps one histogram's deciles onto
// another's, straight between deciles, with softened dark and bright ends.
#include <stdint.h>

#include <algorithm>

#include "engine/engine.h"

namespace {

// Deciles of a histogram: S[0] = 0, S[k] the first bin from S[k - 1] + 1 on at which the
// running count reaches k tenths of the total; S rises at least one bin per decile up to 255.
void Deciles(const int32_t* h, int64_t total, int32_t S[11]) {
    S[0] = 0;
    int64_t run = 0;
    int32_t bin = 0;  // next bin to add to the running count
    for (int32_t k = 1; k <= 10; ++k) {
        const int64_t target = int64_t(k) * total / 10;
        int32_t b = k == 1 ? 0 : S[k - 1] + 1;
        if (b >= 256) {
            S[k] = 255;
            continue;
        }
        S[k] = 255;
        for (; b < 256; ++b) {
            while (bin <= b) run += h[bin++];
            if (run >= target) {
                S[k] = b;
                break;
            }
        }
    }
}

uint8_t Byte(int64_t v) { return uint8_t(std::min<int64_t>(255, std::max<int64_t>(0, v))); }

}  // namespace

extern "C" int32_t QTZD_GetMatchTableY(uint8_t* table, const int32_t* hs, const int32_t* ht, int32_t total,
                                       int32_t mode) {
    if (!table || !hs || !ht) return 2;
    int32_t S[11], T[11];
    Deciles(hs, total, S);
    Deciles(ht, total, T);
    if (mode == 2 && S[9] >= 254 && T[10] >= 224) T[10] = std::min(T[9] + 1, 255);
    for (int32_t k = 0; k < 10; ++k) {
        if (S[k + 1] <= S[k]) continue;
        for (int32_t b = S[k]; b < S[k + 1]; ++b)
            table[b] = Byte(T[k] + int64_t(b - S[k]) * (T[k + 1] - T[k]) / (S[k + 1] - S[k]));
    }
    for (int32_t b = S[10]; b < 256; ++b) table[b] = Byte(T[10]);
    // Dark end: a straight line from (0, 0) would lift the darkest tones.
    if (T[1] > S[1] && S[1] < S[2]) {
        if (S[2] > 3) {
            for (int32_t b = S[0]; b < S[1]; ++b)
                table[b] = Byte(std::max<int64_t>(0, T[1] - int64_t(S[1] - b) * (T[2] - T[1]) / (S[2] - S[1])));
        } else {
            int32_t j = 4;
            for (int32_t i = 0; i <= 9; ++i)
                if (S[i] > 3) {
                    j = i;
                    break;
                }
            const int64_t num =
                int64_t(S[j + 1] - S[j]) * (T[j] - T[j - 1]) + int64_t(S[j] - S[j - 1]) * (T[j + 1] - T[j]);
            const int64_t den = 2 * int64_t(S[j + 1] - S[j]) * (S[j] - S[j - 1]);
            // With no width on one side there is no mean slope: the straight segments stay.
            if (den != 0)
                for (int32_t b = S[0]; b < S[j]; ++b)
                    table[b] = Byte(std::max<int64_t>(0, T[j] + (int64_t(b - S[j]) * num) / den));
        }
    }
    if (T[9] < S[9] && S[8] < S[9] && S[10] > S[9]) {
        const int64_t num = int64_t(S[10] - S[9]) * (T[9] - T[8]) + int64_t(S[9] - S[8]) * (T[10] - T[9]);
        const int64_t den = 2 * int64_t(S[10] - S[9]) * (S[9] - S[8]);
        for (int32_t b = S[9]; b < S[10]; ++b)
            table[b] = Byte(std::min<int64_t>(255, T[9] + (int64_t(b - S[9]) * num) / den));
    }
    return 0;
}
