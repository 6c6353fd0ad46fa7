#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/platform.h"

namespace {

struct Work {
    ewpoMEvent* done;
    std::atomic<int> value{0};
};

int32_t produce(void* arg) {
    Work* w = static_cast<Work*>(arg);
    w->value.store(42);
    ewpoMEventSignal(w->done);  // once, after the last write
    return 7;
}

TEST(Thread, StartSignalJoin) {
    Work w;
    w.done = ewpoMEventCreate(0, 0);
    ASSERT_NE(w.done, nullptr);
    ewpoMThread t = ewpoMThreadCreate(produce, &w);
    ASSERT_NE(t, 0u);
    EXPECT_EQ(ewpoMEventWait(w.done, EWPO_EVENT_INFINITE), 0);
    EXPECT_EQ(ewpoMThreadDestory(t), 0);
    EXPECT_EQ(w.value.load(), 42);
    EXPECT_EQ(ewpoMEventDestroy(0, w.done), 0);

    EXPECT_EQ(ewpoMThreadCreate(nullptr, &w), 0u);
    EXPECT_EQ(ewpoMThreadDestory(0), 0);
    EXPECT_EQ(ewpoMThreadExit(0), 0);
}

TEST(Event, AutoResetAndTimeouts) {
    ewpoMEvent* e = ewpoMEventCreate(0, 0);
    ASSERT_NE(e, nullptr);
    // Not signalled: a timed wait expires with its own answer.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ewpoMEventWait(e, 30), EWPO_EVENT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
    EXPECT_EQ(ewpoMEventWait(e, 0), EWPO_EVENT_TIMEOUT);

    // A signal before the wait is kept, and a wait consumes it.
    EXPECT_EQ(ewpoMEventSignal(e), 0);
    EXPECT_EQ(ewpoMEventWait(e, EWPO_EVENT_INFINITE), 0);
    EXPECT_EQ(ewpoMEventWait(e, 0), EWPO_EVENT_TIMEOUT);
    EXPECT_EQ(ewpoMEventSignal(e), 0);
    EXPECT_EQ(ewpoMEventWait(e, 1000), 0);

    EXPECT_EQ(ewpoMEventDestroy(0, e), 0);
    EXPECT_EQ(ewpoMEventSignal(nullptr), -2);
    EXPECT_EQ(ewpoMEventWait(nullptr, -1), -2);
    EXPECT_EQ(ewpoMEventDestroy(0, nullptr), -2);
}

struct PingPong {
    ewpoMEvent* ping;
    ewpoMEvent* pong;
    int rounds;
    int counter = 0;  // handed back and forth: only one side touches it at a time
};

int32_t ponger(void* arg) {
    PingPong* p = static_cast<PingPong*>(arg);
    for (int i = 0; i < p->rounds; i++) {
        if (ewpoMEventWait(p->ping, EWPO_EVENT_INFINITE) != 0) return 1;
        p->counter++;
        ewpoMEventSignal(p->pong);
    }
    return 0;
}

// Events hand work between threads; ThreadSanitizer sees every hand-over as ordered.
TEST(Event, HandsWorkBetweenThreads) {
    PingPong p{ewpoMEventCreate(0, 0), ewpoMEventCreate(0, 0), 200};
    ewpoMThread t = ewpoMThreadCreate(ponger, &p);
    ASSERT_NE(t, 0u);
    for (int i = 0; i < p.rounds; i++) {
        p.counter++;
        ewpoMEventSignal(p.ping);
        ASSERT_EQ(ewpoMEventWait(p.pong, 5000), 0);
    }
    ewpoMThreadDestory(t);
    EXPECT_EQ(p.counter, 2 * p.rounds);
    ewpoMEventDestroy(0, p.ping);
    ewpoMEventDestroy(0, p.pong);
}

}  // namespace
