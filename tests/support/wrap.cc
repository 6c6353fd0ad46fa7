/*
 * Lets tests make chosen allocation, code-memory and pthread calls fail on demand. The __wrap_ and
 * __real_ names follow the linker's --wrap convention: callers reach the wrapper, which asks Take
 * whether to fail or to pass the call on. Plans are global, so one left armed affects later tests
 * until it is disarmed.
 */
#include "support/wrap.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>

#include "platform/platform.h"

namespace tz_wrap {
namespace {

struct Plan {
    std::atomic<int64_t> count{0};
    std::atomic<int64_t> failAt{0};  // 0: none
    std::atomic<bool> andLater{false};
    std::atomic<int64_t> failed{0};
};

// Indexed by the Call value without a check, so the array must grow along with that enum.
Plan g_plans[7];

Plan& plan(Call c) { return g_plans[static_cast<int>(c)]; }

// Counts the call; true when it is to fail.
bool Take(Call c) {
    Plan& p = plan(c);
    // fetch_add hands each thread a different number, so just one call is the nth even when
    // threads race. With failAt 3, call 3 fails, and calls 4 onwards fail too when andLater is
    // set.
    const int64_t k = p.count.fetch_add(1) + 1;
    const int64_t at = p.failAt.load();
    const bool fail = at > 0 && (k == at || (p.andLater.load() && k > at));
    if (fail) p.failed.fetch_add(1);
    return fail;
}

}  // namespace

void FailNth(Call c, int64_t n, bool andLater) {
    Plan& p = plan(c);
    p.failAt.store(0);
    p.count.store(0);
    p.failed.store(0);
    p.andLater.store(andLater);
    // Stored last, after failAt was zeroed first, so a concurrent call does not fail on a
    // half-written plan. An n of 0 or less just resets the counters.
    p.failAt.store(n > 0 ? n : 0);
}

// The counters stay readable after disarming.
void Disarm(Call c) { plan(c).failAt.store(0); }

void DisarmAll() {
    for (Plan& p : g_plans) p.failAt.store(0);
}

int64_t Count(Call c) { return plan(c).count.load(); }
void ResetCount(Call c) { plan(c).count.store(0); }
int64_t Failed(Call c) { return plan(c).failed.load(); }

}  // namespace tz_wrap

extern "C" {

void* __real_MMemAlloc(MMemMgr mgr, uint32_t size);
int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg);
int __real_pthread_cond_init(pthread_cond_t* cond, const pthread_condattr_t* attr);
MCodeBlock* __real_MCodeAlloc(uint32_t size);
void* __real_MCodeLock(MCodeBlock* block, uint32_t length);
int32_t __real_MCodeUnlock(MCodeBlock* block, uint32_t length);
void __real_MCodeFree(MCodeBlock* block);

MCodeBlock* __wrap_MCodeAlloc(uint32_t size) {
    if (tz_wrap::Take(tz_wrap::Call::kCodeAlloc)) return nullptr;
    return __real_MCodeAlloc(size);
}

void* __wrap_MCodeLock(MCodeBlock* block, uint32_t length) {
    if (tz_wrap::Take(tz_wrap::Call::kCodeLock)) return nullptr;
    return __real_MCodeLock(block, length);
}

int32_t __wrap_MCodeUnlock(MCodeBlock* block, uint32_t length) {
    if (tz_wrap::Take(tz_wrap::Call::kCodeUnlock)) return -1;
    return __real_MCodeUnlock(block, length);
}

void __wrap_MCodeFree(MCodeBlock* block) {
    // Freeing null is not counted. Take's answer is ignored, so the real free runs even under an
    // armed plan.
    if (block) tz_wrap::Take(tz_wrap::Call::kCodeFree);
    __real_MCodeFree(block);
}

void* __wrap_MMemAlloc(MMemMgr mgr, uint32_t size) {
    if (tz_wrap::Take(tz_wrap::Call::kMemAlloc)) return nullptr;
    return __real_MMemAlloc(mgr, size);
}

int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    // pthread functions return the error number itself and do not set errno, so the injected
    // failure does the same.
    if (tz_wrap::Take(tz_wrap::Call::kThreadCreate)) return EAGAIN;
    return __real_pthread_create(thread, attr, start, arg);
}

int __wrap_pthread_cond_init(pthread_cond_t* cond, const pthread_condattr_t* attr) {
    if (tz_wrap::Take(tz_wrap::Call::kCondInit)) return ENOMEM;
    return __real_pthread_cond_init(cond, attr);
}

}  // extern "C"
