// Directories and whole files on Linux: the shared listing stream, recursive creation, removal
// of trees through directory descriptors, copying with the kernel's help, links, and Dir.
#include <lumo/alloc/io/error.hpp>
#include <lumo/alloc/io/read.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panic/panic.hpp>
#include <lumo/std/io/error.hpp>
#include <lumo/std/sys/fs/dir.hpp>
#include <lumo/std/sys/helpers/small_c_string.hpp>
#include <lumo/std/sys/io/kernel_copy.hpp>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo::inline LUMO_ABI::std::sys::fs::unix {

using core::result::Err;
using core::result::Ok;
using helpers::small_c_string::run_with_cstr;
namespace vec = ::lumo::alloc::vec;

namespace {

// For calls that report failure as -1; errno is read at once, before another call can replace it.
core::io::Result<void> cvt(int r) {
    if (r == -1) return Err(std::io::from_errno());
    return Ok();
}

// with_path(): the path as a C string for `f`, whose io::Result comes back as it is.
template <class T, class F>
core::io::Result<T> with_path(Path p, F&& f) {
    // The C string lives only as long as this call, so f must not keep the pointer. A path that
    // cannot be converted gives an error without running f.
    return run_with_cstr(p.as_os_str().as_bytes(), [&](core::ffi::CStr c) -> core::io::Result<T> { return f(c.as_ptr()); });
}

template <class T, class F>
core::io::Result<T> with_paths(Path a, Path b, F&& f) {
    // Nested so that both C strings are alive when f runs; if the first path fails, the second is
    // not converted.
    return with_path<T>(a, [&](const char* ca) { return with_path<T>(b, [&](const char* cb) { return f(ca, cb); }); });
}

// open_r(): an `open`-like call repeated while interrupted; the new descriptor.
template <class F>
core::io::Result<FileDesc> open_r(F&& f) {
    // Only an interrupted call is repeated; other errors go back to the caller at once.
    for (;;) {
        int fd = f();
        if (fd != -1) return Ok(FileDesc::from_raw_fd(fd, LUMO_HERE));
        core::io::Error e = std::io::from_errno();
        if (!e.is_interrupted()) return Err(static_cast<core::io::Error&&>(e));
    }
}

bool is_dot_or_dotdot(const char* name) {
    // The checks stop at the terminating zero, so a one-byte name is not read past its end. Names
    // such as ".a" and "..." are not matched.
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// next_dirent(): the next entry other than "." and ".."; null at the end, with `err` set to the
// errno of a failed read (0 for a plain end).
struct dirent64* next_dirent(DIR* d, int& err) {
    for (;;) {
        // readdir64 returns null both at the end and on failure and leaves errno alone at a plain
        // end, so a stale value would look like a failed read.
        errno = 0;
        struct dirent64* e = ::readdir64(d);
        if (e == nullptr) {
            err = errno;
            return nullptr;
        }
        if (!is_dot_or_dotdot(e->d_name)) return e;
    }
}

// Compares the raw system code, so an error that carries no code does not match.
bool is_os_enoent(const core::io::Error& e) {
    core::option::Option<i32> code = e.os_code();
    return code.is_some() && code.unwrap_unchecked() == ENOENT;
}

// The mode type bits that a listing's type byte names; 0 when it names none.
u32 mode_of_d_type(u8 t) {
    switch (t) {
        case DT_FIFO: return S_IFIFO_;
        case DT_CHR: return S_IFCHR_;
        case DT_DIR: return S_IFDIR_;
        case DT_BLK: return S_IFBLK_;
        case DT_REG: return S_IFREG_;
        case DT_LNK: return S_IFLNK_;
        case DT_SOCK: return S_IFSOCK_;
        // Some file systems report DT_UNKNOWN; the 0 tells DirEntry::file_type to ask for the
        // metadata instead.
        default: return 0;
    }
}

// remove_dir_all_at(): removes `name` below `parent` (AT_FDCWD with has_parent false at the top).
// A name that is a link or not a directory is unlinked below a parent, an error at the top.
core::io::Result<void> remove_dir_all_at(int parent, bool has_parent, const char* name) {
    int fd;
    for (;;) {
        // O_NOFOLLOW with O_DIRECTORY opens real directories only. A directory that is swapped for
        // a link after it was listed is therefore not entered, and nothing behind the link is
        // removed.
        fd = ::openat64(parent, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_DIRECTORY);
        if (fd != -1) break;
        int e = errno;
        if (e == EINTR) continue;
        // This is how an entry of unknown type that proves to be a file or a link is removed. At
        // the top has_parent is false, so a plain file there gives the error.
        if ((e == ELOOP || e == ENOTDIR) && has_parent) return cvt(::unlinkat(parent, name, 0));
        return Err(std::io::from_os_code(e));
    }
    // On success the stream owns fd, and closing the stream closes it too.
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        // Saved first, because close may overwrite errno. The descriptor is still ours when
        // fdopendir fails.
        int e = errno;
        ::close(fd);
        return Err(std::io::from_os_code(e));
    }
    {
        // The inner block ends the stream before the directory itself is removed. Until then each
        // level of the recursion holds one descriptor open, so a very deep tree can run into the
        // descriptor limit.
        DirStream stream(d);
        // Borrowed from the stream and not to be closed here. Children are named relative to it,
        // so renaming a parent directory meanwhile does not misdirect the removal.
        int dfd = ::dirfd(d);
        for (;;) {
            int err = 0;
            struct dirent64* ent = next_dirent(d, err);
            if (ent == nullptr) {
                if (err != 0) return Err(std::io::from_os_code(err));
                break;
            }
            // An entry of unknown type is tried as a directory first; the call falls back to
            // unlinking when the open shows that it is none.
            core::io::Result<void> r = (ent->d_type == DT_DIR || ent->d_type == DT_UNKNOWN)
                                           ? remove_dir_all_at(dfd, true, ent->d_name)
                                           : cvt(::unlinkat(dfd, ent->d_name, 0));
            // An entry that has already gone is what was wanted, for example when another process
            // removes the same tree. Other errors stop the walk and leave the rest in place.
            if (r.is_err() && !is_os_enoent(r.error_unchecked())) return r;
        }
    }
    // Succeeds only on an empty directory: an entry added after the listing makes this fail.
    core::io::Result<void> r = cvt(::unlinkat(parent, name, AT_REMOVEDIR));
    if (r.is_err() && r.error_unchecked().kind() == core::io::ErrorKind::NotFound) return Ok();
    return r;
}

// Writes until nothing is left, since one write may take only a part: with n = 10 and w = 4, the
// next round writes 6 bytes from p + 4.
core::io::Result<void> write_all_fd(int fd, const u8* p, usize n) {
    while (n != 0) {
        ssize_t w = ::write(fd, p, n);
        if (w == -1) {
            core::io::Error e = std::io::from_errno();
            if (e.is_interrupted()) continue;
            return Err(static_cast<core::io::Error&&>(e));
        }
        // No progress on a non-empty buffer is made an error, as the loop could otherwise run
        // forever.
        if (w == 0) return Err(core::io::Error(core::io::const_error::FAILED_TO_WRITE_WHOLE_BUFFER));
        p += w;
        n -= static_cast<usize>(w);
    }
    return Ok();
}

// The general reading algorithm reads a file through this reader.
class FdReader final : public ::lumo::alloc::io::Read {
public:
    // Borrows the file, which must outlive the reader.
    explicit FdReader(const File& f) : f_(&f) {}
    core::io::Result<usize> read(core::slice::SliceMut<u8> buf) override { return f_->read(buf); }
    core::io::Result<void> read_buf(core::io::BorrowedCursor c) override { return f_->read_buf(c); }

private:
    const File* f_;
};

core::io::Result<vec::Vec<u8>> read_whole(const char* path) {
    OpenOptions ro;
    ro.read(true);
    File f = LUMO_TRY(File::open_c(path, ro));
    core::option::Option<usize> hint = core::option::None;
    // A failed size query is not fatal: the file is then read without a hint.
    core::io::Result<FileAttr> attr = f.file_attr();
    vec::Vec<u8> buf;
    if (attr.is_ok()) {
        usize size = static_cast<usize>(attr.value_unchecked().size_bytes());
        // The size comes from the file system and may be huge, so a refused reservation becomes an
        // error and not a panic.
        if (buf.try_reserve_exact(size).is_err()) return Err(core::io::Error(core::io::ErrorKind::OutOfMemory));
        hint = size;
    }
    // The size is a hint only. A file that grew, or that reports 0 as files in /proc do, is still
    // read to its end.
    FdReader r(f);
    (void)LUMO_TRY(::lumo::alloc::io::default_read_to_end(r, buf, hint));
    return Ok(static_cast<vec::Vec<u8>&&>(buf));
}

}  // namespace

