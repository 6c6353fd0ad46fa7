// Grid max-flow solver: block layout and neighbour steps, ties, the capacity limit, and
// random grids against an independent max-flow.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <vector>

#include "compose/compose.h"
#include "compose/maxflow_check.h"
#include "support/support.h"

namespace {

using tz_maxflow::GridDesc;

struct Graph {
    GridGraph_2D_4C g{};
    Graph(int w, int h, MMemMgr mgr = nullptr) { rc = GridGraph_2D_4C_init(&g, w, h, mgr); }
    ~Graph() { GridGraph_2D_4C_uninit(&g); }
    uint32_t id(int x, int y) const { return node_id(&g, x, y); }
    size_t listed() const { return static_cast<size_t>(g.tieEnd - g.list); }
    int32_t rc;
};

TEST(GridGraphLayout, PaddedSizesAndBlocks) {
    struct Case {
        int w, h, paddedW, paddedH;
    };
    const Case cases[] = {{0, 0, 8, 8}, {1, 1, 8, 8}, {6, 6, 8, 8}, {7, 7, 16, 16},
                          {6, 7, 8, 16}, {14, 3, 16, 8}, {15, 1, 24, 8}};
    for (const Case& c : cases) {
        Graph gr(c.w, c.h);
        ASSERT_EQ(gr.rc, 0);
        EXPECT_EQ(gr.g.paddedWidth, c.paddedW) << c.w;
        EXPECT_EQ(gr.g.paddedHeight, c.paddedH) << c.h;
        EXPECT_EQ(gr.g.blocksPerRow, c.paddedW / 8);
        EXPECT_EQ(gr.g.rowJump, c.paddedW / 8 * 64 - 56);
        // Every array starts on a 64-byte boundary and every node starts with no parent.
        const void* arrays[] = {gr.g.label, gr.g.parentDir, gr.g.mark,  gr.g.active,
                                gr.g.parent, gr.g.queue.first, gr.g.list, gr.g.rc[0],
                                gr.g.rc[1], gr.g.rc[2], gr.g.rc[3], gr.g.terminal};
        for (const void* a : arrays) EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
        const uint32_t n = static_cast<uint32_t>(c.paddedW * c.paddedH);
        for (uint32_t v = 0; v < n; ++v) ASSERT_EQ(gr.g.parentDir[v], 4);
        for (int d = 0; d < 4; ++d) EXPECT_EQ(gr.g.rcBack[d], gr.g.rc[3 - d]);
    }
    // A 6 x 6 grid with its border is one block; node (5, 5) is its last image node.
    Graph six(6, 6);
    EXPECT_EQ(six.id(0, 0), 9u);
    EXPECT_EQ(six.id(5, 5), 54u);
    // In a 7 x 7 grid the image still fits the first block, but its right and bottom
    // border nodes fall into three more.
    Graph seven(7, 7);
    EXPECT_EQ(seven.id(6, 0), 15u);
    EXPECT_EQ(seven.id(0, 6), 57u);
    EXPECT_EQ(seven.id(6, 6), 63u);
    EXPECT_EQ(seven.g.paddedWidth * seven.g.paddedHeight, 256);
}

TEST(GridGraphLayout, NodeIdsAreDistinctAndOutsidePointsArePadding) {
    Graph gr(19, 11);
    std::set<uint32_t> seen;
    for (int y = 0; y < 11; ++y) {
        for (int x = 0; x < 19; ++x) {
            const uint32_t v = gr.id(x, y);
            EXPECT_NE(v, 0u);
            EXPECT_LT(v, static_cast<uint32_t>(gr.g.paddedWidth * gr.g.paddedHeight));
            EXPECT_TRUE(seen.insert(v).second);
        }
    }
    const int outside[][2] = {{-1, 0}, {0, -1}, {19, 0}, {0, 11}, {-5, 40}};
    for (const auto& p : outside) EXPECT_EQ(gr.id(p[0], p[1]), 0u);
}

// Neighbour steps across block edges: every edge set from a node must land on the node
// that node_id names for the neighbour, in both directions.
TEST(GridGraphLayout, NeighbourStepsAcrossBlocks) {
    const int w = 17, h = 19;
    Graph gr(w, h);
    const int dx[4] = {1, 0, 0, -1}, dy[4] = {0, 1, -1, 0};
    uint16_t value = 1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int d = 0; d < 4; ++d) {
                const int nx = x + dx[d], ny = y + dy[d];
                const uint16_t fwd = value++, back = value++;
                set_neighbor_cap(&gr.g, gr.id(x, y), dx[d], dy[d], fwd, back);
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) {
                    // Toward padding: ignored.
                    EXPECT_EQ(gr.g.rc[d][gr.id(x, y)], 0);
                    continue;
                }
                ASSERT_EQ(gr.g.rc[d][gr.id(x, y)], fwd) << x << "," << y << " d" << d;
                ASSERT_EQ(gr.g.rc[3 - d][gr.id(nx, ny)], back) << x << "," << y << " d" << d;
                ASSERT_EQ(gr.g.rcBack[d][gr.id(nx, ny)], back);
            }
        }
    }
    // Other offsets and unknown indices change nothing.
    Graph small(3, 3);
    set_neighbor_cap(&small.g, small.id(1, 1), 1, 1, 9, 9);
    set_neighbor_cap(&small.g, 0, 1, 0, 9, 9);
    set_neighbor_cap(&small.g, 0xFFFFFFF0u, 1, 0, 9, 9);
    const uint32_t n = static_cast<uint32_t>(small.g.paddedWidth * small.g.paddedHeight);
    for (int d = 0; d < 4; ++d) {
        for (uint32_t v = 0; v < n; ++v) ASSERT_EQ(small.g.rc[d][v], 0);
    }
}

