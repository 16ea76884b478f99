// The process's directories and search-path lists on this platform: the working directory, the
// running executable, the user's home and temporary directories, and ":"-separated lists.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/std/ffi/os_str.hpp>
#include <lumo/std/path/path.hpp>

#include <cstring>
#include <type_traits>

namespace lumo::inline LUMO_ABI::std::sys::paths::unix {

using ::lumo::std::ffi::os_str::OsStr;
using ::lumo::std::ffi::os_str::OsString;
using ::lumo::std::path::Path;
using ::lumo::std::path::PathBuf;

// getcwd(): the working directory. The buffer starts at 512 bytes and at least doubles while
// the name does not fit (ERANGE); it is shrunk to the name. Any other errno is the OS error.
[[nodiscard]] LUMO_API core::io::Result<PathBuf> getcwd();

// chdir(): makes `path` the working directory. A NUL byte in it fails with "file name
// contained an unexpected NUL byte"; a refusal is the OS error.
[[nodiscard]] LUMO_API core::io::Result<void> chdir(Path path);

// current_exe(): the target of /proc/self/exe (read with a growing buffer). When that link is
// missing (no /proc) the error is "no /proc/self/exe available. Is /proc mounted?"; any other
// error is returned as it is.
[[nodiscard]] LUMO_API core::io::Result<PathBuf> current_exe();

// readlink(): the target of the symbolic link `path`, read into a buffer that starts at 256
// bytes and doubles while the target may have been cut off.
[[nodiscard]] LUMO_API core::io::Result<PathBuf> readlink(Path path);

// home_dir(): HOME when it is set and not empty; otherwise the password database's entry for
// the real user id (one getpwuid_r call with a buffer of sysconf(_SC_GETPW_R_SIZE_MAX) bytes,
// 512 when that says nothing; no retry). None when neither gives a directory.
[[nodiscard]] LUMO_API core::option::Option<PathBuf> home_dir();

// temp_dir(): TMPDIR whenever it is set, even to the empty string; "/tmp" otherwise.
[[nodiscard]] LUMO_API PathBuf temp_dir();

namespace split_paths {
// into_pathbuf(): one piece of a search path, copied into a path of its own.
[[nodiscard]] LUMO_API PathBuf into_pathbuf(core::slice::Slice<u8> piece);
}  // namespace split_paths

// SplitPaths: the pieces of a ":"-separated list, empty pieces included: "" gives one empty
// path, "a::b" gives a, "" and b, ":" gives two empty paths. Borrows the list's bytes.
class LUMO_VIEW SplitPaths {
public:
    explicit SplitPaths(OsStr list) : rest_(list.as_bytes()) {}

    core::option::Option<PathBuf> next() {
        if (finished_) return core::option::None;
        const u8* p = rest_.data();
        const usize n = rest_.len();
        const void* colon = n == 0 ? nullptr : ::std::memchr(p, ':', n);
        if (colon == nullptr) {
            finished_ = true;
            return split_paths::into_pathbuf(rest_);
        }
        const usize at = static_cast<usize>(static_cast<const u8*>(colon) - p);
        rest_ = core::slice::Slice<u8>(p + at + 1, n - at - 1);
        return split_paths::into_pathbuf(core::slice::Slice<u8>(p, at));
    }
    core::option::Option<PathBuf> next_back() {
        if (finished_) return core::option::None;
        const u8* p = rest_.data();
        usize at = rest_.len();
        while (at != 0 && p[at - 1] != ':') --at;
        if (at == 0) {
            finished_ = true;
            return split_paths::into_pathbuf(rest_);
        }
        const core::slice::Slice<u8> piece(p + at, rest_.len() - at);
        rest_ = core::slice::Slice<u8>(p, at - 1);
        return split_paths::into_pathbuf(piece);
    }

    // Range-for over the pieces; the loop consumes this object.
    struct Sentinel {};
    class Cursor {
    public:
        explicit Cursor(SplitPaths* it) : it_(it), cur_(it->next()) {}
        PathBuf&& operator*() { return static_cast<PathBuf&&>(cur_.unwrap_unchecked()); }
        Cursor& operator++() {
            cur_ = it_->next();
            return *this;
        }
        bool operator!=(Sentinel) const { return cur_.is_some(); }
        bool operator==(Sentinel) const { return cur_.is_none(); }

    private:
        SplitPaths* it_;
        core::option::Option<PathBuf> cur_;
    };
    Cursor begin() { return Cursor(this); }
    Sentinel end() { return Sentinel{}; }

private:
    core::slice::Slice<u8> rest_;
    bool finished_ = false;
};

// JoinPathsError: a piece handed to join_paths() held the separator ":".
struct JoinPathsError {};

namespace detail {
template <class P>
OsStr piece_of(const P& p) {
    if constexpr (::std::is_convertible_v<const P&, OsStr>) return OsStr(p);
    else return p.as_os_str();
}
}  // namespace detail

// join_paths(): the pieces of `paths` (anything range-for walks whose elements are OS strings,
// texts or paths) joined with ":", or JoinPathsError for the first piece that holds ":" (it
// could not be split back). No pieces give the empty string.
template <class R>
core::result::Result<OsString, JoinPathsError> join_paths(const R& paths, core::panic::CallSite loc = core::panic::CallSite()) {
    OsString joined;
    bool first = true;
    for (const auto& p : paths) {
        const OsStr s = detail::piece_of(p);
        if (s.len() != 0 && ::std::memchr(s.as_bytes().data(), ':', s.len()) != nullptr)
            return core::result::Err(JoinPathsError{});
        if (!first) joined.push(OsStr(Str(":")), loc);
        joined.push(s, loc);
        first = false;
    }
    return core::result::Ok(static_cast<OsString&&>(joined));
}

}  // namespace lumo::std::sys::paths::unix

namespace lumo::inline LUMO_ABI::core::fmt {
// "SplitPaths { .. }".
template <>
struct Debug<::lumo::std::sys::paths::unix::SplitPaths> {
    LUMO_API static Result fmt(const ::lumo::std::sys::paths::unix::SplitPaths& s, Formatter& f);
};
// "path segment contains separator `:`"; Debug "JoinPathsError".
template <>
struct Display<::lumo::std::sys::paths::unix::JoinPathsError> {
    LUMO_API static Result fmt(const ::lumo::std::sys::paths::unix::JoinPathsError& e, Formatter& f);
};
template <>
struct Debug<::lumo::std::sys::paths::unix::JoinPathsError> {
    LUMO_API static Result fmt(const ::lumo::std::sys::paths::unix::JoinPathsError& e, Formatter& f);
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