void DirStream::close_dir_stream(void* dirp) {
    if (::closedir(static_cast<DIR*>(dirp)) == 0) return;
    core::io::Error e = std::io::from_errno();
    // Not retried: the stream has been freed and Linux has released the descriptor even when the
    // close was interrupted, so a second call would use freed memory.
    if (e.is_interrupted()) return;
    core::panicking::panic_fmt(core::fmt::format_args<"unexpected error during closedir: {:?}">(e), LUMO_HERE);
}

core::option::Option<core::io::Result<DirEntry>> ReadDir::next() {
    // After the end or a failed read the iterator stays finished, so an error is reported once and
    // a loop over the entries stops.
    if (end_of_stream_) return core::option::None;
    int err = 0;
    struct dirent64* e = next_dirent(static_cast<DIR*>(inner_->dirp.as_ptr()), err);
    if (e == nullptr) {
        end_of_stream_ = true;
        if (err != 0) return core::option::Some(core::io::Result<DirEntry>(Err(std::io::from_os_code(err))));
        return core::option::None;
    }
    // The entry lies in the stream's own buffer, which the next read may overwrite, so the name is
    // copied with its terminating zero: "ab" takes 3 bytes. The zero lets metadata() pass the name
    // straight to the kernel.
    usize n = __builtin_strlen(e->d_name);
    vec::Vec<u8> name = vec::Vec<u8>::with_capacity(n + 1, LUMO_HERE);
    __builtin_memcpy(name.as_mut_ptr(), e->d_name, n + 1);
    name.set_len(n + 1);
    // The entry gets the shared stream as well, because metadata() and path() need the open
    // directory and its root after the ReadDir has gone.
    return core::option::Some(core::io::Result<DirEntry>(
        Ok(DirEntry(inner_, ::lumo::alloc::ffi::CString::from_vec_with_nul_unchecked(static_cast<vec::Vec<u8>&&>(name), LUMO_HERE),
                    static_cast<u64>(e->d_ino), e->d_type))));
}

