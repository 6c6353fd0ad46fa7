// The blink engine: initialisation, detection and release; the two eye regions of a face,
// the way back from an eye hit to picture coordinates, and the face's eye value.
#include <cstring>
#include <initializer_list>

#include "smileblink/blink_internal.h"
#include "smileblink/engine_common.h"
#include "smileblink/models/models.h"

namespace tzsb {

// The two eye regions of a face box for its orientation (5 to 12 as upright).
void EyeRegions(const int32_t* box, int32_t orient, Region* first, Region* second, int32_t* centre) {
    const int64_t L = box[0], T = box[1], R = box[2], B = box[3];
    const int64_t dx = (R - L) / 30, dy = (B - T) / 30;
    const int64_t l = L + dx, r = R - dx, t = T + dy, b = B - dy;
    const int64_t iw = r - l, ih = b - t;
    const int64_t s = (59 * (iw > ih ? iw : ih)) >> 7;
    auto fx = [iw](int64_t k) { return (k * iw) >> 7; };
    auto fy = [ih](int64_t k) { return (k * ih) >> 7; };
    auto make = [](int64_t x, int64_t y, int64_t w, int64_t h) {
        return Region{int32_t(x), int32_t(y), int32_t(w), int32_t(h)};
    };
    centre[0] = int32_t((l + r) >> 1);
    centre[1] = int32_t((t + b) >> 1);
    switch (orient) {
        case 2:
            *first = make(l + fx(12), t + fy(59), s, s + 1);
            *second = make(l + fx(12), t + fy(10), s, s + 1);
            break;
        case 3:
            *first = make(l + fx(57), t + fy(10), s, s + 1);
            *second = make(l + fx(57), t + fy(59), s, s + 1);
            break;
        case 4:
            *first = make(l + fx(10), t + fy(57), s + 1, s);
            *second = make(l + fx(59), t + fy(57), s + 1, s);
            break;
        default:
            *first = make(l + fx(10), t + fy(12), s + 1, s);
            *second = make(l + fx(59), t + fy(12), s + 1, s);
            break;
    }
}

namespace {

void Release(WEKU_ENGINE_REC* e) {
    const MMemMgr mgr = e->mgr;
    ReleaseCascade(&e->open, mgr);
    ReleaseCascade(&e->closed, mgr);
    for (void* p : {static_cast<void*>(e->eyeRect), static_cast<void*>(e->values), static_cast<void*>(e->workA),
                    static_cast<void*>(e->workB)})
        YOVRI_qzqFree(&p, mgr);
    e->eyeRect = e->values = nullptr;
    e->workA = e->workB = nullptr;
    YOVRI_qzqReleaseImage(&e->crop, mgr);
    YOVRI_qzqReleaseImage(&e->zoom, mgr);
    YOVRI_qzqReleaseImage(&e->sum, mgr);
    YOVRI_qzqReleaseImage(&e->sqSum, mgr);
    YOVRI_qzqReleaseMemStorage(&e->storage, mgr);
}

// The crop's square {tx, ty, side} of a found eye, from the search's element.
void EyeSquare(const int32_t* el, bool open, int32_t* sq) {
    const int32_t x = el[0], y = el[1], w = el[2], h = el[3];
    if (open) {
        sq[0] = x;
        sq[1] = y + (h >> 1) - (w >> 1);
        sq[2] = w;
    } else {
        sq[0] = x + (w >> 3);
        sq[1] = y + (h >> 1) - ((3 * w) >> 3);
        sq[2] = (3 * w) >> 2;
    }
}

// The square in picture coordinates; 'second' for the mirrored crop.
void EyeToPicture(const int32_t* sq, const Region& g, int32_t orient, bool second, const int32_t* rot, int32_t* out) {
    const int64_t t = sq[2], ty = sq[1];
    const int64_t tx = second ? kEyeCrop - sq[0] - t : sq[0];
    const int64_t x = g.x, y = g.y, w = g.w, h = g.h;
    int64_t L, T, R, B;
    switch (orient) {
        case 1:
            L = x + w * tx / 60; R = x + w * (tx + t) / 60;
            T = y + h * ty / 60; B = y + h * (ty + t) / 60;
            break;
        case 2:
            L = x + w * ty / 60; R = x + w * (ty + t) / 60;
            T = y + h * (60 - tx - t) / 60; B = y + h * (60 - tx) / 60;
            break;
        case 3:
            L = x + w * (60 - ty - t) / 60; R = x + w * (60 - ty) / 60;
            T = y + h * tx / 60; B = y + h * (tx + t) / 60;
            break;
        case 4:
            L = x + w * tx / 60; R = x + w * (tx + t) / 60;
            T = y + h - h * (ty + t) / 60; B = y + h - h * ty / 60;
            break;
        default: {
            const int64_t u = second ? 59 - sq[0] - (t >> 1) : sq[0] + (t >> 1);
            const int64_t v = ty + (t >> 1);
            const int64_t X = (int64_t(rot[2]) + u * rot[0] + v * rot[1]) >> 15;
            const int64_t Y = (int64_t(rot[3]) - u * rot[1] + v * rot[0]) >> 15;
            const int64_t half = (w * t / 60) >> 1;
            L = X + 1 - half; T = Y + 1 - half; R = X + half; B = Y + half;
            break;
        }
    }
    out[0] = int32_t(L);
    out[1] = int32_t(T);
    out[2] = int32_t(R);
    out[3] = int32_t(B);
}

// Crops a region (mirrored for the second eye); false when it is empty or cannot be made.
bool CropEye(WEKU_ENGINE_REC* e, const __tag_KETH_OFFSCREEN* pic, const Region& g, int32_t orient, bool mirror,
             const int32_t* centre, int32_t* rot) {
    if (g.w < 1 || g.h < 1) return false;
    if (orient <= 4) {
        YOVRI_zqCvtSizeColor(e->crop, g.x, g.y, g.w, g.h, pic, mirror ? 1 : 0, orient);
        return true;
    }
    const int32_t rc = YOVRI_zqCvtClr_rotate_resize_crop(e->mgr, e->crop, g.x, g.y, g.w, g.h, pic, mirror ? 1 : 0,
                                                         orient, centre[0], centre[1], &rot[0], &rot[1], &rot[2],
                                                         &rot[3]);
    return rc == 0 || rc == 3;
}

enum Verdict { kNothing = -1, kClosed = 0, kOpen = 1 };

Verdict VerdictOf(const YOVRI_Seq* s) {
    if (!s || s->total <= 0) return kNothing;
    return s->total == 1 ? kOpen : kClosed;
}

// Group of orientations by where the first eye lies: 0 left, 1 right, 2 above, 3 below.
int32_t EyeLayout(int32_t orient) {
    switch (orient) {
        case 8: case 9: return 1;
        case 3: case 10: case 11: return 2;
        case 2: case 6: case 7: return 3;
        default: return 0;
    }
}

void Combine(const int32_t* box, int32_t orient, const int32_t* e1, const int32_t* e2, int32_t* out) {
    const int32_t L = box[0], T = box[1], R = box[2], B = box[3];
    auto mn = [](int32_t a, int32_t b) { return a < b ? a : b; };
    auto mx = [](int32_t a, int32_t b) { return a > b ? a : b; };
    auto set = [out](int64_t a, int64_t b, int64_t c, int64_t d) {
        out[0] = int32_t(a), out[1] = int32_t(b), out[2] = int32_t(c), out[3] = int32_t(d);
    };
    const int64_t LR = int64_t(L) + R, TB = int64_t(T) + B;
    switch (EyeLayout(orient)) {
        case 0:
            if (e1 && e2) set(e1[0], mn(e1[1], e2[1]), e2[2], mx(e1[3], e2[3]));
            else if (e1) set(e1[0], e1[1], LR - e1[0], e1[3]);
            else set(LR - e2[2], e2[1], e2[2], e2[3]);
            break;
        case 1:
            if (e1 && e2) set(e2[0], mn(e1[1], e2[1]), e1[2], mx(e1[3], e2[3]));
            else if (e1) set(LR - e1[2], e1[1], e1[2], e1[3]);
            else set(e2[0], e2[1], LR - e2[0], e2[3]);
            break;
        case 2:
            if (e1 && e2) set(mn(e1[0], e2[0]), e1[1], mx(e1[2], e2[2]), e2[3]);
            else if (e1) set(e1[0], e1[1], e1[2], TB - e1[1]);
            else set(e2[0], TB - e2[3], e2[2], e2[3]);
            break;
        default:
            if (e1 && e2) set(mn(e1[0], e2[0]), e2[1], mx(e1[2], e2[2]), e1[3]);
            else if (e1) set(e1[0], TB - e1[3], e1[2], e1[3]);
            else set(e2[0], e2[1], e2[2], TB - e2[1]);
            break;
    }
}

}  // namespace

}  // namespace tzsb

