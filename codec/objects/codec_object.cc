// The codec object: finds and opens the component for a stream, keeps the colour its
// caller wants (converting when the component delivers another), and answers or forwards
// properties.
#include <cstring>

#include "codec/components/component_util.h"
#include "codec/components/stream_guard.h"
#include "codec/objects/codec_internal.h"

using namespace tz_codec;

namespace tz_codec {

// Creates decoder objects, answers or forwards their properties and tears codec objects down.
// CreateDecoder settles the file type, collects component ids and lets OpenCandidates keep the
// first that opens, then copies colour, size and palette into the object. Setting property 3
// rebuilds the converter that later band decoding uses, and property 0x100A switches a JPEG
// decoder to post-processor mode, which MCodec_DecodeScanlines checks on each call. NewCodec and
// MCodec_Destroy serve encoders too.
uint32_t SubtypeOf(uint32_t format) {
    switch (format) {
    case MD_FILE_BMP: return 1;
    case MD_FILE_JPEG: return 2;
    case MD_FILE_GIF: return 3;
    case MD_FILE_PNG: return 4;
    case MD_FILE_WBMP: return 5;
    case MD_FILE_TIFF: return 6;
    case MD_FILE_SWF: return 7;
    case MD_FILE_SVG: return 8;
    case MD_FILE_ICO: return 9;
    case MD_FILE_MBITMAP: return 10;
    default: return 0;
    }
}

MCodec* NewCodec(ZOLN_CMgr* manager, uint32_t decoder) {
    const MMemMgr pool = CodecPool(manager);
    auto* c = static_cast<MCodec*>(MMemAlloc(pool, sizeof(MCodec)));
    if (!c) return nullptr;
    // MCodec_Destroy and the lazy allocations rely on null pointers and zero flags for whatever
    // has not been set up yet.
    std::memset(static_cast<void*>(c), 0, sizeof *c);
    if (MMgrInit(pool, &c->memory) != MD_OK) {
        MMemFree(pool, c);
        return nullptr;
    }
    if (FastMemoryFlag(manager)) MMgrSetIramMgr(c->memory);
    c->manager = manager;
    c->transparentIndex = 255;
    c->supportTransparency = 1;
    c->isDecoder = decoder;
    // SetPostProcessColour and SetEncoderSourceColour ignore this value until property 5 has set
    // colorimetrySet.
    c->colorimetry = 0x1000;
    c->resizeMode = 2;
    return c;
}

namespace {

// Stands for a stream recognised as WBMP whose file name has a different extension. The component
// lookup treats it like an unknown type.
constexpr uint32_t kWbmpUnnamed = 0xFFFFFFFFu;

bool Skipped(uint32_t id, const uint32_t* skip, int32_t n) {
    if (!skip || n < 1) return false;
    for (int32_t i = 0; i < n; ++i) {
        if (skip[i] == id) return true;
    }
    return false;
}

uint32_t Word(const void* buffer) {
    uint32_t v;
    // Copied bytewise, so the caller's buffer may have any alignment.
    std::memcpy(&v, buffer, 4);
    return v;
}

// Carries the differences between the public creation functions into the one shared routine.
struct DecoderOptions {
    uint32_t componentId;  // 0: by the file's type
    const char* fileName;
    uint32_t fileFormat;   // 0: sniffed
    bool askTransparency;  // read 0x1401 and 0x1402
    const uint32_t* skip;
    int32_t skipCount;
    bool any;  // an unknown type asks for every decoder
};

MdResult OpenCandidates(MCodec* c, MStream* stream, const uint32_t* ids, uint32_t n, const DecoderOptions& o) {
    MdResult last = MD_ERR_UNSUPPORTED;
    bool tried = false;
    // The list ends at its first zero id, even when n is larger.
    for (uint32_t i = 0; i < n && ids[i] != 0; ++i) {
        if (Skipped(ids[i], o.skip, o.skipCount)) continue;
        tried = true;
        void* comp = nullptr;
        const int32_t cr = ZOLN_CreateComponent(c->manager, ids[i], &comp);
        // A component that cannot be created ends the search. Only a failed open moves on to the
        // next candidate.
        if (cr != 0) return static_cast<MdResult>(cr);
        if (!comp) return MD_ERR_FAILED;
        const MdResult r = OpsOf(comp)->open(comp, stream);
        if (r == MD_OK) {
            // From here the codec owns the component and MCodec_Destroy releases it. Candidates
            // that fail to open are destroyed in this loop.
            c->component = comp;
            return MD_OK;
        }
        OpsOf(comp)->destroy(comp);
        last = r;
    }
    // When nothing was tried, because the list was empty or all of it was skipped, the answer is
    // MD_ERR_INVALID. Otherwise it is the error of the last candidate that refused the stream.
    return tried ? last : MD_ERR_INVALID;
}

MdResult CreateDecoder(ZOLN_CMgr* manager, MStream* stream, const DecoderOptions& o, MCodec** out) {
    if (!manager || !stream || !out) return MD_ERR_INVALID;
    StreamPosition entry(stream);
    MCodec* c = NewCodec(manager, 1);
    if (!c) return MD_ERR_NOMEM;
    MdResult r = MD_OK;
    uint32_t type = o.fileFormat;
    if (type == 0) {
        // The result is not checked: a type still 0 afterwards is handled as unknown in the lookup
        // below.
        MdUtilsGetImgInfo(stream, &type, nullptr, nullptr);
        if (o.fileName && type == MD_FILE_WBMP) {
            const char* dot = MSCsRChr(o.fileName, '.');
            // "photo.dat" loses the WBMP type, while "photo.WBMP" and a name without a dot keep
            // it.
            if (dot && MSCsICmp(dot, ".WBMP") != 0) type = kWbmpUnnamed;
        }
    }
    c->fileFormat = type;
    uint32_t ids[10] = {0};
    // An explicit component id bypasses the lookup, so even an unknown file type can be opened
    // this way.
    if (o.componentId) {
        ids[0] = o.componentId;
    } else {
        const bool any = o.any;
        const uint32_t sub = SubtypeOf(type);
        // With no known type, either all decoders are candidates or the stream is refused,
        // depending on the caller's option.
        if (type == 0 || type == kWbmpUnnamed) {
            r = any ? MdUtilsFindCodecComponents(manager, MD_CLASS_DECODER, ids, 10) : MD_ERR_UNSUPPORTED;
        } else if (sub == 0) {
            r = MD_ERR_UNSUPPORTED;
        } else {
            r = MdUtilsFindCodecComponents(manager, MD_CLASS_DECODER | sub, ids, 10);
        }
        // No component for the type is an unsupported file to the callers.
        if (r == MD_ERR_NO_COMPONENT || (r == MD_OK && ids[0] == 0)) r = MD_ERR_UNSUPPORTED;
    }
    // Each step from here runs only if the previous ones succeeded, which leads failures to the
    // single cleanup below.
    if (r == MD_OK) r = OpenCandidates(c, stream, ids, 10, o);
    if (r == MD_OK) r = OpsOf(c->component)->getId(c->component, &c->componentId);
    if (r == MD_OK && o.askTransparency) {
        // Records that the component answers the query at all: the value it returned is
        // overwritten with 1.
        if (ComponentGet(c, 0x1401, &c->transparencyInfo, 4) == MD_OK) c->transparencyInfo = 1;
        ComponentGet(c, 0x1402, &c->pngTransparent, 4);
    }
    if (r == MD_OK) r = ComponentGet(c, 0x1008, &c->componentColour, 4);
    if (r == MD_OK) {
        // Both colours start equal, so no converter exists until another colour is requested.
        c->outputColour = c->componentColour;
        r = ComponentGet(c, 2, c->pictureSize, 8);
    }
    uint32_t count = 0;
    // A failed query or a count of zero just means there is no palette, which is not an error.
    if (r == MD_OK && ComponentGet(c, 0x1000, &count, 4) == MD_OK && count > 0) {
        // Room for 256 entries of four bytes. The read is capped to match: 16 colours ask for 64
        // bytes, 300 colours for 1024.
        c->picturePalette = static_cast<uint8_t*>(MMgrAlloc(c->memory, 1024));
        if (!c->picturePalette) r = MD_ERR_NOMEM;
        else r = ComponentGet(c, 0x1001, c->picturePalette, (count < 256 ? count : 256) * 4);
    }
    if (r != MD_OK) {
        MCodec_Destroy(c);
        return r;  // the stream goes back to where it was found
    }
    *out = c;
    // A decoder that opened keeps the stream where its header parsing left it.
    entry.Keep();
    return MD_OK;
}

// The colour step: makes the component or a converter deliver `colour`.
MdResult SetOutputColour(MCodec* c, uint32_t colour) {
    if (!c->component) return MD_ERR_STATE;
    if (!c->isDecoder) return MD_ERR_UNSUPPORTED;
    if (colour == c->outputColour) return MD_OK;
    c->outputColour = colour;
    // A copy, because the component may write to the buffer it is given.
    uint32_t offer = colour;
    // If the component accepts the colour it delivers it itself. If not, componentColour stays as
    // it was and a converter bridges the two.
    if (ComponentSet(c, 3, &offer, 4) == MD_OK) c->componentColour = colour;
    // The old converter was built for the previous pair of colours. MCC_Release accepts null, so
    // the first call needs no test.
    MCC_Release(c->converter);
    c->converter = nullptr;
    // Makes DecodeBand send the palette to the new converter.
    c->paletteSent = 0;
    const bool jpeg = c->componentId == kJpegDecoderId;
    // Matching colours need no converter, except 29 from the JPEG decoder, the one equal pair
    // MCC_Init gives a line converter.
    if (c->outputColour == c->componentColour && !(jpeg && colour == 29)) return MD_OK;
    std::memset(c->converterSettings, 0, sizeof c->converterSettings);
    MUtilsFormat2MPixel(c->componentColour, &c->componentPixel);
    MUtilsFormat2MPixel(c->outputColour, &c->outputPixel);
    // Index 10 is the one setting MCC_Init reads, as the engine's alpha.
    c->converterSettings[10] = c->alphaSet ? c->alphaValue : 255;
    // A nominal size, the same on both sides. The real extent comes with the rectangle of each
    // MCC_Process call.
    const int32_t size[4] = {0, 0, 25600, 25600};
    // The last argument is 1 when the component did not answer property 0x1401 or was not asked.
    // MCC_Init may then prefer an engine for targets 36 and 37.
    c->converter = MCC_Init(c->manager, c->converterSettings, size, &c->outputPixel, size, &c->componentPixel, 0, 0,
                            c->transparencyInfo == 0 ? 1 : 0);
    if (!c->converter) return MD_ERR_UNSUPPORTED;
    // Targets other than 36 and 37 turn transparency support off in the object. It comes back when
    // property 0x1305 is read for a frame with transparency.
    if (c->outputColour != 36 && c->outputColour != 37) c->supportTransparency = 0;
    if (c->fileFormat == MD_FILE_BMP) {
        // The results of these setters are ignored, because on the engine route they return
        // MD_ERR_UNSUPPORTED and that is no failure here.
        MCC_SetbSupportTransparency(c->converter, 0);
    } else if (c->fileFormat == MD_FILE_ICO) {
        MCC_SetbTransColorICO(c->converter, 1);
    } else {
        MCC_SetbTransColorGif(c->converter, c->frameTransparent);
        MCC_SetbTransColorPng(c->converter, c->pngTransparent);
        MCC_SetTransColor(c->converter, c->transparentIndex & 255u);
        MCC_SetbSupportTransparency(c->converter, c->supportTransparency);
    }
    if (c->outputColour == 36 || c->outputColour == 37) MCC_SetAlpha(c->converter, c->alphaSet, c->alphaValue);
    return MD_OK;
}

MdResult SetPostProcessColour(MCodec* c, uint32_t colour) {
    // In this mode the requested colour goes to the post-processor's destination format and not to
    // outputColour.
    c->ppDestFormat = MdUtilsFormatOldColorID(colour, &c->destHSub, &c->destVSub, &c->destBits, &c->destPlanes);
    c->ppSourceFormat =
        MdUtilsFormatOldColorID(c->componentColour, &c->sourceHSub, &c->sourceVSub, &c->sourceBits, &c->sourcePlanes);
    // Applied again because the format was just rebuilt from the colour id.
    if (c->isDecoder && c->colorimetrySet) c->ppSourceFormat = WithColorimetry(c->ppSourceFormat, c->colorimetry);
    // Asking for the component's own colour removes a converter left from normal decoding. The
    // exception is JPEG colour 29, where SetOutputColour builds one.
    const MdResult r = SetOutputColour(c, c->componentColour);
    c->outputColour = c->componentColour;
    return r;
}

MdResult FillPalette(MCodec* c, uint8_t** palette) {
    if (!*palette) {
        *palette = static_cast<uint8_t*>(MMgrAlloc(c->memory, 1024));
        if (!*palette) return MD_ERR_NOMEM;
        // Entries the component does not fill read as zero. The block belongs to c->memory and
        // stays in place when the read fails, to be reused next time or freed with the codec.
        std::memset(*palette, 0, 1024);
    }
    return ComponentGet(c, 0x1001, *palette, 1024);
}

}  // namespace

MdResult DecoderFallback(ZOLN_CMgr* manager, MStream* s, const char* fileName, uint32_t* type, uint32_t size[2],
                         uint32_t* kind, uint32_t* bits) {
    if (kind) *kind = 0;
    // Opening a decoder moves the stream and leaves it there, so this guard puts the position back
    // on return.
    StreamPosition keep(s);
    MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0);
    MCodec* d = nullptr;
    // SVG is opened by its given type, whereas anything else is sniffed again with the help of the
    // file name.
    const MdResult r = *type == MD_FILE_SVG ? MCodec_CreateDecoderEx(manager, s, MD_FILE_SVG, 0, nullptr, 0, &d)
                                            : MCodec_CreateDecoderExWithFileName(manager, s, fileName, 0, 0, nullptr, 0, &d);
    if (r != MD_OK) return r;
    // Any type but SVG is replaced by this value once a decoder has opened. On failure the
    // caller's type is kept.
    if (*type != MD_FILE_SVG) *type = 0xFFFFFFFFu;
    int32_t wh[2] = {0, 0};
    if (MCodec_GetProp(d, 2, wh, 8) == MD_OK && size) size[0] = static_cast<uint32_t>(wh[0]), size[1] = static_cast<uint32_t>(wh[1]);
    if (kind) *kind = 1;
    uint32_t native = 0;
    // The depth comes from the component's native colour, not from a converted one.
    if (ComponentGet(d, 0x1008, &native, 4) == MD_OK && bits) MdUtilsFormatOldColorID(native, nullptr, nullptr, bits, nullptr);
    MCodec_Destroy(d);
    return r;
}

}  // namespace tz_codec

