// Signed box filter against a window-sum model, the delta-Y map and the band and interior
// maps of a paste.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "compose/compose.h"
#include "engine/engine.h"
#include "support/wrap.h"

namespace {

// The box mean of every entry from a direct sum over its clamped window.
std::vector<int16_t> BoxModel(const std::vector<int16_t>& m, int w, int h, int r) {
    // For r = 0 this gives k = 131073 / 2 = 65536, so the mean is the entry itself. For r = 130,
    // n² is 68121 and k drops to 1.
    const int64_t n = 2 * r + 1, k = (n * n + 131072) / (2 * n * n);
    std::vector<int16_t> out(m.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int64_t s = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    s += m[size_t(std::clamp(y + dy, 0, h - 1)) * w + std::clamp(x + dx, 0, w - 1)];
            // The shift rounds downwards for negative sums: at r = 1, s = -9 gives -65538 + 32768
            // = -32770, which shifts to -1.
            out[size_t(y) * w + x] = int16_t(std::clamp<int64_t>((k * s + 32768) >> 16, -32768, 32767));
        }
    return out;
}

TEST(BoxBlur16, MatchesWindowSumsOnRandomMaps) {
    struct Case { int w, h, r; int16_t lo, hi; };
    // The sizes include a single entry, windows larger than the map (5 x 9 at radius 12) and
    // radius 0, where the map must come back unchanged.
    const Case cases[] = {{1, 1, 1, -32768, 32767}, {7, 3, 1, -16, 16}, {40, 31, 2, -32768, 32767},
                          {33, 17, 6, -16, 16}, {64, 50, 12, -32768, 32767}, {5, 9, 12, -300, 300},
                          {3, 2, 0, -32768, 32767},
                          {3, 2, 130, -32768, 32767}};  // sums past 2^31: 64-bit entries
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        std::uniform_int_distribution<int> d(c.lo, c.hi);
        std::vector<int16_t> m(size_t(c.w) * c.h);
        for (auto& v : m) v = int16_t(d(rng));
        // The model has to run before the blur, which replaces the contents of m.
        const auto want = BoxModel(m, c.w, c.h, c.r);
        ASSERT_EQ(QTZD_BoxBlur16(nullptr, m.data(), c.w, c.h, c.r), 0);
        EXPECT_EQ(m, want) << c.w << "x" << c.h << " r" << c.r;
    }
}

TEST(BoxBlur16, ConstantMapsStayConstant) {
    // The two extremes need the final clamp, while -16 tests the rounding of negatives: 105 * 625
    // * -16 + 32768 = -1017232, which shifts down to -16.
    for (int16_t v : {int16_t(32767), int16_t(-32768), int16_t(-16), int16_t(0)}) {
        std::vector<int16_t> m(size_t(45) * 38, v);
        ASSERT_EQ(QTZD_BoxBlur16(nullptr, m.data(), 45, 38, 12), 0);
        EXPECT_TRUE(std::all_of(m.begin(), m.end(), [&](int16_t e) { return e == v; })) << v;
    }
}

TEST(BoxBlur16, RefusesBadArgumentsAndKeepsTheMapWhenScratchFails) {
    std::vector<int16_t> m(12, 7);
    // One differing entry makes the map sensitive to a blur. A map of only 7s would come out as 7s
    // again, and the comparison with before would prove nothing.
    m[3] = -9;
    const auto before = m;
    EXPECT_EQ(QTZD_BoxBlur16(nullptr, nullptr, 4, 3, 1), 2);
    EXPECT_EQ(QTZD_BoxBlur16(nullptr, m.data(), 0, 3, 1), 2);
    EXPECT_EQ(QTZD_BoxBlur16(nullptr, m.data(), 4, 0, 1), 2);
    EXPECT_EQ(QTZD_BoxBlur16(nullptr, m.data(), 4, 3, -1), 2);
    {
        // The inner block limits the lifetime of the forced allocation failure to this one call.
        // Code 4 stands for missing scratch memory, as opposed to 2 for refused arguments.
        tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, 1);
        EXPECT_EQ(QTZD_BoxBlur16(nullptr, m.data(), 4, 3, 1), 4);
    }
    EXPECT_EQ(m, before);
}

// An analysis-size engine with its maps, sized w x h.
struct Maps {
    // The engine holds raw pointers into the vectors below. A copied Maps would still point at the
    // vectors of the source object, and resizing a vector could leave its pointer dangling.
    _tag_QTZD_ENGINE e{};
    std::vector<uint8_t> mask, band, interior;
    std::vector<int16_t> delta;
    Maps(int w, int h, int downscale) {
        e.smallWidth = w;
        e.smallHeight = h;
        e.downscale = downscale;
        mask.assign(size_t(w) * h, 0);
        band.assign(mask.size(), 0);
        interior.assign(mask.size(), 0);
        delta.assign(mask.size(), 0);
        e.smallMask = mask.data();
        e.bandMap = band.data();
        e.interiorMap = interior.data();
        e.deltaY = delta.data();
    }
};

