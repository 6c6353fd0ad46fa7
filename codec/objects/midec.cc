// The image decoder object: NewColorID towards its caller, with crop, output size, quarter
// turns and mirrors. JPEG files and bitmaps in memory are decoded by driving the decoder
// component directly (scale choice, one post-processor engine, source bands kept for the
// next call); every other file type through a wrapped codec object.
#include <algorithm>
#include <cstring>

#include "codec/components/component_util.h"
#include "codec/components/stream_guard.h"
#include "codec/objects/codec_internal.h"
#include "codec/objects/prop_io.h"
#include "codec/utils/bitmap_layout.h"

namespace {

using tz_codec::OpsOf;

constexpr uint32_t kBitmapSourceId = 0x81001008u;
constexpr uint32_t kNamedComponentId = 0x81001fffu;
constexpr int64_t kMargin = 4;  // source pixels kept around what the engine asks for

// Exact for a >= 0 and b > 0, which callers must ensure: CeilDiv(5, 4) is 2, but CeilDiv(-5, 4)
// gives 0 because the division truncates towards zero.
int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }
// Next multiple of m at or above a: RoundUp(13, 4) is 16, and RoundUp(16, 4) stays 16.
int64_t RoundUp(int64_t a, int64_t m) { return CeilDiv(a, m) * m; }

// The sum is made on unsigned integers, so a negative distance wraps and comes out right, and no
// pointer arithmetic leaves the block. A null plane stays null, so a missing chroma plane can pass
// through.
uint8_t* Offset(uint8_t* p, int64_t bytes) {
    // Virtual origins may lie before a block; the engine only touches pixels inside it.
    return p ? reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(bytes)) : nullptr;
}

// Memory layout of a colour id: hSub and vSub are the luma pixels per chroma sample across and
// down, bits the size of a pixel in plane 0, step the bytes from one chroma sample to the next in
// a row (2 when U and V are interleaved). The defaults describe one plane of bytes, which LayoutOf
// uses for palette pictures.
struct Layout {
    uint32_t hSub = 1, vSub = 1, bits = 8, planes = 1, step = 1;
};

// Starts from the defaults, so nothing of an earlier colour id remains in *l. The top four bits of
// the id are its family; family 4 is the palette case.
MdResult LayoutOf(uint32_t colour, Layout* l) {
    *l = Layout{};
    const MdResult r = MdUtilsFormatColorIDEx(colour, &l->hSub, &l->vSub, &l->bits, &l->planes, &l->step);
    // Palette pictures are one plane of 8-bit indices (the bitmap source refuses others).
    if (r == MD_OK && (colour >> 28) == 4) *l = Layout{};
    return r;
}

// A band of source pixels in the native colour: which rectangle (scaled pixels) it holds.
struct BandRecord {
    // Owned by the record: allocated from the decoder's memory context in MakeBand and freed there
    // or in MIDec_Destroy.
    uint8_t* block = nullptr;
    // Capacity of the block, not the size in use; a smaller band reuses a larger block.
    uint64_t bytes = 0;
    // Point into the block at the pixel (rect.left, rect.top), moved up by at most 15 bytes for
    // alignment. For interleaved chroma, planes 1 and 2 lie one byte apart in the same rows.
    uint8_t* plane[3] = {nullptr, nullptr, nullptr};
    int32_t pitch[3] = {0, 0, 0};
    __tag_rect rect{0, 0, 0, 0};
    int32_t factor = 0;  // 0: holds nothing
};

}  // namespace

// State of one decoder, in one of two modes fixed at creation: wrapperMode 1 uses `codec`, 0 uses
// `component` with the engine and the bands. The memory is zero-filled rather than constructed, so
// the default member values above do not apply and zero has to be a valid start for a new field.
struct MIDec {
    ZOLN_CMgr* manager;
    MMgr* memory;
    MCodecComponent component;
    // 1 when FindComponent made the component; a component handed in by the caller keeps 0 and is
    // not destroyed with this object.
    uint32_t ownsComponent;
    // New-style colour ids: what the component delivers and what the caller gets. If they are
    // equal and the picture is neither turned nor scaled, rows are copied without the engine.
    uint32_t nativeColour, outputColour;
    uint32_t resizeMode;
    uint8_t transparentIndex;
    uint32_t colorimetry;
    // The full picture before scaling or turning. It starts at (0, 0), so right and bottom serve
    // as width and height.
    __tag_rect pictureRect;
    // Size of the whole output picture after turning: a quarter turn swaps the two.
    int32_t outWidth, outHeight;
    // In output pixels, after scaling and turning; kept inside outWidth x outHeight.
    __tag_rect crop;
    // rotation is in degrees (0, 90, 180, 270) and mirror is 0, 1 or 2; orientation is derived
    // from both and must be recomputed when either changes.
    uint32_t rotation, mirror, orientation;
    Layout native, output;
    __tag_rect componentRect;
    int32_t delivered[2];
    uint32_t cropCapable, fileFormat, componentId;
    // Last 32-byte answer to property 0x1305, valid when frameKept is 1; ExpandPalette takes the
    // frame width from it.
    uint8_t frame[32];
    uint32_t frameKept;
    // A copy of the caller's bitmap descriptor. Its plane pointers still refer to the caller's
    // pixels, which have to outlive the scanline calls.
    __tag_MBITMAP paletteTarget;
    uint32_t expandPalette;
    uint32_t alphaSet, alphaValue;
    // The engine and its wrapper are made together for the descriptions stored below and kept
    // across scanline calls until one of those changes.
    MdPPWrapper* wrapper;
    MPPHandle* engine;
    MPPImageDesc keyDestination, keySource;
    MPPParams keyParams;
    // Two bands are kept so that a request near the previous one can be served without decoding;
    // `current` is the index of the one decoded last.
    BandRecord band[2];
    uint32_t current;
    uint32_t wrapperMode;
    MCodec* codec;
};

