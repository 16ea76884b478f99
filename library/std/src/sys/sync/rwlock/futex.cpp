#include <lumo/std/sys/sync/rwlock/futex.hpp>

#include <lumo/core/panicking.hpp>
#include <lumo/core/str/str_type.hpp>
#include <std/src/sys/sync/futex.hpp>

namespace lumo::inline LUMO_ABI::std::sys::sync::rwlock::futex {

using core::sync::atomic::Ordering;
using sys::sync::futex::futex_wait;
using sys::sync::futex::futex_wake;
using sys::sync::futex::futex_wake_all;

// Readers spin only while a writer holds the lock and nobody waits: it may be released soon.
u32 RwLock::spin_read() noexcept {
    u32 state = state_.load(Ordering::Relaxed);
    for (int i = 0; i < 100 && state == COUNT_BITS; ++i) {
        __builtin_ia32_pause();
        state = state_.load(Ordering::Relaxed);
    }
    return state;
}

// Writers spin while the lock is held and no other writer is already queued.
u32 RwLock::spin_write() noexcept {
    u32 state = state_.load(Ordering::Relaxed);
    for (int i = 0; i < 100 && !is_unlocked(state) && !has_writers_waiting(state); ++i) {
        __builtin_ia32_pause();
        state = state_.load(Ordering::Relaxed);
    }
    return state;
}

void RwLock::read_contended() {
    bool woken_before = false;
    u32 state = spin_read();
    for (;;) {
        // A reader that has slept may also join readers that hold the lock while writers wait;
        // every reader may take a lock that a fresh reader could take (else one woken to an
        // unlocked lock would sleep again with nobody left to wake it).
        bool acceptable = is_read_lockable(state) || (woken_before && is_read_lockable_after_wakeup(state));
        if (acceptable) {
            if (state_.compare_exchange_weak(state, state + 1, Ordering::Acquire, Ordering::Relaxed)) return;
            continue;
        }
        if ((state & COUNT_BITS) == READER_LIMIT)
            core::panicking::panic(core::str::Str("too many active read locks on RwLock"), LUMO_HERE);
        if (!has_readers_waiting(state)) {
            if (!state_.compare_exchange(state, state | READER_SLEEPERS_BIT, Ordering::Relaxed, Ordering::Relaxed))
                continue;
        }
        futex_wait(state_, state | READER_SLEEPERS_BIT, core::option::None);
        woken_before = true;
        state = spin_read();
    }
}

void RwLock::write_contended() noexcept {
    u32 state = spin_write();
    u32 keep_bits = 0;
    for (;;) {
        if (is_unlocked(state)) {
            if (state_.compare_exchange_weak(state, state | COUNT_BITS | keep_bits, Ordering::Acquire,
                                             Ordering::Relaxed))
                return;
            continue;
        }
        if (!has_writers_waiting(state)) {
            if (!state_.compare_exchange(state, state | WRITER_SLEEPERS_BIT, Ordering::Relaxed, Ordering::Relaxed))
                continue;
        }
        // Other writers may be queued behind us: keep the bit when we take the lock, so that our
        // unlock wakes the next one.
        keep_bits = WRITER_SLEEPERS_BIT;
        // Read the counter before re-checking the state, so that a wake-up between the two
        // changes the counter and the wait returns at once.
        u32 seq = writer_wakeups_.load(Ordering::Acquire);
        state = state_.load(Ordering::Relaxed);
        if (is_unlocked(state) || !has_writers_waiting(state)) continue;
        futex_wait(writer_wakeups_, seq, core::option::None);
        state = spin_write();
    }
}

bool RwLock::wake_writer() noexcept {
    writer_wakeups_.fetch_add(1, Ordering::Release);
    return futex_wake(writer_wakeups_);
}

void RwLock::wake_writer_or_readers(u32 state) {
    if (!is_unlocked(state))
        core::panicking::panic(core::str::Str("assertion failed: is_unlocked(state)"), LUMO_HERE);
    if (state == WRITER_SLEEPERS_BIT) {
        if (state_.compare_exchange(state, 0, Ordering::Relaxed, Ordering::Relaxed)) {
            wake_writer();
            return;
        }
    }
    if (state == (READER_SLEEPERS_BIT | WRITER_SLEEPERS_BIT)) {
        if (!state_.compare_exchange(state, READER_SLEEPERS_BIT, Ordering::Relaxed, Ordering::Relaxed)) return;
        if (wake_writer()) return;
        // No writer was asleep after all (it was between setting its bit and sleeping, and will
        // see the counter changed): the readers must not be left sleeping.
        state = READER_SLEEPERS_BIT;
    }
    if (state == READER_SLEEPERS_BIT) {
        if (state_.compare_exchange(state, 0, Ordering::Relaxed, Ordering::Relaxed)) futex_wake_all(state_);
    }
}

}  // namespace lumo::std::sys::sync::rwlock::futex
