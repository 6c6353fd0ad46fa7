#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

struct Info {
    uint32_t id, cls, a1, a2;
    bool operator==(const Info& o) const { return id == o.id && cls == o.cls && a1 == o.a1 && a2 == o.a2; }
};

std::vector<Info> enumerate(ZOLN_CMgr* m) {
    std::vector<Info> out;
    ZOLN_EnumCursor* c = nullptr;
    EXPECT_EQ(ZOLN_EnumComponentStart(m, &c), 0);
    uint32_t info[4];
    while (ZOLN_EnumComponentNext(m, c, info) == 0) out.push_back({info[0], info[1], info[2], info[3]});
    EXPECT_EQ(ZOLN_EnumComponentNext(m, c, info), 5);  // and again after the end
    EXPECT_EQ(ZOLN_EnumComponentEnd(m, c), 0);
    return out;
}

int tokenA, tokenB;
int32_t createA(ZOLN_CMgr*, void** out) {
    *out = &tokenA;
    return 0;
}
int32_t createB(ZOLN_CMgr*, void** out) {
    *out = &tokenB;
    return 0;
}
int32_t createFails(ZOLN_CMgr*, void** out) {
    *out = nullptr;
    return 4;
}

class CMgr : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ZOLN_Create(nullptr, &m), 0); }
    void TearDown() override {
        if (m) {
            EXPECT_EQ(ZOLN_Destroy(m), 0);
        }
    }
    ZOLN_CMgr* m = nullptr;
};

TEST_F(CMgr, NewManagerHoldsOnlyThePlugInId) {
    EXPECT_EQ(enumerate(m), (std::vector<Info>{{ZOLN_ID_PLUGIN_MGR, 0x120, 0x110, 3}}));
    void* c = &tokenA;
    EXPECT_EQ(ZOLN_CreateComponent(m, ZOLN_ID_PLUGIN_MGR, &c), 3);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(ZOLN_CreateComponent(m, 0x12345678, &c), 1);
}

TEST_F(CMgr, RegistryKeepsUnsignedIdOrder) {
    EXPECT_EQ(ZOLN_RegisterEx(m, ZOLN_ID_JPEG_ENCODER, 0x2000000, 2, 3, createB), 0);
    EXPECT_EQ(ZOLN_RegisterEx(m, ZOLN_ID_JPEG_DECODER, 0x1000000, 2, 3, createA), 0);
    EXPECT_EQ(ZOLN_RegisterEx(m, 0xFFFFFFFFu, 7, 8, 9, createFails), 0);
    EXPECT_EQ(ZOLN_RegisterEx(m, 5, 1, 1, 1, nullptr), 0);
    EXPECT_EQ(ZOLN_RegisterEx(m, ZOLN_ID_JPEG_DECODER, 9, 9, 9, createB), 5);  // the first stays
    EXPECT_EQ(enumerate(m), (std::vector<Info>{{5, 1, 1, 1},
                                               {ZOLN_ID_PLUGIN_MGR, 0x120, 0x110, 3},
                                               {ZOLN_ID_JPEG_DECODER, 0x1000000, 2, 3},
                                               {ZOLN_ID_JPEG_ENCODER, 0x2000000, 2, 3},
                                               {0xFFFFFFFFu, 7, 8, 9}}));

    void* c = nullptr;
    EXPECT_EQ(ZOLN_CreateComponent(m, ZOLN_ID_JPEG_DECODER, &c), 0);
    EXPECT_EQ(c, &tokenA);
    EXPECT_EQ(ZOLN_CreateComponent(m, ZOLN_ID_JPEG_ENCODER, &c), 0);
    EXPECT_EQ(c, &tokenB);
    EXPECT_EQ(ZOLN_CreateComponent(m, 0xFFFFFFFFu, &c), 4);  // the creator's code, unchanged
    c = &tokenA;
    EXPECT_EQ(ZOLN_CreateComponent(m, 5, &c), 3);  // no create function
    EXPECT_EQ(c, nullptr);

    uint32_t info[4] = {};
    EXPECT_EQ(ZOLN_GetComponentInfo(m, ZOLN_ID_JPEG_ENCODER, info), 0);
    EXPECT_EQ((Info{info[0], info[1], info[2], info[3]}), (Info{ZOLN_ID_JPEG_ENCODER, 0x2000000, 2, 3}));
    EXPECT_EQ(ZOLN_GetComponentInfo(m, 0x1234, info), 1);

    EXPECT_EQ(ZOLN_CMgrUnregister(m, ZOLN_ID_JPEG_DECODER), 0);
    EXPECT_EQ(ZOLN_CMgrUnregister(m, ZOLN_ID_JPEG_DECODER), 5);
    EXPECT_EQ(ZOLN_CreateComponent(m, ZOLN_ID_JPEG_DECODER, &c), 1);
    EXPECT_EQ(enumerate(m).size(), 4u);
}

