// FileDesc: the descriptor wrapper inside every descriptor-backed stream (files, pipe ends,
// sockets, a child's standard streams), with the raw reads and writes they forward to. Each
// operation is one system call with no allocation and no retry: an interrupted call comes back
// as an error of kind Interrupted, and the loops that repeat it live in the reading and writing
// algorithms.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/io/borrowed_buf.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/io/io_slice.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/std/os/fd/owned.hpp>

namespace lumo::inline LUMO_ABI::std::sys::fd::unix {

using os::fd::BorrowedFd;
using os::fd::OwnedFd;
using os::fd::RawFd;

// Vector operations pass at most this many slices (IOV_MAX); the rest are ignored.
inline constexpr usize MAX_IOV = 1024;

class LUMO_OWNER FileDesc {
public:
    explicit FileDesc(OwnedFd fd) : fd_(static_cast<OwnedFd&&>(fd)) {}
    // from_raw_fd(): takes ownership of an open descriptor; -1 panics with "fd != -1".
    static FileDesc from_raw_fd(RawFd fd, const core::panic::Location& loc = core::panic::Location::caller()) {
        return FileDesc(OwnedFd::from_raw_fd(fd, loc));
    }

    // read(): `read` with the buffer's length as it is.
    LUMO_API core::io::Result<usize> read(core::slice::SliceMut<u8> buf) const;
    // read_buf(): `read` into the cursor's unfilled part (at most 2^63 - 1 bytes), which need
    // not be initialised; the cursor advances by the count.
    LUMO_API core::io::Result<void> read_buf(core::io::BorrowedCursor cursor) const;
    // read_vectored(): `readv` of the first 1024 slices.
    LUMO_API core::io::Result<usize> read_vectored(core::slice::Slice<core::io::IoSliceMut> bufs) const;
    // read_to_end(): the general read-to-end algorithm without a size hint.
    LUMO_API core::io::Result<usize> read_to_end(::lumo::alloc::vec::Vec<u8>& buf) const;
    // read_at(), read_buf_at(), read_vectored_at(): `pread64` and `preadv` at a file offset
    // (taken as a signed 64-bit offset).
    LUMO_API core::io::Result<usize> read_at(core::slice::SliceMut<u8> buf, u64 offset) const;
    LUMO_API core::io::Result<void> read_buf_at(core::io::BorrowedCursor cursor, u64 offset) const;
    LUMO_API core::io::Result<usize> read_vectored_at(core::slice::Slice<core::io::IoSliceMut> bufs, u64 offset) const;

    // write(): `write` with the bytes' length as it is.
    LUMO_API core::io::Result<usize> write(core::slice::Slice<u8> buf) const;
    // write_vectored(): `writev` of the first 1024 slices.
    LUMO_API core::io::Result<usize> write_vectored(core::slice::Slice<core::io::IoSlice> bufs) const;
    bool is_write_vectored() const { return true; }
    // write_at(), write_vectored_at(): `pwrite64` and `pwritev`.
    LUMO_API core::io::Result<usize> write_at(core::slice::Slice<u8> buf, u64 offset) const;
    LUMO_API core::io::Result<usize> write_vectored_at(core::slice::Slice<core::io::IoSlice> bufs, u64 offset) const;

    // set_cloexec(): `fcntl` F_GETFD, then F_SETFD with FD_CLOEXEC added only when it was not
    // set; the other descriptor flags stay.
    LUMO_API core::io::Result<void> set_cloexec() const;
    // set_nonblocking(): `ioctl` FIONBIO with 1 or 0.
    LUMO_API core::io::Result<void> set_nonblocking(bool nonblocking) const;
    // duplicate(): `fcntl` F_DUPFD_CLOEXEC with minimum 3: close-on-exec, never 0, 1 or 2.
    LUMO_API core::io::Result<FileDesc> duplicate() const;

    const OwnedFd& as_inner() const LUMO_LIFETIMEBOUND { return fd_; }
    OwnedFd into_inner() && { return static_cast<OwnedFd&&>(fd_); }
    BorrowedFd as_fd() const LUMO_LIFETIMEBOUND { return fd_.as_fd(); }
    RawFd as_raw_fd() const { return fd_.as_raw_fd(); }
    RawFd into_raw_fd() && { return static_cast<OwnedFd&&>(fd_).into_raw_fd(); }

private:
    OwnedFd fd_;
};

}  // namespace lumo::std::sys::fd::unix

namespace lumo::inline LUMO_ABI::core::fmt {
// FileDesc(OwnedFd { fd: 3 })
template <>
struct Debug<::lumo::std::sys::fd::unix::FileDesc> {
    static Result fmt(const ::lumo::std::sys::fd::unix::FileDesc& d, Formatter& f) {
        return f.debug_tuple_field1_finish("FileDesc", d.as_inner());
    }
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
