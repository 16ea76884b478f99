// The runtime entry: what a program's process-level main() calls, so that the program's own
// main function runs in a prepared process (standard descriptors valid, SIGPIPE set up, stack
// overflow detection, the main thread known as "main", the arguments saved) and its end
// flushes standard output.
//
//   void run() { lumo::std::io::println<"hello">(); }
//   LUMO_MAIN(run)
//
// or, to choose the SIGPIPE set-up or do something before the runtime starts:
//
//   int main(int argc, char** argv) {
//       return lumo::std::rt::lang_start(run, argc, argv, lumo::std::rt::sigpipe::INHERIT);
//   }
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>
#include <lumo/std/process/exit_status.hpp>
#include <lumo/std/sys/backtrace.hpp>

#include <concepts>
#include <type_traits>

namespace lumo::inline LUMO_ABI::std::rt {

// How start-up sets up SIGPIPE. With DEFAULT a write to a closed pipe fails with EPIPE instead
// of killing the process, and children the program spawns get the default action back (they
// expect it); every other choice is the program's own, and children inherit what it is.
namespace sigpipe {
inline constexpr u8 DEFAULT = 0;  // ignored; spawned children get the default action
inline constexpr u8 INHERIT = 1;  // left as the parent process set it
inline constexpr u8 IGNORE = 2;   // ignored, children included
inline constexpr u8 RESET = 3;    // the default action (the write kills the process)
}  // namespace sigpipe

// MainFn: a borrowed callable taking nothing and returning the process's 32-bit result, as a
// data pointer and an operations table, so that the entry is one function of the shared
// object whatever the program's main function is.
class LUMO_VIEW MainFn {
public:
    struct VTable {
        i32 (*call)(const void* data);
    };
    template <class F>
        requires(!::std::is_same_v<::std::remove_cvref_t<F>, MainFn> && ::std::is_invocable_r_v<i32, const F&>)
    explicit MainFn(const F& f LUMO_LIFETIMEBOUND) : data_(&f), vtable_(&VTABLE<F>) {}

    i32 call() const { return vtable_->call(data_); }

private:
    template <class F>
    static constexpr VTable VTABLE = {[](const void* d) -> i32 { return (*static_cast<const F*>(d))(); }};
    const void* data_;
    const VTable* vtable_;
};

// lang_start_internal(): prepares the process, runs `main` and returns the exit code: main's
// result, or 101 when it panicked (the panic hook has reported it by then; the payload is
// destroyed). In this order: the calling thread becomes the main thread; descriptors 0, 1 and
// 2, when closed, are opened on /dev/null (one open, then duplicates of it); SIGPIPE is set up
// as `sigpipe_mode` says (another value panics); the main thread's stack overflow detection
// is set up (only for SIGSEGV and SIGBUS still at their default action); `argc` and `argv` are
// saved for std::env::args(); main runs; cleanup(); the exit guard is taken. A panic anywhere
// but in main is the fatal error "initialization or cleanup bug"; a payload whose destructor
// panics, "drop of the panic payload panicked".
LUMO_API i64 lang_start_internal(MainFn main, i64 argc, const char* const* argv, u8 sigpipe_mode);

// cleanup(): the runtime's work at process end, once per process (later calls return at once;
// a call while another thread runs it waits for it): standard output is flushed and left
// unbuffered, so that anything printed later (from an exit handler, say) is written at once.
// Nothing else is released. Never waits for standard output's lock: when another thread holds
// it, standard output is left alone.
LUMO_API void cleanup();

namespace detail {
// What a program's main function may return: nothing (0), an integer, or an ExitCode.
template <class R>
i32 report(R&& r) {
    if constexpr (::std::is_same_v<::std::remove_cvref_t<R>, process::ExitCode>) {
        return r.to_i32();
    } else {
        static_assert(::std::is_integral_v<::std::remove_cvref_t<R>>,
                      "a main function returns void, an integer or lumo::std::process::ExitCode");
        return static_cast<i32>(r);
    }
}
}  // namespace detail

// lang_start(): the program's side of the entry: runs `main_fn` (void, an integer or an
// ExitCode) through lang_start_internal, marked as the start of the program's own frames for
// short backtraces. The result is what the process-level main() returns.
template <class F>
int lang_start(F&& main_fn, int argc, char** argv, u8 sigpipe_mode = sigpipe::DEFAULT) {
    auto run = [&main_fn]() -> i32 {
        using R = ::std::invoke_result_t<F&>;
        if constexpr (::std::is_void_v<R>) {
            return sys::backtrace::__lumo_begin_short_backtrace([&main_fn] {
                main_fn();
                return i32(0);
            });
        } else {
            return detail::report(sys::backtrace::__lumo_begin_short_backtrace(main_fn));
        }
    };
    return static_cast<int>(lang_start_internal(MainFn(run), argc, argv, sigpipe_mode));
}

}  // namespace lumo::std::rt

// LUMO_MAIN(fn): defines the process-level main() of a program whose main function is `fn`,
// entered through the runtime with the default SIGPIPE set-up.
#define LUMO_MAIN(fn)                                                  \
    int main(int lumo_argc, char** lumo_argv) {                        \
        return ::lumo::std::rt::lang_start(fn, lumo_argc, lumo_argv); \
    }
