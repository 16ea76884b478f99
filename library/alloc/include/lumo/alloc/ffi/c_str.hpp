// CString: an owned C string, the bytes and their terminating zero in a block of exactly that
// size, and the errors of making one. Each error gives back the bytes it refused.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/borrow/cow.hpp>
#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/alloc/raw_vec/raw_vec.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/ffi/c_str.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/str.hpp>
#include <lumo/core/str/validation.hpp>

#include <compare>

namespace lumo::inline LUMO_ABI::alloc::ffi::c_str {

using ::lumo::core::ffi::c_str::CStr;

// NulError: CString::new_() found a zero byte at nul_position(); the bytes it copied (or was
// given) come back with into_vec().
class NulError {
public:
    NulError(usize position, vec::Vec<u8>&& bytes) : pos_(position), bytes_(static_cast<vec::Vec<u8>&&>(bytes)) {}
    usize nul_position() const { return pos_; }
    core::slice::Slice<u8> as_bytes() const LUMO_LIFETIMEBOUND { return bytes_.as_slice(); }
    vec::Vec<u8> into_vec() && { return static_cast<vec::Vec<u8>&&>(bytes_); }
    friend bool operator==(const NulError& a, const NulError& b) { return a.pos_ == b.pos_ && a.bytes_ == b.bytes_; }

private:
    usize pos_;
    vec::Vec<u8> bytes_;
};

// FromVecWithNulError: why CString::from_vec_with_nul() refused its bytes (a zero byte before
// the last one, or no zero byte at the end); into_bytes() gives them back.
class FromVecWithNulError {
public:
    enum class Kind : u8 { InteriorNul, NotNulTerminated };
    FromVecWithNulError(Kind kind, usize position, vec::Vec<u8>&& bytes)
        : kind_(kind), pos_(position), bytes_(static_cast<vec::Vec<u8>&&>(bytes)) {}
    Kind kind() const { return kind_; }
    // nul_position(): where the interior zero byte is; None when the bytes were not terminated.
    core::option::Option<usize> nul_position() const {
        if (kind_ == Kind::InteriorNul) return pos_;
        return core::option::None;
    }
    core::slice::Slice<u8> as_bytes() const LUMO_LIFETIMEBOUND { return bytes_.as_slice(); }
    vec::Vec<u8> into_bytes() && { return static_cast<vec::Vec<u8>&&>(bytes_); }
    friend bool operator==(const FromVecWithNulError& a, const FromVecWithNulError& b) {
        return a.kind_ == b.kind_ && a.pos_ == b.pos_ && a.bytes_ == b.bytes_;
    }

private:
    Kind kind_;
    usize pos_;  // 0 when not terminated
    vec::Vec<u8> bytes_;
};

class IntoStringError;
class CString;
class BoxCStr;

// clone_into(): makes `target` a copy of `src`, reusing its block (resized by the allocator when
// the length differs). `src` may borrow from `target`.
LUMO_API void clone_into(CStr src, CString& target, raw_vec::CallSite loc = raw_vec::CallSite());

// CString: a C string on the heap: a block of exactly count_bytes() + 1 bytes whose last byte
// is 0 and no other. Moving leaves the source empty; an empty (moved-from) CString still views
// as the empty C string. Copying makes an exact block. Allocation failure ends the process; a
// length whose + 1 does not fit panics with "capacity overflow" at the caller.
class LUMO_OWNER CString {
public:
    // The empty C string: one zero byte in a block of its own.
    LUMO_API CString();

