// Image records: layouts of every format, refusals, rectangle copies against a per-pixel
// model (plain and odd-edged), in-place crops, the image list, and the rectangle helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "compose/compose.h"
#include "engine/engine.h"
#include "support/support.h"
#include "support/wrap.h"

namespace {

// One expected layout. Entries of planes the format does not use are 0, and the tests compare
// those zeros as well.
struct Layout {
    uint32_t format;
    int planes;
    // Bytes per row, rounded up to a multiple of 4. At width 101, three bytes per pixel give 303
    // and so 304, two give 202 and so 204, and one gives 104. Halved chroma planes take half the
    // luma pitch, 52.
    int32_t pitch[3];
    // Halved chroma rows round down: 75 luma rows give 37 chroma rows, so the last luma row has no
    // chroma row of its own.
    uint32_t rows[3];
};

// 101 x 75 pictures, worked out by hand from the layout rules.
const Layout kLayouts101x75[] = {
    {0x301, 1, {304, 0, 0}, {75, 0, 0}},      {0x302, 1, {404, 0, 0}, {75, 0, 0}},
    {0x303, 1, {304, 0, 0}, {75, 0, 0}},      {0x304, 1, {404, 0, 0}, {75, 0, 0}},
    {0x401, 1, {304, 0, 0}, {75, 0, 0}},      {0x404, 1, {304, 0, 0}, {75, 0, 0}},
    {0x501, 1, {204, 0, 0}, {75, 0, 0}},      {0x508, 1, {204, 0, 0}, {75, 0, 0}},
    {0x601, 3, {104, 52, 52}, {75, 37, 37}},  {0x602, 3, {104, 104, 104}, {75, 37, 37}},
    {0x603, 3, {104, 52, 52}, {75, 75, 75}},  {0x604, 3, {104, 104, 104}, {75, 75, 75}},
    {0x605, 3, {104, 52, 52}, {75, 37, 37}},  {0x606, 3, {104, 104, 104}, {75, 37, 37}},
    {0x607, 3, {104, 52, 52}, {75, 75, 75}},  {0x608, 3, {104, 104, 104}, {75, 75, 75}},
    {0x701, 1, {104, 0, 0}, {75, 0, 0}},      {0x801, 2, {104, 104, 0}, {75, 37, 0}},
    {0x802, 2, {104, 104, 0}, {75, 37, 0}},   {0x803, 2, {104, 104, 0}, {75, 75, 0}},
};

TEST(ImageRecords, LayoutOfEveryFormat) {
    for (const Layout& l : kLayouts101x75) {
        SCOPED_TRACE(l.format);
        __tag_KETH_OFFSCREEN* img = nullptr;
        ASSERT_EQ(QTZDCreateImage_YIG(&img, 101, 75, l.format, nullptr), 0);
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->format, l.format);
        EXPECT_EQ(img->width, 101);
        EXPECT_EQ(img->height, 75);
        // Tracks where the next plane should begin. After the loop it points one past the last
        // plane, which gives the size of the block for the fill below.
        const uint8_t* expect = img->plane[0];
        for (int k = 0; k < 4; ++k) {
            if (k < l.planes) {
                EXPECT_EQ(img->pitch[k], l.pitch[k]) << "plane " << k;
                // Planes follow one another in the one block.
                EXPECT_EQ(img->plane[k], expect) << "plane " << k;
                expect += size_t(l.pitch[k]) * l.rows[k];
            } else {
                EXPECT_EQ(img->plane[k], nullptr) << "plane " << k;
                EXPECT_EQ(img->pitch[k], 0) << "plane " << k;
            }
        }
        // The whole block is writable (ASan checks the bounds).
        std::memset(img->plane[0], 0x5A, size_t(expect - img->plane[0]));

        // The nonzero starting values prove that the call writes all three entries of both arrays,
        // including zeros for planes the format lacks.
        uint32_t rows[3] = {9, 9, 9}, spare[3] = {7, 7, 7};
        int32_t planes = 0;
        ASSERT_EQ(QTZDGetPlaneRows_YIG(img, rows, spare, &planes), 0);
        EXPECT_EQ(planes, l.planes);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(rows[k], l.rows[k]);
            EXPECT_EQ(spare[k], 0u);
        }
        // The layout call must agree with what the create call produced, working on a caller's
        // descriptor and without a picture to release afterwards.
        __tag_KETH_OFFSCREEN d{};
        uint32_t lrows[3] = {};
        ASSERT_EQ(QTZDGetImageLayout_YIG(&d, 101, 75, l.format, lrows), 0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(d.pitch[k], l.pitch[k]);
            EXPECT_EQ(lrows[k], l.rows[k]);
        }
        QTZDFreeImage_YIG(&img, nullptr);
        EXPECT_EQ(img, nullptr);
    }
}

// Checks pitch times rows summed over the planes. For 0x802 at 640 x 480 that is 307200 bytes of
// luma plus 640 x 240 = 153600 of chroma, 460800 in all.
TEST(ImageRecords, BlockSizes) {
    // 104 x 75 + 2 x 52 x 37 = 11648 bytes; 640 x 480 of 0x604 and 0x802.
    struct Case {
        uint32_t format;
        int w, h;
        size_t bytes;
    } cases[] = {{0x601, 101, 75, 11648}, {0x604, 640, 480, 3 * 640 * 480}, {0x802, 640, 480, 640 * 720}};
    for (const Case& c : cases) {
        __tag_KETH_OFFSCREEN d{};
        uint32_t rows[3];
        ASSERT_EQ(QTZDGetImageLayout_YIG(&d, c.w, c.h, c.format, rows), 0);
        size_t total = 0;
        // Summing all three entries is valid for formats with fewer planes, because the unused
        // pitches and row counts are 0.
        for (int k = 0; k < 3; ++k) total += size_t(d.pitch[k]) * rows[k];
        EXPECT_EQ(total, c.bytes) << std::hex << c.format;
    }
}

