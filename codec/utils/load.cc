// Loading a picture into a bitmap of the caller's size and format, and file information.
#include <algorithm>
#include <cstring>

#include "codec/codec.h"
#include "codec/components/stream_guard.h"
#include "codec/utils/load_steps.h"
#include "codec/utils/owned_codec.h"

using namespace tz_codec;

namespace {

const uint32_t kLoadList[] = {2, 4, 3, 4101, 4102, 4104};
const uint32_t kInfoList[] = {2, 4, 3, 4101, 4102};
const uint32_t kFormatList[] = {2, 4, 4101, 4102};

// N is deduced from the array, so a list can gain or lose a code and the count handed to
// MdUtilConvertErrorCode follows by itself.
template <size_t N>
MdResult Narrow(MdResult r, const uint32_t (&list)[N]) {
    return MdUtilConvertErrorCode(r, list, N);
}

// Where a GIF frame lies in the bitmap, in the form MdDecodeScanlinesAt takes it; a non-zero
// rowWise asks for the path through a row buffer.
struct Frame {
    int32_t x, y, width, height;
    uint32_t rowWise;
};

MdResult ReadFrame(MCodec* codec, const __tag_MBITMAP* bitmap, Frame* f) {
    uint8_t rec[32] = {0};
    const MdResult r = MCodec_GetProp(codec, 0x1305, rec, 32);
    if (r != MD_OK) return r;
    // The four fields are 16 bits wide with the low byte first, so the bytes 44 and 1 read as 44 +
    // 256 = 300, whatever the byte order of the machine.
    auto u16 = [&](int i) { return static_cast<int32_t>(rec[i] | rec[i + 1] << 8); };
    f->x = u16(0), f->y = u16(2), f->width = u16(4), f->height = u16(6);
    std::memcpy(&f->rowWise, rec + 20, 4);
    // A frame at least as wide or as high as the bitmap is forced through the row buffer, where
    // each row is clipped. The direct path hands the decoder the bitmap's own planes and does no
    // clipping itself.
    if (f->width >= bitmap->width || f->height >= bitmap->height) f->rowWise = 1;
    return MD_OK;
}


// Shared by the loads with and without an alpha value; alpha counts only when alphaGiven is set.
// The lambda returns at the first failure, and the code after it cleans up once for all of its
// exits.
MdResult LoadInternal(ZOLN_CMgr* manager, MStream* stream, uint32_t format, __tag_MBITMAP* bitmap, bool alphaGiven,
                      uint32_t alpha) {
    const MdResult checked = CheckLoadRequest(manager, stream, &format, bitmap);
    if (checked != MD_OK) return checked;

    StreamPosition keep(stream);
    if (MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0) != 0) return MD_ERR_SEEK;
    bool allocatedHere = false;
    __tag_MBITMAP temp{};
    OwnedCodec codec;
    auto run = [&]() -> MdResult {
        MdResult r = MCodec_DecodeCreate(manager, stream, 0, codec.out());
        if (r != MD_OK) return r;
        MCodec* c = codec.get();
        if (alphaGiven && (r = SetWord(c, 0x1803, alpha)) != MD_OK) return r;
        int32_t size[2] = {0, 0};
        if ((r = MCodec_GetProp(c, 2, size, 8)) != MD_OK) return r;
        // One missing side replaces both: a request of 200 by 0 takes the picture's own width and
        // height, not a height scaled to match 200.
        if (bitmap->width < 1 || bitmap->height < 1) bitmap->width = size[0], bitmap->height = size[1];
        // Planes supplied by the caller are decoded into as they are. Only planes allocated here
        // are marked, so that a later failure frees these and never the caller's.
        if (!bitmap->plane[0]) {
            if ((r = MdBitmapAlloc(bitmap)) != MD_OK) return r;
            allocatedHere = true;
        }
        int32_t want[2] = {bitmap->width, bitmap->height};
        if (format == MD_FILE_JPEG) {
            __tag_rect all{0, 0, bitmap->width, bitmap->height};
            if ((r = MCodec_SetProp(c, 0x100A, &all, 16)) != MD_OK) return r;
        }
        if ((r = MCodec_SetProp(c, 0x1007, want, 8)) != MD_OK) return r;
        // A GIF frame may cover just part of the bitmap, so the pixels around it need a value
        // before decoding. When an alpha is given, this step is left out.
        if (format == MD_FILE_GIF && !alphaGiven) MdBitmapClearPlanes(255, bitmap);
        if ((r = SetWord(c, 0x100B, 2)) != MD_OK) return r;
        if ((r = SetWord(c, 3, MdUtilPixelFormatNew2Old(bitmap->format))) != MD_OK) return r;
        int32_t passes = 1;
        int32_t out[2] = {want[0], want[1]};
        if (format == MD_FILE_PNG) {
            uint32_t p = 0;
            // A pass count that cannot be read is no error: passes stays 1. A count of 0 is kept
            // here and refused by MdDecodeScanlinesAt.
            if (MCodec_GetProp(c, 0x1401, &p, 4) == MD_OK) passes = static_cast<int32_t>(p);
            uint8_t index = 0xFF;
            if ((r = MCodec_SetProp(c, 4, &index, 1)) != MD_OK) return r;
            // The size is read back because the decoder may settle on another than the one asked
            // for. The comparison below then chooses between decoding in place and decoding into
            // temp, followed by a resample to the bitmap's size.
            if ((r = MCodec_GetProp(c, 0x1007, out, 8)) != MD_OK) return r;
        } else if (format == MD_FILE_BMP) {
            uint8_t index = 0;
            if ((r = MCodec_SetProp(c, 4, &index, 1)) != MD_OK) return r;
            if ((r = SetWord(c, 0x1203, 1)) != MD_OK) return r;
        }
        if (out[0] == bitmap->width && out[1] == bitmap->height) {
            if (format == MD_FILE_GIF) {
                Frame f;
                if ((r = ReadFrame(c, bitmap, &f)) != MD_OK) return r;
                return MdDecodeScanlinesAt(c, passes, f.rowWise, f.width, f.height, bitmap, f.x, f.y);
            }
            return MdDecodeScanlinesAt(c, passes, 0, bitmap->width, bitmap->height, bitmap, 0, 0);
        }
        temp.format = bitmap->format;
        temp.width = out[0];
        temp.height = out[1];
        if ((r = MdBitmapAlloc(&temp)) != MD_OK) return r == MD_ERR_UNSUPPORTED ? MD_ERR_UNSUPPORTED : MD_ERR_NOMEM;
        Frame f{0, 0, out[0], out[1], 0};
        if (format == MD_FILE_GIF) {
            if ((r = ReadFrame(c, &temp, &f)) != MD_OK) return r;
            if (!alphaGiven) MdBitmapClearPlanes(255, &temp);
        }
        if ((r = MdDecodeScanlinesAt(c, passes, f.rowWise, f.width, f.height, &temp, f.x, f.y)) != MD_OK) return r;
        return MdBitmapResample(manager, &temp, bitmap);
    };
    const MdResult r = run();
    if (codec.get()) {
        // The codec is destroyed while the planes it decoded into still exist, ahead of both frees
        // below. Clearing the pointer keeps OwnedCodec's destructor from destroying it a second
        // time.
        MCodec_Destroy(codec.get());
        *codec.out() = nullptr;
    }
    MdBitmapFree(&temp);
    if (r != MD_OK && allocatedHere) MdBitmapFree(bitmap);
    return r;
}

}  // namespace

