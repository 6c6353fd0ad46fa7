// Encoding through a codec object: the encoder component is opened with the descriptor,
// the caller declares the colour of its pixels, and bands go to the component as they
// are or converted, 32 rows at a time, into the component's colour.
#include <cstring>

#include "codec/components/component_util.h"
#include "codec/objects/codec_internal.h"

using namespace tz_codec;

namespace tz_codec {
namespace {

// Feeds the caller's pixels to an encoder component in the colour that component works in.
// MCodec_EncodeCreate opens the component and records a source and a destination format, and
// SetEncoderSourceColour can redefine them later. MCodec_EncodeScanlines compares the two and
// sends the rows on unchanged, thresholds them to one bit, or converts them through an engine. The
// last two routes work in bands of this many rows, a height that divides evenly by a vertical
// subsampling of 2 or 4. All routes end in EncodeBand.
constexpr int32_t kBandRows = 32;

uint8_t* Advance(uint8_t* p, int64_t bytes) {
    // The sum is made on integers because callers move a pointer before the start of its block. A
    // negative offset wraps on conversion and so subtracts.
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(bytes));
}

MdResult EncodeBand(MCodec* c, uint8_t* planes[3], int32_t pitches[3], int32_t lines) {
    if (!c->component) return MD_ERR_INVALID;
    // scanlines takes the count by pointer. The copy keeps the caller's value intact, and whatever
    // count comes back is dropped.
    int32_t n = lines;
    return OpsOf(c->component)->scanlines(c->component, planes, pitches, nullptr, &n);
}

// A heap block of `bytes`, cleared, released on every way out.
class BandBuffer {
public:
    // A size of zero or above 0x7FFFFFFF leaves the pointer null, just as a failed allocation
    // does, so users need to test get() alone.
    explicit BandBuffer(uint64_t bytes)
        : p_(bytes > 0 && bytes <= 0x7FFFFFFFu ? static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(bytes)))
                                                : nullptr) {
        if (p_) std::memset(p_, 0, static_cast<size_t>(bytes));
    }
    ~BandBuffer() { MMemFree(nullptr, p_); }
    // Copying is disabled because two owners would free the same block.
    BandBuffer(const BandBuffer&) = delete;
    BandBuffer& operator=(const BandBuffer&) = delete;
    uint8_t* get() const { return p_; }

private:
    uint8_t* p_;
};

// Destroys the post-processor wrapper on each return from EncodeConverted. It has to outlive the
// last use of the engine obtained with it.
class Wrapper {
public:
    ~Wrapper() { MdPPWrapperDestroy(w_); }
    MdPPWrapper** out() { return &w_; }

private:
    MdPPWrapper* w_ = nullptr;
};

// A one-bit component fed 24-bit pixels: each pixel's weighted luminance, thresholded at
// half scale, becomes one bit, the first pixel in the most significant bit.
MdResult EncodeOneBit(MCodec* c, uint8_t* planes[3], int32_t pitches[3], int32_t lines) {
    const int64_t w = c->bandSize[0];
    // One bit per pixel, padded to four bytes: 33 pixels take 8 bytes.
    const uint64_t rowBytes = ((static_cast<uint64_t>(w) + 31) >> 5) * 4;
    // Keeps the 32-row block, and the pitch narrowed below, within int32_t.
    if (rowBytes > INT32_MAX / kBandRows) return MD_ERR_NOMEM;
    BandBuffer band(rowBytes * kBandRows);
    if (!band.get()) return MD_ERR_NOMEM;
    for (int32_t y = 0; y < lines; y += kBandRows) {
        const int32_t n = lines - y < kBandRows ? lines - y : kBandRows;
        // Bits are only ever set below, so ones left from the previous band would otherwise
        // remain.
        std::memset(band.get(), 0, static_cast<size_t>(rowBytes) * kBandRows);
        for (int32_t r = 0; r < n; ++r) {
            const uint8_t* src = Advance(planes[0], int64_t{pitches[0]} * (y + r));
            uint8_t* dst = band.get() + rowBytes * static_cast<uint32_t>(r);
            for (int64_t x = 0; x < w; ++x) {
                // The weights add up to 257, so white gives 65535 and bit 15 is set from 32768 up.
                // A grey of 127 gives 32639 and stays 0, while 128 gives 32896 and becomes 1.
                const uint32_t l = src[3 * x] * 77u + src[3 * x + 1] * 151u + src[3 * x + 2] * 29u;
                // Pixel 10 sets 0x20 in byte 1.
                if (l & 0x8000u) dst[x / 8] = static_cast<uint8_t>(dst[x / 8] | (0x80u >> (x % 8)));
            }
        }
        uint8_t* bp[3] = {band.get(), nullptr, nullptr};
        int32_t bpitch[3] = {static_cast<int32_t>(rowBytes), 0, 0};
        const MdResult r = EncodeBand(c, bp, bpitch, n);
        if (r != MD_OK) return r;
    }
    return MD_OK;
}

