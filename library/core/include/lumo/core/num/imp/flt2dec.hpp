// Floating-point values to decimal digits and then to parts (Part / Formatted), with nothing
// built beyond the digits themselves: decoding, the two digit strategies (Grisu with a Dragon
// fallback), and the layouts of fixed and exponent notation.
//
// Digits are ASCII bytes d1 d2 ... dn with d1 != '0' and a decimal exponent k, meaning
// 0.d1d2...dn * 10^k.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/num/f16.hpp>
#include <lumo/core/num/imp/fmt.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>

namespace lumo::inline LUMO_ABI::core::num::imp::flt2dec {

// Decoded: a finite non-zero value mant * 2^exp whose neighbours are (mant - 2 minus) * 2^exp and
// (mant + 2 plus) * 2^exp, so that everything strictly between (mant - minus) * 2^exp and
// (mant + plus) * 2^exp reads back as this value (the boundaries too when `inclusive`).
struct Decoded {
    u64 mant;
    u64 minus;
    u64 plus;
    i16 exp;
    bool inclusive;  // the value's own mantissa is even, so ties at the boundaries read back to it
};

enum class FullDecodedKind : u8 { Nan, Infinite, Zero, Finite };

// FullDecoded: the class of a value, and for Finite its decoded form.
struct FullDecoded {
    FullDecodedKind kind;
    Decoded finite;  // meaningful for Finite only
};

// DecodedFloat: the sign bit and the decoded magnitude.
struct DecodedFloat {
    bool negative;
    FullDecoded full;
};

// decode(): the sign and class of v, and for a finite non-zero v its Decoded form.
LUMO_API DecodedFloat decode(f64 v);
LUMO_API DecodedFloat decode(f32 v);
LUMO_API DecodedFloat decode(f16 v);

// MAX_SIG_DIGITS: the most significant digits a shortest binary64 needs; the shortest buffer size.
inline constexpr usize MAX_SIG_DIGITS = 17;
// The exact-mode digit buffer: more than any binary64 needs (estimate_max_buf_len()).
inline constexpr usize EXACT_BUF_LEN = 1024;

// Sign: Minus prints "-" for a set sign bit; MinusPlus also "+" for a clear one. NaN never has one.
enum class Sign : u8 { Minus, MinusPlus };

// determine_sign(): the sign text of a value of this class and sign bit.
LUMO_API Str determine_sign(Sign sign, FullDecodedKind kind, bool negative);

// estimate_scaling_factor(): a k with 10^(k-1) < mant * 2^exp <= 10^(k+1), mant > 0.
LUMO_API i16 estimate_scaling_factor(u64 mant, i16 exp);
// estimate_max_buf_len(): an upper bound on the significant digits of a value with this
// binary exponent: 21 + ((exp < 0 ? -12 : 5) * exp) >> 4.
constexpr usize estimate_max_buf_len(i16 exp) {
    return 21 + ((static_cast<i32>(exp < 0 ? -12 : 5) * static_cast<i32>(exp)) >> 4);
}
// round_up(): adds one unit in the last place to the digits. When every digit was '9' they
// become "1" followed by zeros and the digit that would follow ('0') is returned; otherwise None.
LUMO_API option::Option<u8> round_up(slice::SliceMut<u8> digits);

// Digits: the generated digits (a view into the caller's buffer) and the exponent k.
struct Digits {
    slice::Slice<u8> digits;
    i16 exp;
};

// digits_to_dec_str(): fixed notation of digits `buf` (non-empty, first digit not '0'; else the
// assertions "assertion failed: !buf.is_empty()" / "assertion failed: buf[0] > b'0'") with
// exponent `exp` and at least `frac_digits` fraction digits, as at most 4 parts in `parts`.
LUMO_API slice::Slice<fmt::Part> digits_to_dec_str(slice::Slice<u8> buf, i16 exp, usize frac_digits,
                                                   slice::SliceMut<fmt::Part> parts);
// digits_to_exp_str(): exponent notation (d.ddd e k-1) with at least `frac_digits` digits after
// the point, letter 'e' or 'E', as at most 6 parts.
LUMO_API slice::Slice<fmt::Part> digits_to_exp_str(slice::Slice<u8> buf, i16 exp, usize frac_digits, bool upper,
                                                   slice::SliceMut<fmt::Part> parts);

// The whole conversions, special values included. `buf` holds the digits the parts point into
// (at least MAX_SIG_DIGITS bytes for shortest, EXACT_BUF_LEN for exact), `parts` at least 4
// (fixed) or 6 (exponent) entries.
//
// to_shortest_str(): shortest digits in fixed notation with at least `frac_digits` fraction digits.
LUMO_API fmt::Formatted to_shortest_str(const DecodedFloat& v, Sign sign, usize frac_digits, slice::SliceMut<u8> buf,
                                        slice::SliceMut<fmt::Part> parts);
// to_shortest_exp_str(): shortest digits in exponent notation.
LUMO_API fmt::Formatted to_shortest_exp_str(const DecodedFloat& v, Sign sign, bool upper, slice::SliceMut<u8> buf,
                                            slice::SliceMut<fmt::Part> parts);
// to_exact_exp_str(): exponent notation with exactly `frac_digits` mantissa fraction digits,
// correctly rounded (ties to even).
LUMO_API fmt::Formatted to_exact_exp_str(const DecodedFloat& v, Sign sign, usize frac_digits, bool upper,
                                         slice::SliceMut<u8> buf, slice::SliceMut<fmt::Part> parts);
// to_exact_fixed_str(): fixed notation with exactly `frac_digits` fraction digits, correctly
// rounded (ties to even).
LUMO_API fmt::Formatted to_exact_fixed_str(const DecodedFloat& v, Sign sign, usize frac_digits,
                                           slice::SliceMut<u8> buf, slice::SliceMut<fmt::Part> parts);

namespace strategy::grisu {

// format_shortest_opt(): the shortest digits inside the rounding interval, closest to the value,
// into `buf` (at least MAX_SIG_DIGITS bytes); None when 64-bit arithmetic cannot guarantee them.
LUMO_API option::Option<Digits> format_shortest_opt(const Decoded& d, slice::SliceMut<u8> buf);
// format_exact_opt(): the correctly rounded digits, at most buf.len() of them and none below
// 10^limit; None when the rounding cannot be decided with 64-bit arithmetic.
LUMO_API option::Option<Digits> format_exact_opt(const Decoded& d, slice::SliceMut<u8> buf, i16 limit);
// format_shortest(), format_exact(): the same, falling back to Dragon when Grisu gives up.
LUMO_API Digits format_shortest(const Decoded& d, slice::SliceMut<u8> buf);
LUMO_API Digits format_exact(const Decoded& d, slice::SliceMut<u8> buf, i16 limit);

}  // namespace strategy::grisu

namespace strategy::dragon {

// format_shortest(): as Grisu's, exactly, with big integers; always succeeds.
LUMO_API Digits format_shortest(const Decoded& d, slice::SliceMut<u8> buf);
// format_exact(): as Grisu's, exactly; always succeeds. When no digit falls at or above
// 10^limit the digits are empty (an exact half rounds down to them) or a single '1' (more
// than half rounds up), with the exponent telling which.
LUMO_API Digits format_exact(const Decoded& d, slice::SliceMut<u8> buf, i16 limit);

}  // namespace strategy::dragon

}  // namespace lumo::core::num::imp::flt2dec
