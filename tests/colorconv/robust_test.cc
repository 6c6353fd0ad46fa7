// Hostile geometry sweep: random formats, sizes, crops, origins, source rectangles,
// orientations, block modes, aspect flags and adjustments, converted into and out of
// planes allocated to their exact size (AddressSanitizer catches a byte too far). Every
// build either succeeds or refuses cleanly; pixels outside the placement stay untouched.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cc_test_util.h"

namespace {

using namespace cc_test;

// Draws a source and a destination layout per round, allocates their planes without slack,
// randomises the parameters and asks MPPCreate for a handle. A refused round must leave the handle
// null and ends there. A built one is run twice, first with a null rectangle and then with a
// random one, before MPPAlign is called. One seeded generator feeds all of it, so adding or
// removing a draw shifts what later rounds test.
struct Layout {
    uint32_t id;
    int kind;  // 0 planar, 1 two-plane, 2 packed 4:2:2, 3 packed 4:4:4, 4 grey, 5 RGB, 6 palette
    // hSub and vSub are chroma divisors that only kinds 0 and 1 read. Kinds 3 and up take bytes as
    // the size of a pixel, while kind 2 sizes its rows by pixel pairs.
    int hSub, vSub, bytes;
};

const Layout kLayouts[] = {
    {0x50000811u, 0, 2, 2, 1}, {0x50001810u, 0, 2, 1, 1}, {0x50000800u, 0, 1, 1, 1}, {0x50000801u, 0, 1, 2, 1},
    {0x50000a11u, 0, 2, 2, 1}, {0x50000830u, 0, 4, 1, 1}, {0x50000820u, 0, 3, 1, 1},
    {0x70000002u, 1, 2, 2, 1}, {0x70001003u, 1, 2, 2, 1}, {0x70000004u, 1, 2, 1, 1},
    {0x50000010u, 2, 2, 1, 2}, {0x50000310u, 2, 2, 1, 2}, {0x50000410u, 2, 2, 1, 2},
    {0x50000000u, 3, 1, 1, 3}, {0x70000009u, 3, 1, 1, 4}, {0x64000000u, 4, 1, 1, 1},
    {0x15000454u, 5, 1, 1, 2}, {0x15001444u, 5, 1, 1, 2}, {0x16000777u, 5, 1, 1, 3}, {0x16001555u, 5, 1, 1, 3},
    {0x37001777u, 5, 1, 1, 4}, {0x37000777u, 5, 1, 1, 4}, {0x17001777u, 5, 1, 1, 4},
    {0x44000000u, 6, 1, 1, 1}, {0x43000000u, 6, 1, 1, 1}, {0x70000008u, 2, 2, 1, 2},
};

// Planes of exactly the bytes a w x h picture needs, each its own heap block.
struct ExactPicture {
    // Owns the blocks. For two-plane layouts mem[2] stays null, because planes 1 and 2 both point
    // into mem[1].
    std::unique_ptr<uint8_t[]> mem[3];
    size_t size[3] = {0, 0, 0};
    uint8_t* plane[3] = {nullptr, nullptr, nullptr};
    int32_t pitch[3] = {0, 0, 0};

