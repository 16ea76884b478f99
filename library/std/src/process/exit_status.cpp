// Printing wait statuses, and the process ids.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/num/error.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/str/str_type.hpp>
#include <lumo/std/process/exit.hpp>
#include <lumo/std/process/exit_status.hpp>

#include <unistd.h>

namespace lumo::inline LUMO_ABI::std::process {

void ExitStatusError::zero_is_not_an_error(const core::panic::Location& loc) {
    core::option::expect_failed(Str("<ExitStatusError as ExitStatusExt>::from_raw(0) but zero is not an error"), loc);
}

// Runs a conversion that must fail for zero, so that unwrap() panics at `loc` with the
// conversion's own error.
void ExitStatusError::code_zero_failed(const core::panic::Location& loc) {
    (void)core::num::NonZero<i32>::try_from(0).unwrap(loc);
}

// Goes through process::exit(), so the runtime cleanup runs before the C library's exit.
void ExitCode::exit_process() const { process::exit(code_); }

u32 id() { return static_cast<u32>(::getpid()); }
u32 parent_id() { return static_cast<u32>(::getppid()); }

}  // namespace lumo::std::process

namespace lumo::inline LUMO_ABI::core::fmt {

namespace {
// The names of signals 1 to 31, each with its leading space and parentheses.
constexpr Str SIGNAL_NAMES[32] = {
    Str(""),            Str(" (SIGHUP)"),  Str(" (SIGINT)"),    Str(" (SIGQUIT)"),  Str(" (SIGILL)"),
    Str(" (SIGTRAP)"),  Str(" (SIGABRT)"), Str(" (SIGBUS)"),    Str(" (SIGFPE)"),   Str(" (SIGKILL)"),
    Str(" (SIGUSR1)"),  Str(" (SIGSEGV)"), Str(" (SIGUSR2)"),   Str(" (SIGPIPE)"),  Str(" (SIGALRM)"),
    Str(" (SIGTERM)"),  Str(" (SIGSTKFLT)"), Str(" (SIGCHLD)"), Str(" (SIGCONT)"),  Str(" (SIGSTOP)"),
    Str(" (SIGTSTP)"),  Str(" (SIGTTIN)"), Str(" (SIGTTOU)"),   Str(" (SIGURG)"),   Str(" (SIGXCPU)"),
    Str(" (SIGXFSZ)"),  Str(" (SIGVTALRM)"), Str(" (SIGPROF)"), Str(" (SIGWINCH)"), Str(" (SIGIO)"),
    Str(" (SIGPWR)"),   Str(" (SIGSYS)"),
};

// The range check guards the table index. Signals outside it, such as real-time ones, get an empty
// string and print as a bare number.
Str signal_name(i32 sig) { return sig >= 1 && sig <= 31 ? SIGNAL_NAMES[sig] : Str(""); }
}  // namespace

Result Display<::lumo::std::process::ExitStatus>::fmt(::lumo::std::process::ExitStatus s, Formatter& f) {
    const i32 raw = s.into_raw();
    // Low seven bits of zero mean a normal exit, with the code in the next byte: 0x0100 prints
    // "exit status: 1".
    if ((raw & 0x7f) == 0) return write<"exit status: {}">(f.sink(), (raw >> 8) & 0xff);
    if ((raw & 0x7f) != 0x7f) {
        const i32 sig = raw & 0x7f;
        // Bit 0x80 flags a core dump: 0x8b is signal 11 plus the flag and prints "signal: 11
        // (SIGSEGV) (core dumped)".
        if (raw & 0x80) return write<"signal: {}{} (core dumped)">(f.sink(), sig, signal_name(sig));
        return write<"signal: {}{}">(f.sink(), sig, signal_name(sig));
    }
    // A low byte of 0x7f marks a stopped child, with the signal in the byte above: 0x137f is
    // signal 19, SIGSTOP.
    if ((raw & 0xff) == 0x7f) {
        const i32 sig = (raw >> 8) & 0xff;
        return write<"stopped (not terminated) by signal: {}{}">(f.sink(), sig, signal_name(sig));
    }
    // Reached because the low byte 0xff has all seven low bits set, yet is not 0x7f. Other such
    // values, for example 0x1ff, fall through to the last line.
    if (raw == 0xffff) return f.write_str(Str("continued (WIFCONTINUED)"));
    return write<"unrecognised wait status: {} {:#x}">(f.sink(), raw, raw);
}

Result Display<::lumo::std::process::ExitStatusError>::fmt(::lumo::std::process::ExitStatusError e, Formatter& f) {
    return write<"process exited unsuccessfully: {}">(f.sink(), e.into_status());
}

Result Debug<::lumo::std::process::ExitStatus>::fmt(::lumo::std::process::ExitStatus s, Formatter& f) {
    // Borrows the error type's output, giving ExitStatus(unix_wait_status(256)) for exit code 1.
    // The unchecked conversion is needed because a status of zero must print too.
    return f.debug_tuple("ExitStatus").field(::lumo::std::process::ExitStatusError::from_status_unchecked(s)).finish();
}

Result Debug<::lumo::std::process::ExitStatusError>::fmt(::lumo::std::process::ExitStatusError e, Formatter& f) {
    const i32 raw = e.into_raw();
    return f.debug_tuple_field1_finish("unix_wait_status", raw);
}

Result Debug<::lumo::std::process::ExitCode>::fmt(::lumo::std::process::ExitCode c, Formatter& f) {
    const u8 code = c.to_u8();
    return f.debug_tuple_field1_finish("unix_exit_status", code);
}

}  // namespace lumo::core::fmt
