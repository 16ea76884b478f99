/*
 * Works out where separate debug information for an object may be stored: by build id, by debug
 * link, or as a DWARF package beside the object. The debug-link search returns only paths that are
 * files at that moment, whereas the build-id and package functions just compose a path, which the
 * caller still has to open. Whether the system debug directory exists is checked once and shared
 * by the first two searches.
 */
#include <std/src/sys/backtrace/locate.hpp>

#include <lumo/core/sync/atomic.hpp>
#include <lumo/std/fs/dir.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

using core::option::None;
using core::option::Option;
using core::str::Str;
using ffi::OsStr;
using path::Path;
using path::PathBuf;

namespace {

// 0 = not yet checked, 1 = a directory, 2 = not.
constinit core::sync::atomic::Atomic<u8> DEBUG_PATH_EXISTS{0};

OsStr os(dwarf::Bytes b) { return OsStr::from_bytes(b); }

}  // namespace

bool debug_path_exists() {
    using core::sync::atomic::Ordering;
    // Relaxed order is enough because the byte guards no other data. Threads that race here merely
    // repeat the check, and a directory created after the first answer is not noticed.
    u8 state = DEBUG_PATH_EXISTS.load(Ordering::Relaxed);
    if (state == 0) {
        state = Path(DEBUG_PATH).is_dir() ? 1 : 2;
        DEBUG_PATH_EXISTS.store(state, Ordering::Relaxed);
    }
    return state == 1;
}

Option<PathBuf> build_id_path(Path debug_dir, dwarf::Bytes id) {
    // The first byte names a subdirectory and the rest the file, so at least two are needed. Bytes
    // ab cd ef give .build-id/ab/cdef.debug.
    if (id.len() < 2) return None;
    static constexpr char HEX[] = "0123456789abcdef";
    alloc::vec::Vec<u8> name = alloc::vec::Vec<u8>::with_capacity(id.len() * 2 + 24);
    for (u8 c : Str(".build-id/").as_bytes()) name.push(c);
    for (usize i = 0; i < id.len(); ++i) {
        name.push(static_cast<u8>(HEX[id.data()[i] >> 4]));
        name.push(static_cast<u8>(HEX[id.data()[i] & 0xf]));
        if (i == 0) name.push('/');
    }
    for (u8 c : Str(".debug").as_bytes()) name.push(c);
    return debug_dir.join(Path(os(name.as_slice())));
}

Option<PathBuf> locate_build_id(dwarf::Bytes id) {
    if (id.len() < 2 || !debug_path_exists()) return None;
    return build_id_path(Path(DEBUG_PATH), id);
}

Option<PathBuf> locate_debuglink_in(Path object, dwarf::Bytes name, Option<Path> debug_dir) {
    if (name.is_empty()) return None;
    // Only a bare file name is accepted, since a slash would make it a path of its own.
    for (u8 c : name)
        if (c == '/') return None;
    // Symbolic links are resolved first, so the search starts in the directory of the real file.
    core::io::Result<PathBuf> canon = std::fs::canonicalize(object);
    if (!canon.is_ok()) return None;
    const PathBuf& real = canon.value_unchecked();
    Option<Path> dir = real.parent();
    if (!dir) return None;
    Path file(os(name));

    PathBuf beside = dir->join(file);
    // A link that names the object itself must not return that same file as its debug information.
    if (!(beside.as_path() == real.as_path()) && beside.as_path().is_file()) return beside;

    PathBuf sub = dir->join(Path(".debug"));
    sub.push(file);
    if (sub.as_path().is_file()) return sub;

    if (debug_dir) {
        // The object's directory without its leading '/', below the debug directory.
        dwarf::Bytes d = dir->as_bytes();
        // Leading slashes go because the directory has to be relative to be placed below
        // debug_dir: /usr/bin is searched as usr/bin there.
        usize skip = 0;
        while (skip < d.len() && d.data()[skip] == '/') ++skip;
        PathBuf global = debug_dir->join(Path(os(dwarf::Bytes(d.data() + skip, d.len() - skip))));
        global.push(file);
        if (global.as_path().is_file()) return global;
    }
    return None;
}

Option<PathBuf> locate_debuglink(Path object, dwarf::Bytes name) {
    Option<Path> debug_dir = None;
    if (debug_path_exists()) debug_dir = Path(DEBUG_PATH);
    return locate_debuglink_in(object, name, debug_dir);
}

PathBuf dwarf_package_path(Path object) {
    PathBuf p = object.to_path_buf();
    Option<OsStr> ext = object.extension();
    if (!ext) {
        p.set_extension(OsStr(Str("dwp")));
        return p;
    }
    // set_extension() replaces the last extension, so the old one is copied in front: libx.so
    // becomes libx.so.dwp, and a name without an extension just gains .dwp.
    alloc::vec::Vec<u8> e = alloc::vec::Vec<u8>::with_capacity(ext->len() + 4);
    for (u8 c : ext->as_bytes()) e.push(c);
    for (u8 c : Str(".dwp").as_bytes()) e.push(c);
    p.set_extension(os(e.as_slice()));
    return p;
}

}  // namespace lumo::std::sys::backtrace
