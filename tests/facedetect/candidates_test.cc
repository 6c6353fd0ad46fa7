// The candidate operations of the driver: coordinates mapped to a level, pairing of
// candidates, removal of used-up pairs, a merged pair placed through the association, and a
// verified face's box placed on the verifier's windows.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "facedetect/engine.h"

namespace {

using namespace tzfd;

class Engine1 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ZVK_InitialFaceEngine(nullptr, &handle_, 8, 30, 2), 0);
        h_ = static_cast<EngineHandle*>(handle_);
        storage_ = fpzq_zqCreateMemStorage(0, nullptr);
        ASSERT_NE(storage_, nullptr);
    }
    void TearDown() override {
        fpzq_zqReleaseMemStorage(&storage_, nullptr);
        ZVK_UninitialFaceEngine(nullptr, handle_);
    }
    Seq* NewSeq() {
        return fpzq_zqCreateSeq(0, int32_t(sizeof(Seq)), int32_t(sizeof(Candidate)), storage_, nullptr);
    }
    static Candidate& At(Seq* s, int32_t i) { return *static_cast<Candidate*>(fpzq_zqGetSeqElem(s, i, nullptr)); }
    static void Push(Seq* s, const Candidate& c) { ASSERT_NE(fpzq_zqSeqPush(s, &c, nullptr), nullptr); }

    ZVK_ENGINE handle_ = nullptr;
    EngineHandle* h_ = nullptr;
    MemStorage* storage_ = nullptr;
};

TEST_F(Engine1, CoordinatesToTheLevel) {
    struct Case {
        float factor;
        int32_t v, want;
    } cases[] = {{1.0f, 123, 123},  {2.0f, 101, 51},         {2.0f, -7, -3},
                 {1.2f, 100, 83},   {1.2f, 29, 24},          {0.5f, 300, 600},
                 {0.5f, INT32_MAX, INT32_MAX}, {0.5f, INT32_MIN, INT32_MIN}};
    for (const Case& c : cases) {
        h_->engine->currentFactor = c.factor;
        int32_t x = 0, y = 0, s = 0;
        ASSERT_EQ(TransformImageCoordinatestoDetectionCoordinatesFD(c.v, c.v, c.v, h_->engine, &x, &y, &s), 0);
        EXPECT_EQ(x, c.want) << c.factor << " " << c.v;
        EXPECT_EQ(y, c.want);
        EXPECT_EQ(s, c.want);
    }
    int32_t x = 9, y = 9, s = 9;
    h_->engine->currentFactor = 0.0f;
    EXPECT_EQ(TransformImageCoordinatestoDetectionCoordinatesFD(1, 2, 3, h_->engine, &x, &y, &s), 2);
    h_->engine->currentFactor = 1.0f;
    EXPECT_EQ(TransformImageCoordinatestoDetectionCoordinatesFD(1, 2, 3, nullptr, &x, &y, &s), 2);
    EXPECT_EQ(TransformImageCoordinatestoDetectionCoordinatesFD(1, 2, 3, h_->engine, &x, nullptr, &s), 2);
    EXPECT_EQ(x, 9);
}

