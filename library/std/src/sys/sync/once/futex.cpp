/*
 * Lets one thread at a time run a callback until the word reads COMPLETE, with the run state and a
 * QUEUED bit sharing that word. call_erased() claims it by storing RUNNING, and its guard
 * publishes the outcome; other callers and wait() set QUEUED and sleep on the same word. The
 * guard's Release swap pairs with the Acquire loads, so a thread that sees COMPLETE also sees what
 * the callback wrote.
 */
#include <lumo/std/sys/sync/once/futex.hpp>

#include <std/src/sys/sync/futex.hpp>

namespace lumo::inline LUMO_ABI::std::sys::sync::once::futex {

using core::sync::atomic::Atomic;
using core::sync::atomic::Ordering;

namespace {

[[noreturn]] void panic_poisoned(const core::panic::Location& loc) {
    core::panicking::panic(core::str::Str("Once instance has previously been poisoned"), loc);
}

// Stores the final state when the run ends, normally or by unwinding (then: poisoned), and
// wakes the sleepers if any queued.
class CompletionGuard {
public:
    CompletionGuard(Atomic<u32>& word) : word_(word) {}
    CompletionGuard(const CompletionGuard&) = delete;
    ~CompletionGuard() {
        // One swap both publishes the state and fetches the old bits, so a thread that queued just
        // before is still woken.
        if ((word_.swap(set_state_on_drop_to, Ordering::Release) & QUEUED) != 0)
            sys::sync::futex::futex_wake_all(word_);
    }
    // Stays POISONED when the callback throws, because the assignment after it is then skipped.
    u32 set_state_on_drop_to = POISONED;

private:
    Atomic<u32>& word_;
};

}  // namespace

void Once::call_erased(bool ignore_poisoning, void* data, void (*fn)(void*, OnceState&),
                       const core::panic::Location& loc) {
    u32 state_and_queued = state_and_queued_.load(Ordering::Acquire);
    for (;;) {
        u32 state = state_and_queued & STATE_MASK;
        u32 queued = state_and_queued & QUEUED;
        switch (state) {
            case COMPLETE: return;
            case POISONED:
                if (!ignore_poisoning) panic_poisoned(loc);
                [[fallthrough]];
            case INCOMPLETE: {
                // Carries QUEUED over, since threads in wait() may already sleep on an INCOMPLETE
                // word and the guard must know to wake them.
                if (!state_and_queued_.compare_exchange(state_and_queued, RUNNING | queued, Ordering::Acquire,
                                                        Ordering::Acquire))
                    continue;
                CompletionGuard guard(state_and_queued_);
                OnceState once_state(state == POISONED);
                // The callback must not call the same Once again: it would find RUNNING and sleep
                // with nobody left to finish the run.
                fn(data, once_state);
                guard.set_state_on_drop_to = once_state.state_to_store();
                return;
            }
            default: {  // RUNNING
                if (queued == 0) {
                    if (!state_and_queued_.compare_exchange(state_and_queued, state_and_queued | QUEUED,
                                                            Ordering::Acquire, Ordering::Acquire))
                        continue;
                }
                sys::sync::futex::futex_wait(state_and_queued_, RUNNING | QUEUED, core::option::None);
                state_and_queued = state_and_queued_.load(Ordering::Acquire);
            }
        }
    }
}

// Never runs anything itself: INCOMPLETE, or POISONED when ignored, also means sleeping until
// another thread's run completes.
void Once::wait(bool ignore_poisoning, const core::panic::Location& loc) {
    u32 state_and_queued = state_and_queued_.load(Ordering::Acquire);
    for (;;) {
        u32 state = state_and_queued & STATE_MASK;
        u32 queued = state_and_queued & QUEUED;
        if (state == COMPLETE) return;
        if (state == POISONED && !ignore_poisoning) panic_poisoned(loc);
        if (queued == 0) {
            if (!state_and_queued_.compare_exchange(state_and_queued, state_and_queued | QUEUED, Ordering::Acquire,
                                                    Ordering::Acquire))
                continue;
            // The exchange changed only the shared word; the local copy must match it, or
            // futex_wait() would return at once.
            state_and_queued |= QUEUED;
        }
        sys::sync::futex::futex_wait(state_and_queued_, state_and_queued, core::option::None);
        state_and_queued = state_and_queued_.load(Ordering::Acquire);
    }
}

}  // namespace lumo::std::sys::sync::once::futex
