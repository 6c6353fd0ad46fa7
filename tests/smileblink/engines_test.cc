// The smile and blink engines on the committed portraits, at every quarter turn: open eyes
// and a found mouth where they are, no open eye under eyelids, no smile on a flat mouth,
// faces outside the picture skipped alone, and the argument checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portrait.h"
#include "smileblink/smileblink.h"

namespace {

using sbtest::Portrait;

const int32_t kTurns[] = {1, 2, 3, 4};

class Engines : public ::testing::Test {
protected:
    void SetUp() override {
        portraits_ = sbtest::LoadPortraits();
        ASSERT_EQ(portraits_.size(), 2u) << "portrait fixtures or djpeg missing";
        ASSERT_EQ(WEKU_InitBlinkEngine(nullptr, &blink_), YOVRI_OK);
        const WEQN_INITCONFIG cfg{12, 1, 1};
        ASSERT_EQ(WEQN_InitSmileEngine(nullptr, &smile_, &cfg), YOVRI_OK);
    }
    void TearDown() override {
        if (blink_) {
            EXPECT_EQ(WEKU_UninitBlinkEngine(blink_), YOVRI_OK);
        }
        if (smile_) {
            EXPECT_EQ(WEQN_UninitSmileEngine(smile_), YOVRI_OK);
        }
    }

    // One face at one orientation: the eye value with its box, the smile value with the
    // mouth box, both boxes mapped back to the upright picture.
    struct Outcome {
        int32_t eyeValue, smileValue;
        int32_t eyeBox[4], mouthBox[4];
        bool mouthBoxEmpty;
    };
    Outcome Run(const Portrait& p, int32_t orient) {
        sbtest::Grey pic = sbtest::Turn(p.picture, orient);
        int32_t box[4];
        sbtest::TurnBox(p.face, p.picture.width, p.picture.height, orient, box);
        __tag_KETH_OFFSCREEN d = pic.Descriptor();
        const YOVRI_FACEINPUT in{box, &orient, 1};
        Outcome o{};
        WEKU_BLINKRESULT br{};
        EXPECT_EQ(WEKU_BlinkDetect(blink_, &d, &in, &br, nullptr, nullptr), YOVRI_OK);
        WEQN_SMILERESULT sr{};
        EXPECT_EQ(WEQN_SmileDetect_STATICIMG(smile_, &d, &in, &sr, nullptr, nullptr), YOVRI_OK);
        EXPECT_EQ(br.count, 1);
        EXPECT_EQ(sr.count, 1);
        o.eyeValue = br.value[0];
        o.smileValue = sr.value[0];
        o.mouthBoxEmpty = sr.mouthRect[0] == 0 && sr.mouthRect[1] == 0 && sr.mouthRect[2] == 0 && sr.mouthRect[3] == 0;
        sbtest::UnturnBox(br.eyeRect, p.picture.width, p.picture.height, orient, o.eyeBox);
        sbtest::UnturnBox(sr.mouthRect, p.picture.width, p.picture.height, orient, o.mouthBox);
        return o;
    }

