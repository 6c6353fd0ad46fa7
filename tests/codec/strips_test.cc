// Post-processor-mode decoding checked with a recording fake of the JPEG decoder component:
// the scale chosen, the strip height, the band buffer, the rows asked for (each decoded
// once), the progress taken over, and a result equal to converting the whole reduced
// picture in one pass.
#include <map>

#include "codec_test_util.h"

namespace {

using namespace codec_test;

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

uint8_t Pattern(int k, int64_t x, int64_t y, int32_t s) {
    const uint64_t v = static_cast<uint64_t>(x) * 2654435761u ^ static_cast<uint64_t>(y) * 40503u ^ static_cast<uint64_t>(k * 97 + s);
    return static_cast<uint8_t>((v >> 7) ^ (x + 3 * y));
}

struct Recording {
    int32_t width = 0, height = 0;
    std::vector<int32_t> scales;           // the scale of every band decode
    std::vector<__tag_rect> decodes;       // delivered rectangle of each band decode
    std::vector<int64_t> bandRows;         // rows the band buffer has room for, per decode
    std::vector<int32_t> percents;
    bool progress = false;
};

Recording* g_rec = nullptr;

// The geometry of the real component for a 4:2:0 picture with 16 x 16 MCUs; its bands are
// filled with a pattern of the scaled coordinates.
struct Fake {
    const MCodecComponentOps* ops;
    MCodecComponentOps table;
    int32_t W, H, s = 1;
    __tag_rect crop, delivered;
    struct {
        int32_t (*fn)(int32_t, void*);
        void* user;
    } progress{nullptr, nullptr};

