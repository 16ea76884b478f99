// The raw condition variable: a futex word used as a sequence number that every notification
// advances, so that a waiter that read it before unlocking cannot miss a notification.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>
#include <lumo/core/sync/atomic.hpp>
#include <lumo/core/time/duration.hpp>
#include <lumo/std/sys/sync/mutex/futex.hpp>

namespace lumo::inline LUMO_ABI::std::sys::sync::condvar::futex {

// Condvar: wake-ups may be spurious; callers re-check their condition.
class Condvar {
public:
    constexpr Condvar() noexcept : futex_(0) {}
    Condvar(const Condvar&) = delete;
    Condvar& operator=(const Condvar&) = delete;

    // notify_one() / notify_all(): advance the sequence and wake one / every waiter. Waking all
    // does not move waiters to the mutex's queue: they contend for it.
    LUMO_API void notify_one() noexcept;
    LUMO_API void notify_all() noexcept;

    // wait(): unlocks `mutex` (held by this thread), sleeps until notified, locks it again.
    LUMO_API void wait(mutex::futex::Mutex& mutex) noexcept;
    // wait_timeout(): as wait(), at most `timeout` on the monotonic clock; false when it timed
    // out. The mutex is held again on return in every case. A timeout whose deadline would
    // overflow waits without one.
    LUMO_API bool wait_timeout(mutex::futex::Mutex& mutex, core::time::Duration timeout) noexcept;

    // sequence(): the sequence word, for tests.
    u32 sequence() const noexcept { return futex_.load(core::sync::atomic::Ordering::Relaxed); }

private:
    bool wait_optional_timeout(mutex::futex::Mutex& mutex, core::option::Option<core::time::Duration> timeout) noexcept;

    core::sync::atomic::Atomic<u32> futex_;
};

}  // namespace lumo::std::sys::sync::condvar::futex
