// Eight threads build A32 engines at once (and on ARM run them): the words and the pixels
// are those one thread gets.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "colorconv/pp_report.h"
#include "tests/colorconv/codegen_twins.h"
#include "tests/support/support.h"

namespace {

// A size left at 0 follows the destination, turned for odd orientations, so the short initializers
// in kJobs stand for unscaled jobs in block mode 3 with resize method 1.
struct Job {
    uint32_t dst, src, orientation, perf, dither;
    int32_t srcW = 0, srcH = 0;  // 0: the destination's size (unit step)
    uint32_t block = 3;          // 1 and 2 with a half-size source: the general loops
    uint32_t resize = 1;
};
const Job kJobs[] = {{0x37001777u, 0x50000811u, 0, 0, 0}, {0x15000454u, 0x50000800u, 3, 0, 0},
                     {0x50000811u, 0x16000777u, 0, 3, 0}, {0x50000810u, 0x37000777u, 5, 0, 0},
                     {0x15000454u, 0x50000810u, 2, 4, 1}, {0x50000811u, 0x50000811u, 6, 0, 0},
                     {0x50000811u, 0x50000010u, 1, 0, 0}, {0x37001777u, 0x50000310u, 0, 0, 0},
                     {0x15000454u, 0x50000811u, 0, 0, 0, 24, 20},  // scaled, to RGB
                     {0x50000811u, 0x37001777u, 3, 0, 0, 20, 30},  // scaled, to YUV
                     {0x37001777u, 0x50000811u, 1, 0, 0, 0, 0, 1, 2},
                     {0x50000811u, 0x16000777u, 6, 0, 0, 0, 0, 2, 2}};

constexpr int32_t kW = 48, kH = 32;

// Builds the job's engine, returns its words and, on ARM, the converted picture.
void RunJob(const Job& j, const uint8_t* srcBytes, std::vector<uint32_t>* words, std::vector<uint8_t>* out) {
    // Odd orientations swap the axes, so the source of the 48 x 32 destination is then 32 x 48.
    // Block modes 1 and 2 halve both sides: orientation 1 with block 1 gives a 16 x 24 source.
    const bool tr = j.orientation & 1u;
    const int32_t div = j.block == 3 ? 1 : 2;
    const int32_t sw = j.srcW ? j.srcW : (tr ? kH : kW) / div, sh = j.srcH ? j.srcH : (tr ? kW : kH) / div;
    const MPPImageDesc d{j.dst, kW, kH, nullptr}, s{j.src, sw, sh, nullptr};
    MPPParams p = tz_cg::TwinParams(j.orientation, j.block);
    p.perfMode = j.perf;
    p.dither = j.dither;
    p.resizeMethod = j.resize;
    MPPHandle* h = nullptr;
    MPPBuildReport rep[3];
    // A failed build leaves both outputs empty; the caller's word count check turns that into a
    // failure.
    if (MPPCreateWith(&d, &s, &p, MPPA32LoopCompilers(), &h, rep) != MPP_OK) return;
    const MPPEngine* e = h->engine[0];
    // The words are copied while the handle is still alive, and they cover the whole block, tables
    // included. The size is in bytes, hence the division by 4.
    if (e->codeBlock) {
        const uint32_t* w = static_cast<const uint32_t*>(e->codeBlock->address);
        words->assign(w, w + e->codeBlock->size / 4);
    }
#if defined(__arm__)
    // Planes of 4 bytes a pixel hold every layout used here.
    std::vector<uint8_t> dst(3 * 4 * kW * kH, 0);
    // One buffer holds three planes of 4 * 48 * 32 = 6144 bytes, starting at 0, 6144 and 12288. A
    // 32 x 48 source at 4 bytes a pixel fills its plane exactly, so a larger job needs larger
    // buffers.
    uint8_t* dp[3] = {dst.data(), dst.data() + 4 * kW * kH, dst.data() + 8 * kW * kH};
    const int32_t dpitch[3] = {4 * kW, 4 * kW, 4 * kW};
    // The threads share these source bytes without a lock, so a conversion must leave them
    // unchanged; the cast is there just to fit the pointer type of the call.
    uint8_t* sp[3] = {const_cast<uint8_t*>(srcBytes), const_cast<uint8_t*>(srcBytes) + 4 * kW * kH,
                      const_cast<uint8_t*>(srcBytes) + 8 * kW * kH};
    const int32_t spitch[3] = {4 * sw, 4 * sw, 4 * sw};
    MPProcess(h, dp, nullptr, dpitch, sp, spitch);
    *out = dst;
#else
    (void)srcBytes;
    (void)out;
#endif
    MPPDestroy(h);
}

TEST(CodegenThreads, EightThreadsBuildAndRun) {
    std::vector<uint8_t> src(3 * 4 * kW * kH);
    tz_test::Rng rng(99);
    rng.Fill(src.data(), src.size());
    const size_t n = std::size(kJobs);
    std::vector<std::vector<uint32_t>> words(n);
    std::vector<std::vector<uint8_t>> pixels(n);
    for (size_t j = 0; j < n; ++j) RunJob(kJobs[j], src.data(), &words[j], &pixels[j]);
    // Without this check a job that fails to build would give empty vectors in the single run and
    // in the threads, and these would compare equal.
    for (size_t j = 0; j < n; ++j) ASSERT_GT(words[j].size(), 8u) << j;
    // Sized before the threads start, so nothing reallocates and each thread writes its own slots:
    // with 12 jobs, thread 2 keeps job 3 in slot 27.
    std::vector<std::vector<uint32_t>> tw(8 * n);
    std::vector<std::vector<uint8_t>> tp(8 * n);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (size_t k = 0; k < n; ++k) {
                // Each thread starts one job further on, so different jobs are built at the same
                // moment, and the wrap still gives each thread every job once.
                const size_t j = (k + t) % n;
                RunJob(kJobs[j], src.data(), &tw[t * n + j], &tp[t * n + j]);
            }
        });
    for (std::thread& th : threads) th.join();
    for (size_t t = 0; t < 8; ++t)
        for (size_t j = 0; j < n; ++j) {
            // Off ARM the pixel vectors stay empty on both sides, and the words alone decide.
            EXPECT_EQ(tw[t * n + j], words[j]) << "thread " << t << " job " << j;
            EXPECT_EQ(tp[t * n + j], pixels[j]) << "thread " << t << " job " << j;
        }
}

}  // namespace
