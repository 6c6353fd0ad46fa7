// The JPEG decoder component: one JPEG decoder behind the component interface. It reports
// size and native colour in the codec layer's ids, meets a crop and a wanted output size
// with the codec's 1/1 to 1/8 scales, and delivers whole MCU rows in the file's own
// sampling, with the last column and row made whole where a scaled or odd size leaves
// them partly covered.
#include <algorithm>
#include <cstring>

#include "codec/components/component_util.h"
#include "codec/components/jpegdec_edges.h"
#include "jpeg/jpeg.h"

namespace tz_codec {
namespace {

// The state of one component. A null decoder means not yet opened. Two coordinate systems meet
// here: crop is in pixels of the full picture, delivered, outWidth and outHeight are in pixels
// after scaling. For a non-empty crop, aligned is delivered multiplied back by scale, which is the
// form DecodeRegion divides into MCUs. The plane sizes and pitches are derived from delivered, so
// they have to be recomputed whenever it changes.
struct JpegDec {
    const MCodecComponentOps* ops;
    ZOLN_CMgr* manager;
    oqyJpgDecoderHandle decoder;
    MMgr* memory;
    int32_t bitsPerSample, components, width, height;
    int32_t outWidth, outHeight;
    __tag_rect crop, aligned, delivered;
    int32_t scale;
    oqyJpgProgressInfo progress;
    uint32_t nativeColour;
    uint32_t rgb;
    int32_t hDiv, vDiv;
    uint32_t planeBytes[3];
    int32_t planePitch[3];
    uint32_t wholePass;
    uint32_t samplingMode;
    uint32_t ratio[2];
    int32_t mcuCount[2];
    int32_t mcuWidth, mcuHeight;
    MCodecComponentOps table;
};

// Rounds up for a non-negative a and a positive b: 100 over 8 gives 13. SetCrop keeps negative
// values from getting here.
int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }
int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The colour id to report, and how many times narrower and lower each chroma plane is than the
// luma plane. Colour 0 stands for a sampling that is not supported.
struct Native {
    uint32_t colour;
    int32_t hDiv, vDiv;
};

// Modes 0 to 4 have a fixed answer and ignore the ratio. For mode 5 the ratio decides, and one
// that is not listed gives colour 0, on which DecOpen refuses the file.
Native NativeOf(uint32_t mode, const uint32_t ratio[2]) {
    switch (mode) {
    case 0: return {15, 2, 2};
    case 1: return {20, 2, 1};
    case 2: return {19, 1, 2};
    case 3: return {21, 1, 1};
    case 4: return {29, 1, 1};
    default:
        if (ratio[0] == 2 && ratio[1] == 1) return {20, 2, 1};
        if (ratio[0] == 2 && ratio[1] == 4) return {0x50000813u, 2, 4};
        if (ratio[0] == 4 && ratio[1] == 1) return {42, 4, 1};
        if (ratio[0] == 1 && ratio[1] == 4) return {0x50000803u, 1, 4};
        if (ratio[0] == 3 && ratio[1] == 1) return {0x50000820u, 3, 1};
        return {0, 1, 1};
    }
}

// Works out the buffers a caller must provide, in whole MCUs, because the decoder writes whole
// ones. For 100 by 50 pixels, 16 by 16 MCUs, 8 bits and chroma halved both ways: 7 MCUs make 112
// columns, the rows grow to 64, and the planes take 7168, 1792 and 1792 bytes with pitches 112, 56
// and 56.
void BandGeometry(JpegDec* c) {
    const int64_t wd = c->delivered.right - c->delivered.left, hd = c->delivered.bottom - c->delivered.top;
    const int64_t rows = c->mcuHeight * CeilDiv(hd, c->mcuHeight);
    const int64_t n = CeilDiv(wd, c->mcuWidth);
    if (c->rgb) {
        // RGB files arrive as interleaved three-byte pixels in one plane.
        const int64_t p = ((n * c->mcuWidth * 24 + 31) >> 5) * 4;
        c->planeBytes[0] = static_cast<uint32_t>(rows * p);
        c->planeBytes[1] = c->planeBytes[2] = 0;
        c->planePitch[0] = static_cast<int32_t>(p);
        c->planePitch[1] = c->planePitch[2] = 0;
        return;
    }
    // The row length in bits is rounded up to a multiple of 32, so the luma pitch is always a
    // multiple of four bytes.
    const int64_t p = ((n * c->mcuWidth * c->bitsPerSample + 31) >> 5) * 4;
    const int64_t pc = CeilDiv(p, c->hDiv), rc = CeilDiv(rows, c->vDiv);
    // Every term is bounded by the picture's 16-bit sides, so the words hold them.
    c->planeBytes[0] = static_cast<uint32_t>(rows * p);
    c->planeBytes[1] = c->planeBytes[2] = static_cast<uint32_t>(rc * pc);
    c->planePitch[0] = static_cast<int32_t>(p);
    c->planePitch[1] = c->planePitch[2] = static_cast<int32_t>(pc);
}

// Widens a rectangle of scaled pixels to whole MCUs; it becomes the delivered rectangle.
void AlignToMcus(JpegDec* c, __tag_rect* r) {
    // All in 64 bits, since the incoming rectangle is multiplied by the scale before it is cut to
    // the picture.
    const int64_t s = c->scale, W = c->width, H = c->height, mw = c->mcuWidth, mh = c->mcuHeight;
    // Scales up to picture pixels, cuts to the picture, then moves outwards to an MCU border. At
    // scale 2 with 16-pixel MCUs and a picture 100 wide, 10 to 30 becomes 20 to 60, then 16 to 64,
    // and is delivered as 8 to 32. A right edge in the last MCU stops at 100, not at 112.
    const int64_t x0 = std::min<int64_t>(mw * (std::min<int64_t>(int64_t{r->left} * s, W) / mw), W);
    const int64_t y0 = std::min<int64_t>(mh * (std::min<int64_t>(int64_t{r->top} * s, H) / mh), H);
    // The lower bound keeps the rectangle from turning inside out, so widths and heights below are
    // never negative.
    const int64_t x1 = std::max<int64_t>(std::min<int64_t>(mw * CeilDiv(std::min<int64_t>(int64_t{r->right} * s, W), mw), W), x0);
    const int64_t y1 = std::max<int64_t>(std::min<int64_t>(mh * CeilDiv(std::min<int64_t>(int64_t{r->bottom} * s, H), mh), H), y0);
    const __tag_rect d{static_cast<int32_t>(x0 / s), static_cast<int32_t>(y0 / s),
                       static_cast<int32_t>(CeilDiv(x1, s)), static_cast<int32_t>(CeilDiv(y1, s))};
    *r = d;
    c->delivered = d;
    const bool emptyCrop = c->crop.right == c->crop.left || c->crop.bottom == c->crop.top;
    c->aligned = emptyCrop ? d
                           : __tag_rect{static_cast<int32_t>(d.left * s), static_cast<int32_t>(d.top * s),
                                        static_cast<int32_t>(d.right * s), static_cast<int32_t>(d.bottom * s)};
    c->outWidth = d.right - d.left;
    c->outHeight = d.bottom - d.top;
    // Can only be lost here, never regained: only DecOpen sets it. A crop that is later widened to
    // the whole picture again is still decoded by regions.
    c->wholePass = c->wholePass && x0 == 0 && y0 == 0 && x1 == W && y1 == H;
    // Comes last because it reads the delivered rectangle set above.
    BandGeometry(c);
}

// Rounds outwards so that no wanted pixel is lost: 5 to 21 at scale 4 becomes 1 to 6.
void ScaledCrop(const JpegDec* c, __tag_rect* r) {
    const int32_t s = c->scale;
    *r = __tag_rect{c->crop.left / s, c->crop.top / s, static_cast<int32_t>(CeilDiv(c->crop.right, s)),
                    static_cast<int32_t>(CeilDiv(c->crop.bottom, s))};
}

// The scale is read back from the codec, so c->scale follows what the codec holds and not what was
// asked. On failure it keeps its earlier value, and SetOutputSize resets it.
MdResult HandScale(JpegDec* c, int32_t s) {
    const uint32_t den = static_cast<uint32_t>(s);
    MdResult r = MdUtilsDecodeConvertResult(oqyJpgDecoderSetProp(c->decoder, OQY_JPG_DEC_PROP_SCALE, &den, 4));
    if (r != MD_OK) return r;
    uint32_t back = 1;
    r = MdUtilsDecodeConvertResult(oqyJpgDecoderGetProp(c->decoder, OQY_JPG_DEC_PROP_SCALE, &back, 4));
    if (r == MD_OK) c->scale = static_cast<int32_t>(back);
    return r;
}

// Tries the scales 1, 2, 4 and 8 and takes the first whose size matches exactly. A crop of 100 by
// 75 with 25 by 19 wanted gives scale 4, as 75 / 4 rounds up to 19. The size is compared with the
// crop as asked, not as widened to MCUs, so the crop has to be set first.
MdResult SetOutputSize(JpegDec* c, int32_t w, int32_t h) {
    int32_t chosen = 0;
    for (int32_t s = 1; s <= 8; s *= 2) {
        if (CeilDiv(c->crop.right, s) - c->crop.left / s == w && CeilDiv(c->crop.bottom, s) - c->crop.top / s == h) {
            chosen = s;
            break;
        }
    }
    // No scale fits: back to 1, with the geometry of scale 1 so that decoding stays in
    // step with what the decoder writes.
    const MdResult r = HandScale(c, chosen ? chosen : 1);
    if (r != MD_OK || !chosen) {
        c->scale = 1;
        __tag_rect sr;
        ScaledCrop(c, &sr);
        AlignToMcus(c, &sr);
        // An error from the codec goes before the plain answer that no scale fits.
        return r != MD_OK ? r : MD_ERR_UNSUPPORTED;
    }
    // An empty crop has nothing to align: the scale is taken, the delivered rectangle stays as it
    // was.
    if (c->crop.right == c->crop.left || c->crop.bottom == c->crop.top) return MD_OK;
    __tag_rect sr;
    ScaledCrop(c, &sr);
    AlignToMcus(c, &sr);
    return MD_OK;
}

// Works with the scale already in force, so a crop may also be changed after an output size was
// set.
void SetCrop(JpegDec* c, const __tag_rect& given) {
    // Negative corners and inverted rectangles would make negative MCU positions: they are
    // taken as their clamp into the picture.
    const int64_t l = Clamp(given.left, 0, c->width), t = Clamp(given.top, 0, c->height);
    // The far edges are not cut to the picture here, as SetOutputSize compares with the size that
    // was asked; AlignToMcus cuts them later. The edges 60 to 20 become the empty 60 to 60.
    const int64_t r = std::max<int64_t>(std::max<int64_t>(given.right, 0), l);
    const int64_t b = std::max<int64_t>(std::max<int64_t>(given.bottom, 0), t);
    // The cap leaves room to multiply by the largest scale, 8, within 32 bits.
    c->crop = __tag_rect{static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(std::min<int64_t>(r, INT32_MAX / 8)),
                         static_cast<int32_t>(std::min<int64_t>(b, INT32_MAX / 8))};
    c->aligned = __tag_rect{c->crop.left, c->crop.top, std::min(c->crop.right, c->width), std::min(c->crop.bottom, c->height)};
    __tag_rect sr;
    ScaledCrop(c, &sr);
    AlignToMcus(c, &sr);
}

// Moves by whole numbers and not by pointer arithmetic, so a negative pitch wraps to the right
// address, and the step after the last row may leave the buffer without being undefined.
uint8_t* Down(uint8_t* p, int64_t bytes) {
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(bytes));
}

