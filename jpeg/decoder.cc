// The oqyJpgDecoder family: creation, properties, band decoding, MCU reads, destruction.
#include <cstring>

#include "jpeg/decoder.h"
#include "jpeg/jpeg.h"
#include "jpeg/tables.h"

using namespace tz_jpeg;

#if UINTPTR_MAX == 0xFFFFFFFFu
// The interface's record sizes on 32-bit ARM.
static_assert(sizeof(oqyJpgDecoderCreateInfo) == 36, "nine creation words");
static_assert(sizeof(oqyJpgEncoderCreateInfo) == 44, "eleven creation words");
static_assert(sizeof(oqyJpgMcuReadRequest) == 20, "five request words");
static_assert(sizeof(oqyJpgMcuIndexInfo) == 8, "index property");
static_assert(sizeof(oqyJpgProgressInfo) == 8, "progress property");
#endif

namespace {

// Used when the creator passes a readBufferSize of 0.
constexpr uint32_t kDefaultChunk = 4096;
constexpr uint32_t kMaxChunk = 1u << 24;
// Indexed directly by samplingMode, so the order of the entries must follow the mode numbers 0 to
// 5.
constexpr uint32_t kFormatOfMode[6] = {OQY_JPG_FORMAT_YUV420, OQY_JPG_FORMAT_YUV422,
                                       OQY_JPG_FORMAT_YUV440, OQY_JPG_FORMAT_YUV444,
                                       OQY_JPG_FORMAT_GREY,   OQY_JPG_FORMAT_YUV_OTHER};

// Also serves as the cleanup path of a half-built decoder in oqyJpgDecoderCreate, which is why
// that function starts from zeroed memory: members not reached yet are null and huffTableCount is
// 0.
void DestroyDecoder(JpgDecoder* d) {
    // The hooks are copied to the stack because d itself is freed through them, and they still
    // have to be released after that.
    JpgMemHooks hooks = d->mem;
    for (uint32_t i = 0; i < d->huffTableCount; ++i) Free(hooks, d->huffTables[i]);
    JpgDecFreeScans(d);
    JpgDecFreeIndex(d, &d->index);
    JpgDecFreeIndex(d, &d->finer);
    Free(hooks, d->readBuf);
    Free(hooks, d->rawQuant);
    Free(hooks, d->dequant);
    Free(hooks, d->coef);
    Free(hooks, d->work);
    Free(hooks, d->huffSpec);
    Free(hooks, d);
    JpgMemHooksRelease(&hooks);
}

// Gives the output size along one axis for a scale shift s. With n = 17 and s = 3 it is (17 + 7)
// >> 3 = 3, so the last, partly filled group still counts. The result is at least 1.
uint32_t ScaledSize(int32_t n, uint32_t s) {
    // What the decoder writes: every started group of 2^s samples gives one.
    uint32_t v = (static_cast<uint32_t>(n) + (1u << s) - 1) >> s;
    return v < 1 ? 1 : v;
}

// Copies bytes rather than storing through a uint32_t pointer, so the caller's buffer needs no
// particular alignment. It writes 8 bytes, so callers check the size first.
void Put2(void* buffer, uint32_t a, uint32_t b) {
    uint32_t v[2] = {a, b};
    std::memcpy(buffer, v, sizeof(v));
}

// True when each component's DC and AC table selectors lead to a loaded table. The mask keeps a
// selector within 0 to 3.
bool TablesComplete(const JpgDecoder* d) {
    for (int i = 0; i < d->nf; ++i) {
        const JpgComponent& c = d->comp[i];
        if (d->reader.dcTables[c.Td & 3] == nullptr || d->reader.acTables[c.Ta & 3] == nullptr) {
            return false;
        }
    }
    return true;
}

// Points the components at the caller's planes and sets formatId to match the sampling mode. The
// planes are only borrowed. Null planes are rejected in a first pass, before anything is stored,
// so a refused call leaves the previous planes and pitches in place.
oqyJpgResult AttachPlanes(JpgDecoder* d, uint8_t* const* planes, const int32_t* pitches) {
    int n = d->samplingMode == OQY_JPG_SAMPLING_GREY ? 1 : 3;
    for (int i = 0; i < n && i < d->nf; ++i) {
        if (planes[i] == nullptr) return OQY_JPG_ERR_INVALID_ARG;
    }
    for (int i = 0; i < d->nf; ++i) {
        // Components beyond the planes in use, such as a fourth one, are given the first plane and
        // its pitch so that no component keeps a stale pointer.
        d->comp[i].plane = i < n ? planes[i] : planes[0];
        d->comp[i].pitch = i < n ? pitches[i] : pitches[0];
    }
    d->formatId = kFormatOfMode[d->samplingMode];
    return OQY_JPG_OK;
}

// Decodes the next lines of the picture and advances linesOut. On entry *lines is the number
// wanted, on return the number granted. With a height of 100 and linesOut at 96, a request for 16
// is cut to 4. At the end of the picture the grant is 0, which succeeds without calling
// JpgDecImage.
oqyJpgResult Band(JpgDecoder* d, uint8_t* planes[3], int32_t pitches[3], int32_t* lines) {
    if (d->samplingMode > 5) return OQY_JPG_ERR_UNSUPPORTED;
    if (*lines < 0) return OQY_JPG_ERR_INVALID_ARG;
    int32_t left = d->height - static_cast<int32_t>(d->linesOut);
    if (left < 0) left = 0;
    int32_t grant = *lines < left ? *lines : left;
    // Bands are whole MCU rows, except the one that reaches the picture's end.
    if (grant < left && grant % (8 * d->vmax) != 0) return OQY_JPG_ERR_INVALID_ARG;
    oqyJpgResult rc = AttachPlanes(d, planes, pitches);
    if (rc != OQY_JPG_OK) return rc;
    *lines = grant;
    rc = grant > 0 ? JpgDecImage(d, grant) : OQY_JPG_OK;
    d->linesOut += static_cast<uint32_t>(grant);
    return rc;
}

}  // namespace

