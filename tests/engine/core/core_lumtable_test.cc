// Luminance match tables by deciles, histograms over pitched planes, and the two plane
// helpers beside them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "support/engine_context.h"
#include "support/wrap.h"

namespace {

struct Hist {
    int32_t h[256] = {};
    Hist& Fill(int lo, int hi, int32_t per) {
        for (int b = lo; b <= hi; ++b) h[b] += per;
        return *this;
    }
    Hist& At(int b, int32_t n) {
        h[b] += n;
        return *this;
    }
    int32_t Total() const {
        int32_t t = 0;
        for (int32_t v : h) t += v;
        return t;
    }
};

struct TableCase {
    const char* name;
    Hist source, target;
    std::vector<std::pair<int, int>> expect;  // bin, value
};

TEST(MatchTableY, DecileCases) {
    const TableCase cases[] = {
        // One bin holding every decile: deciles step one bin at a time, the bin maps onto itself.
        {"one bin", Hist().At(100, 1000), Hist().At(100, 1000),
         {{0, 0}, {50, 50}, {99, 99}, {100, 100}, {105, 105}, {109, 109}, {110, 109}, {255, 109}}},
        // Darkest decile above the reference's: the straight line from (0, 0), no dark-end change.
        {"dark decile above", Hist().At(100, 1000), Hist().At(50, 1000),
         {{0, 0}, {50, 25}, {99, 49}, {100, 50}, {109, 59}, {200, 59}}},
        // The second segment's slope continued down to the dark end.
        {"dark end continued", Hist().Fill(0, 99, 10), Hist().Fill(100, 199, 10),
         {{0, 100}, {4, 104}, {8, 108}, {9, 109}, {19, 119}, {99, 199}, {120, 199}}},
        // 30% in bins 0-2, 70% at 255: no second slope at the first decile above 3, the
        // straight segments stay.
        {"dark end without slope", Hist().At(0, 100).At(1, 100).At(2, 100).At(255, 700), Hist().Fill(0, 99, 10),
         {{0, 9}, {1, 19}, {2, 29}, {128, 33}, {254, 38}, {255, 99}}},
        // Bright end: the mean of the two slopes meeting at the ninth decile.
        {"bright end", Hist().Fill(100, 189, 10).At(249, 100), Hist().Fill(0, 99, 10),
         {{189, 89}, {200, 95}, {248, 123}, {249, 99}, {255, 99}}},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.source.Total(), c.target.Total());
        uint8_t table[256];
        std::memset(table, 0xEE, sizeof(table));
        ASSERT_EQ(QTZD_GetMatchTableY(table, c.source.h, c.target.h, c.source.Total(), 0), 0);
        for (const auto& [bin, value] : c.expect) EXPECT_EQ(table[bin], value) << "bin " << bin;
    }
}

TEST(MatchTableY, ModeTwoPullsTheTopDown) {
    // Source's ninth decile at 254 or above, target's top at 224 or above: the top decile
    // becomes one above the ninth.
    Hist s = Hist().Fill(0, 1, 1).At(254, 898).At(255, 100);
    Hist t = Hist().Fill(0, 1, 1).At(100, 898).At(240, 100);
    uint8_t t0[256], t2[256];
    ASSERT_EQ(QTZD_GetMatchTableY(t0, s.h, t.h, s.Total(), 0), 0);
    ASSERT_EQ(QTZD_GetMatchTableY(t2, s.h, t.h, s.Total(), 2), 0);
    EXPECT_EQ(t0[255], 240);
    EXPECT_EQ(t2[255], 109);
    EXPECT_EQ(t0[254], 100);
    EXPECT_EQ(t2[254], 100);
    EXPECT_EQ(t0[127], 50);
    EXPECT_EQ(QTZD_GetMatchTableY(nullptr, s.h, t.h, 1, 0), 2);
}

