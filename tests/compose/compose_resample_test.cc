// The crop-and-downscale resampler: every member bitwise equal to a model built from the
// tap table (four layouts, odd crops, stepped chroma rows), the dispatcher's rounding,
// refusals and allocation, the rectangle refresh against the whole picture's reduction,
// and the worked cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "compose/compose.h"
#include "support/scene.h"
#include "support/support.h"
#include "support/wrap.h"

namespace {

using Member = void (*)(const __tag_KETH_OFFSCREEN*, __tag_KETH_OFFSCREEN*, const __tag_rect*);

// The member table: luma taps, chroma columns of the two outputs of a pair, and the 4:2:0
// chroma row rule (0 exact, 1 stepped, 2 one row per output row).
struct Row {
    // Two neighbouring outputs span 2n luma columns, which are n chroma columns, so first and
    // second are offsets from 0 to n - 1 within that shared cell. They may overlap: for n = 5 both
    // outputs read column 2. The luma taps serve columns and rows alike.
    int n;
    std::vector<int> taps, first, second;
    int rule;
};
// Model looks a factor up as kTable[n - 2], so the rows must stay in order without gaps. Factor 1
// has no row because Model computes it in a branch of its own.
const Row kTable[] = {
    {2, {0, 1}, {0}, {1}, 2},
    {3, {0, 2}, {0, 1}, {1, 2}, 0},
    {4, {0, 2}, {0, 1}, {2, 3}, 0},
    {5, {0, 2, 4}, {0, 1, 2}, {2, 3, 4}, 0},
    {6, {0, 2, 4}, {0, 1, 2}, {3, 4, 5}, 0},
    {7, {0, 3, 6}, {0, 1, 3}, {3, 5, 6}, 0},
    {8, {0, 3, 6}, {0, 1, 3}, {4, 5, 7}, 0},
    {9, {0, 3, 6}, {0, 1, 3}, {4, 6, 7}, 1},
    {10, {0, 4, 8}, {0, 2, 4}, {5, 7, 9}, 0},
    {11, {0, 3, 6, 9}, {0, 1, 3, 4}, {5, 7, 8, 10}, 1},
    {12, {0, 3, 6, 9}, {0, 1, 3, 4}, {6, 7, 9, 10}, 0},
    {13, {0, 4, 8, 12}, {0, 2, 4, 6}, {6, 8, 10, 12}, 1},
    {14, {0, 4, 8, 12}, {0, 2, 4, 6}, {7, 9, 11, 13}, 0},
};

// Truncating mean by tap count; nine taps give floor(sum / 9), one less on a positive
// multiple of 9.
int Mean(int sum, int n) {
    // The nine-tap case matters for flat areas: nine samples of 77 sum to 693 and give 76, while
    // 692 also gives 76. A sum of 0 stays 0 and never goes negative.
    switch (n) {
        case 1: return sum;
        case 2: return sum >> 1;
        case 4: return sum >> 2;
        case 9: return sum / 9 - (sum > 0 && sum % 9 == 0 ? 1 : 0);
        case 16: return sum >> 4;
    }
    // A tap count outside the list means the table and the row rules no longer fit together, so
    // the test fails here instead of comparing against a made-up mean.
    ADD_FAILURE() << "tap count " << n;
    return 0;
}

// Reads single samples through the descriptor, which it only borrows. Y takes luma coordinates, C
// takes coordinates counted in chroma samples, so callers halve columns, and rows where needed,
// before the call. The flag u picks U when true and V when false, whichever order or plane the
// format stores them in.
struct Source {
    const __tag_KETH_OFFSCREEN* d;
    int Y(int x, int y) const { return d->plane[0][size_t(y) * d->pitch[0] + x]; }
    int C(bool u, int c, int r) const {
        switch (d->format) {
            case 0x801: return d->plane[1][size_t(r) * d->pitch[1] + 2 * c + (u ? 0 : 1)];
            case 0x802: return d->plane[1][size_t(r) * d->pitch[1] + 2 * c + (u ? 1 : 0)];
            default: return d->plane[u ? 1 : 2][size_t(r) * d->pitch[u ? 1 : 2] + c];
        }
    }
    // Holds for the four layouts in kLayouts, of which only 0x603 has one chroma row per luma row.
    bool is420() const { return d->format != 0x603; }
};

// The planes are tightly packed, with w as the row step. A default object is 0 x 0, and
// Dest::Holds given one demands that no byte of the destination has changed.
struct Planes {
    int w = 0, h = 0;
    std::vector<uint8_t> c[3];
};

// The model, straight from the table, for an already rounded crop of W x H at (L, T).
Planes Model(const Source& s, int n, int L, int T, int W, int H) {
    Planes o;
    o.w = W / n;
    o.h = H / n;
    for (auto& p : o.c) p.assign(size_t(o.w) * o.h, 0);
    // Chroma columns count from this one start, not from each pixel's own position. With L = 3 it
    // is 1, so outputs 0 and 1 share chroma column 1 although their luma columns are 3 and 4.
    const int c0 = L >> 1;  // floor for L >= 0
    for (int j = 0; j < o.h; ++j)
        for (int i = 0; i < o.w; ++i) {
            int y, u, v;
            if (n == 1) {
                y = s.Y(L + i, T + j);
                // The clamp is at the picture's edge, not the crop's: with L = 4 the first output
                // has c = 2 and prev = 1, a column left of the crop. Only a crop starting at
                // chroma column 0 repeats its first column.
                const int c = c0 + i / 2, prev = std::max(c - 1, 0);
                // Row pairs count from the crop's top. With T = 1 outputs 0 and 1 both read chroma
                // row 0, although the second one's luma row is 2.
                const int r = s.is420() ? (T >> 1) + j / 2 : T + j;
                // U and V are averaged on opposite pixels of a pair: U on the odd one, V on the
                // even one. Both averages truncate and both look back to the previous column,
                // never ahead.
                u = (i % 2 == 0) ? s.C(true, c, r) : (s.C(true, prev, r) + s.C(true, c, r)) >> 1;
                v = (i % 2 == 0) ? (s.C(false, prev, r) + s.C(false, c, r)) >> 1 : s.C(false, c, r);
            } else {
                const Row& row = kTable[n - 2];
                int sum = 0;
                for (int b : row.taps)
                    for (int a : row.taps) sum += s.Y(L + n * i + a, T + n * j + b);
                y = Mean(sum, int(row.taps.size() * row.taps.size()));
                std::vector<int> rows;
                if (!s.is420()) {
                    for (int a : row.taps) rows.push_back(T + n * j + a);
                } else if (row.rule == 2) {
                    // At factor 2 an output row covers two luma rows, which is one chroma row, so
                    // no vertical averaging is left to do.
                    rows.push_back((T >> 1) + j);
                } else if (row.rule == 0) {
                    // The luma row is halved after the tap is added, so an odd top shifts the
                    // pattern. Factor 3 from T = 1 reads luma rows 4 and 6 for j = 1, hence chroma
                    // rows 2 and 3.
                    for (int a : row.taps) rows.push_back((T + n * j + a) >> 1);
                } else {
                    // Here the halved pattern of output row 0 is reused and moved: by n per pair
                    // of rows and by n / 2, rounded down, for the odd one. Factor 11 from T = 0
                    // reads rows 5, 6, 8 and 9 for j = 1, where halving the luma rows would give
                    // 5, 7, 8 and 10.
                    for (int a : row.taps) rows.push_back(((T + a) >> 1) + n * (j / 2) + (j % 2 ? n / 2 : 0));
                }
                // Even outputs take the left set of the cell and odd ones the right set, while i /
                // 2 moves on by n chroma columns per pair.
                const std::vector<int>& cols = i % 2 == 0 ? row.first : row.second;
                int su = 0, sv = 0;
                for (int r : rows)
                    for (int c : cols) {
                        su += s.C(true, c0 + n * (i / 2) + c, r);
                        sv += s.C(false, c0 + n * (i / 2) + c, r);
                    }
                // The count depends on the layout as well as the factor: at factor 2 a 4:2:0
                // source has one chroma tap and 4:2:2 has two, so the divisor comes from the lists
                // actually built.
                const int taps = int(rows.size() * cols.size());
                u = Mean(su, taps);
                v = Mean(sv, taps);
            }
            o.c[0][size_t(j) * o.w + i] = uint8_t(y);
            o.c[1][size_t(j) * o.w + i] = uint8_t(u);
            o.c[2][size_t(j) * o.w + i] = uint8_t(v);
        }
    return o;
}

// A 0x604 destination larger than any output, filled with a sentinel.
struct Dest {
    int w, h, pitch;
    std::vector<uint8_t> planes[3];
    __tag_KETH_OFFSCREEN d{};
    // The descriptor points into this object's own vectors, so a copied Dest would still describe
    // the original's planes. The extra bytes per row are padding that Holds checks too, which
    // catches a row written past its width.
    Dest(int width, int height, int extra = 5) : w(width), h(height), pitch(width + extra) {
        d.format = KETH_FORMAT_I444;
        d.width = w;
        d.height = h;
        for (int k = 0; k < 3; ++k) {
            // Each plane gets its own sentinel, 0xC3, 0xC4 or 0xC5, so bytes carried from one
            // untouched plane to another would show as well.
            planes[k].assign(size_t(pitch) * h, uint8_t(0xC3 + k));
            d.plane[k] = planes[k].data();
            d.pitch[k] = pitch;
        }
    }
    // True when the output region holds the model and every other byte its sentinel.
    ::testing::AssertionResult Holds(const Planes& m, int x0 = 0, int y0 = 0) const {
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < pitch; ++x) {
                    // The model may sit anywhere in the destination; x0 and y0 give its top left
                    // corner. The test guards the lookup below, since m.c has no entries outside
                    // the m.w x m.h region.
                    const bool in = x >= x0 && x < x0 + m.w && y >= y0 && y < y0 + m.h;
                    const int want = in ? m.c[k][size_t(y - y0) * m.w + (x - x0)] : 0xC3 + k;
                    const int got = planes[k][size_t(y) * pitch + x];
                    if (got != want)
                        return ::testing::AssertionFailure()
                               << "plane " << k << " at " << x << "," << y << ": " << got << " want " << want;
                }
        return ::testing::AssertionSuccess();
    }
};

