// Parts of a picture: a rectangle loaded into a bitmap, a rectangle of a JPEG cut into a
// new file band by band without holding the whole picture, and a decoder that hands out
// a picture in bands.
#include <cstring>

#include "codec/components/stream_guard.h"
#include "codec/utils/file_replace.h"
#include "codec/utils/load_steps.h"
#include "codec/utils/owned_codec.h"
#include "codec/utils/pixel_copy.h"

using namespace tz_codec;

namespace {

// Drives codec objects through numbered properties: size, rectangle and colour are set before rows
// are decoded. CropLoad, JpegCrop and UtilsLoad do the work on streams and return detailed codes;
// the exported functions around them open files where they take paths, and most narrow the code to
// a short list. The band decoder keeps its state in MdBandDecoder from MdDecoder_Create through
// repeated MdDecoder_Scanlines calls to MdDecoder_Destroy, in that order. Its stream has to stay
// open until the destroy, which moves it back to where it was.
const uint32_t kLoadList[] = {2, 4, 3, 4101, 4102, 4104};
// Height of JpegCrop's working bitmap, so the pixel memory held there grows with the width of the
// crop, not its height.
constexpr int32_t kBandRows = 16;

// A nonzero code missing from the list comes out as its first entry, 2; the 6 has to follow the
// list's length.
MdResult Narrow(MdResult r) { return MdUtilConvertErrorCode(r, kLoadList, 6); }

bool AllOdd(const __tag_rect& r) { return (r.left & 1) && (r.top & 1) && (r.right & 1) && (r.bottom & 1); }

// The rectangle counts in pixels of the picture as scaled by SetSize, not of the stored one; 16
// bytes are its four 32-bit edges.
MdResult SetRect(MCodec* c, const __tag_rect& r) {
    __tag_rect copy = r;
    return MCodec_SetProp(c, 0x100A, &copy, 16);
}

MdResult SetSize(MCodec* c, int32_t w, int32_t h) {
    int32_t wh[2] = {w, h};
    return MCodec_SetProp(c, 0x1007, wh, 8);
}

// A JPEG codec is told the rectangle and decodes just that; other formats are decoded whole at pw
// by ph and cut afterwards. rect is also an output: a JPEG may shift it by one column, and a cut
// from a whole picture replaces it with the bitmap's full area. A bitmap without size takes the
// rectangle's, and one without pixels is allocated here and belongs to the caller on success.
MdResult CropLoad(ZOLN_CMgr* manager, MStream* stream, int32_t pw, int32_t ph, __tag_rect* rect,
                  __tag_MBITMAP* bitmap) {
    if (!manager || !stream || !rect || !bitmap || pw < 1 || ph < 1 || !MdUtilIsRectValid(rect, pw, ph))
        return MD_ERR_INVALID;
    // Puts the caller's stream position back on return. Declared before codec, it is destroyed
    // after it, so the codec is gone by the time the stream moves.
    StreamPosition keep(stream);
    if (MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0) != 0) return MD_ERR_SEEK;
    uint32_t format = 0;
    // The bitmap's format must have 1 as its top hex digit, as in 0x16000777; planar ids starting
    // with 5 are refused.
    if (MdGetImgFileFormat(manager, stream, &format) != MD_OK || !MdUtils_bSupportedFileFormat(format) ||
        (bitmap->format >> 28) != 1)
        return MD_ERR_INVALID;
    MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
    OwnedCodec codec;
    TempBitmap temp;
    bool allocatedHere = false;
    // A lambda, so that the many early returns all lead to the one cleanup below it.
    auto run = [&]() -> MdResult {
        MdResult r = MCodec_DecodeCreate(manager, stream, 0, codec.out());
        if (r != MD_OK) return r;
        MCodec* c = codec.get();
        const bool jpeg = format == MD_FILE_JPEG;
        if (jpeg) {
            // Chroma of subsampled pictures starts on even columns.
            if (AllOdd(*rect)) --rect->left, --rect->right;
            if ((r = SetRect(c, *rect)) != MD_OK) return r;
        }
        if ((r = SetSize(c, pw, ph)) != MD_OK) return r;
        if ((r = SetWord(c, 0x100B, 2)) != MD_OK) return r;
        // Codecs speak the old ids while bitmaps carry the new ones.
        if ((r = SetWord(c, 3, MdUtilPixelFormatNew2Old(bitmap->format))) != MD_OK) return r;
        int32_t passes = 1;
        if ((r = SetKindProperties(c, format, &passes)) != MD_OK) return r;
        const int32_t rw = rect->right - rect->left, rh = rect->bottom - rect->top;
        if (bitmap->width < 1 || bitmap->height < 1) bitmap->width = rw, bitmap->height = rh;
        // Width and height must be settled before this, since the allocation depends on them.
        if (!bitmap->plane[0]) {
            if ((r = MdBitmapAlloc(bitmap)) != MD_OK) return r;
            allocatedHere = true;
        } else if ((r = CheckWritable(*bitmap)) != MD_OK) {
            return r;
        }
        if (jpeg) {
            // With equal sizes the rows go straight into the bitmap. Otherwise a 100 by 80
            // rectangle bound for a 50 by 40 bitmap is first decoded into a 100 by 80 temporary
            // and then resampled.
            if (bitmap->width == rw && bitmap->height == rh)
                return MdDecodeScanlinesAt(c, passes, 0, pw, ph, bitmap, 0, 0);
            if ((r = temp.Make(bitmap->format, rw, rh)) != MD_OK) return r;
            if ((r = MdDecodeScanlinesAt(c, passes, 0, pw, ph, &temp.b, 0, 0)) != MD_OK) return r;
            return MdBitmapResample(manager, &temp.b, bitmap);
        }
        // Other formats decode whole; the rectangle is cut from the decoded picture.
        GifFrame f{0, 0, pw, ph, 0, 0};
        // A GIF frame may cover part of the picture, so the background is filled with 255 first
        // and f takes the frame's own place and size.
        if (format == MD_FILE_GIF) {
            MdBitmapClearPlanes(255, bitmap);
            if ((r = ReadGifFrame(c, pw, ph, true, &f)) != MD_OK) return r;
        }
        const bool same = bitmap->width == pw && bitmap->height == ph && rw == pw && rh == ph;
        if (same) return MdDecodeScanlinesAt(c, passes, f.rowWise, f.width, f.height, bitmap, f.x, f.y);
        if ((r = temp.Make(bitmap->format, pw, ph)) != MD_OK) return r;
        // The temporary is what the frame is decoded into on this path, so it needs its own fill.
        if (format == MD_FILE_GIF) MdBitmapClearPlanes(255, &temp.b);
        if ((r = MdDecodeScanlinesAt(c, passes, f.rowWise, f.width, f.height, &temp.b, f.x, f.y)) != MD_OK) return r;
        const __tag_rect whole{0, 0, bitmap->width, bitmap->height};
        // The cut reads rect as the source area, so its result is held back until rect has been
        // overwritten; that happens on failure too.
        const MdResult pass = MdBitmapCropRotFlipResample(manager, &temp.b, bitmap, rect, &whole, 0, 0);
        *rect = whole;
        return pass;
    };
    const MdResult r = run();
    if (r != MD_OK && allocatedHere) MdBitmapFree(bitmap);
    return r;
}

