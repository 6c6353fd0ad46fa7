// Seeded hostile sweeps through the image records, the rectangle copies and crops, the
// rectangle helpers and the resampler: random formats, sizes, rectangles (outside,
// inverted, extreme), factors and destinations. Every call must answer one of its codes
// and stay inside the buffers it was given (ASan and UBSan watch).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "compose/compose.h"
#include "engine/engine.h"
#include "support/support.h"

namespace {

// The list mixes codes that have a record layout with codes that have none (0x101, 0x201, 0x999
// and 0), so the sweeps also meet pictures that were refused and came back null.
const uint32_t kFormats[] = {0x101, 0x201, 0x301, 0x302, 0x404, 0x501, 0x507, 0x601, 0x602, 0x603,
                             0x604, 0x606, 0x701, 0x801, 0x802, 0x803, 0x999, 0};

// Four of the ten cases are hostile: both 32-bit extremes, a value just below 0, and one at or
// just past the size. The rest fall from 0 to size, where size itself is a valid right or bottom
// edge.
int32_t Coordinate(tz_test::Rng& rng, int32_t size) {
    switch (rng.Range(0, 9)) {
        case 0: return INT32_MIN;
        case 1: return INT32_MAX;
        case 2: return int32_t(rng.Range(-3, -1));
        case 3: return size + int32_t(rng.Range(0, 3));
        default: return int32_t(rng.Range(0, size));
    }
}

// Mostly a rectangle inside the picture (edges in any order of parity), else anything.
__tag_rect RandomRect(tz_test::Rng& rng, int32_t w, int32_t h) {
    // All four edges are drawn on their own here, so left may exceed right. Braced initializers
    // are evaluated left to right, which keeps the seeded sequence reproducible.
    if (rng.Range(0, 3) == 0) return {Coordinate(rng, w), Coordinate(rng, h), Coordinate(rng, w), Coordinate(rng, h)};
    const int32_t l = int32_t(rng.Range(0, std::max(w, 0))), t = int32_t(rng.Range(0, std::max(h, 0)));
    // The far edges start from l and t, so the rectangle is never inverted, but it can be empty
    // when both draws agree.
    return {l, t, int32_t(rng.Range(l, std::max(w, l))), int32_t(rng.Range(t, std::max(h, t)))};
}

// Returns null when the side or the format is refused, so callers test the pointer before use and
// release the picture themselves. Code 4 is not accepted: sides of at most 70 x 50 should not fail
// to allocate.
__tag_KETH_OFFSCREEN* RandomRecord(tz_test::Rng& rng, uint32_t format) {
    __tag_KETH_OFFSCREEN* img = nullptr;
    const int32_t w = int32_t(rng.Range(-2, 70)), h = int32_t(rng.Range(-2, 50));
    const int32_t rc = QTZDCreateImage_YIG(&img, w, h, format, nullptr);
    EXPECT_TRUE(rc == 0 || rc == 2 || rc == 3) << rc;
    if (rc == 0) {
        uint32_t rows[3], spare[3];
        int32_t planes = 0;
        QTZDGetPlaneRows_YIG(img, rows, spare, &planes);
        size_t bytes = 0;
        for (int k = 0; k < planes; ++k) bytes += size_t(img->pitch[k]) * rows[k];
        // One fill from plane 0 reaches every plane, because a created picture keeps its planes
        // back to back in a single block.
        rng.Fill(img->plane[0], bytes);
    }
    return img;
}

TEST(RecordsRobust, CopiesCropsAndClones) {
    tz_test::Rng rng(31);
    const int rounds = tz_test::kUnderEmulator ? 300 : 3000;
    int copied = 0, cropped = 0;
    for (int i = 0; i < rounds; ++i) {
        const uint32_t f = kFormats[rng.Range(0, sizeof kFormats / sizeof kFormats[0] - 1)];
        __tag_KETH_OFFSCREEN* a = RandomRecord(rng, f);
        // Copies need equal formats, so b usually takes the format of a. The remaining draws use
        // 0x601 to exercise the mismatch refusal.
        __tag_KETH_OFFSCREEN* b = RandomRecord(rng, rng.Range(0, 5) ? f : 0x601);
        if (a && b) {
            const __tag_rect ra = RandomRect(rng, a->width, a->height);
            __tag_rect rb = RandomRect(rng, b->width, b->height);
            if (rng.Range(0, 3)) {
                // Mostly of the same size, somewhere in (or near) the other picture.
                auto sat = [](int64_t v) { return int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v))); };
                rb.left = int32_t(rng.Range(-1, b->width));
                rb.top = int32_t(rng.Range(-1, b->height));
                // The sum is done in 64 bits because ra may hold extremes: INT32_MAX minus
                // INT32_MIN is 4294967295, which then saturates to INT32_MAX instead of
                // overflowing.
                rb.right = sat(int64_t{rb.left} + ra.right - ra.left);
                rb.bottom = sat(int64_t{rb.top} + ra.bottom - ra.top);
            }
            const int32_t r1 = QTZDCopyImageROI_YIG(a, rng.Range(0, 3) ? &ra : nullptr, b, rng.Range(0, 3) ? &rb : nullptr);
            const int32_t r2 = QTZDCopyImageROIOddRect_YIG(a, &ra, b, &rb);
            EXPECT_TRUE(r1 == 0 || r1 == 2) << r1;
            EXPECT_TRUE(r2 == 0 || r2 == 2) << r2;
            // Only the second call is counted, since it receives both rectangles in every round. A
            // success on an empty rectangle counts too.
            copied += r2 == 0;
        }
        if (b) {
            __tag_KETH_OFFSCREEN* c = nullptr;
            const __tag_rect rc = RandomRect(rng, b->width, b->height);
            const int32_t r3 = QTZDCloneImageROI_YIG(&c, b, &rc, nullptr);
            EXPECT_TRUE(r3 == 0 || r3 == 2) << r3;
            // The clone pointer must be set exactly when the call succeeds, so a refusal may not
            // leave a stale or half-built picture behind.
            EXPECT_EQ(r3 == 0, c != nullptr);
            QTZDFreeImage_YIG(&c, nullptr);
            // The crop comes last because it changes b in place, and the copy and the clone above
            // need its original size.
            const int32_t r4 = QTZDCropImage_YIG(b, &rc);
            EXPECT_TRUE(r4 == 0 || r4 == 2) << r4;
            cropped += r4 == 0;
        }
        QTZDFreeImage_YIG(&a, nullptr);
        QTZDFreeImage_YIG(&b, nullptr);
    }
    // The sweep reaches the copying paths, not only the refusals.
    EXPECT_GT(copied, rounds / 50);
    // With 3000 rounds more than 60 crops must succeed, and with 300 rounds more than 6.
    EXPECT_GT(cropped, rounds / 50);
}

