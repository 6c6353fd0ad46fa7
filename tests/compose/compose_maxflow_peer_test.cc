// The grid solver against boost graph's augmenting-path max-flow with search trees: random
// grids with small capacities (equal flow, and our partition is a cut of that value), and
// seam graphs from portrait pairs, where the solver's reverse-capacity limit can act.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "compose/compose.h"
#include "compose/maxflow_check.h"
#include "compose/seam.h"
#include "support/scene.h"
#include "support/support.h"

#include "compose/maxflow_peer.h"

namespace {

using tz_maxflow::GridDesc;

using tz_maxflow::BoostMaxFlow;
using tz_maxflow::Pair;

// Each case solves one random description twice, with the peer on the description and with our
// solver on a graph loaded from it. Equal flow alone would not vouch for the partition, so its cut
// is also priced on the original capacities: a cut whose value equals the maximum flow is a
// minimum cut.
TEST(GridGraphPeer, RandomGridsMatchBoost) {
    tz_test::Rng rng(0xb0057);
    struct Mix {
        const char* name;
        int twoSided, equal, retie;
    };
    const Mix mixes[] = {{"one-sided", 0, 0, 0},
                         {"two-sided", 60, 15, 0},
                         {"re-tied", 40, 20, 60}};
    int cases = 0;
    for (const Mix& m : mixes) {
        for (int i = 0; i < 40; ++i) {
            int w = static_cast<int>(rng.Range(2, 80)), h = static_cast<int>(rng.Range(2, 80));
            // The first two cases of each mix pin the smallest and largest sizes. The sizes are
            // drawn first all the same, so pinning them does not shift the random sequence for
            // later cases.
            if (i == 0) w = h = 2;
            if (i == 1) w = h = 80;
            tz_maxflow::RandomOptions o;
            o.twoSidedPercent = m.twoSided;
            o.equalPercent = m.equal;
            o.retiePercent = m.retie;
            o.edgePercent = static_cast<int>(rng.Range(50, 100));
            o.tiePercent = static_cast<int>(rng.Range(2, 40));
            const GridDesc s = tz_maxflow::RandomGrid(rng, w, h, o);
            const int64_t peer = BoostMaxFlow(s);
            GridGraph_2D_4C g{};
            ASSERT_TRUE(tz_maxflow::Load(&g, s));
            compute_maxflow(&g);
            const std::string what = std::string(m.name) + " " + std::to_string(w) + "x" +
                                     std::to_string(h) + " case " + std::to_string(i);
            EXPECT_EQ(static_cast<int64_t>(get_flow(&g)), peer) << what;
            EXPECT_EQ(tz_maxflow::CutValue(s, tz_maxflow::Segments(&g)), peer) << what;
            GridGraph_2D_4C_uninit(&g);
            ++cases;
            // Stops at the first mismatch, after the graph has been released.
            if (HasFailure()) return;
        }
    }
    std::printf("%d random grids, flows equal to the peer's\n", cases);
}

TEST(GridGraphPeer, SeamGraphsWithinOnePercentOfBoost) {
    const std::vector<Pair> pairs = tz_maxflow::PortraitPairs();
    ASSERT_EQ(pairs.size(), 8u) << "the portraits could not be loaded";
    bool limitCanAct = false;
    for (const Pair& p : pairs) {
        tz_scene::Image a = tz_scene::ToFormat(p.a, KETH_FORMAT_I444);
        tz_scene::Image b = tz_scene::ToFormat(p.b, KETH_FORMAT_I444);
        // The face's right and bottom are inclusive, hence the + 1. The cut adds one face size on
        // every side: left 100 and right 199 give fw 100 and a cut from 0 to 299.
        const int fw = p.face.right - p.face.left + 1, fh = p.face.bottom - p.face.top + 1;
        const __tag_rect cut{p.face.left - fw, p.face.top - fh, p.face.right + fw,
                             p.face.bottom + fh};
        GridGraph_2D_4C g{};
        tz_compose::SeamGeometry geo{};
        ASSERT_EQ(tz_compose::BuildPortionCut2Graph(&g, &a.desc, &b.desc, p.face, cut, &p.other,
                                                    1, nullptr, &geo),
                  0);
        ASSERT_TRUE(geo.work);
        // Must come before compute_maxflow, which uses up the capacities in g as it pushes flow.
        const GridDesc s = tz_maxflow::DescOf(&g);
        uint16_t maxCap = 0;
        for (const auto& c : s.cap) maxCap = std::max({maxCap, c[0], c[1], c[2], c[3]});
        // The solver holds a raised reverse capacity at 4096, so one that starts higher can
        // shrink: 5000 raised by 10 becomes 4096.
        limitCanAct = limitCanAct || maxCap > 4096;
        const int64_t peer = BoostMaxFlow(s);
        compute_maxflow(&g);
        const int64_t ours = get_flow(&g);
        std::printf("%-36s %4dx%-4d flow %9lld peer %9lld (%.4f), largest capacity %u\n",
                    p.name.c_str(), g.width, g.height, static_cast<long long>(ours),
                    static_cast<long long>(peer), peer > 0 ? double(ours) / double(peer) : 1.0,
                    maxCap);
        // With a zero peer flow, a zero result would meet both bounds below and prove nothing.
        EXPECT_GT(peer, 0) << p.name;
        EXPECT_LE(ours, peer) << p.name;
        // The one percent bound in whole numbers: a peer flow of 10000 needs at least 9900.
        EXPECT_GE(ours * 100, peer * 99) << p.name;
        GridGraph_2D_4C_uninit(&g);
    }
    EXPECT_TRUE(limitCanAct) << "no seam graph had a capacity above the limit";
}

}  // namespace