    // new_(): a copy of the bytes with the terminator added, in one allocation of length + 1
    // (no reallocation for the terminator). A zero byte among them gives NulError with its
    // position and the copied bytes. From a text, bytes, or a byte array; a Vec is taken over
    // (grown by exactly one byte when full).
    static core::result::Result<CString, NulError> new_(Str s, raw_vec::CallSite loc = raw_vec::CallSite()) {
        return from_bytes(s.as_bytes(), loc);
    }
    static core::result::Result<CString, NulError> new_(core::slice::Slice<u8> bytes,
                                                        raw_vec::CallSite loc = raw_vec::CallSite()) {
        return from_bytes(bytes, loc);
    }
    template <usize N>
    static core::result::Result<CString, NulError> new_(const u8 (&bytes)[N], raw_vec::CallSite loc = raw_vec::CallSite()) {
        return from_bytes(core::slice::Slice<u8>(bytes, N), loc);
    }
    LUMO_API static core::result::Result<CString, NulError> new_(vec::Vec<u8>&& bytes,
                                                                 raw_vec::CallSite loc = raw_vec::CallSite());
    // from_vec_with_nul(): takes over bytes that end with their first and only zero byte,
    // shrinking the block to the length; else FromVecWithNulError (interior zero at its
    // position, or not terminated) with the bytes.
    LUMO_API static core::result::Result<CString, FromVecWithNulError> from_vec_with_nul(
        vec::Vec<u8>&& bytes, raw_vec::CallSite loc = raw_vec::CallSite());
    // from_vec_unchecked(): the caller guarantees that the bytes hold no zero byte; appends the
    // terminator (growing by exactly one byte when full) and shrinks the block to length + 1.
    LUMO_API static CString from_vec_unchecked(vec::Vec<u8>&& bytes, raw_vec::CallSite loc = raw_vec::CallSite());
    // from_vec_with_nul_unchecked(): the caller guarantees the invariant; shrinks the block.
    LUMO_API static CString from_vec_with_nul_unchecked(vec::Vec<u8>&& bytes, raw_vec::CallSite loc = raw_vec::CallSite());
    // from_raw(): takes back a pointer that into_raw() gave out; its length is found with
    // strlen + 1, so the C side must have left the string as long as it was.
    LUMO_API static CString from_raw(char* ptr);
    // from(): a copy of a C string in an exact block.
    LUMO_API static CString from(CStr s, raw_vec::CallSite loc = raw_vec::CallSite());

    CString(const CString& o) : inner_(o.inner_) {}
    // Copy assignment is clone_into(): this block is reused when it can be.
    LUMO_API CString& operator=(const CString& o);
    CString(CString&&) noexcept = default;
    CString& operator=(CString&&) noexcept = default;
    ~CString() = default;

    // as_c_str(): the borrowed C string.
    CStr as_c_str() const LUMO_LIFETIMEBOUND {
        if (inner_.len() == 0) [[unlikely]]
            return CStr();
        return CStr::from_bytes_with_nul_unchecked(inner_.as_slice());
    }
    operator CStr() const LUMO_LIFETIMEBOUND { return as_c_str(); }
    const char* as_ptr() const LUMO_LIFETIMEBOUND { return as_c_str().as_ptr(); }
    usize count_bytes() const { return as_c_str().count_bytes(); }
    bool is_empty() const { return count_bytes() == 0; }
    // as_bytes(): without the terminator; as_bytes_with_nul(): with it.
    core::slice::Slice<u8> as_bytes() const LUMO_LIFETIMEBOUND { return as_c_str().to_bytes(); }
    core::slice::Slice<u8> as_bytes_with_nul() const LUMO_LIFETIMEBOUND { return as_c_str().to_bytes_with_nul(); }

    // into_raw(): gives up the block for the C side; from_raw() takes it back.
    LUMO_API char* into_raw() &&;
    // into_bytes(): the bytes without the terminator (the block keeps its size: capacity is one
    // more than the length); into_bytes_with_nul(): with it.
    LUMO_API vec::Vec<u8> into_bytes() &&;
    LUMO_API vec::Vec<u8> into_bytes_with_nul() &&;
    // into_string(): the bytes as a String when they are UTF-8; otherwise IntoStringError with
    // this C string, intact, and the Utf8Error.
    LUMO_API core::result::Result<string::String, IntoStringError> into_string() &&;
    // into_boxed_c_str(): the same block, no longer growable (its size is already exact).
    inline BoxCStr into_boxed_c_str() &&;

    friend bool operator==(const CString& a, const CString& b) { return a.as_c_str() == b.as_c_str(); }
    friend bool operator==(const CString& a, CStr b) { return a.as_c_str() == b; }
    friend ::std::strong_ordering operator<=>(const CString& a, const CString& b) { return a.as_c_str() <=> b.as_c_str(); }
    friend ::std::strong_ordering operator<=>(const CString& a, CStr b) { return a.as_c_str() <=> b; }

private:
    friend class BoxCStr;
    friend void clone_into(CStr src, CString& target, raw_vec::CallSite loc);
    explicit CString(boxed::BoxSlice<u8>&& b) : inner_(static_cast<boxed::BoxSlice<u8>&&>(b)) {}
    LUMO_API static core::result::Result<CString, NulError> from_bytes(core::slice::Slice<u8> bytes, raw_vec::CallSite loc);

    boxed::BoxSlice<u8> inner_;  // terminator included; empty only when moved from
};

// BoxCStr: an owned C string that does not change (CString::into_boxed_c_str()); into_c_string()
// gives the same block back as a CString, without copying.
class LUMO_OWNER BoxCStr {
public:
    // The empty C string, without a block.
    BoxCStr() noexcept = default;
    CStr as_c_str() const LUMO_LIFETIMEBOUND {
        if (inner_.len() == 0) [[unlikely]]
            return CStr();
        return CStr::from_bytes_with_nul_unchecked(inner_.as_slice());
    }
    operator CStr() const LUMO_LIFETIMEBOUND { return as_c_str(); }
    CString into_c_string() && { return CString(static_cast<boxed::BoxSlice<u8>&&>(inner_)); }

private:
    friend class CString;
    explicit BoxCStr(boxed::BoxSlice<u8>&& b) noexcept : inner_(static_cast<boxed::BoxSlice<u8>&&>(b)) {}

