// The I/O error of the operating-system layer: io::Error and ErrorKind as std::io names, and the
// errors made from a system call's error code, with the OS's messages and kinds installed.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/io/error.hpp>
#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::std::io {

using core::io::Error;
using core::io::ErrorKind;
using core::io::Result;
namespace const_error = core::io::const_error;

namespace detail {
// install_os_functions(): makes the OS layer's hooks the table in force unless they already
// are, and returns the Os variant's tag for the error about to be made. Declared const, as
// the C++ library declares std::system_category(): a repeated call changes nothing, so the
// compiler may let one call serve all the errors of a function.
[[gnu::const]] LUMO_API usize install_os_functions() noexcept;
}  // namespace detail

// from_os_code(): the Os error of an errno value (Linux numbering), with the OS layer's hooks
// in force. Its Display is the C library's message and " (os error N)"; its kind comes from
// the errno table.
inline Error from_os_code(i32 code) { return Error::from_raw_os_code(code, detail::install_os_functions()); }
// from_errno(): from_os_code() of the calling thread's errno.
LUMO_API Error from_errno();

}  // namespace lumo::std::io
