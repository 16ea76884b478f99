// The representation of OS strings on this platform: plain bytes, any value allowed (0 too).
// Slice borrows them, Buf owns them in a growable byte array. std::ffi::OsStr and OsString wrap
// these two; the rules that depend on the representation (split boundaries, ASCII case) live here.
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
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/str.hpp>
#include <lumo/core/str/validation.hpp>

#include <compare>

namespace lumo::inline LUMO_ABI::std::sys::os_str::bytes {

class Buf;

namespace detail {
// not_a_boundary(): "byte index {index} is not an OsStr boundary".
[[noreturn]] LUMO_API void not_a_boundary(usize index, const core::panic::Location& loc);
// make_ascii_lowercase(), make_ascii_uppercase(): maps the ASCII letters of the bytes in place,
// 16 bytes per step; every other byte stays.
LUMO_API void make_ascii_lowercase(u8* p, usize n);
LUMO_API void make_ascii_uppercase(u8* p, usize n);
}  // namespace detail

// Slice: borrowed OS-string bytes.
class LUMO_VIEW Slice {
public:
    constexpr Slice() = default;
    constexpr explicit Slice(core::slice::Slice<u8> bytes) : inner_(bytes) {}
    static Slice from_str(Str s) { return Slice(s.as_bytes()); }

    constexpr core::slice::Slice<u8> as_encoded_bytes() const { return inner_; }
    constexpr const u8* data() const { return inner_.data(); }
    constexpr usize len() const { return inner_.len(); }
    constexpr bool is_empty() const { return inner_.is_empty(); }

    // try_to_str(): the bytes as text, or the Utf8Error of the first invalid sequence;
    // to_str(): the same as an Option.
    core::result::Result<Str, core::str::Utf8Error> try_to_str() const { return core::str::from_utf8(inner_); }
    core::option::Option<Str> to_str() const {
        auto r = try_to_str();
        if (r.is_err()) return core::option::None;
        return r.value_unchecked();
    }
    // to_string_lossy(): the bytes as text with U+FFFD for each invalid sequence; borrowed when
    // they are valid UTF-8.
    ::lumo::alloc::borrow::Cow<Str> to_string_lossy() const { return ::lumo::alloc::string::String::from_utf8_lossy(inner_); }

    // is_public_boundary(): whether a split at byte `index` keeps every UTF-8 character whole:
    // true at 0 and at the end; false past the end; true when a neighbouring byte is ASCII;
    // otherwise true when a valid character starts at `index` or one of 2 to 4 bytes ends there.
    LUMO_API bool is_public_boundary(usize index) const;
    // check_public_boundary(): panics with "byte index {index} is not an OsStr boundary" at the
    // caller unless is_public_boundary(index).
    void check_public_boundary(usize index, core::panic::CallSite where = core::panic::CallSite()) const {
        if (index == 0 || index == inner_.len()) return;
        if (!is_public_boundary(index)) [[unlikely]]
            detail::not_a_boundary(index, where.location());
    }

    // is_ascii(): every byte is below 0x80.
    bool is_ascii() const {
        for (u8 b : inner_)
            if (b >= 0x80) return false;
        return true;
    }
    // eq_ignore_ascii_case(): equal when ASCII letters are compared without case.
    LUMO_API bool eq_ignore_ascii_case(Slice other) const;
    // to_ascii_lowercase(), to_ascii_uppercase(): a copy with the ASCII letters mapped.
    inline Buf to_ascii_lowercase(core::panic::CallSite loc = core::panic::CallSite()) const;
    inline Buf to_ascii_uppercase(core::panic::CallSite loc = core::panic::CallSite()) const;