extern "C" {

// SVG is not on the list, so CheckLoadRequest refuses to load it, although MdGetImgFileInfo has a
// branch that describes one.
uint32_t MdUtils_bSupportedFileFormat(uint32_t f) {
    switch (f) {
    case MD_FILE_BMP: case MD_FILE_JPEG: case MD_FILE_GIF: case MD_FILE_PNG:
    case MD_FILE_WBMP: case MD_FILE_TIFF: case MD_FILE_ICO: return 1;
    default: return 0;
    }
}

MdResult MdBitmapLoad(ZOLN_CMgr* manager, MStream* stream, uint32_t format, __tag_MBITMAP* bitmap) {
    return Narrow(LoadInternal(manager, stream, format, bitmap, false, 0), kLoadList);
}

MdResult MdBitmapLoadWithAlphaTrans(ZOLN_CMgr* manager, MStream* stream, uint32_t format, __tag_MBITMAP* bitmap,
                                    uint32_t alpha) {
    return Narrow(LoadInternal(manager, stream, format, bitmap, true, alpha), kLoadList);
}

MdResult MdBitmapLoad2(ZOLN_CMgr* manager, const char* path, uint32_t format, __tag_MBITMAP* bitmap) {
    // Path and bitmap are checked before the file is opened. A null manager is found only later,
    // by CheckLoadRequest, and the stream is closed in that case too.
    if (!path || !bitmap) return MD_ERR_INVALID;
    MStream* s = MStreamOpenFromFileS(path, 1);
    if (!s) return MD_ERR_OPEN;
    const MdResult r = MdBitmapLoad(manager, s, format, bitmap);
    MStreamClose(s);
    return Narrow(r, kLoadList);
}

MdResult MdBitmapLoad2WithAlphaTrans(ZOLN_CMgr* manager, const char* path, uint32_t format, __tag_MBITMAP* bitmap,
                                     uint32_t alpha) {
    // An alpha of 128, say, is refused here before the file is touched.
    if (!path || !bitmap || (alpha != 0 && alpha != 255)) return MD_ERR_INVALID;
    MStream* s = MStreamOpenFromFileS(path, 1);
    if (!s) return MD_ERR_OPEN;
    const MdResult r = MdBitmapLoadWithAlphaTrans(manager, s, format, bitmap, alpha);
    MStreamClose(s);
    return Narrow(r, kLoadList);
}

MdResult MdGetImgFileFormat(ZOLN_CMgr*, MStream* stream, uint32_t* format) {
    if (!format) return MD_ERR_INVALID;
    return Narrow(MdUtilsGetImgInfoEx(stream, format, nullptr, nullptr, nullptr), kFormatList);
}

MdResult MdGetImgFileInfo(ZOLN_CMgr* manager, MStream* stream, MdImgFileInfo* info) {
    if (!info || !stream) return MD_ERR_INVALID;
    StreamPosition keep(stream);
    MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
    *info = MdImgFileInfo{};
    uint32_t format = 0, size[2] = {0, 0}, kind = 0, bits = 0;
    MdResult r = MdUtilsGetImgInfoEx(stream, &format, size, &kind, &bits);
    // SVG is described by another function whose result replaces r, so an error from the first
    // call is dropped once it has set this format.
    if (format == MD_FILE_SVG) r = MImgGetFileInfo(manager, stream, &format, size, &kind, &bits);
    if (r == MD_OK) {
        info->fileFormat = format;
        info->width = size[0];
        info->height = size[1];
        info->bitsPerPixel = bits;
        info->kind = kind;
        if (format == MD_FILE_GIF) {
            // For a GIF the kind comes from the frame count: 1 stands until the count is known,
            // then 1 frame gives 2 and 5 frames give 3. If the decoder cannot be made or asked, 1
            // remains beside the size already filled in, and the error is returned.
            info->kind = 1;
            MCodec* c = nullptr;
            r = MCodec_DecodeCreate(manager, stream, 0, &c);
            if (r == MD_OK) {
                uint32_t frames = 0;
                r = MCodec_GetProp(c, 0x1306, &frames, 4);
                if (r == MD_OK) info->kind = frames < 2 ? 2 : 3;
                MCodec_Destroy(c);
            }
        }
    }
    return Narrow(r, kInfoList);
}

// Works in one of two ways. With rowWise zero and the corner at 0,0 the decoder writes straight
// into the planes, and width is not used. Otherwise each row goes through a buffer and is clipped
// to the bitmap. Each pass starts again from row 0.
MdResult MdDecodeScanlinesAt(MCodec* codec, int32_t passes, uint32_t rowWise, int32_t width, int32_t height,
                             __tag_MBITMAP* bitmap, int32_t x, int32_t y) {
    if (!bitmap) return MD_ERR_INVALID;
    if (passes < 1) return MD_ERR_FAILED;
    if (rowWise == 0 && x == 0 && y == 0) {
        for (int32_t p = 0; p < passes; ++p) {
            int32_t first = 0, count = height;
            const MdResult r = MCodec_DecodeScanlines(codec, bitmap->plane, bitmap->pitch, &first, &count);
            if (r != MD_OK) return r;
        }
        return MD_OK;
    }
    uint32_t bits = 0;
    MdResult r = MdUtilsFormatColorID(bitmap->format, nullptr, nullptr, &bits, nullptr);
    if (r != MD_OK) return r;
    // The frame's corner and size come from the file: they are checked against the bitmap.
    if (width < 1 || height < 1 || x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height || !bitmap->plane[0])
        return MD_ERR_INVALID;
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) >> 5 is
    // 4 words, so 16 bytes. The 64-bit sum cannot wrap before the limit below is tested.
    const uint64_t rowBytes = ((uint64_t{bits} * static_cast<uint64_t>(width) + 31) >> 5) * 4;
    if (rowBytes > 0x7FFFFFFFu) return MD_ERR_NOMEM;
    auto* row = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(rowBytes)));
    if (!row) return MD_ERR_NOMEM;
    const int64_t bpp = bits / 8;
    uint8_t* corner = bitmap->plane[0] + bpp * x + int64_t{bitmap->pitch[0]} * y;
    // Clips at the right edge: a frame 30 wide at x = 90 in a bitmap 100 wide copies 10 pixels of
    // each row.
    const int64_t copy = bpp * std::min<int64_t>(bitmap->width - x, width);
    const int64_t lastRow = std::min<int64_t>(bitmap->height - y, height);
    for (int32_t p = 0; p < passes && r == MD_OK; ++p) {
        int32_t first = 0;
        for (int32_t i = 0; i < height; ++i) {
            uint8_t* planes[3] = {row, nullptr, nullptr};
            int32_t pitches[3] = {static_cast<int32_t>(rowBytes), 0, 0};
            int32_t count = 1;
            r = MCodec_DecodeScanlines(codec, planes, pitches, &first, &count);
            // Leaves by break, not return, so that the row buffer is still freed below.
            if (r != MD_OK) break;
            // The row is placed by first, whose address the decoder was given, and not by i, so
            // rows need not arrive in order. Rows below the bitmap are still decoded but not
            // copied.
            if (first >= 0 && first < lastRow && static_cast<uint64_t>(copy) <= rowBytes)
                std::memcpy(corner + int64_t{bitmap->pitch[0]} * first, row, static_cast<size_t>(copy));
        }
    }
    MMemFree(nullptr, row);
    return r;
}

}  // extern "C"
