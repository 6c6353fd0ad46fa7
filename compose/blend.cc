// The paste of one frame's face region into the full-size result: rows in strips of 32,
// warped, then blended or copied row by row through the upsampled analysis maps; the
// upper half on the calling thread, the lower half on one worker.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>

#include "compose/compose.h"
#include "compose/warp_field.h"
#include "engine/engine.h"
#include "platform/platform.h"

namespace {

// Pastes a rectangle of a frame into the result in two halves that run at the same time.
// QTZV_blend checks its arguments, gives the lower half to a worker through a task record and runs
// QTZV_blendRect on the upper half itself. For each strip, QTZV_blendRect warps the frame rows,
// then refills three line buffers and the column ranges on even rows, and the odd row below reuses
// them. The halves share the engine, the maps and the table, but each has its own strip, line
// buffers and rect, and they write disjoint result rows.
constexpr int32_t kStripRows = 32;

bool Supported(uint32_t f) {
    return f == KETH_FORMAT_NV12 || f == KETH_FORMAT_NV21 || f == KETH_FORMAT_I420 ||
           f == KETH_FORMAT_I422;
}
bool Interleaved(uint32_t f) { return f == KETH_FORMAT_NV12 || f == KETH_FORMAT_NV21; }
// NV12 and NV21 match each other because both keep chroma as one plane of byte pairs; the planar
// formats match only themselves.
bool SameLayout(uint32_t a, uint32_t b) { return a == b || (Interleaved(a) && Interleaved(b)); }

// The pictures and maps a blend needs, for a supported frame format: 0 or 2.
int32_t CheckBlend(const _tag_QTZD_ENGINE* engine, const uint16_t* lineBuffer,
                   const __tag_KETH_OFFSCREEN* frame, const __tag_KETH_OFFSCREEN* result,
                   const __tag_KETH_OFFSCREEN* strip, const int16_t* delta, const uint8_t* mask,
                   const uint8_t* band, int32_t mapW, int32_t mapH, int32_t shift,
                   int32_t frameIndex) {
    if (!engine || !lineBuffer || !frame || !result || !strip || !delta || !mask || !band ||
        !engine->interiorMap)
        return 2;
    if (mapW < 1 || mapH < 1 || shift < 0 || shift > 15) return 2;
    if (!SameLayout(frame->format, result->format) || !SameLayout(frame->format, strip->format))
        return 2;
    // The line buffers hold three lines of the engine's width.
    if (frame->width != result->width || frame->height != result->height ||
        result->width < 2 || result->height < 2 || result->width > engine->width ||
        strip->width < result->width || strip->height < kStripRows)
        return 2;
    // frameIndex is checked only when the record table exists, since indexing that table is its
    // one use. A null entry passes and means an unwarped copy.
    if (engine->blockOffsets) {
        if (frameIndex < 0 || frameIndex >= engine->frameCount) return 2;
        const _tag_QTZD_BLOCKOFFSET* record = engine->blockOffsets[frameIndex];
        if (record && !tz_compose::UsableRecord(record)) return 2;
    }
    return 0;
}

}  // namespace

