// Matrix and image kit: blocks, headers, tables, the Q14 product, patches, pyramid, row
// filters and threshold, against per-sample models and worked cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "engine/align/kit.h"
#include "engine/engine.h"
#include "support/wrap.h"
#include "tests/engine/align/kit_models.h"

namespace {

using namespace tz_align_test;
using tz_scene::Grey;

// The address just below a block holds the raw pointer that freeing needs, so the gap between the
// two must be more than one pointer and at most a pointer plus 32. With 8-byte pointers, a raw
// address of 24 mod 32 puts the block 40 bytes on, because a gap of 8 would fail the strict lower
// bound.
TEST(AlignKitBlocks, AlignedWithRawAddressBeforeAndBounded) {
    for (uint32_t size : {0u, 1u, 31u, 4095u, 4096u, 100000u}) {
        void* b = QTZDcmAlloc(nullptr, size);
        ASSERT_NE(b, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 32, 0u) << size;
        void* raw;
        std::memcpy(&raw, static_cast<uint8_t*>(b) - sizeof(void*), sizeof(void*));
        const ptrdiff_t into = static_cast<uint8_t*>(b) - static_cast<uint8_t*>(raw);
        EXPECT_GT(into, ptrdiff_t(sizeof(void*))) << size;
        EXPECT_LE(into, ptrdiff_t(sizeof(void*) + 32)) << size;
        std::memset(b, 0xA5, size);  // the whole block is usable (ASan checks)
        QTZDcmFree(nullptr, &b);
        EXPECT_EQ(b, nullptr);
    }
    // A request one byte above 2^30 is refused with null, whereas size 0 in the loop above still
    // yields a real block that has to be freed.
    EXPECT_EQ(QTZDcmAlloc(nullptr, 0x40000001u), nullptr);
    void* none = nullptr;
    // Freeing accepts both a null block and a null address of a block, so cleanup code can call it
    // without testing first.
    QTZDcmFree(nullptr, &none);
    QTZDcmFree(nullptr, nullptr);
    // The number picks which allocation fails while the guard is in scope, here the very next one.
    tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, 1);
    EXPECT_EQ(QTZDcmAlloc(nullptr, 16), nullptr);
}

TEST(AlignKitHeaders, MatrixStepsAndContinuity) {
    QTZDcmMat m;
    uint8_t data[64];
    // One row: step 0, continuous, whatever step was given.
    ASSERT_EQ(QTZDcmInitMatHeader(&m, 1, 7, 3, data, 40), &m);
    EXPECT_EQ(m.step, 0);
    EXPECT_EQ(m.type, QTZDCM_MAT_MARK | QTZDCM_MAT_CONTINUOUS | 3u);
    // Steps of 0 and 0x7FFFFFFF both ask for tightly packed rows. Type 20 is 4 + 16, three
    // channels of 4 bytes, so 4 columns give 4 x 12 = 48. For 5 one-byte columns a step of 8 is
    // kept but breaks continuity, and a step of 4 is too short for a row and is refused.
    struct Case {
        int rows, cols, type, step;
        bool ok;
        int wantStep;
        bool continuous;
    } cases[] = {
        {2, 5, 0, 0, true, 5, true},     {2, 5, 0, 0x7FFFFFFF, true, 5, true}, {2, 5, 0, 8, true, 8, false},
        {2, 5, 0, 4, false, 0, false},   {3, 4, 4, 16, true, 16, true},         {3, 4, 20, 0, true, 48, true},
        {0, 5, 0, 0, false, 0, false},   {2, 0, 0, 0, false, 0, false},
    };
    for (const Case& c : cases) {
        QTZDcmMat* r = QTZDcmInitMatHeader(&m, c.rows, c.cols, c.type, data, c.step);
        EXPECT_EQ(r != nullptr, c.ok) << c.rows << "x" << c.cols << " step " << c.step;
        if (!r) continue;
        EXPECT_EQ(m.step, c.wantStep);
        EXPECT_EQ((m.type & QTZDCM_MAT_CONTINUOUS) != 0, c.continuous);
        EXPECT_EQ(m.type & 31u, uint32_t(c.type));
        // A header laid over the caller's data carries no reference count, unlike the created
        // matrix further down, which starts with a count of 1.
        EXPECT_EQ(m.refCount, nullptr);
    }
    EXPECT_EQ(QTZDcmInitMatHeader(nullptr, 2, 2, 0, data, 0), nullptr);

    QTZDcmMat* made = QTZDcmCreateMat(nullptr, 3, 5, 4);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->step, 20);
    ASSERT_NE(made->refCount, nullptr);
    EXPECT_EQ(*made->refCount, 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(made->data) % 32, 0u);
    // The count lies at a lower address than the data, and the data itself must still land on a
    // 32-byte boundary.
    EXPECT_GT(made->data, reinterpret_cast<uint8_t*>(made->refCount));
    // 3 rows of 20 bytes: the fill touches the whole data area, so a block that is too small shows
    // up under a memory checker.
    std::memset(made->data, 1, 60);
    EXPECT_EQ(QTZDcmCreateData(nullptr, made), QTZDCM_ERR_UNSUPPORTED);  // already has data
    QTZDcmReleaseMat(nullptr, &made);
    EXPECT_EQ(made, nullptr);
    // Depth code 7 is the one entry with size 0 in the element size table, so no row step can be
    // worked out for it.
    EXPECT_EQ(QTZDcmCreateMatHeader(nullptr, 2, 3, 7), nullptr);  // element size 0
    EXPECT_EQ(QTZDcmCreateData(nullptr, nullptr), QTZDCM_ERR_UNSUPPORTED);
    {
        // The header allocation succeeds and the second one fails, so the call must give up and
        // return null, not a header without data.
        tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, 2);  // the data block
        EXPECT_EQ(QTZDcmCreateMat(nullptr, 3, 5, 0), nullptr);
    }
}

