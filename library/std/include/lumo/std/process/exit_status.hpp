// How a process ended: ExitStatus (the raw wait status), ExitStatusError (one known not to be
// success), ExitCode (what a program hands to exit), and the ids of this process and its parent.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/num/nonzero.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>

namespace lumo::inline LUMO_ABI::std::process {

class ExitStatusError;

// ExitStatus: the kernel's wait-status encoding: low 7 bits the terminating signal (0 exited,
// 0x7f stopped), 0x80 core dumped, bits 8-15 the exit code or stop signal; 0xffff continued.
class ExitStatus {
public:
    constexpr ExitStatus() = default;
    static constexpr ExitStatus from_raw(i32 raw) { return ExitStatus(raw); }
    constexpr i32 into_raw() const { return raw_; }

    constexpr bool success() const { return raw_ == 0; }
    constexpr bool exited() const { return (raw_ & 0x7f) == 0; }
    // code(): the exit code of a normal exit; None when a signal ended or stopped the process.
    constexpr core::option::Option<i32> code() const {
        if (!exited()) return core::option::None;
        return (raw_ >> 8) & 0xff;
    }
    // signal(): the terminating signal; None for an exit, a stop or a continue.
    constexpr core::option::Option<i32> signal() const {
        i32 sig = raw_ & 0x7f;
        if (sig == 0 || sig == 0x7f) return core::option::None;
        return sig;
    }
    constexpr bool core_dumped() const { return signal().is_some() && (raw_ & 0x80) != 0; }
    constexpr core::option::Option<i32> stopped_signal() const {
        if ((raw_ & 0xff) != 0x7f) return core::option::None;
        return (raw_ >> 8) & 0xff;
    }
    constexpr bool continued() const { return raw_ == 0xffff; }
    // exit_ok(): nothing on success, else the status as an ExitStatusError.
    constexpr core::result::Result<void, ExitStatusError> exit_ok() const;

    friend constexpr bool operator==(ExitStatus, ExitStatus) = default;

private:
    constexpr explicit ExitStatus(i32 raw) : raw_(raw) {}
    i32 raw_ = 0;
};

// ExitStatusError: an ExitStatus that is not success (never raw 0).
class ExitStatusError {
public:
    // from_raw(): raw 0 is no error and panics.
    static ExitStatusError from_raw(i32 raw, const core::panic::Location& loc = core::panic::Location::caller()) {
        if (raw == 0) zero_is_not_an_error(loc);
        return ExitStatusError(ExitStatus::from_raw(raw));
    }
    static constexpr ExitStatusError from_status_unchecked(ExitStatus s) { return ExitStatusError(s); }
    constexpr ExitStatus into_status() const { return status_; }
    constexpr i32 into_raw() const { return status_.into_raw(); }

    // code(): the non-zero exit code of a normal exit; None after a signal. A raw status that
    // reads as exit code 0 (extra bits set) panics as unwrap does.
    core::option::Option<i32> code(const core::panic::Location& loc = core::panic::Location::caller()) const {
        auto nz = code_nonzero(loc);
        if (nz.is_none()) return core::option::None;
        return nz.unwrap_unchecked().get();
    }
    core::option::Option<core::num::NonZero<i32>> code_nonzero(
        const core::panic::Location& loc = core::panic::Location::caller()) const;
    constexpr core::option::Option<i32> signal() const { return status_.signal(); }
    constexpr bool core_dumped() const { return status_.core_dumped(); }
    constexpr core::option::Option<i32> stopped_signal() const { return status_.stopped_signal(); }
    constexpr bool continued() const { return status_.continued(); }

    friend constexpr bool operator==(ExitStatusError, ExitStatusError) = default;

private:
    constexpr explicit ExitStatusError(ExitStatus s) : status_(s) {}
    [[noreturn]] LUMO_API static void zero_is_not_an_error(const core::panic::Location& loc);
    LUMO_API static void code_zero_failed(const core::panic::Location& loc);
    ExitStatus status_;
};

constexpr core::result::Result<void, ExitStatusError> ExitStatus::exit_ok() const {
    if (success()) return core::result::Ok();
    return core::result::Err(ExitStatusError::from_status_unchecked(*this));
}

inline core::option::Option<core::num::NonZero<i32>> ExitStatusError::code_nonzero(
    const core::panic::Location& loc) const {
    auto c = status_.code();
    if (c.is_none()) return core::option::None;
    auto nz = core::num::NonZero<i32>::new_(c.unwrap_unchecked());
    if (nz.is_none()) code_zero_failed(loc);
    return nz;
}

// ExitCode: the 8-bit code a program returns from main or passes to exit.
class ExitCode {
public:
    static const ExitCode SUCCESS;
    static const ExitCode FAILURE;
    constexpr explicit ExitCode(u8 code) : code_(code) {}
    constexpr u8 to_u8() const { return code_; }
    constexpr i32 to_i32() const { return code_; }
    // exit_process(): ends the process with this code through std::process::exit (the runtime
    // cleanup, then the C library's exit: atexit handlers run, stdio is flushed).
    [[noreturn]] LUMO_API void exit_process() const;

    friend constexpr bool operator==(ExitCode, ExitCode) = default;

private:
    u8 code_;
};
inline constexpr ExitCode ExitCode::SUCCESS{0};
inline constexpr ExitCode ExitCode::FAILURE{1};

// id(), parent_id(): `getpid`, `getppid`.
LUMO_API u32 id();
LUMO_API u32 parent_id();

}  // namespace lumo::std::process

namespace lumo::inline LUMO_ABI::core::fmt {
// "exit status: 3", "signal: 9 (SIGKILL)", "signal: 11 (SIGSEGV) (core dumped)",
// "stopped (not terminated) by signal: 19 (SIGSTOP)", "continued (WIFCONTINUED)",
// "unrecognised wait status: N 0x..".
template <>
struct Display<::lumo::std::process::ExitStatus> {
    LUMO_API static Result fmt(::lumo::std::process::ExitStatus s, Formatter& f);
};
// "process exited unsuccessfully: {status}".
template <>
struct Display<::lumo::std::process::ExitStatusError> {
    LUMO_API static Result fmt(::lumo::std::process::ExitStatusError e, Formatter& f);
};
// ExitStatus(unix_wait_status(N)).
template <>
struct Debug<::lumo::std::process::ExitStatus> {
    LUMO_API static Result fmt(::lumo::std::process::ExitStatus s, Formatter& f);
};
// unix_wait_status(N).
template <>
struct Debug<::lumo::std::process::ExitStatusError> {
    LUMO_API static Result fmt(::lumo::std::process::ExitStatusError e, Formatter& f);
};
// unix_exit_status(N).
template <>
struct Debug<::lumo::std::process::ExitCode> {
    LUMO_API static Result fmt(::lumo::std::process::ExitCode c, Formatter& f);
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
