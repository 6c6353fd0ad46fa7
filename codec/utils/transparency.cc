// Pictures with transparency loaded over a bitmap: the decoder delivers 32-bit pixels
// with alpha, blended onto the bitmap's 24-bit or RGB565 rows, so that transparent parts
// leave it as it was.
#include <algorithm>
#include <cstring>

#include "codec/components/stream_guard.h"
#include "codec/utils/load_steps.h"
#include "codec/utils/owned_codec.h"

using namespace tz_codec;

namespace {

const uint32_t kLoadList[] = {2, 4, 3, 4101, 4102, 4104};
constexpr uint32_t kRgba = 0x37000777u;
constexpr uint32_t kRgbaSwapped = 0x37005777u;

MdResult Narrow(MdResult r) {
    for (uint32_t k : kLoadList)
        if (k == r) return r;
    return r == MD_OK ? MD_OK : MD_ERR_INVALID;
}

// Floor of v / 256: an arithmetic shift, written so for every compiler.
inline int32_t Shift8(int32_t v) { return v >= 0 ? v >> 8 : ~((~v) >> 8); }
inline int32_t Blend(int32_t d, int32_t s, int32_t a) { return d + Shift8((s - d) * a); }

bool IsBlendTarget(uint32_t f) {
    return f == 0x16000777u || f == 0x16001777u || f == 0x15000454u || f == 0x15001454u;
}

MdResult BlendBitmap(const __tag_MBITMAP& rgba, __tag_MBITMAP* onto) {
    const int32_t w = std::min(rgba.width, onto->width), h = std::min(rgba.height, onto->height);
    return MdBlendRGBA8888Rows(w, h, onto->plane[0], onto->format, onto->pitch[0], rgba.plane[0], kRgba, rgba.pitch[0]);
}

MdResult LoadTrans(ZOLN_CMgr* manager, MStream* stream, uint32_t format, __tag_MBITMAP* bitmap) {
    const MdResult checked = CheckLoadRequest(manager, stream, &format, bitmap);
    if (checked != MD_OK) return checked;
    StreamPosition keep(stream);
    if (MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0) != 0) return MD_ERR_SEEK;
    bool allocatedHere = false;
    OwnedCodec codec;
    TempBitmap first, second;
    __tag_MBITMAP view{};
    auto run = [&]() -> MdResult {
        MdResult r = MCodec_DecodeCreate(manager, stream, 0, codec.out());
        if (r != MD_OK) return r;
        MCodec* c = codec.get();
        int32_t size[2] = {0, 0};
        if ((r = MCodec_GetProp(c, 2, size, 8)) != MD_OK) return r;
        if (bitmap->width < 1 || bitmap->height < 1) bitmap->width = size[0], bitmap->height = size[1];
        if (!bitmap->plane[0]) {
            if ((r = MdBitmapAlloc(bitmap)) != MD_OK) return r;
            allocatedHere = true;
        }
        view = *bitmap;
        if (view.format == kRgbaSwapped) view.format = kRgba;
        const bool alphaBitmap = view.format == kRgba || view.format == 0x37001777u;
        int32_t want[2] = {bitmap->width, bitmap->height};
        if (format == MD_FILE_JPEG) {
            __tag_rect all{0, 0, bitmap->width, bitmap->height};
            if ((r = MCodec_SetProp(c, 0x100A, &all, 16)) != MD_OK) return r;
        }
        if ((r = MCodec_SetProp(c, 0x1007, want, 8)) != MD_OK) return r;
        if ((r = SetWord(c, 0x100B, 2)) != MD_OK) return r;
        int32_t passes = 1;
        int32_t out[2] = {want[0], want[1]};
        uint32_t transparent = 0;
        GifFrame f{0, 0, 0, 0, 0, 0};
        if ((r = SetKindProperties(c, format, &passes)) != MD_OK) return r;
        if (format == MD_FILE_PNG) {
            if ((r = MCodec_GetProp(c, 0x1007, out, 8)) != MD_OK) return r;
            uint32_t t = 0;
            if (MCodec_GetProp(c, 0x1402, &t, 4) == MD_OK) transparent = t;
        } else if (format == MD_FILE_GIF) {
            if ((r = ReadGifFrame(c, out[0], out[1], false, &f)) != MD_OK) return r;
            transparent = f.transparent;
        } else if (format == MD_FILE_ICO) {
            transparent = 1;
        }
        if (format != MD_FILE_GIF) f = GifFrame{0, 0, out[0], out[1], 0, 0};
        const uint32_t viewOld = MdUtilPixelFormatNew2Old(view.format);
        const uint32_t rgbaOld = MdUtilPixelFormatNew2Old(kRgba);
        if (out[0] < 1 || out[1] < 1) return MD_ERR_INVALID;
        if (out[0] != bitmap->width || out[1] != bitmap->height) {
            if (!transparent || alphaBitmap) {
                if ((r = first.Make(view.format, out[0], out[1])) != MD_OK) return r;
                if ((r = SetWord(c, 3, viewOld)) != MD_OK) return r;
                if ((r = MdDecodeScanlinesTrans(c, passes, f.rowWise, f.width, f.height, &first.b, f.x, f.y, 0,
                                                view.format)) != MD_OK)
                    return r;
                return MdBitmapResample(manager, &first.b, &view);
            }
            if ((r = first.Make(kRgba, out[0], out[1])) != MD_OK) return r;
            if ((r = SetWord(c, 3, rgbaOld)) != MD_OK) return r;
            if ((r = MdDecodeScanlinesTrans(c, passes, f.rowWise, f.width, f.height, &first.b, f.x, f.y, 0, kRgba)) !=
                MD_OK)
                return r;
            if ((r = second.Make(kRgba, bitmap->width, bitmap->height)) != MD_OK) return r;
            if ((r = MdBitmapResample(manager, &first.b, &second.b)) != MD_OK) return r;
            return BlendBitmap(second.b, &view);
        }
        if (!transparent || alphaBitmap) {
            if ((r = SetWord(c, 3, viewOld)) != MD_OK) return r;
            return MdDecodeScanlinesTrans(c, passes, f.rowWise, f.width, f.height, &view, f.x, f.y, 0, view.format);
        }
        if (format == MD_FILE_GIF) {
            if ((r = SetWord(c, 3, rgbaOld)) != MD_OK) return r;
            return MdDecodeScanlinesTrans(c, passes, 1, f.width, f.height, &view, f.x, f.y, 1, kRgba);
        }
        if ((r = first.Make(kRgba, out[0], out[1])) != MD_OK) return r;
        if ((r = SetWord(c, 3, rgbaOld)) != MD_OK) return r;
        if ((r = MdDecodeScanlinesTrans(c, passes, 0, out[0], out[1], &first.b, 0, 0, 0, kRgba)) != MD_OK) return r;
        return BlendBitmap(first.b, &view);
    };
    MdResult r = run();
    if (r == MD_OK && bitmap->format == kRgbaSwapped) {
        for (int64_t y = 0; y < bitmap->height; ++y) {
            uint8_t* p = bitmap->plane[0] + y * bitmap->pitch[0];
            for (int64_t x = 0; x < bitmap->width; ++x) std::swap(p[4 * x], p[4 * x + 2]);
        }
    }
    if (r != MD_OK && allocatedHere) MdBitmapFree(bitmap);
    return r;
}

}  // namespace

