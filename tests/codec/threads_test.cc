// Two threads loading at once through one component manager: each keeps its own engine
// cache in the manager's global data, and the manager's destruction releases both.
#include <thread>

#include "codec_test_util.h"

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

}  // namespace
