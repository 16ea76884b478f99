// The machine's host name.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/io/error.hpp>
#include <lumo/std/ffi/os_str.hpp>

namespace lumo::inline LUMO_ABI::std::net::hostname {

// hostname(): gethostname() into a buffer of HOST_NAME_MAX + 1 bytes (256 when sysconf does
// not say), doubled while the name does not fit; the bytes before the first zero. A buffer
// that cannot be had is the bare kind OutOfMemory; another failure is the OS error.
LUMO_API core::io::Result<ffi::os_str::OsString> hostname();

}  // namespace lumo::std::net::hostname
