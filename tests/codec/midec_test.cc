// The image decoder object: JPEG decodes equal to MdBitmapLoad, in one band or many; turns
// and mirrors against the straight decode turned pixel by pixel; bitmaps in memory equal to
// MdBitmapCropRotFlipResample; its properties; wrapper mode over a fake GIF component; and
// the image encoder object; whole loads through it (MdUtilsLoad).
#include <functional>

#include "codec_test_util.h"
#include "save_util.h"
#include "support/guard.h"

namespace {

using namespace codec_test;

// A 4:2:0 JPEG file of a seeded picture.
std::vector<uint8_t> MakeJpeg(ZOLN_CMgr* m, int32_t w, int32_t h, uint64_t seed) {
    // EXPECT is used here and not ASSERT, because a fatal gtest assertion returns without a value
    // and so only compiles in a function returning void. After a failure the helper runs on and
    // may hand back an empty or short file.
    Bitmap rgb(0x16000777u, w, h);
    EXPECT_EQ(MdBitmapAlloc(&rgb), 0u);
    FillPicture(&rgb.b, seed);
    GrowStream s;
    EXPECT_EQ(MdBitmapSaveEx(m, s, MD_FILE_JPEG, &rgb.b, 90, 0x50000811u), 0u);
    return s.Bytes();
}

// Bytes of the visible samples of every plane of a bitmap (w x h, chroma by its layout).
std::vector<uint8_t> Visible(const __tag_MBITMAP& b) {
    uint32_t hs = 1, vs = 1, bits = 8, planes = 1, step = 1;
    EXPECT_EQ(MdUtilsFormatColorIDEx(b.format, &hs, &vs, &bits, &planes, &step), 0u);
    std::vector<uint8_t> out;
    // Only width * bits / 8 bytes of each row are taken, not the whole pitch, so padding never
    // enters a comparison: 96 pixels at 32 bits give 384 bytes. The 64-bit type keeps the product
    // and the row offsets below from overflowing.
    const int64_t row0 = int64_t{b.width} * bits / 8;
    for (int64_t y = 0; y < b.height; ++y) out.insert(out.end(), b.plane[0] + y * b.pitch[0], b.plane[0] + y * b.pitch[0] + row0);
    if (planes != 3) return out;
    // Chroma sizes round up, so an odd edge keeps its half-covered sample: with hs = vs = 2, a 101
    // x 77 picture has 51 x 39 chroma samples. Multiplying by step turns samples into bytes.
    const int64_t cw = (b.width + hs - 1) / hs * step, ch = (b.height + vs - 1) / vs;
    // With a step of 2 both chroma components share the same rows, so one pass copies them
    // together; a second pass would only add the same bytes again.
    const int last = step == 2 ? 1 : 2;
    for (int k = 1; k <= last; ++k) {
        // Interleaved chroma starts at the lower of the two plane pointers, whichever component
        // comes first in the pair.
        const uint8_t* base = step == 2 ? std::min(b.plane[1], b.plane[2]) : b.plane[k];
        for (int64_t y = 0; y < ch; ++y) out.insert(out.end(), base + y * b.pitch[k], base + y * b.pitch[k] + cw);
    }
    return out;
}

// Equal byte strings, or where and how often they differ.
testing::AssertionResult Same(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Sizes are compared first, because the loop below indexes b by the length of a.
    if (a.size() != b.size()) return testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    // a.size() stands for "no difference yet", an index the loop can never reach; it is read as a
    // real index only once count is above zero.
    size_t first = a.size(), count = 0;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        if (first == a.size()) first = i;
        ++count;
        worst = std::max(worst, std::abs(a[i] - b[i]));
    }
    if (!count) return testing::AssertionSuccess();
    return testing::AssertionFailure() << count << " of " << a.size() << " bytes differ, first at " << first << " ("
                                       << int{a[first]} << " and " << int{b[first]} << "), by up to " << worst;
}

// Decodes through an MIDec into a bitmap of the output's size and colour, in bands of
// `band` rows (0: one band); `setup` sets the properties first.
MdResult DecodeWith(MIDec* d, uint32_t colour, __tag_MBITMAP* out, int32_t band = 0) {
    int32_t wh[2] = {0, 0};
    // The decoder's current output size decides the bitmap, so size, crop and turns must be set
    // before this call. The header of *out is then overwritten, so a bitmap that already owns
    // planes must not be passed in.
    MdResult r = MIDec_GetProp(d, 0x1007, wh, 8);
    if (r != MD_OK) return r;
    *out = __tag_MBITMAP{colour, wh[0], wh[1], {0, 0, 0}, {nullptr, nullptr, nullptr}};
    if ((r = MdBitmapAlloc(out)) != MD_OK) return r;
    uint32_t hs = 1, vs = 1, bits = 8, planes = 1;
    MdUtilsFormatColorID(colour, &hs, &vs, &bits, &planes);
    const int32_t step = band ? band : wh[1];
    for (int32_t top = 0; top < wh[1]; top += step) {
        uint8_t* p[3] = {out->plane[0] + int64_t{top} * out->pitch[0], nullptr, nullptr};
        // Chroma rows start at top / vs: with bands of 34 and vs = 2 the second band starts at
        // luma row 34 and chroma row 17. For planar output the band has to be a multiple of vs, or
        // two bands would share a chroma row.
        for (int k = 1; k < 3 && planes == 3; ++k) p[k] = out->plane[k] + int64_t{top / static_cast<int32_t>(vs)} * out->pitch[k];
        // The last band takes what is left: 77 rows in bands of 16 end with a band of 13 from row
        // 64. Asking for a full 16 there would run past the bitmap.
        int32_t first = top, count = std::min(step, wh[1] - top);
        // count is passed by pointer and may come back changed, so the number asked for is kept
        // apart to check that the decoder filled the whole band.
        const int32_t want = count;
        if ((r = MIDec_Scanlines(d, p, out->pitch, &first, &count)) != MD_OK) return r;
        EXPECT_EQ(count, want);
    }
    return MD_OK;
}

