// Loading JPEG files into 0x50000811 bitmaps: the direct path against the decoder's own
// planes, scaled loads against a model of the reduction and the filtered sampling written
// here, failures, and the stream position.
#include "codec_test_util.h"
#include "jpeg/jpeg_test_util.h"

namespace {

using namespace codec_test;

// The decoded picture at a scale, as the loader's component delivers it.
struct Source {
    tz_jpeg_test::Planes p;
    int32_t w = 0, h = 0;  // the post-processor's source size: picture size >> scale
    uint8_t Y(int32_t x, int32_t y) const { return p.at(0, x, y); }
    uint8_t C(int k, int32_t x, int32_t y) const { return p.nplanes == 3 ? p.at(k, x, y) : 128; }
};

Source Decoded(const std::vector<uint8_t>& jpeg, uint32_t s) {
    Source src;
    src.p = tz_jpeg_test::Decode(jpeg, 1u << s);
    tz_jpeg_test::MemDecoder dec(jpeg);
    uint32_t w, h;
    dec.Get2(OQY_JPG_DEC_PROP_SIZE, &w, &h);
    src.w = static_cast<int32_t>(w >> s);
    src.h = static_cast<int32_t>(h >> s);
    // The component makes the partly covered last column and row whole: a column past the
    // picture copies its neighbour, and an odd size copies the last chroma column or row.
    const int32_t f = 1 << s, W = static_cast<int32_t>((w + f - 1) >> s), H = static_cast<int32_t>((h + f - 1) >> s);
    const bool chroma = src.p.nplanes == 3;
    auto px = [&](int k, int32_t x, int32_t y) -> uint8_t& { return src.p.data[k][static_cast<size_t>(y) * src.p.pitch[k] + x]; };
    int32_t w2 = W;
    if (int64_t{W} * f > w && W > 1) {
        for (int32_t y = 0; y < H; ++y) px(0, W - 1, y) = px(0, W - 2, y);
        for (int k = 1; chroma && k < 3 && (W - 1) / 2 != 0; ++k)
            for (int32_t y = 0; y < H / 2; ++y) px(k, (W - 1) / 2, y) = px(k, (W - 1) / 2 - 1, y);
        w2 = W - 1;
    } else if (W % 2 == 1 && W >= 2) {
        for (int k = 1; chroma && k < 3; ++k)
            for (int32_t y = 0; y < H / 2; ++y) px(k, W / 2, y) = px(k, W / 2 - 1, y);
    }
    const int32_t cy = (H + 1) / 2;
    const bool past = int64_t{H} * f > h && H > 1;
    if (past)
        for (int32_t x = 0; x < W; ++x) px(0, x, H - 1) = px(0, x, H - 2);
    if ((past || H % 2 == 1) && cy >= 2)
        for (int k = 1; chroma && k < 3; ++k)
            for (int32_t x = 0; x < (w2 + 1) / 2; ++x) px(k, x, cy - 1) = px(k, x, cy - 2);
    return src;
}

// One filtered sample of the post-processor: 16.16 positions ((u + 1/2) * step - 1/2, the
// half step rounded up), reads clamped to the source, bilinear luma, point-sampled chroma.
struct Sampler {
    const Source& s;
    uint32_t stepX, stepY;
    int64_t X(int32_t u) const { return int64_t{u} * stepX + stepX - (stepX >> 1) - 0x8000; }
    int64_t Yp(int32_t v) const {
        int64_t y = int64_t{v} * stepY + stepY - (stepY >> 1) - 0x8000;
        if (stepY < 0x10000) y = std::min<int64_t>(std::max<int64_t>(y, 0), int64_t{s.h - 1} << 16);
        return y;
    }
    void Column(int64_t X, int32_t* xi, int32_t* fx, int32_t* x1) const {
        *xi = static_cast<int32_t>(X >> 16);
        if (*xi < 0) {
            *xi = 0, *fx = 0;
        } else {
            *fx = static_cast<int32_t>(X - (int64_t{*xi} << 16));
        }
        *x1 = *xi < s.w - 1 ? *xi + 1 : s.w - 1;
    }
    uint8_t Luma(int32_t u, int32_t v) const {
        int32_t xi, fx, x1;
        Column(X(u), &xi, &fx, &x1);
        const int64_t Y = Yp(v);
        const int32_t yi = static_cast<int32_t>(Y >> 16), fy = static_cast<int32_t>(Y - (int64_t{yi} << 16));
        const int32_t y1 = fy ? yi + 1 : yi;
        auto lerp = [](int32_t a, int32_t b, int32_t f) { return a + (((b - a) * f) >> 16); };
        const int32_t top = lerp(s.Y(xi, yi), s.Y(x1, yi), fx), bottom = lerp(s.Y(xi, y1), s.Y(x1, y1), fx);
        return static_cast<uint8_t>(lerp(top, bottom, fy));
    }
    uint8_t Chroma(int k, int32_t u, int32_t v) const {
        int32_t xi, fx, x1;
        Column(X(u), &xi, &fx, &x1);
        const int32_t yi = static_cast<int32_t>(Yp(v) >> 16);
        return s.C(k, xi / 2, yi / 2);
    }
};

// The pixel whose conversion a chroma sample keeps: 2 x 2 blocks of the aligned interior
// write it from their top-left pixel, the one-pixel edge pieces from the last pixel of the
// sample that they write.
void ChromaWriter(int32_t cx, int32_t cy, int32_t w, int32_t h, int32_t align, int32_t* u, int32_t* v) {
    const int32_t ix = w / align * align, iy = h / align * align;
    if (2 * cx < ix && 2 * cy < iy) {
        *u = 2 * cx, *v = 2 * cy;
        return;
    }
    *u = std::min(2 * cx + 1, w - 1);
    *v = std::min(2 * cy + 1, h - 1);
}

void ExpectModel(const Bitmap& b, const Source& src, bool filtered) {
    const int32_t w = b.b.width, h = b.b.height;
    const Sampler sm{src, static_cast<uint32_t>((uint64_t(src.w) << 16) / w), static_cast<uint32_t>((uint64_t(src.h) << 16) / h)};
    for (int32_t v = 0; v < h; ++v) {
        for (int32_t u = 0; u < w; ++u) {
            const uint8_t want = filtered ? sm.Luma(u, v) : src.Y(u, v);
            ASSERT_EQ(b.at(0, u, v), want) << "luma " << u << "," << v;
        }
    }
    for (int32_t cy = 0; cy < (h + 1) / 2; ++cy) {
        for (int32_t cx = 0; cx < (w + 1) / 2; ++cx) {
            int32_t u, v;
            ChromaWriter(cx, cy, w, h, 4, &u, &v);
            for (int k = 1; k < 3; ++k) {
                const uint8_t want = filtered ? sm.Chroma(k, u, v) : src.C(k, cx, cy);
                ASSERT_EQ(b.at(k, cx, cy), want) << "chroma " << k << " " << cx << "," << cy;
            }
        }
    }
}

bool EngineCacheMade(ZOLN_CMgr* m) {
    void* p = nullptr;
    return ZOLN_GetGlobalDataPtr(m, 0x92000002u, &p, 1u << 16) == 0 && p;
}

TEST(Load, DirectPathEqualsTheDecoderPlanes) {
    for (const char* name : {"jpeg/base420.jpg", "jpeg/prog420.jpg", "jpeg/base420_rst.jpg", "jpeg/multiscan.jpg"}) {
        SCOPED_TRACE(name);
        Manager m;
        const auto bytes = Fixture(name);
        MemStream s(bytes);
        Bitmap b(0x50000811u, 0, 0);
        ASSERT_EQ(MdBitmapLoad(m, s, 2, &b), 0u);
        ASSERT_EQ(b.b.width, 100);
        ASSERT_EQ(b.b.pitch[0], 112);
        EXPECT_FALSE(EngineCacheMade(m)) << "the direct path builds no engine";
        const Source src = Decoded(bytes, 0);
        for (int k = 0; k < 3; ++k) {
            const int32_t cw = k ? 50 : 100;
            for (int32_t y = 0; y < cw; ++y)
                for (int32_t x = 0; x < cw; ++x) ASSERT_EQ(b.at(k, x, y), src.p.at(k, x, y)) << k << " " << x << "," << y;
        }
    }
}

TEST(Load, ScaledLoadsFollowTheModel) {
    struct Case {
        const char* name;
        int32_t w, h;
        uint32_t scale;
        bool filtered;
    };
    const Case cases[] = {
        {"jpeg/base420.jpg", 25, 25, 2, false},   // a quarter: the 1/4 decode, copied
        {"jpeg/prog420.jpg", 50, 50, 1, false},
        {"jpeg/base420.jpg", 37, 29, 1, true},    // odd size from the 1/2 decode
        {"jpeg/base420_rst.jpg", 12, 12, 3, true},
        {"jpeg/base420.jpg", 640, 480, 0, true},  // enlarged, edges clamped
        {"jpeg/grey.jpg", 12, 9, 1, true},        // grey source: chroma 128
        {"jpeg/base420.jpg", 100, 60, 0, true},   // one axis only
    };
    for (const Case& c : cases) {
        if (tz_test::kUnderEmulator && c.w * c.h > 100000) continue;
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        Manager m;
        const auto bytes = Fixture(c.name);
        MemStream s(bytes);
        Bitmap b(0x50000811u, c.w, c.h);
        ASSERT_EQ(MdBitmapAlloc(&b), 0u);
        ASSERT_EQ(MdBitmapLoad(m, s, 0, &b), 0u);
        ExpectModel(b, Decoded(bytes, c.scale), c.filtered);
    }
}

TEST(Load, CallerLaidPlanesAndOtherFormats) {
    Manager m;
    const auto bytes = Fixture("jpeg/base420.jpg");
    // Planes laid out by the caller at pitches width, width / 2, width / 2.
    const int32_t w = 64, h = 48;
    std::vector<uint8_t> block(static_cast<size_t>(w * h * 3 / 2), 0);
    Bitmap b(0x50000811u, w, h);
    b.b.plane[0] = block.data(), b.b.plane[1] = block.data() + w * h, b.b.plane[2] = block.data() + w * h * 5 / 4;
    b.b.pitch[0] = w, b.b.pitch[1] = b.b.pitch[2] = w / 2;
    MemStream s(bytes);
    ASSERT_EQ(MdBitmapLoad(m, s, 2, &b), 0u);
    Bitmap ref(0x50000811u, w, h);
    ASSERT_EQ(MdBitmapAlloc(&ref), 0u);
    MemStream s2(bytes);
    ASSERT_EQ(MdBitmapLoad(m, s2, 2, &ref), 0u);
    long diff = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) diff += std::abs(b.at(0, x, y) - ref.at(0, x, y));
    EXPECT_LT(diff, w * h / 4) << "unaligned pitches may take the 2 x 2 edges, never other pixels";
    b.b.plane[0] = nullptr;  // the block is the test's
    // A 32-bit copy for the thumbnail and a two-plane one for scoring.
    for (uint32_t f : {0x37000777u, 0x70000002u, 0x15000454u, 0x64000000u}) {
        Bitmap o(f, 40, 30);
        MemStream s3(bytes);
        EXPECT_EQ(MdBitmapLoad(m, s3, 2, &o), 0u) << std::hex << f;
        EXPECT_EQ(o.b.width, 40);
    }
}

