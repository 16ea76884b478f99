// Reading the clocks, and the panics of a reading that failed.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/std/io/error.hpp>
#include <lumo/std/sys/pal/unix/time.hpp>
#include <std/src/sys/pal/unix/time.hpp>


namespace lumo::inline LUMO_ABI::std::sys::pal::unix::time {

// The panics of a failed reading unwrap the I/O error the reading would have returned.
void clock_failed(int code) {
    const core::io::Error e = io::from_os_code(code);
    core::result::unwrap_failed(Str(core::result::UNWRAP_MSG), &e, &core::fmt::debug_erased<core::io::Error>,
                                LUMO_HERE);
}

void invalid_timestamp() {
    const core::io::Error e(core::io::const_error::INVALID_TIMESTAMP);
    core::result::unwrap_failed(Str(core::result::UNWRAP_MSG), &e, &core::fmt::debug_erased<core::io::Error>,
                                LUMO_HERE);
}

Timespec Timespec::now(i32 clock) { return read_clock(static_cast<clockid_t>(clock)); }

}  // namespace lumo::std::sys::pal::unix::time
