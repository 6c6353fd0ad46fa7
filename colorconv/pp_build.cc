// Engine build: from destination, source and parameters to one engine, its geometry and
// its converter (a fixed converter, or a loop from one of the loop compilers).

#include <cmath>
#include <cstring>

#include "colorconv/pp_colour.h"
#include "colorconv/pp_internal.h"
#include "colorconv/pp_report.h"

namespace {

// Builds one engine from two image descriptions and the parameters. MPPBuildEngine checks the
// input, decodes both formats into a zeroed working context, derives the 16.16 steps, picks a
// block mode, adjusts the aspect, builds the colour table and lets ChooseConverter select a fixed
// converter or compile a loop. The order matters: the aspect step rounds to the block size, and it
// can change the steps, sizes and offsets that later stages read. The engine is filled inside the
// context and copied to the caller's block only on success; Scratch releases whatever is left.
constexpr int32_t kMaxCoord = 32767;

bool InRange(int32_t v) { return v >= 0 && v <= kMaxCoord; }
// Limits an adjustment to -128..128, so 300 becomes 128.
int32_t ClampAdjust(int32_t v) { return v < -128 ? -128 : v > 128 ? 128 : v; }
// Orientation bit 0 transposes, bit 1 mirrors left-right and bit 2 up-down. 3 and 5 are thus the
// two quarter turns; the half turn, 6, is not accepted here.
bool IsRotation(uint32_t o) { return o == 0 || o == 3 || o == 5; }

// Rounds down to a multiple of a, also below zero, where C++ division would round up: -5 with a =
// 4 gives -8. An alignment of 1 or less changes nothing.
int32_t FloorTo(int32_t v, int32_t a) {
    if (a <= 1) return v;
    int32_t q = v / a;
    if (v % a != 0 && v < 0) --q;
    return q * a;
}
// The counterpart that rounds up: 5 with a = 4 gives 8, and -5 gives -4, which plain truncation
// already yields.
int32_t CeilTo(int32_t v, int32_t a) {
    if (a <= 1) return v;
    int32_t q = v / a;
    if (v % a != 0 && v > 0) ++q;
    return q * a;
}

bool SameMasks(const MPPChannels& c, uint32_t r, uint32_t g, uint32_t b) {
    return c.mask[0] == r && c.mask[1] == g && c.mask[2] == b;
}

void SetChannels(const MPPDecodedFormat& d, MPPChannels* c) {
    // Decoded words 5..7 are the blue, green and red masks.
    const uint32_t masks[3] = {d.word5to7[2], d.word5to7[1], d.word5to7[0]};
    // Channels are kept in red, green, blue order, the order SameMasks expects.
    for (int ch = 0; ch < 3; ++ch) {
        c->mask[ch] = masks[ch];
        c->size[ch] = MGetMaskSize(masks[ch]);
        c->pos[ch] = MGetMaskPos(masks[ch]);
    }
}

// Owns the working blocks through every return. The table goes before the context that points to
// it, and it is freed on success as well, so a converter must not keep pointers into it. A code
// block held by c.eng is not covered here, because only the separate engine block is passed to
// MPPFreeEngine.
struct Scratch {
    MPPEngine* engine = nullptr;
    MPPBuildContext* ctx = nullptr;
    ~Scratch() {
        if (ctx) {
            if (ctx->table) MMemFree(nullptr, ctx->table);
            MMemFree(nullptr, ctx);
        }
        if (engine) MPPFreeEngine(engine);
    }
};

void Report(MPPBuildReport* rep, const MPPBuildContext& c, uint32_t kind) {
    if (!rep) return;
    // This also clears the error result that MPPBuildEngine stored on entry.
    std::memset(rep, 0, sizeof *rep);
    const MPPEngine& e = c.eng;
    rep->converter = kind;
    rep->blockMode = c.blockMode;
    rep->familyPair = c.familyPair;
    rep->fixedConverter = e.fixedConverter;
    rep->filter = c.filter;
    rep->unitStep = c.unitStep;
    rep->halfStep = c.halfStep;
    rep->noReduce = c.noReduce;
    rep->yuvAdjust = c.yuvAdjust;
    rep->upX = c.upX;
    rep->upY = c.upY;
    rep->perfLevel = c.perfLevel;
    rep->rgb8Channels = c.rgb8Channels;
    rep->stepX = e.stepX;
    rep->stepY = e.stepY;
    rep->invStepX = e.invStepX;
    rep->invStepY = e.invStepY;
    rep->srcCropX = e.srcCropX;
    rep->srcCropY = e.srcCropY;
    rep->dstOriginX = e.dstOriginX;
    rep->dstOriginY = e.dstOriginY;
    rep->srcWidth = e.srcWidth;
    rep->srcHeight = e.srcHeight;
    rep->dstWidth = e.dstWidth;
    rep->dstHeight = e.dstHeight;
    rep->srcRect = e.srcRect;
    rep->dstSpan = e.dstSpan;
    // BuildYuvMaps can rewrite the range bits of word4, so this value may differ from the one
    // first decoded.
    rep->srcColorimetry = c.srcDecoded.code == kFmtRgb ? 0 : c.srcDecoded.word4;
    rep->dstColorimetry = c.dstDecoded.code == kFmtRgb ? 0 : c.dstDecoded.word4;
    rep->tableSize = c.tableSize;
    rep->tableYIndex = c.tableYIndex;
    rep->tableCbIndex = c.tableCbIndex;
    rep->tableCrIndex = c.tableCrIndex;
    // A table larger than the report's buffer is left out; the buffer then stays zero while
    // tableSize still gives the true size.
    if (c.table && c.tableSize <= sizeof rep->table) std::memcpy(rep->table, c.table, c.tableSize);
}

// Block mode rules. S and D are the internal codes.
void ChooseBlockMode(MPPBuildContext& c, uint32_t firstStepsUnit) {
    MPPEngine& e = c.eng;
    const uint32_t S = e.src.code, D = e.dst.code, O = c.params.orientation & 7u;
    const uint32_t word = c.params.blockMode;
    // Any request other than 2, 3 or 4 means mode 1, the pixel by pixel loop.
    c.blockMode = (word == 2 || word == 3 || word == 4) ? word : 1;
    if (S == kFmtPlanarGeneral || S == kFmtPlanarSwapGeneral || D == kFmtPlanarGeneral ||
        D == kFmtPlanarSwapGeneral || c.palette) {
        c.blockMode = 1;
        return;
    }
    if (c.blockMode == 4) {
        // The fixed bilinear converters know no adjustments: with any, a loop is built.
        if (c.filter && S == kFmtI420 && D == kFmtI420 && IsRotation(O) && !c.yuvAdjust) {
            // Mode 4 survives only through this branch, and ChooseConverter relies on that when it
            // picks a bilinear converter by orientation alone.
            e.fixedConverter = 1;
            return;
        }
        c.blockMode = 3;
    }
    if (c.blockMode != 3) return;
    // Mode 3 for this pair leads to fixed converters without filter or adjustments, so other cases
    // fall back to mode 2.
    if (S == kFmtI420 && D == kFmtNV12) {
        if (!c.filter && IsRotation(O) && !c.yuvAdjust)
            e.fixedConverter = 1;
        else
            c.blockMode = 2;
    }
    if (S == kFmtRgb && D == kFmtNV12 && c.srcChannels.pos[0] == 16 && c.srcChannels.pos[1] == 8 &&
        c.srcChannels.pos[2] == 0)
        c.blockMode = 2;
    if (c.filter || e.src.packed || e.dst.packed) {
        // The filter flag is set only when the first steps are not 1.0, so a filtered build that
        // gets here always ends in mode 2. Packed formats at unit steps keep mode 3 for now.
        if (!firstStepsUnit) c.blockMode = 2;
        if (c.filter) return;
    }
    if ((S == kFmtNV21 || S == kFmtNV12) && D != kFmtI420) c.blockMode = 2;
}

// Aspect adjustment: letterbox (bit 0) and crop (bit 1). Returns false when the result
// leaves no picture.
bool AdjustAspect(MPPBuildContext& c) {
    MPPEngine& e = c.eng;
    const uint32_t flags = c.params.aspectFlags & 3u;
    // With equal steps the proportions already match and nothing moves.
    if (!flags || e.stepX == e.stepY) return true;
    // Offsets and sizes are rounded to the block size of the chosen mode, 2 for mode 2 and 4 for
    // mode 3, which is why ChooseBlockMode has to run first.
    const int32_t a = c.blockMode == 2   ? static_cast<int32_t>(tz_cc::kBlockAlign[0])
                      : c.blockMode == 3 ? static_cast<int32_t>(tz_cc::kBlockAlign[1])
                                         : 1;
    const bool t = e.transpose != 0;
    // A is the destination extent along source x, B the one along source y; a transposing
    // orientation swaps them. These are references, so the changes below land in the context and
    // reach the engine later.
    int32_t& A = t ? c.dstDecoded.height : c.dstDecoded.width;
    int32_t& B = t ? c.dstDecoded.width : c.dstDecoded.height;
    int32_t& originAlongX = t ? c.params.dstOriginY : c.params.dstOriginX;
    int32_t& originAlongY = t ? c.params.dstOriginX : c.params.dstOriginY;
    int32_t& P = c.srcDecoded.width;
    int32_t& Q = c.srcDecoded.height;
    const int32_t A0 = A, B0 = B;
    if (flags & 1u) {
        // The larger step wins and the other axis shrinks to fit. For 1920x1080 into 640x480, the
        // steps are 3.0 and 2.25, b1 is 360, d is 60, and B drops from 480 to 360 with the origin
        // moved by 60.
        if (e.stepX > e.stepY) {
            const int32_t b1 = FloorTo(static_cast<int32_t>(int64_t{A} * Q / P), a);
            // Rounding the bar up keeps the picture no taller than b1 rows, at the price of
            // slightly wider bars.
            const int32_t d = CeilTo(((B + 1) - b1) >> 1, a);
            originAlongY += d;
            B -= 2 * d;
            e.stepY = e.stepX;
            e.invStepY = e.invStepX;
        } else {
            const int32_t a1 = FloorTo(static_cast<int32_t>(int64_t{B} * P / Q), a);
            const int32_t d = CeilTo(((A + 1) - a1) >> 1, a);
            originAlongX += d;
            A -= 2 * d;
            e.stepX = e.stepY;
            e.invStepX = e.invStepY;
        }
        // Very flat or narrow pictures can vanish: 1000x10 into 4x4 in mode 1 gives b1 = 0, d = 2
        // and B = 0.
        if (A < 1 || B < 1) return false;
    }
    if (flags & 2u) {
        // The centring offset is rounded so that the samples of the A (or B) destination
        // pixels, with a filter's right neighbour, still end inside the source; rounded as
        // given, it can reach one pixel past it.
        auto fit = [&](int32_t d, int32_t extent, uint32_t step, int32_t size) {
            // The source pixels needed are rounded up, plus one for the filter. If 99 of 100
            // columns are kept with a filter, 100 are needed, room is 0 and a centring offset of 1
            // becomes 0.
            const int64_t needed = ((int64_t{extent} * step + 65535) >> 16) + (c.filter ? 1 : 0);
            const int64_t room = needed >= size ? 0 : size - needed;
            return d > room ? FloorTo(static_cast<int32_t>(room), a) : d;
        };
        // Here the smaller step wins and the source loses its excess. For 1920x1080 into 640x480,
        // p1 is 1440, d is 240, and columns 240..1680 are read at a step of 2.25.
        if (e.stepX >= e.stepY) {
            const int32_t p1 = FloorTo(static_cast<int32_t>(int64_t{A} * Q / B0), a);
            const int32_t d = fit(FloorTo(((P + 1) - p1) >> 1, a), A, e.stepY, P);
            c.params.srcCropX += d;
            P -= 2 * d;
            e.stepX = e.stepY;
            e.invStepX = e.invStepY;
        } else {
            const int32_t q1 = FloorTo(static_cast<int32_t>(int64_t{P} * B / A0), a);
            const int32_t d = fit(FloorTo(((Q + 1) - q1) >> 1, a), B, e.stepX, Q);
            c.params.srcCropY += d;
            Q -= 2 * d;
            e.stepY = e.stepX;
            e.invStepY = e.invStepX;
        }
        if (P < 1 || Q < 1) return false;
    }
    // The origins and crops have grown since the caller's values were checked, so they are tested
    // again.
    return InRange(c.params.dstOriginX) && InRange(c.params.dstOriginY) && InRange(c.params.srcCropX) &&
           InRange(c.params.srcCropY);
}

int32_t SpanEdge(int32_t origin, int32_t v, int32_t crop, uint32_t step) {
    const int64_t num = int64_t{v - crop} * 65536 + 32768 + (step >> 1);
    return origin + static_cast<int32_t>(num / static_cast<int64_t>(step));
}

// Converter choice. Returns the build result.
int32_t ChooseConverter(MPPBuildContext& c, const MPPLoopCompilers& compilers, uint32_t* kind) {
    MPPEngine& e = c.eng;
    const uint32_t F = c.familyPair, S = e.src.code, D = e.dst.code, M = c.blockMode;
    const uint32_t O = c.params.orientation & 7u;
    const bool U = c.unitStep != 0, H = c.halfStep != 0;
    const bool adj = c.params.brightness || c.params.contrast || c.params.saturation;
    const bool dith = e.dither == 1;
    const bool dst16 = D == kFmtRgb && e.dst.bits == 16;
    const bool dst565 = dst16 && SameMasks(c.dstChannels, 0xF800u, 0x7E0u, 0x1Fu);
    const MPPFixedConverters& fixedTable = MPPActiveFixedConverters();
    // Fixed converters come from the active table and need no code block; the reported kind is
    // offset by the converter's id.
    auto fixed = [&](MPPFixedId id) {
        e.fixedConverter = 1;
        e.convert = fixedTable.fn[id];
        *kind = kConvFixedFirst + id;
        return MPP_OK;
    };
    // Hands the context to one loop compiler. Clearing fixedConverter matters because
    // ChooseBlockMode may have set it already.
    auto compile = [&](MPPConverterKind k) {
        e.fixedConverter = 0;
        *kind = k;
        switch (k) {
        case kConvAnyToAny2x2: return compilers.anyToAny2x2(&c);
        case kConvAnyToRGB2x2Stretch: return compilers.anyToRGB2x2Stretch(&c);
        case kConvAnyToYUV4x4Stretch: return compilers.anyToYUV4x4Stretch(&c);
        case kConvAnyToAnyFix: return compilers.anyToAnyFix(&c);
        case kConvAnyToAny: return compilers.anyToAnyNxM(&c, 1, 1);
        // The remaining kind, kConvAnyToAnyStretch, uses the general loop with 2x2 blocks, while
        // kConvAnyToAny uses it with 1x1.
        default: return compilers.anyToAnyNxM(&c, 2, 2);
        }
    };

    // The packed Y0 Y1 U V layout is served by its fixed converter only; the general loops
    // would read the chroma bytes as luma.
    if (S == kFmtYYUV || D == kFmtYYUV) {
        if (F == kYuvToRgb && S == kFmtYYUV && dst565 && U && O == 0 && !adj)
            return fixed(kMC_YYUV_RGB565_NoResample);
        return MPP_ERR_UNSUPPORTED;
    }
    // The fixed converters below assume their exact layouts and colorimetry.
    if (F == kYuvToRgb && S == kFmtI420 && dst565 && dith && O == 0 && (e.resizeMethod == 1 || U) &&
        M == 3 && !adj && c.srcDecoded.word4 == kCw601Studio)
        return fixed(U ? kMC_I420_RGB565_NoResample : kMC_I420_RGB565);
    if (F == kRgbToRgb && dst565 && e.src.bits == 24 && dith && O == 0 && M == 3 && (U || e.resizeMethod == 1) &&
        !adj && SameMasks(c.srcChannels, 0xFF0000u, 0xFF00u, 0xFFu))
        return fixed(U ? kMC_RGB888_RGB565__Dither4X4_NoResample : kMC_RGB888_RGB565__Dither4X4);
    if (F == kYuvToYuv && S == kFmtI420 && D == kFmtNV21 && U && O == 0 && M == 3 && !adj)
        return fixed(kMC_I420_NV21_NoResampleRotate);
    if (M == 4) {
        // ChooseBlockMode admits only orientations 0, 3 and 5 in mode 4, so the last choice stands
        // for 0.
        return fixed(O == 3 ? kMC_I420_Bilinear_90 : O == 5 ? kMC_I420_Bilinear_270 : kMC_I420_Bilinear);
    }
    if (M == 2) return compile(U ? kConvAnyToAnyFix : kConvAnyToAnyStretch);
    if (M == 1) return compile(kConvAnyToAny);
    // From here on the mode is 3. For this pair ChooseBlockMode has already ruled out filtering,
    // adjustments and mirrored orientations, so the three converters cover what is left. A quarter
    // turn uses the resampling converter even at unit steps.
    if (S == kFmtI420 && D == kFmtNV12) {
        if (U && O == 0) return fixed(kMC_I420_NV12_NoResample);
        return fixed(O == 3 ? kMC_I420_NV12_Resample_90 : O == 5 ? kMC_I420_NV12_Resample_270 : kMC_I420_NV12_Resample);
    }
    if (!U) {
        // An exact doubling to 16-bit RGB has its own 2x2 loop; other scales use the stretch loop.
        if (F == kYuvToRgb) return compile(H && dst16 ? kConvAnyToAny2x2 : kConvAnyToRGB2x2Stretch);
        if (F == kYuvToYuv || F == kRgbToYuv) return compile(kConvAnyToYUV4x4Stretch);
        return compile(kConvAnyToRGB2x2Stretch);
    }
    // Unit steps remain. Packed formats, YUV to YUV and reoriented RGB to NV12 or NV21 take the
    // fix loop, the rest the 2x2 loop.
    if (e.src.packed || e.dst.packed || F == kYuvToYuv ||
        (F == kRgbToYuv && (D == kFmtNV21 || D == kFmtNV12) && O != 0))
        return compile(kConvAnyToAnyFix);
    return compile(kConvAnyToAny2x2);
}

}  // namespace

