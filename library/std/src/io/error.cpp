// Errors made from system calls' error codes.
#include <lumo/std/io/error.hpp>
#include <std/src/sys/io/error/unix.hpp>

#include <errno.h>

namespace lumo::inline LUMO_ABI::std::io {

namespace detail {
usize install_os_functions() noexcept {
    sys::io::error::unix::install();
    return Error::TAG_OS;
}
}  // namespace detail

Error from_errno() {
    sys::io::error::unix::install();
    return Error::from_raw_os_code(errno);
}

}  // namespace lumo::std::io