// A random picture in the given layout with padded rows.
tz_scene::Image RandomImage(uint32_t format, int w, int h, tz_test::Rng& rng) {
    // Picture takes three planes of full size, chroma included, and ToFormat turns them into the
    // layout asked for. The generator is passed by reference and the tests seed it with constants,
    // so an added draw changes every picture and crop that follows in the same test.
    tz_scene::Picture p;
    p.width = w;
    p.height = h;
    for (auto* c : {&p.y, &p.u, &p.v}) {
        c->resize(size_t(w) * h);
        rng.Fill(c->data(), c->size());
    }
    tz_scene::Image img = tz_scene::ToFormat(p, format, int(rng.Range(0, 7)));
    // Independent chroma samples (not means of random pixels, which crowd the middle).
    for (int k = 1; k < 3; ++k) rng.Fill(img.planes[k].data(), img.planes[k].size());
    return img;
}

// The list may be longer than 8 and its length differs by layout; the test walks as many factors
// as it finds, so a member left out of the list goes unchecked.
struct Layout {
    uint32_t format;
    const char* name;
    std::vector<Member> members;  // index n - 1
};

// Pastes the layout's suffix onto the names for factors 1 to 8, in the ascending order that
// members[n - 1] relies on.
#define MEMBERS8(L)                                                                                        \
    ResampleImage1_##L, ResampleImage2_##L, ResampleImage3_##L, ResampleImage4_##L, ResampleImage5_##L, \
        ResampleImage6_##L, ResampleImage7_##L, ResampleImage8_##L
