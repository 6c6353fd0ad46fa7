// Transparency: blending against a per-pixel model written here (alpha 0, 1, 128, 255 and
// random, both byte orders, both RGB565 orders), the refusals, loads of JPEG files over
// a bitmap, the picture kinds without a decoder in this system, and a transparent GIF
// frame delivered by a decoder of our own.
#include "partial_util.h"

namespace {

using namespace codec_test;

// Alpha 0 and 255 need their own branches because the division is by 256: source 255 over 0 at
// alpha 255 would otherwise give 65025 / 256 = 254 instead of 255.
int Mix(int d, int s, int a) {
    if (a == 0) return d;
    if (a == 255) return s;
    // The difference can be negative, and plain C++ division would round it towards zero. With d
    // 10, s 9 and a 1 the product is -1; the floor is -1 and the result 9, where truncation would
    // leave 10.
    const int diff = (s - d) * a;
    // Floor division by 256, negative values included.
    return d + (diff >= 0 ? diff / 256 : -((-diff + 255) / 256));
}

// One destination pixel after blending source bytes B, G, R, A over it.
std::vector<uint8_t> ModelPixel(uint32_t format, const uint8_t* d, const uint8_t* s) {
    const int a = s[3];
    if (format == 0x16000777u || format == 0x16001777u) {
        // Only the destination order varies; the source stays B, G, R, A. r and b are the byte
        // positions of red and blue in the destination pixel.
        const bool rgb = format == 0x16001777u;
        const int r = rgb ? 0 : 2, b = rgb ? 2 : 0;
        std::vector<uint8_t> out(d, d + 3);
        out[b] = static_cast<uint8_t>(Mix(d[b], s[0], a));
        out[1] = static_cast<uint8_t>(Mix(d[1], s[1], a));
        out[r] = static_cast<uint8_t>(Mix(d[r], s[2], a));
        return out;
    }
    const int v = d[0] | d[1] << 8;
    const bool blueHigh = format == 0x15001454u;
    // Each channel is widened to 8 bits by shifting in zeros, not by repeating its high bits, so a
    // full five-bit 31 becomes 248. The blend depends on this choice.
    const int high = (v >> 11) << 3, mid = ((v >> 5) & 63) << 2, low = (v & 31) << 3;
    // With blue in the high bits, the source bytes change places here, so the arithmetic below
    // needs no second version.
    const int sh = blueHigh ? s[0] : s[2], sl = blueHigh ? s[2] : s[0];
    int h2, m2, l2;
    if (a == 255) {
        h2 = sh, m2 = s[1], l2 = sl;
    } else if (a == 0) {
        // The original two bytes go back untouched, without unpacking and packing.
        return std::vector<uint8_t>(d, d + 2);
    } else {
        // Worked through for a high channel of 31 under source 0 at alpha 128: 248 + (-31744 /
        // 256) = 124, which packs to 15.
        h2 = Mix(high, sh, a), m2 = Mix(mid, s[1], a), l2 = Mix(low, sl, a);
    }
    const int out = (h2 >> 3) << 11 | (m2 >> 2) << 5 | (l2 >> 3);
    return {static_cast<uint8_t>(out & 255), static_cast<uint8_t>(out >> 8)};
}

TEST(Transparency, BlendingMatchesAPerPixelModel) {
    tz_test::Rng rng(31);
    const uint32_t targets[] = {0x16000777u, 0x16001777u, 0x15000454u, 0x15001454u};
    const int alphas[] = {0, 1, 128, 255, 254, 2, 127, 129};
    for (uint32_t f : targets) {
        SCOPED_TRACE(f);
        const int bpp = f >> 28 == 1 && ((f >> 24) & 15) == 6 ? 3 : 2;
        // Both pitches exceed the row length, for three-byte targets 164 against 159 and for the
        // source 215 against 212, so rows addressed by width instead of pitch would go wrong.
        const int w = 53, rows = 7, dPitch = w * bpp + 5, sPitch = w * 4 + 3;
        std::vector<uint8_t> src(static_cast<size_t>(sPitch) * rows), dst(static_cast<size_t>(dPitch) * rows);
        rng.Fill(src.data(), src.size());
        rng.Fill(dst.data(), dst.size());
        // Where x + y is not a multiple of 3 the alpha comes from the list; the other pixels keep
        // their random one. Since 7 and 8 share no factor, stepping by 7 visits all eight entries.
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < w; ++x)
                if ((x + y) % 3) src[static_cast<size_t>(y) * sPitch + 4 * x + 3] = static_cast<uint8_t>(alphas[(x * 7 + y) % 8]);
        // Starting from a copy of the destination keeps its padding bytes in the expected buffer,
        // so the final comparison also catches writes past the end of a row.
        std::vector<uint8_t> want = dst;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < w; ++x) {
                const auto px = ModelPixel(f, &dst[static_cast<size_t>(y) * dPitch + bpp * x], &src[static_cast<size_t>(y) * sPitch + 4 * x]);
                std::copy(px.begin(), px.end(), want.begin() + static_cast<ptrdiff_t>(y) * dPitch + bpp * x);
            }
        }
        ASSERT_EQ(MdBlendRGBA8888Rows(w, rows, dst.data(), f, dPitch, src.data(), 0x37000777u, sPitch), 0u);
        EXPECT_EQ(dst, want);
    }
    // Alpha 128 and red 255 over a 24-bit byte 0 of 0 (R, G, B order): 127.
    uint8_t px[4] = {0, 0, 255, 128}, d[3] = {0, 0, 0};
    // The product is 255 * 128 = 32640, and 32640 / 256 rounds down from 127.5. Red sits in source
    // byte 2 but lands in destination byte 0.
    ASSERT_EQ(MdBlendRGBA8888Line(1, d, 0x16001777u, px, 0x37000777u), 0u);
    EXPECT_EQ(d[0], 127);
    // Refusals.
    EXPECT_EQ(MdBlendRGBA8888Line(1, d, 0x16001777u, px, 0x37001777u), 2u);
    EXPECT_EQ(MdBlendRGBA8888Line(1, d, 0x37000777u, px, 0x37000777u), 2u);
    EXPECT_EQ(MdBlendRGBA8888Line(1, nullptr, 0x16001777u, px, 0x37000777u), 2u);
    // Zero rows succeed even with null pointers and format 0, so the row count has to be looked at
    // before the other arguments.
    EXPECT_EQ(MdBlendRGBA8888Rows(1, 0, nullptr, 0, 0, nullptr, 0, 0), 0u);
    EXPECT_EQ(MdBlendRGBA8888Rows(1, 1, d, 0x16000000u, 3, px, 0x37000777u, 4), 2u);
}

