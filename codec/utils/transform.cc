// Bitmap transforms: crop, quarter turns, mirrors, scaling and format conversion in one
// post-processor pass, with engines from the wrapper's cache.
#include <cstring>

#include "codec/codec.h"

namespace {

const uint32_t kPassList[] = {2, 4, 3};

MdResult Narrow(MdResult r) { return MdUtilConvertErrorCode(r, kPassList, 3); }

int32_t Magnitude(int32_t v) { return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v; }

__tag_rect Whole(const __tag_MBITMAP* b) { return __tag_rect{0, 0, b->width, Magnitude(b->height)}; }

uint8_t* Advance(uint8_t* p, int64_t bytes) {
    return p ? reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(bytes)) : nullptr;
}

// Plane pointers of a bitmap moved to a rectangle's top-left corner.
MdResult CornerPlanes(const __tag_MBITMAP* b, const __tag_rect& r, uint8_t* out[3]) {
    uint32_t h = 1, v = 1, bits = 8, planes = 1, step = 1;
    const MdResult e = MdUtilsFormatColorIDEx(b->format, &h, &v, &bits, &planes, &step);
    if (e != MD_OK) return e;
    out[0] = Advance(b->plane[0], int64_t{r.left} * (bits / 8) + int64_t{r.top} * b->pitch[0]);
    out[1] = out[2] = nullptr;
    if (planes == 3) {
        const int64_t column = static_cast<int64_t>(static_cast<uint32_t>(r.left) / h) * step;
        for (int i = 1; i < 3; ++i)
            out[i] = Advance(b->plane[i], int64_t{b->pitch[i]} * (static_cast<uint32_t>(r.top) / v) + (bits / 8) * column);
    }
    return MD_OK;
}

MdResult OnePass(ZOLN_CMgr* manager, __tag_MBITMAP* src, __tag_MBITMAP* dst, const __tag_rect* srcRect,
                 const __tag_rect* dstRect, int32_t degrees, uint32_t flips, uint32_t dither) {
    if (!src || !dst || !srcRect || !dstRect) return MD_ERR_INVALID;
    if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270) return MD_ERR_INVALID;
    if (src->width < 1 || src->height == 0 || dst->width < 1 || dst->height == 0) return MD_ERR_UNSUPPORTED;
    if (!MdUtilIsRectValid(srcRect, src->width, Magnitude(src->height)) ||
        !MdUtilIsRectValid(dstRect, dst->width, Magnitude(dst->height)))
        return MD_ERR_INVALID;
    if (!src->plane[0] || !dst->plane[0]) return MD_ERR_INVALID;
    MPPParams params;
    MPPImageDesc sd, dd;
    std::memset(&params, 0, sizeof params);
    std::memset(&sd, 0, sizeof sd);
    std::memset(&dd, 0, sizeof dd);
    MdResult r = MdUtilInitPPPara(src, dst, srcRect, dstRect, &params, &sd, &dd);
    if (r != MD_OK) return Narrow(r);
    uint32_t o = 0;
    if (flips & 1u) o = 2;
    if (flips & 2u) o += 4;
    if (degrees == 90) o ^= 3;
    else if (degrees == 180) o ^= 6;
    else if (degrees == 270) o ^= 5;
    params.orientation = o;
    if (dither) params.dither = dither;
    MdPPWrapper* wrapper = nullptr;
    MPPHandle* engine = nullptr;
    r = MdPPWrapperCreateEx(manager, &wrapper, &dd, &sd, &params, &engine);
    if (r == MD_OK) {
        uint8_t* sp[3];
        uint8_t* dp[3];
        r = CornerPlanes(src, *srcRect, sp);
        if (r == MD_OK) r = CornerPlanes(dst, *dstRect, dp);
        if (r == MD_OK) r = static_cast<MdResult>(MPProcess(engine, dp, nullptr, dst->pitch, sp, src->pitch));
    }
    MdPPWrapperDestroy(wrapper);
    return Narrow(r);
}

