// Owned C strings: making them from bytes (one allocation of length + 1), taking them apart, and
// the messages of their errors.
#include <lumo/alloc/alloc/alloc.hpp>
#include <lumo/alloc/ffi/c_str.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/slice/memchr.hpp>

#include <cstring>

namespace lumo::inline LUMO_ABI::alloc::ffi::c_str {

using core::alloc::Layout;
using core::result::Err;
using core::result::Ok;
using core::result::Result;
using core::slice::Slice;
using vec::Vec;

namespace {
// Gives the index of the first zero byte, or none; the constructors below depend on it being the
// first.
core::option::Option<usize> find_nul(Slice<u8> bytes) { return core::slice::memchr::memchr(0, bytes); }
}  // namespace

// Even the empty string owns one byte, its terminator. A length of 0 in inner_ is thus left to
// mean a moved-from object, which the methods below test for.
CString::CString() : inner_(boxed::BoxSlice<u8>::from(Slice<u8>(reinterpret_cast<const u8*>(""), 1), LUMO_HERE)) {}

Result<CString, NulError> CString::from_bytes(Slice<u8> bytes, raw_vec::CallSite loc) {
    const usize n = bytes.len();
    // At the largest usize, n + 1 would wrap to 0 and the copy would overrun the block, so this
    // length is refused first.
    if (n == static_cast<usize>(-1)) [[unlikely]]
        raw_vec::capacity_overflow(loc.location());
    // Room for the terminator from the start, so pushing it never reallocates and the block is
    // already exact.
    Vec<u8> v = Vec<u8>::with_capacity(n + 1, loc);
    // memcpy needs valid pointers even for a count of zero, so an empty slice skips it.
    if (n != 0) ::std::memcpy(v.data(), bytes.data(), n);
    v.set_len(n);
    // The search runs on the copy, so on failure the error can take over the vector without
    // another allocation. For the bytes a, b, 0, c it reports position 2 and holds all four bytes,
    // with no terminator added.
    core::option::Option<usize> nul = find_nul(v.as_slice());
    if (nul.is_some()) return Err(NulError(nul.unwrap_unchecked(), static_cast<Vec<u8>&&>(v)));
    v.push(0, loc);
    return Ok(CString(static_cast<Vec<u8>&&>(v).into_boxed_slice(loc)));
}

// Consumes the vector either way: on success it becomes the string's block, on failure it moves
// into the error so that the caller can recover the bytes.
Result<CString, NulError> CString::new_(Vec<u8>&& bytes, raw_vec::CallSite loc) {
    core::option::Option<usize> nul = find_nul(bytes.as_slice());
    if (nul.is_some()) return Err(NulError(nul.unwrap_unchecked(), static_cast<Vec<u8>&&>(bytes)));
    return Ok(from_vec_unchecked(static_cast<Vec<u8>&&>(bytes), loc));
}

// Accepts only a vector whose first zero byte is also its last byte. An empty vector has no zero
// and counts as not terminated.
Result<CString, FromVecWithNulError> CString::from_vec_with_nul(Vec<u8>&& bytes, raw_vec::CallSite loc) {
    core::option::Option<usize> nul = find_nul(bytes.as_slice());
    if (nul.is_none())
        return Err(FromVecWithNulError(FromVecWithNulError::Kind::NotNulTerminated, 0, static_cast<Vec<u8>&&>(bytes)));
    const usize at = nul.unwrap_unchecked();
    // With a, b, 0 the zero is at 2 and 2 + 1 equals the length 3, so it passes. With a, 0, b, 0
    // the first zero is at 1 and 2 differs from 4, so position 1 is reported as interior.
    if (at + 1 != bytes.len())
        return Err(FromVecWithNulError(FromVecWithNulError::Kind::InteriorNul, at, static_cast<Vec<u8>&&>(bytes)));
    return Ok(from_vec_with_nul_unchecked(static_cast<Vec<u8>&&>(bytes), loc));
}

// The caller must ensure that bytes holds no zero; only the terminator is added here. Reserving
// exactly one byte keeps push from growing the block by more than it needs.
CString CString::from_vec_unchecked(Vec<u8>&& bytes, raw_vec::CallSite loc) {
    Vec<u8> v(static_cast<Vec<u8>&&>(bytes));
    v.reserve_exact(1, loc);
    v.push(0, loc);
    return CString(static_cast<Vec<u8>&&>(v).into_boxed_slice(loc));
}

// The caller must ensure that the one zero byte is the last; nothing is added or searched for
// here.
CString CString::from_vec_with_nul_unchecked(Vec<u8>&& bytes, raw_vec::CallSite loc) {
    Vec<u8> v(static_cast<Vec<u8>&&>(bytes));
    return CString(static_cast<Vec<u8>&&>(v).into_boxed_slice(loc));
}

// Takes back ownership of a pointer from into_raw(). The length is measured again with strlen, so
// the terminator must still be where it was, or the box would record a length that differs from
// its block.
CString CString::from_raw(char* ptr) {
    const usize n = ::std::strlen(ptr) + 1;
    return CString(boxed::BoxSlice<u8>::from_raw_parts(reinterpret_cast<u8*>(ptr), n));
}

CString CString::from(CStr s, raw_vec::CallSite loc) { return CString(boxed::BoxSlice<u8>::from(s.to_bytes_with_nul(), loc)); }

CString& CString::operator=(const CString& o) {
    if (this != &o) clone_into(o.as_c_str(), *this, LUMO_HERE);
    return *this;
}

// Ownership passes to the caller and the length is dropped; from_raw() recovers both.
char* CString::into_raw() && {
    if (inner_.len() == 0) *this = CString();  // moved from: give out a real empty C string
    return reinterpret_cast<char*>(static_cast<boxed::BoxSlice<u8>&&>(inner_).into_raw_parts().first);
}

Vec<u8> CString::into_bytes() && {
    Vec<u8> v = static_cast<boxed::BoxSlice<u8>&&>(inner_).into_vec();
    // Only the length shrinks, so the terminator's byte stays as spare capacity, which
    // into_string() counts on. A moved-from string gives an empty vector, where the subtraction
    // would wrap.
    if (v.len() != 0) v.set_len(v.len() - 1);
    return v;
}

Vec<u8> CString::into_bytes_with_nul() && {
    if (inner_.len() == 0) *this = CString();
    return static_cast<boxed::BoxSlice<u8>&&>(inner_).into_vec();
}

Result<string::String, IntoStringError> CString::into_string() && {
    auto r = string::String::from_utf8(static_cast<CString&&>(*this).into_bytes());
    if (r.is_ok()) return Ok(static_cast<string::String&&>(r.value_unchecked()));
    string::FromUtf8Error& e = r.error_unchecked();
    // Copied out first, since into_bytes() below consumes e.
    const core::str::Utf8Error error = e.utf8_error();
    // The block still has room for the terminator, so putting it back does not reallocate.
    return Err(IntoStringError(from_vec_unchecked(static_cast<string::FromUtf8Error&&>(e).into_bytes(), LUMO_HERE), error));
}

// Reuses the target's block where it can: same length copies in place, another length resizes, and
// a moved-from target gets a new block.
void clone_into(CStr src, CString& target, raw_vec::CallSite loc) {
    const u8* from = reinterpret_cast<const u8*>(src.as_ptr());
    const usize n = src.count_bytes() + 1;
    const usize old = target.inner_.len();
    if (old == 0) {
        target.inner_ = boxed::BoxSlice<u8>::from(Slice<u8>(from, n), loc);
        return;
    }
    u8* block = target.inner_.data();
    // A C string inside the target's block is a suffix of it (it ends at the block's only zero
    // byte): moved down first, it survives the resize.
    const bool inside = from >= block && from < block + old;
    // If the target holds "hello" (old 6) and src points at its "llo" (n 4), the four bytes move
    // to the front before realloc cuts the block to 4. memmove is needed because the ranges may
    // overlap.
    if (inside || old == n) {
        ::std::memmove(block, from, n);
        if (old == n) return;
    }
    // The box gives up the block first, so that it cannot free a pointer that realloc has already
    // released.
    auto [p, len] = static_cast<boxed::BoxSlice<u8>&&>(target.inner_).into_raw_parts();
    u8* resized = alloc::realloc(p, Layout::from_size_align_unchecked(len, 1), n);
    if (resized == nullptr) [[unlikely]] {
        // A failed realloc leaves the old block allocated, so the target owns it again before the
        // error handler runs.
        target.inner_ = boxed::BoxSlice<u8>::from_raw_parts(p, len);
        alloc::handle_alloc_error(Layout::from_size_align_unchecked(n, 1));
    }
    // A source inside the old block is already in place, and its pointer may no longer be valid
    // after the resize.
    if (!inside) ::std::memcpy(resized, from, n);
    target.inner_ = boxed::BoxSlice<u8>::from_raw_parts(resized, n);
}

}  // namespace lumo::alloc::ffi::c_str

