// Descriptor reads and writes: one system call each, errors from errno, nothing retried.
#include <lumo/alloc/io/read.hpp>
#include <lumo/std/io/error.hpp>
#include <lumo/std/sys/fd/unix.hpp>

#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace lumo::inline LUMO_ABI::std::sys::fd::unix {

using core::result::Err;
using core::result::Ok;

namespace {

// The casts in iov() rely on this: a slice of IoSlice is handed to the kernel as an array of iovec
// without conversion.
static_assert(sizeof(core::io::IoSlice) == sizeof(struct iovec) && alignof(core::io::IoSlice) == alignof(struct iovec));
static_assert(sizeof(core::io::IoSliceMut) == sizeof(struct iovec));

// Reads never ask for more than a signed size can count.
constexpr usize READ_LIMIT = static_cast<usize>(0x7FFFFFFFFFFFFFFFull);

const struct iovec* iov(const core::io::IoSlice* s) { return reinterpret_cast<const struct iovec*>(s); }
const struct iovec* iov(const core::io::IoSliceMut* s) { return reinterpret_cast<const struct iovec*>(s); }
// The kernel rejects a call with too many buffers, so the rest are left out; the caller sees a
// short count and goes on from there.
int iov_count(usize n) { return static_cast<int>(n < MAX_IOV ? n : MAX_IOV); }

// Turns a system call's result into a byte count. It must run right after the call, before
// anything else can change errno.
core::io::Result<usize> count(ssize_t r) {
    if (r < 0) return Err(io::from_errno());
    return Ok(static_cast<usize>(r));
}

// The general read-to-end algorithm reads a descriptor through this reader.
class FdReader final : public ::lumo::alloc::io::Read {
public:
    // Borrows the descriptor, which must outlive the reader.
    explicit FdReader(const FileDesc& fd) : fd_(&fd) {}
    core::io::Result<usize> read(core::slice::SliceMut<u8> buf) override { return fd_->read(buf); }
    core::io::Result<usize> read_vectored(core::slice::Slice<core::io::IoSliceMut> bufs) override {
        return fd_->read_vectored(bufs);
    }
    core::io::Result<void> read_buf(core::io::BorrowedCursor cursor) override { return fd_->read_buf(cursor); }

private:
    const FileDesc* fd_;
};

}  // namespace

// May return fewer bytes than asked; 0 means end of file or an empty buffer. An interrupted call
// comes back as an error.
core::io::Result<usize> FileDesc::read(core::slice::SliceMut<u8> buf) const {
    return count(::read(as_raw_fd(), buf.data(), buf.len()));
}

// Reads straight into the cursor's unfilled part, so the memory need not be initialised first.
core::io::Result<void> FileDesc::read_buf(core::io::BorrowedCursor cursor) const {
    usize n = cursor.capacity() < READ_LIMIT ? cursor.capacity() : READ_LIMIT;
    ssize_t r = ::read(as_raw_fd(), cursor.as_mut_ptr(), n);
    if (r < 0) return Err(io::from_errno());
    // Only the r bytes that the kernel has written count as filled; advancing further would expose
    // uninitialised memory.
    cursor.advance_unchecked(static_cast<usize>(r));
    return Ok();
}

core::io::Result<usize> FileDesc::read_vectored(core::slice::Slice<core::io::IoSliceMut> bufs) const {
    return count(::readv(as_raw_fd(), iov(bufs.data()), iov_count(bufs.len())));
}

// Appends to buf through FdReader. No size hint is given, as a descriptor may be a pipe or a
// socket with no known length.
core::io::Result<usize> FileDesc::read_to_end(::lumo::alloc::vec::Vec<u8>& buf) const {
    FdReader reader(*this);
    return ::lumo::alloc::io::default_read_to_end(reader, buf, core::option::None);
}

// Leaves the descriptor's own file position alone, so threads can read at different offsets at
// once. An offset above the signed 64-bit range turns negative and the kernel rejects it.
core::io::Result<usize> FileDesc::read_at(core::slice::SliceMut<u8> buf, u64 offset) const {
    return count(::pread64(as_raw_fd(), buf.data(), buf.len(), static_cast<off64_t>(offset)));
}

// The positioned twin of read_buf: same limit and same rule for advancing, with the file position
// untouched.
core::io::Result<void> FileDesc::read_buf_at(core::io::BorrowedCursor cursor, u64 offset) const {
    usize n = cursor.capacity() < READ_LIMIT ? cursor.capacity() : READ_LIMIT;
    ssize_t r = ::pread64(as_raw_fd(), cursor.as_mut_ptr(), n, static_cast<off64_t>(offset));
    if (r < 0) return Err(io::from_errno());
    cursor.advance_unchecked(static_cast<usize>(r));
    return Ok();
}

core::io::Result<usize> FileDesc::read_vectored_at(core::slice::Slice<core::io::IoSliceMut> bufs, u64 offset) const {
    return count(::preadv64(as_raw_fd(), iov(bufs.data()), iov_count(bufs.len()), static_cast<off64_t>(offset)));
}

// One call that may write only part of buf; the count tells the caller where to resume.
core::io::Result<usize> FileDesc::write(core::slice::Slice<u8> buf) const {
    return count(::write(as_raw_fd(), buf.data(), buf.len()));
}

core::io::Result<usize> FileDesc::write_vectored(core::slice::Slice<core::io::IoSlice> bufs) const {
    return count(::writev(as_raw_fd(), iov(bufs.data()), iov_count(bufs.len())));
}

// Does not move the file position. On Linux a descriptor opened with O_APPEND appends here
// whatever the offset.
core::io::Result<usize> FileDesc::write_at(core::slice::Slice<u8> buf, u64 offset) const {
    return count(::pwrite64(as_raw_fd(), buf.data(), buf.len(), static_cast<off64_t>(offset)));
}

core::io::Result<usize> FileDesc::write_vectored_at(core::slice::Slice<core::io::IoSlice> bufs, u64 offset) const {
    return count(::pwritev64(as_raw_fd(), iov(bufs.data()), iov_count(bufs.len()), static_cast<off64_t>(offset)));
}

// Reads the flags first so that other descriptor flags survive, and saves the second call when the
// bit is already set. Between the two calls another thread's fork and exec can still inherit the
// descriptor.
core::io::Result<void> FileDesc::set_cloexec() const {
    int flags = ::fcntl(as_raw_fd(), F_GETFD);
    if (flags == -1) return Err(io::from_errno());
    if (flags & FD_CLOEXEC) return Ok();
    if (::fcntl(as_raw_fd(), F_SETFD, flags | FD_CLOEXEC) == -1) return Err(io::from_errno());
    return Ok();
}

// FIONBIO sets or clears the mode in one call, where fcntl would need a read and a write of the
// status flags. The mode belongs to the open file, so duplicates of the descriptor share it.
core::io::Result<void> FileDesc::set_nonblocking(bool nonblocking) const {
    int v = nonblocking ? 1 : 0;
    if (::ioctl(as_raw_fd(), FIONBIO, &v) == -1) return Err(io::from_errno());
    return Ok();
}

// The copy is owned separately but shares the file position and status flags with this descriptor.
core::io::Result<FileDesc> FileDesc::duplicate() const {
    OwnedFd fd = LUMO_TRY(fd_.try_clone());
    return Ok(FileDesc(static_cast<OwnedFd&&>(fd)));
}

}  // namespace lumo::std::sys::fd::unix
