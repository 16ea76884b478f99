// Str: borrowed UTF-8 text, a pointer and a byte length, never NUL-terminated.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>

#include <compare>

namespace lumo::inline LUMO_ABI::core::str {

namespace detail {
// null_text(): "attempted to make a text from a null pointer".
[[noreturn]] LUMO_API void null_text(const panic::Location& loc);
}  // namespace detail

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
