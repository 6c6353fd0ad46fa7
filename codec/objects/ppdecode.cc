// Post-processor-mode decoding: the JPEG component decodes at the largest reduction that
// leaves the picture at least as large as the target, and one post-processor engine crops,
// scales and converts the decoded rows strip by strip into the caller's planes. Only a
// band of scaled source rows is held; rows that consecutive strips share are moved, not
// decoded again. When nothing needs scaling or converting the rows go straight into the
// caller's planes.
#include <algorithm>
#include <cstring>

#include "codec/components/component_util.h"
#include "codec/objects/codec_internal.h"

namespace tz_codec {
namespace {

// Three coordinate systems meet here: target pixels for the crop and strips, reduced source pixels
// for the band and the engine, and full picture pixels for rectangles given to the component. For
// each strip DecodePostProcessed asks the engine which source rows it needs, decodes what the Band
// lacks, processes the strip and decides what to carry over. Call puts the codec's state back on
// return, while rows saved in the codec link one call to the next. MCodec_DecodeData is a separate
// route that decodes one zoomed region in a single pass through the codec's own band buffer and a
// colour converter.
struct Progress {
    int32_t (*callback)(int32_t percent, void* user);
    void* user;
};

// Rounds up for a >= 0 and b > 0: 5 rows at a subsampling of 2 need 3 chroma rows.
int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

uint8_t* Offset(uint8_t* p, int64_t bytes) {
    // Virtual origins may lie before the block; the engine only touches rows inside it.
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(bytes));
}

}  // namespace

// The smallest decoded size that is still at least as large as the target on both axes.
uint32_t ChooseJpegScale(int64_t pictureW, int64_t pictureH, int64_t sourceW, int64_t sourceH, int64_t targetW,
                         int64_t targetH) {
    // The result is a shift, not a divisor. A source of 4000x3000 for a target of 900x700 gives
    // ratios 0.225 and 0.233; the larger one decides, so the result is 2 and the decoded 1000x750
    // still covers the target. Pictures under 16 pixels on either side stay at full size.
    if (pictureW < 16 || pictureH < 16 || sourceW < 1 || sourceH < 1) return 0;
    const double ratio = std::max(static_cast<double>(targetW) / static_cast<double>(sourceW),
                                  static_cast<double>(targetH) / static_cast<double>(sourceH));
    return ratio <= 0.125 ? 3 : ratio <= 0.25 ? 2 : ratio <= 0.5 ? 1 : 0;
}

// Output rows per strip: as many of 16, 8, 4, 2 as keep one strip's source within 128 KiB.
int32_t ChooseStripHeight(uint32_t sourcePlanes, uint32_t hSub, uint32_t vSub, uint32_t sourceBits, int64_t sourceW,
                          uint64_t vstep, int64_t cropHeight) {
    // f counts half samples per pixel, hence the division by 2 in bytes(): 2 for one plane, 6 for
    // 4:4:4, 3 for 4:2:0 and 4 for 4:2:2.
    const uint64_t f = sourcePlanes == 1 ? 2 : hSub == vSub ? (6u >> (hSub - 1)) : 4;
    const uint64_t bs = sourceBits / 8;
    // vstep is source rows per output row in 16.16. For 4:2:0 at 8 bits, 4000 pixels wide and a
    // step of 2.0, 16 rows cost 3 * 32 * 4000 / 2 = 192000 bytes, over the limit of 131072, while
    // 8 rows cost 96000, so the strip gets 8 rows.
    auto bytes = [&](uint64_t h) { return f * ((h * vstep) >> 16) * static_cast<uint64_t>(sourceW) * bs / 2; };
    int32_t h = 1;
    for (int32_t c : {16, 8, 4, 2}) {
        if (bytes(static_cast<uint64_t>(c)) <= 0x20000u) {
            h = c;
            break;
        }
    }
    // When not even 2 rows fit, the strip is a single row; it is also held to the height of the
    // crop.
    return static_cast<int32_t>(std::min<int64_t>(h, cropHeight));
}

namespace {

// The band of scaled source rows: `kept` rows carried from the previous strip at its top,
// then the rows of the last decode, which started at source row `d.top`.
class Band {
public:
    Band() = default;
    ~Band() { MMemFree(nullptr, block_); }
    Band(const Band&) = delete;
    Band& operator=(const Band&) = delete;

