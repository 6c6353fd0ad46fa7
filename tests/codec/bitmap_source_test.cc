// The bitmap source component: its copies against a model of the crop over a whole
// picture (odd 4:2:0 and two-plane crops, strips, tight pitches, source and destination
// blocks ending at a guard page), its properties and its refusals.
#include <functional>
#include <memory>

#include "codec_test_util.h"
#include "support/guard.h"

namespace {

using namespace codec_test;

// Rounds a quotient up, for a >= 0 and b > 0. Chroma of odd sizes needs it: 5 columns at divisor 2
// have 3 samples.
int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Geometry of a format as the copies see it.
struct Geo {
    uint32_t format;
    int bytes;       // of a plane-0 pixel
    int hDiv, vDiv;  // chroma divisors
    int planes;      // 1, 2 (one interleaved chroma plane) or 3
    int step;        // bytes of one chroma sample
};

// The last two formats store one chroma plane with a step of 2, so a row 5 pixels wide holds 3
// sample pairs, 6 bytes.
const Geo kGeos[] = {
    {0x16000777u, 3, 1, 1, 1, 1}, {0x15000454u, 2, 1, 1, 1, 1}, {0x37001777u, 4, 1, 1, 1, 1},
    {0x64000000u, 1, 1, 1, 1, 1}, {0x50000811u, 1, 2, 2, 3, 1}, {0x50000810u, 1, 2, 1, 3, 1},
    {0x50000820u, 1, 3, 1, 3, 1}, {0x70000002u, 1, 2, 2, 2, 2}, {0x70000003u, 1, 2, 2, 2, 2},
};

// A whole picture, seeded: plane 0 and the chroma plane(s) as byte rows.
struct Picture {
    Geo g;
    int32_t w, h;
    std::vector<uint8_t> plane[3];
    // A plane the format lacks keeps 0 here, which GuardedRecord takes as the sign to skip it.
    int64_t rowBytes[3] = {0, 0, 0};
    int64_t rows[3] = {0, 0, 0};
    Picture(const Geo& geo, int32_t width, int32_t height, uint64_t seed) : g(geo), w(width), h(height) {
        // The same seed gives the same bytes, so a failing case can be repeated.
        tz_test::Rng rng(seed);
        rowBytes[0] = int64_t{w} * g.bytes, rows[0] = h;
        const int chroma = g.planes == 1 ? 0 : g.planes == 2 ? 1 : 2;
        // Partial chroma samples count as whole ones: a 9x7 picture with divisors 2 and 2 has 5x4
        // of them.
        for (int k = 1; k <= chroma; ++k) rowBytes[k] = CeilDiv(w, g.hDiv) * g.step, rows[k] = CeilDiv(h, g.vDiv);
        for (int k = 0; k < 3; ++k) {
            plane[k].resize(static_cast<size_t>(rowBytes[k] * rows[k]));
            rng.Fill(plane[k].data(), plane[k].size());
        }
    }
};

// Planes of `rows` picture rows from row `top` in guarded blocks, with `pad` bytes more
// than each row needs between rows; the record describing them.
struct GuardedRecord {
    // These own the memory that the pointers in b refer to, so a copy of b is usable just as long
    // as this object lives.
    std::unique_ptr<tz_test::GuardedPlane> p[3];
    __tag_MBITMAP b{};
    GuardedRecord(const Picture& pic, int32_t top, int32_t rows, int pad, unsigned align) {
        b.format = pic.g.format, b.width = pic.w, b.height = rows;
        // Dividing top exactly needs a strip that starts on a chroma row boundary; the copy test
        // skips strip heights that would break this.
        const int64_t cTop = top / pic.g.vDiv, cRows = CeilDiv(rows, pic.g.vDiv);
        for (int k = 0; k < 3; ++k) {
            if (!pic.rowBytes[k]) continue;
            const int64_t first = k == 0 ? top : cTop, n = k == 0 ? rows : cRows;
            // The alignment differs from plane to plane, so the copies cannot rely on all planes
            // being aligned alike.
            p[k] = std::make_unique<tz_test::GuardedPlane>(static_cast<int>(pic.rowBytes[k]), static_cast<int>(n),
                                                           pic.rowBytes[k] + pad, align + k);
            for (int64_t y = 0; y < n; ++y)
                std::memcpy(p[k]->row(static_cast<int>(y)), &pic.plane[k][static_cast<size_t>((first + y) * pic.rowBytes[k])],
                            static_cast<size_t>(pic.rowBytes[k]));
        }
        b.pitch[0] = static_cast<int32_t>(p[0]->pitch());
        b.plane[0] = p[0]->base();
        if (pic.g.planes == 3) {
            for (int k = 1; k < 3; ++k) b.pitch[k] = static_cast<int32_t>(p[k]->pitch()), b.plane[k] = p[k]->base();
        } else if (pic.g.planes == 2) {
            // V first for ...02, U first for ...03: the other pointer one byte on.
            const bool vFirst = (pic.g.format & 1u) == 0;
            // Both chroma pointers lead into the single block p[1], so they share its pitch.
            b.pitch[1] = b.pitch[2] = static_cast<int32_t>(p[1]->pitch());
            b.plane[vFirst ? 2 : 1] = p[1]->base();
            b.plane[vFirst ? 1 : 2] = p[1]->base() + 1;
        }
    }
};

struct Component {
    void* c = nullptr;
    // The manager is built before the constructor body uses it and destroyed after the destructor
    // body, so it is still there when the component is destroyed.
    Manager m{false};
    Component() { EXPECT_EQ(MDecoder_MBitmapCreate(m, &c), 0); }
    ~Component() {
        if (c) ops()->destroy(c);
    }
    // The first word of a component points to its table of functions; set and get go through it as
    // an outside caller would.
    const MCodecComponentOps* ops() const { return *static_cast<const MCodecComponentOps* const*>(c); }
    MdResult set(uint32_t id, void* b, uint32_t n) { return ops()->setProp(c, id, b, n); }
    MdResult get(uint32_t id, void* b, uint32_t n) { return ops()->getProp(c, id, b, n); }
};

struct CopyCase {
    int32_t w, h;
    __tag_rect crop;
    int strips;  // 0: one bitmap
    int pad;     // bytes between rows beyond what a row needs (0: tight)
};

// Beside whole pictures there are crops with odd origins and odd sizes and single pixels at the
// right edge. With 4 strips of 16 rows the crop from row 20 starts in the second strip; with 3
// strips of 8 rows the crop from 3 to 23 begins and ends inside a strip.
const CopyCase kCopies[] = {
    {5, 4, {0, 0, 5, 4}, 0, 0},      {9, 7, {1, 1, 8, 6}, 0, 0},   {13, 11, {3, 5, 12, 10}, 0, 5},
    {12, 12, {2, 2, 10, 10}, 0, 0},  {16, 64, {0, 20, 16, 64}, 4, 0}, {10, 24, {1, 3, 9, 23}, 3, 2},
    {7, 12, {6, 0, 7, 1}, 6, 0},     {6, 6, {5, 5, 6, 6}, 0, 0},
};

// For every format and copy case a seeded picture is placed in guarded memory, whole or in strips,
// opened and cropped. The copied rows are then compared with the same region computed straight
// from the Picture.
TEST(BitmapSource, CopiesMatchModel) {
    for (const Geo& g : kGeos) {
        for (const CopyCase& cc : kCopies) {
            // A strip has to hold whole chroma rows, or its chroma could not be cut from the
            // picture.
            if (cc.strips && (cc.h / cc.strips) % g.vDiv != 0) continue;
            SCOPED_TRACE(testing::Message() << std::hex << g.format << std::dec << " " << cc.w << "x" << cc.h << " crop "
                                            << cc.crop.left << "," << cc.crop.top << "," << cc.crop.right << ","
                                            << cc.crop.bottom << " strips " << cc.strips);
            const Picture pic(g, cc.w, cc.h, g.format + static_cast<uint64_t>(cc.w));
            GuardedRecord whole(pic, 0, cc.h, cc.pad, 1);
            std::vector<std::unique_ptr<GuardedRecord>> strips;
            std::vector<__tag_MBITMAP> list;
            // The list holds plain copies of the records, whose pointers lead into the blocks
            // owned by strips; both must live until the copy is done.
            for (int i = 0; i < cc.strips; ++i) {
                const int32_t sh = cc.h / cc.strips;
                strips.push_back(std::make_unique<GuardedRecord>(pic, i * sh, sh, cc.pad, 5));
                list.push_back(strips.back()->b);
            }
            __tag_MBITMAP header = whole.b;
            // Declared after the records, so it is destroyed before the memory they own.
            Component comp;
            ASSERT_EQ(MBitmapDec_Open(comp.c, &header), 0u);
            if (cc.strips) {
                ASSERT_EQ(comp.set(0x1901, list.data(), static_cast<uint32_t>(list.size() * sizeof(__tag_MBITMAP))), 0u);
                // The strips alone hold the picture from now on.
                header.plane[0] = header.plane[1] = header.plane[2] = nullptr;
            }
            __tag_rect crop = cc.crop;
            ASSERT_EQ(comp.set(0x1006, &crop, 16), 0u);
            // Destination blocks exactly as large as the crop needs, ending at a guard page.
            const __tag_rect k = cc.crop;
            const int64_t rb0 = int64_t{k.right - k.left} * g.bytes;
            // The chroma origin rounds down and the size rounds up, each on its own. For the crop
            // 3,5 to 12,10 with divisors 2 and 2, columns start at 1 and 9 / 2 gives 5, rows start
            // at 2 and 5 / 2 gives 3.
            const int64_t cTop = k.top / g.vDiv, cRows = CeilDiv(k.bottom - k.top, g.vDiv);
            const int64_t cLeft = k.left / g.hDiv * g.step, cBytes = CeilDiv(k.right - k.left, g.hDiv) * g.step;
            // The pitch equals the row size, so a copy that writes too much in a row spills into
            // the next row or past the block.
            tz_test::GuardedPlane d0(static_cast<int>(rb0), k.bottom - k.top, rb0, 3);
            std::unique_ptr<tz_test::GuardedPlane> dc[2];
            const int chromaPlanes = g.planes == 1 ? 0 : g.planes == 2 ? 1 : 2;
            for (int i = 0; i < chromaPlanes; ++i)
                dc[i] = std::make_unique<tz_test::GuardedPlane>(static_cast<int>(cBytes), static_cast<int>(cRows), cBytes, 7 + i);
            uint8_t* planes[3] = {d0.base(), nullptr, nullptr};
            int32_t pitches[3] = {static_cast<int32_t>(rb0), 0, 0};
            if (g.planes == 3) {
                for (int i = 0; i < 2; ++i) planes[1 + i] = dc[i]->base(), pitches[1 + i] = static_cast<int32_t>(cBytes);
            } else if (g.planes == 2) {
                // An even format id puts plane 2 first in the interleaved block and plane 1 a byte
                // later; an odd one swaps them.
                const bool vFirst = (g.format & 1u) == 0;
                planes[vFirst ? 2 : 1] = dc[0]->base();
                planes[vFirst ? 1 : 2] = dc[0]->base() + 1;
                pitches[1] = pitches[2] = static_cast<int32_t>(cBytes);
            }
            // Markers: the call must succeed without touching either count.
            int32_t first = -7, count = -7;
            ASSERT_EQ(MBitmapDec_Scanlines(comp.c, planes, pitches, &first, &count), 0u);
            EXPECT_EQ(first, -7);
            EXPECT_EQ(count, -7);
            EXPECT_TRUE(tz_test::SameBytes("plane 0", &pic.plane[0][static_cast<size_t>(k.top * pic.rowBytes[0] + k.left * g.bytes)],
                                           pic.rowBytes[0], d0.base(), d0.pitch(), static_cast<int>(rb0), k.bottom - k.top));
            for (int i = 0; i < chromaPlanes; ++i)
                EXPECT_TRUE(tz_test::SameBytes("chroma", &pic.plane[1 + i][static_cast<size_t>(cTop * pic.rowBytes[1 + i] + cLeft)],
                                               pic.rowBytes[1 + i], dc[i]->base(), dc[i]->pitch(), static_cast<int>(cBytes),
                                               static_cast<int>(cRows)));
            // The pixels can match even if bytes around the block were overwritten, so the
            // canaries are checked as well.
            EXPECT_TRUE(d0.buffer().CanariesIntact());
            for (int i = 0; i < chromaPlanes; ++i) EXPECT_TRUE(dc[i]->buffer().CanariesIntact());
        }
    }
}

// Reads each property of an open 10x6 picture, then tries writes. The size passed must match the
// property, and a refused write must leave the state as it was.
TEST(BitmapSource, Properties) {
    Bitmap bm(0x50000811u, 10, 6);
    ASSERT_EQ(MdBitmapAlloc(&bm), 0u);
    Component comp;
    uint32_t word = 0;
    int32_t wh[2] = {0, 0};
    __tag_rect r{};
    EXPECT_EQ(comp.get(0x1008, &word, 4), 5u);  // nothing opened
    ASSERT_EQ(MBitmapDec_Open(comp.c, &bm.b), 0u);
    EXPECT_EQ(comp.get(1, &word, 4), 0u);
    EXPECT_EQ(word, 4u);
    EXPECT_EQ(comp.get(2, wh, 8), 0u);
    EXPECT_EQ(wh[0], 10);
    EXPECT_EQ(wh[1], 6);
    EXPECT_EQ(comp.get(0x1005, &word, 4), 0u);
    EXPECT_EQ(word, 8u);
    EXPECT_EQ(comp.get(0x1008, &word, 4), 0u);
    // 15 is the old id for 0x50000811, so this property reports the old numbering.
    EXPECT_EQ(word, 15u);
    EXPECT_EQ(comp.get(0x1006, &r, 16), 0u);
    // Until a crop is set, it covers the whole picture.
    EXPECT_EQ(r.right, 10);
    EXPECT_EQ(r.bottom, 6);
    EXPECT_EQ(comp.get(0x1006, &r, 12), 2u);
    EXPECT_EQ(comp.get(0x1002, &r, 8), 2u);
    uint32_t id = 0;
    EXPECT_EQ(comp.ops()->getId(comp.c, &id), 0u);
    EXPECT_EQ(id, 0x81001008u);

    // Crops: inside and not empty, else 2 with the old one kept.
    const __tag_rect refused[] = {{-1, 0, 4, 4}, {0, -1, 4, 4}, {0, 0, 11, 4}, {0, 0, 4, 7},
                                  {4, 0, 4, 4},  {0, 3, 4, 3},  {5, 0, 4, 4}, {0, 0, 0, 0}};
    __tag_rect good{2, 1, 9, 5};
    ASSERT_EQ(comp.set(0x1006, &good, 16), 0u);
    // Taken by value because set needs a pointer to non-const data and the table is const.
    for (__tag_rect bad : refused) {
        EXPECT_EQ(comp.set(0x1006, &bad, 16), 2u) << bad.left << "," << bad.top << "," << bad.right << "," << bad.bottom;
        // Read back after each refusal, so one that changed the crop is caught at the case that
        // caused it.
        ASSERT_EQ(comp.get(0x1006, &r, 16), 0u);
        EXPECT_EQ(std::memcmp(&r, &good, 16), 0);
    }
    EXPECT_EQ(comp.set(0x1006, &good, 12), 2u);
    int32_t same[2] = {10, 6}, other[2] = {5, 3};
    // The picture's own size is accepted, another is not: this source does not scale.
    EXPECT_EQ(comp.set(0x1007, same, 8), 0u);
    EXPECT_EQ(comp.set(0x1007, other, 8), 3u);
    EXPECT_EQ(comp.set(1, &word, 4), 3u);
    EXPECT_EQ(comp.set(0x1005, &word, 4), 3u);
    // Unlike 1 and 0x1005, which answer 3, this readable property answers 2 when written.
    EXPECT_EQ(comp.set(0x1008, &word, 4), 2u);
    EXPECT_EQ(comp.set(0x1006, &good, 2), 2u);
}

// The picture has 8 rows of 4:2:0, so two strips of 4 rows or four of 2 describe it. Each bad list
// differs from a good one in a single respect, so a refusal can be put down to that.
TEST(BitmapSource, StripListsChecked) {
    Bitmap bm(0x50000811u, 8, 8);
    ASSERT_EQ(MdBitmapAlloc(&bm), 0u);
    Bitmap s0(0x50000811u, 8, 4), s1(0x50000811u, 8, 4), odd(0x50000811u, 8, 2);
    ASSERT_EQ(MdBitmapAlloc(&s0), 0u);
    ASSERT_EQ(MdBitmapAlloc(&s1), 0u);
    ASSERT_EQ(MdBitmapAlloc(&odd), 0u);
    Component comp;
    ASSERT_EQ(MBitmapDec_Open(comp.c, &bm.b), 0u);
    __tag_MBITMAP good[2] = {s0.b, s1.b};
    struct Bad {
        const char* name;
        std::function<void(__tag_MBITMAP*)> change;
        // The number of records passed, which differs from 2 in the last case alone: 8 rows do not
        // divide by 3.
        uint32_t count;
    } bads[] = {
        {"format", [](__tag_MBITMAP* l) { l[1].format = 0x50000810u; }, 2},
        {"width", [](__tag_MBITMAP* l) { l[0].width = 7; }, 2},
        {"height", [](__tag_MBITMAP* l) { l[1].height = 3; }, 2},
        {"no plane", [](__tag_MBITMAP* l) { l[1].plane[2] = nullptr; }, 2},
        {"short pitch", [](__tag_MBITMAP* l) { l[0].pitch[1] = 3; }, 2},
        {"count not dividing", [](__tag_MBITMAP*) {}, 3},
    };
    for (const Bad& b : bads) {
        // Built anew for each case so that changes do not add up. A chroma row needs 8 / 2 = 4
        // bytes, which is why a pitch of 3 is too short.
        __tag_MBITMAP list[3] = {s0.b, s1.b, s1.b};
        b.change(list);
        EXPECT_EQ(comp.set(0x1901, list, b.count * sizeof(__tag_MBITMAP)), 2u) << b.name;
    }
    // The size is no multiple of the record size.
    EXPECT_EQ(comp.set(0x1901, good, sizeof good - 4), 2u);
    // Strips of 2 rows: whole chroma rows only; 4 strips of 2 rows of 4:2:0 are fine.
    __tag_MBITMAP four[4] = {odd.b, odd.b, odd.b, odd.b};
    // The same record may appear more than once; 4 * 2 rows make up the height of 8.
    EXPECT_EQ(comp.set(0x1901, four, sizeof four), 0u);
    // A later list replaces the one before.
    EXPECT_EQ(comp.set(0x1901, good, sizeof good), 0u);
    // Before open nothing describes the picture.
    Component fresh;
    EXPECT_EQ(fresh.set(0x1901, good, sizeof good), 2u);
    uint8_t buf[64];
    uint8_t* planes[3] = {buf, buf, buf};
    int32_t pitches[3] = {8, 8, 8};
    // Copying with nothing opened gives 5, as reading a property does, whereas setting strips
    // gives 2.
    EXPECT_EQ(MBitmapDec_Scanlines(fresh.c, planes, pitches, nullptr, nullptr), 5u);
}

TEST(BitmapSource, RefusalsAtOpenAndScanlines) {
    Component comp;
    // None of these is allocated, so Open has just the format, the size and null planes to judge
    // by. Formats it cannot serve give 3; a null argument or a width of 0 gives 2.
    Bitmap onebit(0x41000000u, 16, 4), unknown(0x12345678u, 4, 4), empty(0x16000777u, 4, 4), none(0x16000777u, 0, 4);
    EXPECT_EQ(MBitmapDec_Open(comp.c, nullptr), 2u);
    EXPECT_EQ(MBitmapDec_Open(nullptr, &empty.b), 2u);
    EXPECT_EQ(MBitmapDec_Open(comp.c, &onebit.b), 3u);
    EXPECT_EQ(MBitmapDec_Open(comp.c, &unknown.b), 3u);
    EXPECT_EQ(MBitmapDec_Open(comp.c, &none.b), 2u);
    // A bitmap without planes opens (it may describe strips) but cannot be copied.
    ASSERT_EQ(MBitmapDec_Open(comp.c, &empty.b), 0u);
    uint8_t buf[64];
    uint8_t* planes[3] = {buf, nullptr, nullptr};
    int32_t pitches[3] = {12, 0, 0};
    // The caller's plane and pitch are in order here (4 pixels of 3 bytes are 12), so the refusal
    // comes from the source having no plane.
    EXPECT_EQ(MBitmapDec_Scanlines(comp.c, planes, pitches, nullptr, nullptr), 2u);
    // Three-plane pictures need the caller's three planes.
    Bitmap yuv(0x50000811u, 4, 4);
    ASSERT_EQ(MdBitmapAlloc(&yuv), 0u);
    Component c2;
    ASSERT_EQ(MBitmapDec_Open(c2.c, &yuv.b), 0u);
    // Now the source is complete, and the caller's null second and third planes are what is
    // refused.
    EXPECT_EQ(MBitmapDec_Scanlines(c2.c, planes, pitches, nullptr, nullptr), 2u);
    EXPECT_EQ(comp.ops()->destroy(nullptr), 2u);
}

}  // namespace
