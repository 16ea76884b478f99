// Private to the library. Where separate debug information is looked for: the build-id tree and
// the debug-link places under the system debug directory, and the DWARF package beside an
// object.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/std/path/path.hpp>

#include <std/src/sys/backtrace/dwarf/reader.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

// The system debug directory that build ids and debug links are looked up under.
inline constexpr char DEBUG_PATH[] = "/usr/lib/debug";

// debug_path_exists(): whether DEBUG_PATH exists and is a directory; checked once per process.
bool debug_path_exists();

// build_id_path(): `debug_dir`/.build-id/<first byte, 2 hex digits>/<the rest in hex>.debug;
// nothing for an id shorter than 2 bytes.
core::option::Option<path::PathBuf> build_id_path(path::Path debug_dir, dwarf::Bytes id);
// locate_build_id(): build_id_path() under DEBUG_PATH; nothing at all when that directory does
// not exist. The file itself is not checked.
core::option::Option<path::PathBuf> locate_build_id(dwarf::Bytes id);

// locate_debuglink_in(): the debug file named `name` by the object at `object`: beside the
// object's canonical path (unless that is the object itself), in its .debug subdirectory, or
// under `debug_dir` (when given) followed by the object's directory; each only if it is a
// regular file. A name that is empty or holds a '/' is refused: a debug link names a file, and
// an absolute name would replace the directories searched.
core::option::Option<path::PathBuf> locate_debuglink_in(path::Path object, dwarf::Bytes name,
                                                        core::option::Option<path::Path> debug_dir);
// locate_debuglink(): the same, with DEBUG_PATH when it exists.
core::option::Option<path::PathBuf> locate_debuglink(path::Path object, dwarf::Bytes name);

// dwarf_package_path(): `object` with ".dwp" after its extension, or with the extension "dwp"
// when it has none (app -> app.dwp, libx.so -> libx.so.dwp).
path::PathBuf dwarf_package_path(path::Path object);

}  // namespace lumo::std::sys::backtrace