    // Must come before the other methods: it fixes the colour and width that Reserve uses again
    // when the band grows.
    MdResult Make(uint32_t colour, int64_t width, int64_t rows) {
        colour_ = colour;
        width_ = width;
        const MdResult r = BandLayoutOf(colour, width, rows, &layout_);
        if (r != MD_OK) return r;
        block_ = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(layout_.bytes)));
        if (!block_) return MD_ERR_NOMEM;
        std::memset(block_, 0xFF, static_cast<size_t>(layout_.bytes));
        rows_ = rows;
        return MD_OK;
    }

    // Room for `rows` rows; the kept rows survive.
    MdResult Reserve(int64_t rows) {
        if (rows <= rows_) return MD_OK;
        BandLayout bigger;
        MdResult r = BandLayoutOf(colour_, width_, rows, &bigger);
        if (r != MD_OK) return r;
        auto* nb = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(bigger.bytes)));
        if (!nb) return MD_ERR_NOMEM;
        std::memset(nb, 0xFF, static_cast<size_t>(bigger.bytes));
        // Rows of the last decode are not copied, just the kept_ ones, so the band may grow only
        // after KeepLast, Discard or Adopt and before the next decode. Each plane is copied in one
        // run, which relies on the old and new layouts having equal pitches.
        for (uint32_t p = 0; p < PlaneCount(); ++p) {
            const int64_t n = p == 0 ? kept_ : CeilDiv(kept_, layout_.vSub);
            std::memcpy(nb + bigger.offset[p], block_ + layout_.offset[p], static_cast<size_t>(n * layout_.pitch[p]));
        }
        MMemFree(nullptr, block_);
        block_ = nb;
        layout_ = bigger;
        rows_ = rows;
        return MD_OK;
    }

    uint32_t PlaneCount() const { return layout_.planes == 1 ? 1 : 3; }
    int64_t pitchBytes() const { return layout_.pitch[0]; }
    int32_t* pitches() { return layout_.pitch; }
    int64_t rows() const { return rows_; }
    int64_t kept() const { return kept_; }
    // Valid rows counted from the top of the block. The delivered range is empty after KeepLast,
    // Discard or Adopt, so this then equals kept_.
    int64_t filled() const { return kept_ + (d_.bottom - d_.top); }
    // The source row at the top of the block: with 4 rows kept and a decode from row 100 it is 96.
    int64_t firstRow() const { return d_.top - kept_; }
    const __tag_rect& delivered() const { return d_; }
    uint32_t vSub() const { return layout_.vSub; }

    // Planes at band row `row` (a multiple of the chroma subsampling).
    void PlanesAt(int64_t row, uint8_t* out[3]) {
        out[0] = block_ + row * layout_.pitch[0];
        out[1] = out[2] = nullptr;
        if (PlaneCount() == 3) {
            out[1] = block_ + layout_.offset[1] + row / layout_.vSub * layout_.pitch[1];
            out[2] = block_ + layout_.offset[2] + row / layout_.vSub * layout_.pitch[2];
        }
    }

    void Delivered(const __tag_rect& d) { d_ = d; }

    // Source planes whose origin is source pixel (0, 0), for the engine.
    void SourcePlanes(uint32_t bytesPerPixel, uint8_t* out[3]) {
        uint8_t* at[3];
        PlanesAt(kept_, at);
        // Block row kept_ holds source row d_.top, so stepping back d_.top rows and d_.left pixels
        // gives the origin. With kept_ 4 and d_.top 100 the origin lies 96 rows before the block,
        // and source row 96 falls on the block's first row.
        out[0] = Offset(at[0], -(int64_t{d_.top} * layout_.pitch[0] + int64_t{d_.left} * bytesPerPixel));
        out[1] = out[2] = nullptr;
        if (PlaneCount() == 3) {
            for (int p = 1; p < 3; ++p)
                out[p] = Offset(at[p], -(int64_t{d_.top} / layout_.vSub * layout_.pitch[p] + int64_t{d_.left} / layout_.hSub));
        }
    }

    // Keeps the last n rows at the band's top; the next decode goes below them.
    void KeepLast(int64_t n) {
        // Trace with 4 kept rows, a decode of rows 100 to 120 and vSub 2: have is 24, and a
        // request for 5 gives from 19, lowered to 18, so 6 rows stay. They begin at source row 100
        // - 4 + 18 = 114, and the delivered range becomes empty at 120.
        const int64_t have = filled();
        n = std::min(n, have);
        int64_t from = have - n;
        from -= from % layout_.vSub;  // chroma rows stay whole
        n = have - from;
        for (uint32_t p = 0; p < PlaneCount(); ++p) {
            const int64_t div = p == 0 ? 1 : layout_.vSub;
            const int64_t rowsOf = CeilDiv(have, div) - from / div;
            uint8_t* base = block_ + layout_.offset[p];
            // The kept rows can overlap their new place, so memcpy would not do here.
            std::memmove(base, base + from / div * layout_.pitch[p], static_cast<size_t>(rowsOf * layout_.pitch[p]));
        }
        // Needs the old kept_ and d_.top, so it is worked out before both are overwritten.
        const int64_t start = d_.top - kept_ + from;
        kept_ = n;
        d_.top = static_cast<int32_t>(start + n);  // so that firstRow() stays right until the next decode
        d_.bottom = d_.top;
    }

    void Discard() {
        kept_ = 0;
        d_.bottom = d_.top;
    }

    int64_t width() const { return width_; }

    // Copies source rows [from, to) of the band (a multiple of the chroma subsampling from
    // its first row) into a block of the same layout.
    void CopyOut(int64_t from, int64_t to, uint8_t* block, const BandLayout& l) const {
        // Both layouts must share their pitches, since each plane is copied in one run; they may
        // differ in the number of rows.
        const int64_t start = from - firstRow();
        for (uint32_t p = 0; p < PlaneCount(); ++p) {
            const int64_t div = p == 0 ? 1 : layout_.vSub;
            const int64_t rows = CeilDiv(start + (to - from), div) - start / div;
            std::memcpy(block + l.offset[p], block_ + layout_.offset[p] + start / div * layout_.pitch[p],
                        static_cast<size_t>(rows * layout_.pitch[p]));
        }
    }

    // Takes n rows of planes with the band's pitches as its first rows, source rows from
    // d.top; the next decode continues below them.
    void Adopt(uint8_t* const planes[3], int64_t n, const __tag_rect& d) {
        for (uint32_t p = 0; p < PlaneCount(); ++p) {
            const int64_t div = p == 0 ? 1 : layout_.vSub;
            std::memcpy(block_ + layout_.offset[p], planes[p], static_cast<size_t>(CeilDiv(n, div) * layout_.pitch[p]));
        }
        // Reserve(n) must have succeeded before. Counting the rows as kept, with an empty
        // delivered range just below them, makes firstRow() return d.top.
        kept_ = n;
        d_ = __tag_rect{d.left, static_cast<int32_t>(d.top + n), d.right, static_cast<int32_t>(d.top + n)};
    }

