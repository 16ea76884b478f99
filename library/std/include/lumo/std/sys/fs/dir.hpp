// Directories and whole files on Linux: listing a directory through one shared stream, creating
// directory trees, removing trees by descriptor, copying, links, and the directory handle whose
// operations are relative to an open directory descriptor. Paths reach the C library through
// run_with_cstr() (on the stack below 384 bytes; a zero byte fails with "file name contained an
// unexpected NUL byte").
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/ffi/c_str.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/alloc/sync/arc.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/std/ffi/os_str.hpp>
#include <lumo/std/fs/file.hpp>
#include <lumo/std/path/path.hpp>
#include <lumo/std/sys/fs/unix.hpp>

namespace lumo::inline LUMO_ABI::std::sys::fs::unix {

using ffi::OsStr;
using ffi::OsString;
using path::PathBuf;

// DirStream: the C library's directory stream (a `DIR*`), closed when destroyed. A failing
// `closedir` other than an interruption panics with "unexpected error during closedir: {error}":
// the descriptor was already gone, which means someone closed a descriptor they did not own.
class LUMO_OWNER DirStream {
public:
    explicit DirStream(void* dirp) : dirp_(dirp) {}
    DirStream(DirStream&& o) noexcept : dirp_(o.dirp_) { o.dirp_ = nullptr; }
    DirStream& operator=(DirStream&&) = delete;
    ~DirStream() {
        if (dirp_ != nullptr) close_dir_stream(dirp_);
    }
    void* as_ptr() const { return dirp_; }
    LUMO_API static void close_dir_stream(void* dirp);

private:
    void* dirp_;
};

// InnerReadDir: what a listing and all its entries share: the stream and the listed path.
struct InnerReadDir {
    InnerReadDir(DirStream d, PathBuf r) : dirp(static_cast<DirStream&&>(d)), root(static_cast<PathBuf&&>(r)) {}
    DirStream dirp;
    PathBuf root;
};

class DirEntry;

// ReadDir: the entries of a directory in the order the kernel gives them, without "." and "..".
// A read error is yielded once and ends the listing.
class ReadDir {
public:
    explicit ReadDir(::lumo::alloc::sync::Arc<InnerReadDir> inner) : inner_(static_cast<::lumo::alloc::sync::Arc<InnerReadDir>&&>(inner)) {}
    LUMO_API core::option::Option<core::io::Result<DirEntry>> next();
    // root(): the path that was listed, as it was given.
    Path root() const LUMO_LIFETIMEBOUND { return inner_->root.as_path(); }

private:
    ::lumo::alloc::sync::Arc<InnerReadDir> inner_;
    bool end_of_stream_ = false;
};

// DirEntry: one name of a listing. It holds a reference to the listing's stream, so the stream
// stays open while any entry lives (metadata() asks relative to it).
class DirEntry {
public:
    DirEntry(::lumo::alloc::sync::Arc<InnerReadDir> dir, ::lumo::alloc::ffi::CString name, u64 ino, u8 d_type)
        : dir_(static_cast<::lumo::alloc::sync::Arc<InnerReadDir>&&>(dir)),
          name_(static_cast<::lumo::alloc::ffi::CString&&>(name)),
          ino_(ino),
          d_type_(d_type) {}

