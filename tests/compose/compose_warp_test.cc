// Warp kernels and drivers: exact copies through an all-zero record, the half-pixel
// mean, chroma sampling against a per-pair model, the unwarped strip copy, the
// whole-image warp's rounding, and what unusable inputs leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "compose/compose.h"
#include "engine/engine.h"
#include "support/engine_context.h"
#include "support/scene.h"
#include "support/support.h"
#include "blend_fixtures.h"
#include "warp_fixtures.h"

namespace {

// Checks the warps against pixels that the tests work out themselves or take from the source
// picture. The strip tests warp a random picture into a record whose row 0 stands for the first
// requested row, and ExpectRowsEqual maps frame rows to strip rows to compare them. The kernel
// tests call single line functions and rebuild the sampling in plain arithmetic. The whole-image
// test uses the strip warp as its reference, so it relies on what the strip tests establish.
// Return code 0 covers both work done and nothing to do, while 2 means the arguments were refused.
const uint32_t kLayouts[] = {KETH_FORMAT_NV12, KETH_FORMAT_NV21, KETH_FORMAT_I420, KETH_FORMAT_I422};

// Halving rounds down, so a 4:2:0 image of 77 rows has 38 chroma rows and luma row 76 has none.
int ChromaRows(uint32_t f, int h) { return f == KETH_FORMAT_I422 ? h : h / 2; }
// Bytes in a chroma row, without padding: width 523 gives 522 interleaved bytes or 261 in a
// separate plane.
int ChromaBytes(uint32_t f, int w) {
    return (f == KETH_FORMAT_NV12 || f == KETH_FORMAT_NV21) ? 2 * (w / 2) : w / 2;
}

// Rows [y0, y1) of every plane of a (a strip from row 0) equal those of b from row y0,
// over columns [x0, x1) (chroma over the whole pairs there).
void ExpectRowsEqual(const __tag_KETH_OFFSCREEN& frame, const __tag_KETH_OFFSCREEN& strip, int x0,
                     int y0, int x1, int y1, const char* what) {
    const uint32_t f = frame.format;
    // A fatal assertion in this helper returns only from the helper, so the calling test goes on
    // to its next statement.
    for (int y = y0; y < y1; ++y)
        ASSERT_EQ(std::memcmp(strip.plane[0] + size_t(y - y0) * strip.pitch[0] + x0,
                              frame.plane[0] + size_t(y) * frame.pitch[0] + x0, size_t(x1 - x0)), 0)
            << what << " luma row " << y;
    const bool inter = f == KETH_FORMAT_NV12 || f == KETH_FORMAT_NV21;
    const int planes = inter ? 1 : 2;
    // Both ends round down to even columns, which drops a half-covered pair on the right. Columns
    // 130 to 391 become bytes 130 to 390 when interleaved and 65 to 195 in separate planes.
    const int a = inter ? (x0 & ~1) : (x0 & ~1) / 2, b = inter ? (x1 & ~1) : (x1 & ~1) / 2;
    for (int y = y0; y < y1; ++y) {
        // In 4:2:0 a chroma row belongs to the even luma row of its pair, so odd rows have nothing
        // of their own to compare.
        if (f != KETH_FORMAT_I422 && (y & 1)) continue;
        const int cy = f == KETH_FORMAT_I422 ? y : y / 2;
        // With an odd height the last even row has no chroma: row 76 of 77 gives chroma row 38,
        // one past the last.
        if (cy >= ChromaRows(f, frame.height)) continue;
        // The strip counts from y0 even when that is odd. With y0 = 41, row 42 is the first
        // compared, and frame chroma row 21 is expected in strip chroma row 0.
        const int scy = f == KETH_FORMAT_I422 ? y - y0 : (y - y0) / 2;
        for (int k = 1; k <= planes; ++k)
            ASSERT_EQ(std::memcmp(strip.plane[k] + size_t(scy) * strip.pitch[k] + a,
                                  frame.plane[k] + size_t(cy) * frame.pitch[k] + a, size_t(b - a)), 0)
                << what << " chroma row " << y;
    }
}

TEST(Warp, AllZeroRecordAndNoRecordCopyExactly) {
    // Odd sizes: the last column has no chroma, the last row of 4:2:0 none either.
    const int W = 523, H = 77;
    const tz_scene::Picture pic = tz_blend::Random(W, H, 1);
    tz_warp::Record zero(W, H, tz_warp::ZeroField());
    for (uint32_t f : kLayouts) {
        tz_scene::Image frame = tz_scene::ToFormat(pic, f);
        __tag_KETH_OFFSCREEN* strip = tz_engine::MakeRecord(W, 32, f);
        // A null record must behave as an all-zero one, so both go through the same checks.
        for (const _tag_QTZD_BLOCKOFFSET* rec : {static_cast<const _tag_QTZD_BLOCKOFFSET*>(zero.get()),
                                                 static_cast<const _tag_QTZD_BLOCKOFFSET*>(nullptr)}) {
            // The strip holds 32 rows and is reused from its row 0 each time; the last pass covers
            // only rows 64 to 76.
            for (int t = 0; t < H; t += 32) {
                const int u = std::min(t + 32, H);
                ASSERT_EQ(QTZD_rotateBlend_Line(rec, &frame.desc, strip, 0, t, W, u), 0);
                ExpectRowsEqual(frame.desc, *strip, 0, t, W, u, rec ? "zero record" : "no record");
            }
            // A part of the rows and columns.
            ASSERT_EQ(QTZD_rotateBlend_Line(rec, &frame.desc, strip, 130, 41, 391, 60), 0);
            ExpectRowsEqual(frame.desc, *strip, 130, 41, 391, 60, "part");
        }
        tz_engine::FreeRecord(strip);
    }
    // The analysis warp at every scale.
    for (int t = 0; t <= 3; ++t) {
        _tag_QTZD_ENGINE e{};
        e.shift = t;
        e.downscale = 1 << t;
        const int w = 131, h = 67;
        // The record is sized for the full image while the pictures have the reduced size: at
        // shift 3 it spans 1048 x 536 for pictures of 131 x 67.
        tz_warp::Record rec(w << t, h << t, tz_warp::ZeroField());
        __tag_KETH_OFFSCREEN* src = tz_engine::MakeRecord(w, h, KETH_FORMAT_I444);
        __tag_KETH_OFFSCREEN* dst = tz_engine::MakeRecord(w, h, KETH_FORMAT_I444);
        tz_test::Rng rng(t);
        // The fill covers the row padding too, but the comparison below stops at the width, so
        // padding need not be copied.
        for (int k = 0; k < 3; ++k) rng.Fill(src->plane[k], size_t(src->pitch[k]) * h);
        ASSERT_EQ(QTZD_RotateBlend_optimized(&e, rec.get(), src, dst), 0);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < h; ++y)
                ASSERT_EQ(std::memcmp(src->plane[k] + size_t(y) * src->pitch[k],
                                      dst->plane[k] + size_t(y) * dst->pitch[k], size_t(w)), 0)
                    << "shift " << t << " plane " << k << " row " << y;
        tz_engine::FreeRecord(src);
        tz_engine::FreeRecord(dst);
    }
}

