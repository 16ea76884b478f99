// Reading the clocks, and the panics of a reading that failed.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/std/sys/pal/unix/time.hpp>
#include <std/src/sys/pal/unix/time.hpp>

#include <string.h>

namespace lumo::inline LUMO_ABI::std::sys::pal::unix::time {

namespace {
// Until the I/O error value is wired in, the errors a failed reading unwraps: an OS error code,
// shown as the I/O error's Os form without its kind, and the static "invalid timestamp" error
// (kind InvalidData), shown exactly as the I/O error shows it.
struct ClockOsError {
    int code;
};
struct InvalidTimestamp {};
// A name written bare, and a text in plain quotes (the OS message is not escaped).
struct BareName {
    Str name;
};
struct PlainQuoted {
    Str text;
};
}  // namespace

}  // namespace lumo::std::sys::pal::unix::time

namespace lumo::inline LUMO_ABI::core::fmt {

namespace unix_time = lumo::std::sys::pal::unix::time;

template <>
struct Debug<unix_time::BareName> {
    static Result fmt(const unix_time::BareName& n, Formatter& f) { return f.write_str(n.name); }
};
template <>
struct Debug<unix_time::PlainQuoted> {
    static Result fmt(const unix_time::PlainQuoted& q, Formatter& f) {
        return fmt::write<"\"{}\"">(f.sink(), q.text);
    }
};
template <>
struct Debug<unix_time::ClockOsError> {
    static Result fmt(const unix_time::ClockOsError& e, Formatter& f) {
        char buf[256];
        const char* text = strerror_r(e.code, buf, sizeof buf);
        return f.debug_struct_field2_finish(Str("Os"), Str("code"), DebugRef(e.code), Str("message"),
                                            DebugRef(unix_time::PlainQuoted{Str(text)}));
    }
};
template <>
struct Debug<unix_time::InvalidTimestamp> {
    static Result fmt(const unix_time::InvalidTimestamp&, Formatter& f) {
        return f.debug_struct_field2_finish(Str("Error"), Str("kind"), DebugRef(unix_time::BareName{Str("InvalidData")}),
                                            Str("message"), DebugRef(Str("invalid timestamp")));
    }
};

}  // namespace lumo::core::fmt

namespace lumo::inline LUMO_ABI::std::sys::pal::unix::time {

void clock_failed(int code) {
    const ClockOsError e{code};
    core::result::unwrap_failed(Str(core::result::UNWRAP_MSG), &e, &core::fmt::debug_erased<ClockOsError>, LUMO_HERE);
}

void invalid_timestamp() {
    const InvalidTimestamp e{};
    core::result::unwrap_failed(Str(core::result::UNWRAP_MSG), &e, &core::fmt::debug_erased<InvalidTimestamp>,
                                LUMO_HERE);
}

Timespec Timespec::now(i32 clock) { return read_clock(static_cast<clockid_t>(clock)); }

}  // namespace lumo::std::sys::pal::unix::time