// Factors above 8 can only be reached by calling the members directly, since the dispatcher is
// expected to refuse 9 and 14 with code 3.
const Layout kLayouts[] = {
    {0x601, "YCBCR420_P",
     {MEMBERS8(YCBCR420_P), ResampleImage9_YCBCR420_P, ResampleImage10_YCBCR420_P, ResampleImage11_YCBCR420_P,
      ResampleImage12_YCBCR420_P, ResampleImage13_YCBCR420_P, ResampleImage14_YCBCR420_P}},
    {0x801, "YCBCR420_YPUV", {MEMBERS8(YCBCR420_YPUV)}},
    {0x802, "YCBCR420_YPVU", {MEMBERS8(YCBCR420_YPVU), ResampleImage9_YCBCR420_YPVU, ResampleImage10_YCBCR420_YPVU}},
    {0x603, "YCBCR422_P", {MEMBERS8(YCBCR422_P)}},
};
#undef MEMBERS8

TEST(Resampler, EveryMemberEqualsTheTapTableModel) {
    tz_test::Rng rng(21);
    for (const Layout& lay : kLayouts) {
        for (size_t idx = 0; idx < lay.members.size(); ++idx) {
            const int n = int(idx) + 1;
            for (int round = 0; round < 4; ++round) {
                SCOPED_TRACE(::testing::Message() << lay.name << " factor " << n << " round " << round);
                // The members are called without the dispatcher's rounding, so the crop must
                // already be a multiple of 2n both ways.
                const int W = 2 * n * int(rng.Range(1, 5)), H = 2 * n * int(rng.Range(1, 4));
                // Odd and even crop corners; two spare rows below keep 4:2:0 chroma inside.
                const int L = int(rng.Range(0, 9)), T = int(rng.Range(0, 9));
                const int w = L + W + int(rng.Range(0, 5)), h = T + H + 2 + int(rng.Range(0, 5));
                const tz_scene::Image src = RandomImage(lay.format, w, h, rng);
                // Three spare columns and two spare rows hold sentinels, so output beyond W / n x
                // H / n makes Holds fail.
                Dest dst(W / n + 3, H / n + 2);
                // Source crops are inclusive on the right and bottom, hence the - 1.
                const __tag_rect crop{L, T, L + W - 1, T + H - 1};
                lay.members[idx](&src.desc, &dst.d, &crop);
                EXPECT_TRUE(dst.Holds(Model(Source{&src.desc}, n, L, T, W, H)));
                if (n <= 8) {
                    // The dispatcher rounds a wider crop down to the same one.
                    Dest via(W / n + 3, H / n + 2);
                    // Fewer than 2n extra columns must vanish in the rounding: at factor 3 a crop
                    // of 12 + 5 = 17 columns goes back to 12. The extra rows stop at 2 because the
                    // picture is only sure to have two below the crop.
                    const __tag_rect wide{L, T, L + W - 1 + int(rng.Range(0, 2 * n - 1)),
                                          T + H - 1 + int(rng.Range(0, std::min(2 * n - 1, 2)))};
                    // The widened crop can leave the picture, which the dispatcher refuses, so
                    // such rounds skip the comparison.
                    if (wide.right < w && wide.bottom < h) {
                        EXPECT_EQ(ZEH_ScaleCropImage(nullptr, &src.desc, &via.d, &wide, n, 0), 0u);
                        // Both destinations have the same size and sentinels, so comparing whole
                        // vectors covers the padding and the spare rows too.
                        EXPECT_EQ(via.planes[0], dst.planes[0]);
                        EXPECT_EQ(via.planes[1], dst.planes[1]);
                        EXPECT_EQ(via.planes[2], dst.planes[2]);
                    }
                }
            }
        }
    }
}

