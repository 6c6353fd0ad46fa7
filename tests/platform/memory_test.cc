#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "pool_model.h"
#include "support/support.h"

namespace {

using pool_model::Model;

constexpr uintptr_t kPoolAlign = sizeof(void*) == 4 ? 4 : 16;

// A caller's block whose start can be placed at any offset from an aligned address.
struct Block {
    explicit Block(uint32_t size, uint32_t offset = 0) : storage(size + 64) {
        uintptr_t base = reinterpret_cast<uintptr_t>(storage.data());
        base = (base + 63) & ~uintptr_t{63};
        start = reinterpret_cast<uint8_t*>(base) + offset;
        this->size = size;
    }
    std::vector<uint8_t> storage;
    uint8_t* start;
    uint32_t size;
};

TEST(PoolCreate, AlignsAndCountsUnits) {
    struct Case {
        uint32_t offset, size;
        bool valid;
        uint32_t units;
    } cases[] = {
        {0, 16, false, 0},   // no more than the header
        {0, 19, false, 0},   // 16 whole words
        {0, 20, true, 0},    // a pool of 0 units: every request fails
        {0, 47, true, 0},
        {0, 48, true, 1},
        {0, 16 + 32 * 100 + 31, true, 100},
        {1, 48, true, 0},    // the lost alignment bytes leave less than one unit
        {1, 48 + kPoolAlign, true, 1},
        {3, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " size " << c.size);
        Block b(c.size, c.offset);
        MMemMgr pool = MMemMgrCreate(b.start, c.size);
        if (!c.valid) {
            EXPECT_EQ(pool, nullptr);
            continue;
        }
        ASSERT_NE(pool, nullptr);
        uintptr_t expectStart = (reinterpret_cast<uintptr_t>(b.start) + kPoolAlign - 1) & ~(kPoolAlign - 1);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pool), expectStart);
        const uint32_t* head = pool_model::words(pool);
        EXPECT_EQ(head[0], 0u);
        EXPECT_EQ(head[1], c.units);
        EXPECT_EQ(head[2], 0u);
        EXPECT_EQ(head[3], 0u);
        void* p = MMemAlloc(pool, 1);
        EXPECT_EQ(p != nullptr, c.units >= 1);
    }
    EXPECT_EQ(MMemMgrCreate(nullptr, 4096), nullptr);
}

TEST(PoolAlloc, UnitsPerRequestAndRefusals) {
    Block b(16 + 32 * 64);
    MMemMgr pool = MMemMgrCreate(b.start, b.size);
    ASSERT_NE(pool, nullptr);
    struct Case {
        uint32_t size, units;
    } cases[] = {{1, 1}, {16, 1}, {17, 2}, {48, 2}, {49, 3}, {1000, 32}};
    uint32_t top = 0;
    for (const Case& c : cases) {
        void* p = MMemAlloc(pool, c.size);
        ASSERT_NE(p, nullptr) << c.size;
        EXPECT_EQ(p, pool_model::payload(pool, top)) << c.size;
        EXPECT_EQ(pool_model::unitWords(pool, top)[1], c.units) << c.size;
        top += c.units;
    }
    EXPECT_EQ(pool_model::words(pool)[0], top);
    // Refusals change nothing.
    EXPECT_EQ(MMemAlloc(pool, 0), nullptr);
    EXPECT_EQ(MMemAlloc(pool, 0xFFFFFFF0u), nullptr);  // size + 47 does not fit in 32 bits
    EXPECT_EQ(MMemAlloc(pool, 32 * 64), nullptr);       // more than the pool holds
    EXPECT_EQ(MMemAllocStatic(nullptr, 8), nullptr);
    EXPECT_EQ(MMemReallocStatic(pool, nullptr, 8), nullptr);
    MMemFreeStatic(nullptr, pool_model::payload(pool, 0));
    MMemFree(pool, nullptr);
    EXPECT_EQ(pool_model::words(pool)[0], top);
    EXPECT_EQ(pool_model::words(pool)[3], 0u);
    // Every block is aligned for any type the host has.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(MMemAlloc(pool, 8)) % kPoolAlign, 0u);
}

