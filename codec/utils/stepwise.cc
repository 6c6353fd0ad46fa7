// Stepwise loading: a JPEG decoded into a bitmap band by band of 16 output rows, with a
// two-stage downscale through a larger working bitmap, a private copy that reaches the
// caller's bitmap only once complete, and RGB565 with dither through a YUV band.
#include <algorithm>
#include <cstring>

#include "codec/components/stream_guard.h"
#include "codec/utils/owned_codec.h"
#include "codec/utils/pixel_copy.h"

using namespace tz_codec;

// State of one load, created by MdBitmapLoadStartInternal, advanced by MdBitmapLoadDoStep and
// freed by MdBitmapLoadEnd. The record is zeroed at creation, so a null pointer means that the
// part was not made, and End can release a half-built context.
struct MdBitmapLoadContext {
    ZOLN_CMgr* manager;
    __tag_MBITMAP* caller;
    __tag_MBITMAP* working;  // owned, or null
    __tag_MBITMAP* target;   // the caller's bitmap or the working one
    MCodec* decoder;
    int32_t pictureWidth, pictureHeight;
    uint32_t resizeMode;
    // When nonzero, End throws away a working bitmap whose rows are not all decoded instead of
    // copying it to the caller.
    uint32_t privateCopy;
    MdPPWrapper* wrapper;  // dither path
    // Comes from the same call as wrapper; End destroys just the wrapper.
    MPPHandle* engine;
    __tag_MBITMAP* band;   // owned, dither path
    uint32_t hSub, vSub;   // of the native colour
    int32_t bandHeight;
    uint32_t reserved;
    // Counted in rows of target, which can be taller than the caller's bitmap.
    int32_t rowsDone;
    uint32_t tablesPresent;
    int32_t* tableBlock;   // owned, 2 x 256 offsets
    // uTable and vTable point into tableBlock or are null, so they are not freed on their own.
    const int32_t* uTable;
    const int32_t* vTable;
    uint32_t nativeFormat;  // NewColorID the band is decoded in
};

namespace {

// MdBitmapLoadEx2 passes this list with a literal count of 6, which must follow any change here.
const uint32_t kLoadList[] = {2, 4, 3, 4101, 4102, 4104};
// Used for the step height, for the height of the dither band and for the band count reported to
// the caller; these have to agree.
constexpr int32_t kBand = 16;

bool IsRgb565(uint32_t f) { return f == 0x15000454u || f == 0x15001454u; }
bool IsYuvId(uint32_t f) { return (f >> 28) == 5; }

// bytes may be negative. The cast wraps it and the unsigned addition wraps back, so -64 yields the
// address 64 bytes lower. Integer arithmetic is used because pointer arithmetic outside the block
// would be undefined.
uint8_t* Moved(uint8_t* p, int64_t bytes) {
    // Origins moved before a block: the engine only touches rows inside it.
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(bytes));
}

// Takes the pointer by reference and nulls it, so a second call does nothing. The pixels go before
// the record that describes them.
void FreeOwnedBitmap(__tag_MBITMAP*& b) {
    if (!b) return;
    MdBitmapFree(b);
    MMemFree(nullptr, b);
    b = nullptr;
}

// *out is written only on success. The caller owns the result and releases it with
// FreeOwnedBitmap, as both pixels and record are allocated here.
MdResult NewBitmap(uint32_t format, int32_t w, int32_t h, __tag_MBITMAP** out) {
    auto* b = static_cast<__tag_MBITMAP*>(MMemAlloc(nullptr, sizeof(__tag_MBITMAP)));
    if (!b) return MD_ERR_NOMEM;
    std::memset(b, 0, sizeof *b);
    b->format = format, b->width = w, b->height = h;
    const MdResult r = MdBitmapAlloc(b);
    if (r != MD_OK) {
        MMemFree(nullptr, b);
        return r;
    }
    *out = b;
    return MD_OK;
}

