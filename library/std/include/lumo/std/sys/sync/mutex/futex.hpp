// The raw mutex every lock of the library is built on: one futex word. Lock and unlock are one
// atomic instruction each and inline; waiting is out of line.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>
#include <lumo/core/sync/atomic.hpp>

namespace lumo::inline LUMO_ABI::std::sys::sync::condvar::futex {
class Condvar;
}

namespace lumo::inline LUMO_ABI::std::sys::sync::mutex::futex {

// Mutex: 0 unlocked, 1 locked, 2 locked and other threads may be sleeping. Not fair: a thread
// that arrives while the lock is free may take it before a woken sleeper.
class Mutex {
public:
    static constexpr u32 UNLOCKED = 0;
    static constexpr u32 LOCKED = 1;
    static constexpr u32 CONTENDED = 2;

    constexpr Mutex() noexcept : futex_(UNLOCKED) {}
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // try_lock(): takes the lock if it is free; never blocks.
    bool try_lock() noexcept {
        u32 expected = UNLOCKED;
        return futex_.compare_exchange(expected, LOCKED, core::sync::atomic::Ordering::Acquire,
                                       core::sync::atomic::Ordering::Relaxed);
    }
    // lock(): blocks until this thread holds the lock.
    void lock() noexcept {
        if (!try_lock()) lock_contended();
    }
    // unlock(): releases the lock; wakes one sleeper only when the state says there may be one.
    void unlock() noexcept {
        if (futex_.swap(UNLOCKED, core::sync::atomic::Ordering::Release) == CONTENDED) wake();
    }

    // lock_contended(): the slow path of lock(): spins briefly, then sleeps on the word.
    LUMO_API void lock_contended() noexcept;
    // wake(): wakes one thread sleeping on the word.
    LUMO_API void wake() noexcept;

    // state(): the word, for tests and debugging output.
    u32 state() const noexcept { return futex_.load(core::sync::atomic::Ordering::Relaxed); }

private:
    friend class condvar::futex::Condvar;
    core::sync::atomic::Atomic<u32> futex_;
};

}  // namespace lumo::std::sys::sync::mutex::futex
