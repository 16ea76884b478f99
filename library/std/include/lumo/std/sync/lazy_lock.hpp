// LazyLock<T, F>: a value computed by a stored function on first access, shared by threads.
// The function runs once; a panic in it poisons the lock for good.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/std/sync/once.hpp>

#include <new>
#include <type_traits>

namespace lumo::inline LUMO_ABI::std::sync::lazy_lock {

// panic_poisoned(): "LazyLock instance has previously been poisoned".
[[noreturn]] LUMO_API void panic_poisoned(const core::panic::Location& loc);

template <class T, class F = T (*)()>
class LazyLock {
public:
    constexpr explicit LazyLock(F f) : data_(static_cast<F&&>(f)) {}
    LazyLock(const LazyLock&) = delete;
    LazyLock& operator=(const LazyLock&) = delete;
    ~LazyLock() {
        switch (once_.state()) {
            case sys::sync::once::futex::ExclusiveState::Incomplete: data_.f.~F(); break;
            case sys::sync::once::futex::ExclusiveState::Complete: data_.value.~T(); break;
            case sys::sync::once::futex::ExclusiveState::Poisoned: break;  // neither is left
        }
    }

    // force(): the value, computing it first if needed; other threads wait for it. Panics with
    // "LazyLock instance has previously been poisoned" when the function panicked before.
    const T& force(const core::panic::Location& loc = core::panic::Location::caller()) const {
        if (!once_.is_completed()) initialize(loc);
        return data_.value;
    }
    const T& operator*() const { return force(LUMO_HERE); }
    const T* operator->() const { return &force(LUMO_HERE); }

    // is_initialized(): whether the value has been computed.
    bool is_initialized() const { return once_.is_completed(); }

private:
    void initialize(const core::panic::Location& loc) const {
        once_.call_once_force(
            [this, &loc](OnceState& state) {
                if (state.is_poisoned()) panic_poisoned(loc);
                // The function leaves the storage before it runs: if it unwinds, the lock is
                // poisoned and holds neither.
                F f(static_cast<F&&>(data_.f));
                data_.f.~F();
                ::new (static_cast<void*>(&data_.value)) T(static_cast<F&&>(f)());
            },
            loc);
    }

    union Data {
        constexpr explicit Data(F&& fn) : f(static_cast<F&&>(fn)) {}
        ~Data() {}
        F f;
        T value;
    };
    // Forced through const references: the value is computed on first access.
    mutable Once once_;
    mutable Data data_;
};

}  // namespace lumo::std::sync::lazy_lock

namespace lumo::inline LUMO_ABI::std::sync {
using lazy_lock::LazyLock;
}

namespace lumo::inline LUMO_ABI::core::fmt {
// "LazyLock(<value>)", or "LazyLock(<uninit>)" before the first access (Debug does not force).
template <class T, class F>
    requires HasDebug<T>
struct Debug<std::sync::lazy_lock::LazyLock<T, F>> {
    static Result fmt(const std::sync::lazy_lock::LazyLock<T, F>& l, Formatter& f) {
        builders::DebugTuple d = f.debug_tuple(Str("LazyLock"));
        if (l.is_initialized()) {
            d.field(*l);
        } else {
            d.field_with([](Formatter& g) { return g.write_str(Str("<uninit>")); });
        }
        return d.finish();
    }
};
}  // namespace lumo::core::fmt