TEST_F(CMgr, NullArguments) {
    uint32_t info[4];
    void* c;
    ZOLN_EnumCursor* cursor;
    EXPECT_EQ(ZOLN_Create(nullptr, nullptr), 2);
    EXPECT_EQ(ZOLN_Destroy(nullptr), 2);
    EXPECT_EQ(ZOLN_RegisterEx(nullptr, 1, 0, 0, 0, createA), 2);
    EXPECT_EQ(ZOLN_CreateComponent(m, 1, nullptr), 2);
    EXPECT_EQ(ZOLN_CreateComponent(nullptr, 1, &c), 2);
    EXPECT_EQ(ZOLN_GetComponentInfo(m, 1, nullptr), 2);
    EXPECT_EQ(ZOLN_EnumComponentStart(m, nullptr), 2);
    EXPECT_EQ(ZOLN_EnumComponentStart(nullptr, &cursor), 2);
    EXPECT_EQ(ZOLN_EnumComponentNext(m, nullptr, info), 2);
    EXPECT_EQ(ZOLN_EnumComponentEnd(m, nullptr), 2);
    EXPECT_EQ(ZOLN_SetGlobalData(m, 1, nullptr, 4), 2);
    EXPECT_EQ(ZOLN_SetGlobalData(m, 1, info, 0), 2);
    EXPECT_EQ(ZOLN_GetGlobalData(m, 1, nullptr, 4), 2);
    EXPECT_EQ(ZOLN_GetGlobalDataPtr(m, 1, nullptr, 4), 2);
    EXPECT_EQ(ZOLN_RemoveGlobalData(nullptr, 1), 2);
    EXPECT_EQ(ZOLN_SetDynComponentRegPath(m, nullptr), 2);
    EXPECT_EQ(MPlugInMgr_Create(m, nullptr), 2);
}