    friend bool operator==(Slice a, Slice b) {
        return a.len() == b.len() && (a.len() == 0 || __builtin_memcmp(a.data(), b.data(), a.len()) == 0);
    }
    friend ::std::strong_ordering operator<=>(Slice a, Slice b) {
        usize n = a.len() < b.len() ? a.len() : b.len();
        int c = n ? __builtin_memcmp(a.data(), b.data(), n) : 0;
        if (c != 0) return c < 0 ? ::std::strong_ordering::less : ::std::strong_ordering::greater;
        return a.len() <=> b.len();
    }

private:
    core::slice::Slice<u8> inner_;
};

// Buf: owned OS-string bytes in a Vec<u8> (same growth, capacity and failure rules).
class LUMO_OWNER Buf {
public:
    Buf() noexcept = default;
    static Buf with_capacity(usize capacity, core::panic::CallSite loc = core::panic::CallSite()) {
        return Buf(::lumo::alloc::vec::Vec<u8>::with_capacity(capacity, loc));
    }
    static Buf from_vec(::lumo::alloc::vec::Vec<u8>&& v) { return Buf(static_cast<::lumo::alloc::vec::Vec<u8>&&>(v)); }
    static Buf from_string(::lumo::alloc::string::String&& s) {
        return Buf(static_cast<::lumo::alloc::string::String&&>(s).into_bytes());
    }
    static Buf from_slice(Slice s, core::panic::CallSite loc = core::panic::CallSite()) {
        return Buf(::lumo::alloc::vec::Vec<u8>::from(s.as_encoded_bytes(), loc));
    }

    Slice as_slice() const LUMO_LIFETIMEBOUND { return Slice(inner_.as_slice()); }
    usize len() const { return inner_.len(); }
    usize capacity() const { return inner_.capacity(); }
    ::lumo::alloc::vec::Vec<u8> into_vec() && { return static_cast<::lumo::alloc::vec::Vec<u8>&&>(inner_); }
    // into_string(): the bytes as a String when they are UTF-8 (no copy), else this Buf back.
    LUMO_API core::result::Result<::lumo::alloc::string::String, Buf> into_string() &&;
    const ::lumo::alloc::vec::Vec<u8>& as_vec() const LUMO_LIFETIMEBOUND { return inner_; }
    // as_mut_vec(): the bytes for changing in place (any bytes are allowed).
    ::lumo::alloc::vec::Vec<u8>& as_mut_vec() LUMO_LIFETIMEBOUND { return inner_; }

    // push_slice(): appends bytes (which may be this Buf's own).
    void push_slice(Slice s, core::panic::CallSite loc = core::panic::CallSite()) {
        inner_.extend_from_slice(s.as_encoded_bytes(), loc);
    }
    void reserve(usize additional, core::panic::CallSite loc = core::panic::CallSite()) {
        inner_.reserve(additional, loc);
    }
    void reserve_exact(usize additional, core::panic::CallSite loc = core::panic::CallSite()) {
        inner_.reserve_exact(additional, loc);
    }
    void shrink_to_fit(core::panic::CallSite loc = core::panic::CallSite()) { inner_.shrink_to_fit(loc); }
    void shrink_to(usize min_capacity, core::panic::CallSite loc = core::panic::CallSite()) {
        inner_.shrink_to(min_capacity, loc);
    }
    void clear() { inner_.clear(); }
    // truncate(): keeps the first `len` bytes, which must end on a boundary (check_public_boundary,
    // so a length past the end panics too).
    void truncate(usize len, core::panic::CallSite where = core::panic::CallSite()) {
        as_slice().check_public_boundary(len, where);
        inner_.truncate(len);
    }
    void make_ascii_lowercase() { detail::make_ascii_lowercase(inner_.data(), inner_.len()); }
    void make_ascii_uppercase() { detail::make_ascii_uppercase(inner_.data(), inner_.len()); }
    // into_box(): the bytes in a block of exactly their length.
    ::lumo::alloc::boxed::BoxSlice<u8> into_box(core::panic::CallSite loc = core::panic::CallSite()) && {
        return static_cast<::lumo::alloc::vec::Vec<u8>&&>(inner_).into_boxed_slice(loc);
    }

private:
    explicit Buf(::lumo::alloc::vec::Vec<u8>&& v) noexcept : inner_(static_cast<::lumo::alloc::vec::Vec<u8>&&>(v)) {}
    ::lumo::alloc::vec::Vec<u8> inner_;
};

inline Buf Slice::to_ascii_lowercase(core::panic::CallSite loc) const {
    Buf b = Buf::from_slice(*this, loc);
    b.make_ascii_lowercase();
    return b;
}
inline Buf Slice::to_ascii_uppercase(core::panic::CallSite loc) const {
    Buf b = Buf::from_slice(*this, loc);
    b.make_ascii_uppercase();
    return b;
}

}  // namespace lumo::std::sys::os_str::bytes

namespace lumo::inline LUMO_ABI::alloc::raw_vec {
template <>
struct TriviallyRelocatable<::lumo::std::sys::os_str::bytes::Buf> : ::std::true_type {};
}  // namespace lumo::alloc::raw_vec

#pragma pop_macro("None")
