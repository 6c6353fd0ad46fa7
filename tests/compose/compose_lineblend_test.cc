// Map rows at full resolution and the row blends and copies against per-pixel models; the
// one-thread blend at the picture's right edge and after a wider paste.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "blend_fixtures.h"
#include "compose/compose.h"
#include "engine/engine.h"
#include "support/support.h"

namespace {

// The interpolated value of a map row pair at full-size column x, computed on its own.
template <class T>
int64_t MapValue(const std::vector<T>& map, int mapW, int mapH, int sy, int fy, int s, int x0, int x1, int x) {
    // The two map rows around a full-size row are sy - 1 and sy. At either end both collapse to
    // one row, so lo - up is zero and fy has no effect: with mapH 4, sy 2 pairs rows 1 and 2,
    // while sy 3 or more uses row 3 twice and sy 0 or less uses row 0 twice.
    const int up = sy <= 0 ? 0 : sy >= mapH - 1 ? mapH - 1 : sy - 1;
    const int lo = sy <= 0 ? 0 : sy >= mapH - 1 ? mapH - 1 : sy;
    // A map sample sits at the middle of its cell, so map column m lies at full-size column m *
    // cell + h. Horizontal interpolation is possible only between the first centre, h, and the
    // last, mapW * cell - h. The caller handles shift 0 itself.
    const int64_t cell = int64_t{1} << s, h = cell / 2;
    const int64_t a = std::max<int64_t>(h, x0), b = std::min<int64_t>(mapW * cell - h, x1);
    auto at = [&](int row, int64_t col) { return int64_t{map[size_t(row) * mapW + size_t(col)]}; };
    // Happens when the range lies wholly in a border half cell, for instance columns 0 to 1 at
    // shift 2, where a is 2 and b is 1. A map one column wide always ends here, as its first and
    // last centres coincide; only the vertical step is left.
    if (a >= b) {
        // No sample centre in range: the nearest map column.
        const int col = x0 >= mapW * cell - h ? mapW - 1 : 0;
        return (at(up, col) * cell * cell + fy * (at(lo, col) - at(up, col)) * cell) >> (2 * s);
    }
    // Outside [a, b) the nearest interpolated column.
    const int64_t c = std::clamp<int64_t>(x, a, b - 1);
    // Because c stays below mapW * cell - h, sx is at most mapW - 2, so reading column sx + 1
    // below stays in the row.
    const int64_t sx = (c - h) >> s, fx = (c - h) - sx * cell;
    const int64_t top = at(up, sx) * cell + fx * (at(up, sx + 1) - at(up, sx));
    const int64_t bot = at(lo, sx) * cell + fx * (at(lo, sx + 1) - at(lo, sx));
    // Both directions are kept scaled by cell until this one shift by 2 * s, so the value is
    // truncated once; shifting after each direction could give a different result. Negative values
    // round down: at shift 1 a sum of -3 becomes -1.
    return (top * cell + fy * (bot - top)) >> (2 * s);
}

TEST(MapRows, UpsamplingEdgeCase) {
    const std::vector<uint8_t> map = {0, 100, 0, 100};
    std::vector<uint16_t> line(8, 999);
    int left = -1, right = -1;
    // Cells are 4 wide with centres at columns 2 and 6. Columns 0 to 2 give 0, then each column
    // adds a quarter of 100. Columns 6 and 7 repeat column 5, the last interpolated one, which is
    // why the line ends at 75 and never reaches 100.
    QTZV_BlendingImageCalLineMask(line.data(), 0, 8, 0, map.data(), 2, 2, 0, 2, &left, &right);
    EXPECT_EQ(line, (std::vector<uint16_t>{0, 0, 0, 25, 50, 75, 75, 75}));
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 8);
    // A weight line of 0 everywhere gives an empty range: left past right.
    const std::vector<uint8_t> none(4, 0);
    line.assign(32, 999);
    // The range 5 to 30 runs far past the 8 columns this map covers, so the line is first enlarged
    // to 32 entries. The values expected for an empty range are the bounds rounded inward to 4 and
    // crossed over: 30 down to 28 for left, 5 up to 8 for right.
    QTZV_BlendingImageCalLineMask(line.data(), 5, 30, 0, none.data(), 2, 2, 0, 2, &left, &right);
    EXPECT_EQ(left, 28);
    EXPECT_EQ(right, 8);
    // Shift 0: plain copies of the row.
    const std::vector<uint8_t> row = {1, 2, 3, 4, 5, 6};
    // Map row 1 is 4, 5, 6. Column 1 reads 5 and column 2 reads 6; columns 3 and 4 are past the
    // 3-wide map and repeat its last value.
    QTZV_BlendingImageCalLineMask(line.data(), 1, 5, 1, row.data(), 3, 2, 0, 0, &left, &right);
    EXPECT_EQ(std::vector<uint16_t>(line.begin() + 1, line.begin() + 5), (std::vector<uint16_t>{5, 6, 6, 6}));
}

