// The two cascades and their compiled-in tables: table invariants, the loaders' checks,
// the rotation-family and mirror identities on random pictures, and the bin clamp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "facedetect/cascade.h"
#include "facedetect/integral.h"
#include "facedetect/models/models.h"
#include "support/support.h"

namespace {

using namespace tzfd;

// Wraps one channel of memory the caller owns. The step is in bytes, so a row of 16-bit values
// passes twice its element count and a row of 32-bit values four times. The header stores the bare
// pointer: the buffer must outlive it and must not be reallocated while it is in use.
ImageHeader Header(int w, int h, uint32_t depth, int step, void* data) {
    ImageHeader i{};
    i.headerSize = int32_t(sizeof(ImageHeader));
    i.width = w;
    i.height = h;
    i.depth = depth;
    i.channels = 1;
    i.step = step;
    i.data = static_cast<uint8_t*>(data);
    return i;
}

// A square picture of n by n pixels, row after row without padding, so the row stride is n.
struct Pic {
    int n;
    std::vector<uint8_t> px;
    uint8_t at(int x, int y) const { return px[size_t(y) * n + x]; }
};
enum class Op { kNone, kCcw, kCw, k180, kMirror };
// Sends each source pixel to its place in the result. With n = 40, kCcw takes pixel (39, 0), the
// top right corner, to (0, 0), and pixel (3, 5) to (5, 36). The window mappings in the identity
// tests below must agree with these formulas.
Pic Apply(const Pic& p, Op op) {
    Pic o{p.n, std::vector<uint8_t>(p.px.size())};
    const int n = p.n;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            int nx = x, ny = y;
            switch (op) {
                case Op::kCcw: nx = y, ny = n - 1 - x; break;
                case Op::kCw: nx = n - 1 - y, ny = x; break;
                case Op::k180: nx = n - 1 - x, ny = n - 1 - y; break;
                case Op::kMirror: nx = n - 1 - x; break;
                case Op::kNone: break;
            }
            o.px[size_t(ny) * n + nx] = p.at(x, y);
        }
    return o;
}
// Smooth random pictures: enough structure for windows to pass early stages now and then.
Pic RandomPic(int n, uint64_t seed) {
    // The seed and the size are the inputs of the picture, so a failing case can be rebuilt from
    // its loop values.
    tz_test::Rng rng(seed);
    Pic p{n, std::vector<uint8_t>(size_t(n) * n)};
    const int k = 6;
    double c[k][4];
    for (auto& b : c)
        for (double& v : b) v = double(rng.Range(0, 1000)) / 1000.0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            double v = 128;
            // Each of the six waves swings by at most 60 and turns by at most 0.6 radian per pixel
            // along an axis, so its period there is at least about 10 pixels, half a 20-pixel
            // window.
            for (auto& b : c) v += 60 * b[3] * std::sin(b[0] * 0.6 * x + b[1] * 0.6 * y + 6 * b[2]);
            v += double(rng.Range(-20, 20));
            // The clamp has to come before the narrowing. Six waves of 60 and the noise of 20 can
            // bring v to 508 or down to -252, and converting a double outside the target's range
            // to an integer is undefined.
            p.px[size_t(y) * n + x] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    return p;
}

// A sparse cascade over the granule planes of one square picture.
class SparseHarness {
public:
    static constexpr int kSide = 64;
    // Loads the base first because a mirror table is loaded against it. A null baseTable leaves
    // base_ null and loads the table on its own. The buffers get their final size here; Set
    // refills them in place, so the pointers in the headers stay valid for the harness's life.
    SparseHarness(const uint32_t* table, const uint32_t* baseTable) {
        if (baseTable) base_ = fpzq_LoadLUTHidSparseCascade(nullptr, nullptr, baseTable, kScaleCount);
        c_ = fpzq_LoadLUTHidSparseCascade(nullptr, base_, table, kScaleCount);
        // The four level planes share one buffer, each 64 * 64 = 4096 bytes after the one before.
        // The packed path needs this even spacing, since it reaches all levels by offsets from
        // plane 0.
        planes_.assign(size_t(4) * kSide * kSide, 0);
        s16_.assign(size_t(kSumRow) * (kSide + 3), 0);
        sq_.assign(size_t(kSumRow) * (kSide + 3), 0);
        ImageHeader* ph[4];
        for (int L = 0; L < 4; ++L) {
            p_[L] = Header(kSide, kSide, kDepth8U, kSide, planes_.data() + size_t(L) * kSide * kSide);
            ph[L] = &p_[L];
        }
        h16_ = Header(kSumRow, kSide + 3, kDepth16S, kSumRow * 2, s16_.data());
        hsq_ = Header(kSumRow, kSide + 3, kDepth32S, kSumRow * 4, sq_.data());
        // A table that fails to load leaves c_ null; cascade() then returns null for the test to
        // assert on.
        if (c_) {
            zqInitialSparseCascade_32shift(c_, &hsq_, &hsq_, &h16_, ph, 0);
            zqSetImagesForSparseClassifierCascade(c_, 1.0);
        }
    }
    ~SparseHarness() {
        // The mirror cascade goes before the base it was loaded against.
        fpzq_ReleaseSparseCascade(&c_, 0, nullptr, 0, nullptr);
        fpzq_ReleaseSparseCascade(&base_, 0, nullptr, 0, nullptr);
    }
    zqSparseCascade* cascade() { return c_; }
    // Replaces the picture without binding the cascade again. The steps depend on each other:
    // plane 0 feeds the sums, and the sums feed planes 1 to 3. Rows are copied one at a time
    // because a picture row of n pixels is shorter than the 64-byte plane row; n may not exceed
    // 64.
    void Set(const Pic& p) {
        for (int y = 0; y < p.n; ++y) std::memcpy(&planes_[size_t(y) * kSide], &p.px[size_t(y) * p.n], size_t(p.n));
        izqIntegralImage_8u16u_32s_C1R_Sparse_32shift(planes_.data(), kSide, s16_.data(), kSumRow * 2, sq_.data(),
                                                      kSumRow * 4, p.n, p.n);
        for (int L = 1; L <= 3; ++L) fpzq_ComputeimgpyramidbasedonIntegral(&p_[L], &h16_, p.n, p.n, L, 0, 0);
    }
    // The harness's planes, as a plane set of the packed path.
    void PlaneSet(ImageHeader* set[4]) {
        // The pointers lead into this harness, so the set is valid only while the harness lives.
        for (int L = 0; L < 4; ++L) set[L] = &p_[L];
    }
    ImageHeader* Sum16() { return &h16_; }
    ImageHeader* Squares() { return &hsq_; }
    const uint8_t* Plane0() const { return planes_.data(); }
    // Runs one window whose top left pixel is (x, y), from stage `first` on. The window is
    // addressed by its element offset in the sum rows, y * kSumRow + x. The variance call must
    // come first: it fills in the inverse deviation, which starts at 0 here and which the
    // classifier reads. Callers keep the whole 20-pixel window inside the picture.
    int32_t Run(int x, int y, int family, int32_t* conf, int32_t first = 0) {
        zqSparseWindow w{uint32_t(y) * kSumRow + uint32_t(x), 0};
        fpzq_ComputeSparseInvVar_32shift(c_, kScaleCount - 1, &w, 1);
        return runSparseClassifier_32shift(c_, &w, family, conf, first);
    }

private:
    zqSparseCascade* base_ = nullptr;
    zqSparseCascade* c_ = nullptr;
    std::vector<uint8_t> planes_;
    std::vector<uint16_t> s16_;
    std::vector<uint32_t> sq_;
    ImageHeader p_[4], h16_, hsq_;
};