TEST(AlignKitHeaders, ImageRowStepsRefusalsAndMatrixViews) {
    // The row step is width x channels x bits, rounded up to whole bytes and then to the
    // alignment: 5 x 3 x 8 bits is 15 bytes, which becomes 16, and 9 one-bit pixels take 2 bytes,
    // which become 4. Alignments 4 and 8 pass and 2 is refused. The 0x7FFFFFFF width with 16-byte
    // pixels cannot be held in a 32-bit row step.
    struct Case {
        int w, h;
        uint32_t depth;
        int channels, align;
        int rowStep;  // -1: refused
        // The matrix type is the depth code plus 8 for each channel after the first: signed 16-bit
        // with two channels is 3 + 8 = 11. One-bit images are valid as images but have no such
        // code.
        int matType;  // -1: no matrix form
    } cases[] = {
        {5, 3, 8, 1, 4, 8, 0},
        {5, 3, 8, 3, 4, 16, 16},
        {5, 3, 8, 0, 4, 8, 0},  // channels below 1 become 1
        {5, 3, 8, 1, 8, 8, 0},
        {9, 2, 1, 1, 4, 4, -1},
        {3, 2, 16, 1, 4, 8, 2},
        {3, 2, QTZDCM_DEPTH_SIGN | 16, 2, 4, 12, 11},
        {3, 2, QTZDCM_DEPTH_SIGN | 32, 1, 4, 12, 4},
        {3, 2, 32, 1, 4, 12, 5},
        {3, 2, QTZDCM_DEPTH_SIGN | 8, 1, 4, 4, 1},
        {3, 2, 12, 1, 4, -1, -1},
        {3, 2, 64, 1, 4, -1, -1},
        {-1, 2, 8, 1, 4, -1, -1},
        {3, 2, 8, -1, 4, -1, -1},
        {3, 2, 8, 1, 2, -1, -1},
        {0x7FFFFFFF, 2, 32, 4, 4, -1, -1},
    };
    for (const Case& c : cases) {
        QTZDcmImage img;
        // Filling the header with junk first proves that the zero width and null pixels seen after
        // a refusal were written by the call. The header size is set in both outcomes.
        std::memset(&img, 0x5A, sizeof(img));
        QTZDcmImage* r = QTZDcmInitImageHeader(&img, c.w, c.h, c.depth, c.channels, 0, c.align);
        EXPECT_EQ(img.headerSize, 40);
        if (c.rowStep < 0) {
            EXPECT_EQ(r, nullptr) << c.w << " depth " << c.depth;
            EXPECT_EQ(img.width, 0);
            EXPECT_EQ(img.pixels, nullptr);
            continue;
        }
        ASSERT_EQ(r, &img);
        EXPECT_EQ(img.rowStep, c.rowStep) << c.w << " depth " << c.depth;
        EXPECT_EQ(img.imageSize, c.rowStep * c.h);
        EXPECT_EQ(img.channels, c.channels < 1 ? 1 : c.channels);
        // The view is built in storage that the caller supplies, so the returned pointer must be
        // that same object, and there is nothing to release.
        QTZDcmMat store;
        QTZDcmMat* m = QTZDcmGetMat(&img, &store);
        if (c.matType < 0) {
            EXPECT_EQ(m, nullptr);
            continue;
        }
        ASSERT_EQ(m, &store);
        EXPECT_EQ(int(m->type & 31u), c.matType);
        EXPECT_EQ(m->rows, c.h);
        EXPECT_EQ(m->cols, c.w);
        QTZDcmSize sz;
        QTZDcmGetSize(&sz, &img);
        EXPECT_EQ(sz.width, c.w);
        EXPECT_EQ(sz.height, c.h);
    }
    QTZDcmImage* img = QTZDcmCreateImage(nullptr, 33, 7, 8, 1);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->pixels, img->block);
    // 33 one-byte pixels are padded to the next multiple of 4, so the fill below covers 36 x 7 =
    // 252 bytes.
    EXPECT_EQ(img->rowStep, 36);
    std::memset(img->pixels, 7, size_t(img->imageSize));
    QTZDcmReleaseImage(nullptr, &img);
    EXPECT_EQ(img, nullptr);
    {
        tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, 2);
        EXPECT_EQ(QTZDcmCreateImage(nullptr, 4, 4, 8, 1), nullptr);
    }
    QTZDcmSize none{5, 5};
    // Zeroed memory carries neither a matrix mark nor an image header size, so it counts as
    // neither. The size query must then overwrite the earlier 5 x 5 with zeros, and the matrix
    // view must be null.
    int junk[10] = {};
    QTZDcmGetSize(&none, junk);
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(QTZDcmGetMat(junk, nullptr), nullptr);
}

