// Feature tracker: corners of the reference's analysis image on a 5 x 4 grid, followed into
// each frame and back by the pyramidal flow; the mean shift of the corners that come back
// is the frame's global offset.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/align/tracker_shift.h"
#include "engine/engine.h"

namespace {

// Measures how far a frame is displaced against a reference frame. The plane that
// QTZDZOLN_GlobalMatching gets while takeReference is set becomes the reference and yields
// corners; later planes go to Track, which follows the corners out and back, and MeanShift reduces
// the surviving shifts to one offset. The tracker record carries the state between calls: images,
// points, and flowFlags, which says what pyramids can be reused. QTZD_GetGlobalOffset_TwoImage
// runs this on one of the engine's small frames and scales the result. Calls on one tracker must
// not overlap, since they share its buffers.
constexpr int32_t kMaxPoints = 80;
constexpr int32_t kLevels = 3;
constexpr int32_t kHalfWindow = 15;

// Rounds a row up to a multiple of 4 bytes: 641 gives 644, 640 stays 640.
int32_t RowStep(int32_t width) { return (width + 3) & ~3; }

void CopyPoints(QTZDcmPoint2D32f* dst, const QTZDcmPoint2D32f* src, int32_t n) {
    std::memcpy(dst, src, size_t(n) * sizeof(QTZDcmPoint2D32f));
}

// Corners of the reference, 2 per cell of a 5 x 4 grid, kept apart by md.
int32_t TakeReference(MMemMgr mgr, _tag_QTZDZOLN_TRACKER* t) {
    QTZDcmImage* img = t->refImage;
    const int32_t W = img->width, H = img->height;
    // A 640 x 480 image gives cells of 124 x 115. An image under 25 wide or 24 high gives no cell
    // and so no points, and later frames then report a zero offset.
    const int32_t cw = (W - 20) / 5, ch = (H - 20) / 4;
    t->pointCount = 0;
    if (cw >= 1 && ch >= 1) {
        QTZDcmImage* cell = QTZDcmCreateImage(mgr, cw, ch, img->depth, img->channels);
        // takeReference is still set here, so the next call takes a reference again.
        if (!cell) return QTZDCM_ERR_NULL;
        // Least distance between corners, a third of the shorter cell side: 115 / 3 = 38, compared
        // squared as 1444.
        const int32_t md = (cw < ch ? cw : ch) / 3;
        const int64_t md2 = int64_t(md) * md;
        const size_t rowBytes = size_t(cw) * size_t(img->channels);
        // Searching cell by cell keeps strongly textured areas from taking all the corners. 4 rows
        // x 5 columns x 2 corners give at most 40 points, within kMaxPoints.
        for (int32_t r = 0; r < 4; ++r) {
            const int32_t y0 = 10 + r * ch;
            for (int32_t c = 0; c < 5; ++c) {
                const int32_t x0 = c * cw;
                for (int32_t y = 0; y < ch; ++y)
                    std::memcpy(cell->pixels + size_t(y) * size_t(cell->rowStep),
                                img->pixels + size_t(y0 + y) * size_t(img->rowStep) + size_t(x0) * size_t(img->channels),
                                rowBytes);
                QTZDcmPoint2D32f corners[2];
                int32_t count = 2;
                // A failed search counts as a cell without corners and does not fail the
                // reference.
                if (QTZDcmGoodFeaturesToTrack(mgr, cell, corners, &count, 0.01f, md) != 0) count = 0;
                for (int32_t k = 0; k < count && t->pointCount < kMaxPoints; ++k) {
                    // Corners come back relative to the cell; the cell's origin turns them into
                    // image coordinates.
                    const QTZDcmPoint2D32f p{float(x0) + corners[k].x, float(y0) + corners[k].y};
                    bool apart = true;
                    for (int32_t q = 0; q < t->pointCount && apart; ++q) {
                        // The search saw one cell alone, so corners on both sides of a cell border
                        // are compared here. Differences are cut to whole pixels: with md 38, a
                        // horizontal gap of 38.9 counts as 38 and passes, 37.9 counts as 37 and
                        // fails.
                        const int64_t ex = int64_t(p.x - t->refPoints[q].x), ey = int64_t(p.y - t->refPoints[q].y);
                        apart = ex * ex + ey * ey >= md2;
                    }
                    if (apart) t->refPoints[t->pointCount++] = p;
                }
            }
        }
        QTZDcmReleaseImage(mgr, &cell);
    }
    t->takeReference = 0;
    // The pyramids were built from the previous images, so none may be reused with the new
    // reference.
    t->flowFlags = 0;
    return 0;
}

// Follows the points from reference to frame, then from the found positions back to the reference,
// and averages the shifts of those that return to their start. Without points or survivors it
// returns 0 and leaves dx and dy as the caller set them.
int32_t Track(MMemMgr mgr, _tag_QTZDZOLN_TRACKER* t, float* dx, float* dy) {
    const int32_t n = t->pointCount;
    if (n <= 0) return 0;
    // One block holds both status lists: the first n bytes for the way out, the next n for the way
    // back.
    uint8_t* status = static_cast<uint8_t*>(QTZDcmAlloc(mgr, uint32_t(2 * n)));
    if (!status) return QTZDCM_ERR_MEMORY;
    uint8_t* fwd = status;
    uint8_t* back = status + n;
    const QTZDcmTermCriteria crit{3, 10, 0.1f};
    int32_t rc = QTZDcmCalcOpticalFlowPyrLK(mgr, t->refImage, t->curImage, t->refPyramid, t->curPyramid, t->refPoints,
                                            t->trackedPoints, n, kHalfWindow, kHalfWindow, t->pyramidLevels, fwd,
                                            nullptr, crit, t->flowFlags);
    if (rc == 0) {
        // The first pass has built the reference pyramid; this flag outlives the call and spares
        // later frames that work until a new reference is taken.
        t->flowFlags |= QTZDCM_LKFLOW_PYR_A_READY;
        CopyPoints(t->backPoints, t->refPoints, n);
        // The way back starts from a copy, so trackedPoints stays intact for the shifts below.
        CopyPoints(t->trackedCopy, t->trackedPoints, n);
        // On the way back the images change places, and both pyramids are ready from the first
        // pass.
        t->flowFlags |= QTZDCM_LKFLOW_PYR_B_READY;
        rc = QTZDcmCalcOpticalFlowPyrLK(mgr, t->curImage, t->refImage, t->curPyramid, t->refPyramid, t->trackedCopy,
                                        t->backPoints, n, kHalfWindow, kHalfWindow, t->pyramidLevels, back, nullptr,
                                        crit, t->flowFlags);
        // The reference pyramid stays for the next frame; the current one is rebuilt.
        t->flowFlags &= ~(QTZDCM_LKFLOW_PYR_B_READY | QTZDCM_LKFLOW_INITIAL_GUESSES);
    }
    if (rc != 0) {
        QTZDcmFree(mgr, reinterpret_cast<void**>(&status));
        return rc;
    }
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Only a point followed both ways has a position to compare.
        if (!fwd[i] || !back[i]) continue;
        const QTZDcmPoint2D32f& r = t->refPoints[i];
        // A point must return to within one pixel on both axes. The negated form also drops NaN,
        // which fails every comparison.
        if (!(std::fabs(r.x - t->backPoints[i].x) < 1 && std::fabs(r.y - t->backPoints[i].y) < 1)) continue;
        // The shift is reference minus frame: a corner at x 100 found at x 103 gives -3.
        const float ddx = r.x - t->trackedPoints[i].x, ddy = r.y - t->trackedPoints[i].y;
        // Shifts of 30 pixels or more on either axis are left out of the mean.
        if (!(std::fabs(double(ddx)) < 30 && std::fabs(double(ddy)) < 30)) continue;
        t->shifts[k][0] = ddx;
        t->shifts[k][1] = ddy;
        ++k;
    }
    // n counts all points followed, not just the survivors, as MeanShift compares the two counts.
    if (k > 0) tz_align::MeanShift(t->shifts, k, n, dx, dy);
    QTZDcmFree(mgr, reinterpret_cast<void**>(&status));
    return 0;
}

}  // namespace