TEST(Warp, DisplacementIsEvaluatedOncePerNodeSpan) {
    // Node columns carry whole-pixel shifts 0, 3, 6, ... with zero slopes: the field is
    // constant within each span from a node column to the next (columns 0, 128, 384, 640)
    // and takes the value of the node left of the span's start.
    const int W = 900, H = 6;
    const tz_scene::Picture pic = tz_blend::Random(W, H, 12);
    tz_warp::Record rec(W, H, tz_warp::ZeroField());
    _tag_QTZD_BLOCKOFFSET* r = rec.get();
    for (int row = 0; row < r->gridRows; ++row)
        for (int c = 0; c < r->gridCols; ++c) {
            // Grid displacements count 256 to the pixel, so column c shifts by 3 * c whole pixels
            // and no blending between neighbours hides which node was used.
            r->dxGrid[row * r->gridCols + c] = 3 * c * 256;
            r->dxSlopeGrid[row * r->gridCols + c] = 0;
        }
    r->validRect = {0, 0, W, H};
    tz_scene::Image frame = tz_scene::ToFormat(pic, KETH_FORMAT_I420);
    __tag_KETH_OFFSCREEN* strip = tz_engine::MakeRecord(W, 32, KETH_FORMAT_I420);
    ASSERT_EQ(QTZD_rotateBlend_Line(r, &frame.desc, strip, 0, 0, W, H), 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Column 127 uses node 0 and reads itself, column 128 uses node 1 and reads 125, and
            // column 384 uses node 2 and reads 378.
            const int node = x < 128 ? 0 : (x - 128) / 256 + 1;
            const int from = std::max(x - 3 * node, 0);
            ASSERT_EQ(strip->plane[0][size_t(y) * strip->pitch[0] + x], pic.y[size_t(y) * W + from]) << x << "," << y;
        }
    tz_engine::FreeRecord(strip);
}