// The solver on a description, checked against the reference and the cut of its own partition.
void ExpectMinCut(const GridDesc& s, const char* what) {
    GridGraph_2D_4C g{};
    ASSERT_TRUE(tz_maxflow::Load(&g, s));
    compute_maxflow(&g);
    const int64_t ref = tz_maxflow::ReferenceMaxFlow(s);
    EXPECT_EQ(static_cast<int64_t>(get_flow(&g)), ref) << what;
    EXPECT_EQ(tz_maxflow::CutValue(s, tz_maxflow::Segments(&g)), ref) << what;
    GridGraph_2D_4C_uninit(&g);
}

TEST(GridGraphSolve, SmallCases) {
    {  // No ties: no flow, everything on the source side.
        Graph gr(4, 3);
        set_neighbor_cap(&gr.g, gr.id(1, 1), 1, 0, 50, 50);
        compute_maxflow(&gr.g);
        EXPECT_EQ(get_flow(&gr.g), 0u);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(get_segment(&gr.g, gr.id(x, y)), 0);
    }
    {  // Two nodes, 100 both ways between a source and a sink node.
        Graph gr(2, 1);
        set_neighbor_cap(&gr.g, gr.id(0, 0), 1, 0, 100, 100);
        set_terminal_cap(&gr.g, gr.id(0, 0), 4096, 0);
        set_terminal_cap(&gr.g, gr.id(1, 0), 0, 4096);
        compute_maxflow(&gr.g);
        EXPECT_EQ(get_flow(&gr.g), 100u);
        EXPECT_EQ(get_segment(&gr.g, gr.id(0, 0)), 0);
        EXPECT_EQ(get_segment(&gr.g, gr.id(1, 0)), 1);
        EXPECT_EQ(gr.g.augmentations, 1u);
    }
    {  // A region cut off from both terminals ends on the source side; one joined only
       // to the sink ends on the sink side.
        Graph gr(5, 1);
        set_terminal_cap(&gr.g, gr.id(0, 0), 10, 0);
        set_terminal_cap(&gr.g, gr.id(4, 0), 0, 10);
        set_neighbor_cap(&gr.g, gr.id(3, 0), 1, 0, 7, 7);
        compute_maxflow(&gr.g);
        EXPECT_EQ(get_flow(&gr.g), 0u);
        const int want[5] = {0, 0, 0, 1, 1};
        for (int x = 0; x < 5; ++x) EXPECT_EQ(get_segment(&gr.g, gr.id(x, 0)), want[x]) << x;
    }
}