extern "C" {

int32_t QTZDZOLN_CreateTracker(_tag_QTZDZOLN_TRACKER** tracker, int32_t width, int32_t height, int32_t inputMode,
                               int32_t, int32_t, MMemMgr mgr) {
    if (!tracker) return QTZDCM_ERR_NULL;
    if (width < 1 || height < 1) return QTZDCM_ERR_SIZE;
    // The flow refuses pyramid buffers smaller than its levels take; ask it for the size.
    int32_t pyramidBytes = 0;
    // Must use the same level count that is stored in pyramidLevels below, or the buffers would
    // not fit the flow.
    if (QTZDcmGetPyramidBufSize(width, height, kLevels, &pyramidBytes) != 0) return QTZDCM_ERR_SIZE;
    const int64_t step = RowStep(width);
    // Rounds up to whole rows: 100000 bytes at a step of 640 take 157 rows.
    int64_t pyramidRows = (int64_t(pyramidBytes) + step - 1) / step;
    if (pyramidRows < height / 2) pyramidRows = height / 2;
    if (pyramidRows < 1) pyramidRows = 1;

    auto* t = static_cast<_tag_QTZDZOLN_TRACKER*>(QTZDcmAlloc(mgr, sizeof(_tag_QTZDZOLN_TRACKER)));
    if (!t) return QTZDCM_ERR_MEMORY;
    // Zeroed so that the clean-up of a half-built tracker finds null, not garbage, in the fields
    // not yet set.
    std::memset(t, 0, sizeof *t);
    t->inputMode = inputMode;
    const bool grey = inputMode == 4 || inputMode == 8;
    // Grey input needs only a header, whose pixels are pointed at the caller's plane on each call;
    // colour input needs its own buffer for the converted grey.
    t->curImage = grey ? QTZDcmCreateImageHeader(mgr, width, height, 8, 1) : QTZDcmCreateImage(mgr, width, height, 8, 1);
    t->refImage = QTZDcmCreateImage(mgr, width, height, 8, 1);
    t->curPyramid = QTZDcmCreateImage(mgr, width, int32_t(pyramidRows), 8, 1);
    t->refPyramid = QTZDcmCreateImage(mgr, width, int32_t(pyramidRows), 8, 1);
    QTZDcmPoint2D32f** blocks[4] = {&t->refPoints, &t->trackedPoints, &t->backPoints, &t->trackedCopy};
    for (auto* b : blocks)
        *b = static_cast<QTZDcmPoint2D32f*>(QTZDcmAlloc(mgr, kMaxPoints * sizeof(QTZDcmPoint2D32f)));
    bool complete = t->curImage && t->refImage && t->curPyramid && t->refPyramid;
    for (auto* b : blocks) complete = complete && *b;
    // Creation is all or nothing: the partial tracker is destroyed and the caller's pointer is not
    // written.
    if (!complete) {
        QTZDZOLN_DestroyTracker(mgr, &t);
        return QTZDCM_ERR_MEMORY;
    }
    t->direction = -2;
    t->takeReference = 1;
    t->pyramidLevels = kLevels;
    t->flowFlags = 0;
    t->pointCount = 0;
    *tracker = t;
    return 0;
}

void QTZDZOLN_DestroyTracker(MMemMgr mgr, _tag_QTZDZOLN_TRACKER** tracker) {
    if (!tracker || !*tracker) return;
    _tag_QTZDZOLN_TRACKER* t = *tracker;
    QTZDcmPoint2D32f** blocks[4] = {&t->refPoints, &t->trackedPoints, &t->backPoints, &t->trackedCopy};
    for (auto* b : blocks) QTZDcmFree(mgr, reinterpret_cast<void**>(b));
    QTZDcmReleaseImage(mgr, &t->refPyramid);
    QTZDcmReleaseImage(mgr, &t->curPyramid);
    QTZDcmReleaseImage(mgr, &t->refImage);
    if (t->curImage) {
        if (t->inputMode == 4 || t->inputMode == 8) {
            // Laid over the caller's plane: only the header is ours.
            t->curImage->pixels = nullptr;
            // Both pointers are cleared before the header goes, so the release cannot reach the
            // caller's memory.
            t->curImage->block = nullptr;
            QTZDcmReleaseImageHeader(mgr, &t->curImage);
        } else {
            QTZDcmReleaseImage(mgr, &t->curImage);
        }
    }
    void* record = t;
    QTZDcmFree(mgr, &record);
    *tracker = nullptr;
}

int32_t QTZDZOLN_RGB24ToGray(const uint8_t* pixels, int32_t width, int32_t height, QTZDcmImage* image,
                             int32_t order) {
    if (!pixels || !image || !image->pixels) return QTZDCM_ERR_NULL;
    if (image->width != width || image->height != height || width < 1 || height < 1) return QTZDCM_ERR_SIZES;
    // Source rows are padded to 4 bytes: 5 pixels take 15 bytes and a step of 16.
    const size_t srcStep = size_t((int64_t(width) * 24 + 31) / 32) * 4;
    // Order 1 reads the bytes as blue, green, red; other values read red first.
    const int r = order == 1 ? 2 : 0, b = order == 1 ? 0 : 2;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = pixels + size_t(y) * srcStep;
        uint8_t* d = image->pixels + size_t(y) * size_t(image->rowStep);
        // The weights add up to 1024, so the shift by 10 divides them out and 512 rounds to
        // nearest. White stays 255: (255 * 1024 + 512) >> 10.
        for (int32_t x = 0; x < width; ++x, s += 3) d[x] = uint8_t((306 * s[r] + 601 * s[1] + 117 * s[b] + 512) >> 10);
    }
    return 0;
}

