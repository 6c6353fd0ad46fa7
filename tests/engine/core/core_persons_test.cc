// Face lists and person matching: upright rectangles, candidate choice, person-aligned lists
// with placeholders where a face was missed, new persons re-aligning earlier frames, frames
// the caller could not give, trimming, the persons handed out, and the operations that the
// instance object does not call.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "compose/compose.h"
#include "engine/engine.h"
#include "support/engine_context.h"
#include "support/wrap.h"

namespace {

using tz_engine::EngineContext;

_tag_QTZD_FACERECORD Face(int l, int t, int r, int b, int orient = FACE_ORIENT_0, int hits = 10) {
    _tag_QTZD_FACERECORD f{};
    f.rect = {l, t, r, b};
    f.orient = orient;
    f.eyes = 1;
    f.smile = 30;
    f.sharpness = 500;
    f.confidence = 77;
    f.hits = hits;
    return f;
}

_tag_QTZD_FACERECORD Moved(_tag_QTZD_FACERECORD f, int dx, int dy) {
    QTZD_MoveRect(&f.rect, dx, dy);
    return f;
}

bool SameRect(const __tag_rect& a, const __tag_rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Str(const __tag_rect& r) {
    return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + "}";
}

// The caller's face lists (the detector's records), one vector per frame.
struct CallerLists {
    explicit CallerLists(std::vector<std::vector<_tag_QTZD_FACERECORD>> f) : frames(std::move(f)) {
        for (auto& v : frames) lists.push_back({v.empty() ? nullptr : v.data(), int32_t(v.size())});
        info.lists = lists.data();
        info.count = int32_t(lists.size());
    }
    std::vector<std::vector<_tag_QTZD_FACERECORD>> frames;
    std::vector<_tag_QTZD_FACELIST> lists;
    _tag_QTZD_FACEINFO info{};
};

// An engine with frame offsets (reference position minus frame position) and no persons.
struct Burst {
    Burst(int frames, std::vector<std::pair<int, int>> offsets, int ref = 0, int maxFaces = 10)
        : ctx(frames, 640, 480, 1) {
        e()->refIndex = ref;
        e()->maxFaces = maxFaces;
        for (int f = 0; f < frames && f < int(offsets.size()); ++f)
            ctx.SetGlobalOffset(f, offsets[size_t(f)].first, offsets[size_t(f)].second);
    }
    _tag_QTZD_ENGINE* e() { return ctx.engine(); }
    const _tag_QTZD_FACELIST& list(int f) { return e()->faceInfo->lists[f]; }
    // Frame f given no alignment record, as for a frame the caller could not give.
    void DropRecord(int f) {
        _tag_QTZD_BLOCKOFFSET* b = e()->blockOffsets[f];
        std::free(b->dxGrid);
        std::free(b);
        e()->blockOffsets[f] = nullptr;
    }
    EngineContext ctx;
};

void ExpectRecord(const _tag_QTZD_FACERECORD& got, const _tag_QTZD_FACERECORD& want, const std::string& what) {
    EXPECT_TRUE(SameRect(got.rect, want.rect)) << what << ": " << Str(got.rect) << " want " << Str(want.rect);
    EXPECT_EQ(got.undetected, want.undetected) << what;
    EXPECT_EQ(got.sharpness, want.sharpness) << what;
    EXPECT_EQ(got.orient, want.orient) << what;
    EXPECT_EQ(got.hits, want.hits) << what;
    EXPECT_EQ(got.confidence, want.confidence) << what;
}

_tag_QTZD_FACERECORD Hole(_tag_QTZD_FACERECORD from, int dx, int dy, uint16_t mark) {
    from = Moved(from, dx, dy);
    from.sharpness = 0;
    from.undetected = mark;
    return from;
}

TEST(UprightRect, TurnsFiveAndTwelveMoveHalfAWidthSidewaysAndAQuarterUp) {
    struct Case {
        int orient;
        __tag_rect in, want;
    } cases[] = {
        {FACE_ORIENT_30, {100, 100, 141, 150}, {120, 90, 161, 140}},
        {FACE_ORIENT_330, {100, 100, 141, 150}, {80, 90, 121, 140}},
        {FACE_ORIENT_0, {100, 100, 141, 150}, {100, 100, 141, 150}},
        {FACE_ORIENT_90, {100, 100, 141, 150}, {100, 100, 141, 150}},
        {FACE_ORIENT_60, {100, 100, 141, 150}, {100, 100, 141, 150}},
        {FACE_ORIENT_PROFILE, {100, 100, 141, 150}, {100, 100, 141, 150}},
        {FACE_ORIENT_30, {10, 10, 13, 20}, {11, 10, 14, 20}},          // w = 3: 1 across, 0 up
        {FACE_ORIENT_330, {50, 0, 43, 9}, {53, 1, 46, 10}},            // w = -7 truncates toward 0
        {FACE_ORIENT_30, {INT32_MIN, 0, INT32_MAX, 5}, {-1, -1073741823, INT32_MAX, -1073741818}},  // no overflow
    };
    for (const Case& c : cases) {
        _tag_QTZD_FACERECORD f = Face(0, 0, 0, 0, c.orient);
        f.rect = c.in;
        __tag_rect out;
        QTZD_GetZeroAngleRect(&out, &f);
        EXPECT_TRUE(SameRect(out, c.want)) << "orient " << c.orient << " " << Str(c.in) << " gave " << Str(out);
    }
    // The overlap is measured between upright rectangles: a turn-5 face drawn left of an
    // upright face overlaps it fully once moved.
    _tag_QTZD_FACERECORD a = Face(120, 90, 160, 130), b = Face(100, 100, 140, 140, FACE_ORIENT_30);
    EXPECT_EQ(QTZD_FaceArea(&a, &b, 0, 0), 40 * 40);
    b.orient = FACE_ORIENT_0;
    EXPECT_EQ(QTZD_FaceArea(&a, &b, 0, 0), 20 * 30);
    EXPECT_EQ(QTZD_FaceArea(&a, &b, 20, -10), 40 * 40);
}

TEST(BestCandidate, LargestOverlapAmongCrossingUntakenCandidates) {
    const _tag_QTZD_FACERECORD face = Face(100, 100, 140, 140);  // margin 20
    struct Case {
        std::string what;
        std::vector<_tag_QTZD_FACERECORD> cands;
        std::vector<int32_t> taken;
        int dx, dy;
        int want;
        std::vector<int32_t> takenAfter;
    } cases[] = {
        {"none crosses", {Face(300, 300, 340, 340), Face(161, 100, 200, 140)}, {0, 0}, 0, 0, -1, {0, 0}},
        {"gap below margin crosses, area 0 still chosen", {Face(159, 100, 200, 140)}, {0}, 0, 0, 0, {1}},
        {"larger overlap wins, first one's flag given back",
         {Face(130, 100, 170, 140), Face(105, 100, 145, 140)}, {0, 0}, 0, 0, 1, {0, 1}},
        {"ties keep the earlier", {Face(110, 100, 150, 140), Face(90, 100, 130, 140)}, {0, 0}, 0, 0, 0, {1, 0}},
        {"taken candidates are passed over", {Face(100, 100, 140, 140), Face(130, 100, 170, 140)}, {1, 0}, 0, 0, 1,
         {1, 1}},
        // Crossing is judged as stored; the offset only moves the overlap.
        {"offset picks the shifted match", {Face(100, 100, 140, 140), Face(120, 100, 160, 140)}, {0, 0}, -20, 0, 1,
         {0, 1}},
        {"offset cannot make a far face cross", {Face(400, 100, 440, 140)}, {0}, -300, 0, -1, {0}},
    };
    for (Case& c : cases) {
        _tag_QTZD_FACELIST l{c.cands.data(), int32_t(c.cands.size())};
        int32_t best = 99;
        EXPECT_EQ(QTZD_FindBestMatchFace(&face, &l, c.taken.data(), &best, c.dx, c.dy), 0) << c.what;
        EXPECT_EQ(best, c.want) << c.what;
        EXPECT_EQ(c.taken, c.takenAfter) << c.what;
    }
    int32_t best = 5;
    EXPECT_EQ(QTZD_FindBestMatchFace(nullptr, nullptr, nullptr, &best, 0, 0), 2);
    EXPECT_EQ(best, -1);
}

TEST(ListRecords, MadeAndReleasedAlsoWhenAnAllocationFails) {
    _tag_QTZD_ENGINE e{};
    _tag_QTZD_FACEINFO info{};
    ASSERT_EQ(QTZD_CreateFaceInfo(&e, &info, 3, 7), 0);
    EXPECT_EQ(info.count, 3);
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(info.lists[f].count, 0);
        ASSERT_NE(info.lists[f].records, nullptr);
        std::memset(info.lists[f].records, 1, 7 * sizeof(_tag_QTZD_FACERECORD));  // room is usable
    }
    EXPECT_EQ(QTZD_FreeFaceInfo(&e, &info), 0);
    EXPECT_EQ(info.lists, nullptr);
    EXPECT_EQ(QTZD_CreateFaceInfo(&e, &info, -1, 2), 2);

    _tag_QTZD_REPLACEMULTIFACEINFO t{};
    ASSERT_EQ(QTZD_CreateReplaceFaceInfo(&e, &t, 5, 4), 0);
    EXPECT_EQ(t.count, 4);
    for (int p = 0; p < 4; ++p) {
        ASSERT_NE(t.records[p].faces, nullptr);
        ASSERT_NE(t.records[p].frameIndex, nullptr);
        t.records[p].frameIndex[4] = 1;
    }
    EXPECT_EQ(QTZD_FreeReplaceFaceInfo(&e, &t), 0);
    EXPECT_EQ(t.records, nullptr);

    // Every allocation failing in turn: 4, and releasing what was made leaks nothing (ASan).
    for (int k = 1; k <= 4; ++k) {
        tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, k);
        _tag_QTZD_FACEINFO i2{};
        EXPECT_EQ(QTZD_CreateFaceInfo(&e, &i2, 3, 2), 4) << k;
        QTZD_FreeFaceInfo(&e, &i2);
    }
    for (int k = 1; k <= 7; ++k) {
        tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, k);
        _tag_QTZD_REPLACEMULTIFACEINFO t2{};
        EXPECT_EQ(QTZD_CreateReplaceFaceInfo(&e, &t2, 2, 3), 4) << k;
        QTZD_FreeReplaceFaceInfo(&e, &t2);
    }
}