// Destroys the decoder on every way out of a test, including the early return of a failed ASSERT.
// Declare it after the stream it reads: locals are destroyed in reverse order, so the decoder then
// goes first. A decoder that was never created stays null, which MIDec_Destroy accepts.
struct OwnedDec {
    MIDec* d = nullptr;
    ~OwnedDec() { MIDec_Destroy(d); }
};

// The address of the by-value parameter is handed over, so anything written back through it does
// not reach the caller.
MdResult SetWord(MIDec* d, uint32_t id, uint32_t v) { return MIDec_SetProp(d, id, &v, 4); }

MdResult SetSize(MIDec* d, int32_t w, int32_t h) {
    int32_t wh[2] = {w, h};
    return MIDec_SetProp(d, 0x1007, wh, 8);
}

TEST(MIDec, JpegEqualsBitmapLoadAtAnySizeInOneBandOrMany) {
    Manager m;
    const std::vector<uint8_t> jpeg = MakeJpeg(m, 384, 256, 5);
    // The first four sizes are the picture at 1, 1/2, 1/4 and 1/8. Then come 300 x 200 with the
    // same proportions but no power of two, 101 x 77 with both sides odd, and 500 x 300, which
    // enlarges.
    const struct {
        int32_t w, h;
    } sizes[] = {{384, 256}, {192, 128}, {96, 64}, {48, 32}, {300, 200}, {101, 77}, {500, 300}};
    // The first colour is the one the decoder reports as native below, so it needs no colour
    // change; the second makes the decoder convert to 32-bit pixels.
    for (uint32_t colour : {0x50001811u, 0x37000777u}) {
        for (const auto& sz : sizes) {
            SCOPED_TRACE(testing::Message() << std::hex << colour << std::dec << " " << sz.w << "x" << sz.h);
            MemStream ls(jpeg);
            Bitmap loaded(colour, sz.w, sz.h);
            ASSERT_EQ(MdBitmapLoad(m, ls, MD_FILE_JPEG, &loaded.b), 0u);
            for (int32_t band : {0, 16, 34, 7}) {
                // A band of 7 would end between luma rows 6 and 7, which share chroma row 3, so
                // two bands would both have to deliver that row.
                if (band % 2 && colour == 0x50001811u) continue;  // whole chroma rows per band
                MemStream s(jpeg);
                // Every band size gets its own stream and decoder, since the previous run has
                // already read its stream to produce the picture.
                OwnedDec d;
                ASSERT_EQ(MIDec_Create(m, s, 0, &d.d), 0u);
                uint32_t native = 0;
                ASSERT_EQ(MIDec_GetProp(d.d, 0x1008, &native, 4), 0u);
                EXPECT_EQ(native, 0x50001811u);
                // Size and colour are set before DecodeWith, which reads the size back to shape
                // the bitmap and only uses its colour argument for the bitmap's layout; it does
                // not tell the decoder the colour.
                ASSERT_EQ(SetSize(d.d, sz.w, sz.h), 0u);
                ASSERT_EQ(SetWord(d.d, 3, colour), 0u);
                Bitmap got(colour, 0, 0);
                ASSERT_EQ(DecodeWith(d.d, colour, &got, band), 0u);
                EXPECT_TRUE(Same(Visible(got.b), Visible(loaded.b))) << "band " << band;
            }
        }
    }
}