int32_t QTZDZOLN_GlobalMatching(MMemMgr mgr, _tag_QTZDZOLN_TRACKER* t, const uint8_t* pixels, float* dx, float* dy) {
    if (!t || !pixels || !dx || !dy) return QTZDCM_ERR_NULL;
    *dx = 0;
    *dy = 0;
    int32_t rc = 0;
    switch (t->inputMode) {
        case 4:
        case 8:
            // The plane is read in place; nothing writes through it.
            t->curImage->pixels = const_cast<uint8_t*>(pixels);
            break;
        case 1:
        case 2:
            rc = QTZDZOLN_RGB24ToGray(pixels, t->curImage->width, t->curImage->height, t->curImage,
                                      t->inputMode == 1 ? 0 : 1);
            if (rc != 0) return rc;
            break;
        default:
            return QTZDCM_ERR_TYPE;
    }
    // The call that takes the reference reports a zero offset.
    if (!t->takeReference) return Track(mgr, t, dx, dy);
    if (t->inputMode == 4 || t->inputMode == 8) {
        // The reference must outlive this call while the caller's plane may not, so the pixels are
        // copied. The plane has to hold height x rowStep bytes.
        std::memcpy(t->refImage->pixels, t->curImage->pixels, size_t(t->refImage->height) * size_t(t->refImage->rowStep));
    } else {
        // Both images are the tracker's own, so exchanging them saves the copy; the old reference
        // buffer is overwritten by the next conversion.
        QTZDcmImage* swap = t->curImage;
        t->curImage = t->refImage;
        t->refImage = swap;
    }
    return TakeReference(mgr, t);
}