TEST(ImageRecords, Refusals) {
    // Many of these sit right beside a valid range, such as 0x300 and 0x305 around 0x301 to 0x304,
    // so a range check that is off by one shows up here.
    const uint32_t unknown[] = {0x101, 0x105, 0x201, 0x204, 0x300, 0x305, 0x400, 0x405, 0x500, 0x509,
                                0x600, 0x609, 0x700, 0x702, 0x800, 0x804, 0x999, 0, 0xFFFFFFFFu};
    for (uint32_t f : unknown) {
        // A recognisable non-null value that is never dereferenced. It shows that a refused create
        // resets the caller's pointer to null.
        __tag_KETH_OFFSCREEN* img = reinterpret_cast<__tag_KETH_OFFSCREEN*>(uintptr_t{16});
        EXPECT_EQ(QTZDCreateImage_YIG(&img, 64, 64, f, nullptr), 3) << std::hex << f;
        EXPECT_EQ(img, nullptr);
        __tag_KETH_OFFSCREEN d{};
        EXPECT_EQ(QTZDGetImageLayout_YIG(&d, 64, 64, f, nullptr), 3) << std::hex << f;
    }
    // The 16- and 24-bit RGB codes have a plane count but no engine record.
    for (uint32_t f : {0x101u, 0x105u, 0x201u, 0x204u}) {
        __tag_KETH_OFFSCREEN d{};
        d.format = f;
        // The row count needs only the format and the height, so the descriptor has no planes,
        // width or pitch.
        d.height = 10;
        uint32_t rows[3], spare[3];
        int32_t planes = 0;
        EXPECT_EQ(QTZDGetPlaneRows_YIG(&d, rows, spare, &planes), 0);
        EXPECT_EQ(planes, 1);
        EXPECT_EQ(rows[0], 10u);
    }
    __tag_KETH_OFFSCREEN bad{};
    bad.format = 0x999;
    uint32_t rows[3], spare[3];
    // Starts at 7 so that the check below can tell a written 1 from an untouched value: an unknown
    // format answers 3 yet still reports one plane.
    int32_t planes = 7;
    EXPECT_EQ(QTZDGetPlaneRows_YIG(&bad, rows, spare, &planes), 3);
    EXPECT_EQ(planes, 1);
    EXPECT_EQ(QTZDGetPlaneRows_YIG(nullptr, rows, spare, &planes), 2);
    EXPECT_EQ(QTZDGetImageLayout_YIG(nullptr, 8, 8, 0x601, rows), 2);

    // Sides below 1 are 2; a block beyond 32 bits is 4 before anything is allocated.
    struct Size {
        int32_t w, h;
        uint32_t format;
        int32_t code;
    } sizes[] = {{0, 10, 0x601, 2},         {10, 0, 0x601, 2},          {-5, 10, 0x604, 2},
                 {10, INT32_MIN, 0x701, 2}, {40000, 40000, 0x604, 4},   {600000000, 1, 0x302, 4},
                 {INT32_MAX, INT32_MAX, 0x802, 4}, {70000, 70000, 0x701, 4}};
    for (const Size& s : sizes) {
        tz_wrap::FailNth(tz_wrap::Call::kMemAlloc, 0);
        __tag_KETH_OFFSCREEN* img = nullptr;
        EXPECT_EQ(QTZDCreateImage_YIG(&img, s.w, s.h, s.format, nullptr), s.code) << s.w << " x " << s.h;
        EXPECT_EQ(img, nullptr);
        // A failed allocation also answers 4, so the zero count is what proves that the size check
        // refused the picture first.
        EXPECT_EQ(tz_wrap::Count(tz_wrap::Call::kMemAlloc), 0);
    }
    EXPECT_EQ(QTZDCreateImage_YIG(nullptr, 8, 8, 0x601, nullptr), 2);
}

TEST(ImageRecords, AllocationFailuresLeaveNothing) {
    // The record first, then its block; ASan reports a record left behind.
    for (int n = 1; n <= 2; ++n) {
        // Creating a picture takes two allocations, so failing the first and then the second
        // covers both exits.
        tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, n);
        __tag_KETH_OFFSCREEN* img = nullptr;
        EXPECT_EQ(QTZDCreateImage_YIG(&img, 32, 16, 0x601, nullptr), 4);
        EXPECT_EQ(img, nullptr);
        // The count stops at n: after a failure nothing more is requested or retried.
        EXPECT_EQ(tz_wrap::Count(tz_wrap::Call::kMemAlloc), n);
    }
    // On a pool too small for the block.
    std::vector<uint8_t> block(4096);
    // The pool lives inside the vector's memory, so the vector must outlive it; the pool is
    // destroyed before the block goes out of scope.
    MMemMgr pool = MMemMgrCreate(block.data(), uint32_t(block.size()));
    ASSERT_NE(pool, nullptr);
    __tag_KETH_OFFSCREEN* img = nullptr;
    // 100 x 100 with three full planes needs 30000 bytes, far more than the 4096 of the pool. The
    // create that follows also shows that the failed attempt left the pool usable.
    EXPECT_EQ(QTZDCreateImage_YIG(&img, 100, 100, 0x604, pool), 4);
    EXPECT_EQ(img, nullptr);
    ASSERT_EQ(QTZDCreateImage_YIG(&img, 10, 10, 0x604, pool), 0);
    QTZDFreeImage_YIG(&img, pool);
    // Everything went back: the largest block fits again.
    ASSERT_EQ(QTZDCreateImage_YIG(&img, 30, 30, 0x604, pool), 0);
    // This picture took 32 x 30 x 3 = 2880 bytes of pixels, which is most of the pool.
    QTZDFreeImage_YIG(&img, pool);
    MMemMgrDestroy(pool);
    QTZDFreeImage_YIG(nullptr, nullptr);
    __tag_KETH_OFFSCREEN* none = nullptr;
    // Freeing must accept both a null address and the address of a null picture, so cleanup code
    // can run without testing first.
    QTZDFreeImage_YIG(&none, nullptr);
}

