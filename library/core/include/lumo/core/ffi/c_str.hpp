// CStr: borrowed C-library strings, bytes that end with exactly one zero byte and hold no other,
// and the errors of typing bytes as one. The owned form, CString, is in <lumo/alloc/ffi/c_str.hpp>.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/bstr/bstr.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/str_type.hpp>
#include <lumo/core/str/validation.hpp>

#include <compare>

namespace lumo::inline LUMO_ABI::core::ffi::c_str {

// FromBytesWithNulError: why CStr::from_bytes_with_nul() refused its bytes: a zero byte before
// the last one (at nul_position()), or no zero byte at the end.
class FromBytesWithNulError {
public:
    enum class Kind : u8 { InteriorNul, NotNulTerminated };

    static constexpr FromBytesWithNulError interior_nul(usize position) {
        return FromBytesWithNulError(Kind::InteriorNul, position);
    }
    static constexpr FromBytesWithNulError not_nul_terminated() {
        return FromBytesWithNulError(Kind::NotNulTerminated, 0);
    }
    constexpr Kind kind() const { return kind_; }
    // nul_position(): where the interior zero byte is; None when the bytes were not terminated.
    constexpr option::Option<usize> nul_position() const {
        if (kind_ == Kind::InteriorNul) return position_;
        return option::None;
    }
    friend constexpr bool operator==(const FromBytesWithNulError&, const FromBytesWithNulError&) = default;

private:
    constexpr FromBytesWithNulError(Kind k, usize position) : kind_(k), position_(position) {}
    Kind kind_;
    usize position_;
};

// FromBytesUntilNulError: CStr::from_bytes_until_nul() found no zero byte.
struct FromBytesUntilNulError {
    friend constexpr bool operator==(const FromBytesUntilNulError&, const FromBytesUntilNulError&) = default;
};

namespace detail {
// null_c_string(): "attempted to make a C string from a null pointer".
[[noreturn]] LUMO_API void null_c_string(const panic::Location& loc);
// literal_has_interior_nul(): what CStr::literal() reaches in constant evaluation for a literal
// with a zero byte inside; not constexpr (and never defined), so the build stops naming it.
void literal_has_interior_nul();
}  // namespace detail

class Display;

// CStr: a pointer to C-string bytes and their length with the terminator. Comparison orders
// the bytes without the terminator (shorter first on a common prefix).
class LUMO_VIEW CStr {
public:
    // The empty C string (a static zero byte).
    constexpr CStr() : ptr_(""), len_(1) {}

    // from_bytes_with_nul(): the bytes as a C string when their first zero byte is the last
    // byte; else FromBytesWithNulError (interior zero at its position, or not terminated).
    LUMO_API static result::Result<CStr, FromBytesWithNulError> from_bytes_with_nul(slice::Slice<u8> bytes);
    // from_bytes_until_nul(): the bytes up to and including the first zero byte; what follows is
    // ignored. FromBytesUntilNulError when there is none.
    LUMO_API static result::Result<CStr, FromBytesUntilNulError> from_bytes_until_nul(slice::Slice<u8> bytes);
    // from_bytes_with_nul_unchecked(): the caller guarantees the invariant (last byte 0, no other).
    static CStr from_bytes_with_nul_unchecked(slice::Slice<u8> bytes) {
        return CStr(reinterpret_cast<const char*>(bytes.data()), bytes.len());
    }
    // from_ptr(): the C string that starts at p, its length found with strlen. A null pointer
    // panics at the caller.
    static constexpr CStr from_ptr(const char* p LUMO_LIFETIMEBOUND, panic::CallSite where = panic::CallSite()) {
        if (p == nullptr) [[unlikely]]
            detail::null_c_string(where.location());
        return CStr(p, __builtin_strlen(p) + 1);
    }
    // literal(): a literal as a C string, checked at build time (a zero byte inside the literal
    // stops the build at detail::literal_has_interior_nul).
    template <usize N>
    static consteval CStr literal(const char (&s LUMO_LIFETIMEBOUND)[N]) {
        for (usize i = 0; i + 1 < N; ++i)
            if (s[i] == 0) detail::literal_has_interior_nul();
        return CStr(s, N);
    }