// Two persons followed through three frames moved by whole pixels; person 1 is missed in
// frame 1: its placeholder is the reference face moved into frame 1, marked 1.
TEST(Persons, MissedFaceGetsAPlaceholderInThatFramesCoordinates) {
    Burst b(3, {{0, 0}, {12, -6}, {-9, 4}});
    const _tag_QTZD_FACERECORD p0 = Face(100, 100, 160, 170), p1 = Face(400, 120, 450, 180);
    CallerLists in({{p0, p1}, {Moved(p0, -12, 6)}, {Moved(p1, 9, -4), Moved(p0, 9, -4)}});
    ASSERT_EQ(QTZD_FaceCopy(b.e(), &in.info), 0);
    ASSERT_EQ(b.e()->faceInfo->count, 3);
    for (int f = 0; f < 3; ++f) ASSERT_EQ(b.list(f).count, 2) << f;
    ExpectRecord(b.list(0).records[0], p0, "ref p0");
    ExpectRecord(b.list(0).records[1], p1, "ref p1");
    ExpectRecord(b.list(1).records[0], Moved(p0, -12, 6), "f1 p0");
    ExpectRecord(b.list(1).records[1], Hole(p1, -12, 6, 1), "f1 p1 placeholder");
    // Frame 2 lists them in the other order; the engine's list is in person order.
    ExpectRecord(b.list(2).records[0], Moved(p0, 9, -4), "f2 p0");
    ExpectRecord(b.list(2).records[1], Moved(p1, 9, -4), "f2 p1");
}