TEST(RecordsRobust, RectangleHelpersOnAnyValues) {
    tz_test::Rng rng(32);
    _tag_QTZD_ENGINE e{};
    for (int i = 0; i < 20000; ++i) {
        // Covers the whole 32-bit range, so most rectangles are huge or inverted. Each helper then
        // works on what the previous one left in a and b.
        auto any = [&] { return int32_t(uint32_t(rng.Next())); };
        __tag_rect a{any(), any(), any(), any()}, b{any(), any(), any(), any()};
        e.width = any(), e.height = any(), e.smallWidth = any(), e.smallHeight = any();
        QTZD_MoveRect(&a, any(), any());
        QTZD_ShrinkRect(&a, any());
        QTZD_Union(&a, &b);
        QTZD_Intersection(&b, &a);
        EXPECT_GE(QTZD_GetArea(&a), 0);
        EXPECT_GE(QTZD_Area(a, b, any(), any()), 0);
        // The argument order differs between the two scalers: this one reads a and writes b, while
        // the next writes b from a with the destination first. Their codes are ignored because a
        // divisor below 1 is legitimately refused.
        QTZD_ScaleRect(&e, &a, &b, any());
        QTZD_ScaleUpRect(&e, &b, &a, any());
    }
}

TEST(ResamplerRobust, AnyCropFactorAndDestination) {
    tz_test::Rng rng(33);
    const int rounds = tz_test::kUnderEmulator ? 300 : 3000;
    const uint32_t sources[] = {0x601, 0x603, 0x801, 0x802, 0x604, 0x701};
    int reduced = 0;
    for (int i = 0; i < rounds; ++i) {
        __tag_KETH_OFFSCREEN* src = RandomRecord(rng, sources[rng.Range(0, 5)]);
        __tag_KETH_OFFSCREEN* dst = RandomRecord(rng, rng.Range(0, 7) ? 0x604 : 0x601);
        // Factors of -1 and 0 are included on purpose, to reach the refusals.
        const int32_t n = int32_t(rng.Range(-1, 10));
        if (src && dst) {
            const __tag_rect crop = RandomRect(rng, src->width, src->height);
            const uint32_t rc = ZEH_ScaleCropImage(nullptr, src, dst, rng.Range(0, 2) ? &crop : nullptr, n, 0);
            EXPECT_TRUE(rc == 0 || rc == 2 || rc == 3) << rc;
            // Only factors of 2 and above count as a reduction, so successes at factor 1 cannot
            // satisfy the check at the end.
            reduced += rc == 0 && n >= 2;
            __tag_rect dr = RandomRect(rng, dst->width, dst->height);
            const uint32_t rq = QTZD_ScaleCropImage(nullptr, src, dst, &crop, &dr, n, 0);
            EXPECT_TRUE(rq == 0 || rq == 2 || rq == 3) << rq;
            // The destination starts as a zeroed descriptor and the last argument is 1, unlike the
            // calls above. The descriptor is on the stack, so its planes are freed one by one
            // instead of through QTZDFreeImage_YIG.
            __tag_KETH_OFFSCREEN made{};
            const uint32_t ra = ZEH_ScaleCropImage(nullptr, src, &made, &crop, n, 1);
            EXPECT_TRUE(ra == 0 || ra == 2 || ra == 3) << ra;
            for (int k = 0; k < 3; ++k) MMemFree(nullptr, made.plane[k]);
        }
        QTZDFreeImage_YIG(&src, nullptr);
        QTZDFreeImage_YIG(&dst, nullptr);
    }
    // More than 30 real reductions in 3000 rounds, or 3 in 300, show that the sweep gets past the
    // argument checks.
    EXPECT_GT(reduced, rounds / 100);
}

}  // namespace
