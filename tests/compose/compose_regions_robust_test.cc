// Seeded random sweeps of hostile input: maps, windows, capacities, arenas, rectangles,
// indices and corrupted tables through the labelling, the region measures and the
// difference maps. Buffers are sized exactly, so that the sanitizer build sees any stray
// access; results are checked against the invariants the operations promise.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "compose/region_test_util.h"
#include "support/support.h"

using namespace tz_region_test;

namespace {

// Seven draws in ten stay within lo..hi, both ends included. The others give the smallest value,
// the largest value or any 32-bit number, so that sums and differences of arguments get a chance
// to overflow while enough calls still do real work.
int32_t Extreme(tz_test::Rng& rng, int32_t lo, int32_t hi) {
    switch (rng.Range(0, 9)) {
        case 0: return INT32_MIN;
        case 1: return INT32_MAX;
        case 2: return int32_t(rng.Range(INT32_MIN, INT32_MAX));
        default: return int32_t(rng.Range(lo, hi));
    }
}

// Each label in the map must have an entry in the table. A negative count is taken as 0, in which
// case the whole map has to be background. The assertion ends only this helper, so callers look
// for a fatal failure themselves.
void ExpectLabelsWithinCount(const TRegionLabel& rl, const std::string& what) {
    const size_t n = size_t(rl.width) * rl.height;
    for (size_t i = 0; i < n; ++i)
        ASSERT_LE(int32_t(rl.labelMap[i]), std::max(rl.count, 0)) << what << " pixel " << i;
}

TEST(RegionsRobust, RandomOperationSequences) {
    tz_test::Rng rng(0xC0FFEE15);
    const int rounds = tz_test::kUnderEmulator ? 300 : 4000;
    for (int round = 0; round < rounds; ++round) {
        const int32_t w = int32_t(rng.Range(1, 40)), h = int32_t(rng.Range(1, 30));
        const int32_t x0 = int32_t(rng.Range(0, 3)), y0 = int32_t(rng.Range(0, 3));
        const int32_t pitch = x0 + w + int32_t(rng.Range(0, 3));
        const int32_t maxCount = int32_t(rng.Range(2, 200));
        // Ends with the last row of the window, so there is no slack below it.
        std::vector<uint8_t> map(size_t(pitch) * (y0 + h));
        const int density = int(rng.Range(0, 100));
        // The chosen share of bytes is 255. Of the rest about one in eight is a random byte, which
        // gives the labelling values that are neither background nor the usual foreground.
        for (auto& v : map) v = rng.Range(0, 99) < density ? 255 : (rng.Range(0, 7) ? 0 : uint8_t(rng.Next()));
        Labeller l(w, h, maxCount, pitch, x0, y0);
        // A second object, the source of copies and the partner of comparisons.
        const int32_t ow = int32_t(rng.Range(1, 40)), oh = int32_t(rng.Range(1, 30));
        std::vector<uint8_t> otherMap(size_t(ow) * oh);
        for (auto& v : otherMap) v = rng.Range(0, 99) < density ? 255 : 0;
        Labeller other(ow, oh, int32_t(rng.Range(2, 50)));
        // The partner's table may be too small for its regions. That is no failure, so only an
        // answer of -1 is ruled out.
        ASSERT_GE(QTZDTRegionLabel_RegionLabel(nullptr, nullptr, &other.rl, otherMap.data(), 8, 255, 1), 0);
        // A NULL pool or a work block of random room.
        std::unique_ptr<Arena> arena;
        // Half of the rounds pass no pool. The others get anything from no room at all upwards, so
        // operations meet a pool that is too small as well as one that is large enough.
        if (rng.Range(0, 1)) arena = std::make_unique<Arena>(uint32_t(rng.Range(0, w * 4 + maxCount * 16 + 64)), 8 * uint32_t(rng.Range(0, 4)) + uint32_t(rng.Range(0, 7)));
        _tag_QTZD_MEMBLOCK* pool = arena ? &arena->block : nullptr;
        // Kept for the check after each step: an operation must give back what it took from the
        // pool, also when it fails.
        const uint32_t usedOnEntry = arena ? arena->block.arenaUsed : 0;

        // All steps work on the same object, so each operation meets whatever the earlier ones
        // left, including the damage done by operation 12.
        for (int step = 0; step < 14; ++step) {
            const int op = int(rng.Range(0, 12));
            const std::string what = "round " + std::to_string(round) + " step " + std::to_string(step) +
                                     " op " + std::to_string(op);
            // The count before the operation. After a corruption it may be negative or larger than
            // the table, which is why the cases below limit it before using it as a range.
            const int32_t count = l.rl.count;
            switch (op) {
                case 0: {
                    // Values other than 4 are mixed in on purpose. This labelling treats them all
                    // as 8, while the in-place one treats all but 8 as 4.
                    const int32_t conn = int32_t(rng.Range(0, 2)) == 0 ? 4 : int32_t(rng.Range(0, 9));
                    const uint8_t value = rng.Range(0, 3) ? 255 : uint8_t(rng.Next());
                    const int32_t rewrite = int32_t(rng.Range(0, 3)) != 0;
                    const int32_t got = QTZDTRegionLabel_RegionLabel(nullptr, pool, &l.rl, map.data(), conn, value, rewrite);
                    // Also holds on failure, where both the answer and the count are -1.
                    ASSERT_EQ(got, l.rl.count) << what;
                    ASSERT_GE(got, -1) << what;
                    // One entry of the table stays unused, so a table of 5 holds at most 4
                    // regions.
                    ASSERT_LT(got, maxCount) << what;
                    // Without rewriting, the label map need not match the new table, so it is
                    // examined only when rewriting was asked for and the call succeeded.
                    if (got >= 0 && rewrite) {
                        ExpectLabelsWithinCount(l.rl, what);
                        const int32_t runs = RunStarts(map.data() + size_t(y0) * pitch + x0, w, h, pitch, value);
                        // The exact comparison needs a table that holds each provisional label.
                        // With room for 5, four run starts are compared and five are not, since
                        // regions may then be left out. The limits above are still checked.
                        if (runs < maxCount) {
                            std::vector<Component> comps;
                            auto ref = FloodLabels(w, h, conn != 4, [&](int32_t x, int32_t y) {
                                return map[size_t(y0 + y) * pitch + x0 + x] == value;
                            }, &comps);
                            ExpectSameRegions(l.rl, ref, comps, what);
                        }
                    }
                    break;
                }
                case 1: {
                    const int32_t got = QTZDSD_Filter_Size(nullptr, pool, &l.rl, Extreme(rng, 0, 400), Extreme(rng, 0, 50),
                                                           Extreme(rng, 0, 8), Extreme(rng, 0, 50), int32_t(rng.Range(-1, 1)));
                    // The filter can only lower the count or report -1. The last alternative
                    // covers a count that was already out of range: -3 may come back as -3.
                    ASSERT_TRUE(got == -1 || (got >= 0 && got <= std::max(count, 0)) || got == count) << what;
                    break;
                }
                case 2:
                    QTZDSD_Filter_Shape(nullptr, &l.rl, Extreme(rng, 0, 5), int32_t(rng.Range(-1, 1)));
                    break;
                case 3:
                    // Marks a random entry as deleted, so that the compaction has something to
                    // remove. The limit keeps the test itself inside the table when the count is
                    // corrupted.
                    if (count > 0) l.rl.regions[rng.Range(0, std::min(count, maxCount) - 1)].index = -1;
                    // Either the compaction succeeds or the count is as it was.
                    ASSERT_TRUE(QTZDResetRegionLabel(nullptr, pool, &l.rl) == 0 || l.rl.count == count) << what;
                    break;
                case 4: {
                    // Indices outside the table and extreme values are allowed here. The only
                    // answers are 0 and -1.
                    const int32_t got = QTZDMergeRegion(nullptr, pool, &l.rl, map.data(), Extreme(rng, -3, 6), Extreme(rng, -3, 12));
                    ASSERT_TRUE(got == 0 || got == -1) << what;
                    // The labels are checked only if the count was within the table before the
                    // call, because a count damaged by operation 12 says nothing about the map.
                    if (got == 0 && count > 0 && count <= maxCount) ExpectLabelsWithinCount(l.rl, what);
                    break;
                }
                case 5: {
                    // Takes no pool and rebuilds the table from the label map alone, so it must
                    // succeed on any damaged state and leave a consistent object.
                    const int32_t got = QTZDTRegionLabel_RegionLabel_Self(nullptr, &l.rl, int32_t(rng.Range(0, 9)));
                    ASSERT_GE(got, 0) << what;
                    ASSERT_EQ(got, l.rl.count) << what;
                    ExpectLabelsWithinCount(l.rl, what);
                    break;
                }
                case 6: {
                    const int32_t got = QTZDCopyRegion(&l.rl, &other.rl, int32_t(rng.Range(-2, other.rl.count + 2)),
                                                       Extreme(rng, -40, 40), Extreme(rng, -30, 30));
                    ASSERT_TRUE(got == 0 || got == 2 || got == 9) << what;
                    // The count grows by one on success only. A negative count is taken as empty,
                    // so after -3 a successful copy leaves 1.
                    ASSERT_EQ(l.rl.count, got == 0 ? std::max(count, 0) + 1 : count) << what;
                    break;
                }
                case 7:
                    QTZDRegionCentroid(&l.rl, int32_t(rng.Range(-2, count + 2)));
                    break;
                case 8: {
                    // -5 is no valid answer, so it shows whether the call wrote the flag: it must
                    // be 0 or 1 on success and untouched on refusal.
                    int32_t flag = -5;
                    const int32_t got = QTZDIsRegionSimilar(&l.rl, int32_t(rng.Range(-2, count + 2)), &other.rl,
                                                            int32_t(rng.Range(-2, other.rl.count + 2)), &flag);
                    ASSERT_TRUE((got == 0 && (flag == 0 || flag == 1)) || (got == 2 && flag == -5)) << what;
                    break;
                }
                case 9: {
                    // Zero to six points. An empty list is passed as a null pointer with a count
                    // of 0.
                    std::vector<int32_t> pts(size_t(rng.Range(0, 6)) * 2);
                    for (auto& v : pts) v = Extreme(rng, -10, 50);
                    // Gate values and the gate argument come from the same small range, so both
                    // outcomes of the gate test occur.
                    if (count > 0) l.rl.regions[rng.Range(0, std::min(count, maxCount) - 1)].gateValue = int32_t(rng.Range(-2, 2));
                    QTZDGetMaxRegionGrowRadius(&l.rl, int32_t(rng.Range(-2, count + 2)), pts.empty() ? nullptr : pts.data(),
                                               int32_t(pts.size() / 2), Extreme(rng, -3, 60), int32_t(rng.Range(-2, 2)));
                    break;
                }
                case 10:
                    // Areas can have been overwritten with negative numbers, and still the maximum
                    // may not fall below 0.
                    ASSERT_GE(QTZDGetMaxRegionArea(l.rl), 0) << what;
                    break;
                case 11: {
                    const int32_t cap = int32_t(rng.Range(-2, 80));
                    // Exactly as large as the capacity allows, so one point too many already
                    // leaves the buffer.
                    std::vector<int32_t> pts(size_t(std::max(cap, 0)) * 2);
                    const int32_t got = QTZDTRegionLabel_GetEdgePointList(&l.rl, pts.empty() ? nullptr : pts.data(), cap,
                                                                          int32_t(rng.Range(-1, count + 2)));
                    ASSERT_GE(got, 0) << what;
                    ASSERT_LE(got, std::max(cap, 0)) << what;
                    // The points must lie inside the window even when the box of the region has
                    // been corrupted.
                    for (int32_t i = 0; i < got; ++i) {
                        ASSERT_GE(pts[2 * i], 0);
                        ASSERT_LT(pts[2 * i], w);
                        ASSERT_GE(pts[2 * i + 1], 0);
                        ASSERT_LT(pts[2 * i + 1], h);
                    }
                    break;
                }
                case 12: {
                    // Corruption: stray label values, wild boxes and areas, a count out of range.
                    for (int k = int(rng.Range(0, 4)); k > 0; --k)
                        l.rl.labelMap[size_t(rng.Range(0, int64_t(w) * h - 1))] = uint16_t(rng.Next());
                    // Picks from the whole table, so entries beyond the count are damaged too and
                    // may be taken into use later.
                    for (int k = int(rng.Range(0, 3)); k > 0; --k) {
                        TRegion& r = l.rl.regions[rng.Range(0, maxCount - 1)];
                        // Sides are drawn independently, so boxes can be inverted, lie outside the
                        // window or span the full integer range.
                        r.left = Extreme(rng, -5, 45), r.right = Extreme(rng, -5, 45);
                        r.top = Extreme(rng, -5, 35), r.bottom = Extreme(rng, -5, 35);
                        r.area = Extreme(rng, 0, 100);
                    }
                    // About one time in six the count becomes anything from -3 to three past the
                    // table.
                    if (rng.Range(0, 5) == 0) l.rl.count = int32_t(rng.Range(-3, maxCount + 3));
                    break;
                }
                default:
                    break;
            }
            if (arena) {
                ASSERT_EQ(arena->block.arenaUsed, usedOnEntry) << what;
            }
            if (HasFatalFailure()) return;
        }
    }
}

// Random descriptors with exactly sized planes, random pitches, formats, rectangles and
// offsets through every difference map.
TEST(RegionsRobust, DifferenceMapsOnHostileImages) {
    tz_test::Rng rng(0xD1FF15);
    const uint32_t formats[] = {0x801, 0x802, 0x604, 0x608, 0x601, 0x701, 0x501, 0x503, 0x999};
    // Owns the planes that its descriptor points into. Moving a vector keeps its storage, so the
    // pointers stay valid when an image is returned. A copy would still point into the planes of
    // the original.
    struct Img {
        std::vector<uint8_t> planes[3];
        __tag_KETH_OFFSCREEN d{};
    };
    auto make = [&](uint32_t format, int32_t w, int32_t h) {
        Img img;
        img.d.format = format, img.d.width = w, img.d.height = h;
        const int planes = (format == 0x801 || format == 0x802) ? 2 : (format == 0x604 || format == 0x608 || format == 0x601) ? 3 : 1;
        for (int k = 0; k < planes; ++k) {
            const int32_t rowBytes = (format == 0x501 || format == 0x503) ? 2 * w : w;
            // Can be one byte less than a row needs, a descriptor that has to be refused or
            // handled without reading past the plane.
            const int32_t pitch = rowBytes + int32_t(rng.Range(-1, 2));
            // The planes after the first have half the rows for three of the formats, rounded
            // down. An image of height 1 therefore gets no rows there.
            int32_t rows = k == 0 ? h : (format == 0x801 || format == 0x802 || format == 0x601) ? h / 2 : h;
            // Now and then a plane is left empty although the descriptor still announces the full
            // size.
            if (rng.Range(0, 10) == 0) rows = 0;
            img.planes[k].resize(size_t(std::max(pitch, 0)) * rows);
            for (auto& v : img.planes[k]) v = uint8_t(rng.Next());
            // An empty plane becomes a null pointer while its pitch stays set.
            img.d.plane[k] = img.planes[k].empty() ? nullptr : img.planes[k].data();
            img.d.pitch[k] = pitch;
        }
        return img;
    };
    for (int round = 0; round < 1200; ++round) {
        // Mostly the same format twice, as a mismatch tends to end a call early and would leave
        // the pixel loops untested.
        const uint32_t fa = formats[rng.Range(0, 8)], fb = rng.Range(0, 3) ? fa : formats[rng.Range(0, 8)];
        const int32_t w = int32_t(rng.Range(1, 24)), h = int32_t(rng.Range(1, 18));
        Img a = make(fa, w, h), b = make(fb, rng.Range(0, 3) ? w : int32_t(rng.Range(1, 24)), rng.Range(0, 3) ? h : int32_t(rng.Range(1, 18)));
        const int32_t mapPitch = b.d.width + int32_t(rng.Range(-1, 3));
        // The map takes its height and pitch from the second image, which may differ in size from
        // the first. Its pitch can also be one less than that image's width.
        std::vector<uint8_t> map(size_t(std::max(mapPitch, 1)) * b.d.height);
        // Corners may start outside the image, and the far side can lie before the near one, so
        // empty and inverted rectangles occur too.
        auto rect = [&](int32_t W, int32_t H) {
            __tag_rect r{int32_t(rng.Range(-2, W)), int32_t(rng.Range(-2, H)), 0, 0};
            r.right = r.left + int32_t(rng.Range(-1, W));
            r.bottom = r.top + int32_t(rng.Range(-1, H));
            return r;
        };
        const __tag_rect ra = rect(w, h), rb = rng.Range(0, 1) ? ra : rect(b.d.width, b.d.height);
        // Reaches two pixels beyond the image on each side, so some shifts leave no overlap at
        // all.
        const int32_t dx = int32_t(rng.Range(-w - 2, w + 2)), dy = int32_t(rng.Range(-h - 2, h + 2));
        const uint8_t t = uint8_t(rng.Range(0, 40));
        // No result is compared. The calls have to return and stay inside buffers that have no
        // room to spare.
        switch (rng.Range(0, 8)) {
            case 0: CalColorDiffMapBW_2threshold_OJB(&a.d, &b.d, map.data(), mapPitch, &ra, &rb, t); break;
            case 1: CalColorDiffMapBW_Pt_2threshold_OJB(&a.d, &b.d, map.data(), mapPitch, dx, dy, t); break;
            case 2: CalDiffMapBW_OJB(&a.d, &b.d, map.data(), mapPitch, &ra, &rb, t); break;
            case 3: CalDiffMapBW_Pt_OJB(&a.d, &b.d, map.data(), mapPitch, dx, dy, t); break;
            case 4: {
                // Half the size of the first image in both directions, with one extra row and
                // column.
                std::vector<uint8_t> down(size_t(w / 2 + 1) * (h / 2 + 1));
                CalDiffMapBWDownSample_OJB(&a.d, &b.d, down.data(), &ra, &rb);
                break;
            }
            case 5: CalColorDiffMap_OJB(&a.d, &b.d, map.data(), mapPitch, &ra, &rb, t, Extreme(rng, -300, 300)); break;
            case 6: CalColorDiffMapBW_OJB(&a.d, &b.d, map.data(), mapPitch, &ra, &rb, t); break;
            case 7: CalColorDiffMapBW_Pt_OJB(&a.d, &b.d, map.data(), mapPitch, dx, dy, t); break;
            default: {
                const __tag_rect origin = rect(w, h);
                CalColorDiffMapBW_AdaptiveThre_OJB(&a.d, &b.d, map.data(), mapPitch, &ra, &rb, &origin, nullptr);
                break;
            }
        }
        // The morphology needs rows at least as wide as the picture. With width 10 and pitch 9,
        // the last row would end one byte past the map.
        if (b.d.height >= 1 && mapPitch >= b.d.width) {
            std::vector<uint8_t> morph = map;
            Erode_OJB(morph.data(), mapPitch, b.d.width, b.d.height);
            Dilate_OJB(morph.data(), mapPitch, b.d.width, b.d.height);
        }
        if (HasFatalFailure()) return;
    }
}

}  // namespace
