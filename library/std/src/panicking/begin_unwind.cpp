// The panic handler. For now every panic reports "panicked at {location}:\n{msg}\n" on
// standard error and aborts; unwinding will replace only this function.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/std/process/abort.hpp>
#include <lumo/std/sys/backtrace.hpp>
#include <std/src/sys/stdio/unix.hpp>

extern "C" void __lumoc::lumo_begin_unwind(const lumo::core::panic::PanicInfo* info) {
    namespace lstd = lumo::std;
    lstd::sys::backtrace::__lumo_end_short_backtrace([info] {
        lstd::sys::stdio::unix::StderrSink err;
        (void)lumo::core::fmt::write<"panicked at {}:\n{}\n">(err, *info->location, *info->message);
        lstd::process::abort();
    });
    __builtin_unreachable();
}
