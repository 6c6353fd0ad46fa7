// Result assembly: the result picture starts as the reference, chosen faces are pasted
// into it through their masks and luminance tables, and the persons a change touches are
// blended again from their own frames.
#include <cstdint>
#include <cstring>

#include "compose/compose.h"
#include "engine/core/core_internal.h"
#include "engine/engine.h"

namespace {

using namespace tz_core;

bool Empty(const __tag_rect& r) { return r.right <= r.left || r.bottom <= r.top; }

__tag_rect Bound(const __tag_rect& a, const __tag_rect& b) {
    if (Empty(a)) return b;
    if (Empty(b)) return a;
    return {a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top, a.right > b.right ? a.right : b.right,
            a.bottom > b.bottom ? a.bottom : b.bottom};
}

__tag_rect Meet(const __tag_rect& a, const __tag_rect& b) {
    __tag_rect r = {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
                    a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
    if (Empty(r)) r = {0, 0, 0, 0};
    return r;
}

bool Crosses(const __tag_rect& a, const __tag_rect& b) {
    if (Empty(a) || Empty(b)) return false;
    __tag_rect out;
    int32_t c = 0;
    QTZD_IsCrossed(&out, a, b, 0, &c);
    return c != 0;
}

bool SameLayout(const __tag_KETH_OFFSCREEN* a, const __tag_KETH_OFFSCREEN* b) {
    return a && b && a->width == b->width && a->height == b->height && a->format == b->format;
}

bool OneFrameEngine(const _tag_QTZD_ENGINE* e) { return !e->analysisReady && e->frameCount == 1 && e->persons; }

// The picture the operations write: the caller's unless the engine owns one.
int32_t TakeResult(_tag_QTZD_ENGINE* e, __tag_KETH_OFFSCREEN** image) {
    if (!e->ownsResult) {
        const __tag_KETH_OFFSCREEN* given = *image;
        if (!given || given->width != e->width || given->height != e->height || given->format != e->frameFormat)
            return 2;
        // Another picture starts again from the reference.
        if (e->resultImage != given) e->resultReady = 0;
        e->resultImage = *image;
    } else if (!e->resultImage) {
        const int32_t rc = QTZDCreateImage_YIG(&e->resultImage, e->width, e->height, e->frameFormat, e->memMgr);
        if (rc != 0) return rc;
    }
    if (e->resultImage->width != e->width || e->resultImage->height != e->height ||
        e->resultImage->format != e->frameFormat)
        return 2;
    return 0;
}

int32_t StartResult(_tag_QTZD_ENGINE* e, const _tag_QTZD_IMAGESET* set) {
    if (e->resultReady) return 0;
    const int32_t r = e->refIndex;
    int32_t rc = QTZDCopyImage_YIG(e->smallResult, e->smallFrames[r]);
    if (rc == 0) rc = QTZDCopyImage_YIG(e->resultImage, set->images[r]);
    if (rc != 0) return rc;
    e->resultReady = 1;
    return 0;
}

int32_t LumTable(_tag_QTZD_ENGINE* e, int32_t f) {
    if (e->lumReady[f]) return 0;
    if (!e->lumTables[f] && !(e->lumTables[f] = static_cast<uint8_t*>(MMemAlloc(e->memMgr, 256)))) return 4;
    const int32_t rc = QTZD_GetMatchTable(e->memMgr, e->smallFrames[e->refIndex], e->smallFrames[f], e->lumTables[f]);
    if (rc != 0) return rc;
    e->lumReady[f] = 1;
    return 0;
}

// Refreshes smallResult over a full-size rect: rounded outward to whole analysis pixel
// pairs and kept inside the analysis picture, so that the inclusive crop and the
// destination match.
int32_t RefreshSmall(_tag_QTZD_ENGINE* e, const __tag_rect& rect) {
    if (Empty(rect)) return 0;
    const int64_t d = e->downscale, s = 2 * d;
    auto down = [s](int64_t v) { return v >= 0 ? (v / s) * s : -(((-v) + s - 1) / s) * s; };
    auto up = [s](int64_t v) { return v >= 0 ? ((v + s - 1) / s) * s : -((-v) / s) * s; };
    auto clip = [](int64_t v, int64_t hi) { return int32_t(v < 0 ? 0 : (v > hi ? hi : v)); };
    const int64_t W = int64_t(e->smallWidth) * d, H = int64_t(e->smallHeight) * d;
    const int32_t l = clip(down(rect.left), W), t = clip(down(rect.top), H);
    const int32_t r = clip(up(rect.right), W), b = clip(up(rect.bottom), H);
    if (r <= l || b <= t) return 0;
    const __tag_rect crop = {l, t, r - 1, b - 1};
    __tag_rect dst = {int32_t(l / d), int32_t(t / d), int32_t(r / d), int32_t(b / d)};
    return int32_t(QTZD_ScaleCropImage(e->memMgr, e->resultImage, e->smallResult, &crop, &dst, int32_t(d), 0));
}

// The reference pixels back over a full-size rect, left and top rounded down to even as
// the blend rounds them.
int32_t RestoreReference(_tag_QTZD_ENGINE* e, const _tag_QTZD_IMAGESET* set, __tag_rect rect) {
    rect.left &= ~1;
    rect.top &= ~1;
    rect = Meet(rect, {0, 0, e->width, e->height});
    if (Empty(rect)) return 0;
    const int32_t rc = QTZDCopyImageROI_YIG(e->resultImage, &rect, set->images[e->refIndex], &rect);
    if (rc != 0) return rc;
    return RefreshSmall(e, rect);
}

__tag_rect UpMaskRect(const _tag_QTZD_ENGINE* e, const __tag_rect& small) {
    __tag_rect out = {0, 0, 0, 0};
    if (Empty(small)) return out;
    QTZD_ScaleUpRect(e, &out, &small, e->downscale);
    return out;
}

// Builds the person's paste mask from frame f inside R and caches it.
int32_t NewMask(_tag_QTZD_ENGINE* e, const __tag_rect& R, int32_t p, int32_t f) {
    int32_t rc = QTZD_GetMask(e, &R, p, f);
    if (rc == 0) rc = QTZD_SetFaceMaskToBuffer(e, p);
    if (rc == 0) e->cachedMaskRects[p] = e->maskRect;
    return rc;
}

// Blends frame c into the result inside rect q with the mask in smallMask.
int32_t BlendFrom(_tag_QTZD_ENGINE* e, const _tag_QTZD_IMAGESET* set, int32_t c, const __tag_rect& R,
                  const __tag_rect& q) {
    int32_t rc = QTZD_BoxBlur(e->memMgr, nullptr, e->smallMask, e->smallWidth, e->smallHeight, 1, 1);
    if (rc == 0) rc = QTZD_LumTransformForRegion(e, R, c);
    if (rc != 0) return rc;
    __tag_rect area = q;
    const __tag_KETH_OFFSCREEN* ref = e->smallFrames[e->refIndex];
    rc = QTZV_blend(e, e->lineBuffer, set->images[c], e->resultImage, e->deltaY, e->smallMask, e->bandMap, ref->width,
                    ref->height, &area, e->lumTables[c], e->shift, c);
    if (rc == 0) rc = RefreshSmall(e, q);
    if (rc == 0) rc = QTZV_GetCropSize(e, c, &q);
    return rc;
}

// Every pasted person whose region meets q is blended again from its own frame.
int32_t Reblend(_tag_QTZD_ENGINE* e, const _tag_QTZD_IMAGESET* set, int32_t p, const __tag_rect& q) {
    const int32_t P = e->personCount, r = e->refIndex;
    for (int32_t k = 0; k < P; ++k) {
        const int32_t c = e->choice[k];
        if (c < 0 || c == r || c >= e->frameCount || !set->images[c]) continue;
        // A person whose last paste failed is repaired on its own next call.
        if (k != p && !Empty(e->dirtyRects[k])) continue;
        const __tag_rect Rk = e->replaceRects[size_t(c) * size_t(P) + size_t(k)];
        const __tag_rect Mk = Meet(UpMaskRect(e, e->cachedMaskRects[k]), Rk);
        if (!Crosses(Mk, q)) continue;
        int32_t rc = LumTable(e, c);
        if (rc == 0) rc = QTZD_GetFaceMaskFromBuffer(e, k);
        if (rc != 0) return rc;
        if (k > p && QTZD_IsIntersectFace(e, p) && (rc = NewMask(e, Rk, k, c)) != 0) return rc;
        rc = BlendFrom(e, set, c, Rk, q);
        if (rc != 0) return rc;
    }
    return 0;
}

// Arguments every result operation needs; 0 when they hold.
int32_t CheckEngine(const _tag_QTZD_ENGINE* e, const _tag_QTZD_IMAGESET* set, __tag_KETH_OFFSCREEN** image) {
    if (!e || !set || !image || !set->images || !e->persons || !e->choice || e->personCount < 1) return 2;
    if (set->count != e->frameCount || e->refIndex < 0 || e->refIndex >= set->count) return 2;
    if (!SameLayout(set->images[e->refIndex], set->images[e->refIndex]) || set->images[e->refIndex]->width != e->width ||
        set->images[e->refIndex]->height != e->height || set->images[e->refIndex]->format != e->frameFormat)
        return 2;
    if (!OneFrameEngine(e) &&
        (!e->analysisReady || !e->replaceRects || !e->cachedMaskRects || !e->dirtyRects || !e->faceInfo))
        return 2;
    return 0;
}

int32_t CheckPair(const _tag_QTZD_ENGINE* e, const _tag_QTZD_IMAGESET* set, int32_t p, int32_t f) {
    if (p < 0 || p >= e->personCount || f < 0 || f >= e->frameCount || !set->images[f]) return 2;
    if (!SameLayout(set->images[f], set->images[e->refIndex])) return 2;
    return 0;
}

// A one-frame engine shows frame 0 as it is.
int32_t OneFrameResult(_tag_QTZD_ENGINE* e, const _tag_QTZD_IMAGESET* set, __tag_KETH_OFFSCREEN** image) {
    int32_t rc = TakeResult(e, image);
    if (rc == 0) rc = QTZDCopyImage_YIG(e->resultImage, set->images[0]);
    if (rc != 0) return rc;
    *image = e->resultImage;
    return 0;
}

int32_t WholeFrame(_tag_QTZD_ENGINE* e, const _tag_QTZD_IMAGESET* set, int32_t f, __tag_KETH_OFFSCREEN** image) {
    const _tag_QTZD_FACELIST& l = e->faceInfo->lists[f];
    if (l.count < 1 || !l.records) return 2;
    const int32_t rc = QTZDCopyImage_YIG(e->resultImage, set->images[f]);
    if (rc != 0) return rc;
    e->persons->records[0].curFace = l.records[0];
    *image = e->resultImage;
    return 0;
}

int32_t PasteOne(_tag_QTZD_ENGINE* e, _tag_QTZD_IMAGESET* set, int32_t p, int32_t f) {
    const int32_t P = e->personCount, r = e->refIndex;
    const int32_t c = e->choice[p];
    const __tag_rect D = e->dirtyRects[p];
    const bool repair = !Empty(D);
    int32_t rc = 0;
    if (repair) {
        // What a failed call may have left: the reference first, neighbours below.
        if ((rc = RestoreReference(e, set, D)) != 0) return rc;
    }
    if (!repair && c == f) return 0;
    if (f == r && (c < 0 || c == r)) {
        if (!repair) return 0;
        if ((rc = Reblend(e, set, p, D)) != 0) return rc;
        e->dirtyRects[p] = {0, 0, 0, 0};
        return 0;
    }
    const __tag_rect R = f == r ? e->replaceRects[size_t(c) * size_t(P) + size_t(p)]
                                : e->replaceRects[size_t(f) * size_t(P) + size_t(p)];
    __tag_rect M = {0, 0, 0, 0};
    if (c >= 0 && c != r) {
        M = Meet(UpMaskRect(e, e->cachedMaskRects[p]), e->replaceRects[size_t(c) * size_t(P) + size_t(p)]);
        M.left &= ~1;
        M.top &= ~1;
    }
    e->dirtyRects[p] = Bound(Bound(D, R), M);
    if (!Empty(M) && (rc = RestoreReference(e, set, M)) != 0) return rc;

    __tag_rect Q = Bound(M, D);
    const __tag_rect oldMaskRect = e->cachedMaskRects[p];
    if (f != r) {
        if ((rc = NewMask(e, R, p, f)) != 0) {
            e->cachedMaskRects[p] = oldMaskRect;
            return rc;
        }
        Q = Bound(Meet(UpMaskRect(e, e->maskRect), R), Q);
    }
    // p counts as showing f while the others are blended again.
    e->choice[p] = f;
    rc = Reblend(e, set, p, Q);
    if (rc != 0) {
        e->choice[p] = c;
        e->cachedMaskRects[p] = oldMaskRect;
        return rc;
    }
    e->dirtyRects[p] = {0, 0, 0, 0};
    return 0;
}

// One pair of a multi-paste pasted over the current result.
int32_t PastePair(_tag_QTZD_ENGINE* e, _tag_QTZD_IMAGESET* set, int32_t p, int32_t f) {
    const int32_t P = e->personCount;
    const __tag_rect R = e->replaceRects[size_t(f) * size_t(P) + size_t(p)];
    int32_t rc = LumTable(e, f);
    if (rc != 0) return rc;
    const int32_t oldChoice = e->choice[p];
    const __tag_rect oldMaskRect = e->cachedMaskRects[p];
    e->dirtyRects[p] = Bound(e->dirtyRects[p], R);
    if (oldChoice != f) {
        if ((rc = NewMask(e, R, p, f)) != 0) {
            e->cachedMaskRects[p] = oldMaskRect;
            return rc;
        }
        e->choice[p] = f;
    } else if ((rc = QTZD_GetFaceMaskFromBuffer(e, p)) != 0) {
        return rc;
    }
    const __tag_rect M = Meet(UpMaskRect(e, e->cachedMaskRects[p]), R);
    rc = BlendFrom(e, set, f, R, M);
    if (rc != 0) {
        e->choice[p] = oldChoice;
        e->cachedMaskRects[p] = oldMaskRect;
        return rc;
    }
    e->dirtyRects[p] = {0, 0, 0, 0};
    return 0;
}

}  // namespace

extern "C" {

int32_t QTZD_GetResultImg(_tag_QTZD_ENGINE* engine, _tag_QTZD_IMAGESET* set, const _tag_QTZD_FACEINFO*,
                          int32_t person, int32_t frame, __tag_KETH_OFFSCREEN** image) {
    int32_t rc = CheckEngine(engine, set, image);
    if (rc == 0) rc = CheckPair(engine, set, person, frame);
    if (rc != 0) return rc;
    _tag_QTZD_ENGINE* e = engine;
    if (OneFrameEngine(e)) return OneFrameResult(e, set, image);
    if ((rc = TakeResult(e, image)) != 0) return rc;
    if (e->personCount == 1) return WholeFrame(e, set, frame, image);
    if ((rc = StartResult(e, set)) != 0) return rc;
    *image = e->resultImage;
    return PasteOne(e, set, person, frame);
}

int32_t QTZD_GetResultImages(_tag_QTZD_ENGINE* engine, _tag_QTZD_IMAGESET* set, const _tag_QTZD_FACEINFO*,
                             const int32_t* persons, const int32_t* frames, int32_t n, __tag_KETH_OFFSCREEN** image) {
    int32_t rc = CheckEngine(engine, set, image);
    if (rc != 0) return rc;
    if (n < 0 || (n > 0 && (!persons || !frames))) return 2;
    _tag_QTZD_ENGINE* e = engine;
    for (int32_t k = 0; k < n; ++k)
        if ((rc = CheckPair(e, set, persons[k], frames[k])) != 0) return rc;
    if (OneFrameEngine(e)) return OneFrameResult(e, set, image);
    if ((rc = TakeResult(e, image)) != 0) return rc;
    if (n == 1 && e->personCount == 1) return WholeFrame(e, set, frames[0], image);
    if ((rc = StartResult(e, set)) != 0) return rc;
    *image = e->resultImage;
    QTZV_CropSizeInit(e);
    const int32_t r = e->refIndex;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t p = persons[k], f = frames[k], c = e->choice[p];
        const bool pasted = c >= 0 && c != r;
        // A person showing another frame, or one taken back, needs the old paste undone.
        if ((pasted && c != f) || (f == r && pasted) || !Empty(e->dirtyRects[p])) {
            rc = PasteOne(e, set, p, f);
        } else if (f == r) {
            continue;
        } else {
            rc = PastePair(e, set, p, f);
        }
        if (rc != 0) return rc;
    }
    return 0;
}

}  // extern "C"