TEST(MdUtilsLoad, EqualsBitmapLoadAndOwnsWhatItAllocates) {
    Manager m;
    const std::vector<uint8_t> jpeg = MakeJpeg(m, 256, 128, 9);
    // MdUtilsLoad2 takes a path where MdUtilsLoad takes a stream, so the same bytes are also
    // needed on disk.
    const std::string path = tz_test::TempDir() + "/p.jpg";
    ASSERT_TRUE(tz_test::WriteFile(path, jpeg));
    for (uint32_t colour : {0x50001811u, 0x37000777u}) {
        SCOPED_TRACE(testing::Message() << std::hex << colour);
        MemStream ls(jpeg);
        Bitmap loaded(colour, 128, 64);
        ASSERT_EQ(MdBitmapLoad(m, ls, MD_FILE_JPEG, &loaded.b), 0u);
        MemStream s(jpeg);
        Bitmap got(colour, 128, 64);  // no planes: allocated by the load
        // The type argument is 0 here, so the load has to recognise the JPEG from its bytes, while
        // the reference load above was told the type.
        ASSERT_EQ(MdUtilsLoad(m, s, 0, &got.b), 0u);
        ASSERT_NE(got.b.plane[0], nullptr);
        EXPECT_TRUE(Same(Visible(got.b), Visible(loaded.b)));
        Bitmap whole(colour, 0, 0);  // no size: the picture's
        ASSERT_EQ(MdUtilsLoad2(m, path.c_str(), MD_FILE_JPEG, &whole.b), 0u);
        EXPECT_EQ(whole.b.width, 256);
        EXPECT_EQ(whole.b.height, 128);
    }
    Bitmap b(0x37000777u, 0, 0);
    EXPECT_EQ(MdUtilsLoad(m, nullptr, 0, &b.b), MD_ERR_INVALID);
    EXPECT_EQ(MdUtilsLoad2(m, (tz_test::TempDir() + "/none.jpg").c_str(), 0, &b.b), MD_ERR_OPEN);
    // Damaged files: a code, and nothing left allocated on a failure.
    tz_test::Rng rng(7);
    int failed = 0;
    for (int i = 0; i < 40; ++i) {
        std::vector<uint8_t> bytes = jpeg;
        // Even rounds cut the file to a random length, odd rounds flip bits at eight random
        // places. Both leave the first two bytes alone, so the data still begins like a JPEG and
        // the damage is met further in. One place drawn twice is flipped back, so fewer than eight
        // bytes may end up changed.
        if (i % 2 == 0) {
            bytes.resize(static_cast<size_t>(rng.Range(2, static_cast<int64_t>(jpeg.size()) - 1)));
        } else {
            for (int k = 0; k < 8; ++k) bytes[static_cast<size_t>(rng.Range(2, static_cast<int64_t>(bytes.size()) - 1))] ^= 0xA5;
        }
        MemStream ds(bytes);
        Bitmap got(0x37000777u, 0, 0);
        const MdResult r = MdUtilsLoad(m, ds, 0, &got.b);
        // A damaged file may still load, so success is accepted; only a failure has something to
        // prove, namely that the bitmap was given back without planes.
        if (r != MD_OK) {
            ++failed;
            EXPECT_EQ(got.b.plane[0], nullptr) << "a failed load frees the planes it allocated";
        }
    }
    // At least four of the 40 loads must fail, otherwise the check for freed planes would hardly
    // have run.
    EXPECT_GT(failed, 3);
    const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
    MemStream ts(text);
    EXPECT_EQ(MdUtilsLoad(m, ts, 0, &b.b), MD_ERR_INVALID);
}

// Pixel (x, y) of a 0x37000777 picture.
uint32_t Pixel(const Bitmap& b, int32_t x, int32_t y) {
    // memcpy reads the four bytes without asking for alignment or breaking the aliasing rules.
    uint32_t v;
    std::memcpy(&v, b.b.plane[0] + int64_t{y} * b.b.pitch[0] + 4 * x, 4);
    return v;
}

// Where output pixel (x, y) of a W x H picture comes from under a rotation (clockwise)
// and a mirror applied after it.
std::pair<int32_t, int32_t> SourceOf(int32_t x, int32_t y, int32_t W, int32_t H, uint32_t rotation, uint32_t mirror) {
    // Works backwards from output to source. The mirror was applied last, so it is undone first,
    // within the turned picture's size ow x oh; only then is the rotation undone. The other order
    // gives wrong pixels for quarter turns with a mirror.
    const bool quarter = rotation == 90 || rotation == 270;
    const int32_t ow = quarter ? H : W, oh = quarter ? W : H;
    if (mirror == 1) x = ow - 1 - x;
    if (mirror == 2) y = oh - 1 - y;
    switch (rotation) {
    // With W = 96 and H = 64, output (0, 0) comes from (0, 63): the lower left corner moves to the
    // upper left, which is a clockwise quarter turn. At 270 degrees it comes from (95, 0), the
    // upper right corner.
    case 90: return {y, H - 1 - x};
    case 180: return {W - 1 - x, H - 1 - y};
    case 270: return {W - 1 - y, x};
    default: return {x, y};
    }
}

TEST(MIDec, TurnsAndMirrorsMoveThePixelsOfTheStraightDecode) {
    Manager m;
    // The sides differ, so a quarter turn that forgot to swap width and height shows up in the
    // size checks.
    const int32_t W = 96, H = 64;
    const std::vector<uint8_t> jpeg = MakeJpeg(m, W, H, 9);
    // The straight decode in 32-bit pixels, and a 24-bit picture in memory.
    Bitmap straight(0x37000777u, 0, 0);
    {
        MemStream s(jpeg);
        OwnedDec d;
        ASSERT_EQ(MIDec_Create(m, s, MD_FILE_JPEG, &d.d), 0u);
        ASSERT_EQ(SetWord(d.d, 3, 0x37000777u), 0u);
        ASSERT_EQ(DecodeWith(d.d, 0x37000777u, &straight), 0u);
    }
    for (uint32_t rotation : {0u, 90u, 180u, 270u}) {
        for (uint32_t mirror : {0u, 1u, 2u}) {
            SCOPED_TRACE(testing::Message() << "rotation " << rotation << " mirror " << mirror);
            MemStream s(jpeg);
            OwnedDec d;
            ASSERT_EQ(MIDec_Create(m, s, MD_FILE_JPEG, &d.d), 0u);
            ASSERT_EQ(SetWord(d.d, 3, 0x37000777u), 0u);
            ASSERT_EQ(SetWord(d.d, 0x100C, rotation), 0u);
            ASSERT_EQ(SetWord(d.d, 0x100D, mirror), 0u);
            Bitmap got(0x37000777u, 0, 0);
            // Bands of 24 rows do not line up with the 16-row blocks of a 4:2:0 JPEG, so bands
            // begin in the middle of a block. With 64 output rows the bands are 24, 24 and 16.
            ASSERT_EQ(DecodeWith(d.d, 0x37000777u, &got, 24), 0u);
            const bool quarter = rotation % 180 != 0;
            ASSERT_EQ(got.b.width, quarter ? H : W);
            ASSERT_EQ(got.b.height, quarter ? W : H);
            // Mismatches are counted and checked once, so a wrong turn gives one failure rather
            // than up to 6144 of them.
            int bad = 0;
            for (int32_t y = 0; y < got.b.height; ++y)
                for (int32_t x = 0; x < got.b.width; ++x) {
                    const auto from = SourceOf(x, y, W, H, rotation, mirror);
                    bad += Pixel(got, x, y) != Pixel(straight, from.first, from.second);
                }
            EXPECT_EQ(bad, 0);
        }
    }
}

