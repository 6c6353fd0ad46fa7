// Points and rectangles (right and bottom exclusive) and the fit-in placement.

#include <algorithm>

#include "platform/platform.h"

extern "C" {

void YUX_PointSet(YUX_Point* p, int32_t x, int32_t y) {
    if (p) *p = YUX_Point{x, y};
}

void YUX_PointOffset(YUX_Point* p, int32_t dx, int32_t dy) {
    if (!p) return;
    p->x += dx;
    p->y += dy;
}

// A null point equals nothing.
int32_t YUX_PointIsEqual(const YUX_Point* p, int32_t x, int32_t y) {
    return p && p->x == x && p->y == y ? 1 : 0;
}

void YUX_SetRect(__tag_rect* r, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (r) *r = __tag_rect{left, top, right, bottom};
}

void YUX_SetRectEmpty(__tag_rect* r) { YUX_SetRect(r, 0, 0, 0, 0); }

void YUX_OffsetRect(__tag_rect* r, int32_t dx, int32_t dy) {
    if (!r) return;
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
}

// Positive amounts push each edge outward and negative ones pull it in, which can turn the
// rectangle inside out.
void YUX_InflateRect(__tag_rect* r, int32_t dl, int32_t dt, int32_t dr, int32_t db) {
    if (!r) return;
    r->left -= dl;
    r->top -= dt;
    r->right += dr;
    r->bottom += db;
}

// The axes are treated separately: (10, 5, 2, 8) becomes (2, 5, 10, 8).
void YUX_NormalizeRect(__tag_rect* r) {
    if (!r) return;
    if (r->left > r->right) std::swap(r->left, r->right);
    if (r->top > r->bottom) std::swap(r->top, r->bottom);
}

// With left 0 and right 10, x = 0 is inside and x = 10 is not. An inverted rectangle contains no
// point.
int32_t YUX_PtInRect(const __tag_rect* r, int32_t x, int32_t y) {
    return r && r->left <= x && x < r->right && r->top <= y && y < r->bottom ? 1 : 0;
}

// Null and inverted rectangles count as empty too, so the callers below need no separate test for
// them.
int32_t YUX_IsRectEmpty(const __tag_rect* r) {
    return !r || r->left >= r->right || r->top >= r->bottom ? 1 : 0;
}

// Stricter than empty: (5, 5, 5, 5) is empty but not null, and a null pointer answers 0.
int32_t YUX_IsRectNull(const __tag_rect* r) {
    return r && r->left == 0 && r->top == 0 && r->right == 0 && r->bottom == 0 ? 1 : 0;
}

// An inverted rectangle gives a negative width; normalize it first where that matters.
int32_t YUX_GetRectWidth(const __tag_rect* r) { return r ? r->right - r->left : 0; }
int32_t YUX_GetRectHeight(const __tag_rect* r) { return r ? r->bottom - r->top : 0; }

YUX_Size YUX_GetRectSize(const __tag_rect* r) {
    return r ? YUX_Size{r->right - r->left, r->bottom - r->top} : YUX_Size{0, 0};
}

YUX_Point YUX_RectTopLeft(const __tag_rect* r) { return r ? YUX_Point{r->left, r->top} : YUX_Point{-1, -1}; }

YUX_Point YUX_RectBottomRight(const __tag_rect* r) {
    return r ? YUX_Point{r->right, r->bottom} : YUX_Point{-1, -1};
}

YUX_Point YUX_RectCenterPoint(const __tag_rect* r) {
    if (!r) return YUX_Point{-1, -1};
    // The sum is formed in 64 bits so that large edges cannot overflow. The shift rounds down, not
    // towards zero: edges -3 and 0 give -2.
    return YUX_Point{static_cast<int32_t>((static_cast<int64_t>(r->left) + r->right) >> 1),
                     static_cast<int32_t>((static_cast<int64_t>(r->top) + r->bottom) >> 1)};
}

int32_t YUX_IntersectRect(__tag_rect* out, const __tag_rect* a, const __tag_rect* b) {
    if (!out || !a || !b) return 0;
    // Built in a local, so out may be the same rectangle as a or b. Edges that merely touch, such
    // as 0 to 10 and 10 to 20, leave no width and count as no intersection.
    __tag_rect r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
                 std::min(a->bottom, b->bottom)};
    if (YUX_IsRectEmpty(&r)) {
        YUX_SetRectEmpty(out);
        return 0;
    }
    *out = r;
    return 1;
}