TEST(MatchTable, HistogramsReadOnlyTheWidth) {
    // Padding bytes of another value must not enter the histogram.
    const int w = 20, h = 10;
    __tag_KETH_OFFSCREEN* ref = tz_engine::MakeRecord(w, h, KETH_FORMAT_I444);
    __tag_KETH_OFFSCREEN* frm = tz_engine::MakeRecord(w, h, KETH_FORMAT_I444);
    std::vector<uint8_t> padded(size_t(w + 12) * h, 250);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ref->plane[0][size_t(y) * size_t(ref->pitch[0]) + size_t(x)] = 100;
            frm->plane[0][size_t(y) * size_t(frm->pitch[0]) + size_t(x)] = 100;
            padded[size_t(y) * size_t(w + 12) + size_t(x)] = 100;
        }
    int32_t hist[256];
    ASSERT_EQ(QTZD_GetHist(hist, padded.data(), w, h, w + 12), 0);
    EXPECT_EQ(hist[100], w * h);
    EXPECT_EQ(hist[250], 0);
    EXPECT_EQ(QTZD_GetHist(hist, padded.data(), w, h, w - 1), 2);

    uint8_t table[256];
    ASSERT_EQ(QTZD_GetMatchTable(0, ref, frm, table), 0);
    EXPECT_EQ(table[100], 100);
    EXPECT_EQ(table[50], 50);
    EXPECT_EQ(table[200], 109);
    {
        tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, 1);
        std::memset(table, 7, sizeof(table));
        EXPECT_EQ(QTZD_GetMatchTable(0, ref, frm, table), 4);
        EXPECT_EQ(table[100], 7);
    }
    EXPECT_EQ(QTZD_GetMatchTable(0, nullptr, frm, table), 2);
    tz_engine::FreeRecord(ref);
    tz_engine::FreeRecord(frm);
}

TEST(LumImageByTable, MapsLumaInsideTheWidth) {
    __tag_KETH_OFFSCREEN* im = tz_engine::MakeRecord(6, 4, KETH_FORMAT_I444);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < im->pitch[0]; ++x) im->plane[0][size_t(y) * size_t(im->pitch[0]) + size_t(x)] = uint8_t(x * 10 + y);
    std::memset(im->plane[1], 33, size_t(im->pitch[1]) * 4);
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(255 - i);
    ASSERT_EQ(QTZD_LumImageByTable(im, table), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < im->pitch[0]; ++x) {
            const uint8_t v = im->plane[0][size_t(y) * size_t(im->pitch[0]) + size_t(x)];
            EXPECT_EQ(v, x < 6 ? uint8_t(255 - (x * 10 + y)) : uint8_t(x * 10 + y)) << x << "," << y;
        }
    EXPECT_EQ(im->plane[1][0], 33);
    EXPECT_EQ(QTZD_LumImageByTable(im, nullptr), 2);
    tz_engine::FreeRecord(im);
}

TEST(SetZeroByCrop, ClearsLumaOutsideTheCropOnly) {
    struct Case {
        uint32_t format;
        bool cleared;
    } cases[] = {{KETH_FORMAT_I420, true}, {KETH_FORMAT_I422, true}, {KETH_FORMAT_NV12, true},
                 {KETH_FORMAT_NV21, true}, {KETH_FORMAT_I444, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        tz_engine::EngineContext ctx(2, 16, 12, 1);
        _tag_QTZD_ENGINE* e = ctx.engine();
        e->cropRect = {2, 3, 13, 9};
        __tag_KETH_OFFSCREEN* im = tz_engine::MakeRecord(16, 12, c.format);
        ASSERT_NE(im, nullptr);
        for (int y = 0; y < 12; ++y) std::memset(im->plane[0] + size_t(y) * size_t(im->pitch[0]), 77, size_t(im->pitch[0]));
        std::memset(im->plane[1], 55, size_t(im->pitch[1]) * 6);
        ASSERT_EQ(QTZD_SetZeroByCrop(e, im), 0);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool inside = x >= 2 && x < 13 && y >= 3 && y < 9;
                EXPECT_EQ(im->plane[0][size_t(y) * size_t(im->pitch[0]) + size_t(x)], (inside || !c.cleared) ? 77 : 0)
                    << x << "," << y;
            }
        EXPECT_EQ(im->plane[1][0], 55);
        // A crop reaching past the picture clears nothing beyond it.
        e->cropRect = {-5, -5, 100, 100};
        for (int y = 0; y < 12; ++y) std::memset(im->plane[0] + size_t(y) * size_t(im->pitch[0]), 77, size_t(im->pitch[0]));
        ASSERT_EQ(QTZD_SetZeroByCrop(e, im), 0);
        EXPECT_EQ(im->plane[0][0], 77);
        tz_engine::FreeRecord(im);
    }
}

}  // namespace