TEST(MIDec, BitmapSourceEqualsCropRotFlipResample) {
    Manager m;
    Bitmap pic(0x16001777u, 80, 60);
    ASSERT_EQ(MdBitmapAlloc(&pic), 0u);
    FillPicture(&pic.b, 3);
    Bitmap yuv(0x50000811u, 80, 60);
    ASSERT_EQ(MdBitmapAlloc(&yuv), 0u);
    FillPicture(&yuv.b, 4);
    // w and h are the final output size, after the turn. 60 x 80 at 90 degrees therefore keeps the
    // scale of the 80 x 60 source, while 40 x 30 at 270 degrees also resizes.
    const struct {
        __tag_MBITMAP* source;
        uint32_t out;
        int32_t w, h;
        uint32_t rotation, mirror;
    } cases[] = {
        {&pic.b, 0x16001777u, 80, 60, 0, 0},   {&pic.b, 0x37000777u, 50, 30, 0, 0},  {&pic.b, 0x15000454u, 60, 80, 90, 0},
        {&pic.b, 0x16001777u, 80, 60, 180, 1}, {&pic.b, 0x50000811u, 40, 30, 270, 2}, {&yuv.b, 0x37001777u, 80, 60, 0, 0},
        {&yuv.b, 0x37001777u, 30, 40, 90, 1},  {&yuv.b, 0x50000811u, 80, 60, 0, 0},  {&yuv.b, 0x50000811u, 44, 32, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.source->format << " to " << c.out << std::dec << " " << c.w << "x"
                                        << c.h << " r" << c.rotation << " m" << c.mirror);
        Bitmap want(c.out, c.w, c.h);
        ASSERT_EQ(MdBitmapAlloc(&want), 0u);
        const __tag_rect all{0, 0, c.source->width, c.source->height}, dall{0, 0, c.w, c.h};
        // The one-shot call over the whole source and the whole target is the reference that each
        // banded decode must match byte for byte.
        ASSERT_EQ(MdBitmapCropRotFlipResample(m, c.source, &want.b, &all, &dall, static_cast<int32_t>(c.rotation), c.mirror), 0u);
        // One band, and bands whose edges fall off the engine's 4-row blocks.
        for (int32_t band : {0, 6, 16}) {
            OwnedDec d;
            // For MD_FILE_MBITMAP the stream argument carries a pointer to the bitmap itself, so
            // the cast and the type constant belong together; with another type the pointer would
            // be taken for a real stream.
            ASSERT_EQ(MIDec_Create(m, reinterpret_cast<MStream*>(c.source), MD_FILE_MBITMAP, &d.d), 0u);
            ASSERT_EQ(SetWord(d.d, 3, c.out), 0u);
            ASSERT_EQ(SetWord(d.d, 0x100C, c.rotation), 0u);
            ASSERT_EQ(SetWord(d.d, 0x100D, c.mirror), 0u);
            // The size goes in after the rotation, because a quarter turn swaps the size already
            // set: 60 x 80 set first and then turned by 90 would come out as 80 x 60.
            ASSERT_EQ(SetSize(d.d, c.w, c.h), 0u);
            Bitmap got(c.out, 0, 0);
            // The band sizes used are even because some cases have planar output, where a chroma
            // row covers two picture rows.
            ASSERT_EQ(DecodeWith(d.d, c.out, &got, band), 0u);
            EXPECT_TRUE(Same(Visible(got.b), Visible(want.b))) << "band " << band;
        }
    }
}