// A person first seen in frame 2: the reference list gets a placeholder for it in reference
// coordinates, and frame 1 (matched before) is re-aligned with a placeholder marked 2.
TEST(Persons, NewPersonReAlignsEarlierFrames) {
    Burst b(4, {{0, 0}, {10, 0}, {-20, 8}, {6, 6}});
    const _tag_QTZD_FACERECORD p0 = Face(100, 100, 160, 170), q = Face(300, 300, 350, 360);
    CallerLists in({{p0}, {Moved(p0, -10, 0)}, {Moved(q, 20, -8), Moved(p0, 20, -8)}, {Moved(q, -6, -6)}});
    ASSERT_EQ(QTZD_FaceCopy(b.e(), &in.info), 0);
    for (int f = 0; f < 4; ++f) ASSERT_EQ(b.list(f).count, 2) << f;
    ExpectRecord(b.list(0).records[0], p0, "ref p0");
    ExpectRecord(b.list(0).records[1], Hole(q, 0, 0, 2), "ref placeholder of the new person");
    ExpectRecord(b.list(1).records[0], Moved(p0, -10, 0), "f1 p0");
    ExpectRecord(b.list(1).records[1], Hole(q, -10, 0, 2), "f1 re-aligned placeholder");
    ExpectRecord(b.list(2).records[0], Moved(p0, 20, -8), "f2 p0");
    ExpectRecord(b.list(2).records[1], Moved(q, 20, -8), "f2 new person");
    ExpectRecord(b.list(3).records[0], Hole(p0, -6, -6, 3), "f3 p0 placeholder");
    ExpectRecord(b.list(3).records[1], Moved(q, -6, -6), "f3 q");
}

