// The bitmap record: allocation with the plane layouts, release, and plane clearing.
#include <cstring>

#include "codec/codec.h"
#include "codec/utils/bitmap_layout.h"

namespace tz_codec {

namespace {

// Works out how a bitmap of a listed format lies in memory, then allocates it as one zeroed block
// with the plane pointers set into it. MdBitmapAlloc calls ComputeBitmapLayout, which finds the
// format's row in kLayouts, keeps usable pitches from the record or derives them from the width,
// and returns offsets and a total size. The resulting pitches are stored back in the record, where
// MdBitmapClearPlanes relies on them. MdBitmapFree releases plane 0 alone, since the other planes
// are not separate allocations.
uint64_t RoundUp16(int64_t v) { return (static_cast<uint64_t>(v) + 15u) & ~uint64_t{15}; }
// Rounds a row up to whole 32-bit words: 5 pixels at 24 bits are 15 bytes and give 16.
uint64_t RowBytes(int64_t w, uint32_t bits) { return ((static_cast<uint64_t>(w) * bits + 31u) >> 5) * 4u; }

// The two one-plane kinds differ in row count: kOnePlaneRows keeps the height, kOnePlaneRows16
// rounds it up to a multiple of 16.
enum class Kind { kOnePlaneRows, kOnePlaneRows16, kThreePlane, kTwoPlane };

struct LayoutRow {
    uint32_t id;
    Kind kind;
    uint32_t bits;      // one-plane formats: bits per pixel (0: W16 pitch)
    uint32_t chromaDiv; // three- and two-plane: pitch divisor of planes 1 and 2
    uint32_t chromaRowDiv;
};

// The divisors are 0 only in one-plane rows, whose case never divides by them. A three-plane row
// needs both nonzero.
constexpr LayoutRow kLayouts[] = {
    {0x15000454u, Kind::kOnePlaneRows, 16, 0, 0},   {0x15001454u, Kind::kOnePlaneRows, 16, 0, 0},
    {0x16000555u, Kind::kOnePlaneRows, 24, 0, 0},   {0x16000777u, Kind::kOnePlaneRows, 24, 0, 0},
    {0x16001555u, Kind::kOnePlaneRows, 24, 0, 0},   {0x16001777u, Kind::kOnePlaneRows, 24, 0, 0},
    {0x17000777u, Kind::kOnePlaneRows, 32, 0, 0},   {0x17001777u, Kind::kOnePlaneRows, 32, 0, 0},
    {0x37000777u, Kind::kOnePlaneRows, 32, 0, 0},   {0x37001777u, Kind::kOnePlaneRows, 32, 0, 0},
    {0x37004777u, Kind::kOnePlaneRows, 32, 0, 0},   {0x37005777u, Kind::kOnePlaneRows, 32, 0, 0},
    {0x44000000u, Kind::kOnePlaneRows, 8, 0, 0},    {0x50000010u, Kind::kOnePlaneRows16, 16, 0, 0},
    {0x50001010u, Kind::kOnePlaneRows16, 16, 0, 0}, {0x50000610u, Kind::kOnePlaneRows16, 16, 0, 0},
    {0x50001610u, Kind::kOnePlaneRows16, 16, 0, 0}, {0x64000000u, Kind::kOnePlaneRows16, 0, 0, 0},
    {0x64001000u, Kind::kOnePlaneRows16, 0, 0, 0},  {0x50000811u, Kind::kThreePlane, 0, 2, 2},
    {0x50001811u, Kind::kThreePlane, 0, 2, 2},      {0x50000a11u, Kind::kThreePlane, 0, 2, 2},
    {0x50000810u, Kind::kThreePlane, 0, 2, 1},      {0x50001810u, Kind::kThreePlane, 0, 2, 1},
    {0x50000830u, Kind::kThreePlane, 0, 4, 1},      {0x50001830u, Kind::kThreePlane, 0, 4, 1},
    {0x50000800u, Kind::kThreePlane, 0, 1, 1},      {0x50001800u, Kind::kThreePlane, 0, 1, 1},
    {0x50000801u, Kind::kThreePlane, 0, 1, 2},      {0x50001801u, Kind::kThreePlane, 0, 1, 2},
    {0x50000803u, Kind::kThreePlane, 0, 1, 4},      {0x50001803u, Kind::kThreePlane, 0, 1, 4},
    {0x70000002u, Kind::kTwoPlane, 0, 1, 2},        {0x70000003u, Kind::kTwoPlane, 0, 1, 2},
    {0x70001002u, Kind::kTwoPlane, 0, 1, 2},        {0x70001003u, Kind::kTwoPlane, 0, 1, 2},
};

// Compares the whole id, so variants such as 0x50000811 and 0x50001811 each need their own row; an
// id not listed is refused by ComputeBitmapLayout.
const LayoutRow* FindLayout(uint32_t id) {
    for (const LayoutRow& r : kLayouts) {
        if (r.id == id) return &r;
    }
    return nullptr;
}

}  // namespace

// Fills pitches, plane offsets and the block size of a bitmap; sizes are 64-bit and a
// layout whose pitches or block do not fit the record's words (or an allocation) is
// refused instead of wrapped.
MdResult ComputeBitmapLayout(const __tag_MBITMAP& b, BitmapLayout* out) {
    // Sizes below 1 must go first, because the arithmetic below casts them to unsigned.
    if (b.width < 1 || b.height < 1) return MD_ERR_UNSUPPORTED;
    const LayoutRow* row = FindLayout(b.format);
    if (!row) return MD_ERR_UNSUPPORTED;
    const int64_t w = b.width, h = b.height;
    const uint64_t w16 = RoundUp16(w), h16 = RoundUp16(h);
    BitmapLayout l{};
    l.planes = 1;
    for (int i = 0; i < 3; ++i) l.pitch[i] = b.pitch[i];
    switch (row->kind) {
    case Kind::kOnePlaneRows:
    case Kind::kOnePlaneRows16: {
        const uint64_t rows = row->kind == Kind::kOnePlaneRows ? static_cast<uint64_t>(h) : h16;
        uint64_t p0 = b.pitch[0] > 0 ? static_cast<uint64_t>(b.pitch[0])
                                     : (row->bits ? RowBytes(w, row->bits) : w16);
        // The least pitch is in whole bytes, not words: for 5 pixels at 24 bits a given pitch of
        // 15 is accepted, though the derived one would be 16.
        const uint64_t least = row->bits ? (static_cast<uint64_t>(w) * row->bits + 7u) / 8u : static_cast<uint64_t>(w);
        if (b.pitch[0] < 0 || p0 < least) return MD_ERR_UNSUPPORTED;  // rows would overlap
        l.pitch[0] = static_cast<int64_t>(p0);
        l.pitch[1] = l.pitch[2] = 0;
        l.rows[0] = rows;
        l.block = p0 * rows;
        break;
    }
    case Kind::kThreePlane: {
        // Given pitches count only as a set: if one of the three is zero or negative, all three
        // are derived from the width.
        const bool given = b.pitch[0] > 0 && b.pitch[1] > 0 && b.pitch[2] > 0;
        if (!given) {
            l.pitch[0] = static_cast<int64_t>(w16);
            l.pitch[1] = l.pitch[2] = static_cast<int64_t>(w16 / row->chromaDiv);
        } else if (l.pitch[0] < w || l.pitch[1] < (w + row->chromaDiv - 1) / row->chromaDiv ||
                   l.pitch[2] < (w + row->chromaDiv - 1) / row->chromaDiv) {
            return MD_ERR_UNSUPPORTED;  // rows would overlap
        }
        l.planes = 3;
        l.rows[0] = h16;
        l.rows[1] = l.rows[2] = h16 / row->chromaRowDiv;
        // Planes follow each other without gaps. For 100x50 in 0x50000811 the pitches are 112, 56,
        // 56 and the rows 64, 32, 32, so the offsets are 7168 and 8960 and the block is 10752
        // bytes.
        l.offset[1] = static_cast<uint64_t>(l.pitch[0]) * l.rows[0];
        l.offset[2] = l.offset[1] + static_cast<uint64_t>(l.pitch[1]) * l.rows[1];
        l.block = l.offset[2] + static_cast<uint64_t>(l.pitch[2]) * l.rows[2];
        break;
    }
    case Kind::kTwoPlane: {
        const bool given = b.pitch[0] > 0 && b.pitch[1] > 0 && b.pitch[2] > 0;
        if (!given) l.pitch[0] = l.pitch[1] = l.pitch[2] = static_cast<int64_t>(w16);
        // A chroma row holds one byte pair for every two pixels, rounded up: width 101 needs 102
        // bytes.
        if (l.pitch[0] < w || l.pitch[1] < 2 * ((w + 1) / 2)) return MD_ERR_UNSUPPORTED;
        l.planes = 3;
        l.rows[0] = h16;
        l.rows[1] = l.rows[2] = h16 / 2;
        const uint64_t chroma = static_cast<uint64_t>(l.pitch[0]) * h16;
        // Low bits 2, as in 0x70000002, put plane 2 first: at 100x50 plane 2 starts at 7168 and
        // plane 1 at 7169. With 0x70000003 the two are swapped.
        const bool vFirst = (b.format & 0xFFFu) == 2u;
        // The chroma plane holds interleaved pairs; the second of each pair is one byte on.
        l.offset[1] = vFirst ? chroma + 1 : chroma;
        l.offset[2] = vFirst ? chroma : chroma + 1;
        l.block = chroma + static_cast<uint64_t>(l.pitch[1]) * (h16 / 2);
        break;
    }
    }
    // The record stores pitches as signed 32-bit words, so a larger one would be cut when
    // MdBitmapAlloc writes it back.
    for (int i = 0; i < 3; ++i) {
        if (l.pitch[i] < 0 || l.pitch[i] > INT32_MAX) return MD_ERR_UNSUPPORTED;
    }
    if (l.block == 0 || l.block > kMaxBlockBytes) return MD_ERR_NOMEM;
    *out = l;
    return MD_OK;
}

}  // namespace tz_codec