TEST(Warp, HalfPixelToTheRightIsTheFlooredMean) {
    const int W = 40, H = 3;
    std::vector<uint8_t> plane(size_t(W) * H);
    tz_test::Rng rng(4);
    rng.Fill(plane.data(), plane.size());
    const __tag_rect valid{4, 0, 40, 3};
    std::vector<uint8_t> out(W);
    for (int y = 0; y < H; ++y) {
        // The displacement counts 65536 to the pixel, so 8 << 12 is one half and each output lies
        // between x - 1 and x. The range starts at 1 because column 0 has no left neighbour, and
        // the output pointer addresses the first pixel written, not the row start.
        QTZD_BlendingImageGray_Line_256_x(W, H, 8 << 12, 0, 0, 0, 1, W, y, W, plane.data(), out.data() + 1, 12,
                                          &valid);
        for (int x = 1; x < W; ++x) {
            const int a = plane[size_t(y) * W + x - 1], b = plane[size_t(y) * W + x];
            // Integer division drops the half: 10 and 13 give 11. Columns 1 to 3 must follow the
            // rule too, although the valid rect starts at column 4.
            EXPECT_EQ(out[x], (a + b) / 2) << x << "," << y;
        }
    }
}

// One chroma kernel against the per-pair rule.
TEST(Warp, ChromaKernelsSampleWholePairs) {
    const int W = 37, H = 23;  // odd: chroma planes are cut short
    tz_test::Rng rng(8);
    for (int kind = 0; kind < 4; ++kind) {
        const bool inter = kind == 0, c420 = kind == 1, vep = kind == 3;
        const int cw = inter ? 2 * (W / 2) : W / 2, ch = (inter || c420) ? H / 2 : H;
        // With no padding and no spare rows, a read past the last pair or row leaves the
        // allocation, where a memory checker can notice it.
        std::vector<uint8_t> src(size_t(cw) * ch);  // exact size, pitch = row bytes
        rng.Fill(src.data(), src.size());
        for (int round = 0; round < 300; ++round) {
            const int x0 = int(rng.Range(0, W - 1)), x1 = int(rng.Range(x0, W)), y = int(rng.Range(0, H - 1));
            const int32_t dx = int32_t(rng.Range(-(60 << 16), 60 << 16)), dy = int32_t(rng.Range(-(60 << 16), 60 << 16));
            const int32_t sx = int32_t(rng.Range(-9000, 9000)), sy = int32_t(rng.Range(-9000, 9000));
            // The row starts at index 1, leaving a guard byte at the front. Comparing the whole
            // vectors also catches writes outside the requested pairs.
            std::vector<uint8_t> out(size_t(W) + 2, 0x5a), want(out);
            // Interleaved kernels get the address of column x0 itself. For x0 = 5 the first pair
            // is still expected at byte 4, one before that pointer.
            const int base = inter ? x0 : x0 / 2;
            uint8_t* o = out.data() + 1;
            int32_t ddx = dx, ddy = dy;
            // The displacement given holds at the even column where the first pair starts, and
            // grows by two slopes per pair. A range such as [4, 5) contains no pair start, so
            // nothing may be written.
            for (int x = x0 & ~1; x < (x1 & ~1); x += 2, ddx += 2 * sx, ddy += 2 * sy) {
                int xs, ys;
                if (vep) {
                    // This kernel subtracts in sixteenths of a pixel before rounding down, while
                    // the others round the displacement first. At x = 10 with half a pixel, this
                    // one reads column 9 and the others column 10.
                    xs = (16 * x - (ddx >> 12)) >> 4;
                    ys = (16 * y - (ddy >> 12)) >> 4;
                } else {
                    xs = x - (ddx >> 16);
                    ys = y - (ddy >> 16);
                }
                // The limit W - 2 keeps odd widths inside the plane: column 35 maps to pair 17,
                // the last of 18, whereas 36 would map past it.
                xs = std::clamp(xs, 0, W - 2);
                // For the same reason 4:2:0 rows stop at 21, which is chroma row 10 of 11. In
                // 4:2:2 every luma row has chroma, so row 22 is allowed.
                ys = std::clamp(ys, 0, (inter || c420) ? H - 2 : H - 1);
                if (inter) {
                    // Clearing the low bit takes both bytes from one pair; an odd column would
                    // otherwise join halves of two pairs.
                    want[1 + x] = src[size_t(ys / 2) * cw + (xs & ~1)];
                    want[2 + x] = src[size_t(ys / 2) * cw + (xs & ~1) + 1];
                } else {
                    want[1 + x / 2] = src[size_t(c420 ? ys / 2 : ys) * cw + xs / 2];
                }
            }
            uint8_t* d = o + base;
            switch (kind) {
                case 0: QTZD_BlendingImageNV12UV_Line_256_x(W, H, dx, dy, sx, sy, x0, x1, y, cw, src.data(), d, 12, nullptr); break;
                case 1: QTZD_BlendingImageI420UV_Line_256_x(W, H, dx, dy, sx, sy, x0, x1, y, cw, src.data(), d, 12, nullptr); break;
                case 2: QTZD_BlendingImageI422HUV_Line_256_x(W, H, dx, dy, sx, sy, x0, x1, y, cw, src.data(), d, 12, nullptr); break;
                default: VEP_BlendingImage422_P_UV_Line_256_x(W, H, dx, dy, sx, sy, x0, x1, y, cw, src.data(), d, 12); break;
            }
            ASSERT_EQ(out, want) << "kind " << kind << " [" << x0 << ", " << x1 << ") y " << y;
        }
    }
}

