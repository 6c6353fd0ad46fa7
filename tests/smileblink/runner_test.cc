// The cascade runners against a plain reading of the table format on random crops, for
// every compiled-in table; stage sums past 32 bits; the halved integrals of the eye path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "portrait.h"
#include "smileblink/cascade_internal.h"
#include "smileblink/engine_common.h"
#include "smileblink/models/models.h"
#include "smileblink/smileblink.h"
#include "support/support.h"

namespace {

// Keeps the low 32 bits, as 32-bit arithmetic does on overflow: 2^31 comes out as -2^31.
int32_t Wrap32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// A crop's exact integral images, as the reference reads them.
struct Exact {
    int w = 0, h = 0;
    // Row 0 and column 0 are zeros, so S(x, y) is the sum of the pixels strictly above and left of
    // (x, y), and a rectangle at the edge needs no special case.
    std::vector<int64_t> sum, sq;  // (h + 1) x (w + 1)
    int64_t S(int x, int y) const { return sum[size_t(y) * size_t(w + 1) + size_t(x)]; }
    int64_t Q(int x, int y) const { return sq[size_t(y) * size_t(w + 1) + size_t(x)]; }
};

Exact Integrate(const std::vector<uint8_t>& px, int w, int h) {
    Exact e;
    e.w = w, e.h = h;
    e.sum.assign(size_t(w + 1) * size_t(h + 1), 0);
    e.sq = e.sum;
    for (int y = 1; y <= h; ++y)
        for (int x = 1; x <= w; ++x) {
            const int64_t p = px[size_t(y - 1) * size_t(w) + size_t(x - 1)];
            const size_t i = size_t(y) * size_t(w + 1) + size_t(x);
            // The areas above and to the left both contain the corner block, so it is taken off
            // once.
            e.sum[i] = p + e.S(x - 1, y) + e.S(x, y - 1) - e.S(x - 1, y - 1);
            e.sq[i] = p * p + e.Q(x - 1, y) + e.Q(x, y - 1) - e.Q(x - 1, y - 1);
        }
    return e;
}

// A rectangle sum as the format defines it: 16-bit, from halved corners on the eye path
// (where a result one below 0 stands for 0).
int64_t Rect(const Exact& e, bool eye, int x, int y, int w, int h) {
    // Halving each corner before subtracting loses odd bits: corners 1, 2, 2, 3 enclose nothing,
    // yet they halve to 0 - 1 - 1 + 1 = -1, which the mask turns into 65,535 and the return into
    // 0.
    auto c = [&](int cx, int cy) { return eye ? e.S(cx, cy) >> 1 : e.S(cx, cy); };
    const int64_t r = (c(x, y) - c(x + w, y) - c(x, y + h) + c(x + w, y + h)) & 0xFFFF;
    return eye && r == 0xFFFF ? 0 : r;
}

// The table read word by word and run on one window, in 64-bit arithmetic.
int32_t Reference(const uint32_t* t, bool eye, const Exact& e, int x0, int y0, int64_t* margin) {
    // The header holds the byte size, stage count, classifier total, window width and height; the
    // stages start at word 5. A result of 0 means a window without contrast, -1 acceptance, and k
    // a rejection at stage k, counted from 1.
    const int W = int(t[3]), H = int(t[4]), stages = int(t[1]);
    const int64_t inner = Rect(e, eye, x0 + 1, y0 + 1, W - 2, H - 2);
    const int64_t s = eye ? (inner == 0xFFFF ? 0 : 2 * inner) : inner;
    const int64_t q = e.Q(x0 + W - 1, y0 + H - 1) - e.Q(x0 + 1, y0 + H - 1) - e.Q(x0 + W - 1, y0 + 1) + e.Q(x0 + 1, y0 + 1);
    // Area times the sum of squares less the squared sum, which is the variance times the squared
    // area. The window's one-pixel border is left out: a 20 x 14 window counts 18 x 12 = 216
    // pixels. Zero or less returns before the margin is written.
    const int64_t var = int64_t(W - 2) * (H - 2) * int64_t(uint32_t(q)) - s * s;
    if (var <= 0) return 0;
    // The root of a double can be slightly off for large values, so the two loops settle on the
    // exact floor, the largest sigma whose square does not exceed var.
    int64_t sigma = int64_t(std::sqrt(double(var)));
    while (sigma * sigma > var) --sigma;
    while ((sigma + 1) * (sigma + 1) <= var) ++sigma;
    if (sigma < 1) return 0;
    const int64_t inv = (int64_t(1) << 27) / sigma;
    const uint32_t* p = t + 5;
    int64_t m = 0;
    for (int st = 0; st < stages; ++st) {
        // A stage is its classifier count, 13 counts by type, the threshold, then for each
        // classifier 2 parameter words, 48 lookup words and 8 bytes of rectangles. The three
        // arrays follow one another, so their positions depend on n.
        const int n = int(p[0]);
        int type = 0, left = int(p[1]);
        const int32_t threshold = int32_t(p[14]);
        const uint32_t* params = p + 15;
        const uint32_t* luts = params + 2 * n;
        const uint8_t* geo = reinterpret_cast<const uint8_t*>(luts + 48 * n);
        int64_t sum = 0;
        for (int k = 0; k < n; ++k) {
            while (left == 0 && type < 12) left = int(p[1 + ++type]);
            // Classifiers are stored in order of type; the loop above skips types with a count of
            // 0 before one is taken from the current type.
            --left;
            const uint8_t* g = geo + 8 * k;
            auto R = [&](int rx, int ry, int rw, int rh) { return Rect(e, eye, x0 + rx, y0 + ry, rw, rh); };
            int64_t f;
            if (type == 4) {
                // Type 4 has two equal rectangles on a diagonal: the second starts where the first
                // ends in both directions. Both count twice against the rectangle in bytes 0 to 3.
                f = 2 * R(g[4], g[5], g[6], g[7]) + 2 * R(g[4] + g[6], g[5] + g[7], g[6], g[7]) - R(g[0], g[1], g[2], g[3]);
            } else {
                // The second rectangle weighted by the first one's area over its own.
                const int64_t weight = (int64_t(g[2]) * g[3]) / (int64_t(g[6]) * g[7]);
                f = weight * R(g[4], g[5], g[6], g[7]) - R(g[0], g[1], g[2], g[3]);
            }
            const int32_t offset = int32_t(params[2 * k]), scale = int32_t(params[2 * k + 1]);
            // Doubling f makes up for the halved corners of the eye path. The sum is cut to 32
            // bits before the shift, so a large product may change sign here, and the runner has
            // to match that.
            const int32_t tt = Wrap32(int64_t(offset) + (eye ? 2 * f : f) * inv) >> 14;
            // The product wraps before the division by 47, so the two steps cannot be swapped for
            // large scales.
            const int32_t factor = eye ? scale : Wrap32(int64_t(48) * scale) / 47;
            int32_t bin = Wrap32(int64_t(factor) * tt) >> 20;
            bin = bin < 0 ? 0 : (bin > 47 ? 47 : bin);
            sum += int32_t(luts[48 * k + bin]);
        }
        // A sum equal to the threshold is a rejection. The margin then holds only the excess of
        // the stages passed before, so it is 0 after a rejection at stage 1.
        if (sum <= threshold) {
            *margin = m;
            return st + 1;
        }
        m += sum - threshold;
        p = reinterpret_cast<const uint32_t*>(geo + 8 * n);
    }
    *margin = m;
    return -1;
}

// A cascade bound to its path's integral images, as the engines bind theirs.
struct Bound {
    YOVRI_HAARCASCADE* c = nullptr;
    YOVRI_IMAGE* sum = nullptr;
    YOVRI_IMAGE* sq = nullptr;
    bool eye;
    Bound(const uint32_t* table, bool eyePath) : eye(eyePath) {
        c = YOVRI_zqLoadHidScaledHaarCascade_SAVEMEM(table, eye ? 6 : 5, nullptr);
        // The image of squares is one larger each way than the largest crop the tests integrate,
        // 60 x 60 for the eye and 48 x 38 otherwise. Rows of sums have 64 entries whatever the
        // crop's width.
        sum = tzsb::CreateZeroedImage(64, eye ? 63 : 41, YOVRI_DEPTH_16S, nullptr);
        sq = tzsb::CreateZeroedImage(eye ? 61 : 49, eye ? 61 : 39, YOVRI_DEPTH_32S, nullptr);
        tzsb::BindCascade(c, sum, sq);
    }
    ~Bound() {
        tzsb::ReleaseCascade(&c, nullptr);
        YOVRI_qzqReleaseImage(&sum, nullptr);
        YOVRI_qzqReleaseImage(&sq, nullptr);
    }
    // Overwrites the images the cascade is bound to, so it has to come before Run, which then sees
    // the latest crop. The strides are the images' own, not the crop's.
    void Integrate(const std::vector<uint8_t>& px, int w, int h) {
        (eye ? YOVRI_IntegralImage_8u16u_32s_C1R_Compress : YOVRI_IntegralImage_8u16u_32s_C1R)(
            px.data(), w, reinterpret_cast<uint16_t*>(sum->imageData), sum->widthStep,
            reinterpret_cast<uint32_t*>(sq->imageData), sq->widthStep, uint32_t(w), uint32_t(h));
    }
    int32_t Run(int x, int y, int64_t* margin) {
        int32_t inv = 0;
        return eye ? YOVRI_zqRunHaarClassifierCascade_Blink_SaveMem_ResizeImage(c, x, y, margin, 0, &inv)
                   : YOVRI_zqRunHaarClassifierCascade_Smile_SaveMem_ResizeImage(c, x, y, margin, 0, &inv);
    }
};

// Crops of the portraits (where the tables find things) and of seeded noise, grey.
std::vector<uint8_t> RandomCrop(tz_test::Rng& rng, const std::vector<sbtest::Portrait>& portraits, int w, int h) {
    std::vector<uint8_t> px(size_t(w) * size_t(h));
    if (portraits.empty() || rng.Range(0, 3) == 0) {
        // Blocks of noise with flat and black patches: zero sums and wrapped corners.
        const int cell = int(rng.Range(1, 6));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) px[size_t(y) * size_t(w) + size_t(x)] = uint8_t((x / cell + y / cell) % 5 == 0 ? 0 : 255);
        for (auto& v : px)
            if (rng.Range(0, 2) == 0) v = uint8_t(rng.Range(0, 255));
        return px;
    }
    const sbtest::Portrait& p = portraits[size_t(rng.Range(0, int64_t(portraits.size()) - 1))];
    const int fw = p.face[2] - p.face[0] + 1;
    const int side = int(rng.Range(fw / 4, fw / 2));
    const int cx = int(rng.Range(p.face[0], p.face[2] - side)), cy = int(rng.Range(p.face[1], p.face[3] - side));
    YOVRI_IMAGE img{uint32_t(sizeof(YOVRI_IMAGE)), w, h, YOVRI_DEPTH_8U, 1, w, px.data()};
    sbtest::Grey g = p.picture;
    __tag_KETH_OFFSCREEN d = g.Descriptor();
    // The source height follows the crop's proportions: a side of 60 for a 48 x 36 crop reads 60 *
    // 36 / 48 = 45 rows.
    YOVRI_zqCvtSizeColor(&img, cx, cy, side, side * h / w, &d, int32_t(rng.Range(0, 1)), 1);
    return px;
}