// The returned descriptor borrows px without copying it, so the vector must outlive the descriptor
// and keep its storage. Only plane 0 is filled in; the pitch may exceed the width.
__tag_KETH_OFFSCREEN Grey(std::vector<uint8_t>& px, int w, int h, int pitch) {
    __tag_KETH_OFFSCREEN d{};
    d.format = KETH_FORMAT_I444;
    d.width = w;
    d.height = h;
    d.plane[0] = px.data();
    d.pitch[0] = pitch;
    return d;
}

TEST(LumDelta, ClampsTheDifferenceThenSmooths) {
    // The pitch is two bytes more than the width, so code that steps rows by width would read the
    // wrong pixels.
    const int w = 30, h = 20, pitch = 32;
    Maps m(w, h, 4);
    std::vector<uint8_t> res(size_t(pitch) * h), frm(size_t(pitch) * h);
    std::vector<uint8_t> table(256);
    // An inverted table makes a lookup that is skipped visible, since a raw frame value and its
    // table value differ for every byte.
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(255 - i);
    std::mt19937 rng(9);
    for (auto& v : res) v = uint8_t(rng());
    for (auto& v : frm) v = uint8_t(rng());
    // Left third 50 above the table value, middle third 50 below (frame values chosen so
    // that both stay in 0..255).
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 20; ++x) {
            const int t = table[frm[size_t(y) * pitch + x]];
            // A table value above 205 would overflow when 50 is added, so the frame byte becomes
            // 200, whose table value is 55. In the middle third, byte 10 gives 245, leaving room
            // to subtract 50.
            if (x < 10 && t > 205) frm[size_t(y) * pitch + x] = 200;
            if (x >= 10 && t < 50) frm[size_t(y) * pitch + x] = 10;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 20; ++x) {
            // The table value is looked up again because the loop above may have changed the frame
            // byte.
            const int t = table[frm[size_t(y) * pitch + x]];
            res[size_t(y) * pitch + x] = uint8_t(x < 10 ? t + 50 : t - 50);
        }
    std::vector<int16_t> want(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int d = res[size_t(y) * pitch + x] - table[frm[size_t(y) * pitch + x]];
            // The difference is limited before smoothing, so the differences of 50 enter the box
            // mean as 16 and -16. Smoothing first would give other values around the borders
            // between the thirds.
            want[size_t(y) * w + x] = int16_t(std::clamp(d, -16, 16));
            if (x < 10) {
                ASSERT_EQ(want[size_t(y) * w + x], 16);
            } else if (x < 20) {
                ASSERT_EQ(want[size_t(y) * w + x], -16);
            }
        }
    want = BoxModel(want, w, h, 12);
    auto r = Grey(res, w, h, pitch), f = Grey(frm, w, h, pitch);
    ASSERT_EQ(QTZD_LumDelta(&m.e, nullptr, m.delta.data(), &r, &f, 0, 0, 0, 0, table.data()), 0);
    EXPECT_EQ(m.delta, want);
    EXPECT_EQ(QTZD_LumDelta(&m.e, nullptr, m.delta.data(), &r, &f, 0, 0, 0, 0, nullptr), 2);
    // A frame one pixel narrower than the map must be refused with code 2, even though its buffer
    // is large enough.
    auto small = Grey(frm, w - 1, h, pitch);
    EXPECT_EQ(QTZD_LumDelta(&m.e, nullptr, m.delta.data(), &r, &small, 0, 0, 0, 0, table.data()), 2);
}

// The band and interior maps from the steps they are made of.
void RegionModel(const std::vector<uint8_t>& mask, int w, int h, int radius, __tag_rect r,
                 std::vector<uint8_t>* band, std::vector<uint8_t>* interior) {
    *band = mask;
    // A failed ASSERT returns only from this helper, which is why it is void and hands its results
    // back through pointers. This first blur turns the mask's edge into a ramp of values between 0
    // and 255.
    ASSERT_EQ(QTZD_BoxBlur(nullptr, nullptr, band->data(), w, h, radius, 1), 0);
    interior->assign(mask.size(), 0);
    // A rect without rows skips the thresholding: the band is then the mask blurred twice, and the
    // interior stays all zero.
    if (r.bottom <= r.top) {
        ASSERT_EQ(QTZD_BoxBlur(nullptr, nullptr, band->data(), w, h, radius, 1), 0);
        return;
    }
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            uint8_t& b = (*band)[size_t(y) * w + x];
            // Ramp pixels become 255 and flat ones, whether 0 or 255, become 0, which leaves a
            // strip along the edge. Pixels outside the rect keep their once-blurred value.
            b = (b > 0 && b < 255) ? 255 : 0;
        }
    ASSERT_EQ(QTZD_BoxBlur(nullptr, nullptr, band->data(), w, h, radius, 1), 0);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const size_t i = size_t(y) * w + x;
            uint8_t& b = (*band)[i];
            // Soft band pixels are raised to 255 only where the mask is not full, so the band
            // fades towards the inside but is solid outwards. The interior takes full-mask pixels
            // that the band does not reach.
            if (b > 0 && b < 255 && mask[i] < 255) b = 255;
            if (b == 0 && mask[i] == 255) (*interior)[i] = 255;
        }
}

