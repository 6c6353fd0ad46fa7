// Seeded random face lists (bad boxes, every orientation code, 0 to 50 faces) on flat, noise
// and shifted frames down to 2 x 2 through the scores, the matching and the best-face
// choice: every call answers, values stay in their ranges, and the engine's lists stay
// person-aligned copies of the caller's faces and placeholders.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "support/engine_context.h"
#include "support/scene.h"

namespace {

struct Frames {
    std::vector<tz_scene::Image> images;
    std::vector<__tag_KETH_OFFSCREEN*> ptrs;
};

// The frames share one size, one format and one base picture, so they differ in content only for
// the shifted kind.
Frames MakeFrames(std::mt19937& rng, int count) {
    static const int sizes[][2] = {{2, 2}, {3, 5}, {16, 12}, {64, 48}, {41, 33}};
    static const uint32_t formats[] = {KETH_FORMAT_I420, KETH_FORMAT_I422, KETH_FORMAT_NV12, KETH_FORMAT_NV21};
    const int* sz = sizes[rng() % 5];
    const int kind = int(rng() % 3);  // flat, noise, shifted noise
    tz_scene::Picture base;
    base.width = sz[0];
    base.height = sz[1];
    const size_t n = size_t(sz[0]) * size_t(sz[1]);
    base.y.resize(n);
    base.u.resize(n);
    base.v.resize(n);
    const uint8_t flat = uint8_t(rng());
    for (size_t i = 0; i < n; ++i) {
        base.y[i] = kind == 0 ? flat : uint8_t(rng());
        base.u[i] = kind == 0 ? 110 : uint8_t(rng());
        base.v[i] = kind == 0 ? 150 : uint8_t(rng());
    }
    Frames out;
    const uint32_t fmt = formats[rng() % 4];
    for (int f = 0; f < count; ++f) {
        tz_scene::Picture p = base;
        if (kind == 2) {
            // Frame f reads its pixels f to the right and f / 2 down, wrapping at the edges so
            // that tiny frames work too. In a 2 x 2 picture, frame 3 has dx = 3 and dy = 1, and
            // pixel (1, 1) takes the value of (0, 0).
            const int dx = f, dy = f / 2;
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) {
                    const size_t s = base.index((x + dx) % p.width, (y + dy) % p.height);
                    p.y[p.index(x, y)] = base.y[s];
                    p.u[p.index(x, y)] = base.u[s];
                    p.v[p.index(x, y)] = base.v[s];
                }
        }
        out.images.push_back(tz_scene::ToFormat(p, fmt, int(rng() % 3)));
    }
    // The addresses are taken once images has stopped growing, because a push_back could move the
    // elements and leave the pointers dangling. Returning the struct keeps them valid, as a moved
    // vector hands over its storage.
    for (auto& i : out.images) out.ptrs.push_back(&i.desc);
    return out;
}

_tag_QTZD_FACERECORD RandomFace(std::mt19937& rng, int w, int h) {
    _tag_QTZD_FACERECORD f{};
    const int kind = int(rng() % 6);
    // Gives -10 to lim + 9, so coordinates fall on both sides of the frame edges; a width of 64
    // gives -10 to 73.
    auto in = [&](int lim) { return int(rng() % uint32_t(lim + 20)) - 10; };
    if (kind == 0) {
        // The extents of this rectangle do not fit in 32 bits, so a plain int right - left would
        // overflow.
        f.rect = {INT32_MIN + int(rng() % 3), INT32_MIN, INT32_MAX, INT32_MAX - int(rng() % 3)};
    } else if (kind == 1) {
        f.rect = {in(w), in(h), in(w), in(h)};  // often inverted or empty
    } else {
        // A proper square of side 1 to 40, which can still hang over an edge or be larger than the
        // whole frame.
        const int l = in(w), t = in(h), s = 1 + int(rng() % 40);
        f.rect = {l, t, l + s, t + s};
    }
    // Codes run from 0 to 14, so both ends fall outside the 1 to 13 that the test expects to be
    // scored.
    f.orient = int(rng() % 15);
    f.confidence = int(rng() % 200) - 50;
    f.hits = int(rng() % 30) - 5;
    return f;
}

