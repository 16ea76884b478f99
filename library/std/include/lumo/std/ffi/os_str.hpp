// OS strings: the byte strings the operating system takes and gives back (names, arguments,
// environment values). OsStr borrows them, OsString owns them; on this platform any bytes are
// allowed, so conversion to text is the only step that can fail.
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
#include <lumo/core/bstr/bstr.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/fmt/write.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/lossy.hpp>
#include <lumo/core/str/str.hpp>
#include <lumo/core/str/validation.hpp>
#include <lumo/std/sys/os_str/bytes.hpp>

#include <compare>
#include <utility>

namespace lumo::inline LUMO_ABI::std::ffi::os_str {

class OsString;
class Display;

// OsStr: borrowed OS-string bytes. Every text is one; any bytes make one (from_bytes()).
class LUMO_VIEW OsStr {
public:
    constexpr OsStr() = default;
    OsStr(Str s) : inner_(sys::os_str::bytes::Slice::from_str(s)) {}
    // From a NUL-terminated string (a literal); a null pointer panics at the caller.
    OsStr(const char* s LUMO_LIFETIMEBOUND, core::panic::CallSite where = core::panic::CallSite())
        : OsStr(Str(s, where)) {}
    OsStr(const ::lumo::alloc::string::String& s LUMO_LIFETIMEBOUND) : OsStr(s.as_str()) {}
    // from_bytes(): any bytes as an OS string. from_encoded_bytes_unchecked() is the same on
    // this platform, where every byte sequence is valid.
    static constexpr OsStr from_bytes(core::slice::Slice<u8> bytes) { return OsStr(sys::os_str::bytes::Slice(bytes)); }
    static constexpr OsStr from_encoded_bytes_unchecked(core::slice::Slice<u8> bytes) { return from_bytes(bytes); }
    static constexpr OsStr from_inner(sys::os_str::bytes::Slice inner) { return OsStr(inner); }

    constexpr core::slice::Slice<u8> as_bytes() const { return inner_.as_encoded_bytes(); }
    constexpr core::slice::Slice<u8> as_encoded_bytes() const { return inner_.as_encoded_bytes(); }
    constexpr const sys::os_str::bytes::Slice& as_inner() const { return inner_; }
    constexpr usize len() const { return inner_.len(); }
    constexpr bool is_empty() const { return inner_.is_empty(); }

    // to_str(): the text when the bytes are UTF-8; try_to_str(): the same with the Utf8Error of
    // the first invalid sequence.
    core::option::Option<Str> to_str() const { return inner_.to_str(); }
    core::result::Result<Str, core::str::Utf8Error> try_to_str() const { return inner_.try_to_str(); }
    // to_string_lossy(): the text with U+FFFD for each invalid sequence; borrowed (no allocation)
    // when the bytes are UTF-8.
    ::lumo::alloc::borrow::Cow<Str> to_string_lossy() const { return inner_.to_string_lossy(); }
    // to_os_string(): an owned copy.
    inline OsString to_os_string(core::panic::CallSite loc = core::panic::CallSite()) const;
    // display(): the display adapter (Display of an OsStr itself does the same).
    inline Display display() const;

    // split_at(): the bytes before and from `mid`, which must be a boundary
    // (sys::os_str::bytes::Slice::is_public_boundary: not inside a UTF-8 character, not past the
    // end); otherwise panics with "byte index {mid} is not an OsStr boundary" at the caller.
    ::std::pair<OsStr, OsStr> split_at(usize mid, core::panic::CallSite where = core::panic::CallSite()) const {
        inner_.check_public_boundary(mid, where);
        return split_unchecked(mid);
    }
    // split_at_checked(): the same, None where split_at() would panic.
    core::option::Option<::std::pair<OsStr, OsStr>> split_at_checked(usize mid) const {
        if (!inner_.is_public_boundary(mid)) return core::option::None;
        return split_unchecked(mid);
    }

    // is_ascii(): every byte is ASCII. eq_ignore_ascii_case(): equal, ASCII letters compared
    // without case.
    bool is_ascii() const { return inner_.is_ascii(); }
    bool eq_ignore_ascii_case(OsStr other) const { return inner_.eq_ignore_ascii_case(other.inner_); }
    // to_ascii_lowercase(), to_ascii_uppercase(): a copy with the ASCII letters mapped, every
    // other byte unchanged.
    inline OsString to_ascii_lowercase(core::panic::CallSite loc = core::panic::CallSite()) const;
    inline OsString to_ascii_uppercase(core::panic::CallSite loc = core::panic::CallSite()) const;