using namespace tz_codec;

extern "C" {

void Label_mdutils_4_0_48_05122011(void) {}

// Positive pitches already in the record are taken as given. A 32-bit bitmap allocated at width
// 100 keeps pitch 400, so raising the width to 200 without zeroing the pitch is refused.
MdResult MdBitmapAlloc(__tag_MBITMAP* b) {
    if (!b) return MD_ERR_INVALID;
    BitmapLayout l;
    const MdResult r = ComputeBitmapLayout(*b, &l);
    if (r != MD_OK) return r;
    auto* block = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(l.block)));
    if (!block) return MD_ERR_NOMEM;
    std::memset(block, 0, static_cast<size_t>(l.block));
    // The old block goes only after the new one exists, so a failed call leaves the record
    // unchanged. Plane 0 must therefore be null or a block from MMemAlloc on entry.
    if (b->plane[0]) MMemFree(nullptr, b->plane[0]);
    for (int i = 0; i < 3; ++i) b->pitch[i] = static_cast<int32_t>(l.pitch[i]);
    b->plane[0] = block;
    if (l.planes == 3) {
        b->plane[1] = block + l.offset[1];
        b->plane[2] = block + l.offset[2];
    }
    return MD_OK;
}

MdResult MdBitmapFree(__tag_MBITMAP* b) {
    if (!b) return MD_ERR_INVALID;
    if (b->plane[0]) MMemFree(nullptr, b->plane[0]);
    // Wipes format and sizes as well as pointers: a second call frees nothing, and the record must
    // be filled in again before MdBitmapAlloc.
    std::memset(b, 0, sizeof *b);
    return MD_OK;
}

// Fills with the low byte of value, so 0x180 writes 0x80. Row counts come from the height, not the
// padded rows: a bitmap 50 high has 50 rows of plane 0 filled, although 64 may be allocated.
MdResult MdBitmapClearPlanes(uint32_t value, __tag_MBITMAP* b) {
    if (!b) return MD_ERR_INVALID;
    uint32_t v = 1, planes = 1;
    const MdResult r = MdUtilsFormatColorID(b->format, nullptr, &v, nullptr, &planes);
    if (r != MD_OK) return r;
    if (b->height < 0 || b->pitch[0] < 0) return MD_ERR_INVALID;
    const uint64_t h = static_cast<uint64_t>(b->height);
    if (b->plane[0]) std::memset(b->plane[0], static_cast<int>(value & 255u), static_cast<size_t>(b->pitch[0] * h));
    if (planes == 3) {
        for (int i = 1; i < 3; ++i) {
            // A plane with no pointer or no pitch is skipped, not treated as an error.
            if (!b->plane[i] || b->pitch[i] <= 0) continue;
            std::memset(b->plane[i], static_cast<int>(value & 255u), static_cast<size_t>(b->pitch[i] * (h / v)));
        }
    }
    return MD_OK;
}

}  // extern "C"
