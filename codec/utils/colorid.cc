// The two pixel-format id sets, their translation table and the format queries.
#include "codec/codec.h"

namespace {

// Translates pixel-format ids between a small old numbering and a 32-bit new one, and tells from
// an id its subsampling, bit depth, plane count and channel masks. Both translations scan one
// constant table, and an id without a row comes back unchanged. Questions about new ids are
// answered from the id's own bit fields, while old ids are looked up in fixed lists first and fall
// back to the new-id decoder. The remaining functions turn numeric result codes into MD_ERR values
// or narrow them to a given list.
struct IdRow {
    // newToOldOnly keeps a row out of the old-to-new search: 0x50000210 gives 7, but 7 gives
    // 0x50001210. The mapping is not one to one: 11 also gives 0x50001210, which translates back
    // to 7 because that row comes first.
    uint32_t oldId, newId, newToOldOnly;
};

// Row order decides both directions: the first match wins.
constexpr IdRow kColorIdTable[57] = {
    {1, 0x16001777u, 0},  {2, 0x16000777u, 0},  {3, 0x16000555u, 0},  {4, 0x16001555u, 0},
    {5, 0x15000454u, 0},  {6, 0x15001454u, 0},  {7, 0x50001210u, 0},  {7, 0x50000210u, 1},
    {8, 0x50001010u, 0},  {8, 0x50000010u, 1},  {9, 0x50001410u, 0},  {9, 0x50000410u, 1},
    {10, 0x50001610u, 0}, {10, 0x50000610u, 1}, {11, 0x50001210u, 0}, {11, 0x50000210u, 1},
    {12, 0x50001010u, 0}, {12, 0x50000010u, 1}, {13, 0x50001610u, 0}, {13, 0x50000610u, 1},
    {14, 0x50001410u, 0}, {14, 0x50000410u, 1}, {15, 0x50001811u, 0}, {15, 0x50000811u, 1},
    {17, 0x15000333u, 0}, {33, 0x15001333u, 0}, {19, 0x50001801u, 0}, {19, 0x50000801u, 1},
    {20, 0x50001810u, 0}, {20, 0x50000810u, 1}, {21, 0x50001800u, 0}, {21, 0x50000800u, 1},
    {22, 0x41000000u, 0}, {23, 0x42000000u, 0}, {24, 0x43000000u, 0}, {25, 0x44000000u, 0},
    {26, 0x61000000u, 0}, {27, 0x62000000u, 0}, {28, 0x63000000u, 0}, {29, 0x64001000u, 0},
    {29, 0x64000000u, 1}, {30, 0x65000000u, 0}, {32, 0x15000444u, 0}, {31, 0x15001444u, 0},
    {36, 0x37001777u, 0}, {37, 0x37000777u, 0}, {36, 0x37005777u, 0}, {39, 0x50001A11u, 0},
    {39, 0x50000A11u, 1}, {40, 0x50001510u, 0}, {40, 0x50000510u, 1}, {41, 0x50001710u, 0},
    {41, 0x50000710u, 1}, {42, 0x50001830u, 0}, {42, 0x50000830u, 1}, {43, 0x50001803u, 0},
    {43, 0x50000803u, 1},
};

void Put(uint32_t* p, uint32_t v) {
    if (p) *p = v;
}

struct Planar {
    uint32_t id, h, v;
};
// Ids are stored with bits 12 and 13 cleared, so a lookup has to clear them first: 0x50001811 is
// found as 0x50000811 and gives 2 by 2.
constexpr Planar kPlanarSubsampling[] = {
    {0x50000800u, 1, 1}, {0x50000801u, 1, 2}, {0x50000803u, 1, 4}, {0x50000810u, 2, 1},
    {0x50000811u, 2, 2}, {0x50000813u, 2, 4}, {0x50000820u, 3, 1}, {0x50000830u, 4, 1},
    {0x50000a00u, 1, 1}, {0x50000a01u, 1, 2}, {0x50000a10u, 2, 1}, {0x50000a11u, 2, 2},
};

bool IsPacked422(uint32_t id) {
    switch (id) {
    case 0x50000010u: case 0x50000210u: case 0x50000410u: case 0x50000610u:
    case 0x50000110u: case 0x50000310u: case 0x50000510u: case 0x50000710u: return true;
    default: return false;
    }
}

bool IsPacked444(uint32_t id) {
    return id == 0x50000000u || id == 0x50000200u || id == 0x50000400u || id == 0x50000600u;
}

struct OldFormat {
    uint32_t bits, h, v, planes;
};

// Returns false for an unlisted id and leaves f unset, so it must not be read then. For packed
// formats bits covers the whole pixel, for three-plane ones a single sample: 7 gives 16 with one
// plane, 15 gives 8 with three.
bool OldFormatOf(uint32_t id, OldFormat* f) {
    if (id >= 1 && id <= 4) return *f = {24, 1, 1, 1}, true;
    if ((id >= 5 && id <= 14) || id == 17 || (id >= 30 && id <= 33) || id == 40 || id == 41)
        return *f = {16, 1, 1, 1}, true;
    switch (id) {
    case 18: case 25: case 29: *f = {8, 1, 1, 1}; return true;
    case 22: case 26: *f = {1, 1, 1, 1}; return true;
    case 23: case 27: *f = {2, 1, 1, 1}; return true;
    case 24: case 28: *f = {4, 1, 1, 1}; return true;
    case 34: case 35: case 36: case 37: *f = {32, 1, 1, 1}; return true;
    case 15: case 39: case 0x70000002u: case 0x70000003u: case 0x70001002u: case 0x70001003u:
        *f = {8, 2, 2, 3}; return true;
    case 19: *f = {8, 1, 2, 3}; return true;
    case 20: *f = {8, 2, 1, 3}; return true;
    case 21: *f = {8, 1, 1, 3}; return true;
    case 42: *f = {8, 4, 1, 3}; return true;
    case 43: *f = {8, 1, 4, 3}; return true;
    case 0x50000813u: *f = {8, 2, 4, 3}; return true;
    default: return false;
    }
}

}  // namespace

