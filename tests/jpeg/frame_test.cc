// The codec frame: aligned allocation through the caller's callbacks with its slot
// record, and the stream shim over a caller's I/O callback.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "jpeg/frame.h"
#include "platform/platform.h"

namespace {

using namespace tz_jpeg;

// Shared record behind the two callbacks, reached through their user pointer. A refused request
// still lands in sizes but not in allocs, so the two can differ.
struct Pool {
    int allocs = 0, frees = 0;
    bool fail = false;
    std::vector<uint32_t> sizes;
};

void* PoolAlloc(uint32_t size, void* user) {
    auto* p = static_cast<Pool*>(user);
    p->sizes.push_back(size);
    if (p->fail) return nullptr;
    ++p->allocs;
    return MMemAlloc(nullptr, size);
}

void PoolFree(void* block, void* user) {
    ++static_cast<Pool*>(user)->frees;
    MMemFree(nullptr, block);
}

TEST(JpegMemShim, CallbackBlocksAreAlignedAndKeepTheirDistance) {
    Pool pool;
    JpgMemHooks h;
    ASSERT_TRUE(JpgMemHooksInit(&h, PoolAlloc, PoolFree, &pool));
    ASSERT_NE(nullptr, h.slots);
    void* p = Alloc(h, 100);
    ASSERT_NE(nullptr, p);
    ASSERT_EQ(1u, pool.sizes.size());
    // The 100 requested bytes plus 16: the pointer can move up by as much as 16 bytes to reach a
    // multiple of 16 and still have 100 usable bytes after it.
    EXPECT_EQ(116u, pool.sizes[0]);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 16);
    uint32_t distance;
    // The four bytes just below the returned pointer hold its distance from the start of the
    // callback's own block.
    std::memcpy(&distance, static_cast<uint8_t*>(p) - 4, 4);
    EXPECT_GE(distance, 1u);
    EXPECT_LE(distance, 16u);
    // The slot keeps the pointer as the callback returned it, since PoolFree has to receive that
    // one and not the aligned one.
    EXPECT_EQ(h.slots->slot[0], static_cast<uint8_t*>(p) - distance);
    Free(h, p);
    EXPECT_EQ(1, pool.frees);
    EXPECT_EQ(nullptr, h.slots->slot[0]);
    JpgMemHooksRelease(&h);
}

TEST(JpegMemShim, NineteenthBlockAndFailedCallbacksUseThePlatformHeap) {
    Pool pool;
    JpgMemHooks h;
    ASSERT_TRUE(JpgMemHooksInit(&h, PoolAlloc, PoolFree, &pool));
    std::vector<void*> blocks;
    // One request more than there are slots: the last finds none free, so allocs stops at
    // kJpgMemSlotCount.
    for (int i = 0; i < kJpgMemSlotCount + 1; ++i) blocks.push_back(Alloc(h, 32));
    EXPECT_EQ(kJpgMemSlotCount, pool.allocs);
    Free(h, blocks.back());  // a heap block: the callback is not called
    EXPECT_EQ(0, pool.frees);
    Free(h, blocks[3]);  // frees slot 3, which the next request takes again
    EXPECT_EQ(1, pool.frees);
    blocks[3] = Alloc(h, 8);
    EXPECT_EQ(kJpgMemSlotCount + 1, pool.allocs);
    // The loop leaves out blocks.back(), which is already freed. Both counts end at
    // kJpgMemSlotCount + 1, because slot 3 was used twice.
    for (int i = 0; i < kJpgMemSlotCount; ++i) Free(h, blocks[i]);
    EXPECT_EQ(pool.allocs, pool.frees);
    pool.fail = true;
    void* p = Alloc(h, 64);
    ASSERT_NE(nullptr, p);
    // A block that came from the heap after a refused callback must not occupy a slot, or Free
    // would hand it to PoolFree.
    for (int i = 0; i < kJpgMemSlotCount; ++i) EXPECT_EQ(nullptr, h.slots->slot[i]);
    Free(h, p);
    JpgMemHooksRelease(&h);
}

TEST(JpegMemShim, NoHooksMeansNoSlotRecord) {
    JpgMemHooks h;
    ASSERT_TRUE(JpgMemHooksInit(&h, nullptr, nullptr, nullptr));
    EXPECT_EQ(nullptr, h.slots);
    void* p = Alloc(h, 10);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 16);
    Free(h, p);
    Free(h, nullptr);
    JpgMemHooksRelease(&h);
}

TEST(JpegMemShim, AllocationCallbackWithoutFreeCallbackIsNotUsed) {
    Pool pool;
    JpgMemHooks h;
    ASSERT_TRUE(JpgMemHooksInit(&h, PoolAlloc, nullptr, &pool));
    void* p = Alloc(h, 40);
    ASSERT_NE(nullptr, p);
    EXPECT_TRUE(pool.sizes.empty());  // its blocks could never be given back
    Free(h, p);
    JpgMemHooksRelease(&h);
}

struct IoLog {
    std::vector<int32_t> ops;
    std::vector<uintptr_t> first, second;
    std::vector<bool> hadArgs;
};

// Appends to all four vectors on each call, so one index describes one call. Absent arguments are
// logged as 0, and hadArgs tells them from real zeros.
int32_t LoggingIo(int32_t op, void* stream, uintptr_t* args) {
    auto* log = static_cast<IoLog*>(stream);
    log->ops.push_back(op);
    log->hadArgs.push_back(args != nullptr);
    log->first.push_back(args ? args[0] : 0);
    log->second.push_back(args ? args[1] : 0);
    // The replies differ so that the test can see them passed through: a read of 8 bytes answered
    // with 3 must return 3.
    return op == OQY_JPG_IO_READ ? 3 : (op == OQY_JPG_IO_TELL ? 42 : 0);
}

TEST(JpegStreamShim, CallbackGetsOperationAndArguments) {
    IoLog log;
    uint8_t buf[8];
    EXPECT_EQ(3u, JpgStreamRead(&log, buf, 8, LoggingIo));
    EXPECT_EQ(0, JpgStreamSeek(&log, 2, -5, LoggingIo));
    EXPECT_EQ(42, JpgStreamTell(&log, LoggingIo));
    JpgStreamFlush(&log, LoggingIo);
    ASSERT_EQ((std::vector<int32_t>{0, 3, 4, 2}), log.ops);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buf), log.first[0]);
    EXPECT_EQ(8u, log.second[0]);
    EXPECT_EQ(2u, log.first[1]);
    // Only the low 32 bits are compared, so -5 comes back whether the 64-bit argument was
    // sign-extended or zero-extended.
    EXPECT_EQ(-5, static_cast<int32_t>(static_cast<uint32_t>(log.second[1])));
    EXPECT_FALSE(log.hadArgs[2]);
    EXPECT_FALSE(log.hadArgs[3]);
}

TEST(JpegStreamShim, NullStreamReadsNothingAndNeverFails) {
    uint8_t buf[4];
    EXPECT_EQ(0u, JpgStreamRead(nullptr, buf, 4, nullptr));
    EXPECT_EQ(0, JpgStreamSeek(nullptr, 0, 10, nullptr));
    // A callback is given here, yet the answer must be 0 and not its 42: without a stream it is
    // not called.
    EXPECT_EQ(0, JpgStreamTell(nullptr, LoggingIo));
}

}  // namespace
