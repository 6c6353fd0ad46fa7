// Pyramidal Lucas-Kanade flow on Q14 patches: gradients by shifts, per-row sums in 64-bit
// integers moved to float once per row, and a float 2x2 solve per step.
#include <cmath>
#include <cstring>

#include "engine/align/kit.h"

namespace {

// Tracks points from one image to the next, working from the coarsest pyramid level to the finest.
// QTZDcmCalcOpticalFlowPyrLK checks its arguments, lays out or builds both pyramids, and then
// refines each point level by level with repeated 2x2 solves. PyramidBytes defines the layout that
// the public size query, the check of given pyramids and the level loop share, so a change to it
// has to reach all three. Level 0 is the caller's image and is not part of that storage.
constexpr int32_t kMaxLevels = 32;
constexpr float kQ14 = 1.0f / 16384.0f;

struct Level {
    const uint8_t* prev;
    const uint8_t* next;
    int32_t prevStep, nextStep;
    int32_t width, height;
    // 1 at level 0 and half as much at each further level; it converts full-size positions to this
    // level.
    float scale;
};

inline int32_t Step8(int32_t w) { return (w + 7) & ~7; }

// Sizes are halved rounding up and rows are padded to 8 bytes. For 101 x 51 and one level that is
// 51 x 26 with a step of 56, or 1456 bytes.
int64_t PyramidBytes(int32_t width, int32_t height, int32_t levels) {
    int64_t total = 0;
    for (int32_t l = 1; l <= levels; ++l) {
        width = (width + 1) >> 1;
        height = (height + 1) >> 1;
        total += int64_t(height) * Step8(width);
    }
    return total;
}

// First window column (or row) for a position, when the window ix .. ix + 2 half reaches
// inside 0 .. size - 1; the position becomes an integer only once it is known finite.
inline bool WindowStart(float p, int32_t half, int32_t size, int32_t* start) {
    if (!std::isfinite(p)) return false;
    const double t = std::trunc(double(p));
    // A partly visible window is accepted. With half = 10, size = 320 and p = -8.7, t is -8 and
    // the start is -18, so columns 0 to 2 are inside. The test also bounds t before it becomes an
    // int32.
    if (t + half < 0 || t - half > size - 1) return false;
    *start = int32_t(t) - half;
    return true;
}

// A given pyramid's bytes, or -1 when it has no matrix form or no data.
int64_t GivenBytes(void* pyramid, uint8_t** data) {
    QTZDcmMat store;
    const QTZDcmMat* m = QTZDcmGetMat(pyramid, &store);
    if (m == nullptr || m->data == nullptr) return -1;
    *data = m->data;
    return int64_t(m->rows) * tz_kit::RowBytes(*m);
}

}  // namespace