// A frame without an alignment record has no faces, whatever its list holds: no new person
// comes from it and every person has a placeholder there at offset (0, 0).
TEST(Persons, FrameTheCallerCouldNotGiveHasNoFaces) {
    Burst b(3, {{0, 0}, {30, 0}, {4, 2}});
    b.DropRecord(1);
    const _tag_QTZD_FACERECORD p0 = Face(100, 100, 160, 170), p1 = Face(400, 120, 450, 180);
    const _tag_QTZD_FACERECORD stray = Face(200, 300, 260, 360);
    CallerLists in({{p0, p1}, {stray, stray, p0}, {Moved(p0, -4, -2), Moved(p1, -4, -2), Moved(stray, -4, -2)}});
    ASSERT_EQ(QTZD_FaceCopy(b.e(), &in.info), 0);
    // The stray face is seen once (frame 2) while others are seen twice: it is dropped.
    for (int f = 0; f < 3; ++f) ASSERT_EQ(b.list(f).count, 2) << f;
    ExpectRecord(b.list(1).records[0], Hole(p0, 0, 0, 1), "placeholder p0");
    ExpectRecord(b.list(1).records[1], Hole(p1, 0, 0, 1), "placeholder p1");
    ExpectRecord(b.list(2).records[0], Moved(p0, -4, -2), "f2 p0");
    ExpectRecord(b.list(2).records[1], Moved(p1, -4, -2), "f2 p1");
}

// With the reference at frame 2, placeholders made while matching frame 0 must not read as
// detected: they carry 0xFFFF.
TEST(Persons, PlaceholdersOfFrameZeroAreMarkedApart) {
    Burst b(3, {{5, 0}, {-5, 0}, {0, 0}}, /*ref=*/2);
    const _tag_QTZD_FACERECORD p0 = Face(100, 100, 160, 170), p1 = Face(400, 120, 450, 180);
    CallerLists in({{Moved(p0, -5, 0)}, {Moved(p0, 5, 0), Moved(p1, 5, 0)}, {p0, p1}});
    ASSERT_EQ(QTZD_FaceCopy(b.e(), &in.info), 0);
    ASSERT_EQ(b.list(0).count, 2);
    ExpectRecord(b.list(0).records[1], Hole(p1, -5, 0, QTZD_MARK_FRAME0), "frame 0 placeholder");
    ExpectRecord(b.list(1).records[1], Moved(p1, 5, 0), "frame 1 p1");
}

// A face of frame 1 that two persons would take goes to the person it chooses back.
TEST(Persons, FaceClaimedByTwoPersonsGoesToTheOneItChooses) {
    Burst b(3, {{0, 0}, {0, 0}, {0, 0}});
    // Persons A and B overlap; frame 1's face F lies mostly over B. Frame 2 shows both, so
    // that A is seen twice and kept.
    const _tag_QTZD_FACERECORD A = Face(100, 100, 160, 160), B = Face(150, 100, 210, 160);
    const _tag_QTZD_FACERECORD F = Face(140, 100, 200, 160);
    CallerLists in({{A, B}, {F}, {A, B}});
    ASSERT_EQ(QTZD_FaceCopy(b.e(), &in.info), 0);
    ASSERT_EQ(b.list(1).count, 2);
    // A chooses F first but F chooses B: A gets a placeholder, B gets F.
    ExpectRecord(b.list(1).records[0], Hole(A, 0, 0, 1), "A placeholder");
    ExpectRecord(b.list(1).records[1], F, "B takes F");
}

