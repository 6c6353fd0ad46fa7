// Face scores: the better-face rule, skin averages and sharpness on pictures whose skin
// and gradients are known, the sharpness and classifier passes over a burst (orientation
// codes the classifiers refuse, refused calls, engines that do not start, memory
// failures, cancelling), the best face per person, and the decile table.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "smileblink/smileblink.h"
#include "support/engine_context.h"
#include "support/scene.h"
#include "support/wrap.h"

namespace {

_tag_QTZD_FACERECORD Rec(uint32_t eyes, int orient, int hits, int conf, uint16_t sharp, uint32_t smile,
                         uint16_t undetected = 0) {
    _tag_QTZD_FACERECORD f{};
    f.rect = {10, 10, 50, 50};
    f.eyes = eyes;
    f.orient = orient;
    f.hits = hits;
    f.confidence = conf;
    f.sharpness = sharp;
    f.smile = smile;
    f.undetected = undetected;
    return f;
}

TEST(BetterFace, EachRuleDecidesInTurn) {
    const _tag_QTZD_FACERECORD base = Rec(1, FACE_ORIENT_0, 10, 50, 100, 30);
    struct Case {
        std::string what;
        _tag_QTZD_FACERECORD cur, cand;
        int want;
    } cases[] = {
        {"detected beats a placeholder, before anything else", Rec(1, 1, 99, 99, 9999, 80, 2),
         Rec(0, FACE_ORIENT_PROFILE, 0, 0, 0, 0), 1},
        {"a placeholder never beats a detected face", Rec(0, 13, 0, 0, 0, 0), Rec(1, 1, 99, 99, 9999, 80, 3), 0},
        {"open eyes win", base, Rec(0, 1, 99, 99, 9999, 80), 0},
        {"open eyes win for the candidate", Rec(0, 1, 99, 99, 9999, 80), base, 1},
        {"upright beats a quarter turn", Rec(1, FACE_ORIENT_90, 99, 99, 9999, 80), base, 1},
        {"upside down beats an in-plane turn", Rec(1, FACE_ORIENT_30, 99, 99, 9999, 80),
         Rec(1, FACE_ORIENT_180, 0, 0, 0, 0), 1},
        {"same class: more hits win", base, Rec(1, 1, 11, 0, 0, 0), 1},
        {"fewer hits lose", base, Rec(1, 1, 9, 99, 9999, 80), 0},
        {"equal hits: higher confidence wins", base, Rec(1, 1, 10, 51, 0, 0), 1},
        {"lower confidence loses", base, Rec(1, 1, 10, 49, 9999, 80), 0},
        {"sharpness 20 against 23: 30 >= 23, sharper wins", Rec(1, 1, 10, 50, 20, 80), Rec(1, 1, 10, 50, 23, 0), 1},
        {"sharpness 23 against 20: the blurred candidate loses", Rec(1, 1, 10, 50, 23, 0),
         Rec(1, 1, 10, 50, 20, 80), 0},
        {"sharpness 100 against 103: 30 < 40, the smile decides", Rec(1, 1, 10, 50, 100, 30),
         Rec(1, 1, 10, 50, 103, 80), 1},
        {"sharpness 103 against 100, lower smile", Rec(1, 1, 10, 50, 103, 80), Rec(1, 1, 10, 50, 100, 30), 0},
        {"sharpness 400 against 440: 400 >= 40, sharper wins despite the smile", Rec(1, 1, 10, 50, 400, 80),
         Rec(1, 1, 10, 50, 440, 0), 1},
        {"equal sharpness 0: the smile decides", Rec(1, 1, 10, 50, 0, 30), Rec(1, 1, 10, 50, 0, 80), 1},
        {"full tie keeps the current face", base, base, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(QTZD_IsBestThanRef(&c.cur, &c.cand), c.want) << c.what;
}

// Pictures whose luma, chroma and skin are known at every pixel: chroma is constant over
// each aligned 2 x 2 block, so every subsampled format holds the same values.
struct Pattern {
    int width, height;
    std::function<int(int, int)> Y, U, V;  // U and V of the chroma sample (x / 2, y / 2)
    tz_scene::Picture Make() const {
        tz_scene::Picture p;
        p.width = width;
        p.height = height;
        p.y.resize(size_t(width) * size_t(height));
        p.u = p.v = p.y;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                p.y[p.index(x, y)] = uint8_t(Y(x, y));
                p.u[p.index(x, y)] = uint8_t(U(x / 2, y / 2));
                p.v[p.index(x, y)] = uint8_t(V(x / 2, y / 2));
            }
        return p;
    }
};

const uint32_t kFormats[] = {KETH_FORMAT_I420, KETH_FORMAT_I422, KETH_FORMAT_NV12, KETH_FORMAT_NV21};

TEST(SkinAverage, MeansOverTheSampleGridClippedToThePicture) {
    Pattern pat{61, 45, [](int x, int y) { return (x * 7 + y * 3) % 200 + 20; },
                [](int cx, int) { return 100 + cx % 9; }, [](int, int cy) { return 140 + cy % 5; }};
    const tz_scene::Picture pic = pat.Make();
    struct Box {
        int l, t, r, b;
    } boxes[] = {{4, 6, 30, 20}, {5, 7, 30, 21}, {-10, -6, 30, 20}, {40, 30, 90, 99}, {0, 0, 61, 45},
                 {30, 20, 30, 40}, {30, 20, 40, 20}, {70, 50, 90, 60}, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}};
    for (uint32_t fmt : kFormats) {
        tz_scene::Image img = tz_scene::ToFormat(pic, fmt, 3);
        for (const Box& b : boxes) {
            // The model: the box cut to the picture, every second row and column from its
            // corner, chroma of the 2 x 2 block (the last block column at an odd width).
            const int l = std::max(b.l, 0), t = std::max(b.t, 0), r = std::min(b.r, pat.width),
                      bt = std::min(b.b, pat.height);
            int64_t s0 = 0, s1 = 0, s2 = 0, n = 0;
            for (int y = t; y < bt; y += 2)
                for (int x = l; x < r; x += 2) {
                    // 4:2:2 keeps every chroma row; the pattern repeats each over two rows.
                    const int cx = std::min(x / 2, pat.width / 2 - 1);
                    const int cy = fmt == KETH_FORMAT_I422 ? y / 2 : std::min(y / 2, pat.height / 2 - 1);
                    s0 += pat.Y(x, y);
                    const int u = pat.U(cx, cy), v = pat.V(cx, cy);
                    s1 += fmt == KETH_FORMAT_NV21 ? v : u;
                    s2 += fmt == KETH_FORMAT_NV21 ? u : v;
                    ++n;
                }
            const int32_t w0 = n ? int32_t((2 * s0 + n) / (2 * n)) : 0, w1 = n ? int32_t((2 * s1 + n) / (2 * n)) : 0,
                          w2 = n ? int32_t((2 * s2 + n) / (2 * n)) : 0;
            int32_t a0 = -1, a1 = -1, a2 = -1;
            EXPECT_EQ(QTZD_SkinAverage(&img.desc, b.l, b.t, b.r, b.b, &a0, &a1, &a2), 0);
            const std::string what = "format " + std::to_string(fmt) + " box " + std::to_string(b.l) + "," +
                                     std::to_string(b.t) + "," + std::to_string(b.r) + "," + std::to_string(b.b);
            EXPECT_EQ(a0, w0) << what;
            EXPECT_EQ(a1, w1) << what;
            EXPECT_EQ(a2, w2) << what;
        }
    }
    // Formats without a skin layout give zeros.
    tz_scene::Image other = tz_scene::ToFormat(pic, KETH_FORMAT_I444);
    int32_t a0 = 9, a1 = 9, a2 = 9;
    EXPECT_EQ(QTZD_SkinAverage(&other.desc, 0, 0, 20, 20, &a0, &a1, &a2), 0);
    EXPECT_EQ(a0 + a1 + a2, 0);
}

// Skin chroma (110, 150) inside a square, other chroma outside; luma steps of 30 every two
// pixels both ways, so every gradient sample is 30^2 + 30^2 = 1800.
Pattern SkinSquare(int w, int h, int sl, int st, int sr, int sb) {
    auto in = [=](int cx, int cy) { return 2 * cx >= sl && 2 * cx < sr && 2 * cy >= st && 2 * cy < sb; };
    return Pattern{w, h, [](int x, int y) { return 100 + 30 * ((x >> 1) & 1) + 30 * ((y >> 1) & 1); },
                   [=](int cx, int cy) { return in(cx, cy) ? 110 : 200; },
                   [=](int cx, int cy) { return in(cx, cy) ? 150 : 60; }};
}

TEST(SkinSharpness, MaskAndGradientOverTheSkinOnly) {
    const Pattern pat = SkinSquare(64, 48, 8, 8, 40, 32);
    const tz_scene::Picture pic = pat.Make();
    struct Case {
        std::string what;
        int l, t, r, b;
        int want;
    } cases[] = {
        {"box on skin", 10, 10, 30, 30, 1800},
        {"box across the skin edge", 20, 4, 60, 30, 1800},
        {"box past the picture on every side", -9, -7, 80, 60, 1800},
        {"odd width", 10, 10, 31, 30, 1800},
        {"box off the skin", 44, 34, 60, 46, 0},
        {"2 x 2 box", 12, 12, 14, 14, 0},
        {"empty box", 20, 20, 20, 30, 0},
        {"box outside the picture", 70, 50, 90, 60, 0},
    };
    for (uint32_t fmt : kFormats) {
        tz_scene::Image img = tz_scene::ToFormat(pic, fmt);
        for (const Case& c : cases) {
            const std::string what = c.what + " format " + std::to_string(fmt);
            const int W = std::max(c.r - c.l + 1, 0), H = std::max(c.b - c.t, 0);
            std::vector<uint8_t> mask(size_t(W) * size_t(H) + 16, 0x5A);
            // Two-plane 4:2:0 with V first gives the pair as (V, U).
            const int a1 = fmt == KETH_FORMAT_NV21 ? 150 : 110, a2 = fmt == KETH_FORMAT_NV21 ? 110 : 150;
            EXPECT_EQ(QTZD_SkinBlurMerics(&img.desc, mask.data(), c.l, c.t, c.r, c.b, 130, a1, a2), c.want) << what;
            // Inside the picture the mask is skin exactly on the square; outside it is not
            // written; the stride is that of the box as given.
            for (int y = c.t; y < c.b; ++y)
                for (int x = c.l; x <= c.r; ++x) {
                    const uint8_t m = mask[size_t(y - c.t) * size_t(W) + size_t(x - c.l)];
                    const bool inPicture = x >= 0 && y >= 0 && x < pat.width && y < pat.height;
                    // The extra column is written only as the second pixel of a last pair.
                    const int cl = std::max(c.l, 0), cr = std::min(c.r, pat.width);
                    const bool written = inPicture && x >= cl && (x < cr || ((cr - cl) % 2 == 1 && x == cr));
                    if (!written) {
                        ASSERT_EQ(m, 0x5A) << what << " at " << x << "," << y;
                        continue;
                    }
                    // A pair's chroma is that of its first pixel.
                    const int px = cl + ((x - cl) & ~1);
                    const bool skin = px >= 8 && px < 40 && y >= 8 && y < 32;
                    ASSERT_EQ(m, skin ? 255 : 0) << what << " at " << x << "," << y;
                }
            EXPECT_EQ(mask[size_t(W) * size_t(H)], 0x5A) << what;
        }
    }
    tz_scene::Image other = tz_scene::ToFormat(pic, KETH_FORMAT_I444);
    std::vector<uint8_t> mask(21 * 20, 0x5A);
    EXPECT_EQ(QTZD_SkinBlurMerics(&other.desc, mask.data(), 10, 10, 30, 30, 130, 110, 150), 0);
    EXPECT_EQ(mask[0], 0x5A);
}

// Gradients of 60 both ways on a large skin box: the sum passes 2^32 and must not wrap.
TEST(SkinSharpness, LargeFacesSumWithoutWrapping) {
    Pattern pat{1200, 1200, [](int x, int y) { return 100 + 60 * (((x >> 1) + (y >> 1)) & 1); },
                [](int, int) { return 110; }, [](int, int) { return 150; }};
    tz_scene::Image img = tz_scene::ToFormat(pat.Make(), KETH_FORMAT_I420);
    std::vector<uint8_t> mask(1201u * 1200u);
    EXPECT_EQ(QTZD_SkinBlurMerics(&img.desc, mask.data(), 0, 0, 1200, 1200, 130, 110, 150), 7200);
}

// A burst of two frames with the skin square pattern and faces on it.
struct SharpBurst {
    SharpBurst() {
        const Pattern pat = SkinSquare(64, 48, 8, 8, 40, 32);
        imgs[0] = tz_scene::ToFormat(pat.Make(), KETH_FORMAT_NV21);
        imgs[1] = tz_scene::ToFormat(pat.Make(), KETH_FORMAT_I420);
        ptrs[0] = &imgs[0].desc;
        ptrs[1] = &imgs[1].desc;
        set.images = ptrs;
        set.count = 2;
        faces[0] = {face({8, 8, 40, 32}), face({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}), face({30, 30, 10, 10})};
        faces[1] = {face({70, 50, 90, 60}), face({12, 12, 36, 28})};
        for (int f = 0; f < 2; ++f) lists[f] = {faces[f].data(), int32_t(faces[f].size())};
        info = {lists, 2};
    }
    static _tag_QTZD_FACERECORD face(__tag_rect r) {
        _tag_QTZD_FACERECORD f{};
        f.rect = r;
        f.orient = FACE_ORIENT_0;
        f.sharpness = 0;
        return f;
    }
    tz_scene::Image imgs[2];
    __tag_KETH_OFFSCREEN* ptrs[2];
    _tag_QTZD_IMAGESET set{};
    std::vector<_tag_QTZD_FACERECORD> faces[2];
    _tag_QTZD_FACELIST lists[2];
    _tag_QTZD_FACEINFO info{};
};

struct Progress {
    std::vector<int32_t> seen;
    int cancelAt = -1;
    static int32_t Fn(int32_t p, void* user) {
        auto* self = static_cast<Progress*>(user);
        self->seen.push_back(p);
        return int(self->seen.size()) == self->cancelAt ? 6 : 0;
    }
};

TEST(SharpnessPass, StoresEachFacesValueOncePerEngine) {
    SharpBurst b;
    Progress pr;
    _tag_QTZD_ENGINE e{};
    e.progressFn = &Progress::Fn;
    e.progressUser = &pr;
    ASSERT_EQ(QTZD_GetFaceBlurInfo(&e, &b.set, &b.info), 0);
    // The inner half of a face on the square averages to the skin values, so its whole
    // skin counts: 1800. A box over the whole picture finds the same square; inverted and
    // outside boxes have nothing.
    EXPECT_EQ(b.faces[0][0].sharpness, 1800);
    EXPECT_EQ(b.faces[0][1].sharpness, 0);  // its inner half is the whole picture: chroma not skin
    EXPECT_EQ(b.faces[0][2].sharpness, 0);
    EXPECT_EQ(b.faces[1][0].sharpness, 0);
    EXPECT_EQ(b.faces[1][1].sharpness, 1800);
    EXPECT_EQ(e.sharpnessDone, 1);
    EXPECT_EQ(pr.seen, (std::vector<int32_t>{1, 2}));
    // Done: nothing again. A pass run again anyway stores the value, not a sum.
    b.faces[0][0].sharpness = 5;
    ASSERT_EQ(QTZD_GetFaceBlurInfo(&e, &b.set, &b.info), 0);
    EXPECT_EQ(b.faces[0][0].sharpness, 5);
    e.sharpnessDone = 0;
    b.faces[1][1].sharpness = 1800;
    ASSERT_EQ(QTZD_GetFaceBlurInfo(&e, &b.set, &b.info), 0);
    EXPECT_EQ(b.faces[0][0].sharpness, 1800);
    EXPECT_EQ(b.faces[1][1].sharpness, 1800);
}

TEST(SharpnessPass, RefusalsFailuresAndCancelling) {
    {
        SharpBurst b;
        _tag_QTZD_ENGINE e{};
        b.ptrs[0] = nullptr;
        EXPECT_EQ(QTZD_GetFaceBlurInfo(&e, &b.set, &b.info), 2);
        b.ptrs[0] = &b.imgs[0].desc;
        b.info.count = 1;  // lists do not match the frames
        EXPECT_EQ(QTZD_GetFaceBlurInfo(&e, &b.set, &b.info), 2);
        b.info.count = 2;
        b.lists[1].count = 51;
        EXPECT_EQ(QTZD_GetFaceBlurInfo(&e, &b.set, &b.info), 2);
        EXPECT_EQ(e.sharpnessDone, 0);
    }
    {
        // A frame without a picture is skipped: its faces keep their values.
        SharpBurst b;
        _tag_QTZD_ENGINE e{};
        b.ptrs[1] = nullptr;
        b.faces[1][1].sharpness = 77;
        ASSERT_EQ(QTZD_GetFaceBlurInfo(&e, &b.set, &b.info), 0);
        EXPECT_EQ(b.faces[1][1].sharpness, 77);
        EXPECT_EQ(b.faces[0][0].sharpness, 1800);
    }
    {
        // The second mask buffer cannot be had: 4, the first face keeps its value, not done.
        SharpBurst b;
        _tag_QTZD_ENGINE e{};
        tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, 2);
        EXPECT_EQ(QTZD_GetFaceBlurInfo(&e, &b.set, &b.info), 4);
        EXPECT_EQ(b.faces[0][0].sharpness, 1800);
        EXPECT_EQ(e.sharpnessDone, 0);
    }
    {
        SharpBurst b;
        Progress pr;
        pr.cancelAt = 1;
        _tag_QTZD_ENGINE e{};
        e.progressFn = &Progress::Fn;
        e.progressUser = &pr;
        EXPECT_EQ(QTZD_GetFaceBlurInfo(&e, &b.set, &b.info), 6);
        EXPECT_EQ(e.sharpnessDone, 0);
        EXPECT_EQ(b.faces[1][1].sharpness, 0);
    }
}

