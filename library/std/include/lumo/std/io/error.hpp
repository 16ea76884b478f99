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

// from_os_code(): the Os error of an errno value (Linux numbering). Its Display is the C
// library's message and " (os error N)"; its kind comes from the errno table.
LUMO_API Error from_os_code(i32 code);
// from_errno(): from_os_code() of the calling thread's errno.
LUMO_API Error from_errno();

}  // namespace lumo::std::io