extern "C" {

MdResult MCodec_DecodeCreate(ZOLN_CMgr* manager, MStream* stream, uint32_t componentId, MCodec** out) {
    // Transparency is queried here, and without a component id an unknown stream is refused
    // instead of being offered to all decoders.
    return CreateDecoder(manager, stream, DecoderOptions{componentId, nullptr, 0, true, nullptr, 0, false}, out);
}

MdResult MCodec_CreateDecoderExWithFileName(ZOLN_CMgr* manager, MStream* stream, const char* fileName,
                                            MdFileFormat fileFormat, uint32_t, const uint32_t* skipIds,
                                            int32_t skipCount, MCodec** out) {
    // Transparency is queried only when the caller names PNG itself: a PNG recognised from its
    // contents with fileFormat 0 is opened without the query.
    DecoderOptions o{0, fileName, fileFormat, fileFormat == MD_FILE_PNG, skipIds, skipCount, true};
    return CreateDecoder(manager, stream, o, out);
}

MdResult MCodec_CreateDecoderEx(ZOLN_CMgr* manager, MStream* stream, MdFileFormat fileFormat, uint32_t value,
                                const uint32_t* skipIds, int32_t skipCount, MCodec** out) {
    return MCodec_CreateDecoderExWithFileName(manager, stream, nullptr, fileFormat, value, skipIds, skipCount, out);
}

MdResult MCodec_Destroy(MCodec* c) {
    if (!c) return MD_ERR_INVALID;
    MMemMgr pool = nullptr;
    // The pool has to be fetched while c->memory still exists, because the object itself is
    // returned to it at the end.
    MMgrGetMemContext(c->memory, &pool);
    if (c->component) OpsOf(c->component)->destroy(c->component);
    c->component = nullptr;
    MCC_Release(c->converter);
    MMgrFree(c->memory, c->bandBuffer);
    MMgrFree(c->memory, c->maskRow);
    MMgrFree(c->memory, c->picturePalette);
    MMgrFree(c->memory, c->framePalette);
    // These tables come from MMemAlloc and not from c->memory, so they are released the same way.
    if (c->uOffsetTable) MMemFree(nullptr, c->uOffsetTable);
    if (c->vOffsetTable) MMemFree(nullptr, c->vOffsetTable);
    ReleaseSavedRows(c);
    // Must follow the MMgrFree calls above, which still use this memory context.
    MMgrUninit(c->memory);
    MMemFree(pool, c);
    return MD_OK;
}

MdResult MCodec_GetProp(MCodec* c, MCodecPropID id, void* buffer, int32_t size) {
    if (!c || !buffer) return MD_ERR_INVALID;
    const uint32_t n = size < 0 ? 0 : static_cast<uint32_t>(size);
    switch (id) {
    case 3: std::memcpy(buffer, &c->outputColour, 4); return MD_OK;
    case 0x1001:
        // A decoder answers from its stored copy, the frame's palette before the picture's, up to
        // 1024 bytes. Encoders, and decoders without a palette, pass the query on.
        if (c->isDecoder && (c->framePalette || c->picturePalette)) {
            std::memcpy(buffer, c->framePalette ? c->framePalette : c->picturePalette, n < 1024 ? n : 1024);
            return MD_OK;
        }
        break;
    case 0x1302: {
        const MdResult r = ComponentGet(c, id, buffer, n);
        // The word at offset 8 tells whether there is a palette to reload. A buffer under 12 bytes
        // cannot hold it, so the stored palette is then left alone.
        if (r != MD_OK || n < 12 || Word(static_cast<uint8_t*>(buffer) + 8) == 0) return r;
        MMgrFree(c->memory, c->picturePalette);
        // Nulled so that FillPalette allocates a fresh, zeroed block.
        c->picturePalette = nullptr;
        return FillPalette(c, &c->picturePalette);
    }
    case 0x1305: {
        const MdResult r = ComponentGet(c, id, buffer, n);
        // With fewer than 32 bytes the frame fields cannot be read, so the codec's state is left
        // unchanged.
        if (n < 32) return r;
        const auto* b = static_cast<const uint8_t*>(buffer);
        // Width and height are little-endian 16-bit values: bytes 64 and 1 give 320.
        c->bandSize[0] = b[4] | b[5] << 8;
        c->bandSize[1] = b[6] | b[7] << 8;
        MMgrFree(c->memory, c->bandBuffer);
        c->bandBuffer = nullptr;
        // The frame may differ in size and palette, so the next band is laid out afresh and the
        // palette is sent again.
        c->bandCapacity = c->paletteSent = c->bandReady = 0;
        const uint32_t transparent = Word(b + 24);
        c->frameTransparent = transparent;
        c->supportTransparency = transparent ? 1 : 0;
        c->frameTransparentIndex = transparent ? b[28] : 0;
        // A nonzero word at offset 16 means the frame brings its own palette. Otherwise the
        // previous frame's is dropped below, and DecodeBand falls back to the picture's.
        if (Word(b + 16)) return FillPalette(c, &c->framePalette);
        MMgrFree(c->memory, c->framePalette);
        c->framePalette = nullptr;
        return r;
    }
    default: break;
    }
    return ComponentGet(c, id, buffer, n);
}

MdResult MCodec_SetProp(MCodec* c, MCodecPropID id, void* buffer, int32_t size) {
    if (!c || !buffer) return MD_ERR_INVALID;
    const bool jpeg = c->componentId == kJpegDecoderId && c->isDecoder;
    switch (id) {
    case 0x100A:
        if (!jpeg) break;
        if (size != 16) return MD_ERR_INVALID;
        c->ppMode = 1;
        std::memcpy(&c->ppCrop, buffer, 16);
        // Saved rows stay valid only for the same left and right edges. A purely vertical move of
        // the crop does not invalidate them.
        if (c->ppCrop.left != c->ppLastCrop.left || c->ppCrop.right != c->ppLastCrop.right) c->savedValid = 0;
        c->ppLastCrop = c->ppCrop;
        return MD_OK;
    case 0x1006:
        // A plain rectangle switches a JPEG decoder back to normal decoding, and is then forwarded
        // to the component as usual.
        if (jpeg) c->ppMode = 0;
        break;
    case 0x1007:
        // Outside post-processor mode the size goes to the component. In that mode it is kept here
        // as the target size, width first, and the true picture size is read from the component.
        if (!c->ppMode) break;
        if (size != 8) return MD_ERR_INVALID;
        std::memcpy(&c->targetWidth, buffer, 4);
        std::memcpy(&c->targetHeight, static_cast<uint8_t*>(buffer) + 4, 4);
        {
            int32_t wh[2] = {0, 0};
            const MdResult r = ComponentGet(c, 2, wh, 8);
            c->pictureWidth = wh[0], c->pictureHeight = wh[1];
            return r;
        }
    case 0x100B:
        if (size < 4) return MD_ERR_INVALID;
        c->resizeMode = Word(buffer);
        return MD_OK;
    case 0x1803:
        if (size != 4) return MD_ERR_INVALID;
        // Only stored: a converter that already exists is not updated, and SetOutputColour picks
        // the value up when it builds the next one.
        c->alphaSet = 1;
        c->alphaValue = Word(buffer);
        return MD_OK;
    case 5: {
        if (size < 4) return MD_ERR_INVALID;
        const uint32_t v = Word(buffer);
        // The accepted values are those that fit the 0x3000 field. WithColorimetry ORs the value
        // in unmasked, so any other bit would alter the rest of the format id.
        if (v != 0 && v != 0x1000 && v != 0x2000 && v != 0x3000) return MD_ERR_INVALID;
        c->colorimetry = v;
        c->colorimetrySet = 1;
        // The component's side of the conversion is adjusted, which is the source when decoding
        // and the destination when encoding.
        if (c->isDecoder) c->ppSourceFormat = WithColorimetry(c->ppSourceFormat, v);
        else c->ppDestFormat = WithColorimetry(c->ppDestFormat, v);
        return MD_OK;
    }
    case 3:
        if (size <= 0) return MD_ERR_INVALID;
        if (!c->component) return MD_ERR_STATE;
        // The meaning of property 3 depends on the mode, so a JPEG crop through 0x100A has to be
        // set before the colour for the post-processor to receive it.
        if (c->ppMode) return SetPostProcessColour(c, Word(buffer));
        return SetOutputColour(c, Word(buffer));
    case 0x2002:
        if (c->isDecoder) break;
        if (size <= 0) return MD_ERR_INVALID;
        if (!c->component) return MD_ERR_STATE;
        return SetEncoderSourceColour(c, size >= 4 ? Word(buffer) : 0);
    case 0x1509:
    case 0x1510: {
        if (size != 1024) return MD_ERR_INVALID;
        // A reference to the member, so a new table is stored in the codec directly. Its 1024
        // bytes are 256 offsets, one per luma value, and a later call overwrites them in place.
        int32_t*& table = id == 0x1509 ? c->uOffsetTable : c->vOffsetTable;
        if (!table) table = static_cast<int32_t*>(MMemAlloc(nullptr, 1024));
        if (!table) return MD_ERR_NOMEM;
        std::memcpy(table, buffer, 1024);
        return MD_OK;
    }
    case 0x1511:
        if (size != 4) return MD_ERR_INVALID;
        c->fastPreview = Word(buffer);
        return MD_OK;
    case 4:
        if (size != 1) return MD_ERR_INVALID;
        if (!c->component) return MD_ERR_STATE;
        c->transparentIndex = *static_cast<uint8_t*>(buffer);
        // The index is also stored, so a converter built later still receives it from
        // SetOutputColour.
        if (c->converter) MCC_SetTransColor(c->converter, c->transparentIndex);
        return MD_OK;
    case 6:
        if (size != 4) return MD_ERR_INVALID;
        if (!c->component) return MD_ERR_STATE;
        // The background colour is held by the converter alone, so it must be set after the output
        // colour, and again when a colour change builds a new converter.
        if (c->converter) MCC_SetBackGroundColor(c->converter, Word(buffer));
        return MD_OK;
    default: break;
    }
    // Properties that reach this point are forwarded, and need a positive size because it is
    // converted to unsigned.
    if (size <= 0) return MD_ERR_INVALID;
    if (!c->component) return MD_ERR_STATE;
    return ComponentSet(c, id, buffer, static_cast<uint32_t>(size));
}

MdResult MCodec_DecodeScanlines(MCodec* c, uint8_t* planes[3], int32_t pitches[3], int32_t* firstLine,
                                int32_t* lineCount) {
    if (!c || !c->component || !c->isDecoder) return MD_ERR_STATE;
    if (!planes || !pitches || !lineCount) return MD_ERR_INVALID;
    // Post-processor mode has its own decoding path, and DecodeBand with its converter is used in
    // the normal mode only.
    if (c->ppMode) return DecodePostProcessed(c, planes, pitches, firstLine, lineCount);
    return DecodeBand(c, planes, pitches, firstLine, lineCount);
}

}  // extern "C"