namespace lumo::inline LUMO_ABI::core::fmt {

using ::lumo::alloc::ffi::c_str::FromVecWithNulError;
using ::lumo::alloc::ffi::c_str::IntoStringError;
using ::lumo::alloc::ffi::c_str::NulError;

Result Display<NulError>::fmt(const NulError& e, Formatter& f) {
    return fmt::write<"nul byte found in provided data at position: {}">(f.sink(), e.nul_position());
}

Result Debug<NulError>::fmt(const NulError& e, Formatter& f) {
    const usize position = e.nul_position();
    const slice::Slice<u8> bytes = e.as_bytes();
    return f.debug_tuple_field2_finish("NulError", DebugRef(position), DebugRef(bytes));
}

Result Display<FromVecWithNulError>::fmt(const FromVecWithNulError& e, Formatter& f) {
    // A position is read only for InteriorNul, the kind for which the unchecked unwrap holds.
    if (e.kind() == FromVecWithNulError::Kind::InteriorNul)
        return fmt::write<"data provided contains an interior nul byte at pos {}">(f.sink(), e.nul_position().unwrap_unchecked());
    return f.write_str("data provided is not nul terminated");
}

namespace {
// Receives the whole error as an untyped pointer, so it must only be paired with a
// FromVecWithNulError, as the Debug form below does. This prints the kind as a nested value
// without a wrapper type.
Result vec_error_kind_debug(const void* value, Formatter& f) {
    const auto& e = *static_cast<const FromVecWithNulError*>(value);
    if (e.kind() == FromVecWithNulError::Kind::InteriorNul) {
        const usize position = e.nul_position().unwrap_unchecked();
        return f.debug_tuple_field1_finish("InteriorNul", DebugRef(position));
    }
    return f.write_str("NotNulTerminated");
}
}  // namespace

Result Debug<FromVecWithNulError>::fmt(const FromVecWithNulError& e, Formatter& f) {
    const slice::Slice<u8> bytes = e.as_bytes();
    return f.debug_struct_field2_finish("FromVecWithNulError", "error_kind", DebugRef(&e, &vec_error_kind_debug), "bytes",
                                        DebugRef(bytes));
}

Result Display<IntoStringError>::fmt(const IntoStringError&, Formatter& f) {
    return f.write_str("C string contained non-utf8 bytes");
}

Result Debug<IntoStringError>::fmt(const IntoStringError& e, Formatter& f) {
    return f.debug_struct_field2_finish("IntoStringError", "inner", DebugRef(e.as_cstring()), "error",
                                        DebugRef(e.utf8_error()));
}

}  // namespace lumo::core::fmt