private:
    uint8_t* block_ = nullptr;
    BandLayout layout_{};
    uint32_t colour_ = 0;
    int64_t width_ = 0, rows_ = 0, kept_ = 0;
    __tag_rect d_{0, 0, 0, 0};
};

MdResult ResetWindow(MCodec* c) {
    // A 16x16 rectangle at a size of 16x16 is a scale of one, so the next rectangle query is
    // answered in picture pixels whatever scale was set before.
    MdResult r = ComponentSetRect(c, __tag_rect{0, 0, 16, 16});
    if (r == MD_OK) r = ComponentSetSize(c, 16, 16);
    return r;
}

__tag_rect ScaledSize(const __tag_rect& r, int32_t f) {
    // Rounds outward so that partly covered pixels count: columns 8 to 101 at f 4 give 26 - 2 =
    // 24. Each side is at least 1.
    return __tag_rect{0, 0, static_cast<int32_t>(std::max<int64_t>(CeilDiv(r.right, f) - r.left / f, 1)),
                      static_cast<int32_t>(std::max<int64_t>(CeilDiv(r.bottom, f) - r.top / f, 1))};
}

MdResult SetScaledSize(MCodec* c, const __tag_rect& pictureRect, int32_t f) {
    const __tag_rect s = ScaledSize(pictureRect, f);
    return ComponentSetSize(c, s.right, s.bottom);
}

bool IsRgb565(uint32_t f) { return f == 0x15000454u || f == 0x15001454u; }
bool IsPlanarPreviewSource(uint32_t f) {
    switch (f) {
    case 0x50000800u: case 0x50000801u: case 0x50000810u: case 0x50000811u:
    case 0x50001800u: case 0x50001801u: case 0x50001810u: case 0x50001811u: return true;
    default: return false;
    }
}

// What a post-processor call holds until it returns.
struct Call {
    MCodec* c;
    MdPPWrapper* wrapper = nullptr;
    Progress callback{nullptr, nullptr};
    bool callbackTaken = false;
    uint32_t resizeMode;
    explicit Call(MCodec* codec) : c(codec), resizeMode(codec->resizeMode) {}
    // Runs on every return once the Call exists, so the exits need no clean-up of their own. The
    // saved resizeMode goes back here, because the set-up code overwrites it in the codec.
    ~Call() {
        ResetWindow(c);
        c->resizeMode = resizeMode;
        MdPPWrapperDestroy(wrapper);
        if (callbackTaken) ComponentSet(c, 0x1002, &callback, sizeof callback);
    }
};

MdResult DirectPath(MCodec* c, uint32_t s, uint8_t* planes[3], int32_t pitches[3], int32_t* firstLine,
                    int32_t* lineCount) {
    const __tag_rect& crop = c->ppCrop;
    // Chosen from the aligned rectangle that the component will really decode, which can differ
    // from the mapped crop the caller used.
    s = ChooseJpegScale(c->pictureSize[0], c->pictureSize[1], c->ppDecodeRect.right - c->ppDecodeRect.left,
                        c->ppDecodeRect.bottom - c->ppDecodeRect.top, crop.right - crop.left, crop.bottom - crop.top);
    c->jpegScale = s;
    if (SetScaledSize(c, c->ppDecodeRect, 1 << s) != MD_OK) return MD_ERR_FAILED;
    // The planes hold exactly the crop: anything else delivered would be written past it.
    int32_t out[2] = {0, 0};
    if (ComponentGet(c, 0x1007, out, 8) != MD_OK || out[0] != crop.right - crop.left || out[1] != crop.bottom - crop.top)
        return MD_ERR_FAILED;
    // The decoder works on a local copy, so a failed attempt leaves *lineCount untouched.
    int32_t lines = *lineCount;
    const MdResult r = DecodeBand(c, planes, pitches, firstLine, &lines);
    if (r == MD_OK) *lineCount = crop.bottom - crop.top;
    return r;
}

}  // namespace

