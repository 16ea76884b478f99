// Conversions between characters, integers and texts, and their errors.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::core::char_ {

namespace convert {

// ParseCharError: a text that is not exactly one character.
class ParseCharError {
public:
    enum class Kind : u8 { EmptyString, TooManyChars };
    constexpr explicit ParseCharError(Kind k) : kind_(k) {}
    constexpr Kind kind() const { return kind_; }
    friend constexpr bool operator==(const ParseCharError&, const ParseCharError&) = default;

private:
    Kind kind_;
};

// CharTryFromError: an integer that is no Unicode scalar value.
struct CharTryFromError {
    friend constexpr bool operator==(const CharTryFromError&, const CharTryFromError&) = default;
};

// from_u32(): the character of a Unicode scalar value, or None for a surrogate or a value above
// U+10FFFF.
constexpr option::Option<Char> from_u32(u32 v) {
    if (v < 0xD800 || (v > 0xDFFF && v <= 0x10FFFF)) return static_cast<Char>(v);
    return option::Option<Char>();
}
// try_from_u32(): the same as a Result.
constexpr result::Result<Char, CharTryFromError> try_from_u32(u32 v) {
    if (v < 0xD800 || (v > 0xDFFF && v <= 0x10FFFF)) return result::Ok(static_cast<Char>(v));
    return result::Err(CharTryFromError{});
}
// from_str(): the one character of a text; ParseCharError when it has none or more than one.
inline result::Result<Char, ParseCharError> from_str(str::Str s) {
    auto it = s.chars();
    auto c = it.next();
    if (c.is_none()) return result::Err(ParseCharError(ParseCharError::Kind::EmptyString));
    if (it.next().is_some()) return result::Err(ParseCharError(ParseCharError::Kind::TooManyChars));
    return result::Ok(c.unwrap_unchecked());
}

}  // namespace convert

using convert::CharTryFromError;
using convert::ParseCharError;

// TryFromCharError: a character that does not fit a narrower integer.
struct TryFromCharError {
    friend constexpr bool operator==(const TryFromCharError&, const TryFromCharError&) = default;
};

// to_u8() and to_u16(): the character's value in a narrower integer, or TryFromCharError.
constexpr result::Result<u8, TryFromCharError> to_u8(Char c) {
    if (static_cast<u32>(c) <= 0xFF) return result::Ok(static_cast<u8>(c));
    return result::Err(TryFromCharError{});
}
constexpr result::Result<u16, TryFromCharError> to_u16(Char c) {
    if (static_cast<u32>(c) <= 0xFFFF) return result::Ok(static_cast<u16>(c));
    return result::Err(TryFromCharError{});
}

}  // namespace lumo::core::char_

namespace lumo::inline LUMO_ABI::core::fmt {
// Each Display pads its text: "cannot parse char from empty string", "too many characters in
// string", "converted integer out of range for `char`", "unicode code point out of range".
template <>
struct Display<char_::ParseCharError> {
    LUMO_API static Result fmt(const char_::ParseCharError& e, Formatter& f);
};
template <>
struct Debug<char_::ParseCharError> {
    LUMO_API static Result fmt(const char_::ParseCharError& e, Formatter& f);
};
template <>
struct Display<char_::CharTryFromError> {
    LUMO_API static Result fmt(const char_::CharTryFromError& e, Formatter& f);
};
template <>
struct Debug<char_::CharTryFromError> {
    LUMO_API static Result fmt(const char_::CharTryFromError& e, Formatter& f);
};
template <>
struct Display<char_::TryFromCharError> {
    LUMO_API static Result fmt(const char_::TryFromCharError& e, Formatter& f);
};
template <>
struct Debug<char_::TryFromCharError> {
    LUMO_API static Result fmt(const char_::TryFromCharError& e, Formatter& f);
};
}  // namespace lumo::core::fmt
