// Resizing to a size within a byte budget: the result fits, has the size, and is the
// encode at the first quality of the search that fits (the one before it does not); the
// single encode of budget 0; refusals; the destination file kept on failure; the copy.
#include <unistd.h>

#include <climits>

#include "partial_util.h"

namespace {

using namespace codec_test;

std::vector<uint8_t> ResizeStream(ZOLN_CMgr* m, const std::vector<uint8_t>& jpeg, int32_t w, int32_t h,
                                  int32_t budget, MdResult* r) {
    MemStream src(jpeg);
    GrowStream dst;
    *r = MdFileResizeStream(m, src, w, h, budget, dst);
    return dst.Bytes();
}

// The direct search's encode at one quality (nothing refused for size).
std::vector<uint8_t> DirectAt(ZOLN_CMgr* m, const std::vector<uint8_t>& jpeg, int32_t w, int32_t h, uint32_t q) {
    MemStream src(jpeg);
    GrowStream dst;
    uint32_t last = 0;
    EXPECT_EQ(MdFileReencodeToSize(m, src, dst, w, h, INT32_MAX, 1, 1, q, &last), 0u);
    EXPECT_EQ(last, q);
    return dst.Bytes();
}

// The full search's encode at one quality.
std::vector<uint8_t> ScaledAt(ZOLN_CMgr* m, const std::vector<uint8_t>& jpeg, int32_t w, int32_t h, uint32_t q) {
    MemStream src(jpeg);
    GrowStream dst;
    EXPECT_EQ(MdFileScaleToSize(m, src, dst, w, h, q), 0u);
    return dst.Bytes();
}

void ExpectSize(ZOLN_CMgr* m, const std::vector<uint8_t>& file, int32_t w, int32_t h) {
    MemStream s(file);
    MdImgFileInfo info;
    ASSERT_EQ(MdGetImgFileInfo(m, s, &info), 0u);
    EXPECT_EQ(info.fileFormat, 2u);
    EXPECT_EQ(info.width, static_cast<uint32_t>(w));
    EXPECT_EQ(info.height, static_cast<uint32_t>(h));
    Bitmap b(0x50000811u, w, h);
    EXPECT_EQ(MdBitmapLoad(m, s, 2, &b.b), 0u);
}

// Budgets between what quality 40 and quality 90 give: the result fits, has the size, is
// the encode at a quality of the search, and the quality tried before it did not fit.
void CheckSearch(ZOLN_CMgr* m, const std::vector<uint8_t>& jpeg, int32_t w, int32_t h, bool full) {
    auto encodeAt = [&](uint32_t q) { return full ? ScaledAt(m, jpeg, w, h, q) : DirectAt(m, jpeg, w, h, q); };
    const uint32_t step = full ? 5 : 10;
    const size_t at90 = encodeAt(90).size(), at40 = encodeAt(40).size();
    for (double part : {1.5, 0.9, 0.7, 0.5, 0.3, 0.1}) {
        const int32_t budget = static_cast<int32_t>(at40 + (at90 - at40) * part);
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " budget " + std::to_string(budget));
        MdResult r;
        const auto out = ResizeStream(m, jpeg, w, h, budget, &r);
        ASSERT_EQ(r, 0u);
        EXPECT_LE(out.size(), static_cast<size_t>(budget));
        ExpectSize(m, out, w, h);
        // The full search starts ten above the estimate's quality, at most 90.
        uint32_t first = 90;
        if (full) {
            MemStream src(jpeg);
            uint32_t estimate = 0;
            first = MdFileReencodeToSize(m, src, nullptr, w, h, budget, 2, 2, 90, &estimate) == 0
                        ? std::min(estimate + 10, 90u) : 50;
        }
        uint32_t q = 0;
        for (uint32_t t = first; t >= 40 && !q; t -= step)
            if (encodeAt(t) == out) q = t;
        ASSERT_NE(q, 0u) << "the result is none of the search's encodes";
        std::printf("%dx%d budget %d: first %u, quality %u, %zu bytes\n", w, h, budget, first, q, out.size());
        if (q != first) {
            EXPECT_GT(encodeAt(q + step).size(), static_cast<size_t>(budget)) << q;
        }
    }
    // Below what quality 40 gives: nothing fits.
    MdResult r;
    ResizeStream(m, jpeg, w, h, static_cast<int32_t>(at40) - 1, &r);
    EXPECT_EQ(r, 2u);
}

TEST(Resize, DirectAndFullSearches) {
    Manager m;
    // 320 x 240 grey: 76800 raw bytes, at most 204800, so qualities 90, 80, ... 40.
    const auto grey = MakeJpeg(320, 240, 21, OQY_JPG_SAMPLING_GREY);
    for (const auto& sz : {std::pair<int32_t, int32_t>{320, 240}, {160, 120}, {101, 75}})
        CheckSearch(m, grey, sz.first, sz.second, false);
    // 400 x 300 colour: 360000 raw bytes, so an estimate at half size, then steps of 5.
    const auto colour = MakeJpeg(400, 300, 22);
    for (const auto& sz : {std::pair<int32_t, int32_t>{320, 240}, {200, 150}, {333, 97}})
        CheckSearch(m, colour, sz.first, sz.second, true);
    // Budget 0: one encode at quality 90, whatever its size.
    MdResult r;
    EXPECT_EQ(ResizeStream(m, colour, 123, 45, 0, &r), ScaledAt(m, colour, 123, 45, 90));
    EXPECT_EQ(r, 0u);
}