TEST(GridGraphTies, TieRules) {
    Graph gr(3, 1);
    const uint32_t v = gr.id(1, 0);
    set_terminal_cap(&gr.g, v, 0, 0);
    EXPECT_EQ(gr.listed(), 0u);
    EXPECT_EQ(gr.g.parentDir[v], 4);
    set_terminal_cap(&gr.g, v, 300, 200);  // 200 at once, source tree with 100 left
    EXPECT_EQ(get_flow(&gr.g), 200u);
    EXPECT_EQ(gr.g.label[v], 1);
    EXPECT_EQ(gr.g.terminal[v], 100);
    EXPECT_EQ(gr.g.parentDir[v], 5);
    const uint32_t u = gr.id(2, 0);
    set_terminal_cap(&gr.g, u, 75, 75);  // equal: flow at once, the node stays free
    EXPECT_EQ(get_flow(&gr.g), 275u);
    EXPECT_EQ(gr.g.label[u], 0);
    EXPECT_EQ(gr.g.terminal[u], 0);
    EXPECT_EQ(gr.g.parentDir[u], 4);
    EXPECT_EQ(gr.listed(), 1u);
    compute_maxflow(&gr.g);
    EXPECT_EQ(get_flow(&gr.g), 275u);
    EXPECT_EQ(get_segment(&gr.g, u), 0);
}

// A later tie replaces the earlier one wholly: its flow is taken back, a node is listed
// once, and an equal tie frees a node that a tie had put in a tree.
TEST(GridGraphTies, LaterTieReplacesEarlier) {
    Graph gr(4, 4);
    const uint32_t v = gr.id(1, 2);
    set_terminal_cap(&gr.g, v, 300, 200);
    set_terminal_cap(&gr.g, v, 0, 50);
    EXPECT_EQ(get_flow(&gr.g), 0u);
    EXPECT_EQ(gr.g.label[v], 2);
    EXPECT_EQ(gr.g.terminal[v], 50);
    EXPECT_EQ(gr.listed(), 1u);

    set_terminal_cap(&gr.g, v, 500, 0);
    set_terminal_cap(&gr.g, v, 70, 70);
    EXPECT_EQ(get_flow(&gr.g), 70u);
    EXPECT_EQ(gr.g.label[v], 0);
    EXPECT_EQ(gr.g.parentDir[v], 4);

    set_terminal_cap(&gr.g, v, 40, 90);
    set_terminal_cap(&gr.g, v, 0, 0);  // untied again
    EXPECT_EQ(get_flow(&gr.g), 0u);
    EXPECT_EQ(gr.g.label[v], 0);
    EXPECT_EQ(gr.g.terminal[v], 0);
    EXPECT_EQ(gr.listed(), 1u);

    // Every node tied many times: the list holds each once.
    for (int round = 0; round < 50; ++round) {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                set_terminal_cap(&gr.g, gr.id(x, y), static_cast<uint16_t>(round + x),
                                 static_cast<uint16_t>(3 * y + 1));
    }
    EXPECT_EQ(gr.listed(), 16u);
    // Ties on padding or after the solve are ignored.
    set_terminal_cap(&gr.g, 0, 9, 0);
    EXPECT_EQ(gr.g.label[0], 0);
    compute_maxflow(&gr.g);
    const uint32_t flow = get_flow(&gr.g);
    set_terminal_cap(&gr.g, v, 1000, 0);
    EXPECT_EQ(get_flow(&gr.g), flow);
}

// The earlier tie of an equal re-tie must not leave a tree node without a parent: the
// solve then runs as if only the last ties had been made.
TEST(GridGraphTies, ReTiedGridsSolveAsTheirLastTies) {
    GridDesc s;
    s.w = 5;
    s.h = 1;
    s.cap.assign(5, {0, 0, 0, 0});
    for (int x = 0; x < 4; ++x) {
        s.cap[x][0] = 30;
        s.cap[x + 1][3] = 30;
    }
    s.ties = {{0, 100, 0}, {2, 400, 0}, {2, 60, 60}, {4, 0, 100}, {4, 10, 500}, {1, 5, 5}};
    ExpectMinCut(s, "hand-made re-ties");
}

TEST(GridGraphSolve, ReverseCapacityLimit) {
    Graph gr(2, 1);
    const uint32_t a = gr.id(0, 0), b = gr.id(1, 0);
    set_neighbor_cap(&gr.g, a, 1, 0, 100, 4000);
    set_terminal_cap(&gr.g, a, 100, 0);
    set_terminal_cap(&gr.g, b, 0, 4096);
    compute_maxflow(&gr.g);
    EXPECT_EQ(get_flow(&gr.g), 100u);
    EXPECT_EQ(gr.g.rc[0][a], 0);
    EXPECT_EQ(gr.g.rc[3][b], 4096);  // 4000 + 100 is held at the limit
}

