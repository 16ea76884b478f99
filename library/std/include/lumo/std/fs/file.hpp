// Files and their metadata: OpenOptions and File, Metadata with FileType and Permissions,
// FileTimes, advisory locks, and the path operations on attributes.
//
//   auto f = LUMO_TRY(lumo::std::fs::OpenOptions().write(true).create(true).open("notes.txt"));
//   LUMO_TRY(f.write_all(bytes));
//   u64 n = LUMO_TRY(lumo::std::fs::metadata("notes.txt")).len();
//
// Reads and writes are one system call each (interruptions come back as errors); the general
// algorithms (exact reads, write_all, formatted writes) come with the capabilities, and reading
// a whole file reserves what is left of it once before reading.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/io/read.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/io/write.hpp>
#include <lumo/std/io/seek.hpp>
#include <lumo/std/sys/fs/unix.hpp>

namespace lumo::inline LUMO_ABI::std::fs {

using path::Path;
using sys::fs::unix::FileTimes;
using sys::fs::unix::TryLockError;

// Permissions: the mode bits of a file.
class Permissions {
public:
    explicit constexpr Permissions(sys::fs::unix::FilePermissions p) : inner_(p) {}
    static constexpr Permissions from_mode(u32 mode) { return Permissions(sys::fs::unix::FilePermissions(mode)); }
    constexpr u32 mode() const { return inner_.mode(); }
    constexpr bool readonly() const { return inner_.readonly(); }
    constexpr void set_readonly(bool r) { inner_.set_readonly(r); }
    constexpr const sys::fs::unix::FilePermissions& as_inner() const LUMO_LIFETIMEBOUND { return inner_; }
    friend constexpr bool operator==(const Permissions&, const Permissions&) = default;

private:
    sys::fs::unix::FilePermissions inner_;
};

// FileType: what kind of file a Metadata describes.
class FileType {
public:
    explicit constexpr FileType(sys::fs::unix::FileType t) : inner_(t) {}
    constexpr bool is_file() const { return inner_.is_file(); }
    constexpr bool is_dir() const { return inner_.is_dir(); }
    constexpr bool is_symlink() const { return inner_.is_symlink(); }
    constexpr bool is_fifo() const { return inner_.is(sys::fs::unix::S_IFIFO_); }
    constexpr bool is_socket() const { return inner_.is(sys::fs::unix::S_IFSOCK_); }
    constexpr bool is_block_device() const { return inner_.is(sys::fs::unix::S_IFBLK_); }
    constexpr bool is_char_device() const { return inner_.is(sys::fs::unix::S_IFCHR_); }
    constexpr const sys::fs::unix::FileType& as_inner() const LUMO_LIFETIMEBOUND { return inner_; }
    friend constexpr bool operator==(const FileType&, const FileType&) = default;

private:
    sys::fs::unix::FileType inner_;
};

// Metadata: what the kernel knows of a file at the moment it was asked.
class Metadata {
public:
    explicit Metadata(sys::fs::unix::FileAttr a) : attr_(static_cast<sys::fs::unix::FileAttr&&>(a)) {}
    FileType file_type() const { return FileType(attr_.file_type()); }
    bool is_file() const { return attr_.file_type().is_file(); }
    bool is_dir() const { return attr_.file_type().is_dir(); }
    bool is_symlink() const { return attr_.file_type().is_symlink(); }
    Permissions permissions() const { return Permissions(attr_.perm()); }
    u64 len() const { return attr_.size_bytes(); }
    core::io::Result<time::SystemTime> modified() const { return attr_.modified(); }
    core::io::Result<time::SystemTime> accessed() const { return attr_.accessed(); }
    core::io::Result<time::SystemTime> created() const { return attr_.created(); }