    // Comparison is of the bytes.
    friend bool operator==(OsStr a, OsStr b) { return a.inner_ == b.inner_; }
    friend bool operator==(OsStr a, Str b) { return a.inner_ == sys::os_str::bytes::Slice::from_str(b); }
    friend bool operator==(OsStr a, const char* b) { return a == Str(b); }
    friend ::std::strong_ordering operator<=>(OsStr a, OsStr b) { return a.inner_ <=> b.inner_; }

private:
    constexpr explicit OsStr(sys::os_str::bytes::Slice inner) : inner_(inner) {}
    ::std::pair<OsStr, OsStr> split_unchecked(usize mid) const {
        const u8* p = inner_.data();
        return {from_bytes(core::slice::Slice<u8>(p, mid)), from_bytes(core::slice::Slice<u8>(p + mid, len() - mid))};
    }

    sys::os_str::bytes::Slice inner_;
};

class BoxOsStr;

// OsString: owned OS-string bytes in a growable array (the Vec<u8> rules for growth, capacity
// and failures). It is a formatting sink: write_str() appends the text's bytes, so
// core::fmt::write() renders into it and never fails.
class LUMO_API OsString final : public core::fmt::Write {
public:
    OsString() noexcept = default;
    static OsString new_() noexcept { return OsString(); }
    static OsString with_capacity(usize capacity, core::panic::CallSite loc = core::panic::CallSite()) {
        return OsString(sys::os_str::bytes::Buf::with_capacity(capacity, loc));
    }
    // from(): a copy of an OS string (capacity exactly its length), or a String taken over
    // without copying.
    static OsString from(OsStr s, core::panic::CallSite loc = core::panic::CallSite()) {
        return OsString(sys::os_str::bytes::Buf::from_slice(s.as_inner(), loc));
    }
    static OsString from(::lumo::alloc::string::String&& s) {
        return OsString(sys::os_str::bytes::Buf::from_string(static_cast<::lumo::alloc::string::String&&>(s)));
    }
    // from_vec(): takes over bytes. from_encoded_bytes_unchecked() is the same on this platform.
    static OsString from_vec(::lumo::alloc::vec::Vec<u8>&& v) {
        return OsString(sys::os_str::bytes::Buf::from_vec(static_cast<::lumo::alloc::vec::Vec<u8>&&>(v)));
    }
    static OsString from_encoded_bytes_unchecked(::lumo::alloc::vec::Vec<u8>&& v) {
        return from_vec(static_cast<::lumo::alloc::vec::Vec<u8>&&>(v));
    }
    static OsString from_inner(sys::os_str::bytes::Buf&& b) { return OsString(static_cast<sys::os_str::bytes::Buf&&>(b)); }

    OsString(const OsString& o) : core::fmt::Write(), inner_(sys::os_str::bytes::Buf::from_slice(o.inner_.as_slice(), LUMO_HERE)) {}
    OsString& operator=(const OsString& o) {
        if (this != &o) inner_.as_mut_vec().clone_from(o.inner_.as_vec(), LUMO_HERE);
        return *this;
    }
    OsString(OsString&& o) noexcept : core::fmt::Write(), inner_(static_cast<sys::os_str::bytes::Buf&&>(o.inner_)) {}
    OsString& operator=(OsString&& o) noexcept {
        inner_ = static_cast<sys::os_str::bytes::Buf&&>(o.inner_);
        return *this;
    }
    ~OsString() = default;

    OsStr as_os_str() const LUMO_LIFETIMEBOUND { return OsStr::from_inner(inner_.as_slice()); }
    operator OsStr() const LUMO_LIFETIMEBOUND { return as_os_str(); }
    core::slice::Slice<u8> as_bytes() const LUMO_LIFETIMEBOUND { return inner_.as_slice().as_encoded_bytes(); }
    core::slice::Slice<u8> as_encoded_bytes() const LUMO_LIFETIMEBOUND { return as_bytes(); }
    const sys::os_str::bytes::Buf& as_inner() const LUMO_LIFETIMEBOUND { return inner_; }
    sys::os_str::bytes::Buf& as_mut_inner() LUMO_LIFETIMEBOUND { return inner_; }
    usize len() const { return inner_.len(); }
    bool is_empty() const { return inner_.len() == 0; }
    usize capacity() const { return inner_.capacity(); }
    core::option::Option<Str> to_str() const LUMO_LIFETIMEBOUND { return as_os_str().to_str(); }
    ::lumo::alloc::borrow::Cow<Str> to_string_lossy() const LUMO_LIFETIMEBOUND { return as_os_str().to_string_lossy(); }
    inline Display display() const LUMO_LIFETIMEBOUND;