// Two portraits on a scene: faces with codes the classifiers refuse get no value while the
// others get what the classifiers give them alone.
class ClassifierPass : public ::testing::Test {
protected:
    void SetUp() override {
        portraits_ = tz_scene::LoadPortraits(true);
        ASSERT_EQ(portraits_.size(), 2u) << "portrait fixtures or djpeg missing";
        tz_scene::Scene s(480, 260, 7);
        boxA_ = s.Place(portraits_[0], 0, 10);
        boxB_ = s.Place(portraits_[1], 250, 10);
        frames_[0] = tz_scene::ToFormat(s.picture, KETH_FORMAT_I420);
        frames_[1] = tz_scene::ToFormat(s.picture, KETH_FORMAT_NV21);
        frames_[2] = tz_scene::ToFormat(s.picture, KETH_FORMAT_I444);  // refused by the classifiers
        for (int f = 0; f < 3; ++f) ptrs_[f] = &frames_[f].desc;
        set_.images = ptrs_;
        set_.count = 3;
        // A face past the picture is not evaluated (-1) by the classifiers.
        faces_[0] = {face(boxA_, FACE_ORIENT_0), face(boxB_, FACE_ORIENT_0), face(boxA_, FACE_ORIENT_NONE),
                     face(boxB_, 14), face({300, 200, 500, 400}, FACE_ORIENT_0)};
        faces_[1] = {};
        faces_[2] = {face(boxA_, FACE_ORIENT_0), face(boxB_, FACE_ORIENT_0)};
        for (int f = 0; f < 3; ++f)
            lists_[f] = {faces_[f].empty() ? nullptr : faces_[f].data(), int32_t(faces_[f].size())};
        info_ = {lists_, 3};
        e_.progressFn = &Progress::Fn;
        e_.progressUser = &progress_;
    }
    static _tag_QTZD_FACERECORD face(__tag_rect r, int orient) {
        _tag_QTZD_FACERECORD f{};
        f.rect = r;
        f.orient = orient;
        f.eyes = 9;
        f.smile = 9;
        return f;
    }
    // What the classifiers answer for faces A and B of frame 0 alone.
    void Direct(int32_t eyes[2], int32_t smiles[2]) {
        const int32_t rects[8] = {boxA_.left, boxA_.top, boxA_.right, boxA_.bottom,
                                  boxB_.left, boxB_.top, boxB_.right, boxB_.bottom};
        const int32_t orients[2] = {1, 1};
        const YOVRI_FACEINPUT in{rects, orients, 2};
        WEKU_ENGINE blink = nullptr;
        ASSERT_EQ(WEKU_InitBlinkEngine(nullptr, &blink), 0);
        WEKU_BLINKRESULT br{};
        ASSERT_EQ(WEKU_BlinkDetect(blink, ptrs_[0], &in, &br, nullptr, nullptr), 0);
        eyes[0] = br.value[0];
        eyes[1] = br.value[1];
        WEKU_UninitBlinkEngine(blink);
        WEQN_ENGINE smile = nullptr;
        const WEQN_INITCONFIG cfg{12, 1, 1};
        ASSERT_EQ(WEQN_InitSmileEngine(nullptr, &smile, &cfg), 0);
        WEQN_SMILERESULT sr{};
        ASSERT_EQ(WEQN_SmileDetect_STATICIMG(smile, ptrs_[0], &in, &sr, nullptr, nullptr), 0);
        smiles[0] = sr.value[0];
        smiles[1] = sr.value[1];
        WEQN_UninitSmileEngine(smile);
    }

