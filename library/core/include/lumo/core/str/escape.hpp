// Escapes of whole texts: escape_debug(), escape_default() and escape_unicode() give iterators
// over the characters of every character's escape (char_::escape_debug and the rest), which
// display as those characters. Nothing is allocated.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/char_/escape.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::core::str {

namespace escape_detail {
// The first character of a non-empty text (UTF-8 by contract) and its length.
constexpr Char first_char(Str s, usize& len) {
    const u32 b = s.byte_unchecked(0);
    if (b < 0x80) {
        len = 1;
        return static_cast<Char>(b);
    }
    len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    u32 v = b & (0x7Fu >> len);
    for (usize k = 1; k < len; ++k) v = (v << 6) | (s.byte_unchecked(k) & 0x3Fu);
    return static_cast<Char>(v);
}
}  // namespace escape_detail

namespace escape_detail {
// The escape of one character that EscapeText<E> makes.
template <class E>
E escape_one(Char c);
template <>
inline char_::EscapeDebug escape_one<char_::EscapeDebug>(Char c) { return char_::escape_debug(c); }
template <>
constexpr char_::EscapeDefault escape_one<char_::EscapeDefault>(Char c) { return char_::escape_default(c); }
template <>
constexpr char_::EscapeUnicode escape_one<char_::EscapeUnicode>(Char c) { return char_::escape_unicode(c); }
}  // namespace escape_detail

// EscapeText<E>: the escape of each character of a text in turn.
template <class E>
class EscapeText {
public:
    constexpr explicit EscapeText(Str s LUMO_LIFETIMEBOUND) : rest_(s), current_() {}

    // next(): the next character of the escapes; nothing at the end of the text.
    constexpr option::Option<Char> next() {
        for (;;) {
            option::Option<Char> c = current_.next();
            if (c.is_some() || rest_.is_empty()) return c;
            usize len = 0;
            const Char ch = escape_detail::first_char(rest_, len);
            rest_ = rest_.slice_unchecked(len, rest_.len());
            current_ = escape_detail::escape_one<E>(ch);
        }
    }
    // The part of the text not yet escaped, and the escape under way.
    constexpr Str remainder() const LUMO_LIFETIMEBOUND { return rest_; }
    constexpr const E& current() const LUMO_LIFETIMEBOUND { return current_; }

private:
    Str rest_;
    E current_;
};

using EscapeDebug = EscapeText<char_::EscapeDebug>;
using EscapeDefault = EscapeText<char_::EscapeDefault>;
using EscapeUnicode = EscapeText<char_::EscapeUnicode>;

// escape_debug(): every character as char_::escape_debug() writes it (both quotes escaped).
inline EscapeDebug escape_debug(Str s LUMO_LIFETIMEBOUND) { return EscapeDebug(s); }
// escape_default(): every character as char_::escape_default() writes it.
constexpr EscapeDefault escape_default(Str s LUMO_LIFETIMEBOUND) { return EscapeDefault(s); }
// escape_unicode(): every character in the \u{..} form.
constexpr EscapeUnicode escape_unicode(Str s LUMO_LIFETIMEBOUND) { return EscapeUnicode(s); }

}  // namespace lumo::core::str

namespace lumo::inline LUMO_ABI::core::fmt {
// What is left of the escapes, written as it is (no fill or width); characters that stand for
// themselves are written in runs.
template <>
struct Display<str::EscapeDebug> {
    LUMO_API static Result fmt(const str::EscapeDebug& e, Formatter& f);
};
template <>
struct Display<str::EscapeDefault> {
    LUMO_API static Result fmt(const str::EscapeDefault& e, Formatter& f);
};
template <>
struct Display<str::EscapeUnicode> {
    LUMO_API static Result fmt(const str::EscapeUnicode& e, Formatter& f);
};
}  // namespace lumo::core::fmt
