// Line converter contexts: the selector, the palette and transparency settings, and the
// row calls.
#include <cstring>

#include "codec/convert/lineconv_internal.h"

using namespace tz_codec;

namespace {

bool PaletteDepth(uint32_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }

// Source entries as the settings want them; `entries` of the caller's {B, G, R, A}.
void BuildSourcePalette(MdConvertContext* c, const uint8_t* given, uint8_t* out, uint32_t entries) {
    std::memcpy(out, given, 4u * entries);
    if (!c->pngTransparency && !c->gifTransparency) return;
    if (c->gifTransparency) {
        for (uint32_t i = 0; i < entries; ++i) out[4 * i + 3] = 255;
        const uint32_t t = c->gifTransparentIndex;
        if (t < entries) {
            uint8_t* e = out + 4 * t;
            if (c->backgroundSet) {
                e[0] = static_cast<uint8_t>(c->background), e[1] = static_cast<uint8_t>(c->background >> 8);
                e[2] = static_cast<uint8_t>(c->background >> 16), e[3] = static_cast<uint8_t>(c->transparentColour);
            } else if (!c->supportTransparency) {
                e[0] = e[1] = e[2] = e[3] = 255;
            } else {
                e[3] = 0;
            }
        }
        return;
    }
    if (!c->supportTransparency) {
        // Each colour over white by its own alpha.
        for (uint32_t i = 0; i < entries; ++i) {
            uint8_t* e = out + 4 * i;
            const uint32_t a = e[3];
            for (int k = 0; k < 3; ++k) e[k] = static_cast<uint8_t>(255 - (((255u - e[k]) * a + 255) >> 8));
            e[3] = 255;
        }
    } else if (c->backgroundSet) {
        for (uint32_t i = 0; i < entries; ++i) {
            uint8_t* e = out + 4 * i;
            e[0] = static_cast<uint8_t>(c->background), e[1] = static_cast<uint8_t>(c->background >> 8);
            e[2] = static_cast<uint8_t>(c->background >> 16);
        }
    }
}

MdResult Select(MdConvertContext* c, uint32_t key) {
    const LineKernelSlot* slot = FindLineKernel(key);
    if (!slot) return MD_ERR_UNSUPPORTED;
    c->row = slot->plain;
    return MD_OK;
}

}  // namespace

extern "C" {

MdResult MdInitConvert(uint32_t key, MdConvertContext** out) {
    if (!out) return MD_ERR_INVALID;
    *out = nullptr;
    MdConvertContext probe{};
    if (Select(&probe, key) != MD_OK) return MD_ERR_UNSUPPORTED;
    auto* c = static_cast<MdConvertContext*>(MMemAlloc(nullptr, sizeof(MdConvertContext)));
    if (!c) return MD_ERR_NOMEM;
    *c = probe;
    c->key = key;
    c->sourceBits = MdUtilsGetColorDepth(key >> 16);
    c->targetBits = MdUtilsGetColorDepth(key & 0xFFFFu);
    *out = c;
    return MD_OK;
}

void MdUninitConvert(MdConvertContext* c) {
    if (!c) return;
    if (c->sourcePalette) MMemFree(nullptr, c->sourcePalette);
    if (c->targetPalette) MMemFree(nullptr, c->targetPalette);
    MMemFree(nullptr, c);
}

void MdConvertLine(const uint8_t* src, uint8_t* dst, uint32_t pixels, MdConvertContext* c) {
    if (c && c->row && src && dst) c->row(src, nullptr, dst, pixels, c);
}

void MdConvertLine_ICO(const uint8_t* src, const uint8_t* mask, uint8_t* dst, uint32_t pixels, MdConvertContext* c) {
    if (!c || !src || !dst) return;
    // A pair without an icon kernel, or a missing mask, converts as a plain row.
    if (c->icoRow && mask) c->icoRow(src, mask, dst, pixels, c);
    else if (c->row) c->row(src, nullptr, dst, pixels, c);
}

MdResult MdConvertRGB(const uint8_t* src, uint8_t* dst, uint32_t sourceId, uint32_t targetId, uint32_t pixels) {
    MdConvertContext c{};
    const uint32_t key = sourceId << 16 | (targetId & 0xFFFFu);
    if (sourceId > 0xFFFFu || targetId > 0xFFFFu || Select(&c, key) != MD_OK) return MD_ERR_UNSUPPORTED;
    if (!src || !dst) return MD_ERR_INVALID;
    c.key = key;
    c.row(src, nullptr, dst, pixels, &c);
    return MD_OK;
}

MdResult MdSetFillMode(MdConvertContext* c, uint32_t mode) {
    if (!c || mode != 1 || c->key == 0) return MD_ERR_INVALID;
    const LineKernelSlot* slot = FindLineKernel(c->key);
    if (!slot || !slot->fill) return MD_ERR_UNSUPPORTED;
    c->row = slot->fill;
    return MD_OK;
}

MdResult MdSetPallette(MdConvertContext* c, const uint8_t* sourcePalette, const uint8_t* targetPalette) {
    if (!c) return MD_ERR_INVALID;
    if (sourcePalette && PaletteDepth(c->sourceBits)) {
        const uint32_t entries = 1u << c->sourceBits;
        auto* p = static_cast<uint8_t*>(MMemAlloc(nullptr, 4 * entries));
        if (!p) return MD_ERR_NOMEM;
        BuildSourcePalette(c, sourcePalette, p, entries);
        if (c->sourcePalette) MMemFree(nullptr, c->sourcePalette);
        c->sourcePalette = p;
    }
    if (targetPalette && PaletteDepth(c->targetBits)) {
        const uint32_t entries = 1u << c->targetBits;
        auto* p = static_cast<uint8_t*>(MMemAlloc(nullptr, 4 * entries));
        if (!p) return MD_ERR_NOMEM;
        std::memcpy(p, targetPalette, 4 * entries);
        if (c->targetPalette) MMemFree(nullptr, c->targetPalette);
        c->targetPalette = p;
    }
    return MD_OK;
}

MdResult MdGetPalette(MdConvertContext* c, uint8_t** palette, uint32_t* second) {
    if (!c || !palette || !second) return MD_ERR_INVALID;
    *palette = c->targetPalette;
    *second = 0;
    return MD_OK;
}

void MdSetTransColor(MdConvertContext* c, uint32_t v) {
    if (c) c->transparentColour = v;
}
void MdSetBackGroundColor(MdConvertContext* c, uint32_t v) {
    if (c) c->background = v, c->backgroundSet = 1;
}
void MdSetbTransColorGif(MdConvertContext* c, uint32_t f) {
    if (c) c->transparencyOn = f, c->gifTransparency = f;
}
void MdSetbTransColorPng(MdConvertContext* c, uint32_t f) {
    if (c) c->transparencyOn = f, c->pngTransparency = f;
}
void MdSetbSupportTransparency(MdConvertContext* c, uint32_t f) {
    if (c) c->supportTransparency = f;
}
void MdSetdwTransColorGif(MdConvertContext* c, uint32_t i) {
    if (c) c->gifTransparentIndex = i;
}
void MdSetAlpha(MdConvertContext* c, uint32_t set, uint32_t v) {
    if (c) c->alphaSet = set, c->alpha = v;
}
void MdSetbICOTransColor(MdConvertContext* c, uint32_t f) {
    if (!c) return;
    c->icoTransparency = f;
    const LineKernelSlot* slot = FindLineKernel(c->key);
    if (slot && slot->ico) c->icoRow = slot->ico;
}

}  // extern "C"
