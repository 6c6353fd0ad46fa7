// Two engines aligning at the same time on two threads give what they give one after the
// other: the alignment keeps all its state in its engine.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "align_frames.h"

namespace {

std::vector<tz_scene::Picture> BurstFrames(int w, int h, uint64_t seed, double sx, double sy) {
    const int m = 32;
    tz_align::Burst burst(w, h, m, seed);
    return {burst.Reference(), burst.Frame({m + sx, m + sy, 0}), burst.Frame({m - sy, m + sx, 0.1}, 2.0, seed)};
}

// Everything a record holds, grids included.
std::vector<int32_t> Snapshot(tz_align::AlignedEngine& ae) {
    std::vector<int32_t> v;
    for (int f = 1; f < ae.engine()->frameCount; ++f) {
        const _tag_QTZD_BLOCKOFFSET& r = ae.record(f);
        const int32_t head[] = {r.globalDx, r.globalDy, r.smallDx, r.smallDy, r.gridCols, r.gridRows,
                                r.validRect.left, r.validRect.top, r.validRect.right, r.validRect.bottom};
        v.insert(v.end(), std::begin(head), std::end(head));
        const int cells = r.gridCols * r.gridRows;
        for (const int32_t* g : {r.dxGrid, r.dyGrid, r.dxSlopeGrid, r.dySlopeGrid}) {
            // The last slope column is cleared too, so the whole grid is compared.
            v.insert(v.end(), g, g + cells);
        }
    }
    return v;
}

TEST(AlignThreads, TwoEnginesAtOnceAsInTurn) {
    const auto a = BurstFrames(1024, 768, 3, 7.25, -4.0), b = BurstFrames(900, 700, 4, -11.0, 6.5);
    std::vector<int32_t> inTurn[2], atOnce[2];
    for (int k = 0; k < 2; ++k) {
        tz_align::AlignedEngine ae(k ? b : a, 0x601, k ? 1 : 2);
        ASSERT_EQ(ae.Init(), 0u);
        ASSERT_EQ(ae.AlignAll(), 0u);
        inTurn[k] = Snapshot(ae);
    }
    tz_align::AlignedEngine ea(a, 0x601, 2), eb(b, 0x601, 1);
    uint32_t rc[2] = {99, 99};
    std::thread t0([&] {
        rc[0] = ea.Init();
        if (rc[0] == 0) rc[0] = ea.AlignAll();
    });
    std::thread t1([&] {
        rc[1] = eb.Init();
        if (rc[1] == 0) rc[1] = eb.AlignAll();
    });
    t0.join();
    t1.join();
    ASSERT_EQ(rc[0], 0u);
    ASSERT_EQ(rc[1], 0u);
    atOnce[0] = Snapshot(ea);
    atOnce[1] = Snapshot(eb);
    EXPECT_EQ(atOnce[0], inTurn[0]);
    EXPECT_EQ(atOnce[1], inTurn[1]);
}

}  // namespace
