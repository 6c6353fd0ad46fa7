// Matrix and image headers over aligned blocks from the engine pool, their release, the
// kit's tables, the Q14 product and the to-zero threshold.
#include <cstring>

#include "engine/align/kit.h"

extern "C" {

// Descriptors and the storage they point to are separate blocks, all drawn from one aligned
// allocator that keeps the pool's own address in front of each block, so they must go back through
// the matching free. A matrix keeps a reference count at the head of its data block; an image has
// no count and records its block in the header. Functions that take an untyped array first test
// whether it is a matrix or an image. Image input to the threshold passes through a borrowed
// matrix view, which owns nothing and needs no release.
const int8_t icmDepthToType[18] = {-1, -1, 0, 1, 2, 3, -1, -1, 5, 4, -1, -1, -1, -1, -1, -1, 6, -1};

// Bytes per pixel, indexed by type & 31: the low three bits are the depth code, the next two the
// channel count less one. Type 20 is depth code 4 with three channels, hence 12 bytes. Depth code
// 7 has size 0, which QTZDcmCreateMatHeader uses to refuse it.
const int32_t icmPixSize[32] = {1, 1, 2, 2, 4, 4, 8,  0, 2, 2, 4,  4,  8,  8,  16, 0,
                                3, 3, 6, 6, 12, 12, 24, 0, 4, 4, 8, 8, 16, 16, 32, 0};

// Entry i is i * 16384, an 8-bit sample in Q14, so 255 gives 4177920. The macros must bracket (i),
// because arguments such as i + 3 are passed in.
const int32_t icm8x32fpTab[256] = {
#define TZ_Q(i) (i) * 16384
#define TZ_Q4(i) TZ_Q(i), TZ_Q(i + 1), TZ_Q(i + 2), TZ_Q(i + 3)
#define TZ_Q16(i) TZ_Q4(i), TZ_Q4(i + 4), TZ_Q4(i + 8), TZ_Q4(i + 12)
#define TZ_Q64(i) TZ_Q16(i), TZ_Q16(i + 16), TZ_Q16(i + 32), TZ_Q16(i + 48)
    TZ_Q64(0), TZ_Q64(64), TZ_Q64(128), TZ_Q64(192)
#undef TZ_Q64
#undef TZ_Q16
#undef TZ_Q4
#undef TZ_Q
};

const int32_t QTZDkerX[3] = {-16384, 0, 16384};
// Taps in the ratio 3:10:3. They add up to 8192, one half in Q14.
const int32_t QTZDkerY[3] = {1536, 5120, 1536};

// The raw address sits pointer-sized just before the aligned block, so the block starts at
// least sizeof(void*) + 1 bytes into what the pool gave.
void* QTZDcmAlloc(MMemMgr mgr, uint32_t size) {
    if (size > tz_kit::kMaxBlock) return nullptr;
    // Pointer size plus 32 is exactly the largest shift the rounding below can make, so size
    // usable bytes remain in either case.
    const uint32_t extra = uint32_t(sizeof(void*)) + (size < 4096 ? 32u : 64u);
    uint8_t* raw = static_cast<uint8_t*>(MMemAlloc(mgr, size + extra));
    if (raw == nullptr) return nullptr;
    // With 8-byte pointers, a raw address ending in 0x08 becomes 0x30 and rounds down to 0x20,
    // which is 24 bytes in.
    const uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + 32) & ~uintptr_t(31);
    uint8_t* block = raw + (at - reinterpret_cast<uintptr_t>(raw));
    std::memcpy(block - sizeof(void*), &raw, sizeof(void*));
    return block;
}

// Accepts only blocks from QTZDcmAlloc, since it reads the raw address from the bytes before the
// block. The caller's pointer is cleared, so a second call through the same variable does nothing.
void QTZDcmFree(MMemMgr mgr, void** block) {
    if (block == nullptr || *block == nullptr) return;
    uint8_t* p = static_cast<uint8_t*>(*block);
    void* raw;
    std::memcpy(&raw, p - sizeof(void*), sizeof(void*));
    *block = nullptr;
    MMemFree(mgr, raw);
}

