// The colour converter object: a line converter when both colours are simple packed
// formats, otherwise a post-processor engine taken through the wrapper.
#include <cstring>

#include "codec/codec.h"

// Converts pixels between two colour ids along one of two routes, chosen once when the object is
// made. MCC_Init either sets linePath and fills line, or leaves linePath zero and fills wrapper
// and engine. MCC_Process and MCC_Release branch on that flag, so it must keep its value for the
// object's whole life. The setters and MCC_Process_ICO work on the line route alone, and MCC_Align
// on the engine route alone.
struct MCC {
    MPPHandle* engine;
    MdConvertContext* line;
    uint32_t linePath;
    MdPPWrapper* wrapper;
};

namespace {

bool LineColour(uint32_t id) { return (id >= 1 && id <= 6) || id == 17 || id == 18 || (id >= 22 && id <= 37); }

uint32_t WithColorimetry(uint32_t id, uint32_t flag, uint32_t bits) {
    // Ids whose top four bits are 5 carry the 0x3000 field: 0x50000803 with bits 0x1000 becomes
    // 0x50001803. Other ids come back unchanged.
    if (!flag || (id >> 28) != 5) return id;
    return (id & ~0x3000u) | (bits & 0x3000u);
}

}  // namespace

extern "C" {

MCC* MCC_Init(ZOLN_CMgr* manager, const uint32_t settings[11], const int32_t dstSize[4], const MPixel* target,
              const int32_t srcSize[4], const MPixel* source, uint32_t colorimetryFlag, uint32_t colorimetry,
              uint32_t alphaAware) {
    if (!settings || !dstSize || !target || !srcSize || !source) return nullptr;
    auto* cc = static_cast<MCC*>(MMemAlloc(nullptr, sizeof(MCC)));
    if (!cc) return nullptr;
    *cc = MCC{};
    const uint32_t T = target->colorId, S = source->colorId;
    // Equal colours take the line route for 29 alone, so 5 to 5 needs an engine while 5 to 37 does
    // not.
    bool line = T == S ? T == 29 : LineColour(T) && LineColour(S);
    // LineColour accepts 17 for both sides, but it can only be a target here.
    if (S == 17) line = false;
    // A source whose id carries no alpha (bit 29: the RGB-with-alpha family and its kin)
    // goes through an engine, which fills the alpha byte itself; palettes are among them.
    if (line && alphaAware && (T == 36 || T == 37) && !(MdUtilsOldColorID2New(S) & 0x20000000u)) line = false;
    if (line) {
        // The source id sits in the high half and the target in the low half: 5 to 37 is passed as
        // 0x00050025.
        if (MdInitConvert(S << 16 | T, &cc->line) != MD_OK) {
            MMemFree(nullptr, cc);
            return nullptr;
        }
        cc->linePath = 1;
        return cc;
    }
    // The engine is described with ids from MdUtilsOldColorID2New, and elements 2 and 3 of each
    // size array are the ones read.
    MPPImageDesc dst{WithColorimetry(MdUtilsOldColorID2New(T), colorimetryFlag, colorimetry), dstSize[2], dstSize[3], nullptr};
    MPPImageDesc src{WithColorimetry(MdUtilsOldColorID2New(S), colorimetryFlag, colorimetry), srcSize[2], srcSize[3], nullptr};
    MPPParams params;
    std::memset(&params, 0, sizeof params);
    params.blockMode = 256;
    // Of the eleven settings this is the one used, and the line route uses none.
    params.alpha = settings[10];
    if (MdPPWrapperCreateEx(manager, &cc->wrapper, &dst, &src, &params, &cc->engine) != MD_OK) {
        // The object was cleared on allocation, so wrapper is null here unless the failed call
        // stored one.
        MdPPWrapperDestroy(cc->wrapper);
        MMemFree(nullptr, cc);
        return nullptr;
    }
    return cc;
}

MdResult MCC_Process(MCC* cc, uint8_t* dst[3], const __tag_rect* rect, int32_t dstPitch[3], uint32_t,
                     uint8_t* src[3], int32_t srcPitch[3]) {
    if (!cc || !dst || !src || !dstPitch || !srcPitch || !rect) return MD_ERR_INVALID;
    if (!cc->linePath) return static_cast<MdResult>(MPProcess(cc->engine, dst, rect, dstPitch, src, srcPitch));
    if (rect->right <= rect->left || rect->bottom <= rect->top) return MD_OK;
    const uint8_t* s = src[0];
    uint8_t* d = dst[0];
    // The subtraction is done in 64 bits because right - left can exceed the int32_t range, for
    // example with a large negative left.
    const uint32_t pixels = static_cast<uint32_t>(int64_t{rect->right} - rect->left);
    // The rectangle gives only the extent. Neither left nor top moves the pointers, so {0, 5, 10,
    // 8} converts three rows of ten pixels starting exactly at src[0] and dst[0].
    for (int64_t y = rect->top; y < rect->bottom; ++y) {
        MdConvertLine(s, d, pixels, cc->line);
        s += srcPitch[0];
        d += dstPitch[0];
    }
    return MD_OK;
}

MdResult MCC_Process_ICO(MCC* cc, uint8_t* dst[3], const __tag_rect* rect, int32_t dstPitch[3], uint32_t,
                         uint8_t* src[3], int32_t srcPitch[3], uint8_t* mask[3], int32_t maskPitch[3]) {
    if (!cc || !dst || !src || !dstPitch || !srcPitch || !rect || !mask || !maskPitch) return MD_ERR_INVALID;
    // The mask is an input of the line converter alone, so an engine-route object is refused.
    if (!cc->linePath) return MD_ERR_INVALID;
    if (rect->right <= rect->left || rect->bottom <= rect->top) return MD_OK;
    const uint8_t* s = src[0];
    const uint8_t* m = mask[0];
    uint8_t* d = dst[0];
    const uint32_t pixels = static_cast<uint32_t>(int64_t{rect->right} - rect->left);
    for (int64_t y = rect->top; y < rect->bottom; ++y) {
        MdConvertLine_ICO(s, m, d, pixels, cc->line);
        s += srcPitch[0];
        m += maskPitch[0];
        d += dstPitch[0];
    }
    return MD_OK;
}

MdResult MCC_Align(MCC* cc, __tag_rect* first, __tag_rect* second) {
    if (!cc || !first || !second) return MD_ERR_INVALID;
    if (cc->linePath) return MD_ERR_UNSUPPORTED;
    // MPPAlign takes the two rectangles in the opposite order to this function.
    return static_cast<MdResult>(MPPAlign(cc->engine, second, first));
}

void MCC_Release(MCC* cc) {
    if (!cc) return;
    if (cc->linePath) MdUninitConvert(cc->line);
    else MdPPWrapperDestroy(cc->wrapper);
    MMemFree(nullptr, cc);
}

// Setters built from this macro refuse a null or engine-route object, and otherwise report MD_OK
// without looking at what the call did.
#define TZ_LINE_SETTING(name, call)                  \
    MdResult name {                                  \
        if (!cc || !cc->linePath) return MD_ERR_UNSUPPORTED; \
        call;                                        \
        return MD_OK;                                \
    }
TZ_LINE_SETTING(MCC_SetTransColor(MCC* cc, uint32_t v), MdSetTransColor(cc->line, v))
TZ_LINE_SETTING(MCC_SetBackGroundColor(MCC* cc, uint32_t v), MdSetBackGroundColor(cc->line, v))
TZ_LINE_SETTING(MCC_SetbTransColorGif(MCC* cc, uint32_t v), MdSetbTransColorGif(cc->line, v))
TZ_LINE_SETTING(MCC_SetdwTransColorGif(MCC* cc, uint32_t v), MdSetdwTransColorGif(cc->line, v))
TZ_LINE_SETTING(MCC_SetbTransColorPng(MCC* cc, uint32_t v), MdSetbTransColorPng(cc->line, v))
TZ_LINE_SETTING(MCC_SetbSupportTransparency(MCC* cc, uint32_t v), MdSetbSupportTransparency(cc->line, v))
TZ_LINE_SETTING(MCC_SetAlpha(MCC* cc, uint32_t set, uint32_t v), MdSetAlpha(cc->line, set, v))
TZ_LINE_SETTING(MCC_SetbTransColorICO(MCC* cc, uint32_t v), MdSetbICOTransColor(cc->line, v))
#undef TZ_LINE_SETTING

MdResult MCC_SetPalette(MCC* cc, uint8_t* sourcePalette, uint8_t* targetPalette) {
    if (!cc || !cc->linePath) return MD_ERR_UNSUPPORTED;
    // Unlike the macro's setters, this one and MCC_SetFillMode hand back the line converter's own
    // result.
    return MdSetPallette(cc->line, sourcePalette, targetPalette);
}

MdResult MCC_SetFillMode(MCC* cc, uint32_t mode) {
    if (!cc || !cc->linePath) return MD_ERR_UNSUPPORTED;
    return MdSetFillMode(cc->line, mode);
}

}  // extern "C"