TEST(Warp, WholeImageWarpRoundsItsRectToEights) {
    const int W = 300, H = 150;
    const tz_scene::Picture pic = tz_blend::Random(W, H, 6);
    tz_warp::Record rec(W, H, tz_warp::TurnField(W, H, 1.5, 2, 1));
    for (uint32_t f : kLayouts) {
        tz_scene::Image frame = tz_scene::ToFormat(pic, f);
        tz_scene::Image dst = tz_scene::ToFormat(tz_blend::Random(W, H, 7), f);
        const tz_scene::Image before = dst;
        __tag_rect r{13, 7, 250, 131};
        ASSERT_EQ(QTZD_RotateBlend_optimized_Whole(nullptr, rec.get(), &frame.desc, &dst.desc, &r), 0);
        // The call writes the rounded rect back through its argument. All four edges go down to a
        // multiple of 8, so the right edge shrinks from 250 to 248 and the bottom from 131 to 128.
        EXPECT_EQ(r.left, 8);
        EXPECT_EQ(r.top, 0);
        EXPECT_EQ(r.right, 248);
        EXPECT_EQ(r.bottom, 128);
        // Inside: the strip warp of the same rows; outside: untouched.
        __tag_KETH_OFFSCREEN* strip = tz_engine::MakeRecord(W, 32, f);
        // Four strips of 32 rows cover the rounded height exactly. They use the rounded columns,
        // not the ones first asked for.
        for (int t = 0; t < 128; t += 32) {
            ASSERT_EQ(QTZD_rotateBlend_Line(rec.get(), &frame.desc, strip, 8, t, 248, t + 32), 0);
            ExpectRowsEqual(dst.desc, *strip, 8, t, 248, t + 32, "whole");
        }
        tz_engine::FreeRecord(strip);
        const int planes = (f == KETH_FORMAT_NV12 || f == KETH_FORMAT_NV21) ? 2 : 3;
        for (int k = 0; k < planes; ++k) {
            const int rows = k == 0 ? H : ChromaRows(f, H);
            const int bytes = k == 0 ? W : ChromaBytes(f, W);
            const bool inter = planes == 2;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < bytes; ++x) {
                    // Maps a plane byte back to luma coordinates so that one rect test serves all
                    // planes. Separate chroma byte 4 stands for column 8 and is inside; 4:2:0
                    // chroma row 64 stands for row 128 and is outside.
                    const int fx = k == 0 ? x : inter ? x : 2 * x;
                    const int fy = (k == 0 || f == KETH_FORMAT_I422) ? y : 2 * y;
                    if (fx >= 8 && fx < 248 && fy < 128) continue;
                    ASSERT_EQ(dst.planes[k][size_t(y) * dst.desc.pitch[k] + x], before.planes[k][size_t(y) * before.desc.pitch[k] + x])
                        << "plane " << k << " at " << x << "," << y;
                }
        }
    }
}

