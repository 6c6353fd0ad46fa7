// Grid graphs for the solver's checks: a plain description (capacities per node and
// direction, ties in call order), random ones, loading one into the solver, an independent
// max-flow reference and the value of a cut.
#ifndef TAZENDO_TESTS_COMPOSE_MAXFLOW_CHECK_H
#define TAZENDO_TESTS_COMPOSE_MAXFLOW_CHECK_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <queue>
#include <vector>

#include "compose/compose.h"
#include "support/support.h"

namespace tz_maxflow {

struct Tie {
    int node;  // y * w + x
    uint16_t source;
    uint16_t sink;
};

struct GridDesc {
    int w = 0;
    int h = 0;
    // cap[node][d]: capacity toward the neighbour in direction d (0 right, 1 down, 2 up,
    // 3 left); 0 where there is no neighbour.
    std::vector<std::array<uint16_t, 4>> cap;
    std::vector<Tie> ties;  // in call order; a later tie of a node replaces the earlier

    int Nodes() const { return w * h; }
    // The neighbour of node n in direction d, or -1 outside the grid.
    int Neighbor(int n, int d) const {
        const int x = n % w, y = n / w;
        static const int kDx[4] = {1, 0, 0, -1}, kDy[4] = {0, 1, -1, 0};
        const int nx = x + kDx[d], ny = y + kDy[d];
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) return -1;
        return ny * w + nx;
    }
    // The tie in force for every node: {source, sink}.
    std::vector<std::array<int64_t, 2>> FinalTies() const {
        std::vector<std::array<int64_t, 2>> t(Nodes(), {0, 0});
        for (const Tie& tie : ties) t[tie.node] = {tie.source, tie.sink};
        return t;
    }
};

struct RandomOptions {
    uint16_t maxCap = 2047;
    int edgePercent = 85;    // edges that exist (each direction on its own)
    int tiePercent = 30;     // nodes tied
    int twoSidedPercent = 30;  // of the ties: both sides above 0
    int equalPercent = 10;     // of the two-sided ties: both sides equal
    int retiePercent = 25;     // of the tied nodes: tied again later
};

inline uint16_t RandomCap(tz_test::Rng& rng, uint16_t maxCap) {
    return static_cast<uint16_t>(rng.Range(1, maxCap));
}

inline Tie RandomTie(tz_test::Rng& rng, int node, const RandomOptions& o) {
    Tie t{node, 0, 0};
    if (rng.Range(0, 99) < o.twoSidedPercent) {
        t.source = RandomCap(rng, o.maxCap);
        t.sink = rng.Range(0, 99) < o.equalPercent ? t.source : RandomCap(rng, o.maxCap);
    } else if (rng.Range(0, 1) == 0) {
        t.source = RandomCap(rng, o.maxCap);
    } else {
        t.sink = RandomCap(rng, o.maxCap);
    }
    return t;
}

inline GridDesc RandomGrid(tz_test::Rng& rng, int w, int h, const RandomOptions& o) {
    GridDesc g;
    g.w = w;
    g.h = h;
    g.cap.assign(w * h, {0, 0, 0, 0});
    for (int n = 0; n < w * h; ++n) {
        for (int d = 0; d < 4; ++d) {
            if (g.Neighbor(n, d) >= 0 && rng.Range(0, 99) < o.edgePercent) {
                g.cap[n][d] = RandomCap(rng, o.maxCap);
            }
        }
    }
    std::vector<int> retie;
    for (int n = 0; n < w * h; ++n) {
        if (rng.Range(0, 99) >= o.tiePercent) continue;
        g.ties.push_back(RandomTie(rng, n, o));
        if (rng.Range(0, 99) < o.retiePercent) retie.push_back(n);
    }
    for (int n : retie) g.ties.push_back(RandomTie(rng, n, o));
    return g;
}

// Initialises the solver's graph and gives it the description's edges and ties; false when the
// graph cannot be made.
inline bool Load(GridGraph_2D_4C* g, const GridDesc& s, MMemMgr mgr = nullptr) {
    if (GridGraph_2D_4C_init(g, s.w, s.h, mgr) != 0) return false;
    for (int n = 0; n < s.Nodes(); ++n) {
        const uint32_t v = node_id(g, n % s.w, n / s.w);
        const int right = s.Neighbor(n, 0), down = s.Neighbor(n, 1);
        if (right >= 0) set_neighbor_cap(g, v, 1, 0, s.cap[n][0], s.cap[right][3]);
        if (down >= 0) set_neighbor_cap(g, v, 0, 1, s.cap[n][1], s.cap[down][2]);
    }
    for (const Tie& t : s.ties) {
        set_terminal_cap(g, node_id(g, t.node % s.w, t.node / s.w), t.source, t.sink);
    }
    return true;
}