// A LUT Haar cascade over the integral of one square picture.
class HaarHarness {
public:
    // Loads the cascade without any images; Set must be called before the first Run.
    HaarHarness(const uint32_t* table, const uint32_t* baseTable) {
        if (baseTable) base_ = fpzq_LoadLUTHidCascade(nullptr, nullptr, baseTable, kScaleCount);
        c_ = fpzq_LoadLUTHidCascade(nullptr, base_, table, kScaleCount);
    }
    ~HaarHarness() {
        fpzq_ReleaseLUTHidCascade(&c_, 0, nullptr, 0, nullptr);
        fpzq_ReleaseLUTHidCascade(&base_, 0, nullptr, 0, nullptr);
    }
    zqLutHaarCascade* cascade() { return c_; }
    // Builds both integral images with a leading row and column of zeros, hence W = n + 1, so that
    // a rectangle touching the top or left edge needs no special case. The vectors may be
    // reallocated by assign, which is why the headers are rebuilt and bound to the cascade on each
    // call.
    void Set(const Pic& p) {
        const int W = p.n + 1;
        sum_.assign(size_t(W) * W, 0);
        sq_.assign(size_t(W) * W, 0);
        for (int y = 0; y < p.n; ++y) {
            uint32_t a = 0, q = 0;
            for (int x = 0; x < p.n; ++x) {
                a += p.at(x, y);
                q += uint32_t(p.at(x, y)) * p.at(x, y);
                // Entry (x + 1, y + 1) is the sum of all pixels from (0, 0) to (x, y): the running
                // sum of this row plus the entry directly above. For a 50-pixel picture the
                // squares reach at most 2500 * 65025 = 162562500, well within 32 bits.
                sum_[size_t(y + 1) * W + x + 1] = a + sum_[size_t(y) * W + x + 1];
                sq_[size_t(y + 1) * W + x + 1] = q + sq_[size_t(y) * W + x + 1];
            }
        }
        hs_ = Header(W, W, kDepth32S, W * 4, sum_.data());
        hq_ = Header(W, W, kDepth32S, W * 4, sq_.data());
        fpzq_zqInitialCascade(c_, &hs_, &hq_, nullptr);
    }
    // Scale index 4 means factor 1.0 and a 20-pixel window; each step down multiplies by 1.2, so
    // index 0 means 2.0736 and about 41 pixels. The scale is set on each call, so runs at
    // different scales may follow one another. The confidence is preset to an unlikely value, so a
    // runner that leaves it untouched shows up.
    int32_t Run(int x, int y, int family, int scaleIndex, int32_t* conf) {
        zqSetImagesForHaarClassifierCascade(c_, 0, std::pow(1.2, 4 - scaleIndex));
        *conf = -12345;
        return zqRunLUTHaarClassifierCascade(c_, x, y, family, scaleIndex, conf);
    }

private:
    zqLutHaarCascade* base_ = nullptr;
    zqLutHaarCascade* c_ = nullptr;
    std::vector<uint32_t> sum_, sq_;
    ImageHeader hs_, hq_;
};

const ModelTableInfo& Table(int i) { return kModelTables[i]; }
// Tables 0 to 4 are LUT Haar and 5 to 9 sparse. A mirror table stands directly after its base, so
// BaseOf is meaningful for mirror indices only.
bool IsMirror(int i) { return i == 2 || i == 4 || i == 7 || i == 9; }
int BaseOf(int i) { return i - 1; }