    boxed::BoxSlice<u8> inner_;  // terminator included; empty for the default and when moved from
};

inline BoxCStr CString::into_boxed_c_str() && { return BoxCStr(static_cast<boxed::BoxSlice<u8>&&>(inner_)); }

// IntoStringError: CString::into_string() met bytes that are not UTF-8; into_cstring() gives the
// C string back.
class IntoStringError {
public:
    IntoStringError(CString&& inner, core::str::Utf8Error error)
        : inner_(static_cast<CString&&>(inner)), error_(error) {}
    CString into_cstring() && { return static_cast<CString&&>(inner_); }
    const CString& as_cstring() const LUMO_LIFETIMEBOUND { return inner_; }
    const core::str::Utf8Error& utf8_error() const { return error_; }

private:
    CString inner_;
    core::str::Utf8Error error_;
};

// to_string_lossy(): the bytes without the terminator as text, each invalid sequence replaced
// by U+FFFD; borrowed (no allocation) when they are valid UTF-8.
inline borrow::Cow<Str> to_string_lossy(CStr s) { return string::String::from_utf8_lossy(s.to_bytes()); }

}  // namespace lumo::alloc::ffi::c_str

namespace lumo::inline LUMO_ABI::alloc::ffi {
using c_str::BoxCStr;
using c_str::clone_into;
using c_str::CString;
using c_str::FromVecWithNulError;
using c_str::IntoStringError;
using c_str::NulError;
using c_str::to_string_lossy;
}  // namespace lumo::alloc::ffi

namespace lumo::inline LUMO_ABI::alloc::raw_vec {
template <>
struct TriviallyRelocatable<ffi::c_str::CString> : ::std::true_type {};
template <>
struct TriviallyRelocatable<ffi::c_str::BoxCStr> : ::std::true_type {};
}  // namespace lumo::alloc::raw_vec

namespace lumo::inline LUMO_ABI::core::fmt {
// Debug of a CString: that of its CStr.
template <>
struct Debug<::lumo::alloc::ffi::c_str::CString> {
    static Result fmt(const ::lumo::alloc::ffi::c_str::CString& s, Formatter& f) {
        return Debug<ffi::c_str::CStr>::fmt(s.as_c_str(), f);
    }
};
template <>
struct Debug<::lumo::alloc::ffi::c_str::BoxCStr> {
    static Result fmt(const ::lumo::alloc::ffi::c_str::BoxCStr& s, Formatter& f) {
        return Debug<ffi::c_str::CStr>::fmt(s.as_c_str(), f);
    }
};
// "nul byte found in provided data at position: {}"; Debug NulError(position, [bytes]).
template <>
struct Display<::lumo::alloc::ffi::c_str::NulError> {
    LUMO_API static Result fmt(const ::lumo::alloc::ffi::c_str::NulError& e, Formatter& f);
};
template <>
struct Debug<::lumo::alloc::ffi::c_str::NulError> {
    LUMO_API static Result fmt(const ::lumo::alloc::ffi::c_str::NulError& e, Formatter& f);
};
// "data provided contains an interior nul byte at pos {}" or "data provided is not nul
// terminated"; Debug FromVecWithNulError { error_kind: InteriorNul(N) | NotNulTerminated,
// bytes: [..] }.
template <>
struct Display<::lumo::alloc::ffi::c_str::FromVecWithNulError> {
    LUMO_API static Result fmt(const ::lumo::alloc::ffi::c_str::FromVecWithNulError& e, Formatter& f);
};
template <>
struct Debug<::lumo::alloc::ffi::c_str::FromVecWithNulError> {
    LUMO_API static Result fmt(const ::lumo::alloc::ffi::c_str::FromVecWithNulError& e, Formatter& f);
};
// "C string contained non-utf8 bytes"; Debug IntoStringError { inner: "..", error: Utf8Error {..} }.
template <>
struct Display<::lumo::alloc::ffi::c_str::IntoStringError> {
    LUMO_API static Result fmt(const ::lumo::alloc::ffi::c_str::IntoStringError& e, Formatter& f);
};
template <>
struct Debug<::lumo::alloc::ffi::c_str::IntoStringError> {
    LUMO_API static Result fmt(const ::lumo::alloc::ffi::c_str::IntoStringError& e, Formatter& f);
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
