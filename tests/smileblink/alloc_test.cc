// Heap failures inside the classifiers: every allocation of one detection failing in turn
// (link-time wrapped MMemAlloc) gives an answer without touching memory it does not own,
// and the next detection gives the unfailed result again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portrait.h"
#include "smileblink/smileblink.h"
#include "support/wrap.h"

namespace {

using sbtest::Portrait;

struct Values {
    int32_t code, count, value;
    bool operator==(const Values& o) const { return code == o.code && count == o.count && value == o.value; }
};

class ClassifierAllocations : public ::testing::Test {
protected:
    void SetUp() override {
        portraits_ = sbtest::LoadPortraits();
        ASSERT_EQ(portraits_.size(), 2u) << "portrait fixtures missing";
        ASSERT_EQ(WEKU_InitBlinkEngine(nullptr, &blink_), YOVRI_OK);
        const WEQN_INITCONFIG cfg{12, 1, 1};
        ASSERT_EQ(WEQN_InitSmileEngine(nullptr, &smile_, &cfg), YOVRI_OK);
    }
    void TearDown() override {
        tz_wrap::DisarmAll();
        if (blink_) {
            EXPECT_EQ(WEKU_UninitBlinkEngine(blink_), YOVRI_OK);
        }
        if (smile_) {
            EXPECT_EQ(WEQN_UninitSmileEngine(smile_), YOVRI_OK);
        }
    }

    // One upright face through a detection; Result is the engine's result record.
    template <class Result, class Call>
    static Values Detect(const Portrait& p, Call call) {
        sbtest::Grey pic = sbtest::Turn(p.picture, 1);
        __tag_KETH_OFFSCREEN d = pic.Descriptor();
        int32_t box[4] = {p.face[0], p.face[1], p.face[2], p.face[3]};
        int32_t orient = 1;
        const YOVRI_FACEINPUT in{box, &orient, 1};
        Result r{};
        const int32_t code = call(&d, &in, &r);
        return Values{code, r.count, r.count > 0 ? r.value[0] : 0};
    }
    Values Blink(const Portrait& p) {
        return Detect<WEKU_BLINKRESULT>(p, [this](auto* d, auto* in, auto* r) {
            return WEKU_BlinkDetect(blink_, d, in, r, nullptr, nullptr);
        });
    }
    Values Smile(const Portrait& p) {
        return Detect<WEQN_SMILERESULT>(p, [this](auto* d, auto* in, auto* r) {
            return WEQN_SmileDetect_STATICIMG(smile_, d, in, r, nullptr, nullptr);
        });
    }

    // Runs detect once to count its allocations, then fails each of them in turn.
    template <class Detect>
    void FailEachAllocation(const char* what, Detect detect) {
        for (const Portrait& p : portraits_) {
            const Values clean = detect(p);
            ASSERT_EQ(clean.code, YOVRI_OK) << what << " " << p.name;
            tz_wrap::ResetCount(tz_wrap::Call::kMemAlloc);
            detect(p);
            const int64_t calls = tz_wrap::Count(tz_wrap::Call::kMemAlloc);
            ASSERT_GT(calls, 0) << what << " allocates nothing per detection";
            for (int64_t k = 1; k <= calls; ++k) {
                {
                    tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, k);
                    detect(p);
                    EXPECT_EQ(tz_wrap::Failed(tz_wrap::Call::kMemAlloc), 1) << what << " call " << k;
                }
                EXPECT_EQ(detect(p), clean) << what << " " << p.name << " after failing call " << k;
            }
        }
    }

    std::vector<Portrait> portraits_;
    WEKU_ENGINE blink_ = nullptr;
    WEQN_ENGINE smile_ = nullptr;
};

// A fresh blink engine per detection, as the engine's scoring pass makes one: each
// allocation of start-up, detection and release failing in turn.
TEST_F(ClassifierAllocations, BlinkStartDetectReleaseSurviveEachFailure) {
    const Portrait& p = portraits_[0];
    const Values clean = Blink(p);
    auto once = [&]() {
        WEKU_ENGINE e = nullptr;
        if (WEKU_InitBlinkEngine(nullptr, &e) != YOVRI_OK) return;
        std::swap(e, blink_);
        Blink(p);
        std::swap(e, blink_);
        WEKU_UninitBlinkEngine(e);
    };
    tz_wrap::ResetCount(tz_wrap::Call::kMemAlloc);
    once();
    const int64_t calls = tz_wrap::Count(tz_wrap::Call::kMemAlloc);
    ASSERT_GT(calls, 1);
    for (int64_t k = 1; k <= calls; ++k) {
        {
            tz_wrap::ScopedFailure fail(tz_wrap::Call::kMemAlloc, k);
            once();
        }
        EXPECT_EQ(Blink(p), clean) << "after failing call " << k;
    }
}

TEST_F(ClassifierAllocations, BlinkSurvivesEachFailureAndRecovers) {
    FailEachAllocation("blink", [this](const Portrait& p) { return Blink(p); });
}

TEST_F(ClassifierAllocations, SmileSurvivesEachFailureAndRecovers) {
    FailEachAllocation("smile", [this](const Portrait& p) { return Smile(p); });
}

}  // namespace
