/*
 * Translates picture records between the bitmap and the descriptor form, allocates and frees pixel
 * blocks, and writes debug files. The translators copy only sizes, pitches and pointers, so both
 * records afterwards share one set of pixels, which must outlive them. An allocator works out
 * pitches and row counts and leaves the placing of planes to a shared routine; that routine puts
 * everything in one block owned through plane 0, which is why freeing releases that plane alone.
 */
#include "engine/instance/records.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace tz_instance {
namespace {

struct FormatPair {
    uint32_t newColor;
    uint32_t code;
};

// Values are unique in both columns, so translating there and back returns the starting format,
// and 0 appears in neither, which lets both look-ups use it for not found.
constexpr FormatPair kPairs[] = {
    {0x15001454u, 0x101}, {0x15000454u, 0x105}, {0x16001777u, 0x201}, {0x16000777u, 0x204},
    {0x17001777u, 0x301}, {0x37001777u, 0x302}, {0x17000777u, 0x303}, {0x37000777u, 0x304},
    {0x50000000u, 0x401}, {0x50000200u, 0x402}, {0x50000400u, 0x403}, {0x50000600u, 0x404},
    {0x50000010u, 0x501}, {0x50000210u, 0x502}, {0x50000410u, 0x503}, {0x50000610u, 0x504},
    {0x50000811u, 0x601}, {0x50000801u, 0x602}, {0x50000810u, 0x603}, {0x50000800u, 0x604},
    {0x50000a11u, 0x605}, {0x70000003u, 0x801}, {0x70000002u, 0x802},
};

}  // namespace

uint32_t DescriptorCode(uint32_t newColorId) {
    for (const FormatPair& p : kPairs)
        if (p.newColor == newColorId) return p.code;
    return 0;
}

uint32_t NewColorOf(uint32_t descriptorCode) {
    for (const FormatPair& p : kPairs)
        if (p.code == descriptorCode) return p.newColor;
    return 0;
}

uint32_t SourceColorSpace(uint32_t format) {
    return format == 0x50000811u ? 0x50001811u : format;
}

// Lays the planes over one zeroed heap block.
int32_t AllocPlanes(__tag_MBITMAP& bitmap, const Layout& l) {
    // Summed in 64 bits because pitch times rows can pass 32 bits. For 5 x 5 in 0x50000811,
    // MyBitmapAlloc's pitches of 5, 3 and 3 with 3 chroma rows give 25 + 3 * 6 = 43 bytes.
    const int64_t bytes = l.rows * l.pitch[0] + l.chromaRows * (int64_t{l.pitch[1]} + l.pitch[2]);
    if (bytes <= 0 || bytes > INT32_MAX) return 2;
    auto* block = static_cast<uint8_t*>(MMemCalloc(nullptr, static_cast<uint32_t>(bytes)));
    if (!block) return 4;
    // Written only once the block exists, so a failed call leaves the bitmap's pitches and planes
    // as they were.
    for (int i = 0; i < 3; ++i) bitmap.pitch[i] = l.pitch[i];
    bitmap.plane[0] = block;
    bitmap.plane[1] = bitmap.plane[2] = nullptr;
    uint8_t* chroma = block + l.rows * l.pitch[0];
    const uint32_t f = bitmap.format;
    if (f == 0x70000002u || f == 0x70001002u) {
        bitmap.plane[2] = chroma;
        bitmap.plane[1] = chroma + 1;
    } else if (f == 0x70000003u || f == 0x70001003u) {
        bitmap.plane[1] = chroma;
        bitmap.plane[2] = chroma + 1;
    } else {
        if (l.pitch[1]) bitmap.plane[1] = chroma;
        if (l.pitch[2]) bitmap.plane[2] = chroma + l.chromaRows * l.pitch[1];
    }
    return 0;
}

bool UsableSize(const __tag_MBITMAP& b) {
    return b.width > 0 && b.height > 0 && b.width <= 0x100000 && b.height <= 0x100000;
}

}  // namespace tz_instance

using namespace tz_instance;

void BuildKETHOFFSCREEN(__tag_MBITMAP* bitmap, __tag_KETH_OFFSCREEN& d) {
    if (!bitmap) return;
    d.width = bitmap->width;
    d.height = bitmap->height;
    // Size and pitches are stored before the format is looked at, so they change even for a format
    // the switch then passes over.
    for (int i = 0; i < 3; ++i) d.pitch[i] = bitmap->pitch[i];
    switch (bitmap->format) {
    case 0x15000454u: d.format = 0x105; break;
    case 0x16001777u: d.format = 0x201; break;
    case 0x16000777u: d.format = 0x204; break;
    case 0x50000811u: d.format = 0x601; break;
    case 0x50000010u:
        d.format = 0x501;
        d.plane[0] = bitmap->plane[0];
        d.plane[1] = d.plane[2] = nullptr;
        return;
    case 0x70000002u:
        d.format = 0x802;
        d.plane[0] = bitmap->plane[0];
        d.plane[1] = bitmap->plane[2];
        d.plane[2] = nullptr;
        return;
    default: return;
    }
    for (int i = 0; i < 3; ++i) d.plane[i] = bitmap->plane[i];
}