extern "C" {

// An old id such as 5 matches no row and passes through, and so does an unknown one; the result
// does not show whether a translation took place.
uint32_t MdUtilsNewColorID2Old(uint32_t newId) {
    for (const IdRow& r : kColorIdTable) {
        if (r.newId == newId) return r.oldId;
    }
    return newId;
}

uint32_t MdUtilPixelFormatNew2Old(uint32_t newId) { return MdUtilsNewColorID2Old(newId); }

uint32_t MdUtilsOldColorID2New(uint32_t oldId) {
    for (const IdRow& r : kColorIdTable) {
        if (r.oldId == oldId && r.newToOldOnly == 0) return r.newId;
    }
    return oldId;
}

// Dispatches on the top hex digit. Outputs are written only on MD_OK, so after MD_ERR_UNSUPPORTED
// they hold what the caller put there.
MdResult MdUtilsFormatColorIDEx(uint32_t id, uint32_t* hSub, uint32_t* vSub, uint32_t* bits,
                                uint32_t* planes, uint32_t* chromaStep) {
    switch (id >> 28) {
    case 1:
    case 3: {
        // The second hex digit sets the size: 0x15000454 has 5, giving 8 * (5 - 3) = 16 bits, and
        // 4 to 7 span 8 to 32 bits.
        const uint32_t c = (id >> 24) & 15u;
        if (c < 4 || c > 7) return MD_ERR_UNSUPPORTED;
        Put(bits, 8 * (c - 3));
        Put(hSub, 1), Put(vSub, 1), Put(planes, 1), Put(chromaStep, 1);
        return MD_OK;
    }
    case 5: {
        const uint32_t cleared = id & ~0x3000u;
        if (IsPacked422(cleared) || IsPacked444(cleared)) {
            Put(bits, IsPacked422(cleared) ? 16 : 24);
            Put(hSub, 1), Put(vSub, 1), Put(planes, 1), Put(chromaStep, 1);
            return MD_OK;
        }
        for (const Planar& p : kPlanarSubsampling) {
            if (p.id == cleared) {
                Put(bits, 8), Put(planes, 3), Put(chromaStep, 1), Put(hSub, p.h), Put(vSub, p.v);
                return MD_OK;
            }
        }
        return MD_ERR_UNSUPPORTED;
    }
    case 6:
        Put(bits, 8), Put(hSub, 1), Put(vSub, 1), Put(planes, 1), Put(chromaStep, 1);
        return MD_OK;
    // Planes is 3 here as well; the chroma step of 2, against 1 in the other branches, marks the
    // interleaving.
    default:
        // Two-plane YUV, and whatever else falls here, is taken as interleaved 4:2:0.
        Put(hSub, 2), Put(vSub, 2), Put(bits, 8), Put(planes, 3), Put(chromaStep, 2);
        return MD_OK;
    }
}

MdResult MdUtilsFormatColorID(uint32_t id, uint32_t* hSub, uint32_t* vSub, uint32_t* bits, uint32_t* planes) {
    return MdUtilsFormatColorIDEx(id, hSub, vSub, bits, planes, nullptr);
}

uint32_t MdUtilsFormatOldColorID(uint32_t id, uint32_t* hSub, uint32_t* vSub, uint32_t* bits, uint32_t* planes) {
    // Defaults first: when neither lookup knows the id, the caller still gets 1 by 1, 8 bits and
    // one plane, since the fallback's result code is dropped.
    Put(hSub, 1), Put(vSub, 1), Put(bits, 8), Put(planes, 1);
    OldFormat f;
    // Small old ids must be tried first, because their top hex digit is 0 and the new-id decoder
    // would take them for interleaved 4:2:0.
    if (OldFormatOf(id, &f)) {
        Put(hSub, f.h), Put(vSub, f.v), Put(bits, f.bits), Put(planes, f.planes);
        return MdUtilsOldColorID2New(id);
    }
    MdUtilsFormatColorIDEx(id, hSub, vSub, bits, planes, nullptr);
    return id;
}

// Narrower than OldFormatOf: packed 4:2:2 ids such as 7, and ids of the new set, give 0 here.
uint32_t MdUtilsGetColorDepth(uint32_t id) {
    if (id >= 1 && id <= 4) return 24;
    switch (id) {
    case 5: case 6: case 17: case 31: case 32: case 33: return 16;
    case 22: case 26: return 1;
    case 23: case 27: return 2;
    case 24: case 28: return 4;
    case 25: case 29: return 8;
    case 30: return 16;
    case 34: case 35: case 36: case 37: return 32;
    default: return 0;
    }
}

uint32_t MUtilsGetColorSpacePanes(uint32_t id) {
    if ((id >= 1 && id <= 6) || id == 17 || id == 18 || (id >= 22 && id <= 37)) return 1;
    if (id == 15 || (id >= 19 && id <= 21)) return 3;
    return 0;
}

// Clears the record before searching, so an unsupported id leaves it zeroed and not stale.
MdResult MUtilsFormat2MPixel(uint32_t id, MPixel* out) {
    if (!out) return MD_ERR_INVALID;
    *out = MPixel{};
    struct Row {
        uint32_t id, bits, m0, m1, m2;
    };
    // m0 to m2 are channel masks. Id 5 has 0x1F, 0x7E0 and 0xF800, that is 5 + 6 + 5 = 16 bits,
    // and id 6 has them in reverse order. Rows with 0 bits are accepted ids for which no depth is
    // given.
    static const Row kRows[] = {
        {1, 24, 0xFF, 0xFF00, 0xFF0000},  {2, 24, 0xFF0000, 0xFF00, 0xFF}, {3, 24, 0x3F000, 0xFC0, 0x3F},
        {4, 24, 0x3F, 0xFC0, 0x3F000},    {5, 16, 0x1F, 0x7E0, 0xF800},    {6, 16, 0xF800, 0x7E0, 0x1F},
        {17, 16, 0xF, 0xF0, 0xF00},       {31, 16, 0x7C00, 0x3E0, 0x1F},   {32, 16, 0x1F, 0x3E0, 0x7C00},
        {33, 16, 0xF00, 0xF0, 0xF},       {18, 8, 0, 0, 0},                {22, 1, 0xFF, 0xFF, 0xFF},
        {23, 2, 0xFF, 0xFF, 0xFF},        {24, 4, 0xFF, 0xFF, 0xFF},       {25, 8, 0xFF, 0xFF, 0xFF},
        {26, 1, 0, 0, 0},                 {27, 2, 0, 0, 0},                {28, 4, 0, 0, 0},
        {29, 8, 0, 0, 0},                 {30, 16, 0, 0, 0},               {34, 32, 0, 0, 0},
        {35, 32, 0, 0, 0},                {36, 32, 0, 0, 0},               {37, 32, 0, 0, 0},
        {15, 0, 0, 0, 0},                 {19, 0, 0, 0, 0},                {20, 0, 0, 0, 0},
        {21, 0, 0, 0, 0},                 {0x50000803u, 0, 0, 0, 0},       {0x50000813u, 0, 0, 0, 0},
        {0x50000820u, 0, 0, 0, 0},
    };
    for (const Row& r : kRows) {
        if (r.id == id) {
            *out = MPixel{id, r.bits, {r.m0, r.m1, r.m2}, {0, 0}};
            return MD_OK;
        }
    }
    return MD_ERR_UNSUPPORTED;
}

// The decoding flag matters for 0x8010 alone, which is a read error when decoding and a write
// error when encoding. Codes without a case, 0 among them, pass through.
MdResult MdUtilsConvertResult(uint32_t code, uint32_t decoding) {
    switch (code) {
    case 0x8001u: case 0x8004u: return MD_ERR_INVALID;
    case 0x8002u: return MD_ERR_NOMEM;
    case 0x8008u: return MD_ERR_UNSUPPORTED;
    case 0x8010u: return decoding ? MD_ERR_READ : MD_ERR_WRITE;
    case 0x8020u: return MD_ERR_WRITE;
    case 0x8FFFu: return MD_ERR_FAILED;
    default: return code;
    }
}

MdResult MdUtilsDecodeConvertResult(uint32_t code) { return MdUtilsConvertResult(code, 1); }
MdResult MdUtilsEncodeConvertResult(uint32_t code) { return MdUtilsConvertResult(code, 0); }

// Success stays 0, a listed code stays itself, and the rest become the first entry. The list needs
// at least one entry even when count is 0, since list[0] is still read.
uint32_t MdUtilConvertErrorCode(uint32_t code, const uint32_t* list, uint32_t count) {
    if (code == 0) return 0;
    if (!list) return MD_ERR_INVALID;
    if (count == 0) return list[0];
    for (uint32_t i = 0; i < count; ++i) {
        if (list[i] == code) return code;
    }
    return list[0];
}

}  // extern "C"
