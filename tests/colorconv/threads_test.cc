// Handles are independent: several threads build and run their own engines at once and
// get what one thread gets.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "cc_test_util.h"

namespace {

using namespace cc_test;

// Converts one random picture into four formats one after another, then again with a thread per
// format, and compares the plane buffers. The threads share the source, but each has its own
// destination and result slot, read only after the join.
TEST(Threads, IndependentHandlesInParallel) {
    tz_test::Rng rng(51);
    Picture src(kI420, 96, 64);
    src.Fill(rng);
    const uint32_t formats[4] = {kRGBA, kRGB565, kNV21, kI420};
    std::vector<Picture> alone;
    for (uint32_t f : formats) {
        alone.emplace_back(f, 72, 48);
        ASSERT_EQ(Convert(alone.back(), src, Params(2, 0, 256)), 0);
    }
    std::vector<Picture> together;
    for (uint32_t f : formats) together.emplace_back(f, 72, 48);
    // Starts at -9 so that a slot no thread wrote cannot pass for success.
    std::vector<int32_t> results(4, -9);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { results[i] = Convert(together[i], src, Params(2, 0, 256)); });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(results[i], 0);
        for (int p = 0; p < 3; ++p) EXPECT_EQ(together[i].buf[p], alone[i].buf[p]) << i;
    }
}

}  // namespace