// The caller's pixels converted into the component's colour through a post-processor
// engine, 32 rows at a time, each converted band encoded before the next is made.
MdResult EncodeConverted(MCodec* c, uint8_t* planes[3], int32_t pitches[3], int32_t lines) {
    const int32_t w = c->bandSize[0];
    if (w < 1 || lines < 1) return MD_ERR_INVALID;
    MPPImageDesc dst{c->ppDestFormat, w, lines, nullptr};
    MPPImageDesc src{c->ppSourceFormat, w, lines, nullptr};
    MPPParams params;
    std::memset(&params, 0, sizeof params);
    // A single odd dimension is enough to select 1: 640 by 481 does, 640 by 480 selects 2.
    params.blockMode = (w % 2 == 0 && lines % 2 == 0) ? 2 : 1;
    // Opaque unless property 0x1803 stored a value.
    params.alpha = c->alphaSet ? c->alphaValue : 255;
    Wrapper wrapper;
    MPPHandle* engine = nullptr;
    MdResult r = MdPPWrapperCreateEx(c->manager, wrapper.out(), &dst, &src, &params, &engine);
    if (r != MD_OK) return r;

    // A subsampling of zero is taken as 1, since both values are divisors below.
    const uint32_t hSub = c->destHSub ? c->destHSub : 1, vSub = c->destVSub ? c->destVSub : 1;
    // Bits are rounded up to bytes, then to a multiple of 16: 100 pixels of 24 bits need 300 bytes
    // and get 304.
    const uint64_t p0 = ((((uint64_t{c->destBits} * static_cast<uint64_t>(w) + 7) >> 3) + 15) & ~uint64_t{15});
    const bool threePlanes = c->destPlanes == 3;
    const uint64_t pc = threePlanes ? p0 / hSub : 0;
    const uint64_t rowsC = threePlanes ? kBandRows / vSub : 0;
    // For 100 pixels with 8 destBits, three planes and 2 by 2 subsampling, the luma takes 112 * 32
    // = 3584 bytes and each chroma plane 56 * 16 = 896, 5376 in all.
    const uint64_t bytes0 = p0 * kBandRows, bytesC = pc * rowsC;
    if (p0 > INT32_MAX || bytes0 + 2 * bytesC > 0x7FFFFFFFu) return MD_ERR_NOMEM;
    BandBuffer band(bytes0 + 2 * bytesC);
    if (!band.get()) return MD_ERR_NOMEM;
    uint8_t* bandPlanes[3] = {band.get(), threePlanes ? band.get() + bytes0 : nullptr,
                              threePlanes ? band.get() + bytes0 + bytesC : nullptr};
    int32_t bandPitch[3] = {static_cast<int32_t>(p0), static_cast<int32_t>(pc), static_cast<int32_t>(pc)};

    for (int32_t y = 0; y < lines; y += kBandRows) {
        // The last band may be short: 100 lines are handled as 32, 32, 32 and 4.
        const int32_t bottom = lines - y < kBandRows ? lines : y + kBandRows;
        const __tag_rect rect{0, y, w, bottom};
        // The destination planes are placed so that row y falls on the band's first row.
        uint8_t* placed[3] = {Advance(bandPlanes[0], -int64_t{y} * bandPitch[0]), nullptr, nullptr};
        // Chroma moves back by chroma rows: at y = 64 with vSub 2 that is 32 rows.
        for (int i = 1; i < 3 && threePlanes; ++i)
            placed[i] = Advance(bandPlanes[i], -(int64_t{y} / vSub) * bandPitch[i]);
        // The source planes are passed unshifted, since the rectangle already carries the picture
        // row. Only the destination is a reused band.
        r = static_cast<MdResult>(MPProcess(engine, placed, &rect, bandPitch, planes, pitches));
        if (r != MD_OK) return r;
        r = EncodeBand(c, bandPlanes, bandPitch, bottom - y);
        if (r != MD_OK) return r;
    }
    return MD_OK;
}

}  // namespace

MdResult SetEncoderSourceColour(MCodec* c, uint32_t colour) {
    c->ppDestFormat =
        MdUtilsFormatOldColorID(c->componentColour, &c->destHSub, &c->destVSub, &c->destBits, &c->destPlanes);
    c->ppSourceFormat = MdUtilsFormatOldColorID(colour, &c->sourceHSub, &c->sourceVSub, &c->sourceBits, &c->sourcePlanes);
    // The format was just derived afresh from the colour id, so a colorimetry set earlier has to
    // be put back.
    if (c->colorimetrySet) c->ppDestFormat = WithColorimetry(c->ppDestFormat, c->colorimetry);
    // setProp takes a writable pointer, and the copy keeps componentColour from being altered
    // through it.
    uint32_t word = c->componentColour;
    const MdResult r = ComponentSet(c, 0x2002, &word, 4);
    c->outputColour = c->componentColour;
    return r;
}

}  // namespace tz_codec

