/*
 * Checks a load request and prepares a decoder for it. The request check comes first and may fill
 * in the file format, which the later choices depend on. The frame record and the PNG or BMP
 * settings need a codec that has already been created.
 */
#include "codec/utils/load_steps.h"

#include <cstring>

#include "codec/utils/owned_codec.h"

namespace tz_codec {

MdResult TempBitmap::Make(uint32_t format, int32_t w, int32_t h) {
    b.format = format, b.width = w, b.height = h;
    const MdResult r = MdBitmapAlloc(&b);
    return r == MD_ERR_UNSUPPORTED || r == MD_OK ? r : MD_ERR_NOMEM;
}

MdResult ReadGifFrame(MCodec* codec, int32_t outW, int32_t outH, bool orEqual, GifFrame* f) {
    uint8_t rec[32] = {0};
    const MdResult r = MCodec_GetProp(codec, 0x1305, rec, 32);
    if (r != MD_OK) return r;
    auto u16 = [&](int i) { return static_cast<int32_t>(rec[i] | rec[i + 1] << 8); };
    f->x = u16(0), f->y = u16(2), f->width = u16(4), f->height = u16(6);
    std::memcpy(&f->rowWise, rec + 20, 4);
    std::memcpy(&f->transparent, rec + 24, 4);
    if (outW < f->width || outH < f->height || (orEqual && (outW == f->width || outH == f->height))) f->rowWise = 1;
    return MD_OK;
}

MdResult CheckLoadRequest(ZOLN_CMgr* manager, MStream* stream, uint32_t* format, const __tag_MBITMAP* bitmap) {
    if (!manager || !stream || !bitmap || bitmap->format == 0) return MD_ERR_INVALID;
    // Detection has to precede the support test, which looks at the format found in the stream.
    if (*format == 0) {
        const MdResult r = MdGetImgFileFormat(manager, stream, format);
        if (r != MD_OK) return r;
    }
    if (!MdUtils_bSupportedFileFormat(*format)) return MD_ERR_INVALID;
    // The top four bits of the pixel format mark the YUV group: 0x50000000 >> 28 is 5.
    if (*format != MD_FILE_JPEG && (bitmap->format >> 28) == 5) return MD_ERR_UNSUPPORTED;
    return MD_OK;
}

MdResult SetKindProperties(MCodec* c, uint32_t format, int32_t* passes) {
    MdResult r = MD_OK;
    if (format == MD_FILE_PNG) {
        uint32_t p = 0;
        // A failed read is ignored and leaves the caller's pass count, so the caller must set one
        // beforehand.
        if (MCodec_GetProp(c, 0x1401, &p, 4) == MD_OK) *passes = static_cast<int32_t>(p);
        uint8_t index = 0xFF;
        r = MCodec_SetProp(c, 4, &index, 1);
    } else if (format == MD_FILE_BMP) {
        uint8_t index = 0;
        if ((r = MCodec_SetProp(c, 4, &index, 1)) == MD_OK) r = SetWord(c, 0x1203, 1);
    }
    return r;
}

}  // namespace tz_codec
