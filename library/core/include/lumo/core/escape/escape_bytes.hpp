// The bytes of one escape in a fixed buffer, what every escape iterator holds: a character's
// (char_::escape_debug and the rest) and a byte's (ascii::escape_default). Nothing is allocated.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/str/str_type.hpp>

namespace lumo::inline LUMO_ABI::core::escape {

// EscapeBytes<N, Item>: at most N ASCII bytes and the part of them not yet taken, from either
// end, each taken as an Item (a character for the escape of a character, a byte for a byte's).
template <usize N, class Item>
class EscapeBytes {
    static_assert(N >= 2 && N < 256, "an escape is a few bytes");

public:
    // An escape with nothing left.
    constexpr EscapeBytes() : buf_{}, start_(0), end_(0) {}

    // ascii(): one printable ASCII character as itself.
    static constexpr EscapeBytes ascii(char c) {
        EscapeBytes e;
        e.buf_[0] = c;
        e.end_ = 1;
        return e;
    }
    // backslash(): a backslash and one letter ("\n", "\\", "\'").
    static constexpr EscapeBytes backslash(char c) {
        EscapeBytes e;
        e.buf_[0] = '\\';
        e.buf_[1] = c;
        e.end_ = 2;
        return e;
    }
    // hex_byte(): "\x" and the byte's two hexadecimal digits, lower or upper case.
    static constexpr EscapeBytes hex_byte(u8 b, bool upper_case = false)
        requires(N >= 4)
    {
        const char* digits = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
        EscapeBytes e;
        e.buf_[0] = '\\';
        e.buf_[1] = 'x';
        e.buf_[2] = digits[b >> 4];
        e.buf_[3] = digits[b & 15];
        e.end_ = 4;
        return e;
    }
    // unicode(): "\u{", the value in lower-case hexadecimal without leading zeros, "}"; room
    // for the 8 digits of any u32, so that a value that is no character shows as it is.
    static constexpr EscapeBytes unicode(u32 v)
        requires(N >= 12)
    {
        EscapeBytes e;
        u32 digits = 1;
        while (digits < 8 && (v >> (4 * digits)) != 0) ++digits;
        e.buf_[0] = '\\';
        e.buf_[1] = 'u';
        e.buf_[2] = '{';
        for (u32 k = 0; k < digits; ++k) e.buf_[3 + k] = "0123456789abcdef"[(v >> (4 * (digits - 1 - k))) & 0xF];
        e.buf_[3 + digits] = '}';
        e.end_ = static_cast<u8>(4 + digits);
        return e;
    }

    constexpr option::Option<Item> next() {
        if (start_ == end_) return option::Option<Item>();
        return static_cast<Item>(static_cast<u8>(buf_[start_++]));
    }
    constexpr option::Option<Item> next_back() {
        if (start_ == end_) return option::Option<Item>();
        return static_cast<Item>(static_cast<u8>(buf_[--end_]));
    }
    constexpr usize len() const { return static_cast<usize>(end_ - start_); }
    // as_str(): the bytes not yet taken.
    constexpr str::Str as_str() const LUMO_LIFETIMEBOUND { return str::Str(buf_ + start_, len()); }

private:
    char buf_[N];
    u8 start_;
    u8 end_;
};

}  // namespace lumo::core::escape