namespace {

// Rows are the rotation in quarter turns, columns the mirror. Combinations with the same effect
// share a code: 180 degrees with mirror 1 gives 2, the same as mirror 2 alone. A mirror above 2
// counts as none.
uint32_t OrientationCode(uint32_t rotation, uint32_t mirror) {
    static const uint32_t kCodes[4][3] = {{0, 1, 2}, {3, 6, 7}, {4, 2, 1}, {5, 7, 6}};
    return kCodes[(rotation / 90) & 3][mirror > 2 ? 0 : mirror];
}

// The engine numbers orientations differently from OrientationCode: 180 degrees is 6 here and 4
// there, so the two must not be mixed. The mirror is applied by flipping its bits in the
// rotation's value.
uint32_t EngineOrientation(uint32_t rotation, uint32_t mirror) {
    uint32_t o = rotation == 90 ? 3 : rotation == 180 ? 6 : rotation == 270 ? 5 : 0;
    if (mirror & 1u) o ^= MPP_MIRROR_LR;
    else if (mirror & 2u) o ^= MPP_MIRROR_UD;
    return o;
}

// Takes codes from OrientationCode. 3, 5, 6 and 7 are the entries in its rows for 90 and 270
// degrees, where width and height change places.
bool QuarterTurn(uint32_t code) { return code == 3 || code == 5 || code == 6 || code == 7; }

MdResult CompGet(MIDec* d, uint32_t id, void* buffer, uint32_t size) {
    if (!d->component) return MD_ERR_INVALID;
    return OpsOf(d->component)->getProp(d->component, id, buffer, size);
}

MdResult CompSet(MIDec* d, uint32_t id, void* buffer, uint32_t size) {
    if (!d->component) return MD_ERR_INVALID;
    return OpsOf(d->component)->setProp(d->component, id, buffer, size);
}

// A null list skips nothing, whatever the count says.
bool Skipped(uint32_t id, const uint32_t* skip, int32_t n) {
    for (int32_t i = 0; skip && i < n; ++i)
        if (skip[i] == id) return true;
    return false;
}

// The candidates for the file format, highest priority first, until one opens.
MdResult FindComponent(MIDec* d, void* source, const uint32_t* skip, int32_t skipCount) {
    // Zero-filled, so the list ends at the first 0 when fewer than ten candidates are found.
    uint32_t ids[10] = {0};
    const uint32_t sub = tz_codec::SubtypeOf(d->fileFormat);
    MdResult r = MdUtilsFindCodecComponents(d->manager, MD_CLASS_DECODER | sub, ids, 10);
    if (r == MD_ERR_NO_COMPONENT || (r == MD_OK && ids[0] == 0)) return MD_ERR_UNSUPPORTED;
    if (r != MD_OK) return r;
    MdResult last = MD_ERR_INVALID;  // every candidate skipped
    for (int i = 0; i < 10 && ids[i]; ++i) {
        if (Skipped(ids[i], skip, skipCount)) continue;
        void* comp = nullptr;
        const int32_t cr = ZOLN_CreateComponent(d->manager, ids[i], &comp);
        // Failing to create a candidate ends the search, while failing to open one moves on to the
        // next.
        if (cr != 0) return static_cast<MdResult>(cr);
        if (!comp) return MD_ERR_FAILED;
        // If no candidate opens, the caller gets the result of the last one tried.
        last = OpsOf(comp)->open(comp, source);
        if (last == MD_OK) {
            d->component = comp;
            d->ownsComponent = 1;
            return MD_OK;
        }
        // The decoder has not taken this component over yet, so MIDec_Destroy would not release
        // it.
        OpsOf(comp)->destroy(comp);
    }
    return last;
}

// Needs an opened component. Reads its id, colour and size and resets the output to the plain
// picture: same colour, same size, full crop, no turn or mirror.
MdResult Describe(MIDec* d) {
    MdResult r = OpsOf(d->component)->getId(d->component, &d->componentId);
    uint32_t old = 0;
    if (r == MD_OK) r = CompGet(d, 0x1008, &old, 4);
    if (r != MD_OK) return r;
    // The component speaks old colour ids and this object new ones, so the id is converted on the
    // way in.
    d->nativeColour = d->outputColour = MdUtilsOldColorID2New(old);
    if ((r = LayoutOf(d->nativeColour, &d->native)) != MD_OK) return r;
    d->output = d->native;
    int32_t wh[2] = {0, 0};
    if ((r = CompGet(d, 2, wh, 8)) != MD_OK) return r;
    if (wh[0] < 1 || wh[1] < 1) return MD_ERR_UNSUPPORTED;
    uint32_t capability = 0;
    // Cropping is offered when property 1 can be read and answers exactly 4; otherwise DirectSet
    // refuses 0x100A.
    d->cropCapable = CompGet(d, 1, &capability, 4) == MD_OK && capability == 4;
    d->pictureRect = __tag_rect{0, 0, wh[0], wh[1]};
    d->outWidth = wh[0], d->outHeight = wh[1];
    d->crop = d->pictureRect;
    d->rotation = d->mirror = d->orientation = 0;
    d->current = 0;
    return MD_OK;
}

// Shared by the public creators. Picks the mode from the file format, opens the codec or
// component, and hands out *out only on success; on failure *out is left as it was.
MdResult Create(ZOLN_CMgr* manager, MStream* stream, const char* fileName, uint32_t fileFormat, uint32_t value,
                const uint32_t* skip, int32_t skipCount, MCodecComponent given, MIDec** out) {
    if (!manager || !out) return MD_ERR_INVALID;
    // The bitmap source has to be registered before FindComponent looks for candidates.
    // MD_ERR_STATE does not stop the creation.
    const int32_t reg = ZOLN_RegisterEx(manager, kBitmapSourceId, MD_CLASS_DECODER, 10, 3, MDecoder_MBitmapCreate);
    if (reg != 0 && reg != static_cast<int32_t>(MD_ERR_STATE)) return static_cast<MdResult>(reg);
    const MMemMgr pool = tz_codec::CodecPool(manager);
    MMgr* memory = nullptr;
    MdResult r = MMgrInit(pool, &memory);
    if (r != MD_OK) return r;
    if (tz_codec::FastMemoryFlag(manager)) MMgrSetIramMgr(memory);
    // The object lives in its own memory context, so until it exists a failure has to release the
    // context by itself; afterwards MIDec_Destroy releases both.
    auto* d = static_cast<MIDec*>(MMgrAlloc(memory, sizeof(MIDec)));
    if (!d) {
        MMgrUninit(memory);
        return MD_ERR_NOMEM;
    }
    // Null pointers, factor 0 in both bands and ownsComponent 0 all come from this, and they let
    // MIDec_Destroy run on an object that is only partly set up.
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    d->manager = manager;
    d->memory = memory;
    d->fileFormat = fileFormat;
    // Format 0 asks for detection from the stream. With a given component the format stays as
    // passed, since there may be no stream to look at.
    if (fileFormat == 0 && !given) {
        if (!stream) r = MD_ERR_INVALID;
        else MdUtilsGetImgInfo(stream, &d->fileFormat, nullptr, nullptr);
    }
    // JPEG, bitmaps and any given component take the direct path; the remaining formats go to the
    // wrapped codec.
    if (r == MD_OK && d->fileFormat != MD_FILE_JPEG && d->fileFormat != MD_FILE_MBITMAP && !given) {
        d->wrapperMode = 1;
        r = MCodec_CreateDecoderExWithFileName(manager, stream, fileName, d->fileFormat, value, skip, skipCount, &d->codec);
    } else if (r == MD_OK) {
        d->transparentIndex = 255;
        d->colorimetry = 0x1000;
        d->resizeMode = 2;
        if (given) {
            // ownsComponent stays 0, so the caller still owns the component even if a later step
            // of the creation fails.
            d->component = given;
        } else if (!stream) {
            r = MD_ERR_INVALID;
        } else {
            // A JPEG stream goes back to where it was when no component takes it.
            tz_codec::StreamPosition keep(d->fileFormat == MD_FILE_JPEG ? stream : nullptr);
            r = FindComponent(d, stream, skip, skipCount);
            if (r == MD_OK) keep.Keep();
        }
        if (r == MD_OK) r = Describe(d);
        // For the bitmap source the "stream" is in fact a pointer to a __tag_MBITMAP, hence the
        // cast. This must come after Describe, which sets the colours from the old id.
        if (r == MD_OK && !given && d->componentId == kBitmapSourceId) {
            // The source's own format: its old id would lose the colorimetry.
            const uint32_t format = reinterpret_cast<const __tag_MBITMAP*>(stream)->format;
            d->nativeColour = d->outputColour = format;
            r = LayoutOf(format, &d->native);
            d->output = d->native;
        }
    }
    if (r != MD_OK) {
        MIDec_Destroy(d);
        return r;
    }
    *out = d;
    return MD_OK;
}

// Turns the crop inside the output picture by `turn` degrees clockwise.
__tag_rect TurnCrop(const __tag_rect& c, int32_t W, int32_t H, uint32_t turn) {
    // W and H are the output size before the turn. With W = 100, H = 60 and the crop {10, 5, 30,
    // 20}, a turn of 90 gives {40, 10, 55, 30}: the 20 x 15 rectangle becomes 15 x 20.
    switch (turn) {
    case 90: return __tag_rect{H - c.bottom, c.left, H - c.top, c.right};
    case 180: return __tag_rect{W - c.right, H - c.bottom, W - c.left, H - c.top};
    case 270: return __tag_rect{c.top, W - c.right, c.bottom, W - c.left};
    default: return c;
    }
}

// ---- wrapper mode ------------------------------------------------------------------

bool VectorFormat(uint32_t f) { return f == MD_FILE_SVG || f == MD_FILE_SWF; }

// Refreshes the kept frame record; if the codec refuses, frameKept is left unchanged.
MdResult ReadFrame(MIDec* d) {
    const MdResult r = MCodec_GetProp(d->codec, 0x1305, d->frame, 32);
    if (r == MD_OK) d->frameKept = 1;
    return r;
}

MdResult WrapperGet(MIDec* d, uint32_t id, void* buffer, int32_t size) {
    if (!d->codec) return MD_ERR_STATE;
    // A negative size becomes 0 for the checks made here, while calls passed on to the codec get
    // the size as given.
    const uint32_t n = size < 0 ? 0 : static_cast<uint32_t>(size);
    switch (id) {
    // The codec answers with old colour ids, which are turned into new ones; for the vector
    // formats the value goes through unchanged.
    case 3: case 0x1008: {
        uint32_t v = 0;
        const MdResult r = MCodec_GetProp(d->codec, id, &v, 4);
        if (r != MD_OK) return r;
        if (!VectorFormat(d->fileFormat)) v = MdUtilsOldColorID2New(v);
        return tz_codec::PutProp(buffer, n, &v, 4);
    }
    case 0x100A: {
        if (VectorFormat(d->fileFormat)) {
            MCodec_GetProp(d->codec, id, buffer, size);
            return MD_OK;
        }
        // The codec is asked for its size, and the crop reported is the whole picture: 640 x 480
        // answers {0, 0, 640, 480}.
        int32_t wh[2] = {0, 0};
        const MdResult r = MCodec_GetProp(d->codec, 0x1007, wh, 8);
        if (r != MD_OK) return r;
        const __tag_rect all{0, 0, wh[0], wh[1]};
        return tz_codec::PutProp(buffer, n, &all, 16);
    }
    case 0x100E: MCodec_GetProp(d->codec, id, buffer, size); return MD_OK;
    case 0x1305: {
        const MdResult r = MCodec_GetProp(d->codec, id, buffer, size);
        // Copied into the frame record only when the caller's buffer held all 32 bytes; a shorter
        // one leaves the kept record as it was.
        if (r == MD_OK && n >= 32) {
            std::memcpy(d->frame, buffer, 32);
            d->frameKept = 1;
        }
        return r;
    }
    case 0x4001: case 0x4002: {
        if (n != 4 || d->codec->componentId == kNamedComponentId) return MD_ERR_INVALID;
        // Read anew on each request, because the kept record may belong to an earlier frame.
        const MdResult r = ReadFrame(d);
        if (r != MD_OK) return r;
        const int at = id == 0x4001 ? 10 : 12;
        // A 16-bit little-endian field, at byte 10 for 0x4001 and at byte 12 for 0x4002: the bytes
        // 0x2C 0x01 give 300.
        const uint32_t v = d->frame[at] | uint32_t{d->frame[at + 1]} << 8;
        std::memcpy(buffer, &v, 4);
        return MD_OK;
    }
    default: return MCodec_GetProp(d->codec, id, buffer, size);
    }
}

MdResult WrapperSet(MIDec* d, uint32_t id, void* buffer, int32_t size) {
    if (!d->codec) return MD_ERR_STATE;
    if (id == 3) {
        uint32_t v = 0;
        // The value is read before it is converted, so the caller's buffer is not changed.
        if (tz_codec::PropWord(buffer, size < 0 ? 0 : static_cast<uint32_t>(size), &v) != MD_OK) return MD_ERR_INVALID;
        if (d->codec->componentId != kNamedComponentId && !VectorFormat(d->fileFormat)) v = MdUtilsNewColorID2Old(v);
        return MCodec_SetProp(d->codec, 3, &v, 4);
    }
    if (id == 0x1306) {
        if (size < 1) return MD_ERR_INVALID;
        // Cleared first, so that a buffer shorter than the descriptor leaves the remaining fields
        // zero. From here on scanline calls also write to this target; nothing switches that off
        // again.
        std::memset(&d->paletteTarget, 0, sizeof d->paletteTarget);
        std::memcpy(&d->paletteTarget, buffer, std::min<size_t>(static_cast<size_t>(size), sizeof d->paletteTarget));
        d->expandPalette = 1;
        return MD_OK;
    }
    return MCodec_SetProp(d->codec, id, buffer, size);
}

// One row of palette indices in plane 0 becomes pixels of the target's row `row`.
MdResult ExpandPalette(MIDec* d, const uint8_t* indices, int32_t row) {
    // Works on the target's own format and size; the index rows the caller decodes into are only
    // read.
    const __tag_MBITMAP& t = d->paletteTarget;
    // Rows outside the target are skipped without an error, so a picture taller than the target
    // can still be decoded to its end.
    if (row < 0 || row >= t.height) return MD_OK;
    uint32_t bits = 0;
    if (MdUtilsFormatColorID(t.format, nullptr, nullptr, &bits, nullptr) != MD_OK) return MD_ERR_UNSUPPORTED;
    const int64_t B = bits / 8;
    // Pixels of 2 to 4 bytes are handled, and a row of the target has to fit its pitch, or the
    // writes below would run into the next row.
    if (B < 2 || B > 4 || !t.plane[0] || t.width < 1 || int64_t{t.pitch[0]} < t.width * B) return MD_ERR_INVALID;
    // Without a frame record the row's width is unknown, so the target row is left alone and the
    // decode still counts as a success.
    if (!d->frameKept && ReadFrame(d) != MD_OK) return MD_OK;
    // Little-endian width of the frame, which may be narrower than the target.
    const int64_t frameWidth = d->frame[4] | int64_t{d->frame[5]} << 8;
    uint8_t palette[1024] = {0};
    // 256 entries of 4 bytes, fetched again for each row so that a palette changed by the codec
    // takes effect.
    if (MCodec_GetProp(d->codec, 0x1001, palette, 1024) != MD_OK) return MD_OK;
    const bool transparent = d->codec->frameTransparent != 0;
    const uint32_t key = d->codec->frameTransparentIndex & 255u;
    uint8_t* out = t.plane[0] + int64_t{row} * t.pitch[0];
    const int64_t n = std::min<int64_t>(t.width, frameWidth);
    for (int64_t x = 0; x < n; ++x, out += B) {
        const uint8_t index = indices[x];
        // A transparent index leaves the target pixel as it is, so earlier contents show through.
        // `out` still moves on, because the loop header advances it.
        if (transparent && index == key) continue;
        const uint8_t* e = palette + 4 * index;
        if (B == 2) {
            // 5-6-5 packing with entry byte 2 on top and byte 0 at the bottom, stored low byte
            // first. The entry {0xFF, 0x80, 0x10} gives 0x1000 | 0x0400 | 0x001F = 0x141F, written
            // as 1F 14.
            const uint16_t v = static_cast<uint16_t>(((e[2] >> 3) << 11) | ((e[1] >> 2) << 5) | (e[0] >> 3));
            out[0] = static_cast<uint8_t>(v), out[1] = static_cast<uint8_t>(v >> 8);
        } else {
            // 3-byte and 4-byte pixels have the byte order of the palette entry, so its first B
            // bytes are the pixel.
            std::memcpy(out, e, static_cast<size_t>(B));
        }
    }
    return MD_OK;
}

MdResult WrapperScanlines(MIDec* d, uint8_t* planes[3], int32_t pitches[3], int32_t* firstLine, int32_t* lineCount) {
    if (!d->codec) return MD_ERR_STATE;
    int32_t first = 0;
    // In this mode the codec decides which line comes next: *firstLine is not read, only written
    // with the codec's answer, unlike in DirectScanlines.
    const MdResult r = MCodec_DecodeScanlines(d->codec, planes, pitches, &first, lineCount);
    if (firstLine) *firstLine = first;
    // Expansion needs a successful decode, since it reads the indices just written to planes[0].
    if (r != MD_OK || !d->expandPalette) return r;
    return ExpandPalette(d, planes[0], first);
}

// ---- direct mode -------------------------------------------------------------------

MdResult DirectGet(MIDec* d, uint32_t id, void* buffer, uint32_t size) {
    switch (id) {
    case 0x100A: return tz_codec::PutProp(buffer, size, &d->crop, 16);
    case 0x1007: { const int32_t wh[2] = {d->outWidth, d->outHeight}; return tz_codec::PutProp(buffer, size, wh, 8); }
    case 3: return tz_codec::PutProp(buffer, size, &d->outputColour, 4);
    case 0x1008: return tz_codec::PutProp(buffer, size, &d->nativeColour, 4);
    case 4: return tz_codec::PutProp(buffer, size, &d->transparentIndex, 1);
    case 5: return tz_codec::PutProp(buffer, size, &d->colorimetry, 4);
    case 0x100B: return tz_codec::PutProp(buffer, size, &d->resizeMode, 4);
    case 0x100C: return tz_codec::PutProp(buffer, size, &d->rotation, 4);
    // The mirror (0x100D) can be set in direct mode but not read back.
    case 0x100D: case 0x2101: case 0x2102: return MD_ERR_UNSUPPORTED;
    // Ids not kept in this object are the component's business.
    default: return d->component ? CompGet(d, id, buffer, size) : MD_ERR_INVALID;
    }
}

MdResult DirectSet(MIDec* d, uint32_t id, void* buffer, uint32_t size) {
    uint32_t v = 0;
    switch (id) {
    case 0x100A: {
        if (!d->cropCapable) return MD_ERR_UNSUPPORTED;
        if (size < 16) return MD_ERR_INVALID;
        __tag_rect c;
        std::memcpy(&c, buffer, 16);
        // Rejects empty and reversed rectangles and anything outside the present output size, so
        // the size and the rotation should be set before the crop.
        if (c.left < 0 || c.left >= c.right || c.right > d->outWidth || c.top < 0 || c.top >= c.bottom ||
            c.bottom > d->outHeight)
            return MD_ERR_INVALID;
        d->crop = c;
        return MD_OK;
    }
    case 0x1007: {
        if (size < 8) return MD_ERR_INVALID;
        int32_t wh[2];
        std::memcpy(wh, buffer, 8);
        if (wh[0] < 1 || wh[1] < 1) return MD_ERR_INVALID;
        d->outWidth = wh[0], d->outHeight = wh[1];
        // The old crop was measured in the old size, so it is replaced by the full picture; a
        // caller who wants a crop sets it again.
        d->crop = __tag_rect{0, 0, wh[0], wh[1]};
        return MD_OK;
    }
    case 3: {
        if (tz_codec::PropWord(buffer, size, &v) != MD_OK) return MD_ERR_INVALID;
        Layout l;
        // The id is checked before anything is stored, so a refused colour leaves the output as it
        // was.
        if (LayoutOf(v, &l) != MD_OK) return MD_ERR_UNSUPPORTED;
        if (d->componentId == kNamedComponentId) return CompGet(d, 3, buffer, size);
        uint32_t old = MdUtilsNewColorID2Old(v);
        CompSet(d, 0x1008, &old, 4);
        d->outputColour = v;
        d->output = l;
        return MD_OK;
    }
    case 0x1008: case 1: return MD_ERR_UNSUPPORTED;
    case 4:
        // One byte is read; MIDec_SetProp has already refused sizes below 1.
        d->transparentIndex = *static_cast<uint8_t*>(buffer);
        return MD_OK;
    case 5:
        if (tz_codec::PropWord(buffer, size, &v) != MD_OK) return MD_ERR_INVALID;
        if (v != 0 && v != 0x1000 && v != 0x2000 && v != 0x3000) return MD_ERR_INVALID;
        d->colorimetry = v;
        // outputColour is left alone. If this makes the two ids differ, DirectScanlines goes
        // through the engine instead of copying rows.
        d->nativeColour = tz_codec::WithColorimetry(d->nativeColour, v);
        return MD_OK;
    case 0x100B:
        if (tz_codec::PropWord(buffer, size, &v) != MD_OK) return MD_ERR_INVALID;
        d->resizeMode = v;
        return MD_OK;
    case 0x100C: {
        if (tz_codec::PropWord(buffer, size, &v) != MD_OK) return MD_ERR_INVALID;
        // The value is absolute, not added to the present rotation; other angles are refused,
        // since the tables know quarter turns only.
        if (v != 0 && v != 90 && v != 180 && v != 270) return MD_ERR_INVALID;
        // Turned by the difference from the present rotation.
        const uint32_t turn = (v + 360 - d->rotation) % 360;
        // Must run before the swap below, because TurnCrop needs the size before the turn. Adding
        // 360 keeps the unsigned difference from wrapping: from 270 to 90 gives 180.
        d->crop = TurnCrop(d->crop, d->outWidth, d->outHeight, turn);
        if (turn == 90 || turn == 270) std::swap(d->outWidth, d->outHeight);
        d->rotation = v;
        d->orientation = OrientationCode(d->rotation, d->mirror);
        return MD_OK;
    }
    case 0x100D:
        if (tz_codec::PropWord(buffer, size, &v) != MD_OK) return MD_ERR_INVALID;
        if (v > 2) return MD_ERR_INVALID;
        // The crop is not mirrored: it names a rectangle of the finished output, so mirroring
        // changes which source pixels fall into it.
        d->mirror = v;
        d->orientation = OrientationCode(d->rotation, d->mirror);
        return MD_OK;
    case 0x1803:
        if (tz_codec::PropWord(buffer, size, &v) != MD_OK) return MD_ERR_INVALID;
        // A separate flag, because 0 is a valid alpha; without it the engine gets 255.
        d->alphaSet = 1;
        d->alphaValue = v;
        return MD_OK;
    // Refused here rather than passed on to the component by the default case.
    case 0x1301: case 0x1302: case 0x1304: case 0x1305: case 0x1306: case 0x4001: case 0x4002:
        return MD_ERR_UNSUPPORTED;
    default: return d->component ? CompSet(d, id, buffer, size) : MD_ERR_INVALID;
    }
}

// Scale factor of the decode: the largest reduction that keeps the output's size.
int32_t DecodeFactor(const MIDec* d) {
    const int64_t pw = d->pictureRect.right, ph = d->pictureRect.bottom;
    // Only JPEG pictures of at least 16 x 16 are decoded reduced. A given component created with
    // format 0 is therefore decoded at full size.
    if (d->fileFormat != MD_FILE_JPEG || pw < 16 || ph < 16) return 1;
    const bool swap = QuarterTurn(d->orientation);
    // After a quarter turn the output height runs along the source width, so the sizes are
    // compared crosswise.
    const double rx = static_cast<double>(swap ? d->outHeight : d->outWidth) / static_cast<double>(pw);
    const double ry = static_cast<double>(swap ? d->outWidth : d->outHeight) / static_cast<double>(ph);
    // The larger ratio decides, so neither side is decoded smaller than the output. For 4000 x
    // 3000 to 900 x 600 the ratios are 0.225 and 0.2, so the factor is 4 and the decode is 1000 x
    // 750.
    const double ratio = std::max(rx, ry);
    return ratio <= 0.125 ? 8 : ratio <= 0.25 ? 4 : ratio <= 0.5 ? 2 : 1;
}

// Sets the component to deliver `rect` (scaled pixels) of a picture decoded at 1 / f;
// answers what it will deliver.
MdResult AskComponent(MIDec* d, const __tag_rect& rect, int32_t f, __tag_rect* delivered) {
    // The component takes its rectangle in full-size pixels, so the scaled one is multiplied back
    // and cut at the picture's edge. With a width of 1001 and f = 4, the scaled width is 251 and
    // the right edge 1004 becomes 1001.
    const int64_t pw = d->pictureRect.right, ph = d->pictureRect.bottom;
    __tag_rect pic{static_cast<int32_t>(std::min<int64_t>(int64_t{rect.left} * f, pw)),
                   static_cast<int32_t>(std::min<int64_t>(int64_t{rect.top} * f, ph)),
                   static_cast<int32_t>(std::min<int64_t>(int64_t{rect.right} * f, pw)),
                   static_cast<int32_t>(std::min<int64_t>(int64_t{rect.bottom} * f, ph))};
    MdResult r = CompSet(d, 0x1006, &pic, 16);
    // The size tells the component the reduction: 1001 pixels at f = 4 are asked for as 251. The
    // bitmap source is not asked, as it is used at factor 1.
    if (r == MD_OK && d->componentId != kBitmapSourceId) {
        int32_t wh[2] = {static_cast<int32_t>(std::max<int64_t>(CeilDiv(pic.right, f) - pic.left / f, 1)),
                         static_cast<int32_t>(std::max<int64_t>(CeilDiv(pic.bottom, f) - pic.top / f, 1))};
        r = CompSet(d, 0x1007, wh, 8);
    }
    // Read back because the component may answer with a different rectangle from the one asked
    // for; BandFor checks it and MakeBand sizes the block by it.
    if (r == MD_OK) r = CompGet(d, 0x1006, delivered, 16);
    return r;
}

// Lays out a band record for a delivered rectangle, remade from the memory context when
// it has to grow.
MdResult MakeBand(MIDec* d, BandRecord* b, const __tag_rect& rect) {
    // The component may need its rows and lines rounded up to a unit; if it names none, 1 leaves
    // the size as it is.
    int32_t align[2] = {1, 1};
    if (CompGet(d, 0xFF01, align, 8) != MD_OK || align[0] < 1 || align[1] < 1) align[0] = align[1] = 1;
    const Layout& n = d->native;
    const int64_t w = std::max<int64_t>(RoundUp(int64_t{rect.right} - rect.left, align[0]), 1);
    const int64_t h = std::max<int64_t>(RoundUp(int64_t{rect.bottom} - rect.top, align[1]), 1);
    const uint32_t family = d->nativeColour >> 28;
    const bool rgb = family == 1 || family == 3;
    // RGB rows are padded to 4 bytes and others to 16: 10 pixels of 24 bits take 32 bytes, 100
    // pixels of 8 bits take 112.
    int64_t pitch[3] = {rgb ? ((int64_t{n.bits} * w + 31) >> 5) * 4 : RoundUp(w * (n.bits / 8), 16), 0, 0};
    int64_t rows[3] = {h, 0, 0};
    // Number of chroma planes in memory: none, one plane of pairs, or two separate planes.
    const int chromaPlanes = n.planes != 3 ? 0 : n.step == 2 ? 1 : 2;
    for (int k = 1; k <= chromaPlanes; ++k) {
        // A row of pairs gets the pitch of the luma row; separate chroma rows shrink with the
        // horizontal subsampling.
        pitch[k] = n.step == 2 ? pitch[0] : CeilDiv(pitch[0], n.hSub);
        rows[k] = CeilDiv(h, n.vSub);
    }
    // The component's own geometry, when it tells it, is never cut short.
    int32_t theirPitch[3] = {0, 0, 0};
    uint32_t theirSize[3] = {0, 0, 0};
    if (CompGet(d, 0x1505, theirPitch, 12) == MD_OK && CompGet(d, 0x1504, theirSize, 12) == MD_OK) {
        for (int k = 0; k <= chromaPlanes; ++k) {
            if (theirPitch[k] > 0) {
                pitch[k] = std::max<int64_t>(pitch[k], theirPitch[k]);
                // The plane's size divided by its pitch, rounded up, gives the rows the component
                // may write, which can be more than the rectangle has.
                rows[k] = std::max<int64_t>(rows[k], CeilDiv(theirSize[k], theirPitch[k]));
            }
        }
    }
    uint64_t offset[3] = {0, 0, 0}, total = 0;
    for (int k = 0; k <= chromaPlanes; ++k) {
        offset[k] = total;
        // 16 bytes to place the plane (below).
        total += static_cast<uint64_t>(pitch[k]) * static_cast<uint64_t>(rows[k]) + 16;
    }
    // Checked while the numbers are still 64-bit; the casts to int32_t further down rely on it.
    if (pitch[0] > INT32_MAX || total > tz_codec::kMaxBlockBytes) return MD_ERR_NOMEM;
    // The block only grows. The old one is freed before the new one is allocated, as its pixels
    // are about to be replaced and the two need not exist together.
    if (total > b->bytes) {
        MMgrFree(d->memory, b->block);
        b->block = static_cast<uint8_t*>(MMgrAlloc(d->memory, static_cast<int32_t>(total)));
        // Capacity 0 after a failure makes the next call allocate again instead of using the null
        // block.
        b->bytes = b->block ? total : 0;
        if (!b->block) {
            b->factor = 0;
            return MD_ERR_NOMEM;
        }
    }
    std::memset(b->block, 0, static_cast<size_t>(total));
    // Each plane placed so that its origin (source pixel (0, 0)) is 16-byte aligned, as a
    // whole picture's would be: the engine picks its widest loops by that alignment.
    auto place = [&](int k, int64_t originBytes) {
        uint8_t* at = b->block + offset[k];
        const uintptr_t origin = reinterpret_cast<uintptr_t>(at) - static_cast<uintptr_t>(originBytes);
        // Moves the plane up by 0 to 15 bytes, which the 16 spare bytes cover. If `at` is 4 modulo
        // 16 and originBytes is 10, the origin is at 10 modulo 16, so 6 is added and the origin
        // lands on 0.
        return at + ((16u - (origin & 15u)) & 15u);
    };
    for (int k = 0; k < 3; ++k) b->plane[k] = nullptr, b->pitch[k] = 0;
    b->plane[0] = place(0, int64_t{rect.left} * (n.bits / 8) + int64_t{rect.top} * pitch[0]);
    b->pitch[0] = static_cast<int32_t>(pitch[0]);
    // Divide before multiplying: left / hSub is the chroma column and step turns it into bytes.
    // Left 10 with hSub 2 and step 2 is column 5, byte 10.
    const int64_t chromaOrigin = int64_t{rect.left} / n.hSub * n.step;
    if (chromaPlanes == 2) {
        for (int k = 1; k < 3; ++k) {
            b->plane[k] = place(k, chromaOrigin + int64_t{rect.top} / n.vSub * pitch[k]);
            b->pitch[k] = static_cast<int32_t>(pitch[k]);
        }
    } else if (chromaPlanes == 1) {
        // One plane of chroma pairs: V first for ...2, U first for ...3.
        const bool vFirst = (d->nativeColour & 1u) == 0;
        uint8_t* pairs = place(1, chromaOrigin + int64_t{rect.top} / n.vSub * pitch[1]);
        b->plane[vFirst ? 2 : 1] = pairs;
        b->plane[vFirst ? 1 : 2] = pairs + 1;
        b->pitch[1] = b->pitch[2] = static_cast<int32_t>(pitch[1]);
    }
    // The factor is not set here: the layout is ready but holds no pixels until BandFor has
    // decoded into it.
    b->rect = rect;
    return MD_OK;
}

// A band record holding at least `need` of the picture decoded at 1 / f: one kept from
// an earlier call, or the other record decoded anew.
MdResult BandFor(MIDec* d, const __tag_rect& need, int32_t f, BandRecord** out) {
    // The band decoded last is tried first. An empty record has factor 0 and cannot match, since f
    // is at least 1.
    for (int i = 0; i < 2; ++i) {
        const BandRecord& b = d->band[(d->current + static_cast<uint32_t>(i)) % 2];
        if (b.factor == f && b.rect.left <= need.left && b.rect.top <= need.top && b.rect.right >= need.right &&
            b.rect.bottom >= need.bottom) {
            *out = &d->band[(d->current + static_cast<uint32_t>(i)) % 2];
            return MD_OK;
        }
    }
    // The new band replaces the one decoded earlier, so the most recent one survives. The record
    // is marked empty first, so that a failure on the way does not leave it claiming pixels it
    // lacks.
    d->current ^= 1u;
    BandRecord* b = &d->band[d->current];
    b->factor = 0;
    __tag_rect delivered;
    MdResult r = AskComponent(d, need, f, &delivered);
    if (r != MD_OK) return r;
    // What the component delivers must cover what was asked for.
    if (delivered.left > need.left || delivered.top > need.top || delivered.right < need.right ||
        delivered.bottom < need.bottom)
        return MD_ERR_FAILED;
    if ((r = MakeBand(d, b, delivered)) != MD_OK) return r;
    // The whole delivered rectangle is read in one call, with lines counted from the rectangle's
    // top.
    int32_t first = 0, count = delivered.bottom - delivered.top;
    r = OpsOf(d->component)->scanlines(d->component, b->plane, b->pitch, &first, &count);
    if (r != MD_OK) return r;
    // Only now, after a successful decode, may the record be found by later calls.
    b->factor = f;
    *out = b;
    return MD_OK;
}

// Planes whose origin is pixel (x, y) of a picture laid out as `l`, given planes that
// start at pixel (left, top).
void OriginPlanes(uint8_t* const planes[3], const int32_t pitches[3], const Layout& l, int64_t left, int64_t top,
                  uint8_t* out[3]) {
    // Moves back by the bytes before (left, top), so code can address a pixel by its place in the
    // whole picture. The results may point outside the block and serve as bases for offsets, not
    // for reading at their own address.
    const int64_t B = l.bits / 8;
    out[0] = Offset(planes[0], -(left * B + top * pitches[0]));
    out[1] = out[2] = nullptr;
    if (l.planes != 3) return;
    for (int k = 1; k < 3; ++k)
        out[k] = Offset(planes[k], -(left / l.hSub * l.step + top / l.vSub * pitches[k]));
}

// Rectangle grown by the margin, to whole chroma samples, within the picture.
__tag_rect Widen(const __tag_rect& r, const Layout& l, int64_t w, int64_t h, int64_t margin) {
    auto down = [](int64_t v, int64_t m) { return v / m * m; };
    // Left and top go down and right and bottom go up to the chroma grid, so no chroma sample is
    // split. With margin 4 and hSub 2, columns 13 to 21 become 8 to 26, then are cut at the width.
    return __tag_rect{static_cast<int32_t>(down(std::max<int64_t>(r.left - margin, 0), l.hSub)),
                      static_cast<int32_t>(down(std::max<int64_t>(r.top - margin, 0), l.vSub)),
                      static_cast<int32_t>(std::min<int64_t>(RoundUp(r.right + margin, l.hSub), w)),
                      static_cast<int32_t>(std::min<int64_t>(RoundUp(r.bottom + margin, l.vSub), h))};
}

// Rows and columns of a band copied into the caller's planes (no engine).
void CopyStraight(const MIDec* d, const BandRecord& b, const __tag_rect& rows, uint8_t* planes[3],
                  const int32_t pitches[3]) {
    // Requires equal native and output colours, so one layout describes both sides; the band must
    // cover `rows`.
    const Layout& l = d->native;
    const int64_t B = l.bits / 8;
    const size_t bytes = static_cast<size_t>((int64_t{rows.right} - rows.left) * B);
    for (int64_t y = rows.top; y < rows.bottom; ++y)
        std::memcpy(planes[0] + (y - rows.top) * pitches[0],
                    b.plane[0] + (y - b.rect.top) * b.pitch[0] + (rows.left - b.rect.left) * B, bytes);
    if (l.planes != 3) return;
    // The caller's chroma starts at the sample containing the first row, and a half-used last row
    // counts in full: rows 4 to 7 with vSub 2 copy chroma rows 2 and 3.
    const int64_t cTop = rows.top / l.vSub, cRows = CeilDiv(int64_t{rows.bottom} - rows.top, l.vSub);
    const int64_t cLeft = rows.left / l.hSub - b.rect.left / l.hSub;
    const size_t cBytes = static_cast<size_t>(CeilDiv(int64_t{rows.right} - rows.left, l.hSub) * l.step);
    const bool pairs = l.step == 2;
    // For pairs the copy starts at the lower of the two pointers: U for odd ids, V for even ones.
    // One pass then moves both components, and the loop ends after it.
    const int first = pairs ? (d->nativeColour & 1u ? 1 : 2) : 1;
    for (int k = first; k < 3; ++k) {
        for (int64_t i = 0; i < cRows; ++i)
            std::memcpy(planes[k] + i * pitches[k],
                        b.plane[k] + (cTop + i - b.rect.top / l.vSub) * b.pitch[k] + cLeft * l.step, cBytes);
        if (pairs) break;
    }
}

// Converts the block of output rows [y0, y1) into a scratch of the caller's layout (its
// pitches and alignment), then copies rows [from, to) of it into the caller's planes,
// which start at output row `top` (the origins in `dest`).
template <typename Convert>
MdResult ScratchBlock(MIDec* d, const Layout& o, const int32_t pitches[3], uint8_t* const dest[3], int64_t y0, int64_t y1,
                      int64_t from, int64_t to, uint8_t* const planes[3], Convert convert) {
    // An empty range is not an error: the block has nothing to give to the caller.
    if (from >= to) return MD_OK;
    const int planesUsed = o.planes == 3 ? 3 : 1;
    int64_t rowsOf[3], offset[3], total = 0;
    for (int k = 0; k < planesUsed; ++k) {
        const int64_t div = k == 0 ? 1 : o.vSub;
        // First row rounded down and last row rounded up, so a chroma row used in part has room in
        // the scratch.
        rowsOf[k] = CeilDiv(y1, div) - y0 / div;
        offset[k] = total;
        total += rowsOf[k] * std::abs(int64_t{pitches[k]}) + 16;
    }
    if (total > int64_t{tz_codec::kMaxBlockBytes}) return MD_ERR_NOMEM;
    auto* block = static_cast<uint8_t*>(MMgrAlloc(d->memory, static_cast<int32_t>(total)));
    if (!block) return MD_ERR_NOMEM;
    std::memset(block, 0, static_cast<size_t>(total));
    uint8_t* scratch[3] = {nullptr, nullptr, nullptr};
    for (int k = 0; k < planesUsed; ++k) {
        const int64_t div = k == 0 ? 1 : o.vSub;
        // The scratch's row y0 / div sits where the caller's origin alignment puts it.
        const uintptr_t want = reinterpret_cast<uintptr_t>(dest[k]) + static_cast<uintptr_t>(y0 / div * pitches[k]);
        uint8_t* base = block + offset[k];
        // Gives each scratch row the same address modulo 16 as the caller's row would have,
        // because the engine's choice of loop, and so its pixels, can depend on it. At most 15
        // bytes are used of the 16 spare ones.
        base += (want - reinterpret_cast<uintptr_t>(base)) & 15u;
        scratch[k] = Offset(base, -(y0 / div * int64_t{pitches[k]}));
    }
    if (o.planes == 3 && o.step == 2) {
        // One plane of chroma pairs: the two pointers one byte apart, as the caller's.
        const int64_t gap = planes[2] - planes[1];
        // Aligning planes 1 and 2 separately would put them in different places; the upper pointer
        // is derived from the lower one so that both address the same pairs.
        if (gap == 1 || gap == -1) scratch[gap == 1 ? 2 : 1] = Offset(scratch[gap == 1 ? 1 : 2], 1);
    }
    // The whole block is converted although only rows [from, to) are copied; converting fewer rows
    // would change the result.
    MdResult r = convert(scratch, pitches, y0, y1);
    const int64_t B = o.bits / 8, L = d->crop.left, W = int64_t{d->crop.right} - d->crop.left;
    for (int k = 0; k < planesUsed && r == MD_OK; ++k) {
        if (o.step == 2 && k == 2) break;  // the pair plane once, from its lower pointer
        const int kk = o.step == 2 && k == 1 ? (planes[2] < planes[1] ? 2 : 1) : k;
        const int64_t div = k == 0 ? 1 : o.vSub;
        // The origins stand for output column 0, so the crop's left edge has to be skipped on both
        // sides.
        const int64_t skip = k == 0 ? L * B : L / o.hSub * o.step;
        const int64_t bytes = k == 0 ? W * B : CeilDiv(W, o.hSub) * o.step;
        // Rows are counted in the whole output, for chroma in chroma rows: from 6 to 8 with vSub 2
        // copies chroma row 3 alone.
        for (int64_t y = from / div; y < CeilDiv(to, div); ++y)
            std::memcpy(Offset(dest[kk], y * pitches[kk] + skip), Offset(scratch[kk], y * pitches[kk] + skip),
                        static_cast<size_t>(bytes));
    }
    MMgrFree(d->memory, block);
    return r;
}

MdResult DirectScanlines(MIDec* d, uint8_t* planes[3], int32_t pitches[3], int32_t* firstLine, int32_t* lineCount) {
    const __tag_rect c = d->crop;
    if (c.left < 0 || c.top < 0 || c.left >= c.right || c.top >= c.bottom || c.right > d->outWidth ||
        c.bottom > d->outHeight)
        return MD_ERR_STATE;
    if (!planes[0] || !pitches || pitches[0] < 1) return MD_ERR_INVALID;
    if (d->output.planes == 3 && (!planes[1] || !planes[2] || pitches[1] < 1 || pitches[2] < 1)) return MD_ERR_INVALID;
    const int64_t count = *lineCount;
    const int64_t cropHeight = int64_t{c.bottom} - c.top;
    const int64_t start = count == cropHeight ? c.top : int64_t{c.top} + (firstLine ? *firstLine : 0);
    if (count < 1 || start < c.top || start >= c.bottom) return MD_ERR_INVALID;
    // A band reaching past the crop's end is shortened, and the number of rows really written goes
    // back in *lineCount.
    const __tag_rect rows{c.left, static_cast<int32_t>(start), c.right,
                          static_cast<int32_t>(std::min<int64_t>(start + count, c.bottom))};

    const int32_t f = DecodeFactor(d);
    __tag_rect whole;
    // Asks for the whole picture first, so that the size read next is that of the entire scaled
    // picture, which the engine's source description needs. BandFor sets the component to the
    // smaller rectangle afterwards.
    MdResult r = AskComponent(d, __tag_rect{0, 0, static_cast<int32_t>(CeilDiv(d->pictureRect.right, f)),
                                            static_cast<int32_t>(CeilDiv(d->pictureRect.bottom, f))},
                              f, &whole);
    int32_t size[2] = {0, 0};
    if (r == MD_OK) r = CompGet(d, 0x1007, size, 8);
    if (r != MD_OK) return r;
    if (size[0] < 1 || size[1] < 1) return MD_ERR_FAILED;
    d->componentRect = whole;
    d->delivered[0] = size[0], d->delivered[1] = size[1];
    const bool turned = d->rotation != 0 || d->mirror != 0;

    // Nothing to convert, turn or scale: the rows go straight from the band to the caller. No
    // margin is needed as no neighbouring pixels are read.
    if (d->outputColour == d->nativeColour && !turned && size[0] == d->outWidth && size[1] == d->outHeight) {
        BandRecord* b = nullptr;
        if ((r = BandFor(d, Widen(rows, d->native, size[0], size[1], 0), f, &b)) != MD_OK) return r;
        CopyStraight(d, *b, rows, planes, pitches);
        *lineCount = rows.bottom - rows.top;
        return MD_OK;
    }

    const Layout& n = d->native;
    const Layout& o = d->output;
    const bool quarter = d->rotation == 90 || d->rotation == 270;
    int32_t dw = d->outWidth, dh = d->outHeight, sw = size[0], sh = size[1];
    if (turned) {
        // Turned pictures are described to the engine with even sizes where chroma is halved.
        // After a quarter turn the output width runs along the source height, so vSub decides for
        // it: 101 becomes 102.
        if ((quarter ? n.vSub : n.hSub) == 2 || o.hSub == 2) dw += dw & 1;
        if ((quarter ? n.hSub : n.vSub) == 2 || o.vSub == 2) dh += dh & 1;
        // The source is rounded down instead, since there is no pixel beyond its edge to round up
        // to: 101 becomes 100.
        if (n.hSub == 2 && sw >= 2) sw &= ~1;
        if (n.vSub == 2 && sh >= 2) sh &= ~1;
    }
    MPPImageDesc dst{d->outputColour, dw, dh, nullptr};
    MPPImageDesc src{d->nativeColour, sw, sh, nullptr};
    MPPParams params;
    // Clears any padding too, because the parameters are compared byte by byte with the kept ones.
    std::memset(&params, 0, sizeof params);
    uint32_t method = d->resizeMode;
    // Method 8 means choose here: 2 if the output has less than 80 percent of the source's pixels,
    // otherwise 1. 800 x 600 from 1000 x 750 is 4.8 million against 6 million, so 2.
    if (method == 8)
        method = static_cast<uint64_t>(int64_t{dw} * dh) * 10 < static_cast<uint64_t>(int64_t{sw} * sh) * 8 ? 2 : 1;
    // Nothing to scale: each output pixel is one source pixel.
    const bool sameSize = quarter ? dw == sh && dh == sw : dw == sw && dh == sh;
    params.resizeMethod = sameSize ? 1 : method;
    params.orientation = EngineOrientation(d->rotation, d->mirror);
    params.blockMode = 256;
    params.alpha = d->alphaSet ? d->alphaValue : 255;
    // A missing wrapper means the keys describe no living engine, so it is tested before they are
    // compared.
    const bool sameKey = d->wrapper && std::memcmp(&dst, &d->keyDestination, sizeof dst) == 0 &&
                         std::memcmp(&src, &d->keySource, sizeof src) == 0 &&
                         std::memcmp(&params, &d->keyParams, sizeof params) == 0;
    if (!sameKey) {
        MdPPWrapperDestroy(d->wrapper);
        d->wrapper = nullptr;
        d->engine = nullptr;
        // The keys are kept apart from the copies passed below, so whatever the call does to
        // those, the next comparison sees the values built here.
        d->keyDestination = dst, d->keySource = src, d->keyParams = params;
        MPPImageDesc dcopy = dst, scopy = src;
        MPPParams pcopy = params;
        if ((r = MdPPWrapperCreateEx(d->manager, &d->wrapper, &dcopy, &scopy, &pcopy, &d->engine)) != MD_OK) {
            d->wrapper = nullptr;
            return r;
        }
    }
    // The engine splits a rectangle into 4-row blocks from its top and single rows at its
    // edges, and the two give different pixels: every piece converted here starts and ends
    // at the crop's edges or on the 4-row grid, so that any band gives the rows one band
    // of the whole crop gives. A band edge off the grid takes its block from a scratch.
    const int64_t a = rows.top, b = rows.bottom;
    auto onGrid = [&](int64_t y, int64_t edge) { return y == edge || y % 4 == 0; };
    // Start and end of what has to be converted. With the crop from 2 to 50 and rows 10 to 21, ea
    // is 8 and eb is 24; near the crop's edges the block is cut there, so row 3 starts from 2 and
    // not from 0.
    const int64_t ea = onGrid(a, c.top) ? a : std::max<int64_t>(a / 4 * 4, c.top);
    const int64_t eb = onGrid(b, c.bottom) ? b : std::min<int64_t>((b / 4 + 1) * 4, c.bottom);
    __tag_rect need{0, 0, 0, 0};
    __tag_rect all{c.left, static_cast<int32_t>(ea), c.right, static_cast<int32_t>(eb)};
    // The engine translates the output rectangle into the source rectangle it will read, taking
    // scaling and turning into account.
    if (MPPAlign(d->engine, &all, &need) != 0) return MD_ERR_INVALID;
    BandRecord* band = nullptr;
    // One band serves all the pieces below, so it is fetched for the widened rows [ea, eb) and not
    // only for the rows asked for.
    if ((r = BandFor(d, Widen(need, n, sw, sh, kMargin), f, &band)) != MD_OK) return r;
    uint8_t* source[3];
    // With virtual origins on both sides, pieces can be given in coordinates of the whole output,
    // and the engine finds source pixels by their place in the whole picture.
    OriginPlanes(band->plane, band->pitch, n, band->rect.left, band->rect.top, source);
    uint8_t* dest[3];
    OriginPlanes(planes, pitches, o, rows.left, rows.top, dest);
    auto convert = [&](uint8_t* const to[3], const int32_t toPitch[3], int64_t y0, int64_t y1) -> MdResult {
        const __tag_rect piece{c.left, static_cast<int32_t>(y0), c.right, static_cast<int32_t>(y1)};
        return static_cast<MdResult>(MPProcess(d->engine, to, &piece, toPitch, source, band->pitch));
    };
    const int64_t t1 = std::min<int64_t>((a / 4 + 1) * 4, c.bottom);  // end of a's block
    const int64_t s0 = std::max<int64_t>(b / 4 * 4, c.top);           // start of b's block
    const bool topPart = ea < a, bottomPart = eb > b;
    // For rows 9 to 11 both edges fall into the block 8 to 12, so ea and s0 are 8. It is converted
    // once; the two-edge path would convert it twice and copy rows the caller did not ask for.
    if (topPart && bottomPart && s0 == ea) {
        // The band lies inside one block.
        if ((r = ScratchBlock(d, o, pitches, dest, ea, eb, a, b, planes, convert)) != MD_OK) return r;
    } else {
        // What remains between the edge blocks goes directly into the caller's planes. For rows 10
        // to 21, rows 10 and 11 come from the scratch 8 to 12, rows 12 to 19 are converted in
        // place, and row 20 comes from the scratch 20 to 24.
        int64_t m0 = a, m1 = b;
        if (topPart) {
            if ((r = ScratchBlock(d, o, pitches, dest, ea, t1, a, t1, planes, convert)) != MD_OK) return r;
            m0 = t1;
        }
        if (bottomPart) {
            if ((r = ScratchBlock(d, o, pitches, dest, s0, eb, s0, b, planes, convert)) != MD_OK) return r;
            m1 = s0;
        }
        // The middle can be empty: rows 10 to 12 are finished by the top block alone.
        if (m0 < m1 && (r = convert(dest, pitches, m0, m1)) != MD_OK) return r;
    }
    *lineCount = rows.bottom - rows.top;
    return MD_OK;
}

}  // namespace

