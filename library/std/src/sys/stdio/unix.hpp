// Private to the library. The raw standard streams: values without fields that read from
// descriptor 0 and write straight to descriptors 1 and 2, unbuffered and without a lock, so that
// panic reports, fatal errors and allocation-failure reports can use them in any state. Each
// operation is one system call as FileDesc makes it; no error is translated.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/io/read.hpp>
#include <lumo/core/fmt/write.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/io/write.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::std::sys::stdio::unix {

// Stdin: read(), read_vectored() (at most 1024 slices) and read_buf() on descriptor 0.
class Stdin final : public ::lumo::alloc::io::Read {
public:
    core::io::Result<usize> read(core::slice::SliceMut<u8> buf) override;
    core::io::Result<usize> read_vectored(core::slice::Slice<core::io::IoSliceMut> bufs) override;
    core::io::Result<void> read_buf(core::io::BorrowedCursor cursor) override;
};

// Stderr: write() is one `write` on descriptor 2 with all the bytes; write_vectored() one
// `writev` (at most 1024 slices); write_all() repeats write() while it is interrupted, fails with
// the OS error of any other failure and with "failed to write whole buffer" when the descriptor
// takes 0 bytes; write_fmt() renders into write_all() calls and keeps the first error.
class Stderr final : public core::io::Write {
public:
    core::io::Result<usize> write(core::slice::Slice<u8> buf) override;
    core::io::Result<usize> write_vectored(core::slice::Slice<core::io::IoSlice> bufs) override;
    bool is_write_vectored() const override { return true; }
};

// Stdout: the same on descriptor 1.
class Stdout final : public core::io::Write {
public:
    core::io::Result<usize> write(core::slice::Slice<u8> buf) override;
    core::io::Result<usize> write_vectored(core::slice::Slice<core::io::IoSlice> bufs) override;
    bool is_write_vectored() const override { return true; }
};

// StderrSink: Stderr as a text sink for the formatting engine; a refused write is fmt::Error.
// For reports that must not panic again when a formatting function fails on its own.
class StderrSink final : public core::fmt::Write {
public:
    core::fmt::Result write_str(Str s) override;
};

}  // namespace lumo::std::sys::stdio::unix
