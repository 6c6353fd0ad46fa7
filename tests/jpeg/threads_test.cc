// Decoders share nothing: several threads decode at once and each gets the picture a lone
// decode gives.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "jpeg/jpeg_test_util.h"

namespace {

using tz_jpeg_test::Fixture;
using tz_jpeg_test::Planes;

// Runs eight threads that each create their own decoders, or in the second test encode with their
// own calls, and compares the results with references made beforehand on one thread. Inputs and
// references are shared but only read while the threads run. Each thread counts its mismatches in
// its own slot, and the main thread checks the slots after joining.
TEST(JpegThreads, IndependentDecodersRunTogether) {
    const char* files[] = {"base420.jpg", "prog420.jpg", "prog_sa.jpg", "multiscan.jpg"};
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<Planes> want;
    for (const char* f : files) {
        bytes.push_back(Fixture(f));
        want.push_back(tz_jpeg_test::Decode(bytes.back()));
    }
    const int kThreads = 8;
    // One element per thread lets the counters go without a lock, and the vector is never resized
    // while threads hold references to it.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while earlier threads are running.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                // The thread number shifts the starting file, so different files decode side by
                // side. Five rounds over four files visit each one and repeat the first.
                size_t i = static_cast<size_t>(t + round) % bytes.size();
                tz_jpeg_test::MemDecoder d(bytes[i]);
                Planes p;
                // A failed creation or decode counts as a mismatch before any pixels are read. The
                // comparison covers plane 0.
                if (d.result() != 0 || tz_jpeg_test::DecodeAll(d, &p) != 0 || p.data[0] != want[i].data[0]) {
                    ++mismatches[static_cast<size_t>(t)];
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, mismatches[static_cast<size_t>(t)]) << "thread " << t;
}

// Encoders share nothing either: each thread's files equal the lone encoder's.
TEST(JpegThreads, IndependentEncodersRunTogether) {
    std::vector<tz_jpeg_test::Yuv> pictures;
    std::vector<std::vector<uint8_t>> want;
    for (uint32_t mode = 0; mode < 5; ++mode) {
        pictures.push_back(tz_jpeg_test::SynthYuv(96, 64, mode, mode));
        want.push_back(tz_jpeg_test::EncodeYuv(pictures.back(), 90, mode));
    }
    const int kThreads = 8;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                size_t i = static_cast<size_t>(t + round) % pictures.size();
                // The index doubles as the mode because pictures were added in mode order.
                if (tz_jpeg_test::EncodeYuv(pictures[i], 90, static_cast<uint32_t>(i)) != want[i]) {
                    ++mismatches[static_cast<size_t>(t)];
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, mismatches[static_cast<size_t>(t)]) << "thread " << t;
}

}  // namespace
