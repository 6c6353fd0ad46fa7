// Saving a bitmap: the whole picture in one call to a stream or a file, and the band
// encoder that takes a picture in bands.
#include <cstring>

#include "codec/utils/bitmap_layout.h"
#include "codec/utils/file_replace.h"
#include "codec/utils/owned_codec.h"

using namespace tz_codec;

namespace {

// Narrow passes the entry count of this list as a literal 5, so adding or removing a code here
// means changing that number too.
const uint32_t kSaveList[] = {2, 4, 3, 4103, 4100};

MdResult Narrow(MdResult r) { return MdUtilConvertErrorCode(r, kSaveList, 5); }

constexpr uint32_t kDescriptorWord = 1000;
constexpr uint32_t kBandQuality = 85;

// Callers pass a new-style pixel format id; the descriptor holds the old-style one, so the
// conversion is done here once for both encoders.
MCodecEncoderDesc Descriptor(MStream* stream, int32_t width, int32_t height, uint32_t pixelFormat) {
    return MCodecEncoderDesc{stream, width, height, MdUtilPixelFormatNew2Old(pixelFormat),
                             {kDescriptorWord, kDescriptorWord}};
}


// The caller's bitmap is read row by row over its pitches: its format must be one the
// library lays out, its planes present and its pitches wide enough for its rows.
MdResult CheckPixels(const __tag_MBITMAP& b) {
    // A zero in either dimension wins over a negative one: 0 x -5 gives MD_ERR_INVALID, while -5 x
    // 10 gives MD_ERR_UNSUPPORTED.
    if (b.width < 1 || b.height < 1) return b.width == 0 || b.height == 0 ? MD_ERR_INVALID : MD_ERR_UNSUPPORTED;
    BitmapLayout l;
    const MdResult r = ComputeBitmapLayout(b, &l);
    if (r != MD_OK) return r == MD_ERR_NOMEM ? MD_ERR_UNSUPPORTED : r;
    if (!b.plane[0] || (l.planes == 3 && (!b.plane[1] || !b.plane[2]))) return MD_ERR_INVALID;
    return MD_OK;
}

// Errors leave here unconverted; the exported functions pass them through Narrow.
MdResult SaveToStream(ZOLN_CMgr* manager, MStream* stream, uint32_t format, __tag_MBITMAP* bitmap, uint32_t quality,
                      uint32_t encoderFormat) {
    if (!manager || !stream || !bitmap || format == 0) return MD_ERR_INVALID;
    if (format == MD_FILE_WBMP || format == MD_FILE_GIF) return MD_ERR_UNSUPPORTED;
    MdResult r = CheckPixels(*bitmap);
    if (r != MD_OK) return r;
    MCodecEncoderDesc desc = Descriptor(stream, bitmap->width, bitmap->height, encoderFormat);
    OwnedCodec codec;
    if ((r = MCodec_EncodeCreate(manager, &desc, format, 0, codec.out())) != MD_OK) return r;
    // Quality matters for JPEG alone. For another format it is neither checked nor used, so 200 is
    // no error when saving a BMP.
    if (format == MD_FILE_JPEG) {
        // Compared unsigned, so that a negative quality is refused too.
        if (quality > 100) return MD_ERR_INVALID;
        // Qualities 0, 1 and 2 are raised to 3; 3 to 100 go through unchanged.
        if ((r = SetWord(codec.get(), 0x2101, quality < 3 ? 3 : quality)) != MD_OK) return r;
    } else if (format == MD_FILE_BMP) {
        if ((r = SetWord(codec.get(), 0x2203, 1)) != MD_OK) return r;
    }
    // This is the format of the rows handed in, while the descriptor above carries encoderFormat.
    // The two may differ when the caller of MdBitmapSaveEx or MdBitmapSaveEx2 asks for it.
    if ((r = SetWord(codec.get(), 0x2002, MdUtilPixelFormatNew2Old(bitmap->format))) != MD_OK) return r;
    // The call takes the row count by address, so it gets a local copy and the caller's height
    // field is not exposed to it.
    int32_t rows = bitmap->height;
    return MCodec_EncodeScanlines(codec.get(), bitmap->plane, bitmap->pitch, &rows);
}

MdResult SaveToPath(ZOLN_CMgr* manager, const char* path, uint32_t format, __tag_MBITMAP* bitmap, uint32_t quality,
                    uint32_t encoderFormat) {
    if (!path || !bitmap) return MD_ERR_INVALID;
    // What fails before any byte is written does not touch the file system.
    if (!manager || format == 0) return MD_ERR_INVALID;
    if (format == MD_FILE_WBMP || format == MD_FILE_GIF) return MD_ERR_UNSUPPORTED;
    ReplacingFile file;
    MdResult r = file.Open(path);
    if (r != MD_OK) return r;
    r = SaveToStream(manager, file.stream(), format, bitmap, quality, encoderFormat);
    if (r != MD_OK) return r;  // the new file is removed, the old one stays
    // Reached only when the encode succeeded. The codec object local to SaveToStream has gone out
    // of scope by now, so anything written on its release precedes the commit.
    return file.Commit();
}

}  // namespace