// Pairing the newest candidate: with the newest earlier candidate of the same face that holds
// a positive label; used-up (-1) and unlabelled (0) ones are passed over.
TEST_F(Engine1, PairingTheNewestCandidate) {
    struct Case {
        const char* name;
        std::vector<Candidate> earlier;
        Candidate newest;
        int32_t paired;      // index of the earlier partner, -1 for none
        Candidate merged;
    } cases[] = {
        {"same face", {{500, 17, 100, 120, 40, 1, 1}}, {700, 18, 104, 122, 44, 0, 1}, 0, {700, 17, 102, 121, 42, 42, 2}},
        {"too far apart", {{500, 17, 100, 120, 40, 1, 1}}, {700, 18, 140, 120, 40, 0, 1}, -1, {}},
        {"too different in size", {{500, 17, 100, 100, 40, 1, 1}}, {700, 18, 90, 90, 61, 0, 1}, -1, {}},
        {"used up or unlabelled", {{500, 17, 100, 120, 40, -1, 2}, {400, 16, 101, 120, 40, 0, 1}},
         {300, 18, 100, 121, 40, 0, 1}, -1, {}},
        {"the newest partner", {{900, 16, 100, 120, 40, 1, 1}, {100, 19, 102, 121, 41, 2, 1}},
         {300, 18, 101, 119, 40, 0, 1}, 1, {300, 19, 102, 120, 41, 41, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seq* s = NewSeq();
        ASSERT_NE(s, nullptr);
        for (const Candidate& e : c.earlier) Push(s, e);
        Push(s, c.newest);
        int32_t label = 5;
        Candidate m{};
        const int32_t r = FDGroupSeqElement(s, &label, &m);
        const Candidate& newest = At(s, s->total - 1);
        if (c.paired < 0) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(newest.height, 5);
            EXPECT_EQ(label, 6);
            for (size_t i = 0; i < c.earlier.size(); ++i) EXPECT_EQ(At(s, int32_t(i)).height, c.earlier[i].height);
            continue;
        }
        EXPECT_EQ(r, 1);
        EXPECT_EQ(label, 5);
        EXPECT_EQ(newest.height, -1);
        EXPECT_EQ(At(s, c.paired).height, -1);
        EXPECT_EQ(m.confidence, c.merged.confidence);
        EXPECT_EQ(m.pose, c.merged.pose);
        EXPECT_EQ(m.x, c.merged.x);
        EXPECT_EQ(m.y, c.merged.y);
        EXPECT_EQ(m.width, c.merged.width);
        EXPECT_EQ(m.height, c.merged.height);
        EXPECT_EQ(m.hits, 2);
    }
    int32_t label = 1;
    EXPECT_EQ(FDGroupSeqElement(NewSeq(), &label, nullptr), 0);  // nothing to pair
    EXPECT_EQ(label, 1);
}

// Candidates used up by pairing go; the others stay in order, their height their width
// again, across several sequence blocks.
TEST_F(Engine1, PurifyKeepsTheUnusedInOrder) {
    Seq* s = NewSeq();
    Seq* scratch = NewSeq();
    ASSERT_TRUE(s && scratch);
    std::vector<Candidate> kept;
    for (int32_t i = 0; i < 100; ++i) {
        const int32_t label = i % 3 == 0 ? -1 : (i % 3 == 1 ? 0 : i);
        const Candidate c{i, 16, i, 2 * i, 20 + i, label, 1};
        Push(s, c);
        if (label != -1) kept.push_back({i, 16, i, 2 * i, 20 + i, 20 + i, 1});
    }
    ASSERT_EQ(FDPurifyFaceSeqEle(nullptr, s, scratch), 0);
    ASSERT_EQ(s->total, int32_t(kept.size()));
    EXPECT_EQ(scratch->total, 0);
    for (size_t i = 0; i < kept.size(); ++i) {
        const Candidate& c = At(s, int32_t(i));
        EXPECT_EQ(c.confidence, kept[i].confidence);
        EXPECT_EQ(c.x, kept[i].x);
        EXPECT_EQ(c.height, kept[i].height);
    }
    EXPECT_EQ(FDPurifyFaceSeqEle(nullptr, s, s), 2);
    EXPECT_EQ(FDPurifyFaceSeqEle(nullptr, nullptr, scratch), 2);
    EXPECT_EQ(s->total, int32_t(kept.size()));
}

int g_progressCalls = 0;
int32_t g_progressCount = 0;
void CountProgress(ZVK_FACERES* faces, uintptr_t user) {
    ++g_progressCalls;
    g_progressCount = faces->count;
    EXPECT_EQ(user, 42u);
}

// A merged pair goes through the association into the face list: a frontal pose becomes
// the family's grouped frontal pose; a newest candidate without a partner changes nothing;
// once the list holds its two faces a further pair stays in the group sequence.
TEST_F(Engine1, MergedPairPlacedByTheAssociation) {
    FaceList& faces = *h_->faces;
    Seq* group = NewSeq();
    ASSERT_NE(group, nullptr);
    struct Step {
        int32_t family;
        Candidate first, second;
        int32_t facesAfter, groupAfter;
        __tag_rect rect;
        int32_t pose;
    } steps[] = {
        {1, {500, 16, 100, 120, 40, 0, 1}, {700, 16, 104, 122, 44, 0, 1}, 1, 0, {102, 121, 143, 162}, 15},
        {1, {500, 16, 300, 300, 40, 0, 1}, {700, 16, 400, 300, 40, 0, 1}, 1, 0, {}, 0},  // no pair
        {2, {300, 32, 300, 60, 30, 0, 1}, {200, 33, 302, 60, 30, 0, 1}, 2, 0, {301, 60, 330, 89}, 31},
        {1, {300, 16, 450, 400, 30, 0, 1}, {200, 16, 450, 402, 30, 0, 1}, 2, 1, {}, 0},  // list full
    };
    g_progressCalls = 0;
    for (const Step& st : steps) {
        Seq* s = NewSeq();
        ASSERT_NE(s, nullptr);
        Push(s, st.first);
        ASSERT_EQ(FDGroupSeqEleandDataAssociation(nullptr, h_, s, group, st.family, CountProgress, 42), 0);
        Push(s, st.second);
        const int32_t before = faces.count, calls = g_progressCalls;
        ASSERT_EQ(FDGroupSeqEleandDataAssociation(nullptr, h_, s, group, st.family, CountProgress, 42), 0);
        EXPECT_EQ(faces.count, st.facesAfter);
        EXPECT_EQ(group->total, st.groupAfter);
        if (faces.count > before) {
            const int32_t k = faces.count - 1;
            EXPECT_EQ(faces.rects[k].left, st.rect.left);
            EXPECT_EQ(faces.rects[k].top, st.rect.top);
            EXPECT_EQ(faces.rects[k].right, st.rect.right);
            EXPECT_EQ(faces.rects[k].bottom, st.rect.bottom);
            EXPECT_EQ(faces.pose[k], st.pose);
            EXPECT_EQ(faces.hits[k], 2);
            EXPECT_EQ(faces.live[k], 2);  // live, and reported by the progress call
            EXPECT_EQ(g_progressCalls, calls + 1);
            EXPECT_EQ(g_progressCount, faces.count);
        } else {
            EXPECT_EQ(g_progressCalls, calls);
        }
    }
    Seq* s = NewSeq();
    EXPECT_EQ(FDGroupSeqEleandDataAssociation(nullptr, h_, s, group, 5, nullptr, 0), 2);
    EXPECT_EQ(FDGroupSeqEleandDataAssociation(nullptr, h_, s, s, 1, nullptr, 0), 2);
    EXPECT_EQ(FDGroupSeqEleandDataAssociation(nullptr, nullptr, s, group, 1, nullptr, 0), 2);
}

// A confirmed face's box from the verifier's windows of that face: an even mean while their
// confidences are equal; below the best, a window weighs by how far it comes within 8 of it,
// and nothing from 8 below; windows of another face count not at all, however confident.
TEST_F(Engine1, BoxPlacedOnTheBestOfTheVerifiersWindows) {
    const Candidate pair{0, 15, 100, 100, 40, 40, 1};
    struct Case {
        const char* name;
        std::vector<Candidate> windows;
        bool placed;
        int32_t x, y, width;
    } cases[] = {
        {"even", {{10, 15, 100, 100, 40, 40, 1}, {10, 15, 104, 102, 44, 44, 1}}, true, 102, 101, 42},
        {"weighted", {{20, 15, 100, 100, 40, 40, 1}, {16, 15, 106, 103, 46, 46, 1}}, true, 102, 101, 42},
        {"out of reach", {{20, 15, 100, 100, 40, 40, 1}, {12, 15, 110, 110, 48, 48, 1}}, true, 100, 100, 40},
        {"other face", {{10, 15, 100, 100, 40, 40, 1}, {30, 15, 300, 300, 40, 40, 1}}, true, 100, 100, 40},
        {"none of the face", {{30, 15, 300, 300, 40, 40, 1}}, false, 7, 8, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seq* s = NewSeq();
        ASSERT_NE(s, nullptr);
        for (const Candidate& w : c.windows) Push(s, w);
        Candidate box{0, 15, 7, 8, 9, 9, 1};
        EXPECT_EQ(PlaceOnWindows(s, pair, &box), c.placed);
        EXPECT_EQ(box.x, c.x);
        EXPECT_EQ(box.y, c.y);
        EXPECT_EQ(box.width, c.width);
    }
    Candidate box{};
    EXPECT_FALSE(PlaceOnWindows(nullptr, pair, &box));
    EXPECT_FALSE(PlaceOnWindows(NewSeq(), pair, nullptr));
}

}  // namespace
