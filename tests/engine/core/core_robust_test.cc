// Hostile inputs through the pipeline and the merges: seeded random face lists (boxes
// anywhere, inside out or huge, every orientation code, 0 to 50 faces) on flat, noise and
// shifted frames from 2 x 2 up. Every call answers a code and reads nothing outside.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/engine.h"
#include "support/scene.h"

namespace {

// ptrs points at the descriptors inside images, and set at the data of ptrs. Both vectors must be
// complete before their addresses are taken, as growing them may move the elements.
struct Frames {
    std::vector<tz_scene::Image> images;
    std::vector<__tag_KETH_OFFSCREEN*> ptrs;
    _tag_QTZD_IMAGESET set{};
};

tz_scene::Picture Make(int w, int h, int kind, int shift, std::mt19937& rng) {
    tz_scene::Picture p;
    p.width = w;
    p.height = h;
    const size_t n = size_t(w) * size_t(h);
    p.y.resize(n);
    p.u.assign(n, 128);
    p.v.assign(n, 128);
    // The same seed gives each frame of a round the same scene, so kind 2 frames are shifted views
    // of it. The margin of 8 covers the largest shift: frame 3 has shift 6 and reads up to column
    // w + 5 and row h + 1.
    tz_scene::Scene base(w + 8, h + 8, 11);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t v = 100;
            if (kind == 1) v = uint8_t(rng() & 0xFF);
            if (kind == 2) v = base.picture.y[base.picture.index(x + shift, y + (shift & 3))];
            p.y[p.index(x, y)] = v;
        }
    return p;
}

int32_t RandomCoord(std::mt19937& rng, int size) {
    switch (rng() % 6) {
        case 0: return int32_t(rng());  // anywhere in the 32-bit range
        case 1: return -int32_t(rng() % 1000);
        case 2: return size + int32_t(rng() % 50);
        // Three of the six cases land here, so about half the coordinates lie in 0 to size, with
        // size itself included for boxes that end on the picture's edge.
        default: return int32_t(rng() % uint32_t(size + 1));
    }
}

TEST(Robust, RandomListsOnSmallFrames) {
    // The fixed seed makes failures repeatable. Everything draws from this one generator, so an
    // added or removed draw changes all the input after it.
    std::mt19937 rng(20261231);
    const uint32_t formats[] = {KETH_FORMAT_I420, KETH_FORMAT_I422, KETH_FORMAT_NV12, KETH_FORMAT_NV21};
    const int sizes[][2] = {{2, 2}, {3, 5}, {4, 4}, {17, 9}, {64, 48}, {160, 120}};
    int ran = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const int* sz = sizes[rng() % 6];
        const int count = 1 + int(rng() % 4);
        const uint32_t format = formats[rng() % 4];
        Frames fr;
        for (int f = 0; f < count; ++f)
            fr.images.push_back(tz_scene::ToFormat(Make(sz[0], sz[1], int(rng() % 3), f * 2, rng), format));
        for (auto& im : fr.images) fr.ptrs.push_back(&im.desc);
        // Only a later frame loses its picture, never frame 0: with three frames the index is 1 or
        // 2.
        if (count > 2 && rng() % 4 == 0) fr.ptrs[size_t(1 + rng() % (count - 1))] = nullptr;
        fr.set = {fr.ptrs.data(), int32_t(rng() % 8 == 0), int32_t(rng() % 10) - 1, count};
        std::vector<std::vector<_tag_QTZD_FACERECORD>> recs;
        recs.resize(size_t(count));
        std::vector<_tag_QTZD_FACELIST> lists;
        lists.resize(size_t(count));
        for (int f = 0; f < count; ++f) {
            // About a third of the lists have up to 50 faces, the rest at most 3.
            const int faces = rng() % 3 == 0 ? int(rng() % 51) : int(rng() % 4);
            for (int i = 0; i < faces; ++i) {
                _tag_QTZD_FACERECORD r{};
                r.rect = {RandomCoord(rng, sz[0]), RandomCoord(rng, sz[1]), RandomCoord(rng, sz[0]),
                          RandomCoord(rng, sz[1])};
                r.orient = int32_t(rng() % 15);
                recs[size_t(f)].push_back(r);
            }
            // The pointer is taken after the frame's last push_back, which could have moved the
            // records.
            lists[size_t(f)] = {recs[size_t(f)].empty() ? nullptr : recs[size_t(f)].data(), int32_t(faces)};
        }
        _tag_QTZD_FACEINFO info{lists.data(), count};
        _tag_QTZD_ENGINE* e = nullptr;
        // The engine works in this block, so it must stay alive until QTZD_UnInit at the end of
        // the round.
        std::vector<uint8_t> block(24u << 20);
        _tag_QTZD_INITCONFIG cfg{block.data(), uint32_t(block.size()), nullptr, nullptr};
        ASSERT_EQ(QTZD_Init(&e, &cfg), 0);
        const int32_t maxFaces = 1 + int32_t(rng() % 50);
        const int32_t rc = QTZD_ProcessFrames(e, &fr.set, 0, &info, maxFaces);
        EXPECT_TRUE(rc == 0 || rc == 2 || rc == 3 || rc == 4 || rc == 5 || rc == 17) << rc;
        if (rc == 0) {
            ++ran;
            EXPECT_GE(e->personCount, 1);
            __tag_KETH_OFFSCREEN* out = nullptr;
            for (int k = 0; k < 6; ++k) {
                // One past both ends: with two persons p runs from -1 to 2, and with three frames
                // f runs from -1 to 3.
                const int32_t p = int32_t(rng() % uint32_t(e->personCount + 2)) - 1;
                const int32_t f = int32_t(rng() % uint32_t(count + 2)) - 1;
                const int32_t m = QTZD_GetResultImg(e, &fr.set, &info, p, f, &out);
                EXPECT_TRUE(m == 0 || m == 2 || m == 4 || m == 5) << m;
            }
            // The second person may repeat 0 or 1 or be past the end, and frame 1 doesn't exist in
            // a one-frame round, so repeated and bad pairs occur too.
            const int32_t persons[3] = {0, int32_t(rng() % 3), 1}, frames[3] = {int32_t(rng() % uint32_t(count)), 0, 1};
            const int32_t m = QTZD_GetResultImages(e, &fr.set, &info, persons, frames, 3, &out);
            EXPECT_TRUE(m == 0 || m == 2 || m == 4 || m == 5) << m;
            // A second call over the same frames.
            const int32_t again = QTZD_ProcessFrames(e, &fr.set, 0, &info, maxFaces);
            EXPECT_TRUE(again == 0 || again == 2 || again == 4 || again == 5) << again;
        }
        EXPECT_EQ(QTZD_UnInit(&e), 0);
    }
    // Keeps the test from passing with nearly every round refused and the merges hardly run.
    EXPECT_GT(ran, 5);
}

}  // namespace
