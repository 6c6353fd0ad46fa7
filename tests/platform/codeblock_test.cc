#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "support/support.h"

namespace {

// A function int f(int a, int b) { return a + b; } in the machine code of the target.
#if defined(__arm__)
const uint32_t kAddCode[] = {
    0xE0800001u,  // add r0, r0, r1
    0xE12FFF1Eu,  // bx lr
};
#elif defined(__x86_64__)
const uint8_t kAddCode[] = {
    0x8D, 0x04, 0x37,  // lea eax, [rdi + rsi]
    0xC3,              // ret
};
#endif

TEST(CodeBlock, GeneratedFunctionRuns) {
    MCodeBlock* block = MCodeAlloc(4096);
    ASSERT_NE(block, nullptr);
    ASSERT_NE(block->address, nullptr);
    EXPECT_EQ(block->size, 4096u);
    EXPECT_EQ(tz_test::MappingPermissions(block->address).substr(0, 3), "rw-");

    void* code = MCodeLock(block, sizeof kAddCode);
    ASSERT_EQ(code, block->address);
    std::memcpy(code, kAddCode, sizeof kAddCode);
    // The length is ignored: the whole mapping becomes read+execute. A non-zero answer
    // here also shows an msync of a still-locked range (EBUSY).
    ASSERT_EQ(MCodeUnlock(block, 1), 0);
    EXPECT_EQ(tz_test::MappingPermissions(block->address).substr(0, 3), "r-x");
    EXPECT_EQ(tz_test::MappingPermissions(static_cast<char*>(block->address) + 4095).substr(0, 3), "r-x");

    using AddFn = int (*)(int, int);
    AddFn add = reinterpret_cast<AddFn>(block->address);
    EXPECT_EQ(add(40, 2), 42);
    EXPECT_EQ(add(-7, 3), -4);
    MCodeFree(block);
}

TEST(CodeBlock, Refusals) {
    EXPECT_EQ(MCodeAlloc(0), nullptr);
    EXPECT_EQ(MCodeLock(nullptr, 16), nullptr);
    EXPECT_EQ(MCodeUnlock(nullptr, 16), -1);
    MCodeFree(nullptr);

    MCodeBlock empty{nullptr, 64};
    EXPECT_EQ(MCodeLock(&empty, 16), nullptr);
    EXPECT_EQ(MCodeUnlock(&empty, 16), -1);
}

#if defined(__arm__)
// Code is never placed at or above the vector page, where a jump is taken for a call of a
// kernel helper: with the address space full but for one page up there, no block is made;
// with one more page free below, the block is made there.
TEST(CodeBlock, StaysBelowTheVectorPage) {
    constexpr uintptr_t kTop = 0xFFFF0000u, kPage = 4096;
    std::vector<std::pair<uintptr_t, size_t>> held;
    for (size_t chunk = size_t{1} << 26; chunk >= kPage; chunk >>= 2) {
        for (;;) {
            void* p = mmap(nullptr, chunk, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (p == MAP_FAILED) break;
            held.emplace_back(reinterpret_cast<uintptr_t>(p), chunk);
        }
    }
    // One held page at or above the top, and one below it.
    uintptr_t high = 0, low = 0;
    for (const auto& h : held) {
        const uintptr_t last = h.first + h.second - kPage;
        if (!high && last >= kTop) high = last;
        if (!low && h.first < kTop) low = h.first;
    }
    MCodeBlock* onlyHigh = nullptr;
    MCodeBlock* withLow = nullptr;
    if (high) {
        munmap(reinterpret_cast<void*>(high), kPage);
        onlyHigh = MCodeAlloc(kPage);
    }
    if (low) {
        munmap(reinterpret_cast<void*>(low), kPage);
        withLow = MCodeAlloc(kPage);
    }
    const uintptr_t lowGot = withLow ? reinterpret_cast<uintptr_t>(withLow->address) : 0;
    MCodeFree(onlyHigh);
    MCodeFree(withLow);
    for (const auto& h : held) munmap(reinterpret_cast<void*>(h.first), h.second);
    // An emulated process has its whole 4 GiB to hand out, the pages above the top too.
    EXPECT_TRUE(high != 0 || !tz_test::kUnderEmulator);
    EXPECT_EQ(onlyHigh, nullptr);
    ASSERT_NE(low, 0u);
    EXPECT_EQ(lowGot, low);
}
#endif

}  // namespace
