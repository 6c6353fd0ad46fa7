// Hostile and odd input for the kit, the corner finder and the flow: seeded sizes 1 to 64,
// odd row steps, buffers of exactly the size asked for, points that are not numbers or lie
// far out, bad flags and criteria. Run under the sanitizers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "engine/engine.h"
#include "tests/engine/align/kit_models.h"

namespace {

using namespace tz_align_test;
using tz_scene::Grey;

// Rows of `step` bytes in a block of exactly height x step bytes.
struct Strided {
    // The block ends right after the last row's padding, so a sanitizer sees any access beyond it.
    // The order of the fields matters: data is allocated from h and step, which must be
    // initialised before it.
    int w, h, step;
    std::unique_ptr<uint8_t[]> data;
    Strided(const Grey& g, int extra) : w(g.width), h(g.height), step(g.width + extra), data(new uint8_t[size_t(h) * step]) {
        for (int y = 0; y < h; ++y) {
            std::memcpy(&data[size_t(y) * step], &g.pixels[size_t(y) * w], size_t(w));
            // Fills the padding with a fixed byte, so code that takes padding for pixels gives
            // results that differ from the model, which works on the tight image.
            std::memset(&data[size_t(y) * step + w], 0xC3, size_t(extra));
        }
    }
};

// Half of the draws are ordinary values between lo and hi. The rest split evenly between NaN,
// infinities, 3e9 of either sign, which is finite but too large for a 32-bit int, and whole
// numbers from -1000 to 999.
float OddValue(std::mt19937_64& rng, float lo, float hi) {
    switch (rng() % 8) {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return (rng() & 1) ? INFINITY : -INFINITY;
        case 2: return (rng() & 1) ? 3e9f : -3e9f;
        case 3: return float(int64_t(rng() % 2000) - 1000);
        default: return lo + (hi - lo) * float(rng() % 100000) / 100000.0f;
    }
}

// Checks the pyramid and Sobel against plain models on shapes from 1 x 1 to 64 x 64, with scratch
// and output buffers that have no slack.
TEST(AlignKitRobust, FiltersAndPyramidOnEveryShape) {
    std::mt19937_64 rng(99);
    for (int t = 0; t < 400; ++t) {
        const int w = 1 + int(rng() % 64), h = 1 + int(rng() % 64), extra = int(rng() % 8);
        const Grey g = RandomGrey(w, h, rng);
        Strided s(g, extra);
        // Pyramid into an exact destination and scratch.
        const int dw = (w + 1) / 2, dh = (h + 1) / 2, dstep = dw + int(rng() % 3);
        std::unique_ptr<uint8_t[]> dst(new uint8_t[size_t(dh) * dstep]);
        int32_t bytes = 0;
        ASSERT_EQ(QTZDicmPyrDownGetBufSize_Gauss5x5_C1R(w & ~1, h, QTZDICM_8U, &bytes), 0);
        std::unique_ptr<uint8_t[]> buf(new uint8_t[size_t(bytes)]);
        // For a width or height of 1 the even part is 0. The call must still return 0, and the
        // border call after it has to supply the single column or row.
        ASSERT_EQ(QTZDicmPyrDown_Gauss5x5_8u_C1R(s.data.get(), s.step, dst.get(), dstep, w & ~1, h & ~1, buf.get()), 0);
        ASSERT_EQ(QTZDicmPyrDownBorder_8u_C1R(s.data.get(), s.step, w, h, dst.get(), dstep, dw, dh, buf.get()), 0);
        const Grey want = PyrDownModel(g);
        // Compares row by row, as dstep can exceed dw and the bytes between rows are never
        // initialised.
        for (int y = 0; y < dh; ++y)
            ASSERT_EQ(std::memcmp(&dst[size_t(y) * dstep], &want.pixels[size_t(y) * dw], size_t(dw)), 0) << w << "x" << h;
        // Derivatives in random stripes into an exact destination with an odd-free step.
        for (bool dx : {true, false}) {
            QTZDicmFilterState* f = nullptr;
            ASSERT_EQ(QTZDicmSobelInitAlloc(nullptr, w, QTZDICM_16S, 3, dx, !dx, &f), 0);
            const int d16 = w + int(rng() % 3);
            std::unique_ptr<int16_t[]> out(new int16_t[size_t(h) * d16]);
            int in = 0, at = 0;
            bool first = true;
            while (in < h) {
                // Stripes have 0 to 8 rows, so empty ones occur too, even as the first. With h = 5
                // and draws 0, 3, 6 the stripes are 0, 3 and 2 rows, run as stages 1, 4 and 2.
                const int n = std::min(h - in, int(rng() % 9));
                const bool last = in + n == h;
                const int stage = first && last ? 0 : first ? 1 : last ? 2 : 4;
                QTZDcmSize sz{w, n};
                ASSERT_EQ(QTZDicmSobel_8u16s_C1R(s.data.get() + size_t(in) * s.step, s.step, out.get() + size_t(at) * d16,
                                                 d16 * 2, &sz, f, stage),
                          0);
                in += n;
                at += sz.height;
                first = false;
                // Stops at the first stripe that brings the output past h, before a later one is
                // handed a pointer beyond the buffer.
                ASSERT_LE(at, h);
            }
            ASSERT_EQ(at, h);
            const std::vector<int16_t> model = SobelModel(g, dx);
            for (int y = 0; y < h; ++y)
                ASSERT_EQ(std::memcmp(&out[size_t(y) * d16], &model[size_t(y) * w], size_t(w) * 2), 0);
            QTZDicmFilterFree(nullptr, &f);
        }
        // Box sums over extreme values wrap without overflow faults.
        QTZDicmFilterState* box = nullptr;
        ASSERT_EQ(QTZDicmBlurInitAlloc(nullptr, w, QTZDICM_32S, 3, 3, &box), 0);
        std::unique_ptr<int32_t[]> v(new int32_t[size_t(h) * w * 3]);
        // Mixes the largest int32 with values within 4 of the smallest, so most sums of nine
        // cannot fit in 32 bits.
        for (int i = 0; i < h * w * 3; ++i) v[i] = (rng() & 1) ? INT32_MAX : INT32_MIN + int32_t(rng() % 5);
        QTZDcmSize sz{w, h};
        // Runs in place with rows of w * 12 bytes, three 4-byte channels per pixel. The last
        // argument is 0 or 3 at random, and both must deliver all h rows in one call. The sums
        // themselves are not compared here.
        ASSERT_EQ(QTZDicmBlur_32s_CnR(v.get(), w * 12, v.get(), w * 12, &sz, box, int32_t(rng() % 2) * 3), 0);
        ASSERT_EQ(sz.height, h);
        QTZDicmFilterFree(nullptr, &box);
    }
}

// Feeds patch centres and corner settings that may be NaN, infinite or huge. Each round takes one
// patch and, on the same image, runs one corner search.
TEST(AlignKitRobust, PatchesAndCornersOnOddInput) {
    std::mt19937_64 rng(5);
    for (int t = 0; t < 600; ++t) {
        const int w = 1 + int(rng() % 64), h = 1 + int(rng() % 64);
        const Grey g = RandomGrey(w, h, rng);
        Strided s(g, int(rng() % 8));
        const int pw = 1 + int(rng() % 40), ph = 1 + int(rng() % 40);
        std::unique_ptr<int32_t[]> patch(new int32_t[size_t(pw) * ph]);
        const float cx = OddValue(rng, -80, 150), cy = OddValue(rng, -80, 150);
        const int32_t rc = QTZDcmGetRectSubPix(s.data.get(), s.step, w, h, patch.get(), pw * 4, pw, ph, cx, cy);
        // Ordinary centres must succeed with values from 0 to 255 * 16384, the scaled grey range,
        // and non-finite ones must be refused. For finite centres of 1e6 or more either return
        // code is accepted; the call just has to stay within its buffers.
        if (std::isfinite(cx) && std::isfinite(cy) && std::fabs(cx) < 1e6f && std::fabs(cy) < 1e6f) {
            ASSERT_EQ(rc, 0);
            for (int i = 0; i < pw * ph; ++i) ASSERT_TRUE(patch[i] >= 0 && patch[i] <= 255 * 16384) << cx << "," << cy;
        } else if (!std::isfinite(cx) || !std::isfinite(cy)) {
            ASSERT_EQ(rc, QTZDCM_ERR_SIZE);
        }

        QTZDcmMat m;
        ASSERT_NE(QTZDcmInitMatHeader(&m, h, w, 0, s.data.get(), s.step), nullptr);
        const int maxCount = 1 + int(rng() % 50);
        // Holds exactly maxCount points, so writing one corner too many leaves the allocation.
        std::unique_ptr<QTZDcmPoint2D32f[]> pts(new QTZDcmPoint2D32f[size_t(maxCount)]);
        int32_t count = maxCount;
        const float quality = OddValue(rng, -1, 2);
        const int md = int(rng() % 120) - 10;
        const int32_t crc = QTZDcmGoodFeaturesToTrack(nullptr, &m, pts.get(), &count, quality, md);
        // Only a NaN quality is refused. Negative, infinite and huge values, and minimum distances
        // down to -10, must still return 0.
        if (std::isnan(quality)) {
            ASSERT_EQ(crc, QTZDCM_ERR_UNSUPPORTED);
            continue;
        }
        ASSERT_EQ(crc, 0);
        ASSERT_LE(count, maxCount);
        // Corners keep one pixel away from each edge. For w = 2 the allowed range runs from 1 to
        // 0, so images less than 3 pixels wide or high must report no corners.
        for (int i = 0; i < count; ++i) {
            ASSERT_GE(pts[i].x, 1.0f);
            ASSERT_LE(pts[i].x, float(w - 2));
            ASSERT_GE(pts[i].y, 1.0f);
            ASSERT_LE(pts[i].y, float(h - 2));
        }
    }
}

// Draws valid and invalid settings together, works out which calls must be refused, and checks the
// results of the others.
TEST(AlignKitRobust, FlowWithHostilePointsFlagsAndCriteria) {
    std::mt19937_64 rng(123);
    int ran = 0, refused = 0;
    for (int t = 0; t < 500; ++t) {
        const int w = 1 + int(rng() % 64), h = 1 + int(rng() % 64), extra = int(rng() % 8);
        const Grey ga = RandomGrey(w, h, rng), gb = RandomGrey(w, h, rng);
        Strided a(ga, extra), b(gb, extra);
        QTZDcmMat ma, mb;
        QTZDcmInitMatHeader(&ma, h, w, 0, a.data.get(), a.step);
        QTZDcmInitMatHeader(&mb, h, w, 0, b.data.get(), b.step);
        const int levels = int(rng() % 7) - 1;
        const uint32_t flags = uint32_t(rng() % 10);
        const int wx = 1 + int(rng() % 20), wy = 1 + int(rng() % 20);
        const QTZDcmTermCriteria crit{int32_t(rng() % 5), int32_t(rng() % 300) - 50, OddValue(rng, -1, 2)};
        // Pyramid buffers of exactly the size the levels take, given some of the time.
        int32_t need = 0;
        // A negative level count is sized as 0, so the buffers exist even for calls that are
        // expected to fail.
        const bool sized = QTZDcmGetPyramidBufSize(w, h, levels < 0 ? 0 : levels, &need) == 0;
        ASSERT_TRUE(sized || levels < 0);
        // One byte more than needed keeps the block non-empty when need is 0. Zeroing it below
        // means that a call whose flags make it use the given pyramids reads defined bytes.
        std::unique_ptr<uint8_t[]> pa(new uint8_t[size_t(need) + 1]), pb(new uint8_t[size_t(need) + 1]);
        std::memset(pa.get(), 0, size_t(need) + 1);
        std::memset(pb.get(), 0, size_t(need) + 1);
        QTZDcmMat ya, yb;
        QTZDcmInitMatHeader(&ya, 1, need > 0 ? need : 1, 0, pa.get(), 0);
        QTZDcmInitMatHeader(&yb, 1, need > 0 ? need : 1, 0, pb.get(), 0);
        const bool givePyr = rng() & 1;
        const int n = 1 + int(rng() % 12);
        std::unique_ptr<QTZDcmPoint2D32f[]> prev(new QTZDcmPoint2D32f[size_t(n)]), next(new QTZDcmPoint2D32f[size_t(n)]);
        std::unique_ptr<uint8_t[]> st(new uint8_t[size_t(n)]);
        std::unique_ptr<float[]> err(new float[size_t(n)]);
        for (int i = 0; i < n; ++i) {
            prev[i] = {OddValue(rng, -10, float(w + 10)), OddValue(rng, -10, float(h + 10))};
            // The output points start out odd as well, in case the flags make the call read them
            // as a starting guess.
            next[i] = {OddValue(rng, -10, float(w + 10)), OddValue(rng, -10, float(h + 10))};
        }
        const int32_t rc = QTZDcmCalcOpticalFlowPyrLK(nullptr, &ma, &mb, givePyr ? &ya : nullptr, givePyr ? &yb : nullptr,
                                                      prev.get(), next.get(), n, wx, wy, levels, st.get(), err.get(), crit,
                                                      flags);
        // Mirrors the library's refusals and has to change with them: half windows below 2, flags
        // of 8 or 9, flag bits 1 or 2 without pyramid buffers, negative levels, and criteria types
        // outside 1 to 3. Odd iteration counts and a NaN epsilon are not on the list, so such
        // calls must succeed.
        const bool bad = wx < 2 || wy < 2 || flags > 7 || (!givePyr && (flags & 3)) || levels < 0 ||
                         crit.type < 1 || crit.type > 3;
        if (bad) {
            ASSERT_NE(rc, 0) << t;
            ++refused;
            continue;
        }
        ASSERT_EQ(rc, 0) << t;
        ++ran;
        for (int i = 0; i < n; ++i) {
            ASSERT_LE(st[i], 1);
            // Positions and errors are checked only for points reported as found; a lost point may
            // leave anything there.
            if (st[i]) {
                ASSERT_TRUE(std::isfinite(next[i].x) && std::isfinite(next[i].y)) << t;
                ASSERT_TRUE(std::isfinite(err[i])) << t;
            }
            // A start that is not finite must be reported as lost. For huge but finite starts the
            // status is left open.
            if (!std::isfinite(prev[i].x) || !std::isfinite(prev[i].y)) {
                ASSERT_EQ(st[i], 0);
            }
        }
    }
    // Both outcomes must occur often enough, or a shift in the random draws could leave one branch
    // practically untested.
    EXPECT_GT(ran, 50);
    EXPECT_GT(refused, 50);
}

}  // namespace
