// Two threads, each with its own image decoder object on one component manager, created
// at the same moment: both register the bitmap source, both decode what one thread alone
// decodes.
#include <atomic>
#include <thread>

#include "codec_test_util.h"

namespace {

using namespace codec_test;

std::vector<uint8_t> DecodeOnce(ZOLN_CMgr* m, __tag_MBITMAP* source, std::atomic<int>* ready, MdResult* result) {
    // The lone reference run passes null and skips the wait, as it has no partner to wait for.
    if (ready) {
        // Each thread counts itself in and spins until both have arrived; otherwise one could
        // finish registering before the other had started.
        ready->fetch_add(1);
        while (ready->load() < 2) std::this_thread::yield();
    }
    // 30 rows of 40 four-byte pixels, packed at the pitch of 160 used below.
    std::vector<uint8_t> out(40 * 4 * 30, 0);
    MIDec* d = nullptr;
    *result = MIDec_Create(m, reinterpret_cast<MStream*>(source), MD_FILE_MBITMAP, &d);
    if (*result != MD_OK) return out;
    uint32_t colour = 0x37001777u;
    int32_t size[2] = {40, 30};
    if ((*result = MIDec_SetProp(d, 3, &colour, 4)) == MD_OK) *result = MIDec_SetProp(d, 0x1007, size, 8);
    uint8_t* planes[3] = {out.data(), nullptr, nullptr};
    int32_t pitches[3] = {160, 0, 0};
    int32_t first = 0, count = 30;
    if (*result == MD_OK) *result = MIDec_Scanlines(d, planes, pitches, &first, &count);
    MIDec_Destroy(d);
    return out;
}

TEST(MIDecThreads, TwoDecodersRegisterAtOnce) {
    Bitmap pic(0x16000777u, 64, 48);
    ASSERT_EQ(MdBitmapAlloc(&pic), 0u);
    tz_test::Rng(7).Fill(pic.b.plane[0], static_cast<size_t>(pic.b.pitch[0] * 48));
    std::vector<uint8_t> alone;
    {
        Manager m(false);
        // Starts as a failure code, so a result that was never written cannot pass for success.
        MdResult r = 1;
        alone = DecodeOnce(m, &pic.b, nullptr, &r);
        ASSERT_EQ(r, 0u);
    }
    // The first registration happens once per manager, so every round needs a new one; repeating
    // it gives the two threads more chances to collide.
    for (int round = 0; round < 20; ++round) {
        Manager m(false);  // nothing registered yet
        std::atomic<int> ready{0};
        MdResult r1 = 1, r2 = 1;
        std::vector<uint8_t> a, b;
        std::thread t1([&] { a = DecodeOnce(m, &pic.b, &ready, &r1); });
        std::thread t2([&] { b = DecodeOnce(m, &pic.b, &ready, &r2); });
        // Both joins come before the results are read, since the threads write them through
        // references.
        t1.join();
        t2.join();
        ASSERT_EQ(r1, 0u);
        ASSERT_EQ(r2, 0u);
        ASSERT_EQ(a, alone);
        ASSERT_EQ(b, alone);
        uint32_t info[4] = {0, 0, 0, 0};
        ASSERT_EQ(ZOLN_GetComponentInfo(m, 0x81001008u, info), 0);
    }
}

}  // namespace
