// Bursts through the whole pipeline: persons, placeholders, replaceable flags and best
// faces as the scene was made.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "support/burst.h"

namespace {

using tz_burst::Face;

struct Engine {
    _tag_QTZD_ENGINE* e = nullptr;
    std::vector<uint8_t> block;
    explicit Engine(uint32_t bytes = 60u << 20) : block(bytes) {
        _tag_QTZD_INITCONFIG cfg{block.data(), bytes, nullptr, nullptr};
        EXPECT_EQ(QTZD_Init(&e, &cfg), 0);
    }
    ~Engine() { QTZD_UnInit(&e); }
};

TEST(Burst, Explore) {
    tz_burst::Spec spec;
    spec.shifts = {{0, 0}, {3, -2}, {-4, 1}, {2, 5}, {-1, -3}};
    spec.faces = {{Face::kClosed, Face::kOpen, Face::kBlurred, Face::kOpen},
                  {Face::kOpen, Face::kClosed, Face::kOpen, Face::kMissing},
                  {Face::kOpen, Face::kOpen, Face::kOpen, Face::kOpen},
                  {Face::kBlurred, Face::kOpen, Face::kClosed, Face::kOpen},
                  {Face::kOpen, Face::kBlurred, Face::kOpen, Face::kClosed}};
    spec.boxFrame = 2;
    tz_burst::Burst b(spec);
    ASSERT_TRUE(b.ok());
    Engine en;
    _tag_QTZD_FACEINFO* lists = b.Lists();
    ASSERT_EQ(QTZD_ProcessFrames(en.e, b.Set(), 0, lists, 10), 0);
    _tag_QTZD_ENGINE* e = en.e;
    printf("persons %d downscale %d small %dx%d\n", e->personCount, e->downscale, e->smallWidth, e->smallHeight);
    for (int f = 0; f < e->frameCount; ++f) {
        printf("frame %d off %d,%d:", f, e->blockOffsets[f] ? e->blockOffsets[f]->globalDx : 99, e->blockOffsets[f] ? e->blockOffsets[f]->globalDy : 99);
        for (int p = 0; p < e->personCount; ++p) {
            const auto& r = e->faceInfo->lists[f].records[p];
            const auto& rr = e->replaceRects[f * e->personCount + p];
            printf(" [%d,%d,%d,%d u%d e%u s%u sh%u rep%d R%d,%d,%d,%d]", r.rect.left, r.rect.top, r.rect.right, r.rect.bottom, r.undetected, r.eyes, r.smile, r.sharpness, e->replaceable[f * e->personCount + p], rr.left, rr.top, rr.right, rr.bottom);
        }
        printf("\n");
    }
    for (int p = 0; p < e->personCount; ++p) {
        const auto& pr = e->persons->records[p];
        printf("person %d faces %d best %d frame %d\n", p, pr.faceCount, pr.bestIndex, pr.frameIndex[pr.bestIndex]);
    }
}

}  // namespace
