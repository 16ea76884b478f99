// The growable byte array as a writer.
#include <lumo/alloc/io/vec_writer.hpp>

namespace lumo::inline LUMO_ABI::alloc::io {

using core::result::Ok;

// Takes the whole slice, growing the array as needed, so the count is never short.
core::io::Result<usize> VecWriter::write(core::slice::Slice<u8> buf) {
    bytes_->extend_from_slice(buf, LUMO_HERE);
    return Ok(buf.len());
}

core::io::Result<usize> VecWriter::write_vectored(core::slice::Slice<core::io::IoSlice> bufs) {
    usize total = 0;
    for (const core::io::IoSlice& b : bufs)
        if (__builtin_add_overflow(total, b.len(), &total)) total = static_cast<usize>(-1);
    // Room for the sum of all slices is reserved up front, so the appends below need not grow the
    // array one by one.
    bytes_->reserve(total, LUMO_HERE);
    for (const core::io::IoSlice& b : bufs) bytes_->extend_from_slice(b.as_slice(), LUMO_HERE);
    return Ok(total);
}

bool VecWriter::is_write_vectored() const { return true; }

core::io::Result<void> VecWriter::flush() { return Ok(); }

core::io::Result<void> VecWriter::write_all(core::slice::Slice<u8> buf) {
    bytes_->extend_from_slice(buf, LUMO_HERE);
    return Ok();
}

// One call is enough because write_vectored appends each slice in full; its count carries no news
// and is dropped.
core::io::Result<void> VecWriter::write_all_vectored(core::slice::SliceMut<core::io::IoSlice> bufs) {
    (void)LUMO_TRY(write_vectored(bufs));
    return Ok();
}

}  // namespace lumo::alloc::io
