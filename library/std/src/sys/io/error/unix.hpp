// Private to the library. What Linux error codes mean: their messages, their kinds, and the hook
// table that gives them to io::Error.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::std::sys::io::error::unix {

// format_error(): the C library's message for the code (XSI strerror_r into 128 bytes on the
// stack), written with each invalid UTF-8 sequence as U+FFFD. A failing strerror_r panics with
// "strerror_r failure".
core::fmt::Result format_error(i32 code, core::fmt::Formatter& f);
// decode_error_kind(): the kind of codes 1 to 122 from a table; every other code Uncategorized.
core::io::ErrorKind decode_error_kind(i32 code);
// is_interrupted(): the code is EINTR.
bool is_interrupted(i32 code);

// OS_FUNCTIONS: the table of the three above.
extern const core::io::OsFunctions OS_FUNCTIONS;

// install(): makes OS_FUNCTIONS the table in force, unless it already is (a plain load and
// store; it is the only value ever stored).
inline void install() {
    if (core::io::get_os_functions() != &OS_FUNCTIONS) core::io::set_functions(&OS_FUNCTIONS);
}

}  // namespace lumo::std::sys::io::error::unix