    // The raw stat fields.
    u64 dev() const { return attr_.dev; }
    u64 ino() const { return attr_.ino; }
    u32 mode() const { return attr_.mode; }
    u64 nlink() const { return attr_.nlink; }
    u32 uid() const { return attr_.uid; }
    u32 gid() const { return attr_.gid; }
    u64 rdev() const { return attr_.rdev; }
    u64 size() const { return attr_.size_bytes(); }
    i64 atime() const { return attr_.atime.sec; }
    i64 atime_nsec() const { return attr_.atime.nsec; }
    i64 mtime() const { return attr_.mtime.sec; }
    i64 mtime_nsec() const { return attr_.mtime.nsec; }
    i64 ctime() const { return attr_.ctime.sec; }
    i64 ctime_nsec() const { return attr_.ctime.nsec; }
    u64 blksize() const { return static_cast<u64>(attr_.blksize); }
    u64 blocks() const { return static_cast<u64>(attr_.blocks); }

    const sys::fs::unix::FileAttr& as_inner() const LUMO_LIFETIMEBOUND { return attr_; }

private:
    sys::fs::unix::FileAttr attr_;
};

class File;

// OpenOptions: how to open a file; every setter returns the options for chaining.
class OpenOptions {
public:
    OpenOptions() = default;
    OpenOptions& read(bool v) { return inner_.read(v), *this; }
    OpenOptions& write(bool v) { return inner_.write(v), *this; }
    OpenOptions& append(bool v) { return inner_.append(v), *this; }
    OpenOptions& truncate(bool v) { return inner_.truncate(v), *this; }
    OpenOptions& create(bool v) { return inner_.create(v), *this; }
    OpenOptions& create_new(bool v) { return inner_.create_new(v), *this; }
    // custom_flags(): extra `open` flags; their access-mode bits are ignored.
    OpenOptions& custom_flags(i32 flags) { return inner_.custom_flags(flags), *this; }
    // mode(): the creation mode (default 0o666, before the umask).
    OpenOptions& mode(u32 mode) { return inner_.mode(mode), *this; }
    // open(): see sys::fs::unix::OpenOptions for the three InvalidInput combinations.
    inline core::io::Result<File> open(Path p) const;
    const sys::fs::unix::OpenOptions& as_inner() const LUMO_LIFETIMEBOUND { return inner_; }

private:
    sys::fs::unix::OpenOptions inner_;
};

// File: an open file. Closing happens when it is destroyed.
class LUMO_API File final : public ::lumo::alloc::io::Read, public core::io::Write {
public:
    explicit File(sys::fs::unix::File inner) : inner_(static_cast<sys::fs::unix::File&&>(inner)) {}
    File(File&&) noexcept = default;
    File& operator=(File&&) noexcept = default;
    ~File() = default;

    // open(): read only; create(): write only, created or truncated; create_new(): write only,
    // failing when the file exists.
    static core::io::Result<File> open(Path p) { return OpenOptions().read(true).open(p); }
    static core::io::Result<File> create(Path p) { return OpenOptions().write(true).create(true).truncate(true).open(p); }
    static core::io::Result<File> create_new(Path p) {
        return OpenOptions().read(true).write(true).create_new(true).open(p);
    }
    static OpenOptions options() { return OpenOptions(); }

    core::io::Result<usize> read(core::slice::SliceMut<u8> buf) override;
    core::io::Result<usize> read_vectored(core::slice::Slice<core::io::IoSliceMut> bufs) override;
    core::io::Result<void> read_buf(core::io::BorrowedCursor cursor) override;
    core::io::Result<usize> read_to_end(::lumo::alloc::vec::Vec<u8>& buf) override;
    core::io::Result<usize> read_to_string(::lumo::alloc::string::String& buf) override;
    core::io::Result<usize> write(core::slice::Slice<u8> buf) override;
    core::io::Result<usize> write_vectored(core::slice::Slice<core::io::IoSlice> bufs) override;
    bool is_write_vectored() const override;
    core::io::Result<void> flush() override;

