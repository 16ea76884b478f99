// Str itself: borrowed UTF-8 text, a pointer and a byte length, never NUL-terminated.
//
// This header holds the class with every member declared, so that the vocabulary headers below
// the text operations (Option, Result) can take texts by value. The members that need those
// vocabulary types (iteration, searching, trimming) are defined in <lumo/core/str/str.hpp>,
// which is what programs include.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>

#include <compare>

namespace lumo::inline LUMO_ABI::core::option {
template <class T>
class Option;
}

namespace lumo::inline LUMO_ABI::core::str {

class Str;

namespace detail {
// null_text(): "attempted to make a text from a null pointer".
[[noreturn]] LUMO_API void null_text(const panic::Location& loc);
}  // namespace detail

namespace iter {
class Chars;
class CharIndices;
}  // namespace iter

// slice_error_fail(): the panic of slicing `s` from `begin` to `end` where that is out of
// bounds, reversed or not on character boundaries; the first of these five messages that
// applies, at `loc`:
//   "start byte index {begin} is out of bounds for string of length {len}"
//   "end byte index {end} is out of bounds for string of length {len}"
//   "byte range starts at {begin} but ends at {end}"
//   "start byte index {begin} is not a char boundary; it is inside {c:?} (bytes {a..b:?} of string)"
//   "end byte index {end} is not a char boundary; it is inside {c:?} (bytes {a..b:?} of string)"
// The text itself is never shown.
[[noreturn]] LUMO_API void slice_error_fail(Str s, usize begin, usize end, const panic::Location& loc);
// slice_error_fail_rt(): the same; what slice_error_fail() runs.
[[noreturn]] LUMO_API void slice_error_fail_rt(Str s, usize begin, usize end, const panic::Location& loc);
// slice_error_fail_ct(): what a bad slice in constant evaluation reaches: not constexpr, so the
// build stops there naming it; called at run time it panics with "failed to slice string".
[[noreturn]] LUMO_API void slice_error_fail_ct(const panic::Location& loc);

class LUMO_VIEW Str {
public:
    constexpr Str() : ptr_(""), len_(0) {}
    // From a NUL-terminated string (a literal, or a C string that must be UTF-8); its length is
    // computed (at build time for a literal). A null pointer panics at the caller's position.
    constexpr Str(const char* s LUMO_LIFETIMEBOUND, panic::CallSite where = panic::CallSite()) : ptr_(s), len_(0) {
        if (s == nullptr) [[unlikely]]
            detail::null_text(where.location());
        len_ = __builtin_strlen(s);
    }
    // From bytes known to be UTF-8.
    constexpr Str(const char* p LUMO_LIFETIMEBOUND, usize n) : ptr_(p), len_(n) {}

    // from_array(): the text of a char array up to its first NUL (or all of it).
    template <usize N>
    static constexpr Str from_array(const char (&a LUMO_LIFETIMEBOUND)[N]) {
        usize n = 0;
        while (n < N && a[n] != 0) ++n;
        return Str(a, n);
    }

    // from_utf8_unchecked(): the caller guarantees that the bytes are UTF-8.
    static Str from_utf8_unchecked(slice::Slice<u8> b) {
        return Str(reinterpret_cast<const char*>(b.data()), b.len());
    }

    constexpr usize len() const { return len_; }
    constexpr bool is_empty() const { return len_ == 0; }
    constexpr const char* data() const { return ptr_; }
    const u8* as_ptr() const { return reinterpret_cast<const u8*>(ptr_); }
    slice::Slice<u8> as_bytes() const { return slice::Slice<u8>(as_ptr(), len_); }
    // byte_unchecked(): the byte at i; the caller has checked i < len().
    constexpr u8 byte_unchecked(usize i) const { return static_cast<u8>(ptr_[i]); }

    // slice_unchecked(): the bytes start..end; the caller keeps them in range and on character
    // boundaries.
    constexpr Str slice_unchecked(usize start, usize end) const { return Str(ptr_ + start, end - start); }

    // is_char_boundary(): byte offset i starts a character or is the end (0 always is).
    constexpr bool is_char_boundary(usize i) const {
        if (i == 0) return true;
        if (i < len_) return static_cast<i8>(ptr_[i]) >= -0x40;
        return i == len_;
    }
    // floor_char_boundary(): the largest boundary at or below i (len() for i past the end).
    constexpr usize floor_char_boundary(usize i) const {
        if (i >= len_) return len_;
        while (!is_char_boundary(i)) --i;
        return i;
    }
    // ceil_char_boundary(): the smallest boundary at or above i (len() for i past the end).
    constexpr usize ceil_char_boundary(usize i) const {
        if (i > len_) return len_;
        while (!is_char_boundary(i)) ++i;
        return i;
    }

