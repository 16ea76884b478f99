// Copying between descriptors inside the kernel: copy_file_range (file to file, possibly sharing
// extents), sendfile (from a mappable source) and splice (through a pipe). Each primitive says
// when it cannot be used here, so that the caller goes on with the next method from where it
// stopped; only a real failure is a failure. Whether the kernel has the calls is remembered per
// process in plain bytes (threads that race store the same answer; the cost is a repeated probe).
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/io/error.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/sync/atomic.hpp>
#include <lumo/std/fs/file.hpp>
#include <lumo/std/os/fd/owned.hpp>

namespace lumo::inline LUMO_ABI::std::sys::io::kernel_copy {

using os::fd::RawFd;

// CopyOutcome: Done (complete, or the source ended), Failed (a real error after count bytes) or
// UseNextMethod (not usable here; count bytes were copied and the next method goes on from there).
class CopyOutcome {
public:
    enum class Kind : u8 { Done, Failed, UseNextMethod };
    static CopyOutcome done(u64 n) { return CopyOutcome(Kind::Done, n, core::option::None); }
    static CopyOutcome use_next_method(u64 n) { return CopyOutcome(Kind::UseNextMethod, n, core::option::None); }
    static CopyOutcome failed(core::io::Error e, u64 n) {
        return CopyOutcome(Kind::Failed, n, core::option::Some(static_cast<core::io::Error&&>(e)));
    }
    Kind kind() const { return kind_; }
    bool is_done() const { return kind_ == Kind::Done; }
    bool is_failed() const { return kind_ == Kind::Failed; }
    bool is_use_next_method() const { return kind_ == Kind::UseNextMethod; }
    u64 count() const { return count_; }
    // error(): the error of a Failed outcome; None otherwise.
    const core::option::Option<core::io::Error>& error() const LUMO_LIFETIMEBOUND { return error_; }
    core::option::Option<core::io::Error> take_error() { return static_cast<core::option::Option<core::io::Error>&&>(error_); }

private:
    CopyOutcome(Kind k, u64 n, core::option::Option<core::io::Error> e)
        : count_(n), error_(static_cast<core::option::Option<core::io::Error>&&>(e)), kind_(k) {}
    u64 count_;
    core::option::Option<core::io::Error> error_;
    Kind kind_;
};

// COPY_FILE_RANGE_STATE: 0 not yet known, 1 unavailable, 2 available.
inline constexpr u8 COPY_FILE_RANGE_UNKNOWN = 0;
inline constexpr u8 COPY_FILE_RANGE_UNAVAILABLE = 1;
inline constexpr u8 COPY_FILE_RANGE_AVAILABLE = 2;
LUMO_API extern core::sync::atomic::Atomic<u8> COPY_FILE_RANGE_STATE;
// SENDFILE_USABLE, SPLICE_USABLE: cleared when the kernel refuses the call outright.
LUMO_API extern core::sync::atomic::Atomic<bool> SENDFILE_USABLE;
LUMO_API extern core::sync::atomic::Atomic<bool> SPLICE_USABLE;

// The per-call caps: the kernel's own maxima, so no length overflows its arguments.
inline constexpr u64 COPY_FILE_RANGE_CHUNK = 0x40000000;
inline constexpr u64 SENDFILE_SPLICE_CHUNK = 0x7ffff000;

// copy_regular_files(): up to max_len bytes from reader's offset to writer's with
// copy_file_range, in chunks of at most 1 GiB. The first call that succeeds decides that the
// kernel has it; a first call that copies nothing (a /proc file that reports a size) hands over
// to the next method.
LUMO_API CopyOutcome copy_regular_files(RawFd reader, RawFd writer, u64 max_len);

enum class SpliceMode : u8 { Sendfile, Splice };
// sendfile_splice(): up to max_len bytes with sendfile64 (writer, reader) or splice (one end a
// pipe), in chunks of at most 0x7ffff000 bytes, until max_len or a call that moves nothing.
// An EINVAL or EPERM/ENOSYS after bytes were moved is an invariant break and panics
// (assertion `left == right` failed with the count against 0).
LUMO_API CopyOutcome sendfile_splice(SpliceMode mode, RawFd reader, RawFd writer, u64 max_len);

// DescriptorMeta: what a copier knows of one side: its metadata, or None when fstat failed.
using DescriptorMeta = core::option::Option<std::fs::Metadata>;
// fd_to_meta(): fstat through statx (or fstat64); a failure gives None.
LUMO_API DescriptorMeta fd_to_meta(os::fd::BorrowedFd fd);

// CopyParams: the copy properties of a descriptor-backed reader or writer.
struct CopyParams {
    DescriptorMeta meta;
    core::option::Option<RawFd> fd;
};

// properties(): a file's metadata (one fstat) and descriptor.
inline CopyParams properties(const std::fs::File& f) { return CopyParams{fd_to_meta(f.as_fd()), f.as_raw_fd()}; }

}  // namespace lumo::std::sys::io::kernel_copy

namespace lumo::inline LUMO_ABI::std::sys::fs::unix::cfm {

// CachedFileMetadata: a file with metadata already obtained, so a copier asks the kernel once.
// Its reads and writes are the file's.
class CachedFileMetadata final : public ::lumo::alloc::io::Read, public core::io::Write {
public:
    CachedFileMetadata(std::fs::File& file LUMO_LIFETIMEBOUND, std::fs::Metadata meta)
        : file_(&file), meta_(static_cast<std::fs::Metadata&&>(meta)) {}
    core::io::Result<usize> read(core::slice::SliceMut<u8> buf) override { return file_->read(buf); }
    core::io::Result<usize> read_vectored(core::slice::Slice<core::io::IoSliceMut> b) override { return file_->read_vectored(b); }
    core::io::Result<void> read_buf(core::io::BorrowedCursor c) override { return file_->read_buf(c); }
    core::io::Result<usize> read_to_end(::lumo::alloc::vec::Vec<u8>& buf) override { return file_->read_to_end(buf); }
    core::io::Result<usize> write(core::slice::Slice<u8> buf) override { return file_->write(buf); }
    core::io::Result<usize> write_vectored(core::slice::Slice<core::io::IoSlice> b) override { return file_->write_vectored(b); }
    bool is_write_vectored() const override { return true; }
    core::io::Result<void> flush() override { return file_->flush(); }

    // properties(): the metadata given at construction, without another fstat.
    io::kernel_copy::CopyParams properties() const {
        return io::kernel_copy::CopyParams{core::option::Some(meta_), file_->as_raw_fd()};
    }
    const std::fs::Metadata& metadata() const LUMO_LIFETIMEBOUND { return meta_; }
    std::fs::File& file() const LUMO_LIFETIMEBOUND { return *file_; }

private:
    std::fs::File* file_;
    std::fs::Metadata meta_;
};

}  // namespace lumo::std::sys::fs::unix::cfm

namespace lumo::inline LUMO_ABI::core::fmt {
// Done(5), Failed(Os { .. }, 3), UseNextMethod(0)
template <>
struct Debug<::lumo::std::sys::io::kernel_copy::CopyOutcome> {
    LUMO_API static Result fmt(const ::lumo::std::sys::io::kernel_copy::CopyOutcome& o, Formatter& f);
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