MdResult DecodePostProcessed(MCodec* c, uint8_t* planes[3], int32_t pitches[3], int32_t* firstLine,
                             int32_t* lineCount) {
    const __tag_rect crop = c->ppCrop;
    const int64_t tw = c->targetWidth, th = c->targetHeight, pw = c->pictureWidth, ph = c->pictureHeight;
    if (tw < 1 || th < 1 || pw < 1 || ph < 1 || crop.left < 0 || crop.top < 0 || crop.right > tw ||
        crop.bottom > th || crop.left >= crop.right || crop.top >= crop.bottom || !planes[0])
        return MD_ERR_INVALID;
    if (c->destPlanes == 3 && (!planes[1] || !planes[2])) return MD_ERR_INVALID;
    Call call(c);
    // Picture pixels per target pixel in 16.16. A picture 4000 wide shown at 1000 gives 4 * 65536,
    // and a crop from 100 to 300 maps to source columns 400 to 1200. Left and top round down,
    // right and bottom to the nearest.
    const uint64_t zx = (static_cast<uint64_t>(pw) << 16) / static_cast<uint64_t>(tw);
    const uint64_t zy = (static_cast<uint64_t>(ph) << 16) / static_cast<uint64_t>(th);
    Progress progress{nullptr, nullptr};
    if (ComponentGet(c, 0x1002, &progress, sizeof progress) != MD_OK) progress = Progress{nullptr, nullptr};
    c->ppSourceCrop = __tag_rect{static_cast<int32_t>((crop.left * zx) >> 16), static_cast<int32_t>((crop.top * zy) >> 16),
                                 static_cast<int32_t>((crop.right * zx + 0x8000) >> 16),
                                 static_cast<int32_t>((crop.bottom * zy + 0x8000) >> 16)};
    // A reference, so it follows c->ppSourceCrop when that is assigned again below. The scale must
    // be settled while it still holds the plainly mapped crop.
    const __tag_rect& sc = c->ppSourceCrop;
    uint32_t s = ChooseJpegScale(c->pictureSize[0], c->pictureSize[1], sc.right - sc.left, sc.bottom - sc.top,
                                 crop.right - crop.left, crop.bottom - crop.top);
    c->jpegScale = s;
    MPPImageDesc dst{c->ppDestFormat, static_cast<int32_t>(tw), static_cast<int32_t>(th), nullptr};
    // The engine is told the size of the whole pictures, not of the crops, so its rectangles are
    // absolute positions. The shift rounds down, and max keeps a tiny picture from reaching 0.
    MPPImageDesc src{c->ppSourceFormat, static_cast<int32_t>(std::max<int64_t>(pw >> s, 1)),
                     static_cast<int32_t>(std::max<int64_t>(ph >> s, 1)), nullptr};
    const uint64_t vstep = (static_cast<uint64_t>(src.height) << 16) / static_cast<uint64_t>(th);
    const int32_t H = ChooseStripHeight(c->sourcePlanes, c->sourceHSub, c->sourceVSub, c->sourceBits, src.width, vstep,
                                        crop.bottom - crop.top);
    MdResult r = ResetWindow(c);
    if (r == MD_OK) r = ComponentSetRect(c, c->ppSourceCrop);
    if (r == MD_OK) r = ComponentGetRect(c, &c->ppDecodeRect);
    if (r != MD_OK) return r;

    const int64_t mh = 8 * int64_t{c->destHSub}, mv = 8 * int64_t{c->destVSub};
    // The direct path needs each source edge on the block grid, or a crop as large as the picture
    // on that axis, and also equal formats and no scaling beyond the JPEG reduction. With 2x2
    // subsampling the grid is 16 by 16 pixels.
    const bool direct = sc.left % mh == 0 && sc.top % mv == 0 && (sc.right % mh == 0 || crop.right - crop.left == pw) &&
                        (sc.bottom % mv == 0 || crop.bottom - crop.top == ph) && c->ppSourceFormat == c->ppDestFormat &&
                        tw == src.width && th == src.height;
    if (direct && DirectPath(c, s, planes, pitches, firstLine, lineCount) == MD_OK) return MD_OK;
    // DirectPath may have changed jpegScale before it failed, so the scale for the mapped crop is
    // put back.
    s = c->jpegScale = ChooseJpegScale(c->pictureSize[0], c->pictureSize[1], sc.right - sc.left, sc.bottom - sc.top,
                                       crop.right - crop.left, crop.bottom - crop.top);

    // Engine set-up.
    MPPParams params;
    std::memset(&params, 0, sizeof params);
    if (tw == src.width && th == src.height) {
        params.resizeMethod = 1;
        c->resizeMode = 1;
    } else {
        // Mode 8 leaves the choice to this code: method 2 when the target has less than 80 percent
        // of the reduced picture's pixels, otherwise 1. For 800x600 from 1000x750 it is 480000
        // against 750000, or 64 percent, so 2.
        if (c->resizeMode == 8) {
            // 64-bit products: large pictures must not wrap into the other choice.
            c->resizeMode = static_cast<uint64_t>(tw * th) * 10 < static_cast<uint64_t>(int64_t{src.width} * src.height) * 8 ? 2 : 1;
        }
        params.resizeMethod = c->resizeMode;
    }
    int64_t margin = 0, carry = 0;
    if (c->fastPreview && IsRgb565(c->ppDestFormat) && IsPlanarPreviewSource(c->ppSourceFormat)) {
        params.resizeMethod = 1;
        params.dither = 1;
        c->resizeMode = 1;
    } else if (params.resizeMethod == 2) {
        // Method 2 gets two extra reduced pixels on each side, which is 8 picture pixels at s 2,
        // and at least four rows of carry between strips.
        margin = int64_t{2} << s;
        carry = 4;
    }
    params.blockMode = 256;
    params.alpha = c->alphaSet ? c->alphaValue : 255;
    MPPHandle* engine = nullptr;
    // The wrapper lands in call, which destroys it on every later return; engine is not released
    // separately.
    if ((r = MdPPWrapperCreateEx(c->manager, &call.wrapper, &dst, &src, &params, &engine)) != MD_OK) return r;

    __tag_rect need{0, 0, 0, 0};
    __tag_rect cropCopy = crop;
    if (MPPAlign(engine, &cropCopy, &need) != 0) return MD_ERR_INVALID;
    // need is in reduced pixels. The shift turns it into picture pixels, and the clamps hold the
    // margin inside the picture.
    c->ppSourceCrop = __tag_rect{
        static_cast<int32_t>(std::max<int64_t>((int64_t{need.left} << s) - margin, 0)),
        static_cast<int32_t>(std::max<int64_t>((int64_t{need.top} << s) - margin, 0)),
        static_cast<int32_t>(std::min<int64_t>((int64_t{need.right} << s) + margin, pw)),
        static_cast<int32_t>(std::min<int64_t>((int64_t{need.bottom} << s) + margin, ph))};
    const int32_t f = 1 << s;
    // The order decides the units. Right after the reset the component answers in picture pixels;
    // once the scaled size is set on the aligned rectangle it answers in reduced pixels. From then
    // on rectangles go in multiplied by f and come back reduced.
    r = ResetWindow(c);
    if (r == MD_OK) r = ComponentSetRect(c, c->ppSourceCrop);
    if (r == MD_OK) r = ComponentGetRect(c, &c->ppDecodeRect);
    if (r == MD_OK) r = ComponentSetRect(c, c->ppDecodeRect);
    if (r == MD_OK) r = SetScaledSize(c, c->ppDecodeRect, f);
    const __tag_rect picRect = c->ppDecodeRect;
    if (r == MD_OK) r = ComponentGetRect(c, &c->ppDecodeRect);
    if (r != MD_OK) return r;
    // The component must deliver on the grid of the chosen scale.
    if (c->ppDecodeRect.left != picRect.left / f || c->ppDecodeRect.top != picRect.top / f) return MD_ERR_UNSUPPORTED;

    Band band;
    // H 16 at a step of 1.5 needs 24 rows; 24 + 47 cut to a multiple of 16 is 64. The slack of 32
    // to 47 rows leaves room for the component's alignment, and Reserve grows the band if a decode
    // delivers more.
    const int64_t rows = carry + ((CeilDiv(static_cast<int64_t>(H * vstep), 65536) + 47) & ~int64_t{15});
    if ((r = band.Make(c->componentColour, c->ppDecodeRect.right - c->ppDecodeRect.left, rows)) != MD_OK) return r;

    // The caller's planes hold the crop: origins at the target picture's (0, 0).
    const uint32_t B = c->destBits / 8;
    uint32_t chromaStep = 1;
    MdUtilsFormatColorIDEx(c->ppDestFormat, nullptr, nullptr, nullptr, nullptr, &chromaStep);
    // Strips are given in target coordinates, so the origin moves back by the crop's corner: left
    // 100, top 50, 4 bytes per pixel and a pitch of 4000 give 400 + 200000 bytes.
    uint8_t* dest[3] = {Offset(planes[0], -(int64_t{crop.left} * B + int64_t{crop.top} * pitches[0])), nullptr, nullptr};
    if (c->destPlanes == 3) {
        for (int k = 1; k < 3; ++k) {
            // Two-plane formats step two bytes per chroma pair.
            dest[k] = Offset(planes[k], -(CeilDiv(crop.left, c->destHSub) * B * chromaStep +
                                           CeilDiv(crop.top, c->destVSub) * pitches[k]));
        }
    }
    // With more than one strip the component's callback is taken away and the loop reports
    // progress over the whole crop instead. It is marked as taken once the removal has worked, so
    // Call restores just what was removed.
    if (crop.bottom - crop.top > H && progress.callback) {
        Progress none{nullptr, nullptr};
        if (ComponentSet(c, 0x1002, &none, sizeof none) == MD_OK) call.callback = progress, call.callbackTaken = true;
    }

    int64_t lines = 0;
    const int64_t cropH = crop.bottom - crop.top;
    // On failure the line count tells the source lines decoded so far.
    auto failed = [&](MdResult e) {
        *lineCount = static_cast<int32_t>(lines);
        return e;
    };
    bool haveAll = false;
    int64_t decodeTop = -1;  // the next decode's first row when it continues the band
    // Gives the strip as the engine aligned it and the reduced source rectangle the engine reads
    // for it. The last strip is cut at the crop's bottom.
    auto alignStrip = [&](int64_t top, __tag_rect* strip, __tag_rect* need) {
        *strip = __tag_rect{crop.left, static_cast<int32_t>(top), crop.right,
                            static_cast<int32_t>(std::min<int64_t>(top + H, crop.bottom))};
        *need = __tag_rect{0, 0, 0, 0};
        return MPPAlign(engine, strip, need) == 0 ? MD_OK : MD_ERR_INVALID;
    };
    __tag_rect strip, srcRect;
    if ((r = alignStrip(crop.top, &strip, &srcRect)) != MD_OK) return failed(r);
    bool firstStrip = true;
    for (int64_t top = crop.top; top < crop.bottom;) {
        if (firstStrip && c->savedValid) {
            // Rows the previous call kept for this one.
            __tag_rect d;
            const __tag_rect want{srcRect.left * f, srcRect.top * f, srcRect.right * f, srcRect.bottom * f};
            if ((r = ComponentSetRect(c, want)) != MD_OK || (r = ComponentGetRect(c, &d)) != MD_OK) return failed(r);
            const __tag_rect& kept = c->savedRect;
            const int64_t n = kept.bottom - kept.top;
            // Saved rows fit when the component would now deliver the same columns and first row,
            // and colour and width match, because Adopt copies whole planes and depends on equal
            // pitches. On a mismatch or lack of memory they are dropped and the strip is decoded
            // as usual.
            if (d.left == kept.left && d.right == kept.right && d.top == kept.top && c->savedColour == c->componentColour &&
                c->savedWidth == band.width() && band.Reserve(n) == MD_OK) {
                band.Adopt(c->savedPlanes, n, kept);
                if (kept.bottom >= srcRect.bottom) haveAll = true;
                else decodeTop = kept.bottom;
            } else {
                ReleaseSavedRows(c);
            }
        }
        firstStrip = false;
        if (!haveAll) {
            // Continues below the kept rows when decodeTop is set; otherwise the band is emptied
            // and decoding starts at the strip's first source row.
            int64_t from = decodeTop >= 0 ? decodeTop : srcRect.top;
            if (decodeTop < 0) band.Discard();
            __tag_rect want{srcRect.left * f, static_cast<int32_t>(from * f), srcRect.right * f, srcRect.bottom * f};
            __tag_rect d;
            if ((r = ComponentSetRect(c, want)) != MD_OK || (r = ComponentGetRect(c, &d)) != MD_OK) return failed(r);
            if (decodeTop >= 0 && d.top != decodeTop) {
                // The band would not continue where its rows end: decode the strip afresh.
                band.Discard();
                want.top = srcRect.top * f;
                if ((r = ComponentSetRect(c, want)) != MD_OK || (r = ComponentGetRect(c, &d)) != MD_OK) return failed(r);
            }
            if (d.bottom > d.top && d.right > d.left) {
                // Alignment can widen the rectangle, and a row longer than the band's pitch would
                // run into the next one.
                if (d.right - d.left > band.pitchBytes() / std::max<uint32_t>(c->sourceBits / 8, 1)) return failed(MD_ERR_FAILED);
                // Reserve can replace the block, so the plane pointers are taken after it.
                if ((r = band.Reserve(band.kept() + (d.bottom - d.top))) != MD_OK) return failed(r);
                uint8_t* at[3];
                band.PlanesAt(band.kept(), at);
                int32_t first = 0, got = d.bottom - d.top;
                if ((r = DecodeBand(c, at, band.pitches(), &first, &got)) != MD_OK) return failed(r);
                lines += got;
            }
            band.Delivered(d);
        }
        uint8_t* source[3];
        // The block, kept_ and the delivered rectangle may all have changed, so the origins are
        // worked out anew for each strip.
        band.SourcePlanes(c->sourceBits / 8, source);
        if (strip.bottom > strip.top && strip.right > strip.left) {
            const int32_t pr = MPProcess(engine, dest, &strip, pitches, source, band.pitches());
            if (pr != 0) return failed(static_cast<MdResult>(pr));
        }
        top += H;
        if (call.callbackTaken) {
            // The last step of H can pass the crop's end; the min makes the final report 100. A
            // non-zero answer stops the decode and becomes the result.
            const int64_t done = std::min<int64_t>(top, crop.bottom) - crop.top;
            const int32_t answer = call.callback.callback(static_cast<int32_t>(done * 100 / cropH), call.callback.user);
            if (answer != 0) return failed(static_cast<MdResult>(answer));
        }
        if (top >= crop.bottom) break;
        // Rows for the next strip.
        const int64_t sBottom = srcRect.bottom, dBottom = band.delivered().bottom;
        __tag_rect next;
        if ((r = alignStrip(top, &strip, &next)) != MD_OK) return failed(r);
        const int64_t nTop = next.top, nBottom = next.bottom;
        haveAll = false;
        decodeTop = -1;
        // The band already covers the next strip, so nothing is moved or decoded for it.
        if (nBottom <= dBottom && nTop >= band.firstRow()) {
            haveAll = true;
        } else if (nTop > dBottom) {
            // Nothing of the band is needed again: the next decode starts afresh at nTop.
        } else {
            // With sBottom 40, dBottom 48, nTop 35 and carry 4, carry grows to 6 and 48 - 40 + 6 =
            // 14 rows stay, from row 34 on. Row 35 is still there, and decoding continues at 48.
            if (sBottom >= nTop && nTop != 0) carry = std::max<int64_t>(carry, sBottom + 1 - nTop);
            band.KeepLast(dBottom - sBottom + carry);
            decodeTop = dBottom;
            // Too few rows kept to reach the next strip's first row: decode it afresh.
            if (band.firstRow() > nTop) decodeTop = -1;
        }
        // Method 2 holds on to the widest overlap met so far; the others work it out afresh at
        // each strip boundary.
        if (params.resizeMethod != 2) carry = 0;
        srcRect = next;
    }
    // Rows the next call (the crop moved down) will need again are kept for it.
    ReleaseSavedRows(c);
    // Assumes that the next crop has the same columns and starts where this one ends. The steps
    // are optional: if one fails, nothing is saved and the next call decodes those rows itself.
    if (crop.bottom < th) {
        __tag_rect next{crop.left, crop.bottom, crop.right, static_cast<int32_t>(std::min<int64_t>(crop.bottom + H, th))};
        __tag_rect need2{0, 0, 0, 0};
        {
            __tag_rect nd;
            if (MPPAlign(engine, &next, &need2) == 0 &&
                ComponentSetRect(c, __tag_rect{need2.left * f, need2.top * f, need2.right * f, need2.bottom * f}) == MD_OK &&
                ComponentGetRect(c, &nd) == MD_OK) {
                const int64_t nTop = nd.top, dBottom = band.delivered().bottom;
                // The first row must be in the band and a whole number of chroma rows below its
                // top, or CopyOut would start inside a chroma row.
                if (nTop >= band.firstRow() && nTop < dBottom && nTop % band.vSub() == (band.firstRow() % band.vSub())) {
                    BandLayout l;
                    if (BandLayoutOf(c->componentColour, band.width(), dBottom - nTop, &l) == MD_OK) {
                        auto* block = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(l.bytes)));
                        if (block) {
                            band.CopyOut(nTop, dBottom, block, l);
                            // One block holds all planes, and the codec owns it through
                            // savedPlanes[0]. savedRect is in reduced pixels, as the comparison in
                            // the next call expects.
                            c->savedPlanes[0] = block;
                            c->savedPlanes[1] = block + l.offset[1];
                            c->savedPlanes[2] = block + l.offset[2];
                            for (int k = 0; k < 3; ++k) c->savedPitch[k] = l.pitch[k];
                            c->savedRect = __tag_rect{nd.left, static_cast<int32_t>(nTop), nd.right, static_cast<int32_t>(dBottom)};
                            c->savedColour = c->componentColour;
                            c->savedWidth = static_cast<int32_t>(band.width());
                            c->savedRows = static_cast<int32_t>(dBottom - nTop);
                            c->savedValid = 1;
                        }
                    }
                }
            }
        }
    }
    *lineCount = static_cast<int32_t>(cropH);
    return MD_OK;
}