// A crop of the output delivers exactly those pixels of the whole output.
TEST(MIDec, CropDeliversThatRectangle) {
    Manager m;
    Bitmap pic(0x16000777u, 64, 48);
    ASSERT_EQ(MdBitmapAlloc(&pic), 0u);
    FillPicture(&pic.b, 8);
    Bitmap whole(0x16000777u, 0, 0);
    {
        OwnedDec d;
        ASSERT_EQ(MIDec_Create(m, reinterpret_cast<MStream*>(&pic.b), MD_FILE_MBITMAP, &d.d), 0u);
        ASSERT_EQ(SetSize(d.d, 40, 30), 0u);
        // No output colour was set, so this relies on the decoder delivering a bitmap source in
        // its own 24-bit colour. The crop below relies on the same.
        ASSERT_EQ(DecodeWith(d.d, 0x16000777u, &whole), 0u);
    }
    OwnedDec d;
    ASSERT_EQ(MIDec_Create(m, reinterpret_cast<MStream*>(&pic.b), MD_FILE_MBITMAP, &d.d), 0u);
    ASSERT_EQ(SetSize(d.d, 40, 30), 0u);
    __tag_rect crop{5, 7, 31, 22};
    ASSERT_EQ(MIDec_SetProp(d.d, 0x100A, &crop, 16), 0u);
    // Right and bottom lie outside the crop, so {5, 7, 31, 22} is 31 - 5 = 26 pixels wide and 22 -
    // 7 = 15 rows high. The rows are packed at 78 bytes without padding.
    std::vector<uint8_t> out(26 * 3 * 15, 0);
    uint8_t* p[3] = {out.data(), nullptr, nullptr};
    int32_t pitch[3] = {26 * 3, 0, 0};
    // Rows are counted from the top of the crop: first is 0 here although the crop starts at row 7
    // of the output.
    int32_t first = 0, count = 15;
    ASSERT_EQ(MIDec_Scanlines(d.d, p, pitch, &first, &count), 0u);
    EXPECT_EQ(count, 15);
    EXPECT_TRUE(tz_test::SameBytes("crop", whole.b.plane[0] + 7 * whole.b.pitch[0] + 5 * 3, whole.b.pitch[0], out.data(), 26 * 3,
                                   26 * 3, 15));
}