MdResult JpegCrop(ZOLN_CMgr* manager, MStream* source, int32_t pw, int32_t ph, __tag_rect* rect, uint32_t outFormat,
                  MStream* destination) {
    if (!manager || !source || !rect || !destination || pw < 1 || ph < 1 || !MdUtilIsRectValid(rect, pw, ph) ||
        (outFormat != MD_FILE_BMP && outFormat != MD_FILE_JPEG && outFormat != MD_FILE_PNG))
        return MD_ERR_INVALID;
    StreamPosition keep(source);
    if (MStreamSeek(source, MSTREAM_SEEK_BEGIN, 0) != 0) return MD_ERR_SEEK;
    uint32_t format = 0;
    if (MdGetImgFileFormat(manager, source, &format) != MD_OK || format != MD_FILE_JPEG) return MD_ERR_INVALID;
    MStreamSeek(source, MSTREAM_SEEK_BEGIN, 0);
    OwnedCodec decoder, encoder;
    MdResult r = MCodec_DecodeCreate(manager, source, 0, decoder.out());
    if (r != MD_OK) return r;
    MCodec* d = decoder.get();
    if (AllOdd(*rect)) --rect->right, --rect->bottom;
    const __tag_rect crop = *rect;
    const int32_t rw = crop.right - crop.left, rh = crop.bottom - crop.top;
    uint32_t native = 0;
    if ((r = SetRect(d, crop)) != MD_OK || (r = SetSize(d, pw, ph)) != MD_OK || (r = SetWord(d, 0x100B, 2)) != MD_OK ||
        (r = MCodec_GetProp(d, 0x1008, &native, 4)) != MD_OK)
        return r;
    // A JPEG result keeps the source's native colour; BMP and PNG use 0x15000454, which is old id
    // 5 with 16 bits a pixel.
    const uint32_t colour = outFormat == MD_FILE_JPEG ? native : MdUtilPixelFormatNew2Old(0x15000454u);
    if ((r = SetWord(d, 3, colour)) != MD_OK) return r;
    MCodecEncoderDesc desc{destination, rw, rh, colour, {1000, 1000}};
    if ((r = MCodec_EncodeCreate(manager, &desc, outFormat, 0, encoder.out())) != MD_OK) return r;
    if (outFormat == MD_FILE_JPEG && (r = SetWord(encoder.get(), 0x2101, 90)) != MD_OK) return r;
    if ((r = SetWord(encoder.get(), 0x2002, colour)) != MD_OK) return r;
    TempBitmap band;
    if ((r = band.Make(MdUtilsOldColorID2New(colour), rw, kBandRows)) != MD_OK) return r;
    // A crop from row 5 to 45 runs as 5-21, 21-37 and 37-45 if each band arrives in full. top
    // moves by the rows delivered, not by those asked for, so after a short band the next
    // rectangle starts at the first missing row.
    for (int32_t top = crop.top; top < crop.bottom;) {
        const int32_t bottom = crop.bottom - top < kBandRows ? crop.bottom : top + kBandRows;
        if ((r = SetRect(d, __tag_rect{crop.left, top, crop.right, bottom})) != MD_OK) return r;
        int32_t first = 0, count = kBandRows;
        if ((r = MCodec_DecodeScanlines(d, band.b.plane, band.b.pitch, &first, &count)) != MD_OK) return r;
        // A band that delivers nothing (or more than it was asked) before the bottom would
        // leave the file short or loop for ever.
        if (count < 1 || count > bottom - top) return MD_ERR_READ;
        if ((r = MCodec_EncodeScanlines(encoder.get(), band.b.plane, band.b.pitch, &count)) != MD_OK) return r;
        top += count;
    }
    return MD_OK;
}