// Planes of a bitmap moved down to row r (chroma by r / vertical subsampling).
void PlanesAtRow(const __tag_MBITMAP& b, int32_t r, uint8_t* out[3], int64_t sign) {
    uint32_t v = 1, planes = 1;
    MdUtilsFormatColorID(b.format, nullptr, &v, nullptr, &planes);
    // With sign -1 the origin moves up instead: at pitch 100 and r 32 it lies 3200 bytes before
    // the plane, so row 32 counted from it is the plane's row 0.
    out[0] = Moved(b.plane[0], sign * int64_t{b.pitch[0]} * r);
    out[1] = out[2] = nullptr;
    if (planes == 3) {
        for (int k = 1; k < 3; ++k) out[k] = Moved(b.plane[k], sign * int64_t{b.pitch[k]} * (r / static_cast<int32_t>(v)));
    }
}

// The colorimetry bits 0x3000 are masked off first, so 0x50001811 matches as 0x50000811.
bool PlanarOffsetFormat(uint32_t n) {
    switch (n & ~0x3000u) {
    case 0x50000800u: case 0x50000801u: case 0x50000810u: case 0x50000811u: return true;
    default: return false;
    }
}

// Decodes the next band into target, directly or through the dither band. It frees nothing on
// failure; MdBitmapLoadDoStep ends the load then.
MdResult Step(MdBitmapLoadContext* c) {
    const __tag_MBITMAP& t = *c->target;
    const int32_t r = c->rowsDone;
    // The last band takes what is left: with 40 rows and r at 32, n is 8.
    const int32_t n = std::min<int32_t>(c->bandHeight, t.height - r);
    const int32_t end = r + n;
    __tag_rect rows{0, r, t.width, end};
    // The rectangle is in target coordinates and is set anew for each band, replacing the
    // full-size one from the start call.
    MdResult e = MCodec_SetProp(c->decoder, 0x100A, &rows, 16);
    if (e != MD_OK) return e;
    int32_t first = r, count = n;
    if (!c->band) {
        uint8_t* planes[3];
        PlanesAtRow(t, r, planes, 1);
        int32_t pitches[3] = {t.pitch[0], t.pitch[1], t.pitch[2]};
        e = MCodec_DecodeScanlines(c->decoder, planes, pitches, &first, &count);
        if (e != MD_OK) return e;
    } else {
        // Every band is decoded to the top of the same small bitmap, overwriting the previous one.
        __tag_MBITMAP& b = *c->band;
        e = MCodec_DecodeScanlines(c->decoder, b.plane, b.pitch, &first, &count);
        if (e != MD_OK) return e;
        // The offsets must be applied between decode and conversion, while chroma is still in
        // planes of its own. For other native formats the tables have no effect.
        if (c->tablesPresent && PlanarOffsetFormat(c->nativeFormat)) {
            const int32_t h = static_cast<int32_t>(c->hSub), v = static_cast<int32_t>(c->vSub);
            // Rounded up so that an odd edge keeps its chroma sample: width 35 with h 2 gives 18
            // samples.
            const int32_t samples = (b.width + h - 1) / h;
            for (int32_t k = 0; k * v < n; ++k) {
                // Each chroma row is paired with the first luma row of its group, and the h step
                // below picks the first luma sample of each group in that row.
                const uint8_t* luma = b.plane[0] + int64_t{k} * v * b.pitch[0];
                if (c->uTable)
                    MdApplyOffsetTableRow(b.plane[1] + int64_t{k} * b.pitch[1], luma, c->uTable, samples, b.width, 1, h);
                if (c->vTable)
                    MdApplyOffsetTableRow(b.plane[2] + int64_t{k} * b.pitch[2], luma, c->vTable, samples, b.width, 1, h);
            }
        }
        // The engine gets one rectangle for both sides, in target rows. Shifting the band's
        // origins up by r rows makes rows r to end - 1 fall on the band's rows 0 to n - 1.
        uint8_t* source[3];
        PlanesAtRow(b, r, source, -1);
        const int32_t pr = MPProcess(c->engine, t.plane, &rows, t.pitch, source, b.pitch);
        if (pr != 0) return static_cast<MdResult>(pr);
    }
    // Set last, so a band that failed in decode or conversion is not counted as done.
    c->rowsDone = end;
    return MD_OK;
}

}  // namespace

