// Engine build decisions: converter choice, block mode, steps, aspect adjustments, lookup
// tables, and the conversions the build refuses.

#include <gtest/gtest.h>

#include "cc_test_util.h"

namespace {

using namespace cc_test;

// Result of one build attempt. Three reports are needed because block mode 256 builds three
// engines; other tests read the first one.
struct Built {
    int32_t result;
    MPPBuildReport rep[3];
};

// Builds an engine, keeps its reports and destroys it at once, so the tests look at decisions
// without converting any pixels. The destination comes before the source in the arguments, as in
// MPPCreateWith.
Built Build(uint32_t dfmt, int32_t dw, int32_t dh, uint32_t sfmt, int32_t sw, int32_t sh, const MPPParams& p,
            const uint32_t* palette = nullptr) {
    Built b{};
    const MPPImageDesc d{dfmt, dw, dh, nullptr}, s{sfmt, sw, sh, palette};
    // The handle starts as a non-null dummy. A refused build must therefore actively set it to
    // null, which a handle starting at null could not show.
    MPPHandle* h = reinterpret_cast<MPPHandle*>(1);
    b.result = MPPCreateWith(&d, &s, &p, MPPActiveLoopCompilers(), &h, b.rep);
    if (b.result == 0) {
        EXPECT_NE(h, nullptr);
    } else {
        EXPECT_EQ(h, nullptr);
    }
    MPPDestroy(h);
    return b;
}

// Shorthand for the case tables: resize method, orientation and block mode first, then dithering
// and brightness, which are off unless given.
MPPParams P(uint32_t resize, uint32_t orient, uint32_t block, uint32_t dither = 0, int32_t bright = 0) {
    MPPParams p = Params(resize, orient, block);
    p.dither = dither;
    p.brightness = bright;
    return p;
}

// Fixed converters are reported as an offset from kConvFixedFirst, so their ids can share one
// number range with the general converters.
constexpr uint32_t kFix(MPPFixedId id) { return kConvFixedFirst + id; }

// One conversion and the decision expected for it. The last field is the block mode the engine
// settles on, which can be lower than the one asked for in `params`.
struct ChoiceCase {
    const char* name;
    uint32_t dfmt;
    int32_t dw, dh;
    uint32_t sfmt;
    int32_t sw, sh;
    MPPParams params;
    uint32_t converter, blockMode;
};

// Neighbouring rows mostly change one input, such as size, dithering, brightness or orientation,
// to pin down which one tips the choice. The block mode can drop: 4 becomes 3 for equal I420 sizes
// and 2 for a filtered half turn, and the general planar source falls from 3 to 1. Quarter turns
// swap the destination extents, so 64 x 48 becomes 48 x 64.
TEST(Build, ConverterChoice) {
    const ChoiceCase cases[] = {
        {"i420 halve, per pixel", kI420, 160, 120, kI420, 320, 240, P(1, 0, 1), kConvAnyToAny, 1},
        {"i420 equal, block 4 becomes 3", kI420, 64, 48, kI420, 64, 48, P(2, 0, 4), kConvAnyToAnyFix, 3},
        {"i420 filtered, block 4", kI420, 32, 24, kI420, 64, 48, P(2, 0, 4), kFix(kMC_I420_Bilinear), 4},
        {"i420 filtered, block 4, 90", kI420, 24, 32, kI420, 64, 48, P(2, 3, 4), kFix(kMC_I420_Bilinear_90), 4},
        {"i420 filtered, block 4, half turn", kI420, 32, 24, kI420, 64, 48, P(2, 6, 4), kConvAnyToAnyStretch, 2},
        {"i420 to 565 dithered, scaled", kRGB565, 32, 24, kI420, 64, 48, P(1, 0, 3, 1), kFix(kMC_I420_RGB565), 3},
        {"i420 to 565 dithered, equal", kRGB565, 64, 48, kI420, 64, 48, P(1, 0, 3, 1), kFix(kMC_I420_RGB565_NoResample), 3},
        {"i420 to 565 with brightness", kRGB565, 32, 24, kI420, 64, 48, P(1, 0, 3, 1, 1), kConvAnyToRGB2x2Stretch, 3},
        {"i420 to 565, equal, brightness", kRGB565, 64, 48, kI420, 64, 48, P(1, 0, 3, 1, 1), kConvAnyToAny2x2, 3},
        {"full-range i420 to 565", kRGB565, 64, 48, kI420Full, 64, 48, P(1, 0, 3, 1), kConvAnyToAny2x2, 3},
        {"i420 to 565 doubled", kRGB565, 128, 96, kI420, 64, 48, P(1, 0, 3), kConvAnyToAny2x2, 3},
        {"i420 to rgba equal", kRGBA, 64, 48, kI420, 64, 48, P(1, 0, 3), kConvAnyToAny2x2, 3},
        {"i420 to rgba scaled", kRGBA, 40, 30, kI420, 64, 48, P(1, 0, 3), kConvAnyToRGB2x2Stretch, 3},
        {"i420 to rgba filtered", kRGBA, 40, 30, kI420, 64, 48, P(2, 0, 3), kConvAnyToAnyStretch, 2},
        {"i420 scaled point", kI420, 40, 32, kI420, 64, 48, P(1, 0, 3), kConvAnyToYUV4x4Stretch, 3},
        {"i420 to nv21 equal", kNV21, 64, 48, kI420, 64, 48, P(1, 0, 3), kFix(kMC_I420_NV21_NoResampleRotate), 3},
        {"i420 to nv21 brightness", kNV21, 64, 48, kI420, 64, 48, P(1, 0, 3, 0, 5), kConvAnyToAnyFix, 2},
        {"i420 to nv21 scaled", kNV21, 40, 32, kI420, 64, 48, P(1, 0, 3), kConvAnyToYUV4x4Stretch, 3},
        {"i420 to nv12 equal", kNV12, 64, 48, kI420, 64, 48, P(1, 0, 3), kFix(kMC_I420_NV12_NoResample), 3},
        {"i420 to nv12 scaled", kNV12, 40, 32, kI420, 64, 48, P(1, 0, 3), kFix(kMC_I420_NV12_Resample), 3},
        {"i420 to nv12 turned", kNV12, 48, 64, kI420, 64, 48, P(1, 3, 3), kFix(kMC_I420_NV12_Resample_90), 3},
        {"i420 to nv12 turned back", kNV12, 48, 64, kI420, 64, 48, P(1, 5, 3), kFix(kMC_I420_NV12_Resample_270), 3},
        {"i420 to nv12 mirrored", kNV12, 64, 48, kI420, 64, 48, P(1, 2, 3), kConvAnyToAnyFix, 2},
        {"bgr24 to 565 equal", kRGB565, 64, 48, kBGR24, 64, 48, P(1, 0, 3, 1), kFix(kMC_RGB888_RGB565__Dither4X4_NoResample), 3},
        {"bgr24 to 565 scaled", kRGB565, 32, 24, kBGR24, 64, 48, P(1, 0, 3, 1), kFix(kMC_RGB888_RGB565__Dither4X4), 3},
        {"rgb24 to 565 equal", kRGB565, 64, 48, 0x16001777u, 64, 48, P(1, 0, 3, 1), kConvAnyToAny2x2, 3},
        {"yyuv to 565", kRGB565, 64, 48, 0x70000008u, 64, 48, P(1, 0, 1), kFix(kMC_YYUV_RGB565_NoResample), 1},
        {"rgba to i420 equal", kI420, 64, 48, kBGRA, 64, 48, P(1, 0, 3), kConvAnyToAny2x2, 3},
        {"rgba to i420 block 2", kI420, 64, 48, kBGRA, 64, 48, P(1, 0, 2), kConvAnyToAnyFix, 2},
        {"rgba to nv12 turned", kNV12, 48, 64, kRGBA, 64, 48, P(1, 3, 3), kConvAnyToAnyFix, 3},
        {"bgra to nv12 turned", kNV12, 48, 64, kBGRA, 64, 48, P(1, 3, 3), kConvAnyToAnyFix, 2},
        {"bgr24 to nv12", kNV12, 64, 48, kBGR24, 64, 48, P(1, 0, 3), kConvAnyToAnyFix, 2},
        {"rgba turned", kRGBA, 48, 64, kRGBA, 64, 48, P(2, 3, 3), kConvAnyToAny2x2, 3},
        {"packed 422 to rgba equal", kRGBA, 64, 48, 0x50000010u, 64, 48, P(1, 0, 3), kConvAnyToAnyFix, 3},
        {"packed 422 to rgba scaled", kRGBA, 32, 24, 0x50000010u, 64, 48, P(1, 0, 3), kConvAnyToAnyStretch, 2},
        {"nv21 to rgba", kRGBA, 64, 48, kNV21, 64, 48, P(1, 0, 3), kConvAnyToAnyFix, 2},
        {"general planar", kRGBA, 64, 48, 0x50000830u, 64, 48, P(1, 0, 3), kConvAnyToAny, 1},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Built b = Build(c.dfmt, c.dw, c.dh, c.sfmt, c.sw, c.sh, c.params);
        // Stops at the first refused build, since the reports would then say nothing about a
        // choice.
        ASSERT_EQ(b.result, 0);
        EXPECT_EQ(b.rep[0].converter, c.converter);
        EXPECT_EQ(b.rep[0].blockMode, c.blockMode);
        // The flag is expected for converter numbers below kConvAnyToAny2x2 and not from there on.
        // The check thus depends on the numeric order of the constants.
        EXPECT_EQ(b.rep[0].fixedConverter, c.converter < kConvAnyToAny2x2 ? 1u : 0u);
    }
}

TEST(Build, StepsAndFlags) {
    Built b = Build(kI420, 160, 120, kI420, 320, 240, P(1, 0, 1));
    // Steps are source pixels per destination pixel in 16.16 fixed point: 320 / 160 = 2 is
    // 0x20000, and its inverse, one half, is 0x8000.
    EXPECT_EQ(b.rep[0].stepX, 0x20000u);
    EXPECT_EQ(b.rep[0].stepY, 0x20000u);
    EXPECT_EQ(b.rep[0].invStepX, 0x8000u);
    b = Build(kI420, 320, 240, kI420, 160, 120, P(1, 0, 1));
    // Doubling gives 160 / 320 = 0.5, or 0x8000, which also raises the two flags checked next.
    EXPECT_EQ(b.rep[0].stepX, 0x8000u);
    EXPECT_EQ(b.rep[0].halfStep, 1u);
    EXPECT_EQ(b.rep[0].noReduce, 1u);
    b = Build(kI420, 64, 48, kI420, 64, 48, P(2, 0, 1));
    // Filtering was requested with resize method 2, but at equal size there is nothing to
    // interpolate and the engine turns it off.
    EXPECT_EQ(b.rep[0].filter, 0u);
    EXPECT_EQ(b.rep[0].unitStep, 1u);
    // Transposing exchanges the destination extents for the steps.
    b = Build(kRGBA, 30, 40, kRGBA, 80, 60, P(2, 3, 1));
    // With orientation 3 the source width runs along the destination height: 80 / 40 = 2 and 60 /
    // 30 = 2. Without the exchange the steps would be 80 / 30 and 60 / 40.
    EXPECT_EQ(b.rep[0].stepX, 0x20000u);
    EXPECT_EQ(b.rep[0].stepY, 0x20000u);
    EXPECT_EQ(b.rep[0].filter, 1u);
    b = Build(kRGBA, 200, 160, kI420, 100, 80, P(2, 0, 1));
    EXPECT_EQ(b.rep[0].upX, 1u);
    // When doubling with the filter, the span starts at 1 in both directions but still ends at the
    // full 200 x 160, so the first column and row lie outside it.
    EXPECT_EQ(b.rep[0].dstSpan.x0, 1);
    EXPECT_EQ(b.rep[0].dstSpan.x1, 200);
    EXPECT_EQ(b.rep[0].dstSpan.y0, 1);
    EXPECT_EQ(b.rep[0].dstSpan.y1, 160);
    MPPParams p = P(1, 0, 1);
    p.perfMode = 4;
    b = Build(kI420, 64, 48, kI420, 64, 48, p);
    // The level is not a plain copy of the mode: 4 gives level 5, while 3 stays 3.
    EXPECT_EQ(b.rep[0].perfLevel, 5u);
    p.perfMode = 3;
    b = Build(kI420, 64, 48, kI420, 64, 48, p);
    EXPECT_EQ(b.rep[0].perfLevel, 3u);
}

// Expected geometry after an aspect adjustment. In the rows below, flag 1 shrinks and centres the
// destination area, and flag 2 cuts the source instead.
struct AspectCase {
    const char* name;
    int32_t dw, dh, sw, sh;
    uint32_t flags, block, orientation;
    uint32_t stepX, stepY;
    int32_t dstW, dstH, originX, originY, srcW, srcH, cropX, cropY;
};

// Both steps must come out equal to keep the proportions. For 400 x 300 into 200 x 200 the ratios
// are 2 and 1.5. Letterboxing takes the larger: 300 / 2 = 150 rows, placed at (200 - 150) / 2 =
// 25. Cropping takes the smaller: 200 x 1.5 = 300 source columns, starting at (400 - 300) / 2 =
// 50. With block mode 3 the 150 rows shrink to 144 and the origin moves to 28, while the step
// stays.
TEST(Build, AspectAdjustment) {
    const AspectCase cases[] = {
        {"letterbox wide", 200, 200, 400, 300, 1, 1, 0, 0x20000, 0x20000, 200, 150, 0, 25, 400, 300, 0, 0},
        {"letterbox tall", 200, 200, 300, 400, 1, 1, 0, 0x20000, 0x20000, 150, 200, 25, 0, 300, 400, 0, 0},
        {"letterbox block 3", 200, 200, 400, 300, 1, 3, 0, 0x20000, 0x20000, 200, 144, 0, 28, 400, 300, 0, 0},
        {"letterbox turned", 200, 200, 400, 300, 1, 1, 3, 0x20000, 0x20000, 150, 200, 25, 0, 400, 300, 0, 0},
        {"crop wide", 200, 200, 400, 300, 2, 1, 0, 0x18000, 0x18000, 200, 200, 0, 0, 300, 300, 50, 0},
        {"crop tall", 200, 200, 300, 400, 2, 1, 0, 0x18000, 0x18000, 200, 200, 0, 0, 300, 300, 0, 50},
    };
    for (const AspectCase& c : cases) {
        SCOPED_TRACE(c.name);
        MPPParams p = P(1, c.orientation, c.block);
        p.aspectFlags = c.flags;
        const Built b = Build(kRGBA, c.dw, c.dh, kRGBA, c.sw, c.sh, p);
        ASSERT_EQ(b.result, 0);
        const MPPBuildReport& r = b.rep[0];
        EXPECT_EQ(r.stepX, c.stepX);
        EXPECT_EQ(r.stepY, c.stepY);
        EXPECT_EQ(r.dstWidth, c.dstW);
        EXPECT_EQ(r.dstHeight, c.dstH);
        EXPECT_EQ(r.dstOriginX, c.originX);
        EXPECT_EQ(r.dstOriginY, c.originY);
        // The source fields stay in the source's own orientation: the turned row still reports 400
        // x 300, although its destination area is 150 x 200.
        EXPECT_EQ(r.srcWidth, c.srcW);
        EXPECT_EQ(r.srcHeight, c.srcH);
        EXPECT_EQ(r.srcCropX, c.cropX);
        EXPECT_EQ(r.srcCropY, c.cropY);
    }
}

TEST(Build, LookupTables) {
    Built b = Build(kRGBA, 16, 16, kI420, 16, 16, P(1, 0, 1));
    // A reference into `b`, used by `word` as well. Once `b` is assigned again further down, both
    // would read the new report, so their checks have to come before that.
    const MPPBuildReport& r = b.rep[0];
    // The table starts with 1280 bytes of clamping values, followed by three tables of 256
    // four-byte words. The indexes count words: 1280 / 4 = 320, then 576 and 832, and the end at
    // 1088 words is 4352 bytes.
    ASSERT_EQ(r.tableSize, 4352u);
    EXPECT_EQ(r.tableYIndex, 320u);
    EXPECT_EQ(r.tableCbIndex, 576u);
    EXPECT_EQ(r.tableCrIndex, 832u);
    // The clamp is centred on byte 512: entries below it give 0, entry 600 gives 600 - 512 = 88,
    // entry 767 reaches 255, and larger sums stay at 255.
    EXPECT_EQ(r.table[511], 0);
    EXPECT_EQ(r.table[600], 88);
    EXPECT_EQ(r.table[767], 255);
    EXPECT_EQ(r.table[1279], 255);
    auto word = [&](uint32_t index) {
        uint32_t w;
        // The table is a byte array, so memcpy reads the word without depending on alignment.
        std::memcpy(&w, r.table + 4 * index, 4);
        return w;
    };
    EXPECT_EQ(word(320 + 1), 76605u << 4);
    EXPECT_EQ(word(832 + 128), 0x1EDC2202u);  // Cr[128] of BT.601 studio
    EXPECT_EQ(r.rgb8Channels, 1u);

    b = Build(kRGB565, 16, 16, kI420, 16, 16, P(1, 0, 1));
    // For 565 the clamping part is 480 bytes, so the Y words start at 480 / 4 = 120 and the Cr
    // words 512 later at 632. Another 256 words end at 888 x 4 = 3552 bytes.
    ASSERT_EQ(b.rep[0].tableSize, 3552u);
    EXPECT_EQ(b.rep[0].tableYIndex, 120u);
    EXPECT_EQ(b.rep[0].tableCrIndex, 632u);
    // Two clamps lie side by side: the 5-bit one runs from 0 at byte 64 to 31 at byte 95. The
    // 6-bit one begins at byte 160 and rises from 0 at offset 128 to 63 at offset 191.
    EXPECT_EQ(b.rep[0].table[64], 0);
    EXPECT_EQ(b.rep[0].table[95], 31);
    EXPECT_EQ(b.rep[0].table[160 + 128], 0);
    EXPECT_EQ(b.rep[0].table[160 + 191], 63);
    EXPECT_EQ(b.rep[0].rgb8Channels, 0u);

    // Studio to full range: the Y map and the UV map.
    b = Build(kI420Full, 16, 16, kI420, 16, 16, P(1, 0, 1));
    // Two byte maps of 256 entries: luma first, then one map shared by both chroma components from
    // byte 256.
    ASSERT_EQ(b.rep[0].tableSize, 512u);
    EXPECT_EQ(b.rep[0].yuvAdjust, 1u);
    EXPECT_EQ(b.rep[0].table[16], 0);
    // 219 x 256/219 would be 256, so the top of the studio range is limited to 255.
    EXPECT_EQ(b.rep[0].table[235], 255);
    EXPECT_EQ(b.rep[0].table[126], 129);  // (126 - 16) x 256/219, rounded
    // Chroma is stretched around its centre, so 128 stays put, while 16 lies 112 below it and 112
    // x 256/224 = 128 takes it to 0.
    EXPECT_EQ(b.rep[0].table[256 + 128], 128);
    EXPECT_EQ(b.rep[0].table[256 + 16], 0);

    b = Build(kI420, 16, 16, kI420, 16, 16, P(1, 0, 1));
    // With the same range on both sides there is nothing to map, so no table is built; RGB to YUV
    // below gets none either.
    EXPECT_EQ(b.rep[0].tableSize, 0u);
    EXPECT_EQ(b.rep[0].yuvAdjust, 0u);
    b = Build(kI420, 16, 16, kRGBA, 16, 16, P(1, 0, 1));
    EXPECT_EQ(b.rep[0].tableSize, 0u);
}

// A conversion and the code that must refuse it. In the table, 2 marks bad sizes, geometry or a
// missing palette, and 3 marks formats or combinations the engine does not support.
struct RefusalCase {
    const char* name;
    uint32_t dfmt;
    int32_t dw, dh;
    uint32_t sfmt;
    int32_t sw, sh;
    MPPParams params;
    int32_t result;
};

// Parameters for the geometry refusals, with point sampling and block mode 1 so that nothing else
// can be the cause. The rectangle is stored as left, top, right, bottom.
MPPParams WithGeometry(int32_t cropX, int32_t originX, int32_t rx0, int32_t rx1, uint32_t aspect = 0,
                       uint32_t orient = 0) {
    MPPParams p = P(1, orient, 1);
    p.srcCropX = cropX;
    p.dstOriginX = originX;
    p.srcRect[0] = rx0, p.srcRect[2] = rx1;
    // A right edge of 0 leaves the rectangle entirely zero for cases that do not test it;
    // otherwise it gets the full height of 16, so just its horizontal edges can be at fault.
    p.srcRect[1] = 0, p.srcRect[3] = rx1 ? 16 : 0;
    p.aspectFlags = aspect;
    return p;
}

// Several rows sit just past a limit: a crop of 32760 is allowed by itself, but adding the width
// of 16 gives 32776, above 32767. A right edge of 17 is one past a picture 16 wide, and edges 8
// and 8 enclose nothing. Aspect flags 3 sets both bits, which contradict each other and are
// refused turned or not.
TEST(Build, Refusals) {
    const RefusalCase cases[] = {
        {"zero width", kRGBA, 0, 16, kI420, 16, 16, P(1, 0, 1), 2},
        {"negative height", kRGBA, 16, -4, kI420, 16, 16, P(1, 0, 1), 2},
        {"width beyond 32767", kRGBA, 70000, 16, kI420, 1, 16, P(1, 0, 1), 2},
        {"crop beyond 32767", kRGBA, 16, 16, kI420, 16, 16, WithGeometry(40000, 0, 0, 0), 2},
        {"negative origin", kRGBA, 16, 16, kI420, 16, 16, WithGeometry(0, -2, 0, 0), 2},
        {"crop plus width overflows", kRGBA, 16, 16, kI420, 16, 16, WithGeometry(32760, 0, 0, 0), 2},
        {"source rect beyond the picture", kRGBA, 16, 16, kI420, 16, 16, WithGeometry(0, 0, 0, 17), 2},
        {"empty source rect", kRGBA, 16, 16, kI420, 16, 16, WithGeometry(0, 0, 8, 8), 2},
        {"both aspect bits, turned", kRGBA, 16, 20, kI420, 16, 16, WithGeometry(0, 0, 0, 0, 3, 3), 2},
        {"both aspect bits", kRGBA, 35, 18, kI420, 37, 5, WithGeometry(0, 0, 0, 0, 3, 0), 2},
        {"unknown colour", kRGBA, 16, 16, 0x42000000u, 16, 16, P(1, 0, 1), 3},
        {"old colour id", kRGBA, 16, 16, 15u, 16, 16, P(1, 0, 1), 3},
        {"palette destination", 0x44000000u, 16, 16, kRGBA, 16, 16, P(1, 0, 1), 3},
        {"palette without palette", kRGBA, 16, 16, 0x44000000u, 16, 16, P(1, 0, 1), 2},
        {"scaled yyuv", kRGB565, 32, 16, 0x70000008u, 16, 16, P(1, 0, 1), 3},
        {"turned yyuv", kRGB565, 16, 16, 0x70000008u, 16, 16, P(1, 3, 1), 3},
        {"yyuv to rgba", kRGBA, 16, 16, 0x70000008u, 16, 16, P(1, 0, 1), 3},
        {"yuv to rgb444", 0x15000333u, 16, 16, kI420, 16, 16, P(1, 0, 1), 3},
        {"block 256, unsupported", kRGBA, 16, 16, 0x65000000u, 16, 16, P(1, 0, 256), 3},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Build also checks that the handle was set to null, so each refusal is tested for that
        // too.
        EXPECT_EQ(Build(c.dfmt, c.dw, c.dh, c.sfmt, c.sw, c.sh, c.params).result, c.result);
    }
    MPPHandle* h = nullptr;
    // One valid description serves as source and destination, so the null argument is the sole
    // reason for each refusal.
    const MPPImageDesc d{kRGBA, 16, 16, nullptr};
    const MPPParams p = P(1, 0, 1);
    EXPECT_EQ(MPPCreate(nullptr, &d, &p, &h), 2);
    EXPECT_EQ(MPPCreate(&d, &d, nullptr, &h), 2);
    EXPECT_EQ(MPPCreate(&d, &d, &p, nullptr), 2);
    MPPDestroy(nullptr);
}

// Block mode 256 builds three engines from one request, with a different converter in each report.
// The order of the reports is part of what is checked.
TEST(Build, BlockMode256BuildsThreeEngines) {
    const Built b = Build(kRGBA, 64, 48, kI420, 64, 48, P(2, 0, 256));
    ASSERT_EQ(b.result, 0);
    EXPECT_EQ(b.rep[0].converter, kConvAnyToAny);
    EXPECT_EQ(b.rep[1].converter, kConvAnyToAnyFix);
    EXPECT_EQ(b.rep[2].converter, kConvAnyToAny2x2);
    // The caller's records are left as given.
    const MPPImageDesc d{kRGBA, 64, 48, nullptr}, s{kI420, 64, 48, nullptr};
    // Dithering together with mode 256 gives the build settings it might want to adjust per
    // engine. It must do so on its own copies, since callers may reuse their records for the next
    // build.
    MPPParams p = P(2, 0, 256);
    p.dither = 1;
    const MPPParams copy = p;
    MPPHandle* h = nullptr;
    ASSERT_EQ(MPPCreate(&d, &s, &p, &h), 0);
    EXPECT_EQ(std::memcmp(&p, &copy, sizeof p), 0);
    EXPECT_EQ(d.colorSpace, kRGBA);
    MPPDestroy(h);
}

}  // namespace