MdResult DecodeRegion(JpegDec* c, uint8_t* planes[3], const int32_t pitches[3]) {
    // Copies, because the pointers advance with every MCU row while DecScanlines still needs the
    // caller's originals for FillEdges.
    uint8_t* p[3] = {planes[0], planes[1], planes[2]};
    int32_t pitch[3] = {pitches[0], pitches[1], pitches[2]};
    const int64_t mw = c->mcuWidth, mh = c->mcuHeight, s = c->scale;
    const int64_t firstRow = c->aligned.top / mh, endRow = CeilDiv(c->aligned.bottom, mh);
    const int64_t firstCol = c->aligned.left / mw;
    const int64_t count = CeilDiv(c->aligned.right, mw) - firstCol;
    // Lines written per MCU row after scaling: 16 lines at scale 2 make 8. DecOpen admits no MCU
    // under 8 lines, so even scale 8 leaves at least one.
    const int64_t step = mh / s;
    int64_t lumaStep = step, chromaStep = step;
    // Chroma advances by its own height: half for modes 0 and 2, a quarter for ratios with 4 in
    // the vertical, the full step for modes 1 and 3. Sideways subsampling does not matter here, as
    // the pitches already carry it.
    switch (c->samplingMode) {
    case 0: case 2: chromaStep = step / 2; break;
    case 4: chromaStep = 0; break;
    case 5: if (c->ratio[1] == 4) chromaStep = step / 4; break;
    default: break;
    }
    for (int64_t row = firstRow; row < endRow && count > 0; ++row) {
        oqyJpgMcuOutput out{p, pitch};
        oqyJpgMcuReadRequest req{OQY_JPG_MCU_READ_PIXELS, static_cast<int32_t>(count), static_cast<uint32_t>(firstCol),
                                 static_cast<uint32_t>(row), &out};
        const oqyJpgResult r = oqyJpgDecoderReadMCUs(c->decoder, &req);
        // Rows decoded before the failure stay in the caller's buffer.
        if (r != OQY_JPG_OK) return MdUtilsDecodeConvertResult(r);
        p[0] = Down(p[0], lumaStep * pitch[0]);
        for (int i = 1; i < 3; ++i) {
            // A null chroma plane, allowed for single-plane pictures, has to stay null and not
            // become a small false address.
            if (p[i]) p[i] = Down(p[i], chromaStep * pitch[i]);
        }
    }
    return MD_OK;
}