TEST(Resize, RefusalsAndTheLastBand) {
    Manager m;
    const auto jpeg = MakeJpeg(96, 64, 23);
    MdResult r;
    // Heights that are not whole bands: the last band holds only the rows left.
    for (int32_t h : {1, 15, 17, 75}) {
        const auto out = ResizeStream(m, jpeg, 50, h, 0, &r);
        EXPECT_EQ(r, 0u) << h;
        ExpectSize(m, out, 50, h);
    }
    ResizeStream(m, jpeg, 0, 10, 1000, &r);
    EXPECT_EQ(r, 2u);
    ResizeStream(m, jpeg, 10, 70000, 1000, &r);
    EXPECT_EQ(r, 2u);
    ResizeStream(m, Fixture("codec/tiny.png"), 10, 10, 1000, &r);
    EXPECT_EQ(r, 2u);
    MemStream src(jpeg);
    GrowStream dst;
    uint32_t q = 7;
    EXPECT_EQ(MdFileReencodeToSize(m, src, dst, 40, 40, 100000, 0, 1, 90, &q), 2u);
    EXPECT_EQ(MdFileReencodeToSize(m, src, dst, 40, 40, 100000, 1, -2, 90, &q), 2u);
    EXPECT_EQ(MdFileReencodeToSize(m, src, dst, 40, 40, 100000, 1, 1, 0, &q), 2u);
    EXPECT_EQ(MdFileScaleToSize(m, src, dst, 40, 0, 90), 2u);
    EXPECT_EQ(MdFileScaleToSize(nullptr, src, dst, 40, 40, 90), 2u);
    EXPECT_EQ(MdUtilIsQualityAbove39(40), 1u);
    EXPECT_EQ(MdUtilIsQualityAbove39(39), 0u);
    EXPECT_EQ(MdUtilIsQualityAbove39(0xFFFFFFFFu), 1u);
}

TEST(Resize, FileDestinationsAreReplacedOnlyByAResult) {
    Manager m;
    const std::string dir = tz_test::TempDir();
    const std::string src = dir + "/src.jpg", dst = dir + "/dst.jpg";
    const auto jpeg = MakeJpeg(160, 120, 24);
    ASSERT_TRUE(tz_test::WriteFile(src, jpeg));
    const std::vector<uint8_t> old(300, 0x42);
    ASSERT_TRUE(tz_test::WriteFile(dst, old));
    // Nothing fits in 100 bytes: the old file stays.
    EXPECT_EQ(MdFileResize(m, src.c_str(), 80, 60, 100, dst.c_str()), 2u);
    EXPECT_EQ(tz_test::ReadFile(dst), old);
    // A source that is not a picture.
    EXPECT_EQ(MdFileResize(m, dst.c_str(), 80, 60, 100000, dst.c_str()), 3u);
    EXPECT_EQ(tz_test::ReadFile(dst), old);
    EXPECT_EQ(MdFileResize(m, (dir + "/none.jpg").c_str(), 80, 60, 100000, dst.c_str()), 4104u);
    EXPECT_EQ(tz_test::ReadFile(dst), old);
    EXPECT_EQ(MdFileResize(m, src.c_str(), 80, 0, 100000, (dir + "/new.jpg").c_str()), 2u);
    EXPECT_NE(access((dir + "/new.jpg").c_str(), F_OK), 0);
    EXPECT_EQ(MdFileResize(m, src.c_str(), 80, 60, 100000, (dir + "/no/such/folder.jpg").c_str()), 4103u);
    // A result replaces the file; the source may be the destination.
    EXPECT_EQ(MdFileResize(m, src.c_str(), 80, 60, 100000, dst.c_str()), 0u);
    ExpectSize(m, tz_test::ReadFile(dst), 80, 60);
    EXPECT_EQ(MdFileResize(m, src.c_str(), 40, 30, 100000, src.c_str()), 0u);
    ExpectSize(m, tz_test::ReadFile(src), 40, 30);
}

TEST(Resize, CopyStreamReportsTransfersThatMoveNothing) {
    const std::string dir = tz_test::TempDir();
    const std::string path = dir + "/bytes.bin";
    std::vector<uint8_t> bytes(5000);
    tz_test::Rng(25).Fill(bytes.data(), bytes.size());
    ASSERT_TRUE(tz_test::WriteFile(path, bytes));
    {
        MemStream src(bytes);
        GrowStream dst;
        MStreamSeek(src, MSTREAM_SEEK_BEGIN, 100);
        EXPECT_EQ(MdUtilCopyStream(src, dst), 0u);
        EXPECT_EQ(dst.Bytes(), bytes);
        EXPECT_EQ(MdUtilCopyStream(src, nullptr), 0u);
        EXPECT_EQ(MdUtilCopyStream(nullptr, dst), 2u);
    }
    {
        // A fixed block too small for the copy: the write that moves nothing is 4103.
        std::vector<uint8_t> small(100);
        MStream* dst = MStreamOpenFromMemoryBlock(small.data(), static_cast<int32_t>(small.size()));
        MemStream src(bytes);
        EXPECT_EQ(MdUtilCopyStream(src, dst), 4103u);
        MStreamClose(dst);
        // A file open for reading only takes no bytes either.
        MStream* ro = MStreamOpenFromFileS(path.c_str(), 1);
        ASSERT_NE(ro, nullptr);
        EXPECT_EQ(MdUtilCopyStream(src, ro), 4103u);
        MStreamClose(ro);
    }
    {
        // A file open for writing only gives no bytes: the read that moves nothing is 4102.
        MStream* wo = MStreamOpenFromFileS((dir + "/w.bin").c_str(), 2);
        ASSERT_NE(wo, nullptr);
        ASSERT_EQ(MStreamWrite(wo, bytes.data(), 1000), 1000u);
        GrowStream dst;
        EXPECT_EQ(MdUtilCopyStream(wo, dst), 4102u);
        MStreamClose(wo);
    }
}

}  // namespace
