// Grid max-flow against boost graph's search-tree max-flow on the same graphs: seam graphs
// of portrait pairs as the seam cut builds them, a 400 x 300 seam cut, and a random
// 400 x 300 grid. Only the solve is timed, from a freshly built graph each run.
// Prints: case ours_ms peer_ms ratio.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "compose/compose.h"
#include "compose/maxflow_check.h"
#include "compose/maxflow_peer.h"
#include "compose/seam.h"
#include "support/scene.h"
#include "support/support.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Mean milliseconds of the solve over runs, each on a fresh graph; at least 0.5 s in all.
struct Timing {
    double ours = 0, peer = 0;
    long long flowOurs = 0, flowPeer = 0;
};

Timing Time(const tz_maxflow::GridDesc& s) {
    Timing t;
    int runs = 0;
    Clock::duration ours{}, peer{};
    while (runs < 3 || Ms(ours) + Ms(peer) < 500) {
        GridGraph_2D_4C g{};
        if (!tz_maxflow::Load(&g, s)) return t;
        const auto a = Clock::now();
        compute_maxflow(&g);
        ours += Clock::now() - a;
        t.flowOurs = get_flow(&g);
        GridGraph_2D_4C_uninit(&g);
        auto grid = tz_maxflow::MakeBoostGrid(s);
        const auto b = Clock::now();
        t.flowPeer = tz_maxflow::SolveBoost(*grid);
        peer += Clock::now() - b;
        ++runs;
    }
    t.ours = Ms(ours) / runs;
    t.peer = Ms(peer) / runs;
    return t;
}

// The graph of a seam cut, read back from the solver before it runs.
bool SeamDesc(const tz_scene::Picture& pa, const tz_scene::Picture& pb, __tag_rect face,
              __tag_rect cut, const std::vector<__tag_rect>& sinks, tz_maxflow::GridDesc* out) {
    tz_scene::Image a = tz_scene::ToFormat(pa, KETH_FORMAT_I444);
    tz_scene::Image b = tz_scene::ToFormat(pb, KETH_FORMAT_I444);
    GridGraph_2D_4C g{};
    tz_compose::SeamGeometry geo{};
    if (tz_compose::BuildPortionCut2Graph(&g, &a.desc, &b.desc, face, cut,
                                          sinks.empty() ? nullptr : sinks.data(),
                                          int32_t(sinks.size()), nullptr, &geo) != 0 ||
        !geo.work) {
        return false;
    }
    *out = tz_maxflow::DescOf(&g);
    GridGraph_2D_4C_uninit(&g);
    return true;
}

void Report(const std::string& name, const tz_maxflow::GridDesc& s) {
    const Timing t = Time(s);
    std::printf("%-58s %8.3f %8.3f %6.3f   (flow %lld, peer %lld)\n", name.c_str(), t.ours, t.peer,
                t.peer > 0 ? t.ours / t.peer : 0.0, t.flowOurs, t.flowPeer);
}

}  // namespace

int main() {
    std::printf("%-58s %8s %8s %6s\n", "case", "ours_ms", "peer_ms", "ratio");
    const std::vector<tz_maxflow::Pair> pairs = tz_maxflow::PortraitPairs();
    if (pairs.empty()) {
        std::fprintf(stderr, "the portraits could not be loaded\n");
        return 1;
    }
    for (const tz_maxflow::Pair& p : pairs) {
        const int fw = p.face.right - p.face.left + 1, fh = p.face.bottom - p.face.top + 1;
        tz_maxflow::GridDesc s;
        if (!SeamDesc(p.a, p.b, p.face, {p.face.left - fw, p.face.top - fh, p.face.right + fw, p.face.bottom + fh},
                      {p.other}, &s)) {
            return 1;
        }
        Report("seam " + p.name + " " + std::to_string(s.w) + "x" + std::to_string(s.h), s);
    }
    // One 400 x 300 cut of the first pair's scene, the face well inside it.
    {
        const tz_maxflow::Pair& p = pairs.back();
        tz_maxflow::GridDesc s;
        if (!SeamDesc(p.a, p.b, p.face, {10, 0, 409, 299}, {p.other}, &s)) return 1;
        Report("seam cut 400x300 (" + p.name + ")", s);
    }
    tz_test::Rng rng(400300);
    tz_maxflow::RandomOptions o;
    Report("random grid 400x300", tz_maxflow::RandomGrid(rng, 400, 300, o));
    return 0;
}