TEST(AlignKitTables, Contents) {
    EXPECT_EQ(icmDepthToType[(8 >> 2)], 0);
    // The index is the depth divided by 4, plus 1 when signed. Signed 32 lands on 9 and gives code
    // 4, while plain 32 lands on 8 and gives code 5.
    EXPECT_EQ(icmDepthToType[(32 >> 2) + 1], 4);
    EXPECT_EQ(icmDepthToType[32 >> 2], 5);
    for (int c = 1; c <= 4; ++c)
        for (int d = 0; d < 8; ++d) {
            static const int one[8] = {1, 1, 2, 2, 4, 4, 8, 0};
            // The index has the same layout as the low five bits of a matrix type. Type 20 is (3 -
            // 1) x 8 + 4, and its entry is 4 x 3 = 12 bytes.
            EXPECT_EQ(icmPixSize[(c - 1) * 8 + d], one[d] * c);
        }
    // Bytes are turned into Q14 by table, so 255 becomes 255 x 16384, the upper bound that the
    // patch tests rely on.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(icm8x32fpTab[i], i * 16384);
    // The outer taps cancel, so a constant row gives no response. The other kernel sums to 8192,
    // which is one half in Q14.
    EXPECT_EQ(QTZDkerX[0] + QTZDkerX[2], 0);
    EXPECT_EQ(QTZDkerY[0] + QTZDkerY[1] + QTZDkerY[2], 8192);
}

TEST(AlignKitFixedPoint, ProductIsTheFloorOfTheQ14Product) {
    std::mt19937_64 rng(5);
    for (int i = 0; i < 200000; ++i) {
        // With |b| up to 2^15 the product reaches 2^36. That is too wide for 32 bits but exact in
        // a double, so the floor used as reference has no rounding error of its own.
        const int32_t a = int32_t(rng() % 4194304) - 2097152;  // |a| < 2^21
        const int32_t b = int32_t(rng() % 65536) - 32768;
        const int64_t want = int64_t(std::floor(double(a) * double(b) / 16384.0));
        ASSERT_EQ(QTZDQV_Mul(a, b), want) << a << " " << b;
    }
    // -1 / 16384 floors to -1, whereas truncation toward zero would give 0. Negative products
    // depend on this direction.
    EXPECT_EQ(QTZDQV_Mul(-1, 1), -1);
    EXPECT_EQ(QTZDQV_Mul(16384, 255 * 16384), 255 * 16384);
}

// Every patch sample against the exact bilinear value (the Q14 weights lose at most one
// part in 16384 of each weight), inside, across and far beyond the edges.
TEST(AlignKitPatch, SamplesMatchBilinearWithReplicatedEdges) {
    std::mt19937_64 rng(11);
    Grey g = RandomGrey(23, 17, rng);
    std::uniform_real_distribution<float> pos(-40.0f, 60.0f);
    std::vector<int32_t> patch(9 * 7 + 5);
    for (int t = 0; t < 3000; ++t) {
        const float cx = pos(rng), cy = pos(rng);
        const int pw = 1 + int(rng() % 9), ph = 1 + int(rng() % 7);
        // The destination step is in bytes and 2 more than the samples need. The reads below use
        // pw samples per row, so the odd bytes must be dropped: for pw = 3 a step of 14 bytes acts
        // as 3 samples.
        ASSERT_EQ(QTZDcmGetRectSubPix(g.pixels.data(), g.width, g.width, g.height, patch.data(), pw * 4 + 2, pw, ph,
                                      cx, cy),
                  0);
        // The centre becomes the patch origin by going back (size - 1) >> 1 samples, which is 1
        // for a width of 3 and also for 4, so even sizes reach one sample further right and down.
        const float fx = cx - float((pw - 1) >> 1), fy = cy - float((ph - 1) >> 1);
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                const double want = PatchModel(g, double(fx) + x, double(fy) + y);
                const double got = patch[size_t(y) * pw + x] / 16384.0;
                // Losing 1/16384 of a weight shifts a sample of 255 by about 0.016, so 0.05 leaves
                // room for a few such losses without hiding a wrong weight.
                ASSERT_NEAR(got, want, 0.05) << cx << "," << cy << " at " << x << "," << y;
            }
    }
}

