// Engine set-up and teardown, the pipeline's up-front checks, the crowd check, the analysis
// scale and size, the one-frame path and the progress reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "engine_fixture.h"
#include "support/burst.h"
#include "support/scene.h"
#include "support/wrap.h"

namespace {

using tz_core_test::Engine;

TEST(Init, RecordsTheSettingsAndReleases) {
    struct Case {
        uint32_t size;
        int32_t owns;
    } cases[] = {{20479999u, 0}, {20480000u, 1}, {0, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> block(c.size);
        int32_t user = 0;
        auto fn = [](int32_t, void*) -> int32_t { return 0; };
        _tag_QTZD_INITCONFIG cfg{c.size ? block.data() : nullptr, c.size, fn, &user};
        _tag_QTZD_ENGINE* e = reinterpret_cast<_tag_QTZD_ENGINE*>(uintptr_t(1));
        ASSERT_EQ(QTZD_Init(&e, &cfg), 0);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->ownsResult, c.owns);
        EXPECT_EQ(e->maxFaces, 30);
        EXPECT_EQ(e->progressFn, fn);
        EXPECT_EQ(e->progressUser, &user);
        EXPECT_EQ(e->smallFrames, nullptr);
        EXPECT_EQ(e->analysisReady, 0);
        EXPECT_EQ(QTZD_UnInit(&e), 0);
        EXPECT_EQ(e, nullptr);
    }
    EXPECT_EQ(QTZD_UnInit(nullptr), 0);
    _tag_QTZD_ENGINE* none = nullptr;
    EXPECT_EQ(QTZD_UnInit(&none), 0);
    EXPECT_EQ(QTZD_Init(nullptr, nullptr), 2);
    _tag_QTZD_INITCONFIG heap{nullptr, 0, nullptr, nullptr};
    tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, 1);
    _tag_QTZD_ENGINE* e = reinterpret_cast<_tag_QTZD_ENGINE*>(uintptr_t(1));
    EXPECT_EQ(QTZD_Init(&e, &heap), 4);
    EXPECT_EQ(e, nullptr);
}

TEST(Scale, ShiftsDownscalesAndAnalysisSizes) {
    struct Case {
        int w, h, given, useGiven;
        int k, downscale, shift, smallW, smallH;
    } cases[] = {
        {450, 300, 0, 0, 0, 1, 0, 450, 300},     {451, 300, 0, 0, 1, 1, 0, 450, 300},
        {901, 600, 0, 0, 1, 1, 0, 900, 600},     {902, 600, 0, 0, 2, 2, 1, 450, 300},
        {1280, 960, 0, 0, 2, 2, 1, 640, 480},    {640, 480, 0, 0, 1, 1, 0, 640, 480},
        {3264, 2448, 0, 0, 3, 4, 2, 816, 612},   {3262, 2448, 0, 0, 3, 4, 2, 814, 612},
        {4000, 3000, 0, 0, 4, 8, 3, 500, 374},   {7215, 5000, 0, 0, 4, 8, 3, 900, 624},
        // From 7216 pixels the halvings ask for 16, which the resampler cannot make.
        {7216, 5412, 0, 0, 5, 8, 3, 902, 676},   {20000, 100, 0, 0, 6, 8, 3, 2500, 12},
        {1280, 960, 0, 1, 2, 1, 0, 1280, 960},   {1280, 960, -3, 1, 2, 1, 0, 1280, 960},
        {1280, 960, 1, 1, 2, 1, 0, 1280, 960},   {1280, 960, 2, 1, 2, 2, 1, 640, 480},
        {1280, 960, 4, 1, 2, 4, 2, 320, 240},    {1280, 960, 8, 1, 2, 8, 3, 160, 120},
        {1280, 960, 3, 1, 2, 2, 1, 640, 480},    {1280, 960, 16, 1, 2, 2, 1, 640, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " given " << c.useGiven << "/" << c.given);
        EXPECT_EQ(QTZD_ShiftSize(c.w, c.h, 450), c.k);
        Engine en(1u << 20);
        __tag_KETH_OFFSCREEN frame{KETH_FORMAT_I420, c.w, c.h, {}, {}};
        __tag_KETH_OFFSCREEN* images[1] = {&frame};
        _tag_QTZD_IMAGESET set{images, c.useGiven, c.given, 1};
        en.e->shift = 5;
        EXPECT_EQ(QTZD_GetWholeSmallRatio(en.e, &set), c.downscale);
        EXPECT_EQ(en.e->shift, c.shift);
        EXPECT_EQ(1 << en.e->shift, c.downscale);
        // The analysis size alone, without the maps.
        const int d = c.downscale;
        EXPECT_EQ((2 * d * (c.w / (2 * d))) / d, c.smallW);
        EXPECT_EQ((2 * d * (c.h / (2 * d))) / d, c.smallH);
    }
    EXPECT_EQ(QTZD_ShiftSize(-5, -5, 450), 0);
}

