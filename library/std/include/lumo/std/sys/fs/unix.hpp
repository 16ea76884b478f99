// The Linux file layer under std::fs: how open requests become `open` flags, the operations on an
// open file's descriptor, and file metadata from `statx` (or the classic `stat` calls on kernels
// without it). Paths reach the C library through run_with_cstr(): on the stack below 384 bytes,
// and a path with a zero byte fails with "file name contained an unexpected NUL byte".
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/string/string.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/io/borrowed_buf.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/io/io_slice.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/sync/atomic.hpp>
#include <lumo/std/os/fd/owned.hpp>
#include <lumo/std/path/path.hpp>
#include <lumo/std/sys/fd/unix.hpp>
#include <lumo/std/time/system_time.hpp>

namespace lumo::inline LUMO_ABI::std::sys::fs::unix {

using fd::unix::FileDesc;
using path::Path;

// Mode bits of the file type (mode & S_IFMT) and the kinds they name.
inline constexpr u32 S_IFMT_ = 0170000;
inline constexpr u32 S_IFSOCK_ = 0140000;
inline constexpr u32 S_IFLNK_ = 0120000;
inline constexpr u32 S_IFREG_ = 0100000;
inline constexpr u32 S_IFBLK_ = 0060000;
inline constexpr u32 S_IFDIR_ = 0040000;
inline constexpr u32 S_IFCHR_ = 0020000;
inline constexpr u32 S_IFIFO_ = 0010000;

// STATX_AVAILABILITY: whether the kernel has `statx`: 0 not yet known, 1 present, 2 absent.
// Decided once per process by the first metadata call (plain byte loads and stores: threads that
// race to decide store the same answer).
inline constexpr u8 STATX_UNKNOWN = 0;
inline constexpr u8 STATX_PRESENT = 1;
inline constexpr u8 STATX_ABSENT = 2;
LUMO_API extern core::sync::atomic::Atomic<u8> STATX_AVAILABILITY;

// A time as the kernel gives it; nanoseconds of 1e9 or more do not make a SystemTime.
struct RawTime {
    i64 sec = 0;
    i64 nsec = 0;
};

// StatxExtra: what only `statx` gives: which fields the kernel filled, and the birth time.
struct StatxExtra {
    u32 stx_mask = 0;
    RawTime stx_btime;
};

// FilePermissions: the permission bits of a mode.
class FilePermissions {
public:
    constexpr explicit FilePermissions(u32 mode) : mode_(mode) {}
    constexpr u32 mode() const { return mode_; }
    // readonly(): no write bit for anyone; set_readonly() clears or sets all three.
    constexpr bool readonly() const { return (mode_ & 0222) == 0; }
    constexpr void set_readonly(bool readonly) {
        if (readonly) mode_ &= ~u32{0222};
        else mode_ |= 0222;
    }
    friend constexpr bool operator==(FilePermissions, FilePermissions) = default;

private:
    u32 mode_;
};

// FileType: the file-type bits of a mode.
class FileType {
public:
    constexpr explicit FileType(u32 mode) : mode_(mode & S_IFMT_) {}
    constexpr u32 mode() const { return mode_; }
    constexpr bool is(u32 kind) const { return mode_ == kind; }
    constexpr bool is_file() const { return is(S_IFREG_); }
    constexpr bool is_dir() const { return is(S_IFDIR_); }
    constexpr bool is_symlink() const { return is(S_IFLNK_); }
    friend constexpr bool operator==(FileType, FileType) = default;

private:
    u32 mode_;
};

// FileAttr: the kernel's stat record, plus the statx extras exactly when it came from statx.
struct FileAttr {
    u64 dev = 0;
    u64 ino = 0;
    u32 mode = 0;
    u64 nlink = 0;
    u32 uid = 0;
    u32 gid = 0;
    u64 rdev = 0;
    i64 size = 0;
    i64 blksize = 0;
    i64 blocks = 0;
    RawTime atime;
    RawTime mtime;
    RawTime ctime;
    core::option::Option<StatxExtra> statx_extra;