// Who is kept: a table of bursts given as "seen" patterns per person (1 detected, 0 not).
TEST(Persons, TrimmingByFramesSeen) {
    struct Case {
        std::string what;
        int maxFaces;
        std::vector<std::string> seen;  // per person, one character per frame
        std::vector<int> kept;          // original person indices kept, in order
    } cases[] = {
        {"seen in the reference only is dropped", 10, {"1111", "1000", "1100"}, {0, 2}},
        {"nobody seen twice: all stay", 10, {"1000", "1000", "1000"}, {0, 1, 2}},
        {"nobody seen twice: cut to maxFaces", 2, {"1000", "1000", "1000"}, {0, 1}},
        {"a single person seen once stays", 10, {"1000"}, {0}},
        {"from the last towards the second, least seen first", 2, {"1100", "1111", "1100", "1110", "1100"},
         {0, 1}},
        {"stops as soon as few enough", 3, {"1100", "1100", "1110", "1100"}, {0, 1, 2}},
        {"person 0 is never dropped by the count", 1, {"1100", "1111", "1111"}, {0}},
    };
    for (const Case& c : cases) {
        const int F = int(c.seen[0].size());
        Burst b(F, {}, 0, c.maxFaces);
        std::vector<std::vector<_tag_QTZD_FACERECORD>> frames(static_cast<size_t>(F));
        std::vector<_tag_QTZD_FACERECORD> faces;
        for (size_t p = 0; p < c.seen.size(); ++p) {
            const int x = 10 + int(p) * 80;
            faces.push_back(Face(x, 100, x + 40, 150, FACE_ORIENT_0, int(p)));  // hits tell persons apart
            for (int f = 0; f < F; ++f)
                if (c.seen[p][size_t(f)] == '1') frames[size_t(f)].push_back(faces.back());
        }
        CallerLists in(frames);
        ASSERT_EQ(QTZD_FaceCopy(b.e(), &in.info), 0) << c.what;
        ASSERT_EQ(b.list(0).count, int(c.kept.size())) << c.what;
        for (int f = 0; f < F; ++f) {
            ASSERT_EQ(b.list(f).count, int(c.kept.size())) << c.what << " frame " << f;
            for (size_t k = 0; k < c.kept.size(); ++k) {
                const _tag_QTZD_FACERECORD& r = b.list(f).records[k];
                EXPECT_EQ(r.hits, c.kept[k]) << c.what << " frame " << f << " slot " << k;
                const bool seen = c.seen[size_t(c.kept[k])][size_t(f)] == '1';
                EXPECT_EQ(r.undetected == 0, seen) << c.what << " frame " << f << " slot " << k;
            }
        }
    }
}

TEST(Persons, BadListsAndSettingsAreRefusedWithNothingMade) {
    const _tag_QTZD_FACERECORD p0 = Face(100, 100, 160, 170);
    struct Case {
        std::string what;
        int frames, ref, maxFaces;
        std::vector<size_t> counts;
        bool nullRecords;
    } cases[] = {
        {"51 faces in a list", 2, 0, 10, {1, 51}, false},
        {"maxFaces 0", 2, 0, 0, {1, 1}, false},
        {"maxFaces 51", 2, 0, 51, {1, 1}, false},
        {"reference past the lists", 2, 2, 10, {1, 1}, false},
        {"negative reference", 2, -1, 10, {1, 1}, false},
        {"records missing", 2, 0, 10, {1, 1}, true},
        {"more lists than frames", 2, 0, 10, {1, 1, 1}, false},
    };
    for (const Case& c : cases) {
        Burst b(c.frames, {}, 0, c.maxFaces);
        b.e()->refIndex = c.ref;
        std::vector<std::vector<_tag_QTZD_FACERECORD>> frames;
        for (size_t n : c.counts) frames.emplace_back(n, p0);
        CallerLists in(frames);
        if (c.nullRecords) in.lists[1].records = nullptr;
        EXPECT_EQ(QTZD_FaceCopy(b.e(), &in.info), 2) << c.what;
        EXPECT_EQ(b.e()->faceInfo, nullptr) << c.what;
    }
    Burst b(2, {});
    EXPECT_EQ(QTZD_FaceCopy(b.e(), nullptr), 2);
    EXPECT_EQ(QTZD_FaceCopy(nullptr, nullptr), 2);
}