TEST(MIDec, DirectProperties) {
    Manager m;
    Bitmap pic(0x16000777u, 640, 480);
    ASSERT_EQ(MdBitmapAlloc(&pic), 0u);
    OwnedDec d;
    ASSERT_EQ(MIDec_Create(m, reinterpret_cast<MStream*>(&pic.b), MD_FILE_MBITMAP, &d.d), 0u);
    __tag_rect c{};
    int32_t wh[2];
    // Reads crop and size back into c and wh. It has to run after each change, or the checks that
    // follow would look at old values.
    auto crop = [&] {
        EXPECT_EQ(MIDec_GetProp(d.d, 0x100A, &c, 16), 0u);
        EXPECT_EQ(MIDec_GetProp(d.d, 0x1007, wh, 8), 0u);
    };
    ASSERT_EQ(SetWord(d.d, 0x100C, 90), 0u);
    crop();
    EXPECT_EQ(c.right, 480);
    EXPECT_EQ(c.bottom, 640);
    EXPECT_EQ(wh[0], 480);
    EXPECT_EQ(wh[1], 640);
    // Back to 0: turned by the difference, so the sizes come back too.
    ASSERT_EQ(SetWord(d.d, 0x100C, 0), 0u);
    crop();
    EXPECT_EQ(wh[0], 640);
    EXPECT_EQ(wh[1], 480);
    EXPECT_EQ(c.right, 640);
    __tag_rect small{10, 20, 110, 70};
    ASSERT_EQ(MIDec_SetProp(d.d, 0x100A, &small, 16), 0u);
    ASSERT_EQ(SetWord(d.d, 0x100C, 180), 0u);
    crop();
    // A half turn measures the crop from the opposite edges of the 640 x 480 output: left = 640 -
    // 110 = 530, top = 480 - 70 = 410, right = 640 - 10 = 630, bottom = 480 - 20 = 460.
    EXPECT_EQ(c.left, 530);
    EXPECT_EQ(c.top, 410);
    EXPECT_EQ(c.right, 630);
    EXPECT_EQ(c.bottom, 460);
    // 180 then 270: a quarter turn from there.
    ASSERT_EQ(SetWord(d.d, 0x100C, 270), 0u);
    crop();
    EXPECT_EQ(wh[0], 480);
    EXPECT_EQ(wh[1], 640);
    // One more clockwise quarter turn takes (x, y) to (480 - y, x): left = 480 - 460 = 20, right =
    // 480 - 410 = 70, while the old left and right, 530 and 630, become top and bottom.
    EXPECT_EQ(c.left, 20);
    EXPECT_EQ(c.top, 530);
    EXPECT_EQ(c.right, 70);
    EXPECT_EQ(c.bottom, 630);
    uint32_t v = 0;
    ASSERT_EQ(MIDec_GetProp(d.d, 0x100C, &v, 4), 0u);
    EXPECT_EQ(v, 270u);
    // Refused values change nothing.
    const __tag_rect before = c;
    const struct {
        uint32_t id, value;
        MdResult want;
    } words[] = {{0x100D, 3, 2}, {0x100C, 45, 2}, {5, 0x1234, 2}, {0x1008, 15, 3}, {3, 0x12345678u, 3}};
    for (const auto& w : words) EXPECT_EQ(SetWord(d.d, w.id, w.value), w.want) << std::hex << w.id;
    // The output is 480 x 640 at this point. The rectangles are one column too wide, empty in
    // width, starting left of the picture, and one row too tall; right = 480 or bottom = 640 would
    // still fit.
    __tag_rect bad[] = {{0, 0, 481, 10}, {5, 5, 5, 9}, {-1, 0, 4, 4}, {0, 0, 4, 641}};
    for (__tag_rect& b : bad) EXPECT_EQ(MIDec_SetProp(d.d, 0x100A, &b, 16), 2u);
    int32_t zero[2] = {0, 5};
    EXPECT_EQ(MIDec_SetProp(d.d, 0x1007, zero, 8), 2u);
    crop();
    EXPECT_EQ(std::memcmp(&c, &before, 16), 0);
    // The mirror can be set but not read back: asking for it gives 3.
    EXPECT_EQ(MIDec_GetProp(d.d, 0x100D, &v, 4), 3u);
    EXPECT_EQ(MIDec_GetProp(nullptr, 3, &v, 4), 2u);
    EXPECT_EQ(MIDec_Destroy(nullptr), 0u);
    ASSERT_EQ(SetWord(d.d, 5, 0x2000), 0u);
    ASSERT_EQ(MIDec_GetProp(d.d, 5, &v, 4), 0u);
    EXPECT_EQ(v, 0x2000u);
    uint8_t planes0[16];
    uint8_t* p[3] = {planes0, nullptr, nullptr};
    int32_t pitch[3] = {16, 0, 0};
    EXPECT_EQ(MIDec_Scanlines(d.d, p, pitch, nullptr, nullptr), 2u);
    MIDec* none = nullptr;
    EXPECT_EQ(MIDec_Create(nullptr, nullptr, 0, &none), 2u);
    // Eight bytes of no picture type: creation has to fail and leave the caller's pointer null, so
    // that nothing is left to destroy.
    MemStream junk({1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_NE(MIDec_Create(m, junk, 0, &none), 0u);
    EXPECT_EQ(none, nullptr);
}

// Cut and damaged files: the load road's code (the decoder makes up for some damage),
// never a fault.
TEST(MIDec, CutAndDamagedJpegGiveACode) {
    Manager m;
    const std::vector<uint8_t> jpeg = MakeJpeg(m, 96, 64, 21);
    tz_test::Rng rng(99);
    int refused = 0, runs = 0;
    for (int i = 0; i < 60; ++i) {
        std::vector<uint8_t> bytes = jpeg;
        if (i % 2 == 0) {
            bytes.resize(static_cast<size_t>(rng.Range(2, static_cast<int64_t>(jpeg.size()) - 1)));
        } else {
            for (int k = 0; k < 8; ++k) bytes[static_cast<size_t>(rng.Range(2, static_cast<int64_t>(bytes.size()) - 1))] ^= 0xA5;
        }
        MemStream s(bytes);
        OwnedDec d;
        MdResult r = MIDec_Create(m, s, MD_FILE_JPEG, &d.d);
        // Each step runs only while the one before succeeded, so r ends up as the code of the
        // first failure, whether that came from creation, a property or a band. That is the code
        // compared with the load's.
        if (r == MD_OK) {
            r = SetSize(d.d, 48, 32);
            if (r == MD_OK) r = SetWord(d.d, 3, 0x37000777u);
            Bitmap out(0x37000777u, 0, 0);
            if (r == MD_OK) r = DecodeWith(d.d, 0x37000777u, &out.b, 16);
        }
        ++runs;
        refused += r != MD_OK;
        // The load gets its own stream over the same bytes, and the same 48 x 32 size and colour,
        // so that both roads meet the same damage while doing the same work.
        MemStream ls(bytes);
        Bitmap loaded(0x37000777u, 48, 32);
        // The same verdict as the load road's.
        EXPECT_EQ(r, MdBitmapLoad(m, ls, MD_FILE_JPEG, &loaded.b)) << i;
    }
    EXPECT_EQ(runs, 60);
    // Guards against damage so mild that nearly every round succeeds and the error codes are never
    // compared.
    EXPECT_GT(refused, 5);
}

// ---- wrapper mode over a fake GIF component ----------------------------------------

// A 6 x 4 picture of palette indices, a frame record and a palette.
struct FakeGif {
    // Must stay the first member: a component handle is read as a pointer to the pointer to its
    // operations.
    const MCodecComponentOps* ops;
    // The table sits inside the object and ops points at it, so a FakeGif must not be copied or
    // moved; a copy's ops would still aim at the first object's table.
    MCodecComponentOps table;
    int32_t row = 0;
};

// Gives indices 0 to 8. Index 4, the transparent one, falls on (2, 1), as 6 + 7 = 13 and 13 % 9 =
// 4, and on (5, 1), which is outside the 5-pixel frame. So (2, 1) alone tests transparency inside
// the frame.
uint8_t GifIndex(int32_t x, int32_t y) { return static_cast<uint8_t>((x * 3 + y * 7) % 9); }

// The stream is ignored: the file's bytes only serve to pick this component, and the pixels come
// from GifIndex.
MdResult GifOpen(MCodecComponent, void*) { return 0; }
MdResult GifDestroy(MCodecComponent c) {
    delete static_cast<FakeGif*>(c);
    return 0;
}
MdResult GifId(MCodecComponent, uint32_t* id) {
    *id = 0x81001303u;
    return 0;
}
MdResult GifGet(MCodecComponent, MCodecPropID id, void* buf, uint32_t size) {
    switch (id) {
    case 2: { const int32_t v[2] = {6, 4}; std::memcpy(buf, v, 8); return 0; }
    case 0x1007: { const int32_t v[2] = {6, 4}; std::memcpy(buf, v, 8); return 0; }
    case 0x1008: { const uint32_t v = 25; std::memcpy(buf, &v, 4); return 0; }  // 8-bit palette
    case 0x1000: { const uint32_t v = 9; std::memcpy(buf, &v, 4); return 0; }
    case 0x1001:
        // Fills as many palette bytes as the caller asks for, each i * 13 + 1 modulo 256. The test
        // rebuilds the same bytes for its expected colours, so the two formulas must change
        // together.
        for (uint32_t i = 0; i < size; ++i) static_cast<uint8_t*>(buf)[i] = static_cast<uint8_t>(i * 13 + 1);
        return 0;
    case 0x1305: {
        // The record below is copied as a whole, so a shorter buffer is refused before 32 bytes
        // would overrun it.
        if (size < 32) return 2;
        uint8_t r[32] = {0};
        r[4] = 5, r[6] = 4;          // frame 5 x 4 (narrower than the picture)
        // Stored low byte first: 0x34, 0x12 must read back as 0x1234, and 0x78, 0x06 below as
        // 0x678.
        r[10] = 0x34, r[11] = 0x12;  // 0x4001
        r[12] = 0x78, r[13] = 0x06;  // 0x4002
        r[16] = 1;                   // a frame palette
        r[24] = 1;                   // transparent,
        r[28] = 4;                   // index 4
        std::memcpy(buf, r, 32);
        return 0;
    }
    default: return 2;
    }
}
// Refuses everything, so each property the test sets with success must have been handled by the
// decoder object and not passed on with its error.
MdResult GifSet(MCodecComponent, MCodecPropID, void*, uint32_t) { return 2; }
// Delivers one row per call whatever count asks for, and does not look at the pitch. There is no
// check for the end, so the caller has to stop after four rows.
MdResult GifScan(MCodecComponent h, uint8_t* planes[3], int32_t[3], int32_t* first, int32_t* count) {
    auto* g = static_cast<FakeGif*>(h);
    for (int32_t x = 0; x < 6; ++x) planes[0][x] = GifIndex(x, g->row);
    *first = g->row++;
    *count = 1;
    return 0;
}
int32_t GifCreate(ZOLN_CMgr*, void** out) {
    auto* g = new FakeGif{};
    // The entries follow the field order of MCodecComponentOps. The object comes from new and
    // stays at that address until GifDestroy deletes it, which keeps ops valid.
    g->table = MCodecComponentOps{GifOpen, GifDestroy, GifId, MdComponentVersion, GifGet, GifSet, GifScan};
    g->ops = &g->table;
    *out = g;
    return 0;
}

TEST(MIDec, WrapperModeOverGif) {
    const std::vector<uint8_t> gif = Fixture("codec/tiny.gif");
    for (uint32_t target : {0x37001777u, 0x16000777u, 0x15000454u}) {
        SCOPED_TRACE(testing::Message() << std::hex << target);
        Manager m(false);
        ASSERT_EQ(ZOLN_RegisterEx(m, 0x81001303u, 0x1000000u, 3, 3, GifCreate), 0);
        MemStream s(gif);
        OwnedDec d;
        ASSERT_EQ(MIDec_Create(m, s, 0, &d.d), 0u);
        uint32_t colour = 0;
        ASSERT_EQ(MIDec_GetProp(d.d, 3, &colour, 4), 0u);
        EXPECT_EQ(colour, 0x44000000u);  // old 25 translated
        ASSERT_EQ(MIDec_GetProp(d.d, 0x1008, &colour, 4), 0u);
        EXPECT_EQ(colour, 0x44000000u);
        ASSERT_EQ(SetWord(d.d, 3, 0x44000000u), 0u);  // new to old: the component's own 25
        uint32_t v = 0;
        ASSERT_EQ(MIDec_GetProp(d.d, 0x4001, &v, 4), 0u);
        EXPECT_EQ(v, 0x1234u);
        ASSERT_EQ(MIDec_GetProp(d.d, 0x4002, &v, 4), 0u);
        EXPECT_EQ(v, 0x678u);
        // The stored value would fit in two bytes, but the property is a 32-bit one and a shorter
        // buffer is refused.
        EXPECT_EQ(MIDec_GetProp(d.d, 0x4002, &v, 2), 2u);
        __tag_rect all{};
        ASSERT_EQ(MIDec_GetProp(d.d, 0x100A, &all, 16), 0u);
        EXPECT_EQ(all.right, 6);
        EXPECT_EQ(all.bottom, 4);
        Bitmap t(target, 6, 4);
        ASSERT_EQ(MdBitmapAlloc(&t), 0u);
        // Fills the target with a known byte, so pixels that the decoder must leave alone can be
        // told from those it wrote.
        std::memset(t.b.plane[0], 0xEE, static_cast<size_t>(t.b.pitch[0] * 4));
        ASSERT_EQ(MIDec_SetProp(d.d, 0x1306, &t.b, sizeof t.b), 0u);
        uint8_t palette[1024];
        for (uint32_t i = 0; i < 1024; ++i) palette[i] = static_cast<uint8_t>(i * 13 + 1);
        for (int32_t y = 0; y < 4; ++y) {
            // The scanline call still gets a row buffer of its own, with room for the component's
            // six index bytes, while the converted pixels checked below land in the target bitmap.
            // first starts at -1 to show that the call sets it.
            uint8_t row[8] = {0};
            uint8_t* p[3] = {row, nullptr, nullptr};
            int32_t pitch[3] = {8, 0, 0};
            int32_t first = -1, count = 1;
            ASSERT_EQ(MIDec_Scanlines(d.d, p, pitch, &first, &count), 0u);
            EXPECT_EQ(first, y);
            const int B = target == 0x15000454u ? 2 : target == 0x16000777u ? 3 : 4;
            for (int32_t x = 0; x < 6; ++x) {
                const uint8_t* got = t.b.plane[0] + y * t.b.pitch[0] + x * B;
                const uint8_t index = GifIndex(x, y);
                const uint8_t* e = palette + 4 * index;
                if (x >= 5 || index == 4) {  // beyond the frame, or transparent: left
                    for (int k = 0; k < B; ++k) EXPECT_EQ(got[k], 0xEE) << x << "," << y;
                    continue;
                }
                if (B == 2) {
                    // Packs 5, 6 and 5 bits with e[2] on top. Index 1 has the bytes 53, 66, 79,
                    // giving 9 << 11 | 16 << 5 | 6 = 0x4A06, stored low byte first.
                    const uint16_t want = static_cast<uint16_t>(((e[2] >> 3) << 11) | ((e[1] >> 2) << 5) | (e[0] >> 3));
                    EXPECT_EQ(got[0] | got[1] << 8, want) << x << "," << y;
                } else {
                    // For four-byte targets this includes the fourth palette byte, which has to
                    // arrive unchanged as well.
                    for (int k = 0; k < B; ++k) EXPECT_EQ(got[k], e[k]) << x << "," << y;
                }
            }
        }
    }
}

// ---- the image encoder object -------------------------------------------------------

TEST(MIEnc, PropertiesAndRefusals) {
    Manager m;
    GrowStream s;
    MIEnc* e = nullptr;
    ASSERT_EQ(MIEnc_Create(m, s, MD_FILE_JPEG, 32, 16, 0x37000777u, &e), 0u);
    uint32_t v = 0;
    ASSERT_EQ(MIEnc_GetProp(e, 0x2101, &v, 4), 0u);
    EXPECT_EQ(v, 80u);
    uint32_t colour = 0x50000811u;
    ASSERT_EQ(MIEnc_SetProp(e, 3, &colour, 4), 0u);
    // The setter writes the colour it settled on back through the pointer, so a caller has to read
    // its variable again after the call.
    EXPECT_EQ(colour, 0x50001811u);
    ASSERT_EQ(MIEnc_GetProp(e, 0x1008, &v, 4), 0u);
    // The colour of the incoming pixels, fixed at creation; setting property 3 above did not touch
    // it.
    EXPECT_EQ(v, 0x37000777u);
    uint8_t seg[4] = {0xFF, 0xE1, 0, 2};
    EXPECT_EQ(MIEnc_SetProp(e, 0x2102, seg, 0), 2u);
    v = 0x1234;
    EXPECT_EQ(MIEnc_SetProp(e, 5, &v, 4), 2u);
    EXPECT_EQ(MIEnc_SetProp(nullptr, 3, &v, 4), 2u);
    EXPECT_EQ(MIEnc_GetProp(nullptr, 3, &v, 4), 2u);
    EXPECT_EQ(MIEnc_Scanlines(nullptr, nullptr, nullptr, nullptr), 2u);
    EXPECT_EQ(MIEnc_Destroy(e), 0u);
    // Unlike MIDec_Destroy, the encoder's destroy reports an error for null.
    EXPECT_EQ(MIEnc_Destroy(nullptr), 2u);
    MIEnc* none = nullptr;
    EXPECT_EQ(MIEnc_CreateEx(m, s, MD_FILE_JPEG, 32, 16, 0x37000777u, 0, &none), 3u);
    EXPECT_NE(MIEnc_Create(m, s, MD_FILE_GIF, 32, 16, 0x37000777u, &none), 0u);  // no GIF encoder
    EXPECT_EQ(none, nullptr);
}

// What MIEnc writes is what the save road writes for the same pixels and quality.
TEST(MIEnc, WritesWhatTheSaveRoadWrites) {
    Manager m;
    for (uint32_t colour : {0x37000777u, 0x16001777u, 0x50000811u}) {
        SCOPED_TRACE(testing::Message() << std::hex << colour);
        Bitmap pic(colour, 48, 32);
        ASSERT_EQ(MdBitmapAlloc(&pic), 0u);
        FillPicture(&pic.b, 12);
        GrowStream s;
        MIEnc* e = nullptr;
        ASSERT_EQ(MIEnc_Create(m, s, MD_FILE_JPEG, 48, 32, colour, &e), 0u);
        // Without this the encoder would keep its default of 80 and not match the save below,
        // which is given 95.
        uint32_t q = 95;
        ASSERT_EQ(MIEnc_SetProp(e, 0x2101, &q, 4), 0u);
        int32_t lines = 32;
        ASSERT_EQ(MIEnc_Scanlines(e, pic.b.plane, pic.b.pitch, &lines), 0u);
        // The encoder is destroyed before the stream is compared, so anything it writes on closing
        // is in there too.
        ASSERT_EQ(MIEnc_Destroy(e), 0u);
        GrowStream saved;
        ASSERT_EQ(MdBitmapSaveEx(m, saved, MD_FILE_JPEG, &pic.b, 95, colour), 0u);
        // Keeps two empty or nearly empty streams from passing as equal.
        EXPECT_GT(s.Bytes().size(), 300u);
        EXPECT_EQ(s.Bytes(), saved.Bytes());
    }
}

}  // namespace