// Accepts null. The code block is released through MCodeFree first, since its pointer lives in the
// block freed last.
void MPPFreeEngine(MPPEngine* engine) {
    if (!engine) return;
    if (engine->codeBlock) {
        MCodeFree(engine->codeBlock);
        engine->codeBlock = nullptr;
    }
    MMemFree(nullptr, engine);
}

int32_t MPPBuildEngine(const MPPImageDesc* dst, const MPPImageDesc* src, const MPPParams* params,
                       const MPPLoopCompilers& compilers, MPPEngine** out, MPPBuildReport* report) {
    // Preset for the early returns: until the converter choice, a failure leaves this value in the
    // report whatever code is returned.
    if (report) report->result = MPP_ERR_INVALID;
    if (!dst || !src || !params || !out) return MPP_ERR_INVALID;
    *out = nullptr;
    if (dst->width < 1 || dst->height < 1 || src->width < 1 || src->height < 1 || dst->width > kMaxCoord ||
        dst->height > kMaxCoord || src->width > kMaxCoord || src->height > kMaxCoord)
        return MPP_ERR_INVALID;
    // Crops, origins and the source rectangle stay inside 0..32767, so every 16.16 source
    // position and every placement edge fits its 32-bit word.
    if (!InRange(params->srcCropX) || !InRange(params->srcCropY) || !InRange(params->dstOriginX) ||
        !InRange(params->dstOriginY))
        return MPP_ERR_INVALID;
    // The end edges are limited too, not just the starts; the sums are widened to 64 bits because
    // they are formed before the limit is known to hold.
    if (int64_t{params->srcCropX} + src->width > kMaxCoord || int64_t{params->srcCropY} + src->height > kMaxCoord ||
        int64_t{params->dstOriginX} + dst->width > kMaxCoord || int64_t{params->dstOriginY} + dst->height > kMaxCoord)
        return MPP_ERR_INVALID;
    const int32_t* sr = params->srcRect;
    // Four zeros mean the whole cropped source. Any other rectangle is in absolute coordinates,
    // crop included, and must be non-empty and end within crop plus size.
    const bool defaultRect = !sr[0] && !sr[1] && !sr[2] && !sr[3];
    if (!defaultRect && (sr[0] < 0 || sr[1] < 0 || sr[0] >= sr[2] || sr[1] >= sr[3] ||
                         sr[2] > params->srcCropX + src->width || sr[3] > params->srcCropY + src->height))
        return MPP_ERR_INVALID;
    const uint32_t O = params->orientation & 7u;
    // Cropping after letterboxing keeps the letterboxed steps over a narrower source and
    // would read past it: the two aspect flags together are refused.
    if ((params->aspectFlags & 3u) == 3u) return MPP_ERR_INVALID;

    Scratch s;
    // Each block is cleared as soon as it exists: the clean-up reads the context's table.
    s.engine = static_cast<MPPEngine*>(MMemAlloc(nullptr, sizeof(MPPEngine)));
    if (s.engine) std::memset(s.engine, 0, sizeof(MPPEngine));
    s.ctx = static_cast<MPPBuildContext*>(MMemAlloc(nullptr, sizeof(MPPBuildContext)));
    if (s.ctx) std::memset(s.ctx, 0, sizeof(MPPBuildContext));
    if (!s.engine || !s.ctx) return MPP_ERR_NOMEM;
    MPPBuildContext& c = *s.ctx;
    MPPEngine& e = c.eng;
    // A private copy: the adjustments are clamped and the crops and origins moved in it, while the
    // caller's structure stays as it was.
    c.params = *params;
    c.rgb8Channels = 1;
    e.dither = params->dither;
    e.alpha = params->alpha > 255 ? 255 : params->alpha;

    int32_t r = MPPDecodeColorSpace(&c.dstDecoded, dst);
    if (r == MPP_OK) r = MPPDecodeColorSpace(&c.srcDecoded, src);
    if (r != MPP_OK) return r;
    // The top four bits of the colour space mark a palette format. For such a source, word4 holds
    // the bits per index, not colorimetry.
    const bool srcPalette = (src->colorSpace >> 28) == 4, dstPalette = (dst->colorSpace >> 28) == 4;
    if (dstPalette) return MPP_ERR_UNSUPPORTED;  // nothing packs colours into indices
    if (srcPalette) {
        if (!src->palette) return MPP_ERR_INVALID;
        c.palette = src->palette;
        c.paletteBits = c.srcDecoded.word4;
    }

    e.orientation = O;
    e.transpose = O & 1u;
    e.mirrorLR = (O >> 1) & 1u;
    e.mirrorUD = (O >> 2) & 1u;
    // A transposed picture runs its height along source x, so the destination sides are swapped
    // before the steps are derived.
    const double w1 = e.transpose ? dst->height : dst->width;
    const double h1 = e.transpose ? dst->width : dst->height;
    // Steps are source pixels per destination pixel in 16.16, rounded down: 1920 to 1280 gives
    // 1.5, or 98304, and an inverse of 43690. With sides up to 32767 the largest step still fits
    // 32 bits.
    e.stepX = static_cast<uint32_t>(std::trunc(src->width / w1 * 65536.0));
    e.stepY = static_cast<uint32_t>(std::trunc(src->height / h1 * 65536.0));
    e.invStepX = static_cast<uint32_t>(std::trunc(w1 / src->width * 65536.0));
    e.invStepY = static_cast<uint32_t>(std::trunc(h1 / src->height * 65536.0));
    const uint32_t firstUnit = e.stepX == 0x10000u && e.stepY == 0x10000u;

    c.params.brightness = ClampAdjust(params->brightness);
    c.params.contrast = ClampAdjust(params->contrast);
    c.params.saturation = ClampAdjust(params->saturation);

    // Filtering at a scale of 1 would change nothing, so the flag is dropped there.
    c.filter = params->resizeMethod == 2 && !firstUnit;
    const bool srcRgb = c.srcDecoded.code == kFmtRgb;
    if (srcRgb) c.filterPlane1 = c.filterPlane2 = c.filter;
    if (params->perfMode == 4) {
        c.perfFour = 1;
        c.perfLevel = 5;
    } else if (params->perfMode == 3) {
        c.perfLevel = 3;
    } else if (params->perfMode == 2) {
        c.perfLevel = 1;
    }
    // Taken from the first steps. halfStep and unitStep need equal steps, which AdjustAspect
    // leaves alone, so the test after it can only switch them on.
    c.noReduce = e.stepX <= 0x10000u && e.stepY <= 0x10000u;
    c.halfStep = e.stepX == 0x8000u && e.stepY == 0x8000u;
    c.unitStep = firstUnit;

    MPPNormalizeFormat(&c.srcDecoded, &e.src);
    MPPNormalizeFormat(&c.dstDecoded, &e.dst);
    // A palette source has no masks to read, so its channels stay zero.
    if (c.srcDecoded.code == kFmtRgb && !srcPalette) SetChannels(c.srcDecoded, &c.srcChannels);
    if (c.dstDecoded.code == kFmtRgb) SetChannels(c.dstDecoded, &c.dstChannels);
    r = MPPSetPlaneLayout(&c.srcDecoded, &e.src, &c.srcLayout);
    if (r == MPP_OK) r = MPPSetPlaneLayout(&c.dstDecoded, &e.dst, &c.dstLayout);
    if (r != MPP_OK) return r;

    if (defaultRect)
        e.srcRect = MPPRect{params->srcCropX, params->srcCropY, params->srcCropX + src->width,
                            params->srcCropY + src->height};
    else
        e.srcRect = MPPRect{sr[0], sr[1], sr[2], sr[3]};
    // Sizes and layout are copied now, because the mirror and transpose steps below negate and
    // swap the context's versions.
    for (int p = 0; p < 3; ++p) e.dstSampleSize[p] = static_cast<uint32_t>(e.dst.sampleBytes[p]);
    e.dstLayout = c.dstLayout;

    const bool dstRgb = e.dst.code == kFmtRgb;
    c.familyPair = srcRgb ? (dstRgb ? kRgbToRgb : kRgbToYuv) : (dstRgb ? kYuvToRgb : kYuvToYuv);
    const bool adj = c.params.brightness || c.params.contrast || c.params.saturation;
    // YUV to YUV needs the mapping tables when an adjustment is set or when the range bits differ,
    // for example 2 in the source and 1 in the destination.
    c.yuvAdjust = c.familyPair == kYuvToYuv &&
                  (adj || (c.srcDecoded.word4 & 3u) != (c.dstDecoded.word4 & 3u));
    // The table path has clamp tables for 5- and 6-bit fields only.
    if (c.familyPair == kYuvToRgb && e.dst.bits == 16) {
        // So 5-6-5 and 5-5-5 pass, and a layout with 4-bit fields is refused.
        for (uint32_t size : c.dstChannels.size)
            if (size != 5 && size != 6) return MPP_ERR_UNSUPPORTED;
    }

    ChooseBlockMode(c, firstUnit);
    if (!AdjustAspect(c)) return MPP_ERR_INVALID;

    if (c.familyPair == kYuvToRgb) {
        const bool sixteen = e.dst.bits == 16;
        c.tableSize = sixteen ? tz_cc::kTable16Size : tz_cc::kTable8Size;
        // The context owns the table, so Scratch frees it on every path from here.
        c.table = static_cast<uint8_t*>(MMemAlloc(nullptr, c.tableSize));
        if (!c.table) return MPP_ERR_NOMEM;
        tz_cc::BuildYuvToRgbTable(c, sixteen, c.table);
        c.tableYIndex = sixteen ? tz_cc::kTable16Y : tz_cc::kTable8Y;
        c.tableCbIndex = sixteen ? tz_cc::kTable16Cb : tz_cc::kTable8Cb;
        c.tableCrIndex = sixteen ? tz_cc::kTable16Cr : tz_cc::kTable8Cr;
        if (sixteen) c.rgb8Channels = 0;
    } else if (c.familyPair == kYuvToYuv && c.yuvAdjust) {
        c.tableSize = tz_cc::kYuvMapSize;
        c.table = static_cast<uint8_t*>(MMemAlloc(nullptr, c.tableSize));
        if (!c.table) return MPP_ERR_NOMEM;
        tz_cc::BuildYuvMaps(c, c.table);
    }

    if (e.stepX == 0x8000u && e.stepY == 0x8000u) c.halfStep = 1;
    // AdjustAspect can produce unit steps: 100x50 into 100x100 starts with 1.0 and 0.5, and
    // letterboxing makes both 1.0. The bilinear mode no longer applies then, and the converter is
    // chosen afresh.
    if (e.stepX == 0x10000u && e.stepY == 0x10000u) {
        c.unitStep = 1;
        e.fixedConverter = 0;
        if (c.blockMode == 4) c.blockMode = 3;
    }
    // A change of range alone has no adjustments set, so in mode 3 it could reach the fixed I420
    // to NV21 converter, which is chosen without comparing ranges. Mode 2 forces a compiled loop.
    if (c.yuvAdjust && c.unitStep && c.blockMode == 3) c.blockMode = 2;

    // A negative sample size makes the output walk backwards along the row.
    if (e.mirrorLR)
        for (int p = 0; p < 3; ++p) e.dst.sampleBytes[p] = -e.dst.sampleBytes[p];
    // From here origins and subsampling are expressed along the source axes, matching the steps.
    e.originX = e.transpose ? c.params.dstOriginY : c.params.dstOriginX;
    e.originY = e.transpose ? c.params.dstOriginX : c.params.dstOriginY;
    if (e.transpose) {
        for (int p = 0; p < 3; ++p) {
            const uint32_t h = c.dstLayout.hSub[p];
            c.dstLayout.hSub[p] = c.dstLayout.vSub[p];
            c.dstLayout.vSub[p] = h;
        }
    }
    // Has to come before SpanEdge, which divides by the steps.
    if (e.stepX == 0 || e.stepY == 0) return MPP_ERR_INVALID;

    e.cropX = c.params.srcCropX;
    e.cropY = c.params.srcCropY;
    e.dstSpan.x0 = SpanEdge(e.originX, e.srcRect.x0, e.cropX, e.stepX);
    e.dstSpan.x1 = SpanEdge(e.originX + 1, e.srcRect.x1 - 1, e.cropX, e.stepX);
    e.dstSpan.y0 = SpanEdge(e.originY, e.srcRect.y0, e.cropY, e.stepY);
    e.dstSpan.y1 = SpanEdge(e.originY + 1, e.srcRect.y1 - 1, e.cropY, e.stepY);
    if (c.filter) {
        c.upX = e.stepX < 0x10000u;
        c.upY = e.stepY < 0x10000u;
    }

    // The engine's own words, needed by the fixed converters and by processing.
    e.srcCropX = c.params.srcCropX;
    e.srcCropY = c.params.srcCropY;
    e.dstOriginX = c.params.dstOriginX;
    e.dstOriginY = c.params.dstOriginY;
    e.perfMode = params->perfMode;
    // These are the sizes after AdjustAspect, so a letterboxed engine reports the picture without
    // its bars. MPPAlign mirrors and clamps within them.
    e.srcWidth = c.srcDecoded.width;
    e.srcHeight = c.srcDecoded.height;
    e.dstWidth = c.dstDecoded.width;
    e.dstHeight = c.dstDecoded.height;
    e.resizeMethod = params->resizeMethod;

    uint32_t kind = kConvNone;
    r = ChooseConverter(c, compilers, &kind);
    if (r != MPP_OK) {
        // A compiler may fail after attaching code. That block hangs on the context's engine,
        // which Scratch does not look at, so it is freed here.
        if (e.codeBlock) {
            MCodeFree(e.codeBlock);
            e.codeBlock = nullptr;
        }
        if (report) report->result = r;
        return r;
    }
    *s.engine = e;
    Report(report, c, kind);
    *out = s.engine;
    // Ownership has passed to the caller; without this, Scratch would free the returned engine.
    s.engine = nullptr;
    return MPP_OK;
}