// Every allocation failing in turn: 4 with no leak once the engine is released, and a
// second call after the failures gives the fresh lists.
TEST(Persons, AllocationFailuresThenRetry) {
    const _tag_QTZD_FACERECORD p0 = Face(100, 100, 160, 170), q = Face(300, 300, 350, 360);
    CallerLists in({{p0}, {Moved(p0, -10, 0)}, {Moved(q, 20, -8), Moved(p0, 20, -8)}, {Moved(q, -6, -6)}});
    Burst fresh(4, {{0, 0}, {10, 0}, {-20, 8}, {6, 6}});
    ASSERT_EQ(QTZD_FaceCopy(fresh.e(), &in.info), 0);
    tz_wrap::ResetCount(tz_wrap::Call::kMemAlloc);
    {
        Burst b(4, {{0, 0}, {10, 0}, {-20, 8}, {6, 6}});
        ASSERT_EQ(QTZD_FaceCopy(b.e(), &in.info), 0);
    }
    const int64_t allocations = tz_wrap::Count(tz_wrap::Call::kMemAlloc);
    ASSERT_GT(allocations, 2);
    for (int64_t k = 1; k <= allocations; ++k) {
        Burst b(4, {{0, 0}, {10, 0}, {-20, 8}, {6, 6}});
        {
            tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, k);
            EXPECT_EQ(QTZD_FaceCopy(b.e(), &in.info), 4) << k;
        }
        ASSERT_EQ(QTZD_FaceCopy(b.e(), &in.info), 0) << k;
        for (int f = 0; f < 4; ++f) {
            ASSERT_EQ(b.list(f).count, fresh.list(f).count) << k;
            for (int p = 0; p < b.list(f).count; ++p)
                ExpectRecord(b.list(f).records[p], fresh.list(f).records[p], "retry " + std::to_string(k));
        }
    }
}

// Reference faces open every person; a placeholder reference face counts no face yet.
TEST(Persons, ReferenceFacesStartThePersons) {
    Burst b(3, {{0, 0}, {12, -6}, {-9, 4}}, /*ref=*/1);
    const _tag_QTZD_FACERECORD p0 = Face(100, 100, 160, 170), q = Face(400, 120, 450, 180);
    CallerLists in({{Moved(p0, -12, 6), Moved(q, -12, 6)}, {p0}, {Moved(p0, -21, 10), Moved(q, -21, 10)}});
    ASSERT_EQ(QTZD_FaceCopy(b.e(), &in.info), 0);
    b.e()->personCount = b.list(1).count;
    ASSERT_EQ(b.e()->personCount, 2);
    _tag_QTZD_REPLACEMULTIFACEINFO table{};
    ASSERT_EQ(QTZD_CreateReplaceFaceInfo(b.e(), &table, 3, 2), 0);
    _tag_QTZD_REPLACEMULTIFACEINFO* saved = b.e()->persons;
    b.e()->persons = &table;
    ASSERT_EQ(QTZD_FirstReplaceRef(b.e(), b.ctx.imageSet(), 1, b.e()->faceInfo), 0);
    const _tag_QTZD_REPLACEFACEINFO& r0 = table.records[0];
    const _tag_QTZD_REPLACEFACEINFO& r1 = table.records[1];
    ExpectRecord(r0.refFace, p0, "p0 ref");
    ExpectRecord(r0.curFace, p0, "p0 cur");
    ExpectRecord(r0.faces[0], p0, "p0 face 0");
    EXPECT_EQ(r0.frameIndex[0], 1);
    EXPECT_EQ(r0.faceCount, 1);
    EXPECT_EQ(r0.bestIndex, 0);
    EXPECT_NE(r1.refFace.undetected, 0);  // q is not in the reference
    EXPECT_EQ(r1.faceCount, 0);
    EXPECT_EQ(QTZD_FirstReplaceRef(b.e(), b.ctx.imageSet(), 3, b.e()->faceInfo), 2);
    b.e()->personCount = 3;  // more persons than records
    EXPECT_EQ(QTZD_FirstReplaceRef(b.e(), b.ctx.imageSet(), 1, b.e()->faceInfo), 2);
    QTZD_FreeReplaceFaceInfo(b.e(), &table);
    b.e()->persons = saved;
}