bool IsRgb565(uint32_t f) { return f == 0x15000454u || f == 0x15001454u; }

bool IsPlanarDitherSource(uint32_t f) {
    switch (f & ~0x1000u) {
    case 0x50000800u: case 0x50000801u: case 0x50000810u: case 0x50000811u:
    case 0x50000a00u: case 0x50000a01u: case 0x50000a10u: case 0x50000a11u: return true;
    default: return false;
    }
}

}  // namespace

extern "C" {

MdResult MdUtilInitPPPara(const __tag_MBITMAP* src, const __tag_MBITMAP* dst, const __tag_rect* srcRect,
                          const __tag_rect* dstRect, MPPParams* params, MPPImageDesc* sd, MPPImageDesc* dd) {
    if (!src || !dst || !params || !sd || !dd) return MD_ERR_INVALID;
    if (!((src->height > 0 && dst->height > 0) || (src->height < 0 && dst->height < 0))) return MD_ERR_INVALID;
    const __tag_rect s = srcRect ? *srcRect : Whole(src), d = dstRect ? *dstRect : Whole(dst);
    *sd = MPPImageDesc{src->format, s.right - s.left, s.bottom - s.top, nullptr};
    *dd = MPPImageDesc{dst->format, d.right - d.left, d.bottom - d.top, nullptr};
    params->resizeMethod = 2;
    params->blockMode = 256;
    return MD_OK;
}

uint32_t MdUtilIsRectValid(const __tag_rect* r, int32_t w, int32_t h) {
    if (!r) return 0;
    return int64_t{r->right} - r->left >= 1 && int64_t{r->bottom} - r->top >= 1 && r->left >= 0 && r->top >= 0 &&
           r->right <= w && r->bottom <= h;
}

int32_t MdUtilFlipUpDownRect(int32_t height, __tag_rect* r) {
    if (!r) return 0;
    const int32_t top = r->top;
    r->top = height - r->bottom;
    r->bottom = height - top;
    return r->bottom;
}

MdResult MdBitmapCropRotFlipResample(ZOLN_CMgr* m, __tag_MBITMAP* s, __tag_MBITMAP* d, const __tag_rect* sr,
                                     const __tag_rect* dr, int32_t degrees, uint32_t flips) {
    return OnePass(m, s, d, sr, dr, degrees, flips, 0);
}

MdResult MdBitmapCropRotFlipResampleEx_Dither(ZOLN_CMgr* m, __tag_MBITMAP* s, __tag_MBITMAP* d, const __tag_rect* sr,
                                              const __tag_rect* dr, int32_t degrees, uint32_t flips, uint32_t dither) {
    return OnePass(m, s, d, sr, dr, degrees, flips, dither);
}

MdResult MdBitmapCropRotFlipResampleEx(ZOLN_CMgr* m, __tag_MBITMAP* s, __tag_MBITMAP* d, const __tag_rect* sr,
                                       const __tag_rect* dr, int32_t degrees, uint32_t flips, uint32_t dither) {
    if (!s || !d || !sr || !dr) return MD_ERR_INVALID;
    if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270) return MD_ERR_INVALID;
    if (s->width < 1 || s->height == 0 || d->width < 1 || d->height == 0) return MD_ERR_UNSUPPORTED;
    if (!MdUtilIsRectValid(sr, s->width, Magnitude(s->height)) || !MdUtilIsRectValid(dr, d->width, Magnitude(d->height)))
        return MD_ERR_INVALID;
    if (dither == 0 || !IsRgb565(d->format)) return MdBitmapCropRotFlipResample(m, s, d, sr, dr, degrees, flips);
    const bool planar = IsPlanarDitherSource(s->format);
    if (planar && sr->bottom == dr->bottom && degrees == 0 && flips == 0)
        return MdBitmapCropRotFlipResampleEx_Dither(m, s, d, sr, dr, 0, 0, dither);
    __tag_MBITMAP temp{};
    temp.format = planar ? s->format : 0x50001811u;
    temp.width = d->width;
    temp.height = Magnitude(d->height);
    MdResult r = MdBitmapAlloc(&temp);
    if (r != MD_OK) return r;
    r = MdBitmapCropRotFlipResample(m, s, &temp, sr, dr, degrees, flips);
    if (r == MD_OK) {
        const __tag_rect all = Whole(&temp);
        // Both bitmaps count rows the same way.
        if (d->height < 0) temp.height = -temp.height;
        r = MdBitmapCropRotFlipResampleEx_Dither(m, &temp, d, &all, &all, 0, 0, dither);
        temp.height = Magnitude(temp.height);
    }
    MdBitmapFree(&temp);
    return r;
}