// ---- Per-pixel model of the rectangle copies ----

// Where the bytes of pixel (x, y) and of its chroma group live in a picture.
struct PixelModel {
    // Horizontal and vertical size in pixels. 2 x 2 means that four pixels share one chroma sample
    // pair, and 2 x 1 that two neighbours in a row do.
    int hs = 1, vs = 1;  // chroma group size; 1 x 1 means chroma travels with the pixel
    // True when at least two pixels share chroma. ModelCopy then handles chroma in a second pass,
    // by group instead of by pixel.
    bool groups = false;
};

PixelModel ModelOf(uint32_t f) {
    PixelModel m;
    if (f >= 0x601 && f <= 0x608) {
        // The eight codes repeat after four: 0x601 and 0x605 give kind 0 (2 x 2), 0x602 and 0x606
        // kind 1 (1 x 2), 0x603 and 0x607 kind 2 (2 x 1), 0x604 and 0x608 kind 3 (1 x 1).
        const int kind = int((f - 0x601) & 3);
        m.hs = (kind == 0 || kind == 2) ? 2 : 1;
        m.vs = kind <= 1 ? 2 : 1;
    } else if (f == 0x801 || f == 0x802) {
        m.hs = m.vs = 2;
    } else if (f == 0x803 || (f >= 0x501 && f <= 0x508)) {
        m.hs = 2;
    }
    m.groups = m.hs * m.vs > 1;
    return m;
}

// Bytes of pixel (x, y) itself (its luma, or the whole pixel for full-chroma formats).
std::vector<uint8_t*> PixelBytes(const __tag_KETH_OFFSCREEN* img, int x, int y) {
    const uint32_t f = img->format;
    auto at = [&](int k, int bx, int by) { return img->plane[k] + size_t(by) * img->pitch[k] + bx; };
    std::vector<uint8_t*> b;
    if (f >= 0x601 && f <= 0x608) {
        b.push_back(at(0, x, y));
        // With full chroma, the samples of planes 1 and 2 belong to one pixel and are copied along
        // with it. Otherwise GroupBytes supplies them.
        if (!ModelOf(f).groups) {
            b.push_back(at(1, x, y));
            b.push_back(at(2, x, y));
        }
    } else if (f == 0x701 || (f >= 0x801 && f <= 0x803)) {
        b.push_back(at(0, x, y));
    } else if (f >= 0x501 && f <= 0x508) {
        // Luma takes every second byte. Bit 1 of the offset from 0x501 selects which: 0x501,
        // 0x502, 0x505 and 0x506 start at byte 0, the other four at byte 1. Pixel 3 of 0x503 is
        // therefore byte 7.
        b.push_back(at(0, 2 * x + (((f - 0x501) & 2) ? 1 : 0), y));
    } else {
        const int bpp = (f == 0x302 || f == 0x304) ? 4 : 3;
        for (int i = 0; i < bpp; ++i) b.push_back(at(0, bpp * x + i, y));
    }
    return b;
}

// Bytes of the chroma group (gx, gy) (group coordinates).
std::vector<uint8_t*> GroupBytes(const __tag_KETH_OFFSCREEN* img, int gx, int gy) {
    const uint32_t f = img->format;
    auto at = [&](int k, int bx, int by) { return img->plane[k] + size_t(by) * img->pitch[k] + bx; };
    if (f >= 0x601 && f <= 0x608) return {at(1, gx, gy), at(2, gx, gy)};
    // The two chroma bytes are interleaved in plane 1, so group 3 occupies bytes 6 and 7 of its
    // row.
    if (f >= 0x801 && f <= 0x803) return {at(1, 2 * gx, gy), at(1, 2 * gx + 1, gy)};
    // Chroma sits on the bytes luma leaves free. A packed group is 4 bytes for two pixels, so
    // group 2 of 0x501 has its chroma at bytes 9 and 11, and of 0x503 at bytes 8 and 10.
    const int c = ((f - 0x501) & 2) ? 0 : 1;
    return {at(0, 4 * gx + c, gy), at(0, 4 * gx + c + 2, gy)};
}

// The model: every pixel of the rectangle takes its source pixel's own bytes; every chroma
// group wholly inside the destination rectangle takes the source group holding the source
// pixel under its first pixel. Everything else stays.
void ModelCopy(__tag_KETH_OFFSCREEN* dst, const __tag_rect& d, const __tag_KETH_OFFSCREEN* src, const __tag_rect& s) {
    const PixelModel m = ModelOf(src->format);
    for (int y = d.top; y < d.bottom; ++y)
        for (int x = d.left; x < d.right; ++x) {
            std::vector<uint8_t*> o = PixelBytes(dst, x, y), i = PixelBytes(src, s.left + x - d.left, s.top + y - d.top);
            for (size_t k = 0; k < o.size(); ++k) *o[k] = *i[k];
        }
    if (!m.groups) return;
    // The start rounds up and the end test asks for the group's last pixel, so groups cut by an
    // edge are left out. With left 3, right 20 and pairs of pixels, the groups run from 2 to 9,
    // which is pixels 4 to 19.
    for (int gy = (d.top + m.vs - 1) / m.vs; m.vs * gy + m.vs - 1 < d.bottom; ++gy)
        for (int gx = (d.left + m.hs - 1) / m.hs; m.hs * gx + m.hs - 1 < d.right; ++gx) {
            // Maps the group's first pixel back to the source. For destination left 3 and source
            // left 6, group 2 starts at pixel 4 and comes from source pixel 7, hence source group
            // 3 after the division.
            const int sx = s.left + m.hs * gx - d.left, sy = s.top + m.vs * gy - d.top;
            std::vector<uint8_t*> o = GroupBytes(dst, gx, gy), i = GroupBytes(src, sx / m.hs, sy / m.vs);
            for (size_t k = 0; k < o.size(); ++k) *o[k] = *i[k];
        }
}

