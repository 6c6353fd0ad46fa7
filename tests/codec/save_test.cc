// The save road: the JPEG encoder component's interface, bitmaps of every format saved as
// what the JPEG codec makes of their converted pixels, the codec object's bands (converted
// 32 rows at a time, one-bit rows), the band encoder and the strip encoder.
#include <cstring>

#include "save_util.h"

namespace {

using namespace codec_test;

// Returns what reached the stream even when the save is meant to fail, so a caller can check that
// a refused save wrote nothing.
std::vector<uint8_t> Save(ZOLN_CMgr* m, __tag_MBITMAP* b, uint32_t quality, uint32_t encoderFormat, MdResult want = 0) {
    GrowStream s;
    EXPECT_EQ(MdBitmapSaveEx(m, s, 2, b, quality, encoderFormat), want);
    return s.Bytes();
}

// Owns one component made without the codec object around it. It must not be copied, as both
// copies would destroy the same object.
struct Component {
    void* c = nullptr;
    const MCodecComponentOps* ops = nullptr;
    explicit Component(ZOLN_CMgr* m) {
        EXPECT_EQ(MEncoder_OQY2Create(m, &c), 0);
        // A component starts with a pointer to its table of functions, so the table is found by
        // reading a pointer at the object's address.
        ops = *static_cast<MCodecComponentOps**>(c);
    }
    ~Component() { ops->destroy(c); }
    // The value is a local copy, so a component that rewrites the buffer is not noticed through
    // this helper; the colour test below calls setProp directly for that reason.
    MdResult Set(uint32_t id, uint32_t v, uint32_t size = 4) { return ops->setProp(c, id, &v, size); }
    MdResult Get(uint32_t id, void* buffer, uint32_t size) { return ops->getProp(c, id, buffer, size); }
};

TEST(JpegEncoderComponent, OpenPropertiesAndBands) {
    Manager m;
    EXPECT_EQ(MEncoder_OQY2Create(nullptr, nullptr), 2);
    Component k(m);
    uint32_t id = 0;
    EXPECT_EQ(k.ops->getId(k.c, &id), 0u);
    EXPECT_EQ(id, 0x81002202u);
    // Before open no encoder exists: what reaches it answers 2; an unsupported colour is
    // rewritten all the same.
    uint32_t colour = 1;
    EXPECT_EQ(k.ops->setProp(k.c, 0x2002, &colour, 4), 2u);
    EXPECT_EQ(colour, 15u);
    GrowStream s;
    MCodecEncoderDesc bad{s, 64, 32, 5, {1000, 1000}};
    EXPECT_EQ(k.ops->open(k.c, &bad), 3u) << "RGB565 is no colour the component encodes from";
    MCodecEncoderDesc desc{s, 64, 32, 15, {1000, 1000}};
    // The refused open before this one leaves the object unopened, so a second try can succeed;
    // only after a success does another open answer 5.
    ASSERT_EQ(k.ops->open(k.c, &desc), 0u);
    EXPECT_EQ(k.ops->open(k.c, &desc), 5u) << "one open per object";
    struct Case {
        bool set;
        uint32_t id, size;
        MdResult want;
    };
    // The size counts as much as the id. 0x2003 is refused here with 4 bytes and accepted below
    // with the size of its structure; reading property 2 fails with 4 bytes and works with 8. An
    // id that is not known answers 2 both ways.
    const Case cases[] = {
        {true, 0x2101, 4, 0},  {true, 0x2101, 8, 2},  {true, 0x2003, 4, 3},  {true, 0x2001, 4, 3},
        {true, 0x2305, 4, 3},  {true, 0x1606, 8, 3},  {true, 0x1607, 2, 3},  {true, 0x1609, 8, 3},
        {true, 0x2304, 4, 0},  {true, 0x2304, 5, 2},  {true, 0x7777, 4, 2},  {false, 0x2001, 4, 3},
        {false, 0x2002, 4, 3}, {false, 0x2101, 4, 3}, {false, 0x2102, 4, 3}, {false, 0x7777, 4, 2},
        {false, 2, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.set) + " " + std::to_string(c.id) + " size " + std::to_string(c.size));
        // New for each case, since a call may write into it, and larger than the largest size
        // passed. On a little-endian machine its first four bytes are the number 2.
        uint8_t buffer[16] = {2, 0, 0, 0};
        EXPECT_EQ(c.set ? k.ops->setProp(k.c, c.id, buffer, c.size) : k.ops->getProp(k.c, c.id, buffer, c.size), c.want);
    }
    // The table above has set this property to 2; it goes back to 0 before rows are encoded.
    EXPECT_EQ(k.Set(0x2304, 0), 0u) << "no reduced copy";
    uint32_t v = 0;
    ASSERT_EQ(k.Get(1, &v, 4), 0u);
    EXPECT_EQ(v, 4u);
    int32_t wh[2] = {0, 0};
    ASSERT_EQ(k.Get(2, wh, 8), 0u);
    EXPECT_EQ(wh[0], 64);
    EXPECT_EQ(wh[1], 32);
    // The return code is not looked at; -7 is a value the call would not write, so it shows that
    // the buffer was left alone.
    int32_t untouched[2] = {-7, -7};
    k.Get(0x2305, untouched, 8);
    EXPECT_EQ(untouched[0], -7) << "no reduced-size copy is configured";
    // `back` starts with a pointer that is not null, so the null found afterwards must have been
    // written by the call.
    oqyJpgProgressInfo none{nullptr, nullptr}, back{nullptr, &v};
    EXPECT_EQ(k.ops->setProp(k.c, 0x2003, &none, sizeof none), 0u);
    EXPECT_EQ(k.Get(0x2003, &back, sizeof back), 0u);
    EXPECT_EQ(back.userData, nullptr);
    // Two bands of the 32 rows; the stream is complete after the last one.
    Bitmap b(0x50000811u, 64, 32);
    ASSERT_EQ(MdBitmapAlloc(&b), 0u);
    FillPicture(&b.b, 3);
    int32_t lines = 16;
    ASSERT_EQ(k.ops->scanlines(k.c, b.b.plane, b.b.pitch, nullptr, &lines), 0u);
    // Looks at the last byte only: a finished JPEG ends in FF D9.
    EXPECT_EQ(s.Bytes().size() > 2 && s.Bytes().back() == 0xD9, false) << "not finished after the first band";
    // Starts 16 luma rows down, which is 8 rows in each chroma plane, as 4:2:0 has half as many.
    uint8_t* second[3] = {b.b.plane[0] + 16 * b.b.pitch[0], b.b.plane[1] + 8 * b.b.pitch[1], b.b.plane[2] + 8 * b.b.pitch[2]};
    ASSERT_EQ(k.ops->scanlines(k.c, second, b.b.pitch, nullptr, &lines), 0u);
    const auto bytes = s.Bytes();
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(bytes[bytes.size() - 2], 0xFF);
    EXPECT_EQ(bytes[bytes.size() - 1], 0xD9);
    // Both bands together gave the 32 rows announced at open, so the component takes no more.
    EXPECT_EQ(k.ops->scanlines(k.c, b.b.plane, b.b.pitch, nullptr, &lines), 4103u) << "past the last line";
}