// A whole picture through the image decoder object, in the bitmap's own colour and size.
MdResult UtilsLoad(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat, __tag_MBITMAP* bitmap) {
    if (!stream || !bitmap) return MD_ERR_INVALID;
    if (fileFormat == 0) {
        // The inner scope puts the stream back before the decoder is created on it.
        StreamPosition keep(stream);
        if (MdGetImgFileFormat(manager, stream, &fileFormat) != MD_OK) return MD_ERR_INVALID;
    }
    if (!MdUtils_bSupportedFileFormat(fileFormat) && fileFormat != MD_FILE_SVG && fileFormat != MD_FILE_SWF)
        return MD_ERR_INVALID;
    MIDec* decoder = nullptr;
    MdResult r = MIDec_Create(manager, stream, fileFormat, &decoder);
    if (r != MD_OK) return r;
    bool allocatedHere = false;
    auto run = [&]() -> MdResult {
        int32_t size[2] = {0, 0};
        MdResult rr = MIDec_GetProp(decoder, 2, size, 8);
        if (rr != MD_OK) return rr;
        if (bitmap->width < 1 || bitmap->height < 1) bitmap->width = size[0], bitmap->height = size[1];
        if (!bitmap->plane[0]) {
            if ((rr = MdBitmapAlloc(bitmap)) != MD_OK) return rr;
            allocatedHere = true;
        } else if ((rr = CheckWritable(*bitmap)) != MD_OK) {
            return rr;
        }
        // This decoder object takes the bitmap's id as it is, without the translation to old ids
        // that CropLoad makes.
        uint32_t colour = bitmap->format;
        if ((rr = MIDec_SetProp(decoder, 3, &colour, 4)) != MD_OK) return rr;
        int32_t out[2] = {bitmap->width, bitmap->height};
        if ((rr = MIDec_SetProp(decoder, 0x1007, out, 8)) != MD_OK) return rr;
        int32_t first = 0, count = bitmap->height;
        return MIDec_Scanlines(decoder, bitmap->plane, bitmap->pitch, &first, &count);
    };
    r = run();
    if (r != MD_OK && allocatedHere) MdBitmapFree(bitmap);
    MIDec_Destroy(decoder);
    return r;
}

}  // namespace