TEST(MapRows, AllThreeLinesFollowTheModel) {
    tz_test::Rng rng(0x3a);
    for (int round = 0; round < 400; ++round) {
        const int s = int(rng.Range(0, 4)), mapW = int(rng.Range(1, 12)), mapH = int(rng.Range(1, 6));
        const int W = mapW << s;
        std::vector<uint8_t> m8(size_t(mapW) * mapH);
        std::vector<int16_t> m16(m8.size());
        for (size_t i = 0; i < m8.size(); ++i) {
            // Every fourth round uses a sparse map of 0 and 255, so that long stretches of zero
            // weight test the blend range; the other rounds use the full byte range.
            m8[i] = round % 4 == 0 ? (rng.Range(0, 3) == 0 ? 255 : 0) : uint8_t(rng.Range(0, 255));
            m16[i] = int16_t(rng.Range(-16, 16));
        }
        // x1 starts at x0 + 1, so the range is never empty here. The row index goes from -1 to
        // mapH to reach the clamps at both ends of the map.
        const int x0 = int(rng.Range(0, W - 1)), x1 = int(rng.Range(x0 + 1, W));
        const int sy = int(rng.Range(-1, mapH)), fy = int(rng.Range(0, (1 << s) - 1));
        // One entry more than the width leaves a column past the end to check for overruns. The
        // filler 7777 can't come from a byte map or from deltas between -16 and 16.
        std::vector<uint16_t> mask(size_t(W) + 1, 7777), band(mask), delta(mask);
        int left, right;
        QTZV_BlendingImageCalLineMask(mask.data(), x0, x1, sy, m8.data(), mapW, mapH, fy, s, &left, &right);
        // The mask and band lines are made from the same map, so the single model value v below
        // checks both.
        QTZV_BlendingImageCalLineBlending(band.data(), x0, x1, sy, m8.data(), mapW, mapH, fy, s);
        QTZD_BlendingDelataY(delta.data(), x0, x1, sy, m16.data(), mapW, mapH, fy, s);
        int first = -1, last = -1;
        for (int x = 0; x <= W; ++x) {
            if (x < x0 || x >= x1) {
                ASSERT_EQ(mask[x], 7777);
                ASSERT_EQ(delta[x], 7777);
                continue;
            }
            // At shift 0 there is no interpolation and the row is sy itself, clamped to the map,
            // not the pair sy - 1 and sy used for larger shifts.
            const int64_t v = s == 0 ? m8[size_t(std::clamp(sy, 0, mapH - 1)) * mapW + x]
                                     : MapValue(m8, mapW, mapH, sy, fy, s, x0, x1, x);
            const int64_t d = s == 0 ? m16[size_t(std::clamp(sy, 0, mapH - 1)) * mapW + x]
                                     : MapValue(m16, mapW, mapH, sy, fy, s, x0, x1, x);
            ASSERT_EQ(mask[x], v) << "s " << s << " x " << x;
            ASSERT_EQ(band[x], v);
            ASSERT_EQ(int16_t(delta[x]), d);
            if (v > 0) {
                if (first < 0) first = x;
                last = x;
            }
        }
        // The blend range covers every column of non-zero weight, rounded out to 4.
        if (first >= 0) {
            EXPECT_LE(left, first);
            EXPECT_GE(right, last + 1);
            EXPECT_EQ(left % 4, 0);
            EXPECT_EQ(right % 4, 0);
        }
        // and stays within the columns asked for, rounded out.
        if (left < right) {
            // For a range of 5 to 30 this allows left to be 4 at the lowest and right to be 32 at
            // the highest.
            EXPECT_GE(left, x0 & ~3);
            EXPECT_LE(right, (x1 + 3) & ~3);
        }
    }
}