// Counts row padding as well as pixels. The result describes one contiguous range from plane 0, so
// use it only for pictures whose planes follow one another, as created ones do.
size_t BlockBytes(const __tag_KETH_OFFSCREEN* img) {
    uint32_t rows[3], spare[3];
    int32_t planes = 0;
    QTZDGetPlaneRows_YIG(img, rows, spare, &planes);
    size_t n = 0;
    for (int k = 0; k < planes; ++k) n += size_t(img->pitch[k]) * rows[k];
    return n;
}

// Owns a picture filled with random bytes for the length of a scope, so a test that stops at a
// failed ASSERT still releases it.
struct Record {
    __tag_KETH_OFFSCREEN* img = nullptr;
    Record(int w, int h, uint32_t f, tz_test::Rng& rng) {
        // A constructor cannot use ASSERT, which returns from the function. A failed create is
        // recorded here, leaves img null and has to be caught by the caller.
        EXPECT_EQ(QTZDCreateImage_YIG(&img, w, h, f, nullptr), 0);
        if (img) rng.Fill(img->plane[0], BlockBytes(img));
    }
    ~Record() { QTZDFreeImage_YIG(&img, nullptr); }
    // A snapshot of the whole block, padding included, so comparing two of them also reveals
    // writes outside the pixels. It needs a picture that was really created.
    std::vector<uint8_t> Bytes() const { return {img->plane[0], img->plane[0] + BlockBytes(img)}; }
};

// Covers every chroma group shape and pixel width the model knows, and both byte orders of the
// packed family: 0x501 and 0x506 have luma first, 0x503 and 0x508 chroma first.
const uint32_t kCopyFormats[] = {0x301, 0x302, 0x303, 0x304, 0x401, 0x404, 0x501, 0x503, 0x506, 0x508,
                                 0x601, 0x602, 0x603, 0x604, 0x605, 0x608, 0x701, 0x801, 0x802, 0x803};

// Runs one copy and its model on fresh random pictures; returns the copy's code.
void CheckCopy(bool oddRect, uint32_t f, const __tag_rect& d, const __tag_rect& s, tz_test::Rng& rng) {
    // Source and destination widths differ so that their pitches do too, 40 and 44 at one byte per
    // pixel. A copy that steps through one picture with the other's pitch cannot match the model.
    Record dst(37, 29, f, rng), src(44, 31, f, rng), model(37, 29, f, rng);
    ASSERT_TRUE(dst.img && src.img && model.img);
    // The model starts as an exact duplicate of dst, padding included. Every byte outside the
    // rectangle must then still be equal after the copy, which catches writes that stray.
    std::memcpy(model.img->plane[0], dst.img->plane[0], BlockBytes(dst.img));
    ModelCopy(model.img, d, src.img, s);
    // Taken before the copy so that the last check can show the source was only read.
    const std::vector<uint8_t> before = src.Bytes();
    const int32_t rc = oddRect ? QTZDCopyImageROIOddRect_YIG(dst.img, &d, src.img, &s)
                               : QTZDCopyImageROI_YIG(dst.img, &d, src.img, &s);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(dst.Bytes(), model.Bytes()) << std::hex << f << std::dec << " dst {" << d.left << "," << d.top << ","
                                          << d.right << "," << d.bottom << "} src {" << s.left << "," << s.top << "}";
    EXPECT_EQ(src.Bytes(), before);
}

TEST(ImageCopy, EvenRectanglesMatchThePixelModel) {
    tz_test::Rng rng(11);
    for (uint32_t f : kCopyFormats) {
        for (int round = 0; round < 12; ++round) {
            // Even edges; odd sizes too, except odd widths where chroma pairs share a row of
            // bytes with the pixels (the plain copy then takes half a pair).
            int w = int(rng.Range(0, 18)), h = int(rng.Range(0, 14));
            // Clears the lowest bit for the packed and two-plane families, so a drawn width of 17
            // becomes 16. A width of 0 remains possible and tests the empty copy.
            if ((f >> 8) == 5 || (f >> 8) == 8) w &= ~1;
            // Halving the free space and doubling the draw gives even corners that still fit: with
            // width 18 the left edge is at most 18, and the right edge at most 36 of 37.
            const int l = 2 * int(rng.Range(0, (37 - w) / 2)), t = 2 * int(rng.Range(0, (29 - h) / 2));
            const int sl = 2 * int(rng.Range(0, (44 - w) / 2)), st = 2 * int(rng.Range(0, (31 - h) / 2));
            CheckCopy(false, f, {l, t, l + w, t + h}, {sl, st, sl + w, st + h}, rng);
        }
    }
}

TEST(ImageCopy, OddRectanglesMatchThePixelModel) {
    tz_test::Rng rng(12);
    for (uint32_t f : kCopyFormats) {
        for (int round = 0; round < 16; ++round) {
            const int w = int(rng.Range(0, 19)), h = int(rng.Range(0, 15));
            // Any parity is allowed here, so source and destination edges often disagree. The
            // limits keep the right and bottom edges within 37 x 29.
            const int l = int(rng.Range(0, 37 - w)), t = int(rng.Range(0, 29 - h));
            const int sl = int(rng.Range(0, 44 - w)), st = int(rng.Range(0, 31 - h));
            CheckCopy(true, f, {l, t, l + w, t + h}, {sl, st, sl + w, st + h}, rng);
        }
        // Left edges of different parity, both ways.
        CheckCopy(true, f, {3, 1, 20, 12}, {6, 4, 23, 15}, rng);
        // Here the destination's first group starts right at the left edge, pixel 4, while its
        // source pixel 7 is the second pixel of source group 3. The call above has the odd edge on
        // the destination side.
        CheckCopy(true, f, {4, 2, 21, 13}, {7, 5, 24, 16}, rng);
    }
}

