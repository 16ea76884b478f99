// Collecting a child's output and waiting for it.
#include <lumo/core/panicking.hpp>
#include <lumo/std/io/error.hpp>
#include <lumo/std/process/command.hpp>

#include <errno.h>
#include <poll.h>

namespace lumo::inline LUMO_ABI::std::process {

using ::lumo::alloc::vec::Vec;
using core::result::Err;
using core::result::Ok;

Child::Child(sys::process::unix::unix::Process handle, sys::process::unix::common::StdioPipes pipes)
    : handle_(static_cast<sys::process::unix::unix::Process&&>(handle)) {
    // Pipes that were set up are moved into their streams, which then own the descriptors; the
    // others leave their stream unset.
    if (pipes.stdin.is_some()) stdin = ChildStdin(static_cast<FileDesc&&>(pipes.stdin.unwrap_unchecked()));
    if (pipes.stdout.is_some()) stdout = ChildStdout(static_cast<FileDesc&&>(pipes.stdout.unwrap_unchecked()));
    if (pipes.stderr.is_some()) stderr = ChildStderr(static_cast<FileDesc&&>(pipes.stderr.unwrap_unchecked()));
}

namespace {
// read_until_blocked(): reads what is there; Ok(true) at end of input, Ok(false) when the
// pipe is empty for now (EAGAIN).
core::io::Result<bool> read_available(const FileDesc& fd, Vec<u8>& buf) {
    // On a nonblocking pipe this succeeds only at end of input. EAGAIN just means nothing more has
    // arrived, so the caller polls again with the same buffer.
    auto r = fd.read_to_end(buf);
    if (r.is_ok()) return Ok(true);
    auto code = r.error_unchecked().os_code();
    if (code.is_some() && code.unwrap_unchecked() == EAGAIN) return Ok(false);
    return Err(static_cast<core::io::Error&&>(r.error_unchecked()));
}
}  // namespace

core::io::Result<void> read2(FileDesc p1, Vec<u8>& v1, FileDesc p2, Vec<u8>& v2) {
    // Both pipes must be drained in turn. A blocking read to the end of one would hang if the
    // child filled the other and stopped there.
    LUMO_TRY(p1.set_nonblocking(true));
    LUMO_TRY(p2.set_nonblocking(true));
    struct pollfd fds[2] = {{p1.as_raw_fd(), POLLIN, 0}, {p2.as_raw_fd(), POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) == -1) {
            // A signal interrupted the wait; nothing is lost by polling again.
            if (errno == EINTR) continue;
            return Err(std::io::from_errno());
        }
        // Tests for any event, not just POLLIN, because a closed writer may be reported as POLLHUP
        // alone and the read then finds the end.
        if (fds[0].revents != 0) {
            if (LUMO_TRY(read_available(p1, v1))) {
                // With one pipe finished there is nothing left to alternate with, so the other can
                // be read to its end with plain blocking reads.
                LUMO_TRY(p2.set_nonblocking(false));
                LUMO_TRY(p2.read_to_end(v2));
                return Ok();
            }
        }
        if (fds[1].revents != 0) {
            if (LUMO_TRY(read_available(p2, v2))) {
                LUMO_TRY(p1.set_nonblocking(false));
                LUMO_TRY(p1.read_to_end(v1));
                return Ok();
            }
        }
    }
}

core::io::Result<Output> Child::wait_with_output() && {
    // Closes the child's input first: a child that reads until end of input would otherwise never
    // finish, and neither would the reads below.
    stdin.reset();
    Vec<u8> out;
    Vec<u8> err;
    core::io::Result<void> r = Ok();
    if (stdout.is_some() && stderr.is_some()) {
        r = read2(static_cast<ChildStdout&&>(stdout.unwrap_unchecked()).into_inner(), out,
                  static_cast<ChildStderr&&>(stderr.unwrap_unchecked()).into_inner(), err);
    } else if (stdout.is_some()) {
        auto n = stdout.unwrap_unchecked().read_to_end(out);
        if (n.is_err()) r = Err(static_cast<core::io::Error&&>(n.error_unchecked()));
    } else if (stderr.is_some()) {
        auto n = stderr.unwrap_unchecked().read_to_end(err);
        if (n.is_err()) r = Err(static_cast<core::io::Error&&>(n.error_unchecked()));
    }
    stdout.reset();
    stderr.reset();
    // A failed read panics here, while a failed wait is returned to the caller.
    if (r.is_err()) static_cast<core::io::Result<void>&&>(r).unwrap(LUMO_HERE);
    // Waits only after the output is drained, since a child blocked on a full pipe would not exit.
    ExitStatus status = LUMO_TRY(handle_.wait());
    return Ok(Output{status, static_cast<Vec<u8>&&>(out), static_cast<Vec<u8>&&>(err)});
}

}  // namespace lumo::std::process
