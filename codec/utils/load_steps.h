// Steps that the loads of parts of pictures and of pictures with transparency share: a
// temporary bitmap freed on every way out, the GIF frame record, and the settings the
// PNG and BMP decoders take before they decode.
#ifndef TAZENDO_CODEC_UTILS_LOAD_STEPS_H
#define TAZENDO_CODEC_UTILS_LOAD_STEPS_H

#include <cstdint>

#include "codec/codec.h"

namespace tz_codec {

class TempBitmap {
public:
    TempBitmap() = default;
    ~TempBitmap() { MdBitmapFree(&b); }
    TempBitmap(const TempBitmap&) = delete;
    TempBitmap& operator=(const TempBitmap&) = delete;
    // 0, 3 for a format without a layout, else 4.
    MdResult Make(uint32_t format, int32_t w, int32_t h);
    __tag_MBITMAP b{};
};

// The frame of a GIF picture: where it lies, whether it is delivered row by row (forced
// when the output is narrower or lower than the frame, or with `orEqual` also when it is
// as wide or as high) and whether it is transparent.
struct GifFrame {
    int32_t x, y, width, height;
    uint32_t rowWise, transparent;
};
MdResult ReadGifFrame(MCodec* codec, int32_t outWidth, int32_t outHeight, bool orEqual, GifFrame* frame);

// PNG: the transparent index 255 and the pass count; BMP: index 0 and rows top down.
MdResult SetKindProperties(MCodec* codec, uint32_t fileFormat, int32_t* passes);

// The checks a whole-picture load starts with: its arguments, the file format (found
// from the stream when 0) supported, and YUV bitmaps only from JPEG files.
MdResult CheckLoadRequest(ZOLN_CMgr* manager, MStream* stream, uint32_t* format, const __tag_MBITMAP* bitmap);

// Opens a file for reading (4104 when it cannot be), runs `load` on its stream, closes it.
template <class Load>
MdResult WithFileStream(const char* path, Load load) {
    MStream* s = MStreamOpenFromFileS(path, 1);
    if (!s) return MD_ERR_OPEN;
    const MdResult r = load(s);
    MStreamClose(s);
    return r;
}

}  // namespace tz_codec

#endif
