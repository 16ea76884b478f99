// Reading the monotonic clock; the Debug form of its readings.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/time/instant.hpp>
#include <std/src/sys/pal/unix/time.hpp>

namespace lumo::inline LUMO_ABI::std::time {

Instant Instant::now() { return Instant(sys::pal::unix::time::read_clock(CLOCK_MONOTONIC)); }

}  // namespace lumo::std::time

namespace lumo::inline LUMO_ABI::core::fmt {

Result Debug<std::time::Instant>::fmt(const std::time::Instant& t, Formatter& f) {
    const i64 sec = t.as_timespec().tv_sec();
    const u32 nsec = t.as_timespec().tv_nsec();
    return f.debug_struct_field2_finish(Str("Instant"), Str("tv_sec"), DebugRef(sec), Str("tv_nsec"), DebugRef(nsec));
}

}  // namespace lumo::core::fmt
