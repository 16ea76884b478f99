// Private to the library. Reading a clock, inline, for Timespec::now() and the clocks' now().
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/std/sys/pal/unix/time.hpp>

#include <errno.h>
#include <time.h>

namespace lumo::inline LUMO_ABI::std::sys::pal::unix::time {

static_assert(sizeof(clockid_t) == sizeof(i32));

// clock_failed(): the panic of a failed clock_gettime, with the OS error of `code`.
[[noreturn]] void clock_failed(int code);
// invalid_timestamp(): the panic of a reading whose nanosecond field is out of range.
[[noreturn]] void invalid_timestamp();

// read_clock(): one clock_gettime and the check of its nanoseconds (negative ones included).
inline Timespec read_clock(clockid_t clock) {
    struct timespec t;
    if (clock_gettime(clock, &t) != 0) [[unlikely]]
        clock_failed(errno);
    if (static_cast<unsigned long>(t.tv_nsec) >= NANOS_PER_SEC) [[unlikely]]
        invalid_timestamp();
    return Timespec::new_unchecked(t.tv_sec, static_cast<u32>(t.tv_nsec));
}

}  // namespace lumo::std::sys::pal::unix::time