void BuildBmpFromKETHOFFSCREEN(__tag_KETH_OFFSCREEN& d, __tag_MBITMAP* bitmap) {
    if (!bitmap) return;
    bitmap->width = d.width;
    bitmap->height = d.height;
    for (int i = 0; i < 3; ++i) bitmap->pitch[i] = d.pitch[i];
    switch (d.format) {
    case 0x601:
        bitmap->format = 0x50000811u;
        for (int i = 0; i < 3; ++i) bitmap->plane[i] = d.plane[i];
        break;
    case 0x501:
        bitmap->format = 0x50000010u;
        bitmap->plane[0] = d.plane[0];
        bitmap->plane[1] = bitmap->plane[2] = nullptr;
        break;
    case 0x802:
        bitmap->format = 0x70000002u;
        bitmap->plane[0] = d.plane[0];
        bitmap->plane[2] = d.plane[1];
        bitmap->plane[1] = d.plane[1] ? d.plane[1] + 1 : nullptr;
        break;
    default: break;
    }
}

int32_t MyBitmapAlloc(__tag_MBITMAP& b) {
    const int32_t w = b.width;
    // Chroma samples of an odd row are rounded up (in 64 bits: the size is checked below).
    const int32_t cw = static_cast<int32_t>((int64_t{w} + 1) >> 1);
    // p0 is the bytes per pixel of plane 0, with -1 meaning a pitch of w beside separate chroma;
    // p1 is the chroma pitch in bytes and d the luma rows per chroma row.
    int32_t p0 = 0, p1 = 0, d = 1;
    switch (b.format) {
    case 0x15000454u: case 0x15001454u: p0 = 2; break;
    case 0x16000777u: case 0x16001777u: p0 = 3; break;
    case 0x17000777u: case 0x17001777u: case 0x37000777u: case 0x37001777u:
    case 0x37004777u: case 0x37005777u: p0 = 4; break;
    case 0x50000000u: p0 = 3; break;
    case 0x50000010u: case 0x50000210u: case 0x50000410u: case 0x50000610u: p0 = 2; break;
    case 0x50000800u: p0 = -1; p1 = w; break;
    case 0x50000801u: p0 = -1; p1 = w; d = 2; break;
    case 0x50000810u: p0 = -1; p1 = cw; break;
    case 0x50000811u: case 0x50000a11u: p0 = -1; p1 = cw; d = 2; break;
    // The switch runs before the size check, so a huge width must not overflow here: doubling is
    // skipped for a cw past the limit, and UsableSize then turns the bitmap away.
    case 0x70000002u: case 0x70000003u: p0 = -1; p1 = cw > 0x100000 ? 0 : 2 * cw; d = 2; break;
    default: return 3;
    }
    if (!UsableSize(b)) return 2;
    Layout l{};
    l.pitch[0] = p0 < 0 ? w : p0 * w;
    l.pitch[1] = l.pitch[2] = p1;
    l.rows = b.height;
    // Adding d - 1 rounds up, so an odd last luma row keeps its chroma: height 5 with d = 2 gives
    // 3 rows.
    l.chromaRows = p1 ? (int64_t{b.height} + d - 1) / d : 0;
    return AllocPlanes(b, l);
}

int32_t MyBitmapFree(__tag_MBITMAP& b) {
    MMemFree(nullptr, b.plane[0]);
    b.plane[0] = nullptr;
    return 0;
}

void DumpData(char* path, void* data, int32_t size) {
    if (!path) return;
    MStream* s = MStreamOpenFromFileS(path, 3);
    if (!s) return;
    if (data && size > 0) MStreamWrite(s, data, static_cast<uint32_t>(size));
    MStreamClose(s);
}

int32_t saveDataToDebug(char const* path, uint8_t* data, int32_t size) {
    FILE* f = path ? std::fopen(path, "wb") : nullptr;
    if (!f) {
        std::printf("failed to open\n");
        return -1;
    }
    const size_t n = data && size > 0 ? static_cast<size_t>(size) : 0;
    int32_t r = 0;
    // One more try when the first write comes up short, as a full device may clear.
    if (n && std::fwrite(data, 1, n, f) != n) {
        // Returning to the start makes the second write replace the partial first one instead of
        // following it.
        std::rewind(f);
        if (std::fwrite(data, 1, n, f) != n) r = -1;
    }
    // Buffered bytes may fail only when they are pushed out, so the results of flush and close
    // count as well as fwrite's.
    if (std::fflush(f) != 0) r = -1;
    if (std::fclose(f) != 0) r = -1;
    return r;
}