TEST(MapRows, CopySpanIsTheFirstRunOf255) {
    struct Case { std::vector<uint8_t> row; int x0, x1, s, left, right; };
    // Each row is one map line of 6 columns. In the first case the cells are 4 wide, so map
    // columns 1 to 3 give 4 to 16, and the separate 255 in the last column is ignored.
    const Case cases[] = {
        {{0, 255, 255, 255, 0, 255}, 0, 24, 2, 4, 16},
        {{255, 255, 255, 255, 255, 255}, 0, 24, 2, 0, 24},
        {{255, 255, 255, 255, 255, 255}, 2, 22, 1, 4, 12},  // rounded inward to 4, cut at the map
        {{0, 0, 0, 0, 0, 0}, 0, 24, 2, 0, 0},
        {{0, 255, 0, 0, 0, 0}, 8, 24, 2, 8, 8},             // the run lies before the range
    };
    for (const Case& c : cases) {
        int left = -1, right = -1;
        QTZV_BlendingImageWhiteMask(c.x0, c.x1, 0, c.row.data(), 6, 1, c.s, &left, &right);
        // For an empty span only left == right matters; the position at which it is empty is left
        // open, so the numbers in the table are not compared.
        if (c.left == c.right) {
            EXPECT_EQ(left, right);
        } else {
            EXPECT_EQ(left, c.left);
            EXPECT_EQ(right, c.right);
        }
    }
}

// Per-pixel model of one row blend or copy of any layout.
struct RowSet {
    std::vector<uint8_t> y, c1, c2;  // c1: interleaved or U, c2: V
};
// Applies the expected result of one row to dst in place. Luma is handled per pixel, then chroma
// per pair of columns; delta, band and weight play no part in a copy.
void ModelRow(uint32_t f, bool copy, int row, int x0, int x1, const RowSet& src, RowSet* dst,
              const std::vector<uint16_t>& delta, const std::vector<uint16_t>& band,
              const std::vector<uint16_t>& weight, const uint8_t* table) {
    const bool inter = f == KETH_FORMAT_NV12 || f == KETH_FORMAT_NV21;
    // Without a table some row functions leave the row as it is: the I420 copy, and the blends of
    // every layout but I422. The other copies and the I422 blend go on with the source luma
    // unchanged.
    if (!table && (copy ? f == KETH_FORMAT_I420 : f != KETH_FORMAT_I422)) return;
    for (int x = x0; x < x1; ++x) {
        // Columns are taken in groups of 4 counted from x0, not from column 0. The band value at
        // the group's first column decides whether the whole group gets its delta, while each
        // pixel's own band value scales it.
        const int g = x0 + (x - x0) / 4 * 4;
        int v = table ? table[src.y[x]] : src.y[x];
        if (copy) {
            dst->y[x] = uint8_t(v);
            continue;
        }
        // The shift rounds down, so the two signs differ: delta 16 at band 255 adds 15, but delta
        // -16 at band 255 takes away 16.
        if (table && band[g] != 0) v = std::clamp(v + ((int16_t(delta[x]) * int(band[x])) >> 8), 0, 255);
        dst->y[x] = uint8_t((dst->y[x] * (256 - weight[x]) + 128 + weight[x] * v) >> 8);
    }
    // Where two luma rows share a chroma row, a copy writes chroma on even rows only. A blend
    // mixes it on odd rows too, and I422 has chroma for every row.
    if (copy && f != KETH_FORMAT_I422 && (row & 1)) return;
    // Both ends round down to even, so a range of 5 to 9 touches the pairs at 4 and 6 and leaves
    // out the one at 8. The pair takes the weight of its odd column, which is always below x1.
    // Chroma never goes through the table.
    for (int x = x0 & ~1; x < (x1 & ~1); x += 2) {
        const int w = weight[x + 1];
        auto mix = [&](uint8_t d, uint8_t s) { return copy ? s : uint8_t((d * (256 - w) + 128 + s * w) >> 8); };
        if (inter) {
            dst->c1[x] = mix(dst->c1[x], src.c1[x]);
            dst->c1[x + 1] = mix(dst->c1[x + 1], src.c1[x + 1]);
        } else {
            dst->c1[x / 2] = mix(dst->c1[x / 2], src.c1[x / 2]);
            dst->c2[x / 2] = mix(dst->c2[x / 2], src.c2[x / 2]);
        }
    }
}

