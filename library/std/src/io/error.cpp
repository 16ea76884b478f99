// Errors made from system calls' error codes.
#include <lumo/std/io/error.hpp>
#include <std/src/sys/io/error/unix.hpp>

#include <errno.h>

namespace lumo::inline LUMO_ABI::std::io {

Error from_os_code(i32 code) {
    sys::io::error::unix::install();
    return Error::from_raw_os_code(code);
}

Error from_errno() {
    sys::io::error::unix::install();
    return Error::from_raw_os_code(errno);
}

}  // namespace lumo::std::io
