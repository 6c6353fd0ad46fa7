// An engine on its own block, and the checks the burst tests share.
#ifndef TAZENDO_TESTS_ENGINE_CORE_ENGINE_FIXTURE_H
#define TAZENDO_TESTS_ENGINE_CORE_ENGINE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "support/burst.h"

namespace tz_core_test {

struct Engine {
    _tag_QTZD_ENGINE* e = nullptr;
    std::vector<uint8_t> block;
    explicit Engine(uint32_t bytes = 60u << 20, QTZD_ProgressFn fn = nullptr, void* user = nullptr) : block(bytes) {
        _tag_QTZD_INITCONFIG cfg{block.data(), bytes, fn, user};
        EXPECT_EQ(QTZD_Init(&e, &cfg), 0);
    }
    ~Engine() { QTZD_UnInit(&e); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    // Largest block the pool can still lend: a release that was missed shows as less.
    uint32_t LargestFree() const {
        uint32_t lo = 0, hi = uint32_t(block.size());
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo + 1) / 2;
            void* p = MMemAlloc(e->memMgr, mid);
            if (p) {
                MMemFree(e->memMgr, p);
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        return lo;
    }
};

inline bool SameRect(const __tag_rect& a, const __tag_rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Luma, then both chroma planes, of a picture in one of the frame formats.
inline std::vector<uint8_t> Bytes(const __tag_KETH_OFFSCREEN* im) {
    std::vector<uint8_t> out;
    const int w = im->width, h = im->height;
    const bool nv = im->format == KETH_FORMAT_NV12 || im->format == KETH_FORMAT_NV21;
    const int ch = im->format == KETH_FORMAT_I422 ? h : h / 2;
    for (int y = 0; y < h; ++y) out.insert(out.end(), im->plane[0] + size_t(y) * im->pitch[0], im->plane[0] + size_t(y) * im->pitch[0] + w);
    for (int k = 1; k <= (nv ? 1 : 2); ++k)
        for (int y = 0; y < ch; ++y)
            out.insert(out.end(), im->plane[k] + size_t(y) * im->pitch[k], im->plane[k] + size_t(y) * im->pitch[k] + (nv ? 2 * (w / 2) : w / 2));
    return out;
}

}  // namespace tz_core_test

#endif
