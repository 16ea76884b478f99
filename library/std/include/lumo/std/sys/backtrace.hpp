// Backtrace markers and the process-wide backtrace lock.
#pragma once

#include <lumo/core/primitive.hpp>

#include <concepts>

#pragma GCC visibility push(default)

namespace lumo::std::sys::backtrace {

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

// BacktraceLock: held by every walk with symbolization and by reports that must not
// interleave. Taken with lock(); released when the guard is destroyed.
class BacktraceLock {
public:
    BacktraceLock(const BacktraceLock&) = delete;
    BacktraceLock& operator=(const BacktraceLock&) = delete;
    ~BacktraceLock();

private:
    friend BacktraceLock lock();
    BacktraceLock() = default;
};

// lock(): blocks until this thread holds the backtrace lock.
BacktraceLock lock();

}  // namespace lumo::std::sys::backtrace

#pragma GCC visibility pop
