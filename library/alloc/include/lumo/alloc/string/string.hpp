// String: growable UTF-8 text on the heap, a byte Vec whose bytes are always valid UTF-8.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/alloc/collections/try_reserve_error.hpp>
#include <lumo/alloc/raw_vec/raw_vec.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/debug.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/fmt/write.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/str.hpp>
#include <lumo/core/str/validation.hpp>

#include <compare>
#include <cstring>
#include <initializer_list>

namespace lumo::inline LUMO_ABI::alloc::string {

using ::lumo::alloc::collections::TryReserveError;
using ::lumo::core::panic::Location;

namespace detail {
// truncate_not_on_boundary(): "assertion failed: self.is_char_boundary(new_len)".
[[noreturn]] LUMO_API void truncate_not_on_boundary(const Location& loc);
}  // namespace detail

class String;

// FromUtf8Error: bytes that String::from_utf8() refused, given back, and where they stopped being
// UTF-8. Display is that of the Utf8Error.
class FromUtf8Error {
public:
    FromUtf8Error(vec::Vec<u8>&& bytes, core::str::Utf8Error error)
        : bytes_(static_cast<vec::Vec<u8>&&>(bytes)), error_(error) {}
    core::slice::Slice<u8> as_bytes() const LUMO_LIFETIMEBOUND { return bytes_.as_slice(); }
    // into_bytes(): the bytes, block and all.
    vec::Vec<u8> into_bytes() && { return static_cast<vec::Vec<u8>&&>(bytes_); }
    const core::str::Utf8Error& utf8_error() const { return error_; }
    // into_utf8_lossy(): the bytes as text, each invalid sequence replaced by U+FFFD; the valid
    // prefix is copied without validating it again.
    LUMO_API String into_utf8_lossy() &&;

private:
    vec::Vec<u8> bytes_;
    core::str::Utf8Error error_;
};

// FromUtf16Error: why String::from_utf16() (and the le/be forms) refused the input.
class FromUtf16Error {
public:
    enum class Kind : u8 { LoneSurrogate = 0, OddBytes = 1 };
    constexpr explicit FromUtf16Error(Kind k) : kind_(k) {}
    constexpr Kind kind() const { return kind_; }
    friend constexpr bool operator==(const FromUtf16Error&, const FromUtf16Error&) = default;

private:
    Kind kind_;
};

}  // namespace lumo::alloc::string

namespace lumo::inline LUMO_ABI::alloc::borrow {
template <class B>
class Cow;
}  // namespace lumo::alloc::borrow

namespace lumo::inline LUMO_ABI::alloc::string {

// String: the text's bytes in a Vec<u8> (same growth and capacity rules). Every operation keeps
// the bytes valid UTF-8. Capacity overflow panics with "capacity overflow"; allocation failure
// ends the process; the try_ forms return TryReserveError.
class LUMO_OWNER String {
public:
    // An empty String owns no block.
    String() noexcept = default;
    static String new_() noexcept { return String(); }
    // with_capacity(): room for exactly `capacity` bytes.
    static String with_capacity(usize capacity, raw_vec::CallSite loc = raw_vec::CallSite()) {
        return String(vec::Vec<u8>::with_capacity(capacity, loc));
    }
    static core::result::Result<String, TryReserveError> try_with_capacity(usize capacity) {
        auto r = vec::Vec<u8>::try_with_capacity(capacity);
        if (r.is_err()) return core::result::Err(r.error_unchecked());
        return core::result::Ok(String(static_cast<vec::Vec<u8>&&>(r.value_unchecked())));
    }
    // from(): a copy of the text, capacity exactly its length.
    static String from(Str s, raw_vec::CallSite loc = raw_vec::CallSite()) {
        return String(vec::Vec<u8>::from(s.as_bytes(), loc));
    }
    // from(): the text of a boxed text, taking over its block.
    static String from(boxed::BoxStr&& s) {
        return String(vec::Vec<u8>::from(static_cast<boxed::BoxStr&&>(s).into_boxed_bytes()));
    }
    // from_utf8(): takes over the bytes when they are UTF-8 (no copy); otherwise FromUtf8Error
    // gives them back with the Utf8Error.
    LUMO_API static core::result::Result<String, FromUtf8Error> from_utf8(vec::Vec<u8>&& bytes);
    // from_utf8_lossy(): the bytes as text with each invalid sequence (Utf8Chunks) replaced by
    // U+FFFD: the input itself, borrowed, when nothing needs replacing (no allocation), else a
    // new String with capacity for the input's length.
    LUMO_API static borrow::Cow<Str> from_utf8_lossy(core::slice::Slice<u8> bytes);
    // from_utf8_lossy_owned(): the same, consuming the bytes: valid bytes are taken over.
    LUMO_API static String from_utf8_lossy_owned(vec::Vec<u8>&& bytes);
    // from_utf16(): the text of UTF-16 units; FromUtf16Error (a lone surrogate) at the first
    // unpaired surrogate. from_utf16_lossy(): each unpaired surrogate becomes U+FFFD.
    LUMO_API static core::result::Result<String, FromUtf16Error> from_utf16(core::slice::Slice<u16> units);
    LUMO_API static String from_utf16_lossy(core::slice::Slice<u16> units);
    // from_utf16le() and from_utf16be(): the same from bytes in that order; an odd number of bytes
    // fails at once (FromUtf16Error, odd number of bytes). The lossy forms end such input with one
    // more U+FFFD for the stray byte.
    LUMO_API static core::result::Result<String, FromUtf16Error> from_utf16le(core::slice::Slice<u8> bytes);
    LUMO_API static core::result::Result<String, FromUtf16Error> from_utf16be(core::slice::Slice<u8> bytes);
    LUMO_API static String from_utf16le_lossy(core::slice::Slice<u8> bytes);
    LUMO_API static String from_utf16be_lossy(core::slice::Slice<u8> bytes);
    // from_utf8_unchecked(): takes over bytes that the caller knows to be UTF-8.
    static String from_utf8_unchecked(vec::Vec<u8>&& bytes) { return String(static_cast<vec::Vec<u8>&&>(bytes)); }
    // concat(): the texts one after the other; the total length (saturating) is reserved once.
    LUMO_API static String concat(core::slice::Slice<Str> parts, raw_vec::CallSite loc = raw_vec::CallSite());
    static String concat(::std::initializer_list<Str> parts, raw_vec::CallSite loc = raw_vec::CallSite()) {
        return concat(core::slice::Slice<Str>(parts.begin(), parts.size()), loc);
    }