// The reference list sets the person count, and slot p must mean the same person in every frame,
// so the lists must be equally long.
void ExpectPersonAligned(const _tag_QTZD_ENGINE* e, const std::vector<std::vector<_tag_QTZD_FACERECORD>>& caller,
                         const std::vector<bool>& missing, const std::string& what) {
    const int F = int(caller.size()), r = e->refIndex;
    const _tag_QTZD_FACEINFO* fi = e->faceInfo;
    ASSERT_NE(fi, nullptr) << what;
    ASSERT_EQ(fi->count, F) << what;
    const int n = fi->lists[r].count;
    EXPECT_LE(n, e->maxFaces) << what;
    for (int f = 0; f < F; ++f) {
        const _tag_QTZD_FACELIST& l = fi->lists[f];
        ASSERT_EQ(l.count, n) << what << " frame " << f;
        // Marks which caller faces are already matched, so two equal faces can back two persons
        // but one face cannot back both. The comparison covers whole records, scores included, so
        // caller must already hold the scores that were copied.
        std::vector<int> used(caller[size_t(f)].size(), 0);
        for (int p = 0; p < n; ++p) {
            const _tag_QTZD_FACERECORD& rec = l.records[p];
            if (rec.undetected != 0) {
                // A nonzero mark is the number of the frame where the placeholder arose. Zero
                // already means detected, so frame 0 needs a mark of its own.
                EXPECT_TRUE(rec.undetected == QTZD_MARK_FRAME0 || rec.undetected < F) << what;
                EXPECT_EQ(rec.sharpness, 0) << what;
                continue;
            }
            EXPECT_FALSE(missing[size_t(f)]) << what << ": a detected face in a frame not given";
            // A detected record is one of the caller's faces of that frame, each used once.
            bool found = false;
            for (size_t j = 0; j < caller[size_t(f)].size() && !found; ++j)
                if (!used[j] && std::memcmp(&caller[size_t(f)][j], &rec, sizeof rec) == 0) {
                    used[j] = 1;
                    found = true;
                }
            EXPECT_TRUE(found) << what << " frame " << f << " person " << p;
        }
    }
}