using namespace tzsb;

extern "C" {

const WEKU_Version* Quillon_Blink_Detection_GetVersion(void) {
    static const WEKU_Version kVersion = {2, 0, 0, 13, "Quillon_BlinkDetection_2.0.0.13", "02/06/2013",
                                          "tazendo blink classification"};
    return &kVersion;
}

int32_t WEKU_InitBlinkEngine(MMemMgr mgr, WEKU_ENGINE* handle) {
    if (!handle) return YOVRI_ERR_INVALID;
    if (*handle) return YOVRI_ERR_INITIALISED;
    void* probe = MMemAlloc(mgr, kProbeBytes);
    if (!probe) return YOVRI_ERR_MEMORY;
    MMemFree(mgr, probe);
    WEKU_ENGINE_REC e{};
    e.mgr = mgr;
    e.open = YOVRI_zqLoadHidScaledHaarCascade_SAVEMEM(cascBlink_Save_Mem_Eye_Open, 6, mgr);
    e.closed = e.open ? YOVRI_zqLoadHidScaledHaarCascade_SAVEMEM(cascBlink_Save_Mem_Eye_Close, 6, mgr) : nullptr;
    bool ok = e.closed != nullptr;
    if (ok) {
        e.crop = CreateZeroedImage(kEyeCrop, kEyeCrop, YOVRI_DEPTH_8U, mgr);
        e.sum = CreateZeroedImage(64, 63, YOVRI_DEPTH_16S, mgr);
        e.sqSum = CreateZeroedImage(61, 61, YOVRI_DEPTH_32S, mgr);
        e.zoom = CreateZeroedImage(kEyeCrop, kEyeCrop, YOVRI_DEPTH_8U, mgr);
        ok = e.crop && e.sum && e.sqSum && e.zoom;
    }
    if (ok) {
        BindCascade(e.open, e.sum, e.sqSum);
        BindCascade(e.closed, e.sum, e.sqSum);
        e.eyeRect = static_cast<int32_t*>(YOVRI_qzqAlloc(16 * kResultRoom, mgr));
        e.values = static_cast<int32_t*>(YOVRI_qzqAlloc(4 * kResultRoom, mgr));
        e.storage = YOVRI_qzqCreateMemStorage(0, mgr);
        e.workA = static_cast<uint8_t*>(YOVRI_qzqAlloc(kWorkABytes, mgr));
        e.workB = static_cast<uint8_t*>(YOVRI_qzqAlloc(kWorkBBytes, mgr));
        ok = e.eyeRect && e.values && e.storage && e.workA && e.workB;
    }
    return PublishEngine(e, ok, mgr, e.eyeRect, e.values, handle, Release);
}

int32_t WEKU_UninitBlinkEngine(WEKU_ENGINE e) { return DestroyEngine(e, Release); }

int32_t WEKU_BlinkDetect(WEKU_ENGINE e, const __tag_KETH_OFFSCREEN* pic, const YOVRI_FACEINPUT* faces,
                         WEKU_BLINKRESULT* result, YOVRI_CALLBACK cb, void* user) {
    if (!e || !pic || !faces || !result) return YOVRI_ERR_INVALID;
    const int32_t rc = CheckDetectArguments(pic, faces);
    if (rc != YOVRI_OK) return rc;
    result->eyeRect = e->eyeRect;
    result->value = e->values;
    result->count = faces->count;
    result->nEvaluated = 0;
    ClearResults(e->eyeRect, e->values, faces->count);
    for (int32_t i = 0; i < faces->count; ++i) {
        e->values[i] = -1;
        const int32_t orient = faces->orient[i];
        const int32_t* box = faces->rect + 4 * i;
        if (orient == FACE_ORIENT_PROFILE || !FaceInside(pic, box)) continue;
        YOVRI_qzqClearMemStorage(e->storage, e->mgr);
        Region g1, g2;
        int32_t centre[2];
        EyeRegions(box, orient, &g1, &g2, centre);
        int32_t rot1[4] = {0, 0, 0, 0}, rot2[4] = {0, 0, 0, 0};
        int32_t b1[4], b2[4];
        bool have1 = false, have2 = false;
        Verdict v1 = kNothing, v2 = kNothing;
        const bool crop1 = CropEye(e, pic, g1, orient, false, centre, rot1);
        if (Cancelled(cb, user)) return YOVRI_ERR_CANCELLED;
        if (crop1) {
            YOVRI_Seq* s = nullptr;
            if (EyeSearch(e, true, &s, cb, user) != YOVRI_OK) continue;  // abandoned: value -1
            v1 = VerdictOf(s);
            if (v1 != kNothing) {
                int32_t sq[3];
                EyeSquare(static_cast<const int32_t*>(YOVRI_qzqGetSeqElem(s, 0, nullptr)), v1 == kOpen, sq);
                EyeToPicture(sq, g1, orient, false, rot1, b1);
                have1 = true;
            }
        }
        if (v1 != kOpen) {
            if (Cancelled(cb, user)) return YOVRI_ERR_CANCELLED;
            if (CropEye(e, pic, g2, orient, true, centre, rot2)) {
                YOVRI_Seq* s = nullptr;
                if (EyeSearch(e, v1 == kNothing, &s, cb, user) != YOVRI_OK) continue;
                v2 = VerdictOf(s);
                if (v2 != kNothing) {
                    int32_t sq[3];
                    EyeSquare(static_cast<const int32_t*>(YOVRI_qzqGetSeqElem(s, 0, nullptr)), v2 == kOpen, sq);
                    EyeToPicture(sq, g2, orient, true, rot2, b2);
                    have2 = true;
                }
            }
        }
        if (Cancelled(cb, user)) return YOVRI_ERR_CANCELLED;
        if (!have1 && !have2) continue;
        result->nEvaluated++;
        if (have1 && have2) e->values[i] = (v1 == kClosed && v2 == kClosed) ? 0 : 1;
        else e->values[i] = have1 ? v1 : v2;
        Combine(box, orient, have1 ? b1 : nullptr, have2 ? b2 : nullptr, e->eyeRect + 4 * i);
    }
    return YOVRI_OK;
}

}  // extern "C"