// Releases follow fixed scenarios of neighbours; the model predicts every header.
TEST(PoolRelease, MergesNeighboursAndReturnsToTop) {
    struct Step {
        char op;  // 'a' allocate block k of n units; 'f' free block k
        int k;
        uint32_t n = 0;
    };
    const std::vector<std::vector<Step>> scenarios = {
        // Reverse order of allocation: all back to the top region, empty free list.
        {{'a', 0, 1}, {'a', 1, 2}, {'a', 2, 3}, {'f', 2}, {'f', 1}, {'f', 0}},
        // b1 < b2 < b3 with a used block above: b2, then b3, then b1 end as one free block.
        {{'a', 0, 1}, {'a', 1, 2}, {'a', 2, 3}, {'a', 3, 1}, {'f', 1}, {'f', 2}, {'f', 0}},
        // b3 touching the top region: b3 takes b2 along into the top; then b1.
        {{'a', 0, 1}, {'a', 1, 2}, {'a', 2, 3}, {'f', 1}, {'f', 2}, {'f', 0}},
        // A freed block below used ones does not serve a request that fits the top.
        {{'a', 0, 4}, {'a', 1, 1}, {'f', 0}, {'a', 2, 2}},
        // Splitting: a free block larger than a request gives its lower part.
        {{'a', 0, 1}, {'a', 1, 6}, {'a', 2, 1}, {'f', 1}, {'a', 3, 200}, {'a', 4, 2}},
        // Between two entries: merge with the lower one, the upper one, both, or neither.
        {{'a', 0, 1}, {'a', 1, 1}, {'a', 2, 1}, {'a', 3, 1}, {'a', 4, 1}, {'a', 5, 1},
         {'a', 6, 1}, {'a', 7, 1}, {'a', 8, 1}, {'f', 7}, {'f', 1}, {'f', 4}, {'f', 2},
         {'f', 6}, {'f', 5}, {'f', 3}},
    };
    for (size_t s = 0; s < scenarios.size(); s++) {
        SCOPED_TRACE(testing::Message() << "scenario " << s);
        Block b(16 + 32 * 210);
        MMemMgr pool = MMemMgrCreate(b.start, b.size);
        Model model(210);
        std::vector<uint32_t> at(16);
        for (const Step& st : scenarios[s]) {
            if (st.op == 'a') {
                int64_t expect = model.allocate(st.n);
                void* p = MMemAlloc(pool, st.n * 32 - 16);
                ASSERT_NE(expect, -1);
                ASSERT_EQ(p, pool_model::payload(pool, static_cast<uint32_t>(expect)));
                at[st.k] = static_cast<uint32_t>(expect);
            } else {
                model.release(at[st.k]);
                MMemFree(pool, pool_model::payload(pool, at[st.k]));
            }
            ASSERT_EQ(pool_model::check(pool, model), "");
        }
    }
}

