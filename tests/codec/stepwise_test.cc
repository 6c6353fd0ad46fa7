// Stepwise loading: bands equal a whole load, the two-stage and private-copy targets, the
// dither path against 16-row conversions of a whole decode (with and without offset
// tables), failing steps, steps past the end, refusals, and copies at the caller's pitches.
#include <cstdlib>
#include <functional>

#include "partial_util.h"
#include "support/wrap.h"

namespace {

using namespace codec_test;

using Starter = std::function<MdResult(MStream*, __tag_MBITMAP*, MdBitmapLoadContext**, int32_t*)>;

// Start, every step, End; the bands reported and the step after the last one checked.
void RunStepwise(const std::vector<uint8_t>& jpeg, __tag_MBITMAP* b, const Starter& start, int32_t rows = 0) {
    MemStream s(jpeg);
    MdBitmapLoadContext* c = nullptr;
    int32_t bands = -1;
    ASSERT_EQ(start(s, b, &c, &bands), 0u);
    ASSERT_NE(c, nullptr);
    // Bands of the decode target: the bitmap, or a larger working bitmap of `rows` rows.
    EXPECT_EQ(bands, ((rows ? rows : b->height) + 15) / 16);
    for (int32_t i = 0; i < bands; ++i) ASSERT_EQ(MdBitmapLoadDoStep(c), 0u) << "band " << i;
    // Nothing is left to decode: the context stays for End.
    EXPECT_EQ(MdBitmapLoadDoStep(c), 5u);
    EXPECT_EQ(MdBitmapLoadEnd(c), 0u);
}

Starter Straight(ZOLN_CMgr* m, uint32_t mode = 2) {
    return [=](MStream* s, __tag_MBITMAP* b, MdBitmapLoadContext** c, int32_t* n) {
        return MdBitmapLoadStartEx(m, s, 2, b, 8, mode, c, n, 0);
    };
}

Starter PrivateCopy(ZOLN_CMgr* m, int32_t divisor = 8) {
    return [=](MStream* s, __tag_MBITMAP* b, MdBitmapLoadContext** c, int32_t* n) {
        return MdBitmapLoadStartInternal(m, s, 2, b, divisor, 2, c, n, 0, 0, 1, nullptr, nullptr, 1);
    };
}

TEST(Stepwise, BandsEqualAWholeLoad) {
    Manager m;
    const auto jpeg = MakeJpeg(640, 480, 3);
    const uint32_t formats[] = {0x50000811u, 0x70000002u, 0x37000777u};
    const int32_t sizes[][2] = {{640, 480}, {320, 240}, {100, 100}, {37, 29}, {211, 157}};
    for (uint32_t f : formats) {
        for (const auto& sz : sizes) {
            for (int kind = 0; kind < 2; ++kind) {
                const std::string what = std::to_string(f) + " " + std::to_string(sz[0]) + "x" + std::to_string(sz[1]) +
                                         (kind ? " private copy" : " straight");
                SCOPED_TRACE(what);
                Bitmap whole(f, sz[0], sz[1]), steps(f, sz[0], sz[1]);
                Load(m, jpeg, &whole);
                ASSERT_EQ(MdBitmapAlloc(&steps), 0u);
                RunStepwise(jpeg, &steps.b, kind ? PrivateCopy(m) : Straight(m));
                EXPECT_TRUE(SameBitmap(what, whole.b, steps.b));
            }
        }
    }
}

TEST(Stepwise, TwoStageLoadsThroughALargerWorkingBitmap) {
    Manager m;
    const auto jpeg = MakeJpeg(640, 480, 4);
    auto twoStage = [&](int32_t divisor) {
        return Starter([&m, divisor](MStream* s, __tag_MBITMAP* b, MdBitmapLoadContext** c, int32_t* n) {
            return MdBitmapLoadStart(m, s, 2, b, divisor, 2, c, n);
        });
    };
    // Divisor 2: 640 / 2 = 320 and 480 / 2 = 240 are at least twice 80 x 60, so the picture
    // goes through a working bitmap of (320 + 80) / 2 x (240 + 60) / 2 = 200 x 150.
    Bitmap mid(0x50000811u, 200, 150), model(0x50000811u, 80, 60), got(0x50000811u, 80, 60);
    Load(m, jpeg, &mid);
    ASSERT_EQ(MdBitmapAlloc(&model), 0u);
    ASSERT_EQ(MdBitmapResample(m, &mid.b, &model.b), 0u);
    ASSERT_EQ(MdBitmapAlloc(&got), 0u);
    RunStepwise(jpeg, &got.b, twoStage(2), 150);
    EXPECT_TRUE(SameBitmap("divisor 2", model.b, got.b));
    // Divisor 8: 640 / 8 = 80 is not twice 80, so a private copy of the bitmap's own size.
    Bitmap direct(0x50000811u, 80, 60), got8(0x50000811u, 80, 60);
    Load(m, jpeg, &direct);
    ASSERT_EQ(MdBitmapAlloc(&got8), 0u);
    RunStepwise(jpeg, &got8.b, twoStage(8));
    EXPECT_TRUE(SameBitmap("divisor 8", direct.b, got8.b));
}

// The dither path's model: the whole picture decoded in the native YUV at the bitmap's
// size, offsets added to its chroma by the co-sited luma, converted in 16-row calls.
int64_t DitherModelDiffers(ZOLN_CMgr* m, const std::vector<uint8_t>& jpeg, const __tag_MBITMAP& got,
                           const int32_t* uTable, const int32_t* vTable, int32_t rowsPerCall) {
    Bitmap yuv(0x50000811u, got.width, got.height);
    Load(m, jpeg, &yuv);
    for (int32_t cy = 0; cy < (got.height + 1) / 2; ++cy) {
        for (int32_t cx = 0; cx < (got.width + 1) / 2; ++cx) {
            const int32_t luma = yuv.at(0, 2 * cx, 2 * cy);
            for (int k = 1; k < 3; ++k) {
                const int32_t* t = k == 1 ? uTable : vTable;
                if (!t) continue;
                uint8_t& c = yuv.b.plane[k][int64_t{cy} * yuv.b.pitch[k] + cx];
                c = static_cast<uint8_t>(std::min(255, std::max(0, c + t[luma])));
            }
        }
    }
    Bitmap model(got.format, got.width, got.height);
    EXPECT_EQ(MdBitmapAlloc(&model), 0u);
    // The band holds the JPEG's full-swing samples as they are.
    MPPImageDesc dst{got.format, got.width, got.height, nullptr}, src{0x50001811u, got.width, got.height, nullptr};
    MPPParams params;
    std::memset(&params, 0, sizeof params);
    params.resizeMethod = 2;
    params.blockMode = 256;
    params.dither = 1;
    params.alpha = 255;
    MPPHandle* pp = nullptr;
    EXPECT_EQ(MPPCreate(&dst, &src, &params, &pp), 0);
    for (int32_t top = 0; top < got.height; top += rowsPerCall) {
        const __tag_rect r{0, top, got.width, std::min(top + rowsPerCall, got.height)};
        EXPECT_EQ(MPProcess(pp, model.b.plane, &r, model.b.pitch, yuv.b.plane, yuv.b.pitch), 0);
    }
    MPPDestroy(pp);
    int64_t differ = 0;
    for (int32_t y = 0; y < got.height; ++y)
        for (int32_t x = 0; x < got.width; ++x)
            differ += std::memcmp(model.b.plane[0] + int64_t{y} * model.b.pitch[0] + 2 * x,
                                  got.plane[0] + int64_t{y} * got.pitch[0] + 2 * x, 2) != 0;
    return differ;
}

TEST(Stepwise, DitherEqualsSixteenRowConversionsOfTheDecode) {
    Manager m;
    const auto jpeg = MakeJpeg(640, 480, 5);
    int32_t uTable[256], vTable[256];
    for (int i = 0; i < 256; ++i) uTable[i] = (i - 128) / 4, vTable[i] = 40 - i / 3;
    struct Case {
        const char* name;
        uint32_t format;
        const int32_t *u, *v;
    } cases[] = {
        {"565 no tables", 0x15000454u, nullptr, nullptr}, {"565 both tables", 0x15000454u, uTable, vTable},
        {"565 blue high, U only", 0x15001454u, uTable, nullptr}, {"565 V only", 0x15000454u, nullptr, vTable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap got(c.format, 320, 240);
        ASSERT_EQ(MdBitmapAlloc(&got), 0u);
        RunStepwise(jpeg, &got.b, [&](MStream* s, __tag_MBITMAP* b, MdBitmapLoadContext** ctx, int32_t* n) {
            return MdBitmapLoadStartExWithUVOffsetTable(m, s, 2, b, 8, 2, ctx, n, 1, c.u, c.v);
        });
        EXPECT_EQ(DitherModelDiffers(m, jpeg, got.b, c.u, c.v, 16), 0);
        if (!c.u && !c.v) {
            // The colours are the plain load's: dither moves each channel by less than a step.
            Bitmap plain(c.format, 320, 240);
            Load(m, jpeg, &plain);
            int worst = 0;
            for (int32_t y = 0; y < 240; ++y) {
                for (int32_t x = 0; x < 320; ++x) {
                    uint16_t a, b;
                    std::memcpy(&a, plain.b.plane[0] + int64_t{y} * plain.b.pitch[0] + 2 * x, 2);
                    std::memcpy(&b, got.b.plane[0] + int64_t{y} * got.b.pitch[0] + 2 * x, 2);
                    worst = std::max({worst, std::abs((a >> 11) - (b >> 11)), std::abs(((a >> 5) & 63) - ((b >> 5) & 63)),
                                      std::abs((a & 31) - (b & 31))});
                }
            }
            EXPECT_LE(worst, 1);
        }
    }
    // The one-call form of the same load.
    Bitmap ex(0x15000454u, 320, 240);
    ASSERT_EQ(MdBitmapAlloc(&ex), 0u);
    MemStream s(jpeg);
    ASSERT_EQ(MdBitmapLoadEx(m, s, 2, &ex.b, 1), 0u);
    EXPECT_EQ(DitherModelDiffers(m, jpeg, ex.b, nullptr, nullptr, 16), 0);
    // Without dither, or into YUV, it is the plain load.
    for (uint32_t f : {0x50000811u, 0x15000454u}) {
        Bitmap a(f, 100, 75), b(f, 100, 75);
        Load(m, jpeg, &a);
        MemStream s2(jpeg);
        ASSERT_EQ(MdBitmapLoadEx(m, s2, 0, &b.b, f == 0x50000811u), 0u);
        EXPECT_TRUE(SameBitmap("plain", a.b, b.b));
    }
    Bitmap none(0x15000454u, 10, 10);
    EXPECT_EQ(MdBitmapLoadEx2(m, "/nonexistent/x.jpg", 2, &none.b, 1), 4104u);
}

TEST(Stepwise, AFailingStepLeavesAPrivateCopyCallerUntouched) {
    Manager m;
    const auto jpeg = MakeJpeg(640, 480, 6);
    for (uint32_t f : {0x50000811u, 0x37000777u}) {
        for (int32_t failing = 0; failing < 8; failing += 3) {
            SCOPED_TRACE(std::to_string(f) + " step " + std::to_string(failing));
            Bitmap b(f, 150, 110);  // not a reduction of the picture: the steps go through the engine
            ASSERT_EQ(MdBitmapAlloc(&b), 0u);
            MdBitmapClearPlanes(0x5A, &b.b);
            const auto before = PixelBytes(b.b);
            MemStream s(jpeg);
            MdBitmapLoadContext* c = nullptr;
            int32_t bands = 0;
            ASSERT_EQ(MdBitmapLoadStart(m, s, 2, &b.b, 8, 2, &c, &bands), 0u);
            for (int32_t i = 0; i < failing; ++i) ASSERT_EQ(MdBitmapLoadDoStep(c), 0u);
            {
                tz_wrap::ScopedFailure noMemory(tz_wrap::Call::kMemAlloc, 1, true);
                ASSERT_EQ(MdBitmapLoadDoStep(c), 4u);
            }
            // The failing step ended the load itself; the caller's pixels are as they were.
            EXPECT_EQ(PixelBytes(b.b), before);
        }
    }
    // Every allocation of a start failing in turn: a code and no context, or a load that
    // completes.
    for (int64_t n = 1; n < 40; ++n) {
        Bitmap b(0x15000454u, 100, 75);
        ASSERT_EQ(MdBitmapAlloc(&b), 0u);
        MemStream s(jpeg);
        MdBitmapLoadContext* c = nullptr;
        int32_t bands = 0;
        MdResult r;
        {
            tz_wrap::ScopedFailure noMemory(tz_wrap::Call::kMemAlloc, n);
            r = MdBitmapLoadStartExWithUVOffsetTable(m, s, 2, &b.b, 8, 2, &c, &bands, 1, nullptr, nullptr);
        }
        if (r != 0) {
            EXPECT_EQ(c, nullptr);
            continue;
        }
        for (int32_t i = 0; i < bands; ++i) ASSERT_EQ(MdBitmapLoadDoStep(c), 0u);
        EXPECT_EQ(MdBitmapLoadEnd(c), 0u);
    }
}

TEST(Stepwise, StartRefusesBadArgumentsAndLeavesNoContext) {
    Manager m;
    const auto jpeg = MakeJpeg(64, 48, 7);
    MemStream s(jpeg);
    Bitmap b(0x50000811u, 32, 24), empty(0x50000811u, 32, 24);
    ASSERT_EQ(MdBitmapAlloc(&b), 0u);
    struct Case {
        const char* name;
        ZOLN_CMgr* m;
        MStream* s;
        uint32_t format;
        __tag_MBITMAP* b;
        int32_t divisor;
        uint32_t mode, dither, twoStage;
        MdResult want;
    } cases[] = {
        {"null manager", nullptr, s, 2, &b.b, 8, 2, 0, 0, 2}, {"null stream", m, nullptr, 2, &b.b, 8, 2, 0, 0, 2},
        {"null bitmap", m, s, 2, nullptr, 8, 2, 0, 0, 2},     {"resize mode 3", m, s, 2, &b.b, 8, 3, 0, 0, 2},
        {"divisor 3", m, s, 2, &b.b, 3, 2, 0, 0, 2},          {"dither and two-stage", m, s, 2, &b.b, 8, 2, 1, 1, 3},
        {"not JPEG", m, s, 8, &b.b, 8, 2, 0, 0, 3},           {"no planes", m, s, 2, &empty.b, 8, 2, 0, 0, 2},
    };
    for (const Case& c : cases) {
        MdBitmapLoadContext* ctx = reinterpret_cast<MdBitmapLoadContext*>(&b);
        int32_t bands = -1;
        EXPECT_EQ(MdBitmapLoadStartInternal(c.m, c.s, c.format, c.b, c.divisor, c.mode, &ctx, &bands, c.dither,
                                            c.twoStage, 0, nullptr, nullptr, 1),
                  c.want)
            << c.name;
        EXPECT_EQ(ctx, nullptr) << c.name;
    }
    EXPECT_EQ(MdBitmapLoadDoStep(nullptr), 2u);
    EXPECT_EQ(MdBitmapLoadEnd(nullptr), 0u);
    // A height of 100 is seven bands, the last of four rows.
    Bitmap tall(0x50000811u, 40, 100);
    ASSERT_EQ(MdBitmapAlloc(&tall), 0u);
    RunStepwise(MakeJpeg(80, 200, 8), &tall.b, Straight(m));
}

// The caller's planes at pitches larger than the working bitmap's, each ending at a guard
// page: the private copy writes each row's bytes at the caller's own pitch.
TEST(Stepwise, PrivateCopyWritesAtTheCallersPitches) {
    Manager m;
    const auto jpeg = MakeJpeg(320, 240, 9);
    for (uint32_t f : {0x37000777u, 0x50000811u, 0x70000002u, 0x15000454u}) {
        SCOPED_TRACE(f);
        const int32_t w = 37, h = 29;
        Bitmap model(f, w, h);
        Load(m, jpeg, &model);
        GuardedBitmap g(f, w, h, 13, 3);
        RunStepwise(jpeg, &g.b, PrivateCopy(m));
        EXPECT_TRUE(SameBitmap("guarded", model.b, g.b));
        EXPECT_TRUE(g.CanariesIntact());
    }
}

}  // namespace