extern "C" {

MdResult MdBlendRGBA8888LineToRGB888(int32_t pixels, const uint8_t* s, uint8_t* d, uint32_t order) {
    if (!s || !d) return MD_ERR_INVALID;
    const int r = order ? 0 : 2, b = order ? 2 : 0;
    for (int64_t i = 0; i < pixels; ++i, s += 4, d += 3) {
        const int32_t a = s[3];
        if (a == 0) continue;
        if (a == 255) {
            d[b] = s[0], d[1] = s[1], d[r] = s[2];
            continue;
        }
        d[b] = static_cast<uint8_t>(Blend(d[b], s[0], a));
        d[1] = static_cast<uint8_t>(Blend(d[1], s[1], a));
        d[r] = static_cast<uint8_t>(Blend(d[r], s[2], a));
    }
    return MD_OK;
}

MdResult MdBlendRGBA8888LineTo565(int32_t pixels, const uint8_t* s, uint8_t* d, uint32_t order) {
    if (!s || !d) return MD_ERR_INVALID;
    auto pack = [](int32_t high, int32_t mid, int32_t low) {
        return static_cast<uint16_t>(((high << 8) & 0xF800) | ((mid << 3) & 0x7E0) | (low >> 3));
    };
    for (int64_t i = 0; i < pixels; ++i, s += 4, d += 2) {
        const int32_t a = s[3];
        if (a == 0) continue;
        // Order 0 keeps red in the high bits, order 1 blue.
        const int32_t sh = order ? s[0] : s[2], sl = order ? s[2] : s[0];
        uint16_t v;
        if (a == 255) {
            v = pack(sh, s[1], sl);
        } else {
            std::memcpy(&v, d, 2);
            const int32_t high = (v & 0xF800) >> 8, mid = (v & 0x7E0) >> 3, low = (v & 0x1F) << 3;
            v = pack(Blend(high, sh, a), Blend(mid, s[1], a), Blend(low, sl, a));
        }
        std::memcpy(d, &v, 2);
    }
    return MD_OK;
}

MdResult MdBlendRGBA8888Line(int32_t pixels, uint8_t* d, uint32_t dFormat, const uint8_t* s, uint32_t sFormat) {
    if (!d || !s || sFormat != kRgba || !IsBlendTarget(dFormat)) return MD_ERR_INVALID;
    switch (dFormat) {
    case 0x16000777u: return MdBlendRGBA8888LineToRGB888(pixels, s, d, 0);
    case 0x16001777u: return MdBlendRGBA8888LineToRGB888(pixels, s, d, 1);
    case 0x15000454u: return MdBlendRGBA8888LineTo565(pixels, s, d, 0);
    default: return MdBlendRGBA8888LineTo565(pixels, s, d, 1);
    }
}

MdResult MdBlendRGBA8888Rows(int32_t pixels, int32_t rows, uint8_t* d, uint32_t dFormat, int32_t dPitch,
                             const uint8_t* s, uint32_t sFormat, int32_t sPitch) {
    if (rows < 1) return MD_OK;
    if (!d || !s || sFormat != kRgba || !IsBlendTarget(dFormat)) return MD_ERR_INVALID;
    for (int64_t y = 0; y < rows; ++y) {
        const MdResult r = MdBlendRGBA8888Line(pixels, d + y * dPitch, dFormat, s + y * sPitch, sFormat);
        if (r != MD_OK) return r;
    }
    return MD_OK;
}

MdResult MdDecodeScanlinesTrans(MCodec* codec, int32_t passes, uint32_t rowWise, int32_t width, int32_t height,
                                __tag_MBITMAP* bitmap, int32_t x, int32_t y, uint32_t blend, uint32_t decodeColour) {
    if (!blend) return MdDecodeScanlinesAt(codec, passes, rowWise, width, height, bitmap, x, y);
    if (!bitmap || !rowWise || decodeColour != kRgba) return MD_ERR_INVALID;
    if (passes < 1) return MD_ERR_FAILED;
    uint32_t bits = 0;
    MdResult r = MdUtilsFormatColorID(bitmap->format, nullptr, nullptr, &bits, nullptr);
    if (r != MD_OK) return r;
    if (!IsBlendTarget(bitmap->format)) return MD_ERR_INVALID;
    // The frame's corner and size come from the file: they are checked against the bitmap.
    if (width < 1 || height < 1 || x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height || !bitmap->plane[0])
        return MD_ERR_INVALID;
    const uint64_t rowBytes = uint64_t{4} * static_cast<uint64_t>(width);
    if (rowBytes > 0x7FFFFFFFu) return MD_ERR_NOMEM;
    auto* row = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(rowBytes)));
    if (!row) return MD_ERR_NOMEM;
    const int64_t bpp = bits / 8;
    uint8_t* corner = bitmap->plane[0] + bpp * x + int64_t{bitmap->pitch[0]} * y;
    const int32_t pixels = static_cast<int32_t>(std::min<int64_t>(bitmap->width - x, width));
    const int64_t lastRow = std::min<int64_t>(bitmap->height - y, height);
    for (int32_t p = 0; p < passes && r == MD_OK; ++p) {
        int32_t first = 0;
        for (int32_t i = 0; i < height; ++i) {
            uint8_t* planes[3] = {row, nullptr, nullptr};
            int32_t pitches[3] = {static_cast<int32_t>(rowBytes), 0, 0};
            int32_t count = 1;
            r = MCodec_DecodeScanlines(codec, planes, pitches, &first, &count);
            if (r != MD_OK) break;
            if (first >= 0 && first < lastRow)
                MdBlendRGBA8888Line(pixels, corner + int64_t{bitmap->pitch[0]} * first, bitmap->format, row, kRgba);
        }
    }
    MMemFree(nullptr, row);
    return r;
}