TEST(PoolResize, SameShrinkGrowAndFailure) {
    Block b(16 + 32 * 8);
    MMemMgr pool = MMemMgrCreate(b.start, b.size);
    uint8_t* p = static_cast<uint8_t*>(MMemAlloc(pool, 100));  // units 0-3
    for (int i = 0; i < 100; i++) p[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(MMemRealloc(pool, p, 110), p);  // still 4 units
    EXPECT_EQ(MMemRealloc(pool, p, 0), nullptr);
    EXPECT_EQ(pool_model::unitWords(pool, 0)[1], 4u);
    void* guard = MMemAlloc(pool, 16);   // unit 4
    void* filler = MMemAlloc(pool, 80);  // units 5-7: the top region is empty

    EXPECT_EQ(MMemRealloc(pool, p, 40), p);  // 2 units; the tail is free and reusable
    void* reuse = MMemAlloc(pool, 48);
    EXPECT_EQ(reuse, pool_model::payload(pool, 2));

    MMemFree(pool, filler);  // back to the top region: 3 units
    EXPECT_EQ(MMemRealloc(pool, p, 100), nullptr);  // 4 units: no room, the block stays
    EXPECT_EQ(pool_model::unitWords(pool, 0)[1], 2u);
    for (int i = 0; i < 48; i++) ASSERT_EQ(p[i], i);

    uint8_t* q = static_cast<uint8_t*>(MMemRealloc(pool, p, 60));  // 3 units: moves to the top
    ASSERT_EQ(q, pool_model::payload(pool, 5));
    for (int i = 0; i < 48; i++) ASSERT_EQ(q[i], i);  // the old payload came along
    EXPECT_EQ(pool_model::words(pool)[3], 2u);        // the old block is free again
    MMemFree(pool, q);
    MMemFree(pool, reuse);
    MMemFree(pool, guard);
    EXPECT_EQ(pool_model::words(pool)[1], 8u);
}

// Seeded random scripts of allocate, free and resize against the reference model, with
// every header and every payload checked after each step.
TEST(PoolModel, RandomScriptsAgreeWithTheModel) {
    const int rounds = tz_test::kUnderEmulator ? 600 : 3000;
    for (uint64_t seed = 1; seed <= 6; seed++) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        tz_test::Rng rng(seed);
        const uint32_t totalUnits = static_cast<uint32_t>(rng.Range(1, 400));
        Block b(16 + 32 * totalUnits + static_cast<uint32_t>(rng.Range(0, 31)));
        MMemMgr pool = MMemMgrCreate(b.start, b.size);
        ASSERT_NE(pool, nullptr);
        Model model(totalUnits);

        struct Live {
            uint32_t at;
            uint32_t bytes;
            uint8_t fill;
        };
        std::vector<Live> live;
        auto payloadIntact = [&](const Live& l) {
            const uint8_t* p = static_cast<const uint8_t*>(pool_model::payload(pool, l.at));
            for (uint32_t i = 0; i < l.bytes; i++) {
                if (p[i] != l.fill) return false;
            }
            return true;
        };
        auto requestSize = [&]() -> uint32_t {
            return rng.Range(0, 9) == 0 ? static_cast<uint32_t>(rng.Range(1, 32 * 60))
                                        : static_cast<uint32_t>(rng.Range(1, 200));
        };

        for (int step = 0; step < rounds; step++) {
            const int64_t op = rng.Range(0, 9);
            if (op < 5 || live.empty()) {
                uint32_t size = requestSize(), units = 0;
                pool_model::unitsFor(size, &units);
                int64_t expect = model.allocate(units);
                void* p = MMemAlloc(pool, size);
                if (expect < 0) {
                    ASSERT_EQ(p, nullptr);  // exhaustion leaves the pool intact (checked below)
                } else {
                    ASSERT_EQ(p, pool_model::payload(pool, static_cast<uint32_t>(expect)));
                    Live l{static_cast<uint32_t>(expect), size, static_cast<uint8_t>(rng.Next())};
                    std::memset(p, l.fill, size);
                    live.push_back(l);
                }
            } else if (op < 8) {
                size_t k = static_cast<size_t>(rng.Range(0, static_cast<int64_t>(live.size()) - 1));
                ASSERT_TRUE(payloadIntact(live[k]));
                model.release(live[k].at);
                MMemFree(pool, pool_model::payload(pool, live[k].at));
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
            } else {
                size_t k = static_cast<size_t>(rng.Range(0, static_cast<int64_t>(live.size()) - 1));
                Live& l = live[k];
                ASSERT_TRUE(payloadIntact(l));
                uint32_t size = requestSize(), units = 0, oldUnits = model.usedBlocks().at(l.at);
                pool_model::unitsFor(size, &units);
                void* p = MMemRealloc(pool, pool_model::payload(pool, l.at), size);
                if (units <= oldUnits) {
                    ASSERT_EQ(p, pool_model::payload(pool, l.at));
                    if (units < oldUnits) model.shrink(l.at, units);
                    l.bytes = std::min(l.bytes, size);
                } else {
                    int64_t expect = model.allocate(units);
                    if (expect < 0) {
                        ASSERT_EQ(p, nullptr);
                    } else {
                        ASSERT_EQ(p, pool_model::payload(pool, static_cast<uint32_t>(expect)));
                        model.release(l.at);
                        l.at = static_cast<uint32_t>(expect);
                        ASSERT_TRUE(payloadIntact(l));  // the old payload was copied
                        l.fill = static_cast<uint8_t>(rng.Next());
                        l.bytes = size;
                        std::memset(p, l.fill, size);
                    }
                }
            }
            ASSERT_EQ(pool_model::check(pool, model), "") << "step " << step;
        }
        for (const Live& l : live) {
            ASSERT_TRUE(payloadIntact(l));
            MMemFree(pool, pool_model::payload(pool, l.at));
        }
        // Everything released: one top region again.
        EXPECT_EQ(pool_model::words(pool)[0], 0u);
        EXPECT_EQ(pool_model::words(pool)[1], totalUnits);
        EXPECT_EQ(pool_model::words(pool)[3], 0u);
    }
}