extern "C" {

// Leaves the worker's code as it is, where the next function narrows it.
MdResult MdBitmapLoadWithCropInternal(ZOLN_CMgr* manager, MStream* stream, int32_t pw, int32_t ph, __tag_rect* rect,
                                      __tag_MBITMAP* bitmap) {
    return CropLoad(manager, stream, pw, ph, rect, bitmap);
}

MdResult MdBitmapLoadFilewithCrop(ZOLN_CMgr* manager, MStream* stream, int32_t pw, int32_t ph, __tag_rect* rect,
                                  __tag_MBITMAP* bitmap) {
    return Narrow(CropLoad(manager, stream, pw, ph, rect, bitmap));
}

MdResult MdBitmapLoadFilewithCrop2(ZOLN_CMgr* manager, const char* path, int32_t pw, int32_t ph, __tag_rect* rect,
                                   __tag_MBITMAP* bitmap) {
    if (!manager || !path || !rect || !bitmap || pw < 1 || ph < 1 || !MdUtilIsRectValid(rect, pw, ph))
        return MD_ERR_INVALID;
    return Narrow(WithFileStream(path, [&](MStream* s) { return CropLoad(manager, s, pw, ph, rect, bitmap); }));
}

MdResult MdBitmapJpgFileCrop(ZOLN_CMgr* manager, MStream* source, int32_t pw, int32_t ph, __tag_rect* rect,
                             uint32_t outFormat, MStream* destination) {
    return Narrow(JpegCrop(manager, source, pw, ph, rect, outFormat, destination));
}

// The arguments are checked before either file is opened, so a bad call leaves no file beside the
// destination.
MdResult MdBitmapJpgFileCrop2(ZOLN_CMgr* manager, const char* sourcePath, int32_t pw, int32_t ph, __tag_rect* rect,
                              uint32_t outFormat, const char* destinationPath) {
    if (!manager || !sourcePath || !destinationPath || !rect || pw < 1 || ph < 1 || !MdUtilIsRectValid(rect, pw, ph) ||
        (outFormat != MD_FILE_BMP && outFormat != MD_FILE_JPEG && outFormat != MD_FILE_PNG))
        return MD_ERR_INVALID;
    MStream* source = MStreamOpenFromFileS(sourcePath, 1);
    if (!source) return MD_ERR_READ;
    // The cut goes beside the destination and replaces it only once complete.
    ReplacingFile out;
    MdResult r = out.Open(destinationPath);
    if (r == MD_OK) r = JpegCrop(manager, source, pw, ph, rect, outFormat, out.stream());
    // The source is closed before the commit, so that if both paths name the same file it is no
    // longer open while being replaced.
    MStreamClose(source);
    if (r == MD_OK) r = out.Commit();
    return r;
}

MdResult MdDecoder_Create(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat, int32_t size[2],
                          uint32_t pixelFormat, MdBandDecoder** out) {
    if (out) *out = nullptr;
    if (!manager || !stream || !out || pixelFormat == 0) return MD_ERR_INVALID;
    if (size && (size[0] < 1 || size[1] < 1)) return MD_ERR_INVALID;
    StreamPosition keep(stream);
    if (fileFormat == 0) {
        const MdResult r = MdGetImgFileFormat(manager, stream, &fileFormat);
        if (r != MD_OK) return Narrow(r);
    }
    if (fileFormat != MD_FILE_JPEG) return MD_ERR_INVALID;
    auto* d = static_cast<MdBandDecoder*>(MMemAlloc(nullptr, sizeof(MdBandDecoder)));
    if (!d) return MD_ERR_NOMEM;
    // The cleanup below tests d->codec, and rowsDone has to start at 0, so both depend on this
    // clear.
    std::memset(d, 0, sizeof *d);
    d->stream = stream;
    d->position = keep.position();
    d->pixelFormat = pixelFormat;
    auto run = [&]() -> MdResult {
        if (MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0) != 0) return MD_ERR_SEEK;
        MdResult r = MCodec_DecodeCreate(manager, stream, 0, &d->codec);
        if (r != MD_OK) return r;
        int32_t wh[2] = {0, 0};
        if ((r = MCodec_GetProp(d->codec, 2, wh, 8)) != MD_OK) return r;
        d->pictureWidth = wh[0], d->pictureHeight = wh[1];
        // Without a wanted size the picture is delivered at its own.
        d->width = size ? size[0] : wh[0];
        d->height = size ? size[1] : wh[1];
        if (d->width < 1 || d->height < 1) return MD_ERR_UNSUPPORTED;
        if ((r = SetRect(d->codec, __tag_rect{0, 0, d->width, d->height})) != MD_OK) return r;
        if ((r = SetSize(d->codec, d->width, d->height)) != MD_OK) return r;
        if ((r = SetWord(d->codec, 0x100B, 2)) != MD_OK) return r;
        return SetWord(d->codec, 3, MdUtilPixelFormatNew2Old(pixelFormat));
    };
    const MdResult r = run();
    if (r != MD_OK) {
        if (d->codec) MCodec_Destroy(d->codec);
        MMemFree(nullptr, d);
        return Narrow(r);
    }
    // The stream goes back only when the decoder is destroyed.
    keep.Keep();
    *out = d;
    return MD_OK;
}

