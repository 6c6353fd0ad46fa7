// The oqyJpgEncoder family: creation (from scratch, from another encoder, from a
// decoder), properties, band encoding, MCU writes, finishing and destruction.
#include <cstring>

#include "jpeg/encoder.h"
#include "jpeg/tables.h"
#include "platform/platform.h"

using namespace tz_jpeg;

#if UINTPTR_MAX == 0xFFFFFFFFu
// These sizes are checked only where pointers are four bytes, since both records hold pointers and
// grow on wider platforms.
static_assert(sizeof(oqyJpgEncoderWriteRequest) == 20, "five request words");
static_assert(sizeof(oqyJpgMcuOutput) == 8, "planes property");
#endif

namespace {

constexpr oqyJpgResult kInvalid = OQY_JPG_ERR_INVALID_ARG;
// Calls made at the wrong time or position share the corrupt-data code, so a caller can't tell the
// two apart from the result alone.
constexpr oqyJpgResult kOutOfOrder = OQY_JPG_ERR_CORRUPT;

// Copies the bytes instead of casting the pointer, because a caller's property buffer need not be
// aligned for a 32-bit read.
uint32_t Get32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Width must be at least 1, but height 0 passes: it stands for a picture whose height is not known
// yet.
bool SizeInRange(int32_t width, int32_t height) {
    return width >= 1 && width <= kEncMaxSide && height >= 0 && height <= kEncMaxSide;
}

// Properties that shape the header may not change once it is in the stream; an encoder
// that writes a header per band takes a new quality or size with the next band.
bool HeaderFixed(const JpgEncoder* e) { return e->headerWritten && !e->headerAtCreate; }

// Sets a new quality and, where the header was written at creation, replaces that header in the
// stream. Once any other encoder has written its header, a different quality is refused.
oqyJpgResult SetQualityProp(JpgEncoder* e, int32_t q) {
    // Repeating the current quality succeeds at any time, even after the header is fixed, and
    // leaves the stream alone.
    if (q == e->quality) return OQY_JPG_OK;
    if (HeaderFixed(e)) return kOutOfOrder;
    JpgSetQuality(e, q);
    // A Huffman table's built flag is cleared once the table has gone into a DHT segment, so it
    // has to be raised again for the tables to appear in the rewritten header.
    if (e->headerAtCreate) {
        // The whole header again, from the start of the stream.
        for (int t = 0; t < 2; ++t) e->dcHuff[t].built = e->acHuff[t].built = 1;
        e->headerWritten = false;
        // The writer is reset before the seek so that the new header starts with an empty buffer
        // at offset 0. The flush at the end hands it to the stream at once instead of leaving it
        // for the first band.
        JpgEncHufInit(e->bw, e->bw->stream, e->bw->io);
        JpgStreamSeek(e->bw->stream, 0, 0, e->bw->io);
        JpgEncWriteHeader(e);
        JpgHufFlush(e->bw);
    }
    // The dequantisation scales follow from the quantisation tables, so they are rebuilt after
    // every change of quality.
    JpgEncCreateDeQuantScale(e);
    return OQY_JPG_OK;
}

// Turns a denominator into the shift that is stored: 8 becomes 3, and a side of 112 samples then
// shrinks to 112 >> 3 = 14. Denominators other than 0, 1, 2, 4 and 8 are refused and leave the old
// scale in force.
oqyJpgResult SetReducedScale(JpgEncoder* e, uint32_t den) {
    switch (den) {
    // Denominator 0 switches the reduced copy off and also forgets the caller's planes, so they
    // have to be supplied again before the copy is next used.
    case 0: e->rsScale = -1; e->rsPlanesSet = false; return OQY_JPG_OK;
    case 1: e->rsScale = 0; break;
    case 2: e->rsScale = 1; break;
    case 4: e->rsScale = 2; break;
    case 8: e->rsScale = 3; break;
    default: return kInvalid;
    }
    JpgEncCreateDeQuantScale(e);
    return OQY_JPG_OK;
}

// An encoder made with height 0 learns its height band by band.
bool HeightGrows(const JpgEncoder* e) {
    // Until the header is written, a height of 0 is enough to count as growing, whatever the flag
    // says.
    return e->heightUnknown || (!e->headerWritten && e->height == 0);
}

// The band's line count: whole MCU rows except for the band that ends the picture, and
// never past the declared height or the largest one a frame header holds.
oqyJpgResult CheckBand(JpgEncoder* e, int32_t* lines) {
    // Band sets this flag after a partial MCU row in a picture of unknown height; nothing can
    // follow such a row.
    if (e->bandsClosed) return kOutOfOrder;
    // Comparing with the remainder avoids adding two caller-influenced numbers, which could
    // overflow. With 65528 lines done, at most 7 more are accepted.
    if (HeightGrows(e)) return *lines > kEncMaxSide - e->linesDone ? kInvalid : OQY_JPG_OK;
    int32_t left = e->height - e->linesDone;
    if (left <= 0) return kOutOfOrder;
    // Prepared coefficients always cover the rest of the picture in one call.
    if (e->layer == kLayerCoefficients) *lines = left;
    if (*lines > left) return kInvalid;
    // With vmax 2 an MCU row is 16 lines. For a height of 40, a first band of 24 is refused (24 %
    // 16 = 8), while bands of 16, 16 and 8 pass, because the last one equals what is left.
    if (*lines < left && *lines % (8 * e->vmax) != 0) return kInvalid;
    return OQY_JPG_OK;
}

// Common path of both scanline calls: check the line count, bind the planes, write the header,
// encode, then advance linesDone. The order matters, because a band refused for its count or
// planes must leave the stream untouched.
oqyJpgResult Band(JpgEncoder* e, uint8_t* planes[3], int32_t pitches[3], int32_t first,
                  int32_t lines) {
    if (first < 0 || lines < 1) return kInvalid;
    // CheckBand may raise the count for coefficient input. It works on this function's own copy,
    // so the caller's count stays as it was.
    oqyJpgResult rc = CheckBand(e, &lines);
    if (rc != OQY_JPG_OK) return rc;
    // Bands are encoded for coefficient, YCbCr and RGB layers only. For other layers the header is
    // still written before the call reports that it is unsupported.
    if (e->layer == kLayerStream || e->layer > kLayerRgb) {
        JpgEncWriteHeader(e);
        return OQY_JPG_ERR_UNSUPPORTED;
    }
    // Check the planes before anything is written.
    rc = JpgEncSetBandInput(e, planes, pitches, first);
    if (rc != OQY_JPG_OK) return rc;
    JpgEncWriteHeader(e);
    // No reduced copy is made for these input formats, so a scale set earlier is dropped here,
    // before the MCU loop can use it.
    if (e->format == OQY_JPG_FORMAT_RGB_PLANAR || e->format == OQY_JPG_FORMAT_COEFFICIENTS ||
        e->format == OQY_JPG_FORMAT_RGB24 || e->format == OQY_JPG_FORMAT_RGB565) {
        e->rsScale = -1;
    }
    // Taken after the header and before the encoding, so the test below sees the state in which
    // this band was started.
    const bool unknown = e->heightUnknown;
    rc = JpgEncImage(e, lines);
    // The position moves on even when encoding failed, so the same lines can't simply be passed
    // again.
    e->linesDone += lines;
    // With vmax 2, a band of 20 lines leaves 20 % 16 = 4, which ends the picture; the next band is
    // then refused by CheckBand.
    if (unknown && lines % (8 * e->vmax) != 0) e->bandsClosed = true;
    return rc;
}

}  // namespace