    // slice(): the text from byte start to byte end. Panics (slice_error_fail, at the caller)
    // unless start <= end <= len() and both are character boundaries.
    constexpr Str slice(usize start, usize end, const panic::Location& loc = panic::Location::caller()) const {
        if (start <= end && is_char_boundary(start) && is_char_boundary(end)) [[likely]]
            return Str(ptr_ + start, end - start);
        if (__builtin_is_constant_evaluated()) slice_error_fail_ct(loc);
        slice_error_fail(*this, start, end, loc);
    }
    // slice_from() and slice_to(): slice(start, len()) and slice(0, end).
    constexpr Str slice_from(usize start, const panic::Location& loc = panic::Location::caller()) const {
        return slice(start, len_, loc);
    }
    constexpr Str slice_to(usize end, const panic::Location& loc = panic::Location::caller()) const {
        return slice(0, end, loc);
    }
    // get(): the text from start to end, or None where slice() would panic.
    constexpr option::Option<Str> get(usize start, usize end) const;

    // chars(): the characters, from either end. char_indices(): the same with each one's byte
    // offset.
    iter::Chars chars() const LUMO_LIFETIMEBOUND;
    iter::CharIndices char_indices() const LUMO_LIFETIMEBOUND;

    // Searching. A pattern is a character (Char; a plain char is refused), a text (Str, a
    // literal, a String) or a predicate `bool(Char)`. Positions are byte offsets, always on
    // character boundaries; matches do not overlap.
    //
    // contains(), starts_with(), ends_with(): whether the pattern occurs anywhere, at the start,
    // at the end (the empty text occurs everywhere).
    template <class P>
    bool contains(const P& pat) const;
    template <class P>
    bool starts_with(const P& pat) const;
    template <class P>
    bool ends_with(const P& pat) const;
    // find() and rfind(): the start of the first and of the last match, or None.
    template <class P>
    option::Option<usize> find(const P& pat) const;
    template <class P>
    option::Option<usize> rfind(const P& pat) const;
    // split(): the pieces between matches, front to back (n matches give n + 1 pieces, empty
    // ones included); rsplit() back to front. splitn() and rsplitn(): at most n pieces, the last
    // one the rest of the text.
    template <class P>
    auto split(const P& pat) const LUMO_LIFETIMEBOUND;
    template <class P>
    auto rsplit(const P& pat) const LUMO_LIFETIMEBOUND;
    template <class P>
    auto splitn(usize n, const P& pat) const LUMO_LIFETIMEBOUND;
    template <class P>
    auto rsplitn(usize n, const P& pat) const LUMO_LIFETIMEBOUND;
    // matches() and rmatches(): the matched texts, front to back and back to front;
    // match_indices(): each with its start.
    template <class P>
    auto matches(const P& pat) const LUMO_LIFETIMEBOUND;
    template <class P>
    auto rmatches(const P& pat) const LUMO_LIFETIMEBOUND;
    template <class P>
    auto match_indices(const P& pat) const LUMO_LIFETIMEBOUND;
    // split_once() and rsplit_once(): the text before and after the first (last) match.
    template <class P>
    auto split_once(const P& pat) const LUMO_LIFETIMEBOUND;
    template <class P>
    auto rsplit_once(const P& pat) const LUMO_LIFETIMEBOUND;
    // strip_prefix() and strip_suffix(): the text without one match at the start (end), or
    // None when it does not start (end) with the pattern.
    template <class P>
    option::Option<Str> strip_prefix(const P& pat) const LUMO_LIFETIMEBOUND;
    template <class P>
    option::Option<Str> strip_suffix(const P& pat) const LUMO_LIFETIMEBOUND;

    // Trimming. trim(), trim_start(), trim_end(): without the White_Space characters at both
    // ends, the start, the end.
    LUMO_API Str trim() const LUMO_LIFETIMEBOUND;
    LUMO_API Str trim_start() const LUMO_LIFETIMEBOUND;
    LUMO_API Str trim_end() const LUMO_LIFETIMEBOUND;
    // trim_matches(): without every match at both ends (a character or a predicate: a text
    // matched from both ends could overlap itself). trim_start_matches(), trim_end_matches():
    // without the matches at the start, at the end, repeatedly; an empty text removes nothing.
    template <class P>
    Str trim_matches(const P& pat) const LUMO_LIFETIMEBOUND;
    template <class P>
    Str trim_start_matches(const P& pat) const LUMO_LIFETIMEBOUND;
    template <class P>
    Str trim_end_matches(const P& pat) const LUMO_LIFETIMEBOUND;

    friend constexpr bool operator==(Str a, Str b) {
        if (a.len_ != b.len_) return false;
        return a.len_ == 0 || __builtin_memcmp(a.ptr_, b.ptr_, a.len_) == 0;
    }
    friend constexpr ::std::strong_ordering operator<=>(Str a, Str b) {
        usize n = a.len_ < b.len_ ? a.len_ : b.len_;
        int c = n ? __builtin_memcmp(a.ptr_, b.ptr_, n) : 0;
        if (c != 0) return c < 0 ? ::std::strong_ordering::less : ::std::strong_ordering::greater;
        return a.len_ <=> b.len_;
    }

private:
    const char* ptr_;
    usize len_;
};

}  // namespace lumo::core::str

namespace lumo {
using core::str::Str;
}