QTZDcmMat* QTZDcmInitMatHeader(QTZDcmMat* mat, int32_t rows, int32_t cols, int32_t type, void* data,
                               int32_t step) {
    if (mat == nullptr || rows < 1 || cols < 1) return nullptr;
    // A single row needs no step and stores 0, so code that sizes data from step must handle 0
    // itself, as QTZDcmCreateData does.
    const int64_t minStep = rows == 1 ? 0 : int64_t(cols) * icmPixSize[type & 31];
    if (minStep > INT32_MAX) return nullptr;
    uint32_t t = QTZDCM_MAT_MARK | uint32_t(type & 31);
    int32_t s;
    if (step == 0 || step == 0x7FFFFFFF) {
        s = int32_t(minStep);
        t |= QTZDCM_MAT_CONTINUOUS;
    } else {
        if (step < minStep) return nullptr;
        s = rows == 1 ? 0 : step;
        // Continuous means no padding between rows: 5 columns of type 16 need 15 bytes, so step 15
        // sets the flag and step 16 does not.
        if (s == minStep) t |= QTZDCM_MAT_CONTINUOUS;
    }
    mat->type = t;
    mat->step = s;
    // A null count marks the data as borrowed; releasing this header drops the pointer without
    // freeing it.
    mat->refCount = nullptr;
    mat->data = static_cast<uint8_t*>(data);
    mat->rows = rows;
    mat->cols = cols;
    return mat;
}

QTZDcmMat* QTZDcmCreateMatHeader(MMemMgr mgr, int32_t rows, int32_t cols, int32_t type) {
    if (rows < 1 || cols < 1) return nullptr;
    const int64_t rowBytes = int64_t(cols) * icmPixSize[type & 31];
    // This also bounds the row size of one-row matrices, for which QTZDcmInitMatHeader skips the
    // test. Once it passes, the init call below cannot fail, so its result is not checked.
    if (rowBytes < 1 || rowBytes > INT32_MAX) return nullptr;
    QTZDcmMat* m = static_cast<QTZDcmMat*>(QTZDcmAlloc(mgr, sizeof(QTZDcmMat)));
    if (m == nullptr) return nullptr;
    QTZDcmInitMatHeader(m, rows, cols, type, nullptr, 0);
    return m;
}

int32_t QTZDcmCreateData(MMemMgr mgr, void* arr) {
    if (arr == nullptr) return QTZDCM_ERR_UNSUPPORTED;
    if (tz_kit::IsMat(arr)) {
        QTZDcmMat* m = static_cast<QTZDcmMat*>(arr);
        if (m->data != nullptr) return QTZDCM_ERR_UNSUPPORTED;
        const int64_t step = m->step != 0 ? m->step : int64_t(m->cols) * icmPixSize[m->type & 31];
        // The count takes the first 4 of 32 lead bytes, which keeps the data 32-aligned. Ten rows
        // of step 16 ask for 196 bytes.
        const int64_t bytes = int64_t(m->rows) * step + 36;
        if (m->rows < 1 || step < 0 || bytes > int64_t(tz_kit::kMaxBlock)) return QTZDCM_ERR_NULL;
        uint8_t* block = static_cast<uint8_t*>(QTZDcmAlloc(mgr, uint32_t(bytes)));
        if (block == nullptr) return QTZDCM_ERR_NULL;
        m->refCount = reinterpret_cast<int32_t*>(block);
        *m->refCount = 1;
        m->data = block + 32;  // the block is 32-aligned: the next boundary after the count
        return 0;
    }
    if (tz_kit::IsImage(arr)) {
        QTZDcmImage* img = static_cast<QTZDcmImage*>(arr);
        // Existing storage is refused rather than replaced, so the old block is not lost.
        if (img->pixels != nullptr || img->block != nullptr) return QTZDCM_ERR_UNSUPPORTED;
        if (img->imageSize < 0) return QTZDCM_ERR_NULL;
        uint8_t* block = static_cast<uint8_t*>(QTZDcmAlloc(mgr, uint32_t(img->imageSize)));
        if (block == nullptr) return QTZDCM_ERR_NULL;
        img->pixels = block;
        img->block = block;
        return 0;
    }
    return QTZDCM_ERR_UNSUPPORTED;
}

QTZDcmMat* QTZDcmCreateMat(MMemMgr mgr, int32_t rows, int32_t cols, int32_t type) {
    QTZDcmMat* m = QTZDcmCreateMatHeader(mgr, rows, cols, type);
    if (m == nullptr) return nullptr;
    // On failure the release also sets m to null, so the return below reports it.
    if (QTZDcmCreateData(mgr, m) != 0) QTZDcmReleaseMat(mgr, &m);
    return m;
}