TEST(Resampler, SteppedRowsOfAnOddTop) {
    // Factor 9 from top 1: output row 1 reads chroma rows 4, 6 and 7; factor 7 reads the
    // rows under its luma taps.
    tz_test::Rng rng(22);
    const tz_scene::Image src = RandomImage(0x601, 40, 44, rng);
    tz_scene::Image flat = src;
    // The copied descriptor is pointed at the copy's own planes, so that the rows filled below are
    // the ones the members read.
    flat.desc.plane[0] = flat.planes[0].data();
    flat.desc.plane[1] = flat.planes[1].data();
    flat.desc.plane[2] = flat.planes[2].data();
    // U constant per row: row r holds 10 r.
    for (int r = 0; r < 22; ++r)
        std::fill_n(flat.planes[1].data() + size_t(r) * flat.desc.pitch[1], flat.desc.pitch[1], uint8_t(10 * r));
    Dest dst(4, 4);
    // 18 x 36 luma samples starting at row 1, which factor 9 turns into 2 x 4 outputs.
    const __tag_rect crop{0, 1, 17, 36};
    // The base pattern is (1 + {0, 3, 6}) >> 1 = 0, 2, 3, and the odd output row adds 9 / 2 = 4.
    // Halving the luma rows 10, 13 and 16 instead would read 5, 6 and 8 and give 63, not 56. None
    // of the sums in this test is a multiple of 9, so plain division gives the expected values.
    ResampleImage9_YCBCR420_P(&flat.desc, &dst.d, &crop);
    // Three columns x rows {4, 6, 7}: (40 + 60 + 70) x 3 = 510 over 9 taps.
    EXPECT_EQ(dst.planes[1][size_t(dst.pitch) * 1], 510 / 9);
    // Row 0 reads rows 0, 2, 3.
    EXPECT_EQ(dst.planes[1][0], (3 * (0 + 20 + 30)) / 9);
    Dest d7(4, 6);
    const __tag_rect crop7{0, 1, 13, 28};
    ResampleImage7_YCBCR420_P(&flat.desc, &d7.d, &crop7);
    // Output row 1 of factor 7 from top 1: luma rows 8, 11, 14 -> chroma rows 4, 5, 7.
    EXPECT_EQ(d7.planes[1][size_t(d7.pitch) * 1], (3 * (40 + 50 + 70)) / 9);
}

TEST(Resampler, WorkedCases) {
    tz_test::Rng rng(23);
    // 640 x 480 with factor 3: 636 x 480 used, 212 x 160 out.
    const tz_scene::Image big = RandomImage(0x601, 640, 480, rng);
    Dest d3(220, 170);
    ASSERT_EQ(ZEH_ScaleCropImage(nullptr, &big.desc, &d3.d, nullptr, 3, 0), 0u);
    EXPECT_TRUE(d3.Holds(Model(Source{&big.desc}, 3, 0, 0, 636, 480)));

    // {0, 0, 9, 9} with factor 5 gives 2 x 2; {0, 0, 8, 9} gives nothing.
    Dest d5(4, 4);
    // Right is inclusive, so c10 is 10 columns wide, just one block of 2 x 5, and c9 has 9
    // columns, which round down to none. That is success with no output, not an error.
    const __tag_rect c10{0, 0, 9, 9}, c9{0, 0, 8, 9};
    ASSERT_EQ(ZEH_ScaleCropImage(nullptr, &big.desc, &d5.d, &c10, 5, 0), 0u);
    EXPECT_TRUE(d5.Holds(Model(Source{&big.desc}, 5, 0, 0, 10, 10)));
    Dest none(4, 4);
    ASSERT_EQ(ZEH_ScaleCropImage(nullptr, &big.desc, &none.d, &c9, 5, 0), 0u);
    EXPECT_TRUE(none.Holds(Planes{}));

    // Uniform blocks: nine taps give v - 1 (254 for 255), the other counts v itself.
    for (int v : {1, 77, 255}) {
        tz_scene::Picture p;
        p.width = 64;
        p.height = 64;
        p.y.assign(64 * 64, uint8_t(v));
        p.u = p.v = p.y;
        const tz_scene::Image img = tz_scene::ToFormat(p, 0x601);
        for (int n = 1; n <= 8; ++n) {
            Dest d(64, 64);
            ASSERT_EQ(ZEH_ScaleCropImage(nullptr, &img.desc, &d.d, nullptr, n, 0), 0u);
            // Factors 5 to 8 have three taps each way, so luma and chroma both average nine
            // samples. The bool becomes 0 or 1 and is subtracted: v = 1 gives 0.
            const int nine = n >= 5;
            EXPECT_EQ(d.planes[0][0], v - nine) << "factor " << n;
            EXPECT_EQ(d.planes[1][0], v - nine) << "factor " << n;
            // V is read at output (1, 1) so that the second chroma column set and an odd output
            // row are covered as well.
            EXPECT_EQ(d.planes[2][d.pitch + 1], v - nine) << "factor " << n;
        }
    }

    // Factor 1 from L = 0: U is U0, edge, U1, (U0 + U1) / 2; V is edge, V0, (V0 + V1) / 2,
    // V1; the missing column before 0 repeats column 0, and rows 0 and 1 share a chroma row.
    tz_scene::Image small = RandomImage(0x801, 8, 8, rng);
    uint8_t* c = small.planes[1].data();
    c[0] = 100, c[1] = 10, c[2] = 201, c[3] = 30;  // U0 V0 U1 V1
    Dest d1(8, 8);
    ASSERT_EQ(ZEH_ScaleCropImage(nullptr, &small.desc, &d1.d, nullptr, 1, 0), 0u);
    // 201 is odd on purpose: (100 + 201) >> 1 is 150, so rounding up would show. V at index 2 is
    // (10 + 30) >> 1 = 20.
    const int u[4] = {100, 100, 201, 150}, vv[4] = {10, 10, 20, 30};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d1.planes[1][i], u[i]) << i;
        EXPECT_EQ(d1.planes[2][i], vv[i]) << i;
        EXPECT_EQ(d1.planes[1][d1.pitch + i], u[i]) << i;
    }
    EXPECT_TRUE(d1.Holds(Model(Source{&small.desc}, 1, 0, 0, 8, 8)));
}

