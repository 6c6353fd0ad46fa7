/*
 * Checks the guarded buffers and the byte comparison that other tests build on. The cases cover
 * placement and alignment, canary reports, faults on both guard pages, planes with positive and
 * negative pitch, and the exact failure text.
 */
#include "support/guard.h"

#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

using tz_test::GuardedBuffer;
using tz_test::GuardedPlane;

TEST(GuardedBuffer, StartsAtTheAlignmentAndEndsAtTheGuardPage) {
    // The sizes sit on and around multiples of 16 and 4096, where the slack and page count change.
    for (size_t size : {0u, 1u, 15u, 16u, 17u, 4095u, 4096u, 4097u, 100000u}) {
        for (unsigned align = 0; align < 16; ++align) {
            GuardedBuffer b(size, align);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % 16, align) << size;
            EXPECT_LT(b.tailSlack(), 16u);
            EXPECT_EQ((size + align + b.tailSlack()) % 16, 0u) << size << " " << align;
            // An empty buffer has no byte to write; with align 0 its data() is the start of the
            // trailing guard page.
            if (size > 0) {
                b.data()[0] = 1;
                b.data()[size - 1] = 2;
            }
            EXPECT_TRUE(b.CanariesIntact());
        }
    }
}

TEST(GuardedBuffer, CanariesReportTheFirstChangedByte) {
    GuardedBuffer b(40, 3);  // 40 + 3 leaves 5 bytes of tail slack
    ASSERT_EQ(b.tailSlack(), 5u);
    ptrdiff_t where = 0;
    // Offset 42 is the third slack byte after the 40 data bytes. Flipping it again restores the
    // canary, so the next check sees only the change at -2.
    b.data()[42] ^= 1;
    EXPECT_FALSE(b.CanariesIntact(&where));
    EXPECT_EQ(where, 42);
    b.data()[42] ^= 1;
    b.data()[-2] ^= 1;
    EXPECT_FALSE(b.CanariesIntact(&where));
    EXPECT_EQ(where, -2);
}

TEST(GuardedBufferDeathTest, ReadingPastTheSlackFaults) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GuardedBuffer b(32, 0);
    ASSERT_EQ(b.tailSlack(), 0u);
    // volatile keeps the compiler from dropping reads whose values are unused.
    volatile const uint8_t* p = b.data();
    EXPECT_DEATH((void)p[32], "");
    // One page holds the buffer; the bytes before it up to the leading guard are canaries.
    const ptrdiff_t head = static_cast<ptrdiff_t>(sysconf(_SC_PAGESIZE)) - 32;
    // p[-head] is the first readable byte, so one further back is the last byte of the leading
    // guard page.
    EXPECT_DEATH((void)p[-head - 1], "");
}

TEST(GuardedPlane, RowsRunEitherWayAndTheLastByteTouchesTheGuard) {
    for (ptrdiff_t pitch : {7, 9, -9}) {
        GuardedPlane p(7, 5, pitch, 1);
        const uint8_t* first = p.buffer().data();
        const uint8_t* end = first + p.buffer().size();
        // With a negative pitch row 4 is lowest in memory and row 0 ends at the guard.
        EXPECT_EQ(p.row(pitch < 0 ? 4 : 0), first);
        EXPECT_EQ(p.row(pitch < 0 ? 0 : 4) + 7, end);
        p.Fill(0);
        for (int y = 0; y < 5; ++y) std::memset(p.row(y), 0x33, 7);
        EXPECT_TRUE(p.buffer().CanariesIntact());
    }
}

TEST(SameBytes, NamesTheFirstDifference) {
    // The 9s are padding at pitch 4 and have no counterpart in b, so they must not count as
    // differences.
    const std::vector<uint8_t> a = {1, 2, 3, 9, 4, 5, 6, 9};
    std::vector<uint8_t> b = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(tz_test::SameBytes("equal", a.data(), 4, b.data(), 3, 3, 2));
    // At pitch 3, b[4] is row 1, byte 1, and stands against a[5], which is 5.
    b[4] = 0;
    b[5] = 0;
    const ::testing::AssertionResult r = tz_test::SameBytes("case 7", a.data(), 4, b.data(), 3, 3, 2);
    ASSERT_FALSE(r);
    EXPECT_STREQ(r.message(), "case 7: 2 of 6 bytes differ; first at row 1, byte 1: expected 5, got 0");
}

}  // namespace
