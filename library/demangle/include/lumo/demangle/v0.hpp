// The v0 mangling scheme (`_R` ...): a compact grammar of paths, generic arguments, types and
// constant values with back-references. One machine parses and prints: validation is the same
// walk with no output, and it never follows back-references, so it is linear in the symbol.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::demangle::v0 {

// MAX_DEPTH: the deepest nesting of paths, types, constants and or-patterns (back-references
// followed count too); one more is the recursion error.
inline constexpr u32 MAX_DEPTH = 500;
// MAX_PUNYCODE_CHARS: the most characters one punycode identifier decodes to; a longer one
// prints in its encoded form.
inline constexpr usize MAX_PUNYCODE_CHARS = 128;

// Why a symbol did not validate.
enum class ParseError : u8 { Invalid, RecursedTooDeep };

struct Parsed;

// Demangle: a symbol that validated: its body, the text after the prefix.
class Demangle {
public:
    constexpr Str inner() const { return inner_; }

private:
    friend core::result::Result<Parsed, ParseError> demangle(Str s);
    constexpr explicit Demangle(Str inner) : inner_(inner) {}

    Str inner_;
};

// Parsed: the symbol and the text after its path (and after the instantiating package's path,
// when one follows).
struct Parsed {
    Demangle name;
    Str suffix;
};

// demangle(): validates `s` as a v0 symbol (prefix `_R`, `R` or `__R`, an upper-case letter,
// ASCII only, one path and optionally a second). The error says why it is not one.
LUMO_API core::result::Result<Parsed, ParseError> demangle(Str s);

// print(): what the Display of `d` writes, and how the walk ended: None when the whole path
// parsed, else the first grammar error (shown in the output as text). Validation does not
// follow back-references nor check lifetime indices against their binders, so a symbol that
// demangle() accepted can still end in an error here through one of those. Fails only when
// the formatter refused.
LUMO_API core::result::Result<core::option::Option<ParseError>, core::fmt::Error> print(const Demangle& d,
                                                                                     core::fmt::Formatter& f);

}  // namespace lumo::demangle::v0

namespace lumo::inline LUMO_ABI::core::fmt {
// The first path in value position (`name::<T>`); the alternate form leaves out package
// disambiguators and the type suffixes of integer constants. A part that does not parse
// prints "{invalid syntax}" or "{recursion limit reached}", and "?" stands for each later part.
template <>
struct Display<demangle::v0::Demangle> {
    LUMO_API static Result fmt(const demangle::v0::Demangle& d, Formatter& f);
};
// "Invalid" or "RecursedTooDeep".
template <>
struct Debug<demangle::v0::ParseError> {
    static Result fmt(demangle::v0::ParseError e, Formatter& f) {
        return f.write_str(e == demangle::v0::ParseError::Invalid ? Str("Invalid") : Str("RecursedTooDeep"));
    }
};
}  // namespace lumo::core::fmt