TEST(RowBlends, EveryLayoutFollowsThePerPixelModel) {
    // An odd width leaves a last luma column without a chroma pair: 60 interleaved bytes or 30 per
    // plane serve 61 columns.
    const int W = 61;
    tz_test::Rng rng(0x61);
    uint8_t table[256];
    // Falls from 255 to 128 as the input rises, so a missed or doubled lookup changes nearly every
    // pixel.
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(255 - i / 2);
    for (uint32_t f : {KETH_FORMAT_NV12, KETH_FORMAT_NV21, KETH_FORMAT_I420, KETH_FORMAT_I422}) {
        const bool inter = f == KETH_FORMAT_NV12 || f == KETH_FORMAT_NV21;
        const size_t cb = inter ? size_t(2 * (W / 2)) : size_t(W / 2);
        for (int round = 0; round < 300; ++round) {
            RowSet src, dst;
            for (auto* v : {&src.y, &dst.y}) v->resize(W);
            for (auto* v : {&src.c1, &src.c2, &dst.c1, &dst.c2}) v->resize(cb);
            for (auto* v : {&src.y, &dst.y, &src.c1, &src.c2, &dst.c1, &dst.c2}) rng.Fill(v->data(), v->size());
            std::vector<uint16_t> delta(W), band(W), weight(W);
            for (int x = 0; x < W; ++x) {
                delta[x] = uint16_t(int16_t(rng.Range(-16, 16)));
                band[x] = uint16_t(rng.Range(0, 3) == 0 ? 0 : rng.Range(0, 255));
                weight[x] = uint16_t(rng.Range(0, 4) == 0 ? 255 : rng.Range(0, 255));
            }
            // x1 may equal x0, so empty ranges are covered, and these must change nothing.
            const int x0 = int(rng.Range(0, W - 1)), x1 = int(rng.Range(x0, W));
            const int row = int(rng.Range(0, 9));
            const bool copy = round % 3 == 0;
            const uint8_t* t = round % 7 == 0 ? nullptr : table;
            // The model has to start from the same random destination as the function, so the copy
            // is taken before the call. Whole buffers are compared afterwards, which also catches
            // writes outside the range.
            RowSet want = dst;
            ModelRow(f, copy, row, x0, x1, src, &want, delta, band, weight, t);
            uint8_t* c2 = dst.c2.data();
            const uint8_t* s2 = src.c2.data();
            if (inter) {
                if (copy) QTZV_LineBlendNV21NV12_Copy(dst.y.data(), dst.c1.data(), src.y.data(), src.c1.data(), row, x0, x1, t);
                else QTZV_LineBlendNV21NV12(dst.y.data(), dst.c1.data(), src.y.data(), src.c1.data(), row, x0, x1,
                                            delta.data(), band.data(), weight.data(), t);
            } else if (f == KETH_FORMAT_I420) {
                if (copy) QTZV_LineBlendI420_Copy(dst.y.data(), dst.c1.data(), c2, src.y.data(), src.c1.data(), s2, row, x0, x1, t);
                else QTZV_LineBlendI420(dst.y.data(), dst.c1.data(), c2, src.y.data(), src.c1.data(), s2, row, x0, x1,
                                        delta.data(), band.data(), weight.data(), t);
            } else {
                if (copy) QTZV_LineBlendI422_Copy(dst.y.data(), dst.c1.data(), c2, src.y.data(), src.c1.data(), s2, row, x0, x1, t);
                else QTZV_LineBlendI422(dst.y.data(), dst.c1.data(), c2, src.y.data(), src.c1.data(), s2, row, x0, x1,
                                        delta.data(), band.data(), weight.data(), t);
            }
            ASSERT_EQ(dst.y, want.y) << std::hex << f << std::dec << " [" << x0 << ", " << x1 << ") copy " << copy;
            ASSERT_EQ(dst.c1, want.c1) << std::hex << f;
            // For the interleaved layouts c2 is never passed on as a plane, so here it must simply
            // keep its random bytes.
            ASSERT_EQ(dst.c2, want.c2) << std::hex << f;
        }
    }
}

