// Two threads loading at once through one component manager: each keeps its own engine
// cache in the manager's global data, and the manager's destruction releases both. Two
// threads encoding the strips of one picture at once, which join into the whole save.
#include <thread>

#include "codec_test_util.h"
#include "save_util.h"

namespace {

using namespace codec_test;

TEST(Threads, TwoLoadersShareOneManager) {
    const auto bytes = Fixture("jpeg/base420.jpg");
    std::vector<uint8_t> first[2];
    {
        Manager m;
        auto work = [&](int id) {
            for (int round = 0; round < 6; ++round) {
                MemStream s(bytes);
                Bitmap b(0x50000811u, 48 + 8 * id, 36);
                ASSERT_EQ(MdBitmapLoad(m, s, 2, &b), 0u);
                std::vector<uint8_t> luma(b.b.plane[0], b.b.plane[0] + b.b.pitch[0] * b.b.height);
                if (round == 0) first[id] = luma;
                else ASSERT_EQ(luma, first[id]) << "thread " << id << " round " << round;
                // The engine stays cached in this thread's own record.
                void* cache = nullptr;
                ASSERT_EQ(ZOLN_GetGlobalDataPtr(m, 0x92000002u, &cache, 1u << 16), 0);
                ASSERT_NE(cache, nullptr);
            }
        };
        std::thread a(work, 0), b(work, 1);
        a.join();
        b.join();
        // This thread loaded nothing: it has no cache of its own.
        void* cache = nullptr;
        EXPECT_EQ(ZOLN_GetGlobalDataPtr(m, 0x92000002u, &cache, 1u << 16), 1);
    }
    EXPECT_FALSE(first[0].empty());
    EXPECT_FALSE(first[1].empty());
}

TEST(Threads, StripsEncodedAtOnce) {
    Manager m;
    Bitmap pic(0x37000777u, 96, 80);
    ASSERT_EQ(MdBitmapAlloc(&pic), 0u);
    FillPicture(&pic.b, 31);
    MdStripEncoder* e = nullptr;
    ASSERT_EQ(MdMultiThread_CreateEncoder(96, 80, 2, 95, &e), 0u);
    GrowStream strips[2];
    MdResult codes[2] = {1, 1};
    auto work = [&](int k) {
        uint32_t first = k == 0 ? 0 : 48, rows = k == 0 ? 48 : 32;
        codes[k] = MdMultiThread_Encode(m, e, strips[k], &pic.b, &first, &rows);
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    ASSERT_EQ(codes[0], 0u);
    ASSERT_EQ(codes[1], 0u);
    GrowStream joined;
    ASSERT_EQ(MdMultiThread_AttachStream(e, joined, strips[0], strips[1]), 0u);
    EXPECT_EQ(joined.Bytes(), Reference420(pic.b, 95));
    MdMultiThread_DestoryEncoder(e);
}

}  // namespace
