// Condvar: blocks a thread until another notifies it, atomically releasing a mutex meanwhile.
// Wake-ups may be spurious: wait in a loop on the condition (or use wait_while).
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/time/duration.hpp>
#include <lumo/std/sync/poison/mutex.hpp>
#include <lumo/std/sync/wait_timeout_result.hpp>
#include <lumo/std/sys/sync/condvar/futex.hpp>

namespace lumo::inline LUMO_ABI::std::sync::poison {

// TimedWait<T>: the guard a timed wait gives back, and whether the time ran out.
template <class T>
struct TimedWait {
    MutexGuard<T> guard;
    WaitTimeoutResult result;
};

class Condvar {
public:
    constexpr Condvar() noexcept = default;
    Condvar(const Condvar&) = delete;
    Condvar& operator=(const Condvar&) = delete;

    // wait(): releases the guard's mutex, sleeps until notified, locks it again. Err when the
    // mutex is poisoned on return (the guard is inside the error).
    template <class T>
    LockResult<MutexGuard<T>> wait(MutexGuard<T> guard) {
        const Mutex<T>& m = *guard.lock_;
        inner_.wait(m.inner_);
        return detail::map_result(m.poison_.get(), static_cast<MutexGuard<T>&&>(guard));
    }
    // wait_while(): waits while `condition(value)` is true; returns with the mutex held.
    template <class T, class F>
    LockResult<MutexGuard<T>> wait_while(MutexGuard<T> guard, F&& condition) {
        const Mutex<T>& m = *guard.lock_;
        while (condition(*guard)) {
            inner_.wait(m.inner_);
            if (m.poison_.get()) return core::result::Err(PoisonError<MutexGuard<T>>(static_cast<MutexGuard<T>&&>(guard)));
        }
        return core::result::Ok(static_cast<MutexGuard<T>&&>(guard));
    }
    // wait_timeout(): as wait(), for at most `timeout` (monotonic clock). A zero timeout returns
    // at once, timed out, with the mutex locked again.
    template <class T>
    LockResult<TimedWait<T>> wait_timeout(MutexGuard<T> guard, core::time::Duration timeout) {
        const Mutex<T>& m = *guard.lock_;
        bool woken = inner_.wait_timeout(m.inner_, timeout);
        TimedWait<T> out{static_cast<MutexGuard<T>&&>(guard), WaitTimeoutResult(!woken)};
        return detail::map_result(m.poison_.get(), static_cast<TimedWait<T>&&>(out));
    }

    // notify_one(), notify_all(): wake one or every waiting thread.
    void notify_one() { inner_.notify_one(); }
    void notify_all() { inner_.notify_all(); }

    // raw(): the underlying futex condition variable, for tests.
    const sys::sync::condvar::futex::Condvar& raw() const { return inner_; }

private:
    sys::sync::condvar::futex::Condvar inner_;
};

}  // namespace lumo::std::sync::poison

namespace lumo::inline LUMO_ABI::core::fmt {
// "Condvar { .. }"
template <>
struct Debug<std::sync::poison::Condvar> {
    static Result fmt(const std::sync::poison::Condvar&, Formatter& f) {
        return f.debug_struct(Str("Condvar")).finish_non_exhaustive();
    }
};
}  // namespace lumo::core::fmt