// Reads each table as raw words, independently of the loaders. The cursor k stands on a stage's
// header at the top of each round and has to be moved by exactly that stage's length, or all later
// stages would be misread.
TEST(Tables, LoadAndKeepTheirInvariants) {
    for (int i = 0; i < 10; ++i) {
        const ModelTableInfo& t = Table(i);
        SCOPED_TRACE(t.name);
        const uint32_t* w = t.words;
        ASSERT_GE(t.wordCount, 4u);
        const int32_t stages = int32_t(w[1]);
        EXPECT_EQ(w[2], 20u);
        EXPECT_EQ(w[3], 20u);
        if (i >= 5) {
            EXPECT_GE(stages, i == 5 ? 12 : 11);
        }
        // Walk the table: every count adds up, every point and rectangle lies inside the
        // window, and the walk ends exactly at the table's end.
        size_t k = 4;
        for (int32_t s = 0; s < stages; ++s) {
            // Keeps the header reads inside the table. A LUT Haar stage has a header of 13 words
            // and a sparse stage one of 6, so the larger bound serves both.
            ASSERT_LT(k + 13, size_t(t.wordCount));
            if (i < 5) {
                const int32_t F = int32_t(w[k]);
                int32_t sum = 0, lut1 = 0;
                for (int c = 0; c < 11; ++c) sum += int32_t(w[k + 1 + c]);
                // Counts the features of kinds 0 and 4, the ones for which a mirror table carries
                // lookup tables of its own.
                lut1 = int32_t(w[k + 1]) + int32_t(w[k + 5]);
                ASSERT_EQ(F, sum);
                EXPECT_LT(int32_t(w[k + 12]), 0) << "stage " << s;
                size_t r = k + 13;
                for (int c = 0; c < 11; ++c)
                    for (uint32_t f = 0; f < w[k + 1 + c]; ++f) {
                        // Kind 4 has three rectangles and the other kinds two. One more word and
                        // the gain follow, which makes five words or four and puts the gain at
                        // index 4 or 3.
                        for (int q = 0; q < (c == 4 ? 3 : 2); ++q) {
                            const uint32_t rw = w[r + size_t(q)];
                            // A rectangle is packed as x, y, width and height, one byte each from
                            // the low end. The word (10 << 16) | (4 << 24) is 10 wide and 4 high
                            // at the origin.
                            const int x = rw & 255, y = (rw >> 8) & 255, ww = (rw >> 16) & 255, hh = rw >> 24;
                            ASSERT_TRUE(ww > 0 && hh > 0 && x + ww <= 20 && y + hh <= 20);
                        }
                        EXPECT_GT(int32_t(w[r + (c == 4 ? 4 : 3)]), 0);  // gain
                        r += c == 4 ? 5 : 4;
                    }
                // The lookup tables follow the features, 24 words each. A full table has one for
                // each of its F features, a mirror only for the lut1 ones.
                k = r + size_t(IsMirror(i) ? lut1 : F) * 24;
            } else {
                // A sparse stage's header is the feature count, the threshold, then how many
                // features have 2, 4, 6 and 8 points.
                const int32_t F = int32_t(w[k]);
                const int32_t c2 = int32_t(w[k + 2]), c4 = int32_t(w[k + 3]), c6 = int32_t(w[k + 4]),
                              c8 = int32_t(w[k + 5]);
                ASSERT_EQ(F, c2 + c4 + c6 + c8);
                EXPECT_LT(int32_t(w[k + 1]), 0) << "stage " << s;
                const int32_t points = 2 * c2 + 4 * c4 + 6 * c6 + 8 * c8;
                for (int32_t p = 0; p < points; ++p) {
                    // Two 16-bit points share a word, the even one in the low half. The number of
                    // points is even for every kind of feature, so points / 2 words hold them
                    // exactly.
                    const uint32_t pw = (w[k + 6 + size_t(p / 2)] >> (16 * (p & 1))) & 0xFFFF;
                    // Column in bits 0 to 4, row in bits 5 to 9, level from bit 10 up. A point of
                    // level L covers a square of 2^L pixels, so the far edge of that square, and
                    // not just its corner, has to stay within 20. Level 3 is the last because
                    // there are four planes.
                    const int x = pw & 31, y = (pw >> 5) & 31, L = int(pw >> 10);
                    ASSERT_TRUE(L <= 3 && x + (1 << L) <= 20 && y + (1 << L) <= 20);
                }
                // A full sparse table adds 26 lookup words per feature; a mirror has none and
                // depends on its base for them.
                k += 6 + size_t(points / 2) + (IsMirror(i) ? 0 : size_t(F) * 26);
            }
        }
        // A wrong count in any stage would leave the cursor short of the end or past it.
        EXPECT_EQ(k, size_t(t.wordCount));
        // A mirror table is its base reflected: same counts and thresholds, points mirrored.
        if (IsMirror(i) && i >= 5) {  // sparse mirrors
            const uint32_t* b = Table(BaseOf(i)).words;
            ASSERT_EQ(b[1], w[1]);
            // Two cursors are needed because the stages differ in length: the base has 26 lookup
            // words per feature which the mirror lacks.
            size_t kb = 4, km = 4;
            for (int32_t s = 0; s < stages; ++s) {
                for (int q = 0; q < 6; ++q) ASSERT_EQ(b[kb + size_t(q)], w[km + size_t(q)]);
                const int32_t F = int32_t(b[kb]);
                const int32_t points = 2 * int32_t(b[kb + 2]) + 4 * int32_t(b[kb + 3]) + 6 * int32_t(b[kb + 4]) +
                                       8 * int32_t(b[kb + 5]);
                for (int32_t p = 0; p < points; ++p) {
                    const uint32_t pb = (b[kb + 6 + size_t(p / 2)] >> (16 * (p & 1))) & 0xFFFF;
                    const uint32_t pm = (w[km + 6 + size_t(p / 2)] >> (16 * (p & 1))) & 0xFFFF;
                    const int L = int(pb >> 10);
                    // Row and level sit above bit 5 and are unchanged by a left-right reflection.
                    ASSERT_EQ(pm >> 5, pb >> 5);
                    // A point covers columns x to x + 2^L - 1, so its reflection starts at 20 - x
                    // - 2^L. For x = 3 at level 2, columns 3 to 6 become 13 to 16.
                    ASSERT_EQ(int(pm & 31), 20 - int(pb & 31) - (1 << L));
                }
                kb += 6 + size_t(points / 2) + size_t(F) * 26;
                km += 6 + size_t(points / 2);
            }
        }
    }
}