extern "C" {

// Returns 0 for an empty rect too, so 0 does not prove that pixels changed. lineBuffer must hold
// three times the result width in entries.
int32_t QTZV_blendRect(_tag_QTZD_ENGINE* engine, uint16_t* lineBuffer,
                       const __tag_KETH_OFFSCREEN* frame, __tag_KETH_OFFSCREEN* result,
                       __tag_KETH_OFFSCREEN* strip, const int16_t* delta, const uint8_t* mask,
                       const uint8_t* band, int32_t mapW, int32_t mapH, __tag_rect* rect,
                       const uint8_t* table, int32_t shift, int32_t frameIndex) {
    if (!rect) return 2;
    // Clearing bit 0 rounds down for negative values too: 7 becomes 6 and -3 becomes -4. An even
    // top matters because only even rows fill the line buffers, so an odd first row would read
    // them unfilled.
    rect->left &= ~1;
    rect->top &= ~1;
    if (!frame) return 2;
    // Tested before CheckBlend, so an unsupported frame format gives 0 even when other pictures or
    // maps are missing.
    if (!Supported(frame->format)) return 0;
    const int32_t rc = CheckBlend(engine, lineBuffer, frame, result, strip, delta, mask, band,
                                  mapW, mapH, shift, frameIndex);
    if (rc != 0) return rc;

    const uint32_t fmt = frame->format;
    const int32_t W = result->width;
    const int32_t left = std::max(rect->left, 0), top = std::max(rect->top, 0);
    const int32_t right = std::min(rect->right, W), bottom = std::min(rect->bottom, result->height);
    if (right <= left || bottom <= top) return 0;
    // Half a map cell, for centring the row lookup. The test avoids a shift by -1 when the maps
    // are at full size.
    const int32_t h = shift > 0 ? 1 << (shift - 1) : 0;
    uint16_t* weightLine = lineBuffer;
    uint16_t* bandLine = lineBuffer + W;
    uint16_t* deltaLine = lineBuffer + 2 * static_cast<ptrdiff_t>(W);
    const _tag_QTZD_BLOCKOFFSET* record = engine->blockOffsets ? engine->blockOffsets[frameIndex] : nullptr;
    // Rounds down for 4:2:0: with height 5 there are 2 chroma rows, so luma row 4 gets a null
    // chroma pointer and its chroma is left alone.
    const int32_t chromaRows = fmt == KETH_FORMAT_I422 ? result->height : result->height / 2;
    auto row = [](uint8_t* plane, int32_t pitch, int32_t y) { return plane + static_cast<ptrdiff_t>(y) * pitch; };

    // Both ranges start empty and live outside the loops because odd rows reuse the values of the
    // even row above.
    int32_t bl = left, br = left, cl = left, cr = left;
    for (int32_t t = top; t < bottom; t += kStripRows) {
        const int32_t u = std::min(t + kStripRows, bottom);
        // Strip row 0 holds picture row t, while columns keep their picture positions. That is why
        // 32 rows are enough but the strip must be as wide as the result.
        QTZD_rotateBlend_Line(record, frame, strip, left, t, right, u);
        for (int32_t y = t; y < u; ++y) {
            if ((y & 1) == 0) {
                // With shift 2, h is 2: row 8 gives sy 2 and fy 2, and row 10 gives sy 3 and fy 0.
                const int32_t yy = y + h, sy = yy >> shift, fy = yy - (sy << shift);
                QTZV_BlendingImageWhiteMask(left, right, sy, engine->interiorMap, mapW, mapH,
                                            shift, &cl, &cr);
                QTZV_BlendingImageCalLineMask(weightLine, left, right, sy, mask, mapW, mapH, fy,
                                              shift, &bl, &br);
                // The ranges are rounded out to multiples of 4 and taken from map columns;
                // past [left, right) the lines are stale or the picture ends.
                bl = std::max(bl, left);
                // The outer max turns a range left of the rect into an empty one instead of a
                // reversed one: with left 100, a reported 40..60 becomes 100..100.
                br = std::max(std::min(br, right), bl);
                cl = std::max(cl, left);
                cr = std::min(cr, right);
                QTZV_BlendingImageCalLineBlending(bandLine, left, right, sy, band, mapW, mapH,
                                                  fy, shift);
                // Filled only over bl..br, so it has to follow the clamping above.
                QTZD_BlendingDelataY(deltaLine, bl, br, sy, delta, mapW, mapH, fy, shift);
            }
            const int32_t sr = y - t;
            uint8_t* dY = row(result->plane[0], result->pitch[0], y);
            const uint8_t* sY = row(strip->plane[0], strip->pitch[0], sr);
            // Blend ranges on both sides of the copy span, never past the blend range.
            const bool copy = cr > cl;
            // For a blend range 8..40 and a copy span 16..32, columns 8..16 are blended, 16..32
            // copied and 32..40 blended. Without a copy span, b1 is br and one call covers the
            // whole range.
            const int32_t b1 = copy ? std::min(cl, br) : br;
            const int32_t b2 = copy ? std::max(cr, bl) : br;
            if (Interleaved(fmt)) {
                // t is always even, so halving y and sr separately selects matching chroma rows:
                // for t 32 and y 35, picture row 17 and strip row 1.
                const int32_t cy = y >> 1;
                uint8_t* dUV = cy < chromaRows ? row(result->plane[1], result->pitch[1], cy) : nullptr;
                const uint8_t* sUV = row(strip->plane[1], strip->pitch[1], sr >> 1);
                QTZV_LineBlendNV21NV12(dY, dUV, sY, sUV, y, bl, b1, deltaLine, bandLine, weightLine, table);
                if (copy) {
                    QTZV_LineBlendNV21NV12_Copy(dY, dUV, sY, sUV, y, cl, cr, table);
                    QTZV_LineBlendNV21NV12(dY, dUV, sY, sUV, y, b2, br, deltaLine, bandLine, weightLine, table);
                }
            } else {
                const bool i420 = fmt == KETH_FORMAT_I420;
                // I422 has a chroma row for each luma row, so only I420 halves the index.
                const int32_t cy = i420 ? y >> 1 : y, scy = i420 ? sr >> 1 : sr;
                uint8_t* dU = cy < chromaRows ? row(result->plane[1], result->pitch[1], cy) : nullptr;
                uint8_t* dV = cy < chromaRows ? row(result->plane[2], result->pitch[2], cy) : nullptr;
                const uint8_t* sU = row(strip->plane[1], strip->pitch[1], scy);
                const uint8_t* sV = row(strip->plane[2], strip->pitch[2], scy);
                auto blendRow = i420 ? QTZV_LineBlendI420 : QTZV_LineBlendI422;
                auto copyRow = i420 ? QTZV_LineBlendI420_Copy : QTZV_LineBlendI422_Copy;
                blendRow(dY, dU, dV, sY, sU, sV, y, bl, b1, deltaLine, bandLine, weightLine, table);
                if (copy) {
                    copyRow(dY, dU, dV, sY, sU, sV, y, cl, cr, table);
                    blendRow(dY, dU, dV, sY, sU, sV, y, b2, br, deltaLine, bandLine, weightLine, table);
                }
            }
        }
    }
    return 0;
}

int32_t QTZD_ThreadBlending(void* arg) {
    _tag_QTZD_BLENDTASK* task = static_cast<_tag_QTZD_BLENDTASK*>(arg);
    const int32_t rc = QTZV_blendRect(task->engine, task->lineBuffer, task->frameImage,
                                      task->resultImage, task->stripImage, task->deltaMap,
                                      task->maskMap, task->bandMap, task->smallWidth,
                                      task->smallHeight, task->rect, task->lumTable, task->shift,
                                      task->frame);
    // The signal must stay the last use of the task, because the waiting caller then releases the
    // strip, the lines and the task itself.
    ewpoMEventSignal(task->event);
    return rc;
}

int32_t QTZV_blend(_tag_QTZD_ENGINE* engine, uint16_t* lineBuffer,
                   const __tag_KETH_OFFSCREEN* frame, __tag_KETH_OFFSCREEN* result,
                   const int16_t* delta, const uint8_t* mask, const uint8_t* band, int32_t mapW,
                   int32_t mapH, __tag_rect* rect, const uint8_t* table, int32_t shift,
                   int32_t frameIndex) {
    if (!engine || !rect || !frame) return 2;
    rect->left &= ~1;
    rect->top &= ~1;
    if (!Supported(frame->format)) return 0;
    // Checked before anything is allocated or started, so a rejected call has nothing to undo.
    int32_t rc = CheckBlend(engine, lineBuffer, frame, result, engine->stripImage, delta, mask,
                            band, mapW, mapH, shift, frameIndex);
    if (rc != 0) return rc;
    // The worker's strip is created in the engine's format, so that format must match the frame as
    // well.
    if (!SameLayout(engine->frameFormat, frame->format)) return 2;

    const MMemMgr mm = engine->memMgr;
    __tag_KETH_OFFSCREEN* workerStrip = nullptr;
    if (QTZDCreateImage_YIG(&workerStrip, engine->width, kStripRows, engine->frameFormat, mm) != 0)
        return 4;
    // Three lines of 16-bit entries take 6 bytes per column, or 11520 bytes for a width of 1920.
    uint16_t* workerLines = static_cast<uint16_t*>(
        MMemAlloc(mm, static_cast<uint32_t>(6 * static_cast<uint64_t>(engine->width))));
    if (!workerLines) {
        QTZDFreeImage_YIG(&workerStrip, mm);
        return 4;
    }

    // Split at an even row so that the 4:2:0 chroma rows of the halves are disjoint.
    const int64_t t = std::clamp<int64_t>(rect->top, 0, result->height);
    const int64_t b = std::clamp<int64_t>(rect->bottom, 0, result->height);
    // Halving the clamped range keeps rows outside the picture from skewing the split: -20..50 in
    // a 100-row picture splits at 24. Being even, the split also survives the rounding in
    // QTZV_blendRect, which would otherwise pull the lower half up into the upper one.
    const int32_t split = static_cast<int32_t>(((t + b) >> 1) & ~int64_t{1});
    __tag_rect upper{rect->left, rect->top, rect->right, split};
    __tag_rect lower{rect->left, split, rect->right, rect->bottom};

    // The worker rounds its rect in place, so it gets the address of lower, not the caller's rect.
    _tag_QTZD_BLENDTASK task{engine, workerLines, frame, result, workerStrip, delta, mask, band,
                             mapW, mapH, &lower, table, shift, frameIndex, nullptr};
    task.event = ewpoMEventCreate(0, 0);
    ewpoMThread worker = task.event ? ewpoMThreadCreate(QTZD_ThreadBlending, &task) : 0;
    // One cleanup serves both a missing event and a failed thread start; no row has been blended
    // yet.
    if (!worker) {
        if (task.event) ewpoMEventDestroy(0, task.event);
        MMemFree(mm, workerLines);
        QTZDFreeImage_YIG(&workerStrip, mm);
        return 5;
    }
    rc = QTZV_blendRect(engine, lineBuffer, frame, result, engine->stripImage, delta, mask, band,
                        mapW, mapH, &upper, table, shift, frameIndex);
    // Needed even when the upper half failed: until the signal, the worker uses its strip and
    // lines as well as task and lower on this stack.
    ewpoMEventWait(task.event, EWPO_EVENT_INFINITE);
    ewpoMThreadDestory(worker);
    ewpoMEventDestroy(0, task.event);
    MMemFree(mm, workerLines);
    QTZDFreeImage_YIG(&workerStrip, mm);
    return rc;
}

}  // extern "C"
