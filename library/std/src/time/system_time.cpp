// Reading the wall clock; the Debug form of its readings and the texts of SystemTimeError.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/time/system_time.hpp>
#include <std/src/sys/pal/unix/time.hpp>

namespace lumo::inline LUMO_ABI::std::time {

// The realtime clock can be set, so a later call may return an earlier time than a previous one.
SystemTime SystemTime::now() { return SystemTime(sys::pal::unix::time::read_clock(CLOCK_REALTIME)); }

}  // namespace lumo::std::time

namespace lumo::inline LUMO_ABI::core::fmt {

Result Debug<std::time::SystemTime>::fmt(const std::time::SystemTime& t, Formatter& f) {
    // Seconds are signed because a time before 1970 has a negative count; the nanoseconds are
    // unsigned.
    const i64 sec = t.as_timespec().tv_sec();
    const u32 nsec = t.as_timespec().tv_nsec();
    return f.debug_struct_field2_finish(Str("SystemTime"), Str("tv_sec"), DebugRef(sec), Str("tv_nsec"),
                                        DebugRef(nsec));
}

// The text is the same for every error; the size of the gap appears only in the Debug form.
Result Display<std::time::SystemTimeError>::fmt(const std::time::SystemTimeError&, Formatter& f) {
    return f.write_str(Str("second time provided was later than self"));
}

// Prints the error as a tuple around its duration, taken from duration().
Result Debug<std::time::SystemTimeError>::fmt(const std::time::SystemTimeError& e, Formatter& f) {
    const core::time::Duration d = e.duration();
    return f.debug_tuple_field1_finish(Str("SystemTimeError"), DebugRef(d));
}

}  // namespace lumo::core::fmt