    void Align() {
        const int64_t mw = 16, mh = 16;
        const __tag_rect r{crop.left / s, crop.top / s, static_cast<int32_t>(CeilDiv(crop.right, s)),
                           static_cast<int32_t>(CeilDiv(crop.bottom, s))};
        const int64_t x0 = std::min<int64_t>(mw * (std::min<int64_t>(int64_t{r.left} * s, W) / mw), W);
        const int64_t y0 = std::min<int64_t>(mh * (std::min<int64_t>(int64_t{r.top} * s, H) / mh), H);
        const int64_t x1 = std::max<int64_t>(std::min<int64_t>(mw * CeilDiv(std::min<int64_t>(int64_t{r.right} * s, W), mw), W), x0);
        const int64_t y1 = std::max<int64_t>(std::min<int64_t>(mh * CeilDiv(std::min<int64_t>(int64_t{r.bottom} * s, H), mh), H), y0);
        delivered = __tag_rect{static_cast<int32_t>(x0 / s), static_cast<int32_t>(y0 / s), static_cast<int32_t>(CeilDiv(x1, s)),
                               static_cast<int32_t>(CeilDiv(y1, s))};
    }
    int64_t Pitch() const { return ((delivered.right - delivered.left + 15) / 16) * 16 * 16 / s + 16; }
};

MdResult FakeOpen(MCodecComponent, void*) { return 0; }
MdResult FakeDestroy(MCodecComponent c) {
    delete static_cast<Fake*>(c);
    return 0;
}
MdResult FakeId(MCodecComponent, uint32_t* id) {
    *id = 0x81001202u;
    return 0;
}
MdResult FakeGet(MCodecComponent h, MCodecPropID id, void* buf, uint32_t size) {
    auto* f = static_cast<Fake*>(h);
    auto put = [&](const void* v, uint32_t n) {
        if (size != n) return MD_ERR_INVALID;
        std::memcpy(buf, v, n);
        return MD_OK;
    };
    switch (id) {
    case 1: { const uint32_t v = 4; return put(&v, 4); }
    case 2: { const int32_t v[2] = {f->W, f->H}; return put(v, 8); }
    case 0x1008: { const uint32_t v = 15; return put(&v, 4); }
    case 0x1006: return put(&f->delivered, 16);
    case 0x1007: { const int32_t v[2] = {f->delivered.right - f->delivered.left, f->delivered.bottom - f->delivered.top}; return put(v, 8); }
    case 0x1002: return g_rec->progress ? put(&f->progress, sizeof f->progress) : MD_ERR_INVALID;
    default: return MD_ERR_INVALID;
    }
}
MdResult FakeSet(MCodecComponent h, MCodecPropID id, void* buf, uint32_t size) {
    auto* f = static_cast<Fake*>(h);
    switch (id) {
    case 0x1006:
        if (size == 16) {
            std::memcpy(&f->crop, buf, 16);
            f->Align();
        }
        return 0;
    case 0x1007: {
        int32_t v[2];
        std::memcpy(v, buf, 8);
        for (int32_t s = 1; s <= 8; s *= 2) {
            if (CeilDiv(f->crop.right, s) - f->crop.left / s == v[0] && CeilDiv(f->crop.bottom, s) - f->crop.top / s == v[1]) {
                f->s = s;
                f->Align();
                return 0;
            }
        }
        f->s = 1;
        return MD_ERR_UNSUPPORTED;
    }
    case 0x1002: std::memcpy(&f->progress, buf, sizeof f->progress); return 0;
    default: return MD_ERR_INVALID;
    }
}
MdResult FakeScan(MCodecComponent h, uint8_t* planes[3], int32_t pitches[3], int32_t* first, int32_t* count) {
    auto* f = static_cast<Fake*>(h);
    const __tag_rect d = f->delivered;
    g_rec->decodes.push_back(d);
    g_rec->scales.push_back(f->s);
    // The band's planes follow each other: the gap between them counts its rows.
    g_rec->bandRows.push_back((planes[1] - planes[0]) / pitches[0]);
    for (int32_t y = d.top; y < d.bottom; ++y)
        for (int32_t x = d.left; x < d.right; ++x) planes[0][int64_t{y - d.top} * pitches[0] + (x - d.left)] = Pattern(0, x, y, f->s);
    for (int k = 1; k < 3; ++k)
        for (int32_t y = d.top / 2; y < CeilDiv(d.bottom, 2); ++y)
            for (int32_t x = d.left / 2; x < CeilDiv(d.right, 2); ++x)
                planes[k][int64_t{y - d.top / 2} * pitches[k] + (x - d.left / 2)] = Pattern(k, x, y, f->s);
    *first = d.top * f->s;
    *count = d.bottom - d.top;
    return 0;
}

int32_t FakeWidth = 0, FakeHeight = 0;

int32_t FakeCreate(ZOLN_CMgr*, void** out) {
    auto* f = new Fake{};
    f->table = MCodecComponentOps{FakeOpen, FakeDestroy, FakeId, MdComponentVersion, FakeGet, FakeSet, FakeScan};
    f->ops = &f->table;
    f->W = FakeWidth, f->H = FakeHeight;
    f->crop = f->delivered = __tag_rect{0, 0, f->W, f->H};
    *out = f;
    return 0;
}

int32_t Percent(int32_t p, void* user) {
    static_cast<Recording*>(user)->percents.push_back(p);
    return 0;
}

struct Loaded {
    Recording rec;
    Bitmap out;
    // steps: output rows per MCodec_DecodeScanlines call, the crop moving down (0: one call).
    Loaded(int32_t pw, int32_t ph, int32_t tw, int32_t th, bool progress = false, int32_t steps = 0)
        : out(0x50000811u, tw, th) {
        g_rec = &rec;
        rec.width = pw, rec.height = ph, rec.progress = progress;
        FakeWidth = pw, FakeHeight = ph;
        Manager m(false);
        EXPECT_EQ(ZOLN_RegisterEx(m, 0x81001202u, 0x1000000u, 2, 3, FakeCreate), 0);
        EXPECT_EQ(MdBitmapAlloc(&out), 0u);
        MemStream s({0xFF, 0xD8, 0xFF, 0xD9});
        MCodec* c = nullptr;
        EXPECT_EQ(MCodec_DecodeCreate(m, s, 0, &c), 0u);
        if (!c) return;
        if (progress) {
            struct {
                int32_t (*fn)(int32_t, void*);
                void* user;
            } cb{Percent, &rec};
            EXPECT_EQ(MCodec_SetProp(c, 0x1002, &cb, sizeof cb), 0u);
        }
        const int32_t step = steps ? steps : th;
        for (int32_t top = 0; top < th; top += step) {
            const int32_t bottom = std::min(top + step, th);
            __tag_rect crop{0, top, tw, bottom};
            int32_t size[2] = {tw, th};
            uint32_t two = 2, colour = 15;
            EXPECT_EQ(MCodec_SetProp(c, 0x100A, &crop, 16), 0u);
            EXPECT_EQ(MCodec_SetProp(c, 0x1007, size, 8), 0u);
            EXPECT_EQ(MCodec_SetProp(c, 0x100B, &two, 4), 0u);
            EXPECT_EQ(MCodec_SetProp(c, 3, &colour, 4), 0u);
            // The planes receive the crop: they start at its first row.
            uint8_t* planes[3] = {out.b.plane[0] + int64_t{top} * out.b.pitch[0],
                                  out.b.plane[1] + int64_t{top / 2} * out.b.pitch[1],
                                  out.b.plane[2] + int64_t{top / 2} * out.b.pitch[2]};
            int32_t first = 0, lines = bottom - top;
            EXPECT_EQ(MCodec_DecodeScanlines(c, planes, out.b.pitch, &first, &lines), 0u);
            EXPECT_EQ(lines, bottom - top);
        }
        MCodec_Destroy(c);
        g_rec = nullptr;
    }
};

// The whole reduced picture converted in one pass by an engine like the loader's.
void ExpectWholePass(const Loaded& r, int32_t s) {
    const int32_t sw = r.rec.width >> s, sh = r.rec.height >> s, f = 1 << s;
    const int32_t cw = static_cast<int32_t>(CeilDiv(CeilDiv(r.rec.width, f), 2)), ch = static_cast<int32_t>(CeilDiv(CeilDiv(r.rec.height, f), 2));
    const int32_t pitch = (CeilDiv(r.rec.width, f) + 15) / 16 * 16;
    std::vector<uint8_t> y(static_cast<size_t>(pitch) * (sh + 1)), u(static_cast<size_t>(pitch) * (ch + 1)), v(u.size());
    for (int32_t j = 0; j < sh; ++j)
        for (int32_t i = 0; i < sw; ++i) y[static_cast<size_t>(j) * pitch + i] = Pattern(0, i, j, f);
    for (int32_t j = 0; j < ch; ++j)
        for (int32_t i = 0; i < cw; ++i) {
            u[static_cast<size_t>(j) * pitch + i] = Pattern(1, i, j, f);
            v[static_cast<size_t>(j) * pitch + i] = Pattern(2, i, j, f);
        }
    const MPPImageDesc dd{0x50001811u, r.out.b.width, r.out.b.height, nullptr}, sd{0x50001811u, sw, sh, nullptr};
    MPPParams p;
    std::memset(&p, 0, sizeof p);
    p.resizeMethod = sw == r.out.b.width && sh == r.out.b.height ? 1 : 2;
    p.blockMode = 256;
    p.alpha = 255;
    MPPHandle* h = nullptr;
    ASSERT_EQ(MPPCreate(&dd, &sd, &p, &h), 0);
    Bitmap want(0x50000811u, r.out.b.width, r.out.b.height);
    ASSERT_EQ(MdBitmapAlloc(&want), 0u);
    uint8_t* sp[3] = {y.data(), u.data(), v.data()};
    const int32_t spitch[3] = {pitch, pitch, pitch};
    ASSERT_EQ(MPProcess(h, want.b.plane, nullptr, want.b.pitch, sp, spitch), 0);
    MPPDestroy(h);
    for (int k = 0; k < 3; ++k) {
        const int32_t w = k ? (want.b.width + 1) / 2 : want.b.width, hh = k ? (want.b.height + 1) / 2 : want.b.height;
        for (int32_t j = 0; j < hh; ++j)
            for (int32_t i = 0; i < w; ++i) ASSERT_EQ(r.out.at(k, i, j), want.at(k, i, j)) << k << " " << i << "," << j;
    }
}

// Every scaled row is decoded once, the rows asked for follow each other down the picture.
void ExpectRowsDecodedOnce(const Recording& rec, int32_t scaledHeight) {
    int64_t next = 0;
    for (const __tag_rect& d : rec.decodes) {
        EXPECT_EQ(d.top, next) << "a band starts where the last one ended";
        next = d.bottom;
    }
    EXPECT_EQ(next, scaledHeight);
}

TEST(Strips, FourThousandByThreeThousandInto640x480) {
    if (tz_test::kUnderEmulator) GTEST_SKIP() << "12-megapixel geometry: native and sanitizer runs";
    Loaded r(4000, 3000, 640, 480);
    // Ratio 0.16: scale 2 (1000 x 750); vstep 102400, 16-row strips; 4 + ((25 + 47) & ~15) rows.
    ASSERT_FALSE(r.rec.scales.empty());
    EXPECT_EQ(r.rec.scales.back(), 4);
    ASSERT_FALSE(r.rec.bandRows.empty());
    EXPECT_EQ(r.rec.bandRows.front(), 68);
    ExpectRowsDecodedOnce(r.rec, 750);
    ExpectWholePass(r, 2);
}

TEST(Strips, ScalesStripsAndProgress) {
    struct Case {
        int32_t pw, ph, tw, th, scale;
    };
    const Case cases[] = {
        {800, 800, 100, 100, 8},   // ratio 0.125 exactly
        {800, 800, 104, 104, 4},   // 0.13
        {400, 400, 100, 100, 4},   // 0.25
        {400, 400, 200, 200, 2},   // 0.5, the direct path's size: a plain copy through the engine
        {15, 300, 10, 40, 1},      // narrower than 16: never reduced
        {333, 251, 97, 63, 2},
        {160, 96, 300, 200, 1},    // enlarged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pw) + "x" + std::to_string(c.ph) + " -> " + std::to_string(c.tw) + "x" + std::to_string(c.th));
        Loaded r(c.pw, c.ph, c.tw, c.th);
        ASSERT_FALSE(r.rec.scales.empty());
        EXPECT_EQ(r.rec.scales.back(), c.scale);
        int32_t s = 0;
        while ((1 << s) < c.scale) ++s;
        ExpectRowsDecodedOnce(r.rec, static_cast<int32_t>(CeilDiv(c.ph, c.scale)));
        ExpectWholePass(r, s);
    }
    // Stepwise: the crop moves down call by call; rows one call decoded for the next are
    // handed over, not decoded again, and the result is that of one call.
    for (int32_t steps : {160, 48, 32}) {
        SCOPED_TRACE("steps of " + std::to_string(steps));
        Loaded r(800, 600, 320, 240, false, steps);
        ExpectRowsDecodedOnce(r.rec, 300);
        ExpectWholePass(r, 1);
    }
    // A crop 100 rows high in 16-row strips: seven strips, the progress of each.
    Loaded r(200, 200, 100, 100, true);
    EXPECT_EQ(r.rec.percents, (std::vector<int32_t>{16, 32, 48, 64, 80, 96, 100}));
}

}  // namespace