TEST(Runners, AgreeWithAPlainReadingOfEveryTable) {
    // Noise alone rarely gets past the first stages: the portraits must be there.
    TZ_REQUIRE_PEERS("djpeg");
    const std::vector<sbtest::Portrait> portraits = sbtest::LoadPortraits();
    ASSERT_FALSE(portraits.empty()) << "the portrait fixtures did not load";
    tz_test::Rng rng(20240610);
    const int crops = tz_test::kUnderEmulator ? 6 : 40;
    for (const tzsb::ModelTableInfo& t : tzsb::kModelTables) {
        const bool eye = std::strstr(t.name, "Blink") != nullptr;
        ASSERT_EQ(t.words[0], 4 * t.wordCount) << t.name;
        Bound b(t.words, eye);
        const int W = int(t.words[3]), H = int(t.words[4]);
        int accepted = 0, deep = 0, windows = 0;
        for (int i = 0; i < crops; ++i) {
            const int w = eye ? int(rng.Range(W + 2, 60)) : int(rng.Range(W + 2, 48));
            const int h = eye ? w : int(rng.Range(H + 2, 38));
            const std::vector<uint8_t> px = RandomCrop(rng, portraits, w, h);
            b.Integrate(px, w, h);
            const Exact e = Integrate(px, w, h);
            for (int y = 0; y + H <= h; ++y)
                for (int x = 0; x + W <= w; ++x) {
                    // Unequal start values make a runner that does not write its margin fail the
                    // comparison below. Reference leaves the margin unset when it returns 0, hence
                    // the check on r1.
                    int64_t m1 = -1, m2 = -2;
                    const int32_t r1 = b.Run(x, y, &m1), r2 = Reference(t.words, eye, e, x, y, &m2);
                    ASSERT_EQ(r1, r2) << t.name << " crop " << i << " window " << x << "," << y;
                    if (r1 != 0) {
                        ASSERT_EQ(m1, m2) << t.name << " crop " << i << " window " << x << "," << y;
                    }
                    accepted += r1 == -1;
                    // Counts windows accepted or rejected at stage 3 or later. A table with a
                    // single stage can only count through acceptance.
                    deep += r1 == -1 || r1 > 2;
                    ++windows;
                }
        }
        // The comparison reached past the first stages.
        EXPECT_GT(deep, 0) << t.name << ": " << windows << " windows, " << accepted << " accepted";
    }
}