    // into_vec(): the bytes, block and all. into_encoded_bytes() is the same.
    ::lumo::alloc::vec::Vec<u8> into_vec() && { return static_cast<sys::os_str::bytes::Buf&&>(inner_).into_vec(); }
    ::lumo::alloc::vec::Vec<u8> into_encoded_bytes() && { return static_cast<OsString&&>(*this).into_vec(); }
    // into_string(): the bytes as a String when they are UTF-8 (no copy), else this OsString back.
    core::result::Result<::lumo::alloc::string::String, OsString> into_string() && {
        auto r = static_cast<sys::os_str::bytes::Buf&&>(inner_).into_string();
        if (r.is_ok()) return core::result::Ok(static_cast<::lumo::alloc::string::String&&>(r.value_unchecked()));
        return core::result::Err(OsString(static_cast<sys::os_str::bytes::Buf&&>(r.error_unchecked())));
    }
    // into_boxed_os_str(): the bytes in a block of exactly their length; no more growth.
    inline BoxOsStr into_boxed_os_str(core::panic::CallSite loc = core::panic::CallSite()) &&;

    // push(): appends an OS string (which may be a view of this one).
    void push(OsStr s, core::panic::CallSite loc = core::panic::CallSite()) { inner_.push_slice(s.as_inner(), loc); }
    // write_str(): appends the text's bytes; never fails.
    core::fmt::Result write_str(Str s) override;

    void reserve(usize additional, core::panic::CallSite loc = core::panic::CallSite()) { inner_.reserve(additional, loc); }
    void reserve_exact(usize additional, core::panic::CallSite loc = core::panic::CallSite()) {
        inner_.reserve_exact(additional, loc);
    }
    void shrink_to_fit(core::panic::CallSite loc = core::panic::CallSite()) { inner_.shrink_to_fit(loc); }
    void shrink_to(usize min_capacity, core::panic::CallSite loc = core::panic::CallSite()) {
        inner_.shrink_to(min_capacity, loc);
    }
    void clear() { inner_.clear(); }
    // truncate(): keeps the first `len` bytes; `len` must be a boundary (OsStr::split_at() rule,
    // so past the end panics too) or "byte index {len} is not an OsStr boundary" panics.
    void truncate(usize len, core::panic::CallSite where = core::panic::CallSite()) { inner_.truncate(len, where); }
    void make_ascii_lowercase() { inner_.make_ascii_lowercase(); }
    void make_ascii_uppercase() { inner_.make_ascii_uppercase(); }

    friend bool operator==(const OsString& a, const OsString& b) { return a.as_os_str() == b.as_os_str(); }
    friend bool operator==(const OsString& a, OsStr b) { return a.as_os_str() == b; }
    friend bool operator==(const OsString& a, Str b) { return a.as_os_str() == b; }
    friend bool operator==(const OsString& a, const char* b) { return a.as_os_str() == Str(b); }
    friend ::std::strong_ordering operator<=>(const OsString& a, const OsString& b) {
        return a.as_os_str() <=> b.as_os_str();
    }
    friend ::std::strong_ordering operator<=>(const OsString& a, OsStr b) { return a.as_os_str() <=> b; }

private:
    explicit OsString(sys::os_str::bytes::Buf&& b) noexcept : inner_(static_cast<sys::os_str::bytes::Buf&&>(b)) {}