int32_t YUX_UnionRect(__tag_rect* out, const __tag_rect* a, const __tag_rect* b) {
    if (!out || !a || !b) return 0;
    // The bounding box of both. An empty input still takes part: (0, 0, 0, 0) with (10, 10, 20,
    // 20) gives (0, 0, 20, 20).
    __tag_rect r{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                 std::max(a->bottom, b->bottom)};
    if (YUX_IsRectEmpty(&r)) {
        YUX_SetRectEmpty(out);
        return 0;
    }
    *out = r;
    return 1;
}

int32_t YUX_EqualRect(const __tag_rect* a, const __tag_rect* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right &&
                   a->bottom == b->bottom
               ? 1
               : 0;
}

// Replaces rect with its placement in frame; only its width and height matter, not its old
// position. On result 2 neither rect nor scale is written.
int32_t YUX_GetFitinSize(const __tag_rect* frame, __tag_rect* rect, int32_t* scale) {
    if (!frame || !rect || YUX_IsRectEmpty(frame) || YUX_IsRectEmpty(rect)) return 2;
    const int64_t w = static_cast<int64_t>(rect->right) - rect->left;
    const int64_t h = static_cast<int64_t>(rect->bottom) - rect->top;
    const int64_t W = static_cast<int64_t>(frame->right) - frame->left;
    const int64_t H = static_cast<int64_t>(frame->bottom) - frame->top;
    int64_t s;
    __tag_rect r;
    // A rectangle that fits is centred and never enlarged. When the spare room is odd, the extra
    // unit falls on the right or bottom.
    if (w <= W && h <= H) {
        r.left = static_cast<int32_t>(frame->left + ((W - w) >> 1));
        r.top = static_cast<int32_t>(frame->top + ((H - h) >> 1));
        r.right = static_cast<int32_t>(r.left + w);
        r.bottom = static_cast<int32_t>(r.top + h);
        s = 1000;
    } else {
        // Scales in thousandths, rounded down; the smaller one governs, so the other side fits as
        // well. A 400 x 200 rectangle in a 100 x 100 frame at (0, 0) gives 250 and 500, hence
        // height 50, top 25 and bottom 75.
        const int64_t sx = 1000 * W / w, sy = 1000 * H / h;
        if (sx <= sy) {
            const int64_t h2 = h * sx / 1000;
            r.left = frame->left;
            r.right = frame->right;
            r.top = static_cast<int32_t>(frame->top + ((H - h2) >> 1));
            r.bottom = static_cast<int32_t>(r.top + h2);
            if (h2 == 0) r.top -= 1;  // keep a height of 1
            s = sx;
        } else {
            const int64_t w2 = w * sy / 1000;
            r.top = frame->top;
            r.bottom = frame->bottom;
            r.left = static_cast<int32_t>(frame->left + ((W - w2) >> 1));
            r.right = static_cast<int32_t>(r.left + w2);
            // As with the height above, a width that rounds to 0 is widened to 1, so the result is
            // not empty.
            if (w2 == 0) r.left -= 1;
            s = sy;
        }
    }
    *rect = r;
    // 1000 stands for unscaled; the scaled branch stays below that, since at least one side
    // exceeds the frame.
    if (scale) *scale = static_cast<int32_t>(s);
    return 0;
}

}  // extern "C"
