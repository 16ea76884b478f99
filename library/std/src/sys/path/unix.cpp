// Lexical absolute paths, after the pathname-resolution rules of POSIX (a leading "//" may mean
// something of its own; three or more separators are one).
#include <lumo/std/env/dirs.hpp>
#include <lumo/std/io/error.hpp>
#include <lumo/std/sys/path/unix.hpp>

namespace lumo::inline LUMO_ABI::std::sys::path::unix {

using ::lumo::std::path::Component;
using ::lumo::std::path::Components;
using ::lumo::std::path::Path;
using ::lumo::std::path::PathBuf;

PathBuf absolute_of(Path path, PathBuf&& cwd, core::panic::CallSite loc) {
    const core::slice::Slice<u8> bytes = path.as_bytes();
    auto rest = path.strip_prefix(".");
    Components components = rest.is_ok() ? rest.value_unchecked().components() : path.components();
    PathBuf normalized;
    if (path.is_absolute()) {
        const bool two = bytes.len() >= 2 && bytes.data()[1] == '/' && (bytes.len() == 2 || bytes.data()[2] != '/');
        if (two) {
            (void)components.next();  // the root, which "//" stands for
            normalized.push("//", loc);
        }
    } else {
        normalized = static_cast<PathBuf&&>(cwd);
    }
    for (Component c : components) normalized.push(c, loc);
    if (bytes.len() != 0 && bytes.data()[bytes.len() - 1] == '/') normalized.push_trailing_sep(loc);
    return normalized;
}

}  // namespace lumo::std::sys::path::unix

namespace lumo::inline LUMO_ABI::std::sys::path::unix {

core::io::Result<PathBuf> absolute(Path path, core::panic::CallSite loc) {
    return absolute_with(path, ::lumo::std::env::current_dir, loc);
}

}  // namespace lumo::std::sys::path::unix
