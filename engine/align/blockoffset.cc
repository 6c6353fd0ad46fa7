// Frame alignment: the global offset of each frame from the tracker, then a grid of local
// offsets from 256 x 256 windows along the top, left and right edges of the picture.
#include <cstdint>
#include <cstring>

#include "compose/compose.h"
#include "engine/engine.h"

namespace {

// Measures how a frame is displaced against a reference picture and stores the result as grids of
// fixed-point offsets and slopes. QTZD_GetLocalOffset_TwoImage loads a record's global offset into
// the focus context, runs QTZD_GetEdgeOffset on it and copies the four finished grids back into
// the record. The grids are built in the context's work area, so the next measurement overwrites
// them and the copy has to come first. The record must already have the grid shape of the same
// picture size. Return codes are 0 for success, 2 for bad arguments, 4 for memory and 6 for a stop
// from the progress callback.
constexpr int32_t kWin = 256;
constexpr int32_t kWalkSteps = 22;  // progress over one walk

// Nodes along one side: the 256-pixel cells, rounded up, plus two. A width of 1920 gives 8 + 2 =
// 10 and a height of 1080 gives 5 + 2 = 7, as the function serves rows too.
inline int32_t GridCols(int32_t w) { return (w + 255) / 256 + 2; }

// 7 becomes 8, while 8 stays 8 because the outer mask turns a gap of 4 into 0.
inline int32_t RoundUp4(int64_t v) { return int32_t(v + ((4 - (v & 3)) & 3)); }
// Rounds towards minus infinity: the low two bits of -5 are 3, which gives -8.
inline int32_t RoundDown4(int64_t v) { return int32_t(v - (v & 3)); }

// The format counts too, because both windows are later copied with the size and format of ref.
bool SameFrame(const __tag_KETH_OFFSCREEN* a, const __tag_KETH_OFFSCREEN* b) {
    return a->width == b->width && a->height == b->height && a->format == b->format;
}

// The grids of a frame of W x H fit the work area made for the search context.
bool GridsFit(const _tag_QTZD_FOCUS* f, int32_t w, int32_t h) {
    const uint64_t cells = uint64_t(GridCols(w)) * uint64_t(GridCols(h));
    return f->workArea && f->workSize >= QTZD_FOCUS_GRID_OFFSET &&
           cells * 16u <= uint64_t(f->workSize - QTZD_FOCUS_GRID_OFFSET);
}

}  // namespace