// The band must match the decoder's format and width, but its height is free: a picture of 100
// rows taken with 40-row bitmaps comes as 40, 40 and 20 if each call delivers in full, and a
// fourth call gets MD_ERR_INVALID.
MdResult MdDecoder_Scanlines(MdBandDecoder* d, __tag_MBITMAP* band) {
    if (!d || !band || !d->codec || band->format != d->pixelFormat || band->width != d->width ||
        d->rowsDone >= d->height)
        return MD_ERR_INVALID;
    MdResult r = CheckWritable(*band);
    if (r != MD_OK) return r;
    const int32_t n = band->height < d->height - d->rowsDone ? band->height : d->height - d->rowsDone;
    if ((r = SetRect(d->codec, __tag_rect{0, d->rowsDone, d->width, d->rowsDone + n})) != MD_OK) return r;
    int32_t first = d->rowsDone, count = n;
    if ((r = MCodec_DecodeScanlines(d->codec, band->plane, band->pitch, &first, &count)) != MD_OK) return r;
    // Failing before rowsDone moves lets the next call ask for the same rows again.
    if (count < 1 || count > n) return MD_ERR_READ;
    d->rowsDone += count;
    return MD_OK;
}

// Null is accepted. The codec goes first, then its stream is moved back, unless the saved position
// is negative; the stream itself stays open.
MdResult MdDecoder_Destroy(MdBandDecoder* d) {
    if (!d) return MD_OK;
    if (d->codec) MCodec_Destroy(d->codec);
    if (d->stream && d->position >= 0) MStreamSeek(d->stream, MSTREAM_SEEK_BEGIN, d->position);
    MMemFree(nullptr, d);
    return MD_OK;
}

MdResult MdUtilsLoad(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat, __tag_MBITMAP* bitmap) {
    return Narrow(UtilsLoad(manager, stream, fileFormat, bitmap));
}

MdResult MdUtilsLoad2(ZOLN_CMgr* manager, const char* path, uint32_t fileFormat, __tag_MBITMAP* bitmap) {
    if (!path || !bitmap) return MD_ERR_INVALID;
    return Narrow(WithFileStream(path, [&](MStream* s) { return UtilsLoad(manager, s, fileFormat, bitmap); }));
}

}  // extern "C"
