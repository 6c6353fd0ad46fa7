// Pixel-format decoding: a NewColorID becomes an internal code with channel masks or
// chroma subsampling and colorimetry, then plane counts, sample sizes and offsets.

#include "colorconv/pp_internal.h"

namespace {

// Turns a colour-space id into the numbers the engine works with, in three steps that must run in
// order. MPPDecodeColorSpace splits the id into an internal code plus masks or subsampling,
// MPPNormalizeFormat copies the code and looks up packing and bits, and MPPSetPlaneLayout uses
// that code to fill sample sizes, offsets and per-plane subsampling. The last two share kLayouts,
// while RGB and general planar codes have no row there and are handled before the lookup. A code
// of 0 marks a format without a layout.
struct PlanarRow {
    uint32_t id;    // public id with bits 12 and 13 clear
    uint32_t code;
};

// YUV ids of the fixed table; anything else of family 5 may be general planar.
constexpr PlanarRow kYuvIds[] = {
    {0x50000210u, 512}, {0x50000010u, 513}, {0x50000410u, 514}, {0x50000610u, 515},
    {0x50000310u, 528}, {0x50000110u, 529}, {0x50000510u, 530}, {0x50000710u, 531},
    {0x50000000u, 576}, {0x50000200u, 577}, {0x50000400u, 578}, {0x50000600u, 579},
    {0x50000a11u, 769}, {0x50000a01u, 770}, {0x50000a10u, 771}, {0x50000a00u, 772},
    {0x50000811u, 1025}, {0x50000801u, 1026}, {0x50000810u, 1027}, {0x50000800u, 1028},
};

// Indexed by id bits 12 and 13: bit 12 selects full range, bit 13 the 709 matrix.
constexpr uint32_t kColorimetry[4] = {kCw601Studio, kCw601Full, kCw709Studio, kCw709Full};

// Layout of one internal code: sample bytes of plane 0 and of planes 1 and 2, chroma
// subsampling, component offsets of a packed group, bits, plane count and flags.
struct Layout {
    uint32_t code;
    // Sample bytes are the step between samples of one component: in packed 4:2:2 luma recurs
    // every 2 bytes and chroma every 4. The two-plane formats count 3 planes with a chroma step of
    // 2, because U and V each get their own pointer.
    uint8_t sb0, sb12, hSub, vSub, offY, offU, offV, bits, planes, packed, planar;
};

constexpr Layout kLayouts[] = {
    {512, 2, 4, 2, 1, 0, 3, 1, 16, 1, 1, 0}, {513, 2, 4, 2, 1, 0, 1, 3, 16, 1, 1, 0},
    {514, 2, 4, 2, 1, 1, 0, 2, 16, 1, 1, 0}, {515, 2, 4, 2, 1, 1, 2, 0, 16, 1, 1, 0},
    {528, 2, 4, 2, 1, 0, 3, 1, 16, 1, 1, 0}, {529, 2, 4, 2, 1, 0, 1, 3, 16, 1, 1, 0},
    {530, 2, 4, 2, 1, 1, 0, 2, 16, 1, 1, 0}, {531, 2, 4, 2, 1, 1, 2, 0, 16, 1, 1, 0},
    {576, 3, 3, 1, 1, 0, 1, 2, 24, 1, 1, 0}, {577, 3, 3, 1, 1, 0, 2, 1, 24, 1, 1, 0},
    {578, 3, 3, 1, 1, 2, 0, 1, 24, 1, 1, 0}, {579, 3, 3, 1, 1, 2, 1, 0, 24, 1, 1, 0},
    {640, 1, 1, 1, 1, 0, 0, 0, 8, 1, 0, 1},
    {769, 1, 1, 2, 2, 0, 0, 0, 8, 3, 0, 1}, {770, 1, 1, 1, 2, 0, 0, 0, 8, 3, 0, 1},
    {771, 1, 1, 2, 1, 0, 0, 0, 8, 3, 0, 1}, {772, 1, 1, 1, 1, 0, 0, 0, 8, 3, 0, 1},
    {1025, 1, 1, 2, 2, 0, 0, 0, 8, 3, 0, 1}, {1026, 1, 1, 1, 2, 0, 0, 0, 8, 3, 0, 1},
    {1027, 1, 1, 2, 1, 0, 0, 0, 8, 3, 0, 1}, {1028, 1, 1, 1, 1, 0, 0, 0, 8, 3, 0, 1},
    {kFmtNV21, 1, 2, 2, 2, 0, 0, 0, 8, 3, 0, 1}, {kFmtNV12, 1, 2, 2, 2, 0, 0, 0, 8, 3, 0, 1},
    {kFmtTwoPlane422A, 1, 2, 2, 1, 0, 0, 0, 8, 3, 0, 1},
    {kFmtTwoPlane422B, 1, 2, 2, 1, 0, 0, 0, 8, 3, 0, 1},
    {kFmtYYUV, 2, 4, 2, 1, 0, 2, 3, 16, 1, 1, 0}, {kFmtYUVX, 4, 4, 1, 1, 0, 1, 2, 8, 1, 1, 0},
};

// Null for codes without a row, including 0, kFmtRgb and both general planar codes.
const Layout* FindLayout(uint32_t code) {
    for (const Layout& l : kLayouts) {
        if (l.code == code) return &l;
    }
    return nullptr;
}

// The width test avoids shifting a 32-bit value by 32, which is undefined. Width 5 at shift 11
// gives 0xF800.
uint32_t FieldMask(uint32_t width, uint32_t shift) {
    if (shift >= 32) return 0;
    uint32_t m = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
    return m << shift;
}

// Each low nibble stores a subsampling factor minus one: id 0x50000811 gives h = 2 and v = 2,
// while 0x50000801 gives h = 1 and v = 2.
void SetYuv(MPPDecodedFormat* out, uint32_t id, uint32_t code) {
    uint32_t h = ((id >> 4) & 15u) + 1u;
    uint32_t v = (id & 15u) + 1u;
    out->code = code;
    out->word4 = kColorimetry[(id >> 12) & 3u];
    out->word5to7[0] = 1;
    out->word5to7[1] = h;
    out->word5to7[2] = h;
    out->word8 = 1;
    out->word9 = v;
    out->word10 = v;
}

}  // namespace

