// Two instances at once, each with its decode and detection threads, its engine run and
// its thumbnail threads (ThreadSanitizer runs this): no data is shared but the libraries'
// guarded state, and both bursts come out as when run alone.
#include <thread>

#include "instance_fixture.h"

namespace {

using tz_instance::BurstOf;
using tz_instance::FirstPhoto;
using tz_instance::InitFor;
using tz_instance::Paths;

// Holds what one run leaves behind for comparison. The defaults mark a run that stopped early:
// persons stays -1 until the table has been read, so the later check for 2 persons fails instead
// of two empty results passing as equal.
struct Outcome {
    int32_t persons = -1;
    std::vector<int32_t> faceCounts;
    std::vector<uint8_t> display;
    int firstPhotos = 0;
};

// Returns early where a test body would assert, because a gtest ASSERT needs a function that
// returns void. The step that failed shows only through the defaults left in the result.
Outcome Through(const tz_burst::Manifest& m, int rotation) {
    Outcome out;
    CBestFace bf;
    FirstPhoto first;
    if (InitFor(&bf, m, rotation) != 0) return out;
    bf.SetCallbacks({FirstPhoto::Fn, nullptr}, &first);
    Paths paths(m.paths);
    if (bf.SetImagePaths(paths.data(), paths.count()) != 0 || !bf.HaveFace() || bf.Process() != 0) return out;
    _tag_QTZD_REPLACEMULTIFACEINFO table{};
    if (bf.GetAllPersonsInfo(&table) != 0) return out;
    out.persons = table.count;
    for (int p = 0; p < table.count; ++p) {
        __tag_MBITMAP** thumbs = nullptr;
        int32_t n = -1;
        if (bf.GetFaceThumbList(p, 1, 1, &thumbs, &n) != 0) n = -1;
        // A failed call leaves n at -1, so the loop is skipped. A null thumbnail sets n to -2,
        // which also ends the loop because i is no longer below it.
        for (int i = 0; i < n; ++i)
            if (!thumbs[i]) n = -2;
        out.faceCounts.push_back(n);
    }
    __tag_MBITMAP* pic = nullptr;
    // Copies whole rows, pitch times height, so any padding at the row ends is compared too. With
    // no persons or a failed merge the vector stays empty.
    if (table.count > 0 && bf.ApplyMerge(0, table.records[0].bestIndex, &pic) == 0)
        out.display.assign(pic->plane[0], pic->plane[0] + size_t(pic->pitch[0]) * size_t(pic->height));
    out.firstPhotos = first.calls;
    return out;
}

TEST(InstanceThreads, TwoInstancesAtOnce) {
    const tz_burst::Manifest& a = BurstOf(320, 240, 3, 2);
    const tz_burst::Manifest& b = BurstOf(352, 288, 4, 2);
    const Outcome aloneA = Through(a, 0), aloneB = Through(b, 90);
    ASSERT_EQ(aloneA.persons, 2);
    ASSERT_EQ(aloneB.persons, 2);
    Outcome togetherA, togetherB;
    // Each thread writes only its own Outcome, and both are read after the joins, so the test adds
    // no race of its own.
    std::thread ta([&] { togetherA = Through(a, 0); });
    std::thread tb([&] { togetherB = Through(b, 90); });
    ta.join();
    tb.join();
    for (auto [together, alone] : {std::make_pair(&togetherA, &aloneA), std::make_pair(&togetherB, &aloneB)}) {
        EXPECT_EQ(together->persons, alone->persons);
        EXPECT_EQ(together->faceCounts, alone->faceCounts);
        EXPECT_EQ(together->display, alone->display);
        EXPECT_EQ(together->firstPhotos, 1);
    }
    // Equality alone would also hold if both runs had recorded -1 or -2, so the counts themselves
    // are checked here.
    for (int32_t n : togetherA.faceCounts) EXPECT_GE(n, 1);
}

// Released while its decode threads still run: Uninit joins them.
TEST(InstanceThreads, UninitRightAfterThePaths) {
    const tz_burst::Manifest& m = BurstOf(320, 240, 3, 2);
    for (int i = 0; i < 3; ++i) {
        CBestFace bf;
        FirstPhoto first;
        ASSERT_EQ(InitFor(&bf, m), 0);
        bf.SetCallbacks({FirstPhoto::Fn, nullptr}, &first);
        Paths paths(m.paths);
        ASSERT_EQ(bf.SetImagePaths(paths.data(), paths.count()), 0);
        EXPECT_EQ(bf.Uninit(), 0);
        // Read only after Uninit, when no decode thread can still raise it. Both 0 and 1 are fine,
        // since the release may come before the first photo.
        const int calls = first.calls;
        EXPECT_LE(calls, 1);
        EXPECT_EQ(bf.mThreadCount, 0);
    }
}

}  // namespace