// Built from the path given to read_dir, so a relative root gives relative results: "a" with entry
// "b" gives "a/b".
PathBuf DirEntry::path() const { return dir_->root.as_path().join(Path(file_name_ref()), LUMO_HERE); }

core::io::Result<std::fs::Metadata> DirEntry::metadata() const {
    // The name is looked up relative to the open directory, so the lookup still works after the
    // directory is renamed. A link is described itself, not its target.
    int fd = ::dirfd(static_cast<DIR*>(dir_->dirp.as_ptr()));
    if (fd == -1) return Err(std::io::from_errno());
    const char* name = name_.as_c_str().as_ptr();
    StatxResult r = try_statx(fd, name, AT_SYMLINK_NOFOLLOW);
    if (r.is_some()) {
        // A statx that ran and failed is the final answer; only an empty result leads on to
        // fstatat64 below.
        FileAttr a = LUMO_TRY(static_cast<core::io::Result<FileAttr>&&>(r.unwrap_unchecked()));
        return Ok(std::fs::Metadata(static_cast<FileAttr&&>(a)));
    }
    struct stat64 st;
    if (::fstatat64(fd, name, &st, AT_SYMLINK_NOFOLLOW) == -1) return Err(std::io::from_errno());
    FileAttr a;
    a.dev = st.st_dev;
    a.ino = st.st_ino;
    a.mode = st.st_mode;
    a.nlink = st.st_nlink;
    a.uid = st.st_uid;
    a.gid = st.st_gid;
    a.rdev = st.st_rdev;
    a.size = st.st_size;
    a.blksize = st.st_blksize;
    a.blocks = st.st_blocks;
    a.atime = RawTime{st.st_atim.tv_sec, st.st_atim.tv_nsec};
    a.mtime = RawTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    a.ctime = RawTime{st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
    return Ok(std::fs::Metadata(static_cast<FileAttr&&>(a)));
}

// The type from the listing saves a system call; only an unknown type costs a metadata query,
// which can fail.
core::io::Result<std::fs::FileType> DirEntry::file_type() const {
    u32 mode = mode_of_d_type(d_type_);
    if (mode != 0) return Ok(std::fs::FileType(FileType(mode)));
    std::fs::Metadata m = LUMO_TRY(metadata());
    return Ok(m.file_type());
}

core::io::Result<ReadDir> read_dir(Path p) {
    DIR* d = LUMO_TRY(with_path<DIR*>(p, [](const char* c) -> core::io::Result<DIR*> {
        DIR* d = ::opendir(c);
        if (d == nullptr) return Err(std::io::from_errno());
        return Ok(d);
    }));
    // The stream takes over d before the allocations that follow, so there is an owner for it from
    // here on.
    DirStream stream(d);
    auto inner = ::lumo::alloc::sync::Arc<InnerReadDir>::new_(static_cast<DirStream&&>(stream), PathBuf::from(p, LUMO_HERE));
    return Ok(ReadDir(static_cast<::lumo::alloc::sync::Arc<InnerReadDir>&&>(inner)));
}

core::io::Result<void> mkdir(Path p, u32 mode) {
    return with_path<void>(p, [&](const char* c) { return cvt(::mkdir(c, mode)); });
}

// Works in two passes. For "a/b/c" with nothing there, mkdir fails on "a/b/c" and "a/b" and
// succeeds on "a", so uncreated is 2; the second pass then makes "a/b" and "a/b/c". When the full
// path can be made at once, a single mkdir is enough.
core::io::Result<void> DirBuilder::create(Path p) const {
    if (!recursive_) return mkdir(p, mode_);
    if (p.as_os_str().is_empty()) return Ok();
    // Upwards until a mkdir succeeds or meets a directory, never trying an empty ancestor or the
    // root; count what is missing.
    usize uncreated = 0;
    Path at = p;
    while (at.parent().is_some()) {
        core::io::Result<void> r = mkdir(at, mode_);
        if (r.is_ok()) break;
        core::io::ErrorKind kind = r.error_unchecked().kind();
        if (kind == core::io::ErrorKind::AlreadyExists) {
            // Something already there is fine only if it is a directory. Otherwise the mkdir error
            // is returned, even when it is stat that failed.
            core::io::Result<FileAttr> m = stat(at);
            if (m.is_ok() && m.value_unchecked().file_type().is_dir()) break;
            return r;
        }
        // Only a missing ancestor is a reason to go further up; a refusal such as a lack of
        // permission is final.
        if (kind != core::io::ErrorKind::NotFound) return r;
        ++uncreated;
        Path up = at.parent().unwrap_unchecked();
        // The ancestor of a one-part relative path is empty and stands for the current directory,
        // so there is nothing left to create above it.
        if (up.as_os_str().is_empty()) break;
        at = up;
    }
    if (uncreated == 0) return Ok();
    // Downwards, outermost first.
    vec::Vec<Path> missing = vec::Vec<Path>::with_capacity(uncreated, LUMO_HERE);
    Path walk = p;
    for (usize i = 0; i < uncreated; ++i) {
        missing.push(walk, LUMO_HERE);
        // Cannot be empty: the first pass has already gone up through these same parents.
        walk = walk.parent().unwrap_unchecked();
    }
    // The list runs from the innermost path outwards, so it is walked backwards; the condition
    // tests i before lowering it, which keeps the unsigned index from wrapping.
    for (usize i = uncreated; i-- > 0;) {
        Path dir = missing.as_slice()[i];
        core::io::Result<void> r = mkdir(dir, mode_);
        if (r.is_ok()) continue;
        // Another process may have made the directory since the first pass, which is as good as
        // making it here.
        if (r.error_unchecked().kind() == core::io::ErrorKind::AlreadyExists) {
            core::io::Result<FileAttr> m = stat(dir);
            if (m.is_ok() && m.value_unchecked().file_type().is_dir()) continue;
        }
        return r;
    }
    return Ok();
}

core::io::Result<void> unlink(Path p) {
    return with_path<void>(p, [](const char* c) { return cvt(::unlink(c)); });
}

core::io::Result<void> rmdir(Path p) {
    return with_path<void>(p, [](const char* c) { return cvt(::rmdir(c)); });
}

core::io::Result<void> remove_dir_all(Path p) {
    return with_path<void>(p, [](const char* c) -> core::io::Result<void> {
        // Looks at the path itself without following a link, so that a link at the top can be told
        // from a directory.
        StatxResult sx = try_statx(AT_FDCWD, c, AT_SYMLINK_NOFOLLOW);
        u32 mode;
        if (sx.is_some()) {
            FileAttr a = LUMO_TRY(static_cast<core::io::Result<FileAttr>&&>(sx.unwrap_unchecked()));
            mode = a.mode;
        } else {
            struct stat64 st;
            if (::lstat64(c, &st) == -1) return Err(std::io::from_errno());
            mode = st.st_mode;
        }
        // Only the link goes; the directory that it points to keeps its contents.
        if (FileType(mode).is_symlink()) return cvt(::unlink(c));
        return remove_dir_all_at(AT_FDCWD, false, c);
    });
}

core::io::Result<void> rename(Path from, Path to) {
    return with_paths<void>(from, to, [](const char* a, const char* b) { return cvt(::rename(a, b)); });
}

core::io::Result<void> symlink(Path original, Path link) {
    // The first path is stored in the link as text and need not exist.
    return with_paths<void>(original, link, [](const char* a, const char* b) { return cvt(::symlink(a, b)); });
}

core::io::Result<void> link(Path original, Path link) {
    // With flags 0 an original that is itself a symbolic link is not followed: the new name refers
    // to the link.
    return with_paths<void>(original, link, [](const char* a, const char* b) { return cvt(::linkat(AT_FDCWD, a, AT_FDCWD, b, 0)); });
}

core::io::Result<PathBuf> readlink(Path p) {
    return with_path<PathBuf>(p, [](const char* c) -> core::io::Result<PathBuf> {
        // readlink adds no terminating zero and does not say when it has cut the target. A
        // 300-byte target fills a 256-byte buffer on the first round and fits on the next.
        vec::Vec<u8> buf = vec::Vec<u8>::with_capacity(256, LUMO_HERE);
        for (;;) {
            usize cap = buf.capacity();
            ssize_t n = ::readlink(c, reinterpret_cast<char*>(buf.as_mut_ptr()), cap);
            if (n == -1) return Err(std::io::from_errno());
            // Set even when the result may be cut, because reserve counts from the length: 256
            // used plus 256 more gives at least 512.
            buf.set_len(static_cast<usize>(n));
            // A result that fills the buffer may have been cut: again with twice the room.
            if (static_cast<usize>(n) == cap) {
                buf.reserve(cap, LUMO_HERE);
                continue;
            }
            buf.shrink_to_fit(LUMO_HERE);
            return Ok(PathBuf::from(OsString::from_vec(static_cast<vec::Vec<u8>&&>(buf))));
        }
    });
}

core::io::Result<PathBuf> canonicalize(Path p) {
    return with_path<PathBuf>(p, [](const char* c) -> core::io::Result<PathBuf> {
        // With a null buffer realpath allocates the result with malloc, so it is copied and then
        // given back with free. Each part of the path must exist.
        char* r = ::realpath(c, nullptr);
        if (r == nullptr) return Err(std::io::from_errno());
        usize n = __builtin_strlen(r);
        PathBuf out = PathBuf::from(Path::from_bytes(core::slice::Slice<u8>(reinterpret_cast<const u8*>(r), n)), LUMO_HERE);
        ::free(r);
        return Ok(static_cast<PathBuf&&>(out));
    });
}

core::io::Result<bool> exists(Path p) {
    core::io::Result<FileAttr> r = stat(p);
    if (r.is_ok()) return Ok(true);
    // Only a missing path counts as false; a failure such as a directory that may not be searched
    // leaves the question open and is returned.
    if (r.error_unchecked().kind() == core::io::ErrorKind::NotFound) return Ok(false);
    return Err(static_cast<core::io::Result<FileAttr>&&>(r).error_unchecked());
}

// Tries up to three ways in turn: the in-kernel copy for regular files, then sendfile, then a read
// and write loop. A later way takes over only when the one before asks for it, and total adds up
// what each has moved.
core::io::Result<u64> copy(Path from, Path to) {
    namespace kc = io::kernel_copy;
    OpenOptions ro;
    ro.read(true);
    File reader = LUMO_TRY(File::open(from, ro));
    FileAttr meta = LUMO_TRY(reader.file_attr());
    // Checked before the target is opened, so a wrong source does not truncate the target.
    if (!meta.file_type().is_file()) return Err(core::io::Error(core::io::const_error::NOT_A_REGULAR_FILE));
    // Drops the type bits and keeps the permission and special bits: 0100644 becomes 0644.
    u32 perm = meta.mode & 07777;
    OpenOptions wo;
    wo.write(true);
    wo.create(true);
    wo.truncate(true);
    wo.mode(perm);
    File writer = LUMO_TRY(File::open(to, wo));
    FileAttr wmeta = LUMO_TRY(writer.file_attr());
    FileType wtype = wmeta.file_type();
    // An existing file keeps its permissions through open: set them.
    if (wtype.is_file()) LUMO_TRY(writer.set_permissions(FilePermissions(perm)));

    int in = reader.as_raw_fd(), out = writer.as_raw_fd();
    u64 size = meta.size_bytes();
    u64 total = 0;
    bool next = true;
    // A reported size of 0 may be untrue, as for files in /proc, so such sources skip both kernel
    // methods and go to the loop, which reads until the end.
    if (wtype.is_file() && size != 0) {
        kc::CopyOutcome r = kc::copy_regular_files(in, out, ~u64{0});
        // Added before the failure check, and kept when the next method takes over, since these
        // bytes are already in the target.
        total += r.count();
        if (r.is_failed()) return Err(r.take_error().unwrap_unchecked());
        next = r.is_use_next_method();
    }
    if (next && size != 0 && !wtype.is(S_IFIFO_) && !wtype.is(S_IFSOCK_)) {
        kc::CopyOutcome r = kc::sendfile_splice(kc::SpliceMode::Sendfile, in, out, ~u64{0});
        total += r.count();
        if (r.is_failed()) return Err(r.take_error().unwrap_unchecked());
        next = r.is_use_next_method();
    }
    if (next) {
        u8 buf[8192];
        for (;;) {
            ssize_t n = ::read(in, buf, sizeof buf);
            if (n == -1) {
                core::io::Error e = std::io::from_errno();
                // Nothing was read, so the round can simply be repeated.
                if (e.is_interrupted()) continue;
                return Err(static_cast<core::io::Error&&>(e));
            }
            if (n == 0) break;
            LUMO_TRY(write_all_fd(out, buf, static_cast<usize>(n)));
            total += static_cast<u64>(n);
        }
    }
    return Ok(total);
}

core::io::Result<vec::Vec<u8>> read_file(Path p) {
    return with_path<vec::Vec<u8>>(p, [](const char* c) { return read_whole(c); });
}

core::io::Result<::lumo::alloc::string::String> read_file_to_string(Path p) {
    vec::Vec<u8> bytes = LUMO_TRY(read_file(p));
    // Checked only after the whole file is in memory; one invalid sequence fails the call and no
    // partial text is returned.
    auto s = ::lumo::alloc::string::String::from_utf8(static_cast<vec::Vec<u8>&&>(bytes));
    if (s.is_err()) return Err(core::io::Error(core::io::const_error::INVALID_UTF8));
    return Ok(static_cast<::lumo::alloc::string::String&&>(s.value_unchecked()));
}

// The old contents are cut on open, so a write that fails midway leaves a shorter file behind.
core::io::Result<void> write_file(Path p, core::slice::Slice<u8> bytes) {
    OpenOptions wo;
    wo.write(true);
    wo.create(true);
    wo.truncate(true);
    File f = LUMO_TRY(File::open(p, wo));
    return write_all_fd(f.as_raw_fd(), bytes.data(), bytes.len());
}

}  // namespace lumo::std::sys::fs::unix

