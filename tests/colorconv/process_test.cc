// Processing geometry: a recording converter shows the pieces of a block-mode-256 split,
// the bands of a transposing engine, the positioned and mirrored destination pointers and
// the pitches; and MPPAlign.

#include <gtest/gtest.h>

#include <vector>

#include "cc_test_util.h"

namespace {

using namespace cc_test;

// These tests look at the calls a converter receives, not at pixels. Recorded creates a handle,
// puts Recorder in place of the converter of each engine present and empties g_calls; MPProcess
// then does its splitting, clipping and mirroring, and each piece arrives as one Call in the order
// it was issued. The list is shared by all handles, so it has to be read before another Recorded
// is built and cleared between two runs on one handle. The MPPAlign test needs no recorder, as it
// only maps rectangles.
struct Call {
    MPPEngine* engine;
    __tag_rect r;
    int32_t dstPitch[3];
    uint8_t* dst[3];
    uint8_t* src[3];
    int32_t srcPitch[3];
};

std::vector<Call> g_calls;

// Rectangle, pointers and pitches are copied by value, so a record outlives the arrays it was
// called with. The engine is kept as a pointer, to be compared only while its handle exists.
void Recorder(const __tag_rect* r, const int32_t* dp, const int32_t* sp, uint8_t* const* dst, uint8_t* const* src,
              MPPEngine* e) {
    Call c{e, *r, {dp[0], dp[1], dp[2]}, {dst[0], dst[1], dst[2]}, {src[0], src[1], src[2]}, {sp[0], sp[1], sp[2]}};
    g_calls.push_back(c);
}

struct Recorded {
    // Owned by this object and released in the destructor; a Recorded must not be copied, or the
    // handle would be destroyed twice.
    MPPHandle* h = nullptr;
    explicit Recorded(uint32_t dfmt, int32_t dw, int32_t dh, uint32_t sfmt, int32_t sw, int32_t sh, MPPParams p) {
        const MPPImageDesc d{dfmt, dw, dh, nullptr}, s{sfmt, sw, sh, nullptr};
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_EQ(MPPCreate(&d, &s, &p, &h), 0);
        for (MPPEngine* e : h->engine)
            if (e) e->convert = Recorder;
        g_calls.clear();
    }
    ~Recorded() { MPPDestroy(h); }
};

bool Same(const __tag_rect& r, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return r.left == x0 && r.top == y0 && r.right == x1 && r.bottom == y1;
}

// Only addresses are taken from these buffers while Recorder stands in for the converters, so
// their contents play no part.
alignas(16) uint8_t g_dst[3][4096];
alignas(16) uint8_t g_src[3][4096];

TEST(Process, BlockMode256SplitsIntoInteriorAndStrips) {
    Recorded rec(kRGBA, 16, 16, kRGBA, 16, 16, Params(1, 0, 256));
    uint8_t* dst[3] = {g_dst[0], g_dst[1], g_dst[2]};
    uint8_t* src[3] = {g_src[0], g_src[1], g_src[2]};
    const int32_t pitch[3] = {64, 64, 64};
    __tag_rect r{1, 1, 11, 7};
    ASSERT_EQ(MPProcess(rec.h, dst, &r, pitch, src, pitch), 0);
    ASSERT_EQ(g_calls.size(), 2u);  // interior {4, 4, 8, 4} is empty
    // The top strip ends at row 4 where the bottom strip begins, so the two cover all six rows.
    // The side strips would have no height and are not issued.
    EXPECT_TRUE(Same(g_calls[0].r, 1, 1, 11, 4));
    EXPECT_TRUE(Same(g_calls[1].r, 1, 4, 11, 7));
    EXPECT_EQ(g_calls[0].engine, rec.h->engine[0]);

    g_calls.clear();
    r = __tag_rect{1, 1, 11, 15};
    ASSERT_EQ(MPProcess(rec.h, dst, &r, pitch, src, pitch), 0);
    ASSERT_EQ(g_calls.size(), 5u);
    // The interior comes first. Rounding inward to multiples of 4 turns columns 1 to 11 into 4 to
    // 8 and rows 1 to 15 into 4 to 12. The pieces hold 32 + 30 + 30 + 24 + 24 = 140 pixels,
    // exactly the 10 x 14 rectangle, so nothing is done twice or left out.
    EXPECT_EQ(g_calls[0].engine, rec.h->engine[2]);
    EXPECT_TRUE(Same(g_calls[0].r, 4, 4, 8, 12));
    EXPECT_TRUE(Same(g_calls[1].r, 1, 1, 11, 4));    // top
    EXPECT_TRUE(Same(g_calls[2].r, 1, 12, 11, 15));  // bottom
    EXPECT_TRUE(Same(g_calls[3].r, 1, 4, 4, 12));    // left
    EXPECT_TRUE(Same(g_calls[4].r, 8, 4, 11, 12));   // right
    // The pointer is moved to the first pixel of the piece: 4 rows of 64 bytes and 4 pixels of 4
    // bytes, 272 bytes in.
    EXPECT_EQ(g_calls[0].dst[0], g_dst[0] + 4 * 64 + 4 * 4);

    // An odd destination pitch: the 2-aligned interior goes to the block-mode-2 engine.
    g_calls.clear();
    const int32_t odd[3] = {65, 65, 65};
    ASSERT_EQ(MPProcess(rec.h, dst, &r, odd, src, pitch), 0);
    ASSERT_FALSE(g_calls.empty());
    EXPECT_EQ(g_calls[0].engine, rec.h->engine[1]);
    // Rounded inward to multiples of 2, columns 1 to 11 become 2 to 10 and rows 1 to 15 become 2
    // to 14.
    EXPECT_TRUE(Same(g_calls[0].r, 2, 2, 10, 14));

    // A rectangle larger than the placement is split inside the placement.
    g_calls.clear();
    r = __tag_rect{-3, -3, 40, 40};
    ASSERT_EQ(MPProcess(rec.h, dst, &r, pitch, src, pitch), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    // Clipping gives 0 to 16 both ways, already on the grid of 4, so no border strips follow.
    EXPECT_TRUE(Same(g_calls[0].r, 0, 0, 16, 16));
}

TEST(Process, TransposingEnginesWorkInBands) {
    for (uint32_t perf : {0u, 4u}) {
        MPPParams p = Params(1, 1, 1);
        p.perfMode = perf;
        Recorded rec(kRGBA, 8, 100, kRGBA, 100, 8, p);
        uint8_t* dst[3] = {g_dst[0], g_dst[1], g_dst[2]};
        uint8_t* src[3] = {g_src[0], g_src[1], g_src[2]};
        const int32_t pitch[3] = {32, 32, 32};
        ASSERT_EQ(MPProcess(rec.h, dst, nullptr, pitch, src, pitch), 0);
        // 100 destination rows make bands of 32, 32, 32 and 4, or with perfMode 4 bands of 64 and
        // 36.
        const int32_t band = perf == 4 ? 64 : 32;
        ASSERT_EQ(g_calls.size(), perf == 4 ? 2u : 4u);
        for (size_t i = 0; i < g_calls.size(); ++i) {
            // Source orientation: the band's rows are the converter's columns.
            const int32_t top = static_cast<int32_t>(i) * band;
            EXPECT_TRUE(Same(g_calls[i].r, top, 0, std::min(top + band, 100), 8)) << i;
            // Each band starts further down the destination by its rows times the pitch of 32,
            // although the rectangle advances in x.
            EXPECT_EQ(g_calls[i].dst[0], g_dst[0] + top * 32);
        }
    }
}

TEST(Process, MirroredPointersAndPitches) {
    struct Case {
        uint32_t orientation;
        // The piece as seen before mirroring. Orientation 2 reflects columns 2 to 6 in a width of
        // 10, giving 10 - 6 = 4 to 10 - 2 = 8; orientation 4 reflects rows 1 to 4 in a height of
        // 6, giving 2 to 5.
        int32_t x0, y0, x1, y1;       // converter rectangle
        // In bytes. A left-right mirror starts at the piece's last column, 5, and a top-bottom
        // mirror at its last row, 3, where the negated pitch walks upwards.
        int64_t dstOffset;            // first output pixel
        int32_t pitch0;
    };
    // Placement 10 x 6 of RGBA at origin (0, 0), pitch 40; piece {2, 1, 6, 4}.
    const Case cases[] = {
        {0, 2, 1, 6, 4, 1 * 40 + 2 * 4, 40},
        {2, 4, 1, 8, 4, 1 * 40 + 5 * 4, 40},
        {4, 2, 2, 6, 5, 3 * 40 + 2 * 4, -40},
        {6, 4, 2, 8, 5, 3 * 40 + 5 * 4, -40},
    };
    for (const Case& c : cases) {
        Recorded rec(kRGBA, 10, 6, kRGBA, 10, 6, Params(1, c.orientation, 1));
        uint8_t* dst[3] = {g_dst[0], nullptr, nullptr};
        uint8_t* src[3] = {g_src[0], nullptr, nullptr};
        const int32_t pitch[3] = {40, 40, 40};
        const __tag_rect r{2, 1, 6, 4};
        ASSERT_EQ(MPProcess(rec.h, dst, &r, pitch, src, pitch), 0);
        ASSERT_EQ(g_calls.size(), 1u);
        SCOPED_TRACE(c.orientation);
        EXPECT_TRUE(Same(g_calls[0].r, c.x0, c.y0, c.x1, c.y1));
        EXPECT_EQ(g_calls[0].dst[0], g_dst[0] + c.dstOffset);
        EXPECT_EQ(g_calls[0].dstPitch[0], c.pitch0);
        // The sign change has to happen in a copy; the caller's array keeps its value.
        EXPECT_EQ(pitch[0], 40);
    }
    // A quarter turn: the piece flipped left to right, then x and y exchanged.
    Recorded rec(kRGBA, 6, 10, kRGBA, 10, 6, Params(1, 3, 1));
    uint8_t* dst[3] = {g_dst[0], nullptr, nullptr};
    uint8_t* src[3] = {g_src[0], nullptr, nullptr};
    const int32_t pitch[3] = {24, 24, 24};
    const __tag_rect r{1, 2, 4, 7};
    ASSERT_EQ(MPProcess(rec.h, dst, &r, pitch, src, pitch), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    // Columns 1 to 4 reflected in a width of 6 become 2 to 5, and exchanging x and y makes {2, 2,
    // 7, 5} of it. Writing starts at row 2 of the piece's last column, 3.
    EXPECT_TRUE(Same(g_calls[0].r, 2, 2, 7, 5));
    EXPECT_EQ(g_calls[0].dst[0], g_dst[0] + 2 * 24 + 3 * 4);
}

TEST(Process, PlanesTakenOver) {
    // Planes 1 and 2 exchanged: the caller's third plane is read as U, with the pitches in
    // their own places.
    Recorded rec(kI420, 16, 16, 0x50000a11u, 16, 16, Params(1, 0, 1));
    uint8_t* dst[3] = {g_dst[0], g_dst[1], g_dst[2]};
    uint8_t* src[3] = {g_src[0], g_src[1], g_src[2]};
    // The source pitches all differ, so a pitch that travelled with its exchanged plane would
    // show.
    const int32_t dp[3] = {16, 8, 8}, sp[3] = {16, 9, 10};
    ASSERT_EQ(MPProcess(rec.h, dst, nullptr, dp, src, sp), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].src[1], g_src[2]);
    EXPECT_EQ(g_calls[0].src[2], g_src[1]);
    EXPECT_EQ(g_calls[0].srcPitch[1], 9);
    EXPECT_EQ(g_calls[0].srcPitch[2], 10);
    EXPECT_TRUE(Same(g_calls[0].r, 0, 0, 16, 16));

    // A packed source becomes three pseudo-planes at its component offsets.
    Recorded packed(kI420, 16, 16, 0x50000410u, 16, 16, Params(1, 0, 1));
    ASSERT_EQ(MPProcess(packed.h, dst, nullptr, dp, src, sp), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].src[0], g_src[0] + 1);
    EXPECT_EQ(g_calls[0].src[1], g_src[0] + 0);
    EXPECT_EQ(g_calls[0].src[2], g_src[0] + 2);
    // All three pseudo-planes walk the rows of plane 0, so the pitch is its 16 and not the
    // caller's third entry, 10.
    EXPECT_EQ(g_calls[0].srcPitch[2], 16);

    // A three-plane side without its chroma planes is refused.
    uint8_t* partial[3] = {g_src[0], nullptr, nullptr};
    EXPECT_EQ(MPProcess(rec.h, dst, nullptr, dp, partial, sp), 2);
}

TEST(Process, PointMovesThePlanesBack) {
    Recorded rec(kI420, 64, 64, kI420, 64, 64, Params(1, 0, 1));
    uint8_t* dst[3] = {g_dst[0] + 8 * 64 + 16, g_dst[1] + 4 * 32 + 8, g_dst[2] + 4 * 32 + 8};
    uint8_t* src[3] = {g_src[0], g_src[1], g_src[2]};
    const int32_t dp[3] = {64, 32, 32};
    // The caller's pointers address pixel (16, 8). Luma goes back 8 rows and 16 bytes, each 4:2:0
    // chroma plane half as far: 4 rows and 8 bytes.
    const MPPPoint pt{16, 8};
    ASSERT_EQ(MPProcessEx(rec.h, dst, &pt, nullptr, dp, src, dp), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].dst[0], g_dst[0]);
    EXPECT_EQ(g_calls[0].dst[1], g_dst[1]);
    EXPECT_EQ(g_calls[0].dst[2], g_dst[2]);
    EXPECT_EQ(MPProcessEx(rec.h, dst, nullptr, nullptr, dp, src, dp), 2);
}