TEST(PoolRelease, IgnoresPointersThatAreNotItsBlocks) {
    Block b(16 + 32 * 8);
    MMemMgr pool = MMemMgrCreate(b.start, b.size);
    uint8_t* p = static_cast<uint8_t*>(MMemAlloc(pool, 16));
    void* q = MMemAlloc(pool, 16);
    MMemFree(pool, p);
    Model model(8);
    model.allocate(1);
    model.allocate(1);
    model.release(0);
    ASSERT_EQ(pool_model::check(pool, model), "");
    MMemFree(pool, p);       // already in the free list
    MMemFree(pool, p + 4);   // inside a block
    MMemFree(pool, b.start + b.size + 64);  // outside the pool
    EXPECT_EQ(pool_model::check(pool, model), "");
    MMemFree(pool, q);
}

TEST(HeapFamily, ManagerZeroIsTheHeap) {
    char* p = static_cast<char*>(MMemAlloc(nullptr, 10));
    ASSERT_NE(p, nullptr);
    MMemSet(p, 'x', 10);
    p = static_cast<char*>(MMemRealloc(nullptr, p, 20));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MMemCmp(p, "xxxxxxxxxx", 10), 0);
    MMemMove(p + 1, p, 9);
    MMemCpy(p, "ab", 2);
    EXPECT_EQ(MMemCmp(p, "abxxxxxxxx", 10), 0);
    EXPECT_LT(MMemCmp("a", "b", 1), 0);
    EXPECT_EQ(MMemCmp(nullptr, nullptr, 0), 0);  // a count of 0 touches nothing
    EXPECT_EQ(MMemCpy(p, nullptr, 0), p);
    MMemFree(nullptr, p);

    void* h = MHugeMemAlloc(reinterpret_cast<MMemMgr>(0x1234), 64);  // the manager is ignored
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(MHugeMemLock(nullptr, h), h);
    MHugeMemUnlock(nullptr, h);
    h = MHugeMemReAlloc(nullptr, h, 128);
    ASSERT_NE(h, nullptr);
    MHugeMemFree(nullptr, h);
}

}  // namespace

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Pages of [p, p + size) that the process has touched (not measurable under ASan or
// the emulator, whose allocators touch what they hand out).
[[maybe_unused]] size_t ResidentPages(void* p, size_t size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    uintptr_t start = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    size_t span = reinterpret_cast<uintptr_t>(p) + size - start;
    std::vector<unsigned char> vec((span + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(start), span, vec.data()) != 0) return SIZE_MAX;
    size_t n = 0;
    for (unsigned char v : vec) n += v & 1;
    return n;
}

TEST(ZeroedAlloc, HeapBlockIsZeroAndLeftUntouched) {
    const uint32_t size = 0x3C00000;  // the engine's work block
    auto* p = static_cast<uint8_t*>(MMemCalloc(nullptr, size));
    ASSERT_NE(p, nullptr);
#if !defined(__SANITIZE_ADDRESS__) && !defined(TAZENDO_TEST_UNDER_EMULATOR)
    // A malloc plus memset would have made every page resident.
    EXPECT_LT(ResidentPages(p, size), size_t{64});
#endif
    for (uint32_t i = 0; i < size; i += 4093) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(p[size - 1], 0);
    MMemFree(nullptr, p);
    EXPECT_EQ(MMemCalloc(nullptr, 0), nullptr);
}

TEST(ZeroedAlloc, PoolBlockIsZeroedAfterReuse) {
    Block b(4096);
    MMemMgr pool = MMemMgrCreate(b.start, b.size);
    ASSERT_NE(pool, nullptr);
    void* dirty = MMemAlloc(pool, 1000);
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xA5, 1000);
    MMemFree(pool, dirty);
    auto* p = static_cast<uint8_t*>(MMemCalloc(pool, 1000));
    ASSERT_EQ(static_cast<void*>(p), dirty);  // the same units, so the fill must be ours
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(MMemCalloc(pool, 8192), nullptr);
    MMemFree(pool, p);
    MMemMgrDestroy(pool);
}

}  // namespace