// A patch starting just left of or above the source stays between the edge samples (it
// would extrapolate with weights above 1 if the start were truncated toward zero).
TEST(AlignKitPatch, NegativeStartsAreFloored) {
    Grey g;
    g.width = 4;
    g.height = 4;
    g.pixels = {0, 200, 10, 10, 0, 200, 10, 10, 250, 250, 10, 10, 10, 10, 10, 10};
    int32_t p[9];
    ASSERT_EQ(QTZDcmGetRectSubPix(g.pixels.data(), 4, 4, 4, p, 12, 3, 3, 0.6f, 0.7f), 0);
    // Patch origin (-0.4, -0.3): the first column blends the edge with itself.
    EXPECT_EQ(p[0], 0);
    // The second sample sits at x = 0.6 between 0 and 200, which gives 120. At y = -0.3 both
    // source rows are row 0, so the vertical blend changes nothing.
    EXPECT_NEAR(p[1] / 16384.0, 0.6 * 200, 0.05);
    for (int v : p) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 255 * 16384);
    }
    // All samples left of the image: the first column, interpolated vertically only.
    int32_t q[6];
    ASSERT_EQ(QTZDcmGetRectSubPix(g.pixels.data(), 4, 4, 4, q, 8, 2, 3, -10.3f, 1.25f), 0);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(q[2 * y], q[2 * y + 1]);
        // The origin row is 1.25 - 1 = 0.25. The first column is 0, 0, 250, 10, so the three rows
        // come to 0, then 0.25 x 250 = 62.5, then 0.75 x 250 + 0.25 x 10 = 190.
        EXPECT_NEAR(q[2 * y] / 16384.0, PatchModel(g, 0, 0.25 + y), 0.02);
    }
    // Refusals: no buffers, a bad size, a centre that is not a usable number.
    EXPECT_EQ(QTZDcmGetRectSubPix(nullptr, 4, 4, 4, q, 8, 2, 3, 0, 0), QTZDCM_ERR_NULL);
    // A step of 4 bytes holds one sample, but a patch 2 wide needs 8 bytes per row.
    EXPECT_EQ(QTZDcmGetRectSubPix(g.pixels.data(), 4, 4, 4, q, 4, 2, 3, 0, 0), QTZDCM_ERR_SIZE);
    EXPECT_EQ(QTZDcmGetRectSubPix(g.pixels.data(), 4, 4, 4, q, 8, 2, 3, NAN, 0), QTZDCM_ERR_SIZE);
    EXPECT_EQ(QTZDcmGetRectSubPix(g.pixels.data(), 4, 4, 4, q, 8, 2, 3, 0, 1e30f), QTZDCM_ERR_SIZE);
}

TEST(AlignKitPyramid, BufferQuery) {
    struct Case {
        int w, h, type, rc, size;
    } cases[] = {
        {7, 5, 1, QTZDCM_ERR_SIZE, -1}, {8, 5, 1, 0, 8 * 48},   {8, 20, 1, 0, 20 * 48}, {8, 5, 2, 0, 8 * 48},
        {8, 5, 9, 0, 8 * 48},            {8, 5, 14, 0, 8 * 96}, {8, 5, 4, QTZDCM_ERR_UNSUPPORTED, 0},
        {-2, 5, 1, QTZDCM_ERR_SIZE, -1}, {0, 3, 1, 0, 3 * 48},
    };
    for (const Case& c : cases) {
        // Starting from -1 tells the two kinds of refusal apart: an odd or negative width leaves
        // the output alone, while an unsupported type writes 0. The accepted cases come to 48
        // bytes per row, or 96 for type 14, and a width of 0 is accepted too.
        int32_t size = -1;
        EXPECT_EQ(QTZDicmPyrDownGetBufSize_Gauss5x5_C1R(c.w, c.h, c.type, &size), c.rc) << c.w << " " << c.type;
        EXPECT_EQ(size, c.size) << c.w << " " << c.type;
    }
    EXPECT_EQ(QTZDicmPyrDownGetBufSize_Gauss5x5_C1R(8, 8, 1, nullptr), QTZDCM_ERR_NULL);
}

// Halves an image in two passes, in the order needed. The first handles the part with even sizes,
// and the border pass then gets the full sizes and completes the same output, using the same work
// buffer. A width of 5 is passed as 4 first and then as 5, and the result is 3 wide.
Grey Reduce(const Grey& s) {
    Grey d;
    d.width = (s.width + 1) / 2;
    d.height = (s.height + 1) / 2;
    // Three spare bytes per row, filled with 0xEE, make the output step differ from its width, so
    // a pass that confuses the two gives a wrong picture. The copy at the end drops them.
    const int step = d.width + 3;
    std::vector<uint8_t> out(size_t(step) * d.height, 0xEE);
    int32_t bytes = 0;
    // The query refuses odd widths, so the width is rounded down here. A 1-wide source asks with
    // width 0, which still yields a buffer.
    EXPECT_EQ(QTZDicmPyrDownGetBufSize_Gauss5x5_C1R(s.width & ~1, s.height, QTZDICM_8U, &bytes), 0);
    std::vector<uint8_t> buf(size_t(bytes) + 1);
    EXPECT_EQ(QTZDicmPyrDown_Gauss5x5_8u_C1R(s.pixels.data(), s.width, out.data(), step, s.width & ~1,
                                             s.height & ~1, buf.data()),
              0);
    EXPECT_EQ(QTZDicmPyrDownBorder_8u_C1R(s.pixels.data(), s.width, s.width, s.height, out.data(), step, d.width,
                                          d.height, buf.data()),
              0);
    d.pixels.resize(size_t(d.width) * d.height);
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) d.at(x, y) = out[size_t(y) * step + x];
    return d;
}