extern "C" {

int32_t QTZDcmGetPyramidBufSize(int32_t width, int32_t height, int32_t levels, int32_t* size) {
    if (size == nullptr) return QTZDCM_ERR_NULL;
    if (width < 1 || height < 1) return QTZDCM_ERR_SIZE;
    if (levels < 0 || levels > kMaxLevels) return QTZDCM_ERR_RANGE;
    const int64_t bytes = PyramidBytes(width, height, levels);
    if (bytes > INT32_MAX) return QTZDCM_ERR_SIZE;
    *size = int32_t(bytes);
    return 0;
}

int32_t QTZDcmCalcOpticalFlowPyrLK(MMemMgr mgr, const void* prevImage, const void* nextImage, void* prevPyramid,
                                   void* nextPyramid, const QTZDcmPoint2D32f* prevPoints,
                                   QTZDcmPoint2D32f* nextPoints, int32_t count, int32_t wx, int32_t wy,
                                   int32_t levels, uint8_t* status, float* error, QTZDcmTermCriteria criteria,
                                   uint32_t flags) {
    QTZDcmMat aStore, bStore;
    const QTZDcmMat* a = QTZDcmGetMat(prevImage, &aStore);
    const QTZDcmMat* b = QTZDcmGetMat(nextImage, &bStore);
    if (a == nullptr || b == nullptr) return QTZDCM_ERR_NULL;
    if ((a->type & 31u) != 0 || (b->type & 31u) != 0) return QTZDCM_ERR_TYPE;
    const int64_t step = tz_kit::RowBytes(*a);
    if (a->rows != b->rows || a->cols != b->cols || step != tz_kit::RowBytes(*b)) return QTZDCM_ERR_SIZES;
    const int32_t w0 = a->cols, h0 = a->rows;
    const bool levelsOk = levels >= 0 && levels <= kMaxLevels;
    // A bad level count is reported only further down, after the pointer and size checks; until
    // then it must not reach PyramidBytes.
    const int64_t need = levelsOk ? PyramidBytes(w0, h0, levels) : 0;
    uint8_t* givenData[2] = {nullptr, nullptr};
    void* given[2] = {prevPyramid, nextPyramid};
    for (int k = 0; k < 2; ++k) {
        if (given[k] == nullptr) continue;
        const int64_t bytes = GivenBytes(given[k], &givenData[k]);
        if (bytes < 0) return QTZDCM_ERR_NULL;
        // Only the total size matters: the levels are laid out with this code's own steps, not
        // with the row step of the given matrix.
        if (bytes < need) return QTZDCM_ERR_UNSUPPORTED;
    }
    if (prevPoints == nullptr || nextPoints == nullptr || status == nullptr) return QTZDCM_ERR_NULL;
    if (wx < 2 || wy < 2) return QTZDCM_ERR_SIZE;
    if ((flags & ~7u) != 0) return QTZDCM_ERR_FLAGS;
    if (count < 1) return QTZDCM_ERR_RANGE;
    if (a->data == nullptr || b->data == nullptr) return QTZDCM_ERR_NULL;
    if (((flags & QTZDCM_LKFLOW_PYR_A_READY) && prevPyramid == nullptr) ||
        ((flags & QTZDCM_LKFLOW_PYR_B_READY) && nextPyramid == nullptr))
        return QTZDCM_ERR_FLAGS;
    if (!levelsOk) return QTZDCM_ERR_RANGE;
    float eps = criteria.epsilon;
    int32_t maxIter = criteria.maxIter;
    // Type 1 stops by iteration count, 2 by step size and 3 by whichever comes first. With eps at
    // 0 the step test cannot succeed, because a squared length is not below 0.
    if (criteria.type == 1)
        eps = 0;
    else if (criteria.type == 2)
        maxIter = 100;
    else if (criteria.type != 3)
        return QTZDCM_ERR_FLAGS;
    // At most 100 steps a level, as for the epsilon-only criteria, so that no call runs away.
    maxIter = maxIter < 0 ? 0 : (maxIter > 100 ? 100 : maxIter);
    const float eps2 = eps * eps;

    const int64_t pw = 2 * int64_t(wx) + 3, ph = 2 * int64_t(wy) + 3;
    const int64_t ww = 2 * int64_t(wx) + 1, wh = 2 * int64_t(wy) + 1;
    // In 32-bit words: the source patch with a one-pixel rim, three inner windows (J, Ix, Iy) and
    // two row buffers. For wx = wy = 10 that is 529 + 1323 + 46 = 1898.
    const int64_t patchWords = pw * ph + 3 * ww * wh + 2 * pw;
    if (patchWords * 4 > int64_t(tz_kit::kMaxBlock)) return QTZDCM_ERR_MEMORY;

    tz_kit::OwnedBlock pyramids(mgr), scratch(mgr), patches(mgr);
    Level lv[kMaxLevels + 1];
    lv[0] = {a->data, b->data, int32_t(step), int32_t(step), w0, h0, 1.0f};
    uint8_t* base[2] = {givenData[0], givenData[1]};
    // Only a pyramid the caller did not pass is allocated; if both are missing they share one
    // block.
    const int64_t own = (prevPyramid ? 0 : need) + (nextPyramid ? 0 : need);
    if (levels > 0 && own > 0) {
        uint8_t* p = static_cast<uint8_t*>(pyramids.Take(own));
        if (p == nullptr) return QTZDCM_ERR_MEMORY;
        if (base[0] == nullptr) {
            base[0] = p;
            p += need;
        }
        if (base[1] == nullptr) base[1] = p;
    }
    // A given pyramid without its ready flag serves as output storage and is filled below.
    const bool ready[2] = {prevPyramid != nullptr && (flags & QTZDCM_LKFLOW_PYR_A_READY) != 0,
                           nextPyramid != nullptr && (flags & QTZDCM_LKFLOW_PYR_B_READY) != 0};
    int64_t offset = 0;
    float scale = 1.0f;
    for (int32_t l = 1; l <= levels; ++l) {
        Level& L = lv[l];
        L.width = (lv[l - 1].width + 1) >> 1;
        L.height = (lv[l - 1].height + 1) >> 1;
        L.prevStep = L.nextStep = Step8(L.width);
        scale *= 0.5f;
        L.scale = scale;
        L.prev = base[0] + offset;
        L.next = base[1] + offset;
        offset += int64_t(L.height) * L.prevStep;
        for (int k = 0; k < 2; ++k) {
            if (ready[k]) continue;
            // Taken once, when the first level has to be built. It is sized for level 0, the
            // largest source.
            if (scratch.get() == nullptr) {
                int32_t bytes = 0;
                if (QTZDicmPyrDownGetBufSize_Gauss5x5_C1R(w0 & ~1, h0, QTZDICM_8U, &bytes) != 0 ||
                    scratch.Take(bytes) == nullptr)
                    return QTZDCM_ERR_MEMORY;
            }
            // Each level is made from the one before it, so the loop has to run from fine to
            // coarse.
            const Level& up = lv[l - 1];
            const uint8_t* src = k == 0 ? up.prev : up.next;
            const int32_t srcStep = k == 0 ? up.prevStep : up.nextStep;
            // The cast is for pyramid storage; from level 1 on these pointers do not refer to the
            // input images.
            uint8_t* dst = const_cast<uint8_t*>(k == 0 ? L.prev : L.next);
            uint8_t* buf = static_cast<uint8_t*>(scratch.get());
            int32_t rc = QTZDicmPyrDown_Gauss5x5_8u_C1R(src, srcStep, dst, L.prevStep, up.width & ~1, up.height & ~1, buf);
            if (rc == 0)
                rc = QTZDicmPyrDownBorder_8u_C1R(src, srcStep, up.width, up.height, dst, L.prevStep, L.width,
                                                 L.height, buf);
            if (rc != 0) return rc;
        }
    }

    int32_t* P = static_cast<int32_t*>(patches.Take(patchWords * 4));  // source patch, then its inner window
    if (P == nullptr) return QTZDCM_ERR_MEMORY;  // source patch, then its inner window
    int32_t* J = P + pw * ph;
    int32_t* Ix = J + ww * wh;
    int32_t* Iy = Ix + ww * wh;
    int32_t* rowA = Iy + ww * wh;
    int32_t* rowB = rowA + pw;

    std::memset(status, 1, size_t(count));
    if (!(flags & QTZDCM_LKFLOW_INITIAL_GUESSES) && nextPoints != prevPoints)
        std::memmove(nextPoints, prevPoints, sizeof(QTZDcmPoint2D32f) * size_t(count));

    const int32_t W = int32_t(ww), H = int32_t(wh), PW = int32_t(pw);
    for (int32_t i = 0; i < count; ++i) {
        // Halved once more because each level starts by doubling v. With two levels the start is x
        // / 8, then x / 4, x / 2 and x, with the corrections found so far doubled along with it.
        QTZDcmPoint2D32f v = {nextPoints[i].x * lv[levels].scale * 0.5f, nextPoints[i].y * lv[levels].scale * 0.5f};
        bool lost = false;
        float errSum = 0;
        // A point lost at a coarse level is given up; finer levels are not tried.
        for (int32_t l = levels; l >= 0 && !lost; --l) {
            const Level& L = lv[l];
            v.x += v.x;
            v.y += v.y;
            const QTZDcmPoint2D32f u = {prevPoints[i].x * L.scale, prevPoints[i].y * L.scale};
            int32_t ix, iy;
            if (!WindowStart(u.x, wx, L.width, &ix) || !WindowStart(u.y, wy, L.height, &iy)) {
                lost = true;
                break;
            }
            // The patch is one pixel wider than the window on each side, for the gradients.
            if (QTZDcmGetRectSubPix(L.prev, L.prevStep, L.width, L.height, P, PW * 4, PW, int32_t(ph), u.x, u.y) != 0) {
                lost = true;
                break;
            }
            for (int32_t y = 0; y < H; ++y) {
                const int32_t* p0 = P + int64_t(y) * PW;
                const int32_t* p1 = p0 + PW;
                const int32_t* p2 = p1 + PW;
                for (int32_t c = 0; c < PW; ++c) {
                    // The weights 3, 10, 3 over 32 add up to one half, and the difference below
                    // spans two pixels. A ramp of one grey level per pixel, 16384 in Q14, thus
                    // gives a gradient of 16384.
                    rowA[c] = ((5 * p1[c]) >> 4) + ((3 * (p0[c] + p2[c])) >> 5);
                    rowB[c] = p2[c] - p0[c];
                }
                int32_t* gx = Ix + int64_t(y) * W;
                int32_t* gy = Iy + int64_t(y) * W;
                for (int32_t x = 0; x < W; ++x) {
                    gx[x] = rowA[x + 2] - rowA[x];
                    gy[x] = ((5 * rowB[x + 1]) >> 4) + ((3 * (rowB[x] + rowB[x + 2])) >> 5);
                }
            }
            // Drops the rim and packs the rows to a pitch of W in place. Going from the top is
            // needed, as each row lands before the rows still to be read, and the gradients must
            // be finished first.
            for (int32_t y = 0; y < H; ++y)
                std::memmove(P + int64_t(y) * W, P + int64_t(y + 1) * PW + 1, sizeof(int32_t) * size_t(W));
            // Window columns that lie inside the level, upper bound exclusive. With ix = -18, W =
            // 21 and a width of 320 they are 18 to 20.
            const int32_t maxIx = W < L.width - ix ? W : L.width - ix, maxIy = H < L.height - iy ? H : L.height - iy;
            const int32_t minIx = ix < 0 ? -ix : 0, minIy = iy < 0 ? -iy : 0;
            // Real bounds are never negative, so -1 forces the matrix to be computed in the first
            // step of a level.
            int32_t pMinX = -1, pMinY = -1, pMaxX = -1, pMaxY = -1;
            float pmx = 0, pmy = 0;
            float gxx = 0, gxy = 0, gyy = 0, invD = 0;
            for (int32_t j = 0; j < maxIter; ++j) {
                int32_t jx, jy;
                if (!WindowStart(v.x, wx, L.width, &jx) || !WindowStart(v.y, wy, L.height, &jy)) {
                    lost = true;
                    break;
                }
                // Only pixels inside both images count. This window moves with v, so the common
                // part is found again in each step.
                const int32_t maxJx = maxIx < L.width - jx ? maxIx : L.width - jx;
                const int32_t maxJy = maxIy < L.height - jy ? maxIy : L.height - jy;
                const int32_t minJx = minIx > -jx ? minIx : -jx, minJy = minIy > -jy ? minIy : -jy;
                // Both windows can touch their image and still have no pixel in common.
                if (minJx >= maxJx || minJy >= maxJy) {
                    lost = true;
                    break;
                }
                if (QTZDcmGetRectSubPix(L.next, L.nextStep, L.width, L.height, J, W * 4, W, H, v.x, v.y) != 0) {
                    lost = true;
                    break;
                }
                float bx = 0, by = 0;
                const bool measure = l == 0 && error != nullptr;
                // Reset in each step, so the error belongs to the last one run and is measured
                // before that step moves v.
                if (measure) errSum = 0;
                for (int32_t y = minJy; y < maxJy; ++y) {
                    const int32_t* pi = P + int64_t(y) * W;
                    const int32_t* pj = J + int64_t(y) * W;
                    const int32_t* gx = Ix + int64_t(y) * W;
                    const int32_t* gy = Iy + int64_t(y) * W;
                    int64_t sx = 0, sy = 0;
                    for (int32_t x = minJx; x < maxJx; ++x) {
                        const int64_t d = int64_t(pi[x]) - pj[x];
                        // Q14 times Q14 shifted by 14 stays Q14: a gradient of 16384 and a
                        // difference of 8192 add 8192.
                        sx += (gx[x] * d) >> 14;
                        sy += (gy[x] * d) >> 14;
                    }
                    if (measure)
                        for (int32_t x = minJx; x < maxJx; ++x) {
                            const float e = float(pi[x] - pj[x]) * kQ14;
                            errSum += e * e;
                        }
                    bx += float(sx) * kQ14;
                    by += float(sy) * kQ14;
                }
                // The gradients come from the first image and are fixed for the level, so the
                // matrix changes only with the common part.
                if (minJx != pMinX || minJy != pMinY || maxJx != pMaxX || maxJy != pMaxY) {
                    gxx = gxy = gyy = 0;
                    for (int32_t y = minJy; y < maxJy; ++y) {
                        const int32_t* gx = Ix + int64_t(y) * W;
                        const int32_t* gy = Iy + int64_t(y) * W;
                        int64_t sxx = 0, sxy = 0, syy = 0;
                        for (int32_t x = minJx; x < maxJx; ++x) {
                            const int64_t ax = gx[x], ay = gy[x];
                            sxx += (ax * ax) >> 14;
                            sxy += (ax * ay) >> 14;
                            syy += (ay * ay) >> 14;
                        }
                        gxx += float(sxx) * kQ14;
                        gxy += float(sxy) * kQ14;
                        gyy += float(syy) * kQ14;
                    }
                    const float D = gxx * gyy - gxy * gxy;
                    // The limit is 2^-23. Flat areas and straight edges have a determinant near 0
                    // and cannot fix both directions; leaving here also avoids the division.
                    if (D < 1.0f / 8388608.0f) {
                        lost = true;
                        break;
                    }
                    invD = 1.0f / D;
                }
                // Solves the 2x2 system by its inverse. With gxx = 4, gyy = 2, gxy = 0, bx = 2 and
                // by = 1, D is 8 and the step is 0.5 in both directions.
                const float mx = (gyy * bx - gxy * by) * invD;
                const float my = (gxx * by - gxy * bx) * invD;
                v.x += mx;
                v.y += my;
                if (mx * mx + my * my < eps2) break;
                // The step nearly undoes the one before, so v is swinging between two places.
                // Steps of 0.3 and then -0.295 add up to 0.005, and taking back half of the last
                // one settles in the middle.
                if (j > 0 && mx + pmx > -0.01f && mx + pmx < 0.01f && my + pmy > -0.01f && my + pmy < 0.01f) {
                    v.x -= 0.5f * mx;
                    v.y -= 0.5f * my;
                    break;
                }
                pmx = mx;
                pmy = my;
                pMinX = minJx;
                pMinY = minJy;
                pMaxX = maxJx;
                pMaxY = maxJy;
            }
        }
        // Without any step (no iterations) a guess that is not a number is never checked.
        if (lost || !std::isfinite(v.x) || !std::isfinite(v.y)) {
            // A lost point keeps its starting value in nextPoints, and its error entry is not
            // written.
            status[i] = 0;
            continue;
        }
        // Written only after the last level, which lets prevPoints and nextPoints be the same
        // array.
        nextPoints[i] = v;
        status[i] = 1;
        // The root of the summed squares, not divided by the number of pixels, so a window cut by
        // the image edge sums over fewer. Without iterations it is 0.
        if (error != nullptr) error[i] = float(std::sqrt(double(errSum)));
    }
    return 0;
}

}  // extern "C"