    std::vector<tz_scene::Portrait> portraits_;
    __tag_rect boxA_{}, boxB_{};
    tz_scene::Image frames_[3];
    __tag_KETH_OFFSCREEN* ptrs_[3] = {};
    _tag_QTZD_IMAGESET set_{};
    std::vector<_tag_QTZD_FACERECORD> faces_[3];
    _tag_QTZD_FACELIST lists_[3] = {};
    _tag_QTZD_FACEINFO info_{};
    _tag_QTZD_ENGINE e_{};
    Progress progress_;
};

TEST_F(ClassifierPass, RefusedCodesSkipTheClassifiersAlone) {
    int32_t eyes[2], smiles[2];
    Direct(eyes, smiles);
    // Upright open-eyed portraits: the blink engine finds an open eye in each.
    ASSERT_EQ(eyes[0], 1);
    ASSERT_EQ(eyes[1], 1);
    ASSERT_EQ(QTZD_SmileAndBlinkDetect(&e_, &set_, &info_), 0);
    for (int j = 0; j < 2; ++j) {
        EXPECT_EQ(faces_[0][size_t(j)].eyes, uint32_t(eyes[j])) << j;
        EXPECT_EQ(faces_[0][size_t(j)].smile, uint32_t(std::max(smiles[j], 0))) << j;
    }
    for (int j = 2; j < 5; ++j) {
        EXPECT_EQ(faces_[0][size_t(j)].eyes, 0u) << j;
        EXPECT_EQ(faces_[0][size_t(j)].smile, 0u) << j;
    }
    // A refused call gives the whole frame 0 values.
    for (const _tag_QTZD_FACERECORD& f : faces_[2]) {
        EXPECT_EQ(f.eyes, 0u);
        EXPECT_EQ(f.smile, 0u);
    }
    EXPECT_EQ(e_.blinkDone, 1);
    EXPECT_EQ(e_.smileDone, 1);
    // One report per frame with faces in each pass; the empty frame reports nothing.
    EXPECT_EQ(progress_.seen, (std::vector<int32_t>{1, 2, 3, 4}));
    // Done passes are not run again.
    faces_[0][0].eyes = 7;
    ASSERT_EQ(QTZD_SmileAndBlinkDetect(&e_, &set_, &info_), 0);
    EXPECT_EQ(faces_[0][0].eyes, 7u);
}