// The first decode of the whole picture goes through the codec's scanline call; everything else is
// read MCU row by MCU row.
MdResult Decode(JpegDec* c, uint8_t* planes[3], int32_t pitches[3]) {
    if (c->wholePass) {
        // Cleared before the call, so a second decode takes the region path even if this one
        // fails.
        c->wholePass = 0;
        int32_t lines = c->aligned.bottom - c->aligned.top;
        return MdUtilsDecodeConvertResult(oqyJpgDecoderScanlines(c->decoder, planes, pitches, 0, &lines));
    }
    return DecodeRegion(c, planes, pitches);
}

// Three-component RGB files: decoded into planes, then interleaved as B, G, R bytes.
MdResult DecodeRgb(JpegDec* c, uint8_t* planes[3], const int32_t pitches[3]) {
    const int64_t wd = c->delivered.right - c->delivered.left, hd = c->delivered.bottom - c->delivered.top;
    // Rounded up to multiples of 8. For 100 by 50 delivered and 8-line MCUs this gives 104 columns
    // and 56 + 8 = 64 rows, 19968 bytes for the three planes.
    const int64_t wr = (wd + 7) & ~int64_t{7}, hr = (hd + 7) & ~int64_t{7};
    // Whole MCU rows are written below the delivered height: room for one more MCU row.
    const int64_t rows = hr + c->mcuHeight;
    const uint64_t bytes = static_cast<uint64_t>(wr) * static_cast<uint64_t>(rows) * 3u;
    // Computed in 64 bits and tested before the cast to 32. An empty rectangle also ends here,
    // with MD_ERR_NOMEM.
    if (bytes == 0 || bytes > 0x7FFFFFFFu) return MD_ERR_NOMEM;
    auto* tmp = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(bytes)));
    if (!tmp) return MD_ERR_NOMEM;
    // Pixels the decoder does not reach come out as 0 and not as leftover heap contents.
    std::memset(tmp, 0, static_cast<size_t>(bytes));
    uint8_t* tp[3] = {tmp, tmp + wr * rows, tmp + 2 * wr * rows};
    int32_t tpitch[3] = {static_cast<int32_t>(wr), static_cast<int32_t>(wr), static_cast<int32_t>(wr)};
    const MdResult r = Decode(c, tp, tpitch);
    if (r == MD_OK) {
        // Copies only the delivered pixels; the padding on the right and below stays in the
        // temporary planes. After a failed decode the caller's buffer is not touched.
        for (int64_t y = 0; y < hd; ++y) {
            uint8_t* out = planes[0] + y * pitches[0];
            const int64_t o = y * wr;
            for (int64_t x = 0; x < wd; ++x) {
                // The planes are taken in reverse: a pixel with 10, 20, 30 in planes 0, 1, 2 is
                // stored as 30, 20, 10.
                out[3 * x] = tp[2][o + x];
                out[3 * x + 1] = tp[1][o + x];
                out[3 * x + 2] = tp[0][o + x];
            }
        }
    }
    MMemFree(nullptr, tmp);
    return r;
}

