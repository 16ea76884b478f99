// Files: the capabilities of File, and the debug forms of the metadata types.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/fs/file.hpp>

namespace lumo::inline LUMO_ABI::std::fs {

// Gives File its reading and writing operations by passing each call to the inner descriptor
// object, with results and errors handed back unchanged. No buffer sits in between, so flushing
// has nothing to do and succeeds. The debug forms further down print file types and metadata as
// open-ended structs.
core::io::Result<usize> File::read(core::slice::SliceMut<u8> buf) { return inner_.read(buf); }
core::io::Result<usize> File::read_vectored(core::slice::Slice<core::io::IoSliceMut> bufs) { return inner_.read_vectored(bufs); }
core::io::Result<void> File::read_buf(core::io::BorrowedCursor cursor) { return inner_.read_buf(cursor); }
core::io::Result<usize> File::read_to_end(::lumo::alloc::vec::Vec<u8>& buf) { return inner_.read_to_end(buf); }
core::io::Result<usize> File::read_to_string(::lumo::alloc::string::String& buf) { return inner_.read_to_string(buf); }
core::io::Result<usize> File::write(core::slice::Slice<u8> buf) { return inner_.write(buf); }
core::io::Result<usize> File::write_vectored(core::slice::Slice<core::io::IoSlice> bufs) { return inner_.write_vectored(bufs); }
bool File::is_write_vectored() const { return true; }
// Nothing is held back: every write went to the kernel.
core::io::Result<void> File::flush() { return core::result::Ok(); }

}  // namespace lumo::std::fs

namespace lumo::inline LUMO_ABI::core::fmt {

Result Debug<::lumo::std::fs::FileType>::fmt(const ::lumo::std::fs::FileType& t, Formatter& f) {
    bool file = t.is_file(), dir = t.is_dir(), link = t.is_symlink();
    // finish_non_exhaustive() ends the output with two dots, telling the reader that the struct
    // has more to it than these three answers.
    return f.debug_struct("FileType").field("is_file", file).field("is_dir", dir).field("is_symlink", link).finish_non_exhaustive();
}

Result Debug<::lumo::std::fs::Metadata>::fmt(const ::lumo::std::fs::Metadata& m, Formatter& f) {
    ::lumo::std::fs::FileType t = m.file_type();
    ::lumo::std::fs::Permissions p = m.permissions();
    u64 len = m.len();
    DebugStruct b = f.debug_struct("Metadata");
    b.field("file_type", t).field("permissions", p).field("len", len);
    auto modified = m.modified();
    // A timestamp can be unavailable. Its field is then left out, and the formatting goes on
    // instead of failing; the same holds for the access and creation times below.
    if (modified.is_ok()) b.field("modified", modified.value_unchecked());
    auto accessed = m.accessed();
    if (accessed.is_ok()) b.field("accessed", accessed.value_unchecked());
    auto created = m.created();
    if (created.is_ok()) b.field("created", created.value_unchecked());
    // The builder is a named local because the timestamp fields are added conditionally; it must
    // be finished once, after the last of them.
    return b.finish_non_exhaustive();
}

}  // namespace lumo::core::fmt