TEST_F(CMgr, GlobalDataSizes) {
    const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8}, four[4] = {9, 9, 9, 9};
    uint8_t out[16] = {};
    EXPECT_EQ(ZOLN_GetGlobalData(m, 0x92000001, out, 16), 1);
    EXPECT_EQ(ZOLN_SetGlobalData(m, 0x92000001, eight, 8), 0);
    EXPECT_EQ(ZOLN_SetGlobalData(m, 0x92000001, four, 4), 0);  // overwrites in place; 8 stay stored
    EXPECT_EQ(ZOLN_GetGlobalData(m, 0x92000001, out, 4), 9);
    EXPECT_EQ(ZOLN_GetGlobalData(m, 0x92000001, out, 8), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{9, 9, 9, 9, 5, 6, 7, 8}));

    const uint8_t five[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(ZOLN_SetGlobalData(m, 0x92000005, five, 5), 0);
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(ZOLN_GetGlobalData(m, 0x92000005, out, 16), 0);
    EXPECT_EQ(out[4], 5);
    EXPECT_EQ(out[5], 0xAA);  // only the stored size is copied

    void* p = &tokenA;
    EXPECT_EQ(ZOLN_GetGlobalDataPtr(m, 0x92000005, &p, 0), 2);
    EXPECT_EQ(ZOLN_GetGlobalDataPtr(m, 0x92000005, &p, 4), 9);
    EXPECT_EQ(p, &tokenA);  // untouched on 9
    EXPECT_EQ(ZOLN_GetGlobalDataPtr(m, 0x92000005, &p, 5), 0);
    EXPECT_EQ(std::memcmp(p, five, 5), 0);
    EXPECT_EQ(ZOLN_GetGlobalDataPtr(m, 0x70000000, &p, 5), 1);

    // A larger store replaces the record; the old pointer is no longer the data.
    const uint8_t big[12] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(ZOLN_SetGlobalData(m, 0x92000005, big, 12), 0);
    EXPECT_EQ(ZOLN_GetGlobalData(m, 0x92000005, out, 12), 0);
    EXPECT_EQ(out[11], 7);

    EXPECT_EQ(ZOLN_RemoveGlobalData(m, 0x92000005), 0);
    EXPECT_EQ(ZOLN_RemoveGlobalData(m, 0x92000005), 1);
    EXPECT_EQ(ZOLN_SetGlobalData(m, 0x92000006, out, 0x80000000u), 2);

    EXPECT_EQ(ZOLN_SetDynComponentRegPath(m, "/plugins"), 0);
    char path[16] = {};
    EXPECT_EQ(ZOLN_GetGlobalData(m, ZOLN_GD_PLUGIN_REG_PATH, path, sizeof path), 0);
    EXPECT_STREQ(path, "/plugins");
}

// Each thread stores its own post-processor cache and clean-up; destroying the manager
// on a third thread runs every thread's clean-up on that thread's own data.
struct Cache {
    uint32_t owner;
    std::atomic<int>* cleaned;
};

std::atomic<int> cleanedA{0}, cleanedB{0};
void cleanup(void* data) {
    Cache c;
    std::memcpy(&c, data, sizeof c);
    c.cleaned->fetch_add(static_cast<int>(c.owner));
}

TEST(CMgrThreads, GlobalDataPerThreadAndCleanupOfAll) {
    ZOLN_CMgr* m = nullptr;
    ASSERT_EQ(ZOLN_Create(nullptr, &m), 0);
    std::atomic<int> failures{0};
    auto worker = [&](uint32_t owner, std::atomic<int>* cleaned) {
        uint32_t mine = owner * 1000, got = 0;
        if (ZOLN_SetGlobalData(m, 0x92000001, &mine, 4) != 0) failures++;
        for (int i = 0; i < 200; i++) {
            if (ZOLN_GetGlobalData(m, 0x92000001, &got, 4) != 0 || got != mine) failures++;
            uint32_t scratch = static_cast<uint32_t>(i);
            if (ZOLN_SetGlobalData(m, 0x92000010 + owner, &scratch, 4) != 0) failures++;
        }
        Cache cache{owner, cleaned};
        ZOLN_CleanupFn fn = cleanup;
        if (ZOLN_SetGlobalData(m, ZOLN_GD_PP_CACHE, &cache, sizeof cache) != 0) failures++;
        if (ZOLN_SetGlobalData(m, ZOLN_GD_PP_CACHE_CLEANUP, &fn, sizeof fn) != 0) failures++;
    };
    std::thread a(worker, 1u, &cleanedA), b(worker, 2u, &cleanedB);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);

    // The main thread sees neither thread's data.
    uint32_t got = 0;
    EXPECT_EQ(ZOLN_GetGlobalData(m, 0x92000001, &got, 4), 1);
    EXPECT_EQ(ZOLN_RemoveGlobalData(m, 0x92000001), 1);

    std::thread destroyer([&] { EXPECT_EQ(ZOLN_Destroy(m), 0); });
    destroyer.join();
    EXPECT_EQ(cleanedA.load(), 1);
    EXPECT_EQ(cleanedB.load(), 2);
}