// The size must match exactly, so a caller that expects another type gets an error and not half a
// value. Copying by bytes makes no demand on the buffer's alignment.
template <typename T>
MdResult PutValue(void* buffer, uint32_t size, T v) {
    if (size != sizeof(T)) return MD_ERR_INVALID;
    std::memcpy(buffer, &v, sizeof(T));
    return MD_OK;
}

MdResult PutWords(void* buffer, uint32_t size, const int32_t* words, uint32_t n) {
    if (size != 4 * n) return MD_ERR_INVALID;
    std::memcpy(buffer, words, 4 * n);
    return MD_OK;
}

MdResult DecGetProp(MCodecComponent h, MCodecPropID id, void* buffer, uint32_t size) {
    auto* c = static_cast<JpegDec*>(h);
    if (!c || !buffer) return MD_ERR_INVALID;
    // Property 1 is a constant and the only one answered before DecOpen; the others describe an
    // open picture.
    if (!c->decoder && id != 1) return MD_ERR_STATE;
    switch (id) {
    case 1: return PutValue<uint32_t>(buffer, size, 4);
    case 2: {
        const int32_t v[2] = {c->width, c->height};
        return PutWords(buffer, size, v, 2);
    }
    case 0x1002: return PutValue(buffer, size, c->progress);
    case 0x1005: return PutValue<uint32_t>(buffer, size, static_cast<uint32_t>(c->bitsPerSample * c->components));
    // In pixels after scaling and already widened to MCUs, so it may be larger than the crop that
    // was set.
    case 0x1006: {
        const int32_t v[4] = {c->delivered.left, c->delivered.top, c->delivered.right, c->delivered.bottom};
        return PutWords(buffer, size, v, 4);
    }
    // Until the first crop or output size is set this is the picture size rounded up to even
    // numbers; after that it is the size of the delivered rectangle.
    case 0x1007: {
        const int32_t v[2] = {c->outWidth, c->outHeight};
        return PutWords(buffer, size, v, 2);
    }
    // RGB files answer 2, to match the interleaved bytes DecodeRgb writes, although the codec
    // delivers them in planes.
    case 0x1008: return PutValue<uint32_t>(buffer, size, c->rgb ? 2u : c->nativeColour);
    case 0x1501: return MD_ERR_UNSUPPORTED;
    case 0x1503: return PutValue<uint32_t>(buffer, size, 1);
    case 0x1504: return PutWords(buffer, size, reinterpret_cast<const int32_t*>(c->planeBytes), 3);
    case 0x1505: return PutWords(buffer, size, c->planePitch, 3);
    case 0x1506: {
        uint32_t v = 0;
        const MdResult r = MdUtilsDecodeConvertResult(oqyJpgDecoderGetProp(c->decoder, OQY_JPG_DEC_PROP_PROGRESSIVE, &v, 4));
        if (size != 4) return MD_ERR_INVALID;
        // Anything but exactly 1 is answered as 0. The answer is stored even when the query
        // failed, with the codec's error as the result.
        const uint32_t answer = v == 1 ? 1 : 0;
        std::memcpy(buffer, &answer, 4);
        return r;
    }
    case 0x1507: return PutValue<uint32_t>(buffer, size, c->rgb);
    case 0x1508: {
        const uint32_t one = 1;
        // Takes any buffer size: a shorter buffer gets the leading bytes only, a longer one keeps
        // its tail.
        std::memcpy(buffer, &one, size < 4 ? size : 4);
        return MD_OK;
    }
    case 0x1512: {
        uint32_t blocks = 0;
        const MdResult r = MdUtilsDecodeConvertResult(oqyJpgDecoderGetProp(c->decoder, OQY_JPG_DEC_PROP_MCU_BLOCKS, &blocks, 4));
        if (r != MD_OK) return r;
        // Answers 1 while an MCU has fewer than 8 blocks, 0 from 8 on.
        return PutValue<uint32_t>(buffer, size, blocks < 8 ? 1 : 0);
    }
    case 0x1604:
    case 0x1605: {
        oqyJpgMcuIndexInfo info{0, nullptr};
        const MdResult r = MdUtilsDecodeConvertResult(oqyJpgDecoderGetProp(c->decoder, OQY_JPG_DEC_PROP_INDEX, &info, sizeof info));
        if (r != MD_OK) return r;
        return PutIndexAnswer(id, info, buffer, size);
    }
    case 0x1608: return MdUtilsDecodeConvertResult(oqyJpgDecoderGetProp(c->decoder, OQY_JPG_DEC_PROP_BUILD_INDEX, buffer, size));
    case 0xFF01: {
        const int32_t v[2] = {c->mcuWidth, c->mcuHeight};
        return PutWords(buffer, size, v, 2);
    }
    default: return MD_ERR_INVALID;
    }
}

