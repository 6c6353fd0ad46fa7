// Hostile files through loading and file information: every fixture cut at many lengths
// and with bytes overwritten. Results stay in the narrowed lists, the stream goes back to
// where it was, and a bitmap the load allocated is freed again.
#include "codec_test_util.h"

namespace {

using namespace codec_test;

const char* const kFiles[] = {"jpeg/base420.jpg", "jpeg/prog420.jpg", "jpeg/prog_sa.jpg", "jpeg/base444_rst.jpg",
                              "jpeg/grey.jpg",    "jpeg/multiscan.jpg", "codec/exif.jpg",   "codec/tiny.gif",
                              "codec/le.tif",     "codec/be.tif",       "codec/icon.ico",   "codec/tiny.bmp"};

bool InList(MdResult r, std::initializer_list<MdResult> list) {
    for (MdResult x : list)
        if (x == r) return true;
    return false;
}

void Probe(ZOLN_CMgr* m, const std::vector<uint8_t>& bytes, uint32_t format, int32_t w, int32_t h) {
    MemStream s(bytes);
    MStreamSeek(s, MSTREAM_SEEK_BEGIN, 1);
    const int32_t at = MStreamTell(s);  // 0 for an empty stream
    MdImgFileInfo info;
    EXPECT_TRUE(InList(MdGetImgFileInfo(m, s, &info), {0, 2, 3, 4, 4101, 4102}));
    EXPECT_EQ(MStreamTell(s), at);
    Bitmap b(format, w, h);
    const MdResult r = MdBitmapLoad(m, s, 0, &b);
    EXPECT_TRUE(InList(r, {0, 2, 3, 4, 4101, 4102, 4104})) << r;
    EXPECT_EQ(MStreamTell(s), at);
    if (r != 0 && w == 0) {
        EXPECT_EQ(b.b.plane[0], nullptr);
    }
}

TEST(Robust, CutAndOverwrittenFiles) {
    Manager m;
    tz_test::Rng rng(51);
    const uint32_t formats[] = {0x50000811u, 0x37000777u, 0x70000002u};
    for (const char* name : kFiles) {
        SCOPED_TRACE(name);
        const auto bytes = Fixture(name);
        const size_t step = bytes.size() / 40 + 1;
        for (size_t n = 0; n < bytes.size(); n += step) {
            Probe(m, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n)),
                  formats[n % 3], n % 2 ? 0 : 23, n % 2 ? 0 : 17);
        }
        for (int round = 0; round < 30; ++round) {
            std::vector<uint8_t> v = bytes;
            for (int k = 0; k < 4; ++k) v[static_cast<size_t>(rng.Range(2, static_cast<int64_t>(v.size()) - 1))] = static_cast<uint8_t>(rng.Next());
            Probe(m, v, formats[round % 3], round % 2 ? 0 : 40, round % 2 ? 0 : 30);
        }
    }
}

}  // namespace
