// From digits to parts: the sign, the special values, fixed and exponent notation, and the
// drivers that pick the digit strategy and the buffer lengths (bodies in layout.hpp).
#include <lumo/core/num/imp/flt2dec.hpp>

#include <core/src/num/flt2dec/layout.hpp>

namespace lumo::inline LUMO_ABI::core::num::imp::flt2dec {

using fmt::Formatted;
using fmt::Part;

// Gives the inline layout bodies ordinary definitions that other sources can link to. Each
// function passes its arguments on unchanged and returns the body's result, so the size checks and
// panics are those of the body. A returned slice or Formatted refers to the caller's parts array,
// and its copied pieces are pointers to digit bytes, so both buffers must stay alive and unchanged
// until the output is written.
Str determine_sign(Sign sign, FullDecodedKind kind, bool negative) {
    return layout::determine_sign_impl(sign, kind, negative);
}

i16 estimate_scaling_factor(u64 mant, i16 exp) { return layout::estimate_scaling_factor_impl(mant, exp); }

// A returned digit means the carry made the number one place longer; the caller has to append it
// and raise its exponent by one.
option::Option<u8> round_up(slice::SliceMut<u8> digits) { return layout::round_up_impl(digits); }

slice::Slice<Part> digits_to_dec_str(slice::Slice<u8> buf, i16 exp, usize frac_digits, slice::SliceMut<Part> parts) {
    return layout::digits_to_dec_str_impl(buf, exp, frac_digits, parts);
}

slice::Slice<Part> digits_to_exp_str(slice::Slice<u8> buf, i16 exp, usize frac_digits, bool upper,
                                     slice::SliceMut<Part> parts) {
    return layout::digits_to_exp_str_impl(buf, exp, frac_digits, upper, parts);
}

Formatted to_shortest_str(const DecodedFloat& v, Sign sign, usize frac_digits, slice::SliceMut<u8> buf,
                          slice::SliceMut<Part> parts) {
    return layout::to_shortest_str_impl(v, sign, frac_digits, buf, parts);
}

Formatted to_shortest_exp_str(const DecodedFloat& v, Sign sign, bool upper, slice::SliceMut<u8> buf,
                              slice::SliceMut<Part> parts) {
    return layout::to_shortest_exp_str_impl(v, sign, upper, buf, parts);
}

Formatted to_exact_exp_str(const DecodedFloat& v, Sign sign, usize frac_digits, bool upper, slice::SliceMut<u8> buf,
                           slice::SliceMut<Part> parts) {
    return layout::to_exact_exp_str_impl(v, sign, frac_digits, upper, buf, parts);
}

// Unlike the shortest forms, which ask for a constant buffer length, this one needs a length that
// depends on the value's exponent.
Formatted to_exact_fixed_str(const DecodedFloat& v, Sign sign, usize frac_digits, slice::SliceMut<u8> buf,
                             slice::SliceMut<Part> parts) {
    return layout::to_exact_fixed_str_impl(v, sign, frac_digits, buf, parts);
}

}  // namespace lumo::inline LUMO_ABI::core::num::imp::flt2dec