extern "C" {

// Adds to each destination byte the table entry chosen by the source byte and clamps the sum: 250
// with an entry of 10 becomes 255. The 64-bit sum keeps large entries from overflowing. The
// unnamed parameter is ignored, and a count of zero or less changes nothing.
MdResult MdApplyOffsetTableRow(uint8_t* destination, const uint8_t* source, const int32_t table[256], int32_t count,
                               int32_t, int32_t destinationStep, int32_t sourceStep) {
    if (!destination || !source || !table) return MD_ERR_INVALID;
    for (int64_t i = 0; i < count; ++i) {
        uint8_t& d = destination[i * destinationStep];
        const int64_t v = int64_t{d} + table[source[i * sourceStep]];
        d = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return MD_OK;
}

// Builds the whole context before any row is decoded. From the allocation on, errors leave through
// fail, which frees what exists so far; *out is set only at the very end.
MdResult MdBitmapLoadStartInternal(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat, __tag_MBITMAP* bitmap,
                                   int32_t divisor, uint32_t resizeMode, MdBitmapLoadContext** out, int32_t* bands,
                                   uint32_t dither, uint32_t twoStage, uint32_t privateCopy, const int32_t* uTable,
                                   const int32_t* vTable, uint32_t colorimetryFlag) {
    if (out) *out = nullptr;
    if (!manager || !stream || !out || !bitmap) return MD_ERR_INVALID;
    if ((dither && twoStage) || fileFormat != MD_FILE_JPEG) return MD_ERR_UNSUPPORTED;
    if (resizeMode > 2 || (divisor != 1 && divisor != 2 && divisor != 4 && divisor != 8)) return MD_ERR_INVALID;
    MdResult e = CheckWritable(*bitmap);
    if (e != MD_OK) return e;

    auto* c = static_cast<MdBitmapLoadContext*>(MMemAlloc(nullptr, sizeof(MdBitmapLoadContext)));
    if (!c) return MD_ERR_NOMEM;
    std::memset(c, 0, sizeof *c);
    c->manager = manager;
    c->caller = bitmap;
    c->target = bitmap;
    c->resizeMode = resizeMode;
    c->privateCopy = privateCopy;
    c->bandHeight = kBand;
    auto fail = [&](MdResult r) {
        MdBitmapLoadEnd(c);
        return r;
    };
    // Loading starts at the beginning of the stream, wherever the caller left it.
    if (MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0) != 0) return fail(MD_ERR_SEEK);
    if ((e = MCodec_DecodeCreate(manager, stream, 0, &c->decoder)) != MD_OK) return fail(e);
    if (!c->decoder) return fail(MD_ERR_UNSUPPORTED);
    int32_t size[2] = {0, 0};
    if ((e = MCodec_GetProp(c->decoder, 2, size, 8)) != MD_OK) return fail(e);
    if (size[0] < 1 || size[1] < 1) return fail(MD_ERR_UNSUPPORTED);
    c->pictureWidth = size[0], c->pictureHeight = size[1];
    uint32_t native = 0;
    if ((e = MCodec_GetProp(c->decoder, 0x1008, &native, 4)) != MD_OK) return fail(e);
    uint32_t n = MdUtilsFormatOldColorID(native, &c->hSub, &c->vSub, nullptr, nullptr);
    // The decode keeps the picture's own colorimetry (a JPEG's is full swing): declared as
    // studio swing, every sample would be stretched once more on its way to the bitmap.
    if (IsYuvId(n) && colorimetryFlag && (e = SetWord(c->decoder, 5, n & 0x3000u)) != MD_OK) return fail(e);
    c->nativeFormat = n;

    // Halves the divisor until the bitmap fits in the reduced picture: 1600x1200 with a 500x300
    // bitmap goes from 8 to 4 to 2, as 400 is too narrow and 800 is enough. The result is not
    // given to the decoder; it serves just the two-stage decision below.
    int64_t d = divisor;
    while (d > 1 && !(bitmap->width <= size[0] / d && bitmap->height <= size[1] / d)) d /= 2;
    const int64_t a = ((int64_t{size[0]} + 15) & ~int64_t{15}) / d, b = ((int64_t{size[1]} + 15) & ~int64_t{15}) / d;
    // The working size lies halfway between the reduced picture and the bitmap. For 1600x1200,
    // divisor 2 and a 300x200 bitmap, a and b are 800 and 600, and the working bitmap is 550x400.
    // End resamples it to the final size.
    if (resizeMode == 2 && twoStage && a / 2 >= bitmap->width && b / 2 >= bitmap->height) {
        e = NewBitmap(bitmap->format, static_cast<int32_t>((a + bitmap->width) / 2),
                      static_cast<int32_t>((b + bitmap->height) / 2), &c->working);
    } else if (privateCopy) {
        e = NewBitmap(bitmap->format, bitmap->width, bitmap->height, &c->working);
    }
    if (e != MD_OK) return fail(e);
    if (c->working) c->target = c->working;
    const int32_t tw = c->target->width, th = c->target->height;

    // A dither request for another format pair makes no band; the decoder then converts straight
    // to the bitmap's format.
    if (dither && IsYuvId(n) && IsRgb565(bitmap->format)) {
        if ((e = NewBitmap(n, tw, kBand, &c->band)) != MD_OK) return fail(e);
    }
    __tag_rect all{0, 0, tw, th};
    int32_t wh[2] = {tw, th};
    if ((e = MCodec_SetProp(c->decoder, 0x100A, &all, 16)) != MD_OK) return fail(e);
    if ((e = MCodec_SetProp(c->decoder, 0x1007, wh, 8)) != MD_OK) return fail(e);
    if ((e = SetWord(c->decoder, 0x100B, resizeMode)) != MD_OK) return fail(e);
    // With a band the decoder keeps the native format, and the engine does the conversion and the
    // dither.
    if (c->band) {
        if ((e = SetWord(c->decoder, 3, MdUtilPixelFormatNew2Old(n))) != MD_OK) return fail(e);
        // Both sides have the same size, so the engine does not scale. The height is that of the
        // full target, matching the target coordinates used in Step.
        MPPImageDesc dst{bitmap->format, tw, th, nullptr};
        MPPImageDesc src{n, tw, th, nullptr};
        MPPParams params;
        std::memset(&params, 0, sizeof params);
        params.resizeMethod = resizeMode;
        params.blockMode = 256;
        params.dither = 1;
        if ((e = MdPPWrapperCreateEx(manager, &c->wrapper, &dst, &src, &params, &c->engine)) != MD_OK) return fail(e);
        if (uTable || vTable) {
            // 2048 bytes are two tables of 256 four-byte entries. Copying them lets the caller's
            // arrays go away after this call.
            c->tableBlock = static_cast<int32_t*>(MMemAlloc(nullptr, 2048));
            if (!c->tableBlock) return fail(MD_ERR_NOMEM);
            std::memset(c->tableBlock, 0, 2048);
            if (uTable) std::memcpy(c->tableBlock, uTable, 1024), c->uTable = c->tableBlock;
            if (vTable) std::memcpy(c->tableBlock + 256, vTable, 1024), c->vTable = c->tableBlock + 256;
            c->tablesPresent = 1;
        }
    } else if ((e = SetWord(c->decoder, 3, MdUtilPixelFormatNew2Old(bitmap->format))) != MD_OK) {
        return fail(e);
    }
    // Rounded up, and counted on the target: a 400-row working bitmap needs 25 steps even if the
    // caller's bitmap has 200 rows.
    if (bands) *bands = (th + kBand - 1) / kBand;
    *out = c;
    return MD_OK;
}

// The caller's bitmap stays untouched until End, because the two-stage and private copy options
// both decode into a working bitmap.
MdResult MdBitmapLoadStart(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat, __tag_MBITMAP* bitmap,
                           int32_t divisor, uint32_t resizeMode, MdBitmapLoadContext** out, int32_t* bands) {
    return MdBitmapLoadStartInternal(manager, stream, fileFormat, bitmap, divisor, resizeMode, out, bands, 0, 1, 1,
                                     nullptr, nullptr, 1);
}

// Decodes without a working bitmap, so rows reach the caller's bitmap as the steps run and remain
// there if the load is stopped early.
MdResult MdBitmapLoadStartEx(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat, __tag_MBITMAP* bitmap,
                             int32_t divisor, uint32_t resizeMode, MdBitmapLoadContext** out, int32_t* bands,
                             uint32_t dither) {
    return MdBitmapLoadStartInternal(manager, stream, fileFormat, bitmap, divisor, resizeMode, out, bands, dither, 0,
                                     0, nullptr, nullptr, 1);
}

// The tables take effect only if dither is on and the dither band is made; otherwise they are
// ignored.
MdResult MdBitmapLoadStartExWithUVOffsetTable(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat,
                                              __tag_MBITMAP* bitmap, int32_t divisor, uint32_t resizeMode,
                                              MdBitmapLoadContext** out, int32_t* bands, uint32_t dither,
                                              const int32_t* uTable, const int32_t* vTable) {
    return MdBitmapLoadStartInternal(manager, stream, fileFormat, bitmap, divisor, resizeMode, out, bands, dither, 0,
                                     0, uTable, vTable, 1);
}

// After a decode or conversion error the context is already freed: the caller must drop the
// pointer and not call End. MD_ERR_STATE is different, as the context then still needs End.
MdResult MdBitmapLoadDoStep(MdBitmapLoadContext* c) {
    if (!c) return MD_ERR_INVALID;
    // Past the last band there is nothing to decode; the context stays for End.
    if (c->rowsDone >= c->target->height) return MD_ERR_STATE;
    const MdResult r = Step(c);
    if (r != MD_OK) MdBitmapLoadEnd(c);
    return r;
}

MdResult MdBitmapLoadEnd(MdBitmapLoadContext* c) {
    if (!c) return MD_OK;
    if (c->decoder) MCodec_Destroy(c->decoder);
    c->decoder = nullptr;
    if (c->working) {
        // Judged by the working bitmap's own height, since rowsDone counts its rows. Ending a
        // private load early therefore leaves the caller's bitmap as it was.
        const bool incomplete = c->rowsDone < c->working->height;
        if (!(c->privateCopy && incomplete)) {
            if (c->working->width != c->caller->width || c->working->height != c->caller->height)
                MdBitmapResample(c->manager, c->working, c->caller);
            else
                CopyPixels(*c->working, c->caller);
        }
        FreeOwnedBitmap(c->working);
    }
    // Reached with a null wrapper whenever the dither path was not set up.
    MdPPWrapperDestroy(c->wrapper);
    c->wrapper = nullptr;
    FreeOwnedBitmap(c->band);
    if (c->tableBlock) MMemFree(nullptr, c->tableBlock);
    MMemFree(nullptr, c);
    return MD_OK;
}

// The band path serves dithered JPEG to RGB565; other requests go to MdBitmapLoad. A fileFormat of
// 0 is detected from the stream first.
MdResult MdBitmapLoadEx(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat, __tag_MBITMAP* bitmap,
                        uint32_t dither) {
    if (!manager || !stream || !bitmap || bitmap->format == 0) return MD_ERR_INVALID;
    if (fileFormat == 0) {
        const MdResult r = MdGetImgFileFormat(manager, stream, &fileFormat);
        if (r != MD_OK) return r;
    }
    if (!(dither && IsRgb565(bitmap->format))) return MdBitmapLoad(manager, stream, fileFormat, bitmap);
    if (fileFormat != MD_FILE_JPEG) return MdBitmapLoad(manager, stream, fileFormat, bitmap);
    StreamPosition keep(stream);
    MdBitmapLoadContext* c = nullptr;
    int32_t bands = 0;
    // The divisor of 8 has no influence here, because it matters only to the two-stage choice,
    // which is off.
    MdResult r = MdBitmapLoadStartInternal(manager, stream, fileFormat, bitmap, 8, 2, &c, &bands, 1, 0, 0, nullptr,
                                           nullptr, 1);
    if (r != MD_OK) return r;
    for (int32_t i = 0; i < bands; ++i) {
        if ((r = MdBitmapLoadDoStep(c)) != MD_OK) return r;  // the failing step ended the load
    }
    // Still needed after the last step: a successful step does not free the context.
    return MdBitmapLoadEnd(c);
}

MdResult MdBitmapLoadEx2(ZOLN_CMgr* manager, const char* path, uint32_t fileFormat, __tag_MBITMAP* bitmap,
                         uint32_t dither) {
    if (!path || !bitmap) return MD_ERR_INVALID;
    MStream* s = MStreamOpenFromFileS(path, 1);
    if (!s) return MD_ERR_OPEN;
    const MdResult r = MdBitmapLoadEx(manager, s, fileFormat, bitmap, dither);
    // The stream opened here is closed whatever the load returned, and the code is converted
    // afterwards.
    MStreamClose(s);
    return MdUtilConvertErrorCode(r, kLoadList, 6);
}

}  // extern "C"
