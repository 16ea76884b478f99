// The escape of one character in the Debug of texts, for the byte-sequence Debug forms
// (lossy::Debug, ByteStr), in a fixed buffer.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/char_/escape.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::core::str::detail {

// CharEscape: the escape of one character; len 0 means the character stands for itself.
struct CharEscape {
    char buf[12];  // "\u{" + up to 8 digits + "}"
    u8 len;
};

constexpr CharEscape escape_pair(char b) {
    CharEscape e{};
    e.buf[0] = '\\';
    e.buf[1] = b;
    e.len = 2;
    return e;
}

// The Debug escape of a character in the fixed-buffer form the byte-sequence Debug forms use:
// char_::escape_debug_ext(), so that every Debug form escapes alike.
inline CharEscape escape_debug_ext(Char c, bool escape_single_quote, bool escape_double_quote) {
    char_::EscapeDebug d = char_::escape_debug_ext(c, char_::EscapeDebugExtArgs{escape_single_quote, escape_double_quote});
    CharEscape e{};
    if (!d.is_escaped()) return e;
    Str t = d.escape();
    for (usize k = 0; k < t.len(); ++k) e.buf[k] = t.data()[k];
    e.len = static_cast<u8>(t.len());
    return e;
}

}  // namespace lumo::core::str::detail
