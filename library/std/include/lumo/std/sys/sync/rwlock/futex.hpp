// The raw reader-writer lock: a state word (reader count or write-locked, plus two waiting
// bits) that readers sleep on, and a counter that writers sleep on. Uncontended paths inline.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>
#include <lumo/core/sync/atomic.hpp>

namespace lumo::inline LUMO_ABI::std::sys::sync::rwlock::futex {

// Bits 0-29: 0 unlocked, 1..READER_LIMIT that many readers, COUNT_BITS write-locked.
inline constexpr u32 COUNT_BITS = 0x3FFF'FFFF;
inline constexpr u32 READER_LIMIT = COUNT_BITS - 1;
inline constexpr u32 READER_SLEEPERS_BIT = 0x4000'0000;
inline constexpr u32 WRITER_SLEEPERS_BIT = 0x8000'0000;

constexpr bool is_unlocked(u32 state) { return (state & COUNT_BITS) == 0; }
constexpr bool is_write_locked(u32 state) { return (state & COUNT_BITS) == COUNT_BITS; }
constexpr bool has_readers_waiting(u32 state) { return (state & READER_SLEEPERS_BIT) != 0; }
constexpr bool has_writers_waiting(u32 state) { return (state & WRITER_SLEEPERS_BIT) != 0; }
// A fresh reader may join: room for one more and nobody queued (waiting writers hold fresh
// readers back, so a stream of readers cannot starve them).
constexpr bool is_read_lockable(u32 state) {
    return (state & COUNT_BITS) < READER_LIMIT && !has_readers_waiting(state) && !has_writers_waiting(state);
}
// A reader that has already slept may join readers that hold the lock even while writers wait.
constexpr bool is_read_lockable_after_wakeup(u32 state) {
    u32 count = state & COUNT_BITS;
    return count > 0 && count < READER_LIMIT && !has_readers_waiting(state);
}

// RwLock: writers are preferred when both kinds wait; neither kind is served in arrival order.
class RwLock {
public:
    constexpr RwLock() noexcept : state_(0), writer_wakeups_(0) {}
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    // try_read(): takes a read lock if a fresh reader may join now.
    bool try_read() noexcept {
        u32 s = state_.load(core::sync::atomic::Ordering::Relaxed);
        while (is_read_lockable(s)) {
            if (state_.compare_exchange_weak(s, s + 1, core::sync::atomic::Ordering::Acquire,
                                             core::sync::atomic::Ordering::Relaxed))
                return true;
        }
        return false;
    }
    // read(): blocks until this thread holds a read lock. Panics with "too many active read
    // locks on RwLock" when the reader count is at its limit.
    void read() {
        u32 s = state_.load(core::sync::atomic::Ordering::Relaxed);
        if (!is_read_lockable(s) ||
            !state_.compare_exchange_weak(s, s + 1, core::sync::atomic::Ordering::Acquire,
                                          core::sync::atomic::Ordering::Relaxed))
            read_contended();
    }
    // read_unlock(): releases one read lock; the last reader wakes a waiting writer.
    void read_unlock() {
        u32 s = state_.fetch_sub(1, core::sync::atomic::Ordering::Release) - 1;
        if ((s & ~READER_SLEEPERS_BIT) == WRITER_SLEEPERS_BIT) wake_writer_or_readers(s);
    }

    // try_write(): takes the write lock if the lock is entirely free.
    bool try_write() noexcept {
        u32 s = state_.load(core::sync::atomic::Ordering::Relaxed);
        while (is_unlocked(s)) {
            if (state_.compare_exchange_weak(s, s + COUNT_BITS, core::sync::atomic::Ordering::Acquire,
                                             core::sync::atomic::Ordering::Relaxed))
                return true;
        }
        return false;
    }
    // write(): blocks until this thread holds the write lock.
    void write() noexcept {
        u32 expected = 0;
        if (!state_.compare_exchange(expected, COUNT_BITS, core::sync::atomic::Ordering::Acquire,
                                     core::sync::atomic::Ordering::Relaxed))
            write_contended();
    }
    // write_unlock(): releases the write lock; wakes a writer, or else the readers, if any wait.
    void write_unlock() {
        u32 s = state_.fetch_sub(COUNT_BITS, core::sync::atomic::Ordering::Release) - COUNT_BITS;
        if (has_readers_waiting(s) || has_writers_waiting(s)) wake_writer_or_readers(s);
    }

    // The slow paths: spin briefly, then sleep.
    LUMO_API void read_contended();
    LUMO_API void write_contended() noexcept;
    // wake_writer_or_readers(): called with the count at zero and waiters marked in `state`;
    // wakes one writer if one sleeps, else every reader. Panics "assertion failed:
    // is_unlocked(state)" when the count is not zero.
    LUMO_API void wake_writer_or_readers(u32 state);

    // state(): the state word, for tests and debugging output.
    u32 state() const noexcept { return state_.load(core::sync::atomic::Ordering::Relaxed); }

private:
    u32 spin_read() noexcept;
    u32 spin_write() noexcept;
    bool wake_writer() noexcept;

    core::sync::atomic::Atomic<u32> state_;
    core::sync::atomic::Atomic<u32> writer_wakeups_;
};

}  // namespace lumo::std::sys::sync::rwlock::futex
