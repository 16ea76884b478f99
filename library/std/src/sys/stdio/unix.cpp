/*
 * Turns the three standard descriptors into stream operations that keep no state between calls.
 * Reads and vectored writes borrow the descriptor through a temporary FileDesc, while plain writes
 * go straight to `write`. StderrSink reaches descriptor 2 through Stderr's write_all().
 */
#include <lumo/std/io/error.hpp>
#include <lumo/std/sys/fd/unix.hpp>
#include <std/src/sys/stdio/unix.hpp>

#include <unistd.h>

namespace lumo::inline LUMO_ABI::std::sys::stdio::unix {

namespace {

// A FileDesc that lends descriptor `fd` for one call and never closes it.
class Lent {
public:
    explicit Lent(int fd) : fd_(fd::unix::FileDesc::from_raw_fd(fd, LUMO_HERE)) {}
    // Taking the number back out leaves fd_ nothing to close; otherwise the first read would close
    // descriptor 0 for the whole process.
    ~Lent() { (void)static_cast<fd::unix::FileDesc&&>(fd_).into_raw_fd(); }
    const fd::unix::FileDesc* operator->() const { return &fd_; }

private:
    fd::unix::FileDesc fd_;
};

// A short write is a success: if 3 of 10 bytes are taken, the result is Ok(3) and the caller must
// send the other 7.
core::io::Result<usize> write_fd(int fd, core::slice::Slice<u8> buf) {
    ssize_t r = ::write(fd, buf.data(), buf.len());
    if (r < 0) return core::result::Err(io::from_errno());
    return core::result::Ok(static_cast<usize>(r));
}

}  // namespace

core::io::Result<usize> Stdin::read(core::slice::SliceMut<u8> buf) { return Lent(0)->read(buf); }
core::io::Result<usize> Stdin::read_vectored(core::slice::Slice<core::io::IoSliceMut> bufs) {
    return Lent(0)->read_vectored(bufs);
}
core::io::Result<void> Stdin::read_buf(core::io::BorrowedCursor cursor) { return Lent(0)->read_buf(cursor); }

core::io::Result<usize> Stderr::write(core::slice::Slice<u8> buf) { return write_fd(2, buf); }
core::io::Result<usize> Stderr::write_vectored(core::slice::Slice<core::io::IoSlice> bufs) {
    return Lent(2)->write_vectored(bufs);
}

core::io::Result<usize> Stdout::write(core::slice::Slice<u8> buf) { return write_fd(1, buf); }
core::io::Result<usize> Stdout::write_vectored(core::slice::Slice<core::io::IoSlice> bufs) {
    return Lent(1)->write_vectored(bufs);
}

// The I/O error is dropped here, and part of `s` may already have been written when it occurs.
core::fmt::Result StderrSink::write_str(Str s) {
    Stderr err;
    if (err.write_all(s.as_bytes()).is_err()) return core::result::Err(core::fmt::Error{});
    return core::result::Ok();
}

}  // namespace lumo::std::sys::stdio::unix
