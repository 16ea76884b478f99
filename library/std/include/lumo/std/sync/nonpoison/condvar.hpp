// Condvar for the non-poisoning mutex: waits take the guard by reference and hold the mutex
// again on return. Wake-ups may be spurious.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/time/duration.hpp>
#include <lumo/std/sync/nonpoison/mutex.hpp>
#include <lumo/std/sync/wait_timeout_result.hpp>
#include <lumo/std/sys/sync/condvar/futex.hpp>

namespace lumo::inline LUMO_ABI::std::sync::nonpoison {

class Condvar {
public:
    constexpr Condvar() noexcept = default;
    Condvar(const Condvar&) = delete;
    Condvar& operator=(const Condvar&) = delete;

    // wait(): releases the guard's mutex, sleeps until notified, locks it again.
    template <class T>
    void wait(MutexGuard<T>& guard) {
        inner_.wait(guard.lock_->inner_);
    }
    // wait_while(): waits while `condition(value)` is true.
    template <class T, class F>
    void wait_while(MutexGuard<T>& guard, F&& condition) {
        while (condition(*guard)) inner_.wait(guard.lock_->inner_);
    }
    // wait_timeout(): as wait(), for at most `timeout` on the monotonic clock.
    template <class T>
    WaitTimeoutResult wait_timeout(MutexGuard<T>& guard, core::time::Duration timeout) {
        return WaitTimeoutResult(!inner_.wait_timeout(guard.lock_->inner_, timeout));
    }

    void notify_one() { inner_.notify_one(); }
    void notify_all() { inner_.notify_all(); }

    // raw(): the underlying futex condition variable, for tests.
    const sys::sync::condvar::futex::Condvar& raw() const { return inner_; }

private:
    sys::sync::condvar::futex::Condvar inner_;
};

}  // namespace lumo::std::sync::nonpoison

namespace lumo::inline LUMO_ABI::core::fmt {
// "Condvar { .. }"
template <>
struct Debug<std::sync::nonpoison::Condvar> {
    static Result fmt(const std::sync::nonpoison::Condvar&, Formatter& f) {
        return f.debug_struct(Str("Condvar")).finish_non_exhaustive();
    }
};
}  // namespace lumo::core::fmt
