// Making a path absolute without touching the file system, except for reading the current
// directory when the path is relative.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/io/error.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/std/path/path.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::std::sys::path::unix {

// absolute_of(): the algorithm of absolute_with() once the start is known: `cwd` is used only
// when `path` is relative (pass an empty PathBuf otherwise). A leading "." component is
// dropped; a path that starts with exactly two separators keeps "//"; every other component's
// text is pushed (".." stays); a trailing "/" of the input is kept.
LUMO_API ::lumo::std::path::PathBuf absolute_of(::lumo::std::path::Path path, ::lumo::std::path::PathBuf&& cwd,
                                                core::panic::CallSite loc = core::panic::CallSite());

// absolute_with(): `path` made absolute, lexically (".." is not resolved, symbolic links are
// not followed). A relative path (the empty one too) starts at the directory that
// `current_dir()` gives (a Result<PathBuf, E>), whose error is returned unchanged; it is not
// called for an absolute path. //x keeps //x, ///x gives /x, a/ gives <cwd>/a/.
template <class F>
auto absolute_with(::lumo::std::path::Path path, F&& current_dir, core::panic::CallSite loc = core::panic::CallSite())
    -> ::std::invoke_result_t<F&> {
    if (path.is_absolute()) return core::result::Ok(absolute_of(path, ::lumo::std::path::PathBuf(), loc));
    auto cwd = current_dir();
    if (cwd.is_err()) return cwd;
    return core::result::Ok(absolute_of(path, static_cast<::lumo::std::path::PathBuf&&>(cwd.value_unchecked()), loc));
}

// absolute(): absolute_with() starting at the process's current directory (getcwd), whose
// failure is the OS error.
LUMO_API core::io::Result<::lumo::std::path::PathBuf> absolute(::lumo::std::path::Path path,
                                                             core::panic::CallSite loc = core::panic::CallSite());

}  // namespace lumo::std::sys::path::unix

namespace lumo::inline LUMO_ABI::std::path {
using ::lumo::std::sys::path::unix::absolute;
}  // namespace lumo::std::path