    // The pitch equals the row bytes, so there is no padding and the byte after the last row
    // already lies outside the block.
    void Plane(int p, int32_t rowBytes, int32_t rows) {
        size[p] = static_cast<size_t>(rowBytes) * rows;
        mem[p].reset(new uint8_t[size[p]]);
        plane[p] = mem[p].get();
        pitch[p] = rowBytes;
    }
    ExactPicture(const Layout& l, int32_t w, int32_t h, tz_test::Rng& rng) {
        // Rounds up so that a partial chroma cell still gets a sample: w 5 with hSub 2 gives 3, w
        // 10 with hSub 3 gives 4.
        const int32_t cw = (w + l.hSub - 1) / l.hSub, ch = (h + l.vSub - 1) / l.vSub;
        switch (l.kind) {
        case 0: Plane(0, w, h), Plane(1, cw, ch), Plane(2, cw, ch); break;
        case 1:
            Plane(0, w, h), Plane(1, 2 * cw, ch);
            plane[2] = plane[1] + 1;  // U first; V first exchanges them
            // Clearing bits 0x3000 lets one test cover several variants of an id; in the table
            // only 0x70000002 matches. After the swap plane[1] is the odd byte and plane[2] the
            // even one, and the shared pitch needs no exchange.
            if ((l.id & ~0x3000u) == 0x70000002u) std::swap(plane[1], plane[2]);
            pitch[2] = pitch[1];
            break;
        // Four bytes hold two pixels, so an odd width pays for a whole pair: w 5 takes 12 bytes,
        // not 10.
        case 2: Plane(0, 4 * ((w + 1) / 2), h); break;
        default: Plane(0, l.bytes * w, h); break;
        }
        // Goes by mem rather than plane, so an interleaved block is filled once and unused slots
        // are skipped.
        for (int p = 0; p < 3; ++p)
            if (mem[p]) rng.Fill(mem[p].get(), size[p]);
    }
};

TEST(Robust, GeometrySweep) {
    tz_test::Rng rng(41);
    uint32_t palette[256];
    for (uint32_t& e : palette) e = rng.Next();
    const int rounds = 20000;
    int built = 0, refused = 0;
    for (int i = 0; i < rounds; ++i) {
        const Layout& s = kLayouts[rng.Range(0, std::size(kLayouts) - 1)];
        const Layout& d = kLayouts[rng.Range(0, std::size(kLayouts) - 1)];
        MPPParams p = Params(static_cast<uint32_t>(rng.Range(1, 2)), static_cast<uint32_t>(rng.Range(0, 7)), 1);
        const uint32_t modes[] = {0, 1, 2, 3, 4, 256, 7};
        p.blockMode = modes[rng.Range(0, 6)];
        p.perfMode = static_cast<uint32_t>(rng.Range(0, 4));
        p.aspectFlags = rng.Range(0, 3) == 0 ? static_cast<uint32_t>(rng.Range(1, 3)) : 0;
        p.dither = static_cast<uint32_t>(rng.Range(0, 1));
        if (rng.Range(0, 3) == 0) {
            p.brightness = static_cast<int32_t>(rng.Range(-200, 200));
            p.contrast = static_cast<int32_t>(rng.Range(-200, 200));
            p.saturation = static_cast<int32_t>(rng.Range(-200, 200));
        }
        const int32_t sw = static_cast<int32_t>(rng.Range(1, 40)), sh = static_cast<int32_t>(rng.Range(1, 40));
        const int32_t dw = static_cast<int32_t>(rng.Range(1, 40)), dh = static_cast<int32_t>(rng.Range(1, 40));
        p.srcCropX = static_cast<int32_t>(rng.Range(0, 5)), p.srcCropY = static_cast<int32_t>(rng.Range(0, 5));
        p.dstOriginX = static_cast<int32_t>(rng.Range(0, 5)), p.dstOriginY = static_cast<int32_t>(rng.Range(0, 5));
        // The crop offset comes on top of the converted size, so a crop of 5 with sw 40 needs a
        // picture 45 wide.
        const int32_t pw = p.srcCropX + sw, ph = p.srcCropY + sh;
        if (rng.Range(0, 4) == 0) {
            p.srcRect[0] = static_cast<int32_t>(rng.Range(0, pw - 1));
            p.srcRect[1] = static_cast<int32_t>(rng.Range(0, ph - 1));
            // The left edge is drawn first so that the right one lies beyond it. About one time in
            // six the upper limit is pw + 1, which lets the rectangle stick out by one column.
            p.srcRect[2] = static_cast<int32_t>(rng.Range(p.srcRect[0] + 1, pw + (rng.Range(0, 5) == 0)));
            p.srcRect[3] = static_cast<int32_t>(rng.Range(p.srcRect[1] + 1, ph));
        }
        ExactPicture src(s, pw, ph, rng);
        ExactPicture dst(d, p.dstOriginX + dw, p.dstOriginY + dh, rng);
        const MPPImageDesc dd{d.id, dw, dh, nullptr};
        // The description carries the size without the crop. About one palette source in six gets
        // no palette, to exercise that case too.
        const MPPImageDesc sd{s.id, sw, sh, s.kind == 6 && rng.Range(0, 5) ? palette : nullptr};
        MPPHandle* h = nullptr;
        const int32_t r = MPPCreate(&dd, &sd, &p, &h);
        ASSERT_TRUE(r == 0 || r == 2 || r == 3) << r;
        if (r) {
            ASSERT_EQ(h, nullptr);
            ++refused;
            continue;
        }
        ++built;
        // Despite the name this includes grey and palette targets: all have one plane with whole
        // bytes per pixel, which keeps the offset below simple.
        const bool rgbDst = d.kind >= 4;
        std::unique_ptr<uint8_t[]> before;
        if (rgbDst) {
            before.reset(new uint8_t[dst.size[0]]);
            std::memcpy(before.get(), dst.plane[0], dst.size[0]);
        }
        // Printed before the run, so if the process aborts the last line tells which round did it.
        if (getenv("CC_TRACE")) fprintf(stderr, "%d: %x %dx%d -> %x %dx%d o%u b%u r%u crop %d,%d org %d,%d rect %d %d %d %d asp %u\n", i, s.id, sw, sh, d.id, dw, dh, p.orientation, p.blockMode, p.resizeMethod, p.srcCropX, p.srcCropY, p.dstOriginX, p.dstOriginY, p.srcRect[0], p.srcRect[1], p.srcRect[2], p.srcRect[3], p.aspectFlags);
        const int32_t pr = MPProcess(h, dst.plane, nullptr, dst.pitch, src.plane, src.pitch);
        ASSERT_TRUE(pr == 0 || pr == 2);
        // May be empty or inverted, and may reach 60 where the destination is at most 45 wide or
        // high.
        __tag_rect rect{static_cast<int32_t>(rng.Range(-3, 20)), static_cast<int32_t>(rng.Range(-3, 20)),
                        static_cast<int32_t>(rng.Range(0, 60)), static_cast<int32_t>(rng.Range(0, 60))};
        const int32_t pr2 = MPProcess(h, dst.plane, &rect, dst.pitch, src.plane, src.pitch);
        ASSERT_TRUE(pr2 == 0 || pr2 == 2);
        __tag_rect band{0, 0, 0, 0}, from{0, 0, 0, 0};
        band = __tag_rect{p.dstOriginX, p.dstOriginY, p.dstOriginX + dw, p.dstOriginY + dh};
        EXPECT_EQ(MPPAlign(h, &band, &from), 0);
        if (rgbDst) {
            // Outside the placement nothing changes (the placement may shrink, never grow).
            for (int32_t y = 0; y < p.dstOriginY + dh; ++y) {
                for (int32_t x = 0; x < p.dstOriginX + dw; ++x) {
                    // Only pixels left of or above the origin are compared. With origin 2,3 pixel
                    // 2,2 is checked and 2,3 is skipped; with origin 0,0 nothing is.
                    if (x >= p.dstOriginX && y >= p.dstOriginY) continue;
                    const size_t off = static_cast<size_t>(y) * dst.pitch[0] + static_cast<size_t>(x) * d.bytes;
                    ASSERT_EQ(std::memcmp(dst.plane[0] + off, before.get() + off, static_cast<size_t>(d.bytes)), 0)
                        << std::hex << s.id << " -> " << d.id << std::dec << " at " << x << "," << y << " round " << i;
                }
            }
        }
        MPPDestroy(h);
    }
    // Keeps the sweep from passing idly: more than 6666 rounds must get past MPPCreate.
    EXPECT_GT(built, rounds / 3);
    EXPECT_GT(refused, 0);
}

}  // namespace