TEST(Scale, AnalysisImagesAndMapsAtTheirSize) {
    Engine en(64u << 20);
    __tag_KETH_OFFSCREEN frame{KETH_FORMAT_I420, 3262, 2448, {}, {}};
    __tag_KETH_OFFSCREEN* images[3] = {&frame, nullptr, &frame};
    _tag_QTZD_IMAGESET set{images, 0, 0, 3};
    _tag_QTZD_ENGINE* e = en.e;
    e->frameCount = 3;
    e->downscale = QTZD_GetWholeSmallRatio(e, &set);
    ASSERT_EQ(QTZD_CreateKesmaraForImage(e, &set), 0);
    EXPECT_EQ(e->smallWidth, 814);
    EXPECT_EQ(e->smallHeight, 612);
    for (int f = 0; f < 3; ++f) {
        ASSERT_NE(e->smallFrames[f], nullptr);
        EXPECT_EQ(e->smallFrames[f]->width, 814);
        EXPECT_EQ(e->smallFrames[f]->format, uint32_t(KETH_FORMAT_I444));
        EXPECT_EQ(e->blockOffsets[f], nullptr);
        EXPECT_EQ(e->lumTables[f], nullptr);
        EXPECT_EQ(e->lumReady[f], 0);
    }
    EXPECT_EQ(e->regionLabel.width, 814);
    EXPECT_EQ(e->regionLabel.maxCount, 500);
    ASSERT_NE(e->lineBuffer, nullptr);
    ASSERT_NE(e->deltaY, nullptr);
    // Every map spans the analysis size.
    e->smallMask[814 * 612 - 1] = 1;
    e->deltaY[814 * 612 - 1] = -1;
    e->lineBuffer[3 * 3262 - 1] = 1;
}

// Lists of n frames with the given faces per frame (left edges; 40 x 40 boxes).
struct Lists {
    std::vector<std::vector<_tag_QTZD_FACERECORD>> recs;
    std::vector<_tag_QTZD_FACELIST> lists;
    _tag_QTZD_FACEINFO info{};
    explicit Lists(const std::vector<std::vector<int>>& lefts) {
        for (const auto& frame : lefts) {
            recs.emplace_back();
            for (int l : frame) {
                _tag_QTZD_FACERECORD r{};
                r.rect = {l, 100, l + 40, 140};
                r.orient = FACE_ORIENT_0;
                recs.back().push_back(r);
            }
        }
        for (auto& r : recs) lists.push_back({r.empty() ? nullptr : r.data(), int32_t(r.size())});
        info = {lists.data(), int32_t(lists.size())};
    }
};

