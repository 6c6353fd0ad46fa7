// Seeded hostile sweeps: records with wild grids and constants, rectangles and map rows
// far outside the pictures. Every call answers 0 or 2, reads and writes stay inside the
// exact-size buffers (ASan), the arithmetic stays defined (UBSan), and nothing outside the
// rectangle cut to the picture changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "blend_fixtures.h"
#include "compose/compose.h"
#include "engine/engine.h"
#include "support/support.h"

namespace {

// Supplies the hostile numbers: the full 32-bit range, two narrower bands and zero, so that
// extreme and moderate values mix in one grid. The first test writes them into the record of a
// Paste, blends, checks the luma outside the rectangle and hands the same record to two other
// warps. The second calls the map line functions with rows and columns far off tiny maps, where
// mostly the buffer sizes do the checking.
int32_t Wild(tz_test::Rng& rng) {
    switch (rng.Range(0, 3)) {
        case 0: return int32_t(rng.Range(INT32_MIN, INT32_MAX));
        case 1: return int32_t(rng.Range(-4096, 4096));
        case 2: return int32_t(rng.Range(-(1 << 20), 1 << 20));
        default: return 0;
    }
}

TEST(BlendRobust, WildRecordsAndRectsStayInside) {
    const int W = 200, H = 90;
    tz_test::Rng rng(0x5eed);
    for (uint32_t f : {KETH_FORMAT_NV12, KETH_FORMAT_I420, KETH_FORMAT_I422}) {
        tz_blend::Paste p(W, H, f, 4, __tag_rect{20, 10, 180, 80});
        // A reference to the record that the engine's blockOffsets also points to, so BlendRect
        // sees every edit made here.
        _tag_QTZD_BLOCKOFFSET& rec = *p.record.get();
        const int n = rec.gridCols * rec.gridRows;
        for (int round = 0; round < 60; ++round) {
            for (int i = 0; i < n; ++i) {
                rec.dxGrid[i] = Wild(rng);
                rec.dyGrid[i] = Wild(rng);
                rec.dxSlopeGrid[i] = Wild(rng);
                rec.dySlopeGrid[i] = Wild(rng);
            }
            rec.validRect = {Wild(rng), Wild(rng), Wild(rng), Wild(rng)};
            // Every fifth round tries a bit count from -3 to 40, beyond what a 32-bit shift
            // allows; the others keep 12 so that the grids alone are wild.
            if (round % 5 == 0) rec.fracBits = int32_t(rng.Range(-3, 40));
            else rec.fracBits = 12;
            __tag_rect r{int32_t(rng.Range(-300, 400)), int32_t(rng.Range(-300, 300)), int32_t(rng.Range(-300, 400)),
                         int32_t(rng.Range(-300, 300))};
            if (round % 3 == 0) r = {Wild(rng), Wild(rng), Wild(rng), Wild(rng)};
            // Taken anew each round, because the result keeps what earlier rounds and the
            // whole-picture warp below wrote into it.
            const tz_scene::Image before = p.result;
            const __tag_rect asked = r;
            const int32_t rc = p.BlendRect(r);
            ASSERT_TRUE(rc == 0 || rc == 2) << rc;
            // Left and top go down to an even number before the cut at 0, so 11 becomes 10 and
            // column 10 may change. Right and bottom are only cut. If nothing remains, the whole
            // luma plane must be unchanged.
            const int64_t l = std::max<int64_t>(asked.left & ~1, 0), t = std::max<int64_t>(asked.top & ~1, 0);
            const int64_t rr = std::min<int64_t>(asked.right, W), b = std::min<int64_t>(asked.bottom, H);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    if (x >= l && x < rr && y >= t && y < b) continue;
                    const size_t i = size_t(y) * p.result.desc.pitch[0] + x;
                    ASSERT_EQ(p.result.planes[0][i], before.planes[0][i]) << x << "," << y;
                }
            // The other warps over the same record.
            __tag_rect whole = r;
            const int32_t rw = QTZD_RotateBlend_optimized_Whole(nullptr, &rec, &p.frame.desc, &p.result.desc, &whole);
            ASSERT_TRUE(rw == 0 || rw == 2);
            // Zeroed except for the shift; the pictures are 50 x 22, a quarter of the size each
            // way.
            _tag_QTZD_ENGINE e{};
            e.shift = int32_t(rng.Range(0, 3));
            __tag_KETH_OFFSCREEN* src = tz_engine::MakeRecord(W / 4, H / 4, KETH_FORMAT_I444);
            __tag_KETH_OFFSCREEN* dst = tz_engine::MakeRecord(W / 4, H / 4, KETH_FORMAT_I444);
            const int32_t ra = QTZD_RotateBlend_optimized(&e, &rec, src, dst);
            ASSERT_TRUE(ra == 0 || ra == 2);
            tz_engine::FreeRecord(src);
            tz_engine::FreeRecord(dst);
        }
    }
}

TEST(BlendRobust, MapRowsOutsideTheMapsStayInTheirLines) {
    tz_test::Rng rng(0x77);
    for (int round = 0; round < 2000; ++round) {
        const int mapW = int(rng.Range(1, 9)), mapH = int(rng.Range(1, 5)), s = int(rng.Range(-2, 17));
        std::vector<uint8_t> m8(size_t(mapW) * mapH);
        std::vector<int16_t> m16(m8.size());
        rng.Fill(m8.data(), m8.size());
        for (auto& v : m16) v = int16_t(rng.Range(-32768, 32767));
        const int len = int(rng.Range(1, 300));
        std::vector<uint16_t> line(static_cast<size_t>(len));
        // x1 may equal len, one past the last element, so that index must not be written. Both
        // ends may be negative, and x0 may exceed x1.
        const int x0 = int(rng.Range(-50, len - 1)), x1 = int(rng.Range(-50, len));
        const int sy = int(rng.Range(-1000, 1000)), fy = Wild(rng);
        int l = 0, r = 0;
        QTZV_BlendingImageCalLineMask(line.data(), x0, x1, sy, m8.data(), mapW, mapH, fy, s, &l, &r);
        QTZV_BlendingImageCalLineBlending(line.data(), x0, x1, sy, m8.data(), mapW, mapH, fy, s);
        QTZD_BlendingDelataY(line.data(), x0, x1, sy, m16.data(), mapW, mapH, fy, s);
        QTZV_BlendingImageWhiteMask(x0, x1, sy, m8.data(), mapW, mapH, s, &l, &r);
        // Checks l as the last call left it: x0 5 and x1 9 allow at most 12.
        EXPECT_LE(l, std::max(x0, x1) + 3);
    }
}

}  // namespace
