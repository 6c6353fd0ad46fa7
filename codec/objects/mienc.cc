// The image encoder object: NewColorID towards its caller over a wrapped encoding codec
// object, which converts the caller's pixels into the encoder's colour.
#include <cstring>

#include "codec/components/component_util.h"
#include "codec/objects/codec_internal.h"
#include "codec/objects/prop_io.h"

// Keeps the caller's settings beside a wrapped MCodec and splits the properties between the two:
// some are stored or answered here, some also go on to the encoder, and other ids pass straight
// through. Callers use new colour ids, while creation and property 3 hand the encoder old ones.
// MIEnc_Create must succeed before the other calls, and MIEnc_Destroy releases the encoder first
// and then the struct.
struct MIEnc {
    ZOLN_CMgr* manager;
    MMemMgr pool;
    MStream* stream;
    uint32_t fileFormat;
    int32_t width, height;
    uint32_t colour;        // property 0x1008
    uint32_t encoderColour; // property 3
    uint32_t quality;
    const uint8_t* segment;
    uint32_t segmentLength;
    uint32_t colorimetry;
    MCodec* encoder;
};

using tz_codec::PropWord;
using tz_codec::PutProp;

extern "C" {

MdResult MIEnc_Create(ZOLN_CMgr* manager, MStream* stream, uint32_t fileFormat, int32_t width, int32_t height,
                      uint32_t colour, MIEnc** out) {
    if (!manager || !out) return MD_ERR_INVALID;
    const MMemMgr pool = tz_codec::CodecPool(manager);
    auto* e = static_cast<MIEnc*>(MMemAlloc(pool, sizeof(MIEnc)));
    if (!e) return MD_ERR_NOMEM;
    // Zeroing leaves encoder null, so MIEnc_Destroy can also take apart an object whose encoder
    // was never created, as it does when the creation below fails.
    std::memset(static_cast<void*>(e), 0, sizeof *e);
    e->manager = manager, e->pool = pool, e->stream = stream, e->fileFormat = fileFormat;
    e->width = width, e->height = height, e->colour = e->encoderColour = colour;
    e->quality = 80;
    MCodecEncoderDesc desc{stream, width, height, MdUtilsNewColorID2Old(colour), {100, 100}};
    const MdResult r = MCodec_EncodeCreate(manager, &desc, fileFormat, 0, &e->encoder);
    if (r != MD_OK) {
        MIEnc_Destroy(e);
        return r;
    }
    *out = e;
    return MD_OK;
}

MdResult MIEnc_CreateEx(ZOLN_CMgr*, MStream*, uint32_t, int32_t, int32_t, uint32_t, uint32_t, MIEnc**) {
    return MD_ERR_UNSUPPORTED;
}

MdResult MIEnc_GetProp(MIEnc* e, uint32_t id, void* buffer, int32_t size) {
    if (!e || !buffer) return MD_ERR_INVALID;
    switch (id) {
    case 2: { const int32_t wh[2] = {e->width, e->height}; return PutProp(buffer, size, wh, 8); }
    case 3: return PutProp(buffer, size, &e->encoderColour, 4);
    case 0x1008: return PutProp(buffer, size, &e->colour, 4);
    case 0x2101: return PutProp(buffer, size, &e->quality, 4);
    default: return e->encoder ? MCodec_GetProp(e->encoder, id, buffer, size) : MD_ERR_INVALID;
    }
}

MdResult MIEnc_SetProp(MIEnc* e, uint32_t id, void* buffer, int32_t size) {
    if (!e || !e->encoder || !buffer) return MD_ERR_INVALID;
    uint32_t v = 0;
    switch (id) {
    case 2:
        if (size < 8) return MD_ERR_INVALID;
        // The new size is recorded for MIEnc_GetProp; the encoder is not told of it.
        std::memcpy(&e->width, buffer, 4);
        std::memcpy(&e->height, static_cast<uint8_t*>(buffer) + 4, 4);
        return MD_OK;
    case 3: {
        if (PropWord(buffer, size, &v) != MD_OK) return MD_ERR_INVALID;
        e->encoderColour = v;
        // The encoder gets the address of old, and whatever it leaves there goes back to the
        // caller as a new id, so buffer must be writable. encoderColour keeps the id that was
        // asked for.
        uint32_t old = MdUtilsNewColorID2Old(v);
        const MdResult r = MCodec_SetProp(e->encoder, 0x2002, &old, 4);
        if (r != MD_OK) return r;
        const uint32_t back = MdUtilsOldColorID2New(old);
        std::memcpy(buffer, &back, 4);
        return MD_OK;
    }
    case 0x1008:
        if (PropWord(buffer, size, &v) != MD_OK) return MD_ERR_INVALID;
        e->colour = v;
        return MD_OK;
    case 0x2101: {
        if (PropWord(buffer, size, &v) != MD_OK) return MD_ERR_INVALID;
        e->quality = v;
        return MCodec_SetProp(e->encoder, 0x2101, &v, 4);
    }
    case 0x2102:
        // An empty segment is refused, and the length has to fit in 16 bits.
        if (size < 1 || size > 65535) return MD_ERR_INVALID;
        // The pointer is kept, not the bytes, and MIEnc_Destroy does not free it, so ownership
        // stays with the caller.
        e->segment = static_cast<const uint8_t*>(buffer);
        e->segmentLength = static_cast<uint32_t>(size);
        return MCodec_SetProp(e->encoder, 0x2102, buffer, size);
    case 5:
        if (PropWord(buffer, size, &v) != MD_OK) return MD_ERR_INVALID;
        if (v != 0 && v != 0x1000 && v != 0x2000 && v != 0x3000) return MD_ERR_INVALID;
        e->colorimetry = v;
        // A YUV id carries the colorimetry itself, so it is rebuilt and also written into the
        // encoder's ppDestFormat to keep both in step. For other colours the value is just
        // recorded.
        if (tz_codec::IsYuv(e->colour)) {
            e->colour = tz_codec::WithColorimetry(e->colour, v);
            e->encoder->ppDestFormat = e->colour;
        }
        return MD_OK;
    default: return MCodec_SetProp(e->encoder, id, buffer, size);
    }
}

MdResult MIEnc_Scanlines(MIEnc* e, uint8_t* planes[3], int32_t pitches[3], int32_t* lineCount) {
    if (!e || !e->encoder) return MD_ERR_INVALID;
    return MCodec_EncodeScanlines(e->encoder, planes, pitches, lineCount);
}

MdResult MIEnc_Destroy(MIEnc* e) {
    if (!e) return MD_ERR_INVALID;
    if (e->encoder) MCodec_Destroy(e->encoder);
    // The pool handle lives inside the block being freed, so it is read as an argument before the
    // free.
    MMemFree(e->pool, e);
    return MD_OK;
}

}  // extern "C"