// The persons handed to the instance: curFace is the chosen frame's record, moved into
// reference coordinates and clipped when there are several persons, as stored with one.
TEST(Persons, HandedOutWithTheChosenFaceInReferenceCoordinates) {
    EngineContext ctx(3, 640, 480, 1);
    ctx.SetGlobalOffset(2, 40, -30);
    tz_engine::FaceRecipe a0{{100, 100, 160, 170}}, a2{{60, 130, 120, 200}};
    tz_engine::FaceRecipe b0{{600, 10, 650, 60}}, b2{{590, 5, 640, 50}};  // moved: right past 640, top < 0
    ctx.AddPerson({a0, a0, a2});
    ctx.AddPerson({b0, b0, b2});
    _tag_QTZD_ENGINE* e = ctx.engine();
    e->choice[0] = 2;
    e->choice[1] = 2;
    e->persons->records[1].faceCount = 1;
    std::vector<_tag_QTZD_FACERECORD> faces(6);
    std::vector<int32_t> index(6, -7);
    _tag_QTZD_REPLACEFACEINFO recs[2] = {};
    recs[0].faces = &faces[0];
    recs[0].frameIndex = &index[0];
    recs[1].faces = &faces[3];
    recs[1].frameIndex = &index[3];
    _tag_QTZD_REPLACEMULTIFACEINFO out{recs, 0};
    ASSERT_EQ(QTZD_GetReplaceFaceInfo(e, &out), 0);
    EXPECT_EQ(out.count, 2);
    EXPECT_TRUE(SameRect(recs[0].curFace.rect, {100, 100, 160, 170})) << Str(recs[0].curFace.rect);
    EXPECT_TRUE(SameRect(recs[1].curFace.rect, {630, 0, 640, 20})) << Str(recs[1].curFace.rect);
    EXPECT_TRUE(SameRect(recs[1].refFace.rect, {600, 10, 650, 60}));
    EXPECT_EQ(recs[1].faceCount, 1);
    EXPECT_EQ(index[3], 0);
    EXPECT_EQ(index[4], -7);  // only faceCount entries copied
    // A choice outside the frames leaves curFace as it was.
    e->choice[0] = 3;
    e->persons->records[0].curFace.rect = {1, 2, 3, 4};
    ASSERT_EQ(QTZD_GetReplaceFaceInfo(e, &out), 0);
    EXPECT_TRUE(SameRect(recs[0].curFace.rect, {1, 2, 3, 4}));
    EXPECT_EQ(QTZD_GetReplaceFaceInfo(e, nullptr), 0);

    // One person: the result is the whole frame, so the rectangle stays in frame 2's terms.
    EngineContext one(3, 640, 480, 1);
    one.SetGlobalOffset(2, 40, -30);
    one.AddPerson({a0, a0, a2});
    one.engine()->choice[0] = 2;
    _tag_QTZD_REPLACEMULTIFACEINFO out1{recs, 0};
    ASSERT_EQ(QTZD_GetReplaceFaceInfo(one.engine(), &out1), 0);
    EXPECT_EQ(out1.count, 1);
    EXPECT_TRUE(SameRect(recs[0].curFace.rect, {60, 130, 120, 200})) << Str(recs[0].curFace.rect);
}