    // Positional reads and writes leave the file offset alone.
    core::io::Result<usize> read_at(core::slice::SliceMut<u8> buf, u64 off) const { return inner_.read_at(buf, off); }
    core::io::Result<void> read_buf_at(core::io::BorrowedCursor c, u64 off) const { return inner_.read_buf_at(c, off); }
    core::io::Result<usize> read_vectored_at(core::slice::Slice<core::io::IoSliceMut> b, u64 off) const {
        return inner_.read_vectored_at(b, off);
    }
    core::io::Result<usize> write_at(core::slice::Slice<u8> buf, u64 off) const { return inner_.write_at(buf, off); }
    core::io::Result<usize> write_vectored_at(core::slice::Slice<core::io::IoSlice> b, u64 off) const {
        return inner_.write_vectored_at(b, off);
    }

    core::io::Result<u64> seek(io::SeekFrom pos) const {
        i32 whence = pos.kind() == io::SeekFrom::Kind::Start ? 0 : pos.kind() == io::SeekFrom::Kind::Current ? 1 : 2;
        return inner_.seek(pos.offset(), whence);
    }
    core::io::Result<u64> stream_position() const { return inner_.stream_position(); }
    core::io::Result<u64> stream_len() const { return inner_.stream_len(); }
    core::io::Result<void> set_len(u64 size) const { return inner_.set_len(size); }
    core::io::Result<void> sync_all() const { return inner_.sync_all(); }
    core::io::Result<void> sync_data() const { return inner_.sync_data(); }
    core::io::Result<void> set_permissions(const Permissions& p) const { return inner_.set_permissions(p.as_inner()); }
    core::io::Result<void> set_times(const FileTimes& t) const { return inner_.set_times(t); }
    core::io::Result<void> set_modified(const time::SystemTime& t) const { return set_times(FileTimes().set_modified(t)); }
    core::io::Result<Metadata> metadata() const {
        sys::fs::unix::FileAttr a = LUMO_TRY(inner_.file_attr());
        return core::result::Ok(Metadata(static_cast<sys::fs::unix::FileAttr&&>(a)));
    }
    core::io::Result<void> lock() const { return inner_.lock(); }
    core::io::Result<void> lock_shared() const { return inner_.lock_shared(); }
    core::result::Result<void, TryLockError> try_lock() const { return inner_.try_lock(); }
    core::result::Result<void, TryLockError> try_lock_shared() const { return inner_.try_lock_shared(); }
    core::io::Result<void> unlock() const { return inner_.unlock(); }
    // try_clone(): another File for the same open file (shared offset), close-on-exec, never 0
    // to 2.
    core::io::Result<File> try_clone() const {
        sys::fs::unix::File d = LUMO_TRY(inner_.duplicate());
        return core::result::Ok(File(static_cast<sys::fs::unix::File&&>(d)));
    }

    const sys::fs::unix::File& as_inner() const LUMO_LIFETIMEBOUND { return inner_; }
    os::fd::BorrowedFd as_fd() const LUMO_LIFETIMEBOUND { return inner_.as_fd(); }
    os::fd::RawFd as_raw_fd() const { return inner_.as_raw_fd(); }
    os::fd::RawFd into_raw_fd() && { return static_cast<sys::fs::unix::File&&>(inner_).into_raw_fd(); }
    static File from_raw_fd(os::fd::RawFd fd, const core::panic::Location& loc = core::panic::Location::caller()) {
        return File(sys::fs::unix::File(sys::fd::unix::FileDesc::from_raw_fd(fd, loc)));
    }

private:
    sys::fs::unix::File inner_;
};

inline core::io::Result<File> OpenOptions::open(Path p) const {
    sys::fs::unix::File f = LUMO_TRY(sys::fs::unix::File::open(p, inner_));
    return core::result::Ok(File(static_cast<sys::fs::unix::File&&>(f)));
}

// metadata(): follows symbolic links; symlink_metadata(): describes the link itself.
inline core::io::Result<Metadata> metadata(Path p) {
    sys::fs::unix::FileAttr a = LUMO_TRY(sys::fs::unix::stat(p));
    return core::result::Ok(Metadata(static_cast<sys::fs::unix::FileAttr&&>(a)));
}
inline core::io::Result<Metadata> symlink_metadata(Path p) {
    sys::fs::unix::FileAttr a = LUMO_TRY(sys::fs::unix::lstat(p));
    return core::result::Ok(Metadata(static_cast<sys::fs::unix::FileAttr&&>(a)));
}
inline core::io::Result<void> set_permissions(Path p, const Permissions& perm) { return sys::fs::unix::set_perm(p, perm.as_inner()); }
// set_permissions_nofollow(): changes a symbolic link itself, never its target (Linux refuses:
// Unsupported).
inline core::io::Result<void> set_permissions_nofollow(Path p, const Permissions& perm) {
    return sys::fs::unix::set_perm_nofollow(p, perm.as_inner());
}
inline core::io::Result<void> set_times(Path p, const FileTimes& t) { return sys::fs::unix::set_times(p, t); }
inline core::io::Result<void> set_times_nofollow(Path p, const FileTimes& t) { return sys::fs::unix::set_times_nofollow(p, t); }

}  // namespace lumo::std::fs

