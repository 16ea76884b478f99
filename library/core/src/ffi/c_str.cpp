// Typing bytes as C strings, and the messages of the errors.
#include <lumo/core/ffi/c_str.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/slice/memchr.hpp>

namespace lumo::inline LUMO_ABI::core::ffi::c_str {

// Types byte slices as CStr values and words the errors of doing so. Both constructors search for
// the first nul with memchr, then hand CStr the slice's own pointer and a length that counts the
// nul.
void detail::null_c_string(const panic::Location& loc) {
    panicking::panic("attempted to make a C string from a null pointer", loc);
}

result::Result<CStr, FromBytesWithNulError> CStr::from_bytes_with_nul(slice::Slice<u8> bytes) {
    option::Option<usize> nul = slice::memchr::memchr(0, bytes);
    if (nul.is_none()) return result::Err(FromBytesWithNulError::not_nul_terminated());
    const usize at = nul.unwrap_unchecked();
    // The first nul has to be the last byte. For the bytes a, 0, b, 0 the index is 1 and the
    // length 4, so 2 != 4 reports an interior nul at 1. An empty slice has already failed above as
    // not terminated.
    if (at + 1 != bytes.len()) return result::Err(FromBytesWithNulError::interior_nul(at));
    return result::Ok(CStr(reinterpret_cast<const char*>(bytes.data()), bytes.len()));
}

result::Result<CStr, FromBytesUntilNulError> CStr::from_bytes_until_nul(slice::Slice<u8> bytes) {
    option::Option<usize> nul = slice::memchr::memchr(0, bytes);
    if (nul.is_none()) return result::Err(FromBytesUntilNulError{});
    // Bytes after the first nul are left out: a, b, 0, c gives index 2 and so length 3.
    return result::Ok(CStr(reinterpret_cast<const char*>(bytes.data()), nul.unwrap_unchecked() + 1));
}

}  // namespace lumo::core::ffi::c_str

namespace lumo::inline LUMO_ABI::core::fmt {

using ffi::c_str::FromBytesUntilNulError;
using ffi::c_str::FromBytesWithNulError;

Result Display<FromBytesWithNulError>::fmt(const FromBytesWithNulError& e, Formatter& f) {
    // The position is unwrapped without a check, which relies on errors of this kind carrying one.
    if (e.kind() == FromBytesWithNulError::Kind::InteriorNul)
        return fmt::write<"data provided contains an interior nul byte at byte position {}">(f.sink(),
                                                                                           e.nul_position().unwrap_unchecked());
    return f.write_str("data provided is not nul terminated");
}

Result Debug<FromBytesWithNulError>::fmt(const FromBytesWithNulError& e, Formatter& f) {
    if (e.kind() == FromBytesWithNulError::Kind::InteriorNul) {
        usize position = e.nul_position().unwrap_unchecked();
        return f.debug_struct_field1_finish("InteriorNul", "position", DebugRef(position));
    }
    return f.write_str("NotNulTerminated");
}

Result Display<FromBytesUntilNulError>::fmt(const FromBytesUntilNulError&, Formatter& f) {
    return f.write_str("data provided does not contain a nul");
}

namespace {
// The empty tuple the error carries, as a field of its Debug.
Result unit_debug(const void*, Formatter& f) { return f.write_str("()"); }
}  // namespace

Result Debug<FromBytesUntilNulError>::fmt(const FromBytesUntilNulError& e, Formatter& f) {
    // unit_debug ignores its pointer, so &e merely fills the slot; the plain form reads
    // FromBytesUntilNulError(()).
    return f.debug_tuple_field1_finish("FromBytesUntilNulError", DebugRef(&e, &unit_debug));
}

}  // namespace lumo::core::fmt