TEST(Transparency, LoadsOverABitmap) {
    Manager m;
    const auto jpeg = MakeJpeg(96, 64, 32);
    // A JPEG carries no transparency: the load is the plain one, at any size.
    for (uint32_t f : {0x16000777u, 0x15000454u, 0x37000777u, 0x50000811u}) {
        for (int32_t w : {96, 50}) {
            SCOPED_TRACE(std::to_string(f) + " " + std::to_string(w));
            Bitmap plain(f, w, 40), got(f, w, 40);
            Load(m, jpeg, &plain.b);
            MemStream s(jpeg);
            // The load has to work although the stream does not stand at the picture's start, and
            // it must put the position back to 9 afterwards.
            MStreamSeek(s, MSTREAM_SEEK_BEGIN, 9);
            ASSERT_EQ(MdBitmapLoadWithTransColor(m, s, 0, &got.b), 0u);
            EXPECT_EQ(MStreamTell(s), 9);
            EXPECT_TRUE(SameBitmap("trans", plain.b, got.b));
        }
    }
    // 0x37005777 is 0x37000777 with bytes 0 and 2 exchanged.
    Bitmap bgra(0x37000777u, 96, 64), swapped(0x37005777u, 0, 0);
    Load(m, jpeg, &bgra.b);
    MemStream s(jpeg);
    // The target starts as 0 x 0; with mode 2 the load gives it the picture's own size, which the
    // width check confirms before any pixel is read.
    ASSERT_EQ(MdBitmapLoadWithTransColor(m, s, 2, &swapped.b), 0u);
    ASSERT_EQ(swapped.b.width, 96);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 96; ++x)
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(swapped.at(0, 4 * x + k, y), bgra.at(0, 4 * x + (k == 0 ? 2 : k == 2 ? 0 : k), y)) << x << "," << y;
    // The kinds that may carry transparency have no decoder here.
    for (const char* name : {"codec/tiny.png", "codec/tiny.gif", "codec/icon.ico"}) {
        MemStream f(Fixture(name));
        Bitmap b(0x16000777u, 10, 10);
        // A refused load must leave the stream where it was and no pixel memory in the bitmap.
        EXPECT_EQ(MdBitmapLoadWithTransColor(m, f, 0, &b.b), 3u) << name;
        EXPECT_EQ(MStreamTell(f), 0) << name;
        EXPECT_EQ(b.b.plane[0], nullptr) << name;
    }
    Bitmap b(0x16000777u, 10, 10);
    EXPECT_EQ(MdBitmapLoadWithTransColor2(m, "/nonexistent.gif", 0, &b.b), 4104u);
    EXPECT_EQ(MdBitmapLoadWithTransColor2(m, nullptr, 0, &b.b), 2u);
    EXPECT_EQ(MdBitmapLoadWithTransColor(m, s, 2, nullptr), 2u);
}

