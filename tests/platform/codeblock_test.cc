#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

}  // namespace
