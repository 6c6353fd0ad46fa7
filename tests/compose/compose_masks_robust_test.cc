// Seeded hostile sweeps through the mask, box-filter and face-region operations: random
// maps, rectangles reaching anywhere (extreme coordinates included), seeds, labels,
// indices and modes. Each call must answer one of its codes, stay inside its buffers
// (AddressSanitizer) and keep its invariants.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "compose/compose.h"
#include "engine/engine.h"
#include "mask_fixtures.h"
#include "support/support.h"

namespace {

using tz_test::Arena;
using tz_test::Rng;

// Of six equally likely draws, one lands at each end of the int32_t range, one up to three sides
// away, and the remaining three on or next to the map. The extremes exercise overflow, while the
// near values keep the ordinary paths busy.
int32_t AnyCoordinate(Rng& rng, int32_t side) {
    switch (rng.Next() % 6) {
        case 0: return INT32_MIN + static_cast<int32_t>(rng.Range(0, 3));
        case 1: return INT32_MAX - static_cast<int32_t>(rng.Range(0, 3));
        case 2: return static_cast<int32_t>(rng.Range(-3 * side, 3 * side));
        default: return static_cast<int32_t>(rng.Range(-2, side + 2));
    }
}
__tag_rect AnyRect(Rng& rng, int32_t w, int32_t h) {
    // The edges are independent, so a rect may be empty or inverted. The braces also fix the order
    // of the four draws from left to right, which keeps a seeded run repeatable.
    return {AnyCoordinate(rng, w), AnyCoordinate(rng, h), AnyCoordinate(rng, w), AnyCoordinate(rng, h)};
}
std::vector<uint8_t> AnyMap(Rng& rng, int32_t w, int32_t h) {
    std::vector<uint8_t> m(static_cast<size_t>(w) * h);
    const uint32_t style = rng.Next() % 3;
    for (auto& p : m) {
        const uint32_t r = rng.Next();
        // Style 0 fills with arbitrary bytes, style 1 with about a quarter 255 among zeros, and
        // style 2 mixes 255, 1 and 0. The value 1 separates tests for non-zero from tests for 255.
        p = style == 0 ? static_cast<uint8_t>(r) : style == 1 ? (r % 4 == 0 ? 255 : 0) : (r % 5 == 0 ? 255 : r % 5 == 1 ? 1 : 0);
    }
    return m;
}
int rounds() { return tz_test::kUnderEmulator ? 200 : 4000; }

TEST(MasksRobust, GrowerAndRegionOperations) {
    Rng rng(0x6001);
    for (int round = 0; round < rounds(); ++round) {
        const int32_t w = static_cast<int32_t>(rng.Range(1, 40)), h = static_cast<int32_t>(rng.Range(1, 30));
        const std::vector<uint8_t> map = AnyMap(rng, w, h);
        const uint8_t label = static_cast<uint8_t>(rng.Range(0, 255));
        // Earlier labels anywhere, none equal to this one.
        std::vector<uint8_t> labels(map.size());
        for (auto& l : labels) {
            l = rng.Next() % 4 == 0 ? static_cast<uint8_t>(rng.Next()) : 0;
            // A pixel that already held the new label could not be told apart from one the grower
            // took. The replacement steps to the next label, or from 255 to 1, so it is never 0
            // either.
            if (l == label && l != 0) l = static_cast<uint8_t>(label == 255 ? 1 : label + 1);
        }
        const std::vector<uint8_t> before = labels;
        // The seed may fall outside the map on any side, and the connectivity may be a value other
        // than 4 or 8. Both belong to the refusals collected in bad below.
        const int32_t sx = static_cast<int32_t>(rng.Range(-3, w + 2)), sy = static_cast<int32_t>(rng.Range(-3, h + 2));
        const int32_t connectivity = static_cast<int32_t>(rng.Range(3, 9));
        const int32_t mode = static_cast<int32_t>(rng.Range(-1, 3));
        const int32_t threshold = static_cast<int32_t>(rng.Range(-5, 260));
        // Eight bytes count as used beforehand, and the size runs from nothing left to more than
        // the queues take, so successful growth and code 4 both come up.
        Arena arena(8, static_cast<uint32_t>(rng.Range(8, 8 + (w * h + 2) * 5)));
        const bool useArena = rng.Next() % 2;
        int32_t x0 = -9, x1 = -9, y0 = -9, y1 = -9, count = -9;
        const int32_t rc = QTZD_SegRegionGrowLabel(nullptr, useArena ? &arena.block : nullptr, map.data(), w,
                                                   h, w, labels.data(), label, sx, sy, connectivity, threshold,
                                                   &x0, &x1, &y0, &y1, mode, &count);
        // Checked before looking at the return code, because the arena must be back at its
        // starting mark after success, refusal and failure alike.
        ASSERT_EQ(8u, arena.block.arenaUsed);
        // An unknown mode is not listed here: the call still returns 0 for it and labels the seed.
        // A refusal sets the count to 0 and leaves the labels as they were.
        const bool bad = label == 0 || (connectivity != 4 && connectivity != 8) || sx < 0 || sy < 0 ||
                         sx >= w || sy >= h;
        if (bad) {
            ASSERT_EQ(2, rc);
            ASSERT_EQ(0, count);
            ASSERT_EQ(before, labels);
            continue;
        }
        if (rc == 4) {
            // Running short of queue memory is accepted only when the arena supplied it; with the
            // null arena, code 4 would fail the test.
            ASSERT_TRUE(useArena);
            ASSERT_EQ(before, labels);
            continue;
        }
        ASSERT_EQ(0, rc);
        // Exactly the seed and formerly unlabelled pixels took the label, all inside the box.
        int32_t taken = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                const bool seed = x == sx && y == sy;
                if (labels[i] != before[i] || (seed && labels[i] == label)) {
                    ASSERT_EQ(label, labels[i]);
                    // The seed is exempt because it may carry an earlier label, which the grower
                    // replaces. Any other pixel had to be free before the call.
                    ASSERT_TRUE(seed || before[i] == 0);
                    ASSERT_TRUE(x >= x0 && x <= x1 && y >= y0 && y <= y1);
                    ++taken;
                }
            }
        // For an unknown mode the seed still takes the label, so taken is 1, but the reported
        // count must be 0.
        ASSERT_EQ(mode >= 0 && mode <= 2 ? taken : 0, count);
        // Region operations over the box (inside the map by construction).
        std::vector<uint8_t> m = map;
        // The grower reports inclusive edges, while QTZD_AndMask leaves out the right column and
        // bottom row, hence the added ones.
        const __tag_rect box{x0, y0, x1 + 1, y1 + 1};
        ASSERT_EQ(taken, QTZD_AndMask(&box, labels.data(), w, label));
        QTZD_SetRegionGrowLabel(m.data(), w, 255, labels.data(), label, x0, x1, y0, y1);
        // QTZD_RegionInMask counts the label's pixels that are not 255. After the region is filled
        // with 255 the answer is 0, and after zeroing it is the whole region.
        ASSERT_EQ(0, QTZD_RegionInMask(m.data(), w, labels.data(), label, x0, x1, y0, y1));
        QTZD_RegionToZero(m.data(), w, labels.data(), label, x0, x1, y0, y1);
        ASSERT_EQ(taken, QTZD_RegionInMask(m.data(), w, labels.data(), label, x0, x1, y0, y1));
        // Releasing the label has to come last, since the operations above find their pixels by
        // it. Afterwards no pixel in the box may still carry it.
        QTZD_SetRegionGrowLabelTag(labels.data(), w, label, x0, x1, y0, y1);
        ASSERT_EQ(0, QTZD_AndMask(&box, labels.data(), w, label));
    }
}

