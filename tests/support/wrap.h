// Failure injection by link-time wrapping: a test executable that links the library target
// tazendo_test_wrap is linked with --wrap for MMemAlloc, pthread_create and
// pthread_cond_init, and every call of those goes through a counter here that can make a
// chosen call fail (MMemAlloc answers NULL, pthread_create EAGAIN, pthread_cond_init
// ENOMEM). Counters and plans are atomic, so threads may call meanwhile.
#ifndef TAZENDO_TESTS_SUPPORT_WRAP_H
#define TAZENDO_TESTS_SUPPORT_WRAP_H

#include <cstdint>

namespace tz_wrap {

// The code-block calls are wrapped too: MCodeAlloc answers NULL, MCodeLock NULL, MCodeUnlock
// -1 (without making the block executable); MCodeFree is only counted.
enum class Call { kMemAlloc = 0, kThreadCreate = 1, kCondInit = 2, kCodeAlloc = 3, kCodeLock = 4, kCodeUnlock = 5, kCodeFree = 6 };

// Counting starts again at 0 and the n-th call from now (1-based) fails; with `andLater`
// every call from the n-th on fails. n = 0 fails nothing.
void FailNth(Call c, int64_t n, bool andLater = false);
// No more failures of that call (the count goes on).
void Disarm(Call c);
void DisarmAll();
// Calls since the last FailNth or ResetCount of that call.
int64_t Count(Call c);
void ResetCount(Call c);
// Calls that were made to fail since the last FailNth.
int64_t Failed(Call c);

// Arms in its constructor and disarms in its destructor.
class ScopedFailure {
public:
    ScopedFailure(Call c, int64_t n, bool andLater = false) : c_(c) { FailNth(c, n, andLater); }
    ~ScopedFailure() { Disarm(c_); }
    ScopedFailure(const ScopedFailure&) = delete;
    ScopedFailure& operator=(const ScopedFailure&) = delete;

private:
    Call c_;
};

}  // namespace tz_wrap

#endif
