// Engine image records: plane layouts by format code, creation, copies and crops.

#include <cstdint>

#include "compose/compose.h"
#include "compose/image_layout.h"
#include "platform/platform.h"

namespace tazendo::compose {

namespace {

uint64_t roundUp4(uint64_t v) { return (v + 3) & ~uint64_t{3}; }

}  // namespace

bool knownPlaneRows(uint32_t format, uint32_t height, PlaneRows* out) {
    const uint32_t h = height, h2 = height / 2;
    switch (format >> 8) {
        case 0x1:
            if (format != 0x101 && format != 0x105) return false;
            *out = {1, {h, 0, 0}};
            return true;
        case 0x2:
            if (format != 0x201 && format != 0x204) return false;
            *out = {1, {h, 0, 0}};
            return true;
        case 0x3:
            if (format < 0x301 || format > 0x304) return false;
            *out = {1, {h, 0, 0}};
            return true;
        case 0x4:
            if (format < 0x401 || format > 0x404) return false;
            *out = {1, {h, 0, 0}};
            return true;
        case 0x5:
            if (format < 0x501 || format > 0x508) return false;
            *out = {1, {h, 0, 0}};
            return true;
        case 0x6:
            if (format < 0x601 || format > 0x608) return false;
            // 0x605..0x608 repeat the layouts of 0x601..0x604.
            switch ((format - 0x601) & 3) {
                case 0: case 1: *out = {3, {h, h2, h2}}; return true;
                default: *out = {3, {h, h, h}}; return true;
            }
        case 0x7:
            if (format != 0x701) return false;
            *out = {1, {h, 0, 0}};
            return true;
        case 0x8:
            if (format < 0x801 || format > 0x803) return false;
            *out = {2, {h, format == 0x803 ? h : h2, 0}};
            return true;
        default:
            return false;
    }
}

bool recordLayout(uint32_t format, uint32_t width, uint32_t height, RecordLayout* out) {
    PlaneRows pr;
    if ((format >> 8) < 3 || !knownPlaneRows(format, height, &pr)) return false;
    const uint64_t w = width;
    uint64_t pitch[3] = {0, 0, 0};
    switch (format >> 8) {
        case 0x3:
            pitch[0] = (format == 0x302 || format == 0x304) ? 4 * w : roundUp4(3 * w);
            break;
        case 0x4: pitch[0] = roundUp4(3 * w); break;
        case 0x5: pitch[0] = roundUp4(2 * w); break;
        case 0x6: {
            const bool halfWidth = ((format - 0x601) & 1) == 0;  // 0x601, 0x603 and kin
            pitch[0] = roundUp4(w);
            pitch[1] = pitch[2] = halfWidth ? roundUp4(w / 2) : roundUp4(w);
            break;
        }
        case 0x7: pitch[0] = roundUp4(w); break;
        case 0x8: pitch[0] = pitch[1] = roundUp4(w); break;
        default: return false;
    }
    out->planes = pr.planes;
    out->blockBytes = 0;
    for (int k = 0; k < 3; ++k) {
        out->pitch[k] = pitch[k];
        out->rows[k] = pr.rows[k];
        out->blockBytes += pitch[k] * pr.rows[k];
    }
    return true;
}

namespace {

// Byte offsets of one plane's rectangle; a copy rule moves rows of rowBytes bytes.
struct PlaneCopy {
    int plane;
    int64_t dx, dy, sx, sy;  // byte column and row in each picture
    int64_t rowBytes, rows;
};

uint8_t* at(uint8_t* plane, int32_t pitch, int64_t x, int64_t y) {
    return plane + static_cast<intptr_t>(y) * pitch + static_cast<intptr_t>(x);
}

// The copy rules of one format for a rectangle (l, t) -> ... of w x h pixels; false when
// the format has none.
bool copyRules(uint32_t format, int64_t l, int64_t t, int64_t sl, int64_t st, int64_t w,
               int64_t h, PlaneCopy rules[3], int* count) {
    const uint32_t family = format >> 8;
    int n = 0;
    if (family == 0x6 || family == 0x8 || format == 0x701) {
        if (family == 0x6 && (format < 0x601 || format > 0x608)) return false;
        if (family == 0x8 && (format < 0x801 || format > 0x803)) return false;
        rules[n++] = {0, l, t, sl, st, w, h};
        if (family == 0x6) {
            PlaneCopy c;
            switch ((format - 0x601) & 3) {
                case 0: c = {1, l / 2, t / 2, sl / 2, st / 2, w >> 1, h >> 1}; break;
                case 1: c = {1, l, t / 2, sl, st / 2, w, h >> 1}; break;
                case 2: c = {1, l / 2, t, sl / 2, st, w >> 1, h}; break;
                default: c = {1, l, t, sl, st, w, h}; break;
            }
            rules[n++] = c;
            c.plane = 2;
            rules[n++] = c;
        } else if (family == 0x8) {
            if (format == 0x803) rules[n++] = {1, l, t, sl, st, w, h};
            else rules[n++] = {1, l, t / 2, sl, st / 2, w, h >> 1};
        }
    } else if (family == 0x5 && format >= 0x501 && format <= 0x508) {
        rules[n++] = {0, 2 * l, t, 2 * sl, st, 2 * w, h};
    } else if ((family == 0x4 && format >= 0x401 && format <= 0x404) || format == 0x301 ||
               format == 0x303) {
        rules[n++] = {0, 3 * l, t, 3 * sl, st, 3 * w, h};
    } else if (format == 0x302 || format == 0x304) {
        rules[n++] = {0, 4 * l, t, 4 * sl, st, 4 * w, h};
    } else {
        return false;
    }
    *count = n;
    return true;
}

void runCopy(__tag_KETH_OFFSCREEN* dst, const __tag_KETH_OFFSCREEN* src, const PlaneCopy& c) {
    if (c.rowBytes <= 0 || c.rows <= 0) return;
    for (int64_t y = 0; y < c.rows; ++y) {
        MMemMove(at(dst->plane[c.plane], dst->pitch[c.plane], c.dx, c.dy + y),
                 at(src->plane[c.plane], src->pitch[c.plane], c.sx, c.sy + y),
                 static_cast<uint32_t>(c.rowBytes));
    }
}

bool rectInside(const __tag_rect& r, int32_t width, int32_t height) {
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height &&
           r.right >= r.left && r.bottom >= r.top;
}

bool planesPresent(const __tag_KETH_OFFSCREEN* img, int planes) {
    for (int k = 0; k < planes; ++k)
        if (!img->plane[k]) return false;
    return true;
}

}  // namespace

int32_t checkCopyArgs(__tag_KETH_OFFSCREEN* dst, const __tag_rect* dstRect,
                      const __tag_KETH_OFFSCREEN* src, const __tag_rect* srcRect,
                      __tag_rect* d, __tag_rect* s) {
    if (!dst || !src || dst->format != src->format) return 2;
    PlaneCopy rules[3];
    int n = 0;
    if (!copyRules(src->format, 0, 0, 0, 0, 0, 0, rules, &n)) return 3;
    *d = dstRect ? *dstRect : __tag_rect{0, 0, dst->width, dst->height};
    *s = srcRect ? *srcRect : __tag_rect{0, 0, src->width, src->height};
    if (!rectInside(*d, dst->width, dst->height) || !rectInside(*s, src->width, src->height))
        return 2;
    if (d->right - d->left != s->right - s->left || d->bottom - d->top != s->bottom - s->top)
        return 2;
    const bool empty = d->right == d->left || d->bottom == d->top;
    if (!empty) {
        int planes = 0;
        for (int i = 0; i < n; ++i) planes = rules[i].plane + 1;
        if (!planesPresent(dst, planes) || !planesPresent(src, planes)) return 2;
    }
    return 0;
}

int32_t copyRect(__tag_KETH_OFFSCREEN* dst, const __tag_rect& d, const __tag_KETH_OFFSCREEN* src,
                 const __tag_rect& s) {
    PlaneCopy rules[3];
    int n = 0;
    if (!copyRules(src->format, d.left, d.top, s.left, s.top, int64_t{d.right} - d.left,
                   int64_t{d.bottom} - d.top, rules, &n))
        return 3;
    for (int i = 0; i < n; ++i) runCopy(dst, src, rules[i]);
    return 0;
}

}  // namespace tazendo::compose

