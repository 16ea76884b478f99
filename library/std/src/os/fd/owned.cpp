// Owned descriptors: closing and duplicating.
#include <lumo/core/panicking.hpp>
#include <lumo/std/io/error.hpp>
#include <lumo/std/os/fd/owned.hpp>

#include <fcntl.h>
#include <unistd.h>

namespace lumo::inline LUMO_ABI::std::os::fd {

namespace detail {
void fd_is_minus_one(const core::panic::Location& loc) { core::panicking::panic("fd != -1", loc); }
void close(RawFd fd) { (void)::close(fd); }
}  // namespace detail

core::io::Result<OwnedFd> BorrowedFd::try_clone_to_owned() const {
    // Never 0, 1 or 2: a copy must not become a standard stream by accident.
    int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 3);
    if (fd == -1) return core::result::Err(io::from_errno());
    return core::result::Ok(OwnedFd::from_raw_fd(fd, LUMO_HERE));
}

}  // namespace lumo::std::os::fd
