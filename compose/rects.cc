// Small rectangle operations of the engine. Coordinates are i32; sums wrap as the 32-bit
// target's do and products are formed in 64 bits, so no input is undefined behaviour.

#include <algorithm>
#include <cstdint>

#include "compose/compose.h"
#include "engine/engine.h"

namespace {

int32_t add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t saturate(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}
// Area of non-negative sides, saturated (the sides may reach 2^33).
int32_t areaOf(int64_t w, int64_t h) {
    if (w == 0 || h == 0) return 0;
    if (w > INT32_MAX || h > INT32_MAX) return INT32_MAX;
    return saturate(w * h);
}
int32_t minOf(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t maxOf(int32_t a, int32_t b) { return a > b ? a : b; }
// Truncating division; the one quotient that does not fit i32 saturates.
int32_t divide(int32_t v, int32_t d) { return saturate(int64_t{v} / d); }

}  // namespace

extern "C" {

void QTZD_MoveRect(__tag_rect* rect, int32_t dx, int32_t dy) {
    rect->left = add(rect->left, dx);
    rect->right = add(rect->right, dx);
    rect->top = add(rect->top, dy);
    rect->bottom = add(rect->bottom, dy);
}

void QTZD_Union(__tag_rect* a, const __tag_rect* b) {
    *a = {minOf(a->left, b->left), minOf(a->top, b->top), maxOf(a->right, b->right),
          maxOf(a->bottom, b->bottom)};
}

void QTZD_Intersection(__tag_rect* a, const __tag_rect* b) {
    *a = {maxOf(a->left, b->left), maxOf(a->top, b->top), minOf(a->right, b->right),
          minOf(a->bottom, b->bottom)};
}

int32_t QTZD_GetArea(const __tag_rect* rect) {
    const int64_t w = int64_t{rect->right} - rect->left, h = int64_t{rect->bottom} - rect->top;
    if (w < 0 || h < 0) return 0;
    return areaOf(w, h);
}

int32_t QTZD_ScaleRect(const _tag_QTZD_ENGINE* engine, const __tag_rect* in, __tag_rect* out,
                       int32_t divisor) {
    if (divisor < 1) return 2;
    const __tag_rect r = *in;
    *out = {divide(r.left, divisor), divide(r.top, divisor), divide(r.right, divisor),
            divide(r.bottom, divisor)};
    if (engine) {
        if (out->right > engine->smallWidth) out->right = engine->smallWidth;
        if (out->bottom > engine->smallHeight) out->bottom = engine->smallHeight;
    }
    return 0;
}

int32_t QTZD_ScaleUpRect(const _tag_QTZD_ENGINE* engine, __tag_rect* out, const __tag_rect* in,
                         int32_t factor) {
    const __tag_rect r = *in;
    *out = {saturate(int64_t{r.left} * factor), saturate(int64_t{r.top} * factor),
            saturate(int64_t{r.right} * factor), saturate(int64_t{r.bottom} * factor)};
    if (engine) {
        if (out->right > engine->width) out->right = engine->width;
        if (out->bottom > engine->height) out->bottom = engine->height;
    }
    return 0;
}

void QTZD_ShrinkRect(__tag_rect* rect, int32_t n) {
    rect->left = add(rect->left, n);
    rect->top = add(rect->top, n);
    rect->right = sub(rect->right, n);
    rect->bottom = sub(rect->bottom, n);
}

int32_t QTZD_Area(__tag_rect a, __tag_rect b, int32_t dx, int32_t dy) {
    const int64_t x0 = std::max<int64_t>(int64_t{b.left} + dx, a.left);
    const int64_t x1 = std::min<int64_t>(int64_t{b.right} + dx, a.right);
    const int64_t y0 = std::max<int64_t>(int64_t{b.top} + dy, a.top);
    const int64_t y1 = std::min<int64_t>(int64_t{b.bottom} + dy, a.bottom);
    if (x1 <= x0 || y1 <= y0) return 0;
    return areaOf(x1 - x0, y1 - y0);
}

}  // extern "C"