TEST(Warp, UnusableInputsWriteNothing) {
    const int W = 64, H = 40;
    const tz_scene::Picture pic = tz_blend::Random(W, H, 9);
    tz_scene::Image frame = tz_scene::ToFormat(pic, KETH_FORMAT_I420);
    tz_warp::Record rec(W, H, tz_warp::RampField(1, 1, 0, 0, 0, 0));
    __tag_KETH_OFFSCREEN* strip = tz_engine::MakeRecord(W, 32, KETH_FORMAT_I420);
    std::memset(strip->plane[0], 0x33, size_t(strip->pitch[0]) * 32);
    // Looks at the luma plane only, padding included.
    auto untouched = [&] {
        for (int i = 0; i < strip->pitch[0] * 32; ++i)
            if (strip->plane[0][i] != 0x33) return false;
        return true;
    };
    // The copy shares its grids with the record, so changing a field here leaves the record intact
    // for the later calls.
    _tag_QTZD_BLOCKOFFSET bad = *rec.get();
    bad.halfCell = 100;
    EXPECT_EQ(QTZD_rotateBlend_Line(&bad, &frame.desc, strip, 0, 0, W, 32), 2);
    bad = *rec.get();
    bad.dySlopeGrid = nullptr;
    EXPECT_EQ(QTZD_rotateBlend_Line(&bad, &frame.desc, strip, 0, 0, W, 32), 2);
    EXPECT_EQ(QTZD_rotateBlend_Line(rec.get(), nullptr, strip, 0, 0, W, 32), 2);
    tz_scene::Image grey = tz_scene::ToFormat(pic, KETH_FORMAT_GREY);
    // A grey frame is not refused: the call reports 0 and still writes nothing, so the return code
    // alone does not show that pixels were produced.
    EXPECT_EQ(QTZD_rotateBlend_Line(rec.get(), &grey.desc, strip, 0, 0, W, 32), 0);
    EXPECT_EQ(QTZD_CropImage(&grey.desc, strip, __tag_rect{0, 0, W, 32}), 0);
    // A strip of another layout.
    tz_scene::Image nv = tz_scene::ToFormat(pic, KETH_FORMAT_NV12);
    EXPECT_EQ(QTZD_rotateBlend_Line(rec.get(), &nv.desc, strip, 0, 0, W, 32), 2);
    // Has to run before the next call, which is meant to succeed on this same strip and may
    // overwrite the pattern.
    EXPECT_TRUE(untouched());
    // Rows past the strip or the frame are cut, not written.
    ASSERT_EQ(QTZD_rotateBlend_Line(rec.get(), &frame.desc, strip, -5, 30, W + 9, 90), 0);
    tz_engine::FreeRecord(strip);

    _tag_QTZD_ENGINE e{};
    // At shift 2 the 16 x 10 pictures correspond to the record's 64 x 40, so the size is not what
    // stops the next warp.
    e.shift = 2;
    __tag_KETH_OFFSCREEN* src = tz_engine::MakeRecord(16, 10, KETH_FORMAT_I420);
    __tag_KETH_OFFSCREEN* dst = tz_engine::MakeRecord(16, 10, KETH_FORMAT_I444);
    std::memset(dst->plane[0], 0x44, size_t(dst->pitch[0]) * 10);
    // A source that is not 4:4:4 gives 0 without output; the first and last luma bytes stand in
    // for the whole plane.
    EXPECT_EQ(QTZD_RotateBlend_optimized(&e, rec.get(), src, dst), 0);
    EXPECT_EQ(dst->plane[0][0], 0x44);
    EXPECT_EQ(dst->plane[0][size_t(dst->pitch[0]) * 10 - 1], 0x44);
    // Here a missing record is refused, unlike in the strip warp, where it means a plain copy.
    EXPECT_EQ(QTZD_RotateBlend_optimized(&e, nullptr, dst, dst), 2);
    e.shift = 7;  // coarser than the record's cells
    EXPECT_EQ(QTZD_RotateBlend_optimized(&e, rec.get(), dst, dst), 2);
    __tag_rect r{0, 0, 16, 8};
    // The whole-image warp also refuses a missing record. A null engine alone is no obstacle, as
    // the rounding test passes one and gets 0.
    EXPECT_EQ(QTZD_RotateBlend_optimized_Whole(nullptr, nullptr, &frame.desc, &frame.desc, &r), 2);
    tz_engine::FreeRecord(src);
    tz_engine::FreeRecord(dst);
}

}  // namespace