TEST_F(ClassifierPass, EngineNotStartingGivesZeroValues) {
    int32_t eyes[2], smiles[2];
    Direct(eyes, smiles);
    {
        // The blink engine's first allocation fails: it does not start.
        tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, 1);
        ASSERT_EQ(QTZD_SmileAndBlinkDetect(&e_, &set_, &info_), 0);
    }
    EXPECT_EQ(faces_[0][0].eyes, 0u);
    EXPECT_EQ(faces_[0][1].eyes, 0u);
    EXPECT_EQ(faces_[0][0].smile, uint32_t(std::max(smiles[0], 0)));
    EXPECT_EQ(e_.blinkDone, 1);
}

TEST_F(ClassifierPass, FaceInputFailureAndCancellingLeaveThePassUndone) {
    // Allocations the blink engine makes when it starts, then the face input's first.
    tz_wrap::ResetCount(tz_wrap::Call::kMemAlloc);
    WEKU_ENGINE blink = nullptr;
    ASSERT_EQ(WEKU_InitBlinkEngine(nullptr, &blink), 0);
    const int64_t initAllocs = tz_wrap::Count(tz_wrap::Call::kMemAlloc);
    WEKU_UninitBlinkEngine(blink);
    for (int64_t k = initAllocs + 1; k <= initAllocs + 2; ++k) {
        {
            tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, k);
            EXPECT_EQ(QTZD_SmileAndBlinkDetect(&e_, &set_, &info_), 4) << k;
        }
        EXPECT_EQ(e_.blinkDone, 0);
        EXPECT_EQ(e_.smileDone, 0);
    }
    progress_.cancelAt = 3;  // the first report of the smile pass
    EXPECT_EQ(QTZD_SmileAndBlinkDetect(&e_, &set_, &info_), 6);
    EXPECT_EQ(e_.blinkDone, 1);
    EXPECT_EQ(e_.smileDone, 0);
    progress_.cancelAt = -1;
    EXPECT_EQ(QTZD_SmileAndBlinkDetect(&e_, &set_, &info_), 0);
    EXPECT_EQ(e_.smileDone, 1);
    // Bad lists: refused before anything is run.
    _tag_QTZD_ENGINE fresh{};
    lists_[1].count = 51;
    EXPECT_EQ(QTZD_SmileAndBlinkDetect(&fresh, &set_, &info_), 2);
    lists_[1].count = 0;
    info_.count = 2;
    EXPECT_EQ(QTZD_SmileAndBlinkDetect(&fresh, &set_, &info_), 2);
    EXPECT_EQ(fresh.blinkDone, 0);
}