namespace lumo::inline LUMO_ABI::std::os::unix::fs {
// chown(), lchown(), fchown(): None leaves that id unchanged.
inline core::io::Result<void> chown(path::Path p, core::option::Option<u32> uid, core::option::Option<u32> gid) {
    return sys::fs::unix::chown(p, uid.unwrap_or(~u32{0}), gid.unwrap_or(~u32{0}));
}
inline core::io::Result<void> lchown(path::Path p, core::option::Option<u32> uid, core::option::Option<u32> gid) {
    return sys::fs::unix::lchown(p, uid.unwrap_or(~u32{0}), gid.unwrap_or(~u32{0}));
}
inline core::io::Result<void> fchown(os::fd::BorrowedFd fd, core::option::Option<u32> uid, core::option::Option<u32> gid) {
    return sys::fs::unix::fchown(fd, uid.unwrap_or(~u32{0}), gid.unwrap_or(~u32{0}));
}
inline core::io::Result<void> chroot(path::Path p) { return sys::fs::unix::chroot(p); }
inline core::io::Result<void> mkfifo(path::Path p, const std::fs::Permissions& perm) { return sys::fs::unix::mkfifo(p, perm.mode()); }
}  // namespace lumo::std::os::unix::fs

namespace lumo::inline LUMO_ABI::core::fmt {
// File { fd: 3, path: "...", read: true, write: false }: the inner file's form.
template <>
struct Debug<::lumo::std::fs::File> {
    static Result fmt(const ::lumo::std::fs::File& file, Formatter& f) {
        return Debug<::lumo::std::sys::fs::unix::File>::fmt(file.as_inner(), f);
    }
};
template <>
struct Debug<::lumo::std::fs::OpenOptions> {
    static Result fmt(const ::lumo::std::fs::OpenOptions& o, Formatter& f) {
        return Debug<::lumo::std::sys::fs::unix::OpenOptions>::fmt(o.as_inner(), f);
    }
};
// Permissions(FilePermissions { mode: 0o100644 (-rw-r--r--) })
template <>
struct Debug<::lumo::std::fs::Permissions> {
    static Result fmt(const ::lumo::std::fs::Permissions& p, Formatter& f) {
        return f.debug_tuple_field1_finish("Permissions", p.as_inner());
    }
};
// FileType { is_file: true, is_dir: false, is_symlink: false, .. }
template <>
struct Debug<::lumo::std::fs::FileType> {
    LUMO_API static Result fmt(const ::lumo::std::fs::FileType& t, Formatter& f);
};
// Metadata { file_type: ..., permissions: ..., len: 5, modified: ..., accessed: ..., created:
// ..., .. }; a time that cannot be given is left out.
template <>
struct Debug<::lumo::std::fs::Metadata> {
    LUMO_API static Result fmt(const ::lumo::std::fs::Metadata& m, Formatter& f);
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