int32_t createReentrant(ZOLN_CMgr* m, void** out) {
    // A create function that reads global data while it runs (the codec components do).
    uint32_t word = 0;
    ZOLN_GetGlobalData(m, 0x80000001, &word, 4);
    *out = &tokenA;
    return 0;
}

TEST(CMgrThreads, ConcurrentRegistrationCreationAndStores) {
    ZOLN_CMgr* m = nullptr;
    ASSERT_EQ(ZOLN_Create(nullptr, &m), 0);
    constexpr int kThreads = 4, kPerThread = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; i++) {
                const uint32_t id = 0x10000000u + static_cast<uint32_t>(i * kThreads + t);
                if (ZOLN_RegisterEx(m, id, 1, 2, 3, createReentrant) != 0) failures++;
                void* c = nullptr;
                if (ZOLN_CreateComponent(m, id, &c) != 0 || c != &tokenA) failures++;
                uint32_t v = id;
                if (ZOLN_SetGlobalData(m, 0x80000001, &v, 4) != 0) failures++;
                if (ZOLN_GetGlobalData(m, 0x80000001, &v, 4) != 0 || v != id) failures++;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    std::vector<Info> all = enumerate(m);
    ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread + 1));
    for (size_t i = 1; i < all.size(); i++) ASSERT_LT(all[i - 1].id, all[i].id);
    EXPECT_EQ(ZOLN_Destroy(m), 0);
}

TEST(CMgrMemory, OnAPoolAndOutOfMemory) {
    std::vector<uint8_t> block(16 + 32 * 64);
    MMemMgr pool = MMemMgrCreate(block.data(), static_cast<uint32_t>(block.size()));
    ZOLN_CMgr* m = nullptr;
    ASSERT_EQ(ZOLN_Create(pool, &m), 0);
    EXPECT_EQ(ZOLN_RegisterEx(m, ZOLN_ID_JPEG_DECODER, 0x1000000, 2, 3, createA), 0);
    EXPECT_EQ(enumerate(m).size(), 2u);
    EXPECT_EQ(ZOLN_Destroy(m), 0);
    EXPECT_EQ(static_cast<const uint32_t*>(pool)[0], 0u);  // every block went back

    // Pools too small for the record or its lists: 4 and nothing left allocated.
    for (uint32_t units : {1u, 3u, 5u, 8u}) {
        SCOPED_TRACE(units);
        std::vector<uint8_t> tiny(16 + 32 * units);
        MMemMgr small = MMemMgrCreate(tiny.data(), static_cast<uint32_t>(tiny.size()));
        ZOLN_CMgr* n = reinterpret_cast<ZOLN_CMgr*>(&tokenB);
        int32_t rc = ZOLN_Create(small, &n);
        if (rc == 0) {
            ZOLN_Destroy(n);
        } else {
            EXPECT_EQ(rc, 4);
            EXPECT_EQ(n, reinterpret_cast<ZOLN_CMgr*>(&tokenB));
        }
        EXPECT_EQ(static_cast<const uint32_t*>(small)[0], 0u);
        EXPECT_EQ(static_cast<const uint32_t*>(small)[3], 0u);
    }
}

// A plug-in manager stand-in that offers two extra components, one of which is also
// registered in the manager.
struct FakePlugIn {
    const ZOLN_PlugInMgrOps* ops;
    ZOLN_CMgr* mgr;
    std::string path;
    int opened = 0, released = 0, ended = 0;
    size_t next = 0;  // enumeration position
    uint32_t offered[2] = {0x70000001u, 0x70000002u};
};
FakePlugIn* fake = nullptr;

