// Unicode properties of one character: alphabetic, numeric, lower and upper case, cased,
// case-ignorable, White_Space, grapheme extenders, assigned. ASCII is answered here; beyond it
// the tables of unicode_data (generated from the Unicode Character Database).
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>
#include <lumo/core/unicode/unicode_data.hpp>

namespace lumo::inline LUMO_ABI::core::char_ {

namespace ud = unicode::unicode_data;

// The Alphabetic property.
inline bool is_alphabetic(Char c) {
    const u32 v = static_cast<u32>(c);
    if (v < 0x80) return ((v | 0x20) - 'a') < 26;
    return ud::alphabetic::lookup(c);
}

// The Lowercase property (more than the lower-case letters: U+00AA, U+02B0, ...).
inline bool is_lowercase(Char c) {
    const u32 v = static_cast<u32>(c);
    if (v < 0x80) return v - 'a' < 26;
    return ud::lowercase::lookup(c);
}

// The Uppercase property.
inline bool is_uppercase(Char c) {
    const u32 v = static_cast<u32>(c);
    if (v < 0x80) return v - 'A' < 26;
    return ud::uppercase::lookup(c);
}

// Cased: Lowercase, Uppercase or general category Lt (title case letters such as U+01C5).
inline bool is_cased(Char c) {
    const u32 v = static_cast<u32>(c);
    if (v < 0x80) return ((v | 0x20) - 'a') < 26;
    if (v < 0xAA) return false;
    return ud::lowercase::lookup(c) || ud::uppercase::lookup(c) || (v >= 0x1C5 && ud::lt::lookup(c));
}

// Case_Ignorable: in ASCII the apostrophe, full stop, colon, circumflex and grave accent;
// nothing from U+0080 to U+00A7.
inline bool is_case_ignorable(Char c) {
    const u32 v = static_cast<u32>(c);
    if (v < 0x80) return v == '\'' || v == '.' || v == ':' || v == '^' || v == '`';
    return v > 0xA7 && ud::case_ignorable::lookup(c);
}

// White_Space: tab, line feed, vertical tab, form feed, carriage return and space in ASCII.
inline bool is_whitespace(Char c) {
    const u32 v = static_cast<u32>(c);
    if (v < 0x80) return v == ' ' || v - 0x09 < 5;
    return ud::white_space::lookup(c);
}

// General category N (Nd, Nl, No): more than the decimal digits.
inline bool is_numeric(Char c) {
    const u32 v = static_cast<u32>(c);
    if (v < 0x80) return v - '0' < 10;
    return ud::n::lookup(c);
}

inline bool is_alphanumeric(Char c) { return is_alphabetic(c) || is_numeric(c); }

// General category Cc: U+0000 to U+001F and U+007F to U+009F.
constexpr bool is_control(Char c) {
    const u32 v = static_cast<u32>(c);
    return v < 0x20 || (v - 0x7F) < 0x21;
}

// Grapheme_Extend (combining marks and the like; none below U+0300).
inline bool is_grapheme_extended(Char c) {
    return static_cast<u32>(c) >= 0x300 && ud::grapheme_extend::lookup(c);
}

// Assigned: a general category other than Cn. Everything up to U+0377 is.
inline bool is_assigned(Char c) { return static_cast<u32>(c) <= 0x377 || ud::is_assigned(c); }

}  // namespace lumo::core::char_