TEST(AlignKitPyramid, EveryShapeMatchesTheMirroredFiveTapModel) {
    std::mt19937_64 rng(3);
    for (int h = 1; h <= 13; ++h)
        for (int w = 1; w <= 13; ++w) {
            const Grey s = RandomGrey(w, h, rng);
            const Grey got = Reduce(s), want = PyrDownModel(s);
            ASSERT_EQ(got.pixels, want.pixels) << w << "x" << h;
        }
    // Worked cases: the last column of a 5-wide source has taps 2, 8, 6 on columns 2, 3, 4,
    // and a 2-wide source gives 8 x (s0 + s1) before the vertical pass.
    Grey s;
    s.width = 5;
    s.height = 1;
    s.pixels = {0, 0, 16, 0, 0};
    // With a single row, all 16 units of vertical weight fall on it. The middle output is 16 x 6 x
    // 16 / 256 = 6 and each end is 16 x 2 x 16 / 256 = 2.
    EXPECT_EQ(Reduce(s).pixels, (std::vector<uint8_t>{2, 6, 2}));  // edge weights 6, 8, 2 and 2, 8, 6
    s.pixels = {0, 0, 0, 0, 128};
    EXPECT_EQ(Reduce(s).at(2, 0), 48);  // 128 x 6 x 16 / 256
    s.width = 2;
    s.pixels = {10, 30};
    // 8 x (10 + 30) = 320 after the horizontal pass, and 320 x 16 / 256 = 20.
    EXPECT_EQ(Reduce(s).pixels, (std::vector<uint8_t>{20}));
    s.width = 1;
    s.height = 1;
    s.pixels = {77};
    EXPECT_EQ(Reduce(s).pixels, (std::vector<uint8_t>{77}));
    uint8_t one = 0;
    // A 1-wide source halves to 1 wide, so a claimed output width of 2 is a size mismatch,
    // reported even though the work buffer is null.
    EXPECT_EQ(QTZDicmPyrDownBorder_8u_C1R(s.pixels.data(), 1, 1, 1, &one, 2, 2, 1, nullptr), QTZDCM_ERR_SIZES);
    EXPECT_EQ(QTZDicmPyrDown_Gauss5x5_8u_C1R(s.pixels.data(), 1, &one, 1, 3, 2, &one), QTZDCM_ERR_SIZE);
}

TEST(AlignKitFilters, DerivativeKernels) {
    // Size -1 picks the 3, 10, 3 smoothing kernel and its derivative partner. In the accepted rows
    // the return code has bit 0 set for symmetric kernels and bit 1 for antisymmetric ones: 5 goes
    // with 1, 2, 1 and 10 with -1, 0, 1.
    struct Case {
        int order, size;
        int code;
        std::vector<int> k;
    } cases[] = {
        {1, -1, 10, {-1, 0, 1}},     {0, -1, 17, {3, 10, 3}},         {0, 3, 5, {1, 2, 1}},
        {1, 3, 10, {-1, 0, 1}},      {2, 3, 13, {1, -2, 1}},          {3, 3, QTZDCM_ERR_UNSUPPORTED, {}},
        {1, 5, 2, {-1, -2, 0, 2, 1}}, {2, 5, 1, {1, 0, -2, 0, 1}},     {0, 5, 1, {1, 4, 6, 4, 1}},
        {1, 7, 2, {-1, -4, -5, 0, 5, 4, 1}}, {0, 1, 1, {1}},          {1, 1, QTZDCM_ERR_UNSUPPORTED, {}},
    };
    for (const Case& c : cases) {
        int32_t k[9] = {};
        ASSERT_EQ(QTZDicmDerivKernelInit(k, c.order, c.size, QTZDICM_16S), c.code) << c.order << " " << c.size;
        for (size_t i = 0; i < c.k.size(); ++i) EXPECT_EQ(k[i], c.k[i]) << c.order << " " << c.size << " " << i;
    }
    int32_t k[6];
    ASSERT_EQ(QTZDicmDerivKernelInit(k, 1, 5, QTZDICM_32F), 2);
    float f[5];
    // For the float type the integer array holds the bit patterns of floats, so the values are
    // copied out as bytes and not converted.
    std::memcpy(f, k, sizeof(f));
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(f[3], 2.0f);
}