QTZDcmImage* QTZDcmInitImageHeader(QTZDcmImage* img, int32_t width, int32_t height, uint32_t depth,
                                   int32_t channels, int32_t origin, int32_t align) {
    if (img == nullptr) return nullptr;
    // The header is cleared before the arguments are checked, so a refused call still wipes what
    // it held.
    std::memset(img, 0, sizeof(*img));
    img->headerSize = 40;
    const bool depthOk = depth == 1 || depth == 8 || depth == 16 || depth == 32 ||
                         depth == (QTZDCM_DEPTH_SIGN | 8) || depth == (QTZDCM_DEPTH_SIGN | 16) ||
                         depth == (QTZDCM_DEPTH_SIGN | 32);
    if (width < 0 || height < 0 || !depthOk || channels < 0 || (align != 4 && align != 8)) return nullptr;
    if (channels < 1) channels = 1;
    const int64_t bits = int64_t(width) * channels * int64_t(depth & ~QTZDCM_DEPTH_SIGN);
    // Bits round up to bytes, then to the alignment: width 5 with 3 channels of 8 bits is 15
    // bytes, and align 4 makes the step 16.
    const int64_t rowStep = (((bits + 7) >> 3) + align - 1) & ~int64_t(align - 1);
    // Testing rowStep first keeps its product with height within 64 bits.
    if (rowStep > INT32_MAX || rowStep * height > INT32_MAX) return nullptr;
    img->channels = channels;
    img->depth = depth;
    img->origin = origin;
    img->width = width;
    img->height = height;
    img->rowStep = int32_t(rowStep);
    img->imageSize = int32_t(rowStep * height);
    return img;
}

QTZDcmImage* QTZDcmCreateImageHeader(MMemMgr mgr, int32_t width, int32_t height, uint32_t depth,
                                     int32_t channels) {
    void* block = QTZDcmAlloc(mgr, sizeof(QTZDcmImage));
    if (block == nullptr) return nullptr;
    QTZDcmImage* img = QTZDcmInitImageHeader(static_cast<QTZDcmImage*>(block), width, height, depth, channels, 0, 4);
    if (img == nullptr) QTZDcmFree(mgr, &block);
    return img;
}

QTZDcmImage* QTZDcmCreateImage(MMemMgr mgr, int32_t width, int32_t height, uint32_t depth, int32_t channels) {
    QTZDcmImage* img = QTZDcmCreateImageHeader(mgr, width, height, depth, channels);
    if (img == nullptr) return nullptr;
    if (QTZDcmCreateData(mgr, img) != 0) QTZDcmReleaseImage(mgr, &img);
    return img;
}

// A matrix comes back as itself and store stays untouched; an image is described in store, which
// must outlive the result. An image with zero width or height yields null, because the matrix
// header needs at least one row and column.
QTZDcmMat* QTZDcmGetMat(const void* arr, QTZDcmMat* store) {
    if (arr == nullptr) return nullptr;
    if (tz_kit::IsMat(arr)) return const_cast<QTZDcmMat*>(static_cast<const QTZDcmMat*>(arr));
    if (!tz_kit::IsImage(arr) || store == nullptr) return nullptr;
    const QTZDcmImage* img = static_cast<const QTZDcmImage*>(arr);
    const uint32_t d = img->depth;
    // Depth 8 gives index 2 and code 0, signed 16 gives index 5 and code 3, and depth 1 gives
    // index 0, whose -1 refuses it.
    const uint32_t index = ((d & 255u) >> 2) + ((d & QTZDCM_DEPTH_SIGN) ? 1u : 0u);
    if (index >= sizeof(icmDepthToType)) return nullptr;
    const int code = icmDepthToType[index];
    if (code < 0 || img->channels < 1 || img->channels > 4) return nullptr;
    return QTZDcmInitMatHeader(store, img->height, img->width, code + 8 * (img->channels - 1), img->pixels,
                               img->rowStep);
}

void QTZDcmGetSize(QTZDcmSize* size, const void* arr) {
    if (size == nullptr) return;
    // Zeroed first, so a null or unrecognised array reports 0 by 0.
    size->width = size->height = 0;
    if (arr == nullptr) return;
    if (tz_kit::IsMat(arr)) {
        const QTZDcmMat* m = static_cast<const QTZDcmMat*>(arr);
        size->width = m->cols;
        size->height = m->rows;
    } else if (tz_kit::IsImage(arr)) {
        const QTZDcmImage* img = static_cast<const QTZDcmImage*>(arr);
        size->width = img->width;
        size->height = img->height;
    }
}

