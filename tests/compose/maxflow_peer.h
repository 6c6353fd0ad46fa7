// The solver's peer: boost graph's max-flow on a grid description, and the portrait pairs whose
// seam graphs the peer checks and the benchmark solve.
#ifndef TAZENDO_TESTS_COMPOSE_MAXFLOW_PEER_H
#define TAZENDO_TESTS_COMPOSE_MAXFLOW_PEER_H

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The peer's edge iterators trip the optimiser's uninitialised-use guess.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/boykov_kolmogorov_max_flow.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "compose/maxflow_check.h"
#include "support/scene.h"

namespace tz_maxflow {

using Traits = boost::adjacency_list_traits<boost::vecS, boost::vecS, boost::directedS>;
using BoostGraph = boost::adjacency_list<
    boost::vecS, boost::vecS, boost::directedS,
    boost::property<boost::vertex_color_t, boost::default_color_type,
                    boost::property<boost::vertex_distance_t, long,
                                    boost::property<boost::vertex_predecessor_t,
                                                    Traits::edge_descriptor>>>,
    boost::property<boost::edge_capacity_t, long,
                    boost::property<boost::edge_residual_capacity_t, long,
                                    boost::property<boost::edge_reverse_t,
                                                    Traits::edge_descriptor>>>>;

// Holds a graph together with the two vertices that a solve runs between. Vertices 0 to n - 1 are
// the grid nodes, and source and sink follow them as n and n + 1. SolveBoost takes it by mutable
// reference because the algorithm writes its residuals, colours and predecessors into the graph.
struct BoostGrid {
    explicit BoostGrid(size_t nodes) : g(nodes) {}
    BoostGraph g;
    size_t source = 0, sink = 0;
};

// The description as the peer's graph: every grid edge and tie an arc pair.
inline std::unique_ptr<BoostGrid> MakeBoostGrid(const GridDesc& s) {
    const int n = s.Nodes();
    auto grid = std::make_unique<BoostGrid>(static_cast<size_t>(n + 2));
    BoostGraph& g = grid->g;
    grid->source = static_cast<size_t>(n);
    grid->sink = static_cast<size_t>(n + 1);
    auto cap = boost::get(boost::edge_capacity, g);
    auto rev = boost::get(boost::edge_reverse, g);
    // An arc pair a -> b (capacity c) and b -> a (capacity back), each the other's reverse.
    auto pair = [&](int a, int b, long c, long back) {
        // The vecS edge lists accept parallel edges, so add_edge inserts a new arc on each call
        // and only the descriptor in first is needed.
        const auto e = boost::add_edge(static_cast<size_t>(a), static_cast<size_t>(b), g).first;
        const auto r = boost::add_edge(static_cast<size_t>(b), static_cast<size_t>(a), g).first;
        cap[e] = c;
        cap[r] = back;
        // Boykov-Kolmogorov requires this link in both directions: flow pushed along one arc is
        // given back as residual capacity on the other.
        rev[e] = r;
        rev[r] = e;
    };
    for (int v = 0; v < n; ++v) {
        // Looking only right and down makes each neighbouring pair once. The opposite capacities
        // come from the neighbour's own entries 3 and 2: for nodes 0 and 1 side by side, node 0
        // adds cap[0][0] and cap[1][3], and node 1 does not add them again. A negative index means
        // there is no neighbour.
        const int right = s.Neighbor(v, 0), down = s.Neighbor(v, 1);
        if (right >= 0) pair(v, right, s.cap[v][0], s.cap[right][3]);
        if (down >= 0) pair(v, down, s.cap[v][1], s.cap[down][2]);
    }
    const auto ties = s.FinalTies();
    for (int v = 0; v < n; ++v) {
        // Entry 0 is the tie from the source and entry 1 the tie to the sink. A zero tie could
        // carry no flow, so leaving it out keeps the result and saves two arcs.
        if (ties[v][0] > 0) pair(n, v, static_cast<long>(ties[v][0]), 0);
        if (ties[v][1] > 0) pair(v, n + 1, static_cast<long>(ties[v][1]), 0);
    }
    return grid;
}

// Solving is separate from building, so a caller can time the solve alone.
inline int64_t SolveBoost(BoostGrid& grid) {
    return boost::boykov_kolmogorov_max_flow(grid.g, grid.source, grid.sink);
}

// The temporary grid lives until the end of the full expression, so the reference stays valid
// throughout the solve.
inline int64_t BoostMaxFlow(const GridDesc& s) { return SolveBoost(*MakeBoostGrid(s)); }

// Frame pairs as the paste sees them: the result and a frame that differs from it.
struct Pair {
    std::string name;
    tz_scene::Picture a, b;
    // Boxes of the edited face and of its untouched neighbour, in the coordinates of a; the
    // content of b is shifted against them.
    __tag_rect face, other;
};

inline tz_scene::Picture Shifted(const tz_scene::Picture& p, int dx, int dy) {
    tz_scene::Picture s = p;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // Clamping repeats the border where the shift uncovers it: with dx = 3, columns 0 to 3
            // all read column 0 and column 10 reads column 7.
            const int sx = std::clamp(x - dx, 0, p.width - 1), sy = std::clamp(y - dy, 0, p.height - 1);
            s.y[s.index(x, y)] = p.y[p.index(sx, sy)];
            s.u[s.index(x, y)] = p.u[p.index(sx, sy)];
            s.v[s.index(x, y)] = p.v[p.index(sx, sy)];
        }
    return s;
}