TEST(PersonsRobust, RandomListsOnRandomFrames) {
    std::mt19937 rng(20261231);
    // Totals over the whole sweep. The checks on persons sit inside loops that run zero times on
    // empty lists, so without the minimums at the end the test could pass while checking very
    // little.
    int64_t detected = 0, placeholders = 0, added = 0;
    for (int iter = 0; iter < 400; ++iter) {
        const int F = 1 + int(rng() % 5);
        const int ref = int(rng() % uint32_t(F));
        Frames frames = MakeFrames(rng, F);
        const int w = frames.images[0].desc.width, h = frames.images[0].desc.height;
        std::vector<std::vector<_tag_QTZD_FACERECORD>> faces(static_cast<size_t>(F));
        for (int f = 0; f < F; ++f) {
            // About one list in four may hold up to 50 faces and the others hold at most 5, so
            // both crowded and empty lists turn up.
            const int count = rng() % 4 == 0 ? int(rng() % 51) : int(rng() % 6);
            for (int j = 0; j < count; ++j) faces[size_t(f)].push_back(RandomFace(rng, w, h));
        }
        std::vector<_tag_QTZD_FACELIST> lists;
        // The lists point into the vectors in faces, so those must not be resized from here on.
        // The scores are written through these pointers and read back from faces below.
        for (auto& v : faces) lists.push_back({v.empty() ? nullptr : v.data(), int32_t(v.size())});
        _tag_QTZD_FACEINFO info{lists.data(), F};
        _tag_QTZD_IMAGESET set{frames.ptrs.data(), 0, 0, F};
        const std::string what = "iteration " + std::to_string(iter);

        tz_engine::EngineContext ctx(F, 64, 48, 1);
        _tag_QTZD_ENGINE* e = ctx.engine();
        e->refIndex = ref;
        e->maxFaces = 1 + int(rng() % 50);
        std::vector<bool> missing(static_cast<size_t>(F), false);
        for (int f = 0; f < F; ++f) {
            ctx.SetGlobalOffset(f, int(rng() % 41) - 20, int(rng() % 41) - 20);
            // The reference frame is never dropped, since the other frames are matched against it.
            // A null record stands for a frame that was not given, and its grid is freed first
            // because the record holds the only pointer used to reach it.
            if (f != ref && rng() % 5 == 0) {
                std::free(e->blockOffsets[f]->dxGrid);
                std::free(e->blockOffsets[f]);
                e->blockOffsets[f] = nullptr;
                missing[size_t(f)] = true;
            }
        }
        // Both scoring calls come before QTZD_FaceCopy, because the copies are compared byte for
        // byte with the caller's scored records.
        ASSERT_EQ(QTZD_SmileAndBlinkDetect(e, &set, &info), 0) << what;
        ASSERT_EQ(QTZD_GetFaceBlurInfo(e, &set, &info), 0) << what;
        for (const auto& v : faces)
            for (const _tag_QTZD_FACERECORD& f : v) {
                EXPECT_LE(f.eyes, 1u) << what;
                EXPECT_TRUE(f.smile == 0 || f.smile == 30 || f.smile == 80) << what;
                EXPECT_LE(f.sharpness, 10000) << what;
                if (f.orient < 1 || f.orient > 13) {
                    EXPECT_EQ(f.eyes + f.smile, 0u) << what;
                }
            }

        ASSERT_EQ(QTZD_FaceCopy(e, &info), 0) << what;
        ExpectPersonAligned(e, faces, missing, what);
        for (int f = 0; f < F; ++f)
            for (int p = 0; p < e->faceInfo->lists[f].count; ++p)
                ++(e->faceInfo->lists[f].records[p].undetected ? placeholders : detected);

        // Persons from the reference list, then every other frame's faces offered to them.
        const int P = e->faceInfo->lists[ref].count;
        // P is 0 when no person was found; the calls below must still return 0 then.
        e->personCount = P;
        // The zeroed table is handed to the engine before its arrays are made, and nothing in this
        // test frees it.
        auto* table =
            static_cast<_tag_QTZD_REPLACEMULTIFACEINFO*>(std::calloc(1, sizeof(_tag_QTZD_REPLACEMULTIFACEINFO)));
        e->persons = table;
        ASSERT_EQ(QTZD_CreateReplaceFaceInfo(e, table, F, P), 0) << what;
        ASSERT_EQ(QTZD_FirstReplaceRef(e, &set, ref, e->faceInfo), 0) << what;
        // One flag per frame and person, stored frame by frame. The minimum of 1 keeps the buffer
        // from being empty when P is 0.
        std::vector<int32_t> flags(size_t(F) * size_t(std::max(P, 1)));
        for (auto& fl : flags) fl = int32_t(rng() % 2);
        std::free(e->replaceable);
        e->replaceable = static_cast<int32_t*>(std::malloc(flags.size() * sizeof(int32_t)));
        // The engine gets its own copy, and flags stays here as the reference for the check on
        // added faces.
        std::memcpy(e->replaceable, flags.data(), flags.size() * sizeof(int32_t));
        // The reference frame is skipped because its faces were entered by QTZD_FirstReplaceRef.
        for (int f = 0; f < F; ++f)
            if (f != ref) {
                ASSERT_EQ(QTZD_GetRefReplaceFace(e, f), 0) << what;
            }
        for (int p = 0; p < P; ++p) {
            const _tag_QTZD_REPLACEFACEINFO& rec = table->records[p];
            // Zero is allowed, as a person whose reference face is a placeholder starts with no
            // face. These two checks stop the test on failure because faceCount bounds the array
            // reads below.
            ASSERT_GE(rec.faceCount, 0) << what;
            ASSERT_LE(rec.faceCount, F) << what;
            added += rec.faceCount;
            if (rec.faceCount > 0) {
                EXPECT_GE(rec.bestIndex, 0) << what;
                EXPECT_LT(rec.bestIndex, rec.faceCount) << what;
            }
            for (int k = 0; k < rec.faceCount; ++k) {
                const int fr = rec.frameIndex[k];
                ASSERT_TRUE(fr >= 0 && fr < F) << what;
                EXPECT_EQ(rec.faces[k].undetected, 0) << what;
                if (fr != ref) {
                    // A face from another frame may be added only where its flag is 1. With P = 2,
                    // frame 2 and person 1 use entry 2 * 2 + 1 = 5.
                    EXPECT_EQ(flags[size_t(fr) * size_t(P) + size_t(p)], 1) << what;
                }
                // Every face added after the best one lost against it.
                if (k > rec.bestIndex) {
                    EXPECT_EQ(QTZD_IsBestThanRef(&rec.faces[rec.bestIndex], &rec.faces[k]), 0) << what;
                }
            }
        }
    }
    // The sweep reached persons, placeholders and added faces.
    EXPECT_GT(detected, 100);
    EXPECT_GT(placeholders, 100);
    EXPECT_GT(added, 100);
}

}  // namespace