TEST(RowBlends, FullWeightAndFirstBandColumnCases) {
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(i);
    std::vector<uint8_t> dy = {0, 255, 0, 0}, sy = {255, 255, 100, 100};
    std::vector<uint8_t> duv(4, 0), suv(4, 0);
    const std::vector<uint16_t> weight(4, 255), delta = {16, 16, 16, 16};
    const std::vector<uint16_t> band = {0, 255, 255, 255};  // the first column decides
    // Band 0 in column 0 switches the delta off for all four pixels; otherwise the last two would
    // be 115, not 100. Weight 255 still keeps 1/256 of the old pixel: 255 over 0 gives (128 + 255
    // * 255) >> 8 = 254, and over 255 it gives 255.
    QTZV_LineBlendNV21NV12(dy.data(), duv.data(), sy.data(), suv.data(), 0, 0, 4, delta.data(), band.data(),
                           weight.data(), table);
    EXPECT_EQ(dy, (std::vector<uint8_t>{254, 255, 100, 100}));
}

// Every byte of the picture outside the rect is as before.
void ExpectOnlyInside(const tz_scene::Image& before, const tz_scene::Image& after, uint32_t f, __tag_rect r,
                      int H) {
    const bool inter = f == KETH_FORMAT_NV12 || f == KETH_FORMAT_NV21;
    for (int k = 0; k < (inter ? 2 : 3); ++k) {
        const int rows = k == 0 ? H : f == KETH_FORMAT_I422 ? H : H / 2;
        // Rows are compared over the full pitch, so any padding after the last pixel must be
        // unchanged as well.
        const int pitch = after.desc.pitch[k];
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < pitch; ++x) {
                // Converts a byte position to luma columns and rows. An interleaved byte already
                // has its luma column, whereas a planar chroma byte stands for column 2 * x.
                const int lx = (k == 0 || inter) ? x : 2 * x, ly = (k == 0 || f == KETH_FORMAT_I422) ? y : 2 * y;
                const bool inside = lx >= r.left && lx < r.right && ly >= r.top && ly < r.bottom;
                if (inside) continue;
                ASSERT_EQ(after.planes[k][size_t(y) * pitch + x], before.planes[k][size_t(y) * pitch + x])
                    << "plane " << k << " at " << x << "," << y;
            }
    }
}

TEST(BlendRect, PastesAtTheRightEdgeStayInsideTheirRect) {
    // Maps 501 wide at factor 2 reach past a 1002-wide picture: sample centres run to 1001.
    for (int W : {1002, 1003}) {
        for (uint32_t f : {KETH_FORMAT_NV21, KETH_FORMAT_I420, KETH_FORMAT_I422}) {
            const int H = 120;
            tz_blend::Paste p(W, H, f, 2, __tag_rect{700, 0, W + 300, H}, 501);
            std::fill(p.mask.begin(), p.mask.end(), uint8_t(255));
            std::fill(p.band.begin(), p.band.end(), uint8_t(128));
            std::fill(p.interior.begin(), p.interior.end(), uint8_t(0));
            // Map column 500 is the last one and covers full-size columns 1000 and 1001, right
            // against the edge of the narrower picture.
            for (int y = 0; y < p.mapH; ++y) p.interior[size_t(y) * p.mapW + 500] = 255;
            const tz_scene::Image before = p.result;
            const __tag_rect r{900, 10, W, 100};
            ASSERT_EQ(p.BlendRect(r), 0);
            ExpectOnlyInside(before, p.result, f, r, H);
            // Without this check a blend that did nothing would pass.
            EXPECT_FALSE(tz_blend::SamePixels(before, p.result));
        }
    }
}