int32_t fakeOpen(void* p, const char* path) {
    static_cast<FakePlugIn*>(p)->opened++;
    static_cast<FakePlugIn*>(p)->path = path ? path : "";
    return 0;
}
void fakeRelease(void* p) { static_cast<FakePlugIn*>(p)->released++; }
void fakeEnumStart(void* p, uintptr_t* cursor) {
    static_cast<FakePlugIn*>(p)->next = 0;
    *cursor = 1;
}
int32_t fakeEnumNext(void* p, uintptr_t cursor, uint32_t info[4]) {
    FakePlugIn* f = static_cast<FakePlugIn*>(p);
    if (cursor != 1) return 2;
    if (f->next >= 2) return 5;
    info[0] = f->offered[f->next++];
    info[1] = 0x55;
    info[2] = info[3] = 0;
    return 0;
}
void fakeEnumEnd(void* p, uintptr_t) { static_cast<FakePlugIn*>(p)->ended++; }
int32_t fakeInfo(void*, uint32_t id, uint32_t info[4]) {
    if (id != 0x70000001u) return 1;
    info[0] = id;
    info[1] = 0x55;
    info[2] = info[3] = 0;
    return 0;
}
int32_t fakeMakeAvailable(void* p, uint32_t id) {
    if (id != 0x70000001u) return 1;
    return ZOLN_RegisterEx(static_cast<FakePlugIn*>(p)->mgr, id, 0x55, 0, 0, createB);
}
const ZOLN_PlugInMgrOps kFakeOps = {fakeOpen, fakeRelease, nullptr, nullptr, fakeEnumStart,
                                    fakeEnumNext, fakeEnumEnd, fakeInfo, fakeMakeAvailable};
int32_t createFakePlugIn(ZOLN_CMgr* m, void** out) {
    fake->mgr = m;
    *out = fake;
    return 0;
}

TEST_F(CMgr, PlugInManagerHook) {
    FakePlugIn plugin{&kFakeOps, nullptr, ""};
    fake = &plugin;
    ASSERT_EQ(ZOLN_CMgrUnregister(m, ZOLN_ID_PLUGIN_MGR), 0);
    ASSERT_EQ(ZOLN_RegisterEx(m, ZOLN_ID_PLUGIN_MGR, 0x120, 0x110, 3, createFakePlugIn), 0);
    ASSERT_EQ(ZOLN_RegisterEx(m, 0x70000002u, 0x66, 0, 0, createA), 0);
    ASSERT_EQ(ZOLN_SetDynComponentRegPath(m, "/opt/plugins"), 0);

    // Enumeration: the registry first, then what the plug-in manager adds that is not
    // registered already.
    std::vector<Info> all = enumerate(m);
    EXPECT_EQ(all, (std::vector<Info>{{0x70000002u, 0x66, 0, 0},
                                      {ZOLN_ID_PLUGIN_MGR, 0x120, 0x110, 3},
                                      {0x70000001u, 0x55, 0, 0}}));
    EXPECT_EQ(plugin.opened, 1);
    EXPECT_EQ(plugin.path, "/opt/plugins");
    EXPECT_EQ(plugin.ended, 1);

    uint32_t info[4];
    EXPECT_EQ(ZOLN_GetComponentInfo(m, 0x70000001u, info), 0);
    EXPECT_EQ(info[1], 0x55u);
    void* c = nullptr;
    EXPECT_EQ(ZOLN_CreateComponent(m, 0x70000001u, &c), 0);  // made available, then created
    EXPECT_EQ(c, &tokenB);
    EXPECT_EQ(ZOLN_CreateComponent(m, 0x70000009u, &c), 1);
    EXPECT_EQ(plugin.opened, 1);  // one plug-in manager for the manager's life

    EXPECT_EQ(ZOLN_Destroy(m), 0);
    m = nullptr;
    EXPECT_EQ(plugin.released, 1);
}

}  // namespace
