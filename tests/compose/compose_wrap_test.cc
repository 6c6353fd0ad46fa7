// The failure injection of support/wrap.h: thread creation, condition set-up and the
// library's allocation fail at the chosen call and only there (also under TSan).
#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>

#include "platform/platform.h"
#include "support/wrap.h"

namespace {

void* Touch(void* arg) {
    *static_cast<int*>(arg) = 1;
    return nullptr;
}

TEST(WrapHelper, ThreadAndConditionFailuresAreInjected) {
    int ran[2] = {0, 0};
    pthread_t t;
    tz_wrap::FailNth(tz_wrap::Call::kThreadCreate, 1);
    EXPECT_EQ(pthread_create(&t, nullptr, Touch, &ran[0]), EAGAIN);
    ASSERT_EQ(pthread_create(&t, nullptr, Touch, &ran[1]), 0);
    ASSERT_EQ(pthread_join(t, nullptr), 0);
    EXPECT_EQ(ran[0], 0);
    EXPECT_EQ(ran[1], 1);
    EXPECT_EQ(tz_wrap::Count(tz_wrap::Call::kThreadCreate), 2);
    EXPECT_EQ(tz_wrap::Failed(tz_wrap::Call::kThreadCreate), 1);

    pthread_cond_t c[3];
    tz_wrap::FailNth(tz_wrap::Call::kCondInit, 2, true);
    EXPECT_EQ(pthread_cond_init(&c[0], nullptr), 0);
    EXPECT_EQ(pthread_cond_init(&c[1], nullptr), ENOMEM);
    EXPECT_EQ(pthread_cond_init(&c[2], nullptr), ENOMEM);
    tz_wrap::Disarm(tz_wrap::Call::kCondInit);
    EXPECT_EQ(pthread_cond_init(&c[1], nullptr), 0);
    pthread_cond_destroy(&c[0]);
    pthread_cond_destroy(&c[1]);

    // Allocation: the n-th call through the library's manager fails, the rest go on.
    tz_wrap::FailNth(tz_wrap::Call::kMemAlloc, 2);
    void* a = MMemAlloc(nullptr, 16);
    void* b = MMemAlloc(nullptr, 16);
    void* d = MMemAlloc(nullptr, 16);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(d, nullptr);
    MMemFree(nullptr, a);
    MMemFree(nullptr, d);
    tz_wrap::DisarmAll();
}

}  // namespace
