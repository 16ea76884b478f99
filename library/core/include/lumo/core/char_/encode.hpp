// Encoding one character as UTF-8 or UTF-16. The raw forms write a value the caller knows to be
// a Unicode scalar; the checked forms check the value and the room in the destination.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/str_type.hpp>

namespace lumo::inline LUMO_ABI::core::char_ {

// MAX_LEN_UTF8 and MAX_LEN_UTF16: the most units one character takes.
inline constexpr usize MAX_LEN_UTF8 = 4;
inline constexpr usize MAX_LEN_UTF16 = 2;

// len_utf8() and len_utf16(): how many bytes (16-bit units) the character takes.
constexpr usize len_utf8(Char c) {
    u32 v = static_cast<u32>(c);
    return v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : 4;
}
constexpr usize len_utf16(Char c) { return static_cast<u32>(c) < 0x10000 ? 1 : 2; }

// encode_utf8_raw(): the UTF-8 form of `code` into dst (room for len_utf8() bytes); returns its
// length. Below 0x80 one byte; below 0x800 110xxxxx 10xxxxxx; below 0x10000 three bytes; else
// four.
constexpr usize encode_utf8_raw(u32 code, char* dst) {
    if (code < 0x80) {
        dst[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        dst[0] = static_cast<char>(0xC0 | (code >> 6));
        dst[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        dst[0] = static_cast<char>(0xE0 | (code >> 12));
        dst[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        dst[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    dst[0] = static_cast<char>(0xF0 | (code >> 18));
    dst[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    dst[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    dst[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

// encode_utf16_raw(): the UTF-16 form of `code` into dst (room for len_utf16() units); returns
// its length: one unit below 0x10000, else a high and a low surrogate.
constexpr usize encode_utf16_raw(u32 code, u16* dst) {
    if (code < 0x10000) {
        dst[0] = static_cast<u16>(code);
        return 1;
    }
    code -= 0x10000;
    dst[0] = static_cast<u16>(0xD800 | (code >> 10));
    dst[1] = static_cast<u16>(0xDC00 | (code & 0x3FF));
    return 2;
}

namespace detail {
// encode_fail(): "encode_utf{8,16}: need {n} units to encode U+{c:04X}, but the buffer has {len}",
// or the scalar-value panic of a value that is not one.
[[noreturn]] LUMO_API void encode_fail(u32 bits, u32 code, usize need, usize len, const panic::Location& loc);
}  // namespace detail

// encode_utf8(): the UTF-8 form of c written to the front of dst, returned as text. Panics at
// the caller when c is not a Unicode scalar value or dst is too short.
inline str::Str encode_utf8(Char c, slice::SliceMut<u8> dst, const panic::Location& loc = panic::Location::caller()) {
    u32 v = static_cast<u32>(c);
    usize need = len_utf8(c);
    if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF || dst.len() < need) [[unlikely]]
        detail::encode_fail(8, v, need, dst.len(), loc);
    char* p = reinterpret_cast<char*>(dst.data());
    return str::Str(p, encode_utf8_raw(v, p));
}
// encode_utf16(): the UTF-16 form of c written to the front of dst; returns the units written.
// Panics as encode_utf8() does.
inline slice::SliceMut<u16> encode_utf16(Char c, slice::SliceMut<u16> dst,
                                          const panic::Location& loc = panic::Location::caller()) {
    u32 v = static_cast<u32>(c);
    usize need = len_utf16(c);
    if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF || dst.len() < need) [[unlikely]]
        detail::encode_fail(16, v, need, dst.len(), loc);
    return slice::SliceMut<u16>(dst.data(), encode_utf16_raw(v, dst.data()));
}

}  // namespace lumo::core::char_