    // Copying gives a block of exactly len() bytes.
    String(const String& o) = default;
    // Copy assignment is clone_from(); an operator has no caller position to report.
    String& operator=(const String& o) {
        clone_from(o, LUMO_HERE);
        return *this;
    }
    String(String&&) noexcept = default;
    String& operator=(String&&) noexcept = default;
    ~String() = default;

    // clone_from(): makes this a copy of `o`, reusing this block when its capacity suffices
    // (reserving by the amortized rule otherwise).
    void clone_from(const String& o, raw_vec::CallSite loc = raw_vec::CallSite()) { vec_.clone_from(o.vec_, loc); }

    usize len() const { return vec_.len(); }
    bool is_empty() const { return vec_.is_empty(); }
    usize capacity() const { return vec_.capacity(); }
    Str as_str() const LUMO_LIFETIMEBOUND { return Str(reinterpret_cast<const char*>(vec_.data()), vec_.len()); }
    operator Str() const LUMO_LIFETIMEBOUND { return as_str(); }
    const u8* as_ptr() const LUMO_LIFETIMEBOUND { return vec_.data(); }
    core::slice::Slice<u8> as_bytes() const LUMO_LIFETIMEBOUND { return vec_.as_slice(); }
    // as_mut_vec(): the bytes for changing in place; the caller keeps them UTF-8.
    vec::Vec<u8>& as_mut_vec() LUMO_LIFETIMEBOUND { return vec_; }
    // into_bytes(): the bytes, block and all.
    vec::Vec<u8> into_bytes() && { return static_cast<vec::Vec<u8>&&>(vec_); }
    // into_boxed_str(): the text in a block of exactly len() bytes (reallocated when the capacity
    // is larger; none for the empty text).
    boxed::BoxStr into_boxed_str(raw_vec::CallSite loc = raw_vec::CallSite()) && {
        return boxed::BoxStr::from_utf8_unchecked(static_cast<vec::Vec<u8>&&>(vec_).into_boxed_slice(loc));
    }

    // push_str(): appends the text (which may be a view of this String's own bytes).
    void push_str(Str s, raw_vec::CallSite where = raw_vec::CallSite()) {
        usize n = s.len();
        usize len = vec_.len();
        if (vec_.capacity() - len < n) [[unlikely]]
            return push_str_grow(s, where);
        ::std::memcpy(vec_.data() + len, s.data(), n);
        vec_.set_len(len + n);
    }
    // push(): appends the UTF-8 form of `c`; a value that is not a Unicode scalar (a surrogate
    // or above U+10FFFF) panics with "character {:#x} is not a Unicode scalar value".
    void push(Char c, raw_vec::CallSite where = raw_vec::CallSite()) {
        u32 v = static_cast<u32>(c);
        if (v < 0x80) return vec_.push(static_cast<u8>(v), where);
        char buf[4];
        push_str(Str(buf, core::fmt::encode_utf8(c, buf, where)), where);
    }
    // pop(): removes and returns the last character; None when empty.
    LUMO_API core::option::Option<Char> pop();
    // truncate(): keeps the first `new_len` bytes; nothing when new_len >= len(). Panics with
    // "assertion failed: self.is_char_boundary(new_len)" inside a character.
    void truncate(usize new_len, raw_vec::CallSite loc = raw_vec::CallSite()) {
        if (new_len >= vec_.len()) return;
        if (!is_char_boundary(new_len)) [[unlikely]]
            detail::truncate_not_on_boundary(loc.location());
        vec_.truncate(new_len);
    }
    void clear() { vec_.clear(); }
    // is_char_boundary(): byte offset `i` starts a character or is the end.
    bool is_char_boundary(usize i) const {
        if (i == 0) return true;
        if (i < vec_.len()) return static_cast<i8>(vec_.data()[i]) >= -0x40;
        return i == vec_.len();
    }