TEST(BlendRect, NarrowerPasteAfterAWiderOneStaysInside) {
    const int W = 640, H = 96;
    for (uint32_t f : {KETH_FORMAT_NV12, KETH_FORMAT_I420, KETH_FORMAT_I422}) {
        tz_blend::Paste p(W, H, f, 4, __tag_rect{0, 0, W, H});
        std::fill(p.mask.begin(), p.mask.end(), uint8_t(200));
        ASSERT_EQ(p.BlendRect(__tag_rect{100, 0, 600, H}), 0);
        // Taken after the wide paste, so only changes made by the second, narrower one count.
        const tz_scene::Image before = p.result;
        const __tag_rect r{402, 20, 598, 60};  // left 4k + 2: the lines hold the wider paste left of it
        ASSERT_EQ(p.BlendRect(r), 0);
        ExpectOnlyInside(before, p.result, f, r, H);
        EXPECT_FALSE(tz_blend::SamePixels(before, p.result));
    }
}

TEST(BlendRect, FullMaskWithoutRecordIsTheTablePerPixel) {
    // Weight 255 everywhere, no band, no record: each luma byte is (d + 128 + 255 T[s]) >> 8
    // with s the frame's own pixel.
    const int W = 96, H = 40;
    tz_blend::Paste p(W, H, KETH_FORMAT_I420, 2, __tag_rect{0, 0, W, H}, 0, false);
    std::fill(p.mask.begin(), p.mask.end(), uint8_t(255));
    std::fill(p.band.begin(), p.band.end(), uint8_t(0));
    std::fill(p.interior.begin(), p.interior.end(), uint8_t(0));
    const tz_scene::Image before = p.result;
    // The rect's edges are all multiples of 4, so rounding can't move them and the loops can use
    // the same numbers.
    ASSERT_EQ(p.BlendRect(__tag_rect{8, 4, 88, 36}), 0);
    for (int y = 4; y < 36; ++y)
        for (int x = 8; x < 88; ++x) {
            // One index serves both pictures, which relies on frame and result having the same
            // luma pitch.
            const size_t i = size_t(y) * p.result.desc.pitch[0] + x;
            const int d = before.planes[0][i], s = p.table[p.frame.planes[0][i]];
            ASSERT_EQ(p.result.planes[0][i], (d + 128 + 255 * s) >> 8) << x << "," << y;
        }
    // Unsupported layouts and bad maps.
    __tag_rect r{0, 0, W, H};
    tz_scene::Image grey = tz_scene::ToFormat(tz_blend::Random(W, H, 5), KETH_FORMAT_GREY);
    // An unsupported source layout returns 0, the same as a finished blend, so the return value
    // alone doesn't show that pixels were written. A map width of 0 or a last argument of 7
    // returns 2.
    EXPECT_EQ(QTZV_blendRect(&p.e, p.lines.data(), &grey.desc, &p.result.desc, p.strip, p.delta.data(), p.mask.data(),
                             p.band.data(), p.mapW, p.mapH, &r, p.table, p.shift, 1), 0);
    EXPECT_EQ(QTZV_blendRect(&p.e, p.lines.data(), &p.frame.desc, &p.result.desc, p.strip, p.delta.data(),
                             p.mask.data(), p.band.data(), 0, p.mapH, &r, p.table, p.shift, 1), 2);
    EXPECT_EQ(QTZV_blendRect(&p.e, p.lines.data(), &p.frame.desc, &p.result.desc, p.strip, p.delta.data(),
                             p.mask.data(), p.band.data(), p.mapW, p.mapH, &r, p.table, p.shift, 7), 2);
    __tag_rect odd{13, 11, 50, 30};
    ASSERT_EQ(QTZV_blendRect(&p.e, p.lines.data(), &p.frame.desc, &p.result.desc, p.strip, p.delta.data(),
                             p.mask.data(), p.band.data(), p.mapW, p.mapH, &odd, p.table, p.shift, 1), 0);
    // The rect is passed by pointer and the call writes the rounded corner back: 13 becomes 12 and
    // 11 becomes 10. A caller that reuses its rect gets the moved one.
    EXPECT_EQ(odd.left, 12);
    EXPECT_EQ(odd.top, 10);
}

}  // namespace