TEST(GridGraphSolve, RandomGridsAgainstReference) {
    tz_test::Rng rng(0x5eed);
    const int rounds = tz_test::kUnderEmulator ? 40 : 150;
    for (int i = 0; i < rounds; ++i) {
        const int w = static_cast<int>(rng.Range(1, 14)), h = static_cast<int>(rng.Range(1, 14));
        tz_maxflow::RandomOptions o;
        o.edgePercent = static_cast<int>(rng.Range(40, 100));
        o.tiePercent = static_cast<int>(rng.Range(5, 60));
        const GridDesc s = tz_maxflow::RandomGrid(rng, w, h, o);
        ExpectMinCut(s, ("round " + std::to_string(i)).c_str());
        if (HasFailure()) return;
    }
}

// Capacities far above the reverse limit: raising a reverse capacity can lower it, so the
// flow may fall short of the maximum but never passes it, and the solve still ends.
TEST(GridGraphSolve, LargeCapacitiesNeverPassTheMaximum) {
    tz_test::Rng rng(0x4096);
    int below = 0;
    for (int i = 0; i < 60; ++i) {
        tz_maxflow::RandomOptions o;
        o.maxCap = 65535;
        o.tiePercent = 40;
        const GridDesc s = tz_maxflow::RandomGrid(rng, int(rng.Range(2, 12)), int(rng.Range(2, 12)), o);
        GridGraph_2D_4C g{};
        ASSERT_TRUE(tz_maxflow::Load(&g, s));
        compute_maxflow(&g);
        const int64_t ref = tz_maxflow::ReferenceMaxFlow(s);
        EXPECT_LE(int64_t(get_flow(&g)), ref) << i;
        below += int64_t(get_flow(&g)) < ref;
        GridGraph_2D_4C_uninit(&g);
    }
    std::printf("%d of 60 grids with large capacities ended below the maximum\n", below);
}

TEST(GridGraphInit, RefusalsAndFailure) {
    GridGraph_2D_4C g{};
    EXPECT_EQ(GridGraph_2D_4C_init(&g, -1, 4, nullptr), 2);
    EXPECT_EQ(GridGraph_2D_4C_init(&g, 4, -3, nullptr), 2);
    EXPECT_EQ(g.block, nullptr);
    // Too large for one block.
    EXPECT_EQ(GridGraph_2D_4C_init(&g, 20000, 20000, nullptr), 4);
    EXPECT_EQ(g.block, nullptr);
    GridGraph_2D_4C_uninit(&g);
    // A pool too small for the block.
    std::vector<uint8_t> pool(4096);
    MMemMgr mgr = MMemMgrCreate(pool.data(), static_cast<uint32_t>(pool.size()));
    ASSERT_NE(mgr, nullptr);
    EXPECT_EQ(GridGraph_2D_4C_init(&g, 30, 30, mgr), 4);
    EXPECT_EQ(g.block, nullptr);
    GridGraph_2D_4C_uninit(&g);
    GridGraph_2D_4C_uninit(&g);
    // Released blocks go back: the same pool holds one small graph after another.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(GridGraph_2D_4C_init(&g, 6, 6, mgr), 0) << i;
        GridGraph_2D_4C_uninit(&g);
        EXPECT_EQ(g.block, nullptr);
    }
    MMemMgrDestroy(mgr);
}

TEST(GridGraphQueue, RingWrapsAround) {
    uint32_t slots[3];
    QCirlce q{nullptr, nullptr, slots, 3};
    QCirlce_CLEAR(&q);
    EXPECT_TRUE(QCirlce_EMPTY(&q));
    for (uint32_t round = 0; round < 4; ++round) {
        QCirlce_PUSH_BACK(&q, 10 + round);
        QCirlce_PUSH_BACK(&q, 20 + round);
        EXPECT_FALSE(QCirlce_EMPTY(&q));
        EXPECT_EQ(QCirlce_FRONT(&q), 10 + round);
        EXPECT_EQ(QCirlce_POP_FRONT(&q), 10 + round);
        EXPECT_EQ(QCirlce_POP_FRONT(&q), 20 + round);
        EXPECT_TRUE(QCirlce_EMPTY(&q));
    }
    EXPECT_EQ(next_higher_mul8(0), 8u);
    EXPECT_EQ(next_higher_mul8(1), 8u);
    EXPECT_EQ(next_higher_mul8(8), 8u);
    EXPECT_EQ(next_higher_mul8(9), 16u);
    alignas(64) uint8_t bytes[128];
    EXPECT_EQ(align(bytes + 1, 64), bytes + 64);
    EXPECT_EQ(align(bytes, 64), bytes);
}

}  // namespace