    // path(): the listed path joined with the name.
    LUMO_API PathBuf path() const;
    // file_name(): a copy of the name; file_name_ref() lends it.
    OsString file_name() const { return OsString::from(file_name_ref()); }
    OsStr file_name_ref() const LUMO_LIFETIMEBOUND { return OsStr::from_bytes(name_.as_c_str().to_bytes()); }
    core::ffi::CStr name_cstr() const LUMO_LIFETIMEBOUND { return name_.as_c_str(); }
    u64 ino() const { return ino_; }
    u8 d_type() const { return d_type_; }
    // metadata(): of the entry itself, never of what a link names (statx or fstatat64 relative
    // to the stream's descriptor).
    LUMO_API core::io::Result<std::fs::Metadata> metadata() const;
    // file_type(): from the listing's type byte when it names a type, else from metadata().
    LUMO_API core::io::Result<std::fs::FileType> file_type() const;

private:
    ::lumo::alloc::sync::Arc<InnerReadDir> dir_;
    ::lumo::alloc::ffi::CString name_;
    u64 ino_;
    u8 d_type_;
};

// DirBuilder: creates a directory, or with recursive(true) every missing directory down to it.
// The mode (default 0o777, before the umask) applies to each directory made.
class DirBuilder {
public:
    DirBuilder() = default;
    DirBuilder& recursive(bool r) { return recursive_ = r, *this; }
    DirBuilder& mode(u32 m) { return mode_ = m, *this; }
    u32 mode_value() const { return mode_; }
    bool recursive_value() const { return recursive_; }
    // create(): one `mkdir`; recursively, `mkdir` from the path upwards until one succeeds or
    // finds a directory, then down again. Directories that others make meanwhile are fine.
    LUMO_API core::io::Result<void> create(Path p) const;

private:
    u32 mode_ = 0777;
    bool recursive_ = false;
};

LUMO_API core::io::Result<ReadDir> read_dir(Path p);
LUMO_API core::io::Result<void> mkdir(Path p, u32 mode);
LUMO_API core::io::Result<void> unlink(Path p);
LUMO_API core::io::Result<void> rmdir(Path p);
// remove_dir_all(): a symbolic link is removed itself; a directory tree is removed through
// descriptors of the directories it opens (never following a link, so a renamed ancestor or a
// planted link cannot redirect it); entries that vanish meanwhile are not errors.
LUMO_API core::io::Result<void> remove_dir_all(Path p);
LUMO_API core::io::Result<void> rename(Path from, Path to);
LUMO_API core::io::Result<void> symlink(Path original, Path link);
// link(): a hard link; a symbolic link given as original is linked itself.
LUMO_API core::io::Result<void> link(Path original, Path link);
// readlink(): the target, read into a buffer that doubles from 256 bytes while it may be cut.
LUMO_API core::io::Result<PathBuf> readlink(Path p);
LUMO_API core::io::Result<PathBuf> canonicalize(Path p);
// exists(): NotFound is false; every other failure is an error.
LUMO_API core::io::Result<bool> exists(Path p);
// copy(): a regular source (links followed) into `to`, created or truncated, which gets the
// source's permissions; copy_file_range, then sendfile, then a read/write loop. The byte count.
LUMO_API core::io::Result<u64> copy(Path from, Path to);
// read_file(): the whole file, its size allocated once up front (OutOfMemory before reading).
LUMO_API core::io::Result<::lumo::alloc::vec::Vec<u8>> read_file(Path p);
LUMO_API core::io::Result<::lumo::alloc::string::String> read_file_to_string(Path p);
// write_file(): created or truncated (mode 0o666), then every byte written.
LUMO_API core::io::Result<void> write_file(Path p, core::slice::Slice<u8> bytes);

}  // namespace lumo::std::sys::fs::unix

namespace lumo::inline LUMO_ABI::std::sys::fs::unix::dir {

// Dir: an open directory; the names given to its operations are relative to it.
class LUMO_OWNER Dir {
public:
    explicit Dir(FileDesc fd) : fd_(static_cast<FileDesc&&>(fd)) {}

    // open(): the options' flags with O_DIRECTORY; open_for_traversal(): O_PATH, enough to name
    // things relative to it but not to list it.
    LUMO_API static core::io::Result<Dir> open(Path p, const OpenOptions& opts);
    LUMO_API static core::io::Result<Dir> open_for_traversal(Path p);
    LUMO_API core::io::Result<File> open_file(Path name, const OpenOptions& opts) const;
    LUMO_API core::io::Result<Dir> open_dir(Path name, const OpenOptions& opts) const;
    // create_dir(): mode 0o777, before the umask.
    LUMO_API core::io::Result<void> create_dir(Path name) const;
    LUMO_API core::io::Result<void> remove_file(Path name) const;
    LUMO_API core::io::Result<void> remove_dir(Path name) const;
    LUMO_API core::io::Result<void> rename(Path from, const Dir& to_dir, Path to) const;
    core::io::Result<FileAttr> file_attr() const { return fstat(fd_.as_fd()); }
    core::io::Result<Dir> duplicate() const {
        FileDesc d = LUMO_TRY(fd_.duplicate());
        return core::result::Ok(Dir(static_cast<FileDesc&&>(d)));
    }

    const FileDesc& as_inner() const LUMO_LIFETIMEBOUND { return fd_; }
    os::fd::BorrowedFd as_fd() const LUMO_LIFETIMEBOUND { return fd_.as_fd(); }
    os::fd::RawFd as_raw_fd() const { return fd_.as_raw_fd(); }

private:
    FileDesc fd_;
};

}  // namespace lumo::std::sys::fs::unix::dir

namespace lumo::inline LUMO_ABI::core::fmt {
// ReadDir: the Debug of the listed path.
template <>
struct Debug<::lumo::std::sys::fs::unix::ReadDir> {
    LUMO_API static Result fmt(const ::lumo::std::sys::fs::unix::ReadDir& r, Formatter& f);
};
// DirEntry("dir/name")
template <>
struct Debug<::lumo::std::sys::fs::unix::DirEntry> {
    LUMO_API static Result fmt(const ::lumo::std::sys::fs::unix::DirEntry& e, Formatter& f);
};
// DirBuilder { mode: 0o000777 }
template <>
struct Debug<::lumo::std::sys::fs::unix::DirBuilder> {
    LUMO_API static Result fmt(const ::lumo::std::sys::fs::unix::DirBuilder& b, Formatter& f);
};
// Dir { fd: 3, path: "/tmp/x", read: true, write: false }: as File, under the name "Dir".
template <>
struct Debug<::lumo::std::sys::fs::unix::dir::Dir> {
    LUMO_API static Result fmt(const ::lumo::std::sys::fs::unix::dir::Dir& d, Formatter& f);
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
