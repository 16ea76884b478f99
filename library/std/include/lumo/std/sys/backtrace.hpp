// Backtrace markers: the frames a short backtrace starts and ends at.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>

#include <concepts>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

// __lumo_end_short_backtrace(): calls f through an ordinary call so this frame stays on the
// stack; a short backtrace prints only the frames below it. Matched by name.
template <class F>
[[gnu::noinline]] decltype(auto) __lumo_end_short_backtrace(F&& f) {
    decltype(auto) r = f();
    asm volatile("" ::: "memory");
    return r;
}
template <class F>
    requires requires(F f) {
        { f() } -> ::std::same_as<void>;
    }
[[gnu::noinline]] void __lumo_end_short_backtrace(F&& f) {
    f();
    asm volatile("" ::: "memory");
}
// __lumo_begin_short_backtrace(): the marker placed around the start of user code.
template <class F>
[[gnu::noinline]] decltype(auto) __lumo_begin_short_backtrace(F&& f) {
    decltype(auto) r = f();
    asm volatile("" ::: "memory");
    return r;
}
template <class F>
    requires requires(F f) {
        { f() } -> ::std::same_as<void>;
    }
[[gnu::noinline]] void __lumo_begin_short_backtrace(F&& f) {
    f();
    asm volatile("" ::: "memory");
}

}  // namespace lumo::std::sys::backtrace

