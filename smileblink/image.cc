// Aligned blocks on a memory manager, and the image and matrix headers of the runtime.
#include <cstring>

#include "smileblink/smileblink.h"

namespace {

// Must stay a power of two: allocation rounds down with the mask kAlign - 1, and freeing tests the
// same low bits.
constexpr uint32_t kAlign = 32;
// With requests capped at 1 GiB, adding the alignment room cannot wrap a 32-bit size.
constexpr uint32_t kMaxAlloc = 0x40000000u;

// Row pitch in bytes, a multiple of 4; 0 when it does not fit an i32.
int32_t RowPitch(int32_t width, uint32_t depth, int32_t channels) {
    // Bit 31 of depth is only the signed flag and is masked off before it can count as bits. A
    // width of 49 with 8 bits and one channel gives 392 bits, rounded up to 13 words, so the pitch
    // is 52.
    const uint64_t bits = uint64_t(uint32_t(width)) * uint32_t(channels) * (depth & 0x7FFFFFFFu);
    const uint64_t pitch = ((bits + 31) >> 5) << 2;
    return pitch > 0x7FFFFFFFu ? 0 : int32_t(pitch);
}

// Runs before RowPitch in both creators, because RowPitch casts width and channels to unsigned and
// would take a negative value for a huge one.
bool ValidImageShape(int32_t width, int32_t height, uint32_t depth, int32_t channels) {
    const uint32_t bits = depth & 0x7FFFFFFFu;
    return width > 0 && height > 0 && channels >= 1 && channels <= 4 &&
           (bits == 8 || bits == 16 || bits == 32 || bits == 64);
}

// Element type by ((depth & 255) >> 2) + signed: 8U 0, 8S 1, 16S 2, 32F 4, 32S 3, 64F 5.
const uint8_t jcvDepthToType[18] = {255, 255, 0, 1, 255, 2, 255, 255, 4, 3,
                                    255, 255, 255, 255, 255, 255, 5, 6};
// Bytes per channel, indexed by the low three bits of the element type.
const int32_t jcvPixSize[8] = {1, 1, 2, 4, 4, 8, 8, 0};

}  // namespace

extern "C" {

void* YOVRI_qzqAlloc(uint32_t size, MMemMgr mgr) {
    if (size > kMaxAlloc) return nullptr;
    // The offset below is at most 8 + kAlign = 40 bytes, so this room covers the block at any raw
    // address. For raw 0x1008 the sum is 0x1030, rounded down to 0x1020, and the raw address is
    // kept at 0x1018.
    const uint32_t extra = size >= 4096 ? 8 + 2 * kAlign : 8 + kAlign;
    void* raw = MMemAlloc(mgr, size + extra);
    if (!raw) return nullptr;
    // At least one pointer of room below the aligned block keeps the raw address.
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + 8 + kAlign) & ~uintptr_t(kAlign - 1);
    void** slot = reinterpret_cast<void**>(aligned) - 1;
    *slot = raw;
    return reinterpret_cast<void*>(aligned);
}

// Takes the address of the pointer so that it can be cleared, which makes a second call on the
// same variable do nothing.
void YOVRI_qzqFree(void** block, MMemMgr mgr) {
    if (!block || !*block) return;
    // YOVRI_qzqAlloc returns only multiples of 32, so another address has no raw pointer below it;
    // it is neither freed nor cleared.
    if (reinterpret_cast<uintptr_t>(*block) & (kAlign - 1)) return;
    void* raw = reinterpret_cast<void**>(*block)[-1];
    MMemFree(mgr, raw);
    *block = nullptr;
}

// Byte 0 of the returned block records its origin: 1 for the preferred manager, 0 for the
// fallback. The caller's own size bytes therefore start at byte 1.
void* YOVRI_SramAlloc(uint32_t size, MMemMgr fallback, MMemMgr preferred) {
    // size + 1 would wrap to 0 here.
    if (size == 0xFFFFFFFFu) return nullptr;
    uint8_t* p = static_cast<uint8_t*>(MMemAlloc(preferred, size + 1));
    if (p) {
        p[0] = 1;
        return p;
    }
    p = static_cast<uint8_t*>(MMemAlloc(fallback, size + 1));
    if (p) p[0] = 0;
    return p;
}

// Allocates the header alone and points it at the caller's pixels, which are not copied and must
// outlive it. The pitch is computed, so those rows must already be padded to 4 bytes.
YOVRI_IMAGE* YOVRI_qzqCreateImageHeader(int32_t width, int32_t height, uint32_t depth,
                                        int32_t channels, uint8_t* pixels, MMemMgr mgr) {
    if (!ValidImageShape(width, height, depth, channels)) return nullptr;
    const int32_t pitch = RowPitch(width, depth, channels);
    if (pitch == 0) return nullptr;
    YOVRI_IMAGE* h = static_cast<YOVRI_IMAGE*>(YOVRI_qzqAlloc(sizeof(YOVRI_IMAGE), mgr));
    if (!h) return nullptr;
    *h = YOVRI_IMAGE{uint32_t(sizeof(YOVRI_IMAGE)), width, height, depth, channels, pitch, pixels};
    return h;
}

