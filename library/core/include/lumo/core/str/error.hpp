// Parsing a boolean from a text, and its error.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/str/str_type.hpp>

namespace lumo::inline LUMO_ABI::core::str {

// ParseBoolError: a text other than "true" and "false".
struct ParseBoolError {
    friend constexpr bool operator==(const ParseBoolError&, const ParseBoolError&) = default;
};

// parse_bool(): true for "true", false for "false", ParseBoolError for anything else.
constexpr result::Result<bool, ParseBoolError> parse_bool(Str s) {
    if (s == Str("true")) return result::Ok(true);
    if (s == Str("false")) return result::Ok(false);
    return result::Err(ParseBoolError{});
}

}  // namespace lumo::core::str

namespace lumo::inline LUMO_ABI::core::fmt {
// "provided string was not `true` or `false`", padded; Debug ParseBoolError.
template <>
struct Display<str::ParseBoolError> {
    LUMO_API static Result fmt(const str::ParseBoolError& e, Formatter& f);
};
template <>
struct Debug<str::ParseBoolError> {
    LUMO_API static Result fmt(const str::ParseBoolError& e, Formatter& f);
};
}  // namespace lumo::core::fmt