// A fixed case that does not rely on the model, so an error shared by the model and the copy would
// still be noticed.
TEST(ImageCopy, ChromaOfAnEvenRectangleComesFromHalfItsPosition) {
    tz_test::Rng rng(13);
    Record src(64, 32, 0x601, rng), dst(64, 32, 0x601, rng);
    const __tag_rect s{10, 6, 30, 20}, d{0, 0, 20, 14};
    ASSERT_EQ(QTZDCopyImageROI_YIG(dst.img, &d, src.img, &s), 0);
    // Source corner (10, 6) halves to column 5 and row 3 of the chroma planes, while luma is read
    // at the full position, column 10 of row 6.
    EXPECT_EQ(dst.img->plane[1][0], src.img->plane[1][3 * src.img->pitch[1] + 5]);
    EXPECT_EQ(dst.img->plane[2][0], src.img->plane[2][3 * src.img->pitch[2] + 5]);
    EXPECT_EQ(dst.img->plane[0][0], src.img->plane[0][6 * src.img->pitch[0] + 10]);
}

TEST(ImageCopy, RefusalsCopyNothing) {
    tz_test::Rng rng(14);
    Record a(120, 40, 0x601, rng), b(120, 40, 0x601, rng), c(120, 40, 0x604, rng);
    const std::vector<uint8_t> before = a.Bytes();
    // Each case breaks one rule while the others hold. The inverted pair has the same width of -2
    // on both sides, so comparing sizes alone would let it through; the pairs that leave the
    // picture have matching sizes.
    struct Case {
        const char* what;
        __tag_rect d, s;
    } cases[] = {
        {"reaches past the width", {100, 0, 150, 10}, {0, 0, 50, 10}},
        {"left below 0", {-2, 0, 8, 10}, {0, 0, 10, 10}},
        {"top below 0", {0, -2, 8, 8}, {0, 0, 8, 10}},
        {"below the height", {0, 30, 10, 41}, {0, 0, 10, 11}},
        {"inverted", {10, 0, 8, 10}, {10, 0, 8, 10}},
        {"sizes differ", {0, 0, 10, 10}, {0, 0, 12, 10}},
        {"heights differ", {0, 0, 10, 10}, {0, 0, 10, 12}},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(QTZDCopyImageROI_YIG(a.img, &k.d, b.img, &k.s), 2) << k.what;
        EXPECT_EQ(QTZDCopyImageROIOddRect_YIG(a.img, &k.d, b.img, &k.s), 2) << k.what;
    }
    EXPECT_EQ(QTZDCopyImageROI_YIG(a.img, nullptr, c.img, nullptr), 2);  // formats differ
    EXPECT_EQ(QTZDCopyImageROI_YIG(nullptr, nullptr, b.img, nullptr), 2);
    EXPECT_EQ(QTZDCopyImageROI_YIG(a.img, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(QTZDCopyImage_YIG(a.img, c.img), 2);
    // One comparison after all the refusals is enough, since a is the destination in every call
    // that has one.
    EXPECT_EQ(a.Bytes(), before);

    // A format without a copy rule is refused before any plane is touched.
    std::vector<uint8_t> p0(64 * 8, 1), p1(64 * 8, 2), q0(64 * 8, 3), q1(64 * 8, 4);
    for (uint32_t f : {0x101u, 0x105u, 0x201u, 0x204u, 0x609u, 0x804u, 0x999u}) {
        // These descriptors only point at the vectors below and own nothing, so they are not
        // freed.
        __tag_KETH_OFFSCREEN s{}, d{};
        uint8_t* sp[3] = {p0.data(), p1.data(), p1.data()};
        uint8_t* dp[3] = {q0.data(), q1.data(), q1.data()};
        const int32_t pitches[3] = {64, 64, 64};
        // Setting up a descriptor succeeds even for these codes, so the refusal has to come from
        // the copy. Planes, pitches and sizes are all usable, which leaves the format as the only
        // reason.
        ASSERT_EQ(QTZDSetImage_YIG(&s, 8, 8, f, sp, pitches), 0);
        ASSERT_EQ(QTZDSetImage_YIG(&d, 8, 8, f, dp, pitches), 0);
        EXPECT_EQ(QTZDCopyImage_YIG(&d, &s), 3) << std::hex << f;
        EXPECT_EQ(QTZDCopyImageROIOddRect_YIG(&d, nullptr, &s, nullptr), 3) << std::hex << f;
        EXPECT_EQ(q0, std::vector<uint8_t>(64 * 8, 3));
        EXPECT_EQ(q1, std::vector<uint8_t>(64 * 8, 4));
    }
    // Empty rectangles copy nothing and succeed.
    const __tag_rect e{5, 5, 5, 9}, e2{0, 0, 0, 4};
    // Both rectangles are 0 wide and 4 high, so the sizes agree. An empty copy is a success,
    // whereas QTZDCropImage_YIG answers 2 for an empty rectangle.
    EXPECT_EQ(QTZDCopyImageROI_YIG(a.img, &e, b.img, &e2), 0);
    EXPECT_EQ(a.Bytes(), before);
}

TEST(ImageCopy, WholeCopyAndClones) {
    tz_test::Rng rng(15);
    // What a copy into img of b's rectangle r should leave (padding bytes as img has them).
    auto expected = [&](const __tag_KETH_OFFSCREEN* img, const __tag_KETH_OFFSCREEN* b, const __tag_rect& r) {
        // Its random fill is overwritten at once. The Record only provides a block with the same
        // layout as img, so BlockBytes(img) fits exactly.
        Record model(img->width, img->height, img->format, rng);
        std::memcpy(model.img->plane[0], img->plane[0], BlockBytes(img));
        ModelCopy(model.img, {0, 0, img->width, img->height}, b, r);
        return model.Bytes();
    };
    auto bytes = [](const __tag_KETH_OFFSCREEN* img) {
        return std::vector<uint8_t>(img->plane[0], img->plane[0] + BlockBytes(img));
    };
    for (uint32_t f : {0x601u, 0x802u, 0x304u, 0x502u}) {
        // An even width: the plain copy of a two-plane or packed picture of odd width
        // takes half of the last chroma pair.
        Record a(34, 21, f, rng), b(34, 21, f, rng);
        const __tag_rect whole{0, 0, 34, 21};
        // Worked out before the copy, because the expectation needs the bytes a has now in its
        // padding.
        const std::vector<uint8_t> want = expected(a.img, b.img, whole);
        ASSERT_EQ(QTZDCopyImage_YIG(a.img, b.img), 0);
        EXPECT_EQ(a.Bytes(), want) << std::hex << f;

        __tag_KETH_OFFSCREEN* clone = nullptr;
        ASSERT_EQ(QTZDCloneImage_YIG(&clone, b.img, nullptr), 0);
        // The expectation starts from the clone itself, so its padding matches by construction,
        // and only the pixels and chroma groups have to come from b.
        EXPECT_EQ(bytes(clone), expected(clone, b.img, whole));
        QTZDFreeImage_YIG(&clone, nullptr);

        // A clone of a rectangle holds what the model copies out of it.
        const __tag_rect r{4, 2, 20, 16};
        ASSERT_EQ(QTZDCloneImageROI_YIG(&clone, b.img, &r, nullptr), 0);
        // The clone takes the size of the rectangle, 20 - 4 by 16 - 2, and not that of the source.
        ASSERT_EQ(clone->width, 16);
        ASSERT_EQ(clone->height, 14);
        EXPECT_EQ(bytes(clone), expected(clone, b.img, r));
        QTZDFreeImage_YIG(&clone, nullptr);
    }
    Record b(20, 20, 0x601, rng);
    // Junk that is never followed. The refusal has to replace it with null, or the caller would
    // hold a pointer to no picture.
    __tag_KETH_OFFSCREEN* clone = reinterpret_cast<__tag_KETH_OFFSCREEN*>(uintptr_t{16});
    const __tag_rect outside{10, 10, 30, 12};
    EXPECT_EQ(QTZDCloneImageROI_YIG(&clone, b.img, &outside, nullptr), 2);
    EXPECT_EQ(clone, nullptr);
    // A clone makes the same two allocations as a plain create, and failing either must leave the
    // pointer null.
    for (int n = 1; n <= 2; ++n) {
        tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, n);
        EXPECT_EQ(QTZDCloneImage_YIG(&clone, b.img, nullptr), 4);
        EXPECT_EQ(clone, nullptr);
    }
}

TEST(ImageCrop, InPlaceEqualsTheCopiedRectangle) {
    tz_test::Rng rng(16);
    for (uint32_t f : {0x601u, 0x602u, 0x603u, 0x604u, 0x701u, 0x801u, 0x803u, 0x301u, 0x302u, 0x401u, 0x501u}) {
        for (int round = 0; round < 6; ++round) {
            Record img(41, 27, f, rng);
            // Sizes are even and at least 2: a draw of 1 becomes 0 when its low bit is cleared,
            // and an empty crop would be refused.
            const int w = std::max(2, int(rng.Range(1, 20)) & ~1), h = std::max(2, int(rng.Range(1, 14)) & ~1);
            const int l = 2 * int(rng.Range(0, (41 - w) / 2)), t = 2 * int(rng.Range(0, (27 - h) / 2));
            const __tag_rect r{l, t, l + w, t + h};
            __tag_KETH_OFFSCREEN* expect = nullptr;
            // The clone has to be taken first, because the crop overwrites the picture it would be
            // compared with.
            ASSERT_EQ(QTZDCloneImageROI_YIG(&expect, img.img, &r, nullptr), 0);
            ASSERT_EQ(QTZDCropImage_YIG(img.img, &r), 0) << std::hex << f;
            ASSERT_EQ(img.img->width, expect->width);
            ASSERT_EQ(img.img->height, expect->height);
            uint32_t rows[3], spare[3];
            int32_t planes = 0;
            QTZDGetPlaneRows_YIG(expect, rows, spare, &planes);
            // Bytes per pixel in plane 0: 2 for the packed family, 4 for 0x302, 3 for 0x301 and
            // 0x401, and 1 for the planar, two-plane and grey formats.
            const int bpp = (f >> 8) == 5 ? 2 : (f == 0x302) ? 4 : ((f >> 8) <= 4) ? 3 : 1;
            for (int k = 0; k < planes; ++k) {
                // The crop repacks the picture to the pitch a new one of that size would have,
                // rather than keeping the old pitch with a moved start.
                ASSERT_EQ(img.img->pitch[k], expect->pitch[k]);
                // Only bytes that hold pixels are compared, as padding may differ between the two.
                // Chroma rows are half the width for 0x601 and 0x603 and the full width otherwise,
                // since a two-plane row stores two bytes per pair.
                const int bytes = k == 0 ? expect->width * bpp
                                         : ((f == 0x601 || f == 0x603) ? expect->width / 2 : expect->width);
                for (uint32_t y = 0; y < rows[k]; ++y)
                    EXPECT_EQ(0, std::memcmp(img.img->plane[k] + size_t(y) * img.img->pitch[k],
                                             expect->plane[k] + size_t(y) * expect->pitch[k], size_t(bytes)))
                        << std::hex << f << std::dec << " plane " << k << " row " << y;
            }
            QTZDFreeImage_YIG(&expect, nullptr);
        }
    }
    Record img(20, 20, 0x601, rng);
    // The first rectangle is one column too wide for the 20 x 20 picture; the second has no width.
    const __tag_rect outside{0, 0, 21, 10}, empty{3, 3, 3, 8};
    EXPECT_EQ(QTZDCropImage_YIG(img.img, &outside), 2);
    EXPECT_EQ(QTZDCropImage_YIG(img.img, &empty), 2);
    EXPECT_EQ(img.img->width, 20);
    // A descriptor whose pitch is narrower than the layout's cannot hold it in place.
    std::vector<uint8_t> pixels(30 * 30);
    __tag_KETH_OFFSCREEN grey{};
    uint8_t* planes[1] = {pixels.data()};
    // Width 30 would need a pitch of 32 under the layout rules. Even a crop to the full picture is
    // refused, as the wider rows would not fit in the 900 bytes.
    const int32_t pitch[1] = {30};
    QTZDSetImage_YIG(&grey, 30, 30, 0x701, planes, pitch);
    const __tag_rect all{0, 0, 30, 30};
    EXPECT_EQ(QTZDCropImage_YIG(&grey, &all), 2);
}

TEST(ImageList, OrderPositionsMapsAndRemoval) {
    tz_test::Rng rng(17);
    Record a(8, 6, 0x601, rng), b(10, 4, 0x604, rng), c(12, 12, 0x701, rng);
    // A map has one byte per pixel of the picture it goes with, so its size is width times height
    // without any padding.
    std::vector<uint8_t> mapA(8 * 6), mapC(12 * 12);
    rng.Fill(mapA.data(), mapA.size());
    rng.Fill(mapC.data(), mapC.size());
    _tag_QTZD_IMAGELIST list{};
    ASSERT_EQ(QTZDInsertImageToLink_YIG(&list, a.img, mapA.data(), 1, 2, nullptr), 0);
    ASSERT_EQ(QTZDInsertImageToLink_YIG(&list, b.img, nullptr, 3, 4, nullptr), 0);
    // Selects 8 x 6 pixels out of the 12 x 12 picture. The position 5, 6 passed with it is stored
    // separately and does not depend on the rectangle's corner.
    const __tag_rect r{2, 2, 10, 8};
    ASSERT_EQ(QTZDInsertImageToLinkROI_YIG(&list, c.img, mapC.data(), &r, 5, 6, nullptr), 0);
    EXPECT_EQ(list.count, 3);

    // The list keeps a cursor, which has to be placed before a walk. Each successful read answers
    // 1 and moves it on; 0 means the walk has passed the end.
    QTZDSetCurrentImageToFirstOne_YIG(&list);
    __tag_KETH_OFFSCREEN* img = nullptr;
    int32_t pos[2];
    // Widths in insertion order. The third is 8 and not 12, because that node holds only the clone
    // of the rectangle.
    const int expectX[3] = {1, 3, 5}, expectW[3] = {8, 10, 8};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(QTZDGetCurrentImage_YIG(&list, &img, nullptr, pos), 1);
        EXPECT_EQ(pos[0], expectX[i]);
        EXPECT_EQ(pos[1], expectX[i] + 1);
        EXPECT_EQ(img->width, expectW[i]);
    }
    EXPECT_EQ(QTZDGetCurrentImage_YIG(&list, &img, nullptr, pos), 0);
    // The clones own their pixels; the maps are copies of the whole picture's size.
    EXPECT_NE(list.first->image->plane[0], a.img->plane[0]);
    EXPECT_EQ(std::vector<uint8_t>(list.first->image->plane[0], list.first->image->plane[0] + BlockBytes(a.img)),
              a.Bytes());
    EXPECT_EQ(std::vector<uint8_t>(list.first->map, list.first->map + mapA.size()), mapA);
    // The map of the third node still has all 144 bytes, even though its picture was reduced to 8
    // x 6.
    EXPECT_EQ(std::vector<uint8_t>(list.last->map, list.last->map + mapC.size()), mapC);

    QTZDSetCurrentImageToLastOne_YIG(&list);
    uint8_t* map = nullptr;
    // This variant reads the current node and then steps backwards, so the walk from the last node
    // yields x = 5 and then 3.
    ASSERT_EQ(QTZDGetCurrentImageINV_YIG(&list, &img, &map, pos), 1);
    EXPECT_EQ(pos[0], 5);
    // The list hands out its own map rather than a copy, so the caller must not free it, and it
    // lasts only as long as the node.
    EXPECT_EQ(map, list.last->map);
    ASSERT_EQ(QTZDGetCurrentImageINV_YIG(&list, &img, &map, pos), 1);
    EXPECT_EQ(pos[0], 3);
    // The second node was inserted without a map. The call must overwrite map with null, or the
    // pointer from the previous node would remain.
    EXPECT_EQ(map, nullptr);

    ASSERT_EQ(QTZDRemoveFirstImage_YIG(&list, nullptr), 0);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.first->x, 3);
    ASSERT_EQ(QTZDRemoveLastImage_YIG(&list, nullptr), 0);
    EXPECT_EQ(list.count, 1);
    // With one node left, both ends must refer to it, so removing the last one also has to update
    // the links that first relies on.
    EXPECT_EQ(list.first, list.last);
    EXPECT_EQ(list.last->x, 3);

    // Failed inserts leave the list as it was and nothing allocated (node, clone, map).
    for (int n = 1; n <= 4; ++n) {
        tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, n);
        EXPECT_EQ(QTZDInsertImageToLink_YIG(&list, a.img, mapA.data(), 0, 0, nullptr), 4) << n;
        EXPECT_EQ(list.count, 1);
        EXPECT_EQ(list.last->x, 3);
    }
    EXPECT_EQ(QTZDInsertImageToLink_YIG(nullptr, a.img, nullptr, 0, 0, nullptr), 2);
    ASSERT_EQ(QTZDFreeImageLink_YIG(&list, nullptr), 0);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.first, nullptr);
    // Removing from an empty list counts as success, so a caller can drain a list without checking
    // the count first.
    EXPECT_EQ(QTZDRemoveFirstImage_YIG(&list, nullptr), 0);
    EXPECT_EQ(QTZDGetCurrentImage_YIG(&list, &img, nullptr, pos), 0);
}

