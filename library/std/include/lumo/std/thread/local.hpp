// Thread-local values with destructors for programs, and the error of an access after the
// thread's value was destroyed.
//
//   lumo::Vec<int> fresh() { return {}; }
//   thread_local constinit lumo::std::thread::LocalKey<lumo::Vec<int>, fresh> SEEN;
//   SEEN.with([](lumo::Vec<int>& v) { v.push(1); });
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/std/sys/thread_local_/eager.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::std::thread::local {

// AccessError: the thread's value was already destroyed (the thread is exiting). Display
// "already destroyed", Debug "AccessError".
struct AccessError {
    friend constexpr bool operator==(AccessError, AccessError) { return true; }
};

// panic_access_error(): panics with "cannot access a Thread Local Storage value during or after
// destruction: AccessError" at `loc`.
[[noreturn]] LUMO_API void panic_access_error(const core::panic::Location& loc = core::panic::Location::caller());

// LocalKey<T, Init>: a value per thread, made in place by Init() (T() without one) on the
// thread's first access and destroyed when the thread exits, newest first; an access from
// inside Init() panics. Declare it
// `thread_local constinit`; accessing it from a destructor that runs after its own fails.
template <class T, T (*Init)() = nullptr>
class LocalKey {
public:
    constexpr LocalKey() = default;
    LocalKey(const LocalKey&) = delete;
    LocalKey& operator=(const LocalKey&) = delete;

    // try_with(): f(value) on this thread's value; AccessError after it was destroyed.
    template <class F>
    auto try_with(F&& f) -> core::result::Result<::std::invoke_result_t<F, T&>, AccessError> {
        T* v = storage_.get_or_init(&make, LUMO_HERE);
        if (v == nullptr) return core::result::Err(AccessError{});
        if constexpr (::std::is_void_v<::std::invoke_result_t<F, T&>>) {
            static_cast<F&&>(f)(*v);
            return core::result::Ok();
        } else {
            return core::result::Ok(static_cast<F&&>(f)(*v));
        }
    }
    // with(): f(value); after the value was destroyed, panics through panic_access_error() at
    // the caller.
    template <class F>
    decltype(auto) with(F&& f, core::panic::CallSite where = core::panic::CallSite()) {
        // The live value straight from its TLS slot: one byte test, no pointer kept.
        if (storage_.state() == sys::thread_local_::native::eager::State::Alive) [[likely]]
            return static_cast<F&&>(f)(*storage_.value_unchecked());
        return with_slow(f, where);
    }

private:
    template <class F>
    [[gnu::noinline]] decltype(auto) with_slow(F& f, core::panic::CallSite where) {
        T* v = storage_.get_or_init(&make, where);
        if (v == nullptr) panic_access_error(where.location());
        return static_cast<F&&>(f)(*v);
    }
    static T make() {
        if constexpr (Init == nullptr) {
            return T();
        } else {
            return Init();
        }
    }
    sys::thread_local_::native::eager::Storage<T> storage_;
};

}  // namespace lumo::std::thread::local

namespace lumo::inline LUMO_ABI::std::thread {
using local::AccessError;
using local::LocalKey;
}  // namespace lumo::std::thread

namespace lumo::inline LUMO_ABI::core::fmt {
template <>
struct Display<std::thread::local::AccessError> {
    LUMO_API static Result fmt(const std::thread::local::AccessError& e, Formatter& f);
};
template <>
struct Debug<std::thread::local::AccessError> {
    LUMO_API static Result fmt(const std::thread::local::AccessError& e, Formatter& f);
};
}  // namespace lumo::core::fmt