TEST(Resampler, LayoutsOfTheSameColoursAgree) {
    const std::vector<tz_scene::Portrait> portraits = tz_scene::LoadPortraits(true);
    ASSERT_EQ(portraits.size(), 2u) << "portrait fixtures or djpeg missing";
    const tz_scene::Scene scene = tz_scene::Scene::Tiled(486, 470, portraits, 3);
    // The three images are given different row padding where stated, so agreement also shows that
    // each member follows its own pitch.
    const tz_scene::Image a = tz_scene::ToFormat(scene.picture, 0x601, 3);
    const tz_scene::Image b = tz_scene::ToFormat(scene.picture, 0x801, 1);
    const tz_scene::Image c = tz_scene::ToFormat(scene.picture, 0x802);
    // An odd corner and a 478 x 457 size make the dispatcher round at each factor: factor 8 keeps
    // 464 x 448 and yields 58 x 56.
    const __tag_rect crop{3, 5, 480, 461};
    for (int n = 1; n <= 8; ++n) {
        Dest da(490, 470), db(490, 470), dc(490, 470);
        ASSERT_EQ(ZEH_ScaleCropImage(nullptr, &a.desc, &da.d, &crop, n, 0), 0u);
        ASSERT_EQ(ZEH_ScaleCropImage(nullptr, &b.desc, &db.d, &crop, n, 0), 0u);
        ASSERT_EQ(ZEH_ScaleCropImage(nullptr, &c.desc, &dc.d, &crop, n, 0), 0u);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(da.planes[k], db.planes[k]) << "factor " << n << " plane " << k;
            EXPECT_EQ(db.planes[k], dc.planes[k]) << "factor " << n << " plane " << k;
        }
    }
}

TEST(Resampler, FourToThree) {
    tz_test::Rng rng(24);
    const tz_scene::Image src = RandomImage(0x601, 50, 40, rng);
    Dest d(40, 30);
    // 32 x 24 samples from an odd corner, which is 8 groups of four columns by 6 groups of four
    // rows. Each group of four becomes three, giving 24 x 18.
    const __tag_rect crop{3, 5, 3 + 32 - 1, 5 + 24 - 1};
    ResampleImage_4_3_YCBCR420_P(&src.desc, &d.d, &crop);
    Planes m;
    m.w = 24;
    m.h = 18;
    for (auto& p : m.c) p.resize(24 * 18);
    const Source s{&src.desc};
    // Samples are picked, not averaged: index 1 of every four is dropped. Picks 2 and 3 lie over
    // the same chroma column, so cpick repeats 1.
    const int pick[3] = {0, 2, 3}, cpick[3] = {0, 1, 1};
    for (int g = 0; g < 6; ++g)
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 8; ++k)
                for (int q = 0; q < 3; ++q) {
                    const size_t o = size_t(3 * g + r) * 24 + 3 * k + q;
                    // The top of 5 is added before the row is halved for chroma: group 0 reads
                    // luma rows 5, 7 and 8 and so chroma rows 2, 3 and 4.
                    const int row = 5 + 4 * g + pick[r];
                    m.c[0][o] = uint8_t(s.Y(3 + 4 * k + pick[q], row));
                    // The leading 1 is the crop's left edge halved, 3 >> 1, and each group of four
                    // luma columns moves on by two chroma columns.
                    m.c[1][o] = uint8_t(s.C(true, 1 + 2 * k + cpick[q], row >> 1));
                    m.c[2][o] = uint8_t(s.C(false, 1 + 2 * k + cpick[q], row >> 1));
                }
    EXPECT_TRUE(d.Holds(m));
    // Too small a crop writes nothing.
    Dest e(8, 8);
    // Three columns are one short of a group of four, although the 11 rows would hold two groups.
    const __tag_rect tiny{0, 0, 2, 10};
    ResampleImage_4_3_YCBCR420_P(&src.desc, &e.d, &tiny);
    EXPECT_TRUE(e.Holds(Planes{}));
}