TEST(AlignKitFilters, SetUpRefusalsAndStoredKernels) {
    // A non-null start value shows that a refused set-up clears the caller's pointer and does not
    // just leave it as it was.
    QTZDicmFilterState* f = reinterpret_cast<QTZDicmFilterState*>(1);
    const int32_t k9[9] = {0, 3, 0, -1, 0, 0, 0, 0, 7};
    struct Case {
        // An anchor must lie inside the kernel: 3 is refused for a width of 3, and so is -1. The
        // huge width passes the argument checks and fails as a memory error, because its row bytes
        // do not fit.
        int width, type, channels, kw, kh, ax, ay, rc;
    } cases[] = {
        {0, 4, 1, 3, 3, 1, 1, QTZDCM_ERR_SIZE},         {8, 4, 1, 0, 3, 0, 1, QTZDCM_ERR_SIZE},
        {8, 2, 1, 3, 3, 1, 1, QTZDCM_ERR_DEPTH},        {8, 14, 1, 3, 3, 1, 1, QTZDCM_ERR_DEPTH},
        {8, 4, 5, 3, 3, 1, 1, QTZDCM_ERR_BADCHANNELS},  {8, 4, 0, 3, 3, 1, 1, QTZDCM_ERR_BADCHANNELS},
        {8, 4, 1, 3, 3, 3, 1, QTZDCM_ERR_RANGE},        {8, 4, 1, 3, 3, 1, -1, QTZDCM_ERR_RANGE},
        {0x7FFFFFF0, 7, 4, 3, 3, 1, 1, QTZDCM_ERR_MEMORY},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QTZDicmFilterInitAlloc(nullptr, c.width, c.type, c.channels, c.kw, c.kh, c.ax, c.ay, k9, 0, &f),
                  c.rc);
        EXPECT_EQ(f, nullptr);
    }
    EXPECT_EQ(QTZDicmFilterInitAlloc(nullptr, 8, 4, 1, 3, 3, 1, 1, k9, 0, nullptr), QTZDCM_ERR_NULL);
    {
        tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, 1);
        EXPECT_EQ(QTZDicmSobelInitAlloc(nullptr, 8, 4, 3, 1, 0, &f), QTZDCM_ERR_MEMORY);
    }
    // Size 1 means no smoothing across the derivative, so it cannot serve both directions at once.
    // The following refusals are an even size, an order that 3 taps cannot give, and size -1 with
    // both orders set.
    EXPECT_EQ(QTZDicmSobelInitAlloc(nullptr, 8, 4, 1, 1, 1, &f), QTZDCM_ERR_UNSUPPORTED);
    EXPECT_EQ(QTZDicmSobelInitAlloc(nullptr, 8, 4, 4, 1, 0, &f), QTZDCM_ERR_RANGE);
    EXPECT_EQ(QTZDicmSobelInitAlloc(nullptr, 8, 4, 3, 3, 0, &f), QTZDCM_ERR_RANGE);
    EXPECT_EQ(QTZDicmSobelInitAlloc(nullptr, 8, 4, -1, 1, 1, &f), QTZDCM_ERR_RANGE);
    EXPECT_EQ(QTZDicmBlurInitAlloc(nullptr, 8, 7, 3, 0, &f), QTZDCM_ERR_SIZE);

    // Sobel set-up: kind word and stored kernels; Scharr codes.
    ASSERT_EQ(QTZDicmSobelInitAlloc(nullptr, 8, 4, 3, 1, 0, &f), 0);
    // The kind word joins a flag for separate row and column kernels with the two codes from the
    // kernel set-up, the x code in the low byte and the y code in the next: 10 for -1, 0, 1 and 5
    // for 1, 2, 1.
    EXPECT_EQ(f->kind, 0x10000u | 10u | (5u << 8));
    EXPECT_EQ(f->kernelWidth, 3);
    EXPECT_EQ(f->anchorX, 1);
    EXPECT_EQ(f->scale, 1.0f);
    EXPECT_EQ(f->rowsHeld, 0);
    const int32_t* kx = static_cast<const int32_t*>(f->kernel);
    const int32_t* ky = static_cast<const int32_t*>(f->kernelY);
    EXPECT_EQ(kx[0], -1);
    EXPECT_EQ(ky[1], 2);
    EXPECT_EQ(QTZDicmFilterFree(nullptr, &f), 0);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(QTZDicmFilterFree(nullptr, nullptr), QTZDCM_ERR_NULL);
    ASSERT_EQ(QTZDicmSobelInitAlloc(nullptr, 8, 4, -1, 0, 1, &f), 0);
    EXPECT_EQ(f->kind, 0x10000u | 17u | (10u << 8));
    QTZDicmFilterFree(nullptr, &f);
    ASSERT_EQ(QTZDicmSobelInitAlloc(nullptr, 8, 4, 1, 0, 1, &f), 0);
    // Size 1 leaves the x kernel with one tap, while the derivative along y still needs three.
    EXPECT_EQ(f->kernelWidth, 1);
    EXPECT_EQ(f->kernelHeight, 3);
    QTZDicmFilterFree(nullptr, &f);

    // Mask and dense kernels are kept; neither filter runs them.
    uint8_t src[24] = {};
    int16_t d16[24];
    int32_t d32[72] = {};
    for (uint32_t kind : {0x20000u, 0u}) {
        ASSERT_EQ(QTZDicmFilterInitAlloc(nullptr, 8, 7, 3, 3, 3, 1, 1, k9, kind, &f), 0);
        if (kind == 0x20000u) {
            const uint8_t* m = static_cast<const uint8_t*>(f->kernel);
            // Mask kernels are stored as bytes and any non-zero entry becomes 255, the -1 in k9
            // included. The dense kind keeps the 32-bit values as given.
            for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i], k9[i] ? 255 : 0);
        } else {
            EXPECT_EQ(std::memcmp(f->kernel, k9, sizeof(k9)), 0);
        }
        QTZDcmSize sz{8, 3};
        EXPECT_EQ(QTZDicmSobel_8u16s_C1R(src, 8, d16, 16, &sz, f, 0), QTZDCM_ERR_UNSUPPORTED);
        EXPECT_EQ(QTZDicmBlur_32s_CnR(d32, 96, d32, 96, &sz, f, 0), QTZDCM_ERR_UNSUPPORTED);
        QTZDicmFilterFree(nullptr, &f);
    }
    // The box sum needs its own kind of filter, a scale of 1 and a row that fits.
    ASSERT_EQ(QTZDicmBlurInitAlloc(nullptr, 8, 7, 3, 3, &f), 0);
    QTZDcmSize sz{9, 2};
    // The filter was set up for rows of 8, and its row storage is sized then, so a 9-wide call
    // must be refused before it touches any data.
    EXPECT_EQ(QTZDicmBlur_32s_CnR(d32, 108, d32, 108, &sz, f, 0), QTZDCM_ERR_SIZE);
    sz = {8, 2};
    EXPECT_EQ(QTZDicmBlur_32s_CnR(d32, 96, d32, 96, &sz, f, 7), QTZDCM_ERR_RANGE);
    f->scale = 0.5f;
    EXPECT_EQ(QTZDicmBlur_32s_CnR(d32, 96, d32, 96, &sz, f, 0), QTZDCM_ERR_SCALE);
    QTZDicmFilterFree(nullptr, &f);
    ASSERT_EQ(QTZDicmBlurInitAlloc(nullptr, 8, 7, 1, 3, &f), 0);
    // Set-up accepts one channel, but the box sum works on three, so the refusal comes at run
    // time.
    EXPECT_EQ(QTZDicmBlur_32s_CnR(d32, 96, d32, 96, &sz, f, 0), QTZDCM_ERR_BADCHANNELS);
    QTZDicmFilterFree(nullptr, &f);
}