// Best face per person over four frames: person 0 has its reference face, person 1 a
// placeholder there.
TEST(BestFace, FollowsTheFacesInTheOrderTheyAreAdded) {
    tz_engine::EngineContext ctx(4, 640, 480, 1);
    tz_engine::FaceRecipe a{{100, 100, 160, 170}}, b{{300, 100, 360, 170}};
    tz_engine::FaceRecipe bMissing = b;
    bMissing.detected = false;
    ctx.AddPerson({a, a, a, a});
    ctx.AddPerson({bMissing, b, b, b});
    _tag_QTZD_ENGINE* e = ctx.engine();
    const int P = 2;
    auto rec = [&](int f, int p) -> _tag_QTZD_FACERECORD& { return e->faceInfo->lists[f].records[p]; };
    rec(1, 0).eyes = 0;   // worse than the reference
    rec(2, 0).hits = 20;  // better
    rec(3, 0).hits = 30;  // better still, but not replaceable
    rec(1, 1).hits = 10;
    rec(2, 1).hits = 5;  // worse than frame 1's
    rec(3, 1).hits = 50;
    for (int f = 1; f < 4; ++f)
        for (int p = 0; p < P; ++p) e->replaceable[f * P + p] = f < 3 || p == 1;

    std::vector<_tag_QTZD_REPLACEFACEINFO> before(e->persons->records, e->persons->records + P);
    EXPECT_EQ(QTZD_GetRefReplaceFace(e, 4), 2);
    EXPECT_EQ(QTZD_GetRefReplaceFace(e, -1), 2);
    for (int p = 0; p < P; ++p) EXPECT_EQ(e->persons->records[p].faceCount, before[size_t(p)].faceCount);

    for (int f = 1; f < 4; ++f) ASSERT_EQ(QTZD_GetRefReplaceFace(e, f), 0);
    const _tag_QTZD_REPLACEFACEINFO& p0 = e->persons->records[0];
    const _tag_QTZD_REPLACEFACEINFO& p1 = e->persons->records[1];
    ASSERT_EQ(p0.faceCount, 3);
    EXPECT_EQ(std::vector<int32_t>(p0.frameIndex, p0.frameIndex + 3), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(p0.bestIndex, 2);
    // The placeholder reference is overwritten by the first real face, which starts as best.
    ASSERT_EQ(p1.faceCount, 3);
    EXPECT_EQ(std::vector<int32_t>(p1.frameIndex, p1.frameIndex + 3), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(p1.bestIndex, 2);
    EXPECT_EQ(p1.faces[0].hits, 10);

    // Without the replaceable test frame 3 counts for person 0 too.
    tz_engine::EngineContext ctx2(4, 640, 480, 1);
    ctx2.AddPerson({a, a, a, a});
    _tag_QTZD_ENGINE* e2 = ctx2.engine();
    e2->faceInfo->lists[3].records[0].hits = 30;
    for (int f = 1; f < 4; ++f) ASSERT_EQ(QTZD_GetRefBestFaceDetected(e2, 0, 0, f), 0);
    EXPECT_EQ(e2->persons->records[0].faceCount, 4);
    EXPECT_EQ(e2->persons->records[0].bestIndex, 3);
    EXPECT_EQ(QTZD_GetRefBestFaceDetected(e2, 0, 0, 4), 2);
}

TEST(BestFace, FrameWithoutDetectedFacesAddsNothing) {
    tz_engine::EngineContext ctx(3, 640, 480, 1);
    tz_engine::FaceRecipe a{{100, 100, 160, 170}}, miss = a;
    miss.detected = false;
    ctx.AddPerson({a, miss, a});
    _tag_QTZD_ENGINE* e = ctx.engine();
    for (int i = 0; i < 3; ++i) e->replaceable[i] = 1;
    ASSERT_EQ(QTZD_GetRefReplaceFace(e, 1), 0);
    EXPECT_EQ(e->persons->records[0].faceCount, 1);
    ASSERT_EQ(QTZD_GetRefReplaceFace(e, 2), 0);
    EXPECT_EQ(e->persons->records[0].faceCount, 2);
}

// Histograms from a list of (bin, count).
std::vector<int32_t> Hist(std::initializer_list<std::pair<int, int>> bins) {
    std::vector<int32_t> h(256, 0);
    for (auto& b : bins) h[size_t(b.first)] += b.second;
    return h;
}

TEST(DecileTable, CasesOfBothEnds) {
    struct Case {
        std::string what;
        std::vector<int32_t> hs, ht;
        int total, mode;
        std::vector<std::pair<int, int>> expect;  // (bin, value) pairs to check
        std::function<int(int)> model;            // or the whole table
    };
    std::vector<std::pair<int, int>> tenths;
    for (int k = 1; k <= 10; ++k) tenths.push_back({20 * k, 100});
    std::vector<int32_t> ht20(256, 0);
    for (auto& t : tenths) ht20[size_t(t.first)] = t.second;
    std::vector<Case> cases = {
        {"all in bin 100 on both sides maps 100 to 100", Hist({{100, 1000}}), Hist({{100, 1000}}), 1000, 0,
         {{100, 100}, {109, 109}, {200, 109}}, nullptr},
        // 30% in bins 0 to 2 and 70% at 255: S = 0, 0, 1, 2, 255, ...: the mean slope at
        // decile 4 has no width on the right (den 0): the straight segments stay.
        {"dark end with den 0 keeps the straight segment", Hist({{0, 100}, {1, 100}, {2, 100}, {255, 700}}), ht20,
         1000, 0, {},
         [](int b) { return b == 0 ? 20 : b == 1 ? 40 : b == 255 ? 200 : 60 + (b - 2) * 20 / 253; }},
        // Darkest decile of the frame above the reference's: no dark-end correction.
        {"T[1] < S[1]: straight from (0, 0)", Hist({{50, 100}, {60, 100}, {70, 100}, {80, 100}, {90, 100},
                                                    {100, 100}, {110, 100}, {120, 100}, {130, 100}, {140, 100}}),
         ht20, 1000, 0, {{0, 0}, {25, 10}, {50, 20}, {55, 30}}, nullptr},
        // Darkest decile below the reference's, S[2] > 3: the second slope continued down.
        {"dark end continues the second segment",
         Hist({{10, 100}, {20, 100}, {30, 100}, {40, 100}, {50, 100}, {60, 100}, {70, 100}, {80, 100}, {90, 100},
               {100, 100}}),
         ht20, 1000, 0, {{0, 0}, {5, 10}, {9, 18}, {10, 20}, {15, 30}}, nullptr},
        // Bright end: the mean of the slopes meeting at decile 9.
        {"bright end uses the mean slope",
         Hist({{10, 100}, {20, 100}, {30, 100}, {40, 100}, {50, 100}, {60, 100}, {70, 100}, {80, 100}, {200, 100},
               {250, 100}}),
         Hist({{10, 100}, {20, 100}, {30, 100}, {40, 100}, {50, 100}, {60, 100}, {70, 100}, {80, 100}, {90, 100},
               {100, 100}}),
         1000, 0, {{200, 90}, {225, 90 + 25 * (50 * 10 + 120 * 10) / (2 * 50 * 120)}, {250, 100}}, nullptr},
    };
    for (const Case& c : cases) {
        uint8_t table[256];
        std::memset(table, 0xEE, sizeof table);
        ASSERT_EQ(QTZD_GetMatchTableY(table, c.hs.data(), c.ht.data(), c.total, c.mode), 0) << c.what;
        for (auto& e : c.expect) EXPECT_EQ(int(table[e.first]), e.second) << c.what << " bin " << e.first;
        if (c.model) {
            for (int b = 0; b < 256; ++b) EXPECT_EQ(int(table[b]), c.model(b)) << c.what << " bin " << b;
        }
    }
    uint8_t table[256];
    EXPECT_EQ(QTZD_GetMatchTableY(table, nullptr, ht20.data(), 10, 0), 2);
}

}  // namespace