#define TZ_NULLS(s, d) \
    if (!(s) || !(d)) return MD_ERR_INVALID

MdResult MdBitmapRotate(ZOLN_CMgr* m, __tag_MBITMAP* s, __tag_MBITMAP* d, int32_t degrees) {
    TZ_NULLS(s, d);
    const __tag_rect sr = Whole(s), dr = Whole(d);
    return MdBitmapCropRotFlipResample(m, s, d, &sr, &dr, degrees, 0);
}

MdResult MdBitmapFlip(ZOLN_CMgr* m, __tag_MBITMAP* s, __tag_MBITMAP* d, uint32_t flips) {
    TZ_NULLS(s, d);
    const __tag_rect sr = Whole(s), dr = Whole(d);
    return MdBitmapCropRotFlipResample(m, s, d, &sr, &dr, 0, flips);
}

MdResult MdBitmapCrop(ZOLN_CMgr* m, __tag_MBITMAP* s, __tag_MBITMAP* d, const __tag_rect* rect) {
    TZ_NULLS(s, d);
    if (!rect) return MD_ERR_INVALID;
    const __tag_rect dr{0, 0, rect->right - rect->left, rect->bottom - rect->top};
    return MdBitmapCropRotFlipResample(m, s, d, rect, &dr, 0, 0);
}

MdResult MdBitmapCropResample(ZOLN_CMgr* m, __tag_MBITMAP* s, __tag_MBITMAP* d, const __tag_rect* sr,
                              const __tag_rect* dr) {
    TZ_NULLS(s, d);
    return MdBitmapCropRotFlipResample(m, s, d, sr, dr, 0, 0);
}

MdResult MdBitmapResample(ZOLN_CMgr* m, __tag_MBITMAP* s, __tag_MBITMAP* d) {
    TZ_NULLS(s, d);
    const __tag_rect sr = Whole(s), dr = Whole(d);
    return MdBitmapCropRotFlipResample(m, s, d, &sr, &dr, 0, 0);
}

MdResult MdBitmapResampleEx(ZOLN_CMgr* m, __tag_MBITMAP* s, __tag_MBITMAP* d, uint32_t dither) {
    TZ_NULLS(s, d);
    const __tag_rect sr = Whole(s), dr = Whole(d);
    return MdBitmapCropRotFlipResampleEx(m, s, d, &sr, &dr, 0, 0, dither);
}

MdResult MdBitmapColorConvert(ZOLN_CMgr* m, __tag_MBITMAP* s, __tag_MBITMAP* d) {
    TZ_NULLS(s, d);
    if (s->width != d->width || s->height != d->height) return MD_ERR_UNSUPPORTED;
    return MdBitmapResample(m, s, d);
}

MdResult MdBitmapColorConvertEx(ZOLN_CMgr* m, __tag_MBITMAP* s, __tag_MBITMAP* d, uint32_t dither) {
    TZ_NULLS(s, d);
    if (s->width != d->width || s->height != d->height) return MD_ERR_UNSUPPORTED;
    return MdBitmapResampleEx(m, s, d, dither);
}

#undef TZ_NULLS

}  // extern "C"