// Runs the derivative over the image in the stripes given (first, middle..., last), or as
// one stripe when there is one entry; returns the rows written per call.
std::vector<int> SobelStripes(const Grey& g, bool dx, const std::vector<int>& rows, std::vector<int16_t>* out,
                              int stageForSingle = 0) {
    QTZDicmFilterState* f = nullptr;
    EXPECT_EQ(QTZDicmSobelInitAlloc(nullptr, g.width, QTZDICM_16S, 3, dx ? 1 : 0, dx ? 0 : 1, &f), 0);
    // Two spare rows take any output beyond the image, and the 0x7777 fill makes a row that was
    // skipped fail the comparison with the model.
    out->assign(size_t(g.width) * (g.height + 2), 0x7777);
    std::vector<int> written;
    int in = 0, at = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Stage 1 opens the image, 4 continues it and 2 closes it; 0 and 3 both mean that one call
        // holds the whole image. The filter keeps rows between calls, so the stripes must be
        // passed in order on one filter.
        const int stage = rows.size() == 1 ? stageForSingle : (i == 0 ? 1 : (i + 1 == rows.size() ? 2 : 4));
        QTZDcmSize sz{g.width, rows[i]};
        EXPECT_EQ(QTZDicmSobel_8u16s_C1R(g.pixels.data() + size_t(in) * g.width, g.width,
                                         out->data() + size_t(at) * g.width, g.width * 2, &sz, f, stage),
                  0);
        // The height goes in as rows supplied and comes back as rows written, so the output
        // position has to advance by the returned value and not by the input count.
        written.push_back(sz.height);
        in += rows[i];
        at += sz.height;
    }
    out->resize(size_t(g.width) * g.height);
    QTZDicmFilterFree(nullptr, &f);
    return written;
}

TEST(AlignKitFilters, SobelStripesMatchTheWholeAndTheModel) {
    std::mt19937_64 rng(7);
    const Grey g = RandomGrey(37, 20, rng);
    std::vector<int16_t> got;
    EXPECT_EQ(SobelStripes(g, true, {20}, &got), std::vector<int>{20});
    EXPECT_EQ(got, SobelModel(g, true));
    EXPECT_EQ(SobelStripes(g, false, {20}, &got, 3), std::vector<int>{20});
    EXPECT_EQ(got, SobelModel(g, false));
    // Each output row needs the row below it, so the first stripe of 10 can finish 9. The middle
    // one gives 9 again, and the last single row releases the row held back plus its own, making
    // 2.
    EXPECT_EQ(SobelStripes(g, true, {10, 9, 1}, &got), (std::vector<int>{9, 9, 2}));
    EXPECT_EQ(got, SobelModel(g, true));
    for (int t = 0; t < 40; ++t) {
        std::vector<int> rows;
        int left = 20;
        while (left > 0) {
            const int n = 1 + int(rng() % 6);
            rows.push_back(std::min(n, left));
            left -= rows.back();
        }
        if (rows.size() < 2) continue;
        const bool dx = t & 1;
        SobelStripes(g, dx, rows, &got);
        ASSERT_EQ(got, SobelModel(g, dx)) << t;
    }
    // Rows narrower than three samples read only what they hold.
    for (int w : {1, 2}) {
        const Grey n = RandomGrey(w, 4, rng);
        SobelStripes(n, true, {4}, &got);
        EXPECT_EQ(got, SobelModel(n, true)) << w;
        SobelStripes(n, false, {3, 1}, &got);
        EXPECT_EQ(got, SobelModel(n, false)) << w;
    }
}