TEST(Transparency, WhichFilesCarryIt) {
    Manager m;
    struct Case {
        const char* name;
        MdResult code;
        uint32_t transparent;
    } cases[] = {
        {"jpeg/base420.jpg", 0, 0}, {"codec/tiny.bmp", 0, 0}, {"codec/icon.ico", 0, 1}, {"codec/le.tif", 0, 0},
        {"codec/tiny.png", 0, 1},  // 32 bits per pixel
    };
    for (const Case& c : cases) {
        MemStream s(Fixture(c.name));
        // 7 is neither answer, so a call that returns without writing the flag is noticed.
        uint32_t t = 7;
        EXPECT_EQ(MdUtilsImgIsTransparent(m, s, &t), c.code) << c.name;
        EXPECT_EQ(t, c.transparent) << c.name;
        EXPECT_EQ(MStreamTell(s), 0) << c.name;
    }
    // Other PNG and GIF files answer from their decoder, which this system does not have.
    for (const char* name : {"codec/grey.png", "codec/tiny.gif"}) {
        MemStream s(Fixture(name));
        uint32_t t = 7;
        EXPECT_NE(MdUtilsImgIsTransparent(m, s, &t), 0u) << name;
        // Even a failing call has to write the flag, and it must read as not transparent.
        EXPECT_EQ(t, 0u) << name;
    }
    uint32_t t;
    EXPECT_EQ(MdUtilsImgIsTransparent(m, nullptr, &t), 2u);
}

TEST(Transparency, BlendedDecodeNeedsRowWiseDelivery) {
    Manager m;
    MemStream s(MakeJpeg(32, 32, 33));
    MCodec* c = nullptr;
    ASSERT_EQ(MCodec_DecodeCreate(m, s, 0, &c), 0u);
    Bitmap b(0x16000777u, 32, 32);
    ASSERT_EQ(MdBitmapAlloc(&b), 0u);
    // The decoder is open and the target allocated, so code 2 concerns the request. The second
    // call differs from the first only in its third argument, 1 for 0, and its seventh, 40 in a
    // picture of 32 x 32.
    EXPECT_EQ(MdDecodeScanlinesTrans(c, 1, 0, 32, 32, &b.b, 0, 0, 1, 0x37000777u), 2u);
    EXPECT_EQ(MdDecodeScanlinesTrans(c, 1, 1, 32, 32, &b.b, 40, 0, 1, 0x37000777u), 2u);
    MCodec_Destroy(c);
}