extern "C" {

// The handle is cleared first and filled only on success, so after a failure the caller holds
// null, provided the out pointer itself was valid. A handle obtained here is released with
// oqyJpgEncoderDestroy.
oqyJpgResult oqyJpgEncoderCreate(oqyJpgEncoderHandle* out, const oqyJpgEncoderCreateInfo* info) {
    if (out == nullptr || info == nullptr) return kInvalid;
    *out = nullptr;
    JpgEncoder* e = nullptr;
    oqyJpgResult rc = JpgEncInit(&e, info, nullptr, nullptr, OQY_JPG_HUFF_STANDARD);
    if (rc == OQY_JPG_OK) *out = e;
    return rc;
}

// Builds a creation record from the source's current settings and passes the source on to
// JpgEncInit, which takes the tables from it. The source itself is only read.
oqyJpgResult oqyJpgEncoderCreateFromEncoder(oqyJpgEncoderHandle* out, oqyJpgEncoderHandle source,
                                            void* stream, uint32_t huffmanMode) {
    if (out == nullptr || source == nullptr) return kInvalid;
    *out = nullptr;
    const auto* s = static_cast<const JpgEncoder*>(source);
    oqyJpgEncoderCreateInfo info{};
    info.stream = stream;
    info.width = s->width;
    // A source that is still learning its height holds only a provisional value, so the new
    // encoder starts at 0 and learns its own.
    info.height = s->heightUnknown ? 0 : s->height;
    info.outputBufferSize = s->bw->size;
    info.format = s->format;
    info.sampling = s->mode;
    // The memory callbacks go on with their own user data.
    info.memUserData = s->mem.userData;
    info.alloc = s->mem.alloc;
    info.free = s->mem.free;
    JpgEncoder* e = nullptr;
    oqyJpgResult rc = JpgEncInit(&e, &info, nullptr, s, huffmanMode);
    if (rc == OQY_JPG_OK) *out = e;
    return rc;
}

// Maps the decoder's picture to a creation record, so that the new encoder matches its size,
// sampling, buffer size and memory callbacks, and takes its tables from the decoder.
oqyJpgResult oqyJpgEncoderCreateFromDecoder(oqyJpgEncoderHandle* out,
                                            oqyJpgDecoderHandle decoder, void* stream,
                                            uint32_t huffmanMode) {
    if (out == nullptr || decoder == nullptr) return kInvalid;
    *out = nullptr;
    auto* d = static_cast<JpgDecoder*>(decoder);
    static const uint32_t kFormatOfMode[6] = {OQY_JPG_FORMAT_YUV420, OQY_JPG_FORMAT_YUV422,
                                              OQY_JPG_FORMAT_YUV440, OQY_JPG_FORMAT_YUV444,
                                              OQY_JPG_FORMAT_GREY,   OQY_JPG_FORMAT_YUV_OTHER};
    // The format table has entries for modes 0 to 5 only, so this test must come before the
    // lookup.
    if (d->samplingMode > 5) return OQY_JPG_ERR_UNSUPPORTED;
    const uint32_t format = kFormatOfMode[d->samplingMode];
    // This changes the decoder: its format id is overwritten and stays so even if the creation
    // below fails.
    d->formatId = format;
    oqyJpgEncoderCreateInfo info{};
    info.stream = stream;
    info.width = d->width;
    info.height = d->height;
    info.outputBufferSize = d->reader.chunk;
    info.format = format;
    info.sampling = d->samplingMode;
    info.memUserData = d->mem.userData;
    info.alloc = d->mem.alloc;
    info.free = d->mem.free;
    JpgEncoder* e = nullptr;
    oqyJpgResult rc = JpgEncInit(&e, &info, d, nullptr, huffmanMode);
    if (rc == OQY_JPG_OK) *out = e;
    return rc;
}

oqyJpgResult oqyJpgEncoderSetProp(oqyJpgEncoderHandle handle, uint32_t id, const void* value,
                                  uint32_t size) {
    if (handle == nullptr || value == nullptr) return kInvalid;
    auto* e = static_cast<JpgEncoder*>(handle);
    // Reads a property that must be exactly four bytes long. Quality and reduced scale don't use
    // it and accept longer buffers, of which they read the first four bytes.
    auto word = [&](uint32_t* v) {
        if (size != 4) return false;
        *v = Get32(value);
        return true;
    };
    uint32_t v = 0;
    switch (id) {
    case OQY_JPG_ENC_PROP_QUALITY:
        // A four-byte value is read: a shorter buffer is not read past its end.
        if (size < 4) return kInvalid;
        return SetQualityProp(e, static_cast<int32_t>(Get32(value)));
    case OQY_JPG_ENC_PROP_APP_SEGMENT:
        // Only the pointer is kept, so the caller's bytes must stay valid and unchanged for as
        // long as the encoder may write them. Size 0 removes the segment, though value must still
        // be non-null.
        e->appSegment = size > 0 ? static_cast<const uint8_t*>(value) : nullptr;
        e->appSize = size;
        return OQY_JPG_OK;
    case OQY_JPG_ENC_PROP_PROGRESS: {
        if (size != sizeof(oqyJpgProgressInfo)) return kInvalid;
        oqyJpgProgressInfo p;
        std::memcpy(&p, value, sizeof(p));
        e->progress = p.callback;
        e->progressUser = p.userData;
        return OQY_JPG_OK;
    }
    case OQY_JPG_ENC_PROP_REDUCED_SCALE:
        if (size < 4) return kInvalid;
        return SetReducedScale(e, Get32(value));
    case OQY_JPG_ENC_PROP_REDUCED_PLANES: {
        if (size != sizeof(oqyJpgMcuOutput)) return kInvalid;
        oqyJpgMcuOutput o;
        std::memcpy(&o, value, sizeof(o));
        return JpgSetThumbnailBuffer(e, &o);
    }
    case OQY_JPG_ENC_PROP_IMAGE_SIZE: {
        if (size != 8) return kInvalid;
        int32_t wh[2];
        std::memcpy(wh, value, 8);
        if (!SizeInRange(wh[0], wh[1])) return kInvalid;
        // Checked after the range, so a bad size is reported as invalid even when the header is
        // already fixed.
        if (HeaderFixed(e)) return kOutOfOrder;
        JpgEncSetImageProp(e, wh[0], wh[1]);
        return OQY_JPG_OK;
    }
    case OQY_JPG_ENC_PROP_RESTART:
        if (!word(&v)) return kInvalid;
        if (v > 0xFFFF) return kInvalid;  // DRI holds 16 bits
        // Stricter than HeaderFixed: an encoder whose header was written at creation is refused as
        // well, since nothing here would write its header again.
        if (e->headerWritten) return kOutOfOrder;
        e->bw->rstInterval = v;
        // The countdown starts at the full interval, so an interval of 4 puts four MCUs ahead of
        // the first marker.
        e->bw->rstCountdown = static_cast<int32_t>(v);
        return OQY_JPG_OK;
    case OQY_JPG_ENC_PROP_SAMPLING:
        if (!word(&v)) return kInvalid;
        // Mode 5, which a decoder may bring along, can't be chosen here.
        if (v > 4) return kInvalid;
        if (HeaderFixed(e)) return kOutOfOrder;
        return JpgEncSetSamplingMode(e, v);
    case OQY_JPG_ENC_PROP_BUFFER_SIZE:
        if (!word(&v)) return kInvalid;
        return JpgEncResizeHuffBuffer(e, v);
    case OQY_JPG_ENC_PROP_ROTATION:
        if (!word(&v)) return kInvalid;
        if (v != 0 && v != 90 && v != 180 && v != 270) return kInvalid;
        if (e->headerWritten) return kOutOfOrder;
        return JpgEncRotateDQT(e, v);
    case OQY_JPG_ENC_PROP_QUALITY_MODE:
        if (!word(&v)) return kInvalid;
        return JpgEncSetQualityMode(e, v);
    case OQY_JPG_ENC_PROP_INDEX_INTERVAL:
        if (!word(&v)) return kInvalid;
        return JpgEncSetIndexInterval(e, v);
    case OQY_JPG_ENC_PROP_INDEX_BUDGET:
        if (!word(&v)) return kInvalid;
        return JpgEncSetIndexByMemorySize(e, v);
    case OQY_JPG_ENC_PROP_ATTACHER:
        if (!word(&v)) return kInvalid;
        if (e->headerWritten) return kOutOfOrder;
        return JpgEncSetAttacher(e, v);
    case OQY_JPG_ENC_PROP_FRAME_SIZE: {
        if (size != 8) return kInvalid;
        int32_t wh[2];
        std::memcpy(wh, value, 8);
        if (!SizeInRange(wh[0], wh[1])) return kInvalid;
        // Unlike the image size property, this one has no header check, because it exists to
        // change the size in a header that may already be in the stream.
        return JpgEncReWriteImageSize(e, wh[0], wh[1]);
    }
    default: return OQY_JPG_OK;  // 0x2005, 0x200E and unknown ids do nothing
    }
}

// Cases that break leave a word in v, which is checked for size and copied at the end; the others
// fill the buffer themselves. An unknown id succeeds and leaves the buffer untouched.
oqyJpgResult oqyJpgEncoderGetProp(oqyJpgEncoderHandle handle, uint32_t id, void* buffer,
                                  uint32_t size) {
    if (handle == nullptr || buffer == nullptr) return kInvalid;
    auto* e = static_cast<JpgEncoder*>(handle);
    uint32_t v;
    switch (id) {
    case OQY_JPG_ENC_PROP_QUALITY: v = static_cast<uint32_t>(e->quality); break;
    case OQY_JPG_ENC_PROP_QUALITY_MODE: v = e->qualityMode; break;
    case OQY_JPG_ENC_PROP_REDUCED_SIZE: {
        if (size != 8) return kInvalid;
        // With the reduced copy off the call succeeds but writes nothing, so the caller should
        // preset the buffer to recognise this.
        if (e->rsScale < 0) return OQY_JPG_OK;
        // The size covers whole MCUs, not just the picture: hmax 2 and 7 MCUs per row give 112
        // samples, which at scale index 2 become 112 >> 2 = 28.
        uint32_t wh[2] = {static_cast<uint32_t>(8 * e->hmax * e->mcusPerRow) >> e->rsScale,
                          static_cast<uint32_t>(8 * e->vmax * e->mcuRows) >> e->rsScale};
        std::memcpy(buffer, wh, 8);
        return OQY_JPG_OK;
    }
    case OQY_JPG_ENC_PROP_INDEX: {
        if (size != sizeof(oqyJpgMcuIndexInfo)) return kInvalid;
        // An index is handed out only when no entries are missing, so in the middle of a picture
        // the answer is normally that there is none.
        if (e->index == nullptr || e->index->block == nullptr || e->index->missing != 0) {
            return OQY_JPG_ERR_NO_INDEX;
        }
        // The caller gets a pointer to the encoder's own block, not a copy, so it must not be
        // freed or used after the encoder is destroyed.
        oqyJpgMcuIndexInfo info = {e->index->size, e->index->block};
        std::memcpy(buffer, &info, sizeof(info));
        return OQY_JPG_OK;
    }
    // Reading this property acts on the stream: it writes the trailer. The size is therefore
    // checked first, so that a malformed query doesn't end the picture.
    case OQY_JPG_ENC_PROP_FINISH: {
        if (size != 4) return kInvalid;
        oqyJpgResult rc = JpgEncWriteFileTrailer(e);
        const JpgEncBitWriter* w = e->bw;
        // Total bytes produced: 4096 flushed, 10 in the buffer and no pending bits give 8 * 4106 /
        // 8 = 4106. The count is stored even if the trailer failed, and the result code tells
        // which.
        v = (w->bitsUsed + 8 * (static_cast<uint32_t>(w->wp - w->buf) + w->flushed)) / 8;
        std::memcpy(buffer, &v, 4);
        return rc;
    }
    default: return OQY_JPG_OK;
    }
    if (size != 4) return kInvalid;
    std::memcpy(buffer, &v, 4);
    return OQY_JPG_OK;
}

// The line position and count are passed by pointer but only read; nothing is written back through
// them.
oqyJpgResult oqyJpgEncoderScanlines(oqyJpgEncoderHandle handle, uint8_t* planes[3],
                                    int32_t pitches[3], int32_t* firstLine, int32_t* lineCount) {
    if (handle == nullptr || planes == nullptr || pitches == nullptr || firstLine == nullptr ||
        lineCount == nullptr) {
        return kInvalid;
    }
    return Band(static_cast<JpgEncoder*>(handle), planes, pitches, *firstLine, *lineCount);
}

// Encodes one band into a stream of its own and ends that stream, while linesDone and the geometry
// carry on from band to band.
oqyJpgResult oqyJpgEncoderDefaultScanlines(oqyJpgEncoderHandle handle, uint8_t* planes[3],
                                           int32_t pitches[3], int32_t* firstLine,
                                           int32_t* lineCount, void* stream) {
    if (handle == nullptr || stream == nullptr) return kInvalid;
    if (planes == nullptr || pitches == nullptr || firstLine == nullptr || lineCount == nullptr) {
        return kInvalid;
    }
    auto* e = static_cast<JpgEncoder*>(handle);
    JpgEncBitWriter* w = e->bw;
    // The writer moves to the new stream before the band is checked, so it stays there even if the
    // band is refused.
    JpgEncHufInit(w, stream, e->io);
    // A stream of its own: predictors and restart numbering start afresh, as a decoder
    // reading it expects.
    w->rstCounter = 0;
    w->rstCountdown = static_cast<int32_t>(w->rstInterval);
    for (int i = 0; i < e->nc; ++i) e->comp[i].dcPred = 0;
    oqyJpgResult rc = Band(e, planes, pitches, *firstLine, *lineCount);
    // After a failure the stream is left without its ending.
    if (rc != OQY_JPG_OK) return rc;
    // Every band's stream is ended and flushed, not only the first one's.
    return e->trailerWritten ? JpgEncEndStream(e) : JpgEncWriteFileTrailer(e);
}

// Takes MCUs strictly in order: the request must name the position the encoder has reached. Stream
// data goes to JpgEncStreamLayer; coefficients and samples are bound to the components and go to
// JpgEncDataLayer.
oqyJpgResult oqyJpgEncoderWriteMCUs(oqyJpgEncoderHandle handle, oqyJpgEncoderWriteRequest* req) {
    if (handle == nullptr || req == nullptr) return kInvalid;
    auto* e = static_cast<JpgEncoder*>(handle);
    if (req->selector > OQY_JPG_WRITE_RGB) return kInvalid;
    if (req->column != static_cast<uint32_t>(e->mcuCol) || req->row != static_cast<uint32_t>(e->mcuRow)) {
        return kOutOfOrder;
    }
    // The products are formed in 64 bits, so neither they nor the sum with the count can wrap.
    const uint64_t total = static_cast<uint64_t>(e->mcusPerRow) * static_cast<uint64_t>(e->mcuRows);
    const uint64_t at = static_cast<uint64_t>(e->mcuRow) * static_cast<uint64_t>(e->mcusPerRow) +
                        static_cast<uint64_t>(e->mcuCol);
    // With 7 MCUs per row and 4 rows the total is 28. At row 3, column 5 the position is 26, so a
    // count of 2 passes and 3 is refused.
    if (req->count < 0 || at + static_cast<uint64_t>(req->count) > total) return kInvalid;
    if (req->data == nullptr) return kInvalid;
    const uint32_t f = e->format;
    if (req->selector == OQY_JPG_WRITE_STREAM) {
        JpgEncWriteHeader(e);
        return JpgEncStreamLayer(e, req);
    }
    const auto* o = static_cast<const oqyJpgMcuOutput*>(req->data);
    if (o->planes == nullptr || o->pitches == nullptr) return kInvalid;
    oqyJpgResult rc = OQY_JPG_OK;
    switch (req->selector) {
    case OQY_JPG_WRITE_COEFFICIENTS:
        if (o->planes[0] == nullptr) return kInvalid;
        // Coefficients come through the first plane alone, so only component 0 is pointed at the
        // caller's data.
        e->comp[0].samples = o->planes[0];
        e->comp[0].pitch = o->pitches[0];
        break;
    case OQY_JPG_WRITE_YCBCR:
        if (!(f <= 4 || f == 21 || f == 22 || f == 7 || f == 11)) return OQY_JPG_ERR_UNSUPPORTED;
        rc = JpgEncSetBandInput(e, o->planes, o->pitches, 0);
        break;
    default:
        if (f != OQY_JPG_FORMAT_RGB565) return OQY_JPG_ERR_UNSUPPORTED;
        rc = JpgEncSetBandInput(e, o->planes, o->pitches, 0);
        // RGB input is converted one MCU at a time into the work regions, so the components must
        // read from there and not from the caller's planes. Each row is as wide as the component's
        // part of an MCU: H = 2 gives a pitch of 16.
        for (int i = 0; i < e->nc; ++i) {
            e->comp[i].samples = e->region[i];
            e->comp[i].pitch = 8 * static_cast<int32_t>(e->comp[i].H);
        }
        break;
    }
    // Leaving before the header is written keeps refused input from fixing the header's
    // properties.
    if (rc != OQY_JPG_OK) return rc;
    JpgEncWriteHeader(e);
    return JpgEncDataLayer(e, req);
}

// Finishes the picture if one was begun, then releases the encoder. The handle is gone afterwards,
// even when an error is returned.
oqyJpgResult oqyJpgEncoderDestroy(oqyJpgEncoderHandle handle) {
    if (handle == nullptr) return kInvalid;
    auto* e = static_cast<JpgEncoder*>(handle);
    oqyJpgResult rc = OQY_JPG_OK;
    if (e->headerWritten && !e->headerAtCreate) {
        rc = JpgEncWriteFileTrailer(e);
        // The header went out before the height was known, so its size fields are corrected now
        // that the last band has been counted.
        if (e->heightUnknown) {
            oqyJpgResult r2 = JpgEncReWriteImageSize(e, e->width, e->height);
            // The first error wins: a failed rewrite is reported only if the trailer succeeded.
            if (rc == OQY_JPG_OK) rc = r2;
        }
    }
    JpgEncUninit(e);
    return rc;
}

oqyJpgResult oqyJpgGetVersionInfo(uint32_t* major, uint32_t* minor, uint32_t* build, char* date,
                                  uint32_t dateSize) {
    if (major == nullptr || minor == nullptr || build == nullptr) return kInvalid;
    *major = 4;
    *minor = 2;
    *build = 0;
    if (date == nullptr) return OQY_JPG_OK;
    // The date takes eight characters and a terminating zero. The version numbers are already
    // stored by now, so they are valid even when the date buffer is refused.
    if (dateSize < 9) return kInvalid;
    MMemSet(date, 0, 9);
    MSCsCpy(date, "09172010");
    return OQY_JPG_OK;
}

}  // extern "C"