// Gives the reference corners cut to whole pixels, as x, y pairs; points needs room for 2 x
// pointCount values.
int32_t QTZDZOLN_GetFeaturePoints(const _tag_QTZDZOLN_TRACKER* t, int32_t* points, int32_t* count) {
    if (!t || !points || !count) return QTZDCM_ERR_NULL;
    *count = t->pointCount;
    for (int32_t i = 0; i < t->pointCount; ++i) {
        points[2 * i] = int32_t(t->refPoints[i].x);
        points[2 * i + 1] = int32_t(t->refPoints[i].y);
    }
    return 0;
}

// Same pairs as QTZDZOLN_GetFeaturePoints, but rounded: 12.7 gives 13 here and 12 there.
void QTZDZOLN_GetPoint(const _tag_QTZDZOLN_TRACKER* t, int32_t* points, int32_t* count) {
    if (!t || !points || !count) return;
    for (int32_t i = 0; i < t->pointCount; ++i) {
        points[2 * i] = int32_t(double(t->refPoints[i].x) + 0.5);
        points[2 * i + 1] = int32_t(double(t->refPoints[i].y) + 0.5);
    }
    *count = t->pointCount;
}

void QTZDZOLN_SetDirection(_tag_QTZDZOLN_TRACKER* t, int32_t value) {
    if (t) t->direction = value;
}