TEST(Rects, Operations) {
    __tag_rect a{0, 0, 10, 10};
    const __tag_rect b{20, 20, 30, 30};
    // The result takes the larger left and top and the smaller right and bottom. Rectangles that
    // do not meet therefore come out inverted, left 20 and right 10, and GetArea turns that into
    // 0.
    QTZD_Intersection(&a, &b);
    EXPECT_EQ(a.left, 20);
    EXPECT_EQ(a.top, 20);
    EXPECT_EQ(a.right, 10);
    EXPECT_EQ(a.bottom, 10);
    EXPECT_EQ(QTZD_GetArea(&a), 0);
    __tag_rect u{5, 6, 7, 8};
    // The union is the smallest rectangle around both, so it also covers the gap between them.
    QTZD_Union(&u, &b);
    EXPECT_EQ(u.left, 5);
    EXPECT_EQ(u.top, 6);
    EXPECT_EQ(u.right, 30);
    EXPECT_EQ(u.bottom, 30);
    const __tag_rect g{2, 3, 12, 8};
    EXPECT_EQ(QTZD_GetArea(&g), 50);
    __tag_rect m{1, 2, 3, 4};
    QTZD_MoveRect(&m, 10, -20);
    EXPECT_EQ(m.left, 11);
    EXPECT_EQ(m.top, -18);
    EXPECT_EQ(m.right, 13);
    EXPECT_EQ(m.bottom, -16);
    // Each edge moves inwards by 1, which turns the 2 x 2 rectangle into an empty one at (12,
    // -17).
    QTZD_ShrinkRect(&m, 1);
    EXPECT_EQ(m.left, 12);
    EXPECT_EQ(m.top, -17);
    EXPECT_EQ(m.right, 12);
    EXPECT_EQ(m.bottom, -17);
    // The offset moves the second rectangle: shifted by -2 it spans 3 to 18 across, overlapping
    // the first on 3 to 10 and 5 to 10, so 7 x 5 = 35. In the next check an offset of 5 makes them
    // merely touch at x = 10, which is 0.
    EXPECT_EQ(QTZD_Area({0, 0, 10, 10}, {5, 5, 20, 20}, -2, 0), 35);
    EXPECT_EQ(QTZD_Area({0, 0, 10, 10}, {5, 5, 20, 20}, 5, 0), 0);
    EXPECT_EQ(QTZD_Area({0, 0, 10, 10}, {0, 0, 10, 10}, 0, 0), 100);

    _tag_QTZD_ENGINE e{};
    e.smallWidth = 24;
    e.smallHeight = 30;
    e.width = 90;
    e.height = 100;
    __tag_rect s{7, 9, 101, 99};
    // Input and output are the same rectangle, so the call must work in place. The division drops
    // fractions, 7 / 4 = 1 and 9 / 4 = 2; 101 / 4 = 25 is limited to smallWidth 24, and 99 / 4 =
    // 24 stays below smallHeight 30.
    EXPECT_EQ(QTZD_ScaleRect(&e, &s, &s, 4), 0);
    EXPECT_EQ(s.left, 1);
    EXPECT_EQ(s.top, 2);
    EXPECT_EQ(s.right, 24);
    EXPECT_EQ(s.bottom, 24);
    __tag_rect up{};
    // Scaling up multiplies and then limits to the full size: right 24 x 4 = 96 becomes 90, while
    // bottom 96 stays under 100. The fractions lost on the way down do not return, so left is 4
    // and not 7.
    EXPECT_EQ(QTZD_ScaleUpRect(&e, &up, &s, 4), 0);
    EXPECT_EQ(up.left, 4);
    EXPECT_EQ(up.top, 8);
    EXPECT_EQ(up.right, 90);
    EXPECT_EQ(up.bottom, 96);
    // A divisor below 1 is refused and writes nothing.
    __tag_rect keep{1, 2, 3, 4};
    EXPECT_EQ(QTZD_ScaleRect(&e, &s, &keep, 0), 2);
    EXPECT_EQ(keep.right, 3);
}

