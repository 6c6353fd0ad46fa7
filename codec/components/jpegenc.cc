// The JPEG encoder component: one JPEG encoder behind the component interface. It maps the
// codec layer's planar YUV and grey ids to the encoder's input formats and sampling modes,
// sizes the output buffer from the picture, always takes the rounding forward DCT, passes
// the settings through and hands bands of scanlines over.
#include <cstring>

#include "codec/components/component_util.h"
#include "jpeg/jpeg.h"

namespace tz_codec {
namespace {

constexpr uint32_t kJpegEncoderId = 0x81002202u;

// State of one component object, which is also the handle the caller holds. EncOpen fills in the
// size and the encoder, EncScanlines counts the lines, and EncDestroy releases the encoder
// together with the object.
struct JpegEnc {
    const MCodecComponentOps* ops;
    ZOLN_CMgr* manager;
    oqyJpgEncoderHandle encoder;
    // Own copy of the caller's progress settings. The encoder is given the address of this copy,
    // and reads of property 0x2003 are answered from it.
    oqyJpgProgressInfo progress;
    int32_t width, height;
    MMgr* memory;
    MCodecComponentOps table;
    int64_t linesDone;  // the stream is finished once every line is in
};

struct Layout {
    uint32_t colour;
    uint32_t format;
    uint32_t sampling;
};

// The colours accepted at open, each with the input format and sampling mode that belong together.
// A new colour needs just a row here, since EncOpen and the sampling property both search this
// table.
constexpr Layout kLayouts[] = {
    {15, OQY_JPG_FORMAT_YUV420, OQY_JPG_SAMPLING_420},
    {19, OQY_JPG_FORMAT_YUV440, OQY_JPG_SAMPLING_440},
    {20, OQY_JPG_FORMAT_YUV422, OQY_JPG_SAMPLING_422},
    {21, OQY_JPG_FORMAT_YUV444, OQY_JPG_SAMPLING_444},
    {29, OQY_JPG_FORMAT_GREY, OQY_JPG_SAMPLING_GREY},
};

// Gives null for a colour without a row. EncOpen refuses such a colour, while property 0x2002
// falls back to colour 15.
const Layout* LayoutOf(uint32_t colour) {
    for (const Layout& l : kLayouts) {
        if (l.colour == colour) return &l;
    }
    return nullptr;
}

MdResult Translate(oqyJpgResult r) { return MdUtilsEncodeConvertResult(r); }

// Copies the bytes, so the buffer may have any alignment. Four bytes are read without a check, so
// callers test the size first.
uint32_t Word(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Two fifths of a byte per pixel, in whole KiB, within 16 KiB and 64 KiB.
uint32_t OutputBufferBytes(int32_t width, int32_t height) {
    // A negative side counts as zero and ends at the 16 KiB minimum. Widening to 64 bits before
    // multiplying keeps the product of two large sides from overflowing 32 bits.
    const uint64_t w = width > 0 ? static_cast<uint64_t>(width) : 0;
    const uint64_t h = height > 0 ? static_cast<uint64_t>(height) : 0;
    // Adding 1023 and clearing the low ten bits rounds up to a whole KiB: 300 x 200 gives 24000
    // bytes and becomes 24576. A 640 x 480 picture gives 122880 and is cut to 65536 below.
    uint64_t b = (w * h * 2 / 5 + 1023) & ~uint64_t{1023};
    if (b < 16384) b = 16384;
    if (b > 65536) b = 65536;
    return static_cast<uint32_t>(b);
}

MdResult EncOpen(MCodecComponent h, void* source) {
    auto* c = static_cast<JpegEnc*>(h);
    const auto* desc = static_cast<const MCodecEncoderDesc*>(source);
    if (!c || !desc) return MD_ERR_INVALID;
    if (c->encoder) return MD_ERR_STATE;  // one open per object
    const Layout* l = LayoutOf(desc->colour);
    if (!l) return MD_ERR_UNSUPPORTED;
    c->width = desc->width;
    c->height = desc->height;
    c->linesDone = 0;
    oqyJpgEncoderCreateInfo info{};
    info.stream = desc->stream;
    info.width = desc->width;
    info.height = desc->height;
    info.outputBufferSize = OutputBufferBytes(desc->width, desc->height);
    info.format = l->format;
    info.sampling = l->sampling;
    oqyJpgEncoderHandle e = nullptr;
    const oqyJpgResult r = oqyJpgEncoderCreate(&e, &info);
    // The handle is stored only after a successful creation. After a failure c->encoder stays
    // null, so the state check above still lets the caller try to open again.
    if (r == OQY_JPG_OK && e) {
        c->encoder = e;
        const uint32_t rounding = 1;
        oqyJpgEncoderSetProp(e, OQY_JPG_ENC_PROP_QUALITY_MODE, &rounding, 4);
    }
    return Translate(r);
}

MdResult EncDestroy(MCodecComponent h) {
    auto* c = static_cast<JpegEnc*>(h);
    if (!c) return MD_ERR_INVALID;
    // The encoder goes first because its handle is kept in the object that is freed next. An
    // object that was never opened has no encoder to destroy.
    if (c->encoder) oqyJpgEncoderDestroy(c->encoder);
    c->encoder = nullptr;
    FreeComponentObject(c);
    return MD_OK;
}

MdResult EncGetId(MCodecComponent, uint32_t* id) {
    if (!id) return MD_ERR_INVALID;
    *id = kJpegEncoderId;
    return MD_OK;
}

// A word property handed to the encoder; other sizes answer `wrongSize`.
MdResult ForwardWord(JpegEnc* c, uint32_t id, const void* buffer, uint32_t size, MdResult wrongSize) {
    // The size is tested before Word reads the buffer. The caller picks the error because the
    // properties differ in how they answer a wrong size.
    if (size != 4) return wrongSize;
    const uint32_t v = Word(buffer);
    return Translate(oqyJpgEncoderSetProp(c->encoder, id, &v, 4));
}

// Applies one property, mostly by passing it on to the encoder. The buffer is not purely input:
// property 0x2002 may write the colour in use back into it.
MdResult EncSetProp(MCodecComponent h, MCodecPropID id, void* buffer, uint32_t size) {
    auto* c = static_cast<JpegEnc*>(h);
    if (!c || !buffer) return MD_ERR_INVALID;
    switch (id) {
    case 0x2002: {
        // A buffer shorter than four bytes is read as colour 0, which has no row in the table, so
        // it takes the 4:2:0 fallback and nothing is written back. Only the sampling mode changes
        // here; the input format stays as EncOpen set it.
        uint32_t colour = size >= 4 ? Word(buffer) : 0;
        const Layout* l = LayoutOf(colour);
        if (!l) {
            // An unsupported colour is encoded as planar 4:2:0; the caller learns it here.
            colour = 15;
            l = LayoutOf(colour);
            if (size >= 4) std::memcpy(buffer, &colour, 4);
        }
        return Translate(oqyJpgEncoderSetProp(c->encoder, OQY_JPG_ENC_PROP_SAMPLING, &l->sampling, 4));
    }
    case 0x2101: return ForwardWord(c, OQY_JPG_ENC_PROP_QUALITY, buffer, size, MD_ERR_INVALID);
    case 0x2102: return Translate(oqyJpgEncoderSetProp(c->encoder, OQY_JPG_ENC_PROP_APP_SEGMENT, buffer, size));
    case 0x2003: {
        if (size != sizeof(oqyJpgProgressInfo)) return MD_ERR_UNSUPPORTED;
        // Stored before the encoder has answered, so a later read of 0x2003 returns these settings
        // even if the encoder refused them.
        std::memcpy(&c->progress, buffer, sizeof c->progress);
        return Translate(oqyJpgEncoderSetProp(c->encoder, OQY_JPG_ENC_PROP_PROGRESS, &c->progress, sizeof c->progress));
    }
    case 0x2304: return ForwardWord(c, OQY_JPG_ENC_PROP_REDUCED_SCALE, buffer, size, MD_ERR_INVALID);
    case 0x2306: {
        if (size != sizeof(oqyJpgMcuOutput)) return MD_ERR_INVALID;
        oqyJpgMcuOutput planes;
        std::memcpy(&planes, buffer, sizeof planes);
        return Translate(oqyJpgEncoderSetProp(c->encoder, OQY_JPG_ENC_PROP_REDUCED_PLANES, &planes, sizeof planes));
    }
    case 0x1606: return ForwardWord(c, OQY_JPG_ENC_PROP_INDEX_INTERVAL, buffer, size, MD_ERR_UNSUPPORTED);
    case 0x1607: return ForwardWord(c, OQY_JPG_ENC_PROP_INDEX_BUDGET, buffer, size, MD_ERR_UNSUPPORTED);
    case 0x1609: {
        // Checked before restart markers are switched off, so a wrong size leaves the encoder's
        // settings as they were.
        if (size != 4) return MD_ERR_UNSUPPORTED;
        // Strips are joined by their entropy data: no restart markers inside them.
        const uint32_t none = 0;
        oqyJpgEncoderSetProp(c->encoder, OQY_JPG_ENC_PROP_RESTART, &none, 4);
        return ForwardWord(c, OQY_JPG_ENC_PROP_ATTACHER, buffer, size, MD_ERR_UNSUPPORTED);
    }
    // These ids are known but cannot be set, which is answered differently from an unknown id.
    // 0x2305 can still be read through EncGetProp.
    case 0x2001:
    case 0x2305: return MD_ERR_UNSUPPORTED;
    default: return MD_ERR_INVALID;
    }
}

MdResult EncGetProp(MCodecComponent h, MCodecPropID id, void* buffer, uint32_t size) {
    auto* c = static_cast<JpegEnc*>(h);
    if (!c || !buffer) return MD_ERR_INVALID;
    switch (id) {
    case 1: {
        if (size != 4) return MD_ERR_INVALID;
        const uint32_t capability = 4;
        std::memcpy(buffer, &capability, 4);
        return MD_OK;
    }
    case 2: {
        if (size != 8) return MD_ERR_INVALID;
        // The size given to EncOpen, answered from the object without asking the encoder.
        const int32_t wh[2] = {c->width, c->height};
        std::memcpy(buffer, wh, 8);
        return MD_OK;
    }
    case 0x2003:
        if (size != sizeof c->progress) return MD_ERR_INVALID;
        std::memcpy(buffer, &c->progress, sizeof c->progress);
        return MD_OK;
    case 0x1604:
    case 0x1605: {
        // Both ids fetch the same index record; PutIndexAnswer gets the id to tell them apart, and
        // the caller's buffer size to go with it.
        oqyJpgMcuIndexInfo info{0, nullptr};
        const MdResult r = Translate(oqyJpgEncoderGetProp(c->encoder, OQY_JPG_ENC_PROP_INDEX, &info, sizeof info));
        if (r != MD_OK) return r;
        return PutIndexAnswer(id, info, buffer, size);
    }
    case 0x2305:
        if (size != 8) return MD_ERR_INVALID;
        return Translate(oqyJpgEncoderGetProp(c->encoder, OQY_JPG_ENC_PROP_REDUCED_SIZE, buffer, 8));
    case 0x2001:
    case 0x2002:
    case 0x2101:
    case 0x2102: return MD_ERR_UNSUPPORTED;
    default: return MD_ERR_INVALID;
    }
}

// Hands one band to the encoder. lineCount goes in with the call and is read again afterwards to
// advance linesDone, so it must not be null; the unnamed parameter before it is ignored.
MdResult EncScanlines(MCodecComponent h, uint8_t* planes[3], int32_t pitches[3], int32_t*, int32_t* lineCount) {
    auto* c = static_cast<JpegEnc*>(h);
    if (!c || !lineCount) return MD_ERR_INVALID;
    int32_t first = 0;
    MdResult r = Translate(oqyJpgEncoderScanlines(c->encoder, planes, pitches, &first, lineCount));
    if (r != MD_OK) return r;
    // Counted only after a successful call, so a failed band does not bring the end nearer. With a
    // height of 100 and bands of 16, six bands make 96 lines, and a seventh that counts 4 reaches
    // 100 and triggers the finish.
    c->linesDone += *lineCount;
    if (c->height > 0 && c->linesDone >= c->height) {
        // The last band ends the stream now, so that a failing final write is reported to
        // the caller instead of being lost when the encoder is destroyed.
        uint32_t written = 0;
        r = Translate(oqyJpgEncoderGetProp(c->encoder, OQY_JPG_ENC_PROP_FINISH, &written, 4));
    }
    return r;
}

}  // namespace
}  // namespace tz_codec

using namespace tz_codec;

extern "C" {

// Makes an unopened component: the encoder itself is created later by EncOpen. On failure *out is
// left untouched.
int32_t MEncoder_OQY2Create(ZOLN_CMgr* manager, void** out) {
    if (!manager || !out) return MD_ERR_INVALID;
    auto* c = NewComponentObject<JpegEnc>(manager);
    if (!c) return MD_ERR_NOMEM;
    c->table = MCodecComponentOps{EncOpen, EncDestroy, EncGetId, MdComponentVersion, EncGetProp, EncSetProp, EncScanlines};
    // Points into the same object, so the table lives exactly as long as the component and the
    // object must not be moved or copied bytewise.
    c->ops = &c->table;
    *out = c;
    return MD_OK;
}

MdResult MdUtilsJpgEncoderAttachStream(uint8_t* streamA, uint32_t* lengthA, uint32_t attach, const uint8_t* streamB,
                                       int32_t lengthB) {
    // Refused before the cast, which would turn -1 into a length of 4294967295.
    if (lengthB < 0) return MD_ERR_INVALID;
    return Translate(oqyJpgEncoderAttachStream(streamA, lengthA, attach, streamB, static_cast<uint32_t>(lengthB)));
}

MdResult MdUtilsJpgAttachStream(uint8_t* streamA, uint32_t* lengthA, uint32_t attach, const uint8_t* streamB,
                                int32_t lengthB) {
    // A second exported name for the same operation, with the same checks and results.
    return MdUtilsJpgEncoderAttachStream(streamA, lengthA, attach, streamB, lengthB);
}

}  // extern "C"