MdResult DecSetProp(MCodecComponent h, MCodecPropID id, void* buffer, uint32_t size) {
    auto* c = static_cast<JpegDec*>(h);
    if (!c) return MD_ERR_INVALID;
    if (!c->decoder) return MD_ERR_STATE;
    // Holds for every property, even where the buffer may be null: clearing the progress callback
    // still takes a size of at least 4.
    if (size < 4) return MD_ERR_INVALID;
    switch (id) {
    case 0x1002: {
        oqyJpgProgressInfo p{nullptr, nullptr};
        // A null buffer leaves both members null, which switches progress reports off.
        if (buffer) {
            if (size != sizeof p) return MD_ERR_INVALID;
            std::memcpy(&p, buffer, sizeof p);
        }
        // Kept so that DecGetProp can answer the same property without asking the codec.
        c->progress = p;
        return MdUtilsDecodeConvertResult(oqyJpgDecoderSetProp(c->decoder, OQY_JPG_DEC_PROP_PROGRESS, &p, sizeof p));
    }
    case 0x1006:
        // A null buffer or another size leaves the crop unchanged and still succeeds.
        if (size == 16 && buffer) {
            __tag_rect r;
            std::memcpy(&r, buffer, 16);
            SetCrop(c, r);
        }
        return MD_OK;
    case 0x1007: {
        if (size != 8 || !buffer) return MD_ERR_INVALID;
        int32_t v[2];
        std::memcpy(v, buffer, 8);
        return SetOutputSize(c, v[0], v[1]);
    }
    case 0x1603: {
        void* stream = nullptr;
        if (!buffer || size != sizeof(void*)) return MD_ERR_INVALID;
        // The buffer holds the stream's address, not the stream itself.
        std::memcpy(&stream, buffer, sizeof stream);
        if (!stream) return MD_ERR_INVALID;
        return MdUtilsDecodeConvertResult(oqyJpgDecoderSetProp(c->decoder, OQY_JPG_DEC_PROP_STREAM, &stream, sizeof stream));
    }
    case 0x1604: {
        if (!buffer) return MD_ERR_INVALID;
        // Here the buffer is the index data itself and size its length in bytes, unlike the stream
        // property above.
        const oqyJpgMcuIndexInfo info{size, buffer};
        return MdUtilsDecodeConvertResult(oqyJpgDecoderSetProp(c->decoder, OQY_JPG_DEC_PROP_INDEX, &info, sizeof info));
    }
    case 0x1607:
        if (!buffer || size != 4) return MD_ERR_INVALID;
        return MdUtilsDecodeConvertResult(oqyJpgDecoderSetProp(c->decoder, OQY_JPG_DEC_PROP_INDEX_BUDGET, buffer, 4));
    case 1: case 2: case 0x1005: case 0x1501: return MD_ERR_UNSUPPORTED;
    case 0x1508: return MD_OK;
    default: return MD_ERR_INVALID;
    }
}

