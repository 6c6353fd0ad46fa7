// Instance handles: numbers above the result codes, never a stale hit, safe from threads;
// the component manager every instance decodes and encodes through.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "engine/instance/handle_table.h"
#include "engine/instance/zoln.h"

namespace {

// Both objects are registered at the same time, so the lookups must tell two live entries apart.
// Each removal hands back the pointer that was added, which also leaves nothing of this test in
// the table.
TEST(HandleTable, HandlesStartAboveResultCodesAndFindTheirObject) {
    int a = 1, b = 2;
    int32_t ha = InstanceHandleAdd(&a);
    int32_t hb = InstanceHandleAdd(&b);
    ASSERT_GE(ha, kFirstInstanceHandle);
    ASSERT_GE(hb, kFirstInstanceHandle);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(InstanceHandleFind(ha), &a);
    EXPECT_EQ(InstanceHandleFind(hb), &b);
    EXPECT_EQ(InstanceHandleRemove(ha), &a);
    EXPECT_EQ(InstanceHandleRemove(hb), &b);
}

TEST(HandleTable, UnknownStaleAndSmallHandlesFindNothing) {
    int a = 0;
    EXPECT_EQ(InstanceHandleAdd(nullptr), 0);
    int32_t h = InstanceHandleAdd(&a);
    ASSERT_NE(h, 0);
    ASSERT_EQ(InstanceHandleRemove(h), &a);
    // Released twice, looked up after release: nothing; the next handle is another number.
    EXPECT_EQ(InstanceHandleRemove(h), nullptr);
    EXPECT_EQ(InstanceHandleFind(h), nullptr);
    // Adds the same object again, so a table that derived the number from the pointer, or simply
    // reused the freed one, would fail here.
    int32_t h2 = InstanceHandleAdd(&a);
    EXPECT_NE(h2, h);
    EXPECT_EQ(InstanceHandleFind(h), nullptr);
    // h2 is live during this loop, so the lookups run against a table that holds an entry. The
    // guard below skips a listed number should it happen to be that live handle.
    for (int32_t bad : {0, 1, 2, 3, 4, 0x80000, -1, kFirstInstanceHandle - 1, INT32_MIN})
        if (bad != h2) {
            EXPECT_EQ(InstanceHandleFind(bad), nullptr) << bad;
        }
    EXPECT_EQ(InstanceHandleRemove(h2), &a);
}

// Each thread touches only its own elements of handles, objects and bad. The vectors get their
// full size before the first thread starts, so no element moves and the test needs no lock.
// Failures are counted and then checked after the joins.
TEST(HandleTable, ThreadsAddFindAndRemoveApart) {
    constexpr int kThreads = 8, kEach = 500;
    std::vector<std::vector<int32_t>> handles(kThreads);
    std::vector<int> objects(kThreads);
    std::vector<std::thread> threads;
    std::vector<int> bad(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                int32_t h = InstanceHandleAdd(&objects[t]);
                if (h == 0 || InstanceHandleFind(h) != &objects[t]) ++bad[t];
                handles[t].push_back(h);
                // Releases every third handle at once, i = 0, 3, ... 498, which is 167 of the 500.
                // The other 333 stay live while other threads add and remove, so freed places can
                // be taken again during the run.
                if (i % 3 == 0 && InstanceHandleRemove(h) != &objects[t]) ++bad[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    std::set<int32_t> all;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(bad[t], 0);
        all.insert(handles[t].begin(), handles[t].end());
    }
    // The set drops duplicates, so 8 threads times 500 handles must leave 4000 numbers. This
    // covers released handles too: a number may not come back even after its object is gone.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach)) << "a handle was given out twice";
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i) {
            // Removes what is still registered. The handles already released in the threads must
            // give null here, even though later additions may have used their places.
            void* o = InstanceHandleRemove(handles[t][static_cast<size_t>(i)]);
            EXPECT_EQ(o, i % 3 == 0 ? nullptr : &objects[t]);
        }
}

// The first word must repeat the id that was asked for, and the second differs between the two
// components. The manager is created and destroyed within the test.
TEST(ComponentManager, RegistersTheJpegDecoderAndEncoder) {
    ZOLN_CMgr* m = createZOLN();
    ASSERT_NE(m, nullptr);
    uint32_t info[4] = {};
    ASSERT_EQ(ZOLN_GetComponentInfo(m, ZOLN_ID_JPEG_DECODER, info), 0);
    EXPECT_EQ(info[0], ZOLN_ID_JPEG_DECODER);
    EXPECT_EQ(info[1], 0x1000000u);
    EXPECT_EQ(info[2], 2u);
    EXPECT_EQ(info[3], 3u);
    ASSERT_EQ(ZOLN_GetComponentInfo(m, ZOLN_ID_JPEG_ENCODER, info), 0);
    EXPECT_EQ(info[0], ZOLN_ID_JPEG_ENCODER);
    EXPECT_EQ(info[1], 0x2000000u);
    EXPECT_EQ(info[2], 2u);
    EXPECT_EQ(info[3], 3u);
    EXPECT_EQ(destroyZOLN(m), 0);
}

}  // namespace
