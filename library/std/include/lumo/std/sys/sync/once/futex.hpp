// The once-flag core: one futex word whose low two bits are the state and whose bit 2 says
// that threads sleep on it. Completed is 0, so the fast path is one load and a branch.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/panic/location.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/str/str_type.hpp>
#include <lumo/core/sync/atomic.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::std::sys::sync::once::futex {

inline constexpr u32 COMPLETE = 0;
inline constexpr u32 RUNNING = 1;
inline constexpr u32 POISONED = 2;
inline constexpr u32 INCOMPLETE = 3;
inline constexpr u32 QUEUED = 4;
inline constexpr u32 STATE_MASK = 3;

// ExclusiveState: what an owner with no other thread around may find (see Once::state()).
enum class ExclusiveState : u8 { Incomplete, Poisoned, Complete };

// OnceState: handed to the initialiser of a forced run.
class OnceState {
public:
    // is_poisoned(): whether an earlier run panicked (or a fallible one failed).
    bool is_poisoned() const { return poisoned_; }
    // poison(): ends this run as poisoned even though the initialiser returns normally, so that
    // a later forced call runs again.
    void poison() { set_state_to_ = POISONED; }

    // The state the run stores when it returns.
    u32 state_to_store() const { return set_state_to_; }
    explicit OnceState(bool poisoned) : poisoned_(poisoned), set_state_to_(COMPLETE) {}

private:
    bool poisoned_;
    u32 set_state_to_;
};

class Once {
public:
    constexpr Once() noexcept : state_and_queued_(INCOMPLETE) {}
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;

    // is_completed(): an initialiser has finished; acquire, so its writes are visible.
    bool is_completed() const noexcept {
        return state_and_queued_.load(core::sync::atomic::Ordering::Acquire) == COMPLETE;
    }

    // call(): runs `f(OnceState&)` unless complete, waiting while another thread runs one.
    // Panics with "Once instance has previously been poisoned" at `loc` when poisoned and not
    // `ignore_poisoning`. If `f` unwinds, the flag is poisoned and the sleepers are woken.
    template <class F>
    void call(bool ignore_poisoning, F&& f, const core::panic::Location& loc) {
        using Fn = ::std::remove_reference_t<F>;
        call_erased(
            ignore_poisoning, const_cast<void*>(static_cast<const void*>(&f)),
            [](void* data, OnceState& state) { (*static_cast<Fn*>(data))(state); }, loc);
    }
    LUMO_API void call_erased(bool ignore_poisoning, void* data, void (*fn)(void*, OnceState&),
                              const core::panic::Location& loc);

    // wait(): blocks until complete, also while nobody has begun. Panics as call() does when
    // poisoned and not `ignore_poisoning`.
    LUMO_API void wait(bool ignore_poisoning, const core::panic::Location& loc);

    // state(): for an owner about to destroy the flag's object: no other thread can see it, so
    // a run cannot be in progress nor a sleeper queued. Anything else panics with "internal
    // error: entered unreachable code: invalid Once state".
    ExclusiveState state() const {
        switch (state_and_queued_.load(core::sync::atomic::Ordering::Relaxed)) {
            case INCOMPLETE: return ExclusiveState::Incomplete;
            case POISONED: return ExclusiveState::Poisoned;
            case COMPLETE: return ExclusiveState::Complete;
            default:
                core::panicking::panic(core::str::Str("internal error: entered unreachable code: invalid Once state"),
                                       LUMO_HERE);
        }
    }

    // word(): the futex word, for tests.
    u32 word() const noexcept { return state_and_queued_.load(core::sync::atomic::Ordering::Relaxed); }

private:
    core::sync::atomic::Atomic<u32> state_and_queued_;
};

}  // namespace lumo::std::sys::sync::once::futex