// Every format the engine hands over saves as the codec's file of its pixels converted to
// 4:2:0; the planar 4:2:0 ids go straight to the encoder.
TEST(SaveBitmap, EqualsTheCodecOnConvertedPixels) {
    Manager m;
    const uint32_t formats[] = {0x50000811u, 0x15000454u, 0x37000777u, 0x37001777u, 0x70001002u, 0x16000777u};
    // The sizes cover whole blocks (64 x 48), odd sides (101 x 75) and a picture of several 32-row
    // bands with a short rest (130 = 4 * 32 + 2).
    const int32_t sizes[][2] = {{64, 48}, {101, 75}, {16, 130}};
    for (uint32_t f : formats) {
        for (const auto& wh : sizes) {
            SCOPED_TRACE(std::to_string(f) + " " + std::to_string(wh[0]) + "x" + std::to_string(wh[1]));
            Bitmap b(f, wh[0], wh[1]);
            ASSERT_EQ(MdBitmapAlloc(&b), 0u);
            FillPicture(&b.b, f ^ static_cast<uint32_t>(wh[0]));
            // The files must be equal byte for byte, so a different conversion, a seam between
            // bands or another header would all fail.
            for (uint32_t q : {98u, 75u}) EXPECT_EQ(Save(m, &b, q, f), Reference420(b.b, q)) << "quality " << q;
        }
    }
}