    std::vector<Portrait> portraits_;
    WEKU_ENGINE blink_ = nullptr;
    WEQN_ENGINE smile_ = nullptr;
};

// The box's centre lies inside the face, in the half toward the top of the head (or the chin).
void ExpectInHalf(const int32_t* box, const int32_t* face, bool upper, const std::string& what) {
    const double cx = (box[0] + box[2]) / 2.0, cy = (box[1] + box[3]) / 2.0;
    const double mid = (face[1] + face[3]) / 2.0;
    EXPECT_LT(box[0], box[2]) << what;
    EXPECT_LT(box[1], box[3]) << what;
    EXPECT_GE(cx, face[0]) << what;
    EXPECT_LE(cx, face[2]) << what;
    if (upper) {
        EXPECT_GE(cy, face[1]) << what;
        EXPECT_LT(cy, mid) << what;
    } else {
        EXPECT_GT(cy, mid) << what;
        EXPECT_LE(cy, face[3]) << what;
    }
}

TEST_F(Engines, OpenEyesAndMouthFoundAtEveryQuarterTurn) {
    for (const Portrait& p : portraits_)
        for (int32_t orient : kTurns) {
            const std::string what = p.name + " orientation " + std::to_string(orient);
            const Outcome o = Run(p, orient);
            EXPECT_EQ(o.eyeValue, 1) << what;
            ExpectInHalf(o.eyeBox, p.face, true, what + " eyes");
            EXPECT_GT(o.smileValue, 0) << what;
            ExpectInHalf(o.mouthBox, p.face, false, what + " mouth");
        }
}

TEST_F(Engines, EyelidsOverBothEyesAreNotOpen) {
    for (Portrait p : portraits_) {
        sbtest::CloseEyes(&p);
        for (int32_t orient : kTurns)
            EXPECT_NE(Run(p, orient).eyeValue, 1) << p.name << " orientation " << orient;
    }
}

TEST_F(Engines, FlattenedMouthHasNoSmile) {
    for (Portrait p : portraits_) {
        sbtest::FlattenMouth(&p);
        for (int32_t orient : kTurns) {
            const Outcome o = Run(p, orient);
            EXPECT_EQ(o.smileValue, 0) << p.name << " orientation " << orient;
            EXPECT_TRUE(o.mouthBoxEmpty);
        }
    }
}

// Preview mode spreads each face's search over successive frames (a list of scale sets per
// frame), following the face from frame to frame: within one list the mouth is found, in
// the chin half; a flat mouth is never found, whatever pass the face moves on to.
TEST_F(Engines, PreviewFindsTheMouthWithinOneListOfFrames) {
    for (const bool flat : {false, true}) {
        WEQN_ENGINE preview = nullptr;
        const WEQN_INITCONFIG cfg{12, 1, 1};
        ASSERT_EQ(WEQN_InitSmileEngine(nullptr, &preview, &cfg), YOVRI_OK);
        Portrait p = portraits_[0];
        if (flat) sbtest::FlattenMouth(&p);
        __tag_KETH_OFFSCREEN d = p.picture.Descriptor();
        const int32_t up = 1;
        int found = 0;
        for (int frame = 0; frame < (flat ? 12 : 3); ++frame) {
            // The face wanders a pixel per frame, as in a live preview.
            int32_t box[4] = {p.face[0] + frame % 2, p.face[1], p.face[2] + frame % 2, p.face[3]};
            const YOVRI_FACEINPUT in{box, &up, 1};
            WEQN_SMILERESULT r{};
            ASSERT_EQ(WEQN_SmileDetect(preview, &d, &in, &r, nullptr, nullptr), YOVRI_OK);
            ASSERT_EQ(r.count, 1);
            if (r.value[0] == 0) continue;
            ++found;
            EXPECT_TRUE(r.value[0] == 30 || r.value[0] == 80) << r.value[0];
            ExpectInHalf(r.mouthRect, box, false, "preview mouth");
        }
        if (flat) {
            EXPECT_EQ(found, 0);
        } else {
            EXPECT_GT(found, 0);
        }
        EXPECT_EQ(WEQN_UninitSmileEngine(preview), YOVRI_OK);
    }
}

// A face box that is not strictly inside the picture costs that face alone: it gets the
// value of a face where nothing was found, and the other faces are still classified.
TEST_F(Engines, FaceOutsideThePictureIsSkippedAlone) {
    Portrait& p = portraits_[0];
    __tag_KETH_OFFSCREEN d = p.picture.Descriptor();
    const int32_t W = p.picture.width, H = p.picture.height;
    const int32_t outside[][4] = {{-1, 10, 40, 50}, {10, -5, 40, 50}, {200, 10, W, 50},
                                  {10, 180, 40, H}, {50, 10, 50, 50}, {40, 60, 20, 30}};
    for (const auto& bad : outside) {
        std::vector<int32_t> rects(p.face, p.face + 4);
        rects.insert(rects.begin(), bad, bad + 4);
        const int32_t orients[2] = {1, 1};
        const YOVRI_FACEINPUT in{rects.data(), orients, 2};
        WEKU_BLINKRESULT br{};
        ASSERT_EQ(WEKU_BlinkDetect(blink_, &d, &in, &br, nullptr, nullptr), YOVRI_OK);
        EXPECT_EQ(br.value[0], -1);
        EXPECT_EQ(br.value[1], 1);
        EXPECT_EQ(br.nEvaluated, 1);
        WEQN_SMILERESULT sr{};
        ASSERT_EQ(WEQN_SmileDetect_STATICIMG(smile_, &d, &in, &sr, nullptr, nullptr), YOVRI_OK);
        EXPECT_EQ(sr.value[0], 0);
        EXPECT_GT(sr.value[1], 0);
        EXPECT_EQ(sr.nHits, 1);
    }
}

TEST_F(Engines, BadArgumentsAreRefusedBeforeAnythingIsWritten) {
    Portrait& p = portraits_[0];
    __tag_KETH_OFFSCREEN good = p.picture.Descriptor();
    const int32_t up = 1, orient14 = 14;
    std::vector<int32_t> many(4 * 51);
    std::vector<int32_t> manyOrient(51, 1);
    for (int i = 0; i < 51; ++i) std::copy(p.face, p.face + 4, many.begin() + 4 * i);
    __tag_KETH_OFFSCREEN badFormat = good, noPixels = good, zeroWidth = good;
    badFormat.format = 0x1234;
    noPixels.plane[0] = nullptr;
    zeroWidth.width = 0;
    struct Case {
        const char* what;
        const __tag_KETH_OFFSCREEN* pic;
        YOVRI_FACEINPUT faces;
    } cases[] = {{"unknown format", &badFormat, {p.face, &up, 1}},
                 {"no pixels", &noPixels, {p.face, &up, 1}},
                 {"zero width", &zeroWidth, {p.face, &up, 1}},
                 {"no faces", &good, {p.face, &up, 0}},
                 {"51 faces", &good, {many.data(), manyOrient.data(), 51}},
                 {"orientation 14", &good, {p.face, &orient14, 1}},
                 {"no orientations", &good, {p.face, nullptr, 1}}};
    for (const Case& c : cases) {
        WEKU_BLINKRESULT br{};
        br.count = -7;
        EXPECT_EQ(WEKU_BlinkDetect(blink_, c.pic, &c.faces, &br, nullptr, nullptr), YOVRI_ERR_INVALID) << c.what;
        EXPECT_EQ(br.count, -7) << c.what;
        WEQN_SMILERESULT sr{};
        sr.count = -7;
        EXPECT_EQ(WEQN_SmileDetect_STATICIMG(smile_, c.pic, &c.faces, &sr, nullptr, nullptr), YOVRI_ERR_INVALID)
            << c.what;
        EXPECT_EQ(sr.count, -7) << c.what;
    }
    const YOVRI_FACEINPUT one{p.face, &up, 1};
    WEKU_BLINKRESULT br{};
    EXPECT_EQ(WEKU_BlinkDetect(nullptr, &good, &one, &br, nullptr, nullptr), YOVRI_ERR_INVALID);
    EXPECT_EQ(WEKU_BlinkDetect(blink_, &good, &one, nullptr, nullptr, nullptr), YOVRI_ERR_INVALID);
    // A second engine into a handle that is already set is refused.
    WEKU_ENGINE again = blink_;
    EXPECT_EQ(WEKU_InitBlinkEngine(nullptr, &again), YOVRI_ERR_INITIALISED);
    WEQN_ENGINE smileAgain = nullptr;
    const WEQN_INITCONFIG badSize{16, 1, 1}, badModel{12, 5, 0};
    EXPECT_EQ(WEQN_InitSmileEngine(nullptr, &smileAgain, &badSize), YOVRI_ERR_PARAM_SIZE);
    EXPECT_EQ(WEQN_InitSmileEngine(nullptr, &smileAgain, &badModel), YOVRI_ERR_INVALID);
    EXPECT_EQ(smileAgain, nullptr);
}

TEST_F(Engines, CallbackCancels) {
    Portrait& p = portraits_[0];
    __tag_KETH_OFFSCREEN d = p.picture.Descriptor();
    const int32_t up = 1;
    const YOVRI_FACEINPUT in{p.face, &up, 1};
    int calls = 0;
    auto stop = [](int32_t progress, void* user) -> int32_t {
        EXPECT_EQ(progress, 0);
        ++*static_cast<int*>(user);
        return 1;
    };
    WEKU_BLINKRESULT br{};
    EXPECT_EQ(WEKU_BlinkDetect(blink_, &d, &in, &br, stop, &calls), YOVRI_ERR_CANCELLED);
    WEQN_SMILERESULT sr{};
    EXPECT_EQ(WEQN_SmileDetect_STATICIMG(smile_, &d, &in, &sr, stop, &calls), YOVRI_ERR_CANCELLED);
    EXPECT_GE(calls, 2);
}

}  // namespace