TEST(Resampler, Refusals) {
    tz_test::Rng rng(25);
    const tz_scene::Image src = RandomImage(0x601, 64, 48, rng);
    // In these cases code 2 goes with a bad factor or crop and code 3 with a factor or source
    // format that is not supported. Where useCrop is false the crop field is ignored and null is
    // passed.
    struct Case {
        const char* what;
        uint32_t format;
        int factor;
        __tag_rect crop;
        bool useCrop;
        uint32_t code;
    } cases[] = {
        {"factor 0", 0x601, 0, {}, false, 2},
        {"factor -3", 0x601, -3, {}, false, 2},
        {"factor 9", 0x601, 9, {}, false, 3},
        {"factor 14", 0x601, 14, {}, false, 3},
        {"planar 4:4:4 source", 0x604, 1, {}, false, 3},
        {"half-height chroma source", 0x602, 2, {}, false, 3},
        {"grey source", 0x701, 2, {}, false, 3},
        {"crop left below 0", 0x601, 2, {-1, 0, 15, 15}, true, 2},
        {"crop past the width", 0x601, 2, {0, 0, 64, 15}, true, 2},
        {"crop past the height", 0x601, 2, {0, 0, 15, 48}, true, 2},
        {"inverted crop", 0x601, 2, {20, 0, 18, 15}, true, 2},
        {"inverted rows", 0x601, 2, {0, 20, 15, 18}, true, 2},
    };
    for (const Case& c : cases) {
        tz_scene::Image s = src;
        for (int k = 0; k < 3; ++k) s.desc.plane[k] = s.planes[k].data();
        // Only the format field changes; the planes and pitches stay those of a valid 0x601
        // picture, so the format alone has to cause the refusal.
        s.desc.format = c.format;
        Dest d(64, 48);
        EXPECT_EQ(ZEH_ScaleCropImage(nullptr, &s.desc, &d.d, c.useCrop ? &c.crop : nullptr, c.factor, 0), c.code)
            << c.what;
        EXPECT_TRUE(d.Holds(Planes{})) << c.what;
        // Refused before any plane is allocated.
        tz_wrap::FailNth(tz_wrap::Call::kMemAlloc, 0);
        // The same arguments with the allocate flag set and a blank destination must give the same
        // code, so validation does not depend on who supplies the planes.
        __tag_KETH_OFFSCREEN made{};
        EXPECT_EQ(ZEH_ScaleCropImage(nullptr, &s.desc, &made, c.useCrop ? &c.crop : nullptr, c.factor, 1), c.code)
            << c.what;
        EXPECT_EQ(tz_wrap::Count(tz_wrap::Call::kMemAlloc), 0) << c.what;
        EXPECT_EQ(made.plane[0], nullptr);
    }
    // An empty crop (one column short of 2N) is no error and writes nothing.
    Dest d(64, 48);
    // Zero has right = left - 1, an inclusive width of 4 - 5 + 1 = 0, which counts as empty. One
    // step further, as in the inverted cases above with 18 - 20 + 1 = -1, is refused.
    const __tag_rect narrow{0, 0, 8, 9}, zero{5, 5, 4, 4};
    EXPECT_EQ(ZEH_ScaleCropImage(nullptr, &src.desc, &d.d, &narrow, 5, 0), 0u);
    EXPECT_EQ(ZEH_ScaleCropImage(nullptr, &src.desc, &d.d, &zero, 2, 0), 0u);
    EXPECT_TRUE(d.Holds(Planes{}));

    // Destinations below the output: size, width field, pitch, format, planes.
    for (int what = 0; what < 6; ++what) {
        // 64 x 48 at factor 2 needs exactly 32 x 24, so each case spoils one property of a
        // destination that would otherwise fit.
        Dest small(32, 24);
        switch (what) {
            case 0: small.d.width = 31; break;
            case 1: small.d.height = 23; break;
            case 2: small.d.pitch[1] = 31; break;
            case 3: small.d.format = 0x601; break;
            case 4: small.d.plane[2] = nullptr; break;
            // The magnitude of the pitch would be enough; the negative sign alone must be refused.
            default: small.d.pitch[0] = -32; break;
        }
        EXPECT_EQ(ZEH_ScaleCropImage(nullptr, &src.desc, &small.d, nullptr, 2, 0), 2u) << what;
        EXPECT_TRUE(small.Holds(Planes{})) << what;
    }
    EXPECT_EQ(ZEH_ScaleCropImage(nullptr, nullptr, &d.d, nullptr, 2, 0), 2u);
    EXPECT_EQ(ZEH_ScaleCropImage(nullptr, &src.desc, nullptr, nullptr, 2, 0), 2u);

    // Source planes missing or narrower than the picture.
    for (int what = 0; what < 3; ++what) {
        tz_scene::Image s = src;
        for (int k = 0; k < 3; ++k) s.desc.plane[k] = s.planes[k].data();
        // The picture is 64 wide, so luma needs a pitch of at least 64 and planar chroma at least
        // 32; 63 and 31 are each one short.
        if (what == 0) s.desc.plane[1] = nullptr;
        if (what == 1) s.desc.pitch[0] = 63;
        if (what == 2) s.desc.pitch[2] = 31;
        Dest dd(64, 48);
        EXPECT_EQ(ZEH_ScaleCropImage(nullptr, &s.desc, &dd.d, nullptr, 2, 0), 2u) << what;
        EXPECT_TRUE(dd.Holds(Planes{}));
    }

    // An odd top at the foot of an odd height would read one chroma row past the plane.
    const tz_scene::Image odd = RandomImage(0x601, 12, 7, rng);
    Dest dodd(8, 8);
    // From top 1 the last luma tap is row 1 + 3 + 2 = 6, which halves to chroma row 3, while a
    // height of 7 leaves rows 0 to 2. From top 0 the last tap is row 5, chroma row 2, so the crop
    // below is accepted.
    const __tag_rect low{0, 1, 5, 6};
    EXPECT_EQ(ZEH_ScaleCropImage(nullptr, &odd.desc, &dodd.d, &low, 3, 0), 2u);
    EXPECT_TRUE(dodd.Holds(Planes{}));
    const __tag_rect high{0, 0, 5, 5};
    EXPECT_EQ(ZEH_ScaleCropImage(nullptr, &odd.desc, &dodd.d, &high, 3, 0), 0u);
}