// The order is fixed: checks, line numbers, decoding, then the edges. The planes have to be as
// large as BandGeometry reports, since whole MCUs are written beyond the delivered rectangle.
MdResult DecScanlines(MCodecComponent h, uint8_t* planes[3], int32_t pitches[3], int32_t* firstLine, int32_t* lineCount) {
    auto* c = static_cast<JpegDec*>(h);
    if (!c || !planes || !pitches || !planes[0]) return MD_ERR_INVALID;
    if (!c->decoder) return MD_ERR_STATE;
    // Both numbers are filled before decoding, so they are set on a decoding error too. The first
    // line comes from aligned, the count from delivered.
    if (firstLine) *firstLine = c->aligned.top;
    if (lineCount) *lineCount = c->delivered.bottom - c->delivered.top;
    // The interleaved output is complete after this and does not pass through FillEdges.
    if (c->rgb) return DecodeRgb(c, planes, pitches);
    // Only colour 29 has a single plane; every other layout needs both chroma planes.
    if (c->nativeColour != 29 && (!planes[1] || !planes[2])) return MD_ERR_INVALID;
    const MdResult r = Decode(c, planes, pitches);
    const EdgeGeometry g{c->delivered.right - c->delivered.left, c->delivered.bottom - c->delivered.top,
                         int64_t{c->delivered.right} * c->scale > c->width,
                         int64_t{c->delivered.bottom} * c->scale > c->height,
                         c->nativeColour, c->hDiv, c->vDiv};
    FillEdges(g, planes, pitches);
    return r;
}