// An unsupported id leaves out with code 0 and only the size filled in.
int32_t MPPDecodeColorSpace(MPPDecodedFormat* out, const MPPImageDesc* desc) {
    if (!out || !desc) return MPP_ERR_INVALID;
    const uint32_t id = desc->colorSpace;
    *out = MPPDecodedFormat{};
    out->width = desc->width;
    out->height = desc->height;
    switch (id >> 28) {
    case 1:
    case 3: {
        uint32_t bpp;
        switch ((id >> 24) & 15u) {
        case 5: bpp = 16; break;
        case 6: bpp = 24; break;
        case 7: bpp = 32; break;
        default: return MPP_ERR_UNSUPPORTED;
        }
        // Widths are stored minus one. Id 0x15000454 gives 5, 6 and 5 bits, so the masks are blue
        // 0x1F, green 0x7E0 and red 0xF800.
        const uint32_t w0 = (id & 15u) + 1u, w1 = ((id >> 4) & 15u) + 1u, w2 = ((id >> 8) & 15u) + 1u;
        const uint32_t used = w0 + w1 + w2;
        if (used > bpp) return MPP_ERR_UNSUPPORTED;
        // Family 3 puts unused bits below the channels, family 1 above them. Id 0x35000444 uses 15
        // of 16 bits, so blue starts at bit 1 and its mask is 0x3E.
        const uint32_t spare = (id >> 28) == 3 ? bpp - used : 0;
        uint32_t s0, s1, s2;
        if ((id & 0x1000u) == 0) {  // w0 lowest
            s0 = spare;
            s1 = spare + w0;
            s2 = spare + w0 + w1;
        } else {  // w0 highest
            s2 = spare;
            s1 = spare + w2;
            s0 = spare + w2 + w1;
        }
        out->code = kFmtRgb;
        out->word4 = bpp;
        out->word5to7[0] = FieldMask(w0, s0);  // blue
        out->word5to7[1] = FieldMask(w1, s1);  // green
        out->word5to7[2] = FieldMask(w2, s2);  // red
        return MPP_OK;
    }
    case 4:
        switch (id) {
        case 0x41000000u: out->word4 = 1; break;
        case 0x43000000u: out->word4 = 4; break;
        case 0x44000000u: out->word4 = 8; break;
        default: return MPP_ERR_UNSUPPORTED;
        }
        out->code = kFmtRgb;
        // Palette formats share the RGB code but keep zero masks. The caller's palette pointer is
        // stored here, not a copy of its entries.
        out->word9 = reinterpret_cast<uintptr_t>(desc->palette);
        return MPP_OK;
    case 5: {
        // Without the colorimetry bits, one table row matches all four colorimetry variants of an
        // id.
        const uint32_t cleared = id & ~0x3000u;
        for (const PlanarRow& row : kYuvIds) {
            if (row.id == cleared) {
                SetYuv(out, id, row.code);
                return MPP_OK;
            }
        }
        // Tested after the table, because listed ids such as 0x50000811 would pass here too and
        // lose their specific code. An unlisted one such as 0x50000833 becomes general planar with
        // 4 by 4 subsampling.
        if ((id & 0x800u) && !(id & 0x100u) && !(id & 0x400u)) {
            SetYuv(out, id, (id & 0x200u) ? kFmtPlanarSwapGeneral : kFmtPlanarGeneral);
            return MPP_OK;
        }
        return MPP_ERR_UNSUPPORTED;
    }
    case 6:
        if (((id >> 24) & 15u) != 4) return MPP_ERR_UNSUPPORTED;
        // Only the colorimetry bits are passed on, so both subsampling factors come out as 1.
        SetYuv(out, 0x50000000u | (id & 0x3000u), kFmtGrey);
        return MPP_OK;
    case 7: {
        const uint32_t cleared = id & ~0x3000u;
        if (cleared != kFmtNV21 && cleared != kFmtNV12 && cleared != kFmtTwoPlane422A &&
            cleared != kFmtTwoPlane422B && cleared != kFmtYYUV && cleared != kFmtYUVX)
            return MPP_ERR_UNSUPPORTED;
        SetYuv(out, id, cleared);
        // The subsampling fields of these ids do not follow the family-5 encoding.
        const Layout* l = FindLayout(cleared);
        // Every id let through above has a kLayouts row, so l is not null. For 0x70000002 the
        // nibbles would give v = 3; the row corrects it to 2.
        out->word5to7[1] = out->word5to7[2] = l->hSub;
        out->word9 = out->word10 = l->vSub;
        return MPP_OK;
    }
    default:
        return MPP_ERR_UNSUPPORTED;
    }
}

