// Floating-point values from decimal text: from_str<f64>, from_str<f32> and from_str<f16>,
// correctly rounded (ties to even), and the error they report.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/num/f16.hpp>
#include <lumo/core/num/imp/raw_float.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::core::num::float_parse {

// FloatErrorKind: why a text is not a float. One byte; the values are stable.
enum class FloatErrorKind : u8 {
    Empty = 0,    // "cannot parse float from empty string"
    Invalid = 1,  // "invalid float literal"
};

// ParseFloatError: a text could not be parsed as a floating-point value.
class ParseFloatError {
public:
    explicit constexpr ParseFloatError(FloatErrorKind kind) : kind_(kind) {}
    constexpr FloatErrorKind kind() const { return kind_; }
    friend constexpr bool operator==(const ParseFloatError&, const ParseFloatError&) = default;

private:
    FloatErrorKind kind_;
};

// float_error_text(): the message of a kind, as Display writes it.
LUMO_API Str float_error_text(FloatErrorKind kind);

}  // namespace lumo::core::num::float_parse

namespace lumo::inline LUMO_ABI::core::num {

using float_parse::ParseFloatError;

namespace imp::dec2flt {
// dec2flt<F>(): the parser of one type (f16, f32, f64); instantiated in the library.
template <class F>
LUMO_API result::Result<F, ParseFloatError> dec2flt(Str s);
}  // namespace imp::dec2flt

// from_str<F>(): the value nearest to a decimal text, ties to even. The text is an optional
// "+" or "-", then digits with an optional "." (at least one digit before or after it), then
// optionally "e" or "E", an optional sign and at least one digit; or, case-insensitively,
// "inf", "infinity" or "nan". Nothing may precede or follow (no spaces). Too large gives an
// infinity, too small a zero, both with the text's sign; "-nan" is a NaN with its sign bit set.
// Errors: FloatErrorKind::Empty for "", Invalid for anything else that is not such a text.
template <Float F>
[[nodiscard]] result::Result<F, ParseFloatError> from_str(Str s) {
    return imp::dec2flt::dec2flt<F>(s);
}

}  // namespace lumo::core::num

namespace lumo::inline LUMO_ABI::core::fmt {

// ParseFloatError: Display pads its message; Debug is `ParseFloatError { kind: Empty }`.
template <>
struct Display<core::num::float_parse::ParseFloatError> {
    LUMO_API static Result fmt(const core::num::float_parse::ParseFloatError& e, Formatter& f);
};
template <>
struct Debug<core::num::float_parse::ParseFloatError> {
    LUMO_API static Result fmt(const core::num::float_parse::ParseFloatError& e, Formatter& f);
};
template <>
struct Debug<core::num::float_parse::FloatErrorKind> {
    LUMO_API static Result fmt(core::num::float_parse::FloatErrorKind k, Formatter& f);
};

}  // namespace lumo::core::fmt
