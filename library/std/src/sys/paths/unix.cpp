// The working directory, the executable, the home and temporary directories.
#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/std/env/dirs.hpp>
#include <lumo/std/io/error.hpp>
#include <lumo/std/sys/env/unix.hpp>
#include <lumo/std/sys/helpers/small_c_string.hpp>
#include <lumo/std/sys/paths/unix.hpp>

#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace lumo::inline LUMO_ABI::std::sys::paths::unix {

namespace {
using ::lumo::alloc::vec::Vec;
using core::slice::Slice;
using helpers::small_c_string::run_with_cstr;

// Last step of both getcwd and readlink. The bytes become the path as they stand, so the caller
// must already have set the length to the bytes really written.
PathBuf path_of(Vec<u8>&& bytes) { return PathBuf::from(OsString::from_vec(static_cast<Vec<u8>&&>(bytes))); }
}  // namespace

core::io::Result<PathBuf> getcwd() {
    Vec<u8> buf = Vec<u8>::with_capacity(512, LUMO_HERE);
    for (;;) {
        // The call writes into spare capacity while the vector's length is still 0. A 600-byte
        // path fails with ERANGE at 512 bytes and is asked for again once the buffer has grown.
        if (::getcwd(reinterpret_cast<char*>(buf.data()), buf.capacity()) != nullptr) {
            // strlen leaves out the terminating NUL, which must not become part of the path.
            buf.set_len(::strlen(reinterpret_cast<const char*>(buf.data())));
            buf.shrink_to_fit(LUMO_HERE);
            return core::result::Ok(path_of(static_cast<Vec<u8>&&>(buf)));
        }
        // Saved at once, because a later library call may overwrite errno.
        const int e = errno;
        if (e != ERANGE) return core::result::Err(std::io::from_os_code(e));
        // From an empty buffer, room for one more byte than it has: the amortized growth at
        // least doubles it.
        buf.reserve(buf.capacity() + 1, LUMO_HERE);
    }
}

core::io::Result<void> chdir(Path path) {
    return run_with_cstr(path.as_bytes(), [](core::ffi::CStr p) -> core::io::Result<void> {
        if (::chdir(p.as_ptr()) != 0) return core::result::Err(std::io::from_errno());
        return core::result::Ok();
    });
}

core::io::Result<PathBuf> readlink(Path path) {
    return run_with_cstr(path.as_bytes(), [](core::ffi::CStr p) -> core::io::Result<PathBuf> {
        Vec<u8> buf = Vec<u8>::with_capacity(256, LUMO_HERE);
        for (;;) {
            // readlink adds no NUL and does not report truncation, so the returned count is the
            // only guide to the length. With 256 bytes of room, a count of 255 is known to be
            // complete, while 256 may be a cut-off target and leads to another read.
            const ssize_t n = ::readlink(p.as_ptr(), reinterpret_cast<char*>(buf.data()), buf.capacity());
            if (n == -1) return core::result::Err(std::io::from_errno());
            const usize len = static_cast<usize>(n);
            // A target that fills the buffer may have been cut off: read it again with more room.
            if (len < buf.capacity()) {
                buf.set_len(len);
                buf.shrink_to_fit(LUMO_HERE);
                return core::result::Ok(path_of(static_cast<Vec<u8>&&>(buf)));
            }
            buf.reserve(buf.capacity() + 1, LUMO_HERE);
        }
    });
}

core::io::Result<PathBuf> current_exe() {
    auto r = readlink(Path(Str("/proc/self/exe")));
    // Only a missing link gets the special message; other errors, such as a refused permission,
    // reach the caller unchanged.
    if (r.is_err() && r.error_unchecked().kind() == core::io::ErrorKind::NotFound)
        return core::result::Err(core::io::Error(core::io::const_error::NO_PROC_SELF_EXE));
    return r;
}

core::option::Option<PathBuf> home_dir() {
    auto home = sys::env::unix::getenv(OsStr(Str("HOME")));
    // An empty HOME counts as unset and falls through to the user database.
    if (home.is_some() && !home.unwrap_unchecked().is_empty())
        return PathBuf::from(static_cast<OsString&&>(home.unwrap_unchecked()));

    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit, which must not be cast to an unsigned
    // capacity.
    if (size < 0) size = 512;
    Vec<u8> buf = Vec<u8>::with_capacity(static_cast<usize>(size), LUMO_HERE);
    struct passwd pw;
    struct passwd* result = nullptr;
    // A user without an entry is reported as rc 0 with a null result, so both are checked. The
    // strings in pw point into buf, which therefore has to stay alive and unmoved until the
    // directory is copied.
    const int rc = ::getpwuid_r(::getuid(), &pw, reinterpret_cast<char*>(buf.data()), buf.capacity(), &result);
    if (rc != 0 || result == nullptr || result->pw_dir == nullptr) return core::option::None;
    const char* dir = result->pw_dir;
    return PathBuf::from(OsString::from(OsStr::from_bytes(Slice<u8>(reinterpret_cast<const u8*>(dir), ::strlen(dir))), LUMO_HERE));
}

PathBuf temp_dir() {
    auto dir = sys::env::unix::getenv(OsStr(Str("TMPDIR")));
    // Unlike HOME in home_dir, a TMPDIR that is set but empty is used as it is.
    if (dir.is_some()) return PathBuf::from(static_cast<OsString&&>(dir.unwrap_unchecked()));
    return PathBuf::from(Path(Str("/tmp")), LUMO_HERE);
}

PathBuf split_paths::into_pathbuf(Slice<u8> piece) {
    return PathBuf::from(OsString::from(OsStr::from_bytes(piece), LUMO_HERE));
}

}  // namespace lumo::std::sys::paths::unix

namespace lumo::inline LUMO_ABI::core::fmt {
Result Debug<::lumo::std::sys::paths::unix::SplitPaths>::fmt(const ::lumo::std::sys::paths::unix::SplitPaths&,
                                                             Formatter& f) {
    return f.debug_struct(Str("SplitPaths")).finish_non_exhaustive();
}
Result Display<::lumo::std::sys::paths::unix::JoinPathsError>::fmt(const ::lumo::std::sys::paths::unix::JoinPathsError&,
                                                                   Formatter& f) {
    // The separator is passed as an argument, so the text reads: path segment contains separator
    // `:`.
    return write<"path segment contains separator `{}`">(f.sink(), Str(":"));
}
Result Debug<::lumo::std::sys::paths::unix::JoinPathsError>::fmt(const ::lumo::std::sys::paths::unix::JoinPathsError&,
                                                                 Formatter& f) {
    return f.write_str(Str("JoinPathsError"));
}
}  // namespace lumo::core::fmt

namespace lumo::inline LUMO_ABI::core::fmt {
Result Debug<::lumo::std::env::JoinPathsError>::fmt(const ::lumo::std::env::JoinPathsError& e, Formatter& f) {
    // Shows the wrapped error as a field, where the Debug output above is the bare name.
    return f.debug_struct(Str("JoinPathsError")).field(Str("inner"), e.inner()).finish();
}
}  // namespace lumo::core::fmt