MdResult MdBitmapLoadWithTransColor(ZOLN_CMgr* manager, MStream* stream, uint32_t format, __tag_MBITMAP* bitmap) {
    return Narrow(LoadTrans(manager, stream, format, bitmap));
}

MdResult MdBitmapLoadWithTransColor2(ZOLN_CMgr* manager, const char* path, uint32_t format, __tag_MBITMAP* bitmap) {
    if (!path || !bitmap) return MD_ERR_INVALID;
    return Narrow(WithFileStream(path, [&](MStream* s) { return MdBitmapLoadWithTransColor(manager, s, format, bitmap); }));
}

MdResult MdUtilsImgGetFileInfo(ZOLN_CMgr* manager, MStream* stream, uint32_t* fileType, uint32_t size[2],
                               uint32_t* kind, uint32_t* bitsPerPixel) {
    return MImgGetFileInfo(manager, stream, fileType, size, kind, bitsPerPixel);
}

MdResult MdUtilsImgIsTransparent(ZOLN_CMgr* manager, MStream* stream, uint32_t* result) {
    if (!manager || !stream || !result) return MD_ERR_INVALID;
    *result = 0;
    StreamPosition keep(stream);
    uint32_t format = 0, bits = 0;
    MdResult r = MdUtilsImgGetFileInfo(manager, stream, &format, nullptr, nullptr, &bits);
    if (r != MD_OK) return r;
    if (bits == 32) {
        *result = 1;
        return MD_OK;
    }
    if (format == MD_FILE_ICO) {
        *result = 1;
        return MD_OK;
    }
    if (format != MD_FILE_PNG && format != MD_FILE_GIF) return MD_OK;
    if (MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0) != 0) return MD_ERR_SEEK;
    OwnedCodec codec;
    if ((r = MCodec_DecodeCreate(manager, stream, 0, codec.out())) != MD_OK) return r;
    if (format == MD_FILE_PNG) {
        uint32_t t = 0;
        r = MCodec_GetProp(codec.get(), 0x1402, &t, 4);
        if (r == MD_OK) *result = t;
        return r;
    }
    GifFrame f;
    r = ReadGifFrame(codec.get(), 0x7FFFFFFF, 0x7FFFFFFF, false, &f);
    if (r == MD_OK) *result = f.transparent;
    return r;
}

}  // extern "C"