void MPPNormalizeFormat(const MPPDecodedFormat* decoded, MPPFormatInfo* info) {
    const uint32_t code = decoded->code;
    info->code = code;
    info->packed = info->planar = 0;
    if (code == kFmtRgb) {
        info->bits = decoded->word4;
        return;
    }
    if (code == kFmtPlanarGeneral || code == kFmtPlanarSwapGeneral) {
        info->planar = 1;
        info->bits = 8;
        return;
    }
    const Layout* l = FindLayout(code);
    if (!l) {
        // MPPSetPlaneLayout answers code 0 with MPP_ERR_UNSUPPORTED.
        info->code = 0;
        return;
    }
    info->packed = l->packed;
    info->planar = l->planar;
    info->bits = l->bits;
}

int32_t MPPSetPlaneLayout(const MPPDecodedFormat* decoded, MPPFormatInfo* info, MPPPlaneLayout* layout) {
    const uint32_t code = info->code;
    for (int p = 0; p < 3; ++p) layout->hSub[p] = layout->vSub[p] = 1;
    info->offsetY = info->offsetU = info->offsetV = 0;
    if (code == kFmtRgb) {
        // Rounds up to whole bytes, so 1-bit and 4-bit palette indices also get a sample size of
        // 1.
        const int32_t sb = static_cast<int32_t>((decoded->word4 + 7) / 8);
        for (int p = 0; p < 3; ++p) info->sampleBytes[p] = sb;
        info->planeCount = 1;
        return MPP_OK;
    }
    if (code == kFmtPlanarGeneral || code == kFmtPlanarSwapGeneral) {
        for (int p = 0; p < 3; ++p) info->sampleBytes[p] = 1;
        info->planeCount = 3;
        // General planar subsampling varies by id, so it comes from the decoded words. Plane 0
        // keeps the factor 1 set above.
        layout->hSub[1] = layout->hSub[2] = decoded->word5to7[1];
        layout->vSub[1] = layout->vSub[2] = static_cast<uint32_t>(decoded->word9);
        return MPP_OK;
    }
    const Layout* l = code ? FindLayout(code) : nullptr;
    if (!l) return MPP_ERR_UNSUPPORTED;
    info->sampleBytes[0] = l->sb0;
    info->sampleBytes[1] = info->sampleBytes[2] = l->sb12;
    info->planeCount = l->planes;
    info->offsetY = l->offY;
    info->offsetU = l->offU;
    info->offsetV = l->offV;
    layout->hSub[1] = layout->hSub[2] = l->hSub;
    layout->vSub[1] = layout->vSub[2] = l->vSub;
    return MPP_OK;
}

uint32_t MGetMaskSize(uint32_t mask) { return static_cast<uint32_t>(__builtin_popcount(mask)); }

// The zero test is needed because __builtin_ctz is undefined for 0.
uint32_t MGetMaskPos(uint32_t mask) { return mask ? static_cast<uint32_t>(__builtin_ctz(mask)) : 0; }