// The description of a graph that was given only one-sided ties (such as a seam graph), read
// back from the solver before it runs.
inline GridDesc DescOf(const GridGraph_2D_4C* g) {
    GridDesc s;
    s.w = g->width;
    s.h = g->height;
    s.cap.assign(s.w * s.h, {0, 0, 0, 0});
    for (int n = 0; n < s.Nodes(); ++n) {
        const uint32_t v = node_id(g, n % s.w, n / s.w);
        for (int d = 0; d < 4; ++d) {
            if (s.Neighbor(n, d) >= 0) s.cap[n][d] = g->rc[d][v];
        }
        if (g->label[v] == 1) s.ties.push_back(Tie{n, g->terminal[v], 0});
        if (g->label[v] == 2) s.ties.push_back(Tie{n, 0, g->terminal[v]});
    }
    return s;
}

inline std::vector<int> Segments(const GridGraph_2D_4C* g) {
    std::vector<int> seg(g->width * g->height);
    for (int n = 0; n < g->width * g->height; ++n) {
        seg[n] = get_segment(g, node_id(g, n % g->width, n / g->width));
    }
    return seg;
}

// Capacity of the cut that puts the nodes with seg 1 on the sink side.
inline int64_t CutValue(const GridDesc& s, const std::vector<int>& seg) {
    const auto ties = s.FinalTies();
    int64_t v = 0;
    for (int n = 0; n < s.Nodes(); ++n) {
        if (seg[n] == 1) {
            v += ties[n][0];
            continue;
        }
        v += ties[n][1];
        for (int d = 0; d < 4; ++d) {
            const int u = s.Neighbor(n, d);
            if (u >= 0 && seg[u] == 1) v += s.cap[n][d];
        }
    }
    return v;
}

// Dinic's algorithm on the description's graph: a reference written apart from the solver.
inline int64_t ReferenceMaxFlow(const GridDesc& s) {
    struct Arc {
        int to;
        int64_t cap;
    };
    const int n = s.Nodes() + 2, src = s.Nodes(), snk = s.Nodes() + 1;
    std::vector<Arc> arcs;
    std::vector<std::vector<int>> out(n);
    auto add = [&](int a, int b, int64_t c) {
        out[a].push_back(static_cast<int>(arcs.size()));
        arcs.push_back({b, c});
        out[b].push_back(static_cast<int>(arcs.size()));
        arcs.push_back({a, 0});
    };
    for (int v = 0; v < s.Nodes(); ++v) {
        for (int d = 0; d < 4; ++d) {
            const int u = s.Neighbor(v, d);
            if (u >= 0 && s.cap[v][d] > 0) {
                add(v, u, s.cap[v][d]);
            }
        }
    }
    const auto ties = s.FinalTies();
    for (int v = 0; v < s.Nodes(); ++v) {
        if (ties[v][0] > 0) add(src, v, ties[v][0]);
        if (ties[v][1] > 0) add(v, snk, ties[v][1]);
    }
    int64_t flow = 0;
    std::vector<int> level(n), next(n);
    for (;;) {
        std::fill(level.begin(), level.end(), -1);
        std::queue<int> q;
        level[src] = 0;
        q.push(src);
        while (!q.empty()) {
            const int a = q.front();
            q.pop();
            for (int e : out[a]) {
                const Arc& arc = arcs[e];
                if (arc.cap > 0 && level[arc.to] < 0) {
                    level[arc.to] = level[a] + 1;
                    q.push(arc.to);
                }
            }
        }
        if (level[snk] < 0) return flow;
        std::fill(next.begin(), next.end(), 0);
        // Iterative blocking flow along level-increasing arcs.
        for (;;) {
            std::vector<int> path;  // arc indices
            int a = src;
            while (a != snk) {
                auto& i = next[a];
                const auto& list = out[a];
                while (i < static_cast<int>(list.size())) {
                    const Arc& arc = arcs[list[static_cast<size_t>(i)]];
                    if (arc.cap > 0 && level[arc.to] == level[a] + 1) break;
                    ++i;
                }
                if (i == static_cast<int>(list.size())) {
                    if (a == src) break;
                    level[a] = -1;  // dead end
                    const int back = path.back();
                    path.pop_back();
                    a = arcs[back ^ 1].to;
                    continue;
                }
                path.push_back(list[i]);
                a = arcs[list[static_cast<size_t>(i)]].to;
            }
            if (a != snk) break;
            int64_t b = std::numeric_limits<int64_t>::max();
            for (int e : path) b = std::min(b, arcs[e].cap);
            for (int e : path) {
                arcs[e].cap -= b;
                arcs[e ^ 1].cap += b;
            }
            flow += b;
        }
    }
}

}  // namespace tz_maxflow

#endif
