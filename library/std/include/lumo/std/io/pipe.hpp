// Anonymous pipes: pipe() makes a connected PipeReader and PipeWriter, both close-on-exec.
//
//   auto [reader, writer] = LUMO_TRY(lumo::std::io::pipe());
//   LUMO_TRY(writer.write_all(bytes));
//
// The ends read and write through their descriptor, one system call per read() or write()
// (interruptions come back as errors); exact reads, write_all() and formatted writes are the
// general algorithms. A const end reads and writes the same way (read(), write() and their
// vector forms are const overloads too).
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/io/read.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/io/write.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/std/os/fd/owned.hpp>
#include <lumo/std/sys/fd/unix.hpp>

#include <utility>

namespace lumo::inline LUMO_ABI::std::io {

using sys::fd::unix::FileDesc;

class LUMO_API PipeReader final : public ::lumo::alloc::io::Read {
public:
    explicit PipeReader(os::fd::OwnedFd fd) : inner_(static_cast<os::fd::OwnedFd&&>(fd)) {}
    explicit PipeReader(FileDesc fd) : inner_(static_cast<FileDesc&&>(fd)) {}
    // from_raw_fd(): takes ownership of an open descriptor; -1 panics with "fd != -1".
    static PipeReader from_raw_fd(os::fd::RawFd fd, const core::panic::Location& loc = core::panic::Location::caller()) {
        return PipeReader(FileDesc::from_raw_fd(fd, loc));
    }
    PipeReader(PipeReader&&) noexcept = default;
    PipeReader& operator=(PipeReader&&) noexcept = default;
    ~PipeReader() = default;

    core::io::Result<usize> read(core::slice::SliceMut<u8> buf) override;
    core::io::Result<usize> read_vectored(core::slice::Slice<core::io::IoSliceMut> bufs) override;
    core::io::Result<void> read_buf(core::io::BorrowedCursor cursor) override;
    core::io::Result<usize> read_to_end(::lumo::alloc::vec::Vec<u8>& buf) override;
    core::io::Result<usize> read(core::slice::SliceMut<u8> buf) const { return inner_.read(buf); }
    core::io::Result<usize> read_vectored(core::slice::Slice<core::io::IoSliceMut> bufs) const {
        return inner_.read_vectored(bufs);
    }
    core::io::Result<void> read_buf(core::io::BorrowedCursor cursor) const { return inner_.read_buf(cursor); }

    // try_clone(): another reader of the same pipe (a close-on-exec duplicate, never 0 to 2).
    core::io::Result<PipeReader> try_clone() const;

    const FileDesc& as_inner() const LUMO_LIFETIMEBOUND { return inner_; }
    os::fd::BorrowedFd as_fd() const LUMO_LIFETIMEBOUND { return inner_.as_fd(); }
    os::fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }
    os::fd::RawFd into_raw_fd() && { return static_cast<FileDesc&&>(inner_).into_raw_fd(); }
    os::fd::OwnedFd into_owned_fd() && { return static_cast<FileDesc&&>(inner_).into_inner(); }

private:
    FileDesc inner_;
};

class LUMO_API PipeWriter final : public core::io::Write {
public:
    explicit PipeWriter(os::fd::OwnedFd fd) : inner_(static_cast<os::fd::OwnedFd&&>(fd)) {}
    explicit PipeWriter(FileDesc fd) : inner_(static_cast<FileDesc&&>(fd)) {}
    static PipeWriter from_raw_fd(os::fd::RawFd fd, const core::panic::Location& loc = core::panic::Location::caller()) {
        return PipeWriter(FileDesc::from_raw_fd(fd, loc));
    }
    PipeWriter(PipeWriter&&) noexcept = default;
    PipeWriter& operator=(PipeWriter&&) noexcept = default;
    ~PipeWriter() = default;

    core::io::Result<usize> write(core::slice::Slice<u8> buf) override;
    core::io::Result<usize> write_vectored(core::slice::Slice<core::io::IoSlice> bufs) override;
    bool is_write_vectored() const override;
    core::io::Result<void> flush() override;
    core::io::Result<usize> write(core::slice::Slice<u8> buf) const { return inner_.write(buf); }
    core::io::Result<usize> write_vectored(core::slice::Slice<core::io::IoSlice> bufs) const {
        return inner_.write_vectored(bufs);
    }

    core::io::Result<PipeWriter> try_clone() const;

    const FileDesc& as_inner() const LUMO_LIFETIMEBOUND { return inner_; }
    os::fd::BorrowedFd as_fd() const LUMO_LIFETIMEBOUND { return inner_.as_fd(); }
    os::fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }
    os::fd::RawFd into_raw_fd() && { return static_cast<FileDesc&&>(inner_).into_raw_fd(); }
    os::fd::OwnedFd into_owned_fd() && { return static_cast<FileDesc&&>(inner_).into_inner(); }

private:
    FileDesc inner_;
};

// Pipe: the two ends of a new pipe.
struct Pipe {
    PipeReader reader;
    PipeWriter writer;
};

// pipe(): one `pipe2` call with O_CLOEXEC; the read end and the write end.
LUMO_API core::io::Result<Pipe> pipe();

}  // namespace lumo::std::io

namespace lumo::inline LUMO_ABI::core::fmt {
// PipeReader(FileDesc(OwnedFd { fd: 3 })), PipeWriter(...).
template <>
struct Debug<::lumo::std::io::PipeReader> {
    static Result fmt(const ::lumo::std::io::PipeReader& p, Formatter& f) {
        return f.debug_tuple_field1_finish("PipeReader", p.as_inner());
    }
};
template <>
struct Debug<::lumo::std::io::PipeWriter> {
    static Result fmt(const ::lumo::std::io::PipeWriter& p, Formatter& f) {
        return f.debug_tuple_field1_finish("PipeWriter", p.as_inner());
    }
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