TEST(Load, FailuresAndStreamPosition) {
    Manager m;
    const auto good = Fixture("jpeg/base420.jpg");
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t format;
        uint32_t pixelFormat;
        MdResult rc;
        bool allocated;  // the failure comes after the load allocated the bitmap
    };
    std::vector<uint8_t> cut(good.begin(), good.begin() + 150);
    std::vector<uint8_t> garbage = good;
    for (size_t i = 400; i < garbage.size() - 2; ++i) garbage[i] = static_cast<uint8_t>(i * 37);
    const Case cases[] = {
        {"PNG into YUV", Fixture("codec/tiny.png"), 8, 0x50000811u, 3, false},
        {"PNG found by sniffing", Fixture("codec/tiny.png"), 0, 0x37001777u, 3, false},
        {"text", std::vector<uint8_t>(40, 'x'), 0, 0x50000811u, 2, false},
        {"unsupported format flag", good, 3, 0x50000811u, 2, false},
        {"truncated header", cut, 2, 0x37000777u, 4102, false},
        {"garbage entropy data", garbage, 2, 0x37000777u, 0, true},
        {"arithmetic coding", Fixture("jpeg/arith.jpg"), 2, 0x37000777u, 3, false},
        {"no pixel format", good, 2, 0, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemStream s(c.bytes);
        MStreamSeek(s, MSTREAM_SEEK_BEGIN, 5);
        Bitmap b(c.pixelFormat, 32, 24);
        const MdResult r = MdBitmapLoad(m, s, c.format, &b);
        if (c.rc == 0) {
            EXPECT_NE(r, 1u);  // corrupt data may decode to something or fail, never crash
        } else {
            EXPECT_EQ(r, c.rc);
        }
        EXPECT_EQ(MStreamTell(s), 5);
        if (r != 0 && c.allocated) {
            // A bitmap allocated by the load is freed again: all nine words are zero.
            const __tag_MBITMAP zero{};
            EXPECT_EQ(std::memcmp(&b.b, &zero, sizeof zero), 0);
        } else if (r != 0) {
            EXPECT_EQ(b.b.width, 32);
            EXPECT_EQ(b.b.plane[0], nullptr);
        }
    }
    Bitmap b(0x50000811u, 8, 8);
    EXPECT_EQ(MdBitmapLoad(nullptr, nullptr, 2, &b), 2u);
    EXPECT_EQ(MdBitmapLoad2(m, "/no/such/file.jpg", 2, &b), 4104u);
    EXPECT_EQ(MdBitmapLoad2WithAlphaTrans(m, "x.jpg", 2, &b, 128), 2u);
    EXPECT_EQ(MdUtils_bSupportedFileFormat(3), 0u);
    EXPECT_EQ(MdUtils_bSupportedFileFormat(1024), 1u);
    EXPECT_EQ(MdUtils_bSupportedFileFormat(4096), 0u);
    // Without the JPEG decoder registered: no component, unsupported.
    Manager none(false);
    MemStream s(good);
    EXPECT_EQ(MdBitmapLoad(none, s, 2, &b), 3u);
}

TEST(Load, FromAFile) {
    Manager m;
    Bitmap b(0x50000811u, 0, 0);
    ASSERT_EQ(MdBitmapLoad2(m, tz_test::DataPath("jpeg/base444_rst.jpg").c_str(), 2, &b), 0u);
    EXPECT_EQ(b.b.width, 64);
    EXPECT_EQ(b.b.height, 48);
    // 4:4:4 into 4:2:0 goes through the engine at equal size: luma unchanged.
    const Source src = Decoded(Fixture("jpeg/base444_rst.jpg"), 0);
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) ASSERT_EQ(b.at(0, x, y), src.Y(x, y));
}

}  // namespace