TEST(MasksRobust, ClippingAndBoundingBoxAgainstPixelModels) {
    Rng rng(0x6002);
    for (int round = 0; round < rounds(); ++round) {
        const int32_t w = static_cast<int32_t>(rng.Range(1, 33)), h = static_cast<int32_t>(rng.Range(1, 27));
        const std::vector<uint8_t> map = AnyMap(rng, w, h);
        const __tag_rect r = AnyRect(rng, w, h);
        const int32_t margin = rng.Next() % 5 == 0 ? AnyCoordinate(rng, w) : static_cast<int32_t>(rng.Range(-2, 6));
        // The model calculates in 64 bits, because a coordinate near INT32_MAX plus a margin would
        // overflow int32_t.
        const int64_t L = r.left, T = r.top, R = r.right, B = r.bottom, mg = margin;

        std::vector<uint8_t> out = map;
        ASSERT_EQ(0, QTZD_SetOutZero(out.data(), w, h, &r, margin));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const bool sides = y >= T + mg && y < B - mg;
                // The top and bottom strips span whole rows, while the side strips cover only the
                // rows between them. A strip is skipped when its edge lies within the margin of
                // the map's edge: with margin 1, left 2 clears columns 0 to 2, but left 1 clears
                // none.
                const bool cleared = (T > mg && y < T + mg) || (L > mg && x < L + mg && sides) ||
                                     (R < w - mg && x >= R - mg && sides) || (B < h - mg && y >= B - mg);
                ASSERT_EQ(cleared ? 0 : map[y * w + x], out[y * w + x]) << x << "," << y;
            }

        out = map;
        ASSERT_EQ(0, QTZD_SetCropOutsideZero(&r, out.data(), w, h));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const bool inside = x >= L && x < R && y >= T && y < B;
                ASSERT_EQ(inside ? map[y * w + x] : 0, out[y * w + x]);
            }

        tz_test::EngineFixture fx(1, 1, w, h, 1);
        ASSERT_EQ(0, QTZD_GetRectOfMask(&fx.engine, map.data(), w, h, &r));
        int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = -1, maxY = -1;
        // The rect is cut to the map in 64 bits before narrowing, so the loop indices stay valid
        // for any coordinates. An inverted rect gives no iterations and leaves maxX at -1.
        for (int32_t y = std::max<int64_t>(T, 0); y < std::min<int64_t>(B, h); ++y)
            for (int32_t x = std::max<int64_t>(L, 0); x < std::min<int64_t>(R, w); ++x)
                if (map[y * w + x] >= 128) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
        const __tag_rect& got = fx.engine.maskRect;
        if (maxX < 0) {
            // Without a pixel of 128 or more, the result collapses to the map's centre. Otherwise
            // its right and bottom are the last matching column and row, unlike the exclusive
            // edges of the rect passed in.
            ASSERT_TRUE(got.left == w / 2 && got.right == w / 2 && got.top == h / 2 && got.bottom == h / 2);
        } else {
            ASSERT_TRUE(got.left == minX && got.right == maxX && got.top == minY && got.bottom == maxY);
        }
    }
}