TEST(LumTransformRegion, BandAlongTheEdgeAndInteriorInside) {
    struct Case { int downscale, radius; __tag_rect rect; };
    // Each downscale is paired with the radius the model expects for it: 12 at 2 and 4, but 6 at
    // 8. The last rect has top equal to bottom and takes the empty path.
    const Case cases[] = {{4, 12, {10, 8, 110, 92}}, {8, 6, {10, 8, 110, 92}},
                          {2, 12, {30, 20, 80, 70}}, {4, 12, {10, 50, 110, 50}}};
    for (const Case& c : cases) {
        const int w = 120, h = 100;
        Maps m(w, h, c.downscale);
        for (int y = 20; y < 80; ++y)
            for (int x = 25; x < 95; ++x) m.mask[size_t(y) * w + x] = 255;
        ASSERT_EQ(QTZD_BoxBlur(nullptr, nullptr, m.mask.data(), w, h, 1, 1), 0);
        // The filler 9 must disappear everywhere, also outside the rect and in the empty case,
        // because the model's interior holds only 0 and 255.
        std::fill(m.interior.begin(), m.interior.end(), uint8_t(9));
        std::vector<uint8_t> band, interior;
        RegionModel(m.mask, w, h, c.radius, c.rect, &band, &interior);
        ASSERT_EQ(QTZD_LumTransformRegion(&m.e, c.rect.left, c.rect.top, c.rect.right, c.rect.bottom), 0);
        EXPECT_EQ(m.band, band) << c.downscale;
        EXPECT_EQ(m.interior, interior) << c.downscale;
        const bool empty = c.rect.bottom <= c.rect.top;
        EXPECT_EQ(std::count(m.interior.begin(), m.interior.end(), 255) > 0, !empty);
        if (!empty) {
            // The centre of the mask is copied, the mask's outer edge is fully banded.
            EXPECT_EQ(m.interior[size_t(50) * w + 60], 255);
            EXPECT_EQ(m.band[size_t(50) * w + 60], 0);
            // Column 24 is just outside the drawn rectangle and got a partial value from the
            // radius 1 blur. The rect that starts at 30 does not cover it, so the check applies to
            // the others only.
            if (c.rect.left <= 24) {
                EXPECT_EQ(m.band[size_t(50) * w + 24], 255);
            }
        }
    }
}

TEST(LumTransformRegion, FilterFailureIsReturned) {
    Maps m(40, 30, 4);
    EXPECT_EQ(QTZD_LumTransformRegion(nullptr, 0, 0, 10, 10), 2);
    tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, 1);
    EXPECT_EQ(QTZD_LumTransformRegion(&m.e, 0, 0, 10, 10), 4);
}

TEST(LumTransformForRegion, ScalesThePasteRectAndBuildsAllThreeMaps) {
    const int w = 64, h = 48, d = 4;
    Maps m(w, h, d);
    std::vector<uint8_t> res(size_t(w) * h, 120), frm(size_t(w) * h, 100), table(256);
    // With an identity table the difference is 120 - 100 = 20 everywhere. It is clamped to 16, and
    // a constant 16 survives the box mean, hence the uniform delta map expected below.
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(i);
    auto r = Grey(res, w, h, w), f = Grey(frm, w, h, w);
    __tag_KETH_OFFSCREEN* frames[2] = {&f, &f};
    uint8_t* tables[2] = {table.data(), table.data()};
    // Two frames make index 1 valid, while 2 and -1 are the nearest indices outside the range and
    // must be refused with code 2.
    m.e.frameCount = 2;
    m.e.smallFrames = frames;
    m.e.smallResult = &r;
    m.e.lumTables = tables;
    for (int y = 10; y < 40; ++y)
        for (int x = 12; x < 50; ++x) m.mask[size_t(y) * w + x] = 255;
    std::vector<uint8_t> band, interior;
    RegionModel(m.mask, w, h, 12, __tag_rect{5, 4, 60, 44}, &band, &interior);
    // The rect is given at full size and divided by the downscale of 4, rounding down: 241 / 4
    // gives 60 and 177 / 4 gives 44, which matches the model's {5, 4, 60, 44}.
    ASSERT_EQ(QTZD_LumTransformForRegion(&m.e, __tag_rect{20, 16, 241, 177}, 1), 0);
    EXPECT_TRUE(std::all_of(m.delta.begin(), m.delta.end(), [](int16_t v) { return v == 16; }));
    EXPECT_EQ(m.band, band);
    EXPECT_EQ(m.interior, interior);
    EXPECT_EQ(QTZD_LumTransformForRegion(&m.e, __tag_rect{0, 0, 8, 8}, 2), 2);
    EXPECT_EQ(QTZD_LumTransformForRegion(&m.e, __tag_rect{0, 0, 8, 8}, -1), 2);
}

}  // namespace