    // reserve(): room for at least `additional` more bytes, amortized.
    void reserve(usize additional, raw_vec::CallSite loc = raw_vec::CallSite()) { vec_.reserve(additional, loc); }
    // reserve_exact(): room for exactly `additional` more bytes when growing.
    void reserve_exact(usize additional, raw_vec::CallSite loc = raw_vec::CallSite()) {
        vec_.reserve_exact(additional, loc);
    }
    core::result::Result<void, TryReserveError> try_reserve(usize additional) { return vec_.try_reserve(additional); }
    core::result::Result<void, TryReserveError> try_reserve_exact(usize additional) {
        return vec_.try_reserve_exact(additional);
    }
    void shrink_to_fit(raw_vec::CallSite loc = raw_vec::CallSite()) { vec_.shrink_to_fit(loc); }
    void shrink_to(usize min_capacity, raw_vec::CallSite loc = raw_vec::CallSite()) { vec_.shrink_to(min_capacity, loc); }

    friend bool operator==(const String& a, const String& b) { return a.as_str() == b.as_str(); }
    friend bool operator==(const String& a, Str b) { return a.as_str() == b; }
    friend bool operator==(const String& a, const char* b) { return a.as_str() == Str(b); }
    friend ::std::strong_ordering operator<=>(const String& a, const String& b) { return a.as_str() <=> b.as_str(); }
    friend ::std::strong_ordering operator<=>(const String& a, Str b) { return a.as_str() <=> b; }

private:
    explicit String(vec::Vec<u8>&& v) noexcept : vec_(static_cast<vec::Vec<u8>&&>(v)) {}
    // The source may lie in this String's own block, which is about to move.
    [[gnu::noinline]] void push_str_grow(Str s, raw_vec::CallSite where) {
        vec_.extend_from_slice(s.as_bytes(), where);
    }

    vec::Vec<u8> vec_;
};

// StringWriter: a fmt::Write that appends to a String. Never fails.
class LUMO_API StringWriter final : public core::fmt::Write {
public:
    explicit StringWriter(String& s) : s_(&s) {}
    core::fmt::Result write_str(Str s) override;
    core::fmt::Result write_char(Char c) override;
    String& string() const { return *s_; }

private:
    String* s_;
};

}  // namespace lumo::alloc::string

namespace lumo::inline LUMO_ABI::alloc::boxed {
inline string::String BoxStr::into_string() && { return string::String::from(static_cast<BoxStr&&>(*this)); }
}  // namespace lumo::alloc::boxed

namespace lumo::inline LUMO_ABI::alloc::raw_vec {
template <>
struct TriviallyRelocatable<string::String> : ::std::true_type {};
}  // namespace lumo::alloc::raw_vec

namespace lumo::inline LUMO_ABI::core::fmt {
// A String displays as its text (padded) and debugs as a quoted, escaped text.
template <>
struct Display<::lumo::alloc::string::String> {
    static Result fmt(const ::lumo::alloc::string::String& s, Formatter& f) { return f.pad(s.as_str()); }
};
template <>
struct Debug<::lumo::alloc::string::String> {
    static Result fmt(const ::lumo::alloc::string::String& s, Formatter& f) { return Debug<Str>::fmt(s.as_str(), f); }
};
// FromUtf8Error displays as its Utf8Error; FromUtf16Error as "invalid utf-16: lone surrogate
// found" or "invalid utf-16: odd number of bytes".
template <>
struct Display<::lumo::alloc::string::FromUtf8Error> {
    static Result fmt(const ::lumo::alloc::string::FromUtf8Error& e, Formatter& f) {
        return Display<str::Utf8Error>::fmt(e.utf8_error(), f);
    }
};
template <>
struct Debug<::lumo::alloc::string::FromUtf8Error> {
    LUMO_API static Result fmt(const ::lumo::alloc::string::FromUtf8Error& e, Formatter& f);
};
template <>
struct Display<::lumo::alloc::string::FromUtf16Error> {
    LUMO_API static Result fmt(const ::lumo::alloc::string::FromUtf16Error& e, Formatter& f);
};
template <>
struct Debug<::lumo::alloc::string::FromUtf16Error> {
    LUMO_API static Result fmt(const ::lumo::alloc::string::FromUtf16Error& e, Formatter& f);
};
template <>
struct Debug<::lumo::alloc::boxed::BoxStr> {
    static Result fmt(const ::lumo::alloc::boxed::BoxStr& s, Formatter& f) { return Debug<Str>::fmt(s.as_str(), f); }
};
}  // namespace lumo::core::fmt

#include <lumo/alloc/borrow/cow.hpp>