// Header and pixels share one block, with the pixels directly behind the header, so a single free
// releases both. The pixels are not cleared.
YOVRI_IMAGE* YOVRI_qzqCreateImage(int32_t width, int32_t height, uint32_t depth,
                                  int32_t channels, MMemMgr mgr) {
    if (!ValidImageShape(width, height, depth, channels)) return nullptr;
    const int32_t pitch = RowPitch(width, depth, channels);
    // Computed in 64 bits so that a large pitch times height is compared with the limit before it
    // is narrowed.
    const uint64_t bytes = uint64_t(uint32_t(pitch)) * uint32_t(height) + sizeof(YOVRI_IMAGE);
    if (pitch == 0 || bytes > kMaxAlloc) return nullptr;
    YOVRI_IMAGE* h = static_cast<YOVRI_IMAGE*>(YOVRI_qzqAlloc(uint32_t(bytes), mgr));
    if (!h) return nullptr;
    *h = YOVRI_IMAGE{uint32_t(sizeof(YOVRI_IMAGE)), width, height, depth, channels, pitch,
                     reinterpret_cast<uint8_t*>(h + 1)};
    return h;
}

void YOVRI_qzqReleaseImageHeader(YOVRI_IMAGE** image, MMemMgr mgr) {
    if (!image) return;
    void* p = *image;
    YOVRI_qzqFree(&p, mgr);
    *image = static_cast<YOVRI_IMAGE*>(p);
}

void YOVRI_qzqReleaseImage(YOVRI_IMAGE** image, MMemMgr mgr) { YOVRI_qzqReleaseImageHeader(image, mgr); }

// Writes width, then height; a null or unrecognised header gives 0, 0.
void YOVRI_qzqGetSize(int32_t out[2], const void* header) {
    out[0] = out[1] = 0;
    if (!header) return;
    const uint32_t word0 = *static_cast<const uint32_t*>(header);
    // The first word tells the two kinds apart: an image starts with its own structure size, a
    // matrix with 0x4242 in its upper half.
    if (word0 == sizeof(YOVRI_IMAGE)) {
        const YOVRI_IMAGE* img = static_cast<const YOVRI_IMAGE*>(header);
        out[0] = img->width;
        out[1] = img->height;
    } else if ((word0 & 0xFFFF0000u) == 0x42420000u) {
        const YOVRI_MAT* m = static_cast<const YOVRI_MAT*>(header);
        out[0] = m->cols;
        out[1] = m->rows;
    }
}

// A matrix with data is returned as it is and the matrix argument stays untouched. An image is
// described in the matrix argument, which then shares the image's pixels and owns nothing.
YOVRI_MAT* YOVRI_qzqGetMat(const void* header, YOVRI_MAT* matrix, int32_t* coi) {
    if (coi) *coi = 0;
    if (!header) return nullptr;
    const uint32_t word0 = *static_cast<const uint32_t*>(header);
    if ((word0 & 0xFFFF0000u) == 0x42420000u) {
        const YOVRI_MAT* m = static_cast<const YOVRI_MAT*>(header);
        return m->data ? const_cast<YOVRI_MAT*>(m) : nullptr;
    }
    if (word0 != sizeof(YOVRI_IMAGE) || !matrix) return nullptr;
    const YOVRI_IMAGE* img = static_cast<const YOVRI_IMAGE*>(header);
    if (!img->imageData || img->width <= 0 || img->height <= 0 || img->nChannels < 1 || img->nChannels > 4)
        return nullptr;
    // Signed 16-bit gives (16 >> 2) + 1 = 5 and maps to type 2; unsigned 16-bit gives 4, which
    // holds 255 and is refused.
    const uint32_t index = ((img->depth & 255) >> 2) + ((img->depth & 0x80000000u) ? 1 : 0);
    if (index >= sizeof jcvDepthToType || jcvDepthToType[index] == 255) return nullptr;
    // The channel count less one sits above the three type bits: three channels of 8U give 0 + 8 *
    // 2 = 16.
    const uint32_t elemType = jcvDepthToType[index] + 8u * uint32_t(img->nChannels - 1);
    const int32_t elemSize = jcvPixSize[elemType & 7] * img->nChannels;
    const int32_t step = img->height == 1 ? 0 : img->widthStep;
    uint32_t type = 0x42420000u | elemType;
    // Bit 0x200 marks rows that follow each other without padding. An 8U row of 48 pixels has
    // pitch 48 and sets it; one of 49 has pitch 52 and does not. A single row has step 0 and
    // counts as gapless.
    if (int64_t(step) == int64_t(img->width) * elemSize || step == 0) type |= 0x200u;
    *matrix = YOVRI_MAT{type, step, 0, img->imageData, img->height, img->width};
    return matrix;
}

}  // extern "C"