// The operations the instance object does not call, one case each.
TEST(Persons, OperationsNotCalledByTheInstance) {
    struct Case {
        std::string what;
        std::function<void(EngineContext&)> run;
    };
    tz_engine::FaceRecipe a{{100, 100, 160, 170}}, b{{300, 100, 360, 170}};
    const std::vector<Case> cases = {
        {"first reference faces on new arrays of frame-count room",
         [&](EngineContext& c) {
             _tag_QTZD_ENGINE* e = c.engine();
             e->persons->records[0].faceCount = 3;
             e->persons->records[0].bestIndex = 2;
             ASSERT_EQ(QTZD_FirstReplaceRefDetected(e, c.imageSet(), 0, e->faceInfo), 0);
             const _tag_QTZD_REPLACEFACEINFO& p = e->persons->records[0];
             EXPECT_EQ(p.faceCount, 1);
             EXPECT_EQ(p.bestIndex, 0);
             EXPECT_TRUE(SameRect(p.faces[0].rect, a.rect));
             p.faces[2].hits = 1;  // three entries of room
             _tag_QTZD_FACERECORD* const before = p.faces;
             {
                 tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, 1);
                 EXPECT_EQ(QTZD_FirstReplaceRefDetected(e, c.imageSet(), 0, e->faceInfo), 4);
             }
             EXPECT_EQ(e->persons->records[0].faces, before);  // kept on failure
         }},
        {"persons replaced by a copy",
         [&](EngineContext& c) {
             _tag_QTZD_ENGINE* e = c.engine();
             _tag_QTZD_FACERECORD faces[2] = {Face(1, 2, 3, 4), Face(5, 6, 7, 8)};
             int32_t idx[2] = {0, 2};
             _tag_QTZD_REPLACEFACEINFO rec{};
             rec.refFace = faces[0];
             rec.curFace = faces[1];
             rec.faces = faces;
             rec.frameIndex = idx;
             rec.faceCount = 2;
             rec.bestIndex = 1;
             _tag_QTZD_REPLACEMULTIFACEINFO in{&rec, 1};
             {
                 tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, 2);
                 EXPECT_EQ(QTZD_SetReplaceFaceInfo(e, &in), 4);
             }
             EXPECT_EQ(e->persons->count, 2);  // a failure leaves the persons as they were
             ASSERT_EQ(QTZD_SetReplaceFaceInfo(e, &in), 0);
             ASSERT_EQ(e->persons->count, 1);
             const _tag_QTZD_REPLACEFACEINFO& p = e->persons->records[0];
             EXPECT_NE(p.faces, faces);
             EXPECT_TRUE(SameRect(p.faces[1].rect, faces[1].rect));
             EXPECT_EQ(p.frameIndex[1], 2);
             EXPECT_EQ(p.bestIndex, 1);
             rec.faceCount = 4;  // more faces than frames
             EXPECT_EQ(QTZD_SetReplaceFaceInfo(e, &in), 2);
             EXPECT_EQ(QTZD_SetReplaceFaceInfo(e, nullptr), 0);
         }},
        {"a replace rectangle near the edge drops that frame's face",
         [&](EngineContext& c) {
             _tag_QTZD_ENGINE* e = c.engine();
             const int P = e->personCount;
             for (int k = 0; k < P; ++k) {
                 _tag_QTZD_REPLACEFACEINFO& p = e->persons->records[k];
                 p.faces[1] = p.faces[2] = p.faces[0];
                 p.faces[1].hits = 100 + k;
                 p.faces[2].hits = 200 + k;
                 p.frameIndex[1] = 1;
                 p.frameIndex[2] = 2;
                 p.faceCount = 3;
                 p.bestIndex = 2;
             }
             e->replaceRects[1 * P + 0] = {40, 40, 200, 200};   // inside by more than 30
             e->replaceRects[2 * P + 0] = {20, 40, 200, 200};   // 20 from the left edge
             e->replaceRects[1 * P + 1] = {40, 40, 600, 440};
             e->replaceRects[2 * P + 1] = {40, 40, 600, 440};
             __tag_KETH_OFFSCREEN size{};
             size.width = 640;
             size.height = 480;
             EXPECT_EQ(ResetReplaceFaceInfo(e, &size), 2);
             const _tag_QTZD_REPLACEFACEINFO& p0 = e->persons->records[0];
             ASSERT_EQ(p0.faceCount, 2);
             EXPECT_EQ(p0.frameIndex[1], 1);
             EXPECT_EQ(p0.faces[1].hits, 100);
             EXPECT_TRUE(SameRect(p0.faces[1].rect, {40, 40, 200, 200}));
             EXPECT_EQ(p0.bestIndex, 0);  // the best face went with frame 2
             // A later person's faces stay when its own rectangles are well inside.
             EXPECT_EQ(e->persons->records[1].faceCount, 3);
             EXPECT_EQ(e->persons->records[1].faces[2].hits, 201);
         }},
        {"placeholders moved by their marks",
         [&](EngineContext& c) {
             _tag_QTZD_ENGINE* e = c.engine();
             c.SetGlobalOffset(1, 7, 3);
             _tag_QTZD_FACERECORD A[3] = {Face(10, 10, 20, 20), Face(10, 10, 20, 20), Face(10, 10, 20, 20)};
             _tag_QTZD_FACERECORD B[3] = {Face(10, 10, 20, 20), Face(10, 10, 20, 20), Face(10, 10, 20, 20)};
             A[1].undetected = 2;
             B[0].undetected = 2;
             B[1].undetected = 1;
             B[2].undetected = 0;
             _tag_QTZD_FACELIST la{A, 3}, lb{B, 3};
             ASSERT_EQ(QTZD_MoveFaceRectByAlignment(e, &la, &lb, 5, -4, 2), 0);
             EXPECT_TRUE(SameRect(B[0].rect, {5, 14, 15, 24}));   // marked 2: (-5, 4)
             EXPECT_TRUE(SameRect(B[1].rect, {12, 17, 22, 27}));  // marked 1: (7 - 5, 3 + 4)
             EXPECT_TRUE(SameRect(B[2].rect, {10, 10, 20, 20}));  // detected: stays
             EXPECT_TRUE(SameRect(A[1].rect, {15, 6, 25, 16}));   // A marked 2: (5, -4)
             EXPECT_TRUE(SameRect(A[0].rect, {10, 10, 20, 20}));
             EXPECT_EQ(QTZD_MoveFaceRectByAlignment(e, &la, &lb, 5, -4, 3), 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineContext ctx(3, 640, 480, 1);
        ctx.AddPerson({a, a, a});
        ctx.AddPerson({b, b, b});
        c.run(ctx);
    }
}

}  // namespace
