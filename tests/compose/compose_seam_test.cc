// Graph-cut face seam: edge capacities, the masks of identical and of banded picture
// pairs, ties on shared outlines, clipping of the rects, the region-limited cut, the flood
// fill, allocation failures and the sharpness measures.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <queue>
#include <vector>

#include "compose/compose.h"
#include "compose/seam.h"
#include "support/scene.h"
#include "support/support.h"
#include "support/wrap.h"

namespace {

constexpr int kW = 80, kH = 60;

// A planar 4:4:4 image of its own.
struct Img {
    tz_scene::Picture pic;
    tz_scene::Image image;
    const __tag_KETH_OFFSCREEN* d() {
        image = tz_scene::ToFormat(pic, KETH_FORMAT_I444);
        return &image.desc;
    }
};

Img Background(uint64_t seed = 3, int w = kW, int h = kH) {
    return Img{tz_scene::Scene(w, h, seed).picture, {}};
}

using Mask = std::vector<uint8_t>;

// The mask a rule gives: 255 where in(x, y), else 0.
template <class In>
Mask Expected(In in, int w = kW, int h = kH) {
    Mask m(size_t(w * h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m[size_t(y * w + x)] = in(x, y) ? 255 : 0;
    return m;
}

bool Inside(const __tag_rect& r, int x, int y) {
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

void ExpectMask(const Mask& got, const Mask& want, const char* what, int w = kW) {
    int wrong = 0, first = -1;
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i]) {
            if (first < 0) first = int(i);
            ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0) << what << ": first at (" << (first % w) << ", " << (first / w)
                        << ") got " << (first >= 0 ? int(got[size_t(first)]) : 0);
}

Mask Cut2(Img& a, Img& b, __tag_rect face, __tag_rect cut, const std::vector<__tag_rect>& sinks,
          int32_t* rc, MMemMgr mgr = nullptr) {
    Mask m(size_t(a.pic.width * a.pic.height), 0x77);
    const __tag_KETH_OFFSCREEN* da = a.d();
    const __tag_KETH_OFFSCREEN* db = b.d();
    *rc = PortionCut2(m.data(), da, db, face, cut, sinks.empty() ? nullptr : sinks.data(),
                      int32_t(sinks.size()), mgr);
    return m;
}

TEST(SeamCapacity, HandComputedEdges) {
    struct Case {
        uint8_t ap[3], aq[3], bp[3], bq[3];
        uint16_t cap;
    };
    const Case cases[] = {
        {{50, 50, 50}, {50, 50, 50}, {60, 60, 60}, {60, 60, 60}, 100},  // 600 / 6
        {{9, 80, 200}, {30, 1, 7}, {9, 80, 200}, {30, 1, 7}, 0},        // identical
        {{0, 0, 0}, {0, 0, 0}, {255, 255, 255}, {255, 255, 255}, 65025},
        {{0, 0, 0}, {255, 255, 255}, {255, 255, 255}, {0, 0, 0}, 254},  // 390150 / 1536
        {{10, 20, 30}, {14, 20, 30}, {10, 26, 30}, {14, 26, 27}, 2},    // 81 / 30
    };
    for (int vertical = 0; vertical < 2; ++vertical) {
        for (const Case& c : cases) {
            const int w = vertical ? 1 : 2, h = vertical ? 2 : 1;
            Img a{tz_scene::Picture{}, {}}, b{tz_scene::Picture{}, {}};
            for (Img* im : {&a, &b}) {
                im->pic.width = w;
                im->pic.height = h;
                im->pic.y.resize(2);
                im->pic.u.resize(2);
                im->pic.v.resize(2);
            }
            for (int k = 0; k < 3; ++k) {
                std::vector<uint8_t>* pa = k == 0 ? &a.pic.y : k == 1 ? &a.pic.u : &a.pic.v;
                std::vector<uint8_t>* pb = k == 0 ? &b.pic.y : k == 1 ? &b.pic.u : &b.pic.v;
                (*pa)[0] = c.ap[k];
                (*pa)[1] = c.aq[k];
                (*pb)[0] = c.bp[k];
                (*pb)[1] = c.bq[k];
            }
            GridGraph_2D_4C g{};
            tz_compose::SeamGeometry geo{};
            ASSERT_EQ(tz_compose::BuildPortionCut2Graph(&g, a.d(), b.d(), {0, 0, 0, 0},
                                                        {0, 0, w - 1, h - 1}, nullptr, 0,
                                                        nullptr, &geo),
                      0);
            const uint32_t p = node_id(&g, 0, 0), q = node_id(&g, w - 1, h - 1);
            const int d = vertical ? 1 : 0;
            EXPECT_EQ(g.rc[d][p], c.cap) << "vertical " << vertical;
            EXPECT_EQ(g.rc[3 - d][q], c.cap) << "vertical " << vertical;
            GridGraph_2D_4C_uninit(&g);
        }
    }
}

// Identical pictures: every edge is free, so the mask is the cut rect less its outline,
// less the sink outlines and what they enclose.
TEST(SeamMask, IdenticalPictures) {
    Img a = Background(), b = Background();
    const __tag_rect cut{10, 8, 60, 50}, face{25, 20, 40, 35};
    const std::vector<__tag_rect> sinks = {{45, 12, 55, 22}, {50, 40, 70, 70}, {-9, 30, 15, 33}};
    int32_t rc = -1;
    const Mask m = Cut2(a, b, face, cut, sinks, &rc);
    ASSERT_EQ(rc, 0);
    const __tag_rect inner{11, 9, 59, 49};
    ExpectMask(m, Expected([&](int x, int y) {
                   if (!Inside(inner, x, y)) return false;
                   for (const __tag_rect& s : sinks)
                       if (Inside(s, x, y)) return false;
                   return true;
               }),
               "identical");
}

// B differs from A everywhere but in a two-pixel ring round the face: the cut runs between
// the ring's two layers, where it costs nothing, and the mask is the inside of the ring.
TEST(SeamMask, CutFollowsTheAgreeingRing) {
    Img a = Background(5), b = a;
    const __tag_rect ring{20, 15, 60, 45};
    const __tag_rect ringInner{22, 17, 58, 43};
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (Inside(ring, x, y) && !Inside(ringInner, x, y)) continue;
            const size_t i = b.pic.index(x, y);
            b.pic.y[i] ^= 16;
            b.pic.u[i] ^= 16;
            b.pic.v[i] ^= 16;
        }
    int32_t rc = -1;
    const Mask m = Cut2(a, b, {35, 25, 45, 35}, {5, 5, 75, 55}, {}, &rc);
    ASSERT_EQ(rc, 0);
    const __tag_rect inside{21, 16, 59, 44};
    ExpectMask(m, Expected([&](int x, int y) { return Inside(inside, x, y); }), "ring");
}

// The face tie comes last: on the cut's border and where a sink outline crosses it, the
// face outline stays tied to the source.
TEST(SeamMask, FaceOutlineWinsOverSinks) {
    Img a = Background(), b = Background();
    int32_t rc = -1;
    {
        const __tag_rect cut{10, 10, 40, 30};
        const Mask m = Cut2(a, b, cut, cut, {}, &rc);
        ASSERT_EQ(rc, 0);
        ExpectMask(m, Expected([&](int x, int y) { return Inside(cut, x, y); }), "face = cut");
    }
    {  // A sink crossing the face: only its outline off the face outline leaves the mask,
       // and what it encloses stays joined to the face through the face outline.
        const __tag_rect cut{10, 10, 60, 50}, face{20, 20, 40, 40}, sink{35, 25, 50, 30};
        const Mask m = Cut2(a, b, face, cut, {sink}, &rc);
        ASSERT_EQ(rc, 0);
        auto outline = [](const __tag_rect& r, int x, int y) {
            return Inside(r, x, y) && (x == r.left || x == r.right || y == r.top || y == r.bottom);
        };
        ExpectMask(m, Expected([&](int x, int y) {
                       return Inside({11, 11, 59, 49}, x, y) &&
                              !(outline(sink, x, y) && !outline(face, x, y));
                   }),
                   "sink across the face");
        EXPECT_EQ(m[size_t(25 * kW + 40)], 255);
        EXPECT_EQ(m[size_t(25 * kW + 38)], 0);
    }
}

// Rects beyond the cut are clipped to it; an empty cut or a face centre outside the cut
// gives an all-0 mask and 0.
TEST(SeamMask, ClippedRects) {
    Img a = Background(), b = Background();
    int32_t rc = -1;
    {  // A face reaching past the cut's left side: its clipped outline takes that side.
        const __tag_rect cut{10, 8, 60, 50}, face{5, 20, 30, 35};
        const Mask m = Cut2(a, b, face, cut, {}, &rc);
        ASSERT_EQ(rc, 0);
        ExpectMask(m, Expected([&](int x, int y) {
                       return Inside({11, 9, 59, 49}, x, y) || (x == 10 && y >= 20 && y <= 35);
                   }),
                   "face past the left side");
    }
    {  // A cut reaching past the picture is cut to it.
        const Mask m = Cut2(a, b, {10, 10, 20, 20}, {-10, -10, 40, 30}, {}, &rc);
        ASSERT_EQ(rc, 0);
        ExpectMask(m, Expected([&](int x, int y) { return Inside({1, 1, 39, 29}, x, y); }),
                   "cut past the picture");
    }
    {  // Sinks wholly outside the cut change nothing.
        const __tag_rect cut{10, 8, 60, 50}, face{25, 20, 40, 35};
        const Mask plain = Cut2(a, b, face, cut, {}, &rc);
        const Mask withSinks = Cut2(a, b, face, cut,
                                    {{70, 0, 79, 59}, {0, 52, 79, 59}, {INT_MIN, INT_MIN, INT_MAX, -5}},
                                    &rc);
        ASSERT_EQ(rc, 0);
        ExpectMask(withSinks, plain, "sinks outside");
    }
    struct Nothing {
        const char* what;
        __tag_rect face, cut;
    };
    const Nothing nothing[] = {
        {"empty cut", {25, 20, 40, 35}, {40, 8, 39, 50}},
        {"cut above the picture", {25, 20, 40, 35}, {10, -30, 60, -1}},
        {"face outside the cut", {0, 0, 8, 6}, {10, 8, 60, 50}},
        {"face centre outside the cut", {0, 20, 14, 30}, {10, 8, 60, 50}},
        {"empty face", {30, 20, 29, 35}, {10, 8, 60, 50}},
        {"extreme face", {INT_MIN, INT_MIN, INT_MIN + 4, INT_MIN + 4}, {10, 8, 60, 50}},
    };
    for (const Nothing& n : nothing) {
        const Mask m = Cut2(a, b, n.face, n.cut, {{12, 12, 20, 20}}, &rc);
        EXPECT_EQ(rc, 0) << n.what;
        ExpectMask(m, Mask(m.size(), 0), n.what);
    }
}

TEST(SeamMask, RefusesUnfitImages) {
    Img a = Background(), b = Background(3, kW, kH - 1);
    Mask m(size_t(kW * kH), 0x77);
    const __tag_rect cut{10, 8, 60, 50}, face{25, 20, 40, 35};
    __tag_KETH_OFFSCREEN da = *a.d();
    Img a2 = Background();
    __tag_KETH_OFFSCREEN same = *a2.d();
    EXPECT_EQ(PortionCut2(m.data(), &da, b.d(), face, cut, nullptr, 0, nullptr), 2);  // sizes
    EXPECT_EQ(PortionCut2(nullptr, &da, &same, face, cut, nullptr, 0, nullptr), 2);
    EXPECT_EQ(PortionCut2(m.data(), nullptr, &same, face, cut, nullptr, 0, nullptr), 2);
    __tag_KETH_OFFSCREEN bad = same;
    bad.format = KETH_FORMAT_I420;
    EXPECT_EQ(PortionCut2(m.data(), &da, &bad, face, cut, nullptr, 0, nullptr), 2);
    bad = same;
    bad.pitch[2] = same.pitch[0] - 4;  // would be read past its rows with A's pitch
    EXPECT_EQ(PortionCut2(m.data(), &da, &bad, face, cut, nullptr, 0, nullptr), 2);
    bad = same;
    bad.plane[1] = nullptr;
    EXPECT_EQ(PortionCut2(m.data(), &da, &bad, face, cut, nullptr, 0, nullptr), 2);
    int32_t quality = 7;
    EXPECT_EQ(PortionCut3(&quality, m.data(), nullptr, &da, &same, face, cut, nullptr), 2);
    EXPECT_EQ(quality, 0);
    ExpectMask(m, Mask(m.size(), 0x77), "untouched");
}

// Largest block the pool still hands out.
uint32_t LargestFree(MMemMgr mgr, uint32_t limit) {
    uint32_t lo = 0, hi = limit;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo + 1) / 2;
        void* p = MMemAlloc(mgr, mid);
        if (p != nullptr) {
            MMemFree(mgr, p);
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

// Pools of every size up to enough: 4 with the mask untouched, or the full mask; the
// pool is whole again after each call.
TEST(SeamMask, AllocationFailures) {
    Img a = Background(), b = Background();
    for (size_t i = 0; i < b.pic.y.size(); i += 7) b.pic.y[i] ^= 8;
    const __tag_rect cut{10, 8, 40, 36}, face{20, 18, 30, 26};
    int32_t rc = -1;
    const Mask want = Cut2(a, b, face, cut, {{32, 10, 38, 16}}, &rc);
    ASSERT_EQ(rc, 0);
    int failedGraph = 0, failedBuffer = 0, done = 0;
    std::vector<uint8_t> block(64 * 1024);
    for (uint32_t size = 4096; size < 40000; size += 96) {
        MMemMgr mgr = MMemMgrCreate(block.data(), size);
        ASSERT_NE(mgr, nullptr);
        const uint32_t before = LargestFree(mgr, size);
        GridGraph_2D_4C probe{};
        const bool graphFits = GridGraph_2D_4C_init(&probe, 31, 29, mgr) == 0;
        GridGraph_2D_4C_uninit(&probe);
        const Mask m = Cut2(a, b, face, cut, {{32, 10, 38, 16}}, &rc, mgr);
        if (rc == 4) {
            ExpectMask(m, Mask(m.size(), 0x77), "untouched after 4");
            ++(graphFits ? failedBuffer : failedGraph);
        } else {
            ASSERT_EQ(rc, 0) << size;
            ExpectMask(m, want, "mask from a pool");
            ++done;
        }
        EXPECT_EQ(LargestFree(mgr, size), before) << "pool of " << size;
        MMemMgrDestroy(mgr);
        if (HasFailure()) return;
    }
    EXPECT_GT(failedGraph, 0);
    EXPECT_GT(failedBuffer, 0);
    EXPECT_GT(done, 0);
}

// Each allocation failing in turn: the graph's and the grid buffer's give 4 with the mask
// untouched; the flood fill's leaves the whole source side, sink interiors included.
TEST(SeamMask, EachAllocationFailingInTurn) {
    Img a = Background(), b = Background();
    const __tag_rect cut{10, 8, 60, 50}, face{25, 20, 40, 35}, sink{45, 12, 55, 22};
    const __tag_rect inner{11, 9, 59, 49};
    auto onSinkOutline = [&](int x, int y) {
        return Inside(sink, x, y) &&
               (x == sink.left || x == sink.right || y == sink.top || y == sink.bottom);
    };
    const Mask filled = Expected([&](int x, int y) { return Inside(inner, x, y) && !Inside(sink, x, y); });
    const Mask unfilled =
        Expected([&](int x, int y) { return Inside(inner, x, y) && !onSinkOutline(x, y); });
    // The region cut has no sinks: its source side is the whole interior, filled or not.
    const Mask interior = Expected([&](int x, int y) { return Inside(inner, x, y); });
    Mask region(size_t(kW * kH), 255);
    for (int variant = 0; variant < 2; ++variant) {
        int64_t calls = 0;
        for (int64_t n = 1;; ++n) {
            Mask m(size_t(kW * kH), 0x77);
            int32_t rc;
            {
                tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, n);
                rc = variant == 0 ? PortionCut2(m.data(), a.d(), b.d(), face, cut, &sink, 1, nullptr)
                                  : PortionCut3(nullptr, m.data(), region.data(), a.d(), b.d(), face,
                                                cut, nullptr);
            }
            const char* what = variant == 0 ? "cut" : "region cut";
            if (tz_wrap::Failed(tz_wrap::Call::kMemAlloc) == 0) {  // no call left to fail
                calls = n - 1;
                EXPECT_EQ(rc, 0);
                ExpectMask(m, variant == 0 ? filled : interior, what);
                break;
            }
            if (n <= 2) {
                EXPECT_EQ(rc, 4) << what << " allocation " << n;
                ExpectMask(m, Mask(m.size(), 0x77), what);
            } else {
                EXPECT_EQ(rc, 0) << what << " allocation " << n;
                ExpectMask(m, variant == 0 ? unfilled : interior, what);
            }
        }
        EXPECT_EQ(calls, 3) << "graph, grid buffer, flood fill";
    }
}

TEST(SeamRegionCut, WithinTheRegionMap) {
    Img a = Background(), b = Background();
    const __tag_rect cut{10, 8, 60, 50}, face{25, 20, 40, 35};
    int32_t rc = -1;
    const Mask plain = Cut2(a, b, face, cut, {}, &rc);
    ASSERT_EQ(rc, 0);
    Mask region(size_t(kW * kH), 255);
    Mask m(region.size(), 0x77);
    int32_t quality = 9;
    ASSERT_EQ(PortionCut3(&quality, m.data(), region.data(), a.d(), b.d(), face, cut, nullptr), 0);
    ExpectMask(m, plain, "whole region = no sinks");
    EXPECT_EQ(quality, 0);  // no flow, no augmentation: 0 < 0 fails

    // A hole in the map: its 4-neighbours are tied to the sink, so the hole and that ring
    // round it (corners not included) leave the mask.
    const __tag_rect hole{46, 14, 52, 24};
    for (int y = hole.top; y <= hole.bottom; ++y)
        for (int x = hole.left; x <= hole.right; ++x) region[size_t(y * kW + x)] = 0;
    ASSERT_EQ(PortionCut3(nullptr, m.data(), region.data(), a.d(), b.d(), face, cut, nullptr), 0);
    const __tag_rect ring{45, 13, 53, 25};
    ExpectMask(m, Expected([&](int x, int y) {
                   const bool corner = (x == ring.left || x == ring.right) &&
                                       (y == ring.top || y == ring.bottom);
                   return Inside({11, 9, 59, 49}, x, y) && (!Inside(ring, x, y) || corner);
               }),
               "hole");

    // A face outside the cut: nothing, and the flag 0.
    quality = 5;
    ASSERT_EQ(PortionCut3(&quality, m.data(), region.data(), a.d(), b.d(), {0, 0, 5, 5}, cut, nullptr),
              0);
    EXPECT_EQ(quality, 0);
    ExpectMask(m, Mask(m.size(), 0), "face outside");
}

TEST(SeamRegionCut, QualityFlag) {
    struct Case {
        uint32_t flow, augmentations;
        int32_t good;
    };
    const Case cases[] = {{0, 0, 0}, {5, 3, 1}, {6, 3, 0}, {1, 1, 1}, {0xFFFFFFFFu, 0x80000000u, 1}};
    for (const Case& c : cases) {
        GridGraph_2D_4C g{};
        g.flow = c.flow;
        g.augmentations = c.augmentations;
        EXPECT_EQ(good_GC(g), c.good) << c.flow << " / " << c.augmentations;
    }
    // Flat pictures one apart in every plane: every edge holds 1, so each augmentation
    // carries 1 and the flow stays below twice their count; ten apart, 100 each.
    struct Flat {
        int delta;
        int32_t good;
    };
    for (const Flat& f : {Flat{1, 1}, Flat{10, 0}}) {
        Img a = Background(), b = Background();
        for (Img* im : {&a, &b}) {
            const uint8_t v = uint8_t(im == &a ? 100 : 100 + f.delta);
            std::fill(im->pic.y.begin(), im->pic.y.end(), v);
            std::fill(im->pic.u.begin(), im->pic.u.end(), v);
            std::fill(im->pic.v.begin(), im->pic.v.end(), v);
        }
        Mask region(size_t(kW * kH), 255), m(region.size());
        int32_t quality = -1;
        ASSERT_EQ(PortionCut3(&quality, m.data(), region.data(), a.d(), b.d(), {30, 25, 40, 35},
                              {20, 15, 50, 45}, nullptr),
                  0);
        EXPECT_EQ(quality, f.good) << f.delta;
    }
}

// Breadth-first reference of the 4-connected component of 255 pixels.
Mask Component(const Mask& map, int w, int h, int sx, int sy) {
    Mask out(map.size(), 0);
    if (sx < 0 || sy < 0 || sx >= w || sy >= h || map[size_t(sy * w + sx)] != 255) return out;
    std::queue<int> q;
    q.push(sy * w + sx);
    out[size_t(sy * w + sx)] = 255;
    while (!q.empty()) {
        const int i = q.front();
        q.pop();
        const int x = i % w, y = i / w;
        const int nb[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
        for (const auto& n : nb) {
            if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h) continue;
            const size_t j = size_t(n[1] * w + n[0]);
            if (map[j] == 255 && out[j] == 0) {
                out[j] = 255;
                q.push(int(j));
            }
        }
    }
    return out;
}

TEST(SeamFloodFill, MatchesBreadthFirstComponent) {
    tz_test::Rng rng(77);
    const int rounds = tz_test::kUnderEmulator ? 40 : 200;
    for (int r = 0; r < rounds; ++r) {
        const int w = int(rng.Range(1, 40)), h = int(rng.Range(1, 40));
        const int density = int(rng.Range(30, 90));
        Mask map(size_t(w * h));
        for (uint8_t& v : map) {
            const int64_t roll = rng.Range(0, 99);
            v = roll < density ? 255 : roll < density + 5 ? 128 : 0;
        }
        const int sx = int(rng.Range(-2, w + 1)), sy = int(rng.Range(-2, h + 1));
        const Mask want = Component(map, w, h, sx, sy);
        ASSERT_EQ(flood_fill(sx, sy, map.data(), w, h, nullptr), 0);
        ExpectMask(map, want, ("round " + std::to_string(r)).c_str(), w);
        if (HasFailure()) return;
    }
}

TEST(SeamFloodFill, FailuresLeaveTheMap) {
    Mask map(size_t(30 * 30), 255);
    std::vector<uint8_t> block(4096);
    MMemMgr mgr = MMemMgrCreate(block.data(), uint32_t(block.size()));
    const uint32_t before = LargestFree(mgr, 4096);
    EXPECT_EQ(flood_fill(3, 3, map.data(), 30, 30, mgr), 4);
    ExpectMask(map, Mask(map.size(), 255), "untouched", 30);
    EXPECT_EQ(LargestFree(mgr, 4096), before);
    MMemMgrDestroy(mgr);
    EXPECT_EQ(flood_fill(0, 0, nullptr, 30, 30, nullptr), 2);
    EXPECT_EQ(flood_fill(0, 0, map.data(), -1, 30, nullptr), 2);
}

TEST(SeamTies, TerminalRectTiesItsOutlineOnce) {
    GridGraph_2D_4C g{};
    ASSERT_EQ(GridGraph_2D_4C_init(&g, 8, 6, nullptr), 0);
    // Rect (12, 11)-(15, 13) in picture coordinates at grid origin (10, 10).
    set_terminal_rect(&g, {12, 11, 15, 13}, 10, 10, 0, 0, 0, 300);
    int tied = 0;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint32_t v = node_id(&g, x, y);
            const bool outline = x >= 2 && x <= 5 && y >= 1 && y <= 3 &&
                                 (x == 2 || x == 5 || y == 1 || y == 3);
            EXPECT_EQ(g.label[v], outline ? 2 : 0) << x << "," << y;
            EXPECT_EQ(g.terminal[v], outline ? 300 : 0) << x << "," << y;
            tied += outline;
        }
    EXPECT_EQ(g.tieEnd - g.list, tied);  // corners are tied twice but listed once
    // Rects partly or wholly beyond the grid tie only what lies in it.
    set_terminal_rect(&g, {16, 8, 30, 12}, 10, 10, 0, 0, 500, 0);
    EXPECT_EQ(g.label[node_id(&g, 6, 0)], 1);
    EXPECT_EQ(g.label[node_id(&g, 6, 2)], 1);
    EXPECT_EQ(g.label[node_id(&g, 7, 2)], 1);
    EXPECT_EQ(g.label[node_id(&g, 7, 1)], 0);  // row 1 is inside the rect, column 7 too
    set_terminal_rect(&g, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 10, 10, 0, 0, 500, 0);
    set_terminal_rect(&g, {INT_MIN, 0, INT_MAX, 5}, INT_MAX, INT_MIN, 0, 0, 500, 0);
    EXPECT_EQ(g.label[node_id(&g, 0, 0)], 0);
    GridGraph_2D_4C_uninit(&g);
}

