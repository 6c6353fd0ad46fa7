// Checks a kernel slot against its portable twin: the same seeded random blocks and
// extreme values go through both, and the outputs must be identical. Fast forms (ARM,
// NEON) are installed into the slots by the architecture init; where a slot still holds
// the portable form there is nothing to compare and the check is skipped.
#ifndef TAZENDO_TESTS_JPEG_KERNEL_TWINS_H
#define TAZENDO_TESTS_JPEG_KERNEL_TWINS_H

#include <gtest/gtest.h>

#include <cstring>

#include "jpeg/kernels/kernels.h"
#include "support/support.h"

namespace tz_jpeg_test {

inline void FillBlock(tz_test::Rng& rng, int16_t* coef, int32_t* dq, int32_t last, int round) {
    std::memset(coef, 0, 64 * sizeof(int16_t));
    static const uint8_t kZigzag[64] = {
        0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
        12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
        35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
        58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    bool extreme = round % 8 == 7;
    for (int k = 0; k <= last; ++k) {
        int16_t v = extreme ? static_cast<int16_t>(rng.Next() & 1 ? 32767 : -32768)
                            : static_cast<int16_t>(rng.Range(-300, 300));
        coef[kZigzag[k]] = v;
    }
    for (int k = 0; k < 64; ++k) {
        dq[k] = extreme ? static_cast<int32_t>(65535 * 31521)
                        : static_cast<int32_t>(rng.Range(1, 40) * rng.Range(1200, 31521));
    }
}

// Compares idct slot `slot` of the installed table with `portable`. `above` is how many
// levels a fast form may be higher (the 2x2 form that shifts once at the end: 1).
inline void CheckIdctTwin(int slot, tz_jpeg::JpgIdctFn portable, int above = 0) {
    tz_jpeg::JpgKernels k;
    tz_jpeg::JpgKernelsInit(&k);
    if (k.idct[slot] == portable) GTEST_SKIP() << "slot " << slot << " holds the portable form";
    tz_test::Rng rng(1234 + slot);
    const int32_t lasts[] = {0, 1, 2, 3, 9, 10, 24, 63};
    for (int round = 0; round < 400; ++round) {
        for (int32_t last : lasts) {
            int16_t a[64], b[64];
            int32_t dq[64], wa[64], wb[64];
            FillBlock(rng, a, dq, last, round);
            std::memcpy(b, a, sizeof(a));
            for (uint32_t step : {1u, 2u, 3u, 4u}) {
                for (uint32_t dup : {0u, 1u}) {
                    uint8_t oa[8 * 4 * 16 * 2 + 64], ob[sizeof(oa)];
                    std::memset(oa, 0x5A, sizeof(oa));
                    std::memset(ob, 0x5A, sizeof(ob));
                    int16_t ca[64], cb[64];
                    std::memcpy(ca, a, sizeof(a));
                    std::memcpy(cb, b, sizeof(b));
                    int32_t pitch = 64 * (dup ? 2 : 1);
                    k.idct[slot](oa, ca, step, pitch, dq, dup, last, wa);
                    portable(ob, cb, step, pitch, dq, dup, last, wb);
                    for (size_t i = 0; i < sizeof(oa); ++i) {
                        int d = oa[i] - ob[i];
                        ASSERT_TRUE(d >= 0 && d <= above)
                            << "slot " << slot << " last " << last << " step " << step << " at " << i;
                    }
                    ASSERT_EQ(0, std::memcmp(ca, cb, sizeof(ca)));
                }
            }
        }
    }
}

}  // namespace tz_jpeg_test

#endif