// A result of 0 means the window was turned away at stage 0, and its confidence must then be 0
// too. The confidence starts at another value in both loops, so the 0 has to come from the runner.
TEST(Tables, FlatWindowRejectedAtStageZero) {
    const Pic flat{40, std::vector<uint8_t>(1600, 131)};
    for (int i = 5; i < 10; ++i) {
        SparseHarness h(Table(i).words, IsMirror(i) ? Table(BaseOf(i)).words : nullptr);
        ASSERT_NE(h.cascade(), nullptr) << Table(i).name;
        h.Set(flat);
        int32_t conf = 99;
        EXPECT_EQ(h.Run(10, 10, 1, &conf), 0) << Table(i).name;
        EXPECT_EQ(conf, 0);
    }
    for (int i = 0; i < 5; ++i) {
        HaarHarness h(Table(i).words, IsMirror(i) ? Table(BaseOf(i)).words : nullptr);
        ASSERT_NE(h.cascade(), nullptr) << Table(i).name;
        h.Set(flat);
        int32_t conf;
        EXPECT_EQ(h.Run(5, 5, 1, 4, &conf), 0);
        EXPECT_EQ(conf, 0);
    }
}

TEST(Loaders, RefuseBrokenTables) {
    // No stages.
    const uint32_t empty[4] = {0, 0, 20, 20};
    EXPECT_EQ(fpzq_LoadLUTHidSparseCascade(nullptr, nullptr, empty, 5), nullptr);
    EXPECT_EQ(fpzq_LoadLUTHidCascade(nullptr, nullptr, empty, 5), nullptr);
    // A point that leaves the window (x 17 at level 2 reaches column 21).
    std::vector<uint32_t> sp = {0, 1, 20, 20, 1, uint32_t(-5), 1, 0, 0, 0, 17u | (2u << 10), 0, 1 << 14};
    // Completes the 26 lookup words of the single feature, two of which are in the list above. The
    // table is then whole, 37 words, and the point is the one thing wrong with it.
    sp.resize(sp.size() + 24, 0);
    EXPECT_EQ(fpzq_LoadLUTHidSparseCascade(nullptr, nullptr, sp.data(), 5), nullptr);
    // Column 16 at level 2 ends exactly at 20, the last position that fits, so the otherwise
    // unchanged table must load.
    sp[10] = 16u | (2u << 10);
    zqSparseCascade* ok = fpzq_LoadLUTHidSparseCascade(nullptr, nullptr, sp.data(), 5);
    ASSERT_NE(ok, nullptr);
    // The areas shrink as the index grows: 324 is 18 * 18 at index 4, and 1369 is 37 * 37 at index
    // 0, where 18 * 1.2^4 is about 37.3.
    EXPECT_EQ(ok->areas[4], 324);
    EXPECT_EQ(ok->areas[0], 1369);
    // A mirror of another stage count than its base.
    const uint32_t two[] = {0, 2, 20, 20};
    // The base has one stage and this header claims two. The array ends after the header, so the
    // loader has to refuse on the count alone, before it reads a stage.
    EXPECT_EQ(fpzq_LoadLUTHidSparseCascade(nullptr, ok, two, 5), nullptr);
    fpzq_ReleaseSparseCascade(&ok, 0, nullptr, 0, nullptr);
    // A LUT Haar rectangle outside the window, and a kind-0 feature whose half is wrong.
    std::vector<uint32_t> lh = {0, 1, 20, 20, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint32_t(-1),
                                0u | (0u << 8) | (22u << 16) | (4u << 24), 0u | (0u << 8) | (11u << 16) | (4u << 24), 0, 1};
    // Word 20, the last one listed, is the gain; the 24 words added here are the feature's lookup
    // table.
    lh.resize(lh.size() + 24, 0);
    EXPECT_EQ(fpzq_LoadLUTHidCascade(nullptr, nullptr, lh.data(), 5), nullptr);
    // The first rectangle now fits, 10 wide, so its half must be 5 wide. A width of 4 is refused
    // and 5 loads, which separates this check from the bounds check above, where 11 was the right
    // half of 22.
    lh[17] = 0u | (0u << 8) | (10u << 16) | (4u << 24);
    lh[18] = 0u | (0u << 8) | (4u << 16) | (4u << 24);
    EXPECT_EQ(fpzq_LoadLUTHidCascade(nullptr, nullptr, lh.data(), 5), nullptr);
    lh[18] = 0u | (0u << 8) | (5u << 16) | (4u << 24);
    zqLutHaarCascade* c = fpzq_LoadLUTHidCascade(nullptr, nullptr, lh.data(), 5);
    EXPECT_NE(c, nullptr);
    fpzq_ReleaseLUTHidCascade(&c, 0, nullptr, 0, nullptr);
}

TEST(Bins, ClampAndWrap) {
    // gain 2^21 makes the bin t itself: t = (offset + d v) >> 14.
    EXPECT_EQ(LutBin(-5 * 16384, 1 << 21, 0, 0), 0);
    // 47 is the highest bin; a t of 60 is brought down to it.
    EXPECT_EQ(LutBin(60 << 14, 1 << 21, 0, 0), 47);
    EXPECT_EQ(LutBin(7 << 14, 1 << 21, 0, 0), 7);
    // Here the whole of t comes from the product d v: 16384 * 9 >> 14 is 9. With v = -9 it is -9,
    // which is raised to bin 0.
    EXPECT_EQ(LutBin(0, 1 << 21, 1 << 14, 9), 9);
    EXPECT_EQ(LutBin(0, 1 << 21, 1 << 14, -9), 0);
}

// A turn of the picture and the family that has to answer on the turned picture.
struct FamilyCase {
    Op op;
    int family;
};

