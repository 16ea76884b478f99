// Formatting capabilities of f16, f32 and f64:
//   Display  {}      shortest digits that read back to the value, fixed notation ("0.1", "1e21"
//                    as "1000000000000000000000"); {:.N} exactly N fraction digits, correctly
//                    rounded (ties to even).
//   Debug    {:?}    as Display, but at least one fraction digit ("1.0"), and the shortest
//                    exponent form at or above 1e16 and below 1e-4 (not 0); {:.N?} as {:.N}.
//   LowerExp {:e}    shortest exponent form ("1.2345e3"); {:.N e} N mantissa fraction digits.
//   UpperExp {:E}    the same with "E".
// NaN prints "NaN" without a sign; otherwise "-" for a set sign bit (so -0.0 is "-0") and "+"
// with the + flag. Width, fill, alignment and zero fill (after the sign) apply to the whole.
// Precisions up to 65535 need no more than a fixed stack buffer: zeros are never built.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/num/f16.hpp>
#include <lumo/core/num/imp/flt2dec.hpp>
#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::core::fmt::float_ {

using core::num::imp::flt2dec::Sign;

// The four layouts, each through Formatter::pad_formatted_parts.
// float_to_decimal_common_exact(): fixed notation with exactly `frac_digits` fraction digits.
LUMO_API Result float_to_decimal_common_exact(Formatter& f, f64 v, Sign sign, usize frac_digits);
LUMO_API Result float_to_decimal_common_exact(Formatter& f, f32 v, Sign sign, usize frac_digits);
LUMO_API Result float_to_decimal_common_exact(Formatter& f, f16 v, Sign sign, usize frac_digits);
// float_to_decimal_common_shortest(): shortest digits, fixed, at least `min_frac_digits` after the point.
LUMO_API Result float_to_decimal_common_shortest(Formatter& f, f64 v, Sign sign, usize min_frac_digits);
LUMO_API Result float_to_decimal_common_shortest(Formatter& f, f32 v, Sign sign, usize min_frac_digits);
LUMO_API Result float_to_decimal_common_shortest(Formatter& f, f16 v, Sign sign, usize min_frac_digits);
// float_to_exponential_common_exact(): exponent notation with `frac_digits` mantissa fraction digits.
LUMO_API Result float_to_exponential_common_exact(Formatter& f, f64 v, Sign sign, usize frac_digits, bool upper);
LUMO_API Result float_to_exponential_common_exact(Formatter& f, f32 v, Sign sign, usize frac_digits, bool upper);
LUMO_API Result float_to_exponential_common_exact(Formatter& f, f16 v, Sign sign, usize frac_digits, bool upper);
// float_to_exponential_common_shortest(): shortest digits in exponent notation.
LUMO_API Result float_to_exponential_common_shortest(Formatter& f, f64 v, Sign sign, bool upper);
LUMO_API Result float_to_exponential_common_shortest(Formatter& f, f32 v, Sign sign, bool upper);
LUMO_API Result float_to_exponential_common_shortest(Formatter& f, f16 v, Sign sign, bool upper);

// The capability bodies: the layout that the options ask for.
LUMO_API Result display(f64 v, Formatter& f);
LUMO_API Result display(f32 v, Formatter& f);
LUMO_API Result display(f16 v, Formatter& f);
LUMO_API Result debug(f64 v, Formatter& f);
LUMO_API Result debug(f32 v, Formatter& f);
LUMO_API Result debug(f16 v, Formatter& f);
LUMO_API Result exp(f64 v, bool upper, Formatter& f);
LUMO_API Result exp(f32 v, bool upper, Formatter& f);
LUMO_API Result exp(f16 v, bool upper, Formatter& f);

}  // namespace lumo::core::fmt::float_

namespace lumo::inline LUMO_ABI::core::fmt {

#define LUMO_FMT_FLOAT_CAPABILITIES(T)                                                          \
    template <>                                                                                 \
    struct Display<T> {                                                                         \
        static Result fmt(T v, Formatter& f) { return float_::display(v, f); }                  \
    };                                                                                          \
    template <>                                                                                 \
    struct Debug<T> {                                                                           \
        static Result fmt(T v, Formatter& f) { return float_::debug(v, f); }                    \
    };                                                                                          \
    template <>                                                                                 \
    struct LowerExp<T> {                                                                        \
        static Result fmt(T v, Formatter& f) { return float_::exp(v, false, f); }               \
    };                                                                                          \
    template <>                                                                                 \
    struct UpperExp<T> {                                                                        \
        static Result fmt(T v, Formatter& f) { return float_::exp(v, true, f); }                \
    };

LUMO_FMT_FLOAT_CAPABILITIES(f64)
LUMO_FMT_FLOAT_CAPABILITIES(f32)
LUMO_FMT_FLOAT_CAPABILITIES(core::num::f16)
#undef LUMO_FMT_FLOAT_CAPABILITIES

}  // namespace lumo::core::fmt