namespace lumo::inline LUMO_ABI::std::sys::fs::unix::dir {

using core::result::Err;
using core::result::Ok;
using helpers::small_c_string::run_with_cstr;

namespace {

// This open_r and the cvt below hide the ones of the enclosing namespace, so a change to the retry
// rule has to be made in both places.
template <class F>
core::io::Result<FileDesc> open_r(F&& f) {
    for (;;) {
        int fd = f();
        if (fd != -1) return Ok(FileDesc::from_raw_fd(fd, LUMO_HERE));
        core::io::Error e = std::io::from_errno();
        if (!e.is_interrupted()) return Err(static_cast<core::io::Error&&>(e));
    }
}

core::io::Result<void> cvt(int r) {
    if (r == -1) return Err(std::io::from_errno());
    return Ok();
}

template <class T, class F>
core::io::Result<T> with_name(Path p, F&& f) {
    return run_with_cstr(p.as_os_str().as_bytes(), [&](core::ffi::CStr c) -> core::io::Result<T> { return f(c.as_ptr()); });
}

}  // namespace

core::io::Result<Dir> Dir::open(Path p, const OpenOptions& opts) {
    // O_DIRECTORY makes the open fail on anything but a directory, whatever the options ask for.
    i32 flags = LUMO_TRY(opts.flags()) | O_DIRECTORY | O_CLOEXEC;
    u32 mode = opts.mode_value();
    FileDesc fd = LUMO_TRY(with_name<FileDesc>(p, [&](const char* c) { return open_r([&] { return ::open64(c, flags, mode); }); }));
    return Ok(Dir(static_cast<FileDesc&&>(fd)));
}

core::io::Result<Dir> Dir::open_for_traversal(Path p) {
    FileDesc fd = LUMO_TRY(with_name<FileDesc>(p, [&](const char* c) {
        // O_PATH gives a handle that can serve as the base of the calls below but cannot be
        // listed. It needs no read permission on the directory.
        return open_r([&] { return ::open64(c, O_PATH | O_DIRECTORY | O_CLOEXEC); });
    }));
    return Ok(Dir(static_cast<FileDesc&&>(fd)));
}

core::io::Result<File> Dir::open_file(Path name, const OpenOptions& opts) const {
    i32 flags = LUMO_TRY(opts.flags());
    u32 mode = opts.mode_value();
    int at = as_raw_fd();
    // A relative name starts at this directory, not at the current one; the kernel ignores the
    // descriptor when the name is absolute.
    FileDesc fd = LUMO_TRY(with_name<FileDesc>(name, [&](const char* c) { return open_r([&] { return ::openat64(at, c, flags, mode); }); }));
    return Ok(File(static_cast<FileDesc&&>(fd)));
}

core::io::Result<Dir> Dir::open_dir(Path name, const OpenOptions& opts) const {
    i32 flags = LUMO_TRY(opts.flags()) | O_DIRECTORY;
    u32 mode = opts.mode_value();
    int at = as_raw_fd();
    FileDesc fd = LUMO_TRY(with_name<FileDesc>(name, [&](const char* c) { return open_r([&] { return ::openat64(at, c, flags, mode); }); }));
    return Ok(Dir(static_cast<FileDesc&&>(fd)));
}

core::io::Result<void> Dir::create_dir(Path name) const {
    int at = as_raw_fd();
    // The process's umask takes its bits away from 0777: with 022 the directory gets 0755.
    return with_name<void>(name, [&](const char* c) { return cvt(::mkdirat(at, c, 0777)); });
}

core::io::Result<void> Dir::remove_file(Path name) const {
    int at = as_raw_fd();
    // Flags 0 means a plain unlink, which refuses directories; remove_dir passes AT_REMOVEDIR and
    // takes only empty ones.
    return with_name<void>(name, [&](const char* c) { return cvt(::unlinkat(at, c, 0)); });
}

core::io::Result<void> Dir::remove_dir(Path name) const {
    int at = as_raw_fd();
    return with_name<void>(name, [&](const char* c) { return cvt(::unlinkat(at, c, AT_REMOVEDIR)); });
}

core::io::Result<void> Dir::rename(Path from, const Dir& to_dir, Path to) const {
    int a = as_raw_fd(), b = to_dir.as_raw_fd();
    // Each name is resolved against its own directory, and both C strings must live until renameat
    // returns. Both directories have to be on the same file system.
    return with_name<void>(from, [&](const char* cf) {
        return with_name<void>(to, [&](const char* ct) { return cvt(::renameat(a, cf, b, ct)); });
    });
}

}  // namespace lumo::std::sys::fs::unix::dir

namespace lumo::inline LUMO_ABI::core::fmt {

namespace fsu = ::lumo::std::sys::fs::unix;

// Shows only the root path, so formatting reads no entries and leaves the iteration where it was.
Result Debug<fsu::ReadDir>::fmt(const fsu::ReadDir& r, Formatter& f) { return Debug<::lumo::std::path::Path>::fmt(r.root(), f); }

Result Debug<fsu::DirEntry>::fmt(const fsu::DirEntry& e, Formatter& f) {
    ::lumo::std::path::PathBuf p = e.path();
    return f.debug_tuple_field1_finish("DirEntry", p);
}

Result Debug<fsu::DirBuilder>::fmt(const fsu::DirBuilder& b, Formatter& f) {
    // Wrapped in Mode so that it prints in octal and not as a decimal number.
    fsu::Mode m{b.mode_value()};
    return f.debug_struct_field1_finish("DirBuilder", "mode", m);
}

}  // namespace lumo::core::fmt