TEST(AlignKitFilters, BoxSumInPlaceAcrossStripes) {
    std::mt19937_64 rng(9);
    for (int w : {1, 2, 3, 19}) {
        const int h = 14;
        std::vector<int32_t> src(size_t(w) * h * 3);
        // Values stay within one million either way, so a sum of nine is at most 9,000,000 and
        // cannot overflow 32 bits.
        for (auto& v : src) v = int32_t(rng() % 2000001) - 1000000;
        const std::vector<int32_t> want = BoxModel(src, w, h);
        for (int plan = 0; plan < 3; ++plan) {
            // The plans are the whole image, two stripes, and four stripes with a single-row one
            // in the middle, where the window spans three calls.
            const std::vector<int> rows = plan == 0 ? std::vector<int>{14} : plan == 1 ? std::vector<int>{10, 4} : std::vector<int>{3, 5, 1, 5};
            QTZDicmFilterState* f = nullptr;
            ASSERT_EQ(QTZDicmBlurInitAlloc(nullptr, w, QTZDICM_32S, 3, 3, &f), 0);
            std::vector<int32_t> buf = src;
            buf.resize(buf.size() + size_t(w) * 3 * 2);
            int in = 0, at = 0;
            for (size_t i = 0; i < rows.size(); ++i) {
                const int stage = rows.size() == 1 ? 3 : (i == 0 ? 1 : (i + 1 == rows.size() ? 2 : 4));
                QTZDcmSize sz{w, rows[i]};
                // In place: outputs lag their inputs, and the rows consumed are in the ring.
                ASSERT_EQ(QTZDicmBlur_32s_CnR(buf.data() + size_t(in) * w * 3, w * 12, buf.data() + size_t(at) * w * 3,
                                              w * 12, &sz, f, stage),
                          0);
                in += rows[i];
                // The output position trails the input by one row after the first stripe: with 3
                // rows in and 2 out, the next call reads from row 3 and writes from row 2, which
                // has already been consumed.
                at += sz.height;
            }
            // The row held back must have been released by the last stripe, or the total falls
            // short of 14.
            EXPECT_EQ(at, h);
            buf.resize(want.size());
            EXPECT_EQ(buf, want) << w << " plan " << plan;
            QTZDicmFilterFree(nullptr, &f);
        }
    }
}

TEST(AlignKitThreshold, ToZeroAndRefusals) {
    QTZDcmMat* a = QTZDcmCreateMat(nullptr, 2, 3, 4);
    ASSERT_NE(a, nullptr);
    int32_t* v = reinterpret_cast<int32_t*>(a->data);
    const int32_t in[6] = {10, 11, 9, -5, 100, 10};
    std::memcpy(v, in, sizeof(in));
    // Source and destination may be the same matrix. The comparison is strict, so values equal to
    // the threshold of 10 become 0 along with the smaller ones.
    ASSERT_EQ(QTZDcmThreshold(a, a, 10), 0);
    const int32_t want[6] = {0, 11, 0, 0, 100, 0};
    EXPECT_EQ(std::memcmp(v, want, sizeof(want)), 0);
    // A strided image view of the same kind.
    QTZDcmImage* img = QTZDcmCreateImage(nullptr, 3, 2, QTZDCM_DEPTH_SIGN | 32, 1);
    ASSERT_NE(img, nullptr);
    std::memcpy(img->pixels, in, 12);
    std::memcpy(img->pixels + img->rowStep, in + 3, 12);
    QTZDcmMat* b = QTZDcmCreateMat(nullptr, 2, 3, 4);
    // Every value lies above -6, the smallest being -5, so the result must equal the input. This
    // also shows that an image can be passed as the source in place of a matrix.
    ASSERT_EQ(QTZDcmThreshold(img, b, -6), 0);
    EXPECT_EQ(std::memcmp(b->data, in, sizeof(in)), 0);
    QTZDcmMat* f32 = QTZDcmCreateMat(nullptr, 2, 3, 5);
    QTZDcmMat* c3 = QTZDcmCreateMat(nullptr, 2, 3, 4 + 16);
    QTZDcmMat* big = QTZDcmCreateMat(nullptr, 3, 3, 4);
    // Each destination differs from the source in one respect, and each has its own code: depth,
    // then channel count, then dimensions.
    EXPECT_EQ(QTZDcmThreshold(a, f32, 0), QTZDCM_ERR_DEPTH);
    EXPECT_EQ(QTZDcmThreshold(a, c3, 0), QTZDCM_ERR_TYPE);
    EXPECT_EQ(QTZDcmThreshold(a, big, 0), QTZDCM_ERR_SIZES);
    EXPECT_EQ(QTZDcmThreshold(a, nullptr, 0), QTZDCM_ERR_NULL);
    // Releasing clears the loop's copy of the pointer, so the named variables keep their old
    // addresses and must not be used after this.
    for (QTZDcmMat* m : {a, b, f32, c3, big}) QTZDcmReleaseMat(nullptr, &m);
    QTZDcmReleaseImage(nullptr, &img);
}

}  // namespace