extern "C" {

MdResult MIDec_Create(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat, MIDec** out) {
    return Create(manager, stream, nullptr, fileFormat, 0, nullptr, 0, nullptr, out);
}

MdResult MIDec_CreateEx(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat, uint32_t value, const uint32_t* skip,
                        int32_t skipCount, MIDec** out) {
    return Create(manager, stream, nullptr, fileFormat, value, skip, skipCount, nullptr, out);
}

MdResult MIDec_CreateWithFileName(ZOLN_CMgr* manager, MStream* stream, const char* fileName, uint32_t fileFormat,
                                  MIDec** out) {
    return Create(manager, stream, fileName, fileFormat, 0, nullptr, 0, nullptr, out);
}

MdResult MIDec_CreateExWithFileName(ZOLN_CMgr* manager, MStream* stream, const char* fileName, uint32_t fileFormat,
                                    uint32_t value, const uint32_t* skip, int32_t skipCount, MIDec** out) {
    return Create(manager, stream, fileName, fileFormat, value, skip, skipCount, nullptr, out);
}

// For a component the caller has already opened: no stream is read and the component is not
// destroyed with the decoder, so the caller must keep it alive until MIDec_Destroy and release it
// afterwards.
MdResult MIDec_CreateWithCodec(ZOLN_CMgr* manager, uint32_t fileFormat, MCodecComponent component, MIDec** out) {
    if (!component) return MD_ERR_INVALID;
    return Create(manager, nullptr, nullptr, fileFormat, 0, nullptr, 0, component, out);
}

MdResult MIDec_GetProp(MIDec* d, uint32_t id, void* buffer, int32_t size) {
    if (!d || !buffer) return MD_ERR_INVALID;
    if (d->wrapperMode) return WrapperGet(d, id, buffer, size);
    // A negative size is treated as 0, so it cannot turn into a huge unsigned one.
    return DirectGet(d, id, buffer, size < 0 ? 0 : static_cast<uint32_t>(size));
}

MdResult MIDec_SetProp(MIDec* d, uint32_t id, void* buffer, int32_t size) {
    if (!d || !buffer) return MD_ERR_INVALID;
    if (d->wrapperMode) return WrapperSet(d, id, buffer, size);
    // The wrapper path checks sizes for itself; DirectSet relies on this test, for instance when
    // it reads a single byte for property 4.
    if (size < 1) return MD_ERR_INVALID;
    return DirectSet(d, id, buffer, static_cast<uint32_t>(size));
}

// Writes the next rows into the caller's planes. The pointers to the planes and to the line count
// are required, while firstLine may be null.
MdResult MIDec_Scanlines(MIDec* d, uint8_t* planes[3], int32_t pitches[3], int32_t* firstLine, int32_t* lineCount) {
    if (!d || !planes || !lineCount) return MD_ERR_INVALID;
    if (d->wrapperMode) return WrapperScanlines(d, planes, pitches, firstLine, lineCount);
    return DirectScanlines(d, planes, pitches, firstLine, lineCount);
}

// Also cleans up after a failed creation, so it must cope with members still zero. A null decoder
// is accepted.
MdResult MIDec_Destroy(MIDec* d) {
    if (!d) return MD_OK;
    if (d->codec) MCodec_Destroy(d->codec);
    if (d->component && d->ownsComponent) OpsOf(d->component)->destroy(d->component);
    MdPPWrapperDestroy(d->wrapper);
    // The bands belong to the memory context and are returned before it is closed.
    for (BandRecord& b : d->band) MMgrFree(d->memory, b.block);
    // The decoder itself lives in this context, so the pointer is saved before d is freed; the
    // context has to go last.
    MMgr* memory = d->memory;
    MMgrFree(memory, d);
    MMgrUninit(memory);
    return MD_OK;
}

}  // extern "C"
