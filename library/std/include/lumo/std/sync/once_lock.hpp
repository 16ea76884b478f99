// OnceLock<T>: a cell that threads share and that is written at most once; readers after the
// write see the value without locking.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/std/sync/once.hpp>

#include <new>
#include <type_traits>

namespace lumo::inline LUMO_ABI::std::sync::once_lock {

template <class T>
class OnceLock {
public:
    constexpr OnceLock() noexcept {}
    OnceLock(const OnceLock&) = delete;
    OnceLock& operator=(const OnceLock&) = delete;
    ~OnceLock() {
        if (once_.state() == sys::sync::once::futex::ExclusiveState::Complete) slot_.value.~T();
    }

    // get(): the value once it is stored; None before (also while another thread stores it).
    core::option::Option<const T&> get() const {
        if (!once_.is_completed()) return core::option::None;
        return core::option::Option<const T&>(slot_.value);
    }
    core::option::Option<T&> get_mut() {
        if (!once_.is_completed()) return core::option::None;
        return core::option::Option<T&>(slot_.value);
    }
    // set(): stores `value` if the cell is empty; Err(value) when it was already set.
    core::result::Result<void, T> set(T value, const core::panic::Location& loc = core::panic::Location::caller()) const {
        core::option::Option<T> v(static_cast<T&&>(value));
        get_or_init([&v]() -> T { return v.take().unwrap_unchecked(); }, loc);
        if (v.is_some()) return core::result::Err(static_cast<core::option::Option<T>&&>(v).unwrap_unchecked());
        return core::result::Ok();
    }
    // get_or_init(): the value, computing it with `f()` first if the cell is empty. Threads that
    // race here run `f` once; the others wait for its value. If `f` panics the cell stays empty.
    template <class F>
    const T& get_or_init(F&& f, const core::panic::Location& loc = core::panic::Location::caller()) const {
        if (once_.is_completed()) return slot_.value;
        ::std::remove_reference_t<F>* fp = &f;
        once_.call_once_force(
            [this, &fp](OnceState&) {
                if (fp == nullptr) core::option::unwrap_failed(LUMO_HERE);
                auto* g = fp;
                fp = nullptr;
                ::new (static_cast<void*>(&slot_.value)) T(static_cast<F&&>(*g)());
            },
            loc);
        return slot_.value;
    }
    // get_or_try_init(): as get_or_init() with `f()` returning Result<T, E>. An error is
    // returned and leaves the cell empty, so a later call tries again. The pointer is never null.
    template <class F, class R = ::std::invoke_result_t<F&&>, class E = typename R::error_type>
    core::result::Result<const T*, E> get_or_try_init(F&& f,
                                                      const core::panic::Location& loc = core::panic::Location::caller()) const {
        if (once_.is_completed()) return core::result::Ok(static_cast<const T*>(&slot_.value));
        core::option::Option<E> error;
        ::std::remove_reference_t<F>* fp = &f;
        once_.call_once_force(
            [this, &fp, &error](OnceState& state) {
                if (fp == nullptr) core::option::unwrap_failed(LUMO_HERE);
                auto* g = fp;
                fp = nullptr;
                R r = static_cast<F&&>(*g)();
                if (r.is_ok()) {
                    ::new (static_cast<void*>(&slot_.value)) T(static_cast<R&&>(r).value_unchecked());
                } else {
                    error.emplace(static_cast<R&&>(r).error_unchecked());
                    state.poison();
                }
            },
            loc);
        if (error.is_some()) return core::result::Err(static_cast<core::option::Option<E>&&>(error).unwrap_unchecked());
        return core::result::Ok(static_cast<const T*>(&slot_.value));
    }
    // wait(): blocks until the value is stored, then returns it.
    const T& wait() const {
        once_.wait_force(LUMO_HERE);
        return slot_.value;
    }
    // take(): the value, leaving the cell empty; needs exclusive access.
    core::option::Option<T> take() {
        if (once_.state() != sys::sync::once::futex::ExclusiveState::Complete) return core::option::None;
        core::option::Option<T> out(static_cast<T&&>(slot_.value));
        slot_.value.~T();
        ::new (static_cast<void*>(&once_)) Once();
        return out;
    }

private:
    // Written through const references: a once-cell is for sharing.
    union Slot {
        constexpr Slot() noexcept {}
        ~Slot() {}
        T value;
    };
    mutable Once once_;
    mutable Slot slot_;
};

}  // namespace lumo::std::sync::once_lock

namespace lumo::inline LUMO_ABI::std::sync {
using once_lock::OnceLock;
}

namespace lumo::inline LUMO_ABI::core::fmt {
// "OnceLock(<value>)", or "OnceLock(<uninit>)" while empty.
template <class T>
    requires HasDebug<T>
struct Debug<std::sync::once_lock::OnceLock<T>> {
    static Result fmt(const std::sync::once_lock::OnceLock<T>& c, Formatter& f) {
        builders::DebugTuple d = f.debug_tuple(Str("OnceLock"));
        auto v = c.get();
        if (v.is_some()) {
            d.field(*v);
        } else {
            d.field_with([](Formatter& g) { return g.write_str(Str("<uninit>")); });
        }
        return d.finish();
    }
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