MdResult DecOpen(MCodecComponent h, void* source) {
    auto* c = static_cast<JpegDec*>(h);
    auto* stream = static_cast<MStream*>(source);
    if (!c || !stream) return MD_ERR_INVALID;
    if (c->decoder) return MD_ERR_STATE;  // one open per object
    const int32_t pos = MStreamTell(stream);
    const int32_t size = MStreamGetSize(stream);
    // The picture starts where the caller left the stream, so the codec must find it there again
    // after the size query.
    MStreamSeek(stream, MSTREAM_SEEK_BEGIN, pos);
    oqyJpgDecoderCreateInfo info{};
    info.stream = stream;
    // The stream's size rounded up to 1 KiB, at most 128 KiB: 5000 gives 5120 and 300000 gives
    // 131072. An unknown or empty size passes 0.
    info.readBufferSize = size <= 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>((int64_t{size} + 1023) & ~int64_t{1023}, 0x20000));
    uint32_t word = 0;
    if (ReadGlobal(c->manager, ZOLN_GD_JPEG_INDEX_INTERVAL, &word)) info.mcuIndexInterval = static_cast<int32_t>(word);
    // Read after the default is set, so a buffer size stored by the calling thread wins.
    if (ReadGlobal(c->manager, ZOLN_GD_JPEG_READ_BUFFER, &word)) info.readBufferSize = word;
    oqyJpgStreamIoCallback io = nullptr;
    if (ReadGlobal(c->manager, ZOLN_GD_JPEG_DECODE_SETTING, &io)) info.streamIo = io;
    oqyJpgDecoderHandle d = nullptr;
    const oqyJpgResult cr = oqyJpgDecoderCreate(&d, &info);
    if (cr != OQY_JPG_OK) {
        MStreamSeek(stream, MSTREAM_SEEK_BEGIN, pos);
        return MdUtilsDecodeConvertResult(cr);
    }
    // From here on the codec object exists but does not yet belong to c. Each refusal destroys it
    // and rewinds the stream, and as c is still untouched it can be opened again.
    auto refuse = [&](MdResult r) {
        oqyJpgDecoderDestroy(d);
        MStreamSeek(stream, MSTREAM_SEEK_BEGIN, pos);
        return r;
    };
    uint32_t mode = 0, ratio[2] = {1, 1};
    if (oqyJpgDecoderGetProp(d, OQY_JPG_DEC_PROP_SAMPLING, &mode, 4) != OQY_JPG_OK || mode > 5) return refuse(MD_ERR_UNSUPPORTED);
    if (mode == 5) {
        if (oqyJpgDecoderGetProp(d, OQY_JPG_DEC_PROP_CHROMA_RATIO, ratio, 8) != OQY_JPG_OK) return refuse(MD_ERR_UNSUPPORTED);
        const Native n = NativeOf(5, ratio);
        if (n.colour == 0) return refuse(MD_ERR_UNSUPPORTED);
        // The ratio 2 to 1 is the same layout as mode 1, so it is filed under that mode.
        if (ratio[0] == 2 && ratio[1] == 1) mode = 1;
    }
    uint32_t wh[2] = {0, 0}, comps = 0, bits = 0, mcu[2] = {0, 0}, counts[2] = {0, 0};
    const oqyJpgResult qs[] = {oqyJpgDecoderGetProp(d, OQY_JPG_DEC_PROP_SIZE, wh, 8),
                               oqyJpgDecoderGetProp(d, OQY_JPG_DEC_PROP_COMPONENTS, &comps, 4),
                               oqyJpgDecoderGetProp(d, OQY_JPG_DEC_PROP_PRECISION, &bits, 4),
                               oqyJpgDecoderGetProp(d, OQY_JPG_DEC_PROP_MCU_SIZE, mcu, 8),
                               oqyJpgDecoderGetProp(d, OQY_JPG_DEC_PROP_MCU_COUNT, counts, 8)};
    // All five queries have run by now; the first failure in their order gives the error.
    for (oqyJpgResult q : qs) {
        if (q != OQY_JPG_OK) return refuse(MdUtilsDecodeConvertResult(q));
    }
    // Later arithmetic rests on these limits: 16-bit sides keep the plane sizes within their
    // words, and MCUs of at least 8 keep the divisions by MCU size and the step at scale 8 from
    // reaching zero.
    if (wh[0] < 1 || wh[1] < 1 || wh[0] > 65535 || wh[1] > 65535 || mcu[0] < 8 || mcu[1] < 8 || mcu[0] > 32 || mcu[1] > 32)
        return refuse(MD_ERR_UNSUPPORTED);
    const Native n = NativeOf(mode, ratio);
    uint32_t rgb = 0;
    oqyJpgDecoderGetProp(d, OQY_JPG_DEC_PROP_RGB, &rgb, 4);
    // DecodeRgb reads all three planes at full size, so an RGB file with subsampled planes cannot
    // be served.
    if (rgb == 1 && (n.hDiv != 1 || n.vDiv != 1)) return refuse(MD_ERR_UNSUPPORTED);
    // The first write to c, after every check has passed. From here DecDestroy owns the codec
    // object.
    c->decoder = d;
    c->width = static_cast<int32_t>(wh[0]);
    c->height = static_cast<int32_t>(wh[1]);
    c->components = static_cast<int32_t>(comps);
    c->bitsPerSample = static_cast<int32_t>(bits);
    c->mcuWidth = static_cast<int32_t>(mcu[0]);
    c->mcuHeight = static_cast<int32_t>(mcu[1]);
    c->mcuCount[0] = static_cast<int32_t>(counts[0]);
    c->mcuCount[1] = static_cast<int32_t>(counts[1]);
    c->outWidth = (c->width + 1) & ~1;
    c->outHeight = (c->height + 1) & ~1;
    c->crop = c->aligned = c->delivered = __tag_rect{0, 0, c->width, c->height};
    c->scale = 1;
    c->samplingMode = mode;
    c->ratio[0] = ratio[0];
    c->ratio[1] = ratio[1];
    c->nativeColour = n.colour;
    c->hDiv = n.hDiv;
    c->vDiv = n.vDiv;
    c->rgb = rgb == 1 ? 1 : 0;
    // Nothing is cropped or scaled yet, so the first decode may take the codec's whole-picture
    // path.
    c->wholePass = 1;
    // Needs the delivered rectangle, MCU size, bits, divisors and the rgb flag, so it follows all
    // of them.
    BandGeometry(c);
    return MD_OK;
}

