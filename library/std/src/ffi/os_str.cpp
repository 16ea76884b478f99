// OsString as a formatting sink (its operations table lives here).
#include <lumo/std/ffi/os_str.hpp>

namespace lumo::inline LUMO_ABI::std::ffi::os_str {

core::fmt::Result OsString::write_str(Str s) {
    inner_.push_slice(sys::os_str::bytes::Slice::from_str(s), LUMO_HERE);
    return core::result::Ok();
}

}  // namespace lumo::std::ffi::os_str