    u64 size_bytes() const { return static_cast<u64>(size); }
    FilePermissions perm() const { return FilePermissions(mode); }
    FileType file_type() const { return FileType(mode); }
    // modified(), accessed(): the stored time; nanoseconds of 1e9 or more fail with "invalid
    // timestamp" (InvalidData).
    LUMO_API core::io::Result<time::SystemTime> modified() const;
    LUMO_API core::io::Result<time::SystemTime> accessed() const;
    // created(): the birth time: "creation time is not available on this platform currently"
    // (Unsupported) without statx extras, "creation time is not available for the filesystem"
    // (Unsupported) when the kernel did not fill it, "invalid timestamp" when out of range.
    LUMO_API core::io::Result<time::SystemTime> created() const;
};

// FileTimes: the access and modification times to set; an unset one stays as it is.
class FileTimes {
public:
    constexpr FileTimes() = default;
    constexpr FileTimes& set_accessed(const time::SystemTime& t) {
        accessed_ = raw(t);
        return *this;
    }
    constexpr FileTimes& set_modified(const time::SystemTime& t) {
        modified_ = raw(t);
        return *this;
    }
    // Absent times are a nanosecond value of all ones.
    static constexpr i64 OMIT = -1;
    constexpr RawTime accessed() const { return accessed_; }
    constexpr RawTime modified() const { return modified_; }

private:
    static constexpr RawTime raw(const time::SystemTime& t) {
        return RawTime{t.as_timespec().tv_sec(), static_cast<i64>(t.as_timespec().tv_nsec())};
    }
    RawTime accessed_{0, OMIT};
    RawTime modified_{0, OMIT};
};

// OpenOptions: the fields of an open request, in the order the kernel flags are computed from.
class OpenOptions {
public:
    OpenOptions() = default;
    void read(bool v) { read_ = v; }
    void write(bool v) { write_ = v; }
    void append(bool v) { append_ = v; }
    void truncate(bool v) { truncate_ = v; }
    void create(bool v) { create_ = v; }
    void create_new(bool v) { create_new_ = v; }
    void custom_flags(i32 flags) { custom_flags_ = flags; }
    void mode(u32 mode) { mode_ = mode; }

    // get_access_mode(), get_creation_mode(): the two halves of the `open` flags, or the
    // InvalidInput error of a combination that makes no sense: "must specify at least one of
    // read, write, or append access", "creating or truncating a file requires write or append
    // access", "append and truncate cannot both be enabled".
    LUMO_API core::io::Result<i32> get_access_mode() const;
    LUMO_API core::io::Result<i32> get_creation_mode() const;
    // flags(): O_CLOEXEC | access | creation | custom flags without their access-mode bits.
    LUMO_API core::io::Result<i32> flags() const;

    bool read_flag() const { return read_; }
    bool write_flag() const { return write_; }
    bool append_flag() const { return append_; }
    bool truncate_flag() const { return truncate_; }
    bool create_flag() const { return create_; }
    bool create_new_flag() const { return create_new_; }
    i32 custom_flags_value() const { return custom_flags_; }
    u32 mode_value() const { return mode_; }

private:
    i32 custom_flags_ = 0;
    u32 mode_ = 0666;
    bool read_ = false;
    bool write_ = false;
    bool append_ = false;
    bool truncate_ = false;
    bool create_ = false;
    bool create_new_ = false;
};

// Result of try_statx(): "not available" is None; a statx error or the record is the Some.
using StatxResult = core::option::Option<core::io::Result<FileAttr>>;

// try_statx(): `statx`(dirfd, path, flags, all basic fields and the birth time), deciding
// STATX_AVAILABILITY on the way: None when the kernel has no statx (the caller then uses the
// classic call).
LUMO_API StatxResult try_statx(i32 dirfd, const char* path, i32 flags);

// An advisory-lock attempt that did not get the lock: WouldBlock (held elsewhere) or the error.
// One word: the error word, 0 for WouldBlock.
class TryLockError {
public:
    static TryLockError would_block() { return TryLockError(core::option::None); }
    static TryLockError error(core::io::Error e) { return TryLockError(core::option::Some(static_cast<core::io::Error&&>(e))); }
    bool is_would_block() const { return error_.is_none(); }
    // as_error(): the error of an Error; None for WouldBlock.
    const core::option::Option<core::io::Error>& as_error() const LUMO_LIFETIMEBOUND { return error_; }

private:
    explicit TryLockError(core::option::Option<core::io::Error> e) : error_(static_cast<core::option::Option<core::io::Error>&&>(e)) {}
    core::option::Option<core::io::Error> error_;
};
static_assert(sizeof(TryLockError) == sizeof(void*), "TryLockError is the error word");

// File: an open file's descriptor and the operations on it. Interruptions come back as errors,
// except for set_len, sync_all, sync_data and set_permissions, which repeat the call.
class LUMO_OWNER File {
public:
    explicit File(FileDesc fd) : fd_(static_cast<FileDesc&&>(fd)) {}