extern "C" {

MdResult MCodec_EncodeCreate(ZOLN_CMgr* manager, MCodecEncoderDesc* desc, MdFileFormat fileFormat,
                             uint32_t componentId, MCodec** out) {
    if (!manager || !desc || !out) return MD_ERR_INVALID;
    if (desc->width == 0 || desc->height == 0) return MD_ERR_INVALID;
    uint32_t id = componentId;
    if (!id) {
        const uint32_t sub = SubtypeOf(fileFormat);
        if (sub == 0) return MD_ERR_UNSUPPORTED;
        // Cleared first, so a zero in the first slot means that nothing was found. The first id
        // found is used, with no attempt at the others.
        uint32_t ids[10] = {0};
        const MdResult r = MdUtilsFindCodecComponents(manager, MD_CLASS_ENCODER | sub, ids, 10);
        if (r != MD_OK) return r;
        if (ids[0] == 0) return MD_ERR_UNSUPPORTED;
        id = ids[0];
    }
    MCodec* c = NewCodec(manager, 0);
    if (!c) return MD_ERR_NOMEM;
    c->fileFormat = fileFormat;
    void* comp = nullptr;
    const int32_t cr = ZOLN_CreateComponent(manager, id, &comp);
    // Success with a null component is turned into MD_ERR_FAILED, so that the steps below can rely
    // on a real object.
    MdResult r = cr != 0 ? static_cast<MdResult>(cr) : comp ? MD_OK : MD_ERR_FAILED;
    if (r == MD_OK) {
        c->component = comp;
        r = OpsOf(comp)->getId(comp, &c->componentId);
    }
    if (r == MD_OK) {
        // Both start as the caller's colour. The component may then change componentColour, while
        // outputColour still remembers what the caller supplies.
        c->outputColour = c->componentColour = desc->colour;
        // The component may rewrite a colour it cannot encode from; the encoder does not
        // exist yet, so the answer says nothing.
        ComponentSet(c, 0x2002, &c->componentColour, 4);
        // The caller's descriptor is modified, so that open sees the colour the component settled
        // on.
        desc->colour = c->componentColour;
        c->bandSize[0] = desc->width;
        c->bandSize[1] = desc->height;
        r = OpsOf(comp)->open(comp, desc);
    }
    if (r != MD_OK) {
        // Destroys the component as well, if it was stored, and leaves *out unwritten.
        MCodec_Destroy(c);
        return r;
    }
    *out = c;
    c->ppDestFormat =
        MdUtilsFormatOldColorID(c->componentColour, &c->destHSub, &c->destVSub, &c->destBits, &c->destPlanes);
    c->ppSourceFormat =
        MdUtilsFormatOldColorID(c->outputColour, &c->sourceHSub, &c->sourceVSub, &c->sourceBits, &c->sourcePlanes);
    // The component now encodes from its own colour; the caller's stays the source.
    if (c->outputColour != c->componentColour) {
        uint32_t word = c->componentColour;
        r = ComponentSet(c, 0x2002, &word, 4);
    }
    // From here on the caller's colour survives only as ppSourceFormat, which must therefore be
    // computed before this line.
    c->outputColour = c->componentColour;
    return r;
}

MdResult MCodec_EncodeScanlines(MCodec* c, uint8_t* planes[3], int32_t pitches[3], int32_t* lineCount) {
    if (!c || !planes || !pitches || !lineCount) return MD_ERR_INVALID;
    if (c->isDecoder) return MD_ERR_STATE;
    if (!c->component) return MD_ERR_INVALID;
    if (!planes[0]) return MD_ERR_INVALID;
    const int32_t n = *lineCount;
    // These rows need no conversion. They are sent before the count is checked, so judging n is
    // left to the component.
    if (c->ppSourceFormat == c->ppDestFormat || c->ppDestFormat == 0x44000000u)
        return EncodeBand(c, planes, pitches, n);
    if (n < 1) return MD_ERR_INVALID;
    // Tested before the engine route, which would otherwise take this pair as well.
    if (c->destBits == 1 && c->sourceBits == 24) return EncodeOneBit(c, planes, pitches, n);
    return EncodeConverted(c, planes, pitches, n);
}

MdResult MCodec_EncodeData(MCodec* c, uint8_t* pixels, int32_t rowBytes) {
    if (!c || !pixels) return MD_ERR_INVALID;
    if (c->isDecoder) return MD_ERR_STATE;
    uint8_t* planes[3] = {pixels, nullptr, nullptr};
    int32_t pitches[3] = {rowBytes, 0, 0};
    // Takes the whole picture as one packed plane and skips conversion whatever the two formats
    // are, so the pixels must already be in the component's colour.
    return EncodeBand(c, planes, pitches, c->bandSize[1]);
}

}  // extern "C"