    // as_ptr(): the bytes for the C library, terminator included.
    constexpr const char* as_ptr() const { return ptr_; }
    // count_bytes(): the length without the terminator.
    constexpr usize count_bytes() const { return len_ - 1; }
    constexpr bool is_empty() const { return len_ == 1; }
    // to_bytes(): the bytes without the terminator; to_bytes_with_nul(): with it.
    slice::Slice<u8> to_bytes() const { return slice::Slice<u8>(reinterpret_cast<const u8*>(ptr_), len_ - 1); }
    slice::Slice<u8> to_bytes_with_nul() const { return slice::Slice<u8>(reinterpret_cast<const u8*>(ptr_), len_); }
    // to_str(): the bytes without the terminator as text, or the Utf8Error of the first invalid
    // sequence. (Lossy conversion, which may allocate: alloc::ffi::to_string_lossy.)
    result::Result<Str, str::Utf8Error> to_str() const { return str::from_utf8(to_bytes()); }
    // display(): a value whose Display shows the bytes as text, U+FFFD for each invalid sequence.
    Display display() const;

    friend bool operator==(CStr a, CStr b) {
        return a.len_ == b.len_ && __builtin_memcmp(a.ptr_, b.ptr_, a.len_) == 0;
    }
    friend ::std::strong_ordering operator<=>(CStr a, CStr b) {
        // The terminator sorts before every other byte, so comparing with it included orders the
        // bytes without it, shorter first on a common prefix.
        usize n = a.len_ < b.len_ ? a.len_ : b.len_;
        int c = __builtin_memcmp(a.ptr_, b.ptr_, n);
        if (c != 0) return c < 0 ? ::std::strong_ordering::less : ::std::strong_ordering::greater;
        return a.len_ <=> b.len_;
    }

private:
    constexpr CStr(const char* p, usize len_with_nul) : ptr_(p), len_(len_with_nul) {}

    const char* ptr_;
    usize len_;  // with the terminator, so at least 1
};

// Display: the display adapter of a CStr (CStr::display()).
class LUMO_VIEW Display {
public:
    explicit Display(CStr s) : s_(s) {}
    CStr c_str() const { return s_; }

private:
    CStr s_;
};

inline Display CStr::display() const { return Display(*this); }

}  // namespace lumo::core::ffi::c_str

namespace lumo::inline LUMO_ABI::core::ffi {
using c_str::CStr;
using c_str::FromBytesUntilNulError;
using c_str::FromBytesWithNulError;
}  // namespace lumo::core::ffi

namespace lumo::inline LUMO_ABI::core::fmt {
// Debug of a C string: the bytes without the terminator as a ByteStr shows them: quoted, ASCII
// escapes, other characters escaped as in a text's Debug, invalid bytes as \xNN in lower case.
template <>
struct Debug<ffi::c_str::CStr> {
    static Result fmt(const ffi::c_str::CStr& s, Formatter& f) { return Debug<bstr::ByteStr>::fmt(bstr::ByteStr(s.to_bytes()), f); }
};
// Display of the adapter: the bytes' valid runs and one U+FFFD per invalid sequence, width and
// precision honoured.
template <>
struct Display<ffi::c_str::Display> {
    static Result fmt(const ffi::c_str::Display& d, Formatter& f) {
        return Display<bstr::ByteStr>::fmt(bstr::ByteStr(d.c_str().to_bytes()), f);
    }
};
// "data provided contains an interior nul byte at byte position {}" or "data provided is not
// nul terminated", written as they are (width and fill do not apply). Debug: InteriorNul {
// position: N } or NotNulTerminated.
template <>
struct Display<ffi::c_str::FromBytesWithNulError> {
    LUMO_API static Result fmt(const ffi::c_str::FromBytesWithNulError& e, Formatter& f);
};
template <>
struct Debug<ffi::c_str::FromBytesWithNulError> {
    LUMO_API static Result fmt(const ffi::c_str::FromBytesWithNulError& e, Formatter& f);
};
// "data provided does not contain a nul"; Debug FromBytesUntilNulError(()).
template <>
struct Display<ffi::c_str::FromBytesUntilNulError> {
    LUMO_API static Result fmt(const ffi::c_str::FromBytesUntilNulError& e, Formatter& f);
};
template <>
struct Debug<ffi::c_str::FromBytesUntilNulError> {
    LUMO_API static Result fmt(const ffi::c_str::FromBytesUntilNulError& e, Formatter& f);
};
}  // namespace lumo::core::fmt