void ReleaseSavedRows(MCodec* c) {
    // Planes 1 and 2 point into the block of plane 0, so one free covers them, and clearing the
    // pointers makes a second call free nothing.
    if (c->savedPlanes[0]) MMemFree(nullptr, c->savedPlanes[0]);
    std::memset(c->savedPlanes, 0, sizeof c->savedPlanes);
    c->savedValid = 0;
}

}  // namespace tz_codec

using namespace tz_codec;

extern "C" MdResult MCodec_DecodeData(MCodec* c, double zoom, const __tag_rect* region, uint8_t* out, int32_t rowBytes) {
    if (!c || !c->component || !c->isDecoder || zoom > 1.0) return MD_ERR_STATE;
    // The negated test also refuses a NaN zoom, which passes the comparison above.
    if (!out || !(zoom > 0.0) || rowBytes <= 0) return MD_ERR_INVALID;
    if (c->componentId != kJpegDecoderId) return MD_ERR_UNSUPPORTED;
    int32_t wh[2] = {0, 0};
    MdResult r = ComponentGet(c, 2, wh, 8);
    if (r != MD_OK) return r;
    __tag_rect reg = region ? *region : __tag_rect{0, 0, wh[0], wh[1]};
    if (reg.left < 0 || reg.top < 0 || reg.left >= wh[0] || reg.top >= wh[1] || reg.right <= reg.left ||
        reg.bottom <= reg.top)
        return MD_ERR_INVALID;
    __tag_rect z = reg;
    MdUtilsCalcZoomRegion(&z, zoom);
    // A region may overhang on the right or bottom: it is cut, and the zoomed edge is taken from
    // the picture's own edge, so a width of 1000 at zoom 0.5 ends at 500.
    if (reg.right > wh[0]) reg.right = wh[0], z.right = static_cast<int32_t>(wh[0] * zoom + 0.5);
    if (reg.bottom > wh[1]) reg.bottom = wh[1], z.bottom = static_cast<int32_t>(wh[1] * zoom + 0.5);
    // A narrow region at a small zoom can round to nothing; one pixel is the least.
    z.right = std::max(z.right, z.left + 1);
    z.bottom = std::max(z.bottom, z.top + 1);
    const int32_t zw = z.right - z.left, zh = z.bottom - z.top;
    const int32_t f = zoom <= 0.125 ? 8 : zoom <= 0.25 ? 4 : zoom <= 0.5 ? 2 : 1;
    __tag_rect d, ds;
    r = ResetWindow(c);  // picture pixels for the first answer
    if (r == MD_OK) r = ComponentSetRect(c, reg);
    if (r == MD_OK) r = ComponentGetRect(c, &d);
    // The size asked for is that of the aligned rectangle: the component measures it on
    // its crop, which must be that rectangle too.
    if (r == MD_OK) r = ComponentSetRect(c, d);
    if (r == MD_OK) r = SetScaledSize(c, d, f);
    if (r == MD_OK) r = ComponentGetRect(c, &ds);
    if (r != MD_OK) return r;
    MCC_Release(c->converter);
    c->converter = nullptr;
    c->bandReady = 0;
    // From here on errors go into result instead of returning, so the band clean-up at the end
    // still runs.
    MdResult result = PrepareBandBuffer(c, 1);
    if (result == MD_OK) {
        uint8_t* band[3] = {c->bandBuffer, c->bandPlane1, c->bandPlane2};
        int32_t first = 0, count = ds.bottom - ds.top;
        result = OpsOf(c->component)->scanlines(c->component, band, c->bandPitch, &first, &count);
    }
    if (result == MD_OK) {
        uint32_t h = 1, v = 1, bits = 8, planes = 1;
        MdUtilsFormatOldColorID(c->componentColour, &h, &v, &bits, &planes);
        // The aligned rectangle can start before the region, so the distance is brought to zoomed
        // pixels and rounded: 100 against 96 at zoom 0.5 gives 2.
        const int64_t dy = static_cast<int64_t>((reg.top - d.top) * zoom + 0.5);
        const int64_t dx = static_cast<int64_t>((reg.left - d.left) * zoom + 0.5);
        const int64_t bandW = ds.right - ds.left, bandH = ds.bottom - ds.top;
        MPixel outPixel, compPixel;
        MUtilsFormat2MPixel(c->outputColour, &outPixel);
        MUtilsFormat2MPixel(c->componentColour, &compPixel);
        const uint32_t outBits = MdUtilsGetColorDepth(c->outputColour);
        // The output must have one plane, and a row must hold zw pixels rounded up to whole bytes:
        // 101 pixels of 24 bits need 303.
        if (MUtilsGetColorSpacePanes(c->outputColour) != 1 || outBits == 0 ||
            int64_t{rowBytes} < (int64_t{zw} * outBits + 7) / 8) {
            result = MD_ERR_UNSUPPORTED;
        } else if (dx + zw > bandW || dy + zh > bandH) {
            result = MD_ERR_FAILED;  // the region must lie inside what was decoded
        } else {
            // Chroma pointers move by the offset divided by the subsampling; a plane that is
            // absent stays null.
            uint8_t* src[3] = {c->bandBuffer + dy * c->bandPitch[0] + dx * (bits / 8),
                               c->bandPlane1 ? c->bandPlane1 + dy / v * c->bandPitch[1] + dx / h : nullptr,
                               c->bandPlane2 ? c->bandPlane2 + dy / v * c->bandPitch[2] + dx / h : nullptr};
            uint32_t settings[11] = {0};
            settings[10] = c->alphaSet ? c->alphaValue : 255;
            const int32_t size[4] = {0, 0, zw, zh};
            // Both sizes are the same, so the converter is asked for a colour change without
            // scaling.
            MCC* cc = MCC_Init(c->manager, settings, size, &outPixel, size, &compPixel, 0, 0, c->transparencyInfo == 0);
            if (!cc) {
                result = MD_ERR_UNSUPPORTED;
            } else {
                uint8_t* dst[3] = {out, nullptr, nullptr};
                int32_t dstPitch[3] = {rowBytes, 0, 0};
                const __tag_rect all{0, 0, zw, zh};
                result = MCC_Process(cc, dst, &all, dstPitch, 0, src, c->bandPitch);
                MCC_Release(cc);
            }
        }
    }
    // A large band is given back, while a smaller one stays for later use. Pointer and capacity
    // are cleared together so that they agree.
    if (c->bandCapacity > 32768) {
        MMgrFree(c->memory, c->bandBuffer);
        c->bandBuffer = nullptr;
        c->bandCapacity = 0;
    }
    c->bandReady = 0;
    return result;
}
