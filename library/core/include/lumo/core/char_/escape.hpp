// Escapes of one character: escape_debug() and escape_debug_ext() (what Debug of texts and
// characters writes), escape_default() (printable ASCII as itself, the rest as \u{..}) and
// escape_unicode() (always \u{..}). Each is an iterator over the characters of the escape,
// held in a fixed buffer of 10 bytes ("\u{10ffff}" is the longest), and displays as them.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/escape/escape_bytes.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::core::char_ {

// EscapeBytes: the ASCII bytes of an escape and the part not yet taken, as characters. The
// longest escape, "\u{10ffff}", is 10 bytes; the buffer takes the 8 digits of any u32.
using EscapeBytes = escape::EscapeBytes<12, Char>;

// EscapeDebug: an escape, or the character itself when it needs none.
class EscapeDebug {
public:
    // An escape with nothing left.
    constexpr EscapeDebug() : bytes_(), c_(0), state_(State::Done) {}
    static constexpr EscapeDebug itself(Char c) { return EscapeDebug(EscapeBytes(), c, State::Char); }
    static constexpr EscapeDebug escaped(EscapeBytes b) { return EscapeDebug(b, 0, State::Bytes); }

    constexpr option::Option<Char> next() {
        switch (state_) {
            case State::Bytes: return bytes_.next();
            case State::Char: state_ = State::Done; return c_;
            default: return option::Option<Char>();
        }
    }
    constexpr usize len() const {
        switch (state_) {
            case State::Bytes: return bytes_.len();
            case State::Char: return 1;
            default: return 0;
        }
    }
    // is_escaped(): written as an escape, not as the character itself.
    constexpr bool is_escaped() const { return state_ == State::Bytes; }
    // escape(): the escape's bytes not yet taken; empty when the character stands for itself.
    constexpr Str escape() const LUMO_LIFETIMEBOUND { return state_ == State::Bytes ? bytes_.as_str() : Str(); }
    // character(): the character that stands for itself (when not is_escaped()).
    constexpr Char character() const { return c_; }

private:
    enum class State : u8 { Bytes, Char, Done };
    constexpr EscapeDebug(EscapeBytes b, Char c, State s) : bytes_(b), c_(c), state_(s) {}

    EscapeBytes bytes_;
    Char c_;
    State state_;
};

// EscapeDefault and EscapeUnicode: always bytes.
class EscapeDefault : public EscapeBytes {
public:
    constexpr EscapeDefault() = default;
    constexpr explicit EscapeDefault(EscapeBytes b) : EscapeBytes(b) {}
};
class EscapeUnicode : public EscapeBytes {
public:
    constexpr EscapeUnicode() = default;
    constexpr explicit EscapeUnicode(EscapeBytes b) : EscapeBytes(b) {}
};

// Which quotes escape_debug_ext() escapes: Debug of a character escapes the single quote, Debug
// of a text the double quote.
struct EscapeDebugExtArgs {
    bool escape_single_quote;
    bool escape_double_quote;
};

// escape_debug_ext(): "\0", "\t", "\n", "\r", "\\" and the quotes as asked; the character itself
// when it is printable: printable ASCII, U+FF9E and U+FF9F, and every other assigned character
// except controls, private use, White_Space, Grapheme_Extend (from U+0300),
// Default_Ignorable_Code_Point and format characters (from U+00AD); everything else as \u{..}.
LUMO_API EscapeDebug escape_debug_ext(Char c, EscapeDebugExtArgs args);

// escape_debug(): escape_debug_ext() with both quotes escaped.
inline EscapeDebug escape_debug(Char c) { return escape_debug_ext(c, EscapeDebugExtArgs{true, true}); }

// escape_default(): "\t", "\r", "\n", "\'", "\"", "\\"; printable ASCII as itself; everything
// else as \u{..}.
constexpr EscapeDefault escape_default(Char c) {
    switch (c) {
        case U'\t': return EscapeDefault(EscapeBytes::backslash('t'));
        case U'\r': return EscapeDefault(EscapeBytes::backslash('r'));
        case U'\n': return EscapeDefault(EscapeBytes::backslash('n'));
        case U'\'':
        case U'"':
        case U'\\': return EscapeDefault(EscapeBytes::backslash(static_cast<char>(c)));
        default: break;
    }
    if (c >= 0x20 && c <= 0x7E) return EscapeDefault(EscapeBytes::ascii(static_cast<char>(c)));
    return EscapeDefault(EscapeBytes::unicode(static_cast<u32>(c)));
}

// escape_unicode(): "\u{" and the code point in lower-case hexadecimal, "}" ("\u{0}", "\u{200b}").
constexpr EscapeUnicode escape_unicode(Char c) { return EscapeUnicode(EscapeBytes::unicode(static_cast<u32>(c))); }

}  // namespace lumo::core::char_

namespace lumo::inline LUMO_ABI::core::fmt {
// The characters of the escape not yet taken, written as they are (no fill or width).
template <>
struct Display<char_::EscapeDebug> {
    static Result fmt(const char_::EscapeDebug& e, Formatter& f) {
        if (e.is_escaped()) return f.write_str(e.escape());
        if (e.len() == 0) return result::Ok();
        return f.write_char(e.character(), panic::CallSite(LUMO_HERE));
    }
};
template <>
struct Display<char_::EscapeDefault> {
    static Result fmt(const char_::EscapeDefault& e, Formatter& f) { return f.write_str(e.as_str()); }
};
template <>
struct Display<char_::EscapeUnicode> {
    static Result fmt(const char_::EscapeUnicode& e, Formatter& f) { return f.write_str(e.as_str()); }
};
}  // namespace lumo::core::fmt