TEST(MasksRobust, BoxFilterAndContact) {
    Rng rng(0x6003);
    for (int round = 0; round < rounds(); ++round) {
        const int32_t w = static_cast<int32_t>(rng.Range(1, 40)), h = static_cast<int32_t>(rng.Range(1, 30));
        std::vector<uint8_t> map = AnyMap(rng, w, h);
        const std::vector<uint8_t> start = map;
        const int32_t radius = rng.Next() % 10 == 0 ? AnyCoordinate(rng, 100) : static_cast<int32_t>(rng.Range(-1, 30));
        const int32_t mode = static_cast<int32_t>(rng.Range(-1, 4));
        Arena arena(16, static_cast<uint32_t>(rng.Range(16, 16 + (w + 61) * (h + 61) * 4)));
        const int32_t rc = QTZD_BoxBlur(nullptr, rng.Next() % 2 ? &arena.block : nullptr, map.data(), w, h,
                                        radius, mode);
        ASSERT_EQ(16u, arena.block.arenaUsed);
        ASSERT_TRUE(rc == 0 || rc == 2 || rc == 4) << rc;
        // The map must be untouched when the call fails and also for modes outside 0 to 3,
        // whichever of the permitted codes such a mode returns.
        if (rc != 0 || mode < 0 || mode > 3) {
            ASSERT_EQ(start, map);
        }

        std::vector<uint8_t> labels(start.size());
        for (auto& l : labels) l = static_cast<uint8_t>(rng.Range(0, 4));
        // The region box comes from a grower in the engine and lies in the map; the zone
        // and the growth do not.
        const int32_t bx0 = static_cast<int32_t>(rng.Range(0, w - 1)), by0 = static_cast<int32_t>(rng.Range(0, h - 1));
        // The far corner is drawn starting from the near one, so the box is ordered and non-empty,
        // with both corners being pixels of the map.
        const __tag_rect box{bx0, by0, static_cast<int32_t>(rng.Range(bx0, w - 1)), static_cast<int32_t>(rng.Range(by0, h - 1))};
        const __tag_rect zone = AnyRect(rng, w, h);
        const int32_t grow = rng.Next() % 10 == 0 ? AnyCoordinate(rng, 40) : static_cast<int32_t>(rng.Range(0, 14));
        int32_t out = -1;
        const int32_t irc = QTZD_IsIntersectOthers(nullptr, &arena.block, start.data(), w, h, w, labels.data(),
                                                   static_cast<uint8_t>(rng.Range(0, 4)), &box, &zone, grow,
                                                   &out, static_cast<int32_t>(rng.Range(0, 2)));
        ASSERT_EQ(16u, arena.block.arenaUsed);
        ASSERT_TRUE(irc == 0 || irc == 2 || irc == 4) << irc;
        if (irc == 0) {
            ASSERT_TRUE(out == 0 || out == 1);
        } else {
            // The initial -1 is no valid answer, so finding it again shows that a failed call did
            // not write its output.
            ASSERT_EQ(-1, out);
        }
    }
}