// Every table keeps the format's window, stages and classifiers per stage: the engines'
// configuration words count on them.
TEST(Tables, KeepTheFormatsWindowsStagesAndCounts) {
    struct Want {
        int W, H;
        std::vector<uint32_t> counts;
        uint32_t bytes;
    };
    // Rows follow the order of kModelTables. The sizes derive from the counts: one stage of 67
    // classifiers takes 5 + 15 + 67 * 52 = 3,504 words, or 14,016 bytes.
    const Want want[tzsb::kModelTableCount] = {
        {20, 14, {3, 10, 15, 20, 30, 45, 55, 65, 75, 85, 90, 100}, 124084},
        {20, 14, {10, 20, 25, 30, 40, 50, 60, 70, 80, 90}, 99420},
        {20, 14, {10, 20, 25, 30, 40, 50, 60, 70, 55}, 75440},
        {20, 14, {10, 20, 25, 30, 40, 50, 60, 64}, 62692},
        {20, 14, {10, 20, 25, 30, 40, 50, 60, 60}, 61860},
        {20, 14, {8, 14, 17, 20, 26, 31, 33, 17}, 35028},
        {20, 14, {67}, 14016},
        {19, 12, {10, 20, 25, 30, 35, 40, 50, 60, 70, 24}, 76332},
        {24, 17, {3, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 115704}};
    uint32_t total = 0;
    for (int i = 0; i < tzsb::kModelTableCount; ++i) {
        const tzsb::ModelTableInfo& t = tzsb::kModelTables[i];
        const Want& w = want[i];
        ASSERT_EQ(t.wordCount * 4, w.bytes) << t.name;
        EXPECT_EQ(t.words[0], w.bytes) << t.name;
        ASSERT_EQ(t.words[1], w.counts.size()) << t.name;
        EXPECT_EQ(t.words[3], uint32_t(w.W)) << t.name;
        EXPECT_EQ(t.words[4], uint32_t(w.H)) << t.name;
        const uint32_t* p = t.words + 5;
        uint32_t classifiers = 0;
        for (uint32_t c : w.counts) {
            ASSERT_EQ(p[0], c) << t.name;
            uint32_t byType = 0;
            for (int k = 1; k <= 13; ++k) byType += p[k];
            EXPECT_EQ(byType, c) << t.name;
            classifiers += c;
            p += 15 + 2 * c + 48 * c + 2 * c;
        }
        EXPECT_EQ(t.words[2], classifiers) << t.name;
        // Walking the stages by their counts has to end exactly at the table's end, so leftover
        // words or a short table show up here.
        EXPECT_EQ(p, t.words + t.wordCount) << t.name;
        total += w.bytes;
    }
    EXPECT_EQ(total, 664576u);
}

// One stage of 100 classifiers whose lookup values add up past 2^31: the sum is 64-bit.
TEST(Runners, StageSumsPastThirtyTwoBits) {
    const int n = 100, W = 20, H = 14;
    for (int32_t threshold : {2000000000, -2000000000}) {
        // 100 * 35,000,000 is 3,500,000,000. Wrapped to 32 bits it would be -794,967,296 and miss
        // the threshold of 2,000,000,000; the negative sum would wrap to 794,967,296 and wrongly
        // pass -2,000,000,000.
        for (int32_t value : {35000000, -35000000}) {
            std::vector<uint32_t> t = {0, 1, uint32_t(n), uint32_t(W), uint32_t(H), uint32_t(n)};
            for (int k = 0; k < 13; ++k) t.push_back(k == 0 ? uint32_t(n) : 0u);
            t.push_back(uint32_t(threshold));
            for (int k = 0; k < n; ++k) t.push_back(1), t.push_back(1);
            // All 48 entries hold the same value, so the stage sum does not depend on the pixels.
            for (int k = 0; k < 48 * n; ++k) t.push_back(uint32_t(value));
            // The bytes in little-endian order are x 0, y 0, width 4, height 2, then 0, 0, 2, 2,
            // which gives the weight 8 / 4 = 2.
            for (int k = 0; k < n; ++k) t.push_back(0x02040000u), t.push_back(0x02020000u);  // type 0: 4 x 2 less twice its left half
            t[0] = uint32_t(4 * t.size());
            for (bool eye : {false, true}) {
                Bound b(t.data(), eye);
                tz_test::Rng rng(7);
                std::vector<uint8_t> px(size_t(W + 4) * size_t(H + 4));
                // Noise gives the window contrast; a flat one could return 0 before any stage ran.
                rng.Fill(px.data(), px.size());
                b.Integrate(px, W + 4, H + 4);
                int64_t m = 0;
                const int32_t r = b.Run(1, 1, &m);
                const int64_t sum = int64_t(n) * value;
                EXPECT_EQ(r, sum > threshold ? -1 : 1) << threshold << " " << value << " eye " << eye;
                // The largest margin is 3,500,000,000 + 2,000,000,000 = 5,500,000,000, which is
                // past 32 bits as well.
                EXPECT_EQ(m, sum > threshold ? sum - threshold : 0);
            }
        }
    }
}

// The eye path's halved corners: every rectangle sum is within one of half the true sum,
// and a true sum of 0 never comes out as 65,535.
TEST(Integral, HalvedSumsNeverGoNegative) {
    tz_test::Rng rng(99);
    for (int round = 0; round < 20; ++round) {
        const int w = 60, h = 60;
        std::vector<uint8_t> px(size_t(w) * h);
        rng.Fill(px.data(), px.size());
        // Black blocks with odd pixels around them.
        for (int k = 0; k < 6; ++k) {
            const int bx = int(rng.Range(0, w - 10)), by = int(rng.Range(0, h - 10));
            for (int y = by; y < by + 10; ++y)
                for (int x = bx; x < bx + 10; ++x) px[size_t(y) * w + size_t(x)] = 0;
        }
        std::vector<uint16_t> sum(64 * 63);
        std::vector<uint32_t> sq(61 * 61);
        YOVRI_IntegralImage_8u16u_32s_C1R_Compress(px.data(), w, sum.data(), 128, sq.data(), 4 * 61, w, h);
        const Exact e = Integrate(px, w, h);
        for (int i = 0; i < 2000; ++i) {
            // A white 24 x 17 rectangle sums to 104,040, too much for 16 bits, while half of it,
            // 52,020, fits.
            const int rw = int(rng.Range(1, 24)), rh = int(rng.Range(1, 17));
            const int x = int(rng.Range(0, w - rw)), y = int(rng.Range(0, h - rh));
            const int64_t exact = e.S(x + rw, y + rh) - e.S(x, y + rh) - e.S(x + rw, y) + e.S(x, y);
            const int32_t r = tzsb::RectSum<true>(sum.data(), x, y, rw, rh);
            EXPECT_GE(r, 0);
            EXPECT_LE(std::abs(2 * int64_t(r) - exact), 2) << x << "," << y << " " << rw << "x" << rh;
            // Corners 0, 1, 1, 2 enclose nothing but halve to 0, 0, 0, 1, so a result of 1 is
            // allowed here.
            if (exact == 0) {
                EXPECT_LE(r, 1);
            }
        }
    }
}

}  // namespace