void QTZDcmReleaseDataRef(MMemMgr mgr, QTZDcmMat* mat) {
    if (mat == nullptr || !tz_kit::IsMat(mat)) return;
    mat->data = nullptr;
    if (mat->refCount != nullptr && --*mat->refCount == 0) {
        // The count sits at the start of the data block, so its address is the one to free.
        void* block = mat->refCount;
        QTZDcmFree(mgr, &block);
    }
    mat->refCount = nullptr;
}

void QTZDcmReleaseData(MMemMgr mgr, void* arr) {
    if (arr == nullptr) return;
    if (tz_kit::IsMat(arr)) {
        QTZDcmReleaseDataRef(mgr, static_cast<QTZDcmMat*>(arr));
    } else if (tz_kit::IsImage(arr)) {
        QTZDcmImage* img = static_cast<QTZDcmImage*>(arr);
        // Frees block, not pixels: an image whose pixels were set from elsewhere has a null block
        // and keeps them allocated.
        void* block = img->block;
        QTZDcmFree(mgr, &block);
        img->pixels = nullptr;
        img->block = nullptr;
    }
}

void QTZDcmReleaseImageHeader(MMemMgr mgr, QTZDcmImage** img) {
    if (img == nullptr || *img == nullptr) return;
    void* block = *img;
    *img = nullptr;
    QTZDcmFree(mgr, &block);
}

void QTZDcmReleaseImage(MMemMgr mgr, QTZDcmImage** img) {
    if (img == nullptr || *img == nullptr) return;
    QTZDcmImage* p = *img;
    *img = nullptr;
    // The data goes first, because the pointer to it lives in the header freed next.
    QTZDcmReleaseData(mgr, p);
    QTZDcmReleaseImageHeader(mgr, &p);
}

void QTZDcmReleaseMat(MMemMgr mgr, QTZDcmMat** mat) {
    if (mat == nullptr || *mat == nullptr) return;
    QTZDcmMat* m = *mat;
    *mat = nullptr;
    if (!tz_kit::IsMat(m)) return;
    QTZDcmReleaseDataRef(mgr, m);
    void* block = m;
    QTZDcmFree(mgr, &block);
}

// Unsigned arithmetic: the sum wraps as the 32-bit form does, without signed overflow.
int32_t QTZDQV_Mul(int32_t a, int32_t b) {
    // Splits each factor as high * 16384 + low, so no partial product needs 64 bits. For 24576 *
    // 8192 (1.5 * 0.5) the terms are 0 + 8192 + 0 + 4096 = 12288, or 0.75. The arithmetic shift
    // makes negative results round down: -1 * 1 gives -1.
    const uint32_t aH = uint32_t(a >> 14), aL = uint32_t(a & 0x3FFF);
    const uint32_t bH = uint32_t(b >> 14), bL = uint32_t(b & 0x3FFF);
    const uint32_t r = aL * bH + bL * aH + ((aH * bH) << 14) + ((aL * bL) >> 14);
    return int32_t(r);
}

int32_t QTZDcmThreshold(const void* src, void* dst, int32_t level) {
    QTZDcmMat sStore, dStore;
    const QTZDcmMat* s = QTZDcmGetMat(src, &sStore);
    QTZDcmMat* d = QTZDcmGetMat(dst, &dStore);
    if (s == nullptr || d == nullptr || s->data == nullptr || d->data == nullptr) return QTZDCM_ERR_NULL;
    const uint32_t st = s->type & 31u, dt = d->type & 31u;
    // Only depth code 4 passes, which is what allows the rows to be read as int32_t below.
    if ((st & 7u) != (dt & 7u) || (st & 7u) != 4u) return QTZDCM_ERR_DEPTH;
    if (st != dt) return QTZDCM_ERR_TYPE;
    if (s->rows != d->rows || s->cols != d->cols) return QTZDCM_ERR_SIZES;
    const int64_t n = int64_t(s->cols) * ((st >> 3) + 1);
    for (int32_t y = 0; y < s->rows; ++y) {
        const int32_t* a = reinterpret_cast<const int32_t*>(s->data + int64_t(y) * s->step);
        int32_t* b = reinterpret_cast<int32_t*>(d->data + int64_t(y) * d->step);
        // The comparison is strict: at level 10, a 10 becomes 0 and an 11 stays. Each element is
        // read before it is written, so src and dst may be the same array.
        for (int64_t x = 0; x < n; ++x) b[x] = a[x] > level ? a[x] : 0;
    }
    return 0;
}

}  // extern "C"