TEST(Resampler, AllocatedPlanes) {
    tz_test::Rng rng(26);
    const tz_scene::Image src = RandomImage(0x603, 70, 50, rng);
    __tag_KETH_OFFSCREEN made{};
    // A marker that is compared but never dereferenced: the call must fill planes 0 to 2 and leave
    // the fourth slot alone.
    made.plane[3] = reinterpret_cast<uint8_t*>(uintptr_t{64});
    made.pitch[3] = 77;
    ASSERT_EQ(ZEH_ScaleCropImage(nullptr, &src.desc, &made, nullptr, 4, 1), 0u);
    EXPECT_EQ(made.format, uint32_t(KETH_FORMAT_I444));
    EXPECT_EQ(made.width, 16);
    EXPECT_EQ(made.height, 12);
    EXPECT_EQ(made.plane[3], reinterpret_cast<uint8_t*>(uintptr_t{64}));
    EXPECT_EQ(made.pitch[3], 77);
    const Planes m = Model(Source{&src.desc}, 4, 0, 0, 64, 48);
    for (int k = 0; k < 3; ++k) {
        // Allocated planes are tightly packed: 70 x 50 is cut to 64 x 48, so each holds 16 x 12
        // bytes.
        EXPECT_EQ(made.pitch[k], 16);
        EXPECT_EQ(std::vector<uint8_t>(made.plane[k], made.plane[k] + 16 * 12), m.c[k]) << k;
        // The caller owns the three planes and frees each one separately.
        MMemFree(nullptr, made.plane[k]);
    }
    // A failed plane leaves nothing allocated (ASan) and the descriptor as it was.
    for (int n = 1; n <= 3; ++n) {
        // Fails the first, second or third plane in turn. With n = 3 two planes already exist and
        // have to be released before code 4 is returned; the count of one failure below shows that
        // the n-th allocation was really reached.
        tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, n);
        __tag_KETH_OFFSCREEN keep{};
        keep.width = 5;
        EXPECT_EQ(ZEH_ScaleCropImage(nullptr, &src.desc, &keep, nullptr, 4, 1), 4u) << n;
        EXPECT_EQ(keep.width, 5);
        EXPECT_EQ(keep.plane[0], nullptr);
        EXPECT_EQ(tz_wrap::Failed(tz_wrap::Call::kMemAlloc), 1);
    }
}

TEST(Resampler, RefreshOfOneRectangle) {
    tz_test::Rng rng(27);
    const tz_scene::Image src = RandomImage(0x601, 64, 48, rng);
    Dest small(32, 24);
    // Destination {5, 3, 17, 11} becomes {4, 2, 17, 11}: a 13 x 9 view at (4, 2).
    __tag_rect dr{5, 3, 17, 11};
    // 26 x 18 source samples round down to 24 x 16 and give 12 x 8 outputs, so the last column and
    // row of the 13 x 9 view keep their sentinels.
    const __tag_rect sr{8, 4, 33, 21};
    ASSERT_EQ(QTZD_ScaleCropImage(nullptr, &src.desc, &small.d, &sr, &dr, 2, 0), 0u);
    // The rounding is written back through the pointer: left and top drop to even values while
    // right and bottom stay as given.
    EXPECT_EQ(dr.left, 4);
    EXPECT_EQ(dr.top, 2);
    EXPECT_EQ(dr.right, 17);
    EXPECT_EQ(dr.bottom, 11);
    EXPECT_TRUE(small.Holds(Model(Source{&src.desc}, 2, 8, 4, 24, 16), 4, 2));

    // An empty source rectangle writes nothing, though its destination is rounded.
    Dest untouched(32, 24);
    __tag_rect d2{7, 7, 20, 20};
    // One column wide, which is below the 4 that factor 2 needs.
    const __tag_rect flat{10, 4, 10, 30};
    EXPECT_EQ(QTZD_ScaleCropImage(nullptr, &src.desc, &untouched.d, &flat, &d2, 2, 0), 0u);
    EXPECT_EQ(d2.left, 6);
    EXPECT_TRUE(untouched.Holds(Planes{}));
    // A factor below 1 is passed on after the rounding.
    __tag_rect d3{7, 7, 20, 20};
    EXPECT_EQ(QTZD_ScaleCropImage(nullptr, &src.desc, &untouched.d, &sr, &d3, 0, 0), 2u);
    EXPECT_EQ(d3.top, 6);
    // Refused: an allocate flag, a destination rectangle outside the small image, or one
    // smaller than the reduced crop.
    __tag_rect d4{0, 0, 12, 8};
    EXPECT_EQ(QTZD_ScaleCropImage(nullptr, &src.desc, &untouched.d, &sr, &d4, 2, 1), 2u);
    __tag_rect d5{24, 16, 40, 24};
    EXPECT_EQ(QTZD_ScaleCropImage(nullptr, &src.desc, &untouched.d, &sr, &d5, 2, 0), 2u);
    __tag_rect d6{0, 0, 11, 8};
    EXPECT_EQ(QTZD_ScaleCropImage(nullptr, &src.desc, &untouched.d, &sr, &d6, 2, 0), 2u);
    EXPECT_TRUE(untouched.Holds(Planes{}));
}

