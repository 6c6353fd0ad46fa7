// The public interface: engine creation, one detection per image, result mapping and
// release.
#include <cstring>

#include "facedetect/engine.h"
#include "facedetect/integral.h"
#include "facedetect/models/models.h"

namespace tzfd {

namespace {

constexpr int32_t kMaxScale = 50;  // keeps a working image's sums inside 1024-element rows
// Scales 2 to 9 give a working side of 40 to 180, so the planes and sums keep this side instead;
// from scale 10 (200) on, the working side itself decides.
constexpr int32_t kMinPlaneSide = 192;

// Bytes a detector image takes from the pool.
uint32_t ImageBytes(int32_t w, int32_t h, uint32_t depth) {
    // A row takes width times bits per pixel, rounded up to whole 32-bit words: 54 pixels of 8
    // bits are 432 bits, (432 + 31) >> 5 = 14 words, 56 bytes. The mask drops the depth's top bit,
    // so that only the bit count enters the product.
    const uint32_t step = ((uint32_t(w) * (depth & 0x7fffffffu) + 31) >> 5) * 4;
    constexpr uint32_t kAlign = sizeof(void*);
    // Header and rows lie in one piece, rounded up to pointer size so that whatever follows in the
    // pool starts aligned.
    return (static_cast<uint32_t>(sizeof(ImageHeader)) + step * uint32_t(h) + kAlign - 1) & ~(kAlign - 1);
}

// Every size that depends on the scale. ZVK_InitialFaceEngine takes the pool size and the image
// and list sizes from the same record, so the budget and the allocations agree. Lengths are in
// pixels, rows or windows; only poolBytes is in bytes.
struct Layout {
    int32_t S, side, skin, sqRows, sumRows;
    int32_t listCap0, listCap;
    uint32_t poolBytes;
};

// Works out the sizes and adds up the pool's bytes. The pool is created once with this total, so
// an image or list added to the pool in ZVK_InitialFaceEngine needs a matching term here, or a
// later allocation may find no room.
Layout MakeLayout(int32_t scale) {
    Layout L{};
    L.S = 20 * scale;
    L.side = L.S > kMinPlaneSide ? L.S : kMinPlaneSide;
    L.skin = (L.S + 1) >> 1;
    L.sumRows = L.side + 3;
    // sqSum serves both the level and the verification crop, so it needs rows for the larger of
    // the two. With a side of at least 192 the level has at least 195 rows against the crop's 55.
    L.sqRows = L.sumRows > kPatchFull + 1 ? L.sumRows : kPatchFull + 1;
    // List 1 holds every window of the finest level at 1.5-pixel steps and the survivors
    // of the five models carried from one level to the next (a quarter more). The other
    // lists serve only the two or three largest scales, whose levels are at most about
    // 47 pixels across the shorter side and seven times that along the other. Every list
    // stops taking windows when full.
    const int32_t perRow = ((L.side - 20) * 2) / 3 + 2;
    // At scale 10 the side is 200, so perRow is 360 / 3 + 2 = 122 and the list holds 14884 + 3721
    // = 18605 windows.
    L.listCap0 = perRow * perRow + perRow * perRow / 4;
    L.listCap = 16384;
    uint64_t bytes = 0;
    bytes += ImageBytes(L.skin, L.skin, kDepth8U);
    bytes += ImageBytes(kPatchFull, kPatchFull, kDepth8U);
    bytes += (uint64_t(L.listCap0) + 3 * uint64_t(L.listCap)) * sizeof(zqSparseWindow);
    bytes += 4 * uint64_t(ImageBytes(L.side, L.side, kDepth8U));  // the planes' block and headers
    bytes += ImageBytes(L.S, L.S, kDepth8U);
    bytes += ImageBytes(kPatchFull + 1, kPatchFull + 1, kDepth32S);
    bytes += ImageBytes(kSumRow, L.sqRows, kDepth32S);
    bytes += ImageBytes(kSumRow, L.sumRows, kDepth16S);
    bytes += 64;
    L.poolBytes = static_cast<uint32_t>(bytes);
    return L;
}

// Also runs on a half-built engine: the record is zeroed right after allocation, so members not
// reached yet are null here. Images, planes and window lists came from the pool and go with it, so
// they are not released one by one. The face list and the handle are separate allocations that the
// caller must free.
void ReleaseEngine(MMemMgr mgr, Engine* e) {
    if (!e) return;
    MMemFree(mgr, e->own.rects);
    MMemFree(mgr, e->own.orientations);
    MMemFree(mgr, e->own.confidences);
    MMemFree(mgr, e->own.hits);
    fpzq_zqDestroyMemManager(&e->pool);
    fpzq_zqReleaseMemStorage(&e->storage, mgr);
    for (int32_t i = 1; i < kModels; ++i) fpzq_ReleaseLUTHidCascade(&e->haar[i], 0, mgr, 0, nullptr);
    for (int32_t i = 0; i < kModels; ++i) fpzq_ReleaseSparseCascade(&e->sparse[i], 0, mgr, 0, nullptr);
    fpzq_ReleaseLUTHidCascade(&e->haar[0], 0, mgr, 0, nullptr);
    zqFreeTyped(&e, mgr);
}

// Scale range of a working image: the largest power of 1.2 below (shorter side - 1) / 20.
void SetScaleRange(Engine* e) {
    // Example: a shorter side of 200 gives v = 9.95. The loop stops at 1.2^13 = 10.70 with k = 13,
    // so the start is 1.2^12 = 8.92, and as k is odd switchScale gets the same value. A side of
    // 240 gives v = 11.95 and k = 14, so the start is 10.70 and switchScale is 0.
    const int32_t shorter = e->workWidth < e->workHeight ? e->workWidth : e->workHeight;
    const double v = (shorter - 1) / 20.0;
    if (v > 1) {
        double s = 1.0;
        int32_t k = 0;
        while (s < v) {
            s *= 1.2;
            ++k;
        }
        e->currentScale = s / 1.2;
        e->switchScale = (k & 1) ? e->currentScale : 0;
    } else {
        // Reached when the shorter side is 21 or less. The start, about 0.83, then already lies
        // below minScale.
        e->currentScale = 1 / 1.2;
        e->switchScale = 0;
    }
    e->altScaleFlag = 0;
    // A hair below 1, which leaves room for rounding in scales reached by multiplying and dividing
    // by 1.2.
    e->minScale = 0.9999999999999998;
}

// Counts the bytes of plane 0 only. The default covers the planar formats, whose first plane is
// luma, and also unknown formats, which ImageUsable refuses in its own switch.
int32_t BytesPerPixel(uint32_t format) {
    switch (format) {
        case KETH_FORMAT_RGB24_A: return 3;
        case KETH_FORMAT_YUV422_PACKED: return 2;
        default: return 1;
    }
}

// The caller's image must have the planes its format reads, with pitches that hold a row.
bool ImageUsable(const __tag_KETH_OFFSCREEN* img) {
    // Expects the width already rounded down to even, so that w / 2 below is exact. The 64-bit
    // comparison also refuses a negative pitch.
    const int64_t w = img->width, h = img->height;
    if (!img->plane[0] || int64_t(img->pitch[0]) < w * BytesPerPixel(img->format)) return false;
    switch (img->format) {
        case KETH_FORMAT_RGB24_A:
        case KETH_FORMAT_YUV422_PACKED:
            return true;
        case KETH_FORMAT_I420:
        case KETH_FORMAT_I422:
            return img->plane[1] && img->plane[2] && int64_t(img->pitch[1]) >= w / 2;
        case KETH_FORMAT_NV12:
        case 0x802:
        case 0x803:
            // NV12 interleaves its two chroma values in one plane: w / 2 pairs of two bytes make a
            // row as long as the luma's.
            return img->plane[1] && int64_t(img->pitch[1]) >= w;
        default:
            (void)h;
            return false;
    }
}

}  // namespace

// Makes a square around the rectangle's centre. Its half side comes from the width alone, times
// the factor and rounded; the height only helps to place the centre. For left 10, right 29 and
// factor 1 the half side is 10 and the centre 20, so the result runs from 10 to 30.
__tag_rect* ResizeRectangle(__tag_rect* out, int32_t left, int32_t top, int32_t right,
                            int32_t bottom, float factor) {
    const int32_t h = static_cast<int32_t>(double(((right + 1 - left) >> 1) * factor) + 0.5);
    const int32_t cx = (left + right + 1) >> 1, cy = (top + bottom + 1) >> 1;
    *out = {cx - h, cy - h, cx + h, cy + h};
    return out;
}

// Turns the face list into result records, still in working-image pixels; the caller scales them
// to the input. It writes an entry for each listed face, even past maxFaces, so res must be as
// roomy as the engine's own arrays.
void fpzq_zqFDExpSmooth(ZVK_FACERES* res, const FaceList* faces, const Engine* e) {
    // The const on the list covers the pointer, not the marks it points to, so entries marked 1
    // can be changed to 2 here.
    int32_t* live = faces->live;
    for (int32_t i = 0; i < faces->count; ++i) {
        if (live[i] == 1) live[i] = 2;
        __tag_rect r = faces->rects[i];
        // Clipping comes before squaring, so a face cut by the left or right border gets its
        // square from the width that is left.
        if (r.left < 0) r.left = 0;
        if (r.right > e->workWidth - 1) r.right = e->workWidth - 1;
        if (r.top < 0) r.top = 0;
        if (r.bottom > e->workHeight - 1) r.bottom = e->workHeight - 1;
        res->confidences[i] = 0;
        res->hits[i] = 0;
        const int32_t pose = faces->pose[i];
        int32_t code = 0;
        bool square = true;
        switch (pose) {
            // These are 16 f - 1 for the families f = 1 to 4, and the code is f: pose 47 gives 1 +
            // (47 >> 4) = 3. Only they carry confidence and hits; other poses keep the zeros set
            // above.
            case 15: case 31: case 47: case 63:
                code = 1 + (pose >> 4);
                res->confidences[i] = faces->confidence[i];
                res->hits[i] = faces->hits[i];
                break;
            // Poses 16 f + 1 and 16 f + 2 share one code, so the family is not told apart in the
            // result.
            case 17: case 18: case 33: case 34: case 49: case 50: case 65: case 66:
                code = ZVK_FOC_PROFILE;
                break;
            // Poses 16 f + 3 to 16 f + 8 split into two codes per family: offsets 3, 5 and 8 take
            // one, offsets 4, 6 and 7 the other. Their boxes stay as clipped and are not made
            // square.
            case 19: case 21: case 24: code = 5; square = false; break;
            case 20: case 22: case 23: code = 12; square = false; break;
            case 35: case 37: case 40: code = 7; square = false; break;
            case 36: case 38: case 39: code = 6; square = false; break;
            case 51: case 53: case 56: code = 11; square = false; break;
            case 52: case 54: case 55: code = 10; square = false; break;
            case 67: case 69: case 72: code = 9; square = false; break;
            case 68: case 70: case 71: code = 8; square = false; break;
            default: code = 0; break;
        }
        if (square) ResizeRectangle(&r, r.left, r.top, r.right, r.bottom, 1.0f);
        res->rects[i] = r;
        res->orientations[i] = code;
    }
    res->count = faces->count < e->maxFaces ? faces->count : e->maxFaces;
}

}  // namespace tzfd