    // open(): `open64` with the computed flags and mode, repeated while interrupted.
    LUMO_API static core::io::Result<File> open(Path path, const OpenOptions& opts);
    LUMO_API static core::io::Result<File> open_c(const char* path, const OpenOptions& opts);

    core::io::Result<usize> read(core::slice::SliceMut<u8> buf) const { return fd_.read(buf); }
    core::io::Result<void> read_buf(core::io::BorrowedCursor c) const { return fd_.read_buf(c); }
    core::io::Result<usize> read_vectored(core::slice::Slice<core::io::IoSliceMut> b) const { return fd_.read_vectored(b); }
    core::io::Result<usize> read_at(core::slice::SliceMut<u8> buf, u64 off) const { return fd_.read_at(buf, off); }
    core::io::Result<void> read_buf_at(core::io::BorrowedCursor c, u64 off) const { return fd_.read_buf_at(c, off); }
    core::io::Result<usize> read_vectored_at(core::slice::Slice<core::io::IoSliceMut> b, u64 off) const {
        return fd_.read_vectored_at(b, off);
    }
    core::io::Result<usize> write(core::slice::Slice<u8> buf) const { return fd_.write(buf); }
    core::io::Result<usize> write_vectored(core::slice::Slice<core::io::IoSlice> b) const { return fd_.write_vectored(b); }
    core::io::Result<usize> write_at(core::slice::Slice<u8> buf, u64 off) const { return fd_.write_at(buf, off); }
    core::io::Result<usize> write_vectored_at(core::slice::Slice<core::io::IoSlice> b, u64 off) const {
        return fd_.write_vectored_at(b, off);
    }

    // seek(): `lseek64` with whence 0 (start), 1 (current) or 2 (end); the new offset.
    LUMO_API core::io::Result<u64> seek(i64 offset, i32 whence) const;
    core::io::Result<u64> stream_position() const { return seek(0, 1); }
    // stream_len(): the size from the metadata; when it is 0 (pipes, /proc files), the end offset
    // found by seeking there and back.
    LUMO_API core::io::Result<u64> stream_len() const;
    // set_len(): `ftruncate64`; a size above 2^63 - 1 fails first (InvalidInput wrapping the
    // integer conversion error).
    LUMO_API core::io::Result<void> set_len(u64 size) const;
    LUMO_API core::io::Result<void> sync_all() const;
    LUMO_API core::io::Result<void> sync_data() const;
    LUMO_API core::io::Result<void> set_permissions(FilePermissions perm) const;
    // set_times(): `futimens`; an unset time stays.
    LUMO_API core::io::Result<void> set_times(const FileTimes& times) const;
    LUMO_API core::io::Result<FileAttr> file_attr() const;

    // Advisory whole-file locks (`flock`). The try_ forms fail with TryLockError::would_block()
    // when the lock is held elsewhere.
    LUMO_API core::io::Result<void> lock() const;
    LUMO_API core::io::Result<void> lock_shared() const;
    LUMO_API core::result::Result<void, TryLockError> try_lock() const;
    LUMO_API core::result::Result<void, TryLockError> try_lock_shared() const;
    LUMO_API core::io::Result<void> unlock() const;

    core::io::Result<File> duplicate() const {
        FileDesc d = LUMO_TRY(fd_.duplicate());
        return core::result::Ok(File(static_cast<FileDesc&&>(d)));
    }

    // size_hint(): what is left to read (size minus offset, 0 past the end); None when either
    // cannot be found.
    LUMO_API core::option::Option<usize> size_hint() const;
    // read_to_end(), read_to_string(): the general algorithms with the size hint, reserved once
    // up front (a failed reservation is the Kind error OutOfMemory, before any read).
    LUMO_API core::io::Result<usize> read_to_end(::lumo::alloc::vec::Vec<u8>& buf) const;
    LUMO_API core::io::Result<usize> read_to_string(::lumo::alloc::string::String& buf) const;

