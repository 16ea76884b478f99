#include <lumo/std/io/error.hpp>
#include <std/src/sys/stdio/unix.hpp>

#include <unistd.h>

namespace lumo::inline LUMO_ABI::std::sys::stdio::unix {

namespace {
core::io::Result<usize> write_fd(int fd, core::slice::Slice<u8> buf) {
    ssize_t r = ::write(fd, buf.data(), buf.len());
    if (r < 0) return core::result::Err(io::from_errno());
    return core::result::Ok(static_cast<usize>(r));
}
}  // namespace

core::io::Result<usize> Stderr::write(core::slice::Slice<u8> buf) { return write_fd(2, buf); }

core::io::Result<usize> Stdout::write(core::slice::Slice<u8> buf) { return write_fd(1, buf); }

core::fmt::Result StderrSink::write_str(Str s) {
    Stderr err;
    if (err.write_all(s.as_bytes()).is_err()) return core::result::Err(core::fmt::Error{});
    return core::result::Ok();
}

}  // namespace lumo::std::sys::stdio::unix