using namespace tzfd;

extern "C" {

int32_t ZVK_InitialFaceEngine(MMemMgr mgr, ZVK_ENGINE* outHandle, int32_t orientationMode,
                              int32_t scale, int32_t maxFaces) {
    // The handle is cleared before any other check, so every later failure leaves the caller with
    // null.
    if (!outHandle) return ZVK_ERR_INVALID;
    *outHandle = nullptr;
    // Far more faces than a picture holds, or a scale beyond what the sum rows carry, is a
    // caller's mistake.
    if (maxFaces < 1 || maxFaces > 4096) return ZVK_ERR_INVALID;
    if (scale < 2) scale = 2;
    if (scale > kMaxScale) return ZVK_ERR_INVALID;
    // An unknown mode falls back to 2 without an error, as a scale below 2 was raised above,
    // whereas a scale that is too large is refused.
    if (orientationMode < 2 || orientationMode > 9) orientationMode = 2;
    Engine* e = static_cast<Engine*>(fpzq_zqAlloc(sizeof(Engine), mgr));
    if (!e) return ZVK_ERR_MEMORY;
    // The failure path depends on this: ReleaseEngine must find null, not stray values, in members
    // not yet filled.
    std::memset(e, 0, sizeof(*e));
    // The arrays have 30 entries beyond what is reported; fpzq_zqFDExpSmooth cuts the count to
    // maxFaces at the end.
    const int32_t N = maxFaces + 30;
    e->own.rects = static_cast<__tag_rect*>(MMemAlloc(mgr, uint32_t(N) * sizeof(__tag_rect)));
    e->own.orientations = static_cast<int32_t*>(MMemAlloc(mgr, uint32_t(N) * 4));
    e->own.confidences = static_cast<int32_t*>(MMemAlloc(mgr, uint32_t(N) * 4));
    e->own.hits = static_cast<int32_t*>(MMemAlloc(mgr, uint32_t(N) * 4));
    // The list record and its six arrays, five of 32-bit words and one of rectangles, share one
    // block, so a single free releases them all.
    const uint32_t listBytes = uint32_t(N) * (5 * 4 + sizeof(__tag_rect));
    uint8_t* fl = static_cast<uint8_t*>(MMemAlloc(mgr, sizeof(FaceList) + listBytes));
    EngineHandle* handle = nullptr;
    // Captures by reference, so it sees whatever has been allocated by the time it is called;
    // handle is still null until the last step.
    auto fail = [&](int32_t code) {
        MMemFree(mgr, fl);
        MMemFree(mgr, handle);
        ReleaseEngine(mgr, e);
        return code;
    };
    if (!e->own.rects || !e->own.orientations || !e->own.confidences || !e->own.hits || !fl)
        return fail(ZVK_ERR_MEMORY);
    std::memset(fl, 0, sizeof(FaceList) + listBytes);
    FaceList* faces = reinterpret_cast<FaceList*>(fl);
    uint8_t* arr = fl + sizeof(FaceList);
    faces->live = reinterpret_cast<int32_t*>(arr);
    faces->verified = faces->live + N;
    faces->rects = reinterpret_cast<__tag_rect*>(faces->verified + N);
    faces->pose = reinterpret_cast<int32_t*>(faces->rects + N);
    faces->confidence = faces->pose + N;
    faces->hits = faces->confidence + N;

    const Layout L = MakeLayout(scale);
    e->pool = fpzq_zqCreateMemManager(static_cast<int32_t>(L.poolBytes), mgr);
    if (!e->pool) return fail(ZVK_ERR_MEMORY);
    FixedPool* pool = e->pool;
    e->skinMap = fpzq_zqCreateImage(L.skin, L.skin, kDepth8U, 1, pool);
    e->patch = fpzq_zqCreateImage(kPatchFull, kPatchFull, kDepth8U, 1, pool);
    // One block is cut into four lists: the large one first, then three of 16384 windows, so list
    // 3 starts 32768 windows after the end of list 0.
    zqSparseWindow* lists = static_cast<zqSparseWindow*>(fpzq_zqAllocMem(
        uint32_t(L.listCap0 + 3 * L.listCap) * sizeof(zqSparseWindow), pool));
    if (!lists) return fail(ZVK_ERR_MEMORY);
    e->windowList[0] = lists;
    e->windowCapacity[0] = L.listCap0;
    for (int32_t i = 1; i < 4; ++i) {
        e->windowList[i] = lists + L.listCap0 + (i - 1) * L.listCap;
        e->windowCapacity[i] = L.listCap;
    }
    const uint32_t planeBytes = ImageBytes(L.side, L.side, kDepth8U) - sizeof(ImageHeader);
    uint8_t* planes = static_cast<uint8_t*>(fpzq_zqAllocMem(4 * planeBytes, pool));
    if (!planes) return fail(ZVK_ERR_MEMORY);
    for (int32_t i = 0; i < 4; ++i) {
        e->planes[i] = fpzq_zqCreateImageHeader(L.side, L.side, kDepth8U, 1, planes, pool);
        if (!e->planes[i]) return fail(ZVK_ERR_MEMORY);
        // The headers were all made with the block's start as data; this moves each to its own
        // plane. With a side and step of 200, plane 2 starts at byte 80000.
        e->planes[i]->data = planes + size_t(i) * e->planes[i]->step * L.side;
    }
    e->grey = fpzq_zqCreateImage(L.S, L.S, kDepth8U, 1, pool);
    e->patchSum = fpzq_zqCreateImage(kPatchFull + 1, kPatchFull + 1, kDepth32S, 1, pool);
    e->sqSum = fpzq_zqCreateImage(kSumRow, L.sqRows, kDepth32S, 1, pool);
    e->shortSum = fpzq_zqCreateImage(kSumRow, L.sumRows, kDepth16S, 1, pool);
    if (!e->skinMap || !e->patch || !e->grey || !e->patchSum || !e->sqSum || !e->shortSum)
        return fail(ZVK_ERR_MEMORY);
    // Defined contents before the first detection writes them.
    std::memset(e->grey->data, 0, size_t(e->grey->step) * L.S);
    // Plane 0 starts the shared block, so this clears all four planes.
    std::memset(e->planes[0]->data, 0, size_t(4) * planeBytes);

    e->haar[0] = fpzq_LoadLUTHidCascade(mgr, nullptr, zqFaceModelTable_smallface, kScaleCount);
    e->haar[1] = fpzq_LoadLUTHidCascade(mgr, nullptr, zqFaceModelTableyaw60_smallface, kScaleCount);
    // The model before it is an input to this load, so the order matters, and a failed first load
    // skips the second. Null entries are caught together in the loop below.
    e->haar[2] = e->haar[1] ? fpzq_LoadLUTHidCascade(mgr, e->haar[1], zqFaceModelTableyawn60_smallface, kScaleCount) : nullptr;
    e->haar[3] = fpzq_LoadLUTHidCascade(mgr, nullptr, zqFaceModelTableRoll30_smallface, kScaleCount);
    e->haar[4] = e->haar[3] ? fpzq_LoadLUTHidCascade(mgr, e->haar[3], zqFaceModelTableRolln30_smallface, kScaleCount) : nullptr;
    e->sparse[0] = fpzq_LoadLUTHidSparseCascade(mgr, nullptr, zqSmallFaceSparseModelTable, kScaleCount);
    e->sparse[1] = fpzq_LoadLUTHidSparseCascade(mgr, nullptr, zqSmallFaceSparseModelTableyaw60, kScaleCount);
    e->sparse[2] = e->sparse[1] ? fpzq_LoadLUTHidSparseCascade(mgr, e->sparse[1], zqSmallFaceSparseModelTableyawn60, kScaleCount) : nullptr;
    e->sparse[3] = fpzq_LoadLUTHidSparseCascade(mgr, nullptr, zqSmallFaceSparseModelTableRoll30, kScaleCount);
    e->sparse[4] = e->sparse[3] ? fpzq_LoadLUTHidSparseCascade(mgr, e->sparse[3], zqSmallFaceSparseModelTableRolln30, kScaleCount) : nullptr;
    for (int32_t i = 0; i < kModels; ++i)
        if (!e->haar[i] || !e->sparse[i]) return fail(ZVK_ERR_MODEL);

    e->scale = scale;
    e->workSize = L.S;
    e->inputFormat = KETH_FORMAT_I420;
    e->inputFactor = e->currentFactor = 1.0f;
    e->orientationMode = orientationMode;
    // Until the first image arrives the engine describes a square picture of the full working size
    // at factor 1, which gives SetScaleRange valid sides.
    e->inputWidth = e->inputHeight = L.S;
    e->workWidth = e->workHeight = L.S;
    e->maxFaces = maxFaces;
    e->priority = 0;
    SetScaleRange(e);

    // The cascades are given the engine's own sum images and planes, so those must exist by now.
    for (int32_t i = 0; i < kModels; ++i)
        zqInitialSparseCascade_32shift(e->sparse[i], e->patchSum, e->sqSum, e->shortSum, e->planes, 0);
    for (int32_t i = 0; i < kModels; ++i) fpzq_zqInitialCascade(e->haar[i], e->patchSum, e->sqSum, e->shortSum);
    // The frontal sparse cascade's last two stages are not run.
    e->sparse[0]->stageCount = e->sparse[0]->stageCount > 2 ? e->sparse[0]->stageCount - 2 : 1;

    // Made last, so that a handle exists only for a complete engine.
    handle = static_cast<EngineHandle*>(MMemAlloc(mgr, sizeof(EngineHandle)));
    if (!handle) return fail(ZVK_ERR_MEMORY);
    handle->engine = e;
    handle->faces = faces;
    handle->result = &e->own;
    *outHandle = handle;
    return ZVK_OK;
}

int32_t ZVK_StillImageFaceDetection(MMemMgr mgr, ZVK_ENGINE h, __tag_KETH_OFFSCREEN* image,
                                    ZVK_FACERES* result, ZVK_PROGRESS progress, uintptr_t userWord,
                                    uintptr_t, uintptr_t) {
    if (!h || !image || !result) return ZVK_ERR_INVALID;
    EngineHandle* handle = static_cast<EngineHandle*>(h);
    Engine* e = handle->engine;
    FaceList* faces = handle->faces;
    // Odd sizes lose their last column or row: 641 becomes 640. The caller's image is changed only
    // once the range check has passed.
    int32_t W = image->width & ~1, H = image->height & ~1;
    if (W < 2 || H < 2 || W > 32766 || H > 32766) return ZVK_ERR_INVALID;
    image->width = W;
    image->height = H;
    // From here on every return sets result->count. A 1400 x 200 image is still searched, 1400 x
    // 198 is not (7 x 198 = 1386). This test comes before the plane and array checks, so such a
    // strip answers ZVK_OK even without them.
    if (W > 7 * H || H > 7 * W) {
        // Nothing is searched in such a strip; the caller still gets a defined result.
        result->count = 0;
        return ZVK_OK;
    }
    if (!ImageUsable(image)) {
        result->count = 0;
        return ZVK_ERR_INVALID;
    }
    if (!result->rects || !result->orientations || !result->confidences || !result->hits) {
        result->count = 0;
        return ZVK_ERR_INVALID;
    }
    if (e->scale < 2) e->scale = 2;
    const float L = 20.0f * e->scale;
    // Images are shrunk to fit but never enlarged. At scale 10, 1280 x 720 gives L = 200 and f =
    // 6.4, hence a working image of 200 x 112 after rounding down to even.
    const float f = (W <= L && H <= L) ? 1.0f : (W > H ? W : H) / L;
    e->familyLock = 0;
    e->widestFace = 0;
    e->currentFamily = 1;
    e->inputFactor = e->currentFactor = f;
    e->inputWidth = W;
    e->inputHeight = H;
    int32_t ww = static_cast<int32_t>(W / f + 0.5f) & ~1, wh = static_cast<int32_t>(H / f + 0.5f) & ~1;
    // The grey image was allocated with workSize pixels a side, so the working size must not pass
    // it.
    if (ww > e->workSize) ww = e->workSize;
    if (wh > e->workSize) wh = e->workSize;
    if (ww < 2) ww = 2;
    if (wh < 2) wh = 2;
    e->workWidth = ww;
    e->workHeight = wh;
    // Only the header shrinks; the buffer was made for the largest working image at half size.
    e->skinMap->width = ww >> 1;
    e->skinMap->height = wh >> 1;
    // Reads workWidth and workHeight, so it must follow their update.
    SetScaleRange(e);
    e->storage = fpzq_zqCreateMemStorage(0, mgr);
    if (!e->storage) {
        result->count = 0;
        return ZVK_ERR_MEMORY;
    }
    faces->count = 0;
    for (int32_t i = 0; i < e->maxFaces; ++i) {
        faces->live[i] = faces->verified[i] = faces->pose[i] = 0;
        faces->rects[i] = {0, 0, 0, 0};
    }
    e->inputFormat = image->format;
    // The conversion gets only the engine, so image, format and factors must be stored before the
    // call.
    e->input = image;
    ZoomFDAndToGray_YUV422(e, nullptr, 1);
    // The code is returned only at the end, so faces listed before a failure still reach the
    // caller.
    const int32_t rc = fpzq_zqHaarDetectObjects(mgr, handle, e->storage, progress, userWord);
    // The face list has its own memory, so the storage can go before the results are mapped.
    fpzq_zqReleaseMemStorage(&e->storage, mgr);
    // Goes through the engine's own arrays because the caller's need room for maxFaces entries
    // only.
    fpzq_zqFDExpSmooth(&e->own, faces, e);
    // The factor in 10 fractional bits: 6.4 becomes 6553, and a right edge of 100 becomes 655300
    // >> 10 = 639.
    const int32_t q = static_cast<int32_t>(f * 1024);
    const int32_t n = e->own.count < e->maxFaces ? e->own.count : e->maxFaces;
    for (int32_t i = 0; i < n; ++i) {
        __tag_rect& r = e->own.rects[i];
        // Products stay in 32 bits: coordinates are below 2^11 and q below 2^16.
        r.left = (r.left * q) >> 10;
        r.top = (r.top * q) >> 10;
        r.right = (r.right * q) >> 10;
        r.bottom = (r.bottom * q) >> 10;
        result->rects[i] = r;
        result->orientations[i] = e->own.orientations[i];
        result->confidences[i] = e->own.confidences[i];
        result->hits[i] = e->own.hits[i];
    }
    result->count = n;
    return rc;
}

int32_t ZVK_UninitialFaceEngine(MMemMgr mgr, ZVK_ENGINE h) {
    if (!h) return ZVK_OK;
    EngineHandle* handle = static_cast<EngineHandle*>(h);
    // The handle goes last, as it holds the pointers to the other two. Its result member points
    // into the engine record and needs no free of its own.
    ReleaseEngine(mgr, handle->engine);
    MMemFree(mgr, handle->faces);
    MMemFree(mgr, handle);
    return ZVK_OK;
}

int32_t ZVK_SetFaceOutPriority(ZVK_ENGINE h, int32_t priority) {
    if (!h) return ZVK_ERR_INVALID;
    // The unsigned cast sends negative values above 2 as well, so they also select 0. The setting
    // stays until the next call, since a detection does not reset it.
    static_cast<EngineHandle*>(h)->engine->priority =
        static_cast<uint32_t>(priority) > 2 ? 0 : priority;
    return ZVK_OK;
}

const pfzqFD_Version* Quillon_Face_Detection_GetVersion(void) {
    // Static, so the pointer stays valid and the caller must not free it. The version string
    // repeats the four numbers, so change both together.
    static const pfzqFD_Version kVersion = {3, 0, 12021, 60, "Quillon_FaceDetection_3.0.12021.60",
                                            "07/25/2013", "tazendo face detection"};
    return &kVersion;
}

}  // extern "C"
