// Seeded engine builds with the A32 compilers over hostile parameters: each one is a
// refusal, or engines whose generated loops pass the word checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "colorconv/codegen/compile.h"
#include "colorconv/pp_report.h"
#include "tests/support/support.h"

namespace {

// Destination and source codes are drawn independently from this one list, so equal pairs and both
// directions of a pair come up. A new entry joins the draw without another edit, but it changes
// the cases the seed gives and so the totals at the end.
const uint32_t kFormats[] = {0x50000811u, 0x50001810u, 0x50000800u, 0x50000801u, 0x50000a11u, 0x50000830u,
                             0x50000820u, 0x70000002u, 0x70001003u, 0x70000004u, 0x50000010u, 0x50000310u,
                             0x50000000u, 0x70000009u, 0x64000000u, 0x15000454u, 0x15001444u, 0x16000777u,
                             0x16001555u, 0x37001777u, 0x37000777u, 0x17001777u, 0x70000008u, 0x12345678u, 0};

// The words of a generated loop: the prologue, the epilogue before the table, the frame.
::testing::AssertionResult LoopWords(const MPPEngine& e, const MPPBuildReport& r) {
    if (!e.codeBlock || reinterpret_cast<uintptr_t>(e.convert) != reinterpret_cast<uintptr_t>(e.codeBlock->address))
        return ::testing::AssertionSuccess();  // a portable loop or a fixed converter
    const uint32_t* w = static_cast<const uint32_t*>(e.codeBlock->address);
    // These bounds come before the reads below: with 100 words the block must be 400 bytes and
    // tableWord within 4 to 100, so w[0] to w[2] and w[tableWord - 1] all lie inside the block.
    if (r.codeWords < 4 || e.codeBlock->size != 4 * r.codeWords || r.tableWord > r.codeWords || r.tableWord < 4)
        return ::testing::AssertionFailure() << "block of " << e.codeBlock->size << " bytes, " << r.codeWords
                                             << " words, table at " << r.tableWord;
    // The mask drops the 12 immediate bits, so the stack adjustment may have any size: 0xE24DD010
    // (SUB sp, sp, #16) still gives 0xE24DD000. The frame size is bounded on its own, from the
    // report.
    if (w[0] != kMDynPushWord || (w[1] & 0xFFFFF000u) != 0xE24DD000u || w[2] != kMDynRectWord ||
        w[r.tableWord - 1] != kMDynPopWord || r.frameSize >= 256)
        return ::testing::AssertionFailure() << std::hex << w[0] << " " << w[1] << " " << w[2] << " "
                                             << w[r.tableWord - 1] << std::dec << " frame " << r.frameSize;
    return ::testing::AssertionSuccess();
}

TEST(CodegenRobust, SeededBuilds) {
    // The seed is fixed and a failure prints the case index, so a rerun reaches the same case.
    // Adding, dropping or reordering a draw changes the cases that follow.
    tz_test::Rng rng(424242);
    int built = 0, generated = 0;
    for (int i = 0; i < 20000; ++i) {
        const uint32_t df = kFormats[rng.Range(0, std::size(kFormats) - 1)];
        const uint32_t sf = kFormats[rng.Range(0, std::size(kFormats) - 1)];
        // One draw in ten spans -3 to 70000, which takes in negative, zero and beyond 16-bit
        // sizes; the others stay within 1 to 80.
        auto size = [&rng] { return static_cast<int32_t>(rng.Range(0, 9) == 0 ? rng.Range(-3, 70000) : rng.Range(1, 80)); };
        const int32_t dw = size(), dh = size();
        // Often an equal size (unit step), else anything.
        const bool same = rng.Range(0, 1) == 0;
        MPPParams p;
        std::memset(&p, 0, sizeof p);
        p.resizeMethod = static_cast<uint32_t>(rng.Range(0, 3));
        p.orientation = static_cast<uint32_t>(rng.Range(0, 7));
        const bool tr = p.orientation & 1u;
        // Orientation bit 0 swaps the axes, so a unit step then needs swapped sizes: a 40 x 30
        // destination takes a 30 x 40 source.
        const int32_t sw = same ? (tr ? dh : dw) : size(), sh = same ? (tr ? dw : dh) : size();
        const uint32_t perf[] = {0, 2, 3, 4, 7};
        const uint32_t block[] = {1, 2, 3, 4, 256, 9};
        p.perfMode = perf[rng.Range(0, 4)];
        p.blockMode = block[rng.Range(0, 5)];
        p.aspectFlags = static_cast<uint32_t>(rng.Range(0, 3));
        p.dither = static_cast<uint32_t>(rng.Range(0, 1));
        // Negative settings travel as two's complement: -300 is stored as 0xFFFFFED4.
        p.brightness = static_cast<uint32_t>(rng.Range(-300, 300));
        p.contrast = static_cast<uint32_t>(rng.Range(-300, 300));
        p.saturation = static_cast<uint32_t>(rng.Range(-300, 300));
        p.srcCropX = static_cast<uint32_t>(rng.Range(0, 9));
        p.srcCropY = static_cast<uint32_t>(rng.Range(0, 9));
        p.dstOriginX = static_cast<uint32_t>(rng.Range(0, 9));
        p.dstOriginY = static_cast<uint32_t>(rng.Range(0, 9));
        p.alpha = rng.Next();
        const MPPImageDesc d{df, dw, dh, nullptr}, s{sf, sw, sh, nullptr};
        MPPHandle* h = nullptr;
        MPPBuildReport rep[3];
        const int32_t r = MPPCreateWith(&d, &s, &p, MPPA32LoopCompilers(), &h, rep);
        if (r != MPP_OK) {
            // A refusal must leave the handle null, which is why the loop can go on without
            // destroying anything.
            ASSERT_EQ(h, nullptr) << i;
            ASSERT_TRUE(r == MPP_ERR_INVALID || r == MPP_ERR_UNSUPPORTED || r == MPP_ERR_NOMEM || r == 1) << i << " " << r;
            continue;
        }
        ASSERT_NE(h, nullptr);
        ++built;
        for (int k = 0; k < 3; ++k) {
            if (!h->engine[k]) continue;
            ASSERT_TRUE(LoopWords(*h->engine[k], rep[k])) << "case " << i << " engine " << k;
            if (rep[k].codeWords) ++generated;
        }
        MPPDestroy(h);
    }
    // Refusals pass the loop above, so these floors are what fails if nearly every build is turned
    // down or hardly any loop is generated.
    EXPECT_GT(built, 2000);
    EXPECT_GT(generated, 100);
    std::printf("%d of 20000 built, %d generated loops\n", built, generated);
}

}  // namespace