// A GIF decoder of our own that delivers one frame of 32-bit pixels with alpha, row by row,
// so that the blending road of a transparent frame runs end to end.
struct FakeGif {
    // ops points at the table inside the same object, so a FakeGif must not be copied or moved
    // once GifCreate has set it.
    const MCodecComponentOps* ops;
    MCodecComponentOps table;
    // Counts the rows handed out. It belongs to the instance, so every newly created decoder
    // starts again at the first row of the frame.
    int32_t next = 0;
};
// The Gif functions read this one global scene, so the test must set rgbaOld and rows before a
// decoder runs. The 10 x 6 frame at (3, 2) ends at column 13 and row 8 of the 20 x 12 picture,
// leaving a border on all sides that blending must not touch.
struct GifScene {
    int32_t width = 20, height = 12;
    int32_t fx = 3, fy = 2, fw = 10, fh = 6;
    uint32_t transparent = 1;
    uint32_t rgbaOld = 0;
    std::vector<uint8_t> rows;  // fw x fh pixels B, G, R, A
} g_gif;

MdResult GifOpen(MCodecComponent, void*) { return 0; }
MdResult GifDestroy(MCodecComponent c) {
    delete static_cast<FakeGif*>(c);
    return 0;
}
// The id must be the one the test registers GifCreate under.
MdResult GifId(MCodecComponent, uint32_t* id) {
    *id = 0x81001203u;
    return 0;
}
MdResult GifGet(MCodecComponent, MCodecPropID id, void* buf, uint32_t size) {
    switch (id) {
    case 2:
    // Both size properties answer with the whole picture, not the frame; the frame's place comes
    // only from the 0x1305 record.
    case 0x1007: {
        const int32_t v[2] = {g_gif.width, g_gif.height};
        if (size != 8) return MD_ERR_INVALID;
        std::memcpy(buf, v, 8);
        return 0;
    }
    case 0x1008:
        if (size != 4) return MD_ERR_INVALID;
        std::memcpy(buf, &g_gif.rgbaOld, 4);
        return 0;
    case 0x1305: {
        if (size != 32) return MD_ERR_INVALID;
        uint8_t rec[32] = {0};
        const int32_t words[4] = {g_gif.fx, g_gif.fy, g_gif.fw, g_gif.fh};
        // Position and size are stored as 16-bit values, low byte first, in bytes 0 to 7: a left
        // edge of 3 becomes 3, 0. The two flags follow at offsets 20 and 24, and the rest stays
        // zero.
        for (int i = 0; i < 4; ++i) rec[2 * i] = static_cast<uint8_t>(words[i]), rec[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
        const uint32_t rowWise = 1;
        std::memcpy(rec + 20, &rowWise, 4);
        std::memcpy(rec + 24, &g_gif.transparent, 4);
        std::memcpy(buf, rec, 32);
        return 0;
    }
    default: return MD_ERR_INVALID;
    }
}
MdResult GifSet(MCodecComponent, MCodecPropID id, void* buf, uint32_t) {
    if (id == 3) {
        uint32_t v;
        std::memcpy(&v, buf, 4);
        // Only the colour format the rows really have is accepted. Other properties are
        // acknowledged below without effect, so this decoder never scales or crops.
        return v == g_gif.rgbaOld ? 0 : MD_ERR_UNSUPPORTED;
    }
    return 0;
}
MdResult GifScan(MCodecComponent h, uint8_t* planes[3], int32_t*, int32_t* first, int32_t* count) {
    auto* f = static_cast<FakeGif*>(h);
    // Exactly one row per call is delivered, and a request after the last row fails instead of
    // reading past the end of rows.
    if (*count != 1 || f->next >= g_gif.fh) return MD_ERR_INVALID;
    // The pitch is ignored, as a single row needs none; planes[0] must have room for fw * 4 = 40
    // bytes.
    std::memcpy(planes[0], g_gif.rows.data() + static_cast<size_t>(f->next) * g_gif.fw * 4, static_cast<size_t>(g_gif.fw) * 4);
    *first = f->next++;
    return 0;
}
int32_t GifCreate(ZOLN_CMgr*, void** out) {
    // Ownership passes to the caller through out; GifDestroy frees the object.
    auto* f = new FakeGif{};
    f->table = MCodecComponentOps{GifOpen, GifDestroy, GifId, MdComponentVersion, GifGet, GifSet, GifScan};
    f->ops = &f->table;
    *out = f;
    return 0;
}

TEST(Transparency, ATransparentGifFrameIsBlendedAtItsPlace) {
    Manager m(false);
    ASSERT_EQ(ZOLN_RegisterEx(m, 0x81001203u, 0x1000000u, 3, 3, GifCreate), 0);
    // GifGet reports this number and GifSet compares against it, so it must be set before the
    // first load.
    g_gif.rgbaOld = MdUtilPixelFormatNew2Old(0x37000777u);
    g_gif.rows.resize(static_cast<size_t>(g_gif.fw) * g_gif.fh * 4);
    tz_test::Rng rng(34);
    rng.Fill(g_gif.rows.data(), g_gif.rows.size());
    const int alphas[] = {0, 1, 128, 255};
    // The random alphas are replaced by a cycle of four. A row of 10 pixels is no multiple of 4,
    // so the cycle shifts by two from row to row and the columns get mixed alphas.
    for (size_t i = 0; i < g_gif.rows.size() / 4; ++i) g_gif.rows[4 * i + 3] = static_cast<uint8_t>(alphas[i % 4]);
    // The file only makes the loader choose the GIF decoder; the pixels come from GifScan, which
    // never reads the stream.
    const auto gif = Fixture("codec/tiny.gif");
    for (uint32_t f : {0x16000777u, 0x16001777u, 0x15000454u, 0x15001454u}) {
        SCOPED_TRACE(f);
        Bitmap b(f, g_gif.width, g_gif.height);
        ASSERT_EQ(MdBitmapAlloc(&b), 0u);
        const int bpp = ((f >> 24) & 15) == 6 ? 3 : 2;
        // The background is random, so pixels outside the frame that are cleared or overwritten
        // show up in the comparison.
        for (int32_t y = 0; y < g_gif.height; ++y) rng.Fill(b.b.plane[0] + int64_t{y} * b.b.pitch[0], static_cast<size_t>(bpp) * g_gif.width);
        std::vector<uint8_t> want = PixelBytes(b.b);
        for (int32_t y = 0; y < g_gif.fh; ++y) {
            for (int32_t x = 0; x < g_gif.fw; ++x) {
                // PixelBytes is indexed as rows without padding. The frame's first pixel lies at
                // (2 * 20 + 3) * bpp, byte 129 for a three-byte format.
                uint8_t* d = want.data() + (static_cast<size_t>(y + g_gif.fy) * g_gif.width + x + g_gif.fx) * bpp;
                const auto px = ModelPixel(f, d, g_gif.rows.data() + (static_cast<size_t>(y) * g_gif.fw + x) * 4);
                std::copy(px.begin(), px.end(), d);
            }
        }
        MemStream s(gif);
        // The bitmap goes in already allocated and filled, and mode 0 blends over that content.
        ASSERT_EQ(MdBitmapLoadWithTransColor(m, s, 0, &b.b), 0u);
        EXPECT_EQ(PixelBytes(b.b), want);
    }
    MemStream s(gif);
    uint32_t t = 7;
    EXPECT_EQ(MdUtilsImgIsTransparent(m, s, &t), 0u);
    EXPECT_EQ(t, 1u);
    // The same file now gives the other answer, which shows that the flag comes from the decoder's
    // record and not from the file's bytes.
    g_gif.transparent = 0;
    EXPECT_EQ(MdUtilsImgIsTransparent(m, s, &t), 0u);
    EXPECT_EQ(t, 0u);
    // The scene is global and outlives this test, so the flag goes back to its initial value.
    g_gif.transparent = 1;
}

}  // namespace
