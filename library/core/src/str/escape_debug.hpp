// The escape of one character in the Debug of texts, for the byte-sequence Debug forms
// (lossy::Debug, ByteStr). It follows the rules the Debug of texts applies today (named escapes,
// quotes by flag, printable ASCII as itself, every other character in the \u{..} form); once
// the Unicode-aware escape_debug_ext is in the library, this becomes a call to it, so that
// all Debug forms escape alike.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::core::str::detail {

// CharEscape: the escape of one character; len 0 means the character stands for itself.
struct CharEscape {
    char buf[10];  // "\u{" + up to 6 digits + "}"
    u8 len;
};

constexpr CharEscape escape_pair(char b) {
    CharEscape e{};
    e.buf[0] = '\\';
    e.buf[1] = b;
    e.len = 2;
    return e;
}

// The \u{..} form: lower-case hexadecimal without leading zeros.
constexpr CharEscape escape_unicode(u32 v) {
    CharEscape e{};
    int digits = 1;
    while (digits < 6 && (v >> (4 * digits)) != 0) ++digits;
    e.buf[0] = '\\';
    e.buf[1] = 'u';
    e.buf[2] = '{';
    for (int k = 0; k < digits; ++k) e.buf[3 + k] = "0123456789abcdef"[(v >> (4 * (digits - 1 - k))) & 0xF];
    e.buf[3 + digits] = '}';
    e.len = static_cast<u8>(4 + digits);
    return e;
}

constexpr CharEscape escape_debug_ext(Char c, bool escape_single_quote, bool escape_double_quote) {
    switch (c) {
        case U'\0': return escape_pair('0');
        case U'\t': return escape_pair('t');
        case U'\n': return escape_pair('n');
        case U'\r': return escape_pair('r');
        case U'\\': return escape_pair('\\');
        case U'\'': return escape_single_quote ? escape_pair('\'') : CharEscape{};
        case U'"': return escape_double_quote ? escape_pair('"') : CharEscape{};
        default: break;
    }
    if (c >= 0x20 && c <= 0x7E) return CharEscape{};
    return escape_unicode(static_cast<u32>(c));
}

}  // namespace lumo::core::str::detail
