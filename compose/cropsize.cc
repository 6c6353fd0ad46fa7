// The crop rect: the part of the result that every pasted frame still covers after its
// alignment moved it.
#include <stdint.h>

#include <algorithm>

#include "compose/compose.h"
#include "engine/engine.h"

namespace {

// Bounds reach past the picture only by whole pixels; round toward the inside to even.
int64_t UpToEven(int64_t v) { return static_cast<int64_t>(static_cast<uint64_t>(v + 1) & ~uint64_t{1}); }
int64_t DownToEven(int64_t v) { return static_cast<int64_t>(static_cast<uint64_t>(v) & ~uint64_t{1}); }

int32_t ToI32(int64_t v) {
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

}  // namespace

extern "C" {

void QTZV_CropSizeInit(_tag_QTZD_ENGINE* engine) {
    if (engine == nullptr) return;
    engine->cropRect = __tag_rect{0, 0, engine->width, engine->height};
}

int32_t QTZV_GetCropSize(_tag_QTZD_ENGINE* engine, int32_t frame, const __tag_rect* pasted) {
    if (engine == nullptr || pasted == nullptr) return 2;
    if (engine->blockOffsets == nullptr) return 5;
    if (frame < 0 || frame >= engine->frameCount) return 2;
    const _tag_QTZD_BLOCKOFFSET* rec = engine->blockOffsets[frame];
    if (rec == nullptr) return 0;
    // The grids hold the whole displacement, global offset included, in 8 fraction bits.
    const int32_t shift = rec->cellShift;
    if (shift < 0 || shift > 31) return 2;

    const int64_t W = engine->width, H = engine->height;
    const int64_t gx = rec->globalDx, gy = rec->globalDy;
    int64_t left = std::max<int64_t>(gx, 0), right = gx < 0 ? W + gx : W;
    int64_t top = std::max<int64_t>(gy, 0), bottom = gy < 0 ? H + gy : H;

    const int64_t cols = rec->gridCols, rows = rec->gridRows;
    if (rec->dxGrid != nullptr && rec->dyGrid != nullptr && cols > 0 && rows > 0) {
        auto node = [shift](const int32_t* grid, int64_t i) { return int64_t{grid[i]} >> shift; };
        for (int64_t r = 0; r < rows; ++r) {
            const int64_t a = node(rec->dxGrid, r * cols), b = node(rec->dxGrid, r * cols + cols - 1);
            left = std::max(left, std::max<int64_t>(a, 0));
            right = std::min(right, b < 0 ? W + b : W);
        }
        for (int64_t c = 0; c < cols; ++c) {
            const int64_t yt = node(rec->dyGrid, c), yb = node(rec->dyGrid, (rows - 1) * cols + c);
            top = std::max(top, std::max<int64_t>(yt, 0));
            bottom = std::min(bottom, yb < 0 ? H + yb : H);
        }
    }
    left = UpToEven(left);
    top = UpToEven(top);
    right = DownToEven(right);
    bottom = DownToEven(bottom);

    __tag_rect& crop = engine->cropRect;
    if (left > pasted->left) crop.left = ToI32(std::max<int64_t>(crop.left, left));
    if (top > pasted->top) crop.top = ToI32(std::max<int64_t>(crop.top, top));
    if (right < pasted->right) crop.right = ToI32(std::min<int64_t>(crop.right, right));
    if (bottom < pasted->bottom) crop.bottom = ToI32(std::min<int64_t>(crop.bottom, bottom));
    return 0;
}

}  // extern "C"