// Rectangles of the full picture refreshed as the engine rounds them equal the reduction of
// the whole picture over what they cover.
TEST(Resampler, RefreshedRectanglesEqualTheWholeReduction) {
    const std::vector<tz_scene::Portrait> portraits = tz_scene::LoadPortraits(true);
    ASSERT_EQ(portraits.size(), 2u) << "portrait fixtures or djpeg missing";
    tz_test::Rng rng(28);
    for (uint32_t format : {0x601u, 0x603u, 0x801u, 0x802u}) {
        for (int n : {1, 2, 4, 8}) {
            SCOPED_TRACE(::testing::Message() << std::hex << format << std::dec << " factor " << n);
            const int W = 900 + int(rng.Range(0, 40)), H = 700 + int(rng.Range(0, 40));
            const tz_scene::Scene scene = tz_scene::Scene::Tiled(W, H, portraits, uint64_t(n));
            const tz_scene::Image full = tz_scene::ToFormat(scene.picture, format, 2);
            // The size the dispatcher produces for the whole picture. With W = 917 and n = 4, 114
            // blocks of 8 give 912 source columns and sw = 228.
            const int sw = (2 * n * (W / (2 * n))) / n, sh = (2 * n * (H / (2 * n))) / n;
            // No padding, so the pitch equals sw and one index serves both destinations and the
            // covered map.
            Dest whole(sw, sh, 0), refreshed(sw, sh, 0);
            ASSERT_EQ(ZEH_ScaleCropImage(nullptr, &full.desc, &whole.d, nullptr, n, 0), 0u);
            std::vector<uint8_t> covered(size_t(sw) * sh, 0);
            for (int round = 0; round < 40; ++round) {
                const int l0 = int(rng.Range(0, W - 1)), t0 = int(rng.Range(0, H - 1));
                const int r0 = int(rng.Range(l0 + 1, std::min(W, l0 + 300))), b0 = int(rng.Range(t0 + 1, std::min(H, t0 + 300)));
                // Outward to multiples of 2N, cut to the analysis size x N.
                const int m = 2 * n;
                // Starting on a multiple of 2n keeps the taps in step with the whole reduction. At
                // n = 4, columns 13 to 21 widen to 8 to 24. A rectangle that begins in the cut-off
                // margin becomes empty: with W = 917, l0 = 915 gives l = r = 912, and the call
                // must return 0 and write nothing.
                const int l = l0 / m * m, t = t0 / m * m;
                const int r = std::min((r0 + m - 1) / m * m, sw * n), b = std::min((b0 + m - 1) / m * m, sh * n);
                const __tag_rect crop{l, t, r - 1, b - 1};
                // Unlike the source crop, the destination's right and bottom are exclusive. l / n
                // and t / n are even here, so the callee's rounding to even values does not move
                // the rectangle.
                __tag_rect dst{l / n, t / n, r / n, b / n};
                ASSERT_EQ(QTZD_ScaleCropImage(nullptr, &full.desc, &refreshed.d, &crop, &dst, n, 0), 0u);
                for (int y = t / n; y < b / n; ++y)
                    for (int x = l / n; x < r / n; ++x) covered[size_t(y) * sw + x] = 1;
            }
            int inside = 0;
            for (int k = 0; k < 3; ++k)
                for (int y = 0; y < sh; ++y)
                    for (int x = 0; x < sw; ++x) {
                        const size_t i = size_t(y) * sw + x;
                        // Overlapping rectangles rewrite the same values, so the order of the
                        // rounds does not matter. A pixel that no rectangle covered must still
                        // hold its sentinel.
                        const int want = covered[i] ? whole.planes[k][i] : 0xC3 + k;
                        ASSERT_EQ(refreshed.planes[k][i], want) << "plane " << k << " at " << x << "," << y;
                        inside += covered[i] && k == 0;
                    }
            // Guards against a pass on almost untouched planes: more than a quarter of the small
            // image must have been refreshed, counted once per pixel on plane 0.
            EXPECT_GT(inside, sw * sh / 4);
        }
    }
}

}  // namespace