// A cascade in family f on the picture turned as f describes, at the window covering the
// same pixels, answers what family 1 answers on the upright picture.
TEST(Identities, RotationFamiliesSparse) {
    const FamilyCase cases[] = {{Op::kCcw, 2}, {Op::kCw, 3}, {Op::k180, 4}};
    const int n = 40, N = 20;
    int passedSome = 0;
    for (int t = 5; t < 10; ++t) {
        SparseHarness up(Table(t).words, IsMirror(t) ? Table(BaseOf(t)).words : nullptr);
        SparseHarness turned(Table(t).words, IsMirror(t) ? Table(BaseOf(t)).words : nullptr);
        // Fewer pictures under an emulator keep the run short; the windows and families covered
        // per picture are the same.
        for (uint64_t seed = 0; seed < (tz_test::kUnderEmulator ? 3u : 12u); ++seed) {
            const Pic p = RandomPic(n, seed * 31 + uint64_t(t));
            up.Set(p);
            for (const FamilyCase& c : cases) {
                turned.Set(Apply(p, c.op));
                for (int y = 0; y + N <= n; y += 3)
                    for (int x = 0; x + N <= n; x += 3) {
                        int tx = x, ty = y;
                        // The window's corner moves differently from a pixel: a window covers x to
                        // x + N - 1, so a reflected axis starts at n - N - x rather than n - 1 -
                        // x. With n = 40 and N = 20, the window at (3, 6) is found at (6, 17)
                        // after kCcw.
                        if (c.op == Op::kCcw) tx = y, ty = n - N - x;
                        if (c.op == Op::kCw) tx = n - N - y, ty = x;
                        if (c.op == Op::k180) tx = n - N - x, ty = n - N - y;
                        int32_t c1 = 0, c2 = 0;
                        const int32_t r1 = up.Run(x, y, 1, &c1);
                        const int32_t r2 = turned.Run(tx, ty, c.family, &c2);
                        ASSERT_EQ(r1, r2) << Table(t).name << " family " << c.family;
                        ASSERT_EQ(c1, c2);
                        passedSome += r1 != 0;
                    }
            }
        }
    }
    // Without this the identities could hold merely because every window was rejected at once.
    EXPECT_GT(passedSome, 0);  // some windows got past stage 0
}

TEST(Identities, RotationFamiliesLutHaar) {
    const FamilyCase cases[] = {{Op::kCcw, 2}, {Op::kCw, 3}, {Op::k180, 4}};
    const int n = 50;
    int passedSome = 0;
    for (int t = 0; t < 5; ++t) {
        HaarHarness up(Table(t).words, IsMirror(t) ? Table(BaseOf(t)).words : nullptr);
        HaarHarness turned(Table(t).words, IsMirror(t) ? Table(BaseOf(t)).words : nullptr);
        for (uint64_t seed = 0; seed < (tz_test::kUnderEmulator ? 2u : 6u); ++seed) {
            const Pic p = RandomPic(n, seed * 17 + uint64_t(t));
            up.Set(p);
            for (const FamilyCase& c : cases) {
                turned.Set(Apply(p, c.op));
                // The rounded window sides are 41, 35, 24 and 20 pixels for these indices.
                for (int j : {0, 1, 3, 4}) {
                    const int N = int(20 * std::pow(1.2, 4 - j) + 0.5);
                    // Starting at 1 and asking for N + 1 leaves a border of one pixel on all four
                    // sides. The condition is symmetric, so the turned window has the same border:
                    // x + N + 1 <= n gives n - N - x >= 1.
                    for (int y = 1; y + N + 1 <= n; y += 4)
                        for (int x = 1; x + N + 1 <= n; x += 4) {
                            int tx = x, ty = y;
                            if (c.op == Op::kCcw) tx = y, ty = n - N - x;
                            if (c.op == Op::kCw) tx = n - N - y, ty = x;
                            if (c.op == Op::k180) tx = n - N - x, ty = n - N - y;
                            int32_t c1, c2;
                            const int32_t r1 = up.Run(x, y, 1, j, &c1);
                            const int32_t r2 = turned.Run(tx, ty, c.family, j, &c2);
                            ASSERT_EQ(r1, r2) << Table(t).name << " family " << c.family << " scale " << j;
                            // Confidences are compared for accepted windows only; for a rejected
                            // one the result alone has to agree.
                            if (r1 > 0) {
                                ASSERT_EQ(c1, c2);
                            }
                            passedSome += r1 < 0 || r1 > 0;
                        }
                }
            }
        }
    }
    EXPECT_GT(passedSome, 0);
}

// A mirror cascade on the mirrored picture answers what its base answers on the picture.
TEST(Identities, MirrorTables) {
    const int n = 40, N = 20;
    for (int t : {7, 9}) {
        SparseHarness base(Table(t - 1).words, nullptr);
        // The mirror harness loads its own copy of the base, so the two harnesses share no cascade
        // and can hold different pictures.
        SparseHarness mirror(Table(t).words, Table(t - 1).words);
        for (uint64_t seed = 0; seed < (tz_test::kUnderEmulator ? 3u : 12u); ++seed) {
            const Pic p = RandomPic(n, seed + 100);
            base.Set(p);
            mirror.Set(Apply(p, Op::kMirror));
            for (int y = 0; y + N <= n; y += 2)
                for (int x = 0; x + N <= n; x += 2)
                    for (int family = 1; family <= 4; ++family) {
                        int32_t c1, c2;
                        const int32_t r1 = base.Run(x, y, family, &c1);
                        // Mirroring swaps the roles of families 2 and 3.
                        const int mf = family == 2 ? 3 : (family == 3 ? 2 : family);
                        // The reflected window starts at n - N - x: with n = 40, the one at x = 4
                        // is found at x = 16. Rows are unchanged.
                        const int32_t r2 = mirror.Run(n - N - x, y, mf, &c2);
                        ASSERT_EQ(r1, r2) << Table(t).name;
                        ASSERT_EQ(c1, c2);
                    }
        }
    }
    for (int t : {2, 4}) {
        HaarHarness base(Table(t - 1).words, nullptr);
        HaarHarness mirror(Table(t).words, Table(t - 1).words);
        for (uint64_t seed = 0; seed < (tz_test::kUnderEmulator ? 2u : 8u); ++seed) {
            const Pic p = RandomPic(n, seed + 200);
            base.Set(p);
            mirror.Set(Apply(p, Op::kMirror));
            for (int y = 0; y + N <= n; y += 2)
                for (int x = 0; x + N <= n; x += 2) {
                    int32_t c1, c2;
                    // The LUT Haar mirrors are compared upright and at scale index 4, the plain
                    // 20-pixel window.
                    const int32_t r1 = base.Run(x, y, 1, 4, &c1);
                    const int32_t r2 = mirror.Run(n - N - x, y, 1, 4, &c2);
                    ASSERT_EQ(r1, r2) << Table(t).name;
                    if (r1 > 0) {
                        ASSERT_EQ(c1, c2);
                    }
                }
        }
    }
}

