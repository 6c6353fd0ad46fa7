// Helpers shared by the matrix kit, the corner finder and the flow (private to align/).
#ifndef TAZENDO_ENGINE_ALIGN_KIT_H
#define TAZENDO_ENGINE_ALIGN_KIT_H

#include <cstdint>

#include "engine/engine.h"

namespace tz_kit {

constexpr uint32_t kMaxBlock = 0x40000000u;

inline bool IsMat(const void* arr) {
    return (static_cast<const QTZDcmMat*>(arr)->type & 0xFFFF0000u) == QTZDCM_MAT_MARK;
}
inline bool IsImage(const void* arr) { return static_cast<const QTZDcmImage*>(arr)->headerSize == 40; }

// Bytes from one row to the next of a matrix view (a one-row matrix stores 0).
inline int64_t RowBytes(const QTZDcmMat& m) {
    return m.step != 0 ? m.step : int64_t(m.cols) * icmPixSize[m.type & 31];
}

// Index mirrored about the edge sample without repeating it, for a dimension of n >= 1.
inline int32_t Reflect101(int32_t i, int32_t n) {
    if (n == 1) return 0;
    while (i < 0 || i >= n) i = i < 0 ? -i : 2 * (n - 1) - i;
    return i;
}

// One aligned block from QTZDcmAlloc, given back when the owner goes out of scope.
class OwnedBlock {
public:
    explicit OwnedBlock(MMemMgr mgr) : mgr_(mgr) {}
    ~OwnedBlock() { QTZDcmFree(mgr_, &p_); }
    OwnedBlock(const OwnedBlock&) = delete;
    OwnedBlock& operator=(const OwnedBlock&) = delete;
    // NULL when the block cannot be had (sizes above the kit's limit included).
    void* Take(int64_t bytes) {
        p_ = bytes >= 0 && bytes <= int64_t(kMaxBlock) ? QTZDcmAlloc(mgr_, uint32_t(bytes)) : nullptr;
        return p_;
    }
    void* get() const { return p_; }

private:
    MMemMgr mgr_;
    void* p_ = nullptr;
};

inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The corner finder's response of every pixel of an 8-bit single-channel matrix of at
// least 3 x 3, written row after row into map; best receives the largest (at least 0).
// 0, or the code of a stripe block or filter set-up that failed.
int32_t CornerResponse(MMemMgr mgr, const QTZDcmMat& m, int32_t* map, int64_t mapStride, int32_t* best);

}  // namespace tz_kit

#endif
