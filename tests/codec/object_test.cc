// The codec object over the JPEG decoder component: lookup and opening, its own
// properties, colour conversion outside post-processor mode, and region decoding at a zoom.
#include "codec_test_util.h"

namespace {

using namespace codec_test;

int32_t FailingCreate(ZOLN_CMgr* m, void** out) {
    // A JPEG decoder that never opens: the next candidate must be used.
    const int32_t r = MDecoder_OQY2Create(m, out);
    if (r == 0) {
        // Static, because the component keeps the pointer after this function returns. The real
        // table is copied and only open is replaced: destroy still works, and ordinary JPEG
        // decoders keep their own table.
        static MCodecComponentOps ops;
        ops = **static_cast<MCodecComponentOps**>(*out);
        ops.open = [](MCodecComponent, void*) -> MdResult { return 3; };
        *static_cast<MCodecComponentOps**>(*out) = &ops;
    }
    return r;
}

TEST(CodecObject, LookupOpenAndProperties) {
    Manager m;
    // Zeroed beforehand, so the check that ids[1] is 0 shows that just one component was listed.
    uint32_t ids[10] = {0};
    ASSERT_EQ(MdUtilsFindCodecComponents(m, 0x1000002u, ids, 10), 0u);
    EXPECT_EQ(ids[0], 0x81001202u);
    EXPECT_EQ(ids[1], 0u);
    // No match has a code of its own, 0x80000, distinct from the 2 given for a null manager.
    EXPECT_EQ(MdUtilsFindCodecComponents(m, 0x100000Au, ids, 10), 0x80000u);
    EXPECT_EQ(MdUtilsFindCodecComponents(nullptr, 0x1000002u, ids, 10), 2u);
    // A higher-priority decoder that fails to open is passed over.
    ASSERT_EQ(ZOLN_RegisterEx(m, 0x81001300u, 0x1000000u, 0xFFFFu, 5, FailingCreate), 0);
    ASSERT_EQ(MdUtilsFindCodecComponents(m, 0x1000002u, ids, 10), 0u);
    EXPECT_EQ(ids[0], 0x81001300u);
    EXPECT_EQ(ids[1], 0x81001202u);
    MemStream s(Fixture("jpeg/base420.jpg"));
    MCodec* c = nullptr;
    // Succeeds although the first candidate's open returns 3, which shows that creation went on to
    // the second one in the list.
    ASSERT_EQ(MCodec_DecodeCreate(m, s, 0, &c), 0u);
    uint32_t colour = 0;
    EXPECT_EQ(MCodec_GetProp(c, 3, &colour, 0), 0u) << "the output colour answers whatever the size";
    EXPECT_EQ(colour, 15u);
    int32_t wh[2] = {0, 0};
    EXPECT_EQ(MCodec_GetProp(c, 2, wh, 8), 0u);
    EXPECT_EQ(wh[0], 100);
    __tag_rect crop{0, 0, 10, 10};
    // A rectangle takes 16 bytes; 12 are refused here, whereas the component itself, in the last
    // test, accepts the short call and ignores it.
    EXPECT_EQ(MCodec_SetProp(c, 0x100A, &crop, 12), 2u);
    uint32_t bad = 0x1234, good = 0x2000;
    EXPECT_EQ(MCodec_SetProp(c, 5, &bad, 4), 2u);
    EXPECT_EQ(MCodec_SetProp(c, 5, &good, 4), 0u);
    EXPECT_EQ(MCodec_SetProp(c, 15, nullptr, 4), 2u);
    uint32_t same = 15;
    EXPECT_EQ(MCodec_SetProp(c, 3, &same, 4), 0u);
    EXPECT_EQ(MCodec_GetProp(c, 0x7777, &colour, 4), 2u) << "ids the component does not know";
    EXPECT_EQ(MCodec_DecodeData(c, 1.5, nullptr, nullptr, 0), 5u);
    EXPECT_EQ(MCodec_Destroy(c), 0u);
    EXPECT_EQ(MCodec_Destroy(nullptr), 2u);
    // A stream of no known type: nothing is created and the stream is where it was.
    MemStream text(std::vector<uint8_t>(64, 'a'));
    // Starts at 7 and not at 0, so that a detector which merely rewinds to the beginning would be
    // caught.
    MStreamSeek(text, MSTREAM_SEEK_BEGIN, 7);
    EXPECT_EQ(MCodec_DecodeCreate(m, text, 0, &c), 3u);
    EXPECT_EQ(MStreamTell(text), 7);
    // Every candidate skipped.
    const uint32_t skip[2] = {0x81001300u, 0x81001202u};
    MemStream s2(Fixture("jpeg/base420.jpg"));
    // Both ids registered for this type are on the skip list, so no candidate is left, and the
    // call fails although the stream is a good JPEG.
    EXPECT_EQ(MCodec_CreateDecoderEx(m, s2, 2, 0, skip, 2, &c), 2u);
}

TEST(CodecObject, ConvertedBandsAndZoomedRegions) {
    Manager m;
    const auto bytes = Fixture("jpeg/base420.jpg");
    // The load into BGRA at half size is the reference.
    Bitmap ref(0x37000777u, 50, 50);
    MemStream s0(bytes);
    ASSERT_EQ(MdBitmapLoad(m, s0, 2, &ref), 0u);
    MemStream s(bytes);
    MCodec* c = nullptr;
    ASSERT_EQ(MCodec_DecodeCreate(m, s, 0, &c), 0u);
    std::vector<uint8_t> out(50 * 4 * 50, 0);
    // The output colour is still the planar 15 here, which cannot go into one buffer with one
    // pitch. Setting a packed colour first, as below, is what makes the call work.
    ASSERT_EQ(MCodec_DecodeData(c, 0.5, nullptr, out.data(), 200), 3u) << "planar output is no row of bytes";
    uint32_t bgra = 37;
    ASSERT_EQ(MCodec_SetProp(c, 3, &bgra, 4), 0u);
    ASSERT_EQ(MCodec_DecodeData(c, 0.5, nullptr, out.data(), 200), 0u);
    for (int32_t y = 0; y < 50; ++y)
        ASSERT_EQ(std::memcmp(out.data() + 200 * y, ref.b.plane[0] + ref.b.pitch[0] * y, 200), 0) << y;
    // A region at full size: the rows start at the region's corner.
    __tag_rect region{16, 8, 40, 20};
    // The region is 40 - 16 = 24 pixels wide and 20 - 8 = 12 rows high, so a packed row takes 96
    // bytes. The matching bytes of the full picture start at row 8, 64 bytes in.
    std::vector<uint8_t> part(24 * 4 * 12, 0);
    ASSERT_EQ(MCodec_DecodeData(c, 1.0, &region, part.data(), 96), 0u);
    Bitmap full(0x37000777u, 100, 100);
    MemStream s1(bytes);
    ASSERT_EQ(MdBitmapLoad(m, s1, 2, &full), 0u);
    for (int32_t y = 0; y < 12; ++y)
        ASSERT_EQ(std::memcmp(part.data() + 96 * y, full.b.plane[0] + full.b.pitch[0] * (y + 8) + 4 * 16, 96), 0) << y;
    __tag_rect outside{200, 0, 210, 10};
    EXPECT_EQ(MCodec_DecodeData(c, 1.0, &outside, part.data(), 96), 2u);
    // Outside post-processor mode a band arrives in the converted colour.
    MCodec_Destroy(c);
    MemStream s3(bytes);
    ASSERT_EQ(MCodec_DecodeCreate(m, s3, 0, &c), 0u);
    ASSERT_EQ(MCodec_SetProp(c, 3, &bgra, 4), 0u);
    // Has 112 rows for a picture of 100: the next multiple of the 16-row JPEG block, leaving room
    // for a last block written in full.
    std::vector<uint8_t> band(100 * 4 * 112, 0);
    uint8_t* planes[3] = {band.data(), nullptr, nullptr};
    int32_t pitches[3] = {400, 0, 0};
    int32_t first = -1, lines = 100;
    ASSERT_EQ(MCodec_DecodeScanlines(c, planes, pitches, &first, &lines), 0u);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(lines, 100);
    for (int32_t y = 0; y < 100; ++y)
        ASSERT_EQ(std::memcmp(band.data() + 400 * y, full.b.plane[0] + full.b.pitch[0] * y, 400), 0) << y;
    MCodec_Destroy(c);
}

TEST(JpegComponent, GeometryOfAnOddPicture) {
    // 101 x 75 4:2:0 made at test time.
    TZ_REQUIRE_PEERS("cjpeg", "convert");
    const std::string dir = tz_test::TempDir(), file = dir + "/odd.jpg";
    ASSERT_EQ(tz_test::RunCommand("convert -size 101x75 gradient:red-blue ppm:- | cjpeg -sample 2x2 > " + tz_test::ShellQuote(file)), 0);
    Manager m;
    MemStream s(tz_test::ReadFile(file));
    void* comp = nullptr;
    ASSERT_EQ(MDecoder_OQY2Create(m, &comp), 0);
    const MCodecComponentOps* ops = *static_cast<MCodecComponentOps**>(comp);
    ASSERT_EQ(ops->open(comp, s.get()), 0u);
    int32_t v[3] = {0, 0, 0};
    ASSERT_EQ(ops->getProp(comp, 2, v, 8), 0u);
    EXPECT_EQ(v[0], 101); EXPECT_EQ(v[1], 75);
    ASSERT_EQ(ops->getProp(comp, 0x1007, v, 8), 0u);
    // The output size is rounded up to whole chroma samples, 101 x 75 to 102 x 76, unlike the
    // picture size read above.
    EXPECT_EQ(v[0], 102); EXPECT_EQ(v[1], 76);
    ASSERT_EQ(ops->getProp(comp, 0xFF01, v, 8), 0u);
    EXPECT_EQ(v[0], 16); EXPECT_EQ(v[1], 16);
    ASSERT_EQ(ops->getProp(comp, 0x1505, v, 12), 0u);
    // 101 rounded up to whole 16-pixel blocks is 112, and each chroma row is half of that.
    EXPECT_EQ(v[0], 112); EXPECT_EQ(v[1], 56); EXPECT_EQ(v[2], 56);
    uint32_t colour = 0;
    ASSERT_EQ(ops->getProp(comp, 0x1008, &colour, 4), 0u);
    EXPECT_EQ(colour, 15u);
    int32_t size[2] = {50, 38};
    // Half size is derived from 102 x 76, so 51 x 38 is accepted below and 50 x 38, half of 101
    // rounded down, is not.
    EXPECT_EQ(ops->setProp(comp, 0x1007, size, 8), 3u);
    size[0] = 51;
    EXPECT_EQ(ops->setProp(comp, 0x1007, size, 8), 0u);
    __tag_rect r;
    ASSERT_EQ(ops->getProp(comp, 0x1006, &r, 16), 0u);
    EXPECT_EQ(r.right, 51); EXPECT_EQ(r.bottom, 38);
    // At 1/2 the last column lies half past the picture: it copies its left neighbour.
    std::vector<uint8_t> y(64 * 48, 0), u(32 * 24, 0), w(32 * 24, 0);
    uint8_t* planes[3] = {y.data(), u.data(), w.data()};
    int32_t pitches[3] = {64, 32, 32};
    int32_t first = -1, lines = 0;
    ASSERT_EQ(ops->scanlines(comp, planes, pitches, &first, &lines), 0u);
    EXPECT_EQ(lines, 38);
    // Column 50 at half size covers source columns 100 and 101, and the picture ends at 100. The
    // check holds it equal to column 49 in every row delivered.
    for (int32_t row = 0; row < 38; ++row) EXPECT_EQ(y[64 * row + 50], y[64 * row + 49]);
    __tag_rect wrongSize{0, 0, 5, 5};
    EXPECT_EQ(ops->setProp(comp, 0x1006, &wrongSize, 12), 0u);
    ASSERT_EQ(ops->getProp(comp, 0x1006, &r, 16), 0u);
    EXPECT_EQ(r.right, 51) << "a 12-byte rectangle changes nothing";
    EXPECT_EQ(ops->destroy(comp), 0u);
}

}  // namespace