TEST(SparseRunner, StagesAndConfidence) {
    SparseHarness h(Table(5).words, nullptr);
    ASSERT_NE(h.cascade(), nullptr);
    h.Set(RandomPic(40, 9));
    int32_t conf = 5;
    const int32_t full = h.cascade()->stageCount;
    // Starting at the stage count runs no stage, so nothing can reject the window: it is accepted,
    // and with no margins gathered its confidence is 0 instead of the preset 5.
    EXPECT_EQ(h.Run(3, 3, 1, &conf, full), 1);  // no stage left to run
    EXPECT_EQ(conf, 0);
}

// The packed path on the harness's planes answers what the 32-bit path answers: the same
// result and confidence from stage 0 (the packed runner divides by the whole stage count,
// so from a later stage only the result is the same), and from its own inverse deviation,
// which must survive the wrap of the 16-bit sums on bright windows. A cascade that was never
// packed-initialised serves as the reference of the 32-bit path.
TEST(SparsePacked, AgreesWithTheLivePath) {
    const int n = 44, N = 20;
    int passed = 0, bright = 0;
    for (int t = 5; t < 10; ++t) {
        const uint32_t* base = IsMirror(t) ? Table(BaseOf(t)).words : nullptr;
        SparseHarness live(Table(t).words, base);
        SparseHarness packed(Table(t).words, base);
        ASSERT_NE(packed.cascade(), nullptr);
        zqSparseCascade* c = packed.cascade();
        ImageHeader* set[4];
        packed.PlaneSet(set);
        // One plane set serves both set arguments. The scale is set after the initialisation, the
        // same order the harness's constructor uses for the 32-bit path.
        ASSERT_EQ(fpzq_InitialSparseCascade(c, packed.Sum16(), packed.Squares(), packed.Sum16(), set, set), 0);
        zqSetImagesForSparseClassifierCascade(c, 1.0);
        for (uint64_t seed = 0; seed < (tz_test::kUnderEmulator ? 2u : 5u); ++seed) {
            Pic p = RandomPic(n, seed * 17 + uint64_t(t));
            // A 20 by 20 window of pixels of at least 200 sums to 80000 or more, past the 65535 a
            // 16-bit sum can hold.
            if (seed % 2)  // bright: a window's 16-bit sum wraps
                for (auto& v : p.px) v = uint8_t(200 + v % 56);
            live.Set(p);
            packed.Set(p);
            for (int y = 0; y + N <= n; y += 2)
                for (int x = 0; x + N <= n; x += 2)
                    for (int fam = 1; fam <= 4; ++fam) {
                        SCOPED_TRACE(std::string(Table(t).name) + " family " + std::to_string(fam));
                        zqSparseWindow w{uint32_t(y) * kSumRow + uint32_t(x), 0};
                        fpzq_ComputeSparseInvVar_32shift(live.cascade(), kScaleCount - 1, &w, 1);
                        // The other confidences start at -1, so a runner that fails to write its
                        // own is not mistaken for one that agrees on 0.
                        int32_t c1 = 0, c2 = -1, c3 = -1, c4 = -1, c5 = -1, c6 = -1;
                        const int32_t r1 = runSparseClassifier_32shift(live.cascade(), &w, fam, &c1, 0);
                        // Runs the 32-bit path on the packed-initialised cascade, which shows that
                        // the packed initialisation leaves that path's answers unchanged.
                        const int32_t r2 = packed.Run(x, y, fam, &c2);
                        // The packed path counts window offsets in rows of 256 whatever the width
                        // of the plane, so window (3, 2) is 2 * 256 + 3 = 515. It takes over the
                        // inverse deviation, which must already have been computed into w.
                        const zqSparseWindow pw{uint32_t(y) * 256 + uint32_t(x), w.invDev};
                        const int32_t r3 = fpzq_runSparseClassifier(c, &pw, fam, &c3, 0);
                        const int32_t r4 = fpzq_zqRunLUTSparseClassifierCascade(c, x, y, fam, &c4);
                        const int32_t r5 = fpzq_zqRunLUTSparseClassifierCascade_32shift(c, x, y, fam, &c5);
                        ASSERT_EQ(r2, r1);
                        ASSERT_EQ(c2, c1);
                        ASSERT_EQ(r3, r1);
                        ASSERT_EQ(c3, c1);
                        // The two position-based runners work out the deviation themselves and
                        // answer 0 for a window without any. The offset-based ones simply run the
                        // stages with the 0 they are given, so their result may differ there.
                        const bool flat = w.invDev == 0;
                        ASSERT_EQ(r4, flat ? 0 : r1);
                        ASSERT_EQ(c4, flat ? 0 : c1);
                        ASSERT_EQ(r5, r4);
                        ASSERT_EQ(c5, c4);
                        const int32_t r6 = fpzq_runSparseClassifier(c, &pw, fam, &c6, 3);
                        int32_t c7 = 0;
                        ASSERT_EQ(r6, runSparseClassifier_32shift(live.cascade(), &w, fam, &c7, 3));
                        // Counts windows that were accepted or whose result is below -2, so that
                        // agreement is also shown beyond the first stages.
                        passed += r1 > 0 || r1 < -2;
                        bright += (seed % 2) && r1 != 0;
                    }
        }
    }
    EXPECT_GT(passed, 0);
    EXPECT_GT(bright, 0);
}

