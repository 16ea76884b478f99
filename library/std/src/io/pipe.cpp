// Anonymous pipes.
#include <lumo/std/io/error.hpp>
#include <lumo/std/io/pipe.hpp>

#include <fcntl.h>
#include <unistd.h>

namespace lumo::inline LUMO_ABI::std::io {

using core::result::Err;
using core::result::Ok;

// Wraps the two ends of a kernel pipe as separate owning types, a reader and a writer, whose calls
// pass straight to the descriptor. pipe() creates both ends at once, and try_clone() makes a
// further handle to the same end.
core::io::Result<usize> PipeReader::read(core::slice::SliceMut<u8> buf) { return inner_.read(buf); }
core::io::Result<usize> PipeReader::read_vectored(core::slice::Slice<core::io::IoSliceMut> bufs) {
    return inner_.read_vectored(bufs);
}
core::io::Result<void> PipeReader::read_buf(core::io::BorrowedCursor cursor) { return inner_.read_buf(cursor); }
core::io::Result<usize> PipeReader::read_to_end(::lumo::alloc::vec::Vec<u8>& buf) { return inner_.read_to_end(buf); }
core::io::Result<PipeReader> PipeReader::try_clone() const {
    // A failed duplication returns its error from here, before a new reader exists.
    FileDesc fd = LUMO_TRY(inner_.duplicate());
    return Ok(PipeReader(static_cast<FileDesc&&>(fd)));
}

core::io::Result<usize> PipeWriter::write(core::slice::Slice<u8> buf) { return inner_.write(buf); }
core::io::Result<usize> PipeWriter::write_vectored(core::slice::Slice<core::io::IoSlice> bufs) {
    return inner_.write_vectored(bufs);
}
bool PipeWriter::is_write_vectored() const { return true; }
// Writes are not buffered in this type, so there is nothing to push out.
core::io::Result<void> PipeWriter::flush() { return Ok(); }
core::io::Result<PipeWriter> PipeWriter::try_clone() const {
    FileDesc fd = LUMO_TRY(inner_.duplicate());
    return Ok(PipeWriter(static_cast<FileDesc&&>(fd)));
}

core::io::Result<Pipe> pipe() {
    int fds[2];
    // The close-on-exec flag is set in the same call that creates the descriptors. Setting it
    // afterwards would leave a gap in which another thread could start a program that inherits
    // them.
    if (::pipe2(fds, O_CLOEXEC) == -1) return Err(from_errno());
    // The read end is owned first, so a failing check of the write end closes it.
    PipeReader reader = PipeReader::from_raw_fd(fds[0], LUMO_HERE);
    PipeWriter writer = PipeWriter::from_raw_fd(fds[1], LUMO_HERE);
    return Ok(Pipe{static_cast<PipeReader&&>(reader), static_cast<PipeWriter&&>(writer)});
}

}  // namespace lumo::std::io
