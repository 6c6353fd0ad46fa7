// The detector's runtime: aligned blocks, the fixed pool, image and matrix headers,
// storages, sequences and the partition.
#include <gtest/gtest.h>

#include <cstdint>

#include "facedetect/runtime.h"

namespace {

using namespace tzfd;

TEST(Runtime, AlignedBlocks) {
    for (uint32_t n : {1u, 31u, 4095u, 4096u, 100000u}) {
        void* p = fpzq_zqAlloc(n, nullptr);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u) << n;
        static_cast<uint8_t*>(p)[n - 1] = 1;  // the whole request is usable
        fpzq_zqFree(&p, nullptr);
        EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(fpzq_zqAlloc(0x40000001u, nullptr), nullptr);
    // A pointer that is not 32-aligned is not one of ours: left alone.
    alignas(32) static uint8_t buf[64];
    void* q = buf + 4;
    fpzq_zqFree(&q, nullptr);
    EXPECT_EQ(q, buf + 4);
}

TEST(Runtime, FixedPoolFallsBackAndReleasesEverything) {
    FixedPool* pool = fpzq_zqCreateMemManager(64, nullptr);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(fpzq_zqCreateMemManager(0, nullptr), nullptr);
    uint8_t* a = static_cast<uint8_t*>(fpzq_zqAllocMem(30, pool));
    uint8_t* b = static_cast<uint8_t*>(fpzq_zqAllocMem(30, pool));
    EXPECT_EQ(b - a, 32);  // rounded up to the pointer size
    // Beyond the capacity: aligned blocks that the pool releases with itself (ASan checks).
    for (int i = 0; i < 20; ++i) EXPECT_NE(fpzq_zqAllocMem(1000, pool), nullptr);
    fpzq_zqDestroyMemManager(&pool);
    EXPECT_EQ(pool, nullptr);
}

TEST(Runtime, ImagesAndMatrices) {
    FixedPool* pool = fpzq_zqCreateMemManager(1 << 16, nullptr);
    ImageHeader* i32 = fpzq_zqCreateImage(51, 51, kDepth32S, 1, pool);
    ASSERT_NE(i32, nullptr);
    EXPECT_EQ(i32->step, 204);
    ImageHeader* i8 = fpzq_zqCreateImage(50, 50, kDepth8U, 1, pool);
    EXPECT_EQ(i8->step, 52);
    MatHeader m{};
    ASSERT_EQ(fpzq_zqGetMat(i32, &m, nullptr), &m);
    EXPECT_EQ(MatElemType(m), 3);
    EXPECT_EQ(m.rows, 51);
    EXPECT_EQ(m.cols, 51);
    EXPECT_EQ(m.step, 204);
    EXPECT_TRUE(m.type & kMatContinuous);
    // A matrix header comes back as it is.
    EXPECT_EQ(fpzq_zqGetMat(&m, nullptr, nullptr), nullptr);
    MatHeader out{};
    EXPECT_EQ(fpzq_zqGetMat(&m, &out, nullptr), &m);
    // 16-bit unsigned has no element type: nothing is filled.
    ImageHeader* u16 = fpzq_zqCreateImage(8, 8, kDepth16U, 1, pool);
    MatHeader untouched{};
    untouched.rows = -5;
    EXPECT_EQ(fpzq_zqGetMat(u16, &untouched, nullptr), &untouched);
    EXPECT_EQ(untouched.rows, -5);
    fpzq_zqDestroyMemManager(&pool);
}

TEST(Runtime, StorageAndSequences) {
    MemStorage* st = fpzq_zqCreateMemStorage(0, nullptr);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->blockSize, 8064);
    EXPECT_EQ(fpzq_zqMemStorageAlloc(st, 8057, nullptr), nullptr);
    EXPECT_EQ(fpzq_zqCreateSeq(0, 10, 28, st, nullptr), nullptr);
    EXPECT_EQ(fpzq_zqCreateSeq(0, sizeof(Seq), 0, st, nullptr), nullptr);
    Seq* s = fpzq_zqCreateSeq(0, sizeof(Seq), 28, st, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->deltaElems, 36);
    int32_t e[7];
    for (int32_t i = 0; i < 1000; ++i) {
        e[0] = i;
        ASSERT_NE(fpzq_zqSeqPush(s, e, nullptr), nullptr);
    }
    EXPECT_EQ(s->total, 1000);
    for (int32_t i : {0, 35, 36, 999}) EXPECT_EQ(*static_cast<int32_t*>(fpzq_zqGetSeqElem(s, i, nullptr)), i);
    EXPECT_EQ(*static_cast<int32_t*>(fpzq_zqGetSeqElem(s, -1, nullptr)), 999);
    EXPECT_EQ(fpzq_zqGetSeqElem(s, 1000, nullptr), nullptr);
    EXPECT_EQ(fpzq_zqGetSeqElem(s, -1001, nullptr), nullptr);
    // A cleared sequence reuses its blocks: the storage does not grow.
    const StorageBlock* top = st->top;
    const int32_t space = st->freeSpace;
    fpzq_zqClearSeq(s);
    EXPECT_EQ(s->total, 0);
    for (int32_t i = 0; i < 1000; ++i) {
        e[0] = -i;
        ASSERT_NE(fpzq_zqSeqPush(s, e, nullptr), nullptr);
    }
    EXPECT_EQ(st->top, top);
    EXPECT_EQ(st->freeSpace, space);
    EXPECT_EQ(*static_cast<int32_t*>(fpzq_zqGetSeqElem(s, 500, nullptr)), -500);
    fpzq_zqReleaseMemStorage(&st, nullptr);
    EXPECT_EQ(st, nullptr);
}

int Near(const void* a, const void* b, void*) {
    const int32_t x = *static_cast<const int32_t*>(a), y = *static_cast<const int32_t*>(b);
    return x - y <= 1 && y - x <= 1;
}

TEST(Runtime, PartitionNumbersClassesInOrderOfFirstMember) {
    MemStorage* st = fpzq_zqCreateMemStorage(0, nullptr);
    Seq* s = fpzq_zqCreateSeq(0, sizeof(Seq), 4, st, nullptr);
    // Chains 10-11-12, 50, 20-21; classes in order of first element: 0, 1, 2.
    const int32_t v[] = {10, 50, 12, 20, 11, 21};
    for (int32_t x : v) fpzq_zqSeqPush(s, &x, nullptr);
    Seq* labels = nullptr;
    EXPECT_EQ(fpzq_zqPartitionSeq(nullptr, s, nullptr, &labels, Near, nullptr, 0), 3);
    ASSERT_NE(labels, nullptr);
    const int32_t want[] = {0, 1, 0, 2, 0, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(*static_cast<int32_t*>(fpzq_zqGetSeqElem(labels, i, nullptr)), want[i]);
    EXPECT_EQ(fpzq_zqPartitionSeq(nullptr, nullptr, nullptr, &labels, Near, nullptr, 0), 0);
    fpzq_zqReleaseMemStorage(&st, nullptr);
}

}  // namespace