TEST(CrowdCheck, CountsUnmatchedPairsOfCrowdedBursts) {
    const std::vector<int> nine = {0, 400, 800, 1200, 1600, 2000, 2400, 2800, 3200};
    const std::vector<int> eight(nine.begin(), nine.begin() + 8);
    std::vector<int> moved127 = eight, moved128 = eight;
    moved127[0] += 127;
    moved128[0] += 128;
    struct Case {
        const char* name;
        std::vector<std::vector<int>> frames;
        int32_t expect;
    } cases[] = {
        // Three crowded frames of five: face 8 is missing from two frames, 6 pairs.
        {"six unmatched", {nine, nine, nine, eight, eight}, 0},
        {"within 127", {nine, nine, nine, eight, moved127}, 0},
        // A face 128 pixels off adds 4 + 4 pairs: 14, above 4 x 3.
        {"128 off", {nine, nine, nine, eight, moved128}, 17},
        {"empty frames", {nine, nine, nine, {}, {}}, 17},
        // Fewer crowded frames than n - 2: always matched.
        {"two crowded", {nine, nine, {}, {}, {}}, 0},
        {"none crowded", {eight, {}, {}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lists l(c.frames);
        EXPECT_EQ(QTZD_CheckFace(nullptr, nullptr, 0, &l.info, 10), c.expect);
    }
    EXPECT_EQ(QTZD_CheckFace(nullptr, nullptr, 0, nullptr, 10), 0);
}

// A small valid burst of two 64 x 48 frames.
struct Small {
    tz_scene::Image frames[2];
    __tag_KETH_OFFSCREEN* ptrs[2];
    _tag_QTZD_IMAGESET set{};
    Lists lists{{{8}, {8}}};
    Small(uint32_t format = KETH_FORMAT_I420, int w = 64, int h = 48) {
        tz_scene::Scene s(w, h, 3);
        for (int f = 0; f < 2; ++f) {
            frames[f] = tz_scene::ToFormat(s.picture, format);
            ptrs[f] = &frames[f].desc;
        }
        lists.recs[0][0].rect = lists.recs[1][0].rect = {8, 8, 30, 30};
        set = {ptrs, 0, 0, 2};
    }
};

int32_t g_reports = 0;
int32_t CountReports(int32_t, void*) { return ++g_reports, 0; }

TEST(ProcessFrames, UpFrontChecksChangeNothing) {
    struct Case {
        const char* name;
        void (*edit)(Small*, _tag_QTZD_IMAGESET**, _tag_QTZD_FACEINFO**, int32_t* ref, int32_t* maxFaces);
        int32_t expect;
    } cases[] = {
        {"no set", [](Small*, _tag_QTZD_IMAGESET** s, _tag_QTZD_FACEINFO**, int32_t*, int32_t*) { *s = nullptr; }, 2},
        {"no lists", [](Small*, _tag_QTZD_IMAGESET**, _tag_QTZD_FACEINFO** l, int32_t*, int32_t*) { *l = nullptr; }, 2},
        {"no frame 0", [](Small* b, _tag_QTZD_IMAGESET**, _tag_QTZD_FACEINFO**, int32_t*, int32_t*) { b->ptrs[0] = nullptr; }, 2},
        {"no image array", [](Small* b, _tag_QTZD_IMAGESET**, _tag_QTZD_FACEINFO**, int32_t*, int32_t*) { b->set.images = nullptr; }, 2},
        {"ref negative", [](Small*, _tag_QTZD_IMAGESET**, _tag_QTZD_FACEINFO**, int32_t* r, int32_t*) { *r = -1; }, 2},
        {"ref past count", [](Small*, _tag_QTZD_IMAGESET**, _tag_QTZD_FACEINFO**, int32_t* r, int32_t*) { *r = 2; }, 2},
        {"ref without frame",
         [](Small* b, _tag_QTZD_IMAGESET**, _tag_QTZD_FACEINFO**, int32_t* r, int32_t*) {
             *r = 1;
             b->ptrs[1] = nullptr;
         },
         2},
        {"list count", [](Small* b, _tag_QTZD_IMAGESET**, _tag_QTZD_FACEINFO**, int32_t*, int32_t*) { b->lists.info.count = 1; }, 2},
        {"list array", [](Small* b, _tag_QTZD_IMAGESET**, _tag_QTZD_FACEINFO**, int32_t*, int32_t*) { b->lists.info.lists = nullptr; }, 2},
        {"faces negative", [](Small* b, _tag_QTZD_IMAGESET**, _tag_QTZD_FACEINFO**, int32_t*, int32_t*) { b->lists.lists[1].count = -1; }, 2},
        {"faces 51", [](Small* b, _tag_QTZD_IMAGESET**, _tag_QTZD_FACEINFO**, int32_t*, int32_t*) { b->lists.lists[1].count = 51; }, 2},
        {"records missing", [](Small* b, _tag_QTZD_IMAGESET**, _tag_QTZD_FACEINFO**, int32_t*, int32_t*) { b->lists.lists[0].records = nullptr; }, 2},
        {"maxFaces 0", [](Small*, _tag_QTZD_IMAGESET**, _tag_QTZD_FACEINFO**, int32_t*, int32_t* m) { *m = 0; }, 2},
        {"maxFaces 51", [](Small*, _tag_QTZD_IMAGESET**, _tag_QTZD_FACEINFO**, int32_t*, int32_t* m) { *m = 51; }, 2},
        {"other size", [](Small* b, _tag_QTZD_IMAGESET**, _tag_QTZD_FACEINFO**, int32_t*, int32_t*) { b->frames[1].desc.width = 62; }, 2},
        {"other format", [](Small* b, _tag_QTZD_IMAGESET**, _tag_QTZD_FACEINFO**, int32_t*, int32_t*) { b->frames[1].desc.format = KETH_FORMAT_NV12; }, 2},
        {"planar 4:4:4", [](Small* b, _tag_QTZD_IMAGESET**, _tag_QTZD_FACEINFO**, int32_t*, int32_t*) {
             for (auto& f : b->frames) f.desc.format = KETH_FORMAT_I444;
         }, 3},
        {"grey", [](Small* b, _tag_QTZD_IMAGESET**, _tag_QTZD_FACEINFO**, int32_t*, int32_t*) {
             for (auto& f : b->frames) f.desc.format = KETH_FORMAT_GREY;
         }, 3},
        {"no analysis size", [](Small* b, _tag_QTZD_IMAGESET**, _tag_QTZD_FACEINFO**, int32_t*, int32_t*) {
             for (auto& f : b->frames) f.desc.width = 1;
         }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Small b;
        _tag_QTZD_IMAGESET* set = &b.set;
        _tag_QTZD_FACEINFO* lists = &b.lists.info;
        int32_t ref = 0, maxFaces = 10;
        c.edit(&b, &set, &lists, &ref, &maxFaces);
        g_reports = 0;
        Engine en(4u << 20, CountReports);
        EXPECT_EQ(QTZD_ProcessFrames(en.e, set, ref, lists, maxFaces), c.expect);
        EXPECT_EQ(g_reports, 0);
        EXPECT_EQ(en.e->analysisReady, 0);
        EXPECT_EQ(en.e->smallFrames, nullptr);
        EXPECT_EQ(en.e->persons, nullptr);
        EXPECT_EQ(en.e->maxFaces, 30);
    }
    Small b;
    EXPECT_EQ(QTZD_ProcessFrames(nullptr, &b.set, 0, &b.lists.info, 10), 2);
    Engine en(4u << 20);
    b.set.count = 0;
    EXPECT_EQ(QTZD_ProcessFrames(en.e, &b.set, 0, nullptr, 10), 0);
}

TEST(ProcessFrames, CrowdedBurstMakesNothing) {
    Lists l({{0, 200, 400, 600, 800, 1000, 1200, 1400, 1600}, {0, 200, 400, 600, 800, 1000, 1200, 1400, 1600}, {}});
    tz_scene::Scene s(1700, 200, 5);
    tz_scene::Image im = tz_scene::ToFormat(s.picture, KETH_FORMAT_I420);
    __tag_KETH_OFFSCREEN* ptrs[3] = {&im.desc, &im.desc, &im.desc};
    _tag_QTZD_IMAGESET set{ptrs, 0, 0, 3};
    Engine en(16u << 20);
    EXPECT_EQ(QTZD_ProcessFrames(en.e, &set, 0, &l.info, 10), 17);
    EXPECT_EQ(en.e->smallFrames, nullptr);
    EXPECT_EQ(en.e->persons, nullptr);
}

struct Cancel {
    int32_t at = 0, seen = 0, last = -1;
    std::vector<int32_t> values;
};
int32_t CancelAt(int32_t progress, void* user) {
    auto* c = static_cast<Cancel*>(user);
    c->values.push_back(progress);
    return ++c->seen == c->at ? 6 : 0;
}

TEST(ProcessFrames, ProgressRisesToOneHundredAndSixCancels) {
    tz_burst::Recipe recipe;
    recipe.width = 320;
    recipe.height = 240;
    recipe.persons = 2;
    recipe.frames = 3;
    recipe.shifts = {{0, 0}, {2, 1}, {-1, 2}};
    tz_burst::Burst b(recipe);
    ASSERT_TRUE(b.ok());
    Cancel all;
    {
        Engine en(60u << 20, CancelAt, &all);
        ASSERT_EQ(QTZD_ProcessFrames(en.e, b.Set(), 0, b.Lists(), 10), 0);
    }
    ASSERT_GE(all.values.size(), 5u);
    EXPECT_EQ(all.values.front(), 0);
    EXPECT_EQ(all.values.back(), 100);
    for (size_t i = 1; i + 1 < all.values.size(); ++i) EXPECT_GE(all.values[i], all.values[i - 1]) << i;
    // The calling thread's frame of the pass reports 2, 4, 2 and 2.
    int32_t passSteps = 0;
    for (size_t i = 1; i < all.values.size(); ++i) passSteps += all.values[i] - all.values[i - 1] == 4;
    EXPECT_GE(passSteps, 1);

    Engine fresh;
    ASSERT_EQ(QTZD_ProcessFrames(fresh.e, b.Set(), 0, b.Lists(), 10), 0);
    for (size_t n = 1; n <= all.values.size(); ++n) {
        SCOPED_TRACE(n);
        Cancel c;
        c.at = int32_t(n);
        Engine en(60u << 20, CancelAt, &c);
        _tag_QTZD_FACEINFO* lists = b.Lists();
        EXPECT_EQ(QTZD_ProcessFrames(en.e, b.Set(), 0, lists, 10), 6);
        c.at = 0;
        ASSERT_EQ(QTZD_ProcessFrames(en.e, b.Set(), 0, lists, 10), 0);
        ASSERT_EQ(en.e->personCount, fresh.e->personCount);
        for (int i = 0; i < 3 * fresh.e->personCount; ++i) {
            EXPECT_EQ(en.e->replaceable[i], fresh.e->replaceable[i]) << i;
            EXPECT_TRUE(tz_core_test::SameRect(en.e->replaceRects[i], fresh.e->replaceRects[i])) << i;
        }
        for (int p = 0; p < fresh.e->personCount; ++p)
            EXPECT_EQ(en.e->persons->records[p].bestIndex, fresh.e->persons->records[p].bestIndex) << p;
    }
}

}  // namespace