TEST(Process, ArgumentsAndBlockContract) {
    uint8_t* dst[3] = {g_dst[0], g_dst[1], g_dst[2]};
    uint8_t* src[3] = {g_src[0], g_src[1], g_src[2]};
    const int32_t pitch[3] = {64, 64, 64};
    {
        Recorded rec(kRGBA, 16, 16, kRGBA, 16, 16, Params(1, 0, 1));
        EXPECT_EQ(MPProcess(nullptr, dst, nullptr, pitch, src, pitch), 2);
        EXPECT_EQ(MPProcess(rec.h, nullptr, nullptr, pitch, src, pitch), 2);
        EXPECT_EQ(MPProcess(rec.h, dst, nullptr, nullptr, src, pitch), 2);
        uint8_t* none[3] = {nullptr, nullptr, nullptr};
        EXPECT_EQ(MPProcess(rec.h, dst, nullptr, pitch, none, pitch), 2);
        const __tag_rect outside{20, 20, 30, 30};
        // A rectangle that misses the placement is no error: the call succeeds and converts
        // nothing.
        EXPECT_EQ(MPProcess(rec.h, dst, &outside, pitch, src, pitch), 0);
        EXPECT_TRUE(g_calls.empty());
        const __tag_rect odd{1, 1, 4, 4};
        EXPECT_EQ(MPProcess(rec.h, dst, &odd, pitch, src, pitch), 0);
        EXPECT_EQ(g_calls.size(), 1u);
    }
    // Block mode 2 wants all four edges on multiples of 2, mode 3 on multiples of 4; {2, 4, 12, 8}
    // fails in mode 3 by its left edge alone. A refusal comes before any converter call.
    struct Case {
        uint32_t block;
        __tag_rect r;
        int32_t result;
    };
    const Case cases[] = {
        {2, {2, 2, 8, 8}, 0}, {2, {1, 2, 8, 8}, 2}, {2, {2, 2, 8, 7}, 2},
        {3, {4, 4, 12, 8}, 0}, {3, {2, 4, 12, 8}, 2}, {3, {4, 4, 14, 8}, 2},
    };
    for (const Case& c : cases) {
        Recorded rec(kRGBA, 16, 16, kI420, 32, 32, Params(1, 0, c.block));
        EXPECT_EQ(MPProcess(rec.h, dst, &c.r, pitch, src, pitch), c.result) << c.block;
        EXPECT_EQ(g_calls.size(), c.result ? 0u : 1u);
    }
    // A whole placement that is not on the grid is refused as well.
    Recorded rec(kRGBA, 15, 16, kI420, 32, 32, Params(1, 0, 3));
    // The width of 15 breaks the grid of 4, and passing no rectangle does not get round the check.
    EXPECT_EQ(MPProcess(rec.h, dst, nullptr, pitch, src, pitch), 2);
}

