// Hostile files through the stepwise, cropped and resizing roads: fixtures cut at many
// lengths, with bytes overwritten and bits flipped. Every call ends with a code of its
// list, streams go back where they were, and file destinations stay as they were unless
// a result replaced them.
#include "partial_util.h"

namespace {

using namespace codec_test;

const char* const kFiles[] = {"jpeg/base420.jpg", "jpeg/prog420.jpg",   "jpeg/grey.jpg",
                              "jpeg/base444_rst.jpg", "jpeg/multiscan.jpg", "codec/exif.jpg"};

bool InList(MdResult r, std::initializer_list<MdResult> list) {
    for (MdResult x : list)
        if (x == r) return true;
    return false;
}

// Success is in the list because a damaged file may still decode. The array behind a named
// initializer_list lives as long as the list, so passing it by value is fine.
const std::initializer_list<MdResult> kLoad = {0, 2, 3, 4, 4101, 4102, 4104};

// The variant picks the entry point by its remainder modulo 3 and the size by 7 and 5, while Probe
// picks the format by 4. These share no factor, so a combination returns only after 420 variants,
// more than the test reaches.
void Stepwise(ZOLN_CMgr* m, const std::vector<uint8_t>& bytes, uint32_t format, int variant) {
    MemStream s(bytes);
    Bitmap b(format, 23 + variant % 7, 17 + variant % 5);
    ASSERT_EQ(MdBitmapAlloc(&b), 0u);
    MdBitmapLoadContext* c = nullptr;
    int32_t bands = 0;
    int32_t table[256];
    // Offsets run from -4 to 4 and repeat every nine entries, so both signs are exercised.
    for (int i = 0; i < 256; ++i) table[i] = i % 9 - 4;
    const MdResult r = variant % 3 == 0   ? MdBitmapLoadStart(m, s, 2, &b.b, 2, 2, &c, &bands)
                       : variant % 3 == 1 ? MdBitmapLoadStartEx(m, s, 2, &b.b, 8, 1, &c, &bands, 1)
                                          : MdBitmapLoadStartExWithUVOffsetTable(m, s, 2, &b.b, 4, 2, &c, &bands, 1,
                                                                                  table, table);
    EXPECT_TRUE(InList(r, {0, 2, 3, 4, 4101, 4102, 0x80000})) << r;
    // A failed start must leave the context null, so there is nothing to step or end.
    if (r != 0) {
        EXPECT_EQ(c, nullptr);
        return;
    }
    MdResult step = 0;
    for (int32_t i = 0; i < bands && step == 0; ++i) {
        step = MdBitmapLoadDoStep(c);
        EXPECT_NE(step, 5u);
    }
    if (step == 0) {
        EXPECT_EQ(MdBitmapLoadEnd(c), 0u);
    }
}

void Probe(ZOLN_CMgr* m, const std::vector<uint8_t>& bytes, int variant, const std::string& dir) {
    const uint32_t formats[] = {0x50000811u, 0x15000454u, 0x37000777u, 0x70000002u};
    Stepwise(m, bytes, formats[variant % 4], variant);
    {
        MemStream s(bytes);
        // Starting one byte in lets the position checks tell a stream put back where it was from
        // one merely rewound to 0.
        MStreamSeek(s, MSTREAM_SEEK_BEGIN, 1);
        const int32_t at = MStreamTell(s);
        __tag_rect r{variant % 5, 1, 20 + variant % 3, 15};
        Bitmap b(variant % 2 ? 0x16000777u : 0x15000454u, 0, 0);
        EXPECT_TRUE(InList(MdBitmapLoadFilewithCrop(m, s, 24, 16, &r, &b.b), kLoad));
        EXPECT_EQ(MStreamTell(s), at);
        __tag_rect r2{1, 3, 21, 15};
        GrowStream out;
        EXPECT_TRUE(InList(MdBitmapJpgFileCrop(m, s, 24, 16, &r2, 2, out), kLoad));
        EXPECT_EQ(MStreamTell(s), at);
        MdBandDecoder* d = nullptr;
        int32_t size[2] = {19, 13};
        const MdResult dr = MdDecoder_Create(m, s, 0, size, formats[variant % 4], &d);
        EXPECT_TRUE(InList(dr, kLoad)) << dr;
        if (dr == 0) {
            Bitmap band(formats[variant % 4], 19, 8);
            ASSERT_EQ(MdBitmapAlloc(&band), 0u);
            // With 13 rows asked for and a band of 8, two calls cover the picture, so a third asks
            // for rows past its end.
            for (int i = 0; i < 3 && MdDecoder_Scanlines(d, &band.b) == 0; ++i) {
            }
            MdDecoder_Destroy(d);
        }
        EXPECT_EQ(MStreamTell(s), at);
        GrowStream resized;
        // Odd variants use budget 0, a single encode without a limit; even ones search for a fit
        // in 2500 bytes.
        EXPECT_TRUE(InList(MdFileResizeStream(m, s, 30, 20, variant % 2 ? 0 : 2500, resized),
                           {0, 2, 3, 4, 4097, 4101, 4102, 4103, 4104}));
    }
    // File destinations: untouched unless a result replaced them.
    const std::string src = dir + "/src.jpg", dst = dir + "/dst.jpg";
    ASSERT_TRUE(tz_test::WriteFile(src, bytes));
    const std::vector<uint8_t> old(64, 0x77);
    ASSERT_TRUE(tz_test::WriteFile(dst, old));
    // Only a failure is checked here: the 64 old bytes must still be there. A success may write
    // any content.
    if (MdFileResize(m, src.c_str(), 30, 20, 3000, dst.c_str()) != 0) {
        EXPECT_EQ(tz_test::ReadFile(dst), old);
    }
    // The resize above may have replaced the file, so the old bytes are put back before the crop
    // is tried.
    ASSERT_TRUE(tz_test::WriteFile(dst, old));
    __tag_rect r{0, 0, 12, 10};
    if (MdBitmapJpgFileCrop2(m, src.c_str(), 24, 16, &r, 2, dst.c_str()) != 0) {
        EXPECT_EQ(tz_test::ReadFile(dst), old);
    }
}

TEST(PartialRobust, CutOverwrittenAndFlippedFiles) {
    Manager m;
    const std::string dir = tz_test::TempDir();
    tz_test::Rng rng(61);
    int variant = 0;
    for (const char* name : kFiles) {
        SCOPED_TRACE(name);
        const auto bytes = Fixture(name);
        // Gives at most 24 cuts per file, the first of them empty. For 1000 bytes the step is 42
        // and the cuts are 0, 42, up to 966. Adding 1 keeps the step from being 0 on a file under
        // 24 bytes.
        const size_t step = bytes.size() / 24 + 1;
        for (size_t n = 0; n < bytes.size(); n += step)
            Probe(m, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n)), variant++, dir);
        for (int round = 0; round < 16; ++round) {
            std::vector<uint8_t> v = bytes;
            for (int k = 0; k < 4; ++k) {
                // Damage starts at offset 2, which keeps the JPEG start marker, so the files get
                // past a check of those two bytes and the damage reaches later parsing.
                const size_t at = static_cast<size_t>(rng.Range(2, static_cast<int64_t>(v.size()) - 1));
                // Odd rounds overwrite whole bytes, even rounds flip one bit in each chosen byte.
                if (round % 2) v[at] = static_cast<uint8_t>(rng.Next());
                else v[at] ^= static_cast<uint8_t>(1u << (rng.Next() % 8));
            }
            Probe(m, v, variant++, dir);
        }
    }
}

}  // namespace
