// Once: runs an initialiser exactly once, however many threads ask at the same time. Threads
// that arrive while it runs sleep until it is done. A run that panics poisons the flag.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/std/sys/sync/once/futex.hpp>

#include <utility>

namespace lumo::inline LUMO_ABI::std::sync::once {

using OnceState = sys::sync::once::futex::OnceState;

class Once {
public:
    constexpr Once() noexcept = default;
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;

    // call_once(): runs `f()` if no run has completed; returns once one has. Panics with "Once
    // instance has previously been poisoned" at the caller when an earlier run panicked.
    template <class F>
    void call_once(F&& f, const core::panic::Location& loc = core::panic::Location::caller()) {
        if (inner_.is_completed()) return;
        inner_.call(false, [&f](OnceState&) { static_cast<F&&>(f)(); }, loc);
    }
    // call_once_force(): as call_once() but also after a poisoning run; `f(OnceState&)` learns
    // whether the flag was poisoned and may poison it again.
    template <class F>
    void call_once_force(F&& f, const core::panic::Location& loc = core::panic::Location::caller()) {
        if (inner_.is_completed()) return;
        inner_.call(true, [&f](OnceState& s) { static_cast<F&&>(f)(s); }, loc);
    }
    // is_completed(): a run has completed (not: is poisoned).
    bool is_completed() const { return inner_.is_completed(); }
    // wait(): blocks until a run completes, also while none has begun. Panics like call_once()
    // when poisoned; wait_force() ignores poisoning and waits for a forced run.
    void wait(const core::panic::Location& loc = core::panic::Location::caller()) {
        if (!inner_.is_completed()) inner_.wait(false, loc);
    }
    void wait_force(const core::panic::Location& loc = core::panic::Location::caller()) {
        if (!inner_.is_completed()) inner_.wait(true, loc);
    }

    // state(): see sys::sync::once::futex::Once::state(); for owners destroying a container.
    sys::sync::once::futex::ExclusiveState state() const { return inner_.state(); }
    // raw(): the futex core, for tests.
    const sys::sync::once::futex::Once& raw() const { return inner_; }

private:
    sys::sync::once::futex::Once inner_;
};

}  // namespace lumo::std::sync::once

namespace lumo::inline LUMO_ABI::std::sync {
using once::Once;
using once::OnceState;
}  // namespace lumo::std::sync

namespace lumo::inline LUMO_ABI::core::fmt {
// "Once { .. }"
template <>
struct Debug<std::sync::once::Once> {
    LUMO_API static Result fmt(const std::sync::once::Once&, Formatter& f);
};
// "OnceState { poisoned: false }"
template <>
struct Debug<std::sys::sync::once::futex::OnceState> {
    LUMO_API static Result fmt(const std::sys::sync::once::futex::OnceState& s, Formatter& f);
};
}  // namespace lumo::core::fmt