extern "C" {

// Builds a decoder and parses the headers at once, so a handle that is returned already knows its
// size and sampling. *out stays null unless everything succeeds.
oqyJpgResult oqyJpgDecoderCreate(oqyJpgDecoderHandle* out, const oqyJpgDecoderCreateInfo* info) {
    if (out == nullptr || info == nullptr) return OQY_JPG_ERR_INVALID_ARG;
    *out = nullptr;
    JpgMemHooks hooks;
    if (!JpgMemHooksInit(&hooks, info->alloc, info->free, info->memUserData)) {
        return OQY_JPG_ERR_NO_MEMORY;
    }
    auto* d = static_cast<JpgDecoder*>(AllocZero(hooks, sizeof(JpgDecoder)));
    if (d == nullptr) {
        // No decoder exists yet to own the hooks, so they are released directly here. Later
        // failures go through DestroyDecoder, which releases them.
        JpgMemHooksRelease(&hooks);
        return OQY_JPG_ERR_NO_MEMORY;
    }
    // Must come before the first call to DestroyDecoder, which takes its hooks from d->mem.
    d->mem = hooks;
    uint32_t chunk = info->readBufferSize != 0 ? info->readBufferSize : kDefaultChunk;
    // The default is chosen first and then clamped with the rest, so the chunk always lies between
    // kMinChunk and kMaxChunk (16 MiB), whatever the caller asked for.
    chunk = chunk < kMinChunk ? kMinChunk : (chunk > kMaxChunk ? kMaxChunk : chunk);
    // The buffer is larger than the chunk the reader is told about; the slack and guard bytes come
    // on top of it.
    d->readBuf = static_cast<uint8_t*>(Alloc(hooks, chunk + kReaderSlack + kGuardBytes));
    d->rawQuant = static_cast<uint16_t*>(AllocZero(hooks, 4 * 64 * sizeof(uint16_t)));
    d->dequant = static_cast<int32_t*>(AllocZero(hooks, 4 * 64 * sizeof(int32_t)));
    d->coef = static_cast<int16_t*>(AllocZero(hooks, 64 * sizeof(int16_t)));
    d->work = static_cast<int32_t*>(AllocZero(hooks, 64 * sizeof(int32_t)));
    d->huffSpec = static_cast<uint8_t*>(AllocZero(hooks, 8 * kHuffSpecBytes));
    if (d->readBuf == nullptr || d->rawQuant == nullptr || d->dequant == nullptr ||
        d->coef == nullptr || d->work == nullptr || d->huffSpec == nullptr) {
        DestroyDecoder(d);
        return OQY_JPG_ERR_NO_MEMORY;
    }
    JpgKernelsInit(&d->k);
    d->outputKind = 2;
    // 63 is the index of the last coefficient in an 8x8 block, which suits the full-size scale a
    // new decoder starts with. Setting the scale property replaces it.
    d->reader.Se = 63;
    JpgDecHufInit(&d->reader, info->stream, info->streamIo, d->readBuf, chunk);

    oqyJpgResult rc = JpgDecReadHeader(d);
    // A header pass that returns OK is not enough: the start marker, a frame header, and
    // quantization and Huffman tables must all have been met.
    if (rc == OQY_JPG_OK && (!d->soiSeen || !d->sofSeen || !d->dqtSeen || !d->dhtSeen)) {
        rc = OQY_JPG_ERR_CORRUPT;
    }
    // The index made at creation is for sequential images only; for a progressive one the interval
    // is ignored.
    if (rc == OQY_JPG_OK && d->progressive == 0 && info->mcuIndexInterval > 0) {
        rc = JpgDecCreateIndex(d, &d->index, static_cast<uint32_t>(info->mcuIndexInterval));
    }
    if (rc == OQY_JPG_OK && d->progressive != 0) rc = JpgDecProgressiveSetup(d);
    if (rc == OQY_JPG_OK && !TablesComplete(d)) rc = OQY_JPG_ERR_CORRUPT;
    if (rc != OQY_JPG_OK) {
        DestroyDecoder(d);
        return rc;
    }
    d->formatId = kFormatOfMode[d->samplingMode];
    *out = d;
    return OQY_JPG_OK;
}

// Answers in two ways. Pairs and records are checked for size, written and returned inside their
// case, while single values are left in v and share the 4-byte check after the switch. The size
// must match exactly, and a mismatch leaves the buffer untouched.
oqyJpgResult oqyJpgDecoderGetProp(oqyJpgDecoderHandle handle, uint32_t id, void* buffer,
                                  uint32_t size) {
    if (handle == nullptr || buffer == nullptr) return OQY_JPG_ERR_INVALID_ARG;
    auto* d = static_cast<JpgDecoder*>(handle);
    auto want = [&](uint32_t n) { return size == n; };
    uint32_t v;
    switch (id) {
    case OQY_JPG_DEC_PROP_SIZE:
        if (!want(8)) return OQY_JPG_ERR_INVALID_ARG;
        Put2(buffer, static_cast<uint32_t>(d->width), static_cast<uint32_t>(d->height));
        return OQY_JPG_OK;
    case OQY_JPG_DEC_PROP_PRECISION: v = d->precision; break;
    // The scale is kept as a shift but reported as a denominator: a shift of 3 reads back as 8,
    // the same number oqyJpgDecoderSetProp accepts.
    case OQY_JPG_DEC_PROP_SCALE: v = 1u << d->scale; break;
    case OQY_JPG_DEC_PROP_COMPONENTS: v = static_cast<uint32_t>(d->nf); break;
    case OQY_JPG_DEC_PROP_SCALED_SIZE:
        if (!want(8)) return OQY_JPG_ERR_INVALID_ARG;
        Put2(buffer, ScaledSize(d->width, d->scale), ScaledSize(d->height, d->scale));
        return OQY_JPG_OK;
    case OQY_JPG_DEC_PROP_MCU_COUNT:
        if (!want(8)) return OQY_JPG_ERR_INVALID_ARG;
        Put2(buffer, static_cast<uint32_t>(d->mcusPerRow), static_cast<uint32_t>(d->mcuRows));
        return OQY_JPG_OK;
    case OQY_JPG_DEC_PROP_MCU_SIZE:
        if (!want(8)) return OQY_JPG_ERR_INVALID_ARG;
        Put2(buffer, static_cast<uint32_t>(8 * d->hmax), static_cast<uint32_t>(8 * d->vmax));
        return OQY_JPG_OK;
    case OQY_JPG_DEC_PROP_MCU_BLOCKS: v = static_cast<uint32_t>(d->blocksPerMcu); break;
    case OQY_JPG_DEC_PROP_SAMPLING: v = d->samplingMode; break;
    case OQY_JPG_DEC_PROP_CHROMA_RATIO:
        if (!want(8)) return OQY_JPG_ERR_INVALID_ARG;
        // A grey image has no chroma: it reports no subsampling.
        if (d->nf < 2) {
            Put2(buffer, 1, 1);
        } else {
            // The ratio compares the largest sampling factors with those of the second component:
            // hmax 2 and vmax 2 against H 1 and V 1 gives 2 and 2, as in 4:2:0.
            Put2(buffer, static_cast<uint32_t>(d->hmax / d->comp[1].H),
                 static_cast<uint32_t>(d->vmax / d->comp[1].V));
        }
        return OQY_JPG_OK;
    // This id triggers work instead of returning data. Nothing is written to the buffer and size
    // is not looked at, yet the buffer must still be non-null.
    case OQY_JPG_DEC_PROP_BUILD_INDEX: return JpgDecBuildIndex(d);
    case OQY_JPG_DEC_PROP_PROGRESSIVE: v = d->progressive; break;
    case OQY_JPG_DEC_PROP_RGB: v = d->rgb; break;
    case OQY_JPG_DEC_PROP_INDEX: {
        if (!want(sizeof(oqyJpgMcuIndexInfo))) return OQY_JPG_ERR_INVALID_ARG;
        JpgIndexRecord* rec = nullptr;
        // Only a record with nothing left to fill is reported. A completed finer index is
        // preferred over the one in d->index.
        if (d->finer != nullptr && d->finer->toFill == 0) {
            rec = d->finer;
        } else if (d->index != nullptr && d->index->toFill == 0) {
            rec = d->index;
        }
        if (rec == nullptr) return OQY_JPG_ERR_NO_INDEX;
        oqyJpgMcuIndexInfo info = {rec->size, rec->block};
        std::memcpy(buffer, &info, sizeof(info));
        return OQY_JPG_OK;
    }
    default: return OQY_JPG_OK;  // 0x1005, 0x100C and unknown ids do nothing
    }
    if (!want(4)) return OQY_JPG_ERR_INVALID_ARG;
    std::memcpy(buffer, &v, 4);
    return OQY_JPG_OK;
}

// Values are read with memcpy after an exact size check, so the caller's pointer may be unaligned.
// Unknown ids are accepted and ignored.
oqyJpgResult oqyJpgDecoderSetProp(oqyJpgDecoderHandle handle, uint32_t id, const void* value,
                                  uint32_t size) {
    if (handle == nullptr || value == nullptr) return OQY_JPG_ERR_INVALID_ARG;
    auto* d = static_cast<JpgDecoder*>(handle);
    switch (id) {
    case OQY_JPG_DEC_PROP_SCALE: {
        if (size != 4) return OQY_JPG_ERR_INVALID_ARG;
        uint32_t den;
        std::memcpy(&den, value, 4);
        uint32_t s;
        // Turns the denominator into the shift stored in d->scale; only 1, 2, 4 and 8 are
        // possible.
        switch (den) {
        case 1: s = 0; break;
        case 2: s = 1; break;
        case 4: s = 2; break;
        case 8: s = 3; break;
        default: return OQY_JPG_ERR_INVALID_ARG;
        }
        // The old shift is kept because JpgDecPScaleChanged is called after d->scale has changed
        // and needs both values.
        uint32_t old = d->scale;
        d->scale = s;
        d->scaleSet = true;
        JpgDecPScaleChanged(d, old);
        JpgDecSetDeQuantScale(d, 0xFFFFFFFFu);
        d->reader.Se = jpg_scalese_tbl[s];
        // Coefficients stored beyond the old scale's corner must not reach a larger one.
        std::memset(d->coef, 0, 64 * sizeof(int16_t));
        return OQY_JPG_OK;
    }
    case OQY_JPG_DEC_PROP_PROGRESS: {
        if (size != sizeof(oqyJpgProgressInfo)) return OQY_JPG_ERR_INVALID_ARG;
        oqyJpgProgressInfo p;
        std::memcpy(&p, value, sizeof(p));
        d->progress = p.callback;
        d->progressUser = p.userData;
        return OQY_JPG_OK;
    }
    case OQY_JPG_DEC_PROP_INDEX: {
        if (size != sizeof(oqyJpgMcuIndexInfo)) return OQY_JPG_ERR_INVALID_ARG;
        oqyJpgMcuIndexInfo info;
        std::memcpy(&info, value, sizeof(info));
        return JpgDecSetIndexInfo(d, &info);
    }
    case OQY_JPG_DEC_PROP_STREAM: {
        if (size != sizeof(void*)) return OQY_JPG_ERR_INVALID_ARG;
        void* stream;
        std::memcpy(&stream, value, sizeof(stream));
        d->reader.stream = stream;
        // Each stored scan has a reader of its own, so all of them must follow the main reader to
        // the new stream. Only the stream pointer is replaced here.
        for (JpgScan* s = d->scans; s != nullptr; s = s->next) s->reader.stream = stream;
        return OQY_JPG_OK;
    }
    case OQY_JPG_DEC_PROP_INDEX_BUDGET: {
        if (size != 4) return OQY_JPG_ERR_INVALID_ARG;
        uint32_t bytes;
        std::memcpy(&bytes, value, 4);
        return JpgDecSetIndexByMemorySize(d, bytes);
    }
    default: return OQY_JPG_OK;
    }
}

// Picture bands are decoded in order from top to bottom, each call going on where linesOut stands.
// The unnamed argument is ignored.
oqyJpgResult oqyJpgDecoderScanlines(oqyJpgDecoderHandle handle, uint8_t* planes[3],
                                    int32_t pitches[3], uint32_t, int32_t* lines) {
    if (handle == nullptr || planes == nullptr || pitches == nullptr || lines == nullptr) {
        return OQY_JPG_ERR_INVALID_ARG;
    }
    return Band(static_cast<JpgDecoder*>(handle), planes, pitches, lines);
}

// Decodes a run of MCUs from a given column and row. Kind 0 needs no output planes and works only
// on sequential images; kind 1 sends all components to one plane, and kind 2 uses separate planes.
oqyJpgResult oqyJpgDecoderReadMCUs(oqyJpgDecoderHandle handle, oqyJpgMcuReadRequest* req) {
    if (handle == nullptr || req == nullptr) return OQY_JPG_ERR_INVALID_ARG;
    auto* d = static_cast<JpgDecoder*>(handle);
    if (req->kind > 2) return OQY_JPG_ERR_UNSUPPORTED;
    if (d->progressive != 0 && req->kind == 0) return OQY_JPG_ERR_UNSUPPORTED;
    // The grid that bounds the request comes from d->seq for sequential images and from the
    // decoder itself for progressive ones.
    const int32_t perRow = d->progressive != 0 ? d->mcusPerRow : d->seq.mcusPerRow;
    const int32_t rows = d->progressive != 0 ? d->mcuRows : d->seq.mcuRows;
    if (req->column >= static_cast<uint32_t>(perRow) || req->row >= static_cast<uint32_t>(rows)) {
        return OQY_JPG_ERR_INVALID_ARG;
    }
    if (req->kind != 0) {
        // Computed in 64 bits so that large grids cannot wrap. With 10 MCUs per row and 5 rows,
        // row 2 and column 3 give first = 23 of 50, so a count of 27 passes and 28 is refused.
        uint64_t first = static_cast<uint64_t>(req->row) * static_cast<uint64_t>(perRow) + req->column;
        uint64_t total = static_cast<uint64_t>(perRow) * static_cast<uint64_t>(rows);
        if (req->count < 0 || first + static_cast<uint64_t>(req->count) > total) {
            return OQY_JPG_ERR_INVALID_ARG;
        }
        const auto* o = static_cast<const oqyJpgMcuOutput*>(req->output);
        if (o == nullptr || o->planes == nullptr || o->pitches == nullptr) {
            return OQY_JPG_ERR_INVALID_ARG;
        }
        if (req->kind == 1) {
            if (o->planes[0] == nullptr) return OQY_JPG_ERR_INVALID_ARG;
            for (int i = 0; i < d->nf; ++i) {
                d->comp[i].plane = o->planes[0];
                d->comp[i].pitch = o->pitches[0];
            }
        } else {
            oqyJpgResult rc = AttachPlanes(d, o->planes, o->pitches);
            if (rc != OQY_JPG_OK) return rc;
        }
    }
    // Makes a later band call measure its remaining lines from the top of the picture again.
    d->linesOut = 0;
    if (d->progressive != 0) return JpgDecPDataLayer(d, req);
    return JpgDecReadMCUsSequential(d, req);
}

// Decodes a band from another stream using the state of an existing decoder, so tables loaded
// earlier stay in use unless the new stream replaces them.
oqyJpgResult oqyJpgDecoderDefaultScanlines(oqyJpgDecoderHandle handle, uint8_t* planes[3],
                                           int32_t pitches[3], uint32_t, int32_t* lines,
                                           void* stream) {
    if (handle == nullptr || stream == nullptr) return OQY_JPG_ERR_INVALID_ARG;
    if (planes == nullptr || pitches == nullptr || lines == nullptr) return OQY_JPG_ERR_INVALID_ARG;
    auto* d = static_cast<JpgDecoder*>(handle);
    // Abbreviated streams continue a sequential image; progressive state is not rebuilt.
    if (d->progressive != 0) return OQY_JPG_ERR_UNSUPPORTED;
    // Remembered before the header pass, which can overwrite these fields, so that the new frame
    // can be compared with the old one.
    const int32_t w = d->width, h = d->height, nf = d->nf, bpm = d->blocksPerMcu;
    d->sofSeen = false;
    d->sosSeen = false;  // the stream brings its own scan
    d->state = 0;
    // Restarts the reader on the new stream with the same I/O callbacks, buffer and chunk size as
    // before.
    JpgDecHufInit(&d->reader, stream, d->reader.io, d->readBuf, d->reader.chunk);
    oqyJpgResult rc = JpgDecReadHeader(d);
    if (rc == OQY_JPG_OK && d->state != 1) rc = OQY_JPG_ERR_CORRUPT;
    // The frame must stay the one the decoder was made for.
    d->sofSeen = true;
    if (rc == OQY_JPG_OK && (d->width != w || d->height != h || d->nf != nf ||
                             d->blocksPerMcu != bpm || d->progressive != 0)) {
        rc = OQY_JPG_ERR_CORRUPT;
    }
    if (rc != OQY_JPG_OK) {
        d->state = 3;
        return rc;
    }
    int n = d->samplingMode == OQY_JPG_SAMPLING_GREY ? 1 : 3;
    // DC values are coded as differences from the previous block, so a new scan must start
    // predicting from zero.
    for (int i = 0; i < n && i < d->nf; ++i) d->comp[i].dcPred = 0;
    rc = Band(d, planes, pitches, lines);
    // Takes back what Band added, so the call leaves linesOut as it found it: from 0, a 16-line
    // band goes to 16 and back to 0. The next stream then has the same number of lines left.
    if (rc == OQY_JPG_OK) d->linesOut -= static_cast<uint32_t>(*lines);
    return rc;
}

// Frees the decoder and all it owns, including index records, so the handle must not be used
// afterwards. The stream and output planes belong to the caller and are not freed here.
oqyJpgResult oqyJpgDecoderDestroy(oqyJpgDecoderHandle handle) {
    if (handle == nullptr) return OQY_JPG_ERR_INVALID_ARG;
    DestroyDecoder(static_cast<JpgDecoder*>(handle));
    return OQY_JPG_OK;
}

}  // extern "C"
