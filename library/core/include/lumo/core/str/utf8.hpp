// The UTF-8 encoding at the level of bytes: sequence lengths, decoding the character after or
// before a boundary, and counting characters.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/str/str_type.hpp>

namespace lumo::inline LUMO_ABI::core::str {

// utf8_char_width(): the length of the sequence that byte b starts: 1 to 4, or 0 for a byte that
// starts none (continuation bytes, C0 and C1, which could only start overlong forms, and F5 to
// FF, which could only start values above U+10FFFF).
constexpr usize utf8_char_width(u8 b) {
    if (b < 0x80) return 1;
    if (b < 0xC2) return 0;
    if (b < 0xE0) return 2;
    if (b < 0xF0) return 3;
    if (b < 0xF5) return 4;
    return 0;
}

// utf8_is_cont_byte(): b is a continuation byte (10xxxxxx).
constexpr bool utf8_is_cont_byte(u8 b) { return static_cast<i8>(b) < -0x40; }

// next_code_point(): the character that starts at p, a boundary of UTF-8 text ending at `end`,
// and p moved past it; None at the end. Bytes that the text lacks are never read: a sequence
// cut short by `end` (which valid text does not have) decodes as if they were 0x80.
constexpr option::Option<u32> next_code_point(const u8*& p, const u8* end) {
    if (p == end) return option::Option<u32>();
    const u32 x = *p++;
    if (x < 0x80) return x;
    auto cont = [&]() -> u32 { return p != end ? (*p++ & 0x3Fu) : 0u; };
    const u32 y = cont();
    if (x < 0xE0) return ((x & 0x1Fu) << 6) | y;
    const u32 yz = (y << 6) | cont();
    if (x < 0xF0) return ((x & 0x0Fu) << 12) | yz;
    return ((x & 0x07u) << 18) | (yz << 6) | cont();
}

// next_code_point_reverse(): the character that ends at p, a boundary of UTF-8 text starting at
// `start`, and p moved to its first byte; None at the start. At most three continuation bytes
// are stepped over, and never past `start`.
constexpr option::Option<u32> next_code_point_reverse(const u8* start, const u8*& p) {
    if (p == start) return option::Option<u32>();
    const u32 w = *--p;
    if (w < 0x80) return w;
    u32 ch = 0;
    u32 shift = 0;
    u32 last = w;
    // Gather continuation bytes from the back until the first byte.
    for (int k = 0; k < 3 && utf8_is_cont_byte(static_cast<u8>(last)) && p != start; ++k) {
        ch |= (last & 0x3Fu) << shift;
        shift += 6;
        last = *--p;
    }
    // `last` is the first byte; its payload bits sit above the continuation bytes'.
    const u32 payload = shift == 6 ? (last & 0x1Fu) : shift == 12 ? (last & 0x0Fu) : (last & 0x07u);
    return ch | (payload << shift);
}

namespace count {
// do_count_chars(): the number of characters of s: the bytes that are not continuation bytes,
// counted word by word for texts of 32 bytes or more.
LUMO_API usize do_count_chars(Str s);
// char_count_general_case(): the same count, byte by byte.
LUMO_API usize char_count_general_case(const u8* p, usize n);
}  // namespace count

}  // namespace lumo::core::str
