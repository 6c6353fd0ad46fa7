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

#if TAZENDO_HAVE_PEERS
// The peer's edge iterators trip the optimiser's uninitialised-use guess.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/boykov_kolmogorov_max_flow.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using tz_maxflow::GridSpec;

#if TAZENDO_HAVE_PEERS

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

int64_t BoostMaxFlow(const GridSpec& s) {
    const int n = s.Nodes();
    BoostGraph g(static_cast<size_t>(n + 2));
    auto cap = boost::get(boost::edge_capacity, g);
    auto rev = boost::get(boost::edge_reverse, g);
    // An arc pair a -> b (capacity c) and b -> a (capacity back), each the other's reverse.
    auto pair = [&](int a, int b, long c, long back) {
        const auto e = boost::add_edge(static_cast<size_t>(a), static_cast<size_t>(b), g).first;
        const auto r = boost::add_edge(static_cast<size_t>(b), static_cast<size_t>(a), g).first;
        cap[e] = c;
        cap[r] = back;
        rev[e] = r;
        rev[r] = e;
    };
    for (int v = 0; v < n; ++v) {
        const int right = s.Neighbor(v, 0), down = s.Neighbor(v, 1);
        if (right >= 0) pair(v, right, s.cap[v][0], s.cap[right][3]);
        if (down >= 0) pair(v, down, s.cap[v][1], s.cap[down][2]);
    }
    const auto ties = s.FinalTies();
    for (int v = 0; v < n; ++v) {
        if (ties[v][0] > 0) pair(n, v, static_cast<long>(ties[v][0]), 0);
        if (ties[v][1] > 0) pair(v, n + 1, static_cast<long>(ties[v][1]), 0);
    }
    return boost::boykov_kolmogorov_max_flow(g, static_cast<size_t>(n), static_cast<size_t>(n + 1));
}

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
            if (i == 0) w = h = 2;
            if (i == 1) w = h = 80;
            tz_maxflow::RandomOptions o;
            o.twoSidedPercent = m.twoSided;
            o.equalPercent = m.equal;
            o.retiePercent = m.retie;
            o.edgePercent = static_cast<int>(rng.Range(50, 100));
            o.tiePercent = static_cast<int>(rng.Range(2, 40));
            const GridSpec s = tz_maxflow::RandomGrid(rng, w, h, o);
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
            if (HasFailure()) return;
        }
    }
    std::printf("%d random grids, flows equal to the peer's\n", cases);
}

// Frame pairs as the paste sees them: the result and a frame that differs from it.
struct Pair {
    std::string name;
    tz_scene::Picture a, b;
    __tag_rect face, other;
};

tz_scene::Picture Shifted(const tz_scene::Picture& p, int dx, int dy) {
    tz_scene::Picture s = p;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const int sx = std::clamp(x - dx, 0, p.width - 1), sy = std::clamp(y - dy, 0, p.height - 1);
            s.y[s.index(x, y)] = p.y[p.index(sx, sy)];
            s.u[s.index(x, y)] = p.u[p.index(sx, sy)];
            s.v[s.index(x, y)] = p.v[p.index(sx, sy)];
        }
    return s;
}

tz_scene::Picture JpegRoundTrip(const tz_scene::Picture& p, int quality) {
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
std::vector<Pair> PortraitPairs() {
    const std::vector<tz_scene::Portrait> portraits = tz_scene::LoadPortraits(true);
    std::vector<Pair> pairs;
    if (portraits.size() < 2) return pairs;
    const int shifts[2][2] = {{3, 2}, {-2, 1}};
    for (size_t k = 0; k < 2; ++k) {
        const tz_scene::Portrait& main = portraits[k];
        const tz_scene::Portrait& other = portraits[1 - k];
        for (int edit = 0; edit < 2; ++edit) {
            for (const auto& shift : shifts) {
                tz_scene::Scene s(420, 300, 7 + k);
                s.PlaceFace(main, 120, 100);
                s.PlaceFace(other, 120 + (main.face[2] - main.face[0]) + 20, 110);
                Pair p{main.name, s.picture, {}, s.faces[0].face, s.faces[1].face};
                if (edit == 0) {
                    s.BlurFace(0, 3);
                    p.name += " blurred";
                } else {
                    s.ReplaceFace(0, other);
                    p.name += " redrawn";
                }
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

TEST(GridGraphPeer, SeamGraphsWithinOnePercentOfBoost) {
    const std::vector<Pair> pairs = PortraitPairs();
    ASSERT_EQ(pairs.size(), 8u) << "the portraits could not be loaded";
    bool limitCanAct = false;
    for (const Pair& p : pairs) {
        tz_scene::Image a = tz_scene::ToFormat(p.a, KETH_FORMAT_I444);
        tz_scene::Image b = tz_scene::ToFormat(p.b, KETH_FORMAT_I444);
        const int fw = p.face.right - p.face.left + 1, fh = p.face.bottom - p.face.top + 1;
        const __tag_rect cut{p.face.left - fw, p.face.top - fh, p.face.right + fw,
                             p.face.bottom + fh};
        GridGraph_2D_4C g{};
        tz_compose::SeamGeometry geo{};
        ASSERT_EQ(tz_compose::BuildPortionCut2Graph(&g, &a.desc, &b.desc, p.face, cut, &p.other,
                                                    1, nullptr, &geo),
                  0);
        ASSERT_TRUE(geo.work);
        const GridSpec s = tz_maxflow::SpecOf(&g);
        uint16_t maxCap = 0;
        for (const auto& c : s.cap) maxCap = std::max({maxCap, c[0], c[1], c[2], c[3]});
        limitCanAct = limitCanAct || maxCap > 4096;
        const int64_t peer = BoostMaxFlow(s);
        compute_maxflow(&g);
        const int64_t ours = get_flow(&g);
        std::printf("%-36s %4dx%-4d flow %9lld peer %9lld (%.4f), largest capacity %u\n",
                    p.name.c_str(), g.width, g.height, static_cast<long long>(ours),
                    static_cast<long long>(peer), peer > 0 ? double(ours) / double(peer) : 1.0,
                    maxCap);
        EXPECT_GT(peer, 0) << p.name;
        EXPECT_LE(ours, peer) << p.name;
        EXPECT_GE(ours * 100, peer * 99) << p.name;
        GridGraph_2D_4C_uninit(&g);
    }
    EXPECT_TRUE(limitCanAct) << "no seam graph had a capacity above the limit";
}

#else

TEST(GridGraphPeer, PeersPresent) {
    FAIL() << "boost graph or OpenCV headers are missing (libboost-graph-dev, libopencv-dev)";
}

#endif

}  // namespace