// The codec object goes first, because freeing the component also ends its memory context and the
// handle is stored inside it. A component that was never opened is freed the same way.
MdResult DecDestroy(MCodecComponent h) {
    auto* c = static_cast<JpegDec*>(h);
    if (!c) return MD_ERR_INVALID;
    if (c->decoder) oqyJpgDecoderDestroy(c->decoder);
    FreeComponentObject(c);
    return MD_OK;
}

// Does not look at the component, so it answers before opening and even for a null handle.
MdResult DecGetId(MCodecComponent, uint32_t* id) {
    if (!id) return MD_ERR_INVALID;
    *id = kJpegDecoderId;
    return MD_OK;
}

}  // namespace
}  // namespace tz_codec

using namespace tz_codec;

extern "C" int32_t MDecoder_OQY2Create(ZOLN_CMgr* manager, void** out) {
    if (!manager || !out) return MD_ERR_INVALID;
    // The object comes back zeroed, and the null decoder is what makes the other calls answer
    // MD_ERR_STATE until DecOpen succeeds.
    auto* c = NewComponentObject<JpegDec>(manager);
    if (!c) return MD_ERR_NOMEM;
    c->table = MCodecComponentOps{DecOpen, DecDestroy, DecGetId, MdComponentVersion, DecGetProp, DecSetProp, DecScanlines};
    // Points into the object itself, so a component must not be moved or copied byte by byte.
    c->ops = &c->table;
    *out = c;
    return MD_OK;
}
