#include <lumo/std/sys/sync/condvar/futex.hpp>

#include <std/src/sys/sync/futex.hpp>

namespace lumo::inline LUMO_ABI::std::sys::sync::condvar::futex {

using core::sync::atomic::Ordering;

void Condvar::notify_one() noexcept {
    futex_.fetch_add(1, Ordering::Relaxed);
    sys::sync::futex::futex_wake(futex_);
}

void Condvar::notify_all() noexcept {
    futex_.fetch_add(1, Ordering::Relaxed);
    sys::sync::futex::futex_wake_all(futex_);
}

void Condvar::wait(mutex::futex::Mutex& mutex) noexcept { wait_optional_timeout(mutex, core::option::None); }

bool Condvar::wait_timeout(mutex::futex::Mutex& mutex, core::time::Duration timeout) noexcept {
    return wait_optional_timeout(mutex, core::option::Some(timeout));
}

bool Condvar::wait_optional_timeout(mutex::futex::Mutex& mutex,
                                    core::option::Option<core::time::Duration> timeout) noexcept {
    // Read before unlocking: a notification after the unlock changes the word, and the wait
    // then returns at once instead of sleeping through it.
    u32 seq = futex_.load(Ordering::Relaxed);
    mutex.unlock();
    bool woken = sys::sync::futex::futex_wait(futex_, seq, timeout);
    mutex.lock();
    return woken;
}

}  // namespace lumo::std::sys::sync::condvar::futex
