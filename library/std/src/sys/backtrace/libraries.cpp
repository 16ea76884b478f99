/*
 * Chooses the file name to record for an object reported by the loader, and finds which library in
 * a list contains an address. Both work only on what the caller passes in, including the function
 * that yields the executable's path.
 */
#include <lumo/std/sys/backtrace/libraries.hpp>

#include <string.h>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

namespace {
ffi::os_str::OsString exe_name(core::io::Result<path::PathBuf> (*current_exe)()) {
    core::io::Result<path::PathBuf> exe = current_exe();
    // A failure to learn the path becomes an empty name, so callers get no error.
    if (exe.is_err()) return ffi::os_str::OsString();
    return static_cast<path::PathBuf&&>(exe.value_unchecked()).into_os_string();
}
}  // namespace

ffi::os_str::OsString library_name(LoaderObject obj, bool is_main,
                                   core::option::Option<core::slice::Slice<MapsEntry>> maps,
                                   core::io::Result<path::PathBuf> (*current_exe)()) {
    // Tested before the name, so an object with bias 0 gets the executable's path even if the
    // loader named it.
    if (obj.bias == 0) return exe_name(current_exe);
    if (is_main && (obj.name == nullptr || obj.name[0] == '\0')) {
        if (maps.is_some()) {
            for (const MapsEntry& e : *maps) {
                // The mapping that covers the load bias supplies the path; one without a pathname
                // is skipped, and if none fits the executable's path is used.
                if (e.contains(obj.bias) && !e.pathname.is_empty())
                    return ffi::os_str::OsString::from(ffi::os_str::OsStr(e.pathname));
            }
        }
        return exe_name(current_exe);
    }
    if (obj.name == nullptr) return ffi::os_str::OsString();
    return ffi::os_str::OsString::from(
        ffi::os_str::OsStr::from_bytes(core::slice::Slice<u8>(reinterpret_cast<const u8*>(obj.name), strlen(obj.name))));
}

core::option::Option<usize> find_library(core::slice::Slice<Library> libs, usize addr) {
    // The first match wins if ranges overlap, and the result is an index into libs.
    for (usize i = 0; i < libs.len(); ++i)
        if (libs.data()[i].contains(addr)) return i;
    return core::option::None;
}

}  // namespace lumo::std::sys::backtrace