// The variance pass of 256-element rows gives the inverse deviations of the level rows, and
// 0 where a window's rectangle would leave the sum images or the area index is not one.
TEST(SparsePacked, InverseDeviationOfNarrowRows) {
    // The two sum images have rows of different length, 256 and 300 elements, so one offset cannot
    // serve both: window (2, 2) lies at 514 in the sums and at 602 in the squares.
    const int n = 44, rows = n + 3, sqCols = 300;
    SparseHarness live(Table(5).words, nullptr);
    SparseHarness narrow(Table(5).words, nullptr);
    zqSparseCascade* c = narrow.cascade();
    ASSERT_NE(c, nullptr);
    std::vector<uint16_t> s16(size_t(256) * rows);
    std::vector<uint32_t> sq(size_t(sqCols) * rows);
    ImageHeader h16 = Header(256, rows, kDepth16S, 512, s16.data());
    ImageHeader hsq = Header(sqCols, rows, kDepth32S, sqCols * 4, sq.data());
    ImageHeader* set[4];
    narrow.PlaneSet(set);
    // Binds the cascade to the narrow images in place of the harness's own, then sets the scale
    // anew.
    zqInitialSparseCascade_32shift(c, &hsq, &hsq, &h16, set, 0);
    zqSetImagesForSparseClassifierCascade(c, 1.0);
    for (uint64_t seed : {3u, 4u}) {
        Pic p = RandomPic(n, seed);
        if (seed == 4)
            for (auto& v : p.px) v = uint8_t(200 + v % 56);
        live.Set(p);
        // Sums the very pixels the other harness holds, so live.Set has to come first. Any
        // difference in the deviations then comes from the row layout.
        izqIntegralImage_8u16u_32s_C1R_Sparse_32shift(live.Plane0(), SparseHarness::kSide, s16.data(), 512,
                                                      sq.data(), sqCols * 4, n, n);
        std::vector<zqSparseWindow> a, b;
        for (int y = 0; y + 20 <= n; ++y)
            for (int x = 0; x + 20 <= n; ++x) {
                // Both lists are filled in the same order, so a[i] and b[i] are the same window in
                // the two offset schemes: 25 * 25 = 625 windows.
                a.push_back({uint32_t(y) * kSumRow + uint32_t(x), -1});
                b.push_back({uint32_t(y) * 256 + uint32_t(x), -1});
            }
        fpzq_ComputeSparseInvVar_32shift(live.cascade(), kScaleCount - 1, a.data(), int32_t(a.size()));
        fpzq_ComputeSparseInvVar(c, kScaleCount - 1, b.data(), int32_t(b.size()));
        int nonZero = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(b[i].invDev, a[i].invDev) << i;
            nonZero += a[i].invDev != 0;
        }
        EXPECT_GT(nonZero, 0);
    }
    // Column 240 plus 20 passes 256, and row 30 plus 20 passes the 47 sum rows; the window at (2,
    // 2) lies inside. All start at 7, so a 0 must have been written by the call.
    zqSparseWindow out[3] = {{uint32_t(0) * 256 + 240, 7}, {uint32_t(30) * 256 + 2, 7}, {2 * 256 + 2, 7}};
    fpzq_ComputeSparseInvVar(c, kScaleCount - 1, out, 3);
    EXPECT_EQ(out[0].invDev, 0);  // past the 256-element rows
    EXPECT_EQ(out[1].invDev, 0);  // below the last sum row
    EXPECT_NE(out[2].invDev, 0);
    // The call before filled this window in, so it is set again. kScaleCount is one past the last
    // area index, and the window itself is valid.
    out[2].invDev = 7;
    fpzq_ComputeSparseInvVar(c, kScaleCount, &out[2], 1);
    EXPECT_EQ(out[2].invDev, 0);
}

