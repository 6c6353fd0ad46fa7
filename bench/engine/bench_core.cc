// The engine core on a burst of 5 frames of 4000 x 3000 in a 60 MiB block: the pipeline and
// every best face pasted, with the time of every step (stamped in the progress call-back)
// and the pool's high-water mark; then the replaceability pass on two threads against the
// same pass on the calling thread alone (split 0). Goals: high-water at most 45 MiB, two
// threads at most 0.7 of one.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/engine.h"
#include "support/burst.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Stamps {
    Clock::time_point start;
    std::vector<std::pair<int32_t, double>> steps;
    _tag_QTZD_ENGINE* engine = nullptr;
    uint32_t blockSize = 0;
    uint32_t minFree = UINT32_MAX;
};

// Largest block the pool can still lend (probed; the pool keeps no count of its own).
uint32_t LargestFree(MMemMgr mgr, uint32_t size) {
    uint32_t lo = 0, hi = size;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo + 1) / 2;
        void* p = MMemAlloc(mgr, mid);
        if (p) {
            MMemFree(mgr, p);
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

int32_t Stamp(int32_t progress, void* user) {
    auto* s = static_cast<Stamps*>(user);
    s->steps.push_back({progress, std::chrono::duration<double, std::milli>(Clock::now() - s->start).count()});
    if (s->engine) s->minFree = std::min(s->minFree, LargestFree(s->engine->memMgr, s->blockSize));
    return 0;
}

double Ms(Clock::time_point a) { return std::chrono::duration<double, std::milli>(Clock::now() - a).count(); }

}  // namespace

int main() {
    tz_burst::Recipe recipe;
    recipe.width = 4000;
    recipe.height = 3000;
    recipe.shifts = {{0, 0}, {18, -12}, {-25, 6}, {12, 31}, {-6, -18}};
    recipe.faces = {{tz_burst::Face::kClosed, tz_burst::Face::kOpen, tz_burst::Face::kBlurred, tz_burst::Face::kOpen},
                  {tz_burst::Face::kOpen, tz_burst::Face::kClosed, tz_burst::Face::kOpen, tz_burst::Face::kOpen},
                  {},
                  {tz_burst::Face::kBlurred, tz_burst::Face::kOpen, tz_burst::Face::kClosed, tz_burst::Face::kOpen},
                  {tz_burst::Face::kOpen, tz_burst::Face::kBlurred, tz_burst::Face::kOpen, tz_burst::Face::kClosed}};
    tz_burst::Burst b(recipe);
    if (!b.ok()) {
        std::fprintf(stderr, "the burst could not be made\n");
        return 1;
    }
    const uint32_t size = 60u << 20;
    std::vector<uint8_t> block(size);
    Stamps stamps;
    stamps.blockSize = size;
    _tag_QTZD_INITCONFIG cfg{block.data(), size, Stamp, &stamps};
    _tag_QTZD_ENGINE* e = nullptr;
    if (QTZD_Init(&e, &cfg) != 0) return 1;
    stamps.engine = e;
    stamps.start = Clock::now();
    _tag_QTZD_FACEINFO* lists = b.Lists();
    const int32_t rc = QTZD_ProcessFrames(e, b.Set(), 0, lists, 10);
    const double pipelineMs = Ms(stamps.start);
    if (rc != 0) {
        std::fprintf(stderr, "pipeline: %d\n", rc);
        return 1;
    }
    // Reports a millisecond or more after the one before, and the last.
    std::printf("step progress at_ms since_last_ms\n");
    double last = 0;
    for (size_t i = 0; i < stamps.steps.size(); ++i) {
        const auto& [p, t] = stamps.steps[i];
        if (t - last >= 1.0 || i + 1 == stamps.steps.size()) std::printf("step %d %.1f %.1f\n", p, t, t - last);
        last = t;
    }
    const Clock::time_point m0 = Clock::now();
    __tag_KETH_OFFSCREEN* out = nullptr;
    for (int p = 0; p < e->personCount; ++p) {
        const _tag_QTZD_REPLACEFACEINFO& r = e->persons->records[p];
        const int32_t m = QTZD_GetResultImg(e, b.Set(), nullptr, p, r.frameIndex[r.bestIndex], &out);
        if (m != 0) {
            std::fprintf(stderr, "merge %d: %d\n", p, m);
            return 1;
        }
        stamps.minFree = std::min(stamps.minFree, LargestFree(e->memMgr, size));
    }
    const double mergeMs = Ms(m0);
    const double highWater = double(size - stamps.minFree) / (1 << 20);
    std::printf("pipeline_ms %.1f merges_ms %.1f persons %d\n", pipelineMs, mergeMs, e->personCount);
    std::printf("pool_high_water_mib %.1f goal 45 %s\n", highWater, highWater <= 45 ? "met" : "missed");

    // The pass alone, its input refreshed by the alignment before every run.
    stamps.engine = nullptr;
    e->progressFn = nullptr;
    const int32_t split = e->split;
    double best[2] = {1e30, 1e30};
    for (int run = 0; run < 3; ++run)
        for (int k = 0; k < 2; ++k) {
            if (QTZD_CalAlignmentInfoFromImage(e, b.Set(), 0, lists, 10) != 0) return 1;
            e->split = k == 0 ? split : 0;
            const Clock::time_point t = Clock::now();
            if (QTZD_CalFaceReplacedInfoFromImage(e, b.Set(), 0, lists, 10) != 0) return 1;
            best[k] = std::min(best[k], Ms(t));
        }
    const double ratio = best[0] / best[1];
    std::printf("pass two_threads_ms %.1f one_thread_ms %.1f ratio %.2f goal 0.7 %s\n", best[0], best[1], ratio,
                ratio <= 0.7 ? "met" : "missed");
    QTZD_UnInit(&e);
    return 0;
}
