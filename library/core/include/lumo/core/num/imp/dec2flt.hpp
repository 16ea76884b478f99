// The three tiers of decimal-to-binary conversion, reachable for tests and for callers that
// hold already split numbers: the syntax scan (parse_number), Eisel-Lemire (compute_float)
// and the exact decimal fallback (DecimalSeq, parse_long_mantissa).
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/num/f16.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>

namespace lumo::inline LUMO_ABI::core::num::imp::dec2flt {

namespace parse {

// Number: mantissa * 10^exponent. The mantissa holds the first 19 significant digits at most;
// many_digits says that more followed (so the value lies in (mantissa, mantissa + 1) * 10^exponent).
struct Number {
    i64 exponent;
    u64 mantissa;
    bool negative;
    bool many_digits;
    friend constexpr bool operator==(const Number&, const Number&) = default;
};

// parse_number(): the whole of `s` (no sign) as digits, an optional "." and digits (one digit
// at least before or after it), and an optional exponent ("e" or "E", a sign, at least one
// digit; its value saturates near 65536); None for anything else. `negative` is false.
LUMO_API option::Option<Number> parse_number(slice::Slice<u8> s);

}  // namespace parse

namespace lemire {

// BiasedFp: the mantissa bits without the hidden bit and the biased exponent of a result, or
// a negative exponent when compute_float could not decide.
struct BiasedFp {
    u64 f;
    i32 e;
    friend constexpr bool operator==(const BiasedFp&, const BiasedFp&) = default;
};

// compute_float<F>(): w * 10^q correctly rounded into F by Eisel-Lemire, or e < 0 when the
// 128-bit product cannot settle the rounding.
template <class F>
LUMO_API BiasedFp compute_float(i64 q, u64 w);

}  // namespace lemire

namespace decimal_seq {

// DecimalSeq: a decimal number 0.d1d2...dn * 10^decimal_point with up to MAX_DIGITS digits
// (one per byte, 0-9); `truncated` records non-zero digits dropped past the last one kept.
struct DecimalSeq {
    static constexpr usize MAX_DIGITS = 768;
    // The digits to clear past num_digits so that round() may read 19 of them.
    static constexpr usize MAX_DIGITS_WITHOUT_OVERFLOW = 19;
    static constexpr i32 DECIMAL_POINT_RANGE = 2047;

    usize num_digits = 0;
    i32 decimal_point = 0;
    bool truncated = false;
    u8 digits[MAX_DIGITS] = {};

    // try_add_digit(): appends a digit (counted even past MAX_DIGITS, where it is not kept).
    void try_add_digit(u8 d) {
        if (num_digits < MAX_DIGITS) digits[num_digits] = d;
        ++num_digits;
    }
    // left_shift(): multiplies by 2^shift (shift <= 60).
    LUMO_API void left_shift(usize shift);
    // right_shift(): divides by 2^shift (shift <= 60), keeping at most MAX_DIGITS digits.
    LUMO_API void right_shift(usize shift);
    // round(): the integer part rounded to nearest, ties to even (a truncated tail is above
    // the tie); 0 below one, u64's largest value from 10^19 on.
    LUMO_API u64 round() const;
};

// parse_decimal_seq(): the digits of a text that parse_number accepted.
LUMO_API DecimalSeq parse_decimal_seq(slice::Slice<u8> s);

// parse_long_mantissa<F>(): the same text correctly rounded into F with exact decimal arithmetic.
template <class F>
LUMO_API lemire::BiasedFp parse_long_mantissa(slice::Slice<u8> s);

}  // namespace decimal_seq

}  // namespace lumo::core::num::imp::dec2flt