extern "C" {

MdResult MdBitmapSaveEx(ZOLN_CMgr* manager, MStream* stream, uint32_t format, __tag_MBITMAP* bitmap, uint32_t quality,
                        uint32_t encoderFormat) {
    return Narrow(SaveToStream(manager, stream, format, bitmap, quality, encoderFormat));
}

MdResult MdBitmapSave(ZOLN_CMgr* manager, MStream* stream, uint32_t format, __tag_MBITMAP* bitmap) {
    // bitmap has to be checked before its format is read for the last argument below.
    if (!manager || !stream || !bitmap || format == 0) return MD_ERR_INVALID;
    if (format == MD_FILE_GIF || format == MD_FILE_WBMP) return MD_ERR_UNSUPPORTED;
    return MdBitmapSaveEx(manager, stream, format, bitmap, 90, bitmap->format);
}

// Quality is fixed at 90 and the picture is encoded in the bitmap's own format, which is why a
// null bitmap is refused before the call.
MdResult MdBitmapSave2(ZOLN_CMgr* manager, const char* path, uint32_t format, __tag_MBITMAP* bitmap) {
    if (!path || !bitmap) return MD_ERR_INVALID;
    return Narrow(SaveToPath(manager, path, format, bitmap, 90, bitmap->format));
}

MdResult MdBitmapSaveEx2(ZOLN_CMgr* manager, const char* path, uint32_t format, __tag_MBITMAP* bitmap,
                         uint32_t quality, uint32_t encoderFormat) {
    return Narrow(SaveToPath(manager, path, format, bitmap, quality, encoderFormat));
}

// On success the caller owns *out and releases it with MdEncoder_Destroy. On failure *out is null,
// except that a null argument returns before it is written. size holds width, then height.
MdResult MdEncoder_Create(ZOLN_CMgr* manager, MStream* stream, uint32_t format, int32_t size[2], uint32_t pixelFormat,
                          MdBandEncoder** out) {
    if (!manager || !stream || !size || !out) return MD_ERR_INVALID;
    *out = nullptr;
    if (format != MD_FILE_JPEG) return MD_ERR_UNSUPPORTED;
    auto* e = static_cast<MdBandEncoder*>(MMemAlloc(nullptr, sizeof(MdBandEncoder)));
    if (!e) return MD_ERR_NOMEM;
    std::memset(e, 0, sizeof *e);
    MCodecEncoderDesc desc = Descriptor(stream, size[0], size[1], pixelFormat);
    MCodec* codec = nullptr;
    MdResult r = MCodec_EncodeCreate(manager, &desc, MD_FILE_JPEG, 0, &codec);
    if (r == MD_OK) {
        *e = MdBandEncoder{codec, size[0], size[1], pixelFormat, 0};
        r = SetWord(codec, 0x2101, kBandQuality);
        if (r == MD_OK) r = SetWord(codec, 0x2002, MdUtilPixelFormatNew2Old(pixelFormat));
    }
    // The codec may exist even though setting a property failed, so both it and the record are
    // released here; *out is still null.
    if (r != MD_OK) {
        if (codec) MCodec_Destroy(codec);
        MMemFree(nullptr, e);
        return Narrow(r);
    }
    *out = e;
    return MD_OK;
}

// Bands must arrive top to bottom, since rowsDone is the sole record of position. For a 40-row
// picture, bands of 16, 16 and 8 rows are accepted, but a first band of 10 is refused: 10 is no
// multiple of 16 and 0 + 10 is less than 40.
MdResult MdEncoder_Scanlines(MdBandEncoder* e, __tag_MBITMAP* band) {
    if (!e || !band) return MD_ERR_INVALID;
    int64_t n = band->height;
    const int64_t done = e->rowsDone;
    // Only the band that ends the picture may be shorter than whole multiples of 16 rows.
    if (n % 16 != 0 && done + n < e->height) return MD_ERR_UNSUPPORTED;
    // Once rowsDone reaches the picture height, another band is invalid. The format must match the
    // one given at creation, because the codec was told its input format there.
    if (!e->codec || band->width != e->width || done >= e->height || band->format != e->pixelFormat || n < 1)
        return MD_ERR_INVALID;
    const MdResult checked = CheckPixels(*band);
    if (checked != MD_OK) return checked;
    // A last band may be taller than what is left: at row 32 of 40, a 16-row band is cut to 8
    // rows.
    if (done + n > e->height) n = e->height - done;
    int32_t lines = static_cast<int32_t>(n);
    const MdResult r = MCodec_EncodeScanlines(e->codec, band->plane, band->pitch, &lines);
    // The position moves on only after a successful encode.
    if (r == MD_OK) e->rowsDone = static_cast<int32_t>(done + n);
    return r;
}

// May be called before all rows are in; rowsDone is not consulted.
MdResult MdEncoder_Destroy(MdBandEncoder* e) {
    if (!e) return MD_ERR_INVALID;
    if (e->codec) MCodec_Destroy(e->codec);
    MMemFree(nullptr, e);
    return MD_OK;
}

}  // extern "C"