TEST(Rects, ExtremeCoordinatesAreDefined) {
    // Under UBSan: sums wrap as on the target, products saturate.
    __tag_rect m{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
    // INT32_MAX + 1 wraps to INT32_MIN and INT32_MIN - 1 wraps to INT32_MAX. Plain signed
    // arithmetic would be undefined here and UBSan would report it.
    QTZD_MoveRect(&m, 1, -1);
    EXPECT_EQ(m.left, INT32_MIN);
    EXPECT_EQ(m.top, INT32_MAX);
    // The result is not compared; the call only has to run without a sanitizer report.
    QTZD_ShrinkRect(&m, INT32_MAX);
    const __tag_rect huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    // Both sides are 4294967295 long, so the product is far beyond 32 bits and the area stops at
    // INT32_MAX.
    EXPECT_EQ(QTZD_GetArea(&huge), INT32_MAX);
    EXPECT_EQ(QTZD_Area(huge, huge, INT32_MAX, INT32_MIN), INT32_MAX);
    _tag_QTZD_ENGINE e{};
    e.width = e.height = INT32_MAX;
    e.smallWidth = e.smallHeight = INT32_MAX;
    __tag_rect out{};
    // INT32_MIN x 1000 saturates at INT32_MIN, and negative edges are not raised to 0. The right
    // edge ends at INT32_MAX, which is also the engine's width here.
    EXPECT_EQ(QTZD_ScaleUpRect(&e, &out, &huge, 1000), 0);
    EXPECT_EQ(out.left, INT32_MIN);
    EXPECT_EQ(out.right, INT32_MAX);
    const __tag_rect minRect{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    // A divisor of 1 has to return INT32_MIN unchanged, so the lowest value passes through the
    // division and the limit intact.
    EXPECT_EQ(QTZD_ScaleRect(&e, &minRect, &out, 1), 0);
    EXPECT_EQ(out.left, INT32_MIN);
}

}  // namespace
