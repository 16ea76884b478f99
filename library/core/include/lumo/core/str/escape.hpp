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
#include <lumo/core/str/utf8.hpp>

namespace lumo::inline LUMO_ABI::core::str {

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
            const u8* p = rest_.as_ptr();
            const u8* end = p + rest_.len();
            const Char ch = static_cast<Char>(next_code_point(p, end).unwrap_unchecked());
            rest_ = Str(reinterpret_cast<const char*>(p), static_cast<usize>(end - p));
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