// One packed stage's sum is what decides a one-stage run: it passes exactly when the sum
// exceeds the threshold, with the margin (shifted by 10) as its confidence.
TEST(SparsePacked, StageSumDecidesTheStage) {
    SparseHarness h(Table(8).words, nullptr);
    zqSparseCascade* c = h.cascade();
    ASSERT_NE(c, nullptr);
    ImageHeader* set[4];
    h.PlaneSet(set);
    ASSERT_EQ(fpzq_InitialSparseCascade(c, h.Sum16(), h.Squares(), h.Sum16(), set, set), 0);
    const int32_t full = c->stageCount;
    // Cutting the cascade to one stage makes the runner's answer depend on stage 0 alone. The true
    // count is put back before the harness releases the cascade.
    c->stageCount = 1;
    int passes = 0, fails = 0;
    for (uint64_t seed = 0; seed < 4; ++seed) {
        h.Set(RandomPic(40, seed + 100));
        for (int y = 0; y + 20 <= 40; y += 3)
            for (int x = 0; x + 20 <= 40; x += 3)
                for (int fam = 1; fam <= 4; ++fam) {
                    zqSparseWindow w{uint32_t(y) * kSumRow + uint32_t(x), 0};
                    fpzq_ComputeSparseInvVar_32shift(c, kScaleCount - 1, &w, 1);
                    const zqSparseWindow pw{uint32_t(y) * 256 + uint32_t(x), w.invDev};
                    // The same window in a third form: the plane is addressed by its 64-byte rows,
                    // the sums by kSumRow and the packed window by 256.
                    const uint8_t* base = h.Plane0() + size_t(y) * SparseHarness::kSide + x;
                    const int32_t sum =
                        fpzq_runSparseStage(&c->stages[0], c->stages[0].packedSet1[fam - 1], w.invDev, base);
                    // Subtracts as unsigned so that an extreme sum wraps instead of overflowing a
                    // signed integer, which would be undefined. A sum of -100 against a threshold
                    // of -3000 gives a margin of 2900: the stage passes with confidence 2900 >> 10
                    // = 2.
                    const int32_t margin = int32_t(uint32_t(sum) - uint32_t(c->stages[0].threshold));
                    int32_t conf = -1;
                    const int32_t r = fpzq_runSparseClassifier(c, &pw, fam, &conf, 0);
                    // A sum equal to the threshold fails.
                    ASSERT_EQ(r, margin > 0 ? 1 : 0);
                    // With a stage count of 1 the division by the count changes nothing, so the
                    // shifted margin is the confidence. A margin from 1 to 1023 passes with
                    // confidence 0.
                    ASSERT_EQ(conf, margin > 0 ? margin >> 10 : 0);
                    (margin > 0 ? passes : fails)++;
                }
    }
    c->stageCount = full;
    EXPECT_GT(passes, 0);
    EXPECT_GT(fails, 0);
}

// Plane sets the 16-bit offsets cannot address, or planes not laid one plane size apart,
// are refused and leave the cascade as it was; windows outside the set, or a cascade never
// packed-initialised, answer 0 with confidence 0.
TEST(SparsePacked, RefusesWhatItCannotAddress) {
    SparseHarness h(Table(5).words, nullptr);
    zqSparseCascade* c = h.cascade();
    ASSERT_NE(c, nullptr);
    h.Set(RandomPic(40, 1));
    // The inverse deviation is not zero, so a result of 0 cannot be put down to a flat window. The
    // constructor has prepared just the 32-bit path at this point.
    const zqSparseWindow w{3 * 256 + 3, 1 << 20};
    int32_t conf = 5;
    EXPECT_EQ(fpzq_runSparseClassifier(c, &w, 1, &conf, 0), 0);
    EXPECT_EQ(conf, 0);
    conf = 5;
    EXPECT_EQ(fpzq_zqRunLUTSparseClassifierCascade(c, 3, 3, 1, &conf), 0);
    EXPECT_EQ(conf, 0);

    // 3 * 160 * 160 is 76800, so level 3 would start beyond any 16-bit offset. The harness's
    // 64-pixel planes end at 4 * 4096 = 16384.
    const int big = 160;  // three planes of 160 x 160 pass 65535
    std::vector<uint8_t> px(size_t(4) * big * big, 128);
    ImageHeader bh[4], sh[4];
    ImageHeader* bigSet[4];
    ImageHeader* split[4];
    std::vector<uint8_t> other(size_t(64) * 64, 128);
    ImageHeader* good[4];
    h.PlaneSet(good);
    for (int L = 0; L < 4; ++L) {
        bh[L] = Header(big, big, kDepth8U, big, px.data() + size_t(L) * big * big);
        bigSet[L] = &bh[L];
        // Copies the headers, so that moving one plane below leaves the harness's own set intact.
        sh[L] = *good[L];
        split[L] = &sh[L];
    }
    // The level 2 plane has the right size and valid memory, but no longer lies two plane sizes
    // after plane 0.
    sh[2].data = other.data();
    // The bad sets are tried in different arguments, the oversized one first and the split one
    // second, so both arguments have to be checked.
    EXPECT_EQ(fpzq_InitialSparseCascade(c, h.Sum16(), h.Squares(), h.Sum16(), bigSet, good), 2);
    EXPECT_EQ(fpzq_InitialSparseCascade(c, h.Sum16(), h.Squares(), h.Sum16(), good, split), 2);
    EXPECT_EQ(fpzq_InitialSparseCascade(c, h.Sum16(), h.Squares(), h.Sum16(), good, nullptr), 2);
    // A refused call may leave nothing half done: no ready flag and no block.
    EXPECT_EQ(c->packedReady, 0);
    EXPECT_EQ(c->packedBlock, nullptr);

    // The same cascade accepts a good set after the refusals.
    ASSERT_EQ(fpzq_InitialSparseCascade(c, h.Sum16(), h.Squares(), h.Sum16(), good, good), 0);
    zqSetImagesForSparseClassifierCascade(c, 1.0);
    const zqSparseWindow outside{3 * 256 + 45, 1 << 20};  // 45 + 20 > 64
    conf = 5;
    EXPECT_EQ(fpzq_runSparseClassifier(c, &outside, 1, &conf, 0), 0);
    EXPECT_EQ(conf, 0);
    conf = 5;
    // Here the position is x = 3, y = 45, so the window runs past the bottom edge, where the
    // packed one above ran past the right edge.
    EXPECT_EQ(fpzq_zqRunLUTSparseClassifierCascade(c, 3, 45, 1, &conf), 0);
    EXPECT_EQ(conf, 0);
    EXPECT_EQ(fpzq_zqRunLUTSparseClassifierCascade(c, -1, 3, 1, &conf), 0);
    // A uniform window has no deviation: 0 and confidence 0.
    Pic flat{40, std::vector<uint8_t>(1600, 90)};
    // The harness refills the same buffers, so the initialised cascade sees the new picture
    // without being bound again.
    h.Set(flat);
    conf = 5;
    EXPECT_EQ(fpzq_zqRunLUTSparseClassifierCascade(c, 3, 3, 1, &conf), 0);
    EXPECT_EQ(conf, 0);
}

}  // namespace