int32_t QTZD_GetGlobalOffset_TwoImage(_tag_QTZD_ENGINE* engine, _tag_QTZDZOLN_TRACKER* tracker, MMemMgr mgr,
                                      int32_t scaledOffset[2], int32_t rawOffset[2], int32_t frame,
                                      int32_t reportProgress) {
    if (!engine || !tracker || !scaledOffset || !rawOffset) return QTZDCM_ERR_NULL;
    // From here on a failure leaves rawOffset at zero, while scaledOffset is written only on
    // success.
    rawOffset[0] = rawOffset[1] = 0;
    if (!engine->smallFrames || frame < 0 || frame >= engine->frameCount || !engine->smallFrames[frame] ||
        !engine->smallFrames[frame]->plane[0] || !tracker->curImage)
        return QTZDCM_ERR_NULL;
    const __tag_KETH_OFFSCREEN* small = engine->smallFrames[frame];
    // The tracker reads the plane with its own size and row step.
    const bool grey = tracker->inputMode == 4 || tracker->inputMode == 8;
    if (small->width != tracker->curImage->width || small->height != tracker->curImage->height ||
        (grey && small->pitch[0] != tracker->curImage->rowStep))
        return QTZDCM_ERR_SIZES;
    float dx = 0, dy = 0;
    const int32_t rc = QTZDZOLN_GlobalMatching(mgr, tracker, small->plane[0], &dx, &dy);
    if (rc != 0) return rc;
    rawOffset[0] = tz_align::RoundAway(dx);
    rawOffset[1] = tz_align::RoundAway(dy);
    const float s = float(engine->downscale);
    // Scales the unrounded shift to keep its fraction: 1.4 at a downscale of 4 gives 6, where the
    // rounded 1 would give 4.
    scaledOffset[0] = tz_align::RoundAway(dx * s);
    scaledOffset[1] = tz_align::RoundAway(dy * s);
    if (reportProgress) {
        engine->progress += 6;
        if (engine->progressFn) engine->progressFn(engine->progress, engine->progressUser);
    }
    return 0;
}

}  // extern "C"

namespace tz_align {

namespace {

// Mean of the shifts after dropping the most deviant ones, never dropping the last.
void RejectOutliers(float (*s)[2], int32_t k, float* mx, float* my) {
    const int32_t half = k >> 1;
    int32_t left = k;
    for (;;) {
        int32_t ix = 0, iy = 0;
        float bx = 0, by = 0;
        for (int32_t i = 0; i < left; ++i) {
            const float ex = std::fabs(s[i][0] - *mx), ey = std::fabs(s[i][1] - *my);
            if (ex > bx) {
                bx = ex;
                ix = i;
            }
            if (ey > by) {
                by = ey;
                iy = i;
            }
        }
        // One item may be the farthest on both axes and must then be counted once.
        const int32_t removed = ix == iy ? 1 : 2;
        // Nothing would be left to average, so the mean of the current list stands.
        if (left - removed < 1) return;
        int32_t w = 0;
        float sx = 0, sy = 0;
        for (int32_t i = 0; i < left; ++i) {
            if (i == ix || i == iy) continue;
            // Packs the kept items to the front in place; w never passes i, so no unread item is
            // overwritten.
            s[w][0] = s[i][0];
            s[w][1] = s[i][1];
            sx += s[w][0];
            sy += s[w][1];
            ++w;
        }
        left = w;
        *mx = sx / float(left);
        *my = sy / float(left);
        // bx and by were measured before this removal, so another pass follows a large deviation
        // even if the item causing it is gone.
        if (!(left >= half && (bx > 1.5f || by > 1.5f))) return;
    }
}

}  // namespace

void MeanShift(float (*shifts)[2], int32_t k, int32_t n, float* dx, float* dy) {
    *dx = 0;
    *dy = 0;
    if (k <= 0) return;
    float sx = 0, sy = 0;
    for (int32_t i = 0; i < k; ++i) {
        sx += shifts[i][0];
        sy += shifts[i][1];
    }
    float mx = sx / float(k), my = sy / float(k);
    // Integer division: with 40 points, 14 survivors are filtered, while 13 or fewer keep their
    // plain mean.
    if (k > n / 3) RejectOutliers(shifts, k, &mx, &my);
    *dx = mx;
    *dy = my;
}

int32_t RoundAway(double v) {
    const double r = v > 0 ? v + 0.5 : v - 0.5;
    // Tested before the cast, as converting an out-of-range double to int is undefined; NaN fails
    // the test too and gives 0.
    if (!(r > -2147483648.0 && r < 2147483648.0)) return 0;
    return int32_t(r);
}

}  // namespace tz_align
