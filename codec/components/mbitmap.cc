// The bitmap source: a decoder component whose "file" is a bitmap in memory, whole or as
// a list of equal horizontal strips. Each band call copies the crop rectangle, plane by
// plane, into the caller's planes; it never scales.
#include <cstring>

#include "codec/components/component_util.h"

namespace {

constexpr uint32_t kBitmapSourceId = 0x81001008u;

struct BitmapSource {
    const MCodecComponentOps* ops;
    ZOLN_CMgr* manager;
    const __tag_MBITMAP* source;  // the bitmap given at open, or the first strip
    uint32_t stripCount;
    uint32_t stripList;
    int32_t width, height;
    uint32_t bits;
    MMgr* memory;
    __tag_rect crop;
    __tag_MBITMAP* strips;  // our copy of the strip records
    uint32_t format;
    MCodecComponentOps table;
};

BitmapSource* Self(MCodecComponent c) { return static_cast<BitmapSource*>(c); }

// The layout the copies follow: chroma divisors, bits of plane 0, planes (1, 2 for one
// interleaved chroma plane, 3) and the bytes of one chroma sample.
struct Layout {
    uint32_t hDiv = 1, vDiv = 1, bits = 8, planes = 1, step = 1;
};

MdResult LayoutOf(uint32_t format, Layout* l) {
    *l = Layout{};
    uint32_t planes = 1;
    const MdResult r = MdUtilsFormatColorIDEx(format, &l->hDiv, &l->vDiv, &l->bits, &planes, &l->step);
    if (r != MD_OK) return r;
    const uint32_t family = format >> 28;
    if (family == 4) {
        // Palette pictures are one plane of indices.
        static const uint32_t kIndexBits[] = {0, 1, 2, 4, 8};
        const uint32_t c = (format >> 24) & 15u;
        *l = Layout{};
        l->bits = c <= 4 ? kIndexBits[c] : 0;
        return MD_OK;
    }
    l->planes = planes == 3 && l->step == 2 ? 2 : planes;
    return MD_OK;
}

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Does one record hold a picture of the layout, `rows` rows high, with usable planes?
bool PlanesUsable(const __tag_MBITMAP& b, const Layout& l, int64_t width) {
    auto fits = [](const uint8_t* p, int32_t pitch, int64_t bytes) {
        return p && (pitch < 0 ? -int64_t{pitch} : int64_t{pitch}) >= bytes;
    };
    if (!fits(b.plane[0], b.pitch[0], width * (l.bits / 8))) return false;
    const int64_t chroma = CeilDiv(width, l.hDiv) * l.step;
    if (l.planes == 3) return fits(b.plane[1], b.pitch[1], chroma) && fits(b.plane[2], b.pitch[2], chroma);
    if (l.planes == 2) return fits(b.plane[1], b.pitch[1], chroma) && fits(b.plane[2], b.pitch[2], chroma);
    return true;
}

// Plane index of the interleaved chroma plane of a two-plane record: the lower address.
int ChromaStart(const __tag_MBITMAP& b) { return b.plane[2] < b.plane[1] ? 2 : 1; }

MdResult SourceOpen(MCodecComponent c, void* bitmap) {
    if (!c || !bitmap) return MD_ERR_INVALID;
    BitmapSource* s = Self(c);
    const auto* b = static_cast<const __tag_MBITMAP*>(bitmap);
    Layout l;
    const MdResult r = LayoutOf(b->format, &l);
    if (r != MD_OK) return r;
    // Rows are copied in whole bytes.
    if (l.bits == 0 || l.bits % 8 != 0) return MD_ERR_UNSUPPORTED;
    if (b->width < 1 || b->height < 1) return MD_ERR_INVALID;
    s->source = b;
    s->format = b->format;
    s->width = b->width;
    s->height = b->height;
    s->bits = l.bits;
    s->crop = __tag_rect{0, 0, b->width, b->height};
    return MD_OK;
}

MdResult SourceDestroy(MCodecComponent c) {
    if (!c) return MD_ERR_INVALID;
    BitmapSource* s = Self(c);
    MMgrFree(s->memory, s->strips);
    s->strips = nullptr;
    tz_codec::FreeComponentObject(s);
    return MD_OK;
}

MdResult SourceId(MCodecComponent, uint32_t* id) {
    if (!id) return MD_ERR_INVALID;
    *id = kBitmapSourceId;
    return MD_OK;
}

MdResult Put(void* buffer, uint32_t size, const void* value, uint32_t n) {
    if (size != n) return MD_ERR_INVALID;
    std::memcpy(buffer, value, n);
    return MD_OK;
}

MdResult SourceGet(MCodecComponent c, MCodecPropID id, void* buffer, uint32_t size) {
    if (!c || !buffer) return MD_ERR_INVALID;
    BitmapSource* s = Self(c);
    const int32_t wh[2] = {s->width, s->height};
    switch (id) {
    case 1: { const uint32_t v = 4; return Put(buffer, size, &v, 4); }
    case 2: case 0x1007: return Put(buffer, size, wh, 8);
    case 0x1005: return Put(buffer, size, &s->bits, 4);
    case 0x1006: return Put(buffer, size, &s->crop, 16);
    case 0x1008: {
        if (!s->source) return MD_ERR_STATE;
        const uint32_t v = MdUtilsNewColorID2Old(s->format);
        return Put(buffer, size, &v, 4);
    }
    default: return MD_ERR_INVALID;
    }
}

// A strip list: every record of the picture's format and width, of one height that
// divides the picture (and its chroma rows), with planes.
MdResult StoreStrips(BitmapSource* s, const void* buffer, uint32_t size) {
    if (size % sizeof(__tag_MBITMAP) != 0 || !s->source) return MD_ERR_INVALID;
    const uint32_t count = size / sizeof(__tag_MBITMAP);
    if (count == 0 || static_cast<uint32_t>(s->height) % count != 0) return MD_ERR_INVALID;
    const int32_t h = s->height / static_cast<int32_t>(count);
    Layout l;
    MdResult r = LayoutOf(s->format, &l);
    if (r != MD_OK) return r;
    if (h % static_cast<int32_t>(l.vDiv) != 0) return MD_ERR_INVALID;
    const auto* list = static_cast<const __tag_MBITMAP*>(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        const __tag_MBITMAP& b = list[i];
        if (b.format != s->format || b.width != s->width || b.height != h || !PlanesUsable(b, l, s->width))
            return MD_ERR_INVALID;
    }
    auto* copy = static_cast<__tag_MBITMAP*>(MMgrAlloc(s->memory, static_cast<int32_t>(size)));
    if (!copy) return MD_ERR_NOMEM;
    std::memcpy(copy, list, size);
    MMgrFree(s->memory, s->strips);
    s->strips = copy;
    s->source = copy;
    s->stripCount = count;
    s->stripList = 1;
    return MD_OK;
}

MdResult SourceSet(MCodecComponent c, MCodecPropID id, void* buffer, uint32_t size) {
    if (!c || size < 4 || !buffer) return MD_ERR_INVALID;
    BitmapSource* s = Self(c);
    switch (id) {
    case 1: case 2: case 0x1005: return MD_ERR_UNSUPPORTED;
    case 0x1006: {
        if (size != 16) return MD_ERR_INVALID;
        __tag_rect r;
        std::memcpy(&r, buffer, 16);
        if (r.left < 0 || r.top < 0 || r.right > s->width || r.bottom > s->height || r.left >= r.right ||
            r.top >= r.bottom)
            return MD_ERR_INVALID;
        s->crop = r;
        return MD_OK;
    }
    case 0x1007: {
        if (size != 8) return MD_ERR_INVALID;
        int32_t wh[2];
        std::memcpy(wh, buffer, 8);
        return wh[0] == s->width && wh[1] == s->height ? MD_OK : MD_ERR_UNSUPPORTED;
    }
    case 0x1901: return StoreStrips(s, buffer, size);
    default: return MD_ERR_INVALID;
    }
}

// The record and the row in it that hold picture row y (chroma: plane row y / vDiv).
const __tag_MBITMAP& RecordOf(const BitmapSource* s, int64_t y, int64_t* row) {
    if (!s->stripList) {
        *row = y;
        return *s->source;
    }
    const int64_t h = s->height / static_cast<int64_t>(s->stripCount);
    *row = y % h;
    return s->strips[y / h];
}

MdResult SourceScanlines(MCodecComponent c, uint8_t* planes[3], int32_t pitches[3], int32_t*, int32_t*) {
    if (!c || !planes || !pitches) return MD_ERR_INVALID;
    const BitmapSource* s = Self(c);
    if (!s->source) return MD_ERR_STATE;
    Layout l;
    const MdResult r = LayoutOf(s->format, &l);
    if (r != MD_OK) return r;
    if (l.bits % 8 != 0 || l.bits == 0) return MD_ERR_UNSUPPORTED;
    if (!s->stripList && !PlanesUsable(*s->source, l, s->width)) return MD_ERR_INVALID;
    const int two = l.planes == 2 ? ChromaStart(*s->source) : 0;
    if (!planes[0] || (l.planes == 3 && (!planes[1] || !planes[2])) || (l.planes == 2 && !planes[two]))
        return MD_ERR_INVALID;
    const __tag_rect k = s->crop;
    const int64_t B = l.bits / 8;
    const size_t rowBytes = static_cast<size_t>((int64_t{k.right} - k.left) * B);
    for (int64_t y = k.top; y < k.bottom; ++y) {
        int64_t row = 0;
        const __tag_MBITMAP& b = RecordOf(s, y, &row);
        std::memcpy(planes[0] + (y - k.top) * pitches[0], b.plane[0] + row * b.pitch[0] + k.left * B, rowBytes);
    }
    if (l.planes == 1) return MD_OK;
    // Chroma: from the sample holding the crop's corner, as many as the crop touches.
    const int64_t cTop = k.top / l.vDiv, cRows = CeilDiv(int64_t{k.bottom} - k.top, l.vDiv);
    const int64_t cLeft = k.left / l.hDiv * l.step;
    const size_t cBytes = static_cast<size_t>(CeilDiv(int64_t{k.right} - k.left, l.hDiv) * l.step);
    for (int p = 1; p < 3; ++p) {
        // Two-plane formats: the interleaved plane once.
        const int plane = l.planes == 2 ? two : p;
        for (int64_t i = 0; i < cRows; ++i) {
            int64_t row = 0;
            const __tag_MBITMAP& b = RecordOf(s, (cTop + i) * l.vDiv, &row);
            const int64_t sourceRow = row / l.vDiv;
            std::memcpy(planes[plane] + i * pitches[plane], b.plane[plane] + sourceRow * b.pitch[plane] + cLeft, cBytes);
        }
        if (l.planes == 2) break;
    }
    return MD_OK;
}

}  // namespace

extern "C" {

int32_t MDecoder_MBitmapCreate(ZOLN_CMgr* manager, void** out) {
    if (!manager || !out) return static_cast<int32_t>(MD_ERR_INVALID);
    auto* s = tz_codec::NewComponentObject<BitmapSource>(manager);
    if (!s) return static_cast<int32_t>(MD_ERR_NOMEM);
    s->table = MCodecComponentOps{SourceOpen, SourceDestroy, SourceId, MdComponentVersion,
                                  SourceGet,  SourceSet,     SourceScanlines};
    s->ops = &s->table;
    *out = s;
    return 0;
}

MdResult MBitmapDec_Open(MCodecComponent component, __tag_MBITMAP* bitmap) { return SourceOpen(component, bitmap); }

MdResult MBitmapDec_Scanlines(MCodecComponent component, uint8_t* planes[3], int32_t pitches[3], int32_t* firstLine,
                              int32_t* lineCount) {
    return SourceScanlines(component, planes, pitches, firstLine, lineCount);
}

}  // extern "C"