TEST(MasksRobust, SortingAndReplaceability) {
    Rng rng(0x6004);
    for (int round = 0; round < rounds(); ++round) {
        const int32_t persons = static_cast<int32_t>(rng.Range(1, 4));
        const int32_t frames = static_cast<int32_t>(rng.Range(1, 3));
        const int32_t ds = static_cast<int32_t>(rng.Range(1, 3));
        const int32_t w = static_cast<int32_t>(rng.Range(2, 48)), h = static_cast<int32_t>(rng.Range(2, 36));
        tz_test::EngineFixture fx(frames, persons, w * ds, h * ds, ds);
        for (auto& frame : fx.faces)
            for (auto& f : frame) {
                // Face rects, replacement rects, offsets and chosen frames are all filled without
                // regard to validity, so the operations below have to do their own range checks.
                f.rect = AnyRect(rng, w * ds, h * ds);
                f.orient = static_cast<int32_t>(rng.Range(0, 13));
            }
        for (auto& r : fx.replaceRects) r = AnyRect(rng, w * ds, h * ds);
        for (auto& o : fx.offsets) {
            o.globalDx = AnyCoordinate(rng, w);
            o.globalDy = AnyCoordinate(rng, h);
        }
        for (auto& c : fx.choice) c = static_cast<int32_t>(rng.Range(-2, frames + 1));
        std::vector<uint8_t> map = AnyMap(rng, w, h);
        const std::vector<uint8_t> start = map;
        std::vector<__tag_rect> areas(persons);
        for (auto& a : areas) a = AnyRect(rng, w, h);
        // The person index can lie one step outside the valid range at either end, and so can the
        // frame index drawn further down.
        const int32_t person = static_cast<int32_t>(rng.Range(-1, persons));
        const int32_t mode = static_cast<int32_t>(rng.Range(0, 2));
        const __tag_rect r = AnyRect(rng, w, h);
        // The first w * h bytes count as used already, and the space after them ranges from none
        // to ample, so that scratch requests fail in some rounds.
        Arena arena(static_cast<uint32_t>(w * h), static_cast<uint32_t>(w * h + rng.Range(0, w * h * 12 + 1024)));
        int32_t flag = -1;
        int32_t rc = QTZD_RemoveFaceOutsideMask(&fx.engine, &arena.block, map.data(), w, h, person, &r,
                                                areas.data(), mode, &flag);
        ASSERT_EQ(static_cast<uint32_t>(w * h), arena.block.arenaUsed);
        ASSERT_TRUE(rc == 0 || rc == 2 || rc == 4) << rc;
        if (rc == 0) {
            ASSERT_TRUE(flag == 0 || flag == 1);
        } else {
            ASSERT_EQ(-1, flag);
        }
        // Mode 0 may only answer through the flag. The other modes are free to change the map,
        // which is why it is restored from start before the next operation.
        if (mode == 0) {
            ASSERT_EQ(start, map);
        }
        int32_t index = -1, count = -1;
        const __tag_rect box{0, 0, w - 1, h - 1};
        std::vector<uint8_t> labels = start;
        if (QTZD_NearestFaceIndex(&fx.engine, &box, areas.data(), labels.data(), w, 255, &index, &count,
                                  std::max(person, 0)) == 0) {
            ASSERT_TRUE(index >= 0 && index < persons && count >= 0 && count <= persons);
        }
        QTZD_ShrinkAllFaceRect(&fx.engine, areas.data(), person);

        map = start;
        const int32_t frame = static_cast<int32_t>(rng.Range(-1, frames));
        const std::vector<int32_t> flagsBefore = fx.replaceable;
        rc = QTZD_IsFaceCanReplaced(&fx.engine, rng.Next() % 2 ? &arena.block : nullptr, map.data(), w, h,
                                    person, frame);
        ASSERT_EQ(static_cast<uint32_t>(w * h), arena.block.arenaUsed);
        ASSERT_TRUE(rc == 0 || rc == 2 || rc == 4) << rc;
        for (size_t i = 0; i < fx.replaceable.size(); ++i) {
            // On success only one entry may change, at frame * persons + person; with 3 persons,
            // frame 1 and person 2 that is entry 5. Testing rc first keeps a frame of -1 from
            // being used as an index after a refusal.
            const bool slot = rc == 0 && i == static_cast<size_t>(frame) * persons + person;
            if (slot) {
                ASSERT_TRUE(fx.replaceable[i] == 0 || fx.replaceable[i] == 1);
            } else {
                ASSERT_EQ(flagsBefore[i], fx.replaceable[i]);
            }
        }
        // The replaceability check may read the map but must hand it back unchanged, whatever code
        // it returned.
        ASSERT_EQ(start, map);

        const __tag_rect face = AnyRect(rng, w, h);
        flag = -1;
        rc = QTZD_ReplaceInfoByMask(&fx.engine, start.data(), w, h, &r, &face, person, std::max(frame, 0), &flag);
        ASSERT_TRUE(rc == 0 || rc == 2) << rc;
        if (rc == 0) {
            ASSERT_TRUE(flag == 0 || flag == 1);
        }
    }
}

}  // namespace