TEST(Align, SourceOfADestinationBand) {
    MPPHandle* h = nullptr;
    const MPPImageDesc d{kI420, 100, 80, nullptr}, s{kI420, 200, 160, nullptr};
    MPPParams p = Params(1, 0, 1);
    ASSERT_EQ(MPPCreate(&d, &s, &p, &h), 0);
    // An all-zero rectangle marks the side to be computed. With both sides filled in there is
    // nothing to compute and the call is refused.
    __tag_rect band{0, 16, 100, 32}, src{0, 0, 0, 0};
    ASSERT_EQ(MPPAlign(h, &band, &src), 0);
    // At a step of 2 the last destination row, 31, reads source row 62 and the last column, 99,
    // reads column 198; one more gives the ends 63 and 199.
    EXPECT_TRUE(Same(src, 0, 32, 199, 63));
    __tag_rect both{1, 1, 2, 2};
    EXPECT_EQ(MPPAlign(h, &band, &both), 2);
    __tag_rect back{0, 0, 0, 0}, from{0, 32, 200, 64};
    ASSERT_EQ(MPPAlign(h, &back, &from), 0);
    EXPECT_TRUE(Same(back, 0, 16, 100, 32));
    MPPDestroy(h);

    // Filtering widens the rows by 3 instead of 1 and centres the positions.
    p.resizeMethod = 2;
    ASSERT_EQ(MPPCreate(&d, &s, &p, &h), 0);
    // Zeroed again, since the earlier result would make it count as given.
    src = __tag_rect{0, 0, 0, 0};
    ASSERT_EQ(MPPAlign(h, &band, &src), 0);
    // Row 31 now sits at source position 62.5; 62 + 3 = 65.
    EXPECT_TRUE(Same(src, 0, 32, 200, 65));
    EXPECT_EQ(MPPAlign(nullptr, &band, &src), 2);
    MPPDestroy(h);

    // A quarter turn maps destination columns to source rows.
    const MPPImageDesc td{kRGBA, 80, 200, nullptr}, ts{kRGBA, 200, 80, nullptr};
    p = Params(1, 3, 1);
    ASSERT_EQ(MPPCreate(&td, &ts, &p, &h), 0);
    __tag_rect cols{0, 0, 10, 200};
    src = __tag_rect{0, 0, 0, 0};
    ASSERT_EQ(MPPAlign(h, &cols, &src), 0);
    // The turn reverses the columns: destination column 0 shows source row 79 and column 9 shows
    // row 70, hence rows 70 to 80.
    EXPECT_TRUE(Same(src, 0, 70, 200, 80));
    MPPDestroy(h);
}

}  // namespace