// The colours the encoder works in directly: the planar layouts and grey.
TEST(SaveBitmap, EncoderLayouts) {
    Manager m;
    struct Case {
        uint32_t format, jpegFormat, sampling;
    };
    const Case cases[] = {
        {0x50000810u, OQY_JPG_FORMAT_YUV422, OQY_JPG_SAMPLING_422},
        {0x50000801u, OQY_JPG_FORMAT_YUV440, OQY_JPG_SAMPLING_440},
        {0x50000800u, OQY_JPG_FORMAT_YUV444, OQY_JPG_SAMPLING_444},
        {0x64000000u, OQY_JPG_FORMAT_GREY, OQY_JPG_SAMPLING_GREY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // 72 x 40 is no multiple of 16 either way, so each layout has to deal with partial blocks
        // where its block is 16 wide or high.
        Bitmap b(c.format, 72, 40);
        ASSERT_EQ(MdBitmapAlloc(&b), 0u);
        FillPicture(&b.b, c.format);
        // The expected file is made from the bitmap's own planes, with no conversion, so any
        // conversion on the way would show.
        EXPECT_EQ(Save(m, &b, 90, c.format), EncodeDirect(b.b.plane, b.b.pitch, 72, 40, c.jpegFormat, c.sampling, 90));
    }
}

TEST(SaveBitmap, QualityArgumentsAndFailingStreams) {
    Manager m;
    Bitmap b(0x50000811u, 48, 32);
    ASSERT_EQ(MdBitmapAlloc(&b), 0u);
    FillPicture(&b.b, 9);
    EXPECT_EQ(Save(m, &b, 0, b.b.format), Save(m, &b, 3, b.b.format)) << "quality below 3 is raised to 3";
    // Shows that the floor is at 3 and no higher: 4 already gives another file.
    EXPECT_NE(Save(m, &b, 3, b.b.format), Save(m, &b, 4, b.b.format));
    EXPECT_EQ(Save(m, &b, 100, b.b.format), Reference420(b.b, 100));
    EXPECT_TRUE(Save(m, &b, 101, b.b.format, 2).empty()) << "refused before anything is written";
    // A -1 passed as unsigned is a huge quality and is refused, not raised to 3 as a small one
    // would be.
    EXPECT_TRUE(Save(m, &b, 0xFFFFFFFFu, b.b.format, 2).empty());
    {
        GrowStream s;
        ASSERT_EQ(MdBitmapSave(m, s, 2, &b), 0u);
        // The call without a quality saves at 90.
        EXPECT_EQ(s.Bytes(), Reference420(b.b, 90));
    }
    // All the refused saves that follow share this stream, so the one size check after them covers
    // them together.
    GrowStream s;
    EXPECT_EQ(MdBitmapSaveEx(nullptr, s, 2, &b, 90, b.b.format), 2u);
    EXPECT_EQ(MdBitmapSaveEx(m, nullptr, 2, &b, 90, b.b.format), 2u);
    EXPECT_EQ(MdBitmapSaveEx(m, s, 2, nullptr, 90, b.b.format), 2u);
    EXPECT_EQ(MdBitmapSaveEx(m, s, 0, &b, 90, b.b.format), 2u);
    EXPECT_EQ(MdBitmapSave(m, s, 4, &b), 3u);
    EXPECT_EQ(MdBitmapSaveEx(m, s, 32, &b, 90, b.b.format), 3u);
    EXPECT_EQ(MdBitmapSaveEx(m, s, 8, &b, 90, b.b.format), 2u) << "no PNG encoder: 0x80000 narrowed";
    Manager bare(false);
    EXPECT_EQ(MdBitmapSaveEx(bare, s, 2, &b, 90, b.b.format), 2u);
    Bitmap unknown(0x12345678u, 48, 32);
    // The plane is borrowed so that the save gets past the check for missing planes and fails on
    // the format, with 3 and not 2.
    unknown.b.plane[0] = b.b.plane[0];
    EXPECT_EQ(MdBitmapSaveEx(m, s, 2, &unknown.b, 90, b.b.format), 3u);
    // Taken out again, so that the pixels have a single owner when the bitmaps go.
    unknown.b.plane[0] = nullptr;
    Bitmap empty(0x50000811u, 48, 32);
    EXPECT_EQ(MdBitmapSaveEx(m, s, 2, &empty, 90, empty.b.format), 2u) << "no planes";
    Bitmap narrow(0x37000777u, 48, 32);
    ASSERT_EQ(MdBitmapAlloc(&narrow), 0u);
    narrow.b.pitch[0] = 100;
    EXPECT_EQ(MdBitmapSaveEx(m, s, 2, &narrow, 90, narrow.b.format), 3u) << "rows of 192 bytes in a pitch of 100";
    EXPECT_EQ(MStreamGetSize(s), 0);
    // A stream that stops taking bytes: the write failure comes back.
    for (uint32_t f : {0x50000811u, 0x37000777u}) {
        Bitmap big(f, 160, 120);
        ASSERT_EQ(MdBitmapAlloc(&big), 0u);
        FillPicture(&big.b, 4);
        // 600 bytes are too few for a picture of 160 x 120 at quality 98. Both the direct and the
        // converted path must report the write that fails.
        std::vector<uint8_t> room(600, 0);
        MStream* fixed = MStreamOpenFromMemoryBlock(room.data(), static_cast<int32_t>(room.size()));
        EXPECT_EQ(MdBitmapSaveEx(m, fixed, 2, &big, 98, f), 4103u) << f;
        MStreamClose(fixed);
    }
}

// A component that records what reaches it: the bands of the converted path and of the
// one-bit path.
struct Recorder {
    // Has to stay the first member: the table is looked up through a pointer at the start of the
    // object.
    const MCodecComponentOps* ops;
    MCodecComponentOps table;
    uint32_t colour;
    int32_t width = 0, height = 0;
    std::vector<int32_t> bands;
    std::vector<uint8_t> picture[3];  // rows as they arrived, tightly packed
};
// The recorder made last. The codec destroys it, so tests must read it before MCodec_Destroy.
Recorder* gRecorder = nullptr;
// Copied into a recorder when it is made, so it must be set before MCodec_EncodeCreate.
uint32_t gRecorderColour = 15;

// The factory that the tests register. The table's entries are lambdas without captures, as they
// must turn into plain function pointers; they reach their state through the component pointer.
int32_t CreateRecorder(ZOLN_CMgr*, void** out) {
    auto* r = new Recorder;
    r->colour = gRecorderColour;
    r->table.open = [](MCodecComponent c, void* d) -> MdResult {
        auto* self = static_cast<Recorder*>(c);
        const auto* desc = static_cast<const MCodecEncoderDesc*>(d);
        self->width = desc->width;
        self->height = desc->height;
        // Only the recorder's own colour opens; any other answers 3, just as the JPEG component
        // does.
        return desc->colour == self->colour ? 0u : 3u;
    };
    r->table.destroy = [](MCodecComponent c) -> MdResult {
        delete static_cast<Recorder*>(c);
        return 0;
    };
    r->table.getId = [](MCodecComponent, uint32_t* id) -> MdResult {
        *id = 0x81002300u;
        return 0;
    };
    r->table.version = MdComponentVersion;
    r->table.getProp = [](MCodecComponent, MCodecPropID, void*, uint32_t) -> MdResult { return 2; };
    r->table.setProp = [](MCodecComponent c, MCodecPropID id, void* buffer, uint32_t) -> MdResult {
        // Writes the recorder's colour over the caller's, as the JPEG component turned 1 into 15
        // above. This is how a caller learns what to convert to.
        if (id == 0x2002) std::memcpy(buffer, &static_cast<Recorder*>(c)->colour, 4);
        return 0;
    };
    r->table.scanlines = [](MCodecComponent c, uint8_t* planes[3], int32_t pitches[3], int32_t*, int32_t* n) -> MdResult {
        auto* self = static_cast<Recorder*>(c);
        // Rows are copied out during the call, so the recording stays good even if the same buffer
        // is filled again for the next band.
        self->bands.push_back(*n);
        const bool oneBit = self->colour == 22;
        // Without the pitch's padding: a one-bit row of 45 pixels has (45 + 7) / 8 = 6 bytes.
        // Chroma is rounded down, so for a width of 37 it keeps 18 of the 19 samples.
        const int32_t bytes[3] = {oneBit ? (self->width + 7) / 8 : self->width, self->width / 2, self->width / 2};
        for (int p = 0; p < (oneBit ? 1 : 3) && planes[p]; ++p) {
            // Chroma rows are rounded up, so a last band of 9 rows brings 5.
            const int32_t rows = p == 0 ? *n : (*n + 1) / 2;
            for (int32_t y = 0; y < rows; ++y)
                self->picture[p].insert(self->picture[p].end(), planes[p] + y * pitches[p], planes[p] + y * pitches[p] + bytes[p]);
        }
        return 0;
    };
    r->ops = &r->table;
    gRecorder = r;
    *out = r;
    return 0;
}

TEST(CodecEncoding, ConvertedBandsOf32Rows) {
    Manager m;
    ASSERT_EQ(ZOLN_RegisterEx(m, 0x81002300u, 0x2000000u, 1, 3, CreateRecorder), 0);
    gRecorderColour = 15;
    // 64 x 100 gives the bands 32, 32, 32 and 4; 37 x 41 gives 32 and 9 and has odd sides.
    for (const auto& wh : {std::pair<int32_t, int32_t>{64, 100}, {37, 41}}) {
        const int32_t w = wh.first, h = wh.second;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Bitmap b(0x15000454u, w, h);
        ASSERT_EQ(MdBitmapAlloc(&b), 0u);
        FillPicture(&b.b, 12);
        GrowStream s;
        MCodecEncoderDesc desc{s, w, h, 5, {1000, 1000}};
        MCodec* c = nullptr;
        ASSERT_EQ(MCodec_EncodeCreate(m, &desc, MD_FILE_BMP, 0, &c), 0u);
        EXPECT_EQ(desc.colour, 15u) << "the component's colour comes back in the descriptor";
        uint32_t rgb565 = 5;
        // The caller's colour has to be set after creation, as creation replaced the one in the
        // descriptor by the component's.
        ASSERT_EQ(MCodec_SetProp(c, 0x2002, &rgb565, 4), 0u);
        int32_t n = h;
        ASSERT_EQ(MCodec_EncodeScanlines(c, b.b.plane, b.b.pitch, &n), 0u);
        EXPECT_EQ(n, h) << "the caller's count is not changed";
        std::vector<int32_t> want;
        for (int32_t y = 0; y < h; y += 32) want.push_back(std::min(32, h - y));
        EXPECT_EQ(gRecorder->bands, want);
        // The bands make up what one conversion of the whole picture gives.
        const int32_t pitch = w, cp = (w + 1) / 2;
        // The rows are packed without padding, like those in the recorder, so the vectors can be
        // compared whole. At 37 x 41 a chroma plane has 19 * 21 = 399 bytes.
        std::vector<uint8_t> y(static_cast<size_t>(pitch) * h), u(static_cast<size_t>(cp) * ((h + 1) / 2)),
            v(u.size());
        uint8_t* planes[3] = {y.data(), u.data(), v.data()};
        int32_t pitches[3] = {pitch, cp, cp};
        const MPPImageDesc dst{0x50001811u, w, h, nullptr}, src{0x15000454u, w, h, nullptr};
        MPPParams params{};
        // 2 when both sides are even, as for 64 x 100, and 1 for 37 x 41.
        params.blockMode = (w % 2 == 0 && h % 2 == 0) ? 2 : 1;
        params.alpha = 255;
        MPPHandle* pp = nullptr;
        ASSERT_EQ(MPPCreate(&dst, &src, &params, &pp), 0);
        ASSERT_EQ(MPProcess(pp, planes, nullptr, pitches, b.b.plane, b.b.pitch), 0);
        MPPDestroy(pp);
        EXPECT_EQ(gRecorder->picture[0], y);
        // Chroma is compared for even widths only, since the recorder leaves out the last sample
        // of an odd row.
        if (w % 2 == 0) {
            EXPECT_EQ(gRecorder->picture[1], u);
            EXPECT_EQ(gRecorder->picture[2], v);
        }
        MCodec_Destroy(c);
    }
    // Pixels already in the component's colour go through as they are, in one band.
    Bitmap yuv(0x50000811u, 40, 70);
    // The planes are not filled, as only the size of the band matters here.
    ASSERT_EQ(MdBitmapAlloc(&yuv), 0u);
    GrowStream s;
    MCodecEncoderDesc desc{s, 40, 70, 15, {1000, 1000}};
    MCodec* c = nullptr;
    ASSERT_EQ(MCodec_EncodeCreate(m, &desc, MD_FILE_BMP, 0, &c), 0u);
    int32_t n = 70;
    ASSERT_EQ(MCodec_EncodeScanlines(c, yuv.b.plane, yuv.b.pitch, &n), 0u);
    EXPECT_EQ(gRecorder->bands, std::vector<int32_t>{70});
    // So does MCodec_EncodeData, whatever the caller's colour.
    uint32_t bgra = 37;
    ASSERT_EQ(MCodec_SetProp(c, 0x2002, &bgra, 4), 0u);
    // Cleared so that the 70 found next can only come from this call.
    gRecorder->bands.clear();
    ASSERT_EQ(MCodec_EncodeData(c, yuv.b.plane[0], yuv.b.pitch[0]), 0u);
    EXPECT_EQ(gRecorder->bands, std::vector<int32_t>{70});
    uint32_t three = 15;
    EXPECT_EQ(MCodec_SetProp(c, 3, &three, 4), 3u) << "an encoder has no output colour";
    EXPECT_EQ(MCodec_DecodeScanlines(c, yuv.b.plane, yuv.b.pitch, nullptr, &n), 5u);
    MCodec_Destroy(c);
    // No component for the format, or one that is unknown.
    EXPECT_EQ(MCodec_EncodeCreate(m, &desc, MD_FILE_SVG, 0, &c), 0x80000u);
    EXPECT_EQ(MCodec_EncodeCreate(m, &desc, 0x40000u, 0, &c), 3u);
    // A width of 0 is refused with 2.
    MCodecEncoderDesc zero{s, 0, 70, 15, {1000, 1000}};
    EXPECT_EQ(MCodec_EncodeCreate(m, &zero, MD_FILE_JPEG, 0, &c), 2u);
}

TEST(CodecEncoding, OneBitRows) {
    Manager m;
    ASSERT_EQ(ZOLN_RegisterEx(m, 0x81002300u, 0x2000000u, 1, 3, CreateRecorder), 0);
    gRecorderColour = 22;
    // 45 pixels leave 3 unused bits in the sixth byte of a row, and 70 rows leave a last band of
    // 6.
    const int32_t w = 45, h = 70;
    Bitmap b(0x16000777u, w, h);
    ASSERT_EQ(MdBitmapAlloc(&b), 0u);
    tz_test::Rng rng(77);
    // Filled row by row, as the pitch may be larger than the 135 bytes that a row uses.
    for (int32_t y = 0; y < h; ++y) rng.Fill(b.b.plane[0] + y * b.b.pitch[0], static_cast<size_t>(3 * w));
    GrowStream s;
    MCodecEncoderDesc desc{s, w, h, 22, {1000, 1000}};
    MCodec* c = nullptr;
    ASSERT_EQ(MCodec_EncodeCreate(m, &desc, MD_FILE_BMP, 0, &c), 0u);
    uint32_t rgb = 2;
    // The descriptor opened the recorder in its own colour, 22. Naming another colour for the
    // caller's pixels is what makes the codec convert them.
    ASSERT_EQ(MCodec_SetProp(c, 0x2002, &rgb, 4), 0u);
    int32_t n = h;
    ASSERT_EQ(MCodec_EncodeScanlines(c, b.b.plane, b.b.pitch, &n), 0u);
    EXPECT_EQ(gRecorder->bands, (std::vector<int32_t>{32, 32, 6}));
    std::vector<uint8_t> want;
    for (int32_t y = 0; y < h; ++y) {
        // Starts as zeros, so the unused bits at the end of a row are expected to be 0.
        std::vector<uint8_t> row((w + 7) / 8, 0);
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = b.b.plane[0] + y * b.b.pitch[0] + 3 * x;
            // The weights add up to 257, so a grey of 127 gives 32639 and stays 0, while 128 gives
            // 32896 and sets the bit. The leftmost pixel is the highest bit: x = 10 sets 0x20 in
            // byte 1.
            if ((p[0] * 77 + p[1] * 151 + p[2] * 29) >= 32768) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        want.insert(want.end(), row.begin(), row.end());
    }
    EXPECT_EQ(gRecorder->picture[0], want);
    MCodec_Destroy(c);
}

TEST(BandEncoder, BandsOfSixteenRows) {
    Manager m;
    Bitmap pic(0x50000811u, 48, 40);
    ASSERT_EQ(MdBitmapAlloc(&pic), 0u);
    FillPicture(&pic.b, 21);
    // MdEncoder_Create takes no quality; the band encoder works at 85, not at the 90 of
    // MdBitmapSave.
    const auto whole = Reference420(pic.b, 85);
    // A band is a bitmap over some rows of the picture.
    auto band = [&](int32_t first, int32_t rows) {
        // A copy of the structure only: the planes still belong to the picture. `first` must be
        // even, so that the chroma rows, first / 2, start at the right place.
        __tag_MBITMAP r = pic.b;
        r.height = rows;
        r.plane[0] += first * r.pitch[0];
        r.plane[1] += first / 2 * r.pitch[1];
        r.plane[2] += first / 2 * r.pitch[2];
        return r;
    };
    GrowStream s;
    int32_t size[2] = {48, 40};
    MdBandEncoder* e = nullptr;
    ASSERT_EQ(MdEncoder_Create(m, s, 2, size, 0x50000811u, &e), 0u);
    // None of the three refused bands may use up rows or write anything, or the comparison with
    // the whole file further down would fail.
    __tag_MBITMAP short8 = band(0, 8);
    EXPECT_EQ(MdEncoder_Scanlines(e, &short8), 3u) << "only the last band may be short";
    __tag_MBITMAP wrongFormat = band(0, 16);
    wrongFormat.format = 0x50001811u;
    EXPECT_EQ(MdEncoder_Scanlines(e, &wrongFormat), 2u);
    __tag_MBITMAP wrongWidth = band(0, 16);
    wrongWidth.width = 32;
    EXPECT_EQ(MdEncoder_Scanlines(e, &wrongWidth), 2u);
    for (int32_t first : {0, 16}) {
        __tag_MBITMAP r = band(first, 16);
        ASSERT_EQ(MdEncoder_Scanlines(e, &r), 0u);
    }
    // 8 rows are accepted here because they complete the 40.
    __tag_MBITMAP last = band(32, 8);
    ASSERT_EQ(MdEncoder_Scanlines(e, &last), 0u);
    EXPECT_EQ(e->rowsDone, 40);
    EXPECT_EQ(MdEncoder_Scanlines(e, &last), 2u) << "the picture is complete";
    // Compared before the encoder is destroyed: the file has to be complete as soon as its last
    // row is in.
    EXPECT_EQ(s.Bytes(), whole);
    EXPECT_EQ(MdEncoder_Destroy(e), 0u);
    EXPECT_EQ(MdEncoder_Destroy(nullptr), 2u);
    EXPECT_EQ(MdEncoder_Create(m, s, 1, size, 0x50000811u, &e), 3u);
    // A failed create sets the pointer to null, so it no longer holds the encoder destroyed above.
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(MdEncoder_Create(m, s, 2, nullptr, 0x50000811u, &e), 2u);
    // A band taller than the rest of the picture is cut to it.
    GrowStream s2;
    ASSERT_EQ(MdEncoder_Create(m, s2, 2, size, 0x50000811u, &e), 0u);
    // A band may have more than 16 rows; 32 go in with one call.
    __tag_MBITMAP first32 = band(0, 32);
    ASSERT_EQ(MdEncoder_Scanlines(e, &first32), 0u);
    __tag_MBITMAP tail = band(32, 8);
    // Claims 16 rows where the picture has only 8 left, so the encoder must stop at row 40 and not
    // read past the planes.
    tail.height = 16;
    ASSERT_EQ(MdEncoder_Scanlines(e, &tail), 0u);
    EXPECT_EQ(s2.Bytes(), whole);
    MdEncoder_Destroy(e);
}

TEST(StripEncoder, JoinedStripsEqualTheWholeSave) {
    Manager m;
    for (uint32_t f : {0x50000811u, 0x37000777u}) {
        SCOPED_TRACE(f);
        Bitmap pic(f, 72, 100);
        ASSERT_EQ(MdBitmapAlloc(&pic), 0u);
        FillPicture(&pic.b, f);
        MdStripEncoder* e = nullptr;
        ASSERT_EQ(MdMultiThread_CreateEncoder(72, 100, 2, 92, &e), 0u);
        GrowStream a, b, out;
        // The split at row 48 is a multiple of 16, so the first strip ends with a whole block row.
        // The second takes the remaining 52 rows.
        uint32_t first = 0, rows = 48;
        // Each strip gets a stream of its own. The whole picture is passed each time and `first`
        // picks the rows, unlike the band encoder, where the caller moves the planes.
        ASSERT_EQ(MdMultiThread_Encode(m, e, a, &pic, &first, &rows), 0u);
        first = 48, rows = 52;
        ASSERT_EQ(MdMultiThread_Encode(m, e, b, &pic, &first, &rows), 0u);
        ASSERT_EQ(MdMultiThread_AttachStream(e, out, a, b), 0u);
        // The seam must leave no trace: the joined file equals a save of the whole picture byte
        // for byte.
        EXPECT_EQ(out.Bytes(), Reference420(pic.b, 92));
        // A picture in one strip: written as it stands.
        GrowStream one, out1;
        first = 0, rows = 100;
        ASSERT_EQ(MdMultiThread_Encode(m, e, one, &pic, &first, &rows), 0u);
        ASSERT_EQ(MdMultiThread_AttachStream(e, out1, one, nullptr), 0u);
        EXPECT_EQ(out1.Bytes(), one.Bytes());
        // A stream that takes no more than the strip's first bytes: the end of the strip,
        // written when its encoder goes, is missing, and that is reported.
        std::vector<uint8_t> room(400, 0);
        MStream* fixed = MStreamOpenFromMemoryBlock(room.data(), static_cast<int32_t>(room.size()));
        first = 0, rows = 16;
        EXPECT_EQ(MdMultiThread_Encode(m, e, fixed, &pic, &first, &rows), 4103u);
        MStreamClose(fixed);
        // Rows outside the picture are refused.
        first = 90, rows = 20;
        // Each number alone would fit, but 90 + 20 = 110 passes the 100 rows.
        EXPECT_EQ(MdMultiThread_Encode(m, e, one, &pic, &first, &rows), 2u);
        first = 0, rows = 0;
        EXPECT_EQ(MdMultiThread_Encode(m, e, one, &pic, &first, &rows), 2u);
        // A damaged second strip: the joiner's code, and nothing written.
        std::vector<uint8_t> broken = b.Bytes();
        // Flips one bit of the last byte, which turns the D9 of an end marker into 99.
        broken[broken.size() - 1] ^= 0x40;
        MemStream bad(broken);
        GrowStream out2;
        EXPECT_EQ(MdMultiThread_AttachStream(e, out2, a, bad), 4103u);
        EXPECT_EQ(MStreamGetSize(out2), 0);
        EXPECT_EQ(MdMultiThread_DestoryEncoder(e), 0u);
    }
    MdStripEncoder* e = nullptr;
    EXPECT_EQ(MdMultiThread_CreateEncoder(72, 100, 2, 101, &e), 2u);
    EXPECT_EQ(MdMultiThread_CreateEncoder(72, 100, 1, 90, &e), 2u);
    EXPECT_EQ(MdMultiThread_CreateEncoder(72, 100, 2, 90, nullptr), 2u);
    ASSERT_EQ(MdMultiThread_CreateEncoder(72, 100, 2, 1, &e), 0u);
    // A quality of 1 is accepted and stored as 3, the same floor as for a save, while 101 was
    // refused above.
    EXPECT_EQ(e->quality, 3u);
    EXPECT_EQ(MdMultiThread_AttachStream(e, nullptr, nullptr, nullptr), 2u);
    MdMultiThread_DestoryEncoder(e);
    EXPECT_EQ(MdMultiThread_DestoryEncoder(nullptr), 2u);
}

}  // namespace
