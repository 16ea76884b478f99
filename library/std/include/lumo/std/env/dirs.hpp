// The process's directories: working, executable, home, temporary; and ":"-separated search
// paths, split and joined.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/std/ffi/os_str.hpp>
#include <lumo/std/path/path.hpp>
#include <lumo/std/sys/paths/unix.hpp>

namespace lumo::inline LUMO_ABI::std::env {

using ::lumo::std::ffi::os_str::OsStr;
using ::lumo::std::ffi::os_str::OsString;
using ::lumo::std::path::Path;
using ::lumo::std::path::PathBuf;

// current_dir(): the working directory (sys::paths::unix::getcwd(): any length, OS errors as
// they are).
[[nodiscard]] inline core::io::Result<PathBuf> current_dir() { return sys::paths::unix::getcwd(); }

// set_current_dir(): changes the working directory; a NUL byte or the C library's refusal is
// the error.
[[nodiscard]] inline core::io::Result<void> set_current_dir(Path path) { return sys::paths::unix::chdir(path); }

// current_exe(): the running executable's path, from /proc/self/exe.
[[nodiscard]] inline core::io::Result<PathBuf> current_exe() { return sys::paths::unix::current_exe(); }

// home_dir(): HOME unless empty, else the password database; None when neither has one.
[[nodiscard]] inline core::option::Option<PathBuf> home_dir() { return sys::paths::unix::home_dir(); }

// temp_dir(): TMPDIR whenever set (even empty), else "/tmp". Never fails.
[[nodiscard]] inline PathBuf temp_dir() { return sys::paths::unix::temp_dir(); }

// SplitPaths: the pieces of a ":"-separated list (split_paths()).
using SplitPaths = sys::paths::unix::SplitPaths;

// split_paths(): the pieces of `list`, empty ones included.
[[nodiscard]] inline SplitPaths split_paths(OsStr list) { return SplitPaths(list); }

// JoinPathsError: join_paths() was given a piece holding ":". Displays as
// "path segment contains separator `:`".
class JoinPathsError {
public:
    explicit JoinPathsError(sys::paths::unix::JoinPathsError inner) : inner_(inner) {}
    const sys::paths::unix::JoinPathsError& inner() const { return inner_; }

private:
    sys::paths::unix::JoinPathsError inner_;
};

// join_paths(): the pieces of `paths` joined with ":", or JoinPathsError when one holds ":".
template <class R>
core::result::Result<OsString, JoinPathsError> join_paths(const R& paths, core::panic::CallSite loc = core::panic::CallSite()) {
    auto r = sys::paths::unix::join_paths(paths, loc);
    if (r.is_err()) return core::result::Err(JoinPathsError(r.error_unchecked()));
    return core::result::Ok(static_cast<OsString&&>(r.value_unchecked()));
}

}  // namespace lumo::std::env

namespace lumo::inline LUMO_ABI::core::fmt {
template <>
struct Display<::lumo::std::env::JoinPathsError> {
    static Result fmt(const ::lumo::std::env::JoinPathsError& e, Formatter& f) {
        return Display<::lumo::std::sys::paths::unix::JoinPathsError>::fmt(e.inner(), f);
    }
};
// "JoinPathsError { inner: JoinPathsError }".
template <>
struct Debug<::lumo::std::env::JoinPathsError> {
    LUMO_API static Result fmt(const ::lumo::std::env::JoinPathsError& e, Formatter& f);
};
}  // namespace lumo::core::fmt