using namespace tazendo::compose;

extern "C" {

int32_t QTZDGetImageLayout_YIG(__tag_KETH_OFFSCREEN* image, int32_t width, int32_t height,
                               uint32_t format, uint32_t rows[3]) {
    if (!image || width < 0 || height < 0) return 2;
    RecordLayout lay;
    if (!recordLayout(format, static_cast<uint32_t>(width), static_cast<uint32_t>(height), &lay))
        return 3;
    for (int k = 0; k < 3; ++k)
        if (lay.pitch[k] > INT32_MAX) return 2;
    image->format = format;
    image->width = width;
    image->height = height;
    for (int k = 0; k < 3; ++k) {
        image->pitch[k] = static_cast<int32_t>(lay.pitch[k]);
        if (rows) rows[k] = lay.rows[k];
    }
    return 0;
}

int32_t QTZDGetPlaneRows_YIG(const __tag_KETH_OFFSCREEN* image, uint32_t rows[3],
                             uint32_t spare[3], int32_t* planeCount) {
    if (!image || !rows || !spare || !planeCount) return 2;
    for (int k = 0; k < 3; ++k) rows[k] = spare[k] = 0;
    PlaneRows pr;
    const uint32_t h = image->height > 0 ? static_cast<uint32_t>(image->height) : 0;
    if (!knownPlaneRows(image->format, h, &pr)) {
        *planeCount = 1;
        return 3;
    }
    *planeCount = pr.planes;
    for (int k = 0; k < 3; ++k) rows[k] = pr.rows[k];
    return 0;
}

int32_t QTZDCreateImage_YIG(__tag_KETH_OFFSCREEN** image, int32_t width, int32_t height,
                            uint32_t format, MMemMgr mgr) {
    if (!image) return 2;
    *image = nullptr;
    RecordLayout lay;
    if (!recordLayout(format, 1, 1, &lay)) return 3;
    if (width < 1 || height < 1) return 2;
    recordLayout(format, static_cast<uint32_t>(width), static_cast<uint32_t>(height), &lay);
    // Pitches are i32 and allocations 32-bit: a larger picture cannot be held.
    if (lay.blockBytes > UINT32_MAX || lay.pitch[0] > INT32_MAX) return 4;
    auto* rec = static_cast<__tag_KETH_OFFSCREEN*>(MMemAlloc(mgr, sizeof(__tag_KETH_OFFSCREEN)));
    if (!rec) return 4;
    auto* block = static_cast<uint8_t*>(MMemAlloc(mgr, static_cast<uint32_t>(lay.blockBytes)));
    if (!block) {
        MMemFree(mgr, rec);
        return 4;
    }
    rec->format = format;
    rec->width = width;
    rec->height = height;
    uint8_t* p = block;
    for (int k = 0; k < 4; ++k) {
        if (k < lay.planes) {
            rec->plane[k] = p;
            rec->pitch[k] = static_cast<int32_t>(lay.pitch[k]);
            p += lay.pitch[k] * lay.rows[k];
        } else {
            rec->plane[k] = nullptr;
            rec->pitch[k] = 0;
        }
    }
    *image = rec;
    return 0;
}

void QTZDFreeImageData_YIG(__tag_KETH_OFFSCREEN* image, MMemMgr mgr) {
    if (!image) return;
    if (image->plane[0]) MMemFree(mgr, image->plane[0]);
    for (auto& p : image->plane) p = nullptr;
}

void QTZDFreeImage_YIG(__tag_KETH_OFFSCREEN** image, MMemMgr mgr) {
    if (!image || !*image) return;
    if ((*image)->plane[0]) MMemFree(mgr, (*image)->plane[0]);
    MMemFree(mgr, *image);
    *image = nullptr;
}

int32_t QTZDSetImage_YIG(__tag_KETH_OFFSCREEN* image, int32_t width, int32_t height,
                         uint32_t format, uint8_t* const planes[], const int32_t pitches[]) {
    if (!image || !planes || !pitches) return 2;
    PlaneRows pr;
    const uint32_t h = height > 0 ? static_cast<uint32_t>(height) : 0;
    const int count = knownPlaneRows(format, h, &pr) ? pr.planes : 1;
    image->format = format;
    image->width = width;
    image->height = height;
    for (int k = 0; k < 4; ++k) {
        image->plane[k] = k < count ? planes[k] : nullptr;
        image->pitch[k] = k < count ? pitches[k] : 0;
    }
    return 0;
}

int32_t QTZDCopyImageROI_YIG(__tag_KETH_OFFSCREEN* dst, const __tag_rect* dstRect,
                             const __tag_KETH_OFFSCREEN* src, const __tag_rect* srcRect) {
    __tag_rect d, s;
    const int32_t rc = checkCopyArgs(dst, dstRect, src, srcRect, &d, &s);
    if (rc) return rc;
    return copyRect(dst, d, src, s);
}

int32_t QTZDCopyImage_YIG(__tag_KETH_OFFSCREEN* dst, const __tag_KETH_OFFSCREEN* src) {
    return QTZDCopyImageROI_YIG(dst, nullptr, src, nullptr);
}

int32_t QTZDCloneImage_YIG(__tag_KETH_OFFSCREEN** image, const __tag_KETH_OFFSCREEN* src,
                           MMemMgr mgr) {
    if (!image) return 2;
    *image = nullptr;
    if (!src) return 2;
    return QTZDCloneImageROI_YIG(image, src, nullptr, mgr);
}

int32_t QTZDCloneImageROI_YIG(__tag_KETH_OFFSCREEN** image, const __tag_KETH_OFFSCREEN* src,
                              const __tag_rect* rect, MMemMgr mgr) {
    if (!image) return 2;
    *image = nullptr;
    if (!src) return 2;
    const __tag_rect r = rect ? *rect : __tag_rect{0, 0, src->width, src->height};
    if (!rectInside(r, src->width, src->height)) return 2;
    __tag_KETH_OFFSCREEN* out = nullptr;
    int32_t rc = QTZDCreateImage_YIG(&out, r.right - r.left, r.bottom - r.top, src->format, mgr);
    if (rc) return rc;
    rc = QTZDCopyImageROI_YIG(out, nullptr, src, &r);
    if (rc) {
        QTZDFreeImage_YIG(&out, mgr);
        return rc;
    }
    *image = out;
    return 0;
}

int32_t QTZDCropImage_YIG(__tag_KETH_OFFSCREEN* image, const __tag_rect* rect) {
    if (!image || !rect) return 2;
    const __tag_rect r = *rect;
    if (!rectInside(r, image->width, image->height)) return 2;
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    RecordLayout oldLay, newLay;
    if (!recordLayout(image->format, 1, 1, &oldLay)) return 3;
    if (w < 1 || h < 1) return 2;
    recordLayout(image->format, static_cast<uint32_t>(image->width),
                 static_cast<uint32_t>(image->height), &oldLay);
    recordLayout(image->format, static_cast<uint32_t>(w), static_cast<uint32_t>(h), &newLay);
    if (!planesPresent(image, newLay.planes)) return 2;
    // Each plane keeps its start; its new rows must fit in the old plane, and no narrower
    // pitch than the new one may have been in use (rows move towards the start).
    for (int k = 0; k < newLay.planes; ++k) {
        if (image->pitch[k] < 0 || newLay.pitch[k] > static_cast<uint64_t>(image->pitch[k]))
            return 2;
        if (newLay.pitch[k] * newLay.rows[k] >
            static_cast<uint64_t>(image->pitch[k]) * oldLay.rows[k])
            return 2;
    }
    PlaneCopy rules[3];
    int n = 0;
    copyRules(image->format, 0, 0, r.left, r.top, w, h, rules, &n);
    for (int i = 0; i < n; ++i) {
        const PlaneCopy& c = rules[i];
        uint8_t* base = image->plane[c.plane];
        const int32_t oldPitch = image->pitch[c.plane];
        const auto newPitch = static_cast<int32_t>(newLay.pitch[c.plane]);
        for (int64_t y = 0; y < c.rows; ++y)
            MMemMove(at(base, newPitch, 0, y), at(base, oldPitch, c.sx, c.sy + y),
                     static_cast<uint32_t>(c.rowBytes));
    }
    image->width = w;
    image->height = h;
    for (int k = 0; k < newLay.planes; ++k) image->pitch[k] = static_cast<int32_t>(newLay.pitch[k]);
    return 0;
}

}  // extern "C"