inline tz_scene::Picture JpegRoundTrip(const tz_scene::Picture& p, int quality) {
    // OpenCV orders the channels Y, Cr, Cb, so v goes before u here, and the copies back below
    // must keep that order.
    std::vector<cv::Mat> planes = {
        cv::Mat(p.height, p.width, CV_8UC1, const_cast<uint8_t*>(p.y.data())),
        cv::Mat(p.height, p.width, CV_8UC1, const_cast<uint8_t*>(p.v.data())),
        cv::Mat(p.height, p.width, CV_8UC1, const_cast<uint8_t*>(p.u.data()))};
    cv::Mat ycrcb, bgr;
    cv::merge(planes, ycrcb);
    cv::cvtColor(ycrcb, bgr, cv::COLOR_YCrCb2BGR);
    std::vector<uint8_t> jpeg;
    cv::imencode(".jpg", bgr, jpeg, {cv::IMWRITE_JPEG_QUALITY, quality});
    cv::cvtColor(cv::imdecode(jpeg, cv::IMREAD_COLOR), ycrcb, cv::COLOR_BGR2YCrCb);
    cv::split(ycrcb, planes);
    tz_scene::Picture out = p;
    std::copy(planes[0].datastart, planes[0].dataend, out.y.begin());
    std::copy(planes[1].datastart, planes[1].dataend, out.v.begin());
    std::copy(planes[2].datastart, planes[2].dataend, out.u.begin());
    return out;
}

// Every pair is shifted, has the face blurred or redrawn, is 18 brighter and went
// through JPEG at quality 90: as a frame differs from the result, so that no seam is free.
inline std::vector<Pair> PortraitPairs() {
    const std::vector<tz_scene::Portrait> portraits = tz_scene::LoadPortraits(true);
    std::vector<Pair> pairs;
    // Needs two portraits, as each scene pairs one with the other; otherwise the list is empty and
    // a loop over it checks nothing. With two there are 2 portraits x 2 edits x 2 shifts = 8
    // pairs.
    if (portraits.size() < 2) return pairs;
    const int shifts[2][2] = {{3, 2}, {-2, 1}};
    for (size_t k = 0; k < 2; ++k) {
        const tz_scene::Portrait& main = portraits[k];
        const tz_scene::Portrait& other = portraits[1 - k];
        for (int edit = 0; edit < 2; ++edit) {
            for (const auto& shift : shifts) {
                // A new scene for each combination keeps one pair's edits out of the next.
                tz_scene::Scene s(420, 300, 7 + k);
                s.PlaceFace(main, 120, 100);
                // The second face starts 20 pixels past the first one's width: a face 90 wide puts
                // it at x = 230.
                s.PlaceFace(other, 120 + (main.face[2] - main.face[0]) + 20, 110);
                // Copies the picture before any edit; taken later, a would already contain the
                // changes meant for b.
                Pair p{main.name, s.picture, {}, s.faces[0].face, s.faces[1].face};
                if (edit == 0) {
                    s.BlurFace(0, 3);
                    p.name += " blurred";
                } else {
                    s.ReplaceFace(0, other);
                    p.name += " redrawn";
                }
                // The shift follows the edit so that the changed face moves with its surroundings,
                // and JPEG comes last so that its loss covers all the other changes.
                s.picture = Shifted(s.picture, shift[0], shift[1]);
                s.Brighten(18);
                p.b = JpegRoundTrip(s.picture, 90);
                p.name += " shift " + std::to_string(shift[0]) + "," + std::to_string(shift[1]);
                pairs.push_back(p);
            }
        }
    }
    return pairs;
}

}  // namespace tz_maxflow

#endif