extern "C" {

uint32_t QTZD_CreateBlockOffset(MMemMgr mgr, _tag_QTZD_BLOCKOFFSET** record, int32_t gridCols,
                                int32_t gridRows) {
    if (!record) return 2;
    *record = nullptr;
    if (gridCols < 1 || gridRows < 1) return 2;
    const uint64_t cells = uint64_t(gridCols) * uint64_t(gridRows);
    if (cells * 16u > 0xFFFFFFFFu) return 4;
    auto* r = static_cast<_tag_QTZD_BLOCKOFFSET*>(MMemAlloc(mgr, sizeof(_tag_QTZD_BLOCKOFFSET)));
    if (!r) return 4;
    MMemSet(r, 0, sizeof *r);
    // One block holds four int32 grids, 16 bytes a node; 10 x 7 nodes take 1120 bytes.
    auto* block = static_cast<int32_t*>(MMemAlloc(mgr, uint32_t(cells * 16u)));
    if (!block) {
        MMemFree(mgr, r);
        return 4;
    }
    r->dxGrid = block;
    r->dyGrid = block + cells;
    r->dxSlopeGrid = block + 2 * cells;
    r->dySlopeGrid = block + 3 * cells;
    // The grid shape is known from here on, so that a later fill can check it.
    r->gridCols = gridCols;
    r->gridRows = gridRows;
    *record = r;
    return 0;
}

void QTZD_FreeBlockOffset(_tag_QTZD_BLOCKOFFSET** record, MMemMgr mgr) {
    if (!record || !*record) return;
    // dxGrid is the start of the shared block, so this one call releases all four grids.
    if ((*record)->dxGrid) MMemFree(mgr, (*record)->dxGrid);
    MMemFree(mgr, *record);
    *record = nullptr;
}

uint32_t QTZD_GetEdgeOffset(MMemMgr, _tag_QTZD_FOCUS* focus, const __tag_KETH_OFFSCREEN* ref,
                            const __tag_KETH_OFFSCREEN* frame, int32_t validRect[4], int32_t report,
                            QTZD_ProgressFn progressFn, void* progressUser) {
    if (!focus || !ref || !frame || !validRect || !ref->plane[0] || !frame->plane[0] || ref->width < 1 ||
        ref->height < 1 || !SameFrame(ref, frame) || !GridsFit(focus, ref->width, ref->height))
        return 2;
    const int32_t W = ref->width, H = ref->height;
    const int32_t gx = focus->globalDx, gy = focus->globalDy;
    // Offsets beyond the picture leave every window outside it; keep the sums in range.
    if (gx < -W || gx > W || gy < -H || gy > H) return 2;
    // Windows are inset by the size of the global offset. With gx = 12 the left window starts at
    // 12 in ref and 0 in the frame; with gx = -12 the right one starts at W - 268 in ref and W -
    // 256 in the frame, so neither crosses its outer edge.
    const int32_t ax = gx < 0 ? -gx : gx, ay = gy < 0 ? -gy : gy;
    const int32_t nc = GridCols(W), nr = GridCols(H);
    const size_t cells = size_t(nc) * size_t(nr);
    focus->gridCols = nc;
    focus->gridRows = nr;
    focus->searchDepth = 3;
    focus->scratchTop = QTZD_FOCUS_SCRATCH;
    uint8_t* a = focus->workArea;
    uint8_t* b = focus->workArea + QTZD_FOCUS_WINDOW_B;
    int32_t* gridX = reinterpret_cast<int32_t*>(focus->workArea + QTZD_FOCUS_GRID_OFFSET);
    int32_t* gridY = gridX + cells;
    int32_t* slopeX = gridY + cells;
    int32_t* slopeY = slopeX + cells;
    // Nodes without a window enter the line fit as 0. The slope grids are not cleared because they
    // are written in full below.
    std::memset(gridX, 0, cells * 2 * sizeof(int32_t));

    const bool reporting = report && progressFn;
    // Windows over the three walks: 7 + 2 * 4 = 15 for 10 x 7 nodes. It is 0 only when no walk has
    // a window, and then nothing divides by it.
    const int32_t total = (nc - 3) + 2 * (nr - 3);
    const int32_t base = focus->searchProgress;
    int32_t done = 0;
    // Finds what remains after the global offset: reference pixel x is paired with frame pixel x -
    // gx, and the result is stored at one node. False means the callback asked to stop.
    auto search = [&](int32_t x, int32_t y, int32_t col, int32_t row) -> bool {
        CopyLumaWindow(ref->plane[0], W, H, ref->pitch[0], a, kWin, kWin, kWin, x, y, ref->format);
        CopyLumaWindow(frame->plane[0], W, H, frame->pitch[0], b, kWin, kWin, kWin, x - gx, y - gy, ref->format);
        int32_t dx = 0, dy = 0;
        uint8_t* windows[2] = {a, b};
        EdgeOffsetSearch(focus, windows, kWin, kWin, focus->searchDepth, &dx, &dy);
        gridX[size_t(row) * size_t(nc) + size_t(col)] = dx;
        gridY[size_t(row) * size_t(nc) + size_t(col)] = dy;
        if (!reporting) return true;
        ++done;
        focus->searchProgress = base + kWalkSteps * done / total;
        return progressFn(focus->searchProgress, progressUser) != 6;
    };
    for (int32_t i = 0; i <= nc - 4; ++i)
        if (!search(kWin * i + ax, ay, i + 1, 1)) return 6;
    auto sideY = [&](int32_t i) {
        const int32_t y = kWin * i + ay;
        // Only the last window of a side is pulled up, so that it ends at least ay above the
        // bottom edge.
        if (i != nr - 4) return y;
        const int32_t last = H - kWin - ay;
        return y < last ? y : last;
    };
    for (int32_t i = 0; i <= nr - 4; ++i)
        if (!search(ax, sideY(i), 1, i + 1)) return 6;
    // The side walks reach the top nodes at columns 1 and nc - 3 again; the later result replaces
    // the one from the top walk.
    for (int32_t i = 0; i <= nr - 4; ++i)
        if (!search(W - kWin - ax, sideY(i), nc - 3, i + 1)) return 6;

    OffsetGridLineFit(gridX, nc, nr, 0, 20);
    OffsetGridLineFit(gridY, nc, nr, 1, 20);
    if (reporting) {
        // Set from base, so the walk ends at its full share even if no window was searched.
        focus->searchProgress = base + kWalkSteps;
        if (progressFn(focus->searchProgress, progressUser) == 6) return 6;
    }
    focus->dxGrid = gridX;
    focus->dyGrid = gridY;
    focus->dxSlopeGrid = slopeX;
    focus->dySlopeGrid = slopeY;

    // Extremes of global plus local offset over all nodes, summed in 64 bits before the grids
    // themselves are changed.
    int64_t maxX = INT64_MIN, maxY = INT64_MIN, minX = INT64_MAX, minY = INT64_MAX;
    for (size_t k = 0; k < cells; ++k) {
        const int64_t dx = int64_t(gx) + gridX[k], dy = int64_t(gy) + gridY[k];
        if (dx > maxX) maxX = dx;
        if (dx < minX) minX = dx;
        if (dy > maxY) maxY = dy;
        if (dy < minY) minY = dy;
    }
    // Reference pixel x needs frame pixel x - dx, so the largest offset limits the left side and
    // the smallest the right. With W = 1920 and dx from -5 to 7 the columns run from 8 to 1912.
    validRect[0] = RoundUp4(maxX > 0 ? maxX : 0);
    validRect[1] = RoundUp4(maxY > 0 ? maxY : 0);
    validRect[2] = RoundDown4(int64_t(W) + (minX < 0 ? minX : 0));
    validRect[3] = RoundDown4(int64_t(H) + (minY < 0 ? minY : 0));

    for (size_t k = 0; k < cells; ++k) {
        gridX[k] += gx;
        gridY[k] += gy;
    }
    // Slopes are taken before the shift below. A node difference over 2^shift pixels, read against
    // shifted offsets, is already the step per pixel: nodes 3 and 5 at shift 8 become 768 and 1280
    // with slope 2, and 128 pixels in, 768 + 256 = 1024 is an offset of 4.
    for (int32_t r = 0; r < nr; ++r) {
        const size_t row = size_t(r) * size_t(nc);
        for (int32_t c = 0; c + 1 < nc; ++c) {
            slopeX[row + size_t(c)] = gridX[row + size_t(c) + 1] - gridX[row + size_t(c)];
            slopeY[row + size_t(c)] = gridY[row + size_t(c) + 1] - gridY[row + size_t(c)];
        }
        // Never read; cleared so that a record holds nothing left from another frame.
        slopeX[row + size_t(nc) - 1] = 0;
        slopeY[row + size_t(nc) - 1] = 0;
    }
    const int32_t shift = focus->cellShift;
    for (size_t k = 0; k < cells; ++k) {
        // Shifted as unsigned because offsets can be negative.
        gridX[k] = int32_t(uint32_t(gridX[k]) << shift);
        gridY[k] = int32_t(uint32_t(gridY[k]) << shift);
    }
    return 0;
}

uint32_t QTZD_GetLocalOffset_TwoImage(_tag_QTZD_ENGINE* engine, _tag_QTZD_FOCUS* focus,
                                      const __tag_KETH_OFFSCREEN* refImage,
                                      const __tag_KETH_OFFSCREEN* frameImage, int32_t frame,
                                      int32_t report) {
    if (!engine || !focus || !refImage || !frameImage || !engine->blockOffsets || frame < 0 ||
        frame >= engine->frameCount || !engine->blockOffsets[frame])
        return 2;
    _tag_QTZD_BLOCKOFFSET* rec = engine->blockOffsets[frame];
    const int32_t nc = GridCols(refImage->width), nr = GridCols(refImage->height);
    // The record's block was made for the engine's grid; a larger one would not fit it.
    if (!rec->dxGrid || rec->gridCols != nc || rec->gridRows != nr) return 2;
    focus->globalDx = rec->globalDx;
    focus->globalDy = rec->globalDy;
    focus->searchProgress = engine->progress;
    int32_t rect[4];
    const uint32_t rc = QTZD_GetEdgeOffset(engine->memMgr, focus, refImage, frameImage, rect, report,
                                           engine->progressFn, engine->progressUser);
    // On failure or a stop the record and the engine's progress keep their former values.
    if (rc != 0) return rc;
    rec->validRect = {rect[0], rect[1], rect[2], rect[3]};
    engine->progress = focus->searchProgress;
    rec->cellShift = focus->cellShift;
    rec->fracBits = focus->fracBits;
    rec->halfCell = focus->halfCell;
    rec->halfCellMask = focus->halfCellMask;
    rec->gridCols = focus->gridCols;
    rec->gridRows = focus->gridRows;
    const size_t bytes = size_t(nc) * size_t(nr) * sizeof(int32_t);
    std::memcpy(rec->dxGrid, focus->dxGrid, bytes);
    std::memcpy(rec->dyGrid, focus->dyGrid, bytes);
    std::memcpy(rec->dxSlopeGrid, focus->dxSlopeGrid, bytes);
    std::memcpy(rec->dySlopeGrid, focus->dySlopeGrid, bytes);
    return 0;
}

}  // extern "C"
