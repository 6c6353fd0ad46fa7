// The post-processor wrapper and its per-thread cache of 20 engines.
#include "codec_test_util.h"

namespace {

using namespace codec_test;

struct Conversion {
    MPPImageDesc dst, src;
    MPPParams params;
    explicit Conversion(int32_t width, uint32_t srcFormat = 0x50000811u) {
        dst = MPPImageDesc{0x37001777u, width, 16, nullptr};
        src = MPPImageDesc{srcFormat, 32, 16, nullptr};
        std::memset(&params, 0, sizeof params);
        params.resizeMethod = 2;
        params.blockMode = 1;
        params.perfMode = 3;
    }
};

struct Held {
    MdPPWrapper* w = nullptr;
    MPPHandle* engine = nullptr;
};

Held Create(ZOLN_CMgr* m, Conversion c) {
    Held h;
    EXPECT_EQ(MdPPWrapperCreateEx(m, &h.w, &c.dst, &c.src, &c.params, &h.engine), 0u);
    return h;
}

TEST(Wrapper, CacheHitsMissesAndPrivateEngines) {
    Manager m(false);
    Held a = Create(m, Conversion(32));
    ASSERT_NE(a.engine, nullptr);
    MPPHandle* first = a.engine;
    EXPECT_EQ(MdPPWrapperDestroy(a.w), 0u);
    // A block of the palette's size in between: the next palette block lands elsewhere, and
    // the key still matches, since YUV sources carry no palette word in it.
    void* spacer = MMemAlloc(nullptr, 8);
    Held b = Create(m, Conversion(32));
    EXPECT_EQ(b.engine, first) << "the same conversion finds its cached engine";
    // While held, the same conversion gets an engine of its own.
    Held c = Create(m, Conversion(32));
    EXPECT_NE(c.engine, first);
    MdPPWrapperDestroy(b.w);
    MdPPWrapperDestroy(c.w);
    MMemFree(nullptr, spacer);

    // Twenty held entries: the 21st gets a private engine, destroyed with its wrapper.
    std::vector<Held> held;
    for (int i = 0; i < 20; ++i) held.push_back(Create(m, Conversion(40 + i)));
    Held extra = Create(m, Conversion(100));
    ASSERT_NE(extra.engine, nullptr);
    for (const Held& h : held) EXPECT_NE(h.engine, extra.engine);
    MdPPWrapperDestroy(extra.w);
    MdPPWrapper* reserved = nullptr;
    EXPECT_EQ(MdPPWrapperCreate(m, &reserved), 4u);
    EXPECT_EQ(reserved, nullptr);
    for (const Held& h : held) MdPPWrapperDestroy(h.w);
    // All idle now: a new conversion replaces the oldest in ring order, and a cached one
    // still hits.
    Held again = Create(m, Conversion(45));
    EXPECT_EQ(again.engine, held[5].engine);
    MdPPWrapperDestroy(again.w);
    // MdPPWrapperCreate reserves an entry without an engine; the caller builds into it.
    ASSERT_EQ(MdPPWrapperCreate(m, &reserved), 0u);
    MPPHandle** slot = nullptr;
    ASSERT_EQ(MdPPWrapperGetPPAddress(reserved, &slot), 0u);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, nullptr);
    Conversion k(64);
    EXPECT_EQ(MPPCreate(&k.dst, &k.src, &k.params, slot), 0);
    MdPPWrapperDestroy(reserved);
    EXPECT_EQ(MdPPWrapperDestroy(nullptr), 0u);
    EXPECT_EQ(MdPPWrapperGetPPAddress(nullptr, &slot), 2u);
}

TEST(Wrapper, ParameterWritesAndFailures) {
    Manager m(false);
    Conversion c(32);
    c.params.alpha = 7;
    Held h;
    ASSERT_EQ(MdPPWrapperCreateEx(m, &h.w, &c.dst, &c.src, &c.params, &h.engine), 0u);
    EXPECT_EQ(c.params.perfMode, 0u);
    EXPECT_EQ(c.params.alpha, 255u);
    EXPECT_NE(c.src.palette, nullptr) << "a YUV source is given the wrapper's palette block";
    MdPPWrapperDestroy(h.w);
    // 32-bit RGB to 32-bit RGB of another size: point sampling.
    Conversion rgb(48, 0x37000777u);
    ASSERT_EQ(MdPPWrapperCreateEx(m, &h.w, &rgb.dst, &rgb.src, &rgb.params, &h.engine), 0u);
    EXPECT_EQ(rgb.params.resizeMethod, 1u);
    MdPPWrapperDestroy(h.w);
    // An old colour id is no pixel format of the engine: its code comes back, nothing held.
    Conversion bad(32, 15);
    EXPECT_EQ(MdPPWrapperCreateEx(m, &h.w, &bad.dst, &bad.src, &bad.params, &h.engine), 3u);
    EXPECT_EQ(h.w, nullptr);
    EXPECT_EQ(MdPPWrapperCreateEx(m, &h.w, nullptr, &bad.src, &bad.params, &h.engine), 2u);
    EXPECT_EQ(MdPPWrapperCreateEx(nullptr, &h.w, &c.dst, &c.src, &c.params, &h.engine), 2u);
    // An 8-bit palette source reads its 256 entries at the build: the block holds them all.
    Conversion pal(32, 0x44000000u);
    ASSERT_EQ(MdPPWrapperCreateEx(m, &h.w, &pal.dst, &pal.src, &pal.params, &h.engine), 0u);
    MdPPWrapperDestroy(h.w);
}

}  // namespace