    const FileDesc& as_inner() const LUMO_LIFETIMEBOUND { return fd_; }
    os::fd::BorrowedFd as_fd() const LUMO_LIFETIMEBOUND { return fd_.as_fd(); }
    os::fd::RawFd as_raw_fd() const { return fd_.as_raw_fd(); }
    os::fd::RawFd into_raw_fd() && { return static_cast<FileDesc&&>(fd_).into_raw_fd(); }

private:
    FileDesc fd_;
};

// fstat(): the metadata of any open descriptor (statx with AT_EMPTY_PATH, or fstat64).
LUMO_API core::io::Result<FileAttr> fstat(os::fd::BorrowedFd fd);
// Path operations on metadata and attributes.
LUMO_API core::io::Result<FileAttr> stat(Path p);
LUMO_API core::io::Result<FileAttr> lstat(Path p);
LUMO_API core::io::Result<void> set_perm(Path p, FilePermissions perm);
// set_perm_nofollow(): `fchmodat` with AT_SYMLINK_NOFOLLOW; where the kernel refuses that
// (Unsupported), through a descriptor opened with O_NOFOLLOW. A symbolic link keeps the first
// (Unsupported) error.
LUMO_API core::io::Result<void> set_perm_nofollow(Path p, FilePermissions perm);
LUMO_API core::io::Result<void> set_times(Path p, const FileTimes& times);
LUMO_API core::io::Result<void> set_times_nofollow(Path p, const FileTimes& times);
// chown(), lchown(), fchown(): an id of u32 -1 stays unchanged.
LUMO_API core::io::Result<void> chown(Path p, u32 uid, u32 gid);
LUMO_API core::io::Result<void> lchown(Path p, u32 uid, u32 gid);
LUMO_API core::io::Result<void> fchown(os::fd::BorrowedFd fd, u32 uid, u32 gid);
LUMO_API core::io::Result<void> chroot(Path p);
LUMO_API core::io::Result<void> mkfifo(Path p, u32 mode);

// Mode: a mode printed as 0o and six octal digits, then the `ls` form of the known file types,
// e.g. 0o100644 (-rw-r--r--).
struct Mode {
    u32 mode;
};

}  // namespace lumo::std::sys::fs::unix

namespace lumo::inline LUMO_ABI::core::fmt {
template <>
struct Debug<::lumo::std::sys::fs::unix::Mode> {
    LUMO_API static Result fmt(const ::lumo::std::sys::fs::unix::Mode& m, Formatter& f);
};
// FilePermissions { mode: 0o100644 (-rw-r--r--) }
template <>
struct Debug<::lumo::std::sys::fs::unix::FilePermissions> {
    LUMO_API static Result fmt(const ::lumo::std::sys::fs::unix::FilePermissions& p, Formatter& f);
};
// FileType { mode: 0o040000 (d---------) }
template <>
struct Debug<::lumo::std::sys::fs::unix::FileType> {
    LUMO_API static Result fmt(const ::lumo::std::sys::fs::unix::FileType& t, Formatter& f);
};
// OpenOptions { read: true, write: false, ..., custom_flags: 0, mode: 0o000666 }
template <>
struct Debug<::lumo::std::sys::fs::unix::OpenOptions> {
    LUMO_API static Result fmt(const ::lumo::std::sys::fs::unix::OpenOptions& o, Formatter& f);
};
// File { fd: 3, path: "/tmp/x", read: true, write: false }; path from /proc/self/fd, read and
// write from the access mode, each left out when it cannot be found.
template <>
struct Debug<::lumo::std::sys::fs::unix::File> {
    LUMO_API static Result fmt(const ::lumo::std::sys::fs::unix::File& file, Formatter& f);
};
// TryLockError: "lock acquisition failed because the operation would block" or "lock acquisition
// failed due to I/O error"; Debug "WouldBlock" (quoted) or the error's Debug.
template <>
struct Display<::lumo::std::sys::fs::unix::TryLockError> {
    LUMO_API static Result fmt(const ::lumo::std::sys::fs::unix::TryLockError& e, Formatter& f);
};
template <>
struct Debug<::lumo::std::sys::fs::unix::TryLockError> {
    LUMO_API static Result fmt(const ::lumo::std::sys::fs::unix::TryLockError& e, Formatter& f);
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