TEST(SeamTies, FaceMaskOutline) {
    const __tag_rect cut{10, 20, 19, 27};  // 10 x 8
    Mask buf(80, 0x33);
    set_face_mask(buf.data(), {12, 22, 15, 25}, cut);
    ExpectMask(buf, Expected([](int x, int y) {
                   return x >= 2 && x <= 5 && y >= 2 && y <= 5 && (x == 2 || x == 5 || y == 2 || y == 5);
               }, 10, 8),
               "outline", 10);
    set_face_mask(buf.data(), {5, 24, 14, 40}, cut);  // past the left and bottom sides
    ExpectMask(buf, Expected([](int x, int y) { return (y == 4 && x <= 4) || (x == 4 && y >= 4); },
                             10, 8),
               "clipped outline", 10);
}

// Sharpness on hand-made luma planes.
__tag_KETH_OFFSCREEN Luma(std::vector<uint8_t>& px, int w, int h) {
    __tag_KETH_OFFSCREEN d{};
    d.format = KETH_FORMAT_GREY;
    d.width = w;
    d.height = h;
    d.plane[0] = px.data();
    d.pitch[0] = w;
    return d;
}

TEST(SeamSharpness, GradientEnergy) {
    // Columns 0, 0, 100, 100, 100: interior (1..3, 1) sums 10000 + 10000 + 0 over 3.
    std::vector<uint8_t> step = {0, 0, 100, 100, 100, 0, 0, 100, 100, 100, 0, 0, 100, 100, 100};
    __tag_KETH_OFFSCREEN d = Luma(step, 5, 3);
    EXPECT_EQ(image_Blur_Metrics(&d, {0, 0, 4, 2}), 6667);
    EXPECT_EQ(image_Blur_Metrics(&d, {-3, -9, 50, 50}), 6667);  // clipped to the picture
    EXPECT_EQ(image_Blur_Metrics(&d, {0, 0, 1, 2}), 0);         // no interior
    EXPECT_EQ(image_Blur_Metrics(nullptr, {0, 0, 4, 2}), 0);
    // Stripes of period 4 on a large plane: a sum far beyond 32 bits, held at 10000.
    const int w = 3000, h = 2000;
    std::vector<uint8_t> stripes(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) stripes[size_t(y) * w + x] = (x & 2) ? 255 : 0;
    __tag_KETH_OFFSCREEN s = Luma(stripes, w, h);
    EXPECT_EQ(image_Blur_Metrics(&s, {0, 0, w - 1, h - 1}), 10000);
}

TEST(SeamSharpness, WeightedStrongestStep) {
    std::vector<uint8_t> px(25, 0);
    px[2 * 5 + 2] = 100;
    px[2 * 5 + 3] = 40;
    __tag_KETH_OFFSCREEN d = Luma(px, 5, 5);
    // m: 10000 at the centre and its four neighbours but the right one (3600), 1600 above
    // and below that one; weights (3 - |c - 2|) + (3 - |r - 2|): 240800 / 34.
    EXPECT_EQ(image_Blur_Metrics_experiment(&d, {0, 0, 4, 4}), 7082);
    // Steps of 10 or less do not count.
    std::vector<uint8_t> faint(25, 50);
    faint[12] = 53;
    __tag_KETH_OFFSCREEN f = Luma(faint, 5, 5);
    EXPECT_EQ(image_Blur_Metrics_experiment(&f, {0, 0, 4, 4}), 0);
    faint[12] = 54;  // 16 > 10 at five pixels
    EXPECT_EQ(image_Blur_Metrics_experiment(&f, {0, 0, 4, 4}), 16);
    EXPECT_EQ(image_Blur_Metrics_experiment(&f, {-100, -100, 104, 104}), 16);
}

}  // namespace