    sys::os_str::bytes::Buf inner_;
};

// BoxOsStr: OS-string bytes in a block of exactly their length (OsString::into_boxed_os_str()).
class LUMO_OWNER BoxOsStr {
public:
    BoxOsStr() noexcept = default;
    explicit BoxOsStr(::lumo::alloc::boxed::BoxSlice<u8>&& b) : bytes_(static_cast<::lumo::alloc::boxed::BoxSlice<u8>&&>(b)) {}
    OsStr as_os_str() const LUMO_LIFETIMEBOUND { return OsStr::from_bytes(bytes_.as_slice()); }
    operator OsStr() const LUMO_LIFETIMEBOUND { return as_os_str(); }
    usize len() const { return bytes_.len(); }
    // into_os_string(): the bytes as an OsString of the same block.
    OsString into_os_string() && {
        return OsString::from_vec(static_cast<::lumo::alloc::boxed::BoxSlice<u8>&&>(bytes_).into_vec());
    }
    friend bool operator==(const BoxOsStr& a, const BoxOsStr& b) { return a.as_os_str() == b.as_os_str(); }

private:
    ::lumo::alloc::boxed::BoxSlice<u8> bytes_;
};

// Display: the display adapter of an OS string (OsStr::display()).
class LUMO_VIEW Display {
public:
    explicit Display(OsStr s) : s_(s) {}
    OsStr os_str() const { return s_; }

private:
    OsStr s_;
};

inline OsString OsStr::to_os_string(core::panic::CallSite loc) const { return OsString::from(*this, loc); }
inline Display OsStr::display() const { return Display(*this); }
inline OsString OsStr::to_ascii_lowercase(core::panic::CallSite loc) const {
    return OsString::from_inner(inner_.to_ascii_lowercase(loc));
}
inline OsString OsStr::to_ascii_uppercase(core::panic::CallSite loc) const {
    return OsString::from_inner(inner_.to_ascii_uppercase(loc));
}
inline Display OsString::display() const { return Display(as_os_str()); }
inline BoxOsStr OsString::into_boxed_os_str(core::panic::CallSite loc) && {
    return BoxOsStr(static_cast<sys::os_str::bytes::Buf&&>(inner_).into_box(loc));
}

}  // namespace lumo::std::ffi::os_str

namespace lumo::inline LUMO_ABI::std::ffi {
using os_str::BoxOsStr;
using os_str::OsStr;
using os_str::OsString;
}  // namespace lumo::std::ffi

namespace lumo::inline LUMO_ABI::alloc::raw_vec {
template <>
struct TriviallyRelocatable<::lumo::std::ffi::os_str::OsString> : ::std::true_type {};
template <>
struct TriviallyRelocatable<::lumo::std::ffi::os_str::BoxOsStr> : ::std::true_type {};
}  // namespace lumo::alloc::raw_vec

namespace lumo::inline LUMO_ABI::core::fmt {
// Display of an OS string: its valid UTF-8 runs, and one U+FFFD for each invalid sequence
// (never the invalid bytes), width and precision honoured as for a text. Debug: quoted, with
// the escapes of a text's Debug and each invalid byte as \xNN in upper case.
template <>
struct Display<::lumo::std::ffi::os_str::OsStr> {
    static Result fmt(const ::lumo::std::ffi::os_str::OsStr& s, Formatter& f) {
        return Display<bstr::ByteStr>::fmt(bstr::ByteStr(s.as_bytes()), f);
    }
};
template <>
struct Debug<::lumo::std::ffi::os_str::OsStr> {
    static Result fmt(const ::lumo::std::ffi::os_str::OsStr& s, Formatter& f) {
        return Debug<str::lossy::Debug>::fmt(str::lossy::Debug(s.as_bytes()), f);
    }
};
template <>
struct Display<::lumo::std::ffi::os_str::OsString> {
    static Result fmt(const ::lumo::std::ffi::os_str::OsString& s, Formatter& f) {
        return Display<::lumo::std::ffi::os_str::OsStr>::fmt(s.as_os_str(), f);
    }
};
template <>
struct Debug<::lumo::std::ffi::os_str::OsString> {
    static Result fmt(const ::lumo::std::ffi::os_str::OsString& s, Formatter& f) {
        return Debug<::lumo::std::ffi::os_str::OsStr>::fmt(s.as_os_str(), f);
    }
};
template <>
struct Debug<::lumo::std::ffi::os_str::BoxOsStr> {
    static Result fmt(const ::lumo::std::ffi::os_str::BoxOsStr& s, Formatter& f) {
        return Debug<::lumo::std::ffi::os_str::OsStr>::fmt(s.as_os_str(), f);
    }
};
template <>
struct Display<::lumo::std::ffi::os_str::Display> {
    static Result fmt(const ::lumo::std::ffi::os_str::Display& d, Formatter& f) {
        return Display<::lumo::std::ffi::os_str::OsStr>::fmt(d.os_str(), f);
    }
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
