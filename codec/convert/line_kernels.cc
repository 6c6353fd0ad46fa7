// Portable row kernels of the line converters, one template instance per (source, target)
// pair. Every kernel reads a source pixel into R, G, B, A and writes it in the target's
// layout; the pair decides at compile time which rules of transparency apply.
#include "codec/convert/lineconv_internal.h"

namespace tz_codec {
namespace {

enum Cat { kPalette, kGrey, kRgb24, kRgb16, kRgba32 };

constexpr Cat CatOf(uint32_t id) {
    return id >= 22 && id <= 25 ? kPalette
         : id >= 26 && id <= 30 ? kGrey
         : id == 1 || id == 2 ? kRgb24
         : id >= 34 ? kRgba32
         : kRgb16;
}

constexpr uint32_t BitsOf(uint32_t id) {
    return id == 22 || id == 26 ? 1 : id == 23 || id == 27 ? 2 : id == 24 || id == 28 ? 4 : 8;
}

constexpr bool Is32(uint32_t t) { return t >= 34 && t <= 37; }
constexpr bool Is16(uint32_t t) { return t == 5 || t == 6; }
constexpr bool IsGreyTarget(uint32_t t) { return t == 18 || t == 29; }

struct Px {
    uint32_t r, g, b, a;
    uint32_t raw;  // palette index, grey level, or OR of the colour bytes: zero means "empty"
};

uint32_t Le16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }

// The index or level of packed pixel x of a row of n pixels. 2-bit rows end in a partial
// byte whose pixels sit in its low bits: highest first for palettes, from bit 0 up for grey.
template <uint32_t S>
uint32_t PackedValue(const uint8_t* row, uint32_t x, uint32_t n) {
    constexpr uint32_t b = BitsOf(S), k = 8 / b, maskBits = (1u << b) - 1u;
    if (b == 8) return row[x];
    const uint32_t byte = row[x / k];
    if (b == 2 && x >= n - n % 4) {
        const uint32_t r = n % 4, i = x % 4;
        return S == 23 ? (byte >> (2 * (r - 1 - i))) & 3u : (byte >> (2 * i)) & 3u;
    }
    return (byte >> ((k - 1 - x % k) * b)) & maskBits;
}

uint32_t Expand(uint32_t v, uint32_t bits) { return (v << (8 - bits)) & 0xFFu; }

template <uint32_t S>
void Read(const uint8_t* row, uint32_t x, uint32_t n, const MdConvertContext* c, Px* p) {
    constexpr Cat cat = CatOf(S);
    if constexpr (cat == kPalette) {
        const uint32_t i = PackedValue<S>(row, x, n);
        p->raw = i;
        if (c->sourcePalette) {
            const uint8_t* e = c->sourcePalette + 4 * i;
            *p = Px{e[2], e[1], e[0], e[3], i};
            return;
        }
        // Without a palette: black and white, four greys, or a grey ramp.
        uint32_t v;
        uint32_t a = 255;
        if (S == 22) v = i ? 255 : 0;
        else if (S == 23) v = a = i * 0x40;
        else if (S == 24) v = i * 17;
        else v = i;
        *p = Px{v, v, v, a, i};
    } else if constexpr (cat == kGrey) {
        uint32_t g, a = 255, raw;
        if (S == 30) {
            g = row[2 * x], a = row[2 * x + 1], raw = g;
        } else {
            raw = PackedValue<S>(row, x, n);
            static const uint8_t kGrey2[4] = {0x00, 0x55, 0xAA, 0xFF};
            g = S == 26 ? (raw ? 255 : 0) : S == 27 ? kGrey2[raw] : S == 28 ? raw << 4 : raw;
        }
        *p = Px{g, g, g, a, raw};
    } else if constexpr (cat == kRgb24) {
        const uint8_t* q = row + 3 * x;
        const uint32_t r = S == 1 ? q[0] : q[2], b = S == 1 ? q[2] : q[0];
        *p = Px{r, q[1], b, 255, static_cast<uint32_t>(q[0] | q[1] | q[2])};
    } else if constexpr (cat == kRgb16) {
        const uint32_t w = Le16(row + 2 * x);
        uint32_t r, g, b;
        switch (S) {
        case 5: r = Expand(w >> 11, 5), g = Expand((w >> 5) & 63u, 6), b = Expand(w & 31u, 5); break;
        case 6: b = Expand(w >> 11, 5), g = Expand((w >> 5) & 63u, 6), r = Expand(w & 31u, 5); break;
        case 31: b = Expand((w >> 10) & 31u, 5), g = Expand((w >> 5) & 31u, 5), r = Expand(w & 31u, 5); break;
        case 32: r = Expand((w >> 10) & 31u, 5), g = Expand((w >> 5) & 31u, 5), b = Expand(w & 31u, 5); break;
        default: r = Expand((w >> 8) & 15u, 4), g = Expand((w >> 4) & 15u, 4), b = Expand(w & 15u, 4); break;
        }
        *p = Px{r, g, b, 255, w};
    } else {
        const uint8_t* q = row + 4 * x;
        uint32_t r, g, b, a;
        if (S == 34) a = q[0], b = q[1], g = q[2], r = q[3];
        else if (S == 36) r = q[0], g = q[1], b = q[2], a = q[3];
        else b = q[0], g = q[1], r = q[2], a = q[3];
        *p = Px{r, g, b, a, r | g | b};
    }
}

// A colour channel over white by an alpha: opacity when the transparent colour is 255,
// transparency otherwise.
uint32_t OverWhite(uint32_t c, uint32_t a, bool opacity) {
    if (opacity) {
        if (a == 255) return c;
        if (a == 0) return 255;
        return 255 - (((255 - c) * a + 255) >> 8);
    }
    if (a == 0) return c;
    if (a == 255) return 255;
    return c + (((255 - c) * a) >> 8);
}

template <uint32_t T>
void Write(uint8_t* row, uint32_t x, uint32_t r, uint32_t g, uint32_t b, int32_t a) {
    if constexpr (T == 1 || T == 2) {
        uint8_t* q = row + 3 * x;
        q[0] = static_cast<uint8_t>(T == 1 ? r : b), q[1] = static_cast<uint8_t>(g), q[2] = static_cast<uint8_t>(T == 1 ? b : r);
    } else if constexpr (T == 5 || T == 6) {
        const uint32_t hi = T == 5 ? r : b, lo = T == 5 ? b : r;
        const uint32_t w = (hi >> 3) << 11 | (g >> 2) << 5 | lo >> 3;
        row[2 * x] = static_cast<uint8_t>(w), row[2 * x + 1] = static_cast<uint8_t>(w >> 8);
    } else if constexpr (IsGreyTarget(T)) {
        row[x] = static_cast<uint8_t>(r);
    } else {
        uint8_t* q = row + 4 * x;
        // A negative alpha leaves the destination's alpha byte as it was.
        uint8_t c[4];
        int alphaAt;
        if (T == 34) c[1] = static_cast<uint8_t>(b), c[2] = static_cast<uint8_t>(g), c[3] = static_cast<uint8_t>(r), alphaAt = 0;
        else if (T == 35) c[1] = static_cast<uint8_t>(r), c[2] = static_cast<uint8_t>(g), c[3] = static_cast<uint8_t>(b), alphaAt = 0;
        else if (T == 36) c[0] = static_cast<uint8_t>(r), c[1] = static_cast<uint8_t>(g), c[2] = static_cast<uint8_t>(b), alphaAt = 3;
        else c[0] = static_cast<uint8_t>(b), c[1] = static_cast<uint8_t>(g), c[2] = static_cast<uint8_t>(r), alphaAt = 3;
        for (int i = 0; i < 4; ++i) {
            if (i != alphaAt) q[i] = c[i];
        }
        if (a >= 0) q[alphaAt] = static_cast<uint8_t>(a);
    }
}

enum Mode { kPlain, kFill, kIco };

template <uint32_t S, Mode M>
int32_t AlphaOf(const Px& p, const MdConvertContext* c, const uint8_t* mask, uint32_t x) {
    constexpr Cat cat = CatOf(S);
    if constexpr (M == kIco) {
        return (mask[x / 8] >> (7 - x % 8)) & 1u ? 0 : 255;
    } else if constexpr (M == kFill) {
        if constexpr (cat == kPalette) return c->transparencyOn ? static_cast<int32_t>(p.a) : -1;
        if constexpr (cat == kGrey) {
            if (S == 26) return 255;
            if (S == 30) return c->transparencyOn && p.a != 0 ? static_cast<int32_t>(p.a) : -1;
            return -1;
        }
        if constexpr (cat == kRgba32) return static_cast<int32_t>(p.a);
        return 255;
    } else {
        if constexpr (cat == kPalette) {
            const bool inverted = c->alphaSet && c->alpha == 0;
            if (c->transparencyOn) return static_cast<int32_t>(inverted ? 255 - p.a : p.a);
            return inverted ? 0 : 255;
        }
        if constexpr (cat == kGrey) return S == 30 && c->transparencyOn ? static_cast<int32_t>(p.a) : 255;
        if constexpr (cat == kRgba32) return static_cast<int32_t>(p.a);
        return 255;
    }
}

template <uint32_t S>
bool Skipped(const Px& p, const MdConvertContext* c) {
    if constexpr (CatOf(S) == kRgba32) return c->transparencyOn && p.raw == 0;
    return p.raw == 0;
}

template <uint32_t S, uint32_t T, Mode M>
void RowKernel(const uint8_t* src, const uint8_t* mask, uint8_t* dst, uint32_t n, const MdConvertContext* c) {
    constexpr Cat cat = CatOf(S);
    for (uint32_t x = 0; x < n; ++x) {
        Px p;
        Read<S>(src, x, n, c, &p);
        if (M == kFill && Skipped<S>(p, c)) continue;
        uint32_t r = p.r, g = p.g, b = p.b;
        if constexpr (IsGreyTarget(T)) {
            uint32_t y;
            if (cat == kGrey) y = p.g;
            else if (cat == kPalette) y = (76 * r + 150 * g + 29 * b) / 255;
            else y = (76 * r + 150 * g + 30 * b) >> 8;
            Write<T>(dst, x, y, y, y, 255);
            continue;
        }
        if constexpr (cat == kRgba32 && !Is32(T)) {
            if (c->transparencyOn || (S == 34 && Is16(T))) {
                const bool opacity = c->transparentColour == 255;
                r = OverWhite(r, p.a, opacity), g = OverWhite(g, p.a, opacity), b = OverWhite(b, p.a, opacity);
            }
        }
        Write<T>(dst, x, r, g, b, Is32(T) ? AlphaOf<S, M>(p, c, mask, x) : 255);
    }
}

constexpr bool HasFill(uint32_t s, uint32_t t) {
    return !(s == 5 || s == 6 || (s >= 31 && s <= 33) || t == 18 || t == 29 || (s == 34 && (t == 5 || t == 6)));
}

constexpr bool HasIco(uint32_t s, uint32_t t) {
    return (s == 1 || s == 2 || (s >= 22 && s <= 25)) && (t == 36 || t == 37);
}

template <uint32_t S, uint32_t T>
constexpr LineKernelSlot Slot() {
    LineRowFn fill = nullptr, ico = nullptr;
    if constexpr (HasFill(S, T)) fill = &RowKernel<S, T, kFill>;
    if constexpr (HasIco(S, T)) ico = &RowKernel<S, T, kIco>;
    return LineKernelSlot{S << 16 | T, &RowKernel<S, T, kPlain>, fill, ico};
}

#define TZ_TO_COLOUR(S) Slot<S, 1>(), Slot<S, 2>(), Slot<S, 5>(), Slot<S, 6>()
const LineKernelSlot kPortable[] = {
    Slot<1, 2>(),  Slot<1, 5>(),  Slot<1, 6>(),  Slot<1, 18>(), Slot<1, 29>(), Slot<1, 34>(),
    Slot<1, 36>(), Slot<1, 37>(), Slot<2, 1>(),  Slot<2, 5>(),  Slot<2, 6>(),  Slot<2, 18>(),
    Slot<2, 29>(), Slot<2, 34>(), Slot<2, 36>(), Slot<2, 37>(), Slot<5, 1>(),  Slot<5, 2>(),
    Slot<5, 6>(),  Slot<5, 29>(), Slot<6, 1>(),  Slot<6, 2>(),  Slot<6, 5>(),  Slot<6, 29>(),
    TZ_TO_COLOUR(22), Slot<22, 36>(), Slot<22, 37>(),
    TZ_TO_COLOUR(23), Slot<23, 36>(), Slot<23, 37>(),
    TZ_TO_COLOUR(24), Slot<24, 36>(), Slot<24, 37>(), Slot<24, 18>(),
    TZ_TO_COLOUR(25), Slot<25, 18>(), Slot<25, 29>(), Slot<25, 34>(), Slot<25, 35>(), Slot<25, 36>(), Slot<25, 37>(),
    TZ_TO_COLOUR(26), Slot<26, 36>(), Slot<26, 37>(),
    TZ_TO_COLOUR(27), Slot<27, 36>(), Slot<27, 37>(),
    TZ_TO_COLOUR(28), Slot<28, 36>(), Slot<28, 37>(),
    TZ_TO_COLOUR(29), Slot<29, 36>(), Slot<29, 37>(), Slot<29, 29>(),
    TZ_TO_COLOUR(30), Slot<30, 36>(), Slot<30, 37>(),
    TZ_TO_COLOUR(31), TZ_TO_COLOUR(32), TZ_TO_COLOUR(33),
    TZ_TO_COLOUR(34), Slot<34, 37>(),
    TZ_TO_COLOUR(36), Slot<36, 37>(),
    TZ_TO_COLOUR(37), Slot<37, 36>(),
};
#undef TZ_TO_COLOUR

constexpr uint32_t kSlotCount = sizeof(kPortable) / sizeof(kPortable[0]);

}  // namespace

const LineKernelTable& PortableLineKernels() {
    static const LineKernelTable t{kPortable, kSlotCount};
    return t;
}

const LineKernelTable& LineKernels() {
    // No faster forms exist yet for any architecture: the portable slots serve all.
    return PortableLineKernels();
}

const LineKernelSlot* FindLineKernel(uint32_t key) {
    const LineKernelTable& t = LineKernels();
    for (uint32_t i = 0; i < t.count; ++i) {
        if (t.slots[i].key == key) return &t.slots[i];
    }
    return nullptr;
}

}  // namespace tz_codec
