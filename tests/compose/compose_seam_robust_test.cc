// Hostile arguments for the seam cuts and the solver: seeded random rects with extreme
// coordinates, sink lists, seeds, and node indices that are no image node.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "compose/compose.h"
#include "support/scene.h"
#include "support/support.h"

namespace {

// Feeds the seam cuts, the graph solver and the flood fill with random input and checks properties
// that must hold whatever was drawn, not exact masks. Coord gives an extreme about once in six
// draws, a value within 3 of zero or of the size once in six, else one from -4 to size + 4.
// RandomRect joins four of these unsorted, so inverted rects occur. Rounds share one seeded
// generator, so adding or removing a draw changes the later ones.
int32_t Coord(tz_test::Rng& rng, int size) {
    static const int32_t kExtreme[] = {INT_MIN, INT_MIN + 1, -65536, -1, 0, INT_MAX - 1, INT_MAX};
    switch (rng.Range(0, 5)) {
    case 0: return kExtreme[rng.Range(0, 6)];
    case 1: return int32_t(rng.Range(-3, 3)) + (rng.Range(0, 1) ? size : 0);
    default: return int32_t(rng.Range(-4, size + 4));
    }
}

__tag_rect RandomRect(tz_test::Rng& rng, int w, int h) {
    return __tag_rect{Coord(rng, w), Coord(rng, h), Coord(rng, w), Coord(rng, h)};
}

TEST(SeamRobust, RandomRectsStayInsideTheCut) {
    tz_test::Rng rng(0xfeed);
    const int rounds = 400;
    for (int r = 0; r < rounds; ++r) {
        const int w = int(rng.Range(1, 40)), h = int(rng.Range(1, 40));
        tz_scene::Picture pa = tz_scene::Scene(w, h, uint64_t(r)).picture;
        tz_scene::Picture pb = pa;
        // B is A with some luma bytes altered and the chroma left equal, so free and costly edges
        // can mix in one picture.
        for (size_t i = 0; i < pb.y.size(); i += size_t(rng.Range(1, 5))) pb.y[i] ^= uint8_t(rng.Next());
        tz_scene::Image a = tz_scene::ToFormat(pa, KETH_FORMAT_I444);
        tz_scene::Image b = tz_scene::ToFormat(pb, KETH_FORMAT_I444);
        const __tag_rect face = RandomRect(rng, w, h), cut = RandomRect(rng, w, h);
        std::vector<__tag_rect> sinks(size_t(rng.Range(0, 4)));
        for (__tag_rect& s : sinks) s = RandomRect(rng, w, h);
        // About one round in ten passes a negative count, with or without a list behind it; the
        // cut must still return 0.
        const int32_t count = rng.Range(0, 9) == 0 ? -3 : int32_t(sinks.size());
        // 0x77 is neither 0 nor 255, so a pixel the first cut leaves unwritten fails the check
        // below.
        std::vector<uint8_t> mask(size_t(w * h), 0x77), region(size_t(w * h));
        for (uint8_t& v : region) v = rng.Range(0, 4) ? 255 : uint8_t(rng.Next());
        for (int variant = 0; variant < 2; ++variant) {
            int32_t quality = -1;
            const int32_t rc =
                variant == 0
                    ? PortionCut2(mask.data(), &a.desc, &b.desc, face, cut,
                                  sinks.empty() ? nullptr : sinks.data(), count, nullptr)
                    : PortionCut3(&quality, mask.data(), region.data(), &a.desc, &b.desc, face,
                                  cut, nullptr);
            ASSERT_EQ(rc, 0) << "round " << r;
            if (variant == 1) {
                EXPECT_TRUE(quality == 0 || quality == 1);
            }
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint8_t v = mask[size_t(y * w + x)];
                    // All four sides count as inside. An inverted cut contains no pixel, so the
                    // whole mask must then be 0.
                    const bool inCut = x >= cut.left && x <= cut.right && y >= cut.top && y <= cut.bottom;
                    ASSERT_TRUE(v == 0 || v == 255) << "round " << r;
                    if (!inCut) {
                        ASSERT_EQ(v, 0) << "round " << r << " at " << x << "," << y;
                    }
                }
        }
    }
}

TEST(SeamRobust, ForeignIndicesAndSeeds) {
    tz_test::Rng rng(0xabc);
    for (int r = 0; r < 200; ++r) {
        const int w = int(rng.Range(0, 20)), h = int(rng.Range(0, 20));
        GridGraph_2D_4C g{};
        ASSERT_EQ(GridGraph_2D_4C_init(&g, w, h, nullptr), 0);
        const uint32_t n = uint32_t(g.paddedWidth * g.paddedHeight);
        for (int k = 0; k < 200; ++k) {
            // Any index at all, and offsets of every kind.
            const uint32_t v = rng.Range(0, 3) ? uint32_t(rng.Range(0, n + 100)) : rng.Next();
            const int32_t dx = int32_t(rng.Range(-2, 2)), dy = int32_t(rng.Range(-2, 2));
            set_neighbor_cap(&g, v, dx, dy, uint16_t(rng.Next()), uint16_t(rng.Next()));
            set_terminal_cap(&g, v, uint16_t(rng.Range(0, 3) ? rng.Next() : 0),
                             uint16_t(rng.Range(0, 3) ? rng.Next() : 0));
        }
        // The 200 calls can tie a node repeatedly, but it may be listed only once, and padding or
        // foreign indices not at all.
        EXPECT_LE(g.tieEnd - g.list, w * h);
        compute_maxflow(&g);
        // Padding never joins a tree.
        for (uint32_t v = 0; v < n; ++v) {
            // Nodes are stored in 8 x 8 blocks: the low three bits give the column in the block,
            // the next three the row. With 3 blocks per row, v = 266 is block 4, column 2, row 1,
            // so px = 8 + 2 = 10 and py = 8 + 1 = 9.
            const uint32_t blk = v >> 6, bpr = uint32_t(g.blocksPerRow);
            const int px = int((blk % bpr) * 8 + (v & 7)), py = int((blk / bpr) * 8 + ((v >> 3) & 7));
            // Image pixel (0, 0) sits at padded (1, 1), so image nodes span 1..w and 1..h.
            if (px < 1 || py < 1 || px > w || py > h) {
                ASSERT_EQ(g.label[v], 0) << v;
            }
        }
        GridGraph_2D_4C_uninit(&g);

        std::vector<uint8_t> map(size_t(w * h) + 1);  // never empty: data() is a real pointer
        for (uint8_t& m : map) m = rng.Range(0, 1) ? 255 : 0;
        ASSERT_EQ(flood_fill(Coord(rng, w), Coord(rng, h), map.data(), w, h, nullptr), 0);
        for (uint8_t m : map) ASSERT_TRUE(m == 0 || m == 255);
    }
}

}  // namespace
