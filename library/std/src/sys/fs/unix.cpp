// Files on Linux: open flags, descriptor operations, statx with its availability probe, and the
// path operations on attributes.
#include <lumo/alloc/io/error.hpp>
#include <lumo/alloc/io/read.hpp>
#include <lumo/core/num/error.hpp>
#include <lumo/core/str/validation.hpp>
#include <lumo/std/io/error.hpp>
#include <lumo/std/sys/fs/unix.hpp>
#include <lumo/std/sys/helpers/small_c_string.hpp>

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// The C library's statx entry, used when the C library has one.
extern "C" int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* buf) __attribute__((weak));

namespace lumo::inline LUMO_ABI::std::sys::fs::unix {

using core::result::Err;
using core::result::Ok;
using core::sync::atomic::Ordering;
using helpers::small_c_string::run_with_cstr;

// The remembered answer to whether statx can be used, shared by all threads. Relaxed ordering is
// enough because no other data is published through it, and a thread that still sees the unknown
// state only repeats the probe.
core::sync::atomic::Atomic<u8> STATX_AVAILABILITY;

namespace {

// All basic fields and the birth time.
constexpr unsigned STATX_ALL_BASIC_AND_BTIME = 0x0fff;
// Tested against the mask the kernel returns, not the one requested: a file system that keeps no
// birth time leaves this bit out of its answer.
constexpr u32 STATX_BTIME_BIT = 0x800;

// Must run straight after the failed call, since a later library or system call may overwrite
// errno.
core::io::Error errno_error() { return io::from_errno(); }

// For calls that are made once: an interruption by a signal goes back to the caller as an error.
// cvt_r() is the form that repeats.
core::io::Result<void> cvt(int r) {
    if (r == -1) return Err(errno_error());
    return Ok();
}

// cvt_r(): the call again while it fails with an interruption.
template <class F>
core::io::Result<void> cvt_r(F&& f) {
    // The callable may run several times, so it must give the same effect when repeated. Its value
    // is dropped on success, which is why File::open_c(), needing the descriptor, has a loop of
    // its own.
    for (;;) {
        if (f() != -1) return Ok();
        core::io::Error e = errno_error();
        if (!e.is_interrupted()) return Err(static_cast<core::io::Error&&>(e));
    }
}

// with_path(): the path as a C string for `f`, whose io::Result comes back as it is.
template <class T, class F>
core::io::Result<T> with_path(Path p, F&& f) {
    // T appears only in the return type, so callers have to name it, as in with_path<File>.
    return run_with_cstr(p.as_os_str().as_bytes(),
                         [&](core::ffi::CStr c) -> core::io::Result<T> { return f(c.as_ptr()); });
}

int do_statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* buf) {
    // The weak declaration leaves the address null when the C library has no statx. Both routes
    // answer -1 and set errno on failure, so try_statx() treats them alike.
    if (::statx != nullptr) return ::statx(dirfd, path, flags, mask, buf);
    return static_cast<int>(::syscall(SYS_statx, dirfd, path, flags, mask, buf));
}

// The C library's device-number layout.
u64 makedev_(u32 major, u32 minor) {
    // The four masks fill separate bit ranges: minor bits 0-7 stay in place, major bits 0-11 go to
    // 8-19, minor bits 8-31 to 20-43 and major bits 12-31 to 44-63. Major 8 with minor 1 gives
    // 0x801; major 259 with minor 256 gives 0x10300 | 0x100000 = 0x110300. The widening to u64
    // comes before the shift, or the high bits would be lost.
    u64 dev = 0;
    dev |= (static_cast<u64>(major) & 0x00000fffu) << 8;
    dev |= (static_cast<u64>(major) & 0xfffff000u) << 32;
    dev |= (static_cast<u64>(minor) & 0x000000ffu) << 0;
    dev |= (static_cast<u64>(minor) & 0xffffff00u) << 12;
    return dev;
}

// Leaves statx_extra as FileAttr's constructor set it, since the classic structure carries no
// birth time on Linux.
FileAttr from_stat(const struct stat64& st) {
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
    return a;
}

FileAttr from_statx(const struct statx& sx) {
    FileAttr a;
    // statx reports the device in two halves while stat64 has it joined. Joining them here keeps
    // device numbers comparable whichever call answered.
    a.dev = makedev_(sx.stx_dev_major, sx.stx_dev_minor);
    a.ino = sx.stx_ino;
    a.mode = sx.stx_mode;
    a.nlink = sx.stx_nlink;
    a.uid = sx.stx_uid;
    a.gid = sx.stx_gid;
    a.rdev = makedev_(sx.stx_rdev_major, sx.stx_rdev_minor);
    a.size = static_cast<i64>(sx.stx_size);
    a.blksize = sx.stx_blksize;
    a.blocks = static_cast<i64>(sx.stx_blocks);
    a.atime = RawTime{sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
    a.mtime = RawTime{sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    a.ctime = RawTime{sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
    // The returned mask is stored beside the birth time because the time means nothing unless its
    // bit is set; created() checks that before using it.
    a.statx_extra = StatxExtra{sx.stx_mask, RawTime{sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec}};
    return a;
}

core::io::Result<time::SystemTime> to_system_time(RawTime t) {
    // Seconds and nanoseconds come from the file system unchecked, so a pair that try_new refuses
    // becomes an error instead of a malformed time.
    auto ts = pal::unix::time::Timespec::try_new(t.sec, t.nsec);
    if (ts.is_none()) return Err(core::io::Error(core::io::const_error::INVALID_TIMESTAMP));
    return Ok(time::SystemTime::from_timespec(ts.unwrap_unchecked()));
}

// A stat-type query: statx first, the classic call only when the kernel has no statx.
template <class Classic>
core::io::Result<FileAttr> stat_with(int dirfd, const char* path, int flags, Classic&& classic) {
    StatxResult r = try_statx(dirfd, path, flags);
    // A statx that ran and failed, for instance on a missing file, is a final answer and is
    // returned as it is. Only None leads to the classic call.
    if (r.is_some()) return static_cast<core::io::Result<FileAttr>&&>(r.unwrap_unchecked());
    struct stat64 st;
    // st is uninitialized until the classic call succeeds, so it is read only after this check.
    if (classic(&st) == -1) return Err(errno_error());
    return Ok(from_stat(st));
}

// The kernel's {seconds, nanoseconds} of a time to set; an unset one is UTIME_OMIT.
struct timespec to_timespec(RawTime t) {
    struct timespec ts;
    // The marker sits in the nanoseconds field; the seconds of an unset time are ignored.
    // UTIME_OMIT makes the kernel leave that timestamp unchanged, so one of the two times can be
    // set alone.
    if (t.nsec == FileTimes::OMIT) {
        ts.tv_sec = 0;
        ts.tv_nsec = UTIME_OMIT;
    } else {
        ts.tv_sec = t.sec;
        ts.tv_nsec = t.nsec;
    }
    return ts;
}

core::result::Result<void, TryLockError> try_flock(int fd, int op) {
    // LOCK_NB makes flock return at once when another holder conflicts, where lock() and
    // lock_shared() would wait.
    if (::flock(fd, op | LOCK_NB) == 0) return Ok();
    core::io::Error e = errno_error();
    // A lock held elsewhere is an expected outcome and gets its own value, so callers can tell it
    // from a real failure.
    if (e.kind() == core::io::ErrorKind::WouldBlock) return Err(TryLockError::would_block());
    return Err(TryLockError::error(static_cast<core::io::Error&&>(e)));
}

// The general reading algorithms read a file through this reader.
class FileReader final : public ::lumo::alloc::io::Read {
public:
    // Borrows the file without owning the descriptor, so the reader must not outlive it. The
    // reading methods below keep it on their own stack.
    explicit FileReader(const File& f) : f_(&f) {}
    core::io::Result<usize> read(core::slice::SliceMut<u8> buf) override { return f_->read(buf); }
    core::io::Result<usize> read_vectored(core::slice::Slice<core::io::IoSliceMut> bufs) override {
        return f_->read_vectored(bufs);
    }
    core::io::Result<void> read_buf(core::io::BorrowedCursor c) override { return f_->read_buf(c); }

private:
    const File* f_;
};

}  // namespace

StatxResult try_statx(i32 dirfd, const char* path, i32 flags) {
    // Once statx is known to be absent, no further system call is spent on it and the caller goes
    // directly to the classic one.
    if (STATX_AVAILABILITY.load(Ordering::Relaxed) == STATX_ABSENT) return core::option::None;
    struct statx buf;
    __builtin_memset(&buf, 0, sizeof buf);
    if (do_statx(dirfd, path, flags, STATX_ALL_BASIC_AND_BTIME, &buf) == 0) {
        // Any success proves that statx works. Checking first means the shared variable is written
        // only while the answer is unknown, not on each query.
        if (STATX_AVAILABILITY.load(Ordering::Relaxed) == STATX_UNKNOWN) STATX_AVAILABILITY.store(STATX_PRESENT, Ordering::Relaxed);
        return core::option::Some(core::io::Result<FileAttr>(Ok(from_statx(buf))));
    }
    // Saved before the probe, whose own system call overwrites errno. For a missing file e holds
    // ENOENT while the probe leaves EFAULT behind, and ENOENT is what the caller must receive.
    int e = errno;
    u8 state = STATX_AVAILABILITY.load(Ordering::Relaxed);
    // A first failure is ambiguous: either the path is at fault or statx itself is refused. The
    // probe settles this once.
    if (state == STATX_UNKNOWN) {
        // A null buffer: a kernel with statx answers EFAULT (a filter that refuses statx answers
        // something else). The raw call, since the C library declares both pointers non-null.
        bool present = ::syscall(SYS_statx, 0, nullptr, 0, STATX_ALL_BASIC_AND_BTIME, nullptr) == -1 && errno == EFAULT;
        STATX_AVAILABILITY.store(present ? STATX_PRESENT : STATX_ABSENT, Ordering::Relaxed);
        if (!present) return core::option::None;
    }
    return core::option::Some(core::io::Result<FileAttr>(Err(io::from_os_code(e))));
}

core::io::Result<time::SystemTime> FileAttr::modified() const { return to_system_time(mtime); }
core::io::Result<time::SystemTime> FileAttr::accessed() const { return to_system_time(atime); }
core::io::Result<time::SystemTime> FileAttr::created() const {
    // Two separate errors: here the attributes came without statx data, below statx answered but
    // the file system supplied no birth time.
    if (statx_extra.is_none()) return Err(core::io::Error(core::io::const_error::CREATION_TIME_UNSUPPORTED_PLATFORM));
    const StatxExtra& x = statx_extra.unwrap_unchecked();
    if ((x.stx_mask & STATX_BTIME_BIT) == 0) return Err(core::io::Error(core::io::const_error::CREATION_TIME_UNSUPPORTED_FS));
    return to_system_time(x.stx_btime);
}

core::io::Result<i32> OpenOptions::get_access_mode() const {
    // The five cases do not overlap. Append takes precedence over write, so write with append
    // gives the same O_WRONLY | O_APPEND as append alone. What falls through has none of the three
    // set.
    if (read_ && !write_ && !append_) return Ok(i32{O_RDONLY});
    if (!read_ && write_ && !append_) return Ok(i32{O_WRONLY});
    if (read_ && write_ && !append_) return Ok(i32{O_RDWR});
    if (!read_ && append_) return Ok(i32{O_WRONLY | O_APPEND});
    if (read_ && append_) return Ok(i32{O_RDWR | O_APPEND});
    // Nothing to read or write with: a creation flag names the more useful mistake.
    if (truncate_ || create_ || create_new_)
        return Err(::lumo::alloc::io::error::new_(core::io::ErrorKind::InvalidInput,
                                                 Str("creating or truncating a file requires write or append access")));
    return Err(::lumo::alloc::io::error::new_(core::io::ErrorKind::InvalidInput,
                                             Str("must specify at least one of read, write, or append access")));
}

core::io::Result<i32> OpenOptions::get_creation_mode() const {
    if (!write_ && !append_) {
        // Reached with read access alone: read plus create passes get_access_mode() as O_RDONLY
        // and is refused here.
        if (truncate_ || create_ || create_new_)
            return Err(::lumo::alloc::io::error::new_(core::io::ErrorKind::InvalidInput,
                                                     Str("creating or truncating a file requires write or append access")));
    } else if (append_ && truncate_ && !create_new_) {
        // The pair is accepted together with create_new, because a file that has just been created
        // has nothing to truncate.
        return Err(::lumo::alloc::io::error::new_(core::io::ErrorKind::InvalidInput,
                                                 Str("append and truncate cannot both be enabled")));
    }
    // Takes precedence over create and truncate. O_EXCL makes the open fail if the name already
    // exists, so O_TRUNC would have no work to do.
    if (create_new_) return Ok(i32{O_CREAT | O_EXCL});
    i32 flags = 0;
    if (create_) flags |= O_CREAT;
    if (truncate_) flags |= O_TRUNC;
    return Ok(flags);
}

core::io::Result<i32> OpenOptions::flags() const {
    i32 access = LUMO_TRY(get_access_mode());
    i32 creation = LUMO_TRY(get_creation_mode());
    // The access bits are masked out of the custom flags so that they cannot alter the checked
    // access mode: custom O_RDWR | O_NOFOLLOW adds just O_NOFOLLOW. O_CLOEXEC keeps the descriptor
    // from passing to a program started by exec.
    return Ok(O_CLOEXEC | access | creation | (custom_flags_ & ~O_ACCMODE));
}

core::io::Result<File> File::open(Path path, const OpenOptions& opts) {
    return with_path<File>(path, [&](const char* c) { return open_c(c, opts); });
}

core::io::Result<File> File::open_c(const char* path, const OpenOptions& opts) {
    // Contradictory options are reported here, before any system call is made.
    i32 flags = LUMO_TRY(opts.flags());
    for (;;) {
        // The mode matters only when the flags can create a file, and the kernel then reduces it
        // by the process umask.
        int fd = ::open64(path, flags, static_cast<unsigned>(opts.mode_value()));
        // From here the File owns the descriptor.
        if (fd != -1) return Ok(File(FileDesc::from_raw_fd(fd, LUMO_HERE)));
        core::io::Error e = errno_error();
        if (!e.is_interrupted()) return Err(static_cast<core::io::Error&&>(e));
    }
}

core::io::Result<u64> File::seek(i64 offset, i32 whence) const {
    // The method is const, yet it moves the offset held by the kernel, which duplicates of this
    // descriptor share.
    off64_t r = ::lseek64(as_raw_fd(), offset, whence);
    if (r == -1) return Err(errno_error());
    return Ok(static_cast<u64>(r));
}

core::io::Result<u64> File::stream_len() const {
    FileAttr a = LUMO_TRY(file_attr());
    // A size of zero is not conclusive: block devices and many files under /proc report it
    // whatever they contain. Only then is the length measured by seeking.
    if (a.size != 0) return Ok(a.size_bytes());
    u64 old = LUMO_TRY(seek(0, SEEK_CUR));
    u64 end = LUMO_TRY(seek(0, SEEK_END));
    // Puts the position back, skipped when it was already at the end. At position 0 of an empty
    // file old and end are both 0, and two seeks suffice. Between the seeks the shared offset is
    // displaced, so nothing else may use the descriptor meanwhile.
    if (old != end) (void)LUMO_TRY(seek(static_cast<i64>(old), SEEK_SET));
    return Ok(end);
}

core::io::Result<void> File::set_len(u64 size) const {
    // The kernel takes a signed length. A size of 2^63 or more is refused as InvalidInput instead
    // of turning negative.
    auto n = core::num::try_from<i64>(size);
    if (n.is_err()) return Err(::lumo::alloc::io::error::new_(core::io::ErrorKind::InvalidInput, n.error_unchecked()));
    i64 len = n.value_unchecked();
    return cvt_r([&] { return ::ftruncate64(as_raw_fd(), len); });
}

core::io::Result<void> File::sync_all() const {
    return cvt_r([&] { return ::fsync(as_raw_fd()); });
}
core::io::Result<void> File::sync_data() const {
    // Unlike fsync, this may skip metadata that is not needed to read the data back, such as the
    // modification time.
    return cvt_r([&] { return ::fdatasync(as_raw_fd()); });
}
core::io::Result<void> File::set_permissions(FilePermissions perm) const {
    return cvt_r([&] { return ::fchmod(as_raw_fd(), perm.mode()); });
}

core::io::Result<void> File::set_times(const FileTimes& times) const {
    // The order is fixed by the kernel interface: access time first, modification time second.
    struct timespec ts[2] = {to_timespec(times.accessed()), to_timespec(times.modified())};
    return cvt(::futimens(as_raw_fd(), ts));
}

core::io::Result<FileAttr> File::file_attr() const { return fstat(as_fd()); }

core::io::Result<FileAttr> fstat(os::fd::BorrowedFd fd) {
    int n = fd.as_raw_fd();
    // AT_EMPTY_PATH makes statx examine the descriptor itself, so the result stays right even if
    // the file has been renamed or removed since it was opened.
    return stat_with(n, "", AT_EMPTY_PATH, [n](struct stat64* st) { return ::fstat64(n, st); });
}

// Waits until the lock is granted. It goes through cvt(), so a signal during the wait can end it
// with an interruption error. The lock belongs to the open file description and is shared by
// duplicated descriptors.
core::io::Result<void> File::lock() const { return cvt(::flock(as_raw_fd(), LOCK_EX)); }
core::io::Result<void> File::lock_shared() const { return cvt(::flock(as_raw_fd(), LOCK_SH)); }
core::result::Result<void, TryLockError> File::try_lock() const { return try_flock(as_raw_fd(), LOCK_EX); }
core::result::Result<void, TryLockError> File::try_lock_shared() const { return try_flock(as_raw_fd(), LOCK_SH); }
core::io::Result<void> File::unlock() const { return cvt(::flock(as_raw_fd(), LOCK_UN)); }

core::option::Option<usize> File::size_hint() const {
    auto attr = file_attr();
    // The hint is optional, so a failure here gives None and the read itself is left to report any
    // error.
    if (attr.is_err()) return core::option::None;
    auto pos = stream_position();
    if (pos.is_err()) return core::option::None;
    u64 size = attr.value_unchecked().size_bytes();
    u64 at = pos.value_unchecked();
    // A position beyond the end would wrap in unsigned arithmetic, hence the comparison: size 100
    // at position 30 gives 70, at position 150 gives 0.
    return static_cast<usize>(at > size ? 0 : size - at);
}

core::io::Result<usize> File::read_to_end(::lumo::alloc::vec::Vec<u8>& buf) const {
    core::option::Option<usize> hint = size_hint();
    // Reserving in advance turns a failed allocation into an error before anything is read. The
    // hint is only an estimate, since the file can change size after it was taken.
    if (hint.is_some() && buf.try_reserve(hint.unwrap_unchecked()).is_err())
        return Err(core::io::Error(core::io::ErrorKind::OutOfMemory));
    FileReader r(*this);
    return ::lumo::alloc::io::default_read_to_end(r, buf, hint);
}

core::io::Result<usize> File::read_to_string(::lumo::alloc::string::String& buf) const {
    core::option::Option<usize> hint = size_hint();
    // Reserving through the underlying vector changes capacity only, so the string's contents
    // remain valid UTF-8.
    if (hint.is_some() && buf.as_mut_vec().try_reserve(hint.unwrap_unchecked()).is_err())
        return Err(core::io::Error(core::io::ErrorKind::OutOfMemory));
    FileReader r(*this);
    return ::lumo::alloc::io::default_read_to_string(r, buf, hint);
}

core::io::Result<FileAttr> stat(Path p) {
    return with_path<FileAttr>(p, [](const char* c) {
        // AT_FDCWD resolves a relative path from the current directory, and flags of 0 follow a
        // final symbolic link, as stat64 does.
        return stat_with(AT_FDCWD, c, 0, [c](struct stat64* st) { return ::stat64(c, st); });
    });
}

core::io::Result<FileAttr> lstat(Path p) {
    return with_path<FileAttr>(p, [](const char* c) {
        // The flag and the fallback have to agree: both describe the link itself, not its target.
        return stat_with(AT_FDCWD, c, AT_SYMLINK_NOFOLLOW, [c](struct stat64* st) { return ::lstat64(c, st); });
    });
}

core::io::Result<void> set_perm(Path p, FilePermissions perm) {
    return with_path<void>(p, [&](const char* c) { return cvt_r([&] { return ::chmod(c, perm.mode()); }); });
}

core::io::Result<void> set_perm_nofollow(Path p, FilePermissions perm) {
    return with_path<void>(p, [&](const char* c) -> core::io::Result<void> {
        core::io::Result<void> first = cvt_r([&] { return ::fchmodat(AT_FDCWD, c, perm.mode(), AT_SYMLINK_NOFOLLOW); });
        // Success and any failure other than Unsupported are final; only a missing capability
        // justifies the second route.
        if (first.is_ok() || first.error_unchecked().kind() != core::io::ErrorKind::Unsupported) return first;
        // The kernel cannot do it by name: through a descriptor that refuses to follow a link.
        OpenOptions opts;
        // Needed because flags() refuses options with no access mode. Read access is enough, as
        // fchmod does not require a writable descriptor. It does mean that the caller must be
        // allowed to read the file.
        opts.read(true);
        // With this flag the open fails when the last path component is a symbolic link, so the
        // target's permissions are never touched.
        opts.custom_flags(O_NOFOLLOW);
        // The inner lambda gives LUMO_TRY a function to return from, so a failed open lands in
        // second and can be examined below.
        core::io::Result<void> second = [&]() -> core::io::Result<void> {
            File f = LUMO_TRY(File::open_c(c, opts));
            return f.set_permissions(perm);
        }();
        // A loop error here means the path names a link, so the first answer, Unsupported,
        // describes the situation better than an error from the substitute route.
        if (second.is_err() && second.error_unchecked().kind() == core::io::ErrorKind::FilesystemLoop) return first;
        return second;
    });
}

core::io::Result<void> set_times(Path p, const FileTimes& times) {
    struct timespec ts[2] = {to_timespec(times.accessed()), to_timespec(times.modified())};
    // Flags of 0 follow a final symbolic link; set_times_nofollow() passes AT_SYMLINK_NOFOLLOW to
    // change the link's own times.
    return with_path<void>(p, [&](const char* c) { return cvt(::utimensat(AT_FDCWD, c, ts, 0)); });
}

core::io::Result<void> set_times_nofollow(Path p, const FileTimes& times) {
    struct timespec ts[2] = {to_timespec(times.accessed()), to_timespec(times.modified())};
    return with_path<void>(p, [&](const char* c) { return cvt(::utimensat(AT_FDCWD, c, ts, AT_SYMLINK_NOFOLLOW)); });
}

core::io::Result<void> chown(Path p, u32 uid, u32 gid) {
    // Follows a final symbolic link, where lchown() changes the link itself. An id of 0xffffffff,
    // which is -1 to the kernel, leaves that owner or group unchanged.
    return with_path<void>(p, [&](const char* c) { return cvt(::chown(c, uid, gid)); });
}
core::io::Result<void> lchown(Path p, u32 uid, u32 gid) {
    return with_path<void>(p, [&](const char* c) { return cvt(::lchown(c, uid, gid)); });
}
core::io::Result<void> fchown(os::fd::BorrowedFd fd, u32 uid, u32 gid) { return cvt(::fchown(fd.as_raw_fd(), uid, gid)); }
core::io::Result<void> chroot(Path p) {
    // Changes the root directory for the whole process but not its current directory, so relative
    // paths still start from the old place until the caller changes directory.
    return with_path<void>(p, [&](const char* c) { return cvt(::chroot(c)); });
}
core::io::Result<void> mkfifo(Path p, u32 mode) {
    // The process umask reduces the mode, and an existing name makes the call fail.
    return with_path<void>(p, [&](const char* c) { return cvt(::mkfifo(c, mode)); });
}

}  // namespace lumo::std::sys::fs::unix
