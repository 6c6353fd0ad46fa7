// Joinable threads and an auto-reset event over POSIX threads.

#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <cstdlib>

#include "platform/platform.h"

static_assert(sizeof(pthread_t) <= sizeof(ewpoMThread), "a thread id fits the handle");

namespace {

struct ThreadStart {
    ewpoMThreadProc fn;
    void* arg;
};

void* threadMain(void* p) {
    ThreadStart start = *static_cast<ThreadStart*>(p);
    std::free(p);
    start.fn(start.arg);
    return nullptr;
}

}  // namespace

struct ewpoMEvent {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    int32_t signalled;
};

extern "C" {

ewpoMThread ewpoMThreadCreate(ewpoMThreadProc fn, void* arg) {
    if (!fn) return 0;
    ThreadStart* start = static_cast<ThreadStart*>(std::malloc(sizeof(ThreadStart)));
    if (!start) return 0;
    *start = ThreadStart{fn, arg};
    pthread_t tid;
    if (pthread_create(&tid, nullptr, threadMain, start) != 0) {
        std::free(start);
        return 0;
    }
    return static_cast<ewpoMThread>(tid);
}

int32_t ewpoMThreadDestory(ewpoMThread thread) {
    if (thread) pthread_join(static_cast<pthread_t>(thread), nullptr);
    return 0;
}

int32_t ewpoMThreadExit(ewpoMThread thread) { return ewpoMThreadDestory(thread); }

ewpoMEvent* ewpoMEventCreate(uintptr_t, uintptr_t) {
    ewpoMEvent* e = static_cast<ewpoMEvent*>(std::malloc(sizeof(ewpoMEvent)));
    if (!e) return nullptr;
    pthread_condattr_t attr;
    bool ok = pthread_condattr_init(&attr) == 0;
    // Timed waits measure against the monotonic clock, immune to clock changes.
    ok = ok && pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0;
    ok = ok && pthread_cond_init(&e->cond, &attr) == 0;
    pthread_condattr_destroy(&attr);
    if (!ok) {
        std::free(e);
        return nullptr;
    }
    if (pthread_mutex_init(&e->mutex, nullptr) != 0) {
        pthread_cond_destroy(&e->cond);
        std::free(e);
        return nullptr;
    }
    e->signalled = 0;
    return e;
}

int32_t ewpoMEventSignal(ewpoMEvent* e) {
    if (!e) return -2;
    if (pthread_mutex_lock(&e->mutex) != 0) return -1;
    e->signalled = 1;
    int rc = pthread_cond_signal(&e->cond);
    if (pthread_mutex_unlock(&e->mutex) != 0 || rc != 0) return -1;
    return 0;
}

int32_t ewpoMEventWait(ewpoMEvent* e, int32_t timeoutMs) {
    if (!e) return -2;
    timespec deadline{};
    if (timeoutMs >= 0) {
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
    }
    if (pthread_mutex_lock(&e->mutex) != 0) return -1;
    int rc = 0;
    while (!e->signalled && rc == 0) {
        rc = timeoutMs < 0 ? pthread_cond_wait(&e->cond, &e->mutex)
                           : pthread_cond_timedwait(&e->cond, &e->mutex, &deadline);
    }
    int32_t result;
    if (e->signalled) {
        e->signalled = 0;
        result = 0;
    } else {
        result = rc == ETIMEDOUT ? EWPO_EVENT_TIMEOUT : -1;
    }
    if (pthread_mutex_unlock(&e->mutex) != 0) return -1;
    return result;
}

int32_t ewpoMEventDestroy(uintptr_t, ewpoMEvent* e) {
    if (!e) return -2;
    pthread_mutex_destroy(&e->mutex);
    pthread_cond_destroy(&e->cond);
    std::free(e);
    return 0;
}

}  // extern "C"
