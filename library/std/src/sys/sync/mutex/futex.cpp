#include <lumo/std/sys/sync/mutex/futex.hpp>

#include <std/src/sys/sync/futex.hpp>

namespace lumo::inline LUMO_ABI::std::sys::sync::mutex::futex {

using core::sync::atomic::Ordering;

namespace {
// Spins while the lock is held by a thread that nobody waits for: it is likely to be released
// within a few steps, and sleeping would cost two system calls. Returns the last state seen.
u32 spin(const core::sync::atomic::Atomic<u32>& word) {
    u32 state = word.load(Ordering::Relaxed);
    for (int i = 0; i < 100 && state == Mutex::LOCKED; ++i) {
        __builtin_ia32_pause();
        state = word.load(Ordering::Relaxed);
    }
    return state;
}
}  // namespace

void Mutex::lock_contended() noexcept {
    u32 state = spin(futex_);
    if (state == UNLOCKED) {
        if (futex_.compare_exchange(state, LOCKED, Ordering::Acquire, Ordering::Relaxed)) return;
    }
    for (;;) {
        // Marking the lock contended before sleeping makes the holder's unlock wake us. A lock
        // taken this way stays marked, since other sleepers may still be there.
        if (state != CONTENDED && futex_.swap(CONTENDED, Ordering::Acquire) == UNLOCKED) return;
        sys::sync::futex::futex_wait(futex_, CONTENDED, core::option::None);
        state = spin(futex_);
    }
}

void Mutex::wake() noexcept { sys::sync::futex::futex_wake(futex_); }

}  // namespace lumo::std::sys::sync::mutex::futex
